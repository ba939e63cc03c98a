/*
 * Tunes the exposure of both cameras until the mean of four corner brightness values meets the
 * target in the factory system table, and shows the eight corner values as labels over the live
 * picture. btnRun_Click sets both LED levels, then repeats per camera: read the corners, step the
 * exposure by the difference, write the exposure registers, and wait. RefreshWindow runs on every
 * pass; it grabs both frames and refreshes the labels through CheckBrightness and SetValue. The
 * final verdicts decide which exposures are written to the factory camera tables and whether the
 * run counts as complete.
 */
#include "screens/maintenance/frmmaint_brightness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "core/apptext.h"
#include "gui/guibutton.h"
#include "gui/guidraw.h"
#include "gui/guikeypad.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/maintenance/maintframe.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "splice/appfiber.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

GuiWindow** const me = &frmMaintBrightness;

// Drive level for both LEDs during a run; it is also saved as the X and Y LED voltages in the
// factory system table.
constexpr uint8_t kLedLevel = 127;
// Tolerance of the tuning loop only; the final check uses the light error limits of the factory
// system table instead.
constexpr uint8_t kAverageTolerance = 4;
// Upper bound on tuning passes; a camera that never converges is still judged once after the loop.
constexpr int kPasses = 128;
constexpr unsigned kExposureSettleMs = 100;
constexpr uint8_t kRegExposureHigh = 3;
constexpr uint8_t kRegExposureLow = 4;
// Exposure bytes in the factory camera tables (register r of X at 2 + r, of Y at 24 + r).
constexpr int kTableExposureX = 5;
// Trace: the high byte register 3 lands at 2 + 3 = 5 for X and at 24 + 3 = 27 for Y, and the low
// byte register 4 lands in the byte after it.
constexpr int kTableExposureY = 27;
// The corner value areas cleared before a redraw.
constexpr uint16_t kValueAreaTop = 32;
// Rows 32 to 447 are blanked in both halves; rows 0 to 31 hold the bar strip that RefreshWindow
// repaints separately.
constexpr uint16_t kValueAreaBottom = 447;

// The order matches the byte order of the packed corner word in CheckBrightness, with LT in the
// lowest byte.
enum Corner { LT, RT, LB, RB };

// Label places per display mode (5 and 6, 7, 8); X labels first, then Y.
struct LabelPlace {
    uint16_t x, y;
};
// RefreshWindow uses row 1 for the stacked mode, row 2 for the side mode and row 0 for the other
// modes in range; in row 0 the X and Y labels share the same four corners, since only one set is
// drawn.
constexpr LabelPlace kPlaces[3][8] = {
    {{100, 40}, {650, 40}, {100, 417}, {650, 417}, {100, 40}, {650, 40}, {100, 417}, {650, 417}},
    {{100, 40}, {650, 40}, {100, 195}, {650, 195}, {100, 255}, {650, 255}, {100, 417}, {650, 417}},
    {{100, 40}, {330, 40}, {100, 417}, {330, 417}, {412, 40}, {650, 40}, {412, 417}, {650, 417}},
};
constexpr uint16_t kLabelW = 50;
constexpr uint16_t kLabelH = 30;

MaintFrame frame;
uint8_t _bAutoStart = 0;
GuiString* ValLbl[8] = {};   // ValLblLeftTopX ... ValLblRightBottomY
GuiButton* lbl[8] = {};      // lblLeftTopX ... lblRightBottomY

int btnRun_Click();
void RefreshWindow();
void txtResource_Initialize();
void txtResource_Release();

const MaintFrameDesc desc{me,
                          STATUS_BATTERY | STATUS_CLOCK,
                          kTextMaintPressSet,
                          false,
                          false,
                          MaintCancelTarget::Maintain,
                          MaintCancelTarget::Maintain,
                          false,
                          btnRun_Click,
                          RefreshWindow,
                          nullptr,
                          nullptr};
const ScreenForm form{me, STATUS_BATTERY | STATUS_CLOCK, kScreenNoKeyRepeat, &frame._lLangType,
                      txtResource_Initialize, txtResource_Release};

void txtResource_Initialize() { LoadMaintTexts(frame, desc); }
void txtResource_Release() { FreeMaintTexts(frame, desc); }

// Replaces the number string of label i: the old string is freed, a new one is made, and the label
// is pointed at it so that it never keeps the freed string. lbl[i] may still be null before the
// labels exist.
void SetValue(int i, int value)
{
    FreeObject(ValLbl[i]);
    ValLbl[i] = TransNumberValue(value, 0);
    if (lbl[i] != nullptr) {
        lbl[i]->pString = ValLbl[i];
    }
}

// Blanks the left half (x 91 to 398) and the right half (x 402 to 709) of the value area, in the
// fore frame only; callers mix that frame to the back frame. Returns early while no window, fore
// frame or buffer exists.
void ClearValueAreas()
{
    GuiWindow* w = *me;
    if (w == nullptr || w->pForeFrame == nullptr || w->pForeFrame->pBuffer == nullptr) {
        return;
    }
    GuiFrame* fore = w->pForeFrame;
    _QuickBlock8(91, kValueAreaTop, 398, kValueAreaBottom, fore->wBufWidth, kMaintClearColour, fore->pBuffer);
    _QuickBlock8(402, kValueAreaTop, 709, kValueAreaBottom, fore->wBufWidth, kMaintClearColour, fore->pBuffer);
}

// Every mode except the Y view shows the X labels, and every mode except the X view shows the Y
// labels.
bool ShowsX(uint8_t mode) { return mode != kMaintViewY; }
bool ShowsY(uint8_t mode) { return mode != kMaintViewX; }

// Updates all eight labels through CheckBrightness with a zero target and tolerance, and discards
// the verdicts. It then places the labels for the view mode, repaints the bar strip and the value
// areas, draws the labels of the shown cameras only, and mixes the whole screen to the back frame.
void RefreshWindow()
{
    GuiWindow* w = *me;
    if (w == nullptr || w->pForeFrame == nullptr) {
        return;
    }
    GetGraphicsData(kGrabBoth);
    int unused = 0;
    CheckBrightness(0, 0, 0, &unused);
    CheckBrightness(1, 0, 0, &unused);
    const uint8_t mode = frame._bShowType;
    // Modes outside this range keep the label places from the last placement.
    if (mode >= kMaintViewX && mode <= kMaintViewSide) {
        const int row = mode == kMaintViewStacked ? 1 : (mode == kMaintViewSide ? 2 : 0);
        for (int i = 0; i < 8; ++i) {
            if (lbl[i] != nullptr) {
                lbl[i]->wX = kPlaces[row][i].x;
                lbl[i]->wY = kPlaces[row][i].y;
            }
        }
    }
    GuiFrame* fore = w->pForeFrame;
    _QuickBlock8(120, 0, 724, 31, fore->wBufWidth, kMaintBarColour, fore->pBuffer);
    ClearValueAreas();
    for (int i = 0; i < 8; ++i) {
        const bool shown = i < 4 ? ShowsX(mode) : ShowsY(mode);
        if (shown && lbl[i] != nullptr) {
            _ButtonMemberAdjust(lbl[i]);
            _ButtonDirectPut(lbl[i]);
        }
    }
    DrawMaintInfoLine(frame, desc, false);
    _FrameBufferMix(0, plat::kLcdHeight, fore, w->pBackFrame);
}

// Joins the high register byte to the low one: high 0x01 and low 0x2C give 0x012C, which is 300.
uint16_t ReadExposure(uint8_t camera)
{
    uint8_t high = 0;
    uint8_t low = 0;
    ReadCameraReg(camera, kRegExposureHigh, &high);
    ReadCameraReg(camera, kRegExposureLow, &low);
    return static_cast<uint16_t>(high << 8 | low);
}

void WriteExposure(uint8_t camera, uint16_t exposure)
{
    WriteCameraReg(camera, kRegExposureHigh, static_cast<uint8_t>(exposure >> 8));
    WriteCameraReg(camera, kRegExposureLow, static_cast<uint8_t>(exposure & 0xFF));
}

// Returns 0 without doing anything when the cover status is nonzero or the factory system table
// cannot be read.
int btnRun_Click()
{
    TABLEFACTORYSYS sys{};
    if (GetCoverStatus() != 0 || GetTable_FactSys(&sys) != 0) {
        return 0;
    }
    FactCamera tableX{};
    FactCamera tableY{};
    GetTable_FactCamera(0, &tableX);
    GetTable_FactCamera(1, &tableY);
    frame._bFlag = MAINT_INFO_RUNNING;
    SetLedLevels(kLedLevel, kLedLevel);
    // Tuning starts from each camera's present exposure. The gain and history values are
    // per-camera state that AdjustExposeSpeed carries across passes.
    uint16_t exposure[2] = {ReadExposure(kCameraX), ReadExposure(kCameraY)};
    bool done[2] = {false, false};
    uint8_t history[2] = {0, 0};
    float gain[2] = {0.5f, 0.5f};
    sys.lXLedVolt = kLedLevel;
    sys.lYLedVolt = kLedLevel;
    // The LED levels are saved before tuning; the targets below come from the same table.
    ReportTableSave(*me, SetTable_FactSys(&sys));
    const uint8_t target[2] = {static_cast<uint8_t>(sys.lXLightVal), static_cast<uint8_t>(sys.lYLightVal)};
    const uint8_t cameras[2] = {kCameraX, kCameraY};
    // Ends after kPasses passes or once both cameras are within kAverageTolerance; a camera that
    // is done is skipped on later passes.
    for (int pass = 0; pass < kPasses && !(done[0] && done[1]); ++pass) {
        RefreshWindow();
        for (int c = 0; c < 2; ++c) {
            if (done[c]) {
                continue;
            }
            int diff = 0;
            // Any nonzero verdict, even or uneven, ends tuning for this camera. Otherwise diff,
            // which is target minus average, drives the exposure step.
            if (CheckBrightnessEx(cameras[c], target[c], kAverageTolerance, &diff) != 0) {
                done[c] = true;
                continue;
            }
            AdjustExposeSpeed(diff, &exposure[c], &gain[c], &history[c]);
            WriteExposure(cameras[c], exposure[c]);
            MaintSleep(kExposureSettleMs);
        }
    }
    // The second call overwrites diff, and diff is not used afterwards.
    GetGraphicsData(kGrabBoth);
    int diff = 0;
    const uint8_t resX = CheckBrightness(0, target[0], static_cast<uint8_t>(sys.lXLightErr), &diff);
    const uint8_t resY = CheckBrightness(1, target[1], static_cast<uint8_t>(sys.lYLightErr), &diff);
    // The exposure is stored for either in-range verdict (1 or 2), but the run counts as complete
    // only when both verdicts are 1.
    if (resX != 0) {
        tableX.bConfig[kTableExposureX] = static_cast<uint8_t>(exposure[0] >> 8);
        tableX.bConfig[kTableExposureX + 1] = static_cast<uint8_t>(exposure[0] & 0xFF);
        ReportTableSave(*me, SetTable_FactCamera(0, &tableX));
    }
    if (resY != 0) {
        tableY.bConfig[kTableExposureY] = static_cast<uint8_t>(exposure[1] >> 8);
        tableY.bConfig[kTableExposureY + 1] = static_cast<uint8_t>(exposure[1] & 0xFF);
        ReportTableSave(*me, SetTable_FactCamera(1, &tableY));
    }
    ClearMsg();
    std::printf("bFlagX:%d, bFlagY:%d\n", resX, resY);
    const bool complete = resX == 1 && resY == 1;
    frame._bFlag = complete ? MAINT_INFO_COMPLETE : MAINT_INFO_FAILED;
    // When the screen runs as a diagnostic step, the outcome is returned in lArgument and the
    // screen leaves at once.
    if (IsMaintStep(desc)) {
        (*me)->lArgument = complete ? MAINT_PASSED : MAINT_FAILED;
        RefreshWindow();
        return MaintCancel(frame, desc, true);
    }
    return 0;
}

// KEY_XY first blanks the value areas and mixes the frames; every key then goes to the common
// maintenance handling.
int winKey_Down(uint8_t code)
{
    if (code == KEY_XY) {
        ClearValueAreas();
        if (GuiWindow* w = *me) {
            _FrameBufferMix(0, plat::kLcdHeight, w->pForeFrame, w->pBackFrame);
        }
    }
    return MaintKeyDown(frame, desc, code);
}

void PaintInformation() { DrawMaintInfoLine(frame, desc, false); }

}  // namespace

// The sums are computed in int, so target - tolerance cannot wrap. Example: corners 120, 124, 118,
// 126 with target 122 and tolerance 4 give an average of 488 / 4 = 122 and diff 0; the spread is
// max(2, 2) = 2, which is below 4, so the verdict is 1.
uint8_t JudgeCornerBrightness(uint8_t lt, uint8_t rt, uint8_t lb, uint8_t rb, uint8_t target, uint8_t tolerance,
                              int* diff)
{
    // The spread compares each top corner only with the corner below it; left and right are never
    // compared.
    const int spread = std::max(std::abs(lt - lb), std::abs(rt - rb));
    const auto average = static_cast<uint8_t>((lt + rt + lb + rb) / 4);
    *diff = target - average;
    if (average < target - tolerance || average > target + tolerance) {
        return 0;
    }
    return spread < tolerance ? 1 : 2;
}

uint8_t CheckBrightness(uint8_t camera, uint8_t target, uint8_t tolerance, int* diff)
{
    uint32_t word = 0;
    // Any camera number other than 0 reads the second camera's corners and fills labels 4 to 7.
    GetCornerBrightness(camera == 0 ? 0 : 1, &word);
    const uint8_t corners[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                                static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
    const int first = camera == 0 ? 0 : 4;
    for (int i = 0; i < 4; ++i) {
        SetValue(first + i, corners[i]);
    }
    return JudgeCornerBrightness(corners[LT], corners[RT], corners[LB], corners[RB], target, tolerance, diff);
}

// The labels start at the stacked-mode places and show 0. Odd indexes are the right-hand corners
// and get the other alignment value.
int frmMaintBrightness_Initialize()
{
    GuiWindow* w = *me;
    if (w == nullptr) {
        return 0;
    }
    InitializeMaintFrame(frame, desc, form);
    _bAutoStart = 1;
    for (int i = 0; i < 8; ++i) {
        ValLbl[i] = TransNumberValue(0, 0);
        const bool right = i % 2 == 1;
        lbl[i] = CreateButtonDirect(BUTTON_KEEPFONT, 0, 0, right ? 1 : 0, kLabelW, kLabelH, kPlaces[1][i].x,
                                    kPlaces[1][i].y, w->pBrush, w->pCursor, GetFontObject("_TXT_MEG"), w->pForeFrame,
                                    nullptr, ValLbl[i], nullptr);
    }
    return EndInitialize(form);
}

int frmMaintBrightness_Release()
{
    FreeObjectArray(lbl);
    FreeObjectArray(ValLbl);
    return ReleaseMaintFrame(frame, form);
}

int frmMaintBrightness_Paint() { return PaintMaintFrame(frame, desc, form, PaintInformation); }

int frmMaintBrightness_Process()
{
    MaintProcessHooks hooks{};
    hooks.pAutoStart = &_bAutoStart;
    hooks.KeyDown = winKey_Down;
    return ProcessMaintFrame(frame, desc, form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmMaintBrightness, frmMaintBrightness_Initialize, frmMaintBrightness_Release,
                                frmMaintBrightness_Paint, frmMaintBrightness_Process);
}  // namespace
