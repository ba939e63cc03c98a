// The align test: after one preparation of the fibres, a chosen number of
// alignment-only splices whose axis offsets above 0.4 um count as failures.
#pragma once

#include <cstdint>

int frmFactTestAlign_Initialize();
int frmFactTestAlign_Release();
int frmFactTestAlign_Paint();
int frmFactTestAlign_Process();

uint16_t FactTestAlignCount();
// An axis offset that fails the test: above 0.4 um, the single-precision offset widened
// before the comparison.
bool AlignOffsetFails(float offset);

// The align motors' step test, which no key or button starts: the preparation without
// the gap, one alignment-only splice, then 20-step moves of the tested axis (`axis`
// non-zero X, zero Y) out and back over 50 positions each way, each move's core offset
// logged; the neighbour differences of each direction end in the figures below. 1 when
// RESET stopped it (all motors home), else 0.
int AlignMotor(int axis);

inline constexpr int kAlignStepValues = 50;
// Mean, largest, smallest and variance of the 49 differences between neighbours of
// `data`, each difference printed.
void CalDiff(float* pAvr, float* pMax, float* pMin, float* pVar, const float (&data)[kAlignStepValues]);

extern float fXUpDiffAvr, fXUpDiffMax, fXUpDiffMin, fXUpVar;
extern float fXDownDiffAvr, fXDownDiffMax, fXDownDiffMin, fXDownVar;
extern float fYUpDiffAvr, fYUpDiffMax, fYUpDiffMin, fYUpVar;
extern float fYDownDiffAvr, fYDownDiffMax, fYDownDiffMin, fYDownVar;
