// Core and cladding lines measured on synthetic frames: the weighted fit near the
// end face, its band rules, outlier handling and frame bounds, the whole-length
// methods and the core lines near the end face and the fusion point.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/appgraphics.h"
#include "gui/guibase.h"
#include "splice/appmath.h"
#include "tests/splice/appmath_scene.h"

namespace {

using appmath_test::Line;
using appmath_test::Scene;

struct Lines {
    float upK, upB, lowK, lowB, coreK, coreB;
};

Lines LinesOf(const APPFIBER_INFO& i)
{
    return Lines{i.fCladUpK, i.fCladUpB, i.fCladLowK, i.fCladLowB, i.fCoreK, i.fCoreB};
}

void ExpectLine(float k, float b, const Line& truth, double kTol, double bTol, const char* what)
{
    EXPECT_NEAR(k, truth.k, kTol) << what;
    EXPECT_NEAR(b, truth.b, bTol) << what;
}

// Slope, and the row where the alignment uses the line (its measured band).
void ExpectLineAt(float k, float b, const Line& truth, int col, double kTol, double rowTol, const char* what)
{
    EXPECT_NEAR(k, truth.k, kTol) << what;
    EXPECT_NEAR(b + k * static_cast<float>(col), truth.At(col), rowTol) << what << " at column " << col;
}

// Weighted fit of one image with the splice's arguments.
APPFIBER_INFO Weighted(const Scene& scene, uint8_t side, float endface, int debug = 0)
{
    const std::vector<uint8_t> frame = scene.Frame();
    const int face = std::isfinite(endface) ? static_cast<int>(endface) : 320;
    APPFIBER_INFO info = scene.Record(side == 0 ? face - 100 : face + 100, endface);
    testing::internal::CaptureStdout();
    CalCoreAndCladQuarticWLS(frame.data(), 0, side, &info, 2, 4, side == 0 ? 0.5f : 0.4f, debug);
    testing::internal::GetCapturedStdout();
    return info;
}

TEST(AppMathCoreLines, WeightedFitMeetsSubPixelPrecision)
{
    Scene scene;
    scene.up = Line{240.3 - 62.5, 0.004};
    scene.down = Line{240.3 + 62.5, 0.004};
    scene.core = Line{240.3, 0.004};
    for (uint8_t side : {uint8_t{0}, uint8_t{1}}) {
        const float face = side == 0 ? 330.0f : 350.0f;
        const APPFIBER_INFO info = Weighted(scene, side, face);
        ExpectLineAt(info.fCladUpK, info.fCladUpB, scene.up, static_cast<int>(face), 0.001, 0.15, "upper");
        ExpectLineAt(info.fCladLowK, info.fCladLowB, scene.down, static_cast<int>(face), 0.001, 0.15, "lower");
        ExpectLineAt(info.fCoreK, info.fCoreB, scene.core, static_cast<int>(face), 0.001, 0.15, "core");
    }
}

TEST(AppMathCoreLines, DirtyColumnsAreExcludedFromTheCoreLine)
{
    Scene scene;
    scene.core = Line{238.6, -0.01};
    // Three columns whose core is displaced by a speck: the core search still
    // accepts them (within two rows), the outlier passes must drop them.
    scene.coreShift = [](int col) { return (col == 200 || col == 230 || col == 260) ? 1.6 : 0.0; };
    const APPFIBER_INFO info = Weighted(scene, 0, 330.0f);
    ExpectLine(info.fCoreK, info.fCoreB, scene.core, 0.001, 0.15, "core");
}

TEST(AppMathCoreLines, BandLiesBesideTheEndFace)
{
    // The upper rim moves by three rows in the columns beyond a chosen one; the
    // fitted line shows whether the band took any of them. Bands below 40 points
    // keep every point, so a single moved column shows.
    struct Case {
        const char* name;
        uint8_t side;
        float endface;
        int moved;     // left: columns >= moved; right: columns < moved
        bool changes;
    };
    const Case cases[] = {
        {"left face 70: band ends before 46", 0, 70.0f, 46, false},
        {"left face 70: column 45 is in", 0, 70.0f, 45, true},
        {"right face 572: band starts at 596", 1, 572.0f, 596, false},
        {"right face 572: first column never counts", 1, 572.0f, 597, false},
        {"right face 572: second column counts", 1, 572.0f, 598, true},
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.up = Line{180.0, 0.0};
        scene.down = Line{300.0, 0.0};
        scene.core = Line{240.0, 0.0};
        const std::vector<uint8_t> base = scene.Frame();
        std::vector<uint8_t> frame = base;
        for (int col = 0; col < kFrameW; ++col) {
            const bool moved = c.side == 0 ? col >= c.moved : col < c.moved;
            for (int r = 160; moved && r < 200; ++r) {
                frame[r * kFrameW + col] = base[(r - 3) * kFrameW + col];
            }
        }
        APPFIBER_INFO info = scene.Record(c.side == 0 ? 20 : 620, c.endface);
        info.iCladUp = 181;
        testing::internal::CaptureStdout();
        CalCoreAndCladQuarticWLS(frame.data(), 0, c.side, &info, 2, 4, c.side == 0 ? 0.5f : 0.4f, 0);
        testing::internal::GetCapturedStdout();
        const float change = std::fabs(info.fCladUpB - 180.0f) + std::fabs(info.fCladUpK) * 600;
        if (c.changes) {
            EXPECT_GT(change, 0.02f) << c.name;
        } else {
            EXPECT_LT(change, 0.02f) << c.name;
        }
    }
}

TEST(AppMathCoreLines, EmptyBandsGiveTheFallbackLines)
{
    Scene scene;
    for (float endface : {30.0f, 31.9f, -5.0f, NAN}) {
        const APPFIBER_INFO info = Weighted(scene, 0, endface);
        const Lines l = LinesOf(info);
        EXPECT_EQ(l.upK, 0.0f) << endface;
        EXPECT_EQ(l.upB, 240.0f) << endface;
        EXPECT_EQ(l.lowB, 240.0f) << endface;
        EXPECT_EQ(l.coreB, 240.0f) << endface;
    }
    const APPFIBER_INFO right = Weighted(scene, 1, 620.0f);
    EXPECT_EQ(+right.fCoreB, 240.0f);
}

TEST(AppMathCoreLines, WindowsOutsideTheFrameAreNeverRead)
{
    // Predictions and cladding rows at the frame border or far outside: the
    // measurement reads nothing outside the frame (the sanitizer checks) and
    // reports the fallback line for features it could not search.
    Scene scene;
    const std::vector<uint8_t> frame = scene.Frame();
    struct Case {
        int cladUp, cladDown;
        float coreB, coreK;
    };
    for (const Case c : {Case{2, 477, 1.0f, 0.0f}, Case{-100, 900, -50.0f, 0.0f}, Case{0, 479, 479.0f, 0.0f},
                         Case{181, 301, 100000.0f, -100.0f}}) {
        APPFIBER_INFO info = scene.Record(200, 330.0f);
        info.iCladUp = c.cladUp;
        info.iCladDown = c.cladDown;
        info.fCoreB = c.coreB;
        info.fCoreK = c.coreK;
        testing::internal::CaptureStdout();
        CalCoreAndCladQuarticWLS(frame.data(), 0, 0, &info, 2, 4, 0.5f, 0);
        CalKBNearbyFusionPoint(frame.data(), 0, 0, &info, 200, 2, 4, 0.5f, 0);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(std::isfinite(+info.fCoreB));
        EXPECT_TRUE(std::isfinite(+info.fCladUpB));
    }
}

TEST(AppMathCoreLines, FusionPointBands)
{
    // The left band ends at the fusion column, the right one starts 15 after it;
    // a core that bends outside the bands does not show.
    Scene scene;
    scene.core = Line{240.2, 0.0};
    scene.coreShift = [](int col) { return (col < 250 || col > 424 || (col >= 330 && col < 345)) ? 1.5 : 0.0; };
    const std::vector<uint8_t> frame = scene.Frame();
    APPFIBER_INFO left = scene.Record(300, 330.0f);
    left.fCoreB = 240.0f;
    APPFIBER_INFO right = left;
    testing::internal::CaptureStdout();
    CalKBNearbyFusionPoint(frame.data(), 0, 0, &left, 330 - 80, 2, 4, 0.5f, 0);
    CalKBNearbyFusionPoint(frame.data(), 0, 1, &right, 330 + 15, 2, 4, 0.4f, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(+left.fCoreB, 240.2f, 0.05f);
    EXPECT_NEAR(+left.fCoreK, 0.0f, 2e-4);
    EXPECT_NEAR(+right.fCoreB, 240.2f, 0.05f);
    EXPECT_NEAR(+right.fCoreK, 0.0f, 2e-4);
}

TEST(AppMathCoreLines, GetCoreAndCladKBMeasuresAllFourImages)
{
    static const bool ready = (InitializeMemoryList(), InitializeGraphics() == 0) || GetGraphicsEntry(1) != nullptr;
    ASSERT_TRUE(ready);
    Scene x;
    x.core = Line{236.4, 0.003};
    x.up = Line{236.4 - 62.5, 0.003};
    x.down = Line{236.4 + 62.5, 0.003};
    Scene y;
    y.core = Line{245.7, -0.002};
    y.up = Line{245.7 - 62.5, -0.002};
    y.down = Line{245.7 + 62.5, -0.002};
    x.Render(GetGraphicsEntry(1));
    y.Render(GetGraphicsEntry(2));
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    fibre->graX.infL = x.Record(200, 300.0f);
    fibre->graX.infR = x.Record(440, 340.0f);
    fibre->graY.infL = y.Record(200, 300.0f);
    fibre->graY.infR = y.Record(440, 340.0f);
    // The prediction is off by a row: the fit still finds the core.
    fibre->graX.infL.fCoreB = fibre->graX.infL.fCoreB + 1.0f;
    testing::internal::CaptureStdout();
    GetCoreAndCladKB(0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(iHalfWidth, 2);
    EXPECT_EQ(iHalfWidthQuartic, 4);
    const APPFIBER_INFO* images[4] = {&fibre->graX.infL, &fibre->graX.infR, &fibre->graY.infL, &fibre->graY.infR};
    for (int i = 0; i < 4; ++i) {
        const Scene& s = i < 2 ? x : y;
        const int face = static_cast<int>(images[i]->fEndfacePos);
        ExpectLineAt(images[i]->fCoreK, images[i]->fCoreB, s.core, face, 0.001, 0.15, "core");
        ExpectLineAt(images[i]->fCladUpK, images[i]->fCladUpB, s.up, face, 0.001, 0.15, "upper");
        ExpectLineAt(images[i]->fCladLowK, images[i]->fCladLowB, s.down, face, 0.001, 0.15, "lower");
    }
}

// ---------------------------------------------------------------------------
// Whole-length methods

TEST(AppMathWholeLine, FitsTheCoreOverTheWholeLength)
{
    Scene scene;
    scene.core = Line{241.3, 0.006};
    scene.up = Line{241.3 - 62.5, 0.006};
    scene.down = Line{241.3 + 62.5, 0.006};
    const std::vector<uint8_t> frame = scene.Frame();
    struct Method {
        const char* name;
        int (*fit)(const uint8_t*, uint8_t, uint8_t, APPFIBER_INFO*, int, int);
        int h;
    };
    const Method methods[] = {{"float", CalKBWholeLine, 3}, {"integer", CalKBWholeLineInt, 2}};
    for (const Method& m : methods) {
        for (uint8_t side : {uint8_t{0}, uint8_t{1}}) {
            APPFIBER_INFO info = scene.Record(320, 320.0f);
            m.fit(frame.data(), 0, side, &info, m.h, 0);
            ExpectLine(info.fCoreK, info.fCoreB, scene.core, 0.002, 0.3, m.name);
        }
    }
}

TEST(AppMathWholeLine, RangeEdgesAndMissingBorders)
{
    Scene scene;
    const std::vector<uint8_t> frame = scene.Frame();
    // Right fibre at 606: columns 630 and 631, one usable point.
    APPFIBER_INFO info = scene.Record(620, 606.0f);
    CalKBWholeLine(frame.data(), 0, 1, &info, 3, 0);
    EXPECT_EQ(+info.fCoreK, 0.0f);
    EXPECT_EQ(+info.fCoreB, 240.0f);
    // Left fibre at 20: empty range.
    info = scene.Record(10, 20.0f);
    CalKBWholeLine(frame.data(), 0, 0, &info, 3, 0);
    EXPECT_EQ(+info.fCoreB, 240.0f);
    // A column without any dark pixel ends the fit and keeps the old line.
    Scene bright = scene;
    bright.endCol = 100;   // fibre only in columns < 100; column 100.. background
    const std::vector<uint8_t> partly = bright.Frame();
    info = scene.Record(50, 300.0f);
    info.fCoreK = 0.5f;
    info.fCoreB = 7.0f;
    CalKBWholeLine(partly.data(), 0, 0, &info, 3, 0);
    EXPECT_EQ(+info.fCoreK, 0.5f);
    EXPECT_EQ(+info.fCoreB, 7.0f);
    // Half widths beyond the window limit change nothing.
    info = scene.Record(50, 300.0f);
    info.fCoreB = 7.0f;
    CalKBWholeLine(frame.data(), 0, 0, &info, 30, 0);
    CalKBWholeLine(frame.data(), 0, 0, &info, 0, 0);
    EXPECT_EQ(+info.fCoreB, 7.0f);
}

TEST(AppMathWholeLine, CladdingAndCoreMethodsAgreeOnACleanFibre)
{
    Scene scene;
    scene.core = Line{239.6, -0.004};
    scene.up = Line{239.6 - 62.5, -0.004};
    scene.down = Line{239.6 + 62.5, -0.004};
    const std::vector<uint8_t> frame = scene.Frame();
    struct Method {
        const char* name;
        int (*run)(const uint8_t*, APPFIBER_INFO*);
        bool clad, core;
    };
    const Method methods[] = {
        {"quartic", [](const uint8_t* f, APPFIBER_INFO* i) { return CalCoreAndCladQuartic(f, 0, 0, i, 2, 4, 0); },
         true, true},
        {"conic", [](const uint8_t* f, APPFIBER_INFO* i) { return CalCoreAndCladConic(f, 0, 0, i, 3, 0); }, true,
         true},
        {"symmetric", [](const uint8_t* f, APPFIBER_INFO* i) { return CalCoreAndClad(f, 0, 0, i, 3, 0); }, true, true},
        {"clad lines", [](const uint8_t* f, APPFIBER_INFO* i) { return CalCladKB(f, 0, 0, i, 3, 0); }, true, false},
        {"clad lines int",
         [](const uint8_t* f, APPFIBER_INFO* i) {
             testing::internal::CaptureStdout();
             const int r = CalCladKBInt(f, 0, 0, i, 2, 0);
             testing::internal::GetCapturedStdout();
             return r;
         },
         true, false},
    };
    for (const Method& m : methods) {
        APPFIBER_INFO info = scene.Record(200, 400.0f);
        EXPECT_EQ(m.run(frame.data(), &info), 0) << m.name;
        if (m.core) {
            ExpectLine(info.fCoreK, info.fCoreB, scene.core, 0.002, 0.3, m.name);
        }
        if (m.clad) {
            ExpectLine(info.fCladUpK, info.fCladUpB, scene.up, 0.002, 0.3, m.name);
            ExpectLine(info.fCladLowK, info.fCladLowB, scene.down, 0.002, 0.3, m.name);
        }
    }
}

// ---------------------------------------------------------------------------
// Core lines near the end face

TEST(AppMathNearEndface, MultiPointAndEndfaceBands)
{
    Scene scene;
    scene.core = Line{238.0, 0.01};
    scene.up = Line{238.0 - 62.5, 0.01};
    scene.down = Line{238.0 + 62.5, 0.01};
    const std::vector<uint8_t> frame = scene.Frame();
    APPFIBER_INFO info = scene.Record(100, 400.0f);
    CalKBMultPoint(frame.data(), 0, &info);
    EXPECT_NEAR(+info.fCoreK, 0.01f, 0.002f);
    EXPECT_NEAR(+info.fCoreB, 238.0f, 0.6f);

    // Keeping the slope, the intercept moves through the core at column 344.
    info = scene.Record(344, 400.0f);
    info.fCoreK = 0.01f;
    info.fCoreB = 230.0f;
    CalKBNearbyEndFace(frame.data(), 0, &info, 0);
    const float once = info.fCoreB;
    EXPECT_NEAR(once + 0.01f * 344, scene.core.At(344), 0.6);
    CalKBNearbyEndFace(frame.data(), 0, &info, 0);
    EXPECT_EQ(+info.fCoreB, once);

    info = scene.Record(336, 400.0f);
    info.fCoreB = 1.0f;
    CalKBNearbyEndFaceEx(frame.data(), 0, &info, 0);
    EXPECT_NEAR(+info.fCladCenter, scene.core.At(336), 1.0f);
    EXPECT_NEAR(+info.fCoreB, scene.core.At(336), 0.5f);
}

TEST(AppMathNearEndface, BandsPastTheImageEdgeLeaveTheLine)
{
    Scene scene;
    const std::vector<uint8_t> frame = scene.Frame();
    for (float endface : {60.0f, 10.0f, -3.0f}) {
        APPFIBER_INFO info = scene.Record(20, endface);
        info.fCoreB = 123.0f;
        CalKBNearbyEndFace(frame.data(), 0, &info, 0);
        CalKBNearbyEndFaceEx(frame.data(), 0, &info, 0);
        EXPECT_EQ(+info.fCoreB, 123.0f) << endface;
        // The multi-point fit has no band there at all: fallback line.
        CalKBMultPoint(frame.data(), 0, &info);
        EXPECT_EQ(+info.fCoreB, 240.0f) << endface;
    }
    // A cladding record pointing outside the frame reads nothing outside it.
    APPFIBER_INFO info = scene.Record(100, 400.0f);
    info.fCladCenter = 2.0f;
    info.fCladWidth = 400.0f;
    CalKBMultPoint(frame.data(), 0, &info);
    CalKBNearbyEndFace(frame.data(), 0, &info, 0);
    EXPECT_TRUE(std::isfinite(+info.fCoreB));
}

TEST(AppMathNearEndface, OutOfRangeArgumentsDoNothing)
{
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    fibre->graX.infL.fCoreB = 55.0f;
    EXPECT_EQ(GetCoreKBMultPoint(1), 0);
    EXPECT_EQ(GetCoreBNearbyEndFace(2), 0);
    EXPECT_EQ(GetCoreBNearbyEndFaceEx(-1), 0);
    EXPECT_EQ(+fibre->graX.infL.fCoreB, 55.0f);
}

}  // namespace
