// The menu-lock screen: five switches that lock menus of other screens.
#pragma once

int frmMenuLock_Initialize();
int frmMenuLock_Release();
int frmMenuLock_Paint();
int frmMenuLock_Process();
