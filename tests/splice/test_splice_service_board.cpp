// The maintenance operations on the board: a fibre run into view and out again, the
// gap centred on the electrodes, the focus homes found again after the sharp focus
// moved, and the present focus and align positions stored as homes.
#include "service_board_fixture.h"

#include "screens/factory/frmfact_splicetest.h"
#include "screens/factory/frmfact_test_align.h"
#include "splice/appsplice.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace fibertest {
namespace {

TEST_F(ServiceBoard, FibreRunsIntoViewAndOut)
{
    struct Case {
        const char* name;
        bool loaded;
        int side;
        int expected;
    };
    const Case cases[] = {
        {"left", true, kSideLeft, 0},
        {"right", true, kSideRight, 0},
        {"no left fibre", false, kSideLeft, SPLICE_LEFT_PLACE},
        {"no right fibre", false, kSideRight, SPLICE_LEFT_PLACE},   // 228 for either side
    };
    for (const Case& c : cases) {
        const sim::Side side = c.side == kSideLeft ? sim::Side::Left : sim::Side::Right;
        const int motor = c.side == kSideLeft ? kLeftPress : kRightPress;
        Board().remove_fibre(side);
        ASSERT_EQ(BacktrackPressMotor(), 0);
        if (c.loaded) {
            ASSERT_EQ(Board().load_fibre(side, {"kind=SM", c.side == kSideLeft ? "load=1800" : "load=2100"}), "");
        }
        SetMotorOn(MOT_PRESS);
        EXPECT_EQ(PressToVisionArea(c.side), c.expected) << c.name;
        WaitMotorStop(MOT_ALL);
        EXPECT_FALSE(Board().motor(motor).running) << c.name;
        if (c.expected != 0) {
            EXPECT_EQ(Visible() & c.side, 0) << c.name;
            continue;
        }
        // Stopped as it showed: the face just inside the picture on both views.
        EXPECT_NE(Visible() & c.side, 0) << c.name;
        const sim::Truth seen = Board().truth();
        for (int cam = 0; cam < 2; ++cam) {
            const double face = seen.face_px[cam][c.side - 1];
            const double depth = c.side == kSideLeft ? face : 640 - face;
            EXPECT_TRUE(depth > 0 && depth < 100) << c.name << " camera " << cam << " face " << face;
        }
        EXPECT_EQ(PushOutOfVisionArea(c.side), 0) << c.name;
        EXPECT_EQ(Visible() & c.side, 0) << c.name;
        EXPECT_NEAR(Board().motor(motor).position, 0.0, 1.0) << c.name << ": back at its rear limit";
    }
    EXPECT_EQ(PressToVisionArea(3), -1);
    EXPECT_EQ(PushOutOfVisionArea(0), -1);
}

TEST_F(ServiceBoard, BothFibresRunIntoView)
{
    LoadBoth();
    EXPECT_EQ(AutoPressToVisionArea(), 0);
    EXPECT_EQ(Visible(), 3);
    EXPECT_FALSE(Board().motor(kLeftPress).powered);
    EXPECT_FALSE(Board().motor(kRightPress).powered);
}

// The factory splice test's move of the left fibre by the kerf gap plus overlap, at a
// coefficient of steps per pixel x 100.
TEST_F(ServiceBoard, KerfGapAndOverlapMoveTheLeftFibre)
{
    LoadBoth();
    ASSERT_EQ(AutoPressToVisionArea(), 0);
    struct Case {
        const char* name;
        uint8_t gap, overlap;
        uint32_t coefficient;
        int l_dis;   // the steps printed
        int moved;   // the steps the left press really ran
        int result;
    };
    const Case cases[] = {
        {"gap and overlap times 2.5, truncated", 10, 5, 250, 37, 37, 0},
        {"a sum of 2 counts as none", 1, 1, 250, 0, 0, 0},
        {"a sum of 3 is kept", 3, 0, 100, 3, 3, 0},
        {"a product below one step moves nothing", 3, 0, 33, 0, 0, 0},
        {"a move beyond the driver's travel is refused", 200, 200, 3000, 12000, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double before = Board().motor(kLeftPress).position;
        const double right = Board().motor(kRightPress).position;
        testing::internal::CaptureStdout();
        EXPECT_EQ(FactTestLeftPressGapAndOverLap(c.gap, c.overlap, c.coefficient), c.result);
        const std::string out = testing::internal::GetCapturedStdout();
        WaitMotorStop(MOT_ALL);
        EXPECT_NE(out.find("bKerfGap + bKerfOverlap : l_dis=" + std::to_string(c.l_dis) + "\n"), std::string::npos)
            << out;
        EXPECT_EQ(out.find("MoveAnyoneMotor(MOT_LPRESS, l_dis) return -1 !\n") != std::string::npos, c.result != 0)
            << out;
        EXPECT_NEAR(Board().motor(kLeftPress).position - before, c.moved, 0.5);
        EXPECT_EQ(Board().motor(kRightPress).position, right);
        EXPECT_FALSE(Board().motor(kLeftPress).powered) << "the press motors are not left powered";
    }
}

// The align motors' step test ends without a word when its preparation is stopped by
// the open lid: no step is run and the figures of an earlier test stand. The opening
// itself homes every motor at the next lid check (the idle work's, on the device), so
// the positions are taken after that check: a motor left off its home by an earlier
// case then stays where the opening put it.
TEST_F(ServiceBoard, AlignStepTestStopsSilentlyWithTheLidOpen)
{
    LoadBoth();
    Board().lid(true);
    uint32_t lid = 0;
    CheckCoverStatus(&lid);
    ASSERT_NE(lid, 0u);
    WaitMotorStop(MOT_ALL);
    fXUpDiffAvr = fYDownVar = 7.0f;
    const double x = Board().motor(1).position, y = Board().motor(4).position;
    for (int axis : {1, 0}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(AlignMotor(axis), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("Align test, Dir"), std::string::npos) << out;
        EXPECT_EQ(out.find("Diff: "), std::string::npos) << out;
    }
    EXPECT_EQ(Board().motor(1).position, x);
    EXPECT_EQ(Board().motor(4).position, y);
    EXPECT_EQ(fXUpDiffAvr, 7.0f);
    EXPECT_EQ(fYDownVar, 7.0f);
    Board().lid(false);
}

TEST_F(ServiceBoard, GapCentredOnTheElectrodes)
{
    LoadBoth();
    ASSERT_EQ(AutoPress(), 0);
    for (uint8_t gap : {100, 40}) {
        EXPECT_EQ(SplicePressAdjustEx(8, gap, &Fibre()), 0) << int(gap);
        // As the splicer sees it on fresh frames: each face within 2 px of its column in
        // each view (a side stops with up to a pixel to go, the faces being truncated),
        // so the gap within 3 px.
        GetGraphicsData(3);
        GetShadowBrightEx(3);
        ASSERT_EQ(GetEndfaceEx(3), 0);
        const APPFIBER_STRUCT& f = Fibre();
        for (const APPFIBER_GRAPH* g : {&f.graX, &f.graY}) {
            EXPECT_NEAR(g->infL.fEndfacePos, kElectrodes - gap / 2, 2.0) << "gap " << int(gap);
            EXPECT_NEAR(g->infR.fEndfacePos, kElectrodes + gap / 2, 2.0) << "gap " << int(gap);
            EXPECT_NEAR(g->infR.fEndfacePos - g->infL.fEndfacePos, gap, 3.0) << "gap " << int(gap);
        }
        // On the board the right face stands about a pixel further out than the pictures show.
        const sim::Truth t = Board().truth();
        for (int cam = 0; cam < 2; ++cam) {
            EXPECT_NEAR(t.face_px[cam][1] - t.face_px[cam][0], gap, 4.0) << "gap " << int(gap) << " camera " << cam;
        }
    }
}

TEST_F(ServiceBoard, ShrinkingGapSetPutsTheRightFaceOnTheCentre)
{
    LoadBoth();
    ASSERT_EQ(AutoPress(), 0);
    EXPECT_EQ(SplicePressAdjust(6, 0, 50, 20, &Fibre()), 0);
    const sim::Truth t = Board().truth();
    for (int cam = 0; cam < 2; ++cam) {
        EXPECT_NEAR(t.face_px[cam][0], kElectrodes - 20, 2.0) << "camera " << cam;
        EXPECT_NEAR(t.face_px[cam][1], kElectrodes, 2.0) << "camera " << cam;
    }
    EXPECT_FALSE(Board().motor(kLeftPress).powered);
}

TEST_F(ServiceBoard, FocusHomesFollowTheSharpFocus)
{
    LoadBoth();
    ASSERT_EQ(AutoPress(), 0);
    // The homes are stored where the focus ratio reads 26 %, past the sharpest picture:
    // when the sharp focus moves, the homes move with it.
    ASSERT_EQ(RelocateFocusPosition(), 0);
    const FactMotorDis before = MotorTable();
    Board().world().set_focus_best(sim::Camera::X, sim::kFocusBestSteps + 300);
    Board().world().set_focus_best(sim::Camera::Y, sim::kFocusBestSteps - 200);
    ASSERT_EQ(RelocateFocusPosition(), 0);
    const FactMotorDis after = MotorTable();
    // Each home settles within half a percent of the ratio (10 steps), read on stripes of
    // whole rows (a row is near a percent): the two runs agree within 40 steps.
    EXPECT_NEAR(after.lXFocusHome - before.lXFocusHome, 300, 40);
    EXPECT_NEAR(after.lYFocusHome - before.lYFocusHome, -200, 40);
    // Each camera stands at its new home.
    EXPECT_NEAR(Board().motor(0).position + kStored, after.lXFocusHome, 1);
    EXPECT_NEAR(Board().motor(3).position + kStored, after.lYFocusHome, 1);
}

TEST_F(ServiceBoard, FocusSweptWhenItNeverSharpensNearTheStart)
{
    LoadBoth();
    ASSERT_EQ(AutoPress(), 0);
    ASSERT_EQ(RelocateFocusPosition(), 0);
    const FactMotorDis before = MotorTable();
    // Far beyond the start position the picture does not change under the probe steps:
    // the X camera is swept and the home refined from the sweep.
    Board().world().set_focus_best(sim::Camera::X, sim::kFocusBestSteps + 1000);
    testing::internal::CaptureStdout();
    const int r = RelocateFocusPosition();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(r, 0) << out;
    EXPECT_NE(out.find(" ++++++x++++++"), std::string::npos);
    EXPECT_NE(out.find("==================test2"), std::string::npos) << "the up sweep gave the start";
    const FactMotorDis after = MotorTable();
    EXPECT_NEAR(after.lXFocusHome - before.lXFocusHome, 1000, 40);
    EXPECT_NEAR(after.lYFocusHome - before.lYFocusHome, 0, 40);
}

TEST_F(ServiceBoard, AlignOffsetSeriesReadsTheCoreOffset)
{
    ASSERT_EQ(Board().load_fibre(sim::Side::Left, {"kind=SM", "load=1800", "offsetx=3"}), "");
    ASSERT_EQ(Board().load_fibre(sim::Side::Right, {"kind=SM", "load=2100"}), "");
    ASSERT_EQ(AutoPress(), 0);
    GetAllBrightWave();
    GetShadowBrightFPGA();
    ASSERT_EQ(GetCladFPGA(), 0);
    ASSERT_EQ(GetEndfacePosFpga(), 0);
    SetFpgaRect();
    const sim::Truth t = Board().truth();
    for (bool frames : {false, true}) {
        testing::internal::CaptureStdout();
        EXPECT_GT(AlignOffsetSeries(1, frames), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        // The offsets are the first two numbers of the last line.
        ASSERT_GT(out.size(), 1u);
        const size_t line = out.rfind('\n', out.size() - 2);
        ASSERT_NE(line, std::string::npos) << out;
        double x = 0, y = 0;
        ASSERT_EQ(std::sscanf(out.c_str() + line + 1, "%lf %lf", &x, &y), 2) << out;
        EXPECT_NEAR(x, t.core_offset_um[0], 1.0) << (frames ? "frames" : "core-line unit");
        EXPECT_NEAR(y, t.core_offset_um[1], 1.0) << (frames ? "frames" : "core-line unit");
    }
}

TEST_F(ServiceBoard, PresentPositionsStoredAsHomesWithinTheTravel)
{
    ASSERT_EQ(RelocateFocusMotor(1234, 1777), 0);
    ASSERT_EQ(SaveFocusPosion(), 0);
    FactMotorDis dis = MotorTable();
    EXPECT_EQ(dis.lXFocusHome, kStored + 1234);
    EXPECT_EQ(dis.lYFocusHome, kStored + 1777);
    // A focus limit holds two halves; the low one applies to the standard focus motor.
    dis.lMaxPos[2] = static_cast<int32_t>((static_cast<uint32_t>(kStored + 6000) << 16) | (kStored + 1200));
    SetTable_FactMotorDis(&dis);
    ASSERT_EQ(SaveFocusPosion(), 0);
    EXPECT_EQ(MotorTable().lXFocusHome, kStored + 1200);

    SetMotorOn(MOT_ALIGN);
    ASSERT_EQ(MoveAlignMotor(300, -200), 0);
    WaitMotorStop(MOT_ALL);
    const int x = static_cast<int>(std::lround(Board().motor(1).position));
    const int y = static_cast<int>(std::lround(Board().motor(4).position));
    ASSERT_EQ(SaveAlignPosion(), 0);
    EXPECT_EQ(MotorTable().lXAlignHome, kStored + x);
    EXPECT_EQ(MotorTable().lYAlignHome, kStored + y);
    dis = MotorTable();
    dis.lMinPos[5] = kStored + y + 50;   // the Y motor stands below its travel
    SetTable_FactMotorDis(&dis);
    ASSERT_EQ(SaveAlignPosion(), 0);
    EXPECT_EQ(MotorTable().lYAlignHome, kStored + y + 50);
    ResetAlignMotor(2000);
}

}  // namespace
}  // namespace fibertest
