/*
 * Turns ioctl arguments into byte payloads and back for the link between the program and the board
 * process, and moves framed messages over the socket. On the program side encode_ioctl flattens an
 * argument record by its shape, and decode_ioctl_reply copies the reply's out-data into the
 * caller's own buffers. On the board side ServerArg::decode rebuilds a native record whose
 * pointers point into storage it owns, arg() hands that record to the device, and encode_reply
 * returns only the out-data. The payload carries no tags, so both sides must classify a request
 * the same way through shape_of. The socket helpers restart on EINTR, and MsgReader keeps leftover
 * bytes of one message for the next call.
 */
#include "platform/platwire.h"

#include "platform/platreq.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace plat::wire {
namespace {

// How an argument travels: None sends nothing, Value sends the argument's pointer bits as the
// value, Word sends four bytes, Block sends a length-prefixed buffer, and the last three have
// layouts of their own.
enum class Shape { None, Value, Word, Block, FramePush, BrightWave, I2cRdwr };

// Named requests are tested first; any other request whose type field is not 0xF0 carries nothing,
// and the remaining ones are picked by encoded size, so size 4 becomes Word and size 8 Block.
Shape shape_of(unsigned long req)
{
    if (req == PLAT_I2C_SLAVE || req == PLAT_I2C_WRITE_PROTECT) return Shape::Value;
    if (req == PLAT_I2C_RDWR) return Shape::I2cRdwr;
    if (req == PLAT_WDIOC_KEEPALIVE || req == PLAT_WDIOC_SETPRETIMEOUT || req == PLAT_FB_COPY) return Shape::Word;
    if (RequestType(req) != 0xF0) return Shape::None;
    if (req == PLAT_FRM_PUSH_BACK || req == PLAT_FRM_PUSH_FORE) return Shape::FramePush;
    if (req == PLAT_CAM_BRIGHT_WAVE) return Shape::BrightWave;
    switch (RequestSize(req)) {
    case 4: return Shape::Word;
    case 8: return Shape::Block;
    default: return Shape::None;
    }
}

// Size-8 blocks: the program writes them (dir 1) or the board fills them (dir 2 and
// the frame grabs of dir 3).
bool block_in(unsigned long req) { return RequestDir(req) == 1; }

// Bytes per screen row; any request but PLAT_FRM_PUSH_BACK uses the fore pixel size, and a span of
// rows first..last is the slice from first*pitch up to (last+1)*pitch.
uint32_t push_pitch(unsigned long req)
{
    return req == PLAT_FRM_PUSH_BACK ? kLcdWidth * kBackPixelBytes : kLcdWidth * kForePixelBytes;
}

// Appends raw host-order bytes with no alignment or byte-order conversion, so both ends must share
// the same struct layouts.
class Writer {
public:
    explicit Writer(Bytes& b) : b_(b) {}
    void u32(uint32_t v) { raw(&v, 4); }
    void raw(const void* p, size_t n)
    {
        auto* c = static_cast<const uint8_t*>(p);
        b_.insert(b_.end(), c, c + n);
    }

private:
    Bytes& b_;
};

// Reads a payload front to back; each read either consumes exactly n bytes or fails without
// moving, so a short payload shows up as false rather than a partial copy.
class Reader {
public:
    explicit Reader(const Bytes& b) : b_(b) {}
    bool u32(uint32_t& v) { return raw(&v, 4); }
    bool raw(void* p, size_t n)
    {
        // Written as size minus position so a huge n cannot wrap an addition; pos_ never passes
        // the size.
        if (b_.size() - pos_ < n) return false;
        if (n) std::memcpy(p, b_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    // Returns a pointer into the payload itself instead of copying, valid only while that Bytes
    // lives unchanged.
    const uint8_t* take(size_t n)
    {
        if (b_.size() - pos_ < n) return nullptr;
        const uint8_t* p = b_.data() + pos_;
        pos_ += n;
        return p;
    }

private:
    const Bytes& b_;
    size_t pos_ = 0;
};

// Sets errno and yields false, so a check can end as r.raw(...) || fail(EPROTO).
bool fail(int e)
{
    errno = e;
    return false;
}

// sendmsg(2), restarted on EINTR; no SIGPIPE.
ssize_t send_retrying(int fd, const msghdr& m)
{
    ssize_t k;
    do {
        k = ::sendmsg(fd, &m, MSG_NOSIGNAL);
    } while (k < 0 && errno == EINTR);
    return k;
}

// The row span must lie inside the screen height; first equal to last is a single row.
bool valid_push(const GuiFramePushBlock& b)
{
    return b.pBuffer && b.lFirstRow <= b.lLastRow && b.lLastRow < static_cast<uint32_t>(kLcdHeight);
}

}  // namespace

// value is reset first so every shape but Value sends 0; payload is appended to, not cleared.
bool encode_ioctl(unsigned long req, void* arg, uint64_t& value, Bytes& payload)
{
    Writer w(payload);
    value = 0;
    switch (shape_of(req)) {
    case Shape::None:
        return true;
    case Shape::Value:
        // The argument is sent as a number and never dereferenced.
        value = reinterpret_cast<uintptr_t>(arg);
        return true;
    case Shape::Word: {
        if (!arg) return fail(EFAULT);
        w.raw(arg, 4);
        return true;
    }
    case Shape::Block: {
        if (!arg) return fail(EFAULT);
        auto* b = static_cast<DeviceBlockArg*>(arg);
        // Lengths over kMaxPayload (8 MiB) are refused, the same limit ServerArg::decode applies;
        // a zero length may come without an address.
        if (b->lLength > kMaxPayload || (b->lLength && !b->pAddress)) return fail(EFAULT);
        w.u32(b->lLength);
        // An out-block sends only its length: a 16-byte out-block sends 4 bytes now and gets 16
        // back in the reply.
        if (block_in(req)) w.raw(b->pAddress, b->lLength);
        return true;
    }
    case Shape::FramePush: {
        auto* r = static_cast<GuiFramePushRequest*>(arg);
        // The request only wraps a pointer to a GuiFramePushBlock, checked to be at least that
        // long before it is read.
        if (!r || !r->pAddress || r->lLength < sizeof(GuiFramePushBlock)) return fail(EFAULT);
        auto* b = static_cast<GuiFramePushBlock*>(r->pAddress);
        if (!valid_push(*b)) return fail(EINVAL);
        const uint32_t pitch = push_pitch(req);
        w.u32(b->lPage);
        w.u32(b->lFirstRow);
        w.u32(b->lLastRow);
        // Only the pushed rows travel: rows 10 to 12 with pitch P send 3*P bytes taken from offset
        // 10*P of the frame buffer.
        w.raw(b->pBuffer + static_cast<size_t>(b->lFirstRow) * pitch,
              static_cast<size_t>(b->lLastRow - b->lFirstRow + 1) * pitch);
        return true;
    }
    case Shape::BrightWave: {
        if (!arg) return fail(EFAULT);
        auto* r = static_cast<BrightWaveRequest*>(arg);
        w.u32(r->lIndex);
        w.u32(r->lColumn);
        // Only whether a buffer exists is sent; its contents come back in the reply, sized by
        // lIndex.
        w.u32(r->pBuffer ? 1 : 0);
        return true;
    }
    case Shape::I2cRdwr: {
        auto* d = static_cast<i2c_rdwr_ioctl_data*>(arg);
        // The message count is capped at I2C_RDWR_IOCTL_MAX_MSGS, as ServerArg::decode also
        // checks.
        if (!d || (d->nmsgs && !d->msgs) || d->nmsgs > I2C_RDWR_IOCTL_MAX_MSGS) return fail(EINVAL);
        w.u32(d->nmsgs);
        for (uint32_t i = 0; i < d->nmsgs; ++i) {
            const i2c_msg& m = d->msgs[i];
            if (m.len && !m.buf) return fail(EFAULT);
            w.u32(m.addr);
            w.u32(m.flags);
            w.u32(m.len);
            // Write messages carry their bytes; read messages send only addr, flags and len, and
            // their bytes return in the reply in message order.
            if (!(m.flags & I2C_M_RD)) w.raw(m.buf, m.len);
        }
        return true;
    }
    }
    return true;
}

// Reads out-data in the order encode_reply wrote it and expects arg to be the record given to
// encode_ioctl; a short reply gives EPROTO, while extra bytes are ignored.
bool decode_ioctl_reply(unsigned long req, void* arg, const Bytes& payload)
{
    Reader r(payload);
    switch (shape_of(req)) {
    case Shape::Word:
        // Only a direction with bit 2 set, the board writing, gets a word back.
        if (RequestDir(req) & 2) return r.raw(arg, 4) || fail(EPROTO);
        return true;
    case Shape::Block: {
        auto* b = static_cast<DeviceBlockArg*>(arg);
        if (!block_in(req)) return r.raw(b->pAddress, b->lLength) || fail(EPROTO);
        return true;
    }
    case Shape::BrightWave: {
        auto* w = static_cast<BrightWaveRequest*>(arg);
        // Indexes above 9 expect no data, matching ServerArg::decode, which allocates nothing for
        // them.
        if (w->pBuffer && w->lIndex <= 9) return r.raw(w->pBuffer, BrightWaveLength(w->lIndex)) || fail(EPROTO);
        return true;
    }
    case Shape::I2cRdwr: {
        auto* d = static_cast<i2c_rdwr_ioctl_data*>(arg);
        for (uint32_t i = 0; i < d->nmsgs; ++i) {
            i2c_msg& m = d->msgs[i];
            // Read messages fill their own buffers in order; write messages take nothing from the
            // reply.
            if ((m.flags & I2C_M_RD) && !r.raw(m.buf, m.len)) return fail(EPROTO);
        }
        return true;
    }
    default:
        return true;
    }
}

// Holds one decoded request; the pointers in its records point into data, msgs and bufs, so those
// must stay unresized while arg() is in use.
struct ServerArg::Impl {
    unsigned long req = 0;
    Shape shape = Shape::None;
    uint64_t value = 0;
    uint32_t word = 0;
    DeviceBlockArg block{};
    GuiFramePushBlock push{};
    BrightWaveRequest wave{};
    i2c_rdwr_ioctl_data rdwr{};
    // Grows together with bufs: msgs[i].buf is bufs[i].data().
    std::vector<i2c_msg> msgs;
    std::vector<Bytes> bufs;
    Bytes data;
};

ServerArg::ServerArg() : impl_(std::make_unique<Impl>()) {}
ServerArg::~ServerArg() = default;

// Mirrors encode_ioctl's layout field for field and returns false on any short or oversize
// payload; each call replaces the previous request's storage.
bool ServerArg::decode(unsigned long req, uint64_t value, const Bytes& payload)
{
    Impl& s = *impl_;
    s.req = req;
    s.shape = shape_of(req);
    s.value = value;
    Reader r(payload);
    switch (s.shape) {
    case Shape::None:
    case Shape::Value:
        return true;
    case Shape::Word:
        return r.u32(s.word);
    case Shape::Block: {
        uint32_t len = 0;
        if (!r.u32(len) || len > kMaxPayload) return false;
        // Zero-filled, so an out-block the device fills only partly returns zeros for the rest.
        s.data.assign(len, 0);
        if (block_in(req) && !r.raw(s.data.data(), len)) return false;
        s.block = {s.data.data(), len};
        return true;
    }
    case Shape::FramePush: {
        uint32_t page = 0, first = 0, last = 0;
        if (!r.u32(page) || !r.u32(first) || !r.u32(last)) return false;
        if (first > last || last >= static_cast<uint32_t>(kLcdHeight)) return false;
        const uint32_t pitch = push_pitch(req);
        // A whole screen-sized buffer with only the sent rows filled, so the device sees the same
        // row offsets the program used.
        s.data.assign(static_cast<size_t>(kLcdHeight) * pitch, 0);
        const size_t n = static_cast<size_t>(last - first + 1) * pitch;
        if (!r.raw(s.data.data() + static_cast<size_t>(first) * pitch, n)) return false;
        s.push = {page, first, last, s.data.data()};
        // The device gets a block record pointing at the push record, just as the program's
        // request wrapped its own.
        s.block = {&s.push, sizeof(s.push)};
        return true;
    }
    case Shape::BrightWave: {
        uint32_t has = 0;
        if (!r.u32(s.wave.lIndex) || !r.u32(s.wave.lColumn) || !r.u32(has)) return false;
        // An index over 9 gets an empty buffer.
        s.data.assign(s.wave.lIndex <= 9 ? BrightWaveLength(s.wave.lIndex) : 0, 0);
        s.wave.pBuffer = has ? s.data.data() : nullptr;
        return true;
    }
    case Shape::I2cRdwr: {
        uint32_t n = 0;
        if (!r.u32(n) || n > I2C_RDWR_IOCTL_MAX_MSGS) return false;
        s.msgs.assign(n, i2c_msg{});
        s.bufs.assign(n, Bytes{});
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t addr = 0, flags = 0, len = 0;
            // i2c_msg.len is 16 bits, so longer lengths are refused before the narrowing cast.
            if (!r.u32(addr) || !r.u32(flags) || !r.u32(len) || len > 0xFFFF) return false;
            s.bufs[i].assign(len, 0);
            if (!(flags & I2C_M_RD) && !r.raw(s.bufs[i].data(), len)) return false;
            s.msgs[i] = i2c_msg{static_cast<__u16>(addr), static_cast<__u16>(flags), static_cast<__u16>(len),
                                s.bufs[i].data()};
        }
        // Taken after the loop, once msgs has its final size.
        s.rdwr = {s.msgs.data(), n};
        return true;
    }
    }
    return false;
}

void* ServerArg::arg()
{
    Impl& s = *impl_;
    switch (s.shape) {
    case Shape::None: return nullptr;
    // Hands back the number in pointer form, as the program passed it.
    case Shape::Value: return reinterpret_cast<void*>(static_cast<uintptr_t>(s.value));
    case Shape::Word: return &s.word;
    case Shape::Block:
    case Shape::FramePush: return &s.block;
    case Shape::BrightWave: return &s.wave;
    case Shape::I2cRdwr: return &s.rdwr;
    }
    return nullptr;
}

// Appends out-data after the device ran, in the order decode_ioctl_reply reads it; None, Value and
// FramePush return nothing.
void ServerArg::encode_reply(Bytes& out) const
{
    const Impl& s = *impl_;
    Writer w(out);
    switch (s.shape) {
    case Shape::Word:
        if (RequestDir(s.req) & 2) w.u32(s.word);
        break;
    case Shape::Block:
        if (!block_in(s.req)) w.raw(s.data.data(), s.data.size());
        break;
    case Shape::BrightWave:
        // The whole buffer goes back, BrightWaveLength(lIndex) bytes, or nothing when the index
        // was over 9.
        if (s.wave.pBuffer) w.raw(s.data.data(), s.data.size());
        break;
    case Shape::I2cRdwr:
        for (size_t i = 0; i < s.msgs.size(); ++i)
            if (s.msgs[i].flags & I2C_M_RD) w.raw(s.bufs[i].data(), s.bufs[i].size());
        break;
    default:
        break;
    }
}

namespace {
// Counted on in a forked child, whose threads' copies of their parent's ids are stale.
std::atomic<unsigned> g_forks{0};
}  // namespace

// Caches gettid per thread; a fork bumps g_forks in the child, so the child's thread asks the
// kernel again instead of returning its parent's id.
long thread_id()
{
    struct Id {
        long tid = 0;
        unsigned forks = 0;
    };
    thread_local Id id;
    // The atfork handler is registered once per process, on the first call from any thread; a fork
    // before then leaves no filled cache to go stale.
    static const bool watched = [] {
        ::pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1, std::memory_order_relaxed); });
        return true;
    }();
    (void)watched;
    const unsigned forks = g_forks.load(std::memory_order_relaxed);
    // A tid of 0 means the kernel has not been asked yet on this thread.
    if (id.tid == 0 || id.forks != forks) id = {static_cast<long>(::syscall(SYS_gettid)), forks};
    return id.tid;
}

// One descriptor per thread, reread from offset 0 with pread, so each later call costs one system
// call.
uint64_t cpu_wait_ns()
{
    // The thread's own schedstat file, opened once: its second field is the time spent
    // waiting on a run queue, in nanoseconds.
    struct Counter {
        int fd = -1;
        long tid = 0;
        ~Counter()
        {
            if (fd >= 0) ::close(fd);
        }
    };
    thread_local Counter c;
    const long tid = thread_id();
    if (c.tid != tid) {   // the thread's first call, or a forked child's copy of its parent's
        if (c.fd >= 0) ::close(c.fd);
        c.fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        c.tid = tid;
    }
    // When the open failed, this thread returns 0 from then on without retrying, since c.tid is
    // already set.
    if (c.fd < 0) return 0;
    char text[96];
    // One byte is kept for the terminator.
    const ssize_t n = ::pread(c.fd, text, sizeof(text) - 1, 0);
    if (n <= 0) return 0;
    text[n] = '\0';
    // The run time, then the wait.
    const char* p = std::strchr(text, ' ');
    if (p == nullptr) return 0;
    char* end = nullptr;
    const unsigned long long wait = std::strtoull(p + 1, &end, 10);
    // No digits after the space gives 0; for example "1200 3400 5" yields 3400.
    return end == p + 1 ? 0 : wait;
}

// A zero-byte send counts as failure, as does any error but EINTR.
bool send_all(int fd, const void* data, size_t n)
{
    auto* p = static_cast<const uint8_t*>(data);
    while (n) {
        ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

bool send_msg(int fd, const void* head, size_t head_len, const void* payload, size_t payload_len)
{
    iovec iov[2] = {{const_cast<void*>(head), head_len}, {const_cast<void*>(payload), payload_len}};
    msghdr m{};
    m.msg_iov = iov;
    // Without a payload only the header iovec goes, so no empty payload pointer reaches the
    // kernel.
    m.msg_iovlen = payload_len ? 2 : 1;
    const ssize_t k = send_retrying(fd, m);
    if (k <= 0) return false;
    // A partial send (a large payload): the rest goes out as plain sends.
    const auto sent = static_cast<size_t>(k);
    auto* h = static_cast<const uint8_t*>(head);
    auto* p = static_cast<const uint8_t*>(payload);
    // With a 24-byte header and 100-byte payload: after 10 sent, the remaining 14 header bytes
    // then all 100 payload bytes; after 50 sent, the last 74 payload bytes.
    if (sent < head_len) return send_all(fd, h + sent, head_len - sent) && send_all(fd, p, payload_len);
    return send_all(fd, p + (sent - head_len), payload_len - (sent - head_len));
}

// End of stream before n bytes counts as failure.
bool recv_all(int fd, void* data, size_t n)
{
    auto* p = static_cast<uint8_t*>(data);
    while (n) {
        ssize_t k = ::recv(fd, p, n, 0);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// The first receive asks for up to 1024 bytes whatever head_len is, so it may bring the header and
// part or all of the payload at once.
bool recv_msg(int fd, void* head, size_t head_len, size_t len_offset, Bytes& payload, int flags)
{
    // Room for the header and the payload of every request but the large blocks.
    std::array<uint8_t, 1024> buf;
    // The header must fit the buffer and hold the whole 4-byte length field.
    if (head_len > buf.size() || len_offset + 4 > head_len) return fail(EINVAL);
    ssize_t k;
    do {
        k = ::recv(fd, buf.data(), buf.size(), flags);
    } while (k < 0 && errno == EINTR);
    // A closed peer is reported as EPIPE, apart from errors the receive itself set.
    if (k == 0) return fail(EPIPE);
    if (k < 0) return false;
    auto got = static_cast<size_t>(k);
    if (got < head_len && !recv_all(fd, buf.data() + got, head_len - got)) return false;
    // got now counts at least the header, so have is the payload bytes already in buf.
    got = std::max(got, head_len);
    std::memcpy(head, buf.data(), head_len);
    uint32_t len = 0;
    std::memcpy(&len, buf.data() + len_offset, 4);
    const size_t have = got - head_len;
    // More bytes in hand than announced means the stream is out of step, reported as EPROTO.
    if (len > kMaxPayload || have > len) return fail(EPROTO);
    payload.resize(len);
    if (have) std::memcpy(payload.data(), buf.data() + head_len, have);
    return recv_all(fd, payload.data() + have, len - have);
}

// Has at least `want` bytes buffered (want <= the buffer), receiving more as needed.
bool MsgReader::fill(size_t want)
{
    if (end_ - begin_ >= want) return true;
    // Unread bytes slide to the front so the receive below can fill the buffer's whole tail.
    if (begin_ > 0) {
        std::memmove(buf_, buf_ + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    while (end_ < want) {
        // Takes as much as fits, which may include later messages; those stay between begin_ and
        // end_.
        const ssize_t k = ::recv(fd_, buf_ + end_, sizeof(buf_) - end_, 0);
        if (k == 0) return fail(EPIPE);
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        end_ += static_cast<size_t>(k);
    }
    return true;
}

bool MsgReader::next(void* head, size_t head_len, size_t len_offset, Bytes& payload)
{
    // Same checks as recv_msg, against this reader's 4096-byte buffer.
    if (head_len > sizeof(buf_) || len_offset + 4 > head_len) return fail(EINVAL);
    if (!fill(head_len)) return false;
    std::memcpy(head, buf_ + begin_, head_len);
    begin_ += head_len;
    uint32_t len = 0;
    std::memcpy(&len, static_cast<const uint8_t*>(head) + len_offset, 4);
    if (len > kMaxPayload) return fail(EPROTO);
    payload.resize(len);
    // Only the buffered bytes belonging to this payload are taken; anything after is the next
    // message's start.
    const size_t have = std::min<size_t>(end_ - begin_, len);
    if (have) std::memcpy(payload.data(), buf_ + begin_, have);
    begin_ += have;
    // An emptied buffer restarts at the front, so the next fill needs no memmove.
    if (begin_ == end_) begin_ = end_ = 0;
    // When have is less than len the buffer is now empty, so the rest is read straight into
    // payload with nothing buffered left out of order.
    return recv_all(fd_, payload.data() + have, len - have);
}

// The descriptor rides on the first sendmsg only; if that sends part of data, the rest follows as
// plain sends.
bool send_with_fd(int fd, const void* data, size_t n, int passed_fd)
{
    iovec iov{const_cast<void*>(data), n};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    // A negative passed_fd sends no control message.
    if (passed_fd >= 0) {
        m.msg_control = control;
        m.msg_controllen = sizeof(control);
        cmsghdr* c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &passed_fd, sizeof(int));
    }
    const ssize_t k = send_retrying(fd, m);
    if (k <= 0) return false;
    const auto sent = static_cast<size_t>(k);
    return sent == n || send_all(fd, static_cast<const uint8_t*>(data) + sent, n - sent);
}

bool recv_with_fd(int fd, void* data, size_t n, int& fd_out)
{
    fd_out = -1;
    iovec iov{data, n};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    m.msg_control = control;
    m.msg_controllen = sizeof(control);
    ssize_t k;
    do {
        // MSG_CMSG_CLOEXEC makes a received descriptor close-on-exec from the moment it arrives.
        k = ::recvmsg(fd, &m, MSG_CMSG_CLOEXEC);
    } while (k < 0 && errno == EINTR);
    if (k <= 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
        // Entries too short to hold an int are skipped.
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len >= CMSG_LEN(sizeof(int)))
            std::memcpy(&fd_out, CMSG_DATA(c), sizeof(int));
    }
    const auto got = static_cast<size_t>(k);
    if (got == n || recv_all(fd, static_cast<uint8_t*>(data) + got, n - got)) return true;
    // On a short message the received descriptor is closed, so the caller owns none when this
    // returns false.
    if (fd_out >= 0) ::close(fd_out);
    fd_out = -1;
    return false;
}

}  // namespace plat::wire
