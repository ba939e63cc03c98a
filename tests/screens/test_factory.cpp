// The factory menu: the dispatcher's ring, the frame's key bar, loops and log, the
// test list with its purview sequence, and the keypad, arc, motor position and
// brightness wave tests on a board whose units record what they are sent.
#include "fact_fixture.h"

#include <atomic>
#include <functional>

#include "core/appgraphics.h"
#include "gui/guiframe.h"
#include "gui/guistring.h"
#include "platform/platreq.h"
#include "screens/factory/factframe.h"
#include "screens/factory/factsequence.h"
#include "screens/factory/frmfact_test.h"
#include "screens/factory/frmfact_test_arc.h"
#include "screens/factory/frmfact_test_keypad.h"
#include "screens/factory/frmfact_test_motor.h"
#include "screens/factory/frmfact_test_wave.h"
#include "screens/factory/frmfactory.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace screentest {
namespace {

class FactoryScreenTest : public FactScreenTest {
protected:
    void SetUp() override
    {
        FactScreenTest::SetUp();
        Board().arc->Take();
    }
    void TearDown() override
    {
        GuiSetClockSource(nullptr);
        letGoAtUs = -1;
        FactScreenTest::TearDown();
    }
    // A clock for the keypad's and the touch panel's repeats: every reading is 10 ms
    // after the one before. When `letGoAtUs` is reached the key or the finger is let go
    // (`letGo` queues what the keypad or the touch panel then reads).
    static int64_t SteppingClock()
    {
        const int64_t now = clockUs += 10000;
        int64_t at = letGoAtUs;
        if (at >= 0 && now >= at && letGoAtUs.compare_exchange_strong(at, -1)) {
            letGo();
        }
        return now;
    }
    // Holds from now on for `ms` on the stepping clock, then lets go and leaves by CANCEL.
    static void HoldFor(int ms, std::function<void()> release)
    {
        GuiSetClockSource(SteppingClock);
        letGo = [release] {
            release();
            Keys({KEY_CANCEL});
        };
        letGoAtUs = clockUs + ms * int64_t{1000};
    }
    static bool StoppedAfterTheLastRun(const std::vector<std::pair<unsigned long, int32_t>>& requests)
    {
        const auto lastRun = std::find_if(requests.rbegin(), requests.rend(),
                                          [](const auto& r) { return r.first == plat::PLAT_MOT_RUN; });
        return std::any_of(requests.rbegin(), lastRun, [](const auto& r) {
            return r.first == plat::PLAT_MOT_STOP && r.second == MOT_ALL;
        });
    }
    static inline std::atomic<int64_t> clockUs{0};
    static inline std::atomic<int64_t> letGoAtUs{-1};
    static inline std::function<void()> letGo;
    // Runs a screen and notes whether it left on the press of the last key queued (its
    // release stays queued for the next run, as the keypad still holds the key).
    static int Run(GuiWindow* w, GuiWindow* parent = nullptr)
    {
        const int r = ScreenTest::Run(w, parent);
        std::lock_guard<std::mutex> lock(ScriptKeys::mtx);
        leftOnLastKey = ScriptKeys::codes.size() == 2 && (ScriptKeys::codes.front() & kRawPressed) == 0;
        return r;
    }
    // True when the last run left on the press of the last key queued: only its release
    // was left unread.
    static bool LeftOnLastKey() { return leftOnLastKey; }
    static inline bool leftOnLastKey = false;
    static void Raw(std::initializer_list<uint16_t> codes)
    {
        std::lock_guard<std::mutex> lock(ScriptKeys::mtx);
        for (uint16_t c : codes) {
            ScriptKeys::codes.push_back(c);
            ScriptKeys::codes.push_back(ScriptKeys::kSplit);
        }
    }
    static void Sequence(std::span<const uint8_t> keys)
    {
        for (uint8_t key : keys) {
            Keys({key});
        }
    }
    // One turn of the dispatcher entered from `parent`: the ring index it chose.
    static uint8_t Dispatch(GuiWindow* parent, uint32_t level, uint8_t direction)
    {
        frmFactory->pParentWnd = parent;
        frmFactory->lArgument = level;
        FactKeyLR = direction;
        frmFactory_Initialize();
        return FactoryRingIndex();
    }
    // Builds a window, lets the test post touches on its buttons, then runs it.
    static int RunWithTouches(GuiWindow* w, GuiWindow* parent,
                              const std::vector<std::pair<uint16_t, std::pair<int, int>>>& touches)
    {
        WND_ACTIVE = w;
        w->pParentWnd = parent;
        w->pNextWnd = nullptr;
        w->Initialize();
        for (const auto& [state, at] : touches) {
            GuiTouchMapEntry* e = MatchTouchMapList(static_cast<uint16_t>(at.first), static_cast<uint16_t>(at.second),
                                                    ScreenTouchpad());
            EXPECT_NE(e, nullptr);
            if (e != nullptr) {
                Touch(state, e->wKind, e->wId, e->pObject);
            }
        }
        w->Paint();
        const int r = w->Process();
        w->Release();
        return r;
    }
    static bool AnyPixel(GuiWindow* w, ScreenPlace at, uint8_t colour)
    {
        for (int y = at.y; y < at.y + at.h; ++y) {
            for (int x = at.x; x < at.x + at.w; ++x) {
                if (ForePixel(w, x, y) == colour) {
                    return true;
                }
            }
        }
        return false;
    }
    static std::vector<int32_t> Sent(const std::vector<std::pair<unsigned long, int32_t>>& requests,
                                     unsigned long request)
    {
        std::vector<int32_t> words;
        for (const auto& [req, word] : requests) {
            if (req == request) {
                words.push_back(word);
            }
        }
        return words;
    }
};

// ---------------------------------------------------------------------------
// The dispatcher

TEST_F(FactoryScreenTest, RingStepsWrapAtTheLevelsLastPage)
{
    // Entry from the root menu starts at the list, level 0, whatever was before.
    EXPECT_EQ(Dispatch(frmRootmenu, 1, 0), 0);
    EXPECT_EQ(FactoryPurviewFlag(), 0);
    EXPECT_EQ(frmFactory->lArgument, 0u);
    EXPECT_EQ(GetUserMode(), 1);
    struct Step {
        uint32_t level;
        uint8_t direction;
        uint8_t index;
    };
    const Step walk[] = {
        {0, 0, 8},   // previous from the list at level 0: the default parameters page
        {0, 1, 0},   // next from 8 at level 0: the list again
        {1, 0, 12},  // at level 1 the ring reaches the serial number page
        {1, 1, 0},
        {1, 1, 1},
        {0, 0, 0},
        {0, 0, 8},
        {1, 1, 9},   // the level raised meanwhile: next from 8 is the arc page
        {1, 1, 10},
    };
    for (const Step& s : walk) {
        SCOPED_TRACE(testing::Message() << "level " << s.level << " direction " << int(s.direction));
        EXPECT_EQ(Dispatch(frmFactTest, s.level, s.direction), s.index);
    }
    // A step from the root menu again starts over.
    EXPECT_EQ(Dispatch(frmRootmenu, 1, 1), 0);
}

TEST_F(FactoryScreenTest, DispatcherSwitchesOnAtOnceOrRefusesAPageNotBuilt)
{
    Dispatch(frmRootmenu, 0, 1);
    ASSERT_EQ(frmFactory_Process(), WINDOW_FORWARD);
    EXPECT_EQ(frmFactory->pNextWnd, frmFactTest);
    EXPECT_EQ(frmFactory->lEntryCode, uint32_t(WINDOW_FORWARD));
    EXPECT_EQ(frmFactory->bPaintFlag, 0);
    // A page that is not built (its window put aside here): the step goes back to the
    // page that asked and the ring stays where it was, so the loop never spins.
    GuiWindow* const first = *WndItem[1];
    GuiWindow* const last = *WndItem[12];
    *WndItem[1] = nullptr;
    *WndItem[12] = nullptr;
    Dispatch(frmFactTest, 1, 1);
    EXPECT_EQ(frmFactory_Process(), WINDOW_BACK);
    EXPECT_EQ(FactoryRingIndex(), 0);
    Dispatch(frmFactTest, 1, 0);
    EXPECT_EQ(frmFactory_Process(), WINDOW_BACK);
    EXPECT_EQ(FactoryRingIndex(), 0);
    *WndItem[1] = first;
    *WndItem[12] = last;
    // A built page is switched to at once.
    Dispatch(frmFactTest, 1, 1);
    ASSERT_EQ(frmFactory_Process(), WINDOW_FORWARD);
    EXPECT_EQ(frmFactory->pNextWnd, frmFactElectrode);
    Dispatch(frmFactElectrode, 1, 0);
    // The level travels in lArgument to the page.
    Dispatch(frmFactTest, 1, 0);
    Dispatch(frmFactTest, 1, 1);
    ASSERT_EQ(frmFactory_Process(), WINDOW_FORWARD);
    EXPECT_EQ(frmFactory->lArgument, 1u);
}

// ---------------------------------------------------------------------------
// The test list

TEST_F(FactoryScreenTest, ListFocusWrapsThroughTheCaptionRow)
{
    struct Case {
        std::vector<uint8_t> keys;
        GuiWindow** opened;
    };
    const Case cases[] = {
        {{KEY_UP, KEY_CONFIRM}, &frmFactTestKeypad},                       // 0 -> 10
        {{KEY_UP, KEY_UP, KEY_CONFIRM}, &frmFactTestWave},                 // 10 -> 9
        {{KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_CONFIRM}, &frmFactTestMirror}, // 0 -> 3
        {{KEY_UP, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_CONFIRM}, &frmFactTestMirror},  // 10 -> 0 -> 3
        {{KEY_DOWN, KEY_UP, KEY_UP, KEY_CONFIRM}, &frmFactTestKeypad},     // 1 -> 0 -> 10
        {{KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_CONFIRM}, &frmFactTestMotor},
        {{KEY_CONFIRM, KEY_CANCEL}, &frmRootmenu},                         // nothing opens on the caption row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        Sequence(c.keys);
        EXPECT_EQ(Run(frmFactTest, frmFactory), WINDOW_FORWARD);
        EXPECT_EQ(frmFactTest->pNextWnd, *c.opened);
        EXPECT_TRUE(LeftOnLastKey());
    }
}

TEST_F(FactoryScreenTest, CaptionRowStepsTheRingAndMenuKeepsTheDirection)
{
    struct Case {
        uint8_t key;
        uint8_t before, after;
    };
    const Case cases[] = {{KEY_LEFT, 1, 0}, {KEY_RIGHT, 0, 1}, {KEY_MENU, 0, 0}, {KEY_MENU, 1, 1}};
    for (const Case& c : cases) {
        FactKeyLR = c.before;
        Keys({c.key});
        EXPECT_EQ(Run(frmFactTest, frmFactory), WINDOW_FORWARD);
        EXPECT_EQ(frmFactTest->pNextWnd, frmFactory);
        EXPECT_EQ(FactKeyLR, c.after);
    }
}

TEST_F(FactoryScreenTest, PurviewSequenceRaisesTheLevelAndClearsTheMark)
{
    constexpr ScreenPlace mark{549, 0, 251, 38};
    frmFactory->lArgument = 0;
    // Paint shows the level-0 mark; a sequence broken by a key out of turn raises nothing.
    frmFactTest->pParentWnd = frmFactory;
    frmFactTest_Initialize();
    frmFactTest_Paint();
    EXPECT_EQ(ForePixel(frmFactTest, mark.x, mark.y), 31);
    EXPECT_EQ(ForePixel(frmFactTest, mark.x + mark.w - 1, mark.y + mark.h - 1), 31);
    frmFactTest_Release();
    std::vector<uint8_t> broken(kFactoryPurviewSequence.begin(), kFactoryPurviewSequence.end());
    broken.insert(broken.begin() + 5, KEY_HEAT);
    broken.push_back(KEY_CANCEL);
    Sequence(broken);
    EXPECT_EQ(Run(frmFactTest, frmFactory), WINDOW_FORWARD);
    EXPECT_EQ(frmFactTest->lArgument, 0u);
    // The whole sequence on the caption row: level 1 here and in the dispatcher, the
    // band above the caption shows the background.
    Sequence(kFactoryPurviewSequence);
    Keys({KEY_CANCEL});
    frmFactTest->pParentWnd = frmFactory;
    frmFactTest_Initialize();
    frmFactTest_Paint();
    EXPECT_EQ(frmFactTest_Process(), WINDOW_FORWARD);
    EXPECT_EQ(frmFactTest->lArgument, 1u);
    EXPECT_EQ(frmFactory->lArgument, 1u);
    EXPECT_EQ(ForePixel(frmFactTest, mark.x, mark.y), 255);
    EXPECT_EQ(ForePixel(frmFactTest, mark.x + mark.w - 1, mark.y + mark.h - 1), 255);
    frmFactTest_Release();
    // Back from a test (parent not the dispatcher) the page keeps its level.
    frmFactory->lArgument = 0;
    Keys({KEY_CANCEL});
    Run(frmFactTest, frmFactTestKeypad);
    EXPECT_EQ(frmFactTest->lArgument, 1u);
}

TEST_F(FactoryScreenTest, KeyBarStandsInOneRowAndTheListSwitchesOnTheRelease)
{
    struct Button {
        int x;
        uint16_t id;
    };
    const Button bar[] = {{56, 3}, {169, 10}, {282, 8}, {400, 13}, {517, 9}, {630, 11}, {743, 7}};
    frmFactTest->pParentWnd = frmFactory;
    frmFactTest_Initialize();
    for (const Button& b : bar) {
        GuiTouchMapEntry* e = MatchTouchMapList(static_cast<uint16_t>(b.x), 452, ScreenTouchpad());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->wId, b.id);
        EXPECT_EQ(static_cast<GuiButton*>(e->pObject)->wY, 424);
    }
    EXPECT_EQ(MatchTouchMapList(400, 200, ScreenTouchpad()), nullptr);   // the rows are no touch targets
    frmFactTest_Release();
    // The Cancel press chooses the switch; it happens when the finger lifts. A key
    // queued behind the press is read first, so the press alone did not leave.
    Keys({KEY_DOWN});
    EXPECT_EQ(RunWithTouches(frmFactTest, frmFactory, {{kTouchDown, {56, 452}}, {kTouchUp, {56, 452}}}),
              WINDOW_FORWARD);
    EXPECT_EQ(frmFactTest->pNextWnd, frmRootmenu);
}

// ---------------------------------------------------------------------------
// The frame

TEST_F(FactoryScreenTest, LogScrollsAfterTenLines)
{
    FactLog log{};
    for (int i = 1; i <= 12; ++i) {
        PrintToScreen(log, frmFactTestKeypad, ("line " + std::to_string(i)).c_str());
    }
    EXPECT_EQ(log._iLineCnt, 12);
    for (int i = 0; i < kFactLogLines; ++i) {
        EXPECT_EQ(coretest::TextOf(log.ValMnuPut[i]), "line " + std::to_string(i + 3));
    }
    ClearFactLog(log);
    EXPECT_EQ(log._iLineCnt, 0);
    EXPECT_EQ(log.ValMnuPut[0], nullptr);
}

TEST_F(FactoryScreenTest, ViewsStepInTheirRing)
{
    const uint8_t four[] = {17, 18, 19, 20};
    const uint8_t motor[] = {17, 18, 19, 25};
    const uint8_t two[] = {17, 18};
    struct Case {
        std::span<const uint8_t> views;
        uint8_t from, to;
    };
    const Case cases[] = {{four, 17, 18}, {four, 20, 17}, {motor, 19, 25}, {motor, 25, 17},
                          {motor, 20, 17}, {two, 18, 17},  {two, 19, 17}};
    for (const Case& c : cases) {
        EXPECT_EQ(NextFactView(c.views, c.from), c.to) << int(c.from);
    }
}

// ---------------------------------------------------------------------------
// The keypad test

TEST_F(FactoryScreenTest, KeypadTestLeavesOnlyByItsSequence)
{
    struct Case {
        std::vector<uint8_t> keys;
        int result;
    };
    const Case cases[] = {
        {{KEY_UP, KEY_DOWN, KEY_RESET}, WINDOW_FORWARD},
        {{KEY_UP, KEY_MENU, KEY_DOWN, KEY_RESET}, WINDOW_FORWARD},
        // A key out of turn and RESET alone stay; the sequence after them leaves.
        {{KEY_UP, KEY_LEFT, KEY_DOWN, KEY_RESET, KEY_RESET, KEY_UP, KEY_DOWN, KEY_RESET}, WINDOW_FORWARD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        Sequence(c.keys);
        EXPECT_EQ(Run(frmFactTestKeypad, frmFactTest), c.result);
        EXPECT_EQ(frmFactTestKeypad->pNextWnd, frmFactTest);
        EXPECT_TRUE(LeftOnLastKey());
    }
    // RESET and SET together switch the machine off.
    Raw({static_cast<uint16_t>(kRawPressed | kRawPair | (RawOf(KEY_SET) << kRawKey2Shift) | RawOf(KEY_RESET))});
    EXPECT_EQ(Run(frmFactTestKeypad, frmFactTest), WINDOW_SHUTDOWN);
}

// ---------------------------------------------------------------------------
// The arc series

TEST_F(FactoryScreenTest, ArcSeriesFiresTimedArcsUntilCancelIsReleased)
{
    constexpr int32_t word = 0x0FA085DC;
    // Two full pauses, then CANCEL released in the third: three arcs.
    Keys({KEY_SET});
    Gaps(2 * 6000 + 5);
    Keys({KEY_CANCEL});
    EXPECT_EQ(Run(frmFactTestArc, frmFactTest), WINDOW_FORWARD);
    EXPECT_EQ(frmFactTestArc->pNextWnd, frmFactTest);
    EXPECT_EQ(FactArcSeriesCount(), 3u);
    std::vector<int32_t> arcs;
    for (const auto& [req, v] : Board().arc->TakeRequests()) {
        if (req == plat::PLAT_HVT_START) {
            arcs.push_back(v);
        }
    }
    EXPECT_EQ(arcs, (std::vector<int32_t>{word, word, word}));
    // A CANCEL press alone does not leave the pause; the series goes on to the next arc.
    Keys({KEY_SET});
    Raw({static_cast<uint16_t>(kRawPressed | RawOf(KEY_CANCEL))});
    Gaps(6000);
    Raw({RawOf(KEY_CANCEL)});
    EXPECT_EQ(Run(frmFactTestArc, frmFactTest), WINDOW_FORWARD);
    EXPECT_EQ(FactArcSeriesCount(), 2u);
}

TEST_F(FactoryScreenTest, ArcSeriesFiresNoArcWithTheLidOpen)
{
    Board().lid->answer = 1;
    Keys({KEY_SET});
    Gaps(500);
    Keys({KEY_CANCEL});
    EXPECT_EQ(Run(frmFactTestArc, frmFactTest), WINDOW_FORWARD);
    EXPECT_EQ(FactArcSeriesCount(), 0u);
    for (const auto& [req, v] : Board().arc->TakeRequests()) {
        EXPECT_NE(req, plat::PLAT_HVT_START);
    }
}

TEST_F(FactoryScreenTest, ArcSeriesEndsOnItsTwoHundredthArcWithoutAPause)
{
    constexpr int32_t word = 0x0FA085DC;
    // The series three arcs before its end: three arcs and the two pauses between them,
    // none after the last; SET again fires nothing.
    WND_ACTIVE = frmFactTestArc;
    frmFactTestArc->pParentWnd = frmFactTest;
    frmFactTestArc->pNextWnd = nullptr;
    frmFactTestArc_Initialize();
    SetFactArcSeriesCount(197);
    UserInfo before{};
    GetTable_UserInfo(&before);
    Keys({KEY_SET});
    Gaps(2 * 6000);
    Keys({KEY_SET, KEY_CANCEL});
    frmFactTestArc_Paint();
    testSleeps.clear();
    EXPECT_EQ(frmFactTestArc_Process(), WINDOW_FORWARD);
    frmFactTestArc_Release();
    EXPECT_EQ(FactArcSeriesCount(), 200u);
    EXPECT_EQ(Sent(Board().arc->TakeRequests(), plat::PLAT_HVT_START), (std::vector<int32_t>{word, word, word}));
    EXPECT_EQ(std::count(testSleeps.begin(), testSleeps.end(), 1u), 2 * 6000);
    // The arc counters of the user table count every arc of the series.
    UserInfo after{};
    GetTable_UserInfo(&after);
    EXPECT_EQ(after.lTotalArcCount, before.lTotalArcCount + 3);
}

// ---------------------------------------------------------------------------
// The motor position test

TEST_F(FactoryScreenTest, ConfirmStoresHomesFromThePositionsRead)
{
    struct Case {
        uint8_t mask;
        int16_t position;
    };
    const Case cases[] = {{4, 123}, {32, -40}, {1, -250}, {8, 300}, {2, 1001}, {16, -1000}};
    for (const Case& c : cases) {
        Board().mot->perWord[{plat::PLAT_MOT_HOME_DATA, c.mask}] = static_cast<int32_t>(
            static_cast<uint32_t>(static_cast<uint16_t>(c.position)) << 16);
    }
    Keys({KEY_CONFIRM, KEY_CANCEL});
    EXPECT_EQ(Run(frmFactTestMotor, frmFactTest), WINDOW_FORWARD);
    FactMotorDis dis{};
    GetTable_FactMotorDis(&dis);
    EXPECT_EQ(dis.lLPressHome, 10000);
    EXPECT_EQ(dis.lRPressHome, 10000);
    EXPECT_EQ(dis.lXFocusHome, 9750);
    EXPECT_EQ(dis.lYFocusHome, 10300);
    EXPECT_EQ(dis.lXAlignHome, 10000);   // beyond +-1000: back to the reference
    EXPECT_EQ(dis.lYAlignHome, 9000);
    // A position the driver cannot read saves nothing.
    Board().mot->perWord[{plat::PLAT_MOT_HOME_DATA, 1}] = static_cast<int32_t>(uint32_t(20) << 16);
    Board().mot->failing.insert(plat::PLAT_MOT_HOME_DATA);
    Keys({KEY_CONFIRM, KEY_CANCEL});
    Run(frmFactTestMotor, frmFactTest);
    FactMotorDis after{};
    GetTable_FactMotorDis(&after);
    EXPECT_EQ(after.lXFocusHome, 9750);
}

TEST_F(FactoryScreenTest, MotorJogTapMovesFourStepsAndReleaseStopsAll)
{
    Board().mot->answers[plat::PLAT_MOT_POSITION] = static_cast<int32_t>((700u << 16) | 300u);
    struct Case {
        std::vector<uint8_t> keys;    // before the tap
        uint8_t tap;
        uint32_t run;                 // the run word of the tap
    };
    const Case cases[] = {
        {{}, KEY_UP, (uint32_t(MOT_LPRESS.load()) << 24) | (0xFFu << 16) | 4u},   // press forward
        {{}, KEY_DOWN, (uint32_t(MOT_LPRESS.load()) << 24) | (0x00u << 16) | 4u},
        {{KEY_RIGHT, KEY_RIGHT}, KEY_UP, (1u << 24) | (0x00u << 16) | 4u},   // X focus: up runs backward
        {{KEY_LEFT}, KEY_DOWN, (16u << 24) | (0xFFu << 16) | 4u},           // Y align
    };
    for (const Case& c : cases) {
        Sequence(c.keys);
        Keys({c.tap, KEY_CANCEL});
        Board().mot->Take();
        EXPECT_EQ(Run(frmFactTestMotor, frmFactTest), WINDOW_FORWARD);
        const auto requests = Board().mot->Take();
        const std::vector<int32_t> runs = Sent(requests, plat::PLAT_MOT_RUN);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(static_cast<uint32_t>(runs[0]), c.run);
        // The release stops every motor and powers them off.
        const std::vector<int32_t> stops = Sent(requests, plat::PLAT_MOT_STOP);
        ASSERT_GE(stops.size(), 2u);
        EXPECT_EQ(stops.back(), MOT_ALL);
        EXPECT_EQ(FactMotorJogFlag(), 0);
    }
}

TEST_F(FactoryScreenTest, HeldKeyRunsTheWholeTravelFromItsFirstRepeatOnly)
{
    // Free travel: 700 steps up, 300 down. UP held for a second (repeats every 200 ms)
    // on each motor kind, then let go.
    Board().mot->answers[plat::PLAT_MOT_POSITION] = static_cast<int32_t>((700u << 16) | 300u);
    struct Case {
        std::vector<uint8_t> select;
        uint8_t key;
        uint32_t tap, run;   // the words of the press and of the first repeat
    };
    const uint32_t left = uint32_t(MOT_LPRESS.load()) << 24;
    const Case cases[] = {
        {{}, KEY_UP, left | (0xFFu << 16) | 4u, left | (0xFFu << 16) | 700u},
        {{KEY_RIGHT, KEY_RIGHT}, KEY_DOWN, (1u << 24) | (0xFFu << 16) | 4u, (1u << 24) | (0xFFu << 16) | 300u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key));
        Sequence(c.select);
        Raw({static_cast<uint16_t>(kRawPressed | RawOf(c.key))});
        HoldFor(1000, [&c] { Raw({RawOf(c.key)}); });
        Board().mot->Take();
        EXPECT_EQ(Run(frmFactTestMotor, frmFactTest), WINDOW_FORWARD);
        const auto requests = Board().mot->Take();
        std::vector<uint32_t> runs;
        for (int32_t w : Sent(requests, plat::PLAT_MOT_RUN)) {
            runs.push_back(static_cast<uint32_t>(w));
        }
        // Four steps on the press, the whole travel at the first repeat, the later
        // repeats of the held key ignored while that run goes on.
        EXPECT_EQ(runs, (std::vector<uint32_t>{c.tap, c.run}));
        EXPECT_EQ(letGoAtUs, -1) << "the key was never let go";
        // Letting go stops every motor.
        EXPECT_TRUE(StoppedAfterTheLastRun(requests));
        EXPECT_EQ(FactMotorJogFlag(), 0);
    }
}

TEST_F(FactoryScreenTest, HeldButtonRestartsTheWholeTravelAtEveryRepeat)
{
    Board().mot->answers[plat::PLAT_MOT_POSITION] = static_cast<int32_t>((700u << 16) | 300u);
    constexpr int kUpButton[2] = {282, 452};
    constexpr int kDownButton[2] = {517, 452};
    struct Case {
        const int* at;
        uint32_t tap, run;
    };
    const uint32_t left = uint32_t(MOT_LPRESS.load()) << 24;
    const Case cases[] = {
        {kUpButton, left | (0xFFu << 16) | 4u, left | (0xFFu << 16) | 700u},
        {kDownButton, left | (0x00u << 16) | 4u, left | (0x00u << 16) | 300u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at[0]);
        WND_ACTIVE = frmFactTestMotor;
        frmFactTestMotor->pParentWnd = frmFactTest;
        frmFactTestMotor->pNextWnd = nullptr;
        frmFactTestMotor_Initialize();
        GuiTouchMapEntry* e = MatchTouchMapList(static_cast<uint16_t>(c.at[0]), static_cast<uint16_t>(c.at[1]),
                                                ScreenTouchpad());
        ASSERT_NE(e, nullptr);
        // The finger stays on the button for about 700 ms: the press and three repeats.
        Touch(kTouchDown, e->wKind, e->wId, e->pObject);
        HoldFor(700, [e] { Touch(kTouchUp, e->wKind, e->wId, e->pObject); });
        frmFactTestMotor_Paint();
        Board().mot->Take();
        EXPECT_EQ(frmFactTestMotor_Process(), WINDOW_FORWARD);
        frmFactTestMotor_Release();
        EXPECT_EQ(letGoAtUs, -1) << "the finger never lifted";
        const auto requests = Board().mot->Take();
        std::vector<uint32_t> runs;
        for (int32_t w : Sent(requests, plat::PLAT_MOT_RUN)) {
            runs.push_back(static_cast<uint32_t>(w));
        }
        ASSERT_GE(runs.size(), 3u);
        EXPECT_EQ(runs.front(), c.tap);
        for (size_t i = 1; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i], c.run) << i;
        }
        // The lift stops every motor after the last run.
        EXPECT_TRUE(StoppedAfterTheLastRun(requests));
        EXPECT_EQ(FactMotorJogFlag(), 0);
    }
}

TEST_F(FactoryScreenTest, MotorScreenSelectionViewsAndUnknownRawCode)
{
    struct Case {
        std::vector<uint8_t> keys;
        uint8_t select, view;
    };
    const Case cases[] = {
        {{KEY_LEFT}, 5, 17},
        {{KEY_LEFT, KEY_RIGHT}, 0, 17},
        {{KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}, 5, 17},
        {{KEY_XY}, 0, 18},
        {{KEY_XY, KEY_XY, KEY_XY}, 0, 25},
        {{KEY_XY, KEY_XY, KEY_XY, KEY_XY}, 0, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        Sequence(c.keys);
        Keys({KEY_CANCEL});
        EXPECT_EQ(Run(frmFactTestMotor, frmFactTest), WINDOW_FORWARD);
        EXPECT_EQ(FactMotorSelect(), c.select);
        EXPECT_EQ(FactMotorView(), c.view);
    }
    // A release with no key held is a code the keypad does not know: every motor stops,
    // then the screen drops what comes until a release (here CONFIRM's press is dropped
    // with it, so nothing is stored).
    Board().mot->Take();
    Raw({RawOf(KEY_UP), static_cast<uint16_t>(kRawPressed | RawOf(KEY_CONFIRM)), RawOf(KEY_CONFIRM)});
    Keys({KEY_CANCEL});
    FactMotorDis before{};
    GetTable_FactMotorDis(&before);
    EXPECT_EQ(Run(frmFactTestMotor, frmFactTest), WINDOW_FORWARD);
    const auto requests = Board().mot->Take();
    const std::vector<int32_t> stops = Sent(requests, plat::PLAT_MOT_STOP);
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.front(), MOT_ALL);
    FactMotorDis after{};
    GetTable_FactMotorDis(&after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(FactoryScreenTest, MotorScreenResetPutsTheViewOffsetsBackAndStays)
{
    UserInfo info{};
    GetTable_UserInfo(&info);
    info.lXOffsetV = 3;
    info.lYOffsetV = 200;
    info.lXOffsetH = 0;
    info.lYOffsetH = 90;
    SetTable_UserInfo(&info);
    Keys({KEY_RESET, KEY_CANCEL});
    EXPECT_EQ(Run(frmFactTestMotor, frmFactTest), WINDOW_FORWARD);
    EXPECT_EQ(frmFactTestMotor->pNextWnd, frmFactTest);
    GetTable_UserInfo(&info);
    EXPECT_EQ(info.lXOffsetV, 107);
    EXPECT_EQ(info.lYOffsetV, 107);
    EXPECT_EQ(info.lXOffsetH, 48);
    EXPECT_EQ(info.lYOffsetH, 48);
}

TEST_F(FactoryScreenTest, ArcKeyAndButtonRefuseWithTheLidOpen)
{
    constexpr int32_t word = (1500 << 16) | 0x8000 | 500;
    for (int32_t lid : {1, 0}) {
        Board().lid->answer = lid;
        Board().arc->Take();
        Keys({KEY_ARC, KEY_CANCEL});
        EXPECT_EQ(Run(frmFactTestMotor, frmFactTest), WINDOW_FORWARD);
        const std::vector<int32_t> arcs = Sent(Board().arc->TakeRequests(), plat::PLAT_HVT_START);
        EXPECT_EQ(arcs, lid != 0 ? std::vector<int32_t>{} : std::vector<int32_t>{word});
    }
}

// ---------------------------------------------------------------------------
// The brightness wave test

TEST_F(FactoryScreenTest, WaveCursorStopsAtItsBoundsAndSpeedsUp)
{
    struct Case {
        uint16_t from;
        int step;
        bool right;
        uint16_t to;
    };
    const Case cases[] = {{91, 1, false, 91},   {92, 10, false, 91}, {101, 10, false, 91}, {102, 10, false, 92},
                          {739, 1, true, 739},  {735, 10, true, 736}, {729, 10, true, 739}, {240, 1, true, 241}};
    for (const Case& c : cases) {
        EXPECT_EQ(MoveWaveCursor(c.from, c.step, c.right), c.to) << c.from << " step " << c.step;
    }
    // Held: ten moves of one column (the press and nine repeats), then moves of ten.
    for (uint8_t count = 0; count <= 20; ++count) {
        EXPECT_EQ(WaveCursorStep(count), count < 10 ? 1 : 10) << int(count);
    }
}

TEST_F(FactoryScreenTest, WaveGeometryFollowsTheOffsetsAndTheMonitorSide)
{
    struct Case {
        int32_t monitor, h, v;
        uint16_t cursor;
        uint16_t offH, offV, column;
    };
    const Case cases[] = {
        {1, 32, 135, 240, 32, 161, 176},   // rear
        {0, 32, 135, 240, 64, 161, 208},   // front: 96 - 32
        {1, 96, 0, 739, 96, 26, 628},      // a far-right cursor keeps the 4 columns in the picture
        {1, 0, 0, 60, 0, 26, 0},
    };
    for (const Case& c : cases) {
        tables_.Machine().lMonitorPosition = c.monitor;
        tables_.User().lXOffsetH = c.h;
        tables_.User().lXOffsetV = c.v;
        frmFactTestWave->pParentWnd = frmFactTest;
        frmFactTestWave_Initialize();
        const WaveGeometry g = FactWaveGeometry();
        EXPECT_EQ(g.wOffH, c.offH);
        EXPECT_EQ(g.wOffV, c.offV);
        EXPECT_EQ(FactWaveColumn(g, c.cursor), c.column);
        frmFactTestWave_Release();
    }
}

TEST_F(FactoryScreenTest, WaveCursorSurvivesVisitsAndFailuresAreShown)
{
    SetFactWaveCursor(240);
    Keys({KEY_RIGHT, KEY_RIGHT, KEY_LEFT, KEY_CANCEL});
    EXPECT_EQ(Run(frmFactTestWave, frmFactTest), WINDOW_FORWARD);
    EXPECT_EQ(FactWaveCursor(), 241);
    // The cursor line stands in its column on the next visit.
    frmFactTestWave->pParentWnd = frmFactTest;
    frmFactTestWave_Initialize();
    frmFactTestWave_Paint();
    EXPECT_EQ(ForePixel(frmFactTestWave, 241, 200), 74);
    frmFactTestWave_Release();
    // No camera picture here: CONFIRM finds no fibre, SET no stick.
    Keys({KEY_CONFIRM, KEY_CANCEL});
    Run(frmFactTestWave, frmFactTest);
    EXPECT_EQ(FactWaveLastResult(), "fiber error");
    testSleeps.clear();
    Keys({KEY_SET, KEY_CANCEL});
    Run(frmFactTestWave, frmFactTest);
    EXPECT_EQ(FactWaveLastResult(), "Saving to USB Disk failed");
    EXPECT_NE(std::find(testSleeps.begin(), testSleeps.end(), 3000u), testSleeps.end());
}

}  // namespace
}  // namespace screentest
