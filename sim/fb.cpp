/*
 * Implements the frame buffer device and the picture it puts on the LCD. Each open builds an
 * FbDevice with its own write position, starting at zero, and marks the buffer open with the
 * written count reset; writes fill the shared buffer from that position. The PLAT_FB_COPY request
 * switches the copy on or off. overlay then gives the display either the latest player frame
 * received since the copy came on, or the buffer itself, scaled to the show rectangle. One mutex
 * guards all FrameBuffer state.
 */
#include "sim/fb.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platreq.h"

namespace sim {

namespace {

class FbDevice : public plat::BoardDevice {
public:
    explicit FbDevice(FrameBuffer& fb) : fb_(fb) { fb_.opened(); }
    ~FbDevice() override { fb_.closed(); }

    ssize_t write(const void* buf, size_t n) override { return fb_.write(buf, n, position_); }
    int ioctl(unsigned long req, void* arg) override
    {
        // Any code other than PLAT_FB_COPY is logged and fails with ENOTTY; a null argument fails
        // with EFAULT.
        if (req != plat::PLAT_FB_COPY) {
            std::printf("board: %s: unknown request 0x%08lX refused\n", plat::kDevFb, req);
            std::fflush(stdout);
            errno = ENOTTY;
            return -1;
        }
        if (!arg) {
            errno = EFAULT;
            return -1;
        }
        uint32_t word = 0;
        // Any nonzero word switches the copy on.
        std::memcpy(&word, arg, sizeof word);
        fb_.set_copy(word != 0);
        return 0;
    }

private:
    FrameBuffer& fb_;
    size_t position_ = 0;
};

}  // namespace

std::vector<uint8_t> FitToShowArea(int w, int h, const uint8_t* rgb)
{
    std::vector<uint8_t> out(static_cast<size_t>(kFbShowW) * kFbShowH * 3, 0);
    if (w <= 0 || h <= 0 || !rgb) return out;
    // One scale for both sides, so the picture keeps its shape.
    const double scale = std::min(static_cast<double>(kFbShowW) / w, static_cast<double>(kFbShowH) / h);
    // Scaling picks the nearest pixel. A 400 x 240 picture gives scale 1.25 and fills 500 x 300
    // exactly; 640 x 480 gives 0.625, a 400 x 300 picture centred at x offset 50.
    const int dw = std::max(1, static_cast<int>(w * scale));
    const int dh = std::max(1, static_cast<int>(h * scale));
    const int ox = (kFbShowW - dw) / 2, oy = (kFbShowH - dh) / 2;
    for (int y = 0; y < dh; ++y) {
        // Each output pixel takes the source pixel at its position divided by the scale, held
        // inside the picture.
        const int sy = std::min(h - 1, static_cast<int>(y / scale));
        for (int x = 0; x < dw; ++x) {
            const int sx = std::min(w - 1, static_cast<int>(x / scale));
            const uint8_t* s = rgb + (static_cast<size_t>(sy) * w + sx) * 3;
            uint8_t* d = out.data() + (static_cast<size_t>(oy + y) * kFbShowW + ox + x) * 3;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
    return out;
}

void FrameBuffer::set_absent(bool absent)
{
    std::lock_guard lock(mtx_);
    v_.absent = absent;
}

std::unique_ptr<plat::BoardDevice> FrameBuffer::open()
{
    {
        std::lock_guard lock(mtx_);
        if (v_.absent) {
            errno = ENOENT;
            return nullptr;
        }
    }
    return std::make_unique<FbDevice>(*this);
}

void FrameBuffer::power_up()
{
    std::lock_guard lock(mtx_);
    v_.copy = false;
    v_.written = 0;
    std::fill(buffer_.begin(), buffer_.end(), 0);
    frame_.clear();
    frame_since_copy_ = false;
}

void FrameBuffer::opened()
{
    std::lock_guard lock(mtx_);
    v_.open = true;
    v_.written = 0;
}

void FrameBuffer::closed()
{
    std::lock_guard lock(mtx_);
    v_.open = false;
}

ssize_t FrameBuffer::write(const void* buf, size_t n, size_t& position)
{
    std::lock_guard lock(mtx_);
    // Writes stop at the buffer's end: from position kFbBytes - 10, a 100-byte write stores 10 and
    // returns 10, and the next write fails with ENOSPC.
    if (position >= kFbBytes) {
        errno = ENOSPC;
        return -1;
    }
    const size_t k = std::min(n, kFbBytes - position);
    std::memcpy(buffer_.data() + position, buf, k);
    position += k;
    v_.written = std::max(v_.written, position);
    return static_cast<ssize_t>(k);
}

void FrameBuffer::set_copy(bool on)
{
    std::lock_guard lock(mtx_);
    // Only a switch from off to on is counted. It also forgets any earlier player frame, so the
    // buffer shows until a new frame arrives.
    if (on && !v_.copy) {
        ++v_.copies;
        frame_since_copy_ = false;
    }
    v_.copy = on;
}

void FrameBuffer::player_frame(int w, int h, std::vector<uint8_t> rgb)
{
    // The scaling runs before the lock is taken. Frames are counted in even while the copy is off,
    // and are then dropped.
    std::vector<uint8_t> fitted = FitToShowArea(w, h, rgb.data());
    std::lock_guard lock(mtx_);
    ++v_.frames_in;
    if (!v_.copy) return;
    frame_ = std::move(fitted);
    frame_since_copy_ = true;
    ++v_.frames;
}

bool FrameBuffer::overlay(LcdOverlay& out)
{
    std::lock_guard lock(mtx_);
    if (!v_.copy) return false;
    out.x = kFbShowX;
    out.y = kFbShowY;
    out.w = kFbShowW;
    out.h = kFbShowH;
    if (frame_since_copy_) {
        out.rgb = frame_;
    } else {
        out.rgb = FitToShowArea(kFbWidth, kFbHeight, buffer_.data());
    }
    return true;
}

FbView FrameBuffer::view()
{
    std::lock_guard lock(mtx_);
    return v_;
}

}  // namespace sim
