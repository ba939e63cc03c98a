/*
 * Runs the electrode endurance burn. SET (btnRun_Click) fires kEnduranceArcs arcs, counts "No. n"
 * down, and between arcs polls keys, touches, idle work, the reset flag and the cover in ArcPause.
 * While the run is in progress, a single blink thread draws "Executing" into the top bar. That
 * thread and the main flow share the fore frame, so both take drawMtx for every drawing. StopBlink
 * must join the thread before the label is redrawn, before the run ends, and before Release frees
 * what the thread draws. A run started with MAINT_POWER_ON goes forward after it completes.
 */
#include "screens/maintenance/frmmaint_enduredarc.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "core/appheater.h"
#include "core/apptext.h"
#include "gui/guibutton.h"
#include "gui/guicursor.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/maintenance/maintframe.h"
#include "screens/screenwindows.h"

namespace {

GuiWindow** const me = &frmMaintEnduredArc;

constexpr int32_t kTextEndurance = 449;
// Value of `frame._bFlag` while arcs are firing; RefreshWindow decides on it whether to blink and
// whether to draw the information label.
constexpr uint8_t kStateRunning = 4;
// Both values are passed unchanged to SetHighvoltDev for every arc.
constexpr uint16_t kArcValue = 1200;
constexpr uint16_t kArcTimeMs = 3000;
// One pause is pausePasses passes of a 10 ms sleep plus one poll; at the default of 650 that is at
// least 6.5 s.
constexpr unsigned kPausePassMs = 10;
constexpr unsigned kPowerOnEndMs = 3000;
constexpr unsigned kResetEndMs = 1000;
// "Executing" is shown for 500 ms, then hidden for 200 ms.
constexpr auto kBlinkShown = std::chrono::milliseconds(500);
constexpr auto kBlinkHidden = std::chrono::milliseconds(200);

struct Place {
    uint16_t x, y, w, h;
};
constexpr Place kCountLabel{500, 416, 200, 32};
constexpr Place kEnduranceLabel{90, 448, 620, 32};
// The text pen sits in the top bar; each blink cycle mixes only rows 0 to 29.
constexpr uint16_t kBlinkPenX = 380;
constexpr uint16_t kBlinkPenY = 30;
constexpr uint16_t kBlinkRows = 30;

MaintFrame frame;
// Arcs still to fire. It is set back to 30 at Initialize and at every SET.
uint8_t _bCount = kEnduranceArcs;
// Number of passes in each pause; SetEndurancePausePasses can change it.
int pausePasses = kEndurancePausePasses;
// Replaced on every refresh; the count label points at it.
GuiString* ValLblCount = nullptr;
GuiButton* lblCount = nullptr;
GuiString* txtLblEndurance = nullptr;
GuiButton* lblEndurance = nullptr;
GuiString* txtExecuting = nullptr;

// The blink: one thread at a time, stopped and joined before the label is drawn again;
// every drawing into the fore frame of this screen takes drawMtx.
std::atomic<uint8_t> bStartTimingFlag2{0};
// Only one handle exists. A std::thread that is still joinable must not be overwritten, so
// StartBlink joins the old thread first.
std::thread T_thread;
std::mutex drawMtx;
// Guards the stop signal, so a thread inside wait_for cannot miss a stop.
std::mutex blinkMtx;
std::condition_variable blinkCv;
// Never decreases; tests read it to count the blink threads started.
std::atomic<unsigned> blinkStarted{0};

// Declared ahead because desc and form below refer to them.
int btnRun_Click();
void OwnTexts();
void FreeOwnTexts();
void txtResource_Initialize();
void txtResource_Release();

// SET runs btnRun_Click. OwnTexts and FreeOwnTexts load and free this screen's own strings along
// with the frame's.
const MaintFrameDesc desc{me,
                          STATUS_BATTERY | STATUS_CLOCK,
                          kTextMaintPressSet,
                          false,
                          false,
                          MaintCancelTarget::Maintain,
                          MaintCancelTarget::Maintain,
                          false,
                          btnRun_Click,
                          nullptr,
                          OwnTexts,
                          FreeOwnTexts};
const ScreenForm form{me, STATUS_BATTERY | STATUS_CLOCK, kScreenNoKeyRepeat, &frame._lLangType,
                      txtResource_Initialize, txtResource_Release};

// When the label already exists, it is pointed at the new string, so a language reload reaches it.
void OwnTexts()
{
    txtLblEndurance = GetTextResource(kTextEndurance, kStringSize15, kStringWeightNormal, frame._lLangType);
    txtExecuting = StrAsciiTrans("Executing", kStringSize15, kStringWeightNormal);
    if (lblEndurance != nullptr) {
        lblEndurance->pString = txtLblEndurance;
    }
}
void FreeOwnTexts() { FreeObjects(txtLblEndurance, txtExecuting); }
void txtResource_Initialize() { LoadMaintTexts(frame, desc); }
void txtResource_Release() { FreeMaintTexts(frame, desc); }

// Null unless the window, its fore frame and that frame's buffer all exist, so every drawing step
// below turns into a no-op before the window is built.
GuiFrame* Fore()
{
    GuiWindow* w = *me;
    return w != nullptr && w->pForeFrame != nullptr && w->pForeFrame->pBuffer != nullptr ? w->pForeFrame : nullptr;
}

bool PowerOnRun() { return *me != nullptr && (*me)->lArgument == MAINT_POWER_ON; }

// Waits `d` or until the blink is stopped; true while it should go on.
bool BlinkWait(std::chrono::milliseconds d)
{
    std::unique_lock lock(blinkMtx);
    // wait_for returns true once the flag is 0, so true from BlinkWait means the wait timed out
    // and blinking continues.
    return !blinkCv.wait_for(lock, d, [] { return bStartTimingFlag2.load() == 0; });
}

void thread_TimingFlicker()
{
    // The window is read once; the loop checks the fore frame again on every cycle through Fore.
    GuiWindow* w = *me;
    while (bStartTimingFlag2.load() != 0) {
        {
            std::lock_guard lock(drawMtx);
            if (GuiFrame* fore = Fore(); fore != nullptr && w->pCursor != nullptr && txtExecuting != nullptr) {
                w->pCursor->wPenX = kBlinkPenX;
                w->pCursor->wPenY = kBlinkPenY;
                _StringDirectPut(txtExecuting, w->pCursor, GetFontObject("_TXT_WHT"), fore);
                _FrameBufferMixFore(0, kBlinkRows, fore);
            }
        }
        const bool more = BlinkWait(kBlinkShown);
        {
            std::lock_guard lock(drawMtx);
            if (GuiFrame* fore = Fore()) {
                // Clears x 200 to 600 of the bar to hide the text.
                _QuickBlock8(200, 0, 600, kBlinkRows, fore->wBufWidth, kMaintBarColour, fore->pBuffer);
                _FrameBufferMixFore(0, kBlinkRows, fore);
            }
        }
        // A stop seen during either wait ends the loop at once, with the text already cleared.
        if (!more || !BlinkWait(kBlinkHidden)) {
            break;
        }
    }
    // Clearing the flag lets EnduranceBlinkRunning report false as soon as the thread ends on its
    // own.
    bStartTimingFlag2 = 0;
}

void StopBlink()
{
    {
        std::lock_guard lock(blinkMtx);
        // The flag is set under blinkMtx before notify_all. A thread between its predicate check
        // and its sleep therefore wakes to see 0.
        bStartTimingFlag2 = 0;
    }
    blinkCv.notify_all();
    if (T_thread.joinable()) {
        // After the join, no blink cycle can still draw.
        T_thread.join();
    }
}

void StartBlink()
{
    StopBlink();
    bStartTimingFlag2 = 1;
    // The counter is raised before the thread starts, so it counts every start.
    ++blinkStarted;
    T_thread = std::thread(thread_TimingFlicker);
}

// `redraw` true repaints the bars, the count and the information line, and starts or stops the
// blink to match `_bFlag`. False only renews the count during the arcs. StopBlink and StartBlink
// both run outside drawMtx: joining a thread that waits for drawMtx while holding it would never
// return.
void RefreshWindow(bool redraw)
{
    if (redraw && frame._bFlag != kStateRunning) {
        StopBlink();   // no blink cycle may draw over the label drawn now
    }
    {
        std::lock_guard lock(drawMtx);
        GuiFrame* fore = Fore();
        if (fore == nullptr) {
            return;
        }
        // Clears the top bar (x 120 to 724) and the bottom band (rows 448 to 479) before the
        // labels are drawn again.
        _QuickBlock8(120, 0, 724, 31, fore->wBufWidth, kMaintBarColour, fore->pBuffer);
        _QuickBlock8(90, 448, 709, 479, fore->wBufWidth, kMaintBarColour, fore->pBuffer);
        char text[16];
        // With `_bCount` at 30 this gives "No. 30"; the 16 bytes hold any uint8_t count.
        std::snprintf(text, sizeof text, "No. %d", _bCount);
        FreeObject(ValLblCount);
        ValLblCount = StrAsciiTrans(text, kStringSize19, kStringWeightBold);
        if (lblCount != nullptr) {
            lblCount->pString = ValLblCount;
            _ButtonDirectPut(lblCount);
        }
        if (PowerOnRun() && lblEndurance != nullptr) {
            _ButtonDirectPut(lblEndurance);
        }
        if (redraw && frame.lblInformation != nullptr) {
            // The information label is switched only for the text and complete states; any other
            // state keeps the string it had.
            if (frame._bFlag == MAINT_INFO_TEXT) {
                frame.lblInformation->pString = frame.txtLblInformation;
            } else if (frame._bFlag == MAINT_INFO_COMPLETE) {
                frame.lblInformation->pString = frame.txtLblComplete;
            }
        }
        // While the run is in progress the information label is not drawn, so the cleared bottom
        // band stays empty.
        if (frame.lblInformation != nullptr && frame._bFlag != kStateRunning) {
            _ButtonDirectPut(frame.lblInformation);
        }
        _FrameBufferMixFore(0, plat::kLcdHeight, fore);
    }
    if (redraw && frame._bFlag == kStateRunning) {
        StartBlink();
    }
}

// The view key: 5, 6, 7, then 5 again.
int btnXY_Click()
{
    if (frame._bShowType > kMaintViewY) {
        frame._bShowType = kMaintViewSide;   // the frame's cycle then gives 5
    }
    // The lock is held over MaintViewKey because ArcPause can call this while the blink thread is
    // running.
    std::lock_guard lock(drawMtx);
    return MaintViewKey(frame, desc);
}

// Leaving returns to the electrode settings screen.
int btnCancel_Click() { return SwitchToWindow(*me, frmMaintElectrode); }

int winKey_Down(uint8_t code)
{
    switch (code) {
    case KEY_CANCEL:
        return btnCancel_Click();
    case KEY_XY:
        return btnXY_Click();
    case KEY_CONFIRM:
        // Confirm is swallowed here; the run starts only through SET.
        return 0;
    default:
        return MaintKeyDown(frame, desc, code);
    }
}

// How a pause between two arcs ended.
enum class PauseEnd { GoOn, Reset, Cancel, IdleReset, TouchReset };

// Polls keypad, serial queue and touchpad once in every pass. Reset or Cancel on either input,
// idle handling, the reset flag and the cover each end the pause early. Heat and XY keys are
// handled without ending it.
PauseEnd ArcPause()
{
    GuiWindow* w = *me;
    for (int pass = 0; pass < pausePasses; ++pass) {
        MaintSleep(kPausePassMs);
        // The keypad takes priority; the message queue is read only when the keypad has no event.
        uint16_t word = w->pKeypad != nullptr ? GetKeypadEvent(w->pKeypad) : KEY_EVENT_NONE;
        if (word == KEY_EVENT_NONE) {
            word = GetComEvent(GetMessageQueueFd());
        }
        if ((word & KEY_EVENT_DOWN) != 0) {
            ResetShutCondition();
            // The low byte is the key code.
            const auto code = static_cast<uint8_t>(word & 0xFF);
            SpeakerPutSound(code);
            if (code == KEY_RESET) {
                return PauseEnd::Reset;
            }
            if (code == KEY_CANCEL) {
                return PauseEnd::Cancel;
            }
            if (code == KEY_HEAT) {
                HeaterFiber();
            } else if (code == KEY_XY) {
                btnXY_Click();
            }
        }
        if (WindowIdleProcess(STATUS_BATTERY | STATUS_CLOCK, w) != 0) {
            return PauseEnd::IdleReset;
        }
        if (GetResetFlag() != 0 || GetCoverStatus() != 0) {
            return PauseEnd::Reset;
        }
        GuiTouchMsg msg{};
        if (GuiTouchpad* touchpad = ScreenTouchpad()) {
            GetTouchpadEvent(touchpad, &msg);
        }
        // An event without an object, kind or id is not a touch. ResetShutCondition runs only for
        // a real touch, and a nonzero result drops that touch.
        if (msg.pObject == nullptr || msg.wKind == 0 || msg.wId == 0 || ResetShutCondition() != 0) {
            continue;
        }
        auto* button = static_cast<GuiButton*>(msg.pObject);
        if (msg.wState == kTouchDown) {
            if (GetTouchRepeat() == 0) {
                SpeakerPutSound(SOUND_TOUCH);
            }
            std::lock_guard lock(drawMtx);
            _ButtonEventPush(button);
            _FrameBufferMix(button->wY, button->wHeight, w->pForeFrame, w->pBackFrame);
        } else if (msg.wState == kTouchUp) {
            // The XY button is not redrawn here; its release goes straight to btnXY_Click.
            if (msg.wId != kMaintTouchXY) {
                std::lock_guard lock(drawMtx);
                _ButtonDirectPut(button);
                _FrameBufferMix(button->wY, button->wHeight, w->pForeFrame, w->pBackFrame);
            }
            if (msg.wId == kMaintTouchXY) {
                btnXY_Click();
            } else if (msg.wId == kMaintTouchCancel) {
                return PauseEnd::Cancel;
            } else if (msg.wId == kMaintTouchReset) {
                return PauseEnd::TouchReset;
            }
        } else {
            std::puts("Touch MSG Error");
        }
    }
    return PauseEnd::GoOn;
}

// The blink is stopped before any way out. Reset waits 1 s, lights the LED, clears the paint flag
// and goes to the workbench. Cancel lights the LED and goes back to the electrode screen.
// IdleReset goes to the workbench and leaves the paint flag alone. TouchReset acts like Reset
// without the wait.
int EndRun(PauseEnd end)
{
    GuiWindow* w = *me;
    StopBlink();
    switch (end) {
    case PauseEnd::Reset:
        MaintSleep(kResetEndMs);
        LedOn();
        w->bPaintFlag = 0;
        return WINDOW_WORKBENCH;
    case PauseEnd::Cancel:
        LedOn();
        return btnCancel_Click();
    case PauseEnd::IdleReset:
        LedOn();
        return WINDOW_WORKBENCH;
    default:
        LedOn();
        w->bPaintFlag = 0;
        return WINDOW_WORKBENCH;
    }
}

int btnRun_Click()
{
    GuiWindow* w = *me;
    // Nothing happens while the cover is open.
    if (w == nullptr || GetCoverStatus() != 0) {
        return 0;
    }
    frame._bFlag = kStateRunning;
    _bCount = kEnduranceArcs;
    // Refreshing in the running state starts the blink.
    RefreshWindow(true);
    LedOff();
    BacktrackAllMotor();
    for (int i = 0; i < kEnduranceArcs; ++i) {
        SetHighvoltDev(kArcValue, kArcTimeMs);
        WaitArcOverAndSaveCount(1, 1, 0);
        --_bCount;
        RefreshWindow(false);
        // There is no pause after the last arc, so one run has 30 arcs and 29 pauses.
        if (i + 1 < kEnduranceArcs) {
            if (const PauseEnd end = ArcPause(); end != PauseEnd::GoOn) {
                return EndRun(end);
            }
        }
    }
    frame._bFlag = MAINT_INFO_COMPLETE;
    LedOn();
    // The state is no longer running, so this refresh stops the blink and shows the complete text.
    RefreshWindow(true);
    if (PowerOnRun()) {
        // The argument is set back to normal before the 3 s wait and the step forward.
        w->lArgument = MAINT_NORMAL;
        MaintSleep(kPowerOnEndMs);
        return WINDOW_FORWARD;
    }
    return 0;
}

void PaintAfterBar() { RefreshWindow(true); }

}  // namespace

// A value of zero or below brings back the default of 650.
void SetEndurancePausePasses(int passes) { pausePasses = passes > 0 ? passes : kEndurancePausePasses; }
// True only while a thread handle exists and the flag is still set.
bool EnduranceBlinkRunning() { return T_thread.joinable() && bStartTimingFlag2.load() != 0; }
unsigned EnduranceBlinkThreadsStarted() { return blinkStarted.load(); }

int ClearInformation(GuiWindow* w)
{
    constexpr uint16_t kX0 = 150, kX1 = 650, kY0 = 450, kRows = 30;
    if (w == nullptr || w->pForeFrame == nullptr || w->pForeFrame->pBuffer == nullptr) {
        return 0;
    }
    GuiFrame* fore = w->pForeFrame;
    // Locks after the checks, like the blink, so this clearing does not interleave with the blink
    // thread.
    std::lock_guard lock(drawMtx);
    _QuickBlock8(kX0, kY0, kX1, kY0 + kRows - 1, fore->wBufWidth, kMaintClearColour, fore->pBuffer);
    _FrameBufferMixFore(kY0, kRows, fore);
    return 0;
}

int frmMaintEnduredArc_Initialize()
{
    GuiWindow* w = *me;
    if (w == nullptr) {
        return 0;
    }
    // A reset left over from earlier is cleared, so it cannot end the first pause.
    ClearResetFlag();
    InitializeMaintFrame(frame, desc, form);
    _bCount = kEnduranceArcs;
    // A placeholder string; the first refresh replaces it with "No. 30".
    ValLblCount = TransNumberValue(0, 0);
    lblCount = CreateButtonDirect(BUTTON_KEEPFONT, 0, 0, 2, kCountLabel.w, kCountLabel.h, kCountLabel.x, kCountLabel.y,
                                  w->pBrush, w->pCursor, GetFontObject("_TXT_WHT"), w->pForeFrame, nullptr,
                                  ValLblCount, nullptr);
    lblEndurance = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kEnduranceLabel.w, kEnduranceLabel.h, kEnduranceLabel.x,
                                      kEnduranceLabel.y, GetBrushObject("_DSK_BRSH"), w->pCursor,
                                      GetFontObject("_TXT_WHT"), w->pForeFrame, nullptr, txtLblEndurance, nullptr);
    return EndInitialize(form);
}

int frmMaintEnduredArc_Release()
{
    // The thread draws txtExecuting into the fore frame, so it is joined before anything is freed.
    StopBlink();
    ClearResetFlag();
    FreeObjects(lblCount, lblEndurance, ValLblCount);
    return ReleaseMaintFrame(frame, form);
}

int frmMaintEnduredArc_Paint()
{
    const int r = PaintMaintFrame(frame, desc, form, nullptr);
    // The full refresh after the frame paints count, labels and information, and starts the blink
    // again if a run is in progress.
    PaintAfterBar();
    return r;
}

int frmMaintEnduredArc_Process()
{
    static constexpr MaintProcessHooks hooks{.KeyDown = winKey_Down};
    return ProcessMaintFrame(frame, desc, form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmMaintEnduredArc, frmMaintEnduredArc_Initialize, frmMaintEnduredArc_Release,
                                frmMaintEnduredArc_Paint, frmMaintEnduredArc_Process);
}  // namespace
