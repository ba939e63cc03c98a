// The implementation record of the 4G/GPS location service: the module port and
// its line protocol, the module state last reported, the command handshakes, the
// timers, and the persistent ring through which every finished splice waits for
// its upload (one JSON file per slot, the ring index in its own file).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>

struct APPSPLICE_INFO;

// The ring: its slots, and the files it keeps in its directory.
inline constexpr int kResendSlots = 100;
inline constexpr const char* kResendDir = "/mnt/usr/resend100";
// The queue directory of an older version, emptied at every start.
inline constexpr const char* kOldResendDir = "/mnt/usr/resend";
inline constexpr const char* kQueueIndexName = "cycleQueueIndex.json";
// The line that carries one splice text (the text stays well below it).
inline constexpr size_t kSpliceParaBufferSize = 500;
// Bytes of the index file read at start-up.
inline constexpr size_t kQueueIndexReadSize = 100;
// Mode of the ring directory when it is created.
inline constexpr unsigned kResendDirMode = 0766;

// The module's port and line protocol.
inline constexpr const char* kModuleDevPath = "/dev/ttyS4";
// A module reply holds at most this many bytes; a longer line is dropped whole.
inline constexpr size_t kModuleLineMax = 300;
// A reply without a line end ends after this long without a further byte.
inline constexpr int kReplyPauseMs = 500;
// Buffers of the commands built from stored or operator texts.
inline constexpr size_t kCommandBufferSize = 300;
inline constexpr size_t kBatteryBufferSize = 100;
// Waits, in seconds of the service clock.
inline constexpr int kCmdRecvSeconds = 8;       // answer to "AT+APN=" / "AT+CHANGE_USER="
inline constexpr int kCmdResponseSeconds = 6;   // answer to an "AT+SYSTEM=" command
inline constexpr int kStartUpSeconds = 20;
inline constexpr int kSignalCycleSeconds = 20;
inline constexpr int kUploadPauseSeconds = 10;

// The two settings files of the link.
inline constexpr const char* k4GSettingPath = "/mnt/4GSetting.json";
inline constexpr const char* kGpsStorePath = "/mnt/gpsStore.json";
inline constexpr size_t k4GSettingReadSize = 500;
inline constexpr size_t kGpsStoreReadSize = 100;
// The Network Setting screen's fields: 29 characters and the terminator.
inline constexpr size_t k4GSettingFieldSize = 30;

// Index of the resend ring. Invariant: front = (rear + curUsed) mod 100.
struct CycleQueueIndex {
    int front;     // slot that the next append writes, 0..99
    int rear;      // oldest slot not yet acknowledged, 0..99
    int curUsed;   // slots in use, 0..100
};

// The state the module reported last; 0 and empty texts until it reports. Every
// member is read and written under moduleMutex (a position pair is written and read
// as one); the texts are always terminated.
struct Module4G {
    int simCard;
    int gps;                 // 0 invalid, 1 valid, 2 valid from the base station
    int csqLevel;            // 0..4
    int net4G;
    float longitude, latitude;
    float gpgsvLongitude, gpgsvLatitude;
    int satelliteNum;
    int snr0, snr1, snr2, snr3;
    char IMEI[20];
    char mcuVersion[10];
    char usedAPN[50], usedOperator[50];
    char userID[50], userName[50], country[50], company[50];
};

// A timer of the service: first expiry after the given seconds of the service clock,
// then every as many seconds when periodic. Its callback runs in the timer's own
// thread, one expiry at a time.
class ServiceTimer {
public:
    ServiceTimer() = default;
    ~ServiceTimer();
    ServiceTimer(const ServiceTimer&) = delete;
    ServiceTimer& operator=(const ServiceTimer&) = delete;
    // 0; the timer's thread starts with the first call.
    int timerCreate(void (*callback)());
    // 0 seconds disarms. 0, or -1 when the timer was not created.
    int timerStart(int seconds, int periodic);
    // Disarms the timer and ends its thread (after a running callback returns).
    void Stop();

private:
    void Run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    void (*callback_)() = nullptr;
    bool armed_ = false;
    bool stop_ = false;
    std::chrono::steady_clock::time_point due_{};   // on the service clock
    std::chrono::nanoseconds period_{0};
};

// Splits the bytes the module sends into replies: a reply ends at CR, LF, a new
// "AT+" or a pause of kReplyPauseMs in the line, and holds at most kModuleLineMax
// bytes; a longer line is dropped whole with a message.
class ModuleLineFramer {
public:
    // Takes one read; endOfBurst tells that the line fell silent after it. Each
    // complete reply goes to handle.
    void Feed(const char* data, size_t size, bool endOfBurst, const std::function<void(std::string_view)>& handle);
    void Reset();
    // Part of a reply waits for its end.
    bool HasPending() const { return !line_.empty() || overlong_; }

private:
    void Emit(const std::function<void(std::string_view)>& handle);
    std::string line_;
    bool overlong_ = false;
};

// Ring operations; enqueue, dequeue and peek hold queueMutex.
// Takes the slot to write; a full ring gives up its oldest splice.
int _enqueueFromRear(CycleQueueIndex* index);
// 0 with the oldest slot removed, -1 when empty; the index file is rewritten either way.
int _dequeueFromFront(CycleQueueIndex* index, int* slot);
// 0 with the oldest slot, -1 when empty; nothing changes.
int _getIndexFromFrontWithoutDequeue(CycleQueueIndex* index, int* slot);
// 0, or -1 when the index file cannot be written.
int _storeIndexToJson(CycleQueueIndex* index);
// 0, or -1 when the index file cannot be opened. An index that is incomplete or
// breaks the ring's bounds leaves the ring empty.
int _restoreIndexFromJson(CycleQueueIndex* index);

// The splice text of the record, without a terminator, into a cleared buffer of
// kSpliceParaBufferSize bytes; nothing for a null pointer. Takes one serialNum.
void initJsonStringOfSplicePara(char* buffer, const APPSPLICE_INFO* info);
// Queues the splice: its slot file is written whole before the index counts it.
// 0, or -1 when the slot file could not be written (the splice is not queued).
int _appendSplicePara(const APPSPLICE_INFO* info);
// Sends the slot's splice as "AT+SYSTEM=": 0 (also for an empty file, which sends
// nothing), or -1 when the file cannot be read or is too long for the line. sent
// receives the splice text that went out.
int _resendSplicePara(int slot, std::string* sent = nullptr);
// Removes the oldest slot only when it is `slot` and its file still holds `text`.
// 0 when removed, -1 when the slot holds another splice by now.
int RemoveSentSlot(int slot, const std::string& text);

// Port. ttyOpen: descriptor or -1. _ttyInit / ttyInit: 0 or -1.
int ttyOpen(const char* path);
int _ttyInit(int fd, int baudRate, int dataBits, int parity, int stopBits);
int ttyInit(int fd);
// Writes the text in one write under portMutex and traces it (passwords masked).
ssize_t ttySend(const char* text, size_t length);
// The trace form of a command: every "password" value replaced by "***".
std::string MaskSecrets(std::string_view text);

// One module reply.
void ATCmdParse(const char* text, int readNum);
// Reply handlers, each given the payload text.
void getGPSParaFromJson(const char* payload);
void get4GModuleParaFromJson(const char* payload);
void getCalendarFromJson(const char* payload);
void getUsedAPNFromJson(const char* payload);
void getUsedInfoFromJson(const char* payload);
int getChangeUserInfoRespFromJson(const char* payload);
// "%d-%02d-%02d" of a machine-table date word (year << 20 | month << 16 | day << 11).
int transClockValue(uint32_t word, char* buffer, size_t size);
// "%03d%08d" of the machine table's BCD serial parts.
std::string MachineSerialText();

// Timer callbacks and the threads.
void timeoutStartUp();
void timeoutSendCycle();
void timeoutCmdRecv();
void timeoutCmdResponse();
void* threadTTYRead(void*);
void* threadResendSplicePara(void*);

// The awaited-command handshake ("AT+APN=" and "AT+CHANGE_USER="): the sender marks
// the command before it writes it; only an answer of that command, arriving while
// it is outstanding, answers the wait.
enum class AwaitedCommand { None, Apn, ChangeUser };
void BeginAwaitedCommand(AwaitedCommand command);
// Sets cmdRet and wakes the waiter when `command` is the one outstanding; false otherwise.
bool AnswerAwaitedCommand(AwaitedCommand command, int ret);

// The "AT+SYSTEM=" channel: battery reports and uploads take turns, at most one
// awaits its answer, for kCmdResponseSeconds.
enum class SystemCommand { None, Battery, Upload };
// Takes the channel for `command`: true, or false when another command holds it
// and wait is false (with wait, waits until it is free or the service stops).
bool AcquireSystemChannel(SystemCommand command, bool wait);
// The answer to the upload outstanding: 0 "ACK", 1 another answer or none in time.
int AwaitUploadAnswer();
// An "AT+SYSTEM=" answer from the module; 0 ACK, 1 other.
void AnswerSystemCommand(int value);

// Position file operations.
int _storeGpsToFile();
int _getGpsFromFile();

struct LocationBaseServiceImpl {
    std::atomic<int> fd{0};
    std::string devPath = kModuleDevPath;
    int baudRate = 115200;
    int dataBits = 8;
    int parity = 'N';
    int stopBits = 1;
    int (*ttyOpen)(const char* path) = ::ttyOpen;
    int (*ttyInit)(int fd) = ::ttyInit;
    ssize_t (*ttySend)(const char* text, size_t length) = ::ttySend;
    std::mutex portMutex;   // around each write and the close
    std::atomic<int> moduleOnOff{0};
    Module4G module4G{};
    std::mutex moduleMutex;   // over module4G and bindRequestJson
    std::atomic<int> userInfoGetOK{0};
    std::atomic<int> passwordLock{0};
    ServiceTimer timerStartUp;
    ServiceTimer timerSendCycle;
    CycleQueueIndex queueIndex{};
    std::mutex queueMutex;   // over queueIndex and the index file
    int (*_storeIndexToJson)(CycleQueueIndex* index) = ::_storeIndexToJson;
    int (*_restoreIndexFromJson)(CycleQueueIndex* index) = ::_restoreIndexFromJson;
    int (*_enqueueFromRear)(CycleQueueIndex* index) = ::_enqueueFromRear;
    int (*_dequeueFromFront)(CycleQueueIndex* index, int* slot) = ::_dequeueFromFront;
    int (*_getIndexFromFrontWithoutDequeue)(CycleQueueIndex* index, int* slot) = ::_getIndexFromFrontWithoutDequeue;
    std::thread threadIdTTYRead, threadIdResend;
    // Passes the upload thread has begun (tests count them to watch a closed gate).
    std::atomic<unsigned> resendPasses{0};
    void* (*threadTTYRead)(void*) = ::threadTTYRead;
    void* (*threadResendSplicePara)(void*) = ::threadResendSplicePara;
    // The handshakes (in place of a machine-wide message queue and a semaphore).
    std::mutex cmdMutex;
    std::condition_variable cmdChanged;
    AwaitedCommand cmdAwaited = AwaitedCommand::None;
    bool cmdAnswered = false;
    SystemCommand systemOwner = SystemCommand::None;
    std::chrono::steady_clock::time_point systemDue{};
    // The answer to the upload outstanding: -1 none yet, 0 "ACK", 1 another answer.
    int msgCMDResponse = -1;
    std::atomic<int> cmdRet{1};
    std::atomic<int> errCode{0};
    std::atomic<int> bindRequest{0};
    char bindRequestJson[kModuleLineMax]{};   // under moduleMutex
    void (*initJsonStringOfSplicePara)(char* buffer, const APPSPLICE_INFO* info) = ::initJsonStringOfSplicePara;
    int (*_appendSplicePara)(const APPSPLICE_INFO* info) = ::_appendSplicePara;
    int (*_resendSplicePara)(int slot, std::string* sent) = ::_resendSplicePara;
    std::mutex resendFileMutex;   // over the slot files
    int (*_storeGpsToFile)() = ::_storeGpsToFile;
    int (*_getGpsFromFile)() = ::_getGpsFromFile;

    // Files and directories (the program's fixed paths; tests point them elsewhere).
    std::string resendDir = kResendDir;
    std::string oldResendDir = kOldResendDir;
    std::string settingPath = k4GSettingPath;
    std::string gpsPath = kGpsStorePath;
    // Set from above when the program has them: the clock setting of the time reply
    // and the software-update flag that holds uploads back (none: skipped / 0).
    int (*SetCalendar)(uint32_t clockWord) = nullptr;
    int (*getIfUpdateing)() = nullptr;
    // Real seconds per second of the service's waits (tests run the clock faster).
    std::atomic<double> secondScale{1.0};
    // Set to end the threads; the sleeps of the service wake on it.
    std::atomic<bool> stopping{false};
    std::mutex sleepMutex;
    std::condition_variable sleepWake;
    ModuleLineFramer framer;
};

LocationBaseServiceImpl* LocationBaseServiceImplHandler();

// A pause of the given seconds of the service clock; false when the service stops.
bool ServiceSleep(double seconds);
// The service clock's duration of the given seconds.
std::chrono::nanoseconds ServiceDuration(double seconds);

// The service clock, on which the pauses and the timers run: the steady clock, or,
// while a test holds it, a reading that moves only when the test moves it on. The
// answer waits always run on the steady clock.
using ServiceTime = std::chrono::steady_clock::time_point;
ServiceTime ServiceNow();
// Waits on wake, whose mutex lock holds, until due on the service clock or a wake-up;
// true when due has come. ServiceTime::max() waits for a wake-up alone.
bool ServiceWaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, ServiceTime due);
// Wakes the waits on wake, its mutex held: a held clock counts their threads as
// running until they wait again.
void ServiceNotifyAll(std::condition_variable& wake);

// A held service clock (tests): what waits on it.
struct ServiceClockState {
    size_t waits;          // waits on the clock
    size_t running;        // threads it woke that have not waited again
    ServiceTime nextDue;   // the earliest due of the waits; max() when none
};
// Stops the clock at its reading.
void ServiceClockHold();
// Moves the held clock on to `to` and wakes the waits due by then.
void ServiceClockAdvance(ServiceTime to);
ServiceClockState ServiceClockInspect();
// Back to the steady clock; every wait is woken.
void ServiceClockRelease();

// The queue's part of Init, on the directories given (the program passes
// kResendDir and kOldResendDir): the state as at power-on, the index restored,
// the older queue emptied and the ring directory created when missing.
int InitializeResendQueue(const std::string& resendDir, const std::string& oldResendDir);
// Ends the service's threads and timers and closes the port (program end, tests).
void StopLocationServiceThreads();
