// Scroll bar: track and thumb, moved one step at a time with wrap-around.
#include "gui/guiscroll.h"


#include "gui/guibase.h"
#include "gui/guibrush.h"
#include "gui/guicontrol.h"
#include "gui/guidraw.h"

namespace {

// The thumb's corners; false when the bar has no thumb.
bool ThumbRect(const GuiScroll* pScroll, GuiPoint& a, GuiPoint& b)
{
    // A zero maximum would divide by zero below, and a zero-length thumb has nothing to draw.
    if (pScroll->wMaximum == 0 || pScroll->wThumb == 0) {
        return false;
    }
    // Single precision, as the bar has always placed its thumb.
    const float travel = static_cast<float>(pScroll->wHeight - pScroll->wThumb - 4);
    const float ratio = static_cast<float>(pScroll->wPosition) / static_cast<float>(pScroll->wMaximum);
    const float top = static_cast<float>(pScroll->wY) + ratio * travel + 2.0f;
    // Truncated toward zero, so the thumb's row never rounds up.
    const auto row = static_cast<uint16_t>(static_cast<int64_t>(top));
    a = MakeGuiPoint(pScroll->wX + 2, row);
    // The thumb sits 2 columns in from each side and spans wThumb rows from its top row.
    b = MakeGuiPoint(pScroll->wX + pScroll->wWidth - 3, row + pScroll->wThumb - 1);
    return true;
}

bool Active(const GuiScroll* pScroll)
{
    // A hidden bar or one without a brush is neither drawn nor moved, and its handlers return 0.
    return pScroll != nullptr && pScroll->bVisible != 0 && pScroll->pBrush != nullptr;
}

}  // namespace

GuiScroll* CreateScrollDirect(uint8_t bVisible, uint8_t bRim, uint16_t wWidth, uint16_t wHeight, uint16_t wX,
                              uint16_t wY, uint16_t wMaximum, uint16_t wPosition, uint16_t wThumb, GuiBrush* pBrush,
                              GuiFrame* pFrame)
{
    // Put, Dec and Inc are wired to this file's handlers. wPosition is stored as given, not
    // checked against wMaximum.
    auto* pScroll = _ControlAlloc<GuiScroll>("CreateScrollDirect", wWidth, wHeight, 7);
    if (pScroll == nullptr) {
        return nullptr;
    }
    *pScroll = GuiScroll{bVisible, bRim,   wWidth, wHeight,         wX,
                         wY,       wMaximum, wPosition, wThumb,     pBrush,
                         pFrame,   _ScrollDirectPut, _ScrollEventDec, _ScrollEventInc};
    return pScroll;
}

GuiScroll* CreateScrollIndirect(const GuiScroll* pTemplate)
{
    if (pTemplate == nullptr) {
        return nullptr;
    }
    // The brush and frame pointers are shared with the template, not duplicated. The handler
    // pointers come from the direct create.
    return CreateScrollDirect(pTemplate->bVisible, pTemplate->bRim, pTemplate->wWidth, pTemplate->wHeight,
                              pTemplate->wX, pTemplate->wY, pTemplate->wMaximum, pTemplate->wPosition,
                              pTemplate->wThumb, pTemplate->pBrush, pTemplate->pFrame);
}

int DeleteScrollDirect(GuiScroll* pScroll)
{
    // Only the bar itself is freed; the brush and frame are not.
    if (pScroll != nullptr) {
        GuiMemFree(pScroll);
    }
    return 0;
}

int _ScrollBlockPut(GuiScroll* pScroll)
{
    uint32_t a = 0;
    uint32_t b = 0;
    if (!ThumbRect(pScroll, a, b)) {
        return 0;
    }
    GuiBrush* pBrush = pScroll->pBrush;
    DrawBlockDirect(a, b, pBrush, pScroll->pFrame);
    // The raised rim takes its colour from the brush's fill, so the fill colour is swapped for the
    // line colour while the rim is drawn and put back afterwards.
    if (pScroll->bRim == 1) {
        const uint32_t fill = pBrush->lFillColor;
        pBrush->lFillColor = pBrush->lLineColor;
        DrawRimRaised(a, b, pBrush, pScroll->pFrame);
        pBrush->lFillColor = fill;
    }
    return 0;
}

GuiFrame* _ScrollBlockErase(GuiScroll* pScroll)
{
    uint32_t a = 0;
    uint32_t b = 0;
    if (!ThumbRect(pScroll, a, b)) {
        return nullptr;
    }
    // Paints over the thumb at its current position. Callers erase before changing wPosition, so
    // the old thumb is the one removed.
    return DrawBlockFill(a, b, pScroll->pBrush, pScroll->pFrame);
}

int _ScrollDirectPut(GuiScroll* pScroll)
{
    if (!Active(pScroll)) {
        return 0;
    }
    const uint32_t a = MakeGuiPoint(pScroll->wX, pScroll->wY);
    const uint32_t b = MakeGuiPoint(pScroll->wX + pScroll->wWidth - 1, pScroll->wY + pScroll->wHeight - 1);
    DrawRectangleFill(a, b, pScroll->pBrush, pScroll->pFrame);
    // Rim 0 draws the track and a plain thumb. Rim 1 adds a hollow track rim and a raised thumb.
    // Any other value stops after the track fill.
    if (pScroll->bRim == 1) {
        DrawRimHollow(a, b, pScroll->pBrush, pScroll->pFrame);
    } else if (pScroll->bRim != 0) {
        return 0;
    }
    return _ScrollBlockPut(pScroll);
}

int _ScrollEventDec(GuiScroll* pScroll)
{
    if (!Active(pScroll)) {
        return 0;
    }
    _ScrollBlockErase(pScroll);
    // Wraps below 0 to the maximum: with maximum 50, position 0 becomes 50.
    pScroll->wPosition = pScroll->wPosition == 0 ? pScroll->wMaximum : static_cast<uint16_t>(pScroll->wPosition - 1);
    return _ScrollBlockPut(pScroll);
}

int _ScrollEventInc(GuiScroll* pScroll)
{
    if (!Active(pScroll)) {
        return 0;
    }
    _ScrollBlockErase(pScroll);
    // Wraps past the maximum back to 0.
    pScroll->wPosition =
        pScroll->wPosition == pScroll->wMaximum ? 0 : static_cast<uint16_t>(pScroll->wPosition + 1);
    return _ScrollBlockPut(pScroll);
}
