// Drawing primitives: pixels, lines, blocks, rectangles and rims drawn with a brush
// into a frame, and the per-depth run routines beneath them.
#pragma once

#include <cstdint>

#include "gui/guibrush.h"
#include "gui/guiframe.h"

// A point passed as one word: x in bits 0-15, y in bits 16-31.
using GuiPoint = uint32_t;

constexpr GuiPoint MakeGuiPoint(uint16_t x, uint16_t y)
{
    return static_cast<GuiPoint>(x) | (static_cast<GuiPoint>(y) << 16);
}
constexpr uint16_t GetPointX(GuiPoint p) { return static_cast<uint16_t>(p & 0xFFFF); }
constexpr uint16_t GetPointY(GuiPoint p) { return static_cast<uint16_t>(p >> 16); }

GuiFrame* DrawPixelDirect(GuiPoint point, const GuiBrush* pBrush, GuiFrame* pFrame);
GuiFrame* DrawHorizontalDirect(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame);
GuiFrame* DrawVerticalDirect(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame);
GuiFrame* DrawBiasDirect(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame);
GuiFrame* DrawLineDirect(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame);
GuiFrame* DrawBlockDirect(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame);
GuiFrame* DrawBlockFill(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame);
GuiFrame* DrawRectangleDirect(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame);
GuiFrame* DrawRectangleFill(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame);
GuiFrame* DrawRimDirect(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame);
GuiFrame* DrawRimRaised(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame);
GuiFrame* DrawRimHollow(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame);

// How one pixel of a frame depth is stored (low byte, low 16 bits, three low bytes
// lowest first, or the whole word).
template <int D>
struct GuiPixelStore {
    static_assert(D == 8 || D == 16 || D == 24 || D == 32);
    static constexpr int kBytes = D / 8;
    static void Put(uint8_t* p, uint32_t color)
    {
        for (int i = 0; i < kBytes; ++i) {
            p[i] = static_cast<uint8_t>(color >> (8 * i));
        }
    }
};

// Run routines: buffer coordinates, no checks; x0 <= x1 and y0 <= y1.
#define GUI_DECLARE_RUNS(D)                                                                                  \
    void _QuickPixel##D(uint16_t x, uint16_t y, uint16_t stride, uint32_t color, uint8_t* pBuffer);          \
    void _QuickHorizontal##D(uint16_t x0, uint16_t y, uint16_t x1, uint16_t stride, uint32_t color,          \
                             uint8_t* pBuffer);                                                              \
    void _QuickVertical##D(uint16_t x, uint16_t y0, uint16_t y1, uint16_t stride, uint32_t color,            \
                           uint8_t* pBuffer);                                                                \
    void _QuickBias##D(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t stride, uint32_t color,  \
                       uint8_t* pBuffer);                                                                    \
    void _QuickBlock##D(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t stride, uint32_t color, \
                        uint8_t* pBuffer);
GUI_DECLARE_RUNS(8)
GUI_DECLARE_RUNS(16)
GUI_DECLARE_RUNS(24)
GUI_DECLARE_RUNS(32)
#undef GUI_DECLARE_RUNS
