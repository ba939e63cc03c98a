// The 4G/GPS module of the board: a peer on the master side of a pseudo-terminal
// whose slave stands for the module's serial line (named in sim/ttyS4.pty, where the
// launcher finds it). It answers the module commands, logs every line it receives,
// and its state and faults are set through `boardctl modem ...`.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/control.h"

namespace sim {

class Board;
class Json;

inline constexpr const char* kModemPtyName = "ttyS4.pty";

class Modem {
public:
    Modem() = default;
    ~Modem();
    Modem(const Modem&) = delete;
    Modem& operator=(const Modem&) = delete;

    // Opens the pseudo-terminal and names its slave in SIM_DIR/ttyS4.pty.
    bool start(const std::string& sim_dir, std::string* error);
    void stop();
    bool running() const { return fd_ >= 0; }

    // One `boardctl modem` command (its words after "modem"); "" when done.
    std::string control(const std::vector<std::string>& args, std::string* output);
    // The lines received so far, each with its time in ms since the start.
    std::vector<std::pair<int64_t, std::string>> received();
    void state(Json& j);

    // What the module reports.
    struct Report {
        int sim = 1, csq = 20, gps = 1, net4g = 1;
        double longitude = 121.47, latitude = 31.23;
        // The network time: the host's date and time (UTC, as the board's clock chip
        // counts it) until `modem time` sets one.
        bool time_set = false;
        int year = 0, month = 0, day = 0, hour = 0, minute = 0;
        std::string imei = "861234567890123", mcu = "0.65";
        std::string used_apn = "cmnet", used_operator = "CMCC";
        std::string user_id = "u1", user_name = "n1", country = "c1", company = "k1";
        bool upload_ack = true;   // answer to uploads: ACK or NAK
        bool apn_ack = true;      // answer to the 4G settings: ACK or NAK
        int change_user_error = 0;   // 0: ACK, else NAK with this err_code
    };

private:
    void run();
    void handle(const std::string& line);
    // The answer, after the faults; none when the module keeps silent.
    std::optional<std::string> answer(const std::string& line);
    void send(const std::string& reply);
    void send_later(std::string reply, double seconds);
    void write_all(const std::string& bytes);
    std::string signal_json();

    int fd_ = -1;
    int slave_fd_ = -1;
    int stop_fd_ = -1;   // an eventfd: readable once the reader is to stop
    std::string pty_file_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    const std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();

    std::mutex mtx_;
    std::condition_variable wake_;   // delayed replies wait on it
    Report report_;
    std::vector<std::pair<int64_t, std::string>> received_;
    // Faults.
    bool mute_all_ = false;
    std::map<std::string, bool> mute_;   // command name -> silent
    int garbage_ = 0, split_ = 0, no_cr_ = 0, double_ = 0, overlong_ = 0, drop_acks_ = 0;
    double late_seconds_ = 0;
    bool answer_battery_ = false;
    // "AT+GPSENABLE=OFF" switches the receiver off: GPS is reported 0 until "ON".
    bool gps_enabled_ = true;
    std::mutex write_mtx_;
    std::vector<std::thread> delayed_;
};

// The board's module: started with the board unless the line is left to an
// outside peer; `boardctl modem ...` reaches it.
void SetModemOutside(bool outside);
void StartModem(Board& board);
void StopModem(Board& board);
Modem* ModemOf(Board& board);
ControlReply ModemControl(Board& board, const std::vector<std::string>& args);
void ModemState(Board& board, Json& j);
const char* ModemUsage();

}  // namespace sim
