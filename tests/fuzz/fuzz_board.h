// The in-process board of the fuzzers that go through the store: the 64 KB
// EEPROM on "/dev/i2c-1" with no write cycle, under the scratch root, and a
// default image whose every page has its CRC.
#pragma once

#include "fuzz_common.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/boardserver.h"
#include "sim/i2c_eeprom.h"
#include "store/crc32.h"
#include "store/dataobtain.h"

namespace fuzz {

// Starts the board on `server` and points the store at the scratch root; the EEPROM.
inline std::shared_ptr<sim::I2cEeprom> StartEepromBoard(plat::BoardServer& server)
{
    SetStoreRoot(Root());
    auto eeprom = sim::MakeI2cEeprom("");
    eeprom->set_write_cycle(std::chrono::microseconds(0));
    const std::string sock = Root() + "/board.sock";
    server.start(sock, [eeprom](const std::string& path, int) -> std::unique_ptr<plat::BoardDevice> {
        if (path == "/dev/i2c-1") return eeprom->open();
        errno = ENOENT;
        return nullptr;
    });
    ::setenv("SIMBOARD_SOCKET", sock.c_str(), 1);
    return eeprom;
}

inline void WriteDefaultFile()
{
    auto part = std::make_unique<ParameterPart>();
    for (int p = 0; p < kPartPages; ++p) {
        uint8_t* page = PageOf(*part, p);
        for (int i = 0; i < kPageDataBytes; ++i) page[i] = static_cast<uint8_t>(p * 7 + i * 3 + 1);
        RenewPageCrc(page);
    }
    Write(kDefaultParFile, reinterpret_cast<const uint8_t*>(part.get()), sizeof *part);
}

}  // namespace fuzz
