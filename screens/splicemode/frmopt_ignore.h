#pragma once

int frmOptIgnore_Initialize();
int frmOptIgnore_Release();
int frmOptIgnore_Paint();
int frmOptIgnore_Process();
