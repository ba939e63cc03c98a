// The workbench, the root menu, the maintenance menu and the menu-lock screen.
#include "screens_fixture.h"

#include <cstring>

#include "core/appgraphics.h"
#include "gui/guiframe.h"
#include "gui/guistring.h"
#include "screens/factory/factsequence.h"
#include "screens/workbench/frmworkbench.h"
#include "splice/appsplice.h"
#include "store/appparameter.h"
#include "store/paratables.h"

using namespace screentest;

namespace {

// Views the online option table as APPTABLE_OPTION, so tests can set the lock and auto-start
// switches that the screens under test react to.
APPTABLE_OPTION& Option() { return *reinterpret_cast<APPTABLE_OPTION*>(OnlineModule[kOnlineOption]); }

// Shared by the fake splice pair installed in workbenchSplice. spliceResult is what the fake
// splice returns, and the workbench loop hands it back as its own result (3 unless a test sets
// another).
int spliceRuns = 0;
int spliceResult = 3;
// Stands in for the splice run. It counts each call and returns spliceResult.
int FakeSplice()
{
    ++spliceRuns;
    return spliceResult;
}
int overRuns = 0;
// Stands in for the step after a splice. The SET test expects exactly one call per splice.
int FakeOver()
{
    ++overRuns;
    return 0;
}

// Swaps the workbench's splice pair for the fakes and puts the saved pair back in TearDown, so no
// test here runs a real splice. The lid answer starts at 0, which these tests treat as the cover
// closed.
class WorkbenchTest : public ScreenTest {
protected:
    WorkbenchSplice saved{};
    void SetUp() override
    {
        ScreenTest::SetUp();
        spliceRuns = overRuns = 0;
        spliceResult = 3;
        saved = workbenchSplice;
        workbenchSplice = WorkbenchSplice{FakeSplice, FakeOver};
        Board().lid->answer = 0;
    }
    void TearDown() override
    {
        workbenchSplice = saved;
        ScreenTest::TearDown();
    }
};

// With the lid answering 1 (open), SET is refused and MENU then leaves. With the lid closed, each
// result 3, 2 and 42 comes back from the loop unchanged, after one splice and one follow-up call.
TEST_F(WorkbenchTest, SetStartsTheSpliceOnlyWithTheCoverClosed)
{
    Board().lid->answer = 1;
    Keys({KEY_SET, KEY_MENU});
    EXPECT_EQ(Run(frmWorkbench), WINDOW_FORWARD);
    EXPECT_EQ(spliceRuns, 0) << "cover open: refused";

    Board().lid->answer = 0;
    for (int result : {3, 2, 42}) {
        SCOPED_TRACE(result);
        spliceResult = result;
        spliceRuns = overRuns = 0;
        Keys({KEY_SET});
        EXPECT_EQ(Run(frmWorkbench), result);
        EXPECT_EQ(spliceRuns, 1);
        EXPECT_EQ(overRuns, 1);
    }
}

// The cover script gives one reading per loop pass. An automatic start needs the switch on and a
// change from open (1) to closed (0) after entry, so a screen entered with the cover closed waits
// for it to be opened first.
TEST_F(WorkbenchTest, ClosingTheCoverStartsASpliceWhenAutoStartIsOn)
{
    struct Case {
        int32_t autoStart;
        std::vector<int32_t> cover;   // readings, then closed
        int runs;
    };
    const Case cases[] = {
        {1, {1, 1, 0}, 1},   // entered open, then closed: starts
        {0, {1, 1, 0}, 0},   // auto start off
        {1, {0, 0, 0}, 0},   // entered closed: nothing until opened once
    };
    for (const Case& c : cases) {
        Option().lEnableAutoStart = c.autoStart;
        spliceRuns = 0;
        testSleeps.clear();
        Board().lid->answer = 0;
        Board().lid->script.assign(c.cover.begin(), c.cover.end());
        // Without a start, MENU ends the loop once the cover readings are used up.
        Gaps(static_cast<int>(c.cover.size()) + 1);
        // MENU is queued only when no start is expected. A start ends Process by itself with the
        // fake splice result 3.
        if (c.runs == 0) {
            Keys({KEY_MENU});
        }
        frmWorkbench->Initialize();
        frmWorkbench->Paint();
        WND_ACTIVE = frmWorkbench;
        const int code = frmWorkbench->Process();
        frmWorkbench->Release();
        EXPECT_EQ(spliceRuns, c.runs);
        EXPECT_EQ(code, c.runs != 0 ? 3 : WINDOW_FORWARD);
        if (c.runs != 0) {
            EXPECT_EQ(testSleeps, std::vector<unsigned>{300}) << "an automatic start waits 300 ms";
        }
    }
}

// Each field gets its own value so a swapped field shows. The first text holds the fuse arc value,
// the current brightness from the splice info and the brightness stored before the last splice.
// The second text holds the up and down values.
TEST(ArcValueLabels, ShowTheFuseArcAndTheFourBrightnessValues)
{
    APPFIBER_STRUCT fibre{};
    APPSPLICE_INFO info{};
    fibre.lFuseArcValue = 1450;
    fibre.bArcBright = 200;   // before the last splice
    fibre.bArcBrightUp = 201;
    fibre.bArcBrightDown = 202;
    info.bCurArcBright = 203;
    const ArcValueTexts texts = FormatArcValueTexts(fibre, info);
    EXPECT_STREQ(texts.szArc, "Arc:1450 bright:203 old 200");
    EXPECT_STREQ(texts.szBright, "up: 201 down:202");
}

// Each pass runs one splice with the flag set, then flips the flag between Initialize and Release.
// Release therefore meets a switch other than the one the labels were built under. With the flag
// on, the refresh after the splice sleeps 100 ms once; with it off, there is no sleep.
TEST_F(WorkbenchTest, ArcLabelsAreRefreshedAfterASpliceOnlyWhileTheSwitchIsOn)
{
    ASSERT_EQ(DisplayArcValueFlag, 0) << "off at start";
    // The switch may change while the workbench is up: the labels built at entry are
    // freed at exit either way (the sanitizer sees a leak or a double free otherwise).
    for (const unsigned char flag : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(flag));
        DisplayArcValueFlag = flag;
        testSleeps.clear();
        Keys({KEY_SET});
        EXPECT_EQ(Run(frmWorkbench), 3);
        EXPECT_EQ(testSleeps, flag != 0 ? std::vector<unsigned>{100} : std::vector<unsigned>{});
        frmWorkbench->Initialize();
        DisplayArcValueFlag = static_cast<unsigned char>(1 - flag);
        frmWorkbench->Release();
    }
    // DisplayArcValueFlag is a global, so it is reset for the tests that follow.
    DisplayArcValueFlag = 0;
}

TEST(RecordLoss, NeverWrapsIntoTheNoEstimateMarker)
{
    struct Case {
        float loss;
        uint8_t stored;
    };
    const Case cases[] = {{0.034f, 3}, {0.0f, 0}, {-0.2f, 0}, {1.25f, 125}, {1.26f, 126},
                          {1.27f, 126}, {3.0f, 126}, {2.56f, 126}};
    for (const Case& c : cases) {
        EXPECT_EQ(RecordLossValue(c.loss), c.stored) << c.loss;
    }
}

// Maps the three windows these tests reach to 1, 2 and 3, and any other window to 0. A failed
// comparison then prints a small number instead of a pointer.
int rootTarget(GuiWindow* w) { return w == frmWorkbench ? 1 : w == frmMaintain ? 2 : w == frmRootmenu ? 3 : 0; }

// The first arrow only puts the focus on tile 0; later arrows move it. DOWN goes from 0 to 3, LEFT
// from 0 wraps through 5 and 4 to 3, and UP goes from 4 to 1. Tile 3 opens the workbench and tile
// 1 the maintenance menu. CONFIRM with no focus does nothing, and CANCEL leaves for the workbench.
TEST_F(WorkbenchTest, RootMenuFocusMovesAndOpensTheFocusedTile)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> keys;
        GuiWindow** target;
    };
    const Case cases[] = {
        {"CONFIRM before any arrow does nothing", {KEY_CONFIRM, KEY_CANCEL}, &frmWorkbench},
        {"first arrow only shows tile 0; DOWN goes to 3", {KEY_RIGHT, KEY_DOWN, KEY_CONFIRM}, &frmWorkbench},
        {"LEFT from 0 wraps to 5, 4, 3", {KEY_RIGHT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_CONFIRM}, &frmWorkbench},
        {"RIGHT to 1 opens maintenance", {KEY_LEFT, KEY_RIGHT, KEY_CONFIRM}, &frmMaintain},
        {"UP from 4 gives 1", {KEY_RIGHT, KEY_UP, KEY_RIGHT, KEY_UP, KEY_CONFIRM}, &frmMaintain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint8_t k : c.keys) {
            Keys({k});
        }
        EXPECT_EQ(Run(frmRootmenu), WINDOW_FORWARD);
        EXPECT_EQ(rootTarget(frmRootmenu->pNextWnd), rootTarget(*c.target));
    }
}

// Stdout is captured while every tile takes the focus. Any "out of range" line printed during the
// run counts as drawing past the display edge.
TEST_F(WorkbenchTest, RootMenuDrawsNothingPastTheDisplayEdge)
{
    // Every tile focused in turn, the right-hand column included, then CANCEL.
    Keys({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_DOWN, KEY_LEFT, KEY_LEFT, KEY_CANCEL});
    ::testing::internal::CaptureStdout();
    const int r = Run(frmRootmenu);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, WINDOW_FORWARD);
    EXPECT_EQ(printed.find("out of range"), std::string::npos) << printed;
}

// RIGHT RIGHT puts the focus on tile 1 (the first RIGHT only shows tile 0). With the maintenance
// lock on, confirming it sleeps 2000 ms for the notice. It then names the root menu itself as the
// next window instead of the maintenance menu.
TEST_F(WorkbenchTest, LockedTileShowsTheNoticeAndRebuildsTheMenu)
{
    Option().lEnableMaintenanceLock = 1;
    Keys({KEY_RIGHT, KEY_RIGHT, KEY_CONFIRM});
    EXPECT_EQ(Run(frmRootmenu), WINDOW_FORWARD);
    EXPECT_EQ(frmRootmenu->pNextWnd, frmRootmenu);
    EXPECT_EQ(testSleeps, std::vector<unsigned>{2000});
    Option().lEnableMaintenanceLock = 0;
}

// The second argument of Run is the window the maintenance menu is entered from. Entered from
// frmWorkbench, as on a return from one of its screens, the focus stays on tile 1. Entered from
// frmRootmenu, it goes back to tile 0, whose CONFIRM names the root menu.
TEST_F(WorkbenchTest, MaintenanceSelectionKeptUnlessEnteredFromTheRootMenu)
{
    // First visit: move to tile 1, leave by MENU.
    Keys({KEY_DOWN, KEY_MENU});
    EXPECT_EQ(Run(frmMaintain, frmRootmenu), WINDOW_FORWARD);
    // Back from a maintenance screen by a forward switch: tile 1 stays, CONFIRM opens
    // its screen (not built here, so the loop stays).
    Keys({KEY_CONFIRM});
    EXPECT_EQ(Run(frmMaintain, frmWorkbench), WINDOW_FORWARD);
    EXPECT_EQ(frmMaintain->pNextWnd, frmAutoMaintenance);
    // Built with the root menu as parent: back to tile 0.
    Keys({KEY_CONFIRM});
    EXPECT_EQ(Run(frmMaintain, frmRootmenu), WINDOW_FORWARD);
    EXPECT_EQ(frmMaintain->pNextWnd, frmRootmenu);
}

// Every run is entered from the root menu, so the focus starts on tile 0. UP wraps from 0 to 11
// and DOWN comes back; LEFT wraps from 0 to 6 and RIGHT comes back. The mixed walk also ends on 0.
// A lone UP leaves the focus on another tile, so CONFIRM does not name the root menu.
TEST_F(WorkbenchTest, MaintenanceNavigation)
{
    struct Case {
        std::vector<uint8_t> keys;
        bool backTile;   // CONFIRM lands on tile 0
    };
    const Case cases[] = {
        {{KEY_UP, KEY_DOWN}, true},            // 0 -> 11 -> 0
        {{KEY_LEFT, KEY_RIGHT}, true},         // 0 -> 6 -> 0
        {{KEY_DOWN, KEY_DOWN, KEY_LEFT, KEY_LEFT, KEY_UP, KEY_UP}, true},
        {{KEY_UP}, false},
    };
    for (const Case& c : cases) {
        for (uint8_t k : c.keys) {
            Keys({k});
        }
        Keys({KEY_CONFIRM});
        EXPECT_EQ(Run(frmMaintain, frmRootmenu), WINDOW_FORWARD);
        EXPECT_EQ(frmMaintain->pNextWnd == frmRootmenu, c.backTile);
    }
}

// RIGHT moves from the tab column into the rows on row 1. DOWN DOWN then reaches row 3, the splice
// lock, and UP wraps from row 1 to row 5, the record lock. A stored 5 reads as on, so toggling it
// writes 0. The values are read back with GetTable_SpliceOption after MENU, so the check is on
// what was saved.
TEST_F(WorkbenchTest, MenuLockTogglesAndSaves)
{
    struct Case {
        const char* name;
        uint8_t stored;
        std::vector<uint8_t> keys;
        uint8_t spliceLock;
        uint8_t recordLock;
    };
    const Case cases[] = {
        {"RIGHT DOWN DOWN CONFIRM toggles row 3", 0, {KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_CONFIRM}, 1, 0},
        {"odd value reads on and becomes 0", 5, {KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_CONFIRM}, 0, 0},
        {"UP on row 1 wraps to row 5", 0, {KEY_RIGHT, KEY_UP, KEY_CONFIRM}, 0, 1},
        {"CONFIRM on the tabs toggles nothing", 1, {KEY_CONFIRM}, 1, 0},
        {"leaving without change keeps the byte", 1, {}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both switches are set again for every case because the option table keeps its values
        // between cases.
        Option().lEnableSpliceLock = c.stored;
        Option().lEnableRecordLock = 0;
        for (uint8_t k : c.keys) {
            Keys({k});
        }
        Keys({KEY_MENU});
        EXPECT_EQ(Run(frmMenuLock), WINDOW_FORWARD);
        APPTABLE_OPTION saved{};
        GetTable_SpliceOption(&saved);
        EXPECT_EQ(saved.lEnableSpliceLock, c.spliceLock);
        EXPECT_EQ(saved.lEnableRecordLock, c.recordLock);
    }
}

// The touch map is asked for the cell at 600, 140, which must be a menu-row entry. A down and up
// on its object turns the maintenance lock from 0 to 1, and leaving by RESET must still save it.
TEST_F(WorkbenchTest, MenuLockTouchToggleIsSavedOnReset)
{
    Option().lEnableMaintenanceLock = 0;
    frmMenuLock->Initialize();
    // The value cell of row 2.
    GuiTouchMapEntry* cell = MatchTouchMapList(600, 57 + 56 + 27, ScreenTouchpad());
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->wKind, kTouchKindMenuRow);
    Touch(kTouchDown, kTouchKindMenuRow, 0, cell->pObject);
    Touch(kTouchUp, kTouchKindMenuRow, 0, cell->pObject);
    Gaps(2);   // the two touch passes come before the key
    Keys({KEY_RESET});
    EXPECT_EQ(Run(frmMenuLock), WINDOW_WORKBENCH);
    APPTABLE_OPTION saved{};
    GetTable_SpliceOption(&saved);
    EXPECT_EQ(saved.lEnableMaintenanceLock, 1);
}

// The tab focus starts on tab 4. Three UPs, or one DOWN that wraps, both reach tab 1, which opens
// the splice menu.
TEST_F(WorkbenchTest, MenuLockTabLeadsToThePasswordGate)
{
    // Tab 1 (splice menu) and tab 4 (password, not built): both through the tab column.
    Keys({KEY_UP, KEY_UP, KEY_UP, KEY_CONFIRM});   // 4 -> 3 -> 2 -> 1
    EXPECT_EQ(Run(frmMenuLock), WINDOW_FORWARD);
    EXPECT_EQ(frmMenuLock->pNextWnd, frmSplice);
    Keys({KEY_DOWN, KEY_CONFIRM});   // 4 -> 1
    EXPECT_EQ(Run(frmMenuLock), WINDOW_FORWARD);
    EXPECT_EQ(frmMenuLock->pNextWnd, frmSplice);
}

}  // namespace

namespace {

// Views a slot of the online splice-mode table, with slots 128 bytes apart, as an APPSPLICE.
APPSPLICE& SpliceMode(int slot)
{
    return *reinterpret_cast<APPSPLICE*>(OnlineModule[kOnlineSpliceMode] + 128 * slot);
}

// Mode 0 is marked active with a fuse time of 1500. The arc button fires only when the mode's off
// intensity is 200 or less. A start is recognised as an arc word with bit 0x8000 set and 1500 in
// its upper 16 bits.
TEST_F(WorkbenchTest, ExtraArcUsesTheCurrentModeAndNeverAnUnsetValue)
{
    struct Case {
        uint8_t strength;
        bool fires;
    };
    SpliceMode(0).bModeActive = 1;
    SpliceMode(0).arcFuseArc.wTimeCount = 1500;
    for (const Case c : {Case{100, true}, Case{200, true}, Case{201, false}, Case{255, false}}) {
        SCOPED_TRACE(static_cast<int>(c.strength));
        SpliceMode(0).arcFuseArc.bIntensOff = c.strength;
        frmWorkbench->Initialize();
        // Take empties what the arc device has received so far. The second Take then holds only
        // the words written by this click.
        Board().arc->Take();
        EXPECT_EQ(frmWorkbench_btnArc_Click(), 0);
        bool started = false;
        for (int32_t word : Board().arc->Take()) {
            if ((word & 0x8000) != 0 && (static_cast<uint32_t>(word) >> 16) == 1500) {
                started = true;
            }
        }
        EXPECT_EQ(started, c.fires);
        frmWorkbench->Release();
    }
}

TEST_F(WorkbenchTest, XYStepsThroughTheFourLayouts)
{
    frmWorkbench->Initialize();
    // Each click moves the type info one step from 5 to 6, 7 and 8, and from 8 back to 5.
    for (const auto& [from, to] : {std::pair{5, 6}, std::pair{6, 7}, std::pair{7, 8}, std::pair{8, 5}}) {
        SetTypeInfo(static_cast<uint8_t>(from));
        EXPECT_EQ(frmWorkbench_btnXY_Click(), 0);
        EXPECT_EQ(GetTypeInfo(), to) << from;
    }
    frmWorkbench->Release();
    // Called by a splice wait under another screen: no workbench object is touched.
    SetTypeInfo(7);
    EXPECT_EQ(frmWorkbench_btnXY_Click(), 0);
    EXPECT_EQ(GetTypeInfo(), 7);
}

// While a splice hides the status line, the idle work of its waits draws none of the
// line's items over the splice view; once the line is shown again they are live.
TEST_F(WorkbenchTest, StatusItemsStayOffTheSpliceViewWhileTheLineIsHidden)
{
    frmWorkbench->Initialize();
    frmWorkbench->Paint();
    WND_ACTIVE = frmWorkbench;
    GuiFrame* fore = frmWorkbench->pForeFrame;
    ASSERT_NE(fore, nullptr);
    // Pixels of the top 32 rows in a column span that are not transparent.
    auto drawn = [&](int x0, int x1) {
        int n = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = x0; x <= x1; ++x) {
                n += fore->pBuffer[static_cast<size_t>(y) * fore->wBufWidth + x] != 255 ? 1 : 0;
            }
        }
        return n;
    };
    // Every item due at once, as on a window's first idle turn.
    auto idleTurn = [&] {
        frmWorkbench->lEntryCode = WINDOW_BACK;
        EXPECT_EQ(WindowIdleProcess(STATUS_WORKBENCH, frmWorkbench), 0);
    };
    // Column spans of the battery and clock items in the status line, checked apart from the rest
    // of the line.
    constexpr int kBattery[2] = {730, 780};
    constexpr int kClock[2] = {562, 634};

    // With the line hidden, one idle turn must leave all 800 columns of the top 32 rows
    // transparent (255).
    ShowHideCap(0, 1, frmWorkbench);
    EXPECT_FALSE(StatusLineShown());
    idleTurn();
    EXPECT_EQ(drawn(0, 799), 0) << "a status item drawn over the splice view";

    ShowHideCap(1, 1, frmWorkbench);
    EXPECT_TRUE(StatusLineShown());
    ASSERT_GT(drawn(kBattery[0], kBattery[1]), 0) << "no battery on the shown line";
    ASSERT_GT(drawn(kClock[0], kClock[1]), 0) << "no clock on the shown line";
    // The idle work draws them again by itself.
    std::memset(fore->pBuffer, 255, static_cast<size_t>(fore->wBufWidth) * 32);
    idleTurn();
    EXPECT_GT(drawn(kBattery[0], kBattery[1]), 0) << "the battery is not redrawn";
    EXPECT_GT(drawn(kClock[0], kClock[1]), 0) << "the clock is not redrawn";
    frmWorkbench->Release();
}

// The label shows a colon followed by the name. The name stops at the first zero byte or after
// seven bytes, whichever comes first, so eight letters without a terminator show only seven. Each
// label built is freed with DeleteStringDirect.
TEST_F(WorkbenchTest, ModeNamesReadOnlyWithinTheirField)
{
    struct Case {
        const char bytes[8];
        const char* shown;
    };
    const Case cases[] = {
        {{'S', 'M', 0, 'X', 'X', 'X', 'X', 'X'}, ":SM"},
        {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, ":ABCDEFG"},   // no terminator
        {{0}, ":"},
    };
    for (const Case& c : cases) {
        GuiString* label = ModeNameLabel(c.bytes);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(coretest::TextOf(label), c.shown);
        DeleteStringDirect(label);
    }
}

// The full kFactoryEntrySequence makes the root menu name frmFactory.
TEST_F(WorkbenchTest, HiddenSequenceOpensTheFactoryMenu)
{
    // The factory menu is not built here: the switch names no window and the loop
    // stays, as for a screen that refuses to open.
    for (uint8_t key : kFactoryEntrySequence) {
        Keys({key});
    }
    EXPECT_EQ(Run(frmRootmenu), WINDOW_FORWARD);
    EXPECT_EQ(frmRootmenu->pNextWnd, frmFactory);
    // A broken sequence opens nothing; CANCEL then leaves for the workbench.
    for (size_t i = 0; i + 1 < kFactoryEntrySequence.size(); ++i) {
        Keys({kFactoryEntrySequence[i]});
    }
    Keys({KEY_CANCEL});
    EXPECT_EQ(Run(frmRootmenu), WINDOW_FORWARD);
    EXPECT_EQ(frmRootmenu->pNextWnd, frmWorkbench);
}

}  // namespace

namespace {

// On the menu-lock screen, RIGHT moves from the tabs into the rows and CANCEL goes back to the
// tabs; a second CANCEL leaves for the root menu. Confirming the screen's own tab does nothing.
// DOWN from the last tab wraps to the first, the splice menu, and UP from tab 4 reaches tab 3, the
// data storage page.
TEST_F(WorkbenchTest, TwoColumnFocusMovesBetweenTabsAndRows)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> keys;
        GuiWindow** next;
    };
    const Case cases[] = {
        {"RIGHT, CANCEL back to the tabs, CANCEL leaves", {KEY_RIGHT, KEY_CANCEL, KEY_CANCEL}, &frmRootmenu},
        {"own tab does nothing, MENU leaves", {KEY_RIGHT, KEY_CANCEL, KEY_CONFIRM, KEY_MENU}, &frmRootmenu},
        {"tabs wrap: DOWN from the last is the first", {KEY_DOWN, KEY_CONFIRM}, &frmSplice},
        {"tab 3 opens the data storage page", {KEY_UP, KEY_CONFIRM}, &frmStorage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint8_t k : c.keys) {
            Keys({k});
        }
        EXPECT_EQ(Run(frmMenuLock), WINDOW_FORWARD);
        EXPECT_EQ(frmMenuLock->pNextWnd, *c.next);
    }
}

// In these cases CONFIRM, LEFT or RIGHT opens the pop-up. MENU and RESET leave the workbench from
// inside it. CANCEL and ARC close only the pop-up, so a following MENU or CANCEL acts on the
// workbench. SET closes it and starts the splice, whose fake result 3 ends the loop.
TEST_F(WorkbenchTest, BrightnessPopUpKeys)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> keys;
        int code;
        GuiWindow** next;
    };
    const Case cases[] = {
        {"MENU leaves from the pop-up", {KEY_CONFIRM, KEY_MENU}, WINDOW_FORWARD, &frmRootmenu},
        {"RESET leaves from the pop-up", {KEY_LEFT, KEY_RESET}, WINDOW_WORKBENCH, nullptr},
        {"CANCEL closes it, the workbench goes on", {KEY_RIGHT, KEY_CANCEL, KEY_MENU}, WINDOW_FORWARD, &frmRootmenu},
        {"ARC closes it", {KEY_CONFIRM, KEY_ARC, KEY_CANCEL}, WINDOW_FORWARD, &frmRootmenu},
        {"SET closes it and starts the splice", {KEY_CONFIRM, KEY_SET}, 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spliceRuns = 0;
        for (uint8_t k : c.keys) {
            Keys({k});
        }
        EXPECT_EQ(Run(frmWorkbench), c.code);
        if (c.next != nullptr) {
            EXPECT_EQ(frmWorkbench->pNextWnd, *c.next);
        }
        // A splice runs only in the case whose loop returns the fake result 3.
        EXPECT_EQ(spliceRuns, c.code == 3 ? 1 : 0);
    }
}

}  // namespace
