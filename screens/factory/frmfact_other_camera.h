// The factory camera register page (window frmFactOtherCamera).
#pragma once

int frmFactOtherCamera_Initialize();
int frmFactOtherCamera_Release();
int frmFactOtherCamera_Paint();
int frmFactOtherCamera_Process();
