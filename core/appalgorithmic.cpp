/*
 * Keeps the device's time: it checks and repairs packed-decimal clock records and turns them into
 * seconds since 1970. It keeps a wall clock as an offset, stored by SetSystemTime, over the host's
 * gettimeofday. A separate millisecond clock comes from a replaceable source, CLOCK_MONOTONIC
 * unless SetMonotonicSource installs another, and UserMSleep and CheckTimeSlot measure elapsed
 * time on it. Both atomics are shared by every caller in the process.
 */
#include "core/appalgorithmic.h"

#include <atomic>

namespace {

constexpr int kFirstValidYear = 2018;
constexpr int kLastValidYear = 2035;
constexpr uint16_t kRepairYear = 0x2018;
constexpr uint16_t kEpochYearLimit = 0x196F;   // year words up to 1969 are no date
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Microseconds between the program's clock and the host's.
std::atomic<int64_t> g_clockOffsetUs{0};

// Each nibble is one decimal digit, so 0x59 gives 5*10+9 = 59; nibbles above 9 are not rejected.
int BcdByte(uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); }

// The high byte gives the century digits, so 0x2024 gives 20*100+24 = 2024.
int BcdYear(uint16_t v) { return BcdByte(static_cast<uint8_t>(v >> 8)) * 100 + BcdByte(static_cast<uint8_t>(v & 0xFF)); }

int64_t SystemMonotonicMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::atomic<MonotonicSource> g_monotonicSource{SystemMonotonicMs};

int64_t HostMicros()
{
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

}  // namespace

// Returns 0 when the record is in range. Otherwise it rewrites the record to 2018-01-01 00:00:00
// and returns 1. A null record also returns 1. The day is checked only against 1..31, whatever the
// month.
int CheckandModifyRtc(RtcTime* record)
{
    if (record == nullptr) {
        return 1;
    }
    const int year = BcdYear(record->wYear);
    const int month = BcdByte(record->bMonth);
    const int day = BcdByte(record->bDay);
    if (year >= kFirstValidYear && year <= kLastValidYear && month >= 1 && month <= 12 && day >= 1 && day <= 31 &&
        BcdByte(record->bHour) <= 23 && BcdByte(record->bMinute) <= 59 && BcdByte(record->bSecond) <= 59) {
        return 0;
    }
    record->wYear = kRepairYear;
    record->bMonth = 0x01;
    record->bDay = 0x01;
    record->bHour = 0;
    record->bMinute = 0;
    record->bSecond = 0;
    return 1;
}

int leap(uint16_t year) { return (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) ? 1 : 0; }

// Days since 1970-01-01. For 1971-03-01 it counts 365 for 1970, 31+28 for January and February,
// and day-1 = 0, giving 424. The loop stops at month 12 even if month is larger.
int32_t dateToDays(int year, int month, int day)
{
    int32_t days = 0;
    for (int y = 1970; y < year; ++y) {
        days += 365 + leap(static_cast<uint16_t>(y));
    }
    for (int m = 1; m < month && m <= 12; ++m) {
        days += kMonthDays[m - 1] + ((m == 2) ? leap(static_cast<uint16_t>(year)) : 0);
    }
    return days + day - 1;
}

int32_t ConvertUtcTime(RtcTime record)
{
    const int month = BcdByte(record.bMonth);
    // Returns -1 for a BCD year up to 1969, a zero day byte, or a month outside 1..12.
    if (record.wYear <= kEpochYearLimit || record.bDay == 0 || month < 1 || month > 12) {
        return -1;
    }
    const int64_t seconds = static_cast<int64_t>(dateToDays(BcdYear(record.wYear), month, BcdByte(record.bDay))) * 86400 +
                            BcdByte(record.bHour) * 3600 + BcdByte(record.bMinute) * 60 + BcdByte(record.bSecond);
    return static_cast<int32_t>(seconds);
}

// Returns 1 while fewer than n ms have passed since start on the monotonic clock, otherwise 0. For
// example, start 1.000 s, now 1.250 s and n 300 gives 250 < 300, so 1. The millisecond values are
// 32-bit and wrap.
int UserMSleep(struct timeval start, uint32_t n)
{
    timeval now{};
    GetMonotonicTimeOfDay(&now);
    const uint32_t nowMs = static_cast<uint32_t>(now.tv_sec) * 1000U + static_cast<uint32_t>(now.tv_usec / 1000);
    const uint32_t startMs = static_cast<uint32_t>(start.tv_sec) * 1000U + static_cast<uint32_t>(start.tv_usec / 1000);
    if (nowMs < startMs) {
        return 0;
    }
    return (nowMs - startMs < n) ? 1 : 0;
}

// With stamp 100 and n 5, a now of 103 gives 0, and 105 gives 1 and restamps to 105. A zero stamp
// is set to now and returns 1. A clock behind the stamp returns 1 and keeps the stamp.
int CheckTimeSlot(time_t* stamp, int n)
{
    if (stamp == nullptr) {
        return 0;
    }
    const time_t now = MonotonicSeconds();
    if (now < *stamp) {
        return 1;
    }
    if (*stamp == 0) {
        *stamp = now;
        return 1;
    }
    if (now < *stamp + n) {
        return 0;
    }
    *stamp = now;
    return 1;
}

// Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3.
int FloatRoundInt(float x)
{
    const double v = static_cast<double>(x);
    return static_cast<int>(x > 0 ? v + 0.5 : v - 0.5);
}

int SetSystemTime(time_t seconds)
{
    // The offset makes later host readings plus the offset count from seconds. For example, host
    // 1000 s and seconds 5000 store 4000 s in microseconds.
    g_clockOffsetUs.store(static_cast<int64_t>(seconds) * 1000000 - HostMicros());
    return 0;
}

void GetSystemTimeOfDay(struct timeval* now)
{
    if (now == nullptr) {
        return;
    }
    const int64_t us = HostMicros() + g_clockOffsetUs.load();
    now->tv_sec = static_cast<time_t>(us / 1000000);
    now->tv_usec = static_cast<suseconds_t>(us % 1000000);
}

time_t GetSystemTime()
{
    timeval now{};
    GetSystemTimeOfDay(&now);
    return now.tv_sec;
}

std::tm DeviceTimeFields(time_t seconds)
{
    std::tm fields{};
    gmtime_r(&seconds, &fields);
    return fields;
}

std::tm GetDeviceTime() { return DeviceTimeFields(GetSystemTime()); }

int64_t MonotonicMs() { return g_monotonicSource.load()(); }

time_t MonotonicSeconds() { return static_cast<time_t>(MonotonicMs() / 1000); }

void GetMonotonicTimeOfDay(struct timeval* now)
{
    if (now == nullptr) {
        return;
    }
    const int64_t ms = MonotonicMs();
    now->tv_sec = static_cast<time_t>(ms / 1000);
    now->tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
}

// A null source restores the CLOCK_MONOTONIC reader.
void SetMonotonicSource(MonotonicSource source) { g_monotonicSource.store(source != nullptr ? source : SystemMonotonicMs); }
