// The user guide's page form of the maintain-menu chapter (window frmUserMaintainMenu).
#pragma once

int frmUserMaintainMenu_Initialize();
int frmUserMaintainMenu_Release();
int frmUserMaintainMenu_Paint();
int frmUserMaintainMenu_Process();
