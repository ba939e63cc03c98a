// Buttons: the toolkit's universal control (touch keys, labels, menu rows, error bar).
#pragma once

#include <cstdint>

struct GuiBrush;
struct GuiCursor;
struct GuiFont;
struct GuiFrame;
struct GuiImage;
struct GuiString;

// A click procedure: no argument; non-zero is the switch code that ends a screen's loop.
using GuiHandler = int (*)();

// Values of GuiButton::bType.
enum GuiButtonType : uint8_t {
    BUTTON_HIDDEN = 0,   // never drawn
    BUTTON_INVERT = 2,   // pushed look draws the image in the opposite mode
    BUTTON_KEEPFONT = 3, // pushed look keeps the font's colour
    BUTTON_PICTURE = 4,  // background pictures, pushed image and pushed font
    BUTTON_NOBACK = 5,   // background picture or no background at all
};

struct GuiButton {
    uint8_t bType;
    uint8_t bRim;        // 0 none, 1 raised/hollow, 2 plain outline
    uint8_t bFlat;       // non-zero: no rim when released, hollow rim when pushed
    uint8_t bAlign;      // 0 left, 1 right, 2 centre
    uint16_t wWidth;
    uint16_t wHeight;
    uint16_t wX;
    uint16_t wY;
    uint16_t wLineCount; // 1 or 2, rewritten by every layout
    uint16_t wReserved;
    GuiImage* pBackImage;     // types 4, 5: released background picture
    GuiImage* pPushBackImage; // types 4, 5: pushed background picture
    GuiBrush* pBrush;
    GuiCursor* pCursor;
    GuiFont* pPushFont;       // type 4: font of the pushed look
    GuiFont* pFont;
    GuiFrame* pFrame;
    GuiImage* pPushImage;     // type 4: image of the pushed look
    GuiImage* pImage;
    GuiString* pString;
    GuiString* pTwoLine;      // owned: two GuiString records, line 1 then line 2
    GuiFrame* (*Put)(GuiButton*);
    GuiHandler ClickDown;
    GuiHandler Click;
    GuiFrame* (*EventPush)(GuiButton*);
    GuiFrame* (*EventRevert)(GuiButton*);
};

GuiButton* CreateButtonDirect(uint8_t bType, uint8_t bRim, uint8_t bFlat, uint8_t bAlign, uint16_t wWidth,
                              uint16_t wHeight, uint16_t wX, uint16_t wY, GuiBrush* pBrush, GuiCursor* pCursor,
                              GuiFont* pFont, GuiFrame* pFrame, GuiImage* pImage, GuiString* pString,
                              GuiHandler Click);
GuiButton* CreateButtonDirectEx(uint8_t bType, uint8_t bRim, uint8_t bFlat, uint8_t bAlign, uint16_t wWidth,
                                uint16_t wHeight, uint16_t wX, uint16_t wY, GuiBrush* pBrush, GuiCursor* pCursor,
                                GuiFont* pFont, GuiFrame* pFrame, GuiImage* pImage, GuiString* pString,
                                GuiHandler Click, GuiHandler ClickDown);
GuiButton* CreateButtonIndirect(const GuiButton* pTemplate);
int DeleteButtonDirect(GuiButton* pButton);

GuiFrame* _ButtonDirectPut(GuiButton* pButton);
GuiFrame* _ButtonEventPush(GuiButton* pButton);
GuiFrame* _ButtonEventRevert(GuiButton* pButton);
int _ButtonMemberAdjust(GuiButton* pButton);
