/*
 * Maps language codes to glyph files, switches the loaded glyph tables to a language, reads
 * numbered texts out of a language file, and turns numbers, clock values and readings into strings
 * of 16-bit codes. SyncLanguageChange and GetTextResource both go through OpenLanguageCopy, which
 * checks a copy's header, size and text index before either of them uses it. The date and time
 * formatters share static buffers and objects, so each call overwrites the string the previous
 * call returned; the other formatters build a new string each time.
 */
#include "core/apptext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

#include "core/appdevice.h"
#include "core/appfile.h"
#include "gui/guibase.h"
#include "gui/guifont.h"
#include "gui/guimatrix.h"
#include "gui/guistring.h"
#include "store/appparameter.h"
#include "store/dataobtain.h"
#include "store/sysrtc.h"

// Position i pairs LangType[i] with LangPath[i]: GetLanguageFile finds a code's position here and
// takes the file name at that same position, so both arrays must keep one order. Code 0
// (kLanguageEnglish), for example, stands at position 2, which gives English.fnt.
const std::array<uint8_t, kLanguageCount> LangType = {
    1,  2,  0,  3,  4,  6,  8,  9,  7,  15, 11, 5,  14, 10, 12, 13, 16, 17,
    18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35,
};

const std::array<const char*, kLanguageCount> LangPath = {
    "ChinaSim.fnt",  "ChinaTra.fnt", "English.fnt",   "Korea.fnt",     "Japanese.fnt", "Russian.fnt",
    "German.fnt",    "France.fnt",   "Thai.fnt",      "Vietnam.fnt",   "Arabia.fnt",   "Spanish.fnt",
    "Turkish.fnt",   "Italy.fnt",    "Portugal.fnt",  "Hindi.fnt",     "Swedish.fnt",  "Polish.fnt",
    "Uyghur.fnt",    "Bengali.fnt",  "Danish.fnt",    "Czech.fnt",     "Ukrainian.fnt", "Greek.fnt",
    "Tagalog.fnt",   "Latin.fnt",    "Irish.fnt",     "Persian.fnt",   "Hungarian.fnt", "Dutch.fnt",
    "Romana.fnt",    "Suomi.fnt",    "Serbian.fnt",   "Croatia.fnt",   "Norwegian.fnt", "Hebrew.fnt",
};

namespace {

// Fonts whose space before a character follows the script of the language.
constexpr const char* kSpacedFonts[] = {
    "_CAP_FNT", "_DSK_FNT", "_INF_FNT", "_FACT_FNT", "_INFO_ERROR", "_TXT_WHT", "_TXT_ACT",
    "_TXT_BLK", "_TXT_BLUE", "_TXT_DGRAY", "_TXT_GREEN", "_TXT_MEG", "_TXT_LGRAY",
};

// The four language glyph tables, in the order of their files.
struct LanguageCopy {
    // printf format with one %s, which takes the language's file name.
    const char* pathFormat;
    // Name of the glyph table object that SyncLanguageChange deletes and then creates again from
    // this copy.
    const char* tableName;
};
constexpr LanguageCopy kLanguageCopies[] = {
    {kLangPath15Normal, "_FNT_15_NORMAL"},
    {kLangPath15Bold, "_FNT_15_BOLD"},
    {kLangPath19Normal, "_FNT_19_NORMAL"},
    {kLangPath19Bold, "_FNT_19_BOLD"},
};

// Compared byte for byte with the header's four-byte fields; neither side has a terminator.
constexpr char kLangMagic[4] = {'.', 'F', 'N', 'T'};
constexpr char kLangVersion[4] = {'V', '1', '0', '0'};

// Scripts written without a gap between characters.
bool IsJoinedScript(LanguageId language) { return language == 7 || language == 11 || language == 27; }

// snprintf cuts the path at 127 characters; the 15 normal format with English.fnt gives
// /mnt/font/15/normal/English.fnt.
std::string LanguageFilePath(const char* format, const char* file)
{
    char path[128];
    std::snprintf(path, sizeof path, format, file);
    return StorePath(path);
}

bool TextsInFile(int fd, const GuiGlyphFileHeader& header, uint64_t size);

// Opens a language copy and checks its header and that the file holds all the
// header names; an invalid descriptor on failure, after a message naming the file.
UniqueFd OpenLanguageCopy(const std::string& path, GuiGlyphFileHeader& header)
{
    UniqueFd fd = plat::open_file(path.c_str(), O_RDONLY);
    const char* wrong = nullptr;
    if (!fd.valid()) {
        wrong = "cannot be opened";
    } else if (!ReadExact(fd.get(), &header, sizeof header)) {
        wrong = "header cut short";
    } else if (std::memcmp(header.acMagic, kLangMagic, sizeof kLangMagic) != 0 ||
               std::memcmp(header.acVersion, kLangVersion, sizeof kLangVersion) != 0) {
        wrong = "not a language file of this version";
    } else {
        const off_t size = plat::file_size(fd.get());
        const uint64_t end = std::max<uint64_t>(header.lGlyphEnd, header.lTextBase);
        // A glyph start below the header size would leave no room for the index and make the entry
        // count in TextsInFile wrap. A negative size means the size could not be read. The end
        // covers both the glyphs and the text base.
        if (header.lGlyphStart > header.lGlyphEnd || header.lGlyphStart < sizeof header || size < 0 ||
            end > static_cast<uint64_t>(size)) {
            wrong = "cut short or its header is damaged";
        } else if (!TextsInFile(fd.get(), header, static_cast<uint64_t>(size))) {
            wrong = "texts cut short";
        }
    }
    if (wrong != nullptr) {
        std::printf("language file %s: %s\n", path.c_str(), wrong);
        return UniqueFd();
    }
    return fd;
}

#pragma pack(push, 1)
struct LanguageTextEntry {
    uint32_t lLength;   // bytes
    uint32_t lOffset;   // 16-bit units from the text base
};
#pragma pack(pop)
static_assert(sizeof(LanguageTextEntry) == 8);

// True when every text the index names lies whole in the file (the index runs
// from the header to the glyphs).
bool TextsInFile(int fd, const GuiGlyphFileHeader& header, uint64_t size)
{
    // The index fills the bytes from the header's end to the first glyph, and any remainder
    // shorter than one entry is not read. For example, 20 index bytes give 2 entries and 4 bytes
    // left over.
    const size_t count = (header.lGlyphStart - sizeof header) / sizeof(LanguageTextEntry);
    std::vector<LanguageTextEntry> index(count);
    const size_t bytes = count * sizeof(LanguageTextEntry);
    if (plat::read_all_at(fd, index.data(), bytes, sizeof header) != bytes) {
        return false;
    }
    for (const LanguageTextEntry& e : index) {
        // An entry longer than any text is refused on its own when asked for.
        if (e.lLength != 0 && e.lLength <= kTextMaxBytes && header.lTextBase + 2 * static_cast<uint64_t>(e.lOffset) + e.lLength > size) {
            return false;
        }
    }
    return true;
}

GuiString* CodesToString(const std::vector<uint16_t>& codes)
{
    std::vector<uint16_t> text(codes);
    text.push_back(0);
    return CreateStringDirect(text.data(), kStringSize15, kStringWeightNormal);
}

// Decimal digits of |value|, most significant first, at least minDigits of them.
std::vector<uint16_t> DigitCodes(int64_t magnitude, int minDigits)
{
    std::vector<uint16_t> digits;
    do {
        digits.insert(digits.begin(), static_cast<uint16_t>('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    while (static_cast<int>(digits.size()) < minDigits) {
        digits.insert(digits.begin(), static_cast<uint16_t>('0'));
    }
    return digits;
}

// Widened to 64 bits first so that the magnitude of INT32_MIN, 2147483648, fits.
int64_t Magnitude(int32_t value) { return value < 0 ? -static_cast<int64_t>(value) : value; }

void PutTwoDigits(uint16_t* at, unsigned value)
{
    at[0] = static_cast<uint16_t>('0' + (value / 10) % 10);
    at[1] = static_cast<uint16_t>('0' + value % 10);
}

// One digit per nibble, high nibble first: 0x59 gives "59".
void PutBcdDigits(uint16_t* at, uint8_t bcd)
{
    at[0] = static_cast<uint16_t>(0x30 + (bcd >> 4));
    at[1] = static_cast<uint16_t>(0x30 + (bcd & 0x0F));
}

// The two formatters of the clock record keep their text in these statics.
uint16_t dateText[11];
uint16_t timeText[9];
// The objects returned by the date and time formatters; every later call rewrites the same object
// and text.
GuiString strDate{};
GuiString strTime{};

GuiString* FillStatic(GuiString& object, uint16_t* text, uint16_t length)
{
    object.pText = text;
    object.wLength = length;
    _StringObjectFill(&object);
    return &object;
}

// "%.0f" of a reading divided by its scale, then the unit.
GuiString* ScaledReading(int32_t raw, double scale, const char* unit, bool degree)
{
    char text[48];
    // The reading passes through float, and %.0f rounds the quotient: 2567 with scale 100 gives
    // 25.67, so "26".
    int n = std::snprintf(text, sizeof text, "%.0f", static_cast<double>(static_cast<float>(raw)) / scale);
    std::vector<uint16_t> codes;
    for (int i = 0; i < n; ++i) {
        codes.push_back(static_cast<uint8_t>(text[i]));
    }
    if (degree) {
        codes.push_back(kCodeDegree);
    }
    for (const char* p = unit; *p != '\0'; ++p) {
        codes.push_back(static_cast<uint8_t>(*p));
    }
    return CodesToString(codes);
}

}  // namespace

const char* GetLanguageFile(LanguageId language)
{
    for (int i = 0; i < kLanguageCount; ++i) {
        if (LangType[i] == language) {
            return LangPath[i];
        }
    }
    return nullptr;
}

namespace {
LanguageId loadedLanguage = kLanguageEnglish;
}  // namespace

LanguageId GetLoadedLanguage() { return loadedLanguage; }

// Returns 0 once the language's four glyph tables are loaded. It returns 1 when the code has no
// file or any copy fails its checks; the old tables and loadedLanguage then stay.
int SyncLanguageChange(LanguageId language)
{
    // The spacing is set before any file is looked at, so it follows the requested language even
    // when the function then returns 1.
    uint8_t spacing = IsJoinedScript(language) ? 0 : 1;
    for (const char* name : kSpacedFonts) {
        if (GuiFont* font = GetFontObject(name)) {
            font->bSpaceBefore = spacing;
        }
    }

    const char* file = GetLanguageFile(language);
    if (file == nullptr) {
        return 1;
    }
    std::string paths[4];
    uint32_t counts[4] = {};
    // All four copies are checked before any table is deleted, so one damaged copy leaves the old
    // tables in use. Each descriptor serves only the check; the table is later created from the
    // path.
    for (int i = 0; i < 4; ++i) {
        paths[i] = LanguageFilePath(kLanguageCopies[i].pathFormat, file);
        GuiGlyphFileHeader header{};
        if (!OpenLanguageCopy(paths[i], header).valid()) {
            return 1;
        }
        counts[i] = header.lGlyphEnd >= header.lGlyphStart
                        ? (header.lGlyphEnd - header.lGlyphStart) / kGlyphRecordBytes
                        : 0;
    }
    for (const LanguageCopy& copy : kLanguageCopies) {
        if (GuiMatrix* table = GetMatrixObject(copy.tableName)) {
            DeleteMatrixDirect(table);
        }
    }
    for (int i = 0; i < 4; ++i) {
        CreateMatrixDirectEx(kGlyphCell, kGlyphCell, counts[i], paths[i].c_str(), kLanguageCopies[i].tableName);
    }
    loadedLanguage = language;
    return 0;
}

GuiString* GetTextResource(int32_t number, uint8_t size, uint8_t weight, LanguageId language)
{
    const char* file = GetLanguageFile(language);
    if (file == nullptr || number < 0) {
        return nullptr;
    }
    // Any size other than kStringSize15 takes the 19 copy, and any weight other than normal takes
    // the bold one.
    const char* format = size == kStringSize15 ? (weight == kStringWeightNormal ? kLangPath15Normal : kLangPath15Bold)
                                               : (weight == kStringWeightNormal ? kLangPath19Normal : kLangPath19Bold);
    GuiGlyphFileHeader header{};
    UniqueFd fd = OpenLanguageCopy(LanguageFilePath(format, file), header);
    if (!fd.valid()) {
        return nullptr;
    }
    LanguageTextEntry entry{};
    // Index entries are 8 bytes each and start after the header, so text 3 is read at the header
    // size plus 24.
    off_t entryAt = static_cast<off_t>(sizeof header) + 8 * static_cast<off_t>(number);
    if (::lseek(fd.get(), entryAt, SEEK_SET) != entryAt || !ReadExact(fd.get(), &entry, sizeof entry)) {
        return nullptr;
    }
    // The index comes from a file: a text longer than any the screens hold is refused
    // rather than trusted.
    if (entry.lLength > kTextMaxBytes) {
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(GuiMemAlloc(static_cast<int32_t>(entry.lLength + 2)));
    if (block == nullptr) {
        return nullptr;
    }
    // The offset counts 16-bit units, so offset 50 lies 100 bytes after the text base.
    off_t textAt = static_cast<off_t>(header.lTextBase) + 2 * static_cast<off_t>(entry.lOffset);
    if (::lseek(fd.get(), textAt, SEEK_SET) != textAt || !ReadExact(fd.get(), block, entry.lLength)) {
        GuiMemFree(block);
        return nullptr;
    }
    // An odd length is rounded down to whole codes, and the terminator overwrites the odd byte.
    // Length 7 gives end 6, with zeros in bytes 6 and 7 of the 9-byte block; length 0 gives a lone
    // terminator.
    size_t end = entry.lLength & ~1U;
    block[end] = 0;
    block[end + 1] = 0;
    std::vector<uint16_t> codes(end / 2 + 1);
    std::memcpy(codes.data(), block, end + 2);   // little-endian codes, the host's order
    GuiMemFree(block);
    return CreateStringDirect(codes.data(), size, weight);
}

// minDigits above 10 is refused, since an int32_t never has more digits. The sign is not counted:
// -42 with 4 gives "-0042".
GuiString* TransNumberValue(int32_t value, uint8_t minDigits)
{
    if (minDigits > 10) {
        return nullptr;
    }
    std::vector<uint16_t> codes = DigitCodes(Magnitude(value), minDigits);
    if (value < 0) {
        codes.insert(codes.begin(), static_cast<uint16_t>('-'));
    }
    return CodesToString(codes);
}

// Puts the point that many digits from the right: 1234 with 2 gives "12.34", and 5 with 2 pads to
// "005", then "0.05". A negative value gets its minus sign last, in front.
GuiString* TransDecimalValue(int32_t value, uint8_t decimals)
{
    if (decimals > 10) {
        return nullptr;
    }
    // With at least decimals + 1 digits the integer part is never empty.
    std::vector<uint16_t> codes = DigitCodes(Magnitude(value), decimals + 1);
    if (decimals > 0) {
        codes.insert(codes.end() - decimals, static_cast<uint16_t>('.'));
    }
    if (value < 0) {
        codes.insert(codes.begin(), static_cast<uint16_t>('-'));
    }
    return CodesToString(codes);
}

// The word packs the year from bit 20 up, the month in bits 16-19, the day in 11-15, the hour in
// 6-10 and the minute in 0-5. Each field overwrites its X pair in the template, and the separators
// stay.
GuiString* TransClockValue(uint32_t word)
{
    std::vector<uint16_t> codes(16);
    const char* templ = "XXXX-XX-XX XX:XX";
    for (int i = 0; i < 16; ++i) {
        codes[i] = static_cast<uint8_t>(templ[i]);
    }
    unsigned year = word >> 20;
    PutTwoDigits(&codes[0], year / 100);
    PutTwoDigits(&codes[2], year % 100);
    PutTwoDigits(&codes[5], (word >> 16) & 15);
    PutTwoDigits(&codes[8], (word >> 11) & 31);
    PutTwoDigits(&codes[11], (word >> 6) & 31);
    PutTwoDigits(&codes[14], word & 63);
    return CodesToString(codes);
}

// The clock fields are BCD; the year's high byte gives the first two digits, so 0x2024 reads
// "2024".
GuiString* TransDateValue(const RtcTime* clock)
{
    const char* templ = "XXXX.XX.XX";
    for (int i = 0; i < 10; ++i) {
        dateText[i] = static_cast<uint8_t>(templ[i]);
    }
    dateText[10] = 0;
    PutBcdDigits(&dateText[0], static_cast<uint8_t>(clock->wYear >> 8));
    PutBcdDigits(&dateText[2], static_cast<uint8_t>(clock->wYear & 0xFF));
    PutBcdDigits(&dateText[5], clock->bMonth);
    PutBcdDigits(&dateText[8], clock->bDay);
    return FillStatic(strDate, dateText, 10);
}

GuiString* TransTimeValue(RtcTime* clock)
{
    uint8_t hour = clock->bHour;
    char letter = 'A';
    if (hour < 0x12) {
        if (hour == 0x00) {
            hour = 0x12;
        }
    } else {
        letter = 'P';
        if (hour > 0x12) {
            // BCD subtraction: 0x15 - 0x12 gives 0x03 directly, but at 0x20 and 0x21 the low
            // nibble would borrow, so 6 comes off first: 0x20 - 6 = 0x1A, then 0x1A - 0x12 = 0x08.
            if ((hour & 0x0F) <= 1) {
                hour = static_cast<uint8_t>(hour - 6);
            }
            hour = static_cast<uint8_t>(hour - 0x12);
        }
    }
    // The 12-hour value is written back into the caller's clock, so a second call on the same
    // record starts from the converted hour: 8 PM then comes out as 8 AM.
    clock->bHour = hour;
    const char* templ = "XX:XX XM";
    for (int i = 0; i < 8; ++i) {
        timeText[i] = static_cast<uint8_t>(templ[i]);
    }
    timeText[8] = 0;
    PutBcdDigits(&timeText[0], hour);
    PutBcdDigits(&timeText[3], clock->bMinute);
    timeText[6] = static_cast<uint8_t>(letter);
    return FillStatic(strTime, timeText, 8);
}

GuiString* TransTempValueEx(EnvironmentPar* record, uint8_t fahrenheit)
{
    if (fahrenheit != 0) {
        // Readings are hundredths of a degree, so 100×°F = 100×°C×1.8 + 3200: 2500 (25.00 °C)
        // becomes 7700 and prints "77°F". The cast truncates toward zero, and the stored record is
        // converted again on every call.
        record->lTemperature = static_cast<int32_t>(static_cast<double>(record->lTemperature) * 1.8 + 3200.0);
    }
    return ScaledReading(record->lTemperature, 100.0, fahrenheit != 0 ? "F" : "C", true);
}

GuiString* TransTempValue(EnvironmentPar* record)
{
    MachinePar machine{};
    GetTable_MachinePar(&machine);
    return TransTempValueEx(record, machine.lTempUnit != 0 ? 1 : 0);
}

GuiString* TransPressValue(const EnvironmentPar* record)
{
    // Pressure is in tenths of a kilopascal (1013 prints "101KPa"), and humidity is in hundredths
    // of a percent (4567 prints "46%").
    return ScaledReading(record->lPressure, 10.0, "KPa", false);
}

GuiString* TransHumidValue(const EnvironmentPar* record)
{
    return ScaledReading(record->lHumidity, 100.0, "%", false);
}
