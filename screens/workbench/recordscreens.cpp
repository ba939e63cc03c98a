// Helpers of the record screens.
#include "screens/workbench/recordscreens.h"

#include <algorithm>

#include "core/appwindow.h"
#include "screens/screenform.h"
#include "gui/guibase.h"
#include "gui/guiimage.h"
#include "gui/guimenu.h"
#include "gui/guitouchpad.h"


namespace {
// In a key word, a press sets the down bit, a release sets the up bit, and an auto-repeat sets
// both.
constexpr uint16_t kWordKeyDown = 0x100;
constexpr uint16_t kWordKeyUp = 0x200;
}  // namespace

uint8_t HoldCountAfterKey(uint8_t count, uint16_t word)
{
    // For example, count 3 with both bits set gives 4; a word with only one bit set gives 0.
    if ((word & kWordKeyDown) != 0 && (word & kWordKeyUp) != 0) {
        return HoldCountAfterPress(count);
    }
    return 0;
}

// Saturates at the maximum: 49 goes to 50, and 50 stays 50.
uint8_t HoldCountAfterPress(uint8_t count) { return count < kHoldCountMax ? static_cast<uint8_t>(count + 1) : count; }

uint8_t HoldCountAfterTouch(uint8_t count, uint16_t touchState)
{
    if (touchState == kTouchDown) {
        return HoldCountAfterPress(count);
    }
    // Touch states other than down and up leave the count unchanged.
    return touchState == kTouchUp ? 0 : count;
}

int32_t HeldStep(uint8_t count) { return std::min(CalcAccelerationValue(count), kRecordStepMax); }

GuiButton* MenuItemAt(const GuiMenu* pMenu, int row)
{
    if (pMenu == nullptr || row < 1) {
        return nullptr;
    }
    GuiQueueNode* node = pMenu->pItemList;
    // Follows row - 1 links. For example, row 3 advances twice; a list shorter than the row gives
    // null.
    for (int i = 1; node != nullptr && i < row; ++i) {
        node = node->pNext;
    }
    return node != nullptr ? static_cast<GuiButton*>(node->pObject) : nullptr;
}

void DrawRowSeparators(GuiImage* pLine, uint8_t count)
{
    if (pLine == nullptr) {
        return;
    }
    // With count 0 or 1 nothing is drawn, but the picture is still moved to y 111.
    pLine->wY = kFullWidthLineY;
    for (int i = 0; i + 1 < count; ++i) {
        if (i > 0) {
            // With count 3, separators go at y 111 and at y 111 plus the row pitch.
            pLine->wY = static_cast<uint16_t>(pLine->wY + kListRowPitch);
        }
        _ImageDirectPut(pLine);
    }
}
