// Heater mode edit list: a row opens the property editor on its slot; one more row makes a new mode.
#pragma once

int frmHeatEdit_Initialize();
int frmHeatEdit_Release();
int frmHeatEdit_Paint();
int frmHeatEdit_Process();
