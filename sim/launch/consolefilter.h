// Which lines of a program's output the console shows: what the user must act on
// (the errors and warnings), not the trace lines whose text merely holds such a word,
// and the launcher's own lines. The whole output stays in the program's log.
#pragma once

#include <string_view>

namespace sim {

// True when the console shows this line of fusecore's output (without its newline).
bool ShownOnConsole(std::string_view line);

}  // namespace sim
