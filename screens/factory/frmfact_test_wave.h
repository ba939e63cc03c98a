// The brightness wave test: the camera board's horizontal profile and a frame's
// vertical profile at a movable cursor column, the clad, its peak and valleys, and the
// pictures, registers and profiles saved on a USB stick.
#pragma once

#include <cstdint>
#include <string>

int frmFactTestWave_Initialize();
int frmFactTestWave_Release();
int frmFactTestWave_Paint();
int frmFactTestWave_Process();

// How the screen maps its pixels to camera pixels for the current view.
struct WaveGeometry {
    uint16_t wOffH;
    uint16_t wOffV;
};
WaveGeometry FactWaveGeometry();
// The camera column of a cursor column (the 4 averaged columns stay in the picture).
uint16_t FactWaveColumn(const WaveGeometry& g, uint16_t cursor);

// The cursor's step for a count of repeats (1, then 10 from the tenth repeat), and the
// cursor moved by a step: at the bounds 91 and 739 it stops, and closes in on them one
// column at a time.
int WaveCursorStep(uint8_t repeatCount);
uint16_t MoveWaveCursor(uint16_t position, int step, bool right);

uint16_t FactWaveCursor();
void SetFactWaveCursor(uint16_t column);
uint8_t FactWaveRepeatCount();
// The text of the last CONFIRM or SET.
const std::string& FactWaveLastResult();
