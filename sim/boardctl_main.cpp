// boardctl: the operator's hands and the test harness's eyes on a running board.
//   boardctl [--root DIR] COMMAND ...      (DIR defaults to $FUSE_ROOT)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/control.h"

int main(int argc, char** argv)
{
    std::string root;
    if (const char* r = std::getenv("FUSE_ROOT")) root = r;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (args.empty() && !std::strcmp(argv[i], "--root") && i + 1 < argc) {
            root = argv[++i];
        } else if (args.empty() && (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))) {
            std::printf("usage: boardctl [--root DIR] COMMAND ...\n%s", sim::ControlUsage());
            return 0;
        } else {
            args.emplace_back(argv[i]);
        }
    }
    if (root.empty() || args.empty()) {
        std::fprintf(stderr, "usage: boardctl [--root DIR] COMMAND ...  (DIR defaults to $FUSE_ROOT)\n%s",
                     sim::ControlUsage());
        return 2;
    }
    // The board writes the picture; give it a path that does not depend on our directory.
    if (args[0] == "shot" && args.size() == 2) {
        std::error_code ec;
        auto abs = std::filesystem::absolute(args[1], ec);
        if (!ec) args[1] = abs.string();
    }
    const std::string sock = (std::filesystem::path(root) / "sim" / sim::kControlSocketName).string();
    const sim::ControlReply r = sim::SendControl(sock, args);
    std::fputs(r.output.c_str(), stdout);
    if (!r.error.empty()) {
        std::fprintf(stderr, "boardctl: %s\n", r.error.c_str());
        return 1;
    }
    return 0;
}
