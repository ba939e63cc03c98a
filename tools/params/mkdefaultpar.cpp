// mkdefaultpar: writes the default parameter image (233 pages, each with its CRC).
//   mkdefaultpar --out FILE
#include "assets/params/defaults.h"
#include "store/crc32.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// Parses --out, fills the default parameters and renews each page's CRC in place, reading the
// struct as kPartPages back-to-back pages. It writes FILE.tmp and renames it only after a complete
// write and close. Exits 2 on usage, 1 on I/O errors; a trailing "--out" with no value is ignored.
int main(int argc, char** argv)
{
    std::string out;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--out") == 0) out = argv[++i];
    if (out.empty()) {
        std::fprintf(stderr, "usage: mkdefaultpar --out FILE\n");
        return 2;
    }
    auto part = std::make_unique<ParameterPart>();
    FillDefaultParameters(*part);
    auto* pages = reinterpret_cast<uint8_t*>(part.get());
    for (int p = 0; p < kPartPages; ++p) RenewPageCrc(pages + p * kE2promPageSize);

    const std::string tmp = out + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        std::perror(tmp.c_str());
        return 1;
    }
    const bool ok = std::fwrite(part.get(), sizeof(ParameterPart), 1, f) == 1;
    if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), out.c_str()) != 0) {
        std::perror(out.c_str());
        return 1;
    }
    return 0;
}
