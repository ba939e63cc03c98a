/*
 * Recognises board device paths and keeps the clock drivers use for their waits. While at least
 * one in-process board is counted on, dev_pause returns at once and adds its length to an offset,
 * and dev_clock adds that offset to the monotonic clock.
 */
#include "platform/platio.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <string_view>

namespace plat {

bool is_board_path(const char* path)
{
    if (!path) return false;
    const std::string_view p(path);
    static constexpr std::string_view exact[] = {"/dev/tavrel", "/dev/watchdog", "/dev/event0", "/dev/i2c-0",
                                                 "/dev/i2c-1", "/dev/fb0"};
    for (auto e : exact)
        if (p == e) return true;
    // Position 5 is just past "/dev/", so "/dev/platcam" matches but any further slash, as in
    // "/dev/plat/x", does not.
    return p.starts_with("/dev/plat") && p.find('/', 5) == std::string_view::npos;
}

namespace {

std::atomic<int> g_boards_in_process{0};
std::atomic<int64_t> g_paused_ns{0};   // the pauses that passed at once

}  // namespace

std::chrono::steady_clock::time_point dev_clock()
{
    return std::chrono::steady_clock::now() + std::chrono::nanoseconds(g_paused_ns.load(std::memory_order_acquire));
}

bool dev_pause(std::chrono::nanoseconds length)
{
    if (g_boards_in_process.load(std::memory_order_acquire) > 0) {
        // The offset is never taken back, so dev_clock stays ahead by every skipped pause even
        // after the boards are turned off.
        g_paused_ns.fetch_add(length.count(), std::memory_order_acq_rel);
        return true;
    }
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(length);
    // The length is split into whole seconds and the nanosecond remainder; nanosleep fails when a
    // signal cuts the sleep short.
    timespec ts{static_cast<time_t>(s.count()), static_cast<long>((length - s).count())};
    return ::nanosleep(&ts, nullptr) == 0;
}

// Each on must be matched by one off; the counter itself enforces no pairing.
void dev_time_in_process(bool on) { g_boards_in_process.fetch_add(on ? 1 : -1, std::memory_order_acq_rel); }

}  // namespace plat
