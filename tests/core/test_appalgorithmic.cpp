// Dates, clock records, intervals, rounding and packed BCD.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "core/appalgorithmic.h"

namespace {

// Builds a clock record whose fields are packed BCD, so 0x2024 stands for the year 2024 and 0x59
// for minute 59. Weekday and the low-voltage field are fixed at 4 and 1 so a reset can be checked
// to leave them alone.
RtcTime Record(uint16_t year, uint8_t month, uint8_t day, uint8_t hour = 0, uint8_t minute = 0, uint8_t second = 0)
{
    RtcTime t{};
    t.wYear = year;
    t.bMonth = month;
    t.bDay = day;
    t.bHour = hour;
    t.bMinute = minute;
    t.bSecond = second;
    t.bWeekday = 4;
    t.bLowVoltage = 1;
    return t;
}

// Each field is probed just past its bounds (year 2017 and 2036, month 0 and 13, day 0 and 32,
// hour 24, minute and second 60), and the two accepted ends, 2018-01-01 and 2035-12-31 23:59:59,
// are checked too. A result of 1 means the record was rewritten.
TEST(ClockRecord, ImplausibleRecordsAreResetTo2018)
{
    struct Case {
        RtcTime in;
        int result;
    } const cases[] = {
        {Record(0x2017, 0x06, 0x15), 1}, {Record(0x2036, 0x06, 0x15), 1}, {Record(0x2024, 0x13, 0x15), 1},
        {Record(0x2024, 0x00, 0x15), 1}, {Record(0x2024, 0x06, 0x00), 1}, {Record(0x2024, 0x06, 0x32), 1},
        {Record(0x2024, 0x06, 0x15, 0x24), 1}, {Record(0x2024, 0x06, 0x15, 0x23, 0x60), 1},
        {Record(0x2024, 0x06, 0x15, 0x23, 0x59, 0x60), 1},
        {Record(0x2035, 0x12, 0x31, 0x23, 0x59, 0x59), 0}, {Record(0x2018, 0x01, 0x01), 0},
    };
    for (const Case& c : cases) {
        RtcTime t = c.in;
        // The year is printed in hex so a failing case shows it as written, 2024 rather than 8228.
        EXPECT_EQ(CheckandModifyRtc(&t), c.result) << std::hex << t.wYear;
        if (c.result == 1) {
            const RtcTime expect = Record(0x2018, 0x01, 0x01);
            EXPECT_EQ(std::memcmp(&t, &expect, sizeof t), 0);   // weekday and flag kept
        } else {
            // An accepted record must come back unchanged in every byte of the struct.
            EXPECT_EQ(std::memcmp(&t, &c.in, sizeof t), 0);
        }
    }
}

// 1514764800 is 2018-01-01 00:00 UTC, the reset date above. The 2000-03-01 case checks the day
// after a century leap day. A value of -1 marks a day of 0, a year before 1970 or a month of 13.
TEST(ClockRecord, SecondsSince1970)
{
    struct Case {
        RtcTime in;
        int32_t seconds;
    } const cases[] = {
        {Record(0x1970, 0x01, 0x01), 0},
        {Record(0x2018, 0x01, 0x01), 1514764800},
        {Record(0x2024, 0x06, 0x15, 0x12, 0x30, 0x00), 1718454600},
        {Record(0x2000, 0x03, 0x01), 951868800},
        {Record(0x2024, 0x06, 0x00), -1},
        {Record(0x1969, 0x12, 0x31), -1},
        {Record(0x2024, 0x13, 0x01), -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConvertUtcTime(c.in), c.seconds) << std::hex << c.in.wYear << " " << int(c.in.bMonth);
    }
}

TEST(Dates, DaysAndLeapYears)
{
    EXPECT_EQ(dateToDays(1970, 1, 1), 0);
    // 2000 is divisible by 400, so its February has 29 days; 2100 is divisible by 100 but not by
    // 400, so its February has 28.
    EXPECT_EQ(dateToDays(2000, 3, 1) - dateToDays(2000, 2, 1), 29);
    EXPECT_EQ(dateToDays(2100, 3, 1) - dateToDays(2100, 2, 1), 28);
    EXPECT_EQ(leap(2000), 1);
    EXPECT_EQ(leap(2100), 0);
    EXPECT_EQ(leap(2024), 1);
    EXPECT_EQ(leap(2023), 0);
}

TEST(Numbers, RoundingHalvesAwayFromZero)
{
    // Halves go away from zero for both signs, -0.4 gives 0, and 1e6 is exact in float, so it must
    // come back exactly.
    const std::pair<float, int> cases[] = {{2.5f, 3}, {-2.5f, -3}, {2.49f, 2}, {0.0f, 0}, {-0.4f, 0}, {1e6f, 1000000}};
    for (auto [x, r] : cases) EXPECT_EQ(FloatRoundInt(x), r) << x;
}

TEST(Numbers, PackedBcd)
{
    // Nibbles above 9 are not errors; the expected values fix what each such input yields in each
    // position.
    const std::pair<uint32_t, uint32_t> toInt[] = {{0x99999999, 99999999}, {0x1F, 10},  {0x1000, 1000},
                                                  {0x1A5, 100},           {0x9A, 0},    {0, 0},
                                                  {0x12345678, 12345678}, {0x9999999A, 0}};
    for (auto [bcd, v] : toInt) EXPECT_EQ(BcdToInt(bcd), v) << std::hex << bcd;
    // 100000000 needs nine digits, one more than 32 bits of BCD hold, and yields 0. 2018 becomes
    // 0x2018, the form Record uses.
    const std::pair<uint32_t, uint32_t> toBcd[] = {{0, 0}, {100000000, 0}, {12345678, 0x12345678}, {7, 7}, {2018, 0x2018}};
    for (auto [v, bcd] : toBcd) EXPECT_EQ(IntToBcd(v), bcd) << v;
}

// A monotonic source the test moves by hand.
int64_t fakeMonotonicMs = 0;
// Returns the hand-set count, so elapsed time changes only when a test adds to fakeMonotonicMs.
int64_t FakeMonotonic() { return fakeMonotonicMs; }

// The constructor sets the start count before installing the source. The destructor removes the
// source and sets the program clock back to host time, because these tests also move that clock.
struct FakeMonotonicClock {
    explicit FakeMonotonicClock(int64_t startMs) { fakeMonotonicMs = startMs, SetMonotonicSource(FakeMonotonic); }
    ~FakeMonotonicClock()
    {
        SetMonotonicSource(nullptr);
        SetSystemTime(::time(nullptr));
    }
};

TEST(Intervals, TimeSlotRenewsOnlyWhenThePeriodPassed)
{
    // 5'000'000 ms is 5000 s, the clock value the stamps are compared with and renewed to below.
    FakeMonotonicClock clock(5'000'000);
    EXPECT_EQ(CheckTimeSlot(nullptr, 5), 0);
    time_t stamp = 6000;   // ahead of the clock
    // A stamp ahead of the clock counts as due and is not rewritten, so it stays due on every
    // call.
    EXPECT_EQ(CheckTimeSlot(&stamp, 5), 1);
    EXPECT_EQ(CheckTimeSlot(&stamp, 5), 1);
    EXPECT_EQ(stamp, 6000);
    stamp = 5000;
    EXPECT_EQ(CheckTimeSlot(&stamp, 1000), 0);
    stamp = 4990;
    // 4990 + 5 = 4995 is not after 5000, so the slot is due and the stamp moves to the current
    // 5000.
    EXPECT_EQ(CheckTimeSlot(&stamp, 5), 1);
    EXPECT_EQ(stamp, 5000);
    time_t never = 0;
    EXPECT_EQ(CheckTimeSlot(&never, 5), 1);
    EXPECT_EQ(never, 5000);
}

TEST(Intervals, MillisecondWait)
{
    timeval start{};
    GetMonotonicTimeOfDay(&start);
    // The call returns 1 while the given milliseconds since start have not passed and 0 once they
    // have, so a 0 ms wait is over at once.
    EXPECT_EQ(UserMSleep(start, 60000), 1);
    EXPECT_EQ(UserMSleep(start, 0), 0);
    timeval later = start;
    later.tv_sec += 100;   // a start after now
    EXPECT_EQ(UserMSleep(later, 60000), 0);
}

// Waits count on the monotonic clock: the device clock set two years on or back
// (calendar, network time) neither ends nor prolongs them.
TEST(Intervals, WaitsIgnoreTheDeviceClockBeingSet)
{
    FakeMonotonicClock clock(5'000'000);
    constexpr time_t kTwoYears = 2 * 365 * 86400;
    time_t stamp = 0;
    ASSERT_EQ(CheckTimeSlot(&stamp, 5), 1);
    timeval start{};
    GetMonotonicTimeOfDay(&start);
    for (const time_t jump : {kTwoYears, -kTwoYears}) {
        SCOPED_TRACE(jump);
        SetSystemTime(::time(nullptr) + jump);
        EXPECT_EQ(CheckTimeSlot(&stamp, 5), 0);
        EXPECT_EQ(UserMSleep(start, 3000), 1);
    }
    // Only the monotonic count ends waits: after 5000 ms the 5 s slot is due and the 3 s wait is
    // over, while a 6 s wait still runs.
    fakeMonotonicMs += 5000;
    EXPECT_EQ(CheckTimeSlot(&stamp, 5), 1);
    EXPECT_EQ(UserMSleep(start, 3000), 0);
    EXPECT_EQ(UserMSleep(start, 6000), 1);
}

TEST(ProgramClock, SettingItLeavesTheHostClockAlone)
{
    const time_t host = ::time(nullptr);
    ASSERT_EQ(SetSystemTime(1514764800), 0);
    EXPECT_LE(std::llabs(static_cast<long long>(GetSystemTime()) - 1514764800LL), 1);
    EXPECT_LE(std::llabs(static_cast<long long>(::time(nullptr) - host)), 1);
    timeval tv{};
    GetSystemTimeOfDay(&tv);
    EXPECT_LE(std::llabs(static_cast<long long>(tv.tv_sec) - 1514764800LL), 1);
    // Its calendar fields are the chip's fields the seconds were counted from.
    const std::tm t = DeviceTimeFields(1709647620);   // 2024-03-05 14:07:00
    EXPECT_EQ(t.tm_year + 1900, 2024);
    EXPECT_EQ(t.tm_mon + 1, 3);
    EXPECT_EQ(t.tm_mday, 5);
    EXPECT_EQ(t.tm_hour, 14);
    EXPECT_EQ(t.tm_min, 7);
    // Points the program clock back at host time for later tests.
    SetSystemTime(::time(nullptr));
}

}  // namespace
