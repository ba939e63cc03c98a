#include "screens/splicemode/frmsplc_select.h"

#include "core/appscreens.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "screens/splicemode/splicelist.h"
#include "store/appparameter.h"

namespace {

int touchSelect_Click();

SpliceListPage page{&frmSplcSelect, 1, kTextSplcSelect, touchSelect_Click, false, false, true};

// The focused row becomes the active mode. Every other slot marked active, in any of
// the 128 slots, is written first with the mark cleared, so the store never holds two
// active modes; then the new one. Free and hidden rows, and the active row, change
// nothing.
int touchSelect_Click()
{
    APPSPLICE* modes = page._pSpliceMode;
    const int chosen = FocusedModeRow(page.list);
    if (modes == nullptr || chosen < 0 || chosen > page._LastModeIndex) {
        return 0;
    }
    APPSPLICE& mode = modes[chosen];
    if (!IsShownSpliceMode(mode, page.bMark80um) || chosen == ActiveSpliceModeSlot(modes)) {
        return 0;
    }
    for (int slot = 0; slot < kSpliceModeSlots; ++slot) {
        if (slot == chosen || modes[slot].bModeActive == 0) {
            continue;
        }
        SetModeRowLook(page.list, static_cast<size_t>(slot), ModeRowLook::Plain);
        modes[slot].bModeActive = 0;
        ReportTableSave(WND_ACTIVE, WriteMode_Splice(static_cast<uint8_t>(slot + 1), &modes[slot]));
    }
    SetModeRowLook(page.list, static_cast<size_t>(chosen), ModeRowLook::Current);
    mode.bModeActive = 1;
    ReportTableSave(WND_ACTIVE, WriteMode_Splice(static_cast<uint8_t>(chosen + 1), &mode));
    return 0;
}

}  // namespace

int frmSplcSelect_Initialize() { return SpliceListInitialize(page); }
int frmSplcSelect_Release() { return SpliceListRelease(page); }
int frmSplcSelect_Paint() { return SpliceListPaint(page); }
int frmSplcSelect_Process() { return SpliceListProcess(page); }

namespace {
const ScreenRegistrar registrar(&frmSplcSelect, frmSplcSelect_Initialize, frmSplcSelect_Release, frmSplcSelect_Paint,
                                frmSplcSelect_Process);
}  // namespace
