// The splice menu: the first page of the splice group, leading to the lists that
// select, edit and delete splice modes.
#pragma once

int frmSplice_Initialize();
int frmSplice_Release();
int frmSplice_Paint();
int frmSplice_Process();
