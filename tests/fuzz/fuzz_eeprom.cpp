// The start-up check of the parameter image: any EEPROM content (and any
// module.bin after it in the input) loads into a complete set of tables, and a
// good default file never lets a damaged image through unrepaired.
#include "fuzz_common.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/boardserver.h"
#include "sim/i2c_eeprom.h"
#include "store/appparameter.h"
#include "store/crc32.h"
#include "store/dataobtain.h"

namespace {

plat::BoardServer server;
std::shared_ptr<sim::I2cEeprom> eeprom;

// A default image whose every page has its CRC.
void WriteDefaultFile()
{
    auto part = std::make_unique<ParameterPart>();
    for (int p = 0; p < kPartPages; ++p) {
        uint8_t* page = PageOf(*part, p);
        for (int i = 0; i < kPageDataBytes; ++i) page[i] = static_cast<uint8_t>(p * 7 + i * 3 + 1);
        RenewPageCrc(page);
    }
    fuzz::Write(kDefaultParFile, reinterpret_cast<const uint8_t*>(part.get()), sizeof *part);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetStoreRoot(fuzz::Root());
    eeprom = sim::MakeI2cEeprom("");
    eeprom->set_write_cycle(std::chrono::microseconds(0));
    const std::string sock = fuzz::Root() + "/board.sock";
    auto e = eeprom;
    server.start(sock, [e](const std::string& path, int) -> std::unique_ptr<plat::BoardDevice> {
        if (path == "/dev/i2c-1") return e->open();
        errno = ENOENT;
        return nullptr;
    });
    ::setenv("SIMBOARD_SOCKET", sock.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kImage = sizeof(E2promImage);
    std::vector<uint8_t> image(kImage, 0xFF);
    std::memcpy(image.data(), data, std::min(size, kImage));
    eeprom->set_contents(image);
    fuzz::Clear("/mnt/usr");
    WriteDefaultFile();
    if (size >= kImage + sizeof(MODULEINFO)) fuzz::Write(kModuleBinFile, data + kImage, sizeof(MODULEINFO));

    ResetParameterState();
    InitializeParameter();
    // Whatever the image held, every table reads and each page in force is whole.
    for (int e = 0; e < kOnlineEntries; ++e)
        if (OnlineModule[e] == nullptr) std::abort();
    // (entry 1 is the reserved page, never interpreted)
    const int groupPages[kOnlineEntries] = {1, 0, 5, 1, 1, 32, 128, 16, 32};
    for (int e = 0; e < kOnlineEntries; ++e)
        for (int p = 0; p < groupPages[e]; ++p)
            if (!PageCrcValid(OnlineModule[e] + p * kE2promPageSize)) {
                std::fprintf(stderr, "entry %d page %d\n", e, p);
                std::abort();
            }
    ReleaseParameter();
    ResetParameterState();
    return 0;
}
