// Motors, arc and heater of the board, driven through the device seam.
#include "board_fixture.h"

#include <cmath>
#include <functional>

using namespace simtest;
using namespace plat;

namespace {

constexpr uint32_t kXFocus = 1, kXAlign = 2, kLPress = 4, kYAlign = 16, kRPress = 32;
constexpr int kLeftPressId = 2;   // the left press's motor number

uint32_t RunWord(uint32_t mask, uint32_t dir, uint32_t steps) { return (mask << 24) | (dir << 16) | steps; }
uint32_t PairWord(uint32_t id_b, bool dir_b, uint32_t steps_b, uint32_t id_a, bool dir_a, uint32_t steps_a)
{
    return (id_b << 29) | (uint32_t(dir_b) << 28) | (steps_b << 16) | (id_a << 13) | (uint32_t(dir_a) << 12) | steps_a;
}
int16_t Position(Dev& mot, uint32_t mask) { return static_cast<int16_t>(mot.word(PLAT_MOT_HOME_DATA, mask) >> 16); }

class MotorTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        board_.motors().set_speed_factor(4);  // keep the tests short; motion stays timed
    }
    bool WaitStopped(Dev& mot, uint32_t mask)
    {
        return WaitFor([&] { return (mot.word(PLAT_MOT_STATUS) & mask) == 0; });
    }
};

struct MoveCase {
    const char* what;
    uint32_t request_word;
    bool pair;
    uint32_t mask_a;
    int16_t expect_a;
    uint32_t mask_b;
    int16_t expect_b;
};

TEST_F(MotorTest, MovesLandAndClearTheirRunningBits)
{
    const MoveCase cases[] = {
        // Press forward is the set direction bit; focus and align lower with it.
        {"press forward", RunWord(kLPress, 63, 3000), false, kLPress, 3000, 0, 0},
        {"align up", RunWord(kXAlign, 0, 2500), false, kXAlign, 2500, 0, 0},
        {"focus down", RunWord(kXFocus, 0xFF, 1200), false, kXFocus, -1200, 0, 0},
        {"align pair", PairWord(4, true, 3000, 1, false, 3500), true, kXAlign, 3500 + 2500, kYAlign, -3000},
        {"press pair", PairWord(5, true, 4095, 2, false, 1000), true, kLPress, 2000, kRPress, 4095},
    };
    Dev mot(kDevMot);
    ASSERT_GE(mot.fd(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned long request = c.pair ? PLAT_MOT_RUN_PAIR : PLAT_MOT_RUN;
        // Crawling (a step in minutes), the move shows its running bits however late the
        // status is read; stopped at once, it has not left its start.
        board_.motors().set_speed_factor(1e-6);
        uint32_t w = c.request_word;
        ASSERT_EQ(mot.ioctl(request, &w), 0);
        EXPECT_NE(mot.word(PLAT_MOT_STATUS) & (c.mask_a | c.mask_b), 0U) << "a move takes time";
        mot.word(PLAT_MOT_STOP, c.mask_a | c.mask_b);
        board_.motors().set_speed_factor(4);
        w = c.request_word;
        ASSERT_EQ(mot.ioctl(request, &w), 0);
        ASSERT_TRUE(WaitStopped(mot, c.mask_a | c.mask_b));
        EXPECT_EQ(Position(mot, c.mask_a), c.expect_a);
        if (c.mask_b) {
            EXPECT_EQ(Position(mot, c.mask_b), c.expect_b);
        }
    }
}

TEST_F(MotorTest, LimitsStopMovesAndShowInTheTravelWord)
{
    Dev mot(kDevMot);
    mot.word(PLAT_MOT_MAXIMUM, (kXAlign << 24) | 500);
    mot.word(PLAT_MOT_MINIMUM, (kXAlign << 24) | 0xFC18);  // -1000
    uint32_t w = RunWord(kXAlign, 0, 3000);
    ASSERT_EQ(mot.ioctl(PLAT_MOT_RUN, &w), 0);
    ASSERT_TRUE(WaitStopped(mot, kXAlign));
    EXPECT_EQ(Position(mot, kXAlign), 500);
    // Room forward in the high half, room back in the low half.
    EXPECT_EQ(mot.word(PLAT_MOT_POSITION, kXAlign), (0U << 16) | 1500U);
    EXPECT_EQ(mot.word(PLAT_MOT_STATUS) & (0x100U << 1), 0U);

    // A limit drawn in under the motor marks it over the limit.
    mot.word(PLAT_MOT_MAXIMUM, (kXAlign << 24) | 100);
    EXPECT_NE(mot.word(PLAT_MOT_STATUS) & (0x100U << 1), 0U);
}

TEST_F(MotorTest, HomingFindsTheSwitchOnlyWithinItsDistance)
{
    Dev mot(kDevMot);
    uint32_t w = RunWord(kXAlign, 0, 3000);
    ASSERT_EQ(mot.ioctl(PLAT_MOT_RUN, &w), 0);
    ASSERT_TRUE(WaitStopped(mot, kXAlign));

    uint32_t home = (2000U << 16) | kXAlign;
    EXPECT_NE(mot.ioctl(PLAT_MOT_HOME, &home), 0) << "switch 3000 steps away, search 2000";
    ASSERT_TRUE(WaitStopped(mot, kXAlign));
    EXPECT_EQ(Position(mot, kXAlign), 1000);
    // Homing lowered the align motor: its direction bit was set.
    EXPECT_EQ(mot.word(PLAT_MOT_HOME_DATA, kXAlign) & 0x100U, 0x100U);

    home = (2000U << 16) | kXAlign;
    EXPECT_EQ(mot.ioctl(PLAT_MOT_HOME, &home), 0);
    ASSERT_TRUE(WaitStopped(mot, kXAlign));
    EXPECT_EQ(Position(mot, kXAlign), 0);
}

TEST_F(MotorTest, StopKeepsThePositionReached)
{
    // 250 steps a second: the stop comes long before the end of the run, however
    // slowly this test is scheduled between seeing the motor move and stopping it.
    board_.motors().set_speed_factor(0.1);
    Dev mot(kDevMot);
    uint32_t w = RunWord(kRPress, 63, 8000);
    ASSERT_EQ(mot.ioctl(PLAT_MOT_RUN, &w), 0);
    ASSERT_TRUE(WaitFor([&] { return Position(mot, kRPress) > 100; }));
    EXPECT_EQ(mot.word(PLAT_MOT_STOP, kRPress), kRPress);
    EXPECT_EQ(mot.word(PLAT_MOT_STATUS) & kRPress, 0U);
    const int16_t at = Position(mot, kRPress);
    EXPECT_GT(at, 100);
    EXPECT_LT(at, 8000);
    EXPECT_EQ(Position(mot, kRPress), at);
}

// A run from where a stop left the motor (between two steps, far below zero) to a
// limit above zero must end on the board too: the place reached then is the limit
// itself, not the start plus the rounded distance, which misses it by a rounding step
// for about a third of such starts and kept the running bit set for good.
TEST(MotorBankRuns, ARunFromAStoppedPlaceToALimitAcrossZeroEnds)
{
    sim::MotorBank bank;
    bank.set_speed_factor(100);
    constexpr int kPress = 2;
    const uint32_t mask = sim::MotorMask(kPress);
    auto stopped = [&] { return (bank.status() & mask) == 0; };
    bank.set_maximum((mask << 24) | 3000);
    bank.set_minimum((mask << 24) | 0xF000);   // -4096
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(bank.home(mask), 0);
        ASSERT_TRUE(WaitFor(stopped));
        ASSERT_EQ(bank.run((mask << 24) | 4000), 0);   // backwards
        ASSERT_TRUE(WaitFor([&] { return bank.view(kPress).position < -1200; }));
        ASSERT_EQ(bank.stop(mask), 0);
        ASSERT_EQ(bank.run((mask << 24) | (0x3FU << 16) | 8000), 0);   // forwards, to the limit
        ASSERT_TRUE(WaitFor(stopped, std::chrono::seconds(2))) << "still running at " << bank.view(kPress).position;
        ASSERT_EQ(bank.view(kPress).position, 3000.0);
    }
}

TEST_F(MotorTest, InjectedFaultsRefuseOrStall)
{
    Dev mot(kDevMot);
    ASSERT_EQ(board_.fault({"motor-refuse", "lpress"}), "");
    uint32_t w = RunWord(kLPress, 63, 100);
    EXPECT_NE(mot.ioctl(PLAT_MOT_RUN, &w), 0);
    w = PairWord(5, true, 10, 2, true, 10);
    EXPECT_NE(mot.ioctl(PLAT_MOT_RUN_PAIR, &w), 0);

    ASSERT_EQ(board_.fault({"motor-stuck", "xfocus"}), "");
    w = RunWord(kXFocus, 0, 500);
    EXPECT_EQ(mot.ioctl(PLAT_MOT_RUN, &w), 0);
    EXPECT_EQ(mot.word(PLAT_MOT_STATUS) & kXFocus, 0U);
    EXPECT_EQ(Position(mot, kXFocus), 0);
    uint32_t home = (6000U << 16) | kXFocus;
    EXPECT_NE(mot.ioctl(PLAT_MOT_HOME, &home), 0);

    ASSERT_EQ(board_.fault({"stop-refuse"}), "");
    int r = 0;
    mot.word(PLAT_MOT_STOP, 63, &r);
    EXPECT_NE(r, 0);

    ASSERT_EQ(board_.fault({"clear"}), "");
    w = RunWord(kLPress, 63, 100);
    EXPECT_EQ(mot.ioctl(PLAT_MOT_RUN, &w), 0);
    EXPECT_NE(board_.fault({"motor-stuck", "nosuch"}), "");
}

TEST_F(MotorTest, PowerSpeedAndSettingsAreKept)
{
    Dev mot(kDevMot);
    mot.word(PLAT_MOT_POWER, 36);
    EXPECT_TRUE(board_.motor(2).powered);
    EXPECT_TRUE(board_.motor(5).powered);
    mot.word(PLAT_MOT_POWER, 36 + 0x80);
    EXPECT_FALSE(board_.motor(2).powered);
    mot.word(PLAT_MOT_SPEED, 7);
    EXPECT_EQ(board_.motors().speed_code(), 7U);
    mot.word(PLAT_MOT_CLEARANCE, (kXFocus << 24) | 35);
    EXPECT_EQ(board_.motor(0).clearance, 35U);
    mot.word(PLAT_MOT_STROKE, (kYAlign << 24) | 1234);
    EXPECT_EQ(board_.motor(4).stroke, 1234);
}

// Arcs run on the real clock. What holds while an arc burns is read in an arc of a
// minute, which no pause of a loaded run outlasts, then stopped; the end by time is
// seen on a short arc.
constexpr uint32_t kLongArc = 60000U << 16, kShortArc = 1500U << 16, kArcOn = 0x8000;
constexpr uint32_t kStopArc = kArcOn | 100;   // time 0: stops the running arc

TEST_F(BoardTest, ArcBurnsItsTimeAndRaisesTheBrightnessRegisters)
{
    Dev hvt(kDevHvt), misc(kDevMisc);
    const uint32_t x0 = misc.word(PLAT_MISC_READ_REG, PLAT_REG_XCAM_BRIGHT) >> 8;
    const uint32_t y0 = misc.word(PLAT_MISC_READ_REG, PLAT_REG_YCAM_BRIGHT) >> 8;
    ASSERT_GT(x0, 0U);
    EXPECT_LT(x0, 170U) << "a brighter scene could not show an arc at 1.5 times";

    hvt.word(PLAT_HVT_START, kLongArc | kArcOn | 1000);
    EXPECT_EQ(hvt.word(PLAT_HVT_FINISHED), 0U);
    const uint32_t x1 = misc.word(PLAT_MISC_READ_REG, PLAT_REG_XCAM_BRIGHT) >> 8;
    const uint32_t y1 = misc.word(PLAT_MISC_READ_REG, PLAT_REG_YCAM_BRIGHT) >> 8;
    EXPECT_GE(x1, 1.5 * x0);
    EXPECT_GE(y1, 1.5 * y0);
    hvt.word(PLAT_HVT_CHANGE_VALUE, 1400);
    hvt.word(PLAT_HVT_START, kStopArc);

    hvt.word(PLAT_HVT_START, kShortArc | kArcOn | 1000);
    ASSERT_TRUE(WaitFor([&] { return hvt.word(PLAT_HVT_FINISHED) != 0; }));
    EXPECT_EQ(hvt.ioctl(PLAT_HVT_END), 0);

    const auto arcs = board_.arcs();
    ASSERT_EQ(arcs.size(), 2U);
    EXPECT_EQ(arcs[0].value, 1000U);
    ASSERT_EQ(arcs[0].changes.size(), 1U);
    EXPECT_EQ(arcs[0].changes[0].second, 1400U);
    EXPECT_EQ(arcs[1].time_ms, 1500U);
    EXPECT_DOUBLE_EQ(arcs[1].burned_ms, 1500.0);
    EXPECT_FALSE(arcs[1].stopped);
    EXPECT_TRUE(arcs[1].changes.empty());
    EXPECT_LT(misc.word(PLAT_MISC_READ_REG, PLAT_REG_XCAM_BRIGHT) >> 8, 1.5 * x0) << "the glow is gone";
}

// The device looks at the brightness within 10 ms of the strike; a program that a busy host
// held up until a short arc burned its time still finds the glow at its first look at each
// camera, and only there. A program that looked late by itself finds none, as on the device;
// nor does one that ended the arc, replaced it by a stop, passed over it for a motor or
// struck it dark.
TEST_F(BoardTest, FirstLookAfterAShortArcFindsItsGlowOnlyWhenTheHostHeldItBack)
{
    Dev hvt(kDevHvt), misc(kDevMisc), mot(kDevMot);
    const uint32_t x0 = misc.word(PLAT_MISC_READ_REG, PLAT_REG_XCAM_BRIGHT) >> 8;
    const uint32_t y0 = misc.word(PLAT_MISC_READ_REG, PLAT_REG_YCAM_BRIGHT) >> 8;
    const auto glows = [&](uint32_t reg, uint32_t before) {
        return (misc.word(PLAT_MISC_READ_REG, reg) >> 8) >= 1.5 * before;
    };
    const struct {
        const char* what;
        Late late;
        std::function<void()> between;
        bool glow;
    } cases[] = {
        {"looked at first", Late::HeldByHost, [] {}, true},
        {"looked at first", Late::ByItself, [] {}, false},
        {"ended", Late::HeldByHost, [&] { hvt.ioctl(PLAT_HVT_END); }, false},
        {"stopped", Late::HeldByHost, [&] { hvt.word(PLAT_HVT_START, kStopArc); }, false},
        {"motor powered", Late::HeldByHost, [&] { mot.word(PLAT_MOT_POWER, kLPress | 0x80); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + to_string(c.late));
        RunProgram([&] {
            hvt.word(PLAT_HVT_START, (100U << 16) | kArcOn | 1000);
            ComeBackLate(c.late, std::chrono::milliseconds(300));   // the arc has burned its time
            ASSERT_NE(hvt.word(PLAT_HVT_FINISHED), 0U);
            c.between();
            EXPECT_EQ(glows(PLAT_REG_YCAM_BRIGHT, y0), c.glow);
            EXPECT_EQ(glows(PLAT_REG_XCAM_BRIGHT, x0), c.glow);
            EXPECT_FALSE(glows(PLAT_REG_XCAM_BRIGHT, x0)) << "looked at once already";
        });
    }
    ASSERT_EQ(board_.fault({"arc-dark"}), "");
    RunProgram([&] {
        hvt.word(PLAT_HVT_START, (100U << 16) | kArcOn | 1000);
        HeldBackByHost(std::chrono::milliseconds(300));
        EXPECT_FALSE(glows(PLAT_REG_XCAM_BRIGHT, x0)) << "dark arc";
    });
}

// A host may hold a thread at a low priority for seconds: the board credits a look all the
// wait the thread's requests tell of, however long, and no more. (The requests' figures are
// given here as a program's thread would send them.)
TEST_F(BoardTest, ALookHeldBackSecondsIsCreditedTheWholeWait)
{
    using namespace std::chrono;
    const auto steady = [] { return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()); };
    const uint32_t x0 = board_.read_register(PLAT_REG_XCAM_BRIGHT) >> 8;
    constexpr uint32_t kThread = 7;
    const struct {
        const char* what;
        milliseconds unlike;   // how much less than the time since the strike the look tells of
        bool glow;
    } cases[] = {
        {"waited all but the look's own moments", milliseconds(20), true},
        {"waited all but the arc's time", milliseconds(150), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const nanoseconds struck = steady();
        board_.start_arc((100U << 16) | kArcOn | 1000, {kThread, nanoseconds(0), nanoseconds(0), struck});
        std::this_thread::sleep_for(milliseconds(1300));   // the arc has long burned its time
        const nanoseconds sent = steady();
        const plat::HostDelay look{kThread, sent - struck - c.unlike, nanoseconds(0), sent};
        EXPECT_EQ((board_.read_register(PLAT_REG_XCAM_BRIGHT, look) >> 8) >= 1.5 * x0, c.glow);
    }
}

// A program that polls a short arc until it has ended and only then looks for the glow finds
// it next to never, however busy the host: the host's waits before it saw the arc burning made no look late,
// nor do the board's own before a look came. (A try tells nothing when the first poll already
// found the arc ended: the host may have held the program past the arc's end, as in the case above.)
TEST_F(BoardTest, LookOnlyAfterAShortArcFindsNoGlowOnABusyHost)
{
    constexpr int kTries = 25;
    Dev hvt(kDevHvt), misc(kDevMisc);
    const uint32_t x0 = misc.word(PLAT_MISC_READ_REG, PLAT_REG_XCAM_BRIGHT) >> 8;
    const uint32_t y0 = misc.word(PLAT_MISC_READ_REG, PLAT_REG_YCAM_BRIGHT) >> 8;
    const BusyHost busy;
    int looks = 0, glows = 0;
    for (int i = 0; i < kTries; ++i) {
        RunProgram([&] {
            hvt.word(PLAT_HVT_START, (100U << 16) | kArcOn | 1000);
            bool burning = false;
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (hvt.word(PLAT_HVT_FINISHED) != 0) break;
                burning = true;
            }
            const bool y = (misc.word(PLAT_MISC_READ_REG, PLAT_REG_YCAM_BRIGHT) >> 8) >= 1.5 * y0;
            const bool x = (misc.word(PLAT_MISC_READ_REG, PLAT_REG_XCAM_BRIGHT) >> 8) >= 1.5 * x0;
            if (!burning) return;
            looks += 2;
            glows += int(y) + int(x);
        });
    }
    EXPECT_GT(looks, 0) << "no try saw the arc burning";
    // The kernel's count of a thread's CPU wait now and then takes in some of its sleep, which
    // the board then credits: on a heavily loaded host a look in fifty may find the glow. A
    // board that credits the waits before the arc's end finds it in most looks.
    EXPECT_LE(glows, looks / 10) << "looks that found the glow, of " << looks;
}

// Both presses homed, out of view, then at a quarter of their speed with the given fibres loaded.
void HomePressesAndLoad(sim::Board& board, std::initializer_list<sim::Side> sides)
{
    board.motors().set_speed_factor(20);
    ASSERT_EQ(board.motors().home(kLPress | kRPress), 0);
    ASSERT_TRUE(WaitFor([&] { return (board.motors().status() & (kLPress | kRPress)) == 0; }));
    board.motors().set_speed_factor(0.25);
    for (const sim::Side side : sides) ASSERT_EQ(board.load_fibre(side, {"kind=SM"}), "");
}

// Runs the left press on and waits, without a look, until its fibre is well into both views.
void FeedLeftFibreUnwatched(sim::Board& board, Dev& mot)
{
    uint32_t w = RunWord(kLPress, 63, 3000);
    ASSERT_EQ(mot.ioctl(PLAT_MOT_RUN, &w), 0);
    ASSERT_TRUE(WaitFor([&] {
        const sim::Truth t = board.truth();
        return t.face_px[0][0] > sim::kEdgeSeen + 20 && t.face_px[1][0] > sim::kEdgeSeen + 20;
    }));
}

// Loads both fibres, runs both presses from home towards each other and runs `program` on a
// thread of its own once they run; then stops them. A try that a busy host spoiled proves
// nothing: until `program` sets `counted`, the feed is made again, at most `tries` times in all.
void FeedBothUntilATryCounts(sim::Board& board, int tries, bool& counted,
                             const std::function<void(Dev& cam, Dev& mot)>& program)
{
    for (int i = 0; i < tries && !counted; ++i) {
        Dev cam(kDevCam), mot(kDevMot);
        ASSERT_NO_FATAL_FAILURE(HomePressesAndLoad(board, {sim::Side::Left, sim::Side::Right}));
        RunProgram([&] {
            uint32_t w = PairWord(5, true, 3000, 2, true, 3000);
            ASSERT_EQ(mot.ioctl(PLAT_MOT_RUN_PAIR, &w), 0);
            program(cam, mot);
        });
        mot.word(PLAT_MOT_STOP, kLPress | kRPress);
    }
}

// The device looks at the presence word within a poll of its feed: a program that a busy host
// held back while the presses fed both fibres into view finds each face where it came in,
// whether it comes back with a look at the presence word or with its motor requests (the
// status, which shows the presses running, and their positions); then the presses run on as
// commanded. A program that looked late by itself finds the faces where the presses' speed took
// them, less what a busy host held it back since its last look.
TEST_F(BoardTest, LateLookFindsEachFedFibreWhereItCameIntoViewOnlyWhenTheHostHeldItBack)
{
    // 625 steps a second: the faces come in about 2.4 s after the start, long after the
    // first look however slowly this test is scheduled; a poll's travel is 2.5 px.
    constexpr double kRate = sim::MotorBank::kBaseRate / 4;
    constexpr double kPollTravel = kRate * sim::kFeedLookSeconds + 1;
    // What a held program does of its own around the host's wait: a few milliseconds.
    constexpr double kOwnTravel = kRate * 0.030;
    constexpr double kLeftIn = sim::kEdgeSeen;
    constexpr double kRightIn = sim::kFrameWidth - 1 - sim::kEdgeSeen;
    // The program stops looking this far short of the view: a loaded host that wakes its polls
    // late still leaves it short.
    constexpr double kNear = kRate * 0.030;
    constexpr auto kLate = std::chrono::milliseconds(300);
    // A try whose looks a busy host held back until the faces had come in proves nothing; it is
    // made again.
    constexpr int kTries = 8;
    const struct {
        const char* what;
        std::function<void(Dev& cam, Dev& mot)> come_back;
    } returns[] = {
        {"presence look", [](Dev& cam, Dev&) { EXPECT_EQ(cam.word(PLAT_CAM_FIBER_VISIBLE), 0x01010101U); }},
        {"motor requests",
         [](Dev&, Dev& mot) {
             EXPECT_EQ(mot.word(PLAT_MOT_STATUS) & (kLPress | kRPress), kLPress | kRPress);
             Position(mot, kLPress | kRPress);
         }},
    };
    for (const auto& r : returns) {
        for (const Late late : {Late::HeldByHost, Late::ByItself}) {
            SCOPED_TRACE(std::string(r.what) + ", " + to_string(late));
            bool tried = false;
            FeedBothUntilATryCounts(board_, kTries, tried, [&](Dev& cam, Dev& mot) {
                // The program looks as it polls until both faces are a few pixels short of
                // the view. A look finds a face only where the board shows it come in by then.
                bool found = false;
                uint64_t lookedWait = 0;   // the thread's wait for a CPU as of its last look
                ASSERT_TRUE(WaitFor([&] {
                    found = cam.word(PLAT_CAM_FIBER_VISIBLE) != 0;
                    lookedWait = plat::wire::cpu_wait_ns();
                    const sim::Truth t = board_.truth();
                    if (found) {
                        EXPECT_TRUE(std::max(t.face_px[0][0], t.face_px[1][0]) >= kLeftIn ||
                                    std::min(t.face_px[0][1], t.face_px[1][1]) <= kRightIn)
                            << "looked at before the fibres came";
                        return true;
                    }
                    return std::min(t.face_px[0][0], t.face_px[1][0]) > kLeftIn - kNear &&
                           std::max(t.face_px[0][1], t.face_px[1][1]) < kRightIn + kNear;
                }));
                if (found) return;
                tried = true;
                // Until the faces are in, it pauses as a program does between its looks: a
                // pause that a busy host let wake late is the host's delay, not the program's,
                // and the board may credit all of it.
                constexpr auto kPause = std::chrono::milliseconds(2);
                const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                double pausesLate = 0;
                while (board_.fibre_visible() != 0x01010101U) {
                    ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the faces did not come in";
                    const auto before = std::chrono::steady_clock::now();
                    plat::pause_between_looks(kPause);
                    const std::chrono::duration<double> slept = std::chrono::steady_clock::now() - before;
                    pausesLate += std::max(0.0, (slept - kPause).count());
                }
                const double uncounted = UncountedAround([&] { ComeBackLate(late, kLate); });
                const sim::Truth held = board_.truth();
                for (int c = 0; c < 2; ++c) {
                    EXPECT_GE(held.face_px[c][0], kLeftIn);
                    EXPECT_LE(held.face_px[c][0], kLeftIn + kPollTravel) << "camera " << c;
                    EXPECT_LE(held.face_px[c][1], kRightIn);
                    EXPECT_GE(held.face_px[c][1], kRightIn - kPollTravel) << "camera " << c;
                }
                const double credited =
                    CreditedAround(lookedWait, [&] { r.come_back(cam, mot); }) + pausesLate;
                const sim::Truth back = board_.truth();
                for (int c = 0; c < 2; ++c) {
                    if (late == Late::HeldByHost) {
                        const double own = kOwnTravel + kRate * uncounted;
                        EXPECT_LE(back.face_px[c][0], kLeftIn + kPollTravel + own) << "camera " << c;
                        EXPECT_GE(back.face_px[c][1], kRightIn - kPollTravel - own) << "camera " << c;
                    } else {
                        EXPECT_GE(back.face_px[c][0], kLeftIn + kRate * (0.2 - credited)) << "camera " << c;
                        EXPECT_LE(back.face_px[c][1], kRightIn - kRate * (0.2 - credited)) << "camera " << c;
                    }
                }
                // It goes on looking, or asking, as it polls.
                EXPECT_TRUE(WaitFor([&] {
                    r.come_back(cam, mot);
                    const sim::Truth t = board_.truth();
                    return t.face_px[0][0] > kLeftIn + 50 && t.face_px[0][1] < kRightIn - 50;
                })) << "the presses did not run on";
            });
            EXPECT_TRUE(tried) << "in every try the host held the looks back until the faces had come in";
        }
    }
}

// A look the page answers comes while no press is near its view: the program looked in step with
// the device, so a host's hold before that look made no later request late. A program held back
// early in the approach, that went on looking until the faces were near the view and then came
// back late by itself, finds the presses where their speed took them, less what a busy host held
// it back since its last look.
TEST_F(BoardTest, AHoldBeforeALookShortOfTheViewIsNotCreditedToALaterRequest)
{
    // The faces come in about 2.4 s after the start, long after the 1.2 s hold. After its last
    // look the program sleeps once, until 0.3 s after both faces came in: one wake-up, so that
    // a busy host holds it back little after that look.
    constexpr double kRate = sim::MotorBank::kBaseRate / 4;
    constexpr double kLeftIn = sim::kEdgeSeen;
    constexpr double kRightIn = sim::kFrameWidth - 1 - sim::kEdgeSeen;
    // A try whose look after the hold a busy host held back until the faces had come in proves
    // nothing; it is made again.
    constexpr int kTries = 5;
    bool tried = false;
    FeedBothUntilATryCounts(board_, kTries, tried, [&](Dev& cam, Dev& mot) {
        const auto start = std::chrono::steady_clock::now();   // the run started no later
        const std::optional<double> left = board_.world().press_at_view(sim::Side::Left);
        const std::optional<double> right = board_.world().press_at_view(sim::Side::Right);
        ASSERT_TRUE(left && right);
        EXPECT_EQ(cam.word(PLAT_CAM_FIBER_VISIBLE), 0U);
        HeldBackByHost(std::chrono::milliseconds(1200));
        if (cam.word(PLAT_CAM_FIBER_VISIBLE) != 0) return;
        tried = true;
        const uint64_t lookedWait = plat::wire::cpu_wait_ns();
        const std::chrono::duration<double> inAndLate(std::max(*left, *right) / kRate + 0.3);
        std::this_thread::sleep_until(start +
                                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(inAndLate));
        ASSERT_EQ(board_.fibre_visible(), 0x01010101U);
        const double credited = CreditedAround(lookedWait, [&] { Position(mot, kLPress | kRPress); });
        const sim::Truth back = board_.truth();
        for (int c = 0; c < 2; ++c) {
            EXPECT_GE(back.face_px[c][0], kLeftIn + kRate * (0.2 - credited)) << "camera " << c;
            EXPECT_LE(back.face_px[c][1], kRightIn - kRate * (0.2 - credited)) << "camera " << c;
        }
    });
    EXPECT_TRUE(tried) << "in every try the host held the look back until the faces had come in";
}

// Once its fibre shows, the device stops a fed press a short pause after its look; a busy host
// may hold the program back far longer. The press goes no further than twice that pause past
// the program's last look, and runs on with its next look. A program that came back late by
// itself finds the press where its speed took it.
TEST_F(BoardTest, AFedPressGoesOnlyAPauseBetweenLooksPastTheLastLookOnlyWhenTheHostHeldItBack)
{
    constexpr double kRate = sim::MotorBank::kBaseRate / 4;
    constexpr double kWatchedTravel = kRate * sim::kWatchedFeedSeconds + 1;
    constexpr double kOwnTravel = kRate * 0.030;
    constexpr uint32_t kLeftInBothViews = 0x01000100;
    for (const Late late : {Late::HeldByHost, Late::ByItself}) {
        SCOPED_TRACE(to_string(late));
        Dev cam(kDevCam), mot(kDevMot);
        ASSERT_NO_FATAL_FAILURE(HomePressesAndLoad(board_, {sim::Side::Left}));
        RunProgram([&] {
            ASSERT_NO_FATAL_FAILURE(FeedLeftFibreUnwatched(board_, mot));
            EXPECT_EQ(cam.word(PLAT_CAM_FIBER_VISIBLE) & kLeftInBothViews, kLeftInBothViews);
            const sim::Truth looked = board_.truth();   // at or past where the look found the face
            const double uncounted = UncountedAround([&] { ComeBackLate(late, std::chrono::milliseconds(300)); });
            const sim::Truth held = board_.truth();
            for (int c = 0; c < 2; ++c) EXPECT_LE(held.face_px[c][0], looked.face_px[c][0] + kWatchedTravel) << c;
            EXPECT_EQ(mot.word(PLAT_MOT_STATUS) & kLPress, kLPress) << "a standing press still runs";
            cam.word(PLAT_CAM_FIBER_VISIBLE);
            const sim::Truth back = board_.truth();
            for (int c = 0; c < 2; ++c) {
                if (late == Late::HeldByHost)
                    EXPECT_LE(back.face_px[c][0],
                              looked.face_px[c][0] + kWatchedTravel + kOwnTravel + kRate * uncounted)
                        << c;
                else
                    EXPECT_GE(back.face_px[c][0], looked.face_px[c][0] + kRate * 0.25) << c;
            }
            EXPECT_TRUE(WaitFor([&] {
                cam.word(PLAT_CAM_FIBER_VISIBLE);
                return board_.truth().face_px[0][0] > held.face_px[0][0] + 50;
            })) << "the press did not run on";
        });
        mot.word(PLAT_MOT_STOP, kLPress);
    }
}

// A look finds both fibres; the device then stops one press and the other at once. A busy host
// may hold the program back before the first stop and again between the two: the press still
// to be stopped goes no further past the look than a pause between looks, whichever motor
// request of that program comes in between. A program that came back late by itself between
// them finds the press where its speed took it.
TEST_F(BoardTest, AFedPressStandsThroughTheLookingProgramsOtherMotorRequestsWhileTheHostHoldsIt)
{
    constexpr double kRate = sim::MotorBank::kBaseRate / 4;
    constexpr double kWatchedTravel = kRate * sim::kWatchedFeedSeconds + 1;
    constexpr double kOwnTravel = kRate * 0.030;
    constexpr double kLeftIn = sim::kEdgeSeen + 20;
    constexpr double kRightIn = sim::kFrameWidth - 1 - sim::kEdgeSeen - 20;
    const struct {
        const char* what;
        std::function<void(Dev& mot)> between;
    } requests[] = {
        {"the other press's stop", [](Dev& mot) { mot.word(PLAT_MOT_STOP, kLPress); }},
        {"a position read", [](Dev& mot) { Position(mot, kLPress | kRPress); }},
    };
    // A held try in which the host turned more than this of the first hold into time the kernel
    // did not count as a wait proves nothing: the board rightly let the press go on at the
    // request in between, and nothing holds it after that. It is made again.
    constexpr double kSpoiledSeconds = sim::kWatchedFeedSeconds / 2;
    constexpr int kTries = 5;
    for (const auto& r : requests) {
        for (const Late late : {Late::HeldByHost, Late::ByItself}) {
            SCOPED_TRACE(std::string(r.what) + ", " + to_string(late));
            bool tried = false;
            FeedBothUntilATryCounts(board_, kTries, tried, [&](Dev& cam, Dev& mot) {
                // Unwatched, both fibres come well into both views.
                ASSERT_TRUE(WaitFor([&] {
                    const sim::Truth t = board_.truth();
                    return std::min(t.face_px[0][0], t.face_px[1][0]) > kLeftIn &&
                           std::max(t.face_px[0][1], t.face_px[1][1]) < kRightIn;
                }));
                EXPECT_EQ(cam.word(PLAT_CAM_FIBER_VISIBLE), 0x01010101U);
                const sim::Truth looked = board_.truth();   // at or past where the look found the faces
                double uncounted = UncountedAround([] { HeldBackByHost(std::chrono::milliseconds(100)); });
                if (late == Late::HeldByHost && uncounted > kSpoiledSeconds) return;
                tried = true;
                r.between(mot);
                uncounted += UncountedAround([&] { ComeBackLate(late, std::chrono::milliseconds(300)); });
                mot.word(PLAT_MOT_STOP, kRPress);
                const sim::Truth stopped = board_.truth();
                for (int c = 0; c < 2; ++c) {
                    if (late == Late::HeldByHost)
                        EXPECT_GE(stopped.face_px[c][1],
                                  looked.face_px[c][1] - kWatchedTravel - kOwnTravel - kRate * uncounted)
                            << c;
                    else
                        EXPECT_LE(stopped.face_px[c][1], looked.face_px[c][1] - kRate * 0.25) << c;
                }
            });
            EXPECT_TRUE(tried) << "in every try the host turned the first hold into uncounted time";
        }
    }
}

// The device answers a look at once; the board's own thread may take long over it on a busy
// host (here: the world's reading of the motors stalls once, as the look reads the word). The
// holds the look sets count from the moment the look came: a press whose fibre it found goes
// no further past that moment than a pause between looks.
TEST_F(BoardTest, ALookHoldsAFedPressFromTheMomentItCameHoweverLongTheBoardTakesOverIt)
{
    constexpr double kWatchedTravel = sim::MotorBank::kBaseRate / 4 * sim::kWatchedFeedSeconds + 1;
    static constexpr auto kStall = std::chrono::milliseconds(200);   // 125 steps of travel
    constexpr uint32_t kLeftInBothViews = 0x01000100;
    Dev cam(kDevCam), mot(kDevMot);
    ASSERT_NO_FATAL_FAILURE(HomePressesAndLoad(board_, {sim::Side::Left}));
    struct Stall {
        std::atomic<bool> armed{false};
        std::atomic<double> at{0};   // where the press was as the reading stalled
    };
    const auto stall = std::make_shared<Stall>();
    board_.world().set_motor_source([this, stall] {
        if (stall->armed.exchange(false)) {
            stall->at = board_.motors().positions()[kLeftPressId];
            std::this_thread::sleep_for(kStall);
        }
        return board_.motors().positions();
    });
    RunProgram([&] {
        ASSERT_NO_FATAL_FAILURE(FeedLeftFibreUnwatched(board_, mot));
        stall->armed = true;
        EXPECT_EQ(cam.word(PLAT_CAM_FIBER_VISIBLE) & kLeftInBothViews, kLeftInBothViews);
        ASSERT_FALSE(stall->armed.load()) << "the look did not read the motors";
        // The stall outlasted the hold: the press stands.
        EXPECT_LE(board_.motors().positions()[kLeftPressId], stall->at.load() + kWatchedTravel);
    });
    mot.word(PLAT_MOT_STOP, kLPress);
}

// A run that stood for one thread's look, short of the view, ends as soon as another thread asks
// for the motor's state: a status poll shows the run, whichever thread sends it.
TEST_F(BoardTest, ARunStandingForALookEndsWhenAnotherThreadPollsItsStatus)
{
    Dev cam(kDevCam), mot(kDevMot);
    ASSERT_NO_FATAL_FAILURE(HomePressesAndLoad(board_, {sim::Side::Left}));
    const double from = board_.motor(kLeftPressId).position;
    std::atomic<bool> looked{false}, watched{false};
    std::thread looker([&] {
        uint32_t w = RunWord(kLPress, 63, 3000);
        EXPECT_EQ(mot.ioctl(PLAT_MOT_RUN, &w), 0);
        EXPECT_EQ(cam.word(PLAT_CAM_FIBER_VISIBLE), 0U) << "looked short of the view";
        looked = true;
        // It stays, without looking again, while the other thread watches.
        while (!watched.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    EXPECT_TRUE(WaitFor([&] { return looked.load(); }));
    RunProgram([&] {
        EXPECT_TRUE(WaitFor([&] { return (mot.word(PLAT_MOT_STATUS) & kLPress) == 0; }, std::chrono::seconds(40)))
            << "the run still stands at " << board_.motor(kLeftPressId).position;
    });
    watched = true;
    looker.join();
    EXPECT_EQ(board_.motor(kLeftPressId).position, from + 3000);
}

// Each look sets the holds afresh from where things are: a hold set for a place the fibre
// has not reached (a look that came as the fibre crossed into view) does not outlast it.
TEST_F(BoardTest, EachLookSetsTheHoldsAfresh)
{
    Dev cam(kDevCam), mot(kDevMot);
    ASSERT_NO_FATAL_FAILURE(HomePressesAndLoad(board_, {sim::Side::Left}));
    uint32_t w = RunWord(kLPress, 63, 3000);
    ASSERT_EQ(mot.ioctl(PLAT_MOT_RUN, &w), 0);
    // 16 ms on, standing a step after it: sooner than a look's own hold.
    const double farOn = board_.motors().positions()[kLeftPressId] + 10;
    ASSERT_TRUE(board_.motors().hold_after(kLeftPressId, farOn, 0.001));
    EXPECT_EQ(cam.word(PLAT_CAM_FIBER_VISIBLE), 0U);
    const std::optional<sim::MotorBank::Raising> run = board_.motors().raising(kLeftPressId);
    ASSERT_TRUE(run.has_value());
    ASSERT_TRUE(run->hold.has_value()) << "a watched feed holds";
    EXPECT_NE(*run->hold, farOn) << "the look kept the old hold";
    mot.word(PLAT_MOT_STOP, kLPress);
}

// A look in time releases the hold before the run stands: the run keeps its course and
// its end to the nanosecond. A new start ends a hold.
TEST(MotorBankRuns, AHoldReleasedInTimeKeepsTheRunsCourse)
{
    sim::MotorBank bank;
    bank.set_speed_factor(0.1);   // 250 steps a second
    constexpr int kPress = 2;
    const uint32_t mask = sim::MotorMask(kPress);
    const uint32_t forward = (mask << 24) | (mask << 16) | 8000;
    ASSERT_EQ(bank.run(forward), 0);
    const int64_t end = bank.motion().end_ns[kPress];
    const double change = bank.positions()[kPress] + 50;
    // Standing only 10 s after the change: any look comes in time.
    ASSERT_TRUE(bank.hold_after(kPress, change, 10));
    EXPECT_EQ(bank.motion().end_earliest, mask) << "a held run's end is only its earliest";
    EXPECT_EQ(bank.motion().end_ns[kPress], end);
    ASSERT_TRUE(WaitFor([&] { return bank.positions()[kPress] >= change; }));
    bank.settle_holds(sim::MotorBank::Release::All, 0);
    EXPECT_EQ(bank.motion().end_ns[kPress], end);
    EXPECT_EQ(bank.motion().end_earliest, 0U);

    ASSERT_TRUE(bank.hold_after(kPress, bank.positions()[kPress] + 50, 0.004));
    ASSERT_EQ(bank.run(forward), 0);
    EXPECT_EQ(bank.motion().end_earliest, 0U) << "the new run kept the hold";

    // A hold from where the run is takes the place of one that stands later, not of one that
    // stands sooner; the next look ends it.
    const int64_t end2 = bank.motion().end_ns[kPress];
    ASSERT_TRUE(bank.hold_after(kPress, bank.positions()[kPress] + 50, 10));
    EXPECT_TRUE(bank.hold_within(kPress, 5)) << "a sooner hold";
    EXPECT_FALSE(bank.hold_within(kPress, 8)) << "a later hold";
    EXPECT_EQ(bank.motion().end_earliest, mask);
    bank.settle_holds(sim::MotorBank::Release::All, 0);
    EXPECT_EQ(bank.motion().end_ns[kPress], end2);
    EXPECT_EQ(bank.motion().end_earliest, 0U);
    bank.stop(mask);
}

// A dark generator runs its arcs for their time, but the cameras see no glow and the
// glass no heat; lifting the fault (by name or with "clear") brings the glow back.
TEST_F(BoardTest, DarkArcRunsItsTimeWithoutGlow)
{
    Dev hvt(kDevHvt), misc(kDevMisc);
    const uint32_t x0 = misc.word(PLAT_MISC_READ_REG, PLAT_REG_XCAM_BRIGHT) >> 8;
    const auto endsByItself = [&] {
        hvt.word(PLAT_HVT_START, (300U << 16) | kArcOn | 1000);
        return WaitFor([&] { return hvt.word(PLAT_HVT_FINISHED) != 0; });
    };
    for (const std::vector<std::string>& lift : {std::vector<std::string>{"arc-dark", "off"}, {"clear"}}) {
        ASSERT_EQ(board_.fault({"arc-dark"}), "");
        hvt.word(PLAT_HVT_START, kLongArc | kArcOn | 1000);
        EXPECT_EQ(hvt.word(PLAT_HVT_FINISHED), 0U);
        EXPECT_LT(misc.word(PLAT_MISC_READ_REG, PLAT_REG_XCAM_BRIGHT) >> 8, 1.5 * x0);
        EXPECT_FALSE(board_.world().arc_status().burning);
        hvt.word(PLAT_HVT_START, kStopArc);
        ASSERT_TRUE(endsByItself());

        ASSERT_EQ(board_.fault(lift), "");
        hvt.word(PLAT_HVT_START, kLongArc | kArcOn | 1000);
        EXPECT_GE(misc.word(PLAT_MISC_READ_REG, PLAT_REG_XCAM_BRIGHT) >> 8, 1.5 * x0);
        EXPECT_TRUE(board_.world().arc_status().burning);
        hvt.word(PLAT_HVT_START, kStopArc);
        ASSERT_TRUE(endsByItself());
    }
}

TEST_F(BoardTest, ArcOfZeroTimeStopsTheRunningArc)
{
    Dev hvt(kDevHvt);
    hvt.word(PLAT_HVT_START, kLongArc | kArcOn | 2500);
    EXPECT_EQ(hvt.word(PLAT_HVT_FINISHED), 0U);
    hvt.word(PLAT_HVT_START, kStopArc);
    EXPECT_NE(hvt.word(PLAT_HVT_FINISHED), 0U);
    const auto arcs = board_.arcs();
    ASSERT_EQ(arcs.size(), 1U);
    EXPECT_TRUE(arcs[0].stopped);
    EXPECT_LT(arcs[0].burned_ms, 60000.0);
    // A value change after the arc ended changes nothing.
    hvt.word(PLAT_HVT_CHANGE_VALUE, 900);
    EXPECT_TRUE(board_.arcs()[0].changes.empty());
}

TEST_F(BoardTest, HeaterCountsOnlyWhileHeating)
{
    // Slow until paused, so that the cycle cannot end before the pause however late it
    // comes; fast from the pause on, so that the resumed cycle ends soon.
    ASSERT_EQ(board_.speed("heater", 0.01), "");
    Dev hot(kDevHot);
    hot.word(PLAT_HOT_MODE, 3);
    hot.word(PLAT_HOT_MIDDLE_VALUE, 1800);
    hot.word(PLAT_HOT_BORDER_VALUE, 1700);
    hot.word(PLAT_HOT_TIMES, (10U << 16) | 5U);
    hot.word(PLAT_HOT_PREHEAT_MIDDLE_ON, 1);
    hot.word(PLAT_HOT_PREHEAT_BORDER_ON, 1);
    hot.word(PLAT_HOT_RUN_STATE, 1);
    EXPECT_EQ(hot.word(PLAT_HOT_READ_STATE), 1U);
    hot.word(PLAT_HOT_RUN_STATE, 2);  // paused: time stands still
    ASSERT_EQ(board_.speed("heater", 50), "");
    const double frozen = board_.heater_view().elapsed_s;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_DOUBLE_EQ(board_.heater_view().elapsed_s, frozen);
    EXPECT_EQ(hot.word(PLAT_HOT_CYCLE_DONE), 0U);
    hot.word(PLAT_HOT_RUN_STATE, 3);
    ASSERT_TRUE(WaitFor([&] { return hot.word(PLAT_HOT_CYCLE_DONE) != 0; }));
    hot.word(PLAT_HOT_RUN_STATE, 0);
    EXPECT_EQ(hot.word(PLAT_HOT_CYCLE_DONE), 0U);

    const sim::HeaterView v = board_.heater_view();
    EXPECT_EQ(v.kind, 3U);
    EXPECT_EQ(v.middle, 1800U);
    EXPECT_EQ(v.border, 1700U);
    EXPECT_TRUE(v.preheat_middle && v.preheat_border);
    EXPECT_EQ(v.cycles, 1U);
    EXPECT_EQ(hot.word(PLAT_HOT_FIBER_IN), 0U);
    board_.heater_fibre(true);
    EXPECT_EQ(hot.word(PLAT_HOT_FIBER_IN), 1U);
}

}  // namespace
