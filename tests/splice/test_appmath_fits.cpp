// Straight-line fits, the quartic, quadratic and sixth-order profile fits and the
// plateau searches against known solutions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "splice/appmath.h"

namespace {

// Paired abscissae and values fed to the fitting functions.
struct LinePoints {
    std::vector<uint16_t> x;
    std::vector<float> y;
};

// Returns n points on y = kx + b at x = x0, x0 + 1, …; x0 defaults to 1 because an abscissa of 0
// marks a point the fits exclude.
LinePoints OnLine(float k, float b, int n, int x0 = 1)
{
    LinePoints p;
    for (int i = 0; i < n; ++i) {
        p.x.push_back(static_cast<uint16_t>(x0 + i));
        p.y.push_back(k * static_cast<float>(x0 + i) + b);
    }
    return p;
}

TEST(AppMathLeastSquare, FitsOnlyPointsWithNonZeroAbscissa)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> x;
        std::vector<float> y;
        float k, b;
    };
    // Fewer than four usable points, or all points in one column, give the fallback k = 0, b =
    // 240. "zero abscissa excluded" leaves only three points. "excluded point ignored" keeps four
    // points on y = 2x + 1.
    const Case cases[] = {
        {"no points", {}, {}, 0.0f, 240.0f},
        {"three points", {1, 2, 3}, {5, 6, 7}, 0.0f, 240.0f},
        {"four points", {1, 2, 3, 4}, {5, 6, 7, 8}, 1.0f, 4.0f},
        {"zero abscissa excluded", {0, 1, 2, 3}, {99, 5, 6, 7}, 0.0f, 240.0f},
        {"excluded point ignored", {0, 1, 2, 3, 4}, {99, 3, 5, 7, 9}, 2.0f, 1.0f},
        {"one column only", {5, 5, 5, 5}, {1, 2, 3, 4}, 0.0f, 240.0f},
    };
    for (const Case& c : cases) {
        float k = -1;
        float b = -1;
        CalLeastSquare(c.x.data(), c.y.data(), static_cast<uint16_t>(c.x.size()), &k, &b);
        EXPECT_NEAR(k, c.k, 1e-5) << c.name;
        EXPECT_NEAR(b, c.b, 1e-4) << c.name;
    }
}

TEST(AppMathLeastSquare, RegressionDropsTheWildPointFirst)
{
    LinePoints p = OnLine(0.5f, 100.0f, 12);
    // Index 6 has x = 7.
    p.y[6] += 40.0f;   // one wild point
    float k = 0;
    float b = 0;
    RegressCalLeastSquare(p.x.data(), p.y.data(), static_cast<uint16_t>(p.x.size()), &k, &b);
    EXPECT_NEAR(k, 0.5f, 1e-4);
    EXPECT_NEAR(b, 100.0f, 1e-3);
    // The wild point went in the first pass: it is no longer among the kept points.
    for (size_t i = 0; i < p.x.size() - 4; ++i) {
        EXPECT_NE(p.x[i], 7) << i;
    }
}

TEST(AppMathLeastSquare, RegressionRemovesExcludedPointsAsCandidates)
{
    // An excluded point far off the line is dropped like any other.
    LinePoints p = OnLine(1.0f, 10.0f, 10);
    // The 1000 makes this point the farthest from the line.
    p.x.push_back(0);
    p.y.push_back(1000.0f);
    float k = 0;
    float b = 0;
    RegressCalLeastSquare(p.x.data(), p.y.data(), static_cast<uint16_t>(p.x.size()), &k, &b);
    EXPECT_NEAR(k, 1.0f, 1e-5);
    EXPECT_NEAR(b, 10.0f, 1e-4);
}

TEST(AppMathLeastSquare, RegressionWithFewPointsGivesTheFallbackLine)
{
    LinePoints p = OnLine(1.0f, 0.0f, 5);
    float k = 1;
    float b = 1;
    // Five exact points still return the fallback line, and so do zero points.
    RegressCalLeastSquare(p.x.data(), p.y.data(), 5, &k, &b);
    EXPECT_EQ(k, 0.0f);
    EXPECT_EQ(b, 240.0f);
    RegressCalLeastSquare(p.x.data(), p.y.data(), 0, &k, &b);
    EXPECT_EQ(b, 240.0f);
}

TEST(AppMathLeastSquare, KickOffKeepsAResidualEqualToTheLimit)
{
    std::vector<uint16_t> x = {1, 2, 3, 4};
    const std::vector<float> y = {10.5f, 10.0f, 9.75f, 10.0f};
    // Against y = 10 (slope 0, intercept 10) the residuals are 0.5, 0, 0.25 and 0. A point is
    // zeroed only when its residual exceeds the limit: 0.5 keeps all, 0.499 drops x = 1, 0.25
    // keeps x = 3 and 0.2 drops it.
    KickOffCenterPoint(x.data(), y.data(), 4, 0.5f, 0.0f, 10.0f);
    EXPECT_EQ(x, (std::vector<uint16_t>{1, 2, 3, 4}));
    KickOffCenterPoint(x.data(), y.data(), 4, 0.499f, 0.0f, 10.0f);
    EXPECT_EQ(x, (std::vector<uint16_t>{0, 2, 3, 4}));
    KickOffCenterPoint(x.data(), y.data(), 4, 0.25f, 0.0f, 10.0f);
    EXPECT_EQ(x, (std::vector<uint16_t>{0, 2, 3, 4}));
    KickOffCenterPoint(x.data(), y.data(), 4, 0.2f, 0.0f, 10.0f);
    EXPECT_EQ(x, (std::vector<uint16_t>{0, 2, 0, 4}));
}

TEST(AppMathWeighted, FitsAWeightedLineAndFallsBackBelowFourPoints)
{
    LinePoints p = OnLine(-0.25f, 200.0f, 30);
    std::vector<float> w(p.x.size());
    for (size_t i = 0; i < w.size(); ++i) {
        w[i] = std::exp(-static_cast<float>(i) / 10.0f);
    }
    float k = 0;
    float b = 0;
    CalWeightedLeastSquare(p.x.data(), p.y.data(), w.data(), static_cast<uint16_t>(p.x.size()), &k, &b);
    EXPECT_NEAR(k, -0.25f, 1e-4);
    EXPECT_NEAR(b, 200.0f, 1e-2);
    // Three points, and likewise all-zero weights, give the fallback b = 240.
    CalWeightedLeastSquare(p.x.data(), p.y.data(), w.data(), 3, &k, &b);
    EXPECT_EQ(k, 0.0f);
    EXPECT_EQ(b, 240.0f);
    std::vector<float> zero(p.x.size(), 0.0f);
    CalWeightedLeastSquare(p.x.data(), p.y.data(), zero.data(), static_cast<uint16_t>(p.x.size()), &k, &b);
    EXPECT_EQ(b, 240.0f);
}

TEST(AppMathWeighted, ExclusionRemovesTheLargestWeightedResidualsByFraction)
{
    struct Case {
        int points;
        int removed;
    };
    // The number removed is the point count × 0.025, truncated: 39 → 0.975 → 0, 40 → 1, 79 → 1.975
    // → 1, 80 → 2, 159 → 3.975 → 3, 160 → 4.
    for (const Case c : {Case{39, 0}, Case{40, 1}, Case{79, 1}, Case{80, 2}, Case{159, 3}, Case{160, 4}}) {
        LinePoints p = OnLine(0.0f, 50.0f, c.points);
        std::vector<float> w(p.x.size(), 1.0f);
        // Deviations growing with the index: the last points are the worst.
        for (int i = 0; i < c.points; ++i) {
            p.y[i] += 0.001f * static_cast<float>(i);
        }
        std::vector<float> residuals(p.x.size());
        ExcludeWeightedOutliersByPercent(p.x.data(), p.y.data(), w.data(), residuals.data(),
                                         static_cast<uint16_t>(p.x.size()), 0.025f, 0.0f, 50.0f);
        int excluded = 0;
        for (int i = 0; i < c.points; ++i) {
            if (p.x[i] == 0) {
                ++excluded;
                // Every removed point must lie among the last c.removed indices, where the
                // deviations are largest.
                EXPECT_GE(i, c.points - c.removed) << c.points;
            }
        }
        EXPECT_EQ(excluded, c.removed) << c.points;
    }
}

TEST(AppMathWeighted, ExclusionWeighsResidualsBySquareRootOfWeight)
{
    // A large residual with a tiny weight loses to a smaller one with full weight.
    LinePoints p = OnLine(0.0f, 0.0f, 40);
    std::vector<float> w(40, 1.0f);
    p.y[5] = 10.0f;
    w[5] = 0.01f;   // weighted 1.0
    p.y[9] = 2.0f;  // weighted 2.0
    std::vector<float> residuals(40);
    // 40 × 0.025 removes one point. Against y = 0 the weighted residuals are √0.01 × 10 = 1 at
    // index 5 and √1 × 2 = 2 at index 9, so index 9 goes.
    ExcludeWeightedOutliersByPercent(p.x.data(), p.y.data(), w.data(), residuals.data(), 40, 0.025f, 0.0f, 0.0f);
    EXPECT_EQ(p.x[9], 0);
    EXPECT_NE(p.x[5], 0);
}

// ---------------------------------------------------------------------------

TEST(AppMathQuartic, FitsKnownWindows)
{
    const uint8_t impulse[9] = {0, 0, 0, 0, 100, 0, 0, 0, 0};
    float out[5];
    FitPoly4(impulse, 4, out);
    // out[0] is the plain sum of the window (100 here, 1680 for the parabola, 810 for the flat
    // window), not the constant term; out[1..4] hold the coefficients.
    EXPECT_FLOAT_EQ(out[0], 100.0f);
    EXPECT_NEAR(out[1], 0.0f, 1e-6);
    EXPECT_NEAR(out[2], -10.7808857808858f, 1e-4);
    EXPECT_NEAR(out[3], 0.0f, 1e-6);
    EXPECT_NEAR(out[4], 0.524475524475525f, 1e-5);
    float x = 9;
    EXPECT_EQ(FindMaxValueofPoly4ByNewton(out, 0.0f, &x), 1);
    EXPECT_EQ(x, 0.0f);

    const uint8_t parabola[9] = {164, 179, 190, 197, 200, 199, 194, 185, 172};   // 200 + i - 2 i^2
    FitPoly4(parabola, 4, out);
    EXPECT_FLOAT_EQ(out[0], 1680.0f);
    EXPECT_NEAR(out[1], 1.0f, 1e-5);
    EXPECT_NEAR(out[2], -2.0f, 1e-5);
    EXPECT_NEAR(out[3], 0.0f, 1e-6);
    EXPECT_NEAR(out[4], 0.0f, 1e-6);
    EXPECT_EQ(FindMaxValueofPoly4ByNewton(out, 0.0f, &x), 1);
    // The derivative of i − 2i² is 1 − 4i, which is zero at 0.25.
    EXPECT_NEAR(x, 0.25f, 1e-5);
    EXPECT_EQ(FindMaxValueofPoly4(out, -1.0f, 1.0f, &x), 1);
    EXPECT_NEAR(x, 0.25f, 1e-5);
    // The vertex 0.25 lies outside 0.3..1, so this range reports no maximum.
    EXPECT_EQ(FindMaxValueofPoly4(out, 0.3f, 1.0f, &x), 0);
}

TEST(AppMathQuartic, HalfWidthsOfTheTablesRecoverAQuadratic)
{
    // 200 + 2 i - 2 i^2 on the grid of each half width: the peak lies at 0.5.
    for (int n : {2, 3, 4, 6}) {
        uint8_t w[13];
        for (int i = -n; i <= n; ++i) {
            // The derivative of 2i − 2i² is 2 − 4i, zero at 0.5. For n = 6 the thirteen values
            // stay within 116..200 and fit in a byte.
            w[i + n] = static_cast<uint8_t>(200 + 2 * i - 2 * i * i);
        }
        float out[5];
        FitPoly4(w, n, out);
        EXPECT_LT(out[2], -0.5f) << n;
        float x = 0;
        ASSERT_EQ(FindMaxValueofPoly4ByNewton(out, 0.0f, &x), 1) << n;
        EXPECT_NEAR(x, 0.5f, 1e-4) << n;
    }
}

TEST(AppMathQuartic, FlatAndUnsupportedWindowsAreNoPeak)
{
    const uint8_t flat[9] = {90, 90, 90, 90, 90, 90, 90, 90, 90};
    float out[5];
    FitPoly4(flat, 4, out);
    EXPECT_FLOAT_EQ(out[0], 810.0f);
    EXPECT_NEAR(out[2], 0.0f, 1e-4);
    float x = 5;
    // A flat window has no vertex: the search returns 0 and sets x to 0.
    EXPECT_EQ(FindMaxValueofPoly4ByNewton(out, 0.0f, &x), 0);
    EXPECT_EQ(x, 0.0f);

    // Half width 5 keeps the raw moment sums: element 2 is a positive sum.
    const uint8_t eleven[11] = {1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1};
    FitPoly4(eleven, 5, out);
    EXPECT_FLOAT_EQ(out[0], 36.0f);
    EXPECT_FLOAT_EQ(out[1], 0.0f);
    EXPECT_GT(out[2], 0.0f);
}

TEST(AppMathQuartic, NewtonOnAValleyFails)
{
    const float valley[5] = {100, 0.3f, 2.0f, 0.0f, 0.0f};
    float x = 7;
    // With a positive x² term of 2, the stationary point at −0.3 / 4 = −0.075 is a minimum; the
    // search returns 0 and resets x to 0.
    EXPECT_EQ(FindMaxValueofPoly4ByNewton(valley, 0.0f, &x), 0);
    EXPECT_EQ(x, 0.0f);
}

// ---------------------------------------------------------------------------

TEST(AppMathSixth, FindsTheParabolaPeakAndRejectsAValley)
{
    float peak[15];
    float valley[15];
    for (int i = 0; i < 15; ++i) {
        const float x = static_cast<float>(i - 7);
        peak[i] = 100.0f - (x - 1.5f) * (x - 1.5f);
        valley[i] = (x - 1.5f) * (x - 1.5f);
    }
    EXPECT_NEAR(Fit6ThCurve(peak), 1.5f, 1e-4);
    // stdout is captured because the failing fit prints a message containing "Fit6ThCurve Error".
    testing::internal::CaptureStdout();
    EXPECT_EQ(Fit6ThCurve(valley), 0.0f);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Fit6ThCurve Error"), std::string::npos);
}

TEST(AppMathSixth, MomentsAndMatrixProduct)
{
    const double y[15] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    double b[3];
    // b[k] = Σ x^k · y over x = −7..7. With every y equal to 1 this gives 15, 0 for the odd power,
    // and 2 × (1 + 4 + … + 49).
    ProduceBMatrix(b, y, 15, 3);
    EXPECT_DOUBLE_EQ(b[0], 15.0);
    EXPECT_DOUBLE_EQ(b[1], 0.0);
    EXPECT_DOUBLE_EQ(b[2], 280.0);   // sum of x^2 over -7..7
    const double a[4] = {1, 2, 3, 4};
    const double v[4] = {5, 0, 6, 0};   // column of a stride-2 matrix
    double r[4] = {0, 0, 0, 0};
    // a = [[1, 2], [3, 4]] times the first column (5, 6) gives 1·5 + 2·6 = 17 and 3·5 + 4·6 = 39,
    // stored at stride 2.
    MatrixAxB(a, v, r, 2, 2, 2);
    EXPECT_DOUBLE_EQ(r[0], 17.0);
    EXPECT_DOUBLE_EQ(r[2], 39.0);
}

// ---------------------------------------------------------------------------

TEST(AppMathQuadratic, BlocksRecoverKnownParabolas)
{
    // y = 60 + 3 x - 2 x^2 on the abscissae of each block and half width.
    for (int t : {2, 3, 4}) {
        for (int a = 0; a <= 2; ++a) {
            // Block 0 spans −t..t, block 1 adds −t − 1, and block 2 adds both −t − 1 and t + 1.
            // For t = 4, i = −5 gives 160 − 15 − 50 = 95, still a byte.
            const int lo = a == 0 ? -t : -t - 1;
            const int hi = a == 2 ? t + 1 : t;
            std::vector<int32_t> x;
            std::vector<uint8_t> y;
            for (int i = lo; i <= hi; ++i) {
                x.push_back(i);
                y.push_back(static_cast<uint8_t>(100 + 3 * i - 2 * i * i + 60));
            }
            float out[3];
            FitPoly2(x.data(), y.data(), static_cast<int>(x.size()), t, a, out);
            EXPECT_NEAR(out[1], 3.0f, 1e-4) << t << "/" << a;
            EXPECT_NEAR(out[2], -2.0f, 1e-4) << t << "/" << a;
            // Each block leaves its own tag pair in the globals: 1 and 2 for block 0, 4 and 5 for
            // block 1, 7 and 8 for block 2.
            EXPECT_EQ(iTag1, 3 * a + 1);
            EXPECT_EQ(iTag2, 3 * a + 2);
        }
    }
    const int32_t x[3] = {-1, 0, 1};
    const uint8_t y[3] = {1, 2, 3};
    float out[3];
    // With half width 5, out holds the raw sums of the three points: Σy = 6, Σxy = −1 + 3 = 2 and
    // Σx²y = 1 + 3 = 4.
    FitPoly2(x, y, 3, 5, 0, out);
    EXPECT_EQ(out[0], 6.0f);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(out[2], 4.0f);
}

TEST(AppMathPlateau, CladdingAndCorePlateaus)
{
    struct Case {
        const char* name;
        bool core;
        uint8_t value;
        uint8_t samples[5];
        int result, count, kind;
    };
    // count is the number of samples equal to the peak: the window maximum for cladding, the given
    // value for the core. kind is count − 1 for one to three equal samples, −1 for four or none,
    // and −2 for the core pair at the window's start.
    const Case cases[] = {
        {"three equal peaks", false, 0, {3, 9, 9, 9, 4}, 0, 3, 2},
        {"two apart", false, 0, {9, 3, 9, 2, 1}, 0, 2, 1},
        {"single", false, 0, {1, 2, 7, 3, 1}, 0, 1, 0},
        {"four equal", false, 0, {9, 9, 9, 9, 1}, 1, 4, -1},
        {"core pair", true, 9, {1, 9, 9, 3, 2}, 0, 2, 1},
        {"core pair early", true, 9, {9, 9, 1, 3, 2}, -1, 2, -2},
        {"core single", true, 7, {1, 7, 3, 3, 2}, -1, 1, 0},
        {"core three", true, 5, {1, 5, 5, 5, 2}, 0, 3, 2},
        {"core three late", true, 5, {1, 2, 5, 5, 5}, 1, 3, 2},
        {"core none", true, 8, {1, 2, 5, 5, 5}, 0, 0, -1},
    };
    for (const Case& c : cases) {
        int count = -9;
        int kind = -9;
        // Half width 2 makes each window the five samples.
        const int r = c.core ? FindCorePeakPlateau(c.value, c.samples, 2, &count, &kind)
                             : FindCladPeakPlateau(c.samples, 2, &count, &kind);
        EXPECT_EQ(count, c.count) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
        // The result is checked only when kind is not negative.
        if (c.kind >= 0) {
            EXPECT_EQ(r, c.result) << c.name;
        }
    }
}

}  // namespace
