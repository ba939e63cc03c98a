// Text cursors: fit test, advance and the cursor block.
#include "gui/guicursor.h"

#include <cstdio>

#include "gui/guidraw.h"
#include "gui/guimatrix.h"

namespace {

// Registry of every cursor made by CreateCursorDirect; it is searched by name and emptied by
// ReleaseCursorQueue.
GuiNamedQueue cursorQueue{nullptr, 0};

const char* CursorName(const GuiCursor* p) { return p->pName; }

// Distance from one line's pen row to the next: the gap above, the cell height and the gap below.
int LineAdvance(const GuiFont* pFont) { return pFont->bGapAbove + pFont->bCellHeight + pFont->bGapBelow; }

bool PenOutsideRows(const GuiCursor* pCursor)
{
    return pCursor->wPenY < pCursor->wTop || pCursor->wPenY > pCursor->wBottom;
}

// Paints the block whose bottom-left cell is the pen: pen (10, 20) with a block 8 wide and 16 high
// covers columns 10 to 17 and rows 5 to 20. Returns nullptr when the cursor is missing or its
// block is off, and returns the frame untouched for a zero-sized block.
GuiFrame* DrawCursorBlock(const GuiCursor* pCursor, GuiFrame* pFrame, bool put)
{
    if (pCursor == nullptr || pCursor->bBlockFlag == 0) {
        return nullptr;
    }
    if (pCursor->bBlockWidth == 0 || pCursor->bBlockHeight == 0) {
        return pFrame;
    }
    // Put goes through DrawBlockDirect (the brush's line colour) and erase through DrawBlockFill
    // (its fill colour); this brush is built from the cursor's two colours.
    const GuiBrush brush{1, 1, pCursor->lForeColor, pCursor->lBackColor, nullptr};
    const GuiPoint a = MakeGuiPoint(pCursor->wPenX, static_cast<uint16_t>(pCursor->wPenY - pCursor->bBlockHeight + 1));
    const GuiPoint b = MakeGuiPoint(static_cast<uint16_t>(pCursor->wPenX + pCursor->bBlockWidth - 1), pCursor->wPenY);
    if (put) {
        DrawBlockDirect(a, b, &brush, pFrame);
    } else {
        DrawBlockFill(a, b, &brush, pFrame);
    }
    return pFrame;
}

}  // namespace

GuiQueueNode* InitializeCursorQueue() { return QueueInitialize(cursorQueue, "InitializeCursorQueue"); }

int ReleaseCursorQueue() { return QueueRelease<GuiCursor>(cursorQueue, DeleteCursorDirect); }

GuiCursor* CreateCursorDirect(uint8_t bBlockFlag, uint8_t bDirection, uint8_t bBlockWidth, uint8_t bBlockHeight,
                              uint16_t wPenX, uint16_t wPenY, uint16_t wLeft, uint16_t wRight, uint16_t wTop,
                              uint16_t wBottom, uint32_t lForeColor, uint32_t lBackColor, const char* pName)
{
    // A full registry is refused before anything is allocated.
    if (QueueIsFull(cursorQueue)) {
        std::puts("CreateCursorDirect Err0!");
        return nullptr;
    }
    auto* pCursor = static_cast<GuiCursor*>(GuiMemAlloc(sizeof(GuiCursor)));
    if (pCursor == nullptr) {
        std::puts("CreateCursorDirect Err1!");
        return nullptr;
    }
    *pCursor = GuiCursor{bBlockFlag, bDirection, bBlockWidth, bBlockHeight, wPenX,      wPenY,     wLeft,
                         wRight,     wTop,       wBottom,     lForeColor,   lBackColor, _usrstrcpy(nullptr, pName)};
    // A null name is allowed; only a failed copy of a given name is an error.
    if (pName != nullptr && pCursor->pName == nullptr) {
        GuiMemFree(pCursor);
        std::puts("CreateCursorDirect Err2!");
        return nullptr;
    }
    // When the append fails, both the name copy and the record are freed, so nothing is kept.
    if (!QueueAppend(cursorQueue, pCursor)) {
        GuiMemFree(pCursor->pName);
        GuiMemFree(pCursor);
        std::puts("CreateCursorDirect Err3!");
        return nullptr;
    }
    return pCursor;
}

GuiCursor* CreateCursorIndirect(const GuiCursor* pTemplate)
{
    if (pTemplate == nullptr) {
        return nullptr;
    }
    // The template's name goes through CreateCursorDirect, so the new cursor gets its own copy of
    // it.
    return CreateCursorDirect(pTemplate->bBlockFlag, pTemplate->bDirection, pTemplate->bBlockWidth,
                              pTemplate->bBlockHeight, pTemplate->wPenX, pTemplate->wPenY, pTemplate->wLeft,
                              pTemplate->wRight, pTemplate->wTop, pTemplate->wBottom, pTemplate->lForeColor,
                              pTemplate->lBackColor, pTemplate->pName);
}

int DeleteCursorDirect(GuiCursor* pCursor)
{
    // The callback frees the name copy made by CreateCursorDirect.
    return QueueDelete(cursorQueue, pCursor, 1, [](GuiCursor* p) { GuiMemFree(p->pName); });
}

int DeleteCursorIndirect(const char* pName)
{
    GuiCursor* pCursor = GetCursorObject(pName);
    // Returns 1 when no cursor has that name.
    return pCursor == nullptr ? 1 : DeleteCursorDirect(pCursor);
}

GuiCursor* GetCursorObject(const char* pName)
{
    return QueueFindByName<GuiCursor>(cursorQueue, pName, CursorName);
}

// Before a character is drawn, checks that a glyph of the current matrix width fits at the pen,
// and moves the pen to the start of the next line when it does not. Returns 0 when the pen can be
// used, and 1 when the pen row lies outside the box, the width is negative or the last line has no
// room. Returns 255 for an unknown direction.
int _CursorLocationAdjust(GuiCursor* pCursor, const GuiFont* pFont)
{
    const int w = _MatrixCharWidth();
    if (PenOutsideRows(pCursor) || w < 0) {
        return 1;
    }
    const int penX = pCursor->wPenX;
    const int nextY = pCursor->wPenY + LineAdvance(pFont);
    const int sb = pFont->bSpaceBefore;
    const int sa = pFont->bSpaceAfter;
    const int bw = pCursor->bBlockWidth;
    // No line follows when the next pen row would fall below the box.
    const bool lastLine = nextY > pCursor->wBottom;
    if (pCursor->bDirection == kCursorLeftToRight) {
        // On the last line the block must also fit after the glyph, since it cannot wrap. With
        // wRight 99, pen 90, space before 1, width 8 and block width 2 the sum is 100, so this
        // returns 1; without a block the sum is 98, which fits.
        if (pCursor->bBlockFlag != 0 && lastLine && penX + bw + sb + w - 1 > pCursor->wRight) {
            return 1;
        }
        // The glyph takes columns penX + sb through penX + sb + w - 1.
        if (penX + sb + w - 1 <= pCursor->wRight) {
            return 0;
        }
        if (lastLine) {
            return 1;
        }
        pCursor->wPenX = pCursor->wLeft;
        pCursor->wPenY = static_cast<uint16_t>(nextY);
        return 0;
    }
    if (pCursor->bDirection == kCursorRightToLeft) {
        if (pCursor->bBlockFlag != 0 && lastLine && penX - sa - w < pCursor->wLeft) {
            return 1;
        }
        // Right to left, the glyph extends to the left of the pen. With wLeft 0, pen 5, block
        // width 2, space after 1 and width 8 the test gives -2, so the pen wraps to the next line.
        if (penX + bw - sa - w >= pCursor->wLeft) {
            return 0;
        }
        if (lastLine) {
            return 1;
        }
        // The wrapped pen puts the block's last column on wRight.
        pCursor->wPenX = static_cast<uint16_t>(pCursor->wRight - bw + 1);
        pCursor->wPenY = static_cast<uint16_t>(nextY);
        return 0;
    }
    return 255;
}

// After a character is drawn, moves the pen by one advance (space before + glyph width + space
// after). Once the pen, or its block, runs past the edge, it wraps to the next line. Returns 1
// after parking the pen when the box is full, and also for a pen row outside the box or a negative
// width. Returns 255 for an unknown direction and 0 otherwise.
int _CursorLocationInc(GuiCursor* pCursor, const GuiFont* pFont)
{
    const int w = _MatrixCharWidth();
    if (PenOutsideRows(pCursor) || w < 0) {
        return 1;
    }
    const int advance = pFont->bSpaceBefore + w + pFont->bSpaceAfter;
    const int bw = pCursor->bBlockWidth;
    bool full;
    if (pCursor->bDirection == kCursorLeftToRight) {
        // With both spaces 1 and width 8, the pen moves from 10 to 20.
        pCursor->wPenX = static_cast<uint16_t>(pCursor->wPenX + advance);
        full = pCursor->bBlockFlag != 0 ? pCursor->wPenX + bw - 1 > pCursor->wRight : pCursor->wPenX > pCursor->wRight;
    } else if (pCursor->bDirection == kCursorRightToLeft) {
        pCursor->wPenX = static_cast<uint16_t>(pCursor->wPenX - advance);
        full = pCursor->bBlockFlag != 0 ? pCursor->wPenX < pCursor->wLeft : pCursor->wPenX + bw - 1 < pCursor->wLeft;
    } else {
        return 255;
    }
    if (!full) {
        return 0;
    }
    const bool ltr = pCursor->bDirection == kCursorLeftToRight;
    // The next line starts at the same column that _CursorLocationAdjust wraps to.
    pCursor->wPenX = ltr ? pCursor->wLeft : static_cast<uint16_t>(pCursor->wRight - bw + 1);
    const int nextY = pCursor->wPenY + LineAdvance(pFont);
    if (nextY > pCursor->wBottom) {
        // The box is full: park the pen in its last corner.
        pCursor->wPenX = ltr ? pCursor->wRight : pCursor->wLeft;
        pCursor->wPenY = pCursor->wBottom;
        return 1;
    }
    pCursor->wPenY = static_cast<uint16_t>(nextY);
    return 0;
}

GuiFrame* _CursorDirectPut(const GuiCursor* pCursor, GuiFrame* pFrame)
{
    return DrawCursorBlock(pCursor, pFrame, true);
}

GuiFrame* _CursorDirectErase(const GuiCursor* pCursor, GuiFrame* pFrame)
{
    // Fills the same cells with the brush's fill colour instead of its line colour.
    return DrawCursorBlock(pCursor, pFrame, false);
}
