// Board device request numbers and their argument records.
//
// Every board request is a Linux ioctl number of type 0xF0:
//   bits 31-30 direction (0 none, 1 program writes, 2 program reads, 3 both),
//   bits 29-16 argument size in bytes, bits 15-8 type 0xF0, bits 7-0 code.
// A size-4 request takes a pointer to one 32-bit word; size 0 takes no argument.
// Records that carry an address hold a native pointer in memory; the sizes encoded
// in the request numbers are those of the board's 32-bit drivers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

constexpr unsigned long RequestNumber(unsigned dir, unsigned size, unsigned code)
{
    return (static_cast<unsigned long>(dir) << 30) | (static_cast<unsigned long>(size) << 16) |
           (0xF0UL << 8) | code;
}
constexpr unsigned RequestDir(unsigned long req) { return static_cast<unsigned>((req >> 30) & 3U); }
constexpr unsigned RequestSize(unsigned long req) { return static_cast<unsigned>((req >> 16) & 0x3FFFU); }
constexpr unsigned RequestType(unsigned long req) { return static_cast<unsigned>((req >> 8) & 0xFFU); }
constexpr unsigned RequestCode(unsigned long req) { return static_cast<unsigned>(req & 0xFFU); }

// Device files of the board.
inline constexpr const char* kDevMisc = "/dev/plat";
inline constexpr const char* kDevBeep = "/dev/platbeep";
inline constexpr const char* kDevCam = "/dev/platcam";
inline constexpr const char* kDevEnv = "/dev/platenv";
inline constexpr const char* kDevFrm = "/dev/platfrm";
inline constexpr const char* kDevHot = "/dev/plathot";
inline constexpr const char* kDevHvt = "/dev/plathvt";
inline constexpr const char* kDevKey = "/dev/platkey";
inline constexpr const char* kDevLcd = "/dev/platlcd";
inline constexpr const char* kDevLed = "/dev/platled";
inline constexpr const char* kDevMot = "/dev/platmot";
inline constexpr const char* kDevPga = "/dev/platpga";
inline constexpr const char* kDevPwr = "/dev/platpwr";
inline constexpr const char* kDevBoot = "/dev/tavrel";
inline constexpr const char* kDevWatchdog = "/dev/watchdog";
inline constexpr const char* kDevTouch = "/dev/event0";
inline constexpr const char* kDevI2cRtc = "/dev/i2c-0";
inline constexpr const char* kDevI2cEeprom = "/dev/i2c-1";
// The frame-buffer device that shows the video player's picture.
inline constexpr const char* kDevFb = "/dev/fb0";

// /dev/plat: misc registers and lid
inline constexpr unsigned long PLAT_MISC_READ_REG = 0xC004F000;   // in: register; out: value << 8
inline constexpr unsigned long PLAT_MISC_WRITE_REG = 0x4008F001;  // DeviceBlockArg -> PlatRegisterPair
inline constexpr unsigned long PLAT_MISC_BUZZER = 0x4004F002;
inline constexpr unsigned long PLAT_MISC_LID = 0x8004F003;        // out: non-zero = open
inline constexpr uint32_t PLAT_REG_XELEC_COLUMN = 0x300000B2;
inline constexpr uint32_t PLAT_REG_YELEC_COLUMN = 0x300000B4;
inline constexpr uint32_t PLAT_REG_XCAM_BRIGHT = 0x300000B6;
inline constexpr uint32_t PLAT_REG_YCAM_BRIGHT = 0x300000B8;

// /dev/platcam: two sensors and the camera FPGA
inline constexpr unsigned long PLAT_CAM_X_CONFIG = 0x4008F010;    // DeviceBlockArg -> CameraConfigBlock or 3 bytes
inline constexpr unsigned long PLAT_CAM_Y_CONFIG = 0x4008F011;
inline constexpr unsigned long PLAT_CAM_X_READ_REG = 0xC004F012;  // in: register; out: value in low byte
inline constexpr unsigned long PLAT_CAM_Y_READ_REG = 0xC004F013;
inline constexpr unsigned long PLAT_CAM_X_GRAB = 0xC008F014;      // DeviceBlockArg -> 640 x 480 frame
inline constexpr unsigned long PLAT_CAM_Y_GRAB = 0xC008F015;
inline constexpr unsigned long PLAT_CAM_X_CORE_RECT = 0x4008F016; // DeviceBlockArg -> 6-byte window
inline constexpr unsigned long PLAT_CAM_Y_CORE_RECT = 0x4008F017;
inline constexpr unsigned long PLAT_CAM_X_CORE_KB = 0x8008F018;   // DeviceBlockArg -> four floats
inline constexpr unsigned long PLAT_CAM_Y_CORE_KB = 0x8008F019;
inline constexpr unsigned long PLAT_CAM_FIBER_VISIBLE = 0x8004F01A;
inline constexpr unsigned long PLAT_CAM_BRIGHT_WAVE = 0xC00CF01F; // BrightWaveRequest

// /dev/platenv: sensors and battery (the readings themselves are a plain read())
inline constexpr unsigned long PLAT_ENV_BATTERY = 0x8004F022;
inline constexpr unsigned long PLAT_ENV_BATTERY_FULL = 0x4004F023;

// /dev/fb0: the frame buffer's copy to the display, a frame-buffer ioctl of type
// 'F' with a pointer to one 32-bit word (1 start copying, 0 stop).
inline constexpr unsigned long PLAT_FB_COPY = 0x40044621;

// /dev/platfrm: display driver and video mixer
inline constexpr unsigned long PLAT_FRM_SHOW_BACK = 0x4004F032;
inline constexpr unsigned long PLAT_FRM_SHOW_FORE = 0x4004F033;
inline constexpr unsigned long PLAT_FRM_MIXER_LAYOUT = 0x4004F034;
inline constexpr unsigned long PLAT_FRM_PALETTE_ENTRY = 0x4004F035; // (index << 24) | 0x00BBGGRR
inline constexpr unsigned long PLAT_FRM_PUSH_BACK = 0x4008F036;     // GuiFramePushRequest
inline constexpr unsigned long PLAT_FRM_PUSH_FORE = 0x4008F037;
inline constexpr unsigned long PLAT_FRM_X_OFFSET = 0x4004F038;
inline constexpr unsigned long PLAT_FRM_Y_OFFSET = 0x4004F039;
inline constexpr unsigned long PLAT_FRM_X_POSITION = 0x4004F03A;
inline constexpr unsigned long PLAT_FRM_Y_POSITION = 0x4004F03B;
inline constexpr unsigned long PLAT_FRM_X_CAMERA_RC = 0x8004F03C;
inline constexpr unsigned long PLAT_FRM_Y_CAMERA_RC = 0x8004F03D;

// /dev/plathot: sleeve heater
inline constexpr unsigned long PLAT_HOT_RUN_STATE = 0x4004F040;
inline constexpr unsigned long PLAT_HOT_MIDDLE_VALUE = 0x4004F041;
inline constexpr unsigned long PLAT_HOT_BORDER_VALUE = 0x4004F042;
inline constexpr unsigned long PLAT_HOT_TIMES = 0x4004F043;         // (heating s << 16) | cooling s
inline constexpr unsigned long PLAT_HOT_CYCLE_DONE = 0x8004F044;
inline constexpr unsigned long PLAT_HOT_STATE_CHECK = 0x8004F045;
inline constexpr unsigned long PLAT_HOT_READ_STATE = 0x8004F046;
inline constexpr unsigned long PLAT_HOT_FIBER_IN = 0x8004F047;
inline constexpr unsigned long PLAT_HOT_MODE = 0x4004F048;
inline constexpr unsigned long PLAT_HOT_PREHEAT_MIDDLE_ON = 0x4004F049;
inline constexpr unsigned long PLAT_HOT_PREHEAT_MIDDLE_VALUE = 0x4004F04A;
inline constexpr unsigned long PLAT_HOT_PREHEAT_BORDER_VALUE = 0x4004F04B;
inline constexpr unsigned long PLAT_HOT_PREHEAT_BORDER_ON = 0x4004F04C;

// /dev/plathvt: arc high voltage
inline constexpr unsigned long PLAT_HVT_START = 0x4004F050;       // (time << 16) | 0x8000 | value
inline constexpr unsigned long PLAT_HVT_CHANGE_VALUE = 0x4004F051;
inline constexpr unsigned long PLAT_HVT_FINISHED = 0x8004F052;
inline constexpr unsigned long PLAT_HVT_END = 0x0000F053;

// /dev/platkey: keypad
inline constexpr unsigned long PLAT_KEY_READ = 0x8008F060;        // DeviceBlockArg -> 36-byte key buffer
inline constexpr unsigned long PLAT_KEY_RESET_FLAG = 0x8004F061;
inline constexpr unsigned long PLAT_KEY_RESET_CLEAR = 0x0000F062;
inline constexpr unsigned long PLAT_KEY_RESET_DISARM = 0x0000F063;
inline constexpr unsigned long PLAT_KEY_RESET_ARM = 0x0000F064;
inline constexpr unsigned long PLAT_KEY_IGNORE = 0x4004F065;
inline constexpr unsigned long PLAT_KEY_LIGHT_DELAY = 0x4004F067;
inline constexpr unsigned long PLAT_KEY_RESET_SET = 0x0000F068;
inline constexpr unsigned long PLAT_KEY_POWER = 0x8004F069;

// /dev/platlcd
inline constexpr unsigned long PLAT_LCD_POWER = 0x4004F070;
inline constexpr unsigned long PLAT_LCD_ORIENTATION = 0x4004F071;
inline constexpr unsigned long PLAT_LCD_BRIGHTNESS = 0x4004F072;
inline constexpr unsigned long PLAT_LCD_STEP_UP = 0x0000F073;
inline constexpr unsigned long PLAT_LCD_STEP_DOWN = 0x0000F074;
inline constexpr unsigned long PLAT_LCD_READ_BRIGHTNESS = 0x8004F075;

// /dev/platled
inline constexpr unsigned long PLAT_LED_SET = 0x4004F080;         // 0, or 0x800000 | (Y << 8) | X
inline constexpr unsigned long PLAT_LED_TRIGGER = 0x0000F081;

// /dev/platmot: six stepper motors
inline constexpr unsigned long PLAT_MOT_HOME = 0x4004F090;        // (distance << 16) | mask
inline constexpr unsigned long PLAT_MOT_RUN = 0x4004F091;         // (mask << 24) | (dir << 16) | steps
inline constexpr unsigned long PLAT_MOT_RUN_PAIR = 0x4004F092;    // MotorPairMoveWord
inline constexpr unsigned long PLAT_MOT_STOP = 0x4004F093;
inline constexpr unsigned long PLAT_MOT_SPEED = 0x4004F094;
inline constexpr unsigned long PLAT_MOT_POWER = 0x4004F095;       // mask, + 0x80 = off
inline constexpr unsigned long PLAT_MOT_CLEARANCE = 0x4004F096;   // (mask << 24) | value
inline constexpr unsigned long PLAT_MOT_MAXIMUM = 0x4004F097;
inline constexpr unsigned long PLAT_MOT_MINIMUM = 0x4004F098;
inline constexpr unsigned long PLAT_MOT_HOME_DATA = 0xC004F099;
inline constexpr unsigned long PLAT_MOT_POSITION = 0xC004F09A;
inline constexpr unsigned long PLAT_MOT_STATUS = 0x8004F09B;
inline constexpr unsigned long PLAT_MOT_STROKE = 0x4004F09C;

// /dev/platpga
inline constexpr unsigned long PLAT_PGA_VERSION = 0x8004F0A3;

// /dev/platpwr
inline constexpr unsigned long PLAT_PWR_OFF = 0x0000F0B0;
inline constexpr unsigned long PLAT_PWR_SOURCE = 0x8004F0B1;      // 0 = adapter
inline constexpr unsigned long PLAT_PWR_ACK = 0x4004F0B2;
inline constexpr unsigned long PLAT_PWR_SLEEP = 0x4004F0B3;
inline constexpr unsigned long PLAT_PWR_KEEP_AWAKE = 0x8004F0B4;
inline constexpr unsigned long PLAT_PWR_ON_BATTERY = 0x8004F0B5;

// /dev/platbeep
inline constexpr unsigned long PLAT_BEEP_TONE = 0x4004F0C0;
inline constexpr unsigned long PLAT_BEEP_VOLUME = 0x4004F0C1;
inline constexpr unsigned long PLAT_BEEP_SETUP = 0x4008F0C2;      // DeviceBlockArg -> BeepSetupBlock

// Linux i2c-dev requests used on the EEPROM and clock buses, and the board's own
// EEPROM write-protect request. I2C_SLAVE and the write-protect request take a value.
inline constexpr unsigned long PLAT_I2C_SLAVE = 0x0703;
inline constexpr unsigned long PLAT_I2C_RDWR = 0x0707;
inline constexpr unsigned long PLAT_I2C_WRITE_PROTECT = 0x0709;

// Linux watchdog requests (pointer to int).
inline constexpr unsigned long PLAT_WDIOC_KEEPALIVE = 0x80045705;
inline constexpr unsigned long PLAT_WDIOC_SETPRETIMEOUT = 0xC0045708;

// Frame geometry shared by the display driver and the cameras.
inline constexpr int kLcdWidth = 800;
inline constexpr int kLcdHeight = 480;
inline constexpr int kCamWidth = 640;
inline constexpr int kCamHeight = 480;
inline constexpr uint32_t kCamFrameBytes = kCamWidth * kCamHeight;   // 307,200
inline constexpr int kBackPixelBytes = 3;                            // R, G, B
inline constexpr int kForePixelBytes = 1;                            // palette index
inline constexpr int kKeyBufferBytes = 36;
inline constexpr int kBrightWaveRows = 480;
inline constexpr int kBrightWaveCols = 640;

// Pointer and length of a data block moved by a size-8 request.
struct DeviceBlockArg {
    void* pAddress;
    uint32_t lLength;
};

// Block of the frame push requests: rows [lFirstRow, lLastRow] of a whole frame buffer.
struct GuiFramePushBlock {
    uint32_t lPage;
    uint32_t lFirstRow;
    uint32_t lLastRow;
    uint8_t* pBuffer;
};
// The push argument: {pointer to the block, length of the block}.
using GuiFramePushRequest = DeviceBlockArg;

// The register write block (length 8 on the wire).
struct PlatRegisterPair {
    uint32_t lRegister;
    uint32_t lValue;
};
static_assert(sizeof(PlatRegisterPair) == 8);

#pragma pack(push, 1)
// Beep setup: period, duty percent, eight zero bytes.
struct BeepSetupBlock {
    uint16_t wPeriod;
    uint16_t wDuty;
    uint8_t abReserved[8];
};
static_assert(sizeof(BeepSetupBlock) == 12);

// Sensor configuration: bus address 0x42, first register 0, registers 0..143.
struct CameraConfigBlock {
    uint8_t bBusAddress;
    uint8_t bFirstRegister;
    uint8_t abRegister[144];
};
static_assert(sizeof(CameraConfigBlock) == 146);
#pragma pack(pop)
inline constexpr uint8_t kCameraBusAddress = 0x42;
inline constexpr int kCameraRegisterCount = 144;

// Profile request: index 0..9, sample column, receiving buffer (null when only the column is set).
struct BrightWaveRequest {
    uint32_t lIndex;
    uint32_t lColumn;
    uint8_t* pBuffer;
};
constexpr uint32_t BrightWaveLength(uint32_t index) { return index >= 8 ? kBrightWaveCols : kBrightWaveRows; }

// One touch record as the board's 32-bit input driver delivers it (16 bytes).
#pragma pack(push, 1)
struct TouchRecord {
    uint32_t lSeconds;
    uint32_t lMicroseconds;
    uint16_t wType;
    uint16_t wCode;
    int32_t lValue;
};
#pragma pack(pop)
static_assert(sizeof(TouchRecord) == 16);

}  // namespace plat
