/*
 * Loops over read or write until all n bytes have moved, retrying calls a signal interrupted. End
 * of file, a zero-byte write or any other error gives false, and bytes already moved are not
 * undone.
 */
#include "core/appfile.h"

#include <cerrno>

bool ReadExact(int fd, void* buf, size_t n)
{
    auto* p = static_cast<char*>(buf);
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::read(fd, p + done, n - done);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return false;
        }
        done += static_cast<size_t>(r);
    }
    return true;
}

bool WriteAll(int fd, const void* buf, size_t n)
{
    const auto* p = static_cast<const char*>(buf);
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}
