// The root menu: six tiles leading to the splice, maintenance and heater menus, the
// workbench, the settings and the help guide.
#pragma once

int frmRootmenu_Initialize();
int frmRootmenu_Release();
int frmRootmenu_Paint();
int frmRootmenu_Process();
