// The diagnostic screen: the brightness check, the dust check, the motor calibration
// and the arc calibration run one after another as steps, their outcomes listed.
#pragma once

#include <cstdint>

int frmMaintDiagnostic_Initialize();
int frmMaintDiagnostic_Release();
int frmMaintDiagnostic_Paint();
int frmMaintDiagnostic_Process();

// The outcome cell of a row (1-based) as shown: "", "Passed" or "Failed".
const char* DiagnosticCell(int row);
