// Stand-in for `wpa_cli` and `udhcpc` inside a board instance (one program, named
// by how it is called). It acts on the board's access points in /dev/sim/wifi/ and
// keeps the supplicant's network 0 there; every call is noted in
// /dev/sim/standins.log with any key masked. SIM_WIFI_DIR names another directory
// (tests that run the stand-ins outside an instance).
//
// wpa_cli: scan, scan_result(s), status, remove_network, add_network, set_network 0
// ssid|psk|key_mgmt VALUE, select_network 0, enable_network 0. The link is up when
// network 0 names a listed network (first 32 bytes of its SSID) with its key (or
// key_mgmt NONE for an open one) and is selected and enabled while the radio link
// holds; an address follows once udhcpc ran on that link.
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "sim/wifi.h"

namespace {

using sim::wifi::AccessPoint;

constexpr size_t kSsidBytes = 32;
constexpr const char* kAddress = "192.168.8.23";
constexpr const char* kOwnMac = "02:00:00:00:00:01";

std::string Dir()
{
    const char* env = std::getenv("SIM_WIFI_DIR");
    return env != nullptr && *env != '\0' ? env : "/dev/sim/wifi";
}

std::string Name(const char* argv0)
{
    const char* slash = std::strrchr(argv0, '/');
    return slash != nullptr ? slash + 1 : argv0;
}

void Record(const std::string& name, int argc, char** argv)
{
    std::string line = name;
    bool maskNext = false;
    for (int i = 1; i < argc; ++i) {
        line += ' ';
        line += maskNext ? std::string("***") : std::string(argv[i]);
        maskNext = std::strcmp(argv[i], "psk") == 0;
    }
    // A name may hold line ends: the log keeps one line per call.
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    const std::string dir = Dir();
    std::ofstream(dir.substr(0, dir.rfind('/')) + "/standins.log", std::ios::app) << line << "\n";
}

// wpa_cli's escaped text form of SSID bytes.
std::string Escape(const std::string& raw)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char ch : raw) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c == 033) out += "\\e";
        else if (c >= 32 && c < 127) out += ch;
        else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The supplicant's network 0, as key=value lines of hexadecimal values.
using Network = std::map<std::string, std::string>;

Network Load()
{
    Network net;
    std::ifstream in(Dir() + "/" + sim::wifi::kSupplicantFile);
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) net[line.substr(0, eq)] = sim::wifi::FromHex(line.substr(eq + 1)).value_or("");
    }
    return net;
}

void Store(const Network& net)
{
    const std::string path = Dir() + "/" + sim::wifi::kSupplicantFile;
    {
        std::ofstream out(path + ".new", std::ios::trunc);
        for (const auto& [k, v] : net) out << k << "=" << sim::wifi::ToHex(v) << "\n";
    }
    std::rename((path + ".new").c_str(), path.c_str());
}

bool LinkUp() { return ::access((Dir() + "/" + sim::wifi::kLinkDownFile).c_str(), F_OK) != 0; }

// The access point network 0 is associated with, if any.
const AccessPoint* Associated(const Network& net, const std::vector<AccessPoint>& aps)
{
    if (!LinkUp() || net.count("ssid") == 0 || net.count("selected") == 0 || net.count("enabled") == 0) return nullptr;
    for (const AccessPoint& ap : aps) {
        if (ap.ssid.substr(0, kSsidBytes) != net.at("ssid")) continue;
        if (ap.psk.empty()) {
            if (net.count("key_mgmt") != 0 && net.at("key_mgmt") == "NONE") return &ap;
        } else if (net.count("psk") != 0 && net.at("psk") == "\"" + ap.psk + "\"") {
            return &ap;
        }
    }
    return nullptr;
}

// The value of `set_network 0 ssid`: a quoted text or its bytes in hexadecimal.
bool SsidValue(const std::string& arg, std::string& out)
{
    if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"') {
        out = arg.substr(1, arg.size() - 2);
        return true;
    }
    const auto raw = sim::wifi::FromHex(arg);
    if (!raw) return false;
    out = *raw;
    return true;
}

int WpaCli(int argc, char** argv)
{
    if (argc < 2) {
        std::puts("Interactive mode is not available");
        return 1;
    }
    const std::string cmd = argv[1];
    const std::vector<AccessPoint> aps = sim::wifi::ReadAps(Dir());
    Network net = Load();
    if (cmd == "scan") {
        std::puts("OK");
        return 0;
    }
    if (cmd == "scan_result" || cmd == "scan_results") {
        std::puts("bssid / frequency / signal level / flags / ssid");
        for (const AccessPoint& ap : aps) {
            std::printf("%s\t%d\t%d\t%s\t%s\n", ap.bssid.c_str(), ap.freq, ap.signal, ap.flags.c_str(),
                        Escape(ap.ssid).c_str());
        }
        return 0;
    }
    if (cmd == "status") {
        const AccessPoint* ap = Associated(net, aps);
        if (ap != nullptr) {
            std::printf("bssid=%s\nfreq=%d\nssid=%s\nid=0\nmode=station\n", ap->bssid.c_str(), ap->freq,
                        Escape(ap->ssid).c_str());
            std::printf("key_mgmt=%s\nwpa_state=COMPLETED\n", ap->psk.empty() ? "NONE" : "WPA2-PSK");
            if (net.count("lease") != 0 && net.at("lease") == ap->bssid) std::printf("ip_address=%s\n", kAddress);
        } else {
            std::printf("wpa_state=%s\n", LinkUp() ? "SCANNING" : "DISCONNECTED");
        }
        std::printf("address=%s\n", kOwnMac);
        return 0;
    }
    if (cmd == "remove_network" && argc == 3) {
        Store({});
        std::puts("OK");
        return 0;
    }
    if (cmd == "add_network") {
        Store({});
        std::puts("0");
        return 0;
    }
    if (cmd == "set_network" && argc == 5 && std::strcmp(argv[2], "0") == 0) {
        const std::string field = argv[3];
        std::string value = argv[4];
        if (field == "ssid" && !SsidValue(argv[4], value)) {
            std::puts("FAIL");
            return 1;
        }
        if (field != "ssid" && field != "psk" && field != "key_mgmt") {
            std::puts("FAIL");
            return 1;
        }
        net[field] = value;
        net.erase("lease");
        Store(net);
        std::puts("OK");
        return 0;
    }
    if ((cmd == "select_network" || cmd == "enable_network") && argc == 3 && std::strcmp(argv[2], "0") == 0) {
        net[cmd == "select_network" ? "selected" : "enabled"] = "1";
        Store(net);
        std::puts("OK");
        return 0;
    }
    std::puts("UNKNOWN COMMAND");
    return 1;
}

int Udhcpc()
{
    Network net = Load();
    const std::vector<AccessPoint> aps = sim::wifi::ReadAps(Dir());
    const AccessPoint* ap = Associated(net, aps);
    if (ap == nullptr) {
        std::puts("udhcpc: no lease, failing");
        return 1;
    }
    net["lease"] = ap->bssid;
    Store(net);
    std::printf("udhcpc: lease of %s obtained\n", kAddress);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string name = Name(argv[0]);
    ::mkdir(Dir().c_str(), 0755);
    Record(name, argc, argv);
    // One call at a time acts on the supplicant's state.
    const std::string lockPath = Dir() + "/.lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    const int rc = name == "udhcpc" ? Udhcpc() : WpaCli(argc, argv);
    std::fflush(stdout);
    if (lock >= 0) ::close(lock);
    return rc;
}
