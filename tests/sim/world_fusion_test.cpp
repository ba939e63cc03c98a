// The arc: glow, cleaning, melt-back, and the joint a fuse leaves with its true loss.
#include <cmath>
#include <cstdio>

#include "tests/sim/world_fixture.h"

namespace worldtest {
namespace {

using sim::Camera;
using sim::JointState;
using sim::MotorId;
using sim::Side;

class FusionTest : public WorldTest {
protected:
    // A fuse as the splice runs it: a short prefuse, the left fibre pushed through the gap by
    // `push_beyond` px past contact, then the fuse value for the rest of the arc.
    void Fuse(int value, int fuse_ms, double push_beyond)
    {
        const int prefuse_ms = 200;
        world.arc_start(400, prefuse_ms + fuse_ms);
        clock.advance_ms(prefuse_ms);
        const sim::Truth t = world.truth();
        const double left = world_left_steps + (t.gap_px + push_beyond) * sim::kPressStepsPerPx;
        // The motor runs in steps of 1 px, a few ms each.
        for (double s = world_left_steps; s < left; s += 1) {
            world.set_motor_steps(MotorId::LeftPress, s);
            clock.advance_ms(1);
        }
        world.set_motor_steps(MotorId::LeftPress, left);
        world.arc_set_value(value);
        clock.advance_ms(fuse_ms + 10);
        ASSERT_FALSE(world.arc_status().burning);
    }

    void Park(const sim::FibreDesc& l, const sim::FibreDesc& r, double from_axis = 8)
    {
        LoadPair(l, r, from_axis);
        world_left_steps = ParkSteps(l, from_axis);
    }

    double world_left_steps = 0;
};

// A plain fibre whose core lies `um` below its cladding axis in view X.
sim::FibreDesc Eccentric(double um)
{
    sim::FibreDesc d;
    d.eccentricity_um = {um, 0};
    return d;
}

// A plain fibre whose cladding lies `um` below the groove's axis in view X.
sim::FibreDesc Lower(double um)
{
    sim::FibreDesc d;
    d.offset_um = {um, 0};
    return d;
}

// Cladding width at a column, measured on a noise-free X picture.
int WidthAt(const std::vector<uint8_t>& frame, int col) { return MeasureCut(Column(frame, col)).width(); }

TEST_F(FusionTest, ArcEnergyAndOverlapDecideTheJoint)
{
    struct Case {
        const char* name;
        int value, fuse_ms;
        double push_beyond;
        JointState joint;
    };
    const Case cases[] = {
        {"good", 1000, 2000, 10, JointState::Good},
        {"weak arc leaves a void", 1000, 700, 10, JointState::Void},
        {"strong arc thins", 1500, 2600, 10, JointState::Thin},
        {"long push bulges", 1000, 2000, 50, JointState::Fat},
        {"short push stays apart", 1000, 2000, -12, JointState::Unfused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sim::FibreDesc d;
        Park(d, d);
        world.set_noise(0);
        Fuse(c.value, c.fuse_ms, c.push_beyond);
        const sim::Truth t = world.truth();
        EXPECT_EQ(t.joint, c.joint) << sim::to_string(t.joint);

        const auto frame = Grab(Camera::X);
        std::vector<uint8_t> along(kFrameWidth);
        ASSERT_TRUE(world.profile(8, 0, along));
        const int bright = static_cast<int>(std::count_if(
            along.begin() + 16, along.begin() + 624, [&](uint8_t v) { return v > 0.6 * sim::kDefaultExposure; }));
        if (c.joint == JointState::Unfused) {
            // The gap stays open and bright.
            EXPECT_GT(t.gap_px, 5);
            EXPECT_GT(bright, 5);
            EXPECT_GT(t.loss_db, 0.3);
            continue;
        }
        EXPECT_EQ(bright, 0) << "the fibre runs on through the joint";
        // The faces met halfway between where they ended up.
        const int col = std::clamp(static_cast<int>(std::lround((t.face_px[0][0] + t.face_px[0][1]) / 2)), 0,
                                   kFrameWidth - 1);
        const int far = WidthAt(frame, 64);
        const int at = WidthAt(frame, col);
        EXPECT_NEAR(at - far, t.joint_width_change_px, 2.0);
        if (c.joint == JointState::Fat) {
            EXPECT_GT(at - far, 4);
        }
        if (c.joint == JointState::Thin) {
            EXPECT_LT(at - far, -4);
        }
        if (c.joint == JointState::Good) {
            EXPECT_LT(t.loss_db, 0.02);
        }
        if (c.joint == JointState::Void) {
            // The core band is dark at the joint, bright away from it.
            const Cut away = MeasureCut(Column(frame, 64));
            const auto cut = Column(frame, col);
            EXPECT_LT(cut[240], 0.5 * away.background);
            EXPECT_GT(t.loss_db, 0.2);
        }
    }
}

// The joint a good fuse leaves, from what the fibres bring to it: surface tension draws the
// claddings into line and the cores ride along, so aligned eccentric cores end offset and a
// cladding step shrinks; the true loss follows from the joint's core offset, tilt and mode fields.
TEST_F(FusionTest, SurfaceTensionAlignsTheCladdingsAndTheLossFollowsTheJoint)
{
    struct Case {
        const char* name;
        sim::FibreDesc left, right;
        double self_alignment;
        double pre_core_x;             // core offset before the fuse, um
        double joint_lo, joint_hi;     // core offset the joint keeps, um
        double loss_lo, loss_hi;       // true loss, dB
    };
    const sim::FibreDesc plain;
    const sim::FibreDesc eccentric = Eccentric(1.0);
    const sim::FibreDesc lower = Lower(1.0);   // its cladding 1 um lower: the cores meet in line
    const sim::FibreDesc step = Lower(2.0);
    sim::FibreDesc tilted = plain;
    tilted.tilt_deg = {0.3, 0};
    sim::FibreDesc bend_insensitive = plain;
    bend_insensitive.kind = sim::FibreKind::BI;
    // Loss of a lateral offset d between two single-mode fields (SM: 9.3 um) and of the mode
    // fields 9.3 / 8.6 um alone, from the Gaussian-beam coupling.
    const double w = 9.3 / 2;
    auto offset_db = [&](double d) { return 10 * std::log10(std::exp(1.0)) * d * d / (w * w); };
    const double w2 = 8.6 / 2;
    const double mismatch_db = -20 * std::log10(2 * w * w2 / (w * w + w2 * w2));
    const Case cases[] = {
        {"concentric cores aligned", plain, plain, 1.0, 0.0, -0.01, 0.01, 0.0, 0.002},
        // A nominal fuse relaxes a cladding step to about e^-1.
        {"eccentric cores aligned", eccentric, lower, 1.0, 0.0, 0.5, 0.75, offset_db(0.5), offset_db(0.75)},
        {"cladding step 2 um", plain, step, 1.0, -2.0, -1.0, -0.5, offset_db(0.5), offset_db(1.0)},
        {"cladding step without surface tension", plain, step, 0.0, -2.0, -2.01, -1.99, offset_db(1.99),
         offset_db(2.01)},
        {"tilt 0.3 deg", tilted, plain, 1.0, 0.0, -0.05, 0.05, 0.02, 0.05},
        {"mode-field mismatch 9.3 / 8.6", plain, bend_insensitive, 1.0, 0.0, -0.01, 0.01, mismatch_db - 0.001,
         mismatch_db + 0.001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::TrueValues tv = world.true_values();
        tv.self_alignment = c.self_alignment;
        ASSERT_TRUE(world.set_true_values(tv));
        Park(c.left, c.right);
        EXPECT_NEAR(world.truth().core_offset_um[0], c.pre_core_x, 0.05);
        Fuse(1000, 2000, 10);
        const sim::Truth t = world.truth();
        ASSERT_EQ(t.joint, JointState::Good);
        std::printf("%-40s core offset before %5.2f um, joint %6.3f um (cladding %6.3f um), true loss %.4f dB\n",
                    c.name, c.pre_core_x, t.joint_step_um[0], t.joint_cladding_offset_um[0], t.loss_db);
        EXPECT_GE(t.joint_step_um[0], c.joint_lo);
        EXPECT_LE(t.joint_step_um[0], c.joint_hi);
        EXPECT_GE(t.loss_db, c.loss_lo);
        EXPECT_LE(t.loss_db, c.loss_hi);
    }
    // More arc energy draws a step further into line.
    Park(plain, step);
    Fuse(1000, 1200, 10);
    const double short_fuse = world.truth().joint_step_um[0];
    Park(plain, step);
    Fuse(1000, 3000, 10);
    EXPECT_LT(std::abs(world.truth().joint_step_um[0]), 0.6 * std::abs(short_fuse));
}

// After the fuse the core-line unit, given the window of the fibres as they lay before the
// arc, reads the step the joint keeps where the cores meet: surface tension moves the ends,
// and the rigid glass outside the hot zone carries that move across the view.
TEST_F(FusionTest, CoreLineUnitReadsTheJointAfterTheFuse)
{
    struct Case {
        const char* name;
        sim::FibreDesc left, right;
    };
    const Case cases[] = {
        {"eccentric cores aligned", Eccentric(1.5), Lower(1.5)},   // the cores meet in line
        {"cladding step 2 um", sim::FibreDesc{}, Lower(2.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Park(c.left, c.right);
        const sim::Truth before = world.truth();
        const auto& line = before.core_line[0];
        const double left_face = before.face_px[0][0];
        const double right_face = before.face_px[0][1];
        const double left_clad = line[0] + line[1] * left_face - c.left.eccentricity_um[0] / sim::kUmPerPx;
        const double right_clad = line[2] + line[3] * right_face - c.right.eccentricity_um[0] / sim::kUmPerPx;
        Fuse(1000, 2000, 10);
        const sim::Truth t = world.truth();
        ASSERT_EQ(t.joint, JointState::Good);
        const sim::CoreLine kb = world.core_line(Camera::X, UnitWindow(left_clad, right_clad, left_face, right_face));
        const double read = (kb[0] + kb[1] * right_face) - (kb[2] + kb[3] * right_face);
        const double joint = t.joint_step_um[0] / sim::kUmPerPx;
        std::printf("%-24s core step before %5.2f px, in the joint %5.2f px, read by the unit %5.2f px\n", c.name,
                    before.core_offset_um[0] / sim::kUmPerPx, joint, read);
        EXPECT_GT(std::abs(joint - before.core_offset_um[0] / sim::kUmPerPx), 0.5) << "the fuse moved the cores";
        // Bins reaching into the joint, where the cores blend, are left out: the line keeps
        // the whole step, not one pulled towards the other core.
        EXPECT_NEAR(read, joint, 0.08);
    }
}

TEST_F(FusionTest, GlowIsCentredOnTheElectrodeAndGrowsWithTheArc)
{
    const sim::FibreDesc d;
    LoadPair(d, d);
    world.set_electrode_column(Camera::X, 300);
    world.set_electrode_column(Camera::Y, 340);
    const int before = world.mean_brightness(Camera::X);
    world.arc_start(300, 150);   // a weak cleaning arc
    EXPECT_GE(world.mean_brightness(Camera::X), 1.5 * before);
    EXPECT_GE(world.mean_brightness(Camera::Y), 1.5 * before);
    clock.advance_ms(200);
    EXPECT_FALSE(world.arc_status().burning);
    EXPECT_NEAR(world.mean_brightness(Camera::X), before, 2);

    double glow_at[2] = {0, 0};
    for (int value : {600, 1200}) {
        world.set_exposure(Camera::X, 9);
        world.set_exposure(Camera::Y, 9);
        world.arc_start(value, 3000);
        for (Camera cam : {Camera::X, Camera::Y}) {
            SCOPED_TRACE(static_cast<int>(cam));
            // Column means over the upper cladding band; the bright-weighted centre of the columns
            // above 0.45 x (max + min) lies on the electrode.
            const auto frame = Grab(cam);
            std::vector<double> mean(kFrameWidth, 0);
            for (int c = 0; c < kFrameWidth; ++c) {
                for (int r = 185; r < 215; ++r) mean[c] += frame[r * kFrameWidth + c];
                mean[c] /= 30;
            }
            const double hi = *std::max_element(mean.begin(), mean.end());
            const double lo = *std::min_element(mean.begin(), mean.end());
            double sum = 0, weight = 0;
            for (int c = 0; c < kFrameWidth; ++c) {
                if (mean[c] > 0.45 * (hi + lo)) {
                    sum += c * mean[c];
                    weight += mean[c];
                }
            }
            EXPECT_NEAR(sum / weight, cam == Camera::X ? 300 : 340, 3);
            EXPECT_GT(hi, glow_at[static_cast<int>(cam)] + 10);
            glow_at[static_cast<int>(cam)] = hi;
        }
        world.arc_stop();
    }
}

// Arcs on fibres apart burn loose dirt off and melt the faces back more with a stronger arc.
TEST_F(FusionTest, ArcCleansAndMeltsBackFacesApart)
{
    sim::FibreDesc dusty;
    dusty.dirt = 4;
    sim::FibreDesc stuck = dusty;
    stuck.dirt_sticks = true;
    LoadPair(dusty, stuck, 50);
    world.set_noise(0);
    auto specks = [&](int col0, int col1) {
        const auto frame = Grab(Camera::X);
        int dark = 0;
        for (int c = col0; c < col1; ++c)
            for (int r = 230; r < 250; ++r) dark += frame[r * kFrameWidth + c] < 150;
        return dark;
    };
    const int left0 = specks(270 - 50, 270 - 10), right0 = specks(370 + 10, 370 + 50);
    EXPECT_GT(left0, 0);
    EXPECT_GT(right0, 0);
    const sim::Truth before = world.truth();
    world.arc_start(1000, 1000);
    clock.advance_ms(1000);
    const sim::Truth after = world.truth();
    EXPECT_EQ(specks(270 - 50, 270 - 10), 0);
    EXPECT_GT(specks(370 + 10, 370 + 50), 0);
    const double back = (after.gap_px - before.gap_px) / 2;
    EXPECT_GT(back, 2);
    EXPECT_EQ(after.joint, JointState::None) << "faces 100 px apart do not count as a failed fuse";
    world.arc_start(1500, 1000);
    clock.advance_ms(1000);
    EXPECT_GT((world.truth().gap_px - after.gap_px) / 2, back);
}

// Thin and cold air take drive from the discharge: the arc column's heat on the glass
// follows the square root of the air's density (p / T) and cold electrode tips lose more
// as T_cal / T. Near the calibration climate that is a straight line of about 53.2 drive
// values a kPa and 9.0 a degree; away from it the board loses more than the line says.
TEST_F(FusionTest, ThinAndColdAirTakeDriveFromTheDischarge)
{
    struct Case {
        double kpa, celsius;
        double lost;   // drive values the air takes from a discharge
    };
    const Case cases[] = {
        {101.3, 25, 0.0},     {100.3, 25, 53.3},   {102.3, 25, -53.1}, {101.3, 24, 9.0},
        {101.3, 26, -8.9},    {85.0, 25, 905.3},   {70.0, 25, 1818.9}, {101.3, 0, 256.1},
        {101.3, 40, -125.2},  {70.0, 0, 2156.4},   {101.3, -20, 515.6}, {120.0, 25, -952.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kpa << " kPa, " << c.celsius << " C");
        world.set_climate(c.celsius, c.kpa);
        EXPECT_NEAR(4000 - world.effective_arc_value(4000), c.lost, 0.3);
        // Strength scales the drive, the air's loss stays.
        sim::TrueValues worn = world.true_values();
        worn.arc_strength = 0.85;
        ASSERT_TRUE(world.set_true_values(worn));
        EXPECT_NEAR(0.85 * 4000 - world.effective_arc_value(4000), c.lost, 0.3);
        worn.arc_strength = 1.0;
        ASSERT_TRUE(world.set_true_values(worn));
    }
    // The loss per kPa and per degree at the calibration climate.
    auto lost = [&](double kpa, double celsius) {
        world.set_climate(celsius, kpa);
        return 4000 - world.effective_arc_value(4000);
    };
    const double cal = sim::kCalibrationKpa;
    EXPECT_NEAR((lost(cal - 0.1, 25) - lost(cal + 0.1, 25)) / 0.2, 53.2, 0.1);
    EXPECT_NEAR((lost(cal, 24.9) - lost(cal, 25.1)) / 0.2, 9.0, 0.05);
    // Away from it the straight line falls short.
    EXPECT_NEAR(lost(70.0, 25) - 53.2 * (cal - 70.0), 153.7, 0.5);
    EXPECT_NEAR(lost(cal, 0) - 9.0 * 25, 31.1, 0.5);
}

// The calibration's second arc burns each face back by the melt-back the board names for
// its drive value, whether the arc is looked at once at its end or every 10 ms: the faces
// recede out of the heat while they melt.
TEST_F(FusionTest, MeltBackOfTheCalibrationArcDoesNotDependOnHowOftenItIsLookedAt)
{
    const double value = world.calibration_arc_value(sim::kCalibrationBackPx);
    for (const double look_ms : {10.0, 1.0 * sim::kCalibrationArcMs}) {
        LoadPair(sim::FibreDesc{}, sim::FibreDesc{}, sim::kCalibrationFaceGapPx / 2);
        const double gap0 = world.truth().gap_px;
        world.arc_start(static_cast<int>(std::lround(value)), sim::kCalibrationArcMs);
        for (double t = 0; t < sim::kCalibrationArcMs; t += look_ms) {
            clock.advance_ms(look_ms);
            (void)world.truth();
        }
        ASSERT_FALSE(world.arc_status().burning);
        // The value is rounded to a whole drive value, about 1/32 px.
        EXPECT_NEAR((world.truth().gap_px - gap0) / 2, sim::kCalibrationBackPx, 0.05) << "looked at every " << look_ms
                                                                                     << " ms";
    }
}

}  // namespace
}  // namespace worldtest
