// The board's wireless world: the access points around the splicer and whether the
// radio link holds, kept as files in the board's sim directory (DIR/sim/wifi/) so
// that the stand-ins of `wpa_cli` and `udhcpc` inside an instance act on them. The
// stand-ins keep the supplicant's network 0 beside them. Names and keys are stored
// in hexadecimal, so any bytes survive the table.
#pragma once

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class Board;
struct ControlReply;

// `wifi ...` of boardctl.
ControlReply WifiControl(Board& board, const std::vector<std::string>& args);
const char* WifiUsage();

namespace wifi {

inline constexpr const char* kDirName = "wifi";
inline constexpr const char* kApFile = "aps";
inline constexpr const char* kLinkDownFile = "link_down";
inline constexpr const char* kSupplicantFile = "supplicant";

struct AccessPoint {
    std::string bssid;
    int signal = -60;
    int freq = 2437;
    std::string flags;   // "[WPA2-PSK-CCMP][ESS]"
    std::string psk;     // empty for an open network
    std::string ssid;    // raw bytes
};

inline std::string ToHex(std::string_view raw)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : raw) {
        out += kHex[static_cast<unsigned char>(c) >> 4];
        out += kHex[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

inline std::optional<std::string> FromHex(std::string_view hex)
{
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        if (std::sscanf(std::string(hex.substr(i, 2)).c_str(), "%2x", &v) != 1) return std::nullopt;
        out += static_cast<char>(v);
    }
    return out;
}

// One line per access point: bssid, signal, frequency, flags, hex psk, hex ssid.
inline std::string FormatAp(const AccessPoint& ap)
{
    return ap.bssid + "\t" + std::to_string(ap.signal) + "\t" + std::to_string(ap.freq) + "\t" + ap.flags + "\t" +
           ToHex(ap.psk) + "\t" + ToHex(ap.ssid) + "\n";
}

inline std::vector<AccessPoint> ReadAps(const std::string& dir)
{
    std::vector<AccessPoint> aps;
    std::ifstream in(dir + "/" + kApFile);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string field; std::getline(ss, field, '\t');) f.push_back(field);
        if (f.size() < 5) continue;
        if (f.size() == 5) f.emplace_back();
        AccessPoint ap;
        ap.bssid = f[0];
        ap.signal = std::atoi(f[1].c_str());
        ap.freq = std::atoi(f[2].c_str());
        ap.flags = f[3];
        ap.psk = FromHex(f[4]).value_or("");
        ap.ssid = FromHex(f[5]).value_or("");
        aps.push_back(ap);
    }
    return aps;
}

}  // namespace wifi
}  // namespace sim
