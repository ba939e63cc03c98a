/*
 * Drives the splicer's hardware units through device requests. It opens and closes each unit into
 * a descriptor table and applies stored factory and machine settings at start-up. It then moves
 * motors, fires the arc, runs heaters, checks the camera sensors, turns the LCD side and passes on
 * key events from a message queue. Most operations read a table from the store, pack a 32-bit word
 * (often a mask in the top byte and a count or value below) and send it to a unit; while that unit
 * is closed they send nothing and return -1 or 0. When a save is not kept, a setting the device
 * has already taken is put back to the stored value, so device and store agree. InitializePlatform
 * comes before the other calls, and ReleasePlatform closes the units in reverse order, power unit
 * first; the watchdog and environment routines run as their own threads, sharing the environment
 * reading under environment_mtx.
 */
#include "core/appdevice.h"

#include <algorithm>
#include <span>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/appalgorithmic.h"
#include "core/appglobal.h"
#include "core/appgraphics.h"
#include "gui/guibase.h"
#include "gui/guiframe.h"
#include "gui/guikeypad.h"
#include "gui/guipalette.h"
#include "gui/guitouchpad.h"
#include "platform/fileio.h"
#include "platform/platio.h"
#include "store/appparameter.h"
#include "store/dataobtain.h"
#include "store/paratables.h"
#include "store/sysrtc.h"

using namespace plat;

// Press masks, press channel ids and the align direction flag. These starting values are the
// rear-side set that ApplyPressSide(false) stores, and they hold until the LCD side is applied at
// start-up or turned.
std::atomic<uint8_t> MOT_LPRESS{4};
std::atomic<uint8_t> MOT_RPRESS{32};
std::atomic<uint8_t> MOT_LPRESS_ID{2};
std::atomic<uint8_t> MOT_RPRESS_ID{5};
std::atomic<uint8_t> MOT_ALIGN_FLG{0};

uint32_t lNoArcAvgX = 0;
uint32_t lNoArcAvgY = 0;

// Latest environment reading. The environment thread writes it; CalcArcValue and
// GetEnvironmentValue copy it, and every access holds environment_mtx.
EnvironmentPar envPar{};
std::mutex environment_mtx;

namespace {

// ---------------------------------------------------------------------------
// Descriptors and request helpers

// Descriptors by PlatDeviceId, -1 while closed.
struct DeviceTable {
    // Every slot starts at -1, so IsOpen reports each unit closed until OpenUnit stores its
    // descriptor.
    DeviceTable()
    {
        for (auto& slot : fd) slot.store(-1);
    }
    // Indexes by PlatDeviceId with no bounds check; external ids go through GetDeviceFd, which
    // checks them first.
    std::atomic<int>& operator[](size_t id) { return fd[id]; }
    std::atomic<int> fd[PLAT_DEV_COUNT];
};
DeviceTable g_fd;

// ResetAllMotor sets this to 0 when it begins and to 1 only when it reaches its end, so
// getMotorResetFlag reads 1 only after a complete reset.
std::atomic<uint8_t> s_alignMotorResetFlag{0};
// 1 while preheat is on, as set by SetPreheatFlag and ClearPreheatFlag; GetPreheatStatus returns
// it.
std::atomic<int> _iPreheatFlag{0};
// Key-code queue descriptor from InitializeMessageQueue; -1 before that call or after a failed
// create.
std::atomic<mqd_t> _mqFd{static_cast<mqd_t>(-1)};
// Count of live ResetKeyDisarmed holders; the reset key stays disarmed while it is above 0.
std::atomic<int> g_resetKeyDepth{0};

int Fd(PlatDeviceId id) { return g_fd[id].load(); }
bool IsOpen(PlatDeviceId id) { return Fd(id) >= 0; }

// Sends one 32-bit word by pointer; the request's result, -1 while closed.
int SendWord(int fd, unsigned long req, uint32_t word)
{
    if (fd < 0) {
        return -1;
    }
    // The request takes a pointer, so the word goes through a local the driver reads from.
    uint32_t w = word;
    return dev_ioctl(fd, req, &w);
}
int SendWord(PlatDeviceId id, unsigned long req, uint32_t word) { return SendWord(Fd(id), req, word); }

int SendNone(int fd, unsigned long req) { return fd < 0 ? -1 : dev_ioctl(fd, req, nullptr); }

// A request that reads (or exchanges) one word; 0 when it fails or the device is closed.
uint32_t ReadWord(int fd, unsigned long req, uint32_t in = 0)
{
    if (fd < 0) {
        return 0;
    }
    uint32_t w = in;
    // Because failure also gives 0, callers cannot tell it from a real reading of 0. w starts as
    // in, so exchange requests such as PLAT_MOT_HOME_DATA hand the motor mask in and get the
    // reading back in the same word.
    return dev_ioctl(fd, req, &w) == 0 ? w : 0;
}
uint32_t ReadWord(PlatDeviceId id, unsigned long req, uint32_t in = 0) { return ReadWord(Fd(id), req, in); }

int SendBlock(PlatDeviceId id, unsigned long req, void* data, uint32_t length)
{
    // The driver receives a pointer and length pair; the data itself stays with the caller.
    DeviceBlockArg arg{data, length};
    return IsOpen(id) ? dev_ioctl(Fd(id), req, &arg) : -1;
}

// Opens a unit through the toolkit's device list; -1 when open or not openable.
int OpenUnit(PlatDeviceId id, const char* path)
{
    // An already open unit gives -1 and keeps its descriptor, so a second initialise of the same
    // unit neither replaces nor leaks it.
    if (IsOpen(id)) {
        return -1;
    }
    const int fd = GuiDevOpen(path, kGuiDevFlags);
    if (fd < 0) {
        return -1;
    }
    // Stored only after a successful open, so a failed open leaves the slot at -1.
    g_fd[id].store(fd);
    return 0;
}

int CloseUnit(PlatDeviceId id)
{
    // exchange takes the descriptor and marks the slot closed in one step, so two closers cannot
    // both close it; closing a closed unit does nothing and still returns 0.
    const int fd = g_fd[id].exchange(-1);
    if (fd >= 0) {
        GuiDevClose(fd);
    }
    return 0;
}

int KeypadFd()
{
    // Keypad requests use the descriptor held by the toolkit's keypad object, not the table;
    // without that object every keypad request sees -1 and sends nothing.
    const GuiKeypad* keypad = GetKeypadObject(kKeypadPath);
    return keypad ? keypad->iDevFd : -1;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Typed copies of the tables; false when they are not loaded.
template <typename T>
bool ReadTable(int (*get)(void*), T& table)
{
    // Only a getter result of 0 counts as loaded. Callers that ignore the result go on with
    // whatever the table then holds, starting from its value-initialised zeros.
    return get(&table) == 0;
}

// True when a save left the table as the store held it. A save that cannot reach the
// EEPROM while running on the defaults still changes the table in RAM: that change is
// kept for the run.
bool SaveNotKept(int saved) { return saved != 0 && EepromInForce(); }

// After the save of a setting the device has taken: when the store did not keep it,
// `apply` is handed the table the store holds and puts that back on the device.
// 0 when kept, kSettingNotSaved when not.
template <typename Table, typename Apply>
int KeepDeviceOnStore(int saved, int (*get)(void*), Apply apply)
{
    // A kept save gives 0 without touching the device, and so does any failed save while
    // EepromInForce is false.
    if (!SaveNotKept(saved)) {
        return 0;
    }
    Table stored{};
    // If the stored table cannot be read back, the device keeps the new value, yet the call still
    // reports kSettingNotSaved.
    if (ReadTable(get, stored)) {
        apply(stored);
    }
    return kSettingNotSaved;
}

// The factory block as the store hands it out.
#pragma pack(push, 1)
struct FactoryBlock {
    // Packed with no padding so the layout matches the store's bytes. The asserts fix the total at
    // 640 bytes with the camera pages from byte 384, which leaves 128 bytes for each of the two
    // pages.
    TABLEFACTORYSYS FactorySys;
    FactMotorPar MotorPar;
    FactMotorDis MotorDis;
    FactCamera Camera[2];
};
#pragma pack(pop)
static_assert(sizeof(FactoryBlock) == 640);
static_assert(offsetof(FactoryBlock, Camera) == 384);

// ---------------------------------------------------------------------------
// Motor helpers

constexpr int kPositionOffset = 10000;
// Mark in the machine table's bFocMotAlterFlag that selects the high half of the focus limit
// words.
constexpr uint8_t kFocusAlterMark = 'Z';

// Motor order of the factory tables.
enum MotorSlot { SLOT_LPRESS = 0, SLOT_RPRESS, SLOT_XFOCUS, SLOT_YFOCUS, SLOT_XALIGN, SLOT_YALIGN, SLOT_COUNT };

// The press masks come from the side-dependent atomics, so the left and right press slots follow
// the LCD side. Any slot past SLOT_XALIGN, including out-of-range ones, maps to the Y align mask.
uint8_t SlotMask(int slot)
{
    switch (slot) {
    case SLOT_LPRESS: return MOT_LPRESS.load();
    case SLOT_RPRESS: return MOT_RPRESS.load();
    case SLOT_XFOCUS: return MOT_XFOCUS;
    case SLOT_YFOCUS: return MOT_YFOCUS;
    case SLOT_XALIGN: return MOT_XALIGN;
    default: return MOT_YALIGN;
    }
}

// Also false when the machine table cannot be read, so the focus limits then come from the low
// halves.
bool FocusUsesHighHalf()
{
    MachinePar machine{};
    return ReadTable(GetTable_MachinePar, machine) && machine.bFocMotAlterFlag == kFocusAlterMark;
}

// A limit word as a position: focus words hold two halves, the others whole words.
int LimitPosition(int32_t word, int slot, bool highHalf)
{
    // Example: word 0x2AF82774 gives 11000 - 10000 = 1000 from the high half, or 10100 - 10000 =
    // 100 from the low half.
    if (slot == SLOT_XFOCUS || slot == SLOT_YFOCUS) {
        const auto u = static_cast<uint32_t>(word);
        return static_cast<int>(highHalf ? (u >> 16) : (u & 0xFFFF)) - kPositionOffset;
    }
    // Other slots keep the limit as one whole word with the same 10000 offset, so a stored 9000
    // means position -1000.
    return word - kPositionOffset;
}

// The distance goes in the upper 16 bits and the mask in the low byte; the shift drops any bits of
// a distance above 0xFFFF. Example: 6000 with mask m gives (6000 << 16) | m.
int HomeWord(uint32_t distance, uint8_t mask)
{
    return SendWord(PLAT_DEV_MOT, PLAT_MOT_HOME, (distance << 16) | mask);
}

uint32_t HomeData(uint8_t mask) { return ReadWord(PLAT_DEV_MOT, PLAT_MOT_HOME_DATA, mask); }
// The home data word holds the signed position in its top 16 bits, so 0xFC18 there reads as -1000;
// a failed read gives position 0.
int HomePosition(uint8_t mask) { return static_cast<int16_t>(HomeData(mask) >> 16); }
uint32_t MotorStatus() { return ReadWord(PLAT_DEV_MOT, PLAT_MOT_STATUS); }

// The press channels follow the LCD side (0 front).
void ApplyPressSide(bool front)
{
    // Front puts the left press on channel 5 with mask 32 and the right press on channel 2 with
    // mask 4. It also sets the flag MoveAnyoneMotor uses to reverse the align direction; rear is
    // the mirror set.
    MOT_LPRESS_ID.store(front ? 5 : 2);
    MOT_RPRESS_ID.store(front ? 2 : 5);
    MOT_LPRESS.store(front ? 32 : 4);
    MOT_RPRESS.store(front ? 4 : 32);
    MOT_ALIGN_FLG.store(front ? 1 : 0);
}

enum class PairMessage { None, Focus, Press };

// How MovePair splits and drives one motor pair. A count beyond limit refuses the move; each run
// request carries at most chunk steps per motor; idA and idB give the channels at the time of the
// call; waitMask picks the status bits waited on between pieces.
struct PairRule {
    int limit;
    uint32_t chunk;
    uint8_t (*idA)();
    uint8_t (*idB)();
    bool dirOnPositive;   // direction bit set for a positive count (else for count <= 0)
    uint8_t waitMask;
    PairMessage message;
};

// The align and press pairs wait on every motor, while focus waits only on its own motors and logs
// each piece. The press ids are read through the atomics, so press moves follow the current LCD
// side.
const PairRule kAlignPair{8000, 3500, [] { return MOT_XALIGN_ID; }, [] { return MOT_YALIGN_ID; }, false, MOT_ALL,
                          PairMessage::None};
const PairRule kFocusPair{6600, 4000, [] { return MOT_XFOCUS_ID; }, [] { return MOT_YFOCUS_ID; }, false, MOT_FOCUS,
                          PairMessage::Focus};
const PairRule kPressPair{8000, 4095, [] { return MOT_LPRESS_ID.load(); }, [] { return MOT_RPRESS_ID.load(); }, true,
                          MOT_ALL, PairMessage::Press};

int MovePair(const PairRule& rule, int a, int b)
{
    // A count beyond the rule's limit on either motor, or a closed motor unit, refuses the whole
    // move before anything runs.
    if (std::abs(a) > rule.limit || std::abs(b) > rule.limit || !IsOpen(PLAT_DEV_MOT)) {
        return -1;
    }
    if (a == 0 && b == 0) {
        return 0;
    }
    // With dirOnPositive the bit is set for a positive count; otherwise it is set for zero or
    // negative counts, so a motor with count 0 gets a set bit but moves no steps.
    const bool dirA = rule.dirOnPositive ? a > 0 : a <= 0;
    const bool dirB = rule.dirOnPositive ? b > 0 : b <= 0;
    uint32_t remainA = static_cast<uint32_t>(std::abs(a));
    uint32_t remainB = static_cast<uint32_t>(std::abs(b));
    int result = 0;
    // The loop stops at the first failed request or when the reset key flag is raised, leaving the
    // rest of the distance unmoved.
    while (result == 0 && GetResetFlag() == 0) {
        // A pair still running after WaitMotorStop's polls is waited for again before the next
        // piece is sent.
        if (WaitMotorStop(rule.waitMask) == 1) {
            continue;
        }
        if (remainA == 0 && remainB == 0) {
            break;
        }
        // Example for the press pair (chunk 4095): left 7000 and right 3000 go first as pieces
        // 4095 and 3000, then as 2905 and 0, and the loop ends once both remainders are 0.
        const uint32_t pieceA = std::min(remainA, rule.chunk);
        const uint32_t pieceB = std::min(remainB, rule.chunk);
        remainA -= pieceA;
        remainB -= pieceB;
        result = SendWord(PLAT_DEV_MOT, PLAT_MOT_RUN_PAIR,
                          MotorPairMoveWord(rule.idA(), dirA, pieceA, rule.idB(), dirB, pieceB));
        if (rule.message == PairMessage::Focus) {
            std::printf("lXdis %u ,lYdis %u iRet %d\n", remainA, remainB, result);
        } else if (rule.message == PairMessage::Press && result != 0) {
            std::printf("ioctl MOTORRUN failed:%x\n", static_cast<unsigned>(result));
        }
    }
    // A final wait, so the caller finds the motors stopped before it changes power or speed.
    WaitMotorStop(rule.waitMask);
    return result;
}

// The fall-back move of an align motor whose homing failed: away from the
// switch by the distance, in the direction its reset direction bit gives.
void AlignFallback(uint8_t mask, int distance)
{
    // Bit 8 of the motor's home data is its reset direction bit. X moves negative for direction 1
    // and Y moves negative for direction 0, so the two axes read the bit with opposite sense.
    const int dir = static_cast<int>((HomeData(mask) >> 8) & 1U);
    std::printf("iRstDir:%d \n", dir);
    // The align group is powered and set to speed 0 for the move and powered off after it, as the
    // Relocate functions do.
    SetMotorOn(MOT_ALIGN);
    SetMotorSpeed(0);
    if (mask == MOT_XALIGN) {
        MoveAlignMotor(dir == 1 ? -distance : distance, 0);
    } else {
        MoveAlignMotor(0, dir == 0 ? -distance : distance);
    }
    SetMotorOff(MOT_ALIGN);
}

// ---------------------------------------------------------------------------
// Arc helpers

constexpr int kArcValueMin = 100;
// Arc values are kept in 100..4000 and times up to 4000. The wait runs at most 500 passes of 10
// ms, and an arc counts as seen at 1.5 times the no-arc brightness. The environment is clamped to
// 40..160 and -20..40, and arc units are given per kPa, per degree and per strength step.
constexpr int kArcValueMax = 4000;
constexpr int kArcTimeMax = 4000;
constexpr int kArcWaitPasses = 500;
constexpr int kArcPollMs = 10;
constexpr double kArcDetectFactor = 1.5;
constexpr float kPressureMin = 40.0f;
constexpr float kPressureMax = 160.0f;
constexpr float kTemperatureMin = -20.0f;
constexpr float kTemperatureMax = 40.0f;
constexpr double kArcPerKpa = 53.2;
constexpr double kArcPerDegree = 9.0;
constexpr int kArcPerStrength = 20;

// Arc value of a strength; sign +1 for the ordinary rule, -1 for the special one.
int CalcArcValue(uint16_t strength, uint16_t* value, int sign, bool report)
{
    // Strengths above 200 are refused with 1, and *value is left unchanged.
    if (strength > 200) {
        return 1;
    }
    APPTABLE_OPTION option{};
    TABLEFACTORYSYS factory{};
    // The read results are ignored: a table that cannot be read stays zeroed, and its calibration
    // terms come out of those zeros.
    ReadTable(GetTable_SpliceOption, option);
    ReadTable(GetTable_FactSys, factory);
    int pressComp = 0;
    int tempComp = 0;
    // Compensation is computed only when one of the option switches is set. The environment is
    // copied under its mutex, so the thread cannot write it while it is in use.
    if (option.lArcCompPress != 0 || option.lArcCompTemp != 0) {
        EnvironmentPar env{};
        {
            std::lock_guard lock(environment_mtx);
            env = envPar;
        }
        // Pressure is divided by 10 and temperature by 100 before clamping; e.g. 1013 becomes
        // 101.3 and 2500 becomes 25.0.
        const float p = std::clamp(static_cast<float>(env.lPressure) / 10.0f, kPressureMin, kPressureMax);
        const float t = std::clamp(static_cast<float>(env.lTemperature) / 100.0f, kTemperatureMin, kTemperatureMax);
        if (option.lArcCompPress != 0) {
            // The calibration pressure is kept in the same tenths: 1000 gives 100.0, and against
            // 101.3 the term is (100.0 - 101.3) * 53.2, truncated toward zero to -69.
            const float pc = static_cast<float>(static_cast<uint32_t>(factory.lArcCaliPress)) / 10.0f;
            pressComp = static_cast<int>(static_cast<double>(pc - p) * kArcPerKpa);
        }
        if (option.lArcCompTemp != 0) {
            // The calibration temperature is kept in hundredths, offset by 100: 12000 gives 20.0,
            // and against 25.0 the term is (20.0 - 25.0) * 9 = -45.
            const auto tc =
                static_cast<float>(static_cast<double>(static_cast<uint32_t>(factory.lArcCaliTemp)) / 100.0 - 100.0);
            tempComp = static_cast<int>(static_cast<double>(tc - t) * kArcPerDegree);
        }
    }
    if (report) {
        std::printf("iPressComp:%d , iTempComp:%d \n", pressComp, tempComp);
    }
    // Example with lArcCaliResult 12000, strength 120 and no compensation: 2000 + 20 * 20 = 2400
    // for sign +1, or 2000 - 400 = 1600 for sign -1; strength 100 gives the calibration value
    // itself.
    int v = static_cast<int>(static_cast<uint32_t>(factory.lArcCaliResult)) - kPositionOffset +
            sign * kArcPerStrength * (static_cast<int>(strength) - 100) + pressComp + tempComp;
    // Results below 100 become 100 and results above 4000 become 4000.
    if (v <= kArcValueMin - 1) {
        v = kArcValueMin;
    } else if (v > kArcValueMax) {
        v = kArcValueMax;
    }
    // A null value pointer still runs the calculation and still returns 0.
    if (value) {
        *value = static_cast<uint16_t>(v);
    }
    return 0;
}

// The register value sits above the low 8 bits of the exchanged word and is shifted down; a failed
// read gives 0.
uint32_t ReadMiscRegister(uint32_t reg) { return ReadWord(PLAT_DEV_MSC, PLAT_MISC_READ_REG, reg) >> 8; }

// The middle and border preheat switches get the same state; their results are not checked.
void SendPreheatSwitches(uint32_t on)
{
    SendWord(PLAT_DEV_HOT, PLAT_HOT_PREHEAT_MIDDLE_ON, on);
    SendWord(PLAT_DEV_HOT, PLAT_HOT_PREHEAT_BORDER_ON, on);
}

// Heater value of one channel: linear through (100 degC, low) and (200 degC, high).
uint16_t HeaterChannelValue(uint16_t temperature, int32_t lowWord, int32_t highWord)
{
    // Example: low 300 and high 500 give slope 2 and offset 300 - 200 = 100, so 150 degC gives
    // 400; results are clamped to 10..10000 before truncation.
    const auto low = static_cast<float>(static_cast<uint32_t>(lowWord));
    const auto high = static_cast<float>(static_cast<uint32_t>(highWord));
    const float slope = (high - low) / 100.0f;
    const auto offset = static_cast<float>(static_cast<double>(low) - 100.0 * static_cast<double>(slope));
    const float v = std::clamp(static_cast<float>(temperature) * slope + offset, 10.0f, 10000.0f);
    return static_cast<uint16_t>(v);
}

// ---------------------------------------------------------------------------
// Camera helpers

constexpr int kCameraConfigBytes = sizeof(CameraConfigBlock);
constexpr int kXPageToBlock = 124;      // X page bytes 0..123 open the X block
constexpr int kYPageTail = 22;          // then Y page bytes 0..21
constexpr int kYBlockHead = 32;         // the Y block's first 32 bytes ...
constexpr int kYPageHeadStart = 22;     // ... are Y page bytes 22..53
constexpr int kXRegisterByte = 2;       // X register r at X page byte 2 + r
constexpr int kYRegisterByte = 24;      // Y register r at Y page byte 24 + r
constexpr int kYStoredRegisters = 30;   // Y registers 30.. are configured with the X values
constexpr int kCameraSettleMs = 100;
// Register indexes that CameraStatusMonitor leaves out of its comparison.
constexpr std::array<uint8_t, 11> kMonitorSkipped = {39, 50, 55, 56, 57, 58, 77, 90, 91, 140, 143};

// Any camera other than kCameraX maps to the Y request, so callers check ValidCamera first.
unsigned long CameraConfigRequest(uint8_t camera) { return camera == kCameraX ? PLAT_CAM_X_CONFIG : PLAT_CAM_Y_CONFIG; }
unsigned long CameraReadRequest(uint8_t camera) { return camera == kCameraX ? PLAT_CAM_X_READ_REG : PLAT_CAM_Y_READ_REG; }

int SendCameraConfig(uint8_t camera, CameraConfigBlock& block)
{
    return SendBlock(PLAT_DEV_CAM, CameraConfigRequest(camera), &block, kCameraConfigBytes);
}

bool ValidCamera(uint8_t camera) { return camera == kCameraX || camera == kCameraY; }

// Byte of the factory block's camera page that keeps register reg.
uint8_t& StoredRegister(FactoryBlock& factory, uint8_t camera, uint8_t reg)
{
    // The page index is camera - 1. X registers start at page byte 2 and Y registers at byte 24,
    // so Y register 3 is Y page byte 27.
    return factory.Camera[camera - 1].bConfig[(camera == kCameraX ? kXRegisterByte : kYRegisterByte) + reg];
}

// Writes one sensor register; when store is set also keeps it in the camera's table,
// and a register the table did not keep goes back to the stored value.
int PutCameraRegister(uint8_t camera, uint8_t reg, uint8_t value, bool store)
{
    // Stored registers are bounded by kCameraStoredRegisters here, while ReadCameraReg allows up
    // to kCameraRegisterCount.
    if (!ValidCamera(camera) || reg >= kCameraStoredRegisters || !IsOpen(PLAT_DEV_CAM)) {
        return -1;
    }
    // Y registers from 30 on take the X sensor's values from the configuration
    // block; a value kept for them would be undone by the next camera monitor.
    if (store && camera == kCameraY && reg >= kYStoredRegisters) {
        return -1;
    }
    // Each write sends three bytes: the sensor's bus address, the register and the value.
    std::array<uint8_t, 3> write = {kCameraBusAddress, reg, value};
    if (store) {
        FactoryBlock factory{};
        // With store set, an unreadable factory block refuses the write before the sensor is
        // touched.
        if (!ReadTable(GetTable_FactoryMenu, factory)) {
            return -1;
        }
        StoredRegister(factory, camera, reg) = value;
        // The sensor takes the new value before the save; when the save is not kept, the lambda
        // writes the stored value back to it.
        SendBlock(PLAT_DEV_CAM, CameraConfigRequest(camera), write.data(), write.size());
        return KeepDeviceOnStore<FactoryBlock>(
            SetTable_FactCamera(static_cast<uint8_t>(camera - 1), &factory.Camera[camera - 1]), GetTable_FactoryMenu,
            [&](FactoryBlock& stored) {
                write[2] = StoredRegister(stored, camera, reg);
                SendBlock(PLAT_DEV_CAM, CameraConfigRequest(camera), write.data(), write.size());
            });
    }
    // Without store only the sensor changes; the factory block is not touched.
    SendBlock(PLAT_DEV_CAM, CameraConfigRequest(camera), write.data(), write.size());
    return 0;
}

// ---------------------------------------------------------------------------
// LCD side

constexpr uint8_t kLcdBrightMin = 8;
// Brightness kept within 8..80 at start-up; each add or subtract call sends 4 device steps.
constexpr uint8_t kLcdBrightMax = 80;
constexpr uint32_t kLcdPowerOnWord = 4;
constexpr int kLcdBrightSteps = 4;
constexpr uint8_t kSensorOrientationRegister = 15;
constexpr uint32_t kLedOnBit = 0x800000;

// Raw key codes for each arrow key on the front and rear sides; compared with rear, front swaps up
// with down and left with right.
struct SideKeys {
    uint8_t keyCode;
    uint8_t front;
    uint8_t rear;
};
constexpr std::array<SideKeys, 4> kSideKeys = {{{KEY_UP, 10, 1}, {KEY_DOWN, 1, 10}, {KEY_LEFT, 2, 18}, {KEY_RIGHT, 18, 2}}};

// Device types 4 and 8 place the picture with an extra base: on the front 208 and 213 minus the
// offsets, on the rear the offsets plus 112 and 117.
bool ViewWithOffsetBase(int type) { return type == 4 || type == 8; }

int LcdTurn(bool front)
{
    const int type = GetTypeInfo();
    MachinePar machine{};
    if (!ReadTable(GetTable_MachinePar, machine)) {
        return -1;
    }
    // The side is saved first: one the store does not keep is not taken, and picture,
    // keys, motors and sensors stay on the stored side.
    const bool storedFront = machine.lMonitorPosition == 0;
    // Only a change of side is saved; turning to the side already stored repeats the device
    // settings without a save.
    if (storedFront != front) {
        machine.lMonitorPosition = front ? 0 : 1;
        if (SaveNotKept(SetTable_MachineParEx(&machine))) {
            return kSettingNotSaved;
        }
    }
    int result = 0;
    UserInfo user{};
    ReadTable(GetTable_UserInfo, user);
    int32_t x = user.lXOffsetH;
    int32_t y = user.lYOffsetH;
    // Example with lXOffsetH 100: front gives 96 - 100 = -4 on other types and 208 - 100 = 108 on
    // types 4 and 8; rear gives 100, or 212. A negative value reaches the driver as its 32-bit
    // pattern.
    if (front) {
        x = (ViewWithOffsetBase(type) ? 208 : 96) - x;
        y = (ViewWithOffsetBase(type) ? 213 : 96) - y;
    } else if (ViewWithOffsetBase(type)) {
        x += 112;
        y += 117;
    }
    SendWord(PLAT_DEV_FRM, PLAT_FRM_X_POSITION, static_cast<uint32_t>(x));
    SendWord(PLAT_DEV_FRM, PLAT_FRM_Y_POSITION, static_cast<uint32_t>(y));

    const GuiKeypad* keypad = GetKeypadObject(kKeypadPath);
    for (const SideKeys& k : kSideKeys) {
        // A missing keypad object or map entry skips that key; the second raw code is cleared, so
        // each arrow maps to one raw key.
        if (GuiKeypadMapEntry* entry = keypad ? GetKeypadMap(k.keyCode, keypad) : nullptr) {
            entry->bRawKey1 = front ? k.front : k.rear;
            entry->bRawKey2 = 0;
        }
    }
    // Register 15 of each sensor gets 34 or 50, with X and Y taking opposite values for one side.
    // Only the save result is collected, and the turn goes on either way.
    for (const auto& [camera, value] : {std::pair{kCameraX, front ? 34 : 50}, std::pair{kCameraY, front ? 50 : 34}}) {
        if (SetCameraPara(camera, kSensorOrientationRegister, static_cast<uint8_t>(value)) == kSettingNotSaved) {
            result = kSettingNotSaved;
        }
    }
    std::puts(front ? "LcdTurnFront" : "LcdTurnRear");
    SendWord(PLAT_DEV_LCD, PLAT_LCD_ORIENTATION, front ? 0 : 1);
    ApplyPressSide(front);
    // A sensor whose table did not keep the new side stays on the old one: the side
    // is saved back and everything turns back with it, so that picture, keys, motors
    // and both sensors stay on one side, the one the store holds.
    if (result == kSettingNotSaved && storedFront != front) {
        machine.lMonitorPosition = storedFront ? 0 : 1;
        if (!SaveNotKept(SetTable_MachineParEx(&machine))) {
            // In the nested call the store already holds the old side, so storedFront equals front
            // there, and that call neither saves nor recurses again.
            LcdTurn(storedFront);
        }
    }
    return result;
}

int LcdBrightStep(unsigned long req)
{
    if (!IsOpen(PLAT_DEV_LCD)) {
        return -1;
    }
    // Four step requests per call; their results are ignored.
    for (int i = 0; i < kLcdBrightSteps; ++i) {
        SendNone(Fd(PLAT_DEV_LCD), req);
    }
    // The brightness read after stepping is what gets saved, low 16 bits only.
    const uint32_t bright = ReadWord(PLAT_DEV_LCD, PLAT_LCD_READ_BRIGHTNESS);
    TABLEFACTORYSYS factory{};
    if (!ReadTable(GetTable_FactSys, factory)) {
        // An unreadable factory table leaves the stepped brightness on the device and still
        // reports 0.
        return 0;
    }
    factory.lLcdBrightVal = static_cast<int32_t>(bright & 0xFFFF);
    return KeepDeviceOnStore<TABLEFACTORYSYS>(SetTable_FactSys(&factory), GetTable_FactSys,
                                              [](const TABLEFACTORYSYS& stored) {
                                                  SendWord(PLAT_DEV_LCD, PLAT_LCD_BRIGHTNESS,
                                                           static_cast<uint32_t>(stored.lLcdBrightVal));
                                              });
}

uint8_t ToneOf(uint16_t code)
{
    // Tone 1 for codes 1..20 and 0x7000..0x8FFF, tone 2 for the two heat sounds, and tone 3 for
    // every other code.
    if ((code >= 1 && code <= 20) || (code >= 0x7000 && code <= 0x8FFF)) {
        return 1;
    }
    if (code == SOUND_HEAT_START || code == SOUND_HEAT_DONE) {
        return 2;
    }
    return 3;
}

// ---------------------------------------------------------------------------
// Start-up constants

constexpr uint8_t kBuzzerMark[4] = {0x78, 0x5F, 0x4C, 0x3B};
// Start-up defaults and bounds: buzzer period and duty, homing distances, the motor speed ceiling,
// the power-off bit, reset retries, and the periods of the environment and watchdog threads.
constexpr uint16_t kBeepPeriodDefault = 3000;
constexpr uint8_t kBeepDutyDefault = 35;
constexpr uint32_t kPressHomeDistance = 8000;
constexpr uint32_t kAlignHomeDistance = 2000;
constexpr uint32_t kFocusHomeDistance = 6000;
constexpr uint32_t kFocusOverLimitDistance = 1500;
constexpr uint32_t kMotorSpeedMax = 15;
// ORed into the power word it means off; without it the same mask powers the motors on.
constexpr uint8_t kMotorPowerOff = 0x80;
constexpr int kResetAttempts = 3;
constexpr int kRelocateFocusTarget = 1000;
constexpr int kEnvironmentPeriodS = 10;
constexpr int kWatchdogPretimeoutS = 40;
constexpr int kWatchdogPeriodS = 10;
constexpr uint32_t kKeyLightDelayMax = 120;
constexpr uint32_t kBeepVolume = 5;
constexpr uint16_t kSoundNone = 10;

// Key event words that may come through the queue: one of the three event kinds
// and a key code of the standard map.
bool ValidKeyQueueWord(uint16_t word)
{
    // Example: a down event for key code 5 is KEY_EVENT_DOWN | 5. The high byte must equal one
    // kind exactly, so a word with two kinds ORed together is refused.
    const uint16_t kind = word & 0xFF00;
    return (kind == KEY_EVENT_DOWN || kind == KEY_EVENT_UP || kind == KEY_EVENT_REPEAT) &&
           (word & 0xFF) <= KEY_CONFIRM_MENU;
}

}  // namespace

// ===========================================================================
// Device table

int GetDeviceFd(int id)
{
    // The id is narrowed to a byte before the bounds check; a byte of PLAT_DEV_COUNT or more gives
    // -1.
    const auto byte = static_cast<uint8_t>(id);
    return byte < PLAT_DEV_COUNT ? g_fd[byte].load() : -1;
}

int InitializePlatform()
{
    // Units open in this order, and each failure stays with that unit: a unit that did not open
    // keeps -1 and its later requests send nothing. The result is 0 whatever the units gave.
    InitializeDevSpeaker();
    InitializeDevFpga();
    InitializeDevCamera();
    InitializeDevFrame();
    InitializeDevEnv();
    InitializeDevHeater();
    InitializeDevHighvolt();
    InitializeDevLcd();
    InitializeDevLed();
    InitializeDevMotor();
    InitializeDevTime();
    InitializeDevMisc();
    InitializeDevPower();
    InitializeMessageQueue();
    return 0;
}

int ReleasePlatform()
{
    // The power unit is released first, and its release sends the power-off request while it is
    // still open; the message queue is not closed here.
    ReleaseDevPower();
    ReleaseDevMisc();
    ReleaseDevTime();
    ReleaseDevMotor();
    ReleaseDevLed();
    ReleaseDevLcd();
    ReleaseDevHighvolt();
    ReleaseDevHeater();
    ReleaseDevEnv();
    ReleaseDevFrame();
    ReleaseDevCamera();
    ReleaseDevFpga();
    ReleaseDevSpeaker();
    return 0;
}

int InitializeDevSpeaker()
{
    if (OpenUnit(PLAT_DEV_SPK, kDevBeep) != 0) {
        return -1;
    }
    MachinePar machine{};
    ReadTable(GetTable_MachinePar, machine);
    // The defaults are written when the period or duty holds its all-ones value or the four mark
    // bytes differ. The mark is written with them, so the next start keeps the stored values.
    if (machine.wBeepPeriod == 0xFFFF || machine.bBeepDuty == 0xFF ||
        std::memcmp(machine.bBuzzerMark, kBuzzerMark, sizeof kBuzzerMark) != 0) {
        machine.wBeepPeriod = kBeepPeriodDefault;
        machine.bBeepDuty = kBeepDutyDefault;
        std::memcpy(machine.bBuzzerMark, kBuzzerMark, sizeof kBuzzerMark);
        SetTable_MachineParEx(&machine);
    }
    // Sent whether or not the machine table could be read.
    BeepSetupBlock setup{machine.wBeepPeriod, machine.bBeepDuty, {}};
    SendBlock(PLAT_DEV_SPK, PLAT_BEEP_SETUP, &setup, sizeof setup);
    return 0;
}

int InitializeDevFpga() { return OpenUnit(PLAT_DEV_PGA, kDevPga); }

int InitializeDevCamera()
{
    if (OpenUnit(PLAT_DEV_CAM, kDevCam) != 0) {
        return -1;
    }
    // The same block serves both cameras; a camera whose block cannot be built is left
    // unconfigured, and the 100 ms wait follows both.
    CameraConfigBlock block{};
    if (BuildCameraConfig(kCameraX, &block) == 0) {
        SendCameraConfig(kCameraX, block);
    }
    if (BuildCameraConfig(kCameraY, &block) == 0) {
        SendCameraConfig(kCameraY, block);
    }
    SleepMs(kCameraSettleMs);
    return 0;
}

namespace {
void SetFrameDriver(int fd)
{
    // Both frame layers of the toolkit take the same descriptor; a missing layer object is
    // skipped.
    for (const char* name : {"_BACK_FRM", "_FORE_FRM"}) {
        if (GuiFrame* frame = GetFrameObject(name)) {
            frame->iDevFd = fd;
        }
    }
}
}  // namespace

int InitializeDevFrame()
{
    if (OpenUnit(PLAT_DEV_FRM, kDevFrm) != 0) {
        return -1;
    }
    const int fd = Fd(PLAT_DEV_FRM);
    SetFrameDriver(fd);
    // The mixer layout goes out before the palette is loaded.
    SendWord(fd, PLAT_FRM_MIXER_LAYOUT, kStartMixerLayout);

    const plat::UniqueFd file = plat::open_file(kForePaletteFile, O_RDONLY);
    // Without the palette file the layers are detached and the unit is closed again, so start-up
    // reports the frame unit as failed.
    if (!file) {
        SetFrameDriver(-1);
        CloseUnit(PLAT_DEV_FRM);
        return -1;
    }
    // Entries beyond a short file stay black.
    std::array<uint8_t, kForePaletteEntries * 4> bgrx{};
    // The read result is not checked; entry bytes the read did not reach stay zero.
    plat::read_all_at(file.get(), bgrx.data(), bgrx.size(), 0);
    GuiPalette* palette = GetPaletteObject("_FORE_PAL");
    for (int i = 0; i < kForePaletteEntries; ++i) {
        const uint8_t* e = &bgrx[static_cast<size_t>(i) * 4];
        const auto index = static_cast<uint8_t>(i);
        // Each entry is four bytes, and the first three form the colour as e[0] << 16 | e[1] << 8
        // | e[2]. With a palette object, the entry is edited with those bytes in reverse order,
        // and the palette's own colour replaces the word; either way the device gets index << 24 |
        // colour.
        uint32_t color = static_cast<uint32_t>(e[0]) << 16 | static_cast<uint32_t>(e[1]) << 8 | e[2];
        if (palette != nullptr) {
            _PaletteColorEdit(index, e[2], e[1], e[0], palette);
            color = static_cast<uint32_t>(GetPaletteColor(index, "_FORE_PAL"));
        }
        SendWord(fd, PLAT_FRM_PALETTE_ENTRY, (static_cast<uint32_t>(index) << 24) | (color & 0xFFFFFF));
    }
    return 0;
}

int InitializeDevEnv() { return OpenUnit(PLAT_DEV_ENV, kDevEnv); }

int InitializeDevHeater()
{
    if (OpenUnit(PLAT_DEV_HOT, kDevHot) != 0) {
        return -1;
    }
    HeaterModeRecord mode{};
    // With no current heater mode the unit stays open but unprogrammed, and the call still reports
    // 0.
    if (GetCurrentHeater(&mode) != 0) {
        return 0;
    }
    uint16_t middle = 0;
    uint16_t border = 0;
    // Preheat runs kPreheatExtra degrees above the mode's preheat temperature; a zero value for
    // either channel skips all heater setup.
    CalcHeaterValue(static_cast<uint16_t>(mode.bPreheatTemp + kPreheatExtra), &middle, &border);
    if (middle == 0 || border == 0) {
        return 0;
    }
    SendWord(PLAT_DEV_HOT, PLAT_HOT_PREHEAT_MIDDLE_VALUE, middle);
    SendWord(PLAT_DEV_HOT, PLAT_HOT_PREHEAT_BORDER_VALUE, border);
    // The preheat switches go on only for a mode carrying kPreheatMark, and the flag follows the
    // switches.
    if (mode.bPreheatMark == kPreheatMark) {
        SendPreheatSwitches(1);
        SetPreheatFlag();
    } else {
        SendPreheatSwitches(0);
        ClearPreheatFlag();
    }
    // The main heating values come from wHeatTemp and are sent with the mode's kind and times.
    // SetHeaterDev refuses times above 1000, and that result is not reported here.
    CalcHeaterValue(mode.wHeatTemp, &middle, &border);
    SetHeaterDev(mode.bHeatKind, middle, border, mode.wHeatTime, mode.wCoolTime);
    return 0;
}

int InitializeDevHighvolt() { return OpenUnit(PLAT_DEV_HVT, kDevHvt); }

int InitializeDevLcd()
{
    if (OpenUnit(PLAT_DEV_LCD, kDevLcd) != 0) {
        return -1;
    }
    MachinePar machine{};
    // Turning the LCD also sets the frame position, the keys, the press channels and the sensor
    // orientation from the stored side. An unreadable table leaves the rear defaults in the press
    // atomics.
    if (ReadTable(GetTable_MachinePar, machine)) {
        if (machine.lMonitorPosition == 0) {
            LcdTurnFront();
        } else {
            LcdTurnRear();
        }
    }
    TABLEFACTORYSYS factory{};
    if (ReadTable(GetTable_FactSys, factory)) {
        // The clamped value is saved back, so a stored brightness outside 8..80 is corrected in
        // the store as well.
        factory.lLcdBrightVal = std::clamp<int32_t>(factory.lLcdBrightVal, kLcdBrightMin, kLcdBrightMax);
        SetTable_FactSys(&factory);
        SendWord(PLAT_DEV_LCD, PLAT_LCD_BRIGHTNESS, static_cast<uint32_t>(factory.lLcdBrightVal));
    }
    LcdPowerOn();
    return 0;
}

int InitializeDevLed()
{
    if (OpenUnit(PLAT_DEV_LED, kDevLed) != 0) {
        return -1;
    }
    LedOn();
    return 0;
}

int InitializeDevMotor()
{
    if (OpenUnit(PLAT_DEV_MOT, kDevMot) != 0) {
        return -1;
    }
    FactMotorPar par{};
    FactMotorDis dis{};
    ReadTable(GetTable_FactMotorPar, par);
    ReadTable(GetTable_FactMotorDis, dis);
    const bool highHalf = FocusUsesHighHalf();
    // The press slots get clearance 0.
    const int32_t clearance[SLOT_COUNT] = {0, 0, par.lXFocusCl, par.lYFocusCl, par.lXAlignCl, par.lYAlignCl};
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        // The mask goes in the top byte. Clearance fills the low 24 bits; a limit fills the low 16
        // bits with its position after removing the offset. Example: a low half of 9000 gives 9000
        // - 10000 = -1000, sent as 0xFC18 below the mask.
        const uint32_t mask = static_cast<uint32_t>(SlotMask(slot)) << 24;
        const auto limitWord = [&](int32_t word) {
            const auto u = static_cast<uint32_t>(word);
            const bool focus = slot == SLOT_XFOCUS || slot == SLOT_YFOCUS;
            const uint32_t value = (focus && highHalf) ? (u >> 16) : (u & 0xFFFF);
            return mask | ((value - kPositionOffset) & 0xFFFF);
        };
        SendWord(PLAT_DEV_MOT, PLAT_MOT_CLEARANCE, mask | (static_cast<uint32_t>(clearance[slot]) & 0xFFFFFF));
        SendWord(PLAT_DEV_MOT, PLAT_MOT_MAXIMUM, limitWord(dis.lMaxPos[slot]));
        SendWord(PLAT_DEV_MOT, PLAT_MOT_MINIMUM, limitWord(dis.lMinPos[slot]));
    }
    MachinePar machine{};
    if (ReadTable(GetTable_MachinePar, machine)) {
        ApplyPressSide(machine.lMonitorPosition == 0);
    }
    return 0;
}

int InitializeDevTime()
{
    if (Rtc_open() < 0) {
        std::puts("RTC device open failed");
        return -1;
    }
    RtcTime time{};
    if (Rtc_Read(&time, sizeof time) < 0) {
        std::puts("RTC device read failed");
        return -1;
    }
    // The record is written back only when CheckandModifyRtc reset it; a failed write is logged
    // and start-up goes on with the reset record.
    if (CheckandModifyRtc(&time) != 0 && Rtc_Write_Check(&time, sizeof time) != 0) {
        std::puts("Failed to update rtc time");
    }
    // The device clock takes the chip's fields as UTC; a failure is logged, but the call still
    // returns 0.
    if (SetSystemTime(ConvertUtcTime(time)) != 0) {
        std::perror("InitializeDevTime: settimeofday");
    }
    return 0;
}

int InitializeDevMisc()
{
    if (OpenUnit(PLAT_DEV_MSC, kDevMisc) != 0) {
        return -1;
    }
    TABLEFACTORYSYS factory{};
    // Without the factory table the misc unit is closed again, and the electrode registers stay
    // unset.
    if (!ReadTable(GetTable_FactSys, factory)) {
        CloseUnit(PLAT_DEV_MSC);
        return -1;
    }
    WriteMiscRegister(PLAT_REG_XELEC_COLUMN, static_cast<uint32_t>(factory.lElecPosX));
    WriteMiscRegister(PLAT_REG_YELEC_COLUMN, static_cast<uint32_t>(factory.lElecPosY));
    // Its requests go to the camera unit, which InitializePlatform opens before this one.
    ResetBrightWavePos();
    return 0;
}

int WriteMiscRegister(uint32_t reg, uint32_t value)
{
    // The register number and the value go together as one pair through the block request.
    PlatRegisterPair pair{reg, value};
    return SendBlock(PLAT_DEV_MSC, PLAT_MISC_WRITE_REG, &pair, sizeof pair);
}

int InitializeDevPower() { return OpenUnit(PLAT_DEV_PWR, kDevPwr); }

int ReleaseDevSpeaker() { return CloseUnit(PLAT_DEV_SPK); }
int ReleaseDevFpga() { return CloseUnit(PLAT_DEV_PGA); }
int ReleaseDevCamera() { return CloseUnit(PLAT_DEV_CAM); }
int ReleaseDevFrame()
{
    // The layers are detached before the close, so they are not left holding a closed descriptor.
    if (IsOpen(PLAT_DEV_FRM)) {
        SetFrameDriver(-1);
    }
    return CloseUnit(PLAT_DEV_FRM);
}
int ReleaseDevEnv() { return CloseUnit(PLAT_DEV_ENV); }
int ReleaseDevHeater() { return CloseUnit(PLAT_DEV_HOT); }
int ReleaseDevHighvolt() { return CloseUnit(PLAT_DEV_HVT); }
int ReleaseDevLcd()
{
    // The LCD is powered off while it is still open, just before the close.
    LcdPowerOff();
    return CloseUnit(PLAT_DEV_LCD);
}
int ReleaseDevLed()
{
    LedOff();
    return CloseUnit(PLAT_DEV_LED);
}
int ReleaseDevMotor() { return CloseUnit(PLAT_DEV_MOT); }
int ReleaseDevTime()
{
    Rtc_close();
    return 0;
}
int ReleaseDevMisc() { return CloseUnit(PLAT_DEV_MSC); }
int ReleaseDevPower()
{
    // The power-off request needs the open descriptor, so shutdown is sent before the close.
    if (IsOpen(PLAT_DEV_PWR)) {
        ShutdownSplicer();
    }
    return CloseUnit(PLAT_DEV_PWR);
}

int StartOverProcess()
{
    // Opening and closing the boot device is the whole request; the open result is not reported.
    const int fd = dev_open(kDevBoot, O_RDWR);
    if (fd >= 0) {
        dev_close(fd);
    }
    return 0;
}

int ShutdownSplicer()
{
    // Whatever the file systems still hold reaches storage before the power goes.
    ::sync();
    // Sent only while the power unit is open; otherwise -1.
    return SendNone(Fd(PLAT_DEV_PWR), PLAT_PWR_OFF);
}

int StopActuators()
{
    // Ends the arc, sets heater run state 0 and stops every motor; only the motor result is
    // returned.
    SendNone(Fd(PLAT_DEV_HVT), PLAT_HVT_END);
    SendWord(PLAT_DEV_HOT, PLAT_HOT_RUN_STATE, 0);   // stopped
    return SendWord(PLAT_DEV_MOT, PLAT_MOT_STOP, MOT_ALL);
}

void* thread_routine_watchdog(void* /*arg*/)
{
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
    const int fd = dev_open(kDevWatchdog, O_WRONLY);
    // Stored in the table so the signal handler can find it; a failed open stores -1.
    g_fd[PLAT_DEV_DOG].store(fd);
    if (fd < 0) {
        std::puts("watchdog disabled");
    } else {
        // A pretimeout of 40 seconds, against a keepalive every 10 seconds.
        int timeout = kWatchdogPretimeoutS;
        dev_ioctl(fd, PLAT_WDIOC_SETPRETIMEOUT, &timeout);
    }
    // SIGTERM runs watchdog_signal_handler, which releases the watchdog and ends the process.
    std::signal(SIGTERM, watchdog_signal_handler);
    for (;;) {
        int dummy = 0;
        // The keepalive loop never returns; the thread ends by cancellation, by SIGTERM or with
        // the process.
        dev_ioctl(g_fd[PLAT_DEV_DOG].load(), PLAT_WDIOC_KEEPALIVE, &dummy);
        std::this_thread::sleep_for(std::chrono::seconds(kWatchdogPeriodS));
    }
    return nullptr;
}

void watchdog_signal_handler(int /*sig*/)
{
    const int fd = g_fd[PLAT_DEV_DOG].load();
    if (fd >= 0) {
        // Writing 'V' before the close is the Linux watchdog's magic close, which lets the driver
        // stop the timer on close; _exit then ends the process without running exit handlers.
        const char magic = 'V';
        dev_write(fd, &magic, 1);
        ::fsync(fd);
        dev_close(fd);
    }
    ::_exit(0);
}

// ===========================================================================
// Motors

int WaitMotorStop(uint8_t mask)
{
    if (!IsOpen(PLAT_DEV_MOT)) {
        return -1;
    }
    // Polls once per millisecond, up to kMotorWaitPolls times; 1 means still running after that,
    // and -1 means the unit is closed.
    for (int poll = 0; poll < kMotorWaitPolls; ++poll) {
        // A failed status read gives 0, so it counts as stopped.
        if ((MotorStatus() & mask) == 0) {
            return 0;
        }
        SleepMs(1);
    }
    std::puts("Motor still running!");
    return 1;
}

int SetMotorOn(uint8_t mask)
{
    // Power changes wait for all motors first, so no motor is switched in the middle of a move.
    WaitMotorStop(MOT_ALL);
    return SendWord(PLAT_DEV_MOT, PLAT_MOT_POWER, mask & MOT_ALL);
}

int SetMotorOff(uint8_t mask)
{
    WaitMotorStop(MOT_ALL);
    return SendWord(PLAT_DEV_MOT, PLAT_MOT_POWER, (mask & MOT_ALL) | kMotorPowerOff);
}

int ReadMotorPosition(uint8_t mask)
{
    // The same reading HomePosition gives.
    return static_cast<int16_t>(ReadWord(PLAT_DEV_MOT, PLAT_MOT_HOME_DATA, mask) >> 16);
}

int SetMotorClearance(uint8_t mask, uint32_t steps)
{
    return SendWord(PLAT_DEV_MOT, PLAT_MOT_CLEARANCE, (static_cast<uint32_t>(mask) << 24) | (steps & 0xFFFFFFU));
}

int SendMotorRun(uint32_t word) { return SendWord(PLAT_DEV_MOT, PLAT_MOT_RUN, word); }

int SetMotorSpeed(uint32_t speed)
{
    WaitMotorStop(MOT_ALL);
    // Speeds above 15 are capped at 15.
    return SendWord(PLAT_DEV_MOT, PLAT_MOT_SPEED, std::min(speed, kMotorSpeedMax));
}

int MoveAnyoneMotor(uint8_t mask, int steps)
{
    // Refuses a mask naming more than one motor, a count beyond 8000 and a closed unit.
    if (std::popcount(static_cast<unsigned>(mask & MOT_ALL)) > 1 || std::abs(steps) > 8000 ||
        !IsOpen(PLAT_DEV_MOT)) {
        return -1;
    }
    if (steps == 0) {
        return 0;
    }
    // Press moves forward for positive counts and focus for zero or negative counts. Align moves
    // forward for positive counts while MOT_ALIGN_FLG is 1, the front side, and for zero or
    // negative counts otherwise.
    bool forward = false;
    if (mask & MOT_PRESS) {
        forward = steps > 0;
    } else if (mask & MOT_FOCUS) {
        forward = steps <= 0;
    } else if (mask & MOT_ALIGN) {
        forward = MOT_ALIGN_FLG.load() == 1 ? steps > 0 : steps <= 0;
    }
    // A raised reset key cancels the move but still reports 0.
    if (GetResetFlag() != 0) {
        return 0;
    }
    WaitMotorStop(MOT_ALL);
    // Word: mask << 24 | direction << 16 | steps. At most 8000 steps fit below bit 16, clear of
    // the direction.
    const uint32_t word = (static_cast<uint32_t>(mask) << 24) | ((forward ? kMotorDirForward : 0U) << 16) |
                          static_cast<uint32_t>(std::abs(steps));
    const int result = SendWord(PLAT_DEV_MOT, PLAT_MOT_RUN, word);
    WaitMotorStop(MOT_ALL);
    return result;
}

int MoveAlignMotor(int x, int y) { return MovePair(kAlignPair, x, y); }
int MoveFocusMotor(int x, int y) { return MovePair(kFocusPair, x, y); }
int MovePressMotor(int left, int right) { return MovePair(kPressPair, left, right); }

int RelocateAlignMotor(int x, int y)
{
    FactMotorDis dis{};
    // Targets are checked against the factory limits less the 10000 offset, with the limits read
    // as whole words.
    if (!ReadTable(GetTable_FactMotorDis, dis) || x > dis.lMaxPos[SLOT_XALIGN] - kPositionOffset ||
        y > dis.lMaxPos[SLOT_YALIGN] - kPositionOffset || x < dis.lMinPos[SLOT_XALIGN] - kPositionOffset ||
        y < dis.lMinPos[SLOT_YALIGN] - kPositionOffset || !IsOpen(PLAT_DEV_MOT)) {
        return -1;
    }
    WaitMotorStop(MOT_ALL);
    // Current positions are read only after all motors have stopped.
    const int curX = HomePosition(MOT_XALIGN);
    const int curY = HomePosition(MOT_YALIGN);
    // Already at the target: no power switching and no move.
    if (curX == x && curY == y) {
        return 0;
    }
    SetMotorOn(MOT_ALIGN);
    SetMotorSpeed(0);
    // The move result is dropped and 0 returned, while the press version returns its move result.
    MoveAlignMotor(x - curX, y - curY);
    SetMotorOff(MOT_ALIGN);
    return 0;
}

int RelocatePressMotor(int left, int right)
{
    FactMotorDis dis{};
    if (!ReadTable(GetTable_FactMotorDis, dis) || left > dis.lMaxPos[SLOT_LPRESS] - kPositionOffset ||
        right > dis.lMaxPos[SLOT_RPRESS] - kPositionOffset || left < dis.lMinPos[SLOT_LPRESS] - kPositionOffset ||
        right < dis.lMinPos[SLOT_RPRESS] - kPositionOffset || !IsOpen(PLAT_DEV_MOT)) {
        return -1;
    }
    WaitMotorStop(MOT_ALL);
    const int curL = HomePosition(MOT_LPRESS.load());
    const int curR = HomePosition(MOT_RPRESS.load());
    if (curL == left && curR == right) {
        return 0;
    }
    SetMotorOn(MOT_PRESS);
    SetMotorSpeed(0);
    const int result = MovePressMotor(left - curL, right - curR);
    SetMotorOff(MOT_PRESS);
    return result;
}

int RelocateFocusMotor(int x, int y)
{
    FactMotorDis dis{};
    if (!ReadTable(GetTable_FactMotorDis, dis)) {
        return -1;
    }
    // Focus limits come from the selected half of each limit word.
    const bool high = FocusUsesHighHalf();
    const int maxX = LimitPosition(dis.lMaxPos[SLOT_XFOCUS], SLOT_XFOCUS, high);
    const int maxY = LimitPosition(dis.lMaxPos[SLOT_YFOCUS], SLOT_YFOCUS, high);
    const int minX = LimitPosition(dis.lMinPos[SLOT_XFOCUS], SLOT_XFOCUS, high);
    const int minY = LimitPosition(dis.lMinPos[SLOT_YFOCUS], SLOT_YFOCUS, high);
    if (x > maxX || y > maxY || x < minX || y < minY || !IsOpen(PLAT_DEV_MOT)) {
        return -1;
    }
    WaitMotorStop(MOT_ALL);
    const int curX = HomePosition(MOT_XFOCUS);
    const int curY = HomePosition(MOT_YFOCUS);
    // A focus motor already outside its limits is refused rather than moved back in.
    if (curX > maxX || curY > maxY || curX < minX || curY < minY) {
        return -1;
    }
    if (curX == x && curY == y) {
        return 0;
    }
    SetMotorOn(MOT_FOCUS);
    SetMotorSpeed(0);
    MoveFocusMotor(x - curX, y - curY);
    SetMotorOff(MOT_FOCUS);
    return 0;
}

int BacktrackPressMotor()
{
    // The reset key stays disarmed for the whole backtrack; nested holders share the one disarm.
    ResetKeyDisarmed disarmed;
    FactMotorDis dis{};
    if (!ReadTable(GetTable_FactMotorDis, dis)) {
        return -1;
    }
    // Home positions are stored with the 10000 offset, so 10500 means 500.
    return RelocatePressMotor(dis.lLPressHome - kPositionOffset, dis.lRPressHome - kPositionOffset);
}

int BacktrackFocusMotor()
{
    ResetKeyDisarmed disarmed;
    FactMotorDis dis{};
    if (!ReadTable(GetTable_FactMotorDis, dis)) {
        return -1;
    }
    const int x = dis.lXFocusHome - kPositionOffset;
    const int y = dis.lYFocusHome - kPositionOffset;
    static constexpr const char* kDashes = "---------------------------------";
    std::puts(kDashes);
    std::printf("BacktrackFocusMotor FocusHome:%d %d \n", x, y);
    std::puts(kDashes);
    return RelocateFocusMotor(x, y);
}

int BacktrackAlignMotor()
{
    ResetKeyDisarmed disarmed;
    FactMotorDis dis{};
    if (!ReadTable(GetTable_FactMotorDis, dis)) {
        return -1;
    }
    return RelocateAlignMotor(dis.lXAlignHome - kPositionOffset, dis.lYAlignHome - kPositionOffset);
}

int BacktrackAllMotor()
{
    const int press = BacktrackPressMotor();
    const int focus = BacktrackFocusMotor();
    const int align = BacktrackAlignMotor();
    // The results are ORed, so any -1 makes the total -1; all three backtracks run whatever the
    // earlier ones gave.
    return press | focus | align;
}

int getFocusRstDis(uint8_t mask)
{
    const char* name = nullptr;
    uint8_t id = 0;
    if (mask == MOT_XFOCUS) {
        name = "X";
        id = MOT_XFOCUS_ID;
    } else if (mask == MOT_YFOCUS) {
        name = "Y";
        id = MOT_YFOCUS_ID;
    } else {
        return 0;
    }
    // Status bit 8 + channel id marks the motor as beyond its limit; homing then uses 1500 steps
    // instead of 6000.
    const unsigned over = (MotorStatus() >> (8 + id)) & 1U;
    const int distance = static_cast<int>(over ? kFocusOverLimitDistance : kFocusHomeDistance);
    std::printf("lOverFlag%s %u  rstDis %d \n", name, over, distance);
    return distance;
}

int ResetAllMotor()
{
    ResetKeyDisarmed disarmed;
    setMotorResetFlag(0);
    // Return codes name the failed stage: 2 for X focus, 8 for Y focus, 1 for press, and the flag
    // stays 0 after any of them. A failed align homing runs the fall-back move and does not fail
    // the reset.
    int r = HomeWord(static_cast<uint32_t>(getFocusRstDis(MOT_XFOCUS)), MOT_XFOCUS);
    if (r != 0) {
        std::printf("X:%d \n", r);
        return 2;
    }
    r = HomeWord(static_cast<uint32_t>(getFocusRstDis(MOT_YFOCUS)), MOT_YFOCUS);
    if (r != 0) {
        std::printf("Y:%d \n", r);
        return 8;
    }
    // Both press motors home in one request with distance 8000.
    const uint32_t pressWord = (kPressHomeDistance << 16) | MOT_PRESS;
    if (SendWord(PLAT_DEV_MOT, PLAT_MOT_HOME, pressWord) != 0) {
        std::printf("arg:%u \n", pressWord);
        return 1;
    }
    if (HomeWord(kAlignHomeDistance, MOT_XALIGN) != 0) {
        AlignFallback(MOT_XALIGN, static_cast<int>(kAlignHomeDistance));
    }
    if (HomeWord(kAlignHomeDistance, MOT_YALIGN) != 0) {
        AlignFallback(MOT_YALIGN, static_cast<int>(kAlignHomeDistance));
    }
    setMotorResetFlag(1);
    return 0;
}

int ResetAlignMotor(int distance)
{
    ResetKeyDisarmed disarmed;
    // The word carries only the low 16 bits of the distance, while the fall-back moves the full
    // distance.
    const auto d = static_cast<uint32_t>(distance) & 0xFFFF;
    if (HomeWord(d, MOT_XALIGN) != 0) {
        AlignFallback(MOT_XALIGN, distance);
    }
    // Returns 1 only when Y homing failed; an X failure alone, after its fall-back, still gives 0.
    if (HomeWord(d, MOT_YALIGN) == 0) {
        return 0;
    }
    AlignFallback(MOT_YALIGN, distance);
    return 1;
}

int ResetFocusMotor()
{
    ResetKeyDisarmed disarmed;
    int r = HomeWord(kFocusHomeDistance, MOT_XFOCUS);
    if (r != 0) {
        std::printf("X:%d \n", r);
        return 2;
    }
    r = HomeWord(kFocusHomeDistance, MOT_YFOCUS);
    if (r != 0) {
        std::printf("Y:%d \n", r);
        return 8;
    }
    return 0;
}

int ResetMotor(uint8_t mask)
{
    ResetKeyDisarmed disarmed;
    const auto motors = static_cast<uint8_t>(mask & MOT_ALL);
    bool homed = false;
    // Homes with distance 0, up to three tries.
    for (int attempt = 0; attempt < kResetAttempts && !homed; ++attempt) {
        homed = HomeWord(0, motors) == 0;
    }
    if (!homed) {
        return 1;
    }
    WaitMotorStop(MOT_ALL);
    // After homing, the focus motors move to 1000, 1000 and the mask is homed again; any failure
    // gives 1.
    if ((mask & MOT_FOCUS) != 0 && RelocateFocusMotor(kRelocateFocusTarget, kRelocateFocusTarget) != 0) {
        return 1;
    }
    WaitMotorStop(MOT_ALL);
    return HomeWord(0, motors) == 0 ? 0 : 1;
}

int CheckFocusMotor()
{
    ResetKeyDisarmed disarmed;
    const int x = HomePosition(MOT_XFOCUS);
    const int y = HomePosition(MOT_YFOCUS);
    std::printf(" X:%d,  Y:%d\n", x, y);
    FactMotorDis dis{};
    ReadTable(GetTable_FactMotorDis, dis);
    const bool high = FocusUsesHighHalf();
    // The table read is unchecked: an unreadable table leaves zero words, which give limits of
    // -10000.
    const int maxX = LimitPosition(dis.lMaxPos[SLOT_XFOCUS], SLOT_XFOCUS, high);
    const int maxY = LimitPosition(dis.lMaxPos[SLOT_YFOCUS], SLOT_YFOCUS, high);
    std::printf("%d %d \n", maxX, maxY);
    if (x > maxX || y > maxY) {
        return -1;
    }
    const int minX = LimitPosition(dis.lMinPos[SLOT_XFOCUS], SLOT_XFOCUS, high);
    const int minY = LimitPosition(dis.lMinPos[SLOT_YFOCUS], SLOT_YFOCUS, high);
    std::printf("%d %d \n", minX, minY);
    if (x < minX || y < minY) {
        return -1;
    }
    return 0;
}

int setMotorResetFlag(uint8_t flag)
{
    s_alignMotorResetFlag.store(flag);
    std::printf("setMotorResetFlag  s_alignMotorResetFlag %d  \n", flag);
    return 0;
}

uint8_t getMotorResetFlag()
{
    const uint8_t flag = s_alignMotorResetFlag.load();
    std::printf("getMotorResetFlag  s_alignMotorResetFlag %d  \n", flag);
    return flag;
}

int LocateAlignMotor()
{
    FactMotorDis dis{};
    ReadTable(GetTable_FactMotorDis, dis);
    ResetKeyDisarmed disarmed;
    std::puts("---------test 3------");
    // Both align home positions become 10000, position 0 once the offset is removed, and are
    // saved; the table read result is not checked.
    dis.lXAlignHome = kPositionOffset;
    dis.lYAlignHome = kPositionOffset;
    SetTable_FactMotorDis(&dis);
    return 0;
}

int SetMotorStroke(uint8_t mask, uint32_t distance)
{
    std::printf("set_dis:%u\n", distance);
    // Mask in the top byte, distance in the low 16 bits; the request result is not returned.
    SendWord(PLAT_DEV_MOT, PLAT_MOT_STROKE, (static_cast<uint32_t>(mask) << 24) | (distance & 0xFFFF));
    return 0;
}

// ===========================================================================
// Arc and heater

int CalcHighvoltValue(uint16_t strength, uint16_t* value) { return CalcArcValue(strength, value, 1, true); }

int CalcHighvoltValueSpeSM(uint16_t strength, uint16_t* value) { return CalcArcValue(strength, value, -1, false); }

int SetHighvoltDev(uint16_t value, uint16_t time)
{
    // The value is clamped to 100..4000 and the time to 4000, so SetHighvoltDev(0, 0) sends value
    // 100 with time 0. Example: value 2400 with time 500 sends (500 << 16) | 0x8000 | 2400.
    const int v = std::clamp<int>(value, kArcValueMin, kArcValueMax);
    const int t = std::min<int>(time, kArcTimeMax);
    if (!IsOpen(PLAT_DEV_HVT)) {
        return -1;
    }
    SendWord(PLAT_DEV_HVT, PLAT_HVT_START, (static_cast<uint32_t>(t) << 16) | 0x8000U | static_cast<uint32_t>(v));
    std::printf("Put arc stronger value = %d, time = %d\n", v, t);
    return 0;
}

int WaitArcOverAndSaveCount(uint8_t count, uint8_t monitor, uint8_t detect)
{
    // kArcNotDetected stands unless CheckArc sees an arc during the wait.
    int result = detect ? kArcNotDetected : 0;
    for (int pass = 1;; ++pass) {
        if (monitor) {
            CameraStatusMonitor();
        }
        if (detect && CheckArc() == 0) {
            detect = 0;
            result = 0;
        }
        // The wait is bounded at 500 passes of at least 10 ms each, about 5 s plus camera-check
        // time.
        if (pass == kArcWaitPasses) {
            std::puts("Splice arc is deadlock");
            break;
        }
        SleepMs(kArcPollMs);
        // The finished flag is read after each pause.
        if (ReadWord(PLAT_DEV_HVT, PLAT_HVT_FINISHED) != 0) {
            break;
        }
        // An open lid or the reset key stops the arc early with a zero-time request.
        if (GetCoverStatus() != 0 || GetResetFlag() != 0) {
            SetHighvoltDev(0, 0);
            break;
        }
    }
    // The arc end goes out on every way out of the loop, then the optional camera check and the
    // arc count.
    SendNone(Fd(PLAT_DEV_HVT), PLAT_HVT_END);
    if (monitor) {
        CameraStatusMonitor();
    }
    if (count) {
        SetArcCountAdd();
    }
    return result;
}

int CheckAvgBr()
{
    lNoArcAvgX = ReadMiscRegister(PLAT_REG_XCAM_BRIGHT);
    lNoArcAvgY = ReadMiscRegister(PLAT_REG_YCAM_BRIGHT);
    return 0;
}

int CheckArc()
{
    const uint32_t x = ReadMiscRegister(PLAT_REG_XCAM_BRIGHT);
    const uint32_t y = ReadMiscRegister(PLAT_REG_YCAM_BRIGHT);
    // Compared in double: each reading must reach 1.5 times its baseline, so a baseline of 80
    // needs 120.
    if (x >= kArcDetectFactor * lNoArcAvgX || y >= kArcDetectFactor * lNoArcAvgY) {
        std::puts("arc has happened");
        return 0;
    }
    return -1;
}

int SetArcCountAdd()
{
    UserInfo user{};
    if (!ReadTable(GetTable_UserInfo, user)) {
        return -1;
    }
    // All three counters grow together; a failed save gives -1.
    user.lElecArcCount += 1;
    user.lTotalArcCount += 1;
    user.lArcCountEx += 1;
    return SetTable_UserInfo(&user) == 0 ? 0 : -1;
}

int CalcHeaterValue(uint16_t temperature, uint16_t* middle, uint16_t* border)
{
    if (middle == nullptr || border == nullptr) {
        return -1;
    }
    TABLEFACTORYSYS factory{};
    ReadTable(GetTable_FactSys, factory);
    // Temperatures above 230 are taken as 230.
    const uint16_t t = std::min<uint16_t>(temperature, 230);
    *middle = HeaterChannelValue(t, factory.lHeatMiddleLow, factory.lHeatMiddleHigh);
    *border = HeaterChannelValue(t, factory.lHeatBorderLow, factory.lHeatBorderHigh);
    return 0;
}

int SetHeaterDev(uint16_t kind, uint16_t middle, uint16_t border, uint16_t heatTime, uint16_t coolTime)
{
    // A time over 1000, or a closed unit, refuses the whole setting.
    if (heatTime > 1000 || coolTime > 1000 || !IsOpen(PLAT_DEV_HOT)) {
        return -1;
    }
    // Any kind other than 2 or 3 is sent as 3.
    if (kind != 2 && kind != 3) {
        kind = 3;
    }
    const std::pair<unsigned long, uint32_t> requests[] = {
        {PLAT_HOT_MODE, kind},
        {PLAT_HOT_MIDDLE_VALUE, middle},
        {PLAT_HOT_BORDER_VALUE, border},
        {PLAT_HOT_TIMES, (static_cast<uint32_t>(heatTime) << 16) | coolTime},
    };
    // Stops at the first failed request, and the later ones are not sent.
    for (const auto& [req, word] : requests) {
        if (SendWord(PLAT_DEV_HOT, req, word) != 0) {
            return 1;
        }
    }
    return 0;
}

namespace {
// Switches preheat of the current heater mode, when the mode uses it, and sets
// the flag whatever the mode.
int SwitchPreheat(bool on)
{
    HeaterModeRecord mode{};
    if (GetCurrentHeater(&mode) == 0 && mode.bPreheatMark == kPreheatMark) {
        SendPreheatSwitches(on ? 1 : 0);
    }
    if (on) {
        SetPreheatFlag();
    } else {
        ClearPreheatFlag();
    }
    return 0;
}
}  // namespace

int EnablePreheatFunc() { return SwitchPreheat(true); }
int DisablePreheatFunc() { return SwitchPreheat(false); }

int SetPreheatFlag()
{
    _iPreheatFlag.store(1);
    return 1;
}

int ClearPreheatFlag()
{
    _iPreheatFlag.store(0);
    return 0;
}

int GetPreheatStatus() { return _iPreheatFlag.load(); }

// ===========================================================================
// Camera registers and profiles

int BuildCameraConfig(uint8_t camera, CameraConfigBlock* block)
{
    FactoryBlock factory{};
    if (block == nullptr || !ValidCamera(camera) || !ReadTable(GetTable_FactoryMenu, factory)) {
        return -1;
    }
    auto* bytes = reinterpret_cast<uint8_t*>(block);
    const uint8_t* x = factory.Camera[0].bConfig;
    const uint8_t* y = factory.Camera[1].bConfig;
    // Both pages are copied for either camera, and the Y camera then gets its head overwrite. Only
    // the first 146 bytes are written; the rest of the block keeps what the caller put there.
    std::memcpy(bytes, x, kXPageToBlock);
    std::memcpy(bytes + kXPageToBlock, y, kYPageTail);
    if (camera == kCameraY) {
        std::memcpy(bytes, y + kYPageHeadStart, kYBlockHead);
    }
    return 0;
}

int GetCameraPara(uint8_t camera, uint8_t reg, uint8_t* value)
{
    FactoryBlock factory{};
    if (!ValidCamera(camera) || reg >= kCameraStoredRegisters || value == nullptr ||
        !ReadTable(GetTable_FactoryMenu, factory)) {
        return -1;
    }
    *value = camera == kCameraX ? factory.Camera[0].bConfig[kXRegisterByte + reg]
                                : factory.Camera[1].bConfig[kYRegisterByte + reg];
    return 0;
}

int SetCameraPara(uint8_t camera, uint8_t reg, uint8_t value) { return PutCameraRegister(camera, reg, value, true); }

int WriteCameraReg(uint8_t camera, uint8_t reg, uint8_t value) { return PutCameraRegister(camera, reg, value, false); }

int ReadCameraReg(uint8_t camera, uint8_t reg, uint8_t* value)
{
    // Reads the live sensor through an exchange: the register number goes in and the byte comes
    // back in the low 8 bits.
    if (!ValidCamera(camera) || reg >= kCameraRegisterCount || value == nullptr || !IsOpen(PLAT_DEV_CAM)) {
        return -1;
    }
    uint32_t w = reg;
    if (dev_ioctl(Fd(PLAT_DEV_CAM), CameraReadRequest(camera), &w) != 0) {
        return -1;
    }
    *value = static_cast<uint8_t>(w & 0xFF);
    return 0;
}

int CameraStatusMonitor()
{
    CameraConfigBlock blocks[2]{};
    // If either block cannot be built, the check is skipped and 0 returned.
    if (BuildCameraConfig(kCameraX, &blocks[0]) != 0 || BuildCameraConfig(kCameraY, &blocks[1]) != 0) {
        return 0;
    }
    bool differs[2] = {false, false};
    for (size_t r = 0; r < std::size(blocks[0].abRegister); ++r) {
        if (std::find(kMonitorSkipped.begin(), kMonitorSkipped.end(), r) != kMonitorSkipped.end()) {
            continue;
        }
        for (int c = 0; c < 2; ++c) {
            const auto camera = static_cast<uint8_t>(kCameraX + c);
            const std::span<const uint8_t> stored_regs(blocks[c].abRegister);
            const uint8_t stored = stored_regs[r];
            uint8_t read = 0;
            // A register that cannot be read is not taken for a lost one.
            if (ReadCameraReg(camera, static_cast<uint8_t>(r), &read) == 0 && read != stored) {
                differs[c] = true;
                std::printf("%c Reg0x%X Error! Set Value = 0x%X, Read Value = 0x%X\n", c == 0 ? 'X' : 'Y',
                            static_cast<unsigned>(r), stored, read);
            }
        }
    }
    if (!differs[0] && !differs[1]) {
        return 0;
    }
    // Only a sensor that differs gets its block again, then the 100 ms wait. Bit 0 of the result
    // stands for X and bit 1 for Y, so 3 means both were reloaded.
    int reloaded = 0;
    for (int c = 0; c < 2; ++c) {
        if (differs[c]) {
            SendCameraConfig(static_cast<uint8_t>(kCameraX + c), blocks[c]);
            reloaded |= 1 << c;
        }
    }
    SleepMs(kCameraSettleMs);
    return reloaded;
}

int ResetBrightWavePos()
{
    const int ex = GetElectrodeLocationInLcdPosition(kCameraX);
    const int ey = GetElectrodeLocationInLcdPosition(kCameraY);
    // Indexes 0..3 are X and 4..7 are Y. Example with electrode column 320: 64, 256, 384, 576.
    const int columns[8] = {64, ex - 64, ex + 64, 576, 64, ey - 64, ey + 64, 576};
    for (uint32_t i = 0; i < 8; ++i) {
        SetBrightWavePosition(i, static_cast<uint32_t>(columns[i]));
    }
    return 0;
}

int SetBrightWavePosition(uint32_t index, uint32_t column)
{
    // Setting passes a column and a null buffer; GetBrightWave passes a buffer with column 0
    // through the same request.
    BrightWaveRequest request{index, column, nullptr};
    return IsOpen(PLAT_DEV_CAM) ? dev_ioctl(Fd(PLAT_DEV_CAM), PLAT_CAM_BRIGHT_WAVE, &request) : -1;
}

int GetBrightWave(uint32_t index, uint8_t* buffer)
{
    BrightWaveRequest request{index, 0, buffer};
    return IsOpen(PLAT_DEV_CAM) ? dev_ioctl(Fd(PLAT_DEV_CAM), PLAT_CAM_BRIGHT_WAVE, &request) : -1;
}

int GetCameraRowCol(uint8_t camera, uint16_t* row, uint16_t* column)
{
    if (!ValidCamera(camera)) {
        return -1;
    }
    // Row in the upper 16 bits, column in the lower; a failed read gives 0 and 0 and still returns
    // 0.
    const uint32_t w = ReadWord(PLAT_DEV_FRM, camera == kCameraX ? PLAT_FRM_X_CAMERA_RC : PLAT_FRM_Y_CAMERA_RC);
    if (row) {
        *row = static_cast<uint16_t>(w >> 16);
    }
    if (column) {
        *column = static_cast<uint16_t>(w & 0xFFFF);
    }
    return 0;
}

int ResetCameraChip() { return 0; }

// ===========================================================================
// LCD, LED, lid, buzzer, power and sensors

int LcdTurnFront() { return LcdTurn(true); }
int LcdTurnRear() { return LcdTurn(false); }

namespace {
// Sends a word to a unit that must be open: 0, or -1 while it is closed.
int SendToOpen(PlatDeviceId id, unsigned long req, uint32_t word)
{
    if (!IsOpen(id)) {
        return -1;
    }
    // The send result is ignored; only the closed check decides the return.
    SendWord(id, req, word);
    return 0;
}
}  // namespace

int LcdPowerOff() { return SendToOpen(PLAT_DEV_LCD, PLAT_LCD_POWER, 0); }
int LcdPowerOn() { return SendToOpen(PLAT_DEV_LCD, PLAT_LCD_POWER, kLcdPowerOnWord); }
int LcdBrightAdd() { return LcdBrightStep(PLAT_LCD_STEP_UP); }
int LcdBrightSub() { return LcdBrightStep(PLAT_LCD_STEP_DOWN); }

int GetVerFPGA() { return static_cast<int>(ReadWord(PLAT_DEV_PGA, PLAT_PGA_VERSION)); }

uint16_t GetElectrodeLocationInLcdPosition(uint8_t camera)
{
    TABLEFACTORYSYS factory{};
    MachinePar machine{};
    ReadTable(GetTable_FactSys, factory);
    ReadTable(GetTable_MachinePar, machine);
    const auto column = static_cast<uint16_t>((camera == kCameraX ? factory.lElecPosX : factory.lElecPosY) & 0xFFFF);
    // On the rear side the column is mirrored as kCamWidth - column.
    return machine.lMonitorPosition == 1 ? static_cast<uint16_t>(kCamWidth - column) : column;
}

int LedOn()
{
    if (!IsOpen(PLAT_DEV_LED)) {
        return -1;
    }
    TABLEFACTORYSYS factory{};
    ReadTable(GetTable_FactSys, factory);
    // Levels come from the low bytes of the factory voltages; an unreadable table gives levels 0
    // with the on bit still set.
    SetLedLevels(static_cast<uint8_t>(factory.lXLedVolt), static_cast<uint8_t>(factory.lYLedVolt));
    return 0;
}

int SetLedLevels(uint8_t x, uint8_t y)
{
    // Example: x 20 and y 30 give 0x800000 | 0x1E00 | 0x14 = 0x801E14.
    return SendToOpen(PLAT_DEV_LED, PLAT_LED_SET, kLedOnBit | (static_cast<uint32_t>(y) << 8) | x);
}

int LedOff() { return SendToOpen(PLAT_DEV_LED, PLAT_LED_SET, 0); }

uint32_t GetCoverStatus() { return ReadWord(PLAT_DEV_MSC, PLAT_MISC_LID); }

int CheckCoverStatus(uint32_t* state)
{
    // Latch set after a backtrack and cleared when the lid reads 0, so each opening of the lid
    // backtracks once.
    static std::atomic<uint8_t> bOpen{0};
    if (!IsOpen(PLAT_DEV_MSC) || !IsOpen(PLAT_DEV_MOT)) {
        return -1;
    }
    const uint32_t lid = GetCoverStatus();
    if (state) {
        *state = lid;
    }
    if (lid == 0) {
        bOpen.store(0);
        return 0;
    }
    // Nothing happens while the latch is set or any motor runs; a running motor leaves the latch
    // clear, so a later call tries again.
    if (bOpen.load() != 0 || (MotorStatus() & MOT_ALL) != 0) {
        return 0;
    }
    const int result = BacktrackAllMotor();
    bOpen.store(1);
    return result;
}

int SpeakerPutSound(uint16_t code)
{
    if (!IsOpen(PLAT_DEV_SPK)) {
        std::puts("Beep isn't open");
        return 1;
    }
    // Key-repeat and touch-repeat events make no sound.
    if (CheckRepeatEvent() != 0 || GetTouchRepeat() != 0) {
        return 0;
    }
    MachinePar machine{};
    if (!ReadTable(GetTable_MachinePar, machine) || machine.lOpenBuzzer == 0) {
        return 0;
    }
    // The volume is set on every call; kSoundNone sets the volume only.
    SendWord(PLAT_DEV_SPK, PLAT_BEEP_VOLUME, kBeepVolume);
    if (code != kSoundNone) {
        SendWord(PLAT_DEV_SPK, PLAT_BEEP_TONE, ToneOf(code));
    }
    return 0;
}

uint32_t GetPowerType() { return ReadWord(PLAT_DEV_PWR, PLAT_PWR_SOURCE); }

int ReadPowerCapability(uint32_t* value)
{
    if (value) {
        *value = 0;
    }
    return 0;
}

namespace {
// Ends the environment thread's wait early; consumed by the thread as it leaves.
std::mutex g_envStopMtx;
std::condition_variable g_envStopCv;
bool g_envStop = false;
}  // namespace

void* thread_routine_environment(void* /*arg*/)
{
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
    for (;;) {
        // No cancellation while the mutex is held or a request is on the way.
        int state = 0;
        // Cancellation is held off around the lock and the read, so a cancel cannot leave
        // environment_mtx locked.
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
        {
            std::lock_guard lock(environment_mtx);
            EnvironmentPar reading{};
            // A short or failed read keeps the previous reading.
            if (dev_read(GetDeviceFd(PLAT_DEV_ENV), &reading, sizeof reading) == static_cast<ssize_t>(sizeof reading)) {
                envPar = reading;
            }
        }
        pthread_setcancelstate(state, nullptr);
        std::unique_lock lock(g_envStopMtx);
        // Waits up to 10 s and wakes early once StopEnvironmentThread sets the flag. The flag is
        // cleared on the way out, so a thread started later does not stop at once.
        if (g_envStopCv.wait_for(lock, std::chrono::seconds(kEnvironmentPeriodS), [] { return g_envStop; })) {
            g_envStop = false;
            return nullptr;
        }
    }
}

void StopEnvironmentThread()
{
    std::lock_guard lock(g_envStopMtx);
    // Set under the mutex, so the waiting thread cannot miss it between its check and its wait.
    g_envStop = true;
    g_envStopCv.notify_all();
}

int GetEnvironmentValue(void* buffer)
{
    if (buffer == nullptr) {
        return -1;
    }
    std::lock_guard lock(environment_mtx);
    // Copies sizeof envPar bytes, so the buffer must hold that many.
    std::memcpy(buffer, &envPar, sizeof envPar);
    return 0;
}

// ===========================================================================
// Reset key, key ignore and the key-code queue

uint32_t GetResetFlag() { return ReadWord(KeypadFd(), PLAT_KEY_RESET_FLAG); }

namespace {
// Keypad requests report nothing to their callers.
int KeypadRequest(unsigned long req)
{
    SendNone(KeypadFd(), req);
    return 0;
}
int KeypadWord(unsigned long req, uint32_t word)
{
    SendWord(KeypadFd(), req, word);
    return 0;
}
}  // namespace

int ClearResetFlag() { return KeypadRequest(PLAT_KEY_RESET_CLEAR); }
int SetResetFlag() { return KeypadRequest(PLAT_KEY_RESET_SET); }
int DisableResetFunc() { return KeypadRequest(PLAT_KEY_RESET_DISARM); }
int EnableResetFunc() { return KeypadRequest(PLAT_KEY_RESET_ARM); }
int KeyIgnoreOn() { return KeypadWord(PLAT_KEY_IGNORE, 1); }
int KeyIgnoreOff() { return KeypadWord(PLAT_KEY_IGNORE, 0); }

int KeypadLightDly(uint32_t delay)
{
    // Delays above 120 are refused with 1.
    if (delay > kKeyLightDelayMax) {
        return 1;
    }
    return KeypadWord(PLAT_KEY_LIGHT_DELAY, delay);
}

// Nested holders (a backtrack inside a lid check, the power-key thread parking
// while the main thread homes) disarm once and re-arm when the last one ends.
ResetKeyDisarmed::ResetKeyDisarmed()
{
    // fetch_add returns the old count, so only the first holder disarms; in the destructor only
    // the last one, seeing 1 from fetch_sub, re-arms.
    if (g_resetKeyDepth.fetch_add(1) == 0) {
        DisableResetFunc();
    }
}

ResetKeyDisarmed::~ResetKeyDisarmed()
{
    if (g_resetKeyDepth.fetch_sub(1) == 1) {
        EnableResetFunc();
    }
}

// True when the message-queue file system is already mounted at /dev/mqueue (the
// system's start-up may have done it): mounting it again only fails.
bool MessageQueuesMounted()
{
    constexpr long kMqueueMagic = 0x19800202;
    struct statfs fs {};
    // The file system type is compared with kMqueueMagic.
    return ::statfs("/dev/mqueue", &fs) == 0 && static_cast<long>(fs.f_type) == kMqueueMagic;
}

mqd_t MessageQueueCreate(int mount)
{
    // Mounts only when asked to and not yet mounted; only a vsystem result of -1 stops before
    // mq_open.
    if (mount != 0 && !MessageQueuesMounted() &&
        vsystem("mkdir /dev/mqueue;mount -t mqueue none /dev/mqueue") == -1) {
        std::perror("system");
        return static_cast<mqd_t>(-1);
    }
    // Non-blocking, so GetComEvent returns at once on an empty queue.
    const mqd_t mq = mq_open(kKeyQueueName, O_RDWR | O_CREAT | O_NONBLOCK, kKeyQueueMode, nullptr);
    if (mq == static_cast<mqd_t>(-1)) {
        std::perror("mq_open");
        return mq;
    }
    // A queue left by an earlier run keeps its mode; take write access away from
    // others there too (refused, harmlessly, when another user owns it).
    ::fchmod(mq, kKeyQueueMode);
    return mq;
}

int InitializeMessageQueue()
{
    _mqFd.store(MessageQueueCreate(1));
    return _mqFd.load() == static_cast<mqd_t>(-1) ? -1 : 0;
}

mqd_t GetMessageQueueFd() { return _mqFd.load(); }

uint16_t GetComEvent(mqd_t descriptor)
{
    if (descriptor == static_cast<mqd_t>(-1)) {
        return 0;
    }
    mq_attr attr{};
    if (mq_getattr(descriptor, &attr) != 0) {
        std::perror("mq_getattr");
        return 0;
    }
    // The buffer is at least the queue's message size, since mq_receive refuses a buffer smaller
    // than mq_msgsize. Only messages of exactly kKeyQueueMessageBytes are taken.
    std::vector<uint8_t> message(static_cast<size_t>(std::max<long>(attr.mq_msgsize, kKeyQueueMessageBytes)));
    const ssize_t got = mq_receive(descriptor, reinterpret_cast<char*>(message.data()), message.size(), nullptr);
    if (got != kKeyQueueMessageBytes) {
        return 0;
    }
    // Little-endian: byte 0 holds the key code and byte 1 the event kind.
    const auto word = static_cast<uint16_t>(message[0] | (message[1] << 8));
    if (!ValidKeyQueueWord(word)) {
        return 0;
    }
    // Each accepted word updates the repeat flag that SpeakerPutSound checks.
    SetRepeatEvent((word & KEY_EVENT_REPEAT) == KEY_EVENT_REPEAT ? 1 : 0);
    return word;
}

int CloseMessageQueue(mqd_t descriptor) { return mq_close(descriptor); }

int RemoveMessageQueue() { return mq_unlink(kKeyQueueName); }
