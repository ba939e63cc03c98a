// The Wi-Fi client against a fake wpa_cli/udhcpc: signal bars, the line reader,
// the scan table rules, the status check, the argument vectors of a connect, the
// saved-networks file and the stopping of workers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "net/appwifi.h"

namespace fs = std::filesystem;

namespace {

// Guards calls, because connect workers invoke the runner from their own threads.
std::mutex callsMtx;
// Every argument vector passed to the runner, in order, so tests can check exactly what would have
// been run.
std::vector<std::vector<std::string>> calls;
std::string scanResult;
std::string statusText;
// Returned for a scan call as a wait status: 1 << 8 means exit code 1.
int scanStatus = 0;
// While this is set, a udhcpc call does not return until a stop is requested, which holds a
// connect worker in the middle of its sequence.
std::atomic<bool> udhcpcBlocks{false};

// Runs nothing. It records the argument vector, clears the output, and fills it with scan_result
// or status text according to argv[1]. It returns 0 except for scan, which returns scanStatus.
int FakeRunner(const std::vector<std::string>& argv, std::string& output)
{
    {
        std::lock_guard lock(callsMtx);
        calls.push_back(argv);
    }
    output.clear();
    if (argv.size() >= 2 && argv[1] == "scan") return scanStatus;
    if (argv.size() >= 2 && argv[1] == "scan_result") output = scanResult;
    if (argv.size() >= 2 && argv[1] == "status") output = statusText;
    if (argv[0] == "udhcpc") {
        while (udhcpcBlocks && !WifiStopRequested()) WifiSleep(10);
    }
    return 0;
}

// snprintf cuts BSSID and SSID to their fields and always terminates them.
NetInfoItem Item(const char* bssid, const char* ssid, int encrypt, int level = 3)
{
    NetInfoItem item{};
    std::snprintf(item.szBssid, sizeof item.szBssid, "%s", bssid);
    std::snprintf(item.szSsid, sizeof item.szSsid, "%s", ssid);
    item.bEncrypt = static_cast<uint8_t>(encrypt);
    item.bLevel = static_cast<uint8_t>(level);
    return item;
}

// One tab-separated row of scan results: BSSID, a fixed frequency of 2437, signal, flags and SSID.
std::string Line(const std::string& bssid, int signal, const std::string& flags, const std::string& ssid)
{
    return bssid + "\t2437\t" + std::to_string(signal) + "\t" + flags + "\t" + ssid + "\n";
}

// The header row of the scan table, which the filter must skip.
constexpr const char* kHeader = "bssid / frequency / signal level / flags / ssid\n";

class WifiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One directory per process. SetUp and TearDown both remove it, so every test starts
        // empty.
        dir_ = fs::temp_directory_path() / ("wifi_test_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "wifi" / "network_save").string();
        // config_path points into path_, which lives as long as the fixture does. The wifi
        // directory itself does not exist yet and is left for the save to create.
        config_path = path_.c_str();
        SetWifiToolRunner(FakeRunner);
        SetWifiDelays(0, 1);
        calls.clear();
        scanResult.clear();
        statusText.clear();
        scanStatus = 0;
        // The status flags are cleared so that the status tests see only what their own check
        // sets.
        NetInfo.bChecked = 0;
        NetInfo.bConnected = 0;
    }
    void TearDown() override
    {
        SetWifiToolRunner(nullptr);
        fs::remove_all(dir_);
    }
    // The saved-networks file one line at a time, without the line ends.
    std::vector<std::string> FileLines() const
    {
        std::ifstream in(path_);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    fs::path dir_;
    std::string path_;
};

TEST(WifiUnits, SignalBars)
{
    const struct {
        int rssi, bars;
    } cases[] = {{-120, 0}, {-100, 0}, {-89, 0}, {-88, 1}, {-78, 1}, {-77, 2},
                 {-67, 2},  {-66, 3},  {-56, 3}, {-55, 4}, {-30, 4}};
    // A bar is added every 11 dB from -88 upward: -89 gives 0, -88 gives 1, -77 gives 2, -66 gives
    // 3 and -55 gives 4, and the result never exceeds 4 even at -30.
    for (const auto& c : cases) EXPECT_EQ(calcsignallevel(c.rssi, 5), c.bars) << c.rssi;
}

// mfgets returns lines without their end. A CR also ends a line, so CR LF yields an extra empty
// line. A buffer of size n holds n - 1 characters, and the next character is dropped.
TEST(WifiUnits, LineReader)
{
    const struct {
        const char* input;
        int size;
        std::vector<std::string> lines;   // what successive calls give until null
    } cases[] = {
        {"ab\ncd", 8, {"ab", "cd"}},
        {"ab\r\ncd\n", 8, {"ab", "", "cd"}},
        {"abcdefgh\n", 4, {"abc", "efg", ""}},   // each size-th character is lost
        {"", 8, {}},
        {"\n", 8, {""}},
    };
    for (const auto& c : cases) {
        // An empty input is read from an empty tmpfile, because POSIX lets fmemopen fail on a zero
        // size.
        FILE* f = std::strlen(c.input) == 0 ? std::tmpfile()
                                            : fmemopen(const_cast<char*>(c.input), std::strlen(c.input), "r");
        ASSERT_NE(f, nullptr);
        std::vector<std::string> got;
        char buf[64];
        while (mfgets(buf, c.size, f) != nullptr) got.push_back(buf);
        std::fclose(f);
        EXPECT_EQ(got, c.lines) << c.input;
    }
}

TEST(WifiUnits, SsidEscapesRoundTrip)
{
    const std::string raw[] = {"plain", "it's", "a;b", "$(touch x)", "`id`", "new\nline", "tab\there",
                               "back\\slash", "\"q\"", "caf\xc3\xa9", std::string(40, 'L'), ""};
    for (const std::string& r : raw) {
        // The encoded SSID must contain no tab, CR or LF, which separate the fields and lines of
        // the saved file, and must decode back to the same bytes.
        const std::string e = WifiEncodeSsid(r);
        EXPECT_EQ(e.find_first_of("\t\n\r"), std::string::npos) << r;
        EXPECT_EQ(WifiDecodeSsid(e), r) << e;
    }
}

TEST(WifiUnits, PasswordRules)
{
    static const std::string k63(63, 'a');
    const struct {
        const char* pw;
        bool encrypted, ok;
    } cases[] = {{"12345678", true, true},   {"1234567", true, false},   {k63.c_str(), true, true},
                 {"abc\"defgh", true, false}, {"abc'defgh", true, false}, {"abc\tdefgh", true, false},
                 {"abcdefgh\n", true, false}, {"abcdefgh\r", true, false}, {"", false, true}};
    // An encrypted network needs 8 to 63 characters with no double quote, single quote, tab, CR or
    // LF. An open network accepts an empty password.
    for (const auto& c : cases) EXPECT_EQ(WifiPasswordAcceptable(c.pw, c.encrypted), c.ok) << c.pw;
    // Sixty-four characters is one too many.
    EXPECT_FALSE(WifiPasswordAcceptable(std::string(64, 'a').c_str(), true));
}

TEST(WifiUnits, ScanTableFilteredAndSorted)
{
    std::string table = kHeader;
    table += Line("00:00:00:00:00:01", -70, "[WPA2-PSK-CCMP][ESS]", "wpa-70");
    table += Line("00:00:00:00:00:02", -45, "[WPS][ESS]", "open-wps");
    // Rows are kept only when their flags begin with [WP, meaning WPA or WPS. This drops WEP, a
    // row whose flags merely begin [ESS], and a row whose only [WPA] is in its name.
    table += Line("00:00:00:00:00:03", -40, "[WEP][ESS]", "wep");            // no WP.. flag
    table += Line("00:00:00:00:00:04", -50, "[WPA2-PSK-CCMP][ESS]", "");     // no SSID
    table += Line("00:00:00:00:00:05", -50, "[WPA-PSK-TKIP][ESS]", "wpa-50");
    table += Line("00:00:00:00:00:06", -60, "[ESS]", "[WPA][ESS]");          // flag only in the name
    table += Line("00:00:00:00:00:07", -65, "[ESS][WPA2-PSK-CCMP]", "ess-first");
    // The scan text spells byte 0x01 as a backslash escape, and the filter decodes it to the byte.
    table += Line("00:00:00:00:00:08", -90, "[WPA2-PSK-CCMP][ESS]", "x\\x01y");
    // Encrypted rows come first, and each group is ordered by the signal's text: "-50" sorts
    // before "-70" and "-90". Rows with an empty SSID are dropped, and levels come from the signal
    // bars, so -50 gives 4 and -70 gives 2.
    const auto items = FilterScanTable(table, nullptr);
    std::vector<std::string> ssids;
    for (const auto& i : items) ssids.push_back(i.szSsid);
    // WPA first, each group in text order of "-50..." < "-70..." < "-90...".
    EXPECT_EQ(ssids, (std::vector<std::string>{"wpa-50", "wpa-70", "x\x01y", "open-wps"}));
    EXPECT_EQ(items[0].bEncrypt, 1);
    EXPECT_EQ(items[0].bLevel, 4);
    EXPECT_EQ(items[1].bLevel, 2);
    EXPECT_EQ(items[3].bEncrypt, 0);
    EXPECT_STREQ(items[3].szBssid, "00:00:00:00:00:02");

    // The network in use is left out.
    const NetInfoItem current = Item("00:00:00:00:00:01", "wpa-70", 1);
    // The current network, matched here on BSSID and SSID, is removed from the table.
    const auto without = FilterScanTable(table, &current);
    ASSERT_EQ(without.size(), 3u);
    for (const auto& i : without) EXPECT_STRNE(i.szSsid, "wpa-70");
}

TEST(WifiUnits, ScanTableKeepsThirtyAndCutsLongNames)
{
    std::string table = kHeader;
    for (int i = 0; i < 40; ++i) {
        char bssid[18];
        std::snprintf(bssid, sizeof bssid, "00:00:00:00:01:%02d", i);
        // Ten open rows come first in the text and thirty WPA rows follow. Each name is 33 to 40
        // characters long.
        table += Line(bssid, -60, i < 10 ? "[WPS][ESS]" : "[WPA2-PSK-CCMP][ESS]",
                      std::string(33 + i % 8, static_cast<char>('a' + i % 26)));
    }
    const auto items = FilterScanTable(table, nullptr);
    // At most thirty rows are kept. Since encrypted rows sort first, all thirty are WPA, and each
    // name is cut to 32 characters.
    ASSERT_EQ(items.size(), 30u);
    for (const auto& i : items) {
        EXPECT_EQ(i.bEncrypt, 1);   // the 30 WPA networks come before the 10 open ones
        EXPECT_EQ(std::strlen(i.szSsid), 32u);
    }
}

TEST(WifiUnits, StatusCheck)
{
    const struct {
        const char* text;
        bool connected;
    } cases[] = {
        {"wpa_state=COMPLETED\nip_address=10.0.0.2\n", true},
        {"wpa_state=COMPLETED\n", false},
        {"wpa_state=SCANNING\nip_address=10.0.0.2\n", false},
        {"id=0\nwpa_state=COMPLETED\naddress=aa\nip_address=1.2.3.4\n", true},
        {"", false},
    };
    // Connected means that wpa_state=COMPLETED and an ip_address line are both present. A line
    // starting address= does not count as an IP address.
    for (const auto& c : cases) EXPECT_EQ(StatusShowsConnected(c.text), c.connected) << c.text;
}

TEST_F(WifiTest, StatusCheckSetsFlagsOrLeavesThemOnFailure)
{
    statusText = "wpa_state=COMPLETED\nip_address=10.0.0.2\n";
    EXPECT_EQ(check_network_connect(), 0);
    EXPECT_EQ(NetInfo.bConnected, 1);
    EXPECT_EQ(NetInfo.bChecked, 1);
    // The plus sign turns the lambda into a plain function pointer. 127 << 8 is the wait status of
    // exit code 127.
    SetWifiToolRunner(+[](const std::vector<std::string>&, std::string&) { return 127 << 8; });
    NetInfo.bChecked = 0;
    // When the status command fails, the check returns nonzero and leaves both flags as they were.
    EXPECT_NE(check_network_connect(), 0);
    EXPECT_EQ(NetInfo.bChecked, 0);
    EXPECT_EQ(NetInfo.bConnected, 1);
}

TEST_F(WifiTest, ScanPublishesOrKeepsTheLastArray)
{
    scanResult = std::string(kHeader) + Line("00:00:00:00:00:01", -60, "[WPA2-PSK-CCMP][ESS]", "one");
    // A scan with at least one usable row publishes a new array and sets bScanDone.
    ASSERT_EQ(get_network_info(), 0);
    EXPECT_EQ(NetInfo.bScanDone, 1);
    const NetItemArray first = GetNetItemArray();
    ASSERT_EQ(first->size(), 1u);

    scanResult = kHeader;
    // A table holding only the header returns 3 and sets the count to zero, but keeps the array
    // that was published last.
    EXPECT_EQ(get_network_info(), 3);
    EXPECT_EQ(NetInfo.bScanDone, 0);
    EXPECT_EQ(NetInfo.lNetCount, 0);
    EXPECT_EQ(GetNetItemArray(), first);

    // A scan command that exits with code 1 makes get_network_info return 1.
    scanStatus = 1 << 8;
    EXPECT_EQ(get_network_info(), 1);
}

TEST_F(WifiTest, ConnectHandsSsidAndPasswordAsSingleWords)
{
    // The SSID contains a quote, a semicolon and shell substitutions. Each argument is a separate
    // vector element, so none of them could be interpreted by a shell.
    const NetInfoItem hostile = Item("00:00:00:00:00:09", "a'b;$(touch /tmp/x)`", 1);
    EXPECT_EQ(connect_to_network(&hostile, "pass word1"), 0);
    std::vector<std::string> ssidCall, pskCall;
    for (const auto& c : calls) {
        if (c.size() == 5 && c[3] == "ssid") ssidCall = c;
        if (c.size() == 5 && c[3] == "psk") pskCall = c;
    }
    ASSERT_FALSE(ssidCall.empty());
    // The SSID's bytes in hexadecimal, which the supplicant takes literally.
    std::string decoded;
    // Two hex digits at a time back to bytes, which must equal the SSID exactly.
    for (size_t i = 0; i + 1 < ssidCall[4].size(); i += 2)
        decoded += static_cast<char>(std::stoi(ssidCall[4].substr(i, 2), nullptr, 16));
    EXPECT_EQ(decoded, hostile.szSsid);
    // The password is wrapped in double quotes and stays a single argument even though it contains
    // a space.
    EXPECT_EQ(pskCall[4], "\"pass word1\"");
    EXPECT_EQ(calls.back()[0], "udhcpc");

    // A refused password configures nothing but the removal of the old network.
    calls.clear();
    // A refused password stops after remove_network 0, so no new network is configured and no DHCP
    // client is started.
    EXPECT_EQ(connect_to_network(&hostile, "short"), -1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"wpa_cli", "remove_network", "0"}));

    calls.clear();
    const NetInfoItem open = Item("00:00:00:00:00:0a", "cafe", 0);
    connect_to_network(&open, "");
    bool keyMgmt = false;
    // An open network is configured with key_mgmt NONE rather than with a psk.
    for (const auto& c : calls) keyMgmt |= c.size() == 5 && c[3] == "key_mgmt" && c[4] == "NONE";
    EXPECT_TRUE(keyMgmt);
}

TEST_F(WifiTest, SavedFileRules)
{
    const NetInfoItem a = Item("00:00:00:00:00:01", "home\tnet\n", 1, 3);
    const NetInfoItem b = Item("00:00:00:00:00:02", "cafe", 0, 2);
    char pw[32] = "secret-pass";
    // Saving creates the wifi directory with mode 0700 and the file with mode 0600.
    ASSERT_EQ(save_network_config(a, pw), 1);
    struct stat st{};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(fs::path(path_).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    char openPw[32] = "ignored";
    ASSERT_EQ(save_network_config(b, openPw), 1);
    // For an open network, the caller's password buffer is overwritten with "*", and that is what
    // gets saved.
    EXPECT_STREQ(openPw, "*");
    auto lines = FileLines();
    ASSERT_EQ(lines.size(), 2u);
    // A line is made of BSSID, level, encryption, password and SSID, separated by tabs and
    // followed by more fields.
    EXPECT_EQ(lines[1].substr(0, 29), "00:00:00:00:00:02\t2\t0\t*\tcafe\t");

    // Looking up: exact fields; a prefix of the name or another BSSID is not it.
    char got[32] = "x";
    // A lookup matches on BSSID and the full SSID, and on success copies out the saved password.
    EXPECT_EQ(check_if_network_saved(a, got, sizeof got), 1);
    EXPECT_STREQ(got, "secret-pass");
    const NetInfoItem prefix = Item("00:00:00:00:00:01", "home", 1);
    EXPECT_EQ(check_if_network_saved(prefix, got, sizeof got), 0);
    // A lookup that finds nothing leaves the password buffer empty.
    EXPECT_STREQ(got, "");
    const NetInfoItem otherBssid = Item("00:00:00:00:00:03", "home\tnet\n", 1);
    EXPECT_EQ(check_if_network_saved(otherBssid, got, sizeof got), 0);

    // Saving again moves the line to the end and deletes nothing else.
    char pw2[32] = "new-secret";
    // Saving a network that is already present removes its old line and appends a new one, so the
    // file still has two lines.
    ASSERT_EQ(save_network_config(a, pw2), 1);
    lines = FileLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 17), "00:00:00:00:00:02");
    EXPECT_NE(lines[1].find("\tnew-secret\t"), std::string::npos);

    // A refused password saves nothing.
    char bad[32] = "bad\"quote";
    // A password that is refused returns 0 and changes nothing in the file.
    EXPECT_EQ(save_network_config(Item("00:00:00:00:00:04", "x", 1), bad), 0);
    EXPECT_EQ(FileLines().size(), 2u);

    // Deleting removes only the lines of the matching network.
    EXPECT_EQ(delete_network_item(a), 1);
    lines = FileLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 17), "00:00:00:00:00:02");
}

TEST_F(WifiTest, FullFileDropsTheOldestLineForANewNetwork)
{
    fs::create_directories(fs::path(path_).parent_path());
    {
        std::ofstream out(path_);
        // 1000 lines, with each BSSID built from the digits of i: for i = 500 this gives
        // 00:00:00:00:50:00, which matches the known network below.
        for (int i = 0; i < 1000; ++i) out << "00:00:00:00:" << i / 100 << i % 100 / 10 << ":0" << i % 10
                                           << "\t1\t1\tpassword\tnet" << i << "\t2026-01-01 00:00:00\n";
    }
    char pw[32] = "password";
    // One already in the file: replaced, nothing else deleted.
    NetInfoItem known = Item("00:00:00:00:50:00", "net500", 1);
    // A network already in a full file moves to the end and the file stays at 1000 lines.
    ASSERT_EQ(save_network_config(known, pw), 1);
    auto lines = FileLines();
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_NE(lines[0].find("\tnet0\t"), std::string::npos);
    EXPECT_NE(lines[999].find("\tnet500\t"), std::string::npos);
    // A new one: the first line goes.
    ASSERT_EQ(save_network_config(Item("00:00:00:00:99:99", "fresh", 1), pw), 1);
    lines = FileLines();
    ASSERT_EQ(lines.size(), 1000u);
    // A new network in a full file drops the first line, so net0 is gone and net1 comes first.
    EXPECT_NE(lines[0].find("\tnet1\t"), std::string::npos);
    EXPECT_NE(lines[999].find("\tfresh\t"), std::string::npos);
}

TEST_F(WifiTest, WorkersStopOnTheirFlagAndAreJoined)
{
    WifiThread none;
    // A thread that was never started can be cancelled and returns 0.
    EXPECT_EQ(cancel_pthread_with_check(&none), 0);

    udhcpcBlocks = true;
    NetInfoItem item = Item("00:00:00:00:00:01", "net", 1);
    char pw[32] = "password1";
    WifiConnectRequest request{&item, pw};
    // The worker blocks in the fake udhcpc, after its wpa_cli calls and before its status check.
    ASSERT_EQ(StartWifiThread(&thread_id_connect_network, thread_connect_network, &request), 0);
    // The worker has its own copies: the caller may reuse its buffers at once.
    std::memset(&item, 0, sizeof item);
    std::memset(pw, 0, sizeof pw);
    // The buffers have just been zeroed, yet the SSID and psk read below still come from the
    // worker's own copies.
    ASSERT_TRUE(thread_id_connect_network.running());
    // The cancel returns only once the worker has stopped, so calls can be read afterwards without
    // its lock.
    EXPECT_EQ(cancel_pthread_with_check(&thread_id_connect_network), 0);
    EXPECT_FALSE(thread_id_connect_network.running());
    udhcpcBlocks = false;
    std::string ssid, psk;
    bool statusRan = false;
    for (const auto& c : calls) {
        if (c.size() == 5 && c[3] == "ssid") ssid = c[4];
        if (c.size() == 5 && c[3] == "psk") psk = c[4];
        statusRan |= c.size() == 2 && c[1] == "status";
    }
    // 6e6574 is the hex form of the bytes of "net".
    EXPECT_EQ(ssid, "6e6574");
    EXPECT_EQ(psk, "\"password1\"");
    // The worker was stopped inside the blocking udhcpc call, so the status check that comes after
    // it never ran.
    EXPECT_FALSE(statusRan);   // stopped before its status check
}

}  // namespace
