// The heater mode property editor: one mode's rows changed with the arrows; written on CONFIRM or on leaving after an arrow touch.
#pragma once

int frmHeatEditProp_Initialize();
int frmHeatEditProp_Release();
int frmHeatEditProp_Paint();
int frmHeatEditProp_Process();
