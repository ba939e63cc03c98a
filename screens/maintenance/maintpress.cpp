/*
 * Drives one press motor at a time and reads the fibre end face from both camera views, turning
 * step counts into pixel movement. Each capture refreshes the shared fibre record from
 * GetFiberStruct, which PressSidePosition and PressSideOuterColumn then read, so a capture must
 * come before each read; PressSideSteps likewise refreshes the motor status first. The moving
 * helpers loop through move, settle, grab and measure, testing for an interrupt and stopping at a
 * bound derived from a steps-per-pixel estimate. The self-measurement does the left side and then
 * the right, each with the other fibre pushed out of view, taking a forward coefficient and then a
 * clearance, and checks all four figures before handing them back.
 */
#include "screens/maintenance/maintpress.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/appalgorithmic.h"
#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "screens/maintenance/maintframe.h"
#include "splice/appfiber.h"
#include "splice/appsplice.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

// Wait before each grab so that the motor and the image have settled; the pixel-distance loop also
// uses it after each move.
constexpr unsigned kCaptureSettleMs = 150;

// Capture and end-face calls take a side mask: 1 for the left, 2 for the right.
uint8_t SideMask(int side) { return side == kPressLeft ? 1 : 2; }
uint8_t SideMotor(int side) { return side == kPressLeft ? MOT_LPRESS.load() : MOT_RPRESS.load(); }
uint8_t SideMotorId(int side) { return side == kPressLeft ? MOT_LPRESS_ID.load() : MOT_RPRESS_ID.load(); }

// A pending reset key or an open cover (any nonzero status) stops every loop here before its next
// move.
bool Interrupted() { return GetResetFlag() != 0 || GetCoverStatus() != 0; }

int MeasureSide(int side)
{
    // The end-face search runs only when the shadow level succeeded, so the first nonzero code is
    // the one returned.
    int r = GetShadowBrightEx2(SideMask(side));
    if (r == 0) {
        r = GetEndfaceEx2(SideMask(side));
    }
    return r;
}

}  // namespace

int CapturePressSide(int side, int grabs)
{
    // At least one grab is made even when grabs is zero or negative, and the measurement runs
    // once, after the last grab.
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
        // Mean of the two views: X 210.0 and Y 214.0 give 212.0.
        return (f->graX.infL.fEndfacePos + f->graY.infL.fEndfacePos) / 2.0f;
    }
    return (f->graX.infR.fEndfacePos + f->graY.infR.fEndfacePos) / 2.0f;
}

float PressSideOuterColumn(int side, bool larger)
{
    const APPFIBER_STRUCT* f = GetFiberStruct();
    const float x = side == kPressLeft ? f->graX.infL.fEndfacePos : f->graX.infR.fEndfacePos;
    const float y = side == kPressLeft ? f->graY.infL.fEndfacePos : f->graY.infR.fEndfacePos;
    // One view's column rather than the mean, so a caller can test the column that lies nearest a
    // given edge.
    return larger ? std::max(x, y) : std::min(x, y);
}

int PressSideSteps(int side)
{
    // Refreshes the record's current press distances; without it the count would be the one from
    // the last status read.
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
    // The negated comparison also rejects a NaN distance; a non-positive move size makes no move
    // either.
    if (!(distance > 0.0f) || steps <= 0) {
        return 0;
    }
    // A zero, negative or non-finite estimate falls back to 1 step per pixel, so the bound stays
    // finite.
    const float perPixel = std::isfinite(stepsPerPixel) && stepsPerPixel > 0.0f ? stepsPerPixel : 1.0f;
    // Example: 33 px at 1.25 steps/px in 16-step moves expects ceil(41.25 / 16) = 3 moves, so the
    // bound is 3 x 3 + 10 = 19 moves.
    const int expected = static_cast<int>(std::ceil(distance * perPixel / static_cast<float>(steps)));
    const int bound = 3 * expected + 10;
    // Run word: the motor number in the top byte, the direction bit shifted by the motor id into
    // the third byte, and the move size in the low bits.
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
        // The settle and the grab follow the stop, so the position read below comes from a frame
        // taken after the move.
        WaitMotorStop(MOT_ALL);
        MaintSleep(kCaptureSettleMs);
        GetGraphicsData(kGrabBoth);
        if (refresh != nullptr) {
            refresh();
        }
        // Mask 3 takes the shadow level over both sides, while the end-face search below covers
        // only this side.
        int r = GetShadowBrightEx(3);
        if (r == 0) {
            r = GetEndfaceEx2(SideMask(side));
        }
        if (r != 0) {
            return r;
        }
        // Absolute distance from the caller's start, so either direction counts; the loop ends on
        // the first reading at or beyond distance.
        moved = std::fabs(PressSidePosition(side) - start);
    }
    return 0;
}

int PressIntoView(int side, float margin, int steps, float stepsPerPixel, void (*refresh)())
{
    const float perPixel = std::isfinite(stepsPerPixel) && stepsPerPixel > 0.0f ? stepsPerPixel : 1.0f;
    // The move size is clamped to 1 only for the bound; the moves themselves use steps as given.
    const int expected = static_cast<int>(std::ceil(margin * perPixel / static_cast<float>(std::max(steps, 1))));
    const int bound = 3 * expected + 10;
    for (int made = 0;; ++made) {
        if (CapturePressSide(side) == 0) {
            // Left: the smaller column's distance from column 0; right: the larger column's
            // distance from kFrameW.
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
        // The bound is tested after the capture, so a face that is already far enough in returns 0
        // even at the bound.
        if (made >= bound) {
            return kPressCalibrationFailed;
        }
        // There is no settle wait here; the capture at the top of the next pass supplies it.
        if (int r = MoveAnyoneMotor(SideMotor(side), steps)) {
            return r;
        }
    }
}

int CountTurnAround(int side, int direction, float threshold, int maxSteps, int* count)
{
    *count = 0;
    CapturePressSide(side);
    // The reference position for the whole count, taken once before the first move.
    const float from = PressSidePosition(side);
    for (int n = 0;; ++n) {
        if (Interrupted()) {
            return kPressAborted;
        }
        if (n >= maxSteps) {
            return kPressCalibrationFailed;
        }
        // direction is passed as the step count, so each pass moves that many signed steps.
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
    // Travel under one pixel, or NaN, is rejected before the division.
    if (!(std::fabs(pixels) >= 1.0f)) {
        return false;
    }
    // Example: steps 100 to 141 over pixels 212 to 245 give 41 / 33 ≈ 1.24 steps/px; a negative
    // result means steps and pixels moved opposite ways and is refused.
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
    // NaN also fails this test and gives 0; values above INT32_MAX are clamped.
    if (!(hundredths >= 0.0)) return 0;
    return static_cast<int32_t>(std::min(hundredths, static_cast<double>(INT32_MAX)));
}

float FactoryPressStepsPerPixel(int side)
{
    FactMotorPar par{};
    GetTable_FactMotorPar(&par);
    const int32_t c = par.lTransCoef[side == kPressLeft ? kSlotLPressForward : kSlotRPressForward];
    // The stored value is in hundredths, so 124 gives 1.24 steps/px; 0 or a negative value falls
    // back to 1.
    return c > 0 ? static_cast<float>(c) / 100.0f : 1.0f;
}

// ---------------------------------------------------------------------------
// The press self-measurement

namespace {

constexpr float kSelfMargin = 100.0f;   // kept from the picture's edges
constexpr float kSelfShortOf = 8.0f;    // the forward leg stops this much short of the margin
// Move size of every forward push in the self-measurement.
constexpr int kSelfMoveSteps = 16;
// Forward take-up after each retraction, in pixels.
constexpr float kTakeUpPx = 2.0f;
// The end face must move at least this far for a coefficient to be taken.
constexpr float kMinTravelPx = 5.0f;
// Clearance repetitions beyond what the view can hold end the loop.
constexpr int kMaxRepetitions = 64;
constexpr int kCoefMin = 1, kCoefMax = 5000;
constexpr int kClearanceMax = 100;

void ReportSelf(int result, const char* text)
{
    std::printf("[%s][line=%d][return=%d]:%s\n", "HandleCaliPressMotorEx", 0, result, text);
}

// Pushes forward in 16-step moves, bounded by the factory coefficient; the move count is not
// wanted here.
int SelfForward(int side, float start, float distance, void (*refresh)())
{
    return PressSomePixelDistance(side, kPressForward, start, distance, kSelfMoveSteps, FactoryPressStepsPerPixel(side),
                                  nullptr, refresh);
}

int CaptureSelf(int side)
{
    const int r = CapturePressSide(side);
    if (r != 0) ReportSelf(r, side == kPressLeft ? "GetEndfaceEx2 error!" : "GetEndfaceEx2 error !");
    return r;
}

// The coefficient of one side: the fibre run forward `distance` pixels from where it is.
int MeasureCoefficient(int side, float distance, void (*refresh)(), float* coefficient)
{
    const float p0 = PressSidePosition(side);
    const int s0 = PressSideSteps(side);
    // A leg under 5 px cannot give a usable coefficient, so it fails before anything moves.
    if (!(distance >= kMinTravelPx)) return kPressCalibrationFailed;
    if (int r = SelfForward(side, p0, distance, refresh)) return r;
    // The end point gets its own single-side capture, so it is measured the same way as the start
    // point.
    if (int r = CapturePressSide(side)) return r;
    const float p1 = PressSidePosition(side);
    const int s1 = PressSideSteps(side);
    if (!(std::fabs(p1 - p0) >= kMinTravelPx)) return kPressCalibrationFailed;
    // The right fibre's columns fall as it goes forward.
    if (!PressCoefficient(s0, s1, side == kPressLeft ? p0 : p1, side == kPressLeft ? p1 : p0, coefficient)) {
        return kPressCalibrationFailed;
    }
    return 0;
}

// The clearance of one side: retractions of `retract` steps, each taken up again by 2
// pixels; the steps each retraction lost against what the coefficient expects, averaged.
int MeasureClearance(int side, float coefficient, int retract, void (*refresh)(), int* clearance)
{
    const bool left = side == kPressLeft;
    const uint8_t motor = left ? MOT_LPRESS.load() : MOT_RPRESS.load();
    // Stop line: the outer column must stay retract pixels beyond the 100 px margin; a retract of
    // 20 gives 120 px from the fibre's own edge.
    const float edge = kSelfMargin + static_cast<float>(retract);
    std::vector<float> lostSteps;
    for (int rep = 0; rep < kMaxRepetitions; ++rep) {
        if (Interrupted()) return kPressAborted;
        // Both ends of a retraction measured the same way: the moves measure with the
        // shadow level of both views, which sets the face a little elsewhere.
        if (int r = CaptureSelf(side)) return r;
        const float pA = PressSidePosition(side);
        if (int r = MoveAnyoneMotor(motor, -retract)) {
            ReportSelf(r, "MoveAnyoneMotor error !");
            return r;
        }
        if (int r = CaptureSelf(side)) return r;
        const float pB = PressSidePosition(side);
        // The pixel travel a retraction without clearance would give: 20 steps at 1.25 steps/px is
        // 16 px.
        const float travel = static_cast<float>(retract) / coefficient;
        const float expected = left ? pA - travel : pA + travel;
        // The break comes after the retraction but before the take-up and the sample, so this last
        // retraction is not counted.
        if (left ? PressSideOuterColumn(side, false) < edge
                 : PressSideOuterColumn(side, true) > static_cast<float>(kFrameW) - edge) {
            break;
        }
        if (int r = SelfForward(side, pB, kTakeUpPx, refresh)) {
            ReportSelf(r, left ? "PressSomePixelDistance error!" : "PressSomePixelDistance error !");
            return r;
        }
        // Example (left): pA 400 and travel 16 give expected 384; with pB at 388 the shortfall is
        // 4 px, which is 5 steps at 1.25 steps/px.
        const float lost = left ? pB - expected : expected - pB;
        // A negative shortfall, where the face went further than expected, is dropped rather than
        // averaged in.
        if (lost >= 0.0f) lostSteps.push_back(lost * coefficient);
    }
    *clearance = MeanClearance(lostSteps);
    return 0;
}

}  // namespace

int MeasurePressSelf(int retractSteps, void (*refresh)(), PressSelfFigures* figures)
{
    // Fresh splice and fibre records, then both fibres pushed out of view and only the left
    // brought back in.
    InitializeSpliceInformation();
    InitializeFiberStruct();
    PushOutOfVisionArea(1);
    PushOutOfVisionArea(2);
    if (refresh != nullptr) refresh();
    PressToVisionArea(1);
    PressSelfFigures f;
    if (int r = CaptureSelf(kPressLeft)) return r;
    const float farL = static_cast<float>(kFrameW) - kSelfMargin - kSelfShortOf;
    // Left leg: from the face's larger column to 108 px short of the right edge of the frame.
    if (int r = MeasureCoefficient(kPressLeft, farL - PressSideOuterColumn(kPressLeft, true), refresh, &f.fCoefL)) {
        return r;
    }
    std::printf("precision fCoefL=%.2f\n", static_cast<double>(f.fCoefL));
    if (int r = MeasureClearance(kPressLeft, f.fCoefL, retractSteps, refresh, &f.iClrL)) return r;
    std::printf("precision iClrL=%d\n", f.iClrL);
    // The left fibre leaves before the right comes in, so only one end face is in view at a time.
    PushOutOfVisionArea(1);
    PressToVisionArea(2);
    if (int r = CaptureSelf(kPressRight)) return r;
    const float farR = kSelfMargin + kSelfShortOf;
    // Right leg: from its smaller column down to column 108.
    if (int r = MeasureCoefficient(kPressRight, PressSideOuterColumn(kPressRight, false) - farR, refresh, &f.fCoefR)) {
        return r;
    }
    std::printf("precision fCoefR=%.2f\n", static_cast<double>(f.fCoefR));
    if (int r = MeasureClearance(kPressRight, f.fCoefR, retractSteps, refresh, &f.iClrR)) return r;
    std::printf("precision iClrR=%d\n", f.iClrR);
    PushOutOfVisionArea(2);
    if (int r = PressToVisionArea(1)) return r;
    if (int r = PressToVisionArea(2)) return r;
    WaitMotorStop(MOT_ALL);
    // The check comes after the motors stop, so both fibres are in view even when the figures are
    // refused; *figures is written only on success.
    if (!CaliPressFiguresPlausible(f.fCoefL, f.iClrL) || !CaliPressFiguresPlausible(f.fCoefR, f.iClrR)) {
        std::printf("precision figures out of range: %.2f %d %.2f %d\n", static_cast<double>(f.fCoefL), f.iClrL,
                    static_cast<double>(f.fCoefR), f.iClrR);
        return kPressCalibrationFailed;
    }
    *figures = f;
    return 0;
}

int MeanClearance(const std::vector<float>& lostSteps)
{
    if (lostSteps.empty()) return 0;
    int sum = 0;
    // Each sample is rounded before summing, so 4.6 and 5.4 both count as 5.
    for (float steps : lostSteps) sum += FloatRoundInt(steps);
    // The mean is rounded again: samples 5, 5 and 6 give 16 / 3 ≈ 5.33, which becomes 5.
    return FloatRoundInt(static_cast<float>(sum) / static_cast<float>(lostSteps.size()));
}

bool CaliPressFiguresPlausible(float coefficient, int clearance)
{
    if (!std::isfinite(coefficient)) return false;
    // Compared in hundredths without rounding: 0.005 steps/px gives 0.5 and fails.
    const double hundredths = static_cast<double>(coefficient) * 100.0;
    return hundredths >= kCoefMin && hundredths <= kCoefMax && clearance >= 0 && clearance <= kClearanceMax;
}

int RunPressSelfCalibration(int (*handle)(), GuiWindow* const* window)
{
    SetMotorOn(MOT_PRESS);
    SetMotorSpeed(0);
    // With the driver's compensation at 0, the steps lost on each retraction show up in the
    // measurement instead of being added back by the driver.
    SetMotorClearance(MOT_LPRESS, 0);
    SetMotorClearance(MOT_RPRESS, 0);
    FactMotorPar par{};
    // Snapshot of the motor table before handle runs, written back below when handle fails.
    GetTable_FactMotorPar(&par);
    const int r = handle();
    // ERR_PARAMETER_NOT_SAVED is excluded from the restore; ReportTableSave shows the save's
    // result on *window.
    if (r != 0 && r != ERR_PARAMETER_NOT_SAVED) ReportTableSave(*window, SetTable_FactMotorPar(&par));
    // Read again so the driver gets whatever is now stored, either handle's new clearances or the
    // restored ones.
    GetTable_FactMotorPar(&par);
    // Each press motor gets its own clearance.
    SetMotorClearance(MOT_LPRESS, static_cast<uint32_t>(par.lLPressCl));
    SetMotorClearance(MOT_RPRESS, static_cast<uint32_t>(par.lRPressCl));
    SetMotorOff(MOT_PRESS);
    // All motors are homed after the press motors go off.
    BacktrackAllMotor();
    return r;
}
