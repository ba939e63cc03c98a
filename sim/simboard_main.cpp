// simboard: the simulated board process.
//   simboard --root DIR [--headless] [--outside-modem]
// Serves the board's devices on DIR/sim/board.sock and the control commands on
// DIR/sim/ctl.sock; shows the LCD in a window when there is a display. Ends on the
// power-off request, `boardctl quit`, closing the window, SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <thread>

#include "sim/board.h"
#include "sim/modem.h"
#include "sim/window.h"

namespace {

void usage()
{
    std::fprintf(stderr, "usage: simboard [--root DIR] [--headless] [--outside-modem]\n"
                         "  DIR defaults to $FUSE_ROOT; the board lives in DIR/sim\n"
                         "  --outside-modem: no 4G/GPS module; an outside peer names its line in DIR/sim/ttyS4.pty\n");
}

}  // namespace

int main(int argc, char** argv)
{
    std::string root;
    if (const char* r = std::getenv("FUSE_ROOT")) root = r;
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--root") && i + 1 < argc) root = argv[++i];
        else if (!std::strcmp(argv[i], "--headless")) headless = true;
        else if (!std::strcmp(argv[i], "--outside-modem")) sim::SetModemOutside(true);
        else {
            usage();
            return 2;
        }
    }
    if (root.empty()) {
        usage();
        return 2;
    }

    // Signals end the run through the board, on a thread of their own.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    sim::Board board;
    std::string err;
    if (!board.start(root, &err)) {
        std::fprintf(stderr, "simboard: %s\n", err.c_str());
        return 1;
    }
    std::thread([&board, set] {
        int sig = 0;
        sigwait(&set, &sig);
        board.request_quit();
    }).detach();

    std::printf("simboard: ready at %s\n", board.sim_dir().c_str());
    std::fflush(stdout);
    if (headless || !sim::RunWindow(board)) {
        while (!board.wait_for_end(std::chrono::seconds(1))) {
        }
    }
    const bool off = board.power_view().off_requested;
    // The programs on the board end before it goes: after a power-off request they
    // finish their own shutdown, otherwise the power going ends them.
    if (!board.end_programs(sim::kProgramsGrace))
        std::fprintf(stderr, "simboard: a program still held a device when the board stopped\n");
    board.stop();
    std::printf("simboard: %s\n", off ? "powered off" : "stopped");
    std::fflush(stdout);
    return 0;
}
