#pragma once

int frmOption_Initialize();
int frmOption_Release();
int frmOption_Paint();
int frmOption_Process();
