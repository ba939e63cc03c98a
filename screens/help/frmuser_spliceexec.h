// The user guide's page form of running the splice (window frmUserSpliceExec).
#pragma once

int frmUserSpliceExec_Initialize();
int frmUserSpliceExec_Release();
int frmUserSpliceExec_Paint();
int frmUserSpliceExec_Process();
