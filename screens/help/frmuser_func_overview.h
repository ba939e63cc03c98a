// The user guide's page form of the function overview (window frmUserFuncOverview).
#pragma once

int frmUserFuncOverview_Initialize();
int frmUserFuncOverview_Release();
int frmUserFuncOverview_Paint();
int frmUserFuncOverview_Process();
