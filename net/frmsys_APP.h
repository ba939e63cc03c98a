// The phone-app download page (window frmSysAPP).
#pragma once

int frmSysAPP_Initialize();
int frmSysAPP_Release();
int frmSysAPP_Paint();
int frmSysAPP_Process();
