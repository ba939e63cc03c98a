#include "screens/splicemode/frmsplc_edit.h"

#include "core/appscreens.h"
#include "screens/screenwindows.h"
#include "screens/splicemode/splicelist.h"

namespace {

int touchMnu_Click();

SpliceListPage page{&frmSplcEdit, 2, kTextSplcEdit, touchMnu_Click, true, false, false};

// Opens the property editor on the focused row's slot; the editor makes a new mode
// in a free or hidden slot.
int touchMnu_Click()
{
    const int slot = FocusedModeRow(page.list);
    if (slot < 0) {
        return 0;
    }
    return SwitchToWindowArg(*page.ppMe, frmSplcEditProp, static_cast<uint32_t>(slot));
}

}  // namespace

int frmSplcEdit_Initialize() { return SpliceListInitialize(page); }
int frmSplcEdit_Release() { return SpliceListRelease(page); }
int frmSplcEdit_Paint() { return SpliceListPaint(page); }
int frmSplcEdit_Process() { return SpliceListProcess(page); }

namespace {
const ScreenRegistrar registrar(&frmSplcEdit, frmSplcEdit_Initialize, frmSplcEdit_Release, frmSplcEdit_Paint,
                                frmSplcEdit_Process);
}  // namespace
