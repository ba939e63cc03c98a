// The camera board's core-line unit reads the picture: its line against the core line the
// world knows, over focus, noise and camera rotation, and for each kind of fibre.
#include <cmath>
#include <cstdio>

#include "tests/sim/world_fixture.h"

namespace worldtest {
namespace {

using sim::Camera;
using sim::MotorId;

class CoreUnitTest : public WorldTest {
protected:
    // Worst error of the unit's lines in view X over `frames` pictures: rows at the faces
    // (where the splice compares the cores) and slope.
    struct Error {
        double row = 0, slope = 0;
        bool found = true;
    };
    Error Measure(int frames)
    {
        Error e;
        for (int n = 0; n < frames; ++n) {
            const sim::Truth t = world.truth();
            const auto& truth = t.core_line[0];
            // The program centres the window on the claddings it measured; here, the true ones.
            const double left_clad = truth[0] + truth[1] * 160 - world_ecc[0];
            const double right_clad = truth[2] + truth[3] * 480 - world_ecc[1];
            const sim::CoreLine kb =
                world.core_line(Camera::X, UnitWindow(left_clad, right_clad, t.face_px[0][0], t.face_px[0][1]));
            for (int s = 0; s < 2; ++s) {
                const double face = t.face_px[0][s];
                if (kb[2 * s + 1] == 0.0f && std::abs(kb[2 * s] - (s == 0 ? left_clad : right_clad)) < 2) e.found = false;
                const double got = kb[2 * s] + kb[2 * s + 1] * face;
                const double want = truth[2 * s] + truth[2 * s + 1] * face;
                e.row = std::max(e.row, std::abs(got - want));
                e.slope = std::max(e.slope, std::abs(kb[2 * s + 1] - truth[2 * s + 1]));
            }
        }
        return e;
    }
    std::array<double, 2> world_ecc{};
};

TEST_F(CoreUnitTest, ReadsTheCoreTheFrameShowsOverFocusNoiseAndRotation)
{
    struct Case {
        double focus_percent;   // away from the sharpest picture
        double noise;
        double rotation_deg;
        double row_limit;       // px at the faces
    };
    const Case cases[] = {
        {0, 0, 0, 0.05},   {0, 1, 0, 0.1},    {0, 2, 0, 0.15},  {0, 4, 0, 0.3},
        {5, 1, 0, 0.1},    {-5, 1, 0, 0.1},   {10, 1, 0, 0.2},  {-10, 1, 0, 0.2},
        {0, 1, 0.1, 0.1},  {0, 1, 0.5, 0.1},  {0, 1, -1.0, 0.15}, {8, 2, 0.5, 0.3},
    };
    sim::FibreDesc left, right;
    left.eccentricity_um = {0.6, -0.4};
    right.eccentricity_um = {-0.3, 0.2};
    // Slightly aslant, so that a line the unit did not find (slope 0) stands out.
    left.tilt_deg = {0.2, 0};
    right.tilt_deg = {-0.15, 0};
    world_ecc = {0.6, -0.3};
    std::printf("focus %%  noise  rotation   worst row error (px)  worst slope error\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.focus_percent << "% " << c.noise << " grey " << c.rotation_deg << " deg");
        sim::TrueValues tv = world.true_values();
        tv.noise_sigma = c.noise;
        tv.camera[0].rotation_deg = c.rotation_deg;
        ASSERT_TRUE(world.set_true_values(tv));
        LoadPair(left, right);
        world.set_motor_steps(MotorId::XFocus, sim::kFocusBestSteps - c.focus_percent * sim::kFocusStepsPerPercent);
        const Error e = Measure(5);
        std::printf("%6.1f  %5.1f  %7.2f   %10.3f            %10.5f\n", c.focus_percent, c.noise, c.rotation_deg, e.row,
                    e.slope);
        EXPECT_TRUE(e.found);
        EXPECT_LE(e.row, c.row_limit);
        EXPECT_LE(e.slope, 0.002);
    }
}

// Every kind's core, the wide faint one of multimode fibre too, is found where it lies.
TEST_F(CoreUnitTest, FindsTheCoreOfEveryKind)
{
    for (const sim::FibreKind kind : {sim::FibreKind::SM, sim::FibreKind::MM, sim::FibreKind::DS, sim::FibreKind::NZ,
                                      sim::FibreKind::BI}) {
        SCOPED_TRACE(sim::to_string(kind));
        sim::FibreDesc left, right;
        left.kind = right.kind = kind;
        left.eccentricity_um = {0.8, 0};
        right.eccentricity_um = {-0.5, 0};
        left.tilt_deg = {0.2, 0};
        right.tilt_deg = {-0.15, 0};
        world_ecc = {0.8, -0.5};
        world.set_noise(sim::kNoiseSigma);
        LoadPair(left, right);
        const Error e = Measure(3);
        std::printf("%s: worst row error %.3f px, slope error %.5f\n", sim::to_string(kind), e.row, e.slope);
        EXPECT_TRUE(e.found);
        EXPECT_LE(e.row, 0.1);
    }
}

}  // namespace
}  // namespace worldtest
