/*
 * Lets the user edit the clock chip's date and time in five rows and writes the result to the
 * chip, the program's system time and the day stamp. Each field is kept in BCD in _clkCurr. A step
 * wraps at either end of the row's range and sets _lChangFlag. SaveCurTime runs on the save key
 * and again when the tab is released, and writes only after such an edit. SetCalendar decodes
 * packed clock words that come in through the registered sink and writes them the same way. Both
 * writers hold calendarMutex.
 */
#include "screens/system/frmsys_calendar.h"

#include <array>
#include <cstdio>
#include <mutex>

#include "core/appalgorithmic.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guicursor.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "net/appLocationBaseService.h"
#include "screens/modelist.h"
#include "screens/screenwindows.h"
#include "screens/system/settingstabs.h"
#include "store/appparameter.h"
#include "store/paratables.h"
#include "store/sysrtc.h"

namespace {

// A pointer to the window slot, so *me reads whatever frmSysCalendar holds at the moment of each
// call.
GuiWindow** const me = &frmSysCalendar;

constexpr size_t kRowCount = 5;
// Rows are numbered from 1, so table lookups use row - 1. ChangeValue and StepClockField turn away
// anything outside 1 to 5.
enum CalendarRow : uint8_t { kRowYear = 1, kRowMonth, kRowDay, kRowHour, kRowMinute };

// Each row's label, BCD range (wrapping past either end) and shown digits.
struct ClockRow {
    int32_t lText;
    uint32_t first, last;
    uint8_t digits;
};
// The limits are raw BCD words, and comparisons are made on them directly; valid BCD orders like
// the decimal value it holds, so 0x09 < 0x10 < 0x12 holds for the month row.
constexpr ClockRow kClockRows[kRowCount] = {
    {148, 0x2013, 0x2035, 4}, {149, 0x01, 0x12, 2}, {150, 0x01, 0x31, 2}, {151, 0x00, 0x23, 2}, {152, 0x00, 0x59, 2},
};

constexpr int32_t kTextDateSaved = 540;

// The message line under the rows.
constexpr uint16_t kMessageX = 220, kMessageY = 380;
constexpr uint16_t kMessageX0 = 220, kMessageY0 = 350, kMessageX1 = 520, kMessageY1 = 380;
constexpr uint16_t kMessageFirst = 350, kMessageRows = 30;
// The value column's area cleared before it is drawn again.
constexpr uint16_t kValueX0 = 538, kValueX1 = 672, kValueTop = 57, kValueBottom = 479;
constexpr uint8_t kClearIndex = 255;

// SaveCurTime (main thread) and SetCalendar (the 4G link's reader thread) write the
// same clock, system time and user table: one at a time.
std::mutex calendarMutex;

int32_t _lLangType = 0;
MachinePar* _pSysTab = nullptr;
TwoColumnLayout layout{};
ValueRows rows{};
// The edited clock in BCD: filled by Rtc_Read on entry, stepped by ChangeValue and written by
// SaveCurTime.
RtcTime _clkCurr{};
// SetCalendar's decoded record, kept apart from _clkCurr so a clock word arriving from the module
// leaves an edit in progress untouched.
RtcTime _clkSetBCD{};
// Set by every step; cleared on entry and by every SaveCurTime, whatever its outcome. The clock is
// therefore written only after an edit.
int _lChangFlag = 0;
GuiString* txtRow[kRowCount] = {};
std::array<GuiString*, kRowCount> txtValue{};

void txtResource_Initialize()
{
    for (size_t i = 0; i < kRowCount; ++i) {
        txtRow[i] = GetTextResource(kClockRows[i].lText, kStringSize15, kStringWeightNormal, _lLangType);
    }
}

void txtResource_Release() { FreeObjectArray(txtRow); }

const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

// Any row other than 1 to 4 yields the minute, so callers check the range first.
uint32_t FieldOf(const RtcTime& clock, uint8_t row)
{
    switch (row) {
    case kRowYear: return clock.wYear;
    case kRowMonth: return clock.bMonth;
    case kRowDay: return clock.bDay;
    case kRowHour: return clock.bHour;
    default: return clock.bMinute;
    }
}

void SetFieldOf(RtcTime& clock, uint8_t row, uint32_t bcd)
{
    switch (row) {
    case kRowYear: clock.wYear = static_cast<uint16_t>(bcd); break;
    case kRowMonth: clock.bMonth = static_cast<uint8_t>(bcd); break;
    case kRowDay: clock.bDay = static_cast<uint8_t>(bcd); break;
    case kRowHour: clock.bHour = static_cast<uint8_t>(bcd); break;
    default: clock.bMinute = static_cast<uint8_t>(bcd); break;
    }
}

// The field is converted out of BCD and printed with the row's digit count. The row must be 1 to 5
// because of the row - 1 index.
GuiString* ValueText(uint8_t row)
{
    return TransNumberValue(static_cast<int32_t>(BcdToInt(FieldOf(_clkCurr, row))), kClockRows[row - 1].digits);
}

// Writes only into an 8-bit fore frame that has a buffer; with any other frame it does nothing.
void FillFore(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1)
{
    GuiWindow* w = *me;
    if (w != nullptr && w->pForeFrame != nullptr && w->pForeFrame->pBuffer != nullptr && w->pForeFrame->bDepth == 8) {
        _QuickBlock8(x0, y0, x1, y1, w->pForeFrame->wBufWidth, kClearIndex, w->pForeFrame->pBuffer);
    }
}

// Pushes the 30 screen rows from 350, which is the band the message rectangle covers (350 to 380).
void PushMessageLine()
{
    if (*me != nullptr && (*me)->pForeFrame != nullptr) {
        _FrameBufferMixFore(kMessageFirst, kMessageRows, (*me)->pForeFrame);
    }
}

// The notice on the message line, until the next edit or leaving.
void ShowMessage(GuiString* text, const char* font)
{
    // The band is cleared first so a shorter notice leaves nothing of the earlier one. The text is
    // deleted after drawing, so each caller hands over a fresh string.
    FillFore(kMessageX0, kMessageY0, kMessageX1, kMessageY1);
    GuiWindow* w = *me;
    if (text != nullptr && w != nullptr && w->pCursor != nullptr && w->pForeFrame != nullptr) {
        w->pCursor->wPenX = kMessageX;
        w->pCursor->wPenY = kMessageY;
        _StringDirectPut(text, w->pCursor, GetFontObject(font), w->pForeFrame);
    }
    PushMessageLine();
    DeleteStringDirect(text);
}

// The program's system time from the clock's fields, taken as UTC.
void SetSystemTimeFromClock(const RtcTime& clock)
{
    // A negative conversion result skips SetSystemTime and is logged the same way as a refused
    // set.
    const int32_t seconds = ConvertUtcTime(clock);
    std::printf("settime tv_sev:%#X\n", static_cast<unsigned>(seconds));
    if (seconds < 0 || SetSystemTime(static_cast<time_t>(seconds)) != 0) {
        std::printf("system time set failed\n");
    }
}

int ChangeValue(uint8_t row, bool raise)
{
    // Any shown save notice is cleared before the range check, so even an ignored key removes it.
    FillFore(kMessageX0, kMessageY0, kMessageX1, kMessageY1);
    PushMessageLine();
    if (row < kRowYear || row > kRowMinute) {
        return 0;
    }
    // The step marks the clock changed. The value column is then cleared and the row's text
    // replaced. For example, minute 0x59 raised becomes 0x00.
    SetFieldOf(_clkCurr, row, StepClockField(row, FieldOf(_clkCurr, row), raise));
    _lChangFlag = 1;
    FillFore(kValueX0, kValueTop, kValueX1, kValueBottom);
    SetSettingsValue(rows, txtValue[row - 1], row, ValueText(row));
    return 0;
}

int TouchValUp_Click() { return ChangeValue(FocusValueRowFrom(rows, true), true); }
int TouchValDown_Click() { return ChangeValue(FocusValueRowFrom(rows, false), false); }

int touchCancel_Click() { return SwitchToWindow(*me, frmRootmenu); }

void SaveClock()
{
    SaveCurTime();
    ResetShutCondition();
}

int winKey_Down(uint8_t code)
{
    static constexpr SettingsValueKeys keys{SaveClock, ChangeValue};
    return SettingsValueRowsKey(rows, layout, code, keys);
}

int TouchMenu(const GuiTouchMsg& msg) { return SettingsValueRowsTouch(rows, layout, msg); }

// Constructing this namespace-scope object registers SetCalendar as the sink for the module's
// clock words during static initialisation, before any screen is opened.
struct CalendarSinkRegistrar {
    CalendarSinkRegistrar() { SetLocationCalendarSink(SetCalendar); }
};
const CalendarSinkRegistrar calendarSinkRegistrar;

}  // namespace

// Each field is masked to its width so it cannot spill into its neighbour. Minute 59 fills bits 26
// to 31, and a year of 2024 fits the 12 bits below 4096. SetCalendar decodes exactly this layout,
// so the two must change together.
uint32_t ClockWordOf(const RtcTime& clock)
{
    return (BcdToInt(clock.wYear) & 0xFFF) | (BcdToInt(clock.bMonth) & 0xF) << 12 | (BcdToInt(clock.bDay) & 0x1F) << 16 |
           (BcdToInt(clock.bHour) & 0x1F) << 21 | (BcdToInt(clock.bMinute) & 0x3F) << 26;
}

// Compares raw BCD against the row's limits. Month 0x12 raised returns 0x01, month 0x01 lowered
// returns 0x12, and day 0x09 raised steps through the integer form to 0x10.
uint32_t StepClockField(uint8_t row, uint32_t bcd, bool raise)
{
    if (row < kRowYear || row > kRowMinute) {
        return bcd;
    }
    const ClockRow& r = kClockRows[row - 1];
    if (raise) {
        return bcd >= r.last ? r.first : IntToBcd(BcdToInt(bcd) + 1);
    }
    return bcd <= r.first ? r.last : IntToBcd(BcdToInt(bcd) - 1);
}

// Takes calendarMutex, which is not recursive, so it must not be reached from a path that already
// holds it. A nonzero check result skips the write without any notice.
int SaveCurTime()
{
    std::lock_guard lock(calendarMutex);
    if (_lChangFlag == 0) {
        return 0;
    }
    uint32_t word = ClockWordOf(_clkCurr);
    if (CheckClock_MemberProperty(&word) == 0) {
        if (Rtc_Write(&_clkCurr, sizeof _clkCurr) < 0) {
            ShowMessage(StrAsciiTrans("Date save failed!", kStringSize15, kStringWeightNormal), "_TXT_ACT");
        } else {
            SetSystemTimeFromClock(_clkCurr);
            RenewDayStamp(DayStampOf(_clkCurr));
            ShowMessage(GetTextResource(kTextDateSaved, kStringSize15, kStringWeightNormal, _lLangType), "_TXT_BLK");
        }
    }
    // Cleared after a failed or rejected save as well, so leaving the tab does not retry the same
    // edit.
    _lChangFlag = 0;
    return 0;
}

// Runs on the module link's reader thread. It touches neither _clkCurr nor the screen, and it logs
// the decoded fields before the check, so rejected words appear in the log too.
int SetCalendar(uint32_t clockWord)
{
    std::lock_guard lock(calendarMutex);
    _clkSetBCD.wYear = static_cast<uint16_t>(IntToBcd(clockWord & 0xFFF));
    _clkSetBCD.bMonth = static_cast<uint8_t>(IntToBcd((clockWord >> 12) & 0xF));
    _clkSetBCD.bDay = static_cast<uint8_t>(IntToBcd((clockWord >> 16) & 0x1F));
    _clkSetBCD.bHour = static_cast<uint8_t>(IntToBcd((clockWord >> 21) & 0x1F));
    _clkSetBCD.bMinute = static_cast<uint8_t>(IntToBcd((clockWord >> 26) & 0x3F));
    std::printf("clkSet.YearNum      = 0x%x \r\n", _clkSetBCD.wYear);
    std::printf("clkSet.MonthNum     = 0x%x \r\n", _clkSetBCD.bMonth);
    std::printf("clkSet.DayNum       = 0x%x \r\n", _clkSetBCD.bDay);
    std::printf("clkSet.HourNum      = 0x%x \r\n", _clkSetBCD.bHour);
    std::printf("clkSet.MinuteNum    = 0x%x \r\n", _clkSetBCD.bMinute);
    uint32_t word = clockWord;
    if (CheckClock_MemberProperty(&word) != 0) {
        return 0;
    }
    if (Rtc_Write(&_clkSetBCD, sizeof _clkSetBCD) < 0) {
        std::printf("Calendar save failed!\r");
        return 0;
    }
    std::printf("Calendar save done!\r");
    SetSystemTimeFromClock(_clkSetBCD);
    RenewDayStamp(DayStampOf(_clkSetBCD));
    return 0;
}

int frmSysCalendar_Initialize()
{
    if (*me == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    // A fresh visit saves nothing until a row has been stepped.
    _lChangFlag = 0;
    // A failed read is only logged; the rows are still built from _clkCurr.
    if (Rtc_Read(&_clkCurr, sizeof _clkCurr) < 0) {   // success is the count of messages done
        std::printf("RTC device read failed\n");
    }
    _pSysTab = static_cast<MachinePar*>(TakeTableCopy(sizeof(MachinePar), GetTable_MachinePar));
    const SettingsFrameDesc desc{kTextCalendar, kSettingsTabs, kTabCalendar, kTabCalendar, false, touchCancel_Click};
    BuildSettingsFrame(layout, desc, me, _pSysTab, _lLangType);
    ValueRowDesc descs[kRowCount];
    // Value i is the text of row i + 1; the texts must exist before BuildSettingsValueRows takes
    // them.
    for (size_t i = 0; i < kRowCount; ++i) {
        txtValue[i] = ValueText(static_cast<uint8_t>(i + 1));
        descs[i] = ValueRowDesc{txtRow[i], nullptr, nullptr, nullptr, true};
    }
    FinishTwoColumn(layout);
    BuildSettingsValueRows(rows, layout, me, descs, txtValue, TouchValUp_Click, TouchValDown_Click);
    return EndInitialize(form);
}

int frmSysCalendar_Release()
{
    // The edit is saved ahead of BeginRelease and the tab's release, so its notice can still be
    // drawn.
    SaveCurTime();
    // _bMenuFocus is set to 1 by Process when the screen returns WINDOW_SHUTDOWN.
    if (rows._bMenuFocus == 0) {
        ResetShutCondition();
    }
    BeginRelease(form);
    ReleaseSettingsValueTab(layout, rows, txtValue);
    FreeTableCopy(_pSysTab);
    return EndRelease(form);
}

int frmSysCalendar_Paint() { return PaintSettingsValueTab(form, layout, rows); }

int frmSysCalendar_Process()
{
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down, .TouchMenu = TouchMenu,
                                       .ppCancelPush = &layout.imgCancelPush};
    const int r = ProcessScreen(form, hooks);
    if (r == WINDOW_SHUTDOWN) {
        // The power-off does not restart the power-off timer on the way out.
        rows._bMenuFocus = 1;
    }
    return r;
}

namespace {
// Registers the four procedures for frmSysCalendar while static objects are being constructed.
const ScreenRegistrar registrar(&frmSysCalendar, frmSysCalendar_Initialize, frmSysCalendar_Release,
                                frmSysCalendar_Paint, frmSysCalendar_Process);
}  // namespace
