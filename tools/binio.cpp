/*
 * Whole-file I/O for the generators: read_file loads a binary stream into Bytes, read_text reuses
 * it and copies the bytes into a string without decoding, and write_file creates missing parent
 * directories, then truncates and writes. Failures come back as nullopt or false.
 */
#include "binio.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace tools {

std::optional<Bytes> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
}

bool write_file(const std::filesystem::path& path, const Bytes& data) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Flushing here lets a write error show in the return value, where the destructor's close
    // would drop it.
    return static_cast<bool>(out.flush());
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
    auto data = read_file(path);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
}

}  // namespace tools
