// The splice menu: where its keys, tabs and rows lead, the splice lock that keeps
// Edit and Delete shut, and entries to pages that are not built.
#include "screens_fixture.h"

#include <set>

#include "core/apptext.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guimatrix.h"
#include "store/paratables.h"

using namespace screentest;

namespace {

APPTABLE_OPTION& Option() { return *reinterpret_cast<APPTABLE_OPTION*>(OnlineModule[kOnlineOption]); }

int StandInProc() { return 0; }

// The pages the menu leads to that are built elsewhere.
GuiWindow** const kTargets[] = {&frmSplcSelect, &frmSplcEdit, &frmSplcDelete, &frmOption, &frmSysPassword};

// An English language file whose every text is two codes of one glyph. The glyph is
// a solid block in the size-15 normal copy and blank in the other copies, so only
// text of that size and weight leaves pixels.
void WriteLanguageFiles(const fs::path& root) { WriteLanguageFile(root, "English.fnt", {"15/normal"}); }

// What the active screen showed in its fore frame while a notice waited: the rows
// that hold "_TXT_BLUE" pixels right of the tab column.
std::vector<unsigned> noticeWaits;
std::set<int> noticeRows;
void SeeNotice(unsigned ms)
{
    noticeWaits.push_back(ms);
    const GuiFrame* fore = WND_ACTIVE->pForeFrame;
    const auto blue = static_cast<uint8_t>(GetFontObject("_TXT_BLUE")->lForeColor);
    ASSERT_EQ(fore->bDepth, 8);
    for (int y = 0; y < fore->wBufHeight; ++y) {
        for (int x = 210; x < fore->wBufWidth; ++x) {
            if (fore->pBuffer[static_cast<size_t>(y) * fore->wBufWidth + x] == blue) {
                noticeRows.insert(y);
            }
        }
    }
}

// Each page the menu leads to stands in as a window of its own when it is not built,
// so that the target of every entry can be told apart. The window table's clean-up
// deletes them with the others.
class SpliceMenuTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        WriteLanguageFiles(dir_);
        ASSERT_EQ(SyncLanguageChange(kLanguageEnglish), 0);
        for (GuiWindow** target : kTargets) {
            if (*target == nullptr) {
                *target = BuildStdWindow(WINDOW_STYLE_USER, StandInProc, StandInProc, StandInProc, StandInProc);
            }
        }
        ASSERT_NE(frmSplice, nullptr) << "the splice menu is not in the window table";
        noticeWaits.clear();
        noticeRows.clear();
        SetScreenSleeper(SeeNotice);
    }
    void TearDown() override
    {
        Option().lEnableSpliceLock = 0;
        if (frmSplice->bInitFlag != 0) {
            frmSplice->Release();
        }
        ScreenTest::TearDown();
    }
    // Builds the page, touches it at (x, y) and lets go. MENU, queued behind, ends
    // the page should the touch lead nowhere; it is dropped when the touch left.
    int TouchAt(int x, int y)
    {
        frmSplice->Initialize();
        GuiTouchMapEntry* hit = MatchTouchMapList(static_cast<uint16_t>(x), static_cast<uint16_t>(y), ScreenTouchpad());
        EXPECT_NE(hit, nullptr);
        if (hit == nullptr) {
            frmSplice->Release();
            return -1;
        }
        Touch(kTouchDown, hit->wKind, hit->wId, hit->pObject);
        Touch(kTouchUp, hit->wKind, hit->wId, hit->pObject);
        Gaps(2);   // the two touch passes come before the key
        Keys({KEY_MENU});
        const int code = Run(frmSplice);
        std::lock_guard<std::mutex> lock(ScriptKeys::mtx);
        ScriptKeys::codes.clear();
        return code;
    }
    // The middle of list row `row` (1 = Select).
    int TouchRow(int row) { return TouchAt(400, 57 + 56 * (row - 1) + 27); }
};

// Texts 537 and 538 in size 15 normal, the first line ending on row `firstLine` and
// the second on `lastRow`, within the fore rows pushed from `pushedFrom`; shown 1 s.
void ExpectNotice(int pushedFrom, int firstLine, int lastRow)
{
    EXPECT_EQ(noticeWaits, std::vector<unsigned>{1000});
    ASSERT_FALSE(noticeRows.empty()) << "no notice drawn";
    EXPECT_GE(*noticeRows.begin(), pushedFrom);
    EXPECT_LE(*noticeRows.rbegin(), lastRow);
    EXPECT_LE(*noticeRows.begin(), firstLine) << "first line";
    EXPECT_GT(*noticeRows.rbegin(), firstLine) << "second line";
}

struct KeyCase {
    const char* name;
    std::vector<uint8_t> keys;
    int code;
    GuiWindow** next;   // null: not looked at
};

TEST_F(SpliceMenuTest, KeysLeadWhereTheRowsAndTabsSay)
{
    const KeyCase cases[] = {
        {"MENU opens the root menu", {KEY_MENU}, WINDOW_FORWARD, &frmRootmenu},
        {"RESET goes back to the workbench", {KEY_RESET}, WINDOW_WORKBENCH, nullptr},
        {"CANCEL on the tabs opens the root menu", {KEY_CANCEL}, WINDOW_FORWARD, &frmRootmenu},
        {"CANCEL on the list gives the keys back to the tabs",
         {KEY_RIGHT, KEY_DOWN, KEY_CANCEL, KEY_DOWN, KEY_DOWN, KEY_CONFIRM}, WINDOW_FORWARD, &frmStorage},
        {"its own tab stays on the page", {KEY_CONFIRM, KEY_MENU}, WINDOW_FORWARD, &frmRootmenu},
        {"LEFT, SET, HEAT, ARC and X/Y stay on the page",
         {KEY_LEFT, KEY_SET, KEY_HEAT, KEY_ARC, KEY_XY, KEY_RIGHT, KEY_CONFIRM}, WINDOW_FORWARD, &frmSplcSelect},
        {"RIGHT focuses Select", {KEY_RIGHT, KEY_CONFIRM}, WINDOW_FORWARD, &frmSplcSelect},
        {"DOWN moves to Edit", {KEY_RIGHT, KEY_DOWN, KEY_CONFIRM}, WINDOW_FORWARD, &frmSplcEdit},
        {"RIGHT on the list keeps the row", {KEY_RIGHT, KEY_DOWN, KEY_RIGHT, KEY_CONFIRM}, WINDOW_FORWARD,
         &frmSplcEdit},
        {"UP from Select wraps to Delete", {KEY_RIGHT, KEY_UP, KEY_CONFIRM}, WINDOW_FORWARD, &frmSplcDelete},
        {"DOWN from Delete wraps to Select", {KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_CONFIRM}, WINDOW_FORWARD,
         &frmSplcSelect},
        {"tab 2 opens the option page", {KEY_DOWN, KEY_CONFIRM}, WINDOW_FORWARD, &frmOption},
        {"tab 3 opens the data storage page", {KEY_DOWN, KEY_DOWN, KEY_CONFIRM}, WINDOW_FORWARD, &frmStorage},
        {"UP from tab 1 wraps to the menu-lock gate", {KEY_UP, KEY_CONFIRM}, WINDOW_FORWARD, &frmSysPassword},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        frmSysPassword->lArgument = 0;
        for (uint8_t k : c.keys) {
            Keys({k});
        }
        EXPECT_EQ(Run(frmSplice, frmRootmenu), c.code);
        if (c.next != nullptr) {
            EXPECT_EQ(frmSplice->pNextWnd, *c.next);
        }
        EXPECT_EQ(frmSysPassword->lArgument, c.next == &frmSysPassword ? kPasswordModeMenuLock : 0u);
        EXPECT_TRUE(noticeWaits.empty());
    }
}

TEST_F(SpliceMenuTest, TouchedTabsAndCancelCorner)
{
    struct Case {
        const char* name;
        int x, y;
        GuiWindow** next;
    };
    const Case cases[] = {
        {"the Cancel corner opens the root menu", 100, 36, &frmRootmenu},
        {"the Splice Mode tab stays (MENU ends)", 100, 72 + 34, &frmRootmenu},
        {"the Data Storage tab", 100, 72 + 2 * 68 + 34, &frmStorage},
        {"the Menu Lock tab", 100, 72 + 3 * 68 + 34, &frmSysPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TouchAt(c.x, c.y), WINDOW_FORWARD);
        EXPECT_EQ(frmSplice->pNextWnd, *c.next);
    }
}

TEST_F(SpliceMenuTest, SpliceLockKeepsEditAndDeleteShut)
{
    struct Case {
        const char* name;
        uint8_t lock;
        std::vector<uint8_t> keys;   // empty: touch `row`
        int row;
        GuiWindow** next;
        bool notice;
    };
    const Case cases[] = {
        {"locked: Select still opens", 1, {KEY_RIGHT, KEY_CONFIRM}, 0, &frmSplcSelect, false},
        {"locked: Edit by CONFIRM is refused", 1, {KEY_RIGHT, KEY_DOWN, KEY_CONFIRM}, 0, &frmSplice, true},
        {"locked: Delete by CONFIRM is refused", 1, {KEY_RIGHT, KEY_UP, KEY_CONFIRM}, 0, &frmSplice, true},
        {"any non-zero byte locks", 0x80, {KEY_RIGHT, KEY_UP, KEY_CONFIRM}, 0, &frmSplice, true},
        {"locked: Edit by touch is refused", 1, {}, 2, &frmSplice, true},
        {"locked: Delete by touch is refused", 1, {}, 3, &frmSplice, true},
        {"locked: Select by touch opens", 1, {}, 1, &frmSplcSelect, false},
        {"unlocked: Edit opens", 0, {KEY_RIGHT, KEY_DOWN, KEY_CONFIRM}, 0, &frmSplcEdit, false},
        {"unlocked: Delete by touch opens", 0, {}, 3, &frmSplcDelete, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Option().lEnableSpliceLock = c.lock;
        noticeWaits.clear();
        noticeRows.clear();
        int code = 0;
        if (c.keys.empty()) {
            code = TouchRow(c.row);
        } else {
            for (uint8_t k : c.keys) {
                Keys({k});
            }
            code = Run(frmSplice, frmRootmenu);
        }
        EXPECT_EQ(code, WINDOW_FORWARD);
        EXPECT_EQ(frmSplice->pNextWnd, *c.next);
        if (c.notice) {
            // Texts 537 and 538, one under the other, in the 60 rows pushed from 241.
            ExpectNotice(241, 271, 301);
        } else {
            EXPECT_TRUE(noticeWaits.empty());
        }
    }
}

TEST_F(SpliceMenuTest, LockChangedElsewhereCountsAtTheNextBuild)
{
    // The page reads its own copy of the option table when it is built.
    Option().lEnableSpliceLock = 0;
    frmSplice->Initialize();
    Option().lEnableSpliceLock = 1;
    Keys({KEY_RIGHT, KEY_DOWN, KEY_CONFIRM});
    EXPECT_EQ(Run(frmSplice), WINDOW_FORWARD);
    EXPECT_EQ(frmSplice->pNextWnd, frmSplcEdit);
    Keys({KEY_RIGHT, KEY_DOWN, KEY_CONFIRM});
    EXPECT_EQ(Run(frmSplice), WINDOW_FORWARD);
    EXPECT_EQ(frmSplice->pNextWnd, frmSplice);
}

// The Data Storage page of the same group refuses Clear under the record lock with
// the same two lines, lower on the page.
TEST_F(SpliceMenuTest, RecordLockNoticeOnTheDataStoragePage)
{
    Option().lEnableRecordLock = 1;
    Keys({KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_CONFIRM});
    EXPECT_EQ(Run(frmStorage, frmSplice), WINDOW_FORWARD);
    EXPECT_EQ(frmStorage->pNextWnd, frmStorage);
    ExpectNotice(371, 401, 431);
    Option().lEnableRecordLock = 0;
}

// With the real window table: the pages the menu leads to are not built, so the
// window loop stays on the splice menu and builds it again.
TEST_F(ScreenTest, SpliceMenuEntriesToAbsentPagesRebuildThePage)
{
    ASSERT_NE(frmSplice, nullptr);
    const std::vector<uint8_t> entries[] = {
        {KEY_RIGHT, KEY_CONFIRM},              // Select
        {KEY_RIGHT, KEY_DOWN, KEY_CONFIRM},    // Edit
        {KEY_RIGHT, KEY_UP, KEY_CONFIRM},      // Delete
        {KEY_DOWN, KEY_CONFIRM},               // the option page
        {KEY_UP, KEY_CONFIRM},                 // the menu-lock gate
    };
    GuiWindow* saved[std::size(kTargets)];
    for (size_t i = 0; i < std::size(kTargets); ++i) {
        saved[i] = std::exchange(*kTargets[i], nullptr);
    }
    for (const auto& keys : entries) {
        for (uint8_t k : keys) {
            Keys({k});
        }
        WND_ACTIVE = frmSplice;
        frmSplice->pParentWnd = frmRootmenu;
        WindowLoopState state;
        WindowLoopTurn(state);
        EXPECT_EQ(WND_ACTIVE, frmSplice);
        EXPECT_EQ(frmSplice->bInitFlag, 0) << "released, to be built again";
        EXPECT_TRUE(state.bRunning && !state.bBackToWorkbench);
    }
    for (size_t i = 0; i < std::size(kTargets); ++i) {
        *kTargets[i] = saved[i];
    }
}

}  // namespace
