// Table accessors, the clock word, maintenance records and the machine type.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "store/appMachineType.h"
#include "store/appparameter.h"
#include "store/crc32.h"
#include "store/dataobtain.h"
#include "store/sysrtc.h"
#include "tests/store/store_board.h"

namespace {

// Before any start, every table getter and setter here returns 1. The language and nation getters
// return 0, and GetTableEntry refuses to hand out a root. The five-page buffer is only something
// for the calls to point at.
TEST(StoreAccessorsUnloaded, GettersRefuseBeforeStart)
{
    // ResetParameterState drops what an earlier test loaded, so these calls meet a store with no
    // tables in RAM.
    ResetParameterState();
    uint8_t buf[kE2promPageSize * 5];
    EXPECT_EQ(GetTable_UserInfo(buf), 1);
    EXPECT_EQ(GetTable_FactoryMenu(buf), 1);
    EXPECT_EQ(GetTable_MachinePar(buf), 1);
    EXPECT_EQ(SetTable_SpliceOption(buf), 1);
    EXPECT_EQ(GetTable_80umMark(), 1);
    EXPECT_EQ(GetParVal_CurrentLanguage(), 0);
    EXPECT_EQ(GetNationCode(), 0);
    void* root = nullptr;
    EXPECT_EQ(GetTableEntry(&root), 1);
}

// The fixture builds an image where only splice modes 4 and 8 and heater modes 2 and 5 are active,
// with an out-of-range language and with dust view and WLAN switched on. It then starts the store
// on it. Every edited page gets its CRC renewed, since a page whose CRC no longer matches counts
// as damaged.
class StoreAccessors : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The default parameter file is written before the image is placed and started.
        board.WriteDefaultPar(0);
        auto image = storetest::MakeImage(1);
        // Every splice mode is cleared first, so the two set below are the only active ones.
        for (auto& mode : image->SpliceMode) {
            mode.bModeActive = 0;
            RenewPageCrc(reinterpret_cast<uint8_t*>(&mode));
        }
        // Each active mode's index equals its position, so a test can tell which one
        // GetCurrentSplice picked.
        for (int i : {4, 8}) {
            image->SpliceMode[i].bModeActive = 1;
            image->SpliceMode[i].bModeIndex = static_cast<uint8_t>(i);
            RenewPageCrc(reinterpret_cast<uint8_t*>(&image->SpliceMode[i]));
        }
        // Heater modes 2 and 5 are active, each indexed by its position for the same reason.
        for (int i = 0; i < ParPage::HeaterModeCount; ++i) {
            image->HeaterMode[i].bModeActive = (i == 2 || i == 5) ? 1 : 0;
            image->HeaterMode[i].bModeIndex = static_cast<uint8_t>(i);
            RenewPageCrc(reinterpret_cast<uint8_t*>(&image->HeaterMode[i]));
        }
        // Language 300 is no language code, so the start should show 0 for it. Dust view and WLAN
        // are set to 1 so the test below can see what the start clears.
        image->MachineParameter.lLanguage = 300;
        image->MachineParameter.bDustFullView = 1;
        RenewPageCrc(reinterpret_cast<uint8_t*>(&image->MachineParameter));
        image->UserInfoSlot[0].bOpenWlan = 1;
        RenewPageCrc(reinterpret_cast<uint8_t*>(&image->UserInfoSlot[0]));
        board.PlaceImage(*image);
        // The start's log, such as the out-of-range language line, is captured and thrown away.
        testing::internal::CaptureStdout();
        ASSERT_EQ(board.Start(), 0);
        testing::internal::GetCapturedStdout();
    }
    storetest::StoreBoard board;
};

// After the start, WLAN reads 0 both in RAM and in EEPROM slot 0, so that clearing reached the
// chip. Dust view is cleared only in RAM: the machine page on the chip still holds 1.
TEST_F(StoreAccessors, StartClearsWlanSavedAndDustViewInRamOnly)
{
    UserInfo u;
    ASSERT_EQ(GetTable_UserInfo(&u), 0);
    EXPECT_EQ(u.bOpenWlan, 0);
    EXPECT_EQ(board.eeprom->page(0)[offsetof(UserInfo, bOpenWlan)], 0);
    MachinePar m;
    ASSERT_EQ(GetTable_MachinePar(&m), 0);
    EXPECT_EQ(m.bDustFullView, 0);
    EXPECT_EQ(board.eeprom->page(ParPage::Machine)[offsetof(MachinePar, bDustFullView)], 1);
    void* root = nullptr;
    // GetTableEntry hands out the address of OnlineModule.
    ASSERT_EQ(GetTableEntry(&root), 0);
    EXPECT_EQ(root, static_cast<void*>(OnlineModule));
}

// A stored language that is no language code (a damaged page, or an image written from
// the PC) starts as English with a line on the log; the EEPROM keeps its page as stored.
TEST(StoreStartRanges, LanguageOutsideTheCodesStartsInEnglishInRamOnly)
{
    // Each case pairs a stored language with the value the store should show for it.
    struct Case {
        int32_t stored;
        int32_t live;
    };
    // The cases show 0 through 35 kept as stored, while 36 and above, and -1, show as 0.
    const Case cases[] = {{0, 0}, {8, 8}, {35, 35}, {36, 0}, {99, 0}, {255, 0}, {300, 0}, {-1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // A fresh board for each case, so no earlier start or page carries over.
        storetest::StoreBoard board;
        board.WriteDefaultPar(0);
        auto image = storetest::MakeImage(1);
        image->MachineParameter.lLanguage = c.stored;
        RenewPageCrc(reinterpret_cast<uint8_t*>(&image->MachineParameter));
        board.PlaceImage(*image);
        testing::internal::CaptureStdout();
        ASSERT_EQ(board.Start(), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(GetParVal_CurrentLanguage(), c.live);
        MachinePar m;
        ASSERT_EQ(GetTable_MachinePar(&m), 0);
        EXPECT_EQ(m.lLanguage, c.live);
        // The RAM page keeps a valid CRC after its language is replaced.
        EXPECT_TRUE(PageCrcValid(reinterpret_cast<const uint8_t*>(&m)));
        // The log line is expected only when the value changed. For example, stored 300 logs
        // "Stored language 300 out of range", while stored 8 logs nothing.
        const bool logged = out.find("Stored language " + std::to_string(c.stored) + " out of range") != std::string::npos;
        EXPECT_EQ(logged, c.live != c.stored) << out;
        // The field is read from the raw EEPROM page at its offset; memcpy avoids an unaligned
        // int32_t read.
        int32_t kept = 0;
        const auto page = board.eeprom->page(ParPage::Machine);
        std::memcpy(&kept, page.data() + offsetof(MachinePar, lLanguage), sizeof kept);
        EXPECT_EQ(kept, c.stored);
    }
}

// Camera number 1 is served from page FactCameraY, while 2 is refused for both get and set. A set
// on camera 1 writes through to that EEPROM page.
TEST_F(StoreAccessors, CameraTablesAndBadCameraNumber)
{
    uint8_t buf[kE2promPageSize];
    // The 0xEE fill shows whether the refused get touched the buffer: it must not.
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(GetTable_FactCamera(2, buf), 1);
    EXPECT_EQ(buf[0], 0xEE);
    ASSERT_EQ(GetTable_FactCamera(1, buf), 0);
    const auto expect = storetest::PatternPage(ParPage::FactCameraY, 1);
    EXPECT_EQ(0, std::memcmp(buf, expect.data(), kE2promPageSize));
    buf[3] = 0x42;
    ASSERT_EQ(SetTable_FactCamera(1, buf), 0);
    EXPECT_EQ(board.eeprom->page(ParPage::FactCameraY)[3], 0x42);
    EXPECT_EQ(SetTable_FactCamera(2, buf), 1);
}

// Record numbers are range-checked per accessor. For splice modes, 0 and 129 are refused.
// ReadTemp_Splice takes 32 but not 33, ReadMode_Heater takes 32 but not 33, and ReadTemp_Heater
// refuses 17. A null record is refused too.
TEST_F(StoreAccessors, SingleRecordNumbers)
{
    APPSPLICE mode;
    EXPECT_EQ(ReadMode_Splice(0, &mode), -1);
    EXPECT_EQ(ReadMode_Splice(129, &mode), -1);
    EXPECT_EQ(ReadMode_Splice(static_cast<uint8_t>(257), &mode), 0);   // 8-bit: 257 is 1
    EXPECT_EQ(ReadTemp_Splice(33, &mode), -1);
    EXPECT_EQ(ReadTemp_Splice(32, &mode), 0);
    HeaterModeRecord heater;
    EXPECT_EQ(ReadTemp_Heater(17, &heater), -1);
    EXPECT_EQ(ReadMode_Heater(32, &heater), 0);
    EXPECT_EQ(ReadMode_Heater(33, &heater), -1);
    EXPECT_EQ(WriteMode_Heater(0, &heater), -1);
    EXPECT_EQ(WriteMode_Splice(5, nullptr), -1);
}

// GetCurrentSplice returns the lowest-numbered active mode: of 4 and 8, it returns 4. A null
// out-pointer gives 1.
TEST_F(StoreAccessors, CurrentModeIsTheFirstMarked)
{
    APPSPLICE mode;
    ASSERT_EQ(GetCurrentSplice(&mode), 0);
    EXPECT_EQ(mode.bModeIndex, 4);
    EXPECT_EQ(GetCurrentSplice(nullptr), 1);
    HeaterModeRecord heater;
    ASSERT_EQ(GetCurrentHeater(&heater), 0);
    EXPECT_EQ(heater.bModeIndex, 2);
    // No mode marked: none is current.
    mode.bModeActive = 0;
    // Record numbers start at 1, so mode number 5 is SpliceMode[4], the one marked active in
    // SetUp.
    ASSERT_EQ(WriteMode_Splice(5, &mode), 0);
    // Mode 9 is read first so that only its active flag changes when it is written back.
    ASSERT_EQ(ReadMode_Splice(9, &mode), 0);
    mode.bModeActive = 0;
    ASSERT_EQ(WriteMode_Splice(9, &mode), 0);
    // With both active modes cleared, no mode is current and the call returns 1.
    EXPECT_EQ(GetCurrentSplice(&mode), 1);
}

// Saving an unchanged value writes nothing to the chip, while a changed one does. The 80um mark is
// written through to the machine page.
TEST_F(StoreAccessors, SingleFields)
{
    EXPECT_EQ(GetParVal_CurrentLanguage(), 0);   // 300 reads as 0
    int32_t storage = 0;
    ASSERT_EQ(GetTable_DataStorage(&storage), 0);
    // The write log is cleared so only the next call's writes are seen.
    board.eeprom->clear_write_log();
    EXPECT_EQ(SetTable_DataStorage(&storage), 0);
    EXPECT_TRUE(board.eeprom->write_log().empty());
    // Flipping the low bit guarantees a value different from the stored one.
    const int32_t off = storage ^ 1;
    EXPECT_EQ(SetTable_DataStorage(&off), 0);
    EXPECT_FALSE(board.eeprom->write_log().empty());
    EXPECT_EQ(SetTable_80umMark(0xA5), 0);
    EXPECT_EQ(GetTable_80umMark(), 0xA5);
    EXPECT_EQ(board.eeprom->page(ParPage::Machine)[offsetof(MachinePar, b80umMark)], 0xA5);
}

// With the clock frozen, each SaveMaintainInfo stamps the last date and clears MaintainFlag.
// Because the first date is 0, the first save also stamps that date and restarts the count at 1
// instead of going from 7 to 8. The next save keeps the first date and counts 2.
TEST_F(StoreAccessors, MaintenanceDates)
{
    ASSERT_GE(Rtc_open(), 0);
    std::tm t = storetest::CalendarTime(2024, 3, 9, 14, 25);
    board.rtc->set_time(t);
    board.rtc->set_frozen(true);
    MachinePar m;
    GetTable_MachinePar(&m);
    m.lMaintainDateFirst = 0;
    m.lMaintainCount = 7;
    ASSERT_EQ(SetTable_MachineParEx(&m), 0);
    MaintainFlag = 0x3F;
    // The date word packs year<<20 | month<<16 | day<<11 | hour<<6 | minute. For example, day 9
    // sits in bits 11 to 15 and minute 25 in the low six bits.
    const int32_t today = 2024 << 20 | 3 << 16 | 9 << 11 | 14 << 6 | 25;
    ASSERT_EQ(SaveMaintainInfo(), 0);
    EXPECT_EQ(MaintainFlag, 0);
    GetTable_MachinePar(&m);
    // Unary plus makes a prvalue copy, so EXPECT_EQ never binds a reference to the struct field
    // itself.
    EXPECT_EQ(+m.lMaintainDateFirst, today);
    EXPECT_EQ(+m.lMaintainDateLast, today);
    EXPECT_EQ(+m.lMaintainCount, 1);
    t.tm_mday = 20;
    board.rtc->set_frozen(false);
    board.rtc->set_time(t);
    // The clock is frozen again so the second save reads exactly day 20 at 14:25.
    board.rtc->set_frozen(true);
    ASSERT_EQ(SaveMaintainInfo(), 0);
    GetTable_MachinePar(&m);
    EXPECT_EQ(+m.lMaintainDateFirst, today);
    EXPECT_EQ(+m.lMaintainDateLast, 2024 << 20 | 3 << 16 | 20 << 11 | 14 << 6 | 25);
    EXPECT_EQ(+m.lMaintainCount, 2);
    Rtc_close();
    testing::internal::CaptureStdout();
    // Once the RTC is closed, the save fails with -1 and logs the read failure.
    EXPECT_EQ(SaveMaintainInfo(), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("RTC device read failed"), std::string::npos);
}

// The clock word uses another layout: year in the low 12 bits, month at bit 12, day at 16, hour at
// 21 and minute at 26. The check returns 2 for a bad month, 3 for a bad day, 4 for a bad hour, 5
// for a bad minute and 0 otherwise. Feb 29 passes in 2000 but fails in 2100 and 2023, by the
// Gregorian century rule.
TEST(StoreClockWord, FieldChecks)
{
    const auto word = [](uint32_t y, uint32_t mo, uint32_t d, uint32_t h, uint32_t mi) {
        return y | mo << 12 | d << 16 | h << 21 | mi << 26;
    };
    struct Case {
        uint32_t word;
        int expect;
    };
    const Case cases[] = {
        {word(2000, 2, 29, 0, 0), 0}, {word(2100, 2, 29, 0, 0), 3}, {word(2024, 4, 31, 0, 0), 3},
        {word(2024, 13, 1, 0, 0), 2}, {word(2024, 1, 1, 24, 0), 4}, {word(2024, 1, 1, 23, 60), 5},
        {word(2024, 12, 31, 23, 59), 0}, {word(2024, 0, 1, 0, 0), 2}, {word(2023, 2, 29, 0, 0), 3},
    };
    for (const Case& c : cases) {
        uint32_t w = c.word;
        EXPECT_EQ(CheckClock_MemberProperty(&w), c.expect) << std::hex << c.word;
    }
    uint32_t w = word(2024, 4, 1, 0, 0);
    // The day is checked against the month already in the word: April refuses 31 with 2 and takes
    // 30, stored in bits 16 to 20.
    EXPECT_EQ(SetClock_DayNum(31, &w), 2);
    EXPECT_EQ(SetClock_DayNum(30, &w), 0);
    EXPECT_EQ((w >> 16) & 0x1F, 30u);
    w = 0;
    // A word with no month refuses any day with -1. A year of 4096 does not fit 12 bits and
    // returns 1.
    EXPECT_EQ(SetClock_DayNum(1, &w), -1);   // no month yet
    EXPECT_EQ(SetClock_YearNum(4096, &w), 1);
    EXPECT_EQ(SetClock_MinuteNum(59, &w), 0);
    EXPECT_EQ(w >> 26, 59u);
}

// FiberModeLookTable maps 0, 1, 2 and 3 to 0, 1, 3 and 4. BcdToInt and IntToBcd convert eight
// decimal digits, one per nibble. A nine-digit number such as 100000000 gives 0.
TEST(StoreHelpers, FiberModesAndBcd)
{
    EXPECT_EQ(FiberModeLookTable(0), 0);
    EXPECT_EQ(FiberModeLookTable(1), 1);
    EXPECT_EQ(FiberModeLookTable(2), 3);
    EXPECT_EQ(FiberModeLookTable(3), 4);
    EXPECT_EQ(BcdToInt(0x99999999), 99999999u);
    EXPECT_EQ(BcdToInt(0x1F), 10u);
    EXPECT_EQ(BcdToInt(0x1000), 1000u);
    EXPECT_EQ(BcdToInt(0x1A5), 100u);
    EXPECT_EQ(BcdToInt(0x9A), 0u);
    EXPECT_EQ(IntToBcd(12345678), 0x12345678u);
    EXPECT_EQ(IntToBcd(0), 0u);
    EXPECT_EQ(IntToBcd(100000000), 0u);
    // The RTC fields are BCD, so 0x25 minutes and 0x14 hours become the same packed date word
    // SaveMaintainInfo stores.
    RtcTime t{0x00, 0x25, 0x14, 0x09, 6, 0x03, 0x2024, 0};
    uint32_t out = 0;
    ASSERT_EQ(TimeTrans(&t, &out), 0);
    EXPECT_EQ(out, 2024u << 20 | 3u << 16 | 9u << 11 | 14u << 6 | 25u);
    EXPECT_EQ(TimeTrans(nullptr, &out), -1);
}

// _thisMachineType is reset before each case so a value left by the previous case cannot pass. The
// version and logo strings are the same for every serial tried here.
TEST_F(StoreAccessors, MachineTypeFromSerialBackup)
{
    struct Case {
        int32_t serial;
        int32_t type;
    };
    const Case cases[] = {{0x12345678, 67}, {0x12345995, 0}, {0x12345005, 0}, {0, 0}, {static_cast<int32_t>(0x9999999A), 0}};
    for (const Case& c : cases) {
        _thisMachineType = 0;
        TABLEFACTORYSYS sys;
        GetTable_FactSys(&sys);
        sys.lMachSerNumBackup = c.serial;
        ASSERT_EQ(SetTable_FactSys(&sys), 0);
        testing::internal::CaptureStdout();
        initMachineTypeByEEP();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(_thisMachineType, c.type) << std::hex << c.serial;
        EXPECT_STREQ(getAppVersion(), "3.09");
        EXPECT_STREQ(getMachineLogoString(), "bitmap/Workbench/MachineLogoKorvel.bmp");
    }
}

// The trailer text at offset 972 reads 0x3cc, which is 972, and the word at 988 holds 988.
// Changing the last hex digit at 979 makes the check return 0.
TEST(StoreBootImage, TrailerCheck)
{
    storetest::StoreBoard board;
    testing::internal::CaptureStdout();
    // With no boot image file, the check returns 0.
    EXPECT_EQ(bootFormatIsOK(), 0);   // no file
    std::vector<uint8_t> image(1000, 0);
    std::memcpy(image.data() + 972, "000003cc", 8);
    const uint32_t p2 = 988;
    std::memcpy(image.data() + 988, &p2, 4);
    board.WriteFile(kBootImageFile, image.data(), image.size());
    EXPECT_EQ(bootFormatIsOK(), 1);
    image[979] = '0';
    board.WriteFile(kBootImageFile, image.data(), image.size());
    EXPECT_EQ(bootFormatIsOK(), 0);
    testing::internal::GetCapturedStdout();
}

}  // namespace

namespace {

// The service code lives in the factory system table; a word never set there takes
// the default image's, and with neither no code is offered.
TEST_F(StoreAccessors, ServiceCodeComesFromTheFactoryTableElseTheDefaultImage)
{
    // A stored code other than 0 or -1 wins. Otherwise DefaultPar's code is used, and when that is
    // also 0 or -1, the result is -1.
    TABLEFACTORYSYS f{};
    ASSERT_EQ(GetTable_FactSys(&f), 0);
    const int32_t fromDefaults = DefaultPar.FactorySys.lServiceCode;
    struct Case {
        int32_t stored;
        int32_t defaults;
        int expected;
    };
    const Case cases[] = {
        {0x1234, 0x4153, 0x1234},
        {0, 0x4153, 0x4153},
        {-1, 0x4153, 0x4153},
        {0, 0, -1},
        {-1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        f.lServiceCode = c.stored;
        ASSERT_EQ(SetTable_FactSys(&f), 0);
        // DefaultPar is changed directly in RAM; it is put back after the loop so later tests see
        // the original.
        DefaultPar.FactorySys.lServiceCode = c.defaults;
        EXPECT_EQ(GetParVal_ServiceCode(), c.expected);
    }
    DefaultPar.FactorySys.lServiceCode = fromDefaults;
}

// A new date's stamp reaches the EEPROM and the live table, so the next save of the
// live table (every counted arc) keeps it; the same stamp again changes nothing.
TEST_F(StoreAccessors, NewDayStampReachesEepromAndLiveTable)
{
    // RenewDayStamp returns 1 for a new stamp and zeroes the day's splice count but not the total
    // arc count. The same stamp again returns 0.
    UserInfo u{};
    ASSERT_EQ(GetTable_UserInfo(&u), 0);
    u.lDateStamp = 0x1234;
    u.lDaySpliceCount = 17;
    u.lTotalArcCount = 99;
    ASSERT_EQ(SetTable_UserInfo(&u), 0);
    // The stamp packs the BCD year at bit 11, the month at bit 6 and the day in the low bits.
    const uint32_t stamp = 0x2024u << 11 | 0x03u << 6 | 0x05u;
    EXPECT_EQ(RenewDayStamp(stamp), 1);
    ASSERT_EQ(GetTable_UserInfo(&u), 0);
    EXPECT_EQ(static_cast<uint32_t>(u.lDateStamp), stamp);
    EXPECT_EQ(u.lDaySpliceCount, 0);
    EXPECT_EQ(u.lTotalArcCount, 99);
    // A later save of the live table, and a restart, keep the new stamp.
    u.lTotalArcCount = 100;
    ASSERT_EQ(SetTable_UserInfo(&u), 0);
    testing::internal::CaptureStdout();
    // A restart rereads the chip, which shows that the stamp and the later save both reached the
    // EEPROM.
    ASSERT_EQ(board.Restart(), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(GetTable_UserInfo(&u), 0);
    EXPECT_EQ(static_cast<uint32_t>(u.lDateStamp), stamp);
    EXPECT_EQ(u.lTotalArcCount, 100);
    EXPECT_EQ(RenewDayStamp(stamp), 0);
}

}  // namespace
