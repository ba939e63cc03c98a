#include "screens/heater/frmheat_delete.h"

#include "core/appscreens.h"
#include "screens/screenwindows.h"
#include "core/appwindow.h"
#include "gui/guimenu.h"
#include "screens/heater/heaterlist.h"
#include "screens/screenform.h"
#include "store/appparameter.h"

namespace {

constexpr int32_t kTextDeleteQuestion = 22;
// Slots that are never deleted: the first two modes.
constexpr int kProtectedSlots = 2;

int touchCheck_Click();

HeaterListPage page{&frmHeatDelete, 3, kTextHeatDelete, touchCheck_Click, false, true};

// The focused row's slot when it may be deleted, else -1: not slot 0 or 1, not the
// current mode, not a free slot.
int DeletableSlot()
{
    const HeaterModeRecord* modes = page._pHeaterMode;
    const int k = FocusedModeRow(page.list);
    if (modes == nullptr || k < kProtectedSlots || k > page._LastModeIndex) {
        return -1;
    }
    if (k == CurrentHeatModeSlot(modes, page._LastModeIndex) || modes[k].bModeDefine == 0) {
        return -1;
    }
    return k;
}

// Frees the focused slot: only byte 6 of its record changes, written at once; the
// row is emptied once the store holds the change.
int DeleteMode_Click()
{
    const int k = DeletableSlot();
    if (k < 0) {
        return 0;
    }
    HeaterModeRecord& mode = page._pHeaterMode[k];
    const uint8_t defined = mode.bModeDefine;
    mode.bModeDefine = 0;
    if (ReportTableSave(*page.ppMe, WriteMode_Heater(static_cast<uint8_t>(k + 1), &mode)) != 0) {
        mode.bModeDefine = defined;   // not deleted: the row stays as the store holds it
        return 0;
    }
    SetModeRowText(page.list, static_cast<size_t>(k), {}, {});
    return 0;
}

void RestoreTouch() { RegisterTwoColumnTouch(page.list.layout); }

void RedrawBoth()
{
    _MenuDirectPut(page.list.layout.pMnu);
    _MenuDirectPut(page.list.layout.pMnuVal);
    PushListBoth(page.list.layout.pMnu, *page.ppMe);
}

// The row action: a confirm box over the page, then the deletion.
int touchCheck_Click()
{
    if (DeletableSlot() < 0) {
        return 0;
    }
    switch (RunConfirmBox(*page.ppMe, kTextDeleteQuestion, page._lLangType, RestoreTouch)) {
    case ConfirmAnswer::Reset:
        return WINDOW_WORKBENCH;
    case ConfirmAnswer::Confirm:
        DeleteMode_Click();
        break;
    case ConfirmAnswer::Keep:
        break;
    }
    RedrawBoth();
    return 0;
}

}  // namespace

int frmHeatDelete_Initialize() { return HeaterListInitialize(page); }
int frmHeatDelete_Release() { return HeaterListRelease(page); }
int frmHeatDelete_Paint() { return HeaterListPaint(page); }
int frmHeatDelete_Process() { return HeaterListProcess(page); }

namespace {
const ScreenRegistrar registrar(&frmHeatDelete, frmHeatDelete_Initialize, frmHeatDelete_Release, frmHeatDelete_Paint,
                                frmHeatDelete_Process);
}  // namespace
