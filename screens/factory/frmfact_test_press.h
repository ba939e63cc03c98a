// The press motor test: while each fibre travels through the camera view in 30-step
// moves, the height of its core just behind the end face is sampled in both views and
// must stay within one pixel; drawn as a line graph, with the spread of each fibre and a
// verdict in the log.
#pragma once

#include <cstdint>

struct APPFIBER_STRUCT;

int frmFactTestPress_Initialize();
int frmFactTestPress_Release();
int frmFactTestPress_Paint();
int frmFactTestPress_Process();

// The graph's next point from the pen and the change of column and core height: one
// pixel of height is ten rows, kept within rows 150..415; `draw` false when the point
// or the pen lies outside the frame (the pen then stays).
struct PressGraphStep {
    int x2, y2;
    bool draw;
};
PressGraphStep NextPressGraphPoint(int penX, int penY, int column, int lastColumn, int height, int lastHeight);
// A travel whose core height spread (highest - lowest) exceeds one pixel fails.
bool PressHeightFails(uint16_t highest, uint16_t lowest);
int FactTestPressFailures(bool right);

// The precision stepping routine; nothing of the system calls it.
int SplicePrecisionPressTest(uint8_t passes, uint8_t keep, uint8_t kerfOffset, uint8_t gap, APPFIBER_STRUCT* fibre);
