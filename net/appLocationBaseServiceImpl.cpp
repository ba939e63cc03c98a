// The 4G/GPS link's machinery: the resend ring (its index kept in
// "cycleQueueIndex.json" so that it survives a power cycle, the splice texts written
// one file per slot), the module port with its line protocol and reply handlers, the
// command handshakes, the timers, the upload thread and the position file.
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
#include <limits>
#include <list>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "core/appalgorithmic.h"
#include "core/appfile.h"
#include "core/appwindow.h"
#include "splice/appfiber.h"
#include "store/appMachineType.h"
#include "store/appparameter.h"
#include "store/dataobtain.h"
#include "store/paratables.h"
#include "store/sysrtc.h"

namespace {

// The model name the cloud service knows the splicer by.
constexpr const char* kModelName = kMachineModelName;
// Loss reported for the splice types that have no loss estimate, in 0.01 dB.
constexpr int kNoEstimateLoss = 127;
// Mode names are at most this long (no terminator after a full name).
constexpr size_t kModeNameChars = sizeof(APPSPLICE::szModeName);

// Texts built since power-on.
std::atomic<int> serialNum{0};

// Lets a unique_ptr free a whole cJSON tree with cJSON_Delete, so any early return in the builders
// below also frees the children already added to the root.
struct JsonDeleter {
    void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;
// Text printed by cJSON is released with cJSON_free, cJSON's own deallocator, when the JsonText
// goes out of scope.
struct JsonTextDeleter {
    void operator()(char* text) const { cJSON_free(text); }
};
using JsonText = std::unique_ptr<char, JsonTextDeleter>;

// A number as the link's JSON texts carry it: 0 and whole values within the int
// range as integers, other whole values without decimals, magnitudes below 1e-6 or
// above 1e9 in exponent form, all others with six decimals.
std::string JsonNumber(double value)
{
    // NaN and the infinities have no JSON number form, so they go out as the literal null.
    if (!std::isfinite(value)) return "null";
    // 96 bytes hold every form below, because the "%.0f" branch only takes magnitudes under 1e60,
    // which is at most 61 digits plus a sign.
    char text[96];
    // Negative zero also compares equal to 0 and goes out as "0", never "-0".
    if (value == 0) {
        return "0";
    } else if (std::floor(value) == value && value >= INT_MIN && value <= INT_MAX) {
        std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    } else if (std::floor(value) == value && std::fabs(value) < 1.0e60) {
        // Whole values beyond the int range stay without decimals; 3e9 becomes "3000000000", and
        // whole values from 1e60 up fall through to the exponent form.
        std::snprintf(text, sizeof text, "%.0f", value);
    } else if (std::fabs(value) < 1.0e-6 || std::fabs(value) > 1.0e9) {
        // For example, 5e-7 prints as "5.000000e-07".
        std::snprintf(text, sizeof text, "%e", value);
    } else {
        // A float loss of 0.27 widens to about 0.2700000107 and prints as "0.270000".
        std::snprintf(text, sizeof text, "%f", value);
    }
    return text;
}

void AddNumber(cJSON* object, const char* name, double value)
{
    // The number is inserted as raw text, so cJSON prints exactly the form JsonNumber chose
    // instead of formatting it again.
    cJSON_AddRawToObject(object, name, JsonNumber(value).c_str());
}

// The object's text without white space; empty when it could not be printed.
std::string PrintJson(const cJSON* object)
{
    // The printed text is copied out before JsonText frees it. A null print, which happens when
    // memory runs out, leaves the pointer empty.
    JsonText text(cJSON_PrintUnformatted(object));
    // Callers read an empty result as "could not print" and write nothing.
    return text ? std::string(text.get()) : std::string();
}

// Where the last parse stopped.
const char* ParseErrorAt()
{
    // cJSON gives no error position when no parse has failed. The empty string keeps the callers'
    // "%s" defined.
    const char* at = cJSON_GetErrorPtr();
    return at != nullptr ? at : "";
}

// The integer part (toward zero) of value x scale + 0.5; 0 for a value that is no number.
int ScaledInteger(float value, double scale)
{
    // Adding 0.5 before truncating toward zero rounds non-negative values half up. For example, a
    // loss of 0.034 dB at scale 100 gives 3.9, which becomes 3. Negative values round up instead:
    // -0.3 at scale 10 gives -2.5, which becomes -2.
    const double scaled = static_cast<double>(value) * scale + 0.5;
    // NaN or infinity, whether from the input or from an overflowing product, reports 0.
    if (!std::isfinite(scaled)) return 0;
    // Clamping before the cast keeps the conversion defined. For example, 1e30 becomes INT_MAX.
    return static_cast<int>(std::clamp(std::trunc(scaled), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

std::string IndexPath()
{
    // The path follows resendDir as it stands at the time of the call, and InitializeResendQueue
    // sets resendDir.
    return LocationBaseServiceImplHandler()->resendDir + "/" + kQueueIndexName;
}

bool IndexInRing(const CycleQueueIndex& index)
{
    // front is the next slot to write, rear the oldest stored splice, and curUsed the count
    // between them. For example, with 10 slots, rear 8 and curUsed 3 require front 1. An empty
    // ring and a full ring both have front == rear; only curUsed tells them apart.
    return index.front >= 0 && index.front < kResendSlots && index.rear >= 0 && index.rear < kResendSlots &&
           index.curUsed >= 0 && index.curUsed <= kResendSlots &&
           index.front == (index.rear + index.curUsed) % kResendSlots;
}

// Replaces the file whole (temporary file, flushed, renamed over it), so that a
// power cut leaves either the old or the new text, never a part.
bool WriteFileAtomically(const std::string& path, const std::string& text, mode_t mode)
{
    // Only a zero result from WriteFileWhole counts as written.
    return WriteFileWhole(path, text.data(), text.size(), mode) == 0;
}

// Up to `limit` bytes of the file; false when it cannot be opened. `whole` tells
// that the file held no more than that.
bool ReadFileHead(const std::string& path, size_t limit, std::string* text, bool* whole = nullptr)
{
    // UniqueFd closes the descriptor on every return. O_CLOEXEC keeps it out of any program this
    // process executes.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return false;
    // The buffer is one byte longer than the limit, so a file of exactly `limit` bytes can be told
    // from a longer one. With limit 100, a 100-byte file gives got = 100 and whole = true. A
    // 150-byte file stops at got = 101, gives whole = false, and is cut back to 100 bytes.
    text->assign(limit + 1, '\0');
    size_t got = 0;
    while (got < limit + 1) {
        const ssize_t n = ::read(fd.get(), text->data() + got, limit + 1 - got);
        // A read interrupted by a signal is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        // Any other read error fails the whole read. In that case `whole` is not set.
        if (n < 0) return false;
        // End of file ends the loop early. A short or empty file is still a successful read.
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    if (whole != nullptr) *whole = got <= limit;
    text->resize(std::min(got, limit));
    return true;
}

std::string SlotPath(int slot)
{
    // The slot number is zero-padded to two digits, so slot 3 is "resend_03.json". A path longer
    // than 511 bytes is cut by snprintf.
    char nameBuff[512];
    std::snprintf(nameBuff, sizeof nameBuff, "%s/resend_%02d.json", LocationBaseServiceImplHandler()->resendDir.c_str(),
                  slot);
    return nameBuff;
}

// Everything inside the directory, as the shell's "rm dir/* -r" removes it.
void EmptyDirectory(const std::string& dir)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // The error_code forms never throw. A missing or unreadable directory just ends the loop, so a
    // missing oldResendDir is no error.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // Names starting with '.' are skipped, as the shell's * does not match them.
        if (it->path().filename().string().starts_with('.')) continue;
        std::error_code removeError;
        // A failed removal is ignored: that entry stays and the loop goes on with the next one.
        fs::remove_all(it->path(), removeError);
    }
}

// The single instance has internal linkage; every function reaches it through
// LocationBaseServiceImplHandler.
LocationBaseServiceImpl _locationBaseServiceImpl;

}  // namespace

// Returns the same pointer on every call. The object lives for the whole program.
LocationBaseServiceImpl* LocationBaseServiceImplHandler() { return &_locationBaseServiceImpl; }

// ---------------------------------------------------------------------------
// Ring index

int _enqueueFromRear(CycleQueueIndex* index)
{
    // Lock order is resendFileMutex before queueMutex, as _appendSplicePara takes them. Taking
    // them the other way round elsewhere could deadlock.
    std::lock_guard lock(LocationBaseServiceImplHandler()->queueMutex);
    // The slot handed out is the one front pointed at: the slot whose file the caller has just
    // written.
    const int slot = index->front;
    index->front = (index->front + 1) % kResendSlots;
    // In a full ring, front equals rear, so the slot just handed out held the oldest splice. rear
    // moves past it and the count stays at kResendSlots.
    if (index->curUsed == kResendSlots) {
        index->rear = (index->rear + 1) % kResendSlots;   // the oldest splice is overwritten
    } else {
        ++index->curUsed;
    }
    // The index file is rewritten on every change while queueMutex is still held, so the file
    // follows the same order of changes as memory. Its result is not checked: if the write fails,
    // memory runs ahead of the file.
    _storeIndexToJson(index);
    return slot;
}

// Removes the oldest slot. For example, with 10 slots, rear 9 wraps to 0.
int _dequeueFromFront(CycleQueueIndex* index, int* slot)
{
    std::lock_guard lock(LocationBaseServiceImplHandler()->queueMutex);
    // On an empty ring the result is -1, *slot is left untouched and the unchanged index is stored
    // again.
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

// Peeks at the oldest slot without removing it. The lock makes rear and curUsed come from one
// state of the index.
int _getIndexFromFrontWithoutDequeue(CycleQueueIndex* index, int* slot)
{
    std::lock_guard lock(LocationBaseServiceImplHandler()->queueMutex);
    if (index->curUsed == 0) return -1;
    *slot = index->rear;
    return 0;
}

// Takes no lock itself. Every caller in this file holds queueMutex, so the three values written
// come from one consistent index.
int _storeIndexToJson(CycleQueueIndex* index)
{
    JsonPtr root(cJSON_CreateObject());
    if (!root) return -1;
    // AddNumber writes whole numbers as integers, for example {"front":4,"rear":1,"curUsed":3}.
    AddNumber(root.get(), "front", index->front);
    AddNumber(root.get(), "rear", index->rear);
    AddNumber(root.get(), "curUsed", index->curUsed);
    const std::string text = PrintJson(root.get());
    // If printing fails, nothing is written, and the previous index file stays in place.
    if (text.empty() || !WriteFileAtomically(IndexPath(), text, 0644)) {
        std::printf("storeIndexToJson open Json file ERR! fd = %d\r\n ", -1);
        return -1;
    }
    return 0;
}

int _restoreIndexFromJson(CycleQueueIndex* index)
{
    // Both failures below return -1 with *index untouched, so the empty index set by
    // InitializeResendQueue stands.
    UniqueFd fd(::open(IndexPath().c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.valid()) {
        // A ring that was never written has no index yet: it starts empty.
        if (errno == ENOENT) return -1;
        std::printf("_restoreIndexFromJson open Json file ERR! fd = %d\r\n ", fd.get());
        return -1;
    }
    // The buffer is zero-filled and one byte longer than the read, so the text is always
    // terminated for cJSON_Parse. This holds even when the read fills it, or fails and leaves it
    // empty.
    char text[kQueueIndexReadSize + 1] = {};
    // A single read: a file longer than kQueueIndexReadSize is cut and then does not parse.
    const ssize_t size = ::read(fd.get(), text, kQueueIndexReadSize);
    std::printf("read size  = %d \r\n ", static_cast<int>(size));
    JsonPtr root(cJSON_Parse(text));
    // An unparsable file returns 0, the same as success, and leaves *index as it was.
    if (!root) {
        std::printf("Error before: [%s]\n", ParseErrorAt());
        return 0;
    }
    const cJSON* front = cJSON_GetObjectItem(root.get(), "front");
    const cJSON* rear = cJSON_GetObjectItem(root.get(), "rear");
    const cJSON* curUsed = cJSON_GetObjectItem(root.get(), "curUsed");
    // If any of the three values is missing or not a number, the index is also left as it was.
    if (!cJSON_IsNumber(front) || !cJSON_IsNumber(rear) || !cJSON_IsNumber(curUsed)) return 0;

    const CycleQueueIndex restored{front->valueint, rear->valueint, curUsed->valueint};
    // queueMutex covers only the store into *index, after all the file work is done.
    std::lock_guard lock(LocationBaseServiceImplHandler()->queueMutex);
    // For example, front 5, rear 2, curUsed 3 is accepted, while front 5, rear 2, curUsed 4 is
    // rejected.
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
    // With a null argument the buffer stays untouched. Otherwise it must hold
    // kSpliceParaBufferSize bytes, which the snprintf at the end relies on.
    if (buffer == nullptr || info == nullptr) return;
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    MachinePar machine{};
    UserInfo user{};
    GetTable_MachinePar(&machine);
    GetTable_UserInfo(&user);
    // Both counters are taken as unsigned, so the expiry test below compares unsigned values. For
    // example, 5001 arcs against a warning count of 5000 gives ele_expire 1, and an equal count
    // gives 0.
    const auto elecArcs = static_cast<uint32_t>(user.lElecArcCount);
    const auto totalArcs = static_cast<uint32_t>(user.lTotalArcCount);

    // The time text is year-month-day hour:minute, zero-padded, with no seconds. tm_year counts
    // from 1900 and tm_mon from 0, hence the corrections.
    const std::tm local = GetDeviceTime();
    char spliceTime[48];
    std::snprintf(spliceTime, sizeof spliceTime, "%d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    const APPSPLICE& mode = info->splCurrMode;
    // A mode name that fills the array has no terminator; strnlen keeps the read inside it.
    const std::string modeName(mode.szModeName, ::strnlen(mode.szModeName, kModeNameChars));

    // Splice types above 1 always report 127, which is sent as 1.27 after the division below. For
    // the others, 0.034 dB becomes 3 and is sent as 0.03.
    const int loss = mode.bSpliceType > 1 ? kNoEstimateLoss : ScaledInteger(info->fEstimateLossValue, 100);
    // Angles are rounded to tenths: 0.46° becomes 4.6 + 0.5 = 5.1, then 5, and is sent as 0.5.
    const int leftAngle = ScaledInteger(info->fLeftCleaveAngle, 10);
    const int rightAngle = ScaledInteger(info->fRightCleaveAngle, 10);
    int gps = 0;
    float longitude = 0;
    float latitude = 0;
    {
        // The three values are copied under moduleMutex. The reply handlers write them under the
        // same mutex, so a text never mixes two replies' positions.
        std::lock_guard lock(_this->moduleMutex);
        gps = _this->module4G.gps;
        longitude = _this->module4G.longitude;
        latitude = _this->module4G.latitude;
    }

    JsonPtr root(cJSON_CreateObject());
    cJSON* fiber = cJSON_CreateObject();
    // fiber belongs to nobody until it is added to root, so it is freed by hand here. cJSON_Delete
    // ignores null.
    if (!root || fiber == nullptr) {
        cJSON_Delete(fiber);
        return;
    }
    cJSON_AddStringToObject(root.get(), "module", kModelName);
    // fetch_add hands back the value before the increment. The first text after
    // InitializeResendQueue carries 0, and concurrent builders each get a distinct number.
    AddNumber(root.get(), "serial_num", serialNum.fetch_add(1));
    cJSON_AddStringToObject(root.get(), "splice_time", spliceTime);
    cJSON_AddStringToObject(root.get(), "splice_mode", modeName.c_str());
    AddNumber(root.get(), "ele_expire", elecArcs > static_cast<uint32_t>(machine.lElecWarnCount) ? 1 : 0);
    AddNumber(root.get(), "battery", getCurBatteryLevel() * 10);
    AddNumber(root.get(), "GPS", gps);
    AddNumber(root.get(), "longitude", longitude);
    AddNumber(root.get(), "latitude", latitude);
    AddNumber(root.get(), "cur_arc_cnt", elecArcs);
    AddNumber(root.get(), "total_arc_cnt", totalArcs);
    // err is 1 when the success flag is zero or negative, and 0 when it is positive.
    AddNumber(fiber, "err", info->iSpliceSuccessFlag <= 0 ? 1 : 0);
    AddNumber(fiber, "loss", static_cast<float>(loss) / 100.0F);
    AddNumber(fiber, "left_angle", static_cast<float>(leftAngle) / 10.0F);
    AddNumber(fiber, "right_angle", static_cast<float>(rightAngle) / 10.0F);
    // From here on root owns fiber and frees it.
    cJSON_AddItemToObject(root.get(), "fiber_1", fiber);

    // The text is cut to kSpliceParaBufferSize - 1 bytes. If printing fails, the buffer gets an
    // empty string.
    std::snprintf(buffer, kSpliceParaBufferSize, "%s", PrintJson(root.get()).c_str());
}

int _appendSplicePara(const APPSPLICE_INFO* info)
{
    // A missing record would leave a slot whose file never holds a splice.
    if (info == nullptr) return -1;
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    // The slot file is written whole before the index counts it, so that a counted
    // slot never holds an older splice; only this thread appends, so the slot that
    // the next enqueue hands out is the one read here.
    std::lock_guard lock(_this->resendFileMutex);
    // before receives the index after any drop, so before.front is the slot to write. That slot is
    // the one _enqueueFromRear hands out next.
    CycleQueueIndex before{};
    bool dropped = false;
    {
        std::lock_guard queueLock(_this->queueMutex);
        CycleQueueIndex& index = _this->queueIndex;
        if (index.curUsed == kResendSlots) {
            // A full ring lets its oldest splice go from the index before that slot is
            // written over, so that a power cut between the two never counts the new
            // splice as the oldest.
            index.rear = (index.rear + 1) % kResendSlots;
            --index.curUsed;
            _storeIndexToJson(&index);
            dropped = true;
        }
        before = index;
    }
    const std::string nameBuff = SlotPath(before.front);
    std::printf("AppendSplicePara nameBuff = %s\r\n", nameBuff.c_str());
    // The buffer is zeroed, so a build that stops early leaves an empty text. That text is written
    // as an empty slot file.
    char buffer[kSpliceParaBufferSize] = {};
    _this->initJsonStringOfSplicePara(buffer, info);
    std::printf("initJsonStringOfSplicePara = %s\r\n", buffer);
    // strnlen bounds the length to the buffer even if the text filled it without a terminator.
    if (!WriteFileAtomically(nameBuff, std::string(buffer, ::strnlen(buffer, sizeof buffer)), 0644)) {
        std::printf("appendSplicePara open file ERR! fd = %d\r\n ", -1);
        // The slot is not counted. If the ring was full, the drop made above stays in the index,
        // so the ring holds one splice fewer.
        return -1;
    }
    if (dropped) {
        std::printf("appendSplicePara ring full: the splice in slot %d is dropped unsent\r\n", before.front);
    }
    // Counts the slot just written. The slot it returns is before.front, so its result is not
    // needed.
    _this->_enqueueFromRear(&_this->queueIndex);
    return 0;
}

int _resendSplicePara(int slot, std::string* sent)
{
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    const std::string nameBuff = SlotPath(slot);
    std::printf("resendSplicePara nameBuff = %s\r\n", nameBuff.c_str());
    static constexpr std::string_view kPrefix = "AT+SYSTEM=";
    // The line holds the prefix, the text, "\r" and a terminator.
    const size_t limit = kSpliceParaBufferSize - kPrefix.size() - 2;
    // resendFileMutex is held across the read and the send, so an append cannot replace the slot
    // file in between.
    std::lock_guard lock(_this->resendFileMutex);
    std::string text;
    bool whole = true;
    // A missing or unreadable slot file, and one too long (below), both give -1. The upload thread
    // then drops that slot.
    if (!ReadFileHead(nameBuff, limit, &text, &whole)) {
        std::printf("resendSplicePara open file ERR! fd = %d\r\n ", -1);
        return -1;
    }
    if (!whole) {
        std::printf("resendSplicePara %s is longer than %zu bytes\r\n", nameBuff.c_str(), limit);
        return -1;
    }
    // An empty file sends nothing but still returns 0. The caller sees the empty `sent` and treats
    // the slot as not sent.
    if (!text.empty()) {
        const std::string line = std::string(kPrefix) + text + "\r";
        _this->ttySend(line.data(), line.size());
    }
    // The caller hands this text back to RemoveSentSlot, to confirm the slot still holds the same
    // splice.
    if (sent != nullptr) *sent = text;
    return 0;
}

int RemoveSentSlot(int slot, const std::string& text)
{
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    // Holding resendFileMutex from the checks to the dequeue keeps an append from landing in
    // between.
    std::lock_guard fileLock(_this->resendFileMutex);
    int rear = -1;
    // The slot must still be the oldest. If appends overflowed the ring meanwhile, rear has moved
    // past it, and removing the oldest would drop a different splice.
    if (_this->_getIndexFromFrontWithoutDequeue(&_this->queueIndex, &rear) != 0 || rear != slot) {
        std::printf("resend slot %d was overwritten meanwhile: nothing removed\r\n", slot);
        return -1;
    }
    std::string now;
    // An empty text skips the content check. Otherwise the slot file is read again and compared,
    // so a slot rewritten while it stayed the oldest is kept.
    if (!text.empty() && (!ReadFileHead(SlotPath(slot), kSpliceParaBufferSize, &now) || now != text)) {
        std::printf("resend slot %d holds another splice by now: nothing removed\r\n", slot);
        return -1;
    }
    int removed = -1;
    // Removes the oldest slot, now known to be `slot`. The slot number this reports is not needed.
    return _this->_dequeueFromFront(&_this->queueIndex, &removed);
}

// ---------------------------------------------------------------------------
// Start-up

int InitializeResendQueue(const std::string& resendDir, const std::string& oldResendDir)
{
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    {
        // scoped_lock takes both mutexes without deadlock, whatever order other code takes them
        // in.
        std::scoped_lock lock(_this->queueMutex, _this->resendFileMutex);
        _this->resendDir = resendDir;
        _this->oldResendDir = oldResendDir;
        _this->queueIndex = CycleQueueIndex{};
        std::lock_guard moduleLock(_this->moduleMutex);
        _this->module4G = Module4G{};
        // Serial numbers in the texts restart at 0 each time the queue is initialised.
        serialNum = 0;
    }
    // On the first start there is no index file yet: the ring stays empty.
    _this->_restoreIndexFromJson(&_this->queueIndex);
    // The old directory's contents are removed on every start; the directory itself stays.
    EmptyDirectory(oldResendDir);
    struct stat st{};
    // Any stat failure, not only a missing directory, leads to one mkdir. Parents are not created,
    // and mkdir's result is only printed.
    if (::stat(resendDir.c_str(), &st) != 0) {
        const int ret = ::mkdir(resendDir.c_str(), kResendDirMode);
        std::printf("mkdir(%s); ret = %d\r\n", resendDir.c_str(), ret);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Service clock and timers

std::chrono::nanoseconds ServiceDuration(double seconds)
{
    // secondScale stretches or shrinks every service duration. A scale of 0.01 would turn a 5 s
    // wait into 50 ms, and negative results clamp to zero.
    const double scaled = seconds * LocationBaseServiceImplHandler()->secondScale.load() * 1e9;
    return std::chrono::nanoseconds(static_cast<int64_t>(std::max(0.0, scaled)));
}

namespace {

// The clock a test holds: its reading, the waits on it, and the threads it woke
// (or a timer's start woke) that have not come back to a wait.
struct HeldClock {
    // A wait registered while the clock is held. It records the condition variable, the mutex the
    // waiter sleeps under (so a waker can take it), its due time, and whether a Service call has
    // already woken it and counted it as running.
    struct Wait {
        std::condition_variable* wake;
        std::mutex* mutex;
        ServiceTime due;
        bool woken;
    };
    std::mutex mutex;
    // Atomic so that ServiceNow can look at it without taking the mutex.
    std::atomic<bool> held{false};
    ServiceTime now{};
    std::list<Wait> waits;
    // Threads woken by an Advance or a notify in this hold that have not yet reached their next
    // wait. ServiceClockInspect reports it.
    size_t running = 0;
    unsigned hold = 0;   // counts the holds: a thread counted in an earlier one is not counted again
};

HeldClock& Clock()
{
    // A function-local static is built on first use, and its start-up is thread-safe.
    static HeldClock clock;
    return clock;
}

// The hold in which this thread was counted running; 0 none.
thread_local unsigned countedInHold = 0;

// Called with the clock's mutex held, as this thread comes to a wait.
void StopCountingRunning(HeldClock& clock)
{
    // Only a count from the current hold is taken back. ServiceClockHold has already reset counts
    // from earlier holds, so subtracting them again would under-count.
    if (countedInHold != 0 && countedInHold == clock.hold && clock.running > 0) --clock.running;
    countedInHold = 0;
}

}  // namespace

ServiceTime ServiceNow()
{
    HeldClock& clock = Clock();
    // Fast path while no hold exists.
    if (!clock.held) return std::chrono::steady_clock::now();
    std::lock_guard lock(clock.mutex);
    // Checked again under the mutex, as a release may happen between the first look and the lock.
    return clock.held ? clock.now : std::chrono::steady_clock::now();
}

bool ServiceWaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, ServiceTime due)
{
    HeldClock& clock = Clock();
    std::unique_lock clockLock(clock.mutex);
    StopCountingRunning(clock);
    if (!clock.held) {
        clockLock.unlock();
        // A due time of max means the wait ends only on a notify. The result is then false,
        // including on spurious wakeups, so callers loop and check their state again.
        if (due == ServiceTime::max()) {
            wake.wait(lock);
            return false;
        }
        // Waits begun before a hold stay real-time waits. They are not in `waits`, so Advance does
        // not move them.
        return wake.wait_until(lock, due) == std::cv_status::timeout;
    }
    // A held clock already past `due` returns at once. The thread keeps running, so it counts as
    // running again.
    if (clock.now >= due) {
        countedInHold = clock.hold;
        ++clock.running;
        return true;
    }
    // Whoever wakes this wait takes `lock`'s mutex first: it cannot slip in between
    // the look at the reading above and the wait.
    const auto wait = clock.waits.insert(clock.waits.end(), {&wake, lock.mutex(), due, false});
    clockLock.unlock();
    // The wait ignores real time: only ServiceNotifyAll, ServiceClockAdvance, ServiceClockRelease
    // or a direct notify ends it.
    wake.wait(lock);
    clockLock.lock();
    // Only a wake that a Service call marked in this hold counts the thread as running. Spurious
    // wakes and unmarked notifies do not.
    if (wait->woken && clock.held) countedInHold = clock.hold;
    // std::list iterators stay valid while other threads insert and erase, so this entry can be
    // erased by its own iterator.
    clock.waits.erase(wait);
    return (clock.held ? clock.now : std::chrono::steady_clock::now()) >= due;
}

void ServiceNotifyAll(std::condition_variable& wake)
{
    HeldClock& clock = Clock();
    {
        std::lock_guard clockLock(clock.mutex);
        for (HeldClock::Wait& wait : clock.waits) {
            // Marking and counting the waits before the notify means ServiceClockInspect never
            // sees zero running between the notify and the wake.
            if (wait.wake == &wake && !wait.woken && clock.held) {
                wait.woken = true;
                ++clock.running;
            }
        }
    }
    wake.notify_all();
}

void ServiceClockHold()
{
    HeldClock& clock = Clock();
    std::lock_guard clockLock(clock.mutex);
    // The reading freezes at the current real time. Raising `hold` voids every running count from
    // earlier holds.
    clock.now = std::chrono::steady_clock::now();
    clock.running = 0;
    ++clock.hold;
    clock.held = true;
}

namespace {

// Wakes the given waits, each under its own mutex; the clock's mutex is not held, as
// a waiter takes it under its own.
void WakeWaits(const std::vector<HeldClock::Wait>& waits)
{
    for (const HeldClock::Wait& wait : waits) {
        // The waiter registered itself and entered wait() while holding this mutex. Taking it here
        // means the waiter is already inside wait(), so the notify cannot be lost.
        std::lock_guard lock(*wait.mutex);
        wait.wake->notify_all();
    }
}

}  // namespace

void ServiceClockAdvance(ServiceTime to)
{
    HeldClock& clock = Clock();
    std::vector<HeldClock::Wait> due;
    {
        std::lock_guard clockLock(clock.mutex);
        // Without a hold, Advance does nothing.
        if (!clock.held) return;
        // The reading never goes back. For example, at T+5 s, Advance(T+3 s) leaves the reading at
        // T+5 s and still wakes any wait due by then.
        clock.now = std::max(clock.now, to);
        for (HeldClock::Wait& wait : clock.waits) {
            // Each due wait is woken once and counted once. The copies are notified after the
            // clock's mutex is released.
            if (!wait.woken && wait.due <= clock.now) {
                wait.woken = true;
                ++clock.running;
                due.push_back(wait);
            }
        }
    }
    WakeWaits(due);
}

ServiceClockState ServiceClockInspect()
{
    HeldClock& clock = Clock();
    std::lock_guard clockLock(clock.mutex);
    // The wait count includes waits already woken but not yet erased. nextDue covers only waits
    // not yet woken, and stays max when there are none.
    ServiceClockState state{clock.waits.size(), clock.running, ServiceTime::max()};
    for (const HeldClock::Wait& wait : clock.waits) {
        if (!wait.woken) state.nextDue = std::min(state.nextDue, wait.due);
    }
    return state;
}

void ServiceClockRelease()
{
    HeldClock& clock = Clock();
    std::vector<HeldClock::Wait> waits;
    {
        std::lock_guard clockLock(clock.mutex);
        // The woken flags stay unset, so the released waiters are not counted. Each one compares
        // its due time against real time on return.
        clock.held = false;
        clock.running = 0;
        waits.assign(clock.waits.begin(), clock.waits.end());
    }
    WakeWaits(waits);
}

bool ServiceSleep(double seconds)
{
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    std::unique_lock lock(_this->sleepMutex);
    // The due time is fixed once, so spurious wakeups do not stretch the sleep.
    const ServiceTime due = ServiceNow() + ServiceDuration(seconds);
    // StopLocationServiceThreads sets stopping and notifies sleepWake, which ends the sleep early.
    // The result is then false.
    while (!_this->stopping) {
        // true means the full duration passed without a stop.
        if (ServiceWaitUntil(_this->sleepWake, lock, due)) return !_this->stopping;
    }
    return false;
}

// Stop joins the timer thread, unless the destructor runs on that thread.
ServiceTimer::~ServiceTimer() { Stop(); }

int ServiceTimer::timerCreate(void (*callback)())
{
    std::lock_guard lock(mutex_);
    // A second create replaces the callback and disarms the timer, but keeps the running thread.
    callback_ = callback;
    armed_ = false;
    if (!thread_.joinable()) {
        stop_ = false;
        thread_ = std::thread([this] { Run(); });
    }
    return 0;
}

int ServiceTimer::timerStart(int seconds, int periodic)
{
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) {
        std::printf("fail to timer_settime: timer not created\r\n");
        return -1;
    }
    // Zero or negative seconds disarm the timer.
    armed_ = seconds > 0;
    // Only periodic == 1 repeats. timerStart(5, 1) fires at 5, 10, 15 … seconds; any other value
    // fires once.
    period_ = periodic == 1 ? ServiceDuration(seconds) : std::chrono::nanoseconds(0);
    // The due time counts from now, on the service clock.
    due_ = ServiceNow() + ServiceDuration(seconds);
    // Wakes Run so that it reads the new due time. While the clock is held, this also counts the
    // timer thread as running.
    ServiceNotifyAll(wake_);
    return 0;
}

void ServiceTimer::Stop()
{
    {
        std::lock_guard lock(mutex_);
        // stop_ is set under the mutex, so Run sees it as soon as it wakes.
        stop_ = true;
        armed_ = false;
        wake_.notify_all();
    }
    // Joining from the timer's own thread, that is Stop called from inside the callback, would
    // never return, so that case is left unjoined.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void ServiceTimer::Run()
{
    // The mutex is held throughout, except while the callback runs.
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (!armed_) {
            ServiceWaitUntil(wake_, lock, ServiceTime::max());
            continue;
        }
        // Re-arming, a stop, or a spurious wake before the due time sends the loop back to read
        // the state again.
        if (!ServiceWaitUntil(wake_, lock, due_) || !armed_ || stop_) continue;
        if (ServiceNow() < due_) continue;
        if (period_.count() > 0) {
            // The next due time counts from the previous one, not from now, so periodic firings do
            // not drift. For example, with period 5 s, due at T+5, and the clock advanced to T+16,
            // the timer fires at T+5, T+10 and T+15 back to back, and the next due time is T+20.
            due_ += period_;
        } else {
            armed_ = false;
        }
        // The callback is copied under the lock, so a concurrent timerCreate cannot change it
        // mid-read.
        void (*callback)() = callback_;
        // The lock is released during the callback, so the callback can call timerStart on this
        // timer without deadlock.
        lock.unlock();
        if (callback != nullptr) callback();
        lock.lock();
    }
}

// ---------------------------------------------------------------------------
// Port

int ttyOpen(const char* path)
{
    // O_NOCTTY keeps the port from becoming the controlling terminal. O_NONBLOCK keeps open from
    // waiting on the modem lines.
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::perror("Can't Open Serial Port !");
        return -1;
    }
    // Reads block from here on.
    ::fcntl(fd, F_SETFL, 0);
    return fd;
}

int _ttyInit(int fd, int baudRate, int dataBits, int parity, int stopBits)
{
    // The current settings are read only to confirm that fd is a terminal.
    termios current{};
    if (::tcgetattr(fd, &current) != 0) {
        std::perror("SetupSerial 1");
        return -1;
    }
    // The settings start from zero, so every flag not set here is off: no echo, no canonical line
    // editing, no flow control, no output processing.
    termios settings{};
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~CSIZE;
    // Any other data size leaves the size bits at zero, which is CS5.
    if (dataBits == 7) settings.c_cflag |= CS7;
    if (dataBits == 8) settings.c_cflag |= CS8;
    // Any other parity character leaves parity off.
    switch (parity) {
    case 'N': settings.c_cflag &= ~PARENB; break;
    case 'O':
        settings.c_cflag |= PARENB | PARODD;
        // INPCK enables parity checking, and ISTRIP clears the eighth bit of each received byte.
        settings.c_iflag |= INPCK | ISTRIP;
        break;
    case 'E':
        settings.c_iflag |= INPCK | ISTRIP;
        settings.c_cflag |= PARENB;
        settings.c_cflag &= ~PARODD;
        break;
    default: break;
    }
    // Rates not listed fall back to 9600; for example, 57600 gives 9600.
    speed_t speed = B9600;
    switch (baudRate) {
    case 2400: speed = B2400; break;
    case 4800: speed = B4800; break;
    case 115200: speed = B115200; break;
    case 460800: speed = B460800; break;
    default: break;
    }
    ::cfsetispeed(&settings, speed);
    ::cfsetospeed(&settings, speed);
    // Any other stop-bit value leaves CSTOPB as zeroed, which is one stop bit.
    if (stopBits == 1) settings.c_cflag &= ~CSTOPB;
    if (stopBits == 2) settings.c_cflag |= CSTOPB;
    // With VMIN 255 and VTIME 5, a read returns once it has 255 bytes or the count it asked for,
    // or 0.5 s after the last byte received.
    settings.c_cc[VTIME] = 5;
    settings.c_cc[VMIN] = 255;
    ::tcflush(fd, TCIFLUSH);
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        std::perror("com set error");
        return -1;
    }
    return 0;
}

int ttyInit(int fd)
{
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    // Uses the port parameters stored on the service object.
    return _ttyInit(fd, _this->baudRate, _this->dataBits, _this->parity, _this->stopBits);
}

std::string MaskSecrets(std::string_view text)
{
    // The key is matched with its quotes, so a key such as "old_password" does not match.
    static constexpr std::string_view kKey = "\"password\"";
    std::string out;
    size_t at = 0;
    for (;;) {
        const size_t key = text.find(kKey, at);
        if (key == std::string_view::npos) break;
        size_t p = key + kKey.size();
        while (p < text.size() && (text[p] == ' ' || text[p] == ':')) ++p;
        // A value that is not a string, such as a number or null, is copied unmasked and the
        // search goes on after it.
        if (p >= text.size() || text[p] != '"') {
            out.append(text.substr(at, p - at));
            at = p;
            continue;
        }
        // The text is copied up to and including the value's opening quote.
        out.append(text.substr(at, p + 1 - at));
        size_t end = p + 1;
        while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
        // The value becomes "***". The closing quote is kept, because copying resumes at it. For
        // example, "password":"x\"y" becomes "password":"***".
        out.append("***");
        // An unterminated value can leave end one past the text; the min keeps the offset inside
        // it.
        at = std::min(end, text.size());
    }
    out.append(text.substr(std::min(at, text.size())));
    return out;
}

ssize_t ttySend(const char* text, size_t length)
{
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    ssize_t written = -1;
    {
        // portMutex keeps lines from two threads from interleaving. StopLocationServiceThreads
        // closes the port under the same mutex, so the descriptor cannot close mid-write.
        std::lock_guard lock(_this->portMutex);
        const int fd = _this->fd.load();
        // Descriptor 0 is the static image's "no port", not the program's input.
        if (fd > 0) written = ::write(fd, text, length);
    }
    // The trace is printed even when nothing was written, and it stops at the first NUL byte.
    std::printf("ttySend is %s\r\n", MaskSecrets(std::string_view(text, ::strnlen(text, length))).c_str());
    return written;
}

// ---------------------------------------------------------------------------
// Line framing

void ModuleLineFramer::Reset()
{
    // Drops any partial line and the over-long state. Stop and Emit call this.
    line_.clear();
    overlong_ = false;
}

void ModuleLineFramer::Emit(const std::function<void(std::string_view)>& handle)
{
    // An over-long line is dropped whole.
    if (overlong_) {
        std::printf("module line longer than %zu bytes dropped\r\n", kModuleLineMax);
    } else if (!line_.empty()) {
        // Two replies written back to back without a line end: each "AT+" starts one.
        const std::string_view line(line_);
        size_t begin = 0;
        while (begin < line.size()) {
            // The search starts one past `begin`, so the "AT+" a piece starts with does not split
            // it. For example, "AT+TIME={…}AT+SIGNAL={…}" yields two replies, and "OKAT+TIME={…}"
            // yields "OK" and "AT+TIME={…}".
            size_t next = line.find("AT+", begin + 1);
            if (next == std::string_view::npos) next = line.size();
            handle(line.substr(begin, next - begin));
            begin = next;
        }
    }
    Reset();
}

void ModuleLineFramer::Feed(const char* data, size_t size, bool endOfBurst,
                            const std::function<void(std::string_view)>& handle)
{
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        // CR and LF both end a line. The second character of "\r\n" finds the line empty and emits
        // nothing.
        if (c == '\r' || c == '\n') {
            Emit(handle);
        } else if (overlong_) {
            // The rest of an over-long line goes with it.
        } else if (line_.size() == kModuleLineMax) {
            overlong_ = true;
            line_.clear();
        } else {
            line_.push_back(c);
        }
    }
    // endOfBurst flushes a partial line. The port reader sets it after a pause with no further
    // data.
    if (endOfBurst) Emit(handle);
}

// ---------------------------------------------------------------------------
// Handshakes

void BeginAwaitedCommand(AwaitedCommand command)
{
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    std::lock_guard lock(_this->cmdMutex);
    // Answers to this command count only from here on. AnswerAwaitedCommand drops any that arrive
    // before.
    _this->cmdAwaited = command;
    _this->cmdAnswered = false;
}

bool AnswerAwaitedCommand(AwaitedCommand command, int ret)
{
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    std::lock_guard lock(_this->cmdMutex);
    // An answer for a command not awaited returns false and changes nothing.
    if (_this->cmdAwaited != command) return false;
    _this->cmdRet = ret;
    _this->cmdAnswered = true;
    // Each Begin takes one answer; a duplicate finds None here and is dropped.
    _this->cmdAwaited = AwaitedCommand::None;
    _this->cmdChanged.notify_all();
    return true;
}

void timeoutCmdRecv()
{
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    std::printf("timeoutCmdRecv!!!!!!!!!!\r");
    // No answer gives the same result as a refusal.
    _this->cmdRet = 1;
    // No answer carries no error code: an earlier refusal's code must not be
    // reported for this command.
    _this->errCode = 0;
}

namespace {

// Gives up a hold that outlived its wait. Called with cmdMutex held.
void ExpireSystemChannel(LocationBaseServiceImpl* _this)
{
    // The expiry uses steady_clock, not the service clock, so holding or advancing the service
    // clock does not end a hold.
    if (_this->systemOwner != SystemCommand::None && std::chrono::steady_clock::now() >= _this->systemDue) {
        _this->systemOwner = SystemCommand::None;
        // Threads waiting in AcquireSystemChannel wake and take the freed channel.
        _this->cmdChanged.notify_all();
    }
}

void ReleaseSystemChannel()
{
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    std::lock_guard lock(_this->cmdMutex);
    // Frees the channel whoever holds it, and clears any stored upload answer.
    _this->systemOwner = SystemCommand::None;
    _this->msgCMDResponse = -1;
    _this->cmdChanged.notify_all();
}

}  // namespace

bool AcquireSystemChannel(SystemCommand command, bool wait)
{
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    std::unique_lock lock(_this->cmdMutex);
    for (;;) {
        // A hold past its due time ends first, so an owner that never answered blocks others for
        // at most kCmdResponseSeconds, scaled by secondScale.
        ExpireSystemChannel(_this);
        if (_this->systemOwner == SystemCommand::None) {
            _this->systemOwner = command;
            _this->systemDue = std::chrono::steady_clock::now() + ServiceDuration(kCmdResponseSeconds);
            // An upload clears any older answer, so a stale ACK cannot count for this text.
            if (command == SystemCommand::Upload) _this->msgCMDResponse = -1;
            return true;
        }
        // A caller that does not wait gets false at once. A stop also gives false, which ends the
        // upload thread.
        if (!wait || _this->stopping) return false;
        // Wakes on any change notify or at the holder's due time, then checks again from the
        // expiry.
        _this->cmdChanged.wait_until(lock, _this->systemDue);
    }
}

void timeoutCmdResponse() { std::printf("timeoutCmdResponse!!!!!!!!!!\r"); }

int AwaitUploadAnswer()
{
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    std::unique_lock lock(_this->cmdMutex);
    // Waits until an answer arrives, until the channel is freed or expired by another path, until
    // a stop, or until the due time.
    while (_this->msgCMDResponse < 0 && _this->systemOwner == SystemCommand::Upload && !_this->stopping &&
           std::chrono::steady_clock::now() < _this->systemDue) {
        _this->cmdChanged.wait_until(lock, _this->systemDue);
    }
    // No answer reads as 1, the same as a NAK.
    const int value = _this->msgCMDResponse >= 0 ? _this->msgCMDResponse : 1;
    if (_this->msgCMDResponse < 0) timeoutCmdResponse();
    // Frees the channel only if the upload still holds it.
    if (_this->systemOwner == SystemCommand::Upload) _this->systemOwner = SystemCommand::None;
    _this->msgCMDResponse = -1;
    _this->cmdChanged.notify_all();
    return value;
}

void AnswerSystemCommand(int value)
{
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    std::lock_guard lock(_this->cmdMutex);
    // Expiring first keeps an answer that arrives after the due time from being credited to a
    // newer command.
    ExpireSystemChannel(_this);
    switch (_this->systemOwner) {
    case SystemCommand::None:
        std::printf("AT+SYSTEM= answer with no command outstanding is dropped\r\n");
        return;
    // A battery answer only frees the channel; its value is not kept.
    case SystemCommand::Battery: break;
    // The stored value ends AwaitUploadAnswer's wait once the notify below wakes it.
    case SystemCommand::Upload: _this->msgCMDResponse = value; break;
    }
    _this->systemOwner = SystemCommand::None;
    _this->cmdChanged.notify_all();
}

// ---------------------------------------------------------------------------
// Replies

namespace {

// Copies at most size - 1 bytes of the text and terminates; the rest of dst is cleared.
void CopyText(char* dst, size_t size, std::string_view text)
{
    // size must be at least 1. For example, a 20-character text into 16 bytes keeps 15 characters
    // and a terminator.
    std::memset(dst, 0, size);
    std::memcpy(dst, text.data(), std::min(text.size(), size - 1));
}

template <size_t N>
void CopyJsonString(char (&dst)[N], const cJSON* root, const char* key)
{
    const cJSON* item = cJSON_GetObjectItem(root, key);
    // A missing key or a value that is not a string leaves the field empty.
    CopyText(dst, N, cJSON_IsString(item) && item->valuestring != nullptr ? item->valuestring : "");
}

JsonPtr ParsePayload(const char* payload)
{
    JsonPtr root(cJSON_Parse(payload));
    // Returns null after printing where the parse stopped; every handler then ignores the reply.
    if (!root) std::printf("Error before: [%s]\n", ParseErrorAt());
    return root;
}

// The integer of a JSON number (saturated at the int range); `fallback` when absent.
int JsonInt(const cJSON* root, const char* key, int fallback)
{
    const cJSON* item = cJSON_GetObjectItem(root, key);
    if (!cJSON_IsNumber(item)) return fallback;
    const double v = item->valuedouble;
    if (!std::isfinite(v)) return fallback;
    // The clamp comes before the cast, which truncates toward zero: 3.9 becomes 3, -2.5 becomes
    // -2, and 1e12 becomes INT_MAX. Booleans, strings and null give the fallback.
    return static_cast<int>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

const cJSON* JsonNumberItem(const cJSON* root, const char* key)
{
    const cJSON* item = cJSON_GetObjectItem(root, key);
    // Null for a missing key, a value that is not a number, or a non-finite value.
    return cJSON_IsNumber(item) && std::isfinite(item->valuedouble) ? item : nullptr;
}

std::optional<float> JsonFloat(const cJSON* root, const char* key)
{
    const cJSON* item = JsonNumberItem(root, key);
    // A number a float cannot hold is no position (and its cast would be undefined).
    if (item == nullptr || std::fabs(item->valuedouble) > std::numeric_limits<float>::max()) return std::nullopt;
    // For example, 1e40 gives no value, while 116.4 gives the float nearest to it.
    return static_cast<float>(item->valuedouble);
}

}  // namespace

void getGPSParaFromJson(const char* payload)
{
    JsonPtr root = ParsePayload(payload);
    if (!root) return;
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    // Every field is written under one lock, so readers see the values of a single reply.
    std::lock_guard lock(_this->moduleMutex);
    Module4G& m = _this->module4G;
    // Unlike the 4G handler, a missing value here overwrites the old one with 0.
    m.gpgsvLongitude = JsonFloat(root.get(), "longitude").value_or(0.0F);
    m.gpgsvLatitude = JsonFloat(root.get(), "latitude").value_or(0.0F);
    m.satelliteNum = JsonInt(root.get(), "satellite_num", 0);
    m.snr0 = JsonInt(root.get(), "snr0", 0);
    m.snr1 = JsonInt(root.get(), "snr1", 0);
    m.snr2 = JsonInt(root.get(), "snr2", 0);
    m.snr3 = JsonInt(root.get(), "snr3", 0);
}

void get4GModuleParaFromJson(const char* payload)
{
    JsonPtr root = ParsePayload(payload);
    if (!root) return;
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    std::lock_guard lock(_this->moduleMutex);
    Module4G& m = _this->module4G;
    // Any positive SIM value becomes 1, anything else 0.
    m.simCard = JsonInt(root.get(), "SIM", 0) > 0 ? 1 : 0;
    m.gps = JsonInt(root.get(), "GPS", 0);
    // The level changes only when the reply carries a finite CSQ number.
    if (JsonNumberItem(root.get(), "CSQ") != nullptr) {
        const int csq = JsonInt(root.get(), "CSQ", 0);
        // The bands are 0 → 0, 1–8 → 1, 9–16 → 2, 17–24 → 3, and every other value, negative or
        // above 24, → 4. For example, CSQ 12 gives 2.
        m.csqLevel = csq == 0 ? 0 : csq >= 1 && csq <= 8 ? 1 : csq >= 9 && csq <= 16 ? 2 : csq >= 17 && csq <= 24 ? 3 : 4;
    }
    m.net4G = JsonInt(root.get(), "4G", 0) > 0 ? 1 : 0;
    // No position (zero, absent or no float) keeps the last one.
    if (const std::optional<float> lon = JsonFloat(root.get(), "longitude"); lon && std::fabs(*lon) > 1e-7F) {
        m.longitude = *lon;
    }
    if (const std::optional<float> lat = JsonFloat(root.get(), "latitude"); lat && std::fabs(*lat) > 1e-7F) {
        m.latitude = *lat;
    }
}

void getCalendarFromJson(const char* payload)
{
    JsonPtr root = ParsePayload(payload);
    if (!root) return;
    // Each field is masked to its width before shifting: month 17 masks to 1, and a negative value
    // is masked after its unsigned conversion.
    const auto field = [&](const char* key, uint32_t mask) {
        return static_cast<uint32_t>(JsonInt(root.get(), key, 0)) & mask;
    };
    // The word takes the year in bits 0–11, month in 12–15, day in 16–20, hour in 21–25 and minute
    // in 26–31. For example, month 3 adds 3 << 12 = 12288.
    const uint32_t word = field("year", 0xFFF) | field("month", 0xF) << 12 | field("day", 0x1F) << 16 |
                          field("hour", 0x1F) << 21 | field("minute", 0x3F) << 26;
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    // SetCalendar is an optional hook; without it the time reply is dropped.
    if (_this->SetCalendar != nullptr) _this->SetCalendar(word);
}

void getUsedAPNFromJson(const char* payload)
{
    JsonPtr root = ParsePayload(payload);
    if (!root) return;
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    std::lock_guard lock(_this->moduleMutex);
    // Each copy is bounded by its field's array, so a longer string is cut and terminated.
    CopyJsonString(_this->module4G.usedAPN, root.get(), "used_apn");
    CopyJsonString(_this->module4G.usedOperator, root.get(), "used_operator");
    std::printf("used_apn        = %s \r\n", _this->module4G.usedAPN);
    std::printf("used_operator   = %s \r\n", _this->module4G.usedOperator);
}

void getUsedInfoFromJson(const char* payload)
{
    JsonPtr root = ParsePayload(payload);
    if (!root) return;
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    {
        std::lock_guard lock(_this->moduleMutex);
        Module4G& m = _this->module4G;
        CopyJsonString(m.userID, root.get(), "user_id");
        CopyJsonString(m.userName, root.get(), "user_name");
        CopyJsonString(m.country, root.get(), "country");
        CopyJsonString(m.company, root.get(), "company");
        std::printf("user_id     = %s \r\n", m.userID);
        std::printf("user_name   = %s \r\n", m.userName);
        std::printf("country     = %s \r\n", m.country);
        std::printf("company     = %s \r\n", m.company);
    }
    // The flag is set after the lock is released, once every field has been written. It is set
    // even when keys were missing and fields were emptied.
    _this->userInfoGetOK = 1;
}

int getChangeUserInfoRespFromJson(const char* payload)
{
    JsonPtr root = ParsePayload(payload);
    if (!root) return 1;
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    const cJSON* response = cJSON_GetObjectItem(root.get(), "response");
    const char* text = cJSON_IsString(response) && response->valuestring != nullptr ? response->valuestring : "";
    int result = 1;
    // "ACK" may appear anywhere in the response text. A reply that does not parse returns 1 and
    // leaves errCode as it was.
    if (std::strstr(text, "ACK") != nullptr) {
        _this->errCode = 0;
        result = 0;
    } else {
        // A refusal stores its err_code, or 0 when none is given.
        _this->errCode = JsonInt(root.get(), "err_code", 0);
    }
    std::printf("response    = %s \r\n", text);
    std::printf("errCode     = %d \r\n", _this->errCode.load());
    return result;
}

void ATCmdParse(const char* text, int readNum)
{
    if (text == nullptr || readNum <= 0) return;
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    // The reply is cut at the first NUL byte or at readNum bytes, whichever comes first.
    const std::string reply(text, ::strnlen(text, static_cast<size_t>(readNum)));
    // The prefixes are tried in this order, not by where they appear in the reply. "AT+APN=" does
    // not match "AT+APNQUERY=", as the latter has 'Q' where the former has '='.
    static constexpr const char* kPrefixes[] = {"AT+IMEI=", "AT+GPGSV=", "AT+APN=",  "AT+SYSTEM=",       "AT+SIGNAL=",
                                                "AT+MCU_VERSION=", "AT+BIND=", "AT+TIME=", "AT+APNQUERY=",
                                                "AT+USER_INFO=", "AT+CHANGE_USER="};
    for (size_t order = 0; order < std::size(kPrefixes); ++order) {
        const size_t at = reply.find(kPrefixes[order]);
        if (at == std::string::npos) continue;
        // The payload in a cleared buffer of the line's size, always terminated.
        char payload[kModuleLineMax + 1] = {};
        const std::string_view rest = std::string_view(reply).substr(at + std::strlen(kPrefixes[order]));
        std::memcpy(payload, rest.data(), std::min(rest.size(), kModuleLineMax));
        switch (order) {
        case 0: {
            std::lock_guard lock(_this->moduleMutex);
            // A payload containing that exact 15-digit text leaves the stored IMEI unchanged.
            // Otherwise the first 15 characters are kept.
            if (std::strstr(payload, "123456789012345") == nullptr) {
                CopyText(_this->module4G.IMEI, sizeof _this->module4G.IMEI, std::string_view(payload).substr(0, 15));
            }
            std::printf("_this->module4G.IMEI %s\r\n", _this->module4G.IMEI);
            break;
        }
        case 1: getGPSParaFromJson(payload); break;
        case 2: {
            const int ret = std::strstr(payload, "ACK") != nullptr ? 0 : 1;
            std::printf("_this->cmdRet %d\r\n", ret);
            // The answer counts only if BeginAwaitedCommand armed the APN command first.
            if (!AnswerAwaitedCommand(AwaitedCommand::Apn, ret)) {
                std::printf("AT+APN= answer with no command outstanding is dropped\r\n");
            }
            break;
        }
        // A "ACK" answer gives 0, anything else 1, for whichever command holds the system channel.
        case 3: AnswerSystemCommand(std::strstr(payload, "ACK") != nullptr ? 0 : 1); break;
        case 4: get4GModuleParaFromJson(payload); break;
        case 5: {
            std::lock_guard lock(_this->moduleMutex);
            CopyText(_this->module4G.mcuVersion, sizeof _this->module4G.mcuVersion, payload);
            std::printf("_this->module4G.mcuVersion %s\r\n", _this->module4G.mcuVersion);
            break;
        }
        case 6: {
            std::lock_guard lock(_this->moduleMutex);
            CopyText(_this->bindRequestJson, sizeof _this->bindRequestJson, payload);
            // The raw payload and the flag are set under one lock, so a reader that sees the flag
            // also sees this payload.
            _this->bindRequest = 1;
            break;
        }
        case 7: getCalendarFromJson(payload); break;
        case 8: getUsedAPNFromJson(payload); break;
        case 9: getUsedInfoFromJson(payload); break;
        case 10:
            if (!AnswerAwaitedCommand(AwaitedCommand::ChangeUser, getChangeUserInfoRespFromJson(payload))) {
                std::printf("AT+CHANGE_USER= answer with no command outstanding is dropped\r\n");
            }
            break;
        }
        // Only the first matching prefix is handled per reply.
        return;
    }
    std::printf("Unknow Command!\r");
}

int transClockValue(uint32_t word, char* buffer, size_t size)
{
    // Reads the year from bit 20 up, the month from bits 16–19 and the day from bits 11–15. For
    // example, (5 << 20) | (3 << 16) | (9 << 11) gives "5-03-09". Longer text is cut to `size`,
    // and the result is always 0.
    std::snprintf(buffer, size, "%d-%02d-%02d", static_cast<int>(word >> 20), static_cast<int>((word >> 16) & 0xF),
                  static_cast<int>((word >> 11) & 0x1F));
    return 0;
}

std::string MachineSerialText()
{
    MachinePar machine{};
    GetTable_MachinePar(&machine);
    char serial[32];
    // Keeps the last 3 decoded digits of the word and the last 8 of the long, zero-padded. For
    // example, 12 and 345 give "01200000345".
    std::snprintf(serial, sizeof serial, "%03d%08d", static_cast<int>(BcdToInt(machine.wMachSerNum) % 1000),
                  static_cast<int>(BcdToInt(static_cast<uint32_t>(machine.lMachSerNum)) % 100000000));
    return serial;
}

// ---------------------------------------------------------------------------
// Threads

void* threadTTYRead(void*)
{
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    // Each reply is traced whole, masked as the commands are: a read may end inside
    // a password, so the reads themselves are traced by their size only.
    const auto handle = [](std::string_view reply) {
        const std::string text(reply);
        std::printf("threadTTYRead read is %s \r\n", MaskSecrets(text).c_str());
        ATCmdParse(text.c_str(), static_cast<int>(text.size()));
    };
    while (!_this->stopping) {
        const int fd = _this->fd.load();
        // With no open port, the thread checks again after one scaled second.
        if (fd <= 0) {
            ServiceSleep(1);
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        // The port's reads do not tell a pause from a transfer boundary (a pseudo-
        // terminal hands data over in pieces): a partial reply ends only after
        // kReplyPauseMs without a further byte.
        const bool partial = _this->framer.HasPending();
        // An idle port is polled every 100 ms of real time, not service time, so stopping is
        // noticed within that.
        const int ready = ::poll(&p, 1, partial ? kReplyPauseMs : 100);
        if (ready == 0) {
            // The pause has passed, so the partial line is flushed as a whole reply.
            if (partial) _this->framer.Feed(nullptr, 0, true, handle);
            continue;
        }
        if (ready < 0 && errno == EINTR) continue;
        char buffer[kModuleLineMax + 1] = {};
        // A hang-up or error without POLLIN counts as a failed read.
        const ssize_t readNum = ready > 0 && (p.revents & POLLIN) ? ::read(fd, buffer, kModuleLineMax) : -1;
        if (readNum <= 0) {
            // No peer on the line (a closed pty answers at once): wait before trying again.
            ServiceSleep(1);
            continue;
        }
        std::printf("threadTTYRead readNum = %d \r\n", static_cast<int>(readNum));
        // The burst is not ended here: a reply completes on CR or LF, or after a pause.
        _this->framer.Feed(buffer, static_cast<size_t>(readNum), false, handle);
    }
    return nullptr;
}

void* threadResendSplicePara(void*)
{
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    std::printf("this is threadResendSplicePara   \r");
    int reSend = 0;
    while (!_this->stopping) {
        // Counts loop passes, including idle ones.
        ++_this->resendPasses;
        int slot = -1;
        // getIfUpdateing is an optional hook; a nonzero result pauses uploads.
        const bool updating = _this->getIfUpdateing != nullptr && _this->getIfUpdateing() != 0;
        const bool online = [_this] {
            std::lock_guard lock(_this->moduleMutex);
            return _this->module4G.net4G == 1;
        }();
        // An empty ring, no 4G network, or an update in progress pauses uploads and resets the
        // retry count.
        if (_this->_getIndexFromFrontWithoutDequeue(&_this->queueIndex, &slot) != 0 || !online || updating) {
            reSend = 0;
            ServiceSleep(kUploadPauseSeconds);
            continue;
        }
        // curUsed is read without the lock, for the trace only.
        std::printf("getRearIndex outIndex = %d reSend = %d  curUsed = %d \r\n", slot, reSend,
                    _this->queueIndex.curUsed);
        // Waits for the system channel. A false result comes only with a stop, and it ends the
        // thread.
        if (!AcquireSystemChannel(SystemCommand::Upload, true)) break;
        std::string sent;
        if (_this->_resendSplicePara(slot, &sent) == -1) {
            // Nothing went out: the unreadable slot is dropped and no answer awaited.
            ReleaseSystemChannel();
            // The empty text skips RemoveSentSlot's content check, but the slot must still be the
            // oldest to go.
            RemoveSentSlot(slot, std::string());
            continue;
        }
        // An empty slot file stays in the ring and is tried again after the pause.
        if (sent.empty()) {
            ReleaseSystemChannel();
            ++reSend;
            ServiceSleep(kUploadPauseSeconds);
            continue;
        }
        if (AwaitUploadAnswer() == 0) {
            std::printf("sem_wait() RET_ACK\r");
            // Removed only if the slot is still the oldest and still holds the text sent.
            RemoveSentSlot(slot, sent);
            reSend = 0;
        } else {
            std::printf("sem_wait() NAK or TIMEOUT\r");
            // After a NAK or timeout the slot stays the oldest, so the next pass sends the same
            // splice again.
            ++reSend;
        }
        ServiceSleep(kUploadPauseSeconds);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Position file

int _storeGpsToFile()
{
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    JsonPtr root(cJSON_CreateObject());
    if (!root) return -1;
    {
        std::lock_guard lock(_this->moduleMutex);
        // Floats are written with six decimals; 116.4F is written as "116.400002".
        AddNumber(root.get(), "longitude", _this->module4G.longitude);
        AddNumber(root.get(), "latitude", _this->module4G.latitude);
    }
    // The file is replaced whole, so a reader sees either the previous position or this one.
    if (!WriteFileAtomically(_this->gpsPath, PrintJson(root.get()), 0644)) {
        std::printf("_storeGpsToFile open Json file ERR! fd = %d\r\n ", -1);
        return -1;
    }
    return 0;
}

int _getGpsFromFile()
{
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    std::string text;
    // Reads at most kGpsStoreReadSize bytes. A longer file is cut and will then fail to parse.
    if (!ReadFileHead(_this->gpsPath, kGpsStoreReadSize, &text)) {
        // A new device has stored no position yet: that is no fault.
        if (::access(_this->gpsPath.c_str(), F_OK) != 0 && errno == ENOENT) {
            std::printf("_getGpsFromFile: no stored position yet\r\n");
        } else {
            std::printf("_getGpsFromFile open Json file ERR! fd = %d\r\n ", -1);
        }
        return -1;
    }
    // An empty file, like an unparsable one below, returns 0 and leaves the position unchanged.
    if (text.empty()) return 0;
    JsonPtr root = ParsePayload(text.c_str());
    if (!root) return 0;
    // A missing or invalid value resets its member.
    const float longitude = JsonFloat(root.get(), "longitude").value_or(0.0F);
    const float latitude = JsonFloat(root.get(), "latitude").value_or(0.0F);
    {
        std::lock_guard lock(_this->moduleMutex);
        _this->module4G.longitude = longitude;
        _this->module4G.latitude = latitude;
    }
    std::printf("_getGpsFromFile  longitude = %f\r\n ", static_cast<double>(longitude));
    std::printf("_getGpsFromFile  latitude  = %f\r\n ", static_cast<double>(latitude));
    return 0;
}

void StopLocationServiceThreads()
{
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    // stopping is set before the notifies, so every waiter sees it when woken.
    _this->stopping = true;
    {
        // Notifying under the mutex keeps a thread that is between checking stopping and starting
        // its wait from missing the wake.
        std::lock_guard lock(_this->sleepMutex);
        _this->sleepWake.notify_all();
    }
    {
        std::lock_guard lock(_this->cmdMutex);
        _this->cmdChanged.notify_all();
    }
    // Both timers are stopped and joined first, so their callbacks cannot run after this point.
    _this->timerStartUp.Stop();
    _this->timerSendCycle.Stop();
    // The port reader returns within one poll interval or one sleep; the upload thread leaves its
    // sleep or channel wait on stopping.
    if (_this->threadIdTTYRead.joinable()) _this->threadIdTTYRead.join();
    if (_this->threadIdResend.joinable()) _this->threadIdResend.join();
    {
        std::lock_guard lock(_this->portMutex);
        // The port is closed only after the reader is joined, so no thread is still polling or
        // reading its descriptor.
        if (_this->fd.load() > 0) ::close(_this->fd.load());
        _this->fd = -1;
    }
    _this->framer.Reset();
    // Cleared only after every thread has been joined, so the threads can be started again.
    _this->stopping = false;
}
