// The 12-byte version trailer at the end of every file a software update installs:
// the trailer's own byte position, then an 8-byte version text padded with NUL
// bytes. Readers of such a file (the default parameter reader among them) ignore it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/fileio.h"

inline constexpr size_t kVersionTextSize = 8;

struct FileVersionTrailer {
    uint8_t lPosition[4];                 // u32, little-endian: file size minus 12
    char szVersion[kVersionTextSize];     // NUL-padded, not always terminated
};
static_assert(sizeof(FileVersionTrailer) == 12);
static_assert(offsetof(FileVersionTrailer, szVersion) == 4);

inline uint32_t TrailerPosition(const FileVersionTrailer& t)
{
    return static_cast<uint32_t>(t.lPosition[0]) | static_cast<uint32_t>(t.lPosition[1]) << 8 |
           static_cast<uint32_t>(t.lPosition[2]) << 16 | static_cast<uint32_t>(t.lPosition[3]) << 24;
}

// A trailer for a file whose body ends at `position`, with the version text cut to 8 bytes.
inline FileVersionTrailer MakeTrailer(uint32_t position, std::string_view version)
{
    FileVersionTrailer t{};
    for (int i = 0; i < 4; ++i) {
        t.lPosition[i] = static_cast<uint8_t>(position >> (8 * i));
    }
    std::memcpy(t.szVersion, version.data(), version.size() < kVersionTextSize ? version.size() : kVersionTextSize);
    return t;
}

// Reads the trailer of an open file of `size` bytes: true when its last 12 bytes
// start with their own position.
inline bool ReadFileTrailer(int fd, off_t size, FileVersionTrailer* out)
{
    if (size < static_cast<off_t>(sizeof(FileVersionTrailer))) {
        return false;
    }
    FileVersionTrailer t{};
    const off_t at = size - static_cast<off_t>(sizeof t);
    if (plat::read_all_at(fd, &t, sizeof t, at) != sizeof t || TrailerPosition(t) != static_cast<uint64_t>(at)) {
        return false;
    }
    *out = t;
    return true;
}
