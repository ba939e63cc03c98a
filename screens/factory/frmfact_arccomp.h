// The arc compensation screen (window frmFactArcCompensation), opened from the splice
// option page: SET runs a test splice; five that measured the arc's brightness make a
// run, whose trimmed mean gives the brightness target stored in the factory system
// table. The module also carries the press motors' self-calibration, which measures
// how many steps move an end face one pixel and how many steps each press motor loses
// when it reverses; nothing of the system starts it.
#pragma once

#include <cstdint>

#include "gui/guiwindow.h"
#include "screens/maintenance/maintpress.h"

int frmFactArcCompensation_Initialize();
int frmFactArcCompensation_Release();
int frmFactArcCompensation_Paint();
int frmFactArcCompensation_Process();

// The screen's own error banner: the language text of the code (242 with the cleave
// limit) on a yellow bar with the warning icon; 0.
int PutArcCompensationErrorInfo(int code, GuiWindow* window);

// Names of the calibration live in a namespace of their own: the maintenance screens'
// motor calibration has routines of the same names.
namespace arccompensation {

// Splices of one run.
inline constexpr uint8_t kRunSplices = 5;

// What the run stands at (the screen's statics).
struct RunState {
    uint8_t bFlag;           // information line: 0 none, 1 opening, 2 stored, 3 retry, 4 rejected
    uint8_t bCount;          // splices still needed
    uint16_t wSumBright;
    uint8_t bBright[kRunSplices];
    int32_t lArcValue, lCurrBright;
    uint8_t bShowType;
};
RunState CurrentRun();

// The brightness target of five accepted values: the mean, values more than 9 from it
// dropped; -1 when two or fewer are left, else the trimmed mean (at least 160) + 20, at
// most 205.
int ArcCompensationResult(const uint8_t (&bright)[kRunSplices]);

// The test splice SET runs (the splice process's unless a test puts its own).
void SetArcCompensationSplicer(int (*splice)(int mode));

// Results beside the measurements' own codes.
inline constexpr int kCaliAborted = kPressAborted;                // reset key or open cover
inline constexpr int kCaliImplausible = kPressCalibrationFailed;  // a fibre that did not move, or figures out of range

// The whole calibration; the factory motor table is restored when it fails.
int CaliPressMotor();
// The measurement and storing.
int HandleCaliPressMotorEx();
// Moves one press motor (side 0 left, else right) in 16-step moves until its end face
// is `distance` pixels from `start`; bounded, 0 or the failing code.
int PressSomePixelDistance(int side, int direction, float start, float distance);
// The same in 4-step moves; `steps` gets the steps moved.
int CalBackhaulErr(int side, int direction, float start, float distance, int* steps);
int CaliFocusMotor();
int CaliAlignMotor();

// The clearance's rounding and the figures' plausibility, shared with the motor
// calibration screen.
using ::CaliPressFiguresPlausible;
using ::MeanClearance;

}  // namespace arccompensation
