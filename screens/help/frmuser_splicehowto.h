// The user guide's page form of how to splice (window frmUserSpliceHowto).
#pragma once

int frmUserSpliceHowto_Initialize();
int frmUserSpliceHowto_Release();
int frmUserSpliceHowto_Paint();
int frmUserSpliceHowto_Process();
