// Ring page 4: the illumination LED levels of both views, the brightness targets and
// allowed deviations of the exposure calibration, the brightness monitor switch and two
// flags of the machine table.
#pragma once

int frmFactLed_Initialize();
int frmFactLed_Release();
int frmFactLed_Paint();
int frmFactLed_Process();
