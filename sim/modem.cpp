/*
 * Simulates the board's 4G/GPS module behind a pseudo-terminal. start opens the pty, writes the
 * slave's path to a file in the board directory and starts a reader thread that cuts the input at
 * each CR and answers every AT line from a shared Report, guarded by mtx_. control, reached
 * through ModemControl, edits that report and arms one-shot fault counters that send consumes
 * reply by reply. A set lateness routes replies through delayed threads, and stop wakes and joins
 * all threads before closing the pty. A registry keyed by board holds at most one modem per board,
 * none when SetModemOutside leaves the line to an outside peer.
 */
#include "sim/modem.h"

#include <cerrno>
#include <cjson/cJSON.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include "sim/board.h"
#include "sim/json.h"

namespace sim {

namespace {

// Six significant digits, so 12.3456789 becomes "12.3457".
std::string number(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// Only quote and backslash are escaped; other bytes, control characters included, pass through
// unchanged.
std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// "SIGNAL" of "AT+SIGNAL?", "SYSTEM" of "AT+SYSTEM={...}".
std::string command_name(const std::string& line)
{
    // "AT+" may sit anywhere, so noise before it is skipped; a line without it yields an empty
    // name.
    const size_t at = line.find("AT+");
    if (at == std::string::npos) return {};
    const size_t begin = at + 3;
    size_t end = begin;
    while (end < line.size() && line[end] != '=' && line[end] != '?') ++end;
    return line.substr(begin, end - begin);
}

// A string item of a JSON object; empty when the text is no object or lacks it.
std::string json_string(const std::string& text, const char* item)
{
    // The unique_ptr frees the parsed tree on every return; a null root means the text was not
    // valid JSON.
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(text.c_str()), cJSON_Delete);
    const cJSON* value = root ? cJSON_GetObjectItemCaseSensitive(root.get(), item) : nullptr;
    return cJSON_IsString(value) && value->valuestring != nullptr ? std::string(value->valuestring) : std::string();
}

// "12" gives 12; "", "12x" and values outside long are rejected and leave *out untouched.
bool parse_int(const std::string& s, int* out)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || errno) return false;
    *out = static_cast<int>(v);
    return true;
}

// Empty text, trailing characters, infinities and NaN are rejected.
bool parse_double(const std::string& s, double* out)
{
    char* end = nullptr;
    *out = std::strtod(s.c_str(), &end);
    return !s.empty() && !*end && std::isfinite(*out);
}

}  // namespace

// Stopping here joins every thread that still uses this object before its members go.
Modem::~Modem() { stop(); }

bool Modem::start(const std::string& sim_dir, std::string* error)
{
    // O_CLOEXEC keeps the master out of any program this process starts.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        if (error) *error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        if (master >= 0) ::close(master);
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(master, name, sizeof name) != 0) {
        if (error) *error = "ptsname failed";
        ::close(master);
        return false;
    }
    // The board keeps the slave open and raw, so that the line neither hangs up
    // between two runs of the program nor echoes the module's replies back.
    slave_fd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_fd_ >= 0) {
        termios t{};
        ::tcgetattr(slave_fd_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave_fd_, TCSANOW, &t);
    }
    // The master is the module's side; the file under sim_dir tells the programs which slave to
    // open, and stop unlinks it.
    fd_ = master;
    pty_file_ = (std::filesystem::path(sim_dir) / kModemPtyName).string();
    std::ofstream(pty_file_, std::ios::trunc) << name << "\n";
    stop_ = false;
    // eventfd may fail and leave -1; run then falls back to polling every 50 ms.
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    // The thread starts last, once fd_ and stop_fd_ are set.
    thread_ = std::thread([this] { run(); });
    return true;
}

void Modem::stop()
{
    // Set the flag first, then notify under mtx_ so a delayed thread between its predicate check
    // and its wait cannot miss the wake-up.
    stop_ = true;
    {
        std::lock_guard lock(mtx_);
        wake_.notify_all();
    }
    if (stop_fd_ >= 0) ::eventfd_write(stop_fd_, 1);
    // The reader is joined before the descriptors close, so it never polls or reads a closed fd;
    // delayed threads are joined too because they write to fd_.
    if (thread_.joinable()) thread_.join();
    if (stop_fd_ >= 0) ::close(stop_fd_);
    stop_fd_ = -1;
    for (std::thread& t : delayed_) {
        if (t.joinable()) t.join();
    }
    delayed_.clear();
    if (fd_ >= 0) ::close(fd_);
    if (slave_fd_ >= 0) ::close(slave_fd_);
    fd_ = slave_fd_ = -1;
    if (!pty_file_.empty()) ::unlink(pty_file_.c_str());
}

void Modem::run()
{
    std::string pending;
    while (!stop_) {
        // The line's next bytes or the stop; without the stop's eventfd the flag is
        // looked at every 50 ms.
        pollfd p[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        const bool stoppable = stop_fd_ >= 0;
        // A timeout, an error or a wake by the eventfd alone loops back to test stop_.
        if (::poll(p, stoppable ? 2 : 1, stoppable ? -1 : 50) <= 0 || !(p[0].revents & POLLIN)) continue;
        char buf[1024];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) continue;
        pending.append(buf, static_cast<size_t>(n));
        // "AT+IMEI?\rAT+SIGNAL?\r" in one read gives two handle calls; bytes after the last CR
        // wait for the next read.
        for (size_t end; (end = pending.find('\r')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            handle(line);
        }
        // A command without its CR (the bare "AT+BIND=" answer) after a while.
        if (pending.size() > 4096) pending.clear();
    }
}

// Returns a copy so the caller iterates without holding mtx_.
std::vector<std::pair<int64_t, std::string>> Modem::received()
{
    std::lock_guard lock(mtx_);
    return received_;
}

void Modem::handle(const std::string& line)
{
    // Milliseconds since epoch_ on the steady clock, used by the "log" command.
    const int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - epoch_).count();
    {
        std::lock_guard lock(mtx_);
        received_.emplace_back(ms, line);
    }
    // answer takes mtx_ itself and send locks it too, so handle must hold no lock when calling
    // them.
    std::optional<std::string> reply = answer(line);
    if (!reply) return;
    double late = 0;
    {
        std::lock_guard lock(mtx_);
        late = late_seconds_;
    }
    if (late > 0) {
        send_later(*reply, late);
    } else {
        send(*reply);
    }
}

std::string Modem::signal_json()
{
    // Every caller holds mtx_. GPS is reported as 0 while the receiver is switched off.
    const Report& r = report_;
    const int gps = gps_enabled_ ? r.gps : 0;
    return "{\"SIM\":" + std::to_string(r.sim) + ",\"GPS\":" + std::to_string(gps) + ",\"CSQ\":" + std::to_string(r.csq) +
           ",\"4G\":" + std::to_string(r.net4g) + ",\"longitude\":" + number(r.longitude) +
           ",\"latitude\":" + number(r.latitude) + "}";
}

std::optional<std::string> Modem::answer(const std::string& line)
{
    std::lock_guard lock(mtx_);
    const std::string name = command_name(line);
    // The receiver follows the switch whether or not the module answers.
    if (line == "AT+GPSENABLE=OFF") gps_enabled_ = false;
    if (line == "AT+GPSENABLE=ON") gps_enabled_ = true;
    // Muting is by command name: "fault mute SIGNAL" silences only AT+SIGNAL? lines.
    if (mute_all_ || mute_[name]) return std::nullopt;
    const Report& r = report_;
    if (line == "AT+MCU_VERSION?") return "AT+MCU_VERSION=" + r.mcu;
    if (line == "AT+IMEI?") return "AT+IMEI=" + r.imei;
    if (line == "AT+SIGNAL?") return "AT+SIGNAL=" + signal_json();
    if (line == "AT+TIME?") {
        int year = r.year, month = r.month, day = r.day, hour = r.hour, minute = r.minute;
        // Without a time set by the "time" command, the current UTC time is reported.
        if (!r.time_set) {
            const std::time_t now = std::time(nullptr);
            std::tm t{};
            gmtime_r(&now, &t);
            year = t.tm_year + 1900, month = t.tm_mon + 1, day = t.tm_mday, hour = t.tm_hour, minute = t.tm_min;
        }
        return "AT+TIME={\"year\":" + std::to_string(year) + ",\"month\":" + std::to_string(month) +
               ",\"day\":" + std::to_string(day) + ",\"hour\":" + std::to_string(hour) +
               ",\"minute\":" + std::to_string(minute) + "}";
    }
    if (line == "AT+APNQUERY?") {
        return "AT+APNQUERY={\"used_apn\":" + quoted(r.used_apn) + ",\"used_operator\":" + quoted(r.used_operator) + "}";
    }
    if (line == "AT+GPGSV?") {
        // The satellite count and SNR figures are fixed.
        return "AT+GPGSV={\"longitude\":" + number(r.longitude) + ",\"latitude\":" + number(r.latitude) +
               ",\"satellite_num\":8,\"snr0\":41,\"snr1\":38,\"snr2\":35,\"snr3\":30}";
    }
    // rfind at position 0 is a prefix test.
    if (line.rfind("AT+APN=", 0) == 0) {
        if (!r.apn_ack) return std::string("AT+APN=NAK");
        // The settings accepted, the module goes on with their APN: the next query
        // reports it. An empty APN leaves the network's own in use.
        if (const std::string apn = json_string(line.substr(std::strlen("AT+APN=")), "apn"); !apn.empty()) {
            report_.used_apn = apn;
        }
        return std::string("AT+APN=ACK");
    }
    if (line.rfind("AT+USER_INFO=", 0) == 0) {
        return "AT+USER_INFO={\"user_id\":" + quoted(r.user_id) + ",\"user_name\":" + quoted(r.user_name) +
               ",\"country\":" + quoted(r.country) + ",\"company\":" + quoted(r.company) + "}";
    }
    if (line.rfind("AT+CHANGE_USER=", 0) == 0) {
        if (r.change_user_error == 0) return std::string("AT+CHANGE_USER={\"response\":\"ACK\",\"err_code\":0}");
        return "AT+CHANGE_USER={\"response\":\"NAK\",\"err_code\":" + std::to_string(r.change_user_error) + "}";
    }
    if (line.rfind("AT+SYSTEM=", 0) == 0) {
        // Battery uploads get an ACK only after "fault battery-answer on"; otherwise they go
        // unanswered.
        if (line.find("splice_battery") != std::string::npos) {
            return answer_battery_ ? std::optional<std::string>("AT+SYSTEM=ACK") : std::nullopt;
        }
        // drop-ack only swallows ACKs; while uploads are NAKed the counter is not consumed.
        if (r.upload_ack && drop_acks_ > 0) {
            --drop_acks_;
            return std::nullopt;
        }
        return std::string(r.upload_ack ? "AT+SYSTEM=ACK" : "AT+SYSTEM=NAK");
    }
    return std::nullopt;
}

void Modem::write_all(const std::string& bytes)
{
    // write_mtx_ serialises the reader and delayed threads so two replies never interleave on the
    // line.
    std::lock_guard lock(write_mtx_);
    size_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + off, bytes.size() - off);
        if (n < 0 && errno == EINTR) continue;
        // On an error or a zero-byte write, the rest of the bytes is dropped.
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

void Modem::send(const std::string& reply)
{
    // Each armed counter drops by one per reply, so "fault split 2" splits the next two replies;
    // several faults may act on the same reply.
    int garbage = 0, split = 0, no_cr = 0, twice = 0, overlong = 0;
    std::string signal;
    {
        std::lock_guard lock(mtx_);
        garbage = garbage_ > 0 ? garbage_-- : 0;
        split = split_ > 0 ? split_-- : 0;
        no_cr = no_cr_ > 0 ? no_cr_-- : 0;
        twice = double_ > 0 ? double_-- : 0;
        overlong = overlong_ > 0 ? overlong_-- : 0;
        // The AT+SIGNAL line is taken under the lock for the "double" fault.
        signal = "AT+SIGNAL=" + signal_json();
    }
    // The overlong line goes out before the reply, not in its place.
    if (overlong) write_all("AT+SIGNAL=" + std::string(400, 'x') + "\r");
    // Garbage replaces the reply, which is then lost.
    if (garbage) {
        write_all(std::string("\x01\xfe#garbage%\xff") + "\r");
        return;
    }
    const std::string text = reply + (no_cr ? "" : "\r");
    if (twice) {
        write_all(text + signal + "\r");
    } else if (split) {
        // A 12-byte reply goes out as 6 bytes, then the other 6 after 200 ms.
        const size_t half = text.size() / 2;
        write_all(text.substr(0, half));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        write_all(text.substr(half));
    } else {
        write_all(text);
    }
}

void Modem::send_later(std::string reply, double seconds)
{
    std::lock_guard lock(mtx_);
    // delayed_ only grows until stop clears it; each thread captures this, which is why stop joins
    // them all. wait_for returns true once stop_ is set, and the reply is then dropped; the lock
    // is released before send, which locks mtx_ itself.
    delayed_.emplace_back([this, reply = std::move(reply), seconds] {
        std::unique_lock wait(mtx_);
        if (wake_.wait_for(wait, std::chrono::duration<double>(seconds), [this] { return stop_.load(); })) return;
        wait.unlock();
        send(reply);
    });
}

// Returns an error text, empty on success; any text for the caller goes to *output.
std::string Modem::control(const std::vector<std::string>& a, std::string* output)
{
    const size_t n = a.size();
    if (n == 0) return "modem needs a command";
    const std::string& cmd = a[0];
    // These commands run before mtx_ is taken, since received() and send_later lock it themselves.
    if (cmd == "help" && n == 1) {
        *output = ModemUsage();
        return {};
    }
    if (cmd == "log" && n == 1) {
        for (const auto& [ms, line] : received()) *output += std::to_string(ms) + " " + line + "\n";
        return {};
    }
    if (cmd == "bind" && n <= 2) {
        const std::string account = n == 2 ? a[1] : "user@example";
        // Even an immediate reply goes through a delayed thread, so the caller never writes to the
        // line itself.
        send_later("AT+BIND={\"cmd_type\":\"bind\",\"account\":" + quoted(account) + ",\"bind\":\"request\"}", 0);
        return {};
    }
    if (cmd == "send" && n == 2) {
        send_later(a[1], 0);
        return {};
    }
    // The commands below edit the report under mtx_, so an answer sees either all old or all new
    // values.
    std::lock_guard lock(mtx_);
    Report& r = report_;
    if (cmd == "signal" && n == 5) {
        if (!parse_int(a[1], &r.sim) || !parse_int(a[2], &r.csq) || !parse_int(a[3], &r.gps) ||
            !parse_int(a[4], &r.net4g))
            return "signal needs SIM CSQ GPS 4G as integers";
        return {};
    }
    if (cmd == "position" && n == 3) {
        if (!parse_double(a[1], &r.longitude) || !parse_double(a[2], &r.latitude)) return "position needs LON LAT";
        return {};
    }
    if (cmd == "time" && n == 3) {
        // Only the shape is checked; month, day, hour and minute ranges are not.
        if (std::sscanf(a[1].c_str(), "%d-%d-%d", &r.year, &r.month, &r.day) != 3 ||
            std::sscanf(a[2].c_str(), "%d:%d", &r.hour, &r.minute) != 2)
            return "time needs YYYY-MM-DD HH:MM";
        r.time_set = true;
        return {};
    }
    if (cmd == "apn" && n == 3) {
        r.used_apn = a[1];
        r.used_operator = a[2];
        return {};
    }
    if (cmd == "user" && n == 5) {
        r.user_id = a[1];
        r.user_name = a[2];
        r.country = a[3];
        r.company = a[4];
        return {};
    }
    if (cmd == "upload" && n == 2 && (a[1] == "ack" || a[1] == "nak")) {
        r.upload_ack = a[1] == "ack";
        return {};
    }
    if (cmd == "apn-answer" && n == 2 && (a[1] == "ack" || a[1] == "nak")) {
        r.apn_ack = a[1] == "ack";
        return {};
    }
    if (cmd == "change-user" && n == 2) {
        if (a[1] == "ack") r.change_user_error = 0;
        else if (!parse_int(a[1], &r.change_user_error)) return "change-user needs ack or an error code";
        return {};
    }
    if (cmd == "fault" && n >= 2) {
        const std::string& f = a[1];
        // "off" counts only as the last word, as in "fault mute SIGNAL off" or "fault split off".
        const bool off = n >= 3 && a[n - 1] == "off";
        int count = 1;
        // An unparsable count falls back to 1, so "fault split x" arms one split.
        if (n == 3 && !off && !parse_int(a[2], &count)) count = 1;
        if (f == "clear" && n == 2) {
            mute_all_ = false;
            mute_.clear();
            garbage_ = split_ = no_cr_ = double_ = overlong_ = drop_acks_ = 0;
            late_seconds_ = 0;
            answer_battery_ = false;
            return {};
        }
        if (f == "mute" && n >= 3) {
            if (a[2] == "all") mute_all_ = !off;
            else mute_[a[2]] = !off;
            return {};
        }
        if (f == "late" && n == 3) {
            if (!parse_double(a[2], &late_seconds_)) return "late needs SECONDS";
            return {};
        }
        if (f == "battery-answer" && n == 3) {
            answer_battery_ = a[2] == "on";
            return {};
        }
        // The remaining faults are one-shot counters; "off" resets them to 0.
        int* counter = f == "garbage" ? &garbage_ : f == "split" ? &split_ : f == "nocr" ? &no_cr_
                     : f == "double" ? &double_ : f == "overlong" ? &overlong_ : f == "drop-ack" ? &drop_acks_ : nullptr;
        if (counter == nullptr) return "unknown modem fault " + f;
        *counter = off ? 0 : count;
        return {};
    }
    return "unknown modem command";
}

// Received lines are listed without their times.
void Modem::state(Json& j)
{
    std::lock_guard lock(mtx_);
    j.begin_object();
    j.field("signal", signal_json());
    j.key("received").begin_array();
    for (const auto& entry : received_) j.value(entry.second);
    j.end_array();
    j.end_object();
}

// ---- The board's module ----

namespace {

// The lock guards only map access; StopModem stops the modem outside it, so a slow join does not
// block other boards.
std::mutex registry_mtx;
std::map<Board*, std::unique_ptr<Modem>> registry;
std::atomic<bool> outside{false};

}  // namespace

void SetModemOutside(bool value) { outside = value; }

void StartModem(Board& board)
{
    // With the line left outside, no modem is made and ModemOf returns null.
    if (outside) return;
    auto modem = std::make_unique<Modem>();
    std::string error;
    // Failure is printed and the board runs without a module.
    if (!modem->start(board.sim_dir(), &error)) {
        std::fprintf(stderr, "simboard: no 4G/GPS module: %s\n", error.c_str());
        return;
    }
    std::lock_guard lock(registry_mtx);
    // A second start for the same board replaces the entry, and the old modem's destructor stops
    // it.
    registry[&board] = std::move(modem);
}

void StopModem(Board& board)
{
    std::unique_ptr<Modem> modem;
    {
        std::lock_guard lock(registry_mtx);
        auto it = registry.find(&board);
        if (it == registry.end()) return;
        modem = std::move(it->second);
        registry.erase(it);
    }
    // The modem is stopped outside the lock and destroyed when this scope ends.
    modem->stop();
}

Modem* ModemOf(Board& board)
{
    std::lock_guard lock(registry_mtx);
    auto it = registry.find(&board);
    return it == registry.end() ? nullptr : it->second.get();
}

ControlReply ModemControl(Board& board, const std::vector<std::string>& args)
{
    Modem* modem = ModemOf(board);
    // With no registered modem, the reply carries an error text.
    if (modem == nullptr) return {"the module's line is left to an outside peer", {}};
    ControlReply reply;
    reply.error = modem->control(args, &reply.output);
    return reply;
}

void ModemState(Board& board, Json& j)
{
    if (Modem* modem = ModemOf(board)) {
        modem->state(j);
    } else {
        // An empty object keeps the state's JSON shape the same.
        j.begin_object().end_object();
    }
}

// Each line lists the forms that control accepts.
const char* ModemUsage()
{
    return "  modem signal SIM CSQ GPS 4G | position LON LAT | time YYYY-MM-DD HH:MM | apn APN OPERATOR\n"
           "  modem apn-answer ack|nak\n"
           "  modem user ID NAME COUNTRY COMPANY | upload ack|nak | change-user ack|CODE | bind [ACCOUNT]\n"
           "  modem send LINE | log\n"
           "  modem fault mute all|CMD [off] | late SECONDS | battery-answer on|off | clear\n"
           "  modem fault garbage|split|nocr|double|overlong|drop-ack [N|off]\n";
}

}  // namespace sim
