// Shared helpers of the loader fuzzers: a scratch root for the files a loader
// reads, kept in memory where possible, emptied between inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fuzz {

inline const std::string& Root()
{
    // Never destroyed: the clean-up at exit still reads it.
    static const std::string* root = [] {
        std::string tmpl = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/fusefuzz.XXXXXX" : "/tmp/fusefuzz.XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        auto* kept = new std::string(tmpl);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Root(), ec);
        });
        return kept;
    }();
    return *root;
}

// Host path of a device path under the scratch root; its directory is created.
inline std::string PathOf(const std::string& devicePath)
{
    const std::string path = Root() + devicePath;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    return path;
}

inline void Write(const std::string& devicePath, const uint8_t* data, size_t size)
{
    std::ofstream(PathOf(devicePath), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Removes every file the last input left under a device directory.
inline void Clear(const std::string& deviceDir)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Root() + deviceDir, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

}  // namespace fuzz
