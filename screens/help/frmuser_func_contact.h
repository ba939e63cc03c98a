// The user guide's page form of the contact page (window frmUserFuncContact).
#pragma once

int frmUserFuncContact_Initialize();
int frmUserFuncContact_Release();
int frmUserFuncContact_Paint();
int frmUserFuncContact_Process();
