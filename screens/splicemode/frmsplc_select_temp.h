/*
 * Declares the four screen callbacks of the splice template chooser.
 */
#pragma once

int frmSplcSelectTemp_Initialize();
int frmSplcSelectTemp_Release();
int frmSplcSelectTemp_Paint();
int frmSplcSelectTemp_Process();
