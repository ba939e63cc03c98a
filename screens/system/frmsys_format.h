// The Format screen, reached through the password keypad: restores the default
// parameters (then reboots) or the 4G/GPS module's network settings (then powers off).
#pragma once

int frmSysFormat_Initialize();
int frmSysFormat_Release();
int frmSysFormat_Paint();
int frmSysFormat_Process();
