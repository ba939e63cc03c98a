// The brightness calibration screen: LED levels, camera exposures tuned to the target
// brightness, the evenness of four corner blocks, and their values shown live.
#pragma once

#include <cstdint>

int frmMaintBrightness_Initialize();
int frmMaintBrightness_Release();
int frmMaintBrightness_Paint();
int frmMaintBrightness_Process();

// Verdict of four corner means against a target and tolerance: 0 the average lies
// outside target +- tolerance; 1 inside and the top/bottom spread below the tolerance;
// 2 inside with the spread at or above it. diff := target - average.
uint8_t JudgeCornerBrightness(uint8_t lt, uint8_t rt, uint8_t lb, uint8_t rb, uint8_t target, uint8_t tolerance,
                              int* diff);
// The same on the camera's present frame (0 X, other Y), refreshing its corner labels.
uint8_t CheckBrightness(uint8_t camera, uint8_t target, uint8_t tolerance, int* diff);
