// The record viewer: one stored splice record at a time, its values over its X or Y
// picture, paged from the oldest to the newest record. Also the record helpers the
// text export shares with it (fibre-kind names, bounded field texts, the date word).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "store/paratables.h"

struct GuiString;

int frmStorDisplay_Initialize();
int frmStorDisplay_Release();
int frmStorDisplay_Paint();
int frmStorDisplay_Process();

// Name index of a fibre kind (0 MM, 1 G652, 2 DS, 3 NZ, 4 G657).
uint8_t FiberKindLookTable(uint8_t bKind);
// Appends "<left>--<right>" to the zero-terminated text in pBuffer (size bytes in
// all); a kind without a name shows "N/A". The text is cut to fit the buffer.
void getFiberTypeString(uint8_t bLeft, uint8_t bRight, char* pBuffer, size_t size);
// Longest fibre-type text plus its terminator.
inline constexpr size_t kFiberTypeTextSize = 11;

// A text field of a stored record: its bytes up to the first zero, never more than
// the field's size.
std::string RecordFieldText(const char* pField, size_t size);
template <size_t N>
std::string RecordFieldText(const char (&field)[N])
{
    return RecordFieldText(field, N);
}

// The parts of a record's date word (year bits 0-11, month 12-15, day 16-20,
// hour 21-25, minute 26-31).
struct RecordClock {
    uint16_t wYear;
    uint8_t bMonth;
    uint8_t bDay;
    uint8_t bHour;
    uint8_t bMinute;
};
RecordClock RecordClockOf(uint32_t dwClockWord);

// Loss byte of a record that holds no estimate.
inline constexpr uint8_t kRecordNoLoss = 127;
// Rows of the viewer, one per value of a record.
inline constexpr int kRecordRows = 23;
// The value string of one of the viewer's rows 1 to 23 (null for another row).
GuiString* MakeRecordValue(const APPRECORD& record, int row);

// The record shown after one page step: towards older records (left) or newer ones.
// A step stops at the first or last record; a step from that end wraps to the other.
uint16_t PageRecordIndex(uint16_t wIndex, uint32_t lTotal, int32_t lStep, bool bOlder);
