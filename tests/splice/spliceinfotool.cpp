// Writes one flow of the splice-information log from inside a board instance:
//   spliceinfotool FLOW NUMBER SERIAL16 SERIAL32
// and prints "RESULT <result> MEDIA <1 when /media is still mounted>". With a fifth
// argument "options" it only opens the log file on the stick and prints
// "OPTIONS <mount options of /media while the file is open>".
#include <cstdio>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <string>

#include "splice/appSpliceInfoLogger.h"
#include "splice_output_fixture.h"

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6) return 2;
    outputtest::RamTables tables;
    tables.Machine().wMachSerNum = static_cast<uint16_t>(std::strtoul(argv[3], nullptr, 0));
    tables.Machine().lMachSerNum = static_cast<int32_t>(std::strtoul(argv[4], nullptr, 0));
    if (argc == 6) {
        const int fd = openSpliceInfoFile(kSpliceInfoOnStick, std::atoi(argv[2]), O_RDWR | O_CREAT);
        std::ifstream mounts("/proc/self/mounts");
        std::string line;
        std::string options = "none";
        while (std::getline(mounts, line)) {
            const size_t at = line.find(" /media ");
            if (at == std::string::npos) continue;
            const size_t start = line.find(' ', at + 8);   // "device /media type options 0 0"
            options = line.substr(start + 1, line.find(' ', start + 1) - start - 1);
        }
        std::printf("\nOPTIONS %s\n", options.c_str());
        if (fd >= 0) ::close(fd);
        ::umount2("/media", 0);
        return 0;
    }
    const int result = printSliceInfoToStorage(std::atoi(argv[1]), std::atoi(argv[2]));
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    bool media = false;
    while (std::getline(mounts, line)) media = media || line.find(" /media ") != std::string::npos;
    std::printf("\nRESULT %d MEDIA %d\n", result, media ? 1 : 0);
    return 0;
}
