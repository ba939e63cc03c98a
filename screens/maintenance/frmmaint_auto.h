// The automatic maintenance page and its sequence of maintenance steps.
#pragma once

int frmAutoMaintenance_Initialize();
int frmAutoMaintenance_Release();
int frmAutoMaintenance_Paint();
int frmAutoMaintenance_Process();
