/*
 * Runs ring page 11 over a copy of the UserInfo table, with rows that open sub-screens or act at
 * once. The battery rows read the device or use defaults and store the references at once; only
 * after a good save do they hand the references to the board. The full-charge margin changes only
 * in the copy; it is stored by Confirm on its row or by the Save hook on leaving. The
 * leave-factory row stamps the RTC time into MachinePar, and the logo row unpacks the new pictures
 * and, on success, reboots.
 */
#include "screens/factory/frmfact_other.h"

#include <cstdio>
#include <string>

#include "core/appdevice.h"
#include "core/appglobal.h"
#include "core/appwindow.h"
#include "platform/platreq.h"
#include "screens/factory/factsequence.h"
#include "screens/factory/frmfact_logo.h"
#include "screens/factory/frmfact_ringpage.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "store/appparameter.h"
#include "store/paratables.h"
#include "store/sysrtc.h"

namespace {

// The pause between showing the success label and running the reboot.
constexpr unsigned kRebootDelayMs = 3000;
// Upper bound of the full-charge margin; its lower bound is 0.
constexpr uint32_t kFullDiffMax = 200;
// The references the reset row stores, full first and low second.
constexpr int32_t kBatteryFullDefault = 310;
constexpr int32_t kBatteryLowDefault = 475;
constexpr uint16_t kEditBandRows = 350;    // rows 85 to 434
constexpr ScreenPlace kMoveBand{0, 40, 800, 400};
constexpr uint16_t kLogoBandRows = 330;    // rows 85 to 414

// The page's purview sequence: six presses, which count only at level 0 (the ring
// reaches this page only at level 1).
constexpr std::array<uint8_t, 6> kOtherPurviewSequence = {KEY_SET, KEY_SET, KEY_CONFIRM,
                                                          KEY_SET, KEY_SET, KEY_CONFIRM};

// Row numbers start at 1 and follow the order of kRows.
enum Row : uint8_t {
    ROW_CAMERA = 1,
    ROW_ENDURANCE,
    ROW_NOISE,
    ROW_BAT_FULL,
    ROW_BAT_LOW,
    ROW_BAT_RESET,
    ROW_FULL_DIFF,
    ROW_MOTOR_CORRECT,
    ROW_LEAVE_FACTORY,
    ROW_LOGO
};

// The label items whose text the row operations rewrite with their outcome.
constexpr uint8_t mnuBatCaliFull = ROW_BAT_FULL;
constexpr uint8_t mnuBatCaliLow = ROW_BAT_LOW;
constexpr uint8_t mnuBatteryReset = ROW_BAT_RESET;
constexpr uint8_t mnuLeaveFactory = ROW_LEAVE_FACTORY;
constexpr uint8_t mnuUpLogo = ROW_LOGO;

// The page's UserInfo copy, live between TakeCopies and FreeCopies.
UserInfo* _pFactTab = nullptr;
// Set to 1 when boardIsOutChina is 0, each time the values are made.
uint8_t flagIsInChina = 0;
// The outcome text of the battery rows as it is put into the label.
std::string _buff;

int mnuConfigCameraPara_Click();
int mnuExecEnduranceTest_Click();
int mnuNoiseTest_Click();
int mnuBatCaliFull_Click();
int mnuBatCaliLow_Click();
int mnuResetBattery_Click();
int mnuBatFullDiffAdjust_Click();
int mnuMotorcorrect_Click();
int mnuLeaveFactory_Click();
int mnuUpLogo_Click();
int btnConfirm_Click();
void Save();

// The logo update runs on Confirm alone, never on Left or Right.
constexpr RingRow kRows[] = {
    {"1.  Config camera parameter", mnuConfigCameraPara_Click, RingBox::Plain, false},
    {"2.  Exec endurance test", mnuExecEnduranceTest_Click, RingBox::Plain, false},
    {"3.  Noise Test", mnuNoiseTest_Click, RingBox::Plain, false},
    {"4.  Full Battery Cali.", mnuBatCaliFull_Click, RingBox::Plain, true},
    {"5.  Low Battery Cali.", mnuBatCaliLow_Click, RingBox::Plain, true},
    {"6.  Reset Battery Level", mnuResetBattery_Click, RingBox::Plain, true},
    {"7.  Full battery volt diff adjust.", mnuBatFullDiffAdjust_Click, RingBox::Picture, true},
    {"8.  Motor Correct", mnuMotorcorrect_Click, RingBox::Plain, false},
    {"9.  Setting Leave factory time", mnuLeaveFactory_Click, RingBox::Plain, true},
    {"10.  Update Logo", mnuUpLogo_Click, RingBox::Plain, false},
};

bool TakeCopies()
{
    _pFactTab = static_cast<UserInfo*>(TakeTableCopy(sizeof(UserInfo), GetTable_UserInfo));
    return _pFactTab != nullptr;
}

void FreeCopies() { FreeTableCopy(_pFactTab); }

void MakeValues();

// Builds page 11's policy with Confirm, the copy hooks and MakeValues. Save is set as the hook run
// on leaving, and release is Always.
constexpr RingPolicy kPolicy = [] {
    RingPolicy p = RingTablePolicy(11, "Factory Menu / Other Test Function", btnConfirm_Click, TakeCopies,
                                   FreeCopies, MakeValues);
    p.bIdleWork = true;
    p.bTouchCount = p.bTouchInterval = false;
    p.bRecolour = false;
    p.wEditBandRows = kEditBandRows;
    p.wMoveBandY = kMoveBand.y;
    p.wMoveBandRows = kMoveBand.h;
    p.purview = kOtherPurviewSequence;
    p.release = RingRelease::Always;
    p.Save = Save;
    return p;
}();

RingPage page(&frmFactOther, kPolicy, kRows);

// Called after each battery operation, so after a failed save the rows show the restored stored
// values.
void ShowBatteries()
{
    RingSetNumber(page, ROW_BAT_FULL, _pFactTab->lBatteryRef1);
    RingSetNumber(page, ROW_BAT_LOW, _pFactTab->lBatteryRef2);
}

// All value texts are blanked first, so rows without a number show nothing; then the battery and
// margin rows are filled.
void MakeValues()
{
    flagIsInChina = boardIsOutChina == 0 ? 1 : 0;
    std::printf("flagIsInChina is %d\r\n", flagIsInChina);
    for (uint8_t row = ROW_CAMERA; row <= ROW_LOGO; ++row) {
        RingSetValue(page, row, "");
    }
    ShowBatteries();
    RingSetNumber(page, ROW_FULL_DIFF, _pFactTab->lFullChargeMargin);
}

// Redraws the 350-row edit band, which starts at kRingBandY.
void PushEdit()
{
    RingPushBoth(page, kRingBandY, kEditBandRows);
}

// The page's table, saved on leaving; the board takes the references once stored.
void Save()
{
    // The board gets the references only when the table was stored.
    if (ReportTableSave(*page.ppMe, SetTable_UserInfo(_pFactTab)) == 0) {
        SetBatteryRefVol(static_cast<uint32_t>(_pFactTab->lBatteryRef1),
                         static_cast<uint32_t>(_pFactTab->lBatteryRef2));
    }
}

// Saves new battery references and then gives them to the board. A failed save
// leaves the page and the board on the stored references; true when saved.
bool SaveBatteries(int32_t full, int32_t low)
{
    // Kept so a failed save can put the copy back. If saving 320/475 over 310/475 fails, the copy
    // returns to 310/475.
    const int32_t storedFull = _pFactTab->lBatteryRef1;
    const int32_t storedLow = _pFactTab->lBatteryRef2;
    _pFactTab->lBatteryRef1 = full;
    _pFactTab->lBatteryRef2 = low;
    if (ReportTableSave(*page.ppMe, SetTable_UserInfo(_pFactTab)) != 0) {
        _pFactTab->lBatteryRef1 = storedFull;
        _pFactTab->lBatteryRef2 = storedLow;
        return false;
    }
    SetBatteryRefVol(static_cast<uint32_t>(full), static_cast<uint32_t>(low));
    return true;
}

// The four rows that open sub-screens go through RingOpen with the target window.
int mnuConfigCameraPara_Click() { return RingOpen(page, frmFactOtherCamera); }
int mnuExecEnduranceTest_Click() { return RingOpen(page, frmFactOtherEndurance); }
int mnuNoiseTest_Click() { return RingOpen(page, frmFactOtherNoise); }
int mnuMotorcorrect_Click() { return RingOpen(page, frmFactOtherMotorCorrect); }

// Stores the battery reading the device gave; a refused reading changes nothing and
// says so in the row.
void ShowOutcome(uint8_t item, const char* text)
{
    // Keeps the text in _buff and sets the label from that storage.
    _buff = text;
    RingSetLabel(page, item, _buff.c_str());
}

// A reading that is not saved fails as a refused one does.
int Calibrate(bool full, uint8_t item, const char* done, const char* failed)
{
    // A failed device read skips the save through short-circuiting. Only the chosen reference
    // takes the reading, and the other keeps its copy value.
    uint32_t reading = 0;
    const bool saved = RingDeviceRead(PLAT_DEV_ENV, plat::PLAT_ENV_BATTERY, reading) == 0 &&
                       SaveBatteries(full ? static_cast<int32_t>(reading) : _pFactTab->lBatteryRef1,
                                     full ? _pFactTab->lBatteryRef2 : static_cast<int32_t>(reading));
    ShowOutcome(item, saved ? done : failed);
    ShowBatteries();
    PushEdit();
    return 0;
}

int mnuBatCaliFull_Click()
{
    return Calibrate(true, mnuBatCaliFull, "4.  Full Battery Cali.  OK!", "4.  Full Battery Cali.  Failed!");
}

int mnuBatCaliLow_Click()
{
    return Calibrate(false, mnuBatCaliLow, "5.  Low Battery Cali.  OK!", "5.  Low Battery Cali.  Failed!");
}

// On failure the label stays unchanged; the shown values are then the stored ones.
int mnuResetBattery_Click()
{
    if (SaveBatteries(kBatteryFullDefault, kBatteryLowDefault)) {
        ShowOutcome(mnuBatteryReset, "6.  Reset Battery Level.  OK!");
    }
    ShowBatteries();
    PushEdit();
    return 0;
}

int mnuBatFullDiffAdjust_Click()
{
    // Steps by the Thousand rule and keeps the margin within 0..200. With a step of 10, 195 goes
    // up to 200 and 5 goes down to 0; any value above 200 goes straight to 200 on an increase.
    const uint32_t step = RingStep(page, RingRule::Thousand);
    const auto v = static_cast<uint32_t>(_pFactTab->lFullChargeMargin);
    uint32_t next = 0;
    if (RingIncrease(page)) {
        next = v + step > kFullDiffMax || v > kFullDiffMax ? kFullDiffMax : v + step;
    } else {
        next = v < step ? 0 : v - step;
    }
    _pFactTab->lFullChargeMargin = static_cast<int32_t>(next);
    RingSetNumber(page, ROW_FULL_DIFF, _pFactTab->lFullChargeMargin);
    PushEdit();
    return 0;
}

int mnuLeaveFactory_Click()
{
    // The label is pushed before the RTC read and the save, so "Please Wait..." is on screen while
    // they run.
    RingSetLabel(page, mnuLeaveFactory, "9.  Please Wait...");
    RingPushBoth(page, kRingBandY, kRingBandRows);
    RtcTime now{};
    uint32_t packed = 0;
    if (Rtc_Read(&now, sizeof now) < 0 || TimeTrans(&now, &packed) != 0) {
        std::puts("RTC device read failed");
        RingSetLabel(page, mnuLeaveFactory, "9.  Set time failed...");
    } else {
        // The stored MachinePar is read afresh rather than from a page copy; only the
        // leave-factory date is changed before saving it back.
        MachinePar machine{};
        GetTable_MachinePar(&machine);
        machine.lLeaveFactoryDate = static_cast<int32_t>(packed);
        if (ReportTableSave(*page.ppMe, SetTable_MachinePar(&machine)) == 0) {
            RingSetLabel(page, mnuLeaveFactory, "9.  Done!");
        }
    }
    RingPushBoth(page, kRingBandY, kRingBandRows);
    return 0;
}

// The new pictures are put in place whole or not at all; the restart follows only
// when they are, and only on a new press of Confirm.
int mnuUpLogo_Click()
{
    if (!RingFreshPress(page)) {
        return 0;
    }
    RingSetLabel(page, mnuUpLogo, "10.  Please wait . . .");
    RingPushBoth(page, kRingBandY, kLogoBandRows);
    // UpLogo mounts the stick, unpacks /media/logo.zip over /mnt and unmounts; it returns 0 only
    // when the pictures are in place.
    const bool ok = UpLogo() == 0;
    RingSetLabel(page, mnuUpLogo, ok ? "10.  Done! start reboot the system" : "10.  Update LOGO failed");
    RingPushBoth(page, kRingBandY, kLogoBandRows);
    if (ok) {
        ScreenSleep(kRebootDelayMs);
        // Runs the system reboot command after the pause.
        msystem("reboot");
    }
    return 0;
}

int btnConfirm_Click()
{
    // On the margin row Confirm stores the table copy; on any other row it runs that row's
    // operation, which is the only way the logo row runs.
    if (RingFocus(page) == ROW_FULL_DIFF) {
        ReportTableSave(*page.ppMe, SetTable_UserInfo(_pFactTab));
        return 0;
    }
    return RingRunFocused(page);
}

}  // namespace

// The window's four entry points all hand off to the shared ring page.
int frmFactOther_Initialize() { return RingInitialize(page); }
int frmFactOther_Release() { return RingReleasePage(page); }
int frmFactOther_Paint() { return RingPaint(page); }
int frmFactOther_Process() { return RingProcess(page); }

namespace {
// Registers the entry points for frmFactOther during static initialisation.
const ScreenRegistrar registrar(&frmFactOther, frmFactOther_Initialize, frmFactOther_Release, frmFactOther_Paint,
                                frmFactOther_Process);
}  // namespace
