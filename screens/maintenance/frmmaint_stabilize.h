// The electrode stabilising screen.
#pragma once

#include <cstdint>

int frmMaintStabilize_Initialize();
int frmMaintStabilize_Release();
int frmMaintStabilize_Paint();
int frmMaintStabilize_Process();

// The precise arcs' exposure after the first arc: exposure x 100 / band mean, the mean
// being 100 - the band's brightness error, kept within 1..15. A band without light (mean
// 0 or less) gives no ratio: the exposure stays.
int AdaptArcExposure(int exposure, int brightnessError);
// Arc value of the stabilising arcs from the stored calibration result.
uint16_t StabilizeArcValue(int32_t lArcCaliResult);
