// Ring page 8: save, restore and export of the whole parameter set, the factory
// defaults put back with a restart, and the maintenance entries of the machine table.
#pragma once

int frmFactRestore_Initialize();
int frmFactRestore_Release();
int frmFactRestore_Paint();
int frmFactRestore_Process();

// The 80 um mark, which no row of the page offers: on, the modes of the 80 um
// templates are listed; switching it off first moves the active mode off such a slot
// onto slot 0. The new state ("ON" or "OFF") is the operation's value text.
int mnu80umModeSet_Click();
extern const char* mnu80umModeSet;
