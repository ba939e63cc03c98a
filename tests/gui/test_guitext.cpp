// Glyph tables, the text cursor and strings of 16-bit codes.
#include "toolkit_fixture.h"

#include <fstream>

#include "gui/guistring.h"

using toolkit::LiveBlocks;
using toolkit::Printed;

namespace {

// Glyph of code c: width c % 20 + 1 (code 32: 6), and its first row holds the pattern
// 0xA0 (columns 0 and 2 set); every other row is solid across the width.
uint8_t TestWidth(unsigned code) { return code == 32 ? 6 : static_cast<uint8_t>(code % 20 + 1); }

// Builds count records for codes from first on. Each holds its width byte, the 0xA0 pattern in row
// 0, and rows from 1 on set from column 0 to width - 1, three bytes per row with the leftmost
// column in the high bit.
std::vector<uint8_t> GlyphRecords(unsigned first, unsigned count)
{
    std::vector<uint8_t> data(static_cast<size_t>(count) * kGlyphRecordBytes, 0);
    for (unsigned k = 0; k < count; ++k) {
        uint8_t* rec = &data[k * kGlyphRecordBytes];
        const uint8_t width = TestWidth(first + k);
        rec[kGlyphWidthByte] = width;
        rec[kGlyphHeaderBytes] = 0xA0;
        for (int row = 1; row < kGlyphCell; ++row) {
            for (int col = 0; col < width; ++col) {
                // Column col of a row lives in byte col / 8 at bit 0x80 >> col % 8, so column 9 is
                // byte 1, bit 0x40.
                rec[kGlyphHeaderBytes + row * 3 + col / 8] |= static_cast<uint8_t>(0x80 >> (col % 8));
            }
        }
    }
    return data;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A language glyph file: header, a gap, then `count` records for codes 256 on, plus `spare` bytes.
std::vector<uint8_t> LanguageFile(unsigned count, unsigned spare)
{
    // end counts the header gap, the records and the spare bytes; for 100 records of 76 bytes and
    // 2 spare it is 64 + 7600 + 2 = 7666.
    const uint32_t start = 64;
    const uint32_t end = start + count * kGlyphRecordBytes + spare;
    std::vector<uint8_t> file(start, 0);
    // The header names the file's end and the glyph start 64; a test below overwrites the glyph
    // start at byte 16.
    GuiGlyphFileHeader h{{'.', 'F', 'N', 'T'}, {'V', '1', '0', '0'}, end, 20, start};
    std::memcpy(file.data(), &h, sizeof h);
    auto glyphs = GlyphRecords(256, count);
    file.insert(file.end(), glyphs.begin(), glyphs.end());
    file.resize(end, 0);
    return file;
}

class TextTest : public toolkit::ToolkitTest {
protected:
    // Registers the same ASCII file under the four names chosen for codes below 256, then makes
    // the frames, the _TXT_BLK font and the _DSK_CURS cursor the tests draw with.
    void SetUp() override
    {
        ToolkitTest::SetUp();
        WriteFile(Path("ASCII.fnt"), GlyphRecords(0, kAsciiGlyphCount));
        for (const char* name : {"_ASCII_15_NORMAL", "_ASCII_15_BOLD", "_ASCII_19_NORMAL", "_ASCII_19_BOLD"}) {
            ASSERT_NE(CreateMatrixDirect(kGlyphCell, kGlyphCell, kAsciiGlyphCount, Path("ASCII.fnt").c_str(), name),
                      nullptr);
        }
        MakeStandardFrames();
        font_ = CreateFontDirect(kFontDrawTransparent, 24, 24, 1, 0, 0, 0, 35, 255, "_TXT_BLK");
        cursor_ = CreateCursorDirect(0, kCursorLeftToRight, 1, 1, 0, 74, 0, 799, 50, 479, 13, 74, "_DSK_CURS");
    }
    void TearDown() override
    {
        // Frees every string made through Ascii or pushed by hand, before the base teardown runs.
        for (GuiString* s : strings_) {
            DeleteStringDirect(s);
        }
        ToolkitTest::TearDown();
    }
    GuiString* Ascii(const char* text, uint8_t size = 15, uint8_t weight = 1)
    {
        strings_.push_back(StrAsciiTrans(text, size, weight));
        return strings_.back();
    }
    // Makes code's glyph the current one, as the string drawing does before the cursor works.
    static void Extract(uint16_t code)
    {
        _MatrixSetActive(GetMatrixObject("_ASCII_15_NORMAL"));
        _MatrixCharExtract(code);
    }

    GuiFont* font_ = nullptr;
    GuiCursor* cursor_ = nullptr;
    std::vector<GuiString*> strings_;
};

TEST_F(TextTest, ExtractionIndexesAndWidths)
{
    // Code 65 comes from the active ASCII table with width 65 % 20 + 1 = 6.
    ASSERT_EQ(_MatrixSetActive(GetMatrixObject("_ASCII_15_NORMAL")), 0);
    const uint8_t* glyph = _MatrixCharExtract(65);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(_MatrixCharWidth(), TestWidth(65));

    WriteFile(Path("lang.fnt"), LanguageFile(100, 2));  // 7,602 bytes of glyph area
    // The glyph area of 7602 bytes holds 100 records of 76 bytes with 2 bytes over, and the
    // remainder adds no glyph.
    const uint32_t count = (64 + 100 * 76 + 2 - 64) / 76;
    ASSERT_EQ(count, 100U);
    GuiMatrix* lang = CreateMatrixDirectEx(24, 24, count, Path("lang.fnt").c_str(), "_FNT_15_NORMAL");
    ASSERT_NE(lang, nullptr);
    ASSERT_EQ(_MatrixSetActive(lang), 0);
    // The language table starts at code 256, so 100 records cover 256..355, and 356 is refused.
    ASSERT_NE(_MatrixCharExtract(300), nullptr);
    EXPECT_EQ(_MatrixCharWidth(), TestWidth(300));
    ASSERT_NE(_MatrixCharExtract(355), nullptr);
    EXPECT_EQ(Printed([] { EXPECT_EQ(_MatrixCharExtract(356), nullptr); }), "_MatrixCharExtract ERR1!\n");

    // A null table is refused with 255, and the previous table stays active.
    EXPECT_EQ(Printed([] { EXPECT_EQ(_MatrixSetActive(nullptr), 255); }), "Matrix not init\n");
    EXPECT_EQ(_MatrixGetActive(), lang);
}

TEST_F(TextTest, TableCreationLimits)
{
    EXPECT_EQ(Printed([&] { EXPECT_EQ(CreateMatrixDirect(33, 24, 1, Path("ASCII.fnt").c_str(), "w"), nullptr); }),
              "CreateMatrixDirect Err2!\n");
    // Both record sizes agree with rows of width / 8 bytes plus 4: 24 * 3 + 4 = 76 and 32 * 4 + 4
    // = 132.
    GuiMatrix* big = CreateMatrixDirect(32, 32, 1, Path("ASCII.fnt").c_str(), "big");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->wRecordSize, 132);
    // A missing file fails in the fill step first, then in creation.
    EXPECT_EQ(Printed([] { EXPECT_EQ(CreateMatrixDirect(24, 24, 1, "/nonexistent.fnt", "x"), nullptr); }),
              "_MatrixObjectFill Err1!\nCreateMatrixDirect Err6!\n");
    EXPECT_EQ(DeleteMatrixIndirect("nobody"), 1);
    // Deleting the active table leaves no table active rather than a freed one.
    ASSERT_EQ(_MatrixSetActive(big), 0);
    EXPECT_EQ(DeleteMatrixDirect(big), 0);
    EXPECT_EQ(Printed([] { EXPECT_EQ(_MatrixCharWidth(), -1); }), "_MatrixCharWidth ERR0!\n");
}

// A glyph file must hold its whole table: a short file or a glyph start beyond
// the end is refused, with a message naming the file.
TEST_F(TextTest, GlyphFilesMustHoldTheirWholeTable)
{
    // 255 records for a 256-glyph table are one short; 256 records load with no message.
    WriteFile(Path("short.fnt"), GlyphRecords(0, 255));
    EXPECT_EQ(Printed([&] { EXPECT_EQ(CreateMatrixDirect(24, 24, 256, Path("short.fnt").c_str(), "short"), nullptr); }),
              "_MatrixObjectFill Err4! " + Path("short.fnt") + ": glyphs cut short\nCreateMatrixDirect Err6!\n");
    EXPECT_EQ(GetMatrixObject("short"), nullptr);
    WriteFile(Path("whole.fnt"), GlyphRecords(0, 256));
    EXPECT_EQ(Printed([&] { EXPECT_NE(CreateMatrixDirect(24, 24, 256, Path("whole.fnt").c_str(), "whole"), nullptr); }), "");

    auto file = LanguageFile(4, 0);
    const uint32_t farAway = 1U << 30;
    // Moves the glyph start to 1 << 30, far past the file's end.
    std::memcpy(&file[16], &farAway, 4);
    WriteFile(Path("bad.fnt"), file);
    EXPECT_EQ(Printed([&] { EXPECT_EQ(CreateMatrixDirectEx(24, 24, 4, Path("bad.fnt").c_str(), "bad"), nullptr); }),
              "_MatrixObjectFill Err4! " + Path("bad.fnt") + ": glyphs cut short\nCreateMatrixDirectEx Err6!\n");
    // A glyph count far beyond any file is refused instead of allocating it.
    Printed([&] { EXPECT_EQ(CreateMatrixDirectEx(24, 24, 0xFFFFFFFF, Path("bad.fnt").c_str(), "bad"), nullptr); });
}

TEST_F(TextTest, CursorFitAndAdvance)
{
    struct Case {
        uint8_t direction;
        uint16_t penX;
        uint16_t penY;
        uint16_t code;  // width TestWidth(code)
        int adjust;
        uint16_t afterAdjustX;
        uint16_t afterAdjustY;
        int inc;
        uint16_t afterIncX;
        uint16_t afterIncY;
    };
    // width 12: code 11; width 10: code 9.
    const Case cases[] = {
        {0, 0, 74, 11, 0, 0, 74, 0, 13, 74},        // fits, pen past sb + w
        {0, 790, 74, 11, 0, 0, 98, 0, 13, 98},      // wraps to the next line
        {0, 790, 470, 11, 1, 790, 470, 1, 799, 479}, // last line: no fit; advance parks
        {0, 0, 40, 11, 1, 0, 40, 1, 0, 40},         // pen above the box
        {2, 0, 74, 11, 255, 0, 74, 255, 0, 74},     // bad direction
        {1, 700, 74, 9, 0, 700, 74, 0, 689, 74},    // right to left
    };
    // With side bearing 1 and line height 24, a glyph of width 12 at x 0 moves the pen to 13. At
    // 790, 790 + 13 passes 799, so the pen wraps to x 0 and y 74 + 24 = 98. At y 470 there is no
    // further line, so both calls return 1 and inc parks the pen at 799, 479. Right to left, 700 -
    // 1 - 10 = 689.
    for (const Case& c : cases) {
        cursor_->bDirection = c.direction;
        // Right to left uses the narrower box 100..700, with the pen at its right edge.
        cursor_->wLeft = c.direction == 1 ? 100 : 0;
        cursor_->wRight = c.direction == 1 ? 700 : 799;
        cursor_->wPenX = c.penX;
        cursor_->wPenY = c.penY;
        Extract(c.code);
        EXPECT_EQ(_CursorLocationAdjust(cursor_, font_), c.adjust);
        EXPECT_EQ(cursor_->wPenX, c.afterAdjustX);
        EXPECT_EQ(cursor_->wPenY, c.afterAdjustY);
        EXPECT_EQ(_CursorLocationInc(cursor_, font_), c.inc);
        EXPECT_EQ(cursor_->wPenX, c.afterIncX);
        EXPECT_EQ(cursor_->wPenY, c.afterIncY);
    }
}

TEST_F(TextTest, CursorBlock)
{
    // _DSK_CURS is not a block cursor, so Put draws nothing and returns nullptr; a block of width
    // 0 draws nothing either.
    EXPECT_EQ(_CursorDirectPut(cursor_, fore_), nullptr);
    GuiCursor* block = CreateCursorDirect(1, 0, 0, 5, 10, 20, 0, 799, 0, 479, 7, 8, "block");
    EXPECT_EQ(_CursorDirectPut(block, fore_), fore_);
    EXPECT_EQ(Fore(10, 20), 0xFF);
    block->bBlockWidth = 2;
    // With width 2 the block paints 7 at (11, 16) while column 12 and row 15 stay untouched, and
    // erasing paints the second colour 8.
    ASSERT_EQ(_CursorDirectPut(block, fore_), fore_);
    EXPECT_EQ(Fore(11, 16), 7);
    EXPECT_EQ(Fore(12, 20), 0xFF);
    EXPECT_EQ(Fore(10, 15), 0xFF);
    _CursorDirectErase(block, fore_);
    EXPECT_EQ(Fore(11, 20), 8);
}

TEST_F(TextTest, StringsAreMeasured)
{
    // Two codes and a terminating 0; the total width sums each glyph's width, 6 + 7 = 13 for AB.
    GuiString* ab = Ascii("AB");
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(ab->wLength, 2);
    EXPECT_EQ(ab->pText[0], 65);
    EXPECT_EQ(ab->pText[2], 0);
    EXPECT_EQ(ab->wTotalWidth, TestWidth(65) + TestWidth(66));
    GuiString* degree = Ascii("\xBA");
    EXPECT_EQ(degree->pText[0], 186);  // never sign-extended

    // A null text gives an empty string with no buffer rather than a failure.
    GuiString* empty = CreateStringDirect(nullptr, 15, 1);
    strings_.push_back(empty);
    EXPECT_EQ(empty->wLength, 0);
    EXPECT_EQ(empty->pText, nullptr);

    WriteFile(Path("lang.fnt"), LanguageFile(40, 0));
    // The 40-record language table covers 256..295. Code 300 fails extraction, so the whole string
    // is refused with three messages and no block is left allocated, while 290 loads.
    ASSERT_NE(CreateMatrixDirectEx(24, 24, 40, Path("lang.fnt").c_str(), "_FNT_15_NORMAL"), nullptr);
    const uint16_t text[] = {65, 300, 0};
    const uint32_t live = LiveBlocks();
    std::string out = Printed([&] { EXPECT_EQ(CreateStringDirect(text, 15, 1), nullptr); });
    EXPECT_EQ(out, "_MatrixCharExtract ERR1!\n_StringObjectFill ERR1!\nCreateStringDirect Err2!\n");
    EXPECT_EQ(LiveBlocks(), live);
    const uint16_t ok[] = {65, 290, 0};
    GuiString* mixed = CreateStringDirect(ok, 15, 1);
    strings_.push_back(mixed);
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(mixed->wTotalWidth, TestWidth(65) + TestWidth(290));
}

TEST_F(TextTest, DrawModes)
{
    GuiString* a = Ascii("A");  // width 6: columns 0..5
    struct Case {
        uint8_t mode;
        uint8_t row0col1;  // clear bit inside the glyph's width
        uint8_t row1col0;  // set bit
        uint16_t penAfter;
    };
    // Mode 0 draws nothing and leaves the pen at 0, mode 1 paints only set bits in colour 35, and
    // mode 2 also paints clear bits inside the width in 254. In modes 1 and 2 the pen moves to 0 +
    // 1 + 6 = 7.
    for (const Case& c : {Case{0, 0xFF, 0xFF, 0}, Case{1, 0xFF, 35, 7}, Case{2, 255 - 1, 35, 7}}) {
        _FrameBufferClear(fore_);
        GuiFont* f = CreateFontDirect(c.mode, 24, 24, 1, 0, 0, 0, 35, 254, nullptr);
        cursor_->wPenX = 0;
        cursor_->wPenY = 74;
        EXPECT_EQ(_StringDirectPut(a, cursor_, f, fore_), fore_);
        // The cell starts at column sb = 1 and its top row is 74 - 23 = 51.
        EXPECT_EQ(Fore(2, 51), c.row0col1) << int(c.mode);
        EXPECT_EQ(Fore(1, 52), c.row1col0) << int(c.mode);
        EXPECT_EQ(Fore(7, 51), 0xFF);  // columns from the width on are never touched
        EXPECT_EQ(cursor_->wPenX, c.penAfter);
        DeleteFontDirect(f);
    }
    GuiFrame* odd = CreateFrameDirect(0, 12, 8, 8, 8, 8, nullptr, "odd", nullptr);
    EXPECT_EQ(_StringDirectPut(a, cursor_, font_, odd), odd);
}

TEST_F(TextTest, TwentyFourBitCharacters)
{
    GuiFrame* back = back_;
    GuiFont* colour = CreateFontDirect(1, 24, 24, 1, 0, 0, 0, 0x00332211, 0, nullptr);
    cursor_->wPenX = 0;
    cursor_->wPenY = 74;
    _StringDirectPut(Ascii("A"), cursor_, colour, back);
    // The 24-bit back frame holds three bytes per pixel in rows of 800, so pixel (1, 52) starts at
    // (52 * 800 + 1) * 3, and the colour's low byte 0x11 comes first.
    const uint8_t* p = &back->pBuffer[(52 * 800 + 1) * 3];
    EXPECT_EQ(p[0], 0x11);
    EXPECT_EQ(p[2], 0x33);
}

TEST_F(TextTest, CompareCopyAndJoin)
{
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    // A result is the difference of the first codes that differ, with a terminator counting as 0:
    // 67 - 68 = -1 and 0 - 67 = -67. An empty first string against a non-empty one gives 255, and
    // the reverse gives 1.
    for (const Case& c : {Case{"ABC", "ABD", -1}, Case{"AB", "ABC", -67}, Case{"", "", 0}, Case{"", "x", 255},
                          Case{"x", "", 1}, Case{"same", "same", 0}}) {
        EXPECT_EQ(StrObjCmp(Ascii(c.a), Ascii(c.b)), c.result) << c.a << " vs " << c.b;
    }
    GuiString* twelve = Ascii("12");
    const uint16_t width12 = twelve->wTotalWidth;
    // Joining an empty string returns the first string unchanged.
    EXPECT_EQ(StrObjCat(twelve, Ascii("")), twelve);
    EXPECT_EQ(twelve->wLength, 2);
    GuiString* three = Ascii("3");
    // The join appends the codes, the new terminator and the width entry, and adds the two total
    // widths.
    ASSERT_EQ(StrObjCat(twelve, three), twelve);
    EXPECT_EQ(twelve->wLength, 3);
    EXPECT_EQ(twelve->pText[2], '3');
    EXPECT_EQ(twelve->pText[3], 0);
    EXPECT_EQ(twelve->pWidthTable[2], TestWidth('3'));
    EXPECT_EQ(twelve->wTotalWidth, width12 + three->wTotalWidth);
    EXPECT_EQ(Printed([] { EXPECT_EQ(StrObjCat(nullptr, nullptr), nullptr); }), "StrObjCat Err0!\n");

    GuiString* copy = Ascii("x", 19, 2);
    // Copying takes the text, the widths and the size 15 of the source in place of the copy's own
    // 19.
    ASSERT_EQ(StrObjCpy(copy, twelve), copy);
    EXPECT_EQ(StrObjCmp(copy, twelve), 0);
    EXPECT_EQ(copy->bSize, 15);
    EXPECT_EQ(copy->wTotalWidth, twelve->wTotalWidth);
}

TEST_F(TextTest, TableSelectionBySizeAndWeight)
{
    struct Case {
        uint16_t code;
        uint8_t size;
        uint8_t weight;
        const char* name;
    };
    // Codes below 256 pick an ASCII table, and codes from 256 on pick a language table. Size 15
    // picks 15 while 0 and 19 pick 19, and weight 1 picks NORMAL while 0, 2 and 3 pick BOLD.
    for (const Case& c : {Case{65, 15, 1, "_ASCII_15_NORMAL"}, Case{65, 15, 0, "_ASCII_15_BOLD"},
                          Case{65, 0, 1, "_ASCII_19_NORMAL"}, Case{255, 19, 2, "_ASCII_19_BOLD"},
                          Case{256, 15, 1, "_FNT_15_NORMAL"}, Case{300, 19, 3, "_FNT_19_BOLD"}}) {
        EXPECT_STREQ(GetStringMatrixName(c.code, c.size, c.weight), c.name);
    }
}

}  // namespace
