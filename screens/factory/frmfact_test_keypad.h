// The keypad response test: every key and two-key combination lights on a drawn keypad.
#pragma once

#include <cstdint>

int frmFactTestKeypad_Initialize();
int frmFactTestKeypad_Release();
int frmFactTestKeypad_Paint();
int frmFactTestKeypad_Process();

// Progress of the exit sequence (0, 1 after UP, 2 after UP, DOWN).
uint8_t FactKeypadExitProgress();
