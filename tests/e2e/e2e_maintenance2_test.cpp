// The arc calibration, the electrode screens, the diagnostic page and the manual motor
// drive on the board, run as an operator does from the maintenance menu.
#include "e2e_maint_road.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "platform/platreq.h"

namespace e2e {
namespace {

// The maintenance road with the arc calibration's truth read from the board's state.
struct Maint2Road : MaintRoad {
    explicit Maint2Road(const std::function<void(ParameterPart&)>& tune = {}) : MaintRoad(tune) {}

    // The drive value the board's arc needs for the calibration's melt-back, from its state.
    double ArcCalibrationValue()
    {
        const std::string state = board.state_json();
        const std::smatch m = [&] {
            std::smatch match;
            std::regex_search(state, match, std::regex(R"("arc_calibration_value":\s*([0-9.eE+-]+))"));
            return match;
        }();
        return m.empty() ? 0 : std::stod(m[1].str());
    }
};

TEST(Maintenance2OnBoard, ArcCalibrationFollowsWornElectrodesAndTheArcColumn)
{
    Maint2Road road;
    // Electrodes worn: the arc 15 % weaker for a drive value; the X arc column 10 px right.
    road.Truth({"arc-strength", "0.85"});
    road.Truth({"arc-column", "x", "330"});
    ASSERT_TRUE(road.Start()) << road.Output();
    const double truth = road.ArcCalibrationValue();
    ASSERT_GT(truth, 1000.0);
    road.Load(kGoodLeft, kGoodRight);
    road.Open(kArc);
    road.Still();
    road.Shot("maint2_arc_page");
    const auto before = road.Eeprom()->FactorySys;
    // Run after run, fresh fibres each time, until the value is stored.
    bool stored = false;
    for (int run = 0; run < 8 && !stored; ++run) {
        const int results = road.Count("arc cali result:");
        ASSERT_TRUE(road.SetUntil("fCurrPress")) << road.Output();
        ASSERT_TRUE(WaitFor([&] { return road.Count("arc cali result:") > results; }, std::chrono::seconds(240)))
            << road.Output();
        stored = road.Saw("*** Put arc stronger value");
        if (run == 0) road.Shot("maint2_arc_again");
        if (!stored) {
            ASSERT_EQ(road.Numbers(R"(arc cali result:(-?\d+))"), std::vector<int>{-2}) << road.Output();
            road.board.remove_fibre(sim::Side::Left);
            road.board.remove_fibre(sim::Side::Right);
            road.Load(kGoodLeft, kGoodRight);
        }
    }
    ASSERT_TRUE(stored) << road.Output();
    road.Still();
    road.Shot("maint2_arc_done");
    const std::vector<int> value = road.Numbers(R"(\*\*\* Put arc stronger value = (\d+) \*\*\*)");
    ASSERT_EQ(value.size(), 1u);
    // The series stops anywhere in the +-1 px window, about +-32 drive values here, and
    // applies one more tuning step: the stored value lands within about 3 % of the truth.
    EXPECT_NEAR(value[0], truth, truth * 0.04);
    ASSERT_TRUE(WaitFor([&] { return road.Eeprom()->FactorySys.lArcCaliResult == value[0] + 10000; },
                        std::chrono::seconds(30)));
    const auto after = road.Eeprom()->FactorySys;
    EXPECT_EQ(after.lArcCaliPress, 1013);
    // The electrode centres moved towards the arc column (stored as 640 - column at the rear).
    const int target = 640 - 330;
    EXPECT_LT(std::abs(after.lElecPosX - target), std::abs(before.lElecPosX - target))
        << before.lElecPosX << " -> " << after.lElecPosX;

    // The next splice, with the calibrated value on the worn electrodes, joins as on a
    // default board.
    road.Key("RESET");
    road.Still();
    road.board.remove_fibre(sim::Side::Left);
    road.board.remove_fibre(sim::Side::Right);
    road.Load(kGoodLeft, kGoodRight);
    ASSERT_TRUE(road.PressSet()) << road.Output();
    ASSERT_TRUE(road.WaitOutput("Delay Time TotalSpliceTime")) << road.Output();
    EXPECT_EQ(road.board.truth().joint, sim::JointState::Good) << sim::to_string(road.board.truth().joint);
}

TEST(Maintenance2OnBoard, ArcCalibrationRefusesASteepCleave)
{
    Maint2Road road;
    ASSERT_TRUE(road.Start()) << road.Output();
    std::vector<std::string> steep = kGoodLeft;
    steep.push_back("angle=3.5");
    road.Load(steep, kGoodRight);
    road.Open(kArc);
    const uint32_t arcs = road.Arcs();
    ASSERT_TRUE(road.SetUntil("fCurrPress")) << road.Output();
    ASSERT_TRUE(road.WaitOutput("arc cali result:242", std::chrono::seconds(240))) << road.Output();
    road.Still();
    road.Shot("maint2_arc_cleave");
    EXPECT_TRUE(road.WaitOutput("err:0xF2", std::chrono::seconds(10))) << road.Output();
    // Only the cleaning arc burnt; no test arc.
    EXPECT_LE(road.Arcs() - arcs, 1u);
}

TEST(Maintenance2OnBoard, EnduranceFromTheElectrodePageEndsOnCancel)
{
    Maint2Road road;
    ASSERT_TRUE(road.Start()) << road.Output();
    road.Open(kElectrode);
    road.Still();
    road.Shot("maint2_electrode");
    // Into the list, down to the endurance row, CONFIRM.
    for (const char* key : {"RIGHT", "DOWN", "DOWN", "CONFIRM"}) road.Key(key);
    road.Still();
    road.Shot("maint2_endurance");
    const uint32_t arcs = road.Arcs();
    road.Set();
    ASSERT_TRUE(WaitFor([&] { return road.Arcs() >= arcs + 2; }, std::chrono::seconds(60))) << road.Output();
    road.Shot("maint2_endurance_running");
    road.Key("CANCEL");
    ASSERT_TRUE(WaitFor([&] { return !road.board.world().arc_status().burning; }, std::chrono::seconds(20)));
    const uint32_t fired = road.Arcs() - arcs;
    road.Still();
    road.Shot("maint2_endurance_cancelled");
    EXPECT_GE(fired, 2u);
    EXPECT_LT(fired, 30u);
    // Back on the electrode page, with the illumination on again.
    EXPECT_TRUE(std::regex_search(road.board.state_json(), std::regex(R"("led":\s*\{\s*"on":\s*true)")));
}

TEST(Maintenance2OnBoard, PowerOnAfterAReplacementBurnsInThenStabilises)
{
    Maint2Road road([](ParameterPart& part) {
        for (UserInfo& user : part.UserInfoSlot) user.bReplaceFlag = 'Z';
    });
    ASSERT_TRUE(road.inst.StartFusecore());
    ASSERT_TRUE(road.WaitOutput("ExecMaskAfterPowerOn bReplaceFlag", kStartLimit)) << road.Output();
    road.Still();
    road.Shot("maint2_endurance_poweron");
    // CANCEL ends the burn-in before it starts; the stabilising follows.
    road.Key("CANCEL");
    road.Still();
    road.Shot("maint2_stabilize_after_endurance");
    road.Key("CANCEL");
    EXPECT_TRUE(road.WaitOutput("CheckAndSetWorkCondition", std::chrono::seconds(60))) << road.Output();
}

TEST(Maintenance2OnBoard, MotorDriveMovesTheSelectedMotor)
{
    Maint2Road road;
    ASSERT_TRUE(road.Start()) << road.Output();
    road.Open(kMotorDrive);
    road.Still();
    road.Shot("maint2_motordrive");
    // RIGHT twice: the X focus; a tap of UP nudges it 4 steps up.
    road.Key("RIGHT");
    road.Key("RIGHT");
    const double before = road.board.motor(0).position;
    road.board.request_log().clear();
    road.Key("UP");
    ASSERT_TRUE(WaitFor([&] { return road.board.request_log().text().find("0x4004F091") != std::string::npos; },
                        std::chrono::seconds(10)));
    const std::string log = road.board.request_log().text();
    EXPECT_NE(log.find("0x4004F093"), std::string::npos) << log;
    EXPECT_NE(log.find("0xC004F09A"), std::string::npos) << log;
    ASSERT_TRUE(WaitFor([&] { return road.board.motor(0).position != before; }, std::chrono::seconds(10)));
    road.Still();
    road.Shot("maint2_motordrive_xfocus");
}

TEST(Maintenance2OnBoard, DiagnosticPageShows)
{
    Maint2Road road;
    ASSERT_TRUE(road.Start()) << road.Output();
    road.Open(kDiagnostic);
    road.Still();
    road.Shot("maint2_diagnostic");
    road.Key("CANCEL");
}

}  // namespace
}  // namespace e2e
