// Menus: rows of item buttons shown through a window of visible rows.
#include "gui/guimenu.h"

#include <algorithm>
#include <cstdio>

#include "gui/guibase.h"
#include "gui/guibrush.h"
#include "gui/guicontrol.h"
#include "gui/guidraw.h"

namespace {

// Matches the range of the uint8_t item count.
constexpr uint8_t kMenuItemLimit = 255;

GuiButton* ItemButton(const GuiQueueNode* pNode)
{
    return static_cast<GuiButton*>(pNode->pObject);
}

// The node of the 1-based position `position`, or nullptr.
GuiQueueNode* ItemNode(const GuiMenu* pMenu, unsigned position)
{
    // Positions are 1-based, and 0 means none. Walking past the end returns nullptr. Example:
    // position 3 follows pNext twice from the head.
    if (position == 0) {
        return nullptr;
    }
    GuiQueueNode* pNode = pMenu->pItemList;
    for (unsigned i = 1; pNode != nullptr && i < position; ++i) {
        pNode = pNode->pNext;
    }
    return pNode;
}

// Direct and Ex differ only in bReleaseMode. The operation pointers are set here, so callers can
// go through pMenu->Put and the other operation pointers.
GuiMenu* NewMenu(uint8_t bItemType, uint8_t bFocusRim, uint8_t bItemAlign, uint8_t bSpacing, uint8_t bVisibleRows,
                 uint16_t wItemWidth, uint16_t wItemHeight, uint16_t wX, uint16_t wY, GuiBrush* pBrush,
                 GuiCursor* pCursor, GuiFont* pFont, GuiFrame* pFrame, uint8_t bReleaseMode)
{
    auto* pMenu = _ControlAlloc<GuiMenu>("CreateMenuDirect", wItemWidth, wItemHeight, 3);
    if (pMenu == nullptr) {
        return nullptr;
    }
    pMenu->bItemType = bItemType;
    pMenu->bFocusRim = bFocusRim;
    pMenu->bItemAlign = bItemAlign;
    pMenu->bSpacing = bSpacing;
    pMenu->bVisibleRows = bVisibleRows;
    pMenu->bReleaseMode = bReleaseMode;
    pMenu->wItemWidth = wItemWidth;
    pMenu->wItemHeight = wItemHeight;
    pMenu->wX = wX;
    pMenu->wY = wY;
    pMenu->pBrush = pBrush;
    pMenu->pCursor = pCursor;
    pMenu->pFont = pFont;
    pMenu->pFrame = pFrame;
    pMenu->Put = _MenuDirectPut;
    pMenu->ClickDown = _MenuEventClickDown;
    pMenu->Click = _MenuEventClick;
    pMenu->Previous = _MenuEventPrevious;
    pMenu->Next = _MenuEventNext;
    pMenu->TouchPut = _MenuTouchPut;
    return pMenu;
}

GuiButton* AddItem(GuiImage* pImage, GuiString* pString, GuiHandler Click, GuiHandler ClickDown, GuiMenu* pMenu)
{
    // The count is a uint8_t, so a 256th item is refused.
    if (pMenu->bItemCount >= kMenuItemLimit) {
        puts("_MenuItemAdd Err0!");
        return nullptr;
    }
    auto* pNode = static_cast<GuiQueueNode*>(GuiMemAlloc(sizeof(GuiQueueNode)));
    if (pNode == nullptr) {
        puts("_MenuItemAdd Err1!");
        return nullptr;
    }
    // Every item shares the menu's type, size, brush, cursor, font and frame, and starts at the
    // menu origin. _MenuDirectPut sets its row Y each time it draws.
    GuiButton* pItem = CreateButtonDirectEx(pMenu->bItemType, 0, 0, pMenu->bItemAlign, pMenu->wItemWidth,
                                            pMenu->wItemHeight, pMenu->wX, pMenu->wY, pMenu->pBrush, pMenu->pCursor,
                                            pMenu->pFont, pMenu->pFrame, pImage, pString, Click, ClickDown);
    if (pItem == nullptr) {
        GuiMemFree(pNode);
        puts("_MenuItemAdd Err2!");
        return nullptr;
    }
    *pNode = GuiQueueNode{pItem, nullptr, nullptr};
    // The first item opens the window at rows 1..bVisibleRows, even past the count. Example: with
    // 5 visible rows and 1 item, the window is 1..5.
    if (pMenu->pItemList == nullptr) {
        pMenu->pItemList = pNode;
        pMenu->bFirstVisible = 1;
        pMenu->bLastVisible = pMenu->bVisibleRows;
        pMenu->bScrollTarget = 1;
    } else {
        // New items are appended at the tail, so list order is display order.
        GuiQueueNode* pLast = pMenu->pItemList;
        while (pLast->pNext != nullptr) {
            pLast = pLast->pNext;
        }
        pLast->pNext = pNode;
        pNode->pPrev = pLast;
    }
    ++pMenu->bItemCount;
    return pItem;
}

// Whether Previous and Next may scroll the window.
bool Scrollable(const GuiMenu* pMenu)
{
    // Needs at least 2 items and no fewer items than visible rows. Example: with 3 items and 5
    // rows, Previous and Next do nothing and return nullptr.
    return pMenu != nullptr && pMenu->bItemType != 0 && pMenu->pBrush != nullptr && pMenu->bItemCount >= 2 &&
           pMenu->bItemCount >= pMenu->bVisibleRows;
}

int RunFocused(GuiMenu* pMenu, bool down)
{
    if (pMenu == nullptr || pMenu->bItemCount == 0) {
        return 255;
    }
    // With no focus, the touched window row picks the item and stays focused. Example: first
    // visible 4, touch row 2 gives item 5.
    if (pMenu->bFocusItem == 0) {
        pMenu->bFocusItem = static_cast<uint8_t>(pMenu->bFirstVisible + pMenu->bTouchRow - 1);
    }
    GuiQueueNode* pNode = ItemNode(pMenu, pMenu->bFocusItem);
    // A focus past the end runs nothing and returns 0.
    if (pNode == nullptr) {
        return 0;
    }
    GuiHandler handler = down ? ItemButton(pNode)->ClickDown : ItemButton(pNode)->Click;
    // The handler's result is passed back; a missing handler yields 0.
    return handler != nullptr ? handler() : 0;
}

}  // namespace

GuiMenu* CreateMenuDirect(uint8_t bItemType, uint8_t bFocusRim, uint8_t bItemAlign, uint8_t bSpacing,
                          uint8_t bVisibleRows, uint16_t wItemWidth, uint16_t wItemHeight, uint16_t wX, uint16_t wY,
                          GuiBrush* pBrush, GuiCursor* pCursor, GuiFont* pFont, GuiFrame* pFrame)
{
    // MENU_RELEASE_CLEAR makes a touch release drop the focus; the Ex variant passes 0 and keeps
    // it.
    return NewMenu(bItemType, bFocusRim, bItemAlign, bSpacing, bVisibleRows, wItemWidth, wItemHeight, wX, wY, pBrush,
                   pCursor, pFont, pFrame, MENU_RELEASE_CLEAR);
}

GuiMenu* CreateMenuDirectEx(uint8_t bItemType, uint8_t bFocusRim, uint8_t bItemAlign, uint8_t bSpacing,
                            uint8_t bVisibleRows, uint16_t wItemWidth, uint16_t wItemHeight, uint16_t wX, uint16_t wY,
                            GuiBrush* pBrush, GuiCursor* pCursor, GuiFont* pFont, GuiFrame* pFrame)
{
    return NewMenu(bItemType, bFocusRim, bItemAlign, bSpacing, bVisibleRows, wItemWidth, wItemHeight, wX, wY, pBrush,
                   pCursor, pFont, pFrame, 0);
}

GuiMenu* CreateMenuIndirect(const GuiMenu* pTemplate)
{
    if (pTemplate == nullptr) {
        return nullptr;
    }
    // Built through CreateMenuDirect, so the copy always gets MENU_RELEASE_CLEAR whatever the
    // template's mode, and no items are copied.
    return CreateMenuDirect(pTemplate->bItemType, pTemplate->bFocusRim, pTemplate->bItemAlign, pTemplate->bSpacing,
                            pTemplate->bVisibleRows, pTemplate->wItemWidth, pTemplate->wItemHeight, pTemplate->wX,
                            pTemplate->wY, pTemplate->pBrush, pTemplate->pCursor, pTemplate->pFont,
                            pTemplate->pFrame);
}

int DeleteMenuDirect(GuiMenu* pMenu)
{
    if (pMenu == nullptr) {
        return 0;
    }
    // Deletes the head item until the list is empty. The break on a non-zero return keeps the loop
    // from spinning on an item it cannot remove.
    while (pMenu->pItemList != nullptr) {
        if (_MenuItemDel(ItemButton(pMenu->pItemList), pMenu) != 0) {
            break;
        }
    }
    // The brush, cursor, font and frame are only referred to, so they are left to their owners.
    GuiMemFree(pMenu);
    return 0;
}

GuiButton* _MenuItemAdd(GuiImage* pImage, GuiString* pString, GuiHandler Click, GuiMenu* pMenu)
{
    return pMenu != nullptr ? AddItem(pImage, pString, Click, nullptr, pMenu) : nullptr;
}

GuiButton* _MenuItemAddEx(GuiImage* pImage, GuiString* pString, GuiHandler Click, GuiHandler ClickDown,
                          GuiMenu* pMenu)
{
    return pMenu != nullptr ? AddItem(pImage, pString, Click, ClickDown, pMenu) : nullptr;
}

int _MenuItemDel(GuiButton* pItem, GuiMenu* pMenu)
{
    if (pMenu == nullptr) {
        return 1;
    }
    GuiQueueNode* pNode = pMenu->pItemList;
    // Matches by pointer. A button that is not in this menu returns 1 and is left undeleted.
    while (pNode != nullptr && ItemButton(pNode) != pItem) {
        pNode = pNode->pNext;
    }
    if (pNode == nullptr) {
        return 1;
    }
    DeleteButtonDirect(pItem);
    --pMenu->bItemCount;
    // Removing the last item restores the empty state: a null list and a window of 0..0.
    if (pMenu->bItemCount == 0) {
        GuiMemFree(pNode);
        pMenu->pItemList = nullptr;
        pMenu->bFirstVisible = 0;
        pMenu->bLastVisible = 0;
        pMenu->bScrollTarget = 0;
        return 0;
    }
    if (pNode->pPrev != nullptr) {
        pNode->pPrev->pNext = pNode->pNext;
    } else {
        pMenu->pItemList = pNode->pNext;
    }
    if (pNode->pNext != nullptr) {
        pNode->pNext->pPrev = pNode->pPrev;
    }
    GuiMemFree(pNode);
    // If the window now starts past the end, it is moved to start at the last item. Example: with
    // 3 rows and a count dropping from 5 to 4 while first visible is 5, the window becomes 4..6.
    pMenu->bScrollTarget = std::min(pMenu->bScrollTarget, pMenu->bItemCount);
    if (pMenu->bFirstVisible > pMenu->bItemCount) {
        pMenu->bFirstVisible = pMenu->bItemCount;
        pMenu->bLastVisible = static_cast<uint8_t>(pMenu->bItemCount + pMenu->bVisibleRows - 1);
    }
    return 0;
}

GuiFrame* _MenuDirectPut(GuiMenu* pMenu)
{
    // Returns nullptr without drawing when the menu is hidden, has no brush or is empty; otherwise
    // it returns the frame to update.
    if (pMenu == nullptr || pMenu->bItemType == 0 || pMenu->pBrush == nullptr || pMenu->bItemCount == 0) {
        return nullptr;
    }
    // bLastVisible can exceed the count, so drawing stops at the last real item.
    const unsigned last = std::min(pMenu->bItemCount, pMenu->bLastVisible);
    GuiQueueNode* pNode = ItemNode(pMenu, pMenu->bFirstVisible);
    for (unsigned p = pMenu->bFirstVisible; p <= last && pNode != nullptr; ++p, pNode = pNode->pNext) {
        GuiButton* pItem = ItemButton(pNode);
        const unsigned row = p - pMenu->bFirstVisible;
        // Example: wY 10, item height 20 and spacing 2 put window row index 2 at 10 + 2 x 22 = 54.
        pItem->wY = static_cast<uint16_t>(pMenu->wY + row * (pMenu->wItemHeight + pMenu->bSpacing));
        if (p != pMenu->bFocusItem) {
            pItem->Put(pItem);
            continue;
        }
        pItem->EventPush(pItem);
        if (pMenu->bFocusRim != 0 && pItem->pBrush != nullptr) {
            GuiBrush* pBrush = pItem->pBrush;
            // The brush is shared by all items, so the line colour is lent to the fill only while
            // the rim is drawn, then restored.
            const uint32_t fill = pBrush->lFillColor;
            pBrush->lFillColor = pBrush->lLineColor;
            DrawRimRaised(MakeGuiPoint(pItem->wX, pItem->wY),
                          MakeGuiPoint(pItem->wX + pItem->wWidth - 1, pItem->wY + pItem->wHeight - 1), pBrush,
                          pItem->pFrame);
            pBrush->lFillColor = fill;
        }
    }
    return pMenu->pFrame;
}

int _MenuEventClick(GuiMenu* pMenu)
{
    return RunFocused(pMenu, false);
}

int _MenuEventClickDown(GuiMenu* pMenu)
{
    return RunFocused(pMenu, true);
}

GuiFrame* _MenuEventPrevious(GuiMenu* pMenu)
{
    if (!Scrollable(pMenu)) {
        return nullptr;
    }
    // Previous wraps from the top to the last item. A target above the window shifts it up by one
    // row; a wrapped target moves the window to end at the last item. Example: 8 items and 3 rows,
    // window 1..3 gives target 8 and window 6..8. Focus is not changed.
    const uint8_t target = pMenu->bFirstVisible == 1 ? pMenu->bItemCount : static_cast<uint8_t>(pMenu->bFirstVisible - 1);
    pMenu->bScrollTarget = target;
    if (target < pMenu->bFirstVisible) {
        --pMenu->bFirstVisible;
        --pMenu->bLastVisible;
    } else if (target > pMenu->bLastVisible) {
        pMenu->bLastVisible = target;
        pMenu->bFirstVisible = static_cast<uint8_t>(target - pMenu->bVisibleRows + 1);
    }
    return _MenuDirectPut(pMenu);
}

GuiFrame* _MenuEventNext(GuiMenu* pMenu)
{
    if (!Scrollable(pMenu)) {
        return nullptr;
    }
    // Next wraps from the bottom to item 1. Example: 8 items and 3 rows, window 6..8 gives target
    // 1 and window 1..3, and window 1..3 gives target 4 and window 2..4.
    const uint8_t target =
        pMenu->bLastVisible == pMenu->bItemCount ? 1 : static_cast<uint8_t>(pMenu->bLastVisible + 1);
    pMenu->bScrollTarget = target;
    if (target < pMenu->bFirstVisible) {
        pMenu->bFirstVisible = target;
        pMenu->bLastVisible = static_cast<uint8_t>(target + pMenu->bVisibleRows - 1);
    } else if (target > pMenu->bLastVisible) {
        ++pMenu->bFirstVisible;
        ++pMenu->bLastVisible;
    }
    return _MenuDirectPut(pMenu);
}

GuiFrame* _MenuTouchPut(GuiMenu* pMenu, int iAction)
{
    if (pMenu == nullptr || pMenu->bItemType == 0 || pMenu->pBrush == nullptr || pMenu->bItemCount == 0) {
        return nullptr;
    }
    if (iAction == MENU_TOUCH_PRESS) {
        // A press focuses the touched row. Example: first visible 4 and touch row 3 give item 6.
        pMenu->bFocusItem = static_cast<uint8_t>(pMenu->bFirstVisible + pMenu->bTouchRow - 1);
        pMenu->bScrollTarget = pMenu->bFocusItem;
    } else if (iAction == MENU_TOUCH_RELEASE) {
        // In Ex menus a release keeps the focus, so the item stays highlighted.
        if (pMenu->bReleaseMode == MENU_RELEASE_CLEAR) {
            pMenu->bFocusItem = 0;
        }
    } else {
        // Any other action returns nullptr without redrawing.
        return nullptr;
    }
    return _MenuDirectPut(pMenu);
}

int Match_ButtonInMenu(const GuiButton* pButton, const GuiMenu* pMenu)
{
    if (pMenu == nullptr) {
        return 0;
    }
    // Returns the button's 1-based position in this menu, or 0 when it is absent or the menu is
    // null.
    int position = 1;
    for (const GuiQueueNode* pNode = pMenu->pItemList; pNode != nullptr; pNode = pNode->pNext, ++position) {
        if (pNode->pObject == pButton) {
            return position;
        }
    }
    return 0;
}
