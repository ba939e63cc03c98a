// The maintenance menu: twelve tiles, one back to the root menu and eleven that open
// the maintenance and calibration screens.
#pragma once

int frmMaintain_Initialize();
int frmMaintain_Release();
int frmMaintain_Paint();
int frmMaintain_Process();
