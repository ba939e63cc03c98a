// Time from the start of fusecore to its first frame push, on a board started once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "sim/control.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

pid_t Spawn(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

void Stop(pid_t pid)
{
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

// The number of frame pushes the board's LCD has taken, -1 when it cannot be asked.
long Pushes(const std::string& control)
{
    sim::ControlReply reply = sim::SendControl(control, {"state"});
    size_t at = reply.output.find("\"pushes\":");
    if (!reply.error.empty() || at == std::string::npos) {
        return -1;
    }
    return std::stol(reply.output.substr(at + 9));
}

void BM_BootToFirstFramePush(benchmark::State& state)
{
    fs::path root = fs::temp_directory_path() / ("boot-bench." + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "mnt/usr");
    fs::create_directories(root / "tmp");
    fs::create_directories(root / "sim/stick");
    fs::copy(FUSE_TEMPLATE_DIR, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string bin = FUSE_BIN_DIR;
    pid_t board = Spawn({bin + "/simboard", "--root", root.string(), "--headless"});
    const std::string control = (root / "sim/ctl.sock").string();
    for (int i = 0; i < 200 && Pushes(control) < 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (auto _ : state) {
        long before = Pushes(control);
        auto start = std::chrono::steady_clock::now();
        pid_t program = Spawn({bin + "/simlaunch", "--root", root.string(), "--", bin + "/fusecore"});
        while (Pushes(control) <= before) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        auto elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        Stop(program);
    }
    Stop(board);
    fs::remove_all(root);
}
BENCHMARK(BM_BootToFirstFramePush)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
