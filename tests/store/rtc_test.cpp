// The clock driver against the simulated clock chip.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "store/sysrtc.h"
#include "tests/store/store_board.h"

namespace {

// Each test opens the driver first and closes it after, so every test body runs against an open
// device. Freezing the simulated chip keeps its time from advancing between a set and a read, so
// exact register values can be compared.
class StoreRtcDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(Rtc_open(), 0);
        board.rtc->set_frozen(true);
    }
    void TearDown() override { Rtc_close(); }
    // Takes the calendar in ordinary numbers (month 1 to 12) and hands the chip a std::tm through
    // CalendarTime.
    void SetChip(int year, int month, int day, int hour, int minute, int second)
    {
        board.rtc->set_time(storetest::CalendarTime(year, month, day, hour, minute, second));
    }
    storetest::StoreBoard board;
};

TEST_F(StoreRtcDriver, ReadsRegistersWithMasksCenturyAndFlag)
{
    SetChip(1919, 6, 25, 12, 30, 0);   // a Wednesday
    board.rtc->set_low_voltage(true);
    // The chip's time registers start at index 2: seconds at 2, month at 7 and year at 8.
    const auto regs = board.rtc->registers();
    // The seconds byte carries the raised low-voltage flag in its top bit, and the month byte
    // carries the century bit that a 19xx year sets, so the read below must mask both off.
    const uint8_t expect[7] = {0x80, 0x30, 0x12, 0x25, 0x03, 0x86, 0x19};
    EXPECT_EQ(0, std::memcmp(regs.data() + 2, expect, sizeof expect));
    RtcTime t{};
    ASSERT_GE(Rtc_Read(&t, sizeof t), 0);
    EXPECT_EQ(t.bSecond, 0x00);
    EXPECT_EQ(t.bLowVoltage, 1);
    EXPECT_EQ(t.bMinute, 0x30);
    EXPECT_EQ(t.bHour, 0x12);
    EXPECT_EQ(t.bDay, 0x25);
    EXPECT_EQ(t.bWeekday, 3);
    EXPECT_EQ(t.bMonth, 0x06);
    // The unary plus promotes the year so a failure prints it as a number.
    EXPECT_EQ(+t.wYear, 0x1919);
}

TEST_F(StoreRtcDriver, WritesCenturyBitAndClearsFlag)
{
    board.rtc->set_low_voltage(true);
    struct Case {
        uint16_t year;
        uint8_t month;
        uint8_t monthReg;
        uint8_t yearReg;
    };
    // A 20xx year leaves the month register as given, while a 19xx year adds the century bit (0x05
    // becomes 0x85); both years keep only their low two digits in the year register.
    for (const Case& c : {Case{0x2024, 0x05, 0x05, 0x24}, Case{0x1999, 0x05, 0x85, 0x99}}) {
        RtcTime t{0x15, 0x42, 0x09, 0x17, 5, c.month, c.year, 0};
        ASSERT_GE(Rtc_Write(&t, sizeof t), 0);
        const auto regs = board.rtc->registers();
        EXPECT_EQ(regs[7], c.monthReg);
        EXPECT_EQ(regs[8], c.yearReg);
        EXPECT_EQ(regs[2], 0x15);
        EXPECT_FALSE(board.rtc->low_voltage());
        // The check reads the chip back and returns 0 only when it matches the record written.
        EXPECT_EQ(Rtc_Write_Check(&t, sizeof t), 0);
        t.bLowVoltage = 1;   // never compares equal: the chip clears its flag
        EXPECT_EQ(Rtc_Write_Check(&t, sizeof t), -1);
    }
}

TEST_F(StoreRtcDriver, RefusesBadSizeSecondOpenAndClosedBus)
{
    RtcTime t{};
    testing::internal::CaptureStdout();
    // A length of 8 is one byte short of the record, so it is refused before any bus transfer, as
    // is a null record.
    EXPECT_EQ(Rtc_Read(&t, 8), -1);
    EXPECT_EQ(Rtc_Write(&t, 8), -1);
    EXPECT_EQ(Rtc_Read(nullptr, 9), -1);
    const int fd = iRtc;
    // A second open is refused and leaves the open handle in iRtc as it was.
    EXPECT_EQ(Rtc_open(), -1);
    EXPECT_EQ(iRtc, fd);
    Rtc_close();
    EXPECT_EQ(Rtc_Read(&t, 9), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("RTC read: Parameter err"), std::string::npos);
    EXPECT_NE(out.find("RTC write: Parameter err"), std::string::npos);
    EXPECT_NE(out.find("Rtc busy.."), std::string::npos);
    EXPECT_NE(out.find("RTC read: Dev not opened"), std::string::npos);
    // Reopening keeps TearDown's close paired with an open device.
    ASSERT_GE(Rtc_open(), 0);
}

TEST_F(StoreRtcDriver, SilentChipLeavesRecordUntouched)
{
    board.rtc->set_absent(true);
    RtcTime t;
    // Filling the record with a known byte shows afterwards whether a failed read wrote any field.
    std::memset(&t, 0x5A, sizeof t);
    testing::internal::CaptureStdout();
    EXPECT_LT(Rtc_Read(&t, sizeof t), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Rtc read failed"), std::string::npos);
    EXPECT_EQ(t.bMinute, 0x5A);
}

// The module's reader thread sets the clock while the window thread reads it (the
// day counter, today's average loss): every transfer is whole. A write reaches the
// chip and reports success, and each read gets one of the records written.
TEST_F(StoreRtcDriver, WritesAndReadsFromTwoThreadsStayWhole)
{
    // The two records differ in every time field and in the low year byte, which is what the write
    // loop checks in register 8.
    const RtcTime first{0x00, 0x34, 0x19, 0x13, 3, 0x12, 0x2028, 0};
    const RtcTime second{0x00, 0x35, 0x16, 0x14, 1, 0x12, 0x2026, 0};
    ASSERT_GE(Rtc_Write(&first, sizeof first), 0);
    constexpr int kTransfers = 1500;
    std::atomic<bool> writing{true};
    std::atomic<int> badReads{0};
    std::atomic<int> failedReads{0};
    // Captured only to keep any driver messages off the test output.
    testing::internal::CaptureStdout();
    std::thread reader([&] {
        while (writing) {
            RtcTime t{};
            if (Rtc_Read(&t, sizeof t) < 0) ++failedReads;
            else if (std::memcmp(&t, &first, sizeof t) != 0 && std::memcmp(&t, &second, sizeof t) != 0) ++badReads;
        }
    });
    int failedWrites = 0;
    int lostWrites = 0;
    for (int i = 0; i < kTransfers; ++i) {
        const RtcTime& t = i % 2 == 0 ? second : first;
        if (Rtc_Write(&t, sizeof t) < 0) ++failedWrites;
        else if (board.rtc->registers()[8] != (t.wYear & 0xFF)) ++lostWrites;
    }
    writing = false;
    reader.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(failedWrites, 0);
    EXPECT_EQ(lostWrites, 0);
    EXPECT_EQ(failedReads, 0);
    EXPECT_EQ(badReads, 0);
}

}  // namespace
