/*
 * Shows seven on/off switches and one action row on a ring page. Each click flips one field and
 * redraws its value: most rows change a private copy of the splice option table, and row 6 changes
 * the program-wide DisplayArcValueFlag. The policy's TakeCopies and FreeCopies hooks take and free
 * the copy, MakeValues fills the value column from it, and SaveOptions writes it back to the store
 * on every Confirm. Row 8 has no value and opens the arc compensation screen.
 */
#include "screens/factory/frmfact_splice.h"

#include "screens/factory/factsequence.h"
#include "screens/factory/frmfact_ringpage.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "splice/appfiber.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

// Row numbers start at 1 and follow kRows, so row n is kRows[n - 1].
enum Row : uint8_t {
    ROW_CLEAVE = 1,
    ROW_AXIS,
    ROW_PRESS,
    ROW_TEMP,
    ROW_LOGGER,
    ROW_ARC_VALUE,
    ROW_COMP_SWITCH,
    ROW_COMP_ACTION
};

APPTABLE_OPTION* _pOptTab = nullptr;

int mnuDispCleaveAngle_Click();
int mnuDispAxisOffset_Click();
int mnuArcCompPress_Click();
int mnuArcCompTemp_Click();
int mnuPrintSpliceLogger_Click();
int mnuDisplayArcValue_Click();
int mnuArcCompensationSwitch_Click();
int mnuArcCompensationAction_Click();
int btnConfirm_Click();
// Writes the whole copy back to the store. It is used both as the policy's Save hook and at the
// start of every Confirm.
void SaveOptions() { ReportTableSave(frmFactSplice, SetTable_SpliceOption(_pOptTab)); }

constexpr RingRow kRows[] = {
    {"1.  Display Cleave Angle", mnuDispCleaveAngle_Click, RingBox::Picture, true},
    {"2.  Display Axis Offset", mnuDispAxisOffset_Click, RingBox::Picture, true},
    {"3.  Pressure compensation", mnuArcCompPress_Click, RingBox::Picture, true},
    {"4.  Temperature compensation", mnuArcCompTemp_Click, RingBox::Picture, true},
    {"5.  Print Splice Logger", mnuPrintSpliceLogger_Click, RingBox::Picture, true},
    {"6.  Display Arc Value", mnuDisplayArcValue_Click, RingBox::Picture, true},
    {"7.  Arc Compensation Switch", mnuArcCompensationSwitch_Click, RingBox::Picture, true},
    {"8.  Arc compensation action", mnuArcCompensationAction_Click, RingBox::Plain, false},
};

bool TakeCopies()
{
    _pOptTab = static_cast<APPTABLE_OPTION*>(TakeTableCopy(sizeof(APPTABLE_OPTION), GetTable_SpliceOption));
    return _pOptTab != nullptr;
}

void FreeCopies() { FreeTableCopy(_pOptTab); }

void MakeValues();

constexpr RingPolicy kPolicy = [] {
    RingPolicy p = RingDefaultPolicy(7, "Factory Menu / Splice Option");
    p.bIdleWork = true;
    p.bKeyCount = p.bKeyInterval = p.bTouchCount = p.bTouchInterval = false;
    p.purview = kFactoryPurviewSequence;
    p.release = RingRelease::Always;
    p.Save = SaveOptions;
    p.Confirm = btnConfirm_Click;
    p.TakeCopies = TakeCopies;
    p.FreeCopies = FreeCopies;
    p.MakeValues = MakeValues;
    return p;
}();

RingPage page(&frmFactSplice, kPolicy, kRows);

void MakeValues()
{
    RingSetNumber(page, ROW_CLEAVE, _pOptTab->lDispCleaveAngle);
    RingSetNumber(page, ROW_AXIS, _pOptTab->lDispAxisOffset);
    RingSetNumber(page, ROW_PRESS, _pOptTab->lArcCompPress);
    RingSetNumber(page, ROW_TEMP, _pOptTab->lArcCompTemp);
    RingSetNumber(page, ROW_LOGGER, _pOptTab->bPrintSpliceLogger);
    RingSetNumber(page, ROW_ARC_VALUE, DisplayArcValueFlag);
    RingSetNumber(page, ROW_COMP_SWITCH, _pOptTab->bArcCompensationSwitch);
    // Row 8 is an action, not a setting, so its value box is left empty.
    RingSetValue(page, ROW_COMP_ACTION, "");
}

// Zero becomes 1 and any other value becomes 0, so a field stored as 2 reads 0 after one click.
// Only the table copy changes until Confirm saves it, but the arc value flag is not part of the
// copy and changes at once.
template <typename T>
int Toggle(T& field, uint8_t row)
{
    field = field == 0 ? 1 : 0;
    RingSetNumber(page, row, field);
    RingPutValues(page);
    return 0;
}

int mnuDispCleaveAngle_Click() { return Toggle(_pOptTab->lDispCleaveAngle, ROW_CLEAVE); }
int mnuDispAxisOffset_Click() { return Toggle(_pOptTab->lDispAxisOffset, ROW_AXIS); }
int mnuArcCompPress_Click() { return Toggle(_pOptTab->lArcCompPress, ROW_PRESS); }
int mnuArcCompTemp_Click() { return Toggle(_pOptTab->lArcCompTemp, ROW_TEMP); }
int mnuPrintSpliceLogger_Click() { return Toggle(_pOptTab->bPrintSpliceLogger, ROW_LOGGER); }
int mnuDisplayArcValue_Click() { return Toggle(DisplayArcValueFlag, ROW_ARC_VALUE); }
int mnuArcCompensationSwitch_Click() { return Toggle(_pOptTab->bArcCompensationSwitch, ROW_COMP_SWITCH); }
// Opens the arc compensation screen when row 8 is clicked, or when Confirm lands on it.
int mnuArcCompensationAction_Click() { return RingOpen(page, frmFactArcCompensation); }

// Saves before running row 8, so the switches are stored before the arc compensation screen opens.
// Confirm on any other row only saves.
int btnConfirm_Click()
{
    SaveOptions();
    return RingFocus(page) == ROW_COMP_ACTION ? RingRunFocused(page) : 0;
}

}  // namespace

int frmFactSplice_Initialize() { return RingInitialize(page); }
int frmFactSplice_Release() { return RingReleasePage(page); }
int frmFactSplice_Paint() { return RingPaint(page); }
int frmFactSplice_Process() { return RingProcess(page); }

namespace {
const ScreenRegistrar registrar(&frmFactSplice, frmFactSplice_Initialize, frmFactSplice_Release,
                                frmFactSplice_Paint, frmFactSplice_Process);
}  // namespace
