// The arithmetic and decisions of the splice steps: angles, axis offset and target,
// the loss estimate and its verdict, joint rows, the fine-alignment step, the press
// coefficient check and the push of the fuse arc.
#include "appfiber_fixture.h"

#include "splice/appmath.h"
#include "splice/appsplice.h"
#include "tests/splice/appmath_scene.h"

#include <cmath>
#include <limits>
#include <vector>

namespace fibertest {
namespace {

class SpliceSteps : public FiberTest {
protected:
    void SetUp() override
    {
        FiberTest::SetUp();
        InitializeSpliceInformation();
        APPTABLE_OPTION& o = Options();
        o.lIgnoreCleaveErr = o.lIgnoreAngleErr = o.lIgnoreLossErr = 0;
        o.lIgnoreBubbleErr = o.lIgnoreFatErr = o.lIgnoreThinErr = 0;
        sm_mm_flag = 0;
    }
    static APPSPLICE_INFO& Info() { return *GetCurrentInformation(); }
    static APPSPLICE& Mode() { return Info().splCurrMode; }
    // Core lines whose rows differ by x in the X view and y in the Y view.
    static void SetCoreOffset(float x, float y)
    {
        APPFIBER_STRUCT& f = Fibre();
        for (APPFIBER_INFO* i : {&f.graX.infL, &f.graX.infR, &f.graY.infL, &f.graY.infR}) {
            i->fCoreK = 0;
            i->fCoreB = 200;
        }
        f.graX.infL.fCoreB = 200 + x;
        f.graY.infL.fCoreB = 200 + y;
    }
};

TEST(SpliceAngles, VectorAngleOfSlopes)
{
    EXPECT_NEAR(CalcVectorValue(1, 0.1f, 0, 0, 0), 5.71, 0.005);
    EXPECT_NEAR(CalcVectorValue(0, 0.1f, 0, 0, 0), 5.71, 0.005);
    for (float k : {0.0f, 0.02f, -0.3f}) {
        EXPECT_FLOAT_EQ(CalcVectorValue(0, k, k, 0.05f, 0.05f), 0.0f);
    }
    // Nearly perpendicular slopes never leave the arc sine's domain.
    EXPECT_TRUE(std::isfinite(CalcVectorValue(0, 1e6f, -1e-6f, 1e6f, -1e-6f)));
}

TEST_F(SpliceSteps, CleaveAndCoreAngleLimits)
{
    struct Case {
        float left, right;
        uint8_t limit;
        int32_t ignore;
        int expected;
    };
    // 1.2 degree end faces are 1.02 degree cleaves: a limit of 1.0 passes (10.2 < 10.5).
    const Case cases[] = {{1.02f, 0.2f, 10, 0, 0},     {1.02f, 0.2f, 9, 0, SPLICE_CLEAVE_ANGLE},
                          {0.2f, 1.06f, 10, 0, SPLICE_CLEAVE_ANGLE}, {1.04f, 0.0f, 10, 0, 0},
                          {5.0f, 5.0f, 10, 1, 0}};
    for (const Case& c : cases) {
        Info().fLeftCleaveAngle = c.left;
        Info().fRightCleaveAngle = c.right;
        Mode().bCleaveLimit = c.limit;
        Options().lIgnoreCleaveErr = c.ignore;
        EXPECT_EQ(CheckCleaveAngle(&Info()), c.expected) << c.left << " " << c.right << " limit " << int(c.limit);
    }
    Mode().bCoreLimit = 10;
    Info().fCoreAngleSum = 10.0f;
    EXPECT_EQ(CheckCoreAngle(&Info()), SPLICE_CORE_ANGLE);
    Options().lIgnoreAngleErr = 1;
    EXPECT_EQ(CheckCoreAngle(&Info()), 0);
}

TEST_F(SpliceSteps, AngleSeriesAveragesFirstFiveSlopes)
{
    Info().iAngleSerialCount = 7;
    for (int i = 0; i < 5; ++i) {
        Info().LeftAngleSerial[0][i] = 0.01f * static_cast<float>(i + 1);   // mean 0.03
        Info().RightAngleSerial[0][i] = 0;
        Info().LeftAngleSerial[1][i] = 0;
        Info().RightAngleSerial[1][i] = 0;
    }
    CalcFiberAngle(&Fibre());
    EXPECT_NEAR(Fibre().graX.infL.fEndfaceK, 0.03f, 1e-6);
    EXPECT_NEAR(Info().fLeftCleaveAngle, 0.85 * std::atan(0.03) * 180 / M_PI, 0.01);
    EXPECT_EQ(Info().iCleaveAngleFlag, 1);
}

TEST_F(SpliceSteps, AxisOffsetAndAttenuationTarget)
{
    SetCoreOffset(3, 4);
    EXPECT_FLOAT_EQ(CalcAxisOffset(&Fibre()), 2.5f);
    EXPECT_FLOAT_EQ(Info().fAxisCoreOffset, 2.5f);
    SetCoreOffset(30, 40);
    EXPECT_FLOAT_EQ(CalcAxisOffset(&Fibre()), 20.0f);
    SetCoreOffset(50, 0);
    EXPECT_FLOAT_EQ(CalcAxisOffsetEX(&Fibre(), 1), 25.0f);
    EXPECT_FLOAT_EQ(Info().fAxisCladOffset, 20.0f);

    struct Case {
        uint8_t templ, target;
        float pixels;
    };
    for (const Case& c : {Case{10, 10, 6.944f}, Case{9, 200, 38.76f}, Case{24, 10, 0.0f}}) {
        Mode().bTemplateIndex = c.templ;
        Mode().bTargetLoss = c.target;
        EXPECT_NEAR(GetTargetOffset(0, 9.3f), c.pixels, 0.005) << "template " << int(c.templ);
    }
}

// Cores in line, claddings stepped: the cladding offset is measured on the cladding edge
// lines at the right fibre's end face, the core offset stays the core lines'.
TEST_F(SpliceSteps, CladOffsetFromTheCladdingLinesAtTheJoint)
{
    struct Case {
        const char* name;
        float stepX, stepY;   // left cladding axis this many rows below the right one at column 0
        float slopeX;         // the right fibre's cladding rows in X grow this much a column
        float core, clad;     // stored, um
    };
    const Case cases[] = {
        {"claddings in line", 0, 0, 0, 1.5f, 0.0f},
        {"stepped in X", 4, 0, 0, 1.5f, 2.0f},
        {"stepped in both views", 6, 8, 0, 1.5f, 5.0f},
        {"the right fibre tilted: the step where the faces meet", 4, 0, 0.01f, 1.5f, 0.5f},
        {"over the cap", 60, -80, 0, 1.5f, 20.0f},
    };
    for (const Case& c : cases) {
        SetCoreOffset(3, 0);
        APPFIBER_STRUCT& f = Fibre();
        for (APPFIBER_INFO* i : {&f.graX.infL, &f.graX.infR, &f.graY.infL, &f.graY.infR}) {
            i->fCladUpB = 140;
            i->fCladLowB = 260;
            i->fCladUpK = i->fCladLowK = 0;
        }
        f.graX.infR.fEndfacePos = f.graY.infR.fEndfacePos = 300;
        f.graX.infL.fCladUpB += c.stepX;
        f.graX.infL.fCladLowB += c.stepX;
        f.graY.infL.fCladUpB += c.stepY;
        f.graY.infL.fCladLowB += c.stepY;
        f.graX.infR.fCladUpK = f.graX.infR.fCladLowK = c.slopeX;
        EXPECT_FLOAT_EQ(CalcAxisOffset(&f), c.core) << c.name;
        EXPECT_FLOAT_EQ(Info().fAxisCoreOffset, c.core) << c.name;
        EXPECT_NEAR(Info().fAxisCladOffset, c.clad, 1e-4) << c.name;
        EXPECT_EQ(Info().iCladOffsetFlag, 1);
    }
    // One view: the signed step of that view, capped only above.
    EXPECT_FLOAT_EQ(CalcAxisOffsetEX(&Fibre(), 0), 0.0f);
    EXPECT_NEAR(Info().fAxisCladOffset, -40.0f, 1e-4);
    EXPECT_FLOAT_EQ(CalcAxisOffsetEX(&Fibre(), 1), 1.5f);
    EXPECT_NEAR(Info().fAxisCladOffset, 20.0f, 1e-4);
    // The refit judge stores the uncapped step.
    EXPECT_FLOAT_EQ(JudgeAxisOffset(0.2f, 0.2f), 0.0f);
    EXPECT_NEAR(Info().fAxisCladOffset, 50.0f, 1e-4);
    // Without cladding lines the cladding offset is the core's.
    for (APPFIBER_INFO* i : {&Fibre().graX.infL, &Fibre().graX.infR}) i->fCladUpB = i->fCladLowB = 0;
    EXPECT_FLOAT_EQ(CalcAxisOffset(&Fibre()), 1.5f);
    EXPECT_FLOAT_EQ(Info().fAxisCladOffset, 1.5f);
}

// The lines fitted on the frames after alignment decide the cladding offset only where both
// cladding edges of every image were measured: a fibre whose edges do not show leaves the
// fit's no-line result, which is no measurement, and the cladding offset is the core's.
TEST_F(SpliceSteps, CladOffsetOnlyFromMeasuredCladdingLines)
{
    using appmath_test::Line;
    using appmath_test::Scene;
    // One fibre of a view: core line on row b, cladding axis `clad` rows below it.
    const auto fibre = [](double b, double clad) {
        Scene s;
        s.core = Line{b, 0.003};
        s.up = Line{b + clad - 62.5, 0.003};
        s.down = Line{b + clad + 62.5, 0.003};
        return s;
    };
    // The left fibre left of column 320, the right one from there.
    const auto render = [](uint8_t* frame, const Scene& left, const Scene& right) {
        for (int r = 0; r < kFrameH; ++r) {
            for (int c = 0; c < kFrameW; ++c) {
                frame[r * kFrameW + c] = static_cast<uint8_t>(std::lround((c < 320 ? left : right).Value(r, c)));
            }
        }
    };
    // Cores 2 rows apart in X, in line in Y; claddings 2 rows apart in X, 6 in Y: a core
    // offset of 1.0 um, a cladding offset of sqrt(2^2 + 6^2) / 2 um.
    const Scene xLeft = fibre(242.3, 0);
    const Scene xRight = fibre(240.3, 0);
    const Scene yLeft = fibre(240.3, 6);
    Scene edgesUnseen = fibre(240.3, 0);
    edgesUnseen.rim = 0;
    edgesUnseen.background = edgesUnseen.shadow;
    struct Case {
        const char* name;
        Scene yRight;
        int unmeasured;
        float clad;
    };
    const Case cases[] = {
        {"every edge shows", fibre(240.3, 0), 0, static_cast<float>(std::sqrt(40.0) / 2)},
        {"the right Y fibre's edges do not show", edgesUnseen, 1, 1.0f},
    };
    for (const Case& c : cases) {
        InitializeSpliceInformation();
        render(Frame(1), xLeft, xRight);
        render(Frame(2), yLeft, c.yRight);
        APPFIBER_STRUCT& f = Fibre();
        f.graX.infL = xLeft.Record(200, 300.0f);
        f.graX.infR = xRight.Record(440, 340.0f);
        f.graY.infL = yLeft.Record(200, 300.0f);
        f.graY.infR = c.yRight.Record(440, 340.0f);
        testing::internal::CaptureStdout();
        EXPECT_EQ(GetCoreAndCladKB(0), c.unmeasured) << c.name;
        const float core = CalcAxisOffset(&f);
        testing::internal::GetCapturedStdout();
        EXPECT_NEAR(core, 1.0f, 0.05f) << c.name;
        EXPECT_NEAR(Info().fAxisCladOffset, c.clad, 0.05f) << c.name;
        EXPECT_EQ(Info().iCladOffsetFlag, 1) << c.name;
        EXPECT_EQ(CladLinesMeasured(f.graY.infR), c.unmeasured == 0) << c.name;
    }
}

TEST(SpliceLoss, FormulaAndShaping)
{
    struct Case {
        double offset, angle, raw, shaped;
    };
    const Case cases[] = {{1.0, 0, 0.2007, 0.1004}, {0.3, 0, 0.01806, 0.0271}, {0, 0.008727, 0.003784, 0.0189}};
    for (const Case& c : cases) {
        const double raw = StandardLossFormula(c.offset, c.angle, 9.3);
        EXPECT_NEAR(raw, c.raw, 5e-5);
        EXPECT_NEAR(ShapeLoss(raw), c.shaped, 5e-5);
    }
    // The bands: lower bounds inclusive.
    EXPECT_DOUBLE_EQ(ShapeLoss(0.04), 0.02);
    EXPECT_DOUBLE_EQ(ShapeLoss(0.02), 0.02);
    EXPECT_DOUBLE_EQ(ShapeLoss(0.0025), 0.0125);
    EXPECT_DOUBLE_EQ(ShapeLoss(0.001), 0.01);
}

TEST_F(SpliceSteps, LossVerdictWithoutFrames)
{
    struct Case {
        const char* name;
        uint8_t type, templ;
        int32_t success, ignoreLoss;
        float offset;
        float stored;
        int expected;
    };
    const Case cases[] = {
        {"failed joint", 0, 3, 0, 0, 0.0f, 0.30f, SPLICE_LOSS_OVER},
        {"failed joint, loss errors ignored", 0, 3, 0, 1, 0.0f, 0.30f, 0},
        {"attenuation law, unclamped, no verdict", 2, 10, 1, 0, 5.0f, 5.164f, 0},
        {"attenuation without a law", 2, 24, 1, 0, 5.0f, 0.30f, 0},
    };
    for (const Case& c : cases) {
        Mode().bSpliceType = c.type;
        Mode().bTemplateIndex = c.templ;
        Mode().bLossLimit = 30;
        Mode().bLossMin = 0;
        Mode().bLossEstimate = 1;
        Info().iSpliceSuccessFlag = c.success;
        Options().lIgnoreLossErr = c.ignoreLoss;
        EXPECT_EQ(HandleLossValue(c.offset, 0, 9.3f), c.expected) << c.name;
        EXPECT_NEAR(Info().fEstimateLossValue, c.stored, 0.001) << c.name;
    }
    // Without an estimate the minimum is stored.
    Mode().bSpliceType = 0;
    Mode().bLossEstimate = 0;
    Mode().bLossMin = 2;
    Info().iSpliceSuccessFlag = 0;
    HandleLossValue(0, 0, 9.3f);
    EXPECT_FLOAT_EQ(Info().fEstimateLossValue, 0.02f);
}

TEST(SpliceJoint, RowExtentsAndEdges)
{
    const std::vector<uint8_t> even = {40, 40, 41, 39, 40, 40, 40, 40, 40, 40, 40, 40};
    const std::vector<uint8_t> spot = {40, 40, 40, 52, 55, 56, 40, 40, 40, 40, 40, 40};
    EXPECT_EQ(JudgeJointExtents(even.data(), 12), 0);
    EXPECT_EQ(JudgeJointExtents(spot.data(), 12), -1);

    std::vector<uint8_t> line(200, 100);
    int extent = 0;
    line[50] = line[51] = 10;   // two dark pixels are no run
    EXPECT_EQ(findLineEdge(line.data(), 60, 200, &extent), -1);
    for (int i = 80; i < 120; ++i) line[i] = 10;
    ASSERT_EQ(findLineEdge(line.data(), 60, 200, &extent), 0);
    EXPECT_EQ(extent, (119 - 2 + 3) - (82 - 3));
    EXPECT_EQ(findLineEdge(line.data(), 0, 200, &extent), -1);

    std::vector<uint8_t> band(30, 100);
    EXPECT_EQ(AnalyzCladBrightData(band.data(), 30), 0);
    for (int i = 12; i <= 16; ++i) band[i] = 130;
    EXPECT_EQ(AnalyzCladBrightData(band.data(), 30), 1);
}

TEST(SpliceAlign, FineStepDeadBandAndReversal)
{
    struct Case {
        float v, dead;
        int prev;
        int steps, bit, prevAfter;
    };
    // A positive correction takes bit 1 here.
    const Case cases[] = {
        {0.3f, 0.3f, 1, 0, 0, 1},    // inside the dead band (inclusive)
        {0.31f, 0.3f, 1, 0, 1, 1},   // rounds to no step
        {-0.8f, 0.3f, 1, 0, 1, 1},   // reversal below one step: kept
        {-1.0f, 0.3f, 1, 1, 0, 0},   // reversal of one full step
        {2.4f, 0.3f, 1, 2, 1, 1},
        {2.0f, 2.0f, 0, 0, 0, 0},    // quick dead band
        {-3.6f, 0.3f, 0, 4, 0, 0},
    };
    for (const Case& c : cases) {
        int prev = c.prev;
        int bit = -1;
        EXPECT_EQ(AimAxisStep(c.v, c.dead, &prev, true, &bit), c.steps) << c.v;
        EXPECT_EQ(bit, c.bit) << c.v;
        EXPECT_EQ(prev, c.prevAfter) << c.v;
    }
}

TEST(SplicePress, MeasuredCoefficientIsCheckedBeforeUse)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float measured;
        float kept;      // as stored after the calibration move
        float forward;   // as a forward correction uses it
    };
    // Face did not move (0/0, x/0) or moved backwards: the factory value. A sound value
    // within 5 (truncated) of the factory one is used; beyond, the smaller of the two.
    const Case cases[] = {
        {105.0f, 105.0f, 105.0f}, {105.9f, 105.9f, 105.9f}, {106.0f, 106.0f, 100.0f}, {180.0f, 180.0f, 100.0f},
        {94.1f, 94.1f, 94.1f},    {94.0f, 94.0f, 94.0f},    {50.0f, 50.0f, 50.0f},    {nan, 100.0f, 100.0f},
        {inf, 100.0f, 100.0f},    {-inf, 100.0f, 100.0f},   {0.0f, 100.0f, 100.0f},   {-95.0f, 100.0f, 100.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(ValidPressCoefficient(c.measured, 100), c.kept) << c.measured;
        EXPECT_FLOAT_EQ(ForwardPressCoefficient(c.measured, 100), c.forward) << c.measured;
    }
    EXPECT_EQ(ArcPushSteps(17.2f, 12, 0, 100.0f), 29);
    EXPECT_EQ(ArcPushSteps(17.2f, 12, 1, 100.0f), 32);
    EXPECT_EQ(ArcPushSteps(20.0f, 10, 0, 150.0f), 45);
}

TEST_F(SpliceSteps, OverlapCorrectionStaysInRange)
{
    APPFIBER_STRUCT& f = Fibre();
    auto faces = [&](float left, float right, float coreLeft, float coreRight) {
        f.graX.infL.fEndfacePos = f.graY.infL.fEndfacePos = left;
        f.graX.infR.fEndfacePos = f.graY.infR.fEndfacePos = right;
        f.graX.infL.fCoreEndface = f.graY.infL.fCoreEndface = coreLeft;
        f.graX.infR.fCoreEndface = f.graY.infR.fCoreEndface = coreRight;
    };
    Mode().bKerfOverlap = 10;
    faces(300, 320, 302, 318);   // core gap smaller than the face gap
    TuneOverlap();
    EXPECT_EQ(Mode().bKerfOverlap, 10);
    faces(300, 320, 296, 330);   // cores 7 px further apart
    TuneOverlap();
    EXPECT_EQ(Mode().bKerfOverlap, 17);
    faces(300, 320, 0, 600);     // a stale core end: never wraps, never over-drives
    Mode().bKerfOverlap = 45;
    TuneOverlap();
    EXPECT_EQ(Mode().bKerfOverlap, 50);
}

}  // namespace
}  // namespace fibertest
