/*
 * Drives a real-time clock over I2C, converting between its seven time registers and the packed
 * RtcTime record. Rtc_open must succeed first; it fills iRtc and a two-message block that every
 * transfer reuses, and Rtc_close releases both. Each public call takes rtcMutex and then runs a
 * Locked helper, so several helpers can share one lock, as Rtc_Write_Check does.
 */
#include "store/sysrtc.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <memory>
#include <mutex>
#include <new>

#include "platform/platio.h"
#include "platform/platreq.h"

int iRtc = -1;

namespace {

constexpr uint8_t kFirstTimeRegister = 0x02;
constexpr int kTimeRegisters = 7;
constexpr unsigned kRecordSize = sizeof(RtcTime);

// The module's reader thread sets the clock while the window thread reads it: the
// bus descriptor and the message block below serve one transfer at a time.
std::mutex rtcMutex;
std::unique_ptr<std::array<i2c_msg, 2>> RtcMsgs;
i2c_rdwr_ioctl_data RtcData{};

// Only the low byte of size is compared with the 9-byte record size; a null record fails.
bool SizeValid(const void* record, unsigned size) { return record && (size & 0xFFU) == kRecordSize; }

// Returns -1 when nothing was open, but always leaves the module closed so Rtc_open can run again.
int CloseLocked()
{
    const int ret = iRtc >= 0 ? plat::dev_close(iRtc) : -1;
    iRtc = -1;
    RtcMsgs.reset();
    RtcData = {};
    return ret;
}

int ReadLocked(RtcTime* record, unsigned size)
{
    if (!SizeValid(record, size)) {
        std::printf("RTC read: Parameter err\n");
        return -1;
    }
    if (iRtc < 0 || !RtcMsgs) {
        std::printf("RTC read: Dev not opened\n");
        return -1;
    }
    // Message 0 writes the start register and message 1 reads seven registers from there, issued
    // together as one combined RDWR transfer.
    uint8_t reg = kFirstTimeRegister;
    uint8_t r[kTimeRegisters] = {};
    (*RtcMsgs)[0] = i2c_msg{kRtcAddress, 0, 1, &reg};
    (*RtcMsgs)[1] = i2c_msg{kRtcAddress, I2C_M_RD, kTimeRegisters, r};
    RtcData.msgs = RtcMsgs->data();
    RtcData.nmsgs = 2;
    const int ret = plat::dev_ioctl(iRtc, plat::PLAT_I2C_RDWR, &RtcData);
    if (ret < 0) {
        std::printf("Rtc read failed\n");
        return ret;
    }
    // The top bit of the seconds register is the low-voltage flag, so it is masked out of bSecond.
    record->bSecond = r[0] & 0x7F;
    record->bMinute = r[1] & 0x7F;
    record->bHour = r[2] & 0x3F;
    record->bDay = r[3] & 0x3F;
    record->bWeekday = r[4] & 0x07;
    record->bMonth = r[5] & 0x1F;
    // Bit 7 of the month register picks the century: month register 0x86 with year register 0x99
    // gives bMonth 0x06 and wYear 0x1999.
    record->wYear = static_cast<uint16_t>(((r[5] & 0x80) ? 0x1900 : 0x2000) | r[6]);
    record->bLowVoltage = (r[0] & 0x80) ? 1 : 0;
    return ret;
}

int WriteLocked(const RtcTime* record, unsigned size)
{
    if (!SizeValid(record, size)) {
        std::printf("RTC write: Parameter err\n");
        return -1;
    }
    if (iRtc < 0 || !RtcMsgs) {
        std::printf("RTC write: Dev not opened\n");
        return -1;
    }
    // Mirror of the read: wYear 0x1999 lacks bit 0x2000, so bit 7 goes into the month byte, while
    // 0x2018 leaves it clear.
    const bool century19 = (record->wYear & 0x2000) == 0;
    // The leading register number lets one 8-byte write fill registers 0x02 through 0x08.
    uint8_t buf[1 + kTimeRegisters] = {
        kFirstTimeRegister, record->bSecond, record->bMinute, record->bHour, record->bDay, record->bWeekday,
        static_cast<uint8_t>(record->bMonth | (century19 ? 0x80 : 0)), static_cast<uint8_t>(record->wYear & 0xFF)};
    plat::dev_ioctl(iRtc, plat::PLAT_I2C_SLAVE, reinterpret_cast<void*>(uintptr_t{kRtcAddress}));
    (*RtcMsgs)[0] = i2c_msg{kRtcAddress, 0, sizeof buf, buf};
    RtcData.msgs = RtcMsgs->data();
    RtcData.nmsgs = 1;
    const int ret = plat::dev_ioctl(iRtc, plat::PLAT_I2C_RDWR, &RtcData);
    if (ret < 0) std::printf("Set time failed\n");
    return ret;
}

}  // namespace

int Rtc_open()
{
    std::lock_guard lock(rtcMutex);
    if (iRtc >= 0) {
        std::printf("Rtc busy..\n");
        return -1;
    }
    const int fd = plat::dev_open(plat::kDevI2cRtc, O_RDWR);
    if (fd < 0) {
        std::printf("FUN:open--can't open RTC dev\n");
        return fd;
    }
    iRtc = fd;
    // On allocation failure the descriptor just opened is closed again.
    RtcMsgs.reset(new (std::nothrow) std::array<i2c_msg, 2>{});
    if (!RtcMsgs) {
        std::printf("malloc err\n");
        CloseLocked();
        return -1;
    }
    RtcData.nmsgs = 2;
    return iRtc;
}

int Rtc_close()
{
    std::lock_guard lock(rtcMutex);
    return CloseLocked();
}

int Rtc_Read(RtcTime* record, unsigned size)
{
    std::lock_guard lock(rtcMutex);
    return ReadLocked(record, size);
}

int Rtc_Write(const RtcTime* record, unsigned size)
{
    std::lock_guard lock(rtcMutex);
    return WriteLocked(record, size);
}

// Under one lock: no other write lands between the write and its read-back.
int Rtc_Write_Check(const RtcTime* record, unsigned size)
{
    std::lock_guard lock(rtcMutex);
    if (WriteLocked(record, size) < 0) return -1;
    RtcTime back{};
    if (ReadLocked(&back, size) < 0) return -1;
    // All nine bytes are compared, bLowVoltage included, so the check passes only when the record
    // matches what the read reports after its masking.
    return std::memcmp(&back, record, kRecordSize) == 0 ? 0 : -1;
}

// Converts the leading digit, strips it and repeats on the rest, recounting digits each time so
// inner zeros work: 0x1005 gives 1000, then 5. A remainder above the all-nines pattern of its
// length stops the loop with the sum so far, so 0x1A gives 10.
uint32_t BcdToInt(uint32_t v)
{
    if (v == 0 || v > 0x99999999U) return 0;
    uint32_t sum = 0;
    uint32_t r = v;
    while (r != 0) {
        int digits = 0;
        for (uint32_t t = r; t != 0; t >>= 4) ++digits;
        uint32_t nines = 0;
        uint32_t scale = 1;
        for (int i = 0; i < digits; ++i) nines = (nines << 4) | 9U;
        for (int i = 1; i < digits; ++i) scale *= 10;
        if (r > nines) break;
        const int shift = 4 * (digits - 1);
        sum += (r >> shift) * scale;
        r &= (shift == 0) ? 0U : ((1U << shift) - 1U);
    }
    return sum;
}

uint32_t IntToBcd(uint32_t v)
{
    if (v < 1 || v > 99999999U) return 0;
    uint32_t out = 0;
    // Each decimal digit goes into the next nibble up, so 1234 gives 0x1234.
    for (int shift = 0; v != 0; shift += 4, v /= 10) out |= (v % 10) << shift;
    return out;
}
