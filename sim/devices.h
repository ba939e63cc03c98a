// The board's device files: each open path becomes a device that answers that
// unit's requests against the board's state.
#pragma once

#include <memory>
#include <string>

#include "platform/boardserver.h"

namespace sim {

class Board;

// The device for a board path, or null with errno ENOENT for a path the board lacks.
std::unique_ptr<plat::BoardDevice> OpenBoardDevice(Board& board, const std::string& path, int flags);

}  // namespace sim
