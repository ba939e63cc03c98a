// simlaunch: runs a program of the splicer inside a simulated board instance.
//
// Each instance has a root directory on the host. The program runs in its own
// mount, IPC and PID namespaces (and a user namespace when not started as root),
// on a small root file system: the host's system directories, a private /dev with
// only what the programs need, and the instance's own /mnt, /tmp and board
// directory (/dev/sim). /media is empty until the stand-in mount attaches the
// simulated USB stick. A second program joins a running instance with --join.
// A reboot a program asks for (the stand-in reboot) has the board power off and on,
// and the program starts again in a new instance on the same root.
#include "sim/launch/launcher.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    sim::LaunchOptions opt;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--root" && i + 1 < argc) {
            opt.root = argv[++i];
        } else if (a == "--join") {
            opt.join = true;
        } else if (a == "--standins" && i + 1 < argc) {
            opt.standins = argv[++i];
        } else if (a == "--") {
            ++i;
            break;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "simlaunch: unknown option %s\n", a.c_str());
            return 2;
        } else {
            break;
        }
    }
    if (opt.root.empty()) {
        if (const char* env = std::getenv("FUSE_ROOT")) opt.root = env;
    }
    if (opt.root.empty() || i >= argc) {
        std::fprintf(stderr, "usage: simlaunch --root DIR [--join] [--standins DIR] [--] PROGRAM [ARGS...]\n");
        return 2;
    }
    for (; i < argc; ++i) opt.argv.emplace_back(argv[i]);
    if (opt.standins.empty()) opt.standins = sim::DefaultStandinsDir(argv[0]);
    return sim::Launch(opt);
}

// The leak checker cannot stop the world across the PID namespace this tool
// creates; the launcher holds nothing worth checking.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
