// Measurements on the camera board's profiles: table placement, edges, clad and core
// band, focus ratio, position classes, end faces, the core-line unit window and the
// core offsets.
#include "appfiber_fixture.h"

#include <vector>

namespace {

using namespace fibertest;

// Helpers that build synthetic profiles: Shadow returns a plain 480-row column, and PutFibre
// paints a fibre into the board's profile buffer Wave(index), setting only centre, width and
// stripe on otherwise default sketches.
class ProfileTest : public FiberTest {
protected:
    // A profile: bright background b with dark rows [from, to].
    static std::vector<uint8_t> Shadow(int from, int to, uint8_t b = 130, uint8_t d = 20)
    {
        // Every row starts bright and rows from..to inclusive turn dark, so the bright rows that
        // border the shadow are from − 1 and to + 1.
        std::vector<uint8_t> p(480, b);
        for (int r = from; r <= to; ++r) {
            p[r] = d;
        }
        return p;
    }
    // A full fibre profile in one of the four measured places.
    static void PutFibre(int index, double centre, double width, double stripe)
    {
        FrameSketch f;
        FibreSketch s;
        s.centre = centre;
        s.width = width;
        s.stripe = stripe;
        PaintProfile(Wave(index), f, s);
    }
};

TEST_F(ProfileTest, TablePlacement)
{
    uint8_t* table = GetTable_BrightWave();
    ASSERT_NE(table, nullptr);
    // Profiles 0..7 take 480 bytes each (7 × 480 = 3360, 8 × 480 = 3840) and profile 8 takes 640,
    // so profile 9 starts at 3840 + 640 = 4480.
    EXPECT_EQ(GetOneBrightWave(9), table + 4480);
    EXPECT_EQ(GetOneBrightWave(0), table);
    EXPECT_EQ(GetOneBrightWave(8), table + 3840);
    EXPECT_EQ(GetOneBrightWave(7), table + 3360);
    // Filling the whole table with a marker first lets the loop below catch any profile whose
    // first or last byte GetAllBrightWave did not rewrite.
    std::memset(table, 0xEE, kBrightWaveBytes);
    EXPECT_EQ(GetAllBrightWave(), 0);
    // Without fibres every profile reads the empty background of the board's world.
    for (int k = 0; k < 10; ++k) {
        const uint8_t* p = table + BrightWaveOffset(k);
        // Profiles 8 and 9 are 640 bytes long and end at byte 639; the others end at 479.
        int n = k >= 8 ? 640 : 480;
        EXPECT_NE(p[0], 0xEE) << k;
        EXPECT_NE(p[n - 1], 0xEE) << k;
    }
}

TEST_F(ProfileTest, SoftwareProfileAveragesAThirtyTwoColumnBand)
{
    uint8_t* frame = Frame(1);
    std::memset(frame, 0, kCameraFrameBytes);
    // Row 100: 31 pixels of 3 and one of 2 in columns 600..631 (sum 95); column 599 and 632 bright.
    for (int c = 600; c <= 631; ++c) {
        frame[100 * 640 + c] = 3;
    }
    // The band now sums to 31 × 3 + 2 = 95, and 95 / 32 truncates to 2, the value expected in
    // out[100].
    frame[100 * 640 + 600] = 2;
    // If the bright neighbours at 599 and 632 entered the average, row 100 would read far above 2.
    // The expectations hold only if index 3 reads columns 600..631 of frame 1.
    frame[100 * 640 + 599] = 255;
    frame[100 * 640 + 632] = 255;
    uint8_t out[480] = {};
    EXPECT_EQ(GetBrightWaveTest(3, out), frame);
    EXPECT_EQ(out[100], 2);
    EXPECT_EQ(out[101], 0);
}

TEST_F(ProfileTest, EdgeSearches)
{
    std::vector<uint8_t> p = Shadow(180, 300);
    // With threshold 70 on Shadow(180, 300), the plain searches return the bright rows bordering
    // the run (179 and 301), and the 4Focus variants return the first and last dark rows (180 and
    // 300).
    EXPECT_EQ(FindVLineUpEdge(p.data(), 70), 179);
    EXPECT_EQ(FindVLineDownEdge(p.data(), 70), 301);
    EXPECT_EQ(FindVLineUpEdge4Focus(p.data(), 70), 180);
    EXPECT_EQ(FindVLineDownEdge4Focus(p.data(), 70), 300);

    // A dark run of exactly ten rows followed by a bright row: the bright row after it.
    std::vector<uint8_t> ten = Shadow(100, 109);
    EXPECT_EQ(FindVLineUpEdge(ten.data(), 70), 110);
    // A sample equal to t breaks a run and never becomes the edge.
    std::vector<uint8_t> eq = Shadow(180, 300);
    eq[185] = 70;
    EXPECT_EQ(FindVLineUpEdge(eq.data(), 70), 179);

    std::vector<uint8_t> none(480, 130);
    std::vector<uint8_t> all(480, 10);
    int up = 0;
    int down = 0;
    // With no dark row, both CalCladFPGA and the 4Focus searches report 472 and 8, each 8 rows in
    // from the far end. The upper edge then lies below the lower one, and the call gives
    // SPLICE_CLAD_INVERTED.
    EXPECT_EQ(CalCladFPGA(none.data(), 70, &up, &down), SPLICE_CLAD_INVERTED);
    EXPECT_EQ(up, 472);
    EXPECT_EQ(down, 8);
    EXPECT_EQ(FindVLineUpEdge4Focus(none.data(), 70), 472);
    EXPECT_EQ(FindVLineDownEdge4Focus(none.data(), 70), 8);
    // With every row dark the edges come out as 8 and 472, in their natural order, and the code is
    // SPLICE_CLAD_EDGE_OUT.
    EXPECT_EQ(CalCladFPGA(all.data(), 70, &up, &down), SPLICE_CLAD_EDGE_OUT);
    EXPECT_EQ(up, 8);
    EXPECT_EQ(down, 472);
}

TEST_F(ProfileTest, CladEdgeLimits)
{
    struct Case {
        int from, to, code;
    } const cases[] = {{16, 300, SPLICE_CLAD_EDGE_OUT}, {17, 300, 0}, {100, 463, 0}, {100, 464, SPLICE_CLAD_EDGE_OUT}};
    for (const Case& c : cases) {
        // Upper edge = from - 1, lower edge = to + 1.
        std::vector<uint8_t> p = Shadow(c.from, c.to);
        int up = 0;
        int down = 0;
        // Cleared per case so a code left by an earlier case cannot satisfy the flag check below.
        Fibre().lFiberErrorFlag = 0;
        EXPECT_EQ(CalCladFPGA(p.data(), 70, &up, &down), c.code) << c.from << ".." << c.to;
        // Unary plus yields a promoted copy of the field, so the macro compares and prints a plain
        // number instead of binding a reference to the record's member.
        EXPECT_EQ(+Fibre().lFiberErrorFlag, c.code);
    }
}

TEST_F(ProfileTest, CladOfTheFourImagesStopsAtTheFirstFault)
{
    for (int k : {0, 3, 4, 7}) {
        // Profiles 0, 3, 4 and 7 get fibres centred at 240, 243, 244 and 247, each 125 rows wide
        // with a 36-row stripe.
        PutFibre(k, 240.0 + k, 125.0, 36.0);
    }
    ASSERT_EQ(GetShadowBrightFPGA(), 0);
    ASSERT_EQ(GetCladFPGA(), 0);
    // graX.infL is measured from profile 0, as the move of that fibre to 250 below confirms.
    const APPFIBER_INFO& xl = Fibre().graX.infL;
    EXPECT_NEAR(+xl.fCladCenter, 240.0f, 1.0f);
    EXPECT_NEAR(+xl.fCladWidth, 126.0f, 1.0f);   // last bright rows outside the shadow
    EXPECT_LT(+xl.iCladUp, +xl.iCoreUp);
    EXPECT_LT(+xl.iCoreDown, +xl.iCladDown);
    EXPECT_NEAR(+xl.iCoreDown - xl.iCoreUp, 37, 2);

    // The Y-view left fibre vanishes: X keeps its new values, Y its old ones.
    PutFibre(0, 250.0, 125.0, 36.0);
    std::memset(Wave(4), 130, 480);
    // A marker value shows whether the failing Y pass overwrote the record.
    Fibre().graY.infL.fCladCenter = 1.0f;
    EXPECT_EQ(GetCladFPGA(), SPLICE_CLAD_INVERTED);
    EXPECT_EQ(+Fibre().lFiberErrorFlag, SPLICE_CLAD_INVERTED);
    // X was measured and stored before the Y failure ended the pass.
    EXPECT_NEAR(+Fibre().graX.infL.fCladCenter, 250.0f, 1.0f);
    EXPECT_FLOAT_EQ(+Fibre().graY.infL.fCladCenter, 1.0f);
}

TEST_F(ProfileTest, ShadowLevelIsSixTenthsOfTheProfileMean)
{
    std::memset(Wave(0), 100, 480);
    GetShadowBrightFPGA();
    // A flat profile of 100 has mean 100, and 0.6 × 100 = 60.
    EXPECT_FLOAT_EQ(+Fibre().graX.infL.fShadowBright, 60.0f);
}

TEST_F(ProfileTest, CoreBandAndFocusRatio)
{
    std::vector<uint8_t> p = Shadow(180, 300);
    int up = 0;
    int down = 0;
    // Centre dark: both at the centre, success; the focus ratio is 0.
    EXPECT_EQ(CalCoreEdge(p.data(), 70, 240, &up, &down), 0);
    EXPECT_EQ(up, 240);
    EXPECT_EQ(down, 240);
    float ratio = 1.0f;
    // The ratio is the band height over the width passed in: up = down = 240 gives 0 / 120 = 0.
    EXPECT_EQ(CalCoreEdgeFPGA(p.data(), 70, 240, 120, &ratio), 0);
    EXPECT_FLOAT_EQ(ratio, 0.0f);
    // A bright stripe of 30 rows in the middle.
    for (int r = 225; r < 255; ++r) {
        p[r] = 200;
    }
    EXPECT_EQ(CalCoreEdge(p.data(), 70, 240, &up, &down), 0);
    EXPECT_EQ(up, 224);
    EXPECT_EQ(down, 255);
    EXPECT_EQ(CalCoreEdgeFPGA(p.data(), 70, 240, 124, &ratio), 0);
    // (255 − 224) / 124 = 31 / 124.
    EXPECT_FLOAT_EQ(ratio, 31.0f / 124.0f);
    // No cladding width: refused instead of dividing by zero.
    EXPECT_EQ(CalCoreEdgeFPGA(p.data(), 70, 240, 0, &ratio), SPLICE_CLAD_EDGE_OUT);
    // A band reaching past row 464: no core band edge.
    std::vector<uint8_t> open = Shadow(100, 200);
    EXPECT_EQ(CalCoreEdge(open.data(), 70, 470, &up, &down), SPLICE_NO_CORE_EDGE);
}

TEST_F(ProfileTest, PositionClasses)
{
    struct Case {
        int from, to, kind1, kind2;
    } const cases[] = {{101, 229, 2, 5}, {251, 399, 3, 6}, {150, 330, 0, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> p = Shadow(c.from, c.to);
        int up = 0;
        int down = 0;
        EXPECT_EQ(AnalyseCladFPGA(p.data(), 70, &up, &down, 1), c.kind1);
        EXPECT_EQ(AnalyseCladFPGA(p.data(), 70, &up, &down, 2), c.kind2);
        // Mode 3 returns 0 for all three shadows.
        EXPECT_EQ(AnalyseCladFPGA(p.data(), 70, &up, &down, 3), 0);
    }
    std::vector<uint8_t> none(480, 130);
    int up = 0;
    int down = 0;
    // With no shadow at all, mode 1 gives 1 and mode 2 gives 4.
    EXPECT_EQ(AnalyseCladFPGA(none.data(), 70, &up, &down, 1), 1);
    EXPECT_EQ(AnalyseCladFPGA(none.data(), 70, &up, &down, 2), 4);
}

TEST_F(ProfileTest, SearchUtilities)
{
    const uint8_t v[] = {5, 9, 9, 3};
    // The maximum 9 is tied at indices 1 and 2: mode 0 returns the later index, mode 1 the earlier
    // one, and mode 2 returns −1.
    EXPECT_EQ(FindCladPeakPoint(v, 4, 0), 2);
    EXPECT_EQ(FindCladPeakPoint(v, 4, 1), 1);
    EXPECT_EQ(FindCladPeakPoint(v, 4, 2), -1);
    EXPECT_EQ(FindMaxEx(v, 4), 1);
    EXPECT_EQ(FindMaxLast(v, 4), 2);
    EXPECT_EQ(FindMinEx(v, 4), 3);
    EXPECT_EQ(FindMaxEx(v, 1), 0);
    const float f[] = {1.0f, 7.0f, 7.0f, 2.0f};
    EXPECT_EQ(FindMax(f, 4), 1);
    // (5 + 9 + 9 + 3) / 4 = 6.5, truncated to 6. A zero-length buffer averages to 0.
    EXPECT_EQ(CalBrightAverage(v, 4), 6);
    EXPECT_EQ(CalBufAver(v, 0), 0);
}

TEST_F(ProfileTest, ParabolaFitsAndSmoothing)
{
    const float y[] = {1, 4, 9, 16, 25};
    float c0 = 0;
    float c1 = 0;
    float c2 = 0;
    // Half width 2 places the five samples at x = −2..2, where 1, 4, 9, 16, 25 equal (x + 3)² = 9
    // + 6x + x².
    FitConicEx(y, 2, &c0, &c1, &c2);
    EXPECT_FLOAT_EQ(c0, 9.0f);
    EXPECT_FLOAT_EQ(c1, 6.0f);
    EXPECT_FLOAT_EQ(c2, 1.0f);
    // Over x = −2..2 the even moments are Σ1 = 5, Σx² = 10 and Σx⁴ = 34. The matrix [[5, 10], [10,
    // 34]] has determinant 70 and inverse [[34, −10], [−10, 5]] / 70, which ac must hold.
    InVertA(2);
    EXPECT_FLOAT_EQ(ac[0], 34.0f / 70);
    EXPECT_FLOAT_EQ(ac[1], -10.0f / 70);
    EXPECT_FLOAT_EQ(ac[2], -10.0f / 70);
    EXPECT_FLOAT_EQ(ac[3], 5.0f / 70);
    const uint8_t yb[] = {1, 4, 9, 16, 25};
    float r[3] = {-1, -1, -1};
    FitConicInt(yb, 2, &r[0], &r[1], &r[2]);
    EXPECT_FLOAT_EQ(r[0], -1.0f);   // not written
    EXPECT_FLOAT_EQ(r[1], 6.0f);
    EXPECT_NEAR(r[2], 1.0f, 1e-5);
    // Another half width recomputes the matrix.
    const uint8_t y7[] = {9, 4, 1, 0, 1, 4, 9};
    // At x = −3..3 the samples are exactly x², so the x² coefficient is again 1.
    FitConicInt(y7, 3, &r[0], &r[1], &r[2]);
    EXPECT_NEAR(r[2], 1.0f, 1e-5);

    float line[] = {0, 0, 10, 0, 0, 5, 5};
    // Each interior sample becomes the mean of the five unfiltered values around it: index 2 is
    // (0+0+10+0+0)/5 = 2, index 3 is (0+10+0+0+5)/5 = 3 and index 4 is (10+0+0+5+5)/5 = 4. The two
    // samples at each end keep their values.
    FilterLineEx(line, 0, 6);
    EXPECT_FLOAT_EQ(line[0], 0);
    EXPECT_FLOAT_EQ(line[1], 0);
    EXPECT_FLOAT_EQ(line[2], 2);
    EXPECT_FLOAT_EQ(line[3], 3);
    EXPECT_FLOAT_EQ(line[4], 4);
    EXPECT_FLOAT_EQ(line[5], 5);
    EXPECT_FLOAT_EQ(line[6], 5);
    float shortLine[] = {0, 9, 0, 9};
    FilterLine(shortLine, 0, 3);
    // On the four-sample range, index 1 keeps its 9 unsmoothed.
    EXPECT_FLOAT_EQ(shortLine[1], 9);
}

TEST_F(ProfileTest, CladCentreIsTheMidpointOfTheRims)
{
    FrameSketch f;
    FibreSketch s;
    s.centre = 240;
    uint8_t p[480];
    PaintProfile(p, f, s);
    int c = FindCladCenter(p, 70);
    EXPECT_NEAR(c, 240, 1);
}

TEST_F(ProfileTest, EndFacesOnHorizontalProfiles)
{
    std::vector<uint8_t> p(640, 0);
    for (int c = 201; c <= 399; ++c) {
        p[c] = 200;
    }
    p[200] = 120;   // equal to the threshold: dark
    int left = 0;
    int right = 0;
    // The threshold is 120 here. Columns 201 and 399 are the first and last bright columns.
    EXPECT_EQ(CalEndfacePosFpga(p.data(), 0, &left, &right), 0);
    EXPECT_EQ(left, 201);
    EXPECT_EQ(right, 399);
    std::vector<uint8_t> bright(640, 200);
    EXPECT_EQ(CalEndfacePosFpga(bright.data(), 0, &left, &right), 0);
    // An all-bright row puts the faces 16 columns in from each end of 640.
    EXPECT_EQ(left, 16);
    EXPECT_EQ(right, 624);
    std::vector<uint8_t> dark(640, 0);
    EXPECT_EQ(CalEndfacePosFpga(dark.data(), 0, &left, &right), SPLICE_ENDFACE_CROSSED);
    // An all-dark row gives 632 and 8, with left beyond right, and the code is
    // SPLICE_ENDFACE_CROSSED.
    EXPECT_EQ(left, 632);
    EXPECT_EQ(right, 8);

    // A crossing in Y leaves the new X columns written.
    std::memcpy(Wave(8), p.data(), 640);
    std::memcpy(Wave(9), dark.data(), 640);
    Fibre().graY.infL.fEndfacePos = 5.0f;
    EXPECT_EQ(GetEndfacePosFpga(), SPLICE_ENDFACE_CROSSED);
    // X took its faces 201 and 399 from profile 8 before the dark Y profile 9 was rejected, while
    // Y keeps its marker 5.
    EXPECT_FLOAT_EQ(+Fibre().graX.infL.fEndfacePos, 201.0f);
    EXPECT_FLOAT_EQ(+Fibre().graX.infR.fEndfacePos, 399.0f);
    EXPECT_FLOAT_EQ(+Fibre().graY.infL.fEndfacePos, 5.0f);
}

TEST_F(ProfileTest, GapSpreadOfStoredSamples)
{
    const float rows[3][4] = {{1, 5, 2, 0}, {3, 5, 2, 4}, {2, 5, 9, 1}};
    for (int r = 0; r < 3; ++r) {
        DeduceFiberGap(&rows[r][0], &rows[r][1], &rows[r][2], &rows[r][3], r, 0);
    }
    // The answer 7 is the spread of the third samples (9 − 2); the other positions spread by 2, 0
    // and 4.
    EXPECT_FLOAT_EQ(DeduceFiberGap(nullptr, nullptr, nullptr, nullptr, 0, 1), 7.0f);
    // A row outside the store is refused.
    EXPECT_FLOAT_EQ(DeduceFiberGap(&rows[0][0], &rows[0][1], &rows[0][2], &rows[0][3], 3, 0), 0.0f);
}

TEST_F(ProfileTest, CoreLineWindow)
{
    APPFIBER_GRAPH g{};
    g.infL.fCladCenter = 240.0f;
    g.infR.fCladCenter = 241.0f;
    g.infL.fEndfacePos = 300.0f;
    g.infR.fEndfacePos = 340.0f;
    g.infL.fShadowBright = 70.5f;
    g.infL.fCladWidth = 125.0f;
    g.infR.fCladWidth = 100.0f;
    FpgaCoreLineRect x = MakeFpgaRect(g, false);
    const uint8_t expectX[6] = {120, 120, 140, 140, 70, 37};
    // Comparing the first six raw bytes checks both the values and the byte layout of
    // FpgaCoreLineRect.
    EXPECT_EQ(std::memcmp(&x, expectX, 6), 0);
    FpgaCoreLineRect y = MakeFpgaRect(g, true);
    // The Y view gives a band height of 30 where X gives 37.
    EXPECT_EQ(y.bBandHeight, 30);
    // Faces moved to 15 and 640 bring both spans to 0.
    g.infL.fEndfacePos = 15.0f;
    g.infR.fEndfacePos = 640.0f;
    x = MakeFpgaRect(g, false);
    EXPECT_EQ(x.bLeftSpan, 0);
    EXPECT_EQ(x.bRightSpan, 0);
}

TEST_F(ProfileTest, CoreOffsetsAndSavedLines)
{
    APPFIBER_STRUCT& f = Fibre();
    f.graX.infL.fCoreB = 200.0f;
    f.graX.infL.fCoreK = 0.01f;
    f.graX.infR.fCoreB = 198.0f;
    f.graX.infR.fCoreK = 0.01f;
    f.graY.infL.fCoreB = 240.0f;
    f.graY.infR.fCoreB = 241.0f;
    float x = 0;
    float y = 0;
    // X slopes are equal and Y slopes are zero, so the core lines stay parallel. The offsets 200 −
    // 198 = 2 and 240 − 241 = −1 then hold at every end-face column tried.
    for (float face : {0.0f, 320.0f, 600.0f}) {
        f.graX.infR.fEndfacePos = face;
        CalCoreOffSet(&x, &y);
        EXPECT_NEAR(x, 2.0f, 1e-4);
        EXPECT_NEAR(y, -1.0f, 1e-4);
    }
    f.graY.infL.fCoreK = 0.1f;
    f.graY.infR.fEndfacePos = 100.0f;
    CalFusionOffSet(&x, &y);
    EXPECT_NEAR(y, 0.1f * 110 - 1.0f, 1e-4);

    // The push saves the K and B values and the pop writes them back, undoing both changes made in
    // between; graY.infR.fCoreK returns to the 0 it held at the push.
    PushAndPopKB(1);
    f.graX.infL.fCoreB = 0.0f;
    f.graY.infR.fCoreK = 5.0f;
    PushAndPopKB(0);
    EXPECT_FLOAT_EQ(+f.graX.infL.fCoreB, 200.0f);
    EXPECT_FLOAT_EQ(+f.graY.infR.fCoreK, 0.0f);

    f.graX.infL.fEndfacePos = 300.0f;
    f.graX.infR.fEndfacePos = 340.0f;
    f.graX.infL.fCoreB = 203.0f;   // measured at column 252
    f.graX.infR.fCoreB = 201.88f;  // measured at column 388
    // Each B is carried along its slope from its measuring column back to column 0: 203 − 0.01 ×
    // 252 and 201.88 − 0.01 × 388.
    CalibrationNearByFpgaKb();
    EXPECT_NEAR(+f.graX.infL.fCoreB, 203.0f - 0.01f * 252, 1e-4);
    EXPECT_NEAR(+f.graX.infR.fCoreB, 201.88f - 0.01f * 388, 1e-4);
}

TEST_F(ProfileTest, CoreRowNearTheEndFace)
{
    // Shadow rows 180..300 with a stripe whose top five rows around 240 read 10, 40, 50, 40, 10.
    std::vector<uint8_t> p = Shadow(180, 300);
    const uint8_t top[5] = {10, 40, 50, 40, 10};
    for (int i = 0; i < 5; ++i) {
        p[238 + i] = top[i];
    }
    APPFIBER_INFO image{};
    image.fShadowBright = 30.0f;   // edges 179 and 301: centre 240
    // The top rows are symmetric about 240, with 50 at row 240 itself, so fCoreB lands there.
    CalKBNearByFpga(p.data(), &image);
    EXPECT_FLOAT_EQ(+image.fCoreB, 240.0f);
    // A flat top has no vertex: the row stays at the centre.
    for (int i = 0; i < 5; ++i) {
        p[238 + i] = 10;
    }
    // Even the flat top leaves fCoreB at the shadow centre 240.
    CalKBNearByFpga(p.data(), &image);
    EXPECT_FLOAT_EQ(+image.fCoreB, 240.0f);
}

}  // namespace
