#include "glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace tools {

struct GlyphRenderer::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Impl() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

GlyphRenderer::GlyphRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GlyphRenderer::~GlyphRenderer() = default;

std::unique_ptr<GlyphRenderer> GlyphRenderer::open(const std::string& font_dir, GlyphStyle style,
                                                   std::string& error) {
    auto impl = std::make_unique<Impl>();
    if (FT_Init_FreeType(&impl->library) != 0) {
        error = "FreeType cannot start";
        return nullptr;
    }
    const std::string path = font_dir + (style.bold ? "/DejaVuSans-Bold.ttf" : "/DejaVuSans.ttf");
    if (FT_New_Face(impl->library, path.c_str(), 0, &impl->face) != 0) {
        error = "cannot open font " + path;
        return nullptr;
    }
    if (FT_Set_Pixel_Sizes(impl->face, 0, static_cast<FT_UInt>(style.size)) != 0) {
        error = "font " + path + " has no scalable size";
        return nullptr;
    }
    return std::unique_ptr<GlyphRenderer>(new GlyphRenderer(std::move(impl)));
}

bool GlyphRenderer::has_glyph(char32_t cp) const {
    return FT_Get_Char_Index(impl_->face, cp) != 0;
}

bool GlyphRenderer::render(char32_t cp, GlyphRecord& out) const {
    out.fill(0);
    const FT_UInt index = FT_Get_Char_Index(impl_->face, cp);
    if (index == 0) return false;
    if (FT_Load_Glyph(impl_->face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return false;
    const FT_GlyphSlot slot = impl_->face->glyph;
    const FT_Bitmap& bm = slot->bitmap;

    // A glyph that hangs left of its origin is moved right so no ink is lost.
    const int left = std::max(0, slot->bitmap_left);
    const int advance = static_cast<int>((slot->advance.x + 32) >> 6);
    const int ink_right = left + static_cast<int>(bm.width);
    out[2] = static_cast<std::uint8_t>(std::clamp(std::max(advance, ink_right), 0, kCell));

    const int top = kBaselineRow + 1 - slot->bitmap_top;  // first cell row of the bitmap
    for (unsigned row = 0; row < bm.rows; ++row) {
        const int y = top + static_cast<int>(row);
        if (y < 0 || y >= kCell) continue;  // ink beyond the cell is clipped
        const unsigned char* src = bm.buffer + static_cast<long>(row) * bm.pitch;
        for (unsigned col = 0; col < bm.width; ++col) {
            const int x = left + static_cast<int>(col);
            if (x >= kCell) break;
            if ((src[col / 8] >> (7 - col % 8)) & 1) out[4 + y * kRowBytes + x / 8] |= 0x80 >> (x % 8);
        }
    }
    return true;
}

}  // namespace tools
