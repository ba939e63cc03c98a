// Brushes: whether and how shapes are drawn (pen width, line and fill colour).
#pragma once

#include <cstdint>

#include "gui/guibase.h"

struct GuiBrush {
    uint8_t bEnabled;     // 0: every primitive draws nothing
    uint8_t bPenWidth;    // 1, 2 or 3
    uint32_t lLineColor;
    uint32_t lFillColor;
    char* pName;
};

// Result of a brush deletion that finds no brush.
inline constexpr int kBrushNotFound = 255;

GuiQueueNode* InitializeBrushQueue();
int ReleaseBrushQueue();
GuiBrush* CreateBrushDirect(uint8_t bEnabled, uint8_t bPenWidth, uint32_t lLineColor, uint32_t lFillColor,
                            const char* pName);
GuiBrush* CreateBrushIndirect(const GuiBrush* pTemplate);
int DeleteBrushDirect(GuiBrush* pBrush);
int DeleteBrushIndirect(const char* pName);
GuiBrush* GetBrushObject(const char* pName);
