// Language text tables (number -> text, one readable table per language) and the
// encoder that turns one into the device's language font files.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "binio.h"
#include "glyphs.h"

namespace tools {

using TextTable = std::map<std::uint32_t, std::u32string>;

// Decodes UTF-8; nullopt on a malformed sequence.
std::optional<std::u32string> decode_utf8(const std::string& text);

// Parses lines of the form:   <number> "<text>"   ('#' comment lines, blank lines).
// Inside the quotes \" and \\ escape. Numbers must be unique.
std::optional<TextTable> parse_text_table(const std::string& source, std::string& error);

// Characters the ASCII glyph files carry, under their own code: printable ASCII and
// the printable Latin-1 range. Code 186 holds the degree sign the screens append to
// angles and temperatures.
bool is_ascii_table_code(char32_t cp);
inline constexpr char32_t kDegreeCode = 186;
char32_t ascii_table_source(std::uint32_t code);  // character drawn for a code < 256

inline constexpr std::uint32_t kFirstLanguageCode = 256;

struct LanguageCodes {
    std::vector<char32_t> extra;  // extra[k] is drawn as code 256 + k
    std::uint32_t code_of(char32_t cp) const;
};

// Collects the characters a table needs beyond the ASCII glyph files, in code-point order.
LanguageCodes assign_codes(const TextTable& table);

// Builds one language file: 20-byte header (".FNT", "V100", glyph end, text base,
// glyph start), index entries for texts 0..max (empty ones in between), the glyph
// records of codes 256 up, then the texts as 16-bit codes.
std::optional<Bytes> encode_language_file(const TextTable& table, const LanguageCodes& codes,
                                          const GlyphRenderer& renderer, std::string& error);

}  // namespace tools
