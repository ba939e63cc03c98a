// The control socket, the programs' restart against the same board root, the board's
// reboot, and the EEPROM and clock buses reached through the seam.
#include "board_fixture.h"

#include <array>
#include <atomic>
#include <functional>
#include <chrono>
#include <vector>

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <cstring>

#include "sim/control.h"
#include "sim/wifi.h"

using namespace simtest;
using namespace plat;

namespace {

// The bus address used for every EEPROM and clock-chip message below; the two chips sit on
// separate devices.
constexpr uint16_t kChip = 0x51;

// One EEPROM page write as the store sends it: select, unprotect, address + data, protect.
int WritePage(Dev& bus, uint16_t page, const uint8_t* data)
{
    uint8_t msg[130];
    // The two address bytes carry page * 128. Page 300 gives 38400: high byte 150 (300 >> 1), low
    // byte 0 because the page is even. An odd page sets 0x80 in the low byte.
    msg[0] = static_cast<uint8_t>(page >> 1);
    msg[1] = static_cast<uint8_t>((page & 1) << 7);
    // The 128 data bytes follow the two address bytes and fill the 130-byte message.
    std::memcpy(msg + 2, data, 128);
    i2c_msg m{kChip, 0, sizeof(msg), msg};
    i2c_rdwr_ioctl_data d{&m, 1};
    // If selecting the chip fails, nothing is sent. The write-protect results are not checked, and
    // protection is set again whatever the transfer returned.
    if (bus.ioctl(PLAT_I2C_SLAVE, reinterpret_cast<void*>(uintptr_t{kChip})) < 0) return -1;
    bus.ioctl(PLAT_I2C_WRITE_PROTECT, reinterpret_cast<void*>(uintptr_t{0}));
    const int r = bus.ioctl(PLAT_I2C_RDWR, &d);
    bus.ioctl(PLAT_I2C_WRITE_PROTECT, reinterpret_cast<void*>(uintptr_t{1}));
    return r;
}

// A one-byte read that the chip refuses during its write cycle. A result of 0 or more means it
// answers again.
int Poll(Dev& bus)
{
    uint8_t b = 0;
    i2c_msg m{kChip, I2C_M_RD, 1, &b};
    i2c_rdwr_ioctl_data d{&m, 1};
    return bus.ioctl(PLAT_I2C_RDWR, &d);
}

// One combined transfer: the two address bytes are written, then 128 bytes are read from that
// address.
int ReadPage(Dev& bus, uint16_t page, uint8_t* out)
{
    uint8_t addr[2] = {static_cast<uint8_t>(page >> 1), static_cast<uint8_t>((page & 1) << 7)};
    i2c_msg m[2] = {{kChip, 0, 2, addr}, {kChip, I2C_M_RD, 128, out}};
    i2c_rdwr_ioctl_data d{m, 2};
    return bus.ioctl(PLAT_I2C_RDWR, &d);
}

TEST_F(BoardTest, EepromRefusesPollsWhileWritingAndKeepsItsContentAcrossARestart)
{
    uint8_t data[128];
    // Values i ^ 0x5A for i below 128 never equal 0xFF, so the read-back after the restart cannot
    // match a blank page by chance.
    for (int i = 0; i < 128; ++i) data[i] = static_cast<uint8_t>(i ^ 0x5A);
    {
        Dev bus(kDevI2cEeprom);
        ASSERT_GE(bus.fd(), 0);
        uint8_t fresh[128];
        ASSERT_GE(ReadPage(bus, 300, fresh), 0);
        EXPECT_EQ(fresh[0], 0xFF) << "a new chip reads all 0xFF";
        // A cycle far longer than any pause of a loaded run keeps the chip busy for the
        // poll; restoring the power ends it, and the next poll is answered.
        board_.eeprom()->set_write_cycle(std::chrono::seconds(60));
        ASSERT_GE(WritePage(bus, 300, data), 0);
        EXPECT_LT(Poll(bus), 0) << "the chip is busy with its write cycle";
        board_.eeprom()->restore_power();
        ASSERT_TRUE(WaitFor([&] { return Poll(bus) >= 0; }));
    }
    // The first board is stopped and a second is started on the same root_. The page read back
    // must therefore come from what the first board stored.
    board_.stop();
    sim::Board again;
    std::string err;
    ASSERT_TRUE(again.start(root_, &err)) << err;
    Dev bus(kDevI2cEeprom);
    uint8_t back[128] = {};
    ASSERT_GE(ReadPage(bus, 300, back), 0);
    EXPECT_EQ(std::memcmp(back, data, 128), 0);
}

TEST_F(BoardTest, ClockChipAnswersOnItsBus)
{
    // set_clock returns an empty string on success and an error text otherwise. The clock is read
    // back from register 0x02 onward as seven BCD registers, and the month 13 at the end is
    // refused.
    ASSERT_EQ(board_.set_clock("2024-02-29", "23:59:30"), "");
    Dev bus(kDevI2cRtc);
    ASSERT_GE(bus.fd(), 0);
    uint8_t reg = 0x02, regs[7] = {};
    i2c_msg m[2] = {{kChip, 0, 1, &reg}, {kChip, I2C_M_RD, 7, regs}};
    i2c_rdwr_ioctl_data d{m, 2};
    ASSERT_GE(bus.ioctl(PLAT_I2C_RDWR, &d), 0);
    EXPECT_EQ(regs[6], 0x24);         // year, BCD
    EXPECT_EQ(regs[5] & 0x1F, 0x02);  // month
    EXPECT_NE(board_.set_clock("2024-13-01", "00:00:00"), "");
}

// Each case sends one boardctl command, which counts as accepted when the reply's error is empty.
// Bad numbers and ranges are refused, such as battery 140, EEPROM page 512, a no-answer count of 0
// and motor speed 0. The accepted commands' effects are checked after the loop: the lid is open,
// the usb_in marker exists, motor 1 refuses, the arc is dark, and the keypad holds two queued
// entries from the one key command.
TEST_F(BoardTest, ControlSocketRunsTheCommandsOfBoardctl)
{
    const std::string sock = board_.control_socket();
    struct Case {
        std::vector<std::string> args;
        bool ok;
    } cases[] = {
        {{"key", "SET", "tap"}, true},
        {{"key", "SET", "hold"}, false},
        {{"touch", "10", "20"}, true},
        {{"touch", "x", "20"}, false},
        {{"lid", "open"}, true},
        {{"fibre", "load", "left", "kind=SM", "angle=0.5"}, true},
        {{"fibre", "load", "right", "kind=XX"}, false},
        {{"fibre", "load", "right", "colour=3"}, false},
        {{"fibre", "remove", "left"}, true},
        {{"usb", "in"}, true},
        {{"power", "battery", "40"}, true},
        {{"power", "battery", "140"}, false},
        {{"env", "20", "95.5", "40"}, true},
        {{"fault", "motor-refuse", "xalign"}, true},
        {{"fault", "arc-dark"}, true},
        {{"fibre", "load", "right", "ragged=8", "spot=3"}, true},
        {{"fault", "eeprom-worn", "12"}, true},
        {{"fault", "eeprom-worn", "512"}, false},
        {{"fault", "eeprom-no-answer", "12", "2"}, true},
        {{"fault", "eeprom-no-answer", "512"}, false},
        {{"fault", "eeprom-no-answer", "12", "0"}, false},
        {{"fault", "nosuch"}, false},
        {{"speed", "motors", "3"}, true},
        {{"speed", "motors", "0"}, false},
        {{"heater", "fibre", "in"}, true},
        {{"dance"}, false},
    };
    for (const auto& c : cases) {
        // The trace shows the first two words of the command, enough to tell most cases apart.
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        EXPECT_EQ(sim::SendControl(sock, c.args).error.empty(), c.ok);
    }
    EXPECT_TRUE(board_.lid_open());
    EXPECT_TRUE(std::filesystem::exists(board_.sim_dir() + "/usb_in"));
    EXPECT_TRUE(board_.motor(1).refuse);
    EXPECT_TRUE(board_.arc().dark());
    EXPECT_EQ(board_.keypad_view().queued, 2U);

    // The state reply is text searched for each key, with the values the commands above set.
    const sim::ControlReply st = sim::SendControl(sock, {"state"});
    ASSERT_EQ(st.error, "");
    for (const char* k : {"\"motors\"", "\"arcs_fired\":0", "\"heater\"", "\"lid_open\":true", "\"truth\"",
                          "\"source\":\"battery\"", "\"level\":40", "\"usb_in\":true"})
        EXPECT_NE(st.output.find(k), std::string::npos) << k;

    // usb out removes the usb_in marker again, and quit sets the board's end request.
    EXPECT_EQ(sim::SendControl(sock, {"usb", "out"}).error, "");
    EXPECT_FALSE(std::filesystem::exists(board_.sim_dir() + "/usb_in"));
    EXPECT_EQ(sim::SendControl(sock, {"quit"}).error, "");
    EXPECT_TRUE(board_.end_requested());
}

// Every fault boardctl offers acts until `fault clear` ends them all, the EEPROM's and
// the clock chip's among them. A page without an answer fails the reads asked for, and
// answers again after them.
TEST_F(BoardTest, FaultClearEndsEveryFault)
{
    const std::string sock = board_.control_socket();
    Dev bus(kDevI2cEeprom), clock(kDevI2cRtc), mot(kDevMot);
    ASSERT_GE(bus.fd(), 0);
    uint8_t data[128], back[128];
    // i * 7 wraps in the byte, which is fine: the data only needs to be known.
    for (int i = 0; i < 128; ++i) data[i] = static_cast<uint8_t>(i * 7);
    // Waits until a poll is answered, that is, until the chip has finished its write cycle.
    const auto idle = [&] { return WaitFor([&] { return Poll(bus) >= 0; }); };
    // Each write new content: a worn page keeps what it held.
    const auto kept = [&](uint16_t page) {
        ++data[0];
        return idle() && WritePage(bus, page, data) >= 0 && idle() && ReadPage(bus, page, back) >= 0 &&
               std::memcmp(back, data, 128) == 0;
    };
    const auto clockAnswers = [&] {
        uint8_t reg = 0x02, regs[7] = {};
        i2c_msg m[2] = {{kChip, 0, 1, &reg}, {kChip, I2C_M_RD, 7, regs}};
        i2c_rdwr_ioctl_data d{m, 2};
        return clock.ioctl(PLAT_I2C_RDWR, &d) >= 0;
    };
    // The stop request's answer comes back through r, and a nonzero r is taken as refused.
    const auto stopRefused = [&] {
        int r = 0;
        mot.word(PLAT_MOT_STOP, 63, &r);
        return r != 0;
    };
    // Each fault's command words are paired with a check that is true while the fault acts.
    const struct {
        std::vector<std::string> args;
        std::function<bool()> acts;
    } faults[] = {
        {{"motor-stuck", "xalign"}, [&] { return board_.motor(1).stuck; }},
        {{"motor-refuse", "yalign"}, [&] { return board_.motor(4).refuse; }},
        {{"over-limit", "lpress"}, [&] { return board_.motor(2).forced_over_limit; }},
        {{"stop-refuse"}, stopRefused},
        {{"arc-dark"}, [&] { return board_.arc().dark(); }},
        {{"fb0-absent"}, [&] { return board_.frame_buffer().view().absent; }},
        {{"eeprom-worn", "300"}, [&] { return !kept(300); }},
        {{"eeprom-no-answer", "301"}, [&] { return ReadPage(bus, 301, back) < 0; }},
        {{"rtc-low-voltage"}, [&] { return board_.rtc().low_voltage(); }},
        {{"rtc-absent"}, [&] { return !clockAnswers(); }},
        // Last: every later write is refused.
        {{"eeprom-power-cut", "0"}, [&] { return !kept(302); }},
    };
    // Each fault is sent as fault plus its words and must act at once. After fault clear, every
    // check must be false, so the worn page, the power cut and the clock chip all behave normally
    // again.
    for (const auto& f : faults) {
        SCOPED_TRACE(f.args[0]);
        std::vector<std::string> command = {"fault"};
        command.insert(command.end(), f.args.begin(), f.args.end());
        ASSERT_EQ(sim::SendControl(sock, command).error, "");
        EXPECT_TRUE(f.acts());
    }
    ASSERT_EQ(sim::SendControl(sock, {"fault", "clear"}).error, "");
    for (const auto& f : faults) {
        SCOPED_TRACE(f.args[0]);
        EXPECT_FALSE(f.acts());
    }

    // A count of 2 makes exactly two reads of page 303 fail and the third succeed. Without a count
    // the page does not answer until the word off is sent.
    ASSERT_EQ(sim::SendControl(sock, {"fault", "eeprom-no-answer", "303", "2"}).error, "");
    EXPECT_LT(ReadPage(bus, 303, back), 0);
    EXPECT_LT(ReadPage(bus, 303, back), 0);
    EXPECT_GE(ReadPage(bus, 303, back), 0);
    ASSERT_EQ(sim::SendControl(sock, {"fault", "eeprom-no-answer", "303"}).error, "");
    EXPECT_LT(ReadPage(bus, 303, back), 0);
    ASSERT_EQ(sim::SendControl(sock, {"fault", "eeprom-no-answer", "303", "off"}).error, "");
    EXPECT_GE(ReadPage(bus, 303, back), 0);
}

// A reboot asked over the control socket: what the programs set up starts as at power
// on (LCD blank and at its first settings, heater stopped, a run stopped where it stands
// with the motor unpowered, keys queued before it gone, LED and exposure at their first
// values, the EEPROM protected again); the EEPROM's content, the lid, the fibres, the
// heater's sleeve and the clock stay; the request log numbers on; boots counts two starts.
TEST_F(BoardTest, RebootStartsTheDevicesAsAtPowerOnAndKeepsTheWorld)
{
    // The first display state, LED word and blank LCD composition are kept to compare against
    // after the reboot. boots() counts 1 for the first start.
    const std::string sock = board_.control_socket();
    const sim::DisplayView firstLcd = board_.display_view();
    const uint32_t firstLed = board_.led_word();
    const std::vector<uint8_t> blank = board_.compose_lcd(false);
    EXPECT_EQ(board_.boots(), 1);
    {
        Dev misc(kDevMisc);
        ASSERT_GE(misc.fd(), 0);
    }
    // Sequence number of the last log entry before the reboot, used to check that numbering goes
    // on instead of restarting.
    const uint64_t before = board_.request_log().entries().back().seq;

    // What programs set up, and what the world holds.
    board_.display().set_brightness(70);
    board_.display().set_layout(2);
    board_.display().set_orientation(1);
    board_.display().show_fore(1);
    std::vector<uint8_t> white(static_cast<size_t>(kLcdWidth) * kLcdHeight * 3, 0xFF);
    // The whole LCD is pushed white, so the composed image must differ from the blank one until
    // the reboot clears it.
    ASSERT_EQ(board_.display().push(true, GuiFramePushBlock{0, 0, kLcdHeight - 1, white.data()}), 0);
    ASSERT_NE(board_.compose_lcd(false), blank);
    board_.heater().set(&sim::HeaterView::middle, 200U);
    board_.heater().set_state(static_cast<uint32_t>(sim::HeaterRun::Heating));
    board_.heater_fibre(true);
    // The LED word and camera register 3 are moved off their first values, so the reboot has
    // something to put back. After the reboot, register 3 is compared with kDefaultExposure >> 8.
    board_.set_led(0x800000 | (5 << 8) | 5);
    uint8_t exposure[3] = {kCameraBusAddress, 3, 0x1F};
    ASSERT_EQ(board_.configure_camera(0, exposure, sizeof exposure), 0);
    // Motor speed is slowed before the run, so the run is still under way at the reboot. The
    // reboot must stop it with a position between 1 and 1999.
    ASSERT_EQ(board_.speed("motors", 0.01), "");
    board_.motors().set_power(0x01);
    ASSERT_EQ(board_.motors().run((1U << 24) | 2000), 0);
    ASSERT_TRUE(WaitFor([&] { return board_.motor(0).position >= 1; }));
    ASSERT_EQ(board_.key("SET", "press"), "");
    // Write protection is lifted and page 7 is filled with 0xA5 directly. After the reboot the
    // chip must be protected again and still hold the page.
    board_.eeprom()->set_write_protect(false);
    std::array<uint8_t, sim::kEepromPageBytes> page{};
    page.fill(0xA5);
    board_.eeprom()->set_page(7, page.data());
    board_.lid(true);
    ASSERT_EQ(board_.load_fibre(sim::Side::Left, {"kind=SM"}), "");
    ASSERT_EQ(board_.set_clock("2030-01-02", "03:04:05"), "");

    ASSERT_EQ(sim::SendControl(sock, {"reboot"}).error, "");
    EXPECT_EQ(board_.boots(), 2);
    const sim::DisplayView lcd = board_.display_view();
    EXPECT_EQ(lcd.brightness, firstLcd.brightness);
    EXPECT_EQ(lcd.layout, firstLcd.layout);
    EXPECT_EQ(lcd.orientation, firstLcd.orientation);
    EXPECT_EQ(lcd.fore_page, firstLcd.fore_page);
    EXPECT_EQ(board_.compose_lcd(false), blank);
    const sim::HeaterView heater = board_.heater_view();
    EXPECT_EQ(heater.state, 0U);
    EXPECT_EQ(heater.middle, 0U);
    EXPECT_TRUE(heater.fibre_in);
    EXPECT_EQ(board_.led_word(), firstLed);
    uint32_t reg = 0;
    ASSERT_EQ(board_.read_camera_register(0, 3, &reg), 0);
    EXPECT_EQ(reg, static_cast<uint32_t>(sim::kDefaultExposure >> 8));
    const sim::MotorView m = board_.motor(0);
    EXPECT_FALSE(m.running);
    EXPECT_FALSE(m.powered);
    EXPECT_GT(m.position, 0);
    EXPECT_LT(m.position, 2000);
    EXPECT_EQ(board_.keypad_view().queued, 0U);
    EXPECT_TRUE(board_.eeprom()->write_protected());
    EXPECT_EQ(board_.eeprom()->page(7), page);
    EXPECT_TRUE(board_.lid_open());
    EXPECT_TRUE(board_.truth().loaded[0]);
    // tm_year counts years since 1900, so 130 shows that the 2030 clock setting survived.
    EXPECT_EQ(board_.rtc().now().tm_year, 130);

    // The programs find the board again, and its log goes on after what it held.
    Dev misc(kDevMisc);
    // The misc device opens again after the reboot, and its lid word still reads 1 (open).
    ASSERT_GE(misc.fd(), 0);
    EXPECT_EQ(misc.word(PLAT_MISC_LID), 1U);
    EXPECT_GT(board_.request_log().entries().back().seq, before);
    EXPECT_NE(sim::SendControl(sock, {"state"}).output.find("\"boots\":2"), std::string::npos);
}

TEST_F(BoardTest, WifiTakesEveryNameTheAirCarries)
{
    const std::string sock = board_.control_socket();
    // Nine bytes of CJK, " café " and eight two-byte letters.
    const std::string utf8 = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e caf\xc3\xa9 " +
                             std::string("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
    // The UTF-8 case depends on the name being exactly 32 bytes.
    ASSERT_EQ(utf8.size(), 32U);
    struct Case {
        const char* name;
        std::string word;   // as written on the command line
        std::string ssid;   // the bytes on the air
    };
    // A word starting with hex: is decoded from hex digit pairs in either case. Any other word is
    // taken as its own bytes, so a name that itself starts with hex: has to be sent in hex.
    const Case cases[] = {
        {"empty", "hex:", ""},
        {"line end", "hex:610a62", "a\nb"},
        {"TAB", "tab\there", "tab\there"},
        {"32 bytes of UTF-8", utf8, utf8},
        {"the same in hex", "hex:" + sim::wifi::ToHex(utf8), utf8},
        {"upper-case hex", "hex:4869", "Hi"},
        {"a name that starts like hex", "hex:6865783a41", "hex:A"},
    };
    const std::string dir = board_.sim_dir() + "/" + sim::wifi::kDirName;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case adds one access point and checks the only stored SSID. It then removes the
        // point by the same word, and the list must be empty again.
        ASSERT_EQ(sim::SendControl(sock, {"wifi", "ap", "add", c.word, "bssid=00:00:00:00:00:01"}).error, "");
        const std::vector<sim::wifi::AccessPoint> aps = sim::wifi::ReadAps(dir);
        ASSERT_EQ(aps.size(), 1U);
        EXPECT_EQ(aps[0].ssid, c.ssid);
        EXPECT_EQ(sim::SendControl(sock, {"wifi", "ap", "remove", c.word}).error, "");
        EXPECT_TRUE(sim::wifi::ReadAps(dir).empty());
    }
    // An odd digit count, non-hex digits and a 0x prefix are refused, for add and for remove
    // alike.
    for (const char* bad : {"hex:6", "hex:zz", "hex:0x41"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(sim::SendControl(sock, {"wifi", "ap", "add", bad, "bssid=00:00:00:00:00:01"}).error, "");
        EXPECT_NE(sim::SendControl(sock, {"wifi", "ap", "remove", bad}).error, "");
    }
    EXPECT_TRUE(sim::wifi::ReadAps(dir).empty());
    // An empty word cannot travel: the refusal names the way that works.
    EXPECT_NE(sim::SendControl(sock, {"wifi", "ap", "add", "", "bssid=00:00:00:00:00:01"}).error.find("hex:"),
              std::string::npos);

    const sim::ControlReply help = sim::SendControl(sock, {"wifi", "help"});
    EXPECT_EQ(help.error, "");
    EXPECT_NE(help.output.find("wifi ap add SSID"), std::string::npos) << help.output;
}

}  // namespace

namespace simtest {

TEST_F(BoardTest, RequestLogKeepsEveryOpenAndRequestInOrder)
{
    {
        Dev beep(plat::kDevBeep);
        Dev frm(plat::kDevFrm);
        ASSERT_GE(beep.fd(), 0);
        ASSERT_GE(frm.fd(), 0);
        beep.word(plat::PLAT_BEEP_TONE, 2);
        frm.word(plat::PLAT_FRM_MIXER_LAYOUT, 8);
        int r = 0;
        // An ioctl code the frame device does not handle answers -1 through r. The log must record
        // it with that result.
        frm.word(0x4004F0EE, 1, &r);
        EXPECT_EQ(r, -1);
    }
    // The devices close at the end of the block. Waiting for the frame device's close line means
    // every request is in the log before it is read.
    ASSERT_TRUE(WaitFor([&] { return board_.request_log().text().find("close /dev/platfrm") != std::string::npos; }));
    // RunControl runs the log command on the board object, not through the control socket.
    const std::string log = sim::RunControl(board_, {"log"}).output;
    const auto at = [&](const std::string& line) { return log.find(line); };
    const size_t open_beep = at("open /dev/platbeep\n");
    const size_t tone = at("ioctl /dev/platbeep 0x4004F0C0 0x00000002 -> 0\n");
    const size_t layout = at("ioctl /dev/platfrm 0x4004F034 0x00000008 -> 0\n");
    const size_t refused = at("ioctl /dev/platfrm 0x4004F0EE 0x00000001 -> -1\n");
    ASSERT_NE(open_beep, std::string::npos) << log;
    ASSERT_NE(tone, std::string::npos) << log;
    ASSERT_NE(layout, std::string::npos) << log;
    ASSERT_NE(refused, std::string::npos) << log;
    // The positions in the log text must follow the order in which the requests were made.
    EXPECT_LT(open_beep, tone);
    EXPECT_LT(tone, layout);
    EXPECT_LT(layout, refused);
}

}  // namespace simtest

namespace simtest {

// A waiting read sleeps until something happens: a tap wakes it with the packet, and
// the program closing the device ends it.
TEST_F(BoardTest, AReadWaitingForTouchWakesForATapAndForTheClose)
{
    Dev touch(plat::kDevTouch);
    ASSERT_GE(touch.fd(), 0);
    std::atomic<ssize_t> got{0};
    std::thread reader([&] {
        plat::TouchRecord rec[4]{};
        // The read asks for four records and blocks until the tap. The tap must return all four, 4
        // * sizeof(TouchRecord) bytes.
        got = plat::dev_read(touch.fd(), rec, sizeof(rec));
    });
    // The tap is sent only after the board has logged the open, so it reaches a device that is
    // already open.
    ASSERT_TRUE(WaitFor([&] { return board_.request_log().text().find("open /dev/event0") != std::string::npos; }));
    ASSERT_EQ(board_.touch(10, 20, "press"), "");
    reader.join();
    EXPECT_EQ(got.load(), static_cast<ssize_t>(4 * sizeof(plat::TouchRecord)));

    const int fd = plat::dev_open(plat::kDevTouch, 2);
    ASSERT_GE(fd, 0);
    std::atomic<bool> ended{false};
    std::thread waiting([&] {
        plat::TouchRecord rec{};
        plat::dev_read(fd, &rec, sizeof(rec));
        ended = true;
    });
    // find and rfind differ once the log holds a second open of the touch device, the one made by
    // dev_open above.
    ASSERT_TRUE(WaitFor([&] {
        const std::string log = board_.request_log().text();
        return log.find("open /dev/event0") != log.rfind("open /dev/event0");
    }));
    // Closing the descriptor must end the blocked read while the board itself keeps running.
    plat::dev_close(fd);   // the board sees the program go and gives the read up
    waiting.join();
    EXPECT_TRUE(ended.load());
    EXPECT_TRUE(board_.running());
}

TEST_F(BoardTest, StoppingTheBoardEndsAReadWaitingForTouch)
{
    Dev touch(plat::kDevTouch);
    ASSERT_GE(touch.fd(), 0);
    // got starts at 1, so only a negative result from the interrupted read passes.
    std::atomic<ssize_t> got{1};
    std::thread reader([&] {
        plat::TouchRecord rec{};
        got = plat::dev_read(touch.fd(), &rec, sizeof(rec));
    });
    ASSERT_TRUE(WaitFor([&] { return board_.request_log().text().find("open /dev/event0") != std::string::npos; }));
    // The read waits on a touch that never comes, so stop must end it; the read then returns a
    // negative result.
    board_.stop();  // must not wait for a touch that never comes
    reader.join();
    EXPECT_LT(got.load(), 0);
}

}  // namespace simtest

namespace {

// Each end-face property of `fibre load` lands in its own field of the description.
TEST(FibreDescription, EndFacePropertiesReachTheirFields)
{
    // Each case pairs a fibre load word with a pointer to the FibreDesc member it must set.
    struct Case {
        const char* param;
        double sim::FibreDesc::*field;
        double value;
    } cases[] = {
        {"chip=4", &sim::FibreDesc::chip_px, 4},         {"recess=25", &sim::FibreDesc::core_recess_px, 25},
        {"lip=6", &sim::FibreDesc::lip_px, 6},           {"ragged=8", &sim::FibreDesc::core_ragged_px, 8},
        {"spot=3.5", &sim::FibreDesc::spot_px, 3.5},     {"load=250", &sim::FibreDesc::load_px, 250},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<sim::FibreDesc> d = sim::ParseFibreDesc({"kind=SM", c.param}, &error);
        ASSERT_TRUE(d.has_value()) << c.param << ": " << error;
        // The check reads the member the case names. Every other listed member must keep its
        // default from FibreDesc{}, so a property written into the wrong field fails.
        EXPECT_EQ((*d).*c.field, c.value) << c.param;
        for (const Case& other : cases) {
            if (other.field != c.field) {
                EXPECT_EQ((*d).*other.field, sim::FibreDesc{}.*other.field) << c.param << " set " << other.param;
            }
        }
    }
}

}  // namespace
