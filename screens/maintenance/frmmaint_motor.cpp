// The motor calibration screen: both press motors measured against the cameras (steps
// per pixel forward and backward, the left motor's splice coefficient, the turn-around
// counts), stored in the factory tables, and checked by a closing gap set.
#include "screens/maintenance/frmmaint_motor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "screens/maintenance/maintframe.h"
#include "screens/maintenance/maintpress.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "splice/appsplice.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

// Slot of this screen's window.
GuiWindow** const me = &frmMaintMotor;

// Step count passed to every measured leg and to bringing each fibre into view.
constexpr int kMoveSteps = 15;
// Each leg starts this far from the fibre's picture edge: the backward legs come back up to
// the take-up and two moves behind their start, and still leave the end face measurable.
constexpr float kLegMargin = 120.0f;
// Take-up move before each backward leg, in steps and pixels per side. The backward coefficient is
// taken from the position after this move (s3, p3 or t3, q3), not from before it.
constexpr int kTakeUpStepsLeft = 16;
constexpr int kTakeUpStepsRight = 5;
constexpr float kTakeUpPixelsLeft = 33.0f;
constexpr float kTakeUpPixelsRight = 10.0f;
// One forward move of 33 steps; the splice press coefficient is taken from it.
constexpr int kSplicePressSteps = 33;
// Three count cycles, with a 30-step swing between the backward and the forward count.
constexpr int kCountCycles = 3;
constexpr int kCountSwing = 30;
// Passes and pixels of the closing gap set.
constexpr int kGapPasses = 3;
constexpr uint8_t kGapPixels = 100;
// The alternative calibration's retraction and closing gap set.
constexpr int kRetractSteps = 32;
constexpr int kGapPassesEx = 5;
// Coefficient slots of the motor table (backward, forward per motor).
constexpr int kLeftPressSlot = 2;
// Each slot holds two entries, backward at `2 * slot` and forward at `2 * slot + 1`: slot 2 gives
// 4 and 5, slot 5 gives 10 and 11.
constexpr int kRightPressSlot = 5;

MaintFrame frame;

// A failed move or measurement of the calibration, told on the console.
int Failed(int line, int code)
{
    // The message part is always empty.
    std::printf("[%s][line=%d][return=%d]:%s\n", "HandleCaliPressMotor", line, code, "");
    return code;
}

int btnRun_Click();
void txtResource_Initialize();
void txtResource_Release();

const MaintFrameDesc desc{me,
                          STATUS_BATTERY | STATUS_CLOCK,
                          kTextMaintLoadFibres,
                          false,
                          false,
                          MaintCancelTarget::Opener,
                          MaintCancelTarget::Maintain,
                          true,
                          btnRun_Click,
                          nullptr,
                          nullptr,
                          nullptr};
const ScreenForm form{me, STATUS_BATTERY | STATUS_CLOCK, kScreenNoKeyRepeat, &frame._lLangType,
                      txtResource_Initialize, txtResource_Release};

void txtResource_Initialize() { LoadMaintTexts(frame, desc); }
void txtResource_Release() { FreeMaintTexts(frame, desc); }
// Redraws the information line; each press move below receives it as its progress callback.
void RefreshWindow() { DrawMaintInfoLine(frame, desc, true); }

bool Interrupted() { return GetResetFlag() != 0 || GetCoverStatus() != 0; }
// The true argument is passed on to MaintCancel unchanged.
int btnCancel_Click() { return MaintCancel(frame, desc, true); }

// The most single steps a turn-around count may take: the stored clearance and the
// coefficient's threshold, three times over and ten more.
int CountBound(int32_t clearance, float coefficient)
{
    // Example: clearance 5 and coefficient 2.4 give max(5, 10) = 10 plus ceil(5.76) = 6, so 16,
    // and the bound is 58.
    const int expected = std::max(clearance, 10) + static_cast<int>(std::ceil(coefficient * coefficient));
    return 3 * expected + 10;
}

struct Counts {
    float back = 0;     // single steps backward after a forward movement
    float forward = 0;  // single steps forward after a backward movement
};

// Three cycles of turn-around counting on one press motor.
int CountTurnArounds(int side, float coefBack, float coefForward, int32_t clearance, Counts* out)
{
    const uint8_t motor = side == kPressLeft ? MOT_LPRESS.load() : MOT_RPRESS.load();
    for (int cycle = 0; cycle < kCountCycles; ++cycle) {
        int n = 0;
        // -1 counts turning back; the forward count further down passes 1.
        if (int r = CountTurnAround(side, -1, coefBack, CountBound(clearance, coefBack), &n)) {
            std::printf("[%s][line=%d][return=%d]:%s\n", "HandleCaliPressMotor", __LINE__, r, "");
            return r;
        }
        out->back += static_cast<float>(n);
        MoveAnyoneMotor(motor, -kCountSwing);
        if (int r = CountTurnAround(side, 1, coefForward, CountBound(clearance, coefForward), &n)) {
            std::printf("[%s][line=%d][return=%d]:%s\n", "HandleCaliPressMotor", __LINE__, r, "");
            return r;
        }
        out->forward += static_cast<float>(n);
        MoveAnyoneMotor(motor, kCountSwing);
    }
    // Divides the sums of the three cycles into means.
    out->back /= kCountCycles;
    out->forward /= kCountCycles;
    return 0;
}

// Drops the fraction: a mean of 12.67 is stored as 12.
int32_t StoredCount(float mean) { return static_cast<int32_t>(static_cast<uint32_t>(mean)); }

// The factory forward coefficients are the first estimates for every move. Both fibres are pushed
// out and brought in one side at a time. Each press measures a forward leg to E, then (left only)
// the splice press, then a take-up, a backward leg of the same length, a return to E and the
// turn-around counts. All results are stored together, and a gap set checks them.
int HandleCaliPressMotor()
{
    InitializeSpliceInformation();
    InitializeFiberStruct();
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    FactMotorPar par{};
    TABLEFACTORYSYS sys{};
    GetTable_FactMotorPar(&par);
    GetTable_FactSys(&sys);
    // Stored values are hundredths: 250 reads as 2.5.
    const float factoryL = static_cast<float>(par.lTransCoef[2 * kLeftPressSlot + 1]) / 100.0f;
    const float factoryR = static_cast<float>(par.lTransCoef[2 * kRightPressSlot + 1]) / 100.0f;
    PushOutOfVisionArea(1);
    PushOutOfVisionArea(2);
    PressToVisionArea(1);
    if (int r = PressIntoView(kPressLeft, kLegMargin, kMoveSteps, factoryL, RefreshWindow)) {
        return Failed(__LINE__, r);
    }
    // The electrode centre E is the mean of the two electrode positions on the LCD, in integer
    // division.
    const int e = (GetElectrodeLocationInLcdPosition(1) + GetElectrodeLocationInLcdPosition(2)) / 2;
    const auto E = static_cast<float>(e);

    // Left press: forward, splice press and backward coefficients.
    const float p0 = PressSidePosition(kPressLeft);
    const int s0 = PressSideSteps(kPressLeft);
    // The left fibre sits below E, so its leg runs from p0 up to E.
    const float dL = E - p0;
    std::printf("precision fPrevPosL=%.2f\n", static_cast<double>(p0));
    if (int r = PressSomePixelDistance(kPressLeft, kPressForward, p0, dL, kMoveSteps, factoryL, nullptr, RefreshWindow)) {
        return Failed(__LINE__, r);
    }
    const float p1 = PressSidePosition(kPressLeft);
    int s1 = PressSideSteps(kPressLeft);
    float fCoefForwardL = 0;
    if (!PressCoefficient(s0, s1, p0, p1, &fCoefForwardL)) {
        return Failed(__LINE__, kPressCalibrationFailed);
    }
    std::printf("precision fCoefForwardL=%.2f\n", static_cast<double>(fCoefForwardL));
    s1 = PressSideSteps(kPressLeft);
    MoveAnyoneMotor(MOT_LPRESS, kSplicePressSteps);
    CapturePressSide(kPressLeft);
    const float p2 = PressSidePosition(kPressLeft);
    const int s2 = PressSideSteps(kPressLeft);
    float fCoefSplicePress = 0;
    if (!PressCoefficient(s1, s2, p1, p2, &fCoefSplicePress)) {
        return Failed(__LINE__, kPressCalibrationFailed);
    }
    std::printf("fCoefSplicePress=%.2f\n", static_cast<double>(fCoefSplicePress));
    if (int r = PressSomePixelDistance(kPressLeft, kPressBackward, p2, kTakeUpPixelsLeft, kTakeUpStepsLeft, factoryL,
                                   nullptr, RefreshWindow)) {
        return Failed(__LINE__, r);
    }
    const int s3 = PressSideSteps(kPressLeft);
    const float p3 = PressSidePosition(kPressLeft);
    if (int r = PressSomePixelDistance(kPressLeft, kPressBackward, p3, dL, kMoveSteps, factoryL, nullptr, RefreshWindow)) {
        return Failed(__LINE__, r);
    }
    const float p4 = PressSidePosition(kPressLeft);
    const int s4 = PressSideSteps(kPressLeft);
    float fCoefBackL = 0;
    if (!PressCoefficient(s3, s4, p3, p4, &fCoefBackL)) {
        return Failed(__LINE__, kPressCalibrationFailed);
    }
    std::printf("precision fCoefBackL=%.2f\n", static_cast<double>(fCoefBackL));
    // Returns to E with the forward coefficient. For example, E 400, p4 280 and coefficient 2.5
    // give 300 steps.
    MoveAnyoneMotor(MOT_LPRESS, static_cast<int>((E - p4) * fCoefForwardL));
    Counts left;
    // The bound uses the left clearance stored before this run.
    if (int r = CountTurnArounds(kPressLeft, fCoefBackL, fCoefForwardL, par.lLPressCl, &left)) {
        return r;
    }
    std::printf("fBackComL[0] :%d fBackComL[1] :%d \n", StoredCount(left.back), StoredCount(left.forward));

    // Right press.
    PushOutOfVisionArea(1);
    PressToVisionArea(2);
    if (int r = PressIntoView(kPressRight, kLegMargin, kMoveSteps, factoryR, RefreshWindow)) {
        return Failed(__LINE__, r);
    }
    const float q0 = PressSidePosition(kPressRight);
    const int t0 = PressSideSteps(kPressRight);
    // The right fibre lies past E, so its leg is measured the other way; the coefficients take
    // steps as (t1, t0) and (t4, t3) while the positions keep their order.
    const float dR = q0 - E;
    std::printf("precision fPrevPosR=%.2f\n", static_cast<double>(q0));
    if (int r = PressSomePixelDistance(kPressRight, kPressForward, q0, dR, kMoveSteps, factoryR, nullptr, RefreshWindow)) {
        return Failed(__LINE__, r);
    }
    const float q1 = PressSidePosition(kPressRight);
    const int t1 = PressSideSteps(kPressRight);
    float fCoefForwardR = 0;
    if (!PressCoefficient(t1, t0, q0, q1, &fCoefForwardR)) {
        return Failed(__LINE__, kPressCalibrationFailed);
    }
    std::printf("precision fCoefForwardR=%.2f\n", static_cast<double>(fCoefForwardR));
    if (int r = PressSomePixelDistance(kPressRight, kPressBackward, q1, kTakeUpPixelsRight, kTakeUpStepsRight, factoryR,
                                   nullptr, RefreshWindow)) {
        return Failed(__LINE__, r);
    }
    const float q3 = PressSidePosition(kPressRight);
    const int t3 = PressSideSteps(kPressRight);
    if (int r = PressSomePixelDistance(kPressRight, kPressBackward, q3, dR, kMoveSteps, factoryR, nullptr, RefreshWindow)) {
        return Failed(__LINE__, r);
    }
    const float q4 = PressSidePosition(kPressRight);
    const int t4 = PressSideSteps(kPressRight);
    float fCoefBackR = 0;
    if (!PressCoefficient(t4, t3, q3, q4, &fCoefBackR)) {
        return Failed(__LINE__, kPressCalibrationFailed);
    }
    std::printf("precision fCoefBackR=%.2f\n", static_cast<double>(fCoefBackR));
    MoveAnyoneMotor(MOT_RPRESS, static_cast<int>((q4 - E) * fCoefForwardR));
    Counts right;
    if (int r = CountTurnArounds(kPressRight, fCoefBackR, fCoefForwardR, sys.lRPressBacklash1, &right)) {
        return r;
    }
    std::printf("fBackComR[0] :%d fBackComR[1] :%d \n", StoredCount(right.back), StoredCount(right.forward));

    // Both fibres back in view, the results stored, and a gap set on them.
    PushOutOfVisionArea(2);
    if (int r = PressToVisionArea(1)) {
        return r;
    }
    if (int r = PressToVisionArea(2)) {
        return r;
    }
    WaitMotorStop(MOT_ALL);
    // The left means go to lLPressCl and lRPressCl, and the right means go to the two backlash
    // fields of the system table.
    par.lLPressCl = StoredCount(left.back);
    par.lRPressCl = StoredCount(left.forward);
    par.lTransCoef[2 * kLeftPressSlot] = StoredCoefficient(fCoefBackL);
    par.lTransCoef[2 * kLeftPressSlot + 1] = StoredCoefficient(fCoefForwardL);
    par.lTransCoef[2 * kRightPressSlot] = StoredCoefficient(fCoefBackR);
    par.lTransCoef[2 * kRightPressSlot + 1] = StoredCoefficient(fCoefForwardR);
    sys.lPressCoefficient = StoredCoefficient(fCoefSplicePress);
    sys.lRPressBacklash1 = StoredCount(right.back);
    sys.lRPressBacklash2 = StoredCount(right.forward);
    std::printf("fCoefForwardL:%d fCoefForwardR:%d  fCoefBackL:%d  fCoefBackR:%d  fBackComL1:%d  fBackComL2:%d "
                "fBackComR1:%d fBackComR2:%d fCoefSplicePress:%d \n",
                par.lTransCoef[2 * kLeftPressSlot + 1], par.lTransCoef[2 * kRightPressSlot + 1],
                par.lTransCoef[2 * kLeftPressSlot], par.lTransCoef[2 * kRightPressSlot], par.lLPressCl, par.lRPressCl,
                sys.lRPressBacklash1, sys.lRPressBacklash2, sys.lPressCoefficient);
    // The coefficients and clearances are one result: both tables or neither.
    if (ReportTablesSave(*me, {{GetTable_FactMotorPar, SetTable_FactMotorPar, &par},
                               {GetTable_FactSys, SetTable_FactSys, &sys}}) != 0) {
        return Failed(__LINE__, ERR_PARAMETER_NOT_SAVED);
    }
    // The gap set runs only after both tables are saved, and its result is the calibration's
    // result.
    return SplicePressAdjustEx(kGapPasses, kGapPixels, fibre);
}

// The alternative calibration: forward coefficients and clearances by retractions, in
// the motor table only.
int HandleCaliPressMotorEx()
{
    FactMotorPar par{};
    GetTable_FactMotorPar(&par);
    PressSelfFigures f;
    if (int r = MeasurePressSelf(kRetractSteps, RefreshWindow, &f)) {
        return r;
    }
    par.lLPressCl = f.iClrL;
    par.lRPressCl = f.iClrR;
    // The stored left forward coefficient is only ever raised.
    par.lTransCoef[kSlotLPressForward] = std::max(par.lTransCoef[kSlotLPressForward], StoredCoefficient(f.fCoefL));
    // The right forward coefficient replaces the stored value, whatever it was.
    par.lTransCoef[kSlotRPressForward] = StoredCoefficient(f.fCoefR);
    if (ReportTableSave(*me, SetTable_FactMotorPar(&par)) != 0) {
        return ERR_PARAMETER_NOT_SAVED;
    }
    return SplicePressAdjustEx(kGapPassesEx, kGapPixels, GetFiberStruct());
}

}  // namespace

// Turns the press motors on at speed 0 with both clearances at 0, and snapshots both tables before
// the run. A failure other than a failed save writes the snapshot back. Afterwards the clearances
// are zeroed again, the motors are turned off and backtracked, and the run's code is returned.
int CaliPressMotor()
{
    SetMotorOn(MOT_PRESS);
    SetMotorSpeed(0);
    SetMotorClearance(MOT_LPRESS, 0);
    SetMotorClearance(MOT_RPRESS, 0);
    FactMotorPar par{};
    TABLEFACTORYSYS sys{};
    GetTable_FactMotorPar(&par);
    GetTable_FactSys(&sys);
    const int r = HandleCaliPressMotor();
    if (r != 0 && r != ERR_PARAMETER_NOT_SAVED) {
        // A failed run leaves both tables as they were, also after a failed gap set
        // (a save that failed has left them so already).
        ReportTablesSave(*me, {{GetTable_FactMotorPar, SetTable_FactMotorPar, &par},
                               {GetTable_FactSys, SetTable_FactSys, &sys}});
    }
    // Read again only to print the clearances now stored.
    GetTable_FactMotorPar(&par);
    SetMotorClearance(MOT_LPRESS, 0);
    SetMotorClearance(MOT_RPRESS, 0);
    std::printf("FactTab.lLPressCl:%d FactTab.lRPressCl:%d\n", par.lLPressCl, par.lRPressCl);
    SetMotorOff(MOT_PRESS);
    BacktrackAllMotor();
    return r;
}

// The alternative run goes through RunPressSelfCalibration with this screen's window.
int CaliPressMotorEx() { return RunPressSelfCalibration(HandleCaliPressMotorEx, me); }

namespace {

// The run's steps stop when the reset key or the cover is seen between them.
int Abandon() { return IsMaintStep(desc) ? btnCancel_Click() : 0; }

// Each step runs only when every step before it returned 0, and the reset flag and cover are
// checked between steps. A reset seen at the end backtracks the motors and shows the text state
// instead of a failure. Inside a maintenance step, a pass or fail is written to lArgument before
// the screen closes.
int btnRun_Click()
{
    GuiWindow* w = *me;
    if (GetCoverStatus() != 0) {
        return 0;
    }
    SetMaintInfo(frame, desc, MAINT_INFO_RUNNING);
    InitializeSpliceInformation();
    InitializeFiberStruct();
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    int r = AutoPressToVisionArea();
    std::printf("AutoPress =%x\n", r);
    if (r == 0) {
        r = ClearArc(0);
        std::printf("ClearArc %d\n", r);
    }
    if (r == 0) {
        r = AutoAim(fibre, 0, 0, 0);
        std::printf("AutoAim=%d\n", r);
    }
    if (Interrupted()) {
        return Abandon();
    }
    // The align mode is set even when an earlier step has failed.
    SetAlignMode(2);
    if (r == 0) {
        r = SpliceFocusAdjust(4, 26, fibre);
    }
    if (Interrupted()) {
        return Abandon();
    }
    if (r == 0) {
        r = SpliceAimAdjust(50, 0, 0, fibre);
    }
    if (Interrupted()) {
        return Abandon();
    }
    if (r == 0) {
        r = CaliPressMotor();
    }
    if (Interrupted()) {
        return Abandon();
    }
    if (r == 0) {
        // A reset that stopped a step ends up here as a nonzero r with the flag still set, which
        // selects the middle branch.
        frame._bFlag = MAINT_INFO_COMPLETE;
    } else if (GetResetFlag() != 0) {
        ClearResetFlag();
        BacktrackAllMotor();
        frame._bFlag = MAINT_INFO_TEXT;
    } else {
        frame._bFlag = MAINT_INFO_FAILED;
    }
    RefreshWindow();
    if (IsMaintStep(desc) && frame._bFlag != MAINT_INFO_TEXT) {
        w->lArgument = frame._bFlag == MAINT_INFO_COMPLETE ? MAINT_PASSED : MAINT_FAILED;
        return btnCancel_Click();
    }
    return 0;
}

}  // namespace

int frmMaintMotor_Initialize()
{
    if (*me == nullptr) {
        return 0;
    }
    InitializeMaintFrame(frame, desc, form);
    return EndInitialize(form);
}

int frmMaintMotor_Release() { return ReleaseMaintFrame(frame, form); }

int frmMaintMotor_Paint() { return PaintMaintFrame(frame, desc, form, nullptr); }

int frmMaintMotor_Process() { return ProcessMaintFrame(frame, desc, form, MaintProcessHooks{}); }

namespace {
// Registers the four handlers against this screen's window slot.
const ScreenRegistrar registrar(&frmMaintMotor, frmMaintMotor_Initialize, frmMaintMotor_Release, frmMaintMotor_Paint,
                                frmMaintMotor_Process);
}  // namespace
