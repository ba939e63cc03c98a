// The arc calibration screen and its procedure: each SET feeds and gaps the fibres,
// fires two test arcs, measures how far the end faces burnt back and tunes the arc
// value until the back length lies in the target window; the value is then stored
// with the climate of the moment, and the electrode centres follow the left-right
// difference of the melt-back. Below 71.0 kPa a variant with remembered bounds and a
// secant estimate runs instead.
#pragma once

#include <cstdint>

#include "core/appdevice.h"
#include "store/paratables.h"

int frmMaintArc_Initialize();
int frmMaintArc_Release();
int frmMaintArc_Paint();
int frmMaintArc_Process();

// One calibration run: 0 stored (or the series gave up), -2 run again, 242 cleave
// angle, or the failing preparation step's result.
int ArcCalibration();
int ArcCalibrationForHighAtt();
// Tunes `*arc` from back length `back` (drawn on the screen); 0 inside the target
// window, -1 outside.
int TuneArcValue(float back, int* arc);
int TuneArcValueForHighAtt(float back, int* arc);
// The value at x of the straight line through (x1, y1) and (x2, y2).
float calLinear(float x1, float y1, float x2, float y2, float x);
void initArcAdjustInfo();
// End face of one fibre (side 0 left, 1 right) in one view (0 X, 1 Y) of the frames
// last grabbed; -1 when no row of the scanned bands gives a value.
int CalBackEndFacePosEx(int side, int view, float* pos);
// X left, X right, Y left, Y right; -1 at the first that fails.
int GetBackEndFacePosEx(float pos[4]);

// The tuning record of the low-pressure variant.
struct ArcAdjustInfo {
    float gBackLenLast;
    float gBackLenCurr;
    float gArcLast;
    float gArcCurr;
    float gArcMax;
    float gArcMin;
    float gArcMaxBackLen;
    float gArcMinBackLen;
};

// The state of a calibration series, shared by the screen and both procedures.
struct ArcSeriesState {
    int iArcValue = 0;
    float fTargetArcValue = 11.0f;
    uint8_t _bCount = 0;
    int IsHighAltitude = 0;
    int isHighAtt = 0;
    uint8_t bModeIndex = 0;   // the run's splice mode (44: wider window, smaller factor)
    ArcAdjustInfo arcInfo{};
};
ArcSeriesState& ArcSeries();

// ---- The arithmetic of a run ----

inline constexpr float kArcTargetBackLength = 11.0f;
inline constexpr uint8_t kArcWideMode = 44;

// Start value of a series from the stored calibration and the climate now.
struct ArcStartValue {
    int iArcValue;
    int iPressComp;
    int iTempComp;
    bool bLowPressure;   // compensated pressure below 80 kPa
};
ArcStartValue CalcArcStartValue(const TABLEFACTORYSYS& sys, const APPTABLE_OPTION& option,
                                const EnvironmentPar& env);
// Back length window: 0 inside target +- tolerance (2 for the wide mode, else 1), -1 outside.
int ArcWindowResult(float back, float target, uint8_t modeIndex);
// The value shown for a back length: a value above the window by less than 1 shows one
// higher, so that it never reads as the window's upper bound.
int ArcShownValue(float back, float target, uint8_t modeIndex);
// The polynomial step towards the target (before limits and factors).
float ArcPolynomialAdjust(float back, float target);
// The tuned arc value of the normal procedure.
int ArcTunedValue(float back, float target, int arc, bool highAltitude);
// Correction of the electrode centres from the left and right melt-back.
int ArcCentreCorrection(float left, float right, int32_t monitorPosition);
// The arc value after a far-too-strong arc: 400 less with the low-pressure reduction,
// else half.
int ArcTooStrongValue(int arc, bool lowPressureStep);
// The low-pressure bounds applied to a tuned value.
int ArcBoundedValue(int arc, const ArcAdjustInfo& info);
