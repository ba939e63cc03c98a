// CPU time fusecore spends in one automatic splice, against the wall time of the
// splice on the board: good single-mode fibres laid in, lid closed, SET on the
// workbench, measured from SET until the splice record is appended. The board runs
// in this process at its real motor speed; only fusecore's own time is counted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <sched.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/benchproc.h"
#include "tests/e2e/e2e_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace benchproc;
using Clock = std::chrono::steady_clock;

constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kSpliceLimit = std::chrono::seconds(180);

// Splices a run: five, or FUSE_BENCH_SPLICES (the check that the figures come runs one).
int SplicesPerRun()
{
    const char* env = std::getenv("FUSE_BENCH_SPLICES");
    const int n = env ? std::atoi(env) : 0;
    return n > 0 ? n : 5;
}

// Laid off the groove axis with eccentric cores, so that alignment has work to do.
const std::vector<std::string> kLeftFibre = {"kind=SM", "offsetx=6", "offsety=-4", "eccx=0.4", "anglex=0.4"};
const std::vector<std::string> kRightFibre = {"kind=SM", "offsetx=-3", "offsety=5", "eccy=-0.3", "angley=0.5"};

uintmax_t RecordFileSize(const e2e::Instance& inst)
{
    std::error_code ec;
    const uintmax_t n = fs::file_size(inst.root() + "/mnt/usr/sprecord.bin", ec);
    return ec ? 0 : n;
}

// Sequence number of the latest device request the board took.
uint64_t LastRequest(sim::Board& board)
{
    const std::vector<sim::RequestEntry> all = board.request_log().entries();
    return all.empty() ? 0 : all.back().seq;
}

struct SpliceFigures {
    double cpuMs = 0;
    double wallMs = 0;
    double requests = 0;
    double runs = 0;
};

// One splice on a fresh instance; an error text, or "" with the figures.
std::string RunOneSplice(SpliceFigures& out)
{
    e2e::Instance inst;
    sim::Board& board = inst.board();
    board.lid(false);
    std::string err = board.load_fibre(sim::Side::Left, kLeftFibre);
    if (err.empty()) err = board.load_fibre(sim::Side::Right, kRightFibre);
    if (!err.empty()) return "fibre: " + err;
    if (!inst.StartFusecore()) return "cannot start fusecore";
    auto saw = [&](const char* text) { return inst.FusecoreOutput().find(text) != std::string::npos; };
    auto keypadRead = [&] {
        return board.request_log().text().find("ioctl /dev/platkey 0x8008F060") != std::string::npos;
    };
    if (!e2e::WaitFor([&] { return keypadRead() && saw("BrightMonitor Over"); }, kStartLimit))
        return "fusecore did not come up";
    std::optional<pid_t> pid = FusecoreHostPid(inst);
    if (!pid) return "fusecore's host pid not found";

    const uintmax_t recordsBefore = RecordFileSize(inst);
    // SET until the splice starts (a press taken while the workbench redraws is lost);
    // the interval starts at the press that started it.
    std::optional<ProcessTimes> cpuStart;
    Clock::time_point wallStart;
    uint64_t requestStart = 0;
    bool started = false;
    for (int i = 0; i < 10 && !started; ++i) {
        cpuStart = TimesOf(*pid);
        requestStart = LastRequest(board);
        wallStart = Clock::now();
        board.key("SET", "tap");
        started = e2e::WaitFor([&] { return saw("Splice Start"); }, std::chrono::seconds(3));
    }
    if (!started) return "SET did not start the splice";
    if (!e2e::WaitFor([&] { return RecordFileSize(inst) > recordsBefore; }, kSpliceLimit))
        return "the splice did not complete:\n" + inst.FusecoreOutput();
    const auto wallEnd = Clock::now();
    const std::optional<ProcessTimes> cpuEnd = TimesOf(*pid);
    out.requests = static_cast<double>(LastRequest(board) - requestStart);
    if (!cpuStart || !cpuEnd) return "fusecore ended during the splice";
    out.cpuMs = cpuEnd->cpuMs - cpuStart->cpuMs;
    out.runs = cpuEnd->runs - cpuStart->runs;
    out.wallMs = std::chrono::duration<double, std::milli>(wallEnd - wallStart).count();
    board.key("SET", "tap");   // leave the splice's final wait
    return "";
}

// Argument 1: the board and fusecore share one CPU, so that a device request is a
// switch to the board's thread on the same CPU, as a driver call runs in the caller's
// context on the device. Argument 0: the scheduler places them freely; in a virtual
// machine each request then also pays waking another virtual CPU.
void BM_SpliceCpuShare(benchmark::State& state)
{
    ::setenv("FUSE_BUILD_DIR", FUSE_BUILD_DIR, 0);
    std::optional<OneCpu> oneCpu;
    if (!OneCpuIfAsked(state, oneCpu)) return;
    double cpu = 0, wall = 0, requests = 0, runs = 0;
    for (auto _ : state) {
        SpliceFigures f;
        std::string err;
        try {
            err = RunOneSplice(f);
        } catch (const std::exception& e) {   // the instance could not be set up
            err = e.what();
        }
        if (!err.empty()) {
            state.SkipWithError(err.c_str());
            return;
        }
        state.SetIterationTime(f.wallMs / 1000.0);
        cpu += f.cpuMs;
        wall += f.wallMs;
        requests += f.requests;
        runs += f.runs;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = cpu / n;
    state.counters["wall_ms"] = wall / n;
    state.counters["requests"] = requests / n;
    state.counters["switched_in"] = runs / n;
    state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0;
}
BENCHMARK(BM_SpliceCpuShare)
    ->ArgName("one_cpu")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(SplicesPerRun());

}  // namespace

BENCHMARK_MAIN();
