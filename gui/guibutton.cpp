// Buttons: layout of picture and text (with the two-line split), the released and the pushed look.
#include "gui/guibutton.h"

#include <algorithm>

#include "gui/guibase.h"
#include "gui/guibrush.h"
#include "gui/guicontrol.h"
#include "gui/guicursor.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiimage.h"
#include "gui/guistring.h"

namespace {

// Space character that SplitIndex splits after.
constexpr uint16_t kSpaceCode = 0x20;
// Results of _ButtonMemberAdjust: 0 when the content fits, 1 when it does not fit or cannot be
// measured or placed, 255 for an alignment or cursor direction outside 0..2 and 0..1.
constexpr int kLayoutFits = 0;
constexpr int kLayoutTooBig = 1;
constexpr int kLayoutBadValue = 255;

// Frees one line of a two-line pair (its text and width table, not the record).
void FreeLine(GuiString& line)
{
    // The pointers are nulled so a second FreeTwoLine, or a failure path that frees a line again,
    // does not free them twice.
    GuiMemFree(line.pText);
    GuiMemFree(line.pWidthTable);
    line.pText = nullptr;
    line.pWidthTable = nullptr;
}

void FreeTwoLine(GuiButton* pButton)
{
    if (pButton->pTwoLine == nullptr) {
        return;
    }
    FreeLine(pButton->pTwoLine[0]);
    FreeLine(pButton->pTwoLine[1]);
    GuiMemFree(pButton->pTwoLine);
    pButton->pTwoLine = nullptr;
}

// Fills one line with characters [first, first + length) of the source string.
bool BuildLine(GuiString& line, const GuiString& source, uint16_t first, uint16_t length)
{
    // The record is zeroed first, so FreeLine on an allocation failure frees only what this call
    // allocated.
    line = GuiString{};
    line.bSize = source.bSize;
    line.bWeight = source.bWeight;
    line.wLength = length;
    line.pWidthTable = static_cast<uint16_t*>(GuiMemAlloc(static_cast<int32_t>(length) * 2));
    line.pText = static_cast<uint16_t*>(GuiMemAlloc((static_cast<int32_t>(length) + 1) * 2));
    if (line.pWidthTable == nullptr || line.pText == nullptr) {
        FreeLine(line);
        return false;
    }
    // wTotalWidth is the plain sum of the copied widths, with no character spacing; widths 6, 6
    // and 4 give 16.
    uint16_t total = 0;
    for (uint16_t i = 0; i < length; ++i) {
        line.pText[i] = source.pText[first + i];
        line.pWidthTable[i] = source.pWidthTable[first + i];
        total = static_cast<uint16_t>(total + source.pWidthTable[first + i]);
    }
    line.pText[length] = 0;
    line.wTotalWidth = total;
    return true;
}

// Replaces the button's pair by the string split before character `split`.
bool BuildTwoLine(GuiButton* pButton, uint16_t split)
{
    // Each layout that splits rebuilds the pair, so the old pair is always freed first.
    FreeTwoLine(pButton);
    auto* pPair = static_cast<GuiString*>(GuiMemAlloc(2 * static_cast<int32_t>(sizeof(GuiString))));
    if (pPair == nullptr) {
        return false;
    }
    const GuiString& source = *pButton->pString;
    if (!BuildLine(pPair[0], source, 0, split)) {
        GuiMemFree(pPair);
        return false;
    }
    // The second line runs from the split to the end; if it fails, the finished first line is
    // freed with the array.
    if (!BuildLine(pPair[1], source, split, static_cast<uint16_t>(source.wLength - split))) {
        FreeLine(pPair[0]);
        GuiMemFree(pPair);
        return false;
    }
    pButton->pTwoLine = pPair;
    return true;
}

// Index after which a too-wide text is split: after the ceil(k/2)-th of k spaces, else the middle.
uint16_t SplitIndex(const GuiString& str)
{
    // For "AB CD EF" there are 2 spaces and wanted is (2+1)/2 = 1, so it returns 3. The first line
    // "AB " keeps its space and the second is "CD EF". A 7-character text with no space splits at
    // 3.
    unsigned spaces = 0;
    for (uint16_t i = 0; i < str.wLength; ++i) {
        if (str.pText[i] == kSpaceCode) {
            ++spaces;
        }
    }
    if (spaces == 0) {
        return static_cast<uint16_t>(str.wLength / 2);
    }
    const unsigned wanted = (spaces + 1) / 2;
    unsigned seen = 0;
    for (uint16_t i = 0; i < str.wLength; ++i) {
        if (str.pText[i] == kSpaceCode && ++seen == wanted) {
            return static_cast<uint16_t>(i + 1);
        }
    }
    return str.wLength;
}

uint16_t LineAdvance(const GuiFont* pFont)
{
    // Height of one text line; gaps of 1 and 1 around a 16-pixel cell give 18.
    return static_cast<uint16_t>(pFont->bGapAbove + pFont->bCellHeight + pFont->bGapBelow);
}

// Puts a background picture at the button's corner, cut to the button's size for the put.
void PutBackground(GuiButton* pButton, GuiImage* pBack)
{
    // If the pixels are not loaded and loading fails, the background is skipped without an error.
    if (pBack->pPixels == nullptr && pBack->Load(pBack) != 0) {
        return;
    }
    const uint16_t wWidth = pBack->wWidth;
    const uint16_t wHeight = pBack->wHeight;
    // When the picture is larger than the button in either dimension, its size is shrunk for this
    // put and it is loaded again at the cut size. A failed load restores the size and draws
    // nothing.
    const bool cut = wWidth > pButton->wWidth || wHeight > pButton->wHeight;
    if (cut) {
        pBack->wWidth = std::min(wWidth, pButton->wWidth);
        pBack->wHeight = std::min(wHeight, pButton->wHeight);
        if (_ImageEventLoad(pBack) != 0) {
            pBack->wWidth = wWidth;
            pBack->wHeight = wHeight;
            return;
        }
    }
    // The picture's own position is overwritten with the button's corner each time.
    pBack->wX = pButton->wX;
    pBack->wY = pButton->wY;
    _ImageDirectPut(pBack);
    if (cut) {
        // The pixels now hold the cut size: drop them so that the next use reloads at the restored size.
        pBack->wWidth = wWidth;
        pBack->wHeight = wHeight;
        _ImageEventUnload(pBack);
    }
}

// Draws the text (one or two lines) with `pFont`; the second line advances by the button's font.
void PutText(GuiButton* pButton, GuiFont* pFont)
{
    if (pButton->pString == nullptr) {
        return;
    }
    // One line is drawn when layout did not split the text or no pair exists.
    if (pButton->wLineCount != 2 || pButton->pTwoLine == nullptr) {
        _StringDirectPut(pButton->pString, pButton->pCursor, pFont, pButton->pFrame);
        return;
    }
    // The lines are drawn from copies of the cursor, so the button's pen is not moved. The second
    // line starts at the same pen moved down by the button's font advance, even when a pushed font
    // draws it.
    GuiCursor line = *pButton->pCursor;
    _StringDirectPut(&pButton->pTwoLine[0], &line, pFont, pButton->pFrame);
    line = *pButton->pCursor;
    line.wPenY = static_cast<uint16_t>(line.wPenY + LineAdvance(pButton->pFont));
    _StringDirectPut(&pButton->pTwoLine[1], &line, pFont, pButton->pFrame);
}

// Draws a rim on the button's rectangle; false for a rim value outside 0..2.
bool PutRim(GuiButton* pButton, uint8_t bRim, bool pushed)
{
    // Bottom-right is inclusive: x + width - 1, so a 10-wide button at x 5 ends at 14.
    const uint32_t a = MakeGuiPoint(pButton->wX, pButton->wY);
    const uint32_t b = MakeGuiPoint(pButton->wX + pButton->wWidth - 1, pButton->wY + pButton->wHeight - 1);
    switch (bRim) {
    case 0:
        return true;
    // Rim 1 looks raised when released and hollow when pushed; rim 2 is the same in both states.
    case 1:
        if (pushed) {
            DrawRimHollow(a, b, pButton->pBrush, pButton->pFrame);
        } else {
            DrawRimRaised(a, b, pButton->pBrush, pButton->pFrame);
        }
        return true;
    case 2:
        DrawRimDirect(a, b, pButton->pBrush, pButton->pFrame);
        return true;
    default:
        return false;
    }
}

// Every draw runs the layout again, which moves the image and cursor and may rebuild the two-line
// pair.
bool Drawable(GuiButton* pButton)
{
    return pButton != nullptr && pButton->bType != BUTTON_HIDDEN && pButton->pBrush != nullptr &&
           _ButtonMemberAdjust(pButton) == kLayoutFits;
}

GuiButton* NewButton(uint8_t bType, uint8_t bRim, uint8_t bFlat, uint8_t bAlign, uint16_t wWidth, uint16_t wHeight,
                     uint16_t wX, uint16_t wY, GuiBrush* pBrush, GuiCursor* pCursor, GuiFont* pFont,
                     GuiFrame* pFrame, GuiImage* pImage, GuiString* pString, GuiHandler Click, GuiHandler ClickDown)
{
    auto* pButton = _ControlAlloc<GuiButton>("CreateButtonDirect", wWidth, wHeight, 3);
    if (pButton == nullptr) {
        return nullptr;
    }
    pButton->bType = bType;
    pButton->bRim = bRim;
    pButton->bFlat = bFlat;
    pButton->bAlign = bAlign;
    pButton->wWidth = wWidth;
    pButton->wHeight = wHeight;
    pButton->wX = wX;
    pButton->wY = wY;
    // Starts at one line until a layout decides otherwise.
    pButton->wLineCount = 1;
    pButton->pBrush = pBrush;
    pButton->pCursor = pCursor;
    pButton->pFont = pFont;
    pButton->pFrame = pFrame;
    pButton->pImage = pImage;
    pButton->pString = pString;
    // Put and EventRevert both end in the released look; EventPush draws the pushed one.
    pButton->Put = _ButtonDirectPut;
    pButton->ClickDown = ClickDown;
    pButton->Click = Click;
    pButton->EventPush = _ButtonEventPush;
    pButton->EventRevert = _ButtonEventRevert;
    return pButton;
}

}  // namespace

GuiButton* CreateButtonDirect(uint8_t bType, uint8_t bRim, uint8_t bFlat, uint8_t bAlign, uint16_t wWidth,
                              uint16_t wHeight, uint16_t wX, uint16_t wY, GuiBrush* pBrush, GuiCursor* pCursor,
                              GuiFont* pFont, GuiFrame* pFrame, GuiImage* pImage, GuiString* pString,
                              GuiHandler Click)
{
    // A button made this way has no ClickDown handler.
    return NewButton(bType, bRim, bFlat, bAlign, wWidth, wHeight, wX, wY, pBrush, pCursor, pFont, pFrame, pImage,
                     pString, Click, nullptr);
}

GuiButton* CreateButtonDirectEx(uint8_t bType, uint8_t bRim, uint8_t bFlat, uint8_t bAlign, uint16_t wWidth,
                                uint16_t wHeight, uint16_t wX, uint16_t wY, GuiBrush* pBrush, GuiCursor* pCursor,
                                GuiFont* pFont, GuiFrame* pFrame, GuiImage* pImage, GuiString* pString,
                                GuiHandler Click, GuiHandler ClickDown)
{
    return NewButton(bType, bRim, bFlat, bAlign, wWidth, wHeight, wX, wY, pBrush, pCursor, pFont, pFrame, pImage,
                     pString, Click, ClickDown);
}

GuiButton* CreateButtonIndirect(const GuiButton* pTemplate)
{
    if (pTemplate == nullptr) {
        return nullptr;
    }
    // The copy shares the template's brush, cursor, font, frame, image and string. ClickDown, push
    // and background images are not carried over.
    return CreateButtonDirect(pTemplate->bType, pTemplate->bRim, pTemplate->bFlat, pTemplate->bAlign,
                              pTemplate->wWidth, pTemplate->wHeight, pTemplate->wX, pTemplate->wY, pTemplate->pBrush,
                              pTemplate->pCursor, pTemplate->pFont, pTemplate->pFrame, pTemplate->pImage,
                              pTemplate->pString, pTemplate->Click);
}

int DeleteButtonDirect(GuiButton* pButton)
{
    if (pButton == nullptr) {
        return 0;
    }
    // Only the two-line pair and the record are freed; the brush, font, images and string passed
    // in stay with their owners.
    FreeTwoLine(pButton);
    GuiMemFree(pButton);
    return 0;
}

int _ButtonMemberAdjust(GuiButton* pButton)
{
    GuiImage* pImage = pButton->pImage;
    GuiString* pString = pButton->pString;
    GuiFont* pFont = pButton->pFont;
    GuiCursor* pCursor = pButton->pCursor;

    GuiContentSize size{};
    if (!_ControlMeasure(pImage, pString, pFont, size)) {
        return kLayoutTooBig;  // a text cannot be measured without its font
    }
    const uint16_t wi = size.wImageWidth;
    const uint16_t hi = size.wImageHeight;
    const uint16_t wt = size.wTextWidth;
    const uint16_t ht = size.wTextHeight;
    const bool hasText = pString != nullptr && pString->wLength >= 1;
    if (hasText && pCursor == nullptr) {
        return kLayoutTooBig;  // nor placed without its cursor
    }
    // The starting width puts picture and text side by side; the height is the taller of the two.
    uint16_t w = static_cast<uint16_t>(wi + wt);
    const uint16_t h = std::max(hi, ht);

    if (w <= pButton->wWidth) {
        pButton->wLineCount = 1;
    } else {
        // A picture alone that is too wide cannot be split.
        if (wt == 0) {
            return kLayoutTooBig;
        }
        const uint16_t advance = LineAdvance(pFont);
        // Two lines need twice the line advance; an advance of 18 needs a button at least 36 high.
        if (2 * advance > pButton->wHeight || hi > pButton->wHeight) {
            return kLayoutTooBig;
        }
        const uint16_t split = SplitIndex(*pString);
        uint16_t w1 = 0;
        // The first line's width counts each character's width plus the font's spacing before and
        // after it. Three 6-pixel characters with spacing 1 and 1 give 24. The second line gets
        // the rest of the measured width.
        for (uint16_t i = 0; i < split; ++i) {
            w1 = static_cast<uint16_t>(w1 + pString->pWidthTable[i] + pFont->bSpaceBefore + pFont->bSpaceAfter);
        }
        const uint16_t w2 = static_cast<uint16_t>(wt - w1);
        if (wi + w1 > pButton->wWidth || wi + w2 > pButton->wWidth) {
            return kLayoutTooBig;
        }
        w = static_cast<uint16_t>(wi + std::max(w1, w2));
        pButton->wLineCount = 2;
        // The pair is built only after both lines are known to fit.
        if (!BuildTwoLine(pButton, split)) {
            // Without memory for the pair the text cannot be laid out on two lines.
            pButton->wLineCount = 1;
            return kLayoutTooBig;
        }
    }
    // In the two-line case h still uses the single-line text height measured above.
    if (h > pButton->wHeight) {
        return kLayoutTooBig;
    }

    // The fit tests above keep the content within the button's width, so `space` is never negative.
    const int space = static_cast<int>(pButton->wWidth) - static_cast<int>(w);
    int offset = 0;
    const uint8_t direction = pCursor != nullptr ? pCursor->bDirection : 0;
    // Alignment 0 is left, 1 right and 2 centred. With a 100-wide button and 60 of content, space
    // is 40, so the offsets are 2, 38 and 20. With space 41, centring gives 21, putting the odd
    // pixel on the left. In direction 1 the picture comes after the text, and the pen is placed
    // the cursor's block width to the left of the picture.
    if (direction == 0) {
        switch (pButton->bAlign) {
        case 0: offset = 2; break;
        case 1: offset = space - 2; break;
        case 2: offset = space / 2 + space % 2; break;
        default: return kLayoutBadValue;
        }
    } else if (direction == 1) {
        switch (pButton->bAlign) {
        case 0: offset = w - wi + 2; break;
        case 1: offset = pButton->wWidth - wi - 2; break;
        case 2: offset = space / 2 + w - wi; break;
        default: return kLayoutBadValue;
        }
    } else {
        return kLayoutBadValue;
    }
    offset = static_cast<uint16_t>(offset);

    if (pImage != nullptr) {
        pImage->wX = static_cast<uint16_t>(pButton->wX + offset);
        // The picture is centred vertically with the odd pixel above it; height 30 and picture 15
        // give dh 15 and a y of wY + 8.
        const int dh = pButton->wHeight - hi;
        pImage->wY = static_cast<uint16_t>(pButton->wY + dh / 2 + dh % 2);
    }
    if (hasText) {
        if (direction == 0) {
            // In direction 0 the text starts just right of the picture.
            pCursor->wPenX = static_cast<uint16_t>(pButton->wX + offset + wi);
        } else {
            pCursor->wPenX = static_cast<uint16_t>(pButton->wX + offset - pCursor->bBlockWidth);
        }
        if (pButton->wLineCount == 1) {
            // For one line, height 30 and text height 16 give wY + 23 + 0 - 1 = wY + 22.
            pCursor->wPenY = static_cast<uint16_t>(pButton->wY + (pButton->wHeight + ht) / 2 +
                                                   (pButton->wHeight - ht) % 2 - 1);
        } else {
            const uint16_t advance = LineAdvance(pFont);
            // For two lines, height 40 and advance 18 give wY + 2 + 18 + 2 = wY + 22 for the first
            // pen.
            pCursor->wPenY =
                static_cast<uint16_t>(pButton->wY + (pButton->wHeight - 2 * advance) / 2 + advance + 2);
        }
    }
    return kLayoutFits;
}

GuiFrame* _ButtonDirectPut(GuiButton* pButton)
{
    if (!Drawable(pButton)) {
        return nullptr;
    }
    // Picture and no-background types use the background picture when one is set. Otherwise every
    // type but no-background fills the rectangle, so a no-background button without a picture
    // draws no background.
    const bool picture = pButton->bType == BUTTON_PICTURE || pButton->bType == BUTTON_NOBACK;
    if (picture && pButton->pBackImage != nullptr) {
        PutBackground(pButton, pButton->pBackImage);
    } else if (pButton->bType != BUTTON_NOBACK) {
        DrawBlockFill(MakeGuiPoint(pButton->wX, pButton->wY),
                      MakeGuiPoint(pButton->wX + pButton->wWidth - 1, pButton->wY + pButton->wHeight - 1), pButton->pBrush,
                      pButton->pFrame);
    }
    // A bad rim value stops the draw after the background is already drawn.
    if (pButton->bFlat == 0 && !PutRim(pButton, pButton->bRim, false)) {
        return nullptr;
    }
    if (pButton->pImage != nullptr) {
        _ImageDirectPut(pButton->pImage);
    }
    PutText(pButton, pButton->pFont);
    return pButton->pFrame;
}

GuiFrame* _ButtonEventPush(GuiButton* pButton)
{
    if (!Drawable(pButton)) {
        return nullptr;
    }
    const bool picture = pButton->bType == BUTTON_PICTURE || pButton->bType == BUTTON_NOBACK;
    const uint32_t a = MakeGuiPoint(pButton->wX, pButton->wY);
    const uint32_t b = MakeGuiPoint(pButton->wX + pButton->wWidth - 1, pButton->wY + pButton->wHeight - 1);
    if (picture && pButton->pPushBackImage != nullptr) {
        PutBackground(pButton, pButton->pPushBackImage);
    } else if (pButton->bType != BUTTON_NOBACK) {
        DrawBlockDirect(a, b, pButton->pBrush, pButton->pFrame);
    }
    // The pushed look draws the rim even on flat buttons.
    if (!PutRim(pButton, pButton->bRim, true)) {
        return nullptr;
    }
    // Flat buttons also get a hollow rim drawn with the fill colour set to the line colour. The
    // shared brush's fill is put back right after.
    if (pButton->bFlat != 0) {
        GuiBrush* pBrush = pButton->pBrush;
        const uint32_t fill = pBrush->lFillColor;
        pBrush->lFillColor = pBrush->lLineColor;
        DrawRimHollow(a, b, pBrush, pButton->pFrame);
        pBrush->lFillColor = fill;
    }

    GuiImage* pImage = pButton->pImage;
    // The push picture is put where layout placed the main picture.
    if (pButton->bType == BUTTON_PICTURE && pButton->pPushImage != nullptr && pImage != nullptr) {
        pButton->pPushImage->wX = pImage->wX;
        pButton->pPushImage->wY = pImage->wY;
        _ImageDirectPut(pButton->pPushImage);
    } else if (pImage != nullptr) {
        // Inverting buttons swap image modes 1 and 2 for this put only and then restore the mode;
        // other modes draw unchanged.
        if (pButton->bType == BUTTON_INVERT) {
            const uint8_t mode = pImage->bMode;
            if (mode == 1) {
                pImage->bMode = 2;
            } else if (mode == 2) {
                pImage->bMode = 1;
            }
            _ImageDirectPut(pImage);
            pImage->bMode = mode;
        } else {
            _ImageDirectPut(pImage);
        }
    }

    // Picture buttons with a push font use that font and keep-font buttons use their own. Every
    // other case inverts the shared font's fore colour bitwise for the put, and inverting it again
    // restores the exact value.
    if (pButton->pString != nullptr) {
        if (pButton->bType == BUTTON_PICTURE && pButton->pPushFont != nullptr) {
            PutText(pButton, pButton->pPushFont);
        } else if (pButton->bType == BUTTON_KEEPFONT) {
            PutText(pButton, pButton->pFont);
        } else {
            GuiFont* pFont = pButton->pFont;
            pFont->lForeColor = ~pFont->lForeColor;
            PutText(pButton, pFont);
            pFont->lForeColor = ~pFont->lForeColor;
        }
    }
    return pButton->pFrame;
}

GuiFrame* _ButtonEventRevert(GuiButton* pButton)
{
    // Releasing redraws the released look, which runs the layout again.
    return _ButtonDirectPut(pButton);
}
