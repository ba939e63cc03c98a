// Ring page 5: the press clearances and translate coefficients and the focus motors'
// home and stroke limits, in the two factory motor tables.
#pragma once

int frmFactMotor_Initialize();
int frmFactMotor_Release();
int frmFactMotor_Paint();
int frmFactMotor_Process();
