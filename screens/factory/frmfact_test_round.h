// The camera angle test: a one-fibre feed test, then a live readout of each camera's
// angle against the fibre, the scale figures and the focus ratios.
#pragma once

#include <cstdint>

int frmFactTestRound_Initialize();
int frmFactTestRound_Release();
int frmFactTestRound_Paint();
int frmFactTestRound_Process();

// The fibre the next run pushes (0 left, 1 right); kept for the whole run.
uint8_t FactRoundSide();
