// Captions: the title bars, and the layout and drawing that the status bar shares.
#include "gui/guicaption.h"

#include <algorithm>

#include "gui/guibase.h"
#include "gui/guicontrol.h"
#include "gui/guicursor.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiimage.h"
#include "gui/guistring.h"

// Places the icon and the pen of the caption's cursor for the current contents. Returns 0 when
// done, and 1 when the text lacks a font or a cursor or the content does not fit. Returns 255 for
// a null caption, an alignment outside 0 to 2, or a cursor direction other than 0 and 1.
int _CaptionMemberAdjust(GuiCaption* pCaption)
{
    if (pCaption == nullptr) {
        return 255;
    }
    const GuiCaption& bar = *pCaption;
    GuiImage* pIcon = bar.pIcon;
    GuiContentSize size{};
    if (!_ControlMeasure(pIcon, bar.pString, bar.pFont, size)) {
        return 1;  // a text cannot be measured without its font
    }
    const uint16_t iw = size.wImageWidth;
    const uint16_t ih = size.wImageHeight;
    const uint16_t tw = size.wTextWidth;
    const uint16_t th = size.wTextHeight;
    if (tw != 0 && bar.pCursor == nullptr) {
        return 1;  // nor placed without its cursor
    }
    const uint16_t tot = static_cast<uint16_t>(iw + tw);
    const uint16_t contentHeight = std::max(th, ih);
    // Content must leave a 2-pixel margin on every side, so a bar 100 wide holds at most 96 pixels
    // of icon plus text, and the same holds for the height.
    if (tot > bar.wWidth - 4 || contentHeight > bar.wHeight - 4) {
        return 1;
    }
    const int space = bar.wWidth - tot;  // not negative after the fit test
    const uint8_t direction = bar.pCursor != nullptr ? bar.pCursor->bDirection : 0;
    int start = 0;
    // Left to right, start is the icon's x and the text follows the icon. With wWidth 100, iw 20
    // and tw 50 the space is 30, so start is 2 for left, 28 for right (content ends 2 pixels short
    // of the edge) and 15 for centre. An odd space puts the extra pixel on the left.
    if (direction == 0) {
        switch (bar.bAlign) {
        case 0: start = 2; break;
        case 1: start = space - 2; break;
        case 2: start = space / 2 + space % 2; break;
        default: return 255;
        }
    } else if (direction == 1) {
        // Right to left, start is still the icon's x but the text lies before it. With the same
        // numbers start is 52 for left, 78 for right and 65 for centre, so in the left case the
        // text keeps its 2-pixel margin at the bar's left edge.
        switch (bar.bAlign) {
        case 0: start = tw + 2; break;
        case 1: start = bar.wWidth - iw - 2; break;
        case 2: start = space / 2 + tw; break;
        default: return 255;
        }
    } else {
        return 255;
    }
    if (iw != 0) {
        pIcon->wX = static_cast<uint16_t>(bar.wX + start);
    }
    if (tw != 0) {
        // Right to left, the pen starts one block width before start, so the first character's
        // block ends just before the icon begins.
        bar.pCursor->wPenX = static_cast<uint16_t>(direction == 0 ? bar.wX + start + iw
                                                                  : bar.wX + start - bar.pCursor->bBlockWidth);
    }
    if (ih != 0) {
        const int dh = bar.wHeight - ih;
        // An odd leftover height puts the extra pixel above: height 20 and icon height 15 give dh
        // 5 and a top offset of 3, so the icon covers rows 3 to 17.
        pIcon->wY = static_cast<uint16_t>(bar.wY + dh / 2 + dh % 2);
    }
    if (th != 0) {
        // The pen row is the text's bottom row, centred the same way as the icon. Height 20 and
        // cell height 15 give offset 17, so the text spans rows 3 to 17, just like an icon of that
        // height.
        bar.pCursor->wPenY =
            static_cast<uint16_t>(bar.wY + (bar.wHeight + th) / 2 + ((bar.wHeight - th) & 1) - 1);
    }
    return 0;
}

GuiFrame* _CaptionDirectPut(GuiCaption* pCaption)
{
    // Layout is redone on every put, so a changed position, icon or string takes effect at the
    // next draw. A failed layout draws nothing.
    if (pCaption == nullptr || pCaption->bVisible == 0 || pCaption->pBrush == nullptr ||
        _CaptionMemberAdjust(pCaption) != 0) {
        return nullptr;
    }
    const GuiCaption& bar = *pCaption;
    const uint32_t a = MakeGuiPoint(bar.wX, bar.wY);
    const uint32_t b = MakeGuiPoint(bar.wX + bar.wWidth - 1, bar.wY + bar.wHeight - 1);
    // The fill goes first; the rim, icon and text are drawn over it.
    DrawBlockFill(a, b, bar.pBrush, bar.pFrame);
    switch (bar.bRim) {
    case 0: break;
    case 1: DrawRimRaised(a, b, bar.pBrush, bar.pFrame); break;
    case 2: DrawRimDirect(a, b, bar.pBrush, bar.pFrame); break;
    default: return nullptr;
    }
    if (bar.pIcon != nullptr) {
        _ImageDirectPut(bar.pIcon);
    }
    if (bar.pString != nullptr) {
        _StringDirectPut(bar.pString, bar.pCursor, bar.pFont, bar.pFrame);
    }
    return bar.pFrame;
}

GuiCaption* CreateCaptionDirect(uint8_t bVisible, uint8_t bRim, uint8_t bAlign, uint16_t wWidth, uint16_t wHeight,
                                uint16_t wX, uint16_t wY, GuiBrush* pBrush, GuiCursor* pCursor, GuiFont* pFont,
                                GuiFrame* pFrame, GuiImage* pIcon, GuiString* pString)
{
    // The caption must be wider and higher than 3 pixels; the record comes back zeroed before the
    // fields are set.
    auto* pCaption = _ControlAlloc<GuiCaption>("CreateCaptionDirect", wWidth, wHeight, 3);
    if (pCaption == nullptr) {
        return nullptr;
    }
    *pCaption = GuiCaption{bVisible, bRim,  bAlign, wWidth, wHeight, wX,    wY,
                           pBrush,   pCursor, pFont, pFrame, pIcon,  pString, _CaptionDirectPut};
    return pCaption;
}

GuiCaption* CreateCaptionIndirect(const GuiCaption* pTemplate)
{
    if (pTemplate == nullptr) {
        return nullptr;
    }
    // Every field except Put is copied, so the new caption points at the same brush, cursor, font,
    // frame, icon and string as the template, and gets its Put hook from CreateCaptionDirect.
    return CreateCaptionDirect(pTemplate->bVisible, pTemplate->bRim, pTemplate->bAlign, pTemplate->wWidth,
                               pTemplate->wHeight, pTemplate->wX, pTemplate->wY, pTemplate->pBrush,
                               pTemplate->pCursor, pTemplate->pFont, pTemplate->pFrame, pTemplate->pIcon,
                               pTemplate->pString);
}

int DeleteCaptionDirect(GuiCaption* pCaption)
{
    if (pCaption != nullptr) {
        // Only the record is freed, not the objects it points to. Null is accepted, and 0 is
        // returned in both cases.
        GuiMemFree(pCaption);
    }
    return 0;
}
