/*
 * Maps each board device path to an object that answers requests against one shared Board.
 * OpenBoardDevice looks the path up in kPaths, where each entry builds one Unit subclass holding
 * the board and the path; the eeprom and rtc paths are handed to those board parts instead. Each
 * device's ioctl switches on the request code. It reads or writes the caller's argument through
 * word() for 32-bit values or block() for sized buffers, then calls the matching Board part.
 * Unknown codes go to refuse(), failures return -1 with errno set, and most successes return 0.
 */
#include "sim/devices.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platreq.h"
#include "sim/board.h"

namespace sim {
namespace {

using namespace plat;

// The 32-bit word of a size-4 request.
uint32_t& word(void* arg) { return *static_cast<uint32_t*>(arg); }

// The data block of a size-8 request, or null when it is shorter than `need`.
uint8_t* block(void* arg, uint32_t need)
{
    // The checks run in order, so pAddress and lLength are only read once arg is known to be
    // non-null; a 5-byte block asked for 6 gives null, which callers turn into EINVAL.
    auto* b = static_cast<DeviceBlockArg*>(arg);
    if (!b || !b->pAddress || b->lLength < need) return nullptr;
    return static_cast<uint8_t*>(b->pAddress);
}

// A board unit behind one device file. Requests it does not know are logged and refused.
class Unit : public BoardDevice {
public:
    // Each device keeps a reference to the board, so the Board must outlive every device opened on
    // it; the path is kept only for the refusal log.
    Unit(Board& board, std::string path) : board_(board), path_(std::move(path)) {}

protected:
    // Logs the refused code as eight hex digits next to the device path, flushes so the line
    // appears at once even when stdout is buffered, and fails with ENOTTY.
    int refuse(unsigned long request)
    {
        std::printf("board: %s: unknown request 0x%08lX refused\n", path_.c_str(), request);
        std::fflush(stdout);
        errno = ENOTTY;
        return -1;
    }
    // The shared failure for argument blocks that are null or too short, and for values out of
    // range.
    static int bad_argument()
    {
        errno = EINVAL;
        return -1;
    }

    Board& board_;
    std::string path_;
};

class MiscDevice : public Unit {
public:
    using Unit::Unit;
    int ioctl(unsigned long req, void* arg) override
    {
        switch (req) {
        case PLAT_MISC_READ_REG:
            // The same word carries the register number in and the value out; the host delay goes
            // along with each read.
            word(arg) = board_.read_register(word(arg), BoardServer::host_delay());
            return 0;
        case PLAT_MISC_WRITE_REG: {
            // The pair is copied into a local with memcpy, so the caller's bytes need no
            // particular alignment.
            const uint8_t* p = block(arg, sizeof(PlatRegisterPair));
            if (!p) return bad_argument();
            PlatRegisterPair pair;
            std::memcpy(&pair, p, sizeof(pair));
            board_.write_register(pair.lRegister, pair.lValue);
            return 0;
        }
        case PLAT_MISC_BUZZER:
            board_.set_buzzer(word(arg));
            return 0;
        case PLAT_MISC_LID:
            // Reported as 1 or 0 whatever the board's own return type.
            word(arg) = board_.lid_open() ? 1 : 0;
            return 0;
        default:
            return refuse(req);
        }
    }
};

class CameraDevice : public Unit {
public:
    using Unit::Unit;
    int ioctl(unsigned long req, void* arg) override
    {
        switch (req) {
        case PLAT_CAM_X_CONFIG:
        case PLAT_CAM_Y_CONFIG: {
            auto* b = static_cast<DeviceBlockArg*>(arg);
            if (!b) return bad_argument();
            // X requests select camera 0 and Y requests camera 1, as in every paired case below;
            // the board's result is returned as is, so its errors reach the caller unchanged.
            return board_.configure_camera(req == PLAT_CAM_X_CONFIG ? 0 : 1, static_cast<uint8_t*>(b->pAddress),
                                           b->lLength);
        }
        case PLAT_CAM_X_READ_REG:
        case PLAT_CAM_Y_READ_REG:
            // Register number in, register value out, both through the one word.
            return board_.read_camera_register(req == PLAT_CAM_X_READ_REG ? 0 : 1, word(arg), &word(arg));
        case PLAT_CAM_X_GRAB:
        case PLAT_CAM_Y_GRAB: {
            // The caller's block must hold a whole frame of kCamFrameBytes, which the board fills.
            uint8_t* frame = block(arg, kCamFrameBytes);
            if (!frame) return bad_argument();
            board_.grab(req == PLAT_CAM_X_GRAB ? 0 : 1, frame);
            return 0;
        }
        case PLAT_CAM_X_CORE_RECT:
        case PLAT_CAM_Y_CORE_RECT: {
            // At least six bytes of window description are required; they are passed to the board
            // as read.
            const uint8_t* w = block(arg, 6);
            if (!w) return bad_argument();
            board_.set_core_window(req == PLAT_CAM_X_CORE_RECT ? 0 : 1, w);
            return 0;
        }
        case PLAT_CAM_X_CORE_KB:
        case PLAT_CAM_Y_CORE_KB: {
            // At least 16 bytes are required for the board to fill with one line.
            uint8_t* out = block(arg, 16);
            if (!out) return bad_argument();
            board_.core_line(req == PLAT_CAM_X_CORE_KB ? 0 : 1, out);
            return 0;
        }
        case PLAT_CAM_FIBER_VISIBLE:
            word(arg) = board_.look_for_fibres(BoardServer::host_delay());
            return 0;
        case PLAT_CAM_BRIGHT_WAVE: {
            // This request carries its own struct, not a DeviceBlockArg, so only null is checked
            // before its index, column and buffer go to the board.
            auto* w = static_cast<BrightWaveRequest*>(arg);
            if (!w) return bad_argument();
            return board_.bright_wave(w->lIndex, w->lColumn, w->pBuffer);
        }
        default:
            return refuse(req);
        }
    }
};

class EnvDevice : public Unit {
public:
    using Unit::Unit;
    int ioctl(unsigned long req, void* arg) override
    {
        switch (req) {
        case PLAT_ENV_BATTERY:
            word(arg) = board_.battery_reading();
            return 0;
        case PLAT_ENV_BATTERY_FULL:
            board_.set_battery_full(word(arg));
            return 0;
        default:
            return refuse(req);
        }
    }
    // Temperature (0.01 degC), pressure (0.1 kPa), humidity (0.01 %): three s32.
    ssize_t read(void* buf, size_t n) override
    {
        const EnvView e = board_.env_view();
        const int32_t rec[3] = {e.temperature, e.pressure, e.humidity};
        // A short buffer gets only the leading fields: n = 8 returns temperature and pressure, and
        // n = 12 or more returns all 12 bytes. There is no file position, so every read starts at
        // temperature with current values.
        const size_t k = std::min(n, sizeof(rec));
        std::memcpy(buf, rec, k);
        return static_cast<ssize_t>(k);
    }
};

class FrameDevice : public Unit {
public:
    using Unit::Unit;
    int ioctl(unsigned long req, void* arg) override
    {
        // The display is fetched once for all cases; X requests below use index 0 and Y requests
        // index 1.
        Display& d = board_.display();
        switch (req) {
        // Page numbers are checked by Display, which fails with EINVAL for a page past its last.
        case PLAT_FRM_SHOW_BACK: return d.show_back(word(arg));
        case PLAT_FRM_SHOW_FORE: return d.show_fore(word(arg));
        case PLAT_FRM_MIXER_LAYOUT: d.set_layout(word(arg)); return 0;
        case PLAT_FRM_PALETTE_ENTRY: d.set_palette_entry(word(arg)); return 0;
        case PLAT_FRM_PUSH_BACK:
        case PLAT_FRM_PUSH_FORE: {
            // The block must be at least a full GuiFramePushBlock; true selects the back page,
            // false the fore page.
            const uint8_t* b = block(arg, sizeof(GuiFramePushBlock));
            if (!b) return bad_argument();
            return d.push(req == PLAT_FRM_PUSH_BACK, *reinterpret_cast<const GuiFramePushBlock*>(b));
        }
        case PLAT_FRM_X_OFFSET: d.set_offset(0, word(arg)); return 0;
        case PLAT_FRM_Y_OFFSET: d.set_offset(1, word(arg)); return 0;
        case PLAT_FRM_X_POSITION: d.set_position(0, word(arg)); return 0;
        case PLAT_FRM_Y_POSITION: d.set_position(1, word(arg)); return 0;
        // Answers the packed offset and position that the display holds for that camera.
        case PLAT_FRM_X_CAMERA_RC: word(arg) = d.camera_row_col(0); return 0;
        case PLAT_FRM_Y_CAMERA_RC: word(arg) = d.camera_row_col(1); return 0;
        default: return refuse(req);
        }
    }
};

class HeaterDevice : public Unit {
public:
    using Unit::Unit;
    int ioctl(unsigned long req, void* arg) override
    {
        Heater& h = board_.heater();
        switch (req) {
        case PLAT_HOT_RUN_STATE: h.set_state(word(arg)); return 0;
        case PLAT_HOT_MIDDLE_VALUE: h.set(&HeaterView::middle, word(arg)); return 0;
        case PLAT_HOT_BORDER_VALUE: h.set(&HeaterView::border, word(arg)); return 0;
        case PLAT_HOT_TIMES: h.set_times(word(arg)); return 0;
        case PLAT_HOT_CYCLE_DONE: word(arg) = h.cycle_done(); return 0;
        // Always answers 0 without consulting the heater.
        case PLAT_HOT_STATE_CHECK: word(arg) = 0; return 0;
        case PLAT_HOT_READ_STATE: word(arg) = h.state(); return 0;
        case PLAT_HOT_FIBER_IN: word(arg) = h.fibre_in(); return 0;
        case PLAT_HOT_MODE: h.set(&HeaterView::kind, word(arg)); return 0;
        // Any nonzero word switches the preheat on, and zero switches it off.
        case PLAT_HOT_PREHEAT_MIDDLE_ON: h.set(&HeaterView::preheat_middle, word(arg) != 0); return 0;
        case PLAT_HOT_PREHEAT_BORDER_ON: h.set(&HeaterView::preheat_border, word(arg) != 0); return 0;
        case PLAT_HOT_PREHEAT_MIDDLE_VALUE: h.set(&HeaterView::preheat_middle_value, word(arg)); return 0;
        case PLAT_HOT_PREHEAT_BORDER_VALUE: h.set(&HeaterView::preheat_border_value, word(arg)); return 0;
        default: return refuse(req);
        }
    }
};

class ArcDevice : public Unit {
public:
    using Unit::Unit;
    int ioctl(unsigned long req, void* arg) override
    {
        switch (req) {
        case PLAT_HVT_START: board_.start_arc(word(arg), BoardServer::host_delay()); return 0;
        // The board's result is returned directly.
        case PLAT_HVT_CHANGE_VALUE: return board_.change_arc(word(arg));
        // Reported as 1 or 0.
        case PLAT_HVT_FINISHED: word(arg) = board_.arc().finished() ? 1 : 0; return 0;
        case PLAT_HVT_END: board_.end_arc(); return 0;
        default: return refuse(req);
        }
    }
};

class KeypadDevice : public Unit {
public:
    using Unit::Unit;
    int ioctl(unsigned long req, void* arg) override
    {
        Keypad& k = board_.keypad();
        switch (req) {
        case PLAT_KEY_READ: {
            auto* b = static_cast<DeviceBlockArg*>(arg);
            // The key block must hold at least 4 bytes; its whole length is given to the keypad to
            // fill.
            if (!b || !b->pAddress || b->lLength < 4) return bad_argument();
            k.read_codes(static_cast<uint8_t*>(b->pAddress), b->lLength);
            return 0;
        }
        case PLAT_KEY_RESET_FLAG: word(arg) = k.reset_flag(); return 0;
        // The flag and arm requests take no argument, and the word is not read.
        case PLAT_KEY_RESET_CLEAR: k.set(&KeypadView::reset_flag, false); return 0;
        case PLAT_KEY_RESET_SET: k.set(&KeypadView::reset_flag, true); return 0;
        case PLAT_KEY_RESET_DISARM: k.set(&KeypadView::reset_armed, false); return 0;
        case PLAT_KEY_RESET_ARM: k.set(&KeypadView::reset_armed, true); return 0;
        case PLAT_KEY_IGNORE: k.set(&KeypadView::ignore, word(arg) != 0); return 0;
        case PLAT_KEY_LIGHT_DELAY:
            // Delays above 120 fail with EINVAL and leave the old delay in place; 120 itself is
            // accepted.
            if (word(arg) > 120) return bad_argument();
            k.set(&KeypadView::light_delay, word(arg));
            return 0;
        case PLAT_KEY_POWER: word(arg) = k.power_key(); return 0;
        default: return refuse(req);
        }
    }
};

class LcdDevice : public Unit {
public:
    using Unit::Unit;
    int ioctl(unsigned long req, void* arg) override
    {
        Display& d = board_.display();
        switch (req) {
        case PLAT_LCD_POWER: d.set_power(word(arg)); return 0;
        // Orientation goes to the board rather than straight to the display, unlike the other LCD
        // settings.
        case PLAT_LCD_ORIENTATION: board_.set_orientation(word(arg)); return 0;
        case PLAT_LCD_BRIGHTNESS: d.set_brightness(word(arg)); return 0;
        // One step up or down; Display keeps the result within its brightness limits.
        case PLAT_LCD_STEP_UP: d.step_brightness(1); return 0;
        case PLAT_LCD_STEP_DOWN: d.step_brightness(-1); return 0;
        case PLAT_LCD_READ_BRIGHTNESS: word(arg) = d.brightness(); return 0;
        default: return refuse(req);
        }
    }
};

class LedDevice : public Unit {
public:
    using Unit::Unit;
    int ioctl(unsigned long req, void* arg) override
    {
        switch (req) {
        case PLAT_LED_SET: board_.set_led(word(arg)); return 0;
        case PLAT_LED_TRIGGER: board_.led_trigger(); return 0;
        default: return refuse(req);
        }
    }
};

class MotorDevice : public Unit {
public:
    using Unit::Unit;
    int ioctl(unsigned long req, void* arg) override
    {
        MotorBank& m = board_.motors();
        // Every motor request, refused ones included, first reports itself to the board with the
        // host delay.
        board_.motor_request(BoardServer::host_delay());
        if (req == PLAT_MOT_HOME || req == PLAT_MOT_RUN || req == PLAT_MOT_RUN_PAIR || req == PLAT_MOT_STOP ||
            req == PLAT_MOT_POWER) {
            // Only these five requests call drop_unseen_glow, and the call comes before the
            // request runs.
            board_.drop_unseen_glow();
        }
        switch (req) {
        case PLAT_MOT_HOME: return m.home(word(arg));
        case PLAT_MOT_RUN: return m.run(word(arg));
        case PLAT_MOT_RUN_PAIR: {
            const int r = m.run_pair(word(arg));
            // A negative result from run_pair becomes -1 with EINVAL; other results pass through
            // unchanged.
            return r < 0 ? bad_argument() : r;
        }
        case PLAT_MOT_STOP: return m.stop(word(arg));
        case PLAT_MOT_SPEED: m.set_speed(word(arg)); return 0;
        case PLAT_MOT_POWER: m.set_power(word(arg)); return 0;
        case PLAT_MOT_CLEARANCE: m.set_clearance(word(arg)); return 0;
        case PLAT_MOT_MAXIMUM: m.set_maximum(word(arg)); return 0;
        case PLAT_MOT_MINIMUM: m.set_minimum(word(arg)); return 0;
        // The word is passed in, then overwritten with the answer.
        case PLAT_MOT_HOME_DATA: word(arg) = m.home_data(word(arg)); return 0;
        case PLAT_MOT_POSITION: word(arg) = m.travel(word(arg)); return 0;
        case PLAT_MOT_STATUS: word(arg) = m.status(); return 0;
        case PLAT_MOT_STROKE: m.set_stroke(word(arg)); return 0;
        default: return refuse(req);
        }
    }
};

class FpgaDevice : public Unit {
public:
    using Unit::Unit;
    int ioctl(unsigned long req, void* arg) override
    {
        // Only PLAT_PGA_VERSION is answered, with the fixed kFpgaVersion; any other code is
        // refused before arg is touched.
        if (req != PLAT_PGA_VERSION) return refuse(req);
        word(arg) = kFpgaVersion;
        return 0;
    }
};

class PowerDevice : public Unit {
public:
    using Unit::Unit;
    int ioctl(unsigned long req, void* arg) override
    {
        switch (req) {
        case PLAT_PWR_OFF: board_.power_off(); return 0;
        // Both this request and PLAT_PWR_ON_BATTERY answer from board_.on_battery().
        case PLAT_PWR_SOURCE: word(arg) = board_.on_battery(); return 0;
        case PLAT_PWR_ACK: board_.power_ack(word(arg)); return 0;
        case PLAT_PWR_SLEEP: board_.sleep_state(word(arg)); return 0;
        case PLAT_PWR_KEEP_AWAKE: word(arg) = board_.keep_awake(); return 0;
        case PLAT_PWR_ON_BATTERY: word(arg) = board_.on_battery(); return 0;
        default: return refuse(req);
        }
    }
};

class BeepDevice : public Unit {
public:
    using Unit::Unit;
    int ioctl(unsigned long req, void* arg) override
    {
        switch (req) {
        case PLAT_BEEP_TONE: board_.beep_tone(word(arg)); return 0;
        case PLAT_BEEP_VOLUME: board_.beep_volume(word(arg)); return 0;
        case PLAT_BEEP_SETUP: {
            // The setup block is copied out with memcpy, then its period and duty go to the board
            // together.
            const uint8_t* p = block(arg, sizeof(BeepSetupBlock));
            if (!p) return bad_argument();
            BeepSetupBlock b;
            std::memcpy(&b, p, sizeof(b));
            board_.beep_setup(b.wPeriod, b.wDuty);
            return 0;
        }
        default: return refuse(req);
        }
    }
};

// The touch panel: reads wait for records, whole 16-byte records only.
class TouchDevice : public Unit {
public:
    using Unit::Unit;
    // The panel answers no requests; each one is refused.
    int ioctl(unsigned long req, void*) override { return refuse(req); }
    ssize_t read(void* buf, size_t n) override
    {
        // The panel does the reading and is given a callback that waits on a descriptor through
        // this device's wait_readable.
        return board_.touch_panel().read(buf, n, [this](int fd) { return wait_readable(fd); });
    }
};

// Opening and closing the boot-picture device ends the boot picture.
class BootDevice : public Unit {
public:
    // The board is told that the boot picture ended as soon as the device is built, which happens
    // when the device is opened.
    BootDevice(Board& board, std::string path) : Unit(board, std::move(path)) { board_.boot_picture_ended(); }
};

// The watchdog: keep-alives and the magic close are accepted; nothing bites.
class WatchdogDevice : public Unit {
public:
    using Unit::Unit;
    int ioctl(unsigned long req, void*) override
    {
        // Keep-alive and pretimeout requests succeed with no effect, and the argument is never
        // read.
        if (req == PLAT_WDIOC_KEEPALIVE || req == PLAT_WDIOC_SETPRETIMEOUT) return 0;
        return refuse(req);
    }
    // Reports every byte written as accepted and keeps none of them.
    ssize_t write(const void*, size_t n) override { return static_cast<ssize_t>(n); }
};

// One factory per device type, so kPaths can store a plain function pointer for each.
template <typename T>
std::unique_ptr<BoardDevice> make(Board& b, const std::string& path)
{
    return std::make_unique<T>(b, path);
}

struct PathEntry {
    const char* path;
    // Builds the device for this path; every entry uses make<T>.
    std::unique_ptr<BoardDevice> (*open)(Board&, const std::string&);
};

// Searched front to back by OpenBoardDevice; the first entry whose path compares equal wins.
const PathEntry kPaths[] = {
    {kDevMisc, make<MiscDevice>},     {kDevCam, make<CameraDevice>},    {kDevEnv, make<EnvDevice>},
    {kDevFrm, make<FrameDevice>},     {kDevHot, make<HeaterDevice>},    {kDevHvt, make<ArcDevice>},
    {kDevKey, make<KeypadDevice>},    {kDevLcd, make<LcdDevice>},       {kDevLed, make<LedDevice>},
    {kDevMot, make<MotorDevice>},     {kDevPga, make<FpgaDevice>},      {kDevPwr, make<PowerDevice>},
    {kDevBeep, make<BeepDevice>},     {kDevTouch, make<TouchDevice>},   {kDevBoot, make<BootDevice>},
    {kDevWatchdog, make<WatchdogDevice>},
};

}  // namespace

// The flags argument is ignored, and devices are found by exact path string.
std::unique_ptr<plat::BoardDevice> OpenBoardDevice(Board& board, const std::string& path, int)
{
    for (const auto& e : kPaths)
        if (path == e.path) return e.open(board, path);
    // The eeprom path opens only when the board has an eeprom; otherwise it falls through to
    // ENOENT.
    if (path == kDevI2cEeprom && board.eeprom()) return board.eeprom()->open();
    if (path == kDevI2cRtc) return board.rtc().open();
    errno = ENOENT;
    return nullptr;
}

}  // namespace sim
