// Palettes: packing, unpacking, entry edits, limits and the alpha mix.
#include "toolkit_fixture.h"

using toolkit::Printed;

namespace {

class PaletteTest : public toolkit::ToolkitTest {};

// Build keeps each channel's top width bits at its shift. In 5-6-5, 0x87, 0x43 and 0x21 give 0x10,
// 0x10 and 0x04, and unpacking puts them back on top with zeros below: 0x80, 0x40, 0x20. White
// comes back as 0xF8, 0xFC, 0xF8.
TEST_F(PaletteTest, PackAndUnpack)
{
    struct Case {
        uint8_t w[3];
        uint8_t s[3];
        uint8_t rgb[3];
        uint32_t packed;
        uint8_t back[3];
    };
    const Case cases[] = {
        {{8, 8, 8}, {0, 8, 16}, {0x12, 0x34, 0x56}, 0x00563412, {0x12, 0x34, 0x56}},
        {{5, 6, 5}, {11, 5, 0}, {0xFF, 0xFF, 0xFF}, 0xFFFF, {0xF8, 0xFC, 0xF8}},
        {{5, 6, 5}, {11, 5, 0}, {0x87, 0x43, 0x21}, (0x10u << 11) | (0x10u << 5) | 0x04u, {0x80, 0x40, 0x20}},
    };
    for (const Case& c : cases) {
        GuiPalette* p = CreatePaletteDirect(c.w[0], c.w[1], c.w[2], c.s[0], c.s[1], c.s[2], 4, "p");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(_PaletteColorBuild(c.rgb[0], c.rgb[1], c.rgb[2], p), c.packed);
        uint8_t r;
        uint8_t g;
        uint8_t b;
        _PaletteColorAnalyze(c.packed, p, &r, &g, &b);
        EXPECT_EQ(r, c.back[0]);
        EXPECT_EQ(g, c.back[1]);
        EXPECT_EQ(b, c.back[2]);
        EXPECT_EQ(DeletePaletteDirect(p), 0);
    }
}

// Index 255 exists only in the 256-entry palette. The 255-entry palette and an unknown name both
// give -1, and an edit out of range returns nullptr.
TEST_F(PaletteTest, EntriesAndLookups)
{
    GuiPalette* full = CreatePaletteDirect(8, 8, 8, 0, 8, 16, 256, "_FORE_PAL");
    GuiPalette* short255 = CreatePaletteDirect(8, 8, 8, 0, 8, 16, 255, "short");
    ASSERT_NE(full, nullptr);
    ASSERT_NE(short255, nullptr);
    ASSERT_NE(_PaletteColorEdit(255, 125, 125, 125, full), nullptr);
    EXPECT_EQ(GetPaletteColor(255, "_FORE_PAL"), 0x7D7D7D);
    EXPECT_EQ(GetPaletteColor(255, "short"), -1);
    EXPECT_EQ(GetPaletteColor(0, "nobody"), -1);
    EXPECT_EQ(_PaletteColorEdit(255, 1, 2, 3, short255), nullptr);

    // Two palettes share a name. Lookup finds the earlier one, deleting by name removes it, and
    // the twin is found next; full is then no longer listed, so deleting it directly returns 1.
    GuiPalette* twin = CreatePaletteDirect(8, 8, 8, 0, 8, 16, 1, "_FORE_PAL");
    EXPECT_EQ(GetPaletteObject("_FORE_PAL"), full);
    EXPECT_EQ(DeletePaletteIndirect("_FORE_PAL"), 0);
    EXPECT_EQ(GetPaletteObject("_FORE_PAL"), twin);
    EXPECT_EQ(DeletePaletteIndirect("nobody"), 1);
    EXPECT_EQ(DeletePaletteDirect(full), 1);
}

TEST_F(PaletteTest, CreationRefusesOutOfRangeFields)
{
    struct Case {
        uint8_t width;
        uint8_t shift;
        uint16_t count;
    };
    // Width 9, shift 32 and count 257 each fail with both the fill and the create messages, and
    // nothing is registered under bad.
    for (const Case& c : {Case{9, 0, 4}, Case{8, 32, 4}, Case{8, 0, 257}}) {
        std::string out =
            Printed([&] { EXPECT_EQ(CreatePaletteDirect(c.width, 8, 8, c.shift, 8, 16, c.count, "bad"), nullptr); });
        EXPECT_EQ(out, "_PaletteObjectFill Err0!\nCreatePaletteDirect Err3!\n");
    }
    EXPECT_EQ(GetPaletteObject("bad"), nullptr);
}

TEST_F(PaletteTest, AlphaMix)
{
    GuiPalette* p = CreatePaletteDirect(8, 8, 8, 0, 8, 16, 0, "mix");
    ASSERT_NE(p, nullptr);
    // Alpha 255 returns the first colour. Per channel, all three results agree with ((a + 1) *
    // first + (255 - a) * second) / 256: for example 128 * 200 + 128 * 100 = 38400, and 38400 /
    // 256 = 150, while 255 * 255 / 256 = 254 = 0xFE.
    EXPECT_EQ(_PaletteAlphaMix(127, 200, 100, p), 150U);
    EXPECT_EQ(_PaletteAlphaMix(255, 0x00123456, 0x00ABCDEF, p), 0x00123456U);
    EXPECT_EQ(_PaletteAlphaMix(0, 0x00000000, 0x00FFFFFF, p), 0x00FEFEFEU);
}

TEST_F(PaletteTest, BrushAndFontCreationChecks)
{
    // Pens 1 to 3 are accepted, and 0 or 4 are refused with Err2; a first argument of 0 still
    // creates a brush. Fonts allow 32 in both sizes, with 33 giving Err2 as the first size and
    // Err3 as the second.
    for (uint8_t pen : {1, 2, 3}) {
        EXPECT_NE(CreateBrushDirect(1, pen, 1, 2, nullptr), nullptr);
    }
    for (uint8_t pen : {0, 4}) {
        EXPECT_EQ(Printed([&] { EXPECT_EQ(CreateBrushDirect(1, pen, 1, 2, "b"), nullptr); }),
                  "CreateBrushDirect Err2!\n");
    }
    EXPECT_NE(CreateBrushDirect(0, 1, 1, 2, "disabled"), nullptr);
    EXPECT_NE(CreateFontDirect(1, 32, 32, 0, 0, 0, 0, 1, 2, "f32"), nullptr);
    EXPECT_EQ(Printed([] { EXPECT_EQ(CreateFontDirect(1, 33, 24, 0, 0, 0, 0, 1, 2, "f"), nullptr); }),
              "CreateFontDirect Err2!\n");
    EXPECT_EQ(Printed([] { EXPECT_EQ(CreateFontDirect(1, 24, 33, 0, 0, 0, 0, 1, 2, "f"), nullptr); }),
              "CreateFontDirect Err3!\n");
    EXPECT_EQ(DeleteFontIndirect("nobody"), 1);
    EXPECT_EQ(DeleteBrushIndirect("nobody"), kBrushNotFound);
    // Objects made without a name are never found by name.
    EXPECT_EQ(GetBrushObject(""), nullptr);
}

}  // namespace
