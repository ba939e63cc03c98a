// The GPS information screen (window frmFactGpsInformation): what the 4G/GPS module
// last reported of its receiver, asked for every 15 s and redrawn every 4 s.
#pragma once

#include <cstddef>

int frmFactGpsInformation_Initialize();
int frmFactGpsInformation_Release();
int frmFactGpsInformation_Paint();
int frmFactGpsInformation_Process();

inline constexpr int kGpsInformationRows = 10;
// The text a row shows since the last redraw (empty before the first one).
const char* GpsInformationRowText(int row);
// A coordinate the receiver can report: finite and within +-limit degrees.
bool GpsCoordinateValid(float value, float limit);
