// Ring page 3: the four coefficients of the sleeve heater, saved and loaded into the heater
// device with the current heater mode at once.
#pragma once

int frmFactHeater_Initialize();
int frmFactHeater_Release();
int frmFactHeater_Paint();
int frmFactHeater_Process();
