// The account binding page of the data-server path (window frmSysBind).
#pragma once

int frmSysBind_Initialize();
int frmSysBind_Release();
int frmSysBind_Paint();
int frmSysBind_Process();
