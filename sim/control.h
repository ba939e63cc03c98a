// The control commands of a running board, as `boardctl` sends them over the
// board's control socket and as tests call them.
#pragma once

#include <string>
#include <vector>

namespace sim {

class Board;

// The control socket in the board's directory (DIR/sim).
inline constexpr const char* kControlSocketName = "ctl.sock";

struct ControlReply {
    std::string error;   // empty when the command was done
    std::string output;  // what the command prints (state JSON ...)
};

// Runs one command given as its words ("key", "SET", "tap").
ControlReply RunControl(Board& board, const std::vector<std::string>& args);

// Sends one command to the board listening on `socket_path`.
ControlReply SendControl(const std::string& socket_path, const std::vector<std::string>& args);

// The usage text of the commands.
const char* ControlUsage();

}  // namespace sim
