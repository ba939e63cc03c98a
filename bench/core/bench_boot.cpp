// Time from the start of fusecore to its first frame push: the first start of a new
// device (blank EEPROM) apart from the later starts.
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

// A board root with the device's data files and a board process serving it.
class BootRoot {
public:
    explicit BootRoot(const std::string& name)
        : root_(fs::temp_directory_path() / (name + "." + std::to_string(::getpid())))
    {
        fs::remove_all(root_);
        fs::create_directories(root_ / "mnt/usr");
        fs::create_directories(root_ / "tmp");
        fs::create_directories(root_ / "sim/stick");
        fs::copy(FUSE_TEMPLATE_DIR, root_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        board_ = Spawn({std::string(FUSE_BIN_DIR) + "/simboard", "--root", root_.string(), "--headless"});
        for (int i = 0; i < 200 && Pushes(control()) < 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~BootRoot()
    {
        Stop(board_);
        fs::remove_all(root_);
    }
    BootRoot(const BootRoot&) = delete;
    BootRoot& operator=(const BootRoot&) = delete;

    std::string control() const { return (root_ / "sim/ctl.sock").string(); }

    // Starts fusecore, waits for its first frame push and stops it; the seconds
    // from the start to that push.
    double Boot()
    {
        const long before = Pushes(control());
        const auto start = std::chrono::steady_clock::now();
        const std::string bin = FUSE_BIN_DIR;
        pid_t program = Spawn({bin + "/simlaunch", "--root", root_.string(), "--", bin + "/fusecore"});
        while (Pushes(control()) <= before) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        Stop(program);
        return std::chrono::duration<double>(elapsed).count();
    }

private:
    fs::path root_;
    pid_t board_ = -1;
};

// The first start of a new device: the EEPROM is blank and is formatted from the
// default parameters before the first picture. A fresh root for every start.
void BM_FirstBootOnBlankEeprom(benchmark::State& state)
{
    for (auto _ : state) {
        BootRoot root("boot-bench-blank");
        state.SetIterationTime(root.Boot());
    }
}
BENCHMARK(BM_FirstBootOnBlankEeprom)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Every later start: the EEPROM holds its parameters (formatted by a start first).
void BM_BootToFirstFramePush(benchmark::State& state)
{
    BootRoot root("boot-bench");
    root.Boot();
    for (auto _ : state) {
        state.SetIterationTime(root.Boot());
    }
}
BENCHMARK(BM_BootToFirstFramePush)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
