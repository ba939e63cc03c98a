// Menus: items, the visible window with wrap-around, focus by touch and click procedures.
#include <gtest/gtest.h>

#include "controls_fixture.h"
#include "gui/guibrush.h"
#include "gui/guicursor.h"
#include "gui/guifont.h"
#include "gui/guimenu.h"

namespace {

using controls::ControlsTest;
using controls::Printed;

int g_lastClick = 0;
// Each instantiation stores its N in g_lastClick and returns it, so the value a click gives names
// the item whose procedure ran.
template <int N>
int ClickItem()
{
    g_lastClick = N;
    return N;
}
// Menu gives item i (counting from 0) the handler kClicks[i % 10], so item k returns k for k up to
// 10, and an eleventh item would return 1.
constexpr GuiHandler kClicks[] = {ClickItem<1>, ClickItem<2>, ClickItem<3>, ClickItem<4>,  ClickItem<5>,
                                  ClickItem<6>, ClickItem<7>, ClickItem<8>, ClickItem<9>, ClickItem<10>};

class MenuTest : public ControlsTest {
protected:
    void TearDown() override
    {
        for (GuiMenu* m : menus_) DeleteMenuDirect(m);
        ControlsTest::TearDown();
    }
    // A menu of `items` rows of 30 + spacing 2 at (50, 60), `rows` visible.
    GuiMenu* Menu(int items, uint8_t rows, bool keepFocus = false)
    {
        // The Ex creator takes the same arguments but sets bReleaseMode 0 instead of
        // MENU_RELEASE_CLEAR, so a touch release keeps the focus.
        auto create = keepFocus ? CreateMenuDirectEx : CreateMenuDirect;
        GuiMenu* m = create(3, 0, 2, 2, rows, 200, 30, 50, 60, GetBrushObject("_DSK_BRSH"),
                            GetCursorObject("_USER_WND"), GetFontObject("_TXT_BLK"), fore_);
        for (int i = 0; i < items; ++i) {
            _MenuItemAdd(nullptr, nullptr, kClicks[i % 10], m);
        }
        menus_.push_back(m);
        return m;
    }
    // Follows position - 1 links from the head, so positions count from 1 and must not exceed
    // bItemCount.
    static GuiButton* Item(GuiMenu* m, int position)
    {
        GuiQueueNode* n = m->pItemList;
        while (--position > 0) n = n->pNext;
        return static_cast<GuiButton*>(n->pObject);
    }
    std::vector<GuiMenu*> menus_;
};

// Width 3 gives Err1, height 3 gives Err2, and both at 3 give Err1, so width is checked first; the
// Ex creator prints the same messages.
TEST_F(MenuTest, CreationAndItems)
{
    auto menu = [&](auto create, uint16_t w, uint16_t h) {
        return [=, this] { return create(3, 0, 2, 2, 7, w, h, 0, 0, nullptr, nullptr, nullptr, fore_); };
    };
    controls::ExpectCreation("CreateMenuDirect Err1!\n", menu(CreateMenuDirect, 3, 30), DeleteMenuDirect);
    controls::ExpectCreation("CreateMenuDirect Err2!\n", menu(CreateMenuDirectEx, 30, 3), DeleteMenuDirect);
    controls::ExpectCreation("CreateMenuDirect Err1!\n", menu(CreateMenuDirectEx, 3, 3), DeleteMenuDirect);

    // The first item moves the window from 0 to 1..7; its end follows the seven visible rows
    // rather than the single item.
    GuiMenu* m = Menu(0, 7);
    EXPECT_EQ(m->bReleaseMode, MENU_RELEASE_CLEAR);
    EXPECT_EQ(m->bFirstVisible, 0);
    GuiButton* first = _MenuItemAdd(nullptr, nullptr, nullptr, m);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m->bItemCount, 1);
    EXPECT_EQ(m->bFirstVisible, 1);
    EXPECT_EQ(m->bLastVisible, 7);
    EXPECT_EQ(m->bScrollTarget, 1);
    EXPECT_EQ(first->bType, 3);
    EXPECT_EQ(first->wWidth, 200);
    EXPECT_EQ(first->wX, 50);
    EXPECT_EQ(Match_ButtonInMenu(first, m), 1);
    EXPECT_EQ(Menu(0, 7, true)->bReleaseMode, 0);
}

// The 255 from an empty menu stays distinct from the 0 that an item without a procedure gives.
TEST_F(MenuTest, EmptyMenuDrawsNothing)
{
    GuiMenu* m = Menu(0, 7);
    EXPECT_EQ(m->Put(m), nullptr);
    EXPECT_EQ(m->Click(m), 255);
    EXPECT_EQ(m->ClickDown(m), 255);
    EXPECT_EQ(m->TouchPut(m, MENU_TOUCH_PRESS), nullptr);
}

// Item k sits at y = 60 + 32 * (k - 1), so row 2 covers 92..121, the gap 90..91 stays 255, and y
// 160 lies below row 3's 124..153.
TEST_F(MenuTest, PutLaysRowsAndDrawsFocusPushed)
{
    GuiMenu* m = Menu(3, 7);
    m->bFocusItem = 2;
    ASSERT_EQ(m->Put(m), fore_);
    EXPECT_EQ(Item(m, 1)->wY, 60);
    EXPECT_EQ(Item(m, 2)->wY, 92);
    EXPECT_EQ(Item(m, 3)->wY, 124);
    EXPECT_EQ(Fore(60, 70), 74);    // released rows: the brush's fill
    EXPECT_EQ(Fore(60, 100), 13);   // the focused row: pushed, in the line colour
    EXPECT_EQ(Fore(60, 90), 255);   // the spacing between rows
    EXPECT_EQ(Fore(60, 160), 255);  // no fourth row
    // A menu with fewer items than rows does not scroll.
    EXPECT_EQ(m->Previous(m), nullptr);
    EXPECT_EQ(m->Next(m), nullptr);
    EXPECT_EQ(m->bFirstVisible, 1);
}

// With seven rows, Next moves the window down one and targets the row that came in (1..7 to 2..8,
// target 8). From 4..10 it wraps to 1..7 with target 1, and Previous mirrors this.
TEST_F(MenuTest, PreviousAndNextWrap)
{
    struct Case {
        int items;
        uint8_t first;
        bool next;
        uint8_t expFirst, expLast, expTarget;
    };
    const Case cases[] = {
        {10, 1, true, 2, 8, 8},     // down one row
        {10, 4, true, 1, 7, 1},     // wraps to the top
        {10, 1, false, 4, 10, 10},  // wraps to the bottom
        {10, 4, false, 3, 9, 3},    // up one row
        {7, 1, true, 1, 7, 1},      // as many items as rows: redrawn, not moved
        {7, 1, false, 1, 7, 7},
    };
    for (const Case& c : cases) {
        GuiMenu* m = Menu(c.items, 7);
        m->bFirstVisible = c.first;
        m->bLastVisible = static_cast<uint8_t>(c.first + 6);
        m->bFocusItem = 5;
        EXPECT_EQ(c.next ? m->Next(m) : m->Previous(m), fore_);
        EXPECT_EQ(m->bFirstVisible, c.expFirst) << c.items << " " << int(c.first) << " " << c.next;
        EXPECT_EQ(m->bLastVisible, c.expLast);
        EXPECT_EQ(m->bScrollTarget, c.expTarget);
        EXPECT_EQ(m->bFocusItem, 5);
        EXPECT_EQ(Item(m, c.expFirst)->wY, 60);  // the window's top row is drawn at the menu's y
    }
}

TEST_F(MenuTest, ClickFocusesTheTouchedRow)
{
    // Window 5..9 with touched row 2: with no focus, Click takes item 5 + 2 - 1 = 6, runs its
    // procedure and focuses it.
    GuiMenu* m = Menu(10, 5);
    m->bFirstVisible = 5;
    m->bLastVisible = 9;
    m->bTouchRow = 2;
    g_lastClick = 0;
    EXPECT_EQ(m->Click(m), 6);
    EXPECT_EQ(g_lastClick, 6);
    EXPECT_EQ(m->bFocusItem, 6);
    // The focus decides from now on, not the touched row.
    m->bTouchRow = 4;
    EXPECT_EQ(m->Click(m), 6);
    // Items without a procedure give 0.
    _MenuItemAdd(nullptr, nullptr, nullptr, m);
    m->bFocusItem = 11;
    EXPECT_EQ(m->Click(m), 0);
    EXPECT_EQ(m->ClickDown(m), 0);
}

// Window 3..7, row 4: a press focuses and targets item 6, and only the clear mode drops the focus
// on release. State 3, neither press nor release, returns nullptr.
TEST_F(MenuTest, TouchReleaseClearsFocusOnlyInClearMode)
{
    for (bool keep : {false, true}) {
        GuiMenu* m = Menu(10, 5, keep);
        m->bFirstVisible = 3;
        m->bLastVisible = 7;
        m->bTouchRow = 4;
        ASSERT_EQ(m->TouchPut(m, MENU_TOUCH_PRESS), fore_);
        EXPECT_EQ(m->bFocusItem, 6);
        EXPECT_EQ(m->bScrollTarget, 6);
        ASSERT_EQ(m->TouchPut(m, MENU_TOUCH_RELEASE), fore_);
        EXPECT_EQ(m->bFocusItem, keep ? 6 : 0);
        EXPECT_EQ(m->TouchPut(m, 3), nullptr);
    }
}

// The 256th add, through the Ex entry point, is refused with the _MenuItemAdd message, and the
// count stays 255.
TEST_F(MenuTest, FullMenuRefusesTheNextItem)
{
    GuiMenu* m = Menu(0, 7);
    for (int i = 0; i < 255; ++i) {
        ASSERT_NE(_MenuItemAdd(nullptr, nullptr, nullptr, m), nullptr);
    }
    GuiButton* extra = nullptr;
    EXPECT_EQ(Printed([&] { extra = _MenuItemAddEx(nullptr, nullptr, nullptr, nullptr, m); }),
              "_MenuItemAdd Err0!\n");
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(m->bItemCount, 255);
}

TEST_F(MenuTest, DeletingItemsKeepsTheWindowInRange)
{
    GuiMenu* m = Menu(10, 7);
    m->bFirstVisible = 4;
    m->bLastVisible = 10;
    m->bScrollTarget = 10;
    // A button owned by a second menu: deleting it from m returns 1 and leaves m's list alone.
    GuiButton* other = Item(Menu(1, 7), 1);
    EXPECT_EQ(_MenuItemDel(other, m), 1);
    EXPECT_EQ(Match_ButtonInMenu(other, m), 0);
    GuiButton* eighth = Item(m, 8);
    for (int i = 0; i < 7; ++i) {
        // Seven head deletions leave items 8..10. The scroll target and window start drop to the
        // count 3, and the end keeps the seven-row span at 9.
        ASSERT_EQ(_MenuItemDel(Item(m, 1), m), 0);
    }
    EXPECT_EQ(m->bItemCount, 3);
    EXPECT_EQ(m->bScrollTarget, 3);
    EXPECT_EQ(m->bFirstVisible, 3);
    EXPECT_EQ(m->bLastVisible, 9);
    EXPECT_EQ(Match_ButtonInMenu(eighth, m), 1);
    // Each deletion frees a button and its list node, so three items free six blocks; the emptied
    // menu's window returns to 0.
    const uint32_t blocks = controls::LiveBlocks();
    while (m->pItemList != nullptr) _MenuItemDel(Item(m, 1), m);
    EXPECT_EQ(controls::LiveBlocks(), blocks - 6);  // three buttons and their nodes
    EXPECT_EQ(m->bFirstVisible, 0);
    EXPECT_EQ(m->bLastVisible, 0);
}

}  // namespace
