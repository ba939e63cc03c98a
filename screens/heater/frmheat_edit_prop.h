// The heater mode property editor: one mode's rows changed with the arrows; written on CONFIRM or on leaving after an arrow touch.
#pragma once

#include <cstdint>

int frmHeatEditProp_Initialize();
int frmHeatEditProp_Release();
int frmHeatEditProp_Paint();
int frmHeatEditProp_Process();

// One step of a held value row: 1 for the press and the first nine repeats of a hold
// (`holdCount` 0..9), then 10; the value stops at `min` and `max`.
int StepHeaterValue(int value, uint8_t holdCount, bool increase, int min, int max);
