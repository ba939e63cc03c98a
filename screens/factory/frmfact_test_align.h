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
