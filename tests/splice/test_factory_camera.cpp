// The factory camera tests against the world's truth: the camera angle read on a fibre
// pushed across the view follows the cameras' rotation, the focus readouts follow the
// focus ratio, the brightness wave test's cladding width is the distance between the
// rims the board draws, the mirror test's band thicknesses follow the illumination tilt,
// and the feed push gets a fibre across on the board.
#include "appfiber_fixture.h"

#include "screens/factory/factcamera.h"
#include "screens/factory/frmfact_test_mirror.h"
#include "core/appdevice.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "sim/render.h"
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
    // The focus motors on the world's sharpest position.
    static void FocusMotorsToTheSharpest()
    {
        SetMotorOn(MOT_ALL);
        for (auto [mask, id] : {std::pair<uint8_t, int>{MOT_XFOCUS, MOT_XFOCUS_ID}, {MOT_YFOCUS, MOT_YFOCUS_ID}}) {
            uint32_t limit = (static_cast<uint32_t>(mask) << 24) | 4000;
            plat::dev_ioctl(GetDeviceFd(PLAT_DEV_MOT), plat::PLAT_MOT_MAXIMUM, &limit);
            const int steps = static_cast<int>(std::lround(sim::kFocusBestSteps - Board().motor(id).position));
            if (steps != 0) {
                ASSERT_EQ(MoveAnyoneMotor(mask, steps), 0);
            }
        }
    }
    struct FocusReadout {
        double read[2];
        double truth[2];
    };
    // The focus readouts of the left fibre lying across the view, averaged over the fibre
    // laid at eighths of a row apart, and the world's ratios.
    static FocusReadout AveragedFocus()
    {
        constexpr int kPlaces = 8;
        FocusReadout r{};
        for (int i = 0; i < kPlaces; ++i) {
            Board().world().remove_fibre(sim::Side::Left);
            sim::FibreDesc d;
            d.load_px = -400.0;
            d.offset_um = {static_cast<double>(i) / kPlaces, static_cast<double>(i) / kPlaces};
            EXPECT_TRUE(Board().world().load_fibre(sim::Side::Left, d));
            const FactCameraFigures f = ReadAcross();
            r.read[0] += f.fXFocus / kPlaces;
            r.read[1] += f.fYFocus / kPlaces;
        }
        const sim::Truth truth = Board().world().truth();
        r.truth[0] = truth.focus_ratio[0];
        r.truth[1] = truth.focus_ratio[1];
        return r;
    }
    // How far beyond the cladding edge the board draws the rim's brightest row at a focus
    // ratio (the defocus blur takes it further out).
    static double RimBeyondEdge(double radius, double ratio)
    {
        sim::render::Look look;
        look.radius_px = radius;
        look.blur_px = sim::kBlurPxPerPercent * std::fabs(ratio - sim::kFocusBestRatio);
        return sim::render::rim_beyond_edge(look);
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
    FocusMotorsToTheSharpest();
    // One readout counts whole profile rows: the stripe's rows over the cladding's, in
    // steps of 1.6 % while the fibre lies on a whole row. Over the fibre laid at eighths
    // of a row the rows average out, and what stays is the readout's own offset (it counts
    // the stripe out to the shadow threshold, below the stripe's half height): measured
    // against the readout at the sharpest position the moves follow the world's ratio.
    const FocusReadout sharp = AveragedFocus();
    for (double move : {-40.0, 40.0, 20.0, -20.0}) {
        SCOPED_TRACE(move);
        Board().world().set_focus_best(sim::Camera::X, sim::kFocusBestSteps + move);
        Board().world().set_focus_best(sim::Camera::Y, sim::kFocusBestSteps + move);
        const FocusReadout now = AveragedFocus();
        for (int view = 0; view < 2; ++view) {
            EXPECT_NEAR(now.read[view] - sharp.read[view], now.truth[view] - sharp.truth[view], 0.3) << view;
        }
    }
}

TEST_F(FactoryCameraTest, BrightnessWaveCladdingIsTheWidthBetweenTheRims)
{
    // The brightness wave test's "Clad=": the screen's own steps on a fresh frame (shadow
    // threshold, then the cladding walked out to the bright maximum beyond each dark
    // border). The board draws the cladding edge at a quarter of full brightness with a
    // diffraction rim just outside it; the readout is the distance between the rims, the
    // world's cladding plus twice the rim's distance from the edge, at the sharpest focus
    // and with the focus moved off (the blur takes the rims further out).
    FocusMotorsToTheSharpest();
    Load(-400.0, false);
    const double radius = sim::FibreDesc{}.cladding_um / 2 / sim::kUmPerPx;
    for (double move : {0.0, -200.0, 200.0}) {
        SCOPED_TRACE(move);
        Board().world().set_focus_best(sim::Camera::X, sim::kFocusBestSteps + move);
        Board().world().set_focus_best(sim::Camera::Y, sim::kFocusBestSteps + move);
        const sim::Truth truth = Board().world().truth();
        for (uint8_t camera : {1, 2}) {
            SCOPED_TRACE(static_cast<int>(camera));
            ASSERT_EQ(GetGraphicsData(camera), 0);
            InitializeFiberStruct();
            ASSERT_EQ(GetShadowBrightEx(camera), 0);
            ASSERT_EQ(GetCladEx(camera, 0), 0);
            const APPFIBER_INFO& left = camera == 1 ? GetFiberStruct()->graX.infL : GetFiberStruct()->graY.infL;
            const float width = left.fCladWidth;
            const float centre = left.fCladCenter;
            const double rim = RimBeyondEdge(radius, truth.focus_ratio[camera - 1]);
            EXPECT_NEAR(width, 2 * (radius + rim), 1.0);
            EXPECT_NEAR(centre, sim::kGrooveRow, 0.5);
        }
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
    // The push runs the press over its whole travel and stops it when the far side of the
    // view shows the fibre: at the motors' real speed, as the board has them. Twenty times
    // faster the travel ended some 40 ms after the fibre crossed, within one stall of the
    // program's look on a loaded host, which then found the motor at the end of its travel.
    Board().speed("motors", 1.0);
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
