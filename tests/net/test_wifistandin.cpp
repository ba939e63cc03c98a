// The Wi-Fi client against the board's access points through the real stand-ins
// of wpa_cli and udhcpc: networks with hostile names are listed, joined and saved
// exactly, no injected command runs, no other network's key is handed out, and
// the key never reaches the stand-ins' log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "net/appwifi.h"
#include "sim/board.h"
#include "sim/control.h"

namespace fs = std::filesystem;

namespace {

class WifiStandinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directory name carries the process id, and any leftover tree from an earlier run
        // with the same id is removed before use.
        root_ = fs::temp_directory_path() / ("wifi_standin_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        std::string error;
        ASSERT_TRUE(board_.start(root_.string(), &error)) << error;
        // Only the two stand-ins come first on PATH.
        const fs::path bin = root_ / "bin";
        fs::create_directories(bin);
        // Only these two tools are linked into bin, so every other command still resolves through
        // the old PATH.
        for (const char* tool : {"wpa_cli", "udhcpc"}) fs::create_symlink(fs::path(STANDINS_DIR) / tool, bin / tool);
        // The old PATH is kept so that TearDown can restore it for later tests.
        oldPath_ = std::getenv("PATH");
        ::setenv("PATH", (bin.string() + ":" + oldPath_).c_str(), 1);
        ::setenv("SIM_WIFI_DIR", (fs::path(board_.sim_dir()) / "wifi").c_str(), 1);
        saved_ = (root_ / "usr" / "wifi" / "network_save").string();
        fs::create_directories(root_ / "usr");
        // config_path points into saved_'s buffer, so saved_ must stay unchanged while the code
        // under test reads it.
        config_path = saved_.c_str();
        SetWifiToolRunner(nullptr);
        SetWifiDelays(0, 1);
        // NetInfo is global state, so it is cleared here so that no test starts from the previous
        // test's connection.
        NetInfo.bConnected = 0;
        NetInfo.bChecked = 0;
    }
    void TearDown() override
    {
        ::setenv("PATH", oldPath_.c_str(), 1);
        ::unsetenv("SIM_WIFI_DIR");
        // The board is stopped before root_, which it was started on, is deleted.
        board_.stop();
        fs::remove_all(root_);
    }
    void Control(const std::vector<std::string>& words)
    {
        const sim::ControlReply r = sim::RunControl(board_, words);
        // A failed ASSERT here returns only from Control, and the calling test goes on running.
        ASSERT_TRUE(r.error.empty()) << r.error;
    }
    std::string Log() const
    {
        // If the log does not exist, the stream fails and the result is an empty string.
        std::ifstream in(fs::path(board_.sim_dir()) / "standins.log");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Joins the entry as the connect worker does, on this thread.
    bool Join(const NetInfoItem& item, const char* psk)
    {
        connect_to_network(&item, psk);
        // Succeeds only when the check itself succeeds and it leaves the global marked connected.
        return check_network_connect() == 0 && NetInfo.bConnected == 1;
    }

    fs::path root_;
    sim::Board board_;
    std::string oldPath_;
    std::string saved_;
};

TEST_F(WifiStandinTest, HostileNamesAreListedJoinedAndSavedExactly)
{
    const std::string marker = (root_ / "injected").string();
    const std::string hostile[] = {
        "it's mine",
        "a;touch " + marker,
        "$(touch " + marker + ")",
        "`touch " + marker + "`",
        "two\nlines",
        std::string(33, 'L'),
        std::string(40, 'M') + "x",
        "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac",
        "quote\"and\\back",
        "tab\there",
    };
    // A second secured network with a different key, so that a lookup can be shown not to return
    // its key.
    Control({"wifi", "ap", "add", "other", "bssid=00:00:00:00:00:aa", "signal=-50", "psk=other-secret-9"});
    Control({"wifi", "ap", "add", "open", "bssid=00:00:00:00:00:bb", "signal=-70", "flags=[WPS][ESS]"});
    int n = 0;
    for (const std::string& name : hostile) {
        SCOPED_TRACE(name);
        char bssid[18];
        // n goes 0 to 9, giving :00 to :09, and the 18 bytes hold 17 characters plus the
        // terminator; n is incremented first, so the first name gets key right-key-1.
        std::snprintf(bssid, sizeof bssid, "00:00:00:00:01:%02d", n++);
        const std::string psk = "right-key-" + std::to_string(n);
        Control({"wifi", "ap", "add", name, std::string("bssid=") + bssid, "signal=-60", "psk=" + psk});

        ASSERT_EQ(get_network_info(), 0);
        const NetItemArray list = GetNetItemArray();
        const NetInfoItem* found = nullptr;
        for (const NetInfoItem& item : *list) {
            if (std::string(item.szBssid) == bssid) found = &item;
        }
        ASSERT_NE(found, nullptr);
        // Names longer than 32 bytes are expected cut to 32; for example the 33 'L' name is
        // expected to come back as 32 'L's.
        EXPECT_EQ(std::string(found->szSsid), name.substr(0, 32));
        EXPECT_EQ(found->bEncrypt, 1);
        // The open network, added without WPA flags, is expected after every secured one.
        EXPECT_EQ(std::string(list->back().szSsid), "open");   // WPA first

        // The wrong key: no link, nothing to save.
        EXPECT_FALSE(Join(*found, "wrong-key-1"));
        EXPECT_EQ(NetInfo.bChecked, 1);

        ASSERT_TRUE(Join(*found, psk.c_str()));
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%s", psk.c_str());
        ASSERT_EQ(save_network_config(*found, buffer), 1);
        // Starts as "x" so that a call that writes nothing cannot pass the comparison.
        char got[32] = "x";
        EXPECT_EQ(check_if_network_saved(*found, got, sizeof got), 1);
        EXPECT_EQ(std::string(got), psk);

        // No other network's key comes back for this name or this BSSID.
        NetInfoItem other = *found;
        std::snprintf(other.szBssid, sizeof other.szBssid, "00:00:00:00:00:aa");
        EXPECT_EQ(check_if_network_saved(other, got, sizeof got), 0);

        // While connected the network in use is left out of the list.
        NetInfoItem current = *found;
        SetCurrentNetInfo(current);
        ASSERT_EQ(get_network_info(), 0);
        for (const NetInfoItem& item : *GetNetItemArray()) EXPECT_STRNE(item.szBssid, bssid);
        // Join left the global connected, so it is cleared for the next name.
        NetInfo.bConnected = 0;
        // Removing the network keeps each pass's list to this name plus the two fixed networks.
        Control({"wifi", "ap", "remove", name});
    }
    EXPECT_FALSE(fs::exists(marker));
    const std::string log = Log();
    EXPECT_EQ(log.find("right-key-"), std::string::npos);
    EXPECT_EQ(log.find("wrong-key-"), std::string::npos);
    // The key is expected in the log only masked.
    EXPECT_NE(log.find("set_network 0 psk ***"), std::string::npos);
    // One line per saved network, the file private to its owner.
    std::ifstream in(saved_);
    int lines = 0;
    for (std::string l; std::getline(in, l);) ++lines;
    // Ten names, including one with a newline, must give exactly ten lines.
    EXPECT_EQ(lines, static_cast<int>(std::size(hostile)));
    // Masking with perms::all drops the type bits, leaving mode 0600.
    EXPECT_EQ(fs::status(saved_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(WifiStandinTest, LinkDownDropsTheConnectionAndOpenNetworksNeedNoKey)
{
    Control({"wifi", "ap", "add", "cafe", "bssid=00:00:00:00:00:cc", "signal=-58", "flags=[WPS][ESS]"});
    ASSERT_EQ(get_network_info(), 0);
    const NetInfoItem cafe = GetNetItemArray()->at(0);
    EXPECT_EQ(cafe.bEncrypt, 0);
    EXPECT_EQ(cafe.bLevel, 3);
    ASSERT_TRUE(Join(cafe, ""));
    Control({"wifi", "link", "down"});
    // The check still returns 0 while the link is down; only the connected flag changes.
    ASSERT_EQ(check_network_connect(), 0);
    EXPECT_EQ(NetInfo.bConnected, 0);
    Control({"wifi", "link", "up"});
    ASSERT_EQ(check_network_connect(), 0);
    EXPECT_EQ(NetInfo.bConnected, 1);
}

}  // namespace
