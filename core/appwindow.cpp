/*
 * Runs the screen loop, the status line drawn during idle passes, battery-level estimation, and
 * the automatic LCD-off and power-off timers. RunWindowLoop builds the home window and then hands
 * control to WindowLoopTurn. Each turn initializes, paints, processes and releases WND_ACTIVE,
 * then WindowSwitch turns the returned code into the next active window. Screens call
 * WindowIdleProcess while they wait for events; it redraws battery, environment and clock items
 * once each item's age passes its period. Input resets the shut timer kept in _timLastKey, and
 * CheckShutCondition compares that timer with the machine table's LCD-off and power-off times.
 */
#include "core/appwindow.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <mutex>

#include "core/appalgorithmic.h"
#include "core/appdevice.h"
#include "core/apperror.h"
#include "core/appscreens.h"
#include "core/appservices.h"
#include "core/apptext.h"
#include "gui/guibrush.h"
#include "gui/guibutton.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "store/appparameter.h"
#include "store/appMachineType.h"
#include "store/sysrtc.h"

// The window the loop runs next. WindowSwitch, RunWindowLoop, RunWindowLoopFrom and RunWindowModal
// set it, and WindowLoopTurn reads it at the start of each turn.
GuiWindow* WND_ACTIVE = nullptr;
uint8_t boardIsOutChina = 0;

// ===========================================================================
// Window loop

void KeepLanguageThatLoads(LanguageId wanted)
{
    // Previous is read before the change so that a failed load can be undone.
    const LanguageId previous = GetLoadedLanguage();
    // A result of zero means the wanted language loaded, so the stored table stays as the caller
    // left it.
    if (SyncLanguageChange(wanted) == 0) {
        return;
    }
    std::printf("Language %d does not load, back to %d\n", static_cast<int>(wanted), static_cast<int>(previous));
    // If the wanted language is also the one that was loaded, there is nothing to fall back to.
    if (wanted == previous) {
        return;
    }
    // The stored language is set back to the one that loads, so the table matches what is shown.
    // The write goes through SetTable_MachinePar, which also refreshes the password-lock field.
    MachinePar machine{};
    if (GetTable_MachinePar(&machine) == 0) {
        machine.lLanguage = previous;
        SetTable_MachinePar(&machine);
    }
    SyncLanguageChange(previous);
}

void WindowSwitch(int code, WindowLoopState& state)
{
    // Taken before the switch, because the forward and back cases replace WND_ACTIVE.
    GuiWindow* window = WND_ACTIVE;
    switch (code) {
    case WINDOW_SHUTDOWN:
        state.bRunning = false;
        break;
    case WINDOW_WORKBENCH:
        // Going home clears a pending reset request and any error shown on the current window.
        ClearResetFlag();
        if (GetErrorFlag() != 0) {
            ClearErrorInfo(window);
        }
        state.bBackToWorkbench = true;
        break;
    case WINDOW_FORWARD:
    case WINDOW_FORWARD_EX:
        // Forward links the target's parent to the current window. A later WINDOW_BACK from the
        // target returns here, so a chain of forwards unwinds one screen per back.
        if (window != nullptr && window->pNextWnd != nullptr) {
            GuiWindow* target = window->pNextWnd;
            target->pParentWnd = window;
            target->lEntryCode = static_cast<uint32_t>(code);
            WND_ACTIVE = target;
        }
        break;
    case WINDOW_BACK:
        // A window with no parent, such as the first one in the chain, falls back to the workbench
        // rather than leaving WND_ACTIVE null.
        if (window != nullptr && window->pParentWnd != nullptr) {
            WND_ACTIVE = window->pParentWnd;
            WND_ACTIVE->lEntryCode = WINDOW_BACK;
        } else {
            state.bBackToWorkbench = true;
        }
        break;
    case WINDOW_LANGUAGE:
        if (window != nullptr) {
            // Making the window its own parent and keeping it active makes the next turn rebuild
            // the same screen, now in the new language.
            window->pParentWnd = window;
            window->lEntryCode = WINDOW_LANGUAGE;
            // The language screen leaves the new language id in its pNextWnd word.
            KeepLanguageThatLoads(static_cast<LanguageId>(reinterpret_cast<intptr_t>(window->pNextWnd)));
        }
        break;
    default:
        break;
    }
}

void WindowLoopTurn(WindowLoopState& state)
{
    GuiWindow* window = WND_ACTIVE;
    if (window == nullptr) {
        // A screen whose module is not built is a screen that refuses to open.
        WindowSwitch(WINDOW_BACK, state);
        return;
    }
    // A window whose Initialize leaves bInitFlag at zero is not painted or processed. Its turn
    // ends with WINDOW_BACK.
    if (window->bInitFlag == 0) {
        SetStatusLineShown(true);
        window->Initialize();
    }
    if (window->bInitFlag == 1 && window->bPaintFlag == 0) {
        window->Paint();
    }
    // Process runs only when both initialization and painting succeeded. Any other state counts as
    // WINDOW_BACK, so a screen that fails to build returns to its parent.
    int code = (window->bInitFlag == 1 && window->bPaintFlag == 1) ? window->Process() : WINDOW_BACK;
    // Release is paired with a successful Initialize, and it runs before the switch so the next
    // window starts on a released one.
    if (window->bInitFlag == 1) {
        window->Release();
    }
    WindowSwitch(code, state);
}

void RunInnerLoop(WindowLoopState& state)
{
    // Each turn runs one screen until it returns a code. The loop stops on shutdown or when a code
    // asks for the workbench.
    while (state.bRunning && !state.bBackToWorkbench) {
        WindowLoopTurn(state);
    }
}

// Runs screens from first until the chain reaches until, ends in null, or asks for shutdown or the
// workbench. WND_ACTIVE is left at whichever window stopped it. Returns 1 only when
// WINDOW_SHUTDOWN was seen.
int RunWindowLoopFrom(GuiWindow* first, GuiWindow* until)
{
    WindowLoopState state;
    WND_ACTIVE = first;
    while (state.bRunning && !state.bBackToWorkbench && WND_ACTIVE != nullptr && WND_ACTIVE != until) {
        WindowLoopTurn(state);
    }
    return state.bRunning ? 0 : 1;
}

namespace {

// With no workbench built the machine has no home screen: it stays idle on a bare
// window that shows the status line, events only restart the power-off timer, and
// the timer may end the run. Returns false when the run is to end.
int BareWindowProc() { return 0; }

// Builds the bare window once and keeps it in a static for later calls. Events are polled in
// order: keypad, then message queue, then touchpad, so a lower source is read only when the higher
// ones are empty. This function only ever returns false, and only when CheckShutCondition reports
// the power-off time has passed.
bool IdleWithoutWorkbench()
{
    static GuiWindow* bare = nullptr;
    if (bare == nullptr) {
        bare = BuildStdWindow(WINDOW_STYLE_USER, BareWindowProc, BareWindowProc, BareWindowProc, BareWindowProc);
        if (bare != nullptr && bare->pForeFrame != nullptr) {
            _FrameBufferClear(bare->pForeFrame);
            // Clears the whole fore frame and pushes every LCD row, so nothing from an earlier
            // screen remains under the status line.
            _FrameBufferMixFore(0, plat::kLcdHeight, bare->pForeFrame);
        }
    }
    GuiTouchpad* touchpad = GetTouchpadObject(kTouchpadPath);
    for (;;) {
        if (WindowIdleProcess(STATUS_ALL, bare) != 0) {
            continue;   // the reset key: there is no other screen to go back to
        }
        uint16_t event = bare != nullptr && bare->pKeypad != nullptr ? GetKeypadEvent(bare->pKeypad) : 0;
        if (event == KEY_EVENT_NONE) {
            event = GetComEvent(GetMessageQueueFd());
        }
        GuiTouchMsg touch{};
        if (event == KEY_EVENT_NONE && touchpad != nullptr) {
            GetTouchpadEvent(touchpad, &touch);
        }
        if (event != KEY_EVENT_NONE || touch.pObject != nullptr) {
            ResetShutCondition();
            continue;
        }
        if (CheckShutCondition() == 1) {
            return false;
        }
    }
}

}  // namespace

// Each pass of the outer loop rebuilds the home window, so anything that ran the inner loop back
// to the workbench finds a freshly painted home. The firstPass flag is seen as set only by the
// first pass's callback and is zeroed after every pass.
void RunWindowLoop(bool running, uint8_t* firstPass, uint8_t* workCondition,
                   void (*onWorkbench)(uint8_t* firstPass, uint8_t* workCondition))
{
    WindowLoopState state;
    state.bRunning = running;
    while (state.bRunning) {
        GuiWindow* home = FindViewWindow(VIEW_HOME);
        WND_ACTIVE = home;
        SetStatusLineShown(true);
        if (home != nullptr) {
            home->Initialize();
            home->Paint();
        }
        if (onWorkbench != nullptr) {
            onWorkbench(firstPass, workCondition);
        }
        // Events queued while the home screen was built are dropped, so they do not reach the
        // first screen of the inner loop.
        ClearEventMsg();
        if (home == nullptr) {
            state.bRunning = IdleWithoutWorkbench();
        } else {
            RunInnerLoop(state);
        }
        // The workbench request has been served by this pass, and the flag must be cleared or the
        // inner loop would exit at once.
        state.bBackToWorkbench = false;
        *firstPass = 0;
    }
}

// Runs one window outside the switch logic, with no parent link and no WindowSwitch. WND_ACTIVE
// stays on this window after it returns. midProcess runs between Paint and Process. A null window
// returns 0 without touching WND_ACTIVE.
int RunWindowModal(GuiWindow* window, void (*midProcess)())
{
    if (window == nullptr) {
        return 0;
    }
    WND_ACTIVE = window;
    window->Initialize();
    window->Paint();
    if (midProcess != nullptr) {
        midProcess();
    }
    int result = window->Process();
    window->Release();
    return result;
}

// ===========================================================================
// Idle work and status line

uint8_t AdapterFlag = 0;
GuiImage* imgAdapter = nullptr;
GuiImage* imgCharge = nullptr;
GuiImage* imgPowerFull = nullptr;
GuiImage* imgPowerLow = nullptr;

namespace {

// When set, each WindowIdleProcess pass does the machine housekeeping, and CheckShutCondition is
// allowed to count toward LCD-off and power-off.
std::atomic<bool> _bIdleProcFlag{false};
std::atomic<bool> statusLineShown{true};

// Ages of the status-line parts.
constexpr time_t kBatteryPeriod = 2;
// Periods are in seconds and compared with a strict greater-than. A battery stamp of 100 makes the
// battery item due at 103, not 102.
constexpr time_t kEnvironmentPeriod = 33;
constexpr time_t kClockPeriod = 15;

time_t batteryStamp = 0;
time_t environmentStamp = 0;
// The next pass draws every item (StatusItemsDueNow).
std::atomic<bool> statusItemsDue{false};
time_t clockStamp = 0;
// The window of the previous idle pass. A different window means a newly entered screen, which
// redraws every status item.
GuiWindow* pLastWnd = nullptr;
// Set by SetTimeFont. When null, ShowCurTime uses the "_TXT_WHT" font.
GuiFont* timeFont = nullptr;

// Status-line geometry on the fore frame.
constexpr uint16_t kBatteryLeft = 730;
constexpr uint16_t kBatteryRight = 780;
constexpr uint16_t kBatteryTop = 9;
constexpr uint16_t kBatteryBottom = 26;
// Each battery level widens the bar by this many columns. Level 10 spans 730 to 780, the full
// battery box.
constexpr uint16_t kBatteryStep = 5;
constexpr uint16_t kStatusRows = 27;
constexpr uint16_t kClockRows = 32;
constexpr uint8_t kColorClear = 255;
constexpr uint8_t kColorCameraStatus = 74;
constexpr uint8_t kColorBatteryBar = 2;

// Battery.
constexpr uint32_t kBatteryFullDefault = 310;
constexpr uint32_t kBatteryLowDefault = 475;
constexpr uint32_t kBatteryRefLimit = 1000;
constexpr int kBatteryRefCount = 10;
constexpr int kPreheatShowEvery = 20;

// Kept in descending order. SetBatteryRefVol rewrites it, and these starting values equal what it
// produces from the two defaults.
uint32_t _lBatteryRefVol[kBatteryRefCount] = {460, 445, 430, 415, 400, 385, 370, 355, 340, 325};
// Captured by GetBatteryValueWhilePowerOn. If it was never captured it stays 0; every reference
// exceeds 0, so a start-up reading from it gives level 10.
uint32_t _lFirstPowerOnBatVol = 0;
uint8_t batteryLevel = 0;
// The references come from the user table at the first battery reading of the run,
// which under a running heater is the start-up reading.
bool batteryFirstReading = true;
// The shown level starts afresh (bFirst) after the adapter or the charger: the charge
// has moved meanwhile, and the smoothing must not hold on to the old level.
struct BatteryDisplay {
    bool bFirst = true;
    uint8_t bShown = 0;
    // Counts battery passes during preheat. The shown level follows the reading only on every
    // kPreheatShowEvery-th pass.
    int iPreheatCount = 0;
};
BatteryDisplay batteryDisplay;

// A status item is drawn when the screen's mask holds it and the line is shown.
bool DrawsStatusItem(StatusLineMask mask, StatusLineMask item, const GuiWindow* window)
{
    // The clock, logo and Wi-Fi items share STATUS_CLOCK. Environment drawing does not call this,
    // so it also draws while the status line is hidden.
    return (mask & item) != 0 && window != nullptr && statusLineShown;
}

bool IsCameraScreen(const GuiWindow* window)
{
    return WindowHasView(window, VIEW_CAMERA);
}

// Returns the fallback whenever the ioctl reports failure, so callers get a known value rather
// than a partly written one.
int32_t ReadDeviceWord(int id, unsigned long request, int32_t fallback = 0)
{
    int32_t value = fallback;
    if (plat::dev_ioctl(GetDeviceFd(id), request, &value) != 0) {
        return fallback;
    }
    return value;
}

void WriteDeviceWord(int id, unsigned long request, int32_t value)
{
    plat::dev_ioctl(GetDeviceFd(id), request, &value);
}

void ClearBlock(GuiWindow* window, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t color)
{
    GuiFrame* fore = window->pForeFrame;
    // Without a fore frame buffer there is nothing to draw into, and the block is skipped.
    if (fore == nullptr || fore->pBuffer == nullptr) {
        return;
    }
    _QuickBlock8(x0, y0, x1, y1, fore->wBufWidth, color, fore->pBuffer);
}

void PushForeRows(GuiWindow* window, uint16_t first, uint16_t count)
{
    if (window->pForeFrame != nullptr) {
        _FrameBufferMixFore(first, count, window->pForeFrame);
    }
}

void PutImage(GuiImage* image)
{
    if (image != nullptr && image->Put != nullptr) {
        image->Put(image);
    }
}

uint32_t ReadBattery() { return static_cast<uint32_t>(ReadDeviceWord(PLAT_DEV_ENV, plat::PLAT_ENV_BATTERY)); }

// The fallback of 1 means a failed read counts as not on the adapter.
bool OnAdapter() { return ReadDeviceWord(PLAT_DEV_PWR, plat::PLAT_PWR_SOURCE, 1) == 0; }

// The battery level of a reading taken now (the start-up one at the first reading
// of the run while the heater loads the battery).
uint8_t ReadBatteryLevel(int32_t heaterState)
{
    // The references are loaded from the user table only on the first reading of the run. Later
    // readings use whatever the table held at that time.
    if (batteryFirstReading) {
        UserInfo user{};
        GetTable_UserInfo(&user);
        SetBatteryRefVol(static_cast<uint32_t>(user.lBatteryRef1), static_cast<uint32_t>(user.lBatteryRef2));
    }
    // The flag is still true here on the first call, so only that call can use the start-up value.
    // Adapter and charger paths pass a heater state of 0 and always take a live reading.
    const uint32_t reading = (batteryFirstReading && heaterState != 0) ? _lFirstPowerOnBatVol : ReadBattery();
    batteryFirstReading = false;
    batteryLevel = BatteryLevelOf(reading);
    return batteryLevel;
}

}  // namespace

void SetStatusLineShown(bool shown) { statusLineShown = shown; }

void StatusItemsDueNow() { statusItemsDue = true; }

bool StatusLineShown() { return statusLineShown; }

void IdleProcessOn() { _bIdleProcFlag = true; }

void IdleProcessOff() { _bIdleProcFlag = false; }

bool GetIdleProcessFlag() { return _bIdleProcFlag; }

int WindowIdleProcess(StatusLineMask mask, GuiWindow* window)
{
    // The 10 ms sleep sets the pace of a screen's polling loop, since screens call this once per
    // wait pass.
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);

    if (GetResetFlag() != 0) {
        ClearResetFlag();
        // When the reset key only turned the LCD back on, the press is used up by waking the
        // screen and does not leave the current screen.
        if (ResetShutCondition() == 1) {
            return 0;   // the key only woke the LCD
        }
        return WINDOW_WORKBENCH;
    }

    if (_bIdleProcFlag) {
        int32_t running = ReadDeviceWord(PLAT_DEV_MOT, plat::PLAT_MOT_STATUS);
        // Motor outputs whose status bits all read idle are switched off as a group.
        if ((running & MOT_ALL) == 0) {
            SetMotorOff(MOT_ALL);
        }
        if (OnAdapter()) {
            WriteDeviceWord(PLAT_DEV_PWR, plat::PLAT_PWR_ACK, 1);
        }
        if (ReadDeviceWord(PLAT_DEV_HOT, plat::PLAT_HOT_READ_STATE) == 2) {
            WriteDeviceWord(PLAT_DEV_HOT, plat::PLAT_HOT_RUN_STATE, 3);
        }
        uint32_t lid = 0;
        CheckCoverStatus(&lid);
        if (WindowHasView(window, VIEW_HOME)) {
            CameraStatusMonitor();
            CoreBrightMonitor(0);
        }
    }

    if (window != nullptr) {
        // A window just entered draws every item, also when it is the window that ran
        // last (built again after a notice, or after a switch to itself).
        const uint32_t entry = window->lEntryCode;
        // The exchange reads and clears the one-shot request in a single step, so a
        // StatusItemsDueNow call made during this pass is not lost.
        bool allDue = statusItemsDue.exchange(false) || window != pLastWnd || entry == WINDOW_BACK ||
                      entry == WINDOW_LANGUAGE || entry == WINDOW_FORWARD || entry == WINDOW_FORWARD_EX;
        // The entry code is cleared after it is read, so only the first idle pass after entry
        // forces the full redraw.
        window->lEntryCode = 0;
        const time_t now = MonotonicSeconds();
        // A stamp ahead of now also counts as due, so a stamp from a later time base cannot hold
        // an item back for good.
        auto due = [&](time_t stamp, time_t period) { return allDue || now - stamp > period || now < stamp; };
        if (due(batteryStamp, kBatteryPeriod)) {
            batteryStamp = now;
            // Without the battery item the level is still kept fresh for the 4G report.
            if (ShowPowerStatus(mask, window) != 0) {
                UpdateBatteryLevel();
            }
        }
        if (due(environmentStamp, kEnvironmentPeriod)) {
            environmentStamp = now;
            ShowEnvironmentParameter(mask, window);
        }
        if (due(clockStamp, kClockPeriod)) {
            clockStamp = now;
            ShowCurTime(mask, GetSystemTime(), window);
            if (WindowHasView(window, VIEW_HOME)) {
                ShowLogo(mask, window);
            }
            // The location report rides on the clock period and sends the last level computed, not
            // a new reading.
            if (LocationBaseService* service = CoreLocationService(); service != nullptr && service->SendBattery) {
                service->SendBattery(batteryLevel);
            }
        }
    }
    pLastWnd = window;
    return 0;
}

int ShowPowerStatus(StatusLineMask mask, GuiWindow* window)
{
    if (!DrawsStatusItem(mask, STATUS_BATTERY, window)) {
        return -1;
    }
    uint8_t background = IsCameraScreen(window) ? kColorCameraStatus : kColorClear;
    // The adapter path reads the level only to keep it current, and resets the display smoothing
    // so the next battery-only pass shows the reading as it is.
    AdapterFlag = OnAdapter() ? 1 : 0;
    if (AdapterFlag != 0) {
        ReadBatteryLevel(0);
        ResetBatteryDisplay();
        PutImage(imgAdapter);
        PushForeRows(window, 0, kStatusRows);
        return 0;
    }
    // The fallback of 1 sends a failed read to the battery path. A zero selects the charger path,
    // which shows the full or charging image by the margin test in CheckBatFullCondition.
    if (ReadDeviceWord(PLAT_DEV_PWR, plat::PLAT_PWR_ON_BATTERY, 1) == 0) {
        ReadBatteryLevel(0);
        ResetBatteryDisplay();
        ClearBlock(window, kBatteryLeft, kBatteryTop, kBatteryRight, kBatteryBottom, background);
        PutImage(CheckBatFullCondition(0) != 0 ? imgPowerFull : imgCharge);
        if (GetWindowPaintFlag() != 0) {
            PushForeRows(window, 0, kStatusRows);
        }
        return 0;
    }
    ClearBlock(window, kBatteryLeft, kBatteryTop, kBatteryRight, kBatteryBottom, background);
    int32_t heater = ReadDeviceWord(PLAT_DEV_HOT, plat::PLAT_HOT_READ_STATE);
    // The level reading and the smoothing both take the heater state, because a loaded battery
    // reads differently and the smoother treats heater state 1 apart.
    uint8_t shown = SmoothBatteryLevel(ReadBatteryLevel(heater), heater, GetPreheatStatus() != 0);
    if (shown == 0) {
        PutImage(imgPowerLow);
    } else {
        ClearBlock(window, kBatteryLeft, kBatteryTop, static_cast<uint16_t>(kBatteryLeft + kBatteryStep * shown),
                   kBatteryBottom, kColorBatteryBar);
    }
    if (GetWindowPaintFlag() != 0) {
        PushForeRows(window, 0, kStatusRows);
    }
    return 0;
}

uint8_t BatteryLevelOf(uint32_t reading)
{
    uint8_t level = 0;
    // Counts the references above the reading. With the default table, a reading of 400 lies below
    // 460, 445, 430 and 415, giving level 4. A reading under 325 gives 10, and one of 460 or more
    // gives 0.
    for (uint32_t reference : _lBatteryRefVol) {
        if (reference > reading) {
            ++level;
        }
    }
    return level;
}

uint8_t SmoothBatteryLevel(uint8_t level, int32_t heaterState, bool preheat)
{
    BatteryDisplay& d = batteryDisplay;
    // After the first pass, a jump of more than two levels is treated as noise. If the shown level
    // is 5 and the reading gives 9, the difference of 4 keeps 5.
    if (!d.bFirst && std::abs(static_cast<int>(level) - static_cast<int>(d.bShown)) > 2) {
        level = d.bShown;
    }
    // With heater state 1, the shown level is set only on the first pass, one level above the
    // reading but never past 9 from that step. Later passes in that state keep it unchanged.
    if (heaterState == 1) {
        if (d.bFirst) {
            d.bShown = level <= 8 ? static_cast<uint8_t>(level + 1) : level;
        }
    } else if (preheat) {
        if (d.bFirst) {
            d.bShown = level;
        } else if (++d.iPreheatCount >= kPreheatShowEvery) {
            d.bShown = level;
            d.iPreheatCount = 0;
        }
    } else {
        d.bShown = level;
        d.iPreheatCount = 0;
    }
    d.bFirst = false;
    return d.bShown;
}

void ResetBatteryDisplay() { batteryDisplay = BatteryDisplay{}; }

uint8_t UpdateBatteryLevel()
{
    AdapterFlag = OnAdapter() ? 1 : 0;
    // The adapter case passes heater state 0. On the first reading of the run that forces a live
    // reading instead of the start-up value.
    return ReadBatteryLevel(AdapterFlag != 0 ? 0 : ReadDeviceWord(PLAT_DEV_HOT, plat::PLAT_HOT_READ_STATE));
}

int SetBatteryRefVol(uint32_t full, uint32_t low)
{
    // Values above the limit are replaced by the defaults, so an unset or garbage table still
    // yields a usable scale.
    if (full > kBatteryRefLimit) {
        full = kBatteryFullDefault;
    }
    if (low > kBatteryRefLimit) {
        low = kBatteryLowDefault;
    }
    // A full value above low leaves the table unchanged but still returns 0.
    if (full > low) {
        return 0;
    }
    // The range is split into eleven steps and the ten inner points become the references. With
    // full 310 and low 475 the step is 15, giving 460, 445 down to 325.
    float step = static_cast<float>(low - full) / 11.0f;
    for (int k = 1; k <= kBatteryRefCount; ++k) {
        _lBatteryRefVol[k - 1] = static_cast<uint32_t>(static_cast<float>(low) - static_cast<float>(k) * step);
    }
    return 0;
}

const uint32_t* GetBatteryRefVol() { return _lBatteryRefVol; }

int CheckBatFullCondition(int ask)
{
    // With ask set, the test is made only when the on-battery word reads 0, the same value that
    // selects the charger path in ShowPowerStatus.
    if (ask != 0 && ReadDeviceWord(PLAT_DEV_PWR, plat::PLAT_PWR_ON_BATTERY, 1) != 0) {
        return 0;
    }
    UserInfo user{};
    GetTable_UserInfo(&user);
    uint32_t reading = ReadBattery();
    // Full means the reading plus the user margin does not exceed the first reference. The result
    // is also written to the environment device each call.
    bool full = reading + static_cast<uint32_t>(user.lFullChargeMargin) <= static_cast<uint32_t>(user.lBatteryRef1);
    WriteDeviceWord(PLAT_DEV_ENV, plat::PLAT_ENV_BATTERY_FULL, full ? 1 : 0);
    return full ? 1 : 0;
}

int GetBatteryValueWhilePowerOn()
{
    _lFirstPowerOnBatVol = ReadBattery();
    return 0;
}

int SetFirstPowerOnBatteryVol() { return GetBatteryValueWhilePowerOn(); }

uint8_t getCurBatteryLevel() { return batteryLevel; }

namespace {

// A transient label drawn once on the fore frame and deleted.
void PutLabel(uint8_t type, uint16_t width, uint16_t height, uint16_t x, uint16_t y, const char* brush,
              GuiFont* font, GuiWindow* window, GuiString* text)
{
    // The button exists only for one Put. Its rectangle is cleared first so a shorter text leaves
    // no trace of the previous one.
    GuiButton* label = CreateButtonDirect(type, 0, 0, 2, width, height, x, y, GetBrushObject(brush), window->pCursor,
                                          font, window->pForeFrame, nullptr, text, nullptr);
    if (label != nullptr) {
        ClearBlock(window, label->wX, label->wY, static_cast<uint16_t>(label->wX + label->wWidth - 1),
                   static_cast<uint16_t>(label->wY + label->wHeight - 1), kColorClear);
        if (label->Put != nullptr) {
            label->Put(label);
        }
        DeleteButtonDirect(label);
    }
}

int DrawEnvironment(GuiWindow* window, bool fahrenheitGiven, uint8_t unit, bool pushAlways)
{
    EnvironmentPar reading{};
    {
        // The shared reading is copied under the mutex, and the conversion and drawing then run
        // without holding the lock.
        std::lock_guard<std::mutex> lock(environment_mtx);
        reading = envPar;
    }
    GuiString* temperature = fahrenheitGiven ? TransTempValueEx(&reading, unit) : TransTempValue(&reading);
    GuiString* pressure = TransPressValue(&reading);
    GuiFont* font = GetFontObject("_TXT_BLK");
    GuiBrush* brush = GetBrushObject("_USER_TRAN");
    GuiButton* labels[2] = {
        CreateButtonDirect(3, 0, 0, 2, 81, 30, 718, 215, brush, window->pCursor, font, window->pForeFrame, nullptr,
                           temperature, nullptr),
        CreateButtonDirect(3, 0, 0, 2, 81, 30, 718, 337, brush, window->pCursor, font, window->pForeFrame, nullptr,
                           pressure, nullptr),
    };
    // One block covers both labels: 718 through 799 across and 215 through 367 down. The push of
    // 153 rows from row 215 ends at row 367.
    ClearBlock(window, 718, 215, 799, 367, kColorClear);
    for (GuiButton* label : labels) {
        if (label != nullptr && label->Put != nullptr) {
            label->Put(label);
        }
    }
    // The Fahrenheit variant pushes even when the window paint flag is off, so a caller that
    // changes the unit sees it at once.
    if (pushAlways || GetWindowPaintFlag() != 0) {
        PushForeRows(window, 215, 153);
    }
    for (GuiButton* label : labels) {
        if (label != nullptr) {
            DeleteButtonDirect(label);
        }
    }
    if (temperature != nullptr) {
        DeleteStringDirect(temperature);
    }
    if (pressure != nullptr) {
        DeleteStringDirect(pressure);
    }
    return 0;
}

}  // namespace

int ShowEnvironmentParameter(StatusLineMask mask, GuiWindow* window)
{
    if ((mask & STATUS_ENVIRONMENT) == 0 || window == nullptr) {
        return -1;
    }
    return DrawEnvironment(window, false, 0, false);
}

// Same drawing as ShowEnvironmentParameter, but the temperature uses the given unit and the rows
// are always pushed.
int ShowEnvironmentParameterEx(StatusLineMask mask, GuiWindow* window, uint8_t unit)
{
    if ((mask & STATUS_ENVIRONMENT) == 0 || window == nullptr) {
        return -1;
    }
    return DrawEnvironment(window, true, unit, true);
}

int ShowCurTime(StatusLineMask mask, time_t time, GuiWindow* window)
{
    if (!DrawsStatusItem(mask, STATUS_CLOCK, window)) {
        return -1;
    }
    const std::tm local = DeviceTimeFields(time);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
    GuiString* string = StrAsciiTrans(text, kStringSize15, kStringWeightNormal);
    // A font set through SetTimeFont takes priority over the default white text font.
    GuiFont* font = timeFont != nullptr ? timeFont : GetFontObject("_TXT_WHT");

    // The layout is picked by screen view in priority order. The workbench uses a 73-wide label at
    // 562, other screens a 120-wide label at 605. The menu clock view moves it to 343 with type 5,
    // sub pages move it to 0, and a camera screen that is not the workbench moves it to 0 on the
    // dark brush.
    bool workbench = WindowHasView(window, VIEW_HOME);
    uint8_t type = 4;
    uint16_t width = workbench ? 73 : 120;
    uint16_t x = workbench ? 562 : 605;
    const char* brush = workbench ? "_DSK_BRSH" : "_USER_WHT";
    if (WindowHasView(window, VIEW_MENU_CLOCK)) {
        type = 5;
        x = 343;
    } else if (WindowHasView(window, VIEW_SUB_PAGE)) {
        x = 0;
    } else if (!workbench && IsCameraScreen(window)) {
        x = 0;
        brush = "_DSK_BRSH";
    }
    PutLabel(type, width, kClockRows, x, 0, brush, font, window, string);
    if (string != nullptr) {
        DeleteStringDirect(string);
    }
    PushForeRows(window, 0, kClockRows);
    return 0;
}

int ShowLogo(StatusLineMask mask, GuiWindow* window)
{
    if (!DrawsStatusItem(mask, STATUS_CLOCK, window)) {
        return -1;
    }
    if (WindowHasView(window, VIEW_HOME)) {
        // On the home screen the logo image is built, drawn and deleted on each call. Elsewhere
        // the same corner is covered by an empty dark label.
        GuiImage* logo = BuildStdImage(2, 150, 32, 0, 0, getMachineLogoString());
        if (logo != nullptr) {
            PutImage(logo);
            DeleteImageDirect(logo);
        }
    } else {
        PutLabel(4, 120, kClockRows, 0, 0, "_DSK_BRSH", GetFontObject("_TXT_WHT"), window, nullptr);
    }
    PushForeRows(window, 0, kClockRows);
    return 0;
}

int ShowWifiSignal(StatusLineMask mask, GuiWindow* window)
{
    if (!DrawsStatusItem(mask, STATUS_CLOCK, window)) {
        return -1;
    }
    if (WindowHasView(window, VIEW_HOME)) {
        UserInfo user{};
        GetTable_UserInfo(&user);
        // Level -1 means the WLAN is switched off in the user table or no signal service is
        // present, and it selects the not-connected icon.
        int level = (user.bOpenWlan != 0 && coreServices.GetWifiSignalLevel != nullptr)
                        ? coreServices.GetWifiSignalLevel()
                        : -1;
        char path[64];
        if (level < 0) {
            std::snprintf(path, sizeof path, "bitmap/Wifi/wifi_not_connect.bmp");
        } else {
            std::snprintf(path, sizeof path, "bitmap/Wifi/wifi_signal_%d.bmp", level);
        }
        // Levels above 4 have no icon drawn, but the rows are still pushed.
        if (level <= 4) {
            GuiImage* icon = BuildStdImage(4, 32, 32, 693, 0, path);
            if (icon != nullptr) {
                PutImage(icon);
                DeleteImageDirect(icon);
            }
        }
    }
    PushForeRows(window, 0, kClockRows);
    return 0;
}

int SetTimeFont(GuiFont* font)
{
    timeFont = font;
    return 0;
}

uint32_t DayStampOf(const RtcTime& clock)
{
    // Packs the day into 5 bits, the month into the next 5, and the year above bit 11, so two
    // dates compare equal only when year, month and day all match.
    return (static_cast<uint32_t>(clock.wYear) << 11) | (static_cast<uint32_t>(clock.bMonth) << 6) | clock.bDay;
}

int UpdateDailyCounter()
{
    static std::atomic<uint32_t> tried{0};
    RtcTime clock{};
    if (Rtc_Read(&clock, sizeof clock) < 0) {
        return -1;
    }
    const uint32_t stamp = DayStampOf(clock);
    // The exchange stores the stamp and reports whether it was already the last one tried. Each
    // day stamp is passed to RenewDayStamp at most once per run, even if renewal failed.
    if (clock.wYear <= 0x2017 || tried.exchange(stamp) == stamp) {
        return 0;
    }
    const int renewed = RenewDayStamp(stamp);
    if (renewed > 0) {
        std::printf("another new day,current date %04x-%02x-%02x\n", stamp >> 11, (stamp >> 6) & 0x1F, stamp & 0x3F);
    }
    // Errors become -1, and otherwise the result of RenewDayStamp passes through.
    return renewed < 0 ? -1 : renewed;
}

// ===========================================================================
// Automatic LCD-off and power-off

namespace {

std::atomic<time_t> _timLastKey{0};
std::atomic<bool> _bLcdPowerOff{false};

}  // namespace

int ResetShutCondition()
{
    // Every event restarts the timer. The LCD is switched back on only if it had been turned off
    // here, and the return value is 1 only then.
    _timLastKey = MonotonicSeconds();
    if (_bLcdPowerOff && LcdPowerOn() == 0) {
        _bLcdPowerOff = false;
        EnablePreheatFunc();
        WriteDeviceWord(PLAT_DEV_PWR, plat::PLAT_PWR_SLEEP, 0);
        if (GetResetFlag() != 0) {
            ClearResetFlag();
        }
        return 1;
    }
    return 0;
}

int CheckShutCondition()
{
    int32_t keepAwake = ReadDeviceWord(PLAT_DEV_PWR, plat::PLAT_PWR_KEEP_AWAKE);
    // While the device asks to stay awake, or idle work is off, the timer is held at now, so
    // neither timeout can build up.
    if (keepAwake != 0 || !_bIdleProcFlag) {
        ResetShutCondition();
        return 0;
    }
    MachinePar machine{};
    GetTable_MachinePar(&machine);
    uint32_t monitorOff = static_cast<uint32_t>(machine.lMonitorOffTime);
    uint32_t splicerOff = static_cast<uint32_t>(machine.lSplicerOffTime);
    if (monitorOff != 0 || splicerOff != 0) {
        time_t elapsed = MonotonicSeconds() - _timLastKey.load();
        if (elapsed < 0) {
            ResetShutCondition();
        } else {
            // The LCD-off time is in seconds, and the LCD is switched off only once. The sleep
            // word is written on every check past the limit.
            if (monitorOff != 0 && static_cast<uint64_t>(elapsed) >= monitorOff) {
                if (!_bLcdPowerOff && LcdPowerOff() == 0) {
                    _bLcdPowerOff = true;
                    DisablePreheatFunc();
                }
                WriteDeviceWord(PLAT_DEV_PWR, plat::PLAT_PWR_SLEEP, 1);
            }
            // The power-off time is in minutes. A value of 5 ends the run once 300 seconds have
            // passed since the last event.
            if (splicerOff != 0 && static_cast<uint64_t>(elapsed) / 60 >= splicerOff) {
                return 1;
            }
        }
    }
    // The daily counter is checked only on passes that do not end the run.
    UpdateDailyCounter();
    return 0;
}

int32_t CalcTimevalEX(time_t a, time_t b) { return static_cast<int32_t>(a - b); }

int32_t CalcTimeval(struct timeval a, struct timeval b)
{
    int64_t ma = static_cast<int64_t>(a.tv_sec) * 1000 + (static_cast<int64_t>(a.tv_usec) >> 10);
    int64_t mb = static_cast<int64_t>(b.tv_sec) * 1000 + (static_cast<int64_t>(b.tv_usec) >> 10);
    return static_cast<int32_t>(ma - mb);
}

int32_t CalcTimeSlot(const uint32_t* a, const uint32_t* b)
{
    RtcTime ra{};
    RtcTime rb{};
    // Only the first eight bytes behind each pointer are copied into the RtcTime records.
    std::memcpy(&ra, a, 8);
    std::memcpy(&rb, b, 8);
    int32_t sa = ConvertUtcTime(ra);
    int32_t sb = ConvertUtcTime(rb);
    // Returns -1 when either time does not convert to a positive count, or when a is earlier than
    // b.
    if (sa <= 0 || sb <= 0 || sa < sb) {
        return -1;
    }
    return sa - sb;
}

int32_t ConversionTimeFormat(const RtcTime* clock)
{
    static constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // Fields are BCD. The year must lie in the accepted BCD range and have a valid low digit, and
    // the month must be 1 to 12, or -1 is returned.
    if (clock->wYear < 0x2000 || clock->wYear > 0x2063) {
        return -1;
    }
    int yy = static_cast<int>(BcdToInt(clock->wYear & 0xFF));
    int month = static_cast<int>(BcdToInt(clock->bMonth));
    if ((clock->wYear & 0x0F) > 9 || month < 1 || month > 12) {
        return -1;
    }
    // Whole years count 365 days each, plus extra days for the leap years before this one. The
    // month, day and time of day are then added in seconds.
    int32_t seconds = yy * 31536000 + ((yy - 1) / 4) * 86400;
    if (yy != 0) {
        seconds += 86400;
    }
    seconds += kDaysBefore[month - 1] * 86400 + static_cast<int32_t>(BcdToInt(clock->bDay)) * 86400 +
               static_cast<int32_t>(BcdToInt(clock->bHour)) * 3600 +
               static_cast<int32_t>(BcdToInt(clock->bMinute)) * 60 + static_cast<int32_t>(BcdToInt(clock->bSecond));
    return seconds;
}

int32_t CalcAccelerationValue(int32_t count)
{
    // The step grows tenfold for each ten counts. A count of 25 gives 100, and anything from 40 up
    // gives 10000.
    if (count <= 9) {
        return 1;
    }
    if (count <= 19) {
        return 10;
    }
    if (count <= 29) {
        return 100;
    }
    if (count <= 39) {
        return 1000;
    }
    return 10000;
}

int SetTable_MachinePar(void* table)
{
    if (table == nullptr) {
        return 1;
    }
    auto* machine = static_cast<MachinePar*>(table);
    // Before every save, the password-lock field is overwritten with the location service's
    // current value when that service provides one.
    if (LocationBaseService* service = CoreLocationService(); service != nullptr && service->GetPasswordLock) {
        machine->lOpenPasswordLock = service->GetPasswordLock();
    }
    return SetTable_MachineParEx(machine);
}
