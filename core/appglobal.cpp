/*
 * Runs child programs, copies files and empties directory trees. vsystem, vsystemArgv and
 * vsystemArgvRead start a child and wait for it while ChildSignalDefault holds SIGCHLD at its
 * default, so the child is not reaped before WaitChild collects it. vsystemArgvRead also reads the
 * child's standard output through a pipe, up to a byte limit, and can stop the child early.
 * msystem goes through std::system instead and folds its status into 0 or -1. CopyFile streams
 * through a heap buffer and removes its own partial target on failure, and rm_dir removes a tree
 * depth first.
 */
#include "core/appglobal.h"

#include "core/appfile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <algorithm>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Copy chunk size, allocated on the heap for each CopyFile call.
constexpr size_t kCopyBufferBytes = 20480;
// Exit status of a child whose exec or dup2 failed; callers see it inside the raw wait status.
constexpr int kExecFailed = 127;

// The SIGCHLD disposition is process-wide: while any runner waits for its child
// it stays at the default, and the last runner to finish restores the old one,
// so that overlapping calls from several threads cannot restore the wrong one.
class ChildSignalDefault {
public:
    ChildSignalDefault()
    {
        std::lock_guard lock(mtx());
        // Only the first of overlapping guards saves the old disposition; later ones only count.
        if (depth()++ == 0) {
            struct sigaction dfl{};
            dfl.sa_handler = SIG_DFL;
            sigemptyset(&dfl.sa_mask);
            sigaction(SIGCHLD, &dfl, &saved());
        }
    }
    ~ChildSignalDefault()
    {
        std::lock_guard lock(mtx());
        if (--depth() == 0) {
            sigaction(SIGCHLD, &saved(), nullptr);
        }
    }
    ChildSignalDefault(const ChildSignalDefault&) = delete;
    ChildSignalDefault& operator=(const ChildSignalDefault&) = delete;

private:
    // Function-local statics, built on first use and shared by every guard.
    static std::mutex& mtx()
    {
        static std::mutex m;
        return m;
    }
    static int& depth()
    {
        static int d = 0;
        return d;
    }
    static struct sigaction& saved()
    {
        static struct sigaction s{};
        return s;
    }
};

// Waits for a child, retrying while a signal interrupts the wait.
int WaitChild(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // The raw status; decoding it with WIFEXITED and the like is left to callers.
    return status;
}

// Starts the program file with argv (file looked up on PATH when search is set)
// and waits for it; the raw wait status, or -1.
int RunChild(const char* file, const char* const argv[], bool search)
{
    ChildSignalDefault guard;
    // With vfork the child shares the parent's memory until exec, so it only calls exec and _exit,
    // and argv must stay valid across the call.
    const pid_t pid = ::vfork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        if (search) {
            ::execvp(file, const_cast<char* const*>(argv));
        } else {
            ::execv(file, const_cast<char* const*>(argv));
        }
        ::_exit(kExecFailed);
    }
    return WaitChild(pid);
}

// One read, retried only on EINTR; it may return a short count, 0 at end of file or -1.
ssize_t ReadSome(int fd, uint8_t* buf, size_t n)
{
    ssize_t r;
    do {
        r = ::read(fd, buf, n);
    } while (r < 0 && errno == EINTR);
    return r;
}

bool IsDirectoryEntry(int dirFd, const dirent* entry)
{
    // Filesystems that do not fill d_type report DT_UNKNOWN. Then fstatat without following links
    // decides, so a link to a directory counts as a file and is unlinked rather than entered.
    if (entry->d_type != DT_UNKNOWN) {
        return entry->d_type == DT_DIR;
    }
    struct stat st{};
    return ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Empties the directory open as dirFd (which it takes over), depth first.
// Removals that fail leave their entries in place.
void RemoveTreeContents(int dirFd)
{
    // On success fdopendir owns dirFd and closedir closes it; on failure it is closed here.
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        if (IsDirectoryEntry(::dirfd(dir), entry)) {
            const int sub = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                // A failed open still tries rmdir, which fails on a directory that is not empty
                // and leaves it in place.
                RemoveTreeContents(sub);
            }
            ::unlinkat(::dirfd(dir), entry->d_name, AT_REMOVEDIR);
        } else {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

}  // namespace

int vsystem(const char* command)
{
    // A null command returns 1. Otherwise the result is the raw wait status of /bin/sh -c command,
    // or -1.
    if (command == nullptr) {
        return 1;
    }
    const char* const argv[] = {"sh", "-c", command, nullptr};
    return RunChild("/bin/sh", argv, false);
}

int msystem(const char* command)
{
    const int status = std::system(command);
    // Gives -1 when system failed or the shell ended by a signal (low seven bits set). Exit codes
    // 126 and 127, the shell's codes for a command it could not run or find, also give -1. Every
    // other exit code, nonzero ones included, gives 0.
    if (status == -1 || (status & 0x7F) != 0) {
        return -1;
    }
    const int code = (status >> 8) & 0xFF;
    return (code == 126 || code == 127) ? -1 : 0;
}

int vsystemArgv(const char* const argv[])
{
    if (argv == nullptr || argv[0] == nullptr) {
        return 1;
    }
    // argv[0] is both the program looked up on PATH and the child's own name.
    return RunChild(argv[0], argv, true);
}

int vsystemArgvRead(const char* const argv[], std::string& output, const std::atomic<bool>* stop, size_t limit)
{
    output.clear();
    if (argv == nullptr || argv[0] == nullptr) {
        return 1;
    }
    int fds[2];
    // Both ends close on exec, so in the child only the dup2 copy on standard output survives
    // exec, since dup2 clears that flag on the copy.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    ChildSignalDefault guard;
    const pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        if (::dup2(writeEnd.get(), STDOUT_FILENO) < 0) {
            ::_exit(kExecFailed);
        }
        ::execvp(argv[0], const_cast<char* const*>(argv));
        ::_exit(kExecFailed);
    }
    // The parent's write end is closed so that the child's exit gives end of file on the read end.
    writeEnd = UniqueFd();
    uint8_t buffer[4096];
    for (;;) {
        // When stop is set the child gets SIGTERM and reading ends; WaitChild then waits for it to
        // exit.
        if (stop != nullptr && stop->load()) {
            ::kill(pid, SIGTERM);
            break;
        }
        pollfd pfd{readEnd.get(), POLLIN, 0};
        // With a stop flag the poll wakes every 100 ms to look at it; without one it blocks until
        // data or hangup.
        const int ready = ::poll(&pfd, 1, stop != nullptr ? 100 : -1);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t got = ReadSome(readEnd.get(), buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        // Bytes past limit are read and dropped, so the pipe keeps draining. For example, with
        // limit 10 and 4 bytes held, a 4096-byte read appends 6.
        const size_t room = limit > output.size() ? limit - output.size() : 0;
        output.append(reinterpret_cast<const char*>(buffer), std::min(room, static_cast<size_t>(got)));
    }
    return WaitChild(pid);
}

int CopyFile(const char* source, const char* target)
{
    // Returns 1 on success and 0 on any failure.
    if (source == nullptr || target == nullptr) {
        return 0;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopyBufferBytes]);
    if (!buffer) {
        return 0;
    }
    UniqueFd in(::open(source, O_RDONLY | O_CLOEXEC));
    if (!in.valid()) {
        return 0;
    }
    // kFileMode applies only when the file is created; an existing target is truncated.
    UniqueFd out(::open(target, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode));
    if (!out.valid()) {
        return 0;
    }
    struct stat written{};
    const bool regular = ::fstat(out.get(), &written) == 0 && S_ISREG(written.st_mode);
    // A failed copy leaves no cut file behind (a full stick keeps no half picture); a
    // device or a file that took the target's name meanwhile is left alone.
    const auto fail = [&] {
        out.reset();
        struct stat now{};
        if (regular && ::lstat(target, &now) == 0 && now.st_dev == written.st_dev && now.st_ino == written.st_ino) {
            ::unlink(target);
        }
        return 0;
    };
    for (;;) {
        const ssize_t got = ReadSome(in.get(), buffer.get(), kCopyBufferBytes);
        if (got < 0) {
            return fail();
        }
        if (got == 0) {
            break;
        }
        if (!WriteAll(out.get(), buffer.get(), static_cast<size_t>(got))) {
            return fail();
        }
    }
    // fsync comes before close so that a copy reported done has been handed to the device, and the
    // result of close is checked too. release hands the descriptor to close, so the reset in fail
    // does not close it again.
    if (::fsync(out.get()) != 0 || ::close(out.release()) != 0) {
        return fail();
    }
    return 1;
}

int rm_dir(const char* path)
{
    if (path == nullptr) {
        return -1;
    }
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A path that is not a directory is removed as a file, and 0 is returned whatever remove
        // gives.
        if (errno == ENOTDIR) {
            ::remove(path);
            return 0;
        }
        std::perror("opendir");
        return -1;
    }
    // The entries go first, then the directory itself. 0 is returned whatever rmdir gives.
    RemoveTreeContents(fd);
    ::rmdir(path);
    return 0;
}

// Adds one and keeps the low byte: 0 gives 1, 254 gives 255, and 255 wraps to 0.
uint8_t idOfSpliceMode(int n) { return static_cast<uint8_t>((n + 1) & 0xFF); }
