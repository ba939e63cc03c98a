/*
 * Builds the Cairo drawing layer for the picture generator: theme colours taken from a palette,
 * font faces loaded through FreeType, text placement, and a library of vector symbols looked up by
 * name. Fonts::open must succeed before any text or symbol call, because text_centred, text_width,
 * text_left and several symbols read faces from the Fonts object. Each drawing helper adds its own
 * path and fills or strokes it with the colour it is given. symbol() picks a drawing in a fixed
 * order: parameterised names (wifi, bars, wifilock, spin), then arrows and triangles, then the
 * plain-function table, then the table of lambdas that can also use fonts and theme. Helpers
 * change the source, line width, caps and joins on cr; only the two table branches of symbol()
 * restore them afterwards.
 */
#include "draw.h"

#include "glyphs.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

namespace tools::draw {

// Linear blend of every channel, alpha included. For example, mix(c, desk, 0.6) keeps 40% of c and
// takes 60% of desk, which gives the dimmed "off" colour used by wifi and bars.
Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Most fields come from named palette entries, and the rest are literal RGB values. The lambda
// dereferences index_of's result directly, so each name it asks for has to be present in the
// palette.
Theme make_theme(const Palette& pal) {
    const auto named = [&](const char* name) { return of(pal.colours[*pal.index_of(name)]); };
    Theme t;
    t.desk = named("desk");
    t.desk_dark = named("line-dark");
    t.desk_light = rgb(51, 102, 153);  // a cube entry of the palette
    t.accent = named("active");
    t.press = named("search-blue");
    t.white = named("white");
    t.black = rgb(0, 0, 0);
    t.yellow = named("yellow");
    t.green = named("green");
    t.red = named("error-red");
    t.grey = rgb(153, 153, 153);
    t.light_grey = named("light-grey");
    t.dark_grey = named("dark-grey");
    t.paper = rgb(240, 244, 248);
    t.paper_line = rgb(200, 208, 218);
    return t;
}

// Owns the FreeType library and every face opened from it. The destructor frees the faces before
// the library that created them and skips any handle that was never set.
struct Fonts::FreeTypeState {
    FT_Library library = nullptr;
    FT_Face normal = nullptr;
    FT_Face bold = nullptr;
    std::vector<FT_Face> cjk;
    ~FreeTypeState() {
        for (FT_Face face : cjk) FT_Done_Face(face);
        if (normal) FT_Done_Face(normal);
        if (bold) FT_Done_Face(bold);
        if (library) FT_Done_FreeType(library);
    }
};

// Opens the normal and bold DejaVu faces, then one face per kCjkFamilies entry when cjk_dir is
// non-empty. On any failure it returns nullptr. The unique_ptr then runs ~Fonts, which skips null
// Cairo faces and releases whatever FreeType faces were already opened.
std::unique_ptr<Fonts> Fonts::open(const std::string& font_dir, std::string& error, const std::string& cjk_dir) {
    std::unique_ptr<Fonts> fonts(new Fonts());
    fonts->ft_ = std::make_unique<FreeTypeState>();
    auto& ft = *fonts->ft_;
    // The three calls short-circuit, so a failure stops the later ones and leaves their handles
    // null for FreeTypeState's destructor.
    if (FT_Init_FreeType(&ft.library) != 0 ||
        FT_New_Face(ft.library, (font_dir + "/DejaVuSans.ttf").c_str(), 0, &ft.normal) != 0 ||
        FT_New_Face(ft.library, (font_dir + "/DejaVuSans-Bold.ttf").c_str(), 0, &ft.bold) != 0) {
        error = "cannot open the DejaVu Sans faces in " + font_dir;
        return nullptr;
    }
    // The Cairo faces wrap the FreeType faces without owning them, so the FT_Face objects in ft_
    // must outlive these.
    fonts->normal_ = cairo_ft_font_face_create_for_ft_face(ft.normal, 0);
    fonts->bold_ = cairo_ft_font_face_create_for_ft_face(ft.bold, 0);
    if (!cjk_dir.empty()) {
        // Every family is looked up in the same collection file, and error is passed straight
        // through to open_face_by_family. The first family that fails aborts the whole open.
        for (const char* family : kCjkFamilies) {
            FT_Face face = open_face_by_family(ft.library, cjk_dir + "/" + kCjkRegularFile, family, error);
            if (face == nullptr) return nullptr;
            ft.cjk.push_back(face);
            fonts->cjk_[family] = cairo_ft_font_face_create_for_ft_face(face, 0);
        }
    }
    return fonts;
}

// Returns nullptr when no CJK directory was given or the family is not one that open loaded.
cairo_font_face_t* Fonts::cjk(const std::string& family) const {
    const auto it = cjk_.find(family);
    return it == cjk_.end() ? nullptr : it->second;
}

// ft_ is a member, so it is destroyed only after this body has run. FreeType faces therefore go
// away after the Cairo references are dropped.
Fonts::~Fonts() {
    // Cairo may still cache the faces; drop our references before FreeType goes.
    for (auto& [family, face] : cjk_) cairo_font_face_destroy(face);
    if (normal_) cairo_font_face_destroy(normal_);
    if (bold_) cairo_font_face_destroy(bold_);
    // Clears Cairo's static caches, including any font cache entries still pointing at the
    // FreeType faces, before ft_ frees them.
    cairo_debug_reset_static_data();
}

// Sets a flat source colour that stays on cr until something else replaces it.
void set(cairo_t* cr, Colour c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Adds a closed rounded-rectangle sub-path without filling or stroking it.
void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Clamps the radius so that opposite corner arcs never overlap. For example, w=10, h=4, r=5
    // gives r=2, which makes a pill shape with fully round ends.
    r = std::min({r, w / 2, h / 2});
    // Starts a fresh sub-path so the first arc is not joined by a line to an existing current
    // point.
    cairo_new_sub_path(cr);
    // The corners run clockwise on screen, since y grows downward: top-right, bottom-right,
    // bottom-left, top-left.
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Builds the path and fills it in one call. The source is left set to c afterwards.
void fill_rounded(cairo_t* cr, double x, double y, double w, double h, double r, Colour c) {
    rounded_rect(cr, x, y, w, h, r);
    set(cr, c);
    cairo_fill(cr);
}

// Insets the path by half the line width so the stroke stays inside the box. For example, width 2
// over x from 0 to 20 puts the path at 1 to 19, and the ink covers 0 to 20.
void stroke_rounded(cairo_t* cr, double x, double y, double w, double h, double r, double width, Colour c) {
    // Width and height shrink by the full line width, half taken from each side.
    rounded_rect(cr, x + width / 2, y + width / 2, w - width, h - width, r);
    set(cr, c);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

// The gradient runs along y only. Its stops are in user space from y to y+h, so the x arguments of
// the pattern do not matter.
void vertical_gradient(cairo_t* cr, double x, double y, double w, double h, Colour top, Colour bottom) {
    // top is the colour at offset 0 and bottom the colour at offset 1.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + h);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    cairo_rectangle(cr, x, y, w, h);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    // Cairo keeps its own reference while the pattern is the source, so this drops only the local
    // reference.
    cairo_pattern_destroy(p);
}

namespace {

// Leaves the face and size set on cr for any later text call.
void use_font(cairo_t* cr, const Fonts& fonts, double size, bool bold) {
    cairo_set_font_face(cr, fonts.face(bold));
    cairo_set_font_size(cr, size);
}

}  // namespace

// Returns the advance of the text actually drawn, which is the shrunken width when fitting
// happened.
double text_centred(cairo_t* cr, const Fonts& fonts, const std::string& text, double size, bool bold,
                    double cx, double cy, Colour c, double max_width) {
    use_font(cr, fonts, size, bold);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text.c_str(), &ext);
    // The text shrinks only when max_width is positive and the measured advance is larger than it.
    if (max_width > 0 && ext.x_advance > max_width) {
        // Advance scales linearly with font size, so this lands the width on max_width. For
        // example, size 20 with an advance of 120 and max 100 becomes size about 16.7, with an
        // advance of about 100.
        use_font(cr, fonts, size * max_width / ext.x_advance, bold);
        cairo_text_extents(cr, text.c_str(), &ext);
    }
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    // Places the baseline so that the font's ascent-and-descent box is centred on cy, with a 0.5
    // lift. Using font extents rather than glyph extents keeps labels with different letters on
    // the same baseline.
    cairo_move_to(cr, cx - ext.x_advance / 2, cy + (fe.ascent - fe.descent) / 2 - 0.5);
    set(cr, c);
    cairo_show_text(cr, text.c_str());
    // x_advance is used rather than the ink width, so trailing spaces count toward the width.
    return ext.x_advance;
}

// Measures without drawing, but still leaves the face and size set on cr.
double text_width(cairo_t* cr, const Fonts& fonts, const std::string& text, double size, bool bold) {
    use_font(cr, fonts, size, bold);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text.c_str(), &ext);
    return ext.x_advance;
}

// Left-aligned at x, with no shrinking.
void text_left(cairo_t* cr, const Fonts& fonts, const std::string& text, double size, bool bold, double x,
               double cy, Colour c) {
    use_font(cr, fonts, size, bold);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    // Uses the same vertical centring as text_centred, so left-aligned and centred labels share
    // one baseline for the same cy.
    cairo_move_to(cr, x, cy + (fe.ascent - fe.descent) / 2 - 0.5);
    set(cr, c);
    cairo_show_text(cr, text.c_str());
}

namespace {

using SymbolFn = std::function<void(cairo_t*, const Fonts&, double cx, double cy, double s, Colour c,
                                    const Theme&)>;

// Each call begins a separate segment. Several line() calls can therefore build one path that is
// stroked once.
void line(cairo_t* cr, double x0, double y0, double x1, double y1) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
}

// Round caps and joins stay on cr for every later stroke until something else resets them.
void pen(cairo_t* cr, Colour c, double width) {
    set(cr, c);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

// Solid triangle pointing in direction (dx, dy) (one of the four axes).
void triangle(cairo_t* cr, double cx, double cy, double s, int dx, int dy, Colour c) {
    // For example, s=10 with dy=1 puts the tip at cy+4.2 and the base at cy−2.52, spanning cx±5.
    // Only the four axis directions are handled.
    const double h = s * 0.42, w = s * 0.5;
    // Any non-zero dy takes the vertical branch and ignores dx.
    if (dy != 0) {
        cairo_move_to(cr, cx, cy + dy * h);
        cairo_line_to(cr, cx - w, cy - dy * h * 0.6);
        cairo_line_to(cr, cx + w, cy - dy * h * 0.6);
    } else {
        cairo_move_to(cr, cx + dx * h, cy);
        cairo_line_to(cr, cx - dx * h * 0.6, cy - w);
        cairo_line_to(cr, cx - dx * h * 0.6, cy + w);
    }
    cairo_close_path(cr);
    set(cr, c);
    cairo_fill(cr);
}

// Thick arrow (shaft and head) pointing along (dx, dy).
void arrow(cairo_t* cr, double cx, double cy, double s, int dx, int dy, Colour c) {
    // With s=10 the arrow is 8 long, the head reaches 3.8 from the axis and 3.8 back from the tip,
    // and the shaft is 1.6 thick.
    const double len = s * 0.8, head = s * 0.38, shaft = s * 0.16;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    // (1,0) gives angle 0 and (0,−1) gives −π/2. Because y grows downward, −π/2 points the arrow
    // up.
    cairo_rotate(cr, std::atan2(dy, dx));
    // The shape is drawn along +x in the rotated frame, with its tip at len/2.
    cairo_move_to(cr, len / 2, 0);
    cairo_line_to(cr, len / 2 - head, -head);
    cairo_line_to(cr, len / 2 - head, -shaft / 2);
    cairo_line_to(cr, -len / 2, -shaft / 2);
    cairo_line_to(cr, -len / 2, shaft / 2);
    cairo_line_to(cr, len / 2 - head, shaft / 2);
    cairo_line_to(cr, len / 2 - head, head);
    cairo_close_path(cr);
    set(cr, c);
    cairo_fill(cr);
    // Undoes the translate and rotate, and restores the source colour.
    cairo_restore(cr);
}

// Builds a gear as 32 vertices, 4 per tooth, with one concentric hub circle. Even-odd filling
// turns the hub into a hole.
void gear(cairo_t* cr, double cx, double cy, double s, Colour c, Colour hole) {
    const int teeth = 8;
    const double ro = s * 0.46, ri = s * 0.34;
    cairo_new_path(cr);
    // The first line_to has no current point, so it acts as a move_to.
    for (int i = 0; i < teeth * 4; ++i) {
        const double a = 2 * M_PI * i / (teeth * 4) - M_PI / (teeth * 4);
        // Positions 1 and 2 of every group of four sit on the outer radius and form the flat tooth
        // top. Positions 0 and 3 sit on the inner radius and form the gap between teeth.
        const double r = (i % 4 == 1 || i % 4 == 2) ? ro : ri;
        cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    cairo_close_path(cr);
    // The hub is cut out of the wheel, so a see-through hub shows what lies behind.
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, s * 0.14, 0, 2 * M_PI);
    cairo_save(cr);
    // Save and restore keep the even-odd rule local, so later fills on cr use the default winding
    // rule.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    set(cr, c);
    cairo_fill(cr);
    cairo_restore(cr);
    // A zero-alpha hole colour skips this second fill and leaves the cut-out hub open.
    if (hole.a > 0) {
        cairo_arc(cr, cx, cy, s * 0.14, 0, 2 * M_PI);
        set(cr, hole);
        cairo_fill(cr);
    }
}

// The outline is three Bézier curves, with the tip at the top and a rounded base.
void flame(cairo_t* cr, double cx, double cy, double s, Colour c) {
    const double h = s * 0.9, w = s * 0.6;
    cairo_move_to(cr, cx, cy - h / 2);
    cairo_curve_to(cr, cx + w * 0.1, cy - h * 0.15, cx + w * 0.6, cy - h * 0.05, cx + w * 0.45, cy + h * 0.22);
    cairo_curve_to(cr, cx + w * 0.35, cy + h * 0.45, cx - w * 0.35, cy + h * 0.45, cx - w * 0.45, cy + h * 0.22);
    cairo_curve_to(cr, cx - w * 0.55, cy + h * 0.0, cx - w * 0.2, cy - h * 0.1, cx, cy - h / 2);
    cairo_close_path(cr);
    set(cr, c);
    cairo_fill(cr);
}

// sign is 0 for a plain sun, negative for a minus mark and positive for a plus mark drawn in face
// over the disc.
void sun(cairo_t* cr, double cx, double cy, double s, Colour c, int sign, Colour face) {
    pen(cr, c, s * 0.07);
    // Eight rays, 45° apart, run from radius 0.3s to 0.45s and leave a gap around the disc of
    // radius 0.22s.
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        line(cr, cx + s * 0.3 * std::cos(a), cy + s * 0.3 * std::sin(a), cx + s * 0.45 * std::cos(a),
             cy + s * 0.45 * std::sin(a));
    }
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy, s * 0.22, 0, 2 * M_PI);
    set(cr, c);
    cairo_fill(cr);
    // The minus bar is always drawn when sign is non-zero, and a positive sign adds the vertical
    // bar to make a plus.
    if (sign != 0) {
        pen(cr, face, s * 0.07);
        line(cr, cx - s * 0.11, cy, cx + s * 0.11, cy);
        // The vertical bar is added to the same path before the single stroke.
        if (sign > 0) line(cr, cx, cy - s * 0.11, cx, cy + s * 0.11);
        cairo_stroke(cr);
    }
}

// A camera view frame with its letter.
void view(cairo_t* cr, const Fonts& f, double x, double y, double w, double h, const char* letter, Colour c) {
    // The frame line is at least 2 units wide, or 8% of the height when that is larger.
    stroke_rounded(cr, x, y, w, h, 3, std::max(2.0, h * 0.08), c);
    text_centred(cr, f, letter, std::min(w, h) * 0.55, true, x + w / 2, y + h / 2, c);
}

// Two fibres meeting at an arc between two electrodes.
void splice(cairo_t* cr, double cx, double cy, double s, Colour c, const Theme& t) {
    // The two fibre ends stop at ±0.08s, which leaves a gap for the arc.
    pen(cr, c, s * 0.09);
    line(cr, cx - s * 0.48, cy, cx - s * 0.08, cy);
    line(cr, cx + s * 0.08, cy, cx + s * 0.48, cy);
    cairo_stroke(cr);
    // electrodes
    set(cr, c);
    // The electrodes are mirrored triangles whose points face the gap from above and below.
    for (int dir : {-1, 1}) {
        cairo_move_to(cr, cx, cy + dir * s * 0.14);
        cairo_line_to(cr, cx - s * 0.08, cy + dir * s * 0.46);
        cairo_line_to(cr, cx + s * 0.08, cy + dir * s * 0.46);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
    // arc
    pen(cr, t.yellow, s * 0.05);
    // The arc is a small zigzag through the centre, drawn in the theme's yellow.
    cairo_move_to(cr, cx, cy - s * 0.12);
    cairo_line_to(cr, cx - s * 0.05, cy - s * 0.03);
    cairo_line_to(cr, cx + s * 0.05, cy + s * 0.03);
    cairo_line_to(cr, cx, cy + s * 0.12);
    cairo_stroke(cr);
}

// Draws the sleeve outline, a line through it, then three accent-coloured wisps rising from it.
void heater(cairo_t* cr, double cx, double cy, double s, Colour c, const Theme& t) {
    // sleeve in the oven with rising heat
    stroke_rounded(cr, cx - s * 0.45, cy + s * 0.05, s * 0.9, s * 0.34, s * 0.08, s * 0.07, c);
    // The horizontal line runs slightly past the sleeve's outline on both sides.
    pen(cr, c, s * 0.06);
    line(cr, cx - s * 0.5, cy + s * 0.22, cx + s * 0.5, cy + s * 0.22);
    cairo_stroke(cr);
    // The three wisps share one path and are stroked once.
    pen(cr, t.accent, s * 0.07);
    for (int i = -1; i <= 1; ++i) {
        const double x = cx + i * s * 0.24;
        cairo_move_to(cr, x, cy - s * 0.05);
        cairo_curve_to(cr, x - s * 0.08, cy - s * 0.15, x + s * 0.08, cy - s * 0.25, x, cy - s * 0.38);
    }
    cairo_stroke(cr);
}

// The arc covers 270° and leaves its 90° opening at local "up". The −45° rotation turns that
// opening toward the upper left.
void wrench(cairo_t* cr, double cx, double cy, double s, Colour c) {
    // open-end spanner: a handle and a ring open towards the upper left
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    // cairo_save above lets this rotation and the translation be undone by the restore.
    cairo_rotate(cr, -M_PI / 4);
    pen(cr, c, s * 0.16);
    line(cr, 0, -s * 0.05, 0, s * 0.45);
    cairo_stroke(cr);
    pen(cr, c, s * 0.12);
    cairo_arc(cr, 0, -s * 0.22, s * 0.17, -M_PI * 0.25, M_PI * 1.25);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Two mirrored five-sided blades whose points face each other at ±0.08s from the centre.
void electrode(cairo_t* cr, double cx, double cy, double s, Colour c) {
    set(cr, c);
    for (int dir : {-1, 1}) {
        cairo_move_to(cr, cx + dir * s * 0.08, cy);
        cairo_line_to(cr, cx + dir * s * 0.3, cy - s * 0.1);
        cairo_line_to(cr, cx + dir * s * 0.48, cy - s * 0.1);
        cairo_line_to(cr, cx + dir * s * 0.48, cy + s * 0.1);
        cairo_line_to(cr, cx + dir * s * 0.3, cy + s * 0.1);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
}

// A single closed lightning-bolt polygon. The "bolt" table entry also draws it.
void spark(cairo_t* cr, double cx, double cy, double s, Colour c) {
    set(cr, c);
    cairo_move_to(cr, cx + s * 0.1, cy - s * 0.45);
    cairo_line_to(cr, cx - s * 0.22, cy + s * 0.05);
    cairo_line_to(cr, cx - s * 0.01, cy + s * 0.05);
    cairo_line_to(cr, cx - s * 0.12, cy + s * 0.45);
    cairo_line_to(cr, cx + s * 0.22, cy - s * 0.08);
    cairo_line_to(cr, cx + s * 0.02, cy - s * 0.08);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// The ring is offset up and left so that the handle can reach toward the lower right within the
// square.
void magnifier(cairo_t* cr, double cx, double cy, double s, Colour c) {
    pen(cr, c, s * 0.09);
    cairo_arc(cr, cx - s * 0.08, cy - s * 0.08, s * 0.26, 0, 2 * M_PI);
    cairo_stroke(cr);
    pen(cr, c, s * 0.14);
    line(cr, cx + s * 0.12, cy + s * 0.12, cx + s * 0.38, cy + s * 0.38);
    cairo_stroke(cr);
}

// The ticks run from radius 0.14s to 0.48s, crossing the ring of radius 0.3s.
void crosshair(cairo_t* cr, double cx, double cy, double s, Colour c) {
    pen(cr, c, s * 0.08);
    cairo_arc(cr, cx, cy, s * 0.3, 0, 2 * M_PI);
    cairo_stroke(cr);
    line(cr, cx - s * 0.48, cy, cx - s * 0.14, cy);
    line(cr, cx + s * 0.14, cy, cx + s * 0.48, cy);
    line(cr, cx, cy - s * 0.48, cx, cy - s * 0.14);
    line(cr, cx, cy + s * 0.14, cx, cy + s * 0.48);
    cairo_stroke(cr);
}

// A flat trace with one up-and-down spike, stroked as a single open path.
void pulse(cairo_t* cr, double cx, double cy, double s, Colour c) {
    pen(cr, c, s * 0.08);
    cairo_move_to(cr, cx - s * 0.48, cy);
    cairo_line_to(cr, cx - s * 0.2, cy);
    cairo_line_to(cr, cx - s * 0.1, cy - s * 0.35);
    cairo_line_to(cr, cx + s * 0.05, cy + s * 0.35);
    cairo_line_to(cr, cx + s * 0.16, cy);
    cairo_line_to(cr, cx + s * 0.48, cy);
    cairo_stroke(cr);
}

// The shackle is stroked before the body is filled, because fill_rounded starts a new path after
// the stroke has consumed the shackle.
void lock(cairo_t* cr, double cx, double cy, double s, Colour c) {
    pen(cr, c, s * 0.09);
    cairo_arc(cr, cx, cy - s * 0.1, s * 0.2, M_PI, 2 * M_PI);
    line(cr, cx - s * 0.2, cy - s * 0.1, cx - s * 0.2, cy + s * 0.02);
    line(cr, cx + s * 0.2, cy - s * 0.1, cx + s * 0.2, cy + s * 0.02);
    cairo_stroke(cr);
    // The body covers the lower ends of the shackle legs.
    fill_rounded(cr, cx - s * 0.32, cy, s * 0.64, s * 0.44, s * 0.06, c);
}

// level counts lit parts. The dot is lit for level > 0, and arc i is lit for level > i. For
// example, level 2 lights the dot and the inner arc, while arcs 2 and 3 use off.
void wifi(cairo_t* cr, double cx, double cy, double s, int level, Colour on, Colour off) {
    const double base = cy + s * 0.32;
    // Arcs run from the outermost (i=3) to the innermost, each centred on base.
    for (int i = 3; i >= 1; --i) {
        // Each arc gets its own pen so it can switch between on and off.
        pen(cr, level > i ? on : off, s * 0.09);
        cairo_arc(cr, cx, base, s * 0.16 * i + s * 0.06, -M_PI * 0.78, -M_PI * 0.22);
        cairo_stroke(cr);
    }
    // The dot sits at the common centre of the arcs.
    cairo_arc(cr, cx, base, s * 0.07, 0, 2 * M_PI);
    set(cr, level > 0 ? on : off);
    cairo_fill(cr);
}

// Bar i is lit when level > i. Level 2 lights the two shortest bars, and level 0 lights none.
void bars(cairo_t* cr, double cx, double cy, double s, int level, Colour on, Colour off) {
    const double w = s * 0.16, gap = s * 0.06, bottom = cy + s * 0.42;
    for (int i = 0; i < 4; ++i) {
        // The heights step from 0.22s to 0.82s, and every bar shares the same bottom edge.
        const double h = s * (0.22 + 0.2 * i);
        const double x = cx - s * 0.45 + i * (w + gap);
        cairo_rectangle(cr, x, bottom - h, w, h);
        set(cr, level > i ? on : off);
        cairo_fill(cr);
    }
}

// The head arc passes over the top and then closes to a point at 0.46s below the centre. The hole
// is a second fill in the hole colour.
void pin(cairo_t* cr, double cx, double cy, double s, Colour c, Colour hole) {
    set(cr, c);
    // The arc sweeps 1.3π across the top. A start at 0.85π and an end at 2.15π leave the lower
    // sides open for the lines to the point.
    cairo_arc(cr, cx, cy - s * 0.12, s * 0.28, M_PI * 0.85, M_PI * 2.15);
    cairo_line_to(cr, cx, cy + s * 0.46);
    cairo_close_path(cr);
    cairo_fill(cr);
    // No move_to is needed, because the fill above cleared the path.
    cairo_arc(cr, cx, cy - s * 0.12, s * 0.11, 0, 2 * M_PI);
    set(cr, hole);
    cairo_fill(cr);
}

// An A-frame mast with a crossbar, a dot at its top, and one signal arc above the dot.
void tower(cairo_t* cr, double cx, double cy, double s, Colour c) {
    pen(cr, c, s * 0.08);
    line(cr, cx, cy - s * 0.2, cx - s * 0.22, cy + s * 0.46);
    line(cr, cx, cy - s * 0.2, cx + s * 0.22, cy + s * 0.46);
    line(cr, cx - s * 0.13, cy + s * 0.2, cx + s * 0.13, cy + s * 0.2);
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy - s * 0.26, s * 0.08, 0, 2 * M_PI);
    set(cr, c);
    cairo_fill(cr);
    pen(cr, c, s * 0.06);
    cairo_arc(cr, cx, cy - s * 0.26, s * 0.22, -M_PI * 0.8, -M_PI * 0.2);
    cairo_stroke(cr);
}

// The diagonal runs from top-left to bottom-right across 80% of the square.
void slash(cairo_t* cr, double cx, double cy, double s, Colour c) {
    pen(cr, c, s * 0.1);
    line(cr, cx - s * 0.4, cy - s * 0.4, cx + s * 0.4, cy + s * 0.4);
    cairo_stroke(cr);
}

// Symbols drawn by one plain function of their place, size and colour.
using PlainFn = void (*)(cairo_t*, double cx, double cy, double s, Colour c);
// A function-local static builds the table once, on first use.
const std::map<std::string, PlainFn>& plain_symbols() {
    static const std::map<std::string, PlainFn> table = {
        {"flame", flame},         {"wrench", wrench},       {"electrode", electrode}, {"spark", spark},
        {"magnifier", magnifier}, {"crosshair", crosshair}, {"pulse", pulse},         {"lock", lock},
        {"bolt", spark}};
    return table;
}

// These entries need the fonts, the theme, or fixed arguments, so they are stored as lambdas
// rather than plain function pointers.
const std::map<std::string, SymbolFn>& symbols() {
    static const std::map<std::string, SymbolFn> table = {
        {"cross",
         [](cairo_t* cr, const Fonts&, double cx, double cy, double s, Colour c, const Theme&) {
             pen(cr, c, s * 0.13);
             line(cr, cx - s * 0.3, cy - s * 0.3, cx + s * 0.3, cy + s * 0.3);
             line(cr, cx + s * 0.3, cy - s * 0.3, cx - s * 0.3, cy + s * 0.3);
             cairo_stroke(cr);
         }},
        {"check",
         [](cairo_t* cr, const Fonts&, double cx, double cy, double s, Colour c, const Theme&) {
             pen(cr, c, s * 0.13);
             cairo_move_to(cr, cx - s * 0.36, cy + s * 0.02);
             cairo_line_to(cr, cx - s * 0.1, cy + s * 0.28);
             cairo_line_to(cr, cx + s * 0.38, cy - s * 0.26);
             cairo_stroke(cr);
         }},
        {"back",
         [](cairo_t* cr, const Fonts&, double cx, double cy, double s, Colour c, const Theme&) {
             pen(cr, c, s * 0.12);
             cairo_arc(cr, cx + s * 0.05, cy + s * 0.05, s * 0.3, -M_PI / 2, M_PI / 2);
             cairo_line_to(cr, cx - s * 0.3, cy + s * 0.35);
             cairo_stroke(cr);
             cairo_move_to(cr, cx - s * 0.42, cy - s * 0.25);
             cairo_line_to(cr, cx - s * 0.12, cy - s * 0.5);
             cairo_line_to(cr, cx - s * 0.12, cy);
             cairo_close_path(cr);
             set(cr, c);
             cairo_fill(cr);
             pen(cr, c, s * 0.12);
             line(cr, cx - s * 0.15, cy - s * 0.25, cx + s * 0.05, cy - s * 0.25);
             cairo_stroke(cr);
         }},
        {"gear",
         [](cairo_t* cr, const Fonts&, double cx, double cy, double s, Colour c, const Theme& t) {
             // The hub hole is filled with the theme's desk_light.
             gear(cr, cx, cy, s, c, t.desk_light);
         }},
        {"gear-clear",
         [](cairo_t* cr, const Fonts&, double cx, double cy, double s, Colour c, const Theme&) {
             // A fully transparent colour skips the hub fill in gear, so the hub stays cut out.
             gear(cr, cx, cy, s, c, rgb(0, 0, 0, 0));
         }},
        {"heater", [](cairo_t* cr, const Fonts&, double cx, double cy, double s, Colour c,
                      const Theme& t) { heater(cr, cx, cy, s, c, t); }},
        {"splice", [](cairo_t* cr, const Fonts&, double cx, double cy, double s, Colour c,
                      const Theme& t) { splice(cr, cx, cy, s, c, t); }},
        {"menu",
         [](cairo_t* cr, const Fonts&, double cx, double cy, double s, Colour c, const Theme&) {
             pen(cr, c, s * 0.11);
             for (int i = -1; i <= 1; ++i) line(cr, cx - s * 0.35, cy + i * s * 0.25, cx + s * 0.35, cy + i * s * 0.25);
             cairo_stroke(cr);
         }},
        {"sun", [](cairo_t* cr, const Fonts&, double cx, double cy, double s, Colour c,
                   const Theme& t) { sun(cr, cx, cy, s, c, 0, t.desk_light); }},
        {"sun-minus", [](cairo_t* cr, const Fonts&, double cx, double cy, double s, Colour c,
                         const Theme& t) { sun(cr, cx, cy, s, c, -1, t.desk_light); }},
        {"sun-plus", [](cairo_t* cr, const Fonts&, double cx, double cy, double s, Colour c,
                        const Theme& t) { sun(cr, cx, cy, s, c, 1, t.desk_light); }},
        {"view-x", [](cairo_t* cr, const Fonts& f, double cx, double cy, double s, Colour c,
                      const Theme&) { view(cr, f, cx - s * 0.45, cy - s * 0.32, s * 0.9, s * 0.64, "X", c); }},
        {"view-y", [](cairo_t* cr, const Fonts& f, double cx, double cy, double s, Colour c,
                      const Theme&) { view(cr, f, cx - s * 0.45, cy - s * 0.32, s * 0.9, s * 0.64, "Y", c); }},
        {"view-stack",
         [](cairo_t* cr, const Fonts& f, double cx, double cy, double s, Colour c, const Theme&) {
             view(cr, f, cx - s * 0.45, cy - s * 0.46, s * 0.9, s * 0.44, "X", c);
             view(cr, f, cx - s * 0.45, cy + s * 0.02, s * 0.9, s * 0.44, "Y", c);
         }},
        {"view-side",
         [](cairo_t* cr, const Fonts& f, double cx, double cy, double s, Colour c, const Theme&) {
             view(cr, f, cx - s * 0.48, cy - s * 0.3, s * 0.46, s * 0.6, "X", c);
             view(cr, f, cx + s * 0.02, cy - s * 0.3, s * 0.46, s * 0.6, "Y", c);
         }},
        {"warning",
         [](cairo_t* cr, const Fonts& f, double cx, double cy, double s, Colour c, const Theme& t) {
             cairo_move_to(cr, cx, cy - s * 0.45);
             cairo_line_to(cr, cx + s * 0.5, cy + s * 0.42);
             cairo_line_to(cr, cx - s * 0.5, cy + s * 0.42);
             cairo_close_path(cr);
             set(cr, c);
             // The triangle is filled and then stroked in the same colour. The round-join stroke
             // softens its corners.
             cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
             cairo_set_line_width(cr, s * 0.08);
             // fill_preserve keeps the path so the stroke below can reuse it.
             cairo_fill_preserve(cr);
             cairo_stroke(cr);
             text_centred(cr, f, "!", s * 0.62, true, cx, cy + s * 0.1, t.yellow);
         }},
        {"move",
         [](cairo_t* cr, const Fonts&, double cx, double cy, double s, Colour c, const Theme&) {
             // Four triangles, each pushed 0.32s outward and pointing away from the centre dot.
             for (auto [dx, dy] : {std::pair{0, -1}, {0, 1}, {-1, 0}, {1, 0}})
                 triangle(cr, cx + dx * s * 0.32, cy + dy * s * 0.32, s * 0.34, dx, dy, c);
             cairo_arc(cr, cx, cy, s * 0.1, 0, 2 * M_PI);
             set(cr, c);
             cairo_fill(cr);
         }},
        {"cycle",
         [](cairo_t* cr, const Fonts&, double cx, double cy, double s, Colour c, const Theme&) {
             pen(cr, c, s * 0.1);
             // The arc spans 288° and leaves its opening centred straight up.
             cairo_arc(cr, cx, cy, s * 0.32, -M_PI * 0.3, M_PI * 1.3);
             cairo_stroke(cr);
             // A downward-pointing arrowhead placed near the arc's starting end.
             triangle(cr, cx + s * 0.26, cy - s * 0.26, s * 0.3, 0, 1, c);
         }},
        {"help",
         [](cairo_t* cr, const Fonts& f, double cx, double cy, double s, Colour c, const Theme&) {
             pen(cr, c, s * 0.08);
             cairo_arc(cr, cx, cy, s * 0.44, 0, 2 * M_PI);
             cairo_stroke(cr);
             text_centred(cr, f, "?", s * 0.62, true, cx, cy, c);
         }},
        {"monitor",
         [](cairo_t* cr, const Fonts&, double cx, double cy, double s, Colour c, const Theme& t) {
             // The screen outline, then a stand, then an accent line across the screen with a
             // short break in the middle.
             stroke_rounded(cr, cx - s * 0.48, cy - s * 0.36, s * 0.96, s * 0.62, s * 0.05, s * 0.07, c);
             pen(cr, c, s * 0.08);
             line(cr, cx - s * 0.18, cy + s * 0.42, cx + s * 0.18, cy + s * 0.42);
             line(cr, cx, cy + s * 0.28, cx, cy + s * 0.42);
             cairo_stroke(cr);
             pen(cr, t.accent, s * 0.06);
             line(cr, cx - s * 0.36, cy - s * 0.05, cx - s * 0.05, cy - s * 0.05);
             line(cr, cx + s * 0.05, cy - s * 0.05, cx + s * 0.36, cy - s * 0.05);
             cairo_stroke(cr);
         }},
        {"plug",
         [](cairo_t* cr, const Fonts&, double cx, double cy, double s, Colour c, const Theme&) {
             fill_rounded(cr, cx - s * 0.2, cy - s * 0.2, s * 0.4, s * 0.34, s * 0.05, c);
             pen(cr, c, s * 0.08);
             line(cr, cx - s * 0.1, cy - s * 0.2, cx - s * 0.1, cy - s * 0.42);
             line(cr, cx + s * 0.1, cy - s * 0.2, cx + s * 0.1, cy - s * 0.42);
             line(cr, cx, cy + s * 0.14, cx, cy + s * 0.44);
             cairo_stroke(cr);
         }},
        {"gps", [](cairo_t* cr, const Fonts&, double cx, double cy, double s, Colour c,
                   const Theme&) { pin(cr, cx, cy, s, c, rgb(0, 0, 0, 0)); }},
        {"gps-off",
         [](cairo_t* cr, const Fonts&, double cx, double cy, double s, Colour c, const Theme& t) {
             pin(cr, cx, cy, s, c, rgb(0, 0, 0, 0));
             slash(cr, cx, cy, s, t.red);
         }},
        {"tower", [](cairo_t* cr, const Fonts&, double cx, double cy, double s, Colour c,
                     const Theme&) { tower(cr, cx, cy, s, c); }},
        {"sim-off",
         [](cairo_t* cr, const Fonts&, double cx, double cy, double s, Colour c, const Theme& t) {
             cairo_move_to(cr, cx - s * 0.28, cy - s * 0.42);
             cairo_line_to(cr, cx + s * 0.12, cy - s * 0.42);
             cairo_line_to(cr, cx + s * 0.28, cy - s * 0.26);
             cairo_line_to(cr, cx + s * 0.28, cy + s * 0.42);
             cairo_line_to(cr, cx - s * 0.28, cy + s * 0.42);
             cairo_close_path(cr);
             pen(cr, c, s * 0.07);
             cairo_stroke(cr);
             // The slash is drawn slightly smaller than the card square.
             slash(cr, cx, cy, s * 0.9, t.red);
         }},
    };
    return table;
}

}  // namespace

// Returns false only when no branch matches the name, and nothing is drawn in that case.
bool symbol(cairo_t* cr, const Fonts& fonts, const std::string& name, double cx, double cy, double size,
            Colour c, const Theme& theme) {
    // Parameterised symbols: "wifi<n>", "bars<n>" with a level of 0..4.
    for (const auto& [prefix, kind] : {std::pair{"wifi", 0}, {"bars", 1}}) {
        // Each prefix must be followed by exactly one digit, so "wifilock3" does not match "wifi"
        // and falls through to its own branch.
        const std::string p = prefix;
        // The digit is turned straight into a level, so levels above 4 behave like 4 in wifi and
        // bars.
        if (name.rfind(p, 0) == 0 && name.size() == p.size() + 1 && std::isdigit(name.back())) {
            const int level = name.back() - '0';
            cairo_new_path(cr);
            if (kind == 0) wifi(cr, cx, cy, size, level, c, mix(c, theme.desk, 0.6));
            else bars(cr, cx, cy, size, level, c, mix(c, theme.desk, 0.6));
            return true;
        }
    }
    // The signal of an encrypted network: "wifilock<n>", the bars with a lock beside.
    if (name.rfind("wifilock", 0) == 0 && name.size() == 9 && std::isdigit(static_cast<unsigned char>(name.back()))) {
        // This branch, like the other parameterised ones, does not save or restore, so the pen
        // state set by wifi remains on cr.
        cairo_new_path(cr);
        // The fan is shrunk to 0.9 and moved left to make room for the lock.
        wifi(cr, cx - size * 0.12, cy, size * 0.9, name.back() - '0', c, mix(c, theme.desk, 0.6));
        // The recursive call reaches the plain-function table, and the lock is placed at the lower
        // right at 40% scale.
        return symbol(cr, fonts, "lock", cx + size * 0.36, cy + size * 0.22, size * 0.4, c, theme);
    }
    // A busy spinner: "spin<n>", frame n of 12, twelve dots with a bright head at n
    // and a fading tail behind it.
    if (name.rfind("spin", 0) == 0 && name.size() > 4 && name.size() <= 6 &&
        std::all_of(name.begin() + 4, name.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); })) {
        // One or two digits are accepted and wrapped modulo 12. For example, "spin13" shows frame
        // 1.
        const int head = std::stoi(name.substr(4)) % 12;
        for (int k = 0; k < 12; ++k) {
            // Counts how many steps dot k lies behind the head, going backward around the ring.
            const int behind = (head - k + 12) % 12;
            // Dot 0 is at the top, and each following dot is 30° further clockwise on screen.
            const double a = -M_PI / 2 + k * M_PI / 6;
            cairo_new_path(cr);
            cairo_arc(cr, cx + std::cos(a) * size * 0.34, cy + std::sin(a) * size * 0.34, size * 0.07, 0, 2 * M_PI);
            set(cr, behind < 4 ? mix(c, theme.desk, 0.2 * behind) : mix(c, theme.desk, 0.75));
            cairo_fill(cr);
        }
        return true;
    }
    // Directional symbols: "arrow-<dir>" (shaft and head) and "tri-<dir>" (solid triangle).
    for (const auto& [dir, dx, dy] : {std::tuple{"up", 0, -1}, {"down", 0, 1}, {"left", -1, 0}, {"right", 1, 0}}) {
        // Only the four listed directions match, so names such as "arrow-diag" fall through to the
        // tables.
        if (name == std::string("arrow-") + dir || name == std::string("tri-") + dir) {
            cairo_new_path(cr);
            // Both spellings have already matched, so the first letter is enough to tell arrow
            // from triangle.
            if (name[0] == 'a') arrow(cr, cx, cy, size, dx, dy, c);
            else triangle(cr, cx, cy, size, dx, dy, c);
            return true;
        }
    }
    // Plain symbols are checked before the lambda table. A name present in both would draw the
    // plain version.
    if (const auto plain = plain_symbols().find(name); plain != plain_symbols().end()) {
        // Save and restore undo the pen, source and any transform the drawing function sets.
        cairo_save(cr);
        cairo_new_path(cr);
        plain->second(cr, cx, cy, size, c);
        cairo_restore(cr);
        return true;
    }
    // The last lookup. A miss means the name is unknown.
    const auto it = symbols().find(name);
    // An unknown name returns before cairo_save, so cr is left untouched.
    if (it == symbols().end()) return false;
    cairo_save(cr);
    cairo_new_path(cr);
    it->second(cr, fonts, cx, cy, size, c, theme);
    cairo_restore(cr);
    return true;
}

}  // namespace tools::draw
