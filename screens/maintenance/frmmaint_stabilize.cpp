// The electrode stabilising screen: five imaging arcs find the arc column roughly, a
// test splice, then twenty precise arcs measured in the fibres' rows find it precisely;
// the columns become the electrode positions of the factory table and of the board.
#include "screens/maintenance/frmmaint_stabilize.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/appdevice.h"
#include "core/apperror.h"
#include "core/appgraphics.h"
#include "core/appheater.h"
#include "core/apptext.h"
#include "gui/guibutton.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/maintenance/maintframe.h"
#include "screens/maintenance/maintrun.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "splice/appsplice.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

// Points at the global window slot, read anew on each use; functions below check it for null
// before touching the window.
GuiWindow** const me = &frmMaintStabilize;

constexpr int32_t kTextStabilize = 171;
// Arcs per phase: 5 imaging arcs, then 20 precise ones, each 1500 ms long, pictured 500 ms after
// the arc starts.
constexpr int kImagingArcs = 5;
constexpr int kPreciseArcs = 20;
constexpr uint16_t kArcTimeMs = 1500;
constexpr unsigned kArcPictureMs = 500;
constexpr unsigned kLedSettleMs = 10;
constexpr unsigned kRegisterSettleMs = 100;
constexpr unsigned kExposureSettleMs = 500;
constexpr unsigned kSpliceRestMs = 3000;
constexpr unsigned kPowerOnEndMs = 3000;
// A pause between arcs polls 50 times at 10 ms, so it lasts about 500 ms plus the work of each
// pass.
constexpr int kPausePasses = 50;
constexpr unsigned kPausePassMs = 10;
// Sensor register numbers of the exposure's high and low byte.
constexpr uint8_t kRegExposureHigh = 3;
constexpr uint8_t kRegExposureLow = 4;
constexpr uint16_t kImagingExposure = 100;
constexpr uint16_t kPreciseExposureStart = 10;
constexpr int kPreciseExposureMax = 15;
// A precise column only counts if it lies within 29 columns of the imaging mean.
constexpr int kColumnWindow = 29;
// Bounds of StabilizeArcValue: the stored result minus 10000 is halved above 10100, otherwise the
// arc value is 100.
constexpr int32_t kArcCaliStored = 10000;
constexpr int32_t kArcCaliLowest = 10100;
constexpr uint16_t kArcValueLowest = 100;
// Picture width, used to mirror columns for a rear monitor.
constexpr uint32_t kPictureWidth = 640;

struct Place {
    uint16_t x, y, w, h;
};
constexpr Place kCountLabel{500, 416, 200, 32};
constexpr Place kStabilizeLabel{90, 448, 620, 32};

MaintFrame frame;
// Nonzero while a run is going; RefreshWindow draws the arc counter only then.
uint8_t _bRuningFlag = 0;
// Arcs left in the current phase, counted down after each arc and shown as "ARC Count".
uint8_t _bCount = kImagingArcs;
GuiString* ValLblCount = nullptr;
GuiButton* lblCount = nullptr;
GuiString* txtLblStabilize = nullptr;
GuiButton* lblStabilize = nullptr;
GuiImage* bkgdError = nullptr;

int btnRun_Click();
void RefreshWindow();
void OwnTexts();
void FreeOwnTexts();
void txtResource_Initialize();
void txtResource_Release();

const MaintFrameDesc desc{me,
                          STATUS_BATTERY | STATUS_CLOCK,
                          kTextMaintLoadFibres,
                          true,
                          false,
                          MaintCancelTarget::Opener,
                          MaintCancelTarget::Opener,
                          true,
                          btnRun_Click,
                          RefreshWindow,
                          OwnTexts,
                          FreeOwnTexts};
const ScreenForm form{me, STATUS_BATTERY | STATUS_CLOCK, kScreenNoKeyRepeat, &frame._lLangType,
                      txtResource_Initialize, txtResource_Release};

void OwnTexts()
{
    txtLblStabilize = GetTextResource(kTextStabilize, kStringSize15, kStringWeightNormal, frame._lLangType);
    frame.txtLblRunning = StrAsciiTrans("Running...", kStringSize15, kStringWeightNormal);
    if (lblStabilize != nullptr) {
        lblStabilize->pString = txtLblStabilize;
    }
}
void FreeOwnTexts() { FreeObjects(txtLblStabilize, frame.txtLblRunning); }
void txtResource_Initialize() { LoadMaintTexts(frame, desc); }
void txtResource_Release() { FreeMaintTexts(frame, desc); }

// True only when the window exists and was opened with `MAINT_POWER_ON`.
bool PowerOnRun() { return *me != nullptr && (*me)->lArgument == MAINT_POWER_ON; }
// A set reset flag or a nonzero cover status stops a run.
bool Interrupted() { return GetResetFlag() != 0 || GetCoverStatus() != 0; }
int btnCancel_Click() { return MaintCancel(frame, desc, true); }

// Redraws the bar and counter during a run, the power-on label and the info line, then mixes the
// full screen height from the foreground into the back frame.
void RefreshWindow()
{
    GuiWindow* w = *me;
    if (w == nullptr || w->pForeFrame == nullptr || w->pForeFrame->pBuffer == nullptr) {
        return;
    }
    GuiFrame* fore = w->pForeFrame;
    if (_bRuningFlag != 0) {
        _QuickBlock8(120, 0, 724, 31, fore->wBufWidth, kMaintBarColour, fore->pBuffer);
        // "ARC Count: " plus at most three digits of a `uint8_t` fits in 24 bytes.
        char text[24];
        std::snprintf(text, sizeof text, "ARC Count: %d", _bCount);
        // The previous count string is freed before a new one replaces it on every refresh.
        FreeObject(ValLblCount);
        ValLblCount = StrAsciiTrans(text, kStringSize15, kStringWeightNormal);
        if (lblCount != nullptr) {
            lblCount->pString = ValLblCount;
            _ButtonDirectPut(lblCount);
        }
    }
    if (PowerOnRun() && lblStabilize != nullptr) {
        _ButtonDirectPut(lblStabilize);
    }
    DrawMaintInfoLine(frame, desc, false);
    _FrameBufferMix(0, plat::kLcdHeight, fore, w->pBackFrame);
}

// The exposure registers of both cameras, as the factory tables hold them.
struct ExposureCopy {
    // `reg[cam][0]` is the high byte and `reg[cam][1]` the low byte; cam 0 is camera 1.
    uint8_t reg[2][2];
};
ExposureCopy SaveExposures()
{
    ExposureCopy c{};
    for (int cam = 0; cam < 2; ++cam) {
        GetCameraPara(static_cast<uint8_t>(cam + 1), kRegExposureHigh, &c.reg[cam][0]);
        GetCameraPara(static_cast<uint8_t>(cam + 1), kRegExposureLow, &c.reg[cam][1]);
    }
    return c;
}
// Sensor registers only: the factory tables never hold an arc's exposure, so a power cut
// in the middle of a run leaves nothing dark behind.
void WriteExposure(uint8_t camera, uint16_t exposure)
{
    WriteCameraReg(camera, kRegExposureHigh, static_cast<uint8_t>(exposure >> 8));
    WriteCameraReg(camera, kRegExposureLow, static_cast<uint8_t>(exposure & 0xFF));
}
void RestoreExposures(const ExposureCopy& c)
{
    for (int cam = 0; cam < 2; ++cam) {
        WriteCameraReg(static_cast<uint8_t>(cam + 1), kRegExposureHigh, c.reg[cam][0]);
        WriteCameraReg(static_cast<uint8_t>(cam + 1), kRegExposureLow, c.reg[cam][1]);
    }
}


// At the rear the column is mirrored: column 200 is stored as 440; at the front it is stored
// unchanged.
int32_t StoredColumn(int32_t column, bool rear) { return rear ? static_cast<int32_t>(kPictureWidth) - column : column; }

// How a pause between arcs ended.
enum class PauseEnd { GoOn, Reset, Cancel, Idle, Interrupted };

// Polls keys (keypad first, else the message queue) and touches. It returns the first stop reason;
// heat and view keys are served in place and the pause goes on.
PauseEnd ArcPause(bool precise)
{
    GuiWindow* w = *me;
    for (int pass = 0; pass < kPausePasses; ++pass) {
        MaintSleep(kPausePassMs);
        uint16_t word = w->pKeypad != nullptr ? GetKeypadEvent(w->pKeypad) : KEY_EVENT_NONE;
        if (word == KEY_EVENT_NONE) {
            word = GetComEvent(GetMessageQueueFd());
        }
        uint16_t touchId = 0xFFFF;
        // Only key-down events that are not key-up count; any other word is cleared so it cannot
        // match a key below.
        if ((word & KEY_EVENT_DOWN) != 0 && (word & KEY_EVENT_REPEAT) != KEY_EVENT_UP) {
            ResetShutCondition();
            SpeakerPutSound(static_cast<uint8_t>(word & 0xFF));
        } else {
            word = KEY_EVENT_NONE;
        }
        GuiTouchMsg msg{};
        if (GuiTouchpad* touchpad = ScreenTouchpad()) {
            GetTouchpadEvent(touchpad, &msg);
        }
        // ResetShutCondition is only called when a touch object is present, and the touch is only
        // acted on when it returns 0.
        if (msg.pObject != nullptr && msg.wKind != 0 && msg.wId != 0 && ResetShutCondition() == 0) {
            auto* button = static_cast<GuiButton*>(msg.pObject);
            if (msg.wState == kTouchDown) {
                if (GetTouchRepeat() == 0) {
                    SpeakerPutSound(SOUND_TOUCH);
                }
                _ButtonEventPush(button);
                _FrameBufferMix(button->wY, button->wHeight, w->pForeFrame, w->pBackFrame);
            } else if (msg.wState == kTouchUp) {
                // The view touch is not redrawn on release.
                if (msg.wId != kMaintTouchXY) {
                    _ButtonDirectPut(button);
                    _FrameBufferMix(button->wY, button->wHeight, w->pForeFrame, w->pBackFrame);
                }
                touchId = msg.wId;
            }
        }
        RefreshWindow();
        const auto code = static_cast<uint8_t>(word & 0xFF);
        // The imaging phase tests idle before the interruption; the precise phase tests the
        // interruption first.
        if (!precise && WindowIdleProcess(0, w) != 0) {
            return PauseEnd::Idle;
        }
        if (Interrupted()) {
            return PauseEnd::Interrupted;
        }
        if (precise && WindowIdleProcess(0, w) != 0) {
            return PauseEnd::Idle;
        }
        if (code == KEY_RESET || touchId == kMaintTouchReset) {
            return PauseEnd::Reset;
        }
        if (code == KEY_CANCEL || touchId == kMaintTouchCancel) {
            return PauseEnd::Cancel;
        }
        if (code == KEY_HEAT || touchId == kMaintTouchHeat) {
            HeaterFiber();
        }
        if (code == KEY_XY || touchId == kMaintTouchXY) {
            MaintViewKey(frame, desc);
        }
    }
    return PauseEnd::GoOn;
}

// What a pause's end does to the run (the two phases clean up differently).
int EndOfPause(PauseEnd end, bool precise, const ExposureCopy& copy)
{
    GuiWindow* w = *me;
    if (precise) {
        frame._bFlag = MAINT_INFO_FAILED;
        RestoreExposures(copy);
        if (end == PauseEnd::Idle || end == PauseEnd::Interrupted) {
            ResetShutCondition();
        }
    } else {
        CameraStatusMonitor();
    }
    if (end != PauseEnd::Cancel) {
        _bRuningFlag = 0;
    }
    LedOn();
    if (!precise) {
        MaintSleep(kLedSettleMs);
    }
    switch (end) {
    case PauseEnd::Reset:
        w->bPaintFlag = 0;
        return WINDOW_WORKBENCH;
    case PauseEnd::Idle:
        return WINDOW_WORKBENCH;
    case PauseEnd::Cancel:
        return btnCancel_Click();
    default:
        return IsMaintStep(desc) ? btnCancel_Click() : 0;
    }
}

// The failure end of a run: motors home, the counter gone, a step reports a repeat.
int FailRun()
{
    frame._bFlag = MAINT_INFO_FAILED;
    LedOn();
    ResetShutCondition();
    _bRuningFlag = 0;
    RefreshWindow();
    return IsMaintStep(desc) ? btnCancel_Click() : 0;
}

int btnRun_Click()
{
    GuiWindow* w = *me;
    _bRuningFlag = 1;
    // An open cover ends the run before any motor moves.
    if (GetCoverStatus() != 0) {
        _bRuningFlag = 0;
        return 0;
    }
    BacktrackAllMotor();
    TABLEFACTORYSYS sys{};
    GetTable_FactSys(&sys);
    MachinePar machine{};
    GetTable_MachinePar(&machine);
    const bool rear = machine.lMonitorPosition != 0;
    // Arc value from the factory arc calibration, shared by both phases.
    const uint16_t arc = StabilizeArcValue(sys.lArcCaliResult);
    frame._bFlag = MAINT_INFO_RUNNING;
    _bCount = kImagingArcs;

    // Imaging arcs: the arc alone in a fixed exposure.
    ExposureCopy copy = SaveExposures();
    // LED off so the frames show only the arc's light at the fixed exposure of 100.
    LedOff();
    MaintSleep(kLedSettleMs);
    WriteExposure(kCameraX, kImagingExposure);
    WriteExposure(kCameraY, kImagingExposure);
    MaintSleep(kRegisterSettleMs);
    int64_t sumX = 0;
    int64_t sumY = 0;
    int foundX = 0;
    int foundY = 0;
    for (int i = 0; i < kImagingArcs; ++i) {
        SetHighvoltDev(arc, kArcTimeMs);
        MaintSleep(kArcPictureMs);
        RefreshWindow();
        GetGraphicsData(kGrabBoth);
        int32_t x = 0;
        int32_t y = 0;
        // Index 0 is the X camera, 1 the Y camera.
        GetElectrodeLocation(0, &x);
        GetElectrodeLocation(1, &y);
        // A frame without a bright column has no arc column.
        if (x > 0) {
            sumX += x;
            ++foundX;
        }
        if (y > 0) {
            sumY += y;
            ++foundY;
        }
        WaitArcOverAndSaveCount(1, 0, 0);
        --_bCount;
        // The pause also follows the last arc, so a stop key is honoured up to the phase end.
        if (PauseEnd end = ArcPause(false); end != PauseEnd::GoOn) {
            // Restored before EndOfPause, whose imaging branch does not restore the exposures.
            RestoreExposures(copy);
            return EndOfPause(end, false, copy);
        }
    }
    RestoreExposures(copy);
    CameraStatusMonitor();
    LedOn();
    MaintSleep(kLedSettleMs);
    // The phase fails if either camera never found the arc.
    if (foundX == 0 || foundY == 0) {
        return FailRun();
    }
    // Integer mean of the frames that found the arc: 318, 320, 322 and 321 sum to 1281, and 1281 /
    // 4 gives 320.
    const auto lElecX = static_cast<int32_t>(sumX / foundX);
    const auto lElecY = static_cast<int32_t>(sumY / foundY);
    sys.lElecPosX = StoredColumn(lElecX, rear);
    sys.lElecPosY = StoredColumn(lElecY, rear);
    // The rough columns are saved before the test splice, so a later failure leaves them stored.
    ReportTableSave(*me, SetTable_FactSys(&sys));
    std::printf("1 -- lElecX = %d lElecY = %d\n", lElecX, lElecY);

    // Test splice.
    int r = SpliceFiber(1);
    if (r != 0) {
        // An aborted or interrupted splice clears the reset flag and the error, restores the view
        // and moves the motors back, then fails without an error wait.
        if (r == SPLICE_ABORTED || Interrupted()) {
            ClearResetFlag();
            ClearErrorInfo(WND_ACTIVE);
            SetGraphicsShow(frame._bShowType, w);
            BacktrackAllMotor();
            return FailRun();
        }
        // -1 is reported as the internal error so the error screen gets a code.
        if (r == -1) {
            r = kErrInternal;
        }
        PutErrorInfo(static_cast<ErrorInfoCode>(r), w);
        ProcErrorInfo(1, w);
        RunErrorWait(frame, desc, ErrorWaitStyle::Stabilize);
        return FailRun();
    }
    MaintSleep(kSpliceRestMs);
    const APPFIBER_STRUCT* f = GetFiberStruct();
    // Row band spanning both fibres' cladding in one view, clamped to 0..480. Centres 240 and 244
    // with width 125 give 177.5..302.5 and 181.5..306.5, so top 177 and bottom 306.
    auto band = [](const APPFIBER_GRAPH& g, uint16_t* top, uint16_t* bottom) {
        const float t = std::min(g.infL.fCladCenter - g.infL.fCladWidth / 2, g.infR.fCladCenter - g.infR.fCladWidth / 2);
        const float b = std::max(g.infL.fCladCenter + g.infL.fCladWidth / 2, g.infR.fCladCenter + g.infR.fCladWidth / 2);
        *top = static_cast<uint16_t>(std::clamp(t, 0.0f, 480.0f));
        *bottom = static_cast<uint16_t>(std::clamp(b, 0.0f, 480.0f));
    };
    uint16_t topX = 0, bottomX = 0, topY = 0, bottomY = 0;
    band(f->graX, &topX, &bottomX);
    band(f->graY, &topY, &bottomY);

    // Precise arcs in the fibres' rows, the exposure adapted to the arc once.
    copy = SaveExposures();
    // Both cameras start the precise phase at exposure 10; the LED goes off only after the new
    // exposure has settled.
    int exposure[2] = {kPreciseExposureStart, kPreciseExposureStart};
    sumX = sumY = 0;
    int nX = 0;
    int nY = 0;
    _bCount = kPreciseArcs;
    WriteExposure(kCameraX, static_cast<uint16_t>(exposure[0]));
    WriteExposure(kCameraY, static_cast<uint16_t>(exposure[1]));
    MaintSleep(kExposureSettleMs);
    LedOff();
    for (int i = 0; i < kPreciseArcs; ++i) {
        SetHighvoltDev(arc, kArcTimeMs);
        MaintSleep(kArcPictureMs);
        GetGraphicsData(kGrabBoth);
        RefreshWindow();
        const struct {
            int cam;
            uint16_t top, bottom;
            int32_t expected;
            int64_t* sum;
            int* n;
            const char* format;
        } views[2] = {{0, topX, bottomX, lElecX, &sumX, &nX, "wExpose_value_X=%d BrightErr=%d nX=%d lElectX=%d\n"},
                      {1, topY, bottomY, lElecY, &sumY, &nY, "wExpose_value_Y=%d BrightErr=%d nY=%d lElectY=%d\n"}};
        for (const auto& v : views) {
            int32_t column = 0;
            int16_t error = 0;
            // A return of 0 means an arc column was found in rows top..bottom; `error` is the
            // band's brightness error.
            const bool found = GetElectrodeLocationEx(static_cast<uint8_t>(v.cam), &column, &error, v.top, v.bottom) == 0;
            // With 320 expected, column 345 counts (25 away) and 351 does not (31 away).
            if (found && column > 0 && std::abs(column - v.expected) <= kColumnWindow) {
                *v.sum += column;
                ++*v.n;
            }
            // The first arc sets the exposure from the band's mean (100 - error); a dark
            // band gives no ratio and keeps the exposure.
            if (i == 0 && found && 100 - error > 0) {
                exposure[v.cam] = AdaptArcExposure(exposure[v.cam], error);
                WriteExposure(static_cast<uint8_t>(v.cam + 1), static_cast<uint16_t>(exposure[v.cam]));
                MaintSleep(kExposureSettleMs);
            }
            std::printf(v.format, exposure[v.cam], error, *v.n, column);
        }
        _FrameBufferMixFore(120, 360, w->pForeFrame);
        WaitArcOverAndSaveCount(1, 0, 0);
        --_bCount;
        // On a stop, EndOfPause restores the exposures and marks the run failed.
        if (PauseEnd end = ArcPause(true); end != PauseEnd::GoOn) {
            return EndOfPause(end, true, copy);
        }
    }
    LedOn();
    RestoreExposures(copy);
    // Fails if either camera had no column inside the window.
    if (nX == 0 || nY == 0) {
        ResetShutCondition();
        return FailRun();
    }
    // Precise means replace the rough columns, mirrored again at the rear.
    sys.lElecPosX = StoredColumn(static_cast<int32_t>(sumX / nX), rear);
    sys.lElecPosY = StoredColumn(static_cast<int32_t>(sumY / nY), rear);
    std::printf("2 -- lElecPrecX = %d lElecPrecY = %d\n", sys.lElecPosX, sys.lElecPosY);
    if (TableSaveFailed(SetTable_FactSys(&sys))) {
        // Not stored: the board keeps the stored columns and the screen says failed.
        std::printf("electrode columns not saved\n");
        ResetShutCondition();
        return FailRun();
    }
    frame._bFlag = MAINT_INFO_COMPLETE;
    // The board registers take the stored (mirrored) columns, and only after the table save
    // succeeded.
    WriteMiscRegister(plat::PLAT_REG_XELEC_COLUMN, static_cast<uint32_t>(sys.lElecPosX));
    WriteMiscRegister(plat::PLAT_REG_YELEC_COLUMN, static_cast<uint32_t>(sys.lElecPosY));
    ResetShutCondition();
    MarkMaintainDone(kMaintainStabilizeBits);
    RefreshWindow();
    // A maintenance step reports passed and leaves through cancel; a power-on run reports normal
    // and moves forward after 3 s; otherwise the screen stays.
    if (IsMaintStep(desc)) {
        w->lArgument = MAINT_PASSED;
        return btnCancel_Click();
    }
    if (PowerOnRun()) {
        w->lArgument = MAINT_NORMAL;
        MaintSleep(kPowerOnEndMs);
        return WINDOW_FORWARD;
    }
    return 0;
}

// Paints the bar area behind the counter when the window and its buffer exist.
void PaintOwn()
{
    GuiWindow* w = *me;
    if (w == nullptr || w->pForeFrame == nullptr || w->pForeFrame->pBuffer == nullptr) {
        return;
    }
    _QuickBlock8(120, 0, 724, 31, w->pForeFrame->wBufWidth, kMaintBarColour, w->pForeFrame->pBuffer);
}

void PaintAfterBar()
{
    if (PowerOnRun() && lblStabilize != nullptr) {
        _ButtonDirectPut(lblStabilize);
    }
}

}  // namespace

// Scales the exposure by 100 / (100 - error), clamped to 1..15. With exposure 10: error 20 gives
// 1000 / 80 = 12, error -25 gives 8, and error 50 gives 20, clamped to 15. An error of 100 or more
// leaves the exposure unchanged.
int AdaptArcExposure(int exposure, int brightnessError)
{
    const int mean = 100 - brightnessError;
    if (mean <= 0) {
        return exposure;
    }
    return std::clamp(exposure * 100 / mean, 1, kPreciseExposureMax);
}

// 10400 gives (10400 - 10000) >> 1 = 200; any result of 10100 or less gives 100.
uint16_t StabilizeArcValue(int32_t lArcCaliResult)
{
    return lArcCaliResult > kArcCaliLowest
               ? static_cast<uint16_t>(static_cast<uint32_t>(lArcCaliResult - kArcCaliStored) >> 1)
               : kArcValueLowest;
}

int frmMaintStabilize_Initialize()
{
    GuiWindow* w = *me;
    if (w == nullptr) {
        return 0;
    }
    // Clears a leftover reset flag so the first pause does not end the run as interrupted.
    ClearResetFlag();
    InitializeMaintFrame(frame, desc, form);
    _bCount = kImagingArcs;
    ValLblCount = TransNumberValue(0, 0);
    lblStabilize = CreateButtonDirect(BUTTON_KEEPFONT, 0, 0, 2, kStabilizeLabel.w, kStabilizeLabel.h,
                                      kStabilizeLabel.x, kStabilizeLabel.y, GetBrushObject("_DSK_BRSH"), w->pCursor,
                                      GetFontObject("_TXT_WHT"), w->pForeFrame, nullptr, txtLblStabilize, nullptr);
    lblCount = CreateButtonDirect(BUTTON_KEEPFONT, 0, 0, 0, kCountLabel.w, kCountLabel.h, kCountLabel.x, kCountLabel.y,
                                  w->pBrush, w->pCursor, GetFontObject("_TXT_MEG"), w->pForeFrame, nullptr,
                                  ValLblCount, nullptr);
    bkgdError = BuildStdImage(1, plat::kLcdWidth, plat::kLcdHeight, 0, 0, "bitmap/Workbench/BackWorkErr.bmp");
    return EndInitialize(form);
}

int frmMaintStabilize_Release()
{
    // The reset flag is cleared on release only when the screen ran as a maintenance step.
    if (*me != nullptr && (*me)->lArgument == MAINT_STEP) {
        ClearResetFlag();
    }
    FreeObjects(lblCount, lblStabilize, ValLblCount, bkgdError);
    return ReleaseMaintFrame(frame, form);
}

// The bar is painted first, then the frame, the power-on label, and last the refresh that adds the
// counter and info line.
int frmMaintStabilize_Paint()
{
    PaintOwn();
    const int r = PaintMaintFrame(frame, desc, form, nullptr);
    PaintAfterBar();
    RefreshWindow();
    return r;
}

// Runs the shared maintenance frame loop with no screen-specific hooks.
int frmMaintStabilize_Process() { return ProcessMaintFrame(frame, desc, form, MaintProcessHooks{}); }

namespace {
const ScreenRegistrar registrar(&frmMaintStabilize, frmMaintStabilize_Initialize, frmMaintStabilize_Release,
                                frmMaintStabilize_Paint, frmMaintStabilize_Process);
}  // namespace
