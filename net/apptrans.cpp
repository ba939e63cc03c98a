// The HTTP uploader: form texts posted with libcurl to the data server, the server's
// "Result" acknowledgement, the binding answer and the two threads that pace them.
#include "net/apptrans.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <fstream>
#include <memory>
#include <mutex>

#include "core/appwindow.h"
#include "store/appparameter.h"
#include "store/dataobtain.h"
#include "store/paratables.h"
#include "store/sysrtc.h"

// Binding state shared with the binding page: the data thread writes iBindState, iBindResult and
// iBindSaveResult, and reads iBindChoice, which it clears after a refusal.
BindInfo bind_info;
// Read by every call of the uploader; the LinkUp and Now hooks stay null until set.
TransSettings transSettings;

namespace {

// The stop flag and the wait that every Pause blocks on; RequestTransStop sets the one and
// notifies the other.
std::atomic<bool> transStop{false};
std::mutex pauseMutex;
std::condition_variable pauseWake;

// Prints the enclosing function, the source line, the code as an int and the message.
#define TRANS_REPORT(code, message) \
    std::printf("[%s][line=%d][return=%d]:%s\n", __func__, __LINE__, static_cast<int>(code), (message))

// A pause of the uploader; false when the threads are asked to stop.
bool Pause(double seconds)
{
    std::unique_lock lock(pauseMutex);
    // Seconds are scaled by secondScale, so Pause(5) with a scale of 0.01 waits 50 ms. The
    // predicate is checked before waiting, so a stop already requested returns false at once.
    const auto span = std::chrono::duration<double>(seconds * transSettings.secondScale);
    return !pauseWake.wait_for(lock, span, [] { return transStop.load(); });
}

// Without a LinkUp hook the link counts as down, so both threads only wait and send nothing.
bool LinkUp() { return transSettings.LinkUp != nullptr && transSettings.LinkUp() != 0; }

// libcurl's global state, set up once for the whole program.
bool CurlReady()
{
    // A function-local static: curl_global_init runs on the first call only, and a failed code is
    // kept and reported again on every later call.
    static const CURLcode code = curl_global_init(CURL_GLOBAL_ALL);
    if (code != CURLE_OK) TRANS_REPORT(code, curl_easy_strerror(code));
    return code == CURLE_OK;
}

// Lets a unique_ptr release the easy handle with curl_easy_cleanup when a thread drops or replaces
// it.
struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;

// A transfer handle with the options of every handle: the endpoint, the reply
// buffer, no signals, and time limits, so that a stalled server never blocks a thread.
CurlPtr NewHandle(ServerReply* reply)
{
    if (!CurlReady()) return nullptr;
    CurlPtr handle(curl_easy_init());
    if (!handle) {
        TRANS_REPORT(0, "error:failed to initialize easy handle");
        return nullptr;
    }
    // The endpoint is read from the setting file for each new handle, so a changed address applies
    // once a thread rebuilds its handle after a failure.
    const std::string url = TransEndpoint();
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    // Received bytes go through local_write_receive_from_server into reply;
    // send_to_server_with_ack points WRITEDATA at its own reply again for each form.
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, local_write_receive_from_server);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, reply);
    curl_easy_setopt(handle.get(), CURLOPT_VERBOSE, 0L);
    // NOSIGNAL keeps libcurl from using signals for its timeouts, as is needed when transfers run
    // on several threads.
    curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_CONNECTTIMEOUT, transSettings.connectTimeoutSeconds);
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, transSettings.timeoutSeconds);
    return handle;
}

// The 11-digit serial sent as MacSerial: three digits from wMachSerNum and eight from lMachSerNum,
// each taken modulo its width and zero-padded. If BcdToInt gives 12 and 345, the text is
// "01200000345".
std::string MachineSerial()
{
    MachinePar machine{};
    GetTable_MachinePar(&machine);
    char serial[32];
    std::snprintf(serial, sizeof serial, "%03d%08d", static_cast<int>(BcdToInt(machine.wMachSerNum) % 1000),
                  static_cast<int>(BcdToInt(static_cast<uint32_t>(machine.lMachSerNum)) % 100000000));
    return serial;
}

// The pairs every request ends with.
std::string FormTail() { return "&Project=" + FormValue(kProjectCode) + "&MacSerial=" + MachineSerial(); }

// A fixed-width text of a record, up to its first zero byte.
template <size_t N>
std::string RecordText(const char (&text)[N])
{
    // strnlen stops at N, so a field filled to its full width with no zero byte still ends inside
    // the array.
    return std::string(text, ::strnlen(text, N));
}

// Formats one double with a printf pattern; snprintf cuts the text at 63 characters.
std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Byte 114 of the machine table, saved only when it changes; the read, change and
// save hold the store's lock, so no other save of the table is lost in between.
// A save that fails is told on the console; the store keeps the stored flag.
int SetBindFlag(uint8_t value)
{
    std::lock_guard lock(StoreMutex());
    MachinePar machine{};
    GetTable_MachinePar(&machine);
    // An unchanged flag returns 0 without a write.
    if (machine.bBindFlag == value) return 0;
    machine.bBindFlag = value;
    const int ret = SetTable_MachinePar(&machine);
    if (ret != 0) std::printf("bind flag %u not saved\n", value);
    return ret;
}

// Saves the bind flag; a save the store did not keep is left for the binding page
// to tell. True when the store holds the flag.
bool KeepBindFlag(uint8_t value)
{
    const int ret = SetBindFlag(value);
    // A failed save still counts as kept when EepromInForce() is false; otherwise its code goes to
    // iBindSaveResult.
    if (ret == 0 || !EepromInForce()) return true;
    bind_info.iBindSaveResult = ret;
    return false;
}

// Acts on the Bind value in the reply that the previous request left in reply. Ignore and Ready
// only set the state; Request waits for the operator and posts Bind=Accept or Bind=Refuse, with
// the server's answer going to answerReply. Returns 0 only after Ready or a sent acceptance. Any
// other outcome returns 1, which ends the data thread's pass.
int SendBindAnswer(const ServerReply* reply, ServerReply* answerReply, CURL* handle)
{
    const std::optional<std::string> bind = decode_message(reply->text, "Bind");
    // A reply without a Bind pair also returns 1.
    if (!bind) return 1;
    if (*bind == "Ignore") {
        bind_info.iBindState = 2;
        // Ignore clears the stored flag, with save errors going to iBindSaveResult, and returns 1.
        KeepBindFlag(0);
        return 1;
    }
    if (*bind == "Ready") {
        // The device counts as bound only once the store holds the flag.
        bind_info.iBindState = KeepBindFlag(1) ? 1 : 2;
        return 0;
    }
    if (*bind != "Request") {
        TRANS_REPORT(0, "error:invalid bind value from server");
        return 1;
    }
    bind_info.iBindState = 0;
    // The operator answers on the binding page; without an answer in time the
    // request is refused, so that the uploads go on.
    double waited = 0;
    // Polls iBindChoice once a second, so a bindWaitSeconds of 300 allows at most 300 pauses. A
    // stop request ends the wait with 1 and sends no answer.
    while (bind_info.iBindChoice == 0 && waited < transSettings.bindWaitSeconds) {
        if (!Pause(1)) return 1;
        waited += 1;
    }
    // A choice still 0 after the wait, or a choice of 2, sends Bind=Refuse.
    const bool accept = bind_info.iBindChoice == 1;
    const int result = send_to_server_with_ack(std::string(accept ? "Bind=Accept" : "Bind=Refuse") + FormTail(),
                                               answerReply, handle);
    if (result != 0) TRANS_REPORT(0, "error:failed to send ack binding");
    // Only an acceptance records its outcome in iBindResult and returns the send result.
    if (bind_info.iBindChoice == 1) {
        bind_info.iBindResult = result == 0 ? 1 : 2;
        return result;
    }
    // After a refusal the choice is cleared, so the next Request waits for a fresh answer. The
    // result is 1 even when the refusal was sent.
    bind_info.iBindChoice = 0;
    Pause(1);
    return 1;
}

}  // namespace

// Setting the flag under pauseMutex means a Pause that has just checked its predicate cannot miss
// the notify. RequestTransStop(false) clears the flag so that threads started later run.
void RequestTransStop(bool stop)
{
    std::lock_guard lock(pauseMutex);
    transStop = stop;
    pauseWake.notify_all();
}

// Only the first line counts, with trailing CR and spaces removed. "host:8080" keeps its port,
// since any ':' counts as one, while "host" gets :7089; both end in /receive.
std::string TransEndpoint()
{
    std::ifstream in(transSettings.settingPath);
    std::string address;
    if (!std::getline(in, address)) return std::string();
    while (!address.empty() && (address.back() == '\r' || address.back() == ' ')) address.pop_back();
    if (address.empty()) return std::string();
    const bool hasPort = address.find(':') != std::string::npos;
    return "http://" + address + (hasPort ? "" : ":" + std::to_string(kDataServerPort)) + kDataServerPath;
}

// Keeps letters, digits and - . _ ~; every other byte becomes %XX in upper-case hex. So "a b&c"
// becomes "a%20b%26c", and the '&' cannot start a new pair.
std::string FormValue(std::string_view value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// Walks the pairs from left to right and returns the value of the first pair whose key matches
// exactly. A pair with no '=' is skipped, and only the first '=' splits a pair.
// "Result=True&Bind=Request" with key "Bind" gives "Request"; an empty reply gives none.
std::optional<std::string> decode_message(std::string_view reply, std::string_view key)
{
    size_t at = 0;
    // The <= lets an empty last pair after a trailing '&' be examined; at = end + 1 then passes
    // the size and ends the loop.
    while (at <= reply.size()) {
        size_t end = reply.find('&', at);
        if (end == std::string_view::npos) end = reply.size();
        const std::string_view pair = reply.substr(at, end - at);
        const size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == key) return std::string(pair.substr(eq + 1));
        at = end + 1;
    }
    return std::nullopt;
}

// libcurl's write callback. Returning fewer bytes than offered makes the transfer fail, which
// happens for a null reply, an overlong reply and a failed append.
size_t local_write_receive_from_server(char* data, size_t size, size_t count, void* reply)
{
    auto* r = static_cast<ServerReply*>(reply);
    if (r == nullptr) return 0;
    // Room left under kServerReplyMax: with 4000 bytes held, a 200-byte chunk exceeds the 96 left
    // and is refused. The min keeps the subtraction from wrapping.
    if (size * count > kServerReplyMax - std::min(r->text.size(), kServerReplyMax)) {
        // No answer of the server's is this long: the transfer ends here as failed.
        TRANS_REPORT(0, "error:reply from server too long");
        return 0;
    }
    try {
        r->text.append(data, size * count);
    } catch (...) {
        TRANS_REPORT(0, "error:failed to realloc memory");
        return 0;
    }
    return size * count;
}

// A libcurl read callback over a FILE*; a null stream gives 0, which libcurl takes as the end of
// the data.
size_t local_read_send_to_server(char* data, size_t size, size_t count, void* stream)
{
    return stream != nullptr ? std::fread(data, size, count, static_cast<FILE*>(stream)) : 0;
}

// Counts the occurrences of c in a zero-terminated text: "a&b&c" with '&' gives 2, and a null text
// gives 0.
int strnchr(const char* text, char c)
{
    if (text == nullptr) return 0;
    int n = 0;
    for (; *text != '\0'; ++text) n += *text == c ? 1 : 0;
    return n;
}

// Standard base64 with '=' padding. Returns 1 and leaves out untouched for null input or zero
// length; otherwise it replaces out's content. Each 3 bytes make 4 characters: "Ma" forms the
// group 0x4D6100 and gives "TWE=", the last slot padded because data[i+2] is absent.
int base64_encode(std::string* out, const uint8_t* data, size_t length)
{
    if (out == nullptr || data == nullptr || length == 0) return 1;
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out->clear();
    out->reserve((length + 2) / 3 * 4);
    for (size_t i = 0; i < length; i += 3) {
        const uint32_t group = static_cast<uint32_t>(data[i]) << 16 |
                               (i + 1 < length ? static_cast<uint32_t>(data[i + 1]) << 8 : 0) |
                               (i + 2 < length ? data[i + 2] : 0);
        out->push_back(kAlphabet[group >> 18 & 63]);
        out->push_back(kAlphabet[group >> 12 & 63]);
        out->push_back(i + 1 < length ? kAlphabet[group >> 6 & 63] : '=');
        out->push_back(i + 2 < length ? kAlphabet[group & 63] : '=');
    }
    return 0;
}

// The file is opened at its end so tellg gives its size; a negative tellg leaves an empty buffer.
// An empty file returns 0 with an empty buffer, which base64_encode then refuses, so
// send_file_to_server fails on it.
int fill_buffer_from_file(std::vector<uint8_t>* out, const char* path)
{
    if (out == nullptr || path == nullptr) {
        TRANS_REPORT(0, "error:null pointer");
        return 1;
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        TRANS_REPORT(0, "error:failed to open file");
        return 1;
    }
    const std::streamoff size = in.tellg();
    out->assign(static_cast<size_t>(std::max<std::streamoff>(size, 0)), 0);
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(out->data()), size)) {
        TRANS_REPORT(0, "error:fread");
        return 1;
    }
    return 0;
}

// A rate gate shared by every caller through its statics. The first call returns 1; later calls
// return 1 only when at least seconds have passed since the last call that returned 1. With 10,
// calls at 100, 105 and 110 return 1, 0 and 1. The mark is set before any send is tried.
int check_time_interval(int seconds)
{
    static std::mutex mutex;
    static bool started = false;
    static double last = 0;
    std::lock_guard lock(mutex);
    // The Now hook replaces the monotonic clock, so tests can drive the interval.
    const double now = transSettings.Now != nullptr
                           ? transSettings.Now()
                           : std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (started && now - last < seconds) return 0;
    started = true;
    last = now;
    return 1;
}

// Posts form with the handle and reads the server's Result. A failed transfer, a status outside
// 200–299 or a reply without Result returns 1 at once. Only a Result other than True is retried,
// after a one-second pause, for at most three performs.
int send_to_server_with_ack(const std::string& form, ServerReply* reply, CURL* handle)
{
    if (reply == nullptr || handle == nullptr) {
        TRANS_REPORT(0, "error:null pointer");
        return 1;
    }
    // The size is set before COPYPOSTFIELDS so that libcurl copies exactly form.size() bytes.
    // Because of the copy, form may go out of scope before the next perform.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
    curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, form.c_str());
    // WRITEDATA is set again because send_data_to_server may have pointed the handle at another
    // buffer.
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, reply);
    for (int tries = 0;;) {
        // Each try starts with an empty buffer, so the reply of a failed try does not join the
        // next one.
        reply->text.clear();
        const CURLcode code = curl_easy_perform(handle);
        if (code != CURLE_OK) {
            TRANS_REPORT(code, curl_easy_strerror(code));
            return 1;
        }
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) {
            // An error page is no answer of the server's, whatever its text says.
            TRANS_REPORT(status, "error:failed to decode message");
            return 1;
        }
        // Logs the form's first key, the text before its first '=', together with the raw reply.
        std::printf("%s:%s\n", form.substr(0, form.find('=')).c_str(), reply->text.c_str());
        const std::optional<std::string> result = decode_message(reply->text, "Result");
        if (!result) {
            TRANS_REPORT(0, "error:failed to decode message");
            return 1;
        }
        // Only the whole word acknowledges: a cut or empty value is no acceptance.
        if (*result == "True") return 0;
        if (++tries >= 3) {
            TRANS_REPORT(0, "error:retry limit is reached");
            return 1;
        }
        if (!Pause(1)) return 1;
    }
}

// Reads the whole file, base64-encodes it and posts key=<encoded>. The encoded text is
// percent-encoded as well, because base64 uses '+', '/' and '=', which a form would misread.
int send_file_to_server(const char* path, const char* key, ServerReply* reply, CURL* handle)
{
    if (path == nullptr || key == nullptr || reply == nullptr || handle == nullptr) {
        TRANS_REPORT(0, "error:null pointer");
        return 1;
    }
    std::vector<uint8_t> data;
    if (fill_buffer_from_file(&data, path) != 0) {
        TRANS_REPORT(0, "error:fill_buffer_from_file");
        return 1;
    }
    std::string encoded;
    if (base64_encode(&encoded, data.data(), data.size()) != 0) {
        TRANS_REPORT(0, "error:base64_encode");
        return 1;
    }
    return send_to_server_with_ack(std::string(key) + "=" + FormValue(encoded) + FormTail(), reply, handle);
}

int send_data_to_server(int kind, ServerReply* reply, CURL* handle)
{
    if (reply == nullptr || handle == nullptr) {
        TRANS_REPORT(0, "error:null pointer");
        return 1;
    }
    // Sends one form with the common tail, reports a failure under its message, and pauses a
    // second whatever the result.
    const auto simple = [&](const std::string& form, const char* failure) {
        const int result = send_to_server_with_ack(form + FormTail(), reply, handle);
        if (result != 0) TRANS_REPORT(0, failure);
        Pause(1);
        return result;
    };
    UserInfo user{};
    switch (kind) {
    case UPLOAD_HEARTBEAT: return simple("HeartBeat=1", "error:failed to send heartbeat");
    case UPLOAD_MACHINE_SERIAL: {
        // substr(1) drops the tail's leading '&', so the form is just the Project and MacSerial
        // pairs. The reply stays in reply for UPLOAD_BIND_ANSWER, which comes next in the pass.
        const int result = send_to_server_with_ack(FormTail().substr(1), reply, handle);
        if (result != 0) TRANS_REPORT(0, "error:failed to send machine's serial");
        Pause(1);
        return result;
    }
    case UPLOAD_APP_VERSION:
        return simple("AppVer=" + FormValue(kAppVersion), "error:failed to send application's version");
    case UPLOAD_ELECTRODE:
        GetTable_UserInfo(&user);
        return simple("ElecInfo=1&CurArcs=" + std::to_string(static_cast<uint32_t>(user.lElecArcCount)) +
                          "&TotArcs=" + std::to_string(static_cast<uint32_t>(user.lTotalArcCount)),
                      "error:failed to send electrod information");
    case UPLOAD_SPLICE_COUNT:
        GetTable_UserInfo(&user);
        return simple("SplcInfo=1&CurSplcs=" + std::to_string(static_cast<uint32_t>(user.lDaySpliceCount)) +
                          "&CurAvgLoss=" + Format("%.2f", GetCurrAveLoss()),
                      "error:failed to send splice information");
    case UPLOAD_FIBER_IMAGE:
    case UPLOAD_SPLICE_PDF:
    case UPLOAD_SPLICE_DATA: {
        uint16_t number = 0;
        // Having no new record is not a failure: returning 0 lets the pass go on.
        if (GetNewRecord(&number) != 0) return 0;
        const int slot = TransRecordIndex(number);
        char path[128];
        int result = 0;
        if (kind == UPLOAD_FIBER_IMAGE) {
            // An image is sent only when the slot's save tag is set. Both sides are sent, their
            // files numbered slot + 1 in five digits, and sending stops at the first failure.
            if (GetSpliceImgSaveTag(static_cast<uint16_t>(slot)) == 0) return 0;
            for (const char* side : {"X", "Y"}) {
                std::snprintf(path, sizeof path, "/mnt/usr/record/image/%s_%05d.bmp", side, slot + 1);
                result = send_file_to_server(StorePath(path).c_str(), "FbrImg", reply, handle);
                if (result != 0) break;
            }
            if (result != 0) TRANS_REPORT(0, "error:failed to send splice image");
        } else if (kind == UPLOAD_SPLICE_PDF) {
            std::snprintf(path, sizeof path, "/mnt/usr/record/pdf/record_%05d.pdf", slot + 1);
            result = send_file_to_server(StorePath(path).c_str(), "SplcPdf", reply, handle);
            if (result != 0) TRANS_REPORT(0, "error:failed to send splice pdf");
        } else {
            APPRECORD record{};
            if (ReadRecord(number, &record) != 0) return 1;
            // dwSpliceTime packs the fields in the order they are printed: bits 0–11, 12–15,
            // 16–20, 21–25 and 26–31.
            const uint32_t t = record.dwSpliceTime;
            char when[40];
            std::snprintf(when, sizeof when, "%d-%02d-%02d %02d:%02d", static_cast<int>(t & 0xFFF),
                          static_cast<int>(t >> 12 & 0xF), static_cast<int>(t >> 16 & 0x1F),
                          static_cast<int>(t >> 21 & 0x1F), static_cast<int>(t >> 26 & 0x3F));
            // Fixed-point fields are scaled back: a bLossValue of 37 is sent as "0.37" and a
            // bCoreAngle of 15 as "1.5". Text fields are percent-encoded.
            const std::string form =
                "SplcData=1&SplcTime=" + FormValue(when) + "&SplcMode=" + FormValue(RecordText(record.ModeName)) +
                "&LossVal=" + Format("%.2f", record.bLossValue * 0.01) +
                "&CoreAngle=" + Format("%.1f", record.bCoreAngle * 0.1) +
                "&LeftAngle=" + Format("%.1f", record.bLeftAngle * 0.1) +
                "&RightAngle=" + Format("%.1f", record.bRightAngle * 0.1) +
                "&CoreOffset=" + Format("%.1f", record.bCoreOff * 0.1) +
                "&LossLimit=" + Format("%.2f", record.bLossLimit * 0.01) +
                "&CleaveLimit=" + Format("%.1f", record.bCleaveLimit * 0.1) +
                "&Place=" + FormValue(RecordText(record.bSplicePlace));
            result = send_to_server_with_ack(form + FormTail(), reply, handle);
            if (result == 0) {
                // The record's number may have moved while the request ran (an older
                // record erased): only the record that was sent loses its mark.
                std::lock_guard lock(StoreMutex());
                if (TransRecordIndex(number) == slot) MarkRecord(number);
            } else {
                TRANS_REPORT(0, "error:failed to send splice record");
            }
        }
        Pause(1);
        return result;
    }
    case UPLOAD_BIND_ANSWER: {
        ServerReply answer;
        // The answer goes to a local buffer while reply still holds the Bind value. WRITEDATA is
        // then pointed back at reply, so the handle does not keep the address of answer, which
        // ends with this case.
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
        const int result = SendBindAnswer(reply, &answer, handle);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, reply);
        return result;
    }
    default: TRANS_REPORT(0, "error:invalid data type"); return 1;
    }
}

// Sends a heartbeat at most every ten seconds while the link is up. A failed send drops the
// handle, and the outer loop makes a new one; a handle that cannot be made is retried each second.
void* thread_routine_send_heartbeat_to_server(void*)
{
    ServerReply reply;
    while (!transStop) {
        CurlPtr handle = NewHandle(&reply);
        if (!handle) {
            if (!Pause(1)) break;
            continue;
        }
        while (!transStop) {
            // check_time_interval is consulted only while the link is up, so its mark counts from
            // the last heartbeat tried.
            if (!LinkUp() || check_time_interval(10) == 0) {
                if (!Pause(1)) break;
                continue;
            }
            std::printf("--------------------send heart start!\n");
            if (send_data_to_server(UPLOAD_HEARTBEAT, &reply, handle.get()) != 0) break;
            std::printf("--------------------send heart ok!\n");
        }
    }
    return nullptr;
}

// Repeats the kPass sequence every five seconds while the link is up. A failed kind ends the pass,
// and the handle is remade before the next one.
void* thread_routine_transmit_data_wifi(void*)
{
    ServerReply reply;
    // UPLOAD_MACHINE_SERIAL must come right before UPLOAD_BIND_ANSWER, because the bind step reads
    // the Bind value in the reply to the serial post.
    static constexpr int kPass[] = {UPLOAD_MACHINE_SERIAL, UPLOAD_BIND_ANSWER, UPLOAD_APP_VERSION, UPLOAD_ELECTRODE,
                                    UPLOAD_SPLICE_COUNT,   UPLOAD_FIBER_IMAGE, UPLOAD_SPLICE_DATA};
    while (!transStop) {
        CurlPtr handle = NewHandle(&reply);
        if (!handle) {
            if (!Pause(1)) break;
            continue;
        }
        while (!transStop) {
            if (!LinkUp()) {
                if (!Pause(1)) break;
                continue;
            }
            bool failed = false;
            for (const int kind : kPass) {
                if (transStop || send_data_to_server(kind, &reply, handle.get()) != 0) {
                    failed = true;
                    break;
                }
            }
            // Pause runs first, so a failed pass still waits five seconds before a new handle is
            // made; a stop ends both loops.
            if (!Pause(5) || failed) break;
        }
    }
    return nullptr;
}

// A one-off upload of the fixed fiber.bmp as FbrImg, using the same handle setup as the threads.
void curl_test()
{
    if (!CurlReady()) {
        std::fprintf(stderr, "failed to init libcurl\n");
        return;
    }
    ServerReply reply;
    CurlPtr handle = NewHandle(&reply);
    if (!handle) {
        std::fprintf(stderr, "failed to init easy handle\n");
        return;
    }
    if (send_file_to_server(StorePath("/mnt/usr/record/fiber.bmp").c_str(), "FbrImg", &reply, handle.get()) != 0) {
        TRANS_REPORT(0, "error:failed to send data to server");
    }
}
