// The maintenance screens: the camera window offsets, the corner brightness verdict,
// the dust scan and its map, the press coefficients' checks, the job frame's keys and
// step rule, the electrode replacement, and the automatic maintenance sequence run on
// stand-in steps.
#include "screens_fixture.h"

#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "core/appgraphics.h"
#include "screens/maintenance/frmmaint_brightness.h"
#include "screens/maintenance/frmmaint_repair.h"
#include "screens/maintenance/frmmaint_stabilize.h"
#include "screens/maintenance/maintdust.h"
#include "screens/maintenance/maintframe.h"
#include "screens/maintenance/maintpress.h"
#include "store/appparameter.h"
#include "store/paratables.h"

using namespace screentest;

namespace {

// ---------------------------------------------------------------------------
// Offsets

TEST(WindowOffsets, HorizontalCentresFollowTheElectrodeAndTheEndFaces)
{
    struct Case {
        const char* name;
        uint32_t elec;
        float difference;   // X minus Y left end face
        bool rear;
        bool ok;
        uint16_t cx, cy;
    };
    const Case cases[] = {
        {"front, equal faces", 320, 0, false, true, 310, 310},
        {"front, X face 20 right of Y", 320, 20, false, true, 310, 290},
        {"rear, stored 320", 320, 0, true, true, 310, 310},
        {"rear, X face 20 right of Y", 320, 20, true, true, 310, 290},
        {"electrode below 128", 120, 0, false, false, 0, 0},
        {"Y centre above 512", 500, -20, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowCentres w{};
        ASSERT_EQ(HorizontalCentres(c.elec, c.difference, c.rear, &w), c.ok);
        if (c.ok) {
            EXPECT_EQ(w.wCenterX, c.cx);
            EXPECT_EQ(w.wCenterY, c.cy);
        }
    }
}

TEST(WindowOffsets, HorizontalOffsetsPinTheViewThatCannotBeCentred)
{
    struct Case {
        uint16_t cx, cy;
        int offX, offY;
    };
    const Case cases[] = {
        {310, 310, 38, 38},   // both inside
        {200, 150, 50, 4},    // both low: Y pinned at 0, raised to the floor 4
        {150, 200, 8, 50},    // both low the other way: X pinned, floor 8
        {300, 400, 8, 96},    // X inside, Y high: X = lim(300 - 400 + 96) = 0, floor 8
        {300, 200, 96, 4},    // X inside, Y low: lim(100), Y 0 -> 4
        {400, 300, 96, 4},    // X high, Y inside: lim(300 - 400 + 96) = 0, floor 4
        {400, 380, 96, 76},   // both high, X further
        {380, 400, 76, 96},   // both high, Y further
        {250, 300, 8, 50},    // X low, Y inside
        {400, 200, 96, 4},    // X high, Y low
        {200, 400, 8, 96},    // X low, Y high
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cx << "/" << c.cy);
        const WindowOffsets o = HorizontalOffsets(c.cx, c.cy);
        EXPECT_EQ(o.iOffX, c.offX);
        EXPECT_EQ(o.iOffY, c.offY);
    }
    EXPECT_EQ(StoredHorizontalOffset(38, false), 58);
    EXPECT_EQ(StoredHorizontalOffset(38, true), 38);
}

TEST(WindowOffsets, VerticalOffsetsPutTheFibreOnRow133)
{
    struct Case {
        uint16_t cx, cy;
        int vx, vy;
    };
    const Case cases[] = {
        {240, 250, 107, 117},
        {100, 250, 0, 150},
        {100, 90, 0, 0},
        {400, 300, 214, 114},
        {240, 100, 140, 0},
        {240, 400, 54, 214},
        {133, 347, 0, 214},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cx << "/" << c.cy);
        const WindowOffsets o = VerticalOffsets(c.cx, c.cy);
        EXPECT_EQ(o.iOffX, c.vx);
        EXPECT_EQ(o.iOffY, c.vy);
    }
}

// ---------------------------------------------------------------------------
// Corner brightness

TEST(CornerBrightness, AverageAndSpreadGiveTheVerdict)
{
    struct Case {
        const char* name;
        uint8_t lt, rt, lb, rb, target, tolerance;
        uint8_t verdict;
        int diff;
    };
    const Case cases[] = {
        {"spread equal to the tolerance", 120, 118, 110, 116, 115, 10, 2, -1},
        {"spread below the tolerance", 120, 118, 110, 116, 115, 11, 1, -1},
        {"average below the band", 104, 104, 104, 104, 115, 10, 0, 11},
        {"average above the band", 130, 130, 130, 130, 115, 10, 0, -15},
        {"flat on target", 96, 96, 96, 96, 96, 8, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int diff = 99;
        EXPECT_EQ(JudgeCornerBrightness(c.lt, c.rt, c.lb, c.rb, c.target, c.tolerance, &diff), c.verdict);
        EXPECT_EQ(diff, c.diff);
    }
}

// ---------------------------------------------------------------------------
// Dust scan

struct Frames {
    std::vector<uint8_t> x = std::vector<uint8_t>(kDustMapBytes, 120);
    std::vector<uint8_t> y = std::vector<uint8_t>(kDustMapBytes, 120);
    std::vector<uint8_t> mapX = std::vector<uint8_t>(kDustMapBytes, 7);
    std::vector<uint8_t> mapY = std::vector<uint8_t>(kDustMapBytes, 7);
};

// A dark horizontal run of `length` pixels from (column, row), every other row apart.
void Speck(std::vector<uint8_t>& f, int column, int row, int length, uint8_t grey = 20)
{
    for (int i = 0; i < length; ++i) f[row * 640 + column + i] = grey;
}

const DustWindow kWindow = DustCheckWindow(40, 100, false, kDustSpan);

int Scan(Frames& f, DustCounts* counts, bool (*cancel)() = nullptr)
{
    return ScanDust(f.x.data(), f.y.data(), f.mapX.data(), f.mapY.data(), kWindow, kWindow, cancel, counts);
}

// A dark speck of `length` pixels in one row marks three rows of length + 2 spot pixels
// (its neighbours above, below and beside differ from it too).
TEST(DustScan, CountsRunsOfSpotPixelsPerCamera)
{
    struct Case {
        const char* name;
        int specksX, specksY;
        int length;
        int code;
        int countX;
    };
    const Case cases[] = {
        {"flat frames", 0, 0, 0, 0, 0},
        {"one speck: three runs of four", 1, 0, 2, 0, 3},
        {"two specks on X", 2, 0, 2, kDustCodeX, 6},
        {"two specks on Y", 0, 2, 2, kDustCodeY, 0},
        {"two specks on both", 2, 2, 3, kDustCodeBoth, 6},
        {"runs of three count nothing", 6, 0, 1, 0, 0},
        {"a run of eight counts twice", 1, 0, 6, kDustCodeX, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frames f;
        for (int i = 0; i < c.specksX; ++i) Speck(f.x, 200, 150 + 20 * i, c.length);
        for (int i = 0; i < c.specksY; ++i) Speck(f.y, 200, 150 + 20 * i, c.length);
        DustCounts counts;
        ASSERT_EQ(Scan(f, &counts), 0);
        EXPECT_EQ(DustCode(counts), c.code);
        EXPECT_EQ(counts.countX, c.countX);
        if (c.specksX == 0 && c.specksY == 0) {
            EXPECT_EQ(std::count(f.mapX.begin(), f.mapX.end(), 1), 0);
            // The border is not written: it keeps what it held.
            EXPECT_EQ(f.mapX[0], 7);
        }
    }
}

TEST(DustScan, SpotThresholdAndRunRules)
{
    // Eight neighbours differing by 6 give a sum of 288 (spot); by 5, 200 (clear).
    for (int step : {5, 6}) {
        Frames f;
        f.x[240 * 640 + 300] = static_cast<uint8_t>(120 + step);
        DustCounts counts;
        Scan(f, &counts);
        EXPECT_EQ(f.mapX[240 * 640 + 300], step == 6 ? 1 : 0) << step;
        EXPECT_EQ(f.mapX[240 * 640 + 301], 0) << step;
    }
    // Spot pixels outside the window neither count nor break a run: a speck across the
    // window's left edge counts its inside pixels only (3 per row: nothing; 4: one).
    for (int length : {4, 5}) {
        Frames f;
        Speck(f.x, kWindow.left - 1, 150, length);
        DustCounts counts;
        Scan(f, &counts);
        EXPECT_EQ(counts.countX, length == 4 ? 0 : 3) << length;
    }
}

int cancelRows = 0;
bool CancelAtRow100() { return ++cancelRows > 90; }

TEST(DustScan, CancelCutsTheScanAtTheNextRow)
{
    Frames f;
    Speck(f.x, 200, 300, 5);   // beyond the cut
    cancelRows = 0;
    DustCounts counts;
    EXPECT_EQ(Scan(f, &counts, CancelAtRow100), 1);
    EXPECT_EQ(f.mapX[300 * 640 + 200], 7);   // never reached
}

TEST(DustScan, CheckWindowKeepsOffsetsInRange)
{
    const DustWindow w = DustCheckWindow(0xFFFF, 0xFFFF, false, kDustSpan);
    EXPECT_EQ(w.left, 96 + 8);
    EXPECT_EQ(w.right, 96 + 536);
    EXPECT_EQ(w.top, 214 + 8);
    EXPECT_EQ(w.bottom, 214 + 258);
    const DustWindow full = DustCheckWindow(20, 20, true, kDustSpan);
    EXPECT_EQ(full.left, 8);
    EXPECT_EQ(full.right, 632);
    EXPECT_EQ(full.bottom, 472);
}

TEST(DustMap, LandsWhereTheMixerShowsTheCameraPixel)
{
    struct Case {
        const char* name;
        uint8_t mode;
        bool rear;
        int h, v;
        int column, row;   // camera pixel marked
        int x0, x1, y0, y1;   // the screen pixels that show it, expected dark
    };
    // The single views show 4 camera columns in 5 screen columns and 71 rows in 128 from
    // column 60, row 0; the stacked view's Y pane starts at row 240 and shows its window's
    // 224 rows, from the offset + 21, in 240.
    const Case cases[] = {
        {"X view, rear", kMaintViewX, true, 20, 0, 50, 100, 60 + 38, 60 + 38, 181, 182},
        {"X view, front", kMaintViewX, false, 20, 10, 150, 100, 60 + 93, 60 + 93, 163, 164},
        {"Y view, rear", kMaintViewY, true, 40, 30, 300, 200, 60 + 325, 60 + 326, 307, 308},
        {"stacked shows Y below X", kMaintViewStacked, true, 40, 30, 300, 150, 60 + 325, 60 + 326, 240 + 107, 240 + 107},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> mapX(kDustMapBytes, 0), mapY(kDustMapBytes, 0);
        UserInfo user{};
        user.lXOffsetH = user.lYOffsetH = c.h;
        user.lXOffsetV = user.lYOffsetV = c.v;
        (c.mode == kMaintViewX ? mapX : mapY)[c.row * 640 + c.column] = 1;
        DustScreen s;
        s._pX = mapX.data();
        s._pY = mapY.data();
        s._pFactTab = &user;
        s._bDust = 1;
        std::vector<uint8_t> fore(800 * 480, 77);
        DrawDustMap(s, c.mode, c.rear, fore.data(), 800);
        for (int y = c.y0; y <= c.y1; ++y)
            for (int x = c.x0; x <= c.x1; ++x) EXPECT_EQ(fore[y * 800 + x], 0) << x << "," << y;
        EXPECT_EQ(std::count(fore.begin(), fore.end(), 0), (c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1));
        EXPECT_EQ(fore[40 * 800 + 65], kMaintClearColour);   // map area without the map
        EXPECT_EQ(fore[10 * 800 + 65], 77);                   // outside the map area
        s._bDust = 0;
        DrawDustMap(s, c.mode, c.rear, fore.data(), 800);
        EXPECT_EQ(std::count(fore.begin(), fore.end(), 0), 0);
    }
}

// ---------------------------------------------------------------------------
// Stabilising

TEST(Stabilizing, ArcValueAndExposureOfThePreciseArcs)
{
    EXPECT_EQ(StabilizeArcValue(12000), 1000);
    EXPECT_EQ(StabilizeArcValue(10100), 100);
    EXPECT_EQ(StabilizeArcValue(9000), 100);
    struct Case {
        int error;
        int exposure;
    };
    // Error 50 is a band mean of 50: 10 x 100 / 50 = 20, kept at 15; a dark band keeps 10.
    const Case cases[] = {{50, 15}, {-100, 5}, {0, 10}, {90, 15}, {-900, 1}, {100, 10}, {180, 10}};
    for (const Case& c : cases) EXPECT_EQ(AdaptArcExposure(10, c.error), c.exposure) << c.error;
}

// ---------------------------------------------------------------------------
// Press coefficients

TEST(PressCoefficients, AFibreThatDidNotMoveFailsTheRun)
{
    struct Case {
        const char* name;
        int s0, s1;
        float p0, p1;
        bool ok;
        float coefficient;
    };
    const Case cases[] = {
        {"one step a pixel", 100, 200, 10, 110, true, 1.0f},
        {"backward", 200, 50, 110, 35, true, 2.0f},
        {"no movement", 100, 200, 50, 50, false, 0},
        {"under a pixel", 100, 200, 50, 50.9f, false, 0},
        {"wrong way", 100, 200, 110, 10, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float k = -1;
        EXPECT_EQ(PressCoefficient(c.s0, c.s1, c.p0, c.p1, &k), c.ok);
        if (c.ok) EXPECT_FLOAT_EQ(k, c.coefficient);
    }
    // Stored to the nearest hundredth: a measurement a hair under the true scale keeps it.
    const struct {
        float coefficient;
        int32_t stored;
    } stored[] = {{1.234f, 123}, {1.236f, 124}, {1.2499f, 125}, {0.9991f, 100}, {2.5f, 250}, {-1.0f, 0},
                  {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : stored) EXPECT_EQ(StoredCoefficient(c.coefficient), c.stored) << c.coefficient;
}

// ---------------------------------------------------------------------------
// The job frame

class MaintTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        Board().lid->answer = 0;
    }
    void TearDown() override
    {
        Board().lid->answer = 0;
        for (GuiWindow* w : {frmMaintAutoAdjust, frmMaintMotor, frmMaintDust, frmMaintBrightness, frmMaintReplace,
                             frmAutoMaintenance, frmMaintStabilize, frmMaintRepair, frmMaintDustStart}) {
            if (w != nullptr && w->bInitFlag != 0) w->Release();
        }
        ScreenTest::TearDown();
    }
};

TEST_F(MaintTest, ViewKeyCyclesTheDisplayModes)
{
    EXPECT_EQ(NextMaintView(7, false), 8);
    EXPECT_EQ(NextMaintView(8, false), 5);
    EXPECT_EQ(NextMaintView(5, false), 6);
    EXPECT_EQ(NextMaintView(7, true), 5);
    EXPECT_EQ(NextMaintView(5, true), 6);
    EXPECT_EQ(NextMaintView(6, true), 5);
    struct Case {
        GuiWindow** window;
        int presses;
        int type;
    };
    // The cover is open, so that the dust check does not start.
    Board().lid->answer = 1;
    const Case cases[] = {{&frmMaintAutoAdjust, 1, 8}, {&frmMaintAutoAdjust, 4, 7}, {&frmMaintDust, 3, 5},
                          {&frmMaintDust, 4, 6},       {&frmMaintMotor, 0, 7}};
    for (const Case& c : cases) {
        for (int i = 0; i < c.presses; ++i) Keys({KEY_XY});
        Keys({KEY_CANCEL});
        Run(*c.window, frmMaintain);
        EXPECT_EQ(GetTypeInfo(), c.type) << c.presses;
    }
}

TEST_F(MaintTest, CancelFollowsTheStepRule)
{
    struct Case {
        const char* name;
        GuiWindow** window;
        uint32_t argument;
        uint32_t after;
        bool toOpener;   // the CANCEL key leads back to the opener, else to the maintenance menu
    };
    Board().lid->answer = 1;   // no job starts on entry
    const Case cases[] = {
        {"motor from the menu", &frmMaintMotor, 0, 0, true},
        {"motor as a step", &frmMaintMotor, 1, 4, true},
        {"auto-adjust as a step", &frmMaintAutoAdjust, 1, 4, true},
        {"stabilising as a step", &frmMaintStabilize, 1, 4, true},
        {"brightness as a step", &frmMaintBrightness, 1, 1, false},
        {"dust as a step", &frmMaintDust, 1, 1, false},
        {"repair", &frmMaintRepair, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiWindow* w = *c.window;
        w->lArgument = c.argument;
        Keys({KEY_CANCEL});
        EXPECT_EQ(Run(w, frmRootmenu), WINDOW_FORWARD);
        EXPECT_EQ(w->lArgument, c.after);
        EXPECT_EQ(w->pNextWnd, c.toOpener ? frmRootmenu : frmMaintain);
        w->lArgument = 0;
    }
}

TEST_F(MaintTest, ResetAndMenuLeaveEveryJobScreen)
{
    Board().lid->answer = 1;
    for (GuiWindow** window : {&frmMaintAutoAdjust, &frmMaintMotor, &frmMaintStabilize, &frmMaintBrightness,
                               &frmMaintDust, &frmMaintRepair}) {
        Keys({KEY_CONFIRM, KEY_RESET});
        EXPECT_EQ(Run(*window, frmMaintain), WINDOW_WORKBENCH);
        Keys({KEY_MENU});
        EXPECT_EQ(Run(*window, frmMaintain), WINDOW_FORWARD);
        EXPECT_EQ((*window)->pNextWnd, frmRootmenu);
    }
}

TEST_F(MaintTest, ReplacementConfirmMarksTheElectrodesAndPowersOff)
{
    for (uint8_t key : {KEY_CONFIRM}) {
        tables_.User().lElecArcCount = 1234;
        tables_.User().bReplaceFlag = 0;
        Keys({KEY_UP, KEY_DOWN, KEY_SET, key});
        EXPECT_EQ(Run(frmMaintReplace, frmMaintain), WINDOW_SHUTDOWN);
        UserInfo user{};
        GetTable_UserInfo(&user);
        EXPECT_EQ(user.lElecArcCount, 0);
        EXPECT_EQ(user.bReplaceFlag, 'Z');
    }
    Keys({KEY_CANCEL});
    EXPECT_EQ(Run(frmMaintReplace, frmMaintain), WINDOW_FORWARD);
    EXPECT_EQ(frmMaintReplace->pNextWnd, frmMaintain);
}

TEST_F(MaintTest, ScreensThatStartOnOkIgnoreSet)
{
    // These screens tell the operator to press OK; SET leaves the job unstarted, so
    // CANCEL still leads back to the maintenance menu and the electrodes keep their count.
    for (GuiWindow** window : {&frmMaintReplace, &frmAutoMaintenance, &frmMaintDiagnostic}) {
        tables_.User().lElecArcCount = 1234;
        Keys({KEY_SET, KEY_CANCEL});
        EXPECT_EQ(Run(*window, frmMaintain), WINDOW_FORWARD);
        EXPECT_EQ((*window)->pNextWnd, frmMaintain);
        UserInfo user{};
        GetTable_UserInfo(&user);
        EXPECT_EQ(user.lElecArcCount, 1234);
    }
}

// ---------------------------------------------------------------------------
// The sequence, on stand-in steps

// What each stand-in step does when it runs, in turn.
std::vector<std::vector<uint32_t>> stepScript;
std::vector<int> stepRuns;
int stepProcessResult = WINDOW_FORWARD;

template <int I>
int FakeProcess()
{
    GuiWindow* w = WND_ACTIVE;
    EXPECT_EQ(w->lArgument, MAINT_STEP);
    stepRuns.push_back(I);
    auto& script = stepScript[I];
    if (!script.empty()) {
        w->lArgument = script.front();
        script.erase(script.begin());
    }
    return stepProcessResult;
}
int FakeInit()
{
    WND_ACTIVE->bInitFlag = 1;
    return 0;
}
int FakePaint()
{
    WND_ACTIVE->bPaintFlag = 1;
    return 0;
}
int FakeRelease()
{
    WND_ACTIVE->bInitFlag = 0;
    WND_ACTIVE->bPaintFlag = 0;
    return 0;
}

class SequenceTest : public MaintTest {
protected:
    static constexpr int kSteps = 5;
    GuiWindow** steps_[kSteps] = {&frmMaintBrightness, &frmMaintDust, &frmMaintAutoAdjust, &frmMaintMotor,
                                  &frmMaintStabilize};
    std::array<GuiWindow, kSteps> saved_{};
    // The arc calibration, the last step, ends without a verdict here.
    GuiWindow savedArc_{};
    void SetUp() override
    {
        MaintTest::SetUp();
        static constexpr GuiWindowProc kProcess[kSteps] = {FakeProcess<0>, FakeProcess<1>, FakeProcess<2>,
                                                            FakeProcess<3>, FakeProcess<4>};
        for (int i = 0; i < kSteps; ++i) {
            GuiWindow* w = *steps_[i];
            saved_[i] = *w;
            w->Initialize = FakeInit;
            w->Paint = FakePaint;
            w->Process = kProcess[i];
            w->Release = FakeRelease;
        }
        savedArc_ = *frmMaintArc;
        frmMaintArc->Initialize = FakeInit;
        frmMaintArc->Paint = FakePaint;
        frmMaintArc->Process = [] { return int{WINDOW_FORWARD}; };
        frmMaintArc->Release = FakeRelease;
        stepScript.assign(kSteps, {});
        stepRuns.clear();
        stepProcessResult = WINDOW_FORWARD;
    }
    void TearDown() override
    {
        *frmMaintArc = savedArc_;
        for (int i = 0; i < kSteps; ++i) *(*steps_[i]) = saved_[i];
        MaintTest::TearDown();
    }
};

TEST_F(SequenceTest, StepsRunInTurnAndAFailedStepStops)
{
    struct Case {
        const char* name;
        std::vector<std::vector<uint32_t>> script;
        std::vector<uint8_t> keys;     // after OK
        int result;
        std::vector<int> runs;
    };
    const Case cases[] = {
        {"all pass", {{3}, {3}, {3}, {3}, {3}}, {}, 0, {0, 1, 2, 3, 4}},
        {"dust fails", {{3}, {2}, {3}, {3}, {3}}, {}, 0, {0, 1}},
        {"brightness left without verdict", {{}, {3}, {3}, {3}, {3}}, {}, 0, {0, 1, 2, 3, 4}},
        {"auto-adjust cancelled, repeated", {{3}, {3}, {4, 3}, {3}, {3}}, {KEY_CONFIRM}, 0, {0, 1, 2, 2, 3, 4}},
        {"auto-adjust cancelled, then CANCEL", {{3}, {3}, {4}, {3}, {3}}, {KEY_CANCEL}, WINDOW_FORWARD, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stepScript = c.script;
        stepRuns.clear();
        Keys({KEY_CONFIRM});
        for (uint8_t key : c.keys) Keys({key});
        if (c.result == 0) Keys({KEY_CANCEL});   // leaves the page after the sequence
        EXPECT_EQ(Run(frmAutoMaintenance, frmMaintain), WINDOW_FORWARD);
        EXPECT_EQ(stepRuns, c.runs);
        EXPECT_EQ(frmAutoMaintenance->pNextWnd, frmMaintain);
        for (GuiWindow** step : steps_) EXPECT_EQ((*step)->lArgument, 0u);
    }
}

TEST_F(SequenceTest, AStepEndingTheRunEndsTheSequence)
{
    for (int code : {WINDOW_WORKBENCH, WINDOW_SHUTDOWN}) {
        stepScript = {{3}, {3}, {3}, {3}, {3}};
        stepRuns.clear();
        stepProcessResult = code;
        Keys({KEY_CONFIRM});
        EXPECT_EQ(Run(frmAutoMaintenance, frmMaintain), code);
        EXPECT_EQ(stepRuns, std::vector<int>{0});
    }
}

TEST_F(SequenceTest, AStepThatDoesNotOpenIsSkipped)
{
    GuiWindow stray{};
    stray.Initialize = [] { return 0; };   // leaves its initialised flag clear
    const MaintStepResult r = RunMaintStep(&stray, MAINT_STEP, frmAutoMaintenance);
    EXPECT_EQ(r.iProcess, WINDOW_BACK);
    EXPECT_EQ(r.lCode, MAINT_STEP);
    EXPECT_EQ(stray.lArgument, 0u);
    EXPECT_EQ(WND_ACTIVE, frmAutoMaintenance);
}

}  // namespace
