// The GPS Switch screen: one question, Yes switches the module's GPS off and clears
// the machine table's GPS switch, No leaves everything; both go to the workbench.
#include "net/frmGpsSwitch.h"

#include <cstdio>

#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guicaption.h"
#include "gui/guifont.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "net/appLocationBaseService.h"
#include "net/frmUserInfoShow.h"
#include "net/netrowlist.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

// The window this screen owns; every switch leaves from it, and the form and the table save report
// against it.
GuiWindow** const me = &frmGpsSwitch;

constexpr NetButtonDesc kNoButton{500, 300, 200, 68, "bitmap/Miscellaneous/IcnTouchNo.bmp",
                                  "bitmap/Miscellaneous/IcnTouchNoPush.bmp"};
constexpr NetButtonDesc kYesButton{100, 300, 200, 68, "bitmap/Miscellaneous/IcnTouchYes.bmp",
                                   "bitmap/Miscellaneous/IcnTouchYesPush.bmp"};
constexpr ScreenPlace kQuestion{300, 100, 220, 80};
constexpr ScreenPlace kCaption{120, 0, 600, 35};

int32_t _lLangType = 0;
// A copy of the machine table, taken in initialize and freed in release; when it is null, Yes
// still tells the module but reads and saves no table.
MachinePar* _pSysTab = nullptr;
ModuleUserInfo _moduleUserInfo{};
GuiImage* bkgdWindow = nullptr;
GuiCaption* pCap = nullptr;
GuiString* txtWndCaption = nullptr;
NetButton btnTouchCancle;
NetButton btnTouchConfirm;
NetResultLine question;

void txtResource_Initialize() { txtWndCaption = StrAsciiTrans("GPS Switch", kStringSize15, kStringWeightNormal); }
void txtResource_Release() { FreeObject(txtWndCaption); }

// The caption text is built and freed through the two resource hooks given here, so txtWndCaption
// exists only between them.
const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

int btnCancel_Click() { return SwitchToWindow(*me, frmWorkbench); }

// Yes: the GPS switch cleared in the live table as it stands now, so that a change
// other code made while the question was shown is kept; the module told; saved.
int btnConfirm_Click()
{
    if (_pSysTab != nullptr) {
        GetTable_MachinePar(_pSysTab);
        _pSysTab->bOpenGPS = 0;
    }
    // Sent whether or not a table copy exists, and before the save, so a failed save does not keep
    // the module's GPS on.
    locationBaseServiceSendGpsOnOff(0);
    if (_pSysTab != nullptr) {
        ReportTableSave(*me, SetTable_MachinePar(_pSysTab));
    }
    return SwitchToWindow(*me, frmWorkbench);
}

// Touching Yes takes the same path as the confirm key.
int touchConfirm_Click() { return btnConfirm_Click(); }

int winKey_Down(uint8_t code)
{
    switch (code) {
    case KEY_CANCEL:
        return btnCancel_Click();
    case KEY_CONFIRM:
        return btnConfirm_Click();
    default:
        return 0;   // RESET, MENU, the arrows and HEAT do nothing here
    }
}

}  // namespace

int frmGpsSwitch_Initialize()
{
    // Taken before BeginInitialize and freed in release after the buttons and the question line.
    _pSysTab = static_cast<MachinePar*>(TakeTableCopy(sizeof(MachinePar), GetTable_MachinePar));
    BeginInitialize(form);
    bkgdWindow = BuildStdImage(1, 800, 480, 0, 0, "bitmap/UserMenu/BackTwo.bmp");
    CopyModuleUserInfo(_moduleUserInfo);
    PrintModuleUserInfo(_moduleUserInfo);
    // No sits on the right (x 500) and Yes on the left (x 100), both 200 by 68.
    BuildNetButton(btnTouchCancle, kNoButton, btnCancel_Click);
    BuildNetButton(btnTouchConfirm, kYesButton, touchConfirm_Click);
    BuildNetResultLine(question, kQuestion.x, kQuestion.y, kQuestion.w, kQuestion.h, kStringSize19,
                       kStringWeightBold, nullptr);
    // The line is built without text; its string is then replaced, and the label is pointed at the
    // new one so that painting shows the question rather than a freed string.
    FreeObject(question.txtCmdRet);
    question.txtCmdRet = StrAsciiTrans("Trun Off GPS?", kStringSize19, kStringWeightBold);
    if (question.lblCmdRet != nullptr) {
        question.lblCmdRet->pString = question.txtCmdRet;
    }
    // Only the x and the width of kCaption are applied to the caption.
    pCap = BuildStdCaption(6, nullptr, txtWndCaption);
    if (pCap != nullptr) {
        pCap->wX = kCaption.x;
        pCap->wWidth = kCaption.w;
    }
    // Only the two buttons take touches; the question line is drawn but is not a touch target.
    GuiTouchpad* pad = ScreenTouchpad();
    AddTouchMap_Button(btnTouchCancle.pButton, pad);
    AddTouchMap_Button(btnTouchConfirm.pButton, pad);
    return EndInitialize(form);
}

int frmGpsSwitch_Release()
{
    BeginRelease(form);
    FreeObjects(pCap, bkgdWindow);
    FreeNetButton(btnTouchCancle);
    FreeNetButton(btnTouchConfirm);
    FreeNetResultLine(question);
    FreeTableCopy(_pSysTab);
    return EndRelease(form);
}

int frmGpsSwitch_Paint()
{
    BeginPaint(form);
    if (pCap != nullptr) {
        // The caption is pointed again at the current text on each paint, before it is drawn.
        pCap->pString = txtWndCaption;
    }
    _ImageDirectPut(bkgdWindow);
    // Drawn after the background, so the buttons and the question sit on top of it.
    PutButtons({btnTouchCancle.pButton, btnTouchConfirm.pButton, question.lblCmdRet});
    if (pCap != nullptr) {
        _CaptionDirectPut(pCap);
    }
    ShowEnvironmentParameter(STATUS_ENVIRONMENT, *me);
    return EndPaint(form);
}

int frmGpsSwitch_Process()
{
    // Only the key hook is set, so touches reach just the two buttons mapped in initialize.
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down};
    for (;;) {
        // The reset key's idle result is not taken: only the two answers (and the
        // power-off timer) leave this screen.
        const int r = ProcessScreenPass(form, hooks);
        // For example, r of 0 or WINDOW_WORKBENCH runs another pass; any other value, such as
        // frmWorkbench's switch result, is returned.
        if (r != 0 && r != WINDOW_WORKBENCH) {
            return r;
        }
    }
}

void showGpsSwitch() { RunWindowLoopFrom(frmGpsSwitch, frmWorkbench); }

namespace {
// Binds the four handlers to frmGpsSwitch so the window loop can call them.
const ScreenRegistrar registrar(&frmGpsSwitch, frmGpsSwitch_Initialize, frmGpsSwitch_Release, frmGpsSwitch_Paint,
                                frmGpsSwitch_Process);
}  // namespace
