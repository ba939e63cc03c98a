// Synthetic fibre images for the line-fit tests: a bright background, the dark
// fibre shadow between two bright cladding rims, and a bright core stripe, each
// edge and the core following a straight line (row = B + K x column) with
// sub-pixel Gaussian profiles.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "splice/appfiber.h"

namespace appmath_test {

struct Line {
    double b;
    double k;
    double At(int col) const { return b + k * col; }
};

struct Scene {
    Line up{177.5, 0.004};
    Line down{302.5, 0.004};
    Line core{240.3, 0.004};
    double background = 180;   // outside the fibre
    double shadow = 40;        // inside the fibre
    double rim = 180;          // rim peak height above the shadow
    double rimSigma = 2.5;
    double coreHeight = 140;
    double coreSigma = 2.5;
    int firstCol = 0;          // fibre present in [firstCol, endCol)
    int endCol = 640;
    // Optional per-column change of the core row (steps, dirt).
    std::function<double(int)> coreShift;

    double Value(int row, int col) const
    {
        if (col < firstCol || col >= endCol) {
            return background;
        }
        const double u = up.At(col);
        const double d = down.At(col);
        const double c = core.At(col) + (coreShift ? coreShift(col) : 0.0);
        double v = (row < u - 6 || row > d + 6) ? background : shadow;
        auto gauss = [row](double centre, double sigma) {
            const double x = (row - centre) / sigma;
            return std::exp(-0.5 * x * x);
        };
        v += rim * (gauss(u, rimSigma) + gauss(d, rimSigma));
        v += coreHeight * gauss(c, coreSigma);
        return std::clamp(v, 0.0, 255.0);
    }

    void Render(uint8_t* frame) const
    {
        for (int r = 0; r < kFrameH; ++r) {
            for (int c = 0; c < kFrameW; ++c) {
                frame[r * kFrameW + c] = static_cast<uint8_t>(std::lround(Value(r, c)));
            }
        }
    }

    std::vector<uint8_t> Frame() const
    {
        std::vector<uint8_t> f(kFrameW * kFrameH);
        Render(f.data());
        return f;
    }

    // The record a measurement starts from: cladding rows at a column, the shadow
    // threshold, the core line as predicted and the end face.
    APPFIBER_INFO Record(int col, float endface) const
    {
        APPFIBER_INFO info{};
        info.iCladUp = static_cast<int32_t>(up.At(col));
        info.iCladDown = static_cast<int32_t>(down.At(col));
        info.fCladCenter = static_cast<float>((up.At(col) + down.At(col)) / 2);
        info.fCladWidth = static_cast<float>(down.At(col) - up.At(col));
        info.iCoreUp = static_cast<int32_t>(core.At(col) - 5);
        info.iCoreDown = static_cast<int32_t>(core.At(col) + 5);
        info.fCoreB = static_cast<float>(core.b);
        info.fCoreK = static_cast<float>(core.k);
        info.fShadowBright = 100.0f;
        info.fEndfacePos = endface;
        return info;
    }
};

}  // namespace appmath_test
