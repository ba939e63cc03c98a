// Joint offset across the fusion point, the joint band analysis, the frame
// smoothing filters, the core brightness asymmetry and the quick core line from
// the camera board's profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/appgraphics.h"
#include "gui/guibase.h"
#include "splice/appmath.h"
#include "tests/splice/appmath_scene.h"

namespace {

uint8_t* FrameY()
{
    static const bool ready = (InitializeMemoryList(), InitializeGraphics(), true);
    (void)ready;
    return GetGraphicsEntry(2);
}

using appmath_test::Line;
using appmath_test::Scene;

std::vector<float> JointRows(const Scene& scene, int first, int count, int* result)
{
    const std::vector<uint8_t> frame = scene.Frame();
    const APPFIBER_INFO info = scene.Record(first, 600.0f);
    std::vector<float> rows(count, -1.0f);
    *result = CalJointOffSet(frame.data(), &info, first, count, rows.data());
    return rows;
}

TEST(AppMathJoint, StepOfTheCoreGivesTheJointOffset)
{
    struct Case {
        double step;
        float expected;
        float tolerance;
    };
    for (const Case c : {Case{0.0, 0.0f, 0.05f}, Case{3.0, 3.0f, 0.15f}, Case{-2.0, 2.0f, 0.15f}}) {
        Scene scene;
        scene.core = Line{240.0, 0.0};
        scene.coreShift = [c](int col) { return col >= 330 ? c.step : 0.0; };
        int result = -1;
        std::vector<float> rows = JointRows(scene, 300, 60, &result);
        ASSERT_EQ(result, 0);
        EXPECT_NEAR(rows[0], 240.0f, 0.1f);
        EXPECT_NEAR(rows[59], 240.0f + c.step, 0.1f);
        EXPECT_NEAR(CalCoreLineOffSet(8, 60, rows.data()), c.expected, c.tolerance) << c.step;
    }
}

TEST(AppMathJoint, OffsetWindowsAndShortSequences)
{
    // A steady ramp keeps its shape through the smoothing: every window of
    // 2h + 1 samples spans 2h.
    std::vector<float> rows(60);
    for (int i = 0; i < 60; ++i) {
        rows[i] = static_cast<float>(i);
    }
    EXPECT_FLOAT_EQ(CalCoreLineOffSet(8, 60, rows.data()), 16.0f);
    std::vector<float> few(10, 1.0f);
    few[5] = 9.0f;
    EXPECT_FLOAT_EQ(CalCoreLineOffSet(8, 10, few.data()), 0.0f);   // no window fits
    EXPECT_FLOAT_EQ(CalCoreLineOffSet(8, 0, few.data()), 0.0f);
}

TEST(AppMathJoint, RecordWithoutFibreFails)
{
    // Inset start rows that cross (a cladding narrower than 20 rows) find no fibre;
    // the rows are left untouched.
    Scene scene;
    const std::vector<uint8_t> frame = scene.Frame();
    APPFIBER_INFO info = scene.Record(300, 600.0f);
    info.fCladWidth = 12.0f;
    std::vector<float> rows(60, -1.0f);
    EXPECT_EQ(CalJointOffSet(frame.data(), &info, 300, 60, rows.data()), -1);
    EXPECT_EQ(rows[0], -1.0f);
    // A record whose cladding lies outside the frame finds no fibre either.
    info = scene.Record(300, 600.0f);
    info.fCladCenter = 2000.0f;
    EXPECT_EQ(CalJointOffSet(frame.data(), &info, 300, 60, rows.data()), -1);
    info.fCladCenter = NAN;
    EXPECT_EQ(CalJointOffSet(frame.data(), &info, 300, 60, rows.data()), -1);
}

TEST(AppMathJoint, BandAnalysisMarksCrossedScans)
{
    Scene scene;
    scene.core = Line{240.0, 0.0};
    scene.up = Line{180.0, 0.0};
    scene.down = Line{300.0, 0.0};
    Scene empty = scene;
    empty.firstCol = 1000;   // background only
    std::vector<uint8_t> frame = scene.Frame();
    const std::vector<uint8_t> bright = empty.Frame();
    // Column 101 is plain background.
    for (int r = 0; r < kFrameH; ++r) {
        frame[r * kFrameW + 101] = bright[r * kFrameW + 101];
    }
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    fibre->graY.infL = scene.Record(100, 300.0f);
    fibre->graY.infR = scene.Record(100, 300.0f);
    uint8_t* y = FrameY();
    if (y == nullptr) {
        GTEST_SKIP() << "no frame buffers";
    }
    std::memcpy(y, frame.data(), frame.size());
    float centroids[2];
    float means[2];
    uint16_t clad[2];
    uint16_t core[2];
    AnalyzJoint(2, centroids, means, clad, core, 100, 102);
    EXPECT_LT(clad[0], 0xFF00);
    EXPECT_NEAR(centroids[0], 240.0f, 0.5f);
    EXPECT_GT(means[0], 100.0f);
    EXPECT_EQ(clad[1], 0xFF00);
}

// ---------------------------------------------------------------------------

TEST(AppMathFilters, RunningMeanOfSixteenColumns)
{
    std::vector<uint8_t> frame(kFrameW * kFrameH, 0);
    APPFIBER_INFO info{};
    info.fCladCenter = 240.0f;
    info.fCladWidth = 100.0f;
    frame[240 * kFrameW + 100] = 255;
    frame[240 * kFrameW + 3] = 200;   // left margin, never changed
    Image16x1Bilatery(frame.data(), &info);
    for (int c = 0; c < kFrameW; ++c) {
        const int expected = (c >= 93 && c <= 108) ? 15 : (c == 3 ? 200 : (c >= 8 && c <= 11 ? 12 : 0));
        EXPECT_EQ(frame[240 * kFrameW + c], expected) << c;
    }
    // Rows outside the fibre band (175 .. 304) are untouched.
    frame[100 * kFrameW + 100] = 255;
    Image16x1Bilatery(frame.data(), &info);
    EXPECT_EQ(frame[100 * kFrameW + 100], 255);
}

TEST(AppMathFilters, GaussianLosesOneGreyLevelPerPass)
{
    std::vector<uint8_t> frame(kFrameW * kFrameH, 200);
    EXPECT_EQ(ImFilterByGaussian(frame.data(), h52, 5, 100, 120, 50, 90), 0);
    EXPECT_EQ(frame[110 * kFrameW + 70], 198);
    EXPECT_EQ(frame[102 * kFrameW + 70], 198);
    EXPECT_EQ(frame[100 * kFrameW + 70], 199);
    EXPECT_EQ(frame[101 * kFrameW + 70], 199);
    EXPECT_EQ(frame[119 * kFrameW + 70], 199);
    EXPECT_EQ(frame[99 * kFrameW + 70], 200);
    EXPECT_EQ(frame[110 * kFrameW + 90], 200);
    // Bands reaching past the frame are clipped, not read outside it.
    EXPECT_EQ(ImFilterByGaussian(frame.data(), h52, 5, -20, 500, -30, 700), 0);
}

TEST(AppMathFilters, UnknownModeIsRefused)
{
    EXPECT_EQ(ImageFilter(2), -1);
    EXPECT_EQ(ImageFilter(-1), -1);
}

TEST(AppMathFilters, CoreBrightnessRatioOfASymmetricCoreIsOne)
{
    Scene scene;
    scene.core = Line{240.0, 0.0};
    scene.up = Line{180.0, 0.0};
    scene.down = Line{300.0, 0.0};
    const std::vector<uint8_t> frame = scene.Frame();
    APPFIBER_INFO info = scene.Record(100, 150.0f);
    info.iCladUp = 180;
    info.iCladDown = 300;
    testing::internal::CaptureStdout();
    EXPECT_NEAR(CalBrightRatioNearbyCore(frame.data(), 0, &info, 3), 1.0f, 1e-3);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("iCount=118,"), std::string::npos) << printed;   // columns 8..125
    // No column in range: a defined 0 instead of 0/0.
    info.fEndfacePos = 30.0f;
    testing::internal::CaptureStdout();
    EXPECT_EQ(CalBrightRatioNearbyCore(frame.data(), 0, &info, 3), 0.0f);
    testing::internal::GetCapturedStdout();
    // The brightest pixel at the edge of the search window skips the column.
    info.fEndfacePos = 150.0f;
    info.iCladUp = 172;
    info.iCladDown = 300;   // middle 236: core at +4
    testing::internal::CaptureStdout();
    CalBrightRatioNearbyCore(frame.data(), 0, &info, 3);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("iCount=0,"), std::string::npos);
}

TEST(AppMathFilters, CoreCentreOnAProfile)
{
    Scene scene;
    for (double core : {239.0, 240.4, 241.7}) {
        scene.core = Line{core, 0.0};
        uint8_t profile[kWaveRows];
        for (int r = 0; r < kWaveRows; ++r) {
            profile[r] = static_cast<uint8_t>(std::lround(scene.Value(r, 300)));
        }
        const APPFIBER_INFO info = scene.Record(300, 400.0f);
        EXPECT_NEAR(CalBrightWaveCenter(3, &info, profile), core, 0.3) << core;
        // Half widths outside the window limit give the unrefined middle row.
        const float coarse = CalBrightWaveCenter(40, &info, profile);
        EXPECT_EQ(coarse, std::floor(coarse)) << core;
    }
}

}  // namespace
