// The factory ring pages: the common frame over every page (cursor, ring step,
// leaving keys, purview sequence, band and tab), the edit rules, and each page's rows,
// saves and device requests on a board whose units record what they are sent.
#include "fact_fixture.h"

#include "core/appdevice.h"
#include "core/appservices.h"
#include "gui/guiframe.h"
#include "platform/platreq.h"
#include "screens/factory/factsequence.h"
#include "screens/factory/frmfact_ringpage.h"
#include "screens/factory/frmfactory.h"
#include "store/appparameter.h"
#include "screens/factory/frmfact_logo.h"
#include "screens/factory/frmfact_motor.h"
#include "screens/factory/frmfact_restore.h"
#include "screens/splicemode/splicelist.h"
#include "splice/appfiber.h"
#include "store/dataobtain.h"
#include "store/paratables.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace screentest {
namespace {

class FactPageTest : public FactScreenTest {
protected:
    void SetUp() override
    {
        FactScreenTest::SetUp();
        ::testing::internal::CaptureStdout();
        InitializeDevLed();
        ::testing::internal::GetCapturedStdout();
        Board().led->Take();
    }
    void TearDown() override
    {
        StopSteppingClock();
        ReleaseDevLed();
        FactScreenTest::TearDown();
    }
    // Runs a page entered from the dispatcher at a purview level; the keys end with one
    // that leaves. The release of that key stays queued, as the keypad still holds it,
    // and is read first by the next run.
    static int RunPage(GuiWindow* w, const std::vector<uint8_t>& keys, uint32_t level = 0)
    {
        frmFactory->lArgument = level;
        KeyList(keys);
        ::testing::internal::CaptureStdout();
        const int r = Run(w, frmFactory);
        ::testing::internal::GetCapturedStdout();
        return r;
    }
    static uint8_t LeftAt(GuiWindow* w) { return FindRingPage(w)->bFocusAtRelease; }
    static std::vector<uint8_t> Repeat(uint8_t key, int n) { return std::vector<uint8_t>(static_cast<size_t>(n), key); }
    static std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
    {
        std::vector<uint8_t> all;
        for (const auto& p : parts) {
            all.insert(all.end(), p.begin(), p.end());
        }
        return all;
    }
    // A clock for the keypad's and the touch panel's repeats: every reading on the
    // page's thread is 25 ms after the one before, and `watch` looks at the page
    // then (it may let a key or a finger go). Once `frozen`, time stands still.
    static constexpr int64_t kClockStepUs = 25000;
    static int64_t SteppingClock()
    {
        if (std::this_thread::get_id() != pageThread) {
            return clockUs;
        }
        const int64_t now = frozen ? clockUs.load() : clockUs += kClockStepUs;
        if (watch) {
            watch();
        }
        return now;
    }
    static void UseSteppingClock(std::function<void()> w)
    {
        pageThread = std::this_thread::get_id();
        frozen = false;
        watch = std::move(w);
        GuiSetClockSource(SteppingClock);
    }
    static void StopSteppingClock()
    {
        GuiSetClockSource(nullptr);
        watch = nullptr;
    }
    static inline std::atomic<int64_t> clockUs{0};
    static inline std::atomic<bool> frozen{false};
    static inline std::function<void()> watch;
    static inline std::thread::id pageThread;
    static void Raw(uint16_t code)
    {
        std::lock_guard<std::mutex> lock(ScriptKeys::mtx);
        ScriptKeys::codes.push_back(code);
        ScriptKeys::codes.push_back(ScriptKeys::kSplit);
    }
    static uint8_t HoldCount(GuiWindow* w) { return FindRingPage(w)->_bRepeatCount; }
    static GuiTouchMapEntry* KeyBarButton(int x, int y)
    {
        return MatchTouchMapList(static_cast<uint16_t>(x), static_cast<uint16_t>(y), ScreenTouchpad());
    }

    // Runs a page entered from the dispatcher: row 1 is chosen (DOWN key, or the touch
    // Down button), RIGHT (key, or the touch Right button) is held until the page's
    // hold count reaches `until`, then let go; CONFIRM saves and MENU leaves.
    static void HoldRightOnRowOne(GuiWindow* w, bool touch, uint8_t until)
    {
        enum Phase { kChoosing, kHolding, kDone };
        auto phase = std::make_shared<Phase>(kChoosing);
        WND_ACTIVE = w;
        w->pParentWnd = frmFactory;
        w->pNextWnd = nullptr;
        ::testing::internal::CaptureStdout();
        w->Initialize();
        GuiTouchMapEntry* down = KeyBarButton(517, 452);
        GuiTouchMapEntry* right = KeyBarButton(630, 452);
        ASSERT_NE(down, nullptr);
        ASSERT_NE(right, nullptr);
        if (touch) {
            Touch(kTouchDown, down->wKind, down->wId, down->pObject);
            Touch(kTouchUp, down->wKind, down->wId, down->pObject);
        } else {
            Keys({KEY_DOWN});
        }
        UseSteppingClock([=] {
            GuiTouchpad* pad = ScreenTouchpad();
            const RingPage& page = *FindRingPage(w);
            const bool chosen = RingFocus(page) == 1 && (touch ? pad->wLastState == kTouchUp : [] {
                std::lock_guard<std::mutex> lock(ScriptKeys::mtx);
                return ScriptKeys::codes.empty();
            }());
            if (*phase == kChoosing && chosen && w->pKeypad->bPendCount == 0) {
                *phase = kHolding;
                if (touch) {
                    Touch(kTouchDown, right->wKind, right->wId, right->pObject);
                } else {
                    Raw(static_cast<uint16_t>(kRawPressed | RawOf(KEY_RIGHT)));
                }
            } else if (*phase == kHolding && page._bRepeatCount >= until) {
                *phase = kDone;
                frozen = true;
                if (touch) {
                    Touch(kTouchUp, right->wKind, right->wId, right->pObject);
                } else {
                    Raw(RawOf(KEY_RIGHT));
                }
                Keys({KEY_CONFIRM, KEY_MENU});
            }
        });
        w->Paint();
        EXPECT_EQ(w->Process(), WINDOW_FORWARD);
        w->Release();
        ::testing::internal::GetCapturedStdout();
        StopSteppingClock();
        EXPECT_EQ(*phase, kDone);
    }
};

// ---------------------------------------------------------------------------
// Edit rules

TEST(FactRingRules, StepGrowsWithTheHoldCountByRule)
{
    struct Case {
        RingRule rule;
        uint8_t count;
        uint32_t step;
    };
    const Case cases[] = {
        {RingRule::Fixed, 200, 1},    {RingRule::Ten, 99, 1},        {RingRule::Ten, 100, 10},
        {RingRule::Ten, 200, 10},     {RingRule::Hundred, 99, 1},    {RingRule::Hundred, 100, 10},
        {RingRule::Hundred, 199, 10}, {RingRule::Hundred, 200, 100}, {RingRule::Thousand, 49, 1},
        {RingRule::Thousand, 50, 10}, {RingRule::Thousand, 100, 100}, {RingRule::Thousand, 200, 1000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RingStepOf(c.rule, c.count), c.step) << int(c.rule) << " at " << int(c.count);
    }
}

TEST(FactRingRules, ClampComesBackByTheBoundItCrosses)
{
    struct Case {
        uint32_t value, low, high, step;
        bool up;
        uint32_t result;
    };
    const Case cases[] = {
        {510, 128, 512, 10, true, 512},  {512, 128, 512, 1, true, 512},   {130, 128, 512, 10, false, 128},
        {600, 128, 512, 1, true, 512},   {600, 128, 512, 1, false, 599},  {95, 0, 100, 10, true, 100},
        {5, 0, 100, 10, false, 0},       {1030, 1024, 5000, 10, false, 1024}, {4995, 1024, 5000, 10, true, 5000},
        {0, 100, 4000, 1, true, 1},      {0, 100, 4000, 1, false, 100},
        // A word read as a negative number is a huge unsigned one: an increase clamps.
        {0xFFFFFFF0U, 100, 4000, 1, true, 4000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RingClampStep<uint32_t>(c.value, c.low, c.high, c.step, c.up), c.result)
            << c.value << (c.up ? " up" : " down");
    }
    EXPECT_EQ(RingInsideStep<uint32_t>(200, 32, 140, true), 200u);
    EXPECT_EQ(RingInsideStep<uint32_t>(200, 32, 140, false), 199u);
    EXPECT_EQ(RingInsideStep<uint32_t>(0, 1, 127, false), 0u);
}

// ---------------------------------------------------------------------------
// The frame over every page

struct PageCase {
    const char* name;
    GuiWindow** window;
    uint8_t index;
    uint8_t wrap;
    bool purview;
    bool holdCount;        // key repeats counted
    uint16_t floorMs;      // key repeats shorten the interval down to this (0: never shortened)
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

const PageCase kPages[] = {
    {"electrode", &frmFactElectrode, 1, 7, true, true, 50}, {"graphics", &frmFactGraphics, 2, 5, true, false, 50},
    {"heater", &frmFactHeater, 3, 4, true, true, 50},       {"led", &frmFactLed, 4, 9, true, false, 50},
    {"motor", &frmFactMotor, 5, 10, true, true, 20},        {"sensor", &frmFactSensor, 6, 7, true, false, 0},
    {"splice", &frmFactSplice, 7, 8, true, false, 0},       {"restore", &frmFactRestore, 8, 8, true, false, 0},
    {"arc", &frmFactArc, 9, 7, true, true, 50},             {"count", &frmFactCount, 10, 2, false, true, 50},
    {"other", &frmFactOther, 11, 10, false, true, 50},      {"serial", &frmFactSerial, 12, 9, false, true, 50},
};

class FactFrameTest : public FactPageTest, public ::testing::WithParamInterface<PageCase> {
protected:
    GuiWindow* Page() const { return *GetParam().window; }
};

TEST_P(FactFrameTest, KeysOnTheCaptionAndTheCursorWrap)
{
    const PageCase& pc = GetParam();
    ASSERT_NE(Page(), nullptr);
    struct Case {
        const char* what;
        std::vector<uint8_t> keys;
        uint8_t lrBefore;
        int result;
        GuiWindow** next;
        uint8_t lrAfter;
        uint8_t focus;
    };
    const Case cases[] = {
        {"LEFT on the caption steps back", {KEY_LEFT}, 1, WINDOW_FORWARD, &frmFactory, 0, 0},
        {"RIGHT on the caption steps on", {KEY_RIGHT}, 0, WINDOW_FORWARD, &frmFactory, 1, 0},
        {"CANCEL goes to the root menu", {KEY_CANCEL}, 1, WINDOW_FORWARD, &frmRootmenu, 1, 0},
        {"RESET goes to the workbench", {KEY_RESET}, 1, WINDOW_WORKBENCH, nullptr, 1, 0},
        {"MENU keeps the direction", {KEY_MENU}, 0, WINDOW_FORWARD, &frmFactory, 0, 0},
        {"UP on the caption to the last row", {KEY_UP, KEY_MENU}, 1, WINDOW_FORWARD, &frmFactory, 1, pc.wrap},
        {"DOWN on the last row to the caption", {KEY_UP, KEY_DOWN, KEY_LEFT}, 1, WINDOW_FORWARD, &frmFactory, 0, 0},
        {"UP on row 1 to the caption", {KEY_DOWN, KEY_UP, KEY_RIGHT}, 0, WINDOW_FORWARD, &frmFactory, 1, 0},
        {"keys that do nothing", {KEY_HEAT, KEY_XY, KEY_ARC, KEY_DOWN, KEY_MENU}, 1, WINDOW_FORWARD, &frmFactory,
         1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FactKeyLR = c.lrBefore;
        EXPECT_EQ(RunPage(Page(), c.keys), c.result);
        if (c.next != nullptr) {
            EXPECT_EQ(Page()->pNextWnd, *c.next);
        }
        EXPECT_EQ(FactKeyLR, c.lrAfter);
        EXPECT_EQ(LeftAt(Page()), c.focus);
    }
}

TEST_P(FactFrameTest, PurviewSequenceOnTheCaptionRaisesTheLevel)
{
    const std::vector<uint8_t> sequence(kFactoryPurviewSequence.begin(), kFactoryPurviewSequence.end());
    // Typed on an item row, or broken by another key, it raises nothing.
    RunPage(Page(), Join({{KEY_DOWN}, sequence, {KEY_MENU}}));
    EXPECT_EQ(frmFactory->lArgument, 0u);
    RunPage(Page(), Join({std::vector<uint8_t>(sequence.begin(), sequence.begin() + 6), {KEY_ARC},
                          std::vector<uint8_t>(sequence.begin() + 6, sequence.end()), {KEY_MENU}}));
    EXPECT_EQ(frmFactory->lArgument, 0u);
    RunPage(Page(), Join({sequence, {KEY_MENU}}));
    // The count page has no purview sequence, and the other tests page one of its own.
    EXPECT_EQ(frmFactory->lArgument, GetParam().purview ? 1u : 0u);
    EXPECT_EQ(Page()->lArgument, GetParam().purview ? 1u : 0u);
}

TEST_P(FactFrameTest, PaintShowsTheLevelBandAndThePagesTab)
{
    const PageCase& pc = GetParam();
    for (uint32_t level : {0u, 1u}) {
        SCOPED_TRACE(level);
        frmFactory->lArgument = level;
        WND_ACTIVE = Page();
        Page()->pParentWnd = frmFactory;
        ::testing::internal::CaptureStdout();
        Page()->Initialize();
        ASSERT_EQ(Page()->bInitFlag, 1);
        Page()->Paint();
        EXPECT_EQ(ForePixel(Page(), 790, 2), level == 0 ? 31 : 255);
        const int x = 61 * pc.index;
        EXPECT_EQ(ForePixel(Page(), x + 6, 30), 13);
        EXPECT_EQ(ForePixel(Page(), x + 59, 12), 13);
        EXPECT_NE(ForePixel(Page(), x + 6, 5), 13);      // the cut corner
        EXPECT_NE(ForePixel(Page(), x + 61 + 6, 30), 13); // the next page's tab is not drawn
        Page()->Release();
        ::testing::internal::GetCapturedStdout();
    }
}

// A held key: every repeat event raises the hold count (up to 200) and shortens the
// keypad's interval by 30 ms while it is above the page's floor, both at once; letting
// go puts both back. Pages without the bookkeeping keep 200 ms and no count.
TEST_P(FactFrameTest, HeldKeyCountsTheHoldAndShortensTheRepeat)
{
    const PageCase& pc = GetParam();
    using State = std::pair<int, int>;   // hold count, repeat interval
    std::vector<State> want{{0, 200}};
    for (int repeat = 1, interval = 200; repeat <= 210; ++repeat) {
        if (pc.floorMs != 0 && interval > pc.floorMs) {
            interval -= 30;
        }
        const State next{pc.holdCount ? std::min(repeat, 200) : 0, interval};
        if (next != want.back()) {
            want.push_back(next);
        }
    }
    // Letting go puts both back.
    if (want.back() != State(0, 200)) {
        want.emplace_back(0, 200);
    }
    // DOWN held from the caption row (the cursor runs round), on a counting page for
    // 12 s, long past a count of 200 at the shortest interval; then let go and MENU.
    std::vector<State> seen;
    const int64_t holdUs = pc.holdCount ? 12'000'000 : 2'000'000;
    int64_t letGoAtUs = -1;
    bool letGo = false;
    Raw(static_cast<uint16_t>(kRawPressed | RawOf(KEY_DOWN)));
    UseSteppingClock([&] {
        if (Page()->bPaintFlag == 0) {
            return;   // not yet in the loop
        }
        if (letGoAtUs < 0) {
            letGoAtUs = clockUs + holdUs;
        }
        const State now{HoldCount(Page()), Page()->pKeypad->wRepeatInterval};
        if (seen.empty() || seen.back() != now) {
            seen.push_back(now);
        }
        if (!letGo && clockUs >= letGoAtUs) {
            letGo = true;
            Raw(RawOf(KEY_DOWN));
            Keys({KEY_MENU});
        }
    });
    EXPECT_EQ(RunPage(Page(), {}), WINDOW_FORWARD);
    StopSteppingClock();
    ASSERT_TRUE(letGo);
    EXPECT_EQ(seen, want);
}

INSTANTIATE_TEST_SUITE_P(EveryPage, FactFrameTest, ::testing::ValuesIn(kPages),
                         [](const auto& info) { return std::string(info.param.name); });

// The step of an edit is taken from the hold count as it stands once the event that
// runs it has been counted: a key's repeat is counted before its edit, so the n-th
// repeat edits with count n; a touch press is counted after its edit (the n-th press
// edits with count n - 1), except on the arc calibration page, which counts first.
TEST_F(FactPageTest, HoldCountOfTheEditIncludesTheEventThatRunsIt)
{
    struct Case {
        const char* what;
        GuiWindow** window;
        bool touch;
        uint8_t until;      // hold count at which RIGHT is let go
        int32_t* field;
        int32_t start, want;
    };
    TABLEFACTORYSYS& f = tables_.FactSys();
    UserInfo& u = tables_.User();
    const Case cases[] = {
        // Key-down 1, repeats 1..99 by 1, repeat 100 by 10.
        {"electrode X, key, 1/10/100", &frmFactElectrode, false, 100, &f.lElecPosX, 128, 128 + 1 + 99 + 10},
        // ... repeats 100..199 by 10, repeat 200 by 100.
        {"heater, key, 1/10/100", &frmFactHeater, false, 200, &f.lHeatMiddleLow, 100, 100 + 1 + 99 + 1000 + 100},
        // Key-down 1, repeats 1..49 by 1, repeat 50 by 10.
        {"arc count, key, 1/10/100/1000", &frmFactCount, false, 50, &u.lElecArcCount, 0, 1 + 49 + 10},
        // Presses 1..100 with counts 0..99: all by 1.
        {"heater, touch", &frmFactHeater, true, 100, &f.lHeatMiddleLow, 100, 200},
        // Presses 1..99 with counts 1..99 by 1, press 100 by 10.
        {"arc pressure, touch, counted first", &frmFactArc, true, 100, &f.lArcCaliPress, 100, 100 + 99 + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *c.field = c.start;
        HoldRightOnRowOne(*c.window, c.touch, c.until);
        EXPECT_EQ(*c.field, c.want);
    }
}

// ---------------------------------------------------------------------------
// Electrode page

TEST_F(FactPageTest, ElectrodeEditsClampAndConfirmSavesBothTables)
{
    struct Case {
        const char* what;
        int32_t posX;
        uint8_t duty;
        uint16_t period;
        std::vector<uint8_t> keys;
        int32_t wantX;
        uint8_t wantDuty;
        uint16_t wantPeriod;
    };
    const std::vector<uint8_t> right10 = Repeat(KEY_RIGHT, 10);
    const Case cases[] = {
        {"ten steps right", 320, 35, 3000, Join({{KEY_DOWN}, right10, {KEY_CONFIRM, KEY_MENU}}), 330, 35, 3000},
        {"top holds", 512, 35, 3000, {KEY_DOWN, KEY_RIGHT, KEY_CONFIRM, KEY_MENU}, 512, 35, 3000},
        {"above the top comes back", 600, 35, 3000, {KEY_DOWN, KEY_RIGHT, KEY_CONFIRM, KEY_MENU}, 512, 35, 3000},
        {"above the top steps down", 600, 35, 3000, {KEY_DOWN, KEY_LEFT, KEY_CONFIRM, KEY_MENU}, 599, 35, 3000},
        {"duty floor", 320, 0, 3000, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_LEFT, KEY_CONFIRM, KEY_MENU}, 320, 0, 3000},
        {"period floor", 320, 35, 1024, {KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_LEFT, KEY_CONFIRM, KEY_MENU}, 320, 35,
         1024},
        {"period up", 320, 35, 4999, {KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_RIGHT, KEY_RIGHT, KEY_MENU}, 320, 35, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tables_.FactSys().lElecPosX = c.posX;
        tables_.Machine().bBeepDuty = c.duty;
        tables_.Machine().wBeepPeriod = c.period;
        RunPage(frmFactElectrode, c.keys);
        EXPECT_EQ(tables_.FactSys().lElecPosX, c.wantX);
        EXPECT_EQ(tables_.Machine().bBeepDuty, c.wantDuty);
        const uint16_t period = tables_.Machine().wBeepPeriod;
        EXPECT_EQ(period, c.wantPeriod);
    }
}

// What the factory table held at each step of a Confirm: the machine table's save,
// the buzzer's set-up (seen where it asks the network link for the password switch).
std::mutex confirmMtx;
std::vector<std::pair<std::string, int32_t>> confirmSteps;
coretest::TestTables* confirmTables = nullptr;
int NoteMachineSave()
{
    std::lock_guard<std::mutex> lock(confirmMtx);
    confirmSteps.emplace_back("machine", confirmTables->FactSys().lElecPosX);
    return confirmTables->Machine().lOpenPasswordLock;
}

TEST_F(FactPageTest, ElectrodeConfirmSavesTheFactoryThenTheMachineTableThenSetsTheBuzzer)
{
    tables_.FactSys().lElecPosX = 320;
    tables_.Machine().wBeepPeriod = 3000;
    tables_.Machine().bBeepDuty = 35;
    confirmTables = &tables_;
    confirmSteps.clear();
    LocationBaseService spy{};
    spy.GetPasswordLock = NoteMachineSave;
    static LocationBaseService* spyService = nullptr;
    spyService = &spy;
    const auto handler = coreServices.LocationBaseServiceHandler;
    coreServices.LocationBaseServiceHandler = [] { return spyService; };
    {
        std::lock_guard<std::mutex> lock(Board().beep->mtx);
        Board().beep->blocks.clear();
        Board().beep->seen = [this](unsigned long req) {
            if (req == plat::PLAT_BEEP_SETUP) {
                std::lock_guard<std::mutex> steps(confirmMtx);
                confirmSteps.emplace_back("buzzer", tables_.FactSys().lElecPosX);
            }
        };
    }
    // Row 1 one up, Confirm; left from the press test row, where Release saves nothing.
    RunPage(frmFactElectrode, {KEY_DOWN, KEY_RIGHT, KEY_CONFIRM, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_MENU});
    coreServices.LocationBaseServiceHandler = handler;
    std::lock_guard<std::mutex> lock(Board().beep->mtx);
    Board().beep->seen = nullptr;
    // The machine table after the factory table, then the buzzer from the saved table.
    EXPECT_EQ(confirmSteps, (std::vector<std::pair<std::string, int32_t>>{{"machine", 321}, {"buzzer", 321}}));
    EXPECT_EQ(tables_.FactSys().lElecPosX, 321);
    ASSERT_EQ(Board().beep->blocks.size(), 1u);
    EXPECT_EQ(Board().beep->blocks[0].first, plat::PLAT_BEEP_SETUP);
    EXPECT_EQ(Board().beep->blocks[0].second,
              (std::vector<uint8_t>{0xB8, 0x0B, 0x23, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(FactPageTest, ElectrodeReleaseSavesOnlyFromTheCaptionOrTheValueRows)
{
    tables_.FactSys().lElecPosX = 320;
    // Left from row 1 by MENU: Release saves the edit.
    RunPage(frmFactElectrode, {KEY_DOWN, KEY_RIGHT, KEY_MENU});
    EXPECT_EQ(tables_.FactSys().lElecPosX, 321);
    // Left from row 5 (the link row): the edit is lost.
    RunPage(frmFactElectrode, {KEY_DOWN, KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_MENU});
    EXPECT_EQ(tables_.FactSys().lElecPosX, 321);
    // Left and Right on the link rows do nothing; Confirm opens the press test.
    EXPECT_EQ(RunPage(frmFactElectrode, {KEY_UP, KEY_UP, KEY_UP, KEY_LEFT, KEY_RIGHT, KEY_CONFIRM}), WINDOW_FORWARD);
    EXPECT_EQ(LeftAt(frmFactElectrode), 5);
    EXPECT_EQ(frmFactElectrode->pNextWnd, frmFactTestPress);
    EXPECT_EQ(RunPage(frmFactElectrode, {KEY_UP, KEY_LEFT, KEY_RIGHT, KEY_CONFIRM}), WINDOW_FORWARD);
    EXPECT_EQ(LeftAt(frmFactElectrode), 7);
    EXPECT_EQ(frmFactElectrode->pNextWnd, frmFactGpsInformation);
}

TEST_F(FactPageTest, ElectrodeGpsRowTogglesAndSavesAtOnce)
{
    // A stored 2 is on, as the start and the Settings tab read it.
    tables_.Machine().bOpenGPS = 2;
    frmFactElectrode->pParentWnd = frmFactory;
    ::testing::internal::CaptureStdout();
    frmFactElectrode->Initialize();
    EXPECT_STREQ(RingValueText(*FindRingPage(frmFactElectrode), 6), "ON");
    frmFactElectrode->Release();
    ::testing::internal::GetCapturedStdout();
    // Each toggle writes the live table before the page is left (from row 6: no save
    // on the way out).
    RunPage(frmFactElectrode, {KEY_UP, KEY_UP, KEY_RIGHT, KEY_MENU});
    EXPECT_EQ(tables_.Machine().bOpenGPS, 0);
    RunPage(frmFactElectrode, {KEY_UP, KEY_UP, KEY_LEFT, KEY_MENU});
    EXPECT_EQ(tables_.Machine().bOpenGPS, 1);
    frmFactElectrode->pParentWnd = frmFactory;
    ::testing::internal::CaptureStdout();
    frmFactElectrode->Initialize();
    EXPECT_STREQ(RingValueText(*FindRingPage(frmFactElectrode), 6), "ON");
    frmFactElectrode->Release();
    ::testing::internal::GetCapturedStdout();
}

// ---------------------------------------------------------------------------
// Picture offset page

TEST_F(FactPageTest, GraphicsEditsInMixerCoordinatesAndStoresBack)
{
    struct Case {
        const char* what;
        int32_t monitor;
        int32_t verX, horX;
        std::vector<uint8_t> keys;
        int32_t wantVerX, wantHorX;
    };
    const Case cases[] = {
        // Front monitor: the page shows 96 - stored, stores it back the same way.
        {"front, right on X horizontal", 0, 100, 40, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_RIGHT, KEY_CONFIRM, KEY_MENU},
         100, 39},
        {"rear, right on X horizontal", 1, 100, 40, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_RIGHT, KEY_CONFIRM, KEY_MENU},
         100, 41},
        {"vertical top holds", 1, 214, 40, {KEY_DOWN, KEY_RIGHT, KEY_CONFIRM, KEY_MENU}, 214, 40},
        {"vertical floor holds", 1, 0, 40, {KEY_DOWN, KEY_LEFT, KEY_CONFIRM, KEY_MENU}, 0, 40},
        // Stored words out of range are brought in before anything is sent.
        {"stored too far down", 1, 300, 40, {KEY_DOWN, KEY_CONFIRM, KEY_MENU}, 214, 40},
        {"stored beyond the front's range", 0, 100, 120, {KEY_DOWN, KEY_CONFIRM, KEY_MENU}, 100, 96},
        {"reset row", 1, 10, 10, {KEY_UP, KEY_CONFIRM, KEY_MENU}, 107, 48},
        {"no confirm, no save", 1, 10, 10, {KEY_DOWN, KEY_RIGHT, KEY_UP, KEY_RIGHT}, 10, 10},
        {"confirm on the caption saves nothing", 1, 10, 10, {KEY_DOWN, KEY_RIGHT, KEY_UP, KEY_CONFIRM, KEY_MENU}, 10,
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tables_.Machine().lMonitorPosition = c.monitor;
        tables_.User().lXOffsetV = c.verX;
        tables_.User().lXOffsetH = c.horX;
        RunPage(frmFactGraphics, c.keys);
        EXPECT_EQ(tables_.User().lXOffsetV, c.wantVerX);
        EXPECT_EQ(tables_.User().lXOffsetH, c.wantHorX);
    }
}

// ---------------------------------------------------------------------------
// Heater page

TEST_F(FactPageTest, HeaterConfirmSavesAndProgramsFromTheCurrentMode)
{
    struct Case {
        int32_t stored;
        uint8_t key;
        int32_t want;
    };
    const Case cases[] = {{4000, KEY_RIGHT, 4000}, {100, KEY_LEFT, 100}, {0, KEY_RIGHT, 1},
                          {0, KEY_LEFT, 100},      {5000, KEY_RIGHT, 4000}, {5000, KEY_LEFT, 4999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        tables_.FactSys().lHeatBorderHigh = c.stored;
        RunPage(frmFactHeater, {KEY_UP, c.key, KEY_CONFIRM, KEY_MENU});
        EXPECT_EQ(tables_.FactSys().lHeatBorderHigh, c.want);
    }
    ::testing::internal::CaptureStdout();
    InitializeDevHeater();
    ::testing::internal::GetCapturedStdout();
    // Without a current heater mode the table is saved and the heater left alone.
    Board().hot->Take();
    tables_.FactSys().lHeatMiddleLow = 500;
    RunPage(frmFactHeater, {KEY_DOWN, KEY_RIGHT, KEY_CONFIRM, KEY_MENU});
    EXPECT_EQ(tables_.FactSys().lHeatMiddleLow, 501);
    EXPECT_TRUE(Board().hot->Take().empty());
    // With one, the heater takes the mode's kind and times.
    HeaterModeRecord& mode = tables_.Heater(0);
    mode.bModeActive = 1;
    mode.bHeatKind = 2;
    mode.wHeatTemp = 150;
    mode.wHeatTime = 30;
    mode.wCoolTime = 20;
    Board().hot->Take();
    RunPage(frmFactHeater, {KEY_DOWN, KEY_CONFIRM, KEY_MENU});
    uint16_t middle = 0;
    uint16_t border = 0;
    CalcHeaterValue(150, &middle, &border);   // from the table just saved
    EXPECT_EQ(Board().hot->Take(), (std::vector<int32_t>{2, middle, border, (30 << 16) | 20}));
    ReleaseDevHeater();
    // Leaving without Confirm keeps the live table and the heater as they were.
    RunPage(frmFactHeater, {KEY_DOWN, KEY_RIGHT, KEY_RIGHT, KEY_MENU});
    EXPECT_EQ(tables_.FactSys().lHeatMiddleLow, 501);
}

// ---------------------------------------------------------------------------
// LED page

TEST_F(FactPageTest, LedConfirmLightsTheLedAndFlagRowsSaveAtOnce)
{
    TABLEFACTORYSYS& f = tables_.FactSys();
    f.lXLedVolt = 127;
    f.lYLedVolt = 40;
    f.lXLightVal = 200;
    RunPage(frmFactLed, {KEY_DOWN, KEY_RIGHT, KEY_DOWN, KEY_RIGHT, KEY_DOWN, KEY_RIGHT, KEY_CONFIRM, KEY_MENU});
    EXPECT_EQ(f.lXLedVolt, 127);   // the top holds
    EXPECT_EQ(f.lYLedVolt, 41);
    EXPECT_EQ(f.lXLightVal, 200);  // above the range: Right leaves it
    EXPECT_EQ(Board().led->Take(), (std::vector<int32_t>{0x800000 | (41 << 8) | 127}));
    // Row 8 toggles and saves at once; Confirm there sends no LED word.
    tables_.Machine().bDustFullView = 0;
    RunPage(frmFactLed, {KEY_UP, KEY_UP, KEY_RIGHT, KEY_MENU});
    EXPECT_EQ(tables_.Machine().bDustFullView, 1);
    RunPage(frmFactLed, {KEY_UP, KEY_UP, KEY_CONFIRM, KEY_MENU});
    EXPECT_EQ(tables_.Machine().bDustFullView, 0);
    tables_.Machine().bFocMotAlterFlag = 7;
    RunPage(frmFactLed, {KEY_UP, KEY_CONFIRM, KEY_MENU});
    EXPECT_EQ(tables_.Machine().bFocMotAlterFlag, 'Z');
    RunPage(frmFactLed, {KEY_UP, KEY_LEFT, KEY_MENU});
    EXPECT_EQ(tables_.Machine().bFocMotAlterFlag, 0xFF);
    EXPECT_TRUE(Board().led->Take().empty());
    // Edits without Confirm are dropped.
    RunPage(frmFactLed, {KEY_DOWN, KEY_DOWN, KEY_LEFT, KEY_MENU});
    EXPECT_EQ(f.lYLedVolt, 41);
}

TEST_F(FactPageTest, LedValueRowsStayInsideTheirBounds)
{
    struct Case {
        uint8_t row;
        int32_t TABLEFACTORYSYS::*field;
        int32_t stored;
        uint8_t key;
        int32_t want;
    };
    const Case cases[] = {
        {1, &TABLEFACTORYSYS::lXLedVolt, 127, KEY_RIGHT, 127},  {1, &TABLEFACTORYSYS::lXLedVolt, 1, KEY_LEFT, 1},
        {2, &TABLEFACTORYSYS::lYLedVolt, 126, KEY_RIGHT, 127},  {3, &TABLEFACTORYSYS::lXLightVal, 140, KEY_RIGHT, 140},
        {3, &TABLEFACTORYSYS::lXLightVal, 32, KEY_LEFT, 32},    {4, &TABLEFACTORYSYS::lYLightVal, 33, KEY_LEFT, 32},
        {5, &TABLEFACTORYSYS::lXLightErr, 16, KEY_RIGHT, 16},   {5, &TABLEFACTORYSYS::lXLightErr, 4, KEY_LEFT, 4},
        {6, &TABLEFACTORYSYS::lYLightErr, 15, KEY_RIGHT, 16},   {6, &TABLEFACTORYSYS::lYLightErr, 4, KEY_RIGHT, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "row " << int(c.row) << " from " << c.stored);
        tables_.FactSys().*c.field = c.stored;
        RunPage(frmFactLed, Join({Repeat(KEY_DOWN, c.row), {c.key, KEY_CONFIRM, KEY_MENU}}));
        EXPECT_EQ(tables_.FactSys().*c.field, c.want);
    }
}

// Row 7 is the brightness monitor's switch: it shows "1" for any word but 0, and
// either key toggles it; Confirm saves it with the rest.
TEST_F(FactPageTest, LedMonitorRowShowsTheSwitchAndTogglesIt)
{
    struct Case {
        int32_t stored;
        const char* shown;
        uint8_t key;
        int32_t saved;
        const char* after;
    };
    const Case cases[] = {
        {100, "1", KEY_RIGHT, 0, "0"}, {0, "0", KEY_RIGHT, 1, "1"}, {1, "1", KEY_LEFT, 0, "0"},
        {-1, "1", KEY_LEFT, 0, "0"},
    };
    const RingPage& page = *FindRingPage(frmFactLed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        tables_.FactSys().lMonitorLedBright = c.stored;
        frmFactLed->pParentWnd = frmFactory;
        ::testing::internal::CaptureStdout();
        frmFactLed->Initialize();
        EXPECT_STREQ(RingValueText(page, 7), c.shown);
        frmFactLed->Release();
        ::testing::internal::GetCapturedStdout();
        RunPage(frmFactLed, {KEY_UP, KEY_UP, KEY_UP, c.key, KEY_CONFIRM, KEY_MENU});
        EXPECT_EQ(tables_.FactSys().lMonitorLedBright, c.saved);
        EXPECT_STREQ(RingValueText(page, 7), c.after);
    }
}

// ---------------------------------------------------------------------------
// Sensor page

TEST_F(FactPageTest, SensorRowsShowEachMotorsOverLimitBitAndTheCover)
{
    struct Case {
        uint8_t lpress, rpress;
        uint32_t motorWord;
        int32_t cover;
        std::vector<const char*> rows;
    };
    const Case cases[] = {
        {2, 5, 1U << (8 + 2), 0, {"1", "0", "0", "0", "0", "0", "0"}},
        {5, 2, 1U << (8 + 2), 0, {"0", "1", "0", "0", "0", "0", "0"}},   // press ids swapped
        {2, 5, (1U << (8 + 0)) | (1U << (8 + 4)), 3, {"0", "0", "1", "0", "0", "1", "3"}},
    };
    const uint8_t lpress = MOT_LPRESS_ID, rpress = MOT_RPRESS_ID;
    for (const Case& c : cases) {
        MOT_LPRESS_ID = c.lpress;
        MOT_RPRESS_ID = c.rpress;
        Board().mot->answers[plat::PLAT_MOT_STATUS] = static_cast<int32_t>(c.motorWord);
        Board().lid->answer = c.cover;
        frmFactSensor->pParentWnd = frmFactory;
        ::testing::internal::CaptureStdout();
        frmFactSensor->Initialize();
        for (uint8_t row = 1; row <= 7; ++row) {
            EXPECT_STREQ(RingValueText(*FindRingPage(frmFactSensor), row), c.rows[row - 1]) << "row " << int(row);
        }
        frmFactSensor->Release();
        ::testing::internal::GetCapturedStdout();
    }
    MOT_LPRESS_ID = lpress;
    MOT_RPRESS_ID = rpress;
}

// ---------------------------------------------------------------------------
// Motor page

TEST_F(FactPageTest, MotorEditsTheFocusHalfInForceAndConfirmSavesBothTables)
{
    struct Case {
        const char* what;
        uint8_t flag;
        int32_t maxWord;
        std::vector<uint8_t> keys;
        int32_t wantWord;
    };
    constexpr auto Word = [](uint32_t high, uint32_t low) { return static_cast<int32_t>((high << 16) | low); };
    const std::vector<uint8_t> toRow6 = Repeat(KEY_DOWN, 6);
    const Case cases[] = {
        {"'Z' top holds, low half kept", 'Z', Word(16000, 11500), Join({toRow6, {KEY_RIGHT, KEY_CONFIRM, KEY_MENU}}),
         Word(16000, 11500)},
        {"'Z' steps the high half", 'Z', Word(15000, 11500), Join({toRow6, {KEY_LEFT, KEY_CONFIRM, KEY_MENU}}),
         Word(14999, 11500)},
        {"normal steps the low half", 0xFF, Word(15000, 11500), Join({toRow6, {KEY_RIGHT, KEY_CONFIRM, KEY_MENU}}),
         Word(15000, 11501)},
        {"normal top holds", 0xFF, Word(15000, 12000), Join({toRow6, {KEY_RIGHT, KEY_CONFIRM, KEY_MENU}}),
         Word(15000, 12000)},
        {"no confirm, no save", 0xFF, Word(15000, 11500), Join({toRow6, {KEY_RIGHT, KEY_MENU}}), Word(15000, 11500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tables_.Machine().bFocMotAlterFlag = c.flag;
        FactMotorDis dis{};
        GetTable_FactMotorDis(&dis);
        dis.lMaxPos[2] = c.maxWord;
        SetTable_FactMotorDis(&dis);
        RunPage(frmFactMotor, c.keys);
        GetTable_FactMotorDis(&dis);
        EXPECT_EQ(dis.lMaxPos[2], c.wantWord);
    }
    // Clearances: 150 only comes down; coefficients shown in hundredths.
    FactMotorPar par{};
    GetTable_FactMotorPar(&par);
    par.lLPressCl = 150;
    par.lTransCoef[1] = 5;
    SetTable_FactMotorPar(&par);
    RunPage(frmFactMotor, {KEY_DOWN, KEY_RIGHT, KEY_LEFT, KEY_LEFT, KEY_CONFIRM, KEY_MENU});
    GetTable_FactMotorPar(&par);
    EXPECT_EQ(par.lLPressCl, 148);
    const std::pair<int32_t, const char*> shown[] = {{5, "0.05"}, {150, "1.50"}, {5000, "50.00"}};
    for (const auto& [coefficient, text] : shown) {
        par.lTransCoef[1] = coefficient;
        SetTable_FactMotorPar(&par);
        frmFactMotor->pParentWnd = frmFactory;
        ::testing::internal::CaptureStdout();
        frmFactMotor->Initialize();
        EXPECT_STREQ(RingValueText(*FindRingPage(frmFactMotor), 2), text);
        frmFactMotor->Release();
        ::testing::internal::GetCapturedStdout();
    }
}

TEST_F(FactPageTest, MotorItemsWithoutARowStepTheirOwnFieldAndConfirmSavesThem)
{
    using Field = int32_t& (*)(FactMotorPar&, FactMotorDis&);
    struct Case {
        const char* name;
        int (*op)();
        int item;
        Field field;
        int32_t stored;
        uint8_t direction;   // the last value key
        int times;
        int32_t after;
        const char* text;
    };
    const Case cases[] = {
        {"L press home held at its max distance", factmotor::mnuHomePressL_Click, 0,
         [](FactMotorPar&, FactMotorDis& d) -> int32_t& { return d.lLPressHome; }, 10500, KEY_RIGHT, 3, 10501, "501"},
        {"R press min distance stops at 10100", factmotor::mnuMinPressR_Click, 6,
         [](FactMotorPar&, FactMotorDis& d) -> int32_t& { return d.lMinPos[1]; }, 10099, KEY_RIGHT, 2, 10100, "100"},
        {"X focus coefficient 1 in hundredths", factmotor::mnuCoefFocusX1_Click, 9,
         [](FactMotorPar& p, FactMotorDis&) -> int32_t& { return p.lTransCoef[4]; }, 150, KEY_RIGHT, 1, 151, "1.51"},
        {"X focus clearance holds at 100", factmotor::mnuClFocusX_Click, 8,
         [](FactMotorPar& p, FactMotorDis&) -> int32_t& { return p.lXFocusCl; }, 100, KEY_RIGHT, 2, 100, "100"},
        {"Y align clearance above 100 comes down by one", factmotor::mnuClAlignY_Click, 20,
         [](FactMotorPar& p, FactMotorDis&) -> int32_t& { return p.lYAlignCl; }, 150, KEY_LEFT, 1, 149, "149"},
        {"X align min distance reaches 0", factmotor::mnuMinAlignX_Click, 17,
         [](FactMotorPar&, FactMotorDis& d) -> int32_t& { return d.lMinPos[4]; }, 1, KEY_LEFT, 2, 0, "-10000"},
        {"Y align max distance above its range", factmotor::mnuMaxAlignY_Click, 22,
         [](FactMotorPar&, FactMotorDis& d) -> int32_t& { return d.lMaxPos[5]; }, 30000, KEY_RIGHT, 1, 20000,
         "10000"},
        {"Y align coefficient 2 below its range", factmotor::mnuCoefAlignY2_Click, 25,
         [](FactMotorPar& p, FactMotorDis&) -> int32_t& { return p.lTransCoef[11]; }, 0, KEY_LEFT, 1, 1, "0.01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FactMotorPar par{};
        FactMotorDis dis{};
        GetTable_FactMotorPar(&par);
        GetTable_FactMotorDis(&dis);
        dis.lMinPos[0] = 10000;
        dis.lMaxPos[0] = 10501;
        c.field(par, dis) = c.stored;
        SetTable_FactMotorPar(&par);
        SetTable_FactMotorDis(&dis);
        frmFactory->lArgument = 0;
        WND_ACTIVE = frmFactMotor;
        frmFactMotor->pParentWnd = frmFactory;
        frmFactMotor->pNextWnd = nullptr;
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(frmFactMotor->Initialize(), 0);
        frmFactMotor->Paint();
        // Row 1 takes the value key that sets the direction; the operations follow it.
        KeyList({KEY_DOWN, c.direction, KEY_MENU});
        frmFactMotor->Process();
        for (int i = 0; i < c.times; ++i) EXPECT_EQ(c.op(), 0);
        const std::string text = factmotor::ItemValueText(c.item);
        GetTable_FactMotorPar(&par);
        GetTable_FactMotorDis(&dis);
        EXPECT_EQ(c.field(par, dis), c.stored) << "nothing is saved before Confirm";
        KeyList({KEY_CONFIRM, KEY_MENU});
        frmFactMotor->pNextWnd = nullptr;
        frmFactMotor->Process();
        frmFactMotor->Release();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(text, c.text);
        GetTable_FactMotorPar(&par);
        GetTable_FactMotorDis(&dis);
        EXPECT_EQ(c.field(par, dis), c.after);
    }
    EXPECT_STREQ(factmotor::ItemLabel(0), "L press home position");
    EXPECT_STREQ(factmotor::ItemLabel(25), "Y align translate coefficient 2");
}

// ---------------------------------------------------------------------------
// Splice option page

TEST_F(FactPageTest, SpliceTogglesAreSavedHoweverThePageIsLeft)
{
    APPTABLE_OPTION option{};
    GetTable_SpliceOption(&option);
    option.lDispCleaveAngle = 2;
    SetTable_SpliceOption(&option);
    frmFactSplice->pParentWnd = frmFactory;
    ::testing::internal::CaptureStdout();
    frmFactSplice->Initialize();
    EXPECT_STREQ(RingValueText(*FindRingPage(frmFactSplice), 1), "2");
    frmFactSplice->Release();
    ::testing::internal::GetCapturedStdout();
    // A toggle left by MENU, RESET or a ring step is saved all the same.
    for (uint8_t leave : {KEY_MENU, KEY_RESET, KEY_CANCEL}) {
        const int32_t before = option.lDispCleaveAngle;
        RunPage(frmFactSplice, {KEY_DOWN, KEY_RIGHT, leave});
        GetTable_SpliceOption(&option);
        EXPECT_EQ(option.lDispCleaveAngle, before == 0 ? 1 : 0) << int(leave);
    }
    // Row 6 is the program's arc value display, in RAM.
    const uint8_t flag = DisplayArcValueFlag;
    RunPage(frmFactSplice, {KEY_UP, KEY_UP, KEY_UP, KEY_LEFT, KEY_MENU});
    EXPECT_EQ(DisplayArcValueFlag, flag == 0 ? 1 : 0);
    DisplayArcValueFlag = flag;
    // Row 8: Left and Right change nothing; Confirm saves and opens the compensation screen.
    EXPECT_EQ(RunPage(frmFactSplice, {KEY_UP, KEY_LEFT, KEY_RIGHT, KEY_CONFIRM}), WINDOW_FORWARD);
    EXPECT_EQ(LeftAt(frmFactSplice), 8);
    EXPECT_EQ(frmFactSplice->pNextWnd, frmFactArcCompensation);
}

// ---------------------------------------------------------------------------
// Restore and save page

TEST_F(FactPageTest, RestoreRowsReportTheirOutcomeInTheLabel)
{
    const RingPage& page = *FindRingPage(frmFactRestore);
    // Nothing saved yet: the restore fails and says so.
    RunPage(frmFactRestore, {KEY_DOWN, KEY_DOWN, KEY_CONFIRM, KEY_MENU});
    EXPECT_STREQ(RingLabelText(page, 2), "2.  Failed! please check...");
    // The store here has no module information to save: the row says it failed.
    RunPage(frmFactRestore, {KEY_DOWN, KEY_CONFIRM, KEY_MENU});
    EXPECT_STREQ(RingLabelText(page, 1), SaveDefaultParameter() == 0 ? "1.  Save Done" : "1.  Save Failed");
    // Without a stick the export fails.
    RunPage(frmFactRestore, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_CONFIRM, KEY_MENU});
    EXPECT_STREQ(RingLabelText(page, 3), "3.  Failed");
    // Left and Right on an action row run nothing.
    RunPage(frmFactRestore, {KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_MENU});
    EXPECT_STREQ(RingLabelText(page, 1), "1.  Save default setting");
    // Dates and the count of the machine table.
    tables_.Machine().lMaintainDateLast = static_cast<int32_t>((2024u << 20) | (3u << 16) | (7u << 11) | (9u << 6) | 5u);
    tables_.Machine().lMaintainDateFirst = 0;
    tables_.Machine().lMaintainCount = 12;
    RunPage(frmFactRestore, {KEY_MENU});
    EXPECT_STREQ(RingValueText(page, 6), "2024-03-07 09:05");
    EXPECT_STREQ(RingValueText(page, 7), "0000-00-00 00:00");
    EXPECT_STREQ(RingValueText(page, 8), "12");
}

// The 80 um mark: switched on it only marks; switched off it first moves an active
// mode of an 80 um template onto slot 0, walking the slots up to one past the last in use.
TEST_F(FactPageTest, RestoreEightyMicronMarkMovesTheActiveModeOffTheHiddenSlots)
{
    APPSPLICE* modes = reinterpret_cast<APPSPLICE*>(OnlineModule[kOnlineSpliceMode]);
    struct Case {
        const char* what;
        uint8_t mark;
        int defined;          // slots 0..defined-1 in use
        int active;           // the active slot
        uint8_t activeTemplate;
        uint8_t wantMark;
        const char* wantText;
        int wantActive;       // the one slot active afterwards
    };
    const Case cases[] = {
        {"off to on", 0xFF, 6, 3, kTemplate80umA, 0xA5, "ON", 3},
        {"on to off, an 80 um mode active", 0xA5, 6, 3, kTemplate80umA, 0xFF, "OFF", 0},
        {"on to off, the other 80 um template", 0xA5, 6, 5, kTemplate80umB, 0xFF, "OFF", 0},
        {"on to off, a plain mode active", 0xA5, 6, 4, 1, 0xFF, "OFF", 4},
        {"on to off, active one past the last in use", 0xA5, 4, 4, kTemplate80umA, 0xFF, "OFF", 0},
        {"on to off, active two past the last in use", 0xA5, 4, 5, kTemplate80umA, 0xFF, "OFF", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(modes, 0, sizeof(APPSPLICE) * kSpliceModeSlots);
        for (int s = 0; s < kSpliceModeSlots; ++s) {
            modes[s].bModeIndex = static_cast<uint8_t>(s);
            modes[s].bModeDefine = s < c.defined ? 1 : 0;
            modes[s].bTemplateIndex = 1;
        }
        modes[c.active].bTemplateIndex = c.activeTemplate;
        modes[c.active].bModeActive = 1;
        tables_.Machine().b80umMark = c.mark;
        frmFactRestore->pParentWnd = frmFactory;
        ::testing::internal::CaptureStdout();
        frmFactRestore->Initialize();
        EXPECT_EQ(mnu80umModeSet_Click(), 0);
        frmFactRestore->Release();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(tables_.Machine().b80umMark, c.wantMark);
        EXPECT_STREQ(mnu80umModeSet, c.wantText);
        for (int s = 0; s < kSpliceModeSlots; ++s) {
            EXPECT_EQ(modes[s].bModeActive, s == c.wantActive ? 1 : 0) << "slot " << s;
        }
    }
}

// ---------------------------------------------------------------------------
// Arc calibration page

TEST_F(FactPageTest, ArcEditsAreSavedOnLeavingAndTheFormatRowNeedsConfirm)
{
    TABLEFACTORYSYS& f = tables_.FactSys();
    f.lArcCaliTemp = 8000;
    f.lArcCaliResult = 9500;
    f.bArcCompensationResult = 250;
    const RingPage& page = *FindRingPage(frmFactArc);
    RunPage(frmFactArc, {KEY_DOWN, KEY_DOWN, KEY_LEFT, KEY_DOWN, KEY_LEFT, KEY_DOWN, KEY_RIGHT, KEY_MENU});
    EXPECT_EQ(f.lArcCaliTemp, 8000);            // the floor holds
    EXPECT_EQ(f.lArcCaliResult, 9500);
    EXPECT_EQ(f.bArcCompensationResult, 251);   // saved by leaving
    EXPECT_STREQ(RingValueText(page, 2), "-20.00");
    EXPECT_STREQ(RingValueText(page, 3), "-500");
    // Left and Right on the format row erase nothing.
    RunPage(frmFactArc, {KEY_UP, KEY_LEFT, KEY_RIGHT, KEY_MENU});
    EXPECT_STREQ(RingLabelText(page, 7), "7.  Format eeprom");
    EXPECT_EQ(f.bArcCompensationResult, 251);
    // The page's own sequence raises the level.
    std::vector<uint8_t> keys(kFactoryArcPurviewSequence.begin(), kFactoryArcPurviewSequence.end());
    keys.push_back(KEY_MENU);
    RunPage(frmFactArc, keys);
    EXPECT_EQ(frmFactory->lArgument, 1u);
}

// ---------------------------------------------------------------------------
// Arc count page

TEST_F(FactPageTest, CountRevealsItsHiddenRowsAndClearsTheMaintenanceRecord)
{
    UserInfo& u = tables_.User();
    u.lElecArcCount = 99999;
    u.lTotalArcCount = 0;
    RunPage(frmFactCount, {KEY_DOWN, KEY_RIGHT, KEY_RIGHT, KEY_DOWN, KEY_LEFT, KEY_UP, KEY_CONFIRM, KEY_MENU});
    EXPECT_EQ(u.lElecArcCount, 100000);
    EXPECT_EQ(u.lTotalArcCount, 0);
    // Edits without Confirm are lost.
    RunPage(frmFactCount, {KEY_DOWN, KEY_LEFT, KEY_MENU});
    EXPECT_EQ(u.lElecArcCount, 100000);
    // Hidden: DOWN from row 2 is the caption row.
    RunPage(frmFactCount, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_MENU});
    EXPECT_EQ(LeftAt(frmFactCount), 0);
    // Revealed by the short sequence: row 6 clears the count at once.
    tables_.Machine().lMaintainCount = 9;
    std::vector<uint8_t> keys(kFactoryCountRevealShort.begin(), kFactoryCountRevealShort.end());
    keys.insert(keys.end(), {KEY_UP, KEY_CONFIRM, KEY_MENU});
    RunPage(frmFactCount, keys);
    EXPECT_EQ(LeftAt(frmFactCount), 6);
    EXPECT_EQ(tables_.Machine().lMaintainCount, 0);
    EXPECT_STREQ(RingValueText(*FindRingPage(frmFactCount), 6), "Done");
    // The ten-press sequence on the caption row reveals them too.
    keys.assign(kFactoryCountRevealSequence.begin(), kFactoryCountRevealSequence.end());
    keys.insert(keys.end(), {KEY_UP, KEY_MENU});
    RunPage(frmFactCount, keys);
    EXPECT_EQ(LeftAt(frmFactCount), 6);
}

// ---------------------------------------------------------------------------
// Other tests page

TEST_F(FactPageTest, OtherBatteryRowsStoreOnlyAReadingAndEditsAreSavedOnLeaving)
{
    UserInfo& u = tables_.User();
    u.lBatteryRef1 = 300;
    u.lBatteryRef2 = 480;
    u.lFullChargeMargin = 199;
    frmFactory->lArgument = 1;
    const RingPage& page = *FindRingPage(frmFactOther);
    // No battery reading here (the environment unit is not open): nothing is stored.
    RunPage(frmFactOther, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_CONFIRM, KEY_MENU}, 1);
    EXPECT_STREQ(RingLabelText(page, 4), "4.  Full Battery Cali.  Failed!");
    EXPECT_EQ(u.lBatteryRef1, 300);
    // Reset puts both readings back; row 7 stops at 200 and is saved on leaving.
    RunPage(frmFactOther, {KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_CONFIRM, KEY_DOWN, KEY_RIGHT, KEY_RIGHT, KEY_MENU},
            1);
    EXPECT_STREQ(RingLabelText(page, 6), "6.  Reset Battery Level.  OK!");
    EXPECT_EQ(u.lBatteryRef1, 310);
    EXPECT_EQ(u.lBatteryRef2, 475);
    EXPECT_EQ(u.lFullChargeMargin, 200);
    EXPECT_STREQ(RingValueText(page, 4), "310");
    // Left and Right on the logo row install nothing; link rows stay.
    EXPECT_EQ(RunPage(frmFactOther, {KEY_UP, KEY_LEFT, KEY_RIGHT, KEY_MENU}, 1), WINDOW_FORWARD);
    EXPECT_STREQ(RingLabelText(page, 10), "10.  Update Logo");
    EXPECT_EQ(frmFactOther->pNextWnd, frmFactory);
}

// Row 9 without a clock to read (the board here has none): Confirm, Left or Right
// each says so and leave the machine table as it was.
TEST_F(FactPageTest, OtherLeaveFactoryTimeWithoutTheClockChangesNothing)
{
    const RingPage& page = *FindRingPage(frmFactOther);
    for (uint8_t key : {KEY_CONFIRM, KEY_RIGHT, KEY_LEFT}) {
        SCOPED_TRACE(int(key));
        tables_.Machine().lLeaveFactoryDate = 0x1234;
        frmFactory->lArgument = 1;
        KeyList({KEY_UP, KEY_UP, key, KEY_MENU});
        ::testing::internal::CaptureStdout();
        Run(frmFactOther, frmFactory);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("RTC device read failed"), std::string::npos) << out;
        EXPECT_STREQ(RingLabelText(page, 9), "9.  Set time failed...");
        EXPECT_EQ(tables_.Machine().lLeaveFactoryDate, 0x1234);
    }
}

// ---------------------------------------------------------------------------
// Logo package

class LogoPackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("logo." + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "root" / "bitmap");
        std::ofstream(dir_ / "root" / "bitmap" / "Logo.bmp") << "old";
    }
    void TearDown() override { fs::remove_all(dir_); }
    using Entries = std::vector<std::pair<std::string, std::string>>;
    // Writes one zip per entry list, in one run of the packer; entries are (name, kind)
    // with kind "bmp", "text", "dir" or "link". The zips' paths.
    std::vector<std::string> Zips(const std::vector<Entries>& packages)
    {
        const fs::path script = dir_ / "mk.py";
        std::ofstream py(script);
        py << "import zipfile\n"
           << "bmp=b'BM'+bytes(52)+bytes(16)\n";
        std::vector<std::string> paths;
        for (const Entries& entries : packages) {
            paths.push_back((dir_ / ("logo" + std::to_string(paths.size()) + ".zip")).string());
            py << "z=zipfile.ZipFile('" << paths.back() << "','w')\n";
            for (const auto& [name, kind] : entries) {
                if (kind == "link") {
                    py << "i=zipfile.ZipInfo('" << name << "')\ni.create_system=3\ni.external_attr=0o120777<<16\n"
                       << "z.writestr(i,'/etc/passwd')\n";
                } else if (kind == "dir") {
                    py << "z.writestr('" << name << "',b'')\n";
                } else {
                    py << "z.writestr('" << name << "'," << (kind == "bmp" ? "bmp" : "b'#!/bin/sh\\nreboot\\n'")
                       << ")\n";
                }
            }
            py << "z.close()\n";
        }
        py.close();
        const std::string cmd = "python3 " + script.string();
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return paths;
    }
    std::string Old() const
    {
        std::ifstream in(dir_ / "root" / "bitmap" / "Logo.bmp");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string Root() const { return (dir_ / "root").string(); }
    fs::path dir_;
};

TEST_F(LogoPackageTest, OnlyBmpFilesUnderBitmapAreInstalledAndAnythingElseRefusesAll)
{
    struct Case {
        const char* what;
        Entries entries;
    };
    const std::vector<Case> refused = {
        {"parent path", {{"bitmap/Logo.bmp", "bmp"}, {"../x.bmp", "bmp"}}},
        {"hidden parent", {{"bitmap/../../x.bmp", "bmp"}}},
        {"absolute path", {{"/tmp/x.bmp", "bmp"}}},
        {"a script", {{"bitmap/Logo.bmp", "bmp"}, {"bitmap/run.sh", "text"}}},
        {"a link", {{"bitmap/Logo.bmp", "link"}}},
        {"outside bitmap", {{"Logo.bmp", "bmp"}}},
        {"not a picture", {{"bitmap/Logo.bmp", "text"}}},
    };
    std::vector<Entries> packages;
    for (const Case& c : refused) {
        packages.push_back(c.entries);
    }
    packages.push_back({{"bitmap/", "dir"}, {"bitmap/Logo.bmp", "bmp"}, {"bitmap/Boot/Start.bmp", "bmp"}});
    const std::vector<std::string> zips = Zips(packages);
    ASSERT_EQ(zips.size(), refused.size() + 1);
    ::testing::internal::CaptureStdout();
    for (size_t i = 0; i < refused.size(); ++i) {
        SCOPED_TRACE(refused[i].what);
        EXPECT_EQ(UnpackLogoPackage(zips[i], Root()), 1);
        EXPECT_EQ(Old(), "old");
        EXPECT_FALSE(fs::exists(dir_ / "x.bmp"));
        EXPECT_FALSE(fs::exists(dir_ / "root" / "bitmap" / "run.sh"));
        EXPECT_FALSE(fs::exists(dir_ / "root" / ".logo-staging"));
    }
    EXPECT_EQ(UnpackLogoPackage((dir_ / "missing.zip").string(), Root()), 1);
    ::testing::internal::GetCapturedStdout();
    // A good package replaces the picture and adds the new one.
    EXPECT_EQ(UnpackLogoPackage(zips.back(), Root()), 0);
    EXPECT_EQ(Old().substr(0, 2), "BM");
    EXPECT_TRUE(fs::exists(dir_ / "root" / "bitmap" / "Boot" / "Start.bmp"));
    EXPECT_FALSE(fs::exists(dir_ / "root" / ".logo-staging"));
}

// The power fails after each file step of an installation. The medium keeps a
// rename at once (its journal) but a file's data only once it was synced: data
// written and not synced is lost. Each live picture is then the old one or the
// new one, never an empty one.
std::set<std::string> unsyncedFiles;
int stepsBeforeCut = 0;

void CutPowerAfterStep(const char* op, const char* path, const char* to)
{
    if (std::strcmp(op, "write") == 0) unsyncedFiles.insert(path);
    if (std::strcmp(op, "sync") == 0) unsyncedFiles.erase(path);
    if (std::strcmp(op, "rename") == 0 && unsyncedFiles.erase(path) != 0) unsyncedFiles.insert(to);
    if (--stepsBeforeCut > 0) return;
    for (const std::string& lost : unsyncedFiles) ::truncate(lost.c_str(), 0);
    ::raise(SIGKILL);
}

TEST_F(LogoPackageTest, PowerCutAfterEveryFileStepLeavesTheOldOrTheNewPicture)
{
    fs::create_directories(dir_ / "root" / "bitmap" / "Boot");
    std::ofstream(dir_ / "root" / "bitmap" / "Boot" / "Start.bmp") << "old";
    const std::string zip = Zips({{{"bitmap/Logo.bmp", "bmp"}, {"bitmap/Boot/Start.bmp", "bmp"}}}).front();
    const fs::path pictures[] = {dir_ / "root" / "bitmap" / "Logo.bmp", dir_ / "root" / "bitmap" / "Boot" / "Start.bmp"};
    auto state = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        if (text == "old") return std::string("old");
        return text.size() == 70 && text.substr(0, 2) == "BM" ? std::string("new") : "broken (" + text + ")";
    };
    std::set<std::string> outcomes;
    for (int step = 1; step < 100; ++step) {
        SCOPED_TRACE(step);
        for (const fs::path& p : pictures) std::ofstream(p, std::ios::trunc) << "old";
        std::fflush(stdout);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            stepsBeforeCut = step;
            SetLogoFileStepHook(CutPowerAfterStep);
            ::_exit(UnpackLogoPackage(zip, Root()));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        for (const fs::path& p : pictures) {
            const std::string s = state(p);
            EXPECT_TRUE(s == "old" || s == "new") << p << ": " << s;
            outcomes.insert(s);
        }
        if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ(state(pictures[0]), "new");
            EXPECT_EQ(state(pictures[1]), "new");
            break;
        }
    }
    // The cuts fell on both sides of the renames.
    EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"}));
}

}  // namespace
}  // namespace screentest
