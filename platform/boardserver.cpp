/*
 * Runs the board end of a device seam: a Unix socket server that hands each connection its own
 * BoardDevice from the caller's opener. The acceptor thread starts one serve thread per
 * connection. That thread reads a hello, opens the device and replies with the shared page's
 * memfd, then answers read, write and ioctl requests until the peer or the server stops. Posted
 * requests run without a reply. Thread-local values tell the device, while it runs, who opened it,
 * the posted number and the host's delay. stop() clears the page's serving flag, cuts power
 * through a futex word in that page, and joins every thread. A process-wide map lets a process
 * call the devices of its own server directly.
 */
#include "platform/boardserver.h"
#include "platform/platio.h"
#include "platform/platwire.h"
#include "platform/seampage.h"

#include <cerrno>
#include <cstddef>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <linux/futex.h>
#include <map>
#include <new>
#include <optional>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace plat {
namespace {

// Set only around the opener or device call on the serving thread, so device code on that thread
// can read them through the static accessors.
thread_local const PeerInfo* t_opening_peer = nullptr;
// 0 means no posted request is running; posted_seq reports one less, so a value of 8 reads as 7.
thread_local uint64_t t_posted_seq = 0;
thread_local HostDelay t_host_delay;

// The name of the program behind a connection: argv[0] of the peer process,
// without its directory.
std::string peer_program(int fd)
{
    // SO_PEERCRED gives the peer's pid. The first NUL-ended field of /proc/<pid>/cmdline is
    // argv[0], so "/usr/bin/app" yields "app"; any failure yields "?".
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid <= 0) return "?";
    std::ifstream in("/proc/" + std::to_string(cred.pid) + "/cmdline");
    std::string arg0;
    if (!std::getline(in, arg0, '\0') || arg0.empty()) return "?";
    const size_t slash = arg0.rfind('/');
    return slash == std::string::npos ? arg0 : arg0.substr(slash + 1);
}

}  // namespace

const PeerInfo* BoardServer::opening_peer() { return t_opening_peer; }

std::optional<uint64_t> BoardServer::posted_seq()
{
    if (t_posted_seq == 0) return std::nullopt;
    return t_posted_seq - 1;
}

HostDelay BoardServer::host_delay() { return t_host_delay; }

bool BoardServer::postable(unsigned long request) const
{
    // Posting is allowed only once the page's owner has set the posted bit. Request 0 is never
    // postable because a zero entry ends the list.
    if (!page_ || request == 0 || (page_->published.load() & wire::kPublishedPosted) == 0) return false;
    for (const auto& r : page_->posted) {
        const uint32_t listed = r.load(std::memory_order_relaxed);
        if (listed == 0) break;
        if (listed == request) return true;
    }
    return false;
}

int BoardDevice::ioctl(unsigned long request, void*)
{
    // Default for every request a device does not override: logged and refused with ENOTTY.
    std::printf("board: unknown request 0x%08lX refused\n", request);
    errno = ENOTTY;
    return -1;
}

ssize_t BoardDevice::read(void*, size_t)
{
    errno = EINVAL;
    return -1;
}

ssize_t BoardDevice::write(const void*, size_t)
{
    errno = EINVAL;
    return -1;
}

// A zero timeout makes this a check without waiting. Devices opened in process have no peer, so
// only the server's stop flag counts.
bool BoardDevice::stopping() const
{
    if (server_stop_ && server_stop_->load()) return true;
    if (peer_fd_ < 0) return false;
    pollfd p{peer_fd_, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

bool BoardDevice::wait_readable(int fd) const
{
    for (;;) {
        if (server_stop_ && server_stop_->load()) return false;
        // The peer's hang-up (or the server shutting the connection down) ends the
        // wait; without a peer the stop flag is looked at every 100 ms.
        pollfd p[2] = {{fd, POLLIN, 0}, {peer_fd_, POLLRDHUP, 0}};
        const bool peer = peer_fd_ >= 0;
        const int k = ::poll(p, peer ? 2 : 1, peer ? -1 : 100);
        // An interrupted poll, or the 100 ms timeout without a peer, loops back to recheck the
        // stop flag.
        if (k < 0 && errno != EINTR) return false;
        if (k <= 0) continue;
        if (peer && (p[1].revents & (POLLRDHUP | POLLHUP | POLLERR))) return false;
        if (p[0].revents & POLLIN) return true;
        // An error or invalid fd on the watched descriptor ends the wait instead of spinning.
        if (p[0].revents & (POLLERR | POLLNVAL)) return false;
    }
}

BoardServer::~BoardServer()
{
    // Threads are joined before the page is unmapped, so no serving thread touches freed memory.
    stop();
    if (page_) ::munmap(page_, wire::kPageBytes);
    if (page_fd_ >= 0) ::close(page_fd_);
}

// A fresh page for each start: programs of an earlier run keep theirs.
bool BoardServer::make_page()
{
    if (page_) ::munmap(page_, wire::kPageBytes);
    if (page_fd_ >= 0) ::close(page_fd_);
    page_ = nullptr;
    // The page lives in an anonymous memfd, so it is passed to programs as a descriptor instead of
    // by path.
    page_fd_ = ::memfd_create("board-page", MFD_CLOEXEC);
    if (page_fd_ < 0) return false;
    void* p = MAP_FAILED;
    if (::ftruncate(page_fd_, static_cast<off_t>(wire::kPageBytes)) == 0)
        p = ::mmap(nullptr, wire::kPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, page_fd_, 0);
    // errno is saved across close so the caller sees why the truncate or map failed.
    if (p == MAP_FAILED) {
        const int e = errno;
        ::close(page_fd_);
        page_fd_ = -1;
        errno = e;
        return false;
    }
    // Placement-new value-initialises the whole page before the magic, version and serving flag
    // are set.
    page_ = new (p) wire::SeamPage{};
    page_->magic = wire::kPageMagic;
    page_->version = wire::kPageVersion;
    page_->serving.store(1);
    return true;
}

void BoardServer::cut_power()
{
    // The exchange makes only the first call wake waiters. FUTEX_WAKE with INT_MAX wakes every
    // thread waiting on the power word in any process that mapped the page.
    if (!page_ || page_->power.exchange(1) != 0) return;
    ::syscall(SYS_futex, &page_->power, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

bool BoardServer::wait_until_unused(std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(mtx_);
            bool open = false;
            // Finished connections leave -1 in conn_fds_, so one open descriptor means still in
            // use. Devices opened in process are not counted.
            for (int fd : conn_fds_) open = open || fd >= 0;
            if (!open) return true;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool BoardServer::start(const std::string& socket_path, DeviceOpener opener)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path exactly its size is refused.
    if (socket_path.size() >= sizeof(addr.sun_path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::strcpy(addr.sun_path, socket_path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (!make_page()) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    ::unlink(socket_path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 64) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    path_ = socket_path;
    opener_ = std::move(opener);
    listen_fd_ = fd;
    stop_ = false;
    // The acceptor starts last, after every field it reads has been set.
    acceptor_ = std::thread([this] { accept_loop(); });
    return true;
}

void BoardServer::stop()
{
    // Leaves the in-process map first, so no new in-process open reaches a stopping server.
    serve_in_process(false);
    // Never started (or already stopped): nothing else to undo, and page_ may be null.
    if (listen_fd_ < 0) return;
    page_->serving.store(0);
    cut_power();
    stop_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    ::close(listen_fd_);
    listen_fd_ = -1;
    std::vector<std::thread> conns;
    {
        std::lock_guard lock(mtx_);
        // Shutting each connection wakes serve threads blocked on reads or in wait_readable.
        for (int fd : conn_fds_) ::shutdown(fd, SHUT_RDWR);
        conns.swap(conns_);
    }
    // Joining happens outside the lock because each serve thread takes mtx_ on its way out.
    for (auto& t : conns) t.join();
    ::unlink(path_.c_str());
}

void BoardServer::accept_loop()
{
    while (!stop_) {
        // stop() shuts the socket down, which ends the wait.
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, -1) <= 0) continue;
        // After stop() shuts the socket down, poll reports a hang-up and the loop ends.
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) break;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mtx_);
        // A connection accepted once stopping has begun is closed, not served.
        if (stop_) {
            ::close(fd);
            break;
        }
        conn_fds_.push_back(fd);
        // Numbers start at 1 and share the counter with in-process opens, so every device gets a
        // distinct number.
        const uint32_t conn = ++next_conn_;
        conns_.emplace_back([this, fd, conn] { serve(fd, conn); });
    }
}

// A posted write: run as the program sent it, logged under the number the program
// gave it, and not answered. The board listed it as one it always takes.
void BoardServer::serve_post(BoardDevice& dev, wire::ServerArg& arg, const wire::Request& rq, const wire::Bytes& in)
{
    // A post has no reply, so a refused or malformed post is only logged.
    if (!postable(rq.request) || !arg.decode(rq.request, 0, in)) {
        std::printf("board: posted request 0x%08llX refused\n", static_cast<unsigned long long>(rq.request));
        return;
    }
    // The program's number is visible through posted_seq during this call only. A post carries no
    // timing, so the host delay is cleared.
    t_posted_seq = rq.value;
    t_host_delay = {};
    errno = 0;
    const int result = dev.ioctl(rq.request, arg.arg());
    t_posted_seq = 0;
    if (result != 0)
        std::printf("board: posted request 0x%08llX failed (%d)\n", static_cast<unsigned long long>(rq.request),
                    result);
    if (after_request_) after_request_();
}

int64_t BoardServer::answer(BoardDevice& dev, wire::ServerArg& arg, const wire::Request& rq, const wire::Bytes& in,
                            wire::Bytes& out)
{
    // Each request starts with an empty reply, a cleared errno and a cleared host delay, so
    // nothing leaks from the previous one.
    out.clear();
    int64_t result = -1;
    errno = 0;
    t_host_delay = {};
    if (rq.thread != 0)
        t_host_delay = {rq.thread, std::chrono::nanoseconds(rq.waited_ns), std::chrono::nanoseconds(rq.pinned_ns),
                        std::chrono::nanoseconds(rq.sent_ns)};
    switch (static_cast<wire::Op>(rq.op)) {
    case wire::Op::Read: {
        // A read asks for at most kMaxPayload bytes, and the reply keeps only the bytes the device
        // returned, none on failure.
        const size_t n = std::min<uint64_t>(rq.value, wire::kMaxPayload);
        out.resize(n);
        result = dev.read(out.data(), n);
        out.resize(result > 0 ? static_cast<size_t>(result) : 0);
        break;
    }
    case wire::Op::Write:
        result = dev.write(in.data(), in.size());
        break;
    case wire::Op::Ioctl: {
        if (!arg.decode(rq.request, rq.value, in)) {
            std::printf("board: malformed request 0x%08llX refused\n", static_cast<unsigned long long>(rq.request));
            errno = EINVAL;
            break;
        }
        result = dev.ioctl(rq.request, arg.arg());
        // Reply data is encoded only when the ioctl succeeded.
        if (result >= 0) arg.encode_reply(out);
        break;
    }
    default:
        errno = EINVAL;
        break;
    }
    // errno is captured before the hook runs and restored after it. A failure that set no errno
    // reports EIO.
    const int err = result < 0 ? (errno ? errno : EIO) : 0;
    if (after_request_) after_request_();
    errno = err;
    return result;
}

namespace {

std::mutex g_in_process_mtx;
std::map<std::string, BoardServer*>& in_process_servers()
{
    static std::map<std::string, BoardServer*> servers;
    return servers;
}

}  // namespace

void BoardServer::serve_in_process(bool on)
{
    std::lock_guard lock(g_in_process_mtx);
    auto& servers = in_process_servers();
    const auto it = servers.find(path_);
    const bool was = it != servers.end() && it->second == this;
    // Registers only a started server, replacing any other entry for the same path. The time hook
    // flips only when membership actually changes.
    if (on && !was && !path_.empty()) {
        servers[path_] = this;
        dev_time_in_process(true);
    } else if (!on && was) {
        servers.erase(it);
        dev_time_in_process(false);
    }
}

BoardServer* BoardServer::in_process(const std::string& socket_path)
{
    std::lock_guard lock(g_in_process_mtx);
    const auto& servers = in_process_servers();
    const auto it = servers.find(socket_path);
    return it == servers.end() ? nullptr : it->second;
}

std::unique_ptr<BoardDevice> BoardServer::open_in_process(const std::string& path, int flags)
{
    uint32_t conn = 0;
    {
        std::lock_guard lock(mtx_);
        conn = ++next_conn_;
    }
    const PeerInfo peer{conn, program_invocation_short_name};
    t_opening_peer = &peer;
    // errno is preset so an opener that returns null without setting it reports ENOENT.
    errno = ENOENT;
    std::unique_ptr<BoardDevice> dev = opener_ ? opener_(path, flags) : nullptr;
    t_opening_peer = nullptr;
    if (!dev) {
        std::printf("board: no device \"%s\"\n", path.c_str());
        if (errno == 0) errno = ENOENT;
        return nullptr;
    }
    // No peer descriptor, so the device stops only on the server's stop flag.
    dev->attach(&stop_, -1);
    return dev;
}

void BoardServer::serve(int fd, uint32_t conn)
{
    wire::Hello h{};
    std::unique_ptr<BoardDevice> dev;
    // A bad magic, a path length of 256 or more, or a short read leaves dev null, so the
    // connection is closed without serving.
    if (wire::recv_all(fd, &h, sizeof(h)) && h.magic == wire::kHelloMagic && h.path_len < 256) {
        std::string path(h.path_len, '\0');
        if (wire::recv_all(fd, path.data(), path.size())) {
            const PeerInfo peer{conn, peer_program(fd)};
            t_opening_peer = &peer;
            errno = ENOENT;
            dev = opener_ ? opener_(path, static_cast<int>(h.flags)) : nullptr;
            t_opening_peer = nullptr;
            wire::HelloReply r{dev ? 0 : -1, dev ? 0 : (errno ? errno : ENOENT), conn,
                               dev ? static_cast<uint32_t>(wire::kPageBytes) : 0};
            if (!dev) std::printf("board: no device \"%s\"\n", path.c_str());
            // The reply carries the page's descriptor only on success. If sending fails, the
            // device is dropped and the loop never runs.
            if (!wire::send_with_fd(fd, &r, sizeof(r), dev ? page_fd_ : -1)) dev.reset();
        }
    }
    if (dev) dev->attach(&stop_, fd);
    wire::Bytes in, out;
    // One argument for the connection's life: a frame's buffers are reused from request to
    // request instead of being mapped and unmapped anew for each.
    wire::ServerArg arg;
    wire::MsgReader reader(fd);
    while (dev && !stop_) {
        wire::Request rq{};
        // The reader uses the offset of payload_len to learn from each header how many payload
        // bytes follow.
        if (!reader.next(&rq, sizeof(rq), offsetof(wire::Request, payload_len), in)) break;
        if (static_cast<wire::Op>(rq.op) == wire::Op::Post) {
            serve_post(*dev, arg, rq, in);
            continue;
        }
        const int64_t result = answer(*dev, arg, rq, in, out);
        wire::Reply rp{result, result < 0 ? errno : 0, static_cast<uint32_t>(out.size())};
        if (!wire::send_msg(fd, &rp, sizeof(rp), out.data(), out.size())) break;
    }
    // The device is destroyed before its slot is marked free, so wait_until_unused returns only
    // after teardown. The descriptor is closed while the lock is held, so stop() cannot shut down
    // a reused number.
    dev.reset();
    std::lock_guard lock(mtx_);
    for (auto& c : conn_fds_)
        if (c == fd) c = -1;
    ::close(fd);
}

}  // namespace plat
