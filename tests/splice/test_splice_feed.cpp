// The feed of the automatic splice on the board: each press motor runs until its
// fibre shows and is stopped there, then both end faces are parked either side of
// the electrodes; a fibre that never shows ends the feed at the end of its travel.
#include "appfiber_fixture.h"

#include "splice/appsplice.h"

#include <string>

namespace fibertest {
namespace {

constexpr int kLeftPress = 2;    // board motor numbers
constexpr int kRightPress = 5;
constexpr int32_t kStored = 10000;      // stored motor positions are offset by this
constexpr double kElectrodes = 320.0;   // electrode column of the factory tables
constexpr double kParked = 120.9375;    // end face to electrode axis after the feed

struct FeedCase {
    const char* name;
    bool left, right;   // fibres laid in
    int expected;
};

class SpliceFeed : public FiberTest, public testing::WithParamInterface<FeedCase> {
protected:
    // The board's layout (monitor at the rear: the left press is motor 2) and press
    // motors homed at 0 with 8000 steps of travel; the other tests keep their tables.
    void SetUp() override
    {
        FiberTest::SetUp();
        InitializeSpliceInformation();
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
    if (c.left) {
        ASSERT_EQ(Board().load_fibre(sim::Side::Left, {"kind=SM", "load=1800"}), "");
    }
    if (c.right) {
        ASSERT_EQ(Board().load_fibre(sim::Side::Right, {"kind=SM", "load=2100"}), "");
    }

    EXPECT_EQ(AutoPress(), c.expected);
    EXPECT_FALSE(Board().motor(kLeftPress).running);
    EXPECT_FALSE(Board().motor(kRightPress).running);
    if (c.expected != 0) return;
    const sim::Truth t = Board().truth();
    for (int cam = 0; cam < 2; ++cam) {
        EXPECT_NEAR(t.face_px[cam][0], kElectrodes - kParked, 3.0) << "camera " << cam << " left";
        EXPECT_NEAR(t.face_px[cam][1], kElectrodes + kParked, 3.0) << "camera " << cam << " right";
    }
}

const FeedCase kFeeds[] = {
    {"both", true, true, 0},
    {"left_missing", false, true, SPLICE_NO_FIBER},
    {"right_missing", true, false, SPLICE_NO_FIBER},
};

INSTANTIATE_TEST_SUITE_P(Feeds, SpliceFeed, testing::ValuesIn(kFeeds),
                         [](const testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fibertest
