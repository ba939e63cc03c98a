// The HTTP uploader to the data server: form posts of the heartbeat, the machine
// serial, the application version, the electrode and splice counters and the oldest
// unsent splice record with its images, and the binding handshake with the server.
// Nothing in the program starts its two threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef void CURL;

// The longest reply taken from the server. Its answers are a few short key=value
// pairs ("Result=True&Bind=Request"); a longer reply ends the request as failed.
inline constexpr size_t kServerReplyMax = 4096;

// The reply of one request.
struct ServerReply {
    std::string text;
};

// What the server is told, by kind.
enum UploadKind {
    UPLOAD_HEARTBEAT = 1,
    UPLOAD_MACHINE_SERIAL = 2,
    UPLOAD_APP_VERSION = 3,
    UPLOAD_ELECTRODE = 4,
    UPLOAD_SPLICE_COUNT = 5,
    UPLOAD_FIBER_IMAGE = 6,
    UPLOAD_SPLICE_PDF = 7,
    UPLOAD_SPLICE_DATA = 8,
    UPLOAD_BIND_ANSWER = 9,
};

// The binding handshake shared with the account binding page.
struct BindInfo {
    std::atomic<int32_t> iBindState{2};    // 0 request pending, 1 bound ("Ready"), 2 idle
    std::atomic<int32_t> iBindChoice{0};   // 0 none, 1 accept, 2 refuse
    std::atomic<int32_t> iBindResult{0};   // 0 none, 1 accept sent, 2 accept failed
    // The result of a save of the bind flag that the store did not keep (0 none),
    // until the binding page tells it.
    std::atomic<int32_t> iBindSaveResult{0};
};
extern BindInfo bind_info;

// Where and how the uploader talks to the server.
inline constexpr const char* kDataServerSettingPath = "/mnt/usr/dataserver";
inline constexpr int kDataServerPort = 7089;
inline constexpr const char* kDataServerPath = "/receive";
inline constexpr const char* kProjectCode = "K95C";
inline constexpr const char* kAppVersion = "3.09";
struct TransSettings {
    std::string settingPath = kDataServerSettingPath;
    long connectTimeoutSeconds = 30;
    long timeoutSeconds = 60;
    // The longest wait for the operator's answer to a binding request; then Refuse.
    double bindWaitSeconds = 300;
    // Real seconds per second of the uploader's pauses (tests run them faster).
    double secondScale = 1.0;
    // Whether the Wi-Fi link is up (none: down, nothing is sent).
    int (*LinkUp)() = nullptr;
    // Seconds of the clock that paces the heartbeat (none: the monotonic clock).
    double (*Now)() = nullptr;
};
extern TransSettings transSettings;

// "http://<address>:7089/receive"; the address is the one line of the setting file
// (an address with its own ":port" keeps it). Empty when no address is set.
std::string TransEndpoint();

int send_data_to_server(int kind, ServerReply* reply, CURL* handle);
int send_file_to_server(const char* path, const char* key, ServerReply* reply, CURL* handle);
// 0 when the server's "Result" is exactly "True"; up to three tries.
int send_to_server_with_ack(const std::string& form, ServerReply* reply, CURL* handle);
// The value of `key` in a reply of key=value pairs joined by "&"; none when absent.
std::optional<std::string> decode_message(std::string_view reply, std::string_view key);
int base64_encode(std::string* out, const uint8_t* data, size_t length);
int fill_buffer_from_file(std::vector<uint8_t>* out, const char* path);
int check_time_interval(int seconds);
size_t local_write_receive_from_server(char* data, size_t size, size_t count, void* reply);
size_t local_read_send_to_server(char* data, size_t size, size_t count, void* stream);
int strnchr(const char* text, char c);
void curl_test();

// A form value percent-encoded, so that no operator text adds or changes a field.
std::string FormValue(std::string_view value);

// The two threads; each ends when RequestTransStop(true) was called.
void* thread_routine_send_heartbeat_to_server(void*);
void* thread_routine_transmit_data_wifi(void*);
void RequestTransStop(bool stop);
