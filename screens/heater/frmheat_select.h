// Heater mode selection: the chosen row becomes the current mode at once and the tube heater is loaded with it.
#pragma once

int frmHeatSelect_Initialize();
int frmHeatSelect_Release();
int frmHeatSelect_Paint();
int frmHeatSelect_Process();
