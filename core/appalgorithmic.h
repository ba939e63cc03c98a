// Dates, times and number helpers: the repair rule of the clock chip's record,
// seconds and days since 1970, interval tests, rounding and packed BCD.
#pragma once

#include <cstdint>
#include <ctime>
#include <sys/time.h>

#include "store/sysrtc.h"   // RtcTime, and BcdToInt / IntToBcd (one definition, kept there)

// 0 when the record is a plausible time of 2018..2035, else 1 after resetting it
// to 2018-01-01 00:00:00 (weekday and low-voltage flag kept).
int CheckandModifyRtc(RtcTime* record);
// 1 for a leap year, else 0.
int leap(uint16_t year);
// Days from 1970-01-01 to the date (month 1..12).
int32_t dateToDays(int year, int month, int day);
// Seconds since 1970-01-01 00:00 of the record's fields taken as UTC, or -1.
int32_t ConvertUtcTime(RtcTime record);
// 1 while fewer than n milliseconds have passed since start, else 0. Take start
// from GetMonotonicTimeOfDay.
int UserMSleep(struct timeval start, uint32_t n);
// 0 for a null stamp or while fewer than n seconds passed since it; 1 when the
// stamp lies ahead of the clock (stamp kept) or n seconds passed (stamp renewed).
// Stamps are MonotonicSeconds readings (0: never).
int CheckTimeSlot(time_t* stamp, int n);
// Nearest integer, halves away from zero.
int FloatRoundInt(float x);

// The device clock: the program's wall clock. The clock start-up sets it from the
// clock chip, the calendar and the module's network time set chip and clock
// together; the host's own clock is never set: the program keeps the difference
// to it instead. Every time the program shows or stores comes from here. Its
// seconds count the chip's date and time fields taken as UTC.
int SetSystemTime(time_t seconds);
void GetSystemTimeOfDay(struct timeval* now);
time_t GetSystemTime();
// The calendar fields of a device-clock reading, and of the device clock now.
std::tm DeviceTimeFields(time_t seconds);
std::tm GetDeviceTime();

// A clock no calendar change moves, for every elapsed-time wait (idle, LCD off,
// refresh periods): milliseconds and seconds since an arbitrary start, and the
// same reading as a timeval for code that keeps timevals.
int64_t MonotonicMs();
time_t MonotonicSeconds();
void GetMonotonicTimeOfDay(struct timeval* now);
// Puts another millisecond source behind the monotonic clock (tests); nullptr
// restores the system's.
using MonotonicSource = int64_t (*)();
void SetMonotonicSource(MonotonicSource source);
