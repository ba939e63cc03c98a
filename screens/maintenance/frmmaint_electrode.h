// The electrode settings screen: the caution and warning counts of electrode wear, and
// the row that opens the endurance arc screen.
#pragma once

#include <cstdint>

int frmMaintElectrode_Initialize();
int frmMaintElectrode_Release();
int frmMaintElectrode_Paint();
int frmMaintElectrode_Process();

// Largest wear count a row takes.
inline constexpr uint32_t kElectrodeCountMax = 10000;
// A wear count after one step of `step` arcs up or down, kept within 0..10000.
uint32_t StepElectrodeCount(uint32_t value, bool increase, uint32_t step);
// The step for a hold count (1, 10, 100, then 1000).
uint32_t ElectrodeStep(uint8_t holdCount);
