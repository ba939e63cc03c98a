// The motor calibration test: step-response tests of one motor group at a time (press,
// focus or align) whose figures go to standard output; the screen shows which test is
// selected.
#pragma once

#include <cstdint>

int frmFactTestCali_Initialize();
int frmFactTestCali_Release();
int frmFactTestCali_Paint();
int frmFactTestCali_Process();

uint8_t FactCaliSelect();
// The margin of a fibre image 200 pixels high whose core row is `coreB`: the smaller
// of the rows above and below it, truncated.
int AimMargin(float coreB);
