// Writes the four ASCII glyph files <out>/{15,19}/{normal,bold}/ASCII.fnt: 256
// headerless 76-byte records, record n holding the glyph of code n.
#include <cstdio>

#include "binio.h"
#include "cli.h"
#include "glyphs.h"
#include "langfile.h"

int main(int argc, char** argv) {
    const tools::Args args(argc, argv);
    const auto font_dir = args.need("--font-dir");
    const auto out = args.need("--out");
    // Missing options end with status 2; every other failure ends with 1.
    if (!font_dir || !out) return 2;
    for (const tools::GlyphStyle& style : tools::kGlyphStyles) {
        std::string error;
        const auto renderer = tools::GlyphRenderer::open(*font_dir, style, error);
        if (!renderer) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        tools::Bytes file;
        // The file holds 256 records of 76 bytes, with the record of code n at offset 76 n.
        file.reserve(256 * tools::kGlyphRecordSize);
        for (std::uint32_t code = 0; code < 256; ++code) {
            // Codes outside the ASCII table stay all-zero records, so the file keeps all 256
            // slots.
            tools::GlyphRecord rec{};
            // ascii_table_source draws code 186 from the degree sign, and every code of the table
            // must render.
            if (tools::is_ascii_table_code(code) && !renderer->render(tools::ascii_table_source(code), rec)) {
                std::fprintf(stderr, "font lacks the glyph of code %u\n", code);
                return 1;
            }
            file.insert(file.end(), rec.begin(), rec.end());
        }
        // Each style writes under its own directory, such as 15/bold/ASCII.fnt.
        const std::string path = *out + "/" + style.dir() + "/ASCII.fnt";
        if (!tools::write_file(path, file)) {
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
