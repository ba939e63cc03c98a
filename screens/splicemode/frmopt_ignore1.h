/*
 * Callbacks of the second ignore page, put into its window row.
 */
#pragma once

int frmOptIgnore1_Initialize();
int frmOptIgnore1_Release();
int frmOptIgnore1_Paint();
int frmOptIgnore1_Process();
