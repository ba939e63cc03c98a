// Writes the fore-layer palette file from its readable source table.
#include <cstdio>

#include "binio.h"
#include "cli.h"
#include "palette.h"

int main(int argc, char** argv) {
    const tools::Args args(argc, argv);
    const auto in = args.need("--source");
    const auto out = args.need("--out");
    // A missing option exits with 2; read, parse and write failures exit with 1.
    if (!in || !out) return 2;
    const auto text = tools::read_text(*in);
    if (!text) {
        std::fprintf(stderr, "%s: cannot read\n", in->c_str());
        return 1;
    }
    std::string error;
    const auto palette = tools::parse_palette(*text, error);
    if (!palette) {
        std::fprintf(stderr, "%s: %s\n", in->c_str(), error.c_str());
        return 1;
    }
    // The file is written only after the whole source has parsed.
    if (!tools::write_file(*out, tools::encode_pal_file(*palette))) {
        std::fprintf(stderr, "%s: cannot write\n", out->c_str());
        return 1;
    }
    return 0;
}
