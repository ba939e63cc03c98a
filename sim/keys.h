// The keypad driver (raw codes, reset flag and arming, key ignore, power key) and
// the touch panel's input records.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/platreq.h"
#include "platform/seampage.h"

namespace sim {

// Raw code bits of the keypad driver.
inline constexpr uint16_t kRawKeyMask = 0x3F;
inline constexpr uint16_t kRawPressed = 0x1000;
inline constexpr uint16_t kRawPair = 0x2000;
inline constexpr int kRawSecondShift = 6;

// Driver key numbers of the keypad.
struct KeyName {
    const char* name;
    uint8_t number;
};
inline constexpr std::array<KeyName, 12> kKeyNames = {{{"RESET", 28},
                                                       {"CANCEL", 17},
                                                       {"CONFIRM", 9},
                                                       {"MENU", 16},
                                                       {"UP", 1},
                                                       {"DOWN", 10},
                                                       {"LEFT", 18},
                                                       {"RIGHT", 2},
                                                       {"SET", 37},
                                                       {"HEAT", 44},
                                                       {"ARC", 36},
                                                       {"XY", 29}}};
inline constexpr uint8_t kKeyReset = 28;

// A key or a two-key chord by name ("MENU", "MENU+LEFT"); nullopt when unknown.
struct KeyChord {
    uint8_t first = 0;
    uint8_t second = 0;  // 0 for a single key
};
std::optional<KeyChord> ParseKeyChord(std::string_view text);
// The raw code of a chord pressed or released.
uint16_t RawKeyCode(KeyChord chord, bool pressed);

struct KeypadView {
    bool reset_flag = false;
    bool reset_armed = true;
    bool ignore = false;        // key-ignore mode: RESET is delivered as a key, the flag stays down
    uint32_t light_delay = 0;
    bool power_key = false;
    size_t queued = 0;
};

class Keypad {
public:
    static constexpr size_t kQueueLimit = plat::wire::kKeyQueueLimit;

    // The board's shared page: from here on the queue of codes lives there (a
    // program's key read takes codes from it) and the page shows the reset flag and
    // the power key as they change. null takes the queue back.
    void attach_page(plat::wire::SeamPage* page);

    void press(KeyChord chord);
    void release(KeyChord chord);
    // A raw code as the keypad's scanner reports it, whatever it means.
    void raw(uint16_t code);
    // A driver flag or setting (reset flag and arming, key ignore, light delay, power key).
    template <typename T>
    void set(T KeypadView::*field, T value)
    {
        std::lock_guard lock(mtx_);
        v_.*field = value;
        show_locked();
    }

    // Fills a driver read buffer: u16 unused, u16 count, codes from byte 4.
    void read_codes(uint8_t* buf, size_t len);
    uint32_t reset_flag();
    uint32_t power_key();
    KeypadView view();
    // The power comes on: no code queued, the driver's flags and settings as at power
    // on; a finger on the power key stays there.
    void power_up();

private:
    void queue_locked(uint16_t code);
    void show_locked();

    std::mutex mtx_;
    plat::wire::KeyRing own_ring_{};           // the queue while no page is attached
    plat::wire::KeyRing* ring_ = &own_ring_;
    plat::wire::SeamPage* page_ = nullptr;
    KeypadView v_;
};

// Touch panel records, four per packet: key (down or up), x, y, sync.
class TouchPanel {
public:
    static constexpr size_t kQueueLimit = 256;
    static constexpr uint16_t kEvSyn = 0, kEvKey = 1, kEvAbs = 3;
    static constexpr uint16_t kBtnTouch = 0x14A;

    TouchPanel();
    ~TouchPanel();
    TouchPanel(const TouchPanel&) = delete;
    TouchPanel& operator=(const TouchPanel&) = delete;

    void press(int x, int y);
    void release();
    // Blocks until a record is there, whole records only. While the queue is empty
    // it calls wait(fd), which waits until fd is readable (true) or gives up (false:
    // the read fails with EINTR); fd is readable while records are queued or after wake().
    ssize_t read(void* buf, size_t n, const std::function<bool(int fd)>& wait);
    void wake();
    size_t queued();
    // The power comes on: no record queued.
    void power_up();

private:
    void packet_locked(int32_t down, int x, int y);
    void signal();

    std::mutex mtx_;
    int ready_fd_ = -1;  // an eventfd
    std::deque<plat::TouchRecord> records_;
    int last_x_ = 0, last_y_ = 0;
};

}  // namespace sim
