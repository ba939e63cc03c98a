// Heater mode deletion: a confirm box, then the slot is freed in the store at once.
#pragma once

int frmHeatDelete_Initialize();
int frmHeatDelete_Release();
int frmHeatDelete_Paint();
int frmHeatDelete_Process();
