// The user guide's page form of the power-supply chapter (window frmUserPowerSupply).
#pragma once

int frmUserPowerSupply_Initialize();
int frmUserPowerSupply_Release();
int frmUserPowerSupply_Paint();
int frmUserPowerSupply_Process();
