// The factory test list: page 0 of the factory ring, the ten factory tests.
#pragma once

#include <cstdint>

int frmFactTest_Initialize();
int frmFactTest_Release();
int frmFactTest_Paint();
int frmFactTest_Process();

// The list's focused entry (0: the caption row).
uint8_t FactTestFocus();
