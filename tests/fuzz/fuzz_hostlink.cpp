// The PC link tool's frame loop and commands over any bytes from the PC, after
// the takeover: an in-memory port, the EEPROM of the in-process board and the
// record file. Nothing a PC sends may crash the tool or make it read or write
// outside its buffers.
#include "fuzz_board.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "hostlink/hostlink.h"
#include "platform/boardserver.h"
#include "sim/i2c_eeprom.h"
#include "store/appparameter.h"
#include "store/crc32.h"
#include "store/dataobtain.h"

namespace {

plat::BoardServer server;
std::shared_ptr<sim::I2cEeprom> eeprom;
const uint8_t* input = nullptr;
size_t inputLeft = 0;

ssize_t Read(int, void* buffer, size_t length)
{
    if (inputLeft == 0) {
        RequestFrameLoopStop();
        return 0;
    }
    const size_t n = std::min(length, inputLeft);
    std::memcpy(buffer, input, n);
    input += n;
    inputLeft -= n;
    return static_cast<ssize_t>(n);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    eeprom = fuzz::StartEepromBoard(server);
    fuzz::WriteDefaultFile();
    fuzz::PathOf("/tmp/.keep");

    HostlinkSeams& s = Seams();
    s.PortRead = Read;
    s.PortReadable = [](int, unsigned) { return inputLeft > 0; };
    s.PortWrite = [](int, const void*, size_t n) { return static_cast<ssize_t>(n); };
    s.SleepMs = [](unsigned) {};
    s.RunCommand = [](const char*) { return 0; };
    s.FusecoreRunning = [] { return false; };
    s.StopMonitor = [] { return 0; };
    s.Mount = [](const char*, const char*, const char*, unsigned long, const void*) { return 0; };
    s.Umount = [](const char*) { return 0; };
    s.StartSystem = [] { InitializeParameter(); };
    s.withScreen = false;
    StartWorker(-1);
    std::atexit([] { StopWorker(); });
    const uint8_t takeover[] = {0x10, 0x00, 0xBB, 0xAA, 0x01};
    DispatchCmd(takeover, -1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    input = data;
    inputLeft = size;
    RunFrameLoop(-1);
    return 0;
}
