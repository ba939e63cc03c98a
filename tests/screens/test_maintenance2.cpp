// Arc calibration arithmetic and end-face scan, the electrode settings and endurance
// screens, the diagnostic sequence on stand-in steps and the manual motor drive, on the
// scripted in-process board.
#include "screens_fixture.h"

#include <cmath>
#include <cstring>

#include "core/appgraphics.h"
#include "gui/guiframe.h"
#include "platform/platreq.h"
#include "screens/maintenance/frmmaint_arc.h"
#include "screens/maintenance/frmmaint_diagnostic.h"
#include "screens/maintenance/frmmaint_electrode.h"
#include "screens/maintenance/frmmaint_enduredarc.h"
#include "screens/maintenance/frmmaint_motordriver.h"
#include "screens/maintenance/maintframe.h"
#include "splice/appfiber.h"
#include "store/appparameter.h"

namespace {

using namespace screentest;

// ---------------------------------------------------------------------------
// Arc calibration arithmetic

class ArcMaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        ArcSeries() = ArcSeriesState{};
        initArcAdjustInfo();
    }
};

TEST_F(ArcMaths, TuningStepsTowardsTheTargetWindow)
{
    struct Case {
        float back;
        uint8_t mode;
        int highAltitude;
        int result;
        int arc;
        int shown;
    };
    const Case cases[] = {
        {11.5f, 0, 0, 0, 992, 11},   {12.0f, 0, 0, 0, 985, 12},   {10.0f, 0, 0, 0, 1021, 10},
        {9.5f, 0, 0, -1, 1033, 9},   {12.6f, 0, 0, -1, 975, 13},  {12.4f, 0, 0, -1, 978, 13},
        {14.0f, 0, 0, -1, 941, 14},  {13.0f, 44, 0, 0, 968, 13},  {30.0f, 0, 0, -1, 200, 30},
        {30.0f, 0, 1, -1, 700, 30},  {1.0f, 0, 0, -1, 1800, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.back);
        ArcSeries().fTargetArcValue = 11.0f;
        ArcSeries().bModeIndex = c.mode;
        ArcSeries().IsHighAltitude = c.highAltitude;
        int arc = 1000;
        EXPECT_EQ(TuneArcValue(c.back, &arc), c.result);
        EXPECT_EQ(arc, c.arc);
        EXPECT_EQ(ArcShownValue(c.back, 11.0f, c.mode), c.shown);
    }
}

TEST_F(ArcMaths, StartValueFollowsTheClimateOfTheStoredCalibration)
{
    struct Case {
        int32_t result;
        bool pressComp;
        int32_t storedPress, press;
        bool tempComp;
        int32_t storedTemp, temp;
        int start;
        bool low;
    };
    const Case cases[] = {
        {9900, false, 1010, 950, false, 12500, 2000, 100, false},
        {11200, true, 1010, 950, true, 12500, 2000, 1564, false},
        {11200, true, 1010, 750, false, 12500, 2000, 2583, true},
        {11200, true, 1010, 300, false, 12500, 2000, 4445, true},
        // Real division of the stored pressure, as the splice's arcs compensate.
        {11000, true, 1013, 1013, false, 12500, 2000, 1000, false},
        {11000, true, 1013, 1003, false, 12500, 2000, 1053, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        TABLEFACTORYSYS sys{};
        sys.lArcCaliResult = c.result;
        sys.lArcCaliPress = c.storedPress;
        sys.lArcCaliTemp = c.storedTemp;
        APPTABLE_OPTION option{};
        option.lArcCompPress = c.pressComp ? 1 : 0;
        option.lArcCompTemp = c.tempComp ? 1 : 0;
        const EnvironmentPar env{c.temp, c.press, 0};
        const ArcStartValue s = CalcArcStartValue(sys, option, env);
        EXPECT_EQ(s.iArcValue, c.start);
        EXPECT_EQ(s.bLowPressure, c.low);
    }
}

TEST_F(ArcMaths, CentreCorrectionFollowsTheMeltBackDifference)
{
    struct Case {
        float left, right;
        int32_t monitor;
        int correction;
    };
    const Case cases[] = {{14.9f, 10.0f, 1, 12}, {10.0f, 12.9f, 1, -8}, {11.0f, 10.0f, 1, 3},
                          {30.0f, 10.0f, 1, 30}, {14.9f, 10.0f, 0, -11}};
    for (const Case& c : cases) {
        EXPECT_EQ(ArcCentreCorrection(c.left, c.right, c.monitor), c.correction) << c.left << " " << c.right;
    }
}

TEST_F(ArcMaths, LowPressureVariantKeepsBoundsAndUsesTheSecant)
{
    ArcSeriesState& s = ArcSeries();
    EXPECT_FLOAT_EQ(calLinear(0, 0, 10, 100, 5), 50.0f);
    EXPECT_EQ(ArcBoundedValue(3950, s.arcInfo), 3890);
    EXPECT_EQ(ArcBoundedValue(80, s.arcInfo), 110);
    EXPECT_EQ(ArcTooStrongValue(1500, true), 1100);
    EXPECT_EQ(ArcTooStrongValue(1500, false), 750);

    // First run of a series: the polynomial, without the 0.6 / 0.7 reductions, times 0.7.
    s.fTargetArcValue = 11.0f;
    s._bCount = 0;
    s.arcInfo.gArcCurr = 1000;
    int arc = 1000;
    EXPECT_EQ(TuneArcValueForHighAtt(9.5f, &arc), -1);
    EXPECT_EQ(arc, 1038);
    EXPECT_FLOAT_EQ(s.arcInfo.gBackLenLast, 9.5f);
    EXPECT_FLOAT_EQ(s.arcInfo.gArcLast, 1000.0f);

    // A later run: the line through the last two results.
    s._bCount = 1;
    s.arcInfo.gBackLenLast = 15.0f;
    s.arcInfo.gArcLast = 1400.0f;
    s.arcInfo.gArcCurr = 1000.0f;
    arc = 1000;
    EXPECT_EQ(TuneArcValueForHighAtt(8.5f, &arc), -1);
    EXPECT_EQ(arc, 1107);
    // 15 lay above 14 and below the bound's 80: it became the upper bound.
    EXPECT_FLOAT_EQ(s.arcInfo.gArcMaxBackLen, 80.0f);

    // Unchanged arc values between two runs: no secant, the polynomial again.
    s.arcInfo.gBackLenLast = 15.0f;
    s.arcInfo.gArcLast = 1000.0f;
    s.arcInfo.gArcCurr = 1000.0f;
    arc = 1000;
    TuneArcValueForHighAtt(9.5f, &arc);
    EXPECT_EQ(arc, 1038);

    // A result below 8 becomes the lower bound, one above 14 the upper.
    initArcAdjustInfo();
    s.arcInfo.gArcCurr = 600;
    arc = 600;
    TuneArcValueForHighAtt(5.0f, &arc);
    EXPECT_FLOAT_EQ(s.arcInfo.gArcMin, 600.0f);
    s.arcInfo.gArcCurr = 1500;
    arc = 1500;
    TuneArcValueForHighAtt(20.0f, &arc);
    EXPECT_FLOAT_EQ(s.arcInfo.gArcMax, 1500.0f);
    EXPECT_FLOAT_EQ(s.arcInfo.gArcMaxBackLen, 20.0f);
}

// The end-face scan on painted frames: dark fibres on a bright background.
class EndfaceScan : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        ASSERT_EQ(InitializeGraphics(), 0);
        InitializeFiberStruct();
        APPFIBER_STRUCT* f = GetFiberStruct();
        for (APPFIBER_GRAPH* g : {&f->graX, &f->graY}) {
            for (APPFIBER_INFO* in : {&g->infL, &g->infR}) {
                in->iCladUp = 180;
                in->iCoreUp = 230;
                in->iCoreDown = 250;
                in->iCladDown = 300;
                in->fShadowBright = 100.0f;
            }
        }
        Paint(1, 200, 440);
        Paint(2, 200, 440);
    }
    // The frames live in the toolkit's memory, which each test starts anew.
    void TearDown() override
    {
        ReleaseGraphics();
        ScreenTest::TearDown();
    }
    // Background 200, the left fibre dark up to `left`, the right one from `right` on.
    static void Paint(int camera, int left, int right)
    {
        uint8_t* frame = GetGraphicsEntry(static_cast<int8_t>(camera));
        std::memset(frame, 200, kCameraFrameBytes);
        for (int row = 150; row < 330; ++row) {
            std::memset(frame + row * kCameraFrameWidth, 20, static_cast<size_t>(left));
            std::memset(frame + row * kCameraFrameWidth + right, 20, static_cast<size_t>(kCameraFrameWidth - right));
        }
    }
};

TEST_F(EndfaceScan, FindsTheFacesAndDropsOutliers)
{
    float p[4] = {};
    ASSERT_EQ(GetBackEndFacePosEx(p), 0);
    EXPECT_FLOAT_EQ(p[0], 200.0f);
    EXPECT_FLOAT_EQ(p[1], 439.0f);   // the right fibre is scanned from 632 towards the left
    EXPECT_FLOAT_EQ(p[2], 200.0f);
    EXPECT_FLOAT_EQ(p[3], 439.0f);

    // One row reaching further is an outlier; rows outside the bands are not scanned.
    uint8_t* frame = GetGraphicsEntry(1);
    std::memset(frame + 200 * kCameraFrameWidth + 200, 20, 60);
    std::memset(frame + 225 * kCameraFrameWidth + 200, 20, 100);   // inside the core margin
    float pos = 0;
    ::testing::internal::CaptureStdout();
    const int r = CalBackEndFacePosEx(0, 0, &pos);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(r, 0);
    EXPECT_FLOAT_EQ(pos, 200.0f);
    EXPECT_NE(out.find("Exception Endface Point: i=8, value=260"), std::string::npos) << out;

    // A fibre that never turns bright gives the stop column.
    Paint(2, 600, 632);
    ASSERT_EQ(CalBackEndFacePosEx(0, 1, &pos), 0);
    EXPECT_FLOAT_EQ(pos, 472.0f);
}

TEST_F(EndfaceScan, BandsWithoutRowsGiveNoPosition)
{
    APPFIBER_INFO& in = GetFiberStruct()->graY.infR;
    in.iCoreUp = in.iCladUp + 20;     // closer than the two margins
    in.iCladDown = in.iCoreDown + 24;
    float p[4] = {-1, -1, -1, -1};
    EXPECT_EQ(GetBackEndFacePosEx(p), -1);
    float pos = 123;
    EXPECT_EQ(CalBackEndFacePosEx(1, 1, &pos), -1);
    EXPECT_FLOAT_EQ(pos, 123.0f);
}

// ---------------------------------------------------------------------------
// Screens

class Maint2Test : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        ClearQueuedKeys();
        InitializeDevMotor();
        Board().mot->Reset();
        Board().lid->answer = 0;
        Board().arc->Take();
        SetEndurancePausePasses(1);
    }
    void TearDown() override
    {
        SetEndurancePausePasses(0);
        ClearQueuedKeys();
        ReleaseDevMotor();
        Board().lid->answer = 0;
        for (GuiWindow* w : {frmMaintArc, frmMaintElectrode, frmMaintEnduredArc, frmMaintDiagnostic,
                             frmMaintMotorDriver}) {
            if (w != nullptr && w->bInitFlag != 0) w->Release();
            if (w != nullptr) w->lArgument = 0;
        }
        ScreenTest::TearDown();
    }
    static void ClearQueuedKeys()
    {
        std::lock_guard<std::mutex> lock(ScriptKeys::mtx);
        ScriptKeys::codes.clear();
    }
    static std::vector<int32_t> ArcStarts()
    {
        std::vector<int32_t> starts;
        for (const auto& [req, word] : Board().arc->TakeRequests()) {
            if (req == plat::PLAT_HVT_START) starts.push_back(word);
        }
        return starts;
    }
};

TEST_F(Maint2Test, ArcScreenKeysAndStepVerdicts)
{
    // SET with the cover open starts nothing.
    Board().lid->answer = 1;
    Keys({KEY_SET, KEY_CANCEL});
    EXPECT_EQ(Run(frmMaintArc, frmMaintain), WINDOW_FORWARD);
    EXPECT_TRUE(ArcStarts().empty());
    EXPECT_EQ(frmMaintArc->pNextWnd, frmMaintain);

    // The layout starts at 7 on every opening; four X/Y presses come back to it.
    Keys({KEY_XY, KEY_XY, KEY_XY, KEY_XY, KEY_MENU});
    EXPECT_EQ(Run(frmMaintArc, frmMaintain), WINDOW_FORWARD);
    EXPECT_EQ(GetTypeInfo(), 7);
    EXPECT_EQ(frmMaintArc->pNextWnd, frmRootmenu);

    struct Case {
        uint8_t key;
        int result;
        uint32_t after;
    };
    const Case cases[] = {{KEY_CANCEL, WINDOW_FORWARD, MAINT_CANCELLED}, {KEY_RESET, WINDOW_WORKBENCH, MAINT_STEP},
                          {KEY_MENU, WINDOW_FORWARD, MAINT_STEP}};
    for (const Case& c : cases) {
        frmMaintArc->lArgument = MAINT_STEP;
        Keys({KEY_CONFIRM, c.key});
        EXPECT_EQ(Run(frmMaintArc, frmMaintain), c.result);
        EXPECT_EQ(frmMaintArc->lArgument, c.after);
    }
}

TEST(ElectrodeCounts, StepsStayWithinTheRange)
{
    struct Case {
        uint32_t value;
        bool increase;
        uint32_t step;
        uint32_t after;
    };
    const Case cases[] = {{10000, true, 1, 10000}, {0, false, 1, 0},    {9500, true, 1000, 10000},
                          {300, false, 1000, 0},   {5, true, 10, 15},   {9999, true, 1, 10000}};
    for (const Case& c : cases) {
        EXPECT_EQ(StepElectrodeCount(c.value, c.increase, c.step), c.after) << c.value;
    }
    const std::pair<uint8_t, uint32_t> steps[] = {{0, 1}, {9, 1}, {10, 10}, {19, 10}, {20, 100}, {30, 1000}, {45, 1000}};
    for (const auto& [hold, step] : steps) EXPECT_EQ(ElectrodeStep(hold), step) << int{hold};
}

TEST_F(Maint2Test, ElectrodeRowsEditAndSaveTheLimits)
{
    tables_.Machine().lElecWarnCount = 3000;
    tables_.Machine().lElecLimitCount = 100;
    // List level, caution +2, warning -1, then up from row 1 wraps to the endurance row,
    // whose LEFT changes nothing; CANCEL leaves the list, CANCEL the screen.
    Keys({KEY_RIGHT, KEY_LEFT, KEY_LEFT, KEY_DOWN, KEY_RIGHT, KEY_UP, KEY_UP, KEY_LEFT, KEY_CANCEL, KEY_CANCEL});
    EXPECT_EQ(Run(frmMaintElectrode, frmMaintain), WINDOW_FORWARD);
    EXPECT_EQ(frmMaintElectrode->pNextWnd, frmMaintain);
    MachinePar m{};
    GetTable_MachinePar(&m);
    EXPECT_EQ(m.lElecWarnCount, 3002);
    EXPECT_EQ(m.lElecLimitCount, 99);

    // CONFIRM on a value row saves at once and stays; on the endurance row it opens it.
    Keys({KEY_RIGHT, KEY_RIGHT, KEY_CONFIRM});
    Keys({KEY_DOWN, KEY_DOWN, KEY_CONFIRM});
    EXPECT_EQ(Run(frmMaintElectrode, frmMaintain), WINDOW_FORWARD);
    EXPECT_EQ(frmMaintElectrode->pNextWnd, frmMaintEnduredArc);
    GetTable_MachinePar(&m);
    EXPECT_EQ(m.lElecWarnCount, 3001);
}

// The names and values of the rows answer a touch: at list level the touched row takes
// the focus (LEFT then raises that row's count); the endurance row opens its screen
// from either level; on the tabs a count row does nothing. The tab column is no touch
// area.
TEST_F(Maint2Test, ElectrodeRowsAnswerTouchesOnNamesAndValues)
{
    constexpr int kName = 300, kValue = 600;
    constexpr int kRowY[] = {0, 84, 140, 196};
    struct Case {
        const char* name;
        bool list;                    // RIGHT before the touch
        int x, row;
        std::vector<uint8_t> after;   // keys after the touch
        GuiWindow* next;
        int32_t caution, warning;
    };
    const Case cases[] = {
        {"the endurance name on the tabs", false, kName, 3, {}, frmMaintEnduredArc, 3000, 100},
        {"the endurance value cell on the tabs", false, kValue, 3, {}, frmMaintEnduredArc, 3000, 100},
        {"a count name on the tabs", false, kName, 2, {KEY_LEFT, KEY_CANCEL}, frmMaintain, 3000, 100},
        {"the warning name in the list", true, kName, 2, {KEY_LEFT, KEY_CANCEL, KEY_CANCEL}, frmMaintain, 3000, 101},
        {"the warning value in the list", true, kValue, 2, {KEY_LEFT, KEY_CANCEL, KEY_CANCEL}, frmMaintain, 3000,
         101},
        {"the endurance name in the list", true, kName, 3, {}, frmMaintEnduredArc, 3000, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tables_.Machine().lElecWarnCount = 3000;
        tables_.Machine().lElecLimitCount = 100;
        WND_ACTIVE = frmMaintElectrode;
        frmMaintElectrode->Initialize();
        ASSERT_EQ(frmMaintElectrode->bInitFlag, 1);
        EXPECT_EQ(MatchTouchMapList(100, 106, ScreenTouchpad()), nullptr);
        GuiTouchMapEntry* cell =
            MatchTouchMapList(static_cast<uint16_t>(c.x), static_cast<uint16_t>(kRowY[c.row]), ScreenTouchpad());
        ASSERT_NE(cell, nullptr);
        if (c.list) {
            Keys({KEY_RIGHT});
        } else {
            Gaps(2);
        }
        Touch(kTouchDown, cell->wKind, cell->wId, cell->pObject);
        Touch(kTouchUp, cell->wKind, cell->wId, cell->pObject);
        for (uint8_t key : c.after) Keys({key});
        EXPECT_EQ(Run(frmMaintElectrode, frmMaintain), WINDOW_FORWARD);
        EXPECT_EQ(frmMaintElectrode->pNextWnd, c.next);
        MachinePar m{};
        GetTable_MachinePar(&m);
        EXPECT_EQ(m.lElecWarnCount, c.caution);
        EXPECT_EQ(m.lElecLimitCount, c.warning);
        // The release of the key that left is read, so the next opening finds no key held.
        for (int read = 0; read < 4; ++read) GetKeypadEvent(frmMaintElectrode->pKeypad);
        ClearQueuedKeys();
    }
}

TEST_F(Maint2Test, EnduranceRunFiresThirtyCountedArcs)
{
    tables_.User().lTotalArcCount = 10;
    tables_.User().lElecArcCount = 5;
    const unsigned threads = EnduranceBlinkThreadsStarted();
    frmMaintEnduredArc->lArgument = MAINT_NORMAL;
    // The cover open at SET: nothing; closed, SET runs all thirty.
    Board().lid->answer = 1;
    Keys({KEY_SET, KEY_CANCEL});
    EXPECT_EQ(Run(frmMaintEnduredArc, frmMaintElectrode), WINDOW_FORWARD);
    EXPECT_TRUE(ArcStarts().empty());
    EXPECT_EQ(frmMaintEnduredArc->pNextWnd, frmMaintElectrode);
    Board().lid->answer = 0;
    // The power-on run: thirty arcs, then it ends by itself 3 s after the completion.
    testSleeps.clear();
    frmMaintEnduredArc->lArgument = MAINT_POWER_ON;
    Keys({KEY_SET});
    EXPECT_EQ(Run(frmMaintEnduredArc), WINDOW_FORWARD);
    EXPECT_EQ(frmMaintEnduredArc->lArgument, MAINT_NORMAL);
    ASSERT_FALSE(testSleeps.empty());
    EXPECT_EQ(testSleeps.back(), 3000u);
    const std::vector<int32_t> starts = ArcStarts();
    ASSERT_EQ(starts.size(), static_cast<size_t>(kEnduranceArcs));
    for (int32_t word : starts) EXPECT_EQ(static_cast<uint32_t>(word), (3000u << 16) | 0x8000u | 1200u);
    UserInfo user{};
    GetTable_UserInfo(&user);
    EXPECT_EQ(user.lTotalArcCount, 40);
    EXPECT_EQ(user.lElecArcCount, 35);
    EXPECT_EQ(EnduranceBlinkThreadsStarted(), threads + 1);
    EXPECT_FALSE(EnduranceBlinkRunning());
}

TEST_F(Maint2Test, EnduranceRunEndsEarly)
{
    struct Case {
        const char* name;
        uint8_t key;   // pressed in the first pause
        int result;
    };
    const Case cases[] = {{"CANCEL", KEY_CANCEL, WINDOW_FORWARD}, {"RESET", KEY_RESET, WINDOW_WORKBENCH}};
    SetEndurancePausePasses(5);   // the first pause sees SET let go, then the key
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Keys({KEY_SET, c.key});
        EXPECT_EQ(Run(frmMaintEnduredArc, frmMaintElectrode), c.result);
        if (c.key == KEY_CANCEL) EXPECT_EQ(frmMaintEnduredArc->pNextWnd, frmMaintElectrode);
        // The key is taken in the first pause: one arc, the blink stopped.
        EXPECT_EQ(ArcStarts().size(), 1u);
        EXPECT_FALSE(EnduranceBlinkRunning());
    }
}

TEST_F(Maint2Test, ClearInformationWhitensOnlyTheFootLine)
{
    EXPECT_EQ(ClearInformation(nullptr), 0);
    WND_ACTIVE = frmMaintEnduredArc;
    ::testing::internal::CaptureStdout();
    frmMaintEnduredArc->Initialize();
    ::testing::internal::GetCapturedStdout();
    GuiFrame* fore = frmMaintEnduredArc->pForeFrame;
    ASSERT_NE(fore, nullptr);
    std::memset(fore->pBuffer, 7, static_cast<size_t>(fore->wBufWidth) * fore->wHeight);
    EXPECT_EQ(ClearInformation(frmMaintEnduredArc), 0);
    auto at = [fore](int x, int y) { return fore->pBuffer[static_cast<size_t>(y) * fore->wBufWidth + x]; };
    const struct {
        int x, y;
    } points[] = {{150, 450}, {650, 479}, {400, 465}, {149, 460}, {651, 460}, {400, 449}, {150, 449}, {0, 479}};
    for (const auto& p : points) {
        const bool inside = p.x >= 150 && p.x <= 650 && p.y >= 450;
        EXPECT_EQ(at(p.x, p.y), inside ? 255 : 7) << p.x << "," << p.y;
    }
    frmMaintEnduredArc->Release();
}

// ---------------------------------------------------------------------------
// The diagnostic sequence on stand-in steps

std::vector<std::vector<uint32_t>> diagScript;
std::vector<int> diagRuns;
std::vector<int> diagProcess;

template <int I>
int DiagProcess()
{
    GuiWindow* w = WND_ACTIVE;
    EXPECT_EQ(w->lArgument, MAINT_STEP);
    diagRuns.push_back(I);
    auto& script = diagScript[I];
    if (!script.empty()) {
        w->lArgument = script.front();
        script.erase(script.begin());
    }
    return diagProcess[I];
}
int DiagInit()
{
    WND_ACTIVE->bInitFlag = 1;
    return 0;
}
int DiagPaint()
{
    WND_ACTIVE->bPaintFlag = 1;
    return 0;
}
int DiagRelease()
{
    WND_ACTIVE->bInitFlag = 0;
    WND_ACTIVE->bPaintFlag = 0;
    return 0;
}

class DiagnosticTest : public Maint2Test {
protected:
    static constexpr int kSteps = 4;
    GuiWindow** steps_[kSteps] = {&frmMaintBrightness, &frmMaintDust, &frmMaintMotor, &frmMaintArc};
    std::array<GuiWindow, kSteps> saved_{};
    void SetUp() override
    {
        Maint2Test::SetUp();
        static constexpr GuiWindowProc kProcess[kSteps] = {DiagProcess<0>, DiagProcess<1>, DiagProcess<2>,
                                                            DiagProcess<3>};
        for (int i = 0; i < kSteps; ++i) {
            GuiWindow* w = *steps_[i];
            saved_[i] = *w;
            w->Initialize = DiagInit;
            w->Paint = DiagPaint;
            w->Process = kProcess[i];
            w->Release = DiagRelease;
        }
    }
    void TearDown() override
    {
        for (int i = 0; i < kSteps; ++i) *(*steps_[i]) = saved_[i];
        Maint2Test::TearDown();
    }
};

TEST_F(DiagnosticTest, RowsShowEachStepsOutcome)
{
    struct Case {
        const char* name;
        std::vector<std::vector<uint32_t>> script;
        std::vector<int> process;
        std::vector<uint8_t> keys;   // in the repeat wait
        int result;
        std::vector<int> runs;
        std::vector<std::string> cells;
    };
    const Case cases[] = {
        {"all pass", {{3}, {3}, {3}, {3}}, {4, 4, 4, 4}, {}, 0, {0, 1, 2, 3}, {"Passed", "Passed", "Passed", "Passed"}},
        {"brightness fails, dust goes on", {{2}, {3}, {3}, {2}}, {4, 4, 4, 4}, {}, 0, {0, 1, 2, 3},
         {"Failed", "Passed", "Passed", "Failed"}},
        {"MENU in a step leaves its row empty", {{}, {3}, {3}, {3}}, {4, 4, 4, 4}, {}, 0, {0, 1, 2, 3},
         {"", "Passed", "Passed", "Passed"}},
        {"motor cancelled, repeated", {{3}, {3}, {4, 3}, {3}}, {4, 4, 4, 4}, {KEY_CONFIRM}, 0, {0, 1, 2, 2, 3},
         {"Passed", "Passed", "Passed", "Passed"}},
        {"motor cancelled, then CANCEL", {{3}, {3}, {4}, {3}}, {4, 4, 4, 4}, {KEY_CANCEL}, WINDOW_FORWARD, {0, 1, 2},
         {"Passed", "Passed", "", ""}},
        {"RESET inside the dust step", {{3}, {}, {3}, {3}}, {4, 2, 4, 4}, {}, WINDOW_WORKBENCH, {0, 1},
         {"Passed", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        diagScript = c.script;
        diagProcess = c.process;
        diagRuns.clear();
        Keys({KEY_CONFIRM});
        for (uint8_t key : c.keys) Keys({key});
        if (c.result == 0) Keys({KEY_CANCEL});   // leaves the page after the sequence
        EXPECT_EQ(Run(frmMaintDiagnostic, frmMaintain), c.result == 0 ? WINDOW_FORWARD : c.result);
        EXPECT_EQ(diagRuns, c.runs);
        for (int row = 1; row <= kSteps; ++row) EXPECT_EQ(DiagnosticCell(row), c.cells[row - 1]) << row;
        if (c.result != WINDOW_WORKBENCH) EXPECT_EQ(frmMaintDiagnostic->pNextWnd, frmMaintain);
        for (GuiWindow** step : steps_) EXPECT_EQ((*step)->lArgument, 0u);
    }
}

// ---------------------------------------------------------------------------
// Manual motor drive

std::vector<std::pair<unsigned long, uint32_t>> MotorRequests(const std::vector<std::pair<unsigned long, int32_t>>& all)
{
    std::vector<std::pair<unsigned long, uint32_t>> out;
    for (const auto& [req, word] : all) {
        if (req == plat::PLAT_MOT_STOP || req == plat::PLAT_MOT_POWER || req == plat::PLAT_MOT_SPEED ||
            req == plat::PLAT_MOT_POSITION || req == plat::PLAT_MOT_RUN) {
            out.emplace_back(req, static_cast<uint32_t>(word));
        }
    }
    return out;
}

TEST_F(Maint2Test, MotorDriveSendsTheMoveRequests)
{
    using plat::PLAT_MOT_POSITION, plat::PLAT_MOT_POWER, plat::PLAT_MOT_RUN, plat::PLAT_MOT_SPEED,
        plat::PLAT_MOT_STOP;
    // Tap UP on the left press: stop, power, speed, position read, a 4-step run forward;
    // the release stops and powers everything off.
    Board().mot->Take();
    Keys({KEY_UP, KEY_CANCEL});
    EXPECT_EQ(Run(frmMaintMotorDriver, frmMaintain), WINDOW_FORWARD);
    EXPECT_EQ(frmMaintMotorDriver->pNextWnd, frmMaintain);
    const std::vector<std::pair<unsigned long, uint32_t>> expected = {
        {PLAT_MOT_STOP, 63}, {PLAT_MOT_POWER, 4}, {PLAT_MOT_SPEED, 15}, {PLAT_MOT_POSITION, 4},
        {PLAT_MOT_RUN, 0x04FF0004}, {PLAT_MOT_STOP, 63}, {PLAT_MOT_POWER, 63 | 0x80}};
    auto got = MotorRequests(Board().mot->Take());
    ASSERT_GE(got.size(), expected.size());
    EXPECT_EQ(std::vector(got.begin(), got.begin() + static_cast<long>(expected.size())), expected);

    // RIGHT twice selects the X focus: DOWN runs it down (0xFF) and UP up (0).
    struct Case {
        uint8_t key;
        uint32_t run;
    };
    for (const Case& c : {Case{KEY_DOWN, 0x01FF0004}, Case{KEY_UP, 0x01000004}}) {
        Keys({KEY_RIGHT, KEY_RIGHT, c.key, KEY_CANCEL});
        Run(frmMaintMotorDriver, frmMaintain);
        std::vector<uint32_t> runs;
        for (const auto& [req, word] : MotorRequests(Board().mot->Take())) {
            if (req == PLAT_MOT_RUN) runs.push_back(word);
        }
        EXPECT_EQ(runs, std::vector<uint32_t>{c.run});
    }

    EXPECT_EQ(NextDriverMotor(0, false), 5);
    EXPECT_EQ(NextDriverMotor(5, true), 0);
    EXPECT_STREQ(kDriverMotors[NextDriverMotor(0, false)].name, "< Y Align >");

    // X/Y from 7 gives 8, from 8 gives 5; CONFIRM rebuilds the screen at 7.
    Keys({KEY_XY, KEY_CONFIRM});
    EXPECT_EQ(Run(frmMaintMotorDriver, frmMaintain), 0);
    EXPECT_EQ(GetTypeInfo(), 8);
    Keys({KEY_XY, KEY_XY, KEY_CANCEL});
    Run(frmMaintMotorDriver, frmMaintain);
    EXPECT_EQ(GetTypeInfo(), 5);
}

TEST_F(Maint2Test, HeldMoveRunsOverTheReportedRoomOnce)
{
    // The first repeat of a held key replaces the nudge by the run over the room the
    // driver reports; later repeats send nothing.
    Board().mot->perWord[{plat::PLAT_MOT_POSITION, 1}] = 0x012C0064;
    uint8_t running = 0;
    Board().mot->Take();
    MotorUp(&running, 0, 1);
    MotorUp(&running, 1, 1);
    MotorUp(&running, 2, 1);
    MotorUp(&running, 3, 1);
    std::vector<uint32_t> runs;
    for (const auto& [req, word] : MotorRequests(Board().mot->Take())) {
        if (req == plat::PLAT_MOT_RUN) runs.push_back(word);
    }
    EXPECT_EQ(runs, (std::vector<uint32_t>{0x01000004, 0x0100012C}));
    EXPECT_EQ(running, 1);
}

}  // namespace
