// The press motors' self-calibration of the arc compensation module: with a fibre in
// each side it measures how many steps move an end face one pixel and how many steps
// each press motor loses when it reverses, stores both in the factory motor table and
// sets the gap. Nothing of the system starts it; it runs in the main thread when called.
// Its names live in a namespace of their own: the maintenance screens' motor
// calibration has routines of the same names.
#pragma once

#include <cstdint>

namespace arccompensation {

// Results beside the measurements' own codes.
inline constexpr int kCaliAborted = 1;        // reset key or open cover
inline constexpr int kCaliImplausible = 264;  // a fibre that did not move, or figures out of range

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

// The screen's information line, redrawn between the steps (null: nothing drawn).
void SetCaliPressRefresh(void (*refresh)());

// The figures are stored only when they are plausible: a coefficient of 1..5000
// hundredths of a step per pixel and a clearance of 0..100 steps.
bool CaliPressFiguresPlausible(float coefficient, int clearance);

}  // namespace arccompensation
