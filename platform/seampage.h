// The board's shared page: a memory page the board keeps current and every
// program of the board maps read-only, so that the requests a program polls most
// (the sensor registers, the lid) are answered without a round trip to the board.
// Internal to platform/ and the simulated board; program code uses platio.h.
//
// Everything a program reads here the board writes before it answers the request
// that changed it, so a program never reads an older value than its own last
// request left. Requests answered here still reach the board's request log: the
// program puts each into the page's log ring, from which the board takes them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace plat::wire {

inline constexpr uint32_t kPageMagic = 0x46425047;  // "FBPG"
inline constexpr uint32_t kPageVersion = 5;
inline constexpr int kPageSensorRegisters = 144;
inline constexpr uint32_t kPageRingSlots = 16384;
inline constexpr uint32_t kPublishedSensors = 1;  // the sensor registers of both cameras
inline constexpr uint32_t kPublishedLid = 2;      // the lid switch
inline constexpr uint32_t kPublishedMotors = 4;   // the motors' status word
inline constexpr uint32_t kPublishedHeater = 8;   // the heater's run state
inline constexpr uint32_t kPublishedPower = 16;   // the power source and the keep-awake word
inline constexpr uint32_t kPublishedKeypad = 32;  // the keypad's reset flag and power key
inline constexpr uint32_t kPublishedKeyCodes = 64;  // the keypad's queue of codes: a key read takes them here
inline constexpr uint32_t kPublishedCycleDone = 128;  // the heater's cycle-done flag
inline constexpr uint32_t kPublishedClock = 256;      // the clock chip's time registers
inline constexpr uint32_t kPublishedPosted = 512;     // the requests a program may post (below)
inline constexpr uint32_t kPublishedArc = 1024;       // when the burning arc ends (arc_end_ns)
inline constexpr uint32_t kPublishedFibreSeen = 2048; // the fibre-presence word and how long it holds
inline constexpr uint32_t kPublishedProfiles = 4096;  // column profiles of a still picture (profile)
inline constexpr int kPageProfiles = 8;                // the column profiles, four a camera
inline constexpr int kPageProfileBytes = 480;

// Fields the board rewrites together are guarded by a sequence word, odd while the
// board writes them: a reader takes them only from a reading no write overlapped.
// Writes what `seq` guards, by `write`; one writer at a time.
template <typename Write>
void write_guarded(std::atomic<uint32_t>& seq, Write write)
{
    const uint32_t s = seq.load(std::memory_order_relaxed);
    seq.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    write();
    seq.store(s + 2, std::memory_order_release);
}

// Reads what `seq` guards, by `read` (relaxed loads); false when every try overlapped a
// write, and the program then asks the board.
template <typename Read>
bool read_guarded(const std::atomic<uint32_t>& seq, Read read)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const uint32_t s = seq.load(std::memory_order_acquire);
        if (s & 1U) continue;
        read();
        std::atomic_thread_fence(std::memory_order_acquire);
        if (seq.load(std::memory_order_relaxed) == s) return true;
    }
    return false;
}

// A column profile the board read from a picture while nothing moved. It is the answer
// for as long as scene_changes keeps the count it was taken at.
struct PageProfile {
    std::atomic<uint32_t> seq;    // guards stamp and bytes
    std::atomic<uint64_t> stamp;  // scene_changes it was taken at; 0 none
    std::atomic<uint64_t> bytes[kPageProfileBytes / 8];
};
// Running bits of the motors' status word. A run's bit clears by time alone: the
// page gives when (motor_end_ns), and a program clears the bits of ended runs itself.
inline constexpr uint32_t kMotorRunningBits = 0x3F;
inline constexpr int kPageMotors = 6;
// A run's end the program cannot tell: the board answers while that motor runs.
inline constexpr int64_t kMotorEndNotKnown = INT64_MAX;

// The keypad driver's queue of raw codes. The board appends at head (one writer at a
// time); a reader takes codes by moving tail on with a compare-exchange, and so does
// the board when it drops the oldest code of a full queue. There are twice as many
// slots as the queue holds, so a slot is written again only after tail moved past
// it, and a reader that read it then loses its compare-exchange.
inline constexpr uint32_t kKeyQueueLimit = 64;
inline constexpr uint32_t kKeyRingSlots = 2 * kKeyQueueLimit;
struct KeyRing {
    std::atomic<uint64_t> head;
    std::atomic<uint64_t> tail;
    std::atomic<uint16_t> code[kKeyRingSlots];
};

// Takes up to `room` codes, oldest first; how many it took.
inline size_t take_key_codes(KeyRing& ring, uint16_t* out, size_t room)
{
    uint64_t tail = ring.tail.load(std::memory_order_acquire);
    for (;;) {
        const uint64_t head = ring.head.load(std::memory_order_acquire);
        const auto n = static_cast<size_t>(std::min<uint64_t>(room, head - tail));
        for (size_t i = 0; i < n; ++i) out[i] = ring.code[(tail + i) % kKeyRingSlots].load(std::memory_order_relaxed);
        if (ring.tail.compare_exchange_weak(tail, tail + n, std::memory_order_acq_rel, std::memory_order_acquire))
            return n;
    }
}

// Appends a code, dropping the oldest when the queue is full; one writer at a time.
inline void put_key_code(KeyRing& ring, uint16_t code)
{
    const uint64_t head = ring.head.load(std::memory_order_relaxed);
    uint64_t tail = ring.tail.load(std::memory_order_acquire);
    while (head - tail >= kKeyQueueLimit)
        if (ring.tail.compare_exchange_weak(tail, tail + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            ++tail;
    ring.code[head % kKeyRingSlots].store(code, std::memory_order_relaxed);
    ring.head.store(head + 1, std::memory_order_release);
}

inline size_t queued_key_codes(const KeyRing& ring)
{
    const uint64_t tail = ring.tail.load(std::memory_order_acquire);
    return static_cast<size_t>(ring.head.load(std::memory_order_acquire) - tail);
}

// The clock chip's time registers (seconds to year, BCD, as the chip on the board
// shows them) for a chip time in seconds since 1970.
inline constexpr int kClockFirstTimeRegister = 2;
inline constexpr int kClockTimeRegisters = 7;
inline constexpr int kClockRegisters = 16;
inline void clock_time_registers(int64_t chip_time, int weekday_offset, bool low_voltage,
                                 uint8_t (&out)[kClockTimeRegisters])
{
    auto bcd = [](int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); };
    const auto t = static_cast<time_t>(chip_time);
    std::tm tm{};
    gmtime_r(&t, &tm);
    const int year = tm.tm_year + 1900;
    out[0] = static_cast<uint8_t>(bcd(tm.tm_sec) | (low_voltage ? 0x80 : 0));
    out[1] = bcd(tm.tm_min);
    out[2] = bcd(tm.tm_hour);
    out[3] = bcd(tm.tm_mday);
    out[4] = static_cast<uint8_t>(((tm.tm_wday + weekday_offset) % 7 + 7) % 7);
    out[5] = static_cast<uint8_t>(bcd(tm.tm_mon + 1) | (year < 2000 ? 0x80 : 0));
    out[6] = bcd(year % 100);
}

// The clock chip as the page shows it, written by the board under a sequence count
// (odd while it writes). A read transfer of time registers only, with the register
// pointer set first, is answered here while `answered` is 1: the chip's time is the
// host's clock (CLOCK_REALTIME seconds) plus `offset`. The register pointer lives
// here too, so that a transfer the board answers starts where the last one left it.
struct ClockImage {
    std::atomic<uint32_t> sequence;
    std::atomic<uint32_t> answered;
    std::atomic<uint32_t> address;  // the chip's bus address
    std::atomic<int64_t> offset;
    std::atomic<int32_t> weekday_offset;
    std::atomic<uint32_t> low_voltage;
    std::atomic<uint32_t> pointer;
};

// Plain writes a program of the board's instance may post: sent without waiting
// for the board's answer. The board lists here only size-4 writes that it always
// takes (result 0) and whose effect nothing the program reads shows, so that the
// program cannot tell a posted write from one it waited for. A posted write keeps
// its place in the request log: the program numbers it when it sends it.
inline constexpr int kPagePostedRequests = 8;

// One request answered from the page, as the program logs it.
struct PageLogSlot {
    std::atomic<uint64_t> ready;  // ring index + 1 once the slot is written
    uint64_t seq;                 // place in the board's request order
    uint64_t request;
    uint32_t conn;                // the connection (open device) it was asked on
    uint32_t word;                // the request's 32-bit word as the program passed it
    int32_t result;               // the request's result
    uint32_t reserved;
};

struct SeamPage {
    uint32_t magic;
    uint32_t version;
    std::atomic<uint32_t> serving;  // 1 while the board answers requests
    std::atomic<uint32_t> power;    // 0 on; 1 once the power went (a futex word)
    std::atomic<uint32_t> published;  // kPublished* bits: what the board keeps here
    std::atomic<uint32_t> lid;      // 1 open
    std::atomic<uint32_t> motor_status;
    // Guards what moves with the motors, motor_status to fibre_seen_changes.
    std::atomic<uint32_t> motion_seq;
    // For each motor whose running bit is set: when its run ends, CLOCK_MONOTONIC in ns.
    std::atomic<int64_t> motor_end_ns[kPageMotors];
    // Motors (bit per id) whose motor_end_ns is only the earliest their run can end (a run the
    // board may hold up): it runs until then; after that the board answers.
    std::atomic<uint32_t> motor_end_earliest;
    // The cameras' fibre-presence word, which holds until fibre_seen_until_ns
    // (CLOCK_MONOTONIC); after that the board answers.
    std::atomic<uint32_t> fibre_seen;
    std::atomic<int64_t> fibre_seen_until_ns;
    std::atomic<uint64_t> fibre_seen_changes;  // scene_changes it was read at
    // When the burning arc ends, CLOCK_MONOTONIC in ns; 0 while none burns.
    std::atomic<int64_t> arc_end_ns;
    std::atomic<uint32_t> heater_state;
    std::atomic<uint32_t> on_battery;  // the power source and the on-battery flag read alike
    std::atomic<uint32_t> keep_awake;
    std::atomic<uint32_t> reset_flag;
    std::atomic<uint32_t> power_key;
    std::atomic<uint32_t> cycle_done;
    std::atomic<uint32_t> cycle_counting;  // 1 while the cycle-done flag changes with time alone
    std::atomic<uint32_t> sensor[2][kPageSensorRegisters];
    std::atomic<uint32_t> posted[kPagePostedRequests];  // request numbers; 0 ends the list
    // Counted on by the board with every change of what the cameras see and every motor
    // run it starts; what the page holds of the pictures was read at one count.
    std::atomic<uint64_t> scene_changes;
    PageProfile profile[kPageProfiles];
    alignas(64) KeyRing keys;
    alignas(64) ClockImage clock;
    // Order of every logged request, the board's own and the page's.
    std::atomic<uint64_t> next_seq;
    // The log ring: programs claim slots at head, the board takes them at tail.
    alignas(64) std::atomic<uint64_t> ring_head;
    alignas(64) std::atomic<uint64_t> ring_tail;
    PageLogSlot ring[kPageRingSlots];
};

static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free,
              "the page is shared between processes: its atomics must not use locks");

inline constexpr size_t kPageBytes = (sizeof(SeamPage) + 4095) & ~size_t{4095};

}  // namespace plat::wire
