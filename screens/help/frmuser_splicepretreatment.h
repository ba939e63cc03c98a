// The user guide's page form of the fibre pretreatment (window frmUserSplicePretreatment).
#pragma once

int frmUserSplicePretreatment_Initialize();
int frmUserSplicePretreatment_Release();
int frmUserSplicePretreatment_Paint();
int frmUserSplicePretreatment_Process();
