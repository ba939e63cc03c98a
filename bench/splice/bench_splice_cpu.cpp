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

#include "tests/e2e/e2e_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kSpliceLimit = std::chrono::seconds(180);

// Laid off the groove axis with eccentric cores, so that alignment has work to do.
const std::vector<std::string> kLeftFibre = {"kind=SM", "offsetx=6", "offsety=-4", "eccx=0.4", "anglex=0.4"};
const std::vector<std::string> kRightFibre = {"kind=SM", "offsetx=-3", "offsety=5", "eccy=-0.3", "angley=0.5"};

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first child of a process, from /proc/PID/task/PID/children.
std::optional<pid_t> FirstChild(pid_t pid)
{
    const std::string p = std::to_string(pid);
    std::istringstream in(ReadText("/proc/" + p + "/task/" + p + "/children"));
    long child = 0;
    if (in >> child) return static_cast<pid_t>(child);
    return std::nullopt;
}

struct ProcessTimes {
    double cpuMs = 0;        // run time of its threads and of the children it waited for
    double runs = 0;         // times its threads were switched in
};

// Times of a process: the scheduler's run time of each of its threads (nanoseconds,
// not clock ticks) and how often each was switched in, plus the user and system time
// of the children it waited for; nullopt once the process is gone.
std::optional<ProcessTimes> TimesOf(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid);
    const std::string stat = ReadText(dir + "/stat");
    const size_t close = stat.rfind(')');   // the command name may hold spaces
    if (close == std::string::npos) return std::nullopt;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    // Fields from the state (3rd) on; cutime and cstime are the 16th and 17th.
    for (int i = 3; i < 16 && in >> field; ++i) {
    }
    long long cutime = 0, cstime = 0;
    if (!(in >> cutime >> cstime)) return std::nullopt;
    ProcessTimes t;
    t.cpuMs = static_cast<double>(cutime + cstime) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(dir + "/task", ec)) {
        std::istringstream sched(ReadText(task.path().string() + "/schedstat"));
        unsigned long long runNs = 0, waitNs = 0, slices = 0;
        if (sched >> runNs >> waitNs >> slices) {
            t.cpuMs += static_cast<double>(runNs) / 1e6;
            t.runs += static_cast<double>(slices);
        }
    }
    if (ec) return std::nullopt;
    return t;
}

uintmax_t RecordFileSize(const e2e::Instance& inst)
{
    std::error_code ec;
    const uintmax_t n = fs::file_size(inst.root() + "/mnt/usr/sprecord.bin", ec);
    return ec ? 0 : n;
}

// fusecore runs in simlaunch's PID namespace: simlaunch -> the instance's first
// process -> fusecore. Its pid as this host sees it.
std::optional<pid_t> FusecoreHostPid(const e2e::Instance& inst)
{
    std::optional<pid_t> init = FirstChild(inst.LauncherPid());
    if (!init) return std::nullopt;
    std::optional<pid_t> program = FirstChild(*init);
    if (!program || ReadText("/proc/" + std::to_string(*program) + "/comm") != "fusecore\n") return std::nullopt;
    return program;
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

// Confines this process, and so the board threads and fusecore started after it, to
// the CPU it runs on; the old mask comes back when the object goes.
class OneCpu {
public:
    OneCpu()
    {
        if (::sched_getaffinity(0, sizeof(old_), &old_) != 0) return;
        const int cpu = ::sched_getcpu();
        if (cpu < 0) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pinned_ = ::sched_setaffinity(0, sizeof(one), &one) == 0;
    }
    ~OneCpu()
    {
        if (pinned_) ::sched_setaffinity(0, sizeof(old_), &old_);
    }
    OneCpu(const OneCpu&) = delete;
    OneCpu& operator=(const OneCpu&) = delete;
    bool pinned() const { return pinned_; }

private:
    cpu_set_t old_{};
    bool pinned_ = false;
};

// Argument 1: the board and fusecore share one CPU, so that a device request is a
// switch to the board's thread on the same CPU, as a driver call runs in the caller's
// context on the device. Argument 0: the scheduler places them freely; in a virtual
// machine each request then also pays waking another virtual CPU.
void BM_SpliceCpuShare(benchmark::State& state)
{
    ::setenv("FUSE_BUILD_DIR", FUSE_BUILD_DIR, 0);
    std::optional<OneCpu> oneCpu;
    if (state.range(0) != 0) {
        oneCpu.emplace();
        if (!oneCpu->pinned()) {
            state.SkipWithError("cannot confine the run to one CPU");
            return;
        }
    }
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
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
