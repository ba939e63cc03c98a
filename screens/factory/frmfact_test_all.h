// The motor test: after one preparation of the fibres, cycles that drive each fibre
// across the camera view and back in 30-step moves, judge the evenness of the end
// face's travel per step, and run an alignment-only splice whose axis offset is judged.
#pragma once

#include <cstdint>

int frmFactTestAll_Initialize();
int frmFactTestAll_Release();
int frmFactTestAll_Paint();
int frmFactTestAll_Process();

// Cycles still to run, and the failing travels of the left and right fibre since start-up.
uint16_t FactTestAllCount();
int FactTestAllFailures(bool right);
