// The generators' own pieces: text tables, the language encoder, the palette rules.
#include <gtest/gtest.h>

#include "binio.h"
#include "glyphs.h"
#include "langfile.h"
#include "palette.h"

namespace {

constexpr const char* kFontDir = FUSE_FONT_DIR;

TEST(TextTable, ParsesNumbersQuotesAndEscapes) {
    std::string error;
    const auto table = tools::parse_text_table(
        "# comment\n\n12 \"Gap  set \"\n3 \"say \\\"hi\\\" \\\\ ok\"   # trailing\n7 \"Caf\xC3\xA9\"\n", error);
    ASSERT_TRUE(table) << error;
    ASSERT_EQ(table->size(), 3u);
    EXPECT_EQ(table->at(12), U"Gap  set ");  // blanks inside the quotes are kept
    EXPECT_EQ(table->at(3), U"say \"hi\" \\ ok");
    EXPECT_EQ(table->at(7), U"Caf\u00E9");
}

TEST(TextTable, RejectsBadLines) {
    const char* bad[] = {
        "5 unquoted\n",        "x \"no number\"\n",   "5 \"open\n",
        "5 \"a\"\n5 \"b\"\n",  "5 \"a\" junk\n",      "5 \"bad \xC3\"\n",
        "70000 \"too big\"\n", "5 \"tab\there\"\n",
    };
    for (const char* source : bad) {
        std::string error;
        EXPECT_FALSE(tools::parse_text_table(source, error)) << source;
        EXPECT_FALSE(error.empty()) << source;
    }
}

// Reads text n of a language file back as its 16-bit codes.
std::vector<std::uint16_t> text_codes(const tools::Bytes& file, std::uint32_t n) {
    const std::uint32_t length = tools::get_u32(file, 20 + 8 * n);
    const std::uint32_t offset = tools::get_u32(file, 24 + 8 * n);
    const std::uint32_t base = tools::get_u32(file, 12);
    std::vector<std::uint16_t> codes;
    for (std::uint32_t i = 0; i < length / 2; ++i) codes.push_back(tools::get_u16(file, base + 2 * offset + 2 * i));
    return codes;
}

TEST(LanguageEncoder, GivesCharactersOutsideLatin1CodesFrom256WithGlyphs) {
    std::string error;
    const auto table = tools::parse_text_table(
        "0 \"A\xC2\xB0\"\n"                          // A and the Latin-1 degree sign
        "4 \"\xCE\xA9 \xD0\x96\xCE\xA9\"\n",         // Omega, blank, Zhe, Omega
        error);
    ASSERT_TRUE(table) << error;
    const auto codes = tools::assign_codes(*table);
    ASSERT_EQ(codes.extra.size(), 2u);  // Omega and Zhe, each once, in code-point order
    EXPECT_EQ(codes.extra[0], U'\u03A9');
    EXPECT_EQ(codes.extra[1], U'\u0416');

    const auto renderer = tools::GlyphRenderer::open(kFontDir, {19, true}, error);
    ASSERT_TRUE(renderer) << error;
    const auto file = tools::encode_language_file(*table, codes, *renderer, error);
    ASSERT_TRUE(file) << error;

    const std::uint32_t glyph_start = tools::get_u32(*file, 16);
    EXPECT_EQ(glyph_start, 20u + 8 * 5);  // entries for texts 0..4
    EXPECT_EQ(tools::get_u32(*file, 8), glyph_start + 2 * 76);
    EXPECT_EQ(text_codes(*file, 0), (std::vector<std::uint16_t>{'A', 0xB0}));
    EXPECT_EQ(text_codes(*file, 4), (std::vector<std::uint16_t>{256, ' ', 257, 256}));
    for (std::uint32_t n : {1u, 2u, 3u}) EXPECT_EQ(tools::get_u32(*file, 20 + 8 * n), 0u) << n;

    // The glyph of code 257 (Zhe) is inked and has an advance.
    tools::GlyphRecord zhe;
    std::copy_n(file->begin() + glyph_start + 76, 76, zhe.begin());
    EXPECT_GT(zhe[2], 0);
    int ink = 0;
    for (int y = 0; y < tools::kCell; ++y)
        for (int x = 0; x < tools::kCell; ++x) ink += tools::glyph_pixel(zhe, x, y);
    EXPECT_GT(ink, 20);
}

TEST(LanguageEncoder, RefusesACharacterTheFontLacks) {
    std::string error;
    const auto table = tools::parse_text_table("0 \"\xF0\x9F\x80\x80\"\n", error);  // a mahjong tile
    ASSERT_TRUE(table);
    const auto renderer = tools::GlyphRenderer::open(kFontDir, {15, false}, error);
    ASSERT_TRUE(renderer) << error;
    EXPECT_FALSE(tools::encode_language_file(*table, tools::assign_codes(*table), *renderer, error));
    EXPECT_NE(error.find("U+1F000"), std::string::npos) << error;
}

TEST(PaletteSource, CompletesMirrorsAndRejectsBadTables) {
    std::string error;
    const auto pal = tools::parse_palette("255 clear 1 2 3\n10 red 200 10 20 marker\n", error);
    ASSERT_TRUE(pal) << error;
    EXPECT_EQ(pal->colours[245], (tools::Rgb{55, 245, 235}));  // mirror of a named entry
    EXPECT_EQ(pal->colours[0], (tools::Rgb{254, 253, 252}));   // mirror of the clear entry
    for (int i = 0; i < 256; ++i) {
        const auto& a = pal->colours[i];
        const auto& b = pal->colours[255 - i];
        if (i == 0 || i == 255) continue;
        EXPECT_EQ(a.r + b.r, 255) << i;
        EXPECT_EQ(a.g + b.g, 255) << i;
        EXPECT_EQ(a.b + b.b, 255) << i;
    }
    // Quantising never picks the clear index or a marker, even for their exact colours.
    tools::Quantiser q(*pal);
    EXPECT_NE(q.nearest({1, 2, 3}), 255);
    EXPECT_NE(q.nearest({200, 10, 20}), 10);

    for (const char* bad : {"10 red 200 10\n255 clear 0 0 0\n", "10 red 300 0 0\n255 clear 0 0 0\n",
                            "10 red 1 1 1\n10 blue 2 2 2\n255 clear 0 0 0\n", "10 red 1 1 1\n",
                            "10 red 1 1 1 shiny\n255 clear 0 0 0\n"})
        EXPECT_FALSE(tools::parse_palette(bad, error)) << bad;
}

}  // namespace
