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

TEST_F(BoardTest, RunningMotorsAreAnsweredByTheBoardUntilTheyStop)
{
    Dev mot(kDevMot);
    ASSERT_GE(mot.fd(), 0);
    const uint32_t mask = sim::MotorMaskByName("xfocus");
    auto run = [&](uint32_t steps) {
        int started = -1;
        mot.word(PLAT_MOT_RUN, (mask << 24) | steps, &started);
        ASSERT_EQ(started, 0);
    };
    EXPECT_EQ(mot.word(PLAT_MOT_STATUS) & wire::kMotorRunningBits, 0u);
    // A long run: running right after the request, whatever the page held before;
    // at rest right after the stop.
    run(0xFFFF);
    EXPECT_NE(mot.word(PLAT_MOT_STATUS) & mask, 0u);
    int stopped = -1;
    mot.word(PLAT_MOT_STOP, mask, &stopped);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(mot.word(PLAT_MOT_STATUS) & mask, 0u);
    // A short fast run ends by time alone: the status follows without another request.
    board_.speed("motors", 20);
    run(100);
    EXPECT_TRUE(WaitFor([&] { return (mot.word(PLAT_MOT_STATUS) & mask) == 0; }));
    EXPECT_EQ(mot.word(PLAT_MOT_STATUS), board_.motors().status());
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
