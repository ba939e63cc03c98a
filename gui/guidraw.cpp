// Drawing primitives and the per-depth run routines.
#include "gui/guidraw.h"

#include <algorithm>
#include <cstdlib>

namespace {

template <int D>
using PixelStore = GuiPixelStore<D>;

// Byte address of pixel (x, y) in a buffer of stride pixels per row, computed in size_t. Stride
// 320 and (10, 2) give (2 * 320 + 10) * kBytes.
template <int D>
uint8_t* PixelAt(uint8_t* pBuffer, uint16_t x, uint16_t y, uint16_t stride)
{
    return pBuffer + (static_cast<std::size_t>(y) * stride + x) * PixelStore<D>::kBytes;
}

template <int D>
void QuickPixel(uint16_t x, uint16_t y, uint16_t stride, uint32_t color, uint8_t* pBuffer)
{
    PixelStore<D>::Put(PixelAt<D>(pBuffer, x, y, stride), color);
}

// Fills columns x0 to x1 inclusive. Callers in this file always pass x0 <= x1, since a reversed
// pair would wrap the 16-bit count.
template <int D>
void QuickHorizontal(uint16_t x0, uint16_t y, uint16_t x1, uint16_t stride, uint32_t color, uint8_t* pBuffer)
{
    uint8_t* p = PixelAt<D>(pBuffer, x0, y, stride);
    auto count = static_cast<uint16_t>(x1 - x0 + 1);
    // At 8 bits the colour's low byte is written as a plain byte run.
    if constexpr (D == 8) {
        std::fill_n(p, count, static_cast<uint8_t>(color));
    } else {
        for (uint16_t i = 0; i < count; ++i, p += PixelStore<D>::kBytes) {
            PixelStore<D>::Put(p, color);
        }
    }
}

template <int D>
void QuickVertical(uint16_t x, uint16_t y0, uint16_t y1, uint16_t stride, uint32_t color, uint8_t* pBuffer)
{
    uint8_t* p = PixelAt<D>(pBuffer, x, y0, stride);
    // Byte distance of one row down.
    const std::size_t step = static_cast<std::size_t>(stride) * PixelStore<D>::kBytes;
    auto count = static_cast<uint16_t>(y1 - y0 + 1);
    for (uint16_t i = 0; i < count; ++i, p += step) {
        PixelStore<D>::Put(p, color);
    }
}

// Bresenham line that always runs downwards, so both point orders give the same pixels.
template <int D>
void QuickBias(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t stride, uint32_t color,
               uint8_t* pBuffer)
{
    int x;
    int y;
    int xStep;
    // The line starts at the endpoint with the smaller y. When that is the second point, xStep
    // starts at -1, so the sign flip below still points it towards the other end: from (10, 5) to
    // (2, 1) it starts at (2, 1) and steps +1 in x.
    if (y1 > y0) {
        x = x0;
        y = y0;
        xStep = 1;
    } else {
        x = x1;
        y = y1;
        xStep = -1;
    }
    const int dy = std::abs(static_cast<int>(y1) - static_cast<int>(y0));
    int dx = static_cast<int>(x1) - static_cast<int>(x0);
    if (dx < 0) {
        dx = -dx;
        xStep = -xStep;
    }
    // The axis with the larger change is stepped on every pixel; the other is stepped only when
    // the error turns non-negative.
    const bool shallow = dx > dy;
    const int count = shallow ? dx : dy;
    const int d = shallow ? dy : dx;
    // The error starts at -count and gains 2d per pixel. For dx 4 and dy 2 the pixels are (0,0),
    // (1,1), (2,1), (3,2) and (4,2): count + 1 pixels, ending on the far point.
    int e = -count;
    for (int i = 0; i <= count; ++i) {
        PixelStore<D>::Put(PixelAt<D>(pBuffer, static_cast<uint16_t>(x), static_cast<uint16_t>(y), stride), color);
        if (shallow) {
            x += xStep;
        } else {
            y += 1;
        }
        e += 2 * d;
        if (e >= 0) {
            if (shallow) {
                y += 1;
            } else {
                x += xStep;
            }
            e -= 2 * count;
        }
    }
}

template <int D>
void QuickBlock(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t stride, uint32_t color,
                uint8_t* pBuffer)
{
    if constexpr (D == 24) {
        // White is transparent for 24-bit blocks.
        if ((color & 0xFFFFFF) == 0xFFFFFF) {
            return;
        }
    }
    // Rows y0 to y1 inclusive, each filled as a horizontal run from x0 to x1.
    auto rows = static_cast<uint16_t>(y1 - y0 + 1);
    for (uint16_t r = 0; r < rows; ++r) {
        QuickHorizontal<D>(x0, static_cast<uint16_t>(y0 + r), x1, stride, color, pBuffer);
    }
}

// The run routines of one depth, chosen once per primitive.
struct RunSet {
    void (*pixel)(uint16_t, uint16_t, uint16_t, uint32_t, uint8_t*);
    void (*horizontal)(uint16_t, uint16_t, uint16_t, uint16_t, uint32_t, uint8_t*);
    void (*vertical)(uint16_t, uint16_t, uint16_t, uint16_t, uint32_t, uint8_t*);
    void (*bias)(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint32_t, uint8_t*);
    void (*block)(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint32_t, uint8_t*);
};

// One constant run table per depth, shared by every primitive.
template <int D>
constexpr RunSet kRuns{QuickPixel<D>, QuickHorizontal<D>, QuickVertical<D>, QuickBias<D>, QuickBlock<D>};

const RunSet* RunsOf(const GuiFrame* pFrame)
{
    // Only depths 8, 16, 24 and 32 can be drawn; any other depth makes every primitive here return
    // nullptr.
    switch (pFrame->bDepth) {
    case 8:
        return &kRuns<8>;
    case 16:
        return &kRuns<16>;
    case 24:
        return &kRuns<24>;
    case 32:
        return &kRuns<32>;
    default:
        return nullptr;
    }
}

// The run set when the brush may draw into the frame, else nullptr.
const RunSet* Usable(const GuiBrush* pBrush, const GuiFrame* pFrame)
{
    // A null or disabled brush, or a null frame or a frame without a buffer, draws nothing.
    if (pBrush == nullptr || pFrame == nullptr || pBrush->bEnabled == 0 || pFrame->pBuffer == nullptr) {
        return nullptr;
    }
    return RunsOf(pFrame);
}

// Offset of the first pen copy towards the top or the left.
int PenHalf(const GuiBrush* pBrush) { return (pBrush->bPenWidth + 1) / 2 - 1; }

GuiFramePoint ToFramePoint(GuiPoint p) { return GuiFramePoint{GetPointX(p), GetPointY(p)}; }

bool Translate(GuiFramePoint& a, GuiFramePoint& b, const GuiFrame* pFrame)
{
    // Frame coordinates become buffer coordinates; b is not translated when a fails.
    return _FrameCoordinateTrans(&a, pFrame) == 0 && _FrameCoordinateTrans(&b, pFrame) == 0;
}

// Lays `copies` pen copies starting `half` before `start`, dropping those before 0 and
// those at or beyond `limit`. Returns the first kept position and the kept count.
void LayPen(int start, int half, int copies, int limit, int& first, int& count)
{
    // Pen 3 has half 1, so at start 5 the copies are 4, 5 and 6. At start 0 the copy at -1 is
    // dropped, giving first 0 and count 2. With limit 6 at start 5 the count drops to 2. An even
    // pen puts its extra copy after start: pen 4 at start 5 gives 4 to 7.
    count = copies;
    if (start >= half) {
        first = start - half;
    } else {
        count -= half - start;
        first = 0;
    }
    if (first + count > limit) {
        count = limit - first;
    }
}

// A horizontal (or vertical) line: the pen is laid in rows (columns) around A's row
// (column), copies outside the frame dropped; the run goes from A to B along the line.
GuiFrame* DrawStraight(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame, bool horizontal)
{
    const RunSet* runs = Usable(pBrush, pFrame);
    if (runs == nullptr) {
        return nullptr;
    }
    GuiFramePoint a = ToFramePoint(pointA);
    GuiFramePoint b = ToFramePoint(pointB);
    // These references pick the run axis and the cross axis, so one body serves both orientations
    // and the writes below land in a and b.
    uint16_t& runA = horizontal ? a.wX : a.wY;
    uint16_t& runB = horizontal ? b.wX : b.wY;
    uint16_t& across = horizontal ? a.wY : a.wX;
    if (runA > runB) {
        std::swap(runA, runB);
    }
    int first;
    int copies;
    // The pen is clipped against the frame's own height or width, before translation.
    LayPen(across, PenHalf(pBrush), pBrush->bPenWidth, horizontal ? pFrame->wHeight : pFrame->wWidth, first, copies);
    across = static_cast<uint16_t>(first);
    // Translation then carries the clipped cross position into buffer coordinates along with the
    // rest of a.
    if (!Translate(a, b, pFrame)) {
        return nullptr;
    }
    // One run per pen copy, on consecutive rows or columns.
    for (int k = 0; k < copies; ++k) {
        const auto at = static_cast<uint16_t>(across + k);
        if (horizontal) {
            runs->horizontal(runA, at, runB, pFrame->wBufWidth, pBrush->lLineColor, pFrame->pBuffer);
        } else {
            runs->vertical(at, runA, runB, pFrame->wBufWidth, pBrush->lLineColor, pFrame->pBuffer);
        }
    }
    return pFrame;
}

// Fills the rectangle between two corners, given in either order and including both, with the
// colour passed in.
GuiFrame* DrawBlock(GuiPoint pointA, GuiPoint pointB, uint32_t color, const GuiBrush* pBrush, GuiFrame* pFrame)
{
    const RunSet* runs = Usable(pBrush, pFrame);
    if (runs == nullptr) {
        return nullptr;
    }
    GuiFramePoint a = ToFramePoint(pointA);
    GuiFramePoint b = ToFramePoint(pointB);
    if (a.wX > b.wX) {
        std::swap(a.wX, b.wX);
    }
    if (a.wY > b.wY) {
        std::swap(a.wY, b.wY);
    }
    if (!Translate(a, b, pFrame)) {
        return nullptr;
    }
    runs->block(a.wX, a.wY, b.wX, b.wY, pFrame->wBufWidth, color, pFrame->pBuffer);
    return pFrame;
}

// Shades of a rim derived from the brush's fill colour.
struct RimShades {
    uint32_t dark;
    uint32_t mid;
    uint32_t light;
    uint32_t halfLight;
};

// Used for frames that have no palette of their own.
const GuiPalette kDefaultPalette{8, 8, 8, 0, 8, 16, 0, nullptr, nullptr};

// Adds delta to each channel, clamps each to 0..255 and builds the colour in the palette's format.
uint32_t ShadeOf(int r, int g, int b, int delta, const GuiPalette* pPalette)
{
    auto clamp = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
    return _PaletteColorBuild(clamp(r + delta), clamp(g + delta), clamp(b + delta), pPalette);
}

RimShades MakeRimShades(uint32_t fill, const GuiFrame* pFrame, int lightLimit)
{
    // 8-bit frames get no shading: all four shades equal the fill.
    if (pFrame->bDepth == 8) {
        return RimShades{fill, fill, fill, fill};
    }
    const GuiPalette* pPalette = pFrame->pPalette != nullptr ? pFrame->pPalette : &kDefaultPalette;
    uint8_t r;
    uint8_t g;
    uint8_t b;
    _PaletteColorAnalyze(fill, pPalette, &r, &g, &b);
    // Darkening by at most the lowest channel and lightening by at most 255 minus the highest
    // means no channel is clamped. With fill (100, 150, 200) and limit 16, k is 32 and light is
    // 16. That gives dark (68, 118, 168), mid (84, 134, 184), light (116, 166, 216) and halfLight
    // (108, 158, 208).
    const int lo = std::min({r, g, b});
    const int hi = std::max({r, g, b});
    const int k = std::min(lo, 32);
    const int light = std::min(255 - hi, lightLimit);
    return RimShades{ShadeOf(r, g, b, -k, pPalette), ShadeOf(r, g, b, -(k / 2), pPalette),
                     ShadeOf(r, g, b, light, pPalette), ShadeOf(r, g, b, light / 2, pPalette)};
}

// The eight runs of a two-pixel rim: outer top, left, bottom, right, then inner ones.
GuiFrame* DrawRim(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame, bool raised)
{
    const RunSet* runs = Usable(pBrush, pFrame);
    if (runs == nullptr) {
        return nullptr;
    }
    // The corners are sorted, so the two points may be any opposite pair.
    GuiFramePoint a{std::min(GetPointX(pointA), GetPointX(pointB)), std::min(GetPointY(pointA), GetPointY(pointB))};
    GuiFramePoint b{std::max(GetPointX(pointA), GetPointX(pointB)), std::max(GetPointY(pointA), GetPointY(pointB))};
    // Both sides must span more than 2 pixels so the inner runs have length. The rim is always 2
    // pixels thick, whatever the pen width.
    if (b.wX - a.wX <= 2 || b.wY - a.wY <= 2 || !Translate(a, b, pFrame)) {
        return nullptr;
    }
    // A hollow rim may lighten twice as far as a raised one.
    const RimShades s = MakeRimShades(pBrush->lFillColor, pFrame, raised ? 16 : 32);
    // Raised: the outer ring is dark, the inner top and left are light, and the inner bottom and
    // right are mid. Hollow: the outer top and left are mid, the outer bottom and right are light,
    // the inner top and left are dark, and the inner bottom and right are halfLight.
    const uint32_t outer[4] = {raised ? s.dark : s.mid, raised ? s.dark : s.mid, raised ? s.dark : s.light,
                               raised ? s.dark : s.light};
    const uint32_t inner[4] = {raised ? s.light : s.dark, raised ? s.light : s.dark,
                               raised ? s.mid : s.halfLight, raised ? s.mid : s.halfLight};
    const uint16_t st = pFrame->wBufWidth;
    uint8_t* buf = pFrame->pBuffer;
    const uint16_t x0 = a.wX;
    const uint16_t y0 = a.wY;
    const uint16_t x1 = b.wX;
    const uint16_t y1 = b.wY;
    // Later runs overwrite shared corner pixels, so each corner shows the colour of the last run
    // through it; for example, the outer top-right corner takes the outer right colour.
    runs->horizontal(x0, y0, x1, st, outer[0], buf);
    runs->vertical(x0, y0, y1, st, outer[1], buf);
    runs->horizontal(x0, y1, x1, st, outer[2], buf);
    runs->vertical(x1, y0, y1, st, outer[3], buf);
    runs->horizontal(x0 + 1, y0 + 1, x1 - 1, st, inner[0], buf);
    runs->vertical(x0 + 1, y0 + 1, y1 - 1, st, inner[1], buf);
    runs->horizontal(x0 + 1, y1 - 1, x1 - 1, st, inner[2], buf);
    runs->vertical(x1 - 1, y0 + 1, y1 - 1, st, inner[3], buf);
    return pFrame;
}

}  // namespace

// Exports one named, non-template function per routine and depth, each forwarding to the template
// of that depth.
#define GUI_DEFINE_RUNS(D)                                                                                   \
    void _QuickPixel##D(uint16_t x, uint16_t y, uint16_t stride, uint32_t color, uint8_t* pBuffer)           \
    {                                                                                                        \
        QuickPixel<D>(x, y, stride, color, pBuffer);                                                         \
    }                                                                                                        \
    void _QuickHorizontal##D(uint16_t x0, uint16_t y, uint16_t x1, uint16_t stride, uint32_t color,          \
                             uint8_t* pBuffer)                                                               \
    {                                                                                                        \
        QuickHorizontal<D>(x0, y, x1, stride, color, pBuffer);                                               \
    }                                                                                                        \
    void _QuickVertical##D(uint16_t x, uint16_t y0, uint16_t y1, uint16_t stride, uint32_t color,            \
                           uint8_t* pBuffer)                                                                 \
    {                                                                                                        \
        QuickVertical<D>(x, y0, y1, stride, color, pBuffer);                                                 \
    }                                                                                                        \
    void _QuickBias##D(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t stride, uint32_t color,  \
                       uint8_t* pBuffer)                                                                     \
    {                                                                                                        \
        QuickBias<D>(x0, y0, x1, y1, stride, color, pBuffer);                                                \
    }                                                                                                        \
    void _QuickBlock##D(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t stride, uint32_t color, \
                        uint8_t* pBuffer)                                                                    \
    {                                                                                                        \
        QuickBlock<D>(x0, y0, x1, y1, stride, color, pBuffer);                                               \
    }
GUI_DEFINE_RUNS(8)
GUI_DEFINE_RUNS(16)
GUI_DEFINE_RUNS(24)
GUI_DEFINE_RUNS(32)
#undef GUI_DEFINE_RUNS

GuiFrame* DrawPixelDirect(GuiPoint point, const GuiBrush* pBrush, GuiFrame* pFrame)
{
    const RunSet* runs = Usable(pBrush, pFrame);
    if (runs == nullptr) {
        return nullptr;
    }
    GuiFramePoint p = ToFramePoint(point);
    if (_FrameCoordinateTrans(&p, pFrame) != 0) {
        return nullptr;
    }
    // Neighbours of a thick pen that fall outside the buffer are dropped.
    auto put = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < pFrame->wBufWidth && y < pFrame->wBufHeight) {
            runs->pixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), pFrame->wBufWidth, pBrush->lLineColor,
                        pFrame->pBuffer);
        }
    };
    const int x = p.wX;
    const int y = p.wY;
    // Pen 1 is one pixel, pen 2 is a 2x2 square to the right and below, and pen 3 is a plus shape
    // centred on the point. Other widths draw nothing, yet the frame is still returned.
    switch (pBrush->bPenWidth) {
    case 1:
        put(x, y);
        break;
    case 2:
        put(x, y);
        put(x + 1, y);
        put(x, y + 1);
        put(x + 1, y + 1);
        break;
    case 3:
        put(x, y);
        put(x + 1, y);
        put(x - 1, y);
        put(x, y + 1);
        put(x, y - 1);
        break;
    default:
        break;
    }
    return pFrame;
}

GuiFrame* DrawHorizontalDirect(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame)
{
    return DrawStraight(pointA, pointB, pBrush, pFrame, true);
}

GuiFrame* DrawVerticalDirect(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame)
{
    return DrawStraight(pointA, pointB, pBrush, pFrame, false);
}

// A thick diagonal is drawn as bPenWidth parallel Bresenham lines offset along the minor axis:
// stacked in rows for a shallow line, side by side in columns for a steep one.
GuiFrame* DrawBiasDirect(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame)
{
    const RunSet* runs = Usable(pBrush, pFrame);
    if (runs == nullptr) {
        return nullptr;
    }
    GuiFramePoint a = ToFramePoint(pointA);
    GuiFramePoint b = ToFramePoint(pointB);
    const int dx = std::abs(static_cast<int>(b.wX) - a.wX);
    const int dy = std::abs(static_cast<int>(b.wY) - a.wY);
    const bool shallow = dx > dy;
    const int half = PenHalf(pBrush);
    int copies;
    if (shallow) {
        // Copies stacked in rows; both ends shift alike so the copies stay parallel.
        GuiFramePoint& upper = (a.wY < b.wY) ? a : b;
        GuiFramePoint& lower = (a.wY < b.wY) ? b : a;
        int first;
        // The huge limit makes LayPen clip only at 0. With pen 3 and upper row 10 the first copy
        // is row 9, so both ends move up one row.
        LayPen(upper.wY, half, pBrush->bPenWidth, 0x7FFFFFFF, first, copies);
        const int shift = upper.wY - first;
        upper.wY = static_cast<uint16_t>(upper.wY - shift);
        lower.wY = static_cast<uint16_t>(lower.wY - shift);
        // The far end is clipped here instead: with wHeight 240 and lower row 238, three copies
        // shrink to two.
        if (lower.wY + copies > pFrame->wHeight) {
            copies = pFrame->wHeight - lower.wY;
        }
    } else {
        GuiFramePoint& left = (a.wX < b.wX) ? a : b;
        GuiFramePoint& right = (a.wX < b.wX) ? b : a;
        int first;
        LayPen(left.wX, half, pBrush->bPenWidth, 0x7FFFFFFF, first, copies);
        const int shift = left.wX - first;
        left.wX = static_cast<uint16_t>(left.wX - shift);
        right.wX = static_cast<uint16_t>(right.wX - shift);
        if (right.wX + copies > pFrame->wWidth) {
            copies = pFrame->wWidth - right.wX;
        }
    }
    if (!Translate(a, b, pFrame)) {
        return nullptr;
    }
    // Each copy is a whole line; both ends then move one step along the minor axis.
    for (int k = 0; k < copies; ++k) {
        runs->bias(a.wX, a.wY, b.wX, b.wY, pFrame->wBufWidth, pBrush->lLineColor, pFrame->pBuffer);
        if (shallow) {
            a.wY++;
            b.wY++;
        } else {
            a.wX++;
            b.wX++;
        }
    }
    return pFrame;
}

GuiFrame* DrawLineDirect(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame)
{
    if (pBrush == nullptr || pBrush->bEnabled == 0) {
        return nullptr;
    }
    // Equal x goes to the vertical routine, so a single point is drawn as one row of pen-width
    // pixels.
    if (GetPointX(pointA) == GetPointX(pointB)) {
        return DrawVerticalDirect(pointA, pointB, pBrush, pFrame);
    }
    if (GetPointY(pointA) == GetPointY(pointB)) {
        return DrawHorizontalDirect(pointA, pointB, pBrush, pFrame);
    }
    return DrawBiasDirect(pointA, pointB, pBrush, pFrame);
}

GuiFrame* DrawBlockDirect(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame)
{
    // Uses the brush's line colour, where DrawBlockFill uses its fill colour.
    return pBrush == nullptr ? nullptr : DrawBlock(pointA, pointB, pBrush->lLineColor, pBrush, pFrame);
}

GuiFrame* DrawBlockFill(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame)
{
    return pBrush == nullptr ? nullptr : DrawBlock(pointA, pointB, pBrush->lFillColor, pBrush, pFrame);
}

// Draws the bottom, left, top and right sides in that order, each with the full pen; only the
// right side's result is returned.
GuiFrame* DrawRectangleDirect(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame)
{
    const uint16_t ax = GetPointX(pointA);
    const uint16_t ay = GetPointY(pointA);
    const uint16_t bx = GetPointX(pointB);
    const uint16_t by = GetPointY(pointB);
    DrawHorizontalDirect(MakeGuiPoint(ax, by), pointB, pBrush, pFrame);
    DrawVerticalDirect(pointA, MakeGuiPoint(ax, by), pBrush, pFrame);
    DrawHorizontalDirect(pointA, MakeGuiPoint(bx, ay), pBrush, pFrame);
    return DrawVerticalDirect(MakeGuiPoint(bx, ay), pointB, pBrush, pFrame);
}

GuiFrame* DrawRectangleFill(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame)
{
    const int ax = GetPointX(pointA);
    const int ay = GetPointY(pointA);
    const int bx = GetPointX(pointB);
    const int by = GetPointY(pointB);
    // A null brush, or a rectangle with a side spanning 2 pixels or less, is refused before
    // anything is drawn.
    if (pBrush == nullptr || std::abs(bx - ax) <= 2 || std::abs(by - ay) <= 2) {
        return nullptr;
    }
    DrawRectangleDirect(pointA, pointB, pBrush, pFrame);
    const int pen = pBrush->bPenWidth;
    // The fill is inset by the pen width on every side: corners (10, 10) and (50, 30) with pen 2
    // fill from (12, 12) to (48, 28).
    const GuiPoint inA = MakeGuiPoint(static_cast<uint16_t>(std::min(ax, bx) + pen),
                                      static_cast<uint16_t>(std::min(ay, by) + pen));
    const GuiPoint inB = MakeGuiPoint(static_cast<uint16_t>(std::max(ax, bx) - pen),
                                      static_cast<uint16_t>(std::max(ay, by) - pen));
    return DrawBlockFill(inA, inB, pBrush, pFrame);
}

GuiFrame* DrawRimDirect(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame)
{
    // A plain rim is the rectangle's outline in the line colour, drawn with the brush's pen.
    return DrawRectangleDirect(pointA, pointB, pBrush, pFrame);
}

GuiFrame* DrawRimRaised(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame)
{
    return DrawRim(pointA, pointB, pBrush, pFrame, true);
}

GuiFrame* DrawRimHollow(GuiPoint pointA, GuiPoint pointB, const GuiBrush* pBrush, GuiFrame* pFrame)
{
    return DrawRim(pointA, pointB, pBrush, pFrame, false);
}
