#include "screens/heater/frmheat_select.h"

#include "core/appscreens.h"
#include "screens/screenwindows.h"
#include "screens/heater/heaterlist.h"
#include "screens/screenform.h"
#include "store/appparameter.h"

namespace {

int touchSelect_Click();

HeaterListPage page{&frmHeatSelect, 1, kTextHeatSelect, touchSelect_Click, false, false};

// The focused row becomes the current mode: it is saved current first, then the old
// current record is saved cleared, so the store is never left without a current
// mode; after a failed save it keeps the former one. The rows are drawn as the
// store holds them, and the heater is loaded from the current mode.
int touchSelect_Click()
{
    HeaterModeRecord* modes = page._pHeaterMode;
    if (modes == nullptr) {
        return 0;
    }
    const int current = CurrentHeatModeSlot(modes, page._LastModeIndex);
    const int chosen = FocusedModeRow(page.list);
    if (chosen < 0 || chosen > page._LastModeIndex || chosen == current || modes[chosen].bModeDefine == 0) {
        return 0;
    }
    SaveActiveMode(WND_ACTIVE, modes, page._LastModeIndex + 1, chosen, WriteMode_Heater);
    for (int slot : {current, chosen}) {
        if (slot >= 0) {
            SetModeRowLook(page.list, static_cast<size_t>(slot),
                           modes[slot].bModeActive != 0 ? ModeRowLook::Current : ModeRowLook::Plain);
        }
    }
    ProgramHeaterFromActiveMode();
    return 0;
}

}  // namespace

int frmHeatSelect_Initialize() { return HeaterListInitialize(page); }
int frmHeatSelect_Release() { return HeaterListRelease(page); }
int frmHeatSelect_Paint() { return HeaterListPaint(page); }
int frmHeatSelect_Process() { return HeaterListProcess(page); }

namespace {
const ScreenRegistrar registrar(&frmHeatSelect, frmHeatSelect_Initialize, frmHeatSelect_Release, frmHeatSelect_Paint,
                                frmHeatSelect_Process);
}  // namespace
