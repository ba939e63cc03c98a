// Ring page 9: the arc calibration record (pressure, temperature, result), the arc
// compensation result, the end-face overlap of the automatic mode, the way to the
// splice test, and the erasing of the EEPROM.
#pragma once

int frmFactArc_Initialize();
int frmFactArc_Release();
int frmFactArc_Paint();
int frmFactArc_Process();
