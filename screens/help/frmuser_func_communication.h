// The user guide's page form of the communication links (window frmUserFuncCommunication).
#pragma once

int frmUserFuncCommunication_Initialize();
int frmUserFuncCommunication_Release();
int frmUserFuncCommunication_Paint();
int frmUserFuncCommunication_Process();
