// Reads every generated device file back with small readers of its own and checks it
// against the formats the programs' loaders expect, and against what the screens ask
// for: text numbers, glyph codes, picture paths, sizes and depths.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string_view>
#include <set>
#include <string>
#include <vector>

#include "langfile.h"
#include "manifest.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Every file the tests read lies under the mnt directory of the build's FUSE_ROOT_TEMPLATE, and
// kFont is the font folder there.
const fs::path kRoot = fs::path(FUSE_ROOT_TEMPLATE) / "mnt";
const fs::path kFont = kRoot / "font";
// The four size and weight folders. Each holds an ASCII.fnt and a copy of every installed language
// file, and kStyles[0] is the reference copy in the language tests.
const std::array<const char*, 4> kStyles = {"15/normal", "15/bold", "19/normal", "19/bold"};
// One glyph record is 76 bytes. Byte 2 is the advance width, and bytes 4 to 75 hold 24 rows of 3
// bytes, one bit per pixel with the leftmost pixel in the high bit (4 + 24 * 3 = 76).
constexpr std::size_t kRecord = 76;

// Reads a whole file as bytes. A missing or unreadable file gives an empty vector, so callers fail
// on their size checks instead of throwing.
Bytes load(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads a little-endian 32-bit word. The top byte is widened to uint32_t before the shift by 24,
// because a promoted int shifted that far overflows for bytes of 128 or more. b.at throws
// std::out_of_range past the end, so a truncated file stops the test instead of reading outside
// the buffer.
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (std::uint32_t{b.at(at + 3)} << 24);
}
// Reads a little-endian 16-bit value: the bytes 0x42 0x4D give 0x4D42, the value read_bmp requires
// at offset 0.
std::uint16_t u16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }

// ---- palette ------------------------------------------------------------------------

struct Rgb {
    // The channels are plain ints so the palette tests can add and subtract them without uint8_t
    // wrap-around.
    int r, g, b;
};

std::array<Rgb, 256> load_palette() {
    const Bytes pal = load(kFont / "Fore.pal");
    std::array<Rgb, 256> out{};
    // A file of the wrong size gives an all-black palette instead of an out-of-range read; the
    // test below asserts the size itself.
    if (pal.size() != 1024) return out;
    // Each 4-byte entry is stored blue, green, red, zero, so entry i's red is at 4 * i + 2 and its
    // blue at 4 * i.
    for (int i = 0; i < 256; ++i) out[i] = {pal[4 * i + 2], pal[4 * i + 1], pal[4 * i]};
    return out;
}

TEST(ForePalette, Has256EntriesOfBlueGreenRedAndAZeroByte) {
    const Bytes pal = load(kFont / "Fore.pal");
    ASSERT_EQ(pal.size(), 1024u);
    // The fourth byte of every one of the 256 entries must be zero.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(pal[4 * i + 3], 0) << i;
}

TEST(ForePalette, NamedIndicesLookLikeTheirNames) {
    const auto p = load_palette();
    // Applies a case's predicate to the palette entry at an index.
    const auto is = [&](int i, auto pred) { return pred(p[i]); };
    struct Case {
        int index;
        const char* what;
        bool (*ok)(Rgb);
    };
    // Each index is held to a loose colour range rather than an exact value; the same index can
    // appear twice with different ranges, as 4 and 57 both must look blue.
    const Case cases[] = {
        {0, "red error text", [](Rgb c) { return c.r > 180 && c.g < 80 && c.b < 80; }},
        {2, "green", [](Rgb c) { return c.g > 150 && c.r < 100 && c.b < 120; }},
        {4, "blue", [](Rgb c) { return c.b > 180 && c.r < 100; }},
        {13, "dark line", [](Rgb c) { return c.r + c.g + c.b < 120; }},
        {18, "active orange", [](Rgb c) { return c.r > 200 && c.g > 80 && c.g < 180 && c.b < 60; }},
        {31, "light desktop text", [](Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }},
        {35, "black", [](Rgb c) { return c.r + c.g + c.b == 0; }},
        {57, "blue", [](Rgb c) { return c.b > 200 && c.r < 60; }},
        {74, "dark desktop", [](Rgb c) { return c.b > c.r && c.r + c.g + c.b < 240; }},
        {78, "magenta", [](Rgb c) { return c.r > 150 && c.b > 100 && c.g < 60; }},
        {142, "light grey", [](Rgb c) { return c.r > 140 && c.r < 220 && std::abs(c.r - c.b) < 20; }},
        {187, "white", [](Rgb c) { return c.r == 255 && c.g == 255 && c.b == 255; }},
        {188, "light caption text", [](Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }},
        {192, "light status text", [](Rgb c) { return c.g > 150 && c.b > 200; }},
        {222, "information amber", [](Rgb c) { return c.r > 200 && c.g > 120 && c.b < 120; }},
        {243, "dark grey", [](Rgb c) { return c.r > 40 && c.r < 120 && std::abs(c.r - c.b) < 30; }},
        {246, "yellow", [](Rgb c) { return c.r > 220 && c.g > 180 && c.b < 60; }},
    };
    for (const Case& c : cases) EXPECT_TRUE(is(c.index, c.ok)) << c.index << " should be " << c.what;
    // Indices recoloured into one another stay distinguishable.
    const auto differ = [&](int a, int b) {
        // Two colours count as distinct when the sum of their absolute channel differences exceeds
        // 60. Black at 35 against light grey at 142, whose red alone is above 140, clears this
        // easily.
        return std::abs(p[a].r - p[b].r) + std::abs(p[a].g - p[b].g) + std::abs(p[a].b - p[b].b) > 60;
    };
    // Each of these index pairs must stay more than 60 apart by that measure.
    for (auto [a, b] : {std::pair{35, 18}, {35, 4}, {35, 142}, {192, 243}, {217, 192}, {74, 187}, {31, 74}})
        EXPECT_TRUE(differ(a, b)) << a << " vs " << b;
}

TEST(ForePalette, MirroredIndicesAreComplementsSoInvertedPicturesLookRight) {
    const auto p = load_palette();
    int mirrored = 0;
    // Index i is paired with 255 - i for i from 1 to 127, which makes 127 pairs; this loop leaves
    // 0 and 255 unpaired. Black at 35 therefore forces index 220 to be 255 in every channel.
    for (int i = 1; i < 128; ++i) {
        const Rgb a = p[i], b = p[255 - i];
        // Every channel of a pair must sum to exactly 255. A failing pair is reported by its
        // numbers and not counted.
        if (a.r + b.r == 255 && a.g + b.g == 255 && a.b + b.b == 255) ++mirrored;
        else ADD_FAILURE() << "pair " << i << "/" << 255 - i;
    }
    // All 127 pairs must have matched.
    EXPECT_EQ(mirrored, 127);
}

// ---- ASCII glyph files -----------------------------------------------------------

bool ink(const Bytes& file, std::size_t code, int x, int y) {
    // Reads byte 4 + 3 * y + x / 8 of the code's record and bit 7 - x % 8 of it. For x = 10, y = 2
    // that is byte 11 and bit 5.
    return (file[code * kRecord + 4 + 3 * y + x / 8] >> (7 - x % 8)) & 1;
}
// The advance width, stored at byte 2 of the record.
int width(const Bytes& file, std::size_t code) { return file[code * kRecord + 2]; }
// Counts set pixels over the full 24 by 24 cell, including the columns beyond the advance.
int ink_count(const Bytes& file, std::size_t code) {
    int n = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) n += ink(file, code, x, y);
    return n;
}
// Scans from the bottom row up and returns the first row with ink, or -1 for a blank glyph.
int lowest_ink_row(const Bytes& file, std::size_t code) {
    for (int y = 23; y >= 0; --y)
        for (int x = 0; x < 24; ++x)
            if (ink(file, code, x, y)) return y;
    return -1;
}
// Scans from the top row down, so a smaller result means the glyph reaches higher.
int highest_ink_row(const Bytes& file, std::size_t code) {
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            if (ink(file, code, x, y)) return y;
    return -1;
}

TEST(AsciiGlyphFiles, FourHeaderlessTablesOf256Records) {
    for (const char* style : kStyles) {
        SCOPED_TRACE(style);
        const Bytes f = load(kFont / style / "ASCII.fnt");
        // The ASCII files have no header: exactly 256 records, with code c at byte c * 76.
        ASSERT_EQ(f.size(), 256 * kRecord);
        for (std::size_t code = 0; code < 256; ++code) {
            // Printable ASCII 32 to 126 and the upper range 160 to 255 are drawn. Control codes
            // and 127 to 159 must have zero width and no ink.
            const bool drawn = (code >= 32 && code <= 126) || code >= 160;
            if (!drawn) {
                EXPECT_EQ(width(f, code), 0) << code;
                EXPECT_EQ(ink_count(f, code), 0) << code;
                continue;
            }
            EXPECT_GT(width(f, code), 0) << code;
            EXPECT_LE(width(f, code), 24) << code;
            // A drawn glyph may be empty only if it is one of the two spaces, 32 and 160; every
            // other drawn code needs ink.
            EXPECT_EQ(ink_count(f, code) == 0, code == 32 || code == 160) << code;  // only blanks are empty
            for (int y = 0; y < 24; ++y)  // nothing is drawn beyond the advance
                for (int x = width(f, code); x < 24; ++x) EXPECT_FALSE(ink(f, code, x, y)) << code;
        }
    }
}

TEST(AsciiGlyphFiles, CommonBaselineDescendersAndDegreeSign) {
    for (const char* style : kStyles) {
        SCOPED_TRACE(style);
        const Bytes f = load(kFont / style / "ASCII.fnt");
        ASSERT_EQ(f.size(), 256 * kRecord);
        // The eight characters without descenders, taken as unsigned char codes into the table,
        // must all end exactly on row 18.
        for (unsigned char c : std::string("HEIx0189"))
            EXPECT_EQ(lowest_ink_row(f, c), 18) << c;  // sits on the baseline
        // Letters with descenders must reach below row 18.
        for (unsigned char c : std::string("gjpqy")) EXPECT_GT(lowest_ink_row(f, c), 18) << c;
        // 186 is a small raised degree ring: it ends above the middle of an 'x'.
        EXPECT_LT(lowest_ink_row(f, 186), (highest_ink_row(f, 'x') + 18) / 2);
        // The ring needs more than four pixels, so a dot or a stray pixel does not pass as the
        // degree sign.
        EXPECT_GT(ink_count(f, 186), 4);
        EXPECT_GT(ink_count(f, 0xE9), ink_count(f, 'e'));  // accented letters carry their accent
    }
    // Size 19 is taller than size 15, bold heavier than normal.
    const Bytes n15 = load(kFont / "15/normal/ASCII.fnt"), n19 = load(kFont / "19/normal/ASCII.fnt");
    const Bytes b15 = load(kFont / "15/bold/ASCII.fnt");
    ASSERT_EQ(n15.size(), 256 * kRecord);
    ASSERT_EQ(n19.size(), 256 * kRecord);
    ASSERT_EQ(b15.size(), 256 * kRecord);
    // Rows count down from the top, so a smaller top row for 'H' at size 19 means that capital
    // stands taller than at size 15.
    EXPECT_LT(highest_ink_row(n19, 'H'), highest_ink_row(n15, 'H'));
    // Bold is compared only at size 15, by the ink count of 'H'.
    EXPECT_GT(ink_count(b15, 'H'), ink_count(n15, 'H'));
}

// ---- language files -----------------------------------------------------------------

// The device's language file names, in language-code order.
const std::array<const char*, 36> kLanguageFiles = {
    "English.fnt", "ChinaSim.fnt", "ChinaTra.fnt", "Korea.fnt",   "Japanese.fnt",  "Spanish.fnt",
    "Russian.fnt", "Thai.fnt",     "German.fnt",   "France.fnt",  "Italy.fnt",     "Arabia.fnt",
    "Portugal.fnt", "Hindi.fnt",   "Turkish.fnt",  "Vietnam.fnt", "Swedish.fnt",   "Polish.fnt",
    "Uyghur.fnt",  "Bengali.fnt",  "Danish.fnt",   "Czech.fnt",   "Ukrainian.fnt", "Greek.fnt",
    "Tagalog.fnt", "Latin.fnt",    "Irish.fnt",    "Persian.fnt", "Hungarian.fnt", "Dutch.fnt",
    "Romana.fnt",  "Suomi.fnt",    "Serbian.fnt",  "Croatia.fnt", "Norwegian.fnt", "Hebrew.fnt"};

// Text numbers the screens and the error bar of the splicer's core, image analysis,
// splice process, workbench and menus ask for.
const std::vector<std::uint32_t>& required_texts() {
    // The lambda runs once, on the first call; later calls return the same vector.
    static const std::vector<std::uint32_t> numbers = [] {
        std::vector<std::uint32_t> n = {
            // splice states and their display
            19, 42, 89, 90, 105, 107, 109,
            // error codes raised by the core, the measurements and the splice steps
            98, 219, 220, 222, 223, 224, 225, 226, 227, 228, 229, 230, 231, 234, 235, 236, 237, 238, 239, 240,
            241, 242, 244, 245, 246, 247, 248, 249, 250, 251, 255, 256, 257, 265, 266, 267, 271, 522, 523, 524,
            525, 526, 527, 528, 529, 530, 772,
            // workbench, root menu, maintenance menu
            28, 74, 29, 166, 75, 294, 132, 496, 537, 538, 157, 292, 197, 167, 171, 172, 173, 141, 175, 24, 176,
            183,
            // menu lock, data storage, splice place, record viewer, erase
            531, 87, 116, 532, 533, 534, 535, 536, 117, 463, 124, 129, 128, 464, 118, 96, 120, 121, 122, 123, 45,
            47, 48, 49, 50, 53, 54, 55, 56, 59, 60, 442, 125, 126, 127,
            // splice mode lists, delete, template chooser, property editor
            30, 31, 73, 22, 71, 498};
        // Adds the property numbers 32 to 70 except 43 and 51, which is 37 more entries.
        for (std::uint32_t k = 32; k <= 70; ++k)
            if (k != 43 && k != 51) n.push_back(k);
        return n;
    }();
    return numbers;
}

// A parsed view of a language file. Bytes 0 to 7 are the magic ".FNTV100". Little-endian words at
// 8, 12 and 16 give the glyph area's end, the base of the text codes and the glyph area's start.
// The text index runs from byte 20 up to the glyph start, at 8 bytes per text.
struct LanguageFile {
    Bytes bytes;
    // These stay zero unless load_language reads a valid header, and with glyph_start at 0 every
    // text lookup returns nullopt.
    std::uint32_t glyph_end = 0, text_base = 0, glyph_start = 0, glyph_count = 0;

    bool valid_header() const {
        // The 20 bytes cover the magic and the three header words, so none of them is read from a
        // shorter file.
        return bytes.size() >= 20 && std::equal(bytes.begin(), bytes.begin() + 8, ".FNTV100");
    }
    // Text n as codes; nullopt when its entry or its codes lie outside the file.
    std::optional<std::vector<std::uint16_t>> text(std::uint32_t n) const {
        // Text n's index entry holds the byte length of its codes, then their offset in 16-bit
        // units from text_base. Text 3's entry, for example, sits at byte 20 + 24 = 44.
        const std::size_t entry = 20 + 8ull * n;
        // Because an entry must end at or before glyph_start, a file holds (glyph_start - 20) / 8
        // texts.
        if (entry + 8 > glyph_start) return std::nullopt;  // beyond the index
        const std::uint32_t length = u32(bytes, entry), offset = u32(bytes, entry + 4);
        // The offset counts codes, so an offset of 10 starts 20 bytes after text_base.
        const std::size_t at = text_base + 2ull * offset;
        // An odd length cannot hold whole 16-bit codes. A zero length passes and gives an empty
        // text, which the required-text tests reject on their own.
        if (length % 2 != 0 || at + length > bytes.size()) return std::nullopt;
        std::vector<std::uint16_t> codes;
        // Each code is a little-endian 16-bit value. Below 256 it names a glyph of ASCII.fnt; from
        // 256 up it names record code - 256 of this file's glyph area.
        for (std::uint32_t i = 0; i < length; i += 2) codes.push_back(u16(bytes, at + i));
        return codes;
    }
};

LanguageFile load_language(const fs::path& p) {
    LanguageFile f;
    f.bytes = load(p);
    // An invalid file keeps its header words at zero, and valid_header stays the way to detect it.
    if (!f.valid_header()) return f;
    f.glyph_end = u32(f.bytes, 8);
    f.text_base = u32(f.bytes, 12);
    f.glyph_start = u32(f.bytes, 16);
    // The number of whole 76-byte records between glyph_start and glyph_end; code 256 + k uses
    // record k.
    f.glyph_count = (f.glyph_end - f.glyph_start) / kRecord;
    return f;
}

// A language counts as installed when its file exists in 15/normal. The result keeps the
// language-code order of kLanguageFiles.
std::vector<std::string> installed_languages() {
    std::vector<std::string> out;
    for (const char* name : kLanguageFiles)
        if (fs::exists(kFont / "15/normal" / name)) out.push_back(name);
    return out;
}

TEST(LanguageFiles, OnlyDeviceNamesInAllFourCopiesAndEnglishPresent) {
    const auto langs = installed_languages();
    EXPECT_NE(std::find(langs.begin(), langs.end(), "English.fnt"), langs.end());
    const std::set<std::string> known(kLanguageFiles.begin(), kLanguageFiles.end());
    for (const char* style : kStyles) {
        SCOPED_TRACE(style);
        // Each style folder may hold only ASCII.fnt and names from kLanguageFiles.
        for (const auto& entry : fs::directory_iterator(kFont / style)) {
            const std::string name = entry.path().filename().string();
            if (name == "ASCII.fnt") continue;
            EXPECT_TRUE(known.count(name)) << "unexpected file " << name;
        }
        // Every language found in 15/normal must also exist in each of the four folders.
        for (const auto& name : langs) EXPECT_TRUE(fs::exists(kFont / style / name)) << name;
    }
}

TEST(LanguageFiles, HeadersGlyphAreasAndEveryCodeHasAGlyph) {
    for (const auto& name : installed_languages()) {
        std::vector<std::uint16_t> all_codes;
        for (const char* style : kStyles) {
            SCOPED_TRACE(name + " " + style);
            const LanguageFile f = load_language(kFont / style / name);
            ASSERT_TRUE(f.valid_header());
            // The index starts right after the 20-byte header, and the glyph area may not end
            // before it starts.
            ASSERT_GE(f.glyph_start, 20u);
            ASSERT_GE(f.glyph_end, f.glyph_start);
            // The glyph area must be a whole number of 76-byte records.
            EXPECT_EQ((f.glyph_end - f.glyph_start) % kRecord, 0u);
            EXPECT_LE(f.glyph_end, f.bytes.size());
            EXPECT_LE(f.text_base, f.bytes.size());
            const Bytes ascii = load(kFont / style / "ASCII.fnt");
            ASSERT_EQ(ascii.size(), 256 * kRecord);
            // Every entry between the header and the glyph area is checked, not only the numbers
            // the screens ask for.
            const std::uint32_t count = (f.glyph_start - 20) / 8;
            for (std::uint32_t n = 0; n < count; ++n) {
                const auto codes = f.text(n);
                ASSERT_TRUE(codes) << "text " << n;
                for (std::uint16_t c : *codes) {
                    ASSERT_NE(c, 0) << "text " << n;  // a zero code would end the string early
                    // A code below 256 needs a width in the same style's ASCII.fnt. A larger code
                    // must fall inside this file's records, so code 256 + glyph_count is already
                    // one too many.
                    if (c < 256) EXPECT_GT(width(ascii, c), 0) << "text " << n << " code " << c;
                    else EXPECT_LT(c - 256u, f.glyph_count) << "text " << n << " code " << c;
                }
                if (style == kStyles[0]) all_codes.insert(all_codes.end(), codes->begin(), codes->end());
            }
            // Each of the language's own glyph records needs a nonzero advance width at byte 2, as
            // in ASCII.fnt.
            for (std::uint32_t k = 0; k < f.glyph_count; ++k)
                EXPECT_GT(f.bytes[f.glyph_start + k * kRecord + 2], 0) << "glyph " << 256 + k;
        }
    }
}

TEST(LanguageFiles, AllCopiesOfALanguageHoldTheSameTexts) {
    for (const auto& name : installed_languages()) {
        // The 15/normal copy is the reference. The loop below also visits it, so it is compared
        // with itself.
        const LanguageFile first = load_language(kFont / kStyles[0] / name);
        ASSERT_TRUE(first.valid_header());
        const std::uint32_t count = (first.glyph_start - 20) / 8;
        for (const char* style : kStyles) {
            const LanguageFile f = load_language(kFont / style / name);
            ASSERT_TRUE(f.valid_header());
            // Each copy needs the same index size and glyph count, so copies may differ only in
            // their glyph pixels and header offsets.
            ASSERT_EQ((f.glyph_start - 20) / 8, count) << name << " " << style;
            EXPECT_EQ(f.glyph_count, first.glyph_count) << name << " " << style;
            // Two optionals compare equal when both are missing or both hold the same codes.
            for (std::uint32_t n = 0; n < count; ++n) EXPECT_EQ(f.text(n), first.text(n)) << name << " " << style << " " << n;
        }
    }
}

TEST(LanguageFiles, EveryTextTheScreensAskForIsPresent) {
    for (const auto& name : installed_languages()) {
        for (const char* style : kStyles) {
            const LanguageFile f = load_language(kFont / style / name);
            ASSERT_TRUE(f.valid_header());
            // A text counts as present only when its entry lies inside the file and holds at least
            // one code.
            for (std::uint32_t n : required_texts()) {
                const auto codes = f.text(n);
                EXPECT_TRUE(codes && !codes->empty()) << name << " " << style << " lacks text " << n;
            }
        }
    }
}

// The text tables by language file name, read from the sources the files are made of.
std::map<std::string, tools::TextTable> text_tables() {
    std::map<std::string, tools::TextTable> out;
    // Parses every .txt under FUSE_ASSETS_DIR's text folder. The key drops the extension and adds
    // ".fnt", so English.txt is keyed English.fnt, as in kLanguageFiles.
    for (const auto& entry : fs::directory_iterator(fs::path(FUSE_ASSETS_DIR) / "text")) {
        if (entry.path().extension() != ".txt") continue;
        std::string error;
        const Bytes source = load(entry.path());
        auto table = tools::parse_text_table(std::string(source.begin(), source.end()), error);
        // A source that fails to parse fails the calling test and is left out of the map.
        EXPECT_TRUE(table) << entry.path() << ": " << error;
        if (table) out[entry.path().stem().string() + ".fnt"] = std::move(*table);
    }
    return out;
}

// The printf-style fields of a text (%d, %s, %.1f ...), in order.
std::vector<std::u32string> format_fields(const std::u32string& text) {
    std::vector<std::u32string> fields;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Scans for a per cent sign, skips any flag, width, precision and length characters after
        // it, and takes the next character as the conversion.
        if (text[i] != U'%') continue;
        std::size_t end = i + 1;
        while (end < text.size() && std::u32string_view(U"-+ #0123456789.lhz").find(text[end]) != std::u32string::npos)
            ++end;
        // "%.1f" yields the field "%.1f". "%%" yields "%%", and i moves past the second sign so it
        // does not start a field. A lone per cent sign at the end adds nothing.
        if (end < text.size()) fields.push_back(text.substr(i, end - i + 1));
        // The loop's ++i then steps past the conversion character.
        i = end;
    }
    return fields;
}

// Every number of the English table is in every installed language, in all four copies,
// and not empty; each translation keeps the English text's format fields in their order
// and holds no number English lacks.
TEST(LanguageFiles, EveryEnglishTextIsInEveryInstalledLanguage) {
    const auto tables = text_tables();
    ASSERT_TRUE(tables.count("English.fnt"));
    const tools::TextTable& english = tables.at("English.fnt");
    const auto langs = installed_languages();
    // Map keys are unique, so equal counts plus the table check below make the source tables and
    // the installed languages match one to one.
    EXPECT_EQ(langs.size(), tables.size());
    for (const auto& name : langs) {
        ASSERT_TRUE(tables.count(name)) << name << " installed without a table";
        const tools::TextTable& table = tables.at(name);
        // A translation may hold no number that the English table lacks.
        for (const auto& [number, text] : table) EXPECT_TRUE(english.count(number)) << name << " text " << number;
        for (const auto& [number, text] : english) {
            const auto it = table.find(number);
            if (it == table.end()) continue;  // reported from the files below
            // The field lists must match in kind and order, so a translation that drops, adds,
            // reorders or changes a field fails.
            EXPECT_EQ(format_fields(it->second), format_fields(text)) << name << " text " << number;
        }
        for (const char* style : kStyles) {
            const LanguageFile f = load_language(kFont / style / name);
            ASSERT_TRUE(f.valid_header()) << name << " " << style;
            for (const auto& [number, text] : english) {
                // Every English number is looked up in each copy's index, not only the required
                // ones.
                const auto codes = f.text(number);
                EXPECT_TRUE(codes && !codes->empty()) << name << " " << style << " lacks text " << number;
            }
        }
    }
}

// A text as ASCII lower case (other letters as they are), for finding words in it.
std::u32string folded(std::u32string text) {
    // Only A to Z are lowered. Accented and non-Latin letters stay as they are, so matching
    // ignores case only for ASCII.
    for (char32_t& c : text)
        if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
    return text;
}

std::string narrow(const std::u32string& text) {
    std::string out;
    // Every code outside ASCII prints as '?', which is enough to quote a text in a failure
    // message.
    for (char32_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// What each text number names on its screens: the field, the action or the state it
// labels, as words its English wording must hold. Every other installed language has a
// wording of its own for it, unless it is a word that languages borrow from English.
struct Meaning {
    // The text number, as keyed in the parsed tables.
    std::uint32_t number;
    // Words, in lower case, that the folded English text must contain.
    std::u32string_view words;
    // When set, another language may use exactly the English wording.
    bool borrowed = false;
};
// A number may share its words with others, as 73 and 22 both must name "delete".
const Meaning kMeanings[] = {
    // splice states and the splice menus
    {19, U"complete"}, {42, U"pull"}, {89, U"pause 1", true}, {90, U"pause 2", true}, {105, U"gap"}, {107, U"align"},
    {109, U"arc"}, {28, U"splice"}, {74, U"heat"}, {29, U"splice mode"}, {30, U"select"}, {31, U"edit"},
    {73, U"delete"}, {22, U"delete"}, {71, U"template"},
    // splice mode properties
    {32, U"template"}, {33, U"name"}, {34, U"note"}, {35, U"target loss"}, {36, U"align"}, {37, U"left focus"},
    {38, U"right focus"}, {39, U"left mfd"}, {40, U"right mfd"}, {41, U"arc"}, {44, U"minimum loss"},
    {45, U"loss limit"}, {46, U"core angle limit"}, {47, U"cleave angle limit"}, {48, U"gap position"}, {49, U"gap"},
    {50, U"overlap"}, {52, U"cleaning arc"}, {53, U"preheat arc power"}, {54, U"preheat arc time"},
    {55, U"fusion arc power"}, {56, U"fusion arc time"}, {57, U"taper arc power"}, {58, U"taper arc time"},
    {59, U"second arc power"}, {60, U"second arc time"}, {61, U"re-arc power"}, {62, U"re-arc time"},
    {63, U"exposure"}, {64, U"fusion speed"}, {65, U"taper"}, {66, U"taper speed"}, {67, U"taper wait"},
    {68, U"taper length"}, {69, U"second arc on"}, {70, U"second arc off"}, {118, U"loss"},
    {498, U"core shift"},
    // heater modes
    {75, U"heat"}, {76, U"select"}, {77, U"edit"}, {85, U"template"}, {86, U"delete"}, {81, U"sleeve"},
    {82, U"temperature"}, {83, U"time"}, {298, U"preheat temperature"},
    // splice options
    {87, U"splice option"}, {88, U"auto start"}, {94, U"ignore"}, {92, U"cleave"}, {96, U"core angle"},
    {97, U"loss"}, {99, U"fat"}, {100, U"thin"}, {113, U"bubble"}, {104, U"image"}, {114, U"realign"},
    {445, U"degree"}, {548, U"sensitivity"},
    // data storage, splice place, records, erase
    {116, U"data storage"}, {117, U"view"}, {463, U"splice place"}, {464, U"splice place"}, {124, U"erase"},
    {128, U"save"}, {129, U"export"}, {120, U"left cleave"}, {121, U"right cleave"}, {122, U"clad"},
    {123, U"core"}, {442, U"fibre type"}, {125, U"start"}, {126, U"end"}, {127, U"execute"},
    // menu lock and its notice
    {531, U"menu lock"}, {532, U"settings"}, {533, U"maintenance"}, {534, U"splice mode"}, {535, U"heat"},
    {536, U"erase records"}, {537, U"locked"}, {538, U"unlock"},
    // root menu, maintenance menu and its screens
    {166, U"maintenance"}, {294, U"workbench"}, {132, U"settings"}, {496, U"help"}, {157, U"cancel"},
    {292, U"auto maintenance"}, {197, U"position"}, {200, U"position"}, {167, U"replace electrodes"},
    {168, U"off"}, {169, U"replace"}, {170, U"on"}, {171, U"stabilize"}, {172, U"diagnostic"},
    {173, U"brightness"}, {141, U"dust"}, {175, U"motor calibration"}, {24, U"arc calibration"},
    {176, U"motor drive"}, {183, U"electrode"}, {184, U"caution"}, {185, U"warning"}, {449, U"endurance"},
    {189, U"update"}, {195, U"update"}, {201, U"fibre"}, {297, U"another run"}, {11, U"completed"},
    {12, U"failed"}, {435, U"ok"},
    // settings
    {133, U"buzzer"}, {134, U"unit"}, {135, U"auto heat"}, {462, U"auto save"}, {137, U"monitor", true},
    {142, U"password"}, {434, U"zoom", true}, {436, U"touch", true}, {560, U"calendar"}, {561, U"GPS", true},
    {562, U"network"}, {563, U"network"}, {459, U"format"}, {460, U"default"}, {440, U"format"},
    {461, U"format"}, {136, U"language"}, {143, U"power save"}, {144, U"monitor off"}, {145, U"splicer off"},
    {147, U"calendar"}, {148, U"year"}, {149, U"month"}, {150, U"day"}, {151, U"hour"}, {152, U"minute", true},
    {540, U"saved"}, {153, U"password"}, {154, U"enter"}, {155, U"old"}, {156, U"new"}, {207, U"information", true},
    {208, U"serial"}, {211, U"software"}, {212, U"arcs"}, {213, U"electrode"}, {187, U"service"},
    {23, U"production"}, {448, U"brightness"}, {159, U"keyboard"},
    // network and account binding
    {450, U"WLAN", true}, {451, U"network"}, {499, U"binding"}, {500, U"accept"}, {501, U"refuse"},
    {502, U"succeeded"}, {503, U"failed"}, {504, U"checking"}, {505, U"bound"}, {506, U"not bound"},
    // the user guide's chapters and the guide videos
    {299, U"function"}, {318, U"power"}, {319, U"splice"}, {321, U"setup"}, {322, U"daily"}, {300, U"overview"},
    {302, U"modes"}, {301, U"connectors"}, {313, U"communication"}, {317, U"video"}, {316, U"contact"},
    {333, U"tools"}, {340, U"pretreatment"}, {346, U"splice"}, {347, U"check"}, {348, U"splice"},
    {349, U"protect"}, {490, U"tools"}, {491, U"cleaning"}, {492, U"brightness"}, {358, U"splice mode"},
    {493, U"splicing"}, {494, U"maintenance"}, {495, U"align"},
    // error codes
    {2, U"stopped"}, {98, U"bubble"}, {219, U"cladding"}, {220, U"core"}, {222, U"fibre not found"},
    {223, U"cross"}, {224, U"end face"}, {225, U"bright"}, {226, U"out of the picture"},
    {227, U"cladding width"}, {228, U"left fibre"}, {229, U"right fibre"}, {230, U"bubble"}, {231, U"focus"},
    {234, U"left fibre core dirty"}, {235, U"right fibre core dirty"}, {236, U"left"}, {237, U"right"},
    {238, U"inverted"}, {239, U"end face"}, {240, U"loss"}, {241, U"core angle"}, {242, U"cleave angle"},
    {244, U"press motors"}, {245, U"focus motors"}, {246, U"align motors"}, {247, U"motor"},
    {248, U"axis offset"}, {249, U"fat"}, {250, U"thin"}, {251, U"joint"}, {252, U"x camera"},
    {253, U"y camera"}, {254, U"both cameras"}, {255, U"caution"}, {256, U"warning"}, {257, U"no arc"},
    {259, U"brightness"}, {264, U"motor calibration"}, {265, U"press motor"}, {266, U"focus"},
    {267, U"align motor"}, {271, U"fibre types"}, {522, U"left end face bulge"}, {523, U"right end face bulge"},
    {524, U"both end faces bulge"}, {525, U"left core shrink"}, {526, U"right core shrink"},
    {527, U"position"}, {528, U"both fibre cores dirty"}, {529, U"both fibre cores shrink"},
    {530, U"both end faces not flat"}, {772, U"splice line"}, {773, U"calculation"}};

TEST(LanguageFiles, EachTextNamesWhatItsScreensShowInEveryLanguage) {
    const auto tables = text_tables();
    ASSERT_TRUE(tables.count("English.fnt"));
    const tools::TextTable& english = tables.at("English.fnt");
    for (const Meaning& m : kMeanings) {
        const auto it = english.find(m.number);
        // The assertion stops the test at the first number English lacks.
        ASSERT_NE(it, english.end()) << "English lacks text " << m.number;
        // A substring search on folded text, so "splice mode" is found in "Splice Mode" or in
        // "Splice modes".
        EXPECT_NE(folded(it->second).find(folded(std::u32string(m.words))), std::u32string::npos)
            << "text " << m.number << " \"" << narrow(it->second) << "\" does not name \"" << narrow(std::u32string(m.words))
            << "\"";
        // Every other parsed table must have the number and a non-empty wording.
        for (const auto& [name, table] : tables) {
            if (name == "English.fnt") continue;
            const auto own = table.find(m.number);
            ASSERT_NE(own, table.end()) << name << " lacks text " << m.number;
            EXPECT_FALSE(own->second.empty()) << name << " text " << m.number;
            // Unless the word is marked borrowed, a translation identical to the English text
            // fails as untranslated.
            if (!m.borrowed) EXPECT_NE(own->second, it->second) << name << " text " << m.number << " is the English wording";
        }
    }
}

// A menu lock's name holds, in every language, that language's own name of what the
// lock refuses: the Settings tile, the Maintenance tile, the splice modes' Edit and
// Delete, the Heat tile, and the erasing of records.
TEST(LanguageFiles, EachMenuLockIsNamedAfterWhatItLocks) {
    // Each pair is a lock text and a text it must contain. The settings lock 532 must hold the
    // settings title 132, and likewise for maintenance, splice mode, heat and erase.
    constexpr std::pair<std::uint32_t, std::uint32_t> kLocks[] = {
        {532, 132}, {533, 166}, {534, 29}, {535, 75}, {536, 124}};
    for (const auto& [name, table] : text_tables()) {
        SCOPED_TRACE(name);
        std::set<std::u32string> names;
        for (const auto& [lock, locked] : kLocks) {
            ASSERT_TRUE(table.count(lock) && table.count(locked)) << lock << ", " << locked;
            names.insert(table.at(lock));
            // Containment is checked after ASCII folding, so the locked item's name may appear
            // within the lock's name in any ASCII case.
            EXPECT_NE(folded(table.at(lock)).find(folded(table.at(locked))), std::u32string::npos)
                << "lock text " << lock << " does not name text " << locked;
        }
        // The set collapses equal names, so all five lock names must differ.
        EXPECT_EQ(names.size(), std::size(kLocks)) << "two locks share a name";
    }
}

TEST(LanguageFiles, EnglishQuotesTheKnownWordings) {
    const LanguageFile f = load_language(kFont / "15/normal/English.fnt");
    ASSERT_TRUE(f.valid_header());
    // Widens each char of an ASCII string to one 16-bit code, the form text() returns.
    const auto as_codes = [](const std::string& s) { return std::vector<std::uint16_t>(s.begin(), s.end()); };
    // The whole text is compared, so any change to the English wording of these numbers fails.
    EXPECT_EQ(f.text(227), as_codes("Cladding width out of range"));
    EXPECT_EQ(f.text(242), as_codes("Cleave angle over limit"));
    EXPECT_EQ(f.text(251), as_codes("Splice joint defect"));
    EXPECT_EQ(f.text(527), as_codes("Fibre position wrong, reload fibres"));
    EXPECT_EQ(f.text(257), as_codes("No arc detected"));
    EXPECT_EQ(f.text(157), as_codes("Cancel"));
}

// ---- pictures -------------------------------------------------------------------------

struct Bmp {
    // bits is the depth read from the info header; only 8 and 24 pass.
    int width = 0, height = 0, bits = 0;
    std::vector<std::uint8_t> pixels;  // top row first: indices, or r, g, b
    // Empty when the file passed every check. Otherwise it names the first refusal, and the size
    // fields may hold defaults or partial values.
    std::string problem;
};

// Reads a BMP the way the device does, and reports anything it would refuse.
Bmp read_bmp(const fs::path& p) {
    Bmp out;
    const Bytes b = load(p);
    // The comma expression sets the problem and then returns out, so each refusal is one line with
    // one message.
    if (b.size() < 54) return out.problem = "short headers", out;
    if (u16(b, 0) != 0x4D42) return out.problem = "not BM", out;
    // The file size field at offset 2 must equal the file's actual length.
    if (u32(b, 2) != b.size()) return out.problem = "file size field", out;
    // Offset 10 gives where the pixel rows start.
    const std::uint32_t offset = u32(b, 10);
    // Only the 40-byte info header is accepted.
    if (u32(b, 14) != 40) return out.problem = "info header size", out;
    // Width and height are read as signed, so a negative height, as in a top-down file, is refused
    // by the positive-size check.
    out.width = static_cast<std::int32_t>(u32(b, 18));
    out.height = static_cast<std::int32_t>(u32(b, 22));
    out.bits = u16(b, 28);
    if (u16(b, 26) != 1) return out.problem = "planes", out;
    if (u32(b, 30) != 0) return out.problem = "compressed", out;
    if (out.width <= 0 || out.height <= 0) return out.problem = "size not positive", out;
    if (out.bits != 8 && out.bits != 24) return out.problem = "bit count", out;
    // Each row is padded to a multiple of 4 bytes. Width 49 at 8 bits gives (392 + 31) / 32 * 4 =
    // 52 bytes, and width 110 at 24 bits gives 332 instead of 330.
    const std::size_t stride = ((out.width * out.bits + 31) / 32) * 4;
    // All rows must lie inside the file before any pixel is copied.
    if (offset + stride * out.height > b.size()) return out.problem = "pixels beyond the file", out;
    const int bpp = out.bits / 8;
    for (int y = 0; y < out.height; ++y) {
        // Rows are stored bottom up, so output row y comes from file row height - 1 - y.
        const std::size_t row = offset + stride * (out.height - 1 - y);
        for (int x = 0; x < out.width; ++x) {
            if (bpp == 1) {
                out.pixels.push_back(b[row + x]);
            } else {
                // 24-bit pixels are stored blue, green, red and pushed as red, green, blue, the
                // order the colour tests index with.
                out.pixels.push_back(b[row + 3 * x + 2]);
                out.pixels.push_back(b[row + 3 * x + 1]);
                out.pixels.push_back(b[row + 3 * x]);
            }
        }
    }
    return out;
}

struct Required {
    std::string path;
    // The width, height and bit depth expected for the file at path under kRoot.
    int width, height, depth;
};

void add_series(std::vector<Required>& out, const std::string& prefix, int first, int last, const std::string& suffix,
                int w, int h, int d) {
    // Adds one entry for each number from first to last inclusive. For example, wifi_signal_ with
    // 0 to 4 gives five files, wifi_signal_0.bmp to wifi_signal_4.bmp.
    for (int n = first; n <= last; ++n) out.push_back({prefix + std::to_string(n) + suffix, w, h, d});
}

// Pictures the toolkit, the core, the splice process, the workbench and the menus load.
std::vector<Required> required_pictures() {
    std::vector<Required> r = {
        {"bitmap/Battery/BatteryAdapter.bmp", 49, 16, 8},  {"bitmap/Battery/BatteryCharge.bmp", 49, 16, 8},
        {"bitmap/Battery/BatteryFull.bmp", 49, 16, 8},     {"bitmap/Battery/BatteryLow.bmp", 49, 16, 8},
        {"bitmap/Workbench/BackWorkErr.bmp", 800, 480, 24}, {"bitmap/Factory/BackFactWorkErr.bmp", 800, 480, 24},
        {"bitmap/Miscellaneous/IcnWarnNormal.bmp", 60, 60, 8}, {"bitmap/Factory/icnFactMenu.bmp", 122, 56, 8},
        {"bitmap/Workbench/MachineLogoKorvel.bmp", 150, 32, 8}, {"bitmap/Wifi/wifi_not_connect.bmp", 32, 32, 8},
        {"bitmap/Workbench/BackWork.bmp", 800, 480, 24},   {"bitmap/Workbench/IcnPowerBack.bmp", 75, 32, 8},
        {"bitmap/Workbench/Lcdset.bmp", 800, 268, 8},      {"bitmap/Workbench/imgNoSimCard.bmp", 32, 32, 8},
        {"bitmap/Workbench/img4GInvalid.bmp", 32, 32, 8},  {"bitmap/Workbench/img4GValid.bmp", 32, 32, 8},
        {"bitmap/RootMenu/BackRoot.bmp", 800, 480, 24},    {"bitmap/Maintenance/MaintBack.bmp", 800, 480, 24},
        {"bitmap/UserMenu/BackOne.bmp", 800, 480, 24},     {"bitmap/UserMenu/BackTwo.bmp", 800, 480, 24},
        {"bitmap/UserMenu/MenuCancel.bmp", 200, 72, 24},   {"bitmap/UserMenu/MenuCancelPush.bmp", 200, 72, 24},
        {"bitmap/UserMenu/MnuBack.bmp", 507, 54, 24},      {"bitmap/UserMenu/MnuBackPush.bmp", 507, 54, 24},
        {"bitmap/UserMenu/MnuLine.bmp", 507, 2, 24},       {"bitmap/UserMenu/MnuClearLine.bmp", 507, 2, 24},
        {"bitmap/UserMenu/IcnValOff.bmp", 110, 49, 24},    {"bitmap/UserMenu/IcnValOn.bmp", 110, 49, 24},
        {"bitmap/UserMenu/recordRefresh.bmp", 640, 360, 24}, {"bitmap/UserMenu/MnuBackTwo.bmp", 632, 54, 24},
        {"bitmap/UserMenu/MnuBackPushTwo.bmp", 632, 54, 24}, {"bitmap/UserMenu/MnuLineTwo.bmp", 632, 2, 24},
        {"bitmap/Miscellaneous/icnCheckBox.bmp", 277, 121, 8},
    };
    for (const char* k : {"Cancle", "Left", "Right", "Confirm", "Up", "Down"})
        r.push_back({std::string("bitmap/Factory/icnFact") + k + ".bmp", 113, 56, 8});
    add_series(r, "bitmap/Wifi/wifi_signal_", 0, 4, ".bmp", 32, 32, 8);
    // Every key in this loop is required twice: released with no suffix, and pressed with "Push"
    // before ".bmp".
    for (const char* s : {"", "Push"}) {
        add_series(r, std::string("bitmap/Workbench/IcnMode"), 1, 4, std::string(s) + ".bmp", 90, 90, 8);
        for (const char* k : {"Up", "Down", "Cancel", "Set", "Heat"})
            r.push_back({std::string("bitmap/Workbench/Icn") + k + s + ".bmp", 90, 90, 8});
        for (const char* k : {"BrightDown", "BrightUp"})
            r.push_back({std::string("bitmap/Workbench/") + k + s + ".bmp", 80, 80, 8});
        r.push_back({std::string("bitmap/UserMenu/IcnTouchCancel") + s + ".bmp", 60, 60, 8});
        for (const char* k : {"IcnTouchUp", "IcnTouchDown"})
            r.push_back({std::string("bitmap/UserMenu/") + k + s + ".bmp", 62, 62, 24});
        for (const char* k : {"IcnCapL", "IcnCapR"}) r.push_back({std::string("bitmap/UserMenu/") + k + s + ".bmp", 35, 35, 8});
    }
    for (const char* k : {"imgGpsInvalid", "imgGpsValid", "imgGpsValidBaseStation"})
        r.push_back({std::string("bitmap/Workbench/") + k + ".bmp", 32, 32, 8});
    add_series(r, "bitmap/Workbench/img4GSignal", 0, 4, ".bmp", 32, 32, 8);
    // Brightness steps 2 to 20, which is 19 pictures of 390 by 60.
    add_series(r, "bitmap/Workbench/lcdbright", 2, 20, ".bmp", 390, 60, 8);
    for (const char* k : {"Root", "RootPush", "RootPushKey"}) add_series(r, std::string("bitmap/RootMenu/") + k, 1, 6, ".bmp", 267, 224, 24);
    add_series(r, "bitmap/Maintenance/Maint", 1, 12, ".bmp", 400, 80, 24);
    add_series(r, "bitmap/Maintenance/MaintPush", 1, 12, ".bmp", 400, 80, 24);
    add_series(r, "bitmap/UserMenu/MenuRoot", 1, 6, ".bmp", 200, 68, 24);
    add_series(r, "bitmap/UserMenu/MenuRootPush", 1, 6, ".bmp", 200, 68, 24);
    for (const char* k : {"IcnMenuUp", "IcnMenuDown", "IcnMenuUpAct", "IcnMenuDownAct"})
        r.push_back({std::string("bitmap/UserMenu/") + k + ".bmp", 37, 37, 8});
    // 128 row-number pictures, and 36 language-name pictures matching kLanguageFiles' 36 entries
    // in count.
    add_series(r, "bitmap/Index/IcnID", 1, 128, ".bmp", 44, 20, 8);
    add_series(r, "bitmap/Language/IcnLanguage", 1, 36, ".bmp", 399, 34, 8);
    return r;
}

TEST(Pictures, EveryPictureTheScreensLoadHasItsSizeAndDepth) {
    for (const Required& want : required_pictures()) {
        const Bmp bmp = read_bmp(kRoot / want.path);
        // A picture with a problem usually fails the size checks too, since its fields keep
        // defaults or partial values.
        EXPECT_EQ(bmp.problem, "") << want.path;
        EXPECT_EQ(bmp.width, want.width) << want.path;
        EXPECT_EQ(bmp.height, want.height) << want.path;
        EXPECT_EQ(bmp.bits, want.depth) << want.path;
    }
}

TEST(Pictures, EveryManifestPictureIsWrittenAsDeclared) {
    // The manifest lists each picture with its declared size and depth, and tools::parse_manifest
    // reads it.
    std::ifstream in(fs::path(FUSE_ASSETS_DIR) / "pictures/manifest.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    const auto pictures = tools::parse_manifest(text, error);
    ASSERT_TRUE(pictures) << error;
    std::size_t files = 0;
    // Counts every regular file under both the bitmap and ui trees, at any depth.
    for (const char* dir : {"bitmap", "ui"})
        for (const auto& entry : fs::recursive_directory_iterator(kRoot / dir))
            if (entry.is_regular_file()) ++files;
    EXPECT_EQ(files, pictures->size());  // nothing stale or stray
    for (const auto& picture : *pictures) {
        const Bmp bmp = read_bmp(kRoot / picture.path);
        EXPECT_EQ(bmp.problem, "") << picture.path;
        EXPECT_EQ(bmp.width, picture.width) << picture.path;
        EXPECT_EQ(bmp.height, picture.height) << picture.path;
        EXPECT_EQ(bmp.bits, picture.depth) << picture.path;
    }
}

// The distinct values in the pixel buffer. For 8-bit pictures these are the palette indices used.
std::set<int> indices_of(const Bmp& bmp) { return {bmp.pixels.begin(), bmp.pixels.end()}; }

TEST(Pictures, RecolouredAndKeyedPicturesUseTheirIndicesExactly) {
    // Row numbers: digits only in 35 (recoloured to 18, 4, 142), background see-through.
    for (int n : {1, 9, 10, 64, 128}) {
        const Bmp bmp = read_bmp(kRoot / ("bitmap/Index/IcnID" + std::to_string(n) + ".bmp"));
        ASSERT_EQ(bmp.problem, "");
        // Exactly two indices are allowed: 35 for ink and 255 for see-through. Any edge-blending
        // colour fails.
        EXPECT_EQ(indices_of(bmp), (std::set<int>{35, 255})) << n;
    }
    // Language names: drawn only in 35 (recoloured to 18 for the current language) on
    // see-through, each name its own.
    std::set<std::vector<std::uint8_t>> names;
    for (int n = 1; n <= 36; ++n) {
        const Bmp bmp = read_bmp(kRoot / ("bitmap/Language/IcnLanguage" + std::to_string(n) + ".bmp"));
        ASSERT_EQ(bmp.problem, "");
        EXPECT_EQ(indices_of(bmp), (std::set<int>{35, 255})) << n;
        // Whole pixel vectors are compared, so no two language pictures may be identical.
        EXPECT_TRUE(names.insert(bmp.pixels).second) << n << " looks like another language's picture";
    }
    // No other 8-bit picture uses the recolour indices by accident.
    for (const Required& want : required_pictures()) {
        // The two recoloured series are skipped, since they are meant to use 35.
        if (want.depth != 8 || want.path.find("IcnID") != std::string::npos ||
            want.path.find("IcnLanguage") != std::string::npos)
            continue;
        const auto used = indices_of(read_bmp(kRoot / want.path));
        // Besides 35, the indices 192 and 217 may not appear in any other 8-bit picture.
        for (int marker : {35, 192, 217}) EXPECT_FALSE(used.count(marker)) << want.path << " uses " << marker;
    }
    // Arrow columns and status icons drawn over other things leave their background clear.
    for (const char* p : {"bitmap/UserMenu/IcnMenuUp.bmp", "bitmap/Wifi/wifi_signal_2.bmp"}) {
        const Bmp bmp = read_bmp(kRoot / p);
        // Rows are kept top first, so the first pixel is the top-left one, and it must be the
        // see-through index 255.
        EXPECT_EQ(bmp.pixels.front(), 255) << p;
    }
}

TEST(Pictures, ErrorBackgroundsAndTogglesCarryTheirColours) {
    const auto pal = load_palette();
    // The yellow comes from the palette, so the picture must use exactly that colour, not a close
    // one.
    const Rgb yellow = pal[246];
    // The factory error page is the yellow bar at rows 420..479, in the palette's yellow.
    const Bmp fact = read_bmp(kRoot / "bitmap/Factory/BackFactWorkErr.bmp");
    ASSERT_EQ(fact.problem, "");
    // Row 419 must not be yellow while rows 420 and 479 must be, which pins the bar's top edge.
    // Columns 0, 400 and 799 cover both ends and the middle.
    for (int y : {419, 420, 479})
        for (int x : {0, 400, 799}) {
            // Offset of pixel (x, y) in the 800-wide red-green-blue buffer: x = 400, y = 420 gives
            // 3 * 336400 = 1009200.
            const std::size_t i = 3 * (static_cast<std::size_t>(y) * 800 + x);
            const bool is_yellow =
                fact.pixels[i] == yellow.r && fact.pixels[i + 1] == yellow.g && fact.pixels[i + 2] == yellow.b;
            EXPECT_EQ(is_yellow, y >= 420) << x << "," << y;
        }
    // The warning icon sits on the bar's yellow.
    const Bmp warn = read_bmp(kRoot / "bitmap/Miscellaneous/IcnWarnNormal.bmp");
    ASSERT_EQ(warn.problem, "");
    // The top-left pixel of this 8-bit icon must be palette index 246, the same yellow as the bar.
    EXPECT_EQ(warn.pixels.front(), 246);
    // On/off icons: corners in the see-through colour 0xF6F6F6, the knob not.
    for (const char* p : {"bitmap/UserMenu/IcnValOn.bmp", "bitmap/UserMenu/IcnValOff.bmp"}) {
        const Bmp bmp = read_bmp(kRoot / p);
        ASSERT_EQ(bmp.problem, "");
        // The first three bytes are the top-left pixel's red, green and blue.
        EXPECT_EQ((std::vector<std::uint8_t>(bmp.pixels.begin(), bmp.pixels.begin() + 3)),
                  (std::vector<std::uint8_t>{246, 246, 246}))
            << p;
        // The knob is sampled at column 55 of row 24 in the 110-wide toggle: 3 * (24 * 110 + 55) =
        // 8085.
        const std::size_t mid = 3 * (static_cast<std::size_t>(24) * 110 + 55);
        EXPECT_NE((std::vector<std::uint8_t>(bmp.pixels.begin() + mid, bmp.pixels.begin() + mid + 3)),
                  (std::vector<std::uint8_t>{246, 246, 246}))
            << p;
    }
    // Pushed keys differ from their released look.
    for (const char* k : {"IcnCancel", "IcnSet", "IcnHeat", "IcnMode3", "IcnUp"}) {
        const std::string base = std::string("bitmap/Workbench/") + k;
        // Compares the whole pixel buffers of the released picture and its "Push" variant.
        EXPECT_NE(read_bmp(kRoot / (base + ".bmp")).pixels, read_bmp(kRoot / (base + "Push.bmp")).pixels) << k;
    }
}

}  // namespace
