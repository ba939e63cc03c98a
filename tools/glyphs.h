// Renders glyph records: 24 x 24 one-bit cells, 76 bytes each (4-byte head with the
// advance width in byte 2, then 24 rows of 3 bytes, top row first, MSB leftmost).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace tools {

inline constexpr int kCell = 24;
inline constexpr int kRowBytes = 3;
inline constexpr std::size_t kGlyphRecordSize = 4 + kCell * kRowBytes;  // 76
inline constexpr int kBaselineRow = 18;  // rows 19..23 hold descenders, for every size

using GlyphRecord = std::array<std::uint8_t, kGlyphRecordSize>;

// The four glyph sets of the device: text size 15 or 19 (pixel size of the face inside
// the fixed cell) and normal or bold weight.
struct GlyphStyle {
    int size = 15;
    bool bold = false;
    std::string dir() const { return std::to_string(size) + (bold ? "/bold" : "/normal"); }
};

inline constexpr std::array<GlyphStyle, 4> kGlyphStyles{
    {{15, false}, {15, true}, {19, false}, {19, true}}};

// The CJK collection (Debian's fonts-noto-cjk) and the family whose face draws Chinese:
// the collection holds one face per region, each with its own forms of the same
// characters, so the face is picked by its family name rather than by its index.
inline constexpr const char* kCjkRegularFile = "NotoSansCJK-Regular.ttc";
inline constexpr const char* kCjkBoldFile = "NotoSansCJK-Bold.ttc";
inline constexpr const char* kCjkSimplifiedFamily = "Noto Sans CJK SC";

// Opens the face of `family` in the font file or collection at `path`; nullptr (with
// `error` set) when the file cannot be read or holds no face of that family.
FT_Face open_face_by_family(FT_Library library, const std::string& path, const std::string& family,
                            std::string& error);

class GlyphRenderer {
public:
    // font_dir holds DejaVuSans.ttf and DejaVuSans-Bold.ttf. A non-empty cjk_dir holds
    // the CJK collections: characters DejaVu lacks are drawn from their Simplified
    // Chinese face, so Latin and Cyrillic keep DejaVu's look.
    static std::unique_ptr<GlyphRenderer> open(const std::string& font_dir, GlyphStyle style,
                                               std::string& error, const std::string& cjk_dir = "");
    ~GlyphRenderer();
    GlyphRenderer(const GlyphRenderer&) = delete;
    GlyphRenderer& operator=(const GlyphRenderer&) = delete;

    bool has_glyph(char32_t codepoint) const;
    // Renders one character with the common baseline; false when no face has it.
    bool render(char32_t codepoint, GlyphRecord& out) const;

private:
    struct Impl;
    explicit GlyphRenderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

inline bool glyph_pixel(const GlyphRecord& rec, int x, int y) {
    return (rec[4 + y * kRowBytes + x / 8] >> (7 - x % 8)) & 1;
}

}  // namespace tools
