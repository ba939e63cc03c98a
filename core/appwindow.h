// The window loop that runs one screen at a time, the idle work every screen runs
// first in each turn of its event loop (reset key, supervision, status line), and
// the automatic LCD-off and power-off.
#pragma once

#include <cstdint>
#include <ctime>
#include <sys/time.h>

#include "gui/guiwindow.h"

struct GuiImage;
struct RtcTime;

// ---------------------------------------------------------------------------
// Window loop

// The window the loop runs; screens running a window modally set it too.
extern GuiWindow* WND_ACTIVE;

// Switch codes a window's Process returns to the loop.
enum WindowSwitchCode : int {
    WINDOW_SHUTDOWN = 1,
    WINDOW_WORKBENCH = 2,
    WINDOW_STAY = 3,
    WINDOW_FORWARD = 4,
    WINDOW_FORWARD_EX = 5,
    WINDOW_BACK = 6,
    WINDOW_LANGUAGE = 7,
};

struct WindowLoopState {
    bool bRunning = true;
    bool bBackToWorkbench = false;
};

// Acts on the switch code of the active window.
// Loads the chosen language. A language whose files do not load is not kept: the
// machine table goes back to the language loaded before (English before any), whose
// tables stay in place.
void KeepLanguageThatLoads(int32_t wanted);

void WindowSwitch(int code, WindowLoopState& state);
// One turn of the inner loop: build, paint, run and release the active window.
void WindowLoopTurn(WindowLoopState& state);
// Runs the inner loop until it ends (shut-down, or back to the workbench).
void RunInnerLoop(WindowLoopState& state);
// Runs the window loop from the workbench until a window asks for the shut-down.
// onWorkbench runs at every entry of the workbench (after its Initialize and Paint).
void RunWindowLoop(bool running, uint8_t* firstPass, uint8_t* workCondition,
                   void (*onWorkbench)(uint8_t* firstPass, uint8_t* workCondition));

// Runs the window loop from `first` until `until` is to become the active window, a
// window asks for the workbench or for the shut-down. 1 when the shut-down was asked.
int RunWindowLoopFrom(GuiWindow* first, GuiWindow* until);

// Runs a window modally: Initialize, Paint, Process, Release, without testing its
// flags; midProcess (may be null) runs between Paint and Process. The Process result.
int RunWindowModal(GuiWindow* window, void (*midProcess)());

// ---------------------------------------------------------------------------
// Idle work and status line

// Parts of the status line a screen's idle work draws.
using StatusLineMask = uint8_t;
inline constexpr StatusLineMask STATUS_BATTERY = 0x03;
inline constexpr StatusLineMask STATUS_ENVIRONMENT = 0x3C;
inline constexpr StatusLineMask STATUS_CLOCK = 0xC0;
inline constexpr StatusLineMask STATUS_ALL = 0xFF;
// The workbench's parts: battery and clock (with the logo), no environment labels.
inline constexpr StatusLineMask STATUS_WORKBENCH = STATUS_BATTERY | STATUS_CLOCK;

// On the adapter: read from the power device at start-up and again at every
// battery turn of the idle work, so that the status line follows the plug.
extern uint8_t AdapterFlag;
extern GuiImage* imgAdapter;
extern GuiImage* imgCharge;
extern GuiImage* imgPowerFull;
extern GuiImage* imgPowerLow;

// Whether the screen shows its status line. A screen that covers the line with a view
// of its own (the splice view) clears it while the view is up and sets it when the
// line is drawn again; the status items (battery, clock, logo, link icons) draw only
// while it is set. A window entered by the window loop starts with it set.
void SetStatusLineShown(bool shown);
bool StatusLineShown();

void IdleProcessOn();
void IdleProcessOff();
bool GetIdleProcessFlag();
int WindowIdleProcess(StatusLineMask mask, GuiWindow* window);
// The next pass of WindowIdleProcess with a window draws every status item and
// reading anew, as at the window's entry (after something hid them for a while).
void StatusItemsDueNow();
int ShowPowerStatus(StatusLineMask mask, GuiWindow* window);
int ShowEnvironmentParameter(StatusLineMask mask, GuiWindow* window);
int ShowEnvironmentParameterEx(StatusLineMask mask, GuiWindow* window, uint8_t unit);
// Draws HH:MM of a device-clock reading (GetSystemTime) on the status line.
int ShowCurTime(StatusLineMask mask, time_t time, GuiWindow* window);
int ShowLogo(StatusLineMask mask, GuiWindow* window);
int ShowWifiSignal(StatusLineMask mask, GuiWindow* window);
int SetTimeFont(struct GuiFont* font);

int SetBatteryRefVol(uint32_t full, uint32_t low);
int CheckBatFullCondition(int ask);
int GetBatteryValueWhilePowerOn();
int SetFirstPowerOnBatteryVol();
uint8_t getCurBatteryLevel();
// The ten battery references, in falling order (the reading falls as the battery charges).
const uint32_t* GetBatteryRefVol();
// Number of references above a reading: 0 empty .. 10 full (a charged battery reads low).
uint8_t BatteryLevelOf(uint32_t reading);
// The level shown after smoothing, from the level just read (resets with ResetBatteryDisplay).
uint8_t SmoothBatteryLevel(uint8_t level, int32_t heaterState, bool preheat);
void ResetBatteryDisplay();
// Reads the power source into AdapterFlag and the battery level from a fresh reading,
// whatever the source; the level.
uint8_t UpdateBatteryLevel();

// On a new day of the clock chip, the user table's day stamp is renewed and its day
// count cleared: tried once per day stamp and start, so that a failing save is not
// repeated on every idle pass. 1 renewed, 0 nothing to do, -1 no clock or save failed.
int UpdateDailyCounter();
// Today's stamp from the clock record: BCD year << 11 | BCD month << 6 | BCD day.
uint32_t DayStampOf(const RtcTime& clock);

// ---------------------------------------------------------------------------
// Automatic LCD-off and power-off

int ResetShutCondition();
int CheckShutCondition();
int32_t CalcTimevalEX(time_t a, time_t b);
int32_t CalcTimeval(struct timeval a, struct timeval b);
int32_t CalcTimeSlot(const uint32_t* a, const uint32_t* b);
int32_t ConversionTimeFormat(const RtcTime* clock);
int32_t CalcAccelerationValue(int32_t count);

// 1: the software update and the factory tests take the export variant.
extern uint8_t boardIsOutChina;

// The machine-table save every screen uses: the 4G/GPS service's power-on password
// switch is written into the table before it is saved. The save's result: 0, or
// non-zero when the table could not be stored (the live table then keeps what is stored).
int SetTable_MachinePar(void* table);
