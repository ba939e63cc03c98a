// The Calendar tab: the clock's date and time in five rows with raise and lower
// arrows, written to the clock chip and the program's system time on CONFIRM or on
// leaving; and the clock setting of the 4G module's time reply.
#pragma once

#include <cstdint>

struct RtcTime;

int frmSysCalendar_Initialize();
int frmSysCalendar_Release();
int frmSysCalendar_Paint();
int frmSysCalendar_Process();

// Writes the edited clock when it was changed and its date is possible; shows the
// outcome on the tab. 0.
int SaveCurTime();
// Sets the clock, the system time and the day stamp from a ClockWord (year bits 0-11,
// month 12-15, day 16-20, hour 21-25, minute 26-31); a word with an impossible field
// writes nothing. 0.
int SetCalendar(uint32_t clockWord);

// The ClockWord of a clock record (its BCD fields as plain integers).
uint32_t ClockWordOf(const RtcTime& clock);
// One step of a clock field (BCD) of row 1 (year) to 5 (minute): past either end the
// field wraps to the other; the field stays BCD.
uint32_t StepClockField(uint8_t row, uint32_t bcd, bool raise);
