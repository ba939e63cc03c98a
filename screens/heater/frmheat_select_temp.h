// The heater template chooser: a modal list of the stored templates; 6 with the chosen template's index in its own lArgument.
#pragma once

int frmHeatSelectTemp_Initialize();
int frmHeatSelectTemp_Release();
int frmHeatSelectTemp_Paint();
int frmHeatSelectTemp_Process();
