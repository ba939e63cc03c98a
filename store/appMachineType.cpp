/*
 * Derives the machine type from the factory table's backup serial number, fills the version and
 * logo texts, and checks the trailer of the boot image. initMachineTypeByEEP reads the factory
 * table, then calls initMachineTypeRelatedString, so both texts are set after it runs.
 */
#include "store/appMachineType.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "store/appparameter.h"
#include "store/dataobtain.h"
#include "store/sysrtc.h"

int32_t _thisMachineType = 0;
char appVersion[10] = {};
char logoString[80] = {};

namespace {

constexpr const char* kAppVersion = "3.09";
constexpr const char* kLogoPath = "bitmap/Workbench/MachineLogoKorvel.bmp";
constexpr int32_t kLastMachineType = 96;

}  // namespace

void initMachineTypeByEEP()
{
    TABLEFACTORYSYS sys{};
    if (GetTable_FactSys(&sys) == 0) {
        const uint32_t serial = BcdToInt(static_cast<uint32_t>(sys.lMachSerNumBackup));
        // The BCD serial is decoded and its hundreds and tens digits are kept. For example, serial
        // 123456 gives 456, and 456 / 10 gives type 45. A result outside 1..96, or a failed table
        // read, leaves the previous type (0 at start).
        const int32_t type = static_cast<int32_t>((serial % 1000) / 10);
        if (type >= 1 && type <= kLastMachineType) _thisMachineType = type;
    }
    std::printf("_thisMachineType = %d\r\n", _thisMachineType);
    initMachineTypeRelatedString(_thisMachineType);
}

// The type is ignored, so every machine gets the same texts. Each text is cleared and copied at
// most size - 1 bytes, which keeps a terminator.
void initMachineTypeRelatedString(int32_t)
{
    std::memset(appVersion, 0, sizeof appVersion);
    std::strncpy(appVersion, kAppVersion, sizeof appVersion - 1);
    std::memset(logoString, 0, sizeof logoString);
    std::strncpy(logoString, kLogoPath, sizeof logoString - 1);
}

const char* getAppVersion() { return appVersion; }

const char* getMachineLogoString() { return logoString; }

int bootFormatIsOK()
{
    const std::string path = StorePath(kBootImageFile);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::printf("Failed to open /mnt/boot.bin \n");
        return 0;
    }
    int ok = 0;
    char text[9] = {};
    uint32_t size2 = 0;
    // Take a 1000-byte file as an example. Eight hex characters at offset 972 must read 972. The
    // native 32-bit word at offset 988 must read 988. Their difference must be 16.
    if (std::fseek(f, -28, SEEK_END) == 0) {
        const long p1 = std::ftell(f);
        unsigned size1 = 0;
        if (std::fread(text, 1, 8, f) == 8) std::sscanf(text, "%8x", &size1);
        std::printf("fileSize1       = %ld \n", p1);
        std::printf("dataSizeBuff    = %s \n", text);
        std::printf("dataSize1  = 0x%x \n", size1);
        if (std::fseek(f, -12, SEEK_END) == 0) {
            const long p2 = std::ftell(f);
            if (std::fread(&size2, sizeof size2, 1, f) != 1) size2 = 0;
            std::printf("fileSize2  = %ld \n", p2);
            std::printf("dataSize2  = %u \n", size2);
            ok = static_cast<long>(size1) == p1 && static_cast<long>(size2) == p2 && size2 - size1 == 16;
        }
    }
    std::printf(ok ? "bootFormatIsOK()     is OK\n" : "bootFormatIsOK()     is ERR\n");
    std::fclose(f);
    return ok;
}
