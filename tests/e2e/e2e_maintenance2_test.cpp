// The arc calibration, the electrode screens, the diagnostic page and the manual motor
// drive on the board, run as an operator does from the maintenance menu.
#include "e2e_maint_road.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <utility>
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

    // Back to the splice screen, fresh fibres, one splice: its joint is good.
    void SpliceGood()
    {
        Key("RESET");
        Still();
        board.remove_fibre(sim::Side::Left);
        board.remove_fibre(sim::Side::Right);
        Load(kGoodLeft, kGoodRight);
        ASSERT_TRUE(PressSet()) << Output();
        ASSERT_TRUE(WaitOutput("Delay Time TotalSpliceTime")) << Output();
        EXPECT_EQ(board.truth().joint, sim::JointState::Good) << sim::to_string(board.truth().joint);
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
    // The series stops anywhere in the +-1 px window, about +-38 drive values on these
    // electrodes, and applies one more tuning step towards the target: within 3 %.
    EXPECT_NEAR(value[0], truth, truth * 0.03);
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
    road.SpliceGood();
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

// A touch on a row's name or value, page by page: the electrode rows answer it (a count
// row takes the focus in the list, the endurance row opens its screen from the tabs);
// the rows of the automatic maintenance and diagnostic pages are no touch areas.
TEST(Maintenance2OnBoard, RowTouchesOfTheMaintenanceLists)
{
    Maint2Road road;
    ASSERT_TRUE(road.Start()) << road.Output();
    enum Answer { kNothing, kFocus, kOpens };
    struct Case {
        const char* name;
        int tile;
        const char* key;   // pressed after the page opened (null: none)
        int x, y;
        Answer answer;
    };
    const Case cases[] = {
        {"automatic maintenance row", kAutoMaint, nullptr, 300, 157, kNothing},
        {"diagnostic row", kDiagnostic, nullptr, 300, 157, kNothing},
        {"electrode warning name in the list", kElectrode, "RIGHT", 300, 140, kFocus},
        {"electrode warning value in the list", kElectrode, "RIGHT", 600, 140, kFocus},
        {"electrode endurance name on the tabs", kElectrode, nullptr, 300, 196, kOpens},
    };
    constexpr int kRows[4] = {210, 56, 717, 460};   // the list area of the pages
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        road.Open(c.tile);
        if (c.key != nullptr) road.Key(c.key);
        const std::vector<uint8_t> before = road.Still();
        ASSERT_EQ(TouchPanel(road.board, c.x, c.y), "");
        if (c.answer == kOpens) {
            EXPECT_FALSE(LcdNewScreen(road.board, before, 0.3).empty());
            road.Shot("maint2_row_touch_endurance");
            continue;
        }
        const std::vector<uint8_t> after = road.Still();
        if (c.answer == kNothing) {
            EXPECT_EQ(LcdChanged(before, after, kRows), 0.0);
            continue;
        }
        // The highlighted band leaves row 1 for the touched row 2.
        const int row1[4] = {210, 57, 717, 110}, row2[4] = {210, 113, 717, 166};
        EXPECT_GT(LcdChanged(before, after, row1), 0.0);
        EXPECT_GT(LcdChanged(before, after, row2), 0.0);
        road.Shot("maint2_row_touch_focus");
    }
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

// ---- Runs to the end on the board ----

// SET run after run, fresh fibres each time, until the arc value is stored (at most
// `runs`); every run is checked by `eachRun` on the output it added.
bool CalibrateUntilStored(Maint2Road& road, int runs, const std::function<void(const std::string&)>& eachRun)
{
    for (int run = 0; run < runs; ++run) {
        const size_t from = road.Output().size();
        const int results = road.Count("arc cali result:");
        if (!road.SetUntil("fCurrPress")) return false;
        if (!WaitFor([&] { return road.Count("arc cali result:") > results; }, std::chrono::seconds(240))) return false;
        eachRun(road.Output().substr(from));
        if (road.Saw("*** Put arc stronger value")) return true;
        road.board.remove_fibre(sim::Side::Left);
        road.board.remove_fibre(sim::Side::Right);
        road.Load(kGoodLeft, kGoodRight);
    }
    return false;
}

struct ClimateCase {
    const char* name;
    double kpa;
    bool highAltitude;   // the variant with remembered bounds and the secant
    bool spliceAfter;    // a splice follows on the calibrated value
};
void PrintTo(const ClimateCase& c, std::ostream* os) { *os << c.kpa << " kPa"; }

class ArcCalibrationClimate : public testing::TestWithParam<ClimateCase> {};

// At 70.0 kPa the low-pressure variant runs and converges; at 71.1 kPa the normal one.
// On worn electrodes (the arc 15 % weaker) the series needs more than its start value;
// both store the value the board's arc needs in that air, with the pressure of the moment.
// In thin air the board's arc needs more than the straight-line compensation of the factory
// value adds; the series makes it up, and the splice after it joins well.
TEST_P(ArcCalibrationClimate, TheVariantOfThePressureStoresTheArcOfThatAir)
{
    const ClimateCase& c = GetParam();
    Maint2Road road;
    road.Truth({"arc-strength", "0.85"});
    ASSERT_EQ(road.board.env(25.0, c.kpa, 40.0), "");
    ASSERT_TRUE(road.Start()) << road.Output();
    const double truth = road.ArcCalibrationValue();
    road.Load(kGoodLeft, kGoodRight);
    road.Open(kArc);
    const bool stored = CalibrateUntilStored(road, 8, [&](const std::string& run) {
        EXPECT_EQ(run.find("---arcInfo.gBackLenCurr") != std::string::npos, c.highAltitude) << run;
    });
    ASSERT_TRUE(stored) << road.Output();
    road.Still();
    road.Shot(std::string("maint2_arc_done_") + c.name);
    const std::vector<int> value = road.Numbers(R"(\*\*\* Put arc stronger value = (\d+) \*\*\*)");
    ASSERT_EQ(value.size(), 1u);
    std::printf("%.1f kPa: stored %d after %d runs, the board's arc needs %.1f\n", c.kpa, value[0],
                road.Count("arc cali result:"), truth);
    EXPECT_NEAR(value[0], truth, truth * 0.03);
    ASSERT_TRUE(WaitFor([&] { return road.Eeprom()->FactorySys.lArcCaliResult == value[0] + 10000; },
                        std::chrono::seconds(30)));
    EXPECT_EQ(road.Eeprom()->FactorySys.lArcCaliPress, static_cast<int32_t>(std::lround(c.kpa * 10)));
    if (c.spliceAfter) road.SpliceGood();
}

INSTANTIATE_TEST_SUITE_P(OnBoard, ArcCalibrationClimate,
                         testing::Values(ClimateCase{"kpa700", 70.0, true, true}, ClimateCase{"kpa711", 71.1, false, false}),
                         [](const testing::TestParamInfo<ClimateCase>& info) { return std::string(info.param.name); });

// The user table's arc counters as the EEPROM holds them now (the newest of the journal
// slots): {total, electrodes}.
std::pair<int32_t, int32_t> UserArcCounters(Maint2Road& road)
{
    const auto part = road.Eeprom();
    std::pair<int32_t, int32_t> newest{-1, -1};
    for (const UserInfo& user : part->UserInfoSlot) {
        if (user.lTotalArcCount > newest.first) newest = {user.lTotalArcCount, user.lElecArcCount};
    }
    return newest;
}

// The whole burn-in on the board's own clock: thirty arcs of 1200 for 3 s with the
// pauses between them (about 8 minutes), each counted in the user table.
TEST(Maintenance2OnBoard, FullEnduranceBurnsThirtyCountedArcs)
{
    Maint2Road road;
    ASSERT_TRUE(road.Start()) << road.Output();
    road.Open(kElectrode);
    road.Still();
    for (const char* key : {"RIGHT", "DOWN", "DOWN", "CONFIRM"}) road.Key(key);
    road.Still();
    const auto counters = UserArcCounters(road);
    const size_t logged = road.board.arcs().size();
    const auto started = std::chrono::steady_clock::now();
    road.Set();
    ASSERT_TRUE(WaitFor([&] { return road.board.arcs().size() >= logged + 1; }, std::chrono::seconds(60)))
        << road.Output();
    road.Shot("maint2_endurance_full_running");
    // The last arc, then the illumination back on when the run is complete.
    ASSERT_TRUE(WaitFor(
        [&] {
            return road.board.arcs().size() >= logged + 30 && !road.board.world().arc_status().burning &&
                   std::regex_search(road.board.state_json(), std::regex(R"("led":\s*\{\s*"on":\s*true)"));
        },
        std::chrono::minutes(15)))
        << road.Output();
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    std::printf("The endurance run took %lld s on the board's clock\n", static_cast<long long>(took.count()));
    // The LCD went dark during the pauses (no key for minutes); CONFIRM, which the screen
    // ignores, wakes it on the completion notice.
    road.Key("CONFIRM");
    road.Still();
    road.Shot("maint2_endurance_full_done");
    const std::vector<sim::ArcRecord> arcs = road.board.arcs();
    ASSERT_EQ(arcs.size(), logged + 30);
    for (size_t i = logged; i < arcs.size(); ++i) {
        EXPECT_EQ(arcs[i].value, 1200u) << i;
        EXPECT_EQ(arcs[i].time_ms, 3000u) << i;
    }
    ASSERT_TRUE(WaitFor([&] { return UserArcCounters(road).first == counters.first + 30; }, std::chrono::seconds(30)))
        << UserArcCounters(road).first << " after " << counters.first;
    EXPECT_EQ(UserArcCounters(road).second, counters.second + 30);
    // The screen stays after a complete run: no 31st arc comes.
    road.Still();
    EXPECT_EQ(road.board.arcs().size(), logged + 30);
}

// Pixels of the LCD in a box, row by row.
std::vector<uint8_t> LcdBox(const std::vector<uint8_t>& lcd, int x0, int y0, int x1, int y1)
{
    std::vector<uint8_t> box;
    for (int y = y0; y < y1; ++y) {
        const auto row = lcd.begin() + (static_cast<ptrdiff_t>(y) * 800 + x0) * 3;
        box.insert(box.end(), row, row + (x1 - x0) * 3);
    }
    return box;
}

// The title band of a maintenance job screen (between the clock and the battery).
std::vector<uint8_t> TitleBand(const std::vector<uint8_t>& lcd) { return LcdBox(lcd, 120, 0, 725, 32); }

// The result cell of diagnostic row `row` (1..4).
constexpr int kCellX0 = 500, kCellX1 = 700;
int CellTop(int row) { return 130 + 56 * (row - 1) + 2; }
std::vector<uint8_t> Cell(const std::vector<uint8_t>& lcd, int row)
{
    return LcdBox(lcd, kCellX0, CellTop(row), kCellX1, CellTop(row) + 50);
}
// How far the text of a cell reaches from its left edge: the last column that differs
// from an empty cell on the same background; 0 for an empty cell.
int CellTextReach(const std::vector<uint8_t>& cell, const std::vector<uint8_t>& empty)
{
    const int width = kCellX1 - kCellX0;
    int reach = 0;
    for (size_t at = 0; at < cell.size(); ++at) {
        if (cell[at] != empty[at]) reach = std::max(reach, static_cast<int>(at / 3 % width) + 1);
    }
    return reach;
}

// The motor calibration's tile on the maintenance menu.
constexpr int kMotorCalibrationTile = 8;

// The diagnostic sequence on a board with dust on the Y camera: the brightness check
// passes, the dust check fails, the motor calibration cancelled in the sequence is offered
// again, CONFIRM repeats it, and RESET in it ends on the workbench.
TEST(Maintenance2OnBoard, DiagnosticShowsPassedAndFailedRepeatsTheMotorStepAndResetEnds)
{
    Maint2Road road;
    road.DustOnY();
    ASSERT_TRUE(road.Start()) << road.Output();
    // The motor calibration's own title, as its tile opens it.
    road.Open(kMotorCalibrationTile);
    const std::vector<uint8_t> motorTitle = TitleBand(road.Still());
    road.Key("CANCEL");
    road.Still();
    road.Open(kDiagnostic);
    road.Still();
    road.Key("CONFIRM");
    ASSERT_TRUE(road.WaitOutput("bFlagX:", std::chrono::seconds(120))) << road.Output();
    auto onMotorStep = [&] { return TitleBand(road.board.compose_lcd()) == motorTitle; };
    ASSERT_TRUE(WaitFor(onMotorStep, std::chrono::seconds(180))) << road.Output();
    road.Still();
    road.Shot("maint2_diagnostic_motor_step");
    // CANCEL in the motor step: the page waits with the OK button for a repeat.
    road.Key("CANCEL");
    ASSERT_TRUE(WaitFor([&] { return !onMotorStep() && road.board.display().cameras_shown() == 0; },
                        std::chrono::seconds(30)))
        << road.Output();
    const std::vector<uint8_t> page = road.Still();
    road.Shot("maint2_diagnostic_repeat");
    const std::vector<uint8_t> empty = Cell(page, 4);
    const int passed = CellTextReach(Cell(page, 1), empty);
    const int failed = CellTextReach(Cell(page, 2), empty);
    // Both rows carry a word; "Failed" with its narrow letters is the shorter one.
    EXPECT_GT(failed, 20);
    EXPECT_GT(passed, failed);
    EXPECT_FALSE(road.Saw("err:0xFD")) << "the dust step shows no error bar in a sequence";
    road.Key("CONFIRM");
    ASSERT_TRUE(WaitFor(onMotorStep, std::chrono::seconds(60))) << "no repeat of the motor step";
    road.Still();
    auto workbenchEntries = [&] { return road.Count("CheckAndSetWorkCondition"); };
    const int entries = workbenchEntries();
    road.Key("RESET");
    EXPECT_TRUE(WaitFor([&] { return workbenchEntries() > entries; }, std::chrono::seconds(60))) << road.Output();
    road.Still();
    road.Shot("maint2_diagnostic_reset_workbench");
    // The arc calibration, the row after the motor's, never ran.
    EXPECT_FALSE(road.Saw("fCurrPress"));
}

}  // namespace
}  // namespace e2e
