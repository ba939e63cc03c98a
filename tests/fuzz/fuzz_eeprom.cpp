// The start-up check of the parameter image: any EEPROM content (and any
// module.bin after it in the input) loads into a complete set of tables, and a
// good default file never lets a damaged image through unrepaired.
#include "fuzz_board.h"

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    eeprom = fuzz::StartEepromBoard(server);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kImage = sizeof(E2promImage);
    std::vector<uint8_t> image(kImage, 0xFF);
    std::memcpy(image.data(), data, std::min(size, kImage));
    eeprom->set_contents(image);
    fuzz::Clear("/mnt/usr");
    fuzz::WriteDefaultFile();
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
