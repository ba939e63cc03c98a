// Ring page 6: the over-limit flag of each motor and the wind cover, read live.
#pragma once

int frmFactSensor_Initialize();
int frmFactSensor_Release();
int frmFactSensor_Paint();
int frmFactSensor_Process();
