/*
 * Declares the four screen callbacks of the splice-mode delete list.
 */
#pragma once

int frmSplcDelete_Initialize();
int frmSplcDelete_Release();
int frmSplcDelete_Paint();
int frmSplcDelete_Process();
