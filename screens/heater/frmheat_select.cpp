#include "screens/heater/frmheat_select.h"

#include "core/appscreens.h"
#include "screens/screenwindows.h"
#include "screens/heater/heaterlist.h"
#include "screens/screenform.h"
#include "store/appparameter.h"

namespace {

int touchSelect_Click();

HeaterListPage page{&frmHeatSelect, 1, kTextHeatSelect, touchSelect_Click, false, false};

// The focused row becomes the current mode: the old current record is written first,
// so the store never holds two current modes; then the heater is loaded.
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
    if (current >= 0) {
        SetModeRowLook(page.list, static_cast<size_t>(current), ModeRowLook::Plain);
        modes[current].bModeActive = 0;
        ReportTableSave(WND_ACTIVE, WriteMode_Heater(static_cast<uint8_t>(current + 1), &modes[current]));
    }
    SetModeRowLook(page.list, static_cast<size_t>(chosen), ModeRowLook::Current);
    modes[chosen].bModeActive = 1;
    ReportTableSave(WND_ACTIVE, WriteMode_Heater(static_cast<uint8_t>(chosen + 1), &modes[chosen]));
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
