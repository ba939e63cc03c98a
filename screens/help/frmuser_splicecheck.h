// The user guide's page form of checking the splice (window frmUserSpliceCheck).
#pragma once

int frmUserSpliceCheck_Initialize();
int frmUserSpliceCheck_Release();
int frmUserSpliceCheck_Paint();
int frmUserSpliceCheck_Process();
