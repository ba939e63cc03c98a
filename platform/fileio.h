// One owner of file descriptors and the whole-buffer transfers every module uses
// for its files: reads and writes that go on after short transfers and
// interruptions, so a caller sees either all its bytes moved or a failure.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace plat {

// Owns one descriptor and closes it when it goes out of scope.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held (if any) and takes fd.
    void reset(int fd = -1);

private:
    int fd_;
};

// Opens a path (open(2) flags, O_CLOEXEC added) into an owner.
UniqueFd open_file(const char* path, int flags, mode_t mode = 0644);

// Bytes read at offset, up to length; fewer only at the end of the file or on an error.
size_t read_all_at(int fd, void* data, size_t length, off_t offset);
// True when all length bytes were written at offset.
bool write_all_at(int fd, const void* data, size_t length, off_t offset);
// The same at the descriptor's current position: true only when all n bytes moved.
bool read_exact(int fd, void* data, size_t n);
bool write_all(int fd, const void* data, size_t n);
// Size of the open file, -1 when it cannot be had.
off_t file_size(int fd);

// Creates or replaces a file so that either the old or the complete new content
// survives a power cut (temporary file beside it, fsync, rename, directory sync), the
// file created with `mode`. 0; -1 when the temporary file cannot be created, -2 when
// it cannot be written whole or renamed (the old file stays as it was).
int replace_file(const std::string& path, const void* data, size_t length, mode_t mode);
// Removes a file, the removal made durable: 0 also when there was none; -1 when it stays.
int remove_file(const std::string& path);

// Failures a test makes the file system show, as a full or read-only one would: an
// operation on `path` (a file system path; empty: every path) succeeds `passes` more
// times and then fails, leaving the file as it was, until the faults are cleared.
// FileOp::Replace fails replace_file (a first write or a rewrite), FileOp::Remove
// fails remove_file.
enum class FileOp { Replace, Remove };
void set_file_fault(const std::string& path, FileOp op, int passes = 0);
void clear_file_faults();

}  // namespace plat
