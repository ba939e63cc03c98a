// The user guide's page form of the connectors (window frmUserFuncConnector).
#pragma once

int frmUserFuncConnector_Initialize();
int frmUserFuncConnector_Release();
int frmUserFuncConnector_Paint();
int frmUserFuncConnector_Process();
