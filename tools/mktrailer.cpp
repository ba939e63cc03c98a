// Appends the 12-byte version trailer to a program file: the trailer's own
// offset in the file (the size before it) as a little-endian u32, then the
// version text padded with NUL bytes to 8 bytes. The update screen reads it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

#pragma pack(push, 1)
struct FileVersionTrailer {
    uint8_t bOffset[4];
    char szVersion[8];
};
#pragma pack(pop)
static_assert(sizeof(FileVersionTrailer) == 12);

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || std::strlen(argv[2]) > sizeof(FileVersionTrailer::szVersion)) {
        std::fprintf(stderr, "usage: mktrailer PROGRAM VERSION (at most 8 characters)\n");
        return 2;
    }
    std::fstream f(argv[1], std::ios::binary | std::ios::in | std::ios::out | std::ios::ate);
    if (!f) {
        std::fprintf(stderr, "mktrailer: cannot open %s\n", argv[1]);
        return 1;
    }
    const auto size = static_cast<uint32_t>(f.tellp());
    FileVersionTrailer trailer{};
    for (int i = 0; i < 4; ++i) trailer.bOffset[i] = static_cast<uint8_t>(size >> (8 * i));
    std::memcpy(trailer.szVersion, argv[2], std::strlen(argv[2]));
    f.write(reinterpret_cast<const char*>(&trailer), sizeof trailer);
    return f.good() ? 0 : 1;
}
