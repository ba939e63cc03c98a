// Palettes: how a colour is packed into a pixel word, and a table of up to 256 colours.
#pragma once

#include <cstdint>

#include "gui/guibase.h"

// One table slot: its own index, the components as given to _PaletteColorEdit, and lColor packed
// from them with the palette's layout.
struct GuiPaletteEntry {
    uint8_t bIndex;
    uint8_t bRed;
    uint8_t bGreen;
    uint8_t bBlue;
    uint32_t lColor;
};

// Each component takes width bits starting at its shift. _PaletteObjectFill limits widths to 8,
// shifts to 31 and the count to kPaletteMaxEntries. The palette holds pEntryTable and pName, and
// pName may be null.
struct GuiPalette {
    uint8_t bRedWidth;
    uint8_t bGreenWidth;
    uint8_t bBlueWidth;
    uint8_t bRedShift;
    uint8_t bGreenShift;
    uint8_t bBlueShift;
    uint16_t wEntryCount;
    GuiPaletteEntry* pEntryTable;
    char* pName;
};

// Entry n has the top n bits of a byte set.
extern const uint8_t RGB_MASK_TAB[9];

// 256 matches the uint8_t index range 0 to 255 used when reading and editing entries.
inline constexpr uint16_t kPaletteMaxEntries = 256;

GuiQueueNode* InitializePaletteQueue();
int ReleasePaletteQueue();
GuiPalette* CreatePaletteDirect(uint8_t bRedWidth, uint8_t bGreenWidth, uint8_t bBlueWidth,
                                uint8_t bRedShift, uint8_t bGreenShift, uint8_t bBlueShift,
                                uint16_t wEntryCount, const char* pName);
GuiPalette* CreatePaletteIndirect(const GuiPalette* pTemplate);
int DeletePaletteDirect(GuiPalette* pPalette);
int DeletePaletteIndirect(const char* pName);
GuiPalette* GetPaletteObject(const char* pName);
// Returns -1 for an unknown name or an out-of-range index.
int32_t GetPaletteColor(uint8_t bIndex, const char* pName);
int _PaletteObjectFill(GuiPalette* pPalette);
GuiPaletteEntry* _PaletteColorEdit(uint8_t bIndex, uint8_t bRed, uint8_t bGreen, uint8_t bBlue,
                                   GuiPalette* pPalette);
uint32_t _PaletteColorBuild(uint8_t bRed, uint8_t bGreen, uint8_t bBlue, const GuiPalette* pPalette);
void _PaletteColorAnalyze(uint32_t lColor, const GuiPalette* pPalette, uint8_t* pRed, uint8_t* pGreen,
                          uint8_t* pBlue);
uint32_t _PaletteAlphaMix(uint8_t bAlpha, uint32_t lFirst, uint32_t lSecond, const GuiPalette* pPalette);
