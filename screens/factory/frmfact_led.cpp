/*
 * Edits LED and brightness calibration values, as ring page 4, on copies of the factory system
 * table and the machine table. Rows 1 to 7 change the factory copy, which is saved only on
 * Confirm; the LED is then lit at the levels the store holds. Rows 8 and 9 toggle flags of the
 * machine copy and save the machine table at once. Confirm on either of those two rows runs the
 * same toggle.
 */
#include "screens/factory/frmfact_led.h"

#include "core/appdevice.h"
#include "core/appwindow.h"
#include "platform/platreq.h"
#include "screens/factory/factsequence.h"
#include "screens/factory/frmfact_ringpage.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

struct Bounds {
    uint32_t low, high;
};
// The X and Y levels each fill one byte of the LED word, at most 127.
constexpr Bounds kLedLevel{1, 127};
constexpr Bounds kBrightness{32, 140};
constexpr Bounds kBrightnessError{4, 16};
// Bit 23 of the LED word switches the LED on.
constexpr uint32_t kLedOn = 0x800000;
// The focus flag counts as on only when its byte holds 'Z'. Switching it off writes 0xFF.
constexpr uint8_t kFocusAlternate = 'Z';
constexpr uint8_t kFocusNormal = 0xFF;
// Full screen height. The focus flag redraws from row 80 down to this height.
constexpr uint16_t kScreenRows = 480;
constexpr uint16_t kFocusFlagBandY = 80;

// Rows count from 1 in the order of kRows. btnConfirm relies on the two flag rows coming after
// ROW_MONITOR.
enum Row : uint8_t {
    ROW_LED_X = 1,
    ROW_LED_Y,
    ROW_BRIGHT_X,
    ROW_BRIGHT_Y,
    ROW_ERROR_X,
    ROW_ERROR_Y,
    ROW_MONITOR,
    ROW_LED_FULL,
    ROW_FOCUS_FLAG
};

TABLEFACTORYSYS* _pFactTab = nullptr;
MachinePar* _pMaintainTab = nullptr;

int mnuLedVoltX_Click();
int mnuLedVoltY_Click();
int mnuBrightnessValueX_Click();
int mnuBrightnessValueY_Click();
int mnuBrightnessErrorX_Click();
int mnuBrightnessErrorY_Click();
int mnuMonitorLedBrightness_Click();
int mnuLEDFlag_Click();
int mnuFocusFlag_Click();
int btnConfirm_Click();

constexpr RingRow kRows[] = {
    {"1.  X led value", mnuLedVoltX_Click, RingBox::Picture, true},
    {"2.  Y led value", mnuLedVoltY_Click, RingBox::Picture, true},
    {"3.  X brightness", mnuBrightnessValueX_Click, RingBox::Picture, true},
    {"4.  Y brightness", mnuBrightnessValueY_Click, RingBox::Picture, true},
    {"5.  X brightness error", mnuBrightnessErrorX_Click, RingBox::Picture, true},
    {"6.  Y brightness error", mnuBrightnessErrorY_Click, RingBox::Picture, true},
    {"7.  Monitor Led brightness", mnuMonitorLedBrightness_Click, RingBox::Picture, true},
    {"8.  LED CALIBRATION FULL", mnuLEDFlag_Click, RingBox::Bare, true, false},
    {"9.  Flag of focus motor alternation", mnuFocusFlag_Click, RingBox::Bare, true},
};

bool TakeCopies()
{
    // MakeValues reads both copies, so entry fails if either one is missing.
    _pFactTab = static_cast<TABLEFACTORYSYS*>(TakeTableCopy(sizeof(TABLEFACTORYSYS), GetTable_FactSys));
    _pMaintainTab = static_cast<MachinePar*>(TakeTableCopy(sizeof(MachinePar), GetTable_MachinePar));
    return _pFactTab != nullptr && _pMaintainTab != nullptr;
}

void FreeCopies()
{
    FreeTableCopy(_pFactTab);
    FreeTableCopy(_pMaintainTab);
}

void MakeValues();

// Page 4, with the key count, touch count and touch interval options switched off.
constexpr RingPolicy kPolicy = [] {
    RingPolicy p =
        RingTablePolicy(4, "Factory Menu / LED Parameter", btnConfirm_Click, TakeCopies, FreeCopies, MakeValues);
    p.bKeyCount = false;
    p.bTouchCount = false;
    p.bTouchInterval = false;
    return p;
}();

RingPage page(&frmFactLed, kPolicy, kRows);

// The LED calibration's full flag lives in the machine table's byte 119.
uint8_t& LedFullFlag() { return _pMaintainTab->bDustFullView; }

// The brightness monitor is a switch: any stored word but 0 is on and shows "1".
void ShowMonitor() { RingSetValue(page, ROW_MONITOR, _pFactTab->lMonitorLedBright != 0 ? "1" : "0"); }

void MakeValues()
{
    RingSetNumber(page, ROW_LED_X, _pFactTab->lXLedVolt);
    RingSetNumber(page, ROW_LED_Y, _pFactTab->lYLedVolt);
    RingSetNumber(page, ROW_BRIGHT_X, _pFactTab->lXLightVal);
    RingSetNumber(page, ROW_BRIGHT_Y, _pFactTab->lYLightVal);
    RingSetNumber(page, ROW_ERROR_X, _pFactTab->lXLightErr);
    RingSetNumber(page, ROW_ERROR_Y, _pFactTab->lYLightErr);
    ShowMonitor();
    RingSetValue(page, ROW_LED_FULL, LedFullFlag() != 0 ? "ON" : "OFF");
    // Any byte other than 'Z' shows OFF.
    RingSetValue(page, ROW_FOCUS_FLAG, _pMaintainTab->bFocMotAlterFlag == kFocusAlternate ? "ON" : "OFF");
}

// Edits a factory word in place with the value RingInsideStep returns for the bounds, in the
// direction RingIncrease reports: LED levels 1 to 127, brightness 32 to 140, errors 4 to 16.
int Edit(int32_t& field, Bounds bounds, uint8_t row)
{
    return RingShowEdit(page, row, field,
                        RingInsideStep<uint32_t>(static_cast<uint32_t>(field), bounds.low, bounds.high,
                                                 RingIncrease(page)));
}

int mnuLedVoltX_Click() { return Edit(_pFactTab->lXLedVolt, kLedLevel, ROW_LED_X); }
int mnuLedVoltY_Click() { return Edit(_pFactTab->lYLedVolt, kLedLevel, ROW_LED_Y); }
int mnuBrightnessValueX_Click() { return Edit(_pFactTab->lXLightVal, kBrightness, ROW_BRIGHT_X); }
int mnuBrightnessValueY_Click() { return Edit(_pFactTab->lYLightVal, kBrightness, ROW_BRIGHT_Y); }
int mnuBrightnessErrorX_Click() { return Edit(_pFactTab->lXLightErr, kBrightnessError, ROW_ERROR_X); }
int mnuBrightnessErrorY_Click() { return Edit(_pFactTab->lYLightErr, kBrightnessError, ROW_ERROR_Y); }

int mnuMonitorLedBrightness_Click()
{
    // Any nonzero word becomes 0, and 0 becomes 1. The change is saved with the factory table on
    // Confirm.
    _pFactTab->lMonitorLedBright = _pFactTab->lMonitorLedBright == 0 ? 1 : 0;
    ShowMonitor();
    RingPutValues(page);
    return 0;
}

int mnuLEDFlag_Click()
{
    // The flag is toggled, redrawn over the whole screen and saved to the machine table at once,
    // not on Confirm.
    LedFullFlag() = LedFullFlag() != 0 ? 0 : 1;
    RingSetValue(page, ROW_LED_FULL, LedFullFlag() != 0 ? "ON" : "OFF");
    RingPushBoth(page, 0, kScreenRows);
    ReportTableSave(*page.ppMe, SetTable_MachinePar(_pMaintainTab));
    return 0;
}

int mnuFocusFlag_Click()
{
    // Example: a byte of 0 is not 'Z', so the click turns the flag on and writes 'Z'.
    const bool on = _pMaintainTab->bFocMotAlterFlag != kFocusAlternate;
    _pMaintainTab->bFocMotAlterFlag = on ? kFocusAlternate : kFocusNormal;
    RingSetValue(page, ROW_FOCUS_FLAG, on ? "ON" : "OFF");
    // Only the band from row 80 to the bottom is refreshed on both layers.
    RingPushBoth(page, kFocusFlagBandY, kScreenRows - kFocusFlagBandY);
    ReportTableSave(*page.ppMe, SetTable_MachinePar(_pMaintainTab));
    return 0;
}

void LightLed(const TABLEFACTORYSYS& factory)
{
    // The Y level goes in bits 8 to 15 and the X level in bits 0 to 7, with the on bit added. For
    // example, X 100 and Y 50 give 0x803264.
    const uint32_t word = (static_cast<uint32_t>(factory.lYLedVolt) << 8) |
                          static_cast<uint32_t>(factory.lXLedVolt) | kLedOn;
    RingDeviceWrite(PLAT_DEV_LED, plat::PLAT_LED_SET, word);
}

// The flag rows toggle; elsewhere the factory table is saved and the LED lit at the
// levels the store then holds.
int btnConfirm_Click()
{
    // Rows 8 and 9 run their own toggle, which saves the machine table. The factory table is not
    // saved in that case.
    if (RingFocus(page) > ROW_MONITOR) {
        return RingRunFocused(page);
    }
    ReportTableSave(*page.ppMe, SetTable_FactSys(_pFactTab));
    ApplyStoredSetting(GetTable_FactSys, LightLed);
    return 0;
}

}  // namespace

int frmFactLed_Initialize() { return RingInitialize(page); }
int frmFactLed_Release() { return RingReleasePage(page); }
int frmFactLed_Paint() { return RingPaint(page); }
int frmFactLed_Process() { return RingProcess(page); }

namespace {
const ScreenRegistrar registrar(&frmFactLed, frmFactLed_Initialize, frmFactLed_Release, frmFactLed_Paint,
                                frmFactLed_Process);
}  // namespace
