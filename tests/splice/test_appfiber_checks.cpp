// End-face checks before the arc: core end flatness and shrink, the older checks, the
// precise core row, the cladding bulge and the core dirt.
#include "appfiber_fixture.h"

namespace {

using namespace fibertest;

class CheckTest : public FiberTest {
protected:
    // Paints both views, then measures shadow levels and end faces as the splice does.
    static void Measure(const FrameSketch& x, const FrameSketch& y)
    {
        PaintFrame(Frame(1), x);
        PaintFrame(Frame(2), y);
        ASSERT_EQ(GetShadowBrightEx(3), 0);
        ASSERT_EQ(GetEndfaceEx(3), 0);
    }
    static FrameSketch Clean()
    {
        FrameSketch f;
        f.left.endface = 300;
        f.right.endface = 340;
        return f;
    }
    void TearDown() override { FiberBoard::SetFactoryTables(); }
};

TEST_F(CheckTest, CleanPairPassesTheCoreEndChecks)
{
    Measure(Clean(), Clean());
    EXPECT_EQ(AnalyzCoreEndFace(), 0);
    const APPFIBER_INFO& xl = Fibre().graX.infL;
    EXPECT_FLOAT_EQ(+xl.fCoreFlat, 0.0f);
    EXPECT_FLOAT_EQ(+xl.fCoreEndface, 298.0f);   // 3 columns inside the face, the stripe is there
    EXPECT_FLOAT_EQ(+Fibre().graX.infR.fCoreEndface, 342.0f);
    EXPECT_NEAR(+xl.fCoreEndfaceK, 0.0f, 1e-6);
    Measure(Clean(), Clean());
    EXPECT_EQ(AnalyzCladEndFace(0), 0);
    Measure(Clean(), Clean());
    EXPECT_EQ(AnalyzCoreEndFaceOld(), 0);
}

TEST_F(CheckTest, RecessedCores)
{
    struct Case {
        double left, right;
        int code;
    } const cases[] = {{20, 0, SPLICE_SHRINK_LEFT}, {0, 20, SPLICE_SHRINK_RIGHT}, {20, 20, SPLICE_SHRINK_BOTH},
                       {12, 12, 0}};
    for (const Case& c : cases) {
        FrameSketch f = Clean();
        f.left.coreRecess = c.left;
        f.right.coreRecess = c.right;
        Measure(f, Clean());
        EXPECT_EQ(AnalyzCoreEndFace(), c.code) << c.left << "/" << c.right;
    }
    // Shrink is not judged when angle faults are ignored.
    FrameSketch f = Clean();
    f.left.coreRecess = 20;
    Measure(f, f);
    Options().lIgnoreAngleErr = 1;
    EXPECT_EQ(AnalyzCoreEndFace(), 0);
}

TEST_F(CheckTest, RaggedCoreEnds)
{
    FrameSketch ragged = Clean();
    ragged.left.ragged = 10;
    Measure(ragged, Clean());
    EXPECT_EQ(AnalyzCoreEndFace(), SPLICE_CORE_NOT_FLAT_LEFT);
    EXPECT_GT(+Fibre().graX.infL.fCoreFlat, 100.0f);
    EXPECT_FLOAT_EQ(+Fibre().graY.infL.fCoreFlat, 0.0f);
    ragged.right.ragged = 10;
    Measure(Clean(), ragged);
    EXPECT_EQ(AnalyzCoreEndFace(), SPLICE_CORE_NOT_FLAT_BOTH);
    // A spread below 4 is flat whatever the sensitivity; 0 fails any larger spread.
    FrameSketch slight = Clean();
    slight.left.ragged = 5;   // core ends 298 and 295: spread 3
    Options().bCheckDegree = 0;
    Measure(slight, Clean());
    EXPECT_EQ(AnalyzCoreEndFace(), 0);
    slight.left.ragged = 6;   // spread 4
    Measure(slight, Clean());
    EXPECT_EQ(AnalyzCoreEndFace(), SPLICE_CORE_NOT_FLAT_LEFT);
    // Ignoring bubbles: 0, with the fields still measured.
    Options().lIgnoreBubbleErr = 1;
    Measure(ragged, Clean());
    EXPECT_EQ(AnalyzCoreEndFace(), 0);
    EXPECT_GT(+Fibre().graX.infL.fCoreFlat, 100.0f);
}

TEST_F(CheckTest, NoCoreBandFailsTheImage)
{
    FrameSketch f = Clean();
    f.left.plateau = 60;   // the stripe never exceeds twice the shadow level
    f.left.corePeak = 0;
    PaintFrame(Frame(1), f);
    PaintFrame(Frame(2), Clean());
    ASSERT_EQ(GetShadowBrightEx(3), 0);
    ASSERT_EQ(GetEndfaceEx(2), 0);
    // End faces of X taken from the Y view's values.
    Fibre().graX = Fibre().graY;
    EXPECT_EQ(CalCoreEndFace(Frame(1), 0, 0, &Fibre().graX.infL), 1);
    EXPECT_EQ(AnalyzCoreEndFace(), SPLICE_CORE_NOT_FLAT_LEFT);
    EXPECT_EQ(AnalyzCoreEndFaceOld(), SPLICE_ENDFACE_CROSSED);
}

TEST_F(CheckTest, Bulges)
{
    FrameSketch lip = Clean();
    lip.left.lip = 6;
    Measure(lip, Clean());
    EXPECT_EQ(AnalyzCladEndFace(0), SPLICE_BULGE_LEFT);
    EXPECT_EQ(+Fibre().graX.infL.bBulgeFlag, 1);
    // A small lip protrudes too little.
    FrameSketch small = Clean();
    small.left.lip = 2;
    InitializeFiberStruct();
    Measure(small, Clean());
    EXPECT_EQ(AnalyzCladEndFace(0), 0);
    // Sticky until the record is reset, and not reported when bulges are ignored.
    lip.right.lip = 6;
    Measure(Clean(), lip);
    EXPECT_EQ(AnalyzCladEndFace(0), SPLICE_BULGE_BOTH);
    Options().lIgnoreBulgeErr = 1;
    Measure(Clean(), Clean());
    EXPECT_EQ(AnalyzCladEndFace(0), 0);
    EXPECT_EQ(+Fibre().graY.infR.bBulgeFlag, 1);
}

TEST_F(CheckTest, BandNearTheEndFace)
{
    Measure(Clean(), Clean());
    ASSERT_EQ(CalcCladCoreNearEndface(1, 1), 0);
    const APPFIBER_INFO& xl = Fibre().graX.infL;
    EXPECT_NEAR(+xl.iCladUp, 240 - 62, 1);
    EXPECT_NEAR(+xl.iCladDown, 240 + 62, 1);
    EXPECT_NEAR(+xl.fFocusCenter, 240.0f, 1.0f);
    EXPECT_NEAR(+xl.fFocusWidth, 38.0f, 1.0f);
    EXPECT_EQ(CalcCladCoreNearEndface(3, 1), -1);
    Fibre().graX.infL.fEndfacePos = 40.0f;   // band off the frame
    EXPECT_EQ(CalcCladCoreNearEndface(1, 1), -1);
}

TEST_F(CheckTest, DirtNearTheCoreEnd)
{
    Measure(Clean(), Clean());
    APPFIBER_INFO& xl = Fibre().graX.infL;
    xl.fCoreEndfaceK = 0.0f;
    ASSERT_EQ(CalCoreDirtyByGuss(Frame(1), 0, &xl, 11), 0);
    EXPECT_FLOAT_EQ(+xl.fCoreDirty, 0.0f);
    EXPECT_FLOAT_EQ(+xl.fCoreEndface, 298.0f);
    // A dark speck on 8 rows of the stripe, 12..22 columns behind the core end.
    for (int r = 236; r < 244; ++r) {
        std::memset(Frame(1) + r * 640 + 276, 60, 11);
    }
    ASSERT_EQ(CalCoreDirtyByGuss(Frame(1), 0, &xl, 11), 0);
    EXPECT_GE(+xl.fCoreDirty, 6.0f);
    // The older measure sees the speck as a range of column means.
    ASSERT_EQ(CalCoreDirtyOld(Frame(1), 0, &xl), 0);
    EXPECT_GT(+xl.fCoreDirty, 10.0f);
    // No core band in the search window: the centre row is dark.
    std::memset(Frame(1), 20, kCameraFrameBytes);
    EXPECT_EQ(CalCoreDirtyByGuss(Frame(1), 0, &xl, 11), SPLICE_NO_CORE_EDGE);
}

TEST_F(CheckTest, DirtCheckWithoutFreshFramesFails)
{
    // The camera closed: the grab fails and the check does not judge stale frames.
    ASSERT_EQ(ReleaseDevCamera(), 0);
    EXPECT_EQ(AnalyzCoreDirty(0), SPLICE_NO_CORE_EDGE);
    ASSERT_EQ(InitializeDevCamera(), 0);
}

TEST_F(CheckTest, PreciseCoreRow)
{
    FrameSketch f = Clean();
    f.left.centre = 231.0;
    f.right.centre = 252.0;
    PaintFrame(Frame(1), f);
    Fibre().graX.infL.fCladCenter = 231.0f;
    Fibre().graX.infR.fCladCenter = 252.0f;
    SetShadow(70.0f);
    Fibre().graX.infL.fCoreK = 0.5f;
    EXPECT_EQ(GetPreciseCore(0, &Fibre()), 0);
    EXPECT_NEAR(+Fibre().graX.infL.fCoreB, 231.0f, 0.01f);
    EXPECT_NEAR(+Fibre().graX.infR.fCoreB, 252.0f, 0.01f);
    EXPECT_FLOAT_EQ(+Fibre().graX.infL.fCoreK, 0.5f);
    // A centre near the frame border keeps the rows inside the frame.
    Fibre().graX.infL.fCladCenter = 20.0f;
    EXPECT_EQ(GetPreciseCore(0, &Fibre()), 0);
}

TEST_F(CheckTest, CheckTables)
{
    EXPECT_EQ(CHECK_METHOD_NEW[1], &AnalyzCladEndFace);
    EXPECT_EQ(CHECK_METHOD_NEW[2], &AnalyzCoreDirty);
    Measure(Clean(), Clean());
    EXPECT_EQ(CHECK_METHOD_NEW[0](0), 0);
    Measure(Clean(), Clean());
    EXPECT_EQ(CHECK_METHOD_OLD[0](0), 0);
}

}  // namespace
