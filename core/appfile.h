// Owners of the descriptors and streams the core opens, so that every path out of
// a function closes what it opened. The descriptor owner and the whole-buffer
// transfers are the platform's.
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/fileio.h"

using plat::UniqueFd;

struct FileCloser {
    void operator()(FILE* file) const
    {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};

// Reads exactly n bytes at the current offset; false on a short read or an error.
inline bool ReadExact(int fd, void* buf, size_t n) { return plat::read_exact(fd, buf, n); }
// Writes all n bytes, resuming after partial writes; false when the data could not all be written.
inline bool WriteAll(int fd, const void* buf, size_t n) { return plat::write_all(fd, buf, n); }
