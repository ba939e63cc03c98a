// The factory noise test screen (window frmFactOtherNoise).
#pragma once

#include <cstdint>

int frmFactOtherNoise_Initialize();
int frmFactOtherNoise_Release();
int frmFactOtherNoise_Paint();
int frmFactOtherNoise_Process();
// One run on camera 1 (X) or 2 (Y) with the screen's frame count; 0.
int CameraNosieTest(uint8_t camera);
// Adds a line to the screen's result list; 0.
int PrintToScreen(const char* text);
