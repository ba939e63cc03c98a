// Ring page 2: where the video mixer places the two camera pictures (vertical offset
// and horizontal position of each view), with a row that puts all four back to the
// middle.
#pragma once

int frmFactGraphics_Initialize();
int frmFactGraphics_Release();
int frmFactGraphics_Paint();
int frmFactGraphics_Process();
