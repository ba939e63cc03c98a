// The automatic maintenance page: six maintenance jobs run one after the other as steps,
// each row marked "Passed" or "Failed"; a cancelled step is offered again; the first
// failed step ends the sequence.
#include "screens/maintenance/frmmaint_auto.h"

#include <algorithm>

#include "core/appalgorithmic.h"
#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "core/appheater.h"
#include "core/apptext.h"
#include "gui/guibrush.h"
#include "gui/guibutton.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/maintenance/maintframe.h"
#include "screens/maintenance/maintrun.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"

namespace {

// Every access goes through this pointer to the screen's window global, so all code here sees
// whatever window the registry currently holds there, including null.
GuiWindow** const me = &frmAutoMaintenance;

constexpr int32_t kTextCaption = 292;
constexpr int32_t kTextInformation = 435;
// Both tables below are indexed together: step n of the sequence (1-based) shows kStepText[n - 1]
// in its row and runs kStepWindow[n - 1].
constexpr int kSteps = 6;
// The rows' texts and the step windows, in the order they run.
constexpr int32_t kStepText[kSteps] = {173, 141, 200, 175, 171, 24};
GuiWindow** const kStepWindow[kSteps] = {&frmMaintBrightness, &frmMaintDust,      &frmMaintAutoAdjust,
                                         &frmMaintMotor,      &frmMaintStabilize, &frmMaintArc};
// The OK button is registered under kTouchIdOk while the page is idle and under kTouchIdRepeat
// while a cancelled step is offered again, so a tap on it means start or repeat depending on the
// state.
constexpr uint16_t kTouchIdOk = 0;
constexpr uint16_t kTouchIdRepeat = 7;
constexpr ScreenPlace kOkButton{220, 90, 75, 42};
constexpr ScreenPlace kInformation{220, 60, 363, 30};
constexpr uint16_t kListY = 130;
constexpr uint16_t kBandY = 131;
constexpr uint16_t kLineY = 185;
constexpr unsigned kStartPauseMs = 500;
// PushList passes these to _FrameBufferMix, so only this band of the frame is mixed, unlike
// RefreshWindow, which mixes the full LCD height.
constexpr uint16_t kListPushFirst = 50;
constexpr uint16_t kListPushRows = 300;

int32_t _lLangType = 0;
// Nonzero only while touchOk_Click runs the sequence; RefreshWindow redraws only then, and every
// exit path of touchOk_Click clears it again.
uint8_t _bFlag = 0;
TwoColumnLayout layout{};
GuiImage* icnTouchOk = nullptr;
GuiImage* icnTouchOkAct = nullptr;
GuiButton* btnTouchOk = nullptr;
GuiString* txtMnu[kSteps] = {};
GuiString* txtLblInformation = nullptr;
GuiButton* lblInformation = nullptr;
GuiString* txtPassed = nullptr;
GuiString* txtFailed = nullptr;
GuiString* txtBlank = nullptr;
// The value-column items created in Initialize, one per step in row order; the value list owns
// them.
GuiButton* btnVerdict[kSteps] = {};

int touchCancel_Click() { return SwitchToWindow(*me, frmMaintain); }
int btnCancel_Click() { return touchCancel_Click(); }
int btnMenu_Click() { return SwitchToWindow(*me, frmRootmenu); }
int touchOk_Click();
int btnConfirm_Click() { return touchOk_Click(); }

// txtBlank is the verdict text at idle and the text every verdict is reset to when a sequence
// starts.
void txtResource_Initialize()
{
    for (int i = 0; i < kSteps; ++i) {
        txtMnu[i] = GetTextResource(kStepText[i], kStringSize15, kStringWeightNormal, _lLangType);
    }
    txtLblInformation = GetTextResource(kTextInformation, kStringSize15, kStringWeightNormal, _lLangType);
    txtPassed = StrAsciiTrans("Passed", kStringSize15, kStringWeightNormal);
    txtFailed = StrAsciiTrans("Failed", kStringSize15, kStringWeightNormal);
    txtBlank = StrAsciiTrans("", kStringSize15, kStringWeightNormal);
}
void txtResource_Release()
{
    FreeObjectArray(txtMnu);
    FreeObjects(txtLblInformation, txtPassed, txtFailed, txtBlank);
}

const ScreenForm form{me, STATUS_ALL, kScreenNoKeyRepeat, &_lLangType, txtResource_Initialize, txtResource_Release};

constexpr ScreenTab kTabs[] = {{kTextCaption, nullptr}};

int winKey_Down(uint8_t code)
{
    static constexpr ScreenKeyRow row{btnCancel_Click, btnConfirm_Click, btnMenu_Click};
    return CommonKeyDown(*me, row, code);
}

// Cancel is always mapped to kTouchIdCancel; okId selects how a tap on the OK button is reported.
void RegisterTouch(uint16_t okId)
{
    GuiTouchpad* touchpad = ScreenTouchpad();
    if (layout.btnTouchCancel != nullptr) {
        AddTouchMap_ButtonEx(layout.btnTouchCancel, kTouchIdCancel, touchpad);
    }
    if (btnTouchOk != nullptr) {
        AddTouchMap_ButtonEx(btnTouchOk, okId, touchpad);
    }
}

// Removes every touch mapping and drops queued events, so taps made while a step runs do not reach
// this page afterwards.
void DropTouch()
{
    DelTouchMapList(ScreenTouchpad());
    ClearEventMsg();
}

void PutLists()
{
    _MenuDirectPut(layout.pMnu);
    _MenuDirectPut(layout.pMnuVal);
}

void PushList()
{
    if (GuiWindow* w = *me) {
        _FrameBufferMix(kListPushFirst, kListPushRows, w->pForeFrame, w->pBackFrame);
    }
}

void DrawPage()
{
    GuiWindow* w = *me;
    PaintTwoColumn(layout);
    PutButtons({btnTouchOk, lblInformation});
    ShowPowerStatus(STATUS_BATTERY, w);
    ShowCurTime(STATUS_CLOCK, GetSystemTime(), w);
}

// Used after a step window has drawn over the screen; outside a running sequence it does nothing.
void RefreshWindow()
{
    GuiWindow* w = *me;
    if (_bFlag == 0 || w == nullptr) {
        return;
    }
    _FrameBufferClear(w->pForeFrame);
    DrawPage();
    _FrameBufferMix(0, plat::kLcdHeight, w->pForeFrame, w->pBackFrame);
    _FrameBufferRelocate(w->pForeFrame, w->pBackFrame);
    SetGraphicsShow(0, w);
}

// Both columns keep the same focus. Focus is the 1-based row of the current step, and 0 means no
// row is focused.
void SetFocus(uint8_t item)
{
    layout.pMnu->bFocusItem = item;
    layout.pMnuVal->bFocusItem = item;
}

// The repeat offer's wait: -1 repeat, else the switch code that ends the page.
int RepeatWait() { return RunRepeatWait({*me, winKey_Down, touchCancel_Click, kTouchIdRepeat}); }

// Runs the six steps in order. Each pass runs the step of the focused row, writes its verdict into
// that row and moves the focus on; a cancelled step stays on its row; a failure or the last row
// ends the run.
int touchOk_Click()
{
    GuiWindow* w = *me;
    _bFlag = 1;
    DrawListBand(layout, 0, true);
    // Makes rows 1 to bVisibleRows visible so every step row is on screen from the start.
    for (GuiMenu* menu : {layout.pMnu, layout.pMnuVal}) {
        menu->bFirstVisible = 1;
        menu->bLastVisible = menu->bVisibleRows;
    }
    SetFocus(1);
    for (GuiButton* verdict : btnVerdict) {
        verdict->pString = txtBlank;
    }
    PutLists();
    PushList();
    MaintSleep(kStartPauseMs);
    DropTouch();
    uint32_t previous = 0;
    // Only the low byte of the last result code is compared with MAINT_FAILED, so a failed step
    // ends the loop even if higher bits are set. A repeat decrements n, so the same step runs
    // again.
    for (int n = 1; n <= kSteps && (previous & 0xFF) != MAINT_FAILED; ++n) {
        _FramePageChange();
        GuiWindow* step = *kStepWindow[n - 1];
        // The step window runs as a step; lCode carries its verdict and iProcess the window switch
        // it asked for.
        const MaintStepResult result = RunMaintStep(step, MAINT_STEP, w);
        const uint8_t focused = layout.pMnuVal->bFocusItem;
        // The clamp keeps the index in 0..5 whatever the focus holds. For example, focus 3 selects
        // btnVerdict[2], the third row's verdict.
        GuiButton* verdict = btnVerdict[std::clamp<int>(focused, 1, kSteps) - 1];
        previous = result.lCode;
        bool repeat = false;
        switch (result.lCode) {
        case MAINT_PASSED:
            verdict->pString = txtPassed;
            break;
        case MAINT_FAILED:
            verdict->pString = txtFailed;
            break;
        case MAINT_CANCELLED:
            repeat = true;
            break;
        default:
            break;
        }
        // Shutdown and workbench switches leave at once. Later steps are not run, and the page is
        // not redrawn.
        if (result.iProcess == WINDOW_SHUTDOWN || result.iProcess == WINDOW_WORKBENCH) {
            _bFlag = 0;
            return result.iProcess;
        }
        RefreshWindow();
        // The sequence is over, either after the last row without a cancel or after a failure. The
        // highlight goes, focus returns to 0 and OK is mapped for a new start.
        if ((focused >= kSteps && !repeat) || (previous & 0xFF) == MAINT_FAILED) {
            DrawListBand(layout, static_cast<uint8_t>(focused - 1), false);
            SetFocus(0);
            PutButtons({lblInformation});
            RegisterTouch(kTouchIdOk);
        } else if (repeat) {
            DrawListBand(layout, static_cast<uint8_t>(focused - 1), true);
            PutButtons({lblInformation});
            RegisterTouch(kTouchIdRepeat);
            PutLists();
            PushList();
            --n;
            const int r = RepeatWait();
            if (r != -1) {
                _bFlag = 0;
                return r;
            }
            DropTouch();
        } else {
            DrawListBand(layout, focused, true);
            DrawListBand(layout, static_cast<uint8_t>(focused - 1), false);
            SetFocus(static_cast<uint8_t>(focused + 1));
        }
        PutLists();
        PushList();
    }
    _bFlag = 0;
    return 0;
}

int TouchButton(const GuiTouchMsg& msg) { return StandardTouchButton(msg, *me, layout.imgCancelPush); }

}  // namespace

// With no window nothing is built, and 0 is returned.
int frmAutoMaintenance_Initialize()
{
    GuiWindow* w = *me;
    if (w == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    _bFlag = 0;
    TwoColumnDesc desc{kTextCaption, kTabs, 1, true, touchCancel_Click};
    desc.bValueMenuType = 11;
    BuildTwoColumn(layout, desc, me, _lLangType);
    // The lists are moved to kListY and given six visible rows, so all steps fit without
    // scrolling.
    for (GuiMenu* menu : {layout.pMnu, layout.pMnuVal}) {
        if (menu != nullptr) {
            menu->wY = kListY;
            menu->bVisibleRows = kSteps;
        }
    }
    for (GuiImage* band : {layout.imgMnuBack, layout.imgMnuBackPush}) {
        if (band != nullptr) {
            band->wY = kBandY;
        }
    }
    if (layout.imgMnuLine != nullptr) {
        layout.imgMnuLine->wY = kLineY;
    }
    // Rows are added in pairs, the step name on the left and a blank verdict on the right. The
    // value item is kept so the run can change its text.
    for (int i = 0; i < kSteps; ++i) {
        _MenuItemAdd(nullptr, txtMnu[i], nullptr, layout.pMnu);
        btnVerdict[i] = _MenuItemAdd(nullptr, txtBlank, nullptr, layout.pMnuVal);
    }
    icnTouchOk = BuildStdImage(2, kOkButton.w, kOkButton.h, kOkButton.x, kOkButton.y,
                               "bitmap/Miscellaneous/IcnTouchOk.bmp");
    icnTouchOkAct = BuildStdImage(2, kOkButton.w, kOkButton.h, kOkButton.x, kOkButton.y,
                                  "bitmap/Miscellaneous/IcnTouchOkPush.bmp");
    // A press runs touchOk_Click, which starts the sequence.
    btnTouchOk = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kOkButton.w, kOkButton.h, kOkButton.x, kOkButton.y,
                                    w->pBrush, w->pCursor, GetFontObject("_TXT_WHT"), w->pForeFrame, icnTouchOk,
                                    nullptr, touchOk_Click);
    if (btnTouchOk != nullptr) {
        btnTouchOk->pPushImage = icnTouchOkAct;
    }
    lblInformation = CreateButtonDirect(BUTTON_KEEPFONT, 0, 0, 0, kInformation.w, kInformation.h, kInformation.x,
                                        kInformation.y, GetBrushObject("_USER_TRAN"), w->pCursor,
                                        GetFontObject("_TXT_BLUE"), w->pForeFrame, nullptr, txtLblInformation, nullptr);
    // Nothing is focused at idle; touchOk_Click sets focus 1 when the run starts.
    layout._bMenuFocus = 0;
    layout.bMenuCount = kSteps;
    for (GuiMenu* menu : {layout.pMnu, layout.pMnuVal}) {
        if (menu != nullptr) {
            menu->bFocusItem = 0;
            for (GuiQueueNode* node = menu->pItemList; node != nullptr; node = node->pNext) {
                // Each item of both lists gets the _TXT_ACT font as its pushed font.
                static_cast<GuiButton*>(node->pObject)->pPushFont = GetFontObject("_TXT_ACT");
            }
        }
    }
    RegisterTouch(kTouchIdOk);
    return EndInitialize(form);
}

int frmAutoMaintenance_Release()
{
    BeginRelease(form);
    FreeObjects(lblInformation, btnTouchOk, icnTouchOk, icnTouchOkAct);
    ReleaseTwoColumn(layout);
    // The verdict items were freed with the value list by ReleaseTwoColumn; the pointers are
    // nulled so none is left pointing at freed items.
    for (GuiButton*& verdict : btnVerdict) {
        verdict = nullptr;   // owned by the value list
    }
    return EndRelease(form);
}

int frmAutoMaintenance_Paint()
{
    BeginPaint(form);
    DrawPage();
    return EndPaint(form);
}

int frmAutoMaintenance_Process()
{
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down, .TouchButton = TouchButton};
    return ProcessScreen(form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmAutoMaintenance, frmAutoMaintenance_Initialize, frmAutoMaintenance_Release,
                                frmAutoMaintenance_Paint, frmAutoMaintenance_Process);
}  // namespace
