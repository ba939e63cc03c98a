// A board instance for end-to-end tests: a fresh root filled with the device's
// data files, the board running in this process, and the programs started in
// the instance through simlaunch.
#pragma once

#include "sim/board.h"
#include "store/paratables.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace e2e {

// Starts `program` through simlaunch in the instance at `root` (joining the running
// one with `join`), its output in `log`; the launcher's pid, or -1. The launcher
// ends with the test, also when the test is killed on its time limit.
pid_t LaunchInInstance(const std::string& root, bool join, const std::string& program,
                       const std::vector<std::string>& args, const std::string& log);
// Waits for a launched program to end: its exit status (128 + signal when killed),
// or -1 when it did not end in time. `pid` is -1 once it ended.
int WaitLaunched(pid_t& pid, std::chrono::milliseconds limit);

// Version trailer of the instance's Default.par (the build gives the template's the same).
inline constexpr const char* kDefaultParVersion = "1.00";

std::string BuildDir();

// Polls `done` every `poll` until it holds or the limit passes.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit,
             std::chrono::milliseconds poll = std::chrono::milliseconds(20));

// The board's name of a keypad key code (KEY_RESET .. KEY_XY); "" for another code.
const char* KeyName(uint8_t key);

// The operator's hands and eyes on a board instance.
// How long a finger stays on the panel.
inline constexpr std::chrono::milliseconds kFingerHold{150};
// How long a finger stays on a key: far below the keypad's 200 ms repeat, so that a test
// held up on a busy machine never lets a press go late enough to repeat the arrow.
inline constexpr std::chrono::milliseconds kKeyHold{50};
// A key pressed, held and let go; what the board said against it ("" when nothing).
std::string PressKey(sim::Board& board, const std::string& name, std::chrono::milliseconds hold = kKeyHold);
// A touch on the panel, held as a finger does; what the board said ("" when nothing).
std::string TouchPanel(sim::Board& board, int x, int y, std::chrono::milliseconds hold = kFingerHold);
// Share of pixels that differ between two LCD pictures, over the whole screen or
// the box x0, y0, x1, y1.
double LcdChanged(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const int* box = nullptr);
// Waits until what the programs draw on the LCD holds still for a while (the clock may
// tick; the live camera pictures are left out of the judgement); the whole picture shown
// then. A screen that never settles throws, failing the test. A picture the caller holds
// is replaced by the settled one.
std::vector<uint8_t> LcdStill(sim::Board& board, std::vector<uint8_t> shown);
std::vector<uint8_t> LcdStill(sim::Board& board);
// Waits until the LCD differs from `before` by `share` (over the whole screen or the box
// x0, y0, x1, y1) and the settled picture still does; that picture, or empty when it
// never changed so much for good.
std::vector<uint8_t> LcdNewScreen(sim::Board& board, const std::vector<uint8_t>& before, double share,
                                  const int* box = nullptr);
// Saves the LCD as BUILD/shots/NAME.png for a look by eye; what the board said.
std::string SaveShot(sim::Board& board, const std::string& name);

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
    // Starts another program of the build in its place (output and waits the same).
    bool StartProgram(const std::string& program, const std::vector<std::string>& args = {});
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
