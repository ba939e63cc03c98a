// Text cursor: the pen position, the text box and the optional cursor block.
#pragma once

#include <cstdint>

#include "gui/guibase.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"

// Writing directions.
inline constexpr uint8_t kCursorLeftToRight = 0;
inline constexpr uint8_t kCursorRightToLeft = 1;

struct GuiCursor {
    uint8_t bBlockFlag;    // non-zero: a block is shown at the pen
    uint8_t bDirection;    // 0 left to right, 1 right to left
    uint8_t bBlockWidth;
    uint8_t bBlockHeight;
    uint16_t wPenX;
    uint16_t wPenY;        // bottom row of the current line
    uint16_t wLeft;
    uint16_t wRight;
    uint16_t wTop;
    uint16_t wBottom;
    uint32_t lForeColor;
    uint32_t lBackColor;
    char* pName;
};

GuiQueueNode* InitializeCursorQueue();
int ReleaseCursorQueue();
GuiCursor* CreateCursorDirect(uint8_t bBlockFlag, uint8_t bDirection, uint8_t bBlockWidth, uint8_t bBlockHeight,
                              uint16_t wPenX, uint16_t wPenY, uint16_t wLeft, uint16_t wRight, uint16_t wTop,
                              uint16_t wBottom, uint32_t lForeColor, uint32_t lBackColor, const char* pName);
GuiCursor* CreateCursorIndirect(const GuiCursor* pTemplate);
int DeleteCursorDirect(GuiCursor* pCursor);
int DeleteCursorIndirect(const char* pName);
GuiCursor* GetCursorObject(const char* pName);
int _CursorLocationAdjust(GuiCursor* pCursor, const GuiFont* pFont);
int _CursorLocationInc(GuiCursor* pCursor, const GuiFont* pFont);
GuiFrame* _CursorDirectPut(const GuiCursor* pCursor, GuiFrame* pFrame);
GuiFrame* _CursorDirectErase(const GuiCursor* pCursor, GuiFrame* pFrame);
