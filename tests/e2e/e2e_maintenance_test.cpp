// The maintenance calibrations on the board, each against a truth set on a fresh board:
// the screen opened from the maintenance menu and run as an operator does, the stored
// field compared with the truth, and the next splice or picture judged by it.
#include "e2e_maint_road.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/platreq.h"
#include "sim/display.h"
#include "splice/appfiber.h"

namespace e2e {
namespace {

// Default view offsets of the user table and the monitor side (rear).
constexpr int kDefaultH = 32;
constexpr int kDefaultV = 135;

// Share of the red dust-map marks (fore colour 0) in a box of the LCD.
bool MarkedNear(const std::vector<uint8_t>& lcd, int x, int y, int r)
{
    for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
            const size_t at = (static_cast<size_t>(y + dy) * 800 + static_cast<size_t>(x + dx)) * 3;
            if (at + 2 < lcd.size() && lcd[at] == 220 && lcd[at + 1] == 30 && lcd[at + 2] == 30) return true;
        }
    }
    return false;
}

// The monitor side of the parameter image the device formats from.
std::function<void(ParameterPart&)> Monitor(bool rear)
{
    return [rear](ParameterPart& part) { part.MachineParameter.lMonitorPosition = rear ? 1 : 0; };
}

// The dust check finds the specks on the Y camera and maps them over the Y picture,
// where the picture shows them: the front monitor's read-out is mirrored.
void DustOnY(bool rear)
{
    MaintRoad road(Monitor(rear));
    road.DustOnY();
    ASSERT_TRUE(road.Start()) << road.Output();
    road.Open(kDust);
    ASSERT_TRUE(road.WaitOutput("err:0xFD", std::chrono::seconds(60))) << road.Output();
    road.Still();
    const std::string side = rear ? "" : "_front";
    road.Shot("maint_dust_bar" + side);
    // The bar acknowledged, then the wait after it ended: the map over the Y picture.
    road.Key("CANCEL");
    road.Still();
    road.Key("CANCEL");
    const std::vector<uint8_t> lcd = road.Still();
    road.Shot("maint_dust_map" + side);
    // Entry mode 7 shows Y below X, the window from the offset + 21: every speck, the one
    // near the window's corner too, is marked where the live picture shows it. The Y
    // pane starts at LCD column 60, row 240, and shows 4 camera columns in 5 and the
    // window's 224 rows in 240. At the front the picture shows standard column c at 640 - c.
    const sim::DisplayView view = road.board.display_view();
    if (rear) {
        ASSERT_EQ(view.position[1], static_cast<uint32_t>(kDefaultH));
    }
    ASSERT_EQ(view.offset[1], static_cast<uint32_t>(kDefaultV + 21));
    struct Point {
        int x, y;
    };
    const auto shown = [&](int column, int row) {
        const int shownColumn = rear ? column : 640 - column;
        return Point{60 + (shownColumn - static_cast<int>(view.position[1])) * 5 / 4,
                     240 + (row - static_cast<int>(view.offset[1])) * 240 / 224};
    };
    for (const auto& s : kYDustSpecks) {
        const Point p = shown(s[0], s[1]);
        EXPECT_TRUE(MarkedNear(lcd, p.x, p.y, 4)) << s[0] << "," << s[1];
    }
    const Point clean = shown(502, 350);
    EXPECT_FALSE(MarkedNear(lcd, clean.x, clean.y, 20));   // clean glass, no mark
}

TEST(MaintenanceOnBoard, DustOnTheYCameraIsFoundAndMapped) { DustOnY(true); }
TEST(MaintenanceOnBoard, DustOnTheYCameraIsFoundAndMappedMonitorFront) { DustOnY(false); }

// Some motor running.
bool MotorRunning(MaintRoad& road)
{
    for (int id = 0; id < 6; ++id) {
        if (road.board.motor(id).running) return true;
    }
    return false;
}

// One SET for the job screen (a second one would start the job again after it ended),
// then the job's first sign of life.
void RunJob(MaintRoad& road, const std::function<bool()>& started)
{
    road.Set();
    ASSERT_TRUE(WaitFor(started, std::chrono::seconds(60))) << road.Output();
}

// RESET on a maintenance screen: the workbench comes back.
void ToWorkbench(MaintRoad& road)
{
    const int entries = road.Count("CheckAndSetWorkCondition");
    road.Key("RESET");
    ASSERT_TRUE(WaitFor([&] { return road.Count("CheckAndSetWorkCondition") > entries; }, std::chrono::seconds(60)))
        << road.Output();
    road.Still();
}

// The gap of the default splice mode, px, and how far from it the gap set stops: each end
// face within its 3 px dead band.
constexpr double kDefaultGap = 15;
constexpr double kGapSetBand = 6;
// A default board joins the good fibres with a few hundredths of a dB.
constexpr double kDefaultBoardLoss = 0.1;

// The next splice from the workbench with fresh fibres, run to its final wait and ended
// with SET: it joins as on a default board, with the gap set converged on the mode's gap.
void SpliceNext(MaintRoad& road, sim::Truth* after)
{
    road.board.remove_fibre(sim::Side::Left);
    road.board.remove_fibre(sim::Side::Right);
    road.Load(kGoodLeft, kGoodRight);
    const int starts = road.Count("Splice Start");
    const int ends = road.Count("Delay Time TotalSpliceTime");
    const uintmax_t records = road.RecordFileSize();
    bool started = false;
    for (int i = 0; i < 10 && !started; ++i) {
        road.Set();
        started = WaitFor([&] { return road.Count("Splice Start") > starts; }, std::chrono::seconds(3));
    }
    ASSERT_TRUE(started) << road.Output();
    ASSERT_TRUE(WaitFor([&] { return road.Count("Delay Time TotalSpliceTime") > ends; }, std::chrono::seconds(240)))
        << road.Output();
    ASSERT_TRUE(WaitFor([&] { return road.RecordFileSize() > records; }, kStepLimit)) << road.Output();
    const std::vector<int> gap = road.Numbers(R"(Gap=(\d+)\.(\d),l_prs)");
    ASSERT_EQ(gap.size(), 2u) << road.Output();
    EXPECT_NEAR(gap[0] + gap[1] / 10.0, kDefaultGap, kGapSetBand);
    road.Set();
    ASSERT_TRUE(WaitFor([&] { return road.MotorsStopped(); }, kStepLimit));
    *after = road.board.truth();
    EXPECT_EQ(after->joint, sim::JointState::Good) << sim::to_string(after->joint);
    EXPECT_LT(after->loss_db, kDefaultBoardLoss);
    std::printf("next splice: gap %d.%d px, loss %.4f dB\n", gap[0], gap[1], after->loss_db);
}

// How far the joint of a finished splice lies right of a camera's arc column in the picture,
// px (the true values count standard columns, which the front monitor's picture turns).
double JointFromArc(const sim::Truth& t, int cam, double arcColumn, bool rear)
{
    const double standard = (t.face_px[cam][0] + t.face_px[cam][1]) / 2 - arcColumn;
    return rear ? standard : -standard;
}
// The gap set stands the picture's right end face on the electrode column and the fuse push
// takes the left one the mode's overlap (10 px) past it: the joint's centre lies half the
// overlap right of the arc, within the 3 px dead band of the gap set.
constexpr double kJointPastArc = 5;

// The arc burns 25 columns right of the centre in X and 15 left in Y.
constexpr int kArcColumnX = 345;
constexpr int kArcColumnY = 305;
void BurnOffCentre(MaintRoad& road)
{
    road.Truth({"arc-column", "x", std::to_string(kArcColumnX)});
    road.Truth({"arc-column", "y", std::to_string(kArcColumnY)});
}

// The stabilising run has found the arc off the centre: the stored columns and the board's
// electrode-column registers.
void ExpectStabilised(MaintRoad& road)
{
    ASSERT_TRUE(road.WaitOutput("2 -- lElecPrecX", std::chrono::seconds(300))) << road.Output();
    const std::vector<int> stored = road.Numbers(R"(2 -- lElecPrecX = (\d+) lElecPrecY = (\d+))");
    ASSERT_EQ(stored.size(), 2u);
    // The stored form is 640 - the true column on either side (the front mirrors the picture).
    EXPECT_NEAR(stored[0], 640 - kArcColumnX, 3);
    EXPECT_NEAR(stored[1], 640 - kArcColumnY, 3);
    // The board's electrode-column registers read back in bits 8 and up; they are written
    // just after the line is printed.
    WaitFor([&] {
        return road.board.read_register(plat::PLAT_REG_XELEC_COLUMN) >> 8 == static_cast<uint32_t>(stored[0]) &&
               road.board.read_register(plat::PLAT_REG_YELEC_COLUMN) >> 8 == static_cast<uint32_t>(stored[1]);
    }, std::chrono::seconds(30));
    EXPECT_EQ(road.board.read_register(plat::PLAT_REG_XELEC_COLUMN) >> 8, static_cast<uint32_t>(stored[0]));
    EXPECT_EQ(road.board.read_register(plat::PLAT_REG_YELEC_COLUMN) >> 8, static_cast<uint32_t>(stored[1]));
}

// The next splice joins where the arc burns.
void ExpectJointOnTheArc(MaintRoad& road, bool rear)
{
    sim::Truth after;
    ASSERT_NO_FATAL_FAILURE(SpliceNext(road, &after));
    EXPECT_NEAR(JointFromArc(after, 0, kArcColumnX, rear), kJointPastArc, 3);
    EXPECT_NEAR(JointFromArc(after, 1, kArcColumnY, rear), kJointPastArc, 3);
}

// The fibre's row at the picture's centre column, as the board has it now.
int FibreRow(const sim::Truth& truth, int cam)
{
    const auto& l = truth.core_line[cam];
    return static_cast<int>((l[0] + l[1] * 320 + l[2] + l[3] * 320) / 2);
}

// The middle row of the fibre's shadow in a column of the LCD, between the first rows from
// above and from below darker than half the light beside the fibre; -1 when none is found.
double ShadowMiddle(const std::vector<uint8_t>& lcd, int x, int top, int bottom)
{
    auto grey = [&](int y) { return lcd[(static_cast<size_t>(y) * 800 + x) * 3]; };
    const int lightAbove = grey(top);
    const int lightBelow = grey(bottom);
    int upper = -1, lower = -1;
    for (int y = top; y <= bottom && upper < 0; ++y)
        if (grey(y) * 2 < lightAbove) upper = y;
    for (int y = bottom; y >= top && lower < 0; --y)
        if (grey(y) * 2 < lightBelow) lower = y;
    return upper < 0 || lower < upper ? -1 : (upper + lower) / 2.0;
}

// In each view of the workbench (X above Y, X beside Y, X alone, Y alone, stepped with the
// X/Y key) the joined fibre is drawn across the middle of its pane: the pane's rows that the
// status line and the bottom bar leave free hold its whole shadow, centred within 2 rows of
// the camera's window (the auto-adjust centres it to a whole row; a single view draws a
// window row 1.8 LCD rows high).
void ExpectFibreCentredInEveryView(MaintRoad& road, const std::string& side)
{
    constexpr int kFreeTop = 32, kFreeBottom = 447;
    for (int view = 0; view < 4; ++view) {
        const std::vector<uint8_t> lcd = road.Still();
        const uint32_t layout = road.board.display_view().layout;
        road.Shot("maint_autoadjust_view_" + std::to_string(layout) + "_" + side);
        const sim::MixerLayout* panes = sim::FindMixerLayout(layout);
        ASSERT_NE(panes, nullptr) << layout;
        for (const sim::PictureWindow& pane : panes->cam) {
            if (pane.w == 0) continue;
            const double middle = pane.y + pane.h / 2.0;
            for (int x : {pane.x + pane.w / 4, pane.x + pane.w * 3 / 4}) {
                const double row =
                    ShadowMiddle(lcd, x, std::max(pane.y, kFreeTop) + 2, std::min(pane.y + pane.h - 1, kFreeBottom) - 2);
                ASSERT_GT(row, 0) << "layout " << layout << ", column " << x;
                EXPECT_NEAR((row - middle) * pane.row_num / pane.row_den, 0, 2) << "layout " << layout << ", pane at " << pane.x << "," << pane.y
                                            << ", column " << x;
            }
        }
        road.Key("XY");
    }
}

void AutoAdjust(bool rear, int rowX, int rowY)
{
    MaintRoad road(Monitor(rear));
    road.Truth({"axis-row", "x", std::to_string(rowX)});
    road.Truth({"axis-row", "y", std::to_string(rowY)});
    road.Truth({"focus-best", "x", "1300"});
    ASSERT_TRUE(road.Start()) << road.Output();
    road.Load(kGoodLeft, kGoodRight);
    road.Open(kAutoAdjust);
    RunJob(road, [&] { return MotorRunning(road); });
    const std::string side = rear ? "rear" : "front";
    ASSERT_TRUE(road.WaitOutput("autoadjust lYFocusHome1", std::chrono::seconds(300))) << road.Output();
    road.Shot("maint_autoadjust_running_" + side);
    ASSERT_TRUE(road.WaitOutput("fBrightX =", std::chrono::seconds(60))) << road.Output();
    const std::vector<int> centres = road.Numbers(R"(wCenterX = (\d+), wCenterY = (\d+)\nfBright)");
    ASSERT_EQ(centres.size(), 2u) << road.Output();
    EXPECT_NEAR(centres[0], rowX, 6);
    EXPECT_NEAR(centres[1], rowY, 6);
    ASSERT_TRUE(WaitFor([&] { return road.MotorsStopped(); }, std::chrono::seconds(60)));
    // The view of mode 7 sends the vertical offsets + 11 (X) and + 21 (Y): the fibres, as
    // the board has them now, sit on window row 133 of each view.
    const sim::Truth truth = road.board.truth();
    const sim::DisplayView view = road.board.display_view();
    EXPECT_NEAR(FibreRow(truth, 0) - (static_cast<int>(view.offset[0]) - 11), 133, 2);
    EXPECT_NEAR(FibreRow(truth, 1) - (static_cast<int>(view.offset[1]) - 21), 133, 2);
    // The motors went home to the new homes: the X focus home moved with the sharp focus,
    // 200 steps before the Y one's. The focus refinement reads the stripe in whole pixels
    // of the cladding's 62 (one pixel is 1.6 % of focus ratio, 32 focus steps) and stops
    // anywhere in the pixel that holds its target, so each home lies within about 32
    // steps; the difference within 40.
    EXPECT_NEAR(road.board.motor(0).position - road.board.motor(3).position, 1300 - 1500, 40);
    road.Still();
    road.Shot("maint_autoadjust_done_" + side);

    // The next splice leaves the joined fibre on window row 133 of the views the stored
    // vertical offsets give: centred in the LCD picture.
    ASSERT_NO_FATAL_FAILURE(ToWorkbench(road));
    sim::Truth after;
    ASSERT_NO_FATAL_FAILURE(SpliceNext(road, &after));
    road.Still();
    road.Shot("maint_autoadjust_next_splice_" + side);
    ASSERT_NO_FATAL_FAILURE(ExpectFibreCentredInEveryView(road, side));
    const std::unique_ptr<ParameterPart> part = road.Eeprom();
    EXPECT_TRUE(std::any_of(std::begin(part->UserInfoSlot), std::end(part->UserInfoSlot), [&](const UserInfo& u) {
        return std::abs(FibreRow(after, 0) - u.lXOffsetV - 133) <= 2 && std::abs(FibreRow(after, 1) - u.lYOffsetV - 133) <= 2;
    })) << FibreRow(after, 0) << "," << FibreRow(after, 1);
}

TEST(MaintenanceOnBoard, AutoAdjustCentresTheFibreMonitorRear) { AutoAdjust(true, 200, 270); }
TEST(MaintenanceOnBoard, AutoAdjustCentresTheFibreMonitorFront) { AutoAdjust(false, 200, 270); }

TEST(MaintenanceOnBoard, BrightnessCalibrationMeetsADimXLed)
{
    MaintRoad road;
    road.Truth({"led-efficiency", "x", "0.7"});
    ASSERT_TRUE(road.Start()) << road.Output();
    road.Open(kBrightness);
    ASSERT_TRUE(road.WaitOutput("bFlagX:", std::chrono::seconds(120))) << road.Output();
    const std::vector<int> flags = road.Numbers(R"(bFlagX:(\d+), bFlagY:(\d+))");
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 1);
    road.Still();
    road.Shot("maint_brightness_done");
    // Back on the workbench the stored exposure holds the target without correction, and
    // still does after the next splice: nothing corrected it on the sensor or in the table.
    ASSERT_NO_FATAL_FAILURE(ToWorkbench(road));
    EXPECT_NEAR(road.board.world().mean_brightness(sim::Camera::X), 96, 4);
    EXPECT_NEAR(road.board.world().mean_brightness(sim::Camera::Y), 96, 4);
    auto stored = [&] {
        const std::unique_ptr<ParameterPart> part = road.Eeprom();
        return std::array<int, 2>{part->Camera[0].bConfig[5] * 256 + part->Camera[0].bConfig[6],
                                  part->Camera[1].bConfig[27] * 256 + part->Camera[1].bConfig[28]};
    };
    auto sensor = [&] {
        std::array<int, 2> e{};
        for (int cam = 0; cam < 2; ++cam) {
            uint32_t high = 0, low = 0;
            road.board.read_camera_register(cam, 3, &high);
            road.board.read_camera_register(cam, 4, &low);
            e[cam] = static_cast<int>(high * 256 + low);
        }
        return e;
    };
    const std::array<int, 2> calibrated = stored();
    EXPECT_EQ(sensor(), calibrated);
    sim::Truth after;
    ASSERT_NO_FATAL_FAILURE(SpliceNext(road, &after));
    road.board.remove_fibre(sim::Side::Left);
    road.board.remove_fibre(sim::Side::Right);
    ASSERT_TRUE(WaitFor([&] { return sensor() == calibrated; }, std::chrono::seconds(10)));
    EXPECT_EQ(stored(), calibrated);
    EXPECT_NEAR(road.board.world().mean_brightness(sim::Camera::X), 96, 4);
    EXPECT_NEAR(road.board.world().mean_brightness(sim::Camera::Y), 96, 4);
}

TEST(MaintenanceOnBoard, MotorCalibrationStoresThePressScales)
{
    MaintRoad road;
    road.Truth({"press-scale", "lpress", "forward", "1.3"});
    road.Truth({"press-scale", "lpress", "backward", "1.5"});
    road.Truth({"press-scale", "rpress", "forward", "1.2"});
    road.Truth({"press-scale", "rpress", "backward", "1.4"});
    road.Truth({"backlash", "lpress", "8"});
    road.Truth({"backlash", "rpress", "6"});
    ASSERT_TRUE(road.Start()) << road.Output();
    road.Load(kGoodLeft, kGoodRight);
    road.Open(kMotor);
    RunJob(road, [&] { return MotorRunning(road); });
    ASSERT_TRUE(road.WaitOutput("precision fCoefForwardL", std::chrono::seconds(180))) << road.Output();
    road.Shot("maint_motor_running");
    ASSERT_TRUE(road.WaitOutput("FactTab.lLPressCl", std::chrono::seconds(400))) << road.Output();
    const std::vector<int> v = road.Numbers(
        R"(fCoefForwardL:(\d+) fCoefForwardR:(\d+)  fCoefBackL:(\d+)  fCoefBackR:(\d+)  fBackComL1:(\d+)  fBackComL2:(\d+) fBackComR1:(\d+) fBackComR2:(\d+))");
    ASSERT_EQ(v.size(), 8u) << road.Output();
    auto within5 = [](int stored, double truth) { return std::fabs(stored / 100.0 - truth) <= 0.05 * truth; };
    EXPECT_TRUE(within5(v[0], 1.3)) << v[0];
    EXPECT_TRUE(within5(v[1], 1.2)) << v[1];
    EXPECT_TRUE(within5(v[2], 1.5)) << v[2];
    EXPECT_TRUE(within5(v[3], 1.4)) << v[3];
    EXPECT_NEAR(v[4], 8, 3);
    EXPECT_NEAR(v[6], 6, 3);
    road.Still();
    road.Shot("maint_motor_done");
    // With the stored scales the next splice's gap set converges as on a default board.
    ASSERT_NO_FATAL_FAILURE(ToWorkbench(road));
    sim::Truth after;
    ASSERT_NO_FATAL_FAILURE(SpliceNext(road, &after));
}

// The factory table's page wears out in both parameter parts while the calibration runs:
// its result is not stored, so the screen says failed and the motor table, saved
// first, is taken back. Both tables stay as they were.
TEST(MaintenanceOnBoard, MotorCalibrationThatCannotBeStoredFailsAndKeepsBothTables)
{
    MaintRoad road;
    ASSERT_TRUE(road.Start()) << road.Output();
    const int factSys = 18;   // the factory table's page of part 0; of part 1 233 pages on
    const auto stored = [&] {
        std::vector<uint8_t> pages;
        for (int p : {factSys, factSys + 1}) {
            const auto page = road.board.eeprom()->page(p);
            pages.insert(pages.end(), page.begin(), page.end());
        }
        return pages;
    };
    const std::vector<uint8_t> before = stored();
    for (int p : {factSys, factSys + 233}) {
        ASSERT_EQ(road.board.fault({"eeprom-worn", std::to_string(p)}), "");
    }
    road.Load(kGoodLeft, kGoodRight);
    road.Open(kMotor);
    RunJob(road, [&] { return MotorRunning(road); });
    ASSERT_TRUE(road.WaitOutput("FactTab.lLPressCl", std::chrono::seconds(400))) << road.Output();
    EXPECT_TRUE(road.Saw("err:0x388")) << "the failed save was not told";
    EXPECT_TRUE(road.Saw("[HandleCaliPressMotor]")) << road.Output();
    EXPECT_TRUE(road.Saw("[return=904]")) << "the calibration did not end failed";
    road.Still();
    road.Shot("maint_motor_not_stored");
    EXPECT_TRUE(stored() == before) << "a table changed";
}

// The board run of the stabilising: after the replacement, the next start stabilises the
// arc that burns off the centre.
TEST(MaintenanceOnBoard, ReplacementPowersOffAndTheNextStartStabilises)
{
    MaintRoad road;
    BurnOffCentre(road);
    ASSERT_TRUE(road.Start()) << road.Output();
    road.Open(kReplace);
    road.Still();
    road.Shot("maint_replace");
    road.Key("CONFIRM");
    ASSERT_TRUE(WaitFor([&] { return road.board.power_view().off_requested; }, std::chrono::seconds(60)))
        << "no power-off after CONFIRM";
    // The program asks for the power-off after its last write reached the store and waits
    // for the power to go: the test cuts it.
    ::kill(road.inst.LauncherPid(), SIGTERM);
    ASSERT_GE(road.inst.WaitFusecore(std::chrono::seconds(30)), 0);
    // The electrodes are marked replaced with their arc count cleared.
    auto image = std::make_unique<E2promImage>();
    std::ifstream(road.inst.root() + "/sim/eeprom.bin", std::ios::binary)
        .read(reinterpret_cast<char*>(image.get()), sizeof(E2promImage));
    int marked = 0;
    for (const ParameterPart& part : image->Parameter) {
        for (const UserInfo& user : part.UserInfoSlot) {
            if (user.bReplaceFlag == 'Z') {
                ++marked;
                EXPECT_EQ(user.lElecArcCount, 0);
            }
        }
    }
    EXPECT_GT(marked, 0);

    // The next start runs the stabilising as a power-on task; SET completes it and it
    // ends by itself on the workbench.
    ASSERT_TRUE(road.inst.StartFusecore());
    ASSERT_TRUE(road.WaitOutput("ExecMaskAfterPowerOn bReplaceFlag", kStartLimit)) << road.Output();
    // The burn-in of the new electrodes comes first; CANCEL ends it and the stabilising follows.
    road.Still();
    road.Key("CANCEL");
    road.Load(kGoodLeft, kGoodRight);
    road.Still();
    road.Shot("maint_stabilize_poweron");
    const uint32_t before = road.Arcs();
    bool started = false;
    for (int i = 0; i < 10 && !started; ++i) {
        road.Set();
        started = WaitFor([&] { return road.Arcs() > before; }, std::chrono::seconds(4));
    }
    ASSERT_TRUE(started) << road.Output();
    ASSERT_TRUE(road.WaitOutput("1 -- lElecX", std::chrono::seconds(120))) << road.Output();
    road.Shot("maint_stabilize_running");
    ExpectStabilised(road);
    road.Shot("maint_stabilize_poweron_done");
    ASSERT_TRUE(road.WaitOutput("CheckAndSetWorkCondition", std::chrono::seconds(30))) << road.Output();
    road.Still();
    ExpectJointOnTheArc(road, true);
}

// With the monitor at the front the pictures are mirrored: the stabilising finds the arc
// column all the same, and the next splice joins on the arc.
TEST(MaintenanceOnBoard, StabilisingFindsTheArcMonitorFront)
{
    MaintRoad road(Monitor(false));
    BurnOffCentre(road);
    ASSERT_TRUE(road.Start()) << road.Output();
    road.Load(kGoodLeft, kGoodRight);
    road.Open(kStabilize);
    const uint32_t before = road.Arcs();
    RunJob(road, [&] { return road.Arcs() > before; });
    ASSERT_TRUE(road.WaitOutput("1 -- lElecX", std::chrono::seconds(120))) << road.Output();
    road.Shot("maint_front_stabilize_running");
    ExpectStabilised(road);
    road.Still();
    road.Shot("maint_front_stabilize_done");
    ASSERT_NO_FATAL_FAILURE(ToWorkbench(road));
    ExpectJointOnTheArc(road, false);
    road.Still();
    road.Shot("maint_front_next_splice");
}

TEST(MaintenanceOnBoard, AutomaticMaintenanceStopsAtTheDustStep)
{
    MaintRoad road;
    road.DustOnY();
    ASSERT_TRUE(road.Start()) << road.Output();
    road.Open(kAutoMaint);
    road.Still();
    road.Shot("maint_auto_page");
    road.Key("CONFIRM");
    ASSERT_TRUE(road.WaitOutput("bFlagX:", std::chrono::seconds(120))) << road.Output();
    // The dust step finds the specks and fails without its error bar: the sequence ends
    // on the page (the camera view off) and the position adjust never starts.
    // (The page shows no camera between two steps too, but only for a moment.)
    auto since = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto now = std::chrono::steady_clock::now();
            if (road.board.display_view().layout != 8) since = now;
            return now - since > std::chrono::seconds(5);
        },
        std::chrono::seconds(120)))
        << road.Output();
    road.Still();
    road.Shot("maint_auto_dust_failed");
    EXPECT_FALSE(road.Saw("err:0xFD"));
    EXPECT_FALSE(road.Saw("iTempX"));
}

// The position adjust shows the Heat key (orange waves) at 710, 390 where the brightness
// and dust screens show Reset.
bool HeatKeyShown(const std::vector<uint8_t>& lcd)
{
    int orange = 0;
    for (int y = 390; y < 480; ++y) {
        for (int x = 710; x < 800; ++x) {
            const size_t at = (static_cast<size_t>(y) * 800 + static_cast<size_t>(x)) * 3;
            if (at + 2 < lcd.size() && lcd[at] > 200 && lcd[at + 1] > 90 && lcd[at + 1] < 190 && lcd[at + 2] < 90) {
                ++orange;
            }
        }
    }
    return orange > 20;
}

TEST(MaintenanceOnBoard, AutomaticMaintenanceRepeatsACancelledStepAndResetEndsOnTheWorkbench)
{
    MaintRoad road;
    ASSERT_TRUE(road.Start()) << road.Output();
    road.Load(kGoodLeft, kGoodRight);
    road.Open(kAutoMaint);
    road.Still();
    road.Key("CONFIRM");
    ASSERT_TRUE(road.WaitOutput("bFlagX:", std::chrono::seconds(120))) << road.Output();
    // On a clean board the dust step passes; the position adjust then waits for SET.
    auto onAdjust = [&] { return road.board.display_view().layout != 8 && HeatKeyShown(road.board.compose_lcd()); };
    ASSERT_TRUE(WaitFor(onAdjust, std::chrono::seconds(120))) << road.Output();
    road.Still();
    // CANCEL there: the page offers the step again.
    road.Key("CANCEL");
    ASSERT_TRUE(WaitFor([&] { return road.board.display_view().layout == 8; }, std::chrono::seconds(30)));
    road.Still();
    road.Shot("maint_auto_repeat");
    road.Key("CONFIRM");
    ASSERT_TRUE(WaitFor(onAdjust, std::chrono::seconds(30))) << "no repeat of the position adjust";
    road.Still();
    // RESET in the step ends the sequence on the workbench, which homes the motors again.
    auto workbenchEntries = [&] {
        const std::string out = road.Output();
        size_t n = 0;
        for (size_t at = out.find("CheckAndSetWorkCondition"); at != std::string::npos;
             at = out.find("CheckAndSetWorkCondition", at + 1)) {
            ++n;
        }
        return n;
    };
    const size_t entries = workbenchEntries();
    road.Key("RESET");
    EXPECT_TRUE(WaitFor([&] { return workbenchEntries() > entries; }, std::chrono::seconds(60))) << road.Output();
    road.Still();
    road.Shot("maint_auto_reset_workbench");
    EXPECT_FALSE(road.Saw("autoadjust lYFocusHome1"));
}

// The fibre training file's bytes ("" when missing).
std::string TrainingFile(MaintRoad& road)
{
    std::ifstream in(road.inst.root() + "/mnt/usr/fiber.bin", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The repair run, which no key opens, run by the screen tool: exposure, alignment, motor
// homes, gap set, window offsets, its own press calibration and, last, the silent study of
// fibre kind 1, which samples both views anew and leaves the other kinds' samples alone.
TEST(MaintenanceOnBoard, RepairRunEndsWithTheFibreStudy)
{
    MaintRoad road;
    road.board.speed("motors", 1.0);
    road.Load(kGoodLeft, kGoodRight);
    ASSERT_TRUE(road.inst.StartProgram(BuildDir() + "/tests/screentool", {"frmMaintRepair"}));
    ASSERT_TRUE(road.WaitOutput("WINDOW frmMaintRepair", kStartLimit)) << road.Output();
    road.Still();
    const std::string trainingBefore = TrainingFile(road);
    ASSERT_EQ(trainingBefore.size(), sizeof(FiberTraining));
    const int monitors = road.Count("BrightMonitor");
    RunJob(road, [&] { return road.Count("BrightMonitor") > monitors; });
    ASSERT_TRUE(road.WaitOutput("repair lYFocusHome1", std::chrono::seconds(300))) << road.Output();
    ASSERT_TRUE(road.WaitOutput("precision iClrR", std::chrono::seconds(600))) << road.Output();
    road.Shot("maint_repair_running");
    ASSERT_TRUE(road.WaitOutput("GetFiberPara iCountX", std::chrono::seconds(300))) << road.Output();
    ASSERT_TRUE(WaitFor([&] { return TrainingFile(road) != trainingBefore; }, std::chrono::seconds(600)))
        << road.Output();
    road.Still();
    road.Shot("maint_repair_done");
    EXPECT_TRUE(road.Saw("GetFiberPara iCountY=20")) << road.Output();
    EXPECT_FALSE(road.Saw("LEFT TO")) << road.Output();   // a complete run stays on the screen
    FiberTraining before{}, after{};
    const std::string trainingAfter = TrainingFile(road);
    ASSERT_EQ(trainingAfter.size(), sizeof after);
    std::memcpy(&before, trainingBefore.data(), sizeof before);
    std::memcpy(&after, trainingAfter.data(), sizeof after);
    for (int view = 0; view < 2; ++view) {
        for (int kind = 0; kind < kFiberClasses; ++kind) {
            const bool same = std::memcmp(before.fSamples[view][kind], after.fSamples[view][kind],
                                          sizeof before.fSamples[view][kind]) == 0;
            EXPECT_EQ(same, kind != 1) << "view " << view << " kind " << kind;
        }
    }
    EXPECT_EQ(after.lStudied[1], FIBER_STUDIED_MARK);
}

}  // namespace
}  // namespace e2e
