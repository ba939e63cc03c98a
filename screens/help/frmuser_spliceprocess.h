// The user guide's Splice process hub (window frmUserSpliceProcess).
#pragma once

int frmUserSpliceProcess_Initialize();
int frmUserSpliceProcess_Release();
int frmUserSpliceProcess_Paint();
int frmUserSpliceProcess_Process();
