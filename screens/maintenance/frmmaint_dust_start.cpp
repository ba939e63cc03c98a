// The power-on dust check: it starts by itself, blinks its text while it begins, and
// leaves by itself when both cameras are clean.
#include "core/appdevice.h"
#include "gui/guikeypad.h"
#include "screens/maintenance/maintdust.h"
#include "screens/maintenance/maintframe.h"
#include "screens/screenwindows.h"

int frmMaintDustStart_Initialize();
int frmMaintDustStart_Release();
int frmMaintDustStart_Paint();
int frmMaintDustStart_Process();

namespace {

GuiWindow** const me = &frmMaintDustStart;

constexpr int32_t kTextDustCheck = 141;
// Timing: 500 ms first, then four blinks of 50 ms running and 100 ms text, with no wait after the
// last blink. That gives 500 + 4 × 50 + 3 × 100 = 1000 ms of waiting before the check.
constexpr unsigned kBlinkFirstMs = 500;
constexpr unsigned kBlinkOffMs = 50;
constexpr unsigned kBlinkOnMs = 100;
constexpr int kBlinks = 4;

MaintFrame frame;
DustScreen dust;

int btnRun_Click();
void RefreshWindow();
void txtResource_Initialize();
void txtResource_Release();

const MaintFrameDesc desc{me,
                          STATUS_CLOCK,
                          kTextDustCheck,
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

// Sets the info state and redraws the dust window with it.
void Show(uint8_t state)
{
    frame._bFlag = state;
    RefreshWindow();
}

int btnRun_Click()
{
    // Does nothing while the cover status is nonzero.
    if (GetCoverStatus() != 0) {
        return 0;
    }
    dust._bDust = 0;
    RefreshWindow();
    Show(MAINT_INFO_TEXT);
    MaintSleep(kBlinkFirstMs);
    for (int i = 0; i < kBlinks; ++i) {
        Show(MAINT_INFO_RUNNING);
        MaintSleep(kBlinkOffMs);
        Show(MAINT_INFO_TEXT);
        if (i + 1 < kBlinks) {
            MaintSleep(kBlinkOnMs);
        }
    }
    dust._bDust = static_cast<uint8_t>(CheckCameraClear(dust, frame, desc));
    frame._bFlag = dust._bDust != 0 ? MAINT_INFO_FAILED : MAINT_INFO_COMPLETE;
    // With clean cameras, running and then complete are shown, and the screen leaves through
    // MaintCancel. With dust it stays, unless the reset flag or the cover status is set.
    if (dust._bDust == 0) {
        Show(MAINT_INFO_RUNNING);
        Show(MAINT_INFO_COMPLETE);
        return MaintCancel(frame, desc, true);
    }
    return GetResetFlag() != 0 || GetCoverStatus() != 0 ? WINDOW_WORKBENCH : 0;
}

int winKey_Down(uint8_t code)
{
    // Only these five keys reach the common handling; every other key is ignored and returns 0.
    switch (code) {
    case KEY_RESET:
    case KEY_CANCEL:
    case KEY_SET:
    case KEY_HEAT:
    case KEY_XY:
        return MaintKeyDown(frame, desc, code);
    default:
        return 0;
    }
}

// The reset key ends the power-on check, except while it runs as a step.
int IdleResult(int)
{
    // As a step, the reset flag is cleared and 0 is returned, so the screen stays; the argument is
    // not used.
    if (IsMaintStep(desc)) {
        ClearResetFlag();
        return 0;
    }
    return WINDOW_WORKBENCH;
}

void PaintInformation() { DrawMaintInfoLine(frame, desc, false); }

}  // namespace

int frmMaintDustStart_Initialize() { return InitializeDustWindow(dust, frame, desc, form, true, 0); }

int frmMaintDustStart_Release() { return ReleaseDustWindow(dust, frame, form); }

int frmMaintDustStart_Paint() { return PaintMaintFrame(frame, desc, form, PaintInformation); }

int frmMaintDustStart_Process()
{
    MaintProcessHooks hooks{};
    // A SET key-down is handed in as the first key, as though SET were pressed on entry.
    hooks.wFirstKey = KEY_EVENT_DOWN | KEY_SET;
    hooks.KeyDown = winKey_Down;
    hooks.IdleResult = IdleResult;
    return ProcessMaintFrame(frame, desc, form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmMaintDustStart, frmMaintDustStart_Initialize, frmMaintDustStart_Release,
                                frmMaintDustStart_Paint, frmMaintDustStart_Process);
}  // namespace
