/*
 * Ring page 1 edits the electrode X and Y positions in a copy of the factory system table and the
 * beep duty and period in a copy of the machine table. It also opens the test press and GPS
 * information screens, and has a GPS switch. TakeCopies takes both copies when the page opens, and
 * MakeValues fills the rows from them. Value edits change only the copies. Confirm saves both
 * tables and then sends the stored beep settings to the speaker device. The policy's Save hook is
 * SaveOnRelease under the CaptionOrFirstRows rule, limited to rows up to ROW_PERIOD. The GPS
 * switch saves the whole machine copy at once.
 */
#include "screens/factory/frmfact_electrode.h"

#include "core/appdevice.h"
#include "core/appwindow.h"
#include "net/appLocationBaseService.h"
#include "platform/platreq.h"
#include "screens/factory/factsequence.h"
#include "screens/factory/frmfact_ringpage.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

// Bounds for both electrode positions.
constexpr uint32_t kElecPosMin = 128;
constexpr uint32_t kElecPosMax = 512;
constexpr uint8_t kBeepDutyMax = 100;
// Bounds for the beep period.
constexpr uint16_t kBeepPeriodMin = 1024;
constexpr uint16_t kBeepPeriodMax = 5000;

enum Row : uint8_t { ROW_POS_X = 1, ROW_POS_Y, ROW_DUTY, ROW_PERIOD, ROW_PRESS, ROW_GPS, ROW_GPS_INFO };

TABLEFACTORYSYS* _pFactTab = nullptr;
MachinePar* _pTabMachine = nullptr;

int mnuElecPosX_Click();
int mnuElecPosY_Click();
int mnuDuty_Click();
int mnuPeriod_Click();
int mnuPress_Click();
int mnuGpsOnOff_Click();
int mnuGpsInformation_Click();
int btnConfirm_Click();
// Because it goes through btnConfirm_Click, a save with focus on rows 5 to 7 also runs that row.
void SaveOnRelease() { btnConfirm_Click(); }

constexpr RingRow kRows[] = {
    {"1.  X electrode position", mnuElecPosX_Click, RingBox::Picture, true},
    {"2.  Y electrode position", mnuElecPosY_Click, RingBox::Picture, true},
    {"3.  Beep Duty", mnuDuty_Click, RingBox::Picture, true},
    {"4.  Beep Period", mnuPeriod_Click, RingBox::Picture, true},
    {"5. Test Press ", mnuPress_Click, RingBox::Bare, false},
    {"6.  GPS ", mnuGpsOnOff_Click, RingBox::Plain, true},
    {"7.  GPS Information", mnuGpsInformation_Click, RingBox::Plain, false},
};

bool TakeCopies()
{
    _pFactTab = static_cast<TABLEFACTORYSYS*>(TakeTableCopy(sizeof(TABLEFACTORYSYS), GetTable_FactSys));
    _pTabMachine = static_cast<MachinePar*>(TakeTableCopy(sizeof(MachinePar), GetTable_MachinePar));
    // False unless both copies succeed.
    return _pFactTab != nullptr && _pTabMachine != nullptr;
}

void FreeCopies()
{
    FreeTableCopy(_pFactTab);
    FreeTableCopy(_pTabMachine);
}

void MakeValues();

constexpr RingPolicy kPolicy = [] {
    RingPolicy p = RingTablePolicy(1, "Factory Menu / Electrode Parameter", btnConfirm_Click, TakeCopies,
                                   FreeCopies, MakeValues);
    p.release = RingRelease::CaptionOrFirstRows;
    p.bReleaseRows = ROW_PERIOD;
    p.Save = SaveOnRelease;
    return p;
}();

RingPage page(&frmFactElectrode, kPolicy, kRows);

void ShowGps(bool on) { RingSetValue(page, ROW_GPS, on ? "ON" : "OFF"); }

void MakeValues()
{
    RingSetNumber(page, ROW_POS_X, _pFactTab->lElecPosX);
    RingSetNumber(page, ROW_POS_Y, _pFactTab->lElecPosY);
    RingSetNumber(page, ROW_DUTY, _pTabMachine->bBeepDuty);
    RingSetNumber(page, ROW_PERIOD, _pTabMachine->wBeepPeriod);
    // The two link rows have no value, so they show empty text.
    RingSetValue(page, ROW_PRESS, "");
    ShowGps(_pTabMachine->bOpenGPS != 0);
    RingSetValue(page, ROW_GPS_INFO, "");
}

int EditPosition(int32_t& field, uint8_t row)
{
    // Positions move by a step from RingRule::Hundred and stay within 128 to 512.
    const auto step = RingStep(page, RingRule::Hundred);
    return RingShowEdit(page, row, field,
                        RingClampStep<uint32_t>(static_cast<uint32_t>(field), kElecPosMin, kElecPosMax, step,
                                                RingIncrease(page)));
}

int mnuElecPosX_Click() { return EditPosition(_pFactTab->lElecPosX, ROW_POS_X); }
int mnuElecPosY_Click() { return EditPosition(_pFactTab->lElecPosY, ROW_POS_Y); }

int mnuDuty_Click()
{
    // The step is narrowed to uint8_t to match the duty field; the result is bounded to 0 to 100.
    const auto step = static_cast<uint8_t>(RingStep(page, RingRule::Ten));
    _pTabMachine->bBeepDuty =
        RingClampStep<uint8_t>(_pTabMachine->bBeepDuty, 0, kBeepDutyMax, step, RingIncrease(page));
    RingSetNumber(page, ROW_DUTY, _pTabMachine->bBeepDuty);
    RingPutValues(page);
    return 0;
}

int mnuPeriod_Click()
{
    // The period is bounded to 1024 to 5000.
    const auto step = static_cast<uint16_t>(RingStep(page, RingRule::Ten));
    _pTabMachine->wBeepPeriod =
        RingClampStep<uint16_t>(_pTabMachine->wBeepPeriod, kBeepPeriodMin, kBeepPeriodMax, step, RingIncrease(page));
    RingSetNumber(page, ROW_PERIOD, _pTabMachine->wBeepPeriod);
    RingPutValues(page);
    return 0;
}

int mnuPress_Click() { return RingOpen(page, frmFactTestPress); }
int mnuGpsInformation_Click() { return RingOpen(page, frmFactGpsInformation); }

// Any nonzero switch is sent as 1.
void SendGps(const MachinePar& machine) { locationBaseServiceSendGpsOnOff(machine.bOpenGPS != 0 ? 1 : 0); }

// Left, Right and Confirm all toggle; the switch is saved and the module takes it as
// the store then holds it (a switch that was not saved is shown back as stored).
int mnuGpsOnOff_Click()
{
    _pTabMachine->bOpenGPS = _pTabMachine->bOpenGPS == 0 ? 1 : 0;
    ShowGps(_pTabMachine->bOpenGPS != 0);
    RingPushBoth(page, kRingBandY, kRingBandRows);
    MachinePar stored{};
    // The whole machine copy is saved, so unsaved duty and period edits are stored as well. The
    // switch is rolled back only when the save fails and the reread succeeds.
    if (ReportTableSave(*page.ppMe, SetTable_MachinePar(_pTabMachine)) != 0 && GetTable_MachinePar(&stored) == 0) {
        _pTabMachine->bOpenGPS = stored.bOpenGPS;
        ShowGps(_pTabMachine->bOpenGPS != 0);
        RingPushBoth(page, kRingBandY, kRingBandRows);
    }
    // The stored setting is sent whether the save succeeded or not.
    ApplyStoredSetting(GetTable_MachinePar, SendGps);
    return 0;
}

void SendBeepSetup(const MachinePar& machine)
{
    // Period, then duty; the remaining members are value-initialised.
    plat::BeepSetupBlock setup{machine.wBeepPeriod, machine.bBeepDuty, {}};
    RingDeviceBlock(PLAT_DEV_SPK, plat::PLAT_BEEP_SETUP, &setup, sizeof setup);
}

// Both tables are saved (both or neither) and the buzzer takes the period and duty
// the store then holds; on the link and switch rows the row runs as well.
int btnConfirm_Click()
{
    // The machine table is written through SaveMachineTable, not SetTable_MachinePar.
    ReportTablesSave(*page.ppMe, {{GetTable_FactSys, SetTable_FactSys, _pFactTab},
                                  {GetTable_MachinePar, SaveMachineTable, _pTabMachine}});
    ApplyStoredSetting(GetTable_MachinePar, SendBeepSetup);
    return RingFocus(page) >= ROW_PRESS ? RingRunFocused(page) : 0;
}

}  // namespace

int frmFactElectrode_Initialize() { return RingInitialize(page); }
int frmFactElectrode_Release() { return RingReleasePage(page); }
int frmFactElectrode_Paint() { return RingPaint(page); }
int frmFactElectrode_Process() { return RingProcess(page); }

namespace {
const ScreenRegistrar registrar(&frmFactElectrode, frmFactElectrode_Initialize, frmFactElectrode_Release,
                                frmFactElectrode_Paint, frmFactElectrode_Process);
}  // namespace
