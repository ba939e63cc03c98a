// The Power Save tab: the LCD-off and power-off times of the machine table, the LCD
// brightness (set on the LCD at once) and the Network Power Save switch, each row with
// an increase and a decrease arrow.
#pragma once

#include <cstdint>

int frmSysPower_Initialize();
int frmSysPower_Release();
int frmSysPower_Paint();
int frmSysPower_Process();

// The time rows' steps: the new value after an increase or decrease, kept within
// 0..`limit` (a stored value beyond the limit comes back by the first increase).
uint32_t StepPowerTime(uint32_t value, bool increase, uint32_t step, uint32_t limit);
