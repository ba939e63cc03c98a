/*
 * Feeds the board's frame buffer with video from an outside player. PlayerFeed::start writes the
 * player's config, which sends yuv4mpeg output to a FIFO, links the system player into mnt,
 * creates the FIFO and starts a reader thread. That thread polls the FIFO and hands the bytes to a
 * Y4mReader. The reader parses the stream header, gathers each FRAME's three planes, converts them
 * to RGB and passes each picture to FrameBuffer::player_frame through its sink. When a writer
 * closes, the thread reopens the FIFO for the next one, until stop is called.
 */
#include "sim/player.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim/fb.h"

namespace fs = std::filesystem;

namespace sim {

std::string PlayerConfig(const std::string& fifo)
{
    // Video out as yuv4mpeg into the board's FIFO; no remote-control daemon, no
    // keyboard of the console (the program steers the player through its pipe).
    return "vo=yuv4mpeg:file=" + fifo + "\n" +
           "nolirc=yes\n"
           "quiet=yes\n"
           "noconsolecontrols=yes\n"
           "nojoystick=yes\n";
}

// ---- yuv4mpeg -------------------------------------------------------------------------

namespace {

uint8_t Clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Returns atoi of the text after the first " <key>", or 0 when the key is absent: "YUV4MPEG2 W640
// H480" gives 640 for 'W' and 480 for 'H'.
int Param(const std::string& line, char key)
{
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        if (line[i] == ' ' && line[i + 1] == key) return std::atoi(line.c_str() + i + 2);
    }
    return 0;
}

// Frames larger than this are not a stream we understand.
constexpr int kMaxSide = 4096;

}  // namespace

void Y4mReader::reset()
{
    state_ = State::Header;
    line_.clear();
    have_ = 0;
}

// Bytes may split anywhere across calls: header and FRAME lines build up in line_, capped at 256
// characters, and frame bytes are copied in chunks until the frame buffer is full.
void Y4mReader::feed(const uint8_t* data, size_t n)
{
    size_t i = 0;
    while (i < n) {
        if (state_ == State::Frame) {
            const size_t k = std::min(n - i, frame_.size() - have_);
            std::memcpy(frame_.data() + have_, data + i, k);
            have_ += k;
            i += k;
            if (have_ == frame_.size()) {
                frame_done();
                state_ = State::FrameLine;
            }
            continue;
        }
        const char c = static_cast<char>(data[i++]);
        if (c != '\n') {
            if (line_.size() < 256) line_ += c;
            continue;
        }
        if (state_ == State::Header) {
            if (line_.rfind("YUV4MPEG2", 0) == 0) {
                w_ = Param(line_, 'W');
                h_ = Param(line_, 'H');
                // A header with a missing or oversized side leaves the reader in Header, so frames
                // are skipped until a usable header arrives. For 640x480 the buffer is 307200 luma
                // bytes plus 2*320*240 chroma bytes, 460800 in all.
                if (w_ > 0 && h_ > 0 && w_ <= kMaxSide && h_ <= kMaxSide) {
                    const size_t cw = static_cast<size_t>(w_ + 1) / 2, ch = static_cast<size_t>(h_ + 1) / 2;
                    frame_.assign(static_cast<size_t>(w_) * h_ + 2 * cw * ch, 0);
                    state_ = State::FrameLine;
                }
            }
        } else if (line_.rfind("FRAME", 0) == 0) {
            have_ = 0;
            state_ = State::Frame;
        } else if (line_.rfind("YUV4MPEG2", 0) == 0) {
            // A new stream without a gap between the writers.
            state_ = State::Header;
            // The line is moved out and fed again with its newline, so the Header branch parses
            // it; line_ must be empty first because feed appends to it.
            line_ += '\n';
            std::string again = std::move(line_);
            line_.clear();
            feed(reinterpret_cast<const uint8_t*>(again.data()), again.size());
        }
        // In FrameLine, any line other than FRAME or a new header is dropped.
        line_.clear();
    }
}

void Y4mReader::frame_done()
{
    const size_t cw = static_cast<size_t>(w_ + 1) / 2, ch = static_cast<size_t>(h_ + 1) / 2;
    const uint8_t* Y = frame_.data();
    const uint8_t* U = Y + static_cast<size_t>(w_) * h_;
    const uint8_t* V = U + cw * ch;
    std::vector<uint8_t> rgb(static_cast<size_t>(w_) * h_ * 3);
    for (int y = 0; y < h_; ++y) {
        for (int x = 0; x < w_; ++x) {
            // One chroma sample covers each 2x2 block of pixels, which is why the planes hold
            // (w+1)/2 by (h+1)/2 samples.
            const size_t c = static_cast<size_t>(y / 2) * cw + x / 2;
            // Integer BT.601 studio-range conversion with coefficients scaled by 256; the +128
            // rounds before the shift.
            const int yy = (Y[static_cast<size_t>(y) * w_ + x] - 16) * 298;
            const int u = U[c] - 128, v = V[c] - 128;
            uint8_t* d = rgb.data() + (static_cast<size_t>(y) * w_ + x) * 3;
            d[0] = Clamp((yy + 409 * v + 128) >> 8);
            d[1] = Clamp((yy - 100 * u - 208 * v + 128) >> 8);
            d[2] = Clamp((yy + 516 * u + 128) >> 8);
        }
    }
    sink_(ctx_, w_, h_, std::move(rgb));
}

// ---- the feed ---------------------------------------------------------------------------

bool PlayerFeed::start(const std::string& root, FrameBuffer& fb)
{
    // Stopping first joins any earlier reader thread before fb_ and thread_ are replaced.
    stop();
    fb_ = &fb;
    const fs::path sim = fs::path(root) / "sim";
    const fs::path home = sim / kPlayerHomeDir;
    std::error_code ec;
    fs::create_directories(home, ec);
    fs::create_directories(fs::path(root) / "mnt", ec);
    std::ofstream(home / "config") << PlayerConfig(std::string("/dev/sim/") + kPlayerFifoName);
    // ./mplayer in the working directory: the system player, unless the instance
    // already has one (or a test took it away after the start).
    const fs::path link = fs::path(root) / "mnt" / "mplayer";
    if (!fs::exists(fs::symlink_status(link)) && fs::exists(kSystemPlayer)) fs::create_symlink(kSystemPlayer, link, ec);

    const std::string fifo = (sim / kPlayerFifoName).string();
    ::unlink(fifo.c_str());
    if (::mkfifo(fifo.c_str(), 0600) != 0) return false;
    stop_ = false;
    thread_ = std::thread([this, fifo] { run(fifo); });
    return true;
}

void PlayerFeed::stop()
{
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void PlayerFeed::run(std::string fifo)
{
    Y4mReader reader(
        [](void* ctx, int w, int h, std::vector<uint8_t> rgb) {
            static_cast<FrameBuffer*>(ctx)->player_frame(w, h, std::move(rgb));
        },
        fb_);
    std::vector<uint8_t> buf(1 << 16);
    while (!stop_) {
        // A non-blocking open of the read end returns without waiting for a writer; if the open
        // fails, the thread ends.
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        reader.reset();
        bool writer_gone = false;
        while (!stop_ && !writer_gone) {
            pollfd p{fd, POLLIN, 0};
            // The 100 ms timeout lets the loop check stop_ even when no data arrives.
            const int r = ::poll(&p, 1, 100);
            if (r <= 0) continue;
            const ssize_t k = ::read(fd, buf.data(), buf.size());
            if (k > 0) {
                reader.feed(buf.data(), static_cast<size_t>(k));
            } else if (k == 0 || (errno != EAGAIN && errno != EINTR)) {
                writer_gone = true;  // the player closed its end: wait for the next one
            }
        }
        ::close(fd);
    }
}

}  // namespace sim
