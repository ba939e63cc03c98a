#include "screens/maintenance/maintpress.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "screens/maintenance/maintframe.h"
#include "splice/appfiber.h"

namespace {

constexpr unsigned kCaptureSettleMs = 150;

uint8_t SideMask(int side) { return side == kPressLeft ? 1 : 2; }
uint8_t SideMotor(int side) { return side == kPressLeft ? MOT_LPRESS.load() : MOT_RPRESS.load(); }
uint8_t SideMotorId(int side) { return side == kPressLeft ? MOT_LPRESS_ID.load() : MOT_RPRESS_ID.load(); }

bool Interrupted() { return GetResetFlag() != 0 || GetCoverStatus() != 0; }

int MeasureSide(int side)
{
    int r = GetShadowBrightEx2(SideMask(side));
    if (r == 0) {
        r = GetEndfaceEx2(SideMask(side));
    }
    return r;
}

}  // namespace

int CapturePressSide(int side, int grabs)
{
    for (int i = 0; i < std::max(grabs, 1); ++i) {
        MaintSleep(kCaptureSettleMs);
        GetGraphicsData(kGrabBoth);
    }
    return MeasureSide(side);
}

float PressSidePosition(int side)
{
    const APPFIBER_STRUCT* f = GetFiberStruct();
    if (side == kPressLeft) {
        return (f->graX.infL.fEndfacePos + f->graY.infL.fEndfacePos) / 2.0f;
    }
    return (f->graX.infR.fEndfacePos + f->graY.infR.fEndfacePos) / 2.0f;
}

float PressSideOuterColumn(int side, bool larger)
{
    const APPFIBER_STRUCT* f = GetFiberStruct();
    const float x = side == kPressLeft ? f->graX.infL.fEndfacePos : f->graX.infR.fEndfacePos;
    const float y = side == kPressLeft ? f->graY.infL.fEndfacePos : f->graY.infR.fEndfacePos;
    return larger ? std::max(x, y) : std::min(x, y);
}

int PressSideSteps(int side)
{
    GetMotorStatus(MOT_PRESS);
    const APPFIBER_STRUCT* f = GetFiberStruct();
    return side == kPressLeft ? f->iLPressCurrDis : f->iRPressCurrDis;
}

int PressSomePixelDistance(int side, uint8_t direction, float start, float distance, int steps, float stepsPerPixel,
                       int* moves, void (*refresh)())
{
    int made = 0;
    if (moves != nullptr) {
        *moves = 0;
    }
    if (!(distance > 0.0f) || steps <= 0) {
        return 0;
    }
    const float perPixel = std::isfinite(stepsPerPixel) && stepsPerPixel > 0.0f ? stepsPerPixel : 1.0f;
    const int expected = static_cast<int>(std::ceil(distance * perPixel / static_cast<float>(steps)));
    const int bound = 3 * expected + 10;
    const uint32_t word = (static_cast<uint32_t>(SideMotor(side)) << 24) |
                          ((static_cast<uint32_t>(direction != 0 ? 1 : 0) << SideMotorId(side)) << 16) |
                          static_cast<uint32_t>(steps);
    float moved = 0.0f;
    while (moved < distance) {
        if (Interrupted()) {
            return kPressAborted;
        }
        if (made >= bound) {
            return kPressCalibrationFailed;
        }
        if (int r = SendMotorRun(word)) {
            return r;
        }
        ++made;
        if (moves != nullptr) {
            *moves = made;
        }
        WaitMotorStop(MOT_ALL);
        MaintSleep(kCaptureSettleMs);
        GetGraphicsData(kGrabBoth);
        if (refresh != nullptr) {
            refresh();
        }
        int r = GetShadowBrightEx(3);
        if (r == 0) {
            r = GetEndfaceEx2(SideMask(side));
        }
        if (r != 0) {
            return r;
        }
        moved = std::fabs(PressSidePosition(side) - start);
    }
    return 0;
}

int PressIntoView(int side, float margin, int steps, float stepsPerPixel, void (*refresh)())
{
    const float perPixel = std::isfinite(stepsPerPixel) && stepsPerPixel > 0.0f ? stepsPerPixel : 1.0f;
    const int expected = static_cast<int>(std::ceil(margin * perPixel / static_cast<float>(std::max(steps, 1))));
    const int bound = 3 * expected + 10;
    for (int made = 0;; ++made) {
        if (CapturePressSide(side) == 0) {
            const float inside = side == kPressLeft ? PressSideOuterColumn(side, false)
                                                    : static_cast<float>(kFrameW) - PressSideOuterColumn(side, true);
            if (inside >= margin) {
                return 0;
            }
        }
        if (refresh != nullptr) {
            refresh();
        }
        if (Interrupted()) {
            return kPressAborted;
        }
        if (made >= bound) {
            return kPressCalibrationFailed;
        }
        if (int r = MoveAnyoneMotor(SideMotor(side), steps)) {
            return r;
        }
    }
}

int CountTurnAround(int side, int direction, float threshold, int maxSteps, int* count)
{
    *count = 0;
    CapturePressSide(side);
    const float from = PressSidePosition(side);
    for (int n = 0;; ++n) {
        if (Interrupted()) {
            return kPressAborted;
        }
        if (n >= maxSteps) {
            return kPressCalibrationFailed;
        }
        if (int r = MoveAnyoneMotor(SideMotor(side), direction)) {
            return r;
        }
        if (int r = CapturePressSide(side)) {
            return r;
        }
        if (std::fabs(from - PressSidePosition(side)) >= threshold) {
            *count = n;
            return 0;
        }
    }
}

bool PressCoefficient(int stepsFrom, int stepsTo, float pixelsFrom, float pixelsTo, float* coefficient)
{
    const float pixels = pixelsTo - pixelsFrom;
    if (!(std::fabs(pixels) >= 1.0f)) {
        return false;
    }
    const float c = static_cast<float>(stepsTo - stepsFrom) / pixels;
    if (!std::isfinite(c) || !(c > 0.0f)) {
        return false;
    }
    *coefficient = c;
    return true;
}

int32_t StoredCoefficient(float coefficient)
{
    const double hundredths = std::round(static_cast<double>(coefficient) * 100.0);
    if (!(hundredths >= 0.0)) return 0;
    return static_cast<int32_t>(std::min(hundredths, static_cast<double>(INT32_MAX)));
}
