// Status bar: a caption without the icon.
#pragma once

#include <cstdint>

// Forward declarations are enough because the bar only holds pointers to these.
struct GuiBrush;
struct GuiCursor;
struct GuiFont;
struct GuiFrame;
struct GuiString;

// Holds the same fields, in the same order, that AsCaption hands to the caption code, with the
// icon left out.
struct GuiStatus {
    uint8_t bVisible;
    uint8_t bRim;
    uint8_t bAlign;
    uint16_t wWidth;
    uint16_t wHeight;
    uint16_t wX;
    uint16_t wY;
    GuiBrush* pBrush;
    GuiCursor* pCursor;
    GuiFont* pFont;
    GuiFrame* pFrame;
    GuiString* pString;
    // Set to _StatusDirectPut by the create functions.
    GuiFrame* (*Put)(GuiStatus*);
};

GuiStatus* CreateStatusDirect(uint8_t bVisible, uint8_t bRim, uint8_t bAlign, uint16_t wWidth, uint16_t wHeight,
                              uint16_t wX, uint16_t wY, GuiBrush* pBrush, GuiCursor* pCursor, GuiFont* pFont,
                              GuiFrame* pFrame, GuiString* pString);
GuiStatus* CreateStatusIndirect(const GuiStatus* pTemplate);
int DeleteStatusDirect(GuiStatus* pStatus);
GuiFrame* _StatusDirectPut(GuiStatus* pStatus);
int _StatusMemberAdjust(GuiStatus* pStatus);
