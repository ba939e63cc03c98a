/*
 * Declares the four screen callbacks of the splice-mode edit list.
 */
#pragma once

int frmSplcEdit_Initialize();
int frmSplcEdit_Release();
int frmSplcEdit_Paint();
int frmSplcEdit_Process();
