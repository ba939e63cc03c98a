/*
 * Centres the camera windows on the fibres and runs the four-stage repair screen. Fibre shadows
 * and the electrode column become window centres and then offsets. The horizontal offsets go to
 * the frame device, both kinds are stored in the user table, and a static installer hands both
 * adjusters to the splice code. The repair checks exposure, aligns and focuses, stores the motor
 * homes and re-centres the windows. It then calibrates the press motors and studies the fibre.
 * Each stage writes its number to _bStatus and its text to the bottom bar, and a reset or open
 * cover found between steps leaves for the workbench.
 */
#include "screens/maintenance/frmmaint_repair.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/appdevice.h"
#include "core/apperror.h"
#include "core/appgraphics.h"
#include "core/apptext.h"
#include "gui/guicursor.h"
#include "platform/platio.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/maintenance/maintframe.h"
#include "screens/maintenance/maintpress.h"
#include "screens/maintenance/maintrun.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "splice/appfiber.h"
#include "splice/appsplice.h"
#include "store/appparameter.h"
#include "store/paratables.h"

// ---------------------------------------------------------------------------
// The camera window offsets

namespace {

// A fibre is in view when the column band near the picture's edge has this contrast.
constexpr uint8_t kPresenceContrast = 32;
// Both cameras are sampled over 8 columns and 8 rows at the given column; only contrast above 32
// in both counts as a fibre.
constexpr uint16_t kPresenceColumn = 40;
constexpr uint16_t kBandWidth = 8;
constexpr uint16_t kBandRows = 8;
// Electrode columns the horizontal centring accepts.
constexpr float kCentreMin = 128.0f;
constexpr float kCentreMax = 512.0f;
// The window centre sits this far from the electrode column, towards the left fibre.
constexpr float kCentreShift = 10.0f;
// Columns inside which a window centre needs no pinning, and the window's left edge.
constexpr int kInsideLow = 272;
constexpr int kInsideHigh = 368;
// Floors of the horizontal offsets.
constexpr int kFloorX = 8;
constexpr int kFloorY = 4;
// Mixer positions of the side-by-side views add these.
constexpr int kSideViewX = 112;
constexpr int kSideViewY = 117;
// Vertical centring: bands of the row profile, edge search rows, shadow heights, rows.
constexpr uint16_t kRowBandNear = 48;
constexpr uint16_t kRowBandFar = 592;
constexpr uint16_t kRowBandColumns = 20;
constexpr uint16_t kEdgeTop = 8;
constexpr uint16_t kEdgeBottom = 472;
constexpr int kShadowMin = 61;
constexpr int kShadowMax = 219;
constexpr int kRowInsideLow = 133;
constexpr int kRowInsideHigh = 347;

// Clamps v into 0..hi: Limit(-5, 40) is 0 and Limit(55, 40) is 40.
int Limit(int v, int hi) { return std::clamp(v, 0, hi); }

// True only when the machine table reads and its monitor position is nonzero; a failed read counts
// as front.
bool Rear()
{
    MachinePar machine{};
    return GetTable_MachinePar(&machine) == 0 && machine.lMonitorPosition != 0;
}

// A failed read in either camera counts as no fibre.
bool InView(uint16_t columnX, uint16_t columnY)
{
    uint8_t x = 0;
    uint8_t y = 0;
    if (GetVertBrightErr(kCameraX, columnX, kBandWidth, kBandRows, &x) != 0 ||
        GetVertBrightErr(kCameraY, columnY, kBandWidth, kBandRows, &y) != 0) {
        return false;
    }
    return x > kPresenceContrast && y > kPresenceContrast;
}

enum class Band { Inside, Low, High };
// The bounds are inclusive: with 272 and 368, both 272 and 368 are Inside, 271 is Low and 369 is
// High.
Band ClassOf(int v, int low, int high) { return v < low ? Band::Low : (v > high ? Band::High : Band::Inside); }

}  // namespace

// The Y centre is the electrode column moved by the end face difference, negated on rear monitors.
// Both columns must lie in 128..512, or nothing is written. Front subtracts the 10 px shift; rear
// adds it and mirrors about 640. Electrode 320 with difference 4 gives 310 and 306 on the front.
// On the rear fY is 324, so 330 and 334 mirror to 310 and 306.
bool HorizontalCentres(uint32_t elecPosX, float endfaceDifference, bool rear, WindowCentres* out)
{
    const float d = rear ? -endfaceDifference : endfaceDifference;
    float fX = static_cast<float>(elecPosX);
    float fY = fX - d;
    if (!(fX >= kCentreMin && fX <= kCentreMax && fY >= kCentreMin && fY <= kCentreMax)) {
        return false;
    }
    if (!rear) {
        out->wCenterX = static_cast<uint16_t>(fX - kCentreShift);
        out->wCenterY = static_cast<uint16_t>(fY - kCentreShift);
    } else {
        fX += kCentreShift;
        fY += kCentreShift;
        out->wCenterX = static_cast<uint16_t>(640.0 - static_cast<double>(fX));
        out->wCenterY = static_cast<uint16_t>(640.0 - static_cast<double>(fY));
    }
    return true;
}

// With both centres in 272..368, each offset is its centre minus 272, so 310 and 306 give 38 and
// 34. A centre outside the band pins its axis at 0 or the maximum, and the other axis keeps the
// centres' difference, clamped. When both are low the smaller is pinned at 0; when both are high
// the larger is pinned at the maximum. Floors come last: centres 200 and 300 give x 0, then 8, and
// y up to 100.
WindowOffsets HorizontalOffsets(uint16_t wCenterX, uint16_t wCenterY)
{
    const int cx = wCenterX;
    const int cy = wCenterY;
    const int hi = kHorizontalOffsetMax;
    WindowOffsets o{};
    const Band bx = ClassOf(cx, kInsideLow, kInsideHigh);
    const Band by = ClassOf(cy, kInsideLow, kInsideHigh);
    switch (bx) {
    case Band::Inside:
        if (by == Band::Inside) {
            o = {cx - kInsideLow, cy - kInsideLow};
        } else if (by == Band::Low) {
            o = {Limit(cx - cy, hi), 0};
        } else {
            o = {Limit(cx - cy + hi, hi), hi};
        }
        break;
    case Band::Low:
        if (by == Band::Inside) {
            o = {0, Limit(cy - cx, hi)};
        } else if (by == Band::Low) {
            o = cx >= cy ? WindowOffsets{Limit(cx - cy, hi), 0} : WindowOffsets{0, Limit(cy - cx, hi)};
        } else {
            o = {0, hi};
        }
        break;
    case Band::High:
        if (by == Band::Inside) {
            o = {hi, Limit(cy - cx + hi, hi)};
        } else if (by == Band::Low) {
            o = {hi, 0};
        } else {
            o = cx > cy ? WindowOffsets{hi, Limit(cy - cx + hi, hi)} : WindowOffsets{Limit(cx - cy + hi, hi), hi};
        }
        break;
    }
    o.iOffX = std::max(o.iOffX, kFloorX);
    o.iOffY = std::max(o.iOffY, kFloorY);
    return o;
}

// Uses the same pinning with band 133..347 and no floors, but an X centre outside its band decides
// alone; the centres are not compared. Inside both, 140 and 150 give 7 and 17.
WindowOffsets VerticalOffsets(uint16_t wCenterX, uint16_t wCenterY)
{
    const int cx = wCenterX;
    const int cy = wCenterY;
    const int hi = kVerticalOffsetMax;
    const Band bx = ClassOf(cx, kRowInsideLow, kRowInsideHigh);
    const Band by = ClassOf(cy, kRowInsideLow, kRowInsideHigh);
    if (bx == Band::Low) {
        return {0, Limit(cy - cx, hi)};
    }
    if (bx == Band::High) {
        return {hi, Limit(cy - cx + hi, hi)};
    }
    if (by == Band::Low) {
        return {Limit(cx - cy, hi), 0};
    }
    if (by == Band::High) {
        return {Limit(cx - cy + hi, hi), hi};
    }
    return {cx - kRowInsideLow, cy - kRowInsideLow};
}

// A front monitor stores the offset mirrored within 0..kHorizontalOffsetMax; a rear one stores it
// as sent.
int StoredHorizontalOffset(int offset, bool rear) { return rear ? offset : kHorizontalOffsetMax - offset; }

// Returns 0 in every case. A failed table read, no fibre at column 40, or centres out of range
// leave both the device and the table untouched.
int AdjustHorizontalOffset()
{
    UserInfo user{};
    TABLEFACTORYSYS sys{};
    if (GetTable_UserInfo(&user) != 0 || GetTable_FactSys(&sys) != 0) {
        return 0;
    }
    const bool rear = Rear();
    GetGraphicsData(kGrabBoth);
    if (!InView(kPresenceColumn, kPresenceColumn)) {
        return 0;
    }
    GetShadowBrightEx(3);
    GetEndfaceEx2(1);
    const APPFIBER_STRUCT* f = GetFiberStruct();
    // The left fibre's end face difference between the two cameras sets the Y centre against the X
    // one.
    const float d = f->graX.infL.fEndfacePos - f->graY.infL.fEndfacePos;
    WindowCentres c{};
    if (!HorizontalCentres(static_cast<uint32_t>(sys.lElecPosX), d, rear, &c)) {
        return 0;
    }
    const WindowOffsets o = HorizontalOffsets(c.wCenterX, c.wCenterY);
    const int view = GetTypeInfo();
    // Layouts 4 and 8 add the extra mixer offsets when sending, but the stored values never
    // include them.
    const bool side = view == 4 || view == 8;
    uint32_t sendX = static_cast<uint32_t>(o.iOffX + (side ? kSideViewX : 0));
    uint32_t sendY = static_cast<uint32_t>(o.iOffY + (side ? kSideViewY : 0));
    const int fd = GetDeviceFd(PLAT_DEV_FRM);
    plat::dev_ioctl(fd, plat::PLAT_FRM_X_POSITION, &sendX);
    plat::dev_ioctl(fd, plat::PLAT_FRM_Y_POSITION, &sendY);
    const int storedX = StoredHorizontalOffset(o.iOffX, rear);
    const int storedY = StoredHorizontalOffset(o.iOffY, rear);
    // A change of one column is noise: the stored value stays.
    const bool bFlgX = std::abs(user.lXOffsetH - storedX) > 1;
    const bool bFlgY = std::abs(user.lYOffsetH - storedY) > 1;
    // With 50 stored, a new 51 keeps 50 and a new 53 replaces it; the table is written either way.
    if (bFlgX) {
        user.lXOffsetH = storedX;
    }
    if (bFlgY) {
        user.lYOffsetH = storedY;
    }
    SetTable_UserInfo(&user);   // a splice step: no bar mid-splice; a failed save keeps the stored centres
    std::printf("wCenterX = %d, wCenterY = %d\n iOffX = %d, iOffY = %d\n", c.wCenterX, c.wCenterY, storedX, storedY);
    std::printf("bFlgX = %d, bFlgY = %d\n", bFlgX ? 1 : 0, bFlgY ? 1 : 0);
    return 0;
}

namespace {

// Top and bottom rows of the shadow in one camera's row profile; false when not found.
bool ShadowRows(uint8_t camera, uint16_t column, float threshold, uint16_t* centre, int* height)
{
    // The row profile covers 20 columns at the given column. The top edge is searched from row 8
    // down and the bottom from row 472 up, and 0 means not found. Top 200 and bottom 340 give
    // centre 270 and height 140.
    float* profile = nullptr;
    if (GetVertBrightArray(camera, column, kRowBandColumns, 1, &profile) != 0 || profile == nullptr) {
        return false;
    }
    uint16_t top = 0;
    uint16_t bottom = 0;
    GetLessBrightBorder(profile, threshold, kEdgeTop, kEdgeBottom, &top);
    GetLessBrightBorder(profile, threshold, kEdgeBottom, kEdgeTop, &bottom);
    if (top == 0 || bottom == 0) {
        return false;
    }
    *centre = static_cast<uint16_t>((top + bottom) / 2);
    *height = bottom - top;
    return true;
}

}  // namespace

// On the front, the X camera is sampled at column 48 with the right fibre's brightness, and Y at
// 592 with the left's; rear swaps both. A missing edge or a height outside 61..219 stores nothing.
// Unlike the horizontal offsets, nothing goes to the device here: the offsets are stored, then the
// given mode is shown again. Always returns 0.
int AdjustVerticalOffset(GraphicsShowType mode, GuiWindow* window)
{
    UserInfo user{};
    if (GetTable_UserInfo(&user) != 0) {
        return 0;
    }
    const bool rear = Rear();
    GetGraphicsData(kGrabBoth);
    const uint16_t columnX = rear ? kRowBandFar : kRowBandNear;
    const uint16_t columnY = rear ? kRowBandNear : kRowBandFar;
    if (!InView(columnX, columnY)) {
        return 0;
    }
    GetShadowBrightEx(3);
    const APPFIBER_STRUCT* f = GetFiberStruct();
    const float fBrightX = rear ? f->graX.infL.fShadowBright : f->graX.infR.fShadowBright;
    const float fBrightY = rear ? f->graY.infR.fShadowBright : f->graY.infL.fShadowBright;
    uint16_t wCenterX = 0;
    uint16_t wCenterY = 0;
    int heightX = 0;
    int heightY = 0;
    if (!ShadowRows(kCameraX, columnX, fBrightX, &wCenterX, &heightX) ||
        !ShadowRows(kCameraY, columnY, fBrightY, &wCenterY, &heightY)) {
        return 0;
    }
    if (heightX < kShadowMin || heightX > kShadowMax || heightY < kShadowMin || heightY > kShadowMax) {
        std::puts("Check error");
        return 0;
    }
    const WindowOffsets o = VerticalOffsets(wCenterX, wCenterY);
    user.lXOffsetV = o.iOffX;
    user.lYOffsetV = o.iOffY;
    SetTable_UserInfo(&user);   // a splice step, as above
    SetGraphicsShow(mode, window);
    std::printf("wCenterX = %d, wCenterY = %d\nfBrightX = %.0f, fBrightY = %.0f\n", wCenterX, wCenterY,
                static_cast<double>(fBrightX), static_cast<double>(fBrightY));
    return 0;
}

namespace {

// Every splice re-centres the camera windows with these two after its coarse alignment.
int VerticalHook(uint8_t mode, GuiWindow* window) { return AdjustVerticalOffset(mode, window); }
// Its constructor runs during static initialisation, so the hooks are set before any splice;
// VerticalHook only adapts the mode's type.
struct OffsetHooksInstaller {
    OffsetHooksInstaller() { SetCameraOffsetHooks({AdjustHorizontalOffset, VerticalHook}); }
};
const OffsetHooksInstaller offsetHooksInstaller;

}  // namespace

// ---------------------------------------------------------------------------
// The repair screen

namespace {

GuiWindow** const me = &frmMaintRepair;

// Stage texts in the bottom bar.
constexpr int32_t kTextStageBrightness = 173;
constexpr int32_t kTextStagePosition = 200;
constexpr int32_t kTextStageMotor = 175;
constexpr int32_t kTextStageStudy = 201;
// The exposure calibration failed.
constexpr ErrorInfoCode kErrBrightness = 259;
// The fibre kind studied by the repair (G652).
constexpr uint8_t kRepairStudyKind = 1;
// Margin of the press calibration from the picture's edges, px.
constexpr float kRepairMargin = 100.0f;
// Steps per press move in the calibration; clearances are counted in these moves.
constexpr int kRepairMoveSteps = 10;

// Number of the running stage, 1 to 4.
uint8_t _bStatus = 0;
// Passed to AimWithRehome on each run.
uint8_t _ret = 0;
uint8_t _bTouchDownFlag = 0;
// Copy of the motor distance table taken in Initialize, filled by StoreMotorHomes and freed in
// Release.
FactMotorDis* _pFactTab = nullptr;
MaintFrame frame;

int btnRun_Click();
void RefreshWindow();
void txtResource_Initialize();
void txtResource_Release();

// btnRun_Click is the run action and RefreshWindow the redraw; both cancel targets lead back to
// the maintenance menu.
const MaintFrameDesc desc{me,      STATUS_BATTERY | STATUS_CLOCK, kTextMaintRepairInfo, true, false,
                          MaintCancelTarget::Maintain, MaintCancelTarget::Maintain, false, btnRun_Click,
                          RefreshWindow, nullptr, nullptr};
const ScreenForm form{me, STATUS_BATTERY | STATUS_CLOCK, kScreenNoKeyRepeat, &frame._lLangType,
                      txtResource_Initialize, txtResource_Release};

void txtResource_Initialize() { LoadMaintTexts(frame, desc); }
void txtResource_Release() { FreeMaintTexts(frame, desc); }

// Redraws the info line without the bar, then mixes the top 32 rows to the screen.
void RefreshWindow()
{
    DrawMaintInfoLine(frame, desc, false);
    if (GuiWindow* w = *me) {
        _FrameBufferMix(0, 32, w->pForeFrame, w->pBackFrame);
    }
}

void SetState(uint8_t state)
{
    frame._bFlag = state;
    RefreshWindow();
}

void Stage(uint8_t k, int32_t text)
{
    _bStatus = k;
    ShowBottomBarText(*me, text, frame._lLangType);
}

// A reset request or an open cover stops the run wherever this is checked.
bool Interrupted() { return GetResetFlag() != 0 || GetCoverStatus() != 0; }

// The press calibration of the repair: forward coefficients and clearances of both
// press motors, stored only after the closing gap set succeeded.
int HandleCaliPressMotorEx()
{
    InitializeSpliceInformation();
    InitializeFiberStruct();
    PushOutOfVisionArea(1);
    PushOutOfVisionArea(2);
    RefreshWindow();
    PressToVisionArea(1);
    if (int r = CapturePressSide(kPressLeft, 4)) {
        std::puts("GetEndfaceEx2 err!");
        return r;
    }
    FactMotorPar par{};
    GetTable_FactMotorPar(&par);
    // Factory coefficients are stored times 100 in slots 5 and 11, so 250 reads as 2.5. The left
    // one bounds the search; the right one drives the right press's first move.
    const float factoryL = static_cast<float>(par.lTransCoef[2 * 2 + 1]) / 100.0f;
    const float factoryR = static_cast<float>(par.lTransCoef[2 * 5 + 1]) / 100.0f;

    // Left coefficient: forward in moves of 10 until the end face passes 632 - m.
    float p0 = PressSidePosition(kPressLeft);
    int s0 = PressSideSteps(kPressLeft);
    // Caps the moves. A factory coefficient of 2.5 gives 3 × 532 × 2.5 / 10 + 10 = 409, and one
    // below 1 counts as 1, giving 169.
    const int bound = static_cast<int>(3.0f * (632.0f - kRepairMargin) * std::max(factoryL, 1.0f) / kRepairMoveSteps) + 10;
    // Each pass checks reset and cover, then the cap, then moves 10 steps, waits 80 ms and
    // re-measures. Every failure returns before any table changes.
    for (int n = 0; PressSideOuterColumn(kPressLeft, true) <= 632.0f - kRepairMargin; ++n) {
        if (Interrupted()) {
            std::puts("Reset or Cover open..");
            return kPressAborted;
        }
        if (n >= bound) {
            return kPressCalibrationFailed;
        }
        if (int r = MoveAnyoneMotor(MOT_LPRESS, kRepairMoveSteps)) {
            std::puts("Motor move failed..");
            return r;
        }
        MaintSleep(80);
        GetGraphicsData(kGrabBoth);
        int r = GetShadowBrightEx2(1);
        if (r == 0) {
            r = GetEndfaceEx2(1);
        }
        if (r != 0) {
            std::printf("Err--GetEndfaceEx2..iRet:%d\n", r);
            return r;
        }
    }
    float p1 = PressSidePosition(kPressLeft);
    int s1 = PressSideSteps(kPressLeft);
    float fCoefL = 0;
    // The coefficient comes from the steps and end face positions before and after the search; if
    // PressCoefficient refuses them, the calibration fails.
    if (!PressCoefficient(s0, s1, p0, p1, &fCoefL)) {
        return kPressCalibrationFailed;
    }
    std::printf("precision fCoefL=%f  \n", static_cast<double>(fCoefL));

    // Clearances: the steps (in moves of 10) a motor makes after a reversal before the
    // end face moves a pixel, averaged over the cycles that fit in the picture.
    auto clearance = [&](int side, float coef, int* result) -> int {
        // Backs off 10 px first. Each cycle, at most 64, moves forward one pixel while counting
        // moves, then backs off 40 px. The cycle that nears the far edge (left below column 140,
        // right above 500) ends the count and is not counted. Moves of 3, 4 and 3 give (30 + 40 +
        // 30) / 3 = 33, and no counted cycle gives 0.
        PressSomePixelDistance(side, kPressBackward, PressSidePosition(side), 10.0f, kRepairMoveSteps, coef, nullptr,
                           RefreshWindow);
        float pa = PressSidePosition(side);
        int sum = 0;
        int k = 0;
        for (int cycle = 0; cycle < 64; ++cycle) {
            if (Interrupted()) {
                if (side == kPressLeft) {
                    std::puts("Reset or Cover open..");
                }
                return kPressAborted;
            }
            int moves = 0;
            if (int r = PressSomePixelDistance(side, kPressForward, pa, 1.0f, kRepairMoveSteps, coef, &moves,
                                           RefreshWindow)) {
                std::puts(side == kPressLeft ? "Err--CalBackhaulErr" : "CalBackhaulErr Err");
                return r;
            }
            const float column = PressSideOuterColumn(side, side == kPressRight);
            if (side == kPressLeft ? column < kRepairMargin + 40.0f : column > 640.0f - kRepairMargin - 40.0f) {
                break;
            }
            if (int r = PressSomePixelDistance(side, kPressBackward, pa, 40.0f, kRepairMoveSteps, coef, nullptr,
                                           RefreshWindow)) {
                std::puts(side == kPressLeft ? "Err--PressSomePixelDistance" : "PressSomePixelDistance Err");
                return r;
            }
            pa = PressSidePosition(side);
            sum += moves * kRepairMoveSteps;
            ++k;
        }
        *result = k != 0 ? sum / k : 0;
        return 0;
    };
    int iClrL = 0;
    if (int r = clearance(kPressLeft, fCoefL, &iClrL)) {
        return r;
    }
    std::printf("precision iClrL=%d\n", iClrL);

    // The left press leaves the picture so only the right one is measured.
    PushOutOfVisionArea(1);
    PressToVisionArea(2);
    if (int r = CapturePressSide(kPressRight, 4)) {
        return r;
    }
    s0 = PressSideSteps(kPressRight);
    p0 = PressSidePosition(kPressRight);
    // Forward by the outer column less 108 px: at column 500 that is 392 px, driven with the
    // factory coefficient before re-measuring.
    const float distance = PressSideOuterColumn(kPressRight, false) - kRepairMargin - 8.0f;
    if (int r = PressSomePixelDistance(kPressRight, kPressForward, p0, distance, kRepairMoveSteps, factoryR, nullptr,
                                   RefreshWindow)) {
        return r;
    }
    if (int r = CapturePressSide(kPressRight)) {
        return r;
    }
    s1 = PressSideSteps(kPressRight);
    p1 = PressSidePosition(kPressRight);
    float fCoefR = 0;
    if (!PressCoefficient(s1, s0, p0, p1, &fCoefR)) {
        return kPressCalibrationFailed;
    }
    std::printf("precision fCoefR=%f\n", static_cast<double>(fCoefR));
    int iClrR = 0;
    if (int r = clearance(kPressRight, fCoefR, &iClrR)) {
        return r;
    }
    std::puts("EndFace out of range");
    std::printf("precision iClrR=%d\n", iClrR);
    RefreshWindow();
    PushOutOfVisionArea(2);
    if (int r = PressToVisionArea(1)) {
        return r;
    }
    if (int r = PressToVisionArea(2)) {
        return r;
    }
    // Four grabs 150 ms apart refresh the picture before the gap is set.
    for (int i = 0; i < 4; ++i) {
        MaintSleep(150);
        GetGraphicsData(kGrabBoth);
        RefreshWindow();
    }
    // The closing gap set must succeed before anything is stored.
    if (int r = SplicePressAdjustEx(5, 100, GetFiberStruct())) {
        return r;
    }
    WaitMotorStop(MOT_ALL);
    // The left press's clearance in the motor table, the right one's beside its counts.
    GetTable_FactMotorPar(&par);
    par.lLPressCl = iClrL;
    par.lTransCoef[2 * 2 + 1] = StoredCoefficient(fCoefL);
    par.lTransCoef[2 * 5 + 1] = StoredCoefficient(fCoefR);
    TABLEFACTORYSYS sys{};
    GetTable_FactSys(&sys);
    sys.lRPressBacklash1 = iClrR;
    // The coefficients and clearances are one result: both tables or neither.
    if (ReportTablesSave(*me, {{GetTable_FactMotorPar, SetTable_FactMotorPar, &par},
                               {GetTable_FactSys, SetTable_FactSys, &sys}}) != 0) {
        return ERR_PARAMETER_NOT_SAVED;
    }
    return 0;
}

// Stage 3's feed, cleaning arc, alignment and focus before the press calibration.
int PrepareFibresForPress(APPFIBER_STRUCT* fibre, int aimPasses)
{
    // Each step runs only if the one before succeeded, except the align mode and shadow
    // brightness, which are set regardless. The first failure code is returned.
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
    SetAlignMode(2);
    if (r == 0) {
        r = SpliceFocusAdjust(4, 26, fibre);
    }
    GetShadowBrightEx(3);
    if (r == 0) {
        r = SpliceAimAdjust(aimPasses, 0, 0, fibre);
    }
    return r;
}

// Zeroes both press clearances in the driver while measuring. Both tables are read first and
// written back on any failure except a failed save. Afterwards the driver gets the clearances read
// before the run, after a success too. The presses are then switched off and all motors homed.
int CaliPressMotor()
{
    SetMotorOn(MOT_PRESS);
    SetMotorSpeed(0);
    SetMotorClearance(MOT_LPRESS, 0);
    SetMotorClearance(MOT_RPRESS, 0);
    FactMotorPar before{};
    GetTable_FactMotorPar(&before);
    TABLEFACTORYSYS sysBefore{};
    GetTable_FactSys(&sysBefore);
    const int r = HandleCaliPressMotorEx();
    if (r != 0 && r != ERR_PARAMETER_NOT_SAVED) {
        ReportTablesSave(*me, {{GetTable_FactMotorPar, SetTable_FactMotorPar, &before},
                               {GetTable_FactSys, SetTable_FactSys, &sysBefore}});
    }
    SetMotorClearance(MOT_LPRESS, static_cast<uint32_t>(before.lLPressCl));
    SetMotorClearance(MOT_RPRESS, static_cast<uint32_t>(sysBefore.lRPressBacklash1));
    SetMotorOff(MOT_PRESS);
    BacktrackAllMotor();
    return r;
}

int btnCancel_Click() { return MaintCancel(frame, desc, true); }

int ErrorWait()
{
    return RunErrorWait(frame, desc, ErrorWaitStyle::Repair);
}

int btnRun_Click()
{
    GuiWindow* w = *me;
    Stage(1, kTextStageBrightness);
    // An exposure failure in stage 1 is shown, but the run goes on.
    if (BrightMonitor(1) != 0) {
        PutErrorInfo(kErrBrightness, w);
        ProcErrorInfo(0, w);
        ClearErrorInfo(w);
    }
    ClearMsg();
    Stage(2, kTextStagePosition);
    // An open cover at a stage's start returns to the text state without running the stage.
    if (GetCoverStatus() != 0) {
        SetState(MAINT_INFO_TEXT);
        return 0;
    }
    SetState(MAINT_INFO_RUNNING);
    BacktrackAllMotor();
    InitializeSpliceInformation();
    InitializeFiberStruct();
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    int r = AutoPress();
    // AutoPress's -1 becomes an internal error. AimWithRehome receives that result, and its return
    // decides what follows.
    if (r == -1) {
        r = kErrInternal;
    }
    if (r == 0) {
        ClearArc(0);
    }
    r = AimWithRehome(fibre, r, &_ret);
    // An aborted aim goes back to the text state; other failures show the error and wait in
    // ErrorWait.
    if (r == SPLICE_ABORTED) {
        SetState(MAINT_INFO_TEXT);
        return 0;
    }
    if (Interrupted()) {
        return WINDOW_WORKBENCH;
    }
    if (r != 0) {
        PutErrorInfo(static_cast<ErrorInfoCode>(r), w);
        ProcErrorInfo(1, w);
        SetState(MAINT_INFO_FAILED);
        return ErrorWait();
    }
    // Two aims come before each focus relocation, then three fine passes follow; a failed
    // relocation leaves for the workbench.
    AutoAim(fibre, 0, 0, 0);
    AutoAim(fibre, 0, 0, 0);
    if (RelocateFocusPosition() != 0) {
        return WINDOW_WORKBENCH;
    }
    AutoAim(fibre, 0, 0, 0);
    AutoAim(fibre, 0, 0, 0);
    if (Interrupted()) {
        return WINDOW_WORKBENCH;
    }
    SpliceAimAdjust(3, 0, 0, fibre);
    if (RelocateFocusPosition() != 0 || Interrupted()) {
        return WINDOW_WORKBENCH;
    }
    // The homes go into the table copy after alignment and before the press adjust and window
    // centring.
    StoreMotorHomes(_pFactTab, "repair");
    SplicePressAdjust(3, 0, 80, 60, fibre);
    if (Interrupted()) {
        return WINDOW_WORKBENCH;
    }
    // Both window offsets are re-centred on the aligned fibres before the motors home.
    AdjustHorizontalOffset();
    AdjustVerticalOffset(frame._bShowType, w);
    BacktrackAllMotor();
    ClearMsg();
    Stage(3, kTextStageMotor);
    if (GetCoverStatus() != 0) {
        SetState(MAINT_INFO_TEXT);
        return 0;
    }
    SetState(MAINT_INFO_RUNNING);
    // The presses are calibrated only when the fibres were prepared; any failure cancels through
    // the frame.
    r = PrepareFibresForPress(fibre, 3);
    if (r == 0) {
        r = CaliPressMotor();
    }
    if (Interrupted()) {
        return WINDOW_WORKBENCH;
    }
    if (r != 0) {
        SetState(MAINT_INFO_FAILED);
        return btnCancel_Click();
    }
    ClearMsg();
    Stage(4, kTextStageStudy);
    r = GetFiberPara(kRepairStudyKind, 0);
    if (Interrupted()) {
        return WINDOW_WORKBENCH;
    }
    if (r != 0) {
        SetState(MAINT_INFO_FAILED);
        return btnCancel_Click();
    }
    SetState(MAINT_INFO_COMPLETE);
    DisplayStatus(1, w);
    // Layouts 4 and 8 get the split line, then rows 32 to 479 are mixed to the screen.
    const int view = GetTypeInfo();
    if (view == 4 || view == 8) {
        ShowSplitLine(1, 0, w);
    }
    _FrameBufferMix(32, 448, w->pForeFrame, w->pBackFrame);
    ClearMsg();
    return 0;
}

}  // namespace

int frmMaintRepair_Initialize()
{
    if (*me == nullptr) {
        return 0;
    }
    InitializeMaintFrame(frame, desc, form);
    _bStatus = 0;
    _ret = 0;
    _bTouchDownFlag = 0;
    // The screen takes its own copy of the distance table; Release frees it.
    _pFactTab = static_cast<FactMotorDis*>(TakeTableCopy(sizeof(FactMotorDis), GetTable_FactMotorDis));
    return EndInitialize(form);
}

int frmMaintRepair_Release()
{
    FreeTableCopy(_pFactTab);
    return ReleaseMaintFrame(frame, form);
}

int frmMaintRepair_Paint() { return PaintMaintFrame(frame, desc, form, nullptr); }

int frmMaintRepair_Process()
{
    MaintProcessHooks hooks{};
    // Keys are ignored while the screen is touched.
    hooks.bIgnoreKeysWhileTouched = true;
    return ProcessMaintFrame(frame, desc, form, hooks);
}

namespace {
// Registers the four callbacks during static initialisation.
const ScreenRegistrar registrar(&frmMaintRepair, frmMaintRepair_Initialize, frmMaintRepair_Release,
                                frmMaintRepair_Paint, frmMaintRepair_Process);
}  // namespace
