#include "platform/platio.h"

#include <cstring>
#include <string_view>

namespace plat {

bool is_board_path(const char* path)
{
    if (!path) return false;
    const std::string_view p(path);
    static constexpr std::string_view exact[] = {"/dev/tavrel", "/dev/watchdog", "/dev/event0", "/dev/i2c-0",
                                                 "/dev/i2c-1", "/dev/fb0"};
    for (auto e : exact)
        if (p == e) return true;
    return p.starts_with("/dev/plat") && p.find('/', 5) == std::string_view::npos;
}

}  // namespace plat
