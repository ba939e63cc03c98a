// Process figures for the benchmarks that run fusecore on a board in this process:
// a process's CPU time from /proc, fusecore's pid as the host sees it, and
// confining the run to one CPU.
#pragma once

#include <fstream>
#include <filesystem>
#include <optional>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace benchproc {

namespace fs = std::filesystem;

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The children of a process: those of each of its threads, from /proc/PID/task/TID/children.
inline std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::istringstream in(ReadText(task.path().string() + "/children"));
        for (long child = 0; in >> child;) out.push_back(static_cast<pid_t>(child));
    }
    return out;
}

struct ProcessTimes {
    double cpuMs = 0;        // run time of its threads and of the children it waited for
    double runs = 0;         // times its threads were switched in
};

// Times of a process: the scheduler's run time of each of its threads (nanoseconds,
// not clock ticks) and how often each was switched in, plus the user and system time
// of the children it waited for; nullopt once the process is gone.
inline std::optional<ProcessTimes> TimesOf(pid_t pid)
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

// fusecore runs in simlaunch's PID namespace, a few processes below simlaunch (the
// instance's first process, and what the launcher puts between it and its programs). Its
// pid as this host sees it: the first process named fusecore among simlaunch's descendants.
inline std::optional<pid_t> FusecoreHostPid(const e2e::Instance& inst)
{
    std::vector<pid_t> next = ChildrenOf(inst.LauncherPid());
    for (size_t i = 0; i < next.size(); ++i) {
        if (ReadText("/proc/" + std::to_string(next[i]) + "/comm") == "fusecore\n") return next[i];
        for (const pid_t child : ChildrenOf(next[i])) next.push_back(child);
    }
    return std::nullopt;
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

// For benchmarks whose argument 1 asks for one CPU: confines the run into `pin`;
// false (the benchmark skipped with an error) when that is not possible.
template <typename State>
bool OneCpuIfAsked(State& state, std::optional<OneCpu>& pin)
{
    if (state.range(0) == 0) return true;
    pin.emplace();
    if (pin->pinned()) return true;
    state.SkipWithError("cannot confine the run to one CPU");
    return false;
}

}  // namespace benchproc
