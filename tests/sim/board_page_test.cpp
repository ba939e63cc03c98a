// Status requests answered from the board's shared page: the answer is the board's
// state after whatever changed it (a device request, a control call), and every such
// request still reaches the request log, in order, with the program that asked.
#include "board_fixture.h"

#include "platform/seampage.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <thread>
#include <vector>

namespace simtest {
namespace {

using namespace plat;

// The entries of the log for one request number.
std::vector<sim::RequestEntry> Requests(sim::Board& b, unsigned long request)
{
    std::vector<sim::RequestEntry> out;
    for (const auto& e : b.request_log().entries())
        if (e.op == 'i' && e.request == request) out.push_back(e);
    return out;
}

TEST_F(BoardTest, PageAnswersFollowEveryChangeOfTheBoard)
{
    Dev cam(kDevCam), misc(kDevMisc), pwr(kDevPwr), hot(kDevHot), key(kDevKey);
    ASSERT_GE(cam.fd(), 0);
    // A register written through one request reads back at once through the page.
    std::array<uint8_t, 3> write = {kCameraBusAddress, 17, 0x5A};
    DeviceBlockArg block{write.data(), write.size()};
    ASSERT_EQ(cam.ioctl(PLAT_CAM_Y_CONFIG, &block), 0);
    EXPECT_EQ(cam.word(PLAT_CAM_Y_READ_REG, 17), 0x5Au);
    EXPECT_NE(cam.word(PLAT_CAM_X_READ_REG, 17), 0x5Au) << "the other camera's register changed";
    // A register beyond the sensor's is still refused, by the board.
    int r = 0;
    cam.word(PLAT_CAM_X_READ_REG, kCameraRegisterCount, &r);
    EXPECT_EQ(r, -1);

    auto run_heater = [&](uint32_t state) {
        int done = -1;
        hot.word(PLAT_HOT_RUN_STATE, state, &done);
        EXPECT_EQ(done, 0);
    };
    // Control calls (the lid, the power source) and requests on another device.
    struct Case {
        const char* name;
        std::function<void()> change;
        Dev& dev;
        unsigned long request;
        uint32_t expected;
    };
    const Case cases[] = {
        {"lid open", [&] { board_.lid(true); }, misc, PLAT_MISC_LID, 1},
        {"lid closed", [&] { board_.lid(false); }, misc, PLAT_MISC_LID, 0},
        {"on battery", [&] { board_.power(true, 40); }, pwr, PLAT_PWR_SOURCE, 1},
        {"on adapter", [&] { board_.power(false, 40); }, pwr, PLAT_PWR_ON_BATTERY, 0},
        {"heater started", [&] { run_heater(1); }, hot, PLAT_HOT_READ_STATE, 1},
        {"heater stopped", [&] { run_heater(0); }, hot, PLAT_HOT_READ_STATE, 0},
        {"reset flag set", [&] { EXPECT_EQ(key.ioctl(PLAT_KEY_RESET_SET), 0); }, key, PLAT_KEY_RESET_FLAG, 1},
        {"reset flag cleared", [&] { EXPECT_EQ(key.ioctl(PLAT_KEY_RESET_CLEAR), 0); }, key, PLAT_KEY_RESET_FLAG, 0},
        {"power key pressed", [&] { board_.key("POWER", "press"); }, key, PLAT_KEY_POWER, 1},
        {"power key let go", [&] { board_.key("POWER", "release"); }, key, PLAT_KEY_POWER, 0},
        {"no cycle yet", [] {}, hot, PLAT_HOT_CYCLE_DONE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(c.dev.word(c.request), c.expected);
    }
}

// The status word follows a run to its end, read as often as a wait polls it: the
// page tells when each run ends, and the board answers while a bit would change otherwise.
TEST_F(BoardTest, MotorStatusFollowsEachRunToItsEnd)
{
    Dev mot(kDevMot);
    ASSERT_GE(mot.fd(), 0);
    const int id = 0;   // xfocus: its direction bit lowers the position
    const uint32_t mask = sim::MotorMaskByName("xfocus");
    const uint32_t overBit = 0x100U << id;
    auto run = [&](uint32_t dirs, uint32_t steps) {
        int started = -1;
        mot.word(PLAT_MOT_RUN, (mask << 24) | (dirs << 16) | steps, &started);
        ASSERT_EQ(started, 0);
    };
    // Polled until the bit clears; then the board has the motor at rest on its target.
    auto poll_to_rest = [&]() -> double {
        // Read back to back, so that a bit cleared early is seen before the run ends.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while ((mot.word(PLAT_MOT_STATUS) & mask) != 0 && std::chrono::steady_clock::now() < limit) {
        }
        const sim::MotorView v = board_.motors().view(id);
        EXPECT_FALSE(v.running) << "the status cleared before the run ended";
        EXPECT_EQ(mot.word(PLAT_MOT_STATUS), board_.motors().status());
        return v.position;
    };
    EXPECT_EQ(mot.word(PLAT_MOT_STATUS) & wire::kMotorRunningBits, 0u);
    // A long run: running right after the request, at rest right after the stop.
    run(0, 0xFFFF);
    EXPECT_NE(mot.word(PLAT_MOT_STATUS) & mask, 0u);
    int stopped = -1;
    mot.word(PLAT_MOT_STOP, mask, &stopped);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(mot.word(PLAT_MOT_STATUS) & mask, 0u);
    // Short fast runs end by time alone, at their targets.
    board_.speed("motors", 20);
    const double before = board_.motors().view(id).position;
    run(0, 300);
    const double up = poll_to_rest();
    EXPECT_DOUBLE_EQ(up, before + 300);
    // A run back inside a limit it started beyond: the over-limit bit clears on the way.
    int set = -1;
    mot.word(PLAT_MOT_MAXIMUM, (mask << 24) | static_cast<uint32_t>(up - 100), &set);
    ASSERT_EQ(set, 0);
    EXPECT_NE(mot.word(PLAT_MOT_STATUS) & overBit, 0u);
    run(1, 200);
    EXPECT_DOUBLE_EQ(poll_to_rest(), up - 200);
    EXPECT_EQ(mot.word(PLAT_MOT_STATUS) & overBit, 0u);
    // A forced over-limit bit stays through a run.
    board_.fault({"over-limit", "xfocus"});
    run(1, 500);
    EXPECT_NE(mot.word(PLAT_MOT_STATUS) & overBit, 0u);
    poll_to_rest();
    EXPECT_NE(mot.word(PLAT_MOT_STATUS) & overBit, 0u);
}

// The arc's finished flag follows the arc: cleared by a start, set again at the
// arc's end by time, read back to back, or at once by a stop.
TEST_F(BoardTest, ArcFinishedFlagFollowsTheArcToItsEnd)
{
    Dev hvt(kDevHvt);
    ASSERT_GE(hvt.fd(), 0);
    constexpr uint32_t kArcOn = 0x8000;
    EXPECT_EQ(hvt.word(PLAT_HVT_FINISHED), 1U);
    hvt.word(PLAT_HVT_START, (60000U << 16) | kArcOn | 1000);
    EXPECT_EQ(hvt.word(PLAT_HVT_FINISHED), 0U);
    hvt.word(PLAT_HVT_START, kArcOn | 100);   // time 0 stops it
    EXPECT_EQ(hvt.word(PLAT_HVT_FINISHED), 1U);

    hvt.word(PLAT_HVT_START, (40U << 16) | kArcOn | 1000);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (hvt.word(PLAT_HVT_FINISHED) == 0 && std::chrono::steady_clock::now() < limit) {
    }
    EXPECT_FALSE(board_.arc().now().running) << "the flag was set before the arc ended";
    const auto arcs = board_.arcs();
    ASSERT_EQ(arcs.size(), 2U);
    EXPECT_DOUBLE_EQ(arcs[1].burned_ms, 40.0);
    EXPECT_FALSE(arcs[1].stopped);
}

// The fibre-presence word read while the press motors feed both fibres across the
// pictures, back to back with the board's own reading: the two may differ only where
// a byte changed between the two reads, never for a stretch of reads.
TEST_F(BoardTest, FibrePresenceFollowsTheFeedWithoutLagging)
{
    Dev cam(kDevCam), mot(kDevMot);
    ASSERT_GE(cam.fd(), 0);
    ASSERT_EQ(board_.load_fibre(sim::Side::Left, {"kind=SM"}), "");
    ASSERT_EQ(board_.load_fibre(sim::Side::Right, {"kind=SM", "tilt=0.5"}), "");
    EXPECT_EQ(cam.word(PLAT_CAM_FIBER_VISIBLE), board_.fibre_visible()) << "at rest";
    // At the motors' own speed the feed takes 0.6 s: a busy host that holds this thread a
    // while still leaves it reads while the faces cross the pictures.
    board_.speed("motors", 1);
    const uint32_t presses = sim::MotorMaskByName("lpress") | sim::MotorMaskByName("rpress");
    int started = -1;
    // Forward: both faces run in from their sides, and on across the picture.
    mot.word(PLAT_MOT_RUN, (presses << 24) | (presses << 16) | 1500, &started);
    ASSERT_EQ(started, 0);
    int differ = 0, changes = 0;
    uint32_t last = board_.fibre_visible();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((board_.motors().status() & presses) != 0 && std::chrono::steady_clock::now() < limit) {
        const uint32_t page = cam.word(PLAT_CAM_FIBER_VISIBLE);
        const uint32_t now = board_.fibre_visible();
        if (page != now) ++differ;
        if (now != last) ++changes;
        last = now;
    }
    EXPECT_GT(changes, 0) << "the feed changed no presence byte";
    EXPECT_LE(differ, changes + 1) << "the page's word lagged the board";
    EXPECT_EQ(cam.word(PLAT_CAM_FIBER_VISIBLE), board_.fibre_visible()) << "after the feed";
    // At rest the word holds for good, until the scene changes: a fibre taken out.
    const uint32_t fed = board_.fibre_visible();
    board_.remove_fibre(sim::Side::Left);
    EXPECT_NE(board_.fibre_visible(), fed);
    EXPECT_EQ(cam.word(PLAT_CAM_FIBER_VISIBLE), board_.fibre_visible()) << "after the left fibre was taken out";
}

// Column profiles read again while nothing changed come from the page; after anything
// that changes the picture (a motor run that ended by time, an LED level, a new column,
// a fibre taken out) each read shows the picture as the board sees it now.
TEST_F(BoardTest, ProfilesShowThePictureAsItIsNow)
{
    Dev cam(kDevCam), mot(kDevMot), led(kDevLed);
    ASSERT_GE(cam.fd(), 0);
    ASSERT_EQ(board_.load_fibre(sim::Side::Left, {"kind=SM", "tilt=1"}), "");
    board_.speed("motors", 20);
    constexpr uint32_t kIndex = 1;   // a profile of the X camera
    auto set_column = [&](uint32_t column) {
        BrightWaveRequest rq{kIndex, column, nullptr};
        ASSERT_EQ(cam.ioctl(PLAT_CAM_BRIGHT_WAVE, &rq), 0);
    };
    uint32_t column = 300;
    auto read = [&] {
        std::array<uint8_t, kBrightWaveRows> out{};
        BrightWaveRequest rq{kIndex, 0, out.data()};
        EXPECT_EQ(cam.ioctl(PLAT_CAM_BRIGHT_WAVE, &rq), 0);
        return out;
    };
    auto board_sees = [&] {
        std::array<uint8_t, kBrightWaveRows> out{};
        EXPECT_TRUE(board_.world().profile(static_cast<int>(kIndex), static_cast<int>(column), out));
        return out;
    };
    auto run = [&](const char* motor, uint32_t dirs, uint32_t steps) {
        const uint32_t mask = sim::MotorMaskByName(motor);
        int started = -1;
        mot.word(PLAT_MOT_RUN, (mask << 24) | ((dirs ? mask : 0) << 16) | steps, &started);
        ASSERT_EQ(started, 0);
        ASSERT_TRUE(WaitFor([&] { return (mot.word(PLAT_MOT_STATUS) & mask) == 0; }));
    };
    set_column(column);
    const auto first = read();
    EXPECT_EQ(read(), first);
    EXPECT_EQ(first, board_sees());
    struct Change {
        const char* name;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"left face pushed in", [&] { run("lpress", 1, 2000); }},
        {"X focus moved", [&] { run("xfocus", 0, 1500); }},
        {"LED level changed", [&] { led.word(PLAT_LED_SET, 0x800000 | (40 << 8) | 40); }},
        {"another column", [&] { set_column(column = 200); }},
        {"left fibre taken out", [&] { board_.remove_fibre(sim::Side::Left); }},
    };
    auto before = first;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        c.make();
        const auto now = read();
        EXPECT_NE(now, before) << "the change did not show in the picture";
        EXPECT_EQ(now, board_sees());
        EXPECT_EQ(read(), now);
        before = now;
    }
}

TEST_F(BoardTest, PageAnsweredRequestsKeepTheirPlaceInTheLog)
{
    Dev cam(kDevCam), beep(kDevBeep);
    ASSERT_GE(cam.fd(), 0);
    ASSERT_GE(beep.fd(), 0);
    board_.request_log().clear();
    // Interleaved: page answers (register reads) and board answers (tones), and more
    // page answers than the page's log ring holds, so that it fills while nothing drains it.
    const int reads = static_cast<int>(wire::kPageRingSlots) + 500;
    for (int i = 0; i < reads; ++i) {
        cam.word(PLAT_CAM_X_READ_REG, static_cast<uint32_t>(i % kCameraRegisterCount));
        if (i % 4000 == 0) beep.word(PLAT_BEEP_TONE, static_cast<uint32_t>(i / 4000));
    }
    const auto regs = Requests(board_, PLAT_CAM_X_READ_REG);
    ASSERT_EQ(regs.size(), static_cast<size_t>(reads)) << "page answers lost from the log";
    for (int i = 0; i < reads; ++i) {
        ASSERT_EQ(regs[static_cast<size_t>(i)].word, static_cast<uint32_t>(i % kCameraRegisterCount)) << i;
        ASSERT_EQ(regs[static_cast<size_t>(i)].path, kDevCam);
        ASSERT_EQ(regs[static_cast<size_t>(i)].program, "sim_board_test");
    }
    // Each tone sits between the reads that came before and after it.
    const auto all = board_.request_log().entries();
    ASSERT_TRUE(std::is_sorted(all.begin(), all.end(), [](auto& a, auto& b) { return a.seq < b.seq; }));
    int seen_reads = 0;
    for (const auto& e : all) {
        if (e.request == PLAT_CAM_X_READ_REG) ++seen_reads;
        if (e.request == PLAT_BEEP_TONE) {
            EXPECT_EQ(seen_reads, static_cast<int>(e.word) * 4000 + 1);
        }
    }
    EXPECT_NE(board_.request_log().text().find("sim_board_test: ioctl /dev/platcam 0xC004F012"), std::string::npos);
}

// The heater's cycle ends by time alone: while it counts the board answers, and
// once done the flag holds until the next request changes it.
TEST_F(BoardTest, HeaterCycleDoneFollowsTheCycle)
{
    Dev hot(kDevHot);
    ASSERT_GE(hot.fd(), 0);
    board_.speed("heater", 50);
    int r = -1;
    hot.word(PLAT_HOT_TIMES, (1U << 16) | 1U, &r);
    ASSERT_EQ(r, 0);
    hot.word(PLAT_HOT_RUN_STATE, 1, &r);
    ASSERT_EQ(r, 0);
    EXPECT_TRUE(WaitFor([&] { return hot.word(PLAT_HOT_CYCLE_DONE) == 1; }));
    EXPECT_EQ(board_.heater().view().done, true);
    EXPECT_EQ(hot.word(PLAT_HOT_CYCLE_DONE), 1u);
    hot.word(PLAT_HOT_RUN_STATE, 0, &r);
    EXPECT_EQ(hot.word(PLAT_HOT_CYCLE_DONE), 0u);
    EXPECT_EQ(Requests(board_, PLAT_HOT_CYCLE_DONE).back().program, "sim_board_test");
}

// Key reads take the codes from the page: each code reaches exactly one reader, in
// the order it was pressed, whichever programs read at the same time.
TEST_F(BoardTest, KeyCodesReachOneReaderEachInOrder)
{
    constexpr int kCodes = 3000;
    std::atomic<bool> done{false};
    std::vector<uint16_t> got[2];
    auto reader = [&](std::vector<uint16_t>& out) {
        Dev key(kDevKey);
        ASSERT_GE(key.fd(), 0);
        for (;;) {
            const bool last = done.load();
            uint8_t buf[kKeyBufferBytes] = {};
            DeviceBlockArg a{buf, sizeof(buf)};
            ASSERT_EQ(key.ioctl(PLAT_KEY_READ, &a), 0);
            uint16_t n = 0;
            std::memcpy(&n, buf + 2, 2);
            ASSERT_LE(n, (kKeyBufferBytes - 4) / 2);
            for (uint16_t i = 0; i < n; ++i) {
                uint16_t c = 0;
                std::memcpy(&c, buf + 4 + 2 * i, 2);
                out.push_back(c);
            }
            if (last && n == 0) return;
        }
    };
    std::thread a(reader, std::ref(got[0])), b(reader, std::ref(got[1]));
    for (int i = 0; i < kCodes; ++i) {
        // Never more than the queue holds, so that none is dropped.
        ASSERT_TRUE(WaitFor([&] { return board_.keypad_view().queued < sim::Keypad::kQueueLimit; }));
        board_.keypad().raw(static_cast<uint16_t>(i));
    }
    ASSERT_TRUE(WaitFor([&] { return board_.keypad_view().queued == 0; }));
    done = true;
    a.join();
    b.join();
    for (const auto& g : got) EXPECT_TRUE(std::is_sorted(g.begin(), g.end()));
    std::vector<uint16_t> all(got[0]);
    all.insert(all.end(), got[1].begin(), got[1].end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<size_t>(kCodes)) << "codes lost or read twice";
    for (int i = 0; i < kCodes; ++i) ASSERT_EQ(all[static_cast<size_t>(i)], i);
    EXPECT_NE(board_.request_log().text().find("sim_board_test: ioctl /dev/platkey 0x8008F060"), std::string::npos);
}

TEST_F(BoardTest, AFullKeyQueueDropsItsOldestCodes)
{
    Dev key(kDevKey);
    ASSERT_GE(key.fd(), 0);
    const int pressed = static_cast<int>(sim::Keypad::kQueueLimit) + 10;
    for (int i = 0; i < pressed; ++i) board_.keypad().raw(static_cast<uint16_t>(i));
    std::vector<uint16_t> codes;
    for (;;) {
        uint8_t buf[kKeyBufferBytes] = {};
        DeviceBlockArg a{buf, sizeof(buf)};
        ASSERT_EQ(key.ioctl(PLAT_KEY_READ, &a), 0);
        uint16_t n = 0;
        std::memcpy(&n, buf + 2, 2);
        if (n == 0) break;
        for (uint16_t i = 0; i < n; ++i) codes.push_back(static_cast<uint16_t>(buf[4 + 2 * i] | (buf[5 + 2 * i] << 8)));
    }
    ASSERT_EQ(codes.size(), sim::Keypad::kQueueLimit);
    EXPECT_EQ(codes.front(), 10);
    EXPECT_EQ(codes.back(), pressed - 1);
    // A buffer without room for the count is refused, as the driver refuses it.
    uint8_t tiny[2];
    DeviceBlockArg a{tiny, sizeof(tiny)};
    EXPECT_EQ(key.ioctl(PLAT_KEY_READ, &a), -1);
    EXPECT_EQ(errno, EINVAL);
}

// Clock reads answered from the page read what the chip holds, wherever its time was
// set from, and leave the register pointer where the chip's own transfers go on.
TEST_F(BoardTest, ClockReadsFromThePageMatchTheChip)
{
    constexpr uint16_t kChip = 0x51;
    Dev bus(kDevI2cRtc);
    ASSERT_GE(bus.fd(), 0);
    // Registers [first, first + n) through the seam, against the chip's own read-out
    // around it (retried when a second ticks in between).
    auto check = [&](uint8_t first, uint16_t n) {
        for (int tries = 0; tries < 5; ++tries) {
            const auto before = board_.rtc().registers();
            uint8_t reg = first, regs[16] = {};
            i2c_msg m[2] = {{kChip, 0, 1, &reg}, {kChip, I2C_M_RD, n, regs}};
            i2c_rdwr_ioctl_data d{m, 2};
            const int r = bus.ioctl(PLAT_I2C_RDWR, &d);
            if (board_.rtc().registers() != before) continue;
            EXPECT_EQ(r, 2);
            for (uint16_t i = 0; i < n; ++i) EXPECT_EQ(regs[i], before[(first + i) % 16]) << "register " << first + i;
            return;
        }
        ADD_FAILURE() << "the clock never held still";
    };
    auto write = [&](std::vector<uint8_t> bytes) {
        i2c_msg m{kChip, 0, static_cast<uint16_t>(bytes.size()), bytes.data()};
        i2c_rdwr_ioctl_data d{&m, 1};
        EXPECT_EQ(bus.ioctl(PLAT_I2C_RDWR, &d), 1);
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        uint8_t first;
        uint16_t n;
    };
    const Case cases[] = {
        {"set by the board", [&] { ASSERT_EQ(board_.set_clock("2031-12-31", "23:59:58"), ""); }, 2, 7},
        {"a few registers", [] {}, 5, 3},
        {"low voltage", [&] { board_.rtc().set_low_voltage(true); }, 2, 1},
        {"written by a program, weekday too", [&] { write({2, 0x30, 0x15, 0x08, 0x01, 0x03, 0x87, 0x99}); }, 2, 7},
        {"past the time registers", [&] { write({9, 0x45}); }, 7, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        check(c.first, c.n);
    }
    // The pointer: after a read of the time the next bare read goes on at the alarm.
    check(2, 7);
    uint8_t next = 0;
    i2c_msg bare{kChip, I2C_M_RD, 1, &next};
    i2c_rdwr_ioctl_data d{&bare, 1};
    ASSERT_EQ(bus.ioctl(PLAT_I2C_RDWR, &d), 1);
    EXPECT_EQ(next, 0x45);
    // A missing chip does not answer, from the page neither.
    board_.rtc().set_absent(true);
    uint8_t reg = 2, regs[7] = {};
    i2c_msg m[2] = {{kChip, 0, 1, &reg}, {kChip, I2C_M_RD, 7, regs}};
    i2c_rdwr_ioctl_data full{m, 2};
    EXPECT_EQ(bus.ioctl(PLAT_I2C_RDWR, &full), -1);
    EXPECT_EQ(errno, ENXIO);
    const auto reads = Requests(board_, PLAT_I2C_RDWR);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.front().result, 2);
    EXPECT_EQ(reads.front().path, kDevI2cRtc);
}

// The power acknowledgement and the motors' power are posted by a program of the
// board's instance: the call returns at once, yet the board runs each in order with
// the device's later requests and logs it at the place the program asked it.
TEST_F(BoardTest, PostedWritesKeepTheirPlaceAndTakeEffect)
{
    struct Case {
        bool posts;
    } cases[] = {{true}, {false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.posts ? "posted" : "waited for");
        if (c.posts)
            ::setenv(kPostWritesEnv, "1", 1);
        else
            ::unsetenv(kPostWritesEnv);
        Dev pwr(kDevPwr), mot(kDevMot), cam(kDevCam);
        ASSERT_GE(pwr.fd(), 0);
        ASSERT_GE(mot.fd(), 0);
        board_.request_log().clear();
        int r1 = -1, r2 = -1;
        cam.word(PLAT_CAM_X_READ_REG, 1);
        mot.word(PLAT_MOT_POWER, 0x3F, &r1);          // all on
        cam.word(PLAT_CAM_X_READ_REG, 2);
        for (uint32_t i = 0; i < 5; ++i) pwr.word(PLAT_PWR_ACK, i, &r2);   // several on the way at once
        mot.word(PLAT_MOT_POWER, 0x80 | 0x24, &r1);   // motors 2 and 5 off
        cam.word(PLAT_CAM_X_READ_REG, 3);
        EXPECT_EQ(r1, 0);
        EXPECT_EQ(r2, 0);
        // A request the board answers comes after the device's posted ones.
        mot.word(PLAT_MOT_SPEED, 3);
        pwr.word(PLAT_PWR_SLEEP, 0);
        EXPECT_EQ(board_.power_view().ack, 4u);
        EXPECT_TRUE(board_.motor(0).powered);
        EXPECT_FALSE(board_.motor(2).powered);
        EXPECT_FALSE(board_.motor(5).powered);

        std::vector<std::pair<unsigned long, uint32_t>> order;
        for (const auto& e : board_.request_log().entries())
            if (e.op == 'i') order.emplace_back(e.request, e.word);
        const std::vector<std::pair<unsigned long, uint32_t>> want = {
            {PLAT_CAM_X_READ_REG, 1}, {PLAT_MOT_POWER, 0x3F}, {PLAT_CAM_X_READ_REG, 2}, {PLAT_PWR_ACK, 0},
            {PLAT_PWR_ACK, 1},        {PLAT_PWR_ACK, 2},       {PLAT_PWR_ACK, 3},         {PLAT_PWR_ACK, 4},
            {PLAT_MOT_POWER, 0xA4},   {PLAT_CAM_X_READ_REG, 3}, {PLAT_MOT_SPEED, 3},       {PLAT_PWR_SLEEP, 0}};
        EXPECT_EQ(order, want);
        EXPECT_EQ(board_.request_log().text().find("left out"), std::string::npos);
    }
    ::unsetenv(kPostWritesEnv);
}

TEST_F(BoardTest, AStoppedBoardAnswersNothingFromThePage)
{
    Dev misc(kDevMisc);
    ASSERT_GE(misc.fd(), 0);
    EXPECT_EQ(misc.word(PLAT_MISC_LID), 0u);
    board_.stop();
    int r = 0;
    misc.word(PLAT_MISC_LID, 0, &r);
    EXPECT_EQ(r, -1);
}

}  // namespace
}  // namespace simtest
