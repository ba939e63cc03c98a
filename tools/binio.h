// Little-endian byte helpers and whole-file I/O shared by the asset generators.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tools {

using Bytes = std::vector<std::uint8_t>;

inline void put_u16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put_u32(Bytes& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void set_u32(Bytes& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint16_t get_u16(const Bytes& in, std::size_t at) {
    return static_cast<std::uint16_t>(in.at(at) | (in.at(at + 1) << 8));
}

inline std::uint32_t get_u32(const Bytes& in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | in.at(at + i);
    return v;
}

// Reads a whole file; nullopt when it cannot be opened or read.
std::optional<Bytes> read_file(const std::filesystem::path& path);

// Writes a whole file, creating parent directories; false on any failure.
bool write_file(const std::filesystem::path& path, const Bytes& data);

// Reads a UTF-8 text file into a string; nullopt on failure.
std::optional<std::string> read_text(const std::filesystem::path& path);

}  // namespace tools
