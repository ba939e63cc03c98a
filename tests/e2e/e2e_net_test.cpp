// The screens of the network and cloud link on a board instance, each run from its
// window by screentool and driven as the operator does: the Network Setting screen
// against the board's 4G module, the WLAN screen against the board's access points
// through the wpa_cli and udhcpc stand-ins, the GPS switch, the user screens and the
// binding pages. Pictures go to BUILD/shots/net_*.png.
#include "e2e_fixture.h"

#include "sim/control.h"
#include "sim/modem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr auto kStartLimit = std::chrono::seconds(90);
constexpr auto kStepLimit = std::chrono::seconds(40);
constexpr auto kTapLimit = std::chrono::seconds(10);

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Where the finger goes for a character on the on-screen keyboard (lower-case
// letters and digits) and for its Enter key.
std::pair<int, int> KeyCentre(char c)
{
    static const std::string rows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const int left[] = {50, 50, 84, 154};
    for (int r = 0; r < 4; ++r) {
        const size_t at = rows[r].find(c);
        if (at != std::string::npos) return {left[r] + 70 * static_cast<int>(at) + 35, 123 + 70 * r + 35};
    }
    return {574 + 87, 403 + 35};   // Enter
}

class NetScreen {
public:
    explicit NetScreen(const std::function<void(ParameterPart&)>& tune = {}) : inst_(tune), board_(inst_.board()) {}
    ~NetScreen()
    {
        if (inst_.LauncherPid() > 0) {
            PressKey(board_, "RESET");
            inst_.WaitFusecore(std::chrono::seconds(20));
        }
    }
    sim::Board& board() { return board_; }
    Instance& inst() { return inst_; }
    bool Start(const std::string& window)
    {
        if (!inst_.StartProgram(BuildDir() + "/tests/screentool", {window})) return false;
        const bool up = WaitFor([&] { return Saw("WINDOW " + window) && KeypadRead(); }, kStartLimit);
        shown_ = LcdStill(board_);
        return up;
    }
    bool KeypadRead()
    {
        return board_.request_log().text().find("ioctl /dev/platkey 0x8008F060") != std::string::npos;
    }
    std::string Output() const { return inst_.FusecoreOutput(); }
    bool Saw(const std::string& text) const { return Output().find(text) != std::string::npos; }
    size_t Count(const std::string& text) const
    {
        const std::string out = Output();
        size_t n = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
        return n;
    }
    bool WaitOutput(const std::string& text, std::chrono::seconds limit = kStepLimit)
    {
        return WaitFor([&] { return Saw(text); }, limit);
    }
    bool WaitCount(const std::string& text, size_t n, std::chrono::seconds limit = kStepLimit)
    {
        return WaitFor([&] { return Count(text) >= n; }, limit);
    }
    // A tap and the screen it leads to, once it holds still.
    void Tap(int x, int y)
    {
        ASSERT_EQ(TouchPanel(board_, x, y), "");
        shown_ = LcdStill(board_);
    }
    // One tap that must change what `box` shows, also when the screen rebuilds its
    // touch places (a list refresh) between press and release. False when it did not.
    bool TapChanging(int x, int y, const int* box)
    {
        const std::vector<uint8_t> before = LcdStill(board_);
        if (!TouchPanel(board_, x, y).empty()) return false;
        if (!WaitFor([&] { return LcdChanged(before, board_.compose_lcd(), box) > 0.003; }, kTapLimit)) return false;
        shown_ = LcdStill(board_);
        return true;
    }
    void Key(const std::string& name)
    {
        ASSERT_EQ(PressKey(board_, name), "");
        shown_ = LcdStill(board_);
    }
    // Taps where the keyboard opens, types a text of lower-case letters and digits
    // and presses Enter; the screen after the keyboard.
    void TypeAt(int x, int y, const std::string& text)
    {
        // One tap opens the keyboard, also when a list rebuilds between press and release.
        const std::vector<uint8_t> before = LcdStill(board_);
        ASSERT_EQ(TouchPanel(board_, x, y), "");
        const std::vector<uint8_t> keyboard = LcdNewScreen(board_, before, 0.3);
        ASSERT_FALSE(keyboard.empty()) << "no keyboard";
        // Each key is pressed once the keyboard has shown the one before.
        std::vector<uint8_t> last = LcdStill(board_, keyboard);
        for (const char c : text) {
            const auto [kx, ky] = KeyCentre(c);
            ASSERT_EQ(TouchPanel(board_, kx, ky), "");
            ASSERT_TRUE(WaitFor([&] { return LcdChanged(last, board_.compose_lcd()) > 0; }, kStepLimit)) << c;
            last = LcdStill(board_);
        }
        const auto [ex, ey] = KeyCentre('\n');
        ASSERT_EQ(TouchPanel(board_, ex, ey), "");
        shown_ = LcdStill(board_, LcdNewScreen(board_, keyboard, 0.3));
    }
    void Shot(const std::string& name) { SaveShot(board_, "net_" + name); }
    void Modem(const std::vector<std::string>& words)
    {
        const sim::ControlReply r = sim::ModemControl(board_, words);
        ASSERT_EQ(r.error, "");
    }
    void Wifi(const std::vector<std::string>& words)
    {
        std::vector<std::string> all = {"wifi"};
        all.insert(all.end(), words.begin(), words.end());
        const sim::ControlReply r = sim::RunControl(board_, all);
        ASSERT_EQ(r.error, "");
    }
    std::vector<std::string> ModemReceived()
    {
        std::vector<std::string> out;
        if (sim::Modem* modem = sim::ModemOf(board_)) {
            for (const auto& [ms, line] : modem->received()) out.push_back(line);
        }
        return out;
    }
    bool ModemGot(const std::string& prefix)
    {
        for (const std::string& line : ModemReceived()) {
            if (line.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }

private:
    Instance inst_;
    sim::Board& board_;
    std::vector<uint8_t> shown_;
};

void Open4G(ParameterPart& p) { p.MachineParameter.bOpen4G = 1; }

// The quoted value after "key": in a JSON text ("" when missing).
std::string JsonValue(const std::string& json, const std::string& key)
{
    const size_t at = json.find("\"" + key + "\"");
    const size_t open = at == std::string::npos ? at : json.find('"', json.find(':', at) + 1);
    const size_t close = open == std::string::npos ? open : json.find('"', open + 1);
    return close == std::string::npos ? "" : json.substr(open + 1, close - open - 1);
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The screen below the status line, whose clock may tick.
constexpr int kBelowStatus[4] = {0, 40, 800, 480};

// Row r's right arrow on the row-list screens.
constexpr int kArrowX = 635 + 18;
int RowY(int r) { return 57 + 56 * (r - 1) + 27; }

// ACK, silence (8 s) and a refusal.
TEST(NetScreensEndToEnd, NetworkSettingSavesSendsAndShowsTheModulesVerdict)
{
    NetScreen s(Open4G);
    s.Modem({"apn", "cmnet", "CMCC"});
    ASSERT_TRUE(s.Start("frmSystem4GSetting")) << s.Output();
    s.Shot("setting");
    const struct {
        int row;
        const char* text;
    } rows[] = {{1, "internet"}, {2, "acme"}, {3, "user1"}, {4, "secret99"}};
    for (const auto& r : rows) {
        s.TypeAt(kArrowX, RowY(r.row), r.text);
    }
    s.Shot("setting_typed");
    s.Key("CONFIRM");
    ASSERT_TRUE(s.WaitOutput("btnConfirm_Click Succeed")) << s.Output();
    const std::vector<uint8_t> succeed = LcdStill(s.board());
    s.Shot("setting_succeed");
    const std::string file = s.inst().root() + "/mnt/4GSetting.json";
    const std::string json = ReadFile(file);
    EXPECT_EQ(JsonValue(json, "apn"), "internet") << json;
    EXPECT_EQ(JsonValue(json, "operator"), "acme") << json;
    EXPECT_EQ(JsonValue(json, "user_name"), "user1") << json;
    EXPECT_EQ(JsonValue(json, "password"), "secret99") << json;
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(s.ModemGot("AT+APN=")) << "the module got no settings";
    // The rows in use follow the module's answer to the APN query.
    EXPECT_TRUE(s.WaitOutput("RefreshWindowEx.usedAPN =  cmnet")) << s.Output();
    // A silent module: "Failed" after the 8 s wait.
    s.Modem({"fault", "mute", "APN"});
    const size_t timeouts = s.Count("timeoutCmdRecv");
    s.Key("CONFIRM");
    ASSERT_TRUE(s.WaitCount("timeoutCmdRecv", timeouts + 1)) << s.Output();
    const std::vector<uint8_t> failed = LcdStill(s.board());
    s.Shot("setting_failed");
    EXPECT_GT(LcdChanged(succeed, failed, kBelowStatus), 0.0005) << "the verdict did not change";
    // A module that refuses: "Failed" as for the silent one.
    s.Modem({"fault", "mute", "APN", "off"});
    s.Modem({"apn-answer", "nak"});
    const size_t refusals = s.Count("_this->cmdRet 1");
    s.Key("CONFIRM");
    ASSERT_TRUE(s.WaitCount("_this->cmdRet 1", refusals + 1)) << s.Output();
    EXPECT_LT(LcdChanged(failed, LcdStill(s.board()), kBelowStatus), 0.0005) << "the refusal is not shown as Failed";
    s.Shot("setting_refused");
    EXPECT_EQ(s.Count("btnConfirm_Click Succeed"), 1u);
    // The module went on with the APN it accepted: the page shows it from the first
    // live refresh after a periodic query (every sixth refresh) was answered.
    EXPECT_TRUE(s.WaitOutput("RefreshWindowEx.usedAPN =  internet", std::chrono::seconds(60))) << s.Output();
    LcdStill(s.board());
    s.Shot("setting_apn_in_use");
    // The password shows on neither the screen's output nor anywhere it prints.
    EXPECT_EQ(s.Output().find("secret99"), std::string::npos);
    s.Key("RESET");
    EXPECT_TRUE(s.WaitOutput("LEFT TO frmWorkbench")) << s.Output();
}

// The WLAN screen's places.
constexpr int kSwitchX = 585, kSwitchY = 84;
int ListRowY(int r) { return 225 + 56 * (r - 1) + 27; }
constexpr int kListBox[4] = {100, 225, 644, 479};
constexpr int kSwitchBox[4] = {kSwitchX - 50, kSwitchY - 22, kSwitchX + 50, kSwitchY + 22};
// The WLAN screen's periodic work while switched on: its status check on every window
// pass, the current network's worker every 5 s and a scan started every 8 s. Switched
// off, none may run in a watch that spans the longest of them with a pass to spare.
constexpr auto kWlanQuietWatch = std::chrono::seconds(9);

TEST(NetScreensEndToEnd, WlanListsJoinsSavesForgetsAndStopsWhenSwitchedOff)
{
    NetScreen s;
    s.Wifi({"ap", "add", "home", "bssid=00:11:22:33:44:01", "signal=-50", "psk=homepass1"});
    s.Wifi({"ap", "add", "office", "bssid=00:11:22:33:44:02", "signal=-70", "psk=officepass"});
    s.Wifi({"ap", "add", "cafe", "bssid=00:11:22:33:44:03", "signal=-60", "flags=[WPS][ESS]"});
    ASSERT_TRUE(s.Start("frmSysWifi")) << s.Output();
    const std::string log = s.inst().root() + "/sim/standins.log";
    const std::string saved = s.inst().root() + "/mnt/usr/wifi/network_save";
    s.Shot("wlan_off");
    // Switched off at start: nothing asks the supplicant for networks.
    EXPECT_EQ(ReadFile(log).find("scan_result"), std::string::npos);

    const std::vector<uint8_t> empty = s.board().compose_lcd();
    ASSERT_TRUE(s.TapChanging(kSwitchX, kSwitchY, kSwitchBox)) << ReadFile(log) << s.Output();
    ASSERT_TRUE(WaitFor([&] { return LcdChanged(empty, s.board().compose_lcd(), kListBox) > 0.003; }, kStepLimit))
        << ReadFile(log) << s.Output();
    LcdStill(s.board());
    s.Shot("wlan_list");

    // A wrong key: the link never comes up and nothing is saved.
    s.TypeAt(300, ListRowY(2), "wrongpass1");
    ASSERT_TRUE(WaitFor([&] {
        const std::string l = ReadFile(log);
        const size_t dhcp = l.rfind("udhcpc");
        // The join's own check, then one of the screen's.
        return dhcp != std::string::npos && Occurrences(l.substr(dhcp), "wpa_cli status") >= 2;
    }, kStepLimit));
    LcdStill(s.board());
    s.Shot("wlan_failed");
    EXPECT_EQ(ReadFile(saved).find("office"), std::string::npos);

    // The right key: connected and saved.
    s.TypeAt(300, ListRowY(1), "homepass1");
    ASSERT_TRUE(WaitFor([&] { return ReadFile(saved).find("\thome\t") != std::string::npos; }, kStepLimit))
        << ReadFile(log);
    LcdStill(s.board());
    s.Shot("wlan_connected");
    const std::string line = ReadFile(saved);
    EXPECT_EQ(line.substr(0, 18), "00:11:22:33:44:01\t");
    EXPECT_NE(line.find("\thomepass1\thome\t"), std::string::npos) << line;
    struct stat st{};
    ASSERT_EQ(::stat(saved.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The link goes: the saved line is forgotten.
    s.Wifi({"link", "down"});
    ASSERT_TRUE(WaitFor([&] { return ReadFile(saved).find("home") == std::string::npos; }, kStepLimit));
    LcdStill(s.board());
    s.Shot("wlan_lost");
    s.Wifi({"link", "up"});

    // Switched off: the network removed, and no scan, check or join runs any more.
    ASSERT_TRUE(s.TapChanging(kSwitchX, kSwitchY, kSwitchBox)) << ReadFile(log) << s.Output();
    ASSERT_TRUE(WaitFor([&] {
        const std::string l = ReadFile(log);
        return l.size() > 30 && l.rfind("wpa_cli remove_network 0") > l.rfind("wpa_cli status");
    }, kStepLimit));
    LcdStill(s.board());
    s.Shot("wlan_switched_off");
    const std::string before = ReadFile(log);
    std::this_thread::sleep_for(kWlanQuietWatch);
    const std::string after = ReadFile(log).substr(before.size());
    for (const char* call : {"wpa_cli scan", "status", "set_network", "udhcpc"}) {
        EXPECT_EQ(after.find(call), std::string::npos) << after;
    }
    // No key ever reached the log or the output.
    const std::string all = ReadFile(log);
    for (const char* key : {"homepass1", "wrongpass1"}) {
        EXPECT_EQ(all.find(key), std::string::npos);
        EXPECT_EQ(s.Output().find(key), std::string::npos);
    }
    EXPECT_GE(Occurrences(all, "set_network 0 psk ***"), 2u);
}

// The GPS switch: No leaves the module alone, Yes switches its GPS off; RESET and
// MENU do nothing on the question.
TEST(NetScreensEndToEnd, GpsSwitchNoAndYes)
{
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        NetScreen s([](ParameterPart& p) {
            p.MachineParameter.bOpen4G = 1;
            p.MachineParameter.bOpenGPS = 1;
        });
        ASSERT_TRUE(s.Start("frmGpsSwitch")) << s.Output();
        if (!yes) s.Shot("gps_switch");
        s.Key("MENU");
        s.Key("RESET");
        EXPECT_FALSE(s.Saw("LEFT TO"));
        ASSERT_EQ(TouchPanel(s.board(), yes ? 200 : 600, 334), "");
        ASSERT_TRUE(s.WaitOutput("LEFT TO frmWorkbench")) << s.Output();
        EXPECT_EQ(s.ModemGot("AT+GPSENABLE=OFF"), yes);
    }
}

// Change User Info with the module's ACK, NAK 1, NAK 2 and silence.
TEST(NetScreensEndToEnd, ChangeUserShowsTheModulesVerdictAndKeepsNoPassword)
{
    NetScreen s(Open4G);
    ASSERT_TRUE(s.Start("frmUserInfoChange")) << s.Output();
    s.TypeAt(kArrowX, RowY(1), "alice");
    s.TypeAt(kArrowX, RowY(2), "pw1234");
    s.Shot("user_change");
    const struct {
        const char* answer;   // "mute": the module stays silent
        const char* printed;
    } cases[] = {{"ack", "btnConfirm_Click Succeed"},
                 {"1", "ChangeUserInfo errCode = 1"},
                 {"2", "ChangeUserInfo errCode = 2"},
                 {"mute", "ChangeUserInfo errCode = 0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        if (std::string(c.answer) == "mute") {
            s.Modem({"fault", "mute", "CHANGE_USER"});
        } else {
            s.Modem({"change-user", c.answer});
        }
        const size_t seen = s.Count(c.printed);
        s.Key("CONFIRM");
        ASSERT_TRUE(s.WaitCount(c.printed, seen + 1)) << s.Output();
        LcdStill(s.board());
        s.Shot(std::string("user_change_") + c.answer);
    }
    // The password went with the first request only; the ID with every one.
    size_t withPassword = 0;
    for (const std::string& line : s.ModemReceived()) {
        if (line.rfind("AT+CHANGE_USER=", 0) == 0 && line.find("pw1234") != std::string::npos) ++withPassword;
    }
    EXPECT_EQ(withPassword, 1u);
    EXPECT_EQ(s.Output().find("pw1234"), std::string::npos);
}

// The 4G binding page: a request offered after the page opened, answered with Accept.
TEST(NetScreensEndToEnd, FourGBindingOffersAndAnswersARequest)
{
    NetScreen s(Open4G);
    ASSERT_TRUE(s.Start("frmSys4GBind")) << s.Output();
    s.Shot("bind4g_waiting");
    const std::vector<uint8_t> waiting = s.board().compose_lcd();
    s.Modem({"bind", "user@example"});
    ASSERT_TRUE(WaitFor([&] { return LcdChanged(waiting, s.board().compose_lcd()) > 0.005; }, kStepLimit));
    LcdStill(s.board());
    s.Shot("bind4g_offered");
    ASSERT_EQ(TouchPanel(s.board(), 290, 152), "");
    ASSERT_TRUE(s.WaitOutput("touchBindAccept_Click")) << s.Output();
    ASSERT_TRUE(WaitFor([&] {
        for (const std::string& line : s.ModemReceived()) {
            if (line.rfind("AT+BIND=", 0) == 0 && line.find("accept") != std::string::npos) return true;
        }
        return false;
    }, kStepLimit));
    LcdStill(s.board());
    s.Shot("bind4g_accepted");
}

// The data-server binding page and the app page reach each other by their tabs.
TEST(NetScreensEndToEnd, BindAndAppPagesByTheirTabs)
{
    NetScreen s;
    ASSERT_TRUE(s.Start("frmSysBind")) << s.Output();
    s.Shot("bind");
    s.Tap(100, 72 + 68 + 34);
    ASSERT_TRUE(s.WaitOutput("SWITCH frmSysAPP")) << s.Output();
    LcdStill(s.board());
    s.Shot("app");
    s.Tap(100, 72 + 34);
    ASSERT_TRUE(s.WaitOutput("SWITCH frmSysBind")) << s.Output();
    s.Key("MENU");
    EXPECT_TRUE(s.WaitOutput("LEFT TO frmRootmenu")) << s.Output();
}

// The Device User Info screen on entry: the link's copy of the user record.
TEST(NetScreensEndToEnd, DeviceUserInfoShowsTheRecordAndSkipLeaves)
{
    NetScreen s(Open4G);
    ASSERT_TRUE(s.Start("frmUserInfoShow")) << s.Output();
    s.Shot("user_info");
    s.Key("RIGHT");
    s.Key("CANCEL");
    EXPECT_FALSE(s.Saw("LEFT TO"));
    ASSERT_EQ(TouchPanel(s.board(), 600, 334), "");
    EXPECT_TRUE(s.WaitOutput("LEFT TO frmWorkbench")) << s.Output();
}

}  // namespace
}  // namespace e2e
