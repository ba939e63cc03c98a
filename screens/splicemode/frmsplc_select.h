/*
 * Declares the four screen callbacks of the splice-mode select list.
 */
#pragma once

int frmSplcSelect_Initialize();
int frmSplcSelect_Release();
int frmSplcSelect_Paint();
int frmSplcSelect_Process();
