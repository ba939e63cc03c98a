/*
 * Shows the electrode replacement guide on the shared two-column maintenance layout: a picture,
 * three step labels, a blue information line and an OK touch button. The ScreenForm ties the text
 * load and release to the form's start and end through `_lLangType`, and `ProcessScreen` routes
 * keys to `winKey_Down` and touches to `TouchButton`. Confirming zeroes the electrode arc count,
 * stores the replaced mark in the user table and returns `WINDOW_SHUTDOWN`. Cancelling switches
 * back to `frmMaintain`. The registrar at the end hands the four entry points to the window
 * system.
 */
#include "screens/maintenance/frmmaint_replace.h"

#include "core/apptext.h"
#include "gui/guibrush.h"
#include "gui/guibutton.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guitouchpad.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

// Points at the global window slot, so every use reads the current window, which is null until the
// window exists.
GuiWindow** const me = &frmMaintReplace;

// Text resource ids: the tab title, the three step instructions and the information line.
constexpr int32_t kTextReplace = 167;
constexpr int32_t kTextPowerOff = 168;
constexpr int32_t kTextReplaceOld = 169;
constexpr int32_t kTextPowerOn = 170;
constexpr int32_t kTextInformation = 435;
// The mark of replaced electrodes the next start looks for.
constexpr uint8_t kReplacedMark = 'Z';

constexpr ScreenPlace kPicture{234, 110, 175, 352};
constexpr ScreenPlace kOkButton{372, 106, 75, 42};
constexpr ScreenPlace kInformation{220, 50, 420, 30};
constexpr uint16_t kInstructionX = 409;
constexpr uint16_t kInstructionW = 301;
constexpr uint16_t kInstructionH = 30;

// Language the texts were loaded in; the form holds its address.
int32_t _lLangType = 0;
TwoColumnLayout layout{};
GuiImage* imgReplace = nullptr;
GuiImage* icnTouchOk = nullptr;
GuiImage* icnTouchOkPush = nullptr;
GuiButton* btnTouchOk = nullptr;
GuiString* txtStep[3] = {};
GuiButton* lblStep[3] = {};
GuiString* txtInformation = nullptr;
GuiButton* lblInformation = nullptr;

// Row of each step label, index for index with the texts below: power off, replace the old
// electrodes, power on.
constexpr uint16_t kInstructionY[3] = {180, 287, 395};
constexpr int32_t kInstructionText[3] = {kTextPowerOff, kTextReplaceOld, kTextPowerOn};

int btnCancel_Click() { return SwitchToWindow(*me, frmMaintain); }

// Electrode arc count 0, the replaced mark set, and the splicer switched off.
int touchOk_Click()
{
    // The whole user table is read first, so the save changes only the arc count and the mark.
    UserInfo user{};
    GetTable_UserInfo(&user);
    user.lElecArcCount = 0;
    user.bReplaceFlag = kReplacedMark;
    ReportTableSave(*me, SetTable_UserInfo(&user));
    // Shutdown is returned even when the save fails; ReportTableSave only reports the failure on
    // this window.
    return WINDOW_SHUTDOWN;
}

// The labels get their strings here only if they already exist. Before they are built, Label picks
// up `txtStep`/`txtInformation` itself; afterwards the strings are swapped in place.
void txtResource_Initialize()
{
    for (int i = 0; i < 3; ++i) {
        txtStep[i] = GetTextResource(kInstructionText[i], kStringSize15, kStringWeightNormal, _lLangType);
        if (lblStep[i] != nullptr) {
            lblStep[i]->pString = txtStep[i];
        }
    }
    txtInformation = GetTextResource(kTextInformation, kStringSize15, kStringWeightNormal, _lLangType);
    if (lblInformation != nullptr) {
        lblInformation->pString = txtInformation;
    }
}
void txtResource_Release()
{
    FreeObjectArray(txtStep);
    FreeObject(txtInformation);
}

const ScreenForm form{me, STATUS_ALL, kScreenNoKeyRepeat, &_lLangType, txtResource_Initialize, txtResource_Release};

constexpr ScreenTab kTabs[] = {{kTextReplace, nullptr}};

int winKey_Down(uint8_t code)
{
    // Key row pairing the cancel and OK handlers for CommonKeyDown.
    static constexpr ScreenKeyRow row{btnCancel_Click, touchOk_Click};
    return CommonKeyDown(*me, row, code);
}

int TouchButton(const GuiTouchMsg& msg) { return StandardTouchButton(msg, *me, layout.imgCancelPush); }

// Text-only label: transparent brush, kept font, no picture and no click handler, drawn into the
// foreground frame.
GuiButton* Label(ScreenPlace at, const char* font, GuiString* text)
{
    GuiWindow* w = *me;
    return CreateButtonDirect(BUTTON_KEEPFONT, 0, 0, 0, at.w, at.h, at.x, at.y, GetBrushObject("_USER_TRAN"),
                              w->pCursor, GetFontObject(font), w->pForeFrame, nullptr, text, nullptr);
}

}  // namespace

int frmMaintReplace_Initialize()
{
    GuiWindow* w = *me;
    // Without a window nothing is built and 0 is returned.
    if (w == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    const TwoColumnDesc desc{kTextReplace, kTabs, 1, false, btnCancel_Click};
    BuildTwoColumn(layout, desc, me, _lLangType);
    imgReplace = BuildStdImage(1, kPicture.w, kPicture.h, kPicture.x, kPicture.y,
                               "bitmap/Miscellaneous/imgDskReplace.bmp");
    icnTouchOk = BuildStdImage(2, kOkButton.w, kOkButton.h, kOkButton.x, kOkButton.y,
                               "bitmap/Miscellaneous/IcnTouchOk.bmp");
    icnTouchOkPush = BuildStdImage(2, kOkButton.w, kOkButton.h, kOkButton.x, kOkButton.y,
                                   "bitmap/Miscellaneous/IcnTouchOkPush.bmp");
    btnTouchOk = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kOkButton.w, kOkButton.h, kOkButton.x, kOkButton.y,
                                    w->pBrush, w->pCursor, GetFontObject("_TXT_WHT"), w->pForeFrame, icnTouchOk,
                                    nullptr, touchOk_Click);
    // The push image and the touch map entry are only attached when the button was created.
    if (btnTouchOk != nullptr) {
        btnTouchOk->pPushImage = icnTouchOkPush;
    }
    for (int i = 0; i < 3; ++i) {
        lblStep[i] = Label({kInstructionX, kInstructionY[i], kInstructionW, kInstructionH}, "_TXT_BLK", txtStep[i]);
    }
    lblInformation = Label(kInformation, "_TXT_BLUE", txtInformation);
    FinishTwoColumn(layout);
    if (btnTouchOk != nullptr) {
        AddTouchMap_ButtonEx(btnTouchOk, 0, ScreenTouchpad());
    }
    return EndInitialize(form);
}

int frmMaintReplace_Release()
{
    BeginRelease(form);
    FreeObjectArray(lblStep);
    FreeObjects(lblInformation, btnTouchOk, icnTouchOk, icnTouchOkPush, imgReplace);
    ReleaseTwoColumn(layout);
    return EndRelease(form);
}

int frmMaintReplace_Paint()
{
    BeginPaint(form);
    PaintTwoColumn(layout);
    _ImageDirectPut(imgReplace);
    // Painted after the layout and the picture, so the buttons and labels lie on top of them.
    PutButtons({btnTouchOk, lblStep[0], lblStep[1], lblStep[2], lblInformation});
    return EndPaint(form);
}

int frmMaintReplace_Process()
{
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down, .TouchButton = TouchButton};
    return ProcessScreen(form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmMaintReplace, frmMaintReplace_Initialize, frmMaintReplace_Release,
                                frmMaintReplace_Paint, frmMaintReplace_Process);
}  // namespace
