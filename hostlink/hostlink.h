// The PC link tool: command frames from a PC on the USB serial line, key events
// passed to the main program, the takeover of the board from the main program,
// and the transfers of the parameter image and the splice records in
// acknowledged blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "store/paratables.h"

struct GuiButton;
struct GuiString;

inline constexpr const char* kComPortPath = "/dev/ttyGS0";

#pragma pack(push, 1)
// Five bytes from the PC: a little-endian command word and the XOR of its bytes.
struct ComFrame {
    uint8_t bWord[4];
    uint8_t bCheck;
};
// 128 data bytes and their XOR, in either direction.
struct ComBlock {
    uint8_t bData[128];
    uint8_t bCheck;
};
#pragma pack(pop)
static_assert(sizeof(ComFrame) == 5 && offsetof(ComFrame, bCheck) == 4);
static_assert(sizeof(ComBlock) == 129 && offsetof(ComBlock, bCheck) == 128);

// Command words, compared whole.
enum ComCommand : uint32_t {
    COM_TAKEOVER = 0xAABB0010,
    COM_SEND_PARAMETERS = 0xAA000001,
    COM_RECEIVE_PARAMETERS = 0xAA000002,
    COM_SAVE_PARAMETERS = 0xAA000003,
    COM_HANDSHAKE = 0xAA000005,
    COM_KEY_EVENT = 0xAA000006,
    COM_NATION_CODE = 0xAA000007,
    COM_RECORD_SIZE = 0xAA000008,
    COM_CAMERA_TEXT = 0xAA000009,
    COM_MACHINE_TYPE = 0xAA00000E,
    COM_END = 0xAA000055,
};

// Single bytes the splicer answers with.
inline constexpr uint8_t kComHandshakeAnswer = 0x5A;
inline constexpr uint8_t kComTakeoverAnswer = 0xBB;
inline constexpr uint8_t kComMachineType = 0x04;
inline constexpr uint8_t kComBlockAck = 0xFF;
inline constexpr uint8_t kComImageStored = 0xFE;
// A failure the PC could not see otherwise: the main program did not end on a
// takeover, a save of a received image or of usr.par failed, a record could not
// be read while the records were sent.
inline constexpr uint8_t kComFailed = 0xEE;

inline constexpr int kComBlockData = 128;
inline constexpr int kComImageBytes = kSetPages * kE2promPageSize;             // 27,776
inline constexpr int kComHeaderBytes = static_cast<int>(sizeof(RecordFileHeader));  // 30,080
inline constexpr int kComHeaderBlocks = kComHeaderBytes / kComBlockData;     // 235
// Reads of the port that wait for a PC's answer to a block; each returns after 1.5 s at most.
inline constexpr int kComAckTries = 100;
// A block of an image from the PC whose bytes stop for this long is dropped
// whole: a PC sends a block again when 0.5 s pass without its 0xFF, and that
// block has to start a fresh one. A block with a byte already behind it is
// dropped too: the PC sends nothing before its answer.
inline constexpr unsigned kComBlockGapMs = 250;
// Reads of 1.5 s for the second byte of a key event.
inline constexpr int kComKeyByteTries = 3;
// The main program must be gone this long after it was told to end.
inline constexpr int kFusecoreEndWaitMs = 10000;

// The 24-byte text of the camera-thread command.
extern const std::array<uint8_t, 24> kCameraThreadText;
// The exact command line of the system's monitor script.
inline constexpr const char* kMonitorCommandLine = "/bin/sh /mnt/monitor_daemon.sh";

// Texts of the status screen.
inline constexpr const char* kTextComStart = "Starting splicer com...";
inline constexpr const char* kTextWritePar = "Writing parameters to PC...";
inline constexpr const char* kTextReadPar = "Reading parameters from PC...";
inline constexpr const char* kTextSavePar = "Copying parameters to Flash...";
inline constexpr const char* kTextSendLang = "Sending language config to PC...";
inline constexpr const char* kTextWait = "Waiting for transfer date...";
inline constexpr const char* kTextComOver = "Please reboot this splicer...";

// What the tool reaches outside its own code. The defaults act on the device;
// tests and the fuzzer put in-memory stand-ins in their place.
struct HostlinkSeams {
    // A read of the port: returns within 1.5 s, 0 when nothing came.
    ssize_t (*PortRead)(int fd, void* buffer, size_t length);
    // True when a byte can be read within `ms`, false after that much quiet.
    bool (*PortReadable)(int fd, unsigned ms);
    ssize_t (*PortWrite)(int fd, const void* buffer, size_t length);
    void (*SleepMs)(unsigned ms);
    // A fixed command through the shell.
    int (*RunCommand)(const char* command);
    // True while a process of the main program lives.
    bool (*FusecoreRunning)();
    // Stops the monitor script; number of processes signalled.
    int (*StopMonitor)();
    int (*Mount)(const char* source, const char* target, const char* fstype, unsigned long flags, const void* data);
    int (*Umount)(const char* target);
    // Starts the toolkit, the parameter store and the display frames.
    void (*StartSystem)();
    // False where no display exists (tests): the status screen is not built.
    bool withScreen;
};
HostlinkSeams& Seams();
HostlinkSeams DeviceSeams();

// ---- Program ----
int OpenDev(const char* path);
void set_speed(int fd);
int set_Parity(int fd);
int closeDev(int fd);
int ReleaseAll();
// The frame loop on the port: gathers frames and dispatches them until the end
// command (1) or a stop request (0).
int RunFrameLoop(int fd);
// Ends RunFrameLoop at its next pass (tests, the fuzzer).
void RequestFrameLoopStop();
int HostlinkMain();
// The worker thread and its semaphore on the port: started before the frame
// loop, stopped and joined before the port and the semaphore go.
int StartWorker(int fd);
void StopWorker();

// ---- Commands ----
int DispatchCmd(const uint8_t* frame, int fd);
int writeCheckHand(int fd, uint8_t value);
int readKeyCode(int fd);
int writeLangConfig(int fd);
int sendMachineType(int fd);

// ---- Transfers ----
int writeConfigFile(int fd);
int writeRecordFile(int fd);
int writeRecordSize(int fd);
int readConfigFile(int fd);
int copyConfigFile(int fd);
int WriteComplete(int fd);
int ReadEEProm();
int WriteEEProm();
int OpenRecord();

// ---- Takeover and status screen ----
int StartTransPar();
int comShowOnScreen(GuiString* text);
int txtResource_Initialize();
int txtResource_Release();

// ---- Inspection for tests ----
namespace hostlink {
// The parameter image as last read or received (27,776 bytes).
const uint8_t* ParameterImage();
// The record header copy, null before the takeover.
const RecordFileHeader* RecordHeader();
bool TakenOver();
// The status label, null until a takeover built the status screen.
const GuiButton* StatusLabel();
// The module info choice over a 64 KB image, the copy a start takes: index of the
// copy (0-3), -1 when none.
int ChooseModuleInfo(const uint8_t* e2prom);
// The EEPROM page an image page is taken from, for the module info given.
int ImagePageSource(int imagePage, uint16_t sysParBaseAddr, uint8_t userInfoIndex);
// The queue key events go to (tests give their own).
void UseKeyQueue(int queue);
// Back to the state of program start (tests).
void ResetState();
}  // namespace hostlink
