/*
 * Carries out boardctl's wifi commands by editing files in the board's wifi directory. Each call
 * reads the whole access point list, changes it in memory, and writes it back whole through a
 * temporary file and a rename. The link state is the presence or absence of a flag file. SSIDs on
 * the command line may be plain words or hex, so that any bytes can be given.
 */
#include "sim/wifi.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include "sim/board.h"
#include "sim/control.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

std::string WifiDir(Board& board) { return board.sim_dir() + "/" + wifi::kDirName; }

bool WriteAps(const std::string& dir, const std::vector<wifi::AccessPoint>& aps)
{
    // Writing to a .new file and renaming it over the old one means a reader sees either the old
    // list or the new one, never a partial file.
    const std::string tmp = dir + "/" + wifi::kApFile + ".new";
    {
        std::ofstream out(tmp, std::ios::trunc);
        for (const auto& ap : aps) out << wifi::FormatAp(ap);
        if (!out) return false;
    }
    std::error_code ec;
    fs::rename(tmp, dir + "/" + wifi::kApFile, ec);
    return !ec;
}

bool ParseInt(const std::string& s, int& out)
{
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // Only a whole decimal number in -1000..100000 is accepted: "-60" passes, "60dBm" fails. The
    // empty check is needed because strtol leaves end at the terminator for "".
    if (s.empty() || *end != '\0' || v < -1000 || v > 100000) return false;
    out = static_cast<int>(v);
    return true;
}

ControlReply Fail(std::string e) { return {std::move(e), {}}; }

// A network name as written on the command line: the word itself, or "hex:" and its
// bytes in hexadecimal for a name no command word can hold (empty, a line end).
std::optional<std::string> ParseSsid(const std::string& word)
{
    static constexpr std::string_view kHexPrefix = "hex:";
    if (!word.starts_with(kHexPrefix)) return word;
    const std::string_view hex = std::string_view(word).substr(kHexPrefix.size());
    // Characters other than hex digits are rejected here, and an odd digit count is rejected by
    // FromHex, so "hex:6" fails. A word without the prefix is taken as it is, so a name that
    // starts with "hex:" must itself be given in hex.
    if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) return std::nullopt;
    return wifi::FromHex(hex);
}

}  // namespace

const char* WifiUsage()
{
    return "  wifi ap add SSID bssid=XX:XX:XX:XX:XX:XX [signal=-60] [freq=2437] [flags=[WPA2-PSK-CCMP][ESS]] [psk=KEY]\n"
           "  wifi ap remove SSID | ap clear | ap list | link up|down | help\n"
           "  SSID: the name as one word, or hex:BYTES for any name (hex: alone is the empty name,\n"
           "        hex:610a62 the name a, line end, b)\n";
}

ControlReply WifiControl(Board& board, const std::vector<std::string>& a)
{
    const std::string dir = WifiDir(board);
    std::error_code ec;
    // The directory is created on every command, help and list included, before the list is read.
    fs::create_directories(dir, ec);
    if (ec) return Fail("cannot create " + dir);
    std::vector<wifi::AccessPoint> aps = wifi::ReadAps(dir);
    const size_t n = a.size();
    if (n == 1 && a[0] == "help") return {{}, WifiUsage()};
    if (n >= 3 && a[0] == "ap" && a[1] == "add") {
        wifi::AccessPoint ap;
        const std::optional<std::string> ssid = ParseSsid(a[2]);
        if (!ssid) return Fail("wifi ap add: bad hex SSID " + a[2]);
        ap.ssid = *ssid;
        // Flags default to a WPA2 network unless a flags= word replaces them.
        ap.flags = "[WPA2-PSK-CCMP][ESS]";
        for (size_t i = 3; i < n; ++i) {
            const size_t eq = a[i].find('=');
            const std::string key = a[i].substr(0, eq);
            const std::string value = eq == std::string::npos ? "" : a[i].substr(eq + 1);
            // Each word must match one key with a good value; an unknown key or a bad signal or
            // freq falls through to the failure. ParseInt writes its target only on success.
            if (key == "bssid" && value.size() == 17) ap.bssid = value;
            else if (key == "signal" && ParseInt(value, ap.signal)) continue;
            else if (key == "freq" && ParseInt(value, ap.freq)) continue;
            else if (key == "flags" && value.find_first_of("\t\n") == std::string::npos) ap.flags = value;
            else if (key == "psk") ap.psk = value;
            else return Fail("wifi ap add: bad " + a[i]);
        }
        if (ap.bssid.empty()) return Fail("wifi ap add needs bssid=XX:XX:XX:XX:XX:XX");
        // An access point with the same bssid is replaced, and the new one goes to the end of the
        // list.
        std::erase_if(aps, [&](const wifi::AccessPoint& o) { return o.bssid == ap.bssid; });
        aps.push_back(ap);
        return WriteAps(dir, aps) ? ControlReply{} : Fail("cannot write the access points");
    }
    if (n == 3 && a[0] == "ap" && a[1] == "remove") {
        const std::optional<std::string> ssid = ParseSsid(a[2]);
        if (!ssid) return Fail("wifi ap remove: bad hex SSID " + a[2]);
        const size_t before = aps.size();
        // Every access point with that name is removed, whatever its bssid.
        std::erase_if(aps, [&](const wifi::AccessPoint& o) { return o.ssid == *ssid; });
        if (aps.size() == before) return Fail("wifi ap remove: no such network");
        return WriteAps(dir, aps) ? ControlReply{} : Fail("cannot write the access points");
    }
    if (n == 2 && a[0] == "ap" && a[1] == "clear") {
        return WriteAps(dir, {}) ? ControlReply{} : Fail("cannot write the access points");
    }
    if (n == 2 && a[0] == "ap" && a[1] == "list") {
        ControlReply reply;
        for (const auto& ap : aps) {
            // The SSID is shown in hex so each network stays on one line; the key itself is not
            // shown, only whether there is one.
            reply.output += ap.bssid + " " + std::to_string(ap.signal) + " " + ap.flags + " " + wifi::ToHex(ap.ssid) +
                            (ap.psk.empty() ? " open" : " psk") + "\n";
        }
        return reply;
    }
    if (n == 2 && a[0] == "link" && (a[1] == "up" || a[1] == "down")) {
        const std::string flag = dir + "/" + wifi::kLinkDownFile;
        if (a[1] == "down") {
            // The flag file's presence means the link is down; "up" removes it, and a missing file
            // is not an error.
            std::ofstream(flag) << "down\n";
        } else {
            fs::remove(flag, ec);
        }
        return {};
    }
    return Fail(std::string("usage:\n") + WifiUsage());
}

}  // namespace sim
