// Owners of the descriptors and streams the core opens, so that every path out of
// a function closes what it opened.
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>


class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

struct FileCloser {
    void operator()(FILE* file) const
    {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};

// Reads exactly n bytes at the current offset; false on a short read or an error.
bool ReadExact(int fd, void* buf, size_t n);
// Writes all n bytes, resuming after partial writes; false when the data could not all be written.
bool WriteAll(int fd, const void* buf, size_t n);
