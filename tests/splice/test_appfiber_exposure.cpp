// Camera exposure calibration, arc brightness, the arc value correction and the
// outlier filter of edge points.
#include "appfiber_fixture.h"

#include <vector>

namespace {

using namespace fibertest;

// Exercises the exposure loop, the arc-brightness averages, the arc value correction and the
// edge-point outlier filter through the shared fixture. ExposureTest turns the LED on before each
// test. It writes a camera's 16-bit exposure as two registers, 3 for the high byte and 4 for the
// low one, and Exposure reads the pair back. TearDown closes the lid and sets both cameras to 130.
// ArcBrightTest paints 640-byte frame rows and sets cladding bands, so each brightness average is
// known before the call. The board, frames and fibre record are shared, so each case resets the
// fields its result depends on.
class ExposureTest : public FiberTest {
protected:
    void SetUp() override
    {
        FiberTest::SetUp();
        LedOn();
    }
    // Splits the value into a high and a low byte: 1000 becomes 3 and 232, which Exposure reads
    // back as 3 * 256 + 232; bits above 16 are lost in the casts.
    static void SetExposure(uint8_t camera, int value)
    {
        WriteCameraReg(camera, 3, static_cast<uint8_t>(value >> 8));
        WriteCameraReg(camera, 4, static_cast<uint8_t>(value & 0xFF));
    }
    static int Exposure(uint8_t camera)
    {
        uint8_t hi = 0;
        uint8_t lo = 0;
        ReadCameraReg(camera, 3, &hi);
        ReadCameraReg(camera, 4, &lo);
        return hi * 256 + lo;
    }
    void TearDown() override
    {
        // Closes the cover and puts both exposures back to 130, so a test that opened the lid or
        // moved an exposure leaves the next one a known start.
        Board().lid(false);
        SetExposure(kCameraX, 130);
        SetExposure(kCameraY, 130);
    }
};

TEST_F(ExposureTest, GainShrinksWhenTheErrorAlternates)
{
    float gain = 0.25f;
    uint8_t history = 0;
    uint16_t exposure = 1000;
    // The cases expect each call to shift the history left and set bit 0 only for a positive
    // error: 10, -10, 10, -10 builds binary 1, 10, 101 and 1010, the values 1, 2, 5 and 10.
    const int errors[] = {10, -10, 10, -10};
    const uint8_t patterns[] = {1, 2, 5, 10};
    for (int i = 0; i < 4; ++i) {
        AdjustExposeSpeed(errors[i], &exposure, &gain, &history);
        EXPECT_EQ(history, patterns[i]);
    }
    // After the four alternating errors the gain is 0.25 * 0.7 * 0.5 = 0.0875; the inner cast
    // rounds the first product to float before the second factor is applied.
    EXPECT_FLOAT_EQ(gain, static_cast<float>(static_cast<float>(0.25f * 0.7) * 0.5f));
    EXPECT_NEAR(gain, 0.0875f, 1e-6);
    // An error of 0 counts as not darker.
    history = 1;
    AdjustExposeSpeed(0, &exposure, &gain, &history);
    EXPECT_EQ(history, 2);
}

TEST_F(ExposureTest, ExposureStepsAndLimits)
{
    struct Case {
        uint16_t exposure;
        int error;
        uint16_t result;
    } const cases[] = {{10, -50, 1}, {10, -40, 0}, {8100, 400, 8191}, {1000, 41, 1010}};
    for (const Case& c : cases) {
        float gain = 0.25f;
        uint8_t history = 0;
        uint16_t e = c.exposure;
        AdjustExposeSpeed(c.error, &e, &gain, &history);
        EXPECT_EQ(e, c.result) << c.exposure << " " << c.error;
    }
}

TEST_F(ExposureTest, ToleranceAroundTheTarget)
{
    struct Case {
        int brightness;
        int reached;
    } const cases[] = {{116, 1}, {124, 1}, {115, 0}, {125, 0}, {120, 1}};
    for (const Case& c : cases) {
        // With target 120 and tolerance 4, brightness 116 to 124 counts as reached and 115 or 125
        // does not. The error is target minus brightness, so 116 gives 4. The cases rely on camera
        // 1's measured brightness equalling the exposure written.
        SetExposure(kCameraX, c.brightness);
        int error = 0;
        EXPECT_EQ(CheckBrightnessEx(1, 120, 4, &error), c.reached) << c.brightness;
        EXPECT_EQ(error, 120 - c.brightness);
    }
}

TEST_F(ExposureTest, CalibrationReachesTheTargetAndSavesTheExposure)
{
    SetExposure(kCameraX, 60);
    SetExposure(kCameraY, 200);
    // Zeroing the saved exposure bytes (entries 5 and 6 of table 0, 27 and 28 of table 1) makes
    // the comparisons below prove that BrightMonitor wrote them.
    CameraTable(0)[5] = CameraTable(0)[6] = 0;
    CameraTable(1)[27] = CameraTable(1)[28] = 0;
    // Camera X starts at 60 and camera Y at 200, so the calibration must move the two exposures in
    // opposite directions before each reaches target 130.
    EXPECT_EQ(BrightMonitor(1), 0);
    for (uint8_t cam : {kCameraX, kCameraY}) {
        int error = 0;
        EXPECT_EQ(CheckBrightnessEx(cam, 130, 4, &error), 1) << int(cam);
    }
    EXPECT_EQ(CameraTable(0)[5] * 256 + CameraTable(0)[6], Exposure(kCameraX));
    EXPECT_EQ(CameraTable(1)[27] * 256 + CameraTable(1)[28], Exposure(kCameraY));
    EXPECT_EQ(Board().led_word(), 0x00807F7Fu);

    // Done once per power-up: a second call does not measure.
    SetExposure(kCameraX, 60);
    // The unforced second call leaves the exposure at 60.
    EXPECT_EQ(BrightMonitor(0), 0);
    EXPECT_EQ(Exposure(kCameraX), 60);
}

TEST_F(ExposureTest, SkipRules)
{
    // Switched off: nothing measured, and a later call with the switch on runs.
    FactSys().lMonitorLedBright = 0;
    SetExposure(kCameraX, 60);
    // A forced call with the switch off measures nothing and is not taken as the power-up run, so
    // the unforced call after switching on still measures.
    BrightMonitor(1);
    EXPECT_EQ(Exposure(kCameraX), 60);
    FactSys().lMonitorLedBright = 1;
    BrightMonitor(0);
    EXPECT_NE(Exposure(kCameraX), 60);

    // Cover open: skipped, and only a forced call runs again.
    Board().lid(true);
    SetExposure(kCameraX, 60);
    BrightMonitor(1);
    EXPECT_EQ(Exposure(kCameraX), 60);
    Board().lid(false);
    // After a call skipped for the open cover, an unforced call once the lid is closed does not
    // measure; only the forced call moves the exposure off 60.
    BrightMonitor(0);
    EXPECT_EQ(Exposure(kCameraX), 60);
    BrightMonitor(1);
    EXPECT_NE(Exposure(kCameraX), 60);
}

class ArcBrightTest : public FiberTest {
protected:
    // Column j of rows [first, first + rows) reads means[j - column].
    static void PaintColumns(uint8_t* frame, int first, int rows, int column, const std::vector<int>& means)
    {
        for (int r = first; r < first + rows; ++r) {
            for (size_t j = 0; j < means.size(); ++j) {
                // Rows are 640 bytes, so pixel (r, c) sits at r * 640 + c.
                frame[r * 640 + column + static_cast<int>(j)] = static_cast<uint8_t>(means[j]);
            }
        }
    }
    // The left fibre's cladding bands of a view at rows 100..120 and 200..220.
    static void SetBands(APPFIBER_INFO& left)
    {
        // Rows 100..120 form the upper band and 200..220 the lower one.
        left.iCladUp = 100;
        left.iCoreUp = 120;
        left.iCoreDown = 200;
        left.iCladDown = 220;
    }
};

TEST_F(ArcBrightTest, AreaBrightnessIsTheMeanOfTheBrightColumns)
{
    uint8_t* frame = Frame(1);
    std::memset(frame, 0, kCameraFrameBytes);
    PaintColumns(frame, 50, 1, 100, {10, 10, 200, 210});
    uint8_t buffer[640];
    // Only the bright columns enter the mean: 10, 10, 200, 210 gives (200 + 210) / 2 = 205, and an
    // all-zero area gives 0. The arguments are row, column, width and height. Row 470 with height
    // 11, or column 630 with width 11, runs past the 480 by 640 frame.
    EXPECT_EQ(CalcAreaArcBrightAvg(frame, buffer, 50, 100, 4, 1), 205);
    PaintColumns(frame, 60, 3, 100, {77, 77, 77});
    EXPECT_EQ(CalcAreaArcBrightAvg(frame, buffer, 60, 100, 3, 3), 77);
    EXPECT_EQ(CalcAreaArcBrightAvg(frame, buffer, 0, 0, 10, 10), 0);
    // Areas off the frame, empty areas and missing buffers are refused.
    EXPECT_EQ(CalcAreaArcBrightAvg(frame, buffer, 470, 0, 10, 11), 0);
    EXPECT_EQ(CalcAreaArcBrightAvg(frame, buffer, 0, 630, 11, 10), 0);
    EXPECT_EQ(CalcAreaArcBrightAvg(frame, buffer, 60, 100, 3, 0), 0);
    EXPECT_EQ(CalcAreaArcBrightAvg(frame, nullptr, 60, 100, 3, 3), 0);
}

TEST_F(ArcBrightTest, ViewsMustAgree)
{
    struct Case {
        int x, y, result;
    } const cases[] = {{120, 175, 0}, {120, 170, 145}, {150, 150, 150}};
    SetBands(Fibre().graX.infL);
    SetBands(Fibre().graY.infL);
    for (const Case& c : cases) {
        std::memset(Frame(1), c.x, kCameraFrameBytes);
        std::memset(Frame(2), c.y, kCameraFrameBytes);
        Fibre().bArcBrightUp = 0;
        EXPECT_EQ(CalcCameraBrightAvg(3, &Fibre(), 0), c.result) << c.x << "/" << c.y;
        if (c.result != 0) {
            EXPECT_EQ(+Fibre().bArcBrightUp, (c.x + c.y) / 2);
        } else {
            EXPECT_EQ(+Fibre().bArcBrightUp, 0);
        }
    }
    // Upper bands only.
    std::memset(Frame(1), 100, kCameraFrameBytes);
    std::memset(Frame(2), 100, kCameraFrameBytes);
    for (int r = 100; r <= 120; ++r) {
        std::memset(Frame(1) + r * 640, 140, 640);
    }
    // Mode 1 reads only the upper bands: X sees 140 there and Y sees 100, so the result is their
    // mean, 120.
    EXPECT_EQ(CalcCameraBrightAvg(3, &Fibre(), 1), 120);
    EXPECT_EQ(g_fiber_arc_bright[0], 140);
    EXPECT_EQ(g_fiber_arc_bright[1], 100);
    // Bands that are not rows of the frame measure 0.
    Fibre().graX.infL.iCladUp = -5;
    Fibre().graX.infL.iCladDown = 900;
    // With camera 1 alone and its bands off the frame, both entries of g_fiber_arc_bright read 0,
    // including Y's, which this call does not measure.
    CalcCameraBrightAvg(1, &Fibre(), 0);
    EXPECT_EQ(g_fiber_arc_bright[0], 0);
    EXPECT_EQ(g_fiber_arc_bright[1], 0);
}

TEST_F(ArcBrightTest, RunningBrightness)
{
    CompensationBright = 130;
    // The running value moves from 130 part of the way towards 143, ends at 134, and the global
    // holds the same value.
    EXPECT_EQ(CalCompensationgBright(143, &Fibre()), 134);
    EXPECT_EQ(CompensationBright, 134);
}

TEST_F(ArcBrightTest, ArcValueCorrection)
{
    struct Case {
        int standard, current, success, fuse;
        int32_t before, after;
    } const cases[] = {
        {120, 110, 1, 2000, 11000, 11052}, {80, 120, 1, 2000, 11000, 10875}, {80, 120, 0, 2000, 11000, 10950},
        {120, 110, 1, 2000, 13990, 14000}, {120, 110, 1, 1500, 11000, 11000}, {120, 110, 1, 1501, 11000, 11052},
        {120, 118, 1, 2000, 11000, 11000}, {120, 118, 1, 2000, 10050, 10100}, {0, 110, 1, 2000, 11000, 11000},
        {255, 110, 1, 2000, 11000, 11000}, {120, 0, 1, 2000, 11000, 11000},
    };
    // Each case sets the standard and current brightness, the splice result and the fuse time,
    // then checks the stored arc value. A standard of 0 or 255, or a current of 0, leaves 11000
    // alone. Fuse time 1500 does not correct, but 1501 does. A current 2 below the standard leaves
    // 11000 but lifts 10050 to 10100. 13990 stops at 14000. For 80 against 120, a failed splice
    // moves 11000 less than a good one (10950, not 10875).
    APPSPLICE_INFO& s = *GetCurrentInformation();
    for (const Case& c : cases) {
        FactSys().bArcCompensationResult = static_cast<uint8_t>(c.standard);
        FactSys().lArcCaliResult = c.before;
        s.bCurArcBright = static_cast<uint8_t>(c.current);
        s.iSpliceSuccessFlag = c.success;
        s.splCurrMode.arcFuseArc.wTimeCount = static_cast<uint16_t>(c.fuse);
        AdjustStandardArcValueByBright();
        EXPECT_EQ(+FactSys().lArcCaliResult, c.after) << c.standard << "/" << c.current << " " << c.before;
    }
}

TEST_F(ArcBrightTest, OutlierFilter)
{
    const uint16_t cols[] = {100, 101, 99, 100, 150, 40};
    EdgePoint pts[7];
    for (int i = 0; i < 6; ++i) {
        pts[i] = EdgePoint{cols[i], static_cast<uint16_t>(10 + i)};
    }
    pts[6] = EdgePoint{7, 7};
    // From columns 100, 101, 99, 100, 150, 40 with limit 5, the far points 150 and 40 are dropped.
    // The four kept are packed to the front in order with their rows, and the slot after them is
    // cleared to {0, 0}.
    EXPECT_EQ(FilterData(pts, 6, 5), 4);
    const uint16_t kept[] = {100, 101, 99, 100};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pts[i].wColumn, kept[i]);
    }
    EXPECT_EQ(pts[0].wRow, 10);
    EXPECT_EQ(pts[3].wRow, 13);
    EXPECT_EQ(pts[4].wColumn, 0);
    EXPECT_EQ(pts[4].wRow, 0);
    // A single point or a null array gives 0.
    EXPECT_EQ(FilterData(pts, 1, 5), 0);
    EXPECT_EQ(FilterData(nullptr, 6, 5), 0);
    // Two points: both judged against their common mean.
    EdgePoint two[3] = {{100, 1}, {104, 2}, {0, 0}};
    EXPECT_EQ(FilterData(two, 2, 5), 2);
    // The first point is the worst: it is left out of the mean only once.
    EdgePoint first[5] = {{10, 1}, {100, 2}, {100, 3}, {100, 4}, {0, 0}};
    // With limit -5 the outlying first point is dropped and the next three move up, so slot 0 then
    // holds column 100.
    EXPECT_EQ(FilterData(first, 4, -5), 3);
    EXPECT_EQ(first[0].wColumn, 100);
}

}  // namespace
