/*
 * Simulates a clock chip with the PCF8563 register layout. Its time registers are not stored: they
 * are computed on each read from the host clock plus offset_, with weekday_offset_ shifting the
 * weekday. A write to registers 0x02-0x08 recomputes both offsets, while the other registers are
 * kept in other_. When a shared page is attached, the register pointer lives there, and
 * show_locked publishes the offsets, the low-voltage flag and the answered state under a sequence
 * count. mtx_ guards all state, and the _locked methods expect it to be held.
 */
#include "sim/i2c_rtc.h"

#include <algorithm>
#include <cerrno>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include "platform/platreq.h"

namespace sim {

namespace {

constexpr uint8_t kRegSeconds = 0x02;
constexpr uint8_t kRegYear = 0x08;
constexpr uint8_t kLowVoltageBit = 0x80;
constexpr uint8_t kCenturyBit = 0x80;

// Decodes packed BCD, so 0x59 gives 59. Bits outside the field must be masked off by the caller.
int FromBcd(uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); }

class RtcDevice : public plat::BoardDevice {
public:
    explicit RtcDevice(std::shared_ptr<I2cRtc> chip) : chip_(std::move(chip)) {}

    int ioctl(unsigned long request, void* arg) override
    {
        switch (request) {
        case plat::PLAT_I2C_SLAVE:
            // The address is only range-checked, not kept, because transfer checks each message's
            // own address.
            if (reinterpret_cast<uintptr_t>(arg) > 0x7F) {
                errno = EINVAL;
                return -1;
            }
            return 0;
        case plat::PLAT_I2C_RDWR: return chip_->transfer(arg);
        default: return plat::BoardDevice::ioctl(request, arg);
        }
    }

private:
    std::shared_ptr<I2cRtc> chip_;
};

}  // namespace

I2cRtc::I2cRtc() = default;

// While the clock is frozen, host time stays at the moment of freezing, so the chip's time stands
// still.
time_t I2cRtc::host_now() const { return frozen_ ? frozen_host_ : std::time(nullptr); }

void I2cRtc::set_frozen(bool frozen)
{
    std::lock_guard lock(mtx_);
    if (frozen == frozen_) return;
    const time_t now = std::time(nullptr);
    // Example: frozen at host time 1000 and resumed at 1030, offset_ drops by 30, so the clock
    // resumes from the time it showed while frozen.
    if (frozen) frozen_host_ = now;
    else offset_ += frozen_host_ - now;   // resume from the time shown while frozen
    frozen_ = frozen;
    show_locked();
}

std::unique_ptr<plat::BoardDevice> I2cRtc::open() { return std::make_unique<RtcDevice>(shared_from_this()); }

void I2cRtc::attach_page(plat::wire::SeamPage* page)
{
    std::lock_guard lock(mtx_);
    // Before switching pages, the pointer is taken back from the old page, where programs may have
    // moved it.
    if (page_) pointer_ = static_cast<uint8_t>(page_->clock.pointer.load() % kRtcRegisters);
    page_ = page;
    if (page_) page_->clock.pointer.store(pointer_);
    show_locked();
}

// Every change of the chip reaches the page before the request or call that made it
// returns. A stopped or absent chip is answered by the board alone.
void I2cRtc::show_locked()
{
    if (!page_) return;
    plat::wire::ClockImage& c = page_->clock;
    // The count is odd while the fields change and even afterwards. A reader that sees the same
    // even count before and after its loads has a consistent image, and the release fence orders
    // the odd count before the field stores.
    const uint32_t seq = c.sequence.load(std::memory_order_relaxed);
    c.sequence.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    c.answered.store(absent_ || frozen_ ? 0 : 1, std::memory_order_relaxed);
    c.address.store(kRtcI2cAddress, std::memory_order_relaxed);
    c.offset.store(offset_, std::memory_order_relaxed);
    c.weekday_offset.store(weekday_offset_, std::memory_order_relaxed);
    c.low_voltage.store(low_voltage_ ? 1 : 0, std::memory_order_relaxed);
    c.sequence.store(seq + 2, std::memory_order_release);
}

std::array<uint8_t, kRtcRegisters> I2cRtc::registers_locked() const
{
    // The non-time registers come from other_, and registers 0x02-0x08 are filled in fresh from
    // the current time.
    std::array<uint8_t, kRtcRegisters> r = other_;
    uint8_t time[plat::wire::kClockTimeRegisters];
    plat::wire::clock_time_registers(host_now() + offset_, weekday_offset_, low_voltage_, time);
    std::copy(std::begin(time), std::end(time), r.begin() + kRegSeconds);
    return r;
}

void I2cRtc::write_registers_locked(uint8_t first, const uint8_t* data, size_t len)
{
    std::array<uint8_t, kRtcRegisters> r = registers_locked();
    const int weekdayBefore = r[0x06];
    bool timeWritten = false;
    for (size_t i = 0; i < len; ++i) {
        // Register numbers wrap at 16, so a write starting at 0x0F continues at 0x00.
        const uint8_t reg = static_cast<uint8_t>((first + i) % kRtcRegisters);
        r[reg] = data[i];
        // Bytes written to time registers only feed the offset computation and are never stored.
        if (reg >= kRegSeconds && reg <= kRegYear) timeWritten = true;
        else other_[reg] = data[i];
        // Writing the seconds register sets the low-voltage flag from bit 7, so a write with bit 7
        // clear clears the flag.
        if (reg == kRegSeconds) low_voltage_ = (data[i] & kLowVoltageBit) != 0;
    }
    // Only a write that touched a time register changes offset_, computed from the written bytes
    // merged over the current time in r.
    if (!timeWritten) return;
    std::tm tm{};
    tm.tm_sec = FromBcd(r[0x02] & 0x7F);
    tm.tm_min = FromBcd(r[0x03] & 0x7F);
    tm.tm_hour = FromBcd(r[0x04] & 0x3F);
    tm.tm_mday = FromBcd(r[0x05] & 0x3F);
    tm.tm_mon = FromBcd(r[0x07] & 0x1F) - 1;
    // With the century bit set, years 00-99 map to tm_year 0-99 (19xx); otherwise they map to
    // 100-199 (20xx).
    tm.tm_year = FromBcd(r[0x08]) + ((r[0x07] & kCenturyBit) ? 0 : 100);
    const time_t host = host_now();
    offset_ = timegm(&tm) - host;
    // The weekday register counts on its own from what was written.
    std::tm real{};
    const time_t t = host + offset_;
    gmtime_r(&t, &real);
    // If the write covered register 0x06, the written weekday is kept; otherwise the weekday shown
    // before the write is kept. Example: writing 3 on a date that falls on weekday 5 gives
    // weekday_offset_ -2.
    const int written = (first <= 0x06 && first + len > 0x06) ? (r[0x06] & 0x07) : weekdayBefore;
    weekday_offset_ = written - real.tm_wday;
}

int I2cRtc::transfer(void* arg)
{
    auto* rdwr = static_cast<i2c_rdwr_ioctl_data*>(arg);
    if (!rdwr || (rdwr->nmsgs && !rdwr->msgs)) {
        errno = EINVAL;
        return -1;
    }
    std::lock_guard lock(mtx_);
    // Programs that read the time through the page moved the pointer there.
    if (page_) pointer_ = static_cast<uint8_t>(page_->clock.pointer.load() % kRtcRegisters);
    // Runs on every return, errors included, so the page always ends up with this transfer's
    // pointer and state.
    struct Shown {
        I2cRtc& chip;
        ~Shown()
        {
            if (!chip.page_) return;
            chip.page_->clock.pointer.store(chip.pointer_);
            chip.show_locked();
        }
    } shown{*this};
    for (__u32 m = 0; m < rdwr->nmsgs; ++m) {
        i2c_msg& msg = rdwr->msgs[m];
        // An absent chip fails like a wrong address, with ENXIO. Earlier messages of the same
        // transfer have already taken effect.
        if (absent_ || msg.addr != kRtcI2cAddress) {
            errno = ENXIO;
            return -1;
        }
        if (msg.flags & I2C_M_RD) {
            const auto r = registers_locked();
            for (__u16 i = 0; i < msg.len; ++i) msg.buf[i] = r[(pointer_ + i) % kRtcRegisters];
            pointer_ = static_cast<uint8_t>((pointer_ + msg.len) % kRtcRegisters);
            continue;
        }
        // A zero-length write changes nothing, not even the pointer.
        if (msg.len == 0) continue;
        pointer_ = static_cast<uint8_t>(msg.buf[0] % kRtcRegisters);
        if (msg.len > 1) {
            write_registers_locked(pointer_, msg.buf + 1, msg.len - 1u);
            // Example: a write at 0x02 with 7 data bytes leaves the pointer at 0x09.
            pointer_ = static_cast<uint8_t>((pointer_ + msg.len - 1) % kRtcRegisters);
        }
    }
    return static_cast<int>(rdwr->nmsgs);
}

void I2cRtc::set_time(const std::tm& t)
{
    std::lock_guard lock(mtx_);
    std::tm copy = t;
    offset_ = timegm(&copy) - host_now();
    // Resetting the weekday offset makes the weekday follow the date that was set.
    weekday_offset_ = 0;
    show_locked();
}

std::tm I2cRtc::now() const
{
    std::lock_guard lock(mtx_);
    const time_t t = host_now() + offset_;
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}

void I2cRtc::set_low_voltage(bool on)
{
    std::lock_guard lock(mtx_);
    low_voltage_ = on;
    show_locked();
}

bool I2cRtc::low_voltage() const
{
    std::lock_guard lock(mtx_);
    return low_voltage_;
}

void I2cRtc::set_absent(bool absent)
{
    std::lock_guard lock(mtx_);
    absent_ = absent;
    show_locked();
}

std::array<uint8_t, kRtcRegisters> I2cRtc::registers() const
{
    std::lock_guard lock(mtx_);
    return registers_locked();
}

std::shared_ptr<I2cRtc> MakeI2cRtc() { return std::make_shared<I2cRtc>(); }

}  // namespace sim
