// The board's clock chip (PCF8563 register layout at address 0x51 on bus 0),
// answering Linux i2c-dev requests (I2C_SLAVE, I2C_RDWR). The time registers
// 0x02-0x08 are BCD and tick from the host clock plus an offset that register
// writes set; seconds bit 7 is the low-voltage flag, cleared by writing the
// seconds. The host clock itself is never changed.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>

#include "platform/boardserver.h"
#include "platform/seampage.h"

namespace sim {

inline constexpr uint16_t kRtcI2cAddress = 0x51;
inline constexpr int kRtcRegisters = 16;

class I2cRtc : public std::enable_shared_from_this<I2cRtc> {
public:
    I2cRtc();

    std::unique_ptr<plat::BoardDevice> open();
    // The board's shared page: from here on the chip shows its time there (programs
    // read it without a round trip) and keeps its register pointer there. null detaches.
    void attach_page(plat::wire::SeamPage* page);

    // ---- Control and fault injection ----
    // Sets the chip's time (UTC broken-down, tm_year from 1900, any year 1900-2099).
    void set_time(const std::tm& t);
    std::tm now() const;
    void set_low_voltage(bool on);
    bool low_voltage() const;
    // A chip that does not answer at all.
    void set_absent(bool absent);
    // Stops (and restarts) the clock, so that a test reads a fixed time.
    void set_frozen(bool frozen);
    // Raw register read-out (registers 0x00-0x0F).
    std::array<uint8_t, kRtcRegisters> registers() const;

    int transfer(void* rdwr);

private:
    std::array<uint8_t, kRtcRegisters> registers_locked() const;
    time_t host_now() const;
    void write_registers_locked(uint8_t first, const uint8_t* data, size_t len);
    void show_locked();

    mutable std::mutex mtx_;
    std::array<uint8_t, kRtcRegisters> other_{};   // control, alarm and timer registers
    time_t offset_ = 0;                             // chip time - host time, seconds
    int weekday_offset_ = 0;
    bool low_voltage_ = false;
    bool absent_ = false;
    bool frozen_ = false;
    time_t frozen_host_ = 0;
    uint8_t pointer_ = 0;
    plat::wire::SeamPage* page_ = nullptr;
};

std::shared_ptr<I2cRtc> MakeI2cRtc();

}  // namespace sim
