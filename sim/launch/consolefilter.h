// Which lines of a program's output the console shows: what the user must act on
// (the errors and warnings), not the trace lines whose text merely holds such a word,
// and the launcher's own lines. The whole output stays in the program's log.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sim {

// True when the console shows this line of fusecore's output (without its newline).
bool ShownOnConsole(std::string_view line);

// A stretch of a program's output cut into the console's lines (without their ends): a
// carriage return ends a line as a newline does, so that the launcher's own line after
// a program line ended by a carriage return starts a line of its own. Elsewhere in a
// line, the launcher's name is the program's text and starts no line.
std::vector<std::string> ConsoleLines(std::string_view text);

}  // namespace sim
