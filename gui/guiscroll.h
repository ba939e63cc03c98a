// Scroll bar: a vertical track with a thumb showing a position between 0 and a maximum.
#pragma once

#include <cstdint>

struct GuiBrush;
struct GuiFrame;

struct GuiScroll {
    uint8_t bVisible;
    uint8_t bRim;      // 0 none; 1 hollow track and raised thumb; other: track fill only
    uint16_t wWidth;
    uint16_t wHeight;
    uint16_t wX;
    uint16_t wY;
    uint16_t wMaximum; // 0: no thumb
    uint16_t wPosition;
    uint16_t wThumb;   // thumb length in rows; 0: no thumb
    GuiBrush* pBrush;
    GuiFrame* pFrame;
    int (*Put)(GuiScroll*);
    int (*Dec)(GuiScroll*);
    int (*Inc)(GuiScroll*);
};

GuiScroll* CreateScrollDirect(uint8_t bVisible, uint8_t bRim, uint16_t wWidth, uint16_t wHeight, uint16_t wX,
                              uint16_t wY, uint16_t wMaximum, uint16_t wPosition, uint16_t wThumb, GuiBrush* pBrush,
                              GuiFrame* pFrame);
GuiScroll* CreateScrollIndirect(const GuiScroll* pTemplate);
int DeleteScrollDirect(GuiScroll* pScroll);
int _ScrollDirectPut(GuiScroll* pScroll);
int _ScrollEventDec(GuiScroll* pScroll);
int _ScrollEventInc(GuiScroll* pScroll);
int _ScrollBlockPut(GuiScroll* pScroll);
GuiFrame* _ScrollBlockErase(GuiScroll* pScroll);
