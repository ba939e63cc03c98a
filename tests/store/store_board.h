// An in-process board with the EEPROM and the clock chip for the store's tests,
// a temporary root for the store's files, and builders of parameter images.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <type_traits>
#include <string>
#include <vector>

#include "platform/boardserver.h"
#include "sim/i2c_eeprom.h"
#include "sim/i2c_rtc.h"
#include "store/paratables.h"

namespace storetest {

// Runs f with standard output captured (the store's progress messages); f's result.
template <typename F>
auto Quiet(F f)
{
    testing::internal::CaptureStdout();
    if constexpr (std::is_void_v<decltype(f())>) {
        f();
        testing::internal::GetCapturedStdout();
    } else {
        auto r = f();
        testing::internal::GetCapturedStdout();
        return r;
    }
}

// A UTC calendar time for the clock chip.
std::tm CalendarTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Fills every table page of a part with a pattern of its page number and the
// generation (so that defaults, old and new contents differ), with page CRCs.
// The machine table carries no serial number.
void FillPart(ParameterPart& part, int generation);
std::unique_ptr<ParameterPart> MakeImage(int generation);
// One page of the pattern.
std::vector<uint8_t> PatternPage(int partPage, int generation);

// Bytes 0-123 of every table page as the running store shows them: the live
// UserInfo, the five factory pages, the options, the machine table, the splice
// templates and modes, the heater templates and modes (index: TableIndex).
using Tables = std::vector<std::vector<uint8_t>>;
void AddTables(Tables& t, const uint8_t* bytes, int pages);
Tables ReadTables();
// Index in Tables of a part page (UserInfo slot pages map to entry 0).
inline int TableIndex(int partPage) { return partPage < ParPage::FactSys ? 0 : partPage - ParPage::FactSys + 1; }
// A new content for a table page, other than any pattern generation and other for
// each variant; valid as the store starts it (no serial number, language in range,
// dust check and WLAN off). Its CRC is left to the save.
std::vector<uint8_t> Changed(int partPage, int variant = 0);
// The differing bytes of two pages, as " @offset:a/b".
std::string Diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

class StoreBoard {
public:
    StoreBoard();
    ~StoreBoard();

    std::shared_ptr<sim::I2cEeprom> eeprom;
    std::shared_ptr<sim::I2cRtc> rtc;

    const std::string& dir() const { return dir_; }
    // Host path of a device path under the store's root.
    std::string Path(const std::string& devicePath) const;
    void WriteFile(const std::string& devicePath, const void* data, size_t len) const;
    std::vector<uint8_t> ReadFile(const std::string& devicePath) const;
    bool Exists(const std::string& devicePath) const;
    void WriteDefaultPar(int generation = 0) const;

    // Program start and end: the whole store from a clean RAM state.
    int Start();
    void Stop();
    // Power comes back and the program starts again.
    int Restart();

    // Puts a part image into the EEPROM directly, with a module info in force.
    void PlaceImage(const ParameterPart& part, int partIndex = 0);
    // Puts a module info, with its CRC renewed, into all four copies.
    void PutModuleInfo(MODULEINFO info);
    // The default module info changed by f, in all four copies.
    template <typename F>
    void PutModuleInfoWith(F f)
    {
        MODULEINFO info = DefaultModuleInfo();
        f(info);
        PutModuleInfo(info);
    }
    static MODULEINFO DefaultModuleInfo();

private:
    std::string dir_;
    plat::BoardServer server_;
    bool started_ = false;
};

}  // namespace storetest
