// The fibre-kind classifier: the DCT features, the linear discriminant and its
// training arithmetic, the core-stripe test, the class -> kind -> template lookup,
// the identification step on the board, and each kind of the board's world
// recognised after training on the world.
#include "appfiber_fixture.h"

#include <array>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "gui/guikeypad.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "splice/appsplice.h"

namespace fibertest {
namespace {

// ---------------------------------------------------------------------------
// Arithmetic (work arrays come from the toolkit heap)

class FiberKindMath : public FiberTest {};

// The transform with the feature constant, in double throughout.
std::vector<double> ReferenceDct(const std::vector<float>& in)
{
    // The output vector starts zeroed, so the inner loop can accumulate each coefficient straight
    // into it.
    const int n = static_cast<int>(in.size());
    std::vector<double> out(n);
    for (int k = 0; k < n; ++k) {
        for (int j = 0; j < n; ++j) {
            // Coefficient k sums every input sample j, each scaled by sqrt(2 / n) and by the
            // cosine of k times the feature constant over n times (2 j + 1); all of it is computed
            // in double.
            out[k] += std::sqrt(2.0 / n) * in[j] * std::cos(k * (1.5707963267945 / n) * (2 * j + 1));
        }
    }
    // Scaling only the k = 0 term by 1 / sqrt 2 makes a constant v come out as v sqrt(n); for 3.0
    // over 41 samples that is 3 sqrt 41, about 19.21, which the check below expects.
    out[0] /= std::sqrt(2.0);
    return out;
}

// Each input goes through CalMaxValue, which is compared term by term with the double reference,
// and then back through AntiDctTrans, which must reproduce the input.
TEST_F(FiberKindMath, DctOfKnownInputsAndItsInverse)
{
    struct Case {
        const char* name;
        std::vector<float> in;
    };
    // All three vectors start at zero; the loop fills the ramp and the stripe, and the impulse
    // gets one sample afterwards.
    std::vector<float> ramp(41);
    std::vector<float> impulse(41);
    std::vector<float> stripe(41);
    for (int i = 0; i < 41; ++i) {
        // The ramp runs from -20 to +20, so it is centred on sample 20.
        ramp[i] = static_cast<float>(i) - 20.0f;
        // The stripe is a Gaussian bump peaking at 30 around sample 20. It is positive before
        // sample 20 and negative from sample 20 on, so sample 20 itself is -30.
        stripe[i] = static_cast<float>(30.0 * std::exp(-(i - 20) * (i - 20) / 8.0) * (i < 20 ? 1 : -1));
    }
    // Only sample 7 is non-zero, so every coefficient carries energy.
    impulse[7] = 12.0f;
    // The length-8 constant checks that the transform follows the given length and not the fixed
    // 41.
    const Case cases[] = {{"constant 41", std::vector<float>(41, 3.0f)},
                          {"constant 8", std::vector<float>(8, -2.5f)},
                          {"ramp", ramp},
                          {"impulse", impulse},
                          {"stripe edges", stripe}};
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.in.size());
        std::vector<float> f(n);
        // A return of 0 means the transform ran; the two refusals at the end return -1.
        ASSERT_EQ(CalMaxValue(n, c.in.data(), f.data()), 0) << c.name;
        const std::vector<double> ref = ReferenceDct(c.in);
        for (int k = 0; k < n; ++k) {
            // The tolerance is 1e-4 plus a part relative to the size of the term. For the mean
            // term of the 3.0 constant, about 19.2, that allows about 2e-3.
            EXPECT_NEAR(f[k], ref[k], 1e-4 * (1 + std::fabs(ref[k]))) << c.name << " k " << k;
        }
        std::vector<float> back(n);
        // The inverse only has to match to 1e-3 relative, looser than the forward check, because
        // it works on float coefficients that are already rounded.
        ASSERT_EQ(AntiDctTrans(n, f.data(), back.data()), 0) << c.name;
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(back[i], c.in[i], 1e-3 * (1 + std::fabs(c.in[i]))) << c.name << " i " << i;
        }
    }
    // A constant v of length n: v sqrt(n) in the mean, nothing in the others.
    std::vector<float> f(41);
    const std::vector<float> constant(41, 3.0f);
    CalMaxValue(41, constant.data(), f.data());
    EXPECT_NEAR(f[0], 3.0 * std::sqrt(41.0), 1e-4);
    for (int k = 1; k < 41; ++k) {
        EXPECT_NEAR(f[k], 0.0, 1e-4) << k;
    }
    // A zero length is refused with -1.
    EXPECT_EQ(CalMaxValue(0, constant.data(), f.data()), -1);
    // A null input is refused with -1.
    EXPECT_EQ(AntiDctTrans(41, nullptr, f.data()), -1);
}

// Each class's score is its bias plus the weighted features. FiberJudge returns the class with the
// highest score. FiberReJudge does the same while passing over class 0.
TEST_F(FiberKindMath, JudgeAndReJudgePickTheHighestScore)
{
    struct Case {
        const char* name;
        std::array<std::array<double, 3>, 4> w;   // bias, weight of feature 1, of feature 2
        std::array<float, 2> x;
        int nc;
        int judge, rejudge;
    };
    // Traces, with x = (x1, x2): in "feature weights" the scores are 1, 0.6, -1 and 1.2, so class
    // 3 wins. When scores are equal the lower class wins, so four equal scores give 0 to the judge
    // and 1 to the re-judge. With nc 3, class 3's bias of 9 is never read. In "class 0 best" the
    // scores are 5, 1, 2, 0: the judge picks 0 and the re-judge picks 2.
    const Case cases[] = {
        {"four equal scores", {}, {1.0f, 2.0f}, 4, 0, 1},
        {"bias alone", {{{0, 0, 0}, {0.1, 0, 0}, {0.5, 0, 0}, {0.2, 0, 0}}}, {1.0f, 1.0f}, 4, 2, 2},
        {"feature weights", {{{0, 1, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 2}}}, {1.0f, 0.6f}, 4, 3, 3},
        {"class 0 best, re-judge the rest", {{{5, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 0}}}, {2.0f, 1.0f}, 4, 0, 2},
        {"tie of 2 and 3 keeps 2", {{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {1.0f, 0.0f}, 4, 2, 2},
        {"classes beyond nc unseen", {{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {9, 0, 0}}}, {0.0f, 0.0f}, 3, 1, 1},
        {"negative scores", {{{-3, 0, 0}, {-2, 0, 0}, {-1, 0, 0}, {-4, 0, 0}}}, {0.0f, 0.0f}, 4, 2, 2},
    };
    for (const Case& c : cases) {
        // The weights are passed as one flat row-major block of nc rows, each holding features + 1
        // values with the bias first.
        EXPECT_EQ(FiberJudge(&c.w[0][0], c.x.data(), 2, c.nc), c.judge) << c.name;
        EXPECT_EQ(FiberReJudge(&c.w[0][0], c.x.data(), 2, c.nc), c.rejudge) << c.name;
    }
}

// FiberJudgeLSME picks the class mean closest to the sample.
TEST_F(FiberKindMath, NearestClassMean)
{
    const double means[3][2] = {{0, 0}, {10, 0}, {0, 10}};
    struct Case {
        std::array<float, 2> x;
        int expected;
    };
    // (5, 0) is as far from mean 0 as from mean 1, and (5, 5) is sqrt 50 from all three means.
    // Both ties go to class 0, the lowest index.
    const Case cases[] = {{{1, 1}, 0}, {{9, -2}, 1}, {{2, 7}, 2}, {{5, 0}, 0}, {{5, 5}, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(FiberJudgeLSME(&means[0][0], c.x.data(), 2, 3), c.expected) << c.x[0] << "," << c.x[1];
    }
}

// AdBoost takes a row-major n x n matrix a and an n x m right-hand side b. It writes the solution
// over b and returns 1, or returns 0 when the matrix is singular.
TEST_F(FiberKindMath, GaussJordanSolvesOrReportsSingular)
{
    struct Case {
        const char* name;
        int n, m;
        std::vector<double> a, b;
        int result;
        std::vector<double> solution;
    };
    // In the permutation case each row has one non-zero entry. For example, 3 x0 = (9, 3) gives
    // row 0 of the solution as (3, 1), and 5 x2 = (10, 5) gives (2, 1).
    const Case cases[] = {
        {"diagonal", 2, 1, {2, 0, 0, 4}, {2, 8}, 1, {1, 2}},
        {"singular", 2, 1, {1, 2, 2, 4}, {1, 1}, 0, {}},
        {"all zero", 2, 1, {0, 0, 0, 0}, {1, 1}, 0, {}},
        // Pivots off the diagonal: row and column exchanges both needed.
        {"full 3 x 3", 3, 1, {1, 2, 3, 2, -1, 9, 7, 1, 0.5}, {1 * 1 + 2 * -2 + 3 * 0.5, 2 * 1 + -1 * -2 + 9 * 0.5, 7 * 1 + 1 * -2 + 0.5 * 0.5},
         1, {1, -2, 0.5}},
        {"permutation, two right-hand sides", 3, 2, {0, 0, 5, 0, 2, 0, 3, 0, 0}, {10, 5, 4, 2, 9, 3}, 1, {3, 1, 2, 1, 2, 1}},
    };
    // Each case is taken by value, so the solver's in-place writes go to a copy and the const
    // table stays untouched.
    for (Case c : cases) {
        EXPECT_EQ(AdBoost(c.a.data(), c.b.data(), c.n, c.m), c.result) << c.name;
        for (size_t i = 0; i < c.solution.size(); ++i) {
            EXPECT_NEAR(c.b[i], c.solution[i], 1e-12) << c.name << " " << i;
        }
    }
}

// NeuralCell builds the normal matrix from the rows [1, x1, x2]. Bilatery turns the targets into
// the matching right-hand side. AdBoost then leaves each class's bias and weights in the first
// rows of Y.
TEST_F(FiberKindMath, TrainingRecoversAnExactLinearModel)
{
    // Five samples of two features; class 0's target is 1 + 2 x1 - x2, class 1's 0.5 x2.
    const float X[5][2] = {{0, 0}, {1, 0}, {0, 1}, {2, 3}, {-1, 4}};
    // The matrix is (features + 1) square, which is 3 x 3 here.
    double A[3][3];
    // Y holds one row per sample and one column per class, and receives the 3 x 2 solution in its
    // first rows.
    double Y[5][2];
    for (int s = 0; s < 5; ++s) {
        Y[s][0] = 1 + 2.0 * X[s][0] - X[s][1];
        Y[s][1] = 0.5 * X[s][1];
    }
    NeuralCell(&X[0][0], &A[0][0], 5, 2);
    // Traced by hand: the entry at [0][0] counts the 5 samples, [0][1] sums x1 (0 + 1 + 0 + 2 - 1
    // = 2), and [2][0] sums x2 (0 + 0 + 1 + 3 + 4 = 8).
    EXPECT_EQ(A[0][0], 5.0);
    EXPECT_EQ(A[0][1], 2.0);
    EXPECT_EQ(A[2][0], 8.0);
    // The x1 x2 cross term sums to 0 + 0 + 0 + 6 - 4 = 2, and the squares of x2 below sum to 26.
    EXPECT_EQ(A[1][2], 6.0 - 4.0);
    EXPECT_EQ(A[2][2], 1.0 + 9 + 16);
    // Bilatery returns 0 when the samples give enough rows to hold the product.
    EXPECT_EQ(Bilatery(&X[0][0], &Y[0][0], 5, 2, 2), 0);
    ASSERT_EQ(AdBoost(&A[0][0], &Y[0][0], 3, 2), 1);
    // Row k holds coefficient k of each class, bias first: class 0 recovers 1, 2, -1 and class 1
    // recovers 0, 0, 0.5.
    const double expected[3][2] = {{1, 0}, {2, 0}, {-1, 0.5}};
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 2; ++c) {
            EXPECT_NEAR(Y[k][c], expected[k][c], 1e-9) << k << "," << c;
        }
    }
    // Too few samples leave no room for the product: refused, targets untouched.
    double small[2][2] = {{7, 7}, {7, 7}};
    // Two samples give Y only two rows, fewer than the three the product needs, so the call
    // returns -1.
    EXPECT_EQ(Bilatery(&X[0][0], &small[0][0], 2, 2, 2), -1);
    EXPECT_EQ(small[1][1], 7.0);

    const float samples[2][3][2] = {{{1, 2}, {3, 4}, {5, 6}}, {{-1, 0}, {1, 0}, {3, 3}}};
    double means[2][2];
    // The samples are laid out as [class][sample][feature], and the mean of each class is written
    // into means[class][feature].
    CalFiberParaLSME(&samples[0][0][0], 2, 3, 2, &means[0][0]);
    EXPECT_DOUBLE_EQ(means[0][0], 3.0);
    EXPECT_DOUBLE_EQ(means[0][1], 4.0);
    EXPECT_DOUBLE_EQ(means[1][0], 1.0);
    EXPECT_DOUBLE_EQ(means[1][1], 1.0);
}

// PreHandleFiberModeFpga takes the profile's maximum over its searched rows and rescales rows 9 to
// 471 in place to that maximum as 255, using integer arithmetic. It then writes the differences
// between neighbouring rows over a 41-sample window centred on the given row.
TEST_F(FiberKindMath, ProfileNormalisedAroundTheCladdingCentre)
{
    struct Case {
        const char* name;
        int maxRow;
        int maxValue;
        int centre;
    };
    // "first of two maxima" puts the same value on rows 100 and 300. The two "window" cases push
    // the difference window past each end of the profile.
    const Case cases[] = {
        {"maximum on row 8", 8, 200, 240},
        {"maximum mid profile", 250, 120, 240},
        {"first of two maxima", 100, 90, 200},
        {"window over the top", 300, 160, 12},
        {"window over the bottom", 300, 160, 470},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 480> p{};
        for (int r = 0; r < 480; ++r) {
            // The background ranges from 20 to 69, below every case's maximum, so the planted
            // value is the true maximum.
            p[r] = static_cast<uint8_t>(20 + (r * 7) % 50);
        }
        p[2] = 250;     // outside the searched rows
        p[475] = 250;
        // The planted maximum is written last, so it overrides the background at its row.
        p[c.maxRow] = static_cast<uint8_t>(c.maxValue);
        if (c.maxRow == 100) {
            p[300] = static_cast<uint8_t>(c.maxValue);
        }
        const std::array<uint8_t, 480> raw = p;
        std::array<float, 41> d{};
        PreHandleFiberModeFpga(p.data(), 41, c.centre, d.data());
        // Row 8 takes part in the maximum search, since the row-8 case divides by its 200, but it
        // is not rewritten. Row 472 is not rewritten either.
        EXPECT_EQ(p[8], raw[8]) << c.name;
        EXPECT_EQ(p[2], 250) << c.name;
        EXPECT_EQ(p[472], raw[472]) << c.name;
        for (int r = 9; r <= 471; ++r) {
            // The rescale truncates. For example, row 240's raw value is 20 + 1680 % 50 = 50; with
            // a maximum of 200 it becomes 50 * 255 / 200 = 63.
            ASSERT_EQ(p[r], raw[r] * 255 / c.maxValue) << c.name << " row " << r;
        }
        for (int i = 0; i < 41; ++i) {
            const int a = c.centre - 20 + i;
            // Entry i is the difference between rows a + 1 and a, with a = centre - 20 + i. It is
            // zero wherever a falls outside 0 to 478; with centre 12, for example, the first 8
            // entries are zero.
            const float expected = a >= 0 && a + 1 < 480 ? static_cast<float>(p[a + 1] - p[a]) : 0.0f;
            EXPECT_EQ(d[i], expected) << c.name << " i " << i;
        }
        // The float form normalises the same way, without the integer truncation.
        std::array<float, 480> pf{};
        // The float profile starts from the same raw bytes, so both forms are normalised by the
        // same maximum.
        std::copy(raw.begin(), raw.end(), pf.begin());
        std::array<float, 41> df{};
        PreHandleFiberModeData(pf.data(), 41, c.centre, df.data());
        // The float form leaves row 8 raw as well, so the row-8 case reads 200 there and the other
        // cases read 255.
        EXPECT_FLOAT_EQ(pf[c.maxRow], c.maxRow == 8 ? static_cast<float>(c.maxValue) : 255.0f) << c.name;
        // Without truncation, row 240 in the row-8 case reads 63.75 where the byte form gave 63.
        EXPECT_NEAR(pf[240], raw[240] * 255.0f / c.maxValue, 1e-3) << c.name;
    }
    // A profile dark over the searched rows has nothing to normalise by.
    std::array<uint8_t, 480> dark{};
    dark[0] = 9;
    std::array<float, 41> d{};
    d.fill(5.0f);
    // With a zero maximum, nothing in the profile is changed, and the output is overwritten with
    // zeros, replacing the 5s.
    PreHandleFiberModeFpga(dark.data(), 41, 240, d.data());
    EXPECT_EQ(dark[0], 9);
    for (float v : d) {
        EXPECT_EQ(v, 0.0f);
    }
}

// All three maxima are checked on a single profile whose planted values sit just inside or just
// outside each window, and every window is clipped to the 480 rows.
TEST_F(FiberKindMath, StripeAndRimMaximaStayInsideTheProfile)
{
    std::array<uint8_t, 480> p{};
    p[0] = 90;     // inside the upper rim window of an edge at row 10
    p[40] = 99;    // just past it
    p[215] = 150;  // core band
    p[230] = 151;  // past the band's end row
    p[479] = 95;   // inside the lower rim window of an edge at row 460
    p[5] = 60;
    p[474] = 61;
    struct Case {
        const char* name;
        int (*calc)(const uint8_t*, int, int);
        int a, b;
        int expected;
    };
    // The lambdas give all three functions the same signature, so one table can drive them.
    auto core = [](const uint8_t* q, int a, int b) { return CalCoreMax(q, a, b); };
    auto clad = [](const uint8_t* q, int a, int b) { return CalCladMax(q, a, b, 0); };
    auto bright = [](const uint8_t* q, int n, int) { return CalBrightMax(q, n); };
    // CalCoreMax's band excludes its end row: 200 to 230 reads row 215 but not row 230. An empty
    // band gives 0. Bands reaching past either end of the profile are clipped to it. CalCladMax's
    // two rim windows never reach the core band rows. CalBrightMax searches rows 8 to n - 9, which
    // skips rows 0, 5, 474 and 479.
    const Case cases[] = {
        {"core band", core, 200, 230, 150},
        {"empty band", core, 230, 230, 0},
        {"band beyond the profile", core, 470, 600, 95},
        {"band before the profile", core, -30, 6, 90},
        {"rims clipped at both ends", clad, 10, 460, 95},
        {"upper rim only", clad, 10, 300, 90},
        {"rows 8 .. n - 9", bright, 480, 0, 151},
        {"short profile", bright, 40, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.calc(p.data(), c.a, c.b), c.expected) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Classification on the bright-wave table

class FiberKindTable : public FiberTest {
protected:
    // Each test runs on a zeroed training table, and the table as it was is put back in TearDown.
    void SetUp() override
    {
        FiberTest::SetUp();
        saved_.assign(GetTable_Trainning(), GetTable_Trainning() + kFiberTrainingBytes);
        std::memset(GetTable_Trainning(), 0, kFiberTrainingBytes);
    }
    void TearDown() override { std::copy(saved_.begin(), saved_.end(), GetTable_Trainning()); }

    // A fibre across profile `index`: background 130, a rim sample of `rim` just
    // outside the upper cladding edge (row 178), dark cladding, the stripe at 200 and
    // the core row 240 at `core`; the record holds the edges.
    static void PaintFibre(int index, APPFIBER_INFO& image, int rim, int core)
    {
        uint8_t* p = Wave(index);
        for (int r = 0; r < kWaveRows; ++r) {
            // Rows outside 178 to 302 are background at 130, rows 222 to 258 are the stripe at
            // 200, and the cladding between is 25.
            p[r] = r < 178 || r > 302 ? 130 : (r >= 222 && r <= 258 ? 200 : 25);
        }
        // Row 175 lies in the background just above the upper edge; it is written before the core
        // row.
        p[175] = static_cast<uint8_t>(rim);
        p[240] = static_cast<uint8_t>(core);
        image.iCladUp = 178;
        image.iCladDown = 302;
        image.iCoreUp = 222;
        // iCoreDown is set one past the last stripe row.
        image.iCoreDown = 259;
        image.fShadowBright = 80.0f;
    }
    static void SetWeights(int view, int favoured, double margin)
    {
        // The whole table is copied out and back, so only the biases change and every other weight
        // keeps its value.
        FiberTraining t{};
        std::memcpy(&t, GetTable_Trainning(), sizeof t);
        for (int c = 0; c < kFiberClasses; ++c) {
            // Only the bias term is set: the favoured class scores margin and every other class
            // scores 0, whatever the features.
            t.dWeights[view][c][0] = c == favoured ? margin : 0.0;
        }
        std::memcpy(GetTable_Trainning(), &t, sizeof t);
    }
    static void SetStudied(bool studied)
    {
        // Only the first studied word is written: it gets the mark, or 0.
        const uint32_t mark = studied ? FIBER_STUDIED_MARK : 0;
        std::memcpy(GetTable_Trainning() + offsetof(FiberTraining, lStudied), &mark, sizeof mark);
    }

private:
    std::vector<uint8_t> saved_;
};

// getFiberType sets a side's flag when that side's core band maximum exceeds its rim maximum minus
// 5. A flag that is already set stays set.
TEST_F(FiberKindTable, CoreStripeAgainstTheRims)
{
    struct Case {
        int rimL, coreL, rimR, coreR;
        int startL;
        int flagL, flagR;
    };
    // In the first case the left core of 206 beats 210 - 5, while the right core of 205 only
    // equals it. In the last case the rim of 90 lies below the background, so the rim window's
    // maximum is 130 and the 200 stripe clears 125.
    const Case cases[] = {
        {210, 206, 210, 205, 0, 1, 0},   // the core must rise above the rim minus 5
        {210, 205, 160, 230, 1, 1, 1},   // a set flag is never cleared
        {250, 240, 140, 201, 0, 0, 1},   // the stripe itself counts as the core band
        {90, 200, 255, 200, 0, 1, 0},    // a rim below the background: the background counts
    };
    for (const Case& c : cases) {
        PaintFibre(WAVE_X_LEFT, Fibre().graX.infL, c.rimL, c.coreL);
        PaintFibre(WAVE_Y_RIGHT, Fibre().graY.infR, c.rimR, c.coreR);
        // The left flag starts at the case's value, which shows whether a prior 1 survives the
        // call.
        int left = c.startL;
        int right = 0;
        EXPECT_EQ(getFiberType(&left, &right), 0);
        EXPECT_EQ(left, c.flagL) << "rim " << c.rimL << " core " << c.coreL;
        EXPECT_EQ(right, c.flagR) << "rim " << c.rimR << " core " << c.coreR;
    }
}

// Class 0 is MM, 1 is G652, 2 is NZ and 3 is G657. Without the studied mark, a class 0 verdict
// goes to the re-judge when the core stripe test passes, so a bright core becomes G652 and a dim
// one stays MM. With the mark set, the weights decide alone.
TEST_F(FiberKindTable, KindsFromWeightsStudiedWordAndCoreStripe)
{
    struct Case {
        const char* name;
        bool studied;
        int favouredX, favouredY;   // class whose bias wins, -1 for all-zero weights
        int coreL, coreR;           // core row brightness (rims at 210)
        int kindL, kindR;
    };
    // All-zero weights tie, so the judge picks class 0; with a bright core the re-judge picks
    // class 1 (G652), and with a dim core the result stays MM. When the weights favour 2 or 3,
    // that choice stands even with a dim core.
    const Case cases[] = {
        {"untrained, bright cores", false, -1, -1, 240, 240, FIBER_KIND_G652, FIBER_KIND_G652},
        {"untrained, dim left core", false, -1, -1, 201, 240, FIBER_KIND_MM, FIBER_KIND_G652},
        {"untrained weights choosing NZ are kept", false, 2, 3, 240, 201, FIBER_KIND_NZ, FIBER_KIND_G657},
        {"untrained, class 0 re-judged only with a bright core", false, 0, 0, 240, 201, FIBER_KIND_G652, FIBER_KIND_MM},
        {"studied: class 0 stays", true, 0, 0, 240, 240, FIBER_KIND_MM, FIBER_KIND_MM},
        {"studied, per view weights", true, 1, 2, 201, 201, FIBER_KIND_G652, FIBER_KIND_NZ},
    };
    for (const Case& c : cases) {
        // Zeroing the table on every case keeps an earlier case's weights and mark from carrying
        // over.
        std::memset(GetTable_Trainning(), 0, kFiberTrainingBytes);
        if (c.favouredX >= 0) {
            SetWeights(0, c.favouredX, 0.5);
            SetWeights(1, c.favouredY, 0.5);
        }
        SetStudied(c.studied);
        PaintFibre(WAVE_X_LEFT, Fibre().graX.infL, 210, c.coreL);
        PaintFibre(WAVE_Y_RIGHT, Fibre().graY.infR, 210, c.coreR);
        int kindL = -1;
        int kindR = -1;
        // The call also rescales the profiles. A core of 201 under a rim of 210 reads back as 201
        // * 255 / 210 = 244.
        ASSERT_EQ(ClassifyFiberKinds(&kindL, &kindR), 0) << c.name;
        EXPECT_EQ(kindL, c.kindL) << c.name;
        EXPECT_EQ(kindR, c.kindR) << c.name;
        // The classified profiles are left normalised to their maximum.
        EXPECT_EQ(Wave(WAVE_X_LEFT)[240], c.coreL * 255 / std::max(c.coreL, 210)) << c.name;
    }
}

// FiberModeLookTable maps class to kind, FiberKindTemplate maps kind to template number, and
// ReadTemp_Splice reads that numbered record.
TEST_F(FiberKindTable, ClassKindAndTemplate)
{
    // The factory's templates: record n holds template n - 1.
    APPSPLICE* stored = reinterpret_cast<APPSPLICE*>(OnlineModule[kOnlineSpliceTemp]);
    // The stored templates are saved here and restored at the end, since the loop tags them.
    std::vector<APPSPLICE> saved(stored, stored + ParPage::SpliceTempCount);
    for (int t = 0; t < ParPage::SpliceTempCount; ++t) {
        // Each record is tagged with its own index, so a read shows which record it came from.
        stored[t].bTemplateIndex = static_cast<uint8_t>(t);
    }
    struct Case {
        int cls;
        int kind;
        uint8_t templ;
    };
    // G657 shares G652's template 3.
    const Case cases[] = {{0, FIBER_KIND_MM, 2}, {1, FIBER_KIND_G652, 3}, {2, FIBER_KIND_NZ, 5}, {3, FIBER_KIND_G657, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(FiberModeLookTable(c.cls), c.kind) << c.cls;
        EXPECT_EQ(FiberKindTemplate(c.kind), c.templ) << c.cls;
        APPSPLICE mode{};
        ASSERT_EQ(ReadTemp_Splice(c.templ, &mode), 0);
        // Template number n reads stored record n - 1.
        EXPECT_EQ(mode.bTemplateIndex, c.templ - 1) << c.cls;
    }
    std::copy(saved.begin(), saved.end(), stored);
}

// ---------------------------------------------------------------------------
// On the board's world

// Kinds of the world by classifier class: MM, G652, NZ, G657.
constexpr sim::FibreKind kClassKinds[kFiberClasses] = {sim::FibreKind::MM, sim::FibreKind::SM, sim::FibreKind::NZ,
                                                        sim::FibreKind::BI};

class IdentifyOnBoard : public FiberTest {
protected:
    void SetUp() override
    {
        FiberTest::SetUp();
        // The splice information starts fresh. The training table and the template store are saved
        // and then restored in TearDown.
        InitializeSpliceInformation();
        saved_.assign(GetTable_Trainning(), GetTable_Trainning() + kFiberTrainingBytes);
        APPSPLICE* stored = Templates();
        savedTemplates_.assign(stored, stored + ParPage::SpliceTempCount);
        for (int t = 0; t < ParPage::SpliceTempCount; ++t) {
            stored[t].bTemplateIndex = static_cast<uint8_t>(t);   // record n holds template n - 1
            // A cleave limit of 99 and the name "T<index>" make template bytes distinguishable
            // from the working mode's 17 and "AUTO".
            stored[t].bCleaveLimit = 99;
            std::snprintf(stored[t].szModeName, sizeof stored[t].szModeName, "T%d", t);
        }
        FactMotorPar par{};
        // The factory motor parameters are read, every pair of translation coefficients is set to
        // the listed values, and the result is written back 128 bytes into the factory module.
        GetTable_FactMotorPar(&par);
        const int32_t coef[6] = {100, 100, 2000, 2000, 1000, 1000};
        for (int i = 0; i < 6; ++i) {
            par.lTransCoef[2 * i] = par.lTransCoef[2 * i + 1] = coef[i];
        }
        std::memcpy(OnlineModule[kOnlineFactory] + 128, &par, sizeof par);
        LedOn();
        // Noise is switched on, so the training and the recognition work on images that are never
        // exact.
        Board().world().set_noise(1.0);
        Board().speed("motors", 20);
        SetMotorOn(MOT_ALL);
        for (uint8_t mask : {MOT_XFOCUS, MOT_YFOCUS}) {
            // The request word carries the motor mask in its top byte and the limit 4000 below it.
            uint32_t limit = (static_cast<uint32_t>(mask) << 24) | 4000;
            plat::dev_ioctl(GetDeviceFd(PLAT_DEV_MOT), plat::PLAT_MOT_MAXIMUM, &limit);
        }
        // The sm_mm_flag and QUICK_MODE globals are cleared, so each test starts with both at 0.
        sm_mm_flag = 0;
        QUICK_MODE = 0;
        // The reset flag lives in the keypad unit.
        if (GetKeypadObject(kKeypadPath) == nullptr) {
            ASSERT_EQ(InitializeKeypadResource(), 0);
        }
        ClearResetFlag();
    }
    void TearDown() override
    {
        // The cover is closed, the flag cleared and the fibres removed, so the next test starts
        // from an empty world. The trained table and templates are restored before the factory
        // tables.
        Board().lid(false);
        ClearResetFlag();
        Board().world().remove_fibre(sim::Side::Left);
        Board().world().remove_fibre(sim::Side::Right);
        Board().world().set_noise(0);
        std::copy(saved_.begin(), saved_.end(), GetTable_Trainning());
        std::copy(savedTemplates_.begin(), savedTemplates_.end(), Templates());
        FiberBoard::SetFactoryTables();
    }
    static APPSPLICE* Templates() { return reinterpret_cast<APPSPLICE*>(OnlineModule[kOnlineSpliceTemp]); }
    static APPSPLICE_INFO& Info() { return *GetCurrentInformation(); }

    // Both fibres parked 20 px from the electrode axis.
    static void Load(sim::FibreDesc left, sim::FibreDesc right)
    {
        // The descriptions arrive by value, so setting the load position leaves the caller's
        // descriptions unchanged.
        left.load_px = 20;
        right.load_px = 20;
        ASSERT_TRUE(Board().world().load_fibre(sim::Side::Left, left));
        ASSERT_TRUE(Board().world().load_fibre(sim::Side::Right, right));
    }
    // The profiles of the loaded fibres at the identification's focus, measured as it does.
    static void FocusAndMeasure()
    {
        // An ASSERT failing inside a void helper returns only from the helper; the test still
        // fails, but carries on.
        ASSERT_EQ(SpliceFocusAdjust(20, 29, &Fibre()), 0);
        Measure();
    }
    static void Measure()
    {
        // The wait comes before measuring. The three measurements then run in order, and each must
        // return 0.
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        ASSERT_EQ(GetAllBrightWave(), 0);
        ASSERT_EQ(GetShadowBrightFPGA(), 0);
        ASSERT_EQ(GetCladFPGA(), 0);
    }
    static void InstallTrainedTable()
    {
        const std::vector<uint8_t>& t = TrainedTable();
        std::copy(t.begin(), t.end(), GetTable_Trainning());
    }

    // The training screen's sequence on the world: 20 samples of each class per view
    // (left fibre on the X view, right fibre on the Y view), at varied offsets and core
    // eccentricities; weights by least squares onto the one-hot classes.
    static const std::vector<uint8_t>& TrainedTable()
    {
        // As a function-local static, the table is trained once per process, on first use, and
        // every later test reuses it.
        static const std::vector<uint8_t> table = Train();
        return table;
    }

private:
    static std::vector<uint8_t> Train()
    {
        // Samples are stored as [view][class][sample] feature vectors, filled class by class.
        FiberTraining t{};
        for (int c = 0; c < kFiberClasses; ++c) {
            int lastJitter = 0;
            for (int s = 0; s < kFiberSamples; ++s) {
                sim::FibreDesc d;
                d.kind = kClassKinds[c];
                // Sub-pixel positions over four pixels in each view.
                d.offset_um = {-2.0 + 0.21 * s, 2.0 - 0.19 * ((s * 7) % kFiberSamples)};
                d.eccentricity_um = {0.15 * (s % 3) - 0.15, 0.1 * (s % 4) - 0.15};
                // The seed 100 c + s is distinct for every sample of every class.
                d.seed = static_cast<uint32_t>(100 * c + s);
                Load(d, d);
                // The focus step leaves the stripe within about half a percent of its
                // target: samples spread over that band.
                const int jitter = ((s * 7) % 9 - 4) * 4;
                if (s == 0) {
                    // The focus runs only on each class's first sample; lastJitter is reset to 0
                    // with each class, which matches that fresh focus.
                    FocusAndMeasure();
                }
                SetMotorOn(MOT_FOCUS);
                MoveAnyoneMotor(MOT_XFOCUS, jitter - lastJitter);
                MoveAnyoneMotor(MOT_YFOCUS, jitter - lastJitter);
                lastJitter = jitter;
                Measure();
                CalFiberFeatures(Wave(WAVE_X_LEFT), Fibre().graX.infL.fShadowBright, t.fSamples[0][c][s]);
                CalFiberFeatures(Wave(WAVE_Y_RIGHT), Fibre().graY.infR.fShadowBright, t.fSamples[1][c][s]);
            }
        }
        // m counts every sample of every class, and n adds the bias to the features.
        constexpr int m = kFiberClasses * kFiberSamples;
        constexpr int n = kFiberFeatures + 1;
        for (int view = 0; view < 2; ++view) {
            std::vector<double> A(n * n);
            std::vector<double> Y(m * kFiberClasses);
            for (int s = 0; s < m; ++s) {
                // The samples are stored class-major, so sample s belongs to class s /
                // kFiberSamples, and that column of its row is set to 1.
                Y[s * kFiberClasses + s / kFiberSamples] = 1.0;
            }
            // This is the same pipeline as the exact linear model test. Afterwards, row k of Y
            // holds coefficient k, bias first, for every class.
            NeuralCell(&t.fSamples[view][0][0][0], A.data(), m, kFiberFeatures);
            Bilatery(&t.fSamples[view][0][0][0], Y.data(), m, kFiberFeatures, kFiberClasses);
            EXPECT_EQ(AdBoost(A.data(), Y.data(), n, kFiberClasses), 1);
            for (int c = 0; c < kFiberClasses; ++c) {
                for (int k = 0; k < n; ++k) {
                    // The solution is transposed into dWeights[view][class][coefficient].
                    t.dWeights[view][c][k] = Y[k * kFiberClasses + c];
                }
            }
            // The class means are stored too, for the nearest-mean judge.
            CalFiberParaLSME(&t.fSamples[view][0][0][0], kFiberClasses, kFiberSamples, kFiberFeatures,
                             &t.dMeans[view][0][0]);
        }
        // Every studied word carries the mark, so the weights decide alone.
        for (uint32_t& w : t.lStudied) {
            w = FIBER_STUDIED_MARK;
        }
        std::vector<uint8_t> bytes(sizeof t);
        std::memcpy(bytes.data(), &t, sizeof t);
        return bytes;
    }

    std::vector<uint8_t> saved_;
    std::vector<APPSPLICE> savedTemplates_;
};

TEST_F(IdentifyOnBoard, EachKindOfTheWorldIsRecognised)
{
    // The trained table classifies single-kind pairs, mixed pairs and offsets beyond the training
    // band, with cleave angles that were absent from the training.
    InstallTrainedTable();
    struct Case {
        sim::FibreKind left, right;
        std::array<double, 2> offset, eccentricity, cleave;
        int kindL, kindR;
    };
    const Case cases[] = {
        {sim::FibreKind::SM, sim::FibreKind::SM, {0, 0}, {0, 0}, {0.3, 0.2}, FIBER_KIND_G652, FIBER_KIND_G652},
        {sim::FibreKind::MM, sim::FibreKind::MM, {2.5, -1}, {0.2, 0}, {0.5, 1.0}, FIBER_KIND_MM, FIBER_KIND_MM},
        {sim::FibreKind::NZ, sim::FibreKind::NZ, {-1.5, 2.5}, {-0.1, 0.2}, {1.0, 0.4}, FIBER_KIND_NZ, FIBER_KIND_NZ},
        {sim::FibreKind::BI, sim::FibreKind::BI, {1, 1}, {0.25, -0.2}, {0.2, 2.0}, FIBER_KIND_G657, FIBER_KIND_G657},
        {sim::FibreKind::NZ, sim::FibreKind::BI, {3.5, -2.5}, {0, 0.1}, {0.3, 0.3}, FIBER_KIND_NZ, FIBER_KIND_G657},
        {sim::FibreKind::BI, sim::FibreKind::SM, {-2.5, 0.5}, {0.1, -0.1}, {0.3, 0.3}, FIBER_KIND_G657, FIBER_KIND_G652},
        {sim::FibreKind::SM, sim::FibreKind::MM, {0.5, 0.5}, {-0.2, 0.25}, {0.3, 0.3}, FIBER_KIND_G652, FIBER_KIND_MM},
    };
    for (const Case& c : cases) {
        sim::FibreDesc l;
        sim::FibreDesc r;
        l.kind = c.left;
        r.kind = c.right;
        l.offset_um = r.offset_um = c.offset;
        l.eccentricity_um = r.eccentricity_um = c.eccentricity;
        l.cleave_deg = r.cleave_deg = c.cleave;
        l.seed = 7;
        r.seed = 8;
        Load(l, r);
        FocusAndMeasure();
        int kindL = -1;
        int kindR = -1;
        ASSERT_EQ(ClassifyFiberKinds(&kindL, &kindR), 0);
        EXPECT_EQ(kindL, c.kindL) << sim::to_string(c.left) << " / " << sim::to_string(c.right);
        EXPECT_EQ(kindR, c.kindR) << sim::to_string(c.left) << " / " << sim::to_string(c.right);
    }
}

// The splicer as it leaves the factory, before its fibre training: the training file is
// empty and the recognition tells only a multimode core (dim against the cladding rims) from
// a single-mode one, which it names G652 whatever its kind.
TEST_F(IdentifyOnBoard, UntrainedKindsAreMultimodeOrG652)
{
    // An all-zero table carries no studied mark, so only the core stripe test separates MM from
    // G652.
    std::memset(GetTable_Trainning(), 0, kFiberTrainingBytes);
    using K = sim::FibreKind;
    struct Case {
        K kind;
        int named;
    };
    // DS, NZ and BI are all named G652 here.
    const Case cases[] = {
        {K::MM, FIBER_KIND_MM},   {K::SM, FIBER_KIND_G652}, {K::DS, FIBER_KIND_G652},
        {K::NZ, FIBER_KIND_G652}, {K::BI, FIBER_KIND_G652},
    };
    for (const Case& c : cases) {
        sim::FibreDesc d;
        d.kind = c.kind;
        Load(d, d);
        FocusAndMeasure();
        int kindL = -1;
        int kindR = -1;
        ASSERT_EQ(ClassifyFiberKinds(&kindL, &kindR), 0);
        EXPECT_EQ(kindL, c.named) << sim::to_string(c.kind);
        EXPECT_EQ(kindR, c.named) << sim::to_string(c.kind);
    }
}

// The working mode before identification: automatic type, mode 42, cleave limit 1.7 degrees.
void PrepareMode(APPSPLICE& mode, uint8_t type)
{
    // The mode starts from a value-initialised struct, so every field not set below is zero.
    mode = APPSPLICE{};
    mode.bSpliceType = type;
    mode.bModeIndex = 42;
    mode.bCleaveLimit = 17;
    std::snprintf(mode.szModeName, sizeof mode.szModeName, "AUTO");
}

bool AnyGrab(sim::RequestLog& log)
{
    // The check is true if any logged request grabs an X or a Y camera frame, which shows whether
    // a picture was taken.
    for (const sim::RequestEntry& e : log.entries()) {
        if (e.request == plat::PLAT_CAM_X_GRAB || e.request == plat::PLAT_CAM_Y_GRAB) {
            return true;
        }
    }
    return false;
}

TEST_F(IdentifyOnBoard, FixedTypeWithoutForceChangesNothing)
{
    // Type 1 with force 0 must return 0 without grabbing a frame and without writing the outputs,
    // the stored kind, the flag or the mode.
    PrepareMode(Info().splCurrMode, 1);
    const APPSPLICE before = Info().splCurrMode;
    Info().iLeftFiberType = 77;
    // The log is cleared here, so only the requests made by AutoIdentify are checked.
    Board().request_log().clear();
    uint8_t left = 0xEE;
    uint8_t right = 0xEE;
    EXPECT_EQ(AutoIdentify(0, &left, &right), 0);
    EXPECT_FALSE(AnyGrab(Board().request_log()));
    EXPECT_EQ(left, 0xEE);
    EXPECT_EQ(right, 0xEE);
    // Unary plus promotes the field to int, so a failure prints a number.
    EXPECT_EQ(+Info().iLeftFiberType, 77);
    EXPECT_EQ(+Info().iFiberTypeFlag, 0);
    EXPECT_EQ(std::memcmp(&before, &Info().splCurrMode, sizeof before), 0);
}

TEST_F(IdentifyOnBoard, AbortAndMissingFibreWriteNoKinds)
{
    struct Case {
        const char* name;
        bool lidOpen, reset, loaded;
        int expected;
    };
    const Case cases[] = {
        {"cover open", true, false, true, SPLICE_ABORTED},
        {"reset flag", false, true, true, SPLICE_ABORTED},
        // Empty pictures: the frame measurement's own code passes through.
        {"no fibre", false, false, false, SPLICE_NO_CLAD_BORDER},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh information, an automatic mode and an empty world.
        InitializeSpliceInformation();
        PrepareMode(Info().splCurrMode, 0);
        Board().world().remove_fibre(sim::Side::Left);
        Board().world().remove_fibre(sim::Side::Right);
        if (c.loaded) {
            Load({}, {});
        }
        Board().lid(c.lidOpen);
        if (c.reset) {
            SetResetFlag();
        }
        // These paths accept null output pointers. None of them sets the type flag or replaces
        // mode 42.
        EXPECT_EQ(AutoIdentify(0, nullptr, nullptr), c.expected) << c.name;
        EXPECT_EQ(+Info().iFiberTypeFlag, 0) << c.name;
        EXPECT_EQ(Info().splCurrMode.bModeIndex, 42) << c.name;
        // The cover is closed and the flag cleared after each case, so the next case is not
        // aborted.
        Board().lid(false);
        ClearResetFlag();
    }
}

TEST_F(IdentifyOnBoard, KindsRefusedOrTheirTemplateLoaded)
{
    using K = sim::FibreKind;
    struct Case {
        const char* name;
        bool trained;
        K left, right;
        uint8_t type, force;
        int expected;
        int smMm;
        int kindL, kindR;
        int templ;   // -1: the working mode stays as it was
    };
    // In an automatic mode, differing kinds are refused with SPLICE_KIND_MISMATCH, and sm_mm_flag
    // is set only when MM meets G652. Matching kinds load their kind's template. Forced in a
    // standard mode, the NZ and G657 pair is accepted and loads NZ's template 5.
    const Case cases[] = {
        {"MM left, G652 right", false, K::MM, K::SM, 0, 0, SPLICE_KIND_MISMATCH, 1, FIBER_KIND_MM, FIBER_KIND_G652, -1},
        {"G652 left, MM right", false, K::SM, K::MM, 0, 0, SPLICE_KIND_MISMATCH, 1, FIBER_KIND_G652, FIBER_KIND_MM, -1},
        {"G652 and NZ", true, K::SM, K::NZ, 0, 0, SPLICE_KIND_MISMATCH, 0, FIBER_KIND_G652, FIBER_KIND_NZ, -1},
        {"untrained G652 pair", false, K::SM, K::SM, 0, 0, 0, 0, FIBER_KIND_G652, FIBER_KIND_G652, 3},
        {"MM pair", true, K::MM, K::MM, 0, 0, 0, 0, FIBER_KIND_MM, FIBER_KIND_MM, 2},
        {"NZ pair", true, K::NZ, K::NZ, 0, 0, 0, 0, FIBER_KIND_NZ, FIBER_KIND_NZ, 5},
        {"G657 pair takes G652's template", true, K::BI, K::BI, 0, 0, 0, 0, FIBER_KIND_G657, FIBER_KIND_G657, 3},
        {"forced in a standard mode: no refusal", true, K::NZ, K::BI, 1, 1, 0, 0, FIBER_KIND_NZ, FIBER_KIND_G657, 5},
    };
    for (const Case& c : cases) {
        if (c.trained) {
            InstallTrainedTable();
        } else {
            std::memset(GetTable_Trainning(), 0, kFiberTrainingBytes);
        }
        InitializeSpliceInformation();
        PrepareMode(Info().splCurrMode, c.type);
        const APPSPLICE before = Info().splCurrMode;
        // The flag is cleared per case, so a refusal in one case cannot show up in the next.
        sm_mm_flag = 0;
        sim::FibreDesc l;
        sim::FibreDesc r;
        l.kind = c.left;
        r.kind = c.right;
        Load(l, r);
        uint8_t kindL = 0xEE;
        uint8_t kindR = 0xEE;
        // The kinds reach the outputs, the information and the current record, and the type flag
        // is set to 1, whether or not the pair is refused.
        EXPECT_EQ(AutoIdentify(c.force, &kindL, &kindR), c.expected) << c.name;
        EXPECT_EQ(sm_mm_flag, c.smMm) << c.name;
        EXPECT_EQ(kindL, c.kindL) << c.name;
        EXPECT_EQ(kindR, c.kindR) << c.name;
        EXPECT_EQ(+Info().iLeftFiberType, c.kindL) << c.name;
        EXPECT_EQ(+Info().iRightFiberType, c.kindR) << c.name;
        EXPECT_EQ(Info().recCurrRecord.bLeftFiberKind, c.kindL) << c.name;
        EXPECT_EQ(Info().recCurrRecord.bRightFiberKind, c.kindR) << c.name;
        EXPECT_EQ(+Info().iFiberTypeFlag, 1) << c.name;
        if (c.templ < 0) {
            EXPECT_EQ(std::memcmp(&before, &Info().splCurrMode, sizeof before), 0) << c.name;
            continue;
        }
        // Every byte the template's, but the mode number and the cleave limit.
        APPSPLICE expected = Templates()[c.templ - 1];
        // The mode number 42 and the cleave limit 17 stay from the working mode. Every other byte,
        // including the template's name, is replaced.
        expected.bModeIndex = 42;
        expected.bCleaveLimit = 17;
        EXPECT_EQ(std::memcmp(&expected, &Info().splCurrMode, sizeof expected), 0) << c.name;
        // The template index shows that the copied record is the one the kind maps to.
        EXPECT_EQ(Info().splCurrMode.bTemplateIndex, c.templ - 1) << c.name;
    }
}

}  // namespace
}  // namespace fibertest
