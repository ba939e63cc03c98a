// Draws every picture of the manifest with Cairo and writes it as the device's BMP:
// 24-bit pictures as drawn, 8-bit pictures quantised to the fore palette, with the
// clear index where the picture is see-through. With --png <dir> it also writes a
// PNG of each result (8-bit ones through the palette) for looking at them.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "binio.h"
#include "bmp.h"
#include "cli.h"
#include "draw.h"
#include "manifest.h"
#include "palette.h"

namespace {

using tools::PictureSpec;
using namespace tools::draw;

struct Context {
    const tools::Palette& palette;
    const Fonts& fonts;
    Theme theme;
};

Colour theme_colour(const Context& ctx, const std::string& name, Colour fallback) {
    const Theme& t = ctx.theme;
    const std::map<std::string, Colour> named = {
        {"desk", t.desk},   {"desk-dark", t.desk_dark}, {"desk-light", t.desk_light}, {"accent", t.accent},
        {"press", t.press}, {"white", t.white},         {"black", t.black},           {"yellow", t.yellow},
        {"green", t.green}, {"red", t.red},             {"grey", t.grey},             {"light-grey", t.light_grey},
        {"dark-grey", t.dark_grey}, {"paper", t.paper}, {"magenta", of(ctx.palette.colours[78])}};
    const auto it = named.find(name);
    return it == named.end() ? fallback : it->second;
}

// ---- drawing of the picture kinds -------------------------------------------------

// Ground of the root and maintenance menus, round and between their tiles.
Colour menu_ground(const Theme& t) { return mix(t.desk, t.black, 0.35); }

// Status strip along the top of the operator's screens: flat in the desktop colour,
// an entry of the palette, so that the 8-bit pictures of the strip (logo, power
// icon) match the 24-bit backgrounds exactly.
void top_strip(cairo_t* cr, const Context& ctx, double w, double h) {
    cairo_rectangle(cr, 0, 0, w, h);
    set(cr, ctx.theme.desk);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, h - 1, w, 1);
    set(cr, mix(ctx.theme.desk, ctx.theme.press, 0.6));
    cairo_fill(cr);
}

// The light column at the right of the settings screens: their scroll keys and the
// temperature and pressure readings, drawn in dark text.
void right_column(cairo_t* cr, const Theme& t, double h) {
    vertical_gradient(cr, 717, 36, 83, h - 36, rgb(222, 228, 236), rgb(206, 214, 224));
    cairo_rectangle(cr, 717, 36, 1, h - 36);
    set(cr, t.paper_line);
    cairo_fill(cr);
}

void screen(cairo_t* cr, const PictureSpec& p, const Context& ctx) {
    const Theme& t = ctx.theme;
    const double w = p.width, h = p.height;
    const std::string style = p.get("style");
    if (style == "work" || style == "work-error") {
        // Side columns and strips in the desktop colour around the camera area.
        set(cr, t.desk);
        cairo_paint(cr);
        top_strip(cr, ctx, w, 32);
        vertical_gradient(cr, 90, 32, 620, 390, rgb(8, 12, 20), rgb(18, 24, 36));
        cairo_rectangle(cr, 89, 31, 622, 392);
        set(cr, t.desk_dark);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        // bottom strip for the splice status
        vertical_gradient(cr, 90, 422, 620, 58, t.desk, mix(t.desk, t.black, 0.3));
        if (style == "work-error") {
            cairo_rectangle(cr, 0, 0, w, h);
            set(cr, rgb(0, 0, 0, 0.45));
            cairo_fill(cr);
            cairo_rectangle(cr, 2, 2, w - 4, h - 4);
            set(cr, mix(t.yellow, t.accent, 0.5));
            cairo_set_line_width(cr, 4);
            cairo_stroke(cr);
        }
    } else if (style == "text") {
        // The keyboard: a desk ground, the status strip and a paper field under the
        // text box at (235, 63), 325 x 51.
        set(cr, t.desk);
        cairo_paint(cr);
        top_strip(cr, ctx, w, 36);
        vertical_gradient(cr, 40, 112, 720, 368, mix(t.desk, t.black, 0.15), mix(t.desk, t.black, 0.35));
        fill_rounded(cr, 229, 58, 337, 61, 8, t.paper);
        stroke_rounded(cr, 229, 58, 337, 61, 8, 2, t.desk_light);
    } else if (style == "password") {
        // The password keypad: a desk ground, the status strip, the tab column, a paper
        // field under the digits (365, 98)-(580, 140) and a well round the keys.
        set(cr, t.desk);
        cairo_paint(cr);
        top_strip(cr, ctx, w, 36);
        vertical_gradient(cr, 0, 36, 200, h - 36, mix(t.desk, t.white, 0.05), mix(t.desk, t.black, 0.25));
        fill_rounded(cr, 359, 92, 228, 54, 8, t.paper);
        stroke_rounded(cr, 359, 92, 228, 54, 8, 2, t.desk_light);
        fill_rounded(cr, 350, 150, 245, 316, 12, mix(t.desk, t.black, 0.3));
        // The readings are drawn in dark text at the right, as on the other settings tabs.
        right_column(cr, t, h);
    } else if (style == "factory-error") {
        set(cr, t.desk);
        cairo_paint(cr);
        top_strip(cr, ctx, w, 36);
        // The error bar of the factory pages is this band: exactly the palette's yellow.
        cairo_rectangle(cr, 0, 420, w, 60);
        set(cr, t.yellow);
        cairo_fill(cr);
    } else if (style == "factory-list") {
        // The factory test list: the desk with a darker field behind the list rows.
        set(cr, t.desk);
        cairo_paint(cr);
        vertical_gradient(cr, 30, 78, 740, 340, mix(t.desk, t.black, 0.15), mix(t.desk, t.black, 0.35));
    } else if (style == "factory-work") {
        // The factory tests: the desk round the camera area.
        set(cr, t.desk);
        cairo_paint(cr);
        top_strip(cr, ctx, w, 32);
        vertical_gradient(cr, 90, 32, 620, 390, rgb(8, 12, 20), rgb(18, 24, 36));
        cairo_rectangle(cr, 89, 31, 622, 392);
        set(cr, t.desk_dark);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
    } else if (style == "root" || style == "maint") {
        // Flat, in the colour round the tiles, which the manifest composes over it.
        set(cr, menu_ground(t));
        cairo_paint(cr);
        if (style == "root") top_strip(cr, ctx, w, 32);
    } else if (style == "one" || style == "two") {
        set(cr, t.paper);
        cairo_paint(cr);
        top_strip(cr, ctx, w, 36);
        if (style == "one") {
            // left column of tabs
            vertical_gradient(cr, 0, 0, 200, h, mix(t.desk, t.white, 0.05), mix(t.desk, t.black, 0.25));
            cairo_rectangle(cr, 200, 36, 2, h - 36);
            set(cr, t.desk_dark);
            cairo_fill(cr);
        }
        right_column(cr, t, h);
    } else {
        set(cr, t.desk);
        cairo_paint(cr);
    }
}

void key(cairo_t* cr, const PictureSpec& p, const Context& ctx) {
    const Theme& t = ctx.theme;
    const double w = p.width, h = p.height;
    const bool pushed = p.has("pushed");
    const std::string shape = p.get("shape", "square");
    const double inset = std::max(2.0, std::min(w, h) * 0.05);
    const Colour face = pushed ? t.press : theme_colour(ctx, p.get("face"), t.desk_light);
    const Colour edge = pushed ? t.white : mix(t.desk_light, t.white, 0.45);
    const Colour ink = theme_colour(ctx, p.get("ink"), t.white);
    const double shift = pushed ? 1.5 : 0;
    // A key put on a panel of the fore layer fills its corners with the panel's colour:
    // left clear, they would show the camera picture through the panel.
    if (p.has("ground")) {
        set(cr, theme_colour(ctx, p.get("ground"), t.desk));
        cairo_paint(cr);
    }
    if (shape == "round") {
        cairo_arc(cr, w / 2, h / 2, std::min(w, h) / 2 - inset, 0, 2 * M_PI);
        set(cr, face);
        cairo_fill_preserve(cr);
        set(cr, edge);
        cairo_set_line_width(cr, std::max(1.5, std::min(w, h) * 0.04));
        cairo_stroke(cr);
    } else if (shape == "square") {
        const double r = std::min(w, h) * 0.16;
        fill_rounded(cr, inset, inset, w - 2 * inset, h - 2 * inset, r, face);
        stroke_rounded(cr, inset, inset, w - 2 * inset, h - 2 * inset, r, std::max(1.5, std::min(w, h) * 0.03),
                       edge);
    }
    const std::string label = p.get("label");
    const std::string sym = p.get("symbol");
    if (label.empty()) {
        symbol(cr, ctx.fonts, sym, w / 2, h / 2 + shift, std::min(w, h) * 0.56, ink, t);
    } else if (w >= 1.6 * h) {  // wide key: symbol left of the label
        const double s = h * 0.5;
        const double tw = text_width(cr, ctx.fonts, label, h * 0.3, true);
        const double total = (sym.empty() ? 0 : s + 6) + tw;
        double x = (w - total) / 2;
        if (!sym.empty()) {
            symbol(cr, ctx.fonts, sym, x + s / 2, h / 2 + shift, s, ink, t);
            x += s + 6;
        }
        text_centred(cr, ctx.fonts, label, h * 0.3, true, x + tw / 2, h / 2 + shift, ink);
    } else {  // symbol above the label
        symbol(cr, ctx.fonts, sym, w / 2, h * 0.42 + shift, std::min(w, h) * 0.46, ink, t);
        text_centred(cr, ctx.fonts, label, h * 0.14, true, w / 2, h * 0.8 + shift, ink, w - 4 * inset);
    }
}

// Key of the on-screen keyboard: a rounded face with its cap (a character or a word)
// in large type; "selected" is the look of a pressed key and of the key under the
// cursor.
void keycap(cairo_t* cr, const PictureSpec& p, const Context& ctx) {
    const Theme& t = ctx.theme;
    const double w = p.width, h = p.height;
    const bool selected = p.has("selected");
    set(cr, mix(t.desk, t.black, 0.25));
    cairo_paint(cr);
    const Colour face = selected ? t.press : t.desk_light;
    fill_rounded(cr, 4, 4, w - 8, h - 8, 10, face);
    stroke_rounded(cr, 4, 4, w - 8, h - 8, 10, selected ? 3 : 1.5, selected ? t.white : mix(t.desk_light, t.white, 0.45));
    const std::string cap = p.get("cap");
    const double size = cap.size() == 1 ? h * 0.5 : h * 0.3;
    text_centred(cr, ctx.fonts, cap, size, true, w / 2, h / 2 + (selected ? 1.5 : 0), t.white, w - 14);
}

// A bare symbol on a clear or flat background (status icons, arrow columns, badges).
void glyph(cairo_t* cr, const PictureSpec& p, const Context& ctx) {
    if (p.has("bg")) {
        set(cr, theme_colour(ctx, p.get("bg"), ctx.theme.desk));
        cairo_paint(cr);
    }
    const double scale = p.has("scale") ? std::atof(p.get("scale").c_str()) : 0.9;
    const double s = std::min(p.width, p.height) * scale;
    symbol(cr, ctx.fonts, p.get("symbol"), p.width / 2.0, p.height / 2.0, s,
           theme_colour(ctx, p.get("ink"), ctx.theme.white), ctx.theme);
    if (p.has("text"))
        text_centred(cr, ctx.fonts, p.get("text"), p.height * 0.42, true, p.width / 2.0, p.height / 2.0,
                     theme_colour(ctx, p.get("ink"), ctx.theme.white));
}

// Root menu tile: a card with a large symbol; the bottom is kept plain for the caption.
void tile(cairo_t* cr, const PictureSpec& p, const Context& ctx) {
    const Theme& t = ctx.theme;
    const double w = p.width, h = p.height;
    const std::string state = p.get("state", "normal");
    set(cr, menu_ground(t));
    cairo_paint(cr);
    const Colour top = state == "push" ? mix(t.press, t.white, 0.15) : mix(t.desk_light, t.white, 0.08);
    const Colour bottom = state == "push" ? mix(t.press, t.black, 0.25) : mix(t.desk, t.desk_light, 0.3);
    rounded_rect(cr, 8, 8, w - 16, h - 16, 14);
    cairo_save(cr);
    cairo_clip(cr);
    vertical_gradient(cr, 0, 8, w, h - 16, top, bottom);
    cairo_restore(cr);
    const Colour ring = state == "normal" ? mix(t.desk_light, t.white, 0.35) : state == "focus" ? t.accent : t.white;
    stroke_rounded(cr, 8, 8, w - 16, h - 16, 14, state == "normal" ? 2 : 5, ring);
    // symbol disc
    cairo_arc(cr, w / 2, 95, 62, 0, 2 * M_PI);
    set(cr, rgb(255, 255, 255, 0.12));
    cairo_fill(cr);
    symbol(cr, ctx.fonts, p.get("symbol"), w / 2, 95, 84, t.white, t);
}

// Maintenance tile: a wide bar with a symbol at its left end; the label is drawn over it.
void bar_tile(cairo_t* cr, const PictureSpec& p, const Context& ctx) {
    const Theme& t = ctx.theme;
    const double w = p.width, h = p.height;
    const bool push = p.get("state") == "push";
    set(cr, menu_ground(t));
    cairo_paint(cr);
    rounded_rect(cr, 6, 5, w - 12, h - 10, 10);
    cairo_save(cr);
    cairo_clip(cr);
    vertical_gradient(cr, 0, 5, w, h - 10, push ? mix(t.press, t.white, 0.1) : mix(t.desk_light, t.white, 0.05),
                      push ? mix(t.press, t.black, 0.3) : mix(t.desk, t.desk_light, 0.35));
    cairo_restore(cr);
    stroke_rounded(cr, 6, 5, w - 12, h - 10, 10, push ? 4 : 1.5, push ? t.accent : mix(t.desk_light, t.white, 0.3));
    cairo_arc(cr, 44, h / 2, 26, 0, 2 * M_PI);
    set(cr, rgb(255, 255, 255, 0.14));
    cairo_fill(cr);
    symbol(cr, ctx.fonts, p.get("symbol"), 44, h / 2, 36, t.white, t);
}

// Tab of the left column, and the Cancel corner above it.
void tab(cairo_t* cr, const PictureSpec& p, const Context& ctx) {
    const Theme& t = ctx.theme;
    const double w = p.width, h = p.height;
    const bool push = p.get("state") == "push";
    vertical_gradient(cr, 0, 0, w, h, push ? mix(t.press, t.white, 0.1) : mix(t.desk, t.white, 0.06),
                      push ? mix(t.press, t.black, 0.2) : mix(t.desk, t.black, 0.15));
    cairo_rectangle(cr, 0, h - 1, w, 1);
    set(cr, t.desk_dark);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 0, w, 1);
    set(cr, mix(t.desk, t.white, 0.2));
    cairo_fill(cr);
    if (push) {
        cairo_rectangle(cr, 0, 0, 6, h);
        set(cr, t.accent);
        cairo_fill(cr);
    }
    if (p.has("symbol")) symbol(cr, ctx.fonts, p.get("symbol"), 28, h / 2, 30, t.white, t);
}

// Row band of a list, its pushed look, and separators.
void band(cairo_t* cr, const PictureSpec& p, const Context& ctx) {
    const Theme& t = ctx.theme;
    const double w = p.width, h = p.height;
    const std::string state = p.get("state", "normal");
    if (state == "line") {
        set(cr, t.paper_line);
        cairo_paint(cr);
    } else if (state == "clear") {
        set(cr, t.paper);
        cairo_paint(cr);
    } else if (state == "push") {
        set(cr, t.paper);
        cairo_paint(cr);
        rounded_rect(cr, 1, 2, w - 2, h - 4, 8);
        cairo_save(cr);
        cairo_clip(cr);
        vertical_gradient(cr, 0, 2, w, h - 4, rgb(255, 226, 170), rgb(255, 196, 110));
        cairo_restore(cr);
        stroke_rounded(cr, 1, 2, w - 2, h - 4, 8, 2, t.accent);
    } else {
        set(cr, t.paper);
        cairo_paint(cr);
    }
}

void toggle(cairo_t* cr, const PictureSpec& p, const Context& ctx) {
    const Theme& t = ctx.theme;
    const double w = p.width, h = p.height;
    const bool on = p.get("state") == "on";
    const double r = h * 0.36;
    fill_rounded(cr, 6, h / 2 - r, w - 12, 2 * r, r, on ? t.green : t.light_grey);
    stroke_rounded(cr, 6, h / 2 - r, w - 12, 2 * r, r, 1.5, on ? mix(t.green, t.black, 0.3) : t.dark_grey);
    const double kx = on ? w - 6 - r : 6 + r;
    cairo_arc(cr, kx, h / 2, r - 3, 0, 2 * M_PI);
    set(cr, t.white);
    cairo_fill_preserve(cr);
    set(cr, rgb(0, 0, 0, 0.25));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    text_centred(cr, ctx.fonts, on ? "ON" : "OFF", h * 0.34, true, on ? (6 + w - 6 - 2 * r) / 2 : (2 * r + w) / 2 + 3,
                 h / 2, on ? t.white : t.dark_grey);
}

void panel(cairo_t* cr, const PictureSpec& p, const Context& ctx) {
    const Theme& t = ctx.theme;
    const double w = p.width, h = p.height;
    const std::string style = p.get("style");
    if (style == "label") {
        // A plain rounded label ground.
        fill_rounded(cr, 1, 1, w - 2, h - 2, 8, t.white);
    } else if (style == "record") {
        // Ground of the record's rows when it has no pictures: the rows' dark text is
        // drawn over it, so it stays plain and light.
        set(cr, t.paper);
        cairo_paint(cr);
        cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
        set(cr, t.paper_line);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    } else if (style == "notice") {
        // A whole-page notice: a large symbol over a centred line of text.
        set(cr, t.desk_dark);
        cairo_paint(cr);
        fill_rounded(cr, 4, 4, w - 8, h - 8, 12, t.desk);
        symbol(cr, ctx.fonts, p.get("symbol", "check"), w / 2, h * 0.45, h * 0.25, t.green, t);
        text_centred(cr, ctx.fonts, p.get("text"), 24, true, w / 2, h * 0.75, t.white, w - 40);
    } else {  // pop-up panel with a title
        set(cr, t.desk_dark);
        cairo_paint(cr);
        fill_rounded(cr, 4, 4, w - 8, h - 8, 12, t.desk);
        stroke_rounded(cr, 4, 4, w - 8, h - 8, 12, 2, mix(t.desk_light, t.white, 0.4));
        symbol(cr, ctx.fonts, p.get("symbol", "sun"), 40, 40, 36, t.yellow, t);
        text_left(cr, ctx.fonts, p.get("text"), 24, true, 70, 40, t.white);
        cairo_rectangle(cr, 20, 70, w - 40, 1);
        set(cr, t.desk_light);
        cairo_fill(cr);
    }
}

void levelbar(cairo_t* cr, const PictureSpec& p, const Context& ctx) {
    const Theme& t = ctx.theme;
    const double w = p.width, h = p.height;
    const int segments = 20;
    const int level = std::clamp(std::atoi(p.get("level").c_str()), 0, segments);
    set(cr, t.desk);
    cairo_paint(cr);
    const double gap = 3, sw = (w - 20 - gap * (segments - 1)) / segments;
    for (int i = 0; i < segments; ++i) {
        const double x = 10 + i * (sw + gap);
        const double sh = 16 + (h - 26) * (i + 1) / segments;
        fill_rounded(cr, x, h - 5 - sh, sw, sh, 2, i < level ? mix(t.yellow, t.accent, 1.0 * i / segments)
                                                                : mix(t.desk, t.desk_light, 0.6));
    }
}

void battery(cairo_t* cr, const PictureSpec& p, const Context& ctx) {
    const Theme& t = ctx.theme;
    const double w = p.width, h = p.height;
    const std::string state = p.get("state");
    set(cr, t.desk);
    cairo_paint(cr);
    // body and terminal
    stroke_rounded(cr, 1, 1, w - 6, h - 2, 2, 1.5, t.white);
    cairo_rectangle(cr, w - 5, h / 2 - 3, 4, 6);
    set(cr, t.white);
    cairo_fill(cr);
    if (state == "full" || state == "charge") {
        cairo_rectangle(cr, 3.5, 3.5, w - 11, h - 7);
        set(cr, t.green);
        cairo_fill(cr);
    }
    if (state == "low") {
        cairo_rectangle(cr, 3.5, 3.5, 6, h - 7);
        set(cr, t.red);
        cairo_fill(cr);
    }
    if (state == "charge") symbol(cr, ctx.fonts, "bolt", (w - 5) / 2, h / 2, h * 0.9, t.yellow, t);
    if (state == "adapter") symbol(cr, ctx.fonts, "plug", (w - 5) / 2, h / 2, h * 0.85, t.white, t);
}

// Frame of the battery item of the status line; the level bar is drawn into it.
void power_back(cairo_t* cr, const PictureSpec& p, const Context& ctx) {
    const Theme& t = ctx.theme;
    top_strip(cr, ctx, p.width, p.height);
    stroke_rounded(cr, 3, 7, 55, 22, 3, 1.5, t.white);  // item x 5..55, y 9..26 inside
    cairo_rectangle(cr, 58, 14, 4, 8);
    set(cr, t.white);
    cairo_fill(cr);
}

// Number of an index column: digits without smoothing, so that every drawn pixel is
// exactly the ink index that screens recolour.
void number(cairo_t* cr, const PictureSpec& p, const Context& ctx) {
    cairo_font_options_t* opts = cairo_font_options_create();
    cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_FULL);
    cairo_set_font_options(cr, opts);
    cairo_font_options_destroy(opts);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    text_centred(cr, ctx.fonts, p.get("text"), p.height * 0.8, true, p.width / 2.0, p.height / 2.0, ctx.theme.black,
                 p.width - 2);
}

std::string cjk_family(const PictureSpec& p) { return "Noto Sans CJK " + p.get("cjk"); }

// Row picture of the language list: the language's name, left-aligned, without
// smoothing so that every drawn pixel is exactly the ink index that the list
// recolours for the current language. "cjk=SC|TC|JP|KR" draws it in that regional
// face of the CJK collection (each writes the name in its own forms).
void language(cairo_t* cr, const PictureSpec& p, const Context& ctx) {
    cairo_font_options_t* opts = cairo_font_options_create();
    cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_FULL);
    cairo_set_font_options(cr, opts);
    cairo_font_options_destroy(opts);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    const std::string text = p.get("text");
    const double size = p.height * 0.62;
    if (!p.has("cjk")) {
        text_left(cr, ctx.fonts, text, size, false, 10, p.height / 2.0, ctx.theme.black);
        return;
    }
    cairo_set_font_face(cr, ctx.fonts.cjk(cjk_family(p)));
    cairo_set_font_size(cr, size);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    cairo_move_to(cr, 10, p.height / 2.0 + (fe.ascent - fe.descent) / 2 - 0.5);
    set(cr, ctx.theme.black);
    cairo_show_text(cr, text.c_str());
}

void logo(cairo_t* cr, const PictureSpec& p, const Context& ctx) {
    const Theme& t = ctx.theme;
    top_strip(cr, ctx, p.width, p.height);
    // fibre swoosh
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, 8, 22);
    cairo_curve_to(cr, 16, 8, 26, 26, 34, 10);
    set(cr, t.accent);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    cairo_arc(cr, 34, 10, 3, 0, 2 * M_PI);
    set(cr, t.yellow);
    cairo_fill(cr);
    text_left(cr, ctx.fonts, p.get("text"), 19, true, 42, 16, t.white);
}

void checkbox(cairo_t* cr, const PictureSpec& p, const Context& ctx) {
    const Theme& t = ctx.theme;
    const double w = p.width, h = p.height;
    set(cr, t.desk_dark);
    cairo_paint(cr);
    fill_rounded(cr, 2, 2, w - 4, h - 4, 8, t.desk);
    stroke_rounded(cr, 2, 2, w - 4, h - 4, 8, 2, mix(t.desk_light, t.white, 0.4));
    symbol(cr, ctx.fonts, "warning", 22, 22, 22, t.yellow, t);
    cairo_rectangle(cr, 12, 40, w - 24, 1);
    set(cr, t.desk_light);
    cairo_fill(cr);
    // the two faces under the touch areas: Cancel at (97, 84), Confirm at (187, 84), 80 x 30
    fill_rounded(cr, 97, 84, 80, 30, 6, t.desk_light);
    stroke_rounded(cr, 97, 84, 80, 30, 6, 1.5, mix(t.desk_light, t.white, 0.5));
    text_centred(cr, ctx.fonts, p.get("cancel", "Cancel"), 14, true, 137, 99, t.white, 72);
    fill_rounded(cr, 187, 84, 80, 30, 6, t.press);
    stroke_rounded(cr, 187, 84, 80, 30, 6, 1.5, t.white);
    text_centred(cr, ctx.fonts, p.get("confirm", "OK"), 14, true, 227, 99, t.white, 72);
}

void progress(cairo_t* cr, const PictureSpec& p, const Context& ctx) {
    // A step bar: step n of `steps` done, the steps to come left empty.
    const Theme& t = ctx.theme;
    const double w = p.width, h = p.height;
    const int steps = std::max(1, std::atoi(p.get("steps", "7").c_str()));
    const int step = std::clamp(std::atoi(p.get("step").c_str()), 0, steps);
    set(cr, t.paper);
    cairo_paint(cr);
    const double gap = 4, sw = (w - 8 - gap * (steps - 1)) / steps;
    for (int i = 0; i < steps; ++i) {
        fill_rounded(cr, 4 + i * (sw + gap), 6, sw, h - 12, 4, i < step ? t.green : t.light_grey);
    }
    text_centred(cr, ctx.fonts, std::to_string(step) + " / " + std::to_string(steps), h * 0.45, true,
                 4 + (step - 0.5) * (sw + gap), h / 2, t.white);
}

// Pictures of the help videos and the user guide: pages and previews showing what
// they are about (a title, a line under it, the page number), the video logo and
// backgrounds, the player's Play and Pause buttons and the page arrows.
void guide(cairo_t* cr, const PictureSpec& p, const Context& ctx) {
    const Theme& t = ctx.theme;
    const double w = p.width, h = p.height;
    const std::string style = p.get("style", "page");
    if (style == "play" || style == "pause" || style == "left" || style == "right") {
        const bool pushed = p.has("pushed");
        cairo_arc(cr, w / 2, h / 2, std::min(w, h) / 2 - 2, 0, 2 * M_PI);
        set(cr, pushed ? t.press : t.accent);
        cairo_fill(cr);
        set(cr, t.white);
        const double s = std::min(w, h) * 0.22;
        if (style == "pause") {
            cairo_rectangle(cr, w / 2 - s, h / 2 - s, s * 0.7, 2 * s);
            cairo_rectangle(cr, w / 2 + s * 0.3, h / 2 - s, s * 0.7, 2 * s);
        } else {
            const double dir = style == "left" ? -1 : 1;
            cairo_move_to(cr, w / 2 - dir * s * 0.8, h / 2 - s);
            cairo_line_to(cr, w / 2 + dir * s * 1.1, h / 2);
            cairo_line_to(cr, w / 2 - dir * s * 0.8, h / 2 + s);
            cairo_close_path(cr);
        }
        cairo_fill(cr);
        return;
    }
    // Each topic and chapter its own colour, from the hue parameter (0..359).
    const double hue = std::fmod(std::atof(p.get("hue", "210").c_str()), 360.0) / 60.0;
    const double x = 1 - std::fabs(std::fmod(hue, 2.0) - 1);
    const double r = hue < 1 ? 1 : hue < 2 ? x : hue < 4 ? 0 : hue < 5 ? x : 1;
    const double g = hue < 1 ? x : hue < 3 ? 1 : hue < 4 ? x : 0;
    const double b = hue < 2 ? 0 : hue < 3 ? x : hue < 5 ? 1 : x;
    const Colour tint = mix(Colour{r, g, b, 1}, t.black, 0.45);
    vertical_gradient(cr, 0, 0, w, h, mix(tint, t.white, 0.25), tint);
    if (style == "video-back") return;
    stroke_rounded(cr, 6, 6, w - 12, h - 12, 10, 3, mix(tint, t.white, 0.7));
    const std::string title = p.get("text");
    const std::string sub = p.get("sub");
    if (style == "logo") {
        symbol(cr, ctx.fonts, "splice", w / 2, h * 0.38, h * 0.35, t.white, t);
        text_centred(cr, ctx.fonts, title, h * 0.12, true, w / 2, h * 0.75, t.white, w - 30);
        return;
    }
    symbol(cr, ctx.fonts, p.get("symbol", "help"), w * 0.15, h * 0.22, std::min(w, h) * 0.2, t.white, t);
    text_centred(cr, ctx.fonts, title, std::min(h * 0.11, 30.0), true, w / 2, h * 0.42, t.white, w - 40);
    if (!sub.empty()) text_centred(cr, ctx.fonts, sub, std::min(h * 0.08, 22.0), false, w / 2, h * 0.58, t.white, w - 40);
    if (p.has("index")) {
        const std::string number = std::to_string(std::atoi(p.get("index").c_str()) + 1);
        fill_rounded(cr, w / 2 - 40, h * 0.68, 80, h * 0.2, 10, mix(tint, t.white, 0.85));
        text_centred(cr, ctx.fonts, number, h * 0.13, true, w / 2, h * 0.78, tint);
    }
}

const std::map<std::string, std::function<void(cairo_t*, const PictureSpec&, const Context&)>>& kinds() {
    static const std::map<std::string, std::function<void(cairo_t*, const PictureSpec&, const Context&)>> table = {
        {"screen", screen}, {"key", key},         {"glyph", glyph},       {"tile", tile},
        {"bar-tile", bar_tile}, {"tab", tab},     {"band", band},         {"toggle", toggle},
        {"panel", panel},   {"levelbar", levelbar}, {"battery", battery}, {"power-back", power_back},
        {"number", number}, {"logo", logo},       {"checkbox", checkbox}, {"keycap", keycap},
        {"language", language}, {"progress", progress}, {"guide", guide}};
    return table;
}

// Draws a picture, then the pictures its "compose" parameter places over it
// ("<path>@<x>,<y> ...", each a picture of the manifest): a menu's background
// shows its tiles at rest, as the screen paints only the background and the
// tile that changes.
bool draw_picture(cairo_t* cr, const PictureSpec& p, const Context& ctx, const std::vector<PictureSpec>& all,
                  std::string& error) {
    const auto kind = kinds().find(p.kind);
    if (kind == kinds().end()) {
        error = "unknown kind '" + p.kind + "'";
        return false;
    }
    if (p.has("cjk") && ctx.fonts.cjk(cjk_family(p)) == nullptr) {
        error = "no CJK face of the family '" + cjk_family(p) + "'";
        return false;
    }
    kind->second(cr, p, ctx);
    std::istringstream items(p.get("compose"));
    for (std::string item; items >> item;) {
        const auto at = item.find('@');
        const auto comma = item.find(',', at == std::string::npos ? 0 : at);
        const auto placed = at == std::string::npos ? all.end()
                                                    : std::find_if(all.begin(), all.end(), [&](const PictureSpec& q) {
                                                          return q.path == item.substr(0, at) && q.kind != p.kind;
                                                      });
        if (placed == all.end() || comma == std::string::npos) {
            error = "compose: '" + item + "' is not <picture of the manifest>@<x>,<y>";
            return false;
        }
        const auto part = kinds().find(placed->kind);
        if (part == kinds().end()) {
            error = "unknown kind '" + placed->kind + "'";
            return false;
        }
        cairo_save(cr);
        cairo_translate(cr, std::atof(item.substr(at + 1, comma - at - 1).c_str()),
                        std::atof(item.substr(comma + 1).c_str()));
        cairo_rectangle(cr, 0, 0, placed->width, placed->height);
        cairo_clip(cr);
        part->second(cr, *placed, ctx);
        cairo_restore(cr);
    }
    return true;
}

// ---- from the drawn surface to file pixels ----------------------------------------

struct Argb {
    double a, r, g, b;  // un-premultiplied, 0..1
};

Argb pixel_at(const unsigned char* data, int stride, int x, int y) {
    std::uint32_t v;
    std::memcpy(&v, data + static_cast<long>(y) * stride + 4 * x, 4);
    const double a = ((v >> 24) & 0xFF) / 255.0;
    if (a <= 0) return {0, 0, 0, 0};
    return {a, ((v >> 16) & 0xFF) / 255.0 / a, ((v >> 8) & 0xFF) / 255.0 / a, (v & 0xFF) / 255.0 / a};
}

tools::Rgb over(const Argb& p, Colour matte) {
    const auto ch = [&](double c, double m) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(c * p.a + m * (1 - p.a), 0.0, 1.0) * 255));
    };
    return {ch(p.r, matte.r), ch(p.g, matte.g), ch(p.b, matte.b)};
}

struct Result {
    tools::Bytes bmp;
    std::vector<std::uint8_t> rgb;  // for the preview
};

Result finish(cairo_surface_t* surface, const PictureSpec& p, const Context& ctx, tools::Quantiser& quantiser) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const Colour matte = theme_colour(ctx, p.get("matte", "desk"), ctx.theme.desk);
    Result out;
    out.rgb.reserve(static_cast<std::size_t>(3 * p.width * p.height));
    const auto emit = [&](tools::Rgb c) {
        out.rgb.push_back(c.r);
        out.rgb.push_back(c.g);
        out.rgb.push_back(c.b);
    };
    if (p.depth == 24) {
        const bool keyed = p.has("key");  // see-through colour 0xF6F6F6
        const tools::Rgb key{246, 246, 246};
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const Argb px = pixel_at(data, stride, x, y);
                tools::Rgb c = keyed && px.a < 0.5 ? key : over(px, matte);
                if (keyed && px.a >= 0.5 && c == key) c.b = 245;  // drawn pixels never match the key
                emit(c);
            }
        out.bmp = tools::encode_bmp24(p.width, p.height, out.rgb);
        return out;
    }
    std::optional<std::uint8_t> ink;
    if (p.has("ink-index")) ink = ctx.palette.index_of(p.get("ink-index"));
    // "fill-index" with "ink-index": the drawn shape's inside (every pixel whose
    // neighbours up to "rim" pixels away, default 2, are drawn too) takes the fill
    // entry, and only its rim the ink entry.
    std::optional<std::uint8_t> fill;
    if (ink && p.has("fill-index")) fill = ctx.palette.index_of(p.get("fill-index"));
    const int rim = std::max(1, std::atoi(p.get("rim", "2").c_str()));
    const auto drawn = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < p.width && y < p.height && pixel_at(data, stride, x, y).a >= 0.5;
    };
    const auto inside = [&](int x, int y) {
        for (int d = 1; d <= rim; ++d)
            if (!drawn(x - d, y) || !drawn(x + d, y) || !drawn(x, y - d) || !drawn(x, y + d) ||
                !drawn(x - d, y - d) || !drawn(x + d, y - d) || !drawn(x - d, y + d) || !drawn(x + d, y + d))
                return false;
        return true;
    };
    std::vector<std::uint8_t> indices;
    indices.reserve(static_cast<std::size_t>(p.width * p.height));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const Argb px = pixel_at(data, stride, x, y);
            std::uint8_t idx = tools::kClearIndex;
            if (px.a >= 0.5) idx = fill && inside(x, y) ? *fill : ink ? *ink : quantiser.nearest(over(px, matte));
            indices.push_back(idx);
            emit(idx == tools::kClearIndex ? over({0, 0, 0, 0}, matte) : ctx.palette.colours[idx]);
        }
    out.bmp = tools::encode_bmp8(p.width, p.height, indices, ctx.palette.colours);
    return out;
}

bool write_png(const std::string& path, int w, int h, const std::vector<std::uint8_t>& rgb) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = 3 * (static_cast<std::size_t>(y) * w + x);
            const std::uint32_t v = (std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
            std::memcpy(data + static_cast<long>(y) * stride + 4 * x, &v, 4);
        }
    cairo_surface_mark_dirty(s);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const tools::Args args(argc, argv);
    const auto manifest_path = args.need("--manifest");
    const auto palette_path = args.need("--palette");
    const auto font_dir = args.need("--font-dir");
    const auto out = args.need("--out");
    if (!manifest_path || !palette_path || !font_dir || !out) return 2;
    const std::string png_dir = args.get("--png", "");

    std::string error;
    const auto pal_text = tools::read_text(*palette_path);
    const auto manifest_text = tools::read_text(*manifest_path);
    if (!pal_text || !manifest_text) {
        std::fprintf(stderr, "cannot read %s or %s\n", palette_path->c_str(), manifest_path->c_str());
        return 1;
    }
    const auto palette = tools::parse_palette(*pal_text, error);
    if (!palette) {
        std::fprintf(stderr, "%s: %s\n", palette_path->c_str(), error.c_str());
        return 1;
    }
    const auto specs = tools::parse_manifest(*manifest_text, error);
    if (!specs) {
        std::fprintf(stderr, "%s: %s\n", manifest_path->c_str(), error.c_str());
        return 1;
    }
    int status = 0;
    {
        const auto fonts = Fonts::open(*font_dir, error, args.get("--cjk-font-dir", ""));
        if (!fonts) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const Context ctx{*palette, *fonts, make_theme(*palette)};
        tools::Quantiser quantiser(*palette);
        for (const PictureSpec& p : *specs) {
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.width, p.height);
            cairo_t* cr = cairo_create(surface);
            const bool drawn = draw_picture(cr, p, ctx, *specs, error);
            cairo_destroy(cr);
            if (!drawn) {
                cairo_surface_destroy(surface);
                std::fprintf(stderr, "%s:%d: %s\n", manifest_path->c_str(), p.line, error.c_str());
                status = 1;
                break;
            }
            const Result r = finish(surface, p, ctx, quantiser);
            cairo_surface_destroy(surface);
            if (!tools::write_file(*out + "/" + p.path, r.bmp)) {
                std::fprintf(stderr, "%s/%s: cannot write\n", out->c_str(), p.path.c_str());
                status = 1;
                break;
            }
            if (!png_dir.empty()) {
                std::string png = png_dir + "/" + p.path;
                png.replace(png.size() - 4, 4, ".png");
                write_png(png, p.width, p.height, r.rgb);
            }
        }
    }
    return status;
}
