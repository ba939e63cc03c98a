// The electrode stabilising screen.
#pragma once

int frmMaintStabilize_Initialize();
int frmMaintStabilize_Release();
int frmMaintStabilize_Paint();
int frmMaintStabilize_Process();
