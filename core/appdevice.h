// The device layer over the board's device files: the table of descriptors with
// the start-up and release of every unit, the motors, the arc and the heater, the
// camera registers and profiles, the LCD, LED, lid, buzzer, power and sensors, the
// reset key and the "/keycode" queue. Request numbers and argument records are in
// platform/platreq.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <mqueue.h>

#include "platform/platreq.h"

// ---------------------------------------------------------------------------
// Device table

// Ids of the board's device descriptors (GetDeviceFd).
enum PlatDeviceId : uint8_t {
    PLAT_DEV_MSC = 0,   // "/dev/plat": misc registers, lid
    PLAT_DEV_CAM = 1,   // "/dev/platcam"
    PLAT_DEV_COM = 2,   // never opened
    PLAT_DEV_ENV = 3,   // "/dev/platenv"
    PLAT_DEV_FRM = 4,   // "/dev/platfrm"
    PLAT_DEV_HOT = 5,   // "/dev/plathot"
    PLAT_DEV_HVT = 6,   // "/dev/plathvt"
    PLAT_DEV_LCD = 7,   // "/dev/platlcd"
    PLAT_DEV_LED = 8,   // "/dev/platled"
    PLAT_DEV_MOT = 9,   // "/dev/platmot"
    PLAT_DEV_PGA = 10,  // "/dev/platpga"
    PLAT_DEV_PWR = 11,  // "/dev/platpwr"
    PLAT_DEV_RTC = 12,  // never opened (the clock chip has its own descriptor)
    PLAT_DEV_SPK = 13,  // "/dev/platbeep"
    PLAT_DEV_DOG = 14,  // "/dev/watchdog"
    PLAT_DEV_COUNT = 15
};

// Result of a setting that the device functions store as they apply it (the LCD
// brightness steps and side, the stored camera registers) when the store did not keep
// it: the device has been put back on what the store holds.
inline constexpr int kSettingNotSaved = -2;

// Runs the unit start-ups in their fixed order; 0 whatever they return.
int InitializePlatform();
// Releases the units in the fixed order; releasing power sends the power-off request.
int ReleasePlatform();
// Descriptor of a unit (the id taken as an unsigned byte), -1 while closed or above 14.
int GetDeviceFd(int id);

int InitializeDevSpeaker();
int InitializeDevFpga();
int InitializeDevCamera();
int InitializeDevFrame();
int InitializeDevEnv();
int InitializeDevHeater();
int InitializeDevHighvolt();
int InitializeDevLcd();
int InitializeDevLed();
int InitializeDevMotor();
int InitializeDevTime();
int InitializeDevMisc();
int InitializeDevPower();

int ReleaseDevSpeaker();
int ReleaseDevFpga();
int ReleaseDevCamera();
int ReleaseDevFrame();
int ReleaseDevEnv();
int ReleaseDevHeater();
int ReleaseDevHighvolt();
int ReleaseDevLcd();
int ReleaseDevLed();
int ReleaseDevMotor();
int ReleaseDevTime();
int ReleaseDevMisc();
int ReleaseDevPower();

// Ends the boot picture.
int StartOverProcess();
// Flushes the file systems and sends the power-off request; the request's result.
int ShutdownSplicer();
// Ends the arc, stops the sleeve heater and every motor (the program is told to end).
int StopActuators();
void* thread_routine_watchdog(void* arg);
void watchdog_signal_handler(int sig);

// Palette file of the fore layer, relative to the working directory.
inline constexpr const char* kForePaletteFile = "font/Fore.pal";
inline constexpr int kForePaletteEntries = 256;
// Mixer layout sent at start-up.
inline constexpr uint32_t kStartMixerLayout = 8;

// ---------------------------------------------------------------------------
// Motors

// Mask bits and ids. The press motors swap channels with the LCD side.
inline constexpr uint8_t MOT_XFOCUS = 1;
inline constexpr uint8_t MOT_XALIGN = 2;
inline constexpr uint8_t MOT_YFOCUS = 8;
inline constexpr uint8_t MOT_YALIGN = 16;
inline constexpr uint8_t MOT_PRESS = 36;
inline constexpr uint8_t MOT_FOCUS = 9;
inline constexpr uint8_t MOT_ALIGN = 18;
inline constexpr uint8_t MOT_ALL = 63;
inline constexpr uint8_t MOT_XFOCUS_ID = 0;
inline constexpr uint8_t MOT_XALIGN_ID = 1;
inline constexpr uint8_t MOT_YFOCUS_ID = 3;
inline constexpr uint8_t MOT_YALIGN_ID = 4;
extern std::atomic<uint8_t> MOT_LPRESS;      // 4 rear, 32 front
extern std::atomic<uint8_t> MOT_RPRESS;      // 32 rear, 4 front
extern std::atomic<uint8_t> MOT_LPRESS_ID;   // 2 rear, 5 front
extern std::atomic<uint8_t> MOT_RPRESS_ID;   // 5 rear, 2 front
extern std::atomic<uint8_t> MOT_ALIGN_FLG;   // 0 rear, 1 front: direction of single align runs

// Direction field of a single run.
inline constexpr uint32_t kMotorDirForward = 63;
// Polls of WaitMotorStop, 1 ms apart.
inline constexpr int kMotorWaitPolls = 5000;

// Pair move word: motor B in the high half, motor A in the low half.
constexpr uint32_t MotorPairMoveWord(uint8_t idA, bool dirA, uint32_t stepsA, uint8_t idB, bool dirB,
                                     uint32_t stepsB)
{
    return (static_cast<uint32_t>(idB & 7U) << 29) | (dirB ? 1U << 28 : 0U) | ((stepsB & 0xFFFU) << 16) |
           (static_cast<uint32_t>(idA & 7U) << 13) | (dirA ? 1U << 12 : 0U) | (stepsA & 0xFFFU);
}

int WaitMotorStop(uint8_t mask);
int SetMotorOn(uint8_t mask);
int SetMotorOff(uint8_t mask);
int SetMotorSpeed(uint32_t speed);
int MoveAnyoneMotor(uint8_t mask, int steps);
int MoveAlignMotor(int x, int y);
int MoveFocusMotor(int x, int y);
int MovePressMotor(int left, int right);
int RelocateAlignMotor(int x, int y);
int RelocateFocusMotor(int x, int y);
int RelocatePressMotor(int left, int right);
int BacktrackAlignMotor();
int BacktrackFocusMotor();
int BacktrackPressMotor();
int BacktrackAllMotor();
int ResetAllMotor();
int ResetAlignMotor(int distance);
int ResetFocusMotor();
int ResetMotor(uint8_t mask);
int CheckFocusMotor();
int getFocusRstDis(uint8_t mask);
int setMotorResetFlag(uint8_t flag);
uint8_t getMotorResetFlag();
int LocateAlignMotor();
int SetMotorStroke(uint8_t mask, uint32_t distance);
// Present position of one motor in steps (the signed upper half of its status word).
int ReadMotorPosition(uint8_t mask);
// The driver's clearance compensation of one motor (0: off).
int SetMotorClearance(uint8_t mask, uint32_t steps);
// One single-motor run word as built by the caller: mask << 24 | direction << 16 | steps.
int SendMotorRun(uint32_t word);

// ---------------------------------------------------------------------------
// Arc and heater

int CalcHighvoltValue(uint16_t strength, uint16_t* value);
int CalcHighvoltValueSpeSM(uint16_t strength, uint16_t* value);
int SetHighvoltDev(uint16_t value, uint16_t time);
int WaitArcOverAndSaveCount(uint8_t count, uint8_t monitor, uint8_t detect);
int CheckAvgBr();
int CheckArc();
int SetArcCountAdd();
int CalcHeaterValue(uint16_t temperature, uint16_t* middle, uint16_t* border);
int SetHeaterDev(uint16_t kind, uint16_t middle, uint16_t border, uint16_t heatTime, uint16_t coolTime);
int EnablePreheatFunc();
int DisablePreheatFunc();
int SetPreheatFlag();
int ClearPreheatFlag();
int GetPreheatStatus();

// Result of an arc wait that was asked to detect the arc and saw none.
inline constexpr int kArcNotDetected = 257;
// Byte 48 of a heater mode when the mode has a preheat stage, and how much warmer
// than its stored temperature the preheat runs (degC).
inline constexpr uint8_t kPreheatMark = 0xA5;
inline constexpr uint16_t kPreheatExtra = 20;

extern uint32_t lNoArcAvgX;
extern uint32_t lNoArcAvgY;

// ---------------------------------------------------------------------------
// Camera registers and brightness profiles

// Cameras as the register operations number them.
inline constexpr uint8_t kCameraX = 1;
inline constexpr uint8_t kCameraY = 2;
inline constexpr uint8_t kCameraStoredRegisters = 33;   // 0..32 kept in the factory tables

int GetCameraPara(uint8_t camera, uint8_t reg, uint8_t* value);
// Writes a register 0..32 to the sensor and keeps it in the camera's factory table:
// 0; kSettingNotSaved when the table was not saved (the sensor holds the stored value
// again); -1 for another camera or register, a Y register from 30 on, a closed camera
// or factory tables that cannot be read (nothing is written).
int SetCameraPara(uint8_t camera, uint8_t reg, uint8_t value);
int ReadCameraReg(uint8_t camera, uint8_t reg, uint8_t* value);
int WriteCameraReg(uint8_t camera, uint8_t reg, uint8_t value);
// Compares both sensors' registers with the factory tables and sends the configuration
// again to a camera that differs: bit 0 set when X was reloaded, bit 1 when Y was.
int CameraStatusMonitor();
int ResetBrightWavePos();
int SetBrightWavePosition(uint32_t index, uint32_t column);
int GetBrightWave(uint32_t index, uint8_t* buffer);
int GetCameraRowCol(uint8_t camera, uint16_t* row, uint16_t* column);
int ResetCameraChip();

// Builds the configuration block of camera 1 (X) or 2 (Y) from the factory
// tables; 0, or -1 when the tables cannot be read. The grab retry re-sends it too.
int BuildCameraConfig(uint8_t camera, plat::CameraConfigBlock* block);

// ---------------------------------------------------------------------------
// LCD, LED, lid, buzzer, power and sensors

// Store the monitor side and turn picture, keys, press motors and sensors to it (the
// sensors' orientation registers stored too): 0; kSettingNotSaved when a save failed
// (a side the machine table did not keep is not taken and nothing turns; a register
// not kept stays as stored); -1, and nothing turned, when the machine table cannot
// be read.
int LcdTurnFront();
int LcdTurnRear();
int LcdPowerOff();
int LcdPowerOn();
// One brightness step (4 driver levels), and the brightness the driver then reports
// stored in the factory table: 0; kSettingNotSaved when the table was not saved (the
// LCD is back at the stored brightness); -1, and no step, while the LCD is closed.
int LcdBrightAdd();
int LcdBrightSub();
// The FPGA's version word (shown with a point before its last two digits); 0 when it
// cannot be read.
int GetVerFPGA();
uint16_t GetElectrodeLocationInLcdPosition(uint8_t camera);
int LedOn();
int LedOff();
// Both illumination LEDs on at these levels.
int SetLedLevels(uint8_t x, uint8_t y);
uint32_t GetCoverStatus();
int CheckCoverStatus(uint32_t* state);
// Writes one register of the misc unit (an {id, value} pair).
int WriteMiscRegister(uint32_t reg, uint32_t value);
int SpeakerPutSound(uint16_t code);
uint32_t GetPowerType();
int ReadPowerCapability(uint32_t* value);

// Event codes given to SpeakerPutSound besides the key values.
enum SoundCode : uint16_t {
    SOUND_TOUCH = 20,
    SOUND_SPLICE_DONE = 4096,
    SOUND_HEAT_START = 4097,
    SOUND_HEAT_DONE = 4098,
};

// The environment reading: temperature 0.01 degC, pressure 0.1 kPa, humidity 0.01 %.
#pragma pack(push, 1)
struct EnvironmentPar {
    int32_t lTemperature;
    int32_t lPressure;
    int32_t lHumidity;
};
#pragma pack(pop)
static_assert(sizeof(EnvironmentPar) == 12);
extern EnvironmentPar envPar;
extern std::mutex environment_mtx;

// Environment thread: one reading every 10 s. It can be cancelled only while it
// waits, never while it holds the mutex or talks to the device; the thread
// start-up ends it with StopEnvironmentThread and joins it instead of cancelling.
void* thread_routine_environment(void* arg);
void StopEnvironmentThread();
int GetEnvironmentValue(void* buffer);

// ---------------------------------------------------------------------------
// Reset key, key ignore and the key-code queue

uint32_t GetResetFlag();
int ClearResetFlag();
int SetResetFlag();
int DisableResetFunc();
int EnableResetFunc();
int KeyIgnoreOn();
int KeyIgnoreOff();
int KeypadLightDly(uint32_t delay);

// Holds the reset key disarmed for a scope and re-arms it on every way out.
class ResetKeyDisarmed {
public:
    ResetKeyDisarmed();
    ~ResetKeyDisarmed();
    ResetKeyDisarmed(const ResetKeyDisarmed&) = delete;
    ResetKeyDisarmed& operator=(const ResetKeyDisarmed&) = delete;
};

inline constexpr const char* kKeyQueueName = "/keycode";
// The queue is readable by all, writable only by the programs' own user.
inline constexpr mode_t kKeyQueueMode = 0644;
// Bytes of one queue message: the key event word, little-endian.
inline constexpr long kKeyQueueMessageBytes = 2;

mqd_t MessageQueueCreate(int mount);
int InitializeMessageQueue();
mqd_t GetMessageQueueFd();
uint16_t GetComEvent(mqd_t descriptor);
int CloseMessageQueue(mqd_t descriptor);
int RemoveMessageQueue();
