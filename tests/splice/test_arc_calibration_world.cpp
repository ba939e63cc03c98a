// The arc calibration's tuning against the board's true arc: the second test arc fired
// on the world model (faces 120 px apart around the axis, 1.5 s, the clock stepped by
// the test), its melt-back fed to the tuning, run after run, until the window is met.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "screens/maintenance/frmmaint_arc.h"
#include "sim/world.h"

namespace {

using Clock = std::chrono::steady_clock;

// Two fresh fibres in the world, gapped around the arc's axis before every test arc.
class ArcBench {
public:
    explicit ArcBench(double strength, double kpa, double celsius = sim::kCalibrationCelsius)
        : world_([this] { return now_; })
    {
        sim::TrueValues truth = world_.true_values();
        truth.arc_strength = strength;
        world_.set_true_values(truth);
        world_.set_climate(celsius, kpa);
        world_.set_noise(0);
        world_.load_fibre(sim::Side::Left, sim::FibreDesc{});
        world_.load_fibre(sim::Side::Right, sim::FibreDesc{});
    }
    sim::World& World() { return world_; }

    // The back length of one test arc of `value` (the mean melt-back of both faces).
    double TestArc(int value)
    {
        const double half = sim::kCalibrationFaceGapPx / 2;
        world_.set_motor_steps(sim::MotorId::LeftPress, (sim::kDefaultLoadPx - half + melt_[0]) * sim::kPressStepsPerPx);
        world_.set_motor_steps(sim::MotorId::RightPress, (sim::kDefaultLoadPx - half + melt_[1]) * sim::kPressStepsPerPx);
        const auto before = world_.truth().face_px[0];
        world_.arc_start(value, sim::kCalibrationArcMs);
        // The board looks at the arc every 10 ms while it burns (the program polls its end).
        for (int ms = 0; ms <= sim::kCalibrationArcMs; ms += 10) {
            now_ += std::chrono::milliseconds(10);
            world_.advance();
        }
        const auto after = world_.truth().face_px[0];
        const double left = std::fabs(after[0] - before[0]);
        const double right = std::fabs(after[1] - before[1]);
        melt_[0] += left;
        melt_[1] += right;
        return (left + right) / 2;
    }

    // A splice on fresh fibres: the faces 8 px before the axis, the left one pushed 10 px
    // past contact while a fuse arc of `value` burns for 2 s (the nominal fusion energy
    // where the calibration's arc burns the target back length). The joint it leaves.
    sim::JointState Splice(int value)
    {
        for (const sim::Side side : {sim::Side::Left, sim::Side::Right}) {
            world_.load_fibre(side, sim::FibreDesc{});
        }
        melt_[0] = melt_[1] = 0;
        const double park = (sim::kDefaultLoadPx - 8) * sim::kPressStepsPerPx;
        world_.set_motor_steps(sim::MotorId::LeftPress, park);
        world_.set_motor_steps(sim::MotorId::RightPress, park);
        constexpr int kFuseMs = 2000;
        world_.arc_start(value, kFuseMs);
        const double push = (world_.truth().gap_px + 10) * sim::kPressStepsPerPx;
        int ms = 0;
        // The press runs 1 px a millisecond.
        for (double s = 0; s < push; s += sim::kPressStepsPerPx, ++ms) {
            world_.set_motor_steps(sim::MotorId::LeftPress, park + s);
            Step();
        }
        world_.set_motor_steps(sim::MotorId::LeftPress, park + push);
        for (; ms <= kFuseMs; ++ms) Step();
        return world_.truth().joint;
    }

private:
    void Step()
    {
        now_ += std::chrono::milliseconds(1);
        world_.advance();
    }

    Clock::time_point now_ = Clock::now();
    sim::World world_;
    double melt_[2] = {};
};

// The factory's stored calibration (drive 1000 at 101.3 kPa and 25 C), compensated for the
// climate now.
ArcStartValue FactoryStart(double kpa, double celsius)
{
    TABLEFACTORYSYS sys{};
    sys.lArcCaliResult = 11000;
    sys.lArcCaliPress = 1013;
    sys.lArcCaliTemp = 12500;
    APPTABLE_OPTION option{};
    option.lArcCompPress = 1;
    option.lArcCompTemp = 1;
    const EnvironmentPar env{static_cast<int32_t>(std::lround(celsius * 100)),
                             static_cast<int32_t>(std::lround(kpa * 10)), 0};
    return CalcArcStartValue(sys, option, env);
}

// Run after run, each from the value the one before left, until the window is met; a
// splice right after, at the value the series ends with, leaves a good joint.
TEST(ArcCalibrationOnTheWorld, SeriesConvergeOnTheTrueArc)
{
    struct Case {
        const char* name;
        double strength;
        double kpa;
        double celsius;
        bool lowPressureVariant;   // the screen's choice at this pressure (71.0 kPa or less)
    };
    const Case cases[] = {
        {"default board", 1.0, 101.3, 25, false},
        {"worn electrodes, arc 15 % weaker", 0.85, 101.3, 25, false},
        {"strong arc", 1.2, 101.3, 25, false},
        {"85 kPa", 1.0, 85.0, 25, false},
        {"71.1 kPa, the normal procedure", 1.0, 71.1, 25, false},
        {"70.0 kPa, the low-pressure variant", 1.0, 70.0, 25, true},
        {"70.0 kPa at 0 C", 1.0, 70.0, 0, true},
        {"0 C", 1.0, 101.3, 0, false},
        {"40 C", 1.0, 101.3, 40, false},
        {"worn electrodes at 85 kPa and 0 C", 0.85, 85.0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArcBench bench(c.strength, c.kpa, c.celsius);
        const double truth = bench.World().calibration_arc_value(sim::kCalibrationBackPx);
        const ArcStartValue start = FactoryStart(c.kpa, c.celsius);
        ArcSeriesState& s = ArcSeries();
        s = ArcSeriesState{};
        initArcAdjustInfo();
        s.iArcValue = start.iArcValue;
        (c.lowPressureVariant ? s.isHighAtt : s.IsHighAltitude) = start.bLowPressure ? 1 : 0;
        ::testing::internal::CaptureStdout();
        int r = -1;
        int runs = 0;
        while (r != 0 && runs < 20) {
            s.arcInfo.gArcCurr = static_cast<float>(s.iArcValue);
            const auto back = static_cast<float>(bench.TestArc(s.iArcValue));
            r = c.lowPressureVariant ? TuneArcValueForHighAtt(back, &s.iArcValue) : TuneArcValue(back, &s.iArcValue);
            if (c.lowPressureVariant) s.iArcValue = ArcBoundedValue(s.iArcValue, s.arcInfo);
            s.iArcValue = std::clamp(s.iArcValue, 100, 4000);
            s.IsHighAltitude = 0;   // only the first run of a series narrows the step
            ++s._bCount;
            ++runs;
        }
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, 0) << "no convergence in " << runs << " runs";
        EXPECT_LE(runs, 8);
        EXPECT_NEAR(s.iArcValue, truth, truth * 0.03) << "start " << start.iArcValue;
        const sim::JointState joint = bench.Splice(s.iArcValue);
        EXPECT_EQ(joint, sim::JointState::Good) << sim::to_string(joint);
    }
}

// Near the climate of the stored calibration the start value the screen compensates to is
// the drive the board's arc needs there (the series then starts inside its window); further
// away the board's arc needs more than the compensation adds, and the series makes it up.
TEST(ArcCalibrationOnTheWorld, CompensatedStartFollowsTheBoardNearTheCalibrationClimate)
{
    struct Case {
        double kpa;
        double celsius;
        double within;   // drive values between the start's compensation and the board's need
    };
    const Case cases[] = {
        {98.0, 25, 3},  {104.0, 25, 3}, {101.3, 20, 3}, {101.3, 30, 3}, {98.0, 20, 6},
        {85.0, 25, 45}, {70.0, 25, 160}, {101.3, 0, 35}, {101.3, 40, 12},
    };
    const double factory = ArcBench(1.0, sim::kCalibrationKpa).World().calibration_arc_value(sim::kCalibrationBackPx);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kpa << " kPa, " << c.celsius << " C");
        ArcBench bench(1.0, c.kpa, c.celsius);
        const double need = bench.World().calibration_arc_value(sim::kCalibrationBackPx) - factory;
        const int compensation = FactoryStart(c.kpa, c.celsius).iArcValue - 1000;
        EXPECT_NEAR(compensation, need, c.within);
        // The straight line never overshoots the board's need.
        EXPECT_LE(compensation, need + 1);
    }
}

TEST(ArcCalibrationOnTheWorld, DefaultBoardKeepsTheFactoryValue)
{
    ArcBench bench(1.0, sim::kCalibrationKpa);
    EXPECT_NEAR(bench.World().calibration_arc_value(sim::kCalibrationBackPx), 1000.0, 50.0);
    // And the value it reports does burn the target back length.
    const int value = static_cast<int>(std::lround(bench.World().calibration_arc_value(sim::kCalibrationBackPx)));
    EXPECT_NEAR(bench.TestArc(value), sim::kCalibrationBackPx, 0.2);
}

}  // namespace
