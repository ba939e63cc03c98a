/*
 * Simulates the board's keypad and touch panel input. Keypad presses and releases become raw
 * 16-bit codes in a key ring, either the keypad's own or the one in an attached shared page, and
 * read_codes drains them in the driver's reply layout. The reset flag and power-key state are
 * mirrored to the page. TouchPanel turns each press or release into a four-record event packet
 * held in a queue, with an eventfd that readers wait on. Each class locks its own mtx_ around its
 * state.
 */
#include "sim/keys.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>

namespace sim {
namespace {

std::optional<uint8_t> key_number(std::string_view name)
{
    for (const auto& k : kKeyNames) {
        std::string_view n(k.name);
        if (n.size() != name.size()) continue;
        if (std::equal(n.begin(), n.end(), name.begin(),
                       [](char a, char b) { return a == (b >= 'a' && b <= 'z' ? b - 32 : b); }))
            return k.number;
    }
    return std::nullopt;
}

}  // namespace

std::optional<KeyChord> ParseKeyChord(std::string_view text)
{
    // Without a '+', npos makes substr take the whole text and yields a single-key chord. With
    // one, both halves must name different keys, so "a+b+c" fails because "b+c" names no key.
    const size_t plus = text.find('+');
    auto a = key_number(text.substr(0, plus));
    if (!a) return std::nullopt;
    if (plus == std::string_view::npos) return KeyChord{*a, 0};
    auto b = key_number(text.substr(plus + 1));
    if (!b || *b == *a) return std::nullopt;
    // The driver reports a pair with the lower key number first.
    return KeyChord{std::min(*a, *b), std::max(*a, *b)};
}

uint16_t RawKeyCode(KeyChord chord, bool pressed)
{
    uint16_t code = chord.first & kRawKeyMask;
    // A second key of 0 means a single key. For a pair, the second key goes above kRawSecondShift
    // and kRawPair is set.
    if (chord.second) code |= static_cast<uint16_t>((chord.second & kRawKeyMask) << kRawSecondShift) | kRawPair;
    if (pressed) code |= kRawPressed;
    return code;
}

void Keypad::attach_page(plat::wire::SeamPage* page)
{
    std::lock_guard lock(mtx_);
    plat::wire::KeyRing* ring = page ? &page->keys : &own_ring_;
    // Attaching the same ring again changes nothing. A null page falls back to own_ring_.
    if (ring == ring_) return;
    // What the old queue still holds moves over, oldest first.
    std::array<uint16_t, plat::wire::kKeyRingSlots> left{};
    // The ring holds at most kKeyRingSlots codes, so this buffer takes every pending code.
    const size_t n = plat::wire::take_key_codes(*ring_, left.data(), left.size());
    ring_ = ring;
    page_ = page;
    for (size_t i = 0; i < n; ++i) plat::wire::put_key_code(*ring_, left[i]);
    show_locked();
}

void Keypad::queue_locked(uint16_t code) { plat::wire::put_key_code(*ring_, code); }

void Keypad::show_locked()
{
    if (!page_) return;
    page_->reset_flag.store(v_.reset_flag ? 1 : 0, std::memory_order_release);
    page_->power_key.store(v_.power_key ? 1 : 0, std::memory_order_release);
}

void Keypad::press(KeyChord chord)
{
    std::lock_guard lock(mtx_);
    // Only a lone reset key sets the flag, and only when the reset is armed and not ignored. The
    // flag is published before the code is queued.
    if (chord.first == kKeyReset && !chord.second && v_.reset_armed && !v_.ignore) v_.reset_flag = true;
    show_locked();
    queue_locked(RawKeyCode(chord, true));
}

void Keypad::raw(uint16_t code)
{
    std::lock_guard lock(mtx_);
    queue_locked(code);
}

void Keypad::release(KeyChord chord)
{
    std::lock_guard lock(mtx_);
    queue_locked(RawKeyCode(chord, false));
}

void Keypad::read_codes(uint8_t* buf, size_t len)
{
    if (len < 4) return;
    std::array<uint16_t, plat::wire::kKeyRingSlots> codes{};
    std::lock_guard lock(mtx_);
    // The count is bounded by both the room after the 4-byte header and the ring size, so a len of
    // 10 takes at most 3 codes.
    const auto n = static_cast<uint16_t>(plat::wire::take_key_codes(*ring_, codes.data(), std::min((len - 4) / 2, codes.size())));
    // Reply layout: two zero bytes, then the code count, then the codes, all in native byte order.
    std::memset(buf, 0, 2);
    std::memcpy(buf + 2, &n, 2);
    std::memcpy(buf + 4, codes.data(), 2U * n);
}

uint32_t Keypad::reset_flag()
{
    std::lock_guard lock(mtx_);
    return v_.reset_flag ? 1 : 0;
}

uint32_t Keypad::power_key()
{
    std::lock_guard lock(mtx_);
    return v_.power_key ? 1 : 0;
}

KeypadView Keypad::view()
{
    std::lock_guard lock(mtx_);
    KeypadView v = v_;
    v.queued = plat::wire::queued_key_codes(*ring_);
    return v;
}

void Keypad::power_up()
{
    std::lock_guard lock(mtx_);
    std::array<uint16_t, plat::wire::kKeyRingSlots> dropped{};
    plat::wire::take_key_codes(*ring_, dropped.data(), dropped.size());
    // Power-up empties the queue and resets the view, but a power key still held down stays
    // pressed.
    const bool finger = v_.power_key;
    v_ = KeypadView{};
    v_.power_key = finger;
    show_locked();
}

void TouchPanel::packet_locked(int32_t down, int x, int y)
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    const auto sec = static_cast<uint32_t>(tv.tv_sec);
    const auto usec = static_cast<uint32_t>(tv.tv_usec);
    // Each packet holds the touch key state, then absolute x, then absolute y, then a sync record,
    // all with one timestamp.
    const plat::TouchRecord recs[4] = {{sec, usec, kEvKey, kBtnTouch, down},
                                       {sec, usec, kEvAbs, 0, x},
                                       {sec, usec, kEvAbs, 1, y},
                                       {sec, usec, kEvSyn, 0, 0}};
    // Nobody reading: old packets give way, whole packets at a time.
    while (records_.size() + 4 > kQueueLimit) records_.erase(records_.begin(), records_.begin() + 4);
    records_.insert(records_.end(), std::begin(recs), std::end(recs));
    signal();
}

// If eventfd fails, ready_fd_ is negative, signal does nothing, and a read that has to wait fails
// with EINTR.
TouchPanel::TouchPanel() : ready_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TouchPanel::~TouchPanel()
{
    if (ready_fd_ >= 0) ::close(ready_fd_);
}

void TouchPanel::signal()
{
    if (ready_fd_ >= 0) ::eventfd_write(ready_fd_, 1);
}

void TouchPanel::press(int x, int y)
{
    std::lock_guard lock(mtx_);
    // The clamped position is kept so that the following release reports where the touch was.
    last_x_ = std::clamp(x, 0, plat::kLcdWidth - 1);
    last_y_ = std::clamp(y, 0, plat::kLcdHeight - 1);
    packet_locked(1, last_x_, last_y_);
}

void TouchPanel::release()
{
    std::lock_guard lock(mtx_);
    packet_locked(0, last_x_, last_y_);
}

ssize_t TouchPanel::read(void* buf, size_t n, const std::function<bool(int fd)>& wait)
{
    constexpr size_t kRec = sizeof(plat::TouchRecord);
    if (n < kRec) return errno = EINVAL, -1;
    std::unique_lock lock(mtx_);
    while (records_.empty()) {
        // Nothing queued: the signal is taken back and the reader waits for the next.
        eventfd_t ignored = 0;
        // The counter is drained before waiting, so the wait ends only on a signal given after the
        // queue was seen empty. press, release and wake all signal under this same lock.
        if (ready_fd_ >= 0) ::eventfd_read(ready_fd_, &ignored);
        lock.unlock();
        // The lock is released during the wait so that writers can queue. A false return from wait
        // ends the read with EINTR.
        if (ready_fd_ < 0 || !wait(ready_fd_)) return errno = EINTR, -1;
        lock.lock();
    }
    // Only whole records are copied, so a buffer of two and a half records' size takes at most 2.
    const size_t count = std::min(n / kRec, records_.size());
    auto* out = static_cast<uint8_t*>(buf);
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(out + i * kRec, &records_.front(), kRec);
        records_.pop_front();
    }
    return static_cast<ssize_t>(count * kRec);
}

void TouchPanel::wake()
{
    std::lock_guard lock(mtx_);
    signal();
}

size_t TouchPanel::queued()
{
    std::lock_guard lock(mtx_);
    return records_.size();
}

void TouchPanel::power_up()
{
    std::lock_guard lock(mtx_);
    records_.clear();
    // A release before any press after power-up reports position 0,0.
    last_x_ = last_y_ = 0;
}

}  // namespace sim
