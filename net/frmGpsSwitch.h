// The GPS Switch screen (window frmGpsSwitch) and its own window loop.
#pragma once

int frmGpsSwitch_Initialize();
int frmGpsSwitch_Release();
int frmGpsSwitch_Paint();
int frmGpsSwitch_Process();

// Runs the window loop from the GPS Switch screen until the workbench is to be shown.
void showGpsSwitch();
