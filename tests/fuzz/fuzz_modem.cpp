// The 4G/GPS module's line as the link reads it: the bytes of one input cut into
// reads at points the input chooses, framed into replies, each dispatched to its
// handler; a stored bind request is then answered, as the binding page does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/appLocationBaseService.h"
#include "net/appLocationBaseServiceImpl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // No port: the answers the handlers send go nowhere.
    LocationBaseServiceImplHandler()->fd = -1;
    ModuleLineFramer framer;
    const auto handle = [](std::string_view reply) {
        const std::string text(reply);
        ATCmdParse(text.c_str(), static_cast<int>(text.size()));
    };
    // The first byte of each piece: its length (1..64) and whether the line falls
    // silent after it.
    size_t at = 0;
    while (at < size) {
        const uint8_t control = data[at++];
        const size_t length = std::min<size_t>(size - at, (control & 63) + 1);
        framer.Feed(reinterpret_cast<const char*>(data + at), length, (control & 64) != 0, handle);
        at += length;
    }
    framer.Feed(nullptr, 0, true, handle);
    // The whole input also as one payload of each JSON handler.
    const std::string payload(reinterpret_cast<const char*>(data), size);
    getGPSParaFromJson(payload.c_str());
    get4GModuleParaFromJson(payload.c_str());
    getCalendarFromJson(payload.c_str());
    getUsedAPNFromJson(payload.c_str());
    getUsedInfoFromJson(payload.c_str());
    getChangeUserInfoRespFromJson(payload.c_str());
    locationBaseServiceSendBindResponse(1);
    return 0;
}
