// Fonts: how characters are laid into a frame (draw mode, cell, spacing, colours).
#pragma once

#include <cstdint>

#include "gui/guibase.h"

// Draw modes of a font.
inline constexpr uint8_t kFontDrawNone = 0;
inline constexpr uint8_t kFontDrawTransparent = 1;
inline constexpr uint8_t kFontDrawOpaque = 2;

inline constexpr uint8_t kFontMaxCell = 32;

struct GuiFont {
    uint8_t bDrawMode;     // 0 none, 2 opaque, other transparent
    uint8_t bCellWidth;    // at most 32
    uint8_t bCellHeight;   // at most 32
    uint8_t bSpaceBefore;
    uint8_t bSpaceAfter;
    uint8_t bGapAbove;
    uint8_t bGapBelow;
    uint32_t lForeColor;
    uint32_t lBackColor;
    char* pName;
};

GuiQueueNode* InitializeFontQueue();
int ReleaseFontQueue();
GuiFont* CreateFontDirect(uint8_t bDrawMode, uint8_t bCellWidth, uint8_t bCellHeight, uint8_t bSpaceBefore,
                          uint8_t bSpaceAfter, uint8_t bGapAbove, uint8_t bGapBelow, uint32_t lForeColor,
                          uint32_t lBackColor, const char* pName);
GuiFont* CreateFontIndirect(const GuiFont* pTemplate);
int DeleteFontDirect(GuiFont* pFont);
int DeleteFontIndirect(const char* pName);
GuiFont* GetFontObject(const char* pName);
