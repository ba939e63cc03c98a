// The heater menu: Select, Edit and Delete of the heater modes.
#pragma once

int frmHeater_Initialize();
int frmHeater_Release();
int frmHeater_Paint();
int frmHeater_Process();
