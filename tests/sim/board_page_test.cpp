// Status requests answered from the board's shared page: the answer is the board's
// state after whatever changed it (a device request, a control call), and every such
// request still reaches the request log, in order, with the program that asked.
#include "board_fixture.h"

#include "platform/seampage.h"

#include <algorithm>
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
