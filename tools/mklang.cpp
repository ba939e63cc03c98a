// Writes the four copies <out>/{15,19}/{normal,bold}/<file> of one language from its
// text table. Characters outside Latin-1 get codes from 256 up, with their glyphs
// rendered into each copy at that copy's size and weight: from DejaVu Sans, and from
// the Simplified Chinese face of the CJK collections in --cjk-font-dir where DejaVu has
// none. A character no face has stops the build with its code point.
#include <cstdio>

#include "binio.h"
#include "cli.h"
#include "glyphs.h"
#include "langfile.h"

int main(int argc, char** argv) {
    const tools::Args args(argc, argv);
    const auto font_dir = args.need("--font-dir");
    const auto table_path = args.need("--table");
    const auto out = args.need("--out");
    const auto file_name = args.need("--file");
    if (!font_dir || !table_path || !out || !file_name) return 2;
    const std::string cjk_dir = args.get("--cjk-font-dir", "");

    const auto source = tools::read_text(*table_path);
    if (!source) {
        std::fprintf(stderr, "%s: cannot read\n", table_path->c_str());
        return 1;
    }
    std::string error;
    const auto table = tools::parse_text_table(*source, error);
    if (!table) {
        std::fprintf(stderr, "%s: %s\n", table_path->c_str(), error.c_str());
        return 1;
    }
    const tools::LanguageCodes codes = tools::assign_codes(*table);
    for (const tools::GlyphStyle& style : tools::kGlyphStyles) {
        const auto renderer = tools::GlyphRenderer::open(*font_dir, style, error, cjk_dir);
        if (!renderer) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const auto file = tools::encode_language_file(*table, codes, *renderer, error);
        if (!file) {
            std::fprintf(stderr, "%s: %s\n", table_path->c_str(), error.c_str());
            return 1;
        }
        const std::string path = *out + "/" + style.dir() + "/" + *file_name;
        if (!tools::write_file(path, *file)) {
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
