// Strings of 16-bit glyph codes: measured once, drawn at a text cursor with a font.
#pragma once

#include <cstdint>

#include "gui/guicursor.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"

struct GuiString {
    uint8_t bSize;          // 15 selects the size-15 tables, any other the size-19 ones
    uint8_t bWeight;        // 1 normal, other bold
    uint16_t wTotalWidth;   // sum of the advance widths
    uint16_t* pWidthTable;  // advance width of each character
    uint16_t wLength;       // characters, terminator not counted
    uint16_t* pText;        // length + 1 codes, the last one 0
};

inline constexpr uint8_t kStringSize15 = 15;
inline constexpr uint8_t kStringSize19 = 19;
inline constexpr uint8_t kStringWeightNormal = 1;
inline constexpr uint8_t kStringWeightBold = 2;

// While set, _StringObjectFill measures into the width table the string already has.
extern uint32_t MEMORY_ALLOCATION;

GuiString* CreateStringDirect(const uint16_t* pText, uint8_t bSize, uint8_t bWeight);
GuiString* CreateStringIndirect(const GuiString* pTemplate);
int DeleteStringDirect(GuiString* pString);
int _StringObjectFill(GuiString* pString);
GuiFrame* _StringDirectPut(const GuiString* pString, GuiCursor* pCursor, const GuiFont* pFont, GuiFrame* pFrame);
GuiFrame* _StringCharacter8(uint16_t wCode, uint8_t bSize, uint8_t bWeight, GuiCursor* pCursor,
                            const GuiFont* pFont, GuiFrame* pFrame);
GuiFrame* _StringCharacter16(uint16_t wCode, uint8_t bSize, uint8_t bWeight, GuiCursor* pCursor,
                             const GuiFont* pFont, GuiFrame* pFrame);
GuiFrame* _StringCharacter24(uint16_t wCode, uint8_t bSize, uint8_t bWeight, GuiCursor* pCursor,
                             const GuiFont* pFont, GuiFrame* pFrame);
GuiFrame* _StringCharacter32(uint16_t wCode, uint8_t bSize, uint8_t bWeight, GuiCursor* pCursor,
                             const GuiFont* pFont, GuiFrame* pFrame);
GuiString* StrAsciiTrans(const char* pBytes, uint8_t bSize, uint8_t bWeight);
int StrObjCmp(const GuiString* pFirst, const GuiString* pSecond);
GuiString* StrObjCpy(GuiString* pDest, const GuiString* pSrc);
GuiString* StrObjCat(GuiString* pDest, const GuiString* pSrc);

// Name of the glyph table that holds a code for a size and weight.
const char* GetStringMatrixName(uint16_t wCode, uint8_t bSize, uint8_t bWeight);
