/*
 * The PC's half of the link: it opens a pseudo-terminal master, writes the slave's name to a file
 * for the board's launcher, and speaks frames and XOR-checked blocks on the line. Read is the one
 * timed reader; ReadByte, Drain, RecordSize and block reception all go through it. ReadAll and
 * WriteImage first ask for the record size through TakenOver, and send nothing when no answer
 * comes. Open must succeed first, since every other call uses the master it stores.
 */
#include "tests/hostlink/pcclient.h"

#include "platform/fileio.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace pclink {

// Low byte first, then the XOR: 0x01020304 gives 04 03 02 01 and 04^03^02^01 = 04.
Bytes Frame(uint32_t word)
{
    Bytes f(5);
    for (int i = 0; i < 4; ++i) f[i] = static_cast<uint8_t>(word >> (8 * i));
    f[4] = XorOf(f.data(), 4);
    return f;
}

uint8_t XorOf(const uint8_t* data, size_t n)
{
    // Zero bytes give 0.
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) x ^= data[i];
    return x;
}

Client::~Client()
{
    // nameFile_ is set only once Open has written the file, so only a file this client wrote is
    // removed.
    if (!nameFile_.empty()) ::unlink(nameFile_.c_str());
    if (master_ >= 0) ::close(master_);
}

bool Client::Open(const std::string& simDir, std::string* error)
{
    // O_NOCTTY keeps the master from becoming this process's controlling terminal.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        if (error) *error = std::string("pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    const char* name = ::ptsname(master_);
    if (name == nullptr) {
        if (error) *error = std::string("pseudo-terminal name: ") + std::strerror(errno);
        return false;
    }
    slave_ = name;
    // The line is raw from the start, so that nothing the PC sends before the tool
    // has set it up comes back as an echo.
    termios t{};
    if (::tcgetattr(master_, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(master_, TCSANOW, &t);
    }
    // The board root must exist; its sim directory is made when missing.
    if (::mkdir(simDir.c_str(), 0755) != 0 && errno != EEXIST) {
        if (error) *error = "cannot create " + simDir + ": " + std::strerror(errno);
        return false;
    }
    const std::string nameFile = simDir + "/ttyGS0.pty";
    const std::string line = slave_ + "\n";
    plat::UniqueFd out = plat::open_file(nameFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Closing through release() lets a failed close count as a failed write.
    if (!out || !plat::write_all(out.get(), line.data(), line.size()) || ::close(out.release()) != 0) {
        if (error) *error = "cannot write " + nameFile + ": " + std::strerror(errno);
        return false;
    }
    nameFile_ = nameFile;
    return true;
}

void Client::Send(const Bytes& bytes) { plat::write_all(master_, bytes.data(), bytes.size()); }

Bytes Client::Read(size_t n, Ms limit)
{
    Bytes got;
    const auto end = std::chrono::steady_clock::now() + limit;
    // The time left is worked out again on each pass, so all the waits together stay within
    // `limit`; fewer than n bytes come back on timeout or a poll error.
    while (got.size() < n) {
        const auto left = std::chrono::duration_cast<Ms>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{master_, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        // A hangup with no data means no peer has the slave open; poll again every 20 ms until the
        // deadline.
        if ((p.revents & POLLIN) == 0) {
            // The tool closed its end: nothing more comes until it opens it again.
            if ((p.revents & POLLHUP) != 0) {
                ::usleep(20 * 1000);
                continue;
            }
            break;
        }
        uint8_t buf[4096];
        // Asks only for the bytes still missing, so nothing past n is taken from the line.
        const ssize_t k = ::read(master_, buf, std::min(sizeof buf, n - got.size()));
        if (k > 0) got.insert(got.end(), buf, buf + k);
    }
    return got;
}

std::optional<uint8_t> Client::ReadByte(Ms limit)
{
    const Bytes b = Read(1, limit);
    if (b.empty()) return std::nullopt;
    return b[0];
}

Bytes Client::Drain(Ms quiet)
{
    Bytes all;
    for (;;) {
        // Each pass may wait the whole `quiet` span; the first empty pass ends the drain.
        Bytes b = Read(4096, quiet);
        if (b.empty()) return all;
        all.insert(all.end(), b.begin(), b.end());
    }
}

bool Client::SlaveRaw() const
{
    // A pseudo-terminal has one set of settings, the slave's; the master reads them.
    termios t{};
    // VTIME counts tenths of a second, so 15 is the 1.5 s read timeout the tool sets.
    return ::tcgetattr(master_, &t) == 0 && (t.c_lflag & ICANON) == 0 && t.c_cc[VTIME] == 15;
}

std::optional<uint8_t> Client::Ask(uint32_t word, Ms limit)
{
    SendFrame(word);
    return ReadByte(limit);
}

void Client::Key(uint8_t code, uint8_t kind)
{
    Bytes f = Frame(COM_KEY_EVENT);
    f.push_back(code);
    f.push_back(kind);
    Send(f);
}

std::optional<uint32_t> Client::RecordSize()
{
    SendFrame(COM_RECORD_SIZE);
    const Bytes b = Read(4, kAnswerLimit);
    if (b.size() != 4) return std::nullopt;
    // The four bytes are little-endian, lowest first.
    return static_cast<uint32_t>(b[0]) | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

bool Client::ReceiveBlocks(int count, Bytes& into)
{
    for (int i = 0; i < count; ++i) {
        const Bytes b = Read(sizeof(ComBlock), kAnswerLimit);
        // A short or badly checked block fails the whole reception and gets no acknowledgement.
        if (b.size() != sizeof(ComBlock) || XorOf(b.data(), kComBlockData) != b[kComBlockData]) return false;
        into.insert(into.end(), b.begin(), b.begin() + kComBlockData);
        Send({kComBlockAck});
    }
    return true;
}

Download Client::ReadAll()
{
    Download d;
    if (!TakenOver()) {
        d.refused = true;
        return d;
    }
    SendFrame(COM_SEND_PARAMETERS);
    // This acknowledgement goes out before the first image block; a second one follows before the
    // header.
    Send({kComBlockAck});
    d.imageOk = ReceiveBlocks(kSetPages, d.image);
    Send({kComBlockAck});
    if (!ReceiveBlocks(kComHeaderBlocks, d.header)) return d;
    // The first two header bytes, low first, give the number of records that follow.
    const int count = d.header[0] | d.header[1] << 8;
    for (int n = 0; n < count; ++n) {
        Bytes r;
        if (!ReceiveBlocks(1, r)) return d;
        d.records.push_back(r);
    }
    d.recordsOk = true;
    return d;
}

std::optional<uint8_t> Client::WriteImage(const Bytes& image, bool* refused)
{
    const bool takenOver = TakenOver();
    if (refused != nullptr) *refused = !takenOver;
    if (!takenOver) return std::nullopt;
    SendFrame(COM_RECEIVE_PARAMETERS);
    for (int k = 0; k < kSetPages; ++k) {
        // The image must hold at least kSetPages blocks of data.
        Bytes block(image.begin() + k * kComBlockData, image.begin() + (k + 1) * kComBlockData);
        block.push_back(XorOf(block.data(), kComBlockData));
        bool acked = false;
        // A missing answer is nullopt, which never equals the acknowledgement, so the block is
        // sent again, three times at most.
        for (int attempt = 0; attempt < 3 && !acked; ++attempt) {
            Send(block);
            acked = ReadByte(kBlockAckLimit) == kComBlockAck;
        }
        if (!acked) return std::nullopt;
    }
    // After the last block the store may take up to kStoreLimit before its closing byte.
    return ReadByte(kStoreLimit);
}

}  // namespace pclink
