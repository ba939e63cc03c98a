// The user guide's windows, which no key of the splicer reaches, run through the
// window loop: every page form's pages turned with their counters and captions, the
// left menus, the Cancel targets and the touch order; the two hubs' focus columns;
// the guide video screen's keys.
#include "screens_fixture.h"

#include "screens/help/guidehub.h"
#include "screens/help/frmuser_function.h"
#include "screens/help/guidepage.h"

namespace screentest {
namespace {

struct Member {
    const char* name;
    GuiWindow** window;
    std::vector<int32_t> captions;
    uint8_t own;             // its entry of the left menu
    GuiWindow** cancel;
};

const std::vector<Member>& Members()
{
    static const std::vector<Member> members = {
        {"power", &frmUserPowerSupply, {326, 328, 329, 331, 332}, 2, &frmSystem},
        {"maintain",
         &frmUserMaintainMenu,
         {365, 366, 367, 368, 369, 370, 371, 173, 141, 175, 24, 372, 373, 374, 375, 483, 377},
         4,
         &frmSystem},
        {"setup", &frmUserSetupMenu, {378, 379, 380, 381, 382, 383}, 5, &frmSystem},
        {"daily", &frmUserDailyMaintain, {390, 392, 394, 397, 398, 399, 400, 401, 402, 403}, 6, &frmSystem},
        {"tools", &frmUserSpliceTools, {334, 335, 336, 337, 338, 339}, 1, &frmUserSpliceProcess},
        {"pretreatment", &frmUserSplicePretreatment, {341, 342, 343, 344, 345}, 2, &frmUserSpliceProcess},
        {"howto", &frmUserSpliceHowto, {350, 351, 352, 353}, 3, &frmUserSpliceProcess},
        {"check", &frmUserSpliceCheck, {354, 354, 354, 357}, 4, &frmUserSpliceProcess},
        {"exec", &frmUserSpliceExec, {30, 360}, 5, &frmUserSpliceProcess},
        {"protect", &frmUserSpliceProtect, {361, 362, 363}, 6, &frmUserSpliceProcess},
        {"overview", &frmUserFuncOverview, {323, 324}, 1, &frmUserFunction},
        {"mode", &frmUserFuncMode, {29, 307, 75, 311}, 2, &frmUserFunction},
        {"connector", &frmUserFuncConnector, {303, 308, 312}, 3, &frmUserFunction},
        {"communication", &frmUserFuncCommunication, {314, 315}, 4, &frmUserFunction},
        {"contact", &frmUserFuncContact, {316}, 5, &frmUserFunction},
    };
    return members;
}

std::string Counter(int page, size_t pages) { return std::to_string(page) + "/" + std::to_string(pages); }

struct Guide : ScreenTest {
    // Opens a window as the loop does, queues keys ending in one that leaves, runs
    // Process and reads the page form's state before the window is released.
    int Drive(GuiWindow* w, std::initializer_list<uint8_t> keys, GuidePageView* page = nullptr,
              GuideHubView* hub = nullptr)
    {
        ::testing::internal::CaptureStdout();
        WND_ACTIVE = w;
        w->pNextWnd = nullptr;
        w->Initialize();
        w->Paint();
        Keys(keys);
        const int r = w->Process();
        if (page != nullptr) {
            EXPECT_TRUE(ShownGuidePage(*page));
        }
        if (hub != nullptr) {
            EXPECT_TRUE(ShownGuideHub(*hub));
        }
        w->Release();
        output = ::testing::internal::GetCapturedStdout();
        return r;
    }
    std::string output;
};

TEST_F(Guide, EveryPageFormOpensOnPageOneTurnsWithWrapAndCancelsToItsParent)
{
    for (const Member& m : Members()) {
        SCOPED_TRACE(m.name);
        GuiWindow* w = *m.window;
        ASSERT_NE(w, nullptr);
        const size_t n = m.captions.size();
        GuidePageView view{};

        // Opened: page 1 of N, its caption, the highlight on the member's own entry.
        ASSERT_EQ(Drive(w, {KEY_MENU}, &view), WINDOW_FORWARD);
        EXPECT_EQ(w->pNextWnd, frmRootmenu);
        EXPECT_EQ(view.bPage, 0);
        EXPECT_EQ(view.counter, Counter(1, n));
        EXPECT_EQ(view.lCaption, m.captions[0]);
        EXPECT_EQ(view.bFocus, m.own);

        // LEFT on page 1 shows page N; RIGHT from there wraps to page 1.
        Drive(w, {KEY_LEFT, KEY_MENU}, &view);
        EXPECT_EQ(view.counter, Counter(static_cast<int>(n), n));
        EXPECT_EQ(view.lCaption, m.captions[n - 1]);
        Drive(w, {KEY_LEFT, KEY_RIGHT, KEY_MENU}, &view);
        EXPECT_EQ(view.counter, Counter(1, n));

        // Every page in turn, each with its caption.
        for (size_t page = 1; page < n; ++page) {
            for (size_t k = 0; k < page; ++k) Keys({KEY_RIGHT});
            Drive(w, {KEY_MENU}, &view);
            EXPECT_EQ(view.bPage, page);
            EXPECT_EQ(view.counter, Counter(static_cast<int>(page + 1), n));
            EXPECT_EQ(view.lCaption, m.captions[page]);
        }

        // CONFIRM on the own entry does nothing; CANCEL goes to the member's parent.
        ASSERT_EQ(Drive(w, {KEY_CONFIRM, KEY_CANCEL}), WINDOW_FORWARD);
        EXPECT_EQ(w->pNextWnd, *m.cancel);
        // RESET goes to the workbench.
        EXPECT_EQ(Drive(w, {KEY_RESET}), WINDOW_WORKBENCH);
    }
}

TEST_F(Guide, LeftMenuMovesWithWrapAndConfirmOpensTheHighlightedChapter)
{
    // The power-supply page starts on entry 2: UP twice wraps to entry 6.
    GuidePageView view{};
    Drive(frmUserPowerSupply, {KEY_UP, KEY_UP, KEY_MENU}, &view);
    EXPECT_EQ(view.bFocus, 6);
    ASSERT_EQ(Drive(frmUserPowerSupply, {KEY_UP, KEY_UP, KEY_CONFIRM}), WINDOW_FORWARD);
    EXPECT_EQ(frmUserPowerSupply->pNextWnd, frmUserDailyMaintain);
    ASSERT_EQ(Drive(frmUserPowerSupply, {KEY_UP, KEY_CONFIRM}), WINDOW_FORWARD);
    EXPECT_EQ(frmUserPowerSupply->pNextWnd, frmUserFunction);
    // Five entries on the function pages: DOWN from the video entry wraps to entry 1.
    Drive(frmUserFuncCommunication, {KEY_DOWN, KEY_DOWN, KEY_MENU}, &view);
    EXPECT_EQ(view.bFocus, 1);
    // Their video entry opens the guide video screen without looking for the file.
    ASSERT_EQ(Drive(frmUserFuncCommunication, {KEY_DOWN, KEY_CONFIRM}), WINDOW_FORWARD);
    EXPECT_EQ(frmUserFuncCommunication->pNextWnd, frmUserFuncVideo);
}

TEST_F(Guide, TheLeftArrowTakesTheSharedColumnOnlyOnTheExecPage)
{
    for (const Member& m : Members()) {
        SCOPED_TRACE(m.name);
        GuiWindow* w = *m.window;
        WND_ACTIVE = w;
        ::testing::internal::CaptureStdout();
        w->Initialize();
        const GuiTouchMapEntry* entry = MatchTouchMapList(200, 50, ScreenTouchpad());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->wId, w == frmUserSpliceExec ? 0 : kTouchIdCancel);
        w->Release();
        ::testing::internal::GetCapturedStdout();
    }
}

TEST_F(Guide, HubsMoveBetweenChapterMenuAndListAndOpenTheirRows)
{
    struct Hub {
        GuiWindow** window;
        uint8_t own;
        GuiWindow** first;
    };
    for (const Hub& h : {Hub{&frmUserFunction, 1, &frmUserFuncOverview}, Hub{&frmUserSpliceProcess, 3, &frmUserSpliceTools}}) {
        GuiWindow* w = *h.window;
        ASSERT_NE(w, nullptr);
        GuideHubView view{};
        // Opened: own chapter highlighted, no list focus; CONFIRM does nothing.
        ASSERT_EQ(Drive(w, {KEY_CONFIRM, KEY_MENU}, nullptr, &view), WINDOW_FORWARD);
        EXPECT_EQ(view.bMenuFocus, 0);
        EXPECT_EQ(view.bChapterFocus, h.own);
        EXPECT_EQ(view.bListFocus, 0);
        // RIGHT, CONFIRM opens the first sub-chapter.
        ASSERT_EQ(Drive(w, {KEY_RIGHT, KEY_CONFIRM}), WINDOW_FORWARD);
        EXPECT_EQ(w->pNextWnd, *h.first);
        // CANCEL in the list returns to the chapter menu; a second CANCEL opens the system screen.
        Drive(w, {KEY_RIGHT, KEY_CANCEL, KEY_MENU}, nullptr, &view);
        EXPECT_EQ(view.bMenuFocus, 0);
        EXPECT_EQ(view.bListFocus, 0);
        ASSERT_EQ(Drive(w, {KEY_RIGHT, KEY_CANCEL, KEY_CANCEL}), WINDOW_FORWARD);
        EXPECT_EQ(w->pNextWnd, frmSystem);
    }
    // The Function hub's video row without the guide video: nothing, the bar stays there.
    if (::access(kGuideVideoFile, F_OK) != 0) {
        GuideHubView view{};
        Drive(frmUserFunction, {KEY_RIGHT, KEY_UP, KEY_CONFIRM, KEY_MENU}, nullptr, &view);
        EXPECT_EQ(view.bMenuFocus, 1);
        EXPECT_EQ(view.bListFocus, 5);
    }
}

TEST_F(Guide, GuideVideoScreenLeavesOnlyByResetOrCancel)
{
    GuiWindow* w = frmUserFuncVideo;
    ASSERT_NE(w, nullptr);
    Board().beep->Take();
    // MENU and HEAT only beep; CANCEL leads to the Function hub.
    ASSERT_EQ(Drive(w, {KEY_MENU, KEY_HEAT, KEY_CANCEL}), WINDOW_FORWARD);
    EXPECT_EQ(w->pNextWnd, frmUserFunction);
    EXPECT_GE(Board().beep->Take().size(), 3u);
    EXPECT_EQ(Drive(w, {KEY_RESET}), WINDOW_WORKBENCH);
    EXPECT_EQ(w->bInitFlag, 0);
}

}  // namespace
}  // namespace screentest
