// What the record screens (viewer, erase page, splice place, Data Storage page) share
// beyond the screen skeleton: hold counting of keys and touches, menu items by row,
// and the row geometry of the full-width pages.
#pragma once

#include <cstdint>

struct GuiButton;
struct GuiImage;
struct GuiMenu;

// Hold count of held keys and touches, 0 to 50.
inline constexpr uint8_t kHoldCountMax = 50;
// Largest step of the accelerated arrows of these screens.
inline constexpr int32_t kRecordStepMax = 100;

// The hold count after a key word: an auto-repeat (key down and key up bits both
// set) raises it by one up to 50, a plain key-down or key-up word clears it.
uint8_t HoldCountAfterKey(uint8_t count, uint16_t word);
// The hold count after a touch press.
uint8_t HoldCountAfterPress(uint8_t count);
// The hold count after a touch message: a press raises it, the release clears it.
uint8_t HoldCountAfterTouch(uint8_t count, uint16_t touchState);
// The accelerated step for a hold count, at most 100.
int32_t HeldStep(uint8_t count);

// The item button of a menu's 1-based row, or null.
GuiButton* MenuItemAt(const GuiMenu* pMenu, int row);

// The separator under the first row of the full-width pages, and the list area.
inline constexpr uint16_t kFullWidthLineY = 111;
inline constexpr uint16_t kFullWidthListY = 57;

// Draws a full-width page's separator under each of the first count - 1 rows,
// from y 111 down by the row pitch (the picture keeps its last position).
void DrawRowSeparators(GuiImage* pLine, uint8_t count);

