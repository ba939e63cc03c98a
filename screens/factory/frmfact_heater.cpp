/*
 * Edits the four sleeve heater coefficients, as ring page 3, on a copy of the factory system
 * table. Each row steps its coefficient within 100 to 4000. Confirm saves the whole table. When a
 * current heater mode exists, Confirm also loads the heater device with values computed from that
 * mode, so the change takes effect at once.
 */
#include "screens/factory/frmfact_heater.h"

#include "core/appdevice.h"
#include "screens/factory/factsequence.h"
#include "screens/factory/frmfact_ringpage.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

// Every coefficient edit stays within these limits.
constexpr uint32_t kCoefficientMin = 100;
constexpr uint32_t kCoefficientMax = 4000;

// Rows count from 1 in the order of kRows.
enum Row : uint8_t { ROW_MIDDLE_LOW = 1, ROW_MIDDLE_HIGH, ROW_BORDER_LOW, ROW_BORDER_HIGH };

TABLEFACTORYSYS* _pFactTab = nullptr;

int mnuHeatMiddleLow_Click();
int mnuHeatMiddleHigh_Click();
int mnuHeatBorderLow_Click();
int mnuHeatBorderHigh_Click();
int btnConfirm_Click();

constexpr RingRow kRows[] = {
    {"1.  Middle heater coefficient low", mnuHeatMiddleLow_Click, RingBox::Picture, true},
    {"2.  Middle heater coefficient high", mnuHeatMiddleHigh_Click, RingBox::Picture, true},
    {"3.  Border heater coefficient low", mnuHeatBorderLow_Click, RingBox::Picture, true},
    {"4.  Border heater coefficient high", mnuHeatBorderHigh_Click, RingBox::Picture, true},
};

bool TakeCopies()
{
    // The copy is taken on entry and freed by FreeCopies. Every edit goes to it, and the edits
    // reach the store only on Confirm.
    _pFactTab = static_cast<TABLEFACTORYSYS*>(TakeTableCopy(sizeof(TABLEFACTORYSYS), GetTable_FactSys));
    return _pFactTab != nullptr;
}

void FreeCopies() { FreeTableCopy(_pFactTab); }

void MakeValues();

constexpr RingPolicy kPolicy = [] {
    RingPolicy p = RingTablePolicy(3, "Factory Menu / Heater Parameter", btnConfirm_Click, TakeCopies, FreeCopies,
                                   MakeValues);
    // The last row is the wrap row.
    p.bWrap = ROW_BORDER_HIGH;
    return p;
}();

RingPage page(&frmFactHeater, kPolicy, kRows);

void MakeValues()
{
    RingSetNumber(page, ROW_MIDDLE_LOW, _pFactTab->lHeatMiddleLow);
    RingSetNumber(page, ROW_MIDDLE_HIGH, _pFactTab->lHeatMiddleHigh);
    RingSetNumber(page, ROW_BORDER_LOW, _pFactTab->lHeatBorderLow);
    RingSetNumber(page, ROW_BORDER_HIGH, _pFactTab->lHeatBorderHigh);
}

int Edit(int32_t& field, uint8_t row)
{
    // The step size comes from the ring page under its Hundred rule. RingClampStep applies it to
    // the current value within 100 and 4000, in the direction RingIncrease reports.
    const auto step = RingStep(page, RingRule::Hundred);
    return RingShowEdit(page, row, field,
                        RingClampStep<uint32_t>(static_cast<uint32_t>(field), kCoefficientMin, kCoefficientMax, step,
                                                RingIncrease(page)));
}

int mnuHeatMiddleLow_Click() { return Edit(_pFactTab->lHeatMiddleLow, ROW_MIDDLE_LOW); }
int mnuHeatMiddleHigh_Click() { return Edit(_pFactTab->lHeatMiddleHigh, ROW_MIDDLE_HIGH); }
int mnuHeatBorderLow_Click() { return Edit(_pFactTab->lHeatBorderLow, ROW_BORDER_LOW); }
int mnuHeatBorderHigh_Click() { return Edit(_pFactTab->lHeatBorderHigh, ROW_BORDER_HIGH); }

// Saves the coefficients and loads the heater with the current mode, so that they
// act without a restart. Without a current mode there is nothing to load the heater
// from: it keeps what it has.
int btnConfirm_Click()
{
    // The save is reported whether or not the heater is loaded afterwards.
    ReportTableSave(*page.ppMe, SetTable_FactSys(_pFactTab));
    HeaterModeRecord mode{};
    // A nonzero result means there is no current mode, so the saved coefficients stay in the table
    // only.
    if (GetCurrentHeater(&mode) != 0) {
        return 0;
    }
    uint16_t middle = 0;
    uint16_t border = 0;
    // Middle and border values are computed from the mode's heat temperature, then sent together
    // with the mode's kind and its heat and cool times.
    CalcHeaterValue(mode.wHeatTemp, &middle, &border);
    SetHeaterDev(mode.bHeatKind, middle, border, mode.wHeatTime, mode.wCoolTime);
    return 0;
}

}  // namespace

int frmFactHeater_Initialize() { return RingInitialize(page); }
int frmFactHeater_Release() { return RingReleasePage(page); }
int frmFactHeater_Paint() { return RingPaint(page); }
int frmFactHeater_Process() { return RingProcess(page); }

namespace {
const ScreenRegistrar registrar(&frmFactHeater, frmFactHeater_Initialize, frmFactHeater_Release,
                                frmFactHeater_Paint, frmFactHeater_Process);
}  // namespace
