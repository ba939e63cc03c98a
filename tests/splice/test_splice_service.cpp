// The decisions of the maintenance operations on crafted data: the axis offset on
// re-fitted lines, the arc value and electrode corrections, the joint's bubble test
// in both views and the core peak of a profile at the bottom of the picture.
#include "appfiber_fixture.h"

#include "core/appwindow.h"
#include "gui/guicursor.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guimatrix.h"
#include "gui/guiwindow.h"
#include "splice/appsplice.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <limits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fibertest {
namespace {

class SpliceService : public FiberTest {
protected:
    void SetUp() override
    {
        FiberTest::SetUp();
        InitializeSpliceInformation();
        ASSERT_EQ(GetTable_MachinePar(&savedMachine_), 0);
    }
    void TearDown() override { SetTable_MachineParEx(&savedMachine_); }
    static APPSPLICE_INFO& Info() { return *GetCurrentInformation(); }
    static void Mirror(int32_t side)
    {
        MachinePar machine{};
        GetTable_MachinePar(&machine);
        machine.lMonitorPosition = side;
        SetTable_MachineParEx(&machine);
    }
    MachinePar savedMachine_{};
};

TEST_F(SpliceService, AxisOffsetOnRefittedLines)
{
    struct Case {
        float x, y;
        float stored;
        float result;
    };
    const Case cases[] = {
        {0.9f, 0.9f, 0.6364f, 0.0f},     // small on both views
        {1.2f, 0.0f, 0.6f, -1.0f},       // one view over a pixel, whatever the offset
        {0.0f, -1.2f, 0.6f, -1.0f},      // either sign
        {1.0f, 1.0f, 0.7071f, -1.0f},    // each at the pixel limit, the offset over 0.7
        {0.98f, 0.98f, 0.6930f, 0.0f},
        {3.0f, 4.0f, 2.5f, -1.0f},
        {30.0f, 40.0f, 25.0f, -1.0f},    // stored without the cap of the other offsets
    };
    for (const Case& c : cases) {
        Info().fAxisCoreOffset = Info().fAxisCladOffset = 0;
        EXPECT_FLOAT_EQ(JudgeAxisOffset(c.x, c.y), c.result) << c.x << "," << c.y;
        EXPECT_NEAR(Info().fAxisCoreOffset, c.stored, 1e-4) << c.x << "," << c.y;
        EXPECT_NEAR(Info().fAxisCladOffset, c.stored, 1e-4);
        EXPECT_EQ(Info().iCoreOffsetFlag, 1);
    }
}

TEST_F(SpliceService, ArcValueLoweredByCoreCladOffset)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float offset;
        uint16_t value, tuned;
    };
    const Case cases[] = {
        {1.5f, 1000, 880}, {0.0f, 1000, 1000}, {-2.0f, 1000, 1000}, {nan, 1000, 1000},
        {0.51f, 1000, 960},   // 40.8 truncated to 40
        {20.0f, 1000, 0},     // never wraps round to a huge arc
    };
    for (const Case& c : cases) {
        Fibre().fCoreCladOffset = c.offset;
        uint16_t value = c.value;
        TuneSplicerArc(&value);
        EXPECT_EQ(value, c.tuned) << c.offset;
    }
}

TEST_F(SpliceService, ElectrodeColumnsFollowTheArcByBoundedSteps)
{
    struct Case {
        const char* name;
        int32_t mirror;
        int32_t storedX, storedY;    // factory table
        int32_t calibX, calibY;      // measured by the last fuse arc
        int32_t newX, newY;          // factory table afterwards
    };
    const Case cases[] = {
        {"40 px right: a wide step", 0, 320, 320, 360, 320, 330, 320},
        {"20 px right: a small step", 0, 320, 320, 340, 320, 325, 320},
        {"both near, left and up", 0, 320, 320, 317, 300, 317, 315},
        {"one far: both take wide steps", 0, 320, 320, 318, 280, 318, 310},
        {"no column measured", 0, 320, 320, 0, 330, 320, 320},
        {"mirrored pictures", 1, 300, 300, 380, 345, 290, 295},
    };
    for (const Case& c : cases) {
        Mirror(c.mirror);
        FactSys().lElecPosX = c.storedX;
        FactSys().lElecPosY = c.storedY;
        Info().lElecPosXCalib = c.calibX;
        Info().lElecPosYCalib = c.calibY;
        EXPECT_EQ(AdjustElectrodePosAfterArc(), 0) << c.name;
        EXPECT_EQ(FactSys().lElecPosX, c.newX) << c.name;
        EXPECT_EQ(FactSys().lElecPosY, c.newY) << c.name;
    }
    FactSys().lElecPosX = FactSys().lElecPosY = 320;
}

TEST_F(SpliceService, FibreInfoPrintsTheFourImagesInOrder)
{
    APPFIBER_STRUCT& f = Fibre();
    APPFIBER_INFO* images[4] = {&f.graX.infL, &f.graX.infR, &f.graY.infL, &f.graY.infR};
    for (int i = 0; i < 4; ++i) {
        images[i]->fShadowBright = 60.0f + static_cast<float>(i);
        images[i]->fCladWidth = 125.0f + static_cast<float>(i);
        images[i]->fCladCenter = 240.5f;
        images[i]->fEndfacePos = 200.0f + 100.0f * static_cast<float>(i);
    }
    testing::internal::CaptureStdout();
    DisplayFiberInfo("Focus", 42);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "Focus,Line=42\n"
              "shadow\n60.000000,61.000000,62.000000,63.000000\n"
              "CladWidth\n125.000000,126.000000,127.000000,128.000000\n"
              "CladCenter\n240.500000,240.500000,240.500000,240.500000\n"
              "EndFace Position\n200.000000,300.000000,400.000000,500.000000\n");
}

// A fibre across the whole picture with, when asked, a dark speck in the background
// over four adjacent 3-column profiles of the joint window around column 320.
void PaintJoint(int camera, bool speck)
{
    FrameSketch f;
    f.left.endface = 320;
    f.right.endface = 321;
    uint8_t* frame = GetGraphicsEntry(static_cast<int8_t>(camera));
    PaintFrame(frame, f);
    if (!speck) return;
    for (int r = 60; r < 75; ++r) {
        for (int c = 316; c <= 325; ++c) frame[r * kFrameW + c] = 0;
    }
}

TEST_F(SpliceService, BubbleTestRunsInEachView)
{
    struct Case {
        bool x, y;
        bool bubble;
        double sum;
    };
    const Case cases[] = {{true, true, true, 0.04}, {false, true, true, 0.02}, {true, false, true, 0.02},
                          {false, false, false, 0.0}};
    APPFIBER_STRUCT& f = Fibre();
    for (APPFIBER_INFO* i : {&f.graX.infL, &f.graX.infR, &f.graY.infL, &f.graY.infR}) {
        i->fFocusCenter = 240;
        i->fShadowBright = 60;
    }
    for (const Case& c : cases) {
        PaintJoint(1, c.x);
        PaintJoint(2, c.y);
        JointDefects d;
        ScanJointProfiles(1, 320, 32.0f, &d);
        ScanJointProfiles(2, 320, 32.0f, &d);
        EXPECT_EQ(d.bubble, c.bubble) << "X " << c.x << " Y " << c.y;
        EXPECT_NEAR(d.bubbleSum, c.sum, 1e-9) << "X " << c.x << " Y " << c.y;
    }
}

TEST(SpliceLossProfile, CorePeakStaysInsideItsProfile)
{
    // A band at the bottom of the picture: the peak fit reads past the band's middle,
    // which must stay within the profile (the sanitizer reports a read beyond it).
    for (int c0 : {470, 471, 479}) {
        // Dark all along and brightening downwards: the fit centres on the band's last rows.
        std::vector<float> dark(kLossProfileRows);
        for (int r = 0; r < kLossProfileRows; ++r) dark[r] = 0.1f * static_cast<float>(r);
        const float row = ProfileCorePeak(dark.data(), c0, 60.0f);
        EXPECT_GE(row, kRowLast - 10) << c0;
        EXPECT_LE(row, kRowLast + 10) << c0;
    }
    // A bright core band between dark cladding is found at its middle row.
    std::vector<float> profile(kLossProfileRows, 30.0f);
    for (int r = 280; r <= 320; ++r) profile[r] = 200.0f - std::fabs(static_cast<float>(r) - 300.0f);
    EXPECT_NEAR(ProfileCorePeak(profile.data(), 300, 60.0f), 300.0f, 0.5f);
}

// Waits (polling) until done, at most a minute.
bool Eventually(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The bold 19-point ASCII glyphs (8 pixels wide, solid) and the white font, for the
// life of a test. A glyph table the program holds without glyphs (its file missing
// here) is put back as it was.
struct TimerGlyphs {
    static constexpr const char* kMatrix = "_ASCII_19_BOLD";
    std::string path = (std::filesystem::temp_directory_path() / ("timerglyphs." + std::to_string(::getpid()))).string();
    bool matrix = false;
    bool font = false;
    std::string emptyPath;   // path of the empty table replaced, when there was one
    TimerGlyphs()
    {
        if (GuiMatrix* held = GetMatrixObject(kMatrix); held != nullptr && held->pGlyphTable == nullptr) {
            emptyPath = held->pPath != nullptr ? held->pPath : "";
            DeleteMatrixDirect(held);
        }
        if (GetMatrixObject(kMatrix) == nullptr) {
            std::vector<uint8_t> records(static_cast<size_t>(kAsciiGlyphCount) * kGlyphRecordBytes, 0);
            for (uint32_t k = 0; k < kAsciiGlyphCount; ++k) {
                uint8_t* rec = &records[k * kGlyphRecordBytes];
                rec[kGlyphWidthByte] = 8;
                for (int row = 0; row < kGlyphCell; ++row) rec[kGlyphHeaderBytes + row * 3] = 0xFF;
            }
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(records.data()), static_cast<std::streamsize>(records.size()));
            auto create = [this] {
                return CreateMatrixDirect(kGlyphCell, kGlyphCell, kAsciiGlyphCount, path.c_str(), kMatrix) != nullptr;
            };
            matrix = create();
            // A test program without the toolkit's object queues gets them for this test.
            if (!matrix && InitializeMatrixQueue() != nullptr) {
                matrixQueue = true;
                matrix = create();
            }
        }
        if (GetFontObject("_TXT_WHT") == nullptr) {
            auto create = [] {
                return CreateFontDirect(kFontDrawTransparent, 24, 24, 1, 0, 0, 0, 35, 255, "_TXT_WHT") != nullptr;
            };
            font = create();
            if (!font && InitializeFontQueue() != nullptr) {
                fontQueue = true;
                font = create();
            }
        }
    }
    ~TimerGlyphs()
    {
        if (font) DeleteFontIndirect("_TXT_WHT");
        if (matrix) DeleteMatrixIndirect(kMatrix);
        if (!emptyPath.empty()) CreateMatrixDirect(kGlyphCell, kGlyphCell, kAsciiGlyphCount, emptyPath.c_str(), kMatrix);
        if (fontQueue) ReleaseFontQueue();
        if (matrixQueue) ReleaseMatrixQueue();
        std::filesystem::remove(path);
    }
    bool matrixQueue = false;
    bool fontQueue = false;
};

// A window with a fore frame in memory (not shown) and a cursor of its own.
struct TimerWindow {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(800 * 480, 0);
    GuiFrame fore{};
    GuiCursor cursor{};
    GuiWindow window{};
    GuiWindow* saved = WND_ACTIVE;
    TimerWindow()
    {
        fore.wWidth = fore.wBufWidth = 800;
        fore.wHeight = fore.wBufHeight = 480;
        fore.iDevFd = -1;
        fore.pBuffer = pixels.data();
        fore.bDepth = 8;
        cursor.wPenX = 11;
        cursor.wPenY = 22;
        cursor.wRight = 799;
        cursor.wBottom = 479;
        window.pForeFrame = &fore;
        window.pCursor = &cursor;
        WND_ACTIVE = &window;
    }
    ~TimerWindow() { WND_ACTIVE = saved; }
    uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * 800 + x]; }
};

// The program's toolkit memory is up (the count draws through it).
class SpliceTimer : public FiberTest {};

TEST_F(SpliceTimer, FinishingCountLeavesANewerSplicesCountRunning)
{
    ASSERT_TRUE(Eventually([] { return SpliceTimerThreads() == 0; }));
    TimerGlyphs glyphs;
    ASSERT_TRUE(glyphs.matrix && glyphs.font);
    TimerWindow w;
    StartSpliceTimer();
    // The count is drawn at once, with a pen of its own: the splice's overlays keep the
    // window's cursor where they put it.
    ASSERT_TRUE(Eventually([&] { return w.At(690, 75) == 255; }));
    ASSERT_TRUE(Eventually([&] { return w.At(672, 80) == 35; })) << "the digit is drawn";
    EXPECT_EQ(w.cursor.wPenX, 11);
    EXPECT_EQ(w.cursor.wPenY, 22);

    // The arc ends the first count; a quick splice starts at once.
    bStartTimerFlag = 2;
    StartSpliceTimer();
    ASSERT_TRUE(Eventually([] { return SpliceTimerThreads() == 1; })) << "the finishing thread ends";
    EXPECT_EQ(bStartTimerFlag.load(), 1) << "the new splice's count still runs";

    // Its own finish clears the flag and the field.
    bStartTimerFlag = 2;
    ASSERT_TRUE(Eventually([] { return SpliceTimerThreads() == 0; }));
    EXPECT_EQ(bStartTimerFlag.load(), 0);
    for (int x = 670; x <= 700; x += 5) EXPECT_EQ(w.At(x, 75), 255) << x;
}

}  // namespace
}  // namespace fibertest
