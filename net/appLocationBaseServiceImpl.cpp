// The resend ring of the 4G/GPS link: its index (kept in "cycleQueueIndex.json" so
// that it survives a power cycle), the splice texts written one file per slot, and
// the module state the splice texts carry.
#include "net/appLocationBaseServiceImpl.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cjson/cJSON.h>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "core/appfile.h"
#include "core/appwindow.h"
#include "splice/appfiber.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

// The model name the cloud service knows the splicer by.
constexpr const char* kModelName = "korvel";
// Loss reported for the splice types that have no loss estimate, in 0.01 dB.
constexpr int kNoEstimateLoss = 127;
// Mode names are at most this long (no terminator after a full name).
constexpr size_t kModeNameChars = sizeof(APPSPLICE::szModeName);

// Texts built since power-on.
std::atomic<int> serialNum{0};

struct JsonDeleter {
    void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;
struct JsonTextDeleter {
    void operator()(char* text) const { cJSON_free(text); }
};
using JsonText = std::unique_ptr<char, JsonTextDeleter>;

// A number as the link's JSON texts carry it: 0 and whole values within the int
// range as integers, other whole values without decimals, magnitudes below 1e-6 or
// above 1e9 in exponent form, all others with six decimals.
std::string JsonNumber(double value)
{
    if (!std::isfinite(value)) return "null";
    char text[96];
    if (value == 0) {
        return "0";
    } else if (std::floor(value) == value && value >= INT_MIN && value <= INT_MAX) {
        std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    } else if (std::floor(value) == value && std::fabs(value) < 1.0e60) {
        std::snprintf(text, sizeof text, "%.0f", value);
    } else if (std::fabs(value) < 1.0e-6 || std::fabs(value) > 1.0e9) {
        std::snprintf(text, sizeof text, "%e", value);
    } else {
        std::snprintf(text, sizeof text, "%f", value);
    }
    return text;
}

void AddNumber(cJSON* object, const char* name, double value)
{
    cJSON_AddRawToObject(object, name, JsonNumber(value).c_str());
}

// The object's text without white space; empty when it could not be printed.
std::string PrintJson(const cJSON* object)
{
    JsonText text(cJSON_PrintUnformatted(object));
    return text ? std::string(text.get()) : std::string();
}

// Where the last parse stopped.
const char* ParseErrorAt()
{
    const char* at = cJSON_GetErrorPtr();
    return at != nullptr ? at : "";
}

// The integer part (toward zero) of value x scale + 0.5; 0 for a value that is no number.
int ScaledInteger(float value, double scale)
{
    const double scaled = static_cast<double>(value) * scale + 0.5;
    if (!std::isfinite(scaled)) return 0;
    return static_cast<int>(std::clamp(std::trunc(scaled), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

std::string IndexPath()
{
    return LocationBaseServiceImplHandler()->resendDir + "/" + kQueueIndexName;
}

bool IndexInRing(const CycleQueueIndex& index)
{
    return index.front >= 0 && index.front < kResendSlots && index.rear >= 0 && index.rear < kResendSlots &&
           index.curUsed >= 0 && index.curUsed <= kResendSlots &&
           index.front == (index.rear + index.curUsed) % kResendSlots;
}

// Replaces the file's contents with the text.
bool RewriteFile(int fd, const std::string& text)
{
    return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, text.data(), text.size());
}

// Everything inside the directory, as the shell's "rm dir/* -r" removes it.
void EmptyDirectory(const std::string& dir)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with('.')) continue;
        std::error_code removeError;
        fs::remove_all(it->path(), removeError);
    }
}

LocationBaseServiceImpl _locationBaseServiceImpl;

}  // namespace

LocationBaseServiceImpl* LocationBaseServiceImplHandler() { return &_locationBaseServiceImpl; }

// ---------------------------------------------------------------------------
// Ring index

int _enqueueFromRear(CycleQueueIndex* index)
{
    std::lock_guard lock(LocationBaseServiceImplHandler()->queueMutex);
    const int slot = index->front;
    index->front = (index->front + 1) % kResendSlots;
    if (index->curUsed == kResendSlots) {
        index->rear = (index->rear + 1) % kResendSlots;   // the oldest splice is overwritten
    } else {
        ++index->curUsed;
    }
    _storeIndexToJson(index);
    return slot;
}

int _dequeueFromFront(CycleQueueIndex* index, int* slot)
{
    std::lock_guard lock(LocationBaseServiceImplHandler()->queueMutex);
    int result = -1;
    if (index->curUsed != 0) {
        *slot = index->rear;
        index->rear = (index->rear + 1) % kResendSlots;
        --index->curUsed;
        result = 0;
    }
    _storeIndexToJson(index);
    return result;
}

int _getIndexFromFrontWithoutDequeue(CycleQueueIndex* index, int* slot)
{
    std::lock_guard lock(LocationBaseServiceImplHandler()->queueMutex);
    if (index->curUsed == 0) return -1;
    *slot = index->rear;
    return 0;
}

int _storeIndexToJson(CycleQueueIndex* index)
{
    UniqueFd fd(::open(IndexPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        std::printf("storeIndexToJson open Json file ERR! fd = %d\r\n ", fd.get());
        return -1;
    }
    JsonPtr root(cJSON_CreateObject());
    if (!root) return -1;
    AddNumber(root.get(), "front", index->front);
    AddNumber(root.get(), "rear", index->rear);
    AddNumber(root.get(), "curUsed", index->curUsed);
    const std::string text = PrintJson(root.get());
    if (text.empty() || !RewriteFile(fd.get(), text)) {
        std::printf("storeIndexToJson write Json file ERR!\r\n");
        return -1;
    }
    return 0;
}

int _restoreIndexFromJson(CycleQueueIndex* index)
{
    UniqueFd fd(::open(IndexPath().c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.valid()) {
        // A ring that was never written has no index yet: it starts empty.
        if (errno == ENOENT) return -1;
        std::printf("_restoreIndexFromJson open Json file ERR! fd = %d\r\n ", fd.get());
        return -1;
    }
    char text[kQueueIndexReadSize + 1] = {};
    const ssize_t size = ::read(fd.get(), text, kQueueIndexReadSize);
    std::printf("read size  = %d \r\n ", static_cast<int>(size));
    JsonPtr root(cJSON_Parse(text));
    if (!root) {
        std::printf("Error before: [%s]\n", ParseErrorAt());
        return 0;
    }
    const cJSON* front = cJSON_GetObjectItem(root.get(), "front");
    const cJSON* rear = cJSON_GetObjectItem(root.get(), "rear");
    const cJSON* curUsed = cJSON_GetObjectItem(root.get(), "curUsed");
    if (!cJSON_IsNumber(front) || !cJSON_IsNumber(rear) || !cJSON_IsNumber(curUsed)) return 0;

    const CycleQueueIndex restored{front->valueint, rear->valueint, curUsed->valueint};
    std::lock_guard lock(LocationBaseServiceImplHandler()->queueMutex);
    if (IndexInRing(restored)) {
        *index = restored;
    } else {
        // Such an index would send the ring's writes outside its slots.
        std::printf("_restoreIndexFromJson index front = %d rear = %d curUsed = %d is damaged, the ring starts empty\r\n",
                    restored.front, restored.rear, restored.curUsed);
        *index = CycleQueueIndex{};
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Splice texts

void initJsonStringOfSplicePara(char* buffer, const APPSPLICE_INFO* info)
{
    if (buffer == nullptr || info == nullptr) return;
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    MachinePar machine{};
    UserInfo user{};
    GetTable_MachinePar(&machine);
    GetTable_UserInfo(&user);
    const auto elecArcs = static_cast<uint32_t>(user.lElecArcCount);
    const auto totalArcs = static_cast<uint32_t>(user.lTotalArcCount);

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char spliceTime[48];
    std::snprintf(spliceTime, sizeof spliceTime, "%d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    const APPSPLICE& mode = info->splCurrMode;
    const std::string modeName(mode.szModeName, ::strnlen(mode.szModeName, kModeNameChars));

    const int loss = mode.bSpliceType > 1 ? kNoEstimateLoss : ScaledInteger(info->fEstimateLossValue, 100);
    const int leftAngle = ScaledInteger(info->fLeftCleaveAngle, 10);
    const int rightAngle = ScaledInteger(info->fRightCleaveAngle, 10);

    JsonPtr root(cJSON_CreateObject());
    cJSON* fiber = cJSON_CreateObject();
    if (!root || fiber == nullptr) {
        cJSON_Delete(fiber);
        return;
    }
    cJSON_AddStringToObject(root.get(), "module", kModelName);
    AddNumber(root.get(), "serial_num", serialNum.fetch_add(1));
    cJSON_AddStringToObject(root.get(), "splice_time", spliceTime);
    cJSON_AddStringToObject(root.get(), "splice_mode", modeName.c_str());
    AddNumber(root.get(), "ele_expire", elecArcs > static_cast<uint32_t>(machine.lElecWarnCount) ? 1 : 0);
    AddNumber(root.get(), "battery", getCurBatteryLevel() * 10);
    AddNumber(root.get(), "GPS", _this->module4G.gps);
    AddNumber(root.get(), "longitude", _this->module4G.longitude);
    AddNumber(root.get(), "latitude", _this->module4G.latitude);
    AddNumber(root.get(), "cur_arc_cnt", elecArcs);
    AddNumber(root.get(), "total_arc_cnt", totalArcs);
    AddNumber(fiber, "err", info->iSpliceSuccessFlag <= 0 ? 1 : 0);
    AddNumber(fiber, "loss", static_cast<float>(loss) / 100.0F);
    AddNumber(fiber, "left_angle", static_cast<float>(leftAngle) / 10.0F);
    AddNumber(fiber, "right_angle", static_cast<float>(rightAngle) / 10.0F);
    cJSON_AddItemToObject(root.get(), "fiber_1", fiber);

    std::snprintf(buffer, kSpliceParaBufferSize, "%s", PrintJson(root.get()).c_str());
}

int _appendSplicePara(const APPSPLICE_INFO* info)
{
    // A missing record would leave a slot whose file never holds a splice.
    if (info == nullptr) return -1;
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    const int slot = _this->_enqueueFromRear(&_this->queueIndex);
    char nameBuff[256];
    std::snprintf(nameBuff, sizeof nameBuff, "%s/resend_%02d.json", _this->resendDir.c_str(), slot);
    std::printf("AppendSplicePara nameBuff = %s\r\n", nameBuff);

    std::lock_guard lock(_this->resendFileMutex);
    UniqueFd fd(::open(nameBuff, O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        std::printf("appendSplicePara open file ERR! fd = %d\r\n ", fd.get());
        return -1;
    }
    char buffer[kSpliceParaBufferSize] = {};
    _this->initJsonStringOfSplicePara(buffer, info);
    std::printf("initJsonStringOfSplicePara = %s\r\n", buffer);
    if (!RewriteFile(fd.get(), std::string(buffer, ::strnlen(buffer, sizeof buffer)))) {
        std::printf("appendSplicePara write file ERR!\r\n");
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Start-up

int InitializeResendQueue(const std::string& resendDir, const std::string& oldResendDir)
{
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    {
        std::scoped_lock lock(_this->queueMutex, _this->resendFileMutex);
        _this->resendDir = resendDir;
        _this->queueIndex = CycleQueueIndex{};
        _this->module4G = Module4G{};
        serialNum = 0;
    }
    // On the first start there is no index file yet: the ring stays empty.
    _this->_restoreIndexFromJson(&_this->queueIndex);
    EmptyDirectory(oldResendDir);
    struct stat st{};
    if (::stat(resendDir.c_str(), &st) != 0) {
        const int ret = ::mkdir(resendDir.c_str(), kResendDirMode);
        std::printf("mkdir(%s); ret = %d\r\n", resendDir.c_str(), ret);
    }
    return 0;
}
