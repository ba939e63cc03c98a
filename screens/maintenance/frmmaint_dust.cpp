// The dust check window: both cameras checked for dust on entry and on SET, the dust map
// over the live picture.
#include "core/appdevice.h"
#include "screens/maintenance/maintdust.h"
#include "screens/maintenance/maintframe.h"
#include "screens/screenwindows.h"

int frmMaintDust_Initialize();
int frmMaintDust_Release();
int frmMaintDust_Paint();
int frmMaintDust_Process();

namespace {

GuiWindow** const me = &frmMaintDust;

// Shared with the dust helpers, which draw the window and run the check from these.
MaintFrame frame;
DustScreen dust;

int btnRun_Click();
void RefreshWindow();
void txtResource_Initialize();
void txtResource_Release();

const MaintFrameDesc desc{me,
                          STATUS_CLOCK,
                          kTextMaintPressSet,
                          false,
                          true,
                          MaintCancelTarget::Maintain,
                          MaintCancelTarget::Maintain,
                          false,
                          btnRun_Click,
                          RefreshWindow,
                          nullptr,
                          nullptr};
const ScreenForm form{me, STATUS_CLOCK, kScreenNoKeyRepeat, &frame._lLangType, txtResource_Initialize,
                      txtResource_Release};

void RefreshWindow() { RefreshDustWindow(dust, frame, desc); }
void txtResource_Initialize() { LoadMaintTexts(frame, desc); }
void txtResource_Release() { FreeMaintTexts(frame, desc); }

// Returns 0 without checking while the cover status is nonzero.
int btnRun_Click()
{
    if (GetCoverStatus() != 0) {
        return 0;
    }
    frame._bFlag = MAINT_INFO_RUNNING;
    // The dust result is cleared and the window redrawn first, so the previous result is not shown
    // while the check runs.
    dust._bDust = 0;
    RefreshDustWindow(dust, frame, desc);
    // A nonzero result from CheckCameraClear means dust was found and marks the run as failed.
    dust._bDust = static_cast<uint8_t>(CheckCameraClear(dust, frame, desc));
    frame._bFlag = dust._bDust != 0 ? MAINT_INFO_FAILED : MAINT_INFO_COMPLETE;
    if (IsMaintStep(desc)) {
        (*me)->lArgument = dust._bDust != 0 ? MAINT_FAILED : MAINT_PASSED;
        RefreshDustWindow(dust, frame, desc);
        return MaintCancel(frame, desc, true);
    }
    // Outside a step the screen stays, unless the reset flag or the cover status is set; in that
    // case it goes to the workbench.
    return GetResetFlag() != 0 || GetCoverStatus() != 0 ? WINDOW_WORKBENCH : 0;
}

}  // namespace

int frmMaintDust_Initialize() { return InitializeDustWindow(dust, frame, desc, form, false, 1); }

int frmMaintDust_Release() { return ReleaseDustWindow(dust, frame, form); }

int frmMaintDust_Paint() { return PaintMaintFrame(frame, desc, form, nullptr); }

int frmMaintDust_Process()
{
    MaintProcessHooks hooks{};
    // Auto-start uses the flag kept in the dust state rather than one of its own.
    hooks.pAutoStart = &dust._bAutoStart;
    return ProcessMaintFrame(frame, desc, form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmMaintDust, frmMaintDust_Initialize, frmMaintDust_Release, frmMaintDust_Paint,
                                frmMaintDust_Process);
}  // namespace
