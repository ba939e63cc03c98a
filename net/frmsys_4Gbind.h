// The account binding page of the 4G path (window frmSys4GBind).
#pragma once

int frmSys4GBind_Initialize();
int frmSys4GBind_Release();
int frmSys4GBind_Paint();
int frmSys4GBind_Process();
