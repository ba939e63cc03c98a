// Core-line statistics over several frames, their judgements and write-back, and
// the eccentricity compensation of the unit corrections.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "splice/appmath.h"

namespace {

// Indices 0 to 3 pick the X left, X right, Y left and Y right records of the shared fibre struct,
// the order used by every test below; no other index is meant.
APPFIBER_INFO* Image(int i)
{
    APPFIBER_STRUCT* f = GetFiberStruct();
    APPFIBER_INFO* images[4] = {&f->graX.infL, &f->graX.infR, &f->graY.infL, &f->graY.infR};
    return images[i];
}

// Every test starts from an all-zero fibre struct. The statistics routines print, so all of their
// output is swallowed.
class AppMathStats : public testing::Test {
protected:
    void SetUp() override
    {
        // Capture starts before anything runs, and TearDown ends it, so each test opens exactly
        // one capture.
        testing::internal::CaptureStdout();
        Reset();
    }
    static void Reset() { std::memset(GetFiberStruct(), 0, sizeof(APPFIBER_STRUCT)); }
    void TearDown() override { testing::internal::GetCapturedStdout(); }

    // One frame: core lines (k, b + d) for the frame method, (k, b) for the unit,
    // claddings at b -+ 60 + dc, with b = 200 + image index.
    static void Collect(int n, float d, float dc = 0.0f)
    {
        for (int i = 0; i < 4; ++i) {
            APPFIBER_INFO* im = Image(i);
            const float b = 200.0f + static_cast<float>(i);
            im->fCoreK = 0.001f * static_cast<float>(i);
            im->fCoreB = b + d;
            im->fCladUpK = im->fCoreK;
            im->fCladUpB = b - 60.0f + dc;
            im->fCladLowK = im->fCoreK;
            im->fCladLowB = b + 60.0f + dc;
        }
        DeduceWholeLineKB(n);
        DeduceCladKB(n);
        for (int i = 0; i < 4; ++i) {
            Image(i)->fCoreB = Image(i)->fCoreB - d;
        }
        DeduceFpgaKB(n);
    }
};

TEST_F(AppMathStats, OneFrameHasNoSpreadAndTheLargestCorrectionDecides)
{
    // With a single frame the averaged correction equals d, and the core error is that correction,
    // since there is no spread.
    Collect(0, 1.5f);
    HandleAllKB(1);
    EXPECT_FLOAT_EQ(fXLavg, 1.5f);
    EXPECT_FLOAT_EQ(fYRavg, 1.5f);
    EXPECT_FLOAT_EQ(fMaxErrorClad, 0.0f);
    EXPECT_FLOAT_EQ(fMaxErrorCore, 1.5f);
    EXPECT_FLOAT_EQ(fWholeLineB[0][2], 203.5f);
    EXPECT_EQ(JudgeCoreKB(), 0);
}

TEST_F(AppMathStats, SpreadLimitsAreInclusive)
{
    struct Case {
        float coreSpread, cladSpread;
        int core, clad;
    };
    // The cases fix the limits as inclusive: a core spread of exactly 4 and a cladding spread of
    // exactly 2 still pass; a ten-thousandth more fails.
    for (const Case c : {Case{4.0f, 2.0f, 0, 0}, Case{4.0001f, 2.0f, 1, 0}, Case{0.0f, 2.0001f, 0, 1},
                         Case{3.0f, 1.0f, 0, 0}}) {
        // SetUp runs once per test, so each case clears the struct itself.
        Reset();
        // Frames 0 and 2 agree with the unit; frame 1 carries the spread.
        Collect(0, 0.0f);
        Collect(1, c.coreSpread, c.cladSpread);
        Collect(2, 0.0f);
        HandleAllKB(3);
        // The correction (a third of the spread) stays below the spread.
        EXPECT_NEAR(fMaxErrorCore, c.coreSpread, 1e-4) << c.coreSpread;
        EXPECT_EQ(JudgeCoreKB(), c.core) << c.coreSpread;
        EXPECT_EQ(JudgeCladKB(), c.clad) << c.cladSpread;
    }
}

TEST_F(AppMathStats, AveragesCorrectionsAndLeftRightDifference)
{
    // Corrections of 1, 2 and 3 average to 2 on every image.
    Collect(0, 1.0f);
    Collect(1, 2.0f);
    Collect(2, 3.0f);
    // X right fibre sits 6 rows lower than X left in its claddings.
    fUpCladB[0][1] += 6;
    fUpCladB[1][1] += 6;
    fUpCladB[2][1] += 6;
    HandleAllKB(3);
    EXPECT_FLOAT_EQ(fXLavg, 2.0f);
    EXPECT_FLOAT_EQ(fXRavg, 2.0f);
    EXPECT_FLOAT_EQ(fMaxErrorCore, 2.0f);   // spread 2, corrections 2
    EXPECT_NEAR(fMaxErrorCladB, 7.0f, 1e-4);
    EXPECT_EQ(JudgeCladKB(), 1);
}

TEST_F(AppMathStats, EccentricityLimitIsSymmetric)
{
    for (float e : {-2.6f, 2.6f, 2.5f, -2.5f}) {
        Reset();
        Collect(0, 0.0f);
        HandleAllKB(1);
        // The offset is set after HandleAllKB, so JudgeCladKB must read fCoreOffSet directly.
        // Exactly 2.5 in either sign passes.
        Image(2)->fCoreOffSet = e;
        EXPECT_EQ(JudgeCladKB(), std::fabs(e) > 2.5f ? 1 : 0) << e;
    }
}

TEST_F(AppMathStats, RestoreMasksChooseSlopesAndIntercepts)
{
    Collect(0, 1.0f);
    HandleAllKB(1);
    struct Case {
        int mask;
        bool slopes, intercepts;
    };
    // Per these cases, mask bit 0 restores intercepts and bit 1 restores slopes. Image 3 expects
    // slope 0.001 x 3 = 0.003, a whole-line intercept of 203 + 1 = 204, and 203 from the unit. Its
    // cladding middle, (143 + 263) / 2, is also 203.
    for (const Case c : {Case{0, false, false}, Case{1, false, true}, Case{2, true, false}, Case{3, true, true}}) {
        for (int i = 0; i < 4; ++i) {
            Image(i)->fCoreK = 9.0f;
            Image(i)->fCoreB = 9.0f;
        }
        RestoreWholeLineKB(c.mask);
        EXPECT_FLOAT_EQ(+Image(3)->fCoreK, c.slopes ? 0.003f : 9.0f) << c.mask;
        EXPECT_EQ(+Image(3)->fCoreB, c.intercepts ? 204.0f : 9.0f) << c.mask;
        RestoreFpgaKB(c.mask);
        EXPECT_EQ(+Image(3)->fCoreB, c.intercepts ? 203.0f : 9.0f) << c.mask;
        RestoreCladKB(c.mask);
        EXPECT_EQ(+Image(3)->fCoreB, c.intercepts ? 203.0f : 9.0f) << c.mask;
    }
}

TEST_F(AppMathStats, SortAndMeanWorkPerColumn)
{
    float t[3][2] = {{1, 5}, {3, 5}, {2, 4}};
    // Each column is sorted on its own, largest first: column 0 {1, 3, 2} becomes {3, 2, 1}.
    SortKB(&t[0][0], 3, 2);
    EXPECT_EQ(t[0][0], 3);
    EXPECT_EQ(t[1][0], 2);
    EXPECT_EQ(t[2][0], 1);
    EXPECT_EQ(t[0][1], 5);
    EXPECT_EQ(t[2][1], 4);
    // Column means go into row 0: (3 + 2 + 1) / 3 = 2 and (5 + 5 + 4) / 3 = 14/3.
    MeanKB(&t[0][0], 3, 2);
    EXPECT_FLOAT_EQ(t[0][0], 2.0f);
    EXPECT_FLOAT_EQ(t[0][1], 14.0f / 3.0f);
    EXPECT_EQ(t[1][0], 2);   // other rows untouched
}

TEST_F(AppMathStats, OutOfRangeFrameNumbersChangeNothing)
{
    fWholeLineB[0][0] = 77.0f;
    Image(0)->fCoreB = 1.0f;
    // Frame numbers 3 and -1 are refused by the deduction, and counts 0 and 4 by HandleAllKB, so
    // the stored 77 survives all four calls.
    DeduceWholeLineKB(3);
    DeduceWholeLineKB(-1);
    HandleAllKB(0);
    HandleAllKB(4);
    EXPECT_EQ(fWholeLineB[0][0], 77.0f);
}

TEST_F(AppMathStats, CorrectionVariants)
{
    Collect(0, 2.0f);
    HandleCoreCalB(1);
    EXPECT_FLOAT_EQ(fXLavg, 2.0f);
    // Collect puts the claddings at b - 60 and b + 60. Their middle is the unit's core b, so this
    // correction is 0.
    HandleCladCalB(1);
    EXPECT_FLOAT_EQ(fXLavg, 0.0f);   // the cladding middle is the unit's core line here
    HandleWholeAndFpgaKB(1);
    EXPECT_FLOAT_EQ(fYLavg, 2.0f);
    EXPECT_FLOAT_EQ(fMaxErrorCore, 2.0f);
}

TEST_F(AppMathStats, SaveWritesTwoLinesOfTwentyFourNumbers)
{
    // A null file must be accepted without writing.
    SaveAllKBToFile(nullptr);
    Collect(0, 1.0f);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    SaveAllKBToFile(f);
    std::rewind(f);
    char line[1024];
    for (int l = 0; l < 2; ++l) {
        ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
        int commas = 0;
        for (const char* p = line; *p != 0; ++p) {
            commas += *p == ',';
        }
        EXPECT_EQ(commas, 24) << line;
    }
    EXPECT_EQ(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
}

// ---------------------------------------------------------------------------

TEST_F(AppMathStats, EccentricityIsTheCladdingMiddleMinusTheCoreAtTheFace)
{
    Collect(0, 0.0f);
    HandleAllKB(1);
    // Core on the cladding middle at the face although the slopes differ.
    APPFIBER_INFO* im = Image(0);
    im->fEndfacePos = 300.0f;
    fUpCladK[0][0] = 0.01f;
    fLowCladK[0][0] = 0.01f;
    fUpCladB[0][0] = 137.0f;
    fLowCladB[0][0] = 257.0f;   // middle 197 + 0.01 x
    im->fCoreK = 0.0f;
    im->fCoreB = 200.0f;        // equal at x = 300
    // Image 1 keeps the cladding table that Collect filled (141 and 261, slope 0.001); only image
    // 0's entries are overwritten.
    Image(1)->fEndfacePos = 300.0f;
    Image(1)->fCoreB = 199.0f;
    Image(1)->fCoreK = 0.001f;
    CalEccentric();
    EXPECT_NEAR(+Image(0)->fCoreOffSet, 0.0f, 1e-4);
    // Image 1: middle 201 + 0.001 x at 300 = 201.3, core 199.3: core above, +2.
    EXPECT_NEAR(+Image(1)->fCoreOffSet, 2.0f, 1e-4);
}

TEST_F(AppMathStats, CompensationIsLimitedToFourTenthsOfAPixel)
{
    struct Case {
        float f, eL, eR, dL, dR;
    };
    // Per these cases, each side moves by -f x its eccentricity. When the left-right difference
    // would exceed 0.4, both moves are scaled down to make it exactly 0.4. With f = 0.9, eL = 1
    // and eR = -0.2, the raw moves -0.9 and +0.18 differ by 1.08; scaling by 0.4 / 1.08 gives -1/3
    // and 1/15.
    const Case cases[] = {
        {0.0f, 1.0f, -0.2f, 0.0f, 0.0f},
        {0.9f, 1.0f, -0.2f, -1.0f / 3.0f, 1.0f / 15.0f},
        {0.5f, 0.5f, 0.0f, -0.25f, 0.0f},
        {0.5f, 2.0f, 2.0f, -1.0f, -1.0f},
        {1.0f, -1.0f, 1.0f, 0.2f, -0.2f},
    };
    for (const Case& c : cases) {
        fXLavg = 1.0f;
        fXRavg = 2.0f;
        fYLavg = 3.0f;
        fYRavg = 4.0f;
        Image(0)->fCoreOffSet = c.eL;
        Image(1)->fCoreOffSet = c.eR;
        Image(2)->fCoreOffSet = c.eL;
        Image(3)->fCoreOffSet = c.eR;
        CompensateEcctric(c.f);
        EXPECT_NEAR(fXLavg - 1.0f, c.dL, 1e-6) << c.f << " " << c.eL << " " << c.eR;
        EXPECT_NEAR(fXRavg - 2.0f, c.dR, 1e-6) << c.f << " " << c.eL << " " << c.eR;
        EXPECT_NEAR(fYLavg - 3.0f, c.dL, 1e-6);
        EXPECT_NEAR(fYRavg - 4.0f, c.dR, 1e-6);
        EXPECT_LE(std::fabs((fXLavg - 1.0f) - (fXRavg - 2.0f)), 0.4f + 1e-6);
    }
}

TEST_F(AppMathStats, CorrectionsAreAddedToTheUnitIntercepts)
{
    fXLavg = 0.5f;
    fXRavg = -0.5f;
    fYLavg = 1.0f;
    fYRavg = 0.0f;
    for (int i = 0; i < 4; ++i) {
        Image(i)->fCoreB = 100.0f;
        Image(i)->fCoreK = 0.25f;
        Image(i)->fCoreOffSet = 2.0f;
    }
    // The averages are added to the intercepts, X left 0.5, X right -0.5, Y left 1 and Y right 0,
    // while the slopes stay.
    CompensateB();
    EXPECT_FLOAT_EQ(+Image(0)->fCoreB, 100.5f);
    EXPECT_FLOAT_EQ(+Image(1)->fCoreB, 99.5f);
    EXPECT_FLOAT_EQ(+Image(2)->fCoreB, 101.0f);
    EXPECT_FLOAT_EQ(+Image(3)->fCoreK, 0.25f);
    // With offsets of 2 and a factor of 0.5, each intercept drops by 1: image 0 goes from 100.5 to
    // 99.5 and image 3 from 100 to 99.
    CompensateEcctricByApp(0.5f);
    EXPECT_FLOAT_EQ(+Image(0)->fCoreB, 99.5f);
    EXPECT_FLOAT_EQ(+Image(3)->fCoreB, 99.0f);
}

}  // namespace
