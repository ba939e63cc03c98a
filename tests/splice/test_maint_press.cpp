// The press calibration of the motor calibration screen on the board: the coefficients
// and turn-around counts it stores follow the board's true press scales and play, and a
// motor that does not move the fibre ends the calibration with an error code, within
// its bound, with both factory tables as they were. The alternative calibration stores
// forward coefficients and clearances in the motor table alone and loads the clearances
// into the driver.
#include "service_board_fixture.h"

#include <cmath>
#include <string>

#include "screens/maintenance/frmmaint_motor.h"
#include "screens/maintenance/maintpress.h"
#include "store/appparameter.h"

namespace fibertest {
namespace {

// A table's values, before the page check word that a save renews.
constexpr size_t kTableBytes = 124;
constexpr int kLeftForward = 2 * 2 + 1;
constexpr int kRightForward = 2 * 5 + 1;

class PressCalibration : public ServiceBoard {
protected:
    void SetUp() override
    {
        ServiceBoard::SetUp();
        GetTable_FactSys(&savedSys_);
        LoadBoth();
    }
    void TearDown() override
    {
        Board().fault({"clear"});
        for (const char* motor : {"lpress", "rpress"}) {
            Board().set_truth({"press-scale", motor, "forward", "1"});
            Board().set_truth({"press-scale", motor, "backward", "1"});
            Board().set_truth({"backlash", motor, "5"});
        }
        SetTable_FactSys(&savedSys_);
        ServiceBoard::TearDown();
    }
    static FactMotorPar Par()
    {
        FactMotorPar p{};
        GetTable_FactMotorPar(&p);
        return p;
    }
    static TABLEFACTORYSYS Sys()
    {
        TABLEFACTORYSYS s{};
        GetTable_FactSys(&s);
        return s;
    }
    // One true scale both ways, so that a retraction is read with the forward coefficient.
    static void Truth(const char* motor, double scale, int backlash)
    {
        const std::string s = std::to_string(scale);
        ASSERT_EQ(Board().set_truth({"press-scale", motor, "forward", s}), "");
        ASSERT_EQ(Board().set_truth({"press-scale", motor, "backward", s}), "");
        ASSERT_EQ(Board().set_truth({"backlash", motor, std::to_string(backlash)}), "");
    }
    static uint32_t DriverClearance(int motor) { return Board().motor(motor).clearance; }
    TABLEFACTORYSYS savedSys_{};
};

TEST_F(PressCalibration, StoredValuesFollowTheTruePressScales)
{
    // Steps per pixel forward / backward and the play of each press.
    ASSERT_EQ(Board().set_truth({"press-scale", "lpress", "forward", "1.3"}), "");
    ASSERT_EQ(Board().set_truth({"press-scale", "lpress", "backward", "1.5"}), "");
    ASSERT_EQ(Board().set_truth({"press-scale", "rpress", "forward", "1.2"}), "");
    ASSERT_EQ(Board().set_truth({"press-scale", "rpress", "backward", "1.4"}), "");
    ASSERT_EQ(Board().set_truth({"backlash", "lpress", "8"}), "");
    ASSERT_EQ(Board().set_truth({"backlash", "rpress", "6"}), "");
    ASSERT_EQ(CaliPressMotor(), 0);
    const FactMotorPar p = Par();
    const TABLEFACTORYSYS s = Sys();
    auto near = [](int32_t stored, double truth) { return std::fabs(stored / 100.0 - truth) <= 0.05 * truth; };
    EXPECT_TRUE(near(p.lTransCoef[2 * 2 + 1], 1.3)) << p.lTransCoef[2 * 2 + 1];
    EXPECT_TRUE(near(p.lTransCoef[2 * 2], 1.5)) << p.lTransCoef[2 * 2];
    EXPECT_TRUE(near(p.lTransCoef[2 * 5 + 1], 1.2)) << p.lTransCoef[2 * 5 + 1];
    EXPECT_TRUE(near(p.lTransCoef[2 * 5], 1.4)) << p.lTransCoef[2 * 5];
    // The turn-around counts: the play and the steps until the face has moved as many
    // pixels as the coefficient reads, the last step not counted; left in the motor
    // table, right beside them in the factory table.
    EXPECT_NEAR(p.lLPressCl, 8, 2);
    EXPECT_NEAR(p.lRPressCl, 8, 2);
    EXPECT_NEAR(s.lRPressBacklash1, 6, 2);
    EXPECT_NEAR(s.lRPressBacklash2, 6, 2);
    EXPECT_GT(s.lPressCoefficient, 0);
}

TEST_F(PressCalibration, AFailedRunLeavesBothTablesAsTheyWere)
{
    struct Case {
        const char* name;
        std::vector<std::string> fault;
        bool removeLeft;
    };
    const Case cases[] = {
        {"left press refuses every move", {"motor-refuse", "lpress"}, false},
        {"no left fibre", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.fault.empty()) {
            ASSERT_EQ(Board().fault(c.fault), "");
        }
        if (c.removeLeft) Board().remove_fibre(sim::Side::Left);
        const FactMotorPar before = Par();
        const TABLEFACTORYSYS sysBefore = Sys();
        EXPECT_NE(CaliPressMotor(), 0);
        const FactMotorPar after = Par();
        const TABLEFACTORYSYS sysAfter = Sys();
        EXPECT_EQ(std::memcmp(&before, &after, kTableBytes), 0);
        EXPECT_EQ(std::memcmp(&sysBefore, &sysAfter, kTableBytes), 0);
        Board().fault({"clear"});
        LoadBoth();
    }
}

TEST_F(PressCalibration, AFibreThatDoesNotFollowItsPressEndsAtTheBound)
{
    SetMotorOn(MOT_PRESS);
    ASSERT_EQ(PressToVisionArea(1), 0);
    WaitMotorStop(MOT_ALL);
    ASSERT_EQ(CapturePressSide(kPressLeft), 0);
    // Twenty steps a pixel where one was expected: the face hardly moves.
    ASSERT_EQ(Board().set_truth({"press-scale", "lpress", "forward", "20"}), "");
    int moves = 0;
    const float from = PressSidePosition(kPressLeft);
    EXPECT_EQ(PressSomePixelDistance(kPressLeft, kPressForward, from, 60.0f, 15, 1.0f, &moves, nullptr),
              kPressCalibrationFailed);
    EXPECT_EQ(moves, 3 * 4 + 10);   // 60 px at 15 steps a move is 4 moves expected
    EXPECT_LT(PressSidePosition(kPressLeft) - from, 60.0f);
    int count = -1;
    EXPECT_EQ(CountTurnAround(kPressLeft, 1, 1.0f, 12, &count), kPressCalibrationFailed);
}

TEST_F(PressCalibration, ResetKeyOrCoverEndTheMovesAtOnce)
{
    SetMotorOn(MOT_PRESS);
    ASSERT_EQ(PressToVisionArea(1), 0);
    ASSERT_EQ(CapturePressSide(kPressLeft), 0);
    Board().lid(true);
    int moves = -1;
    EXPECT_EQ(PressSomePixelDistance(kPressLeft, kPressForward, PressSidePosition(kPressLeft), 50, 15, 1, &moves, nullptr),
              kPressAborted);
    EXPECT_EQ(moves, 0);
    int count = -1;
    EXPECT_EQ(CountTurnAround(kPressLeft, 1, 1.0f, 40, &count), kPressAborted);
    Board().lid(false);
}

TEST_F(PressCalibration, AlternativeRunStoresForwardScalesAndPlayAndLoadsTheDriver)
{
    struct Case {
        const char* name;
        int32_t storedL, storedR;   // forward coefficients in the table before the run
        double trueL, trueR;
        int playL, playR;
        int32_t expectL;            // the stored left coefficient afterwards
        int toleranceL;
    } const cases[] = {
        {"left raised, right lowered", 100, 200, 1.30, 1.20, 8, 6, 130, 3},
        {"a stored left above the truth is kept", 150, 100, 1.10, 1.40, 4, 10, 150, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Truth("lpress", c.trueL, c.playL);
        Truth("rpress", c.trueR, c.playR);
        FactMotorPar before = Par();
        before.lTransCoef[kLeftForward] = c.storedL;
        before.lTransCoef[kRightForward] = c.storedR;
        before.lLPressCl = 1;
        before.lRPressCl = 2;
        SetTable_FactMotorPar(&before);
        const TABLEFACTORYSYS sysBefore = Sys();

        ASSERT_EQ(CaliPressMotorEx(), 0);

        const FactMotorPar p = Par();
        EXPECT_NEAR(p.lTransCoef[kLeftForward], c.expectL, c.toleranceL);
        EXPECT_NEAR(p.lTransCoef[kRightForward], c.trueR * 100, 3);
        EXPECT_NEAR(p.lLPressCl, c.playL, 2);
        EXPECT_NEAR(p.lRPressCl, c.playR, 2);
        // Nothing else of either table moved.
        FactMotorPar expected = before;
        expected.lLPressCl = p.lLPressCl;
        expected.lRPressCl = p.lRPressCl;
        expected.lTransCoef[kLeftForward] = p.lTransCoef[kLeftForward];
        expected.lTransCoef[kRightForward] = p.lTransCoef[kRightForward];
        EXPECT_EQ(std::memcmp(&expected, &p, kTableBytes), 0);
        const TABLEFACTORYSYS sysAfter = Sys();
        EXPECT_EQ(std::memcmp(&sysBefore, &sysAfter, kTableBytes), 0);
        // Each press's own clearance in the driver.
        EXPECT_EQ(DriverClearance(kLeftPress), static_cast<uint32_t>(p.lLPressCl));
        EXPECT_EQ(DriverClearance(kRightPress), static_cast<uint32_t>(p.lRPressCl));
        LoadBoth();
    }
}

TEST_F(PressCalibration, AFailedAlternativeRunLeavesTheMotorTableAndTheDriverAsTheyWere)
{
    struct Case {
        const char* name;
        std::vector<std::string> fault;
        bool coverOpen, removeLeft;
        int result;           // 0: any failing code
        bool leftMeasured;    // the left press's clearance was taken before the failure
    } const cases[] = {
        {"cover open", {}, true, false, kPressAborted, false},
        {"no left fibre", {}, false, true, 0, false},
        {"right press refuses after the left was measured", {"motor-refuse", "rpress"}, false, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearances the run would not find, distinct per side.
        FactMotorPar before = Par();
        before.lLPressCl = 7;
        before.lRPressCl = 3;
        SetTable_FactMotorPar(&before);
        before = Par();
        if (!c.fault.empty()) {
            ASSERT_EQ(Board().fault(c.fault), "");
        }
        if (c.removeLeft) Board().remove_fibre(sim::Side::Left);
        Board().lid(c.coverOpen);

        ::testing::internal::CaptureStdout();
        const int r = CaliPressMotorEx();
        const std::string out = ::testing::internal::GetCapturedStdout();

        if (c.result != 0) {
            EXPECT_EQ(r, c.result);
        } else {
            EXPECT_NE(r, 0);
        }
        EXPECT_EQ(out.find("precision iClrL=") != std::string::npos, c.leftMeasured) << out;
        const FactMotorPar after = Par();
        EXPECT_EQ(std::memcmp(&before, &after, kTableBytes), 0);
        EXPECT_EQ(DriverClearance(kLeftPress), 7u);
        EXPECT_EQ(DriverClearance(kRightPress), 3u);
        Board().lid(false);
        Board().fault({"clear"});
        LoadBoth();
    }
}

}  // namespace
}  // namespace fibertest
