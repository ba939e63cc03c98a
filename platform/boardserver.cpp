#include "platform/boardserver.h"
#include "platform/platwire.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat {

int BoardDevice::ioctl(unsigned long request, void*)
{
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

bool BoardDevice::stopping() const
{
    if (server_stop_ && server_stop_->load()) return true;
    if (peer_fd_ < 0) return false;
    pollfd p{peer_fd_, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

BoardServer::~BoardServer() { stop(); }

bool BoardServer::start(const std::string& socket_path, DeviceOpener opener)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socket_path.size() >= sizeof(addr.sun_path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::strcpy(addr.sun_path, socket_path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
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
    acceptor_ = std::thread([this] { accept_loop(); });
    return true;
}

void BoardServer::stop()
{
    if (listen_fd_ < 0) return;
    stop_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    ::close(listen_fd_);
    listen_fd_ = -1;
    std::vector<std::thread> conns;
    {
        std::lock_guard lock(mtx_);
        for (int fd : conn_fds_) ::shutdown(fd, SHUT_RDWR);
        conns.swap(conns_);
    }
    for (auto& t : conns) t.join();
    ::unlink(path_.c_str());
}

void BoardServer::accept_loop()
{
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mtx_);
        if (stop_) {
            ::close(fd);
            break;
        }
        conn_fds_.push_back(fd);
        conns_.emplace_back([this, fd] { serve(fd); });
    }
}

void BoardServer::serve(int fd)
{
    wire::Hello h{};
    std::unique_ptr<BoardDevice> dev;
    if (wire::recv_all(fd, &h, sizeof(h)) && h.magic == wire::kHelloMagic && h.path_len < 256) {
        std::string path(h.path_len, '\0');
        if (wire::recv_all(fd, path.data(), path.size())) {
            errno = ENOENT;
            dev = opener_ ? opener_(path, static_cast<int>(h.flags)) : nullptr;
            wire::HelloReply r{dev ? 0 : -1, dev ? 0 : (errno ? errno : ENOENT)};
            if (!dev) std::printf("board: no device \"%s\"\n", path.c_str());
            if (!wire::send_all(fd, &r, sizeof(r))) dev.reset();
        }
    }
    if (dev) dev->attach(&stop_, fd);
    wire::Bytes in, out;
    while (dev && !stop_) {
        wire::Request rq{};
        if (!wire::recv_all(fd, &rq, sizeof(rq)) || rq.payload_len > wire::kMaxPayload) break;
        in.resize(rq.payload_len);
        if (!wire::recv_all(fd, in.data(), in.size())) break;
        out.clear();
        int64_t result = -1;
        errno = 0;
        switch (static_cast<wire::Op>(rq.op)) {
        case wire::Op::Read: {
            const size_t n = std::min<uint64_t>(rq.value, wire::kMaxPayload);
            out.resize(n);
            result = dev->read(out.data(), n);
            out.resize(result > 0 ? static_cast<size_t>(result) : 0);
            break;
        }
        case wire::Op::Write:
            result = dev->write(in.data(), in.size());
            break;
        case wire::Op::Ioctl: {
            wire::ServerArg arg;
            if (!arg.decode(rq.request, rq.value, in)) {
                std::printf("board: malformed request 0x%08llX refused\n",
                            static_cast<unsigned long long>(rq.request));
                errno = EINVAL;
                break;
            }
            result = dev->ioctl(rq.request, arg.arg());
            if (result >= 0) arg.encode_reply(out);
            break;
        }
        default:
            errno = EINVAL;
            break;
        }
        wire::Reply rp{result, result < 0 ? (errno ? errno : EIO) : 0, static_cast<uint32_t>(out.size())};
        if (!wire::send_msg(fd, &rp, sizeof(rp), out.data(), out.size())) break;
    }
    dev.reset();
    std::lock_guard lock(mtx_);
    for (auto& c : conn_fds_)
        if (c == fd) c = -1;
    ::close(fd);
}

}  // namespace plat
