/*
 * Ring page 10 edits the current, total and real total arc counts of a copy of the user table, and
 * clears three maintenance fields of the machine table. TakeCopies copies the user table when the
 * page opens. MakeValues fills the rows and hides rows 3 to 6. Counter edits change only the copy,
 * which Confirm saves while focus is on rows 1 to 3. KeyHook watches two hidden key sequences;
 * finishing either runs Reveal, which shows the hidden rows and sets _bClearFlag. Each clear row
 * saves straight to the machine table and shows "Done".
 */
#include "screens/factory/frmfact_count.h"

#include "core/appdevice.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guikeypad.h"
#include "screens/factory/factsequence.h"
#include "screens/factory/frmfact_ringpage.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

constexpr uint32_t kCounterMax = 100000;
constexpr uint16_t kBoxHeight = 36;
constexpr uint16_t kCounterBandRows = 180;   // rows 85 to 264
// Wrap count before the reveal; Reveal sets the page's bWrap to kRowsShown.
constexpr uint8_t kRowsHidden = 2;
constexpr uint8_t kRowsShown = 6;
constexpr const char* txtNone = "  ";
constexpr const char* txtDone = "Done";

// Rows are numbered from 1, so a row's entry in kRows is kRows[row - 1].
enum Row : uint8_t { ROW_CUR = 1, ROW_TOTAL, ROW_REAL, ROW_CLEAR_LAST, ROW_CLEAR_FIRST, ROW_CLEAR_COUNT };

UserInfo* _pFactTab = nullptr;
// 1 once Reveal has run; MakeValues sets it back to 0, so each refill hides the rows again.
uint8_t _bClearFlag = 0;
// Progress through the long reveal sequence, kept by StepHiddenSequence.
uint8_t _bFuncKeyMode1 = 0;
// Progress through the short reveal sequence.
uint8_t _bFuncKey = 0;

int mnuCurArcCnt_Click();
int mnuTotArcCnt_Click();
int mnuRealTotArcCnt_Click();
int mnuMaintLast_Click();
int mnuMaintFirst_Click();
int mnuMaintCount_Click();
int btnConfirm_Click();
bool KeyHook(uint8_t code, uint8_t focus, int& result);

// Labels of rows 3 to 6 are blanked by MakeValues and put back from this table by Reveal.
constexpr RingRow kRows[] = {
    {"1.  Current arc count", mnuCurArcCnt_Click, RingBox::Picture, true},
    {"2.  Total arc count", mnuTotArcCnt_Click, RingBox::Picture, true, false},
    {"3.  Real Total arc count", mnuRealTotArcCnt_Click, RingBox::Bare, true, false},
    {"4.  Clear Last maint date", mnuMaintLast_Click, RingBox::Bare, false, false},
    {"5.  Clear First maint date", mnuMaintFirst_Click, RingBox::Bare, false, false},
    {"6.  Clear maint count", mnuMaintCount_Click, RingBox::Bare, false, false},
};

bool TakeCopies()
{
    // A failed copy leaves the pointer null, so TakeCopies returns false.
    _pFactTab = static_cast<UserInfo*>(TakeTableCopy(sizeof(UserInfo), GetTable_UserInfo));
    return _pFactTab != nullptr;
}

void FreeCopies() { FreeTableCopy(_pFactTab); }

void MakeValues();

constexpr RingPolicy kPolicy = [] {
    RingPolicy p = RingTablePolicy(10, "Factory Menu / Set Arc Count", btnConfirm_Click, TakeCopies, FreeCopies,
                                   MakeValues);
    p.purview = {};   // the page's hidden sequences are its reveals
    p.bWrap = kRowsHidden;
    p.wBoxHeight = kBoxHeight;
    p.KeyHook = KeyHook;
    return p;
}();

RingPage page(&frmFactCount, kPolicy, kRows);

void MakeValues()
{
    _bClearFlag = 0;
    RingSetNumber(page, ROW_CUR, _pFactTab->lElecArcCount);
    RingSetNumber(page, ROW_TOTAL, _pFactTab->lTotalArcCount);
    RingSetValue(page, ROW_REAL, txtNone);
    // Row 3's value is already set above, so the loop blanks every label but only the values of
    // rows 4 to 6.
    for (uint8_t row = ROW_REAL; row <= ROW_CLEAR_COUNT; ++row) {
        RingSetLabel(page, row, txtNone);
        if (row > ROW_REAL) {
            RingSetValue(page, row, txtNone);
        }
    }
}

void PushCounters()
{
    // Only the counter band is mixed from the fore frame into the back frame; nothing happens
    // without a window.
    if (GuiWindow* me = RingWindow(page)) {
        _FrameBufferMix(kRingBandY, kCounterBandRows, me->pForeFrame, me->pBackFrame);
    }
}

int EditCounter(int32_t& field, uint8_t row)
{
    const uint32_t step = RingStep(page, RingRule::Thousand);
    const auto v = static_cast<uint32_t>(field);
    // RingClampStep gets the bounds 0 to kCounterMax and a step chosen by RingRule::Thousand.
    RingShowEdit(page, row, field, RingClampStep<uint32_t>(v, 0, kCounterMax, step, RingIncrease(page)));
    PushCounters();
    return 0;
}

int mnuCurArcCnt_Click() { return EditCounter(_pFactTab->lElecArcCount, ROW_CUR); }
int mnuTotArcCnt_Click() { return EditCounter(_pFactTab->lTotalArcCount, ROW_TOTAL); }
int mnuRealTotArcCnt_Click() { return EditCounter(_pFactTab->lArcCountEx, ROW_REAL); }

int Clear(int32_t MachinePar::*field, uint8_t row)
{
    // A fresh read of the stored table, not a copy taken at open, so only the one field changes.
    MachinePar machine{};
    GetTable_MachinePar(&machine);
    machine.*field = 0;
    if (ReportTableSave(*page.ppMe, SetTable_MachinePar(&machine)) != 0) {
        return 0;   // the row keeps the stored count
    }
    RingSetValue(page, row, txtDone);
    RingPutValues(page);
    PushCounters();
    return 0;
}

int mnuMaintLast_Click() { return Clear(&MachinePar::lMaintainDateLast, ROW_CLEAR_LAST); }
int mnuMaintFirst_Click() { return Clear(&MachinePar::lMaintainDateFirst, ROW_CLEAR_FIRST); }
int mnuMaintCount_Click() { return Clear(&MachinePar::lMaintainCount, ROW_CLEAR_COUNT); }

int btnConfirm_Click()
{
    // Rows 1 to 3 save the edited user table copy; the clear rows run their own action instead.
    if (RingFocus(page) <= ROW_REAL) {
        ReportTableSave(*page.ppMe, SetTable_UserInfo(_pFactTab));
        return 0;
    }
    return RingRunFocused(page);
}

void Reveal()
{
    _bClearFlag = 1;
    page.bWrap = kRowsShown;
    for (uint8_t row = ROW_REAL; row <= ROW_CLEAR_COUNT; ++row) {
        RingSetLabel(page, row, kRows[row - 1].label);
    }
    RingSetNumber(page, ROW_REAL, _pFactTab->lArcCountEx);
    // Row 3's value button is given the value images and the active font; a null button is
    // skipped.
    if (GuiButton* item = page.mnuVal[ROW_REAL - 1]) {
        item->pBackImage = page.imgMnuVal;
        item->pPushBackImage = page.imgMnuValActive;
        item->pPushFont = GetFontObject("_ACTV_FNT");
    }
    RingPushBoth(page, kRingBandY, kRingBandRows);
}

// The two reveal sequences, while the rows are hidden; the completing key does nothing
// else (a reset it caused in the keypad driver is cleared).
bool KeyHook(uint8_t code, uint8_t focus, int& result)
{
    if (_bClearFlag != 0) {
        return false;
    }
    // The short sequence is stepped on every row.
    bool done = StepHiddenSequence(kFactoryCountRevealShort, _bFuncKey, code);
    if (focus == 0) {
        // The step call comes before the OR, so the long sequence advances even when the short one
        // has just finished.
        done = StepHiddenSequence(kFactoryCountRevealSequence, _bFuncKeyMode1, code) || done;
    } else {
        // Any key on a row other than the first restarts the long sequence.
        _bFuncKeyMode1 = 0;
    }
    if (!done) {
        return false;
    }
    _bFuncKey = 0;
    _bFuncKeyMode1 = 0;
    Reveal();
    if (code == KEY_RESET) {
        ClearResetFlag();
    }
    result = 0;
    return true;
}

}  // namespace

int frmFactCount_Initialize() { return RingInitialize(page); }
int frmFactCount_Release() { return RingReleasePage(page); }
int frmFactCount_Paint() { return RingPaint(page); }
int frmFactCount_Process() { return RingProcess(page); }

namespace {
// Registers the four entry points for frmFactCount as a static object.
const ScreenRegistrar registrar(&frmFactCount, frmFactCount_Initialize, frmFactCount_Release, frmFactCount_Paint,
                                frmFactCount_Process);
}  // namespace
