/*
 * Runs a series of test arcs from a factory screen. A press of SET fires fixed arcs through the
 * high-voltage device one after another until the count reaches kSeriesArcs, pausing between arcs.
 * During the pause and while the lid is open, a release of CANCEL leaves for the test list. The
 * count lives in _lArcCount: it is reset whenever the screen initializes, can be read or set from
 * outside through FactArcSeriesCount and SetFactArcSeriesCount, and is redrawn on the info line
 * after every arc. Keys go through FactCommonKeyDown, except SET, which runs the series itself.
 */
#include "screens/factory/frmfact_test_arc.h"

#include <cstdio>

#include "core/appdevice.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guicaption.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "screens/factory/factframe.h"
#include "screens/screenwindows.h"

namespace {

GuiWindow** const me = &frmFactTestArc;

constexpr uint32_t kSeriesArcs = 200;
// Strength 1500 for 4000 ms, with the start flag.
constexpr uint32_t kSeriesArcWord = (4000u << 16) | 0x8000u | 1500u;
// The pause between two arcs, spent in the 1 ms polls of KeyPressDelay so that CANCEL is still
// seen while waiting.
constexpr unsigned kPauseMs = 6000;
// While the lid is open the series waits in steps of this many polls.
constexpr unsigned kLidPollMs = 100;

constexpr ScreenPlace kInfoLine{90, 125, 300, 24};
// The SET button's place, shared by both of its images and by the button.
constexpr ScreenPlace kSetButton{710, 32, 90, 90};

int32_t _lLangType = 0;
// Arcs counted in the current series. touchSet_Click stops once this reaches kSeriesArcs, so a
// value set at or above it makes SET show Done at once.
uint32_t _lArcCount = 0;
uint8_t _bShowType = 17;

GuiString* txtCap = nullptr;
GuiString* txtInfo = nullptr;
GuiButton* btnInfo = nullptr;
GuiImage* icnSet = nullptr;
GuiImage* icnSetPush = nullptr;
GuiButton* btnSet = nullptr;
// The camera frame holding the caption, the views and the key bar; btnXY_Click steps its view.
FactCameraFrame frame{};

void txtResource_Initialize()
{
    txtCap = StrAsciiTrans("Exec arc operation", kStringSize15, kStringWeightNormal);
    txtInfo = StrAsciiTrans("Arc Count: 0", kStringSize15, kStringWeightNormal);
}

void txtResource_Release() { FreeObjects(txtCap, txtInfo); }

// The screen description used by Release, Paint and Process; Initialize builds its own copy with
// the inherited repeat interval.
const ScreenForm form{me, 0, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

// Replaces the info text and, once the button exists, redraws only that button and mixes its rows
// into the foreground frame, so the line updates during a series without a full repaint.
void ShowInfo(const char* text)
{
    FactSetText(txtInfo, text);
    if (btnInfo != nullptr) {
        btnInfo->pString = txtInfo;
        _ButtonDirectPut(btnInfo);
        _FrameBufferMixFore(btnInfo->wY, btnInfo->wHeight, (*me)->pForeFrame);
    }
}

void ShowCount()
{
    // 32 bytes hold the 11-character label, any 32-bit count (at most ten digits) and the
    // terminator.
    char line[32];
    std::snprintf(line, sizeof line, "Arc Count: %u", _lArcCount);
    ShowInfo(line);
}

int btnCancel_Click() { return SwitchToFactTest(*me); }
int btnMenu_Click() { return SwitchToFactory(*me); }
int btnConfirm_Click() { return 0; }
int btnXY_Click()
{
    // StepFactView returns the next view type, which Paint later hands to EndPaintWithView.
    _bShowType = StepFactView(frame.view, _bShowType, *me, false);
    return 0;
}
int touchXY_Click() { return btnXY_Click(); }
int touchCancel_Click() { return btnCancel_Click(); }
int touchMenu_Click() { return btnMenu_Click(); }
int touchConfirm_Click() { return btnConfirm_Click(); }
int touchLeft_ClickDown() { return 0; }
int touchRight_ClickDown() { return 0; }
[[maybe_unused]] int touchReset_Click() { return ResetToWorkbench(*me); }
[[maybe_unused]] int touchHeat_Click() { return 0; }

// The pause between two arcs: n polls 1 ms apart; a release of CANCEL leaves for the
// test list, every other event is dropped.
int KeyPressDelay(unsigned n)
{
    // With n of 6000 this takes at least six seconds; any non-zero result is passed back to the
    // caller and ends the series.
    for (unsigned i = 0; i < n; ++i) {
        ScreenSleep(1);
        const uint16_t word = TakeFactKeyEvent(*me);
        // Only a key-up counts: KEY_EVENT_UP marks a release and the low byte holds the key code.
        if ((word & KEY_EVENT_UP) != 0 && (word & 0xFF) == KEY_CANCEL) {
            return btnCancel_Click();
        }
    }
    return 0;
}

void StartSeriesArc()
{
    // Copied into a writable local because the call takes its address.
    uint32_t word = kSeriesArcWord;
    const int fd = GetDeviceFd(PLAT_DEV_HVT);
    // The start request is skipped when no descriptor is open for the device.
    if (fd >= 0) {
        plat::dev_ioctl(fd, plat::PLAT_HVT_START, &word);
    }
}

// The series. No arc is fired with the lid open: the series waits for the lid to
// close (a release of CANCEL still leaves), and an arc that the lid interrupts is
// stopped by the arc wait and not counted.
int touchSet_Click()
{
    while (_lArcCount < kSeriesArcs) {
        // While the lid is open the series polls in 100 ms slices; a non-zero result means CANCEL
        // switched screens, and the series must stop at once.
        while (GetCoverStatus() != 0) {
            if (int r = KeyPressDelay(kLidPollMs)) {
                return r;
            }
        }
        StartSeriesArc();
        WaitArcOverAndSaveCount(1, 0, 0);
        // Counted only if the lid is still closed after the wait. If the lid opened mid-arc, the
        // count stays and the loop fires again once the lid closes.
        if (GetCoverStatus() == 0) {
            ++_lArcCount;
        }
        ShowCount();
        // There is no pause after the last arc, so Done appears straight after arc 200.
        if (_lArcCount < kSeriesArcs) {
            if (int r = KeyPressDelay(kPauseMs)) {
                return r;
            }
        }
    }
    ShowInfo("Done...");
    return 0;
}

int winKey_Down(uint8_t code)
{
    static constexpr FactKeyRow row{btnCancel_Click, btnConfirm_Click, btnMenu_Click, touchXY_Click};
    // SET is handled here, before the shared key handling; the row covers cancel, confirm, menu
    // and the view key.
    if (code == KEY_SET) {
        return touchSet_Click();
    }
    return FactCommonKeyDown(*me, row, code);
}

int winKey_Up(uint8_t) { return 0; }

// Key bar handlers by slot; left and right do nothing here, and the last two slots have no
// handlers.
constexpr FactKeyProc kKeyBarProcs[FACT_BTN_COUNT] = {
    {touchCancel_Click, nullptr},    {touchLeft_ClickDown, nullptr}, {touchMenu_Click, nullptr},
    {touchRight_ClickDown, nullptr}, {touchConfirm_Click, nullptr},  {nullptr, nullptr},
    {nullptr, nullptr},
};

}  // namespace

uint32_t FactArcSeriesCount() { return _lArcCount; }
void SetFactArcSeriesCount(uint32_t count) { _lArcCount = count; }

int frmFactTestArc_Initialize()
{
    GuiWindow* w = *me;
    // Without a window there is nothing to build, and 0 is returned.
    if (w == nullptr) {
        return 0;
    }
    // The series keeps the keypad's repeat interval of the screen before it.
    BeginInitialize(ScreenForm{me, 0, w->pKeypad != nullptr ? w->pKeypad->wRepeatInterval : kScreenKeyRepeatMs,
                               &_lLangType, txtResource_Initialize, txtResource_Release});
    _bShowType = 17;
    // Entering the screen always starts a new series from zero.
    _lArcCount = 0;
    icnSet = BuildStdImage(2, kSetButton.w, kSetButton.h, kSetButton.x, kSetButton.y, "bitmap/Workbench/IcnSet.bmp");
    icnSetPush =
        BuildStdImage(2, kSetButton.w, kSetButton.h, kSetButton.x, kSetButton.y, "bitmap/Workbench/IcnSetPush.bmp");
    btnSet = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kSetButton.w, kSetButton.h, kSetButton.x, kSetButton.y,
                                w->pBrush, w->pCursor, GetFontObject("_TXT_WHT"), w->pForeFrame, icnSet, nullptr,
                                touchSet_Click);
    if (btnSet != nullptr) {
        // The image shown while the button is held.
        btnSet->pPushImage = icnSetPush;
    }
    // SET is registered with the camera frame under kFactIdSet.
    BuildFactCameraFrame(frame, w, txtCap, kFactViews, touchXY_Click, kKeyBarProcs, {{btnSet, kFactIdSet}});
    // The info line has no click handler; it only shows txtInfo in the message font.
    btnInfo = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kInfoLine.w, kInfoLine.h, kInfoLine.x, kInfoLine.y,
                                 w->pBrush, w->pCursor, GetFontObject("_TXT_MEG"), w->pForeFrame, nullptr, txtInfo,
                                 nullptr);
    return EndInitialize(form);
}

int frmFactTestArc_Release()
{
    BeginRelease(form);
    FreeFactCameraFrame(frame);
    FreeObjects(btnSet, btnInfo, icnSet, icnSetPush);
    return EndRelease(form);
}

int frmFactTestArc_Paint()
{
    BeginPaint(form);
    PutFactCameraFrame(frame, {btnSet});
    PutButtons({btnInfo});
    return EndPaintWithView(form, _bShowType);
}

int frmFactTestArc_Process()
{
    static constexpr FactLoopDesc loop{FactLoop::ReleaseResult, winKey_Down, winKey_Up, nullptr};
    return ProcessFactoryScreen(form, loop);
}

namespace {
// Registers this screen's four entry points for frmFactTestArc during static initialization.
const ScreenRegistrar registrar(&frmFactTestArc, frmFactTestArc_Initialize, frmFactTestArc_Release,
                                frmFactTestArc_Paint, frmFactTestArc_Process);
}  // namespace
