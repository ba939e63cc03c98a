// boardctl: the operator's hands and the test harness's eyes on a running board.
//   boardctl [--root DIR] COMMAND ...      (DIR defaults to $FUSE_ROOT)
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/board.h"
#include "sim/control.h"
#include "sim/launch/launcher.h"

namespace {

// The board's count of its starts in `count`; the reply carries the error when it does not answer.
sim::ControlReply boots(const std::string& sock, int& count)
{
    sim::ControlReply r = sim::SendControl(sock, {"state"});
    const std::string key = "\"boots\":";
    const size_t at = r.output.find(key);
    if (r.error.empty() && at == std::string::npos) r.error = "the board's state holds no count of starts";
    count = r.error.empty() ? std::atoi(r.output.c_str() + at + key.size()) : 0;
    r.output.clear();
    return r;
}

// Notes the reboot in the stand-ins' log beside the reboots the programs ask for, with
// the wall-clock time it was asked (as the stand-in reboot does).
void note_reboot(const std::string& root)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char at[48];
    std::snprintf(at, sizeof at, "%lld.%09ld", static_cast<long long>(now.tv_sec), now.tv_nsec);
    std::ofstream(std::filesystem::path(root) / "sim" / "standins.log", std::ios::app) << "boardctl reboot at=" << at
                                                                                        << "\n";
}

// As the device's reboot: the launcher running a program on the board carries it out,
// and the command returns once the board has started again. With no program on the
// board, the board alone powers off and on. Run by a program of the instance, it
// returns once the launcher has taken the request: the reboot ends the caller too,
// whose request to end waits until it has given its status.
sim::ControlReply reboot(const std::string& root, const std::string& sock)
{
    int before = 0;
    if (sim::ControlReply r = boots(sock, before); !r.error.empty()) return r;
    note_reboot(root);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &term, nullptr);
    std::string why;
    const pid_t launcher = sim::AskReboot(root, &why);
    if (launcher < 0) return {why, {}};
    if (launcher == 1) return {};
    ::sigprocmask(SIG_UNBLOCK, &term, nullptr);
    if (launcher == 0) return sim::SendControl(sock, {"reboot"});
    // The launcher's first process ends only once the board has started again, or the
    // reboot could not be done.
    for (bool gone = false;; gone = ::kill(launcher, 0) != 0 && errno == ESRCH) {
        int now = 0;
        if (sim::ControlReply r = boots(sock, now); !r.error.empty()) return r;
        if (now > before) return {};
        if (gone) return {"the reboot was not done (the launcher's output says why)", {}};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string root;
    if (const char* r = std::getenv("FUSE_ROOT")) root = r;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (args.empty() && !std::strcmp(argv[i], "--root") && i + 1 < argc) {
            root = argv[++i];
        } else if (args.empty() && (!std::strcmp(argv[i], "help") || !std::strcmp(argv[i], "--help") ||
                                    !std::strcmp(argv[i], "-h"))) {
            std::printf("usage: boardctl [--root DIR] COMMAND ...\n%s", sim::ControlUsage());
            return 0;
        } else {
            args.emplace_back(argv[i]);
        }
    }
    if (args.empty()) {
        std::fprintf(stderr, "usage: boardctl [--root DIR] COMMAND ...  (DIR defaults to $FUSE_ROOT)\n%s",
                     sim::ControlUsage());
        return 2;
    }
    if (root.empty()) {
        std::fprintf(stderr,
                     "boardctl: the board's root is missing: give it with --root DIR (./run prints it as "
                     "\"Board root: DIR\"), or export FUSE_ROOT=DIR in this terminal\n"
                     "usage: boardctl [--root DIR] COMMAND ...  (boardctl help lists the commands)\n");
        return 2;
    }
    // The board writes the picture; give it a path that does not depend on our directory.
    if (args[0] == "shot" && args.size() == 2) {
        std::error_code ec;
        auto abs = std::filesystem::absolute(args[1], ec);
        if (!ec) args[1] = abs.string();
    }
    const std::string sock = (std::filesystem::path(root) / "sim" / sim::kControlSocketName).string();
    const sim::ControlReply r =
        args.size() == 1 && args[0] == "reboot" ? reboot(root, sock) : sim::SendControl(sock, args);
    std::fputs(r.output.c_str(), stdout);
    if (!r.error.empty()) {
        std::fprintf(stderr, "boardctl: %s\n", r.error.c_str());
        return 1;
    }
    return 0;
}
