// The electrode replacement guide: confirming it marks the electrodes replaced and
// switches the splicer off, so that the next start runs the electrode-replaced tasks.
#pragma once

int frmMaintReplace_Initialize();
int frmMaintReplace_Release();
int frmMaintReplace_Paint();
int frmMaintReplace_Process();
