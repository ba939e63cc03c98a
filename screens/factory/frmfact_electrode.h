// Ring page 1: the electrode columns of both camera views, the buzzer's duty and
// period, the GPS receiver switch, and the ways to the press motor test and to the
// GPS information screen.
#pragma once

int frmFactElectrode_Initialize();
int frmFactElectrode_Release();
int frmFactElectrode_Paint();
int frmFactElectrode_Process();
