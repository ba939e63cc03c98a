/*
 * Implements the descriptor owner and whole-buffer transfers declared in fileio.h, each retrying a
 * call that a signal interrupted (EINTR). replace_file writes the new content to a file named
 * after the target with ".new" added, syncs it, renames it over the target and then syncs the
 * directory. remove_file likewise syncs the directory after the unlink. Both first consult the
 * test fault list, which is shared under one mutex with set_file_fault and clear_file_faults.
 */
#include "platform/fileio.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {

namespace {

// One armed failure: the operation it fails, its path (empty matches every path) and how many
// matching calls still succeed first.
struct FileFault {
    std::string path;
    FileOp op;
    int passes;
};

std::mutex FaultMutex;
std::vector<FileFault> Faults;

// True when a fault set for `op` on `path` makes this operation fail (counting a pass).
bool FileFaultHits(const std::string& path, FileOp op)
{
    std::lock_guard<std::mutex> lock(FaultMutex);
    for (FileFault& f : Faults) {
        // Every matching entry is checked in one call, so duplicate faults each lose a pass on the
        // same operation.
        if (f.op != op || !(f.path.empty() || f.path == path)) continue;
        // Once an entry's passes reach 0 it is never decremented again, so every later matching
        // call fails. With passes 2, calls one and two succeed and every call from the third on
        // fails, until the faults are cleared.
        if (f.passes == 0) return true;
        --f.passes;
    }
    return false;
}

// Makes a rename or removal in the directory of `path` durable.
void SyncDirectoryOf(const std::string& path)
{
    // The directory part keeps its trailing slash: "a/b.txt" gives "a/". With no slash, npos + 1
    // wraps to 0 and the empty result becomes ".".
    const std::string dir = path.substr(0, path.find_last_of('/') + 1);
    if (UniqueFd dfd = open_file(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY)) ::fsync(dfd.get());
}

}  // namespace

void UniqueFd::reset(int fd)
{
    // Resetting to the descriptor already held keeps it open rather than closing the number it is
    // about to hold.
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

UniqueFd open_file(const char* path, int flags, mode_t mode)
{
    // A null path gives an invalid owner without calling open.
    if (path == nullptr) return UniqueFd();
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

size_t read_all_at(int fd, void* data, size_t length, off_t offset)
{
    auto* p = static_cast<unsigned char*>(data);
    size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, p + got, length - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 is the end of the file; any error other than EINTR also ends the loop, and
        // the count so far is returned.
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

bool write_all_at(int fd, const void* data, size_t length, off_t offset)
{
    const auto* p = static_cast<const unsigned char*>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(fd, p + done, length - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure, so the loop cannot spin forever without
        // progress.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool read_exact(int fd, void* data, size_t n)
{
    auto* p = static_cast<unsigned char*>(data);
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, p + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

bool write_all(int fd, const void* data, size_t n)
{
    const auto* p = static_cast<const unsigned char*>(data);
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

off_t file_size(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

int replace_file(const std::string& path, const void* data, size_t length, mode_t mode)
{
    // A fault fails before anything on disk is touched, with errno set as a full disk would set
    // it.
    if (FileFaultHits(path, FileOp::Replace)) {
        errno = ENOSPC;
        return -1;
    }
    const std::string tmp = path + ".new";
    bool ok;
    {
        // The inner scope closes the temporary file before the rename.
        UniqueFd fd = open_file(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        if (!fd) return -1;
        // The mode also when a leftover temporary file existed with another one.
        ok = ::fchmod(fd.get(), mode) == 0 && write_all_at(fd.get(), data, length, 0) && ::fsync(fd.get()) == 0;
    }
    // On any failure the temporary file is removed and the target is left untouched.
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return -2;
    }
    SyncDirectoryOf(path);
    return 0;
}

int remove_file(const std::string& path)
{
    if (FileFaultHits(path, FileOp::Remove)) {
        errno = EROFS;
        return -1;
    }
    // A file that is already gone counts as removed; the directory is still synced.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    SyncDirectoryOf(path);
    return 0;
}

void set_file_fault(const std::string& path, FileOp op, int passes)
{
    std::lock_guard<std::mutex> lock(FaultMutex);
    // Faults accumulate: each call adds an entry and none replaces another.
    Faults.push_back({path, op, passes});
}

void clear_file_faults()
{
    std::lock_guard<std::mutex> lock(FaultMutex);
    Faults.clear();
}

}  // namespace plat
