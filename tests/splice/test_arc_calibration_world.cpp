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
    explicit ArcBench(double strength, double kpa) : world_([this] { return now_; })
    {
        sim::TrueValues truth = world_.true_values();
        truth.arc_strength = strength;
        world_.set_true_values(truth);
        world_.set_climate(sim::kCalibrationCelsius, kpa);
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

private:
    Clock::time_point now_ = Clock::now();
    sim::World world_;
    double melt_[2] = {};
};

TEST(ArcCalibrationOnTheWorld, SeriesConvergeOnTheTrueArc)
{
    struct Case {
        const char* name;
        double strength;
        double kpa;
        bool lowPressureVariant;   // the screen's choice at this pressure (71.0 kPa or less)
    };
    const Case cases[] = {
        {"default board", 1.0, 101.3, false},
        {"worn electrodes, arc 15 % weaker", 0.85, 101.3, false},
        {"strong arc", 1.2, 101.3, false},
        {"71.1 kPa, the normal procedure", 1.0, 71.1, false},
        {"70.0 kPa, the low-pressure variant", 1.0, 70.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArcBench bench(c.strength, c.kpa);
        const double truth = bench.World().calibration_arc_value(sim::kCalibrationBackPx);
        // The stored calibration of the factory, compensated for the climate now.
        TABLEFACTORYSYS sys{};
        sys.lArcCaliResult = 11000;
        sys.lArcCaliPress = 1013;
        sys.lArcCaliTemp = 12500;
        APPTABLE_OPTION option{};
        option.lArcCompPress = 1;
        option.lArcCompTemp = 1;
        const EnvironmentPar env{2500, static_cast<int32_t>(std::lround(c.kpa * 10)), 0};
        ArcSeriesState& s = ArcSeries();
        s = ArcSeriesState{};
        initArcAdjustInfo();
        const ArcStartValue start = CalcArcStartValue(sys, option, env);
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
