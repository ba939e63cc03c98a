// The feed of the automatic splice on the board: each press motor runs until its
// fibre shows and is stopped there, then both end faces are parked either side of
// the electrodes; a fibre that never shows ends the feed at the end of its travel.
#include "appfiber_fixture.h"

#include "splice/appsplice.h"

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace fibertest {
namespace {

constexpr double kParked = 120.9375;    // end face to electrode axis after the feed

// How far past the place its fibre comes into view a press may stop: as far as the board lets
// a press go for a feed that stops it as soon as a look finds its fibre, at the presses'
// working speed, and a pixel for the feed's own moments between the look and the stop.
constexpr double kMostPast = sim::kFeedMostPastPx + 1.0;

struct FeedCase {
    const char* name;
    std::optional<int> left, right;   // depth each fibre is laid at (px behind the electrodes); none: not laid
    int expected;
};
// The row's name where a failed case shows its parameter.
void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }

class SpliceFeed : public FiberTest, public testing::WithParamInterface<FeedCase> {
protected:
    // The board's layout (monitor at the rear: the left press is motor 2) and press
    // motors homed at 0 with 8000 steps of travel at their working speed; the other
    // tests keep their tables.
    void SetUp() override
    {
        FiberTest::SetUp();
        InitializeSpliceInformation();
        Board().speed("motors", 1.0);
        ASSERT_EQ(GetTable_MachinePar(&savedMachine_), 0);
        MachinePar machine = savedMachine_;
        machine.lMonitorPosition = 1;
        SetTable_MachineParEx(&machine);
        ASSERT_EQ(GetTable_FactMotorDis(&saved_), 0);
        FactMotorDis dis = saved_;
        for (int slot : {0, 1}) {
            dis.lMaxPos[slot] = kStored + 8000;
            dis.lMinPos[slot] = kStored;
        }
        dis.lLPressHome = dis.lRPressHome = kStored;
        UseMotorTable(dis);
        ASSERT_EQ(SetMotorSpeed(0), 0);
        Board().lid(false);
        Board().remove_fibre(sim::Side::Left);
        Board().remove_fibre(sim::Side::Right);
        ASSERT_EQ(BacktrackPressMotor(), 0);
        ClearResetFlag();
    }
    void TearDown() override
    {
        BacktrackPressMotor();
        SetTable_MachineParEx(&savedMachine_);
        UseMotorTable(saved_);
    }
    static void UseMotorTable(const FactMotorDis& dis)
    {
        SetTable_FactMotorDis(&dis);
        ReleaseDevMotor();
        InitializeDevMotor();
    }
    MachinePar savedMachine_{};
    FactMotorDis saved_{};
};

TEST_P(SpliceFeed, StopsEachMotorAtItsFibreAndParksTheFaces)
{
    const FeedCase& c = GetParam();
    // Laid at different depths: each fibre shows at its own time, so a stop that went
    // to the other motor would leave a fibre running.
    struct Press {
        sim::Side side;
        int motor;
        std::optional<int> load;
        double in = 0;        // where the press brings its fibre into view
        size_t stopsBefore = 0;
    } presses[] = {{sim::Side::Left, kLeftPress, c.left}, {sim::Side::Right, kRightPress, c.right}};
    for (Press& p : presses) {
        if (!p.load) continue;
        ASSERT_EQ(Board().load_fibre(p.side, {"kind=SM", "load=" + std::to_string(*p.load)}), "");
        const std::optional<double> in = Board().world().press_at_view(p.side);
        ASSERT_TRUE(in.has_value()) << "press " << p.motor << " brings its fibre into no view";
        p.in = *in;
        p.stopsBefore = Board().motors().stops(p.motor).size();
        ASSERT_LT(p.stopsBefore, sim::MotorBank::kKeptStops) << "the board keeps no more stops of press " << p.motor;
    }

    EXPECT_EQ(AutoPress(), c.expected);
    EXPECT_FALSE(Board().motor(kLeftPress).running);
    EXPECT_FALSE(Board().motor(kRightPress).running);
    // Each laid fibre's press stopped within a poll of the fibre showing, a few pixels
    // past the place where its face came into view.
    for (const Press& p : presses) {
        if (!p.load) continue;
        const std::vector<double> stops = Board().motors().stops(p.motor);
        ASSERT_GT(stops.size(), p.stopsBefore) << "press " << p.motor << " was not stopped";
        const double past = stops[p.stopsBefore] - p.in;
        std::printf("press %d: fibre in view after %.0f steps, stopped %.1f px past\n", p.motor, p.in, past);
        EXPECT_GE(past, 0) << "press " << p.motor;
        EXPECT_LE(past, kMostPast) << "press " << p.motor;
    }
    if (c.expected != 0) return;
    const sim::Truth t = Board().truth();
    for (int cam = 0; cam < 2; ++cam) {
        EXPECT_NEAR(t.face_px[cam][0], kElectrodes - kParked, 3.0) << "camera " << cam << " left";
        EXPECT_NEAR(t.face_px[cam][1], kElectrodes + kParked, 3.0) << "camera " << cam << " right";
    }
}

// Every feed polls at the same moments after the presses start, so one depth judges the
// stop at one phase of the polls only: a slow poll whose period happens to fit the travel
// stops its press in time. The phase rows bring the faces into view at eight moments
// spread over 52 ms of travel (0, 33, 45, 64, 71, 85, 93 and 130 px deeper than 1800),
// so that a feed polled every 30 ms or more slowly stops at least one press 24 ms of travel
// or more past the place its fibre came into view, well past the limit, whatever its period
// and the moment of its first poll.
const FeedCase kFeeds[] = {
    {"both", 1800, 2100, 0},
    {"left_missing", {}, 2100, SPLICE_NO_FIBER},
    {"right_missing", 1800, {}, SPLICE_NO_FIBER},
    {"phase_0_71", 1800, 1871, 0},
    {"phase_33_85", 1833, 1885, 0},
    {"phase_45_93", 1845, 1893, 0},
    {"phase_64_130", 1864, 1930, 0},
};

INSTANTIATE_TEST_SUITE_P(Feeds, SpliceFeed, testing::ValuesIn(kFeeds),
                         [](const testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fibertest
