// Captions: a filled title bar holding an icon and one line of text side by side.
#pragma once

#include <cstdint>

struct GuiBrush;
struct GuiCursor;
struct GuiFont;
struct GuiFrame;
struct GuiImage;
struct GuiString;

struct GuiCaption {
    uint8_t bVisible;
    uint8_t bRim;   // 0 none, 1 raised, 2 plain; other values stop after the fill
    uint8_t bAlign; // 0 left, 1 right, 2 centre
    uint16_t wWidth;
    uint16_t wHeight;
    uint16_t wX;
    uint16_t wY;
    GuiBrush* pBrush;
    GuiCursor* pCursor;
    GuiFont* pFont;
    GuiFrame* pFrame;
    GuiImage* pIcon;
    GuiString* pString;
    GuiFrame* (*Put)(GuiCaption*);
};

GuiCaption* CreateCaptionDirect(uint8_t bVisible, uint8_t bRim, uint8_t bAlign, uint16_t wWidth, uint16_t wHeight,
                                uint16_t wX, uint16_t wY, GuiBrush* pBrush, GuiCursor* pCursor, GuiFont* pFont,
                                GuiFrame* pFrame, GuiImage* pIcon, GuiString* pString);
GuiCaption* CreateCaptionIndirect(const GuiCaption* pTemplate);
int DeleteCaptionDirect(GuiCaption* pCaption);
GuiFrame* _CaptionDirectPut(GuiCaption* pCaption);
int _CaptionMemberAdjust(GuiCaption* pCaption);

