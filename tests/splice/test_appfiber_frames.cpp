// Column-band profiles of the frames, and the clad, shadow and focus measurements on
// them.
#include "appfiber_fixture.h"

#include <vector>

namespace {

using namespace fibertest;

// Checks the frame measurements on painted frames: column-band profiles, the dark-run search for
// cladding borders, focus degree, clad traces, the end-face line fit, and the clad, shadow and
// focus results with their limits. Paint fills a camera's 480 by 640 frame with a background and
// whole-row bands, so every profile value can be worked out by hand. Camera 1 results land in graX
// and camera 2 results in graY, with infL and infR for the two fibres. Many calls read the shadow
// level set by SetShadow and write the record's error flag, so tests reset those fields before the
// call they check.
class FrameTest : public FiberTest {
protected:
    struct Band {
        // Rows from..to, both inclusive, painted with value.
        int from, to, value;
    };
    // Background everywhere, then the bands over columns [c0, c1).
    static void Paint(int camera, int background, const std::vector<Band>& bands, int c0 = 0, int c1 = 640)
    {
        uint8_t* f = Frame(camera);
        std::memset(f, background, kCameraFrameBytes);
        for (const Band& b : bands) {
            for (int r = b.from; r <= b.to; ++r) {
                // Each band row is filled only over columns c0 to c1 - 1; the defaults cover all
                // 640.
                std::memset(f + r * 640 + c0, b.value, static_cast<size_t>(c1 - c0));
            }
        }
    }
};

TEST_F(FrameTest, DarkRunSearch)
{
    std::vector<float> p(480, 100.0f);
    uint16_t row = 0;
    for (int r = 100; r < 110; ++r) {
        p[r] = 10.0f;
    }
    // A border needs a run of more than ten values strictly below the threshold. The search
    // returns 0 with the run's first row in search direction: 100 from the top, 110 from the
    // bottom. It returns 1 when nothing is found, including start equal to end, and -1 for a start
    // below 8 or a null profile.
    EXPECT_EQ(GetLessBrightBorder(p.data(), 50.0f, 8, 472, &row), 1);   // ten are no border
    p[110] = 10.0f;
    EXPECT_EQ(GetLessBrightBorder(p.data(), 50.0f, 8, 472, &row), 0);
    EXPECT_EQ(row, 100);
    EXPECT_EQ(GetLessBrightBorder(p.data(), 50.0f, 472, 8, &row), 0);
    EXPECT_EQ(row, 110);
    p[105] = 50.0f;   // equal to the threshold breaks the run
    EXPECT_EQ(GetLessBrightBorder(p.data(), 50.0f, 8, 472, &row), 1);
    EXPECT_EQ(GetLessBrightBorder(p.data(), 50.0f, 200, 200, &row), 1);
    EXPECT_EQ(GetLessBrightBorder(p.data(), 50.0f, 7, 472, &row), -1);
    EXPECT_EQ(GetLessBrightBorder(nullptr, 50.0f, 8, 472, &row), -1);

    // The profile table's entry 472 holds 0.0 and counts as dark from the bottom.
    Paint(1, 100, {{462, 471, 10}});
    float* table = nullptr;
    ASSERT_EQ(GetVertBrightArray(1, 100, 8, 1, &table), 0);
    EXPECT_FLOAT_EQ(table[472], 0.0f);
    // Rows 462..471 are ten dark rows; the table's 0.0 at 472 makes eleven, so the bottom-up
    // search reports 472.
    EXPECT_EQ(GetLessBrightBorder(table, 50.0f, 472, 8, &row), 0);
    EXPECT_EQ(row, 472);
}

TEST_F(FrameTest, BlockProfiles)
{
    // Row r reads r / 4 (integer) in the band.
    uint8_t* f = Frame(1);
    for (int r = 0; r < 480; ++r) {
        std::memset(f + r * 640, r / 4, 640);
    }
    std::vector<float> dst(480, -1.0f);
    // Band at column 8, width 4, step 8: every eighth row from 8 to 464 gets the mean of its eight
    // rows. Row 8, for example, gets (2 + 3) / 2 = 2.5, and rows in between keep -1.
    ASSERT_EQ(GetVertBrightWave(1, 8, 4, 8, dst.data()), 0);
    for (int r = 0; r < 480; ++r) {
        bool written = r >= 8 && r <= 464 && r % 8 == 0;
        if (written) {
            EXPECT_FLOAT_EQ(dst[r], (r / 4 + (r + 4) / 4) / 2.0f) << r;
        } else {
            EXPECT_FLOAT_EQ(dst[r], -1.0f) << r;
        }
    }
    uint8_t mean = 0;
    ASSERT_EQ(GetVertBrightAvg(1, 8, 4, 1, &mean), 0);
    int sum = 0;
    for (int r = 8; r <= 471; ++r) {
        sum += r / 4;
    }
    // The step-1 mean covers rows 8..471, 464 rows, and is truncated to an integer.
    EXPECT_EQ(mean, sum / 464);
    uint8_t contrast = 0;
    ASSERT_EQ(GetVertBrightErr(1, 8, 4, 4, &contrast), 0);
    // With four-row blocks the contrast is the largest block mean minus the smallest: rows
    // 468..471 read 117 and rows 8..11 read 2.
    EXPECT_EQ(contrast, 117 - 2);
    uint8_t minimum = 0;
    ASSERT_EQ(GetVertBrightMin(1, 8, 4, 1, &minimum), 0);
    EXPECT_EQ(minimum, 2);
    uint16_t count = 0;
    ASSERT_EQ(GetVertBrightErrEx(1, 8, 4, 4, 60, &contrast, &count), 0);
    EXPECT_EQ(count, 104 - 16 + 1);   // block means 16..104 lie within 60 +- 44
    // A null count pointer is accepted.
    EXPECT_EQ(GetVertBrightErrEx(1, 8, 4, 4, 60, &contrast, nullptr), 0);

    // A constant band: contrast 0, minimum = mean; a maximum per column.
    Paint(2, 90, {{300, 300, 200}});
    ASSERT_EQ(GetVertBrightErr(2, 100, 16, 1, &contrast), 0);
    // One row of 200 over a background of 90 gives a contrast of 200 - 90 = 110 at step 1.
    EXPECT_EQ(contrast, 110);
    Paint(2, 90, {});
    ASSERT_EQ(GetVertBrightErr(2, 100, 16, 1, &contrast), 0);
    EXPECT_EQ(contrast, 0);
    ASSERT_EQ(GetVertBrightMin(2, 100, 16, 1, &minimum), 0);
    ASSERT_EQ(GetVertBrightAvg(2, 100, 16, 1, &mean), 0);
    EXPECT_EQ(minimum, mean);
    uint8_t maximum = 0;
    Paint(2, 90, {{300, 300, 200}}, 100, 108);
    ASSERT_EQ(GetVertBrightMax(2, 100, 16, &maximum), 0);
    // Only columns 100..107 carry the 200 row, so on row 300 the 16-column band averages (8 * 200
    // + 8 * 90) / 16 = 145.
    EXPECT_EQ(maximum, (8 * 200 + 8 * 90) / 16);
}

TEST_F(FrameTest, BandRules)
{
    float* p = nullptr;
    uint8_t v = 0;
    struct Case {
        uint8_t camera;
        uint16_t column, width, step;
        int result;
    } const cases[] = {{1, 8, 624, 1, 0},  {1, 7, 4, 1, -1},   {1, 629, 4, 1, -1}, {3, 8, 4, 1, -1},
                       {2, 8, 0, 1, -1},   {2, 8, 4, 0, -1},   {2, 8, 4, 465, -1}, {2, 8, 4, 464, 0},
                       {2, 8, 4, 7, 0}};
    for (const Case& c : cases) {
        // The cases fix the accepted band: camera 1 or 2, column at least 8, column plus width at
        // most 632 (8 + 624 passes, 629 + 4 fails), width above 0, and a step from 1 to 464, the
        // row count of 8..471.
        EXPECT_EQ(GetVertBrightArray(c.camera, c.column, c.width, c.step, &p), c.result);
        EXPECT_EQ(GetVertBrightAvg(c.camera, c.column, c.width, c.step, &v), c.result);
    }
    // A null output pointer is refused.
    EXPECT_EQ(GetVertBrightArray(1, 8, 4, 1, nullptr), -1);
}

TEST_F(FrameTest, FocusDegree)
{
    float degree = -1.0f;
    uint8_t* f = Frame(1);
    std::memset(f, 0, kCameraFrameBytes);
    f[100 * 640 + 50] = 16;
    // Columns 40..60 are scanned: a lone 16 is not counted and leaves the degree at 0, while 17
    // counts and gives 17.
    ASSERT_EQ(GetFocusDegreeValue(1, 40, 60, &degree), 0);
    EXPECT_FLOAT_EQ(degree, 0.0f);   // nothing counted
    f[100 * 640 + 50] = 17;
    ASSERT_EQ(GetFocusDegreeValue(1, 40, 60, &degree), 0);
    EXPECT_FLOAT_EQ(degree, 17.0f);
    // d2 of 64 drops the pixel, 63 keeps it.
    f[100 * 640 + 50] = 20;
    f[101 * 640 + 50] = 16;
    f[100 * 640 + 51] = 80;
    ASSERT_EQ(GetFocusDegreeValue(1, 40, 60, &degree), 0);
    EXPECT_FLOAT_EQ(degree, 80.0f);
    f[100 * 640 + 51] = 79;
    ASSERT_EQ(GetFocusDegreeValue(1, 40, 60, &degree), 0);
    EXPECT_FLOAT_EQ(degree, (20 + 63 + 79) / 2.0f);
    // The column range needs a start below the end, a start of at least 8 and an end of at most
    // 632.
    EXPECT_EQ(GetFocusDegreeValue(1, 60, 60, &degree), -1);
    EXPECT_EQ(GetFocusDegreeValue(1, 7, 60, &degree), -1);
    EXPECT_EQ(GetFocusDegreeValue(1, 8, 633, &degree), -1);
    EXPECT_EQ(GetFocusDegreeValue(1, 8, 632, &degree), 0);
}

TEST_F(FrameTest, CladCentreTraceAndBrightSpots)
{
    uint8_t* f = Frame(1);
    for (int r = 0; r < 480; ++r) {
        std::memset(f + r * 640, r / 2, 640);
    }
    std::vector<uint8_t> trace(200, 0);
    // Each trace entry averages rows 226..253, 28 rows around row 240. With row r reading r / 2,
    // every entry is the same integer mean.
    ASSERT_EQ(GetCladCenterWave(1, 240, 100, 200, trace.data()), 0);
    int sum = 0;
    for (int r = 226; r <= 253; ++r) {
        sum += r / 2;
    }
    EXPECT_EQ(trace[0], sum / 28);
    EXPECT_EQ(trace[199], sum / 28);
    // Windows leaving the frame are refused.
    EXPECT_EQ(GetCladCenterWave(1, 13, 100, 10, trace.data()), -1);
    EXPECT_EQ(GetCladCenterWave(1, 467, 100, 10, trace.data()), -1);
    EXPECT_EQ(GetCladCenterWave(1, 466, 100, 10, trace.data()), 0);
    EXPECT_EQ(GetCladCenterWave(1, 240, 600, 33, trace.data()), -1);

    APPFIBER_INFO& left = Fibre().graX.infL;
    left.iCladUp = 100;
    left.iCoreUp = 150;
    left.iCoreDown = 250;
    left.iCladDown = 300;
    std::memset(f, 40, kCameraFrameBytes);
    for (int i = 0; i < 4; ++i) {
        f[(110 + i) * 640 + 300 + i] = 90;   // four bright pixels in the upper cladding
    }
    // Columns 220..419 of the cladding bands (rows 100..150 and 250..300) are checked. Four bright
    // pixels in one band pass and a fifth in the same band fails, while a bright pixel in the
    // lower band is counted on its own.
    EXPECT_EQ(GetCladHorBrightErr(1, 220, 200, &Fibre()), 0);
    f[140 * 640 + 301] = 90;
    EXPECT_EQ(GetCladHorBrightErr(1, 220, 200, &Fibre()), -1);
    f[140 * 640 + 301] = 40;
    f[290 * 640 + 301] = 90;   // the lower cladding counts on its own
    EXPECT_EQ(GetCladHorBrightErr(1, 220, 200, &Fibre()), 0);
    EXPECT_EQ(GetCladHorBrightErr(1, 220, 0, &Fibre()), -1);
    EXPECT_EQ(GetCladHorBrightErr(1, 500, 200, &Fibre()), -1);   // band past the row end
    left.iCladUp = -40;   // rows off the frame are left out
    left.iCladDown = 900;
    EXPECT_EQ(GetCladHorBrightErr(1, 220, 200, &Fibre()), 0);
}

TEST_F(FrameTest, EndFaceLineAndParabola)
{
    EdgePoint pts[6] = {{300, 100}, {300, 120}, {300, 140}, {300, 160}, {0, 0}, {0, 0}};
    double k = 1;
    double centre = 0;
    double b = 0;
    ASSERT_EQ(GetLeastSquareEndface(pts, &k, &centre, &b), 0);
    // The fit gives column as k * row + b over the points before the {0, 0} terminator, with the
    // mean row as the centre. A vertical edge gives k 0, b 300 and centre 130.
    EXPECT_DOUBLE_EQ(k, 0.0);
    EXPECT_DOUBLE_EQ(b, 300.0);
    EXPECT_DOUBLE_EQ(centre, 130.0);
    EdgePoint tilted[4] = {{310, 100}, {312, 120}, {314, 140}, {0, 0}};
    ASSERT_EQ(GetLeastSquareEndface(tilted, &k, &centre, &b), 0);
    EXPECT_NEAR(k, 0.1, 1e-12);
    // Columns rising 2 per 20 rows give k 0.1, and the line passes column 312 at the centre row
    // 120.
    EXPECT_NEAR(k * centre + b, 312.0, 1e-9);
    EdgePoint oneRow[3] = {{300, 100}, {310, 100}, {0, 0}};
    ASSERT_EQ(GetLeastSquareEndface(oneRow, &k, &centre, &b), 0);
    EXPECT_DOUBLE_EQ(k, 0.0);
    // Points on one row set no slope, so k is 0 and b is their mean, 305; an empty list gives -1.
    EXPECT_DOUBLE_EQ(b, 305.0);
    EdgePoint none[1] = {{0, 0}};
    EXPECT_EQ(GetLeastSquareEndface(none, &k, &centre, &b), -1);

    const float aba[3] = {5.0f, 9.0f, 5.0f};
    float c0 = 0;
    float c1 = 1;
    float c2 = 0;
    FitConic(aba, 1, &c0, &c1, &c2);
    // The samples 5, 9, 5 give a centre value of 9, a slope of (5 - 5) / 2 = 0 and a curvature of
    // (5 + 5) / 2 - 9 = -4, the parabola 9 - 4x^2 through them.
    EXPECT_FLOAT_EQ(c0, 9.0f);
    EXPECT_FLOAT_EQ(c1, 0.0f);
    EXPECT_FLOAT_EQ(c2, -4.0f);
}

TEST_F(FrameTest, CladPeakBordersAndLimits)
{
    std::vector<float> p(480, 130.0f);
    auto dark = [&](int from, int to) {
        std::fill(p.begin(), p.end(), 130.0f);
        for (int r = from; r <= to; ++r) {
            p[r] = 20.0f;
        }
        p[from - 3] = 160.0f;   // rims
        p[to + 3] = 160.0f;
    };
    float up = 0;
    float low = 0;
    dark(16, 200);
    EXPECT_EQ(CalCladPeak(p.data(), 0, 70, &up, &low), SPLICE_CLAD_EDGE_OUT);
    dark(17, 200);
    // A dark run over 16..200 puts the upper rim at 13 and fails with SPLICE_CLAD_EDGE_OUT. From
    // 17 on, the rims are found three rows outside the run, at 14 and 203.
    EXPECT_EQ(CalCladPeak(p.data(), 0, 70, &up, &low), 0);
    EXPECT_FLOAT_EQ(up, 14.0f);
    EXPECT_FLOAT_EQ(low, 203.0f);
    dark(100, 250);
    EXPECT_EQ(CalCladPeak(p.data(), 1, 70, &up, &low), 0);
    EXPECT_FLOAT_EQ(up, 97.0f);   // a strict peak between equal neighbours does not move
    EXPECT_FLOAT_EQ(low, 253.0f);
    // A run starting at row 8 is found from the top only: lower stays 480, 226.
    std::fill(p.begin(), p.end(), 130.0f);
    for (int r = 8; r <= 18; ++r) {
        p[r] = 20.0f;
    }
    EXPECT_EQ(CalCladPeak(p.data(), 0, 70, &up, &low), SPLICE_CLAD_EDGE_OUT);
    EXPECT_FLOAT_EQ(low, 480.0f);
    // No dark run at all: upper 0, 226.
    std::vector<float> none(480, 130.0f);
    EXPECT_EQ(CalCladPeak(none.data(), 0, 70, &up, &low), SPLICE_CLAD_EDGE_OUT);
    EXPECT_FLOAT_EQ(up, 0.0f);
    // The failure is also stored in the fibre record's error flag.
    EXPECT_EQ(+Fibre().lFiberErrorFlag, SPLICE_CLAD_EDGE_OUT);
}

TEST_F(FrameTest, CladOfBothViews)
{
    // A fibre between rims at rows 177 and 304 in both views; end faces in the middle.
    FrameSketch f;
    f.left.endface = 300;
    f.right.endface = 340;
    f.right.centre = 243.5;
    PaintBoth(f);
    ASSERT_EQ(GetShadowBrightEx(3), 0);
    ASSERT_EQ(GetCladEx(3, 0), 0);
    EXPECT_NEAR(+Fibre().graX.infL.fCladCenter, 240.0f, 0.5f);
    EXPECT_NEAR(+Fibre().graY.infR.fCladCenter, 243.5f, 0.5f);
    float w = Fibre().graX.infL.fCladWidth;
    // In this mode the width comes out in whole pixels.
    EXPECT_EQ(w, std::floor(w));
    EXPECT_NEAR(w, 130.0f, 2.0f);   // rim to rim
    ASSERT_EQ(GetCladEx(1, 1), 0);
    EXPECT_NEAR(+Fibre().graX.infL.fCladCenter, 240.0f, 0.5f);
    ASSERT_EQ(GetCladEx2(3, 1), 0);
    EXPECT_NEAR(+Fibre().graX.infR.fCladCenter, 243.5f, 0.5f);

    // GetCladFast: bands just behind the end faces; bands off the frame are refused.
    Fibre().graX.infL.fEndfacePos = 300;
    Fibre().graX.infR.fEndfacePos = 340;
    Fibre().graY.infL.fEndfacePos = 300;
    Fibre().graY.infR.fEndfacePos = 340;
    ASSERT_EQ(GetCladFast(3), 0);
    // With end faces at 300 and 340 the bands lie on the fibres, and Y left measures close to the
    // 125 px cladding.
    EXPECT_NEAR(+Fibre().graY.infL.fCladWidth, 125.0f, 1.0f);
    Fibre().graX.infL.fEndfacePos = 71;
    // A left end face at 71, or a right one at 569, puts a band off the frame, so the call fails.
    EXPECT_EQ(GetCladFast(1), -1);
    Fibre().graX.infL.fEndfacePos = 300;
    Fibre().graX.infR.fEndfacePos = 569;
    EXPECT_EQ(GetCladFast(1), -1);
}

TEST_F(FrameTest, SingleCladWidthRules)
{
    // Dark rows [a, b] at the left edge band: rows a-1 and b+1 are the borders.
    struct Case {
        int span;   // b - a
        int plain;
        int precise;
    } const cases[] = {{58, 227, 227}, {59, 0, 0}, {217, 0, 0}, {218, 227, 0}, {219, 227, 227}};
    for (const Case& c : cases) {
        // a centres the dark run on row 240.
        int a = 240 - c.span / 2;
        Paint(1, 130, {{a, a + c.span, 20}});
        SetShadow(70.0f);
        Fibre().lFiberErrorFlag = 0;
        // The raw width between the borders is span + 2, and each call returns 227 on a width
        // fault, noted as SPLICE_CLAD_WIDTH. Span 58 gives 60 and fails both calls, while 59
        // passes. Span 218 gives 220, which the plain call rejects. The precise call shrinks it to
        // 219.58 and passes it. Span 219 fails both.
        EXPECT_EQ(CalcSingleClad(1, 1), c.plain) << c.span;
        EXPECT_EQ(CalcSingleCladEx(1, 1), c.precise) << c.span;
        if (c.precise == 0) {
            // Each border moves 0.2115 px towards the shadow.
            EXPECT_NEAR(+Fibre().graX.infL.fCladWidth, c.span + 2 - 2 * 55.0 / 260, 1e-4);
            EXPECT_NEAR(+Fibre().graX.infL.fCladCenter, a + c.span / 2.0, 1e-4);
        } else {
            EXPECT_EQ(+Fibre().lFiberErrorFlag, SPLICE_CLAD_WIDTH);
        }
    }
    Paint(1, 130, {});
    // A frame without a dark run has no border; camera 3 and side 0 are refused.
    EXPECT_EQ(CalcSingleClad(1, 1), SPLICE_NO_CLAD_BORDER);
    EXPECT_EQ(CalcSingleClad(3, 1), -1);
    EXPECT_EQ(CalcSingleCladEx(1, 0), -1);
    // A profile that keeps rising towards the top has no maximum above the shadow.
    uint8_t* f = Frame(1);
    for (int r = 0; r < 480; ++r) {
        std::memset(f + r * 640, r < 200 ? 250 - r : (r <= 300 ? 20 : 130), 640);
    }
    EXPECT_EQ(CalcSingleClad(1, 1), SPLICE_CLAD_INVERTED);
}

TEST_F(FrameTest, LocalCladAndStoredWidths)
{
    Paint(1, 130, {{180, 300, 20}});
    Paint(2, 130, {{180, 300, 20}});
    SetShadow(70.0f);
    // Columns 8..615 are accepted.
    EXPECT_EQ(SingleCladLocalEx(1, 1, 616), -1);
    EXPECT_EQ(SingleCladLocalEx(1, 1, 7), -1);
    EXPECT_EQ(SingleCladLocalEx(1, 1, 615), 0);
    // The run searches give the dark rows 180 and 300; the correction divides by the
    // fitted centre value (20), so each row moves 1.375 px into the shadow.
    EXPECT_NEAR(+Fibre().graX.infL.fCladWidth, 117.25, 1e-4);
    EXPECT_NEAR(+Fibre().graX.infL.fCladCenter, 240.0, 1e-4);

    for (APPFIBER_INFO* i : {&Fibre().graX.infL, &Fibre().graX.infR, &Fibre().graY.infL, &Fibre().graY.infR}) {
        i->fCladWidth = 50.0f;
        i->fEndfacePos = 300.0f;
    }
    Fibre().graX.infR.fEndfacePos = 560.0f;   // measured at 624: refused, old width kept
    GetCurrentInformation()->iCladWidthFlag = 0;
    // X right's end face at 560 puts its measurement at column 624, which is refused and keeps the
    // width at 50. The stored X width is the mean of the new left width and that 50, and the flag
    // goes to 1.
    EXPECT_EQ(StoreCladWidth(&Fibre()), 0);
    EXPECT_FLOAT_EQ(+Fibre().graX.infR.fCladWidth, 50.0f);
    float xl = Fibre().graX.infL.fCladWidth;
    EXPECT_NE(xl, 50.0f);
    EXPECT_FLOAT_EQ(+GetCurrentInformation()->fCladWidthX, (xl + 50.0f) / 2);
    EXPECT_EQ(+GetCurrentInformation()->iCladWidthFlag, 1);
}

TEST_F(FrameTest, ShadowLevels)
{
    Paint(1, 100, {});
    Paint(2, 100, {});
    SetShadow(1.0f);
    // Argument 2 measures camera 2 only: Y right gets 60 from the flat 100 frame, while X left
    // keeps the 1.0 set before.
    ASSERT_EQ(GetShadowBrightEx(2), 0);
    EXPECT_FLOAT_EQ(+Fibre().graX.infL.fShadowBright, 1.0f);
    EXPECT_FLOAT_EQ(+Fibre().graY.infR.fShadowBright, 60.0f);
    Paint(1, 100, {{200, 200, 30}});
    // A single row of 30 gives a level of 50 here, and argument 1 sets only X left.
    ASSERT_EQ(GetShadowBrightEx2(1), 0);
    EXPECT_FLOAT_EQ(+Fibre().graX.infL.fShadowBright, 50.0f);
    EXPECT_FLOAT_EQ(+Fibre().graX.infR.fShadowBright, 1.0f);

    struct Case {
        int minimumRow;   // value of one dark row; the rest 200
        int level;
    } const single[] = {{28, 0}, {29, SPLICE_SHADOW_HIGH}};
    for (const Case& c : single) {
        Paint(1, 200, {{200, 200, c.minimumRow}});
        // A dark row of 28 passes and 29 reports SPLICE_SHADOW_HIGH. After the failing case the
        // stored level is 48 and the fault is in the record.
        EXPECT_EQ(CalcSingleShadow(1, 1), c.level);
    }
    EXPECT_FLOAT_EQ(+Fibre().graX.infL.fShadowBright, 48.0f);
    EXPECT_EQ(+Fibre().lFiberErrorFlag, SPLICE_SHADOW_HIGH);
    const int means[] = {72, 74, 75};
    const int results[] = {0, 0, SPLICE_SHADOW_HIGH};
    for (int i = 0; i < 3; ++i) {
        Paint(1, means[i], {});
        // Flat frames of 72 and 74 pass and 75 reports SPLICE_SHADOW_HIGH; the right image's level
        // again ends at 48.
        EXPECT_EQ(CalcSingleShadowEx(1, 2), results[i]) << means[i];
    }
    EXPECT_FLOAT_EQ(+Fibre().graX.infR.fShadowBright, 48.0f);
    // The single-image right band is columns 599..630; the others use 600..631.
    Paint(1, 20, {});
    uint8_t* f = Frame(1);
    for (int r = 0; r < 480; ++r) {
        f[r * 640 + 599] = 0;
        f[r * 640 + 631] = 255;
    }
    // Column 599 is 0 and column 631 is 255, so each band's mean shows which edge column it
    // includes.
    EXPECT_EQ(CalcSingleShadow(1, 2), 0);
    EXPECT_FLOAT_EQ(+Fibre().graX.infR.fShadowBright, (31 * 20 / 32) + 20.0f);
    ASSERT_EQ(GetShadowBrightEx2(2), 0);
    EXPECT_FLOAT_EQ(+Fibre().graX.infR.fShadowBright, (31 * 20 + 255) / 32 + 20.0f);
    // Camera 0 is refused by both calls.
    EXPECT_EQ(CalcSingleShadow(0, 1), -1);
    EXPECT_EQ(ManualGetShadow(0, 1, 0), -1);
}

TEST_F(FrameTest, FocusOnTheFrames)
{
    // Empty frame: nothing fails, every field 0 and the last fault noted is 231.
    Paint(1, 130, {});
    SetShadow(70.0f);
    Fibre().graX.infL.fFocusRate = 9.0f;
    // No border is found, yet the call returns 0. It notes SPLICE_FOCUS_FAILED and clears the
    // focus fields, including the 9.0 set before; the Ex variant returns the fault instead.
    EXPECT_EQ(CalcSingleFocus(1, 1), 0);
    EXPECT_EQ(+Fibre().lFiberErrorFlag, SPLICE_FOCUS_FAILED);
    EXPECT_FLOAT_EQ(+Fibre().graX.infL.fFocusRate, 0.0f);
    EXPECT_FLOAT_EQ(+Fibre().graX.infL.fFocusWidth, 0.0f);
    EXPECT_FLOAT_EQ(+Fibre().graX.infL.fFocusCenter, 0.0f);
    EXPECT_EQ(CalcSingleFocusEx(1, 1), SPLICE_NO_CLAD_BORDER);

    // Dark rows 180..300 with a bright line 223..250: outer 120, inner 222..251; a soft
    // row above the shadow gives the sharpness something to count.
    Paint(1, 130, {{180, 300, 20}, {223, 250, 200}, {179, 179, 75}});
    EXPECT_EQ(CalcSingleFocusEx(1, 1), 0);
    const APPFIBER_INFO& xl = Fibre().graX.infL;
    // The inner borders 222 and 251 give width 29, centre 236 and rate 29 / 120 against the outer
    // width of 120.
    EXPECT_FLOAT_EQ(+xl.fFocusWidth, 29.0f);
    EXPECT_FLOAT_EQ(+xl.fFocusCenter, 236.0f);
    EXPECT_FLOAT_EQ(+xl.fFocusRate, 29.0f / 120);
    EXPECT_GT(+xl.fFocusDegree, 0.0f);

    struct Case {
        int from, to, code;
    } const widths[] = {{180, 240, SPLICE_CLAD_WIDTH}, {180, 241, 0}, {100, 319, 0}, {100, 320, SPLICE_CLAD_WIDTH},
                        {8, 200, SPLICE_CLAD_EDGE_OUT}};
    for (const Case& c : widths) {
        int mid = (c.from + c.to) / 2;
        Paint(1, 130, {{c.from, c.to, 20}, {mid - 5, mid + 5, 200}});
        // Outer runs of 60 rows (180..240) and 220 rows (100..320) fail with SPLICE_CLAD_WIDTH,
        // while 61 and 219 pass; a run starting at row 8 reports SPLICE_CLAD_EDGE_OUT.
        EXPECT_EQ(CalcSingleFocusEx(1, 2), c.code) << c.from << ".." << c.to;
    }
}

TEST_F(FrameTest, FastFocusNeedsBothFibres)
{
    Paint(1, 130, {{180, 300, 20}, {226, 255, 200}});
    Paint(2, 130, {{180, 300, 20}, {226, 255, 200}});
    SetShadow(70.0f);
    Fibre().graX.infL.fEndfacePos = 8.0f;
    // An end face at 8 leaves no room for the band, so the call fails.
    EXPECT_EQ(GetFocusFast(1), -1);
    for (APPFIBER_INFO* i : {&Fibre().graX.infL, &Fibre().graY.infL}) {
        i->fEndfacePos = 300.0f;
        i->fFocusRate = 0.0f;
    }
    for (APPFIBER_INFO* i : {&Fibre().graX.infR, &Fibre().graY.infR}) {
        i->fEndfacePos = 340.0f;
    }
    EXPECT_EQ(GetFocusFast(1), 0);
    EXPECT_FLOAT_EQ(+Fibre().graX.infL.fFocusRate, 31.0f / 120);
    EXPECT_FLOAT_EQ(+Fibre().graY.infL.fFocusRate, 0.0f);
    // A missing run gives -1 and no fault in the record.
    Paint(2, 130, {});
    Fibre().lFiberErrorFlag = 0;
    EXPECT_EQ(GetFocusFast(2), -1);
    EXPECT_EQ(+Fibre().lFiberErrorFlag, 0);
}

TEST_F(FrameTest, ManualWrappers)
{
    Paint(1, 130, {{180, 300, 20}});
    Paint(2, 130, {{180, 300, 20}});
    SetShadow(70.0f);
    // Camera mask 0 measures nothing; bad masks are refused.
    EXPECT_EQ(ManualGetClad(0, 1, 0), 0);
    EXPECT_EQ(ManualGetClad(4, 1, 0), -1);
    // A second argument of 0, or 4 for the focus wrapper, is refused.
    EXPECT_EQ(ManualGetClad(1, 0, 0), -1);
    EXPECT_EQ(ManualGetFocus(1, 4, 0), -1);
    // No fibre in view on the board: the presence check refuses.
    EXPECT_EQ(ManualGetClad(1, 1, 1), -1);
    // ManualGetCore with mask 0 returns 0. CalcSingleCore refuses camera 3, and the Ex variant and
    // AutoGetClad return 0 on these frames.
    EXPECT_EQ(ManualGetCore(0, 3, 1), 0);
    EXPECT_EQ(CalcSingleCore(3, 1), -1);
    EXPECT_EQ(CalcSingleCoreEx(1, 2), 0);
    EXPECT_EQ(AutoGetClad(1, 1, 1), 0);
}

}  // namespace
