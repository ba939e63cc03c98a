/*
 * Edits the factory motor tables through a ring page: ten rows for the press clearances and
 * coefficients and the focus motors' home and limits, plus 26 row-less items for the other motor
 * fields. TakeCopies copies FactMotorPar, FactMotorDis and MachinePar and splits the focus limits
 * into working values. MakeValues then fills every row and item text from the copies. Each click
 * steps one field of a copy and redraws through Done. Nothing reaches the stored tables until
 * Confirm saves the distance table and then the parameter table, and every edit needs the copies
 * to exist.
 */
#include "screens/factory/frmfact_motor.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/appwindow.h"
#include "screens/factory/factsequence.h"
#include "screens/factory/frmfact_ringpage.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

// Equals the number of rows in kRows and is given to the policy as bWrap.
constexpr uint8_t bCount = 10;
constexpr uint16_t kFloorMs = 20;
constexpr uint32_t kClearanceMin = 1;
constexpr uint32_t kClearanceMax = 100;
constexpr uint32_t kCoefficientMin = 1;
constexpr uint32_t kCoefficientMax = 5000;
// Distances are stored plus this.
constexpr int32_t kDistanceZero = 10000;
// When MachinePar's bFocMotAlterFlag holds this byte, the focus limits use the alternate bounds
// and the high half of each limit word; any other byte selects the normal bounds and the low half.
constexpr uint8_t kFocusAlternate = 'Z';
// Motor indexes in both tables.
constexpr int kLPress = 0, kRPress = 1, kXFocus = 2, kYFocus = 3;

// Allowed stored ranges for a focus max and min limit, offset by kDistanceZero. Under normal
// bounds a max of 11000..12000 shows as 1000..2000 and a min of 9600..10000 shows as -400..0.
struct FocusBounds {
    int32_t maxLow, maxHigh, minLow, minHigh;
};
constexpr FocusBounds kFocusNormal{11000, 12000, 9600, 10000};
constexpr FocusBounds kFocusAlternateBounds{12000, 16000, 9400, 10000};

// Row numbers start at 1 and follow the order of kRows; the same numbers address the value texts
// in RingSetNumber and RingSetValue.
enum Row : uint8_t {
    ROW_CL_L = 1,
    ROW_COEF_L2,
    ROW_CL_R,
    ROW_COEF_R2,
    ROW_HOME_X,
    ROW_MAX_X,
    ROW_MIN_X,
    ROW_HOME_Y,
    ROW_MAX_Y,
    ROW_MIN_Y
};

// Table copies, owned between TakeCopies and FreeCopies; every edit works on these, not on the
// stored tables.
FactMotorPar* _pFactMotorPar = nullptr;
FactMotorDis* _pFactMotorDis = nullptr;
MachinePar* _pMachineTab = nullptr;
// Working focus limits: the half of lMaxPos or lMinPos in force, always 0..65535 because HalfOf
// masks to 16 bits.
int32_t _iFocusXMax = 0, _iFocusXMin = 0, _iFocusYMax = 0, _iFocusYMin = 0;

int mnuClPressL_Click();
int mnuCoefPressL2_Click();
int mnuClPressR_Click();
int mnuCoefPressR2_Click();
int mnuHomeFocusX_Click();
int mnuMaxFocusX_Click();
int mnuMinFocusX_Click();
int mnuHomeFocusY_Click();
int mnuMaxFocusY_Click();
int mnuMinFocusY_Click();
int btnConfirm_Click();

// The entries must stay in Row order, since each row number indexes this array through the page.
constexpr RingRow kRows[] = {
    {"1.  L press clearance", mnuClPressL_Click, RingBox::Picture, true},
    {"2.  L press translate coefficient 2", mnuCoefPressL2_Click, RingBox::Picture, true},
    {"3.  R press clearance", mnuClPressR_Click, RingBox::Picture, true},
    {"4.  R press translate coefficient 2", mnuCoefPressR2_Click, RingBox::Picture, true},
    {"5.  X focus home position", mnuHomeFocusX_Click, RingBox::Picture, true},
    {"6.  X focus max distance", mnuMaxFocusX_Click, RingBox::Picture, true},
    {"7.  X focus min distance", mnuMinFocusX_Click, RingBox::Picture, true},
    {"8.  Y focus home position", mnuHomeFocusY_Click, RingBox::Picture, true},
    {"9.  Y focus max distance", mnuMaxFocusY_Click, RingBox::Picture, true},
    {"10. Y focus min distance", mnuMinFocusY_Click, RingBox::Picture, true},
};

// Dereferences the MachinePar copy, so it is only valid after TakeCopies succeeded.
bool Alternate() { return _pMachineTab->bFocMotAlterFlag == kFocusAlternate; }
const FocusBounds& Bounds() { return Alternate() ? kFocusAlternateBounds : kFocusNormal; }

// The half of a focus limit word in force.
int32_t HalfOf(int32_t word)
{
    // With the word 0x2EE02AF8, the alternate flag gives 0x2EE0 = 12000 and the normal case gives
    // 0x2AF8 = 11000.
    const auto w = static_cast<uint32_t>(word);
    return static_cast<int32_t>(Alternate() ? (w >> 16) & 0xFFFFU : w & 0xFFFFU);
}

// Replaces only the half in force and keeps the other bytes. Writing 11500 (0x2CEC) into
// 0x2EE02AF8 in the normal case gives 0x2EE02CEC; the value is cut to 16 bits first.
void SetHalf(int32_t& word, int32_t value)
{
    auto w = static_cast<uint32_t>(word);
    const auto v = static_cast<uint32_t>(value) & 0xFFFFU;
    w = Alternate() ? (w & 0x0000FFFFU) | (v << 16) : (w & 0xFFFF0000U) | v;
    word = static_cast<int32_t>(w);
}

// The null check must come before the HalfOf calls, because HalfOf reads the MachinePar copy.
bool TakeCopies()
{
    _pFactMotorPar = static_cast<FactMotorPar*>(TakeTableCopy(sizeof(FactMotorPar), GetTable_FactMotorPar));
    _pFactMotorDis = static_cast<FactMotorDis*>(TakeTableCopy(sizeof(FactMotorDis), GetTable_FactMotorDis));
    _pMachineTab = static_cast<MachinePar*>(TakeTableCopy(sizeof(MachinePar), GetTable_MachinePar));
    if (_pFactMotorPar == nullptr || _pFactMotorDis == nullptr || _pMachineTab == nullptr) {
        return false;
    }
    _iFocusXMax = HalfOf(_pFactMotorDis->lMaxPos[kXFocus]);
    _iFocusYMax = HalfOf(_pFactMotorDis->lMaxPos[kYFocus]);
    _iFocusXMin = HalfOf(_pFactMotorDis->lMinPos[kXFocus]);
    _iFocusYMin = HalfOf(_pFactMotorDis->lMinPos[kYFocus]);
    return true;
}

void FreeCopies()
{
    FreeTableCopy(_pFactMotorPar);
    FreeTableCopy(_pFactMotorDis);
    FreeTableCopy(_pMachineTab);
}

void MakeValues();
void MakeItemValues();

// Builds the policy for ring page 5, with Confirm, the copy hooks and MakeValues, and then
// overrides the floor time and the wrap count.
constexpr RingPolicy kPolicy = [] {
    RingPolicy p =
        RingTablePolicy(5, "Factory Menu / Motor Parameter", btnConfirm_Click, TakeCopies, FreeCopies, MakeValues);
    p.wFloorMs = kFloorMs;
    p.bWrap = bCount;
    return p;
}();

RingPage page(&frmFactMotor, kPolicy, kRows);

// Values are in hundredths: 250 shows "2.50" and -250 shows "-2.50". For -5 the whole part is 0
// and would lose its sign, so the "-" is added by hand, giving "-0.05".
void ShowCoefficient(uint8_t row, int32_t value)
{
    char text[24];
    const int32_t whole = value / 100;
    const int32_t cents = std::abs(value % 100);
    std::snprintf(text, sizeof text, "%s%d.%02d", value < 0 && whole == 0 ? "-" : "", whole, cents);
    RingSetValue(page, row, text);
}

// Stored distances carry an offset: 10000 shows 0 and 9600 shows -400.
void ShowDistance(uint8_t row, int32_t stored) { RingSetNumber(page, row, stored - kDistanceZero); }

// The focus limit rows show the working halves, not the raw words, so they match what EditLimit
// steps.
void MakeValues()
{
    RingSetNumber(page, ROW_CL_L, _pFactMotorPar->lLPressCl);
    ShowCoefficient(ROW_COEF_L2, _pFactMotorPar->lTransCoef[2 * kLPress + 1]);
    RingSetNumber(page, ROW_CL_R, _pFactMotorPar->lRPressCl);
    ShowCoefficient(ROW_COEF_R2, _pFactMotorPar->lTransCoef[2 * kRPress + 1]);
    ShowDistance(ROW_HOME_X, _pFactMotorDis->lXFocusHome);
    ShowDistance(ROW_MAX_X, _iFocusXMax);
    ShowDistance(ROW_MIN_X, _iFocusXMin);
    ShowDistance(ROW_HOME_Y, _pFactMotorDis->lYFocusHome);
    ShowDistance(ROW_MAX_Y, _iFocusYMax);
    ShowDistance(ROW_MIN_Y, _iFocusYMin);
    MakeItemValues();
}

// Every edit ends here so the changed value text is put on screen; it always returns 0.
int Done()
{
    RingPutValues(page);
    return 0;
}

// Clearances move by one inside 1..100; a value outside only comes back one at a time.
int EditClearance(int32_t& field, uint8_t row)
{
    return RingShowEdit(page, row, field,
                        RingInsideStep<uint32_t>(static_cast<uint32_t>(field), kClearanceMin, kClearanceMax,
                                                 RingIncrease(page)));
}

// Steps by the page's Hundred rule and clamps to 1..5000 hundredths, that is 0.01 to 50.00.
int EditCoefficient(int32_t& field, uint8_t row)
{
    const auto step = RingStep(page, RingRule::Hundred);
    field = static_cast<int32_t>(RingClampStep<uint32_t>(static_cast<uint32_t>(field), kCoefficientMin,
                                                         kCoefficientMax, step, RingIncrease(page)));
    ShowCoefficient(row, field);
    return Done();
}

// The bounds are the working focus min and max, so the home position stays between the limits in
// force at the time of the edit.
int EditHome(int32_t& field, int32_t low, int32_t high, uint8_t row)
{
    const auto step = RingStep(page, RingRule::Hundred);
    field = static_cast<int32_t>(RingClampStep<uint32_t>(static_cast<uint32_t>(field), static_cast<uint32_t>(low),
                                                         static_cast<uint32_t>(high), step, RingIncrease(page)));
    ShowDistance(row, field);
    return Done();
}

// A focus limit: the working value steps within its bounds and goes into the half of
// the table word in force; the other half keeps its bytes.
int EditLimit(int32_t& working, int32_t& word, int32_t low, int32_t high, uint8_t row)
{
    // The step is taken as signed so the clamp runs on signed values; under normal bounds a max
    // limit stays within 11000..12000 and a min limit within 9600..10000.
    const auto step = static_cast<int32_t>(RingStep(page, RingRule::Hundred));
    working = RingClampStep<int32_t>(working, low, high, step, RingIncrease(page));
    SetHalf(word, working);
    ShowDistance(row, working);
    return Done();
}

// Both clearance rows step by one through EditClearance, which also redraws the value.
int mnuClPressL_Click() { return EditClearance(_pFactMotorPar->lLPressCl, ROW_CL_L); }
int mnuClPressR_Click() { return EditClearance(_pFactMotorPar->lRPressCl, ROW_CL_R); }
// The coefficient index is 2*motor+1, so it is 1 for the L press and 3 for the R press.
int mnuCoefPressL2_Click() { return EditCoefficient(_pFactMotorPar->lTransCoef[2 * kLPress + 1], ROW_COEF_L2); }
int mnuCoefPressR2_Click() { return EditCoefficient(_pFactMotorPar->lTransCoef[2 * kRPress + 1], ROW_COEF_R2); }
// Home X is bounded by the X working min and max, and home Y by the Y ones.
int mnuHomeFocusX_Click() { return EditHome(_pFactMotorDis->lXFocusHome, _iFocusXMin, _iFocusXMax, ROW_HOME_X); }
int mnuHomeFocusY_Click() { return EditHome(_pFactMotorDis->lYFocusHome, _iFocusYMin, _iFocusYMax, ROW_HOME_Y); }
int mnuMaxFocusX_Click()
{
    // Bounds() is read on each click, so the alternate flag of the copy decides the range every
    // time.
    return EditLimit(_iFocusXMax, _pFactMotorDis->lMaxPos[kXFocus], Bounds().maxLow, Bounds().maxHigh, ROW_MAX_X);
}
int mnuMinFocusX_Click()
{
    return EditLimit(_iFocusXMin, _pFactMotorDis->lMinPos[kXFocus], Bounds().minLow, Bounds().minHigh, ROW_MIN_X);
}
int mnuMaxFocusY_Click()
{
    return EditLimit(_iFocusYMax, _pFactMotorDis->lMaxPos[kYFocus], Bounds().maxLow, Bounds().maxHigh, ROW_MAX_Y);
}
int mnuMinFocusY_Click()
{
    return EditLimit(_iFocusYMin, _pFactMotorDis->lMinPos[kYFocus], Bounds().minLow, Bounds().minHigh, ROW_MIN_Y);
}

// ---------------------------------------------------------------------------
// The item operations without a row: each edits its own field of a copy by the same
// rules, and its value text follows; the values reach the tables with Confirm.

enum class ItemRule : uint8_t {
    Clearance,     // by one inside 1..100
    Coefficient,   // hundredths, 1..5000, accelerated steps up to 10
    Distance,      // stored plus 10000 within fixed bounds, accelerated steps up to 100
    Home,          // as a distance, between the motor's min and max distances
};

struct MotorItem {
    const char* pLabel;
    bool bParTable;      // the field is in FactMotorPar, else in FactMotorDis
    uint8_t bLong;       // the field's LONG
    ItemRule rule;
    uint32_t dwLow, dwHigh;   // the stored range (Home: the LONGs of the bounds)
};

// Step caps for the items: distances and home positions accelerate up to 100, coefficients up to
// 10.
constexpr uint32_t kHundredCap = 100, kTenCap = 10;

// The order must match the factmotor handlers 0..25 and ItemLabel. For Home entries dwLow and
// dwHigh are LONG indexes of the same motor's min and max in FactMotorDis: the L press home is
// LONG 0, its max LONG 6 and its min LONG 12, so its bounds are 12 and 6.
constexpr MotorItem kItems[factmotor::kItemCount] = {
    {"L press home position", false, 0, ItemRule::Home, 12, 6},
    {"L press max distance", false, 6, ItemRule::Distance, 11000, 15000},
    {"L press min distance", false, 12, ItemRule::Distance, 10000, 10100},
    {"L press translate coefficient 1", true, 6, ItemRule::Coefficient, kCoefficientMin, kCoefficientMax},
    {"R press home position", false, 1, ItemRule::Home, 13, 7},
    {"R press max distance", false, 7, ItemRule::Distance, 11000, 15000},
    {"R press min distance", false, 13, ItemRule::Distance, 10000, 10100},
    {"R press translate coefficient 1", true, 8, ItemRule::Coefficient, kCoefficientMin, kCoefficientMax},
    {"X focus clearance", true, 2, ItemRule::Clearance, kClearanceMin, kClearanceMax},
    {"X focus translate coefficient 1", true, 10, ItemRule::Coefficient, kCoefficientMin, kCoefficientMax},
    {"X focus translate coefficient 2", true, 11, ItemRule::Coefficient, kCoefficientMin, kCoefficientMax},
    {"Y focus clearance", true, 3, ItemRule::Clearance, kClearanceMin, kClearanceMax},
    {"Y focus translate coefficient 1", true, 12, ItemRule::Coefficient, kCoefficientMin, kCoefficientMax},
    {"Y focus translate coefficient 2", true, 13, ItemRule::Coefficient, kCoefficientMin, kCoefficientMax},
    {"X align clearance", true, 4, ItemRule::Clearance, kClearanceMin, kClearanceMax},
    {"X align home position", false, 4, ItemRule::Home, 16, 10},
    {"X align max distance", false, 10, ItemRule::Distance, 10000, 20000},
    {"X align min distance", false, 16, ItemRule::Distance, 0, 10000},
    {"X align translate coefficient 1", true, 14, ItemRule::Coefficient, kCoefficientMin, kCoefficientMax},
    {"X align translate coefficient 2", true, 15, ItemRule::Coefficient, kCoefficientMin, kCoefficientMax},
    {"Y align clearance", true, 5, ItemRule::Clearance, kClearanceMin, kClearanceMax},
    {"Y align home position", false, 5, ItemRule::Home, 17, 11},
    {"Y align max distance", false, 11, ItemRule::Distance, 10000, 20000},
    {"Y align min distance", false, 17, ItemRule::Distance, 0, 10000},
    {"Y align translate coefficient 1", true, 16, ItemRule::Coefficient, kCoefficientMin, kCoefficientMax},
    {"Y align translate coefficient 2", true, 17, ItemRule::Coefficient, kCoefficientMin, kCoefficientMax},
};

// One text per item, rebuilt by ShowItem; ItemValueText hands out c_str pointers that stay valid
// until that entry is rebuilt.
std::array<std::string, factmotor::kItemCount> itemValues;

// Treats the chosen table copy as an array of 32-bit words and returns one by reference. The index
// must lie inside that table, and the copy must exist.
int32_t& LongOf(bool parTable, uint8_t index)
{
    auto* base = reinterpret_cast<int32_t*>(parTable ? static_cast<void*>(_pFactMotorPar)
                                                     : static_cast<void*>(_pFactMotorDis));
    return base[index];
}

// Formats as the rows do: hundredths for coefficients, the plain number for clearances, and the
// stored value minus 10000 for distances and homes.
void ShowItem(int item)
{
    const MotorItem& it = kItems[item];
    const int32_t value = LongOf(it.bParTable, it.bLong);
    char text[24];
    if (it.rule == ItemRule::Coefficient) {
        std::snprintf(text, sizeof text, "%s%d.%02d", value < 0 && value / 100 == 0 ? "-" : "", value / 100,
                      std::abs(value % 100));
    } else if (it.rule == ItemRule::Clearance) {
        std::snprintf(text, sizeof text, "%d", value);
    } else {
        std::snprintf(text, sizeof text, "%d", value - kDistanceZero);
    }
    itemValues[static_cast<size_t>(item)] = text;
}

// Called from MakeValues, so the item texts follow each fresh set of copies.
void MakeItemValues()
{
    for (int i = 0; i < factmotor::kItemCount; ++i) {
        ShowItem(i);
    }
}

// Without the copies the click does nothing and returns 0.
int EditItem(int item)
{
    if (_pFactMotorPar == nullptr || _pFactMotorDis == nullptr) {
        return 0;
    }
    const MotorItem& it = kItems[item];
    auto value = static_cast<uint32_t>(LongOf(it.bParTable, it.bLong));
    const bool up = RingIncrease(page);
    if (it.rule == ItemRule::Clearance) {
        value = RingInsideStep<uint32_t>(value, it.dwLow, it.dwHigh, up);
    } else {
        const uint32_t cap = it.rule == ItemRule::Coefficient ? kTenCap : kHundredCap;
        // The acceleration from the page's repeat count is capped per rule; a value of 50 gives a
        // step of 10 for a coefficient and 50 for a distance.
        const uint32_t step =
            std::min(static_cast<uint32_t>(CalcAccelerationValue(page._bRepeatCount)), cap);
        uint32_t low = it.dwLow, high = it.dwHigh;
        // Home bounds are read from the current distance copy, so an edited min or max item moves
        // the range of the next home edit.
        if (it.rule == ItemRule::Home) {
            low = static_cast<uint32_t>(LongOf(false, static_cast<uint8_t>(it.dwLow)));
            high = static_cast<uint32_t>(LongOf(false, static_cast<uint8_t>(it.dwHigh)));
        }
        value = RingClampStep<uint32_t>(value, low, high, step, up);
    }
    // Written back into the copy before ShowItem reads it for the new text.
    LongOf(it.bParTable, it.bLong) = static_cast<int32_t>(value);
    ShowItem(item);
    return Done();
}

// The distance table first, then the parameter table.
int btnConfirm_Click()
{
    // Each save is reported on its own and its result is not checked, so the parameter table is
    // saved even when the distance save fails; the click returns 0 either way.
    ReportTableSave(*page.ppMe, SetTable_FactMotorDis(_pFactMotorDis));
    ReportTableSave(*page.ppMe, SetTable_FactMotorPar(_pFactMotorPar));
    return 0;
}

}  // namespace

namespace factmotor {

// Each handler passes its index into kItems, in the order of the header.
int mnuHomePressL_Click() { return EditItem(0); }
int mnuMaxPressL_Click() { return EditItem(1); }
int mnuMinPressL_Click() { return EditItem(2); }
int mnuCoefPressL1_Click() { return EditItem(3); }
int mnuHomePressR_Click() { return EditItem(4); }
int mnuMaxPressR_Click() { return EditItem(5); }
int mnuMinPressR_Click() { return EditItem(6); }
int mnuCoefPressR1_Click() { return EditItem(7); }
int mnuClFocusX_Click() { return EditItem(8); }
int mnuCoefFocusX1_Click() { return EditItem(9); }
int mnuCoefFocusX2_Click() { return EditItem(10); }
int mnuClFocusY_Click() { return EditItem(11); }
int mnuCoefFocusY1_Click() { return EditItem(12); }
int mnuCoefFocusY2_Click() { return EditItem(13); }
int mnuClAlignX_Click() { return EditItem(14); }
int mnuHomeAlignX_Click() { return EditItem(15); }
int mnuMaxAlignX_Click() { return EditItem(16); }
int mnuMinAlignX_Click() { return EditItem(17); }
int mnuCoefAlignX1_Click() { return EditItem(18); }
int mnuCoefAlignX2_Click() { return EditItem(19); }
int mnuClAlignY_Click() { return EditItem(20); }
int mnuHomeAlignY_Click() { return EditItem(21); }
int mnuMaxAlignY_Click() { return EditItem(22); }
int mnuMinAlignY_Click() { return EditItem(23); }
int mnuCoefAlignY1_Click() { return EditItem(24); }
int mnuCoefAlignY2_Click() { return EditItem(25); }

// Any index outside 0..25 gives nullptr.
const char* ItemLabel(int item) { return item >= 0 && item < kItemCount ? kItems[item].pLabel : nullptr; }
const char* ItemValueText(int item)
{
    return item >= 0 && item < kItemCount ? itemValues[static_cast<size_t>(item)].c_str() : nullptr;
}

}  // namespace factmotor

// The window's four entry points all hand off to the shared ring page.
int frmFactMotor_Initialize() { return RingInitialize(page); }
int frmFactMotor_Release() { return RingReleasePage(page); }
int frmFactMotor_Paint() { return RingPaint(page); }
int frmFactMotor_Process() { return RingProcess(page); }

namespace {
// Registers the entry points for frmFactMotor during static initialisation.
const ScreenRegistrar registrar(&frmFactMotor, frmFactMotor_Initialize, frmFactMotor_Release, frmFactMotor_Paint,
                                frmFactMotor_Process);
}  // namespace
