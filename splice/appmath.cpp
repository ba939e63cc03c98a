/*
 * Measures the core and cladding lines of four fibre images (X left, X right, Y left, Y right),
 * each line a slope K and intercept B over frame columns kept in the image's record. The Cal*
 * routines find a peak row per column by symmetric search and a quadratic, quartic or sixth-order
 * fit solved with constant inverse normal matrices, then fit a line with outlier rejection.
 * Deduce* copies the records' lines into per-frame tables. Handle* then sorts and averages them in
 * place and derives spreads and the corrections fXLavg to fYRavg, which Judge*, Restore* and
 * Compensate* read afterwards.
 */
#include "splice/appmath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/appgraphics.h"
#include "store/appparameter.h"

// ---------------------------------------------------------------------------
// Module state

int32_t iHalfWidth = 0;
// Quartic fit half width of GetCoreAndCladKB, which sets it to 4 beside iHalfWidth 2. iHalfWidth
// is also set by ImageFilter mode 1 and GetFiberImageLRAsymmetry, and it sizes GaussianView's
// middle band.
int32_t iHalfWidthQuartic = 0;
// Rows of its table that FitPoly2 last used: 3a + 1 and 3a + 2 for block a, set only when a is 0
// to 2.
int iTag1 = 0;
int iTag2 = 0;

// Per-frame line tables indexed [frame][image], with images in the XL, XR, YL, YR order. Deduce*
// fills row n; after a Handle* call row 0 holds the column means, while rows 1 and 2 keep frame
// values (the intercepts possibly re-sorted).
float fWholeLineK[3][4];
float fWholeLineB[3][4];
float fFpgaK[3][4];
float fFpgaB[3][4];
float fUpCladK[3][4];
float fUpCladB[3][4];
float fLowCladK[3][4];
float fLowCladB[3][4];
// Intercept corrections per image, derived by CorrectionsFromCore, HandleCladCalB or
// HandleCoreKB_Quick, whichever ran last. CompensateEcctric adjusts them and CompensateB adds them
// to the core intercepts.
float fXLavg = 0;
float fXRavg = 0;
float fYLavg = 0;
float fYRavg = 0;
// Scratch for spreads and differences. Each Handle* stage overwrites it, so its contents mean only
// what the last stage put there.
float fErrorB[8];
// Largest core spread or core disagreement, compared by JudgeCoreKB against kCoreSpreadLimit.
float fMaxErrorCore = 0;
// Largest cladding intercept spread over the frames, and (next field) largest left-right
// difference of the mean cladding intercepts. JudgeCladKB reads both.
float fMaxErrorClad = 0;
float fMaxErrorCladB = 0;

// Largest core-row range across the joint in each view, set by CalWholeJointOffSet and kept
// unchanged when its measurement fails.
float fJointOffSetX = 0;
float fJointOffSetY = 0;

// Five-tap smoothing kernel of GaussianView. Its taps sum to 1, so a flat area keeps its grey
// level.
const double h52[5] = {0.152469144020337, 0.221841295543777, 0.251379120871771, 0.221841295543777,
                       0.152469144020337};
const double PI = 3.1415926535898;

namespace {

// ---------------------------------------------------------------------------
// Constant tables: inverses of the least-squares normal matrices.

// Quartic fit, even part (a0, a2, a4) and odd part (a1, a3), per half width.
constexpr double ac23[3][3] = {{1.0, -1.25, 0.25},
                               {-1.25, 2.454861111111111, -0.5381944444444444},
                               {0.25, -0.5381944444444444, 0.12152777777777778}};
// Worked check for half width 2: over i = -2..2 the sums of i^2, i^4 and i^6 are 10, 34 and 130.
// The odd normal matrix [[10, 34], [34, 130]] therefore has determinant 144 and inverse [[130,
// -34], [-34, 10]] / 144, which gives the values here.
constexpr double ac22[2][2] = {{0.9027777777777778, -0.2361111111111111}, {-0.2361111111111111, 0.06944444444444445}};
// Tables are named by half width, then matrix size: ac33 and ac32 serve half width 3, ac43 and
// ac42 half width 4.
constexpr double ac33[3][3] = {{0.5670995670995671, -0.26515151515151514, 0.022727272727272728},
                               {-0.26515151515151514, 0.2143308080808081, -0.0211489898989899},
                               {0.022727272727272728, -0.0211489898989899, 0.0022095959595959595}};
constexpr double ac32[2][2] = {{0.26256613756613756, -0.032407407407407406},
                               {-0.032407407407407406, 0.004629629629629629}};
constexpr double ac43[3][3] = {{0.4172494172494173, -0.107808857808858, 0.00524475524475525},
                               {-0.107808857808858, 0.0491210178710179, -0.00279234654234654},
                               {0.00524475524475525, -0.00279234654234654, 0.00016996891996892}};
constexpr double ac42[2][2] = {{0.114337822671156, -0.00827721661054994}, {-0.00827721661054994, 0.000701459034792368}};
// Half width 6 as the device has always stored it (not the exact inverse).
constexpr double ac63[3][3] = {{0.27848621966269027, -0.03239407651172357, 0.0007198683669271905},
                               {-0.0323997917156247, 0.00672495676813506, -0.000176427437252189},
                               {0.000720030336268518, -0.000176429934738631, 4.99996785734949e-06}};
// Odd part for half width 6, used together with ac63.
constexpr double ac62[2][2] = {{0.035846098346098344, -0.001214063714063714},
                               {-0.001214063714063714, 4.856254856254856e-05}};

// Sixth-order fit over x = -7..7: even powers 0, 2, 4, 6 and odd powers 1, 3, 5.
constexpr double aa0[4][4] = {
    {0.333333333333319, -0.0578995880853416, 0.00243885228405326, -2.86664373351645e-05},
    {-0.0578995880853466, 0.01797450169401494, -0.000895174434046123, 1.1382168201913644e-05},
    {0.0024388522840535225, -0.000895174434046123, 4.822607430536567e-05, -6.410133904113952e-07},
    {-2.8666437335167985e-05, 1.1382168201913644e-05, -6.410133904113952e-07, 8.759189185745774e-09}};
// Odd part of the sixth-order fit, applied to the moments of powers 1, 3 and 5; aa0 takes those of
// powers 0, 2, 4 and 6.
constexpr double aa1[3][3] = {{0.0744522637665063, -0.00501485141965027, 7.31854145166853e-05},
                              {-0.005014851419650182, 0.0003995246884178773, -6.309372601942262e-06},
                              {7.318541451668386e-05, -6.309372601942262e-06, 1.041914741605144e-07}};

// Quadratic fits: blocks for the abscissae -t..t, -(t+1)..t and -(t+1)..t+1.
constexpr double ac23_conic[9][3] = {
    {0.4857142857142857, 0.0, -0.14285714285714285},    {0.0, 0.1, 0.0},
    {-0.14285714285714285, 0.0, 0.07142857142857142},   {0.37142857142857144, -0.04285714285714286, -0.07142857142857142},
    {-0.04285714285714286, 0.08392857142857142, 0.026785714285714284},
    {-0.07142857142857142, 0.026785714285714284, 0.026785714285714284},
    {0.3333333333333333, 0.0, -0.047619047619047616},   {0.0, 0.03571428571428571, 0.0},
    {-0.047619047619047616, 0.0, 0.011904761904761904}};
// Worked check of ac23_conic's block 0, abscissae -2..2: the sums 5, 10 and 34 give the even
// inverse [[34, -10], [-10, 5]] / 70 and the middle entry 1/10. The last block of each table
// equals the first block of the next (here -3..3), since the half widths overlap.
constexpr double ac33_conic[9][3] = {
    {0.3333333333333333, 0.0, -0.047619047619047616},   {0.0, 0.03571428571428571, 0.0},
    {-0.047619047619047616, 0.0, 0.011904761904761904}, {0.27976190476190477, -0.017857142857142856, -0.02976190476190476},
    {-0.017857142857142856, 0.02976190476190476, 0.005952380952380952},
    {-0.02976190476190476, 0.005952380952380952, 0.005952380952380952},
    {0.2554112554112554, 0.0, -0.021645021645021644},   {0.0, 0.016666666666666666, 0.0},
    {-0.021645021645021644, 0.0, 0.003246753246753247}};
// Blocks for half width 4: abscissae -4..4, -5..4 and -5..5.
constexpr double ac43_conic[9][3] = {
    {0.2554112554112554, 0.0, -0.021645021645021644},   {0.0, 0.016666666666666666, 0.0},
    {-0.021645021645021644, 0.0, 0.003246753246753247}, {0.22424242424242424, -0.00909090909090909, -0.015151515151515152},
    {-0.00909090909090909, 0.014015151515151515, 0.001893939393939394},
    {-0.015151515151515152, 0.001893939393939394, 0.001893939393939394},
    {0.20745920745920746, 0.0, -0.011655011655011656},  {0.0, 0.00909090909090909, 0.0},
    {-0.011655011655011656, 0.0, 0.0011655011655011655}};

// ---------------------------------------------------------------------------
// Constants of the measurements

constexpr int kFitMinPoints = 4;
// Slope and intercept that every line fit stores when it has no line. LineMeasured treats slope 0
// with intercept 240 or 0 as unmeasured.
constexpr float kNoLineK = 0.0f;
constexpr float kNoLineB = 240.0f;
// RegressCalLeastSquare refits five times, dropping the worst point after each fit.
constexpr int kRegressPasses = 5;

constexpr int kMultBand = 8;          // CalKBMultPoint: band width and step
constexpr int kMultGap = 28;          // gap kept from the end face
constexpr int kMultFirst = 12;
constexpr int kMultEnd = 628;
constexpr int kMultMargin = 5;        // rows added to the bright band
constexpr int kNearBand = 64;         // band of the end-face core measurements
constexpr int kNearOffset = 56;       // CalKBNearbyEndFace band centre from the end face
constexpr int kNearOffsetEx = 64;     // CalKBNearbyEndFaceEx band centre
constexpr int kNearFitHalf = 4;

constexpr int kWlsGap = 24;           // weighted fit: band distance from the end face
constexpr int kWlsBand = 160;
constexpr int kSearchHalf = 4;        // +-4 row search windows
// A fitted peak is accepted only when its quadratic coefficient is below this value, i.e. clearly
// curved downward.
constexpr float kPeakCurvature = -0.5f;
// Share of the remaining points dropped per weighted pass; e.g. 160 points drop 4, and fewer than
// 40 drop none.
constexpr float kOutlierFraction = 0.025f;
// Gaussian weight widths as a fraction of the band length; e.g. a 160-column left band gives sigma
// 80.
constexpr float kLeftWeight = 0.5f;
constexpr float kRightWeight = 0.4f;
constexpr int kFusionBand = 80;
constexpr int kFusionRightGap = 15;

// Point-list capacity of the whole-length fits, and the largest half width their buffers take.
constexpr int kWholeMaxPoints = 480;  // point lists of the whole-length fits
constexpr int kWholeMaxHalf = 29;

// Newton steps smaller than this count as converged.
constexpr double kNewtonStep = 1e-5;
constexpr int kNewtonSteps = 9;       // the search succeeds within this many extra steps
// Iteration cap of the sixth-order Newton search.
constexpr int kSixthIterations = 999;

// Limits of JudgeCoreKB and JudgeCladKB: core spread, cladding spread, left-right cladding
// difference and core offset, all in rows.
constexpr float kCoreSpreadLimit = 4.0f;
constexpr float kCladSpreadLimit = 2.0f;
constexpr float kCladLeftRightLimit = 5.0f;
constexpr float kEccentricLimit = 2.5f;
// Largest change CompensateView makes to the difference between a view's two corrections.
constexpr float kCompensationLimit = 0.4f;

constexpr int kMaxPointList = 640;    // largest point list any fit here builds

// Images in the order of every loop: X left, X right, Y left, Y right.
constexpr int kImages = 4;
// Names printed with the lines, in image order.
const char* const kImageName[kImages] = {"XL", "XR", "YL", "YR"};

// Index 3 and any other value outside 0 to 2 give the Y right record.
APPFIBER_INFO* ImageInfo(APPFIBER_STRUCT* fibre, int i)
{
    switch (i) {
    case 0: return &fibre->graX.infL;
    case 1: return &fibre->graX.infR;
    case 2: return &fibre->graY.infL;
    default: return &fibre->graY.infR;
    }
}

// Frame of an image index (X frame for 0 and 1, Y frame for 2 and 3).
const uint8_t* ImageFrame(int i) { return GetGraphicsEntry(i < 2 ? 1 : 2); }

// Truncation toward zero of a row or column, negative values (and NaN) giving 0.
int TruncIndex(float v)
{
    // Negative values and NaN fail the test and give 0. Values of a million or more are capped so
    // the cast cannot overflow.
    if (!(v > 0.0f)) {
        return 0;
    }
    if (v >= 1.0e6f) {
        return 1000000;
    }
    return static_cast<int>(v);
}

// Truncation toward zero of a possibly negative row (NaN gives 0).
int TruncSigned(float v)
{
    // Values at or below minus a million give -1000000 and NaN gives 0, so the cast stays in
    // range.
    if (!(v > -1.0e6f)) {
        return std::isnan(v) ? 0 : -1000000;
    }
    if (v >= 1.0e6f) {
        return 1000000;
    }
    return static_cast<int>(v);
}

// Truncation to an unsigned value keeping its low 16 bits.
uint16_t Trunc16(float v)
{
    // Values from 65536 upward wrap, e.g. 70000.0 gives 70000 & 0xFFFF = 4464. Values of 2^32 or
    // more give 0xFFFF.
    if (!(v > 0.0f)) {
        return 0;
    }
    if (v >= 4294967296.0f) {
        return 0xFFFF;
    }
    return static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF);
}

// A grey threshold: the truncated value's low 8 bits.
uint8_t TruncByte(float v) { return static_cast<uint8_t>(Trunc16(v) & 0xFF); }

bool RowInFrame(int row) { return row >= 0 && row < kFrameH; }

// Frames are row-major with kFrameW bytes per row. There is no bounds check, so callers keep row
// and col inside the frame.
uint8_t Pixel(const uint8_t* frame, int row, int col) { return frame[row * kFrameW + col]; }

// Copies n pixels of one column from firstRow down; false when they leave the frame.
bool ReadColumn(const uint8_t* frame, int col, int firstRow, int n, uint8_t* out)
{
    // The whole run must fit: a window touching a frame edge is refused, not clipped.
    if (col < 0 || col >= kFrameW || firstRow < 0 || n < 0 || firstRow + n > kFrameH) {
        return false;
    }
    for (int k = 0; k < n; ++k) {
        out[k] = Pixel(frame, firstRow + k, col);
    }
    return true;
}

// Entry trace of the weighted fits; the return field prints 0 in every case.
void PrintEntry(const char* name, int line)
{
    printf("[%s][line=%d][return=%d]:%s\n", name, line, 0, "");
}

// The m in -a..a with the smallest |centre[m - a] - centre[m + a]|, the first on ties;
// centre[-2a] to centre[2a] are read.
int BestSymmetricShift(const uint8_t* centre, int a)
{
    // Worked example with a = 1 and centre[-2..2] = 10, 20, 30, 25, 15. m = -1 compares 10 with 30
    // (20), m = 0 compares 20 with 25 (5), and m = 1 compares 30 with 15 (15), so the shift is 0.
    int best = 0;
    int bestDiff = 0x7FFFFFFF;
    for (int m = -a; m <= a; ++m) {
        const int d = std::abs(static_cast<int>(centre[m - a]) - static_cast<int>(centre[m + a]));
        if (d < bestDiff) {
            bestDiff = d;
            best = m;
        }
    }
    return best;
}

// Symmetry search of half width a around r0 on a column: the shift m in -a..a with
// the smallest |I(r0 + m - a) - I(r0 + m + a)|, the first on ties. The 4a + 1
// samples are left in window. false when the samples leave the frame.
bool SymmetricShift(const uint8_t* frame, int col, int r0, int a, uint8_t* window, int* shift)
{
    // The window starts 2a rows above r0, so window + 2a, passed on, is row r0. A negative a is
    // refused.
    if (a < 0 || !ReadColumn(frame, col, r0 - 2 * a, 4 * a + 1, window)) {
        return false;
    }
    *shift = BestSymmetricShift(window + 2 * a, a);
    return true;
}

// The same search on a 480-value profile.
bool SymmetricShiftProfile(const uint8_t* profile, int r0, int a, int* shift)
{
    // Unlike the frame version, nothing is copied: the search reads profile[r0 - 2a] to profile[r0
    // + 2a] in place.
    if (a < 0 || r0 - 2 * a < 0 || r0 + 2 * a >= kWaveRows) {
        return false;
    }
    *shift = BestSymmetricShift(profile + r0, a);
    return true;
}

// A point list: column offsets (0 = excluded), rows, and weights where used.
struct PointList {
    // Column offsets from the band's first column. KickOffCenterPoint and
    // ExcludeWeightedOutliersByPercent exclude a point by zeroing its offset; its row and weight
    // stay.
    std::array<uint16_t, kMaxPointList> x{};
    std::array<float, kMaxPointList> y{};
    std::array<float, kMaxPointList> w{};
    uint16_t n = 0;
    // Capacity in use. The whole-length fits lower it to 480.
    uint16_t limit = kMaxPointList;

    void Add(int offset, float row, float weight = 1.0f)
    {
        // Points past the limit are dropped silently; earlier ones are never replaced.
        if (n >= limit) {
            return;
        }
        x[n] = static_cast<uint16_t>(offset);
        y[n] = row;
        w[n] = weight;
        ++n;
    }
};

// Unweighted line with two rejection passes; B moved from band offsets to columns.
void FitLineRejecting(PointList& list, float firstLimit, float secondLimit, int first, float* K, float* B)
{
    // Fit, drop points more than firstLimit rows off the line, refit, drop those beyond
    // secondLimit, refit. The fit is in band offsets, so the intercept is moved to column 0; e.g.
    // first 100, k 0.01 and b 240.5 give B 239.5.
    float k = 0;
    float b = 0;
    CalLeastSquare(list.x.data(), list.y.data(), list.n, &k, &b);
    KickOffCenterPoint(list.x.data(), list.y.data(), list.n, firstLimit, k, b);
    CalLeastSquare(list.x.data(), list.y.data(), list.n, &k, &b);
    KickOffCenterPoint(list.x.data(), list.y.data(), list.n, secondLimit, k, b);
    CalLeastSquare(list.x.data(), list.y.data(), list.n, &k, &b);
    *K = k;
    *B = b - static_cast<float>(first) * k;
}

// Weighted line with two passes of percentage outlier exclusion.
void FitLineWeighted(PointList& list, int first, float* K, float* B)
{
    // Same shape with weights. Each pass drops kOutlierFraction of the remaining points by
    // weighted residual; residuals is scratch.
    std::array<float, kMaxPointList> residuals{};
    float k = 0;
    float b = 0;
    CalWeightedLeastSquare(list.x.data(), list.y.data(), list.w.data(), list.n, &k, &b);
    ExcludeWeightedOutliersByPercent(list.x.data(), list.y.data(), list.w.data(), residuals.data(), list.n,
                                     kOutlierFraction, k, b);
    CalWeightedLeastSquare(list.x.data(), list.y.data(), list.w.data(), list.n, &k, &b);
    ExcludeWeightedOutliersByPercent(list.x.data(), list.y.data(), list.w.data(), residuals.data(), list.n,
                                     kOutlierFraction, k, b);
    CalWeightedLeastSquare(list.x.data(), list.y.data(), list.w.data(), list.n, &k, &b);
    *K = k;
    *B = b - static_cast<float>(first) * k;
}

}  // namespace

// ===========================================================================
// Straight-line fits

void CalLeastSquare(const uint16_t* x, const float* y, uint16_t count, float* K, float* B)
{
    // Plain normal equations over the points with nonzero x. Worked example: (1, 2), (2, 4), (3,
    // 6), (4, 8) give m 4, sx 10, sy 20, sxy 60 and sxx 30. Then den = 4 * 30 - 100 = 20, k = (240
    // - 200) / 20 = 2 and b = 5 - 2.5 * 2 = 0.
    float sx = 0;
    float sy = 0;
    float sxy = 0;
    float sxx = 0;
    int m = 0;
    for (int i = 0; i < count; ++i) {
        if (x[i] == 0) {
            continue;
        }
        sx += static_cast<float>(x[i]);
        sy += y[i];
        sxy += static_cast<float>(x[i]) * y[i];
        sxx += static_cast<float>(static_cast<int32_t>(x[i]) * static_cast<int32_t>(x[i]));
        ++m;
    }
    const float fm = static_cast<float>(m);
    const float den = fm * sxx - sx * sx;
    // Points all in one column have no slope: treated like too few points.
    if (m < kFitMinPoints || den == 0.0f) {
        *K = kNoLineK;
        *B = kNoLineB;
        return;
    }
    const float k = (fm * sxy - sx * sy) / den;
    *K = k;
    *B = sy / fm - (sx / fm) * k;
}

// Drops the largest residual after each of the five fits, moving the last point into the dropped
// slot, so the caller's arrays are reordered. The stored line is the fit made before the last drop
// and rests on count - 4 points. With fewer than eight points that fit has under four, so the
// result is the no-line values.
void RegressCalLeastSquare(uint16_t* x, float* y, uint16_t count, float* K, float* B)
{
    int n = count;
    float k = kNoLineK;
    float b = kNoLineB;
    for (int pass = 0; pass < kRegressPasses; ++pass) {
        CalLeastSquare(x, y, static_cast<uint16_t>(n), &k, &b);
        if (n == 0) {
            break;   // nothing left to drop (callers normally pass more than five points)
        }
        int worst = 0;
        float largest = 0.0f;
        for (int i = 0; i < n; ++i) {
            const float r = std::fabs(y[i] - (k * static_cast<float>(x[i]) + b));
            if (r > largest) {
                largest = r;
                worst = i;
            }
        }
        x[worst] = x[n - 1];
        y[worst] = y[n - 1];
        --n;
    }
    *K = k;
    *B = b;
}

// Excludes, by zeroing its offset, each point whose row lies more than limit from the line; points
// already excluded stay excluded.
void KickOffCenterPoint(uint16_t* x, const float* y, int count, float limit, float K, float B)
{
    for (int i = 0; i < count; ++i) {
        if (x[i] != 0 && std::fabs(y[i] - (static_cast<float>(x[i]) * K + B)) > limit) {
            x[i] = 0;
        }
    }
}

// Weighted normal equations over the points with nonzero x; with all weights 1 this gives the same
// line as CalLeastSquare.
void CalWeightedLeastSquare(const uint16_t* x, const float* y, const float* w, uint16_t count, float* K, float* B)
{
    float sw = 0;
    float sx = 0;
    float sxx = 0;
    float sy = 0;
    float sxy = 0;
    int m = 0;
    for (int i = 0; i < count; ++i) {
        if (x[i] == 0) {
            continue;
        }
        const float xi = static_cast<float>(x[i]);
        sw += w[i];
        sx += w[i] * xi;
        sxx += w[i] * xi * xi;
        sy += w[i] * y[i];
        sxy += w[i] * xi * y[i];
        ++m;
    }
    const float den = sw * sxx - sx * sx;
    // Vanishing weights or a single column leave no line.
    if (m < kFitMinPoints || den == 0.0f || sw == 0.0f) {
        *K = kNoLineK;
        *B = kNoLineB;
        return;
    }
    const float k = (sw * sxy - sx * sy) / den;
    *K = k;
    *B = (sy - k * sx) / sw;
}

// Residuals are scaled by the square root of the weight, matching each point's share in the
// weighted sum of squares. floor(m * fraction) points go, one at a time by largest |residual|, and
// residuals are not recomputed between removals. The return value is 0 on every path.
int ExcludeWeightedOutliersByPercent(uint16_t* x, const float* y, const float* w, float* residuals, uint16_t count,
                                     float fraction, float K, float B)
{
    int m = 0;
    for (int i = 0; i < count; ++i) {
        if (x[i] != 0) {
            residuals[i] = (K * static_cast<float>(x[i]) + B - y[i]) * std::sqrt(w[i]);
            ++m;
        }
    }
    const float removals = static_cast<float>(m) * fraction;
    const int n = removals > 0.0f ? static_cast<int>(removals) : 0;
    for (int r = 0; r < n; ++r) {
        int worst = -1;
        float largest = 0.0f;
        for (int i = 0; i < count; ++i) {
            if (x[i] != 0 && std::fabs(residuals[i]) > largest) {
                largest = std::fabs(residuals[i]);
                worst = i;
            }
        }
        if (worst < 0) {
            break;
        }
        x[worst] = 0;
    }
    return 0;
}

// ===========================================================================
// Quartic profile fit

void FitPoly4(const uint8_t* window, int n, float* out)
{
    // Moments s_k = sum of y * i^k over i = -n..n. Symmetric abscissae make every odd-even cross
    // sum zero, so the normal system splits into an even part (a0, a2, a4) and an odd part (a1,
    // a3), each solved by a constant inverse. out[0] stays the raw sum s0, not a0. For a half
    // width without tables, all five outputs stay raw sums.
    float s[5] = {0, 0, 0, 0, 0};
    for (int i = -n; i <= n; ++i) {
        const float y = static_cast<float>(window[i + n]);
        float t = static_cast<float>(i);
        s[0] += y;
        s[1] += y * t;
        t = t * static_cast<float>(i);
        s[2] += y * t;
        t = t * static_cast<float>(i);
        s[3] += y * t;
        t = t * static_cast<float>(i);
        s[4] += y * t;
    }
    for (int k = 0; k < 5; ++k) {
        out[k] = s[k];
    }
    const double(*even)[3] = nullptr;
    const double(*odd)[2] = nullptr;
    switch (n) {
    case 2: even = ac23; odd = ac22; break;
    case 3: even = ac33; odd = ac32; break;
    case 4: even = ac43; odd = ac42; break;
    case 6: even = ac63; odd = ac62; break;
    default: return;
    }
    const double s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3], s4 = s[4];
    // Only rows 1 and 2 of the even inverse are applied; a0 is not needed, since the peak searches
    // use only the derivatives.
    const double a2 = even[1][0] * s0 + even[1][1] * s2 + even[1][2] * s4;
    const double a4 = even[2][0] * s0 + even[2][1] * s2 + even[2][2] * s4;
    out[2] = static_cast<float>(a2);
    out[4] = static_cast<float>(a4);
    const double a1 = odd[0][0] * s1 + odd[0][1] * s3;
    const double a3 = odd[1][0] * s1 + odd[1][1] * s3;
    out[1] = static_cast<float>(a1);
    out[3] = static_cast<float>(a3);
}

// Newton iteration on the derivative of a1 x + a2 x^2 + a3 x^3 + a4 x^4, where d1 and d2 are the
// first and second derivatives at x. It keeps stepping while the step is at least kNewtonStep or
// d2 > 0. Worked example with a1 2, a2 -1 from x0 0: d1 2 and d2 -2 give next 1; then d1 0 gives
// next 1 with no step and d2 < 0, so it stops at i 2 and returns 1 with offset 1.
int FindMaxValueofPoly4ByNewton(const float* coef, float x0, float* offset)
{
    float x = x0;
    float next = x0;
    int i = 0;
    for (;;) {
        float d1 = 0;
        float d2 = 0;
        float p = 1.0f;
        for (int j = 1; j <= 4; ++j) {
            d1 += static_cast<float>(j) * coef[j] * p;
            p *= x;
        }
        p = 1.0f;
        for (int j = 2; j <= 4; ++j) {
            d2 += static_cast<float>(j * (j - 1)) * coef[j] * p;
            p *= x;
        }
        // A flat or non-finite step has no maximum to find.
        if (d2 == 0.0f) {
            *offset = 0.0f;
            return 0;
        }
        next = x - d1 / d2;
        ++i;
        if (!std::isfinite(next)) {
            *offset = 0.0f;
            return 0;
        }
        const bool moving = std::fabs(static_cast<double>(next) - static_cast<double>(x)) >= kNewtonStep;
        if ((moving || d2 > 0.0f) && i <= kNewtonSteps) {
            x = next;
            continue;
        }
        break;
    }
    // Success needs the stopping test met within kNewtonSteps steps; running out of steps gives 0
    // and offset 0.
    if (i <= kNewtonSteps) {
        *offset = next;
        return 1;
    }
    *offset = 0.0f;
    return 0;
}

// Solves p'(x) = a1 + 2 a2 x + 3 a3 x^2 + 4 a4 x^3 = 0 in closed form, choosing the degree by the
// size of a3 and a4 relative to a2 and a3. Returns 1 only when the root lies in [low, high].
int FindMaxValueofPoly4(const float* coef, float low, float high, float* offset)
{
    const double a1 = coef[1];
    const double a2 = coef[2];
    const double a3 = coef[3];
    const double a4 = coef[4];
    constexpr double eps = 1e-6;
    // Without a quadratic term the ratios are undefined: no point.
    if (a2 == 0.0) {
        return 0;
    }
    const double r43 = a3 != 0.0 ? std::fabs(a4 / a3) : INFINITY;
    const double r42 = std::fabs(a4 / a2);
    const double r32 = std::fabs(a3 / a2);
    double x = 0;
    // Cubic and quartic terms negligible: the parabola's vertex. E.g. a1 1 and a2 -0.5 give x = -1
    // / (2 * -0.5) = 1.
    if (r42 < eps && r32 < eps) {
        x = -a1 / (2 * a2);
        if (x < low || x > high) {
            return 0;
        }
        *offset = static_cast<float>(x);
        return 1;
    }
    // Quartic term negligible beside the cubic: the roots of 3 a3 x^2 + 2 a2 x + a1. A double root
    // or no real root gives 0.
    if (r43 < eps && r32 >= eps) {
        const double alpha = 3 * a3;
        const double beta = 2 * a2;
        const double gamma = a1;
        const double disc = beta * beta - 4 * alpha * gamma;
        if (disc <= eps) {
            return 0;
        }
        // With alpha > 0 this is (-beta - sqrt) / (2 alpha); with alpha < 0 the other sign over a
        // negative denominator. In both cases it is the smaller of the two roots. Here the offset
        // is written even when the root lies outside the range.
        x = alpha > 0 ? (-beta - std::sqrt(disc)) / (2 * alpha) : (std::sqrt(disc) - beta) / (2 * alpha);
        *offset = static_cast<float>(x);
        return (x < low || x > high) ? 0 : 1;
    }
    if (a4 == 0.0) {
        return 0;
    }
    // Full cubic: substituting x = t - s with s = beta / (3 alpha) gives the depressed cubic t^3 +
    // p t + q = 0.
    const double alpha = 4 * a4;
    const double beta = 3 * a3;
    const double gamma = 2 * a2;
    const double delta = a1;
    const double s = beta / (3 * alpha);
    const double p = gamma / alpha - beta * beta / (3 * alpha * alpha);
    const double q = delta / alpha + 2 * beta * beta * beta / (27 * alpha * alpha * alpha) -
                     beta * gamma / (3 * alpha * alpha);
    // A discriminant in [0, eps] means a repeated root and is refused; above eps there is one real
    // root, below 0 three.
    const double disc = (q / 2) * (q / 2) + (p / 3) * (p / 3) * (p / 3);
    if (disc >= 0 && disc <= eps) {
        return 0;
    }
    // One real root: the sum of the two real cube roots, with std::cbrt taking negative arguments.
    if (disc > eps) {
        const double u = std::sqrt(disc) - q / 2;
        const double v = -q / 2 - std::sqrt(disc);
        x = std::cbrt(u) + std::cbrt(v) - s;
    } else {
        // Three real roots: the trigonometric form, taking the root at angle theta - 2 pi / 3.
        const double m = 2 * std::sqrt(-p / 3);
        const double theta = std::acos(-q * std::sqrt(-27 * p) / (2 * p * p)) / 3;
        x = m * std::cos(theta - 2 * PI / 3) - s;
    }
    if (!std::isfinite(x)) {
        return 0;
    }
    *offset = static_cast<float>(x);
    return (x < low || x > high) ? 0 : 1;
}

// ===========================================================================
// Polynomial and matrix routines

void ProduceBMatrix(double* B, const double* y, int count, int powers)
{
    // B[p] = sum over i < count of y[i] * (i - 7)^p for each p < powers. The weights start at 1
    // and are multiplied by the abscissa once per power. The centre is fixed at 7, so 15 samples
    // sit at -7..7, and count is clamped to 15.
    constexpr int kCentre = 7;
    std::array<double, 2 * kCentre + 1> weight{};
    const int n = std::clamp(count, 0, static_cast<int>(weight.size()));
    weight.fill(1.0);
    for (int p = 0; p < powers; ++p) {
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            sum += weight[i] * y[i];
        }
        B[p] = sum;
        for (int i = 0; i < n; ++i) {
            weight[i] *= static_cast<double>(i - kCentre);
        }
    }
}

// R = A * V for an m x n matrix A, using only column 0 of V and R, whose rows are p elements
// apart; with p = 1 it is a plain matrix-vector product.
void MatrixAxB(const double* A, const double* V, double* R, int m, int n, int p)
{
    for (int i = 0; i < m; ++i) {
        double sum = 0;
        for (int j = 0; j < n; ++j) {
            sum += A[i * n + j] * V[j * p];
        }
        R[i * p] = sum;
    }
}

// Newton search on the derivative of a1 x + ... + a6 x^6. It stops only when the step is below
// kNewtonStep and the second derivative is not positive, and it fails after more than
// kSixthIterations steps.
int FindMaxValue(const double* a, double x0, float* result)
{
    double x = x0;
    double next = x0;
    int iterations = 0;
    for (;;) {
        double d1 = 0;
        double d2 = 0;
        double p = 1.0;
        for (int i = 1; i <= 6; ++i) {
            d1 += i * a[i] * p;
            p *= x;
        }
        p = 1.0;
        for (int i = 2; i <= 6; ++i) {
            d2 += i * (i - 1) * a[i] * p;
            p *= x;
        }
        next = x - d1 / d2;
        ++iterations;
        if (std::fabs(next - x) < kNewtonStep && d2 <= 0.0) {
            break;
        }
        if (iterations > kSixthIterations) {
            *result = 0.0f;
            return 0;
        }
        x = next;
    }
    *result = static_cast<float>(next);
    return 1;
}

// Sixth-order peak of 15 samples at abscissae -7..7. The even and odd moments go through aa0 and
// aa1, the coefficients are interleaved back into power order, and Newton starts at the centre
// sample. The result is the peak's offset from sample 7. A failed search prints its inputs and
// returns 0, the same value as a peak on the centre sample.
float Fit6ThCurve(const float* samples)
{
    constexpr int kSamples = 15;
    double y[kSamples];
    for (int i = 0; i < kSamples; ++i) {
        y[i] = samples[i];
    }
    double b[7];
    ProduceBMatrix(b, y, kSamples, 7);
    const double even[4] = {b[0], b[2], b[4], b[6]};
    const double odd[3] = {b[1], b[3], b[5]};
    double ae[4];
    double ao[3];
    MatrixAxB(&aa0[0][0], even, ae, 4, 4, 1);
    MatrixAxB(&aa1[0][0], odd, ao, 3, 3, 1);
    const double a[7] = {ae[0], ao[0], ae[1], ao[1], ae[2], ao[2], ae[3]};
    float result = 0;
    if (FindMaxValue(a, 0.0, &result) != 0) {
        return result;
    }
    printf("Fit6ThCurve Error\n");
    for (int i = 0; i < kSamples; ++i) {
        printf("%f ", samples[i]);
    }
    printf("\n ");
    for (double v : a) {
        printf("%f ", v);
    }
    printf("\n ");
    return 0.0f;
}

// Moments of a quadratic fit over the given abscissae. t is the half width that selects the table,
// and a is the block: 0 for -t..t, 1 for -(t+1)..t, 2 for -(t+1)..t+1. out[0] stays the raw sum;
// out[1] and out[2] become the linear and quadratic coefficients when a table exists, and stay raw
// moments otherwise.
void FitPoly2(const int32_t* x, const uint8_t* y, int len, int t, int a, float* out)
{
    float s0 = 0;
    float s1 = 0;
    float s2 = 0;
    for (int i = 0; i < len; ++i) {
        const float yi = static_cast<float>(y[i]);
        const float xi = static_cast<float>(x[i]);
        s0 += yi;
        s1 += yi * xi;
        s2 += yi * xi * xi;
    }
    out[0] = s0;
    out[1] = s1;
    out[2] = s2;
    if (a < 0 || a > 2) {
        return;
    }
    iTag1 = 3 * a + 1;
    iTag2 = 3 * a + 2;
    const double(*table)[3] = nullptr;
    switch (t) {
    case 2: table = ac23_conic; break;
    case 3: table = ac33_conic; break;
    case 4: table = ac43_conic; break;
    default: return;
    }
    double c1 = 0;
    double c2 = 0;
    // Block 1 has asymmetric abscissae, so its rows couple all three moments; the symmetric blocks
    // use only their nonzero entries. Worked example, t 2, block 0, y = 4 - x^2 at -2..2 (0, 3, 4,
    // 3, 0): s0 10, s1 0, s2 6, so c1 = 0 and c2 = -0.1429 * 10 + 0.0714 * 6 = -1.
    if (a == 1) {
        c1 = table[iTag1][0] * s0 + table[iTag1][1] * s1 + table[iTag1][2] * s2;
        c2 = table[iTag2][0] * s0 + table[iTag2][1] * s1 + table[iTag2][2] * s2;
    } else {
        c1 = table[iTag1][1] * s1;
        c2 = table[iTag2][0] * s0 + table[iTag2][2] * s2;
    }
    out[1] = static_cast<float>(c1);
    out[2] = static_cast<float>(c2);
}

// The peak index is the last sample equal to the maximum of 2h + 1 samples, and c counts the
// samples equal to it, adjacent or not. Kind 0 is a single peak, 1 a pair, 2 a triple (the index
// moves back one), and -1 four or more. Example h 5 with the maximum at indices 6 and 7: last
// index 7, count 2, kind 1, returns 2.
int FindCladPeakPlateau(const uint8_t* samples, int h, int* count, int* kind)
{
    int m = 0;
    for (int i = 1; i <= 2 * h; ++i) {
        if (samples[i] >= samples[m]) {
            m = i;
        }
    }
    int c = 1;
    for (int i = 0; i < m; ++i) {
        if (samples[i] == samples[m]) {
            ++c;
        }
    }
    *count = c;
    switch (c) {
    case 1: *kind = 0; break;
    case 2: *kind = 1; break;
    case 3: *kind = 2; m -= 1; break;
    default: *kind = -1; break;
    }
    return m - h;
}

// Counts the samples equal to value and keeps the last one's index q. A pair is kind 1 only when q
// is h or h + 1. A triple is kind 2 only when q is h to h + 2, and q then moves back one.
// Otherwise the kind is -2, -3, or -1 for none or four or more. Example h 2, samples 10, 50, 50,
// 20, 5 with value 50: count 2, q 2, kind 1, returns 0.
int FindCorePeakPlateau(uint8_t value, const uint8_t* samples, int h, int* count, int* kind)
{
    int c = 0;
    int q = h;
    for (int i = 0; i <= 2 * h; ++i) {
        if (samples[i] == value) {
            ++c;
            q = i;
        }
    }
    *count = c;
    switch (c) {
    case 1: *kind = 0; break;
    case 2: *kind = (q - h == 0 || q - h == 1) ? 1 : -2; break;
    case 3:
        *kind = (q - h >= 0 && q - h <= 2) ? 2 : -3;
        q -= 1;
        break;
    default: *kind = -1; break;
    }
    return q - h;
}

// ===========================================================================
// Core lines near the end face

namespace {

// Float profile of a frame band, indexed by frame row, with a margin of zeros on
// both sides so that the peak searches that look a few rows past their range read
// defined values.
constexpr int kProfileMargin = 16;
// rows() points past the leading margin, so indices -16 to kFrameH + 15 are valid.
struct RowProfile {
    std::array<float, kProfileMargin + kFrameH + kProfileMargin> data{};
    float* rows() { return data.data() + kProfileMargin; }
};

// Mean of the band columns [col0, col0 + width) of each row in [row0, row1]; false
// when the band leaves the frame.
bool BandProfile(const uint8_t* frame, int col0, int width, int row0, int row1, float* rows)
{
    // Rows outside [row0, row1] keep their previous values, which are zero in a fresh RowProfile.
    if (col0 < 0 || col0 + width > kFrameW || row0 < 0 || row1 >= kFrameH || row0 > row1) {
        return false;
    }
    for (int r = row0; r <= row1; ++r) {
        const uint8_t* p = frame + r * kFrameW + col0;
        int sum = 0;
        for (int k = 0; k < width; ++k) {
            sum += p[k];
        }
        rows[r] = static_cast<float>(sum) / static_cast<float>(width);
    }
    return true;
}

// Cladding rows and threshold of an image as the end-face core measurements use them.
struct CladRows {
    // threshold is the low byte of the shadow level; top and bottom are the cladding centre minus
    // and plus half the width.
    uint8_t threshold;
    int centre;
    int top;
    int bottom;
};

// Example: centre 240.0 and width 125 give half 62.5, so top 177 and bottom 302 after truncation.
CladRows CladRowsOf(const APPFIBER_INFO* image)
{
    const float centre = image->fCladCenter;
    const float half = image->fCladWidth / 2;
    return CladRows{TruncByte(image->fShadowBright), TruncSigned(centre), TruncSigned(centre - half),
                    TruncSigned(centre + half)};
}

// Keeps a row range within the frame.
void ClipRows(int* first, int* last)
{
    *first = std::clamp(*first, 0, kFrameH - 1);
    *last = std::clamp(*last, 0, kFrameH - 1);
}

}  // namespace

// Core line from 8-column bands along the fibre away from the end face: columns 12 to 28 before
// the face on the left, and 28 after the face to 628 on the right. The rows come from the first
// column only, and each band's smoothed mean profile gives one peak row. Points use absolute
// columns, so K and B need no shift. An empty range stores the no-line values.
int CalKBMultPoint(const uint8_t* frame, uint8_t side, APPFIBER_INFO* image)
{
    if (frame == nullptr || image == nullptr) {
        return 0;
    }
    int first = kMultFirst;
    int end = TruncSigned(image->fEndfacePos - kMultGap);
    if (side != 0) {
        first = TruncSigned(image->fEndfacePos + kMultGap);
        end = kMultEnd;
    }
    first = std::max(first, kMultFirst);
    end = std::min(end, kMultEnd);
    const CladRows clad = CladRowsOf(image);
    PointList points;
    if (first < end && RowInFrame(clad.centre)) {
        // Band rows from the first column: out to the cladding rows or the shadow.
        int up = clad.centre;
        // Walks from the cladding centre outward while pixels are at least the threshold, stopping
        // at the cladding rows or the frame edge.
        while (up > clad.top && up > 0 && Pixel(frame, up, first) >= clad.threshold) {
            --up;
        }
        int down = clad.centre;
        while (down < clad.bottom && down < kFrameH - 1 && Pixel(frame, down, first) >= clad.threshold) {
            ++down;
        }
        int row0 = up - kMultMargin;
        int row1 = down + kMultMargin;
        ClipRows(&row0, &row1);
        for (int x = first; x < end; x += kMultBand) {
            RowProfile profile;
            // The profile is filled 16 rows beyond the peak range, clipped to the frame, so
            // FilterLine sees real values around that range.
            int fill0 = row0 - kProfileMargin;
            int fill1 = row1 + kProfileMargin;
            ClipRows(&fill0, &fill1);
            BandProfile(frame, x - kMultBand / 2, kMultBand, fill0, fill1, profile.rows());
            FilterLine(profile.rows(), static_cast<uint16_t>(row0), static_cast<uint16_t>(row1));
            const float peak =
                FindLinePeak(profile.rows(), static_cast<uint16_t>(row0), static_cast<uint16_t>(row1), clad.threshold);
            points.Add(x, peak);
        }
    }
    float k = 0;
    float b = 0;
    RegressCalLeastSquare(points.x.data(), points.y.data(), points.n, &k, &b);
    image->fCoreK = k;
    image->fCoreB = b;
    return 0;
}

// Only mode 0 measures. Left images get side 0 and right images side 1.
int GetCoreKBMultPoint(int mode)
{
    if (mode != 0) {
        return 0;
    }
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    for (int i = 0; i < kImages; ++i) {
        CalKBMultPoint(ImageFrame(i), static_cast<uint8_t>(i % 2), ImageInfo(fibre, i));
    }
    return 0;
}

// Moves the core line through the peak of a 64-column band centred 56 columns outside the end
// face, keeping its slope. Example: peak row 250.0 at column 300 with K 0.01 gives B = 250 - 3 =
// 247.
void CalKBNearbyEndFace(const uint8_t* frame, uint8_t side, APPFIBER_INFO* image, uint8_t /*camera*/)
{
    if (frame == nullptr || image == nullptr) {
        return;
    }
    const int x = side == 0 ? TruncSigned(image->fEndfacePos - kNearOffset) : TruncSigned(image->fEndfacePos + kNearOffset);
    RowProfile profile;
    // A band reaching past the image edge has no profile: the line stays.
    if (!BandProfile(frame, x - kNearBand / 2, kNearBand, 0, kFrameH - 1, profile.rows())) {
        return;
    }
    const CladRows clad = CladRowsOf(image);
    int top = clad.top;
    int bottom = clad.bottom;
    ClipRows(&top, &bottom);
    const float peak =
        FindLinePeak(profile.rows(), static_cast<uint16_t>(top), static_cast<uint16_t>(bottom), clad.threshold);
    image->fCoreB = peak - image->fCoreK * static_cast<float>(x);
}

// Camera 0 is the X view and 1 the Y view, with frame entry camera + 1; any other camera does
// nothing.
int GetCoreBNearbyEndFace(int camera)
{
    if (camera != 0 && camera != 1) {
        return 0;
    }
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    const uint8_t* frame = GetGraphicsEntry(static_cast<int8_t>(camera + 1));
    CalKBNearbyEndFace(frame, 0, ImageInfo(fibre, camera * 2), static_cast<uint8_t>(camera));
    CalKBNearbyEndFace(frame, 1, ImageInfo(fibre, camera * 2 + 1), static_cast<uint8_t>(camera));
    return 0;
}

// Resets the cladding centre and width from the profile edges of a 64-column band 64 columns
// outside the face, then fits a parabola to the nine rows around that centre. The vertex row is
// stored directly as the intercept, and the slope is unchanged.
void CalKBNearbyEndFaceEx(const uint8_t* frame, uint8_t side, APPFIBER_INFO* image, uint8_t /*camera*/)
{
    if (frame == nullptr || image == nullptr) {
        return;
    }
    const int x =
        side == 0 ? TruncSigned(image->fEndfacePos - kNearOffsetEx) : TruncSigned(image->fEndfacePos + kNearOffsetEx);
    RowProfile profile;
    if (!BandProfile(frame, x - kNearBand / 2, kNearBand, 0, kFrameH - 1, profile.rows())) {
        return;
    }
    const int t = TruncByte(image->fShadowBright);
    const int up = FindVLineUpEdgeExt(profile.rows(), t);
    const int down = FindVLineDownEdgeExt(profile.rows(), t);
    // Integer division, e.g. edges 177 and 304 give centre 240 and width 127.
    const int centre = (up + down) / 2;
    image->fCladCenter = static_cast<float>(centre);
    image->fCladWidth = static_cast<float>(down - up);
    float a = 0;
    float b = 0;
    float c = 0;
    FitConicEx(profile.rows() + centre - kNearFitHalf, kNearFitHalf, &a, &b, &c);
    // A flat profile has no vertex: the core row stays.
    if (c != 0.0f) {
        image->fCoreB = static_cast<float>(centre) - b / (2 * c);
    }
}

int GetCoreBNearbyEndFaceEx(int camera)
{
    if (camera != 0 && camera != 1) {
        return 0;
    }
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    const uint8_t* frame = GetGraphicsEntry(static_cast<int8_t>(camera + 1));
    CalKBNearbyEndFaceEx(frame, 0, ImageInfo(fibre, camera * 2), static_cast<uint8_t>(camera));
    CalKBNearbyEndFaceEx(frame, 1, ImageInfo(fibre, camera * 2 + 1), static_cast<uint8_t>(camera));
    return 0;
}

// ===========================================================================
// Core and cladding lines from the frames

namespace {

constexpr int kMaxFitHalf = 12;       // largest fit window taken (the tables serve up to 6)
constexpr int kMaxSymHalf = 16;       // largest symmetric-search half width taken

// Band of the weighted fits next to the end face; first >= end means empty.
void BandNearEndface(float endface, uint8_t side, int* first, int* end)
{
    // Example with the face at 320: the left image gets e = 296 and band 136 to 296; the right
    // image gets 344 to 504. Both are clamped to kColFirst and kColEnd, which can leave the band
    // empty.
    if (side == 0) {
        const int e = TruncIndex(endface - kWlsGap);
        *first = e - kWlsBand;
        *end = e;
    } else {
        *first = TruncIndex(endface + kWlsGap);
        *end = *first + kWlsBand;
    }
    *first = std::max(*first, kColFirst);
    *end = std::min(*end, kColEnd);
}

// Band of the whole-length fits: from the image edge to 24 columns before the face.
void BandWholeLength(float endface, uint8_t side, int* first, int* end)
{
    // The left band runs from kColFirst to 24 columns before the face, the right band from 24
    // after it to kColEnd.
    if (side == 0) {
        *first = kColFirst;
        *end = Trunc16(endface - kWlsGap);
    } else {
        *first = Trunc16(endface + kWlsGap);
        *end = kColEnd;
    }
    *first = std::max(*first, kColFirst);
    *end = std::min(*end, kColEnd);
}

// Shadow level written at the start of a traced image, kept to 0 to 255.
int ShadowTraceLevel(float shadow) { return std::clamp(TruncIndex(shadow), 0, 255); }

// What the per-column trace of the quartic fits repeats: the last fit outputs and
// the last refined row of this call.
struct QuarticState {
    // out keeps the last fit even after a rejected one so the trace can show it; windowTaken says
    // whether window holds this column's samples.
    float out[5] = {0, 0, 0, 0, 0};
    float row = 0;
    uint8_t window[2 * kMaxFitHalf + 1] = {};
    bool windowTaken = false;
};

// Quartic peak of the fit window around row r of a column: true and the refined row
// when the fit is a peak and the Newton search converges.
bool QuarticPeak(const uint8_t* frame, int col, int r, int h, QuarticState& st, float* refined)
{
    // Samples rows r - h to r + h. The fit must have a positive sum and a quadratic coefficient
    // below kPeakCurvature; Newton then starts at the window centre, and its offset is added to r.
    st.windowTaken = false;
    if (h < 0 || h > kMaxFitHalf || !ReadColumn(frame, col, r - h, 2 * h + 1, st.window)) {
        return false;
    }
    st.windowTaken = true;
    FitPoly4(st.window, h, st.out);
    if (!(st.out[0] > 0.0f && st.out[2] < kPeakCurvature)) {
        return false;
    }
    float x = 0;
    if (FindMaxValueofPoly4ByNewton(st.out, 0.0f, &x) == 0) {
        return false;
    }
    st.row = static_cast<float>(r) + x;
    *refined = st.row;
    return true;
}

void TraceQuartic(FILE* trace, const QuarticState& st, int h)
{
    if (trace == nullptr) {
        return;
    }
    if (st.windowTaken) {
        for (int k = 0; k < 2 * h + 1; ++k) {
            fprintf(trace, "%d,", st.window[k]);
        }
    }
    fprintf(trace, "%f,%f,%f,%f,%f,", st.out[0], st.out[1], st.out[2], st.out[3], st.out[4]);
    fprintf(trace, "%f\r\n", st.row);
}

// A fitted line in the trace: "tag,880,k,b" and `zeros` zero fields.
void TraceLine(FILE* trace, int tag, float k, float b, int zeros = 0)
{
    if (trace == nullptr) {
        return;
    }
    // Each line record carries its tag, a constant field, the slope and the intercept.
    fprintf(trace, "%d,880,%f,%f", tag, k, b);
    for (int z = 0; z < zeros; ++z) {
        fprintf(trace, ",0");
    }
    fprintf(trace, "\r\n");
}

// The lines of an image, each traced under its own tag beside the image's.
enum class FittedLine : uint8_t { CladUp, CladLow, Core };

// The record is packed: its fields are written by name, never through a pointer.
void StoreLine(APPFIBER_INFO* image, FittedLine line, float k, float b, FILE* trace, int tag, int zeros)
{
    // The core line uses the image tag and the cladding lines tag + 1 and tag + 2; StartImageTrace
    // uses tag + 3.
    switch (line) {
    case FittedLine::CladUp:
        TraceLine(trace, tag + 1, k, b, zeros);
        image->fCladUpK = k;
        image->fCladUpB = b;
        break;
    case FittedLine::CladLow:
        TraceLine(trace, tag + 2, k, b, zeros);
        image->fCladLowK = k;
        image->fCladLowB = b;
        break;
    case FittedLine::Core:
        TraceLine(trace, tag, k, b, zeros);
        image->fCoreK = k;
        image->fCoreB = b;
        break;
    }
}

// A line of the weighted fits, or of the fits with two rejection passes, stored and
// traced.
void FitWeightedLine(APPFIBER_INFO* image, FittedLine line, PointList& list, int first, FILE* trace, int tag)
{
    float k = 0;
    float b = 0;
    FitLineWeighted(list, first, &k, &b);
    StoreLine(image, line, k, b, trace, tag, 0);
}

void FitRejectingLine(APPFIBER_INFO* image, FittedLine line, PointList& list, float lim1, float lim2, int first,
                      FILE* trace, int tag, int zeros)
{
    float k = 0;
    float b = 0;
    FitLineRejecting(list, lim1, lim2, first, &k, &b);
    StoreLine(image, line, k, b, trace, tag, zeros);
}

// The tag of an image's lines in the trace; a traced fit starts with its shadow level.
int StartImageTrace(FILE* trace, uint8_t camera, uint8_t side, const APPFIBER_INFO* image)
{
    // Four tags per image: X left 0, X right 4, Y left 8, Y right 12.
    const int tag = (camera * 2 + side) * 4;
    if (trace != nullptr) {
        fprintf(trace, "%d,%d\r\n", tag + 3, ShadowTraceLevel(image->fShadowBright));
    }
    return tag;
}

// Core search of the weighted fits on one column: brightest row of the +-4 window
// around the predicted row (ties to the lowest), accepted within a rows of it.
void WeightedCorePoint(const uint8_t* frame, const APPFIBER_INFO* image, int col, int first, float w, int a, int h,
                       QuarticState& st, PointList& list, FILE* trace, int tag)
{
    // The predicted row comes from the core line already in the record, so that line must be set
    // before this search.
    int r = TruncIndex(image->fCoreK * static_cast<float>(col) + image->fCoreB);
    uint8_t search[2 * kSearchHalf + 1];
    st.windowTaken = false;
    if (ReadColumn(frame, col, r - kSearchHalf, 2 * kSearchHalf + 1, search)) {
        // d is the brightest row's offset from r, -4 to 4. The point is kept only when |d| <= a
        // and the quartic peak succeeds.
        const int d = FindMaxLast(search, 2 * kSearchHalf + 1) - kSearchHalf;
        r += d;
        float refined = 0;
        if (std::abs(d) <= a && QuarticPeak(frame, col, r, h, st, &refined)) {
            list.Add(col - first, refined, w);
        }
    }
    if (trace != nullptr) {
        fprintf(trace, "%d,%d,%d,", tag, col, r);
        TraceQuartic(trace, st, h);
    }
}

// Gaussian of the distance from the band's face-side edge, 1 at origin. With sigma 80, a column 80
// away gets e^-0.5 ≈ 0.607 and one 160 away e^-2 ≈ 0.135.
float GaussWeight(int col, int origin, float sigma)
{
    const double d = static_cast<double>(col - origin);
    const double s = static_cast<double>(sigma);
    return static_cast<float>(std::exp(-(d * d) / (2.0 * s * s)));
}

}  // namespace

// False only for the no-line slope 0 with intercept 240 or 0.
bool LineMeasured(float k, float b) { return !(k == kNoLineK && (b == kNoLineB || b == 0.0f)); }

bool CladLinesMeasured(const APPFIBER_INFO& image)
{
    return LineMeasured(image.fCladUpK, image.fCladUpB) && LineMeasured(image.fCladLowK, image.fCladLowB);
}

// Runs the weighted fit on all four images with half widths 2 and 4, and weight widths 0.5 (left)
// and 0.4 (right) of the band. Returns how many images, 0 to 4, lack a measured cladding line.
int GetCoreAndCladKB(int debug)
{
    iHalfWidth = 2;
    iHalfWidthQuartic = 4;
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    int unmeasured = 0;
    for (int i = 0; i < kImages; ++i) {
        APPFIBER_INFO* image = ImageInfo(fibre, i);
        CalCoreAndCladQuarticWLS(ImageFrame(i), static_cast<uint8_t>(i / 2), static_cast<uint8_t>(i % 2), image,
                                 iHalfWidth, iHalfWidthQuartic, i % 2 == 0 ? kLeftWeight : kRightWeight, debug);
        if (!CladLinesMeasured(*image)) ++unmeasured;
    }
    return unmeasured;
}

// Weighted fits of both cladding lines and the core line over the 160 columns next to the end
// face, with the weights peaking at the band's face side. The cladding searches start from the
// fixed rows iCladUp and iCladDown in every column, and the core search from the current core
// line, so both must be set beforehand.
int CalCoreAndCladQuarticWLS(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* image, int coreHalf,
                             int fitHalf, float factor, int debug)
{
    PrintEntry("CalCoreAndCladQuarticWLS", __LINE__);
    if (frame == nullptr || image == nullptr) {
        return 0;
    }
    FILE* trace = debug != 0 ? iNeedFileHandle(0) : nullptr;
    int first = 0;
    int end = 0;
    BandNearEndface(image->fEndfacePos, side, &first, &end);
    const int origin = side == 0 ? end : first;
    // Example: a 160-column band with factor 0.5 gives sigma 80.
    const float sigma = factor * static_cast<float>(end - first);
    const int tag = StartImageTrace(trace, camera, side, image);
    PointList upper;
    PointList lower;
    PointList core;
    QuarticState st;
    const int cladRow[2] = {image->iCladUp, image->iCladDown};
    PointList* cladList[2] = {&upper, &lower};
    for (int col = first; col < end; ++col) {
        const float w = GaussWeight(col, origin, sigma);
        for (int e = 0; e < 2; ++e) {
            const int r0 = cladRow[e];
            uint8_t search[2 * kSearchHalf + 1];
            st.windowTaken = false;
            if (ReadColumn(frame, col, r0 - kSearchHalf, 2 * kSearchHalf + 1, search)) {
                // The cladding window is ±4 rows around the fixed row; FindCladPeakPoint also gets
                // the edge index e, 0 for upper and 1 for lower.
                const int r = r0 + FindCladPeakPoint(search, 2 * kSearchHalf + 1, e) - kSearchHalf;
                float refined = 0;
                if (QuarticPeak(frame, col, r, fitHalf, st, &refined)) {
                    cladList[e]->Add(col - first, refined, w);
                }
            }
            if (trace != nullptr) {
                fprintf(trace, "%d,%d,%d,", tag + 1 + e, col, r0);
                TraceQuartic(trace, st, fitHalf);
            }
        }
        WeightedCorePoint(frame, image, col, first, w, coreHalf, fitHalf, st, core, trace, tag);
    }
    // The three lines are fitted only after every column is searched, since the core searches read
    // the record's old core line.
    FitWeightedLine(image, FittedLine::CladUp, upper, first, trace, tag);
    FitWeightedLine(image, FittedLine::CladLow, lower, first, trace, tag);
    FitWeightedLine(image, FittedLine::Core, core, first, trace, tag);
    return 0;
}

// Both images of a view are measured from the right image's end face. The left band is the 80
// columns ending at that face, and the right band the 80 columns starting 15 after it. The core
// search accepts shifts up to 2 rows and fits quartics of half width 4.
int GetCoreKBNearFusionPoint(int debug)
{
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    const int fx = TruncIndex(fibre->graX.infR.fEndfacePos);
    const int fy = TruncIndex(fibre->graY.infR.fEndfacePos);
    for (int i = 0; i < kImages; ++i) {
        const int fusion = i < 2 ? fx : fy;
        const bool left = i % 2 == 0;
        CalKBNearbyFusionPoint(ImageFrame(i), static_cast<uint8_t>(i / 2), static_cast<uint8_t>(i % 2),
                               ImageInfo(fibre, i), left ? fusion - kFusionBand : fusion + kFusionRightGap, 2, 4,
                               left ? kLeftWeight : kRightWeight, debug);
    }
    return 0;
}

// Weighted core-line fit on 80 columns from first, clamped to the frame columns; the cladding
// lines are untouched.
int CalKBNearbyFusionPoint(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* image, int first, int a,
                           int h, float factor, int debug)
{
    PrintEntry("CalKBNearbyFusionPoint", __LINE__);
    if (frame == nullptr || image == nullptr) {
        return 0;
    }
    FILE* trace = debug != 0 ? iNeedFileHandle(0) : nullptr;
    int end = first + kFusionBand;
    first = std::max(first, kColFirst);
    end = std::min(end, kColEnd);
    const int origin = side == 0 ? end : first;
    const float sigma = factor * static_cast<float>(end - first);
    const int tag = StartImageTrace(trace, camera, side, image);
    PointList core;
    QuarticState st;
    for (int col = first; col < end; ++col) {
        WeightedCorePoint(frame, image, col, first, GaussWeight(col, origin, sigma), a, h, st, core, trace, tag);
    }
    FitWeightedLine(image, FittedLine::Core, core, first, trace, tag);
    return 0;
}

// ---------------------------------------------------------------------------
// Unweighted whole-length methods

namespace {

// Rejection limits, in rows, of the two passes of the unweighted whole-length fits.
constexpr float kQuarticFirstLimit = 0.25f;
constexpr float kQuarticSecondLimit = 0.15f;
constexpr int kCladSearchHalf = 5;    // +-5 row cladding windows of the whole-length methods
constexpr int kWalkInset = 15;        // start rows inside the cladding

// Debug slot of the quartic and conic methods: only 2, 3 and 4 trace.
FILE* SlotTrace(int a, int debug)
{
    // Only half widths 2 to 4 get their numbered trace handle; other values trace nothing.
    if (debug == 0 || a < 2 || a > 4) {
        return nullptr;
    }
    return iNeedFileHandle(static_cast<uint8_t>(a));
}

// Both cladding lines and the core line, each traced with `zeros` zero fields.
void StoreLines(APPFIBER_INFO* image, PointList& upper, PointList& lower, PointList& core, float lim1, float lim2,
                int first, FILE* trace, int tag, int zeros = 0)
{
    FitRejectingLine(image, FittedLine::CladUp, upper, lim1, lim2, first, trace, tag, zeros);
    FitRejectingLine(image, FittedLine::CladLow, lower, lim1, lim2, first, trace, tag, zeros);
    FitRejectingLine(image, FittedLine::Core, core, lim1, lim2, first, trace, tag, zeros);
}

void TraceSamples(FILE* trace, const uint8_t* samples, int n)
{
    if (trace == nullptr) {
        return;
    }
    for (int k = 0; k < n; ++k) {
        fprintf(trace, "%d,", samples[k]);
    }
}

// Quadratic peak with plateau handling around row r: samples by kind, FitPoly2.
struct ConicState {
    // g keeps the last quadratic fit (raw sum, linear and quadratic terms), and row keeps its
    // refined row, for the trace.
    float g[3] = {0, 0, 0};
    float row = 0;
};

// The sample span follows the plateau: kind 0 takes rows r - a..r + a, kind 1 r - a - 1..r + a,
// and kind 2 r - a - 1..r + a + 1, matching FitPoly2's blocks. Example a 2, kind 1, plateau 2: six
// rows from r - 3.
bool ConicPeak(const uint8_t* frame, int col, int r, int a, int kind, int plateau, ConicState& st, bool doubleVertex,
               float* refined)
{
    if (a < 0 || a > kMaxFitHalf || kind < 0 || kind > 2) {
        return false;
    }
    const int lo = kind == 0 ? -a : -a - 1;
    const int n = 2 * a + plateau;
    uint8_t samples[2 * kMaxFitHalf + 3];
    int32_t positions[2 * kMaxFitHalf + 3];
    if (!ReadColumn(frame, col, r + lo, n, samples)) {
        return false;
    }
    for (int k = 0; k < n; ++k) {
        positions[k] = lo + k;
    }
    FitPoly2(positions, samples, n, a, kind, st.g);
    if (!(st.g[2] < kPeakCurvature)) {
        return false;
    }
    // Vertex offset -g1 / (2 g2); the core search computes it in double.
    const float x = doubleVertex ? static_cast<float>(-static_cast<double>(st.g[1]) / (2.0 * st.g[2]))
                                 : st.g[1] / (-2.0f * st.g[2]);
    st.row = static_cast<float>(r) + x;
    *refined = st.row;
    return true;
}

}  // namespace

namespace {

// Peak refinement of the quartic method: the brightest of the +-5 cladding window
// (ties to the upper row), quartic fit of half width b and Newton search.
struct QuarticMethod {
    // b is the half width of the quartic fit.
    int b;
    QuarticState st;

    void Reset() { st.windowTaken = false; }
    bool Clad(const uint8_t* frame, int col, int r0, const uint8_t* search, int, float* row)
    {
        const int r = r0 + FindMaxEx(search, 2 * kCladSearchHalf + 1) - kCladSearchHalf;
        return QuarticPeak(frame, col, r, b, st, row);
    }
    bool Core(const uint8_t* frame, int col, int r, int, float* row) { return QuarticPeak(frame, col, r, b, st, row); }
    void Trace(FILE* trace) const { TraceQuartic(trace, st, b); }
};

// Peak refinement of the conic method: plateau-aware quadratic fits.
struct ConicMethod {
    ConicState st;

    void Reset() {}
    // A plateau of four or more equal maxima (kind -1) gives no point.
    bool Clad(const uint8_t* frame, int col, int r0, const uint8_t* search, int a, float* row)
    {
        int plateau = 0;
        int kind = 0;
        const int r = r0 + FindCladPeakPlateau(search, kCladSearchHalf, &plateau, &kind);
        return kind >= 0 && ConicPeak(frame, col, r, a, kind, plateau, st, false, row);
    }
    bool Core(const uint8_t* frame, int col, int r, int a, float* row)
    {
        // The plateau is measured around the predicted row, matching the centre sample; its shift
        // must stay within a rows.
        uint8_t around[5];
        if (!ReadColumn(frame, col, r - 2, 5, around)) {
            return false;
        }
        int plateau = 0;
        int kind = 0;
        const int offset = FindCorePeakPlateau(around[2], around, 2, &plateau, &kind);
        return kind >= 0 && std::abs(offset) <= a && ConicPeak(frame, col, r + offset, a, kind, plateau, st, true, row);
    }
    void Trace(FILE* trace) const { fprintf(trace, "%f,%f,%f,%f\r\n", st.g[0], st.g[1], st.g[2], st.row); }
};

// The unweighted whole-length fit around a method's peak refinement: cladding
// peaks near the profile edge rows, the core after a symmetric search of half
// width a around the predicted row, and two rejection passes per line.
template <typename Method>
void WholeLengthLines(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* image, int a, FILE* trace,
                      Method& method)
{
    // Lists are capped at 480 points. The core prediction reads the record's existing core line,
    // which is replaced only by the fits after the loop.
    int first = 0;
    int end = 0;
    BandWholeLength(image->fEndfacePos, side, &first, &end);
    const int tag = StartImageTrace(trace, camera, side, image);
    PointList upper;
    PointList lower;
    PointList core;
    upper.limit = lower.limit = core.limit = kWholeMaxPoints;
    const int cladRow[2] = {image->iCladUp, image->iCladDown};
    PointList* cladList[2] = {&upper, &lower};
    for (int col = first; col < end; ++col) {
        for (int e = 0; e < 2; ++e) {
            const int r0 = cladRow[e];
            uint8_t search[2 * kCladSearchHalf + 1];
            method.Reset();
            float refined = 0;
            if (ReadColumn(frame, col, r0 - kCladSearchHalf, 2 * kCladSearchHalf + 1, search) &&
                method.Clad(frame, col, r0, search, a, &refined)) {
                cladList[e]->Add(col - first, refined);
            }
            if (trace != nullptr) {
                fprintf(trace, "%d,%d,%d,", tag + 1 + e, col, r0);
                method.Trace(trace);
            }
        }
        int r = TruncIndex(image->fCoreK * static_cast<float>(col) + image->fCoreB);
        uint8_t search[4 * kMaxSymHalf + 1];
        int m = 0;
        method.Reset();
        // The search buffer holds 4 * 16 + 1 samples, so an a above 16 skips the core search.
        const bool found = a <= kMaxSymHalf && SymmetricShift(frame, col, r, a, search, &m);
        if (found) {
            r += m;
            float refined = 0;
            if (method.Core(frame, col, r, a, &refined)) {
                core.Add(col - first, refined);
            }
        }
        if (trace != nullptr) {
            fprintf(trace, "%d,%d,%d,", tag, col, r);
            if (found) {
                TraceSamples(trace, search, 4 * a + 1);
            }
            method.Trace(trace);
        }
    }
    StoreLines(image, upper, lower, core, kQuarticFirstLimit, kQuarticSecondLimit, first, trace, tag);
}

}  // namespace

// a is the symmetric-search half width and the trace slot; b is the quartic half width, for which
// FitPoly4 has tables at 2, 3, 4 and 6.
int CalCoreAndCladQuartic(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* image, int a, int b,
                          int debug)
{
    if (frame != nullptr && image != nullptr) {
        QuarticMethod method{b, {}};
        WholeLengthLines(frame, camera, side, image, a, SlotTrace(a, debug), method);
    }
    return 0;
}

// a is both the symmetric-search and the quadratic half width; FitPoly2 has tables for 2 to 4.
int CalCoreAndCladConic(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* image, int a, int debug)
{
    if (frame != nullptr && image != nullptr) {
        ConicMethod method;
        WholeLengthLines(frame, camera, side, image, a, SlotTrace(a, debug), method);
    }
    return 0;
}

// Whole-length lines found without the recorded cladding rows. Walks start 15 rows inside each
// cladding edge and move outward to the first row brighter than the shadow that is not darker than
// its outer neighbour. Each of the three rows then gets a symmetric search of half width a and a
// FitConicInt parabola, accepted when its quadratic coefficient is below -0.5.
int CalCoreAndClad(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* image, int a, int debug)
{
    if (frame == nullptr || image == nullptr) {
        return 0;
    }
    FILE* trace = debug != 0 ? GetFid() : nullptr;
    int first = 0;
    int end = 0;
    BandWholeLength(image->fEndfacePos, side, &first, &end);
    const int tag = (camera * 2 + side) * 4;
    const int s = TruncByte(image->fShadowBright);
    const float half = image->fCladWidth / 2;
    const int upStart = TruncSigned(image->fCladCenter - half) + kWalkInset;
    const int downStart = TruncSigned(image->fCladCenter + half) - kWalkInset;
    PointList upper;
    PointList lower;
    PointList core;
    upper.limit = lower.limit = core.limit = kWholeMaxPoints;
    // The walks compare a row with its neighbour: both must lie in the frame.
    const bool walkable = upStart >= 1 && upStart <= kFrameH - 2 && downStart >= 1 && downStart <= kFrameH - 2;
    for (int col = first; col < end && walkable; ++col) {
        int up = upStart;
        for (;;) {
            const int p = Pixel(frame, up, col);
            const int q = Pixel(frame, up - 1, col);
            // The walk also stops on reaching kRowFirst going up, or on passing kRowLast going
            // down.
            if ((p > s && (p >= q || up <= kRowFirst)) || up <= kRowFirst) {
                break;
            }
            --up;
        }
        int down = downStart;
        for (;;) {
            const int p = Pixel(frame, down, col);
            const int q = Pixel(frame, down + 1, col);
            if ((p > s && (p >= q || down > kRowLast)) || down > kRowLast) {
                break;
            }
            ++down;
        }
        // Rows searched in this column: the upper crest, the lower crest, and the current core
        // line.
        const int rows[3] = {up, down, TruncIndex(image->fCoreK * static_cast<float>(col) + image->fCoreB)};
        PointList* lists[3] = {&upper, &lower, &core};
        const int tags[3] = {tag + 1, tag + 2, tag};
        for (int f = 0; f < 3; ++f) {
            uint8_t search[4 * kMaxSymHalf + 1];
            int m = 0;
            int r = rows[f];
            uint8_t samples[2 * kMaxSymHalf + 1];
            float c[3] = {0, 0, 0};
            float x = 0;
            const bool taken = a >= 1 && a <= kMaxSymHalf && SymmetricShift(frame, col, r, a, search, &m) &&
                               ReadColumn(frame, col, r + m - a, 2 * a + 1, samples);
            if (taken) {
                r += m;
                FitConicInt(samples, a, &c[0], &c[1], &c[2]);
                c[0] = 0;
                if (c[2] < kPeakCurvature) {
                    x = c[1] / (-2.0f * c[2]);
                    lists[f]->Add(col - first, static_cast<float>(r) + x);
                }
            }
            if (trace != nullptr) {
                fprintf(trace, "%d,%d,%d,", tags[f], col, r);
                if (taken) {
                    TraceSamples(trace, samples, 2 * a + 1);
                }
                fprintf(trace, "%f,%f,%f,%f\r\n", 0.0, c[1], c[2], static_cast<float>(r) + x);
            }
        }
    }
    // Each traced line carries 2a + 4 zero fields.
    StoreLines(image, upper, lower, core, kQuarticFirstLimit, kQuarticSecondLimit, first, trace, tag, 2 * a + 4);
    return 0;
}

// method also serves as the half width. 2 selects the integer-sample fit with half width 2; any
// other value from 1 to 29 selects the float-sample fit with that half width; values outside that
// range measure nothing.
int GetCoreKBWholeLine(int debug, int method)
{
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    for (int i = 0; i < kImages; ++i) {
        const uint8_t camera = static_cast<uint8_t>(i / 2);
        const uint8_t side = static_cast<uint8_t>(i % 2);
        if (method == 2) {
            CalKBWholeLineInt(ImageFrame(i), camera, side, ImageInfo(fibre, i), method, debug);
        } else {
            CalKBWholeLine(ImageFrame(i), camera, side, ImageInfo(fibre, i), method, debug);
        }
    }
    return 0;
}

// Core line of each image through two profile centres from the bright-wave table, which holds
// eight profiles of kWaveRows values, two per image. One centre is at a fixed column, the other 48
// columns outside the end face. Example: row 240 at column 24 and row 242 at column 272 give k =
// -2 / -248 ≈ 0.00806 and b ≈ 239.81.
int GetCoreKB_QuickWholeLine(int h)
{
    const uint8_t* table = GetTable_BrightWave();
    if (table == nullptr) {
        return 0;
    }
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    // Per image: first column and profile, second column and profile (-1: from the end face).
    struct QuickPoints {
        int col1, wave1, col2, wave2;
    };
    constexpr int kFromFace = -1;
    constexpr int kFaceDistance = 48;
    // The left images pair column 24 with the face point; the right images pair the face point
    // with column 616 (X) or 456 (Y).
    const QuickPoints points[kImages] = {{24, 0, kFromFace, 1}, {kFromFace, 2, 616, 3}, {24, 4, kFromFace, 5},
                                         {kFromFace, 6, 456, 7}};
    for (int i = 0; i < kImages; ++i) {
        APPFIBER_INFO* image = ImageInfo(fibre, i);
        const float e = image->fEndfacePos;
        const int face = i % 2 == 0 ? TruncIndex(e - kFaceDistance) : TruncIndex(e + kFaceDistance);
        const int c1 = points[i].col1 == kFromFace ? face : points[i].col1;
        const int c2 = points[i].col2 == kFromFace ? face : points[i].col2;
        const float y1 = CalBrightWaveCenter(h, image, table + kWaveRows * points[i].wave1);
        const float y2 = CalBrightWaveCenter(h, image, table + kWaveRows * points[i].wave2);
        // Two points in one column give no line: the image keeps its line.
        if (c1 == c2) {
            continue;
        }
        // The slope is taken between the two measured columns, and the intercept is extrapolated
        // to column 0.
        const float k = (y1 - y2) / static_cast<float>(c1 - c2);
        const float b = y1 - static_cast<float>(c1) * k;
        image->fCoreK = k;
        image->fCoreB = b;
        printf("%s k=%f,b=%f\r\n", kImageName[i], k, b);
    }
    return 0;
}

// ===========================================================================
// Core-line statistics over several frames

namespace {

constexpr int kFrames = 3;

bool ValidFrameIndex(int n) { return n >= 0 && n < kFrames; }
bool ValidFrameCount(int n) { return n >= 1 && n <= kFrames; }

// The value at the index FindMax gives.
float LargestOf(const float* v, int n) { return v[FindMax(v, n)]; }

void PrintAverages(const char* what, const float (*k)[4], const float (*b)[4])
{
    for (int i = 0; i < kImages; ++i) {
        printf("%s  %s k=%f,b=%f\n", kImageName[i], what, k[0][i], b[0][i]);
    }
}

void PrintCorrections() { printf("fXLavg=%f,fXRavg=%f,fYLavg=%f,fYRavg=%f\r\n", fXLavg, fXRavg, fYLavg, fYRavg); }

// Per image, the mean whole-line intercept minus the mean FPGA intercept, so row 0 must already
// hold the means.
void CorrectionsFromCore()
{
    fXLavg = fWholeLineB[0][0] - fFpgaB[0][0];
    fXRavg = fWholeLineB[0][1] - fFpgaB[0][1];
    fYLavg = fWholeLineB[0][2] - fFpgaB[0][2];
    fYRavg = fWholeLineB[0][3] - fFpgaB[0][3];
}

// Core spreads over the frames (sorted intercepts): fErrorB[0..3], fMaxErrorCore.
void CoreSpreads(int n)
{
    static const char* const kNames[kImages] = {"Error CoreXLB=%f\r\n", "Error CoreXRB=%f\r\n", "Error CoreYLB=%f\r\n",
                                                "Error CoreYRB=%f\r\n"};
    // The intercepts must be sorted from largest to smallest, with row 0 not yet averaged, so that
    // row 0 minus row n - 1 is each image's spread. Example: 241.2, 240.9 and 240.5 give 0.7.
    for (int i = 0; i < kImages; ++i) {
        fErrorB[i] = fWholeLineB[0][i] - fWholeLineB[n - 1][i];
        printf(kNames[i], fErrorB[i]);
    }
    fMaxErrorCore = LargestOf(fErrorB, kImages);
    // The largest spread is kept in slot 0, where CoreDisagreement includes it.
    fErrorB[0] = fMaxErrorCore;
}

// The corrections from the core lines, printed with the averaged lines of both methods.
void ReportWholeAndFpga()
{
    // The corrections are derived here from the means, so the tables must already be averaged.
    CorrectionsFromCore();
    puts("for crash\r");
    PrintCorrections();
    PrintAverages("WholeLine", fWholeLineK, fWholeLineB);
    PrintAverages("FPGA", fFpgaK, fFpgaB);
}

// The core disagreement also grows with the difference between the two methods.
void CoreDisagreement()
{
    // Must follow CoreSpreads and the corrections. Slot 0 still holds the largest spread, slots 1
    // to 4 get the correction sizes, and the largest of the five becomes fMaxErrorCore.
    fErrorB[1] = std::fabs(fXLavg);
    fErrorB[2] = std::fabs(fXRavg);
    fErrorB[3] = std::fabs(fYLavg);
    fErrorB[4] = std::fabs(fYRavg);
    fMaxErrorCore = LargestOf(fErrorB, 5);
}

// Both core-line sources leave their lines in the record's core fields.
void CopyRow(float (*k)[4], float (*b)[4], int n)
{
    // Copies the four records' current core lines into row n.
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    for (int i = 0; i < kImages; ++i) {
        const APPFIBER_INFO* image = ImageInfo(fibre, i);
        k[n][i] = image->fCoreK;
        b[n][i] = image->fCoreB;
    }
}

// Mask bit 2 restores the slopes and bit 1 the intercepts, from row 0, which after a Handle* call
// holds the means.
void RestoreCore(const float (*k)[4], const float (*b)[4], int mask)
{
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    for (int i = 0; i < kImages; ++i) {
        APPFIBER_INFO* image = ImageInfo(fibre, i);
        if ((mask & 2) != 0) {
            image->fCoreK = k[0][i];
        }
        if ((mask & 1) != 0) {
            image->fCoreB = b[0][i];
        }
    }
}

}  // namespace

// n is the frame, 0 to 2. The records must hold the whole-line fit's core lines when this runs,
// since the FPGA lines later land in the same fields.
void DeduceWholeLineKB(int n)
{
    if (ValidFrameIndex(n)) {
        CopyRow(fWholeLineK, fWholeLineB, n);
    }
}

// Same copy, taken while the records hold the FPGA core lines.
void DeduceFpgaKB(int n)
{
    if (ValidFrameIndex(n)) {
        CopyRow(fFpgaK, fFpgaB, n);
    }
}

// Copies both cladding lines of the four images into row n.
void DeduceCladKB(int n)
{
    if (!ValidFrameIndex(n)) {
        return;
    }
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    for (int i = 0; i < kImages; ++i) {
        const APPFIBER_INFO* image = ImageInfo(fibre, i);
        fUpCladK[n][i] = image->fCladUpK;
        fUpCladB[n][i] = image->fCladUpB;
        fLowCladK[n][i] = image->fCladLowK;
        fLowCladB[n][i] = image->fCladLowB;
    }
}

// Sorts each column of a count x stride table from largest to smallest by selection. Only the
// table passed in moves, so sorting the intercepts leaves the slope rows in frame order; the later
// means do not depend on row order.
void SortKB(float* table, int count, int stride)
{
    for (int c = 0; c < stride; ++c) {
        for (int j = 0; j < count; ++j) {
            int best = j;
            for (int r = j + 1; r < count; ++r) {
                if (table[r * stride + c] > table[best * stride + c]) {
                    best = r;
                }
            }
            std::swap(table[j * stride + c], table[best * stride + c]);
        }
    }
}

// Writes each column's mean over the first count rows into row 0, in place; the other rows keep
// their values. A count of zero or less leaves the table alone.
void MeanKB(float* table, int count, int stride)
{
    if (count <= 0) {
        return;
    }
    for (int c = 0; c < stride; ++c) {
        float sum = 0;
        for (int r = 0; r < count; ++r) {
            sum += table[r * stride + c];
        }
        table[c] = sum / static_cast<float>(count);
    }
}

// Order matters throughout. Intercepts are sorted before the spreads, the spreads are taken before
// MeanKB overwrites row 0, the corrections come after the means, and each stage reuses fErrorB. n
// is the frame count, 1 to 3.
void HandleAllKB(int n)
{
    if (!ValidFrameCount(n)) {
        return;
    }
    SortKB(&fWholeLineB[0][0], n, kImages);
    SortKB(&fUpCladB[0][0], n, kImages);
    SortKB(&fLowCladB[0][0], n, kImages);

    static const char* const kClad[8] = {"Error UpCladXLB=%f\r\n",  "Error UpCladXRB=%f\r\n",  "Error UpCladYLB=%f\r\n",
                                         "Error UpCladYRB=%f\r\n",  "Error LowCladXLB=%f\r\n", "Error LowCladXRB=%f\r\n",
                                         "Error LowCladYLB=%f\r\n", "Error LowCladYRB=%f\r\n"};
    // Cladding spreads go to slots 0 to 3 (upper) and 4 to 7 (lower).
    for (int i = 0; i < kImages; ++i) {
        fErrorB[i] = fUpCladB[0][i] - fUpCladB[n - 1][i];
        fErrorB[kImages + i] = fLowCladB[0][i] - fLowCladB[n - 1][i];
    }
    fMaxErrorClad = LargestOf(fErrorB, 8);
    for (int i = 0; i < 8; ++i) {
        printf(kClad[i], fErrorB[i]);
    }
    CoreSpreads(n);

    for (float* table : {&fWholeLineK[0][0], &fWholeLineB[0][0], &fFpgaK[0][0], &fFpgaB[0][0], &fUpCladK[0][0],
                         &fUpCladB[0][0], &fLowCladK[0][0], &fLowCladB[0][0]}) {
        MeanKB(table, n, kImages);
    }
    ReportWholeAndFpga();
    PrintAverages("UpClad", fUpCladK, fUpCladB);
    PrintAverages("LowClad", fLowCladK, fLowCladB);
    CoreDisagreement();

    // Left-right differences of the mean cladding intercepts, in the order upper X, upper Y, lower
    // X, lower Y.
    fErrorB[0] = std::fabs(fUpCladB[0][0] - fUpCladB[0][1]);
    fErrorB[1] = std::fabs(fUpCladB[0][2] - fUpCladB[0][3]);
    fErrorB[2] = std::fabs(fLowCladB[0][0] - fLowCladB[0][1]);
    fErrorB[3] = std::fabs(fLowCladB[0][2] - fLowCladB[0][3]);
    fMaxErrorCladB = LargestOf(fErrorB, 4);
}

// Core-only variant: the spreads, means and corrections of the whole-line and FPGA tables, without
// the cladding tables.
void HandleWholeAndFpgaKB(int n)
{
    if (!ValidFrameCount(n)) {
        return;
    }
    SortKB(&fWholeLineB[0][0], n, kImages);
    CoreSpreads(n);
    for (float* table : {&fWholeLineK[0][0], &fWholeLineB[0][0], &fFpgaB[0][0], &fFpgaK[0][0]}) {
        MeanKB(table, n, kImages);
    }
    ReportWholeAndFpga();
    CoreDisagreement();
}

// Corrections from unsorted means, without spreads; fMaxErrorCore is left as it was.
void HandleCoreCalB(int n)
{
    if (!ValidFrameCount(n)) {
        return;
    }
    MeanKB(&fFpgaB[0][0], n, kImages);
    MeanKB(&fWholeLineB[0][0], n, kImages);
    CorrectionsFromCore();
    printf("favgError XL=%f,XR=%f,YL=%f,YR=%f\n", fXLavg, fXRavg, fYLavg, fYRavg);
}

// Corrections against the cladding midline: (upper + lower) / 2 minus the FPGA intercept of each
// image, all taken from the means.
void HandleCladCalB(int n)
{
    if (!ValidFrameCount(n)) {
        return;
    }
    for (float* table : {&fFpgaB[0][0], &fUpCladK[0][0], &fUpCladB[0][0], &fLowCladK[0][0], &fLowCladB[0][0]}) {
        MeanKB(table, n, kImages);
    }
    float* corrections[kImages] = {&fXLavg, &fXRavg, &fYLavg, &fYRavg};
    for (int i = 0; i < kImages; ++i) {
        *corrections[i] = (fUpCladB[0][i] + fLowCladB[0][i]) / 2 - fFpgaB[0][i];
    }
    printf("favgError XL=%f,XR=%f,YL=%f,YR=%f\n", fXLavg, fXRavg, fYLavg, fYRavg);
}

// Offsets of the whole-line means and of the FPGA means through CalCoreOffSet. Only the left
// corrections get the difference; the right ones are zeroed. The records keep the FPGA means
// afterwards, because that restore runs last.
void HandleCoreKB_Quick()
{
    float frameX = 0;
    float frameY = 0;
    float unitX = 0;
    float unitY = 0;
    RestoreWholeLineKB(3);
    CalCoreOffSet(&frameX, &frameY);
    RestoreFpgaKB(3);
    CalCoreOffSet(&unitX, &unitY);
    fXLavg = frameX - unitX;
    fXRavg = 0;
    fYLavg = frameY - unitY;
    fYRavg = 0;
}

// 1 when the core spread or disagreement exceeds 4 rows.
int JudgeCoreKB() { return fMaxErrorCore > kCoreSpreadLimit ? 1 : 0; }

// Also fails when any image's fCoreOffSet, which CalEccentric sets, exceeds 2.5 rows in size.
int JudgeCladKB()
{
    if (fMaxErrorClad > kCladSpreadLimit || fMaxErrorCladB > kCladLeftRightLimit) {
        return 1;
    }
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    for (int i = 0; i < kImages; ++i) {
        if (std::fabs(ImageInfo(fibre, i)->fCoreOffSet) > kEccentricLimit) {
            return 1;
        }
    }
    return 0;
}

void RestoreWholeLineKB(int mask) { RestoreCore(fWholeLineK, fWholeLineB, mask); }

void RestoreFpgaKB(int mask) { RestoreCore(fFpgaK, fFpgaB, mask); }

// Sets each core line to the midline of the mean cladding lines.
void RestoreCladKB(int mask)
{
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    for (int i = 0; i < kImages; ++i) {
        APPFIBER_INFO* image = ImageInfo(fibre, i);
        if ((mask & 2) != 0) {
            image->fCoreK = (fUpCladK[0][i] + fLowCladK[0][i]) / 2;
        }
        if ((mask & 1) != 0) {
            image->fCoreB = (fUpCladB[0][i] + fLowCladB[0][i]) / 2;
        }
    }
}

// Writes all three frame rows of the whole-line and FPGA tables; after a Handle* call, row 0 is
// the mean.
void SaveAllKBToFile(FILE* file)
{
    if (file == nullptr) {
        return;
    }
    for (int r = 0; r < kFrames; ++r) {
        for (int i = 0; i < kImages; ++i) {
            fprintf(file, "%10.6f, %10.6f,", fWholeLineK[r][i], fWholeLineB[r][i]);
        }
    }
    fprintf(file, "\r\n");
    for (int r = 0; r < kFrames; ++r) {
        for (int i = 0; i < kImages; ++i) {
            fprintf(file, "%10.6f, %10.6f,", fFpgaK[r][i], fFpgaB[r][i]);
        }
    }
    fprintf(file, "\r\n");
}

// ===========================================================================
// Eccentricity compensation

void CalEccentric()
{
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    float offsets[kImages];
    for (int i = 0; i < kImages; ++i) {
        APPFIBER_INFO* image = ImageInfo(fibre, i);
        const float kc = (fUpCladK[0][i] + fLowCladK[0][i]) * 0.5f;
        const float bc = (fUpCladB[0][i] + fLowCladB[0][i]) * 0.5f;
        const float x = image->fEndfacePos;
        // Offset of the core line from the mean cladding midline at the end-face column. Example:
        // midline 240.0 + 0.01x and core 239.0 + 0.01x give 1.0 at any face column.
        offsets[i] = (kc - image->fCoreK) * x + (bc - image->fCoreB);
        image->fCoreOffSet = offsets[i];
    }
    printf("CoreOffSet=%f,%f,%f,%f\r\n", offsets[0], offsets[1], offsets[2], offsets[3]);
}

namespace {

// Adjusts the corrections of one view; their difference changes by at most the limit.
void CompensateView(float f, float eL, float eR, float* left, float* right)
{
    // When the scaled offsets would change the two corrections' difference by more than
    // kCompensationLimit, both are scaled so the difference changes by exactly the limit, keeping
    // each sign. Equal offsets never pass the test, so d is not 0. Example f 0.5, eL 2, eR -1: 1.5
    // > 0.4 and d 3, so left drops 0.267 and right rises 0.133, a change of 0.4.
    if (std::fabs(f * eL - f * eR) > kCompensationLimit) {
        const float d = std::fabs(eL - eR);
        *left -= eL * kCompensationLimit / d;
        *right -= eR * kCompensationLimit / d;
    } else {
        *left -= eL * f;
        *right -= eR * f;
    }
}

}  // namespace

// Applies CompensateView to each view with its two records' core offsets, printing the corrections
// before and after.
void CompensateEcctric(float f)
{
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    puts("before CompensateEcctric:");
    printf("fXLavg:%f,fXRavg:%f,fYLavg:%f,fYRavg:%f\n", fXLavg, fXRavg, fYLavg, fYRavg);
    CompensateView(f, fibre->graX.infL.fCoreOffSet, fibre->graX.infR.fCoreOffSet, &fXLavg, &fXRavg);
    CompensateView(f, fibre->graY.infL.fCoreOffSet, fibre->graY.infR.fCoreOffSet, &fYLavg, &fYRavg);
    puts("after CompensateEcctric:");
    printf("fXLavg:%f,fXRavg:%f,fYLavg:%f,fYRavg:%f\n", fXLavg, fXRavg, fYLavg, fYRavg);
}

// Adds each correction to its record's core intercept; a repeated call adds it again.
void CompensateB()
{
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    const float corrections[kImages] = {fXLavg, fXRavg, fYLavg, fYRavg};
    for (int i = 0; i < kImages; ++i) {
        APPFIBER_INFO* image = ImageInfo(fibre, i);
        image->fCoreB = image->fCoreB + corrections[i];
    }
}

// Subtracts f times each image's core offset from its intercept, with no cap.
void CompensateEcctricByApp(float f)
{
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    for (int i = 0; i < kImages; ++i) {
        APPFIBER_INFO* image = ImageInfo(fibre, i);
        image->fCoreB = image->fCoreB - image->fCoreOffSet * f;
    }
}

// ===========================================================================
// Whole-line and cladding-line fits

namespace {

// Acceptance thresholds on the quadratic coefficient, for the float fits and the integer fits.
constexpr float kWholeAccept = -1.5f;
constexpr float kWholeIntAccept = -0.5f;
constexpr int kWholeInset = 10;       // start rows inside the cladding border

// Float samples go to FitConic, byte samples to FitConicInt.
enum class SampleKind { Float, Byte };

// One column of the whole-length fits: symmetry search of half width h around m,
// parabola through the 2h + 1 samples around the shifted row, and the point when
// the parabola is a clear peak.
void WholeLinePoint(const uint8_t* frame, int col, int m, int h, SampleKind kind, float accept, int first,
                    PointList& list, FILE* trace, int tag, bool traceShift)
{
    // The raw window is sized for the largest half width, 29.
    uint8_t raw[4 * kWholeMaxHalf + 1];
    int s = 0;
    // A search window past the frame edge skips the column without tracing it.
    if (!SymmetricShift(frame, col, m, h, raw, &s)) {
        return;
    }
    m += s;
    if (trace != nullptr) {
        if (traceShift) {
            fprintf(trace, "%d,%d,%d,%d,", tag, col, m, s);
        } else {
            fprintf(trace, "%d,%d,%d,", tag, col, m);
        }
    }
    uint8_t bytes[2 * kWholeMaxHalf + 1];
    float samples[2 * kWholeMaxHalf + 1];
    ReadColumn(frame, col, m - h, 2 * h + 1, bytes);
    float a0 = 0;
    float a1 = 0;
    float a2 = 0;
    if (kind == SampleKind::Float) {
        for (int k = 0; k < 2 * h + 1; ++k) {
            samples[k] = static_cast<float>(bytes[k]);
            if (trace != nullptr) {
                fprintf(trace, "%f,", samples[k]);
            }
        }
        FitConic(samples, h, &a0, &a1, &a2);
    } else {
        TraceSamples(trace, bytes, 2 * h + 1);
        FitConicInt(bytes, h, &a0, &a1, &a2);
        a0 = 0;   // the integer fit gives no constant term
    }
    // A flat parabola has no centre; it is traced at the row and not accepted.
    const float centre = a2 != 0.0f ? static_cast<float>(m) + a1 / (a2 * -2.0f) : static_cast<float>(m);
    if (trace != nullptr) {
        fprintf(trace, "%f,%f,%f,%f\r\n", a0, a1, a2, centre);
    }
    // A flat fit is never accepted, since accept is negative.
    if (a2 < accept) {
        list.Add(col - first, centre);
    }
}

// The whole-length fits trace a line with zero fields for their 2h + 1 samples and three more.
int WholeLineZeros(int h) { return 2 * h + 4; }

// Half widths 1 to 29, the range the sample buffers hold.
bool ValidWholeHalf(int h) { return h >= 1 && h <= kWholeMaxHalf; }

// Rows where the cladding walks start, inside the dark borders.
void InsetRows(const APPFIBER_INFO* info, int inset, int* u, int* v)
{
    // Example: centre 240, width 125 and inset 10 give 187 and 292.
    const float half = info->fCladWidth / 2;
    *u = TruncSigned(info->fCladCenter - half) + inset;
    *v = TruncSigned(info->fCladCenter + half) - inset;
}

// Both start rows and their neighbours inside the frame.
bool WalkRowsValid(int u, int v) { return u >= 1 && u <= kFrameH - 2 && v >= 1 && v <= kFrameH - 2; }

// Core-line fits over the whole length, float (first) or integer (second) samples.
int WholeLineFit(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* info, int h, int debug,
                 bool integer)
{
    // Core line through the middle of each column's dark cladding shadow, refined by
    // WholeLinePoint. The integer variant walks outward from the inset rows while pixels are
    // darker than the threshold. The float variant takes the first and last rows at or below the
    // threshold, scanning inward from kRowFirst and kRowLast + 1. A column whose rows cross ends
    // the call with the record's line unchanged.
    if (frame == nullptr || info == nullptr || !ValidWholeHalf(h)) {
        return 0;
    }
    FILE* trace = debug != 0 ? GetFid() : nullptr;
    int first = 0;
    int end = 0;
    BandWholeLength(info->fEndfacePos, side, &first, &end);
    const uint8_t t = TruncByte(info->fShadowBright);
    const int tag = (camera * 2 + side) * 4;
    int u = 0;
    int v = 0;
    InsetRows(info, kWholeInset, &u, &v);
    // Only the integer walk reads the inset rows and their neighbours.
    if (integer && !WalkRowsValid(u, v)) {
        return 0;
    }
    PointList points;
    points.limit = kWholeMaxPoints;
    for (int col = first; col < end; ++col) {
        int top = 0;
        int bottom = 0;
        if (integer) {
            top = u;
            while (top > kRowFirst && Pixel(frame, top, col) < t) {
                --top;
            }
            bottom = v;
            while (bottom <= kRowLast && Pixel(frame, bottom, col) < t) {
                ++bottom;
            }
            if (bottom < top) {
                return 0;
            }
        } else {
            top = kRowLast + 1;
            for (int r = kRowFirst; r <= kRowLast; ++r) {
                if (Pixel(frame, r, col) <= t) {
                    top = r;
                    break;
                }
            }
            bottom = kRowFirst;
            for (int r = kRowLast + 1; r > kRowFirst; --r) {
                if (Pixel(frame, r, col) <= t) {
                    bottom = r;
                    break;
                }
            }
            if (top > bottom) {
                return 0;
            }
        }
        WholeLinePoint(frame, col, (top + bottom) / 2, h, integer ? SampleKind::Byte : SampleKind::Float,
                       integer ? kWholeIntAccept : kWholeAccept, first, points, trace, tag, false);
    }
    // The first rejection limit is 0.3 rows for the integer fit and 0.4 for the float fit; the
    // second is 0.3 for both.
    FitRejectingLine(info, FittedLine::Core, points, integer ? 0.3f : 0.4f, 0.3f, first, trace, tag,
                     WholeLineZeros(h));
    return 0;
}

// Upper and lower cladding lines with limits 0.4 and 0.3 rows, each printed when print is set.
void StoreCladLines(APPFIBER_INFO* info, PointList& upper, PointList& lower, int first, FILE* trace, int tag, int h,
                    bool print)
{
    FitRejectingLine(info, FittedLine::CladUp, upper, 0.4f, 0.3f, first, trace, tag, WholeLineZeros(h));
    if (print) {
        printf("Up  fk=%f,fb=%f\r\n", info->fCladUpK, info->fCladUpB);
    }
    FitRejectingLine(info, FittedLine::CladLow, lower, 0.4f, 0.3f, first, trace, tag, WholeLineZeros(h));
    if (print) {
        printf("Low fk=%f,fb=%f\r\n", info->fCladLowK, info->fCladLowB);
    }
}

}  // namespace

int CalKBWholeLine(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* info, int h, int debug)
{
    return WholeLineFit(frame, camera, side, info, h, debug, false);
}

int CalKBWholeLineInt(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* info, int h, int debug)
{
    return WholeLineFit(frame, camera, side, info, h, debug, true);
}

// Cladding lines from the crest of the bright fringe outside each dark border. The walk passes
// dark rows and rows whose outer neighbour is brighter, then WholeLinePoint refines around the
// crest.
int CalCladKB(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* info, int h, int debug)
{
    if (frame == nullptr || info == nullptr || !ValidWholeHalf(h)) {
        return 0;
    }
    FILE* trace = debug != 0 ? GetFid() : nullptr;
    int first = 0;
    int end = 0;
    BandWholeLength(info->fEndfacePos, side, &first, &end);
    const int t = TruncByte(info->fShadowBright);
    const int tag = (camera * 2 + side) * 4;
    int u = 0;
    int v = 0;
    InsetRows(info, kWholeInset, &u, &v);
    PointList upper;
    PointList lower;
    upper.limit = lower.limit = kWholeMaxPoints;
    for (int col = first; col < end && WalkRowsValid(u, v); ++col) {
        // Out through the dark border to the crest of the bright fringe.
        int up = u;
        while (up > kRowFirst) {
            const int p = Pixel(frame, up, col);
            // Stops at the first row that is not darker than the threshold and not climbing
            // outward; a pixel exactly at the threshold stops it.
            if (!(p < t || (p > t && Pixel(frame, up - 1, col) > p))) {
                break;
            }
            --up;
        }
        int down = v;
        while (down <= kRowLast) {
            const int p = Pixel(frame, down, col);
            if (!(p < t || (p > t && Pixel(frame, down + 1, col) > p))) {
                break;
            }
            ++down;
        }
        WholeLinePoint(frame, col, up, h, SampleKind::Float, kWholeAccept, first, upper, trace, tag + 1, false);
        WholeLinePoint(frame, col, down, h, SampleKind::Float, kWholeAccept, first, lower, trace, tag + 2, false);
    }
    StoreCladLines(info, upper, lower, first, trace, tag, h, false);
    return 0;
}

// Integer variant: starting 5 rows inside each recorded cladding row, the brightest of 15 rows
// going outward (the nearer on ties) seeds the symmetric search.
int CalCladKBInt(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* info, int h, int debug)
{
    if (frame == nullptr || info == nullptr || !ValidWholeHalf(h)) {
        return 0;
    }
    FILE* trace = debug != 0 ? GetFid() : nullptr;
    printf("CladUp,CladDown,CoreUp,CoreDown\n");
    printf("%d,%d,%d,%d\n", info->iCladUp, info->iCladDown, info->iCoreUp, info->iCoreDown);
    int first = 0;
    int end = 0;
    BandWholeLength(info->fEndfacePos, side, &first, &end);
    const int tag = (camera * 2 + side) * 4;
    const int upRow = static_cast<uint16_t>(info->iCladUp) + kCladSearchHalf;
    const int downRow = static_cast<uint16_t>(info->iCladDown) - kCladSearchHalf;
    constexpr int kRows = 15;
    PointList upper;
    PointList lower;
    upper.limit = lower.limit = kWholeMaxPoints;
    // All 15 rows of both searches must lie in the frame, or no column is measured.
    const bool inFrame = RowInFrame(upRow) && RowInFrame(upRow - (kRows - 1)) && RowInFrame(downRow) &&
                         RowInFrame(downRow + (kRows - 1));
    for (int col = first; col < end && inFrame; ++col) {
        int up = upRow;
        int down = downRow;
        for (int k = 1; k < kRows; ++k) {
            if (Pixel(frame, upRow - k, col) > Pixel(frame, up, col)) {
                up = upRow - k;
            }
            if (Pixel(frame, downRow + k, col) > Pixel(frame, down, col)) {
                down = downRow + k;
            }
        }
        WholeLinePoint(frame, col, up, h, SampleKind::Byte, kWholeAccept, first, upper, trace, tag + 1, true);
        WholeLinePoint(frame, col, down, h, SampleKind::Byte, kWholeAccept, first, lower, trace, tag + 2, true);
    }
    StoreCladLines(info, upper, lower, first, trace, tag, h, true);
    return 0;
}

// Core row of one brightness profile. It walks outward past the dark rows from 15 rows inside the
// cladding edges, takes the middle, shifts it by a symmetric search of half width h and refines it
// with a FitConicInt parabola. It falls back to the integer middle when the search leaves the
// profile or the fit is flat.
float CalBrightWaveCenter(int h, const APPFIBER_INFO* info, const uint8_t* profile)
{
    const uint8_t t = TruncByte(info->fShadowBright);
    int u = 0;
    int v = 0;
    InsetRows(info, kWalkInset, &u, &v);
    // Clamped so that both walks start inside the profile.
    u = std::clamp(u, 0, kWaveRows - 1);
    v = std::clamp(v, 0, kWaveRows - 1);
    while (profile[u] < t && u > kRowFirst) {
        --u;
    }
    while (v <= kRowLast && profile[v] < t) {
        ++v;
    }
    int m = (u + v) / 2;
    int s = 0;
    if (!ValidWholeHalf(h) || !SymmetricShiftProfile(profile, m, h, &s)) {
        return static_cast<float>(m);
    }
    m += s;
    float c[3] = {0, 0, 0};
    FitConicInt(profile + m - h, h, &c[0], &c[1], &c[2]);
    if (c[2] == 0.0f) {
        return static_cast<float>(m);
    }
    return static_cast<float>(m) + c[1] / (c[2] * -2.0f);
}

// Core row from a parabola over the profile around the cladding centre, half the core width either
// side, at most 49. Example: iCoreUp 230 and iCoreDown 250 give half 10 and 21 samples. The record
// gets a flat line (slope 0) at the vertex row; -1 when the window leaves the profile.
int CalCoreCenter(const uint8_t* profile, APPFIBER_INFO* info)
{
    constexpr int kMaxCoreHalf = 49;
    const int r = TruncSigned(info->fCladCenter);
    const int w = std::min<int>(static_cast<uint16_t>((info->iCoreDown - info->iCoreUp) / 2), kMaxCoreHalf);
    // Without a window inside the profile there is no centre to fit.
    if (w < 1 || r - w < 0 || r + w >= kWaveRows) {
        return -1;
    }
    float samples[2 * kMaxCoreHalf + 1];
    for (int k = 0; k < 2 * w + 1; ++k) {
        samples[k] = static_cast<float>(profile[r - w + k]);
    }
    float c[3] = {0, 0, 0};
    FitConicEx(samples, w, &c[0], &c[1], &c[2]);
    const float centre = c[2] != 0.0f ? static_cast<float>(r) + c[1] / (c[2] * -2.0f) : static_cast<float>(r);
    printf("fA[0]=%f,fA[1]=%f,fA[2]=%f,", c[0], c[1], c[2]);
    printf("wCladCenter=%d,wCoreHalfW=%d,Center=%f\n", r, w, centre);
    info->fCoreK = 0;
    info->fCoreB = centre;
    return 0;
}

// Both cladding rows of a profile. From 4 rows inside each recorded edge, the brightest of 15 rows
// going outward is refined by a FitConicInt parabola of half width h, and the result is stored as
// a flat line (slope 0).
int CalCladCenter(const uint8_t* profile, APPFIBER_INFO* info, int h)
{
    constexpr int kRows = 15;
    constexpr int kStep = 4;
    if (!ValidWholeHalf(h)) {
        return -1;
    }
    // The brightest of 15 rows going outward from s (dir -1 up, +1 down), then the vertex.
    auto edge = [&](int s, int dir, int* pos, float* row) {
        int best = 0;
        for (int k = 1; k < kRows; ++k) {
            if (profile[s + dir * k] > profile[s + dir * best]) {
                best = k;
            }
        }
        *pos = best;
        const int c = s + dir * best;
        *row = static_cast<float>(c);
        // Near the profile ends, the brightest row is used unrefined.
        if (c - h < 0 || c + h >= kWaveRows) {
            return c;
        }
        float f[3] = {0, 0, 0};
        FitConicInt(profile + c - h, h, &f[0], &f[1], &f[2]);
        if (f[2] != 0.0f) {
            *row = static_cast<float>(c) + f[1] / (f[2] * -2.0f);
        }
        return c;
    };
    const int up0 = static_cast<uint16_t>(info->iCladUp) + kStep;
    const int down0 = static_cast<uint16_t>(info->iCladDown) - kStep;
    // All 15 rows of each search must lie in the profile.
    if (up0 - (kRows - 1) < 0 || up0 >= kWaveRows || down0 < 0 || down0 + (kRows - 1) >= kWaveRows) {
        return -1;
    }
    int k = 0;
    float up = 0;
    const int s = edge(up0, -1, &k, &up);
    info->fCladUpK = 0;
    info->fCladUpB = up;
    printf("Up=%f,wCenter=%d,iPos=%d,", up, s, k);
    float low = 0;
    const int s2 = edge(down0, 1, &k, &low);
    info->fCladLowK = 0;
    info->fCladLowB = low;
    printf("Low=%f,wCenter=%d,iPos=%d,CladC=%f\n", low, s2, k, (info->fCladUpB + info->fCladLowB) / 2);
    return 0;
}

// Prints one frame column from top to bottom.
void DisplayVline(const uint8_t* frame, int column)
{
    if (frame == nullptr || column < 0 || column >= kFrameW) {
        return;
    }
    printf("iCol=%d\n", column);
    for (int r = 0; r < kFrameH; ++r) {
        printf("%d ", Pixel(frame, r, column));
    }
    printf("\n");
}

// ===========================================================================
// Joint analysis

namespace {

constexpr int kJointHalf = 4;
// Parabolas flatter than this repeat the previous column's row.
constexpr float kJointFlat = 0.1f;
constexpr int kJointSpan = 60;        // columns measured across the joint
constexpr int kJointBefore = 20;      // of which before the joint column
constexpr int kJointWindow = 8;       // half width of the step window
// Columns of SaveCoreLine's full-length output.
constexpr int kCoreLineColumns = 624;

void WriteRows(FILE* file, const float* rows, int n)
{
    for (int i = 0; i < n; ++i) {
        fprintf(file, "%f ", rows[i]);
    }
}

}  // namespace

// Core row for each of count columns from first, clamped to the frame columns: the middle of the
// dark-border walks, shifted by a symmetric search of half width 4 and refined by a parabola. A
// failed or flat fit repeats the previous column's row, or the integer middle on the first column.
// rows[0] is the first clamped column. Returns -1 at once when the walks cross.
int CalJointOffSet(const uint8_t* frame, const APPFIBER_INFO* info, int first, int count, float* rows)
{
    if (frame == nullptr || info == nullptr || rows == nullptr) {
        return -1;
    }
    const uint8_t t = TruncByte(info->fShadowBright);
    int u0 = 0;
    int v0 = 0;
    InsetRows(info, kWholeInset, &u0, &v0);
    u0 = static_cast<uint16_t>(u0);
    v0 = static_cast<uint16_t>(v0);
    // Start rows outside the frame find no fibre.
    if (!WalkRowsValid(u0, v0)) {
        return -1;
    }
    const int c0 = std::max(first, kColFirst);
    const int c1 = std::min(first + count, kColEnd);
    for (int j = c0, i = 0; j < c1; ++j, ++i) {
        int up = u0;
        while (up > kRowFirst && Pixel(frame, up, j) < t) {
            --up;
        }
        int down = v0;
        while (down <= kRowLast && Pixel(frame, down, j) < t) {
            ++down;
        }
        if (down < up) {
            return -1;
        }
        int m = (up + down) / 2;
        uint8_t raw[4 * kJointHalf + 1];
        uint8_t samples[2 * kJointHalf + 1];
        int s = 0;
        float c[3] = {0, 0, 0};
        const bool fitted = SymmetricShift(frame, j, m, kJointHalf, raw, &s) &&
                            ReadColumn(frame, j, m + s - kJointHalf, 2 * kJointHalf + 1, samples);
        if (fitted) {
            m += s;
            FitConicInt(samples, kJointHalf, &c[0], &c[1], &c[2]);
        }
        if (!fitted || std::fabs(c[2]) < kJointFlat) {
            rows[i] = i > 0 ? rows[i - 1] : static_cast<float>(m);
        } else {
            rows[i] = static_cast<float>(m) + c[1] / (c[2] * -2.0f);
        }
    }
    return 0;
}

// Smooths rows in place, then returns the largest max-min range over windows of 2h + 1 consecutive
// rows. The loop bound ends the last window at index count - 2; e.g. count 60 and h 8 give windows
// of 17 starting at 0 to 42.
float CalCoreLineOffSet(int h, int count, float* rows)
{
    if (count <= 0 || h < 0) {
        return 0.0f;
    }
    FilterLineEx(rows, 0, static_cast<uint16_t>(count - 1));
    float largest = 0.0f;
    for (int i = 0; i <= count - 2 * h - 2; ++i) {
        const auto [lo, hi] = std::minmax_element(rows + i, rows + i + 2 * h + 1);
        largest = std::max(largest, *hi - *lo);
    }
    return largest;
}

// Measures the X view from the left X record, then Y from the left Y record, each over 60 columns
// starting 20 before the given joint column. A failure in X skips Y. Either offset keeps its old
// value when its measurement fails, while the debug file still receives the row buffer.
int CalWholeJointOffSet(int columnX, int columnY, int debug)
{
    FILE* file = nullptr;
    if (debug != 0) {
        OpenFile();
        file = GetFid();
    }
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    std::array<float, kJointSpan> rows{};
    int result = CalJointOffSet(GetGraphicsEntry(1), &fibre->graX.infL, columnX - kJointBefore, kJointSpan, rows.data());
    if (file != nullptr) {
        WriteRows(file, rows.data(), kJointSpan);
    }
    if (result == 0) {
        fJointOffSetX = CalCoreLineOffSet(kJointWindow, kJointSpan, rows.data());
    }
    if (file != nullptr) {
        fprintf(file, "%f\n", fJointOffSetX);
    }
    if (result == 0) {
        result = CalJointOffSet(GetGraphicsEntry(2), &fibre->graY.infL, columnY - kJointBefore, kJointSpan,
                                rows.data());
    }
    if (file != nullptr) {
        WriteRows(file, rows.data(), kJointSpan);
    }
    if (result == 0) {
        fJointOffSetY = CalCoreLineOffSet(kJointWindow, kJointSpan, rows.data());
    }
    if (file != nullptr) {
        fprintf(file, "%f\n", fJointOffSetY);
        CloseFile();
    }
    return result;
}

// Copies the last joint offsets; either pointer may be null.
void GetJointOffSet(float* x, float* y)
{
    if (x != nullptr) {
        *x = fJointOffSetX;
    }
    if (y != nullptr) {
        *y = fJointOffSetY;
    }
}

// Writes the core row of every column of both views, from the left records, to the debug file. The
// results are not checked, so after an early return the rest of the buffer stays zero for the X
// pass, or keeps the X values for the Y pass.
void SaveCoreLine()
{
    OpenFile();
    FILE* file = GetFid();
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    std::array<float, kCoreLineColumns> rows{};
    CalJointOffSet(GetGraphicsEntry(1), &fibre->graX.infL, kColFirst, kCoreLineColumns, rows.data());
    if (file != nullptr) {
        WriteRows(file, rows.data(), kCoreLineColumns);
        fprintf(file, "\n");
    }
    CalJointOffSet(GetGraphicsEntry(2), &fibre->graY.infL, kColFirst, kCoreLineColumns, rows.data());
    if (file != nullptr) {
        WriteRows(file, rows.data(), kCoreLineColumns);
        fprintf(file, "\n");
        CloseFile();
    }
}

// For each column in [first, end) within the frame: the cladding and core widths between walks
// from bands around the two images' mean rows, then the intensity centroid and mean grey of the
// core rows. Each output pointer advances once per column, so every array needs one entry per
// measured column.
void AnalyzJoint(int view, float* centroids, float* means, uint16_t* cladWidths, uint16_t* coreWidths, int first,
                 int end)
{
    constexpr uint16_t kCladCrossed = 0xFF00;
    constexpr uint16_t kCoreCrossed = 0xFF01;
    constexpr int kCladMargin = 20;
    constexpr int kCoreMargin = 10;
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    const APPFIBER_INFO* l = view == 1 ? &fibre->graX.infL : &fibre->graY.infL;
    const APPFIBER_INFO* r = view == 1 ? &fibre->graX.infR : &fibre->graY.infR;
    const uint8_t* frame = GetGraphicsEntry(view == 1 ? 1 : 2);
    if (frame == nullptr) {
        return;
    }
    int cladTop = (l->iCladUp + r->iCladUp) / 2 - kCladMargin;
    int cladBottom = (l->iCladDown + r->iCladDown) / 2 + kCladMargin;
    int coreTop = (l->iCoreUp + r->iCoreUp) / 2 - kCoreMargin;
    int coreBottom = (l->iCoreDown + r->iCoreDown) / 2 + kCoreMargin;
    ClipRows(&cladTop, &cladBottom);
    ClipRows(&coreTop, &coreBottom);
    // The threshold is the mean of the two images' shadow levels.
    const uint8_t t = TruncByte((l->fShadowBright + r->fShadowBright) / 2);
    for (int c = std::max(first, 0); c < std::min(end, kFrameW); ++c) {
        int up = cladTop;
        // Cladding walks go inward from both band ends past bright rows; a column bright
        // throughout crosses and is marked 0xFF00.
        while (up < cladBottom && Pixel(frame, up, c) >= t) {
            ++up;
        }
        int low = cladBottom;
        while (low > cladTop && Pixel(frame, low, c) >= t) {
            --low;
        }
        *cladWidths++ = up > low ? kCladCrossed : static_cast<uint16_t>(low - up);
        // Core walks go inward past dark rows to the first bright one. A column with no bright row
        // is marked 0xFF01 and its whole core band is used.
        int cu = coreTop;
        while (cu < coreBottom && Pixel(frame, cu, c) <= t) {
            ++cu;
        }
        int cl = coreBottom;
        while (cl > coreTop && Pixel(frame, cl, c) <= t) {
            --cl;
        }
        if (cu > cl) {
            *coreWidths++ = kCoreCrossed;
            cu = coreTop;
            cl = coreBottom;
        } else {
            *coreWidths++ = static_cast<uint16_t>(cl - cu);
        }
        // Centroid over rows cu to cl - 1, weighted by grey level; an all-black range gives 0.
        // Example: rows 10 and 11 at grey 100 and 300 give 4300 / 400 = 10.75.
        int sum = 0;
        int weighted = 0;
        for (int row = cu; row < cl; ++row) {
            sum += Pixel(frame, row, c);
            weighted += row * Pixel(frame, row, c);
        }
        *centroids++ = sum != 0 ? static_cast<float>(weighted) / static_cast<float>(sum) : 0.0f;
        *means++ = cl > cu ? static_cast<float>(sum) / static_cast<float>(cl - cu) : 0.0f;
    }
}

// Cladding width per column from the left image of a view. The scan runs down from row 16 until
// ten dark rows in a row, then back up over the dark rows, and likewise up from row 464; the width
// is the distance between the two ends. A missing frame or a column outside it gives 0.
void GetCladWidth(int camera, int first, int count, int* widths)
{
    constexpr int kTop = 16;
    constexpr int kBottom = 464;
    constexpr int kRun = 10;
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    const APPFIBER_INFO* info = camera == 1 ? &fibre->graX.infL : &fibre->graY.infL;
    const uint8_t* frame = GetGraphicsEntry(camera == 1 ? 1 : 2);
    const uint8_t t = TruncByte(info->fShadowBright);
    printf(camera == 1 ? "X_CAMERA CladWidth,iShadow=%d\n" : "Y_CAMERA CladWidth,iShadow=%d\n", t);
    for (int n = 0; n < count; ++n) {
        const int col = first + n;
        if (frame == nullptr || col < 0 || col >= kFrameW) {
            widths[n] = 0;
            continue;
        }
        int up = kTop;
        for (int run = 0; up < kBottom && run < kRun; ++up) {
            run = Pixel(frame, up, col) < t ? run + 1 : 0;
        }
        // The downward scan ends one past the tenth dark row; this walks back to the nearest row
        // above it that is brighter than the threshold.
        while (up > kTop && Pixel(frame, up, col) <= t) {
            --up;
        }
        int low = kBottom;
        for (int run = 0; low > kTop && run < kRun; --low) {
            run = Pixel(frame, low, col) < t ? run + 1 : 0;
        }
        while (low < kBottom && Pixel(frame, low, col) <= t) {
            ++low;
        }
        widths[n] = low - up;
        printf("x=%d,width2=%d\n", col, widths[n]);
    }
}

// ===========================================================================
// Frame smoothing and core brightness asymmetry

namespace {

constexpr int kRunningMean = 16;
constexpr int kFilterRowMargin = 15;
constexpr int kGaussBand = 12;
constexpr int kMaxKernel = 15;

// Negative and NaN sums give 0; otherwise the low byte of the integer part, so sums up to 255 keep
// their integer part.
uint8_t FilterTap(double v)
{
    if (!(v > 0.0)) {
        return 0;
    }
    return static_cast<uint8_t>(static_cast<uint32_t>(std::min(v, 4294967295.0)) & 0xFF);
}

// The three Gaussian bands of one view: both cladding edges and the fibre middle.
void GaussianView(uint8_t* frame, const APPFIBER_INFO* left, const APPFIBER_INFO* right)
{
    if (frame == nullptr) {
        return;
    }
    // Columns from 184 before the left face to 184 after the right face: the 24-column gap plus
    // the 160-column band on each side.
    const int c0 = TruncSigned(left->fEndfacePos - kWlsGap - kWlsBand);
    const int c1 = TruncSigned(right->fEndfacePos + kWlsGap + kWlsBand);
    const int centre = TruncSigned(left->fCladCenter);
    ImFilterByGaussian(frame, h52, 5, left->iCladUp - kGaussBand, left->iCladUp + kGaussBand, c0, c1);
    ImFilterByGaussian(frame, h52, 5, left->iCladDown - kGaussBand, left->iCladDown + kGaussBand, c0, c1);
    // The middle band is ±8 * iHalfWidth rows around the left record's cladding centre, e.g. ±16
    // rows for iHalfWidth 2; the edge bands are ±12 rows around its cladding rows.
    ImFilterByGaussian(frame, h52, 5, centre - 8 * iHalfWidth, centre + 8 * iHalfWidth, c0, c1);
}

}  // namespace

// 16-column running mean along each row of the cladding band plus 15 rows either side. Each row is
// copied first, so the sum reads unsmoothed values; sum >> 4 divides by 16, e.g. sixteen pixels of
// 100 give 1600 >> 4 = 100.
void Image16x1Bilatery(uint8_t* frame, const APPFIBER_INFO* info)
{
    if (frame == nullptr || info == nullptr) {
        return;
    }
    const float half = info->fCladWidth / 2;
    const int r0 = std::max(static_cast<int>(Trunc16(info->fCladCenter - half)) - kFilterRowMargin, 0);
    const int r1 = std::min(static_cast<int>(Trunc16(info->fCladCenter + half)) + kFilterRowMargin, kFrameH);
    std::array<uint8_t, kFrameW> line{};
    for (int r = r0; r < r1; ++r) {
        uint8_t* row = frame + r * kFrameW;
        std::copy(row, row + kFrameW, line.begin());
        uint16_t sum = 0;
        for (int k = 0; k < kRunningMean; ++k) {
            sum = static_cast<uint16_t>(sum + line[k]);
        }
        for (int k = kColFirst; k < kColEnd; ++k) {
            row[k] = static_cast<uint8_t>(sum >> 4);
            if (k + kRunningMean / 2 < kFrameW) {
                sum = static_cast<uint16_t>(sum - line[k - kRunningMean / 2] + line[k + kRunningMean / 2]);
            }
        }
    }
}

// Separable filter with the n-tap kernel, first along each row of the band, then along each
// column, so the column pass reads row-filtered values. Only pixels inside the clipped band
// change, and a band emptied by clipping does nothing. The return value is 0 on every path.
int ImFilterByGaussian(uint8_t* frame, const double* kernel, int n, int firstRow, int endRow, int firstColumn,
                       int endColumn)
{
    if (frame == nullptr || kernel == nullptr || n < 1 || n > kMaxKernel) {
        return 0;
    }
    const int half = (n - 1) / 2;
    // The band keeps the kernel's reach inside the frame.
    const int r0 = std::max(firstRow, half);
    const int r1 = std::min(endRow, kFrameH - half);
    const int c0 = std::max(firstColumn, half);
    const int c1 = std::min(endColumn, kFrameW - half);
    if (r0 >= r1 || c0 >= c1) {
        return 0;
    }
    std::array<uint8_t, kFrameW + kMaxKernel> buffer{};
    for (int r = r0; r < r1; ++r) {
        uint8_t* row = frame + r * kFrameW;
        // Each row is copied with half the kernel's reach on both sides, so every sum reads
        // unfiltered neighbours.
        std::copy(row + c0 - half, row + c1 + half, buffer.begin());
        for (int c = c0; c < c1; ++c) {
            double sum = 0;
            for (int t = 0; t < n; ++t) {
                sum += kernel[t] * buffer[(c - c0) + t];
            }
            row[c] = FilterTap(sum);
        }
    }
    // The column pass buffers each column first, for the same reason.
    for (int c = c0; c < c1; ++c) {
        for (int r = r0 - half; r < r1 + half; ++r) {
            buffer[r - (r0 - half)] = Pixel(frame, r, c);
        }
        for (int r = r0; r < r1; ++r) {
            double sum = 0;
            for (int t = 0; t < n; ++t) {
                sum += kernel[t] * buffer[(r - r0) + t];
            }
            frame[r * kFrameW + c] = FilterTap(sum);
        }
    }
    return 0;
}

// Mode 0 applies the running mean to each view's frame over its left record's cladding band. Mode
// 1 applies the Gaussian bands after resetting iHalfWidth to 2. Other modes return -1.
int ImageFilter(int mode)
{
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    uint8_t* x = GetGraphicsEntry(1);
    uint8_t* y = GetGraphicsEntry(2);
    if (mode == 0) {
        Image16x1Bilatery(x, &fibre->graX.infL);
        Image16x1Bilatery(y, &fibre->graY.infL);
        return 0;
    }
    if (mode == 1) {
        iHalfWidth = 2;
        GaussianView(x, &fibre->graX.infL, &fibre->graX.infR);
        GaussianView(y, &fibre->graY.infL, &fibre->graY.infR);
        return 0;
    }
    return -1;
}

// Core brightness asymmetry per view. After a settling pause it requests both frames, measures the
// profiles and cladding peaks (-1 becomes SPLICE_NO_FIBER), sets iHalfWidth from the left core
// widths and reports |rl - rr| / (rl + rr). Example: rl 1.2 and rr 0.8 give 0.2; a zero total
// gives 0.
int GetFiberImageLRAsymmetry(float* x, float* y)
{
    constexpr useconds_t kSettleUs = 100000;
    usleep(kSettleUs);
    GetGraphicsData(kGrabBoth);
    GetAllBrightWave();
    int result = GetCladFPGAPeak();
    if (result != 0) {
        if (result == -1) {
            result = SPLICE_NO_FIBER;
        }
        printf("[%s][line=%d][return=%d]:%s\n", "GetFiberImageLRAsymmetry", __LINE__, result, "");
        return result;
    }
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    // Mean of a third of each view's left core width in integers, e.g. widths 24 and 27 give (8 +
    // 9) / 2 = 8.
    iHalfWidth = ((fibre->graX.infL.iCoreDown - fibre->graX.infL.iCoreUp) / 3 +
                  (fibre->graY.infL.iCoreDown - fibre->graY.infL.iCoreUp) / 3) /
                 2;
    printf("iHalfWidth=%d\n", iHalfWidth);
    float* results[2] = {x, y};
    for (int view = 0; view < 2; ++view) {
        const uint8_t* frame = GetGraphicsEntry(static_cast<int8_t>(view + 1));
        const float rl = CalBrightRatioNearbyCore(frame, 0, ImageInfo(fibre, view * 2), iHalfWidth);
        const float rr = CalBrightRatioNearbyCore(frame, 1, ImageInfo(fibre, view * 2 + 1), iHalfWidth);
        const float total = rl + rr;
        if (results[view] != nullptr) {
            *results[view] = total != 0.0f ? std::fabs(rl - rr) / total : 0.0f;
        }
    }
    return 0;
}

// Mean, over the columns of the weighted-fit band, of the ratio of brightness above the core to
// brightness below it. Each column's core row is the brightest of ±4 rows around the cladding
// middle; columns with that row at the window edge are skipped. The window minimum is subtracted
// from both halves, and both halves include the centre row. Example h 2, window 10, 30, 50, 40,
// 20: upper 90 - 30 = 60, lower 110 - 30 = 80, ratio 0.75.
float CalBrightRatioNearbyCore(const uint8_t* frame, uint8_t side, const APPFIBER_INFO* info, int h)
{
    if (frame == nullptr || info == nullptr || h < 0 || h > kMaxSymHalf) {
        return 0.0f;
    }
    int first = 0;
    int end = 0;
    if (side == 0) {
        end = TruncSigned(info->fEndfacePos - kWlsGap);
        first = end - kWlsBand;
    } else {
        first = TruncSigned(info->fEndfacePos + kWlsGap);
        end = first + kWlsBand;
    }
    first = std::max(first, kColFirst);
    end = std::clamp(end, 0, kColEnd);
    // Start row: the integer middle of the recorded cladding rows.
    const int m0 = (static_cast<uint16_t>(info->iCladUp) + static_cast<uint16_t>(info->iCladDown)) / 2;
    float sum = 0;
    int count = 0;
    for (int col = first; col < end; ++col) {
        uint8_t search[2 * kSearchHalf + 1];
        if (!ReadColumn(frame, col, m0 - kSearchHalf, 2 * kSearchHalf + 1, search)) {
            continue;
        }
        const int s = FindMaxLast(search, 2 * kSearchHalf + 1) - kSearchHalf;
        if (std::abs(s) == kSearchHalf) {
            continue;
        }
        const int m = m0 + s;
        uint8_t window[2 * kMaxSymHalf + 1];
        if (!ReadColumn(frame, col, m - h, 2 * h + 1, window)) {
            continue;
        }
        const int v = window[FindMinEx(window, 2 * h + 1)];
        int upper = 0;
        int lower = 0;
        for (int k = 0; k <= h; ++k) {
            upper += window[k];
            lower += window[h + k];
        }
        upper -= (h + 1) * v;
        lower -= (h + 1) * v;
        // A column without a lower half has no ratio.
        if (lower == 0) {
            continue;
        }
        sum += static_cast<float>(upper) / static_cast<float>(lower);
        ++count;
    }
    const float result = count > 0 ? sum / static_cast<float>(count) : 0.0f;
    printf("iCount=%d, brightratio=%f\n", count, result);
    return result;
}
