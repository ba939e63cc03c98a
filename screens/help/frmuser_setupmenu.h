// The user guide's page form of the setup-menu chapter (window frmUserSetupMenu).
#pragma once

int frmUserSetupMenu_Initialize();
int frmUserSetupMenu_Release();
int frmUserSetupMenu_Paint();
int frmUserSetupMenu_Process();
