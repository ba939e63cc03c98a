// The generators' own pieces: text tables, the language encoder, the palette rules.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "binio.h"
#include "glyphs.h"
#include "langfile.h"
#include "palette.h"

namespace {

constexpr const char* kFontDir = FUSE_FONT_DIR;
constexpr const char* kCjkFontDir = FUSE_CJK_FONT_DIR;

int ink_of(const tools::GlyphRecord& rec) {
    int ink = 0;
    for (int y = 0; y < tools::kCell; ++y)
        for (int x = 0; x < tools::kCell; ++x) ink += tools::glyph_pixel(rec, x, y);
    return ink;
}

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

// Characters DejaVu lacks come from the Simplified Chinese face of the CJK collection;
// what DejaVu has (Cyrillic) keeps DejaVu's glyph. Without the CJK face the same table
// stops on the first Chinese character.
TEST(LanguageEncoder, DrawsChineseFromTheCjkFaceAndTheRestFromDejaVu) {
    std::string error;
    const auto table = tools::parse_text_table("0 \"\xE4\xB8\xAD\xD0\x96\"\n", error);  // U+4E2D, Zhe
    ASSERT_TRUE(table) << error;
    const auto codes = tools::assign_codes(*table);
    ASSERT_EQ(codes.extra, (std::vector<char32_t>{U'\u0416', U'\u4E2D'}));
    for (const tools::GlyphStyle& style : tools::kGlyphStyles) {
        SCOPED_TRACE(style.dir());
        const auto latin = tools::GlyphRenderer::open(kFontDir, style, error);
        ASSERT_TRUE(latin) << error;
        EXPECT_FALSE(tools::encode_language_file(*table, codes, *latin, error));
        EXPECT_NE(error.find("U+4E2D"), std::string::npos) << error;

        const auto both = tools::GlyphRenderer::open(kFontDir, style, error, kCjkFontDir);
        ASSERT_TRUE(both) << error;
        const auto file = tools::encode_language_file(*table, codes, *both, error);
        ASSERT_TRUE(file) << error;
        const std::uint32_t glyph_start = tools::get_u32(*file, 16);
        tools::GlyphRecord zhe, zhong, dejavu_zhe;
        std::copy_n(file->begin() + glyph_start, 76, zhe.begin());
        std::copy_n(file->begin() + glyph_start + 76, 76, zhong.begin());
        ASSERT_TRUE(latin->render(U'\u0416', dejavu_zhe));
        EXPECT_EQ(zhe, dejavu_zhe);
        // An ideograph is a full square: its advance is the pixel size, its ink inside it.
        EXPECT_EQ(zhong[2], style.size);
        EXPECT_GT(ink_of(zhong), style.size);
    }
}

TEST(LanguageEncoder, PicksTheCjkFaceByFamilyName) {
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    std::string error;
    const std::string collection = std::string(kCjkFontDir) + "/" + tools::kCjkRegularFile;
    FT_Face face = tools::open_face_by_family(library, collection, tools::kCjkSimplifiedFamily, error);
    ASSERT_NE(face, nullptr) << error;
    EXPECT_STREQ(face->family_name, tools::kCjkSimplifiedFamily);
    EXPECT_GT(face->face_index, 0);  // not simply the collection's first face
    FT_Done_Face(face);
    EXPECT_EQ(tools::open_face_by_family(library, collection, "No Such Family", error), nullptr);
    EXPECT_NE(error.find("No Such Family"), std::string::npos) << error;
    EXPECT_EQ(tools::open_face_by_family(library, "/nonexistent.ttc", tools::kCjkSimplifiedFamily, error), nullptr);
    FT_Done_FreeType(library);
}

// The generator itself, run as the build runs it: a character that neither DejaVu nor
// the CJK face has stops it with a failure naming the code point, and no file is left.
TEST(LanguageEncoder, MklangStopsOnACharacterWithoutAGlyph) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("mklang-test." + std::to_string(::getpid()));
    fs::remove_all(dir);
    for (const tools::GlyphStyle& style : tools::kGlyphStyles) fs::create_directories(dir / style.dir());
    std::ofstream(dir / "Table.txt") << "1 \"ok\"\n2 \"\xE4\xB8\xAD \xF0\x93\x80\x80\"\n";  // U+4E2D, U+13000

    const std::string tool = FUSE_MKLANG;
    const std::string table = (dir / "Table.txt").string(), out = dir.string(), err = (dir / "stderr").string();
    std::vector<std::string> args = {tool, "--font-dir", kFontDir, "--cjk-font-dir", kCjkFontDir, "--table", table,
                                     "--out", out, "--file", "Table.fnt"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    std::ifstream in(err);
    const std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(message.find("U+13000"), std::string::npos) << message;
    for (const tools::GlyphStyle& style : tools::kGlyphStyles)
        EXPECT_FALSE(fs::exists(dir / style.dir() / "Table.fnt")) << style.dir();
    fs::remove_all(dir);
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
