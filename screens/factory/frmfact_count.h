// Ring page 10: the arc counters of the user table and, behind a hidden sequence, the
// clearing of the maintenance record.
#pragma once

int frmFactCount_Initialize();
int frmFactCount_Release();
int frmFactCount_Paint();
int frmFactCount_Process();
