// The press motors' self-calibration of the arc compensation module on the board: the
// coefficients and clearances it stores follow the board's true press scales and play
// on both sides, a stuck or refusing motor ends it with an error and the factory motor
// table as it was, and the driver gets each press motor's own clearance.
#include "service_board_fixture.h"

#include <cmath>
#include <string>

#include "screens/factory/frmfact_arccomp.h"
#include "store/appparameter.h"

namespace fibertest {
namespace {

constexpr size_t kTableBytes = 124;   // the table before its page check word
constexpr int kLeftForward = 2 * 2 + 1;
constexpr int kRightForward = 2 * 5 + 1;

class FactPressCalibration : public ServiceBoard {
protected:
    void SetUp() override
    {
        ServiceBoard::SetUp();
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
        ServiceBoard::TearDown();
    }
    static FactMotorPar Par()
    {
        FactMotorPar p{};
        GetTable_FactMotorPar(&p);
        return p;
    }
    static void Truth(const char* motor, double scale, int backlash)
    {
        const std::string s = std::to_string(scale);
        ASSERT_EQ(Board().set_truth({"press-scale", motor, "forward", s}), "");
        ASSERT_EQ(Board().set_truth({"press-scale", motor, "backward", s}), "");
        ASSERT_EQ(Board().set_truth({"backlash", motor, std::to_string(backlash)}), "");
    }
};

TEST_F(FactPressCalibration, StoredFiguresFollowTheTrueScalesAndPlayOfBothSides)
{
    struct Case {
        double left, right;
        int playL, playR;
    } const cases[] = {
        {1.25, 1.0, 8, 5},
        {1.0, 1.5, 3, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + " " + std::to_string(c.right));
        Truth("lpress", c.left, c.playL);
        Truth("rpress", c.right, c.playR);
        FactMotorPar before = Par();
        before.lTransCoef[kLeftForward] = before.lTransCoef[kRightForward] = 100;
        SetTable_FactMotorPar(&before);
        ASSERT_EQ(arccompensation::CaliPressMotor(), 0);
        const FactMotorPar p = Par();
        EXPECT_NEAR(p.lTransCoef[kLeftForward], c.left * 100, 3);
        EXPECT_NEAR(p.lTransCoef[kRightForward], c.right * 100, 3);
        EXPECT_NEAR(p.lLPressCl, c.playL, 2);
        EXPECT_NEAR(p.lRPressCl, c.playR, 2);
        // Nothing else of the table moved.
        EXPECT_EQ(p.lTransCoef[kLeftForward - 1], before.lTransCoef[kLeftForward - 1]);
        EXPECT_EQ(p.lXFocusCl, before.lXFocusCl);
        BacktrackPressMotor();
        LoadBoth();
    }
}

TEST_F(FactPressCalibration, AStuckOrRefusingMotorEndsWithAnErrorAndTheTableAsItWas)
{
    const char* const faults[][2] = {{"motor-stuck", "lpress"}, {"motor-refuse", "rpress"}};
    for (const auto& f : faults) {
        SCOPED_TRACE(f[0]);
        const FactMotorPar before = Par();
        ASSERT_EQ(Board().fault({f[0], f[1]}), "");
        EXPECT_NE(arccompensation::CaliPressMotor(), 0);
        const FactMotorPar after = Par();
        EXPECT_EQ(std::memcmp(&before, &after, kTableBytes), 0);
        Board().fault({"clear"});
        BacktrackPressMotor();
        LoadBoth();
    }
}

TEST_F(FactPressCalibration, AnOpenCoverStopsItWithOne)
{
    const FactMotorPar before = Par();
    Board().lid(true);
    EXPECT_EQ(arccompensation::CaliPressMotor(), arccompensation::kCaliAborted);
    Board().lid(false);
    const FactMotorPar after = Par();
    EXPECT_EQ(std::memcmp(&before, &after, kTableBytes), 0);
}

}  // namespace
}  // namespace fibertest
