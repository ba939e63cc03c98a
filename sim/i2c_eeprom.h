// The board's 64 KB I2C EEPROM (a 24xx512-like chip at address 0x51 on bus 1),
// answering Linux i2c-dev requests: I2C_SLAVE, I2C_RDWR and the board's write
// protect request. The content is kept in a file (all 0xFF when new).
//
// The chip models what the store must live with: a write cycle after each page
// write during which the chip does not acknowledge (polls fail), the write
// protect line, and faults a test injects: worn pages that acknowledge a write
// but keep their old content, reads of a page that get no answer, and a power
// cut after a given number of page writes (optionally tearing the page being
// written), after which no write is accepted until power is restored. A test can
// also plan faults at the store's page accesses by their number (see plan_fault),
// and be told when the power fails (on_power_lost).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/boardserver.h"

namespace sim {

inline constexpr uint16_t kEepromI2cAddress = 0x51;
inline constexpr size_t kEepromBytes = 65536;
inline constexpr size_t kEepromPageBytes = 128;
inline constexpr auto kEepromWriteCycle = std::chrono::microseconds(3000);

class I2cEeprom : public std::enable_shared_from_this<I2cEeprom> {
public:
    // Backed by file (created all 0xFF when missing or of another size); an
    // empty name keeps the content in memory only.
    explicit I2cEeprom(std::string file);

    // One open of the bus: a device that shares this chip.
    std::unique_ptr<plat::BoardDevice> open();

    // ---- Fault injection and read-outs ----
    void set_write_cycle(std::chrono::microseconds cycle);
    void set_worn(int page, bool worn);
    bool worn(int page) const;
    // The next `reads` reads of the page get no answer (-1: every one, 0: the
    // fault ends). An acknowledge poll, which reads without an address, still answers.
    void set_unreadable(int page, int reads);
    // After n more accepted page writes the power fails: the next write is
    // refused (torn: half of it lands first) and so is every later one.
    void cut_power_after(int n, bool torn = false);
    void restore_power();
    // Ends every injected fault: worn pages, reads without an answer, a power cut,
    // the planned faults.
    void clear_faults();
    bool power_cut() const;
    uint64_t page_writes() const;     // accepted page writes since start
    // Pages of the accepted writes, in order, since the last clear.
    std::vector<int> write_log() const;
    void clear_write_log();
    bool write_protected() const;
    // Faults at page accesses counted from clear_planned(): each addressed read and
    // each page write is one access, except a retry of a refused access to the same
    // page in the same direction, which is refused again. Acknowledge polls are not
    // accesses. NoAnswer: the access is refused (a write lands nothing). Torn: a
    // write lands half its bytes and is refused (a read: no fault). Worn: the page is
    // worn from then on (a write is acknowledged and keeps nothing). Silent: from the
    // access on, the chip answers nothing, polls included, until restore_power().
    // ReadOnly: from the access on, every write gets no answer and lands nothing while
    // reads and polls still answer, until restore_power().
    enum class Fault { NoAnswer, Torn, Worn, Silent, ReadOnly };
    struct Access {
        int page;
        bool write;
    };
    void plan_fault(uint64_t access, Fault fault);
    // Forgets planned faults and counts accesses from 0 again.
    void clear_planned();
    uint64_t accesses() const;                 // counted since clear_planned()
    std::vector<Access> access_log() const;    // the counted accesses, in order
    // Planned faults that met their access (a Torn fault at a read does not).
    int faults_hit() const;
    bool silent() const;   // a Silent fault has met its access and power has not come back
    // Called when the power fails: a Silent fault meets its access or a planned cut
    // refuses its write. It runs with the chip locked and must not use the chip.
    void on_power_lost(std::function<void()> f);
    std::array<uint8_t, kEepromPageBytes> page(int p) const;
    void set_page(int p, const uint8_t* data);
    std::vector<uint8_t> contents() const;
    void erase();                     // all 0xFF, as a new chip
    void set_contents(const std::vector<uint8_t>& image);   // the whole 64 KB

    // One I2C_RDWR transfer; the messages' buffers are the board's copy.
    int transfer(void* rdwr);
    void set_write_protect(bool on);

private:
    void store_page(size_t first, const uint8_t* data, size_t len);
    void persist(size_t first, size_t len);
    bool read_refused(int page);   // counts the read down; mtx_ held
    // Counts a page access and applies a planned fault to it: true when it is
    // refused (a torn write has landed its half). mtx_ held.
    bool access_refused(int page, bool write, const uint8_t* data, size_t len);

    mutable std::mutex mtx_;
    std::string file_;
    std::vector<uint8_t> mem_;
    uint16_t pointer_ = 0;
    bool wp_ = true;
    std::chrono::microseconds cycle_ = kEepromWriteCycle;
    std::chrono::steady_clock::time_point busy_until_{};
    std::set<int> worn_;
    std::map<int, int> unreadable_;   // page: reads left without an answer (-1: all)
    long writes_left_ = -1;   // -1: no cut planned
    bool torn_ = false;
    bool cut_ = false;
    uint64_t writes_ = 0;
    std::vector<int> log_;
    std::map<uint64_t, Fault> planned_;
    uint64_t accesses_ = 0;
    std::vector<Access> access_log_;
    bool retry_refused_ = false;     // the last access was refused: its retries are too
    Access refused_{-1, false};
    int faults_hit_ = 0;
    bool silent_ = false;
    bool read_only_ = false;
    std::function<void()> power_lost_;
};

std::shared_ptr<I2cEeprom> MakeI2cEeprom(const std::string& file);

}  // namespace sim
