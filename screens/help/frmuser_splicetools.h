// The user guide's page form of the splice tools (window frmUserSpliceTools).
#pragma once

int frmUserSpliceTools_Initialize();
int frmUserSpliceTools_Release();
int frmUserSpliceTools_Paint();
int frmUserSpliceTools_Process();
