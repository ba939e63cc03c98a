// Simulator backend: board device paths are served by the board process. Each
// open device is one connection to the board's socket; the socket descriptor is
// the descriptor the program sees, so it never collides with a real file.
#include "platform/platio.h"
#include "platform/nocancel.h"
#include "platform/platwire.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <shared_mutex>
#include <sys/ioctl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat {
namespace {

// How long a close waits for the board to release the device.
constexpr int kCloseWaitMs = 2000;

struct Conn {
    std::mutex mtx;              // one request/reply exchange at a time per device
    unsigned unreadReplies = 0;  // replies of requests whose thread was cancelled
};

std::shared_mutex g_table_mtx;
std::map<int, std::shared_ptr<Conn>>& table()
{
    static std::map<int, std::shared_ptr<Conn>> t;
    return t;
}

std::shared_ptr<Conn> find(int fd)
{
    std::shared_lock lock(g_table_mtx);
    auto it = table().find(fd);
    return it == table().end() ? nullptr : it->second;
}

const char* socket_path()
{
    const char* env = std::getenv("SIMBOARD_SOCKET");
    return env && *env ? env : kDefaultBoardSocket;
}

int connect_board()
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const char* path = socket_path();
    if (std::strlen(path) >= sizeof(addr.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::strcpy(addr.sun_path, path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        int e = errno;
        ::close(fd);
        errno = (e == ECONNREFUSED) ? ENXIO : e;  // no board: like a missing device
        return -1;
    }
    return fd;
}

// Waits until the reply starts to arrive. This is the one place an exchange can be
// cancelled (a blocking device read must stay cancellable): no byte of the reply
// has been read yet, so the next exchange can skip it whole.
bool wait_reply(int fd, const NoCancel& quiet)
{
    pollfd p{fd, POLLIN, 0};
    pthread_setcancelstate(quiet.old(), nullptr);
    int k;
    do {
        k = ::poll(&p, 1, -1);
    } while (k < 0 && errno == EINTR);
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    return k > 0;
}

bool recv_reply(int fd, wire::Reply& rp, wire::Bytes& in)
{
    if (!wire::recv_all(fd, &rp, sizeof(rp)) || rp.payload_len > wire::kMaxPayload) return false;
    in.resize(rp.payload_len);
    return wire::recv_all(fd, in.data(), in.size());
}

// One exchange with the board; the result and errno are the device's. The request
// goes out whole and its reply is read whole, so a cancelled thread never leaves
// the connection in the middle of a message.
int64_t exchange(int fd, Conn& c, wire::Op op, unsigned long req, uint64_t value, const wire::Bytes& out,
                 wire::Bytes& in)
{
    std::lock_guard lock(c.mtx);
    NoCancel quiet;
    wire::Reply rp{};
    for (; c.unreadReplies > 0; --c.unreadReplies) {
        if (!recv_reply(fd, rp, in)) {
            errno = EIO;
            return -1;
        }
    }
    wire::Request rq{static_cast<uint32_t>(op), static_cast<uint32_t>(out.size()), req, value};
    if (!wire::send_msg(fd, &rq, sizeof(rq), out.data(), out.size())) {
        errno = EIO;
        return -1;
    }
    ++c.unreadReplies;   // stays counted if the thread is cancelled while it waits
    if (!wait_reply(fd, quiet)) {
        errno = EIO;
        return -1;
    }
    --c.unreadReplies;
    if (!recv_reply(fd, rp, in)) {
        errno = EIO;
        return -1;
    }
    if (rp.result < 0) errno = rp.err;
    return rp.result;
}

// Request and reply buffers of the calling thread, kept between requests so that a
// device request allocates nothing once they have grown.
wire::Bytes& scratch_out()
{
    thread_local wire::Bytes b;
    b.clear();
    return b;
}
wire::Bytes& scratch_in()
{
    thread_local wire::Bytes b;
    b.clear();
    return b;
}

}  // namespace

bool is_board_fd(int fd) { return find(fd) != nullptr; }

int sys_mount(const char* source, const char* target, const char* fstype, unsigned long flags, const void* data)
{
    if (source && std::strcmp(source, kStickDevice) == 0) {
        if (::access(kStickPresent, F_OK) != 0) {
            errno = ENOMEDIUM;
            return -1;
        }
        if (::mount(kStickDir, target, nullptr, MS_BIND, nullptr) != 0) return -1;
        // A bind mount takes the restricting flags of the caller only on a remount.
        const unsigned long restrict = flags & (MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC);
        if (restrict != 0 && ::mount(nullptr, target, nullptr, MS_REMOUNT | MS_BIND | restrict, nullptr) != 0) {
            const int err = errno;
            ::umount2(target, 0);
            errno = err;
            return -1;
        }
        return 0;
    }
    return ::mount(source, target, fstype, flags, data);
}

int sys_umount(const char* target, int flags) { return ::umount2(target, flags); }

int dev_open(const char* path, int flags)
{
    if (!is_board_path(path)) return ::open(path, flags | O_CLOEXEC, 0644);
    int fd = connect_board();
    if (fd < 0) return -1;
    const size_t len = std::strlen(path);
    wire::Hello h{wire::kHelloMagic, static_cast<uint32_t>(flags), static_cast<uint32_t>(len)};
    wire::HelloReply r{};
    if (!wire::send_msg(fd, &h, sizeof(h), path, len) || !wire::recv_all(fd, &r, sizeof(r))) {
        ::close(fd);
        errno = EIO;
        return -1;
    }
    if (r.result < 0) {
        ::close(fd);
        errno = r.err;
        return -1;
    }
    std::unique_lock lock(g_table_mtx);
    table()[fd] = std::make_shared<Conn>();
    return fd;
}

int dev_close(int fd)
{
    std::shared_ptr<Conn> c;
    {
        std::unique_lock lock(g_table_mtx);
        auto it = table().find(fd);
        if (it != table().end()) {
            c = it->second;
            table().erase(it);
        }
    }
    if (c) {
        // The board releases the device when this side stops sending, then closes
        // its end: waiting for that keeps a program's closes in its own order. What
        // arrives meanwhile is the reply of a request whose thread was cancelled.
        ::shutdown(fd, SHUT_WR);
        char scratch[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, kCloseWaitMs) <= 0) break;
            const ssize_t k = ::recv(fd, scratch, sizeof(scratch), 0);
            if (k == 0 || (k < 0 && errno != EINTR)) break;
        }
    }
    return ::close(fd);
}

ssize_t dev_read(int fd, void* buf, size_t n)
{
    auto c = find(fd);
    if (!c) return ::read(fd, buf, n);
    wire::Bytes& in = scratch_in();
    int64_t r = exchange(fd, *c, wire::Op::Read, 0, n, scratch_out(), in);
    if (r < 0) return -1;
    const size_t got = std::min(in.size(), n);
    std::memcpy(buf, in.data(), got);
    return static_cast<ssize_t>(got);
}

ssize_t dev_write(int fd, const void* buf, size_t n)
{
    auto c = find(fd);
    if (!c) return ::write(fd, buf, n);
    if (n > wire::kMaxPayload) {
        errno = EINVAL;
        return -1;
    }
    auto* p = static_cast<const uint8_t*>(buf);
    wire::Bytes& out = scratch_out();
    out.assign(p, p + n);
    return static_cast<ssize_t>(exchange(fd, *c, wire::Op::Write, 0, n, out, scratch_in()));
}

int dev_ioctl(int fd, unsigned long request, void* arg)
{
    auto c = find(fd);
    if (!c) return ::ioctl(fd, request, arg);
    uint64_t value = 0;
    wire::Bytes& out = scratch_out();
    wire::Bytes& in = scratch_in();
    if (!wire::encode_ioctl(request, arg, value, out)) return -1;
    int64_t r = exchange(fd, *c, wire::Op::Ioctl, request, value, out, in);
    if (r < 0) return -1;
    if (!wire::decode_ioctl_reply(request, arg, in)) return -1;
    return static_cast<int>(r);
}

}  // namespace plat
