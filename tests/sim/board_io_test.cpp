// Cameras, display, keypad, touch and the small units of the board, driven
// through the device seam; and the refusal of requests the board does not know.
#include "board_fixture.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "sim/control.h"
#include "sim/display.h"
#include "sim/png.h"

using namespace simtest;
using namespace plat;

namespace {

// Last LCD row, used as the inclusive end row of a push. A block from row 0 to kPushLast covers
// the whole screen, and a block from row 10 to 10 changes exactly one row.
constexpr uint32_t kPushLast = kLcdHeight - 1;

// Resizes `frame` to one whole camera frame and zeroes it, so bytes left from an earlier grab
// cannot satisfy a later check. Returns the request's result: 0 when the board filled the buffer,
// -1 when it refused, as a 1000-byte length is refused below.
int Grab(Dev& cam, unsigned long req, std::vector<uint8_t>& frame)
{
    frame.assign(kCamFrameBytes, 0);
    DeviceBlockArg b{frame.data(), kCamFrameBytes};
    return cam.ioctl(req, &b);
}

// Average byte value as a double. Every caller passes a filled buffer; an empty one would divide
// 0.0 by zero.
double Mean(const std::vector<uint8_t>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / v.size(); }

// Writes the whole register block, reads four registers back, and checks that 144, one past the
// last register read, is refused. It then lowers the exposure register with a single-register
// write and checks that the grabbed frame darkens from a mean above 80 to one below 20.
TEST_F(BoardTest, SensorRegistersReadBackAndExposureDrivesTheFrame)
{
    Dev cam(kDevCam);
    CameraConfigBlock block{};
    block.bBusAddress = kCameraBusAddress;
    // Fills each register with a pattern cut to a byte. Register 39 holds 39*7+1 = 274, which the
    // cast makes 18; register 143 holds 1002, which becomes 234.
    for (int r = 0; r < kCameraRegisterCount; ++r) block.abRegister[r] = static_cast<uint8_t>(r * 7 + 1);
    block.abRegister[3] = 0;
    // Register 4 is the exposure. 130 gives the bright frame, and the later write of 9 gives the
    // dark one.
    block.abRegister[4] = 130;
    DeviceBlockArg arg{&block, sizeof(block)};
    ASSERT_EQ(cam.ioctl(PLAT_CAM_Y_CONFIG, &arg), 0);
    for (uint32_t r : {0U, 15U, 39U, 143U}) EXPECT_EQ(cam.word(PLAT_CAM_Y_READ_REG, r) & 0xFF, block.abRegister[r]);
    int res = 0;
    cam.word(PLAT_CAM_Y_READ_REG, 144, &res);
    EXPECT_EQ(res, -1);

    std::vector<uint8_t> bright, dark;
    ASSERT_EQ(Grab(cam, PLAT_CAM_Y_GRAB, bright), 0);
    // A three-byte config is bus address, register, value, so it changes one register and leaves
    // the rest of the block as written.
    uint8_t one[3] = {kCameraBusAddress, 4, 9};  // the exposure of the fuse arc
    DeviceBlockArg w{one, 3};
    ASSERT_EQ(cam.ioctl(PLAT_CAM_Y_CONFIG, &w), 0);
    EXPECT_EQ(cam.word(PLAT_CAM_Y_READ_REG, 4) & 0xFF, 9U);
    ASSERT_EQ(Grab(cam, PLAT_CAM_Y_GRAB, dark), 0);
    EXPECT_GT(Mean(bright), 80.0);
    EXPECT_LT(Mean(dark), 20.0);

    // The X camera refuses a write to bus address 0x40.
    uint8_t bad[3] = {0x40, 4, 9};
    DeviceBlockArg wb{bad, 3};
    EXPECT_EQ(cam.ioctl(PLAT_CAM_X_CONFIG, &wb), -1);
    DeviceBlockArg shortgrab{bright.data(), 1000};
    EXPECT_EQ(cam.ioctl(PLAT_CAM_X_GRAB, &shortgrab), -1);
}

// Sets a profile column, then reads each profile index into a buffer of the length that index
// fills and expects real picture content in it (mean above 10). Index 10 is refused, and so is
// column 640, one past column 639, the last one the mixer test reads.
TEST_F(BoardTest, ProfilesCoreLineAndPresenceAnswer)
{
    ASSERT_EQ(board_.load_fibre(sim::Side::Left, {"kind=SM"}), "");
    Dev cam(kDevCam);
    // A null buffer makes this a setting: profile 1 is taken at column 200.
    BrightWaveRequest set{1, 200, nullptr};
    ASSERT_EQ(cam.ioctl(PLAT_CAM_BRIGHT_WAVE, &set), 0);
    std::vector<uint8_t> frame;
    ASSERT_EQ(Grab(cam, PLAT_CAM_X_GRAB, frame), 0);

    struct Case {
        uint32_t index;
        // Indices 0 to 7 fill 480 bytes each; 8 and 9 fill 640.
        size_t length;
    } cases[] = {{0, 480}, {1, 480}, {7, 480}, {8, 640}, {9, 640}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        std::vector<uint8_t> buf(c.length, 0);
        BrightWaveRequest rq{c.index, 0, buf.data()};
        ASSERT_EQ(cam.ioctl(PLAT_CAM_BRIGHT_WAVE, &rq), 0);
        EXPECT_GT(Mean(buf), 10.0);
    }
    BrightWaveRequest bad{10, 0, nullptr};
    EXPECT_EQ(cam.ioctl(PLAT_CAM_BRIGHT_WAVE, &bad), -1);
    BrightWaveRequest badcol{2, 640, nullptr};
    EXPECT_EQ(cam.ioctl(PLAT_CAM_BRIGHT_WAVE, &badcol), -1);

    uint8_t window[6] = {120, 120, 140, 140, 70, 37};
    DeviceBlockArg wa{window, 6};
    ASSERT_EQ(cam.ioctl(PLAT_CAM_X_CORE_RECT, &wa), 0);
    // Starts each value at -1, so a value left unwritten still fails the checks below; kb[0] must
    // land inside 0..480.
    float kb[4] = {-1, -1, -1, -1};
    DeviceBlockArg ka{kb, sizeof(kb)};
    ASSERT_EQ(cam.ioctl(PLAT_CAM_X_CORE_KB, &ka), 0);
    for (float v : kb) EXPECT_TRUE(std::isfinite(v));
    EXPECT_GT(kb[0], 0.f);
    EXPECT_LT(kb[0], 480.f);

    // With both presses at home the loaded fibre is still out of view.
    EXPECT_EQ(cam.word(PLAT_CAM_FIBER_VISIBLE), board_.fibre_visible());
}

// The fore page is index 255 everywhere except a 50-by-20 block of palette index 7 at columns
// 300..349, rows 100..119. The back page is red 200 throughout. In the shot, index 255 shows the
// back page and index 7 shows its palette colour.
TEST_F(BoardTest, ForePageIndex255ShowsTheBackPageInTheShot)
{
    Dev frm(kDevFrm);
    // The word packs the palette index in its top byte and the colour in its low 24 bits.
    frm.word(PLAT_FRM_PALETTE_ENTRY, (7U << 24) | 0x0000FF00);  // index 7: green (0x00BBGGRR)
    std::vector<uint8_t> back(size_t(kLcdWidth) * kLcdHeight * 3);
    for (size_t i = 0; i < back.size(); i += 3) back[i] = 200;  // red
    std::vector<uint8_t> fore(size_t(kLcdWidth) * kLcdHeight, 255);
    for (int y = 100; y < 120; ++y) std::memset(&fore[size_t(y) * kLcdWidth + 300], 7, 50);

    // Page 1, rows 0 through kPushLast inclusive, from a tightly packed RGB buffer.
    GuiFramePushBlock bb{1, 0, kPushLast, back.data()};
    GuiFramePushRequest br{&bb, sizeof(bb)};
    ASSERT_EQ(frm.ioctl(PLAT_FRM_PUSH_BACK, &br), 0);
    GuiFramePushBlock fb{1, 0, kPushLast, fore.data()};
    GuiFramePushRequest fr{&fb, sizeof(fb)};
    ASSERT_EQ(frm.ioctl(PLAT_FRM_PUSH_FORE, &fr), 0);
    // Both pages are switched to page 1, the page just pushed.
    frm.word(PLAT_FRM_SHOW_FORE, 1);
    frm.word(PLAT_FRM_SHOW_BACK, 1);

    const std::string png = root_ + "/shot.png";
    const sim::ControlReply r = sim::SendControl(board_.control_socket(), {"shot", png});
    ASSERT_EQ(r.error, "");
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_EQ(sim::ReadPngRgb(png, rgb, w, h), "");
    ASSERT_EQ(w, kLcdWidth);
    ASSERT_EQ(h, kLcdHeight);
    auto px = [&](int x, int y) {
        const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(px(0, 0), (std::array<int, 3>{200, 0, 0}));
    EXPECT_EQ(px(310, 110), (std::array<int, 3>{0, 255, 0}));
    // Column 299 is one left of the green block, so it still shows the back page.
    EXPECT_EQ(px(299, 110), (std::array<int, 3>{200, 0, 0}));

    // A partial push changes only its rows; page 0 stays what it was.
    std::fill(back.begin(), back.end(), 0);
    // Pushes only row 10, now black. Row 11 keeps its red 200, which shows that the end row is
    // inclusive and that nothing past it is written.
    GuiFramePushBlock part{1, 10, 10, back.data()};
    GuiFramePushRequest pr{&part, sizeof(part)};
    ASSERT_EQ(frm.ioctl(PLAT_FRM_PUSH_BACK, &pr), 0);
    auto lcd = board_.compose_lcd();
    EXPECT_EQ(lcd[(size_t(10) * kLcdWidth + 5) * 3], 0);
    EXPECT_EQ(lcd[(size_t(11) * kLcdWidth + 5) * 3], 200);
    // A page number of 4 is refused with -1, yet the word comes back unchanged, so the word alone
    // cannot show the refusal.
    EXPECT_EQ(frm.word(PLAT_FRM_SHOW_BACK, 4), 4U);
    int res = 0;
    frm.word(PLAT_FRM_SHOW_BACK, 4, &res);
    EXPECT_EQ(res, -1);
}

// For each layout the test sets both cameras' positions and offsets, composes the LCD and grabs
// both frames. Each listed point must show the camera pixel unchanged and grey (red equals green),
// and LcdPointOf must map it to within 1.5 pixels of where it appears. No pane may hold black, and
// the uncovered points must stay black.
TEST_F(BoardTest, MixerLayoutPlacesTheCameraPictureUnderTheForeLayer)
{
    Dev frm(kDevFrm);
    std::vector<uint8_t> frames[2] = {std::vector<uint8_t>(kCamFrameBytes), std::vector<uint8_t>(kCamFrameBytes)};
    // The largest view offsets (96 across, 214 down) with the additions the screens send
    // for each layout. Each pane shows the camera's window scaled to fill it: its corners
    // show the window's corners, its middle the window row 133 rows below the view offset
    // (where the position auto-adjust puts the fibre), and no pixel of it lies beyond the
    // frame.
    struct Point {
        int cam, x, y, column, row;
    };
    struct Case {
        const char* name;
        uint32_t layout;
        uint32_t position[2], offset[2];
        std::vector<Point> points;
        std::vector<std::array<int, 2>> outside;   // LCD points no pane covers
    };
    // In "X alone" the middle row 347 is 214+133, the largest down offset plus the auto-adjust
    // distance.
    const Case cases[] = {
        {"X alone", 9, {96, 0}, {214, 0},
         {{0, 60, 0, 96, 214}, {0, 739, 479, 639, 479}, {0, 399, 240, 367, 347}},
         {{59, 240}, {740, 240}}},
        {"X above Y", 11, {96, 96}, {214 + 11, 214 + 21},
         {{0, 60, 0, 96, 225}, {0, 739, 239, 639, 467}, {0, 400, 120, 368, 347},
          {1, 60, 240, 96, 235}, {1, 739, 479, 639, 458}, {1, 400, 360, 368, 347}},
         {{59, 100}, {740, 400}}},
        {"X beside Y", 12, {96 + 112, 96 + 117}, {214, 214},
         {{0, 0, 0, 208, 214}, {0, 398, 479, 527, 479}, {0, 200, 240, 368, 347},
          {1, 402, 0, 213, 214}, {1, 799, 479, 522, 479}},
         {{400, 240}}},
    };
    for (const Case& c : cases) {
        frm.word(PLAT_FRM_MIXER_LAYOUT, c.layout);
        frm.word(PLAT_FRM_X_POSITION, c.position[0]);
        frm.word(PLAT_FRM_Y_POSITION, c.position[1]);
        frm.word(PLAT_FRM_X_OFFSET, c.offset[0]);
        frm.word(PLAT_FRM_Y_OFFSET, c.offset[1]);
        const auto lcd = board_.compose_lcd();
        board_.grab(0, frames[0].data());
        board_.grab(1, frames[1].data());
        for (const Point& p : c.points) {
            const size_t at = (size_t(p.y) * kLcdWidth + p.x) * 3;
            // The camera frame is one byte per pixel with kCamWidth bytes per row, while the LCD
            // is three bytes per pixel.
            EXPECT_EQ(lcd[at], frames[p.cam][size_t(p.row) * kCamWidth + p.column]) << c.name << " " << p.x << "," << p.y;
            EXPECT_EQ(lcd[at], lcd[at + 1]);
            double x = 0, y = 0;
            ASSERT_TRUE(sim::LcdPointOf(c.layout, p.cam, c.position[p.cam], c.offset[p.cam], p.column, p.row, &x, &y));
            EXPECT_NEAR(x, p.x, 1.5) << c.name;
            EXPECT_NEAR(y, p.y, 1.5) << c.name;
        }
        const sim::MixerLayout* layout = sim::FindMixerLayout(c.layout);
        ASSERT_NE(layout, nullptr);
        for (const sim::PictureWindow& w : layout->cam) {
            int darkest = 255;
            for (int y = w.y; y < w.y + w.h; ++y)
                for (int x = w.x; x < w.x + w.w; ++x) darkest = std::min<int>(darkest, lcd[(size_t(y) * kLcdWidth + x) * 3]);
            EXPECT_GT(darkest, 0) << c.name << ": black inside the pane at " << w.x;
        }
        for (const auto& o : c.outside) EXPECT_EQ(lcd[(size_t(o[1]) * kLcdWidth + o[0]) * 3], 0) << c.name;
    }
    // Read after the last case, "X beside Y", which set the X position to 208 and the X offset to
    // 214. The word packs the offset in the high half and the position in the low half.
    EXPECT_EQ(frm.word(PLAT_FRM_X_CAMERA_RC), (214U << 16) | 208U);
}

TEST_F(BoardTest, KeyTapYieldsRawPressAndReleaseCodes)
{
    Dev key(kDevKey);
    // The buffer holds the code count in bytes 2..3 and 16-bit codes from byte 4. A read empties
    // the queue, which the second read in the loop relies on.
    auto read = [&] {
        uint8_t buf[kKeyBufferBytes] = {};
        DeviceBlockArg a{buf, sizeof(buf)};
        EXPECT_EQ(key.ioctl(PLAT_KEY_READ, &a), 0);
        uint16_t n = 0;
        std::memcpy(&n, buf + 2, 2);
        std::vector<uint16_t> codes(n);
        if (n) std::memcpy(codes.data(), buf + 4, 2 * n);
        return codes;
    };
    // A single key is its code with 0x1000 on press and the bare code on release. A two-key
    // combination puts the first key in the low six bits and the second shifted up by 6, with
    // 0x3000 on press and 0x2000 on release.
    struct Case {
        const char* name;
        std::vector<uint16_t> codes;
    } cases[] = {
        {"SET", {0x1000 | 37, 37}},
        {"UP", {0x1000 | 1, 1}},
        {"MENU+LEFT", {0x3000 | 16 | (18 << 6), 0x2000 | 16 | (18 << 6)}},
        {"RIGHT+MENU", {0x3000 | 2 | (16 << 6), 0x2000 | 2 | (16 << 6)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(board_.key(c.name, "tap"), "");
        EXPECT_EQ(read(), c.codes);
        EXPECT_TRUE(read().empty());
    }
    // An unknown key name is answered with an error text, not an empty one.
    EXPECT_NE(board_.key("NOSUCH", "tap"), "");

    // RESET sets the flag only while armed; in key-ignore mode every key, RESET too, is
    // delivered and the flag stays down.
    ASSERT_EQ(board_.key("RESET", "press"), "");
    EXPECT_EQ(key.word(PLAT_KEY_RESET_FLAG), 1U);
    EXPECT_EQ(key.ioctl(PLAT_KEY_RESET_CLEAR), 0);
    EXPECT_EQ(key.ioctl(PLAT_KEY_RESET_DISARM), 0);
    board_.key("RESET", "release");
    board_.key("RESET", "press");
    EXPECT_EQ(key.word(PLAT_KEY_RESET_FLAG), 0U);
    EXPECT_EQ(key.ioctl(PLAT_KEY_RESET_SET), 0);
    EXPECT_EQ(key.word(PLAT_KEY_RESET_FLAG), 1U);
    EXPECT_EQ(key.ioctl(PLAT_KEY_RESET_ARM), 0);
    EXPECT_TRUE(board_.keypad_view().reset_armed);
    board_.key("RESET", "release");
    // Drains the queued RESET codes so the next read holds only the codes sent in key-ignore mode.
    read();
    EXPECT_EQ(key.ioctl(PLAT_KEY_RESET_CLEAR), 0);
    key.word(PLAT_KEY_IGNORE, 1);
    board_.key("SET", "tap");
    board_.key("RESET", "tap");
    // SET and RESET each arrive as a press and release pair; RESET is code 28.
    EXPECT_EQ(read(), (std::vector<uint16_t>{0x1000 | 37, 37, 0x1000 | 28, 28}));
    EXPECT_EQ(key.word(PLAT_KEY_RESET_FLAG), 0U);
    key.word(PLAT_KEY_IGNORE, 0);
    // A raw code the keypad object has no entry for still reaches the program.
    ASSERT_EQ(sim::RunControl(board_, {"key", "raw", "0x1003"}).error, "");
    EXPECT_EQ(read(), (std::vector<uint16_t>{0x1003}));
    // 70000 does not fit a 16-bit code and is refused.
    EXPECT_NE(sim::RunControl(board_, {"key", "raw", "70000"}).error, "");

    EXPECT_EQ(key.word(PLAT_KEY_POWER), 0U);
    board_.key("POWER", "press");
    EXPECT_NE(key.word(PLAT_KEY_POWER), 0U);
    int res = 0;
    // 120 is accepted and 121 refused, so 120 is the largest light delay.
    key.word(PLAT_KEY_LIGHT_DELAY, 121, &res);
    EXPECT_EQ(res, -1);
    key.word(PLAT_KEY_LIGHT_DELAY, 120, &res);
    EXPECT_EQ(res, 0);
}

TEST_F(BoardTest, TouchTapGivesPressAndReleasePackets)
{
    Dev ev(kDevTouch);
    ASSERT_EQ(board_.touch(123, 456, "tap"), "");
    // Each read must return exactly one whole record.
    auto record = [&] {
        TouchRecord r{};
        EXPECT_EQ(plat::dev_read(ev.fd(), &r, sizeof(r)), static_cast<ssize_t>(sizeof(r)));
        return r;
    };
    // A tap gives a press group and then a release group. Each group is a key record carrying the
    // down state, then x (code 0), then y (code 1), then a sync record of type 0.
    for (int32_t down : {1, 0}) {
        SCOPED_TRACE(down);
        const TouchRecord k = record(), x = record(), y = record(), s = record();
        EXPECT_EQ(k.wType, 1);
        EXPECT_EQ(k.lValue, down);
        EXPECT_EQ(x.wCode, 0);
        EXPECT_EQ(x.lValue, 123);
        EXPECT_EQ(y.wCode, 1);
        EXPECT_EQ(y.lValue, 456);
        EXPECT_EQ(s.wType, 0);
    }
    // 800 is refused as a touch column; column 799 is the last one the mixer test reads.
    EXPECT_NE(board_.touch(800, 0, "tap"), "");
}

TEST_F(BoardTest, SmallUnitsAnswerAndKeepTheirSettings)
{
    Dev lcd(kDevLcd), led(kDevLed), pwr(kDevPwr), env(kDevEnv), beep(kDevBeep), misc(kDevMisc), pga(kDevPga);

    // A setting of 200 reads back as 80, and each of four step-downs lowers it by one, to 76.
    lcd.word(PLAT_LCD_BRIGHTNESS, 200);
    EXPECT_EQ(lcd.word(PLAT_LCD_READ_BRIGHTNESS), 80U);
    for (int i = 0; i < 4; ++i) lcd.ioctl(PLAT_LCD_STEP_DOWN);
    EXPECT_EQ(lcd.word(PLAT_LCD_READ_BRIGHTNESS), 76U);
    lcd.word(PLAT_LCD_POWER, 0);
    EXPECT_EQ(board_.compose_lcd()[0], 0);
    EXPECT_EQ(board_.display_view().lcd_power, 0U);
    lcd.word(PLAT_LCD_ORIENTATION, 1);
    EXPECT_EQ(board_.display_view().orientation, 1U);

    // The LED word is kept exactly as sent: 0x800000 | 90<<8 | 100.
    led.word(PLAT_LED_SET, 0x800000 | (90 << 8) | 100);
    EXPECT_EQ(board_.led_word(), 0x800000U | (90 << 8) | 100);
    EXPECT_EQ(led.ioctl(PLAT_LED_TRIGGER), 0);

    board_.env(21.5, 90.0, 55.25);
    int32_t rec[3] = {};
    // Three int32 readings of 12 bytes in total, each scaled by 100: 21.5 becomes 2150 and 55.25
    // becomes 5525.
    ASSERT_EQ(plat::dev_read(env.fd(), rec, sizeof(rec)), 12);
    EXPECT_EQ(rec[0], 2150);
    EXPECT_EQ(rec[1], 900);
    EXPECT_EQ(rec[2], 5525);

    EXPECT_EQ(pwr.word(PLAT_PWR_SOURCE), 0U);
    ASSERT_EQ(board_.power(true, 0), "");
    EXPECT_NE(pwr.word(PLAT_PWR_SOURCE), 0U);
    EXPECT_NE(pwr.word(PLAT_PWR_ON_BATTERY), 0U);
    // Battery reading at 0 percent charge, compared with the reading at 100 percent below.
    const uint32_t empty = env.word(PLAT_ENV_BATTERY);
    board_.power(true, 100);
    EXPECT_LT(env.word(PLAT_ENV_BATTERY), empty) << "the reading falls as the battery fills";
    env.word(PLAT_ENV_BATTERY_FULL, 1);
    EXPECT_TRUE(board_.power_view().battery_full_led);

    BeepSetupBlock setup{3000, 35, {}};
    DeviceBlockArg sa{&setup, sizeof(setup)};
    EXPECT_EQ(beep.ioctl(PLAT_BEEP_SETUP, &sa), 0);
    beep.word(PLAT_BEEP_VOLUME, 5);
    // Tones are recorded in the order played, so the second entry is 3.
    for (uint32_t t : {1U, 3U, 2U}) beep.word(PLAT_BEEP_TONE, t);
    const auto beeps = board_.beeps();
    ASSERT_EQ(beeps.size(), 3U);
    EXPECT_EQ(beeps[1].tone, 3U);

    EXPECT_EQ(misc.word(PLAT_MISC_LID), 0U);
    board_.lid(true);
    EXPECT_NE(misc.word(PLAT_MISC_LID), 0U);
    PlatRegisterPair pair{PLAT_REG_XELEC_COLUMN, 300};
    DeviceBlockArg pa{&pair, sizeof(pair)};
    EXPECT_EQ(misc.ioctl(PLAT_MISC_WRITE_REG, &pa), 0);
    // A register written as 300 reads back shifted left by 8, that is 76800.
    EXPECT_EQ(misc.word(PLAT_MISC_READ_REG, PLAT_REG_XELEC_COLUMN), 300U << 8);
    EXPECT_NE(pga.word(PLAT_PGA_VERSION), 0U);

    EXPECT_FALSE(board_.end_requested());
    // Power-off marks the board as asked to end, so waiting for the end with no time left still
    // succeeds.
    EXPECT_EQ(pwr.ioctl(PLAT_PWR_OFF), 0);
    EXPECT_TRUE(board_.power_view().off_requested);
    EXPECT_TRUE(board_.wait_for_end(std::chrono::milliseconds(0)));
}

// Every device path opens. On each one, a size-4 request with number 0xEE fails with ENOTTY, and a
// size-0 request 0x7F also fails.
TEST_F(BoardTest, UnknownRequestsAndPathsAreRefused)
{
    const char* paths[] = {kDevMisc, kDevCam, kDevEnv, kDevFrm, kDevHot, kDevHvt, kDevKey,
                           kDevLcd,  kDevLed, kDevMot, kDevPga, kDevPwr, kDevBeep, kDevTouch};
    for (const char* p : paths) {
        SCOPED_TRACE(p);
        Dev d(p);
        ASSERT_GE(d.fd(), 0);
        uint32_t w = 0;
        errno = 0;
        EXPECT_EQ(d.ioctl(RequestNumber(1, 4, 0xEE), &w), -1);
        EXPECT_EQ(errno, ENOTTY);
        EXPECT_EQ(d.ioctl(RequestNumber(0, 0, 0x7F)), -1);
    }
    // A request of one unit is not answered by another.
    Dev led(kDevLed);
    uint32_t w = 0;
    // The motor status request is refused on the LED device.
    EXPECT_EQ(led.ioctl(PLAT_MOT_STATUS, &w), -1);
    EXPECT_LT(plat::dev_open("/dev/platnosuch", 2), 0);
}

}  // namespace
