// Ring page 11: ways to the camera register, endurance, noise and motor correction
// screens, the battery indication's calibration, the leave-factory time stamp and the
// logo update.
#pragma once

int frmFactOther_Initialize();
int frmFactOther_Release();
int frmFactOther_Paint();
int frmFactOther_Process();
