#include "screens/splicemode/frmsplc_select.h"

#include <vector>

#include "core/appscreens.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "screens/splicemode/splicelist.h"
#include "store/appparameter.h"

namespace {

int touchSelect_Click();

SpliceListPage page{&frmSplcSelect, 1, kTextSplcSelect, touchSelect_Click, false, false, true};

// The focused row becomes the active mode. It is saved active first, then every
// other slot marked active, in any of the 128 slots, is saved with the mark cleared:
// the store is never left without an active mode, and after a failed save it keeps
// the former one. The rows are drawn as the store holds them. Free and hidden rows,
// and the active row, change nothing.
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
    std::vector<int> rows{chosen};
    for (int slot = 0; slot < kSpliceModeSlots; ++slot) {
        if (slot != chosen && modes[slot].bModeActive != 0) {
            rows.push_back(slot);
        }
    }
    SaveActiveMode(WND_ACTIVE, modes, kSpliceModeSlots, chosen, WriteMode_Splice);
    for (int slot : rows) {
        SetModeRowLook(page.list, static_cast<size_t>(slot),
                       modes[slot].bModeActive != 0 ? ModeRowLook::Current : ModeRowLook::Plain);
    }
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
