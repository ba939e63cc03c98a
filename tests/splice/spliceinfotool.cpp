// Writes one flow of the splice-information log from inside a board instance:
//   spliceinfotool FLOW NUMBER SERIAL16 SERIAL32
// and prints "RESULT <result> MEDIA <1 when /media is still mounted>".
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "splice/appSpliceInfoLogger.h"
#include "splice_output_fixture.h"

int main(int argc, char** argv)
{
    if (argc != 5) return 2;
    outputtest::RamTables tables;
    tables.Machine().wMachSerNum = static_cast<uint16_t>(std::strtoul(argv[3], nullptr, 0));
    tables.Machine().lMachSerNum = static_cast<int32_t>(std::strtoul(argv[4], nullptr, 0));
    const int result = printSliceInfoToStorage(std::atoi(argv[1]), std::atoi(argv[2]));
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    bool media = false;
    while (std::getline(mounts, line)) media = media || line.find(" /media ") != std::string::npos;
    std::printf("\nRESULT %d MEDIA %d\n", result, media ? 1 : 0);
    return 0;
}
