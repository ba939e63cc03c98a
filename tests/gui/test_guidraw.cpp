// Drawing primitives: pen laying, lines, blocks, rectangles, rims and disabled brushes.
#include "toolkit_fixture.h"

#include <set>
#include <utility>

#include "gui/guidraw.h"

using toolkit::Printed;

namespace {

using Pixels = std::set<std::pair<int, int>>;

// The fore frame has one byte per pixel and the back frame three, both 800 by 480, as Drawn and
// Back index them.
class DrawTest : public toolkit::ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        palette_ = CreatePaletteDirect(8, 8, 8, 0, 8, 16, 256, "_BACK_PAL");
        MakeStandardFrames(palette_);
    }
    GuiBrush* Brush(uint8_t pen, uint32_t line = 7, uint32_t fill = 9, uint8_t enabled = 1)
    {
        // Makes an unnamed brush from enabled, pen width, line colour and fill colour, in that
        // order.
        return CreateBrushDirect(enabled, pen, line, fill, nullptr);
    }
    // Every fore pixel that is no longer 0xFF.
    Pixels Drawn() const
    {
        Pixels out;
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 800; ++x) {
                if (fore_->pBuffer[y * 800 + x] != 0xFF) {
                    out.insert({x, y});
                }
            }
        }
        return out;
    }
    uint32_t Back(int x, int y) const
    {
        // Byte 0 is the lowest part of the value.
        const uint8_t* p = &back_->pBuffer[(y * 800 + x) * 3];
        return p[0] | (p[1] << 8) | (p[2] << 16);
    }
    static GuiPoint P(int x, int y) { return MakeGuiPoint(static_cast<uint16_t>(x), static_cast<uint16_t>(y)); }

    GuiPalette* palette_ = nullptr;
};

// Every pixel from x0 to x1 on each listed row.
Pixels Rows(int x0, int x1, std::initializer_list<int> ys)
{
    Pixels out;
    for (int y : ys) {
        for (int x = x0; x <= x1; ++x) {
            out.insert({x, y});
        }
    }
    return out;
}

// Pen 2 adds the row below, and pen 3 adds a row above and a row below. At row 0 the row above is
// dropped; at row 479 pen 3 loses its lower row and pen 2 its extra row. The end points are given
// right to left.
TEST_F(DrawTest, HorizontalPenLaying)
{
    struct Case {
        uint8_t pen;
        int y;
        std::initializer_list<int> rows;
    };
    const Case cases[] = {
        {1, 10, {10}}, {2, 10, {10, 11}}, {3, 10, {9, 10, 11}}, {3, 0, {0, 1}}, {3, 479, {478, 479}}, {2, 479, {479}},
    };
    for (const Case& c : cases) {
        _FrameBufferClear(fore_);
        ASSERT_EQ(DrawHorizontalDirect(P(20, c.y), P(10, c.y), Brush(c.pen), fore_), fore_);
        EXPECT_EQ(Drawn(), Rows(10, 20, c.rows)) << "pen " << int(c.pen) << " y " << c.y;
    }
}

// Pen 3 on column 0 covers columns 0 and 1 only. A zero-length line with pen 2 gives the point and
// the pixel to its right.
TEST_F(DrawTest, VerticalAndDegenerateLine)
{
    ASSERT_EQ(DrawVerticalDirect(P(0, 30), P(0, 20), Brush(3), fore_), fore_);
    Pixels expected;
    for (int y = 20; y <= 30; ++y) {
        expected.insert({0, y});
        expected.insert({1, y});
    }
    EXPECT_EQ(Drawn(), expected);

    _FrameBufferClear(fore_);
    ASSERT_EQ(DrawLineDirect(P(5, 5), P(5, 5), Brush(2), fore_), fore_);
    EXPECT_EQ(Drawn(), (Pixels{{5, 5}, {6, 5}}));
}

TEST_F(DrawTest, OnePixelDiagonalsDoNotDependOnOrder)
{
    // Across 5 columns and 3 rows the line takes one pixel on row 0 and two on each following row.
    const Pixels down{{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}};
    const Pixels up{{4, 0}, {3, 1}, {2, 1}, {1, 2}, {0, 2}};
    struct Case {
        GuiPoint a;
        GuiPoint b;
        const Pixels* expected;
    };
    for (const Case& c : {Case{P(0, 0), P(4, 2), &down}, Case{P(4, 2), P(0, 0), &down}, Case{P(0, 2), P(4, 0), &up}}) {
        _FrameBufferClear(fore_);
        ASSERT_EQ(DrawLineDirect(c.a, c.b, Brush(1), fore_), fore_);
        EXPECT_EQ(Drawn(), *c.expected);
    }
    // Steep: one pixel a row.
    _FrameBufferClear(fore_);
    // From 10, 10 to 12, 16 spans 7 rows, so 7 pixels.
    DrawBiasDirect(P(10, 10), P(12, 16), Brush(1), fore_);
    EXPECT_EQ(Drawn().size(), 7U);
}

TEST_F(DrawTest, ThickDiagonalIsClippedAtTheTop)
{
    // Pen 3 on a shallow line touching row 0: the copy above the frame is dropped and the
    // remaining copies keep the line's slope.
    ASSERT_EQ(DrawBiasDirect(P(0, 0), P(4, 2), Brush(3), fore_), fore_);
    EXPECT_EQ(Drawn(), (Pixels{{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {0, 1}, {1, 2}, {2, 2}, {3, 3}, {4, 3}}));
}

TEST_F(DrawTest, BlocksAndRectangles)
{
    // DrawBlockDirect fills with the line colour 5, and the corners may be given in either order.
    ASSERT_EQ(DrawBlockDirect(P(30, 40), P(10, 20), Brush(1, 5), fore_), fore_);
    Pixels block;
    for (int y = 20; y <= 40; ++y) {
        for (int x = 10; x <= 30; ++x) {
            block.insert({x, y});
        }
    }
    EXPECT_EQ(Drawn(), block);
    EXPECT_EQ(fore_->pBuffer[20 * 800 + 10], 5);

    _FrameBufferClear(fore_);
    // A rectangle 3 columns wide is refused and draws nothing.
    EXPECT_EQ(DrawRectangleFill(P(0, 0), P(2, 10), Brush(1), fore_), nullptr);
    EXPECT_TRUE(Drawn().empty());

    // 11 by 7 = 77 pixels: the border in line colour 7 and the inside in fill 9.
    ASSERT_EQ(DrawRectangleFill(P(10, 10), P(20, 16), Brush(1, 7, 9), fore_), fore_);
    EXPECT_EQ(fore_->pBuffer[10 * 800 + 10], 7);   // corner, line colour
    EXPECT_EQ(fore_->pBuffer[16 * 800 + 20], 7);
    EXPECT_EQ(fore_->pBuffer[11 * 800 + 11], 9);   // inside, fill colour
    EXPECT_EQ(fore_->pBuffer[15 * 800 + 19], 9);
    EXPECT_EQ(Drawn().size(), 11U * 7U);

    // Fill colour 255 on the fore frame is written; white on the back frame is transparent.
    _FrameBufferClear(fore_);
    fore_->pBuffer[0] = 1;
    DrawBlockFill(P(0, 0), P(1, 1), Brush(1, 1, 255), fore_);
    EXPECT_EQ(fore_->pBuffer[0], 255);
    std::fill_n(back_->pBuffer, 30, 0x11);
    DrawBlockFill(P(0, 0), P(5, 1), Brush(1, 1, 0xFFFFFF), back_);
    EXPECT_EQ(Back(0, 0), 0x111111U);
    // The colour is stored low byte first.
    DrawBlockFill(P(0, 0), P(0, 0), Brush(1, 1, 0x00332211), back_);
    EXPECT_EQ(back_->pBuffer[0], 0x11);
    EXPECT_EQ(back_->pBuffer[1], 0x22);
    EXPECT_EQ(back_->pBuffer[2], 0x33);
}

TEST_F(DrawTest, RimShadesOnTheBackFrame)
{
    const uint32_t fill = 100 | (150 << 8) | (200 << 16);
    auto rgb = [](int r, int g, int b) { return static_cast<uint32_t>(r | (g << 8) | (b << 16)); };
    // The shades add −32, −16, +16 or +32 to each channel of the fill (100, 150, 200), giving 68,
    // 84, 116 and 132 in the first channel.
    ASSERT_EQ(DrawRimRaised(P(10, 10), P(20, 20), Brush(1, 0, fill), back_), back_);
    EXPECT_EQ(Back(10, 15), rgb(68, 118, 168));   // outer: dark
    EXPECT_EQ(Back(15, 11), rgb(116, 166, 216));  // inner top: light
    EXPECT_EQ(Back(19, 15), rgb(84, 134, 184));   // inner right: mid

    ASSERT_EQ(DrawRimHollow(P(30, 10), P(40, 20), Brush(1, 0, fill), back_), back_);
    EXPECT_EQ(Back(35, 10), rgb(84, 134, 184));   // outer top: mid
    EXPECT_EQ(Back(35, 20), rgb(132, 182, 232));  // outer bottom: light
    EXPECT_EQ(Back(31, 15), rgb(68, 118, 168));   // inner left: dark
    EXPECT_EQ(Back(35, 19), rgb(116, 166, 216));  // inner bottom: half-light

    // On the fore frame every shade is the fill colour; too small a rim is refused.
    ASSERT_EQ(DrawRimRaised(P(0, 0), P(3, 3), Brush(1, 0, 44), fore_), fore_);
    EXPECT_EQ(fore_->pBuffer[0], 44);
    EXPECT_EQ(fore_->pBuffer[1 * 800 + 1], 44);
    // Corners 0..3 were drawn, while 0..2 is refused.
    EXPECT_EQ(DrawRimHollow(P(0, 0), P(2, 5), Brush(1), fore_), nullptr);
}

TEST_F(DrawTest, DisabledBrushAndRefusedPointsDrawNothing)
{
    // With a disabled brush every routine returns nullptr and the frame is left unchanged.
    GuiBrush* off = Brush(1, 7, 9, 0);
    EXPECT_EQ(DrawPixelDirect(P(1, 1), off, fore_), nullptr);
    EXPECT_EQ(DrawLineDirect(P(1, 1), P(9, 1), off, fore_), nullptr);
    EXPECT_EQ(DrawBiasDirect(P(1, 1), P(9, 5), off, fore_), nullptr);
    EXPECT_EQ(DrawBlockDirect(P(1, 1), P(9, 5), off, fore_), nullptr);
    EXPECT_EQ(DrawBlockFill(P(1, 1), P(9, 5), off, fore_), nullptr);
    EXPECT_EQ(DrawRectangleDirect(P(1, 1), P(9, 5), off, fore_), nullptr);
    EXPECT_EQ(DrawRectangleFill(P(1, 1), P(9, 5), off, fore_), nullptr);
    EXPECT_EQ(DrawRimRaised(P(1, 1), P(9, 5), off, fore_), nullptr);
    EXPECT_TRUE(Drawn().empty());
    // x 800 lies outside 0..799, so the line is refused. Printed keeps its output off the console.
    Printed([&] { EXPECT_EQ(DrawHorizontalDirect(P(1, 1), P(800, 1), Brush(1), fore_), nullptr); });
    EXPECT_TRUE(Drawn().empty());
    // A frame made with these parameters refuses pixel drawing.
    GuiFrame* odd = CreateFrameDirect(0, 12, 8, 8, 8, 8, nullptr, "odd", nullptr);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(DrawPixelDirect(P(1, 1), Brush(1), odd), nullptr);
}

TEST_F(DrawTest, ThickPixelAtTheCornerStaysInside)
{
    // Pen 3 at the corner leaves three pixels inside: the point and its left and upper neighbours.
    // Pen 2 covers a 2 by 2 square from the point.
    ASSERT_EQ(DrawPixelDirect(P(799, 479), Brush(3), fore_), fore_);
    EXPECT_EQ(Drawn(), (Pixels{{799, 479}, {798, 479}, {799, 478}}));
    _FrameBufferClear(fore_);
    ASSERT_EQ(DrawPixelDirect(P(5, 5), Brush(2), fore_), fore_);
    EXPECT_EQ(Drawn(), (Pixels{{5, 5}, {6, 5}, {5, 6}, {6, 6}}));
}

TEST_F(DrawTest, RunRoutinesPerDepth)
{
    // One buffer, 4 pixels wide, serves all three depths. Each check reads bytes the other calls
    // leave alone.
    uint8_t buf[4 * 4 * 4] = {};
    // At 16 bits, pixels 1 and 2 of row 1 take 2 bytes each, low byte first.
    _QuickHorizontal16(1, 1, 2, 4, 0xBEEF, buf);
    EXPECT_EQ(buf[(4 + 1) * 2], 0xEF);
    EXPECT_EQ(buf[(4 + 2) * 2 + 1], 0xBE);
    // At 32 bits, pixels 8 and 12 (column 0 of rows 2 and 3) are written low byte first.
    _QuickBlock32(0, 2, 0, 3, 4, 0xA1B2C3D4, buf);
    EXPECT_EQ(buf[(8) * 4 + 3], 0xA1);
    EXPECT_EQ(buf[(12) * 4], 0xD4);
    // At 24 bits, column 3 of rows 0 and 1 (pixels 3 and 7) take 3 bytes each, low byte first.
    _QuickVertical24(3, 0, 1, 4, 0x030201, buf);
    EXPECT_EQ(buf[3 * 3 + 2], 0x03);
    EXPECT_EQ(buf[(4 + 3) * 3], 0x01);
}

}  // namespace
