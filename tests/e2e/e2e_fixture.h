// A board instance for end-to-end tests: a fresh root filled with the device's
// data files, the board running in this process, and the programs started in
// the instance through simlaunch.
#pragma once

#include "sim/board.h"
#include "store/paratables.h"

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>

namespace e2e {

std::string BuildDir();

// Polls `done` every 20 ms until it holds or the limit passes.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);

class Instance {
public:
    // Creates the root with the generated data files; `tune` may change the
    // default parameter image before it is written (first start formats from it).
    explicit Instance(const std::function<void(ParameterPart&)>& tune = {});
    ~Instance();

    sim::Board& board() { return board_; }
    const std::string& root() const { return root_; }

    // Starts fusecore in the instance; its output goes to ROOT/fusecore.log.
    bool StartFusecore();
    // Waits for fusecore to end; its exit status, or -1 when it did not end in time.
    int WaitFusecore(std::chrono::milliseconds limit);
    // Runs a program of the build (build/bin or build/tests) inside the running
    // instance and returns its output.
    std::string RunJoined(const std::string& program, const std::string& args);
    std::string FusecoreOutput() const;
    // The simlaunch process that runs fusecore, -1 when none runs.
    pid_t LauncherPid() const { return fusecore_; }

private:
    std::string root_;
    sim::Board board_;
    pid_t fusecore_ = -1;
};

}  // namespace e2e
