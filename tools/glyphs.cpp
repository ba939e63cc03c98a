/*
 * Turns characters into fixed 24 x 24 one-bit glyph records through FreeType. GlyphRenderer::open
 * starts a library and adds the DejaVu face for the style. When a CJK directory is given, it also
 * adds the Simplified Chinese face, picked from the collection by family name. Impl keeps the
 * library and the faces in asking order and frees them all when the renderer goes. render asks the
 * faces in that order, loads the first match as a monochrome bitmap and copies it into the record
 * with the baseline on row 18, clipping whatever falls outside the cell.
 */
#include "glyphs.h"

#include <algorithm>
#include <vector>

namespace tools {

FT_Face open_face_by_family(FT_Library library, const std::string& path, const std::string& family,
                            std::string& error) {
    FT_Face probe = nullptr;
    // Opening with index -1 probes the file only, so num_faces tells how many faces the collection
    // holds before each one is opened in turn.
    if (FT_New_Face(library, path.c_str(), -1, &probe) != 0) {
        error = "cannot open font " + path;
        return nullptr;
    }
    const FT_Long faces = probe->num_faces;
    FT_Done_Face(probe);
    for (FT_Long i = 0; i < faces; ++i) {
        FT_Face face = nullptr;
        // A face that fails to open is skipped, so the later faces of the collection are still
        // tried.
        if (FT_New_Face(library, path.c_str(), i, &face) != 0) continue;
        if (face->family_name != nullptr && family == face->family_name) return face;
        // Faces of other families are closed at once; only the matching face is returned, and the
        // caller then owns it.
        FT_Done_Face(face);
    }
    error = "font " + path + " has no face of the family " + family;
    return nullptr;
}

struct GlyphRenderer::Impl {
    FT_Library library = nullptr;
    std::vector<FT_Face> faces;  // asked in order: the first that has a character draws it
    ~Impl() {
        for (FT_Face face : faces) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    bool add(FT_Face face, int size, std::string& error) {
        // The face is stored before it is sized, so ~Impl closes it even when add fails and open
        // returns nullptr.
        faces.push_back(face);
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) {
            error = std::string("font ") + face->family_name + " has no scalable size";
            return false;
        }
        return true;
    }
    // The face that draws a character and its glyph index; index 0 when none has it.
    std::pair<FT_Face, FT_UInt> find(char32_t cp) const {
        // Index 0 means the face lacks the character, so the question passes to the next face;
        // with DejaVu first, a character both faces have is drawn by DejaVu.
        for (FT_Face face : faces)
            if (const FT_UInt index = FT_Get_Char_Index(face, cp); index != 0) return {face, index};
        return {nullptr, 0};
    }
};

GlyphRenderer::GlyphRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GlyphRenderer::~GlyphRenderer() = default;

std::unique_ptr<GlyphRenderer> GlyphRenderer::open(const std::string& font_dir, GlyphStyle style,
                                                   std::string& error, const std::string& cjk_dir) {
    auto impl = std::make_unique<Impl>();
    if (FT_Init_FreeType(&impl->library) != 0) {
        error = "FreeType cannot start";
        return nullptr;
    }
    const std::string path = font_dir + (style.bold ? "/DejaVuSans-Bold.ttf" : "/DejaVuSans.ttf");
    FT_Face latin = nullptr;
    if (FT_New_Face(impl->library, path.c_str(), 0, &latin) != 0) {
        error = "cannot open font " + path;
        return nullptr;
    }
    if (!impl->add(latin, style.size, error)) return nullptr;
    if (!cjk_dir.empty()) {
        const std::string cjk_path = cjk_dir + "/" + (style.bold ? kCjkBoldFile : kCjkRegularFile);
        FT_Face cjk = open_face_by_family(impl->library, cjk_path, kCjkSimplifiedFamily, error);
        if (cjk == nullptr || !impl->add(cjk, style.size, error)) return nullptr;
    }
    return std::unique_ptr<GlyphRenderer>(new GlyphRenderer(std::move(impl)));
}

bool GlyphRenderer::has_glyph(char32_t cp) const { return impl_->find(cp).second != 0; }

bool GlyphRenderer::render(char32_t cp, GlyphRecord& out) const {
    // The record is cleared first: a false return leaves a blank record, and bytes 0, 1 and 3 of
    // the head stay zero.
    out.fill(0);
    const auto [face, index] = impl_->find(cp);
    if (index == 0) return false;
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return false;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;

    // A glyph that hangs left of its origin is moved right so no ink is lost.
    const int left = std::max(0, slot->bitmap_left);
    // advance.x is in 1/64 pixel, and adding 32 before the shift rounds it: 600 gives 632 >> 6 = 9
    // pixels. The width byte takes the larger of this and the ink's right edge, held to 0..24.
    const int advance = static_cast<int>((slot->advance.x + 32) >> 6);
    const int ink_right = left + static_cast<int>(bm.width);
    out[2] = static_cast<std::uint8_t>(std::clamp(std::max(advance, ink_right), 0, kCell));

    // bitmap_top counts the rows above the baseline, so the last of them lands on row 18: with
    // bitmap_top 11 the bitmap starts on row 8, and its eleventh row is row 18.
    const int top = kBaselineRow + 1 - slot->bitmap_top;  // first cell row of the bitmap
    for (unsigned row = 0; row < bm.rows; ++row) {
        const int y = top + static_cast<int>(row);
        if (y < 0 || y >= kCell) continue;  // ink beyond the cell is clipped
        const unsigned char* src = bm.buffer + static_cast<long>(row) * bm.pitch;
        for (unsigned col = 0; col < bm.width; ++col) {
            const int x = left + static_cast<int>(col);
            // Columns past the cell are dropped, but the remaining rows are still copied.
            if (x >= kCell) break;
            // Both the monochrome source and the record put the leftmost pixel in the top bit: x =
            // 10 sets mask 0x20 in the second byte of row y.
            if ((src[col / 8] >> (7 - col % 8)) & 1) out[4 + y * kRowBytes + x / 8] |= 0x80 >> (x % 8);
        }
    }
    return true;
}

}  // namespace tools
