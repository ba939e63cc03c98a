#pragma once

int frmOptImage_Initialize();
int frmOptImage_Release();
int frmOptImage_Paint();
int frmOptImage_Process();
