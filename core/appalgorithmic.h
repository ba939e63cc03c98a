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
// 1 while fewer than n milliseconds have passed since start, else 0 (also when
// the clock went back before start). Take start from GetSystemTimeOfDay.
int UserMSleep(struct timeval start, uint32_t n);
// 0 for a null stamp or while fewer than n seconds passed since it; 1 when the
// clock went back before the stamp (stamp kept) or n seconds passed (stamp renewed).
int CheckTimeSlot(time_t* stamp, int n);
// Nearest integer, halves away from zero.
int FloatRoundInt(float x);

// The program's wall clock. The clock start-up sets it from the clock chip; the
// host's own clock is never set: the program keeps the difference to it instead.
// Every reader of the time of day goes through these two.
int SetSystemTime(time_t seconds);
void GetSystemTimeOfDay(struct timeval* now);
time_t GetSystemTime();
