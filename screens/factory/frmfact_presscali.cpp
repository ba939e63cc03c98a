/*
 * Calibrates the two press motors. Both fibres are pushed out of view; then each side in turn is
 * brought in and run forward to measure its steps per pixel, then retracted and taken up again and
 * again to measure the steps lost when it reverses. Moves go through a global
 * PressSomePixelDistance, which is given the factory steps-per-pixel estimate and the screen's
 * refresh procedure. Figures are stored in the factory motor table only when both sides pass
 * CaliPressFiguresPlausible, after which SplicePressAdjustEx sets the gap. CaliPressMotor wraps
 * the run: it keeps a copy of the table to restore on failure, and afterwards applies whatever
 * clearances the table holds.
 */
#include "screens/factory/frmfact_presscali.h"

#include <cmath>
#include <cstdio>

#include "core/appdevice.h"
#include "screens/maintenance/maintpress.h"
#include "splice/appfiber.h"
#include "splice/appsplice.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace arccompensation {
namespace {

// Edge limit: a left face below column 148 (100 plus 48), or a right face above 492 in either
// view, ends the clearance loop.
constexpr float kMargin = 100.0f;
constexpr int kRetract = 48;
// Move uses 16-step moves; CalBackhaulErr uses 4-step moves for a finer count.
constexpr int kMoveSteps = 16;
constexpr int kBackhaulSteps = 4;
constexpr float kTakeUpPx = 2.0f;
// The end face must move at least this far for a coefficient to be taken.
constexpr float kMinTravelPx = 5.0f;
// Clearance repetitions beyond what the view can hold end the loop.
constexpr int kMaxRepetitions = 64;
// Bounds for CaliPressFiguresPlausible: the coefficient in hundredths, the clearance in steps.
constexpr int kCoefMin = 1, kCoefMax = 5000;
constexpr int kClearanceMax = 100;
// SplicePressAdjustEx is given 5 passes and a gap of 100 at the end of a run.
constexpr int kFinalGap = 100;
constexpr int kFinalPasses = 5;
// Slots 5 and 11 of lTransCoef hold the left and right forward coefficients; FactoryStepsPerPixel
// reads them and a successful run writes them.
constexpr int kSlotLeftForward = 2 * 2 + 1;
constexpr int kSlotRightForward = 2 * 5 + 1;

// Set by SetCaliPressRefresh; while it is null, Refresh draws nothing.
void (*refreshLine)() = nullptr;

void Refresh()
{
    if (refreshLine != nullptr) refreshLine();
}

void Report(const char* function, int line, int result, const char* text)
{
    std::printf("[%s][line=%d][return=%d]:%s\n", function, line, result, text);
}

// A reset or an open cover aborts the clearance loop before its next retraction.
bool Interrupted() { return GetResetFlag() != 0 || GetCoverStatus() != 0; }

// The factory coefficient of a side in steps per pixel, the bound's estimate.
float FactoryStepsPerPixel(int side)
{
    // Example: a stored 250 gives 2.5 steps per pixel; 0 or a negative entry falls back to 1.0.
    FactMotorPar par{};
    GetTable_FactMotorPar(&par);
    const int32_t c = par.lTransCoef[side == kPressLeft ? kSlotLeftForward : kSlotRightForward];
    return c > 0 ? static_cast<float>(c) / 100.0f : 1.0f;
}

int Move(int side, int direction, float start, float distance, int steps, int* moves)
{
    // Any non-zero direction moves forward (1); moves is filled only when a pointer is given.
    return ::PressSomePixelDistance(side, static_cast<uint8_t>(direction != 0 ? 1 : 0), start, distance, steps,
                                    FactoryStepsPerPixel(side), moves, Refresh);
}

// The coefficient of one side: the fibre run forward `distance` pixels from where it is.
int MeasureCoefficient(int side, float distance, float* coefficient)
{
    const float p0 = PressSidePosition(side);
    const int s0 = PressSideSteps(side);
    // NaN also fails the >= test, so an undefined distance is refused before any move.
    if (!(distance >= kMinTravelPx)) return kCaliImplausible;
    if (int r = PressSomePixelDistance(side, 1, p0, distance)) return r;
    if (int r = CapturePressSide(side)) return r;
    const float p1 = PressSidePosition(side);
    const int s1 = PressSideSteps(side);
    // A face that moved under 5 pixels gives kCaliImplausible instead of a coefficient taken from
    // tiny numbers.
    if (!(std::fabs(p1 - p0) >= kMinTravelPx)) return kCaliImplausible;
    // The right fibre's columns fall as it goes forward.
    if (!PressCoefficient(s0, s1, side == kPressLeft ? p0 : p1, side == kPressLeft ? p1 : p0, coefficient)) {
        return kCaliImplausible;
    }
    return 0;
}

// The clearance of one side: retractions of 48 steps, each taken up again by 2 pixels;
// the steps each retraction lost against what the coefficient expects, averaged.
int MeasureClearance(int side, float coefficient, int* clearance)
{
    const bool left = side == kPressLeft;
    const uint8_t motor = left ? MOT_LPRESS.load() : MOT_RPRESS.load();
    const char* fn = "HandleCaliPressMotorEx";
    int sum = 0, count = 0;
    // At most 64 retractions; the loop can end earlier when the face nears the edge of either
    // view.
    for (int rep = 0; rep < kMaxRepetitions; ++rep) {
        if (Interrupted()) return kCaliAborted;
        // Both ends of a retraction measured the same way: the moves measure with the
        // shadow level of both views, which sets the face a little elsewhere.
        if (int r = CapturePressSide(side)) {
            Report(fn, 0, r, left ? "GetEndfaceEx2 error!" : "GetEndfaceEx2 error !");
            return r;
        }
        const float pA = PressSidePosition(side);
        if (int r = MoveAnyoneMotor(motor, -kRetract)) {
            Report(fn, 0, r, "MoveAnyoneMotor error !");
            return r;
        }
        if (int r = CapturePressSide(side)) {
            Report(fn, 0, r, left ? "GetEndfaceEx2 error!" : "GetEndfaceEx2 error !");
            return r;
        }
        const float pB = PressSidePosition(side);
        // expected is where the face would be if all 48 steps had moved it: with coefficient 2.0
        // and pA 300, the left face should be at 276.
        const float expected = left ? pA - kRetract / coefficient : pA + kRetract / coefficient;
        const APPFIBER_STRUCT* f = GetFiberStruct();
        const float x = left ? f->graX.infL.fEndfacePos : f->graX.infR.fEndfacePos;
        const float y = left ? f->graY.infL.fEndfacePos : f->graY.infR.fEndfacePos;
        // The edge test comes after the retraction and before the take-up, so that last retraction
        // is not counted.
        if (left ? (x < kMargin + kRetract || y < kMargin + kRetract)
                 : (x > 640 - kMargin - kRetract || y > 640 - kMargin - kRetract)) {
            break;
        }
        // The 2-pixel take-up moves forward again, so the next retraction starts with a reversal.
        if (int r = PressSomePixelDistance(side, 1, pB, kTakeUpPx)) {
            Report(fn, 0, r, left ? "PressSomePixelDistance error!" : "PressSomePixelDistance error !");
            return r;
        }
        // lost is how far the face fell short: a left pB of 280 against an expected 276 is 4
        // pixels, which times 2.0 adds 8 steps; a negative shortfall is left out of the mean.
        const float lost = left ? pB - expected : expected - pB;
        if (lost >= 0.0f) {
            sum += static_cast<int>(lost * coefficient);
            ++count;
        }
    }
    *clearance = count > 0 ? sum / count : 0;
    return 0;
}

int MeasureSideFresh(int side)
{
    const int r = CapturePressSide(side);
    if (r != 0) Report("HandleCaliPressMotorEx", 0, r, "GetEndfaceEx2 error!");
    return r;
}

}  // namespace

void SetCaliPressRefresh(void (*refresh)()) { refreshLine = refresh; }

bool CaliPressFiguresPlausible(float coefficient, int clearance)
{
    // Example: 2.5 is 250 hundredths and passes, 0.004 is 0.4 and fails, and infinity or NaN fails
    // before the range test.
    if (!std::isfinite(coefficient)) return false;
    const double hundredths = static_cast<double>(coefficient) * 100.0;
    return hundredths >= kCoefMin && hundredths <= kCoefMax && clearance >= 0 && clearance <= kClearanceMax;
}

int PressSomePixelDistance(int side, int direction, float start, float distance)
{
    return Move(side, direction, start, distance, kMoveSteps, nullptr);
}

int CalBackhaulErr(int side, int direction, float start, float distance, int* steps)
{
    int moves = 0;
    const int r = Move(side, direction, start, distance, kBackhaulSteps, &moves);
    // The steps moved are the moves times 4: three moves give 12.
    if (r == 0 && steps != nullptr) *steps = moves * kBackhaulSteps;
    return r;
}

int CaliFocusMotor() { return 0; }
int CaliAlignMotor() { return 0; }

int HandleCaliPressMotorEx()
{
    InitializeSpliceInformation();
    InitializeFiberStruct();
    FactMotorPar table{};
    // The table is read before any move; only the four measured entries change in it before it is
    // written back.
    GetTable_FactMotorPar(&table);
    PushOutOfVisionArea(1);
    PushOutOfVisionArea(2);
    Refresh();
    PressToVisionArea(1);
    if (int r = MeasureSideFresh(kPressLeft)) return r;
    float coefL = 0, coefR = 0;
    // The left run is 532 minus the left outer column: an outer column of 200 gives 332 pixels.
    if (int r = MeasureCoefficient(kPressLeft, 532.0f - PressSideOuterColumn(kPressLeft, true), &coefL)) return r;
    std::printf("precision fCoefL=%.2f\n", static_cast<double>(coefL));
    int clL = 0, clR = 0;
    if (int r = MeasureClearance(kPressLeft, coefL, &clL)) return r;
    std::printf("precision iClrL=%d\n", clL);
    PushOutOfVisionArea(1);
    PressToVisionArea(2);
    if (int r = MeasureSideFresh(kPressRight)) return r;
    // The right run is the right outer column minus 108.
    if (int r = MeasureCoefficient(kPressRight, PressSideOuterColumn(kPressRight, false) - 108.0f, &coefR)) return r;
    std::printf("precision fCoefR=%.2f\n", static_cast<double>(coefR));
    if (int r = MeasureClearance(kPressRight, coefR, &clR)) return r;
    std::printf("precision iClrR=%d\n", clR);
    PushOutOfVisionArea(2);
    // Both sides come back into view before the check; a failure here returns without storing
    // anything.
    if (int r = PressToVisionArea(1)) return r;
    if (int r = PressToVisionArea(2)) return r;
    WaitMotorStop(MOT_ALL);
    if (!CaliPressFiguresPlausible(coefL, clL) || !CaliPressFiguresPlausible(coefR, clR)) {
        std::printf("precision figures out of range: %.2f %d %.2f %d\n", static_cast<double>(coefL), clL,
                    static_cast<double>(coefR), clR);
        return kCaliImplausible;
    }
    table.lLPressCl = clL;
    table.lRPressCl = clR;
    table.lTransCoef[kSlotLeftForward] = StoredCoefficient(coefL);
    table.lTransCoef[kSlotRightForward] = StoredCoefficient(coefR);
    SetTable_FactMotorPar(&table);
    // The gap setting's result is the calibration's result, and the table has already been written
    // by then.
    return SplicePressAdjustEx(kFinalPasses, kFinalGap, GetFiberStruct());
}

int CaliPressMotor()
{
    // The run takes place with the press motors on, speed setting 0 and both clearances at 0.
    SetMotorOn(MOT_PRESS);
    SetMotorSpeed(0);
    SetMotorClearance(MOT_LPRESS, 0);
    SetMotorClearance(MOT_RPRESS, 0);
    FactMotorPar copy{};
    GetTable_FactMotorPar(&copy);
    const int r = HandleCaliPressMotorEx();
    // A failure in the final gap setting comes after the table was written, so writing the copy
    // back also undoes the new figures.
    if (r != 0) SetTable_FactMotorPar(&copy);
    FactMotorPar now{};
    GetTable_FactMotorPar(&now);
    // Each press motor gets its own clearance.
    SetMotorClearance(MOT_LPRESS, static_cast<uint32_t>(now.lLPressCl));
    SetMotorClearance(MOT_RPRESS, static_cast<uint32_t>(now.lRPressCl));
    SetMotorOff(MOT_PRESS);
    BacktrackAllMotor();
    return r;
}

}  // namespace arccompensation
