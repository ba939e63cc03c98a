// The endurance test: on CONFIRM the press, focus and alignment motors are driven in
// turn to their factory maximum and minimum positions and an arc is fired in every
// cycle, counting the cycles, the arcs the cameras did not see and the camera reloads,
// until CANCEL is released or the wind cover opens; then the motors go home.
#pragma once

#include <cstdint>

int frmFactOtherEndurance_Initialize();
int frmFactOtherEndurance_Release();
int frmFactOtherEndurance_Paint();
int frmFactOtherEndurance_Process();

// The arc value of a cycle from the stored arc calibration result (value + 10000).
uint16_t EnduranceArcValue(uint32_t arcCaliResult);
// True when a reading pair is strictly above 1.5 x the pre-arc pair in either view.
bool EnduranceArcSeen(uint32_t x, uint32_t y, uint32_t preX, uint32_t preY);

// A motor's direction bit and step count of a move; the steps never leave the 12-bit
// field of a pair move (a distance below 0 moves nothing).
struct EnduranceMove {
    uint8_t bDir;
    uint16_t wSteps;
};
// Press rub (direction 1 to the maximum, else the minimum), at most 2500 steps.
EnduranceMove PressRubMove(int direction, int16_t position, int16_t maxPos, int16_t minPos);
// Focus and alignment rub (direction non-zero to the minimum, else the maximum), at
// most `limit` steps (the focus moves are split later).
EnduranceMove FocusAlignRubMove(int direction, int16_t position, int16_t maxPos, int16_t minPos, int limit);
// The start moves: press to 0, alignment to -1000, focus to `start`.
EnduranceMove PressStartMove(int16_t position);
EnduranceMove AlignStartMove(int16_t position);
EnduranceMove FocusStartMove(int16_t position, int start);
// The two parts of a focus move of `steps`: a first part of 3000 when it is longer, and
// the rest, each within a pair move's field.
struct FocusParts {
    uint16_t wFirst, wRest;
};
FocusParts SplitFocusMove(int steps);
