// Pictures, profiles, the core-line unit and presence as the cameras deliver them.
#include <cmath>
#include <numbers>

#include "tests/sim/world_fixture.h"

namespace worldtest {
namespace {

using sim::Camera;
using sim::MotorId;
using sim::Side;

// Window the program sends for a view: cladding centres, face columns, shadow level, band.
std::array<uint8_t, 6> Window(double left_row, double right_row, double left_face, double right_face)
{
    return {static_cast<uint8_t>(right_row / 2), static_cast<uint8_t>(left_row / 2),
            static_cast<uint8_t>((620 - right_face) / 2), static_cast<uint8_t>((left_face - 20) / 2), 70, 37};
}

TEST_F(WorldTest, TwoGoodFibresShowAsASplicerSeesThem)
{
    sim::FibreDesc left, right;
    left.eccentricity_um = {0.6, -0.4};
    right.eccentricity_um = {-0.3, 0.2};
    LoadPair(left, right);
    EXPECT_EQ(world.fibre_visible(), (std::array<uint8_t, 4>{1, 1, 1, 1}));

    const std::vector<uint8_t> frame = Grab(Camera::X);
    const sim::Truth truth = world.truth();
    const double core_rows[2] = {sim::kGrooveRow + 0.6, sim::kGrooveRow - 0.3};
    const int cols[2] = {64, 576};
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        const Cut cut = MeasureCut(Column(frame, cols[side]));
        EXPECT_NEAR(cut.background, sim::kDefaultExposure, 4);
        EXPECT_NEAR(cut.width(), 125, 3);
        EXPECT_NEAR(cut.centre(), 240, 2);
        EXPECT_GE(cut.dark_above, 11);
        EXPECT_GE(cut.dark_below, 11);
        EXPECT_LE(cut.darkest, 28);
        EXPECT_TRUE(cut.rim_up);
        EXPECT_TRUE(cut.rim_down);
        EXPECT_NEAR(cut.stripe_ratio() * 100, truth.focus_ratio[0], 3);
        const auto col = Column(frame, cols[side]);
        EXPECT_GT(col[static_cast<int>(cut.centre())], 1.2 * cut.background);
        EXPECT_NEAR(cut.core_row, core_rows[side], 0.4);

        // The unit's core line runs through the core the picture shows.
        const sim::CoreLine kb = world.core_line(Camera::X, Window(cut.centre(), cut.centre(), truth.face_px[0][0],
                                                                   truth.face_px[0][1]));
        EXPECT_NEAR(kb[2 * side] + kb[2 * side + 1] * cols[side], cut.core_row, 0.6);
    }
    // Dirt-free end faces: the profile along the picture is dark in the fibres, bright in the gap,
    // switching at the faces.
    std::vector<uint8_t> along(kFrameWidth);
    ASSERT_TRUE(world.profile(8, 0, along));
    const uint8_t top = *std::max_element(along.begin(), along.end());
    for (int c = 16; c < 624; ++c) {
        const bool in_fibre = c < truth.face_px[0][0] - 2 || c > truth.face_px[0][1] + 2;
        const bool in_gap = c > truth.face_px[0][0] + 2 && c < truth.face_px[0][1] - 2;
        if (in_fibre) {
            EXPECT_LT(along[c], 0.6 * top) << c;
        }
        if (in_gap) {
            EXPECT_GT(along[c], 0.6 * top) << c;
        }
    }
    // The vertical profiles are the picture's own columns.
    std::vector<uint8_t> down(kFrameHeight);
    for (int index : {0, 1, 2, 3}) {
        ASSERT_TRUE(world.profile(index, 100 + 100 * index, down));
        EXPECT_EQ(down, Column(frame, 100 + 100 * index));
    }
    EXPECT_LT(world.mean_brightness(Camera::X), 165);
}

TEST_F(WorldTest, ProfilesRefuseBadRequests)
{
    std::vector<uint8_t> buf(kFrameWidth);
    EXPECT_FALSE(world.profile(10, 0, buf));
    EXPECT_FALSE(world.profile(-1, 0, buf));
    EXPECT_FALSE(world.profile(0, kFrameWidth, buf));
    std::vector<uint8_t> shortbuf(kFrameHeight);
    EXPECT_FALSE(world.profile(9, 0, shortbuf));
    EXPECT_TRUE(world.profile(4, 0, shortbuf));
}

// Each motor moves what it moves, by the documented scale and sign, and nothing else.
TEST_F(WorldTest, MotorsMoveTheScale)
{
    const sim::FibreDesc d;
    LoadPair(d, d);
    struct Case {
        MotorId motor;
        double steps;
        double left_face, right_face;   // change of the end-face columns (both views)
        double x_offset, y_offset;      // change of the cladding offset left - right
        double x_ratio;                 // change of the X focus ratio (percent)
    };
    const Case cases[] = {
        {MotorId::LeftPress, 50, 50 / sim::kPressStepsPerPx, 0, 0, 0, 0},
        {MotorId::RightPress, 50, 0, -50 / sim::kPressStepsPerPx, 0, 0, 0},
        {MotorId::XAlign, 100, 0, 0, 100 / sim::kAlignStepsPerPx, 0, 0},
        {MotorId::YAlign, 100, 0, 0, 0, -100 / sim::kAlignStepsPerPx, 0},
        {MotorId::XFocus, -100, 0, 0, 0, 0, 100 / sim::kFocusStepsPerPercent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.motor));
        LoadPair(d, d);
        world.set_motor_steps(MotorId::XAlign, 0);
        world.set_motor_steps(MotorId::YAlign, 0);
        const sim::Truth before = world.truth();
        const double base = c.motor == MotorId::LeftPress || c.motor == MotorId::RightPress ? ParkSteps(d)
                            : c.motor == MotorId::XFocus ? sim::kFocusBestSteps
                                                         : 0.0;
        world.set_motor_steps(c.motor, base + c.steps);
        const sim::Truth after = world.truth();
        for (int v = 0; v < 2; ++v) {
            EXPECT_NEAR(after.face_px[v][0] - before.face_px[v][0], c.left_face, 1e-9);
            EXPECT_NEAR(after.face_px[v][1] - before.face_px[v][1], c.right_face, 1e-9);
        }
        EXPECT_NEAR(after.cladding_offset_um[0] - before.cladding_offset_um[0], c.x_offset * sim::kUmPerPx, 1e-9);
        EXPECT_NEAR(after.cladding_offset_um[1] - before.cladding_offset_um[1], c.y_offset * sim::kUmPerPx, 1e-9);
        EXPECT_NEAR(after.focus_ratio[0] - before.focus_ratio[0], c.x_ratio, 1e-9);
    }
}

TEST_F(WorldTest, FibresAppearOnceTheirFacesReachThePicture)
{
    const sim::FibreDesc d;
    world.load_fibre(Side::Left, d);
    world.load_fibre(Side::Right, d);
    EXPECT_EQ(world.fibre_visible(), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    // Left face at column 15, then 16; the right one stays behind.
    const double at_edge = d.load_px + 16 - sim::kDefaultElectrodeColumn;
    world.set_motor_steps(MotorId::LeftPress, (at_edge - 1) * sim::kPressStepsPerPx);
    EXPECT_EQ(world.fibre_visible(), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    world.set_motor_steps(MotorId::LeftPress, at_edge * sim::kPressStepsPerPx);
    EXPECT_EQ(world.fibre_visible(), (std::array<uint8_t, 4>{0, 1, 0, 1}));
    // Pushed on until its face reaches column 623 it fills the right part as well, which
    // the board reports as a fibre there (it tells the parts apart, not the fibres).
    world.set_motor_steps(MotorId::LeftPress, (at_edge + 606) * sim::kPressStepsPerPx);
    EXPECT_EQ(world.fibre_visible(), (std::array<uint8_t, 4>{0, 1, 0, 1}));
    world.set_motor_steps(MotorId::LeftPress, (at_edge + 607) * sim::kPressStepsPerPx);
    EXPECT_EQ(world.fibre_visible(), (std::array<uint8_t, 4>{1, 1, 1, 1}));
    world.set_motor_steps(MotorId::LeftPress, at_edge * sim::kPressStepsPerPx);
    // A fibre lying far off the picture's rows is not seen in that view.
    world.set_motor_steps(MotorId::XAlign, 4000);
    EXPECT_EQ(world.fibre_visible(), (std::array<uint8_t, 4>{0, 0, 0, 1}));
    world.remove_fibre(Side::Left);
    EXPECT_FALSE(world.fibre_loaded(Side::Left));
    EXPECT_EQ(world.fibre_visible(), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

// The front monitor's mirrored read-out turns the whole scene: fibres, faces, arc and dust
// alike, so that a column and its mirror image add up to the picture width; the presence
// bytes and the core-line unit see the left fibre on the picture's right.
TEST_F(WorldTest, MirroredReadOutTurnsTheWholeScene)
{
    world.set_noise(0);
    sim::TrueValues truth = world.true_values();
    truth.camera[0].arc_column = 345;
    truth.camera[0].specks.push_back({120, 60, 3, 0.8});
    ASSERT_TRUE(world.set_true_values(truth));
    sim::FibreDesc left, right;
    left.tilt_deg = {0.3, 0};
    right.offset_um = {9, 0};
    LoadPair(left, right, 90);
    world.set_motor_steps(MotorId::LeftPress, ParkSteps(left, 200));   // the faces off-centre
    const std::vector<uint8_t> standard = Grab(Camera::X);
    const sim::Truth t = world.truth();
    world.arc_start(1000, 1000);
    const std::vector<uint8_t> glowing = Grab(Camera::X);
    world.arc_stop();

    world.set_mirrored(true);
    const std::vector<uint8_t> mirrored = Grab(Camera::X);
    world.arc_start(1000, 1000);
    const std::vector<uint8_t> mirrored_glowing = Grab(Camera::X);
    world.arc_stop();
    int worst = 0, worst_glow = 0;
    for (int r = 0; r < kFrameHeight; ++r) {
        for (int c = 1; c < kFrameWidth; ++c) {
            const int at = r * kFrameWidth, from = r * kFrameWidth + kFrameWidth - c;
            worst = std::max(worst, std::abs(int(mirrored[at + c]) - int(standard[from])));
            worst_glow = std::max(worst_glow, std::abs(int(mirrored_glowing[at + c]) - int(glowing[from])));
        }
    }
    EXPECT_LE(worst, 1);
    EXPECT_LE(worst_glow, 1);
    // The speck sits mirrored; the truth keeps the standard columns.
    EXPECT_LT(mirrored[60 * kFrameWidth + 520], 0.5 * mirrored[60 * kFrameWidth + 500]);
    EXPECT_EQ(world.truth().face_px, t.face_px);

    // The left fibre alone, pushed into the picture: the board reports it in the right part.
    world.remove_fibre(Side::Right);
    EXPECT_EQ(world.fibre_visible(), (std::array<uint8_t, 4>{1, 0, 1, 0}));
    world.load_fibre(Side::Right, right);
    world.set_motor_steps(MotorId::RightPress, ParkSteps(right, 90));
    // The unit's left line (picture left) is the right fibre's, its right line the left fibre's,
    // with the slope turned.
    const double left_face = kFrameWidth - world.truth().face_px[0][1];
    const double right_face = kFrameWidth - world.truth().face_px[0][0];
    const sim::CoreLine kb = world.core_line(Camera::X, Window(249, 240, left_face, right_face));
    const double k = std::tan(0.3 * std::numbers::pi / 180);
    EXPECT_NEAR(kb[0] + kb[1] * 100, 249, 0.6);
    EXPECT_NEAR(kb[3], -k, 1e-3);
    EXPECT_NEAR(kb[2] + kb[3] * (kFrameWidth - 345), 240, 0.6);
}

TEST_F(WorldTest, ImplausibleFibresAreRefused)
{
    sim::FibreDesc no_cladding, core_fills_it, bad_angle, far_off;
    no_cladding.cladding_um = 0;
    core_fills_it.core_um = 125;
    bad_angle.cleave_deg[1] = std::nan("");
    far_off.offset_um[0] = 1e9;
    for (const sim::FibreDesc& d : {no_cladding, core_fills_it, bad_angle, far_off}) {
        EXPECT_FALSE(world.load_fibre(Side::Left, d));
        EXPECT_FALSE(world.fibre_loaded(Side::Left));
    }
    EXPECT_TRUE(world.load_fibre(Side::Left, sim::FibreDesc{}));
}

TEST_F(WorldTest, CoreLineUnitFindsOnlyCoresInsideItsWindow)
{
    sim::FibreDesc left, right;
    left.tilt_deg = {0.2, 0};
    right.offset_um = {8, 0};
    LoadPair(left, right);
    const sim::Truth t = world.truth();
    // Right window 40 rows off the right fibre: that fibre is not found.
    const sim::CoreLine kb = world.core_line(Camera::X, Window(240, 288, t.face_px[0][0], t.face_px[0][1]));
    const double k = std::tan(0.2 * 3.14159265358979 / 180);
    EXPECT_NEAR(kb[1], k, 1e-3);
    EXPECT_NEAR(kb[0] + kb[1] * sim::kDefaultElectrodeColumn, 240, 0.6);
    EXPECT_FLOAT_EQ(kb[2], 288.0f);
    EXPECT_FLOAT_EQ(kb[3], 0.0f);
    const sim::CoreLine ok = world.core_line(Camera::X, Window(240, 248, t.face_px[0][0], t.face_px[0][1]));
    EXPECT_NEAR(ok[2], 248, 0.6);
}

// Exposure and LED set the background; defocus widens the stripe and blurs the edges.
TEST_F(WorldTest, LightAndFocusShapeThePicture)
{
    const sim::FibreDesc d;
    LoadPair(d, d);
    world.set_noise(0);
    world.set_exposure(Camera::X, 100);
    EXPECT_NEAR(MeasureCut(Column(Grab(Camera::X), 64)).background, 100, 1);
    world.set_led(64, 127);
    EXPECT_NEAR(MeasureCut(Column(Grab(Camera::X), 64)).background, 100 * 64 / 127.0, 1);
    world.set_led(127, 127);

    const Cut sharp = MeasureCut(Column(Grab(Camera::X), 64));
    world.set_motor_steps(MotorId::XFocus, sim::kFocusBestSteps - 10 * sim::kFocusStepsPerPercent);
    const Cut wide = MeasureCut(Column(Grab(Camera::X), 64));
    EXPECT_NEAR((wide.stripe_ratio() - sharp.stripe_ratio()) * 100, 10, 2);
    auto steepest = [](const std::vector<uint8_t>& v, int from, int to) {
        int best = 0;
        for (int r = from; r < to; ++r) best = std::max(best, std::abs(v[r + 1] - v[r]));
        return best;
    };
    const auto col_sharp = Column(Grab(Camera::Y), 64);  // Y keeps its best focus
    const auto col_blur = Column(Grab(Camera::X), 64);
    EXPECT_GT(steepest(col_sharp, 160, 190), 1.5 * steepest(col_blur, 160, 190));
}

struct FaceCase {
    double from_axis;              // left face parked this far before the electrode axis
    std::array<double, 2> cleave;  // degrees per view
    std::array<double, 2> tilt;
    double slope;                  // face columns per row the X view must show
};

// Over five consecutive frames the digitiser samples every line at evenly spread phases, so the
// mean first bright column of each row follows the face to a fraction of a pixel; the face leans
// by its cleave, and a square cleave stays square to a tilted fibre's axis.
TEST_F(WorldTest, EndFacesShowTheirSubPixelPositionAndLean)
{
    const double deg = std::numbers::pi / 180;
    const FaceCase cases[] = {
        {121.0, {0, 0}, {0, 0}, 0.0},
        {121.3, {0.1, 0}, {0, 0}, std::tan(0.1 * deg)},
        {120.55, {-0.4, 2}, {0, 0}, std::tan(-0.4 * deg)},
        {121.8, {3, -1}, {0, 0}, std::tan(3 * deg)},
        {121.2, {0, 0}, {0.5, -0.3}, -std::tan(0.5 * deg)},
        {120.9, {0, 0}, {-1.0, 0.6}, std::tan(1.0 * deg)},
    };
    constexpr int kFrames = 5;
    for (const FaceCase& c : cases) {
        SCOPED_TRACE(c.from_axis);
        sim::FibreDesc d;
        d.cleave_deg = c.cleave;
        d.tilt_deg = c.tilt;
        world.remove_fibre(Side::Left);
        world.load_fibre(Side::Left, d);
        world.set_motor_steps(MotorId::LeftPress, ParkSteps(d, c.from_axis));
        world.set_motor_steps(MotorId::XFocus, sim::kFocusBestSteps);
        const double face = world.truth().face_px[0][0];
        const double axis = sim::kGrooveRow + std::tan(c.tilt[0] * deg) * (face - sim::kDefaultElectrodeColumn);
        std::vector<int> rows;
        for (int y = 30; y <= 50; ++y) {
            rows.push_back(static_cast<int>(std::lround(axis)) - y);
            rows.push_back(static_cast<int>(std::lround(axis)) + y);
        }
        std::vector<double> mean(rows.size());
        for (int n = 0; n < kFrames; ++n) {
            const std::vector<uint8_t> frame = Grab(Camera::X);
            const int start = static_cast<int>(face) - 20;
            for (size_t i = 0; i < rows.size(); ++i) {
                const uint8_t* line = frame.data() + rows[i] * kFrameWidth;
                const double mid = (line[start] + line[start + 40]) / 2.0;
                int col = start;
                while (col < start + 40 && line[col] <= mid) {
                    ++col;
                }
                mean[i] += col / static_cast<double>(kFrames);
            }
        }
        // Half the light at the face line; the first brighter pixel lies half a column beyond, the
        // five phases leaving a fifth of a column to the mean and the noise rarely one frame more.
        double sy = 0, sr = 0, sry = 0, srr = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const double r = rows[i] - axis;
            EXPECT_NEAR(mean[i], face + c.slope * r + 0.5, 0.25) << "row " << rows[i];
            sy += mean[i];
            sr += r;
            sry += r * mean[i];
            srr += r * r;
        }
        const double n = static_cast<double>(rows.size());
        EXPECT_NEAR((n * sry - sr * sy) / (n * srr - sr * sr), c.slope, 0.0015);
    }
}

}  // namespace
}  // namespace worldtest
