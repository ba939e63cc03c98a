// Wire format between the simulator backend of the seam and the board process.
// Internal to platform/: program code uses platio.h, the board boardserver.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plat::wire {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kHelloMagic = 0x46424431;  // "FBD1"
inline constexpr uint32_t kMaxPayload = 8U << 20;

// Post: a size-4 ioctl the board answers nothing to (see seampage.h); its value
// is the request's number in the board's log plus one.
enum class Op : uint32_t { Read = 1, Write = 2, Ioctl = 3, Post = 4 };

struct Hello {
    uint32_t magic;
    uint32_t flags;
    uint32_t path_len;
};
// Sent with the board's shared page as an SCM_RIGHTS descriptor when it has one.
struct HelloReply {
    int32_t result;
    int32_t err;
    uint32_t conn;        // the connection's number in the shared page's log
    uint32_t page_bytes;  // size of the shared page, 0 when none comes along
};
struct Request {
    uint32_t op;
    uint32_t payload_len;
    uint64_t request;
    uint64_t value;  // read: byte count; value-form ioctl: the value
    // A request whose answer depends on when it comes (the presence word, the cameras'
    // brightness, the motors, the arc's strike) names the program's thread that sent it (its id in the
    // program's PID namespace) and when it sent it (sent_ns, the monotonic clock); thread 0
    // for any other request. It also tells how long in all the host kept that thread from
    // going on (waited_ns): its waits for a CPU, and the whole time of its exchanges of such
    // requests, which the device answers at once; and what that figure was when the thread
    // last found the device as it would have been without those delays (pinned_ns): the
    // delays before that made no later look late.
    uint32_t thread;
    uint32_t unused;
    uint64_t waited_ns;
    uint64_t pinned_ns;
    int64_t sent_ns;
};
struct Reply {
    int64_t result;
    int32_t err;
    uint32_t payload_len;
};

// The calling thread's id, asked of the kernel once per thread (and again in a forked child).
long thread_id();
// The calling thread's time ready to run but waiting for a CPU since it started, as the
// kernel counts it; 0 where the kernel does not tell. The kernel adds a wait when the thread
// gets its CPU back: a wait that begins as the read returns (a thread is switched out there
// more than anywhere) comes in the next read.
uint64_t cpu_wait_ns();

// Program side: the request payload for an ioctl argument, and copying the
// reply's out-data back into the caller's records. false with errno on a bad argument.
bool encode_ioctl(unsigned long request, void* arg, uint64_t& value, Bytes& payload);
bool decode_ioctl_reply(unsigned long request, void* arg, const Bytes& payload);

// Board side: rebuilds the native argument record from a payload, owns the data
// its pointers point to, and encodes the out-data after the device ran.
class ServerArg {
public:
    ServerArg();
    ~ServerArg();
    bool decode(unsigned long request, uint64_t value, const Bytes& payload);
    void* arg();
    void encode_reply(Bytes& out) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Full-length socket I/O (restarts on EINTR; no SIGPIPE).
bool send_all(int fd, const void* data, size_t n);
// A header and its payload in one send, so the peer is woken once for both.
bool send_msg(int fd, const void* head, size_t head_len, const void* payload, size_t payload_len);
bool recv_all(int fd, void* data, size_t n);
// A header and the payload it announces (its 32-bit length at len_offset in the
// header), small ones in one receive. The peer never has a second message on the
// way before this one is answered, so a receive never takes bytes of the next.
// flags go to the first receive (MSG_DONTWAIT: false with errno EAGAIN when nothing
// came yet, and nothing taken).
bool recv_msg(int fd, void* head, size_t head_len, size_t len_offset, Bytes& payload, int flags = 0);
// The board's side of a connection: messages as the program sends them, several
// possibly on the way at once (posted requests are not answered). Small messages
// come in with one receive; bytes of the next message wait here for the next call.
class MsgReader {
public:
    explicit MsgReader(int fd) : fd_(fd) {}
    // As recv_msg; false at the end of the stream or on an error.
    bool next(void* head, size_t head_len, size_t len_offset, Bytes& payload);

private:
    bool fill(size_t want);
    int fd_;
    uint8_t buf_[4096];
    size_t begin_ = 0, end_ = 0;
};

// A fixed-size message with at most one descriptor alongside; fd_out is -1 when
// none came. The descriptor is close-on-exec.
bool send_with_fd(int fd, const void* data, size_t n, int passed_fd);
bool recv_with_fd(int fd, void* data, size_t n, int& fd_out);

}  // namespace plat::wire
