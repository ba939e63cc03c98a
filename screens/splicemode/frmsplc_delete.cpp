#include "screens/splicemode/frmsplc_delete.h"

#include "core/appscreens.h"
#include "screens/screenwindows.h"
#include "core/appwindow.h"
#include "gui/guimenu.h"
#include "screens/screenform.h"
#include "screens/splicemode/splicelist.h"
#include "store/appparameter.h"

namespace {

constexpr int32_t kTextDeleteQuestion = 22;

int touchCheck_Click();

SpliceListPage page{&frmSplcDelete, 3, kTextSplcDelete, touchCheck_Click, false, true, false};

// The focused row's slot when it may be deleted, else -1: not slots 0 to 4, not an
// active mode, not a free slot, not a hidden 80 um mode.
int DeletableSlot()
{
    const APPSPLICE* modes = page._pSpliceMode;
    const int s = FocusedModeRow(page.list);
    if (modes == nullptr || s < kProtectedSpliceSlots || s > page._LastModeIndex) {
        return -1;
    }
    if (modes[s].bModeActive != 0 || !IsShownSpliceMode(modes[s], page.bMark80um)) {
        return -1;
    }
    return s;
}

// Frees the focused slot: only byte 6 of its record changes, written at once. Once
// the store holds the change the row keeps its number without texts until the list
// is built again.
int DeleteMode_Click()
{
    const int s = DeletableSlot();
    if (s < 0) {
        return 0;
    }
    APPSPLICE& mode = page._pSpliceMode[s];
    const uint8_t defined = mode.bModeDefine;
    mode.bModeDefine = 0;
    if (ReportTableSave(*page.ppMe, WriteMode_Splice(static_cast<uint8_t>(s + 1), &mode)) == 0) {
        SetModeRowText(page.list, static_cast<size_t>(s), {}, {});
    } else {
        mode.bModeDefine = defined;   // not deleted: the row stays as the store holds it
    }
    RedrawModeList(page.list);
    PushListBoth(page.list.layout.pMnu, *page.ppMe);
    return 0;
}

void RestoreTouch() { RegisterTwoColumnTouch(page.list.layout); }

// The row action: a confirm box over the page, then the deletion.
int touchCheck_Click()
{
    if (DeletableSlot() < 0) {
        return 0;
    }
    const ConfirmAnswer answer = RunConfirmBox(*page.ppMe, kTextDeleteQuestion, page._lLangType, RestoreTouch);
    if (answer == ConfirmAnswer::Reset) {
        return WINDOW_WORKBENCH;
    }
    RedrawModeList(page.list);
    PushListBoth(page.list.layout.pMnu, *page.ppMe);
    return answer == ConfirmAnswer::Confirm ? DeleteMode_Click() : 0;
}

}  // namespace

int frmSplcDelete_Initialize() { return SpliceListInitialize(page); }
int frmSplcDelete_Release() { return SpliceListRelease(page); }
int frmSplcDelete_Paint() { return SpliceListPaint(page); }
int frmSplcDelete_Process() { return SpliceListProcess(page); }

namespace {
const ScreenRegistrar registrar(&frmSplcDelete, frmSplcDelete_Initialize, frmSplcDelete_Release, frmSplcDelete_Paint,
                                frmSplcDelete_Process);
}  // namespace
