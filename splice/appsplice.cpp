/*
 * Runs a fibre splicer's automatic and factory splices, and the maintenance operations around
 * them, on the shared fibre record (GetFiberStruct) and splice information
 * (GetCurrentInformation). FiberAutoSplice calls the steps in order: feed into view, in-view
 * correction, coarse alignment, identification, focus, gap, cleave check, fine alignment, arc,
 * joint check and loss estimate, then it stores the record; SpliceFiber runs a shorter factory
 * sequence. Most steps check the lid and RESET first and return a code. ErrorEventProcess shows
 * that code and turns it into an operator wait through KeyEventProcess, whose 0 lets the splice go
 * on. Steps pass state to later steps through globals such as QUICK_MODE, iMultiFlag, sm_mm_flag,
 * iLowQualityFiberFlag and the measured press coefficients. Overlays draw into the active window's
 * fore frame under one mutex, which the quick-mode timer thread also takes.
 */
#include "splice/appsplice.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/time.h>

#include "core/appalgorithmic.h"
#include "core/appdevice.h"
#include "core/apperror.h"
#include "core/appglobal.h"
#include "core/appgraphics.h"
#include "core/appheater.h"
#include "core/appscreens.h"
#include "core/apptext.h"
#include "core/appservices.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "splice/appSpliceInfoLogger.h"
#include "splice/appmath.h"
#include "store/appparameter.h"

namespace {

// Hooks installed by SetSpliceScreenHooks. The three wrappers below return 0 while their hook is
// unset, and the key hooks are reached only through ScreenKey, so a splice runs with no screen
// layer installed and simply skips those calls.
SpliceScreenHooks screenHooks{};

int ShowHideCap(uint8_t show, uint8_t flush, GuiWindow* window)
{
    return screenHooks.ShowHideCap != nullptr ? screenHooks.ShowHideCap(show, flush, window) : 0;
}

int ShowHideKey(uint8_t show, uint8_t flush, GuiWindow* window)
{
    return screenHooks.ShowHideKey != nullptr ? screenHooks.ShowHideKey(show, flush, window) : 0;
}

int InitializeScaleMode(uint8_t on)
{
    return screenHooks.InitializeScaleMode != nullptr ? screenHooks.InitializeScaleMode(on) : 0;
}

// A key at an operator wait that the screen above handles.
void ScreenKey(int (*handler)())
{
    if (handler != nullptr) handler();
}

// The "Saving image..." note: centred on this column, drawn over these rows.
constexpr uint16_t kNoteCentre = 600;
constexpr uint16_t kNotePenY = 70;
constexpr uint16_t kNoteFirstRow = 47;
constexpr uint16_t kNoteRows = 24;
constexpr uint16_t kNoteClearLeft = 500;
constexpr uint16_t kNoteClearRight = 700;
// The fill value that every clear of a fore frame in this file uses. After such a fill the rows
// are mixed again, so the cleared block stops covering the picture.
constexpr uint8_t kForeTransparent = 255;

// Record bytes are value x scale rounded half up. A value beyond the byte keeps
// the byte's largest value rather than wrapping to a small, plausible one; a
// negative or undefined value stores 0.
uint8_t RecordByte(float value, double scale)
{
    // Worked numbers: 0.237 at scale 100 gives 24.2 and stores 24; 0.045 gives 5.0 and stores 5;
    // 3.0 gives 300.5 and stores 255; -1 gives -99.5 and stores 0.
    const double scaled = static_cast<double>(value) * scale + 0.5;
    // Written as a negated comparison so that a NaN also stores 0, since every comparison with NaN
    // is false. A scaled value under 1 would truncate to 0 anyway.
    if (!(scaled >= 1.0)) return 0;
    return static_cast<uint8_t>(std::min(scaled, 255.0));
}

bool RecordStorageOff()
{
    // A failed table read counts as storage on, so the record is still attempted.
    APPTABLE_OPTION option{};
    return GetTable_SpliceOption(&option) == 0 && option.lRecStorDis != 0;
}

// Installed by the setters further down. While null, a record gets empty coordinate fields and
// ReportSplice does nothing.
SplicePositionSource _pPositionSource = nullptr;
SpliceReportSink _pReportSink = nullptr;

void ReportSplice(APPSPLICE_INFO* information)
{
    if (_pReportSink != nullptr) _pReportSink(information);
}

// The last position the 4G/GPS link knows; false while no source is installed.
bool LastKnownPosition(float* longitude, float* latitude)
{
    // A nonzero return from the source also counts as no position. The caller's NaN defaults then
    // stay and become empty fields.
    return _pPositionSource != nullptr && _pPositionSource(longitude, latitude) == 0;
}

// "%f" of a coordinate into a 16-byte text field; an empty field for a value that
// is no coordinate (beyond limit degrees, or undefined).
template <size_t N>
void PutCoordinate(char (&field)[N], float degrees, float limit)
{
    // Zero-filling first means a rejected value leaves an all-NUL field and an accepted one is
    // NUL-padded; snprintf cuts the text to N - 1 characters. Example: 113.5 becomes "113.500000",
    // 10 characters, which fits a 16-byte field.
    std::fill(std::begin(field), std::end(field), '\0');
    if (std::isfinite(degrees) && std::fabs(degrees) <= limit) {
        std::snprintf(field, N, "%f", static_cast<double>(degrees));
    }
}

// The packed date word of a local time.
uint32_t ClockWordOf(const std::tm& local)
{
    // std::tm counts years from 1900 and months from 0, hence the additions. Seconds are not
    // packed into the word.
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
    // Null when the window, its fore frame or that frame's buffer is missing, so the note
    // functions draw nothing rather than touch a missing buffer.
    if (window == nullptr || window->pForeFrame == nullptr || window->pForeFrame->pBuffer == nullptr) return nullptr;
    return window->pForeFrame;
}

void ShowSavingNote()
{
    GuiFrame* fore = ActiveForeFrame();
    if (fore == nullptr) return;
    // Building the text can fail; then nothing is drawn and nothing is mixed.
    GuiString* text = StrAsciiTrans("Saving image...", kStringSize15, kStringWeightNormal);
    if (text == nullptr) return;
    GuiCursor* cursor = WND_ACTIVE->pCursor;
    if (cursor != nullptr) {
        // Centred on column 600: a text 120 pixels wide starts at column 540.
        cursor->wPenX = static_cast<uint16_t>(kNoteCentre - text->wTotalWidth / 2);
        cursor->wPenY = kNotePenY;
        _StringDirectPut(text, cursor, GetFontObject("_TXT_WHT"), fore);
    }
    DeleteStringDirect(text);
    // Rows 47 to 70 are mixed, the band holding pen row 70. ClearSavingNote fills and mixes the
    // same rows.
    _FrameBufferMixFore(kNoteFirstRow, kNoteRows, fore);
}

void ClearSavingNote()
{
    GuiFrame* fore = ActiveForeFrame();
    if (fore == nullptr) return;
    // Fills columns 500 to 700 over the note's rows and mixes them, undoing ShowSavingNote.
    _QuickBlock8(kNoteClearLeft, kNoteFirstRow, kNoteClearRight, kNoteFirstRow + kNoteRows - 1, fore->wBufWidth,
                 kForeTransparent, fore->pBuffer);
    _FrameBufferMixFore(kNoteFirstRow, kNoteRows, fore);
}

// Whether the newest record has its pictures on file.
bool NewestRecordHasImages()
{
    uint32_t count = 0;
    // A failed count or an empty store gives false. Otherwise the newest record's number, which
    // equals the count, goes through TransRecordIndex before its picture tag is read.
    if (GetCount_Record(&count) != 0 || count == 0) return false;
    return GetSpliceImgSaveTag(static_cast<uint16_t>(TransRecordIndex(static_cast<uint16_t>(count)))) != 0;
}

}  // namespace

// Each setter overwrites the stored callback. SetSpliceScreenHooks copies the whole struct, so a
// hook left null in it is removed.
void SetSplicePositionSource(SplicePositionSource source) { _pPositionSource = source; }
void SetSpliceReportSink(SpliceReportSink sink) { _pReportSink = sink; }
void SetSpliceScreenHooks(const SpliceScreenHooks& hooks) { screenHooks = hooks; }

namespace {
// Called by AutoAim after its move when its view argument is nonzero; both hooks may stay null.
CameraOffsetHooks cameraOffsetHooks{};
}  // namespace

void SetCameraOffsetHooks(const CameraOffsetHooks& hooks) { cameraOffsetHooks = hooks; }

int BuildSpliceRecord(APPSPLICE_INFO* information)
{
    // Null information fails with -1. The user table is read before the storage option is checked;
    // it supplies the splice place.
    if (information == nullptr) return -1;
    UserInfo user{};
    GetTable_UserInfo(&user);
    // With storage switched off nothing is written and the result is 0, the same as for a stored
    // record, but iSpliceRecordFlag stays as it was.
    if (RecordStorageOff()) return 0;

    APPRECORD& record = information->recCurrRecord;
    const APPSPLICE& mode = information->splCurrMode;
    // The mode name field is zero-filled over kRecordModeNameChars before the text is copied, so a
    // shorter name ends in NULs.
    const std::string_view name = RecordFieldText(mode.szModeName, kRecordModeNameChars);
    std::fill_n(record.ModeName, kRecordModeNameChars, '\0');
    std::copy(name.begin(), name.end(), record.ModeName);

    // Splice types 0 and 1 store the loss in hundredths of a dB, for example 0.045 dB as 5. Other
    // types store 127 in place of a value.
    record.bLossValue = mode.bSpliceType <= 1 ? RecordByte(information->fEstimateLossValue, 100) : 127;
    // Angles and offsets are stored in tenths: a 0.37 degree core angle gives 4.2 and stores 4.
    record.bCoreAngle = RecordByte(information->fCoreAngleSum, 10);
    record.bLeftAngle = RecordByte(information->fLeftCleaveAngle, 10);
    record.bRightAngle = RecordByte(information->fRightCleaveAngle, 10);
    record.bCladOff = RecordByte(information->fAxisCladOffset, 10);
    record.bCoreOff = RecordByte(information->fAxisCoreOffset, 10);
    // Limits, kerf settings and arc settings are copied from the mode as it stood when the splice
    // ran.
    record.bLossLimit = mode.bLossLimit;
    record.bCleaveLimit = mode.bCleaveLimit;
    record.bKerfOff = mode.bKerfOff;
    record.bKerfGap = mode.bKerfGap;
    record.bKerfOverlap = mode.bKerfOverlap;
    record.arcPreheat = mode.arcPreheatArc;
    record.arcFuse = mode.arcFuseArc;
    record.arcSecond = mode.arcSecondArc;
    std::copy(std::begin(user.bSplicePlace), std::end(user.bSplicePlace), record.bSplicePlace);

    // The device's local time, packed to the minute by ClockWordOf.
    record.dwSpliceTime = ClockWordOf(GetDeviceTime());

    // NaN defaults: when no source answers, PutCoordinate rejects both values and their fields
    // stay empty.
    float longitude = NAN;
    float latitude = NAN;
    LastKnownPosition(&longitude, &latitude);
    // Longitude is accepted up to 180 degrees either way, latitude up to 90.
    PutCoordinate(record.szLongitude, longitude, 180);
    PutCoordinate(record.szLatitude, latitude, 90);

    // Only a stored record sets iSpliceRecordFlag. FiberAutoSplice reports a -1 from here as a
    // record not stored.
    if (AppendRecord(&record) != 0) {
        std::printf("BuildSpliceRecord: record not stored\n");
        return -1;
    }
    information->iSpliceRecordFlag = 1;
    return 0;
}

int BuildSpliceImage()
{
    // With storage off this returns 0 without touching the screen. The caller treats only a
    // negative result as a failure.
    if (RecordStorageOff()) return 0;
    ShowSavingNote();
    // The store's own result is not used. Success is judged afterwards from the newest record's
    // picture tag, and the note is cleared before the result is returned in either case.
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
    // The mode's left focus target goes into both file prefixes: focus 29 gives "X_focus_29_" and
    // "Y_focus_29_".
    const int focus = GetCurrentInformation()->splCurrMode.bLeftFocus;
    char nameX[32];
    char nameY[32];
    std::snprintf(nameX, sizeof nameX, "X_focus_%d_", focus);
    std::snprintf(nameY, sizeof nameY, "Y_focus_%d_", focus);
    return saveFiberImageToFile(kSourceImageDir, nameX, nameY, 1);
}

// ===========================================================================
// The automatic splice: its steps, the operator waits, the overlays
// ===========================================================================

namespace {

// Every measurement that waits kSettleMs first reads a picture grabbed after the preceding move
// has settled.
constexpr int kSettleMs = 80;          // before every profile or frame measurement
constexpr int kAbortWaitMs = 100;      // abort check at the start of a step
constexpr int kAbortLoopWaitMs = 10;   // abort check inside polling loops
constexpr int kInViewWaitMs = 125;
constexpr uint16_t kTouchIdUp = 8;
constexpr uint16_t kTouchIdDown = 9;
constexpr uint16_t kTouchIdMotor = 12;
constexpr uint16_t kTouchStateDown = 1;
constexpr uint16_t kTouchStateUp = 2;
constexpr uint16_t kTouchKindButtonMsg = 1;
constexpr uint8_t kForeBar = 74;
constexpr uint8_t kForeSplitLine = 187;
// AutoPress runs each press at most 4000 steps. Afterwards, a press with 500 steps or less of
// travel left reports the placing error of its side.
constexpr int kFeedCapSteps = 4000;
constexpr int kFeedRoomLimit = 500;
// Pause between two polls of the feed: the GUI thread sleeps while the fibres travel
// instead of spinning on the device. A motor still stops within one poll of its
// fibre showing, a few steps into the picture; the parking move that follows works
// from the measured end faces.
constexpr int kFeedPollMs = 2;
// How often the feed loops look at the lid, at RESET and at whether the presses still run.
constexpr auto kFeedSlowCheckPeriod = std::chrono::milliseconds(10);
// Distance in pixels that AutoPress leaves between each end face and the electrode centre.
constexpr double kParkDistancePx = 120.9375;
constexpr int kProfileFirstColumn = 16;   // the end-face search window of the picture-long profiles
constexpr int kProfileLastColumn = 623;
// Quick mode parks both presses by this fixed count instead of measuring the faces.
constexpr int kQuickParkSteps = 160;
// Largest difference in pixels between the left and right cladding edges that
// CheckPhotoCoupleState accepts when it is asked to check.
constexpr int kInViewEdgeLimit = 160;
// The blind search move of AllignErrCorrect for codes 1 and 4; the next constant is the larger
// reverse search of ReAllignErrCorrect.
constexpr int kBlindSearchSteps = 2300;
constexpr int kSecondSearchSteps = 5000;
// A measured correction of at most 300 steps on both axes is not made.
constexpr int kCorrectionThreshold = 300;
// The wide limits are set before corrective align moves. The end limits are set after a splice
// that needed an in-view correction.
constexpr uint32_t kAlignWideLimit = 3500;
constexpr uint32_t kAlignWideLimitLow = 0xF254;   // -3500 as 16 bits
constexpr uint32_t kAlignEndLimit = 1000;
constexpr uint32_t kAlignEndLimitLow = 0xFC18;    // -1000 as 16 bits
constexpr int kPairStepMax = 4095;                // 12-bit step field of a pair move
constexpr int kMoveStepMax = 8000;                // single-motor move limit
constexpr uint8_t kArcExposure = 9;
// The arc picture is grabbed 1250 ms into the fuse, and only when the fuse lasts more than 1000
// ms.
constexpr int kArcGrabDelayMs = 1250;
constexpr int kArcMeasureMinMs = 1000;
constexpr uint8_t kTemplateSpecialSM = 22;
constexpr uint8_t kTemplateNoValueDrop = 8;
constexpr double kDegPerRad = 57.29577951308232;
// Distance passed to ResetAlignMotor at the end of a splice and in the factory alignment recovery.
constexpr int kAlignResetDistance = 2000;
// Budget of in-view correction passes in FiberAutoSplice; its counter R starts here.
constexpr int kInViewPasses = 7;

GuiWindow* Active() { return WND_ACTIVE; }

APPSPLICE& Mode() { return GetCurrentInformation()->splCurrMode; }

template <typename T>
T ReadTableCopy(int (*get)(void*))
{
    // The table is value-initialised and the getter's result is not checked. Each call fetches a
    // fresh copy, so callers never read cached values.
    T t{};
    get(&t);
    return t;
}
APPTABLE_OPTION Option() { return ReadTableCopy<APPTABLE_OPTION>(GetTable_SpliceOption); }
FactMotorPar MotorPar() { return ReadTableCopy<FactMotorPar>(GetTable_FactMotorPar); }
TABLEFACTORYSYS FactSys() { return ReadTableCopy<TABLEFACTORYSYS>(GetTable_FactSys); }
MachinePar Machine() { return ReadTableCopy<MachinePar>(GetTable_MachinePar); }

// Option byte 90 switches the splice-information log, byte 92 the arc compensation.
uint8_t PrintSpliceLogger(const APPTABLE_OPTION& o) { return o.bPrintSpliceLogger; }
uint8_t ArcCompensationSwitch(const APPTABLE_OPTION& o) { return o.bArcCompensationSwitch; }

// The factory coefficients, steps per pixel (per percent) x 100, by motor slot.
enum MotorCoef { COEF_LPRESS_BACK = 0, COEF_LPRESS_FWD = 1, COEF_RPRESS_BACK = 2, COEF_RPRESS_FWD = 3,
                 COEF_XFOCUS = 5, COEF_YFOCUS = 7, COEF_XALIGN = 9, COEF_YALIGN = 11 };
// The factory table names them LONG 6.., so LONG n is lTransCoef[n - 6].
int32_t Coef(const FactMotorPar& p, MotorCoef c) { return p.lTransCoef[c]; }

void SpliceWait(int ms) { plat::pause_between_looks(std::chrono::milliseconds(ms)); }

void Diagnostic(const char* step, int line, int code, const char* text)
{
    // One diagnostic line per failure: step name, source line, result code and an optional text.
    std::printf("[%s][line=%d][return=%d]:%s\n", step, line, code, text);
}

int MotorFd() { return GetDeviceFd(PLAT_DEV_MOT); }

int MotorRequest(unsigned long request, uint32_t word)
{
    const int fd = MotorFd();
    // Without a motor device this returns -1 and makes no request. The word is copied so that the
    // caller's value is not the one the driver may write back.
    if (fd < 0) return -1;
    uint32_t w = word;
    return plat::dev_ioctl(fd, request, &w) == 0 ? 0 : -1;
}

// Room word of one motor: steps to the upper limit in bits 31..16, to the lower in 15..0.
uint32_t MotorRoom(uint8_t mask)
{
    // The mask goes in the same word the driver fills with the room. An unreadable device gives 0,
    // so RoomUp and RoomDown then report no travel either way.
    uint32_t word = mask;
    const int fd = MotorFd();
    if (fd < 0 || plat::dev_ioctl(fd, plat::PLAT_MOT_POSITION, &word) != 0) return 0;
    return word;
}
// Example: a room word of 0x0FA00064 gives 4000 steps up and 100 down.
int RoomUp(uint8_t mask) { return static_cast<int>(MotorRoom(mask) >> 16); }
int RoomDown(uint8_t mask) { return static_cast<int>(MotorRoom(mask) & 0xFFFF); }

uint32_t MotorRunning()
{
    uint32_t word = 0;
    const int fd = MotorFd();
    // Only bits within MOT_ALL are kept. A failed read gives 0, which the feed and sweep loops
    // take as every motor stopped.
    if (fd < 0 || plat::dev_ioctl(fd, plat::PLAT_MOT_STATUS, &word) != 0) return 0;
    return word & MOT_ALL;
}

int StopMotor(uint8_t mask) { return MotorRequest(plat::PLAT_MOT_STOP, mask); }

int PairMove(uint32_t word) { return MotorRequest(plat::PLAT_MOT_RUN_PAIR, word); }

int SingleRun(uint8_t mask, uint8_t direction, uint32_t steps)
{
    // Word layout: mask in bits 31..24, direction in 23..16, steps in 15..0, so a count above
    // 65535 keeps only its low 16 bits.
    return MotorRequest(plat::PLAT_MOT_RUN,
                        (static_cast<uint32_t>(mask) << 24) | (static_cast<uint32_t>(direction) << 16) | (steps & 0xFFFF));
}

void SetAlignLimits(uint32_t upper, uint32_t lower)
{
    // Both align motors get the same pair of limits. The mask rides in bits 31..24 of each word,
    // and the lower limit comes as a 16-bit two's-complement value such as 0xFC18.
    for (uint8_t mask : {MOT_XALIGN, MOT_YALIGN}) {
        MotorRequest(plat::PLAT_MOT_MAXIMUM, (static_cast<uint32_t>(mask) << 24) | upper);
        MotorRequest(plat::PLAT_MOT_MINIMUM, (static_cast<uint32_t>(mask) << 24) | lower);
    }
}

// A step count for a 12-bit field: never negative, never wrapping past the field.
uint32_t PairSteps(int steps) { return static_cast<uint32_t>(std::clamp(steps, 0, kPairStepMax)); }

int ToInt(double v)
{
    // A NaN compares unequal to itself and gives 0. The clamp keeps the cast inside the int range,
    // so 3e9 gives 2147483647 instead of undefined behaviour.
    if (!(v == v)) return 0;
    return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
}
int16_t ToShort(double v) { return static_cast<int16_t>(ToInt(v)); }

bool CoverOpen() { return GetCoverStatus() != 0; }
// The lid is read in two ways: CoverOpen asks GetCoverStatus, while CoverCheckOpen asks
// CheckCoverStatus for a state word. Most steps use the second at their start.
bool CoverCheckOpen()
{
    uint32_t state = 0;
    CheckCoverStatus(&state);
    return state != 0;
}
// The operator has stopped the splice: the lid is open or RESET was pressed.
bool LidOrReset() { return CoverOpen() || GetResetFlag() != 0; }

int ElectrodeCentre()
{
    // Integer mean of the two electrode columns: 318 and 323 give 320.
    return (static_cast<int>(GetElectrodeLocationInLcdPosition(1)) +
            static_cast<int>(GetElectrodeLocationInLcdPosition(2))) / 2;
}

// Electrode columns of the factory table, mirrored when the monitor sits on the other side.
void ElectrodeColumns(int* x, int* y)
{
    const TABLEFACTORYSYS sys = FactSys();
    const MachinePar machine = Machine();
    *x = sys.lElecPosX;
    *y = sys.lElecPosY;
    // With the monitor on the other side, both columns are mirrored across 640, so 300 becomes
    // 340.
    if (machine.lMonitorPosition != 0) {
        *x = static_cast<uint16_t>(640 - *x);
        *y = static_cast<uint16_t>(640 - *y);
    }
}

APPFIBER_STRUCT& Fbr() { return *GetFiberStruct(); }

// Floats truncated into bytes and words as the measurements take them (negative and
// undefined values give 0, large ones the largest value).
uint8_t ByteOfFloat(float v) { return !(v > 0.0f) ? 0 : static_cast<uint8_t>(std::min(v, 255.0f)); }
uint16_t WordOfFloat(float v) { return !(v > 0.0f) ? 0 : static_cast<uint16_t>(std::min(v, 65535.0f)); }
uint8_t ByteOfShadow(const APPFIBER_INFO& image) { return ByteOfFloat(image.fShadowBright); }

// Mean of the X and Y views' left faces: 250.0 and 252.0 give 251.0. Both means read whatever the
// last end-face measurement stored in the fibre record.
float MeanLeftFace() { return (Fbr().graX.infL.fEndfacePos + Fbr().graY.infL.fEndfacePos) / 2; }
float MeanRightFace() { return (Fbr().graX.infR.fEndfacePos + Fbr().graY.infR.fEndfacePos) / 2; }

// Measures the four end faces on fresh frames.
int MeasureByFrames(const char* step)
{
    // Both frames are grabbed afresh. The shadow level's result is not checked; only the end-face
    // search's code is printed and returned.
    SpliceWait(kSettleMs);
    GetGraphicsData(3);
    GetShadowBrightEx(3);
    const int r = GetEndfaceEx(3);
    if (r != 0) Diagnostic(step, __LINE__, r, "");
    return r;
}

// The camera board's profiles, their shadow levels and the four end faces on them.
int ProfileEndFaces()
{
    // The chain stops at the first failing call and returns its code.
    int r = GetAllBrightWave();
    if (r == 0) r = GetShadowBrightFPGA();
    if (r == 0) r = GetEndfacePosFpga();
    return r;
}

// Measures the four end faces on the camera board's profiles.
int MeasureByProfiles()
{
    SpliceWait(kSettleMs);
    // A failure winds the splice down with SpliceOverProcess before the code is returned, so the
    // motors stop and the heater resumes.
    const int r = ProfileEndFaces();
    if (r != 0) SpliceOverProcess();
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Abort check of the splice steps

int SpliceAbortCheck(int waitMs)
{
    // One touch event is read per call. RESET sets the reset flag, waits waitMs and clears the
    // queued events; any other touch message is discarded.
    if (GuiTouchpad* touchpad = GetTouchpadObject(kTouchpadPath)) {
        GuiTouchMsg msg{};
        GetTouchpadEvent(touchpad, &msg);
        if (msg.pObject != nullptr && msg.wId == kTouchIdReset) {
            SetResetFlag();
            SpliceWait(waitMs);
            ClearEventMsg();
        } else if (msg.pObject != nullptr) {
            ClearMsg();
        }
    }
    // The flag decides, not this call's touch. A RESET seen earlier keeps every later check
    // aborting until the flag is cleared, which FiberAutoSplice and SpliceFiber do at their start.
    return GetResetFlag() != 0 ? SPLICE_ABORTED : SPLICE_OK;
}

namespace {

// The check at the start of a step: the lid read from its switch, then a touch on Reset.
bool StepAborted() { return CoverCheckOpen() || SpliceAbortCheck(kAbortWaitMs) != 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Operator waits, errors and the end of a splice

GuiString* txtManualMot[6] = {};

namespace {

uint8_t ManualMotor(int index)
{
    // The index order matches SpliceAimManual's names: 0 left press, 1 right press, 2 X focus, 3 Y
    // focus, 4 X align. Index 5 and any other index give Y align.
    switch (index) {
    case 0: return MOT_LPRESS.load();
    case 1: return MOT_RPRESS.load();
    case 2: return MOT_XFOCUS;
    case 3: return MOT_YFOCUS;
    case 4: return MOT_XALIGN;
    default: return MOT_YALIGN;
    }
}

bool OnWorkbench() { return WindowHasView(Active(), VIEW_HOME); }

void StopAndPowerOffAll() { HandMotorStop(); }

// The confirm key on the workbench saves both camera pictures to the stick.
void SavePicturesToStick(GuiWindow* window)
{
    // Without a fore frame or buffer, nothing is saved or shown.
    if (window == nullptr || window->pForeFrame == nullptr || window->pForeFrame->pBuffer == nullptr) return;
    GuiFrame* fore = window->pForeFrame;
    auto clear = [&] {
        // The message band, columns 480 to 735 and rows 360 to 385, is cleared before and after
        // the message.
        _QuickBlock8(480, 360, 735, 385, fore->wBufWidth, kForeTransparent, fore->pBuffer);
        _FrameBufferMixFore(360, 25, fore);
    };
    clear();
    // Both camera pictures go to the stick. Any failure is shown as a missing disk.
    const bool saved = GetGraphicsSave(3, 1) == 0;
    if (!saved) std::puts("USB disk mount faild");
    GuiString* text = StrAsciiTrans(saved ? "Pictures have been saved" : "Please plug-in usb disk!", kStringSize15,
                                    kStringWeightNormal);
    if (text != nullptr && window->pCursor != nullptr) {
        window->pCursor->wPenX = 480;
        window->pCursor->wPenY = 385;
        _StringDirectPut(text, window->pCursor, GetFontObject("_TXT_ACT"), fore);
        _FrameBufferMixFore(360, 26, fore);
    }
    // The message stays two seconds; no keys are handled during that time.
    SpliceWait(2000);
    clear();
    DeleteStringDirect(text);
}

}  // namespace

int HandMotorRun(uint8_t mask, bool up, bool nudge)
{
    // Every motor is stopped first, so the manual keys never run two motors at once.
    StopMotor(MOT_ALL);
    SetMotorOn(mask);
    SetMotorSpeed(15);
    // A nudge replaces the motor's real room with kHandNudgeRoom. Its halves then give the step
    // counts, as the room word's halves do.
    uint32_t room = MotorRoom(mask);
    if (nudge) {
        room = kHandNudgeRoom;
    }
    const bool press = mask == MOT_LPRESS.load() || mask == MOT_RPRESS.load();
    // The press motors run the other way round: up is direction 0xFF for a press and 0 for the
    // focus and align motors.
    const uint8_t direction = up ? (press ? 0xFF : 0) : (press ? 0 : 0xFF);
    // Up uses the high half of the room word and down the low half, so a full run goes to the
    // motor's limit.
    return SingleRun(mask, direction, up ? room >> 16 : room & 0xFFFF);
}

int HandMotorStop()
{
    StopMotor(MOT_ALL);
    return SetMotorOff(MOT_ALL);
}

int ManualAimRun(uint8_t count, uint8_t mask, bool up)
{
    // Works only inside the manual wait. count is the key's repeat count: 0 (first press) nudges,
    // 1 (first repeat) starts a run to the limit, and later repeats are ignored so the run is not
    // restarted.
    if (ManualFlag != 1 || count > 1) return 0;
    HandMotorRun(mask, up, count == 0);
    return 0;
}

int ManualAimUp(uint8_t count, uint8_t mask) { return ManualAimRun(count, mask, true); }
int ManualAimDown(uint8_t count, uint8_t mask) { return ManualAimRun(count, mask, false); }

int ManualAimRefresh(GuiString* name, GuiWindow* window)
{
    // Outside the manual wait, or without a fore frame, nothing is drawn.
    if (ManualFlag != 1 || window == nullptr || window->pForeFrame == nullptr) return 0;
    GuiFrame* fore = window->pForeFrame;
    _QuickBlock8(90, 448, 709, 479, fore->wBufWidth, kForeTransparent, fore->pBuffer);
    if (name != nullptr && window->pCursor != nullptr) {
        // The name is centred on column 400 over the cleared bar, columns 90 to 709. A null name
        // only clears the bar.
        window->pCursor->wPenX = static_cast<uint16_t>(400 - name->wTotalWidth / 2);
        window->pCursor->wPenY = 475;
        _StringDirectPut(name, window->pCursor, GetFontObject("_TXT_ACT"), fore);
    }
    // Mixed with the back frame, so the bar shows at once.
    _FrameBufferMix(448, 32, fore, window->pBackFrame);
    return 0;
}

int KeyEventProcess()
{
    // The loop ends only by a return. It returns 0 for Set or for the lid opening after the arc, 3
    // for Cancel, and SPLICE_ABORTED for RESET, for the lid opening before the arc or for a failed
    // idle step. A button's nonzero Click result is also returned.
    GuiWindow* window = Active();
    uint8_t repeat = 0;
    uint8_t index = 0;
    for (;;) {
        if (GetResetFlag() != 0) return SPLICE_ABORTED;
        if (CoverOpen()) {
            // Past SPLICE_STATUS_ARC an open lid ends the wait as 0, like Set. Before the arc it
            // aborts the splice.
            if (GetCurrentInformation()->iCurrentSpliceStatus > SPLICE_STATUS_ARC) return 0;
            return SPLICE_ABORTED;
        }
        ResetShutCondition();
        // The status line (battery, clock) lives on while the splice waits.
        if (WindowIdleProcess(STATUS_WORKBENCH, window) != 0) return SPLICE_ABORTED;

        // The keypad is read first, and the message queue only when the keypad has no event.
        uint16_t event = window != nullptr && window->pKeypad != nullptr ? GetKeypadEvent(window->pKeypad) : 0;
        if (event == 0) event = GetComEvent(GetMessageQueueFd());
        const bool down = (event & KEY_EVENT_DOWN) != 0;
        const bool up = (event & KEY_EVENT_UP) != 0;
        // A word with both bits set is a key repeat; the count stops at 10. A single press or
        // release sets it back to 0.
        if (down && up) {
            if (repeat <= 9) ++repeat;
        } else if (down || up) {
            repeat = 0;
        }
        const uint8_t key = static_cast<uint8_t>(event & 0xFF);
        // Every key press sounds before it is handled.
        if (down) {
            SpeakerPutSound(key);
            switch (key) {
            case KEY_RESET: return SPLICE_ABORTED;
            case KEY_CANCEL: return 3;
            case KEY_CONFIRM:
                if (OnWorkbench()) SavePicturesToStick(window);
                break;
            case KEY_UP: ManualAimUp(repeat, ManualMotor(index)); break;
            case KEY_DOWN: ManualAimDown(repeat, ManualMotor(index)); break;
            case KEY_LEFT:
                // Left and Right step through the six motors and wrap around: Left from 0 goes to
                // 5.
                index = index == 0 ? 5 : static_cast<uint8_t>(index - 1);
                ManualAimRefresh(txtManualMot[index], window);
                break;
            case KEY_RIGHT:
                index = index >= 5 ? 0 : static_cast<uint8_t>(index + 1);
                ManualAimRefresh(txtManualMot[index], window);
                break;
            case KEY_SET: return 0;
            case KEY_HEAT: ScreenKey(screenHooks.KeyHeat); break;
            case KEY_ARC: ScreenKey(screenHooks.KeyArc); break;
            case KEY_XY: ScreenKey(screenHooks.KeyXY); break;
            default: break;
            }
        } else if (up && (key == KEY_UP || key == KEY_DOWN) && ManualFlag != 0 && repeat == 0) {
            StopAndPowerOffAll();
        }

        GuiTouchMsg msg{};
        if (GuiTouchpad* touchpad = GetTouchpadObject(kTouchpadPath)) GetTouchpadEvent(touchpad, &msg);
        // Only button messages go further; other touches and empty reads start the next loop.
        if (msg.pObject == nullptr || msg.wKind != kTouchKindButtonMsg) continue;
        auto* button = static_cast<GuiButton*>(msg.pObject);
        if (msg.wState == kTouchStateDown) {
            // A held touch counts repeats only when the touchpad marks the event as a repeat,
            // again up to 10.
            if (GetTouchRepeat() != 0 && repeat <= 9) ++repeat;
            SpeakerPutSound(SOUND_TOUCH);
            if (msg.wId == kTouchIdUp) {
                ManualAimUp(repeat, ManualMotor(index));
            } else if (msg.wId == kTouchIdDown) {
                ManualAimDown(repeat, ManualMotor(index));
            } else if (button->ClickDown != nullptr) {
                button->ClickDown();
            }
            // The button's pushed look is drawn and its rows mixed.
            if (button->EventPush != nullptr && window != nullptr) {
                button->EventPush(button);
                _FrameBufferMixFore(button->wY, button->wHeight, window->pForeFrame);
            }
        } else if (msg.wState == kTouchStateUp) {
            // A release resets the repeat count, so the next touch on an arrow nudges first.
            repeat = 0;
            if (msg.wId != 1 && button->Put != nullptr && window != nullptr) {
                button->Put(button);
                _FrameBufferMixFore(button->wY, button->wHeight, window->pForeFrame);
            }
            switch (msg.wId) {
            case kTouchIdCancel: return 3;
            case kTouchIdSet: return 0;
            case kTouchIdReset: return SPLICE_ABORTED;
            case kTouchIdUp:
            case kTouchIdDown:
                if (ManualFlag != 0) StopAndPowerOffAll();
                break;
            case kTouchIdMotor:
                index = index >= 5 ? 0 : static_cast<uint8_t>(index + 1);
                ManualAimRefresh(txtManualMot[index], window);
                break;
            default:
                if (button->Click != nullptr) {
                    // Any other button's Click decides: a nonzero result ends the wait with that
                    // value.
                    if (const int r = button->Click()) return r;
                }
                break;
            }
        } else {
            std::puts("Touch MSG Error");
        }
    }
}

int ErrorEventProcess(int code, uint8_t wait)
{
    // An abort, whether by code, flag or open lid, ends the call at once without showing anything.
    if (code == SPLICE_ABORTED || GetResetFlag() != 0 || CoverOpen()) {
        Diagnostic("ErrorEventProcess", __LINE__, SPLICE_ABORTED, "");
        return SPLICE_ABORTED;
    }
    GuiWindow* window = Active();
    // The keys are shown for the wait. While the splice has not passed the arc, they are hidden
    // again at the end.
    ShowHideKey(1, 1, window);
    // Code 0 shows no error, which makes the call a plain operator pause when wait is set.
    if (code != 0) {
        PutErrorInfo(static_cast<ErrorInfoCode>(code), window);
        ProcErrorInfo(wait, window);
    }
    // A wait happens for a pause, or for an error whose flag is still set after ProcErrorInfo. A
    // nonzero key answer clears the error, winds the splice down and is returned.
    if (wait != 0 && (code == 0 || GetErrorFlag() != 0)) {
        const int r = KeyEventProcess();
        if (r != 0) {
            ClearErrorInfo(window);
            SpliceOverProcess();
            return r;
        }
    }
    if (code != 0) ClearErrorInfo(window);
    if (GetCurrentInformation()->iCurrentSpliceStatus <= SPLICE_STATUS_ARC) ShowHideKey(0, 1, window);
    return 0;
}

int SpliceOverProcess()
{
    // Stops and powers off every motor, resumes the heater, releases the heat lock that SpliceArc
    // takes, then marks the splice ready. It returns 0 whatever those calls return.
    StopMotor(MOT_ALL);
    SetMotorOff(MOT_ALL);
    SetMotorSpeed(0);
    HeaterPause(0);
    thread_heat_unlock();
    GetCurrentInformation()->iCurrentSpliceStatus = SPLICE_STATUS_READY;
    return 0;
}

// ---------------------------------------------------------------------------
// Splice overlays on the workbench

namespace {

// The bottom bar is rows 448 to 479 and the status line rows 422 to 447. Bar texts are drawn with
// their pen on row 475.
constexpr uint16_t kBarFirst = 448;
constexpr uint16_t kBarRows = 32;
constexpr uint16_t kStatusFirst = 422;
constexpr uint16_t kTextY = 475;

// Fills columns left..right of the bottom bar and pushes nothing.
void FillBar(GuiWindow* w, uint16_t left, uint16_t right, uint8_t colour)
{
    // No checks here: callers test Drawable first.
    GuiFrame* fore = w->pForeFrame;
    _QuickBlock8(left, kBarFirst, right, kBarFirst + kBarRows - 1, fore->wBufWidth, colour, fore->pBuffer);
}

bool Drawable(GuiWindow* w) { return w != nullptr && w->pForeFrame != nullptr && w->pForeFrame->pBuffer != nullptr; }

// Held while a splice overlay or the quick-mode timer draws into the active window.
std::mutex& OverlayMutex()
{
    // Function-local static, so the mutex exists before its first use from either thread.
    static std::mutex m;
    return m;
}

// Draws a text at (x, y) with a font and frees it.
void PutText(GuiWindow* w, GuiString* text, int x, uint16_t y, const char* font)
{
    // PutText takes ownership of the text and frees it after drawing; a null text draws nothing. A
    // negative x starts at column 0.
    if (text == nullptr) return;
    std::lock_guard lock(OverlayMutex());
    if (w->pCursor != nullptr) {
        w->pCursor->wPenX = static_cast<uint16_t>(std::max(0, x));
        w->pCursor->wPenY = y;
        _StringDirectPut(text, w->pCursor, GetFontObject(font), w->pForeFrame);
    }
    DeleteStringDirect(text);
}

// An ASCII text, optionally followed by the degree sign of the glyph table.
GuiString* Text(const char* ascii, bool degree, uint8_t weight = kStringWeightNormal)
{
    // If the degree string cannot be built, the text comes back without the sign. The sign string
    // is freed once StrObjCat has appended it.
    GuiString* s = StrAsciiTrans(ascii, kStringSize15, weight);
    if (s != nullptr && degree) {
        const char sign[2] = {static_cast<char>(186), '\0'};
        if (GuiString* d = StrAsciiTrans(sign, kStringSize15, weight)) {
            StrObjCat(s, d);
            DeleteStringDirect(d);
        }
    }
    return s;
}

int TextWidth(const GuiString* s) { return s != nullptr ? s->wTotalWidth : 0; }

// One field of the bottom bar: cleared, the text drawn at x (right-aligned on -x when x
// is negative), the bar pushed.
int ShowBarField(GuiWindow* w, uint16_t left, uint16_t right, GuiString* text, int x, const char* font)
{
    // Example: x = -525 with a text 60 pixels wide draws from column 465, so the text ends on
    // column 525.
    FillBar(w, left, right, kForeTransparent);
    PutText(w, text, x >= 0 ? x : -x - TextWidth(text), kTextY, font);
    _FrameBufferMixFore(kBarFirst, kBarRows, w->pForeFrame);
    return 0;
}

}  // namespace

int DisplayStatus(uint8_t solid, GuiWindow* window)
{
    // Fills the bar's columns 90 to 709 solid or clears them, then mixes the bar rows.
    if (!Drawable(window)) return -1;
    FillBar(window, 90, 709, solid != 0 ? kForeBar : kForeTransparent);
    return _FrameBufferMixFore(kBarFirst, kBarRows, window->pForeFrame);
}

int ClearDisplayInformation(GuiWindow* window)
{
    if (!Drawable(window)) return 0;
    GuiFrame* fore = window->pForeFrame;
    // On the workbench the status band (columns 200 to 599) and the bar are cleared; elsewhere the
    // bar is filled solid. Rows 422 to 479 are mixed in both cases.
    if (WindowHasView(window, VIEW_HOME)) {
        _QuickBlock8(200, kStatusFirst, 599, kBarFirst - 1, fore->wBufWidth, kForeTransparent, fore->pBuffer);
        FillBar(window, 90, 709, kForeTransparent);
    } else {
        FillBar(window, 90, 709, kForeBar);
    }
    _FrameBufferMixFore(kStatusFirst, 58, fore);
    return 0;
}

int DisplaySpliceStatus(APPSPLICE_INFO* information, GuiWindow* window)
{
    if (information == nullptr || !Drawable(window)) return 0;
    // Text resource ids for statuses 1 to 8. Status 0, or any status beyond 8, shows no text but
    // still clears the status band.
    static constexpr int kStatusText[9] = {0, 105, 89, 107, 90, 109, 19, 19, 42};
    const int status = information->iCurrentSpliceStatus;
    GuiString* text = nullptr;
    if (status >= 1 && status <= 8) {
        text = GetTextResource(kStatusText[status], kStringSize15, kStringWeightNormal, GetParVal_CurrentLanguage());
        // With the splice logger on and on the workbench, the status text gets the number the next
        // record will take: 41 stored records show NO.42.
        if (text != nullptr && PrintSpliceLogger(Option()) != 0 && WindowHasView(window, VIEW_HOME)) {
            uint32_t count = 0;
            GetCount_Record(&count);
            char number[24];
            std::snprintf(number, sizeof number, "NO.%ld", static_cast<long>(count) + 1);
            if (GuiString* n = StrAsciiTrans(number, kStringSize15, kStringWeightNormal)) {
                StrObjCat(text, n);
                DeleteStringDirect(n);
            }
        }
    }
    GuiFrame* fore = window->pForeFrame;
    _QuickBlock8(180, kStatusFirst, 619, kBarFirst - 1, fore->wBufWidth, kForeTransparent, fore->pBuffer);
    // The pull-test status also clears the bottom bar.
    if (status == SPLICE_STATUS_PULL) FillBar(window, 90, 709, kForeTransparent);
    // Centred on column 400, with its pen on row 447, the last status row.
    if (text != nullptr) PutText(window, text, 400 - TextWidth(text) / 2, kBarFirst - 1, "_TXT_WHT");
    _FrameBufferMixFore(kStatusFirst, 58, fore);
    return 0;
}

int DisplayFiberType(APPSPLICE_INFO* information, GuiWindow* window)
{
    if (information == nullptr || !Drawable(window)) return 0;
    // iMultiFlag is set here but not cleared; FiberAutoSplice and SpliceFiber clear it at their
    // start.
    if (information->iLeftFiberType == FIBER_KIND_MM || information->iRightFiberType == FIBER_KIND_MM) iMultiFlag = 1;
    FillBar(window, 95, 194, kForeTransparent);
    // The left kind is drawn at column 95 and the right kind right-aligned on 704; each field is
    // cleared first.
    PutText(window, Text(FiberKindName(information->iLeftFiberType), false), 95, kTextY, "_TXT_GREEN");
    FillBar(window, 605, 704, kForeTransparent);
    GuiString* right = Text(FiberKindName(information->iRightFiberType), false);
    PutText(window, right, 704 - TextWidth(right), kTextY, "_TXT_GREEN");
    _FrameBufferMixFore(kBarFirst, kBarRows, window->pForeFrame);
    return 0;
}

int DisplayCleaveAngle(APPSPLICE_INFO* information, GuiWindow* window)
{
    if (information == nullptr || !Drawable(window)) return 0;
    char text[32];
    // On the splice-fields view the two fields are cleared; elsewhere they are filled with the bar
    // colour, the right one out to column 610.
    const bool clear = WindowHasView(window, VIEW_SPLICE_FIELDS);
    FillBar(window, 195, 294, clear ? kForeTransparent : kForeBar);
    FillBar(window, 505, clear ? 604 : 610, clear ? kForeTransparent : kForeBar);
    // One decimal plus the degree sign: a 0.36 degree angle reads L:0.4.
    std::snprintf(text, sizeof text, "L:%.1f", static_cast<double>(information->fLeftCleaveAngle));
    PutText(window, Text(text, true), 195, kTextY, "_TXT_GREEN");
    std::snprintf(text, sizeof text, "R:%.1f", static_cast<double>(information->fRightCleaveAngle));
    GuiString* right = Text(text, true);
    PutText(window, right, 604 - TextWidth(right), kTextY, "_TXT_GREEN");
    _FrameBufferMixFore(kBarFirst, kBarRows, window->pForeFrame);
    return 0;
}

int DisplayCoreAngle(APPSPLICE_INFO* information, GuiWindow* window)
{
    if (information == nullptr || !Drawable(window)) return 0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(information->fCoreAngleSum));
    // The core angle is drawn from column 295 in its cleared field, columns 295 to 394.
    return ShowBarField(window, 295, 394, Text(text, true), 295, "_TXT_MEG");
}

int DisplayAxisOffset(APPSPLICE_INFO* information, GuiWindow* window)
{
    if (information == nullptr || !Drawable(window)) return 0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1fum", static_cast<double>(information->fAxisCoreOffset));
    // Right-aligned on column 525 through the negative x.
    return ShowBarField(window, 425, 525, Text(text, false), -525, "_TXT_MEG");
}

int DisplayEndfaceAngleSum(APPFIBER_STRUCT* fibre, GuiWindow* window)
{
    if (fibre == nullptr || !Drawable(window)) return 0;
    char text[32];
    std::snprintf(text, sizeof text, "S:%.1f", static_cast<double>(fibre->fEndfaceAngleSum));
    // Drawn from column 383 in a field only columns 380 to 420 wide.
    return ShowBarField(window, 380, 420, Text(text, true), 383, "_TXT_GREEN");
}

int DisplayEstimateLoss(APPSPLICE_INFO* information, GuiWindow* window)
{
    if (information == nullptr || !Drawable(window)) return 0;
    char value[32];
    std::snprintf(value, sizeof value, "%.2f  dB", static_cast<double>(information->fEstimateLossValue));
    GuiString* label = StrAsciiTrans("LOSS  :  ", kStringSize15, kStringWeightBold);
    GuiString* number = StrAsciiTrans(value, kStringSize15, kStringWeightBold);
    FillBar(window, 90, 709, kForeBar);
    // The label and the value are centred as one group with 10 pixels between them. Widths 80 and
    // 70 give h = 80: the label sits at 320..400 and the value at 410..480.
    const int h = (TextWidth(label) + 10 + TextWidth(number)) / 2;
    const int valueWidth = TextWidth(number);
    PutText(window, label, 400 - h, kTextY, "_TXT_WHT");
    PutText(window, number, 400 + h - valueWidth, kTextY, "_TXT_WHT");
    _FrameBufferMixFore(kBarFirst, kBarRows, window->pForeFrame);
    return 0;
}

// ---------------------------------------------------------------------------
// Fibre feed into view

namespace {

// The picture-long profile of a camera shows the lit background somewhere: the faces
// measured on it are real ones, not the edges of a picture the fibres cover whole.
bool LitGapInView(uint8_t wave)
{
    // A missing profile counts as no lit gap.
    const uint8_t* profile = GetOneBrightWave(wave);
    if (profile == nullptr) return false;
    // Only columns 16 to 623 are searched. The gap is lit when the brightest column reaches twice
    // the darkest plus one: a darkest value of 20 needs 42, so 41 fails. The bytes are promoted to
    // int before the arithmetic.
    const auto [lo, hi] = std::minmax_element(profile + kProfileFirstColumn, profile + kProfileLastColumn + 1);
    return *hi >= 2 * (*lo + 1);
}

}  // namespace

int AutoPress()
{
    // Feeds both fibres into view, stops each press when its fibre shows, and parks both end faces
    // a fixed distance from the electrode centre. The lid and RESET are checked first.
    if (CoverCheckOpen()) return SPLICE_ABORTED;
    if (SpliceAbortCheck(kAbortWaitMs) != 0) return SPLICE_ABORTED;
    uint8_t visible = 0;
    GetFiberVisible(&visible);
    // A fibre already visible before the feed reports its side's placing error, left before right.
    if (visible & 1) {
        Diagnostic("AutoPress", __LINE__, SPLICE_LEFT_PLACE, "");
        return SPLICE_LEFT_PLACE;
    }
    if (visible & 2) {
        Diagnostic("AutoPress", __LINE__, SPLICE_RIGHT_PLACE, "");
        return SPLICE_RIGHT_PLACE;
    }
    SetMotorOn(MOT_PRESS);
    // Each press runs toward its upper limit: at most 4000 steps, and at most 4095 after
    // PairSteps.
    const int left = std::min(RoomUp(MOT_LPRESS), kFeedCapSteps);
    const int right = std::min(RoomUp(MOT_RPRESS), kFeedCapSteps);
    if (PairMove(MotorPairMoveWord(MOT_LPRESS_ID, true, PairSteps(left), MOT_RPRESS_ID, true, PairSteps(right))) != 0) {
        Diagnostic("AutoPress", __LINE__, SPLICE_PRESS_REFUSED, "");
        return SPLICE_PRESS_REFUSED;
    }
    bool feedLeft = true;
    bool feedRight = true;
    // The presence bits are read on every pass, so that a motor stops within one poll
    // of its fibre showing; the lid, RESET and the end of the motors' travel every
    // 10 ms, as the arc wait watches the lid, at a fraction of the device requests.
    auto slowChecked = std::chrono::steady_clock::now();
    while (feedLeft || feedRight) {
        const auto now = std::chrono::steady_clock::now();
        const bool slowDue = now - slowChecked >= kFeedSlowCheckPeriod;
        if (slowDue) slowChecked = now;
        if (slowDue && (CoverOpen() || SpliceAbortCheck(kAbortLoopWaitMs) != 0)) {
            StopMotor(MOT_PRESS);
            return SPLICE_ABORTED;
        }
        // The presence bits are read on every pass. The left fibre is judged in the Y view and the
        // right one in the X view.
        const FiberPresence seen = ReadFiberPresence();
        if (feedLeft && CheckFiberVisible(seen, kViewY, kSideLeft) == 0) {
            feedLeft = false;
            if (StopMotor(MOT_LPRESS) != 0) {
                Diagnostic("AutoPress", __LINE__, SPLICE_GAP_NOT_SET, "");
                return SPLICE_GAP_NOT_SET;
            }
        }
        if (feedRight && CheckFiberVisible(seen, kViewX, kSideRight) == 0) {
            feedRight = false;
            if (StopMotor(MOT_RPRESS) != 0) {
                Diagnostic("AutoPress", __LINE__, SPLICE_GAP_NOT_SET, "");
                return SPLICE_GAP_NOT_SET;
            }
        }
        // A press that stopped while its fibre is still missing has reached its travel end. RESET
        // is checked once more so that an abort is not reported as no fibre.
        if (slowDue && (feedLeft || feedRight) && (MotorRunning() & MOT_PRESS) == 0) {
            // A motor reached the end of its travel without its fibre showing.
            if (SpliceAbortCheck(kAbortLoopWaitMs) != 0) return SPLICE_ABORTED;
            StopMotor(MOT_PRESS);
            Diagnostic("AutoPress", __LINE__, SPLICE_NO_FIBER, "");
            return SPLICE_NO_FIBER;
        }
        if (feedLeft || feedRight) SpliceWait(kFeedPollMs);
    }
    // Both presses have been told to stop; the wait lets the last stop finish before the room is
    // read.
    WaitMotorStop(MOT_ALL);
    // The right side is checked first, so when both sides are short only the right error shows.
    if (RoomUp(MOT_RPRESS) <= kFeedRoomLimit) {
        Diagnostic("AutoPress", __LINE__, SPLICE_RIGHT_PLACE, "");
        return SPLICE_RIGHT_PLACE;
    }
    if (RoomUp(MOT_LPRESS) <= kFeedRoomLimit) {
        Diagnostic("AutoPress", __LINE__, SPLICE_LEFT_PLACE, "");
        return SPLICE_LEFT_PLACE;
    }
    int parked = 0;
    if (QUICK_MODE != 0) {
        // Quick mode skips the face measurement and parks both presses by kQuickParkSteps.
        parked = MovePressMotor(kQuickParkSteps, kQuickParkSteps);
    } else {
        SpliceWait(kSettleMs);
        if (const int m = ProfileEndFaces(); m != 0) {
            Diagnostic("AutoPress", __LINE__, m, "");
            return m;
        }
        const int centre = ElectrodeCentre();
        // Mean faces of both views, truncated toward zero by ToInt.
        const int eL = ToInt(MeanLeftFace());
        const int eR = ToInt(MeanRightFace());
        // A stop that came too late leaves a face past the electrodes, or the fibres past
        // each other with no lit gap left in the picture: parking from there would drive
        // them further into each other.
        if (eL >= centre || eR <= centre || !LitGapInView(WAVE_X_HORIZONTAL) || !LitGapInView(WAVE_Y_HORIZONTAL)) {
            Diagnostic("AutoPress", __LINE__, SPLICE_GAP_NOT_SET, "");
            return SPLICE_GAP_NOT_SET;
        }
        // Example: centre 320, left face 150 and right face 470 give 320 - 120.94 - 150 = 49 and
        // 470 - 320 - 120.94 = 29. A face already nearer than the parking distance gives 0 and is
        // not moved back.
        const int stepsL = std::max(0, ToInt(centre - kParkDistancePx - eL));
        const int stepsR = std::max(0, ToInt(eR - centre - kParkDistancePx));
        parked = MovePressMotor(stepsL, stepsR);
    }
    // The presses are powered off before the checks, whatever the park returned.
    SetMotorOff(MOT_PRESS);
    // The lid and RESET are looked at after the park, so a park they cut short reports an abort
    // rather than a refused press.
    if (LidOrReset()) return SPLICE_ABORTED;
    // Fibres left short of their parking place are no feed.
    if (parked != 0) {
        Diagnostic("AutoPress", __LINE__, SPLICE_PRESS_REFUSED, "");
        return SPLICE_PRESS_REFUSED;
    }
    return SPLICE_OK;
}

int CheckPhotoCoupleState(APPFIBER_STRUCT* fibre, int check)
{
    // Measures the four cladding edges on the camera board's profiles. X-right and Y-left use
    // CalCladFPGA; X-left and Y-right use AnalyseCladFPGA, whose codes FiberAutoSplice hands to
    // AllignErrCorrect.
    if (CoverCheckOpen()) return SPLICE_ABORTED;
    if (SpliceAbortCheck(kAbortWaitMs) != 0) return SPLICE_ABORTED;
    // 125 ms lets the picture settle after the preceding move.
    SpliceWait(kInViewWaitMs);
    // The results of the profile and shadow reads are not checked; the edge measurements report
    // failures.
    GetAllBrightWave();
    GetShadowBrightFPGA();
    APPFIBER_STRUCT& f = *fibre;
    int up = 0;
    int down = 0;
    int r = CalCladFPGA(GetOneBrightWave(WAVE_X_RIGHT), ByteOfShadow(f.graX.infR), &up, &down);
    if (r != 0) return r;
    f.graX.infR.iCladUp = up;
    f.graX.infR.iCladDown = down;
    r = CalCladFPGA(GetOneBrightWave(WAVE_Y_LEFT), ByteOfShadow(f.graY.infL), &up, &down);
    if (r != 0) return r;
    f.graY.infL.iCladUp = up;
    f.graY.infL.iCladDown = down;
    // The X-left and Y-right edges are stored before the result is tested, so a nonzero code still
    // leaves AllignErrCorrect the edges this pass found.
    r = AnalyseCladFPGA(GetOneBrightWave(WAVE_X_LEFT), ByteOfShadow(f.graX.infL), &up, &down, 1);
    f.graX.infL.iCladUp = up;
    f.graX.infL.iCladDown = down;
    if (r != 0) return r;
    r = AnalyseCladFPGA(GetOneBrightWave(WAVE_Y_RIGHT), ByteOfShadow(f.graY.infR), &up, &down, 2);
    f.graY.infR.iCladUp = up;
    f.graY.infR.iCladDown = down;
    if (r != 0) return r;
    // Without check, measuring is the whole job.
    if (check == 0) return SPLICE_OK;
    // Upper and lower edges are compared between the sides in each view. Any difference above 160
    // pixels asks for the fibres to be reloaded.
    const int d[4] = {std::abs(f.graX.infR.iCladUp - f.graX.infL.iCladUp), std::abs(f.graY.infR.iCladUp - f.graY.infL.iCladUp),
                      std::abs(f.graX.infR.iCladDown - f.graX.infL.iCladDown),
                      std::abs(f.graY.infR.iCladDown - f.graY.infL.iCladDown)};
    for (int v : d) {
        if (v > kInViewEdgeLimit) return SPLICE_RELOAD_FIBERS;
    }
    return SPLICE_OK;
}

namespace {

// The align coefficient divided by 80 and truncated: 1000 gives 12.
int AlignFactor(MotorCoef c) { return static_cast<int>(static_cast<float>(Coef(MotorPar(), c)) / 80.0f); }

// Moves the X align motor so that the left fibre's centre in X matches its centre in Y.
int MatchLeftCentres(APPFIBER_STRUCT* fibre, int factor)
{
    // The measurement's result is not checked. The left fibre's Y centre is the target for its X
    // centre: cy 240, cx 230 and factor 12 move X by 120 steps, and Y is not moved.
    CheckPhotoCoupleState(fibre, 0);
    const int cy = (fibre->graY.infL.iCladDown + fibre->graY.infL.iCladUp) / 2;
    const int cx = (fibre->graX.infL.iCladDown + fibre->graX.infL.iCladUp) / 2;
    const int x = factor * (cy - cx);
    std::printf("x_dis:%d y_dis:%d \n", x, 0);
    return MoveAlignMotor(x, 0);
}

}  // namespace

int AllignErrCorrect(int code, APPFIBER_STRUCT* fibre, int* again)
{
    *again = 0;
    // again becomes 1 when a correction move is made, so that FiberAutoSplice measures again.
    // Other codes are returned unchanged, with again 0 and no move.
    const int kx = AlignFactor(COEF_XALIGN);
    const int ky = AlignFactor(COEF_YALIGN);
    SetMotorOn(MOT_ALIGN);
    const APPFIBER_STRUCT& f = *fibre;
    int x = 0;
    int y = 0;
    switch (code) {
    // Codes 1 and 4 are blind searches of 2300 steps on X or on Y.
    case 1: x = kBlindSearchSteps; *again = 1; break;
    // Codes 2 and 3 move X by the factor times the difference between the right and left lower
    // edges (code 2) or upper edges (code 3). Factor 12 and a 20 pixel difference give 240 steps.
    // Codes 5 and 6 do the same on Y, taking left minus right.
    case 2: x = ToShort(static_cast<float>(kx) * static_cast<float>(f.graX.infR.iCladDown - f.graX.infL.iCladDown)); break;
    case 3: x = ToShort(static_cast<float>(kx) * static_cast<float>(f.graX.infR.iCladUp - f.graX.infL.iCladUp)); break;
    case 4: y = kBlindSearchSteps; *again = 1; break;
    case 5: y = ToShort(static_cast<float>(ky) * static_cast<float>(f.graY.infL.iCladDown - f.graY.infR.iCladDown)); break;
    case 6: y = ToShort(static_cast<float>(ky) * static_cast<float>(f.graY.infL.iCladUp - f.graY.infR.iCladUp)); break;
    default: return code;
    }
    // A measured correction is made only when one axis needs more than 300 steps; 240 steps on X
    // and 0 on Y end here with again 0.
    if (code == 2 || code == 3 || code == 5 || code == 6) {
        std::printf(code == 6 ? "x_dis:%d  y_dis:%d \n" : "x_dis:%d y_dis:%d \n", x, y);
        *again = std::abs(x) > kCorrectionThreshold || std::abs(y) > kCorrectionThreshold ? 1 : 0;
    }
    if (*again == 0) return SPLICE_OK;
    // The limits are widened to 3500 steps either way for the correction move.
    SetAlignLimits(kAlignWideLimit, kAlignWideLimitLow);
    SpliceWait(kAbortWaitMs);
    int r = 0;
    // After the blind X search, the left fibre's X centre is matched to its Y centre.
    if (code == 1) {
        r = MoveAlignMotor(kBlindSearchSteps, 0);
        if (r == 0) r = MatchLeftCentres(fibre, kx);
    } else {
        r = MoveAlignMotor(x, y);
    }
    // A failed move returns SPLICE_ALIGN_REFUSED; FiberAutoSplice does not read this result.
    if (r != 0) {
        Diagnostic("AllignErrCorrect", __LINE__, SPLICE_ALIGN_REFUSED, "motor err!");
        return SPLICE_ALIGN_REFUSED;
    }
    return SPLICE_OK;
}

int ReAllignErrCorrect(int code, APPFIBER_STRUCT* fibre)
{
    // A reverse search of 5000 steps for codes 1 and 4, following a forward blind search. The
    // limits are widened and the motors powered before the code is tested, so other codes return
    // with that already done.
    SetAlignLimits(kAlignWideLimit, kAlignWideLimitLow);
    const int kx = AlignFactor(COEF_XALIGN);
    SetMotorOn(MOT_ALIGN);
    SpliceWait(kAbortWaitMs);
    int r = 0;
    if (code == 1) {
        r = MoveAlignMotor(-kSecondSearchSteps, 0);
        if (r == 0) r = MatchLeftCentres(fibre, kx);
    } else if (code == 4) {
        r = MoveAlignMotor(0, -kSecondSearchSteps);
    } else {
        return code;
    }
    if (r != 0) {
        Diagnostic("ReAllignErrCorrect", __LINE__, SPLICE_ALIGN_REFUSED, "motor err!");
        return SPLICE_ALIGN_REFUSED;
    }
    return SPLICE_OK;
}

// ---------------------------------------------------------------------------
// Gap set

float ValidPressCoefficient(float measured, int32_t factory)
{
    // A calibration move that did not move the face (0/0, x/0) or moved it backwards
    // measured no coefficient: the factory value stands.
    if (!std::isfinite(measured) || !(measured > 0.0f)) return static_cast<float>(factory);
    // Example: a face that moved 0 pixels gives 0/0 or x/0, neither finite, and the factory value
    // is used; a measured -3 falls back the same way.
    return measured;
}

float ForwardPressCoefficient(float measured, int32_t factory)
{
    // Within 5 of the factory value the measured coefficient stands; beyond that, the smaller of
    // the two is used. With factory 250, a measured 253.6 stays, 270 gives 250 and 230 gives 230.
    const float m = ValidPressCoefficient(measured, factory);
    const float f = static_cast<float>(factory);
    const int difference = ToInt(m - f);
    if (difference >= -5 && difference <= 5) return m;
    return std::min(m, f);
}

namespace {

// One side of a gap pass: the difference to go (pixels) as steps with direction and backlash.
struct PressSide {
    // Pixels still to go, made positive once the direction is known.
    int diff = 0;
    bool forward = true;
    // Direction of the previous move; a change of direction adds the motor's clearance.
    bool previousForward = true;
    // Backward corrections after the first pass; the second one freezes the side.
    int backward = 0;
};

}  // namespace

int SplicePrecisionPressAdjust(int passes, int keep, uint8_t offset, uint8_t gap, APPFIBER_STRUCT* fibre)
{
    // Sets the gap in two parts: a calibration move that measures steps per pixel for each press,
    // then up to passes corrective moves. The left face's target is centre - gap and the right
    // face's target is centre.
    static constexpr const char* kStep = "SplicePrecisionPressAdjust";
    if (CoverCheckOpen()) return SPLICE_ABORTED;
    if (SpliceAbortCheck(kAbortWaitMs) != 0) return SPLICE_ABORTED;
    // The kerf offset shifts the target from the electrode centre, 50 meaning no shift: centre 320
    // with offset 55 gives 325.
    const int centre = ElectrodeCentre() + offset - 50;
    const FactMotorPar par = MotorPar();
    SetMotorOn(MOT_PRESS);
    GetAllBrightWave();
    GetShadowBrightFPGA();
    // The profile reads' results are not checked; the frame measurement's code is.
    if (int r = MeasureByFrames(kStep)) return r;

    // Calibration move to 20 px short of the target measures the steps per pixel.
    const float L0 = MeanLeftFace();
    const float R0 = MeanRightFace();
    GetMotorStatus(MOT_PRESS);
    const int PL0 = fibre->iLPressCurrDis;
    const int PR0 = fibre->iRPressCurrDis;
    std::printf("precision fPrevPosL=%.2f fPrevPosR=%.2f\n", static_cast<double>(L0), static_cast<double>(R0));
    // The calibration move stops 20 pixels short of each target. Example: centre 325, gap 10 and
    // left face 200 give 95 pixels.
    const int16_t pxL = ToShort(centre - gap - L0 - 20);
    const int16_t pxR = ToShort(R0 - centre - 20);
    // Pixels times coefficient / 100: 95 pixels at 250 give 237 steps.
    const int calibrationL = ToInt(pxL * (Coef(par, COEF_LPRESS_FWD) * 0.01));
    const int calibrationR = ToInt(pxR * (Coef(par, COEF_RPRESS_FWD) * 0.01));
    if (MovePressMotor(calibrationL, calibrationR) != 0) {
        if (LidOrReset()) return SPLICE_ABORTED;
        Diagnostic(kStep, __LINE__, SPLICE_PRESS_REFUSED, "");
        return SPLICE_PRESS_REFUSED;
    }
    if (int r = MeasureByFrames(kStep)) return r;
    const float L1 = MeanLeftFace();
    const float R1 = MeanRightFace();
    GetMotorStatus(MOT_PRESS);
    // Counts moved divided by pixels moved, times 100: 237 counts over 94.5 pixels give 250.8. The
    // right press counts the other way, hence PR0 minus the new count.
    fCoefForwardL = static_cast<float>(fibre->iLPressCurrDis - PL0) / (L1 - L0) * 100.0f;
    fCoefForwardR = static_cast<float>(PR0 - fibre->iRPressCurrDis) / (R1 - R0) * 100.0f;
    std::printf("precision fCoefForwardL=%.2f fCoefForwardR=%.2f\n", static_cast<double>(fCoefForwardL),
                static_cast<double>(fCoefForwardR));
    // A coefficient that could not be measured falls back to the factory value. The globals keep
    // the result, and SpliceArc reads the left one.
    fCoefForwardL = ValidPressCoefficient(fCoefForwardL, Coef(par, COEF_LPRESS_FWD));
    fCoefForwardR = ValidPressCoefficient(fCoefForwardR, Coef(par, COEF_RPRESS_FWD));

    PressSide L;
    PressSide R;
    // Each pass measures the faces, then moves both presses together.
    for (int k = 0; k < passes; ++k) {
        if (CoverOpen() || SpliceAbortCheck(kAbortWaitMs) != 0) return SPLICE_ABORTED;
        // Quick mode measures on profiles each pass. Otherwise the frame measurement from before
        // the loop, or from the end of the last pass, is used.
        if (QUICK_MODE != 0) {
            if (int r = MeasureByProfiles()) return r;
        }
        StoreAngleSerial(fibre);
        const int l = ToInt(MeanLeftFace());
        const int r = ToInt(MeanRightFace());
        std::printf("endface:\n\txl=%f, yl=%f, l=%d\n\txr=%f, yr=%f, r=%d\n",
                    static_cast<double>(fibre->graX.infL.fEndfacePos), static_cast<double>(fibre->graY.infL.fEndfacePos), l,
                    static_cast<double>(fibre->graX.infR.fEndfacePos), static_cast<double>(fibre->graY.infR.fEndfacePos), r);
        // The differences are narrowed to 16 bits; a positive difference moves forward, toward the
        // target.
        L.diff = static_cast<int16_t>(centre - gap - l);
        R.diff = static_cast<int16_t>(r - centre);
        for (PressSide* s : {&L, &R}) {
            // A side within 3 pixels needs no move.
            if (s->diff >= -3 && s->diff <= 3) s->diff = 0;
            s->forward = true;
            if (s->diff < 0) {
                s->diff = -s->diff;
                s->forward = false;
                // Backward moves are counted only after the first pass. After two of them the
                // side's difference is zeroed for the rest of the call, so it cannot swing back
                // and forth.
                if (k > 0) ++s->backward;
            }
            if (s->backward > 1) s->diff = 0;
        }
        // Forward moves use the checked measured coefficient; backward moves use the factory
        // backward coefficient.
        const float coefL = L.forward ? ForwardPressCoefficient(fCoefForwardL, Coef(par, COEF_LPRESS_FWD))
                                      : static_cast<float>(Coef(par, COEF_LPRESS_BACK));
        const float coefR = R.forward ? ForwardPressCoefficient(fCoefForwardR, Coef(par, COEF_RPRESS_FWD))
                                      : static_cast<float>(Coef(par, COEF_RPRESS_BACK));
        std::printf("l_calc_dis:%f \n", static_cast<double>(coefL));
        std::printf("r_calc_dis:%f \n", static_cast<double>(coefR));
        // Clearance is added only when the direction changes, and only its low byte: 300 in the
        // table adds 44.
        auto backlash = [](const PressSide& s, int32_t toBack, int32_t toFwd) -> int {
            if (s.forward == s.previousForward) return 0;
            return static_cast<uint8_t>(s.forward ? toFwd : toBack);
        };
        const TABLEFACTORYSYS sys = FactSys();
        // Left clearances come from the motor table, right ones from the factory system table.
        const int backL = backlash(L, par.lLPressCl, par.lRPressCl);
        const int backR = backlash(R, sys.lRPressBacklash1, sys.lRPressBacklash2);
        // 12 pixels at a coefficient of 250 give 30 steps.
        const int stepsL = ToInt(L.diff * coefL / 100.0f);
        const int stepsR = ToInt(R.diff * coefR / 100.0f);
        GetMotorStatus(MOT_PRESS);
        std::printf("No.%d,l_dir=%d,l_dis=%d,l_mot_dis= %d r_dir=%d,r_dis=%d l_mot_dis= %d bReturnDiffL=%d,bReturnDiffR=%d \n",
                    k, L.forward ? 1 : 0, stepsL, fibre->iLPressCurrDis, R.forward ? 1 : 0, stepsR, fibre->iRPressCurrDis,
                    backL, backR);
        // Both sides in place: the gap is set.
        if (stepsL == 0 && stepsR == 0) break;
        // A side that does not move gets no clearance.
        if (PairMove(MotorPairMoveWord(MOT_LPRESS_ID, L.forward, PairSteps(stepsL == 0 ? 0 : stepsL + backL),
                                       MOT_RPRESS_ID, R.forward, PairSteps(stepsR == 0 ? 0 : stepsR + backR))) != 0) {
            Diagnostic(kStep, __LINE__, SPLICE_PRESS_REFUSED, "");
            return SPLICE_PRESS_REFUSED;
        }
        L.previousForward = L.forward;
        R.previousForward = R.forward;
        WaitMotorStop(MOT_ALL);
        if (int m = MeasureByFrames(kStep)) return m;
    }
    // keep 0 powers the presses off; FiberAutoSplice and SpliceFiber pass 0.
    if (keep == 0) SetMotorOff(MOT_PRESS);
    // The final check runs only for 4 or more passes, and only when bubble errors are not ignored.
    if (passes < 4 || Option().lIgnoreBubbleErr != 0) return SPLICE_OK;
    SpliceWait(kSettleMs);
    GetGraphicsData(3);
    if (int r = GetEndfaceEx(3)) {
        Diagnostic(kStep, __LINE__, r, "");
        return r;
    }
    const int l = ToInt(MeanLeftFace());
    const int r = ToInt(MeanRightFace());
    // Each face must lie within 16 pixels of its target on fresh frames.
    if (std::abs(centre - gap - l) > 16 || std::abs(r - centre) > 16) {
        Diagnostic(kStep, __LINE__, SPLICE_GAP_NOT_SET, "");
        return SPLICE_GAP_NOT_SET;
    }
    return SPLICE_OK;
}

int TuneOverlap()
{
    const APPFIBER_STRUCT& f = Fbr();
    // Mean core ends of both views. The faces' mean gap is subtracted from the cores' gap.
    const float coreL = (f.graX.infL.fCoreEndface + f.graY.infL.fCoreEndface) / 2;
    const float coreR = (f.graX.infR.fCoreEndface + f.graY.infR.fCoreEndface) / 2;
    std::printf("fTempL %f fTempR %f \n", static_cast<double>(coreL), static_cast<double>(coreR));
    const float coreGap = coreR - coreL;
    const float faceGap = MeanRightFace() - MeanLeftFace();
    // The correction is kept small and the overlap within its range, so a stale core
    // end can neither wrap the overlap nor over-drive the push.
    const int correction = std::clamp(ToInt((coreGap - faceGap) / 2), 0, 20);
    APPSPLICE& mode = Mode();
    // Example: cores 8 pixels apart and faces 4 apart give a correction of 2, so an overlap of 15
    // becomes 17. The result stays within 1 to 50.
    mode.bKerfOverlap = static_cast<uint8_t>(std::clamp(mode.bKerfOverlap + correction, 1, 50));
    std::printf("bKerfOverlap %d TuneOverlap=%d\n", mode.bKerfOverlap, correction);
    return 0;
}

// ---------------------------------------------------------------------------
// Focus

int SpliceFocusAdjust(int passes, int target, APPFIBER_STRUCT* fibre)
{
    // Moves the two focus motors until the X-left and Y-right focus rates, in percent, are within
    // 0.5 of target. Each percent is Coef / 100 steps.
    static constexpr const char* kStep = "SpliceFocusAdjust";
    if (CoverCheckOpen()) return SPLICE_ABORTED;
    // Machines flagged 'Z' get 40 more passes outside quick mode.
    if (Machine().bFocMotAlterFlag == 'Z' && QUICK_MODE == 0) passes = static_cast<uint8_t>(passes + 40);
    if (SpliceAbortCheck(kAbortWaitMs) != 0) return SPLICE_ABORTED;
    const FactMotorPar par = MotorPar();
    const float kx = static_cast<float>(Coef(par, COEF_XFOCUS)) / 100.0f;
    const float ky = static_cast<float>(Coef(par, COEF_YFOCUS)) / 100.0f;
    SetMotorOn(MOT_FOCUS);
    bool activeX = true;
    bool activeY = true;
    for (int pass = 0; pass < passes; ++pass) {
        if (StepAborted()) return SPLICE_ABORTED;
        SpliceWait(kSettleMs);
        int r = GetAllBrightWave();
        if (r == 0) r = GetShadowBrightFPGA();
        if (r == 0) r = GetCladFPGA4Focus();
        if (r == 0) r = CalFocusRatioFpga();
        if (r != 0) {
            Diagnostic(kStep, __LINE__, r, "");
            return r;
        }
        const float xRate = fibre->graX.infL.fFocusRate * 100.0f;
        const float yRate = fibre->graY.infR.fFocusRate * 100.0f;
        auto axis = [&](float rate, float k, bool* dir) -> float {
            // A zero rate is no measurement: the axis is sent 500 steps in the direction used for
            // a rate above target.
            if (rate == 0.0f) {
                std::puts("++++++++++++++++");
                *dir = false;
                return 500.0f;
            }
            *dir = rate <= static_cast<float>(target);
            return std::fabs(rate - static_cast<float>(target)) * k;
        };
        bool dirX = false;
        bool dirY = false;
        // A rate of 25% against a target of 29 with a factor of 20 (coefficient 2000) gives 80
        // steps, direction true because the rate is at or below target.
        const float disX = axis(xRate, kx, &dirX);
        const float disY = axis(yRate, ky, &dirY);
        std::printf("%d XRate=%f x_dir=%d x_dis=%f ", pass, static_cast<double>(xRate), dirX ? 1 : 0,
                    static_cast<double>(disX));
        std::printf("YRate=%f y_dir=%d y_dis=%f\n", static_cast<double>(yRate), dirY ? 1 : 0, static_cast<double>(disY));
        // Both rates within 0.5 percent of the target end the adjustment.
        if (std::fabs(xRate - target) <= 0.5f && std::fabs(yRate - target) <= 0.5f) break;
        // Rounded to whole steps. An axis that once needs 0 steps stays still for the rest of the
        // call.
        int stepsX = activeX ? static_cast<uint16_t>(ToInt(disX + 0.5f)) : 0;
        int stepsY = activeY ? static_cast<uint16_t>(ToInt(disY + 0.5f)) : 0;
        if (stepsX == 0) activeX = false;
        if (stepsY == 0) activeY = false;
        if (stepsX == 0 && stepsY == 0) break;
        // Only the first move is checked against the travel left. A move that would pass a limit
        // relocates both focus motors to 1000 and spends the pass.
        if (pass == 0) {
            const int roomX = dirX ? RoomDown(MOT_XFOCUS) : RoomUp(MOT_XFOCUS);
            const int roomY = dirY ? RoomDown(MOT_YFOCUS) : RoomUp(MOT_YFOCUS);
            if (stepsX > roomX || stepsY > roomY) {
                RelocateFocusMotor(1000, 1000);
                SetMotorOn(MOT_FOCUS);
                continue;
            }
        }
        // Step counts are capped at 4095 by PairSteps.
        if (PairMove(MotorPairMoveWord(MOT_XFOCUS_ID, dirX, PairSteps(stepsX), MOT_YFOCUS_ID, dirY, PairSteps(stepsY))) !=
            0) {
            Diagnostic(kStep, __LINE__, SPLICE_FOCUS_MISSED, "");
            return SPLICE_FOCUS_MISSED;
        }
        WaitMotorStop(MOT_ALL);
    }
    // The focus motors are powered off at the normal end; failures return with them still on.
    SetMotorOff(MOT_FOCUS);
    return SPLICE_OK;
}

// ---------------------------------------------------------------------------
// Alignment

int AimAxisStep(float v, float deadBand, int* prevDir, bool positiveBit, int* directionBit)
{
    // Turns a correction in steps into a count and a direction bit. Inside the dead band there is
    // no move, the direction bit is 0 and the remembered direction is kept.
    if (v >= -deadBand && v <= deadBand) {
        *directionBit = 0;
        return 0;
    }
    int steps = FloatRoundInt(v);
    const bool positive = steps >= 0;
    // The bit is 1 when the sign matches the axis's positive direction.
    int bit = positive == positiveBit ? 1 : 0;
    steps = std::abs(steps);
    // A reversal needs at least one full step of correction. With the previous bit 1, v = -0.6
    // drops the move and keeps the old direction, while v = -1.4 reverses.
    if (bit != *prevDir) {
        const bool strong = positive ? v >= 1.0f : v <= -1.0f;
        if (!strong) {
            steps = 0;
            bit = *prevDir;
        }
    }
    *prevDir = bit;
    *directionBit = bit;
    return steps;
}

namespace {

// Direction bits for a positive correction per axis (the other sign takes the other bit).
bool XPositiveBit() { return MOT_ALIGN_FLG.load() == 0; }
// The two axes take opposite bits for a positive correction, and MOT_ALIGN_FLG swaps both.
bool YPositiveBit() { return MOT_ALIGN_FLG.load() != 0; }

}  // namespace

int AutoAim(APPFIBER_STRUCT* fibre, float xt, float yt, int view)
{
    // Coarse alignment on cladding centres. Each align motor moves by the difference of the left
    // and right centres minus the target, times Coef / 100: dx of 4 pixels at coefficient 300
    // gives 12 steps.
    if (CoverCheckOpen()) return SPLICE_ABORTED;
    if (SpliceAbortCheck(kAbortWaitMs) != 0) return SPLICE_ABORTED;
    const FactMotorPar par = MotorPar();
    const float kx = static_cast<float>(Coef(par, COEF_XALIGN)) / 100.0f;
    const float ky = static_cast<float>(Coef(par, COEF_YALIGN)) / 100.0f;
    SetMotorOn(MOT_ALIGN);
    SpliceWait(kAbortWaitMs);
    int r = GetAllBrightWave();
    if (r == 0) r = GetShadowBrightFPGA();
    if (r == 0) r = GetCladFPGA();
    // A measurement fault returns the fibre's error flag, which FiberAutoSplice and
    // FactoryCoarseAlign test for their cladding codes.
    if (r != 0) {
        Diagnostic("AutoAim", __LINE__, r, "");
        return fibre->lFiberErrorFlag;
    }
    const float dx = (fibre->graX.infL.fCladCenter - fibre->graX.infR.fCladCenter) - xt;
    const float dy = (fibre->graY.infL.fCladCenter - fibre->graY.infR.fCladCenter) - yt;
    const int sx = ToShort(dx * kx);
    const int sy = ToShort(dy * ky);
    const int bitX = (sx >= 0) == XPositiveBit() ? 1 : 0;
    const int bitY = (sy >= 0) == YPositiveBit() ? 1 : 0;
    // The directions are remembered, so SpliceAimAdjust's reversal rule starts from this move.
    XAimPrevDir = bitX;
    YAimPrevDir = bitY;
    if (PairMove(MotorPairMoveWord(MOT_XALIGN_ID, bitX != 0, PairSteps(std::abs(sx)), MOT_YALIGN_ID, bitY != 0,
                                   PairSteps(std::abs(sy)))) != 0) {
        Diagnostic("AutoAim", __LINE__, SPLICE_ALIGN_REFUSED, "");
        return SPLICE_ALIGN_REFUSED;
    }
    // The align motors are powered off after the move is requested, without waiting for it to end.
    SetMotorOff(MOT_ALIGN);
    if (view == 0) return SPLICE_OK;
    // The camera windows are centred on the fibres now aligned; their results are not
    // the alignment's, and what they measure on the way does not replace the splice's
    // own measurements.
    if (GetResetFlag() == 0) {
        // The whole fibre record is copied before the camera hooks run and written back after
        // them.
        const APPFIBER_STRUCT kept = *fibre;
        if (cameraOffsetHooks.Horizontal != nullptr) cameraOffsetHooks.Horizontal();
        if (cameraOffsetHooks.Vertical != nullptr) {
            cameraOffsetHooks.Vertical(static_cast<uint8_t>(GetTypeInfo()), WND_ACTIVE);
        }
        *fibre = kept;
    }
    if (SpliceAbortCheck(kAbortWaitMs) != 0) return SPLICE_ABORTED;
    return SPLICE_OK;
}

int SpliceAimAdjust(int passes, float xt, float yt, APPFIBER_STRUCT* fibre)
{
    // Fine alignment on core lines, run as a small state machine. State 0 reads lines; 1 fits
    // lines over three frames and chooses the next state; 2 and 6 refine intercepts with
    // CompensateB; 3, 4 and 5 re-read lines, re-windowing after large moves. It ends when a pass
    // in state 2 or above needs no move, or when the passes run out.
    static constexpr const char* kStep = "SpliceAimAdjust";
    if (CoverCheckOpen()) return SPLICE_ABORTED;
    // Compensation coefficient: 85 gives 0.85.
    float c = static_cast<float>(Mode().bCoreShiftCompensation) / 100.0f;
    std::printf("coeff_ecctric_compen=%f\n", static_cast<double>(c));
    if (SpliceAbortCheck(0) != 0) return SPLICE_ABORTED;
    uint32_t source = 1;
    if (plat::dev_ioctl(GetDeviceFd(PLAT_DEV_PWR), plat::PLAT_PWR_SOURCE, &source) == 0 && source == 0) {
        uint32_t off = 0;
        plat::dev_ioctl(GetDeviceFd(PLAT_DEV_PWR), plat::PLAT_PWR_ACK, &off);
    }
    const FactMotorPar par = MotorPar();
    std::printf("x_coef  %.4f ALIGN_MOTOR_COEF %d\n", static_cast<double>(Coef(par, COEF_XALIGN)), 125);
    // Here the coefficient is divided by 125, not by 100 as in AutoAim.
    const float kx = static_cast<float>(Coef(par, COEF_XALIGN)) / 125.0f;
    const float ky = static_cast<float>(Coef(par, COEF_YALIGN)) / 125.0f;
    WaitMotorStop(MOT_ALL);
    SetMotorOn(MOT_ALIGN);
    SpliceWait(kSettleMs);
    int r = GetAllBrightWave();
    if (r == 0) r = GetShadowBrightFPGA();
    if (r == 0) r = GetCladFPGA();
    if (r == 0) r = GetEndfacePosFpga();
    if (r != 0) {
        Diagnostic(kStep, __LINE__, r, "");
        return r;
    }
    // The profile windows are placed on the measured fibres before the loop.
    SetMidBrightPos();
    SetFpgaRect();
    if (QUICK_MODE != 0) SetAlignMode(2);
    // Dead band in steps: 2 in quick mode, 0.3 otherwise.
    const float dead = QUICK_MODE != 0 ? 2.0f : 0.3f;
    int state = 0;
    int lastX = 0;
    int lastY = 0;
    for (int pass = 0; pass < passes; ++pass) {
        if (StepAborted()) return SPLICE_ABORTED;
        // The pass that turns the eccentricity compensation on judges the frame lines
        // without it: the alignment is not done before a pass has looked with it.
        bool compensationNew = false;
        // Re-windows (a fresh cladding fit and SetFpgaRect) when forced or after a move of more
        // than 15 steps on either axis, then reads new lines. A failed cladding fit skips the line
        // read for this pass.
        auto rewindow = [&](bool always) {
            if (always || lastX > 15 || lastY > 15) {
                SpliceWait(kSettleMs);
                GetAllBrightWave();
                if (GetCladFPGA() != 0) {
                    std::printf("GetCladFPGA Error \r");
                    return false;
                }
                SetFpgaRect();
            }
            SpliceWait(kSettleMs);
            GetFpgaKB();
            return true;
        };
        switch (state) {
        case 0:
            SpliceWait(kSettleMs);
            GetFpgaKB();
            // Align type 2 skips the line fitting and goes to state 3.
            state = Mode().bAlignType == 2 ? 3 : 1;
            break;
        case 1:
            // After a move, state 1 only re-reads the lines; the fit runs on the first pass with
            // no move.
            if (lastX != 0 || lastY != 0) {
                rewindow(true);
                break;
            }
            // Three frames feed the line fits, each frame checking the lid and RESET.
            for (int n = 0; n < 3; ++n) {
                if (CoverCheckOpen()) return SPLICE_ABORTED;
                if (SpliceAbortCheck(kAbortWaitMs) != 0) return SPLICE_ABORTED;
                SpliceWait(kSettleMs);
                GetGraphicsData(3);
                GetAllBrightWave();
                if (int m = GetCladFPGA()) {
                    Diagnostic(kStep, __LINE__, m, "");
                    return m;
                }
                GetCoreAndCladKB(0);
                DeduceWholeLineKB(n);
                DeduceCladKB(n);
                GetFpgaKB();
                DeduceFpgaKB(n);
            }
            HandleAllKB(3);
            RestoreWholeLineKB(3);
            CalEccentric();
            {
                // Mean absolute core offset of the four images. Above 0.4 the fibre counts as low
                // quality: the compensation becomes 0.9, and SpliceArc later pushes 3 pixels more
                // and lowers the fuse.
                const float mean = (std::fabs(fibre->graX.infL.fCoreOffSet) + std::fabs(fibre->graX.infR.fCoreOffSet) +
                                    std::fabs(fibre->graY.infL.fCoreOffSet) + std::fabs(fibre->graY.infR.fCoreOffSet)) / 4;
                iLowQualityFiberFlag = mean > 0.4f ? 1 : 0;
                if (iLowQualityFiberFlag != 0) c = 0.9f;
                std::printf("fCoreOffSetAvg=%f, iLowQuality=%d\n", static_cast<double>(mean), iLowQualityFiberFlag);
            }
            // Core lines not accepted: state 4.
            if (JudgeCoreKB() != 0) {
                state = 4;
                GetFpgaKB();
            } else {
                float x = 0, y = 0;
                // Offsets before and after RestoreFpgaKB; results more than 2 pixels apart give
                // state 5.
                CalCoreOffSet(&x, &y);
                const float d1 = std::hypot(x, y);
                RestoreFpgaKB(3);
                CalCoreOffSet(&x, &y);
                const float d2 = std::hypot(x, y);
                if (std::fabs(d1 - d2) > 2.0f) {
                    state = 5;
                } else {
                    state = 2;
                    RestoreWholeLineKB(3);
                    // With the cladding lines accepted, the eccentricity compensation is applied
                    // and state 6 entered.
                    if (JudgeCladKB() == 0) {
                        state = 6;
                        CompensateEcctric(c);
                        compensationNew = true;
                    }
                }
            }
            break;
        case 2:
        case 6:
            SpliceWait(kSettleMs);
            GetFpgaB();
            CompensateB();
            break;
        default:
            rewindow(false);
            break;
        }
        if (QUICK_MODE == 0) {
            std::printf("XL  k=%f,b=%f\n", static_cast<double>(fibre->graX.infL.fCoreK), static_cast<double>(fibre->graX.infL.fCoreB));
            std::printf("XR  k=%f,b=%f\n", static_cast<double>(fibre->graX.infR.fCoreK), static_cast<double>(fibre->graX.infR.fCoreB));
            std::printf("YL  k=%f,b=%f\n", static_cast<double>(fibre->graY.infL.fCoreK), static_cast<double>(fibre->graY.infL.fCoreB));
            std::printf("YR  k=%f,b=%f\n", static_cast<double>(fibre->graY.infR.fCoreK), static_cast<double>(fibre->graY.infR.fCoreB));
        }
        float ox = 0, oy = 0;
        CalCoreOffSet(&ox, &oy);
        ox -= xt;
        oy -= yt;
        // Pixel offsets from the target, turned into steps.
        const float vx = ox * kx;
        const float vy = oy * ky;
        int bitX = 0, bitY = 0;
        lastX = AimAxisStep(vx, dead, &XAimPrevDir, XPositiveBit(), &bitX);
        lastY = AimAxisStep(vy, dead, &YAimPrevDir, YPositiveBit(), &bitY);
        std::printf("x,%d,%d,%f,%d,%d\n", pass, lastX, static_cast<double>(vx), bitX, state);
        std::printf("y,%d,%d,%f,%d,%d\n", pass, lastY, static_cast<double>(vy), bitY, state);
        // A pass with no move ends the loop in state 2 or above, except the pass that just turned
        // on the compensation.
        if (lastX != 0 || lastY != 0) {
            if (PairMove(MotorPairMoveWord(MOT_XALIGN_ID, bitX != 0, PairSteps(lastX), MOT_YALIGN_ID, bitY != 0,
                                           PairSteps(lastY))) != 0) {
                Diagnostic(kStep, __LINE__, SPLICE_ALIGN_REFUSED, "");
                return SPLICE_ALIGN_REFUSED;
            }
        } else if (state >= 2 && !compensationNew) {
            break;
        }
        WaitMotorStop(MOT_ALL);
    }
    // The state reached is kept in STATE_AIM.
    STATE_AIM = state;
    WaitMotorStop(MOT_ALL);
    return SetMotorOff(MOT_ALIGN);
}

// ---------------------------------------------------------------------------
// Arc steps

namespace {

uint16_t ArcValue(uint8_t strength)
{
    uint16_t value = 0;
    // Template 22 has its own arc value calculation.
    if (Mode().bTemplateIndex == kTemplateSpecialSM) {
        CalcHighvoltValueSpeSM(strength, &value);
    } else {
        CalcHighvoltValue(strength, &value);
    }
    return value;
}

// The arc end is polled as often as the device layer's own arc wait does.
constexpr int kArcEndPollMs = 10;

bool ArcFinished()
{
    uint32_t word = 0;
    // An unreadable generator counts as not finished.
    return plat::dev_ioctl(GetDeviceFd(PLAT_DEV_HVT), plat::PLAT_HVT_FINISHED, &word) == 0 && word != 0;
}

// Waits for the running arc to end; stops it at once when the cover opens or the reset
// flag is set. 0 ended, 2 stopped, -1 the generator never reported the end.
int WaitArcEnd(int arcMs)
{
    // The deadline is the arc time plus 3 s: a 2500 ms arc is given up after 5500 ms.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(arcMs + 3000);
    while (!ArcFinished()) {
        if (LidOrReset()) {
            SetHighvoltDev(0, 0);
            return SPLICE_ABORTED;
        }
        if (std::chrono::steady_clock::now() > limit) {
            SetHighvoltDev(0, 0);
            std::puts("Splice arc is deadlock");
            return -1;
        }
        SpliceWait(kArcEndPollMs);
    }
    return 0;
}

}  // namespace

int ClearArc(int check)
{
    // Cleaning arc with the mode's clear-arc settings, with all motors powered off. check is
    // passed on to WaitArcOverAndSaveCount.
    if (CoverCheckOpen()) return SPLICE_ABORTED;
    if (SpliceAbortCheck(kAbortWaitMs) != 0) return SPLICE_ABORTED;
    const APPARC arc = Mode().arcClearArc;
    const uint16_t value = ArcValue(arc.bIntensOff);
    SetMotorOff(MOT_ALL);
    CheckAvgBr();
    SetHighvoltDev(value, arc.wTimeCount);
    const int r = WaitArcOverAndSaveCount(0, 0, check != 0 ? 1 : 0);
    // An arc the lid or RESET cut short aborts the splice, glow or not.
    if (LidOrReset()) return SPLICE_ABORTED;
    return r;
}

int ClearArc_Calib()
{
    if (CoverCheckOpen()) return SPLICE_ABORTED;
    if (SpliceAbortCheck(kAbortWaitMs) != 0) return SPLICE_ABORTED;
    SetMotorOff(MOT_ALL);
    // Uses a fixed value of 200 instead of the mode's intensity; the wait's result is not used.
    SetHighvoltDev(200, Mode().arcClearArc.wTimeCount);
    WaitArcOverAndSaveCount(0, 0, 0);
    return 0;
}

int ArcPushSteps(float gap, int overlap, int lowQuality, float coefficient)
{
    // Pixels to push: gap plus overlap, plus 3 for low-quality fibre, then times coefficient /
    // 100. Gap 10, overlap 15 and low quality at 250 give 28 x 2.5 = 70 steps.
    const float push = gap + static_cast<float>(overlap) + (lowQuality != 0 ? 3.0f : 0.0f);
    return ToInt(push * (coefficient / 100.0f));
}

int SpliceArc(APPFIBER_STRUCT* fibre)
{
    // Runs the arc: prefuse, a push of the left press while the arc burns, then the fuse value. On
    // long fuses it also measures arc brightness and electrode columns. The heater is paused and
    // locked for the arc and released on every way out below.
    if (CoverCheckOpen() || GetResetFlag() != 0) return SPLICE_ABORTED;
    APPSPLICE_INFO& info = *GetCurrentInformation();
    const APPSPLICE& mode = info.splCurrMode;
    thread_heat_lock();
    HeaterPause(1);

    // Mean of the X and Y gaps, in pixels.
    const float gap = ((fibre->graX.infR.fEndfacePos - fibre->graX.infL.fEndfacePos) +
                       (fibre->graY.infR.fEndfacePos - fibre->graY.infL.fEndfacePos)) / 2;
    std::printf("Gap=%.1f\n", static_cast<double>(gap));
    // The left press's forward coefficient measured in the gap step, or the factory one.
    const float coefficient = ValidPressCoefficient(fCoefForwardL, Coef(MotorPar(), COEF_LPRESS_FWD));
    const int steps = ArcPushSteps(gap, mode.bKerfOverlap, iLowQualityFiberFlag, coefficient);
    std::printf("Gap=%.1f,l_prs=%d\n", static_cast<double>(gap), steps);
    std::printf("--------exps_time:%d---------------\n", kArcExposure);

    const uint16_t prefuse = ArcValue(mode.arcPreheatArc.bIntensOff);
    int fuse = ArcValue(mode.arcFuseArc.bIntensOff);
    const int prefuseMs = mode.arcPreheatArc.wTimeCount;
    int fuseMs = mode.arcFuseArc.wTimeCount;
    std::printf("fuse arc value= %d, time = %d\n", fuse, fuseMs);
    if (iLowQualityFiberFlag != 0) {
        // Low-quality fibre lowers the fuse value (except on template 8) and the fuse time by 100
        // each, not below 0.
        if (mode.bTemplateIndex != kTemplateNoValueDrop) fuse = std::max(0, fuse - 100);
        fuseMs = std::max(0, fuseMs - 100);
        std::printf("fuse arc value= %d, time = %d\n", fuse, fuseMs);
    }

    SetMotorOn(MOT_PRESS);
    uint8_t saved[2][2] = {};
    // Registers 3 and 4 of each camera are saved and replaced for the arc, indexed cam - 1, and
    // put back at the end.
    for (uint8_t cam : {kCameraX, kCameraY}) {
        GetCameraPara(cam, 3, &saved[cam - 1][0]);
        GetCameraPara(cam, 4, &saved[cam - 1][1]);
        WriteCameraReg(cam, 3, 0);
        WriteCameraReg(cam, 4, kArcExposure);
    }
    SetMotorSpeed(mode.bFuseSpeed);
    // One arc covers prefuse and fuse, capped at 4000 ms: 300 + 2000 gives 2300, and 1000 + 3500
    // gives 4000.
    const int arcMs = std::min(prefuseMs + fuseMs, 4000);
    SetHighvoltDev(prefuse, static_cast<uint16_t>(arcMs));

    int result = SPLICE_OK;
    // Prefuse: the lid and the reset key stop the arc at once.
    const auto start = std::chrono::steady_clock::now();
    // Polled every 5 ms, so the lid and RESET can cut the prefuse at once.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(prefuseMs)) {
        if (LidOrReset()) {
            SetHighvoltDev(0, 0);
            result = SPLICE_ABORTED;
            break;
        }
        SpliceWait(5);
    }
    // The push must be 1 to 8000 steps; anything else refuses the push and stops the arc.
    if (result == SPLICE_OK) {
        // The push runs while the arc burns; the lid is watched while the motor moves.
        if (steps <= 0 || steps > kMoveStepMax || MoveAnyoneMotor(MOT_LPRESS, steps) != 0) {
            Diagnostic("SpliceArc", __LINE__, SPLICE_PRESS_REFUSED, "push refused");
            SetHighvoltDev(0, 0);
            result = SPLICE_PRESS_REFUSED;
        } else if (LidOrReset()) {
            SetHighvoltDev(0, 0);
            result = SPLICE_ABORTED;
        }
    }
    if (result == SPLICE_OK) {
        // The generator switches to the fuse value within the running arc.
        uint32_t word = static_cast<uint32_t>(fuse);
        plat::dev_ioctl(GetDeviceFd(PLAT_DEV_HVT), plat::PLAT_HVT_CHANGE_VALUE, &word);
        fibre->lFuseArcValue = fuse;
        // Brightness and electrode columns are taken only on fuses longer than 1000 ms, 1250 ms
        // into the fuse.
        if (fuseMs > kArcMeasureMinMs) {
            if (!CoverOpen() && GetResetFlag() == 0) {
                SpliceWait(kArcGrabDelayMs);
                GetGraphicsData(3);
                info.bCurArcBright = CalcCameraBrightAvg(3, fibre, mode.bTemplateIndex == kTemplateBrightCompensation);
                fibre->bArcBright = info.bCurArcBright;
                std::printf("bCurArcBright:%d\n", info.bCurArcBright);
            }
            // The band spans the rows covered by either fibre's cladding: the smaller top edge and
            // the larger bottom edge. Centre 240 and width 125 give 177.5, truncated to 177, and
            // 302.
            auto band = [](const APPFIBER_GRAPH& g, uint16_t* a, uint16_t* b) {
                *a = std::min(WordOfFloat(g.infL.fCladCenter - g.infL.fCladWidth / 2),
                              WordOfFloat(g.infR.fCladCenter - g.infR.fCladWidth / 2));
                *b = std::max(WordOfFloat(g.infL.fCladCenter + g.infL.fCladWidth / 2),
                              WordOfFloat(g.infR.fCladCenter + g.infR.fCladWidth / 2));
            };
            uint16_t a = 0, b = 0;
            int16_t dark = 0;
            band(fibre->graX, &a, &b);
            int32_t column = 0;
            GetElectrodeLocationEx(kCameraX, &column, &dark, a, b);
            info.lElecPosXCalib = column;
            std::printf("lElecPosXCalib=%d, ", column);
            band(fibre->graY, &a, &b);
            GetElectrodeLocationEx(kCameraY, &column, &dark, a, b);
            info.lElecPosYCalib = column;
            std::printf("lElecPosYCalib=%d\n", column);
        }
        // An arc that never reports its end gives kArcNotDetected.
        const int end = WaitArcEnd(arcMs);
        if (end == SPLICE_ABORTED) {
            result = SPLICE_ABORTED;
        } else if (end != 0) {
            result = kArcNotDetected;   // the generator never reported the end of the arc
        }
    }
    // The arc is counted as done (1) only when the splice reached this point without a fault.
    WaitArcOverAndSaveCount(result == SPLICE_OK ? 1 : 0, 0, 0);
    SetMotorSpeed(0);
    for (uint8_t cam : {kCameraX, kCameraY}) {
        WriteCameraReg(cam, 3, saved[cam - 1][0]);
        WriteCameraReg(cam, 4, saved[cam - 1][1]);
    }
    SetMotorOff(MOT_PRESS);
    HeaterPause(0);
    thread_heat_unlock();
    return result;
}

// ---------------------------------------------------------------------------
// Cleave and core angles

float CalcVectorValue(int flag, float a, float b, float c, float d)
{
    // sin of the angle between the directions (a, c, 1) and (b, d, 1): the length of their cross
    // product over the product of their lengths. Flag 1 turns the second direction into (-b, -d,
    // 1). Example: a = 0.1, b = c = d = 0 and flag 0 give 0.1 / 1.005, or 5.71 degrees.
    const float s1 = flag != 0 ? a + b : a - b;
    const float s2 = flag != 0 ? c + d : c - d;
    const float s3 = a * d - b * c;
    const auto A = static_cast<float>(std::sqrt(static_cast<double>(a * a + c * c + 1)));
    const auto B = static_cast<float>(std::sqrt(static_cast<double>(b * b + d * d + 1)));
    const auto N = static_cast<float>(std::sqrt(static_cast<double>(s1 * s1 + s2 * s2 + s3 * s3)));
    float r = N / (A * B);
    // Rounding can carry nearly perpendicular directions a hair past 1.
    if (!(r >= 0.0f)) r = 0.0f;
    if (r > 1.0f) r = 1.0f;
    // asin gives an angle from 0 to 90 degrees.
    return static_cast<float>(std::asin(static_cast<double>(r)) * kDegPerRad);
}

void CalFiberAngle()
{
    APPFIBER_STRUCT& f = Fbr();
    const APPFIBER_INFO &xl = f.graX.infL, &xr = f.graX.infR, &yl = f.graY.infL, &yr = f.graY.infR;
    auto line = [](const char* fmt, float v, float a, float b, float c, float d) {
        std::printf(fmt, static_cast<double>(v), static_cast<double>(a), static_cast<double>(b), static_cast<double>(c),
                    static_cast<double>(d));
    };
    // Cleave angles compare each side's end-face slopes with its core slopes, flipped; the two
    // sums compare left with right.
    f.fLeftEndfaceAngle = CalcVectorValue(1, xl.fEndfaceK, xl.fCoreK, yl.fEndfaceK, yl.fCoreK);
    line("l cleave:%f,xe:%f,xc:%f,ye:%f,yc:%f\n", f.fLeftEndfaceAngle, xl.fEndfaceK, xl.fCoreK, yl.fEndfaceK, yl.fCoreK);
    f.fRightEndfaceAngle = CalcVectorValue(1, xr.fEndfaceK, xr.fCoreK, yr.fEndfaceK, yr.fCoreK);
    line("r cleave:%f,xe:%f,xc:%f,ye:%f,yc:%f\n", f.fRightEndfaceAngle, xr.fEndfaceK, xr.fCoreK, yr.fEndfaceK, yr.fCoreK);
    f.fEndfaceAngleSum = CalcVectorValue(0, xl.fEndfaceK, xr.fEndfaceK, yl.fEndfaceK, yr.fEndfaceK);
    line("sum:%f,xe:%f,xc:%f,ye:%f,yc:%f\n", f.fEndfaceAngleSum, xl.fEndfaceK, xr.fEndfaceK, yl.fEndfaceK, yr.fEndfaceK);
    f.fCoreAngleSum = CalcVectorValue(0, xl.fCoreK, xr.fCoreK, yl.fCoreK, yr.fCoreK);
    line("core:%f,xe:%f,xc:%f,ye:%f,yc:%f\n", f.fCoreAngleSum, xl.fCoreK, xr.fCoreK, yl.fCoreK, yr.fCoreK);
}

int CalcFiberAngle(APPFIBER_STRUCT* fibre)
{
    // The mean of up to the first five stored end-face slopes replaces each image's slope. With
    // none stored, the last measurement stays.
    ReadCoreLines();
    APPSPLICE_INFO& info = *GetCurrentInformation();
    const int32_t stored = info.iAngleSerialCount;
    const int n = std::min<int>(stored, 5);
    if (n > 0) {
        float sum[4] = {};
        for (int i = 0; i < n; ++i) {
            const float v[4] = {info.LeftAngleSerial[0][i], info.RightAngleSerial[0][i], info.LeftAngleSerial[1][i],
                                info.RightAngleSerial[1][i]};
            std::printf("No.%d(k): xl=%f, xr=%f, yl=%f, yr=%f\n", i, static_cast<double>(v[0]), static_cast<double>(v[1]),
                        static_cast<double>(v[2]), static_cast<double>(v[3]));
            for (int j = 0; j < 4; ++j) sum[j] += v[j];
        }
        fibre->graX.infL.fEndfaceK = sum[0] / static_cast<float>(n);
        fibre->graX.infR.fEndfaceK = sum[1] / static_cast<float>(n);
        fibre->graY.infL.fEndfaceK = sum[2] / static_cast<float>(n);
        fibre->graY.infR.fEndfaceK = sum[3] / static_cast<float>(n);
    }
    CalFiberAngle();
    // Cleave angles are scaled by 0.85: 1.2 degrees is reported as 1.02.
    info.fLeftCleaveAngle = static_cast<float>(fibre->fLeftEndfaceAngle * 0.85);
    info.fRightCleaveAngle = static_cast<float>(fibre->fRightEndfaceAngle * 0.85);
    info.iCleaveAngleFlag = 1;
    info.fCoreAngleSum = fibre->fCoreAngleSum;
    info.iCoreAngleFlag = 1;
    return 0;
}

namespace {

// An angle fails when it reaches its limit (tenths of a degree) plus half a unit.
bool OverLimit(float angle, uint8_t limit)
{
    // Limits are in tenths of a degree: with limit 15, 1.56 degrees fails and 1.54 passes.
    return static_cast<double>(angle) * 10 >= static_cast<double>(static_cast<float>(limit) + 0.5f);
}

}  // namespace

int CheckCleaveAngle(APPSPLICE_INFO* information)
{
    // An option switches the cleave check off. The left side is reported before the right.
    if (Option().lIgnoreCleaveErr != 0) return SPLICE_OK;
    const uint8_t limit = information->splCurrMode.bCleaveLimit;
    if (OverLimit(information->fLeftCleaveAngle, limit)) {
        std::printf("fLeftEndfaceAngle=%f\n", static_cast<double>(information->fLeftCleaveAngle));
        return SPLICE_CLEAVE_ANGLE;
    }
    if (OverLimit(information->fRightCleaveAngle, limit)) {
        std::printf("fRightEndfaceAngle=%f\n", static_cast<double>(information->fRightCleaveAngle));
        return SPLICE_CLEAVE_ANGLE;
    }
    return SPLICE_OK;
}

int CheckCoreAngle(APPSPLICE_INFO* information)
{
    // An option switches the core-angle check off. The limit is the mode's bCoreLimit, in tenths.
    if (Option().lIgnoreAngleErr != 0) return SPLICE_OK;
    if (OverLimit(information->fCoreAngleSum, information->splCurrMode.bCoreLimit)) {
        std::printf("fCoreAngleSum=%f\n", static_cast<double>(information->fCoreAngleSum));
        return SPLICE_CORE_ANGLE;
    }
    return SPLICE_OK;
}

// ---------------------------------------------------------------------------
// Axis offset and attenuation target

namespace {

constexpr float kUmPerPixel = 0.5f;
constexpr float kAxisOffsetCap = 20.0f;

// Pixels to micrometres at 0.5: x 0.6 and y 0.8 give 0.5.
float Combined(float x, float y) { return static_cast<float>(std::sqrt(static_cast<double>(x * x + y * y))) * kUmPerPixel; }

// The core offset as given; the cladding offset from the cladding edge lines at the joint
// (an eccentric core leaves the claddings stepped where the cores meet), `cladOf` turning
// the two views' pixel offsets into micrometres. Without measured cladding lines (never
// fitted, or a fit that found too few points) the cladding offset is taken as the core's.
template <typename CladOf>
void StoreAxisOffset(float core, CladOf cladOf)
{
    float x = 0, y = 0;
    // CalCladOffSet returning false means no cladding lines; the core offset is then stored as
    // both offsets.
    const float clad = CalCladOffSet(&x, &y) ? cladOf(x, y) : core;
    APPSPLICE_INFO& info = *GetCurrentInformation();
    info.fAxisCladOffset = clad;
    info.iCladOffsetFlag = 1;
    info.fAxisCoreOffset = core;
    info.iCoreOffsetFlag = 1;
}

}  // namespace

float CalcAxisOffset(APPFIBER_STRUCT* /*fibre*/)
{
    // Core offset of both views combined, capped at 20 micrometres; the cladding offset goes
    // through the same cap.
    float x = 0, y = 0;
    CalCoreOffSet(&x, &y);
    const float off = Combined(x, y);
    std::printf("old Axis Offset:%f(um) x_err %f ,y_err  %f \n", static_cast<double>(off), static_cast<double>(x),
                static_cast<double>(y));
    const auto capped = [](float v) { return std::min(v, kAxisOffsetCap); };
    StoreAxisOffset(capped(off), [&](float cx, float cy) { return capped(Combined(cx, cy)); });
    return capped(off);
}

float CalcAxisOffsetEX(APPFIBER_STRUCT* /*fibre*/, uint8_t view)
{
    float x = 0, y = 0;
    CalCoreOffSet(&x, &y);
    // One view only: a nonzero view takes X, otherwise Y. The stored values are capped at 20; the
    // returned one is not.
    const float off = (view != 0 ? x : y) * kUmPerPixel;
    std::printf("Axis Offset EX:%f(um)\n", static_cast<double>(off));
    const auto capped = [](float v) { return std::min(v, kAxisOffsetCap); };
    StoreAxisOffset(capped(off), [&](float cx, float cy) { return capped((view != 0 ? cx : cy) * kUmPerPixel); });
    return off;
}

float GetTargetOffset(float angle, float mfd)
{
    // Target offset for attenuation templates 9 to 11: the target loss in tenths of a dB raised to
    // p, times c, capped at 25, then divided by 0.645. For SM_ATT with target 5: 0.5^0.502 x
    // 4.4788 = 3.16, giving 4.90. Other templates give 0. angle and mfd are only printed.
    struct Law {
        uint8_t templ;
        const char* name;
        double p, c;
    };
    static constexpr Law kLaws[] = {{9, "MM_ATT", 0.3971, 17.675}, {10, "SM_ATT", 0.502, 4.4788}, {11, "NZ_ATT", 0.6805, 3.5073}};
    const APPSPLICE& mode = Mode();
    for (const Law& law : kLaws) {
        if (law.templ != mode.bTemplateIndex) continue;
        double t = std::pow(mode.bTargetLoss * 0.1, law.p) * law.c;
        if (t > 25.0) t = 25.0;
        std::printf("%s Core angle(arc):%f, Fiber MFD:%f;\n \tTarget:%d(dB), Target Offset:%f(um)\n", law.name,
                    static_cast<double>(angle), static_cast<double>(mfd), mode.bTargetLoss, t);
        return static_cast<float>(t / 0.645);
    }
    return 0.0f;
}

// ---------------------------------------------------------------------------
// Joint check after the arc

int findLineEdge(const uint8_t* line, uint8_t threshold, int length, int* extent)
{
    // Edge extent of a line with a dark band: from each end, the first run of three samples below
    // threshold. Dark samples at 10, 11 and 12 give lpos 9; from the right, 150, 149 and 148 give
    // rpos 151, an extent of 142.
    if (length <= 0 || threshold == 0) {
        std::printf("length err!");
        return -1;
    }
    int lpos = 0;
    for (int i = 0, run = 0; i < length; ++i) {
        run = line[i] < threshold ? run + 1 : 0;
        if (run > 2) {
            lpos = i - 3;
            std::printf("============lpos %d\n", lpos);
            break;
        }
    }
    int rpos = 0;
    for (int i = length - 1, run = 0; i >= 1; --i) {
        run = line[i] < threshold ? run + 1 : 0;
        if (run > 2) {
            rpos = i + 3;
            std::printf("============rpos %d\n", rpos);
            break;
        }
    }
    // No run found from the left, or runs that cross, is an error.
    if (lpos > rpos || lpos <= 0 || rpos == 0) {
        std::printf("pos err!");
        return -1;
    }
    *extent = rpos - lpos;
    return 0;
}

int JudgeJointExtents(const uint8_t* extents, int count)
{
    // The mean is truncated and narrowed to a byte. More than two extents that are off it by over
    // 2 pixels fail the joint.
    int sum = 0;
    for (int i = 0; i < count; ++i) sum += extents[i];
    const int m = static_cast<uint8_t>(sum / count);
    int off = 0;
    for (int i = 0; i < count; ++i) {
        if (std::abs(extents[i] - m) > 2) ++off;
    }
    return off > 2 ? -1 : 0;
}

int AnalyzeJointData(uint8_t camera, uint16_t row0, uint16_t start, int count)
{
    // Twelve rows, from row0 - 6 to row0 + 5, each over count columns from start, must lie inside
    // the picture.
    constexpr int kRows = 12;
    if ((camera != 1 && camera != 2) || start < kColFirst || start > kColEnd || count <= 0 || count > 200 ||
        start + count > kFrameW || row0 < 6 || row0 + 5 >= kFrameH) {
        return -1;
    }
    const uint8_t* frame = GetGraphicsEntry(static_cast<int8_t>(camera));
    if (frame == nullptr) return -1;
    uint8_t extents[kRows] = {};
    for (int i = 0; i < kRows; ++i) {
        const uint8_t* segment = frame + (row0 - 6 + i) * kFrameW + start;
        int sum = 0;
        for (int c = 0; c < count; ++c) sum += segment[c];
        // Each row's threshold is 60% of its integer mean: a mean of 150 gives 90.
        const auto threshold = static_cast<uint8_t>(static_cast<double>(sum / count) * 0.6);
        int w = 0;
        // A row without edges returns 0 at once, without judging the remaining rows.
        if (findLineEdge(segment, threshold, count, &w) != 0) {
            std::printf("findLineEdge err! ");
            return 0;
        }
        extents[i] = static_cast<uint8_t>(w);
    }
    return JudgeJointExtents(extents, kRows);
}

int AnalyzCladBrightData(const uint8_t* data, uint8_t n)
{
    // The level is the mean of the first and last ten samples. Samples off the level by more than
    // 22 are counted. An in-range sample resets the count until it has passed 4, so five off
    // samples in a row mark the profile.
    if (n < 10) return 0;
    uint16_t sum = 0;
    for (int i = 0; i < 10; ++i) sum = static_cast<uint16_t>(sum + data[i] + data[n - 1 - i]);
    const auto level = static_cast<uint8_t>(sum / 20);
    int errors = 0;
    for (int i = 0; i < n; ++i) {
        if (std::abs(level - data[i]) > 22) {
            ++errors;
        } else if (errors <= 4) {
            errors = 0;
        }
    }
    std::printf("AnalyzCladBrightData: bAvg=%d, pErrNo=%d\n", level, errors);
    return errors > 4 ? 1 : 0;
}

int CheckSplice()
{
    // Joint check on 200 columns starting 100 before each view's electrode column, around the left
    // fibre's cladding centre row.
    int eX = 0, eY = 0;
    ElectrodeColumns(&eX, &eY);
    SpliceWait(kSettleMs);
    GetGraphicsData(3);
    GetShadowBrightEx(3);
    GetCladEx(3, 0);
    APPFIBER_STRUCT& f = Fbr();
    APPSPLICE_INFO& info = *GetCurrentInformation();
    // Evaluated in order, stopping at the first failure; the success flag is set in both outcomes.
    const bool pass =
        AnalyzeJointData(1, WordOfFloat(f.graX.infL.fCladCenter), static_cast<uint16_t>(eX - 100), 200) == 0 &&
        GetCladHorBrightErr(1, static_cast<uint16_t>(eX - 100), 200, &f) == 0 &&
        AnalyzeJointData(2, WordOfFloat(f.graY.infL.fCladCenter), static_cast<uint16_t>(eY - 100), 200) == 0 &&
        GetCladHorBrightErr(2, static_cast<uint16_t>(eY - 100), 200, &f) == 0;
    if (!pass) {
        Diagnostic("CheckSplice", __LINE__, SPLICE_JOINT_FAILED, "");
        info.iSpliceSuccessFlag = 0;
        return SPLICE_JOINT_FAILED;
    }
    info.iSpliceSuccessFlag = 1;
    return SPLICE_OK;
}

// ---------------------------------------------------------------------------
// Loss estimate and joint defects

double StandardLossFormula(double offset, double angle, double mfd)
{
    // r is the offset over the mode field radius. Offset 1, MFD 10 and angle 0.01 give r = 0.2 and
    // 4.34 x (0.04 + 0.001145) = 0.179.
    const double r = offset / (mfd / 2);
    return 4.34 * (r * r + 11.45 * angle * angle);
}

double ShapeLoss(double loss)
{
    // Small losses are scaled up and large ones halved: 0.05 gives 0.025, 0.03 stays, 0.012 gives
    // 0.018, 0.003 gives 0.015 and 0.001 gives 0.01.
    if (loss >= 0.04) return loss * 0.5;
    if (loss >= 0.02) return loss;
    if (loss >= 0.01) return loss * 1.5;
    if (loss >= 0.005) return loss * 2;
    if (loss >= 0.0025) return loss * 5;
    return loss * 10;
}

namespace {

// Cladding width around the electrode of one view against the width before the arc.
void ScanWidth(uint8_t camera, int e, float reference, float tf, JointDefects* d)
{
    // Covers 48 columns around the electrode, e - 24 to e + 23. Each column's width is the two
    // images' mean minus the width before the arc. The first column beyond tf either way flags fat
    // or thin and ends the scan.
    APPFIBER_GRAPH& g = camera == 1 ? Fbr().graX : Fbr().graY;
    for (int c = e - 24; c <= e + 23; ++c) {
        SingleCladLocalEx(camera, 1, static_cast<uint16_t>(c));
        SingleCladLocalEx(camera, 2, static_cast<uint16_t>(c));
        const float w = (g.infL.fCladWidth + g.infR.fCladWidth) / 2 - reference;
        if (w > 0) {
            // Each excess adds to its sum: 0.001 per pixel wider, 0.004 per pixel thinner.
            d->fatSum += w * 0.001;
            if (w > tf) {
                d->fat = true;
                return;
            }
        } else if (w < 0) {
            d->thinSum += -w * 0.004;
            if (w < -tf) {
                d->thin = true;
                return;
            }
        }
    }
}

constexpr int kLossProfiles = 24;

}  // namespace

float ProfileCorePeak(float* profile, int c0, float s)
{
    // Rows of the darker band around c0 are searched each way with s, falling back to the
    // picture's first and last rows. The band is ordered, filtered, and its peak found.
    uint16_t top = kRowFirst;
    uint16_t bottom = kRowLast;
    const auto centre = static_cast<uint16_t>(std::clamp(c0, kRowFirst, kRowLast));
    if (GetLessBrightBorder(profile, s, centre, kRowFirst, &top) != 0) top = kRowFirst;
    if (GetLessBrightBorder(profile, s, centre, kRowLast + 1, &bottom) != 0) bottom = kRowLast;
    top = static_cast<uint16_t>(std::clamp<int>(top, kRowFirst, kRowLast));
    bottom = static_cast<uint16_t>(std::clamp<int>(bottom, kRowFirst, kRowLast));
    if (top > bottom) std::swap(top, bottom);
    FilterLine(profile, top, bottom);
    return FindLinePeak(profile, top, bottom, ByteOfFloat(s));
}

double ScanJointProfiles(uint8_t camera, int e, float tb, JointDefects* d)
{
    // The rows beyond the frame stay 0: the peak fit reads past the end of its band.
    static float P[kLossProfiles][kLossProfileRows];
    // Q is a 48-column profile over the whole window, the reference the narrow profiles are
    // compared with.
    static float Q[kLossProfileRows];
    float peak[kLossProfiles] = {};
    // 24 profiles, each 3 columns wide, every 2 columns from e - 24.
    for (int k = 0; k < kLossProfiles; ++k) {
        GetVertBrightWave(camera, static_cast<uint16_t>(e - 24 + 2 * k), 3, 1, P[k]);
    }
    GetVertBrightWave(camera, static_cast<uint16_t>(e - 24), 48, 1, Q);
    // Each view has its own bubble test: a bubble seen in X does not hide one in Y.
    int runs = 0;
    bool bubble = false;
    for (int k = 0; k < kLossProfiles && !bubble; ++k) {
        // A profile is off when more than 6 rows in a row differ from Q by more than tb. Three off
        // profiles in a row flag a bubble and add 0.02.
        int count = 0;
        for (int r = kRowFirst; r <= kRowLast; ++r) {
            const float v = P[k][r] - Q[r];
            if (v < -tb || v > tb) {
                ++count;
            } else if (count <= 6) {
                count = 0;
            }
        }
        if (count > 6) {
            ++runs;
        } else if (runs <= 3) {
            runs = 0;
        }
        if (runs > 2) {
            bubble = true;
            d->bubble = true;
            d->bubbleSum += 0.02;
        }
    }
    const APPFIBER_GRAPH& g = camera == 1 ? Fbr().graX : Fbr().graY;
    const int c0 = WordOfFloat((g.infL.fFocusCenter + g.infR.fFocusCenter) / 2);
    const float s = (g.infL.fShadowBright + g.infR.fShadowBright) / 2;
    // Core peak row of each profile.
    for (int k = 0; k < kLossProfiles; ++k) peak[k] = ProfileCorePeak(P[k], c0, s);
    double loss = 0;
    float dmax = 0, dmin = 0;
    int steps = 0;
    // Peaks four columns apart are compared. Shifts over one pixel keep the largest each way, and
    // a shift whose two peak rows have brightness within 8 of each other counts as a step. After
    // two such steps, each further column adds 0.002 per pixel of the largest shift.
    for (int k = 2; k <= 21; ++k) {
        const float dd = peak[k - 2] - peak[k + 2];
        if (dd < -1.0f || dd > 1.0f) {
            dmax = std::max(dmax, dd);
            dmin = std::min(dmin, dd);
            const int r1 = std::clamp<int>(WordOfFloat(peak[k - 2]), 0, kFrameH - 1);
            const int r2 = std::clamp<int>(WordOfFloat(peak[k + 2]), 0, kFrameH - 1);
            const float diff = P[k][r1] - P[k][r2];
            if (diff > -8.0f && diff < 8.0f) ++steps;
        }
        if (steps > 1) loss += std::max(std::fabs(dmax), std::fabs(dmin)) * 0.002;
    }
    return loss;
}

int HandleLossValue(float offset, float angle, float mfd)
{
    // Estimates the loss, stores and shows it, then returns the first joint error that is not
    // ignored.
    APPSPLICE_INFO& info = *GetCurrentInformation();
    const APPSPLICE& mode = info.splCurrMode;
    const APPTABLE_OPTION live = Option();
    const float b = live.bCheckDegree;
    // The thresholds scale with the check degree: 10 gives tf 20 and tb 32.
    const auto tf = static_cast<float>(20 * b * 0.1);
    const auto tb = static_cast<float>(32 * b * 0.1);
    int eX = 0, eY = 0;
    ElectrodeColumns(&eX, &eY);
    JointDefects d;
    double loss = 0;
    if (info.iSpliceSuccessFlag == 0) {
        // A failed joint takes the mode's loss limit.
        loss = mode.bLossLimit / 100.0;
    } else if (mode.bSpliceType > 1) {
        // Attenuation types use a power law of the offset per template; an unknown template takes
        // the limit.
        switch (mode.bTemplateIndex) {
        case 9: loss = 0.0328 * std::pow(offset, 2.2127); break;
        case 10: loss = 0.2728 * std::pow(offset, 1.8272); break;
        case 11: loss = 0.6194 * std::pow(offset, 1.3741); break;
        default: loss = mode.bLossLimit / 100.0; break;
        }
    } else {
        // Normal splices use the formula, the width scans and, for single-mode fibre without a
        // splice line, the profile scans; then ShapeLoss and the defect sums are applied.
        loss = StandardLossFormula(offset, angle, mfd);
        std::printf("HandleLossValue ----------- fOffset %f fAngle %f ,fMFD %f dLoss %f \n", static_cast<double>(offset),
                    static_cast<double>(angle), static_cast<double>(mfd), loss);
        GetGraphicsData(3);
        ScanWidth(1, eX, info.fCladWidthX, tf, &d);
        ScanWidth(2, eY, info.fCladWidthY, tf, &d);
        if (iMultiFlag == 0 && splice_line_flag == 0) {
            loss += ScanJointProfiles(1, eX, tb, &d);
            loss += ScanJointProfiles(2, eY, tb, &d);
        }
        loss = ShapeLoss(loss);
        if (d.bubble) loss += d.bubbleSum;
        if (d.fat) loss += d.fatSum;
        if (d.thin) loss += d.thinSum;
        // SM-MM splices: below 0.02 times 20, below 0.1 times 5, otherwise 0.5. With the cap
        // below, every value from 0.01 up ends at 0.2.
        if (sm_mm_flag != 0) loss = loss < 0.02 ? loss * 20 : (loss < 0.1 ? loss * 5 : 0.5);
        if (loss > 0.2) loss = 0.2;
    }
    if (sm_mm_flag == 0 && mode.bSpliceType <= 1) {
        // Normal types keep the loss between the mode's minimum and limit, both in hundredths.
        // With estimation off, the minimum is shown.
        if (loss * 100 < mode.bLossMin) loss = mode.bLossMin / 100.0;
        if (loss * 100 > mode.bLossLimit) loss = mode.bLossLimit / 100.0;
        if (mode.bLossEstimate == 0) loss = mode.bLossMin / 100.0;
    }
    info.fEstimateLossValue = static_cast<float>(loss);
    info.iEstimateLossFlag = 1;
    if (mode.bLossEstimate != 0) {
        std::puts("Display Loss");
        DisplayEstimateLoss(&info, Active());
    }
    // Special mode and attenuation types report no errors.
    if (IsInSpecialmode() != 0 || mode.bSpliceType > 1) return SPLICE_OK;
    const APPTABLE_OPTION o = Option();
    if (o.lIgnoreLossErr == 0 && sm_mm_flag == 0 &&
        static_cast<double>(info.fEstimateLossValue) * 100 + 0.5 >= mode.bLossLimit) {
        Diagnostic("HandleLossValue", __LINE__, SPLICE_LOSS_OVER, "loss exceeded the limit");
        return SPLICE_LOSS_OVER;
    }
    // Only the first non-ignored defect is returned: bubble, then fat, then thin.
    if (o.lIgnoreBubbleErr == 0 && d.bubble) {
        Diagnostic("HandleLossValue", __LINE__, SPLICE_JOINT_BUBBLE, "fiber with bubble");
        return SPLICE_JOINT_BUBBLE;
    }
    if (o.lIgnoreFatErr == 0 && d.fat) {
        Diagnostic("HandleLossValue", __LINE__, SPLICE_JOINT_FAT, "fiber is fat");
        return SPLICE_JOINT_FAT;
    }
    if (o.lIgnoreThinErr == 0 && d.thin) {
        Diagnostic("HandleLossValue", __LINE__, SPLICE_JOINT_THIN, "fiber is thin");
        return SPLICE_JOINT_THIN;
    }
    return SPLICE_OK;
}

// ---------------------------------------------------------------------------
// Joint defect classifier

namespace {

// Option byte 93: a cell counts as a defect only where both views are dark.
uint8_t BothViewsDefect(const APPTABLE_OPTION& o) { return o.bBothViewsDefect; }

// The last profile of GetVertBrightArrayEX.
uint8_t VertArrayEX[kFrameH];

// Cell value: the integer mean of the 3 x 3 block with its top-left pixel at (row, col).
int CellValue(const uint8_t* frame, int row, int col)
{
    // Integer mean of a kJointCellPx square from (row, col); callers keep the square inside the
    // frame through GridFrame.
    int sum = 0;
    for (int r = row; r < row + kJointCellPx; ++r) {
        for (int c = col; c < col + kJointCellPx; ++c) sum += frame[r * kFrameW + c];
    }
    return sum / (kJointCellPx * kJointCellPx);
}

// The frame of a camera when a grid of cells lies inside it, else null.
const uint8_t* GridFrame(uint8_t camera, int rows, int cols, int startCol, int startRow)
{
    // The whole grid must lie inside the frame, and camera must be 1 or 2.
    if ((camera != 1 && camera != 2) || rows < 1 || cols < 1 || startCol < 0 || startRow < 0 ||
        startCol + kJointCellPx * cols > kFrameW || startRow + kJointCellPx * rows > kFrameH) {
        return nullptr;
    }
    return GetGraphicsEntry(static_cast<int8_t>(camera));
}

// Core band of one view on the 39 columns ending 12 before the joint: centre row and width.
void CoreBandBeforeJoint(uint8_t camera, int joint, const APPFIBER_GRAPH& g, int* centre, int* width)
{
    // The shadow level of the view's two images, as a byte.
    const uint8_t s = ByteOfFloat((g.infL.fShadowBright + g.infR.fShadowBright) / 2);
    uint8_t* profile = nullptr;
    float up = 0, low = 0;
    int cu = 0, cd = 0;
    *centre = 0;
    *width = 0;
    // Columns joint - 50 to joint - 12. A failed read leaves centre and width at 0.
    if (GetVertBrightArrayEX(camera, static_cast<uint16_t>(joint - 50), 39, 1, &profile) != 0) return;
    // Measurement faults leave whatever rows they found; the grid is placed with them.
    CalCladPeakEX(profile, 1, s, &up, &low);
    const int cladCentre = WordOfFloat((up + low) / 2);
    // The core edges are searched at twice the shadow level, around the cladding centre.
    CalCoreEdge(profile, static_cast<uint8_t>(2 * s), cladCentre, &cu, &cd);
    *centre = static_cast<uint16_t>((cu + cd) / 2);
    *width = cd - cu;
}

// Finding of the classifier: its class and diagnostic line, and the success flag it
// decides (a defect fails the splice, a small bubble does not, a splice line leaves it).
int JointFinding(int line, int code, const char* text)
{
    // Prints the text, logs it as a CheckSpliceFiber diagnostic and returns the code.
    std::printf("%s\n", text);
    Diagnostic("CheckSpliceFiber", line, code, text);
    if (code == SPLICE_JOINT_FAILED) GetCurrentInformation()->iSpliceSuccessFlag = 0;
    if (code == SPLICE_SMALL_BUBBLE) GetCurrentInformation()->iSpliceSuccessFlag = 1;
    return code;
}

}  // namespace

void FitConicEX(const uint8_t* samples, int n, float* a, float* b, float* c)
{
    // n is clamped to the buffer's half width; 2n + 1 samples starting at the pointer are fitted.
    float y[2 * kJointFitHalfMax + 1];
    n = std::clamp(n, 0, kJointFitHalfMax);
    for (int i = 0; i < 2 * n + 1; ++i) y[i] = samples[i];
    FitConicEx(y, n, a, b, c);
}

int CalCladPeakEX(const uint8_t* profile, uint8_t refine, uint8_t threshold, float* upper, float* lower)
{
    // The whole profile, as floats, for the edge search.
    float p[kFrameH];
    for (int r = 0; r < kFrameH; ++r) p[r] = profile[r];
    int up = 0, low = 0;
    const int code = CladShadowEdges(p, threshold, &up, &low);
    std::printf("1 iCladUp %d,iCladLow %d \n", up, low);
    *upper = static_cast<float>(up);
    *lower = static_cast<float>(low);
    // A failed search returns its code with the raw edges already stored.
    if (code != 0) return code;
    // Refinement fits a parabola to each edge and its two neighbours and moves the edge to the
    // vertex: a = -2 and b = 1 give a shift of 0.25. A flat fit or a non-finite shift leaves the
    // edge where it was.
    if (refine != 0) {
        // The shift divides by the fitted value at the edge, as the profile measurements do.
        for (float* edge : {upper, lower}) {
            const int e = static_cast<int>(*edge);
            float a = 0, b = 0, c = 0;
            FitConicEX(profile + e - 1, 1, &a, &b, &c);
            const float shift = a != 0.0f ? b / (-2 * a) : 0.0f;
            if (std::isfinite(shift)) *edge += shift;
        }
    }
    std::printf("3 iCladUp %.2f,iCladLow %.2f \n", static_cast<double>(*upper), static_cast<double>(*lower));
    return 0;
}

int GetVertBrightArrayEX(uint8_t camera, uint16_t column, uint16_t width, uint16_t step, uint8_t** array)
{
    // The column range must end before kColEnd, and width 0 is refused.
    if (array == nullptr || width == 0 || column < kColFirst || column > kColEnd || column + width > kColEnd) {
        return -1;
    }
    float* means = nullptr;
    if (GetVertBrightArray(camera, column, width, step, &means) != 0) return -1;
    // Means are truncated to bytes in one shared buffer, which the next call overwrites. Only rows
    // at the step's stride are written.
    for (int r = kRowFirst; r <= kRowLast; r += step) VertArrayEX[r] = static_cast<uint8_t>(means[r]);
    *array = VertArrayEX;
    return 0;
}

int GetAreaFiberBrightStd(uint8_t camera, int rows, int cols, int* cells, int startCol, int startRow)
{
    // Cell means only, with no check against a reference.
    const uint8_t* frame = GridFrame(camera, rows, cols, startCol, startRow);
    if (frame == nullptr || cells == nullptr) return -1;
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < cols; ++k) {
            cells[r * cols + k] = CellValue(frame, startRow + kJointCellPx * r, startCol + kJointCellPx * k);
        }
    }
    return 0;
}

int GetAreaFiberBright(uint8_t camera, int rows, int cols, int* cells, int startCol, int startRow, int* scatter,
                       int ref)
{
    const uint8_t* frame = GridFrame(camera, rows, cols, startCol, startRow);
    // A cell at or below kJointBlackCell, or under 20% of the reference, ends the grid with
    // SPLICE_JOINT_FAILED: reference 150 fails a cell of 29.
    if (frame == nullptr || cells == nullptr || scatter == nullptr) return -1;
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < cols; ++k) {
            const int v = CellValue(frame, startRow + kJointCellPx * r, startCol + kJointCellPx * k);
            cells[r * cols + k] = v;
            if (v <= kJointBlackCell || v < ref * 0.2) return SPLICE_JOINT_FAILED;
        }
    }
    // The divisors belong to the grid's 13 columns.
    for (int r = 0; r < rows; ++r) {
        int sum = 0;
        for (int k = 0; k < cols; ++k) sum += cells[r * cols + k];
        const int mean = sum / 13;
        int squares = 0;
        for (int k = 0; k < cols; ++k) squares += (cells[r * cols + k] - mean) * (cells[r * cols + k] - mean);
        // Integer scatter of each row around its mean.
        scatter[r] = static_cast<int>(std::sqrt(static_cast<double>(squares / 12)));
        std::printf("std  %d\n", scatter[r]);
    }
    return 0;
}

int JointGridRows(float coreWidth)
{
    // Rows of 3-pixel cells over the core, an even count kept between 6 and the grid maximum.
    // Width 30 gives 10, then 8; width 40 gives 13, 10, then 8; width 15 gives 5, 2, then 6.
    int n = static_cast<int>(coreWidth / 3.0);
    n -= n % 2 != 0 ? 3 : 2;
    if (n > 9) n -= 2;
    if (n <= 5) n = 6;
    // A core wide enough for more rows than the grid holds fills the grid.
    return std::min(n, kJointGridRowsMax);
}

int JudgeJointGrids(const JointGrids& g)
{
    // Judges the two grids column by column. Cells under half the reference are dark. The longest
    // dark run of each column adds up over consecutive columns that have one; a total over 6 is a
    // large hole.
    const int n = std::clamp(g.rows, 1, kJointGridRowsMax);
    const bool both = g.bothViews;
    bool mX[kJointGridRowsMax][kJointGridCols] = {};
    bool mY[kJointGridRowsMax][kJointGridCols] = {};
    int AX = 0, BX = 0, AY = 0, BY = 0;
    int QX = 0, QY = 0;
    for (int k = 0; k < kJointGridCols; ++k) {
        int RX = 0, RY = 0;
        for (int r = 0, runX = 0, runY = 0; r < n; ++r) {
            mX[r][k] = g.x[r][k] < g.ref * 0.5;
            mY[r][k] = g.y[r][k] < g.ref * 0.5;
            runX = mX[r][k] ? runX + 1 : 0;
            runY = mY[r][k] ? runY + 1 : 0;
            RX = std::max(RX, runX);
            RY = std::max(RY, runY);
        }
        // Runs of scattered rows are counted on the first column only.
        if (k == 0) {
            for (int r = 0, runX = 0, runY = 0; r < n; ++r) {
                runX = g.scatterX[r] > kJointScatter ? runX + 1 : 0;
                runY = g.scatterY[r] > kJointScatter ? runY + 1 : 0;
                QX = std::max(QX, runX);
                QY = std::max(QY, runY);
            }
        }
        // Splice-line mode ends the check on the first column.
        if (IsInSpliceLinemode() == 1) {
            std::puts("splice line");
            return SPLICE_LINE_VISIBLE;
        }
        if (k == 0) {
            // More than 7 scattered rows in a row in both views is a splice line. It is recorded
            // in splice_line_flag, so the loss estimate skips its profile scan.
            if (QX > 7 && QY > 7) {
                splice_line_flag = 1;
                return JointFinding(__LINE__, SPLICE_LINE_VISIBLE, "splice line");
            }
            if (QX > 2 && QY > 2) return JointFinding(__LINE__, SPLICE_JOINT_FAILED, "crack, uneven or dirty joint");
        }
        // Example: runs of 3, 2 and 2 in consecutive columns add up to 7 and fail.
        AX = RX > 0 ? AX + RX : 0;
        AY = RY > 0 ? AY + RY : 0;
        BX = std::max(BX, AX);
        BY = std::max(BY, AY);
        if (BX > 6 || BY > 6) return JointFinding(__LINE__, SPLICE_JOINT_FAILED, "larger black hole");
    }
    bool M[kJointGridRowsMax][kJointGridCols] = {};
    // Both-views mode marks a cell dark only where both views are dark. Otherwise either view is
    // enough, and a cell dark in one view only is a small bubble.
    for (int r = 0; r < n; ++r) {
        for (int k = 0; k < kJointGridCols; ++k) {
            M[r][k] = both ? (mX[r][k] && mY[r][k]) : (mX[r][k] || mY[r][k]);
            if (!M[r][k]) continue;
            if (!both && mX[r][k] != mY[r][k]) return JointFinding(__LINE__, SPLICE_SMALL_BUBBLE, "small black bubble");
            // A dark cell touching another dark one above, to the left or above-left is a small
            // hole.
            const bool above = r > 0 && M[r - 1][k];
            const bool left = k > 0 && M[r][k - 1];
            const bool aboveLeft = r > 0 && k > 0 && M[r - 1][k - 1];
            if (above || left || aboveLeft) return JointFinding(__LINE__, SPLICE_JOINT_FAILED, "small black hole");
        }
    }
    // Without both-views mode, scattered-row runs over 2 in either view are a small white bubble.
    // Otherwise the joint passes.
    if (!both && (QX > 2 || QY > 2)) return JointFinding(__LINE__, SPLICE_SMALL_BUBBLE, "small white bubble");
    GetCurrentInformation()->iSpliceSuccessFlag = 1;
    return SPLICE_OK;
}

int ClassifyJointOnFrames()
{
    // Each grid starts at its view's right end face; the reference cells lie 100 columns before
    // it.
    const APPTABLE_OPTION o = Option();
    GetShadowBrightEx(3);
    GetCladEx(3, 1);
    const APPFIBER_STRUCT& f = Fbr();
    const int eX = static_cast<int>(f.graX.infR.fEndfacePos);
    const int eY = static_cast<int>(f.graY.infR.fEndfacePos);
    std::printf("checkStart X:%d  Y %d\n", eX, eY);
    int cX = 0, wX = 0, cY = 0, wY = 0;
    CoreBandBeforeJoint(1, eX, f.graX, &cX, &wX);
    CoreBandBeforeJoint(2, eY, f.graY, &cY, &wY);
    // The mean core width of the two views sets the row count.
    const float w = static_cast<float>(wX + wY) / 2;
    JointGrids g;
    g.rows = JointGridRows(w);
    g.bothViews = BothViewsDefect(o) != 0;
    std::printf("tmp:%d fCoreWidth %f\n", g.rows, static_cast<double>(w));
    const int n = g.rows;
    int reference[kJointGridRowsMax] = {};
    // The reference is a one-cell-wide column of n cells centred on the X core row: n = 8 and cX =
    // 240 start on row 228 and cover 24 rows. The Y grid is judged against the same X reference.
    if (GetAreaFiberBrightStd(1, n, 1, reference, eX - 100, cX - (3 * n) / 2) != 0) {
        std::printf("GetAreaFiberBright ERR!!! ");
        return -1;
    }
    int sum = 0;
    for (int r = 0; r < n; ++r) sum += reference[r];
    // Mean of the reference cells.
    g.ref = sum / n;
    const int rx = GetAreaFiberBright(1, n, kJointGridCols, &g.x[0][0], eX, cX - (3 * n) / 2, g.scatterX, g.ref);
    // The Y grid is measured only when the X grid passed.
    const int ry = rx != 0 ? rx : GetAreaFiberBright(2, n, kJointGridCols, &g.y[0][0], eY, cY - (3 * n) / 2, g.scatterY, g.ref);
    // A grid outside the picture cannot be judged: a failed measurement, not a defect.
    if (rx < 0 || ry < 0) return -1;
    if (rx != 0 || ry != 0) return JointFinding(__LINE__, SPLICE_JOINT_FAILED, "black hole or fused-off joint");
    return JudgeJointGrids(g);
}

int CheckSpliceFiber()
{
    // Fresh frames after a short settle, then the classification.
    SpliceWait(kSettleMs);
    GetGraphicsData(3);
    return ClassifyJointOnFrames();
}

// ---------------------------------------------------------------------------
// Manual alignment

namespace {

// Key repeat interval during the manual wait; SpliceAimManual sets it back to 0 afterwards.
constexpr uint16_t kManualKeyRepeatMs = 200;
constexpr uint16_t kIconSide = 90;
constexpr uint16_t kArrowTop = 250;
constexpr uint16_t kUpArrowX = 0;
constexpr uint16_t kDownArrowX = 710;
constexpr uint16_t kSelectSide = 100;
constexpr uint16_t kSelectX = 350;
constexpr uint16_t kSelectY = 380;

// The controls of the manual alignment overlay, owned for the time of the wait.
struct ManualOverlay {
    // Any pointer may stay null when its creation fails; the removal skips or passes them as they
    // are.
    GuiImage* imgUp = nullptr;
    GuiImage* imgUpPush = nullptr;
    GuiImage* imgDown = nullptr;
    GuiImage* imgDownPush = nullptr;
    GuiButton* btnSelect = nullptr;
    GuiButton* btnDown = nullptr;
    GuiButton* btnUp = nullptr;
    GuiTouchMapEntry* mapSelect = nullptr;
    GuiTouchMapEntry* mapDown = nullptr;
    GuiTouchMapEntry* mapUp = nullptr;
};

GuiImage* ArrowImage(uint16_t x, const char* path)
{
    // 90-pixel arrow pictures on row 250.
    return CreateImageDirect(kImageNormal, 8, 0, kIconSide, kIconSide, x, kArrowTop, 0, path);
}

GuiButton* OverlayButton(GuiWindow* w, uint16_t side, uint16_t x, uint16_t y, GuiImage* image, GuiImage* push)
{
    if (w == nullptr) return nullptr;
    GuiButton* b = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, side, side, x, y, w->pBrush, w->pCursor,
                                      GetFontObject("_TXT_WHT"), w->pForeFrame, image, nullptr, nullptr);
    // The pushed picture is attached after creation.
    if (b != nullptr) b->pPushImage = push;
    return b;
}

void BuildManualOverlay(ManualOverlay& o, GuiWindow* w)
{
    o.imgUp = ArrowImage(kUpArrowX, "bitmap/Workbench/IcnUp.bmp");
    o.imgUpPush = ArrowImage(kUpArrowX, "bitmap/Workbench/IcnUpPush.bmp");
    o.imgDown = ArrowImage(kDownArrowX, "bitmap/Workbench/IcnDown.bmp");
    o.imgDownPush = ArrowImage(kDownArrowX, "bitmap/Workbench/IcnDownPush.bmp");
    ManualAimRefresh(txtManualMot[0], w);
    // The select button has no picture: an unseen touch area at 350, 380 that KeyEventProcess
    // reads as the motor selector.
    o.btnSelect = OverlayButton(w, kSelectSide, kSelectX, kSelectY, nullptr, nullptr);
    o.btnDown = OverlayButton(w, kIconSide, kDownArrowX, kArrowTop, o.imgDown, o.imgDownPush);
    o.btnUp = OverlayButton(w, kIconSide, kUpArrowX, kArrowTop, o.imgUp, o.imgUpPush);
    // The touch ids are the ones KeyEventProcess tests for up, down and motor selection.
    if (GuiTouchpad* touchpad = GetTouchpadObject(kTouchpadPath)) {
        if (o.btnSelect != nullptr) o.mapSelect = AddTouchMap_ButtonEx(o.btnSelect, kTouchIdMotor, touchpad);
        if (o.btnDown != nullptr) o.mapDown = AddTouchMap_ButtonEx(o.btnDown, kTouchIdDown, touchpad);
        if (o.btnUp != nullptr) o.mapUp = AddTouchMap_ButtonEx(o.btnUp, kTouchIdUp, touchpad);
    }
    if (Drawable(w)) {
        if (o.btnUp != nullptr) _ButtonDirectPut(o.btnUp);
        if (o.btnDown != nullptr) _ButtonDirectPut(o.btnDown);
        // The whole screen is mixed with the back frame, so the arrows show at once.
        _FrameBufferMix(0, plat::kLcdHeight, w->pForeFrame, w->pBackFrame);
    }
}

// Clears the overlay from the fore frame and frees its controls, newest first.
void RemoveManualOverlay(ManualOverlay& o, GuiWindow* w)
{
    if (Drawable(w)) {
        GuiFrame* fore = w->pForeFrame;
        // Clears the bar and, over rows 250 to 340, columns 0 to 91 and from 709 to the screen
        // edge; both bands are then mixed.
        FillBar(w, 90, 709, kForeTransparent);
        const uint16_t last = kArrowTop + kIconSide;
        _QuickBlock8(0, kArrowTop, kIconSide + 1, last, fore->wBufWidth, kForeTransparent, fore->pBuffer);
        _QuickBlock8(kDownArrowX - 1, kArrowTop, plat::kLcdWidth - 1, last, fore->wBufWidth, kForeTransparent,
                     fore->pBuffer);
        _FrameBufferMixFore(kBarFirst, kBarRows, fore);
        // The arrows' rows too, so that no button stays on the screen.
        _FrameBufferMixFore(kArrowTop, kIconSide + 1, fore);
    }
    if (GuiTouchpad* touchpad = GetTouchpadObject(kTouchpadPath)) {
        // The touch maps go before their buttons, then the buttons and images. The struct is reset
        // so that nothing is freed twice.
        for (GuiTouchMapEntry* e : {o.mapUp, o.mapDown, o.mapSelect}) {
            if (e != nullptr) DelTouchMap(e, touchpad);
        }
    }
    for (GuiButton* b : {o.btnUp, o.btnDown, o.btnSelect}) DeleteButtonDirect(b);
    for (GuiImage* i : {o.imgDownPush, o.imgDown, o.imgUpPush, o.imgUp}) DeleteImageDirect(i);
    o = ManualOverlay{};
}

void SetKeyRepeat(GuiWindow* w, uint16_t ms)
{
    if (w != nullptr && w->pKeypad != nullptr) w->pKeypad->wRepeatInterval = ms;
}

}  // namespace

int SpliceAimManual()
{
    static constexpr const char* kNames[6] = {"<< L Press >>", "<< R Press >>", "<< X Focus >>",
                                              "<< Y Focus >>", "<< X Align >>", "<< Y Align >>"};
    GuiWindow* window = Active();
    // ManualFlag 1 lets the manual keys run motors during the wait.
    ManualFlag = 1;
    SetKeyRepeat(window, kManualKeyRepeatMs);
    // The six motor names, shown by ManualAimRefresh and freed in reverse order at the end.
    for (int i = 0; i < 6; ++i) txtManualMot[i] = StrAsciiTrans(kNames[i], kStringSize15, kStringWeightNormal);
    ManualOverlay overlay;
    BuildManualOverlay(overlay, window);

    // A plain pause: no error shown, wait for a key.
    const int r = ErrorEventProcess(0, 1);
    if (r != 0) Diagnostic("SpliceAimManual", __LINE__, r, "ErrorEventProcess");

    // A run started by a key still held when the wait ended would go on to its
    // travel limit while the splice measures and arcs: stop every motor.
    StopAndPowerOffAll();
    ManualFlag = 0;
    SetKeyRepeat(window, 0);
    RemoveManualOverlay(overlay, window);
    for (int i = 5; i >= 0; --i) {
        DeleteStringDirect(txtManualMot[i]);
        txtManualMot[i] = nullptr;
    }
    return r;
}

// ---------------------------------------------------------------------------
// The automatic splice sequence

namespace {

void ShowStatus(int status)
{
    // The status is stored and shown at once.
    GetCurrentInformation()->iCurrentSpliceStatus = status;
    DisplaySpliceStatus(GetCurrentInformation(), Active());
}

void SetLayout(int32_t value, bool onlyOnChange)
{
    // Layouts are option values plus 4: value 1 is layout 5.
    const int32_t layout = value + 4;
    if (onlyOnChange && layout == lCurrShowType) return;
    lCurrShowType = layout;
    SetGraphicsShow(layout & 0xFF, Active());
    // Zoom machines reset their scale mode after a layout change.
    if (Machine().bOpenZoomMode != 0) InitializeScaleMode(1);
}

// 0 ends the timer thread's loop; 2 is set when the splice completes.
void StopTimer() { bStartTimerFlag = 0; }

// Each quick splice starts its own timer thread; a thread whose splice has been
// followed by a newer one neither draws nor touches the flag any more.
std::atomic<unsigned> timerGeneration{0};
// Threads still running, read by SpliceTimerThreads.
std::atomic<int> timerThreads{0};

// Draws the elapsed seconds (or clears them when text is null) with a cursor of its
// own, so that the splice's overlays on the main thread keep the window's cursor,
// under the lock those overlays take.
void DrawTimerField(const char* text)
{
    // Columns 670 to 700 and rows 60 to 90 are cleared; rows 60 to 89 are mixed.
    std::lock_guard lock(OverlayMutex());
    GuiWindow* w = Active();
    if (!Drawable(w)) return;
    GuiFrame* fore = w->pForeFrame;
    _QuickBlock8(670, 60, 700, 90, fore->wBufWidth, kForeTransparent, fore->pBuffer);
    if (text != nullptr && w->pCursor != nullptr) {
        if (GuiString* s = StrAsciiTrans(text, kStringSize19, kStringWeightBold)) {
            GuiCursor pen = *w->pCursor;
            pen.wPenX = 670;
            pen.wPenY = 90;
            _StringDirectPut(s, &pen, GetFontObject("_TXT_WHT"), fore);
            DeleteStringDirect(s);
        }
    }
    _FrameBufferMixFore(60, 30, fore);
}

void* thread_Timer(void* arg)
{
    // The generation passed in the argument is compared once a second; a newer splice ends this
    // thread's drawing.
    const auto generation = static_cast<unsigned>(reinterpret_cast<uintptr_t>(arg));
    auto current = [generation] { return timerGeneration.load() == generation; };
    int counter = 0;
    // Counts while the flag is 1. 0 stops the count; 2 (splice complete) stops it too, and the
    // count stays shown one second longer.
    while (current() && bStartTimerFlag != 0 && bStartTimerFlag != 2) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", counter);
        DrawTimerField(text);
        SpliceWait(1000);
        ++counter;
    }
    SpliceWait(500);
    if (bStartTimerFlag == 2) SpliceWait(1000);
    if (current()) {
        DrawTimerField(nullptr);
        // Only a finished count is cleared: a newer splice has set the flag to 1.
        uint8_t finished = 2;
        // Only a flag still at 2 is cleared, so a newer splice's 1 stays.
        bStartTimerFlag.compare_exchange_strong(finished, 0);
    }
    --timerThreads;
    return nullptr;
}

}  // namespace

void StartSpliceTimer()
{
    // The new generation and the flag are set before the thread starts, so its first check passes.
    const unsigned generation = ++timerGeneration;
    bStartTimerFlag = 1;
    pthread_t thread{};
    ++timerThreads;
    // Detached: the thread ends by itself and is never waited for.
    void* arg = reinterpret_cast<void*>(static_cast<uintptr_t>(generation));
    if (pthread_create(&thread, nullptr, thread_Timer, arg) == 0) {
        pthread_detach(thread);
    } else {
        // A thread that could not start is not counted.
        --timerThreads;
    }
}

int SpliceTimerThreads() { return timerThreads.load(); }

namespace {

}  // namespace

int DisplayDelayTime(timeval* stored, const char* step)
{
    timeval now{};
    GetMonotonicTimeOfDay(&now);
    std::printf("Delay Time %s ", step);
    // Milliseconds since the stored time, which then moves on: 12.300 s to 12.750 s prints 450.
    const long ms = (now.tv_sec * 1000 + now.tv_usec / 1000) - (stored->tv_sec * 1000 + stored->tv_usec / 1000);
    const int r = std::printf("%d\n", static_cast<int>(ms));
    *stored = now;
    return r;
}

int FiberAutoSplice()
{
    // Runs one automatic splice from feed to record. Returns 3 when it ends normally, otherwise
    // the value that ended it, mostly an operator answer from ErrorEventProcess.
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    APPSPLICE_INFO* info = GetCurrentInformation();
    const APPTABLE_OPTION start = Option();
    timeval stepTime{};
    timeval totalTime{};
    GetMonotonicTimeOfDay(&stepTime);
    totalTime = stepTime;
    std::puts("Splice Start");
    // The previous splice's flags are reset before the mode's template is read.
    iMultiFlag = 0;
    sm_mm_flag = 0;
    QUICK_MODE = 0;
    int F = 0;
    std::fill(std::begin(g_fiber_arc_bright), std::end(g_fiber_arc_bright), 0);
    InitializeSpliceInformation();
    InitializeFiberStruct();
    ResetBrightWavePos();
    ClearResetFlag();
    ClearDisplayInformation(Active());
    const uint8_t templ = info->splCurrMode.bTemplateIndex;
    if (IsMultimodeTemplate(templ)) {
        iMultiFlag = 1;
        std::printf("=======iMultiFlag==========%d\n", iMultiFlag);
    }
    if (IsQuickTemplate(templ)) QUICK_MODE = 1;
    // The automatic type marks the record's fibre kinds as valid.
    if (info->splCurrMode.bSpliceType == 0) info->recCurrRecord.bKindValid = 1;
    if (QUICK_MODE != 0) StartSpliceTimer();

    // Whatever way the splice ends, a count still running stops with it.
    struct TimerStop {
        ~TimerStop()
        {
            // Only a running count (1) is stopped; a completed one (2) is left for the timer
            // thread to clear.
            uint8_t running = 1;
            bStartTimerFlag.compare_exchange_strong(running, 0);
        }
    } timerStop;
    // An error shown on the bar: the operator continues (0) or the splice ends.
    auto errorStop = [](int code) { return ErrorEventProcess(code, 1); };
    // The same after the elapsed-seconds count has been stopped.
    auto stopOn = [&errorStop](int code) {
        // stopOn stops the count before showing the error. Both helpers give 0 when the operator
        // goes on, so the splice falls through to the next step.
        StopTimer();
        return errorStop(code);
    };
    // A failing step's code shown that way; 0 for a step that succeeded.
    auto stopOnFailure = [&stopOn](int r) { return r != 0 ? stopOn(r) : 0; };

    // All motors go back before the feed.
    BacktrackAllMotor();
    SetMotorSpeed(0);
    ShowStatus(SPLICE_STATUS_GAP);
    SetLayout(Option().lFbrImgGap, false);
    DisplayDelayTime(&stepTime, "BacktrackAllMotor");

    if (int stop = stopOnFailure(AutoPress())) return stop;
    DisplayDelayTime(&stepTime, "AutoPress");
    if (int stop = stopOnFailure(ClearArc(1))) return stop;
    DisplayDelayTime(&stepTime, "ClearArc");

    GetMotorStatus(MOT_ALIGN);
    // Align positions before the in-view corrections, used if the corrections are given up.
    const int X0 = fibre->iXAlignCurrDis;
    const int Y0 = fibre->iYAlignCurrDis;
    std::printf("-----------iTempX %d ,iTempY %d \n", X0, Y0);

    int R = kInViewPasses;
    int c1 = 0, c4 = 0, r1 = 0, r4 = 0;
    // In-view loop: each pass measures, and a nonzero code is corrected by AllignErrCorrect. R
    // counts the passes left. Repeated blind searches (codes 1 and 4) trigger a reverse search,
    // and the same code after that gives up.
    for (;;) {
        int cls = CheckPhotoCoupleState(fibre, 0);
        // Code 2 is also an edge code: it aborts only with the lid open or RESET pressed.
        if (cls == SPLICE_ABORTED && LidOrReset()) {
            if (int stop = stopOn(SPLICE_ABORTED)) return stop;
        }
        if (cls == 0) break;
        std::printf("$$$$$$$$$$$$$$$$$$$$$$$$$ ret:%d$$$$$$$$$$$$$$$$$$$$$$$\n", cls);
        if (cls == 1) ++c1;
        if (cls == 4) ++c4;
        // A code 1 or 4 after its reverse search moves the align motors by the distances travelled
        // since the start and asks for a reload.
        if ((c1 > 0 && r1 > 0) || (c4 > 0 && r4 > 0)) {
            GetMotorStatus(MOT_ALIGN);
            MoveAlignMotor(std::abs(fibre->iXAlignCurrDis - X0), std::abs(fibre->iYAlignCurrDis - Y0));
            if (int stop = stopOn(SPLICE_RELOAD_FIBERS)) return stop;
            break;
        }
        int flag = 0;
        AllignErrCorrect(cls, fibre, &flag);
        // No correction needed: the fibres are in view.
        if (flag == 0) break;
        --R;
        // F records that a correction was made; later it disables the pauses and the final wait.
        F = flag;
        std::printf("ChecknumFlag %d \n", F);
        // The second blind search since the last reverse one is followed by the reverse search,
        // and the pass is given back.
        if (c1 > 1) {
            ++r1;
            ReAllignErrCorrect(cls, fibre);
            c1 = 0;
            ++R;
        }
        if (c4 > 1) {
            ++r4;
            ReAllignErrCorrect(cls, fibre);
            c4 = 0;
            ++R;
        }
        // Budget spent: a checked measurement follows, and any failure corrects once more and asks
        // for a reload.
        if (R == 0) {
            cls = CheckPhotoCoupleState(fibre, 1);
            if (cls != 0) {
                AllignErrCorrect(cls, fibre, &flag);
                if (int stop = stopOn(SPLICE_RELOAD_FIBERS)) return stop;
            }
            break;
        }
    }

    if (QUICK_MODE == 0) {
        // Cladding codes from the coarse alignment ask for a reload and aborts end the splice;
        // other failures go on.
        const int r = AutoAim(fibre, 0, 0, 1);
        if (r == SPLICE_CLAD_EDGE_OUT || r == SPLICE_CLAD_INVERTED) {
            if (int stop = stopOn(SPLICE_RELOAD_FIBERS)) return stop;
        }
        if (r == SPLICE_ABORTED) {
            if (int stop = stopOn(SPLICE_ABORTED)) return stop;
        }
        DisplayDelayTime(&stepTime, "AutoAim");
    }

    // Identification: in the automatic type an accepted failure splices with the SM template.
    if (QUICK_MODE == 0) {
        // An identification error is shown. If the operator goes on with the automatic type, the
        // G652 template is loaded under the same mode index and named AUTO.
        if (int r = AutoIdentify(0, nullptr, nullptr)) {
            if (int stop = errorStop(r)) return stop;
            if (info->splCurrMode.bSpliceType == 0) {
                std::puts("Auto mode, ignore error, use SM-mode default");
                const uint8_t modeIndex = info->splCurrMode.bModeIndex;
                ReadTemp_Splice(FiberKindTemplate(FIBER_KIND_G652), &info->splCurrMode);
                info->splCurrMode.bModeIndex = modeIndex;
                std::memset(info->splCurrMode.szModeName, 0, sizeof info->splCurrMode.szModeName);
                std::memcpy(info->splCurrMode.szModeName, "AUTO", 4);
            }
        }
        DisplayDelayTime(&stepTime, "AutoIdentify");
    }

    {
        // Quick mode uses 5 passes, otherwise 20. A missed focus resets the focus motor and tries
        // 20 passes.
        int r = SpliceFocusAdjust(QUICK_MODE != 0 ? 5 : 20, info->splCurrMode.bLeftFocus, fibre);
        if (r != 0) {
            StopTimer();
            if (r == SPLICE_FOCUS_MISSED) {
                ResetFocusMotor();
                r = SpliceFocusAdjust(20, info->splCurrMode.bLeftFocus, fibre);
            }
            if (r != 0) {
                if (int stop = stopOn(r)) return stop;
            }
        }
        DisplayDelayTime(&stepTime, "SpliceFocusAdjust");
    }

    // Six gap passes; the presses are powered off afterwards.
    if (int r = SplicePrecisionPressAdjust(6, 0, info->splCurrMode.bKerfOff, info->splCurrMode.bKerfGap, fibre))
        if (int stop = stopOn(r)) return stop;
    DisplayDelayTime(&stepTime, "SplicePressAdjust");

    if (QUICK_MODE == 0) {
        // The old before-arc method checks here, before the angles are calculated.
        if (start.bCheckBeforeArcMethod == 0) {
            if (int stop = stopOnFailure(CHECK_METHOD_OLD[1](0))) return stop;
        }
        CalcFiberAngle(fibre);
        if (Option().lDispCleaveAngle != 0) DisplayCleaveAngle(info, Active());
        if (int stop = stopOnFailure(CheckCleaveAngle(info))) return stop;
        DisplayDelayTime(&stepTime, "Calc&Disp CleaveAngle");
    }

    uint32_t count = 0;
    GetCount_Record(&count);
    // The number the next record will take, used by the logger.
    const int n = static_cast<int>(count) + 1;
    if (PrintSpliceLogger(Option()) != 0) printSliceInfoToStorage(0, n);

    // Pause 1 happens only for splices that needed no in-view correction.
    if (F == 0 && Option().lEnablePauseOne != 0) {
        StopTimer();
        ShowStatus(SPLICE_STATUS_PAUSE1);
        SetLayout(Option().lFbrImgOne, true);
        if (int r = ErrorEventProcess(0, 1)) return r;
    }
    ShowStatus(SPLICE_STATUS_ALIGN);
    SetLayout(Option().lFbrImgAlign, true);

    // Attenuation type only: the core angle is turned back to radians.
    fTargetOffset = info->splCurrMode.bSpliceType == 2
                        ? GetTargetOffset(static_cast<float>(fibre->fCoreAngleSum / kDegPerRad), GetFiberMFD())
                        : 0.0f;

    if (info->splCurrMode.bAlignType != 0) {
        // Automatic alignment: 15 passes in quick mode, 50 otherwise.
        if (int stop = stopOnFailure(SpliceAimAdjust(QUICK_MODE != 0 ? 15 : 50, fTargetOffset, 0, fibre))) return stop;
    } else {
        // Manual alignment: without pause 1 the picture is shown for 1.2 s first. Afterwards the
        // cladding and core lines are read for the offsets.
        if (Option().lEnablePauseOne == 0) SpliceWait(1200);
        if (int r = SpliceAimManual()) {
            Diagnostic("FiberAutoSplice", __LINE__, r, "SpliceAimManual");
            return r;
        }
        GetAllBrightWave();
        if (int stop = stopOnFailure(GetCladFPGA())) return stop;
        ReadCoreLines();
        ShowHideKey(0, 1, Active());
        if (info->splCurrMode.bSpliceType == 0) DisplayFiberType(info, Active());
        if (Option().lDispCleaveAngle != 0) DisplayCleaveAngle(info, Active());
    }
    DisplayDelayTime(&stepTime, "SpliceAimAdjust");

    // The cladding lines of the aligned fibres, on a fresh picture: the alignment's last
    // moves (its eccentricity compensation) came after its own fit. The core lines stay
    // the alignment's.
    PushAndPopKB(1);
    GetGraphicsData(3);
    if (const int unmeasured = GetCoreAndCladKB(0)) {
        // Those images keep the fit's no-line result: the axis offset takes the cladding offset as the core's.
        std::printf("cladding lines not measured in %d images: no cladding offset\n", unmeasured);
    }
    PushAndPopKB(0);
    StoreCladWidth(fibre);
    // Axis offset from the lines just read, capped at 20 micrometres.
    fAxisOffset = CalcAxisOffset(fibre);

    if (QUICK_MODE == 0 && info->splCurrMode.bSpliceType <= 1) {
        const APPTABLE_OPTION o = Option();
        if (o.lDispAxisOffset != 0) {
            DisplayCoreAngle(info, Active());
            DisplayAxisOffset(info, Active());
            if (PrintSpliceLogger(o) != 0 || DisplayArcValueFlag != 0) DisplayEndfaceAngleSum(fibre, Active());
        }
        if (int stop = stopOnFailure(CheckCoreAngle(info))) return stop;
        // An automatic alignment that leaves 0.4 micrometres or more stops as an axis-offset
        // error.
        if (info->splCurrMode.bAlignType != 0 && static_cast<double>(fAxisOffset) >= 0.4) {
            if (int stop = stopOn(SPLICE_AXIS_OFFSET)) return stop;
        }
    }

    if (PrintSpliceLogger(Option()) != 0) {
        printSliceInfoToStorage(1, n);
        saveImageToUsb();
    }

    GetGraphicsData(3);
    GetShadowBrightEx(3);
    if (int stop = stopOnFailure(GetEndfaceEx(3))) return stop;

    {
        // The core end-face check. In quick mode its failure is not shown.
        const int r = start.bCheckBeforeArcMethod != 0 ? CHECK_METHOD_NEW[0](0) : CHECK_METHOD_OLD[0](0);
        if (r != 0 && QUICK_MODE == 0) {
            if (int stop = stopOn(r)) return stop;
        }
        DisplayDelayTime(&stepTime, "AnalyzCoreEndFace");
    }
    if (QUICK_MODE == 0 && start.bCheckBeforeArcMethod != 0) {
        if (int stop = stopOnFailure(CHECK_METHOD_NEW[1](iMultiFlag))) return stop;
        DisplayDelayTime(&stepTime, "AnalyzCladEndFace");
        if (info->splCurrMode.bSpliceType == 2) {
            SpliceWait(kSettleMs);
            GetAllBrightWave();
            GetShadowBrightFPGA();
            if (int stop = stopOnFailure(GetCladFPGA())) return stop;
        }
        if (int stop = stopOnFailure(CHECK_METHOD_NEW[2](iMultiFlag))) return stop;
    }

    // Pause 2, with an optional realignment of 4 passes.
    if (F == 0 && Option().lEnablePauseTwo != 0) {
        StopTimer();
        ShowStatus(SPLICE_STATUS_PAUSE2);
        SetLayout(Option().lFbrImgTwo, true);
        if (int r = ErrorEventProcess(0, 1)) return r;
        if (Option().lOthPauseRealign != 0) {
            if (int stop = stopOnFailure(SpliceAimAdjust(4, fTargetOffset, 0, fibre))) return stop;
        }
    }

    // The overlap is tuned from the measured core ends just before the arc.
    TuneOverlap();
    ShowStatus(SPLICE_STATUS_ARC);
    SetLayout(Option().lFbrImgArc, true);
    if (int stop = stopOnFailure(SpliceArc(fibre))) return stop;
    DisplayDelayTime(&stepTime, "SpliceArc");

    if (GuiWindow* w = Active(); Drawable(w)) {
        GuiFrame* fore = w->pForeFrame;
        // Layout values 4 and 8 are split pictures. The divider at columns 399 to 401 is cleared
        // or drawn to suit the estimate layout.
        const bool arcSplit = start.lFbrImgArc == 4 || start.lFbrImgArc == 8;
        const bool estSplit = start.lFbrImgEst == 4 || start.lFbrImgEst == 8;
        if (arcSplit && !estSplit) {
            _QuickBlock8(399, 0, 401, 479, fore->wBufWidth, kForeTransparent, fore->pBuffer);
        } else if (!arcSplit && estSplit) {
            _QuickBlock8(399, 0, 401, 32, fore->wBufWidth, kForeSplitLine, fore->pBuffer);
        }
    }

    // 2 lets the timer show its last count and then clear itself.
    bStartTimerFlag = 2;
    ShowStatus(SPLICE_STATUS_COMPLETE);
    ShowHideCap(1, 1, Active());
    if (QUICK_MODE == 0) SetLayout(Option().lFbrImgEst, false);

    if (Option().bCheckFiber != 0) {
        // Attenuation mode skips the joint check and counts the joint as good.
        if (IsInAttmode() != 0) {
            info->iSpliceSuccessFlag = 1;
        } else if (int r = CheckSplice()) {
            // A failed joint is reported before the error is shown.
            ReportSplice(info);
            if (int stop = errorStop(r)) return stop;
        }
        DisplayDelayTime(&stepTime, "CheckSplice");
    }

    // Arc brightness compensation needs its option, its template and a measured brightness.
    if (ArcCompensationSwitch(Option()) != 0 && info->splCurrMode.bTemplateIndex == kTemplateBrightCompensation &&
        info->bCurArcBright != 0) {
        info->bCurArcBright = static_cast<uint8_t>(CalCompensationgBright(info->bCurArcBright, fibre));
        AdjustStandardArcValueByBright();
    }

    info->iCurrentSpliceStatus = SPLICE_STATUS_ESTIMATE;
    // The offset and angle of the joint as the arc left it: the core lines read afresh,
    // not the alignment's from before the arc.
    ReadCoreLines();
    fAxisOffset = CalcAxisOffset(fibre);
    CalFiberAngle();
    // The core angle is passed in radians.
    const int loss = HandleLossValue(fAxisOffset, static_cast<float>(fibre->fCoreAngleSum / kDegPerRad), GetFiberMFD());
    DisplayDelayTime(&stepTime, "HandleLossValue");
    DisplayDelayTime(&totalTime, "TotalSpliceTime");

    if (PrintSpliceLogger(Option()) != 0) printSliceInfoToStorage(2, n);

    // The daily splice count is kept in the user table.
    ++lSpliceCount;
    {
        UserInfo user{};
        GetTable_UserInfo(&user);
        user.lDaySpliceCount = lSpliceCount;
        SetTable_UserInfo(&user);
    }
    sm_mm_flag = 0;

    // A loss error is shown without waiting.
    if (loss != 0) {
        if (int r = ErrorEventProcess(loss, 0)) return r;
    }
    ShowHideKey(1, 1, Active());
    // R below its starting 7 means an in-view correction pass was used.
    if (R <= 6) LocateAlignMotor();

    ErrorInfoCode storeNotice = 0;
    // Only a successful joint is reported and stored.
    if (info->iSpliceSuccessFlag == 1) {
        ReportSplice(info);
        // A record that could not be written is reported, not counted as stored,
        // and the splice does not end as a plain success.
        if (BuildSpliceRecord(info) < 0) {
            Diagnostic("FiberAutoSplice", __LINE__, -1, "record not stored");
            storeNotice = ERR_RECORD_NOT_STORED;
        } else if (TakeRecordRepairNotice() != 0) {
            storeNotice = ERR_RECORDS_REPAIRED;
        }
        if (Machine().bOpenAutoSave != 0 && BuildSpliceImage() < 0) {
            Diagnostic("FiberAutoSplice", __LINE__, -1, "pictures not stored");
        }
        if (Option().lRecStorDis == 0) GetCount_Record(&count);
    }
    SpeakerPutSound(SOUND_SPLICE_DONE);

    // A store notice is shown; the wait is skipped after an in-view correction.
    if (int r = ErrorEventProcess(static_cast<int>(storeNotice), F != 0 ? 0 : 1)) return r;

    // Pull test: the presses back off.
    if (info->splCurrMode.bPullTest != 0) {
        ShowStatus(SPLICE_STATUS_PULL);
        BacktrackPressMotor();
    }
    ResetAlignMotor(kAlignResetDistance);
    // After a corrected splice the align limits narrow to 1000 steps either way, with RESET
    // disabled meanwhile.
    if (F != 0) {
        DisableResetFunc();
        SetAlignLimits(kAlignEndLimit, kAlignEndLimitLow);
        EnableResetFunc();
    }
    SpliceOverProcess();
    // 3 ends a completed splice, the same value Cancel gives in KeyEventProcess.
    return 3;
}

// ---------------------------------------------------------------------------
// Factory and maintenance splice

namespace {

constexpr uint8_t kFactoryTemplate = 7;
constexpr int kArcCompensationMode = 5;
constexpr int kFactoryFocusPasses = 16;
constexpr int kFactoryAlignPasses = 20;
constexpr int kFactoryJointWaitMs = 1000;
constexpr uint8_t kAlignOnCladding = 2;

// The layout change of the factory splice: a changed layout redraws the layout
// button and, when shown, the cleave angles.
void FactoryChangeLayout(int32_t value)
{
    // No change of layout: nothing is redrawn.
    if (value + 4 == lCurrShowType) return;
    SetLayout(value, true);
    ShowModeXY();
    if (Option().lDispCleaveAngle != 0) DisplayCleaveAngle(GetCurrentInformation(), Active());
}

// Failure of a step: printed, then returned.
int FactoryFailure(int line, int code, const char* text)
{
    Diagnostic("SpliceFiber", line, code, text);
    return code;
}

// The coarse alignment, with its own recovery when the cladding left the view.
int FactoryCoarseAlign(APPFIBER_STRUCT* fibre)
{
    // A cladding out of view is retried once after homing the align motors. A failed homing sends
    // them back to distance 0 and the splice goes on.
    const int r = AutoAim(fibre, 0, 0, 0);
    if (r == 0) return 0;
    if (r != SPLICE_CLAD_EDGE_OUT) return FactoryFailure(__LINE__, r, "AutoAim() Err");
    if (ResetAlignMotor(kAlignResetDistance) == 0) {
        if (const int again = AutoAim(fibre, 0, 0, 0)) return FactoryFailure(__LINE__, again, "AutoAim() Err");
        return 0;
    }
    // Homing failed: the align motors go back to distance 0 instead.
    GetMotorStatus(MOT_ALIGN);
    SetMotorOn(MOT_ALIGN);
    MoveAlignMotor(-fibre->iXAlignCurrDis, -fibre->iYAlignCurrDis);
    return 0;
}

}  // namespace

int ShowModeXY()
{
    GuiWindow* w = Active();
    // Only types 5 to 8 have a layout button; any other type draws nothing.
    const int k = GetTypeInfo() - 4;
    if (!Drawable(w) || k < 1 || k > 4) return 0;
    const bool workbenchSplicing =
        WindowHasView(w, VIEW_HOME) && GetCurrentInformation()->iCurrentSpliceStatus <= SPLICE_STATUS_ARC;
    // On the workbench during a splice the button sits at row 0, elsewhere at row 32.
    const uint16_t y = workbenchSplicing ? 0 : 32;
    static constexpr const char* kLayoutPictures[4][2] = {
        {"bitmap/Workbench/IcnMode1.bmp", "bitmap/Workbench/IcnMode1Push.bmp"},
        {"bitmap/Workbench/IcnMode2.bmp", "bitmap/Workbench/IcnMode2Push.bmp"},
        {"bitmap/Workbench/IcnMode3.bmp", "bitmap/Workbench/IcnMode3Push.bmp"},
        {"bitmap/Workbench/IcnMode4.bmp", "bitmap/Workbench/IcnMode4Push.bmp"}};
    const char* const* paths = kLayoutPictures[k - 1];
    GuiImage* image = CreateImageDirect(kImageNormal, 8, 0, kIconSide, kIconSide, 0, y, 0, paths[0]);
    GuiImage* push = CreateImageDirect(kImageNormal, 8, 0, kIconSide, kIconSide, 0, y, 0, paths[1]);
    // The button is built, drawn and deleted; only its picture stays in the fore frame.
    if (GuiButton* b = OverlayButton(w, kIconSide, 0, y, image, push)) {
        _ButtonDirectPut(b);
        _FrameBufferMixFore(y, kIconSide, w->pForeFrame);
        DeleteButtonDirect(b);
    }
    DeleteImageDirect(push);
    DeleteImageDirect(image);
    return 0;
}

int SpliceFiber(int mode)
{
    // Factory splice. mode 0 stops after alignment and computes the axis offset; any other mode
    // also arcs and checks the joint.
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    APPSPLICE_INFO* info = GetCurrentInformation();

    iMultiFlag = 0;
    InitializeSpliceInformation();
    std::fill(std::begin(g_fiber_arc_bright), std::end(g_fiber_arc_bright), 0);
    // Arc compensation uses splice mode 5, otherwise factory template 7.
    if (ARC_COMPENSATION_FLAG != 0) {
        ReadMode_Splice(idOfSpliceMode(kArcCompensationMode), &info->splCurrMode);
    } else {
        ReadTemp_Splice(kFactoryTemplate, &info->splCurrMode);
    }

    InitializeFiberStruct();
    ClearResetFlag();
    BacktrackAllMotor();
    SetMotorSpeed(0);
    uint32_t count = 0;
    GetCount_Record(&count);
    const int n = static_cast<int>(count) + 1;

    if (mode != 0) {
        SetLayout(Option().lFbrImgGap, false);
        ShowModeXY();
    }
    if (const int r = AutoPress()) return r;
    // A cleaning arc runs on full splices, and where the screen asks for one.
    if (mode != 0 || WindowHasView(Active(), VIEW_CLEAN_BEFORE_ALIGN)) {
        if (const int r = ClearArc(0)) return r;
    }
    if (const int r = FactoryCoarseAlign(fibre)) return r;
    // Fine alignment in mode 2.
    SetAlignMode(kAlignOnCladding);
    if (const int r = SpliceFocusAdjust(kFactoryFocusPasses, info->splCurrMode.bLeftFocus, fibre)) return r;
    if (const int r =
            SplicePrecisionPressAdjust(6, 0, info->splCurrMode.bKerfOff, info->splCurrMode.bKerfGap, fibre)) {
        return FactoryFailure(__LINE__, r, "SplicePrecisionPressAdjust");
    }

    AnalyzCoreDirty(0);
    CalcFiberAngle(fibre);
    if (mode != 0 && Option().lDispCleaveAngle != 0) DisplayCleaveAngle(info, Active());
    if (const int r = CheckCleaveAngle(info)) return FactoryFailure(__LINE__, r, "CheckCleaveAngle");
    printSliceInfoToStorage(0, n);

    if (mode != 0) FactoryChangeLayout(Option().lFbrImgAlign);
    if (const int r = SpliceAimAdjust(kFactoryAlignPasses, 0, 0, fibre)) {
        return FactoryFailure(__LINE__, r, "SpliceAimAdjust");
    }
    if (mode == 0) {
        fAxisOffset = CalcAxisOffset(fibre);
        // The overlays are kept when the screen keeps the alignment result; otherwise they are
        // cleared.
        if (!WindowHasView(Active(), VIEW_KEEP_ALIGN_RESULT)) {
            ClearDisplayInformation(Active());
        }
        return 0;
    }

    GetGraphicsData(3);
    if (const int r = GetEndfaceEx(3)) return FactoryFailure(__LINE__, r, "GetEndfaceEx");
    AnalyzCoreEndFace();
    TuneOverlap();
    FactoryChangeLayout(Option().lFbrImgArc);
    printSliceInfoToStorage(1, n);
    if (const int r = SpliceArc(fibre)) return FactoryFailure(__LINE__, r, "SpliceArc");
    SpliceWait(kFactoryJointWaitMs);
    if (const int r = CheckSplice()) return FactoryFailure(__LINE__, r, "CheckSplice");

    // The compensation flag is cleared only after a full splice succeeds.
    ARC_COMPENSATION_FLAG = 0;
    printSliceInfoToStorage(2, n);
    ClearDisplayInformation(Active());
    return 0;
}

// ---------------------------------------------------------------------------
// Services the core calls

namespace {

int CoreDisplaySpliceStatus(GuiWindow* window) { return DisplaySpliceStatus(GetCurrentInformation(), window); }
int CoreSpliceStatusValue() { return GetCurrentInformation()->iCurrentSpliceStatus; }
int CoreCleaveLimit() { return GetCurrentInformation()->splCurrMode.bCleaveLimit; }
int CoreBrightMonitorHook(int force) { return BrightMonitor(static_cast<uint8_t>(force)); }

struct SpliceServicesRegistrar {
    // Runs during static initialisation, before main, installing the splice services into
    // coreServices. The language does not fix its order against other files' static objects.
    SpliceServicesRegistrar()
    {
        coreServices.BrightMonitor = CoreBrightMonitorHook;
        coreServices.GetCurrentSpliceStatus = CoreSpliceStatusValue;
        coreServices.DisplaySpliceStatus = CoreDisplaySpliceStatus;
        coreServices.GetCleaveLimit = CoreCleaveLimit;
    }
};
const SpliceServicesRegistrar registrar;

}  // namespace

// ---------------------------------------------------------------------------
// Fibre-kind identification

namespace {

constexpr int kIdentifyFocusPasses = 20;
constexpr int kIdentifyFocusTarget = 29;   // stripe against cladding width, percent

// Both frames, their shadow levels and end faces; no end face found is no fibre.
int IdentifyFrames()
{
    // Frames, shadows and end faces stop at the first failure; -1 counts as no fibre.
    int r = GetGraphicsData(3);
    if (r == 0) {
        r = GetShadowBrightEx(3);
    }
    if (r == 0) {
        r = GetEndfaceEx(3);
    }
    return r == -1 ? SPLICE_NO_FIBER : r;
}

int IdentifyProfiles()
{
    int r = GetAllBrightWave();
    if (r == 0) {
        r = GetShadowBrightFPGA();
    }
    if (r == 0) {
        r = GetCladFPGA();
    }
    return r;
}

uint8_t KindByte(int kind)
{
    // Kinds outside MM to G657 become FIBER_KIND_NONE.
    return static_cast<uint8_t>(kind >= FIBER_KIND_MM && kind <= FIBER_KIND_G657 ? kind : int{FIBER_KIND_NONE});
}

}  // namespace

// G657 uses template 3; every other kind uses its number plus 2.
uint8_t FiberKindTemplate(int kind) { return static_cast<uint8_t>(kind == FIBER_KIND_G657 ? 3 : kind + 2); }

int AutoIdentify(uint8_t force, uint8_t* leftKind, uint8_t* rightKind)
{
    // Identifies both fibres' kinds. With force 0, non-automatic splice types skip it.
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    APPSPLICE_INFO* info = GetCurrentInformation();
    if (StepAborted()) {
        return SPLICE_ABORTED;
    }
    APPSPLICE& mode = info->splCurrMode;
    if (force == 0 && mode.bSpliceType != 0) {
        return SPLICE_OK;
    }

    SpliceWait(kSettleMs);
    if (int r = IdentifyFrames()) {
        return r;
    }
    // The end-face slopes are kept for the angle mean.
    StoreAngleSerial(fibre);
    if (QUICK_MODE == 0) {
        AnalyzCoreDirty(iMultiFlag);   // records the dirt values; its verdict does not stop identification
    }
    // Focus is set to 29 percent before the profiles are classified.
    if (int r = SpliceFocusAdjust(kIdentifyFocusPasses, kIdentifyFocusTarget, fibre)) {
        return r;
    }
    if (StepAborted()) {
        return SPLICE_ABORTED;
    }

    SpliceWait(kSettleMs);
    if (int r = IdentifyProfiles()) {
        return r;
    }
    int kindL = FIBER_KIND_NONE;
    int kindR = FIBER_KIND_NONE;
    if (ClassifyFiberKinds(&kindL, &kindR) != 0) {
        return -1;
    }
    // The caller gets out-of-range kinds as NONE; the record gets the raw kind numbers.
    if (leftKind != nullptr) {
        *leftKind = KindByte(kindL);
    }
    if (rightKind != nullptr) {
        *rightKind = KindByte(kindR);
    }
    if (StepAborted()) {
        return SPLICE_ABORTED;
    }

    info->iLeftFiberType = kindL;
    info->iRightFiberType = kindR;
    info->iFiberTypeFlag = 1;
    info->recCurrRecord.bLeftFiberKind = static_cast<uint8_t>(kindL);
    info->recCurrRecord.bRightFiberKind = static_cast<uint8_t>(kindR);
    // The automatic type shows the kinds and refuses a mismatch. A pair whose kind numbers add up
    // to MM plus G652 marks an SM-MM splice.
    if (mode.bSpliceType == 0) {
        DisplayFiberType(info, WND_ACTIVE);
        if (kindL != kindR) {
            std::printf("iTypeLeft:%d iTypeRight:%d", kindL, kindR);
            std::puts("Left and Right fiber mismatch;");
            if (kindL + kindR == FIBER_KIND_MM + FIBER_KIND_G652) {
                sm_mm_flag = 1;
            }
            return SPLICE_KIND_MISMATCH;
        }
    }

    const uint8_t templ = FiberKindTemplate(kindL);
    const uint8_t modeIndex = mode.bModeIndex;
    const uint8_t cleaveLimit = mode.bCleaveLimit;
    // The kind's template replaces the mode but keeps the mode's index and cleave limit.
    ReadTemp_Splice(templ, &mode);
    mode.bModeIndex = modeIndex;
    mode.bCleaveLimit = cleaveLimit;
    std::printf("\bModeIndex id:%d\n", mode.bModeIndex);
    std::printf("\nused template id:%d\n", templ);
    std::printf("template name:%.*s bTemplateIndex %d\n", static_cast<int>(strnlen(mode.szModeName, sizeof mode.szModeName)),
                mode.szModeName, mode.bTemplateIndex);
    return SPLICE_OK;
}

// ---------------------------------------------------------------------------
// Feed, gap, focus, alignment and arc operations of the maintenance and factory
// screens

namespace {

// Stored homes are positions plus 10000: position -250 is stored as 9750.
constexpr int kStoredPositionOffset = 10000;   // stored motor positions are offset by this
constexpr long kVisionPolls = 1000000;
constexpr int kVisionStopWaitMs = 10;
constexpr int kVisionParkSteps = 64;
constexpr int kGapExDeadBand = 2;
constexpr float kGapExMoveFactor = 0.8f;
constexpr int kGapFinalTolerance = 16;

uint8_t PressMask(int side) { return side == kSideLeft ? MOT_LPRESS.load() : MOT_RPRESS.load(); }

// Present position of a motor in steps (signed 16 bits of its status word).
int MotorPosition(uint8_t mask) { return ReadMotorPosition(mask); }

// One side of a simple gap pass: direction and steps.
struct GapMove {
    bool forward = true;
    int steps = 0;
};

GapMove ShrinkingGapMove(int difference, int32_t coefficient, int pass)
{
    // Moves a shrinking share of the distance: pass 0 all of it, pass 1 a half, pass 2 a third,
    // later passes a quarter. 40 pixels at 250 on pass 1 give 50 steps. 1 pixel or less needs no
    // move, and any move is at least 1 step.
    GapMove m;
    m.forward = difference >= 0;
    const int magnitude = std::abs(difference);
    if (magnitude <= 1) return m;
    m.steps = std::max(1, ToInt(magnitude * coefficient / 100.0 / std::min(pass + 1, 4)));
    return m;
}

}  // namespace

int PressToVisionArea(int side)
{
    // Runs one press toward its upper limit until its fibre shows, polling every 2 ms. The side
    // value doubles as its presence bit.
    if (side != kSideLeft && side != kSideRight) return -1;
    const uint8_t mask = PressMask(side);
    const uint8_t id = side == kSideLeft ? MOT_LPRESS_ID.load() : MOT_RPRESS_ID.load();
    if (int r = SingleRun(mask, static_cast<uint8_t>(1U << id), static_cast<uint32_t>(RoomUp(mask)))) return r;
    // The presence bits are read between short pauses; a motor that has reached the end of
    // its travel brings no fibre any more, so its stop ends the search early.
    const auto started = std::chrono::steady_clock::now();
    for (long poll = 0; poll < kVisionPolls; ++poll) {
        uint8_t visible = 0;
        GetFiberVisible(&visible);
        if ((visible & side) != 0) {
            // The press runs 10 ms more before the stop.
            SpliceWait(kVisionStopWaitMs);
            return StopMotor(mask);
        }
        // A stopped motor ends the search once 10 ms have passed; a last look catches a fibre that
        // arrived with the stop.
        if (std::chrono::steady_clock::now() - started >= kFeedSlowCheckPeriod && (MotorRunning() & mask) == 0) {
            GetFiberVisible(&visible);
            if ((visible & side) != 0) return 0;
            break;
        }
        SpliceWait(kFeedPollMs);
    }
    // No fibre: SPLICE_LEFT_PLACE, whichever side was fed.
    return SPLICE_LEFT_PLACE;
}

int PushOutOfVisionArea(int side)
{
    if (side != kSideLeft && side != kSideRight) return -1;
    const uint8_t mask = PressMask(side);
    // The press runs back its whole lower room.
    return MoveAnyoneMotor(mask, -RoomDown(mask));
}

int AutoPressToVisionArea()
{
    // The feeds' results are not checked; both presses park 64 steps.
    SetMotorOn(MOT_PRESS);
    SetMotorSpeed(0);
    PressToVisionArea(kSideLeft);
    PressToVisionArea(kSideRight);
    MovePressMotor(kVisionParkSteps, kVisionParkSteps);
    SetMotorOff(MOT_PRESS);
    return 0;
}

int SplicePressAdjust(int passes, int keep, uint8_t offset, uint8_t gap, APPFIBER_STRUCT* fibre)
{
    // Gap set without calibration: each pass moves by ShrinkingGapMove, using the factory forward
    // coefficients.
    static constexpr const char* kStep = "SplicePressAdjust";
    if (CoverCheckOpen()) return SPLICE_ABORTED;
    if (SpliceAbortCheck(kAbortWaitMs) != 0) return SPLICE_ABORTED;
    const int centre = ElectrodeCentre() + offset - 50;
    const FactMotorPar par = MotorPar();
    SetMotorOn(MOT_PRESS);
    GetAllBrightWave();
    GetShadowBrightFPGA();
    for (int k = 0; k < passes; ++k) {
        if (SpliceAbortCheck(kAbortWaitMs) != 0) return SPLICE_ABORTED;
        // Profiles in quick mode, frames otherwise.
        if (int m = QUICK_MODE != 0 ? MeasureByProfiles() : MeasureByFrames(kStep)) return m;
        StoreAngleSerial(fibre);
        const int l = ToInt(MeanLeftFace());
        const int r = ToInt(MeanRightFace());
        const GapMove L = ShrinkingGapMove(static_cast<int16_t>(centre - gap - l), Coef(par, COEF_LPRESS_FWD), k);
        const GapMove R = ShrinkingGapMove(static_cast<int16_t>(r - centre), Coef(par, COEF_RPRESS_FWD), k);
        std::printf("No.%d,l_dir=%d,l_dis=%d,r_dir=%d,r_dis=%d\n", k, L.forward ? 1 : 0, L.steps, R.forward ? 1 : 0,
                    R.steps);
        if (L.steps == 0 && R.steps == 0) break;
        if (PairMove(MotorPairMoveWord(MOT_LPRESS_ID, L.forward, PairSteps(L.steps), MOT_RPRESS_ID, R.forward,
                                       PairSteps(R.steps))) != 0) {
            Diagnostic(kStep, __LINE__, SPLICE_PRESS_REFUSED, "");
            return SPLICE_PRESS_REFUSED;
        }
        WaitMotorStop(MOT_ALL);
    }
    if (keep == 0) SetMotorOff(MOT_PRESS);
    if (passes < 4 || Option().lIgnoreBubbleErr != 0) return SPLICE_OK;
    // Final check on profiles, within 16 pixels.
    if (int m = MeasureByProfiles()) return m;
    const int l = ToInt(MeanLeftFace());
    const int r = ToInt(MeanRightFace());
    if (std::abs(centre - gap - l) > kGapFinalTolerance || std::abs(r - centre) > kGapFinalTolerance) {
        Diagnostic(kStep, __LINE__, SPLICE_GAP_NOT_SET, "");
        return SPLICE_GAP_NOT_SET;
    }
    return SPLICE_OK;
}

int SplicePressAdjustEx(int passes, uint8_t gap, APPFIBER_STRUCT* fibre)
{
    static constexpr const char* kStep = "SplicePressAdjustEx";
    // Gap set on frames around the mean electrode column: the left face goes to centre - gap / 2
    // and the right face to centre + gap / 2. Gap 40 places each face 20 pixels out.
    int eX = 0, eY = 0;
    ElectrodeColumns(&eX, &eY);
    const int shift = Mode().bKerfOff - 50;
    eX += shift;
    eY += shift;
    const FactMotorPar par = MotorPar();
    const int32_t rightClearance = FactSys().lRPressBacklash1;
    SetMotorOn(MOT_PRESS);
    GetGraphicsData(3);
    GetShadowBrightEx(3);
    for (int k = 0; k < passes; ++k) {
        SpliceWait(kSettleMs);
        GetGraphicsData(3);
        if (int m = GetEndfaceEx(3)) {
            Diagnostic(kStep, __LINE__, m, "");
            return m;
        }
        StoreAngleSerial(fibre);
        const double meanL = (static_cast<double>(fibre->graX.infL.fEndfacePos) + fibre->graY.infL.fEndfacePos) / 2;
        const double meanR = (static_cast<double>(fibre->graX.infR.fEndfacePos) + fibre->graY.infR.fEndfacePos) / 2;
        const int l = ToInt(meanL);
        const int r = ToInt(meanR);
        const int centre = (eX + eY) >> 1;
        const int half = gap / 2;
        const int diffL = centre - half - l;
        std::printf("right endface=%f\n", meanR);
        std::printf("l_dis=%d  %f  ", diffL, centre - half - meanL);
        const int diffR = r - (centre + half);
        // A backward move also takes up the motor's clearance, twice over.
        auto side = [](int difference, int32_t coefficient, int32_t clearance) {
            GapMove m;
            m.forward = difference >= 0;
            const int magnitude = std::abs(difference);
            if (magnitude < kGapExDeadBand) return m;
            // 80% of the distance: 10 pixels at 250 give 20 steps. A backward move adds twice the
            // low 16 bits of the clearance. Under 2 pixels needs no move.
            m.steps = ToInt(magnitude * coefficient / 100.0 * kGapExMoveFactor);
            if (!m.forward) m.steps += 2 * (clearance & 0xFFFF);
            return m;
        };
        const GapMove L = side(diffL, Coef(par, COEF_LPRESS_FWD), par.lLPressCl);
        // The right press's clearance is kept beside its counts in the factory system table.
        const GapMove R = side(diffR, Coef(par, COEF_RPRESS_FWD), rightClearance);
        std::printf("No.%d,left=%d,l_dis=%d,right=%d,r_dis=%d\n", k, L.forward ? 1 : 0, L.steps, R.forward ? 1 : 0,
                    R.steps);
        if (L.steps == 0 && R.steps == 0) break;
        if (PairMove(MotorPairMoveWord(MOT_LPRESS_ID, L.forward, PairSteps(L.steps), MOT_RPRESS_ID, R.forward,
                                       PairSteps(R.steps))) != 0) {
            Diagnostic(kStep, __LINE__, -1, "");
            return -1;
        }
        WaitMotorStop(MOT_ALL);
    }
    // Returns 0 after the passes; failures return earlier.
    SetMotorOff(MOT_PRESS);
    return 0;
}

// ---------------------------------------------------------------------------
// Focus calibration

namespace {

// Focus calibration starts both motors at 1000 and probes by 50 steps.
constexpr int kFocusStart = 1000;
constexpr int kFocusProbeSteps = 50;
constexpr int kFocusSweepMax = 4500;
constexpr int kFocusSamples = 128;
// Usable stripes are 17 to 63 rows long; over 32 is long; 15 or less fails.
constexpr int kStripeMin = 17;
constexpr int kStripeMax = 63;
constexpr int kStripeLong = 32;
constexpr int kStripeFail = 15;
constexpr int kFocusRefinePasses = 30;
constexpr int kFocusRefineTarget = 26;
// A 24-column band at column 8 in X and at 607 in Y.
constexpr uint16_t kFocusBandColumns = 24;
constexpr uint16_t kFocusBandX = 8;
constexpr uint16_t kFocusBandY = 607;
constexpr uint8_t kSweepUp = 0;
constexpr uint8_t kSweepDown = 0xFF;
constexpr const char* kFocusRule = "---------------------------------";

struct FocusSample {
    int16_t position = 0;
    uint8_t stripe = 0;
};
using FocusSweep = std::vector<FocusSample>;

// The stripe check of one camera: its length (0 without borders), failed or not.
bool StripeCheck(uint8_t camera, uint8_t* length)
{
    // The threshold is shadow / 0.6: shadow 60 gives 100. Borders are searched from the top and
    // from the bottom, and the longest run of rows at or above threshold between them is the
    // stripe.
    GetShadowBrightEx(camera);
    const APPFIBER_INFO& image = camera == kCameraX ? Fbr().graX.infL : Fbr().graY.infR;
    const float threshold = image.fShadowBright / 0.6f;
    float* profile = nullptr;
    *length = 0;
    if (GetVertBrightArray(camera, camera == kCameraX ? kFocusBandX : kFocusBandY, kFocusBandColumns, 1, &profile) != 0)
        return false;
    uint16_t upper = 0;
    uint16_t lower = 0;
    if (GetLessBrightBorder(profile, threshold, kRowFirst, kRowLast + 1, &upper) != 0 ||
        GetLessBrightBorder(profile, threshold, kRowLast + 1, kRowFirst, &lower) != 0 || upper >= lower) {
        return false;
    }
    int longest = 0;
    int run = 0;
    for (int row = upper; row < lower; ++row) {
        run = profile[row] < threshold ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    *length = static_cast<uint8_t>(std::min(longest, 255));
    return longest > kStripeFail;
}

uint8_t FocusMask(uint8_t camera) { return camera == kCameraX ? MOT_XFOCUS : MOT_YFOCUS; }

// Focus ratio of one camera on a fresh frame, in percent.
float FrameFocusRate(uint8_t camera)
{
    // X reads its right image, Y its left one.
    SpliceWait(kSettleMs);
    GetGraphicsData(static_cast<int8_t>(camera));
    GetShadowBrightEx(camera);
    const uint8_t side = camera == kCameraX ? kSideRight : kSideLeft;
    CalcSingleFocus(camera, side);
    const APPFIBER_INFO& image = camera == kCameraX ? Fbr().graX.infR : Fbr().graY.infL;
    return image.fFocusRate * 100.0f;
}

bool CalibrationAborted() { return SpliceAbortCheck(kAbortWaitMs) != 0 || CoverOpen(); }

// Runs a focus motor by up to `length` steps in one direction, sampling the stripe on
// each frame while it runs. false when the operator aborted.
bool SweepFocus(uint8_t camera, uint8_t direction, int length, FocusSweep* samples)
{
    // Samples on every frame while the motor runs; it stops the motor after 128 samples or on
    // abort.
    const uint8_t mask = FocusMask(camera);
    samples->clear();
    SingleRun(mask, direction, static_cast<uint32_t>(length));
    while ((MotorRunning() & mask) != 0) {
        if (CalibrationAborted()) {
            StopMotor(mask);
            return false;
        }
        GetGraphicsData(static_cast<int8_t>(camera));
        uint8_t x = 0, y = 0;
        CheckFocusPosition(camera, camera == kCameraX ? &x : nullptr, camera == kCameraY ? &y : nullptr);
        samples->push_back({static_cast<int16_t>(MotorPosition(mask)), camera == kCameraX ? x : y});
        if (static_cast<int>(samples->size()) >= kFocusSamples) {
            StopMotor(mask);
            break;
        }
    }
    return true;
}

// The first sample with the longest stripe.
FocusSample Longest(const FocusSweep& samples)
{
    // Only a stripe longer than the best so far replaces it, so the first of equal samples wins.
    FocusSample best;
    for (const FocusSample& s : samples) {
        if (s.stripe > best.stripe) best = s;
    }
    return best;
}

bool Usable(const FocusSample& s) { return s.stripe >= kStripeMin && s.stripe <= kStripeMax; }

// The first usable up-sample, or scanning the down-samples from the last back to the second.
const FocusSample* FirstUsableUp(const FocusSweep& up)
{
    for (const FocusSample& s : up) {
        if (Usable(s)) return &s;
    }
    return nullptr;
}
const FocusSample* LastUsableDown(const FocusSweep& down)
{
    // Scanned from the last sample down to index 1; sample 0 is never picked.
    for (size_t i = down.size(); i-- > 1;) {
        if (Usable(down[i])) return &down[i];
    }
    return nullptr;
}

// Sweeps one camera up and back, then down. 0 with the samples; 1 aborted or the focus
// never changed.
int SweepCamera(uint8_t camera, FocusSweep* up, FocusSweep* down)
{
    // Sweeps up by at most 4500 steps, back, and then down. Equal rates at all three points mean
    // the focus never changed.
    const uint8_t mask = FocusMask(camera);
    const char* line = camera == kCameraX ? "======x_fcs======%f %f\n" : "======y_fcs======%f %f\n";
    SetMotorSpeed(0);
    const int upLength = std::min(RoomUp(mask), kFocusSweepMax);
    const float fStart = FrameFocusRate(camera);
    if (!SweepFocus(camera, kSweepUp, upLength, up)) return 1;
    const float fUp = FrameFocusRate(camera);
    std::printf(line, static_cast<double>(fStart), static_cast<double>(fUp));
    WaitMotorStop(MOT_ALL);
    SetMotorSpeed(0);
    MoveAnyoneMotor(mask, -upLength);
    SetMotorSpeed(0);
    const int downLength = std::min(RoomDown(mask), kFocusSweepMax);
    if (!SweepFocus(camera, kSweepDown, downLength, down)) return 1;
    const float fDown = FrameFocusRate(camera);
    std::printf(line, static_cast<double>(fUp), static_cast<double>(fDown));
    if (fStart == fUp && fUp == fDown) return 1;
    WaitMotorStop(MOT_ALL);
    return 0;
}

}  // namespace

int CheckFocusPosition(uint8_t mask, uint8_t* xLength, uint8_t* yLength)
{
    // Bit 1 for X failing, bit 2 for Y.
    int failed = 0;
    if ((mask & kViewX) != 0) {
        uint8_t length = 0;
        if (!StripeCheck(kCameraX, &length)) failed |= 1;
        if (xLength != nullptr) *xLength = length;
    }
    if ((mask & kViewY) != 0) {
        uint8_t length = 0;
        if (!StripeCheck(kCameraY, &length)) failed |= 2;
        if (yLength != nullptr) *yLength = length;
    }
    return failed;
}

int RelocateFocusPosition()
{
    // Finds new focus homes, refines them and stores them.
    FactMotorDis dis = ReadTableCopy<FactMotorDis>(GetTable_FactMotorDis);
    int homes[2] = {dis.lXFocusHome, dis.lYFocusHome};
    RelocateFocusMotor(kFocusStart, kFocusStart);
    SetMotorOn(MOT_FOCUS);
    GetGraphicsData(3);
    // A camera whose stripe check fails is swept; one that passes is probed first.
    bool sweep[2] = {CheckFocusPosition(kViewX, nullptr, nullptr) != 0,
                     CheckFocusPosition(kViewY, nullptr, nullptr) != 0};
    for (uint8_t camera : {kCameraX, kCameraY}) {
        bool& need = sweep[camera - 1];
        if (need) continue;
        if (SpliceAbortCheck(kAbortWaitMs) != 0) return 1;
        const float f0 = FrameFocusRate(camera);
        if (LidOrReset()) return 1;
        const uint8_t mask = FocusMask(camera);
        const int position = MotorPosition(mask);
        MoveAnyoneMotor(mask, kFocusProbeSteps);
        const float f1 = FrameFocusRate(camera);
        MoveAnyoneMotor(mask, kFocusProbeSteps);
        const float f2 = FrameFocusRate(camera);
        std::printf(camera == kCameraX ? "======x_fcs======%f %f iXdis:%d \n" : "======y_fcs======%f %f iYdis:%d \n",
                    static_cast<double>(f0), static_cast<double>(f2), position);
        // An unchanged rate after 100 steps, or a rate that rose over the first 50, sends the
        // camera to the sweep.
        if (f0 == f2) {
            std::puts(camera == kCameraX ? " ++++++x++++++" : " ++++++y++++++");
            need = true;
        }
        if (f0 < f1) need = true;
    }
    for (uint8_t camera : {kCameraX, kCameraY}) {
        if (!sweep[camera - 1]) continue;
        FocusSweep up, down;
        up.reserve(kFocusSamples);
        down.reserve(kFocusSamples);
        if (SweepCamera(camera, &up, &down) != 0) return 1;
        const FocusSample bestUp = Longest(up);
        const FocusSample bestDown = Longest(down);
        int& home = homes[camera - 1];
        if (camera == kCameraX) {
            // X: a long stripe going up takes the first usable up-sample, one going down the last
            // usable down-sample; neither fails with -1.
            if (bestUp.stripe > kStripeLong) {
                if (const FocusSample* s = FirstUsableUp(up)) {
                    home = s->position + kStoredPositionOffset;
                    std::printf("==================test2 %d\n", s->position);
                }
            } else if (bestDown.stripe > kStripeLong) {
                if (const FocusSample* s = LastUsableDown(down)) {
                    home = s->position + kStoredPositionOffset;
                    std::printf("==================test-1 %d\n", s->position);
                }
            } else {
                return -1;
            }
            continue;
        }
        std::puts(kFocusRule);
        if (bestUp.stripe > kStripeLong) {
            if (const FocusSample* s = FirstUsableUp(up)) {
                home = s->position + kStoredPositionOffset;
                std::printf("RelocateFocusPosition lYFocusHome1:%d\n", home);
            }
        } else if (bestDown.stripe > kStripeLong) {
            if (const FocusSample* s = LastUsableDown(down)) {
                home = s->position + kStoredPositionOffset;
                std::printf("RelocateFocusPosition lYFocusHome-1:%d\n", home);
            }
        } else {
            // The edge of the sharp range: a short stripe followed by a long one going
            // down, else two short ones going up.
            bool found = false;
            // If neither edge is found, the home read from the table stays.
            for (size_t i = 0; i + 1 < down.size() && !found; ++i) {
                if (down[i].stripe <= kStripeLong - 1 && down[i + 1].stripe > kStripeLong) {
                    home = down[i].position + kStoredPositionOffset;
                    std::printf("RelocateFocusPosition lYFocusHome0:%d\n", home);
                    found = true;
                }
            }
            for (size_t i = 0; i + 1 < up.size() && !found; ++i) {
                if (up[i].stripe <= kStripeLong - 1 && up[i + 1].stripe <= kStripeLong - 1) {
                    home = up[i].position + kStoredPositionOffset;
                    std::printf("RelocateFocusPosition lYFocusHome01:%d\n", home);
                    found = true;
                }
            }
        }
        std::puts(kFocusRule);
    }
    SetMotorSpeed(0);
    SetMotorOff(MOT_FOCUS);
    // The homes are turned back into positions.
    if (int r = RelocateFocusMotor(homes[0] - kStoredPositionOffset, homes[1] - kStoredPositionOffset)) {
        std::puts("==================2");
        return r;
    }
    WaitMotorStop(MOT_ALL);
    if (int r = SpliceFocusAdjust(kFocusRefinePasses, kFocusRefineTarget, &Fbr())) {
        // A refine failure is shown; the operator may go on.
        if (int answer = ErrorEventProcess(r, 1)) return answer;
    }
    WaitMotorStop(MOT_ALL);
    // The positions after refining are stored, offset by 10000.
    dis.lXFocusHome = MotorPosition(MOT_XFOCUS) + kStoredPositionOffset;
    dis.lYFocusHome = MotorPosition(MOT_YFOCUS) + kStoredPositionOffset;
    std::puts(kFocusRule);
    std::printf("RelocateFocusPosition lYFocusHome 815:%d\n", dis.lYFocusHome);
    std::puts(kFocusRule);
    if (SpliceAbortCheck(kAbortWaitMs) != 0 || CoverOpen()) return 1;
    return SetTable_FactMotorDis(&dis);
}

namespace {

// A stored limit word as a position: focus words hold two halves, the high one for
// the alternate focus motor.
int FocusLimit(int32_t word, bool highHalf)
{
    // Example: 0x27102AF8 gives 0 from its high half and 1000 from its low half.
    const auto u = static_cast<uint32_t>(word);
    return static_cast<int>(highHalf ? (u >> 16) : (u & 0xFFFF)) - kStoredPositionOffset;
}

// The present position of a motor kept within its travel, as a stored home.
int32_t HomeOf(uint8_t mask, int minimum, int maximum)
{
    // Position -5000 with limits -2000 to 3000 gives -2000, stored as 8000. A maximum below the
    // minimum acts as the minimum.
    return std::clamp(MotorPosition(mask), minimum, std::max(minimum, maximum)) + kStoredPositionOffset;
}

}  // namespace

int SaveFocusPosion()
{
    FactMotorDis dis{};
    if (int r = GetTable_FactMotorDis(&dis)) return r;
    // 'Z' machines read the high halves of the limits.
    const bool high = Machine().bFocMotAlterFlag == 'Z';
    dis.lXFocusHome = HomeOf(MOT_XFOCUS, FocusLimit(dis.lMinPos[2], high), FocusLimit(dis.lMaxPos[2], high));
    dis.lYFocusHome = HomeOf(MOT_YFOCUS, FocusLimit(dis.lMinPos[3], high), FocusLimit(dis.lMaxPos[3], high));
    return SetTable_FactMotorDis(&dis);
}

int SaveAlignPosion()
{
    FactMotorDis dis{};
    if (int r = GetTable_FactMotorDis(&dis)) return r;
    const auto at = [](int32_t stored) { return stored - kStoredPositionOffset; };
    // Align limit slots 4 and 5 hold plain stored positions.
    dis.lXAlignHome = HomeOf(MOT_XALIGN, at(dis.lMinPos[4]), at(dis.lMaxPos[4]));
    dis.lYAlignHome = HomeOf(MOT_YALIGN, at(dis.lMinPos[5]), at(dis.lMaxPos[5]));
    return SetTable_FactMotorDis(&dis);
}

// ---------------------------------------------------------------------------
// Alignment offset series

namespace {

constexpr int kAlignSeriesRounds = 100;
constexpr int kAlignSeriesSamples = 4;

// Sum of the four core-line intercepts, X left, X right, Y left, Y right.
void AddCoreB(double (&sum)[4])
{
    const APPFIBER_STRUCT& f = Fbr();
    sum[0] += f.graX.infL.fCoreB;
    sum[1] += f.graX.infR.fCoreB;
    sum[2] += f.graY.infL.fCoreB;
    sum[3] += f.graY.infR.fCoreB;
}

}  // namespace

int AlignOffsetSeries(int rounds, bool frames)
{
    // Prints left-minus-right intercept differences, each averaged over 4 samples per round. With
    // frames it also compares frame-based with profile-based intercepts. Returns the length of the
    // last printed line.
    std::puts("AlignOffSet");
    int length = 0;
    for (int round = 0; round < rounds; ++round) {
        double fpga[4] = {};
        double frame[4] = {};
        for (int n = 0; n < kAlignSeriesSamples; ++n) {
            if (frames) {
                GetGraphicsData(3);
                GetCoreBNearbyEndFaceEx(0);
                GetCoreBNearbyEndFaceEx(1);
                AddCoreB(frame);
                GetAllBrightWave();
                GetCoreBNearbyFpga();
            } else {
                SpliceWait(kSettleMs);
                GetFpgaKB();
            }
            AddCoreB(fpga);
        }
        for (double& v : fpga) v /= kAlignSeriesSamples;
        for (double& v : frame) v /= kAlignSeriesSamples;
        if (frames) {
            length = std::printf("%f %f %f %f \n", frame[0] - frame[1], frame[2] - frame[3], fpga[0] - fpga[1],
                                 fpga[2] - fpga[3]);
        } else {
            length = std::printf("%f %f %f %f %f %f\n", fpga[0] - fpga[1], fpga[2] - fpga[3], fpga[0], fpga[1], fpga[2],
                                 fpga[3]);
        }
    }
    return length;
}

int TestAlignOffSet() { return AlignOffsetSeries(kAlignSeriesRounds, false); }
int TestAlignOffSetEx() { return AlignOffsetSeries(kAlignSeriesRounds, true); }

// ---------------------------------------------------------------------------
// Arc value and electrode corrections

namespace {

constexpr float kArcPerCoreCladOffset = 80.0f;
constexpr int kElectrodeStep = 5;
constexpr int kElectrodeWideStep = 10;
constexpr int kElectrodeNear = 29;

}  // namespace

void TuneSplicerArc(uint16_t* value)
{
    if (value == nullptr) return;
    // An offset of 0.5 takes 40 off, so 900 becomes 860; a reduction above the value gives 0.
    const uint16_t reduction = WordOfFloat(Fbr().fCoreCladOffset * kArcPerCoreCladOffset);
    std::printf("wTuneArc=%d\n", reduction);
    // A reduction larger than the value leaves no arc rather than a wrapped, huge one.
    *value = static_cast<uint16_t>(*value > reduction ? *value - reduction : 0);
}

int AdjustElectrodePosAfterArc()
{
    // Moves the stored electrode columns toward the columns measured during the arc: at most 5
    // when both are within 29, otherwise at most 10.
    TABLEFACTORYSYS sys = FactSys();
    const MachinePar machine = Machine();
    const APPSPLICE_INFO& info = *GetCurrentInformation();
    const int lastX = GetElectrodeLocationInLcdPosition(kCameraX);
    const int lastY = GetElectrodeLocationInLcdPosition(kCameraY);
    std::printf("lElecPosXLast=%d, lElecPosYLast=%d\n", lastX, lastY);
    std::printf("lElecPosXCalib=%d, lElecPosYCalib=%d\n", info.lElecPosXCalib, info.lElecPosYCalib);
    UserInfo user{};
    if (int r = GetTable_UserInfo(&user)) return r;
    const int calibX = info.lElecPosXCalib;
    const int calibY = info.lElecPosYCalib;
    // Last 320, calibrated 330: near, so the new column is 325. Calibrated 360: step 10, so the
    // new column is 330.
    const bool near = std::abs(calibX - lastX) <= kElectrodeNear && std::abs(calibY - lastY) <= kElectrodeNear;
    const int step = near ? kElectrodeStep : kElectrodeWideStep;
    // No measurement (0 on either view) changes nothing.
    if (calibX == 0 || calibY == 0) return 0;
    const int newX = std::clamp(calibX, lastX - step, lastX + step);
    const int newY = std::clamp(calibY, lastY - step, lastY + step);
    std::printf("+++adjust electrode position:               \n+++last posX %d, current posX %d,                \n"
                "+++last posY %d, current posY %d\n",
                lastX, newX, lastY, newY);
    const bool mirrored = machine.lMonitorPosition == 1;
    // Mirrored machines store kFrameW minus the column.
    sys.lElecPosX = mirrored ? kFrameW - newX : newX;
    sys.lElecPosY = mirrored ? kFrameW - newY : newY;
    return SetTable_FactSys(&sys);
}

// ---------------------------------------------------------------------------
// Axis offset on re-fitted lines

namespace {

constexpr float kAxisPixelLimit = 1.0f;
constexpr float kAxisOffsetLimit = 0.7f;

}  // namespace

float JudgeAxisOffset(float x, float y)
{
    // The offset in micrometres is stored uncapped, with its cladding offset.
    const float off = static_cast<float>(std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y)) * kUmPerPixel;
    std::printf(" new Axis Offset:%f(um) x_err %f ,y_err  %f \n", static_cast<double>(off), static_cast<double>(x),
                static_cast<double>(y));
    StoreAxisOffset(off, Combined);
    // More than 1 pixel on either axis, or 0.7 micrometres overall, fails with -1: x = 1.2 fails.
    if (std::fabs(x) > kAxisPixelLimit || std::fabs(y) > kAxisPixelLimit || std::fabs(off) > kAxisOffsetLimit) {
        std::printf(" offset err! ");
        return -1.0f;
    }
    return 0.0f;
}

float CalcAxisOffsetNew(APPFIBER_STRUCT* /*fibre*/)
{
    SpliceWait(kSettleMs);
    GetCoreAndCladKB(0);
    float x = 0, y = 0;
    CalCoreOffSet(&x, &y);
    return JudgeAxisOffset(x, y);
}

// ---------------------------------------------------------------------------
// Diagnostic print of the fibre record

void DisplayFiberInfo(const char* label, int line)
{
    // Prints four values per quantity, in the order X left, X right, Y left, Y right.
    const APPFIBER_STRUCT& f = Fbr();
    const APPFIBER_INFO* images[4] = {&f.graX.infL, &f.graX.infR, &f.graY.infL, &f.graY.infR};
    auto row = [&images](const char* name, auto value) {
        std::printf("%s\n", name);
        std::printf("%f,%f,%f,%f\n", static_cast<double>(value(*images[0])), static_cast<double>(value(*images[1])),
                    static_cast<double>(value(*images[2])), static_cast<double>(value(*images[3])));
    };
    std::printf("%s,Line=%d\n", label != nullptr ? label : "", line);
    row("shadow", [](const APPFIBER_INFO& i) { return i.fShadowBright; });
    row("CladWidth", [](const APPFIBER_INFO& i) { return i.fCladWidth; });
    row("CladCenter", [](const APPFIBER_INFO& i) { return i.fCladCenter; });
    row("EndFace Position", [](const APPFIBER_INFO& i) { return i.fEndfacePos; });
}

// ---------------------------------------------------------------------------
// Fibre study

namespace {

// Caption callback of the study; while null nothing is shown.
FiberStudyPrompt fiberStudyPrompt = nullptr;

// Cleaning arcs run in the first 5 cycles; 3 cycles without a new sample end the study.
constexpr int kStudyCleaningCycles = 5;
constexpr int kStudyEmptyCycles = 3;
constexpr int kStudyProfileX = 0;
constexpr int kStudyProfileY = 7;
// Sample columns: X from 8 upward, Y from 612 downward, 25 apart, after a cladding check at 32 and
// 608.
constexpr uint16_t kStudyFirstX = 8;
constexpr uint16_t kStudyFirstY = 612;
constexpr uint16_t kStudyCheckX = 32;
constexpr uint16_t kStudyCheckY = 608;
constexpr uint16_t kStudyColumnStep = 25;
constexpr float kStudyFaceMargin = 40.0f;
constexpr int kStudyProfileWaitMs = 80;
constexpr int kStudyTrainRows = kFiberClasses * kFiberSamples;
// Where profile 7 begins in the profile table.
constexpr size_t kStudyProfileYOffset = 3360;

void StudyPrompt(uint8_t prompt, const char* text)
{
    if (prompt != 0 && fiberStudyPrompt != nullptr) fiberStudyPrompt(text);
}

// One sample of a profile: the DCT coefficients 1..20 of the 41 differences around the
// cladding centre.
void StudySample(uint8_t* profile, float shadow, float* sample)
{
    // Differences are taken around the clamped cladding centre: with 41 differences, the centre
    // stays at least 20 rows from each end.
    std::array<float, kFiberDiffs> diffs{};
    std::array<float, kFiberDiffs> dct{};
    // A centre near the picture border would take differences from outside the profile.
    const int centre = std::clamp(FindCladCenter(profile, static_cast<int>(shadow)), kFiberDiffs / 2,
                                  static_cast<int>(plat::kBrightWaveRows) - kFiberDiffs / 2 - 2);
    PreHandleFiberModeFpga(profile, kFiberDiffs, centre, diffs.data());
    CalMaxValue(kFiberDiffs, diffs.data(), dct.data());
    // DCT coefficient 0 is skipped; the next kFiberFeatures coefficients form the sample.
    std::memcpy(sample, dct.data() + 1, sizeof(float) * kFiberFeatures);
}

// Trains one view into `t`; false, writing nothing, when the normal matrix is singular.
bool TrainView(FiberTraining& t, int view)
{
    // One-hot targets by class, row r in class r / kFiberSamples. AdBoost solves in place, and a
    // zero result or a non-finite weight leaves t untouched.
    const float* samples = &t.fSamples[view][0][0][0];
    std::vector<double> a((kFiberFeatures + 1) * (kFiberFeatures + 1));
    std::vector<double> b(static_cast<size_t>(kStudyTrainRows) * kFiberClasses);
    NeuralCell(samples, a.data(), kStudyTrainRows, kFiberFeatures);
    for (int r = 0; r < kStudyTrainRows; ++r) b[static_cast<size_t>(r) * kFiberClasses + r / kFiberSamples] = 1.0;
    Bilatery(samples, b.data(), kStudyTrainRows, kFiberFeatures, kFiberClasses);
    if (AdBoost(a.data(), b.data(), kFiberFeatures + 1, kFiberClasses) == 0) return false;
    for (double w : b) {
        if (!std::isfinite(w)) return false;
    }
    for (int m = 0; m < kFiberClasses; ++m) {
        for (int l = 0; l <= kFiberFeatures; ++l) t.dWeights[view][m][l] = b[static_cast<size_t>(l) * kFiberClasses + m];
    }
    CalFiberParaLSME(samples, kFiberClasses, kFiberSamples, kFiberFeatures, &t.dMeans[view][0][0]);
    return true;
}

// Samples of one view at columns from `first` by `step` while short of the limit.
// 2 when the cover is open, else 0.
int StudyView(FiberTraining& t, uint8_t kind, int view, uint16_t first, int step, float limit, float shadow,
              int* count)
{
    // X walks upward toward its face and Y downward. A missing table skips the sample but still
    // counts it.
    const uint32_t profileIndex = view == 0 ? kStudyProfileX : kStudyProfileY;
    const auto bound = static_cast<uint16_t>(static_cast<uint32_t>(std::max(limit, 0.0f)));
    for (uint16_t pos = first; (view == 0 ? pos < bound : pos > bound) && *count < kFiberSamples;) {
        SetBrightWavePosition(profileIndex, pos);
        SpliceWait(kStudyProfileWaitMs);
        GetAllBrightWave();
        uint8_t* table = GetTable_BrightWave();
        uint32_t cover = 0;
        CheckCoverStatus(&cover);
        // An open lid ends the view at once with SPLICE_ABORTED.
        if (cover != 0) return SPLICE_ABORTED;
        if (table != nullptr) {
            StudySample(table + (view == 0 ? 0 : kStudyProfileYOffset), shadow, t.fSamples[view][kind][*count]);
        }
        ++*count;
        pos = static_cast<uint16_t>(pos + step);
        std::printf(view == 0 ? "GetFiberPara iCountX=%d,wPos=%d\r\n" : "GetFiberPara iCountY=%d,wPos=%d\r\n", *count,
                    pos);
    }
    return 0;
}

}  // namespace

void SetFiberStudyPrompt(FiberStudyPrompt prompt) { fiberStudyPrompt = prompt; }

int GetFiberPara(uint8_t kind, uint8_t prompt)
{
    // Study loop: each cycle places, feeds, cleans, aligns, focuses and sets the gap, then samples
    // both views until each has kFiberSamples.
    auto* table = reinterpret_cast<FiberTraining*>(GetTable_Trainning());
    if (table == nullptr || kind >= kFiberClasses) return -1;
    FiberTraining& t = *table;
    int countX = 0;
    int countY = 0;
    int emptyCycles = 0;
    for (int cycle = 0; countX < kFiberSamples || countY < kFiberSamples; ++cycle) {
        // Cycles that add no sample (an end face too near its start side) end the study.
        if (emptyCycles >= kStudyEmptyCycles) {
            std::printf("GetFiberPara: %d cycles without a sample, study ended\n", emptyCycles);
            StudyPrompt(prompt, "Fiber Training");
            return kFiberStudyNoRoom;
        }
        const int before = countX + countY;
        InitializeSpliceInformation();
        InitializeFiberStruct();
        APPFIBER_STRUCT* fibre = GetFiberStruct();
        ResetBrightWavePos();
        BacktrackAllMotor();
        SetMotorSpeed(0);
        char caption[80];
        std::snprintf(caption, sizeof caption, "Place optical fiber, Press Confirm -- Count : %02d", cycle);
        StudyPrompt(prompt, caption);
        uint16_t word = WND_ACTIVE != nullptr && WND_ACTIVE->pKeypad != nullptr ? GetKeypadEvent(WND_ACTIVE->pKeypad)
                                                                                : KEY_EVENT_NONE;
        if (word == KEY_EVENT_NONE) word = GetComEvent(GetMessageQueueFd());
        // Cancel released before a cycle ends the study with -1.
        if ((word & KEY_EVENT_UP) != 0 && (word & 0xFF) == KEY_CANCEL) {
            StudyPrompt(prompt, "Fiber Training");
            return -1;
        }
        int r = AutoPress();
        if (r == 0 && cycle < kStudyCleaningCycles) {
            ClearArc(0);
            SpliceWait(100);
        }
        if (r == 0) r = AutoAim(fibre, 0, 0, 0);
        if (r == 0) {
            SetAlignMode(2);
            r = SpliceFocusAdjust(50, 29, fibre);
        }
        if (r == 0) r = SplicePressAdjustEx(8, 40, fibre);
        if (r == 0) r = SpliceAimAdjust(8, 0, 0, fibre);
        // A failure other than an abort is shown before it is returned.
        if (r != 0) {
            StudyPrompt(prompt, "Fiber Training");
            if (r != SPLICE_ABORTED && GetResetFlag() == 0 && GetCoverStatus() == 0) {
                PutErrorInfo(static_cast<ErrorInfoCode>(r), WND_ACTIVE);
                ProcErrorInfoEx(1, WND_ACTIVE, prompt);
                ClearErrorInfoEx(WND_ACTIVE, prompt);
            }
            return r;
        }
        SetBrightWavePosition(kStudyProfileX, kStudyCheckX);
        SpliceWait(kStudyProfileWaitMs);
        GetAllBrightWave();
        GetShadowBrightFPGA();
        // A cladding failure returns 4.
        if (GetCladFPGA() != 0) return 4;
        r = StudyView(t, kind, 0, kStudyFirstX, kStudyColumnStep, fibre->graX.infL.fEndfacePos - kStudyFaceMargin,
                      fibre->graX.infL.fShadowBright, &countX);
        if (r != 0) return r;
        SetBrightWavePosition(kStudyProfileY, kStudyCheckY);
        SpliceWait(kStudyProfileWaitMs);
        GetAllBrightWave();
        GetShadowBrightFPGA();
        if (GetCladFPGA() != 0) return 4;
        r = StudyView(t, kind, 1, kStudyFirstY, -kStudyColumnStep, fibre->graY.infR.fEndfacePos + kStudyFaceMargin,
                      fibre->graY.infR.fShadowBright, &countY);
        if (r != 0) return r;
        // A cycle that added no sample counts toward the empty-cycle limit.
        emptyCycles = countX + countY == before ? emptyCycles + 1 : 0;
    }
    // The kind is marked as studied; training runs only once every kind is marked.
    t.lStudied[kind] = FIBER_STUDIED_MARK;
    bool all = true;
    for (uint32_t mark : t.lStudied) all = all && mark == FIBER_STUDIED_MARK;
    const char* message = "Pls study other fiber";
    int result = 0;
    // The weights and means as they were, kept when the save fails.
    std::vector<unsigned char> oldWeights(sizeof t.dWeights);
    // The old weights are copied before training, so a failed save can restore them.
    std::vector<unsigned char> oldMeans(sizeof t.dMeans);
    std::memcpy(oldWeights.data(), t.dWeights, sizeof t.dWeights);
    std::memcpy(oldMeans.data(), t.dMeans, sizeof t.dMeans);
    if (all) {
        result = TrainFiberClassifier(t);
        if (result == 0) {
            DisplayFiberPara(t);
            message = "Study over";
        } else {
            std::puts("GetFiberPara: the training has no solution, the old weights are kept");
            message = "Training failed, old weights kept";
        }
    }
    // A failed save puts the old weights back and returns kFiberStudyNotTrained.
    if (SetTable_Trainning() != 0) {
        std::memcpy(t.dWeights, oldWeights.data(), sizeof t.dWeights);
        std::memcpy(t.dMeans, oldMeans.data(), sizeof t.dMeans);
        std::puts("GetFiberPara: fiber.bin not written, the old weights are kept");
        message = "Save failed, old weights kept";
        result = kFiberStudyNotTrained;
    }
    StudyPrompt(prompt, message);
    BacktrackAllMotor();
    ResetBrightWavePos();
    return result;
}

int TrainFiberClassifier(FiberTraining& t)
{
    // Both views are trained on a copy, so that a view without a solution changes nothing.
    auto trained = std::make_unique<FiberTraining>(t);
    // Training works on a copy; t changes only when both views have a solution.
    if (!TrainView(*trained, 0) || !TrainView(*trained, 1)) return kFiberStudyNotTrained;
    std::memcpy(t.dWeights, trained->dWeights, sizeof t.dWeights);
    std::memcpy(t.dMeans, trained->dMeans, sizeof t.dMeans);
    return 0;
}

void DisplayFiberPara(const FiberTraining& t)
{
    // Prints each view's weights, one class per line.
    for (int view = 0; view < 2; ++view) {
        std::puts(view == 0 ? "X CameraPara\r" : "Y CameraPara\r");
        for (int m = 0; m < kFiberClasses; ++m) {
            for (int l = 0; l <= kFiberFeatures; ++l) std::printf("%f ", t.dWeights[view][m][l]);
            std::puts("\r");
        }
    }
}
