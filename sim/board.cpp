/*
 * Joins the simulated units (motors, arc unit, heater, display, framebuffer, keypad, touch,
 * EEPROM, clock) and the world model into one board, served to programs as devices over a board
 * socket and to a control tool over a control socket. Device requests come in through methods such
 * as start_arc, read_register, configure_camera and look_for_fibres, and each change reaches the
 * shared page through publish(), which reads the units first and then writes the page under mtx_.
 * start() sets up directories, the device server and the control thread; stop() takes them down in
 * reverse order; reboot() cuts power, waits for programs, resets the units through power_up_units
 * and serves again. Separate mutexes order publishers, fibre looks against motor requests, reboots
 * against ending programs, and the quit flag. state_json reads everything back out for the control
 * tool.
 */
#include "sim/board.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/seampage.h"
#include "sim/control.h"
#include "sim/devices.h"
#include "sim/json.h"
#include "sim/modem.h"
#include "sim/png.h"

namespace sim {
namespace fs = std::filesystem;

namespace {

// Exposure is 13 bits spread over two sensor registers; see exposure_of for how they combine.
constexpr int kExposureHigh = 3;  // sensor registers holding the exposure
constexpr int kExposureLow = 4;
// Bit of the LED word that turns the lighting on; the X level sits in the low 7 bits and the Y
// level in bits 8..14, as set_led and state_json read them.
constexpr uint32_t kLedOn = 0x800000;
// During an arc the camera brightness registers read at least this much of the
// brightness before the arc, so that the arc is seen through them.
constexpr double kArcBrightRise = 1.6;
// Pairs each fibre side with the press motor that feeds it; watch_feed and feed_look_due walk both
// entries.
constexpr std::array<std::pair<Side, MotorId>, 2> kPresses = {
    {{Side::Left, MotorId::LeftPress}, {Side::Right, MotorId::RightPress}}};

// The fibre-presence request's word: the four bytes, X right first; the bytes of each side.
constexpr uint32_t kLeftSeenBits = 0xFF00FF00, kRightSeenBits = 0x00FF00FF;
// Packs the four presence bytes little-endian, v[0] lowest. With the masks above, bytes 1 and 3
// belong to the left fibre and bytes 0 and 2 to the right: {0, 0xFF, 0, 0} gives 0x0000FF00, which
// meets kLeftSeenBits only.
uint32_t PresenceWord(const std::array<uint8_t, 4>& v)
{
    return static_cast<uint32_t>(v[0]) | (static_cast<uint32_t>(v[1]) << 8) | (static_cast<uint32_t>(v[2]) << 16) |
           (static_cast<uint32_t>(v[3]) << 24);
}

// Battery reading: larger means emptier. Full and empty are the ends of the
// program's default calibration (full 310, low 475), so that a full battery reads
// as full and a nearly empty one as empty.
constexpr int kBatteryFull = 310;
// battery_reading interpolates between these two ends by the charge level; a larger number is an
// emptier battery.
constexpr int kBatteryEmpty = 475;

// The high register's low 5 bits are the top of the value and the low register the bottom: high
// 0x21 and low 0x40 give 0x2140 & 0x1FFF = 0x0140, that is 320.
int exposure_of(const std::array<uint8_t, plat::kCameraRegisterCount>& r)
{
    return ((r[kExposureHigh] << 8) | r[kExposureLow]) & 0x1FFF;
}

// Index 0 is the X camera; any other index is taken as Y.
Camera cam_of(int c) { return c == 0 ? Camera::X : Camera::Y; }

// The page holds exactly as many sensor registers as the platform, so the per-register copy in
// publish_locked covers the whole page.
static_assert(plat::wire::kPageSensorRegisters == plat::kCameraRegisterCount);
// The play of each motor's mechanism, equal to the driver clearances of the factory
// tables, so that the factory compensation takes it up exactly.
constexpr std::array<double, kMotorCount> kFactoryPlay = {10, 10, 5, 10, 10, 5};

// Climate a splicer works in.
constexpr double kMinCelsius = -40, kMaxCelsius = 85;
// Limits env() enforces before anything is stored or passed to the world.
constexpr double kMinKpa = 30, kMaxKpa = 120;

// Accepts only a whole string that strtod consumes completely and that yields a finite value.
bool parse_number(const std::string& s, double& out)
{
    char* end = nullptr;
    // strtod on an empty string leaves end at the start, which already points at the terminator,
    // so the emptiness test below is what rejects it.
    out = std::strtod(s.c_str(), &end);
    // Trailing text such as "1x" fails the end test; "inf" and "nan" parse but fail isfinite.
    return !s.empty() && !*end && std::isfinite(out);
}

// Camera index of "x" or "y", or -1.
int camera_index(const std::string& s)
{
    // Either letter case is accepted; anything else gives -1, which apply_truth takes to mean the
    // command is not a per-camera one.
    if (s == "x" || s == "X") return 0;
    if (s == "y" || s == "Y") return 1;
    return -1;
}

}  // namespace

// The world pulls motor positions through a callback rather than being told of each move, so it
// sees them whenever it renders.
Board::Board()
{
    world_.set_motor_source([this] { return motors_.positions(); });
    // Units are put in their power-on state before the factory play is given to each of the six
    // motors, with unit scales in both directions.
    power_up_units();
    for (int id = 0; id < kMotorCount; ++id) motors_.set_truth(id, MotorTruth{kFactoryPlay[id], 1.0, 1.0});
}

// Brings every unit and the board's own registers to their power-on state, used at construction
// and by reboot. The lid, USB flag, power source and level, climate, beep log, boot count,
// camera-loss fault and LED trigger count are not touched, so they survive a reboot.
void Board::power_up_units()
{
    // Any burning arc is ended first, which also clears an unseen glow.
    end_arc();
    motors_.power_up();
    heater_.power_up();
    display_.power_up();
    fb_.power_up();
    keypad_.power_up();
    touch_.power_up();
    // The chip's write-protect line is high until a program lowers it.
    if (eeprom_) eeprom_->set_write_protect(true);
    {
        // The units reset themselves under their own locks; board fields change here under mtx_,
        // and the world is told afterwards, outside it.
        std::lock_guard lock(mtx_);
        registers_.clear();
        buzzer_ = 0;
        for (auto& s : sensor_) {
            s.fill(0);
            // Every sensor register reads 0 except the exposure pair, which holds kDefaultExposure
            // split into high and low bytes.
            s[kExposureHigh] = static_cast<uint8_t>(kDefaultExposure >> 8);
            s[kExposureLow] = static_cast<uint8_t>(kDefaultExposure & 0xFF);
        }
        core_window_ = {};
        // Default columns for the eight vertical profiles, one per index 0..7, as bright_wave
        // reads them when a profile is asked for.
        wave_column_ = {64, 256, 384, 576, 64, 256, 384, 576};
        pre_arc_mean_ = {0, 0};
        // Lighting on with both levels at the default; the same levels are passed to the world
        // below so picture and word agree.
        led_ = kLedOn | (kDefaultLedLevel << 8) | kDefaultLedLevel;
        orientation_ = 0;
        power_.ack = 0;
        power_.sleep = 0;
        power_.keep_awake = 0;
        power_.battery_full_led = false;
        power_.off_requested = false;
        volume_ = 0;
        beep_period_ = beep_duty_ = 0;
        boot_ended_ = false;
    }
    // The world is given the same exposure the sensor registers now hold, so the rendered picture
    // matches what a program reads back.
    for (const Camera c : {Camera::X, Camera::Y}) world_.set_exposure(c, kDefaultExposure);
    world_.set_led(kDefaultLedLevel, kDefaultLedLevel);
    world_.set_mirrored(false);
}

Board::~Board() { stop(); }

double Board::seconds_since_start() const
{
    return std::chrono::duration<double>(SteadyClock::now() - epoch_).count();
}

// Starts the device server on the board socket and attaches the shared page to every unit that
// writes it; returns false, leaving errno from the server, when the socket cannot be served.
bool Board::serve_devices()
{
    // After each device request the page is refreshed, so a program's own change is visible to the
    // next read through the page.
    server_.set_after_request([this] { publish(); });
    if (!server_.start(board_socket(),
                       [this](const std::string& path, int flags) { return open_device(path, flags); }))
        return false;
    {
        std::lock_guard lock(mtx_);
        // page_ is taken under mtx_ because publish and publish_locked read it under the same
        // lock.
        page_ = server_.page();
        if (page_) page_->scene_changes.store(1);
    }
    // The world and motors bump the page's scene counter directly when the picture or positions
    // change.
    world_.set_change_counter(&server_.page()->scene_changes);
    motors_.set_change_counter(&server_.page()->scene_changes);
    log_.attach_page(server_.page());
    keypad_.attach_page(server_.page());
    rtc_->attach_page(server_.page());
    // The page is filled before the published mask below announces which of its fields are valid.
    publish();
    // The writes a program may post: the power acknowledgement and the motors' power
    // are always taken, and nothing a program reads shows them.
    static constexpr uint32_t kPostable[] = {plat::PLAT_PWR_ACK, plat::PLAT_MOT_POWER};
    // The postable list must fit the page's slots; the loop stores one request code per slot.
    static_assert(std::size(kPostable) <= plat::wire::kPagePostedRequests);
    for (size_t i = 0; i < std::size(kPostable); ++i) server_.page()->posted[i].store(kPostable[i]);
    server_.page()->published.store(plat::wire::kPublishedSensors | plat::wire::kPublishedLid |
                                    plat::wire::kPublishedMotors | plat::wire::kPublishedHeater |
                                    plat::wire::kPublishedPower | plat::wire::kPublishedKeypad |
                                    plat::wire::kPublishedKeyCodes | plat::wire::kPublishedCycleDone |
                                    plat::wire::kPublishedClock | plat::wire::kPublishedPosted |
                                    plat::wire::kPublishedArc | plat::wire::kPublishedFibreSeen |
                                    plat::wire::kPublishedProfiles);
    return true;
}

// Detaches everything from the page in the reverse of serve_devices: the change counters go before
// the server stops, the page handles after, and page_ is cleared last, after which publish writes
// nothing.
void Board::stop_serving()
{
    touch_.wake();
    world_.set_change_counter(nullptr);
    motors_.set_change_counter(nullptr);
    server_.stop();
    log_.attach_page(nullptr);
    keypad_.attach_page(nullptr);
    rtc_->attach_page(nullptr);
    std::lock_guard lock(mtx_);
    page_ = nullptr;
}

// Brings the board up under root: the sim directory and stick directory, the EEPROM image, the
// device socket, then the control socket and its thread, the modem and the video player. Any
// failure goes through fail, which records the reason with errno's text and calls stop to undo
// what was done.
bool Board::start(const std::string& root, std::string* error)
{
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + std::strerror(errno);
        stop();
        return false;
    };
    // A second start while running reports success and changes nothing.
    if (running_) return true;
    root_ = root;
    sim_dir_ = (fs::path(root) / "sim").string();
    std::error_code ec;
    fs::create_directories(fs::path(sim_dir_) / kStickDirName, ec);
    if (ec) {
        // The filesystem error is moved into errno so fail's strerror reports it.
        errno = ec.value();
        return fail("cannot create " + sim_dir_);
    }
    // The USB stick counts as inserted when the flag file from an earlier run is still there.
    usb_in_ = fs::exists(fs::path(sim_dir_) / kUsbInFileName);
    eeprom_ = MakeI2cEeprom((fs::path(sim_dir_) / kEepromFileName).string());
    if (!serve_devices()) return fail("cannot serve " + board_socket());

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string ctl = control_socket();
    // sun_path needs room for the terminating byte, so a path of exactly its size is already too
    // long.
    if (ctl.size() >= sizeof(addr.sun_path)) {
        errno = ENAMETOOLONG;
        return fail(ctl);
    }
    // Fits because of the length check just above.
    std::strcpy(addr.sun_path, ctl.c_str());
    ctl_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ctl_fd_ < 0) return fail("socket");
    ::unlink(ctl.c_str());
    if (::bind(ctl_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(ctl_fd_, 16) != 0)
        return fail("cannot serve " + ctl);
    // Cleared before the thread starts so control_loop's test does not see a stop from an earlier
    // run.
    ctl_stop_ = false;
    {
        std::lock_guard lock(mtx_);
        // The first boot; reboot adds one for each later power-up.
        boots_ = 1;
    }
    ctl_thread_ = std::thread([this] { control_loop(); });
    running_ = true;
    StartModem(*this);
    // A missing player pipe is only reported; the board runs without it.
    if (!player_.start(root_, fb_)) std::fprintf(stderr, "board: no video player pipe: %s\n", std::strerror(errno));
    return true;
}

// Takes down in reverse of start and tolerates a partial start, since fail calls it. ctl_fd_ going
// back to -1 makes a second call skip the control part, and the board socket is unlinked only if
// start had completed.
void Board::stop()
{
    StopModem(*this);
    player_.stop();
    if (ctl_fd_ >= 0) {
        // Set before the shutdown so that control_loop, woken by accept failing, does not wait for
        // another connection.
        ctl_stop_ = true;
        ::shutdown(ctl_fd_, SHUT_RDWR);
        if (ctl_thread_.joinable()) ctl_thread_.join();
        ::close(ctl_fd_);
        ctl_fd_ = -1;
        ::unlink(control_socket().c_str());
    }
    stop_serving();
    if (running_) ::unlink(board_socket().c_str());
    running_ = false;
}

// Ends the programs holding devices, returning whether none is left. After a power-off request the
// programs get the grace to finish on their own first; otherwise, or if that fails, power is cut
// and they get the grace again, so the wait can reach twice the grace.
bool Board::end_programs(std::chrono::milliseconds grace)
{
    // Held across the whole sequence so an end and a reboot never interleave.
    std::lock_guard power(power_mtx_);
    // power_view takes mtx_, which is not held here.
    if (power_view().off_requested && server_.wait_until_unused(grace)) return true;
    server_.cut_power();
    return server_.wait_until_unused(grace);
}

// Simulates the power going off and on: programs are cut off, units return to power-on state and
// the devices are served again. Returns an empty string on success, otherwise the reason.
std::string Board::reboot()
{
    std::lock_guard power(power_mtx_);
    if (!running_) return "board not started";
    // A reboot during a pending quit would serve devices to a board about to stop, so it is
    // refused.
    if (end_requested()) return "the board is going off";
    std::printf("board: reboot: the power goes off and comes back\n");
    std::fflush(stdout);
    server_.cut_power();
    // A program still holding a device is reported but does not stop the reboot.
    if (!server_.wait_until_unused(kProgramsGrace))
        std::fprintf(stderr, "board: a program still held a device when the power went for the reboot\n");
    stop_serving();
    power_up_units();
    // If the socket cannot be served again the board cannot continue, so a quit is requested and
    // the reason returned.
    if (!serve_devices()) {
        const std::string why = "cannot serve " + board_socket() + " after the reboot: " + std::strerror(errno);
        std::fprintf(stderr, "board: %s\n", why.c_str());
        request_quit();
        return why;
    }
    std::lock_guard lock(mtx_);
    // Counted only after a successful serve, so boots() tracks power-ups that reached the
    // programs.
    ++boots_;
    return "";
}

int Board::boots()
{
    std::lock_guard lock(mtx_);
    return boots_;
}

// One publisher at a time, each reading the units after the request that called
// it changed them: a later request's state is never overwritten by an earlier one.
void Board::publish()
{
    // publish_mtx_ serialises whole publishes; mtx_ is taken only after the units have been read,
    // because the units take their own locks.
    std::lock_guard pub(publish_mtx_);
    const MotorBank::Motion motion = motors_.motion();
    const auto& ends = motion.end_ns;
    // The presence bytes hold while the press motors move the faces along their axes, and
    // the align motors move nothing across: the page gives how long.
    const auto seen_at = SteadyClock::now();
    // hold_s and seen_changes are filled by fibre_visible; hold_s stays 0 when no hold applies.
    double hold_s = 0;
    uint64_t seen_changes = 0;
    const auto speed = [&](MotorId id) { return motion.speed[static_cast<int>(id)]; };
    // Press speeds are converted from motor steps to pixels by kPressStepsPerPx before the world
    // judges how long each face stays in view.
    const std::array<uint8_t, 4> seen = world_.fibre_visible(
        {speed(MotorId::LeftPress) / kPressStepsPerPx, speed(MotorId::RightPress) / kPressStepsPerPx}, hold_s,
        seen_changes);
    // Zero tells readers there is no hold, so they must come to the board to look.
    int64_t seen_until = 0;
    // A hold is published only while both align motors stand, the world gives a positive hold, and
    // no feed look is due; otherwise readers must ask the board.
    if (speed(MotorId::XAlign) == 0 && speed(MotorId::YAlign) == 0 && hold_s > 0 && !feed_look_due()) {
        // A tenth kept back for the rounding of the positions; an hour stands for ever.
        const double hold_ns = std::min(hold_s * 0.9, 3600.0) * 1e9;
        seen_until = std::chrono::duration_cast<std::chrono::nanoseconds>(seen_at.time_since_epoch()).count() +
                     static_cast<int64_t>(hold_ns);
    }
    // Arc end and heater state are read from their units before mtx_ is taken.
    const int64_t arc_end = arc_.end_ns();
    const uint32_t heater = heater_.state();
    // The state only changes by request; the flag then changes with time alone while
    // a cycle counts and is not done yet.
    const uint32_t done = heater_.cycle_done();
    // Counting while the cycle has not finished and the heater is heating or has resumed; a
    // stopped or paused heater does not count.
    const bool counting = done == 0 && (heater == static_cast<uint32_t>(HeaterRun::Heating) ||
                                        heater == static_cast<uint32_t>(HeaterRun::Resumed));
    std::lock_guard lock(mtx_);
    // Not serving: nothing to write.
    if (!page_) return;
    // What moves with the motors changes together for a reader.
    plat::wire::write_guarded(page_->motion_seq, [&] {
        constexpr auto relaxed = std::memory_order_relaxed;
        page_->motor_status.store(motion.status, relaxed);
        static_assert(kMotorCount == plat::wire::kPageMotors);
        for (int id = 0; id < kMotorCount; ++id) {
            // The motor bank's own unknown-end marker is translated to the wire's marker.
            const int64_t end = ends[id] == MotorBank::kEndNotKnown ? plat::wire::kMotorEndNotKnown : ends[id];
            page_->motor_end_ns[id].store(end, relaxed);
        }
        page_->motor_end_earliest.store(motion.end_earliest, relaxed);
        page_->fibre_seen.store(PresenceWord(seen), relaxed);
        page_->fibre_seen_changes.store(seen_changes, relaxed);
        page_->fibre_seen_until_ns.store(seen_until, relaxed);
    });
    // Release stores pair with readers' acquire loads, so a reader that sees one of these values
    // also sees the page writes made before it.
    page_->arc_end_ns.store(arc_end, std::memory_order_release);
    page_->heater_state.store(heater, std::memory_order_release);
    // A reader that sees the flag fixed sees its value: the value goes first when it
    // becomes fixed, the board's answering first when it starts to count.
    if (counting) page_->cycle_counting.store(1, std::memory_order_release);
    page_->cycle_done.store(done, std::memory_order_release);
    if (!counting) page_->cycle_counting.store(0, std::memory_order_release);
    // The remaining fields come from board state guarded by mtx_, which is still held.
    publish_locked();
}

void Board::publish_locked()
{
    // Called with mtx_ held; page_ is null whenever devices are not being served.
    if (!page_) return;
    // Only what changed is written: a register the programs read stays in their caches.
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < plat::kCameraRegisterCount; ++r)
            if (page_->sensor[c][r].load(std::memory_order_relaxed) != sensor_[c][r])
                page_->sensor[c][r].store(sensor_[c][r], std::memory_order_release);
    // The lid, battery source and keep-awake fields are stored on every call.
    page_->lid.store(lid_open_ ? 1 : 0, std::memory_order_release);
    page_->on_battery.store(power_.on_battery ? 1 : 0, std::memory_order_release);
    page_->keep_awake.store(power_.keep_awake, std::memory_order_release);
}

// Returns true once a quit has been requested, at once if one already was, or false when the
// timeout passes first.
bool Board::wait_for_end(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(end_mtx_);
    return end_cv_.wait_for(lock, timeout, [this] { return end_; });
}

bool Board::end_requested()
{
    std::lock_guard lock(end_mtx_);
    return end_;
}

void Board::request_quit()
{
    // end_ is written under end_mtx_ so waiters checking the predicate cannot miss the change.
    std::lock_guard lock(end_mtx_);
    end_ = true;
    end_cv_.notify_all();
}

// ---- Control ----------------------------------------------------------------------------

std::string Board::key(const std::string& name, const std::string& action)
{
    // No action, or "tap", means press then release; "press" or "release" alone does only one
    // half.
    const bool press = action.empty() || action == "tap" || action == "press";
    const bool release = action.empty() || action == "tap" || action == "release";
    if (!press && !release) return "action must be press, release or tap";
    // The power key is not a chord: it is a plain keypad flag, set and then cleared for a tap.
    if (name == "POWER" || name == "power") {
        if (press) keypad_.set(&KeypadView::power_key, true);
        if (release) keypad_.set(&KeypadView::power_key, false);
        return "";
    }
    auto chord = ParseKeyChord(name);
    if (!chord) return "unknown key " + name;
    if (press) keypad_.press(*chord);
    if (release) keypad_.release(*chord);
    publish();   // a RESET press may raise the reset flag
    return "";
}

// Checks the point against the screen, then presses, releases or taps there, with the same action
// words as key().
std::string Board::touch(int x, int y, const std::string& action)
{
    if (x < 0 || y < 0 || x >= plat::kLcdWidth || y >= plat::kLcdHeight) return "point outside the screen";
    const bool press = action.empty() || action == "tap" || action == "press";
    const bool release = action.empty() || action == "tap" || action == "release";
    if (!press && !release) return "action must be press, release or tap";
    if (press) touch_.press(x, y);
    if (release) touch_.release();  // a release packet carries the last touched point
    return "";
}

// Updates the lid under mtx_, then publishes so the page's lid field follows.
void Board::lid(bool open)
{
    {
        std::lock_guard lock(mtx_);
        lid_open_ = open;
    }
    publish();
}

// Parses the description first, returning the parse error text, and then lets the world refuse a
// fibre it cannot hold.
std::string Board::load_fibre(Side side, const std::vector<std::string>& params)
{
    std::string err;
    auto desc = ParseFibreDesc(params, &err);
    if (!desc) return err;
    if (!world_.load_fibre(side, *desc))
        return "no fibre has that description (sizes, angles within 45 deg, offsets within 5 mm); nothing loaded";
    return "";
}

void Board::remove_fibre(Side side) { world_.remove_fibre(side); }

// Inserts or removes the simulated USB stick by creating or deleting its flag file; usb_in_
// changes only after the file change succeeded.
std::string Board::usb(bool in)
{
    if (sim_dir_.empty()) return "board not started";
    const fs::path flag = fs::path(sim_dir_) / kUsbInFileName;
    std::error_code ec;
    if (in) {
        // The stick directory is recreated in case it was removed while the board ran.
        fs::create_directories(fs::path(sim_dir_) / kStickDirName, ec);
        // Success is judged by the file existing afterwards, not by the stream.
        std::ofstream(flag).put('1');
        if (!fs::exists(flag)) return "cannot create " + flag.string();
    } else {
        // Removing a flag that is already absent is not an error for std::filesystem::remove.
        fs::remove(flag, ec);
        if (ec) return "cannot remove " + flag.string();
    }
    std::lock_guard lock(mtx_);
    usb_in_ = in;
    return "";
}

// Writes the stick's size as a decimal line, so 1000000 gives "1000000\n"; a negative size deletes
// the file instead.
std::string Board::usb_size(long long bytes)
{
    if (sim_dir_.empty()) return "board not started";
    const fs::path file = fs::path(sim_dir_) / kStickSizeFileName;
    std::error_code ec;
    if (bytes < 0) {
        fs::remove(file, ec);
        return ec ? "cannot remove " + file.string() : "";
    }
    std::ofstream(file) << bytes << '\n';
    return fs::exists(file) ? "" : "cannot create " + file.string();
}

// Sets the power source and charge level; levels outside 0..100 are refused before anything
// changes.
std::string Board::power(bool on_battery, int level)
{
    if (level < 0 || level > 100) return "level must be 0..100";
    {
        std::lock_guard lock(mtx_);
        power_.on_battery = on_battery;
        power_.level = level;
    }
    publish();
    return "";
}

// Validates the climate, hands temperature and pressure to the world, and keeps all three in fixed
// point for the state read-out.
std::string Board::env(double celsius, double kpa, double percent)
{
    if (!std::isfinite(celsius) || celsius < kMinCelsius || celsius > kMaxCelsius)
        return "temperature must be -40..85 degC";
    if (!std::isfinite(kpa) || kpa < kMinKpa || kpa > kMaxKpa) return "pressure must be 30..120 kPa";
    if (!std::isfinite(percent) || percent < 0 || percent > 100) return "humidity must be 0..100 %";
    // Only temperature and pressure reach the world; humidity is kept for reporting alone.
    world_.set_climate(celsius, kpa);
    std::lock_guard lock(mtx_);
    // Stored as hundredths of a degree, tenths of a kPa and hundredths of a percent: 21.5 degC,
    // 101.3 kPa and 45 % become 2150, 1013 and 4500; state_json divides back.
    env_.temperature = static_cast<int32_t>(std::lround(celsius * 100));
    env_.pressure = static_cast<int32_t>(std::lround(kpa * 10));
    env_.humidity = static_cast<int32_t>(std::lround(percent * 100));
    return "";
}

std::string Board::set_truth(const std::vector<std::string>& a)
{
    const std::string r = apply_truth(a);
    publish();   // a lost register or a forced bit is read through the shared page too
    return r;
}

// Applies one ground-truth command to a copy of the world's or a motor's true values and writes
// the copy back. Each branch needs an exact word count; any command that matches no branch returns
// the usage text.
std::string Board::apply_truth(const std::vector<std::string>& a)
{
    const std::string usage = "truth NAME ... (see boardctl --help)";
    if (a.empty()) return usage;
    const std::string& name = a[0];
    const size_t n = a.size();
    std::vector<double> v;
    // Numbers from word `first` on; the words before them name a camera, motor or direction.
    auto numbers = [&](size_t first, size_t count) {
        if (n != first + count) return false;
        v.assign(count, 0);
        for (size_t i = 0; i < count; ++i)
            if (!parse_number(a[first + i], v[i])) return false;
        return true;
    };
    TrueValues t = world_.true_values();
    // The whole copy t is written back, so all fields but the one changed keep their current
    // values.
    auto apply = [&]() -> std::string {
        return world_.set_true_values(t) ? "" : "the world cannot hold that value for " + name;
    };
    // The comma operator assigns the field first and then returns apply()'s answer; "noise 0.5"
    // has two words, so numbers(1, 1) matches and noise_sigma becomes 0.5.
    if (name == "arc-strength" && numbers(1, 1)) return t.arc_strength = v[0], apply();
    if (name == "self-alignment" && numbers(1, 1)) return t.self_alignment = v[0], apply();
    if (name == "noise" && numbers(1, 1)) return t.noise_sigma = v[0], apply();
    if (name == "image-offset" && numbers(1, 1)) return t.groove_offset_px = v[0], apply();
    if (name == "electrodes" && n == 2) {
        if (a[1] == "replace") return t.electrode_arcs = 0, apply();
        // The arc count must be a whole number 0..1e6; anything else returns the form of the
        // command.
        if (!numbers(1, 1) || v[0] < 0 || v[0] > 1e6 || v[0] != std::floor(v[0])) return "electrodes replace|ARCS";
        return t.electrode_arcs = static_cast<uint32_t>(v[0]), apply();
    }
    // For camera commands the second word names the camera and the numbers start from the third
    // word.
    const int cam = n > 1 ? camera_index(a[1]) : -1;
    if (cam >= 0) {
        CameraTruth& c = t.camera[cam];
        struct Field {
            const char* name;
            double CameraTruth::*field;
        };
        static constexpr Field kFields[] = {
            {"arc-column", &CameraTruth::arc_column},       {"focus-best", &CameraTruth::focus_best_steps},
            {"axis-row", &CameraTruth::axis_row},           {"rotation", &CameraTruth::rotation_deg},
            {"mirror-tilt", &CameraTruth::mirror_tilt_deg}, {"led-efficiency", &CameraTruth::led_efficiency},
            {"vignetting", &CameraTruth::vignetting},
        };
        for (const Field& f : kFields)
            if (name == f.name && numbers(2, 1)) return c.*f.field = v[0], apply();
        if (name == "specks" && n == 3 && a[2] == "clear") return c.specks.clear(), apply();
        // Two to four numbers: column and row, then optionally radius and depth. The exact-count
        // test makes at most one of the three checks match, and v then holds that many values.
        if (name == "speck" && (numbers(2, 2) || numbers(2, 3) || numbers(2, 4))) {
            DustSpeck d{v[0], v[1]};
            if (v.size() > 2) d.radius = v[2];
            if (v.size() > 3) d.depth = v[3];
            c.specks.push_back(d);
            return apply();
        }
    }
    // The second word must name a single motor; "all" sets several bits and is refused here.
    // countr_zero is taken before the test but only used once a single bit is known.
    const uint32_t mask = n > 1 ? MotorMaskByName(a[1]) : 0;
    const int id = std::countr_zero(mask);
    if (mask != 0 && std::has_single_bit(mask)) {
        MotorTruth m = motors_.view(id).truth;
        // press-scale is accepted only for a press motor and align-scale only for an align motor.
        const bool press = id == static_cast<int>(MotorId::LeftPress) || id == static_cast<int>(MotorId::RightPress);
        const bool align = id == static_cast<int>(MotorId::XAlign) || id == static_cast<int>(MotorId::YAlign);
        bool ok = false;
        if (name == "backlash" && numbers(2, 1)) {
            m.backlash = v[0];
            ok = true;
        } else if (name == "press-scale" && press && n == 4 && (a[2] == "forward" || a[2] == "backward") &&
                   numbers(3, 1)) {
            // A press runs forward as its position rises.
            (a[2] == "forward" ? m.raise_scale : m.lower_scale) = v[0] / kPressStepsPerPx;
            ok = true;
        } else if (name == "align-scale" && align && numbers(2, 1)) {
            // An align motor has one scale for both directions.
            m.raise_scale = m.lower_scale = v[0] / kAlignStepsPerPx;
            ok = true;
        }
        // The motor bank may refuse the value, which is reported rather than ignored.
        if (ok) return motors_.set_truth(id, m) ? "" : "the motor cannot hold that value for " + name;
    }
    return usage;
}

std::string Board::fault(const std::vector<std::string>& args)
{
    const std::string r = apply_fault(args);
    publish();
    return r;
}

// Switches one injected fault on or off by name and returns an empty string or the correct form of
// the command. Faults with no motor or page take "off" as the second word; motor faults take it as
// the third, after the motor name.
std::string Board::apply_fault(const std::vector<std::string>& args)
{
    if (args.empty()) return "fault needs a name";
    const std::string& name = args[0];
    auto mask_arg = [&]() -> uint32_t { return args.size() > 1 ? MotorMaskByName(args[1]) : 0; };
    const bool off = args.size() > 2 && args[2] == "off";
    // "clear" lifts every fault kind handled below except the EEPROM power cut, which has its own
    // restore command.
    if (name == "clear") {
        motors_.clear_faults();
        arc_.set_dark(false);
        fb_.set_absent(false);
        {
            std::lock_guard lock(mtx_);
            camera_loss_ = 0;
        }
        if (eeprom_) eeprom_->clear_faults();
        rtc_->set_low_voltage(false);
        rtc_->set_absent(false);
        return "";
    }
    if (name == "fb0-absent") {
        fb_.set_absent(!(args.size() > 1 && args[1] == "off"));
        return "";
    }
    if (name == "arc-dark") {
        arc_.set_dark(!(args.size() > 1 && args[1] == "off"));
        return "";
    }
    if (name == "motor-stuck" || name == "motor-refuse") {
        const uint32_t mask = mask_arg();
        if (!mask) return "fault " + name + " needs a motor (xfocus xalign lpress yfocus yalign rpress all)";
        if (name == "motor-stuck") motors_.set_stuck(mask, !off);
        else motors_.set_refuse(mask, !off);
        return "";
    }
    if (name == "over-limit") {
        const uint32_t mask = mask_arg();
        if (!mask) return "fault over-limit needs a motor (xfocus xalign lpress yfocus yalign rpress all)";
        motors_.set_forced_over_limit(mask, !off);
        return "";
    }
    if (name == "camera-registers") {
        const std::string which = args.size() > 1 ? args[1] : "";
        // Bit 1 stands for X and bit 2 for Y, matching the camera indices start_arc tests; "both"
        // sets both.
        const unsigned bits = which == "x" ? 1U : which == "y" ? 2U : which == "both" ? 3U : 0U;
        if (!bits) return "fault camera-registers x|y|both [off]";
        std::lock_guard lock(mtx_);
        // "off" removes only the named cameras' bits and leaves the others in place.
        camera_loss_ = off ? camera_loss_ & ~bits : camera_loss_ | bits;
        return "";
    }
    if (name == "stop-refuse") {
        motors_.set_refuse_stop(!(args.size() > 1 && args[1] == "off"));
        return "";
    }
    // Parses a base-10 whole number at word i and checks it lies in lo..hi; a missing word,
    // trailing text or an empty word fails.
    auto number = [&](size_t i, long lo, long hi, long& out) {
        if (args.size() <= i) return false;
        char* end = nullptr;
        out = std::strtol(args[i].c_str(), &end, 10);
        return !args[i].empty() && !*end && out >= lo && out <= hi;
    };
    if (name == "eeprom-worn") {
        long page = 0;
        // Pages are numbered 0 to the page count less one; without an EEPROM the command is
        // refused.
        if (!eeprom_ || !number(1, 0, kEepromBytes / kEepromPageBytes - 1, page))
            return "fault eeprom-worn PAGE [off]";
        eeprom_->set_worn(static_cast<int>(page), !off);
        return "";
    }
    if (name == "eeprom-no-answer") {
        // Every read of the page, or the next READS of them, gets no answer.
        long page = 0, reads = -1;
        const bool lift = args.size() > 2 && args[2] == "off";
        // A third word must be "off" or a count 1..1000000, and a fourth word is refused:
        // "eeprom-no-answer 3 5" leaves page 3 unanswered for five reads.
        if (!eeprom_ || !number(1, 0, kEepromBytes / kEepromPageBytes - 1, page) ||
            (args.size() > 2 && !lift && !number(2, 1, 1000000, reads)) || args.size() > 3)
            return "fault eeprom-no-answer PAGE [READS|off]";
        eeprom_->set_unreadable(static_cast<int>(page), lift ? 0 : static_cast<int>(reads));
        return "";
    }
    if (name == "eeprom-power-cut") {
        long n = 0;
        if (!eeprom_ || !number(1, 0, 1000000, n)) return "fault eeprom-power-cut N [torn]";
        // The optional third word "torn" is passed as a flag alongside the count.
        eeprom_->cut_power_after(static_cast<int>(n), args.size() > 2 && args[2] == "torn");
        return "";
    }
    if (name == "eeprom-power-restore") {
        if (eeprom_) eeprom_->restore_power();
        return "";
    }
    if (name == "rtc-low-voltage" || name == "rtc-absent") {
        const bool on = !(args.size() > 1 && args[1] == "off");
        if (name == "rtc-low-voltage") rtc_->set_low_voltage(on);
        else rtc_->set_absent(on);
        return "";
    }
    return "unknown fault " + name;
}

std::string Board::speed(const std::string& what, double factor)
{
    // Written as a negated test so a NaN factor is refused too.
    if (!(factor > 0)) return "factor must be positive";
    if (what == "motors") motors_.set_speed_factor(factor);
    else if (what == "heater") heater_.set_speed_factor(factor);
    else return "speed of motors or heater";
    return "";
}

// Tells the heater whether a sleeve is in it, through the heater's generic setter.
void Board::heater_fibre(bool in) { heater_.set(&HeaterView::fibre_in, in); }

// Sets the real-time clock from separate date and time words, refusing any value outside the
// ranges below.
std::string Board::set_clock(const std::string& date, const std::string& time)
{
    std::tm t{};
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    char tail = 0;
    // A trailing character is read into tail and would make sscanf return 4, so exactly three
    // conversions means nothing follows the numbers.
    if (std::sscanf(date.c_str(), "%d-%d-%d%c", &y, &mo, &d, &tail) != 3 ||
        std::sscanf(time.c_str(), "%d:%d:%d%c", &h, &mi, &se, &tail) != 3 || y < 1900 || y > 2099 || mo < 1 ||
        mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 59)
        return "clock YYYY-MM-DD HH:MM:SS (1900..2099)";
    // std::tm counts years from 1900 and months from 0, so month 1..12 becomes 0..11.
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = se;
    rtc_->set_time(t);
    return "";
}

// Builds the LCD picture: the camera frames the display shows, rendered now, plus the framebuffer
// copy when there is one. cameras_shown is a bit mask, bit 0 for X and bit 1 for Y; a camera not
// shown, or every camera when cameras is false, is passed as null.
std::vector<uint8_t> Board::compose_lcd(bool cameras)
{
    const unsigned shown = cameras ? display_.cameras_shown() : 0U;
    GreyFrame frames[2];
    for (int c = 0; c < 2; ++c) {
        if (!(shown & (1U << c))) continue;
        frames[c].resize(plat::kCamFrameBytes);
        grab(c, frames[c].data());
    }
    LcdOverlay video;
    // The overlay is passed only when fb_.overlay reports a copy to show.
    const bool copy = fb_.overlay(video);
    return display_.compose(frames[0].empty() ? nullptr : &frames[0], frames[1].empty() ? nullptr : &frames[1],
                            copy ? &video : nullptr);
}

std::string Board::shot(const std::string& png_path)
{
    // An empty path writes to the default shot name in the sim directory; the answer is what
    // WritePngRgb returns.
    const std::string path = png_path.empty() ? sim_dir_ + "/" + kDefaultShotName : png_path;
    const auto rgb = compose_lcd();
    return WritePngRgb(path, rgb.data(), plat::kLcdWidth, plat::kLcdHeight);
}

std::vector<BeepRecord> Board::beeps()
{
    std::lock_guard lock(mtx_);
    return beeps_;
}

PowerView Board::power_view()
{
    std::lock_guard lock(mtx_);
    return power_;
}

uint32_t Board::led_word()
{
    std::lock_guard lock(mtx_);
    return led_;
}

bool Board::lid_open()
{
    std::lock_guard lock(mtx_);
    return lid_open_;
}

// ---- Misc registers -----------------------------------------------------------------------

uint32_t Board::read_register(uint32_t reg, const plat::HostDelay& delay)
{
    if (reg == plat::PLAT_REG_XCAM_BRIGHT || reg == plat::PLAT_REG_YCAM_BRIGHT) {
        const int c = reg == plat::PLAT_REG_XCAM_BRIGHT ? 0 : 1;
        // Scene brightness and the arc's state are read before mtx_, since the world and the arc
        // unit lock themselves.
        int mean = world_.mean_brightness(cam_of(c));
        const ArcNow a = arc_.now();
        std::lock_guard lock(mtx_);
        // The look came at one moment, from which the credit and the look's time both count.
        const SteadyClock::time_point at = SteadyClock::now();
        const std::chrono::duration<double> credit(host_credit_s(glow_strike_, delay, at));
        // looked is when the program would have looked had the host not held its thread.
        const auto looked = at - std::chrono::duration_cast<SteadyClock::duration>(credit);
        // The device's first look follows the strike within its 10 ms poll, well inside the
        // shortest arc (the cleaning arc's 100 ms); a busy host may hold it back until the arc
        // has burned its time. So the first look at each camera after a lit strike finds the
        // glow if it would have come in time but for the host's delay, unless the program
        // ended the arc, struck another or commanded a motor first.
        const bool glow = (a.running && !a.dark) || ((glow_unseen_ & (1U << c)) != 0 && looked < glow_end_);
        // A camera's unseen-glow bit is spent on its first look, whether or not that look finds
        // the glow.
        glow_unseen_ &= ~(1U << c);
        if (glow) {
            // Example: a pre-arc mean of 100 rises to 160, so a scene reading 90 returns 160; a
            // pre-arc mean of 200 would give 320 and is capped at 255.
            const int risen = static_cast<int>(std::ceil(pre_arc_mean_[c] * kArcBrightRise));
            mean = std::max(mean, std::min(255, risen));
        }
        return static_cast<uint32_t>(std::clamp(mean, 0, 255)) << 8;
    }
    std::lock_guard lock(mtx_);
    auto it = registers_.find(reg);
    // Stored values are shifted the same way as the brightness.
    return it == registers_.end() ? 0 : it->second << 8;
}

void Board::write_register(uint32_t reg, uint32_t value)
{
    std::lock_guard lock(mtx_);
    // The electrode-column registers are kept as written; the arc burns where it burns.
    registers_[reg] = value;
}

void Board::set_buzzer(uint32_t v)
{
    std::lock_guard lock(mtx_);
    buzzer_ = v;
}

// ---- Cameras --------------------------------------------------------------------------------

int Board::configure_camera_locked(int cam, const uint8_t* block, size_t len)
{
    if (!block || len < 3 || block[0] != plat::kCameraBusAddress) return errno = EINVAL, -1;
    std::lock_guard lock(mtx_);
    auto& regs = sensor_[cam];
    if (len == sizeof(plat::CameraConfigBlock)) {
        if (block[1] != 0) return errno = EINVAL, -1;
        std::memcpy(regs.data(), block + 2, plat::kCameraRegisterCount);
    } else if (len == 3) {
        if (block[1] >= plat::kCameraRegisterCount) return errno = EINVAL, -1;
        regs[block[1]] = block[2];
    } else {
        return errno = EINVAL, -1;
    }
    // The world's exposure follows every successful write, so a block touching the exposure
    // registers changes the picture at once.
    world_.set_exposure(cam_of(cam), exposure_of(regs));
    return 0;
}

// Publishes after the load so the page's sensor registers match, whether or not the load
// succeeded.
int Board::configure_camera(int cam, const uint8_t* block, size_t len)
{
    const int r = configure_camera_locked(cam, block, len);
    publish();
    return r;
}

// Returns one sensor register as last written or reset, or EINVAL for a register beyond the table.
int Board::read_camera_register(int cam, uint32_t reg, uint32_t* value)
{
    if (reg >= static_cast<uint32_t>(plat::kCameraRegisterCount)) return errno = EINVAL, -1;
    std::lock_guard lock(mtx_);
    *value = sensor_[cam][reg];
    return 0;
}

void Board::grab(int cam, uint8_t* frame)
{
    // The frame buffer must hold kFrameBytes bytes; the world renders directly into it.
    world_.render(cam_of(cam), std::span<uint8_t, kFrameBytes>(frame, kFrameBytes));
}

void Board::set_core_window(int cam, const uint8_t* window)
{
    std::lock_guard lock(mtx_);
    // The window is six bytes, copied as given; core_line reads it back.
    std::memcpy(core_window_[cam].data(), window, 6);
}

void Board::core_line(int cam, uint8_t* out16)
{
    // The window is copied under mtx_ and the world computes outside it, so a long computation
    // does not hold the board's lock.
    std::array<uint8_t, 6> window;
    {
        std::lock_guard lock(mtx_);
        window = core_window_[cam];
    }
    const CoreLine kb = world_.core_line(cam_of(cam), std::span<const uint8_t, 6>(window));
    static_assert(sizeof(kb) == 16);
    std::memcpy(out16, kb.data(), 16);
}

uint32_t Board::fibre_visible() { return PresenceWord(world_.fibre_visible()); }

// Estimates how long the host held a program's thread before it reached the board, in seconds,
// measured from an earlier answered request. Both delays must come from the same known thread,
// otherwise the credit is 0.
double Board::host_credit_s(const plat::HostDelay& since, const plat::HostDelay& now, SteadyClock::time_point when)
{
    if (now.thread == 0 || now.thread != since.thread) return 0;
    using Ns = std::chrono::nanoseconds;
    // From the earlier request's answer on (its way to the board came before it), or from
    // where the thread was last in step with the device, whichever is later.
    Ns program = now.waited - since.waited - std::max(since.answered - since.sent, Ns::zero());
    // A pin after the earlier wait limits the credit to the time since the thread was last in
    // step.
    if (now.pinned > since.waited) program = std::min(program, now.waited - now.pinned);
    const Ns at = when.time_since_epoch();
    const Ns coming = std::max<Ns>(at - now.sent, Ns::zero());
    // However long the host held the thread (a thread at a low priority on a loaded host may
    // wait seconds), never more than the time since the earlier answer.
    const Ns most = std::max<Ns>(at - since.answered, Ns::zero());
    return std::chrono::duration<double>(std::clamp(program + coming, Ns::zero(), most)).count();
}

// Answers a program's fibre-presence look and resets the press holds around it. feed_mtx_ orders
// it against motor_request, since both settle holds from the same last look.
uint32_t Board::look_for_fibres(const plat::HostDelay& delay)
{
    std::lock_guard lock(feed_mtx_);
    // The holds of the last look end first, as the host's delay leaves them; then the word;
    // then the holds: a hold is set only for a fibre the word does not show, so that a press
    // whose fibre the program is told about never stands short of it. The device answers at
    // once: the holds end and start at the one moment the look came, however long the
    // board's own thread takes over it.
    const SteadyClock::time_point at = SteadyClock::now();
    motors_.settle_holds(MotorBank::Release::All, host_credit_s(feed_look_, delay, at), at);
    const uint32_t word = fibre_visible();
    // This look becomes the reference for the next credit, stamped as answered at the moment of
    // the look.
    feed_look_ = delay;
    feed_look_.answered = at.time_since_epoch();
    watch_feed(word, at);
    return word;
}

// Sets the press holds after a look: each press gets a hold just past the point where its fibre
// enters the view, and a press whose fibre the word shows is also kept within a short run of this
// look.
void Board::watch_feed(uint32_t word, SteadyClock::time_point looked)
{
    for (const auto& [side, id] : kPresses) {
        if (const std::optional<double> at = world_.press_at_view(side))
            motors_.hold_after(static_cast<int>(id), *at, kFeedLookSeconds);
        // A press whose fibre the program is told about goes no further than a pause between
        // looks beyond this one. (Short of the view, the hold at the view's edge is enough:
        // so the program's looks until then need not come to the board.)
        if ((word & (side == Side::Left ? kLeftSeenBits : kRightSeenBits)) != 0)
            motors_.hold_within(static_cast<int>(id), kWatchedFeedSeconds, looked);
    }
}

// A motor command releases only the standing holds, crediting the host's delay since the last
// look.
void Board::motor_request(const plat::HostDelay& delay)
{
    std::lock_guard lock(feed_mtx_);
    const SteadyClock::time_point at = SteadyClock::now();
    motors_.settle_holds(MotorBank::Release::Standing, host_credit_s(feed_look_, delay, at), at);
}

// True when a fibre look is needed before the presence word can be trusted: a rising press has
// reached its hold, or, with no hold, will reach the view before its run ends. publish stops
// offering a hold while this is true.
bool Board::feed_look_due()
{
    for (const auto& [side, id] : kPresses) {
        const std::optional<MotorBank::Raising> run = motors_.raising(static_cast<int>(id));
        // A press that is not rising cannot bring a fibre into view.
        if (!run) continue;
        if (run->hold) {
            if (run->effective >= *run->hold) return true;
            continue;
        }
        const std::optional<double> at = world_.press_at_view(side);
        if (at && *at < run->end) return true;
    }
    return false;
}

// Reads brightness profile `index` (0..9) into buffer, or, with no buffer, sets the column a
// vertical profile 0..7 is taken at. Indices 8 and 9 are horizontal, so setting their column does
// nothing. Errors return -1 with EINVAL.
int Board::bright_wave(uint32_t index, uint32_t column, uint8_t* buffer)
{
    if (index > 9) return errno = EINVAL, -1;
    if (!buffer) {
        if (index >= 8) return 0;  // horizontal profiles have no column
        if (column >= static_cast<uint32_t>(kFrameWidth)) return errno = EINVAL, -1;
        std::lock_guard lock(mtx_);
        wave_column_[index] = column;
        // The profile kept on the page is rewritten with stamp 0 and its bytes left alone, so
        // readers no longer take it as current.
        put_profile_locked(static_cast<int>(index), 0, nullptr);   // kept for the old column
        return 0;
    }
    uint32_t col = 0;
    if (index < 8) {
        std::lock_guard lock(mtx_);
        col = wave_column_[index];
    }
    // The length depends on the index, vertical profiles being one picture column long and
    // horizontal ones one row.
    const size_t n = plat::BrightWaveLength(index);
    if (!world_.profile(static_cast<int>(index), static_cast<int>(col), std::span<uint8_t>(buffer, n)))
        return errno = EINVAL, -1;
    // Indices 0..3 belong to view 0 and 4..7 to view 1: reading index 6 refreshes the page copies
    // of profiles 4..7.
    if (index < 8) keep_profiles(static_cast<int>(index) / 4);
    return 0;
}

// Reads the four vertical profiles of one view from the world and keeps them on the page with the
// world's change count as stamp, so programs can read them without asking the board.
void Board::keep_profiles(int view)
{
    static_assert(plat::wire::kPageProfileBytes == kFrameHeight);
    std::array<int, 4> columns{};
    {
        std::lock_guard lock(mtx_);
        if (!page_) return;
        // The columns are copied under mtx_ and compared again before storing.
        for (int i = 0; i < 4; ++i) columns[i] = static_cast<int>(wave_column_[view * 4 + i]);
    }
    // Kept only from a still picture: a run or an arc changes it by time alone. The
    // motors are looked at before the picture is read as well as after: a run that ends
    // by time while it is read leaves a picture of the move, which no later change of
    // the scene would mark as old.
    const auto moving = [&] { return (motors_.status() & plat::wire::kMotorRunningBits) != 0 || arc_.now().running; };
    // A run that starts and ends while the picture is read changes this count even though both
    // moving() checks see the motors still.
    const uint64_t starts = motors_.starts();
    if (moving()) return;
    std::array<std::array<uint8_t, kFrameHeight>, 4> profiles{};
    uint64_t changes = 0;
    if (!world_.profiles(view, columns, profiles, changes)) return;
    if (moving() || motors_.starts() != starts) return;
    std::lock_guard lock(mtx_);
    for (int i = 0; i < 4; ++i)
        // A column set while the picture was read is not what it was read at.
        if (static_cast<int>(wave_column_[view * 4 + i]) == columns[i])
            put_profile_locked(view * 4 + i, changes, profiles[i].data());
}

// Writes one kept profile under its sequence guard so a reader sees stamp and bytes from the same
// write. With null bytes only the stamp changes; otherwise the bytes go in eight at a time as
// 64-bit words. Called with mtx_ held.
void Board::put_profile_locked(int index, uint64_t stamp, const uint8_t* bytes)
{
    if (!page_) return;
    plat::wire::PageProfile& p = page_->profile[index];
    plat::wire::write_guarded(p.seq, [&] {
        p.stamp.store(stamp, std::memory_order_relaxed);
        for (size_t w = 0; bytes && w < std::size(p.bytes); ++w) {
            uint64_t word = 0;
            std::memcpy(&word, bytes + w * 8, 8);
            p.bytes[w].store(word, std::memory_order_relaxed);
        }
    });
}

// ---- LED, LCD, arc, power, environment, buzzer ------------------------------------------

void Board::set_led(uint32_t word)
{
    std::lock_guard lock(mtx_);
    led_ = word;
    if (word & kLedOn) world_.set_led(static_cast<int>(word & 0x7F), static_cast<int>((word >> 8) & 0x7F));
    else world_.set_led(0, 0);
}

void Board::led_trigger()
{
    std::lock_guard lock(mtx_);
    // Only counted; state_json reports the count.
    ++led_triggers_;
}

void Board::set_orientation(uint32_t v)
{
    // The display takes the orientation; the world shows the picture mirrored only for orientation
    // 0.
    display_.set_orientation(v);
    // The sensors are read out mirrored for the front monitor: the arc is seen mirrored there.
    world_.set_mirrored(v == 0);
    std::lock_guard lock(mtx_);
    orientation_ = v;
}

// Starts an arc from its command word, or stops it when the time is 0. The time in ms sits in the
// top 16 bits and the strength in the low 15 bits, so 0x00C80190 asks for 400 for 200 ms. It
// records the brightness the glow rises from, applies the camera-register loss fault, starts the
// arc unit and remembers when the glow must be seen.
void Board::start_arc(uint32_t word, const plat::HostDelay& delay)
{
    const int time_ms = static_cast<int>(word >> 16);
    const int value = static_cast<int>(word & 0x7FFF);
    if (time_ms > 0) {
        // The brightness the registers rise from.
        const int x = world_.mean_brightness(Camera::X);
        const int y = world_.mean_brightness(Camera::Y);
        std::lock_guard lock(mtx_);
        pre_arc_mean_ = {x, y};
    }
    // A dark generator runs its time in the arc unit but is never lit for the cameras or the
    // world.
    const bool lit = time_ms > 0 && !arc_.dark();
    unsigned lose = 0;
    {
        std::lock_guard lock(mtx_);
        // Each new strike replaces the previous one's unseen glow; a stop or dark strike clears
        // it.
        glow_unseen_ = lit ? 3U : 0U;
        // The loss applies to any arc with a time, dark or lit.
        lose = time_ms > 0 ? camera_loss_ : 0;
        // The arc's interference wipes the sensor set-up of a faulty camera: a black picture
        // until the program loads its registers again.
        for (int c = 0; c < 2; ++c)
            if (lose & (1U << c)) sensor_[c].fill(0);
    }
    // A wiped camera renders black until a program reloads its exposure registers.
    for (int c = 0; c < 2; ++c)
        if (lose & (1U << c)) world_.set_exposure(cam_of(c), 0);
    // The arc strikes, and the strike is answered, at one moment: however long the board's own
    // thread takes over the request, a look is judged against the arc's own time.
    const SteadyClock::time_point struck = SteadyClock::now();
    // lid_open() takes mtx_ itself, so it is called outside the lock.
    arc_.start(word, lid_open(), struck);
    if (lit) {
        // The glow's end counts from the strike too: the arc unit, asked later, would tell an
        // arc that burned its time while this thread waited as no arc at all.
        std::lock_guard lock(mtx_);
        glow_end_ = struck + std::chrono::milliseconds(time_ms);
        glow_strike_ = delay;
        // glow_strike_ becomes the reference host_credit_s uses for the first looks at the glow.
        glow_strike_.answered = struck.time_since_epoch();
    }
    // A dark generator never strikes: the fibres see neither glow nor heat.
    if (lit) world_.arc_start(value, time_ms);
    else world_.arc_stop();
}

// Changes the running arc's strength: the world follows only while the arc unit reports a running
// arc, and the arc unit gets the raw word and gives the answer.
int Board::change_arc(uint32_t value)
{
    if (arc_.now().running) world_.arc_set_value(static_cast<int>(value & 0x7FFF));
    return arc_.change(value);
}

// Ends the arc in the unit and the world and drops the unseen glow, so no later look finds it.
void Board::end_arc()
{
    arc_.end();
    world_.arc_stop();
    drop_unseen_glow();
}

void Board::drop_unseen_glow()
{
    std::lock_guard lock(mtx_);
    glow_unseen_ = 0;
}

// Interpolated integer reading: level 100 gives 475 - 165 = 310, level 50 gives 475 - 8250 / 100 =
// 393, and level 0 gives 475.
uint32_t Board::battery_reading()
{
    std::lock_guard lock(mtx_);
    return static_cast<uint32_t>(kBatteryEmpty - (kBatteryEmpty - kBatteryFull) * power_.level / 100);
}

void Board::set_battery_full(uint32_t v)
{
    std::lock_guard lock(mtx_);
    // Any nonzero write turns the full-battery lamp on.
    power_.battery_full_led = v != 0;
}

// The power source (0 adapter) and the on-battery flag (0 charging) read alike.
uint32_t Board::on_battery()
{
    std::lock_guard lock(mtx_);
    return power_.on_battery ? 1 : 0;
}

void Board::power_ack(uint32_t v)
{
    std::lock_guard lock(mtx_);
    power_.ack = v;
}

void Board::sleep_state(uint32_t v)
{
    std::lock_guard lock(mtx_);
    power_.sleep = v;
}

uint32_t Board::keep_awake()
{
    std::lock_guard lock(mtx_);
    return power_.keep_awake;
}

// Marks the power-off request, which end_programs and state_json read, and asks the board to quit.
void Board::power_off()
{
    {
        std::lock_guard lock(mtx_);
        power_.off_requested = true;
    }
    std::printf("board: power off requested\n");
    std::fflush(stdout);
    request_quit();
}

EnvView Board::env_view()
{
    std::lock_guard lock(mtx_);
    return env_;
}

void Board::beep_tone(uint32_t tone)
{
    std::lock_guard lock(mtx_);
    // Every tone is logged with its time since the board started; the log survives reboots and is
    // read by beeps() and state_json.
    beeps_.push_back({seconds_since_start(), tone});
}

void Board::beep_volume(uint32_t v)
{
    std::lock_guard lock(mtx_);
    volume_ = v;
}

void Board::beep_setup(uint16_t period, uint16_t duty)
{
    std::lock_guard lock(mtx_);
    beep_period_ = period;
    beep_duty_ = duty;
}

void Board::boot_picture_ended()
{
    std::lock_guard lock(mtx_);
    boot_ended_ = true;
}

// ---- Devices ------------------------------------------------------------------------------

std::unique_ptr<plat::BoardDevice> Board::open_device(const std::string& path, int flags)
{
    if (path == plat::kDevFb) return log_.wrap(fb_.open(), path);
    return log_.wrap(OpenBoardDevice(*this, path, flags), path);
}

// ---- State read-out -----------------------------------------------------------------------

std::string Board::state_json()
{
    Json j;
    j.begin_object();
    j.key("motors").begin_array();
    for (int id = 0; id < kMotorCount; ++id) {
        const MotorView m = motors_.view(id);
        j.begin_object();
        j.field("name", kMotorNames[id]);
        j.field("position", m.position);
        j.field("running", m.running);
        j.field("powered", m.powered);
        j.field("over_limit", m.over_limit);
        j.field("maximum", m.maximum);
        j.field("minimum", m.minimum);
        j.field("clearance", m.clearance);
        j.field("stroke", m.stroke);
        j.field("stuck", m.stuck);
        j.field("refuse", m.refuse);
        j.field("forced_over_limit", m.forced_over_limit);
        j.field("effective", m.effective);
        j.field("backlash", m.truth.backlash);
        j.field("raise_scale", m.truth.raise_scale);
        j.field("lower_scale", m.truth.lower_scale);
        j.end_object();
    }
    j.end_array();
    j.field("motor_speed", motors_.speed_code());

    const auto arcs = arc_.log();
    // The number of arcs is the log's length, each entry with its strength changes in ms since its
    // start.
    j.field("arcs_fired", arcs.size());
    j.key("arcs").begin_array();
    for (const auto& a : arcs) {
        j.begin_object();
        j.field("start_s", a.start_s);
        j.field("time_ms", a.time_ms);
        j.field("value", a.value);
        j.field("burned_ms", a.burned_ms);
        j.field("stopped", a.stopped);
        j.field("lid_open", a.lid_open);
        j.key("changes").begin_array();
        for (const auto& c : a.changes) {
            j.begin_object();
            j.field("at_ms", c.first);
            j.field("value", c.second);
            j.end_object();
        }
        j.end_array();
        j.end_object();
    }
    j.end_array();

    const HeaterView h = heater_.view();
    j.key("heater").begin_object();
    j.field("state", h.state);
    j.field("middle", h.middle);
    j.field("border", h.border);
    j.field("heat_s", h.heat_s);
    j.field("cool_s", h.cool_s);
    j.field("kind", h.kind);
    j.field("elapsed_s", h.elapsed_s);
    j.field("done", h.done);
    j.field("cycles", h.cycles);
    j.field("fibre_in", h.fibre_in);
    j.field("preheat_middle", h.preheat_middle);
    j.field("preheat_border", h.preheat_border);
    j.field("preheat_middle_value", h.preheat_middle_value);
    j.field("preheat_border_value", h.preheat_border_value);
    j.end_object();

    const DisplayView d = display_.view();
    j.key("lcd").begin_object();
    j.field("power", d.lcd_power);
    j.field("brightness", d.brightness);
    j.field("orientation", d.orientation);
    j.field("layout", d.layout);
    j.field("back_page", d.back_page);
    j.field("fore_page", d.fore_page);
    j.field("x_position", d.position[0]);
    j.field("y_position", d.position[1]);
    j.field("x_offset", d.offset[0]);
    j.field("y_offset", d.offset[1]);
    j.field("pushes", d.pushes);
    j.end_object();

    const KeypadView k = keypad_.view();
    j.key("modem");
    ModemState(*this, j);
    j.key("keypad").begin_object();
    j.field("reset_flag", k.reset_flag);
    j.field("reset_armed", k.reset_armed);
    j.field("ignore", k.ignore);
    j.field("light_delay", k.light_delay);
    j.field("power_key", k.power_key);
    j.field("queued", k.queued);
    j.end_object();
    j.field("touch_queued", touch_.queued());

    {
        // One hold of mtx_ covers every board field below so they agree with each other.
        std::lock_guard lock(mtx_);
        j.key("led").begin_object();
        j.field("on", (led_ & kLedOn) != 0);
        j.field("x_level", led_ & 0x7F);
        j.field("y_level", (led_ >> 8) & 0x7F);
        j.field("triggers", led_triggers_);
        j.end_object();
        j.key("beeps").begin_array();
        for (const auto& b : beeps_) {
            j.begin_object();
            j.field("time_s", b.time_s);
            j.field("tone", b.tone);
            j.end_object();
        }
        j.end_array();
        j.field("volume", volume_);
        j.field("beep_period", beep_period_);
        j.field("beep_duty", beep_duty_);
        j.field("buzzer", buzzer_);
        j.field("lid_open", lid_open_);
        j.field("usb_in", usb_in_);
        j.field("boot_picture_ended", boot_ended_);
        j.field("boots", boots_);
        j.key("power").begin_object();
        j.field("source", power_.on_battery ? "battery" : "adapter");
        j.field("level", power_.level);
        j.field("ack", power_.ack);
        j.field("sleep", power_.sleep);
        j.field("battery_full_led", power_.battery_full_led);
        j.field("off_requested", power_.off_requested);
        j.end_object();
        j.key("env").begin_object();
        // The fixed-point values are turned back into degrees, kPa and percent.
        j.field("temperature", env_.temperature / 100.0);
        j.field("pressure", env_.pressure / 10.0);
        j.field("humidity", env_.humidity / 100.0);
        j.end_object();
        j.field("camera_register_loss", camera_loss_);
        j.key("electrode_registers").begin_array();
        for (const uint32_t reg : {plat::PLAT_REG_XELEC_COLUMN, plat::PLAT_REG_YELEC_COLUMN}) {
            auto it = registers_.find(reg);
            // An electrode register that was never written reads 0.
            j.value(it == registers_.end() ? 0U : it->second);
        }
        j.end_array();
        j.key("camera_exposure").begin_array();
        j.value(exposure_of(sensor_[0]));
        j.value(exposure_of(sensor_[1]));
        j.end_array();
    }

    if (eeprom_) {
        j.key("eeprom").begin_object();
        j.field("page_writes", eeprom_->page_writes());
        j.field("power_cut", eeprom_->power_cut());
        j.field("write_protected", eeprom_->write_protected());
        j.end_object();
    }
    {
        const std::tm c = rtc_->now();
        char buf[64];
        // std::tm holds years from 1900 and months from 0, hence the additions.
        std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d", c.tm_year + 1900, c.tm_mon + 1, c.tm_mday,
                      c.tm_hour, c.tm_min, c.tm_sec);
        j.key("clock").begin_object();
        j.field("time", buf);
        j.field("low_voltage", rtc_->low_voltage());
        j.end_object();
    }

    const FbView fb = fb_.view();
    j.key("fb0").begin_object();
    j.field("absent", fb.absent);
    j.field("open", fb.open);
    j.field("copy", fb.copy);
    j.field("copies", fb.copies);
    j.field("written", fb.written);
    j.field("frames", fb.frames);
    j.field("frames_received", fb.frames_in);
    j.end_object();

    const TrueValues tv = world_.true_values();
    j.key("true_values").begin_object();
    j.field("arc_strength", tv.arc_strength);
    j.field("electrode_arcs", tv.electrode_arcs);
    j.field("effective_value_1000", world_.effective_arc_value(1000));
    j.field("arc_calibration_value", world_.calibration_arc_value(kCalibrationBackPx));
    j.field("noise", tv.noise_sigma);
    j.field("self_alignment", tv.self_alignment);
    j.field("image_offset", tv.groove_offset_px);
    j.key("cameras").begin_array();
    for (const CameraTruth& c : tv.camera) {
        j.begin_object();
        j.field("arc_column", c.arc_column);
        j.field("focus_best", c.focus_best_steps);
        j.field("axis_row", c.axis_row);
        j.field("rotation_deg", c.rotation_deg);
        j.field("mirror_tilt_deg", c.mirror_tilt_deg);
        j.field("led_efficiency", c.led_efficiency);
        j.field("vignetting", c.vignetting);
        j.key("specks").begin_array();
        for (const DustSpeck& d : c.specks)
            j.begin_array().value(d.column).value(d.row).value(d.radius).value(d.depth).end_array();
        j.end_array();
        j.end_object();
    }
    j.end_array();
    j.key("press_steps_per_px").begin_object();
    for (const MotorId id : {MotorId::LeftPress, MotorId::RightPress}) {
        const MotorTruth m = motors_.view(static_cast<int>(id)).truth;
        j.key(kMotorNames[static_cast<int>(id)]).begin_object();
        // The scales are stored relative to the nominal, so they are multiplied back into steps
        // per pixel as set_truth takes them.
        j.field("forward", m.raise_scale * kPressStepsPerPx);
        j.field("backward", m.lower_scale * kPressStepsPerPx);
        j.end_object();
    }
    j.end_object();
    j.key("align_steps_per_px").begin_array();
    for (const MotorId id : {MotorId::XAlign, MotorId::YAlign})
        j.value(motors_.view(static_cast<int>(id)).truth.raise_scale * kAlignStepsPerPx);
    j.end_array();
    j.end_object();

    const Truth t = world_.truth();
    j.key("truth").begin_object();
    j.key("loaded").begin_array().value(t.loaded[0]).value(t.loaded[1]).end_array();
    j.key("core_offset_um").begin_array().value(t.core_offset_um[0]).value(t.core_offset_um[1]).end_array();
    j.key("cladding_offset_um")
        .begin_array()
        .value(t.cladding_offset_um[0])
        .value(t.cladding_offset_um[1])
        .end_array();
    j.key("cleave_deg").begin_array().value(t.cleave_deg[0]).value(t.cleave_deg[1]).end_array();
    j.field("core_angle_deg", t.core_angle_deg);
    j.field("gap_px", t.gap_px);
    j.key("face_px").begin_array();
    for (const auto& cam : t.face_px) j.begin_array().value(cam[0]).value(cam[1]).end_array();
    j.end_array();
    j.key("focus_ratio").begin_array().value(t.focus_ratio[0]).value(t.focus_ratio[1]).end_array();
    j.field("joint", to_string(t.joint));
    j.key("joint_core_offset_um").begin_array().value(t.joint_step_um[0]).value(t.joint_step_um[1]).end_array();
    j.key("joint_cladding_offset_um")
        .begin_array()
        .value(t.joint_cladding_offset_um[0])
        .value(t.joint_cladding_offset_um[1])
        .end_array();
    j.field("joint_width_change_px", t.joint_width_change_px);
    j.field("arc_energy", t.arc_energy);
    j.field("overlap_px", t.overlap_px);
    j.field("loss_db", t.loss_db);
    j.end_object();

    j.end_object();
    return j.str();
}

// ---- Control socket -----------------------------------------------------------------------

void Board::control_loop()
{
    while (!ctl_stop_) {
        const int fd = ::accept4(ctl_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            break;
        }
        serve_control(fd);
        ::close(fd);
    }
}

// One command per connection: its words, one per line, ended by an empty line;
// the answer is "ok" or "error <text>" on the first line, then the output.
void Board::serve_control(int fd)
{
    // Reads until an empty line, the peer closing, an error, or at least 64 KiB buffered.
    std::string in;
    char buf[4096];
    while (in.find("\n\n") == std::string::npos && in.size() < 65536) {
        const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
    }
    std::vector<std::string> args;
    size_t pos = 0;
    // Words end at the first empty line; a last word without its newline is dropped, so "A\nB\n\n"
    // gives {"A", "B"}.
    while (pos < in.size()) {
        const size_t nl = in.find('\n', pos);
        if (nl == std::string::npos || nl == pos) break;
        args.push_back(in.substr(pos, nl - pos));
        pos = nl + 1;
    }
    const ControlReply r = RunControl(*this, args);
    // Published after the command so the shared page shows what it changed.
    publish();   // what the command changed is seen through the shared page too
    const std::string out = (r.error.empty() ? std::string("ok\n") : "error " + r.error + "\n") + r.output;
    size_t off = 0;
    while (off < out.size()) {
        // MSG_NOSIGNAL keeps a peer that has gone from raising SIGPIPE; a partial send continues
        // from where it stopped.
        const ssize_t n = ::send(fd, out.data() + off, out.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
}

// ---- Helpers ------------------------------------------------------------------------------

uint32_t MotorMaskByName(const std::string& name)
{
    // "all" sets the six motor bits; a name not in the table gives 0, which callers treat as no
    // motor.
    if (name == "all") return 0x3F;
    for (int id = 0; id < kMotorCount; ++id)
        if (name == kMotorNames[id]) return MotorMask(id);
    return 0;
}

// Builds a fibre description from key=value words, starting from FibreDesc's defaults. A key
// without a letter sets both axes and a trailing x or y sets one, so "ecc=2 eccx=3" leaves {3, 2};
// later words override earlier ones. Any bad word stops the parse with the reason in error.
std::optional<FibreDesc> ParseFibreDesc(const std::vector<std::string>& params, std::string* error)
{
    FibreDesc d;
    for (const auto& p : params) {
        const size_t eq = p.find('=');
        if (eq == std::string::npos) {
            if (error) *error = "expected key=value, got " + p;
            return std::nullopt;
        }
        // Split at the first '=', so "clad=1=2" has the value "1=2" and fails as a bad number.
        const std::string k = p.substr(0, eq), v = p.substr(eq + 1);
        if (k == "kind") {
            if (!parse_kind(v.c_str(), &d.kind)) {
                if (error) *error = "kind must be SM, MM, DS, NZ or BI";
                return std::nullopt;
            }
            continue;
        }
        char* end = nullptr;
        const double x = std::strtod(v.c_str(), &end);
        if (v.empty() || *end || !std::isfinite(x)) {
            if (error) *error = "bad number in " + p;
            return std::nullopt;
        }
        auto both = [&](std::array<double, 2>& a) { a = {x, x}; };
        if (k == "clad") d.cladding_um = x;
        else if (k == "core") d.core_um = x;
        else if (k == "mfd") d.mfd_um = x;
        else if (k == "ecc") both(d.eccentricity_um);
        else if (k == "eccx") d.eccentricity_um[0] = x;
        else if (k == "eccy") d.eccentricity_um[1] = x;
        else if (k == "angle") both(d.cleave_deg);
        else if (k == "anglex") d.cleave_deg[0] = x;
        else if (k == "angley") d.cleave_deg[1] = x;
        else if (k == "offset") both(d.offset_um);
        else if (k == "offsetx") d.offset_um[0] = x;
        else if (k == "offsety") d.offset_um[1] = x;
        else if (k == "tilt") both(d.tilt_deg);
        else if (k == "tiltx") d.tilt_deg[0] = x;
        else if (k == "tilty") d.tilt_deg[1] = x;
        else if (k == "load") d.load_px = x;
        else if (k == "chip") d.chip_px = x;
        else if (k == "recess") d.core_recess_px = x;
        else if (k == "lip") d.lip_px = x;
        else if (k == "ragged") d.core_ragged_px = x;
        else if (k == "spot") d.spot_px = x;
        else if (k == "dirt" || k == "seed") {
            // Counts: whole numbers in range, converted only then.
            const double hi = k == "dirt" ? 100 : 4294967295.0;
            // Checked as a double before any conversion, so a value out of range or with a
            // fraction is refused instead of cut down.
            if (x < 0 || x > hi || x != std::floor(x)) {
                if (error) *error = k + " must be a whole number 0.." + (k == "dirt" ? "100" : "4294967295");
                return std::nullopt;
            }
            if (k == "dirt") d.dirt = static_cast<int>(x);
            else d.seed = static_cast<uint32_t>(x);
        }
        else if (k == "sticks") d.dirt_sticks = x != 0;
        else {
            if (error) *error = "unknown fibre property " + k;
            return std::nullopt;
        }
    }
    // The cladding must be positive and the core must be smaller than it, a core of 0 included.
    if (d.cladding_um <= 0 || d.core_um < 0 || d.core_um >= d.cladding_um) {
        if (error) *error = "sizes must satisfy 0 <= core < clad";
        return std::nullopt;
    }
    return d;
}

}  // namespace sim
