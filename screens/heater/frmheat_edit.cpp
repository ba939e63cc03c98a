/*
 * Heater mode edit list, built on the shared heater list page: the page object holds this window,
 * its caption text and the row handler, and the four window functions hand everything to the
 * shared list code. A focused row passes its slot number to the property editor as the window
 * argument.
 */
#include "screens/heater/frmheat_edit.h"

#include "core/appscreens.h"
#include "screens/screenwindows.h"
#include "screens/heater/heaterlist.h"

namespace {

int touchMnu_Click();

HeaterListPage page{&frmHeatEdit, 2, kTextHeatEdit, touchMnu_Click, true, false};

// Opens the property editor on the focused row's slot.
int touchMnu_Click()
{
    const int slot = FocusedModeRow(page.list);
    // With no focused row the list stays as it is.
    if (slot < 0) {
        return 0;
    }
    return SwitchToWindowArg(*page.ppMe, frmHeatEditProp, static_cast<uint32_t>(slot));
}

}  // namespace

int frmHeatEdit_Initialize() { return HeaterListInitialize(page); }
int frmHeatEdit_Release() { return HeaterListRelease(page); }
int frmHeatEdit_Paint() { return HeaterListPaint(page); }
int frmHeatEdit_Process() { return HeaterListProcess(page); }

namespace {
const ScreenRegistrar registrar(&frmHeatEdit, frmHeatEdit_Initialize, frmHeatEdit_Release, frmHeatEdit_Paint,
                                frmHeatEdit_Process);
}  // namespace
