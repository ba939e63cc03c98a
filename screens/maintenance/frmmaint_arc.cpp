/*
 * Runs the maintenance arc calibration screen. Each Run press arcs twice across a fibre pair and
 * measures how far the end faces melt back. It then tunes the arc value toward a target back
 * length. Once a run's back length falls inside the window, it stores the value with the pressure
 * and temperature and moves the electrode centre. The layout, texts, keys and cancel path come
 * from the shared maintenance frame through `desc` and `form`; this screen adds an "again" title,
 * an arc-count label and the tune readout. `series` carries the run count, arc value and
 * low-pressure bookkeeping from press to press; Initialize and Cancel reset it, and a result of -2
 * asks for another press with the tuned value.
 */
#include "screens/maintenance/frmmaint_arc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/apperror.h"
#include "core/appgraphics.h"
#include "core/appheater.h"
#include "core/apptext.h"
#include "gui/guibutton.h"
#include "gui/guicursor.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "screens/maintenance/maintframe.h"
#include "screens/screenform.h"
#include "screens/maintenance/maintrun.h"
#include "screens/screenwindows.h"
#include "splice/appfiber.h"
#include "splice/appsplice.h"
#include "store/appparameter.h"

namespace {

// The screen's window slot; it is null while the screen is not created, which Fore, btnRun_Click
// and Initialize check before drawing.
GuiWindow** const me = &frmMaintArc;

constexpr int32_t kTextArcPrompt = 17;
constexpr int32_t kTextArcAgain = 297;
// Title states beyond the frame's (1 prompt, 2 complete).
constexpr uint8_t kArcInfoAgain = 4;

// Compared with the environment pressure divided by 10: above it the normal procedure runs, at or
// below it the low-pressure variant.
constexpr float kPressureHighAltitude = 71.0f;
// Every tuned arc value is clamped to this range at the end of a run, before it is stored or used
// by the next run.
constexpr int kArcValueLow = 100;
constexpr int kArcValueHigh = 4000;
// Out-of-window runs ask for another press while the series count is at most this; past it the
// series stops without storing.
constexpr int kGiveUpCount = 99;
// Face columns after an arc: a left face left of 80 or a right face right of 560 means the arc
// burnt back too far.
constexpr float kTooStrongLeft = 80.0f;
constexpr float kTooStrongRight = 560.0f;
// Largest retreat of either face the first arc may cause before it counts as too strong.
constexpr float kLargestFirstMelt = 80.0f;
// Gaps set before the first and second arcs, paired with the arc durations below.
constexpr uint8_t kFirstGap = 100;
constexpr uint8_t kSecondGap = 120;
constexpr uint16_t kFirstArcMs = 1000;
constexpr uint16_t kSecondArcMs = 1500;
// Pass count given to each focus, gap and aim adjustment; the focus target goes to the focus
// adjustment only.
constexpr int kPasses = 8;
constexpr int kFocusTarget = 26;
constexpr uint8_t kAlignCladding = 2;
// Added to the stored result and temperature and taken off again by CalcArcStartValue, so a
// temperature of -500 is stored as 9500.
constexpr int32_t kStoredOffset = 10000;
constexpr uint8_t kMaintainArcBits = 0x30;
constexpr uint8_t kColourPaper = 255;
// Rows this close to a cladding or core edge are left out of the end-face scan.
constexpr int kBandMargin = 12;
// Scanned columns at least this far from the mean of all rows are dropped before the face position
// is averaged.
constexpr int kOutlier = 30;

struct Place {
    uint16_t x, y, w, h;
};
// Place of the arc-count label; RefreshWindow clears the same rectangle before it redraws the
// count.
constexpr Place kCountLabel{325, 448, 150, 32};
// The cleave-angle fields of the bottom bar.
constexpr uint16_t kAngleLeft[2] = {195, 294};
constexpr uint16_t kAngleRight[2] = {505, 610};
// Target and measured back length under the title.
constexpr uint16_t kTuneTargetX = 350;
constexpr uint16_t kTuneValueX = 420;
constexpr uint16_t kTuneTop = 32;
constexpr uint16_t kTuneBottom = 60;

// The scan of one fibre: where it starts, the direction and the column it stops at.
struct EndfaceScan {
    int start, step, stop;
};
// The left fibre is scanned rightwards from column 8 and the right fibre leftwards from 632; a row
// with no bright pixel yields the stop column.
constexpr EndfaceScan kScanLeft{8, 1, 472};
constexpr EndfaceScan kScanRight{632, -1, 168};

MaintFrame frame;
// Kept across Run presses; a _bCount of 0 marks a series' first run, which takes its arc value
// from the stored calibration.
ArcSeriesState series;
// Nonzero only while btnRun_Click runs a calibration; RefreshWindow draws the count only then.
int ArcCalibrationFlag = 0;
GuiString* txtLblAgain = nullptr;
// Rebuilt on every refresh during a run: the old string is freed, a new one made and lblCount
// pointed at it.
GuiString* ValLblCount = nullptr;
GuiButton* lblCount = nullptr;

int btnRun_Click();
void RefreshWindow();
void OwnTexts();
void FreeOwnTexts();
void txtResource_Initialize();
void txtResource_Release();

// Handed to every shared maintenance call; the frame receives this screen's Run click, refresh and
// own-text hooks through it.
const MaintFrameDesc desc{me,
                          STATUS_BATTERY | STATUS_CLOCK,
                          kTextArcPrompt,
                          false,
                          false,
                          MaintCancelTarget::Opener,
                          MaintCancelTarget::Maintain,
                          true,
                          btnRun_Click,
                          RefreshWindow,
                          OwnTexts,
                          FreeOwnTexts};
const ScreenForm form{me, STATUS_BATTERY | STATUS_CLOCK, kScreenNoKeyRepeat, &frame._lLangType,
                      txtResource_Initialize, txtResource_Release};

// The "again" title, loaded and freed together with the frame's texts, in the frame's language.
void OwnTexts() { txtLblAgain = GetTextResource(kTextArcAgain, kStringSize15, kStringWeightNormal, frame._lLangType); }
void FreeOwnTexts() { FreeObject(txtLblAgain); }
void txtResource_Initialize() { LoadMaintTexts(frame, desc); }
void txtResource_Release() { FreeMaintTexts(frame, desc); }

// Returns the window's fore frame when the window, the frame and its buffer all exist, else null.
// Each drawing helper goes through it, so drawing with no window or buffer does nothing.
GuiFrame* Fore()
{
    GuiWindow* w = *me;
    return w != nullptr && w->pForeFrame != nullptr && w->pForeFrame->pBuffer != nullptr ? w->pForeFrame : nullptr;
}

// Fills only the fore buffer; nothing shows until a later mix to the screen.
void Fill(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t colour)
{
    if (GuiFrame* fore = Fore()) {
        _QuickBlock8(x0, y0, x1, y1, fore->wBufWidth, colour, fore->pBuffer);
    }
}

// Picks the title from frame._bFlag: information, complete, failed or again. Any other flag leaves
// the label's current text.
void RefreshWindow()
{
    GuiWindow* w = *me;
    GuiFrame* fore = Fore();
    if (fore == nullptr) {
        return;
    }
    GuiString* title = nullptr;
    if (frame._bFlag == MAINT_INFO_TEXT) {
        title = frame.txtLblInformation;
    } else if (frame._bFlag == MAINT_INFO_COMPLETE) {
        title = frame.txtLblComplete;
    } else if (frame._bFlag == MAINT_INFO_FAILED) {
        title = frame.txtLblFailed;
    } else if (frame._bFlag == kArcInfoAgain) {
        title = txtLblAgain;
    }
    if (title != nullptr && frame.lblInformation != nullptr) {
        frame.lblInformation->pString = title;
        _ButtonDirectPut(frame.lblInformation);
    }
    // While a run is on, the top bar and count label are cleared and the count rewritten, e.g.
    // "ARC Count: 3" after three runs of the series.
    if (ArcCalibrationFlag != 0) {
        Fill(120, 0, 724, 31, kMaintBarColour);
        Fill(kCountLabel.x, kCountLabel.y, kCountLabel.x + kCountLabel.w, kCountLabel.y + kCountLabel.h - 1,
             kMaintBarColour);
        char text[24];
        std::snprintf(text, sizeof text, "ARC Count: %d", series._bCount);
        FreeObject(ValLblCount);
        ValLblCount = StrAsciiTrans(text, kStringSize15, kStringWeightNormal);
        if (lblCount != nullptr) {
            lblCount->pString = ValLblCount;
            _ButtonDirectPut(lblCount);
        }
    }
    // Pushes the top band and the band from row 448 to the screen, where the title and the count
    // label are drawn.
    _FrameBufferMixFore(0, 32, fore);
    _FrameBufferMixFore(448, 32, fore);
    (void)w;
}

// Ends the series so the next entry starts again from the stored value, then leaves through the
// frame's cancel path.
int btnCancel_Click()
{
    series._bCount = 0;
    return MaintCancel(frame, desc, true);
}

// Cancel goes through btnCancel_Click so the series count is reset. Confirm is swallowed rather
// than passed to the frame, and other keys go to the frame.
int winKey_Down(uint8_t code)
{
    if (code == KEY_CANCEL) {
        return btnCancel_Click();
    }
    if (code == KEY_CONFIRM) {
        return 0;
    }
    return MaintKeyDown(frame, desc, code);
}

// Copies the environment readings under their mutex, so pressure and temperature come from one
// update.
EnvironmentPar CopyEnvironment()
{
    std::lock_guard lock(environment_mtx);
    return envPar;
}

// Result codes that get the error popup after a run; other results, such as -1 and -2, show
// through the title only.
bool IsShownError(int r)
{
    constexpr int kShown[] = {222, 224, 226, 227, 228, 229, 241, 242};
    return std::find(std::begin(kShown), std::end(kShown), r) != std::end(kShown);
}

// An integer drawn with its text cursor at x and bottom row y.
void DrawNumber(int value, uint16_t x, uint16_t y, const char* font)
{
    GuiWindow* w = *me;
    GuiFrame* fore = Fore();
    if (fore == nullptr || w->pCursor == nullptr) {
        return;
    }
    // The number string is made for this draw only and deleted right after.
    if (GuiString* s = TransNumberValue(value, 0)) {
        w->pCursor->wPenX = x;
        w->pCursor->wPenY = y;
        _StringDirectPut(s, w->pCursor, GetFontObject(font), fore);
        DeleteStringDirect(s);
    }
}

// The target and the measured back length under the title.
void ShowTuneValues(float back, float target, int result)
{
    GuiWindow* w = *me;
    GuiFrame* fore = Fore();
    if (fore == nullptr) {
        return;
    }
    // Clears the target and measured areas first, so a shorter number leaves no digits of the last
    // one.
    Fill(kTuneTargetX, kTuneTop, 398, kTuneBottom, kColourPaper);
    Fill(402, kTuneTop, 680, kTuneBottom, kColourPaper);
    // The target is always green. The measured value takes the other font when it lies outside the
    // window, and ArcShownValue lifts a value just over the top: with a top of 11, 11.4 reads 12.
    DrawNumber(static_cast<int>(target), kTuneTargetX, kTuneBottom, "_TXT_GREEN");
    DrawNumber(ArcShownValue(back, target, series.bModeIndex), kTuneValueX, kTuneBottom,
               result == 0 ? "_TXT_GREEN" : "_TXT_MEG");
    if (frame._bShowType == 4 || frame._bShowType == kMaintViewSide) {
        ShowSplitLine(1, 0, w);
    }
    _FrameBufferMixFore(0, plat::kLcdHeight, fore);
}

// Scans one row of a fibre for the first pixel at least as bright as the threshold.
int ScanRow(const uint8_t* frameData, int row, const EndfaceScan& scan, uint8_t threshold)
{
    // Rows lie kCameraFrameWidth bytes apart, one byte a pixel.
    const uint8_t* line = frameData + static_cast<size_t>(row) * kCameraFrameWidth;
    for (int col = scan.start; col != scan.stop; col += scan.step) {
        if (line[col] >= threshold) {
            return col;
        }
    }
    // With no bright pixel before the stop column, the stop column itself is reported.
    return scan.stop;
}

struct FacePositions {
    float left = 0;
    float right = 0;
};

// Grabs both views and measures the four end faces; false when one measurement fails.
bool MeasureFaces(FacePositions* out)
{
    // Both views are grabbed first, since the end-face scan reads the stored camera frames.
    GetGraphicsData(kGrabBoth);
    float p[4] = {};
    const int r = GetBackEndFacePosEx(p);
    // Each face is the mean of its two views: p holds the left and right face of view 0, then of
    // view 1. After a failure, the entries not reached stay 0 and are averaged too.
    out->left = (p[0] + p[2]) / 2;
    out->right = (p[1] + p[3]) / 2;
    return r == 0;
}

// A far-too-strong arc: a smaller value for the next run.
int TooStrong(bool lowPressureVariant, int line)
{
    std::printf("[%s][line=%d][return=%d]:%s\n", lowPressureVariant ? "ArcCalibrationForHighAtt" : "ArcCalibration",
                line, series.iArcValue, lowPressureVariant ? "" : "arc value is too strong");
    // The low variant records the current arc as the upper bound for ArcBoundedValue and sets the
    // last back length to 80 minus the target. It takes 400 off when isHighAtt is set and halves
    // otherwise; the normal procedure always halves, so 2000 becomes 1000.
    if (lowPressureVariant) {
        ArcAdjustInfo& info = series.arcInfo;
        info.gBackLenLast = 80.0f - series.fTargetArcValue;
        info.gArcMax = info.gArcCurr;
        info.gArcLast = info.gArcCurr;
        info.gArcMaxBackLen = info.gBackLenLast;
        series.iArcValue = ArcTooStrongValue(series.iArcValue, series.isHighAtt != 0);
    } else {
        series.iArcValue = ArcTooStrongValue(series.iArcValue, false);
    }
    // Counts as a run; -2 and the again title ask for another Run press.
    ++series._bCount;
    frame._bFlag = kArcInfoAgain;
    return -2;
}

// A run that cannot be judged (cover open or a failed measurement) is counted and returns -2; the
// again title shows only when asked for.
int RepeatRun(bool showAgain)
{
    ++series._bCount;
    if (showAgain) {
        frame._bFlag = kArcInfoAgain;
    }
    return -2;
}

// One run of either procedure; `low` selects the low-pressure variant.
int RunCalibration(bool low)
{
    GuiWindow* w = *me;
    // Tables are read fresh each run; sys is changed locally and written back only when the result
    // is in the window.
    TABLEFACTORYSYS sys{};
    GetTable_FactSys(&sys);
    APPSPLICE mode{};
    GetCurrentSplice(&mode);
    MachinePar machine{};
    GetTable_MachinePar(&machine);
    APPTABLE_OPTION option{};
    GetTable_SpliceOption(&option);
    InitializeSpliceInformation();
    InitializeFiberStruct();
    series.bModeIndex = mode.bModeIndex;
    if (!low) {
        series.IsHighAltitude = 0;
    }
    // A series' first run starts from the stored calibration, compensated for the current pressure
    // and temperature; later runs keep the value the last run tuned. A low pressure sets isHighAtt
    // in the low variant and IsHighAltitude in the normal one.
    if (series._bCount == 0) {
        const ArcStartValue start = CalcArcStartValue(sys, option, CopyEnvironment());
        if (start.bLowPressure) {
            (low ? series.isHighAtt : series.IsHighAltitude) = 1;
        }
        series.iArcValue = start.iArcValue;
        std::printf("iPressComp=%d,iTempComp=%d\n", start.iPressComp, start.iTempComp);
    }
    // Clears the cleave-angle fields before the new angles are drawn.
    Fill(kAngleLeft[0], 419, kAngleLeft[1], 446, kColourPaper);
    Fill(kAngleRight[0], 419, kAngleRight[1], 446, kColourPaper);
    BacktrackAllMotor();
    // From here on, any nonzero result of a motor or adjustment step ends the run with that code.
    int r = AutoPress();
    if (r != 0) {
        return r;
    }
    ClearArc_Calib();
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    if ((r = AutoAim(fibre, 0, 0, 1)) != 0) {
        return r;
    }
    series.fTargetArcValue = kArcTargetBackLength;
    SetAlignMode(kAlignCladding);
    if ((r = SpliceFocusAdjust(kPasses, kFocusTarget, fibre)) != 0) {
        return r;
    }
    if ((r = SplicePressAdjustEx(kPasses, kFirstGap, fibre)) != 0) {
        return r;
    }
    CalcFiberAngle(fibre);
    DisplayCleaveAngle(GetCurrentInformation(), w);
    // The gate holds whatever the options say about cleave errors.
    const float limit = static_cast<float>(mode.bCleaveLimit) + 0.5f;
    // Example: a limit of 3 gives 3.5; an angle of 0.42 scales to 0.42 × 10 × 0.85 = 3.57 and
    // fails the gate.
    if (fibre->fLeftEndfaceAngle * 10.0f * 0.85f >= limit || fibre->fRightEndfaceAngle * 10.0f * 0.85f >= limit) {
        return static_cast<int>(ERR_CLEAVE_ANGLE);
    }
    if ((r = SpliceAimAdjust(kPasses, 0, 0, fibre)) != 0) {
        return r;
    }
    // Face positions before any arc, the base for the first arc's melt-back check.
    FacePositions start;
    MeasureFaces(&start);
    std::printf("Start PosL:%f, PosR:%f,Gap=%f\n", start.left, start.right, start.right - start.left);

    // The arc value is clamped into the 16-bit range the high-voltage call takes. The low variant
    // also records it as the current arc for the interpolation in TuneArcValueForHighAtt.
    SetHighvoltDev(static_cast<uint16_t>(std::clamp(series.iArcValue, 0, 0xFFFF)), kFirstArcMs);
    if (low) {
        series.arcInfo.gArcCurr = static_cast<float>(series.iArcValue);
    }
    WaitArcOverAndSaveCount(1, 1, 0);
    MaintSleep(low ? 2000 : 1000);
    // An open cover after the arc voids the run in the normal procedure; the low variant does not
    // check it.
    if (!low && GetCoverStatus() != 0) {
        return RepeatRun(false);
    }
    FacePositions first;
    if (!MeasureFaces(&first)) {
        return RepeatRun(false);
    }
    std::printf("First PosL:%f, PosR:%f,Gap=%f\n", first.left, first.right, first.right - first.left);
    // Too strong when a face has burnt past its column limit or either face retreated more than 80
    // from its start, e.g. a left face moving from 300 to 210.
    if (first.left < kTooStrongLeft || first.right > kTooStrongRight) {
        return TooStrong(low, __LINE__);
    }
    if (start.left - first.left > kLargestFirstMelt || first.right - start.right > kLargestFirstMelt) {
        return TooStrong(low, __LINE__);
    }
    // The second gap is set, then the faces are measured again as the base for the back length.
    if ((r = SplicePressAdjustEx(kPasses, kSecondGap, fibre)) != 0) {
        return r;
    }
    MaintSleep(1000);
    FacePositions before;
    if (!MeasureFaces(&before)) {
        return RepeatRun(false);
    }
    SetHighvoltDev(static_cast<uint16_t>(std::clamp(series.iArcValue, 0, 0xFFFF)), kSecondArcMs);
    WaitArcOverAndSaveCount(1, 1, 0);
    MaintSleep(2000);
    if (!low && GetCoverStatus() != 0) {
        return RepeatRun(false);
    }
    FacePositions second;
    if (!MeasureFaces(&second)) {
        // Only a failed measurement after the second arc shows the again title.
        return RepeatRun(true);
    }
    std::printf("Second PosL:%f, PosR:%f,Gap=%f\n", second.left, second.right, second.right - second.left);
    if (second.left < kTooStrongLeft || second.right > kTooStrongRight) {
        return TooStrong(low, __LINE__);
    }
    // Back length is the sum of both faces' retreat over the second arc, halved, or times 0.39 in
    // wide mode. Example: left 300 to 290 and right 340 to 350 give (10 + 10) × 0.5 = 10.
    const float left = before.left - second.left;
    const float right = second.right - before.right;
    const float back = (left + right) * (mode.bModeIndex == kArcWideMode ? 0.39f : 0.5f);
    std::printf("CurrentBackLength=%f,Left=%f,Right=%f,arc power=%d\n", back, left, right, series.iArcValue);
    // An uneven melt shifts the electrode centre. X and Y move by the same correction, which
    // reaches the board only if the table saves.
    const int correction = ArcCentreCorrection(left, right, machine.lMonitorPosition);
    sys.lElecPosX += correction;
    sys.lElecPosY += correction;
    std::printf("Xcenter=%d,Ycenter=%d,adjust the Arc center =%d\n", sys.lElecPosX, sys.lElecPosY, correction);
    // Each tuner returns 0 when the back length fell inside the window, and writes the next arc
    // value through the pointer either way.
    const int tuned = low ? TuneArcValueForHighAtt(back, &series.iArcValue) : TuneArcValue(back, &series.iArcValue);
    if (low) {
        // The low variant keeps the value inside the recorded arc bounds before the common 100 to
        // 4000 clamp.
        series.iArcValue = ArcBoundedValue(series.iArcValue, series.arcInfo);
    }
    series.iArcValue = std::clamp(series.iArcValue, kArcValueLow, kArcValueHigh);
    MaintSleep(1000);
    ++series._bCount;
    Fill(kAngleLeft[0], 448, kAngleLeft[1], 479, kMaintBarColour);
    Fill(kAngleRight[0], 448, kAngleRight[1], 479, kMaintBarColour);
    BacktrackAllMotor();
    std::printf("Arc=%04d\n", series.iArcValue);
    RefreshWindow();
    // Out of the window: another run is asked for with the tuned value while the count is at most
    // 99; past that, 0 is returned with nothing stored.
    if (tuned != 0) {
        if (series._bCount <= kGiveUpCount) {
            frame._bFlag = kArcInfoAgain;
            return -2;
        }
        return 0;   // the series gives up: nothing stored
    }
    // Stored with offsets: a temperature of 2500 is kept as 12500 and a result of 1500 as 11500.
    // The pressure is kept as read.
    const EnvironmentPar env = CopyEnvironment();
    sys.lArcCaliPress = env.lPressure;
    sys.lArcCaliTemp = env.lTemperature + kStoredOffset;
    sys.lArcCaliResult = series.iArcValue + kStoredOffset;
    if (TableSaveFailed(SetTable_FactSys(&sys))) {
        // Not stored: the board keeps the stored arc centre and the screen says failed.
        std::printf("*** arc value %d not saved ***\n", series.iArcValue);
        frame._bFlag = MAINT_INFO_FAILED;
        return -1;
    }
    // The new electrode centre is written to the board only after the table holds it.
    WriteMiscRegister(plat::PLAT_REG_XELEC_COLUMN, static_cast<uint32_t>(sys.lElecPosX));
    WriteMiscRegister(plat::PLAT_REG_YELEC_COLUMN, static_cast<uint32_t>(sys.lElecPosY));
    std::printf("*** Put arc stronger value = %d ***\n", series.iArcValue);
    frame._bFlag = MAINT_INFO_COMPLETE;
    MarkMaintainDone(kMaintainArcBits);
    return 0;
}

// Does nothing while the cover is open or the window is gone. The pressure, in tenths, picks the
// procedure: 900 reads as 90.0, above 71, so the normal one runs.
int btnRun_Click()
{
    GuiWindow* w = *me;
    if (w == nullptr || GetCoverStatus() != 0) {
        return 0;
    }
    ArcCalibrationFlag = 1;
    frame._bFlag = MAINT_INFO_RUNNING;
    RefreshWindow();
    const float pressure = static_cast<float>(CopyEnvironment().lPressure) / 10.0f;
    std::printf("fCurrPress :%f\n", pressure);
    const int r = pressure > kPressureHighAltitude ? ArcCalibration() : ArcCalibrationForHighAtt();
    std::printf("arc cali result:%d _bFlag:%d\n", r, frame._bFlag);
    ArcCalibrationFlag = 0;
    // Codes in the shown list pop the error and wait through the frame's error wait. The views are
    // then redrawn and the title flag restored to its value before the wait.
    if (IsShownError(r)) {
        PutErrorInfo(static_cast<ErrorInfoCode>(r), w);
        ProcErrorInfo(1, w);
        const uint8_t flag = frame._bFlag;
        RunErrorWait(frame, desc, ErrorWaitStyle::AutoAdjust);
        ClearDisplayInformation(w);
        SetGraphicsShow(frame._bShowType, w);
        frame._bFlag = flag;
    }
    // A result of 0 ends the series, so the next press starts from the stored value; the cleared
    // back lengths restart the low variant's interpolation.
    if (r == 0) {
        series._bCount = 0;
        series.arcInfo.gBackLenLast = 0;
        series.arcInfo.gBackLenCurr = 0;
    }
    if (r == -2) {
        frame._bFlag = kArcInfoAgain;
    }
    // As a step of a guided maintenance run, a pass is reported through lArgument and the screen
    // leaves at once; otherwise it stays to show the title.
    if (IsMaintStep(desc)) {
        if (r == 0) {
            w->lArgument = MAINT_PASSED;
            RefreshWindow();
            return btnCancel_Click();
        }
        RefreshWindow();
    }
    return 0;
}

// Paint adds the cleared top bar over the frame's own paint.
void PaintOwn() { Fill(120, 0, 724, 31, kMaintBarColour); }

}  // namespace

// Gives code outside this screen the series state; it is a namespace-scope object, so the
// reference lasts for the program's life.
ArcSeriesState& ArcSeries() { return series; }

// ---------------------------------------------------------------------------
// Arithmetic

ArcStartValue CalcArcStartValue(const TABLEFACTORYSYS& sys, const APPTABLE_OPTION& option, const EnvironmentPar& env)
{
    // Stored result less its offset, plus pressure and temperature compensation when their options
    // are on. Pressure: stored 1013 reads 101.3 and current 900 reads 90.0, so (101.3 − 90.0) ×
    // 53.2 = 601. Temperature: stored 12500 reads 25.0 and current 2000 reads 20.0, so (25 − 20) ×
    // 9 = 45. A stored 11500 then starts at 1500 + 601 + 45 = 2146; a negative sum starts at 100.
    ArcStartValue s{0, 0, 0, false};
    if (option.lArcCompPress != 0) {
        const float p = std::clamp(static_cast<float>(env.lPressure) / 10.0f, 40.0f, 160.0f);
        // Below 80 after clamping marks a low-pressure start, a different threshold from the 71
        // that picks the procedure.
        s.bLowPressure = p < 80.0f;
        // Real division, as the splice's arc values compensate.
        s.iPressComp = static_cast<int>((static_cast<float>(sys.lArcCaliPress) / 10.0f - p) * 53.2f);
    }
    if (option.lArcCompTemp != 0) {
        const float t = std::clamp(static_cast<float>(env.lTemperature) / 100.0f, -20.0f, 40.0f);
        s.iTempComp = static_cast<int>((static_cast<float>(sys.lArcCaliTemp) / 100.0f - 100.0f - t) * 9.0f);
    }
    s.iArcValue = sys.lArcCaliResult - kStoredOffset + s.iPressComp + s.iTempComp;
    if (s.iArcValue < 0) {
        s.iArcValue = kArcValueLow;
    }
    return s;
}

namespace {
// Half-width of the back-length window: 2 in wide mode, 1 otherwise.
float Tolerance(uint8_t modeIndex) { return modeIndex == kArcWideMode ? 2.0f : 1.0f; }
}  // namespace

// 0 when the back length lies within the target plus or minus the tolerance, ends included: target
// 10 accepts 9 to 11, or 8 to 12 in wide mode.
int ArcWindowResult(float back, float target, uint8_t modeIndex)
{
    const float w = Tolerance(modeIndex);
    return back >= target - w && back <= target + w ? 0 : -1;
}

// A value just above the window's top would truncate to the top itself and look like a pass, so it
// is shown one higher. With target 10 and top 11, 11.4 shows 12, 11 shows 11 and 12.5 shows 12.
int ArcShownValue(float back, float target, uint8_t modeIndex)
{
    const float top = target + Tolerance(modeIndex);
    return back > top && back < top + 1.0f ? static_cast<int>(back + 1.0f) : static_cast<int>(back);
}

// Cubic in the distance from the target: it raises the arc when the back length is short and
// lowers it when long. d = 2 gives 64 + 11.6 + 2.48 = 78.08 upwards, or −46.46 − 6.12 + 0.15 =
// −52.43 downwards.
float ArcPolynomialAdjust(float back, float target)
{
    float d = 0;
    float c[3] = {};
    if (target > back) {
        d = target - back;
        c[0] = 32.0f, c[1] = 2.9f, c[2] = 0.31f;
    } else {
        d = back - target;
        c[0] = -23.23f, c[1] = -1.53f, c[2] = 0.019f;
    }
    return c[0] * d + c[1] * d * d + c[2] * d * d * d;
}

int ArcTunedValue(float back, float target, int arc, bool highAltitude)
{
    float a = std::clamp(ArcPolynomialAdjust(back, target), highAltitude ? -300.0f : -800.0f, 800.0f);
    const int n = static_cast<int>(std::fabs(target - back));
    if (n == 3 || n == 4) {
        a *= 0.7f;
    } else if (n <= 2) {
        a *= 0.6f;
    }
    return static_cast<int>(static_cast<float>(arc) + a);
}

// Uneven retreat of left and right, clamped to ±15, mirrored when the monitor position is 0, and
// scaled by 3, 2.5 or 2 as it grows. Left 4, right 1: 3 × 2.5 = 7.5, rounded to 8. Negative values
// truncate toward zero after the +0.5, so −7.5 gives −7.
int ArcCentreCorrection(float left, float right, int32_t monitorPosition)
{
    float d = std::clamp(left - right, -15.0f, 15.0f);
    if (monitorPosition == 0) {
        d = -d;
    }
    const int n = static_cast<int>(std::fabs(d));
    d *= n >= 5 ? 2.0f : n >= 3 ? 2.5f : 3.0f;
    return static_cast<int>(d + 0.5f);
}

int ArcTooStrongValue(int arc, bool lowPressureStep)
{
    return lowPressureStep ? arc - 400 : static_cast<int>(static_cast<float>(arc) * 0.5f);
}

// An arc above the recorded maximum drops to 10 below it, and one below the minimum rises to 10
// above it.
int ArcBoundedValue(int arc, const ArcAdjustInfo& info)
{
    if (static_cast<float>(arc) > info.gArcMax) {
        arc = static_cast<int>(info.gArcMax - 10.0f);
    }
    if (static_cast<float>(arc) < info.gArcMin) {
        arc = static_cast<int>(info.gArcMin + 10.0f);
    }
    return arc;
}

// Straight line through two points, evaluated at x; the caller here only calls it when x1 and x2
// differ.
float calLinear(float x1, float y1, float x2, float y2, float x) { return y1 + (x - x1) / (x2 - x1) * (y2 - y1); }

// Resets the bound bookkeeping at each entry of the screen.
void initArcAdjustInfo() { series.arcInfo = ArcAdjustInfo{0, 0, 0, 0, 3900, 100, 80, 0}; }

// Normal tuning: shows target and result, then moves the arc by ArcTunedValue, with the −300 lower
// bound while IsHighAltitude is set.
int TuneArcValue(float back, int* arc)
{
    const float t = series.fTargetArcValue;
    const int r = ArcWindowResult(back, t, series.bModeIndex);
    ShowTuneValues(back, t, r);
    const int before = *arc;
    *arc = ArcTunedValue(back, t, *arc, series.IsHighAltitude != 0);
    std::printf("iInOutArcValue=%d,Adjust=%d\n", *arc, *arc - before);
    return r;
}

int TuneArcValueForHighAtt(float back, int* arc)
{
    ArcAdjustInfo& info = series.arcInfo;
    const float t = series.fTargetArcValue;
    const int r = ArcWindowResult(back, t, series.bModeIndex);
    info.gBackLenCurr = back;
    ShowTuneValues(back, t, r);
    // A long back length (over 14) below the recorded one marks the current arc as the new upper
    // bound. A short one (between 0 and 8) above the recorded one marks the new lower bound.
    if (back > 14.0f && back < info.gArcMaxBackLen) {
        info.gArcMaxBackLen = back;
        info.gArcMax = info.gArcCurr;
    } else if (back > 0.0f && back < 8.0f && back > info.gArcMinBackLen) {
        info.gArcMinBackLen = back;
        info.gArcMin = info.gArcCurr;
    }
    std::printf("---arcInfo.gBackLenCurr  %f,arcInfo.gArcMaxBackLen %f arcInfo.gArcMax %f  \n", info.gBackLenCurr,
                info.gArcMaxBackLen, info.gArcMax);
    std::printf("---arcInfo.gBackLenCurr  %f,arcInfo.gArcMinBackLen %f arcInfo.gArcMin %f  \n", info.gBackLenCurr,
                info.gArcMinBackLen, info.gArcMin);
    std::printf("---arcInfo.gBackLenLast  %f,arcInfo.gBackLenCurr %f arcInfo.gArcLast %f  arcInfo.gArcCurr  %f\n",
                info.gBackLenLast, info.gBackLenCurr, info.gArcLast, info.gArcCurr);
    float a = 0;
    // From the second run on, the last two (back length, arc) pairs give a straight-line estimate
    // of the arc that hits the target. (8, 1500) and (12, 1700) with target 10 give 1600, so an
    // arc of 1700 moves by −100 × 0.7 = −70 to 1630. Equal back lengths or arcs fall back to the
    // polynomial, as on the first run.
    if (series._bCount != 0 && info.gBackLenLast != info.gBackLenCurr && info.gArcLast != info.gArcCurr) {
        const float estimate = calLinear(info.gBackLenLast, info.gArcLast, info.gBackLenCurr, info.gArcCurr, t);
        a = estimate - static_cast<float>(*arc);
        std::printf("---fCalArc %f fAdjust %f\n", estimate, a);
    } else {
        a = ArcPolynomialAdjust(back, t);
    }
    a = std::clamp(a, -800.0f, 800.0f);
    std::printf("arcInfo.gBackLenLast %.2f gBackLencurr %.2f fDelt %.2f", info.gBackLenLast, info.gBackLenCurr, a);
    constexpr float kCoef = 0.7f;
    a *= kCoef;
    *arc = static_cast<int>(static_cast<float>(*arc) + a);
    std::printf("iInOutArcValue=%d,Adjust=%d  fCoef %f \n", *arc, static_cast<int>(a), kCoef);
    // The current pair becomes the last one for the next run's estimate.
    info.gBackLenLast = info.gBackLenCurr;
    info.gArcLast = info.gArcCurr;
    return r;
}

// Face column of one fibre (side 0 left, 1 right) in one camera view (0 or 1), read from graphics
// entry view + 1.
int CalBackEndFacePosEx(int side, int view, float* pos)
{
    const APPFIBER_STRUCT* f = GetFiberStruct();
    const uint8_t* frameData = GetGraphicsEntry(static_cast<int8_t>(view + 1));
    if (f == nullptr || frameData == nullptr || pos == nullptr || side < 0 || side > 1 || view < 0 || view > 1) {
        return -1;
    }
    const APPFIBER_GRAPH& g = view == 0 ? f->graX : f->graY;
    const APPFIBER_INFO& in = side == 0 ? g.infL : g.infR;
    const float bright = in.fShadowBright;   // a packed field: read by value
    // Pixels at least as bright as the fibre's shadow brightness, clamped to a byte, count as the
    // face.
    const auto threshold = static_cast<uint8_t>(std::clamp(bright, 0.0f, 255.0f));
    const EndfaceScan& scan = side == 0 ? kScanLeft : kScanRight;
    std::vector<int> values;
    // Scans only the rows between each cladding edge and the nearer core edge, inset by the
    // margin, and keeps them inside the frame.
    auto band = [&](int from, int to) {
        from = std::max(from, 0);
        to = std::min(to, kCameraFrameHeight);
        for (int row = from; row < to; ++row) {
            values.push_back(ScanRow(frameData, row, scan, threshold));
        }
    };
    band(in.iCladUp + kBandMargin, in.iCoreUp - kBandMargin);
    band(in.iCoreDown + kBandMargin, in.iCladDown - kBandMargin);
    std::printf("EndFacePoint Cam%d RL=%d\n", view, side);
    for (int v : values) {
        std::printf("%d ", v);
    }
    std::printf("\n");
    // Edges closer than the margins leave no row: no position rather than a division by 0.
    if (values.empty()) {
        return -1;
    }
    long sum = 0;
    for (int v : values) {
        sum += v;
    }
    // Example: values 200, 202, 204 and 260 have mean 216; 260 lies 44 away and is dropped, and
    // the rest average 202.
    const long mean = sum / static_cast<long>(values.size());
    long kept = 0;
    long keptSum = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        if (std::labs(values[i] - mean) >= kOutlier) {
            std::printf("Exception Endface Point: i=%zu, value=%d\n", i, values[i]);
            continue;
        }
        keptSum += values[i];
        ++kept;
    }
    // Every row can be an outlier: 0 and 100 both lie 50 from their mean of 50.
    if (kept == 0) {
        return -1;
    }
    *pos = static_cast<float>(keptSum) / static_cast<float>(kept);
    std::printf("EndFacePos=%f\n", *pos);
    return 0;
}

int GetBackEndFacePosEx(float pos[4])
{
    // Fills pos with the left and right face of view 0, then of view 1; the first failure stops
    // the rest.
    constexpr int kOrder[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};   // {side, view}
    for (int i = 0; i < 4; ++i) {
        if (CalBackEndFacePosEx(kOrder[i][0], kOrder[i][1], &pos[i]) != 0) {
            return -1;
        }
    }
    return 0;
}

int ArcCalibration() { return RunCalibration(false); }
int ArcCalibrationForHighAtt() { return RunCalibration(true); }

// ---------------------------------------------------------------------------
// Callbacks

int frmMaintArc_Initialize()
{
    GuiWindow* w = *me;
    if (w == nullptr) {
        return 0;
    }
    // The frame is set up first, then the series is reset, so each entry starts a new series from
    // the stored value; the count label starts at 0.
    InitializeMaintFrame(frame, desc, form);
    series._bCount = 0;
    initArcAdjustInfo();
    series.isHighAtt = 0;
    ArcCalibrationFlag = 0;
    ValLblCount = TransNumberValue(0, 0);
    lblCount = CreateButtonDirect(BUTTON_KEEPFONT, 0, 0, 2, kCountLabel.w, kCountLabel.h, kCountLabel.x, kCountLabel.y,
                                  GetBrushObject("_DSK_BRSH"), w->pCursor, GetFontObject("_TXT_MEG"), w->pForeFrame,
                                  nullptr, ValLblCount, nullptr);
    return EndInitialize(form);
}

int frmMaintArc_Release()
{
    // Frees this screen's own label and string before the frame releases the rest.
    FreeObjects(lblCount, ValLblCount);
    return ReleaseMaintFrame(frame, form);
}

int frmMaintArc_Paint() { return PaintMaintFrame(frame, desc, form, PaintOwn); }

int frmMaintArc_Process()
{
    // Only key-down is hooked; the frame handles everything else.
    static constexpr MaintProcessHooks hooks{.KeyDown = winKey_Down};
    return ProcessMaintFrame(frame, desc, form, hooks);
}

namespace {
// Registers the four callbacks for frmMaintArc when this namespace-scope object is constructed at
// program start.
const ScreenRegistrar registrar(&frmMaintArc, frmMaintArc_Initialize, frmMaintArc_Release, frmMaintArc_Paint,
                                frmMaintArc_Process);
}  // namespace
