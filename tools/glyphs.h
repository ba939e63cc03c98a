// Renders glyph records: 24 x 24 one-bit cells, 76 bytes each (4-byte head with the
// advance width in byte 2, then 24 rows of 3 bytes, top row first, MSB leftmost).
#pragma once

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

class GlyphRenderer {
public:
    // font_dir holds DejaVuSans.ttf and DejaVuSans-Bold.ttf.
    static std::unique_ptr<GlyphRenderer> open(const std::string& font_dir, GlyphStyle style,
                                               std::string& error);
    ~GlyphRenderer();
    GlyphRenderer(const GlyphRenderer&) = delete;
    GlyphRenderer& operator=(const GlyphRenderer&) = delete;

    bool has_glyph(char32_t codepoint) const;
    // Renders one character with the common baseline; false when the face lacks it.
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
