// Driver of the clock chip on "/dev/i2c-0": the seven time registers as one
// 9-byte BCD record.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct RtcTime {
    uint8_t bSecond;    // BCD
    uint8_t bMinute;    // BCD
    uint8_t bHour;      // BCD, 24 h
    uint8_t bDay;       // BCD
    uint8_t bWeekday;   // 0-6
    uint8_t bMonth;     // BCD
    uint16_t wYear;     // four BCD digits, 0x2018
    uint8_t bLowVoltage;
};
#pragma pack(pop)
static_assert(sizeof(RtcTime) == 9);

inline constexpr uint16_t kRtcAddress = 0x51;

extern int iRtc;   // descriptor of the bus, -1 while closed

int Rtc_open();
int Rtc_close();
// Negative on failure; otherwise the number of I2C messages done.
int Rtc_Read(RtcTime* record, unsigned size);
int Rtc_Write(const RtcTime* record, unsigned size);
int Rtc_Write_Check(const RtcTime* record, unsigned size);

// Packed BCD to integer (0 for 0 or above 0x99999999; a digit above 9 ends the
// conversion) and back (0 for values outside 1-99999999).
uint32_t BcdToInt(uint32_t v);
uint32_t IntToBcd(uint32_t v);
