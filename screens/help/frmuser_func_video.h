// The user guide's video screen (window frmUserFuncVideo): the guide video in the
// outside player over a full-screen background, until RESET or CANCEL.
#pragma once

int frmUserFuncVideo_Initialize();
int frmUserFuncVideo_Release();
int frmUserFuncVideo_Paint();
int frmUserFuncVideo_Process();
