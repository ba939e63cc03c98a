// Line fits, sub-pixel peak fits and core-line statistics of the fibre images:
// least-squares lines with outlier rejection, the quartic, quadratic and
// sixth-order profile fits, the core and cladding lines measured on the camera
// frames, the statistics over several frames that correct the camera board's
// core-line unit, the eccentricity compensation, the joint analysis and the
// frame smoothing filters.
//
// Every operation runs in the main thread on frames already grabbed. Work lists
// live in local buffers, so the frames are never used as scratch memory, and every
// window is checked against the frame before it is read.
#pragma once

#include <cstdint>
#include <cstdio>

#include "splice/appfiber.h"

// ---------------------------------------------------------------------------
// Module state

// Acceptance half width of the core search and half width of the quartic fit.
extern int32_t iHalfWidth;
extern int32_t iHalfWidthQuartic;
// Rows of the linear and quadratic coefficient used by the last FitPoly2.
extern int iTag1;
extern int iTag2;

// Frame statistics: one row per collected frame, one column per image XL, XR, YL, YR.
extern float fWholeLineK[3][4];
extern float fWholeLineB[3][4];
extern float fFpgaK[3][4];
extern float fFpgaB[3][4];
extern float fUpCladK[3][4];
extern float fUpCladB[3][4];
extern float fLowCladK[3][4];
extern float fLowCladB[3][4];
// Intercept corrections that turn a core-line unit reading into a frame core line.
extern float fXLavg;
extern float fXRavg;
extern float fYLavg;
extern float fYRavg;
extern float fErrorB[8];
extern float fMaxErrorCore;
extern float fMaxErrorClad;
extern float fMaxErrorCladB;

// Last joint offsets of the X and Y view (rows).
extern float fJointOffSetX;
extern float fJointOffSetY;

// Five Gaussian taps (sigma 2 px).
extern const double h52[5];
extern const double PI;

// ---------------------------------------------------------------------------
// Straight-line fits (row = K x column + B unless said otherwise)

// Fewer than four points with x != 0 give K = 0, B = 240.
void CalLeastSquare(const uint16_t* x, const float* y, uint16_t count, float* K, float* B);
// Five fits, dropping the worst point after each; reorders and shortens the arrays.
void RegressCalLeastSquare(uint16_t* x, float* y, uint16_t count, float* K, float* B);
// Marks (x = 0) every point farther than limit from the line.
void KickOffCenterPoint(uint16_t* x, const float* y, int count, float limit, float K, float B);
void CalWeightedLeastSquare(const uint16_t* x, const float* y, const float* w, uint16_t count, float* K, float* B);
int ExcludeWeightedOutliersByPercent(uint16_t* x, const float* y, const float* w, float* residuals, uint16_t count,
                                     float fraction, float K, float B);

// ---------------------------------------------------------------------------
// Profile fits

// Quartic fit of 2n + 1 samples; out = S0, a1, a2, a3, a4 (raw sums for n not 2, 3, 4, 6).
void FitPoly4(const uint8_t* window, int n, float* out);
// 1 and the offset of the maximum, else 0 and offset 0.
int FindMaxValueofPoly4ByNewton(const float* coef, float x0, float* offset);
int FindMaxValueofPoly4(const float* coef, float low, float high, float* offset);

void ProduceBMatrix(double* B, const double* y, int count, int powers);
void MatrixAxB(const double* A, const double* V, double* R, int m, int n, int p);
int FindMaxValue(const double* a, double x0, float* result);
float Fit6ThCurve(const float* samples);
void FitPoly2(const int32_t* x, const uint8_t* y, int len, int t, int a, float* out);
int FindCladPeakPlateau(const uint8_t* samples, int h, int* count, int* kind);
int FindCorePeakPlateau(uint8_t value, const uint8_t* samples, int h, int* count, int* kind);

// ---------------------------------------------------------------------------
// Core lines near the end face

int CalKBMultPoint(const uint8_t* frame, uint8_t side, APPFIBER_INFO* image);
int GetCoreKBMultPoint(int mode);
void CalKBNearbyEndFace(const uint8_t* frame, uint8_t side, APPFIBER_INFO* image, uint8_t camera);
int GetCoreBNearbyEndFace(int camera);
void CalKBNearbyEndFaceEx(const uint8_t* frame, uint8_t side, APPFIBER_INFO* image, uint8_t camera);
int GetCoreBNearbyEndFaceEx(int camera);

// ---------------------------------------------------------------------------
// Core and cladding lines from the frames

// Fits the core and both cladding lines of the four images; returns how many images
// were left without both cladding lines (0 when all four were measured).
int GetCoreAndCladKB(int debug);
// A fit with too few usable points leaves the horizontal line through row 240 (K 0, B 240):
// no measurement. A record never fitted holds K 0, B 0.
bool LineMeasured(float k, float b);
bool CladLinesMeasured(const APPFIBER_INFO& image);
int CalCoreAndCladQuarticWLS(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* image, int coreHalf,
                             int fitHalf, float factor, int debug);
int CalCoreAndCladQuartic(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* image, int a, int b,
                          int debug);
int CalCoreAndCladConic(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* image, int a, int debug);
int CalCoreAndClad(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* image, int a, int debug);
int GetCoreKBWholeLine(int debug, int method);
int GetCoreKB_QuickWholeLine(int h);
int GetCoreKBNearFusionPoint(int debug);
int CalKBNearbyFusionPoint(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* image, int first, int a,
                           int h, float factor, int debug);

// ---------------------------------------------------------------------------
// Statistics over several frames and eccentricity compensation

void DeduceWholeLineKB(int n);
void DeduceFpgaKB(int n);
void DeduceCladKB(int n);
void SortKB(float* table, int count, int stride);
void MeanKB(float* table, int count, int stride);
void HandleAllKB(int n);
void HandleWholeAndFpgaKB(int n);
void HandleCoreCalB(int n);
void HandleCladCalB(int n);
void HandleCoreKB_Quick();
int JudgeCoreKB();
int JudgeCladKB();
void RestoreWholeLineKB(int mask);
void RestoreFpgaKB(int mask);
void RestoreCladKB(int mask);
void SaveAllKBToFile(FILE* file);

void CalEccentric();
void CompensateEcctric(float f);
void CompensateB();
void CompensateEcctricByApp(float f);

// ---------------------------------------------------------------------------
// Whole-line and cladding-line fits, profile centres

int CalKBWholeLine(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* info, int h, int debug);
int CalKBWholeLineInt(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* info, int h, int debug);
int CalCladKB(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* info, int h, int debug);
int CalCladKBInt(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* info, int h, int debug);
float CalBrightWaveCenter(int h, const APPFIBER_INFO* info, const uint8_t* profile);
int CalCoreCenter(const uint8_t* profile, APPFIBER_INFO* info);
int CalCladCenter(const uint8_t* profile, APPFIBER_INFO* info, int h);
void DisplayVline(const uint8_t* frame, int column);

// ---------------------------------------------------------------------------
// Joint analysis

int CalJointOffSet(const uint8_t* frame, const APPFIBER_INFO* info, int first, int count, float* rows);
float CalCoreLineOffSet(int h, int count, float* rows);
int CalWholeJointOffSet(int columnX, int columnY, int debug);
void GetJointOffSet(float* x, float* y);
void SaveCoreLine();
void AnalyzJoint(int view, float* centroids, float* means, uint16_t* cladWidths, uint16_t* coreWidths, int first,
                 int end);
void GetCladWidth(int camera, int first, int count, int* widths);

// ---------------------------------------------------------------------------
// Smoothing and core brightness asymmetry

void Image16x1Bilatery(uint8_t* frame, const APPFIBER_INFO* info);
int ImFilterByGaussian(uint8_t* frame, const double* kernel, int n, int firstRow, int endRow, int firstColumn,
                       int endColumn);
int ImageFilter(int mode);
int GetFiberImageLRAsymmetry(float* x, float* y);
float CalBrightRatioNearbyCore(const uint8_t* frame, uint8_t side, const APPFIBER_INFO* info, int h);
