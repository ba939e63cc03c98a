// Running programs inside a simulated board instance (see simlaunch.cpp).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace sim {

struct LaunchOptions {
    std::string root;              // the instance's directory on the host
    std::vector<std::string> argv;  // program and arguments
    std::string standins;          // directory of stand-in tools put first on PATH
    bool join = false;             // join the instance already running on root
};

// Creates the instance's directories: mnt/usr, tmp, sim/stick. false on failure.
bool PrepareRoot(const std::string& root);

// Runs the program to its end, and again after each reboot it asks for; returns the
// exit status of its last start (128 + signal when killed), or 125 when the instance
// could not be set up (the reason is printed).
int Launch(const LaunchOptions& opt);

// Has the instance running on root reboot as the device's reboot has its init do: the
// programs are told to end, what is left a few seconds later is killed, the board powers
// off and on and the program starts again. Asked from the host or from inside the
// instance alike. Returns the pid of the instance's first process as the caller sees it
// once it was told (1 for a program of the instance, which the reboot then ends too),
// 0 when no instance runs on root, -1 when it could not be told (`why`).
pid_t AskReboot(const std::string& root, std::string* why);

// The stand-ins directory installed beside the simlaunch executable.
std::string DefaultStandinsDir(const char* argv0);

}  // namespace sim
