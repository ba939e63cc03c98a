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

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace plat::wire {

inline constexpr uint32_t kPageMagic = 0x46425047;  // "FBPG"
inline constexpr uint32_t kPageVersion = 1;
inline constexpr int kPageSensorRegisters = 144;
inline constexpr uint32_t kPageRingSlots = 16384;
inline constexpr uint32_t kPublishedSensors = 1;  // the sensor registers of both cameras
inline constexpr uint32_t kPublishedLid = 2;      // the lid switch
inline constexpr uint32_t kPublishedMotors = 4;   // the motors' status word
inline constexpr uint32_t kPublishedHeater = 8;   // the heater's run state
inline constexpr uint32_t kPublishedPower = 16;   // the power source and the keep-awake word
inline constexpr uint32_t kPublishedKeypad = 32;  // the keypad's reset flag
// Running bits of the motors' status word: while one is set the status changes with
// time alone, so the board answers it.
inline constexpr uint32_t kMotorRunningBits = 0x3F;

// One request answered from the page, as the program logs it.
struct PageLogSlot {
    std::atomic<uint64_t> ready;  // ring index + 1 once the slot is written
    uint64_t seq;                 // place in the board's request order
    uint64_t request;
    uint32_t conn;                // the connection (open device) it was asked on
    uint32_t word;                // the request's 32-bit word as the program passed it
    int32_t result;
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
    std::atomic<uint32_t> heater_state;
    std::atomic<uint32_t> on_battery;  // the power source and the on-battery flag read alike
    std::atomic<uint32_t> keep_awake;
    std::atomic<uint32_t> reset_flag;
    std::atomic<uint32_t> sensor[2][kPageSensorRegisters];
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
