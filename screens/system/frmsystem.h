// The System tab: thirteen switches of the machine table, each with its own effect on
// the buzzer, the display, the touch panel or the 4G/GPS link, and the rows that open
// the Network Setting screen, the Format screen (through the password keypad) and the
// software update.
#pragma once

int frmSystem_Initialize();
int frmSystem_Release();
int frmSystem_Paint();
int frmSystem_Process();
