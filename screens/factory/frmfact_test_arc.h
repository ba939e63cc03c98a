// The test arc series: up to 200 counted arcs of fixed strength and length.
#pragma once

#include <cstdint>

int frmFactTestArc_Initialize();
int frmFactTestArc_Release();
int frmFactTestArc_Paint();
int frmFactTestArc_Process();

// Arcs of the series fired with the lid closed since the screen opened.
uint32_t FactArcSeriesCount();
// Sets that count (tests start a series near its end).
void SetFactArcSeriesCount(uint32_t count);
