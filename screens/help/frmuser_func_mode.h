// The user guide's page form of the splice and heater modes (window frmUserFuncMode).
#pragma once

int frmUserFuncMode_Initialize();
int frmUserFuncMode_Release();
int frmUserFuncMode_Paint();
int frmUserFuncMode_Process();
