/*
 * Reads a language's text table and encodes it into the device's language file. parse_text_table
 * splits each line into a number and a quoted text, and decodes the text with decode_utf8 into a
 * map keyed by number. assign_codes gathers the characters outside the ASCII glyph files, and
 * code_of maps every character to a 16-bit code using that list. encode_language_file then lays
 * out the header, the index, the glyph records drawn by the renderer and the coded texts, so both
 * steps must be given the same table and codes.
 */
#include "langfile.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

namespace tools {

std::optional<std::u32string> decode_utf8(const std::string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return std::nullopt;
        }
        // A sequence cut off by the end of the text is rejected before its missing bytes are read.
        if (i + extra >= text.size() && extra > 0) return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (cc & 0x3F);
        }
        out.push_back(cp);
        i += 1 + extra;
    }
    return out;
}

std::optional<TextTable> parse_text_table(const std::string& source, std::string& error) {
    TextTable table;
    std::istringstream lines(source);
    std::string line;
    int line_no = 0;
    while (std::getline(lines, line)) {
        ++line_no;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        // fail prefixes the line number to the message and returns std::nullopt, which each
        // caller's return turns into the function's empty result.
        const auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(line_no) + ": " + why;
            return std::nullopt;
        };
        std::size_t pos = first;
        std::uint32_t number = 0;
        if (!std::isdigit(static_cast<unsigned char>(line[pos]))) return fail("expected a text number");
        while (pos < line.size() && std::isdigit(static_cast<unsigned char>(line[pos]))) {
            number = number * 10 + static_cast<std::uint32_t>(line[pos++] - '0');
            // The limit is checked after each digit, so the number is refused before it can pass
            // 16 bits or wrap.
            if (number > 65535) return fail("text number too large");
        }
        pos = line.find_first_not_of(" \t", pos);
        if (pos == std::string::npos || line[pos] != '"') return fail("expected a quoted text");
        std::string raw;
        bool closed = false;
        for (++pos; pos < line.size(); ++pos) {
            if (line[pos] == '\\' && pos + 1 < line.size()) {
                raw.push_back(line[++pos]);
            } else if (line[pos] == '"') {
                closed = true;
                ++pos;
                break;
            } else {
                raw.push_back(line[pos]);
            }
        }
        if (!closed) return fail("unterminated text");
        const auto rest = line.find_first_not_of(" \t\r", pos);
        // Only blanks or a '#' comment may follow the closing quote.
        if (rest != std::string::npos && line[rest] != '#') return fail("unexpected characters after the text");
        auto text = decode_utf8(raw);
        if (!text) return fail("text is not valid UTF-8");
        // The check runs on code points after decoding, refusing anything below 0x20 and DEL.
        if (std::any_of(text->begin(), text->end(), [](char32_t c) { return c < 0x20 || c == 0x7F; }))
            return fail("control character in text");
        // emplace keeps the first entry and reports false for a repeated number.
        if (!table.emplace(number, std::move(*text)).second) return fail("text number given twice");
    }
    return table;
}

bool is_ascii_table_code(char32_t cp) {
    // The range 0x80..0x9F is left out, so those code points receive codes from 256 up.
    return (cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF);
}

char32_t ascii_table_source(std::uint32_t code) {
    // Only code 186 draws a different character, the degree sign U+00B0; every other code draws
    // the code point of the same number.
    return code == kDegreeCode ? U'\u00B0' : static_cast<char32_t>(code);
}

std::uint32_t LanguageCodes::code_of(char32_t cp) const {
    if (is_ascii_table_code(cp)) return cp;
    // extra is sorted, so lower_bound finds the position: with extra {0x4E2D, 0x6587}, 0x6587 gets
    // code 257. cp must be in extra, which holds for every character of the table extra was built
    // from.
    const auto it = std::lower_bound(extra.begin(), extra.end(), cp);
    return kFirstLanguageCode + static_cast<std::uint32_t>(it - extra.begin());
}

LanguageCodes assign_codes(const TextTable& table) {
    // A std::set removes repeats and keeps code-point order, so extra comes out sorted, as code_of
    // needs.
    std::set<char32_t> needed;
    for (const auto& [number, text] : table)
        for (char32_t cp : text)
            if (!is_ascii_table_code(cp)) needed.insert(cp);
    return LanguageCodes{std::vector<char32_t>(needed.begin(), needed.end())};
}

std::optional<Bytes> encode_language_file(const TextTable& table, const LanguageCodes& codes,
                                          const GlyphRenderer& renderer, std::string& error) {
    constexpr std::uint32_t kHeaderSize = 20;
    constexpr std::uint32_t kIndexEntrySize = 8;
    // Index entries run from 0 to the largest number: numbers 0 and 2 give three entries with an
    // empty one between; an empty table gives none.
    const std::uint32_t text_count = table.empty() ? 0 : table.rbegin()->first + 1;
    // With three entries and two extra characters, glyph start is 20 + 24 = 44, glyph end is 44 +
    // 152 = 196, and the texts begin at 196 too.
    const std::uint32_t glyph_start = kHeaderSize + kIndexEntrySize * text_count;
    const auto glyph_end =
        static_cast<std::uint32_t>(glyph_start + kGlyphRecordSize * codes.extra.size());
    const std::uint32_t text_base = glyph_end;
    // Codes run 256 + k, so allowing at most 65535 - 256 characters keeps every code within 16
    // bits.
    if (codes.extra.size() > 0xFFFF - kFirstLanguageCode) {
        error = "too many characters outside Latin-1";
        return std::nullopt;
    }

    Bytes out;
    // The 8-byte tag plus three 32-bit offsets make the 20-byte header counted in kHeaderSize.
    for (char c : std::string(".FNTV100")) out.push_back(static_cast<std::uint8_t>(c));
    put_u32(out, glyph_end);
    put_u32(out, text_base);
    put_u32(out, glyph_start);

    // Index: length in bytes, offset in 16-bit units from the text base.
    std::uint32_t offset_units = 0;
    for (std::uint32_t n = 0; n < text_count; ++n) {
        const auto it = table.find(n);
        // Texts 0 "ab" and 2 "xyz" give entries (4, 0), (0, 0) and (6, 2): a missing or empty text
        // has length and offset 0, and the offset advances only by written units.
        const std::uint32_t units = it == table.end() ? 0 : static_cast<std::uint32_t>(it->second.size());
        put_u32(out, 2 * units);
        put_u32(out, units == 0 ? 0 : offset_units);
        offset_units += units;
    }

    // Records are written in extra's order, so record k holds code 256 + k; a single character
    // that no face has aborts the whole file.
    for (char32_t cp : codes.extra) {
        GlyphRecord rec;
        if (!renderer.render(cp, rec)) {
            error = "the font has no glyph for U+" + [&] {
                std::ostringstream hex;
                hex << std::hex << std::uppercase << static_cast<std::uint32_t>(cp);
                return hex.str();
            }();
            return std::nullopt;
        }
        out.insert(out.end(), rec.begin(), rec.end());
    }

    // The map walks numbers in rising order, the same order used to count the index offsets, so
    // each text lands at its recorded offset.
    for (const auto& [number, text] : table)
        for (char32_t cp : text) put_u16(out, static_cast<std::uint16_t>(codes.code_of(cp)));
    return out;
}

}  // namespace tools
