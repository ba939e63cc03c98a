// The board's request log: every device opened and every request a program sent,
// in order, so tests and `boardctl log` can check what the programs asked for.
#pragma once

#include "platform/boardserver.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat::wire {
struct SeamPage;
}

namespace sim {

struct RequestEntry {
    uint64_t seq;
    std::string path;
    char op;            // 'o' open, 'c' close, 'i' ioctl, 'r' read, 'w' write
    unsigned long request;
    uint32_t word;      // the 32-bit word of a size-4 request or a value-form request, else 0
    long result;
    std::string program;  // the program that asked ("" when not known)
};

class RequestLog {
public:
    // Requests answered from the board's shared page come in through its log ring;
    // from here on the page also numbers the board's own entries, on from those kept.
    // null detaches it, after taking what its ring still holds.
    void attach_page(plat::wire::SeamPage* page);

    void add(const std::string& path, char op, unsigned long request, uint32_t word, long result,
             const std::string& program = {});
    // The first kHeadEntries entries and the latest kTailEntries: a busy program
    // (the camera monitor polls hundreds of registers a second) keeps both its
    // start-up and its latest requests.
    std::vector<RequestEntry> entries();
    // Entries left out between the head and the tail.
    uint64_t skipped();
    // One line per entry: "open /dev/platbeep", "ioctl /dev/platfrm 0x4004F034 0x00000008 -> 0",
    // each after "PROGRAM: " when the program is known, and "... N requests left
    // out" where the head and the tail do not meet.
    std::string text();
    void clear();

    // Wraps a device so that everything it is asked is logged under path.
    std::unique_ptr<plat::BoardDevice> wrap(std::unique_ptr<plat::BoardDevice> device, const std::string& path);

    // The connection a device was opened on; used when it is closed.
    void forget_connection(uint32_t conn);

private:
    // An entry as kept: the path and the program as numbers into names_, so that
    // keeping one (tens of thousands a second from a busy program) copies no text.
    struct Kept {
        uint64_t seq;
        unsigned long request;
        long result;
        uint32_t word;
        uint16_t path;
        uint16_t program;
        char op;
    };
    struct Opened {
        uint16_t path;
        uint16_t program;
    };
    uint16_t name_locked(const std::string& text);
    RequestEntry entry_locked(const Kept& k) const;
    void store_locked(const Kept& e);
    void drain_locked();
    uint64_t take_seq_locked();

    static constexpr size_t kHeadEntries = 50000;
    static constexpr size_t kTailEntries = 50000;
    std::mutex mtx_;
    std::vector<Kept> head_;
    std::deque<Kept> tail_;
    uint64_t first_ = 0;  // the first number since the last clear
    uint64_t next_ = 0;   // one past the highest number stored
    plat::wire::SeamPage* page_ = nullptr;
    std::map<uint32_t, Opened> opened_;  // open connections, by number
    std::vector<std::string> names_{""};  // paths and programs; 0 is the empty name
    std::map<std::string, uint16_t, std::less<>> name_ids_;
};

}  // namespace sim
