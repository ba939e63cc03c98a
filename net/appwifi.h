// The Wi-Fi client: scans the visible networks, joins one, checks whether the link
// is up and keeps the file of saved networks, through the outside tools `wpa_cli`
// (the WPA supplicant's control client for "wlan0") and `udhcpc`. Every tool runs
// with an argument vector, never through a shell, so no network name or password
// is ever read as shell syntax; the filtering and sorting of the scan table and the
// saved-networks file are done here. The scan, connect and current-network work
// runs in workers that stop on a flag and are joined.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#pragma pack(push, 1)
// One network: BSSID as wpa_cli prints it, signal bars 0-4, 1 for WPA, the SSID
// bytes (at most 32, decoded from wpa_cli's escaped form) and a terminator.
struct NetInfoItem {
    char szBssid[18];
    uint8_t bLevel;
    uint8_t bEncrypt;
    char szSsid[33];
};
#pragma pack(pop)
static_assert(sizeof(NetInfoItem) == 53);
static_assert(offsetof(NetInfoItem, bLevel) == 18);
static_assert(offsetof(NetInfoItem, szSsid) == 20);

// The scan array: published whole by a scan, never changed afterwards, so that a
// screen that keeps the array its rows were built from reads the entry a row shows.
using NetItemArray = std::shared_ptr<const std::vector<NetInfoItem>>;

// The client's shared state. Each flag is written whole by one side at a time.
struct NETINFO {
    std::atomic<uint8_t> bChecked{0};
    std::atomic<uint8_t> bConnected{0};
    std::atomic<uint8_t> bScanDone{0};
    std::atomic<int32_t> lNetCount{0};
};
extern NETINFO NetInfo;

// The array of the last successful scan (null before the first one).
NetItemArray GetNetItemArray();
// The network in use: the screen writes it whole, the current-network worker its
// bars and flag; both under one lock.
NetInfoItem GetCurrentNetInfo();
void SetCurrentNetInfo(const NetInfoItem& item);

// Path of the saved-networks file ("/mnt/usr/wifi/network_save").
extern const char* config_path;

inline constexpr int kWifiMaxNetworks = 30;
inline constexpr int kWifiMaxSavedLines = 1000;
inline constexpr int kWifiSignalLevels = 5;
inline constexpr size_t kWifiPasswordBuffer = 32;

// A worker: its thread and the flag that asks it to stop.
struct WifiThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> stop;
    bool running() const { return thread.joinable(); }
};
extern WifiThread thread_id_get_network_info;
extern WifiThread thread_id_scan_wifi;
extern WifiThread thread_id_connect_network;

using WifiRoutine = void* (*)(void*);
// Starts `routine(arg)` as the worker `id` (a worker still recorded there is stopped
// and joined first). 0, or -1 when the thread cannot be created.
int StartWifiThread(WifiThread* id, WifiRoutine routine, void* arg);
// Asks the worker to stop, wakes it from its waits (a tool it runs is ended), joins
// it and clears the id. Nothing for an id without a worker. 0.
int cancel_pthread_with_check(WifiThread* id);
// True once the worker running the caller was asked to stop (false off a worker).
bool WifiStopRequested();
// Waits `ms` on a worker, ending early when it is asked to stop; false then.
bool WifiSleep(unsigned ms);

// Reads one line of `stream` into buf: LF or CR ends it (not stored); after size
// characters without an end the last is overwritten by the terminator and the rest
// stays. Null when the stream ended before any character.
char* mfgets(char* buf, int size, FILE* stream);
// Signal bars for rssi in dBm on a scale of n levels.
int calcsignallevel(int rssi, int n);

// One scan into NetInfo: 0 done; 1 the scan request failed; 2 the table cannot be
// read; 3 no network found.
int get_network_info();
void* thread_wifi_fetch_network_info(void* arg);
void* thread_wifi_get_curr_network_info(void* arg);
// Configures network 0 of the supplicant and runs the DHCP client. 0, or -1 when
// the password is refused (nothing configured).
int connect_to_network(const NetInfoItem* item, const char* password);
// Removes network 0 of the supplicant (Wi-Fi switched off); the tool's status.
int RemoveSupplicantNetwork();
// The link check: 0 when the status command ran (bConnected, bChecked set), else its
// non-zero wait status (NetInfo untouched).
int check_network_connect();
// Argument of the connect worker.
struct WifiConnectRequest {
    const NetInfoItem* pItem;
    const char* pPassword;
};
void* thread_connect_network(void* arg);

// The saved-networks file. An open network is saved with "*" (written into the
// caller's buffer too). 1 saved; 0 when the password is refused or the file cannot
// be read or written.
int save_network_config(NetInfoItem item, char* password);
// Deletes the network's lines; 1.
int delete_network_item(NetInfoItem item);
// 1 with the stored password in buf (at most size - 1 characters); 0 with an empty
// text when the network is not saved.
int check_if_network_saved(NetInfoItem item, char* buf, int size);

// ---------------------------------------------------------------------------
// The pieces of the work above, open to tests.

// A password the supplicant takes as one word: WPA 8 to 63 characters, none of
// them a quote, TAB, CR or LF; an open network only "*" or nothing.
bool WifiPasswordAcceptable(const char* password, bool encrypted);
// wpa_cli's escaped text form of SSID bytes (backslash escapes, \xNN), and back.
std::string WifiEncodeSsid(std::string_view raw);
std::string WifiDecodeSsid(std::string_view escaped);
// The scan table as the client keeps it: lines of WPA (or WPS-announcing) networks
// with an SSID, the one in use (when `exclude` is set) left out, WPA first, each
// group in text order from the signal field on, at most 30, as entries.
std::vector<NetInfoItem> FilterScanTable(std::string_view scanResult, const NetInfoItem* exclude);
// Whether wpa_cli's status text reports an associated link with an address.
bool StatusShowsConnected(std::string_view status);

// The runner of the outside tools (tests put a fake in place; null: the real one).
// The raw wait status; the tool's standard output in `output`.
using WifiToolRunner = int (*)(const std::vector<std::string>& argv, std::string& output);
void SetWifiToolRunner(WifiToolRunner runner);
// The scan's settling wait (2000 ms) and the current-network period (5000 ms);
// tests shorten them.
void SetWifiDelays(unsigned scanSettleMs, unsigned currentPeriodMs);
