// End faces on the frames: the rough scan, the edge trace, the fitted end faces of
// both views, the contrast variant and the peak finder.
#include "appfiber_fixture.h"

#include <vector>

namespace {

using namespace fibertest;

class EndfaceTest : public FiberTest {
protected:
    static FrameSketch Pair(double left, double right, double leftSlope = 0, double rightSlope = 0)
    {
        FrameSketch f;
        f.left.endface = left;
        f.right.endface = right;
        f.left.slope = leftSlope;
        f.right.slope = rightSlope;
        return f;
    }
};

TEST_F(EndfaceTest, SquareCleavesInBothViews)
{
    PaintBoth(Pair(300, 340));
    ASSERT_EQ(GetShadowBrightEx(3), 0);
    ASSERT_EQ(GetEndfaceEx(3), 0);
    for (const APPFIBER_GRAPH* g : {&Fibre().graX, &Fibre().graY}) {
        EXPECT_NEAR(+g->infL.fEndfaceK, 0.0f, 1e-6);
        EXPECT_NEAR(+g->infR.fEndfaceK, 0.0f, 1e-6);
        EXPECT_FLOAT_EQ(+g->infL.fEndfacePos, 301.0f);   // first background column
        EXPECT_FLOAT_EQ(+g->infR.fEndfacePos, 339.0f);
    }
    ASSERT_EQ(GetEndfaceEx2(3), 0);
    EXPECT_FLOAT_EQ(+Fibre().graY.infR.fEndfacePos, 339.0f);
}

TEST_F(EndfaceTest, SlantedCleaveAndADustyRow)
{
    FrameSketch f = Pair(300, 345, 0.05, -0.08);
    PaintFrame(Frame(1), f);
    // A speck in the gap on two rows of the upper cladding band of the left fibre.
    for (int r = 195; r <= 196; ++r) {
        std::memset(Frame(1) + r * 640 + 301, 20, 35);
    }
    PaintFrame(Frame(2), Pair(300, 340));
    ASSERT_EQ(GetShadowBrightEx(3), 0);
    ASSERT_EQ(GetEndfaceEx(1), 0);
    EXPECT_NEAR(+Fibre().graX.infL.fEndfaceK, 0.05f, 0.01f);
    EXPECT_NEAR(+Fibre().graX.infR.fEndfaceK, -0.08f, 0.01f);
    // The column is taken at the middle sample row (about row 230, 10 rows above the
    // cladding centre), one column into the gap.
    EXPECT_NEAR(+Fibre().graX.infL.fEndfacePos, 300.0f + 0.05f * -10 + 1, 1.0f);
    EXPECT_NEAR(+Fibre().graX.infR.fEndfacePos, 345.0f - 0.08f * -10 - 1, 1.0f);
}

TEST_F(EndfaceTest, FaultsAndPartialWrites)
{
    // A sample row without background: 224, nothing of the pair stored.
    PaintBoth(Pair(300, 340));
    for (int r = 186; r <= 215; ++r) {
        std::memset(Frame(1) + r * 640 + 301, 25, 39);
    }
    ASSERT_EQ(GetShadowBrightEx(3), 0);
    Fibre().graX.infL.fEndfacePos = 1.0f;
    EXPECT_EQ(GetEndfaceEx(3), SPLICE_NO_ENDFACE);
    EXPECT_FLOAT_EQ(+Fibre().graX.infL.fEndfacePos, 1.0f);
    EdgePoint p{};
    EXPECT_EQ(GetEndfacePoint(200, 0, 0, &p), -1);
    EXPECT_EQ(p.wColumn, 624);
    EXPECT_EQ(GetEndfacePoint(200, 1, 0, &p), -1);
    EXPECT_EQ(p.wColumn, 16);
    EXPECT_EQ(GetEndfacePoint(480, 1, 0, &p), -1);

    // X measured and stored, then the empty Y view fails.
    PaintFrame(Frame(1), Pair(300, 340));
    std::memset(Frame(2), 130, kCameraFrameBytes);
    Fibre().graY.infL.fEndfacePos = 7.0f;
    EXPECT_EQ(GetEndfaceEx(3), SPLICE_NO_CLAD_BORDER);
    EXPECT_FLOAT_EQ(+Fibre().graX.infL.fEndfacePos, 301.0f);
    EXPECT_FLOAT_EQ(+Fibre().graY.infL.fEndfacePos, 7.0f);
}

TEST_F(EndfaceTest, ContrastVariant)
{
    PaintBoth(Pair(300, 340));
    ASSERT_EQ(GetEndfaceFast(3), 0);
    // One step of 8 columns behind the last band that still shows fibre.
    EXPECT_FLOAT_EQ(+Fibre().graX.infL.fEndfacePos, 288.0f);
    EXPECT_FLOAT_EQ(+Fibre().graY.infR.fEndfacePos, 351.0f);
    std::memset(Frame(2), 130, kCameraFrameBytes);
    EXPECT_EQ(GetEndfaceFast(2), SPLICE_NO_FIBER);
    EXPECT_EQ(+Fibre().lFiberErrorFlag, SPLICE_NO_FIBER);
    PaintFrame(Frame(2), Pair(360, 300));
    EXPECT_EQ(GetEndfaceFast(2), SPLICE_NO_ENDFACE);
    EXPECT_EQ(+Fibre().lFiberErrorFlag, SPLICE_NO_ENDFACE);
}

TEST_F(EndfaceTest, RoughScan)
{
    FrameSketch f = Pair(203, 600);
    f.right.present = false;
    PaintFrame(Frame(1), f);
    EXPECT_EQ(CalcSingleEndface(1, 1), 0);
    EXPECT_FLOAT_EQ(+Fibre().graX.infL.fEndfacePos, 192.0f);
    EXPECT_EQ(CalcSingleEndface(1, 2), SPLICE_NO_FIBER);
    EXPECT_EQ(+Fibre().lFiberErrorFlag, SPLICE_NO_FIBER);
    FrameSketch whole = Pair(700, -100);
    PaintFrame(Frame(1), whole);
    EXPECT_EQ(CalcSingleEndface(1, 1), 0);
    EXPECT_FLOAT_EQ(+Fibre().graX.infL.fEndfacePos, 616.0f);
    EXPECT_EQ(CalcSingleEndface(1, 2), 0);
    EXPECT_FLOAT_EQ(+Fibre().graX.infR.fEndfacePos, 23.0f);
    EXPECT_EQ(CalcSingleEndface(2, 3), -1);
}

TEST_F(EndfaceTest, EdgeTraceAndPreciseFace)
{
    // Dark fibres without a bright line, bright rims at rows 100 and 220.
    uint8_t* frame = Frame(1);
    std::memset(frame, 130, kCameraFrameBytes);
    for (int r = 100; r <= 220; ++r) {
        uint8_t v = (r == 100 || r == 220) ? 160 : (r >= 103 && r <= 217 ? 20 : 130);
        std::memset(frame + r * 640, v, 301);
        std::memset(frame + r * 640 + 360, v, 280);
    }
    SetShadow(70.0f);
    EdgePoint* points = nullptr;
    ASSERT_EQ(GetEndfaceInfoArray(1, 1, 70, &points), 0);
    ASSERT_NE(points, nullptr);
    int n = 0;
    while (n < kEdgePointMax && points[n].wColumn != 0) {
        EXPECT_EQ(points[n].wRow, points[0].wRow + n);
        EXPECT_EQ(points[n].wColumn, 302);   // the window follows the step into the gap
        ++n;
    }
    EXPECT_GT(n, 80);
    EXPECT_LT(n, kEdgePointMax);
    EXPECT_EQ(points[n].wRow, 0);
    ASSERT_EQ(CalcSingleEndfaceEx(1, 1), 0);
    EXPECT_FLOAT_EQ(+Fibre().graX.infL.fEndfaceK, 0.0f);
    EXPECT_FLOAT_EQ(+Fibre().graX.infL.fEndfacePos, 302.0f);
    EXPECT_FLOAT_EQ(+Fibre().graX.infL.fEndfaceFlat, 0.0f);
    // The right fibre from the other side.
    ASSERT_EQ(CalcSingleEndfaceEx(1, 2), 0);
    EXPECT_FLOAT_EQ(+Fibre().graX.infR.fEndfacePos, 358.0f);

    // No width drop anywhere: 239.
    for (int r = 100; r <= 220; ++r) {
        uint8_t v = (r == 100 || r == 220) ? 160 : (r >= 103 && r <= 217 ? 20 : 130);
        std::memset(frame + r * 640, v, 640);
    }
    EXPECT_EQ(GetEndfaceInfoArray(1, 1, 70, &points), SPLICE_ENDFACE_SCAN_OUT);
    Fibre().lFiberErrorFlag = 0;
    EXPECT_EQ(CalcSingleEndfaceEx(1, 1), SPLICE_ENDFACE_SCAN_OUT);
    EXPECT_EQ(+Fibre().lFiberErrorFlag, SPLICE_ENDFACE_SCAN_OUT);
    std::memset(frame, 130, kCameraFrameBytes);
    EXPECT_EQ(GetEndfaceInfoArray(1, 1, 70, &points), SPLICE_NO_CLAD_BORDER);
    EXPECT_EQ(GetEndfaceInfoArray(0, 1, 70, &points), -1);
}

TEST_F(EndfaceTest, ManualEndFacesRefuseCrossedFibres)
{
    // The board has no fibres in view, so the presence check refuses any image.
    EXPECT_EQ(ManualGetEndface(1, 3, 0), -1);
    EXPECT_EQ(ManualGetEndface(0, 3, 0), 0);
}

TEST_F(EndfaceTest, PeakFinder)
{
    std::vector<float> v(480, 10.0f);
    EXPECT_FLOAT_EQ(FindLinePeak(v.data(), 100, 200, 50), 145.0f);
    for (int i = -6; i <= 6; ++i) {
        v[150 + i] = 100.0f - 2.0f * i * i;
    }
    EXPECT_FLOAT_EQ(FindLinePeak(v.data(), 100, 200, 50), 150.0f);
    // Near index 0 the window stays inside the array.
    std::vector<float> low(40, 10.0f);
    EXPECT_GE(FindLinePeak(low.data(), 0, 4, 50), 5.0f);
}

}  // namespace
