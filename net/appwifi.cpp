/*
 * Drives the Wi-Fi link through wpa_cli and udhcpc from worker threads, keeps the latest scan and
 * the network in use, and stores known networks with their passwords in a tab-separated file.
 * StartWifiThread runs each routine on its own thread with a stop flag and a start handshake: the
 * starter blocks until the worker calls ArgumentsTaken or returns. cancel_pthread_with_check wakes
 * the worker's WifiSleep and joins it. Scans pass through FilterScanTable into a new const list
 * swapped in under stateMtx, while NetInfo's flags carry the scan and link status. The saved file
 * is read whole, edited in memory and rewritten by rename.
 */
#include "net/appwifi.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "core/appalgorithmic.h"
#include "core/appglobal.h"
#include "store/appparameter.h"
#include "store/paratables.h"

// Status flags shared across threads: get_network_info sets bScanDone and lNetCount,
// check_network_connect sets bChecked and bConnected, and the link monitor reads bConnected.
NETINFO NetInfo;
// Each line holds the BSSID, level, encryption flag, password, escaped SSID and a time stamp,
// separated by tabs.
const char* config_path = "/mnt/usr/wifi/network_save";
// One handle per kind of worker; starting a worker on a handle first stops and joins the one it
// holds.
WifiThread thread_id_get_network_info;
WifiThread thread_id_scan_wifi;
WifiThread thread_id_connect_network;

namespace {

// Owner-only modes, because the saved file holds passwords.
constexpr mode_t kWifiDirMode = 0700;
constexpr mode_t kSavedFileMode = 0600;
// 17 characters is the text form of a BSSID (six hex pairs with colons); 32 bytes is the longest
// SSID.
constexpr size_t kBssidChars = 17;
constexpr size_t kSsidBytes = 32;
// The WPA passphrase length range; a psk outside it is refused before wpa_cli sees it.
constexpr size_t kPskMin = 8;
constexpr size_t kPskMax = 63;
// Signal mapping: -100 dBm or less is level 0, -55 or more is the top level, and values in between
// scale linearly over the 45-dBm gap.
constexpr int kRssiFloor = -100;
constexpr int kRssiFull = -55;
constexpr float kRssiSpan = 45.0f;

std::mutex stateMtx;              // the scan array and the network in use
// The list is replaced whole and never edited, so a pointer copy from GetNetItemArray stays an
// unchanging snapshot.
NetItemArray scanArray;
NetInfoItem currentNet{};

std::atomic<unsigned> scanSettleMs{2000};
std::atomic<unsigned> currentPeriodMs{5000};
// When set, RunTool hands command lines to this runner instead of starting processes.
std::atomic<WifiToolRunner> toolRunner{nullptr};

// Waits of the workers end early when any worker is asked to stop.
std::mutex sleepMtx;
std::condition_variable sleepCv;

// The stop flag and start handshake of the worker running on this thread.
thread_local std::shared_ptr<std::atomic<bool>> tStop;
thread_local std::promise<void>* tStarted = nullptr;

// Tells the starter that the worker has copied its arguments.
void ArgumentsTaken()
{
    if (tStarted != nullptr) {
        tStarted->set_value();
        tStarted = nullptr;
    }
}

// Builds a null-terminated argv from the strings, which outlive the call. It passes this worker's
// stop flag to vsystemArgvRead; the flag is null on threads not started by StartWifiThread.
int RunTool(const std::vector<std::string>& argv, std::string& output)
{
    if (WifiToolRunner runner = toolRunner.load()) {
        return runner(argv, output);
    }
    std::vector<const char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) {
        args.push_back(a.c_str());
    }
    args.push_back(nullptr);
    return vsystemArgvRead(args.data(), output, tStop.get());
}

int RunTool(const std::vector<std::string>& argv)
{
    std::string ignored;
    return RunTool(argv, ignored);
}

// Always returns at least one field: "a\t\tb" gives "a", "" and "b". An empty line gives one empty
// field, and a trailing separator gives a trailing empty field.
std::vector<std::string_view> SplitFields(std::string_view line, char sep)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t end = line.find(sep, start);
        fields.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            return fields;
        }
        start = end + 1;
    }
}

// One trailing '\r' per line is removed. A final '\n' adds no empty line, while blank lines inside
// the text stay as empty entries.
std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// A bracketed flag beginning with `prefix` and, after it, the flag "[ESS]".
bool HasFlagBeforeEss(std::string_view flags, std::string_view prefix)
{
    const std::string open = "[" + std::string(prefix);
    const size_t at = flags.find(open);
    // The search for [ESS] starts after the opening, so "[WPA2-PSK-CCMP][ESS]" with "WP" matches
    // and "[ESS][WPA2-PSK]" does not.
    return at != std::string_view::npos && flags.find("[ESS]", at + open.size()) != std::string_view::npos;
}

// One line of wpa_cli's scan table that the client lists.
struct ScanLine {
    // The views point into the scanned text, which must outlive the ScanLine; ssid is an owned
    // copy.
    std::string_view line;
    std::string_view bssid, signal, flags, ssidField;
    std::string ssid;   // decoded, at most 32 bytes
};

// The fields are BSSID, frequency (unused), signal, flags and escaped SSID. A line is dropped if
// it has fewer than five tab fields, an empty SSID, or no [WP... flag before [ESS]. The decoded
// SSID is cut to 32 bytes and at its first zero byte, matching the char array it is compared with.
bool ParseScanLine(std::string_view line, ScanLine& out)
{
    const std::vector<std::string_view> f = SplitFields(line, '\t');
    if (f.size() < 5 || f[4].empty() || !HasFlagBeforeEss(f[3], "WP")) {
        return false;
    }
    out.line = line;
    out.bssid = f[0];
    out.signal = f[2];
    out.flags = f[3];
    out.ssidField = f[4];
    out.ssid = WifiDecodeSsid(f[4]);
    if (out.ssid.size() > kSsidBytes) {
        out.ssid.resize(kSsidBytes);
    }
    out.ssid = out.ssid.substr(0, out.ssid.find('\0'));
    return true;
}

// Both the BSSID and the decoded SSID must match, so the same name on another access point counts
// as a different network.
bool SameNetwork(const ScanLine& s, const NetInfoItem& item)
{
    return s.bssid == std::string_view(item.szBssid) && s.ssid == std::string_view(item.szSsid);
}

// atoi reads a missing or non-numeric signal as 0, which is at least -55 and so maps to the top
// level.
int LevelOf(std::string_view signal)
{
    return calcsignallevel(std::atoi(std::string(signal).c_str()), kWifiSignalLevels);
}

// The text inside the first pair of brackets begins with "WPA".
uint8_t EncryptOf(std::string_view line)
{
    const size_t open = line.find('[');
    if (open == std::string_view::npos) {
        return 0;
    }
    std::string_view inside = line.substr(open + 1);
    // The flag ends at the next '[' or ']': "[WPA2-PSK-CCMP][ESS]" gives "WPA2-PSK-CCMP" and 1,
    // while "[WEP][ESS]" gives 0.
    inside = inside.substr(0, std::min(inside.find('['), inside.find(']')));
    return inside.substr(0, 3) == "WPA" ? 1 : 0;
}

// Copies at most size - 1 bytes and zero-fills the rest, so dst is always terminated; size must be
// at least 1.
void CopyText(char* dst, size_t size, std::string_view src)
{
    const size_t n = std::min(size - 1, src.size());
    std::memcpy(dst, src.data(), n);
    std::memset(dst + n, 0, size - n);
}

// ---------------------------------------------------------------------------
// The saved-networks file

struct SavedLine {
    std::string text;
    std::vector<std::string_view> fields() const { return SplitFields(text, '\t'); }
};

// Compares the stored SSID with the item's SSID escaped the same way; withFlag also requires the
// encryption flag in its decimal text.
bool MatchesSaved(const SavedLine& line, const NetInfoItem& item, bool withFlag)
{
    const auto f = line.fields();
    if (f.size() < 5 || f[0] != std::string_view(item.szBssid) || f[4] != WifiEncodeSsid(item.szSsid)) {
        return false;
    }
    return !withFlag || f[2] == std::to_string(item.bEncrypt);
}

// The file's lines; false when it exists and cannot be read (a missing file has none).
bool ReadSavedLines(std::vector<SavedLine>& lines)
{
    lines.clear();
    struct stat st{};
    // stat tells a missing file, which gives an empty list and true, apart from one that exists
    // but cannot be read.
    if (::stat(config_path, &st) != 0) {
        return errno == ENOENT;
    }
    std::ifstream in(config_path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::string text;
    while (std::getline(in, text)) {
        lines.push_back({text});
    }
    // Only bad() counts as failure, since the failbit set by the final getline at end of file is
    // normal.
    return !in.bad();
}

std::string DirectoryOf(const std::string& path)
{
    // A path with no slash lives in ".".
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Writes the lines to a temporary file beside the saved-networks file and renames
// it over it, so that a cut leaves the old file or the new one whole.
bool WriteSavedLines(const std::vector<SavedLine>& lines)
{
    const std::string path = config_path;
    const std::string dir = DirectoryOf(path);
    // Only the last directory level is created; an existing one is accepted.
    if (::mkdir(dir.c_str(), kWifiDirMode) != 0 && errno != EEXIST) {
        std::perror("mkdir");
        return false;
    }
    std::string tmp = path + ".XXXXXX";
    // mkostemp replaces XXXXXX with a unique name and opens the file exclusively; O_CLOEXEC keeps
    // the descriptor out of any program this process executes.
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        std::perror("mkstemp");
        return false;
    }
    std::string text;
    for (const SavedLine& line : lines) {
        text += line.text;
        text += '\n';
    }
    // The mode is set before any password is written.
    bool ok = ::fchmod(fd, kSavedFileMode) == 0;
    size_t done = 0;
    // A partial write continues from done, and EINTR retries. A zero or failed write stops the
    // loop with failure.
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    // fsync runs before rename so the new name never points at unwritten data; the close result
    // counts too.
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // On any failure the temporary file is removed and the old file stays as it was.
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------

NetItemArray GetNetItemArray()
{
    // Copies the pointer under the lock; the list itself is shared, not copied.
    std::lock_guard lock(stateMtx);
    return scanArray;
}

NetInfoItem GetCurrentNetInfo()
{
    std::lock_guard lock(stateMtx);
    return currentNet;
}

void SetCurrentNetInfo(const NetInfoItem& item)
{
    std::lock_guard lock(stateMtx);
    currentNet = item;
}

void SetWifiToolRunner(WifiToolRunner runner) { toolRunner = runner; }

void SetWifiDelays(unsigned scanSettle, unsigned currentPeriod)
{
    scanSettleMs = scanSettle;
    currentPeriodMs = currentPeriod;
}

// Stops any worker the handle holds, then starts routine with a fresh stop flag. It waits until
// the routine has called ArgumentsTaken or returned, so arg may point at the caller's stack. The
// promise is shared with the lambda so it lives until both sides are done. Returns -1 for null
// arguments or when the thread cannot be created.
int StartWifiThread(WifiThread* id, WifiRoutine routine, void* arg)
{
    if (id == nullptr || routine == nullptr) {
        return -1;
    }
    cancel_pthread_with_check(id);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::promise<void>>();
    std::future<void> taken = started->get_future();
    try {
        id->thread = std::thread([stop, routine, arg, started] {
            tStop = stop;
            tStarted = started.get();
            routine(arg);
            ArgumentsTaken();
            tStop.reset();
        });
    } catch (const std::system_error&) {
        return -1;
    }
    id->stop = stop;
    // The worker reads its argument before the caller may change it.
    taken.wait();
    return 0;
}

// Sets the stop flag under sleepMtx, so a WifiSleep between its check and its wait cannot miss the
// wake-up. It then wakes every sleeper, each of which rechecks its own flag, and joins. Returns 0
// also when nothing runs.
int cancel_pthread_with_check(WifiThread* id)
{
    if (id == nullptr || !id->running()) {
        return 0;
    }
    {
        std::lock_guard lock(sleepMtx);
        if (id->stop) {
            id->stop->store(true);
        }
    }
    sleepCv.notify_all();
    id->thread.join();
    id->stop.reset();
    return 0;
}

// False on any thread that StartWifiThread did not start.
bool WifiStopRequested() { return tStop && tStop->load(); }

// Returns true after the full wait and false as soon as this worker's stop is requested.
bool WifiSleep(unsigned ms)
{
    std::unique_lock lock(sleepMtx);
    return !sleepCv.wait_for(lock, std::chrono::milliseconds(ms), [] { return WifiStopRequested(); });
}

// An fgets-like read that ends at '\n' or '\r' without storing it. After size characters it
// returns the first size - 1: size 4 on "abcdef" gives "abc", and the next call starts at 'e'. On
// "\r\n" the next call returns an empty line. EOF with nothing read gives null.
char* mfgets(char* buf, int size, FILE* stream)
{
    if (buf == nullptr || size <= 0 || stream == nullptr) {
        return nullptr;
    }
    int count = 0;
    for (;;) {
        const int c = std::fgetc(stream);
        if (c == EOF) {
            buf[std::min(count, size - 1)] = '\0';
            return count == 0 ? nullptr : buf;
        }
        if (c == '\n' || c == '\r') {
            buf[std::min(count, size - 1)] = '\0';
            return buf;
        }
        if (count < size) {
            buf[count] = static_cast<char>(c);
        }
        ++count;
        if (count == size) {
            buf[size - 1] = '\0';
            return buf;
        }
    }
}

// With n = 5, -70 gives 30 * 4 / 45 = 2.67, truncated to 2; -100 gives 0 and -55 gives 4.
int calcsignallevel(int rssi, int n)
{
    if (rssi <= kRssiFloor) {
        return 0;
    }
    if (rssi >= kRssiFull) {
        return n - 1;
    }
    return static_cast<int>(static_cast<float>(rssi - kRssiFloor) * static_cast<float>(n - 1) / kRssiSpan);
}

// Open networks accept any password, null included. Otherwise the password needs 8 to 63
// characters and no quotes, tab, CR or LF, because the psk is passed inside double quotes and
// stored in a tab-separated line.
bool WifiPasswordAcceptable(const char* password, bool encrypted)
{
    if (!encrypted) {
        return true;
    }
    if (password == nullptr) {
        return false;
    }
    const std::string_view pw(password);
    return pw.size() >= kPskMin && pw.size() <= kPskMax && pw.find_first_of("\"'\t\r\n") == std::string_view::npos;
}

// Escapes quote, backslash, ESC, newline, CR and tab, keeps other printable ASCII, and writes any
// other byte as \xhh in lower-case hex. The result holds no tab or newline, so it fits a saved
// line; WifiDecodeSsid reverses it.
std::string WifiEncodeSsid(std::string_view raw)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char ch : raw) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\033': out += "\\e"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c >= 32 && c < 127) {
                out += static_cast<char>(c);
            } else {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        }
    }
    return out;
}

std::string WifiDecodeSsid(std::string_view escaped)
{
    std::string out;
    for (size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c != '\\' || i + 1 == escaped.size()) {
            out += c;
            continue;
        }
        const char e = escaped[++i];
        switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'e': out += '\033'; break;
        case 'x':
            if (i + 2 < escaped.size() && std::isxdigit(static_cast<unsigned char>(escaped[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(escaped[i + 2]))) {
                out += static_cast<char>(std::stoi(std::string(escaped.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                out += e;
            }
            break;
        default: out += e;
        }
    }
    return out;
}

// Parses every line, drops the excluded network, sorts, moves WPA networks ahead, keeps the first
// kWifiMaxNetworks and converts them to items.
std::vector<NetInfoItem> FilterScanTable(std::string_view scanResult, const NetInfoItem* exclude)
{
    std::vector<ScanLine> kept;
    for (std::string_view line : SplitLines(scanResult)) {
        ScanLine s;
        if (ParseScanLine(line, s) && (exclude == nullptr || !SameNetwork(s, *exclude))) {
            kept.push_back(std::move(s));
        }
    }
    // Text order of the line from the signal field on, then of the whole line.
    std::sort(kept.begin(), kept.end(), [](const ScanLine& a, const ScanLine& b) {
        // The key compares by characters, not by number: "-48..." sorts before "-71...", and
        // "-100..." sorts before both.
        const std::string_view ka = a.line.substr(static_cast<size_t>(a.signal.data() - a.line.data()));
        const std::string_view kb = b.line.substr(static_cast<size_t>(b.signal.data() - b.line.data()));
        return ka != kb ? ka < kb : a.line < b.line;
    });
    // The partition is stable, so each group keeps the sort order; lines accepted only through a
    // shorter "[WP" flag follow the [WPA ones.
    std::stable_partition(kept.begin(), kept.end(), [](const ScanLine& s) { return HasFlagBeforeEss(s.flags, "WPA"); });
    if (kept.size() > static_cast<size_t>(kWifiMaxNetworks)) {
        kept.resize(kWifiMaxNetworks);
    }
    std::vector<NetInfoItem> items(kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        // The BSSID is cut to 17 characters before copying.
        CopyText(items[i].szBssid, sizeof items[i].szBssid, kept[i].bssid.substr(0, kBssidChars));
        items[i].bLevel = static_cast<uint8_t>(LevelOf(kept[i].signal));
        items[i].bEncrypt = EncryptOf(kept[i].line);
        CopyText(items[i].szSsid, sizeof items[i].szSsid, kept[i].ssid);
    }
    return items;
}

// Only the first line naming each key counts. wpa_state's value must begin with COMPLETED, and
// ip_address must open its line. So "wpa_state=COMPLETED" together with an "ip_address=..." line
// gives true, and a status without an address gives false.
bool StatusShowsConnected(std::string_view status)
{
    bool completed = false;
    bool address = false;
    bool stateSeen = false;
    bool addressSeen = false;
    for (std::string_view line : SplitLines(status)) {
        if (!stateSeen && line.find("wpa_state") != std::string_view::npos) {
            stateSeen = true;
            const auto f = SplitFields(line, '=');
            completed = f.size() > 1 && f[1].substr(0, 9) == "COMPLETED";
        }
        if (!addressSeen && line.find("ip_address") != std::string_view::npos) {
            addressSeen = true;
            address = line.substr(0, 10) == "ip_address";
        }
    }
    return completed && address;
}

// Returns 0 with the list replaced, 1 when the scan command fails or a stop cuts the settle wait,
// and 3 when nothing passes the filter. bScanDone is cleared first and set only on success;
// lNetCount is updated even when the old list is kept.
int get_network_info()
{
    NetInfo.bScanDone = 0;
    std::string out;
    if (RunTool({"wpa_cli", "scan"}, out) != 0) {
        std::perror("wpa_cli scan");
        return 1;
    }
    // The scan needs time to finish before its results are read.
    if (!WifiSleep(scanSettleMs)) {
        return 1;
    }
    if (RunTool({"wpa_cli", "scan_result"}, out) != 0) {
        // An unreadable result counts as empty and so ends in 3.
        out.clear();
    }
    const bool connected = NetInfo.bConnected != 0;
    const NetInfoItem current = GetCurrentNetInfo();
    // While connected, the network in use is left out of the list.
    std::vector<NetInfoItem> items = FilterScanTable(out, connected ? &current : nullptr);
    NetInfo.lNetCount = static_cast<int32_t>(items.size());
    if (items.empty()) {
        std::printf("No AP was found!\n");
        return 3;
    }
    {
        std::lock_guard lock(stateMtx);
        scanArray = std::make_shared<const std::vector<NetInfoItem>>(std::move(items));
    }
    NetInfo.bScanDone = 1;
    return 0;
}

void* thread_wifi_fetch_network_info(void*)
{
    // Takes no argument, so the starter is released at once.
    ArgumentsTaken();
    get_network_info();
    return nullptr;
}

// Refreshes the level and encryption of the network in use every currentPeriodMs while connected.
// bOpenWlan is read only once: if Wi-Fi was on at start, the loop runs until a stop; otherwise it
// does not run at all.
void* thread_wifi_get_curr_network_info(void*)
{
    UserInfo user{};
    GetTable_UserInfo(&user);
    ArgumentsTaken();
    while (user.bOpenWlan != 0 && WifiSleep(currentPeriodMs)) {
        std::string out;
        if (RunTool({"wpa_cli", "scan"}, out) != 0) {
            std::perror("wpa_cli scan");
            continue;
        }
        // bConnected is checked again after scan_result, because the link may drop while the tool
        // runs.
        if (NetInfo.bConnected == 0 || RunTool({"wpa_cli", "scan_result"}, out) != 0 || NetInfo.bConnected == 0) {
            continue;
        }
        const NetInfoItem current = GetCurrentNetInfo();
        for (std::string_view line : SplitLines(out)) {
            ScanLine s;
            if (ParseScanLine(line, s) && SameNetwork(s, current)) {
                // Only these two fields are written, under the lock, so a SetCurrentNetInfo made
                // in between keeps its BSSID and SSID.
                std::lock_guard lock(stateMtx);
                currentNet.bLevel = static_cast<uint8_t>(LevelOf(s.signal));
                currentNet.bEncrypt = EncryptOf(s.line);
                break;
            }
        }
    }
    return nullptr;
}

// Replaces supplicant network 0 with the item; the old entry is removed even when the password is
// refused. Tool results are not checked: 0 only means the commands were issued, and
// check_network_connect tells whether the link came up. DHCP is skipped when a stop is requested.
int connect_to_network(const NetInfoItem* item, const char* password)
{
    RunTool({"wpa_cli", "remove_network", "0"});
    if (item == nullptr || !WifiPasswordAcceptable(password, item->bEncrypt != 0)) {
        std::printf("connect_to_network() password refused\r\n");
        return -1;
    }
    RunTool({"wpa_cli", "add_network"});
    // The SSID goes to the supplicant as its bytes in hexadecimal, which it takes
    // literally whatever they hold.
    std::string hex;
    // Each byte becomes two lower-case hex digits, so "ab" becomes "6162".
    for (const char c : std::string_view(item->szSsid)) {
        static constexpr char kHex[] = "0123456789abcdef";
        hex += kHex[static_cast<unsigned char>(c) >> 4];
        hex += kHex[static_cast<unsigned char>(c) & 15];
    }
    std::printf("connect_to_network() buffer : wpa_cli set_network 0 ssid %s \r\n", hex.c_str());
    RunTool({"wpa_cli", "set_network", "0", "ssid", hex});
    if (item->bEncrypt != 0) {
        // The quotes make wpa_cli take the text as a passphrase; WifiPasswordAcceptable has
        // already refused any quote inside it.
        RunTool({"wpa_cli", "set_network", "0", "psk", "\"" + std::string(password) + "\""});
    } else {
        RunTool({"wpa_cli", "set_network", "0", "key_mgmt", "NONE"});
    }
    RunTool({"wpa_cli", "select_network", "0"});
    RunTool({"wpa_cli", "enable_network", "0"});
    if (!WifiStopRequested()) {
        RunTool({"udhcpc", "-i", "wlan0", "-n", "-q", "-t15", "-T2", "-A1"});
    }
    return 0;
}

int RemoveSupplicantNetwork() { return RunTool({"wpa_cli", "remove_network", "0"}); }

// bChecked is 0 while bConnected changes, so a reader that sees 1 gets a finished result. When
// wpa_cli fails, both flags keep their values and its status is returned.
int check_network_connect()
{
    std::string out;
    const int status = RunTool({"wpa_cli", "status"}, out);
    if (status != 0) {
        std::printf("vsystem failed, line:%d \n", 445);
        return status;
    }
    NetInfo.bChecked = 0;
    NetInfo.bConnected = StatusShowsConnected(out) ? 1 : 0;
    NetInfo.bChecked = 1;
    return 0;
}

// Copies the item and password before ArgumentsTaken, because request points into the caller's
// memory, which may change once StartWifiThread returns. The buffer is one byte larger than
// strncpy may fill, so it stays terminated.
void* thread_connect_network(void* arg)
{
    const auto* request = static_cast<const WifiConnectRequest*>(arg);
    NetInfoItem item{};
    char password[kWifiPasswordBuffer + 1] = {};
    if (request != nullptr && request->pItem != nullptr) {
        item = *request->pItem;
    }
    if (request != nullptr && request->pPassword != nullptr) {
        std::strncpy(password, request->pPassword, kWifiPasswordBuffer);
    }
    ArgumentsTaken();
    connect_to_network(&item, password);
    if (!WifiStopRequested()) {
        check_network_connect();
    }
    return nullptr;
}

// Returns 1 once the file is rewritten and 0 otherwise. For an open network the caller's buffer is
// overwritten with "*" (so it must hold two bytes), and that is what is stored. An entry with the
// same BSSID and SSID is replaced whatever its encryption flag, and the new line goes last. Only a
// new network drops the oldest lines when the file holds kWifiMaxSavedLines or more.
int save_network_config(NetInfoItem item, char* password)
{
    if (password == nullptr) {
        return 0;
    }
    if (item.bEncrypt == 0) {
        std::strcpy(password, "*");
    }
    if (!WifiPasswordAcceptable(password, item.bEncrypt != 0)) {
        return 0;
    }
    std::vector<SavedLine> lines;
    if (!ReadSavedLines(lines)) {
        std::perror("total popen");
        return 0;
    }
    const size_t before = lines.size();
    std::erase_if(lines, [&](const SavedLine& l) { return MatchesSaved(l, item, false); });
    if (lines.size() == before) {
        // A new network into a full file: the oldest lines make room.
        while (lines.size() >= static_cast<size_t>(kWifiMaxSavedLines)) {
            lines.erase(lines.begin());
        }
    }
    const std::tm t = GetDeviceTime();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    std::ostringstream line;
    line << item.szBssid << '\t' << static_cast<int>(item.bLevel) << '\t' << static_cast<int>(item.bEncrypt) << '\t'
         << password << '\t' << WifiEncodeSsid(item.szSsid) << '\t' << stamp;
    lines.push_back({line.str()});
    return WriteSavedLines(lines) ? 1 : 0;
}

// Removes every line for the item's BSSID and SSID and rewrites the file only when a line was
// removed. Always returns 1, even when the write fails.
int delete_network_item(NetInfoItem item)
{
    std::vector<SavedLine> lines;
    if (!ReadSavedLines(lines) || lines.empty()) {
        return 1;
    }
    const size_t before = lines.size();
    std::erase_if(lines, [&](const SavedLine& l) { return MatchesSaved(l, item, false); });
    if (lines.size() != before) {
        WriteSavedLines(lines);
    }
    return 1;
}

// Copies the stored password of the first line matching BSSID, SSID and encryption flag into buf,
// cut to size - 1, and returns 1. With no match buf is emptied; when the file cannot be read, buf
// is left as it was.
int check_if_network_saved(NetInfoItem item, char* buf, int size)
{
    if (buf == nullptr || size <= 0) {
        return 0;
    }
    std::vector<SavedLine> lines;
    if (!ReadSavedLines(lines)) {
        std::perror("[check_if_network_saved]popen");
        return 0;
    }
    for (const SavedLine& l : lines) {
        if (MatchesSaved(l, item, true)) {
            CopyText(buf, static_cast<size_t>(size), l.fields()[3]);
            return 1;
        }
    }
    buf[0] = '\0';
    return 0;
}
