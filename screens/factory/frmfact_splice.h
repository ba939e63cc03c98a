// Ring page 7: display and compensation switches of the splice option table, the arc
// value display of the whole program, and the way to the arc compensation screen.
#pragma once

int frmFactSplice_Initialize();
int frmFactSplice_Release();
int frmFactSplice_Paint();
int frmFactSplice_Process();
