// The operations of the 4G/GPS location service: start-up and release, the commands
// to the module, the getters of the module state, the settings file and the start-up
// sequence that the start-up timer runs.
#include "net/appLocationBaseService.h"

#include <cjson/cJSON.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "core/appfile.h"
#include "core/appservices.h"
#include "core/appupdate.h"
#include "core/appwindow.h"
#include "net/appLocationBaseServiceImpl.h"
#include "splice/appsplice.h"
#include "store/appMachineType.h"
#include "store/appparameter.h"
#include "store/dataobtain.h"
#include "store/paratables.h"

namespace {

// The model name and the version are joined as model@version in the machine command that the
// start-up sequence sends.
constexpr const char* kModelName = kMachineModelName;
constexpr const char* kSoftwareVersion = "3.09";

// Lets unique_ptr free a cJSON tree with cJSON_Delete, so every early return in the builders and
// readers below releases the tree.
struct JsonDeleter {
    void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// Prints compactly, copies the text into a std::string and frees the library's buffer. A failed
// print gives an empty string, so callers still build their line, with an empty payload.
std::string PrintJson(const cJSON* object)
{
    char* text = cJSON_PrintUnformatted(object);
    std::string out = text != nullptr ? text : "";
    cJSON_free(text);
    return out;
}

// Every operation reaches the one implementation object through this accessor. Init stores the
// same pointer in the table's impl field.
LocationBaseServiceImpl* Impl() { return LocationBaseServiceImplHandler(); }

// The length comes from the string, so no terminator is written. ttySend's result is dropped, so
// every helper built on Send returns 0 whatever the port did.
int Send(const std::string& line)
{
    Impl()->ttySend(line.data(), line.size());
    return 0;
}

// Copies exactly size bytes under moduleMutex, so the reader thread cannot change the text halfway
// through the copy. The buffer must hold size bytes, and no terminator is added beyond what the
// member already holds. A null buffer returns 1 and copies nothing.
int CopyOut(char* buffer, const char* member, size_t size)
{
    if (buffer == nullptr) return 1;
    std::lock_guard lock(Impl()->moduleMutex);
    std::memcpy(buffer, member, size);
    return 0;
}

// The settings file's four texts, in their order.
constexpr const char* kSettingKeys[] = {"apn", "operator", "user_name", "password"};

// Writes the text whole with owner-only access: it holds the access point's password.
bool WriteSecretFile(const std::string& path, const std::string& text)
{
    // Success only when the helper returns 0. Mode 0600 is passed for the file it writes.
    return WriteFileWhole(path, text.data(), text.size(), 0600) == 0;
}

// The settings object parsed from the file; null (with a message) when the file
// cannot be opened, is not JSON or is longer than the read limit.
JsonPtr LoadSettingFile(const char* who, bool* opened)
{
    *opened = false;
    // O_CLOEXEC keeps the descriptor out of child processes, and UniqueFd closes it on every
    // return below.
    UniqueFd fd(::open(Impl()->settingPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        std::printf("%s open Json file ERR! fd = %d\r\n ", who, fd.get());
        return nullptr;
    }
    *opened = true;
    // Reading one byte past the limit tells a too-long file from one that fits: a file of exactly
    // k4GSettingReadSize bytes reads that many and is parsed, while a longer one reads limit+1 and
    // is refused. The extra zeroed byte keeps the text terminated for cJSON_Parse. A read error
    // (-1) passes the size check and then fails to parse.
    char text[k4GSettingReadSize + 2] = {};
    const ssize_t size = ::read(fd.get(), text, k4GSettingReadSize + 1);
    std::printf("read size  = %d \r\n ", static_cast<int>(size));
    if (size > static_cast<ssize_t>(k4GSettingReadSize)) {
        std::printf("%s file longer than %zu bytes\r\n", who, k4GSettingReadSize);
        return nullptr;
    }
    // A parse failure returns null with opened already true. Callers can therefore tell an
    // unreadable file (-1) from bad content.
    JsonPtr root(cJSON_Parse(text));
    if (!root) {
        const char* at = cJSON_GetErrorPtr();
        std::printf("Error before: [%s]\n", at != nullptr ? at : "");
    }
    return root;
}

// True when the object holds the four settings as texts.
bool HasFourSettings(const cJSON* root)
{
    // A null root from a failed parse fails here too, so bad JSON and a missing or non-string key
    // take the same path.
    if (!cJSON_IsObject(root)) return false;
    for (const char* key : kSettingKeys) {
        if (!cJSON_IsString(cJSON_GetObjectItem(root, key))) return false;
    }
    return true;
}

// Any nonzero value means ON. For example, ("GPSENABLE", 1) sends AT+GPSENABLE=ON followed by a
// carriage return.
int SendOnOffCommand(const char* name, int on)
{
    return Send(std::string("AT+") + name + (on != 0 ? "=ON" : "=OFF") + "\r");
}

// The start-up sequence's step, then its pause; false when the service stops.
bool Step(double pauseSeconds) { return pauseSeconds <= 0 || ServiceSleep(pauseSeconds); }

}  // namespace

// ---------------------------------------------------------------------------
// Start-up and release

int locationBaseServiceInit()
{
    // The table's impl is set first, before any step that can fail, so it is filled even when the
    // port does not open.
    LocationBaseServiceImpl* _this = Impl();
    LocationBaseServiceHandler()->impl = _this;
    MachinePar machine{};
    GetTable_MachinePar(&machine);
    // The lock value is copied once here; later changes go only through
    // locationBaseServiceSetPasswordLock.
    _this->passwordLock = machine.lOpenPasswordLock;
    // The ring is restored whether or not the port opens: splices are queued all the
    // same and wait for a later start with a module.
    InitializeResendQueue(_this->resendDir, _this->oldResendDir);
    // The framer is reset and stopping cleared before the threads start, so the reader neither
    // resumes a stale partial frame nor exits at once.
    _this->framer.Reset();
    _this->stopping = false;

    int fd = _this->ttyOpen(_this->devPath.c_str());
    // On an open failure no thread or timer is created and the result is -1, but the resend queue
    // above is already restored.
    if (fd < 0) {
        _this->fd = -1;
        return -1;
    }
    // The descriptor is closed here because it is not yet stored in _this->fd, and Release would
    // not see it.
    if (_this->ttyInit(fd) != 0) {
        ::close(fd);
        _this->fd = -1;
        return -1;
    }
    // The descriptor is stored before the reader and resend threads start, so both see an open
    // port.
    _this->fd = fd;
    _this->threadIdTTYRead = std::thread(_this->threadTTYRead, nullptr);
    _this->threadIdResend = std::thread(_this->threadResendSplicePara, nullptr);
    // Both timers are created before either is started. The start-up timer is started once below,
    // and the cycle timer only at the end of the start-up sequence.
    _this->timerStartUp.timerCreate(timeoutStartUp);
    _this->timerSendCycle.timerCreate(timeoutSendCycle);
    GetTable_MachinePar(&machine);
    // This only records the flag. The module command itself goes out later, in the start-up
    // sequence's SendOnOff step.
    locationBaseServiceSetOnOff(machine.bOpen4G != 0 ? 1 : 0);
    _this->timerStartUp.timerStart(kStartUpSeconds, 0);
    return 0;
}

int locationBaseServiceRelease()
{
    LocationBaseServiceImpl* _this = Impl();
    {
        // Under the port mutex: no command can be written into a descriptor number
        // that another open reuses after the close.
        std::lock_guard lock(_this->portMutex);
        // The descriptor is read once under the lock. Only a positive value is closed, and a
        // failed close returns 1 with the number still stored.
        const int fd = _this->fd.load();
        if (fd > 0 && ::close(fd) != 0) {
            std::printf("ERR in locationBaseServiceRelease\r");
            return 1;
        }
        _this->fd = -1;
    }
    // A zero period is the same value locationBaseServiceSignalCycleOnOff passes to turn the
    // signal cycle off.
    _this->timerSendCycle.timerStart(0, 0);
    return 0;
}

void timeoutStartUp()
{
    MachinePar machine{};
    // The machine table is read once at the start of the run, so GPS or calendar flags changed
    // during the sequence do not affect it.
    GetTable_MachinePar(&machine);
    LocationBaseServiceImpl* _this = Impl();
    // Restores the position that locationBaseServiceSendArmPowerStatus stores on power-off, before
    // any query goes out.
    _this->_getGpsFromFile();
    locationBaseServiceSendQueryMCUVersion();
    // Each Step pauses after its command and ends the sequence early when the service stops. The
    // pause arguments sum to 36, or 46 when calendar sync is on, before the cycle timer starts.
    if (!Step(1)) return;
    locationBaseServiceSendQueryIMEI();
    if (!Step(1)) return;
    locationBaseServiceSendMachine();
    if (!Step(1)) return;
    locationBaseServiceSendMachnieSN();
    if (!Step(1)) return;
    locationBaseServiceSendGpsOnOff(machine.bOpenGPS != 0 ? 1 : 0);
    if (!Step(1)) return;
    locationBaseServiceSendQueryMCUVersion();
    if (!Step(1)) return;
    // Sends the flag that Init recorded from the machine table's bOpen4G, or a later SetOnOff
    // value.
    locationBaseServiceSendOnOff(_this->moduleOnOff != 0 ? 1 : 0);
    if (!Step(5)) return;
    // Three signal queries, five apart, fill the signal state before the periodic cycle takes
    // over.
    for (int i = 0; i < 3; ++i) {
        locationBaseServiceSendQuerySignal();
        if (!Step(5)) return;
    }
    if (machine.bOpenCalendarSync != 0) {
        locationBaseServiceSendQueryCalendar();
        if (!Step(10)) return;
    }
    locationBaseServiceSendQueryAPN();
    if (!Step(7)) return;
    locationBaseServiceSendSystemInfo();
    if (!Step(3)) return;
    // The last step starts the repeating signal cycle; every later signal query comes from
    // timeoutSendCycle.
    _this->timerSendCycle.timerStart(kSignalCycleSeconds, 1);
}

void timeoutSendCycle() { locationBaseServiceSendQuerySignal(); }

// ---------------------------------------------------------------------------
// Commands

int locationBaseServiceSetOnOff(int on)
{
    // The flag is normalised to 0 or 1 without any module command.
    // locationBaseServiceSendSplicePara compares it with 1.
    Impl()->moduleOnOff = on != 0 ? 1 : 0;
    return 0;
}

int locationBaseServiceSendOnOff(int on)
{
    // The send result is ignored: the flag changes even if the command never reached the module.
    SendOnOffCommand("MODULE", on);
    Impl()->moduleOnOff = on != 0 ? 1 : 0;
    return 0;
}

int locationBaseServiceSave4GSettingParaToJson(const char* apn, const char* op, const char* userName,
                                               const char* password)
{
    JsonPtr root(cJSON_CreateObject());
    if (!root) return -1;
    const char* values[] = {apn, op, userName, password};
    for (size_t i = 0; i < std::size(kSettingKeys); ++i) {
        // Null arguments become empty strings, so the file always holds all four keys in
        // kSettingKeys order.
        cJSON_AddStringToObject(root.get(), kSettingKeys[i], values[i] != nullptr ? values[i] : "");
    }
    if (!WriteSecretFile(Impl()->settingPath, PrintJson(root.get()))) {
        std::printf("locationBaseServiceSave4GSettingParaToJson open Json file ERR! fd = %d\r\n ", -1);
        return -1;
    }
    return 0;
}

int locationBaseServiceGet4GSettingParaFromJson(char* apn, char* op, char* userName, char* password)
{
    bool opened = false;
    JsonPtr root = LoadSettingFile("locationBaseServiceGet4GSettingParaFromJson", &opened);
    // Only a file that cannot be opened gives -1.
    if (!opened) return -1;
    char* buffers[] = {apn, op, userName, password};
    // Content that is not the four-string object leaves every buffer untouched and still returns
    // 0.
    if (HasFourSettings(root.get())) {
        for (size_t i = 0; i < std::size(kSettingKeys); ++i) {
            // Null buffers are skipped, so a caller can read any subset of the four settings.
            if (buffers[i] == nullptr) continue;
            const char* value = cJSON_GetObjectItem(root.get(), kSettingKeys[i])->valuestring;
            // snprintf cuts a value to k4GSettingFieldSize minus one characters and always
            // terminates it.
            std::snprintf(buffers[i], k4GSettingFieldSize, "%s", value != nullptr ? value : "");
        }
    }
    return 0;
}

int locationBaseServiceSend4GSettingPara()
{
    bool opened = false;
    JsonPtr root = LoadSettingFile("locationBaseServiceSend4GSettingPara", &opened);
    if (!opened) return -1;
    if (!HasFourSettings(root.get())) {
        std::printf("locationBaseServiceSend4GSettingPara the file is not the four settings: nothing sent\r\n");
        return -1;
    }
    // The object printed again: a tampered file cannot add line ends or other commands.
    JsonPtr clean(cJSON_CreateObject());
    if (!clean) return -1;
    for (const char* key : kSettingKeys) {
        // Only the four known keys are copied into the new object, so any other members in the
        // file are dropped from the command.
        cJSON_AddStringToObject(clean.get(), key, cJSON_GetObjectItem(root.get(), key)->valuestring);
    }
    const std::string line = "AT+APN=" + PrintJson(clean.get()) + "\r";
    // The length counts the AT+APN= prefix and the trailing carriage return. A line reaching
    // kSpliceParaBufferSize is refused with -1.
    if (line.size() >= kSpliceParaBufferSize) {
        std::printf("locationBaseServiceSend4GSettingPara settings too long for the line: nothing sent\r\n");
        return -1;
    }
    // The awaited command is marked before sending, so an answer that arrives quickly is still
    // matched. The caller then collects it with locationBaseServiceWaitCmdRet.
    BeginAwaitedCommand(AwaitedCommand::Apn);
    return Send(line);
}

int locationBaseServiceSendMachine()
{
    char line[64];
    // snprintf cuts the line to 63 characters if the model and version are long.
    std::snprintf(line, sizeof line, "AT+MACHINE=%s@%s\r", kModelName, kSoftwareVersion);
    return Send(line);
}

int locationBaseServiceSendBattery(int level)
{
    char line[kBatteryBufferSize];
    std::snprintf(line, sizeof line, "AT+SYSTEM={\"splice_battery\":%d}\r", level);
    std::printf("SendBattery is %s \r\n", line);
    // An upload awaiting its answer keeps the line: this report is skipped, the
    // next clock redraw sends a fresh one.
    if (!AcquireSystemChannel(SystemCommand::Battery, false)) {
        std::printf("SendBattery skipped: an upload awaits its answer\r\n");
        return 0;
    }
    return Send(line);
}

int locationBaseServiceSendSysBoot() { return Send("AT+SYSBOOT\r"); }

int locationBaseServiceSendRestoreNetwork() { return Send("AT+RESTORE\r"); }

int locationBaseServiceSendMachnieSN() { return Send("AT+SN=" + MachineSerialText() + "\r"); }

int locationBaseServiceSendSplicePara(APPSPLICE_INFO* info)
{
    LocationBaseServiceImpl* _this = Impl();
    // With the module off or a null splice, nothing is sent and the result is still 0, the same as
    // a successful send.
    if (_this->moduleOnOff != 1 || info == nullptr) return 0;
    char text[kSpliceParaBufferSize] = {};
    _this->initJsonStringOfSplicePara(text, info);
    if (!AcquireSystemChannel(SystemCommand::Battery, false)) return 0;
    // strnlen bounds the payload to the buffer even if initJsonStringOfSplicePara left it
    // unterminated.
    return Send("AT+SYSTEM=" + std::string(text, ::strnlen(text, sizeof text)) + "\r");
}

int locationBaseServiceSendArmPowerStatus(int on)
{
    // On power-off the position is saved before the command, so the next start-up's
    // _getGpsFromFile finds it.
    if (on == 0) Impl()->_storeGpsToFile();
    return SendOnOffCommand("ARMPOWER", on);
}

int locationBaseServiceSendGpsOnOff(int on) { return SendOnOffCommand("GPSENABLE", on); }
int locationBaseServiceSendQueryIMEI() { return Send("AT+IMEI?\r"); }
int locationBaseServiceSendQuerySignal() { return Send("AT+SIGNAL?\r"); }
int locationBaseServiceSendQueryMCUVersion() { return Send("AT+MCU_VERSION?\r"); }
int locationBaseServiceSendQueryGPGSV() { return Send("AT+GPGSV?\r"); }
int locationBaseServiceSendQueryCalendar() { return Send("AT+TIME?\r"); }
int locationBaseServiceSendQueryAPN() { return Send("AT+APNQUERY?\r"); }

int locationBaseServiceSendQueryUserInfo()
{
    return Send("AT+USER_INFO={\"cmd_type\":\"get\",\"cmd_name\": \"user info\"}\r");
}

int locationBaseServiceSendChangeUserInfo(const char* userId, const char* password)
{
    JsonPtr root(cJSON_CreateObject());
    if (!root) return -1;
    cJSON_AddStringToObject(root.get(), "cmd_type", "update");
    cJSON_AddStringToObject(root.get(), "cmd_name", "change user");
    // Null texts become empty strings rather than being left out of the object.
    cJSON_AddStringToObject(root.get(), "user_id", userId != nullptr ? userId : "");
    cJSON_AddStringToObject(root.get(), "password", password != nullptr ? password : "");
    const std::string line = "AT+CHANGE_USER=" + PrintJson(root.get()) + "\r";
    // Unlike the bind answer below, an oversized line here returns -1, so the caller can tell that
    // nothing was sent.
    if (line.size() >= kCommandBufferSize) {
        std::printf("locationBaseServiceSendChangeUserInfo texts too long for the command: nothing sent\r\n");
        return -1;
    }
    // Marked as awaited before the send, like the APN command, for locationBaseServiceWaitCmdRet.
    BeginAwaitedCommand(AwaitedCommand::ChangeUser);
    return Send(line);
}

int locationBaseServiceSendBindResponse(int accept)
{
    char request[sizeof LocationBaseServiceImpl::bindRequestJson];
    {
        std::lock_guard lock(Impl()->moduleMutex);
        // The stored bind request is copied under the module lock, so parsing works on a stable
        // copy while the reader thread may overwrite the original.
        std::memcpy(request, Impl()->bindRequestJson, sizeof request);
    }
    // The last byte is forced to a terminator so the parse stops inside the buffer.
    request[sizeof request - 1] = '\0';
    JsonPtr root(cJSON_Parse(request));
    if (!root) {
        const char* at = cJSON_GetErrorPtr();
        std::printf("Error before: [%s]\n", at != nullptr ? at : "");
        return Send("AT+BIND=");
    }
    // Only an existing "bind" member is replaced, and all other members are echoed unchanged. Any
    // accept other than 1 answers "refuse".
    if (cJSON_GetObjectItem(root.get(), "bind") != nullptr) {
        cJSON_ReplaceItemInObject(root.get(), "bind", cJSON_CreateString(accept == 1 ? "accept" : "refuse"));
    }
    const std::string line = "AT+BIND=" + PrintJson(root.get()) + "\r";
    // An answer that is too long returns 0 with nothing sent.
    if (line.size() >= kCommandBufferSize) {
        std::printf("locationBaseServiceSendBindResponse answer too long for the command: nothing sent\r\n");
        return 0;
    }
    return Send(line);
}

int locationBaseServiceSendSystemInfo()
{
    MachinePar machine{};
    GetTable_MachinePar(&machine);
    char maintenance[32];
    char production[32];
    // The stored clock words are turned into texts, each in a 32-byte buffer.
    transClockValue(static_cast<uint32_t>(machine.lMaintainDateLast), maintenance, sizeof maintenance);
    transClockValue(static_cast<uint32_t>(machine.lLeaveFactoryDate), production, sizeof production);
    JsonPtr root(cJSON_CreateObject());
    // A failed object creation returns 0 with nothing sent.
    if (!root) return 0;
    cJSON_AddStringToObject(root.get(), "cmd_type", "update");
    cJSON_AddStringToObject(root.get(), "cmd_name", "system info");
    cJSON_AddStringToObject(root.get(), "last_maintenance", maintenance);
    cJSON_AddStringToObject(root.get(), "production_data", production);
    return Send("AT+SYSTEM_INFO=" + PrintJson(root.get()) + "\r");
}

// ---------------------------------------------------------------------------
// Getters and flags

namespace {

// One member of the module state, read under its lock (the reader thread writes it).
template <class T>
T ModuleValue(T Module4G::*member)
{
    // Reads the chosen member through a pointer-to-member under moduleMutex, so each getter below
    // returns one consistent value.
    std::lock_guard lock(Impl()->moduleMutex);
    return Impl()->module4G.*member;
}

}  // namespace

// Each getter takes the lock on its own, so two separate calls may see values from two different
// module reports.
int locationBaseServiceGetSimCardIsVisable() { return ModuleValue(&Module4G::simCard); }
int locationBaseServiceGetGPSIsVisable() { return ModuleValue(&Module4G::gps); }
int locationBaseServiceGetSignalLevelOfCSQ() { return ModuleValue(&Module4G::csqLevel); }
int locationBaseServiceGetSignalOf4G() { return ModuleValue(&Module4G::net4G); }
float locationBaseServiceGetLongitude() { return ModuleValue(&Module4G::longitude); }
float locationBaseServiceGetLatitude() { return ModuleValue(&Module4G::latitude); }

int locationBaseServiceGetIMEI(char* buffer)
{
    if (buffer == nullptr) return -1;
    std::lock_guard lock(Impl()->moduleMutex);
    // Copies exactly 15 bytes with no terminator, and the buffer must hold them.
    std::memcpy(buffer, Impl()->module4G.IMEI, 15);
    return 0;
}

int locationBaseServiceGetMcuVersion(char* buffer)
{
    if (buffer == nullptr) return -1;
    std::lock_guard lock(Impl()->moduleMutex);
    // Copies exactly 4 bytes with no terminator.
    std::memcpy(buffer, Impl()->module4G.mcuVersion, 4);
    return 0;
}

float locationBaseServiceGetGPGSVLongitude() { return ModuleValue(&Module4G::gpgsvLongitude); }
float locationBaseServiceGetGPGSVLatitude() { return ModuleValue(&Module4G::gpgsvLatitude); }
void locationBaseServiceGetGPGSVPosition(float* longitude, float* latitude)
{
    // Both coordinates are read under one lock, and a null pointer skips its coordinate.
    std::lock_guard lock(Impl()->moduleMutex);
    if (longitude != nullptr) *longitude = Impl()->module4G.gpgsvLongitude;
    if (latitude != nullptr) *latitude = Impl()->module4G.gpgsvLatitude;
}
int locationBaseServiceGetGPGSVSatelliteNum() { return ModuleValue(&Module4G::satelliteNum); }
int locationBaseServiceGetGPGSVSnr0() { return ModuleValue(&Module4G::snr0); }
int locationBaseServiceGetGPGSVSnr1() { return ModuleValue(&Module4G::snr1); }
int locationBaseServiceGetGPGSVSnr2() { return ModuleValue(&Module4G::snr2); }
int locationBaseServiceGetGPGSVSnr3() { return ModuleValue(&Module4G::snr3); }

int locationBaseServiceGetUsedAPN(char* buffer)
{
    // The copy size is the member's declared size, and the caller's buffer must be at least that
    // large.
    return CopyOut(buffer, Impl()->module4G.usedAPN, sizeof Module4G::usedAPN);
}
int locationBaseServiceGetUsedOperator(char* buffer)
{
    return CopyOut(buffer, Impl()->module4G.usedOperator, sizeof Module4G::usedOperator);
}
int locationBaseServiceGetCurUserID(char* buffer)
{
    return CopyOut(buffer, Impl()->module4G.userID, sizeof Module4G::userID);
}
int locationBaseServiceGetCurUserName(char* buffer)
{
    return CopyOut(buffer, Impl()->module4G.userName, sizeof Module4G::userName);
}
int locationBaseServiceGetCurCountry(char* buffer)
{
    return CopyOut(buffer, Impl()->module4G.country, sizeof Module4G::country);
}
int locationBaseServiceGetCurCompany(char* buffer)
{
    return CopyOut(buffer, Impl()->module4G.company, sizeof Module4G::company);
}

void locationBaseServiceSetPasswordLock(int value) { Impl()->passwordLock = value; }
// Holds the value copied from the machine table at Init, or the last value set through the setter.
int locationBaseServiceGetPasswordLock() { return Impl()->passwordLock; }

int locationBaseServiceWaitCmdRet()
{
    LocationBaseServiceImpl* _this = Impl();
    std::unique_lock lock(_this->cmdMutex);
    // The deadline is fixed once, so spurious wakeups loop back without extending the total wait.
    const auto due = std::chrono::steady_clock::now() + ServiceDuration(kCmdRecvSeconds);
    // The wait ends on an answer, when no command is awaited, or when the service stops. If
    // nothing is awaited, it returns at once through the no-answer path.
    while (!_this->cmdAnswered && _this->cmdAwaited != AwaitedCommand::None && !_this->stopping) {
        if (_this->cmdChanged.wait_until(lock, due) == std::cv_status::timeout) break;
    }
    // Without an answer, timeoutCmdRecv runs and the result is whatever cmdRet holds afterwards.
    if (!_this->cmdAnswered) {
        // No answer in time: a late one no longer counts for this command.
        _this->cmdAwaited = AwaitedCommand::None;
        timeoutCmdRecv();
    }
    // The answered flag is cleared so the next wait does not see this answer.
    _this->cmdAnswered = false;
    return _this->cmdRet;
}

int locationBaseServiceGetErrCode() { return Impl()->errCode; }

int locationBaseServiceSignalCycleOnOff(int on)
{
    // Only on == 1 starts the cycle; any other value passes a zero period. The repeat flag is 1 in
    // both cases.
    Impl()->timerSendCycle.timerStart(on == 1 ? kSignalCycleSeconds : 0, 1);
    return 0;
}

int locationBaseServiceGetUserInfoIfGetOK() { return Impl()->userInfoGetOK; }

int locationBaseServiceSetUserInfoIfGetOK(int value)
{
    Impl()->userInfoGetOK = value;
    // Stores the value and always returns 1.
    return 1;
}

int locationBaseServiceQueryBindRequest() { return Impl()->bindRequest; }
// Clears the pending bind request once the caller has handled it.
void locationBaseServiceResetBindRequest() { Impl()->bindRequest = 0; }

int locationBaseServiceAppendSplicePara(APPSPLICE_INFO* info)
{
    LocationBaseServiceImpl* _this = Impl();
    // Queues the splice through the implementation regardless of the module's on/off flag, unlike
    // SendSplicePara.
    return _this->_appendSplicePara(info);
}

// ---------------------------------------------------------------------------
// The object and its installation

namespace {

// Positional initialisation: the entries must stay in the struct's field order. The final null is
// impl, which Init fills.
LocationBaseServiceTable _locationBaseService{
    locationBaseServiceInit,
    locationBaseServiceRelease,
    locationBaseServiceSetOnOff,
    locationBaseServiceSendOnOff,
    locationBaseServiceSave4GSettingParaToJson,
    locationBaseServiceGet4GSettingParaFromJson,
    locationBaseServiceSendMachine,
    locationBaseServiceSendBattery,
    locationBaseServiceSendSysBoot,
    locationBaseServiceSendRestoreNetwork,
    locationBaseServiceSendMachnieSN,
    locationBaseServiceSendSplicePara,
    locationBaseServiceSend4GSettingPara,
    locationBaseServiceSendArmPowerStatus,
    locationBaseServiceSendGpsOnOff,
    locationBaseServiceSendQueryIMEI,
    locationBaseServiceSendQuerySignal,
    locationBaseServiceSendQueryMCUVersion,
    locationBaseServiceSendQueryGPGSV,
    locationBaseServiceSendQueryCalendar,
    locationBaseServiceSendQueryAPN,
    locationBaseServiceSendQueryUserInfo,
    locationBaseServiceSendChangeUserInfo,
    locationBaseServiceSendBindResponse,
    locationBaseServiceSendSystemInfo,
    locationBaseServiceGetSimCardIsVisable,
    locationBaseServiceGetGPSIsVisable,
    locationBaseServiceGetSignalLevelOfCSQ,
    locationBaseServiceGetSignalOf4G,
    locationBaseServiceGetLongitude,
    locationBaseServiceGetLatitude,
    locationBaseServiceGetIMEI,
    locationBaseServiceGetMcuVersion,
    locationBaseServiceGetGPGSVLongitude,
    locationBaseServiceGetGPGSVLatitude,
    locationBaseServiceGetGPGSVSatelliteNum,
    locationBaseServiceGetGPGSVSnr0,
    locationBaseServiceGetGPGSVSnr1,
    locationBaseServiceGetGPGSVSnr2,
    locationBaseServiceGetGPGSVSnr3,
    locationBaseServiceGetUsedAPN,
    locationBaseServiceGetUsedOperator,
    locationBaseServiceGetCurUserID,
    locationBaseServiceGetCurUserName,
    locationBaseServiceGetCurCountry,
    locationBaseServiceGetCurCompany,
    locationBaseServiceSetPasswordLock,
    locationBaseServiceGetPasswordLock,
    locationBaseServiceWaitCmdRet,
    locationBaseServiceGetErrCode,
    locationBaseServiceSignalCycleOnOff,
    locationBaseServiceGetUserInfoIfGetOK,
    locationBaseServiceSetUserInfoIfGetOK,
    locationBaseServiceQueryBindRequest,
    locationBaseServiceResetBindRequest,
    locationBaseServiceAppendSplicePara,
    nullptr,
};

// The core's view of the service.
LocationBaseService coreView{
    [](LocationBaseService*) { return locationBaseServiceInit(); },
    locationBaseServiceSendOnOff,
    locationBaseServiceSendBattery,
    locationBaseServiceSendArmPowerStatus,
    locationBaseServiceSendGpsOnOff,
    locationBaseServiceGetPasswordLock,
    locationBaseServiceGetSimCardIsVisable,
    locationBaseServiceGetGPSIsVisable,
    locationBaseServiceGetSignalLevelOfCSQ,
    locationBaseServiceGetSignalOf4G,
    locationBaseServiceSendSysBoot,
    locationBaseServiceRelease,
};

}  // namespace

// Returns the one static table, so every caller shares the same object and impl pointer.
LocationBaseServiceTable* LocationBaseServiceHandler() { return &_locationBaseService; }

namespace {
// Set while the program's modules start (a plain pointer, ready before any of them).
int (*calendarSink)(uint32_t clockWord) = nullptr;
}  // namespace

// Only stores the sink. It takes effect when InstallLocationBaseService runs after this.
void SetLocationCalendarSink(int (*sink)(uint32_t clockWord)) { calendarSink = sink; }

void InstallLocationBaseService()
{
    // A null sink leaves the implementation's current SetCalendar in place.
    if (calendarSink != nullptr) {
        Impl()->SetCalendar = calendarSink;
    }
    // The core receives the smaller coreView, not the full table.
    coreServices.LocationBaseServiceHandler = [] { return &coreView; };
    // Uploads wait while a software update runs.
    Impl()->getIfUpdateing = getIfUpdateing;
    // The registrar below already made this call during static initialisation. Calling it again
    // replaces both hooks with the same functions.
    ConnectSpliceToLocationService();
}

void ConnectSpliceToLocationService()
{
    // Each coordinate is read under its own lock, so the pair may come from two position updates.
    // The pointers are written without a null check.
    SetSplicePositionSource([](float* longitude, float* latitude) {
        *longitude = locationBaseServiceGetLongitude();
        *latitude = locationBaseServiceGetLatitude();
        return 0;
    });
    // Finished splices go to the upload queue through locationBaseServiceAppendSplicePara.
    SetSpliceReportSink(locationBaseServiceAppendSplicePara);
}

namespace {

// The splice sequence is handed the link's position and upload queue at start-up, as
// every upper module hands its hooks to the modules below it.
struct LocationServiceRegistrar {
    // Runs during static initialisation, before main, when the constant below is constructed.
    LocationServiceRegistrar() { ConnectSpliceToLocationService(); }
};
const LocationServiceRegistrar registrar;

}  // namespace
