#include "splice/appfiber.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "gui/guibase.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "splice/appmath.h"
#include "store/appparameter.h"

// ===========================================================================
// Fibre record, splice information and module state

int32_t lSpliceCount = 0;
int32_t ARC_COMPENSATION_FLAG = 0;
std::atomic<uint8_t> bStartTimerFlag{0};
// Set to 1 by every call of IsInSpliceLinemode, whatever that call returns.
int32_t splice_line_flag = 0;
int32_t QUICK_MODE = 0;
int32_t iLowQualityFiberFlag = 0;
int32_t STATE_AIM = 0;
int32_t iMultiFlag = 0;
int32_t XAimPrevDir = 0;
int32_t YAimPrevDir = 0;
// GetAxisOffset returns this value as it stands.
float fTargetOffset = 0.0f;
float fAxisOffset = 0.0f;
int32_t lCurrShowType = 0;
// Any nonzero value makes IsInSpliceLinemode return 1 whatever the template and mode index.
int32_t sm_mm_flag = 0;
float fCoefForwardL = 0.0f;
float fCoefForwardR = 0.0f;
uint8_t ManualFlag = 0;
uint8_t DisplayArcValueFlag = 0;

namespace {

// The fibre record the measures of this file read and write; GetFiberStruct returns its address,
// so every caller works on this one storage, and InitializeFiberStruct resets it to all zeros.
APPFIBER_STRUCT _fbrGroup{};
// Splice information of the current splice; its splCurrMode.bTemplateIndex drives the template
// tests, and InitializeSpliceInformation resets its flags and refreshes the mode.
APPSPLICE_INFO infoCurrInfo{};

// True when the value equals any entry of the list; an empty list gives false.
bool InList(uint8_t value, std::initializer_list<uint8_t> list)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The template index stored in the current splice mode, as InitializeSpliceInformation or a caller
// holding GetCurrentInformation last left it.
uint8_t CurrentTemplate() { return infoCurrInfo.splCurrMode.bTemplateIndex; }

// Byte offset in the record of a motor's snapshot words {current dir, current dis,
// previous dir, previous dis}, or -1 for an id no motor has.
long MotorPairOffset(int id)
{
    // Ids are compared in this order and the first match wins, so an id equal to two motors' ids
    // takes the earlier motor's words.
    if (id == MOT_XFOCUS_ID) {
        return offsetof(APPFIBER_STRUCT, iXFocusCurrDir);
    }
    if (id == MOT_XALIGN_ID) {
        return offsetof(APPFIBER_STRUCT, iXAlignCurrDir);
    }
    if (id == MOT_YFOCUS_ID) {
        return offsetof(APPFIBER_STRUCT, iYFocusCurrDir);
    }
    if (id == MOT_YALIGN_ID) {
        return offsetof(APPFIBER_STRUCT, iYAlignCurrDir);
    }
    // The press motor ids are atomics loaded at each lookup, so a change to them takes effect on
    // the next call.
    if (id == MOT_LPRESS_ID.load()) {
        return offsetof(APPFIBER_STRUCT, iLPressCurrDir);
    }
    if (id == MOT_RPRESS_ID.load()) {
        return offsetof(APPFIBER_STRUCT, iRPressCurrDir);
    }
    return -1;
}

// The packed record is read and written through memcpy at these offsets.
std::array<int32_t, 4> MotorWords(int id)
{
    // Zeroed first, so an id without a motor gives four zero words rather than stale data.
    std::array<int32_t, 4> v{};
    long at = MotorPairOffset(id);
    if (at >= 0) {
        // The four words lie back to back from the offset: the current pair at +0 bytes and the
        // previous (reference) pair at +8 bytes.
        std::memcpy(v.data(), reinterpret_cast<const uint8_t*>(&_fbrGroup) + at, sizeof(int32_t) * 4);
    }
    return v;
}

// Reads the status word of each motor in the mask into its current or reference pair.
void SnapshotMotors(uint8_t mask, bool current)
{
    // Ids 0 to 5 are visited, so mask bits 6 and 7 are ignored; an id whose mask bit is set but
    // which has no motor is skipped.
    int fd = GetDeviceFd(PLAT_DEV_MOT);
    for (int id = 0; id < 6; ++id) {
        long at = MotorPairOffset(id);
        if ((mask & (1U << id)) == 0 || at < 0) {
            continue;
        }
        // The request word carries the motor's bit in and the device's status word out.
        uint32_t word = 1U << id;
        plat::dev_ioctl(fd, plat::PLAT_MOT_HOME_DATA, &word);
        // The first word of the pair takes bits 8-15 of the status word, the second its top 16
        // bits sign-extended; a status word of 0xFFFE0300 gives {3, -2}.
        int32_t pair[2] = {static_cast<int32_t>((word >> 8) & 0xFFU), static_cast<int16_t>(word >> 16)};
        // true writes the current pair (offset + 0), false the reference pair 8 bytes further on.
        std::memcpy(reinterpret_cast<uint8_t*>(&_fbrGroup) + at + (current ? 0 : 8), pair, sizeof pair);
    }
}

// Overwrites the record's error code, so only the last fault noted survives.
void SetFiberError(int32_t code) { _fbrGroup.lFiberErrorFlag = code; }

// Blocks the calling thread for the whole wait.
void WaitMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A float converted to an unsigned integer by truncation (negative and NaN give 0),
// cut to 8 bits.
uint8_t ByteOf(double v)
{
    // The negated comparison sends NaN to 0 as well as negatives; values from 1.8e19 up, beyond
    // the uint64_t range, also give 0. Example: 300.7 truncates to 300 and cuts to 44.
    if (!(v > 0.0) || v >= 1.8e19) {
        return 0;
    }
    return static_cast<uint8_t>(static_cast<uint64_t>(v));
}
uint16_t WordOf(double v)
{
    // Same rule, cut to 16 bits: 70000.2 gives 70000, then 4464.
    if (!(v > 0.0) || v >= 1.8e19) {
        return 0;
    }
    return static_cast<uint16_t>(static_cast<uint64_t>(v));
}
// A float truncated toward zero into an int, kept inside the int range (NaN gives 0).
int Trunc(double v)
{
    // Only NaN compares unequal to itself. Example: -3.9 gives -3, 3e9 gives 2147483647.
    if (!(v == v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return 2147483647;
    }
    if (v <= -2147483648.0) {
        return -2147483647 - 1;
    }
    return static_cast<int>(v);
}

// Camera 1 selects the X view and any other value the Y view; side 1 selects the left image and
// any other value the right one, so callers holding 0-based numbers must add 1 first.
APPFIBER_INFO& ImageOf(int camera, int side)
{
    APPFIBER_GRAPH& g = camera == 1 ? _fbrGroup.graX : _fbrGroup.graY;
    return side == 1 ? g.infL : g.infR;
}

}  // namespace

// Kinds 0-4 map to the table; any other value, negative included, gives "XX".
const char* FiberKindName(int32_t kind)
{
    static const char* const names[] = {"MM", "G652", "DS", "NZ", "G657"};
    return kind >= 0 && kind <= 4 ? names[kind] : "XX";
}

// Templates 23 and 28 belong to both this set and the quick set.
bool IsMultimodeTemplate(uint8_t templateIndex) { return InList(templateIndex, {1, 5, 23, 28}); }
bool IsQuickTemplate(uint8_t templateIndex) { return InList(templateIndex, {23, 28, 29, 30}); }

int InitializeFiberStruct()
{
    // Resets the whole record, error code and measure flags included, then takes the reference
    // motor snapshot so later CheckMotorStatus calls compare against the motors' state at this
    // point.
    _fbrGroup = APPFIBER_STRUCT{};
    SetMotorStatus(MOT_ALL);
    return 0;
}

APPFIBER_STRUCT* GetFiberStruct() { return &_fbrGroup; }

// Refreshes the current pairs of the motors in the mask; CheckMotorStatus reads only stored pairs,
// so this must run before it. Returns 0 whatever the device reports.
int GetMotorStatus(uint8_t mask)
{
    SnapshotMotors(mask, true);
    return 0;
}

// Stores the reference pairs of the motors in the mask, the base CheckMotorStatus compares with;
// returns 0 whatever the device reports.
int SetMotorStatus(uint8_t mask)
{
    SnapshotMotors(mask, false);
    return 0;
}

// 1 when a masked motor's current pair differs from its reference pair and the two distances
// differ by at least the threshold. Example: current {1, 120}, reference {1, 100}, threshold 15:
// |120 - 100| = 20 >= 15 gives 1; a change of direction alone counts only with threshold 0.
int CheckMotorStatus(uint8_t mask, uint8_t threshold)
{
    for (int id = 0; id < 6; ++id) {
        if ((mask & (1U << id)) == 0) {
            continue;
        }
        if (MotorPairOffset(id) < 0) {
            continue;
        }
        std::array<int32_t, 4> v = MotorWords(id);
        bool changed = v[0] != v[2] || v[1] != v[3];
        // The difference is taken in 64 bits, so distances of opposite extreme signs cannot
        // overflow it.
        if (changed && std::abs(static_cast<int64_t>(v[1]) - v[3]) >= threshold) {
            return 1;
        }
    }
    return 0;
}

// One device read; bytes 0-3 of the word, lowest first, become entries 0-3. CheckFiberVisible
// reads entry 1 as X-left, 0 as X-right, 3 as Y-left and 2 as Y-right.
FiberPresence ReadFiberPresence()
{
    uint32_t word = 0;
    plat::dev_ioctl(GetDeviceFd(PLAT_DEV_CAM), plat::PLAT_CAM_FIBER_VISIBLE, &word);
    return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
            static_cast<uint8_t>(word >> 24)};
}

int CheckFiberVisible(uint8_t cameraMask, uint8_t sideMask)
{
    // Reads the presence word once and judges it with the overload below.
    return CheckFiberVisible(ReadFiberPresence(), cameraMask, sideMask);
}

int CheckFiberVisible(const FiberPresence& seen, uint8_t cameraMask, uint8_t sideMask)
{
    // Only the first missing image is reported, in the order X-left, X-right, Y-left, Y-right.
    // Example: the X camera and both sides selected with presence {1, 0, 1, 1} gives
    // SPLICE_LEFT_PLACE, because entry 1 (X-left) is 0.
    int code = 0;
    if ((cameraMask & kViewX) != 0 && (sideMask & kSideLeft) != 0 && seen[1] == 0) {
        code = SPLICE_LEFT_PLACE;
    } else if ((cameraMask & kViewX) != 0 && (sideMask & kSideRight) != 0 && seen[0] == 0) {
        code = SPLICE_RIGHT_PLACE;
    } else if ((cameraMask & kViewY) != 0 && (sideMask & kSideLeft) != 0 && seen[3] == 0) {
        code = SPLICE_LEFT_PLACE;
    } else if ((cameraMask & kViewY) != 0 && (sideMask & kSideRight) != 0 && seen[2] == 0) {
        code = SPLICE_RIGHT_PLACE;
    }
    // The record's error code is written only on a fault; a clean check leaves an earlier code in
    // place.
    if (code != 0) {
        SetFiberError(code);
    }
    return code;
}

int GetFiberVisible(uint8_t* visible)
{
    // Bit 0 needs the left fibre in both views, bit 1 the right fibre in both. Example: presence
    // {1, 1, 0, 1} sets bit 0 only, giving 1.
    std::array<uint8_t, 4> seen = ReadFiberPresence();
    uint8_t bits = 0;
    if (seen[1] != 0 && seen[3] != 0) {
        bits |= 1;
    }
    if (seen[0] != 0 && seen[2] != 0) {
        bits |= 2;
    }
    // A null pointer is allowed; the read still happens and 0 is returned.
    if (visible != nullptr) {
        *visible = bits;
    }
    return 0;
}

int InitializeSpliceInformation()
{
    // The angle series arrays are not cleared; resetting their count makes StoreAngleSerial
    // overwrite them from index 0.
    APPSPLICE_INFO& s = infoCurrInfo;
    s.iCurrentSpliceStatus = SPLICE_STATUS_READY;
    s.iFiberTypeFlag = 0;
    s.iFieldDiameterFlag = 0;
    s.iCleaveAngleFlag = 0;
    s.iCoreAngleFlag = 0;
    s.iCladWidthFlag = 0;
    s.iCladOffsetFlag = 0;
    s.iCoreOffsetFlag = 0;
    s.iEstimateLossFlag = 0;
    s.iSpliceRecordFlag = 0;
    s.iSpliceSuccessFlag = 1;
    s.bCurArcBright = 0;
    s.iAngleSerialCount = 0;
    s.recCurrRecord.bKindValid = 0;
    // The loss estimate starts at 0.2 with its flag cleared.
    s.fEstimateLossValue = 0.2f;
    APPSPLICE mode{};
    // A failed mode or table fetch keeps the previous mode or table root rather than clearing it.
    if (GetCurrentSplice(&mode) == 0) {
        s.splCurrMode = mode;
    }
    void* root = nullptr;
    if (GetTableEntry(&root) == 0) {
        s.pTableEntry = root;
    }
    return 0;
}

APPSPLICE_INFO* GetCurrentInformation() { return &infoCurrInfo; }

float GetFiberMFD()
{
    // Multimode templates take 62.5, the rest 9.3; the value is stored with its flag set, so
    // calling this also marks the field diameter as known.
    float mfd = IsMultimodeTemplate(CurrentTemplate()) ? 62.5f : 9.3f;
    infoCurrInfo.fModuleFieldDiameter = mfd;
    infoCurrInfo.iFieldDiameterFlag = 1;
    return mfd;
}

float GetAxisOffset() { return fAxisOffset; }

void SetAlignMode(uint8_t mode) { infoCurrInfo.splCurrMode.bAlignType = mode; }

int StoreAngleSerial(APPFIBER_STRUCT* fibre)
{
    // Room for five entries per series (indices 0-4); a sixth call, a null record or a negative
    // count stores nothing and still returns 0.
    int n = infoCurrInfo.iAngleSerialCount;
    if (fibre == nullptr || n > 4 || n < 0) {
        return 0;
    }
    // Row 0 of each series holds the X view's end-face slopes, row 1 the Y view's.
    infoCurrInfo.LeftAngleSerial[0][n] = fibre->graX.infL.fEndfaceK;
    infoCurrInfo.LeftAngleSerial[1][n] = fibre->graY.infL.fEndfaceK;
    infoCurrInfo.RightAngleSerial[0][n] = fibre->graX.infR.fEndfaceK;
    infoCurrInfo.RightAngleSerial[1][n] = fibre->graY.infR.fEndfaceK;
    infoCurrInfo.iAngleSerialCount = n + 1;
    return 0;
}

// Every template IsInAttmode accepts (9, 10, 11, 24) and the one IsInSM80mode accepts (22) is
// accepted here too.
int IsInSpecialmode() { return InList(CurrentTemplate(), {9, 10, 11, 22, 24, 27}) ? 1 : 0; }
int IsInAttmode() { return InList(CurrentTemplate(), {9, 10, 11, 24}) ? 1 : 0; }
int IsInSM80mode() { return CurrentTemplate() == 22 ? 1 : 0; }

int IsInSpliceLinemode()
{
    splice_line_flag = 1;
    // A listed template, a nonzero sm_mm_flag or a listed mode index is each enough on its own.
    if (InList(CurrentTemplate(), {13, 27, 20, 18, 19, 17, 16, 1, 23, 5}) || sm_mm_flag != 0 ||
        InList(infoCurrInfo.splCurrMode.bModeIndex, {27, 23, 38, 36})) {
        return 1;
    }
    return 0;
}

// ===========================================================================
// Brightness profiles of the camera board

int GetAllBrightWave()
{
    // Profiles 0-8 go to their own offsets and profile 9 to kWaveHorizontalOffsetY; only that last
    // read's result is returned, the results of reads 0-8 are not.
    uint8_t* table = GetTable_BrightWave();
    for (uint32_t k = 0; k <= 8; ++k) {
        GetBrightWave(k, table + BrightWaveOffset(static_cast<int>(k)));
    }
    return GetBrightWave(9, table + kWaveHorizontalOffsetY);
}

uint8_t* GetOneBrightWave(uint8_t index)
{
    // The pointer into the shared table is returned whatever the read gives, so after a failed
    // read it points at the table's previous contents.
    uint8_t* place = GetTable_BrightWave() + BrightWaveOffset(index);
    GetBrightWave(index, place);
    return place;
}

int SetMidBrightPos()
{
    // Column arithmetic of the inner profiles: a column left of the frame wraps as the
    // device's unsigned word does.
    auto column = [](float endface, int shift) { return static_cast<uint32_t>(Trunc(endface) + shift); };
    // Each inner profile sits 48 columns inside its fibre: left images at end face - 48, right
    // images at end face + 48, so the end faces must be measured first. Example: a left end face
    // of 300.6 gives column 252; one of 30 gives -18, sent as 4294967278.
    SetBrightWavePosition(WAVE_X_LEFT_END, column(_fbrGroup.graX.infL.fEndfacePos, -48));
    SetBrightWavePosition(WAVE_X_RIGHT_END, column(_fbrGroup.graX.infR.fEndfacePos, 48));
    SetBrightWavePosition(WAVE_Y_LEFT_END, column(_fbrGroup.graY.infL.fEndfacePos, -48));
    // Only the last position's result is returned.
    return SetBrightWavePosition(WAVE_Y_RIGHT_END, column(_fbrGroup.graY.infR.fEndfacePos, 48));
}

uint8_t* GetBrightWaveTest(uint8_t index, uint8_t* destination)
{
    // Centre columns of the four strips of a frame; indices 0-3 use frame 1 (X) and 4-7 frame 2
    // (Y), each taking the centre of index % 4.
    static const int centres[4] = {24, 213, 426, 616};
    if (index > 7) {
        return nullptr;
    }
    uint8_t* frame = GetGraphicsEntry(index <= 3 ? 1 : 2);
    // A null destination still returns the frame, with no profile written.
    if (frame == nullptr || destination == nullptr) {
        return frame;
    }
    // Columns centre - 16 .. centre + 15, kept inside the frame row.
    int first = std::clamp(centres[index % 4] - 16, 0, kFrameW - 32);
    // One byte per frame row, the integer mean of 32 columns. Example: index 5 centres on 213, so
    // columns 197-228 are averaged.
    for (int r = 0; r < kFrameH; ++r) {
        const uint8_t* row = frame + r * kFrameW + first;
        int sum = 0;
        for (int j = 0; j < 32; ++j) {
            sum += row[j];
        }
        destination[r] = static_cast<uint8_t>(sum / 32);
    }
    return frame;
}

void GetAllBrightWaveTest()
{
    uint8_t* table = GetTable_BrightWave();
    for (uint8_t k = 0; k <= 7; ++k) {
        // Profiles are laid 480 bytes apart from the table start, each holding kFrameH row means.
        GetBrightWaveTest(k, table + 480 * k);
    }
}

// ===========================================================================
// Clad, core, shadow and focus on the profiles

float ac[4] = {0.0f, 0.0f, 0.0f, 0.0f};

namespace {

// Links one of the four images to the board profile that crosses it vertically.
struct ProfileImage {
    int camera;   // 1 X, 2 Y
    int side;     // 1 left, 2 right
    int profile;  // vertical profile index
};
// Order X-left, X-right, Y-left, Y-right; the profile loops below stop at the first fault in this
// order.
constexpr ProfileImage kProfileImages[4] = {{1, 1, WAVE_X_LEFT}, {1, 2, WAVE_X_RIGHT}, {2, 1, WAVE_Y_LEFT},
                                            {2, 2, WAVE_Y_RIGHT}};

const uint8_t* ProfileOf(int index) { return GetTable_BrightWave() + BrightWaveOffset(index); }

// The shadow level as a byte threshold: 28.8 gives 28, a negative level 0.
uint8_t ThresholdOf(const APPFIBER_INFO& image) { return ByteOf(image.fShadowBright); }

// First row in 8-471 darker than t, scanning down; 472 when none.
int FirstDarkDown(const uint8_t* p, int t)
{
    for (int i = 8; i <= 471; ++i) {
        if (p[i] < t) {
            return i;
        }
    }
    return 472;
}

// First row from 472 up to 9 darker than t; 8 when none. This range includes row 472, which the
// downward scan does not reach.
int FirstDarkUp(const uint8_t* p, int t)
{
    for (int i = 472; i >= 9; --i) {
        if (p[i] < t) {
            return i;
        }
    }
    return 8;
}

// The row after the tenth sample of the first dark run of 10 from row 8 (472 when none).
int RunOf10Down(const uint8_t* p, int t)
{
    // Example: rows 100-109 dark and row 99 bright: the count reaches 10 at row 109 and 110 is
    // returned.
    int count = 0;
    for (int i = 8; i <= 471; ++i) {
        count = p[i] < t ? count + 1 : 0;
        if (count == 10) {
            return i + 1;
        }
    }
    return 472;
}

// The row above the tenth sample of the first dark run of 10 from row 472 (8 when none).
int RunOf10Up(const uint8_t* p, int t)
{
    // Example scanning up: rows 380 down to 371 dark: the count reaches 10 at row 371 and 370 is
    // returned.
    int count = 0;
    for (int i = 472; i > 8; --i) {
        count = p[i] < t ? count + 1 : 0;
        if (count == 10) {
            return i - 1;
        }
    }
    return 8;
}

using EdgeSearch = int (*)(const uint8_t*, int);

// Both rows are written even on a fault. The crossed check comes first, so a crossed pair is never
// reported as out of range. Example: up 12 and down 300 give SPLICE_CLAD_EDGE_OUT, since 12 <= 15.
int CalCladWith(EdgeSearch upper, EdgeSearch lower, const uint8_t* profile, uint8_t t, int* up, int* down)
{
    *up = upper(profile, t);
    *down = lower(profile, t);
    int code = 0;
    if (*down < *up) {
        code = SPLICE_CLAD_INVERTED;
    } else if (*up <= 15 || *down > 464) {
        code = SPLICE_CLAD_EDGE_OUT;
    }
    if (code != 0) {
        SetFiberError(code);
    }
    return code;
}

// Rows of the first dark samples above and below the centre (both the centre when it is dark).
void CoreBandRows(const uint8_t* p, uint8_t t, int centre, int* coreUp, int* coreDown)
{
    *coreUp = centre;
    *coreDown = centre;
    // The upward search stops above row 8 and the downward one at 471; with no dark row found that
    // edge stays at the centre.
    for (int i = centre; i > 8; --i) {
        if (p[i] < t) {
            *coreUp = i;
            break;
        }
    }
    for (int i = centre; i <= 471; ++i) {
        if (p[i] < t) {
            *coreDown = i;
            break;
        }
    }
}

using CladCalc = int (*)(const uint8_t*, uint8_t, int*, int*);

// Clad and core band of the four profile images; stops at the first fault.
int GetCladWithCore(CladCalc calc)
{
    // Images before a faulty one keep their new values; the faulty image and those after it keep
    // their old ones.
    for (const ProfileImage& pi : kProfileImages) {
        APPFIBER_INFO& image = ImageOf(pi.camera, pi.side);
        const uint8_t* profile = ProfileOf(pi.profile);
        uint8_t t = ThresholdOf(image);
        int up = 0;
        int down = 0;
        int code = calc(profile, t, &up, &down);
        if (code != 0) {
            return code;
        }
        // Integer midpoint: up 150 and down 275 give centre 212 and width 125.
        int centre = (up + down) / 2;
        int coreUp = 0;
        int coreDown = 0;
        code = CalCoreEdge(profile, t, centre, &coreUp, &coreDown);
        if (code != 0) {
            return code;
        }
        image.iCladUp = up;
        image.iCladDown = down;
        image.iCoreUp = coreUp;
        image.iCoreDown = coreDown;
        image.fCladCenter = static_cast<float>(centre);
        image.fCladWidth = static_cast<float>(down - up);
    }
    return 0;
}

// As GetCladWithCore without the core band; the centre is again an integer midpoint, so up 150 and
// down 275 store 212.0, not 212.5.
int GetCladOnly(CladCalc calc)
{
    for (const ProfileImage& pi : kProfileImages) {
        APPFIBER_INFO& image = ImageOf(pi.camera, pi.side);
        int up = 0;
        int down = 0;
        int code = calc(ProfileOf(pi.profile), ThresholdOf(image), &up, &down);
        if (code != 0) {
            return code;
        }
        image.fCladCenter = static_cast<float>((up + down) / 2);
        image.fCladWidth = static_cast<float>(down - up);
    }
    return 0;
}

// Least-squares parabola through 2 half + 1 samples; c0 taken as float in c2 when asked.
template <typename Sample>
void FitParabola(const Sample* y, int half, bool c0AsFloat, float* c0, float* c1, float* c2)
{
    // Fits y = c0 + c1 x + c2 x^2 over x = -half..half. With x symmetric the odd sums vanish, so
    // c1 = sum(x y) / sum(x^2), and c0 and c2 follow from the two remaining normal equations.
    double s0 = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;
    double s2y = 0.0;
    double s4 = 0.0;
    int n = 2 * half + 1;
    for (int i = 0; i < n; ++i) {
        double x = i - half;
        double v = y[i];
        s0 += v;
        s1 += x * v;
        s2 += x * x;
        s2y += x * x * v;
        s4 += x * x * x * x;
    }
    // With half 0, s2 and s4 are 0 and the divisions below would be by zero.
    if (half < 1) {
        // One sample: a flat parabola through it.
        *c0 = static_cast<float>(s0);
        *c1 = 0.0f;
        *c2 = 0.0f;
        return;
    }
    // Example: {1, 4, 1} with half 1 gives s0 = 6, s2 = 2, s2y = 2, s4 = 2, n = 3, so c0 = (12 -
    // 4) / (6 - 4) = 4, c1 = 0 and c2 = (6 - 12) / 2 = -3: the parabola 4 - 3 x^2.
    double a0 = (s0 * s4 - s2y * s2) / (n * s4 - s2 * s2);
    *c0 = static_cast<float>(a0);
    *c1 = static_cast<float>(s1 / s2);
    // c2 is derived from c0, so with c0AsFloat it comes from the float-rounded c0 and can differ
    // slightly from the double path.
    double base = c0AsFloat ? static_cast<double>(*c0) : a0;
    *c2 = static_cast<float>((s0 - n * base) / s2);
}

}  // namespace

int GetShadowBrightFPGA()
{
    for (const ProfileImage& pi : kProfileImages) {
        const uint8_t* profile = ProfileOf(pi.profile);
        int sum = 0;
        // The sum runs over kWaveRows samples and is divided by 480; the level is 60% of that
        // mean, so a mean of 80 gives 48.
        for (int i = 0; i < kWaveRows; ++i) {
            sum += profile[i];
        }
        int m = sum / 480;
        ImageOf(pi.camera, pi.side).fShadowBright = static_cast<float>(0.6 * m);
    }
    return 0;
}

// These four fill the record from the board profiles last fetched into the table, each using the
// shadow level already stored for its image.
int GetCladFPGA() { return GetCladWithCore(CalCladFPGA); }
int GetCladFPGAPeak() { return GetCladWithCore(CalCladFPGAPeak); }
int GetCladFPGA4Focus() { return GetCladOnly(CalCladFPGA4Focus); }
int GetCladFPGATest() { return GetCladOnly(CalCladFPGATest); }

// Needs the cladding centre and width from an earlier GetClad call; both are truncated to ints.
// Stops at the first faulty image, leaving the later images' ratios unchanged.
int CalFocusRatioFpga()
{
    for (const ProfileImage& pi : kProfileImages) {
        APPFIBER_INFO& image = ImageOf(pi.camera, pi.side);
        float ratio = 0.0f;
        int code = CalCoreEdgeFPGA(ProfileOf(pi.profile), ThresholdOf(image), Trunc(image.fCladCenter),
                                   Trunc(image.fCladWidth), &ratio);
        if (code != 0) {
            return code;
        }
        image.fFocusRate = ratio;
    }
    return 0;
}

// The four CalClad variants differ only in their edge searches and share CalCladWith's fault
// checks.
int CalCladFPGA(const uint8_t* profile, uint8_t t, int* up, int* down)
{
    return CalCladWith(FindVLineUpEdge, FindVLineDownEdge, profile, t, up, down);
}
int CalCladFPGAPeak(const uint8_t* profile, uint8_t t, int* up, int* down)
{
    return CalCladWith(FindVLineUpPeak, FindVLineDownPeak, profile, t, up, down);
}
int CalCladFPGA4Focus(const uint8_t* profile, uint8_t t, int* up, int* down)
{
    return CalCladWith(FindVLineUpEdge4Focus, FindVLineDownEdge4Focus, profile, t, up, down);
}
int CalCladFPGATest(const uint8_t* profile, uint8_t t, int* up, int* down)
{
    return CalCladWith(FindVLineUpEdgeTest, FindVLineDownEdgeTest, profile, t, up, down);
}

// The band rows are written even when they fault; the limits 7 and 464 keep the band off the
// profile's ends.
int CalCoreEdge(const uint8_t* profile, uint8_t t, int centre, int* coreUp, int* coreDown)
{
    // A centre outside the profile has no band around it.
    if (centre < 0 || centre >= kWaveRows) {
        *coreUp = centre;
        *coreDown = centre;
        SetFiberError(SPLICE_NO_CORE_EDGE);
        return SPLICE_NO_CORE_EDGE;
    }
    CoreBandRows(profile, t, centre, coreUp, coreDown);
    if (*coreDown > 464 || *coreUp <= 7) {
        SetFiberError(SPLICE_NO_CORE_EDGE);
        return SPLICE_NO_CORE_EDGE;
    }
    return 0;
}

// The ratio is core band height over cladding width, 0.1 on any fault. Example: band 200-224 and
// cladding width 125 give 24 / 125 = 0.192.
int CalCoreEdgeFPGA(const uint8_t* profile, uint8_t t, int centre, int cladWidth, float* ratio)
{
    *ratio = 0.1f;
    int coreUp = centre;
    int coreDown = centre;
    if (centre >= 0 && centre < kWaveRows) {
        CoreBandRows(profile, t, centre, &coreUp, &coreDown);
    }
    // A centre off the profile or a cladding of no width cannot give a ratio.
    if (centre < 0 || centre >= kWaveRows || coreDown > 464 || coreUp <= 7 || cladWidth <= 0) {
        SetFiberError(SPLICE_CLAD_EDGE_OUT);
        return SPLICE_CLAD_EDGE_OUT;
    }
    *ratio = static_cast<float>(static_cast<double>(coreDown - coreUp) / cladWidth);
    return 0;
}

// Kind 1 reports faults as 1-3, kind 2 as 4-6, any other kind always 0. Checks in order: down <
// up; then up <= 15 or down < 240; then down > 464 or up > 240. Example: kind 2 with up 20 and
// down 230 fails the second check and returns 5.
int AnalyseCladFPGA(const uint8_t* profile, uint8_t t, int* up, int* down, int kind)
{
    *up = FindVLineUpEdge(profile, t);
    *down = FindVLineDownEdge(profile, t);
    std::printf("***********iCladUp = %d *iCladLow = %d**************\n", *up, *down);
    if (kind != 1 && kind != 2) {
        return 0;
    }
    int base = kind == 1 ? 0 : 3;
    if (*down < *up) {
        return base + 1;
    }
    if (*up <= 15 || *down < 240) {
        return base + 2;
    }
    if (*down > 464 || *up > 240) {
        return base + 3;
    }
    return 0;
}

// From the row after the first dark run of 10, walks up through rows not above t, so the result is
// the last bright row above that run. Example: dark rows 100-109 with row 99 bright give 99.
int FindVLineUpEdge(const uint8_t* profile, int t)
{
    int i = RunOf10Down(profile, t);
    while (i > 8 && profile[i] <= t) {
        --i;
    }
    return i;
}

// Mirror of FindVLineUpEdge: from the row before the lowest dark run, walks down to the first row
// above t, or to 472.
int FindVLineDownEdge(const uint8_t* profile, int t)
{
    int i = RunOf10Up(profile, t);
    while (i <= 471 && profile[i] <= t) {
        ++i;
    }
    return i;
}

// From the bright edge, moves up while either neighbour is brighter, stopping at a row at least as
// bright as both neighbours, or at row 8.
int FindVLineUpPeak(const uint8_t* p, int t)
{
    int i = FindVLineUpEdge(p, t);
    while (i > 8 && (p[i + 1] > p[i] || p[i - 1] > p[i])) {
        --i;
    }
    return i;
}

// The same walk downwards from the lower edge, ending at row 472 at most.
int FindVLineDownPeak(const uint8_t* p, int t)
{
    int i = FindVLineDownEdge(p, t);
    while (i <= 471 && (p[i + 1] > p[i] || p[i - 1] > p[i])) {
        ++i;
    }
    return i;
}

// These return the first dark row itself, not a bright row beside it.
int FindVLineUpEdge4Focus(const uint8_t* profile, int t) { return FirstDarkDown(profile, t); }
int FindVLineDownEdge4Focus(const uint8_t* profile, int t) { return FirstDarkUp(profile, t); }

// From the first dark row, moves up past dark rows and past bright rows darker than the row above,
// stopping at a bright row not darker than its upper neighbour, or at row 8.
int FindVLineUpEdgeTest(const uint8_t* p, int t)
{
    int i = FirstDarkDown(p, t);
    while (i > 8 && ((p[i] < p[i - 1] && p[i] > t) || p[i] < t)) {
        --i;
    }
    return i;
}

// Mirror walk downwards, compared with the row below, ending at row 472 at most.
int FindVLineDownEdgeTest(const uint8_t* p, int t)
{
    int i = FirstDarkUp(p, t);
    while (i < 472 && ((p[i] < p[i + 1] && p[i] > t) || p[i] < t)) {
        ++i;
    }
    return i;
}

// Float version: starts at the first row below t (472 when none), moves up past dark rows and past
// bright rows brighter than the row below, and stops at a bright row not brighter than its lower
// neighbour.
int FindVLineUpEdgeExt(const float* p, float t)
{
    int i = 472;
    for (int r = 8; r <= 471; ++r) {
        if (p[r] < t) {
            i = r;
            break;
        }
    }
    while (i > 8 && ((p[i] > p[i + 1] && p[i] > t) || p[i] < t)) {
        --i;
    }
    return i;
}

// Mirror of FindVLineUpEdgeExt, compared with the row above and ending at row 472 at most.
int FindVLineDownEdgeExt(const float* p, float t)
{
    int i = 8;
    for (int r = 472; r >= 9; --r) {
        if (p[r] < t) {
            i = r;
            break;
        }
    }
    while (i < 472 && ((p[i] > p[i - 1] && p[i] > t) || p[i] < t)) {
        ++i;
    }
    return i;
}

// Each edge walks outward from the first dark row until it reaches a bright row darker than the
// row next to it on the centre side; the result is the integer midpoint of the two.
int FindCladCenter(const uint8_t* p, int t)
{
    int u = FirstDarkDown(p, t);
    while (u > 8 && !(p[u] < p[u + 1] && p[u] > t)) {
        --u;
    }
    int d = FirstDarkUp(p, t);
    while (d <= 471 && !(p[d] < p[d - 1] && p[d] > t)) {
        ++d;
    }
    return (u + d) / 2;
}

int CalBrightAverage(const uint8_t* bytes, int n)
{
    // Integer mean rounded down; null or empty input gives 0.
    if (bytes == nullptr || n <= 0) {
        return 0;
    }
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        sum += bytes[i];
    }
    return sum / n;
}

int CalBufAver(const uint8_t* bytes, int n) { return CalBrightAverage(bytes, n); }

namespace {

// Index of the value a later index must beat to replace the candidate (index 0 first).
template <typename T, typename Beats>
int IndexOfBest(const T* v, int n, Beats beats)
{
    // The candidate starts at index 0, so n <= 1 (even 0) returns 0. A strict comparison keeps the
    // first of equal best values, a non-strict one the last. Example: {3, 7, 7} gives 1 for
    // FindMaxEx and 2 for FindMaxLast.
    int best = 0;
    for (int i = 1; i < n; ++i) {
        if (beats(v[i], v[best])) {
            best = i;
        }
    }
    return best;
}

}  // namespace

int FindMax(const float* v, int n) { return IndexOfBest(v, n, [](float a, float b) { return a > b; }); }
int FindMaxEx(const uint8_t* v, int n) { return IndexOfBest(v, n, [](uint8_t a, uint8_t b) { return a > b; }); }
int FindMaxLast(const uint8_t* v, int n) { return IndexOfBest(v, n, [](uint8_t a, uint8_t b) { return a >= b; }); }
int FindMinEx(const uint8_t* v, int n) { return IndexOfBest(v, n, [](uint8_t a, uint8_t b) { return a < b; }); }

int FindCladPeakPoint(const uint8_t* v, int n, int direction)
{
    // Direction 0 takes the last maximum scanning forward; direction 1 scans backward non-strictly
    // and so takes the first maximum. Example: {3, 7, 7} gives 2 for direction 0 and 1 for
    // direction 1; any other direction gives -1.
    if (direction == 0) {
        return FindMaxLast(v, n);
    }
    if (direction == 1) {
        int best = n > 0 ? n - 1 : 0;
        for (int i = n - 2; i >= 0; --i) {
            if (v[i] >= v[best]) {
                best = i;
            }
        }
        return best;
    }
    return -1;
}

void FilterLineEx(float* v, uint16_t start, uint16_t end)
{
    // Needs at least five values; the two at each end keep their inputs. Example: {0, 0, 5, 0, 0}
    // over 0-4 sets the middle value to 1 and leaves the rest.
    if (v == nullptr || end < start + 4) {
        return;
    }
    // The two values behind the one being written keep their unsmoothed inputs.
    float window[5];
    for (int i = 0; i < 5; ++i) {
        window[i] = v[start + i];
    }
    for (int k = start + 2; k <= end - 2; ++k) {
        float mean = (window[0] + window[1] + window[2] + window[3] + window[4]) / 5;
        v[k] = mean;
        if (k + 3 <= end) {
            window[0] = window[1];
            window[1] = window[2];
            window[2] = window[3];
            window[3] = window[4];
            window[4] = v[k + 3];
        }
    }
}

void FitConicEx(const float* y, int half, float* c0, float* c1, float* c2)
{
    FitParabola(y, half, true, c0, c1, c2);
}

// Stores the inverse of the 2 x 2 normal matrix [[m, s2], [s2, s4]] of the even part of a parabola
// fit over x = -n..n: s4/d, -s2/d, -s2/d, m/d with d its determinant. Example: n = 1 gives m = 3,
// s2 = 2, s4 = 2, d = 2 and ac = {1, -1, -1, 1.5}.
void InVertA(int n)
{
    if (n < 1) {
        // One abscissa: the fit is the sample itself.
        ac[0] = 1.0f;
        ac[1] = ac[2] = ac[3] = 0.0f;
        return;
    }
    int m = 2 * n + 1;
    int s2 = 0;
    int s4 = 0;
    // The sums over 0..n are doubled to count each nonzero x for both -i and +i; the i = 0 term
    // adds nothing.
    for (int i = 0; i <= n; ++i) {
        s2 += i * i;
        s4 += i * i * i * i;
    }
    s2 *= 2;
    s4 *= 2;
    float d = static_cast<float>(m) * static_cast<float>(s4) - static_cast<float>(s2) * static_cast<float>(s2);
    ac[0] = static_cast<float>(s4) / d;
    ac[1] = -static_cast<float>(s2) / d;
    ac[2] = ac[1];
    ac[3] = static_cast<float>(m) / d;
}

// c0 is never written. The inverse is cached in ac together with the half it was built for, so
// calls alternating between halves rebuild it each time. Example with half 1 and y {1, 4, 1}: c2 =
// -1 x 6 + 1.5 x 2 = -3, as FitParabola gives.
void FitConicInt(const uint8_t* y, int half, float* /*c0*/, float* c1, float* c2)
{
    static uint8_t iFlag = 0;
    static int iFlagHalf = 0;
    if (iFlag == 0 || iFlagHalf != half) {
        InVertA(half);
        iFlag = 1;
        iFlagHalf = half;
    }
    int32_t s0 = 0;
    int32_t s1 = 0;
    int32_t s2 = 0;
    int32_t x2 = 0;
    for (int i = 0; i <= 2 * half; ++i) {
        int32_t x = i - half;
        s0 += y[i];
        s1 += x * y[i];
        s2 += x * x * y[i];
        x2 += x * x;
    }
    *c2 = ac[2] * static_cast<float>(s0) + ac[3] * static_cast<float>(s2);
    *c1 = x2 != 0 ? static_cast<float>(s1) / static_cast<float>(x2) : 0.0f;
}

// ===========================================================================
// End faces on the profiles

int CalEndfacePosFpga(const uint8_t* profile, int /*shadow*/, int* left, int* right)
{
    // The maximum and mean cover columns 16-623 (608 samples); the threshold is 60% of the
    // maximum, so a maximum of 200 gives 120.
    int max = 0;
    int sum = 0;
    for (int i = 16; i <= 623; ++i) {
        max = std::max<int>(max, profile[i]);
        sum += profile[i];
    }
    std::printf("CalEndfacePos iMax=%d,iAver=%d\n", max, sum / 608);
    uint8_t t = ByteOf(0.6 * max);
    *left = 632;
    // left: the first column from 16 brighter than the threshold, 632 when none; right: the last
    // such column from 624 down, 8 when none. An all-dark profile therefore gives left 632 > right
    // 8 and is reported as crossed.
    for (int i = 16; i <= 631; ++i) {
        if (profile[i] > t) {
            *left = i;
            break;
        }
    }
    *right = 8;
    for (int i = 624; i >= 9; --i) {
        if (profile[i] > t) {
            *right = i;
            break;
        }
    }
    return *left > *right ? SPLICE_ENDFACE_CROSSED : 0;
}

// The X positions are stored before the Y profile is judged, so a Y fault leaves X updated and Y
// unchanged.
int GetEndfacePosFpga()
{
    int left = 0;
    int right = 0;
    uint8_t* table = GetTable_BrightWave();
    if (CalEndfacePosFpga(table + BrightWaveOffset(WAVE_X_HORIZONTAL), 0, &left, &right) != 0) {
        return SPLICE_ENDFACE_CROSSED;
    }
    _fbrGroup.graX.infL.fEndfacePos = static_cast<float>(left);
    _fbrGroup.graX.infR.fEndfacePos = static_cast<float>(right);
    std::printf("GetEndfacePosFpga\n");
    std::printf("XCam pBrightWave=%d,LeftEndfacePos=%d RightEndfacePos=%d\n ", ThresholdOf(_fbrGroup.graX.infL), left,
                right);
    // The Y horizontal profile sits at kWaveHorizontalOffsetY, where GetAllBrightWave puts it.
    if (CalEndfacePosFpga(table + kWaveHorizontalOffsetY, 0, &left, &right) != 0) {
        return SPLICE_ENDFACE_CROSSED;
    }
    _fbrGroup.graY.infL.fEndfacePos = static_cast<float>(left);
    _fbrGroup.graY.infR.fEndfacePos = static_cast<float>(right);
    std::printf("YCam pBrightWave=%d,LeftEndfacePos=%d RightEndfacePos=%d\n\n", ThresholdOf(_fbrGroup.graY.infL),
                left, right);
    return 0;
}

// Evaluate 0 stores four values as row 0-2 of a static table; any other value returns the largest
// of the four columns' spreads, each the largest minus the smallest of its three rows.
float DeduceFiberGap(const float* a, const float* b, const float* c, const float* d, int row, int evaluate)
{
    static float fTemp[3][4] = {};
    // All three rows must be stored again before each evaluation, because evaluating sorts the
    // table and overwrites the top of each column with its spread.
    if (evaluate == 0) {
        if (row < 0 || row > 2 || a == nullptr || b == nullptr || c == nullptr || d == nullptr) {
            return 0.0f;
        }
        fTemp[row][0] = *a;
        fTemp[row][1] = *b;
        fTemp[row][2] = *c;
        fTemp[row][3] = *d;
        return 0.0f;
    }
    float largest = 0.0f;
    for (int col = 0; col < 4; ++col) {
        for (int pos = 0; pos < 3; ++pos) {
            int best = pos;
            // Selection sort of each column, largest value first.
            for (int r = pos + 1; r < 3; ++r) {
                if (fTemp[r][col] > fTemp[best][col]) {
                    best = r;
                }
            }
            std::swap(fTemp[pos][col], fTemp[best][col]);
        }
        // Example: a column {5, 2, 3} sorts to {5, 3, 2} and gives a spread of 3.
        fTemp[0][col] = fTemp[0][col] - fTemp[2][col];
        if (col == 0 || fTemp[0][col] > largest) {
            largest = fTemp[0][col];
        }
    }
    return largest;
}

// ===========================================================================
// Core-line unit of the camera board and core offsets

namespace {

// Last results read from the unit; a refused read leaves them as they were.
FpgaCoreLineKB unitResult[2] = {};

// View 0 reads the X unit, any other view the Y unit.
void ReadUnit(int view)
{
    plat::DeviceBlockArg arg{&unitResult[view], sizeof(FpgaCoreLineKB)};
    plat::dev_ioctl(GetDeviceFd(PLAT_DEV_CAM), view == 0 ? plat::PLAT_CAM_X_CORE_KB : plat::PLAT_CAM_Y_CORE_KB, &arg);
}

// Intercepts are always copied, slopes only when asked, so GetFpgaB keeps the stored slopes.
void StoreUnitLines(APPFIBER_GRAPH& g, const FpgaCoreLineKB& kb, bool slopes)
{
    g.infL.fCoreB = kb.fLeftB;
    g.infR.fCoreB = kb.fRightB;
    if (slopes) {
        g.infL.fCoreK = kb.fLeftK;
        g.infR.fCoreK = kb.fRightK;
    }
}

// Row of the image's core line at a column: K times the column plus B.
float RowAt(const APPFIBER_INFO& image, float column) { return image.fCoreK * column + image.fCoreB; }

// The cladding's axis: midway between the upper and the lower cladding edge lines.
float CladRowAt(const APPFIBER_INFO& image, float column)
{
    return (image.fCladUpK * column + image.fCladUpB + image.fCladLowK * column + image.fCladLowB) / 2;
}

using LineRow = float (*)(const APPFIBER_INFO& image, float column);

constexpr int kCoreLineSettleMs = 80;   // the unit fits on the live picture after it is programmed

// For each view the column is the right image's end face plus shift, and the offset is the left
// line's row minus the right line's row there. Example: rows 240.5 and 238 give 2.5. A null output
// skips that view's store but not its print.
void OffsetAt(LineRow rowAt, float shift, bool print, float* x, float* y)
{
    const APPFIBER_GRAPH* views[2] = {&_fbrGroup.graX, &_fbrGroup.graY};
    float* out[2] = {x, y};
    for (int v = 0; v < 2; ++v) {
        float column = views[v]->infR.fEndfacePos + shift;
        float l = rowAt(views[v]->infL, column);
        float r = rowAt(views[v]->infR, column);
        if (print) {
            std::printf(v == 0 ? " XL %f  XR %f \n" : " YL %f  YR %f \n", l, r);
        }
        if (out[v] != nullptr) {
            *out[v] = l - r;
        }
    }
}

}  // namespace

// Halving keeps values below 512 within a byte. Example: a right end face at 400 gives a right
// span of (620 - 400) / 2 = 110. The band height is 30% of the cladding width, the left image's
// for X and the right image's for Y.
FpgaCoreLineRect MakeFpgaRect(const APPFIBER_GRAPH& view, bool yView)
{
    FpgaCoreLineRect rect{};
    rect.bRightCenter = ByteOf(view.infR.fCladCenter / 2);
    rect.bLeftCenter = ByteOf(view.infL.fCladCenter / 2);
    rect.bRightSpan = ByteOf((620 - view.infR.fEndfacePos) / 2);
    rect.bLeftSpan = ByteOf((view.infL.fEndfacePos - 20) / 2);
    rect.bShadow = ByteOf(view.infL.fShadowBright);
    rect.bBandHeight = ByteOf(0.3 * static_cast<double>(yView ? view.infR.fCladWidth : view.infL.fCladWidth));
    return rect;
}

// Needs the cladding centres and widths, end faces and shadow levels already in the record; X is
// programmed before Y.
void SetFpgaRect()
{
    int fd = GetDeviceFd(PLAT_DEV_CAM);
    FpgaCoreLineRect x = MakeFpgaRect(_fbrGroup.graX, false);
    plat::DeviceBlockArg ax{&x, sizeof x};
    plat::dev_ioctl(fd, plat::PLAT_CAM_X_CORE_RECT, &ax);
    FpgaCoreLineRect y = MakeFpgaRect(_fbrGroup.graY, true);
    plat::DeviceBlockArg ay{&y, sizeof y};
    plat::dev_ioctl(fd, plat::PLAT_CAM_Y_CORE_RECT, &ay);
}

void GetFpgaKB()
{
    ReadUnit(0);
    ReadUnit(1);
    StoreUnitLines(_fbrGroup.graX, unitResult[0], true);
    StoreUnitLines(_fbrGroup.graY, unitResult[1], true);
}

// The unit must be given its window and time to fit before its results are read, hence the wait
// between programming and reading.
void ReadCoreLines()
{
    SetFpgaRect();
    WaitMs(kCoreLineSettleMs);
    GetFpgaKB();
}

void GetFpgaB()
{
    ReadUnit(0);
    ReadUnit(1);
    StoreUnitLines(_fbrGroup.graX, unitResult[0], false);
    StoreUnitLines(_fbrGroup.graY, unitResult[1], false);
}

// Averages n reads of both units, each after an 80 ms wait, so n = 3 takes about 240 ms; n < 1
// leaves the record unchanged.
void GetFpgaKBEx(int n)
{
    if (n < 1) {
        return;
    }
    float sums[2][4] = {};
    for (int pass = 0; pass < n; ++pass) {
        WaitMs(kCoreLineSettleMs);
        for (int v = 0; v < 2; ++v) {
            ReadUnit(v);
            sums[v][0] += unitResult[v].fLeftB;
            sums[v][1] += unitResult[v].fLeftK;
            sums[v][2] += unitResult[v].fRightB;
            sums[v][3] += unitResult[v].fRightK;
        }
    }
    float count = static_cast<float>(n);
    for (int v = 0; v < 2; ++v) {
        FpgaCoreLineKB mean{sums[v][0] / count, sums[v][1] / count, sums[v][2] / count, sums[v][3] / count};
        StoreUnitLines(v == 0 ? _fbrGroup.graX : _fbrGroup.graY, mean, true);
    }
}

// A single saved set: a nonzero save copies the four images' core lines aside, zero restores them.
// A restore before any save writes zeros.
void PushAndPopKB(int save)
{
    static float savedK[4] = {};
    static float savedB[4] = {};
    APPFIBER_INFO* images[4] = {&_fbrGroup.graX.infL, &_fbrGroup.graX.infR, &_fbrGroup.graY.infL, &_fbrGroup.graY.infR};
    for (int i = 0; i < 4; ++i) {
        if (save != 0) {
            savedK[i] = images[i]->fCoreK;
            savedB[i] = images[i]->fCoreB;
        } else {
            images[i]->fCoreK = savedK[i];
            images[i]->fCoreB = savedB[i];
        }
    }
}

// Core-line offsets at the right end face, printed per view.
void CalCoreOffSet(float* x, float* y) { OffsetAt(RowAt, 0.0f, true, x, y); }

bool CalCladOffSet(float* x, float* y)
{
    // Either output pointer may be null; when false is returned neither is written.
    const APPFIBER_INFO* images[4] = {&_fbrGroup.graX.infL, &_fbrGroup.graX.infR, &_fbrGroup.graY.infL, &_fbrGroup.graY.infR};
    for (const APPFIBER_INFO* image : images) {
        if (!CladLinesMeasured(*image)) return false;   // never fitted, or the fit found too few points
    }
    OffsetAt(CladRowAt, 0.0f, false, x, y);
    return true;
}

// Core-line offsets 10 columns past the right end face, not printed.
void CalFusionOffSet(float* x, float* y) { OffsetAt(RowAt, 10.0f, false, x, y); }

// Rebases each intercept from a column 48 inside the end face (end face - 48 left, + 48 right) to
// column 0, so RowAt at that column gives the former intercept. Each call shifts again, so it must
// run once per reading.
int CalibrationNearByFpgaKb()
{
    APPFIBER_INFO* images[4] = {&_fbrGroup.graX.infL, &_fbrGroup.graX.infR, &_fbrGroup.graY.infL, &_fbrGroup.graY.infR};
    for (int i = 0; i < 4; ++i) {
        APPFIBER_INFO& image = *images[i];
        float column = (i % 2 == 0) ? image.fEndfacePos - 48 : image.fEndfacePos + 48;
        image.fCoreB = image.fCoreB - image.fCoreK * column;
    }
    return 0;
}

// The vertex row of a parabola fitted to the five profile rows around the cladding midpoint; those
// rows must lie inside the profile.
void CalKBNearByFpga(const uint8_t* profile, APPFIBER_INFO* image)
{
    uint8_t t = ThresholdOf(*image);
    int down = FindVLineDownEdge(profile, t);
    int up = FindVLineUpEdge(profile, t);
    int centre = (up + down) / 2;
    float samples[5];
    for (int i = 0; i < 5; ++i) {
        samples[i] = profile[centre - 2 + i];
    }
    float c0 = 0.0f;
    float c1 = 0.0f;
    float c2 = 0.0f;
    FitConicEx(samples, 2, &c0, &c1, &c2);
    // A flat stripe has no vertex: the row stays at the centre.
    float row = static_cast<float>(centre);
    if (c2 != 0.0f) {
        // The vertex lies at -c1 / (2 c2). Example: samples {100, 140, 160, 150, 110} give c1 = 3
        // and c2 of about -13.57, so the row is the centre + 0.11.
        float shift = c1 / (c2 * -2);
        if (std::isfinite(shift)) {
            row = static_cast<float>(centre) + shift;
        }
    }
    image->fCoreB = row;
    std::printf("iCenter=%f\n", row);
}

// Uses the four end profiles placed by SetMidBrightPos, as last fetched into the table.
int GetCoreBNearbyFpga()
{
    CalKBNearByFpga(ProfileOf(WAVE_X_LEFT_END), &_fbrGroup.graX.infL);
    CalKBNearByFpga(ProfileOf(WAVE_X_RIGHT_END), &_fbrGroup.graX.infR);
    CalKBNearByFpga(ProfileOf(WAVE_Y_LEFT_END), &_fbrGroup.graY.infL);
    CalKBNearByFpga(ProfileOf(WAVE_Y_RIGHT_END), &_fbrGroup.graY.infR);
    return 0;
}

// ===========================================================================
// Camera exposure calibration

namespace {

// Word written to the LED device before the exposure loop starts.
constexpr uint32_t kIlluminationOn = 0x00807F7F;
// Exposure is a 13-bit value split across registers 3 (high byte) and 4 (low byte).
constexpr int kExposureMax = 8191;
// A brightness within target ± 4 counts as reached.
constexpr uint8_t kBrightTolerance = 4;
// Upper bound on loop passes; with a 100 ms wait after each write, two unsettled cameras take
// about 25.6 s at most.
constexpr int kMonitorPasses = 128;
// Places of the exposure registers 3 and 4 in the factory camera tables.
constexpr int kExposureByteX = 5;
constexpr int kExposureByteY = 27;

// Set once a run finishes or is skipped for a visible fibre or an open cover; BrightMonitor then
// returns at once until called with force.
uint8_t bComplete = 0;

int ReadCameraBrightness(uint8_t camera)
{
    // Camera 1 reads the X brightness register, any other value the Y one; the brightness is bits
    // 8-15 of the returned word.
    uint32_t word = camera == 1 ? plat::PLAT_REG_XCAM_BRIGHT : plat::PLAT_REG_YCAM_BRIGHT;
    plat::dev_ioctl(GetDeviceFd(PLAT_DEV_MSC), plat::PLAT_MISC_READ_REG, &word);
    return static_cast<int>((word >> 8) & 0xFFU);
}

}  // namespace

int CheckBrightnessEx(uint8_t camera, uint8_t target, uint8_t tolerance, int* error)
{
    // The error is target minus brightness, so a dark picture gives a positive error. Example:
    // target 120, brightness 110, tolerance 4 give error 10 and return 0.
    int b = ReadCameraBrightness(camera == 1 ? 1 : 2);
    if (error != nullptr) {
        *error = target - b;
    }
    return (b >= target - tolerance && b <= target + tolerance) ? 1 : 0;
}

void AdjustExposeSpeed(int error, uint16_t* exposure, float* gain, uint8_t* history)
{
    // The history keeps the signs of the last four errors, newest in bit 0 (1 for too dark).
    // Alternating patterns cut the gain: 1010 halves it, 0101 takes 70% of it, 1101 takes 90%.
    uint8_t h = static_cast<uint8_t>(*history * 2);
    if (error > 0) {
        h = static_cast<uint8_t>(h + 1);
    }
    h &= 0x0F;
    *history = h;
    if (h == 10) {
        *gain = *gain * 0.5f;
    } else if (h == 13) {
        *gain = static_cast<float>(*gain * 0.9);
    } else if (h == 5) {
        *gain = static_cast<float>(*gain * 0.7);
    }
    // Example: error 10 with gain 0.25 gives a step of 2, so exposure 1000 becomes 1002. A sum
    // below 0 becomes 1 and one above 8191 becomes 8191.
    int step = Trunc(static_cast<float>(error) * *gain);
    int value = *exposure + step;
    if (value < 0) {
        value = 1;
    } else if (value > kExposureMax) {
        value = kExposureMax;
    }
    *exposure = static_cast<uint16_t>(value);
}

int BrightMonitor(uint8_t force)
{
    // force clears the completion flag so a new calibration can run.
    if (force != 0) {
        bComplete = 0;
    }
    if (bComplete != 0) {
        return 0;
    }
    TABLEFACTORYSYS sys{};
    // A failed table read or a zero lMonitorLedBright returns without setting bComplete, so the
    // next call checks again.
    if (GetTable_FactSys(&sys) != 0 || sys.lMonitorLedBright == 0) {
        return 0;
    }
    uint8_t visible = 0;
    GetFiberVisible(&visible);
    // A fibre in place or an open cover ends the monitor as complete without calibrating.
    if (visible != 0) {
        bComplete = 1;
        std::printf("BrightMonitor: FiberVisible\n");
        return 0;
    }
    if (GetCoverStatus() != 0) {
        bComplete = 1;
        std::printf("BrightMonitor: CoverOpened\n");
        return 0;
    }
    uint32_t led = kIlluminationOn;
    plat::dev_ioctl(GetDeviceFd(PLAT_DEV_LED), plat::PLAT_LED_SET, &led);

    struct CameraRun {
        uint8_t camera;
        uint8_t target;
        uint16_t exposure = 0;
        float gain = 0.25f;
        uint8_t history = 0;
        bool done = false;
    };
    // Targets are the low bytes of the factory light values; gain and history start afresh for
    // each camera.
    CameraRun runs[2] = {{kCameraX, static_cast<uint8_t>(sys.lXLightVal & 0xFF)},
                         {kCameraY, static_cast<uint8_t>(sys.lYLightVal & 0xFF)}};
    // Each camera starts from the exposure currently in its registers 3 and 4.
    for (CameraRun& run : runs) {
        uint8_t high = 0;
        uint8_t low = 0;
        ReadCameraReg(run.camera, 3, &high);
        ReadCameraReg(run.camera, 4, &low);
        run.exposure = static_cast<uint16_t>(high * 256 + low);
    }
    // Cameras are adjusted in turn each pass; a camera that has reached its band is no longer
    // touched.
    for (int pass = 0; pass < kMonitorPasses && !(runs[0].done && runs[1].done); ++pass) {
        for (CameraRun& run : runs) {
            if (run.done) {
                continue;
            }
            int error = 0;
            // The brightness is read after the 100 ms wait that followed this camera's previous
            // write.
            run.done = CheckBrightnessEx(run.camera, run.target, kBrightTolerance, &error) != 0;
            if (!run.done) {
                AdjustExposeSpeed(error, &run.exposure, &run.gain, &run.history);
                WriteCameraReg(run.camera, 3, static_cast<uint8_t>(run.exposure >> 8));
                WriteCameraReg(run.camera, 4, static_cast<uint8_t>(run.exposure & 0xFF));
                WaitMs(100);
            }
        }
    }
    // Only cameras that reached their band have their exposure saved; table 0 is X, table 1 Y.
    for (int i = 0; i < 2; ++i) {
        if (!runs[i].done) {
            continue;
        }
        uint8_t table[kE2promPageSize] = {};
        if (GetTable_FactCamera(static_cast<uint8_t>(i), table) != 0) {
            continue;
        }
        // Bytes 5-6 of the X table or 27-28 of the Y table receive the exposure, high byte first.
        int at = i == 0 ? kExposureByteX : kExposureByteY;
        table[at] = static_cast<uint8_t>(runs[i].exposure >> 8);
        table[at + 1] = static_cast<uint8_t>(runs[i].exposure & 0xFF);
        SetTable_FactCamera(static_cast<uint8_t>(i), table);
    }
    // Marked complete even when a camera ran out of passes.
    bComplete = 1;
    std::printf("BrightMonitor Over\n");
    return 0;
}

// ===========================================================================
// Arc brightness and arc value correction

int32_t g_fiber_arc_bright[4] = {0, 0, 0, 0};

namespace {

// The band spans columns 8-631.
constexpr int kArcBandFirstColumn = 8;
constexpr int kArcBandColumns = 624;
// Largest allowed difference between the X and Y means.
constexpr int kViewsDisagree = 50;

void ReportBadArgument(const char* name, int line, int result, const char* text)
{
    std::printf("[%s][line=%d][return=%d]:%s\n", name, line, result, text);
}

// Area brightness of rows first..last of the band, 0 (reported) when the rows are not a
// band of the frame.
uint8_t BandArcBright(const uint8_t* frame, int first, int last)
{
    // Rows first..last inclusive; the column means go to a buffer one frame row long.
    uint8_t buffer[kFrameW];
    if (first < 0 || last < first || last >= kFrameH) {
        ReportBadArgument("CalcAreaArcBrightAvg", __LINE__, 0, "para was wrong!");
        return 0;
    }
    return CalcAreaArcBrightAvg(frame, buffer, static_cast<uint16_t>(first), kArcBandFirstColumn, kArcBandColumns,
                                static_cast<uint16_t>(last - first + 1));
}

}  // namespace

// Column means over the rows, then the mean of the columns brighter than 45% of (max + min).
// Example: column means from 20 to 200 set the threshold at 99, and the result is the mean of the
// columns above 99; an area whose means are all 0 returns 0.
uint8_t CalcAreaArcBrightAvg(const uint8_t* frame, uint8_t* buffer, uint16_t firstRow, uint16_t firstColumn,
                             uint16_t columnCount, uint16_t rowCount)
{
    // An empty area has no mean either.
    if (frame == nullptr || buffer == nullptr || firstRow + rowCount > kFrameH ||
        firstColumn + columnCount > kFrameW || rowCount == 0 || columnCount == 0) {
        ReportBadArgument("CalcAreaArcBrightAvg", __LINE__, 0, "para was wrong!");
        return 0;
    }
    for (int c = 0; c < columnCount; ++c) {
        int sum = 0;
        for (int r = 0; r < rowCount; ++r) {
            sum += frame[(firstRow + r) * kFrameW + firstColumn + c];
        }
        buffer[c] = static_cast<uint8_t>(sum / rowCount);
    }
    int max = 0;
    int min = 255;
    for (int c = 0; c < columnCount; ++c) {
        max = std::max<int>(max, buffer[c]);
        min = std::min<int>(min, buffer[c]);
    }
    int threshold = Trunc((max + min) * 0.45);
    int sum = 0;
    int count = 0;
    for (int c = 0; c < columnCount; ++c) {
        if (buffer[c] > threshold) {
            sum += buffer[c];
            ++count;
        }
    }
    return count == 0 ? 0 : static_cast<uint8_t>(sum / count);
}

// Mask bit 0 measures X and bit 1 Y, each on its left image: an upper band from the cladding top
// to the core top and a lower band from the core bottom to the cladding bottom, so those edges
// must have been measured.
uint8_t CalcCameraBrightAvg(uint8_t mask, APPFIBER_STRUCT* fibre, uint8_t upperOnly)
{
    if (fibre == nullptr) {
        return 0;
    }
    int meanX = 0;
    int meanY = 0;
    int views = 0;
    static const char* const formats[4] = {
        "##########X_fiber_up:%d ###########\n", "#########X_fiber_down:%d ########\n",
        "##########Y_fiber_up:%d ###########\n", "#########Y_fiber_down:%d ########\n"};
    for (int v = 0; v < 2; ++v) {
        if ((mask & (1U << v)) == 0) {
            continue;
        }
        const APPFIBER_INFO& left = v == 0 ? fibre->graX.infL : fibre->graY.infL;
        const uint8_t* frame = GetGraphicsEntry(static_cast<int8_t>(v + 1));
        g_fiber_arc_bright[2 * v] = BandArcBright(frame, left.iCladUp, left.iCoreUp);
        std::printf(formats[2 * v], g_fiber_arc_bright[2 * v]);
        g_fiber_arc_bright[2 * v + 1] = BandArcBright(frame, left.iCoreDown, left.iCladDown);
        std::printf(formats[2 * v + 1], g_fiber_arc_bright[2 * v + 1]);
        int mean = Trunc((g_fiber_arc_bright[2 * v] + g_fiber_arc_bright[2 * v + 1]) * 0.5);
        (v == 0 ? meanX : meanY) = mean;
        ++views;
    }
    // With upperOnly the upper-band values replace the view means, whichever views the mask
    // selected.
    if (upperOnly != 0) {
        meanX = g_fiber_arc_bright[0];
        meanY = g_fiber_arc_bright[2];
    }
    // Views more than 50 apart give 0 and leave the record unchanged. With one view selected the
    // other mean stays 0, so a selected mean above 50 also gives 0.
    if (std::abs(meanX - meanY) > kViewsDisagree) {
        return 0;
    }
    // The sum is divided by the number of views measured.
    int result = views == 0 ? 0 : (meanX + meanY) / views;
    // When written, the record's band brightnesses average both views' entries of the global
    // array, including entries kept from an earlier call for a view not measured now.
    fibre->bArcBrightUp = ByteOf((g_fiber_arc_bright[0] + g_fiber_arc_bright[2]) * 0.5);
    fibre->bArcBrightDown = ByteOf((g_fiber_arc_bright[1] + g_fiber_arc_bright[3]) * 0.5);
    std::printf("++camera average bright value is %d, x %d, y %d\n", result & 0xFF, meanX & 0xFF, meanY & 0xFF);
    return static_cast<uint8_t>(result);
}

uint8_t CalCompensationgBright(uint8_t current, APPFIBER_STRUCT* /*fibre*/)
{
    // Rounded weighted mean of 9/13 of the stored value and 4/13 of the new one. Example: stored
    // 130 and current 156 give 90 + 48 = 138, which becomes the stored value.
    float value = static_cast<float>(CompensationBright) * 9 / 13 + static_cast<float>(current) * 4 / 13;
    uint8_t next = static_cast<uint8_t>(Trunc(value + 0.5));
    std::printf("calCurBright %d ,CompensationBright  %d  bCurArcBright%d \n", next, CompensationBright, current);
    CompensationBright = next;
    return next;
}

void AdjustStandardArcValueByBright()
{
    TABLEFACTORYSYS sys{};
    if (GetTable_FactSys(&sys) != 0) {
        return;
    }
    // lArcCaliResult is stored offset by 10000; the correction works on the value without it.
    int standard = sys.bArcCompensationResult;
    int current = infoCurrInfo.bCurArcBright;
    int value = sys.lArcCaliResult - 10000;
    // No correction without a measured brightness, with a standard of 0 or 255, or with a fuse arc
    // time of 1500 or less.
    if (current == 0 || standard == 0 || standard == 255 || infoCurrInfo.splCurrMode.arcFuseArc.wTimeCount <= 1500) {
        return;
    }
    static const float weights[3] = {4.0f, 0.1018f, 0.002f};
    float d = static_cast<float>(standard - current);
    float sum = 0.0f;
    // Differences within ±4 add nothing, yet the clamped value is still written back. Otherwise
    // the correction is 4 d + 0.1018 d^2 + 0.002 d^3: d = 10 gives 40 + 10.18 + 2 = 52.18, so 52
    // is added.
    if (d > 4 || d < -4) {
        float power = 1.0f;
        for (int i = 0; i < 3; ++i) {
            power = power * d;
            std::printf("@@@@@@@@@ftmp %f  fWight %f \n", power, weights[i]);
            sum = sum + weights[i] * power;
        }
        // A successful splice allows -200..500, otherwise -50..100.
        if (infoCurrInfo.iSpliceSuccessFlag != 0) {
            sum = std::clamp(sum, -200.0f, 500.0f);
        } else {
            sum = std::clamp(sum, -50.0f, 100.0f);
        }
        std::printf("@@@@@@fCalResult %f  delta %f \n", sum, d);
    }
    value = value + Trunc(sum);
    // The corrected value is kept within 100..4000 before the offset is put back.
    if (value <= 99) {
        value = 100;
    } else if (value > 4000) {
        value = 4000;
    }
    sys.lArcCaliResult = static_cast<uint16_t>(value) + 10000;
    std::printf("++adjust arc value %d, standard bright %d, current bright %d\n", value, standard, current);
    SetTable_FactSys(&sys);
}

// Keeps the points whose column lies within tolerance of a trimmed mean, packed to the front, and
// ends the list with a zero point at index kept, so the array needs room for n + 1 points.
// Example: columns {100, 101, 102, 130}, tolerance 5: the mean 108 drops 130 (mean 101), then 100
// (mean 101), and 100, 101, 102 are kept.
int FilterData(EdgePoint* points, int n, int tolerance)
{
    if (points == nullptr || n <= 1) {
        return 0;
    }
    auto deviation = [](unsigned column, unsigned mean) {
        return std::abs(static_cast<long>(column) - static_cast<long>(mean));
    };
    unsigned sum = 0;
    for (int i = 0; i < n; ++i) {
        sum += points[i].wColumn;
    }
    // Unsigned integer means, rounded down.
    unsigned mean = sum / static_cast<unsigned>(n);
    if (n > 2) {
        // Leave out the two most outlying points from the mean.
        int i1 = 0;
        long d1 = 0;
        for (int i = 0; i < n; ++i) {
            long d = deviation(points[i].wColumn, mean);
            if (d > d1) {
                i1 = i;
                d1 = d;
            }
        }
        sum -= points[i1].wColumn;
        mean = sum / static_cast<unsigned>(n - 1);
        int i2 = i1 == 0 ? 1 : 0;
        long d2 = 0;
        for (int i = 0; i < n; ++i) {
            long d = deviation(points[i].wColumn, mean);
            if (i != i1 && d > d2) {
                i2 = i;
                d2 = d;
            }
        }
        sum -= points[i2].wColumn;
        mean = sum / static_cast<unsigned>(n - 2);
    }
    // The limit is strict: a point exactly tolerance away is dropped.
    long limit = std::abs(static_cast<long>(tolerance));
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (deviation(points[i].wColumn, mean) < limit) {
            points[kept++] = points[i];
        }
    }
    points[kept] = EdgePoint{0, 0};
    return kept;
}

// ===========================================================================
// Column-band profiles of the frames

namespace {

// The shared profile table of GetVertBrightArray (entries 0-7 and 472-479 stay 0).
float VertArray[kFrameH] = {};

// Only cameras 1 (X) and 2 (Y) have frames; other values give null.
const uint8_t* FrameOf(uint8_t camera)
{
    return camera == 1 || camera == 2 ? GetGraphicsEntry(static_cast<int8_t>(camera)) : nullptr;
}

// The band must start at or after kColFirst, be at least one column wide and end by kColEnd.
bool BandValid(uint16_t column, uint16_t width) { return column >= kColFirst && width >= 1 && column + width <= kColEnd; }

// Visits the blocks of a band: fn(start row, block sum, pixel count). A block that would
// run past the last frame row is cut at it.
template <typename Fn>
bool ForEachBlock(uint8_t camera, uint16_t column, uint16_t width, uint16_t step, Fn fn)
{
    const uint8_t* frame = FrameOf(camera);
    if (frame == nullptr || !BandValid(column, width) || step < 1 || step > 464) {
        return false;
    }
    // Blocks start at kRowFirst every step rows through kRowLast; fn receives each block's start
    // row, pixel sum and pixel count.
    for (int r = kRowFirst; r <= kRowLast; r += step) {
        // A block running past the last frame row is cut there, so its pixel count is smaller.
        int end = std::min(r + step, kFrameH);
        int32_t sum = 0;
        for (int y = r; y < end; ++y) {
            const uint8_t* row = frame + y * kFrameW + column;
            for (int j = 0; j < width; ++j) {
                sum += row[j];
            }
        }
        fn(r, sum, width * (end - r));
    }
    return true;
}

struct BlockStats {
    int min = 0;
    int max = 0;
    int64_t sum = 0;
    int blocks = 0;
    int inLevel = 0;
};

// Integer block means with their minimum, maximum, sum and count, and how many means lie within 44
// of level. Example: level 100 counts means 56-144.
bool IntegerBlockStats(uint8_t camera, uint16_t column, uint16_t width, uint16_t step, int level, BlockStats* out)
{
    BlockStats s;
    bool ok = ForEachBlock(camera, column, width, step, [&](int, int32_t sum, int pixels) {
        int m = sum / pixels;
        if (s.blocks == 0) {
            s.min = s.max = m;
        } else {
            s.min = std::min(s.min, m);
            s.max = std::max(s.max, m);
        }
        s.sum += m;
        ++s.blocks;
        if (level - m >= -44 && level - m <= 44) {
            ++s.inLevel;
        }
    });
    *out = s;
    return ok;
}

// Row + c1 / (c0 x -2) from the parabola through the three samples around the row; the
// row itself when that value has no finite shift.
float ThreePointFloat(const float* profile, int row)
{
    float c0 = 0.0f;
    float c1 = 0.0f;
    float c2 = 0.0f;
    FitConic(profile + row - 1, 1, &c0, &c1, &c2);
    float shift = c0 != 0.0f ? c1 / (c0 * -2) : 0.0f;
    return std::isfinite(shift) ? static_cast<float>(row) + shift : static_cast<float>(row);
}

double ThreePointDouble(const float* profile, int row)
{
    float c0 = 0.0f;
    float c1 = 0.0f;
    float c2 = 0.0f;
    FitConic(profile + row - 1, 1, &c0, &c1, &c2);
    double shift = c0 != 0.0f ? c1 / (c0 * -2.0) : 0.0;
    return std::isfinite(shift) ? row + shift : row;
}

}  // namespace

// Each block mean is written at the block's start row in the shared static array, so with a step
// above 1 the rows between keep values from earlier calls, and the next call overwrites this
// profile.
int GetVertBrightArray(uint8_t camera, uint16_t column, uint16_t width, uint16_t step, float** profile)
{
    if (profile == nullptr) {
        return -1;
    }
    bool ok = ForEachBlock(camera, column, width, step, [&](int r, int32_t sum, int pixels) {
        VertArray[r] = static_cast<float>(sum) / static_cast<float>(pixels);
    });
    if (!ok) {
        return -1;
    }
    *profile = VertArray;
    return 0;
}

// The same block means written into the caller's array at each block's start row; the array must
// cover the frame rows.
int GetVertBrightWave(uint8_t camera, uint16_t column, uint16_t width, uint16_t step, float* dst)
{
    if (dst == nullptr) {
        return -1;
    }
    bool ok = ForEachBlock(camera, column, width, step, [&](int r, int32_t sum, int pixels) {
        dst[r] = static_cast<float>(sum) / static_cast<float>(pixels);
    });
    return ok ? 0 : -1;
}

namespace {

// One byte result of the integer block statistics of a band; -1 for a bad argument.
template <typename Pick>
int BlockByte(uint8_t camera, uint16_t column, uint16_t width, uint16_t step, uint8_t* out, Pick pick)
{
    BlockStats s;
    if (out == nullptr || !IntegerBlockStats(camera, column, width, step, 0, &s)) {
        return -1;
    }
    *out = static_cast<uint8_t>(pick(s));
    return 0;
}

}  // namespace

int GetVertBrightAvg(uint8_t camera, uint16_t column, uint16_t width, uint16_t step, uint8_t* mean)
{
    // Integer mean of the block means, cut to a byte.
    return BlockByte(camera, column, width, step, mean, [](const BlockStats& s) { return s.sum / s.blocks; });
}

int GetVertBrightErr(uint8_t camera, uint16_t column, uint16_t width, uint16_t step, uint8_t* contrast)
{
    // Spread (max - min) of the block means.
    return BlockByte(camera, column, width, step, contrast, [](const BlockStats& s) { return s.max - s.min; });
}

// The spread as GetVertBrightErr, plus, when count is not null, how many block means lie within 44
// of level.
int GetVertBrightErrEx(uint8_t camera, uint16_t column, uint16_t width, uint16_t step, uint8_t level,
                       uint8_t* contrast, uint16_t* count)
{
    BlockStats s;
    if (contrast == nullptr || !IntegerBlockStats(camera, column, width, step, level, &s)) {
        return -1;
    }
    *contrast = static_cast<uint8_t>(s.max - s.min);
    if (count != nullptr) {
        *count = static_cast<uint16_t>(s.inLevel);
    }
    return 0;
}

int GetVertBrightMin(uint8_t camera, uint16_t column, uint16_t width, uint16_t step, uint8_t* minimum)
{
    return BlockByte(camera, column, width, step, minimum, [](const BlockStats& s) { return s.min; });
}

// Mean over the band's columns of each column's brightest row in kRowFirst..kRowLast.
int GetVertBrightMax(uint8_t camera, uint16_t column, uint16_t width, uint8_t* maximum)
{
    const uint8_t* frame = FrameOf(camera);
    if (frame == nullptr || maximum == nullptr || !BandValid(column, width)) {
        return -1;
    }
    int sum = 0;
    for (int j = column; j < column + width; ++j) {
        int best = 0;
        for (int r = kRowFirst; r <= kRowLast; ++r) {
            best = std::max<int>(best, frame[r * kFrameW + j]);
        }
        sum += best;
    }
    *maximum = static_cast<uint8_t>(sum / width);
    return 0;
}

// For each of count columns, the integer mean of the 28 rows centre - 14 to centre + 13.
int GetCladCenterWave(uint8_t camera, uint16_t centreRow, uint16_t column, uint16_t count, uint8_t* trace)
{
    const uint8_t* frame = FrameOf(camera);
    // The 28 rows centre - 14 .. centre + 13 must lie inside the frame as well.
    if (frame == nullptr || trace == nullptr || centreRow < 14 || centreRow > kFrameH - 14 || column < kColFirst ||
        column > kColEnd || count < 1 || column + count > kColEnd) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        int sum = 0;
        for (int r = centreRow - 14; r <= centreRow + 13; ++r) {
            sum += frame[r * kFrameW + column + i];
        }
        trace[i] = static_cast<uint8_t>(sum / 28);
    }
    return 0;
}

// Counts pixels more than 30 above their row mean between the cladding top and core top (5 and 6
// rows in), then separately between core bottom and cladding bottom; more than 4 in either band
// gives -1. The camera's left image supplies the edges whichever side is measured.
int GetCladHorBrightErr(uint8_t camera, uint16_t column, int width, APPFIBER_STRUCT* fibre)
{
    const uint8_t* frame = FrameOf(camera);
    // The band must lie inside the frame row.
    if (frame == nullptr || fibre == nullptr || column < kColFirst || column > kColEnd || width <= 0 ||
        column + width > kFrameW) {
        return -1;
    }
    const APPFIBER_INFO& image = camera == 1 ? fibre->graX.infL : fibre->graY.infL;
    auto spotsInRow = [&](int r) {
        if (r < 0 || r >= kFrameH) {
            return 0;
        }
        const uint8_t* row = frame + r * kFrameW + column;
        int sum = 0;
        for (int j = 0; j < width; ++j) {
            sum += row[j];
        }
        int mean = sum / width;
        int spots = 0;
        for (int j = 0; j < width; ++j) {
            if (row[j] - mean > 30) {
                ++spots;
            }
        }
        return spots;
    };
    int count = 0;
    for (int r = image.iCladUp + 5; r <= image.iCoreUp - 6; ++r) {
        count += spotsInRow(r);
        if (count > 4) {
            return -1;
        }
    }
    count = 0;
    for (int r = image.iCladDown - 5; r >= image.iCoreDown + 6; --r) {
        count += spotsInRow(r);
        if (count > 4) {
            return -1;
        }
    }
    return 0;
}

// Finds the first run of 11 samples below threshold walking from from towards to (to excluded) and
// gives the run's first row. Example: walking down from 8 with rows 100-110 dark gives 100. No
// run, or from equal to to, gives 1 with row untouched.
int GetLessBrightBorder(const float* profile, float threshold, uint16_t from, uint16_t to, uint16_t* row)
{
    if (profile == nullptr || row == nullptr || from < 8 || from > 472 || to < 8 || to > 472) {
        return -1;
    }
    int dir = from < to ? 1 : -1;
    int run = 0;
    for (int i = from; i != to; i += dir) {
        run = profile[i] < threshold ? run + 1 : 0;
        if (run >= 11) {
            *row = static_cast<uint16_t>(i - 10 * dir);
            return 0;
        }
    }
    return 1;
}

namespace {

// Sum of |p - next[j + 1]| + |next[j] - row[j + 1]| over the pixels p = row[j] above 16
// whose second difference is below 64, and their count, for j in [first, last].
struct RobertsSum {
    uint64_t sum = 0;
    uint64_t count = 0;
};

// Scalar path, also used for the columns the vector loop leaves over.
void AddRobertsPixel(const uint8_t* row, const uint8_t* next, int j, RobertsSum* acc)
{
    const int p = row[j];
    const int d2 = std::abs(next[j] - row[j + 1]);
    if (p > 16 && d2 < 64) {
        acc->sum += static_cast<uint64_t>(std::abs(p - next[j + 1]) + d2);
        ++acc->count;
    }
}

void AddRobertsRow(const uint8_t* row, const uint8_t* next, int first, int last, RobertsSum* acc)
{
    int j = first;
#if defined(__SSE2__)
    // Sixteen pixels at a time: absolute differences and masks on bytes, the masked
    // values summed exactly into 64-bit lanes.
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    const __m128i pMin = _mm_set1_epi8(17);
    const __m128i dMax = _mm_set1_epi8(63);
    __m128i sum = zero;
    __m128i count = zero;
    // Each block reads up to column last + 1, no further than the scalar path reads.
    for (; j + 15 <= last; j += 16) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j + 1));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + j));
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + j + 1));
        const __m128i d1 = _mm_or_si128(_mm_subs_epu8(p, q), _mm_subs_epu8(q, p));
        const __m128i d2 = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
        // max(p, 17) == p is p >= 17, the scalar p > 16; min(d2, 63) == d2 is d2 <= 63, the scalar
        // d2 < 64.
        const __m128i bright = _mm_cmpeq_epi8(_mm_max_epu8(p, pMin), p);
        const __m128i smooth = _mm_cmpeq_epi8(_mm_min_epu8(d2, dMax), d2);
        const __m128i use = _mm_and_si128(bright, smooth);
        // _mm_sad_epu8 against zero adds each 8-byte half into a 64-bit lane, so the sums cannot
        // overflow.
        sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_and_si128(d1, use), zero));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_and_si128(d2, use), zero));
        count = _mm_add_epi64(count, _mm_sad_epu8(_mm_and_si128(use, one), zero));
    }
    alignas(16) uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
    acc->sum += lanes[0] + lanes[1];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), count);
    acc->count += lanes[0] + lanes[1];
#endif
    for (; j <= last; ++j) {
        AddRobertsPixel(row, next, j, acc);
    }
}

}  // namespace

// Mean of the gradient sum over rows kRowFirst..kRowLast and columns first..last; each row also
// reads the next row and column last + 1.
int GetFocusDegreeValue(uint8_t camera, uint16_t first, uint16_t last, float* degree)
{
    const uint8_t* frame = FrameOf(camera);
    if (frame == nullptr || degree == nullptr || first >= last || first < 8 || last > 632) {
        return -1;
    }
    RobertsSum acc;
    for (int r = kRowFirst; r <= kRowLast; ++r) {
        const uint8_t* row = frame + r * kFrameW;
        AddRobertsRow(row, row + kFrameW, first, last, &acc);
    }
    // No counted pixel: no sharpness.
    *degree = acc.count == 0 ? 0.0f : static_cast<float>(acc.sum) / static_cast<float>(acc.count);
    return 0;
}

// Fits column = k row + b to the points up to the first with a zero column or row, or
// kEdgePointMax; centre is the midpoint of the first and last point's rows. Example: (row 100, col
// 300), (110, 301), (120, 302) give k = 0.1, b = 290, centre 110.
int GetLeastSquareEndface(const EdgePoint* points, double* k, double* centre, double* b)
{
    if (points == nullptr || k == nullptr || centre == nullptr || b == nullptr) {
        return -1;
    }
    uint32_t n = 0;
    uint32_t sx = 0;
    uint32_t sy = 0;
    uint32_t sxx = 0;
    uint32_t sxy = 0;
    while (n < kEdgePointMax && points[n].wColumn != 0 && points[n].wRow != 0) {
        uint32_t x = points[n].wRow;
        uint32_t y = points[n].wColumn;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        ++n;
    }
    // Nothing to fit.
    if (n == 0) {
        return -1;
    }
    double dn = n;
    double den = dn * sxx - static_cast<double>(sx) * sx;
    // All points on one row: the face is taken square at their mean column.
    *k = den != 0.0 ? (dn * sxy - static_cast<double>(sx) * sy) / den : 0.0;
    *b = (sy - *k * sx) / dn;
    *centre = (static_cast<double>(points[0].wRow) + points[n - 1].wRow) / 2;
    return 0;
}

void FitConic(const float* samples, int half, float* c0, float* c1, float* c2)
{
    FitParabola(samples, half, false, c0, c1, c2);
}

// ===========================================================================
// Clad on the frames

namespace {

// Order X-left, X-right, Y-left, Y-right; the profile field is 0 because these loops read frames,
// not board profiles.
constexpr ProfileImage kCameraOrder[4] = {{1, 1, 0}, {1, 2, 0}, {2, 1, 0}, {2, 2, 0}};

bool ValidImage(uint8_t camera, uint8_t side) { return (camera == 1 || camera == 2) && (side == 1 || side == 2); }

// Outer border rows of a band profile by the dark-run searches (219 when a search finds no run).
int RunBorders(const float* p, float t, uint16_t bottom, uint16_t* upper, uint16_t* lower)
{
    // Both searches run over the band profile: from row 8 down to bottom and from bottom back up
    // to 8.
    if (GetLessBrightBorder(p, t, 8, bottom, upper) != 0 || GetLessBrightBorder(p, t, bottom, 8, lower) != 0) {
        return SPLICE_NO_CLAD_BORDER;
    }
    return 0;
}

// Profile of an image's band and the first dark rows from the top and from row 471:
// 0, -1 for a bad image or band, 219 without a dark run.
int BandBorders(uint8_t camera, uint8_t side, uint16_t column, uint16_t width, float** profile, uint16_t* up,
                uint16_t* low)
{
    // A one-row step, so every profile row is filled.
    if (!ValidImage(camera, side) || GetVertBrightArray(camera, column, width, 1, profile) != 0) {
        return -1;
    }
    return RunBorders(*profile, ImageOf(camera, side).fShadowBright, 471, up, low);
}

// Upper and lower rows of CalcSingleClad: run borders walked out to a non-strict maximum.
int SingleCladRows(uint8_t camera, uint8_t side, float** profile, int* upper, int* lower)
{
    float* p = nullptr;
    uint16_t up = 0;
    uint16_t low = 0;
    // Left band columns 8-39, right band 599-630.
    int code = BandBorders(camera, side, side == 1 ? 8 : 599, 32, &p, &up, &low);
    if (code != 0) {
        return code;
    }
    int r = up;
    // Walks outward from each run border to a row at least as bright as both neighbours; reaching
    // row 8 or 471 gives SPLICE_CLAD_INVERTED.
    while (r > 8 && !(p[r + 1] <= p[r] && p[r - 1] <= p[r])) {
        --r;
    }
    if (r <= 8) {
        return SPLICE_CLAD_INVERTED;
    }
    int s = low;
    while (s < 471 && !(p[s + 1] <= p[s] && p[s - 1] <= p[s])) {
        ++s;
    }
    if (s >= 471) {
        return SPLICE_CLAD_INVERTED;
    }
    *profile = p;
    *upper = r;
    *lower = s;
    return 0;
}

// Width rule and writes of the corrected single-image claddings.
int StoreCorrectedClad(APPFIBER_INFO& image, double upper, double lower)
{
    float up = static_cast<float>(upper);
    float low = static_cast<float>(lower);
    float width = low - up;
    // Widths strictly between 60 and 220 are accepted.
    if (width <= 60.0f || width >= 220.0f) {
        SetFiberError(SPLICE_CLAD_WIDTH);
        return SPLICE_CLAD_WIDTH;
    }
    image.fCladCenter = (up + low) / 2;
    image.fCladWidth = width;
    return 0;
}

// One image of GetCladEx / GetCladEx2.
int CladPeakImage(uint8_t camera, uint8_t side, uint8_t refine)
{
    APPFIBER_INFO& image = ImageOf(camera, side);
    float* p = nullptr;
    // A 16-column band at the image's outer edge: 8-23 left, 616-631 right.
    if (GetVertBrightArray(camera, side == 1 ? 8 : 616, 16, 1, &p) != 0) {
        return -1;
    }
    float upper = 0.0f;
    float lower = 0.0f;
    int code = CalCladPeak(p, refine, ByteOf(image.fShadowBright), &upper, &lower);
    if (code != 0) {
        return code;
    }
    image.fCladCenter = (upper + lower) / 2;
    image.fCladWidth = lower - upper;
    return 0;
}

}  // namespace

// Upper: the row where a run of 11 dark rows from the top completes, walked up to the first bright
// row; lower likewise from 472 upward, walked down. Example: rows 120-130 dark with 119 bright
// give upper 119. Without a run upper stays 0 and lower 480, which the range check reports.
int CladShadowEdges(const float* p, float t, int* upperOut, int* lowerOut)
{
    int upper = 0;
    int count = 0;
    for (int r = 8; r <= 471; ++r) {
        count = p[r] < t ? count + 1 : 0;
        if (count > 10) {
            upper = r;
            break;
        }
    }
    int lower = 480;
    count = 0;
    for (int r = 472; r >= 9; --r) {
        count = p[r] < t ? count + 1 : 0;
        if (count > 10) {
            lower = r;
            break;
        }
    }
    for (int r = upper; r > 8; --r) {
        if (p[r] > t) {
            upper = r;
            break;
        }
    }
    for (int r = lower; r <= 471; ++r) {
        if (p[r] > t) {
            lower = r;
            break;
        }
    }
    *upperOut = upper;
    *lowerOut = lower;
    int code = 0;
    if (lower < upper) {
        code = SPLICE_CLAD_INVERTED;
    } else if (upper <= 15 || lower > 464) {
        code = SPLICE_CLAD_EDGE_OUT;
    }
    if (code != 0) {
        SetFiberError(code);
    }
    return code;
}

// After the shadow edges, each edge moves outward to the first strict local maximum, and refine
// adds the three-point shift. Edges are written even on a fault.
int CalCladPeak(const float* p, uint8_t refine, uint8_t threshold, float* upperOut, float* lowerOut)
{
    int upper = 0;
    int lower = 0;
    if (int code = CladShadowEdges(p, threshold, &upper, &lower)) {
        *upperOut = static_cast<float>(upper);
        *lowerOut = static_cast<float>(lower);
        return code;
    }
    // Without a strict maximum before row 8 (or past 471) the edge keeps its shadow-edge row.
    for (int r = upper; r > 8; --r) {
        if (p[r] > p[r - 1] && p[r] > p[r + 1]) {
            upper = r;
            break;
        }
    }
    for (int r = lower; r <= 471; ++r) {
        if (p[r] > p[r - 1] && p[r] > p[r + 1]) {
            lower = r;
            break;
        }
    }
    if (refine != 0) {
        *upperOut = ThreePointFloat(p, upper);
        *lowerOut = ThreePointFloat(p, lower);
    } else {
        *upperOut = static_cast<float>(upper);
        *lowerOut = static_cast<float>(lower);
    }
    return 0;
}

namespace {

// The images of an order whose camera (or side) bit is in the mask; stops at the first fault.
int CladPeakImages(const ProfileImage (&order)[4], uint8_t mask, bool bySide, uint8_t refine)
{
    // Mask bit camera - 1 (or side - 1) selects an image.
    for (const ProfileImage& pi : order) {
        int bit = bySide ? pi.side : pi.camera;
        if ((mask & (1U << (bit - 1))) == 0) {
            continue;
        }
        int code = CladPeakImage(static_cast<uint8_t>(pi.camera), static_cast<uint8_t>(pi.side), refine);
        if (code != 0) {
            return code;
        }
    }
    return 0;
}

}  // namespace

int GetCladEx(uint8_t cameraMask, uint8_t refine) { return CladPeakImages(kCameraOrder, cameraMask, false, refine); }

int GetCladEx2(uint8_t sideMask, uint8_t refine)
{
    // Order X-left, Y-left, Y-right, X-right.
    static constexpr ProfileImage order[4] = {{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}};
    return CladPeakImages(order, sideMask, true, refine);
}

int GetCladFast(uint8_t cameraMask)
{
    // Mask bit 1 is X and bit 2 is Y.
    for (uint8_t camera = 1; camera <= 2; ++camera) {
        if ((cameraMask & camera) == 0) {
            continue;
        }
        APPFIBER_INFO* images[2] = {&ImageOf(camera, 1), &ImageOf(camera, 2)};
        // 24-column bands, the left one 64 columns before the left end face and the right one 40
        // columns after the right end face. Example: a left end face of 300 gives columns 236-259.
        uint16_t columns[2] = {static_cast<uint16_t>(Trunc(images[0]->fEndfacePos) - 64),
                               static_cast<uint16_t>(Trunc(images[1]->fEndfacePos) + 40)};
        uint16_t upper[2] = {};
        uint16_t lower[2] = {};
        for (int s = 0; s < 2; ++s) {
            float* p = nullptr;
            if (GetVertBrightArray(camera, columns[s], 24, 1, &p) != 0) {
                return -1;
            }
            if (GetLessBrightBorder(p, images[s]->fShadowBright, 8, 472, &upper[s]) != 0 ||
                GetLessBrightBorder(p, images[s]->fShadowBright, 472, 8, &lower[s]) != 0) {
                // A missing run returns 1 without noting a fault in the record.
                return 1;
            }
        }
        // Both images of a camera are checked before either is stored.
        for (int s = 0; s < 2; ++s) {
            if (upper[s] <= 8 || lower[s] > 470) {
                SetFiberError(SPLICE_CLAD_EDGE_OUT);
                return SPLICE_CLAD_EDGE_OUT;
            }
            int width = lower[s] - upper[s];
            if (width <= 60 || width > 219) {
                SetFiberError(SPLICE_CLAD_WIDTH);
                return SPLICE_CLAD_WIDTH;
            }
        }
        for (int s = 0; s < 2; ++s) {
            images[s]->fCladCenter = static_cast<float>((upper[s] + lower[s]) / 2);
            images[s]->fCladWidth = static_cast<float>(lower[s] - upper[s]);
        }
    }
    // Ends with the align motors' reference snapshot.
    return SetMotorStatus(MOT_ALIGN);
}

namespace {

// The single-image cladding: whole rows (widths 61..219), or precise rows with the
// three-point correction (widths over 60 and under 220).
int SingleClad(uint8_t camera, uint8_t side, bool precise)
{
    float* p = nullptr;
    int upper = 0;
    int lower = 0;
    int code = SingleCladRows(camera, side, &p, &upper, &lower);
    if (code != 0) {
        return code;
    }
    APPFIBER_INFO& image = ImageOf(camera, side);
    // Precise: fractional rows from the three-point fit; rough: whole rows, with the centre as the
    // exact half.
    if (precise) {
        return StoreCorrectedClad(image, ThreePointDouble(p, upper), ThreePointDouble(p, lower));
    }
    int width = lower - upper;
    if (width <= 60 || width > 219) {
        SetFiberError(SPLICE_CLAD_WIDTH);
        return SPLICE_CLAD_WIDTH;
    }
    image.fCladCenter = static_cast<float>(upper + lower) / 2;
    image.fCladWidth = static_cast<float>(width);
    return 0;
}

}  // namespace

int CalcSingleClad(uint8_t camera, uint8_t side) { return SingleClad(camera, side, false); }
int CalcSingleCladEx(uint8_t camera, uint8_t side) { return SingleClad(camera, side, true); }

// 16-column band from the given column, which must lie in 8-615.
int SingleCladLocalEx(uint8_t camera, uint8_t side, uint16_t column)
{
    if (column < 8 || column > 615) {
        return -1;
    }
    float* p = nullptr;
    uint16_t upper = 0;
    uint16_t lower = 0;
    int code = BandBorders(camera, side, column, 16, &p, &upper, &lower);
    if (code != 0) {
        return code;
    }
    return StoreCorrectedClad(ImageOf(camera, side), ThreePointDouble(p, upper), ThreePointDouble(p, lower));
}

int StoreCladWidth(APPFIBER_STRUCT* fibre)
{
    if (fibre == nullptr) {
        return 0;
    }
    // Bands start 64 columns outside each end face; a column that would be negative becomes 0 and
    // is refused, and refused or faulty images keep their earlier widths, which the averages still
    // use.
    SingleCladLocalEx(1, 1, WordOf(fibre->graX.infL.fEndfacePos - 64));
    SingleCladLocalEx(1, 2, WordOf(fibre->graX.infR.fEndfacePos + 64));
    SingleCladLocalEx(2, 1, WordOf(fibre->graY.infL.fEndfacePos - 64));
    SingleCladLocalEx(2, 2, WordOf(fibre->graY.infR.fEndfacePos + 64));
    infoCurrInfo.fCladWidthX = (fibre->graX.infL.fCladWidth + fibre->graX.infR.fCladWidth) / 2;
    infoCurrInfo.fCladWidthY = (fibre->graY.infL.fCladWidth + fibre->graY.infR.fCladWidth) / 2;
    // The flag is set whatever the four measures returned.
    infoCurrInfo.iCladWidthFlag = 1;
    return 0;
}

// ===========================================================================
// Shadow level on the frames

namespace {

using ShadowLevel = bool (*)(uint8_t camera, uint16_t column, float* level);

// 60% of the band's mean brightness.
bool ShadowFromMean(uint8_t camera, uint16_t column, float* level)
{
    uint8_t mean = 0;
    if (GetVertBrightAvg(camera, column, 32, 1, &mean) != 0) {
        return false;
    }
    *level = static_cast<float>(mean * 0.6);
    return true;
}

// The band minimum plus 20.
bool ShadowFromMinimum(uint8_t camera, uint16_t column, float* level)
{
    uint8_t minimum = 0;
    if (GetVertBrightMin(camera, column, 32, 1, &minimum) != 0) {
        return false;
    }
    *level = static_cast<float>(minimum + 20);
    return true;
}

int ShadowImages(const ProfileImage (&order)[4], uint8_t mask, bool bySide, ShadowLevel level)
{
    for (const ProfileImage& pi : order) {
        int bit = bySide ? pi.side : pi.camera;
        if ((mask & (1U << (bit - 1))) == 0) {
            continue;
        }
        float value = 0.0f;
        // 32-column bands from column 8 (left) or 600 (right); unlike SingleShadow no upper limit
        // is applied.
        if (!level(static_cast<uint8_t>(pi.camera), pi.side == 1 ? 8 : 600, &value)) {
            return -1;
        }
        ImageOf(pi.camera, pi.side).fShadowBright = value;
    }
    return 0;
}

// The single-image levels: a level above 48 means the band holds no fibre shadow.
int SingleShadow(uint8_t camera, uint8_t side, bool fromMean)
{
    if (!ValidImage(camera, side)) {
        return -1;
    }
    uint16_t column = side == 1 ? 8 : 599;
    uint8_t value = 0;
    int level = 0;
    if (fromMean) {
        if (GetVertBrightAvg(camera, column, 32, 1, &value) != 0) {
            return -1;
        }
        // Integer two thirds: a mean of 70 gives 46; a mean of 75 gives 50, over 48, so
        // SPLICE_SHADOW_HIGH.
        level = (value / 3) * 2;
    } else {
        if (GetVertBrightMin(camera, column, 32, 1, &value) != 0) {
            return -1;
        }
        level = value + 20;
    }
    if (level > 48) {
        SetFiberError(SPLICE_SHADOW_HIGH);
        return SPLICE_SHADOW_HIGH;
    }
    ImageOf(camera, side).fShadowBright = static_cast<float>(level);
    return 0;
}

}  // namespace

int GetShadowBrightEx(uint8_t cameraMask) { return ShadowImages(kCameraOrder, cameraMask, false, ShadowFromMean); }

int GetShadowBrightEx2(uint8_t sideMask)
{
    // Order X-left, Y-left, X-right, Y-right.
    static constexpr ProfileImage order[4] = {{1, 1, 0}, {2, 1, 0}, {1, 2, 0}, {2, 2, 0}};
    return ShadowImages(order, sideMask, true, ShadowFromMinimum);
}

int CalcSingleShadow(uint8_t camera, uint8_t side) { return SingleShadow(camera, side, false); }
int CalcSingleShadowEx(uint8_t camera, uint8_t side) { return SingleShadow(camera, side, true); }

// ===========================================================================
// Focus on the frames

namespace {

struct FocusResult {
    uint16_t upper = 0;
    uint16_t lower = 0;
    uint16_t innerUpper = 0;
    uint16_t innerLower = 0;
    uint16_t outer = 0;
};

enum class FocusMode {
    GoOn,     // every fault is noted in the record and the steps continue
    Strict,   // the first fault is noted and returned
    Fast,     // as Strict, but a search without a run gives -1 and is not noted
};

// Outer borders, edge and width rules, inner edges of the bright line; -1 for a failed
// profile.
int MeasureFocus(uint8_t camera, uint16_t column, uint16_t width, float t, FocusMode mode, FocusResult* out)
{
    bool goOn = mode == FocusMode::GoOn;
    float* p = nullptr;
    if (GetVertBrightArray(camera, column, width, 1, &p) != 0) {
        return -1;
    }
    FocusResult r;
    int first = 0;
    auto fault = [&](int code) {
        SetFiberError(code);
        if (first == 0) {
            first = code;
        }
        return !goOn;
    };
    // Outer borders: the first dark run from the top and from the bottom.
    bool noUpper = GetLessBrightBorder(p, t, 8, 472, &r.upper) != 0;
    bool noLower = GetLessBrightBorder(p, t, 472, 8, &r.lower) != 0;
    if ((noUpper || noLower) && mode == FocusMode::Fast) {
        return -1;
    }
    // Each check notes its fault; GoOn then continues with whatever rows were found, Strict and
    // Fast return the first fault.
    if ((noUpper || noLower) && fault(SPLICE_NO_CLAD_BORDER)) {
        return first;
    }
    if ((r.upper <= 8 || r.lower > 470) && fault(SPLICE_CLAD_EDGE_OUT)) {
        return first;
    }
    r.outer = static_cast<uint16_t>(r.lower - r.upper);
    if ((r.outer < 61 || r.outer > 219) && fault(SPLICE_CLAD_WIDTH)) {
        return first;
    }
    uint16_t centre = static_cast<uint16_t>((r.upper + r.lower) / 2);
    // Inner edges: the first dark run walking out from the midpoint, up and down, bounding the
    // bright line.
    bool noInnerUp = GetLessBrightBorder(p, t, centre, 8, &r.innerUpper) != 0;
    bool noInnerDown = GetLessBrightBorder(p, t, centre, 472, &r.innerLower) != 0;
    if ((noInnerUp || noInnerDown) && mode == FocusMode::Fast) {
        return -1;
    }
    if ((noInnerUp || noInnerDown) && fault(SPLICE_FOCUS_FAILED)) {
        return first;
    }
    *out = r;
    // GoOn returns 0 and stores its rows even after faults, which are left only in the record.
    return goOn ? 0 : first;
}

void StoreFocus(APPFIBER_INFO& image, const FocusResult& r, float degree)
{
    // Example: inner edges 200 and 230 with outer width 125 give centre 215, width 30 and rate
    // 0.24.
    image.fFocusCenter = static_cast<float>((r.innerUpper + r.innerLower) / 2);
    image.fFocusWidth = static_cast<float>(r.innerLower - r.innerUpper);
    image.fFocusRate = r.outer == 0 ? 0.0f : image.fFocusWidth / static_cast<float>(r.outer);
    image.fFocusDegree = degree;
}

}  // namespace

int CalcSingleFocus(uint8_t camera, uint8_t side)
{
    if (!ValidImage(camera, side)) {
        return -1;
    }
    APPFIBER_INFO& image = ImageOf(camera, side);
    FocusResult r;
    // Only a failed profile stops the store; faults are noted in the record but the result is
    // still written.
    if (MeasureFocus(camera, side == 1 ? 8 : 599, 32, image.fShadowBright, FocusMode::GoOn, &r) < 0) {
        return -1;
    }
    StoreFocus(image, r, 0.0f);
    return 0;
}

int CalcSingleFocusEx(uint8_t camera, uint8_t side)
{
    if (!ValidImage(camera, side)) {
        return -1;
    }
    APPFIBER_INFO& image = ImageOf(camera, side);
    uint16_t column = side == 1 ? 8 : 599;
    float degree = 0.0f;
    // Sharpness over the same band's columns, read before the strict focus search.
    if (GetFocusDegreeValue(camera, column, static_cast<uint16_t>(column + 32), &degree) != 0) {
        return -1;
    }
    FocusResult r;
    int code = MeasureFocus(camera, column, 32, image.fShadowBright, FocusMode::Strict, &r);
    if (code != 0) {
        return code;
    }
    StoreFocus(image, r, degree);
    return 0;
}

int GetFocusFast(uint8_t cameraMask)
{
    for (uint8_t camera = 1; camera <= 2; ++camera) {
        if ((cameraMask & camera) == 0) {
            continue;
        }
        APPFIBER_INFO& left = ImageOf(camera, 1);
        APPFIBER_INFO& right = ImageOf(camera, 2);
        float degree[2] = {};
        FocusResult r[2];
        // Sharpness from column 8 to the left end face and from the right end face to 631; focus
        // bands 8-31 and 607-630. Both images are stored only when both succeed.
        if (GetFocusDegreeValue(camera, 8, WordOf(left.fEndfacePos), &degree[0]) != 0) {
            return -1;
        }
        int code = MeasureFocus(camera, 8, 24, left.fShadowBright, FocusMode::Fast, &r[0]);
        if (code != 0) {
            return code;
        }
        if (GetFocusDegreeValue(camera, WordOf(right.fEndfacePos), 631, &degree[1]) != 0) {
            return -1;
        }
        code = MeasureFocus(camera, 607, 24, right.fShadowBright, FocusMode::Fast, &r[1]);
        if (code != 0) {
            return code;
        }
        StoreFocus(left, r[0], degree[0]);
        StoreFocus(right, r[1], degree[1]);
    }
    // Ends with the focus motors' reference snapshot.
    return SetMotorStatus(MOT_FOCUS) != 0 ? -1 : 0;
}

// ===========================================================================
// Single-image core and end-face measures, and the per-image wrapper families

namespace {

// The point table of the end-edge trace.
EdgePoint EndfacePointArray[kEdgePointMax] = {};

// First pixel above t met walking rows from..to (inclusive) in a column; -1 when none.
int FirstBrightInColumn(const uint8_t* frame, int column, int from, int to, int t)
{
    // Both ends are included; rows off the frame are skipped but still count as steps.
    int dir = from <= to ? 1 : -1;
    for (int r = from;; r += dir) {
        if (r >= 0 && r < kFrameH && frame[r * kFrameW + column] > t) {
            return r;
        }
        if (r == to) {
            return -1;
        }
    }
}

}  // namespace

int CalcSingleEndface(uint8_t camera, uint8_t side)
{
    if (!ValidImage(camera, side)) {
        return -1;
    }
    constexpr uint8_t kFibreContrast = 30;
    int endface = 0;
    uint8_t contrast = 0;
    // Steps 8 columns at a time from the image edge while the band contrast stays at 30 or more;
    // the end face is 8 columns before the last passing column. Example: 16-296 pass and 304
    // fails, giving 288. A first column that fails leaves 0 and gives SPLICE_NO_FIBER.
    if (side == 1) {
        for (int column = 16; column < 628; column += 8) {
            if (GetVertBrightErr(camera, static_cast<uint16_t>(column), 4, 4, &contrast) != 0 ||
                contrast < kFibreContrast) {
                break;
            }
            endface = column - 8;
        }
    } else {
        // The right image steps leftwards from 623, putting the end face 8 columns past the last
        // passing column.
        for (int column = 623; column > 7; column -= 8) {
            if (GetVertBrightErr(camera, static_cast<uint16_t>(column), 4, 4, &contrast) != 0 ||
                contrast < kFibreContrast) {
                break;
            }
            endface = column + 8;
        }
    }
    if (endface == 0) {
        SetFiberError(SPLICE_NO_FIBER);
        return SPLICE_NO_FIBER;
    }
    APPFIBER_INFO& image = ImageOf(camera, side);
    // The rough end face is square: slope, intercept and flatness are reset.
    image.fEndfaceB = 0.0f;
    image.fEndfaceK = 0.0f;
    image.fEndfacePos = static_cast<float>(endface);
    image.fEndfaceFlat = 0.0f;
    return 0;
}

int GetEndfaceInfoArray(uint8_t camera, uint8_t side, uint8_t threshold, EdgePoint** points)
{
    const uint8_t* frame = FrameOf(camera);
    if (!ValidImage(camera, side) || frame == nullptr || points == nullptr) {
        return -1;
    }
    bool left = side == 1;
    float* p = nullptr;
    // A 32-column band, 40-71 left or 599-630 right, gives the cladding edges for the column walk.
    if (GetVertBrightArray(camera, left ? 40 : 599, 32, 1, &p) != 0) {
        return -1;
    }
    uint16_t up = 0;
    uint16_t low = 0;
    if (RunBorders(p, threshold, 472, &up, &low) != 0) {
        return SPLICE_NO_CLAD_BORDER;
    }
    int upper = up;
    // Each run border moves outward to a strict local maximum; reaching row 8 or 472 gives
    // SPLICE_CLAD_INVERTED.
    while (upper > 8 && !(p[upper] > p[upper - 1] && p[upper] > p[upper + 1])) {
        --upper;
    }
    if (upper <= 8) {
        return SPLICE_CLAD_INVERTED;
    }
    int lower = low;
    while (lower < 472 && !(p[lower] > p[lower - 1] && p[lower] > p[lower + 1])) {
        ++lower;
    }
    if (lower >= 472) {
        return SPLICE_CLAD_INVERTED;
    }
    // Column walk from the image edge until the fibre's width drops below its running mean.
    int dir = left ? 1 : -1;
    int start = left ? 8 : 631;
    int stop = left ? 631 : 8;
    int endface = 0;
    int64_t widthSum = 0;
    int i = 0;
    for (int column = start; column != stop; column += dir) {
        ++i;
        // In each column the upper and lower bright rows are looked for within 8 rows of their
        // previous places, so the walk follows a slanted fibre; a column without one keeps the
        // previous row.
        int r = FirstBrightInColumn(frame, column, upper + 8, upper - 8, threshold);
        if (r >= 0) {
            upper = r;
        }
        r = FirstBrightInColumn(frame, column, lower - 8, lower + 8, threshold);
        if (r >= 0) {
            lower = r;
        }
        int width = lower - upper;
        widthSum += width;
        int mean = static_cast<int>(widthSum / i);
        // After the first 10 columns, a width more than 8 below the running mean marks the end
        // face at the previous column.
        if (i > 10 && mean - width > 8) {
            endface = column - dir;
            break;
        }
    }
    // End faces outside 41-599, including no drop found, give SPLICE_ENDFACE_SCAN_OUT.
    if (endface < 41 || endface > 599) {
        return SPLICE_ENDFACE_SCAN_OUT;
    }
    std::fill(std::begin(EndfacePointArray), std::end(EndfacePointArray), EdgePoint{0, 0});
    // Entry 0 starts as the end-face point and is replaced once the row 6 below the top is traced.
    EndfacePointArray[0] = EdgePoint{static_cast<uint16_t>(endface), static_cast<uint16_t>(upper)};
    // Row by row, the column of the steepest step into the gap; the window follows it.
    int e = endface;
    for (int r = upper; r <= lower; ++r) {
        const uint8_t* row = frame + r * kFrameW;
        int best = e;
        int bestStep = -255;
        for (int k = 0; k < 16; ++k) {
            // A 16-column window, e+8 down to e-7 for the left image and e-8 up to e+7 for the
            // right, each pixel compared with its neighbour on the fibre side.
            int j = left ? e + 8 - k : e - 8 + k;
            int d = left ? row[j] - row[j - 1] : row[j] - row[j + 1];
            if (d > bestStep) {
                bestStep = d;
                best = j;
            }
        }
        // Keep the window and its neighbour reads inside the row.
        e = std::clamp(left ? best + 1 : best - 1, 9, kFrameW - 10);
        // Rows within 6 of either cladding edge are not recorded; index 0 is the row 6 below the
        // top. Example: top 150 and bottom 280 record rows 156-274 at indices 0-118, limited by
        // kEdgePointMax.
        int index = r - upper - 6;
        if (r - upper >= 6 && lower - r >= 6 && index < kEdgePointMax) {
            EndfacePointArray[index] = EdgePoint{static_cast<uint16_t>(e), static_cast<uint16_t>(r)};
        }
    }
    *points = EndfacePointArray;
    return 0;
}

int CalcSingleEndfaceEx(uint8_t camera, uint8_t side)
{
    if (!ValidImage(camera, side)) {
        return -1;
    }
    APPFIBER_INFO& image = ImageOf(camera, side);
    EdgePoint* points = nullptr;
    int code = GetEndfaceInfoArray(camera, side, ByteOf(image.fShadowBright), &points);
    if (code != 0) {
        SetFiberError(code);
        return code;
    }
    double k = 0.0;
    double centre = 0.0;
    double b = 0.0;
    if (GetLeastSquareEndface(points, &k, &centre, &b) != 0) {
        return -1;
    }
    image.fEndfaceB = static_cast<float>(b);
    image.fEndfaceK = static_cast<float>(k);
    // The position is the fitted column at the midpoint row.
    image.fEndfacePos = static_cast<float>(k * centre + b);
    image.fEndfaceFlat = 0.0f;
    return 0;
}

// Accept any valid image without measuring.
int CalcSingleCore(uint8_t camera, uint8_t side) { return ValidImage(camera, side) ? 0 : -1; }
int CalcSingleCoreEx(uint8_t camera, uint8_t side) { return ValidImage(camera, side) ? 0 : -1; }

namespace {

using SingleMeasure = int (*)(uint8_t camera, uint8_t side);

// One member of the manual wrapper family.
struct ManualFamily {
    SingleMeasure rough;
    SingleMeasure precise;
    size_t flagOffset;     // flag byte in APPFIBER_INFO
    uint8_t motorMask;     // 0: no snapshot
    bool cameraRequired;   // a camera mask of 0 is refused
    bool flagIsOne;        // the flag is 1, not precise + 1
    bool checkCrossing;    // side mask 3: the end faces of a camera must not cross
};

int RunManual(const ManualFamily& family, uint8_t cameraMask, uint8_t sideMask, uint8_t precise)
{
    // A camera mask over 3, a side mask of 0 or over 3, or (for shadow) a camera mask of 0 is
    // refused before anything is read.
    if (cameraMask > 3 || (family.cameraRequired && cameraMask == 0) || sideMask == 0 || sideMask > 3) {
        return -1;
    }
    SingleMeasure measure = precise == 0 ? family.rough : family.precise;
    // Presence of the selected images is checked first; a missing one returns -1 with the place
    // fault noted.
    if (CheckFiberVisible(cameraMask, sideMask) != 0) {
        return -1;
    }
    for (uint8_t camera = 1; camera <= 2; ++camera) {
        if ((cameraMask & camera) == 0) {
            continue;
        }
        for (uint8_t side = 1; side <= 2; ++side) {
            if ((sideMask & side) == 0) {
                continue;
            }
            if (measure(camera, side) != 0) {
                return -1;
            }
            // The flag byte is reached by offset: 1 for a rough and 2 for a precise measure, or
            // always 1 for shadow.
            uint8_t flag = family.flagIsOne ? 1 : static_cast<uint8_t>(precise + 1);
            reinterpret_cast<uint8_t*>(&ImageOf(camera, side))[family.flagOffset] = flag;
        }
        // With both sides measured, a left end face at or past the right one is a fault. Example:
        // X-left 330 and X-right 320 give SPLICE_NO_ENDFACE.
        if (family.checkCrossing && sideMask == 3 && ImageOf(camera, 1).fEndfacePos >= ImageOf(camera, 2).fEndfacePos) {
            SetFiberError(SPLICE_NO_ENDFACE);
            return SPLICE_NO_ENDFACE;
        }
    }
    // The family's motors get their reference snapshot only after every selected image succeeded;
    // a camera mask of 0 measures nothing and still takes it.
    if (family.motorMask != 0 && SetMotorStatus(family.motorMask) != 0) {
        return -1;
    }
    return 0;
}

}  // namespace

int ManualGetClad(uint8_t cameraMask, uint8_t sideMask, uint8_t precise)
{
    static const ManualFamily family{CalcSingleClad, CalcSingleCladEx, offsetof(APPFIBER_INFO, bCladFlag), MOT_ALIGN,
                                     false, false, false};
    return RunManual(family, cameraMask, sideMask, precise);
}

int ManualGetShadow(uint8_t cameraMask, uint8_t sideMask, uint8_t precise)
{
    static const ManualFamily family{CalcSingleShadow, CalcSingleShadowEx, offsetof(APPFIBER_INFO, bShadowFlag), 0,
                                     true, true, false};
    return RunManual(family, cameraMask, sideMask, precise);
}

int ManualGetFocus(uint8_t cameraMask, uint8_t sideMask, uint8_t precise)
{
    static const ManualFamily family{CalcSingleFocus, CalcSingleFocusEx, offsetof(APPFIBER_INFO, bFocusFlag), MOT_FOCUS,
                                     false, false, false};
    return RunManual(family, cameraMask, sideMask, precise);
}

int ManualGetCore(uint8_t cameraMask, uint8_t sideMask, uint8_t precise)
{
    static const ManualFamily family{CalcSingleCore, CalcSingleCoreEx, offsetof(APPFIBER_INFO, bCoreFlag), MOT_ALIGN,
                                     false, false, false};
    return RunManual(family, cameraMask, sideMask, precise);
}

int ManualGetEndface(uint8_t cameraMask, uint8_t sideMask, uint8_t precise)
{
    static const ManualFamily family{CalcSingleEndface, CalcSingleEndfaceEx, offsetof(APPFIBER_INFO, bEndfaceFlag),
                                     MOT_PRESS, false, false, true};
    return RunManual(family, cameraMask, sideMask, precise);
}

int AutoGetClad(uint8_t, uint8_t, uint8_t) { return 0; }
int AutoGetShadow(uint8_t, uint8_t, uint8_t) { return 0; }
int AutoGetFocus(uint8_t, uint8_t, uint8_t) { return 0; }
int AutoGetCore(uint8_t, uint8_t, uint8_t) { return 0; }
int AutoGetEndface(uint8_t, uint8_t, uint8_t) { return 0; }
void SingleCoreLocalEx(uint8_t, uint8_t, uint16_t) {}
void SingleEndfaceLocalEx(uint8_t, uint8_t, uint16_t) {}
void SingleFocusLocalEx(uint8_t, uint8_t, uint16_t) {}
void SingleShadowLocalEx(uint8_t, uint8_t, uint16_t) {}

// ===========================================================================
// End faces on the frames

namespace {

// Samples per cladding band; two bands give 20 points.
constexpr int kEndfaceSamples = 10;
// Rows kept off the cladding edge and the focus edge.
constexpr int kEndfaceMargin = 10;
// FilterData tolerance in columns.
constexpr int kEndfaceFilter = 30;

struct FittedFace {
    float k = 0.0f;
    float pos = 0.0f;
};

// Samples one image's end face along the two dark cladding bands and fits its line.
// 0, a clad or focus fault, 224 for a row without background, -1 for a failed fit.
int FitImageEndface(EdgePoint* line, uint8_t camera, uint8_t side, const char* failText, FittedFace* out)
{
    // The precise cladding and strict focus measures run first, since the sample rows lie between
    // their edges.
    int code = CalcSingleCladEx(camera, side);
    if (code != 0) {
        return code;
    }
    code = CalcSingleFocusEx(camera, side);
    if (code != 0) {
        return code;
    }
    const APPFIBER_INFO& image = ImageOf(camera, side);
    // Upper band from 10 rows inside the cladding top to 10 rows above the bright line's top,
    // split into 11 steps and sampled at steps 1-10; the lower band mirrors it. Example: cladding
    // centre 240, width 125 and focus centre 240, width 30 give 187.5 to 215, step 2.5, rows 190,
    // 192, 195 and so on.
    float u0 = image.fCladCenter - image.fCladWidth / 2 + kEndfaceMargin;
    float u1 = image.fFocusCenter - image.fFocusWidth / 2 - kEndfaceMargin;
    float l0 = image.fCladCenter + image.fCladWidth / 2 - kEndfaceMargin;
    float l1 = image.fFocusCenter + image.fFocusWidth / 2 + kEndfaceMargin;
    float upStep = (u1 - u0) / 11;
    float lowStep = (l0 - l1) / 11;
    for (int i = 1; i <= kEndfaceSamples; ++i) {
        // Points go to entries 0-9 for the upper band and 10-19 for the lower.
        int rows[2] = {Trunc(u0 + i * upStep), Trunc(l0 - i * lowStep)};
        for (int band = 0; band < 2; ++band) {
            // A sample row off the frame has no background either.
            if (rows[band] < 0 || rows[band] >= kFrameH ||
                GetEndfacePoint(static_cast<uint16_t>(rows[band]), static_cast<uint8_t>(side - 1),
                                static_cast<uint8_t>(camera - 1), &line[band * kEndfaceSamples + i - 1]) != 0) {
                return SPLICE_NO_ENDFACE;
            }
        }
    }
    // Points more than 30 columns from the trimmed mean are dropped before the fit.
    FilterData(line, 2 * kEndfaceSamples, kEndfaceFilter);
    double k = 0.0;
    double centre = 0.0;
    double b = 0.0;
    if (GetLeastSquareEndface(line, &k, &centre, &b) != 0) {
        std::printf("%s\n", failText);
        return -1;
    }
    out->k = static_cast<float>(k);
    out->pos = static_cast<float>(k * centre + b);
    return 0;
}

struct PairStep {
    uint8_t camera;
    uint8_t side;
    const char* failText;
};

// Measures a pair of images and stores both only when both fits succeeded.
int FitEndfacePair(EdgePoint* line, const PairStep (&pair)[2])
{
    // Neither image is written unless both fits succeed.
    FittedFace faces[2];
    for (int i = 0; i < 2; ++i) {
        int code = FitImageEndface(line, pair[i].camera, pair[i].side, pair[i].failText, &faces[i]);
        if (code != 0) {
            return code;
        }
    }
    for (int i = 0; i < 2; ++i) {
        APPFIBER_INFO& image = ImageOf(pair[i].camera, pair[i].side);
        image.fEndfaceK = faces[i].k;
        image.fEndfacePos = faces[i].pos;
    }
    return 0;
}

}  // namespace

int GetEndfacePoint(uint16_t row, uint8_t side, uint8_t camera, EdgePoint* point)
{
    // camera and side are 0-based here.
    const uint8_t* frame = FrameOf(static_cast<uint8_t>(camera + 1));
    if (frame == nullptr || point == nullptr || side > 1 || row >= kFrameH) {
        return -1;
    }
    int t = Trunc(ImageOf(camera + 1, side + 1).fShadowBright);
    const uint8_t* line = frame + row * kFrameW;
    // Left (0): the first column from 16 rightwards brighter than the shadow level; right (1): the
    // first from 624 leftwards. Without one the column just past the scan's end is stored and -1
    // returned.
    if (side == 0) {
        for (int j = 16; j <= 623; ++j) {
            if (line[j] > t) {
                *point = EdgePoint{static_cast<uint16_t>(j), row};
                return 0;
            }
        }
        *point = EdgePoint{624, row};
        return -1;
    }
    for (int j = 624; j >= 17; --j) {
        if (line[j] > t) {
            *point = EdgePoint{static_cast<uint16_t>(j), row};
            return 0;
        }
    }
    *point = EdgePoint{16, row};
    return -1;
}

namespace {

// The two pairs of a measurement: bit 0 of the mask selects the first, bit 1 the
// second; then the press motors' snapshot (its failure printed when a text is given).
int FitSelectedPairs(EdgePoint (&line)[2 * kEndfaceSamples + 1], uint8_t mask, const PairStep (&first)[2],
                     const PairStep (&second)[2], const char* snapshotFailText)
{
    // The shared list is cleared first, so the fit meets zeros after the samples.
    std::fill(std::begin(line), std::end(line), EdgePoint{0, 0});
    for (int bit = 0; bit < 2; ++bit) {
        if ((mask & (1U << bit)) == 0) {
            continue;
        }
        int code = FitEndfacePair(line, bit == 0 ? first : second);
        if (code != 0) {
            return code;
        }
    }
    // Press motors' reference snapshot, taken after the selected pairs succeeded.
    if (SetMotorStatus(MOT_PRESS) != 0) {
        if (snapshotFailText != nullptr) {
            std::printf("%s\n", snapshotFailText);
        }
        return -1;
    }
    return 0;
}

}  // namespace

int GetEndfaceEx(uint8_t cameras)
{
    // Each entry point keeps its own point list of 20 samples and a terminator.
    static EdgePoint Line[2 * kEndfaceSamples + 1];
    static const PairStep xPair[2] = {{1, 1, "GetEndfaceEx 1"}, {1, 2, "GetEndfaceEx 2"}};
    static const PairStep yPair[2] = {{2, 1, "GetEndfaceEx 3"}, {2, 2, "GetEndfaceEx 4"}};
    return FitSelectedPairs(Line, cameras, xPair, yPair, "GetEndfaceEx 5");
}

int GetEndfaceEx2(uint8_t sides)
{
    static EdgePoint Line[2 * kEndfaceSamples + 1];
    // Left pair: X-left then Y-left; right pair: X-right then Y-right.
    static const PairStep leftPair[2] = {{1, 1, "GetEndfaceEx2 1"}, {2, 1, "GetEndfaceEx2 2"}};
    static const PairStep rightPair[2] = {{1, 2, "GetEndfaceEx2 3"}, {2, 2, "GetEndfaceEx2 4"}};
    return FitSelectedPairs(Line, sides, leftPair, rightPair, nullptr);
}

int GetEndfaceFast(uint8_t cameras)
{
    constexpr uint8_t kFastContrast = 60;
    for (uint8_t camera = 1; camera <= 2; ++camera) {
        if ((cameras & camera) == 0) {
            continue;
        }
        int left = 0;
        int right = 0;
        uint8_t contrast = 0;
        // The same stepping as CalcSingleEndface with contrast 60, from column 24 and from 615.
        // Example: 24-320 pass and 328 fails, giving a left end face of 312.
        for (int x = 24; x < 628; x += 8) {
            if (GetVertBrightErr(camera, static_cast<uint16_t>(x), 4, 4, &contrast) != 0) {
                return -1;
            }
            if (contrast < kFastContrast) {
                break;
            }
            left = x - 8;
        }
        for (int x = 615; x > 7; x -= 8) {
            if (GetVertBrightErr(camera, static_cast<uint16_t>(x), 4, 4, &contrast) != 0) {
                return -1;
            }
            if (contrast < kFastContrast) {
                break;
            }
            right = x + 8;
        }
        // An image failing at its first column fails the camera; crossed end faces give
        // SPLICE_NO_ENDFACE. A camera already stored stays stored.
        if (left == 0 || right == 0) {
            SetFiberError(SPLICE_NO_FIBER);
            return SPLICE_NO_FIBER;
        }
        if (left >= right) {
            SetFiberError(SPLICE_NO_ENDFACE);
            return SPLICE_NO_ENDFACE;
        }
        ImageOf(camera, 1).fEndfacePos = static_cast<float>(left);
        ImageOf(camera, 2).fEndfacePos = static_cast<float>(right);
    }
    return SetMotorStatus(MOT_PRESS) != 0 ? -1 : 0;
}

void FilterLine(float* values, uint16_t first, uint16_t last) { FilterLineEx(values, first, last); }

float FindLinePeak(const float* values, uint16_t lowIn, uint16_t highIn, uint8_t threshold)
{
    int low = lowIn;
    int high = highIn;
    // Narrows the range to the first and last values above threshold; the peak is searched around
    // their midpoint.
    for (int i = low; i < high; ++i) {
        if (values[i] > threshold) {
            low = i;
            break;
        }
    }
    for (int i = high; i > low; --i) {
        if (values[i] > threshold) {
            high = i;
            break;
        }
    }
    // The fit reads ten values either side of the middle; none before index 0.
    int middle = std::max((low + high) / 2, 10);
    // best starts at middle - 5 and takes the largest of the 11 values, the first of ties.
    int best = middle - 5;
    for (int j = -5; j <= 5; ++j) {
        if (values[middle + j] > values[best]) {
            best = middle + j;
        }
    }
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    // The fit reads best - 5..best + 5, so values must reach index best + 5.
    FitConic(values + best - 5, 5, &a, &b, &c);
    // Shift b / (-2 a) with a the fit's c0; a zero or non-finite result leaves best unchanged.
    float shift = a != 0.0f ? b / (-2 * a) : 0.0f;
    return static_cast<float>(best) + (std::isfinite(shift) ? shift : 0.0f);
}

// ===========================================================================
// End-face checks before the arc
//
// Work lists live in local buffers, so the frames keep their picture rows.

namespace {

constexpr int kPointRoom = 640;   // one point per frame column at most per list

inline int Pixel(const uint8_t* frame, int row, int column) { return frame[row * kFrameW + column]; }
inline bool InFrame(int row, int column) { return row >= 0 && row < kFrameH && column >= 0 && column < kFrameW; }

// Integer mean of row pixels first..first+count-1, the part outside the row left out.
int RowMean(const uint8_t* frame, int row, int first, int count)
{
    // Example: first -5 with count 20 averages columns 0-14 only.
    int from = std::max(first, 0);
    int to = std::min(first + count, kFrameW);
    if (row < 0 || row >= kFrameH || to <= from) {
        return 0;
    }
    int sum = 0;
    for (int j = from; j < to; ++j) {
        sum += Pixel(frame, row, j);
    }
    return sum / (to - from);
}

// Walks from column s by d while the pixel is not above the level, at most maxSteps steps
// and never off the row; the column where it stopped.
int WalkToBright(const uint8_t* frame, int row, int s, int d, int maxSteps, double level)
{
    // Example: from column 300 stepping +1 with 300-303 not above the level and 304 above, it
    // stops at 304.
    int j = 0;
    while (j < maxSteps && InFrame(row, s + (j + 1) * d) && !(Pixel(frame, row, s + j * d) > level)) {
        ++j;
    }
    return s + j * d;
}

// Row where a move from the centre towards the limit stops: at the limit or at the first
// pixel darker than the level.
int MoveWhileBright(const uint8_t* frame, int column, int centre, int limit, int level)
{
    int dir = limit < centre ? -1 : 1;
    int r = centre;
    while (r != limit && InFrame(r, column) && Pixel(frame, r, column) >= level) {
        r += dir;
    }
    return r;
}

// Rows of the cladding edges, kept inside the frame.
int CladTop(const APPFIBER_INFO& image) { return std::max(Trunc(image.fCladCenter - image.fCladWidth / 2), 0); }
int CladBottom(const APPFIBER_INFO& image)
{
    return std::min(Trunc(image.fCladCenter + image.fCladWidth / 2), kFrameH - 1);
}

APPTABLE_OPTION ReadOptions()
{
    APPTABLE_OPTION opt{};
    // The read's result is ignored; a failed read leaves every option 0.
    GetTable_SpliceOption(&opt);
    return opt;
}

struct CheckImage {
    uint8_t camera;   // 0 X, 1 Y
    uint8_t side;     // 0 left, 1 right
};
constexpr CheckImage kCheckOrder[4] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};

const uint8_t* CheckFrame(uint8_t camera) { return GetGraphicsEntry(static_cast<int8_t>(camera + 1)); }
APPFIBER_INFO& CheckImageOf(const CheckImage& c) { return ImageOf(c.camera + 1, c.side + 1); }

// Both sides give bothCode, one side its own code, neither 0.
int LeftRightCode(bool left, bool right, int leftCode, int rightCode, int bothCode)
{
    if (left && right) {
        return bothCode;
    }
    if (left) {
        return leftCode;
    }
    return right ? rightCode : 0;
}

}  // namespace

namespace {

// Moves the search column 8 columns inwards at a time until findBand(column, a, b)
// gives two different rows; false (traced) when the column leaves the frame or passes
// column 160 (left fibre) or 480 (right fibre).
template <typename FindBand>
bool SearchCoreBand(float* x, uint8_t side, int probeRow, FindBand findBand, int* a, int* b)
{
    // The left fibre (side 0) moves towards lower columns, the right fibre towards higher.
    int d = side == 0 ? -1 : 1;
    for (;;) {
        int column = Trunc(*x);
        if (!InFrame(probeRow, column)) {
            break;
        }
        findBand(column, a, b);
        if (*a != *b) {
            return true;
        }
        if ((side == 0 && *x < 160) || (side != 0 && *x > 480)) {
            break;
        }
        *x += 8.0f * d;
    }
    std::printf("%f Cal CoreFlat Error\n", *x);
    return false;
}

}  // namespace

// Finds the core band brighter than twice the shadow, then for each band row the first column
// brighter than 70% of the fibre's row mean, walking from the end face into the fibre; stores
// their mean column, slope and a flatness sum.
int CalCoreEndFace(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* image)
{
    if (frame == nullptr || image == nullptr) {
        return 1;
    }
    int d = side == 0 ? -1 : 1;
    int t2 = 2 * Trunc(image->fShadowBright);
    // The band search keeps 10 rows inside each cladding edge.
    int upper = std::max(Trunc(image->fCladCenter - image->fCladWidth / 2) + 10, 0);
    int lower = std::min(Trunc(image->fCladCenter + image->fCladWidth / 2) - 10, kFrameH - 1);
    std::printf("%d%d(a) wUpp:%d,wLow:%d\n", camera, side, upper, lower);
    // The search starts 48 columns before a left end face or 32 after a right one.
    float x = side == 0 ? image->fEndfacePos - 48 : image->fEndfacePos + 32;
    int a = lower;
    int b = lower;
    auto band = [&](int column, int* first, int* last) {
        *first = lower;
        // first: the topmost row brighter than 2 x shadow (lower when none); last: the bottommost
        // such row below it.
        for (int r = upper; r < lower; ++r) {
            if (Pixel(frame, r, column) > t2) {
                *first = r;
                break;
            }
        }
        *last = *first;
        for (int r = lower; r > *first; --r) {
            if (Pixel(frame, r, column) > t2) {
                *last = r;
                break;
            }
        }
    };
    if (!SearchCoreBand(&x, side, upper, band, &a, &b)) {
        return 1;
    }
    std::printf("(b) wUpp:%d,wLow:%d\n", a, b);
    // Row-mean window of 150 columns in the fibre: end face - 166 .. - 17 for the left image, + 16
    // .. + 165 for the right.
    int ref = side == 0 ? Trunc(image->fEndfacePos - 150 - 16) : Trunc(image->fEndfacePos + 16);
    // Each row's walk starts 3 columns inside the end face and moves into the fibre for up to 32
    // columns.
    int s = Trunc(image->fEndfacePos) + 3 * d;
    std::printf("wFiberEndFacePos %d \n", s);
    static uint16_t rows[kFrameH];
    static float columns[kFrameH];
    int n = 0;
    int largest = 0;
    int smallest = 1000;
    float sum = 0.0f;
    for (int y = a; y < b; ++y) {
        int mean = RowMean(frame, y, ref, 150);
        // A start off the frame records the start column itself.
        int end = InFrame(y, s) ? WalkToBright(frame, y, s, d, 32, 0.7 * mean) : s;
        rows[n] = static_cast<uint16_t>(y);
        columns[n] = static_cast<float>(end);
        ++n;
        largest = std::max(largest, end);
        smallest = std::min(smallest, end);
        sum += static_cast<float>(end);
    }
    std::printf(" \n ");
    std::printf(" max,mi%d %d \n ", largest, smallest);
    image->fCoreFlat = 0.0f;
    image->fCoreEndface = sum / static_cast<float>(n);
    std::printf("fCoreEndface %.2f \n", image->fCoreEndface);
    float k = 0.0f;
    float bIntercept = 0.0f;
    // Slope of column against row across the band.
    CalLeastSquare(rows, columns, static_cast<uint16_t>(n), &k, &bIntercept);
    image->fCoreEndfaceK = k;
    std::printf("fCoreEndfaceK %.2f \n", k);
    // The reference is the column furthest towards the gap: the largest for the left image, the
    // smallest for the right.
    int reference = side == 0 ? largest : smallest;
    // A spread under 4 columns counts as flat (0).
    if (largest - smallest < 4) {
        return 0;
    }
    std::printf("startValue %d \n", reference);
    float flat = 0.0f;
    // Sum of the distances over 3 from the reference. Example: left columns {290, 291, 298, 299}:
    // reference 299, distances 9, 8, 1, 0, flatness 17.
    for (int i = 0; i < n; ++i) {
        int dist = std::abs(static_cast<int>(columns[i]) - reference);
        if (dist > 3) {
            flat += static_cast<float>(dist);
        }
    }
    image->fCoreFlat = flat;
    std::printf("fCoreFlat %.2f \n", flat);
    return 0;
}

int AnalyzCoreEndFace()
{
    APPTABLE_OPTION opt = ReadOptions();
    // The limit is bCheckDegree x 10: degree 5 allows 50.
    float limit = static_cast<float>(opt.bCheckDegree * 0.1 * 100);
    int failed[4] = {};
    for (int i = 0; i < 4; ++i) {
        failed[i] = CalCoreEndFace(CheckFrame(kCheckOrder[i].camera), kCheckOrder[i].camera, kCheckOrder[i].side,
                                   &CheckImageOf(kCheckOrder[i]));
    }
    const APPFIBER_STRUCT& f = _fbrGroup;
    std::printf("Flat Degree: %f\tCheck Degree:%d\n", limit, opt.bCheckDegree);
    std::printf("Left Core Flat x=%.f y=%f xy=%f\n", f.graX.infL.fCoreFlat, f.graY.infL.fCoreFlat,
                (f.graX.infL.fCoreFlat + f.graY.infL.fCoreFlat) / 2);
    std::printf("Right Core Flat x=%f, y=%f xy=%f\n", f.graX.infR.fCoreFlat, f.graY.infR.fCoreFlat,
                (f.graX.infR.fCoreFlat + f.graY.infR.fCoreFlat) / 2);
    // The bubble option skips both the flatness and shrink verdicts but not the measures.
    if (opt.lIgnoreBubbleErr != 0) {
        return 0;
    }
    // A failed measure in either view counts as unflat for that side.
    bool leftUnflat = (failed[0] | failed[2]) != 0 || f.graX.infL.fCoreFlat > limit || f.graY.infL.fCoreFlat > limit;
    bool rightUnflat = (failed[1] | failed[3]) != 0 || f.graX.infR.fCoreFlat > limit || f.graY.infR.fCoreFlat > limit;
    int code = LeftRightCode(leftUnflat, rightUnflat, SPLICE_CORE_NOT_FLAT_LEFT, SPLICE_CORE_NOT_FLAT_RIGHT,
                             SPLICE_CORE_NOT_FLAT_BOTH);
    if (code != 0) {
        return code;
    }
    if (opt.lIgnoreAngleErr != 0) {
        return 0;
    }
    // Shrink: the core end lies more than 15 columns back from the cladding end face in either
    // view.
    bool leftShrink = (f.graX.infL.fEndfacePos - f.graX.infL.fCoreEndface) > 15 ||
                      (f.graY.infL.fEndfacePos - f.graY.infL.fCoreEndface) > 15;
    bool rightShrink = (f.graX.infR.fCoreEndface - f.graX.infR.fEndfacePos) > 15 ||
                       (f.graY.infR.fCoreEndface - f.graY.infR.fEndfacePos) > 15;
    std::printf("bLeftShrink  %d ,bRightShrink  %d \n", leftShrink ? 1 : 0, rightShrink ? 1 : 0);
    return LeftRightCode(leftShrink, rightShrink, SPLICE_SHRINK_LEFT, SPLICE_SHRINK_RIGHT, SPLICE_SHRINK_BOTH);
}

// Older variant: band from the cladding centre outward while at least 2 x shadow, walk reference
// the mean of 16 columns at the band's column, walk start 5 columns inside the end face; flatness
// is the mean absolute residual of the line fit.
int CalCoreEndFaceOld(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* image)
{
    if (frame == nullptr || image == nullptr) {
        return 1;
    }
    int d = side == 0 ? -1 : 1;
    int t2 = 2 * Trunc(image->fShadowBright);
    int centre = Trunc(image->fCladCenter);
    int top = CladTop(*image);
    int bottom = CladBottom(*image);
    std::printf("%d%d(a) wUpp:%d,wLow:%d\n", camera, side, top, bottom);
    float x = side == 0 ? image->fEndfacePos - 48 : image->fEndfacePos + 32;
    int a = centre;
    int b = centre;
    auto band = [&](int column, int* first, int* last) {
        *first = MoveWhileBright(frame, column, centre, top, t2);
        *last = MoveWhileBright(frame, column, centre, bottom, t2);
    };
    if (!SearchCoreBand(&x, side, centre, band, &a, &b)) {
        return 1;
    }
    std::printf("(b) wUpp:%d,wLow:%d\n", a, b);
    int column = Trunc(x);
    int s = Trunc(image->fEndfacePos) + 5 * d;
    static uint16_t rows[kFrameH];
    static float columns[kFrameH];
    int n = 0;
    float sum = 0.0f;
    for (int y = a; y < b; ++y) {
        int reference = RowMean(frame, y, column, 16);
        int end = InFrame(y, s) ? WalkToBright(frame, y, s, d, 32, reference) : s;
        rows[n] = static_cast<uint16_t>(y);
        columns[n] = static_cast<float>(end);
        sum += static_cast<float>(end);
        ++n;
    }
    image->fCoreEndface = sum / static_cast<float>(n);
    float k = 0.0f;
    float bIntercept = 0.0f;
    CalLeastSquare(rows, columns, static_cast<uint16_t>(n), &k, &bIntercept);
    float residual = 0.0f;
    for (int i = 0; i < n; ++i) {
        residual += std::fabs(k * rows[i] + bIntercept - columns[i]);
    }
    image->fCoreFlat = residual / static_cast<float>(n);
    return 0;
}

int AnalyzCoreEndFaceOld()
{
    APPTABLE_OPTION opt = ReadOptions();
    // The limit is 1.3 x bCheckDegree: degree 5 allows 6.5.
    float limit = static_cast<float>(13 * (opt.bCheckDegree * 0.1));
    int combined = 0;
    for (const CheckImage& c : kCheckOrder) {
        combined |= CalCoreEndFaceOld(CheckFrame(c.camera), c.camera, c.side, &CheckImageOf(c));
    }
    const APPFIBER_STRUCT& f = _fbrGroup;
    float left = (f.graX.infL.fCoreFlat + f.graY.infL.fCoreFlat) / 2;
    float right = (f.graX.infR.fCoreFlat + f.graY.infR.fCoreFlat) / 2;
    std::printf("Flat Degree: %f\tCheck Degree:%d\n", limit, opt.bCheckDegree);
    std::printf("Left Core Flat x=%.f y=%f xy=%f\n", f.graX.infL.fCoreFlat, f.graY.infL.fCoreFlat, left);
    std::printf("Right Core Flat x=%f, y=%f xy=%f\n", f.graX.infR.fCoreFlat, f.graY.infR.fCoreFlat, right);
    if (opt.lIgnoreBubbleErr != 0) {
        return 0;
    }
    // Any failed measure returns SPLICE_ENDFACE_CROSSED before the flatness tests; the left side
    // is tested first, so both unflat gives the left code.
    if (combined != 0) {
        return SPLICE_ENDFACE_CROSSED;
    }
    if (left > limit) {
        return SPLICE_CORE_NOT_FLAT_LEFT;
    }
    return right > limit ? SPLICE_CORE_NOT_FLAT_RIGHT : 0;
}

int CalCoreDirtyOld(const uint8_t* frame, uint8_t side, APPFIBER_INFO* image)
{
    if (frame == nullptr || image == nullptr) {
        return 0;
    }
    int t = Trunc(image->fShadowBright);
    int centre = Trunc(image->fCladCenter);
    int top = CladTop(*image);
    int bottom = CladBottom(*image);
    // A 64-column window starting 88 columns before a left end face or 24 after a right one, kept
    // within the frame row.
    int first = side == 0 ? Trunc(image->fEndfacePos - 24 - 64) : Trunc(image->fEndfacePos + 24);
    first = std::clamp(first, 0, kFrameW - 64);
    // The band is found at the window's first column, from the cladding centre outward while not
    // darker than the shadow.
    int a = MoveWhileBright(frame, first, centre, top, t);
    int b = MoveWhileBright(frame, first, centre, bottom, t);
    // No band under the window: nothing to compare.
    if (b <= a || !InFrame(centre, first)) {
        image->fCoreDirty = 0.0f;
        return 0;
    }
    float largest = 0.0f;
    float smallest = 0.0f;
    for (int c = 0; c < 64; ++c) {
        int sum = 0;
        for (int r = a; r < b; ++r) {
            sum += Pixel(frame, r, first + c);
        }
        float mean = static_cast<float>(sum) / static_cast<float>(b - a);
        if (c == 0) {
            largest = smallest = mean;
        } else {
            largest = std::max(largest, mean);
            smallest = std::min(smallest, mean);
        }
    }
    // Spread of the 64 column means over the band.
    image->fCoreDirty = largest - smallest;
    return 0;
}

int AnalyzCoreDirtyOld()
{
    APPTABLE_OPTION opt = ReadOptions();
    if (opt.lIgnoreBubbleErr != 0) {
        return 0;
    }
    // The limit is 3 x bCheckDegree: degree 5 allows 15; fresh frames are grabbed first, the
    // grab's result ignored.
    float limit = static_cast<float>(30 * (opt.bCheckDegree * 0.1));
    GetGraphicsData(kGrabBoth);
    for (const CheckImage& c : kCheckOrder) {
        CalCoreDirtyOld(CheckFrame(c.camera), c.side, &CheckImageOf(c));
    }
    const APPFIBER_STRUCT& f = _fbrGroup;
    std::printf("Dirty Degree: %f\tCheck Degree:%d\n", limit, opt.bCheckDegree);
    std::printf("Dirty, xl:%f, xr:%f, yl:%f, yr:%f\n", f.graX.infL.fCoreDirty, f.graX.infR.fCoreDirty,
                f.graY.infL.fCoreDirty, f.graY.infR.fCoreDirty);
    // Left is tested first, so dirt on both sides reports left.
    if (f.graX.infL.fCoreDirty > limit || f.graY.infL.fCoreDirty > limit) {
        return SPLICE_DIRT_LEFT;
    }
    if (f.graX.infR.fCoreDirty > limit || f.graY.infR.fCoreDirty > limit) {
        return SPLICE_DIRT_RIGHT;
    }
    return 0;
}

int GetPreciseCore(uint8_t camera, APPFIBER_STRUCT* fibre)
{
    const uint8_t* frame = GetGraphicsEntry(static_cast<int8_t>(camera + 1));
    if (frame == nullptr || fibre == nullptr) {
        return 0;
    }
    // camera 0 is X, any other value Y; the bands are columns 8-39 and 601-632.
    APPFIBER_GRAPH& g = camera == 0 ? fibre->graX : fibre->graY;
    APPFIBER_INFO* images[2] = {&g.infL, &g.infR};
    const int bandFirst[2] = {8, 601};
    for (int k = 0; k < 2; ++k) {
        APPFIBER_INFO& image = *images[k];
        float raw[kFrameH] = {};
        float smooth[kFrameH] = {};
        // Examined rows kept inside the frame.
        int first = std::max(Trunc(image.fCladCenter - 50), 0);
        int last = std::min(Trunc(image.fCladCenter + 50), kFrameH - 1);
        for (int r = first; r <= last; ++r) {
            int sum = 0;
            for (int j = 0; j < 32; ++j) {
                sum += Pixel(frame, r, bandFirst[k] + j);
            }
            raw[r] = static_cast<float>(sum) / 32;
        }
        // Smoothing needs two rows either side, so the smoothed range starts two rows in.
        first += 2;
        last -= 2;
        for (int r = first; r <= last; ++r) {
            // Weights 1, 2, 3, 2, 1 over 9.
            smooth[r] = (raw[r - 2] + 2 * raw[r - 1] + 3 * raw[r] + 2 * raw[r + 1] + raw[r + 2]) / 9;
        }
        // The range shrinks to the first and last smoothed rows above the shadow level; without
        // such a row it stays as it is.
        for (int r = first; r <= last; ++r) {
            if (smooth[r] > image.fShadowBright) {
                first = r;
                break;
            }
        }
        for (int r = last; r >= first; --r) {
            if (smooth[r] > image.fShadowBright) {
                last = r;
                break;
            }
        }
        int middle = (first + last) / 2;
        auto s = [&](int r) { return r >= 0 && r < kFrameH ? smooth[r] : 0.0f; };
        // Brightest smoothed row within 5 rows of the middle, the earlier-found row winning ties;
        // rows off the frame read 0.
        int best = middle - 5;
        for (int r = middle - 5; r <= middle; ++r) {
            if (s(r) > s(best)) {
                best = r;
            }
        }
        for (int r = middle + 5; r >= middle; --r) {
            if (s(r) > s(best)) {
                best = r;
            }
        }
        float weighted = 0.0f;
        float total = 0.0f;
        for (int r = best - 5; r <= best + 5; ++r) {
            weighted += static_cast<float>(r) * s(r);
            total += s(r);
        }
        // Brightness-weighted mean row of the 11 rows around the brightest; a zero total keeps the
        // brightest row.
        image.fCoreB = total != 0.0f ? weighted / total : static_cast<float>(best);
    }
    return 0;
}

int CalcCladCoreNearEndface(uint8_t camera, uint8_t side)
{
    if (!ValidImage(camera, side)) {
        return -1;
    }
    APPFIBER_INFO& image = ImageOf(camera, side);
    // A 32-column band from 56 before a left end face or 24 after a right one.
    int column = side == 1 ? Trunc(image.fEndfacePos) - 56 : Trunc(image.fEndfacePos) + 24;
    float* p = nullptr;
    uint8_t mean = 0;
    // A band off the measurable columns cannot be measured.
    if (column < 0 || column > 0xFFFF ||
        GetVertBrightArray(camera, static_cast<uint16_t>(column), 32, 1, &p) != 0 ||
        GetVertBrightAvg(camera, static_cast<uint16_t>(column), 32, 1, &mean) != 0) {
        return -1;
    }
    // Overwrites the image's shadow level with two thirds of the band mean (integer); the searches
    // below use the new level.
    image.fShadowBright = static_cast<float>((mean / 3) * 2);
    float t = image.fShadowBright;
    uint16_t up = 0;
    uint16_t down = 0;
    // Outer borders, then widths 61-219, then the bright line's inner edges from the midpoint.
    if (GetLessBrightBorder(p, t, 8, 472, &up) != 0 || GetLessBrightBorder(p, t, 472, 8, &down) != 0) {
        SetFiberError(SPLICE_NO_CLAD_BORDER);
        return SPLICE_NO_CLAD_BORDER;
    }
    if (up < 9 || down > 470) {
        SetFiberError(SPLICE_CLAD_EDGE_OUT);
        return SPLICE_CLAD_EDGE_OUT;
    }
    int width = down - up;
    if (width < 61 || width > 219) {
        SetFiberError(SPLICE_CLAD_WIDTH);
        return SPLICE_CLAD_WIDTH;
    }
    uint16_t middle = static_cast<uint16_t>((up + down) / 2);
    uint16_t coreUp = 0;
    uint16_t coreDown = 0;
    if (GetLessBrightBorder(p, t, middle, 8, &coreUp) != 0 || GetLessBrightBorder(p, t, middle, 472, &coreDown) != 0) {
        SetFiberError(SPLICE_FOCUS_FAILED);
        return SPLICE_FOCUS_FAILED;
    }
    image.fFocusCenter = static_cast<float>((coreUp + coreDown) / 2);
    image.fFocusRate = static_cast<float>(coreDown - coreUp) / static_cast<float>(width);
    image.fFocusWidth = static_cast<float>(coreDown - coreUp);
    image.iCladUp = up;
    image.iCladDown = down;
    image.iCoreUp = coreUp;
    image.iCoreDown = coreDown;
    return 0;
}

// Checks a cladding end face for a bulge: traces the end column row by row, fits a line, and sets
// bulge when at least 5 consecutive rows stand out from it by more than 2.5 columns towards the
// gap, totalling more than 20.
int CalCladEndFace(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* image, uint8_t* bulge,
                   int multimode)
{
    if (bulge != nullptr) {
        *bulge = 0;
    }
    if (frame == nullptr || image == nullptr || bulge == nullptr) {
        return 0;
    }
    // The threshold is taken from the shadow level before CalcCladCoreNearEndface replaces it.
    int threshold = Trunc(image->fShadowBright * 1.7);
    // Its result is ignored; the edges below are whatever the record holds afterwards.
    CalcCladCoreNearEndface(static_cast<uint8_t>(camera + 1), static_cast<uint8_t>(side + 1));
    int out = side == 0 ? 1 : -1;   // towards the gap
    int face = Trunc(image->fEndfacePos);
    // Band limits as 16-bit rows, kept inside the frame.
    auto row16 = [](int32_t v) { return std::min<int>(static_cast<uint16_t>(v), kFrameH); };
    int cladUp = row16(image->iCladUp);
    int cladDown = row16(image->iCladDown);
    int coreUp = row16(image->iCoreUp);
    int coreDown = row16(image->iCoreDown);

    static uint16_t fullRows[kPointRoom];
    static float fullCols[kPointRoom];
    static uint16_t subRows[kPointRoom];
    static float subCols[kPointRoom];
    int nFull = 0;
    int nSub = 0;
    int coreFirstIndex = 0;
    int coreEndIndex = 0;
    // Traces rows first..end-1, starting at column start and walking towards the gap to the first
    // pixel above the threshold (32 columns at most); every traced row feeds the full fit, every
    // step-th row the sampled fit.
    auto region = [&](int first, int end, int start, int divisor) {
        int step = std::max((end - first) / divisor, 1);
        for (int y = first; y < end; ++y) {
            if (y < 0 || y >= kFrameH || nFull >= kPointRoom || !InFrame(y, start)) {
                continue;
            }
            int column = WalkToBright(frame, y, start, out, 32, threshold);
            fullRows[nFull] = static_cast<uint16_t>(y);
            fullCols[nFull] = static_cast<float>(column);
            ++nFull;
            if ((y - first) % step == 0 && nSub < kPointRoom) {
                subRows[nSub] = static_cast<uint16_t>(y);
                subCols[nSub] = static_cast<float>(column);
                ++nSub;
            }
        }
    };
    // Cladding above the core, traced from 15 columns inside the end face, about 11 samples.
    region(cladUp, coreUp, face - 15 * out, 11);
    // The core band is widened by 10 rows each way unless multimode, and traced from 1 column
    // inside the end face.
    int bandFirst = multimode != 0 ? coreUp : coreUp - 10;
    int bandEnd = multimode != 0 ? coreDown : coreDown + 10;
    std::printf("(b) wUpp:%d,wLow:%d,shadow %d\n", bandFirst, bandEnd, threshold);
    coreFirstIndex = nFull;
    region(bandFirst, bandEnd, face - out, 6);
    coreEndIndex = nFull;
    region(coreDown, cladDown, face - out, 11);
    std::printf("\n\n");
    float k = 0.0f;
    float b = 0.0f;
    CalLeastSquare(fullRows, fullCols, static_cast<uint16_t>(nFull), &k, &b);
    std::printf("k:%f, b:%f\n", k, b);
    // The regression on the sampled points replaces the full fit's slope and intercept.
    RegressCalLeastSquare(subRows, subCols, static_cast<uint16_t>(nSub), &k, &b);
    std::printf("k:%f, b:%f\n", k, b);
    // Multimode fibres are judged over all traced rows, others over the core band only.
    int from = multimode != 0 ? 0 : coreFirstIndex;
    int to = multimode != 0 ? nFull : coreEndIndex;
    auto protrusion = [&](int i) { return (k * fullRows[i] + b) - fullCols[i]; };
    // Protrusion is fitted minus traced column; a left face protrudes below -2.5 (traced further
    // right), a right face above 2.5.
    auto protrudes = [&](float r) { return side == 0 ? r < -2.5f : r > 2.5f; };
    int count = 0;
    int runStart = -1;
    int i = from;
    for (; i < to; ++i) {
        count = protrudes(protrusion(i)) ? count + 1 : 0;
        if (count > 4) {
            runStart = i - 4;
            break;
        }
    }
    std::printf("bugleCnt:%d i:%d\n", count, i);
    float sum = 0.0f;
    // Example: a run of five rows each 4.5 columns out sums 22.5, over 20, so the bulge is set.
    if (runStart >= 0) {
        for (int j = runStart; j < to && protrudes(protrusion(j)); ++j) {
            sum += std::fabs(protrusion(j));
        }
    }
    *bulge = sum > 20.0f ? 1 : 0;
    std::printf("fbugle:%f  *bBulge:%d\n", sum, *bulge);
    std::printf("\n");
    return 0;
}

int AnalyzCladEndFace(int multimode)
{
    int combined = 0;
    for (const CheckImage& c : kCheckOrder) {
        APPFIBER_INFO& image = CheckImageOf(c);
        uint8_t bulge = 0;
        combined |= CalCladEndFace(CheckFrame(c.camera), c.camera, c.side, &image, &bulge, multimode);
        if (bulge != 0) {
            // Flags are only ever set here, so a bulge stays flagged until the record is reset.
            image.bBulgeFlag = 1;
        }
    }
    const APPFIBER_STRUCT& f = _fbrGroup;
    std::printf("XL:%d XR:%d YL:%d YR:%d\n", f.graX.infL.bBulgeFlag, f.graX.infR.bBulgeFlag, f.graY.infL.bBulgeFlag,
                f.graY.infR.bBulgeFlag);
    if (combined != 0) {
        return SPLICE_CLAD_ENDFACE_FAILED;
    }
    APPTABLE_OPTION opt = ReadOptions();
    std::printf("optPar.lIgnoreBulgeErr  %d", opt.lIgnoreBulgeErr);
    if (opt.lIgnoreBulgeErr != 0) {
        return 0;
    }
    bool left = f.graX.infL.bBulgeFlag != 0 || f.graY.infL.bBulgeFlag != 0;
    bool right = f.graX.infR.bBulgeFlag != 0 || f.graY.infR.bBulgeFlag != 0;
    return LeftRightCode(left, right, SPLICE_BULGE_LEFT, SPLICE_BULGE_RIGHT, SPLICE_BULGE_BOTH);
}

// Core-dirt count of one image: finds the core band and core end, then counts rows whose
// Gaussian-weighted contrast near the core end is high, adding two for each high-range column just
// inside a square core end.
int CalCoreDirtyByGuss(const uint8_t* frame, uint8_t side, APPFIBER_INFO* image, int gap)
{
    if (frame == nullptr || image == nullptr) {
        return SPLICE_NO_CORE_EDGE;
    }
    int d = side == 0 ? -1 : 1;
    int t = Trunc(image->fShadowBright);
    int centre = Trunc(image->fCladCenter);
    int top = CladTop(*image);
    int bottom = CladBottom(*image);
    int searchFirst = side == 0 ? Trunc(image->fEndfacePos - gap - 40) : Trunc(image->fEndfacePos + gap);
    int upperSum = 0;
    int lowerSum = 0;
    int count = 0;
    // Eight sample columns, 5 apart, across a 40-column window in the fibre, gap columns back from
    // the end face.
    for (int c = searchFirst; c < searchFirst + 40; c += 5) {
        if (!InFrame(centre, c)) {
            continue;
        }
        upperSum += MoveWhileBright(frame, c, centre, top, t);
        lowerSum += MoveWhileBright(frame, c, centre, bottom, t);
        ++count;
    }
    int upper = count == 0 ? 0 : upperSum / count;
    int lower = count == 0 ? 0 : lowerSum / count;
    std::printf("iShadow:%d wUpp:%d,wLow:%d,wStartX:%d,wEndX:%d,count %d\n", t, upper, lower, searchFirst,
                searchFirst + 40, count);
    if (upper == lower) {
        return SPLICE_NO_CORE_EDGE;
    }
    // The band is taken 7 rows in from each edge for the core-end walk, then widened by 4 for the
    // dirt rows.
    upper += 7;
    lower -= 7;
    int face = Trunc(image->fEndfacePos);
    std::printf("iFiberEndFacePos:%d\n", face);
    int s = face + 3 * d;
    std::printf("iFiberEndFacePos:%d\n", s);
    // A band thinner than the margins leaves no row to find the core end on.
    if (lower <= upper || !InFrame(upper, s) || !InFrame(lower - 1, s)) {
        return SPLICE_NO_CORE_EDGE;
    }
    float endSum = 0.0f;
    for (int y = upper; y < lower; ++y) {
        // Each walk starts 3 columns inside the end face and moves up to 40 columns into the
        // fibre, to the first pixel above twice the shadow.
        endSum += static_cast<float>(WalkToBright(frame, y, s, d, 40, 2 * t));
    }
    image->fCoreEndface = endSum / static_cast<float>(lower - upper);
    int coreEnd = Trunc(image->fCoreEndface + 0.5);
    std::printf(" core end %.2f coreEnd %d\n", image->fCoreEndface, coreEnd);
    upper -= 4;
    lower += 4;

    int dirt = 0;
    // Only a nearly square core end (slope below 0.3, from CalCoreEndFace) gets the column test: 5
    // columns around 5 inside the core end, 15 rows around the cladding centre, each column with a
    // range over 120 adding 2.
    if (std::fabs(image->fCoreEndfaceK) < 0.3f) {
        int cx = Trunc(image->fCoreEndface) + 5 * d;
        int cy = Trunc(image->fCladCenter);
        std::printf("coerEndCenterX %d  coerEndCenterY%d  \n", cx, cy);
        int columns = 0;
        for (int x = cx - 2; x <= cx + 2; ++x) {
            int hi = 0;
            int lo = 255;
            for (int y = cy - 7; y <= cy + 7; ++y) {
                if (InFrame(y, x)) {
                    hi = std::max(hi, Pixel(frame, y, x));
                    lo = std::min(lo, Pixel(frame, y, x));
                }
            }
            std::printf(" %d  %d  %d \n", hi, lo, hi - lo);
            if (hi - lo > 120) {
                ++columns;
            }
        }
        dirt = 2 * columns;
    }
    // The window sits 15 columns from the core end when the core end is more than 15 from the end
    // face, otherwise gap columns.
    int windowGap = std::abs(Trunc(image->fEndfacePos - image->fCoreEndface)) > 15 ? 15 : gap;
    int first = side == 0 ? coreEnd - windowGap - 40 : coreEnd + windowGap;
    int xc = side == 0 ? coreEnd - windowGap : coreEnd + windowGap;
    std::printf("iShadow:%d wUpp:%d,wLow:%d,wStartX:%d,wEndX:%d\n", t, upper, lower, first, first + 40);
    std::vector<std::pair<float, float>> traced;
    for (int y = upper; y < lower; ++y) {
        if (y < 0 || y >= kFrameH) {
            continue;
        }
        int innerRef = 0;
        int outerRef = 0;
        int outerFirst = 0;   // first window column of the outer ten
        // Left: the 10 window columns nearest the core end use outerRef, the rest innerRef, the
        // larger of a 30-column mean over the window and a 110-column mean beyond it; the right
        // image mirrors this.
        if (side == 0) {
            int last = first + 39;
            int far = RowMean(frame, y, last - 149, 110);
            int inner = RowMean(frame, y, last - 39, 30);
            outerRef = RowMean(frame, y, last - 9, 10);
            innerRef = std::max(far, inner);
            outerFirst = first + 30;
        } else {
            outerRef = RowMean(frame, y, first, 10);
            int inner = RowMean(frame, y, first + 10, 30);
            int far = RowMean(frame, y, first + 40, 110);
            innerRef = std::max(inner, far);
            outerFirst = first;
        }
        // An outer reference more than 10 darker than the inner one is replaced by it.
        if (outerRef < innerRef - 10) {
            outerRef = innerRef;
        }
        float sum = 0.0f;
        for (int x = first; x < first + 40; ++x) {
            if (!InFrame(y, x)) {
                continue;
            }
            int ref = (x >= outerFirst && x < outerFirst + 10) ? outerRef : innerRef;
            float diff = static_cast<float>(Pixel(frame, y, x) - ref);
            // Weight exp(-(x - xc)^2 / 450), centred on the window edge nearest the core end: 15
            // columns away weighs about 0.61.
            double exponent = -static_cast<double>((x - xc) * (x - xc)) / (2.0 * 15 * 15);
            sum += diff * diff * std::exp(static_cast<float>(exponent));
        }
        float value = sum / 40;
        // A weighted row mean over 60 counts one.
        if (value > 60.0f) {
            ++dirt;
        }
        traced.emplace_back(value, sum);
    }
    std::printf("iDirtyCount:%d\n", dirt);
    image->fCoreDirty = static_cast<float>(dirt);
    for (size_t i = 0; i < traced.size(); ++i) {
        std::printf(" %-3d | %-10.2f %-10.2f \n", static_cast<int>(i + 1), traced[i].first, traced[i].second);
    }
    return 0;
}

int AnalyzCoreDirty(int multimode)
{
    // Window gap 5 for multimode, 11 otherwise; the limit is half of bCheckDegree: degree 5 allows
    // 2.5.
    int gap = multimode != 0 ? 5 : 11;
    APPTABLE_OPTION opt = ReadOptions();
    float limit = static_cast<float>(5 * (opt.bCheckDegree * 0.1));
    // Without fresh frames there is nothing to judge.
    if (GetGraphicsData(kGrabBoth) != 0) {
        return SPLICE_NO_CORE_EDGE;
    }
    for (const CheckImage& c : kCheckOrder) {
        int code = CalCoreDirtyByGuss(CheckFrame(c.camera), c.side, &CheckImageOf(c), gap);
        // The first failing image's code is returned cut to 8 bits.
        if (code != 0) {
            return static_cast<uint8_t>(code);
        }
    }
    const APPFIBER_STRUCT& f = _fbrGroup;
    std::printf("Dirty Degree: %f\tCheck Degree:%d\n", limit, opt.bCheckDegree);
    std::printf("Dirty, xl:%f, xr:%f, yl:%f, yr:%f\n", f.graX.infL.fCoreDirty, f.graX.infR.fCoreDirty,
                f.graY.infL.fCoreDirty, f.graY.infR.fCoreDirty);
    // Measures and prints still run with the bubble option set; only the verdict is skipped.
    if (opt.lIgnoreBubbleErr != 0) {
        return 0;
    }
    bool left = f.graX.infL.fCoreDirty > limit || f.graY.infL.fCoreDirty > limit;
    bool right = f.graX.infR.fCoreDirty > limit || f.graY.infR.fCoreDirty > limit;
    return LeftRightCode(left, right, SPLICE_DIRT_LEFT, SPLICE_DIRT_RIGHT, SPLICE_DIRT_BOTH);
}

// A simpler dirt count: rows whose variance over a 100-column window beside the end face exceeds
// 60, plus the mean core-end column from a walk to the first pixel above the shadow.
int CalCoreDirty(const uint8_t* frame, uint8_t side, APPFIBER_INFO* image)
{
    if (frame == nullptr || image == nullptr) {
        return SPLICE_NO_CORE_EDGE;
    }
    int d = side == 0 ? -1 : 1;
    int t = Trunc(image->fShadowBright);
    int centre = Trunc(image->fCladCenter);
    int top = CladTop(*image);
    int bottom = CladBottom(*image);
    // The window starts 125 columns before a left end face or 25 after a right one.
    int first = side == 0 ? Trunc(image->fEndfacePos - 25 - 100) : Trunc(image->fEndfacePos + 25);
    if (!InFrame(centre, first)) {
        return SPLICE_NO_CORE_EDGE;
    }
    int upper = MoveWhileBright(frame, first, centre, top, t);
    int lower = MoveWhileBright(frame, first, centre, bottom, t);
    if (upper == lower) {
        return SPLICE_NO_CORE_EDGE;
    }
    upper += 7;
    lower -= 7;
    std::printf("iShadow:%d wUpp:%d,wLow:%d,wStartX:%d,wEndX:%d\n", t, upper, lower, first, first + 100);
    int dirty = 0;
    for (int y = upper; y < lower; ++y) {
        float mean = static_cast<float>(RowMean(frame, y, first, 100));
        float sum = 0.0f;
        for (int x = first; x < first + 100 && x < kFrameW; ++x) {
            float diff = static_cast<float>(Pixel(frame, y, x)) - mean;
            sum += diff * diff;
        }
        if (sum / 100 > 60.0f) {
            ++dirty;
        }
    }
    image->fCoreDirty = static_cast<float>(dirty);
    int s = Trunc(image->fEndfacePos) + 3 * d;
    float endSum = 0.0f;
    int rows = 0;
    for (int y = upper; y < lower; ++y) {
        if (InFrame(y, s)) {
            endSum += static_cast<float>(WalkToBright(frame, y, s, d, 32, t));
            ++rows;
        }
    }
    if (rows > 0) {
        image->fCoreEndface = endSum / static_cast<float>(rows);
    }
    return 0;
}

namespace {
// Adapters that give the argument-free analyses the CheckMethod signature; the multimode argument
// is dropped.
int CoreEndFaceEntry(int) { return AnalyzCoreEndFace(); }
int CoreEndFaceOldEntry(int) { return AnalyzCoreEndFaceOld(); }
int CoreDirtyOldEntry(int) { return AnalyzCoreDirtyOld(); }
}  // namespace

// Order matters: the core end-face analysis stores fCoreEndfaceK, which the dirt analysis reads.
const CheckMethod CHECK_METHOD_NEW[3] = {CoreEndFaceEntry, AnalyzCladEndFace, AnalyzCoreDirty};
const CheckMethod CHECK_METHOD_OLD[2] = {CoreEndFaceOldEntry, CoreDirtyOldEntry};

// ---------------------------------------------------------------------------
// Fibre-kind classifier

namespace {

// An array from the toolkit heap, released when it goes out of scope.
template <typename T>
class ToolkitArray {
public:
    // n <= 0 holds no memory; the block is returned to the toolkit when the object goes out of
    // scope.
    explicit ToolkitArray(int n) : p_(n > 0 ? static_cast<T*>(GuiMemAlloc(static_cast<int32_t>(sizeof(T) * n))) : nullptr)
    {
    }
    ~ToolkitArray()
    {
        if (p_ != nullptr) {
            GuiMemFree(p_);
        }
    }
    // Not copyable, so each block is freed exactly once.
    ToolkitArray(const ToolkitArray&) = delete;
    ToolkitArray& operator=(const ToolkitArray&) = delete;
    T* get() const { return p_; }
    T& operator[](int i) const { return p_[i]; }

private:
    T* p_;
};

// The feature definition uses this value, slightly below pi/2; the training screen's
// features use the same, so weights and features match.
constexpr double kFeatureQuarterTurn = 1.5707963267945;
constexpr double kQuarterTurn = 1.5707963267948966;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr int kNormFirst = 8;    // the maximum is searched over rows 8..471
constexpr int kRimReach = 30;    // cladding rim windows: edge - 30 .. edge + 29
// The core maximum must stay more than 5 below the cladding rim maximum, else the core-stripe flag
// is set.
constexpr int kCoreRimMargin = 5;

// Differences of n + 1 rows starting at centre - n/2; a difference reaching outside
// the profile reads 0.
template <typename T>
void ProfileDifferences(const T* profile, int n, int centre, float* out)
{
    // Example: n 64 around row 240 starts at 208 and takes the differences of rows 208-272.
    const int first = centre - n / 2;
    for (int i = 0; i < n; ++i) {
        const int a = first + i;
        out[i] = a >= 0 && a + 1 < kWaveRows ? static_cast<float>(profile[a + 1] - profile[a]) : 0.0f;
    }
}

// Row of the first maximum over rows 8..471.
template <typename T>
int FirstMaxRow(const T* profile)
{
    // The strict comparison keeps the first maximum.
    int pos = kNormFirst;
    for (int i = kNormFirst + 1; i <= kRowLast; ++i) {
        if (profile[i] > profile[pos]) {
            pos = i;
        }
    }
    return pos;
}

// Rows 9..471 scaled to the first maximum over rows 8..471 (a profile dark there keeps
// its values), then the differences around the centre.
template <typename T, typename Scale>
void NormaliseAndDifference(T* profile, int n, int centre, float* out, Scale scale)
{
    if (profile == nullptr || out == nullptr || n <= 0) {
        return;
    }
    // The profile is rescaled in place, so the caller's profile (a shared table entry here) stays
    // scaled afterwards; row 8 and rows past kRowLast keep their values.
    const T m = profile[FirstMaxRow(profile)];
    if (m > 0) {
        for (int i = kNormFirst + 1; i <= kRowLast; ++i) {
            profile[i] = scale(profile[i], m);
        }
    }
    ProfileDifferences(profile, n, centre, out);
}

double Score(const double* w, const float* x, int nf)
{
    // w[0] is the bias, w[1..nf] the feature weights.
    double s = w[0];
    for (int k = 1; k <= nf; ++k) {
        s += w[k] * static_cast<double>(x[k - 1]);
    }
    return s;
}

int BestClass(const double* W, const float* x, int nf, int nc, int first)
{
    if (W == nullptr || x == nullptr || nf <= 0 || nc <= first) {
        return first;
    }
    // The class count is capped at kFiberClasses; ties keep the lower class, so all-zero weights
    // give first.
    nc = std::min(nc, kFiberClasses);
    int best = first;
    double bestScore = Score(W + first * (nf + 1), x, nf);
    for (int j = first + 1; j < nc; ++j) {
        const double s = Score(W + j * (nf + 1), x, nf);
        if (s > bestScore) {
            best = j;
            bestScore = s;
        }
    }
    return best;
}

// Largest sample of rows from..to-1, clipped to the profile (0 when empty); each
// visited sample is printed.
int MaxOverRows(const uint8_t* profile, int from, int to, int start, const char* format)
{
    // start seeds the maximum, so CalCladMax can carry one window's result into the next.
    int m = start;
    for (int i = std::max(from, 0); i < std::min(to, kWaveRows); ++i) {
        if (format != nullptr) {
            std::printf(format, profile[i]);
        }
        m = std::max(m, static_cast<int>(profile[i]));
    }
    return m;
}

// The core-stripe test of one fibre's profile; the flag is only ever set.
void CoreStripeFlag(const uint8_t* profile, const APPFIBER_INFO& image, const char* cladFormat,
                    const char* maxFormat, int* flag)
{
    std::printf(cladFormat, image.iCladUp, image.iCladDown);
    const int coreMax = CalCoreMax(profile, image.iCoreUp, image.iCoreDown);
    const int cladMax = CalCladMax(profile, image.iCladUp, image.iCladDown, 0);
    // Example: cladding rim maximum 200 and core maximum 196: 195 < 196 sets the flag.
    if (cladMax - kCoreRimMargin < coreMax) {
        *flag = 1;
    }
    std::printf(maxFormat, coreMax, cladMax);
}

// Features and verdict of one fibre: the class of its profile under the view's
// weights, re-judged without class 0 when the table is untrained and the fibre's
// core stripe is bright.
int ClassifyOne(int profileIndex, float shadow, int view, int flag, const char* format, float* diffs, float* coeffs)
{
    uint8_t* profile = GetTable_BrightWave() + BrightWaveOffset(profileIndex);
    const int centre = FindCladCenter(profile, Trunc(shadow));
    // Normalising rescales the shared board profile in place.
    PreHandleFiberModeFpga(profile, kFiberDiffs, centre, diffs);
    CalMaxValue(kFiberDiffs, diffs, coeffs);
    // Coefficient 0 is skipped; the features start at coefficient 1.
    const float* features = coeffs + 1;

    // Without a training table the weights stay 0 and every class scores 0, so FiberJudge returns
    // class 0.
    double weights[kFiberClasses][kFiberFeatures + 1]{};
    uint32_t studied = 0;
    if (const uint8_t* table = GetTable_Trainning()) {
        // View 0 takes the first weight block, view 1 the second.
        std::memcpy(weights, table + offsetof(FiberTraining, dWeights) + view * sizeof weights, sizeof weights);
        std::memcpy(&studied, table + offsetof(FiberTraining, lStudied), sizeof studied);
    }
    int cls = FiberJudge(&weights[0][0], features, kFiberFeatures, kFiberClasses);
    std::printf(format, cls, flag);
    // Only an untrained table, a bright core stripe and a class-0 verdict together lead to a
    // re-judge that leaves class 0 out.
    if (studied != FIBER_STUDIED_MARK && flag == 1 && cls == 0) {
        std::puts(" no study ");
        cls = FiberReJudge(&weights[0][0], features, kFiberFeatures, kFiberClasses);
    }
    return cls;
}

}  // namespace

void PreHandleFiberModeFpga(uint8_t* profile, int n, int centre, float* out)
{
    // Integer scaling: 100 with a maximum of 200 becomes 127.
    NormaliseAndDifference(profile, n, centre, out,
                           [](uint8_t v, uint8_t m) { return static_cast<uint8_t>(v * 255 / m); });
}

void PreHandleFiberModeData(float* profile, int n, int centre, float* out)
{
    NormaliseAndDifference(profile, n, centre, out, [](float v, float m) { return v / m * 255.0f; });
}

int CalMaxValue(int n, const float* in, float* out)
{
    if (n <= 0 || in == nullptr || out == nullptr) {
        return -1;
    }
    // DCT-II: out[k] = sqrt(2/n) sum in[j] cos(k (2j + 1) q / n), q the feature quarter turn, with
    // out[0] then divided by sqrt 2.
    const double s = std::sqrt(2.0 / n);
    for (int k = 0; k < n; ++k) {
        float sum = 0.0f;
        for (int j = 0; j < n; ++j) {
            sum += static_cast<float>(s * in[j] * std::cos(k * (kFeatureQuarterTurn / n) * (2 * j + 1)));
        }
        out[k] = sum;
    }
    out[0] = static_cast<float>(out[0] / kSqrt2);
    return 0;
}

// The inverse transform with the exact quarter turn: out[i] = sum w[j] in[j] cos(q (2i + 1) j /
// n), w[j] = sqrt(2/n) with w[0] divided by sqrt 2; -1 when the weight array cannot be allocated.
int AntiDctTrans(int n, const float* in, float* out)
{
    if (n <= 0 || in == nullptr || out == nullptr) {
        return -1;
    }
    ToolkitArray<double> w(n);
    if (w.get() == nullptr) {
        return -1;
    }
    for (int j = 0; j < n; ++j) {
        w[j] = std::sqrt(2.0 / n);
    }
    w[0] = w[0] / kSqrt2;
    for (int i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int j = 0; j < n; ++j) {
            sum += static_cast<float>(w[j] * in[j] * std::cos(kQuarterTurn / n * (2 * i + 1) * j));
        }
        out[i] = sum;
    }
    return 0;
}

int FiberJudge(const double* W, const float* x, int nf, int nc) { return BestClass(W, x, nf, nc, 0); }

int FiberReJudge(const double* W, const float* x, int nf, int nc) { return BestClass(W, x, nf, nc, 1); }

// Nearest class mean by squared distance; ties keep the lower class; bad arguments give 0.
int FiberJudgeLSME(const double* means, const float* x, int nf, int nc)
{
    std::puts("\n FiberJudgeLSME");
    if (means == nullptr || x == nullptr || nf <= 0 || nc <= 0) {
        return 0;
    }
    for (int k = 0; k < nf; ++k) {
        std::printf("%f\n", static_cast<double>(x[k]));
    }
    std::printf("\n Result");
    int best = 0;
    double bestDistance = 0.0;
    for (int c = 0; c < nc; ++c) {
        double d = 0.0;
        for (int k = 0; k < nf; ++k) {
            const double e = means[c * nf + k] - static_cast<double>(x[k]);
            d += e * e;
        }
        std::printf(" %f", d);
        if (c == 0 || d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    std::printf("\n");
    return best;
}

// Builds the (nf + 1) x (nf + 1) matrix of sums of products of the feature rows with a leading 1:
// A[0] = m, row and column 0 the feature sums, the rest the pairwise product sums.
void NeuralCell(const float* X, double* A, int m, int nf)
{
    if (X == nullptr || A == nullptr || m < 0 || nf <= 0) {
        return;
    }
    const int n = nf + 1;
    std::fill(A, A + n * n, 0.0);
    A[0] = m;
    for (int k = 1; k < n; ++k) {
        double s = 0.0;
        for (int r = 0; r < m; ++r) {
            s += X[r * nf + k - 1];
        }
        A[k] = s;
        A[k * n] = s;
    }
    for (int i = 1; i < n; ++i) {
        for (int k = 1; k < n; ++k) {
            double s = 0.0;
            for (int r = 0; r < m; ++r) {
                s += X[r * nf + i - 1] * X[r * nf + k - 1];   // the product in float
            }
            A[i * n + k] = s;
        }
    }
}

// Replaces the first (nf + 1) x nc entries of Y with the sums of the 1-augmented features times
// the targets; requiring m >= nf + 1 makes Y large enough to hold them.
int Bilatery(const float* X, double* Y, int m, int nf, int nc)
{
    if (X == nullptr || Y == nullptr || nf <= 0 || nc <= 0 || m < nf + 1) {
        return -1;
    }
    const int n = nf + 1;
    ToolkitArray<double> P(n * nc);
    if (P.get() == nullptr) {
        return -1;
    }
    for (int c = 0; c < nc; ++c) {
        double s = 0.0;
        for (int r = 0; r < m; ++r) {
            s += Y[r * nc + c];
        }
        P[c] = s;
    }
    for (int i = 1; i < n; ++i) {
        for (int c = 0; c < nc; ++c) {
            double s = 0.0;
            for (int r = 0; r < m; ++r) {
                s += static_cast<double>(X[r * nf + i - 1]) * Y[r * nc + c];
            }
            P[i * nc + c] = s;
        }
    }
    std::copy(P.get(), P.get() + n * nc, Y);
    return 0;
}

// Gauss-Jordan elimination with full pivoting: solves A X = B in place, leaving X in B (n x m) and
// A destroyed. Returns 1 on success, 0 for bad arguments or a pivot too small to change 1.0 when
// added to it.
int AdBoost(double* A, double* B, int n, int m)
{
    if (A == nullptr || B == nullptr || n <= 0 || m < 0) {
        return 0;
    }
    ToolkitArray<int> column(n);
    if (column.get() == nullptr) {
        return 0;
    }
    auto a = [&](int r, int c) -> double& { return A[r * n + c]; };
    auto b = [&](int r, int c) -> double& { return B[r * m + c]; };
    for (int k = 0; k < n; ++k) {
        double d = 0.0;
        int pivotRow = k;
        column[k] = k;
        for (int i = k; i < n; ++i) {
            for (int j = k; j < n; ++j) {
                if (std::fabs(a(i, j)) > d) {
                    d = std::fabs(a(i, j));
                    pivotRow = i;
                    column[k] = j;
                }
            }
        }
        // A pivot that adds nothing to 1.0 counts as zero, so the matrix is treated as singular.
        if (d + 1.0 == 1.0) {
            return 0;
        }
        // Column swaps reorder the unknowns; they are undone on B's rows at the end, last swap
        // first.
        if (column[k] != k) {
            for (int i = 0; i < n; ++i) {
                std::swap(a(i, k), a(i, column[k]));
            }
        }
        if (pivotRow != k) {
            for (int j = k; j < n; ++j) {
                std::swap(a(k, j), a(pivotRow, j));
            }
            for (int j = 0; j < m; ++j) {
                std::swap(b(k, j), b(pivotRow, j));
            }
        }
        const double pivot = a(k, k);
        for (int j = k + 1; j < n; ++j) {
            a(k, j) /= pivot;
        }
        for (int j = 0; j < m; ++j) {
            b(k, j) /= pivot;
        }
        for (int i = 0; i < n; ++i) {
            if (i == k) {
                continue;
            }
            for (int j = k + 1; j < n; ++j) {
                a(i, j) -= a(i, k) * a(k, j);
            }
            for (int j = 0; j < m; ++j) {
                b(i, j) -= a(i, k) * b(k, j);
            }
        }
    }
    for (int k = n - 1; k >= 0; --k) {
        if (column[k] != k) {
            for (int j = 0; j < m; ++j) {
                std::swap(b(k, j), b(column[k], j));
            }
        }
    }
    return 1;
}

// Per-class feature means; X holds ns samples per class, class after class.
void CalFiberParaLSME(const float* X, int nc, int ns, int nf, double* means)
{
    if (X == nullptr || means == nullptr || nc <= 0 || ns <= 0 || nf <= 0) {
        return;
    }
    for (int c = 0; c < nc; ++c) {
        for (int k = 0; k < nf; ++k) {
            double s = 0.0;
            for (int r = 0; r < ns; ++r) {
                s += X[(c * ns + r) * nf + k];
            }
            means[c * nf + k] = s / ns;
        }
    }
}

// The classifier's features: normalised profile (rescaled in place), differences, transform, then
// coefficients 1 to kFiberFeatures.
void CalFiberFeatures(uint8_t* profile, float shadow, float* features)
{
    float diffs[kFiberDiffs];
    float coeffs[kFiberDiffs];
    PreHandleFiberModeFpga(profile, kFiberDiffs, FindCladCenter(profile, Trunc(shadow)), diffs);
    CalMaxValue(kFiberDiffs, diffs, coeffs);
    std::copy(coeffs + 1, coeffs + 1 + kFiberFeatures, features);
}

int CalCoreMax(const uint8_t* profile, int from, int to)
{
    const int m = MaxOverRows(profile, from, to, 0, " %d ");
    std::printf("iMax:%d \n", m);
    return m;
}

int CalCladMax(const uint8_t* profile, int up, int down, int)
{
    // Windows of 60 rows around the cladding top and bottom.
    int m = MaxOverRows(profile, up - kRimReach, up + kRimReach, 0, nullptr);
    std::printf("iMax:%d 1\n", m);
    m = MaxOverRows(profile, down - kRimReach, down + kRimReach, m, nullptr);
    std::printf("iMax:%d 2\n", m);
    return m;
}

int CalBrightMax(const uint8_t* profile, int n)
{
    // Rows 8 to n - 9.
    const int m = MaxOverRows(profile, kNormFirst, n - 8, 0, "%d ");
    std::printf("\n");
    return m;
}

int getFiberType(int* leftFlag, int* rightFlag)
{
    // The left fibre is judged on the X left profile, the right fibre on the Y right profile; the
    // flags are only set, so the caller must start them at 0.
    CoreStripeFlag(ProfileOf(WAVE_X_LEFT), _fbrGroup.graX.infL, "  x3 iCladUp %d ,iCladDown %d\n",
                   "  x0 iCoreMax %d ,iCladMax %d\n", leftFlag);
    CoreStripeFlag(ProfileOf(WAVE_Y_RIGHT), _fbrGroup.graY.infR, "  Y3 iCladUp %d ,iCladDown %d\n",
                   "  y3 iCoreMax %d ,iCladMax %d\n", rightFlag);
    return 0;
}

int ClassifyFiberKinds(int* kindL, int* kindR)
{
    ToolkitArray<float> diffs(kFiberDiffs);
    ToolkitArray<float> coeffs(kFiberDiffs);
    if (diffs.get() == nullptr || coeffs.get() == nullptr || kindL == nullptr || kindR == nullptr) {
        return -1;
    }
    int leftFlag = 0;
    int rightFlag = 0;
    getFiberType(&leftFlag, &rightFlag);
    // View 0 weights for the left fibre, view 1 for the right; both calls share the two scratch
    // buffers, one after the other.
    const int classL = ClassifyOne(WAVE_X_LEFT, _fbrGroup.graX.infL.fShadowBright, 0, leftFlag,
                                   "=========iTypeLeft %d iFiberTypeL %d  \n", diffs.get(), coeffs.get());
    const int classR = ClassifyOne(WAVE_Y_RIGHT, _fbrGroup.graY.infR.fShadowBright, 1, rightFlag,
                                   "=========iTypeRight %d iFiberTypeR %d\n", diffs.get(), coeffs.get());
    std::printf("=========iTypeLeft %d iTypeRight %d\n", classL, classR);
    *kindL = FiberModeLookTable(classL);
    *kindR = FiberModeLookTable(classR);
    return 0;
}
