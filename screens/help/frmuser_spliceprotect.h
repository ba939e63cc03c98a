// The user guide's page form of protecting the splice (window frmUserSpliceProtect).
#pragma once

int frmUserSpliceProtect_Initialize();
int frmUserSpliceProtect_Release();
int frmUserSpliceProtect_Paint();
int frmUserSpliceProtect_Process();
