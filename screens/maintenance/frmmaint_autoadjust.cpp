// The position auto-adjust screen: new focus and align motor homes from a fed and
// aligned pair of fibres, then the camera windows centred on them.
#include <cstdio>

#include "core/appdevice.h"
#include "core/apperror.h"
#include "core/appgraphics.h"
#include "gui/guiframe.h"
#include "screens/maintenance/frmmaint_repair.h"
#include "screens/maintenance/maintframe.h"
#include "screens/maintenance/maintrun.h"
#include "screens/screenwindows.h"
#include "splice/appsplice.h"
#include "store/appparameter.h"

int frmMaintAutoAdjust_Initialize();
int frmMaintAutoAdjust_Release();
int frmMaintAutoAdjust_Paint();
int frmMaintAutoAdjust_Process();

namespace {

GuiWindow** const me = &frmMaintAutoAdjust;

constexpr int32_t kTextAdjusting = 200;
// Both focus motors are sent to this position before aiming starts.
constexpr int kFocusStartSteps = 1000;
// Pass counts given to SplicePressAdjust and SpliceAimAdjust.
constexpr int kGapPasses = 5;
constexpr int kAimPasses = 50;
constexpr unsigned kFailedPauseMs = 1000;

// Copy of the motor-distance table, taken in Initialize. StoreMotorHomes writes the new homes into
// it, and Release frees it.
FactMotorDis* _pFactTab = nullptr;
// Output of AimWithRehome; it is reset on every Initialize.
uint8_t _ret = 0;
MaintFrame frame;

int btnRun_Click();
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
                          nullptr,
                          nullptr,
                          nullptr};
const ScreenForm form{me, STATUS_BATTERY | STATUS_CLOCK, kScreenNoKeyRepeat, &frame._lLangType,
                      txtResource_Initialize, txtResource_Release};

void txtResource_Initialize() { LoadMaintTexts(frame, desc); }
void txtResource_Release() { FreeMaintTexts(frame, desc); }

// Checked between motion stages; a reset or an open cover ends the run without storing homes.
bool Interrupted() { return GetResetFlag() != 0 || GetCoverStatus() != 0; }
int btnCancel_Click() { return MaintCancel(frame, desc, true); }

// The end of a run: error bar and overlays gone, bottom bar and line redrawn; a step
// reports its verdict and leaves.
int EndRun(bool failed)
{
    GuiWindow* w = *me;
    ClearErrorInfo(w);
    ClearDisplayInformation(w);
    DisplayStatus(1, w);
    DrawMaintInfoLine(frame, desc, true);
    if (!IsMaintStep(desc)) {
        return 0;
    }
    // As a step, the verdict is handed to the sequence through lArgument before leaving through
    // cancel.
    w->lArgument = failed ? MAINT_FAILED : MAINT_PASSED;
    return btnCancel_Click();
}

// The order is: motors backed off and checked, fibres pressed, aimed with rehome, focus
// calibrated, gap and aim adjusted, focus calibrated again, then homes stored and camera offsets
// set.
int btnRun_Click()
{
    GuiWindow* w = *me;
    APPSPLICE_INFO* info = GetCurrentInformation();
    SetMaintInfo(frame, desc, MAINT_INFO_RUNNING);
    ShowBottomBarText(w, kTextAdjusting, frame._lLangType);
    ResetFocusMotor();
    if (BacktrackAllMotor() != 0 || CheckFocusMotor() != 0) {
        frame._bFlag = MAINT_INFO_FAILED;
        std::puts("motor err!");
        return EndRun(true);
    }
    InitializeSpliceInformation();
    InitializeFiberStruct();
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    int err = AutoPress();
    // A -1 from AutoPress is turned into kErrInternal so that the error bar gets a real code.
    if (err == -1) {
        err = kErrInternal;
    }
    if (err == 0) {
        ClearArc(0);
    }
    RelocateFocusMotor(kFocusStartSteps, kFocusStartSteps);
    // The press result is passed in, so AimWithRehome sees an earlier failure.
    err = AimWithRehome(fibre, err, &_ret);
    // An abort only shows the information text, and no verdict is reported.
    if (err == SPLICE_ABORTED) {
        frame._bFlag = MAINT_INFO_TEXT;
        return 0;
    }
    if (Interrupted()) {
        // An interrupted step leaves through cancel without setting lArgument.
        return IsMaintStep(desc) ? btnCancel_Click() : 0;
    }
    // In a sequence a failure is reported at once; standalone, the screen waits in RunErrorWait.
    if (err != 0) {
        PutErrorInfo(static_cast<ErrorInfoCode>(err), w);
        ProcErrorInfo(1, w);
        SetMaintInfo(frame, desc, MAINT_INFO_FAILED);
        MaintSleep(kFailedPauseMs);
        if (IsMaintStep(desc)) {
            w->lArgument = MAINT_FAILED;
            return btnCancel_Click();
        }
        return RunErrorWait(frame, desc, ErrorWaitStyle::AutoAdjust);
    }
    // A failed first focus calibration is remembered: the run then ends Failed.
    bool failed = RelocateFocusPosition() != 0;
    if (failed) {
        frame._bFlag = MAINT_INFO_FAILED;
    }
    if (Interrupted()) {
        return 0;
    }
    SplicePressAdjust(kGapPasses, 0, info->splCurrMode.bKerfOff, info->splCurrMode.bKerfGap, fibre);
    if (Interrupted()) {
        return 0;
    }
    SpliceAimAdjust(kAimPasses, 0, 0, fibre);
    // A failed second calibration ends the run before homes are stored.
    if (RelocateFocusPosition() != 0) {
        frame._bFlag = MAINT_INFO_FAILED;
        return EndRun(true);
    }
    // The homes are stored even when the first calibration failed; only the completion mark and
    // the verdict depend on it.
    StoreMotorHomes(_pFactTab, "autoadjust");
    AdjustHorizontalOffset();
    AdjustVerticalOffset(frame._bShowType, w);
    BacktrackAllMotor();
    if (!failed) {
        frame._bFlag = MAINT_INFO_COMPLETE;
        MarkMaintainDone(kMaintainPositionBits);
    }
    return EndRun(failed);
}

}  // namespace

int frmMaintAutoAdjust_Initialize()
{
    if (*me == nullptr) {
        return 0;
    }
    InitializeMaintFrame(frame, desc, form);
    _ret = 0;
    // The run works on this copy, which Release frees.
    _pFactTab = static_cast<FactMotorDis*>(TakeTableCopy(sizeof(FactMotorDis), GetTable_FactMotorDis));
    return EndInitialize(form);
}

int frmMaintAutoAdjust_Release()
{
    FreeTableCopy(_pFactTab);
    return ReleaseMaintFrame(frame, form);
}

int frmMaintAutoAdjust_Paint() { return PaintMaintFrame(frame, desc, form, nullptr); }

int frmMaintAutoAdjust_Process() { return ProcessMaintFrame(frame, desc, form, MaintProcessHooks{}); }

namespace {
const ScreenRegistrar registrar(&frmMaintAutoAdjust, frmMaintAutoAdjust_Initialize, frmMaintAutoAdjust_Release,
                                frmMaintAutoAdjust_Paint, frmMaintAutoAdjust_Process);
}  // namespace
