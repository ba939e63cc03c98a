// The Information tab: serial number, software, FPGA and module MCU versions, the
// module's IMEI, arc counts and dates, with a warning when the module's MCU reports a
// version other than the expected one.
#pragma once

int frmInformation_Initialize();
int frmInformation_Release();
int frmInformation_Paint();
int frmInformation_Process();
