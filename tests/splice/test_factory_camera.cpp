// The factory camera tests against the world's truth: the camera angle read on a fibre
// pushed across the view follows the cameras' rotation, the focus readouts follow the
// focus ratio, the mirror test's band thicknesses follow the illumination tilt, and the
// feed push gets a fibre across on the board.
#include "appfiber_fixture.h"

#include "screens/factory/factcamera.h"
#include "screens/factory/frmfact_test_mirror.h"
#include "core/appdevice.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "splice/appsplice.h"

#include <cmath>

namespace fibertest {
namespace {

class FactoryCameraTest : public FiberTest {
protected:
    void SetUp() override
    {
        FiberTest::SetUp();
        LedOn();
        Board().world().set_noise(1.0);
        Board().speed("motors", 20);
        saved_ = Board().world().true_values();
    }
    void TearDown() override
    {
        Board().world().set_true_values(saved_);
        Board().world().set_focus_best(sim::Camera::X, sim::kFocusBestSteps);
        Board().world().set_focus_best(sim::Camera::Y, sim::kFocusBestSteps);
        Board().world().remove_fibre(sim::Side::Left);
        Board().world().remove_fibre(sim::Side::Right);
        Board().world().set_noise(0);
        SetMotorOn(MOT_PRESS);
        BacktrackPressMotor();
        FiberBoard::SetFactoryTables();
    }
    // Both fibres with their faces `load` px either side of the electrode axis.
    static void Load(double load, bool right = true)
    {
        sim::FibreDesc d;
        d.load_px = load;
        ASSERT_TRUE(Board().world().load_fibre(sim::Side::Left, d));
        if (right) {
            ASSERT_TRUE(Board().world().load_fibre(sim::Side::Right, d));
        }
    }
    // Both cameras turned by the same angle.
    void Rotate(double degrees)
    {
        sim::TrueValues t = saved_;
        t.camera[0].rotation_deg = degrees;
        t.camera[1].rotation_deg = degrees;
        ASSERT_TRUE(Board().world().set_true_values(t));
    }
    void Tilt(double degrees)
    {
        sim::TrueValues t = saved_;
        t.camera[0].mirror_tilt_deg = degrees;
        t.camera[1].mirror_tilt_deg = degrees;
        ASSERT_TRUE(Board().world().set_true_values(t));
    }
    static FactCameraFigures ReadAcross()
    {
        InitializeFiberStruct();
        CentreFactEndfaces(*GetFiberStruct());
        return ReadFactCameraFigures();
    }
    sim::TrueValues saved_{};
};

TEST_F(FactoryCameraTest, AngleOfAFibreAcrossTheViewIsTheCamerasRotation)
{
    // The left fibre alone, its face beyond the right edge of the picture.
    Load(-400.0, false);
    for (double rotation : {0.0, 0.05, -0.05, 0.12}) {
        SCOPED_TRACE(rotation);
        Rotate(rotation);
        const FactCameraFigures f = ReadAcross();
        EXPECT_NEAR(f.dAngleX, rotation, 0.01);
        EXPECT_NEAR(f.dAngleY, rotation, 0.01);
    }
}

TEST_F(FactoryCameraTest, FocusReadoutsFollowTheFocusRatio)
{
    Load(-400.0, false);
    // The focus motors at the world's sharpest position, where the ratio follows them.
    SetMotorOn(MOT_ALL);
    for (auto [mask, id] : {std::pair<uint8_t, int>{MOT_XFOCUS, MOT_XFOCUS_ID}, {MOT_YFOCUS, MOT_YFOCUS_ID}}) {
        uint32_t limit = (static_cast<uint32_t>(mask) << 24) | 4000;
        plat::dev_ioctl(GetDeviceFd(PLAT_DEV_MOT), plat::PLAT_MOT_MAXIMUM, &limit);
        const int steps = static_cast<int>(std::lround(sim::kFocusBestSteps - Board().motor(id).position));
        if (steps != 0) {
            ASSERT_EQ(MoveAnyoneMotor(mask, steps), 0);
        }
    }
    // The readout is the camera board's stripe over cladding, measured on whole profile
    // rows (steps of about 1.6 %): it moves with the world's ratio to within such a step.
    FactCameraFigures first{};
    double firstTruth[2] = {};
    for (double best : {1500.0, 1600.0, 1380.0}) {
        SCOPED_TRACE(best);
        Board().world().set_focus_best(sim::Camera::X, best);
        Board().world().set_focus_best(sim::Camera::Y, best);
        const FactCameraFigures f = ReadAcross();
        const sim::Truth truth = Board().world().truth();
        if (best == 1500.0) {
            first = f;
            firstTruth[0] = truth.focus_ratio[0];
            firstTruth[1] = truth.focus_ratio[1];
            continue;
        }
        EXPECT_NEAR(f.fXFocus - first.fXFocus, truth.focus_ratio[0] - firstTruth[0], 1.0);
        EXPECT_NEAR(f.fYFocus - first.fYFocus, truth.focus_ratio[1] - firstTruth[1], 1.0);
    }
}

TEST_F(FactoryCameraTest, MirrorBandsFollowTheIlluminationTilt)
{
    // Faces near the middle: each edge of each view crosses one fibre.
    Load(20.0);
    for (double tilt : {0.0, 1.0, -1.0, 2.0}) {
        SCOPED_TRACE(tilt);
        Tilt(tilt);
        ASSERT_EQ(GetGraphicsData(3), 0);
        const std::array<MirrorBands, 4> bands = MeasureMirrorBands();
        for (const MirrorBands& b : bands) {
            ASSERT_GT(b.up, 0);
            ASSERT_GT(b.down, 0);
            // The lens stripe moves 2.2 px a degree of tilt: one band grows, the other shrinks.
            EXPECT_NEAR(b.up - b.down, 2 * 2.2 * tilt, 1.0 + 0.3 * std::fabs(tilt));
        }
    }
}

TEST_F(FactoryCameraTest, EdgesWithoutContrastShowNoNumbers)
{
    // No fibre: the edges show the plain background, too flat to be measured.
    ASSERT_EQ(GetGraphicsData(3), 0);
    for (const MirrorBands& b : MeasureMirrorBands()) {
        EXPECT_EQ(b.up, -1);
        EXPECT_EQ(b.down, -1);
    }
}

TEST_F(FactoryCameraTest, FeedPushGetsEachFibreAcrossTheView)
{
    // Faces out of the picture at the press homes, as the fibres lie after loading; the
    // right fibre stays home while the left one is pushed, and the other way round next.
    Load(sim::kDefaultLoadPx);
    SetMotorOn(MOT_PRESS);
    for (uint8_t side : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(side));
        ASSERT_EQ(BacktrackPressMotor(), 0);
        SetMotorOn(MOT_PRESS);
        uint8_t bSide = side;
        ASSERT_EQ(PushFactFibreAcross(bSide), FACT_FEED_ACROSS);
        EXPECT_EQ(bSide, side == 0 ? 1 : 0);
        const sim::Truth truth = Board().world().truth();
        for (int view = 0; view < 2; ++view) {
            const double face = truth.face_px[view][side];
            if (side == 0) {
                EXPECT_GE(face, 623.0);
            } else {
                EXPECT_LE(face, 16.0);
            }
        }
    }
}

}  // namespace
}  // namespace fibertest
