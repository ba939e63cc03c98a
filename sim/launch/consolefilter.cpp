#include "sim/launch/consolefilter.h"

#include <regex>
#include <string>

namespace sim {
namespace {

// Words of a line the user must see: errors, failures, warnings and the sanitizers' reports.
const std::regex& Alarm()
{
    static const std::regex re("error|err[!:]|fail|warn|sanitizer|leak", std::regex::icase | std::regex::optimize);
    return re;
}

// Trace fragments of the image analysis and of the first start that only look like
// errors: core and cladding line spreads, edge searches that try again, files made on first use.
// Some are printed without a newline, so they are cut out wherever they stand.
const std::regex& Trace()
{
    static const std::regex re(
        "Error (Core|UpClad|LowClad)[XY][LR]B=\\S*"
        "|favgError XL=\\S*"
        "|(pos|length|offset|findLineEdge) err!"
        "|GetAreaFiberBright ERR!!!"
        "|file of record open faile, create\\.\\.\\."
        "|config file of fiber open faile, create\\.\\.\\.",
        std::regex::optimize);
    return re;
}

}  // namespace

constexpr std::string_view kLauncherMark = "simlaunch: ";

bool ShownOnConsole(std::string_view line)
{
    // The launcher's own lines are for the user: why an instance could not start, a reboot.
    if (line.starts_with(kLauncherMark)) return true;
    const std::string rest = std::regex_replace(std::string(line), Trace(), "");
    return std::regex_search(rest, Alarm());
}

std::vector<std::string> ConsoleLines(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        const size_t end = text.find_first_of("\r\n");
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1);   // one line end
    }
    return lines;
}

}  // namespace sim
