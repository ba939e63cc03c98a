// A world on a hand-driven clock, and measurements taken on its pictures the way a
// splicer's image analysis would (independent of how the pictures are drawn).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "sim/world.h"

namespace worldtest {

using sim::kFrameBytes;
using sim::kFrameHeight;
using sim::kFrameWidth;

class ManualClock {
public:
    std::chrono::steady_clock::time_point now() const { return t_; }
    void advance_ms(double ms)
    {
        t_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double, std::milli>(ms));
    }

private:
    std::chrono::steady_clock::time_point t_{};
};

// Press position that parks a face `from_axis` px before the electrode axis.
inline double ParkSteps(const sim::FibreDesc& d, double from_axis = 121.0)
{
    return (d.load_px - from_axis) * sim::kPressStepsPerPx;
}

class WorldTest : public ::testing::Test {
protected:
    ManualClock clock;
    sim::World world{[this] { return clock.now(); }};

    void LoadPair(const sim::FibreDesc& left, const sim::FibreDesc& right, double from_axis = 121.0)
    {
        world.load_fibre(sim::Side::Left, left);
        world.load_fibre(sim::Side::Right, right);
        world.set_motor_steps(sim::MotorId::LeftPress, ParkSteps(left, from_axis));
        world.set_motor_steps(sim::MotorId::RightPress, ParkSteps(right, from_axis));
        world.set_motor_steps(sim::MotorId::XFocus, sim::kFocusBestSteps);
        world.set_motor_steps(sim::MotorId::YFocus, sim::kFocusBestSteps);
    }

    std::vector<uint8_t> Grab(sim::Camera cam)
    {
        std::vector<uint8_t> f(kFrameBytes);
        world.render(cam, std::span<uint8_t, kFrameBytes>(f.data(), kFrameBytes));
        return f;
    }
};

// The core-line unit's window as the program sends it: cladding centres, face columns,
// shadow level, band.
inline std::array<uint8_t, 6> UnitWindow(double left_row, double right_row, double left_face, double right_face)
{
    return {static_cast<uint8_t>(right_row / 2), static_cast<uint8_t>(left_row / 2),
            static_cast<uint8_t>((620 - right_face) / 2), static_cast<uint8_t>((left_face - 20) / 2), 70, 37};
}

inline std::vector<uint8_t> Column(const std::vector<uint8_t>& frame, int col)
{
    std::vector<uint8_t> v(kFrameHeight);
    for (int r = 0; r < kFrameHeight; ++r) v[r] = frame[r * kFrameWidth + col];
    return v;
}

// What a cut across a fibre shows.
struct Cut {
    double background = 0;
    int up = -1, down = -1;          // outermost shadow rows (below 0.6 x background)
    int stripe_up = -1, stripe_down = -1;
    int dark_above = 0, dark_below = 0;   // longest runs below 0.3 x background beside the stripe
    int darkest = 255;
    double core_row = -1;            // sub-pixel peak on the stripe
    bool rim_up = false, rim_down = false;  // strict maxima above the background just outside the edges

    int width() const { return down - up + 1; }
    double centre() const { return (up + down) / 2.0; }
    double stripe_ratio() const { return double(stripe_down - stripe_up + 1) / width(); }
};

inline Cut MeasureCut(const std::vector<uint8_t>& v)
{
    Cut c;
    double bg = 0;
    for (int r = 8; r < 40; ++r) bg += v[r];
    c.background = bg / 32;
    const double shadow = 0.6 * c.background;
    for (int r = 8; r < 472 && c.up < 0; ++r)
        if (v[r] < shadow) c.up = r;
    for (int r = 471; r >= 8 && c.down < 0; --r)
        if (v[r] < shadow) c.down = r;
    if (c.up < 0) return c;
    const int mid = (c.up + c.down) / 2;
    c.stripe_up = c.stripe_down = mid;
    while (c.stripe_up > c.up && v[c.stripe_up - 1] > shadow) --c.stripe_up;
    while (c.stripe_down < c.down && v[c.stripe_down + 1] > shadow) ++c.stripe_down;
    auto longest_dark = [&](int from, int to) {
        int best = 0, run = 0;
        for (int r = from; r <= to; ++r) {
            run = v[r] < 0.3 * c.background ? run + 1 : 0;
            best = std::max(best, run);
            c.darkest = std::min<int>(c.darkest, v[r]);
        }
        return best;
    };
    c.dark_above = longest_dark(c.up, c.stripe_up - 1);
    c.dark_below = longest_dark(c.stripe_down + 1, c.down);
    int peak = c.stripe_up;
    for (int r = c.stripe_up; r <= c.stripe_down; ++r)
        if (v[r] > v[peak]) peak = r;
    const double a = v[peak - 1], b = v[peak], d = v[peak + 1];
    c.core_row = peak + 0.5 * (a - d) / (a - 2 * b + d);
    auto strict_max_near = [&](int from, int step) {
        for (int r = from; r != from + 5 * step; r += step)
            if (v[r] > c.background && v[r] > v[r - 1] && v[r] > v[r + 1]) return true;
        return false;
    };
    c.rim_up = strict_max_near(c.up - 1, -1);
    c.rim_down = strict_max_near(c.down + 1, 1);
    return c;
}

}  // namespace worldtest
