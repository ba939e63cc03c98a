// Value formatting and the language files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "core/appdevice.h"
#include "core/apptext.h"
#include "core_fixture.h"
#include "gui/guifont.h"
#include "gui/guimatrix.h"
#include "gui/guistring.h"
#include "store/sysrtc.h"

namespace coretest {
namespace {

// Formatters return a new GuiString that the caller must delete; Take turns one into text and
// frees it in one step.
class TextTest : public CoreTest {
protected:
    // Takes a formatter's result, returns its text and deletes it.
    static std::string Take(GuiString* string)
    {
        // A null result still goes through TextOf, and only a non-null string is deleted.
        std::string text = TextOf(string);
        if (string != nullptr) {
            DeleteStringDirect(string);
        }
        return text;
    }
};

// A one-character string of the degree code, joined into the expected temperature texts.
const std::string kDeg(1, static_cast<char>(kCodeDegree));

// The number form pads the magnitude with zeros to the given digits and puts the sign first; the
// decimal form places the point that many digits from the right, with at least one digit before
// it, so 123456 with 2 gives "1234.56".
TEST_F(TextTest, NumbersAndDecimals)
{
    struct Case {
        int32_t value;
        uint8_t digits;
        const char* number;
        const char* decimal;
    };
    const Case cases[] = {
        {7, 3, "007", "0.007"},
        {-42, 0, "-42", "-42"},
        {0, 0, "0", "0"},
        {123456, 2, "123456", "1234.56"},
        {-5, 3, "-005", "-0.005"},
        {1, 10, "0000000001", "0.0000000001"},
        {2147483647, 0, "2147483647", "2147483647"},
        {1234, 2, "1234", "12.34"},
        {12, 2, "12", "0.12"},
        {5, 2, "05", "0.05"},
        {-5, 1, "-5", "-0.5"},
        {0, 3, "000", "0.000"},
        {-1234, 1, "-1234", "-123.4"},
        {100, 0, "100", "100"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Take(TransNumberValue(c.value, c.digits)), c.number) << c.value << "," << int(c.digits);
        EXPECT_EQ(Take(TransDecimalValue(c.value, c.digits)), c.decimal) << c.value << "," << int(c.digits);
    }
    // Ten digits is the most accepted; asking for 11 returns null from both formatters.
    EXPECT_EQ(TransNumberValue(1, 11), nullptr);
    EXPECT_EQ(TransDecimalValue(1, 11), nullptr);
}

TEST_F(TextTest, ClockDateAndTime)
{
    // Year from bit 20, month from bit 16, day from bit 11, hour from bit 6 and minute in the low
    // six bits; the year prints with four digits, so 99 gives "0099".
    const uint32_t word = (2024U << 20) | (5U << 16) | (17U << 11) | (9U << 6) | 5U;
    EXPECT_EQ(Take(TransClockValue(word)), "2024-05-17 09:05");
    EXPECT_EQ(Take(TransClockValue((99U << 20) | (1U << 16) | (2U << 11))), "0099-01-02 00:00");

    // The clock fields are BCD, so 0x2024 prints as 2024 and 0x31 as day 31.
    RtcTime clock{};
    clock.wYear = 0x2024;
    clock.bMonth = 0x05;
    clock.bDay = 0x31;
    clock.bMinute = 0x07;
    EXPECT_EQ(TextOf(TransDateValue(&clock)), "2024.05.31");

    // TransTimeValue writes the 12-hour hour back into the clock: 0x00 becomes 12 AM and is stored
    // as 0x12, and 0x13 becomes 01 PM, stored as 0x01.
    struct Case {
        uint8_t hour;
        const char* text;
        uint8_t hourAfter;
    };
    const Case cases[] = {
        {0x00, "12:07 AM", 0x12}, {0x09, "09:07 AM", 0x09}, {0x12, "12:07 PM", 0x12},
        {0x13, "01:07 PM", 0x01}, {0x20, "08:07 PM", 0x08}, {0x23, "11:07 PM", 0x11},
    };
    for (const Case& c : cases) {
        clock.bHour = c.hour;
        EXPECT_EQ(TextOf(TransTimeValue(&clock)), c.text) << std::hex << int(c.hour);
        EXPECT_EQ(clock.bHour, c.hourAfter) << std::hex << int(c.hour);
    }
}

// Temperatures are in hundredths: 23.50 rounds up to 24 but 22.50 down to 22, as rounding half to
// even does; in Fahrenheit the reading itself is converted, 23.45 * 1.8 + 32 = 74.21, stored as
// 7421.
TEST_F(TextTest, EnvironmentReadings)
{
    struct Case {
        int32_t temperature;
        uint8_t fahrenheit;
        std::string text;
        int32_t stored;
    };
    const Case cases[] = {
        {2345, 0, "23" + kDeg + "C", 2345},  {2350, 0, "24" + kDeg + "C", 2350},
        {2250, 0, "22" + kDeg + "C", 2250},  {0, 0, "0" + kDeg + "C", 0},
        {2345, 1, "74" + kDeg + "F", 7421},  {-1000, 1, "14" + kDeg + "F", 1400},
    };
    for (const Case& c : cases) {
        // The second and third values feed the pressure and humidity texts below: 1013 prints as
        // 101KPa and 4550 as 46%.
        EnvironmentPar reading{c.temperature, 1013, 4550};
        EXPECT_EQ(Take(TransTempValueEx(&reading, c.fahrenheit)), c.text) << c.temperature;
        EXPECT_EQ(reading.lTemperature, c.stored) << c.temperature;
    }
    EnvironmentPar reading{0, 1013, 4550};
    EXPECT_EQ(Take(TransPressValue(&reading)), "101KPa");
    EXPECT_EQ(Take(TransHumidValue(&reading)), "46%");
}

// ---------------------------------------------------------------- language files

// A language file: a few glyph records of codes 256 up, and texts at given index entries.
struct LanguageFixture {
    // Bytes lays the file out as a 20-byte header, the index at 8 bytes per entry, the glyph
    // records, then the text area of 16-bit codes.
    struct Text {
        uint32_t length;
        uint32_t offset;
    };
    // Four glyphs give the language codes 256 to 259.
    uint32_t glyphCount = 4;
    std::vector<Text> index;
    std::vector<uint16_t> textArea;
    // The first four bytes of the file; the bad-copy test swaps them for a wrong magic.
    const char* magic = ".FNT";

    std::vector<uint8_t> Bytes() const
    {
        // With the six entries English uses, the index ends at 20 + 8 * 6 = 68, where the glyph
        // records begin.
        const uint32_t indexEnd = 20 + 8 * static_cast<uint32_t>(index.size());
        const uint32_t glyphStart = indexEnd;
        const uint32_t glyphEnd = glyphStart + glyphCount * kGlyphRecordBytes;
        const uint32_t textBase = glyphEnd;
        std::vector<uint8_t> file(textBase + 2 * textArea.size(), 0);
        // Header order: magic, "V100", end of glyphs, start of texts, start of glyphs, each 32-bit
        // word copied in host byte order.
        std::memcpy(&file[0], magic, 4);
        std::memcpy(&file[4], "V100", 4);
        std::memcpy(&file[8], &glyphEnd, 4);
        std::memcpy(&file[12], &textBase, 4);
        std::memcpy(&file[16], &glyphStart, 4);
        for (size_t i = 0; i < index.size(); ++i) {
            std::memcpy(&file[20 + 8 * i], &index[i].length, 4);
            std::memcpy(&file[24 + 8 * i], &index[i].offset, 4);
        }
        for (uint32_t g = 0; g < glyphCount; ++g) {
            // Only the width byte of each glyph record is set, to 12; the rest of every record
            // stays zero.
            file[glyphStart + g * kGlyphRecordBytes + kGlyphWidthByte] = 12;
        }
        // Codes are copied in host byte order; by the cases, an entry's length counts bytes and
        // its offset counts 16-bit codes.
        std::memcpy(&file[textBase], textArea.data(), 2 * textArea.size());
        return file;
    }
};

class LanguageTest : public TextTest {
protected:
    void Write(const char* file, const LanguageFixture& fixture, const char* onlyCopy = nullptr)
    {
        // The same file goes into all four size and weight folders, or into only the one named by
        // onlyCopy.
        for (const char* copy : {"15/normal", "15/bold", "19/normal", "19/bold"}) {
            if (onlyCopy != nullptr && std::strcmp(copy, onlyCopy) != 0) {
                continue;
            }
            fs::path path = Root() / "mnt/font" / copy / file;
            fs::create_directories(path.parent_path());
            std::vector<uint8_t> bytes = fixture.Bytes();
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }
    // English: text 0 "AB", text 1 two language codes, texts 2 and 3 as the edge cases name them.
    LanguageFixture English()
    {
        LanguageFixture f;
        // Codes 256 and 259 are the first and last of the language's four glyphs, and 400 lies
        // past them.
        f.textArea = {'A', 'B', 256, 259, 'x', 'y', 'z', 'w', 'v', 'u', 'K', 'L', 'M', 'N', 400};
        // {5, 10} and {6, 10} start at the same code but differ in length; the last entry's length
        // is far larger than any file.
        f.index = {{4, 0}, {4, 2}, {5, 10}, {6, 10}, {2, 14}, {0xFFFFFFF0U, 0}};
        return f;
    }
};

// The table runs from 0 to 35; at 36 the file name is null, the switch returns 1 and no text is
// read.
TEST_F(LanguageTest, FileNamesOfTheLanguageTable)
{
    EXPECT_STREQ(GetLanguageFile(0), "English.fnt");
    EXPECT_STREQ(GetLanguageFile(35), "Hebrew.fnt");
    EXPECT_STREQ(GetLanguageFile(7), "Thai.fnt");
    EXPECT_STREQ(GetLanguageFile(15), "Vietnam.fnt");
    EXPECT_EQ(GetLanguageFile(36), nullptr);
    EXPECT_EQ(SyncLanguageChange(36), 1);
    EXPECT_EQ(GetTextResource(0, 15, 1, 36), nullptr);
}

// A good switch builds the four glyph tables, 4 glyphs each, from the four copies and sets the
// spacing before each text to 1 for English.
TEST_F(LanguageTest, SwitchBuildsTheFourTablesAndSetsSpacing)
{
    Write("English.fnt", English());
    ASSERT_EQ(SyncLanguageChange(kLanguageEnglish), 0);
    for (const char* name : {"_FNT_15_NORMAL", "_FNT_15_BOLD", "_FNT_19_NORMAL", "_FNT_19_BOLD"}) {
        GuiMatrix* table = GetMatrixObject(name);
        ASSERT_NE(table, nullptr) << name;
        EXPECT_EQ(table->lGlyphCount, 4U) << name;
    }
    ASSERT_NE(GetFontObject("_TXT_WHT"), nullptr);
    EXPECT_EQ(GetFontObject("_TXT_WHT")->bSpaceBefore, 1);

    // Thai has no files here: the switch fails, the spacing changes anyway and the
    // English tables stay.
    GuiMatrix* before = GetMatrixObject("_FNT_15_NORMAL");
    EXPECT_EQ(SyncLanguageChange(7), 1);
    EXPECT_EQ(GetFontObject("_TXT_WHT")->bSpaceBefore, 0);
    EXPECT_EQ(GetFontObject("_CAP_FNT")->bSpaceBefore, 0);
    // The table object is the same pointer, so nothing was rebuilt by the failed switch.
    EXPECT_EQ(GetMatrixObject("_FNT_15_NORMAL"), before);
}

// A damaged copy is refused as a whole: the switch keeps the previous tables and
// no text is read from it; the message names the file and what is wrong.
TEST_F(LanguageTest, BadCopyKeepsThePreviousTables)
{
    Write("English.fnt", English());
    ASSERT_EQ(SyncLanguageChange(kLanguageEnglish), 0);
    GuiMatrix* before = GetMatrixObject("_FNT_19_BOLD");
    struct Case {
        const char* name;
        size_t cut;            // bytes taken off the end of the 19/bold copy
        const char* magic;
        const char* message;
    };
    const Case cases[] = {
        {"wrong magic", 0, ".FNX", "not a language file of this version"},
        {"cut in its texts", 2, ".FNT", "texts cut short"},
        {"cut in its glyphs", 40, ".FNT", "cut short or its header is damaged"},
        {"cut in its header", 390, ".FNT", "header cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a sound Korea file in all four copies; only the 19/bold copy is
        // then rewritten with the case's magic and cut, so exactly one copy is damaged.
        LanguageFixture korean = English();
        Write("Korea.fnt", korean);
        korean.magic = c.magic;
        Write("Korea.fnt", korean, "19/bold");
        const fs::path copy = Root() / "mnt/font/19/bold/Korea.fnt";
        // A cut longer than the file clamps the size to 0.
        fs::resize_file(copy, fs::file_size(copy) > c.cut ? fs::file_size(copy) - c.cut : 0);
        testing::internal::CaptureStdout();
        // Language 3 reads Korea.fnt; with one bad copy the whole switch returns 1.
        EXPECT_EQ(SyncLanguageChange(3), 1);
        EXPECT_EQ(GetTextResource(0, 19, 2, 3), nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(copy.string() + ": " + c.message), std::string::npos) << out;
        EXPECT_EQ(GetMatrixObject("_FNT_19_BOLD"), before);
        // The 15/normal copy is still read on its own and gives "AB", so only the damaged copy is
        // refused.
        GuiString* fine = GetTextResource(0, 15, 1, 3);
        EXPECT_EQ(TextOf(fine), "AB");
        if (fine != nullptr) {
            DeleteStringDirect(fine);
        }
    }
}

// Text 1 is two 16-bit codes (4 bytes) from code 2 on; codes of the language's own glyphs show as
// "#".
TEST_F(LanguageTest, TextsByNumber)
{
    Write("English.fnt", English());
    ASSERT_EQ(SyncLanguageChange(kLanguageEnglish), 0);
    struct Case {
        int32_t number;
        const char* text;
    };
    const Case cases[] = {
        {0, "AB"},
        {1, "##"},      // codes 256 and 259 of the language's own glyphs
        {2, "KL"},      // length 5: the fifth byte gives way to the terminator
        {3, "KLM"},     // entry {6, 10} at byte 44
        {4, "<null>"},  // code 400 is beyond the language's glyphs
        {5, "<null>"},  // a length no text can have
        {200, "<null>"}, // an index entry beyond the end of the file
    };
    for (const Case& c : cases) {
        GuiString* text = GetTextResource(c.number, 15, 1, kLanguageEnglish);
        EXPECT_EQ(TextOf(text), c.text) << c.number;
        if (text != nullptr) {
            // The string keeps the size and weight that were asked for.
            EXPECT_EQ(text->bSize, 15);
            EXPECT_EQ(text->bWeight, 1);
            DeleteStringDirect(text);
        }
    }
    GuiString* bold = GetTextResource(0, 19, 2, kLanguageEnglish);
    EXPECT_EQ(TextOf(bold), "AB");
    if (bold != nullptr) {
        EXPECT_EQ(bold->bSize, 19);
        DeleteStringDirect(bold);
    }
}

}  // namespace
}  // namespace coretest
