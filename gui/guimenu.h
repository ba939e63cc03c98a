// Menus: a vertical list of button rows with a visible window, a focused item and wrap-around scrolling.
#pragma once

#include <cstdint>

#include "gui/guibutton.h"

struct GuiQueueNode;

// GuiMenu::bReleaseMode value with which a touch release clears the focus.
constexpr uint8_t MENU_RELEASE_CLEAR = 0xA5;
// Actions of the TouchPut operation.
constexpr int MENU_TOUCH_PRESS = 1;
constexpr int MENU_TOUCH_RELEASE = 2;

struct GuiMenu {
    uint8_t bItemType;     // GuiButtonType of every item; 0 hides the menu
    uint8_t bFocusRim;     // non-zero: the focused item also gets a raised rim
    uint8_t bItemAlign;
    uint8_t bItemCount;    // at most 255
    uint8_t bSpacing;      // empty rows between two items
    uint8_t bFirstVisible; // 1-based; 0 while empty
    uint8_t bVisibleRows;
    uint8_t bLastVisible;  // may lie beyond the item count
    uint8_t bFocusItem;    // 1-based; 0 for none
    uint8_t bScrollTarget;
    uint8_t bTouchRow;     // 1-based row of the window, set by the screen
    uint8_t bReleaseMode;  // MENU_RELEASE_CLEAR or 0
    uint16_t wItemWidth;
    uint16_t wItemHeight;
    uint16_t wX;
    uint16_t wY;
    GuiBrush* pBrush;
    GuiCursor* pCursor;
    GuiFont* pFont;
    GuiFrame* pFrame;
    GuiQueueNode* pItemList; // each node holds one item button
    GuiFrame* (*Put)(GuiMenu*);
    int (*ClickDown)(GuiMenu*);
    int (*Click)(GuiMenu*);
    GuiFrame* (*Previous)(GuiMenu*);
    GuiFrame* (*Next)(GuiMenu*);
    GuiFrame* (*TouchPut)(GuiMenu*, int iAction);
};

GuiMenu* CreateMenuDirect(uint8_t bItemType, uint8_t bFocusRim, uint8_t bItemAlign, uint8_t bSpacing,
                          uint8_t bVisibleRows, uint16_t wItemWidth, uint16_t wItemHeight, uint16_t wX, uint16_t wY,
                          GuiBrush* pBrush, GuiCursor* pCursor, GuiFont* pFont, GuiFrame* pFrame);
GuiMenu* CreateMenuDirectEx(uint8_t bItemType, uint8_t bFocusRim, uint8_t bItemAlign, uint8_t bSpacing,
                            uint8_t bVisibleRows, uint16_t wItemWidth, uint16_t wItemHeight, uint16_t wX, uint16_t wY,
                            GuiBrush* pBrush, GuiCursor* pCursor, GuiFont* pFont, GuiFrame* pFrame);
GuiMenu* CreateMenuIndirect(const GuiMenu* pTemplate);
int DeleteMenuDirect(GuiMenu* pMenu);

GuiButton* _MenuItemAdd(GuiImage* pImage, GuiString* pString, GuiHandler Click, GuiMenu* pMenu);
GuiButton* _MenuItemAddEx(GuiImage* pImage, GuiString* pString, GuiHandler Click, GuiHandler ClickDown,
                          GuiMenu* pMenu);
int _MenuItemDel(GuiButton* pItem, GuiMenu* pMenu);

GuiFrame* _MenuDirectPut(GuiMenu* pMenu);
int _MenuEventClick(GuiMenu* pMenu);
int _MenuEventClickDown(GuiMenu* pMenu);
GuiFrame* _MenuEventPrevious(GuiMenu* pMenu);
GuiFrame* _MenuEventNext(GuiMenu* pMenu);
GuiFrame* _MenuTouchPut(GuiMenu* pMenu, int iAction);
int Match_ButtonInMenu(const GuiButton* pButton, const GuiMenu* pMenu);
