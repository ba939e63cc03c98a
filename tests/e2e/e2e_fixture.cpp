#include "store/filetrailer.h"
#include "e2e_fixture.h"

#include "assets/params/defaults.h"
#include "platform/platreq.h"
#include "store/crc32.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace e2e {

std::string BuildDir()
{
    const char* b = std::getenv("FUSE_BUILD_DIR");
    return b ? b : ".";
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds poll)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

namespace {
// How often a wait on the LCD looks at it: each look composes the whole picture, which
// costs a board run more than anything else it does while it waits.
constexpr auto kLcdPoll = std::chrono::milliseconds(50);
// A screen counts as shown once the LCD stays the same this long.
constexpr auto kSettled = std::chrono::milliseconds(400);
// A screen still changing after this long fails the test: no step waits on a moving one.
constexpr auto kStillLimit = std::chrono::seconds(15);
// How long a new screen may take to come: only a failing step reaches it.
constexpr auto kNewScreenLimit = std::chrono::seconds(60);
}  // namespace

std::string PressKey(sim::Board& board, const std::string& name, std::chrono::milliseconds hold)
{
    if (std::string said = board.key(name, "press"); !said.empty()) return said;
    std::this_thread::sleep_for(hold);
    return board.key(name, "release");
}

std::string TouchPanel(sim::Board& board, int x, int y, std::chrono::milliseconds hold)
{
    if (std::string said = board.touch(x, y, "press"); !said.empty()) return said;
    std::this_thread::sleep_for(hold);
    return board.touch(x, y, "release");
}

double LcdChanged(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const int* box)
{
    if (a.size() != b.size() || a.empty()) return 1.0;
    const int x0 = box ? box[0] : 0, y0 = box ? box[1] : 0;
    const int x1 = box ? box[2] : plat::kLcdWidth, y1 = box ? box[3] : plat::kLcdHeight;
    size_t differ = 0, all = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++all) {
            const size_t i = (static_cast<size_t>(y) * plat::kLcdWidth + x) * 3;
            if (i + 2 >= a.size()) continue;
            if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++differ;
        }
    return all == 0 ? 0.0 : static_cast<double>(differ) / static_cast<double>(all);
}

std::vector<uint8_t> LcdStill(sim::Board& board)
{
    // What the program draws settles; the live camera pictures under it never do.
    const auto drawn = [&] { return board.compose_lcd(false); };
    std::vector<uint8_t> held = drawn();
    auto still = std::chrono::steady_clock::now();
    const bool settled = WaitFor(
        [&] {
            std::vector<uint8_t> now = drawn();
            if (LcdChanged(held, now) > 0.002) {
                held = std::move(now);
                still = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - still >= kSettled;
        },
        kStillLimit, kLcdPoll);
    // Thrown, so that the benchmarks that share this file need no test library: the test
    // fails with this description.
    if (!settled)
        throw std::runtime_error("the screen did not hold still for " + std::to_string(kSettled.count()) +
                                 " ms within " + std::to_string(kStillLimit.count()) + " s");
    return board.compose_lcd();
}

std::vector<uint8_t> LcdStill(sim::Board& board, std::vector<uint8_t>) { return LcdStill(board); }

std::vector<uint8_t> LcdNewScreen(sim::Board& board, const std::vector<uint8_t>& before, double share,
                                  const int* box)
{
    // A change is taken only when the settled picture keeps it: a band drawn for a moment
    // (a touched row's highlight) passes, and the wait goes on for the screen itself.
    const auto deadline = std::chrono::steady_clock::now() + kNewScreenLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        const bool changed =
            WaitFor([&] { return LcdChanged(before, board.compose_lcd(), box) >= share; }, left, kLcdPoll);
        if (!changed) break;
        std::vector<uint8_t> settled = LcdStill(board);
        if (LcdChanged(before, settled, box) >= share) return settled;
    }
    return {};
}

std::string SaveShot(sim::Board& board, const std::string& name)
{
    const std::string dir = BuildDir() + "/shots";
    fs::create_directories(dir);
    return board.shot(dir + "/" + name + ".png");
}

Instance::Instance(const std::function<void(ParameterPart&)>& tune)
{
    char tmpl[] = "/tmp/e2e-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    root_ = tmpl;
    fs::copy(BuildDir() + "/root-template", root_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(root_ + "/mnt/usr");
    fs::create_directories(root_ + "/tmp");
    auto part = std::make_unique<ParameterPart>();
    FillDefaultParameters(*part);
    if (tune) tune(*part);
    auto* pages = reinterpret_cast<uint8_t*>(part.get());
    for (int p = 0; p < kPartPages; ++p) RenewPageCrc(pages + p * kE2promPageSize);
    // Installed as an update installs it: the image, then its version trailer.
    const FileVersionTrailer trailer = MakeTrailer(sizeof(ParameterPart), kDefaultParVersion);
    std::ofstream(root_ + "/mnt/usr/Default.par", std::ios::binary)
        .write(reinterpret_cast<const char*>(part.get()), sizeof(ParameterPart))
        .write(reinterpret_cast<const char*>(&trailer), sizeof trailer);
    std::string err;
    if (!board_.start(root_, &err)) throw std::runtime_error("board: " + err);
}

Instance::~Instance()
{
    if (fusecore_ > 0) {
        ::kill(fusecore_, SIGTERM);
        if (WaitFusecore(std::chrono::seconds(10)) < 0) {
            ::kill(fusecore_, SIGKILL);
            ::waitpid(fusecore_, nullptr, 0);
        }
    }
    board_.stop();
    std::error_code ec;
    fs::remove_all(root_, ec);
}

bool Instance::StartFusecore() { return StartProgram(BuildDir() + "/bin/fusecore"); }

pid_t LaunchInInstance(const std::string& root, bool join, const std::string& program,
                       const std::vector<std::string>& args, const std::string& log)
{
    const std::string launcher = BuildDir() + "/bin/simlaunch";
    std::vector<const char*> argv = {"simlaunch", "--root", root.c_str()};
    if (join) argv.push_back("--join");
    argv.push_back("--");
    argv.push_back(program.c_str());
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A test killed on its time limit takes its instance with it (the launcher's
        // own child follows the launcher the same way).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        FILE* out = std::freopen(log.c_str(), "w", stdout);
        if (out) ::dup2(STDOUT_FILENO, STDERR_FILENO);
        ::execv(launcher.c_str(), const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    return pid < 0 ? -1 : pid;
}

int WaitLaunched(pid_t& pid, std::chrono::milliseconds limit)
{
    if (pid <= 0) return -1;
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!ended) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Instance::StartProgram(const std::string& program, const std::vector<std::string>& args)
{
    fusecore_ = LaunchInInstance(root_, false, program, args, root_ + "/fusecore.log");
    return fusecore_ > 0;
}

int Instance::WaitFusecore(std::chrono::milliseconds limit) { return WaitLaunched(fusecore_, limit); }

std::string Instance::RunJoined(const std::string& program, const std::string& args)
{
    const std::string cmd = BuildDir() + "/bin/simlaunch --root " + root_ + " --join -- " + program + " " + args +
                            " 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    std::array<char, 256> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    ::pclose(p);
    return out;
}

std::string Instance::FusecoreOutput() const
{
    std::ifstream in(root_ + "/fusecore.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const char* KeyName(uint8_t key)
{
    static const char* const names[] = {"",   "RESET", "CANCEL", "CONFIRM", "MENU", "UP", "DOWN",
                                        "LEFT", "RIGHT", "SET",  "HEAT",    "ARC",  "XY"};
    return key < std::size(names) ? names[key] : "";
}

}  // namespace e2e
