// The mirror position test: live thicknesses of the dark bands above and below the
// fibre at both edges of both camera views.
#pragma once

#include <array>
#include <cstdint>

int frmFactTestMirror_Initialize();
int frmFactTestMirror_Release();
int frmFactTestMirror_Paint();
int frmFactTestMirror_Process();

// One fibre image's two numbers: the bands' thickness in rows, -1 where "XXX" is shown.
struct MirrorBands {
    int up, down;
};
// The last measurement in the order X left, X right, Y left, Y right.
std::array<MirrorBands, 4> FactMirrorBands();
// Measures the four fibre images in the frames grabbed last.
std::array<MirrorBands, 4> MeasureMirrorBands();
