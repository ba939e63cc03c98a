// Cairo drawing helpers for the picture generator: the UI colours, text in the
// packaged DejaVu faces, and the symbol set the icons are made of.
#pragma once

#include <cairo.h>

#include <map>
#include <memory>
#include <string>

#include "palette.h"

namespace tools::draw {

struct Colour {
    double r = 0, g = 0, b = 0, a = 1;
};

inline Colour rgb(int r, int g, int b, double a = 1.0) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
inline Colour of(Rgb c) { return rgb(c.r, c.g, c.b); }
Colour mix(Colour a, Colour b, double t);  // t = 0 gives a, 1 gives b

// Colours of the interface. Colours that 8-bit pictures use as large flat areas are
// palette entries, so they survive quantising unchanged.
struct Theme {
    Colour desk;        // desktop and status strips
    Colour desk_dark;   // lines, shadows
    Colour desk_light;  // key faces on the desktop
    Colour accent;      // selection, active state
    Colour press;       // face of a pushed key
    Colour white, black, yellow, green, red, grey, light_grey, dark_grey;
    Colour paper;       // list pages
    Colour paper_line;  // separators on paper
};
Theme make_theme(const Palette& palette);

// The regional faces of the CJK collection that pictures may name, by family.
inline constexpr const char* kCjkFamilies[] = {"Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans CJK JP",
                                               "Noto Sans CJK KR"};

class Fonts {
public:
    // font_dir holds the DejaVu Sans faces; a non-empty cjk_dir the regular CJK
    // collection, whose regional faces cjk() hands out.
    static std::unique_ptr<Fonts> open(const std::string& font_dir, std::string& error,
                                       const std::string& cjk_dir = "");
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;
    cairo_font_face_t* face(bool bold) const { return bold ? bold_ : normal_; }
    // The regular face of a CJK family of kCjkFamilies; nullptr when not opened.
    cairo_font_face_t* cjk(const std::string& family) const;

private:
    Fonts() = default;
    struct FreeTypeState;
    std::unique_ptr<FreeTypeState> ft_;
    cairo_font_face_t* normal_ = nullptr;
    cairo_font_face_t* bold_ = nullptr;
    std::map<std::string, cairo_font_face_t*> cjk_;
};

void set(cairo_t* cr, Colour c);
void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r);
void fill_rounded(cairo_t* cr, double x, double y, double w, double h, double r, Colour c);
void stroke_rounded(cairo_t* cr, double x, double y, double w, double h, double r, double width, Colour c);
void vertical_gradient(cairo_t* cr, double x, double y, double w, double h, Colour top, Colour bottom);

// Text centred on (cx, cy); returns its width. Shrinks to fit max_width when given.
double text_centred(cairo_t* cr, const Fonts& fonts, const std::string& text, double size, bool bold,
                    double cx, double cy, Colour c, double max_width = 0);
double text_width(cairo_t* cr, const Fonts& fonts, const std::string& text, double size, bool bold);
void text_left(cairo_t* cr, const Fonts& fonts, const std::string& text, double size, bool bold, double x,
               double cy, Colour c);

// Draws a named symbol centred on (cx, cy) inside a square of side `size`.
// Returns false for an unknown name.
bool symbol(cairo_t* cr, const Fonts& fonts, const std::string& name, double cx, double cy, double size,
            Colour c, const Theme& theme);

}  // namespace tools::draw
