#include "screens/factory/frmfact_motor.h"

#include <cstdio>
#include <cstdlib>

#include "screens/factory/factsequence.h"
#include "screens/factory/frmfact_ringpage.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

constexpr uint8_t bCount = 10;
constexpr uint16_t kFloorMs = 20;
constexpr uint32_t kClearanceMin = 1;
constexpr uint32_t kClearanceMax = 100;
constexpr uint32_t kCoefficientMin = 1;
constexpr uint32_t kCoefficientMax = 5000;
// Distances are stored plus this.
constexpr int32_t kDistanceZero = 10000;
constexpr uint8_t kFocusAlternate = 'Z';
// Motor indexes in both tables.
constexpr int kLPress = 0, kRPress = 1, kXFocus = 2, kYFocus = 3;

struct FocusBounds {
    int32_t maxLow, maxHigh, minLow, minHigh;
};
constexpr FocusBounds kFocusNormal{11000, 12000, 9600, 10000};
constexpr FocusBounds kFocusAlternateBounds{12000, 16000, 9400, 10000};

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

FactMotorPar* _pFactMotorPar = nullptr;
FactMotorDis* _pFactMotorDis = nullptr;
MachinePar* _pMachineTab = nullptr;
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

bool Alternate() { return _pMachineTab->bFocMotAlterFlag == kFocusAlternate; }
const FocusBounds& Bounds() { return Alternate() ? kFocusAlternateBounds : kFocusNormal; }

// The half of a focus limit word in force.
int32_t HalfOf(int32_t word)
{
    const auto w = static_cast<uint32_t>(word);
    return static_cast<int32_t>(Alternate() ? (w >> 16) & 0xFFFFU : w & 0xFFFFU);
}

void SetHalf(int32_t& word, int32_t value)
{
    auto w = static_cast<uint32_t>(word);
    const auto v = static_cast<uint32_t>(value) & 0xFFFFU;
    w = Alternate() ? (w & 0x0000FFFFU) | (v << 16) : (w & 0xFFFF0000U) | v;
    word = static_cast<int32_t>(w);
}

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

constexpr RingPolicy kPolicy = [] {
    RingPolicy p =
        RingTablePolicy(5, "Factory Menu / Motor Parameter", btnConfirm_Click, TakeCopies, FreeCopies, MakeValues);
    p.wFloorMs = kFloorMs;
    p.bWrap = bCount;
    return p;
}();

RingPage page(&frmFactMotor, kPolicy, kRows);

void ShowCoefficient(uint8_t row, int32_t value)
{
    char text[24];
    const int32_t whole = value / 100;
    const int32_t cents = std::abs(value % 100);
    std::snprintf(text, sizeof text, "%s%d.%02d", value < 0 && whole == 0 ? "-" : "", whole, cents);
    RingSetValue(page, row, text);
}

void ShowDistance(uint8_t row, int32_t stored) { RingSetNumber(page, row, stored - kDistanceZero); }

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
}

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

int EditCoefficient(int32_t& field, uint8_t row)
{
    const auto step = RingStep(page, RingRule::Hundred);
    field = static_cast<int32_t>(RingClampStep<uint32_t>(static_cast<uint32_t>(field), kCoefficientMin,
                                                         kCoefficientMax, step, RingIncrease(page)));
    ShowCoefficient(row, field);
    return Done();
}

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
    const auto step = static_cast<int32_t>(RingStep(page, RingRule::Hundred));
    working = RingClampStep<int32_t>(working, low, high, step, RingIncrease(page));
    SetHalf(word, working);
    ShowDistance(row, working);
    return Done();
}

int mnuClPressL_Click() { return EditClearance(_pFactMotorPar->lLPressCl, ROW_CL_L); }
int mnuClPressR_Click() { return EditClearance(_pFactMotorPar->lRPressCl, ROW_CL_R); }
int mnuCoefPressL2_Click() { return EditCoefficient(_pFactMotorPar->lTransCoef[2 * kLPress + 1], ROW_COEF_L2); }
int mnuCoefPressR2_Click() { return EditCoefficient(_pFactMotorPar->lTransCoef[2 * kRPress + 1], ROW_COEF_R2); }
int mnuHomeFocusX_Click() { return EditHome(_pFactMotorDis->lXFocusHome, _iFocusXMin, _iFocusXMax, ROW_HOME_X); }
int mnuHomeFocusY_Click() { return EditHome(_pFactMotorDis->lYFocusHome, _iFocusYMin, _iFocusYMax, ROW_HOME_Y); }
int mnuMaxFocusX_Click()
{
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

// The distance table first, then the parameter table.
int btnConfirm_Click()
{
    ReportTableSave(*page.ppMe, SetTable_FactMotorDis(_pFactMotorDis));
    ReportTableSave(*page.ppMe, SetTable_FactMotorPar(_pFactMotorPar));
    return 0;
}

}  // namespace

int frmFactMotor_Initialize() { return RingInitialize(page); }
int frmFactMotor_Release() { return RingReleasePage(page); }
int frmFactMotor_Paint() { return RingPaint(page); }
int frmFactMotor_Process() { return RingProcess(page); }

namespace {
const ScreenRegistrar registrar(&frmFactMotor, frmFactMotor_Initialize, frmFactMotor_Release, frmFactMotor_Paint,
                                frmFactMotor_Process);
}  // namespace
