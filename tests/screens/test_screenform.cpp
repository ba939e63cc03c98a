// The shared screen skeleton, driven through several screens: key rows and switch
// codes, touch maps, the modal sub-window protocol and the switch idiom.
#include "screens_fixture.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "gui/guiframe.h"
#include "screens/workbench/frmworkbench.h"
#include "store/paratables.h"

using namespace screentest;

namespace {

MachinePar& Machine() { return *reinterpret_cast<MachinePar*>(OnlineModule[kOnlineMachine]); }

class SkeletonTest : public ScreenTest {};

TEST_F(SkeletonTest, ScreensAreBuiltFromTheirModules)
{
    for (GuiWindow* w : {frmWorkbench, frmRootmenu, frmMaintain, frmMenuLock}) {
        ASSERT_NE(w, nullptr);
    }
}

// A two-column screen painted again (a step of Auto Maintenance, a notice gone) draws
// its row separators where the first paint drew them, on one screen of each family.
TEST_F(SkeletonTest, TwoColumnScreensPaintTheirRowSeparatorsAgainInPlace)
{
    WriteGreyBmp(dir_ / "bitmap/UserMenu/MnuLine.bmp", 507, 2, 0x80, 24);
    WorkIn workIn(dir_);
    const std::pair<const char*, GuiWindow**> screens[] = {{"Auto Maintenance", &frmAutoMaintenance},
                                                           {"Settings", &frmSystem},
                                                           {"heater modes", &frmHeater},
                                                           {"splice options", &frmOption},
                                                           {"menu lock", &frmMenuLock}};
    for (const auto& [name, window] : screens) {
        SCOPED_TRACE(name);
        GuiWindow* w = *window;
        ASSERT_NE(w, nullptr);
        WND_ACTIVE = w;
        w->pNextWnd = nullptr;
        ::testing::internal::CaptureStdout();
        w->Initialize();
        const auto frames = [w] {
            std::vector<uint8_t> both(w->pForeFrame->pBuffer, w->pForeFrame->pBuffer + w->pForeFrame->lBufSize);
            both.insert(both.end(), w->pBackFrame->pBuffer, w->pBackFrame->pBuffer + w->pBackFrame->lBufSize);
            return both;
        };
        w->Paint();
        const std::vector<uint8_t> first = frames();
        w->Paint();
        const std::vector<uint8_t> again = frames();
        w->Release();
        ::testing::internal::GetCapturedStdout();
        size_t at = 0;
        while (at < first.size() && first[at] == again[at]) ++at;
        EXPECT_TRUE(first == again) << "painted again, it differs at byte " << at;
    }
}

TEST_F(SkeletonTest, KeyRowsLeadWhereEachScreenSays)
{
    struct Case {
        const char* name;
        GuiWindow** window;
        uint8_t key;
        int code;
        GuiWindow** next;   // null: no forward switch expected
    };
    const Case cases[] = {
        {"workbench MENU", &frmWorkbench, KEY_MENU, WINDOW_FORWARD, &frmRootmenu},
        {"workbench CANCEL", &frmWorkbench, KEY_CANCEL, WINDOW_FORWARD, &frmRootmenu},
        {"workbench RESET", &frmWorkbench, KEY_RESET, WINDOW_WORKBENCH, nullptr},
        {"root menu CANCEL", &frmRootmenu, KEY_CANCEL, WINDOW_FORWARD, &frmWorkbench},
        {"root menu RESET", &frmRootmenu, KEY_RESET, WINDOW_WORKBENCH, nullptr},
        {"maintenance CANCEL", &frmMaintain, KEY_CANCEL, WINDOW_FORWARD, &frmRootmenu},
        {"maintenance MENU", &frmMaintain, KEY_MENU, WINDOW_FORWARD, &frmRootmenu},
        {"menu lock MENU", &frmMenuLock, KEY_MENU, WINDOW_FORWARD, &frmRootmenu},
        {"menu lock CANCEL on tabs", &frmMenuLock, KEY_CANCEL, WINDOW_FORWARD, &frmRootmenu},
        {"menu lock RESET", &frmMenuLock, KEY_RESET, WINDOW_WORKBENCH, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiWindow* w = *c.window;
        Keys({c.key});
        EXPECT_EQ(Run(w, frmRootmenu), c.code);
        if (c.next != nullptr) {
            EXPECT_EQ(w->pNextWnd, *c.next);
            EXPECT_EQ(w->lEntryCode, static_cast<uint32_t>(WINDOW_FORWARD));
        }
        EXPECT_EQ(w->bPaintFlag, 0);
        EXPECT_EQ(w->bInitFlag, 0);
    }
}

TEST_F(SkeletonTest, KeyDownBeepsOnceAndKeyUpIsSilent)
{
    Keys({KEY_MENU});
    Run(frmMaintain, frmRootmenu);
    const std::vector<int32_t> oneBeep = Board().beep->Take();
    EXPECT_FALSE(oneBeep.empty());
    // A key that does nothing on the page still beeps, once for its press.
    Keys({KEY_SET, KEY_MENU});
    Run(frmMaintain, frmRootmenu);
    EXPECT_EQ(Board().beep->Take().size(), 2 * oneBeep.size());
}

TEST_F(SkeletonTest, TouchMapsFollowTheScreen)
{
    struct Probe {
        uint16_t x, y;
        int id;   // -1: nothing there
    };
    struct Case {
        const char* name;
        GuiWindow** window;
        uint8_t openTouch;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"root tiles", &frmRootmenu, 1, {{10, 40, 160}, {400, 100, 161}, {790, 470, 165}, {300, 300, 164}}},
        {"root tiles, touch off", &frmRootmenu, 0, {{10, 40, 160}}},
        {"maintenance tiles", &frmMaintain, 1, {{10, 10, 160}, {10, 470, 165}, {410, 10, 166}, {790, 470, 171}}},
        {"workbench corners", &frmWorkbench, 1, {{10, 40, 1}, {10, 400, 3}, {790, 40, 4}, {790, 400, 6}, {400, 240, -1}}},
        {"workbench, touch off", &frmWorkbench, 0, {{10, 40, -1}, {790, 400, -1}}},
        {"menu lock cancel corner", &frmMenuLock, 1, {{100, 30, kTouchIdCancel}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine().bOpenTouch = c.openTouch;
        GuiWindow* w = *c.window;
        w->Initialize();
        ASSERT_EQ(w->bInitFlag, 1);
        for (const Probe& p : c.probes) {
            GuiTouchMapEntry* entry = MatchTouchMapList(p.x, p.y, ScreenTouchpad());
            if (p.id < 0) {
                EXPECT_EQ(entry, nullptr) << p.x << "," << p.y;
            } else {
                ASSERT_NE(entry, nullptr) << p.x << "," << p.y;
                EXPECT_EQ(entry->wId, p.id);
            }
        }
        w->Release();
        EXPECT_EQ(MatchTouchMapList(10, 40, ScreenTouchpad()), nullptr) << "Release drops the touch map";
    }
}

TEST_F(SkeletonTest, KeyResultWinsOverAPendingTouch)
{
    frmMaintain->Initialize();
    GuiTouchMapEntry* tile = MatchTouchMapList(410, 10, ScreenTouchpad());
    ASSERT_NE(tile, nullptr);
    Touch(kTouchDown, kTouchKindButton, tile->wId, tile->pObject);
    Keys({KEY_MENU});
    EXPECT_EQ(Run(frmMaintain, frmRootmenu), WINDOW_FORWARD);
    EXPECT_EQ(frmMaintain->pNextWnd, frmRootmenu);
    GuiTouchMsg left{};
    GetTouchpadEvent(ScreenTouchpad(), &left);
    EXPECT_EQ(left.pObject, nullptr) << "Release empties the touch ring";
}

TEST_F(SkeletonTest, TouchReleaseRunsTheClickAndOtherStatesAreReported)
{
    frmMaintain->Initialize();
    GuiTouchMapEntry* back = MatchTouchMapList(10, 10, ScreenTouchpad());
    ASSERT_NE(back, nullptr);
    Touch(3, kTouchKindButton, back->wId, back->pObject);
    ::testing::internal::CaptureStdout();
    const ScreenForm form{&frmMaintain, 0, 200, nullptr, nullptr, nullptr};
    ScreenHooks hooks{};
    EXPECT_EQ(ProcessScreenPass(form, hooks), 0);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Touch MSG Error"), std::string::npos);
    Touch(kTouchUp, kTouchKindButton, back->wId, back->pObject);
    EXPECT_EQ(Run(frmMaintain, frmRootmenu), WINDOW_FORWARD);
    EXPECT_EQ(frmMaintain->pNextWnd, frmRootmenu);
}

TEST_F(SkeletonTest, SwitchIdiomAndMissingTargets)
{
    GuiWindow* w = frmRootmenu;
    w->bPaintFlag = 1;
    EXPECT_EQ(SwitchToWindow(w, frmMaintain), WINDOW_FORWARD);
    EXPECT_EQ(w->pNextWnd, frmMaintain);
    EXPECT_EQ(w->lEntryCode, static_cast<uint32_t>(WINDOW_FORWARD));
    EXPECT_EQ(w->bPaintFlag, 0);
    // A screen whose module is not built (its window global stays null): the loop
    // stays on the leaving screen.
    GuiWindow* const unbuilt = nullptr;
    EXPECT_EQ(SwitchToWindowArg(w, unbuilt, kPasswordModeMenuLock), WINDOW_FORWARD);
    EXPECT_EQ(w->pNextWnd, nullptr);
    WND_ACTIVE = w;
    w->pParentWnd = frmWorkbench;
    WindowLoopState state;
    WindowSwitch(WINDOW_FORWARD, state);
    EXPECT_EQ(WND_ACTIVE, w);
    EXPECT_EQ(w->pParentWnd, frmWorkbench) << "the parent is not overwritten";
}

// A sub-window that records the order of its callbacks and who was active.
std::vector<std::string> calls;
GuiWindow* activeDuringProcess = nullptr;
GuiWindow* sub = nullptr;
int SubInit()
{
    calls.push_back("init");
    sub->bInitFlag = 1;
    return 0;
}
int SubRelease()
{
    calls.push_back("release");
    sub->bInitFlag = 0;
    return 0;
}
int SubPaint()
{
    calls.push_back("paint");
    return 0;
}
int SubProcess()
{
    calls.push_back("process");
    activeDuringProcess = WND_ACTIVE;
    return WINDOW_BACK;
}
int refreshes = 0;
void Refresh() { ++refreshes; }

TEST_F(SkeletonTest, ModalSubWindowProtocol)
{
    sub = BuildStdWindow(WINDOW_STYLE_USER, SubInit, SubRelease, SubPaint, SubProcess);
    ASSERT_NE(sub, nullptr);
    sub->bInitFlag = 1;   // left set by an earlier run
    calls.clear();
    refreshes = 0;
    WND_ACTIVE = frmMaintain;
    const ModalCaller caller{&frmMaintain, true, Refresh, nullptr};
    EXPECT_EQ(RunModalSubWindow(caller, sub), WINDOW_BACK);
    EXPECT_EQ(calls, (std::vector<std::string>{"release", "init", "paint", "process", "release"}));
    EXPECT_EQ(activeDuringProcess, sub);
    EXPECT_EQ(WND_ACTIVE, frmMaintain);
    EXPECT_EQ(refreshes, 1);
    // Run from the caller's own Initialize: nothing of the caller is redrawn.
    EXPECT_EQ(RunModalSubWindow(ModalCaller{&frmMaintain, false, Refresh, nullptr}, sub), WINDOW_BACK);
    EXPECT_EQ(refreshes, 1);
    // A sub-window that is not built is not accepted.
    EXPECT_EQ(RunModalSubWindow(caller, nullptr), 0);
    DeleteWindowDirect(sub);
}

TEST_F(SkeletonTest, ListFocusWrapsAndScrolls)
{
    GuiMenu* menu = BuildStdMenu(9);
    ASSERT_NE(menu, nullptr);
    for (int i = 0; i < 10; ++i) {
        _MenuItemAdd(nullptr, nullptr, nullptr, menu);
    }
    struct Step {
        bool down;
        uint8_t focus, first;
    };
    menu->bFocusItem = 1;
    const Step steps[] = {{false, 10, 4}, {false, 9, 4}, {true, 10, 4}, {true, 1, 1},
                          {true, 2, 1},   {false, 1, 1}};
    for (const Step& s : steps) {
        MoveListFocus(menu, s.down);
        EXPECT_EQ(menu->bFocusItem, s.focus);
        EXPECT_EQ(menu->bFirstVisible, s.first);
        EXPECT_EQ(menu->bLastVisible, s.first + 6);
    }
    menu->bFocusItem = 7;
    MoveListFocus(menu, true);
    EXPECT_EQ(menu->bFocusItem, 8);
    EXPECT_EQ(menu->bFirstVisible, 2) << "stepping below the last visible row scrolls one row";
    DeleteMenuDirect(menu);
}

// Items of the lists below record their clicks: item n of a 16-row list is Clicked<n>.
std::vector<int> clicked;
template <int N>
int Clicked()
{
    clicked.push_back(N);
    return 0;
}
template <int... N>
constexpr std::array<GuiHandler, sizeof...(N)> ClickTable(std::integer_sequence<int, N...>)
{
    return {Clicked<N + 1>...};
}
constexpr auto kItemClick = ClickTable(std::make_integer_sequence<int, 16>{});

// The button the touch map names for window row `row`: the list's item of that number
// counted from its start, whatever the list shows there.
GuiButton* MappedRow(const GuiMenu* menu, int row)
{
    GuiQueueNode* node = menu->pItemList;
    for (int i = 1; i < row && node != nullptr; ++i) {
        node = node->pNext;
    }
    return node != nullptr ? static_cast<GuiButton*>(node->pObject) : nullptr;
}

TEST_F(SkeletonTest, TouchOnAScrolledListActsOnTheItemShownUnderTheFinger)
{
    // A list of 16 rows scrolled so that the window shows items from `first` on: the
    // press focuses (and the release clicks) item first + row - 1 of the touched
    // column; both columns of a page with values keep one focus.
    struct Case {
        const char* name;
        bool values;       // a page with a value column (switch pages)
        bool onValue;      // the finger on the value cell, else on the name
        uint8_t keysOnRows;
        uint8_t first;
        int row;
        int item;          // clicked and focused afterwards
    };
    const Case cases[] = {
        {"one column, tabs hold the keys, rows 8-14", false, false, 0, 8, 2, 9},
        {"one column, keys on the rows, rows 10-16", false, false, 1, 10, 7, 16},
        {"one column, first page", false, false, 0, 1, 3, 3},
        {"value cell, tabs hold the keys, rows 8-14", true, true, 0, 8, 2, 9},
        {"value cell, keys on the rows, rows 10-16", true, true, 1, 10, 1, 10},
        {"name cell, keys on the rows, rows 8-14", true, false, 1, 8, 7, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoColumnLayout layout{};
        layout.pMnu = BuildStdMenu(c.values ? 10 : 9);
        layout.pMnuVal = c.values ? BuildStdMenu(12) : nullptr;
        ASSERT_NE(layout.pMnu, nullptr);
        for (GuiHandler click : kItemClick) {
            _MenuItemAdd(nullptr, nullptr, c.values ? nullptr : click, layout.pMnu);
            if (layout.pMnuVal != nullptr) {
                _MenuItemAdd(nullptr, nullptr, click, layout.pMnuVal);
            }
        }
        // Names of a page with values run the same procedures only for the item the
        // test touches: the switch rows' names have none.
        if (c.values && !c.onValue) {
            GuiButton* name = MappedRow(layout.pMnu, c.item);
            name->Click = kItemClick[static_cast<size_t>(c.item - 1)];
        }
        layout._bMenuFocus = c.keysOnRows;
        for (GuiMenu* menu : {layout.pMnu, layout.pMnuVal}) {
            if (menu != nullptr) {
                menu->bFirstVisible = c.first;
                menu->bLastVisible = static_cast<uint8_t>(c.first + 6);
                menu->bReleaseMode = c.keysOnRows != 0 ? 0 : MENU_RELEASE_CLEAR;
            }
        }
        GuiMenu* touched = c.onValue ? layout.pMnuVal : layout.pMnu;
        GuiButton* under = MappedRow(touched, c.row);
        EXPECT_EQ(TouchedItem(under, touched), c.item);
        clicked.clear();
        for (uint16_t state : {kTouchDown, kTouchUp}) {
            const GuiTouchMsg msg{state, 2, 0, under};
            EXPECT_EQ(c.values ? TwoColumnValueTouch(layout, msg, 0) : TwoColumnTouchMenu(layout, msg), 0);
            if (state == kTouchDown) {
                EXPECT_EQ(layout.pMnu->bFocusItem, c.item) << "pressed";
            }
        }
        EXPECT_EQ(clicked, std::vector<int>{c.item});
        EXPECT_EQ(layout.pMnu->bFocusItem, c.item) << "released";
        if (layout.pMnuVal != nullptr) {
            EXPECT_EQ(layout.pMnuVal->bFocusItem, c.item) << "released";
        }
        DeleteMenuDirect(layout.pMnu);
        DeleteMenuDirect(layout.pMnuVal);
    }
}

// The arrow pair of a value row: a tap on one arrow, with the keys not on the rows,
// pushes that arrow only and leaves both drawn plain when it is released. One screen
// of each family that shares the value rows.
TEST_F(SkeletonTest, TappedValueArrowLeavesThePairPlain)
{
    constexpr uint8_t kPlain = 0x40, kPushed = 0xC0;
    for (const char* name : {"IcnMenuUp", "IcnMenuDown"}) {
        WriteGreyBmp(dir_ / "bitmap/UserMenu" / (std::string(name) + ".bmp"), 37, 37, kPlain, 8);
        WriteGreyBmp(dir_ / "bitmap/UserMenu" / (std::string(name) + "Act.bmp"), 37, 37, kPushed, 8);
    }
    WorkIn workIn(dir_);
    // A heater mode in slot 2 for its editor.
    HeaterModeRecord& heat = tables_.Heater(2);
    heat.bModeDefine = 1;
    heat.bHeatKind = 3;
    heat.wHeatTemp = 200;
    heat.wHeatTime = 30;
    struct Case {
        const char* name;
        GuiWindow** window;
        uint16_t upX, downX;   // left edges of the arrow columns
        uint16_t rowY;         // top of the row tapped
        bool tapUp;
        uint32_t argument = 0; // the heater editor's slot
    };
    const Case cases[] = {
        {"power save, up", &frmSysPower, 501, 673, 57, true},
        {"power save, down", &frmSysPower, 501, 673, 57, false},
        {"electrode, up", &frmMaintElectrode, 501, 673, 57, true},
        {"electrode, down", &frmMaintElectrode, 501, 673, 57, false},
        {"heater editor, up", &frmHeatEditProp, 358, 635, 57 + 4 * 56, true, 2},
        {"heater editor, down", &frmHeatEditProp, 358, 635, 57 + 4 * 56, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiWindow* w = *c.window;
        // The fore frame's pixels of an arrow cell.
        auto cell = [&](uint16_t x) {
            std::vector<uint8_t> box;
            const GuiFrame* fore = w->pForeFrame;
            for (int y = c.rowY; y < c.rowY + 54; ++y) {
                const uint8_t* row = fore->pBuffer + static_cast<size_t>(y) * fore->wBufWidth;
                box.insert(box.end(), row + x, row + x + 37);
            }
            return box;
        };
        const uint16_t tapped = c.tapUp ? c.upX : c.downX;
        const uint16_t partner = c.tapUp ? c.downX : c.upX;
        // Once with the press alone, once with a whole tap.
        for (const bool release : {false, true}) {
            SCOPED_TRACE(release ? "tap" : "press");
            WND_ACTIVE = w;
            w->pNextWnd = nullptr;
            w->lArgument = c.argument;
            ::testing::internal::CaptureStdout();
            w->Initialize();
            w->Paint();
            const std::vector<uint8_t> tappedPlain = cell(tapped), partnerPlain = cell(partner);
            GuiTouchMapEntry* hit = MatchTouchMapList(static_cast<uint16_t>(tapped + 18),
                                                      static_cast<uint16_t>(c.rowY + 27), ScreenTouchpad());
            ASSERT_NE(hit, nullptr);
            Touch(kTouchDown, hit->wKind, hit->wId, hit->pObject);
            if (release) {
                Touch(kTouchUp, hit->wKind, hit->wId, hit->pObject);
            }
            Gaps(4);
            Keys({KEY_MENU});
            const int code = w->Process();
            const std::vector<uint8_t> tappedNow = cell(tapped), partnerNow = cell(partner);
            w->Release();
            ::testing::internal::GetCapturedStdout();
            EXPECT_EQ(code, WINDOW_FORWARD);
            if (release) {
                EXPECT_EQ(tappedNow, tappedPlain) << "the tapped arrow stays pushed";
            } else {
                EXPECT_NE(tappedNow, tappedPlain) << "the pressed arrow is not drawn pushed";
            }
            EXPECT_EQ(partnerNow, partnerPlain) << "the other arrow is drawn pushed";
        }
    }
}

}  // namespace
