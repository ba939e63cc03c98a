// Ring page 8: save, restore and export of the whole parameter set, the factory
// defaults put back with a restart, and the maintenance entries of the machine table.
#pragma once

int frmFactRestore_Initialize();
int frmFactRestore_Release();
int frmFactRestore_Paint();
int frmFactRestore_Process();
