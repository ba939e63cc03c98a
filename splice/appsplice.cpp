#include "splice/appsplice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/appgraphics.h"
#include "core/appwindow.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guistring.h"
#include "store/appparameter.h"

namespace {

// The "Saving image..." note: centred on this column, drawn over these rows.
constexpr uint16_t kNoteCentre = 600;
constexpr uint16_t kNotePenY = 70;
constexpr uint16_t kNoteFirstRow = 47;
constexpr uint16_t kNoteRows = 24;
constexpr uint16_t kNoteClearLeft = 500;
constexpr uint16_t kNoteClearRight = 700;
constexpr uint8_t kForeTransparent = 255;

// Record bytes are value x scale rounded half up. A value beyond the byte keeps
// the byte's largest value rather than wrapping to a small, plausible one; a
// negative or undefined value stores 0.
uint8_t RecordByte(float value, double scale)
{
    const double scaled = static_cast<double>(value) * scale + 0.5;
    if (!(scaled >= 1.0)) return 0;
    return static_cast<uint8_t>(std::min(scaled, 255.0));
}

bool RecordStorageOff()
{
    APPTABLE_OPTION option{};
    return GetTable_SpliceOption(&option) == 0 && option.lRecStorDis != 0;
}

SplicePositionSource _pPositionSource = nullptr;

// The last position the 4G/GPS link knows; false while no source is installed.
bool LastKnownPosition(float* longitude, float* latitude)
{
    return _pPositionSource != nullptr && _pPositionSource(longitude, latitude) == 0;
}

// "%f" of a coordinate into a 16-byte text field; an empty field for a value that
// is no coordinate (beyond limit degrees, or undefined).
template <size_t N>
void PutCoordinate(char (&field)[N], float degrees, float limit)
{
    std::fill(std::begin(field), std::end(field), '\0');
    if (std::isfinite(degrees) && std::fabs(degrees) <= limit) {
        std::snprintf(field, N, "%f", static_cast<double>(degrees));
    }
}

// The packed date word of a local time.
uint32_t ClockWordOf(const std::tm& local)
{
    uint32_t word = 0;
    SetClock_YearNum(static_cast<uint16_t>(local.tm_year + 1900), &word);
    SetClock_MonthNum(static_cast<uint8_t>(local.tm_mon + 1), &word);
    SetClock_DayNum(static_cast<uint8_t>(local.tm_mday), &word);
    SetClock_HourNum(static_cast<uint8_t>(local.tm_hour), &word);
    SetClock_MinuteNum(static_cast<uint8_t>(local.tm_min), &word);
    return word;
}

GuiFrame* ActiveForeFrame()
{
    GuiWindow* window = WND_ACTIVE;
    if (window == nullptr || window->pForeFrame == nullptr || window->pForeFrame->pBuffer == nullptr) return nullptr;
    return window->pForeFrame;
}

void ShowSavingNote()
{
    GuiFrame* fore = ActiveForeFrame();
    if (fore == nullptr) return;
    GuiString* text = StrAsciiTrans("Saving image...", kStringSize15, kStringWeightNormal);
    if (text == nullptr) return;
    GuiCursor* cursor = WND_ACTIVE->pCursor;
    if (cursor != nullptr) {
        cursor->wPenX = static_cast<uint16_t>(kNoteCentre - text->wTotalWidth / 2);
        cursor->wPenY = kNotePenY;
        _StringDirectPut(text, cursor, GetFontObject("_TXT_WHT"), fore);
    }
    DeleteStringDirect(text);
    _FrameBufferMixFore(kNoteFirstRow, kNoteRows, fore);
}

void ClearSavingNote()
{
    GuiFrame* fore = ActiveForeFrame();
    if (fore == nullptr) return;
    _QuickBlock8(kNoteClearLeft, kNoteFirstRow, kNoteClearRight, kNoteFirstRow + kNoteRows - 1, fore->wBufWidth,
                 kForeTransparent, fore->pBuffer);
    _FrameBufferMixFore(kNoteFirstRow, kNoteRows, fore);
}

// Whether the newest record has its pictures on file.
bool NewestRecordHasImages()
{
    uint32_t count = 0;
    if (GetCount_Record(&count) != 0 || count == 0) return false;
    return GetSpliceImgSaveTag(static_cast<uint16_t>(TransRecordIndex(static_cast<uint16_t>(count)))) != 0;
}

}  // namespace

void SetSplicePositionSource(SplicePositionSource source) { _pPositionSource = source; }

int BuildSpliceRecord(APPSPLICE_INFO* information)
{
    if (information == nullptr) return -1;
    UserInfo user{};
    GetTable_UserInfo(&user);
    if (RecordStorageOff()) return 0;

    APPRECORD& record = information->recCurrRecord;
    const APPSPLICE& mode = information->splCurrMode;
    const std::string_view name = RecordFieldText(mode.szModeName, kRecordModeNameChars);
    std::fill_n(record.ModeName, kRecordModeNameChars, '\0');
    std::copy(name.begin(), name.end(), record.ModeName);

    record.bLossValue = mode.bSpliceType <= 1 ? RecordByte(information->fEstimateLossValue, 100) : 127;
    record.bCoreAngle = RecordByte(information->fCoreAngleSum, 10);
    record.bLeftAngle = RecordByte(information->fLeftCleaveAngle, 10);
    record.bRightAngle = RecordByte(information->fRightCleaveAngle, 10);
    record.bCladOff = RecordByte(information->fAxisCladOffset, 10);
    record.bCoreOff = RecordByte(information->fAxisCoreOffset, 10);
    record.bLossLimit = mode.bLossLimit;
    record.bCleaveLimit = mode.bCleaveLimit;
    record.bKerfOff = mode.bKerfOff;
    record.bKerfGap = mode.bKerfGap;
    record.bKerfOverlap = mode.bKerfOverlap;
    record.arcPreheat = mode.arcPreheatArc;
    record.arcFuse = mode.arcFuseArc;
    record.arcSecond = mode.arcSecondArc;
    std::copy(std::begin(user.bSplicePlace), std::end(user.bSplicePlace), record.bSplicePlace);

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    record.dwSpliceTime = ClockWordOf(local);

    float longitude = NAN;
    float latitude = NAN;
    LastKnownPosition(&longitude, &latitude);
    PutCoordinate(record.szLongitude, longitude, 180);
    PutCoordinate(record.szLatitude, latitude, 90);

    if (AppendRecord(&record) != 0) {
        std::printf("BuildSpliceRecord: record not stored\n");
        return -1;
    }
    information->iSpliceRecordFlag = 1;
    return 0;
}

int BuildSpliceImage()
{
    if (RecordStorageOff()) return 0;
    ShowSavingNote();
    AppendRecordImage();
    const bool saved = NewestRecordHasImages();
    ClearSavingNote();
    if (!saved) {
        std::printf("BuildSpliceImage: pictures not stored\n");
        return -1;
    }
    return 1;
}

int saveImageToUsb()
{
    const int focus = GetCurrentInformation()->splCurrMode.bLeftFocus;
    char nameX[32];
    char nameY[32];
    std::snprintf(nameX, sizeof nameX, "X_focus_%d_", focus);
    std::snprintf(nameY, sizeof nameY, "Y_focus_%d_", focus);
    return saveFiberImageToFile(kSourceImageDir, nameX, nameY, 1);
}
