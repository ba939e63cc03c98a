/*
 * Moves single 128-byte pages between memory and the I2C EEPROM through one shared message block,
 * EepromMsgs, which Transfer hands to the bus ioctl. E2prom_open must run first: it opens the bus
 * and allocates that block, and every access checks for both. The guarded calls take e2prommtx,
 * poll the chip until it acknowledges, and retry a failed transfer after a short pause.
 * E2prom_write_check adds a read-back compare.
 */
#include "store/syseeprom.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <memory>

#include "platform/platio.h"
#include "platform/platreq.h"
#include "store/paratables.h"

int iE2prom = -1;
std::mutex e2prommtx;

namespace {

// kPollCount is the least number of polls before the deadline may end polling; kAttempts bounds
// the transfers of one guarded access.
constexpr int kPollCount = 21;
constexpr int kAttempts = 10;
constexpr auto kPause = std::chrono::microseconds(50);
// A page write cycle of the chip takes up to 5 ms. Polling goes on until this
// much time has passed (at least kPollCount polls), so that a write cycle is
// always absorbed by the next access and never taken for a missing chip.
constexpr auto kPollDeadline = std::chrono::milliseconds(20);

std::unique_ptr<std::array<i2c_msg, 2>> EepromMsgs;   // message block of EepromData
i2c_rdwr_ioctl_data EepromData{};

// 50 us pause; false when the sleep was interrupted.
bool Pause() { return plat::dev_pause(kPause); }

bool PageArgsValid(uint16_t page, const void* data, const char* func)
{
    if (page >= kE2promPages || !data) {
        std::printf("ERROR:%s parameter is wrong\n", func);
        return false;
    }
    if (iE2prom < 0) {
        std::printf("ERROR:eeprom is not opened\n");
        return false;
    }
    return true;
}

void* Value(unsigned long v) { return reinterpret_cast<void*>(v); }

// Sets msgs and nmsgs on every call because E2prom_close clears EepromData; count is 1 for a write
// or a poll, 2 for an address write followed by a read.
int Transfer(int count)
{
    EepromData.msgs = EepromMsgs->data();
    EepromData.nmsgs = static_cast<__u32>(count);
    return plat::dev_ioctl(iE2prom, plat::PLAT_I2C_RDWR, &EepromData);
}

template <typename Op>
int Guarded(uint16_t page, const char* func, const char* what, Op op)
{
    std::lock_guard lock(e2prommtx);
    int ret = -1;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // A poll that gives up ends the access at once, without further attempts.
        if (Poll_E2prom() != 0) return -1;
        ret = op();
        if (ret >= 0) return ret;
        // An interrupted pause returns the last failure without the error message below.
        if (attempt + 1 < kAttempts && !Pause()) return ret;
    }
    std::printf("ERROR:%s,failed to %s eeprom on page %d\n", func, what, page);
    return -1;
}

}  // namespace

int E2prom_open()
{
    // A second open keeps the existing descriptor and message block.
    if (iE2prom >= 0) {
        std::printf("eeprom device reopened...\n");
        return iE2prom;
    }
    iE2prom = plat::dev_open(plat::kDevI2cEeprom, O_RDWR);
    if (iE2prom < 0) {
        std::printf("ERROR:failed to open eeprom\n");
        return -1;
    }
    EepromMsgs.reset(new (std::nothrow) std::array<i2c_msg, 2>{});
    if (!EepromMsgs) {
        std::printf("ERROR:failed to alloc space\n");
        E2prom_close();
        return -1;
    }
    EepromData.nmsgs = 2;
    return iE2prom;
}

int E2prom_close()
{
    const int ret = iE2prom >= 0 ? plat::dev_close(iE2prom) : -1;
    iE2prom = -1;
    EepromMsgs.reset();
    EepromData = {};
    return ret;
}

int E2prom_polling()
{
    if (iE2prom < 0 || !EepromMsgs) {
        std::printf("EEPROM DEV not opened\n");
        return -1;
    }
    plat::dev_ioctl(iE2prom, plat::PLAT_I2C_SLAVE, Value(kE2promAddress));
    uint8_t discard = 0;
    (*EepromMsgs)[0] = i2c_msg{kE2promAddress, I2C_M_RD, 1, &discard};
    return Transfer(1);
}

int Poll_E2prom()
{
    const auto start = plat::dev_clock();
    for (int n = 1;; ++n) {
        if (E2prom_polling() >= 0) return 0;
        // A closed descriptor cannot start answering, so polling stops without waiting for the
        // deadline.
        if (iE2prom < 0) break;
        // Both limits must be reached: if 21 polls fail within 1 ms, polling goes on until 20 ms
        // have passed.
        if (n >= kPollCount && plat::dev_clock() - start >= kPollDeadline) break;
        Pause();
    }
    std::printf("ERROR:failed to poll e2prom\n");
    return -1;
}

int E2prom_write_page(uint16_t page, const uint8_t* data)
{
    if (!PageArgsValid(page, data, "E2prom_write_page")) return -1;
    // The reserved page reports success without touching the chip.
    if (page == E2pPage::Reserved) return 0;
    std::array<uint8_t, kE2promPageSize + 2> buf;
    // Page 233 gives 0x74 and 0x80, byte address 0x7480, the base of part 1.
    buf[0] = static_cast<uint8_t>(page >> 1);
    buf[1] = static_cast<uint8_t>((page & 1U) << 7);
    std::memcpy(buf.data() + 2, data, kE2promPageSize);
    plat::dev_ioctl(iE2prom, plat::PLAT_I2C_SLAVE, Value(kE2promAddress));
    // Write protect is lifted only around the transfer and set again whatever its result.
    plat::dev_ioctl(iE2prom, plat::PLAT_I2C_WRITE_PROTECT, Value(0));
    (*EepromMsgs)[0] = i2c_msg{kE2promAddress, 0, static_cast<__u16>(buf.size()), buf.data()};
    const int ret = Transfer(1);
    if (ret < 0) std::printf("ERROR:failed to write eeprom\n");
    plat::dev_ioctl(iE2prom, plat::PLAT_I2C_WRITE_PROTECT, Value(1));
    return ret;
}

int E2prom_read_page(uint16_t page, uint8_t* dst)
{
    if (!PageArgsValid(page, dst, "E2prom_read_page")) return -1;
    // The two messages go in one transfer: the address write sets the chip's pointer, the read
    // then takes 128 bytes from it.
    uint8_t addr[2] = {static_cast<uint8_t>(page >> 1), static_cast<uint8_t>((page & 1U) << 7)};
    (*EepromMsgs)[0] = i2c_msg{kE2promAddress, 0, 2, addr};
    (*EepromMsgs)[1] = i2c_msg{kE2promAddress, I2C_M_RD, kE2promPageSize, dst};
    return Transfer(2);
}

int E2prom_rewrite_page(uint16_t page, const uint8_t* data)
{
    return Guarded(page, "E2prom_rewrite_page", "write", [&] { return E2prom_write_page(page, data); });
}

int E2prom_reread_page(uint16_t page, uint8_t* dst)
{
    return Guarded(page, "E2prom_reread_page", "read", [&] { return E2prom_read_page(page, dst); });
}

int E2prom_write_check(uint16_t page, const uint8_t* data)
{
    if (E2prom_rewrite_page(page, data) < 0) {
        std::printf("ERROR:%s,failed to write eeprom on page %d\n", "E2prom_write_check", page);
        return -1;
    }
    uint8_t back[kE2promPageSize];
    // The lock is released between the write and this read-back, so another thread's access can
    // come in between.
    if (E2prom_reread_page(page, back) < 0) {
        std::printf("ERROR:%s,failed to read eeprom on page %d\n", "E2prom_write_check", page);
        return -1;
    }
    // -2 means the chip answered both transfers but holds other data than was written.
    return std::memcmp(back, data, kE2promPageSize) == 0 ? 0 : -2;
}
