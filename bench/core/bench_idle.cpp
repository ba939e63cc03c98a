// fusecore at rest on the workbench and answering keys, on a board in this process:
//   BM_IdleCpu       CPU of the board and fusecore together while nothing happens,
//                    as a share of one core (cpu_percent), once on one CPU and once
//                    placed freely by the scheduler;
//   BM_KeyToFramePush time from a key press on the board to the next frame fusecore
//                    pushes to the LCD, over 30 presses (worst_ms, mean_ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

#include "bench/benchproc.h"
#include "tests/e2e/e2e_fixture.h"

namespace {

using namespace benchproc;
using Clock = std::chrono::steady_clock;

constexpr auto kBootLimit = std::chrono::seconds(60);
constexpr auto kIdleWindow = std::chrono::seconds(10);
constexpr int kPresses = 30;

// Starts fusecore and waits until its window loop runs; an error text or "".
std::string BootToWorkbench(e2e::Instance& inst)
{
    sim::Board& board = inst.board();
    board.lid(false);
    if (!inst.StartFusecore()) return "cannot start fusecore";
    const bool up = e2e::WaitFor(
        [&] {
            return board.request_log().text().find("ioctl /dev/platkey 0x8008F060") != std::string::npos &&
                   inst.FusecoreOutput().find("BrightMonitor Over") != std::string::npos;
        },
        kBootLimit);
    return up ? "" : "fusecore did not come up";
}

void BM_IdleCpu(benchmark::State& state)
{
    ::setenv("FUSE_BUILD_DIR", FUSE_BUILD_DIR, 0);
    std::optional<OneCpu> oneCpu;
    if (!OneCpuIfAsked(state, oneCpu)) return;
    double board = 0, core = 0, wall = 0;
    for (auto _ : state) {
        e2e::Instance inst;
        if (const std::string err = BootToWorkbench(inst); !err.empty()) {
            state.SkipWithError(err.c_str());
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));   // the boot's last redraws
        const std::optional<pid_t> pid = FusecoreHostPid(inst);
        if (!pid) {
            state.SkipWithError("fusecore's host pid not found");
            return;
        }
        // This process is the board: its threads' time, the benchmark's own sleeping
        // thread adding next to nothing.
        const auto b0 = TimesOf(::getpid()), c0 = TimesOf(*pid);
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(kIdleWindow);
        const auto b1 = TimesOf(::getpid()), c1 = TimesOf(*pid);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (!b0 || !b1 || !c0 || !c1) {
            state.SkipWithError("fusecore ended while idle");
            return;
        }
        board += b1->cpuMs - b0->cpuMs;
        core += c1->cpuMs - c0->cpuMs;
        wall += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["board_percent"] = 100.0 * board / wall;
    state.counters["fusecore_percent"] = 100.0 * core / wall;
    state.counters["cpu_percent"] = 100.0 * (board + core) / wall;
}
BENCHMARK(BM_IdleCpu)->ArgName("one_cpu")->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// Waits until no frame was pushed for `quiet`, or the limit.
void WaitForQuietLcd(sim::Board& board, std::chrono::milliseconds quiet, std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    uint64_t last = board.display_view().pushes;
    auto since = Clock::now();
    while (Clock::now() < end && Clock::now() - since < quiet) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const uint64_t now = board.display_view().pushes;
        if (now != last) {
            last = now;
            since = Clock::now();
        }
    }
}

// MENU opens the root menu and CANCEL goes back to the workbench: every press
// changes the screen, so every press is answered by a frame.
void BM_KeyToFramePush(benchmark::State& state)
{
    ::setenv("FUSE_BUILD_DIR", FUSE_BUILD_DIR, 0);
    for (auto _ : state) {
        e2e::Instance inst;
        sim::Board& board = inst.board();
        if (const std::string err = BootToWorkbench(inst); !err.empty()) {
            state.SkipWithError(err.c_str());
            return;
        }
        WaitForQuietLcd(board, std::chrono::milliseconds(500), std::chrono::seconds(10));
        double worst = 0, sum = 0;
        for (int i = 0; i < kPresses; ++i) {
            const uint64_t before = board.display_view().pushes;
            const auto t0 = Clock::now();
            board.key(i % 2 == 0 ? "MENU" : "CANCEL", "tap");
            bool pushed = false;
            while (!pushed && Clock::now() - t0 < std::chrono::seconds(3)) {
                pushed = board.display_view().pushes != before;
                if (!pushed) std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            if (!pushed) {
                state.SkipWithError("a key press was not answered by a frame");
                return;
            }
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            worst = std::max(worst, ms);
            sum += ms;
            WaitForQuietLcd(board, std::chrono::milliseconds(300), std::chrono::seconds(5));
        }
        state.SetIterationTime(worst / 1000.0);
        state.counters["worst_ms"] = worst;
        state.counters["mean_ms"] = sum / kPresses;
    }
}
BENCHMARK(BM_KeyToFramePush)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
