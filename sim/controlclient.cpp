// The client side of the board's control socket: what boardctl and the launcher
// send. Kept apart from the board so that a program can talk to a board without
// carrying one.
#include "sim/control.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim {
namespace {

ControlReply fail(std::string e) { return {std::move(e), {}}; }

}  // namespace

// Sends each word on its own line and a blank line after the last word, then reads until the board
// closes the connection. The first line is "ok" or "error TEXT", and the rest is the output.
ControlReply SendControl(const std::string& socket_path, const std::vector<std::string>& args)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL, so a path exactly its size is refused.
    if (socket_path.size() >= sizeof(addr.sun_path)) return fail("socket path too long: " + socket_path);
    std::strcpy(addr.sun_path, socket_path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(std::string("socket: ") + std::strerror(errno));
    // Closes the socket on every return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
        return fail("no board at " + socket_path + ": " + std::strerror(errno));

    std::string msg;
    for (const auto& w : args) {
        // An empty word would read as the blank line that ends the command.
        if (w.empty() || w.find('\n') != std::string::npos) return fail("empty word or line end in a command (wifi takes such a name as hex:BYTES)");
        msg += w;
        msg += '\n';
    }
    msg += '\n';
    size_t off = 0;
    while (off < msg.size()) {
        // MSG_NOSIGNAL turns a closed board into an error instead of a SIGPIPE, and short sends
        // are resumed at off.
        const ssize_t k = ::send(fd, msg.data() + off, msg.size() - off, MSG_NOSIGNAL);
        if (k <= 0) return fail("lost the board");
        off += static_cast<size_t>(k);
    }
    std::string in;
    char buf[8192];
    for (;;) {
        const ssize_t k = ::recv(fd, buf, sizeof(buf), 0);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        in.append(buf, static_cast<size_t>(k));
    }
    const size_t nl = in.find('\n');
    if (nl == std::string::npos) return fail("no answer from the board");
    const std::string head = in.substr(0, nl);
    ControlReply r;
    r.output = in.substr(nl + 1);
    // For "error bad command: x" the error is "bad command: x"; any other head is kept whole.
    if (head != "ok") r.error = head.rfind("error ", 0) == 0 ? head.substr(6) : head;
    return r;
}

}  // namespace sim
