// The simulated board: every unit behind the device files, the physical world
// the cameras look at, the device server the programs connect to and the control
// socket of `boardctl`. Tests run it in-process with start/stop on a root directory
// and drive it through the same control calls.
//
// Layout of a board's root DIR:
//   DIR/sim/board.sock  device requests      DIR/sim/ctl.sock  control
//   DIR/sim/eeprom.bin  the 64 KB EEPROM     DIR/sim/usb_in    present while the stick is in
//   DIR/sim/stick/      the stick's content  DIR/sim/lcd.png   default picture of `shot`
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/boardserver.h"
#include "sim/archeat.h"
#include "sim/control.h"
#include "sim/display.h"
#include "sim/fb.h"
#include "sim/i2c_eeprom.h"
#include "sim/i2c_rtc.h"
#include "sim/keys.h"
#include "sim/motors.h"
#include "sim/player.h"
#include "sim/requestlog.h"
#include "sim/world.h"

namespace sim {

inline constexpr const char* kBoardSocketName = "board.sock";
inline constexpr const char* kEepromFileName = "eeprom.bin";
inline constexpr const char* kUsbInFileName = "usb_in";
inline constexpr const char* kStickDirName = "stick";
inline constexpr const char* kStickSizeFileName = "stick_size";
inline constexpr const char* kDefaultShotName = "lcd.png";

inline constexpr uint32_t kFpgaVersion = 0x0103;
// How long the programs get to finish their own shutdown after a power-off request,
// and to go once the power went.
inline constexpr std::chrono::seconds kProgramsGrace{3};

// A fed press and the program's looks at the presence word (see Board::watch_feed), in time of
// the press's travel. At each look a press short of the view stands once it has gone a pass of
// the device's feed poll (a 2 ms pause and its requests, with room to spare) past the place where
// its fibre comes into view; once a look finds its fibre, it stands at most the device's longest
// pause between that look and its stop (a pass with the lid and RESET checks) past where it was.
inline constexpr double kFeedLookSeconds = 0.004;
inline constexpr double kWatchedFeedSeconds = 0.012;
// So a program that stops a press as soon as a look finds its fibre stops it at most this far
// past the place where the fibre came into view, whatever delay of the host the board credits;
// one that polls more slowly finds it where the press's speed took it.
inline constexpr double kFeedMostPastSeconds = kFeedLookSeconds + kWatchedFeedSeconds;
// The same at the presses' working speed, in pixels (a press moves its face a pixel a step).
inline constexpr double kFeedMostPastPx = kFeedMostPastSeconds * MotorBank::kBaseRate;

struct BeepRecord {
    double time_s = 0;
    uint32_t tone = 0;
};

struct PowerView {
    bool on_battery = false;
    int level = 100;            // battery charge, percent
    uint32_t ack = 0;
    uint32_t sleep = 0;
    uint32_t keep_awake = 0;
    bool battery_full_led = false;
    bool off_requested = false;
};

struct EnvView {
    int32_t temperature = 2500;  // 0.01 degC
    int32_t pressure = 1013;     // 0.1 kPa
    int32_t humidity = 4000;     // 0.01 %
};

// The control calls of `boardctl` and of tests. Each returns "" when done, or an
// error text.
struct Board;

class Board {
public:
    Board();
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Creates DIR/sim and starts the device and control sockets. false with a message.
    bool start(const std::string& root, std::string* error = nullptr);
    void stop();
    bool running() const { return running_; }
    const std::string& sim_dir() const { return sim_dir_; }
    std::string board_socket() const { return sim_dir_ + "/" + kBoardSocketName; }
    std::string control_socket() const { return sim_dir_ + "/" + kControlSocketName; }

    // Waits until the power-off request or `quit` ended the run (true), or the timeout.
    bool wait_for_end(std::chrono::milliseconds timeout);
    // The end of a run with programs on the board: after a power-off request the
    // programs get `grace` to finish their own shutdown; then the power goes, which
    // ends the programs started in the board's instance, and they get `grace` to go.
    // true when no device is left open.
    bool end_programs(std::chrono::milliseconds grace);
    bool end_requested();
    void request_quit();
    // The power off and on again, as a program's reboot asks it (through the launcher,
    // which then starts the program again): the programs end as at a power off (they
    // get kProgramsGrace to close their devices), and the devices start as at power on.
    // The EEPROM, the clock chip, the stick, the world (fibres, lid, the machine's own
    // values, climate, power source), the faults and the records of arcs, beeps and
    // requests stay. "" when done, else why not.
    std::string reboot();
    // How many times the board's power came on: 1 from the start, one more for each reboot.
    int boots();

    // ---- Control ----
    std::string key(const std::string& name, const std::string& action);
    std::string touch(int x, int y, const std::string& action);
    void lid(bool open);
    std::string load_fibre(Side side, const std::vector<std::string>& params);
    void remove_fibre(Side side);
    std::string usb(bool in);
    // A small stick: it holds `bytes` in all (whole 4 KiB blocks) and refuses writes
    // beyond; 0 is a write-protected stick, a negative size the usual large one.
    std::string usb_size(long long bytes);
    std::string power(bool on_battery, int level);
    // Refuses a climate no splicer works in.
    std::string env(double celsius, double kpa, double percent);
    // Sets one of the machine's true values (arc, motors, cameras); see ControlUsage.
    std::string set_truth(const std::vector<std::string>& args);
    std::string fault(const std::vector<std::string>& args);
    std::string speed(const std::string& what, double factor);
    void heater_fibre(bool in);
    // Sets the clock chip (UTC "YYYY-MM-DD HH:MM:SS").
    std::string set_clock(const std::string& date, const std::string& time);
    std::string shot(const std::string& png_path);
    std::string state_json();

    // ---- Read-outs for tests and the window ----
    // The LCD as shown; without `cameras`, the camera pictures left out (what the
    // programs draw, which holds still while a live picture never does).
    std::vector<uint8_t> compose_lcd(bool cameras = true);
    DisplayView display_view() { return display_.view(); }
    KeypadView keypad_view() { return keypad_.view(); }
    HeaterView heater_view() { return heater_.view(); }
    std::vector<ArcRecord> arcs() { return arc_.log(); }
    std::vector<BeepRecord> beeps();
    RequestLog& request_log() { return log_; }
    MotorView motor(int id) { return motors_.view(id); }
    PowerView power_view();
    uint32_t led_word();
    bool lid_open();
    Truth truth() { return world_.truth(); }
    World& world() { return world_; }
    // The EEPROM exists while the board runs (its file is in the board's root).
    std::shared_ptr<I2cEeprom> eeprom() { return eeprom_; }
    I2cRtc& rtc() { return *rtc_; }

    // ---- Units, as the device files reach them ----
    MotorBank& motors() { return motors_; }
    ArcUnit& arc() { return arc_; }
    Heater& heater() { return heater_; }
    Display& display() { return display_; }
    FrameBuffer& frame_buffer() { return fb_; }
    Keypad& keypad() { return keypad_; }
    TouchPanel& touch_panel() { return touch_; }

    // Misc registers. A program's look at a camera's brightness tells how long the host
    // kept it from looking (see look_for_fibres).
    uint32_t read_register(uint32_t reg, const plat::HostDelay& delay = {});
    void write_register(uint32_t reg, uint32_t value);
    void set_buzzer(uint32_t v);
    // Camera sensors and the camera board (camera 0 X, 1 Y).
    int configure_camera(int cam, const uint8_t* block, size_t len);
    int read_camera_register(int cam, uint32_t reg, uint32_t* value);
    void grab(int cam, uint8_t* frame);
    void set_core_window(int cam, const uint8_t* window);
    void core_line(int cam, uint8_t* out16);
    uint32_t fibre_visible();
    // A program's look at the presence word, its fibre-presence request (see watch_feed).
    // `delay` tells how long the host kept the program's thread waiting; the board forgives
    // a late look that much and no more.
    uint32_t look_for_fibres(const plat::HostDelay& delay = {});
    // A program's motor request that reaches the board, before the motors take it: it shows
    // the motors' state, so a press that stands for a look longer than the looking thread's
    // own delay credits goes on, as at a look, whichever thread asks (another thread's
    // request credits none). A press the credit covers still stands: the device stops one
    // press and then the other, and the host may hold the program back between the two.
    // (The shared page answers a status poll while the run surely still goes; after the
    // run's earliest end the poll comes here.)
    void motor_request(const plat::HostDelay& delay);
    int bright_wave(uint32_t index, uint32_t column, uint8_t* buffer);
    // LED, LCD orientation, power, environment, buzzer.
    void set_led(uint32_t word);
    void led_trigger();
    void set_orientation(uint32_t v);
    void start_arc(uint32_t word, const plat::HostDelay& delay = {});
    int change_arc(uint32_t value);
    void end_arc();
    // The program went on from the last arc without looking at the cameras (see read_register).
    void drop_unseen_glow();
    uint32_t battery_reading();
    void set_battery_full(uint32_t v);
    uint32_t on_battery();
    void power_ack(uint32_t v);
    void sleep_state(uint32_t v);
    uint32_t keep_awake();
    void power_off();
    EnvView env_view();
    void beep_tone(uint32_t tone);
    void beep_volume(uint32_t v);
    void beep_setup(uint16_t period, uint16_t duty);
    void boot_picture_ended();

private:
    std::unique_ptr<plat::BoardDevice> open_device(const std::string& path, int flags);
    // Serves the device socket with a fresh shared page, which the units publish to.
    bool serve_devices();
    void stop_serving();
    // The units as the power brings them up: what the programs set up is gone.
    void power_up_units();
    void control_loop();
    void serve_control(int fd);
    // Brings the shared page up to date: the sensor registers, the lid, the motors'
    // status, the heater's state and cycle-done flag, the power source and the
    // keep-awake word. The keypad shows its codes and flags there itself.
    void publish();
    void publish_locked();  // what mtx_ guards
    // A program that watches the presence word while a press feeds its fibre into view looks
    // again within a poll of the device; a busy host may hold it back far longer. So at each
    // look the press stands once it has gone a poll past the place where its fibre next comes
    // into view, and, once the look finds its fibre, at most the device's longest pause
    // between looks past this look (the device stops a press a pause after its fibre shows).
    // The next look of the same thread ends the holds first (a run that stood goes on as if it
    // had stood only as long as the host kept the thread waiting), then reads the word and
    // sets them afresh. So a program held back by the host finds what the device would show,
    // and one that looks late by itself finds the press where its speed took it. A program
    // that does not look is never held up, and one that waits for the run's end instead holds
    // it up no longer than a motor request of any thread that the host's delay does not
    // cover (motor_request). Called with feed_mtx_ held, with the word the look read and the
    // moment the look came, from which the holds are set.
    void watch_feed(uint32_t word, SteadyClock::time_point looked);
    // How much of the time between two requests of a program's thread the board puts down to
    // the host: from the earlier one's answer (or, if later, from where the thread was last
    // found in step with the device) to the later one's, the thread's waits for a CPU and the
    // time of its timed exchanges, which the device answers at once; never more than the time
    // since the earlier answer, and none between two threads' requests. `when`: the moment
    // the later request came to the board.
    static double host_credit_s(const plat::HostDelay& since, const plat::HostDelay& now, SteadyClock::time_point when);
    // A look the board must answer itself: one that would set a hold, or find a fibre a
    // hold waits for.
    bool feed_look_due();
    // Puts the column profiles of a camera's picture into the shared page when nothing moves.
    void keep_profiles(int view);
    // Writes one profile of the shared page; stamp 0 takes it back.
    void put_profile_locked(int index, uint64_t stamp, const uint8_t* bytes);
    std::string apply_truth(const std::vector<std::string>& args);
    std::string apply_fault(const std::vector<std::string>& args);
    int configure_camera_locked(int cam, const uint8_t* block, size_t len);
    double seconds_since_start() const;

    const SteadyClock::time_point epoch_ = SteadyClock::now();
    std::string root_, sim_dir_;
    std::atomic<bool> running_{false};

    MotorBank motors_;
    ArcUnit arc_{epoch_};
    Heater heater_;
    Display display_;
    FrameBuffer fb_;
    PlayerFeed player_;
    Keypad keypad_;
    TouchPanel touch_;
    World world_;
    RequestLog log_;
    std::shared_ptr<I2cEeprom> eeprom_;
    std::shared_ptr<I2cRtc> rtc_ = MakeI2cRtc();

    std::mutex mtx_;  // the small units below
    std::map<uint32_t, uint32_t> registers_;
    uint32_t buzzer_ = 0;
    bool lid_open_ = false;
    std::array<std::array<uint8_t, plat::kCameraRegisterCount>, 2> sensor_{};
    std::array<std::array<uint8_t, 6>, 2> core_window_{};
    std::array<uint32_t, 8> wave_column_{};
    std::array<int, 2> pre_arc_mean_{0, 0};
    unsigned glow_unseen_ = 0;  // cameras (bit 0 X, bit 1 Y) not looked at since a lit arc struck
    SteadyClock::time_point glow_end_{};   // when that arc ends by its time
    plat::HostDelay glow_strike_{};        // the strike's request
    unsigned camera_loss_ = 0;  // cameras (bit 0 X, bit 1 Y) whose registers an arc wipes
    uint32_t led_ = 0;
    uint64_t led_triggers_ = 0;
    uint32_t orientation_ = 0;
    PowerView power_;
    EnvView env_;
    std::vector<BeepRecord> beeps_;
    uint32_t volume_ = 0;
    uint16_t beep_period_ = 0, beep_duty_ = 0;
    bool boot_ended_ = false;
    bool usb_in_ = false;
    int boots_ = 0;

    std::mutex power_mtx_;  // a reboot and the end of a run, one at a time
    std::mutex end_mtx_;
    std::condition_variable end_cv_;
    bool end_ = false;

    plat::BoardServer server_;
    plat::wire::SeamPage* page_ = nullptr;  // the server's shared page while running (mtx_)
    std::mutex publish_mtx_;
    std::mutex feed_mtx_;  // one look at a time sets and releases the presses' holds
    plat::HostDelay feed_look_{};   // the look that set them (feed_mtx_)
    int ctl_fd_ = -1;
    std::atomic<bool> ctl_stop_{false};
    std::thread ctl_thread_;
};

// Parses the fibre description of `fibre load` (kind=SM angle=0.5 clad=125 ...).
std::optional<FibreDesc> ParseFibreDesc(const std::vector<std::string>& params, std::string* error);

// Motor mask of a motor name (xfocus ... rpress, all), 0 when unknown.
uint32_t MotorMaskByName(const std::string& name);

}  // namespace sim
