/*
 * Ring page 9 of the factory menu, built on RingPage. On open it copies the factory system table
 * and the automatic splice mode, shows five editable values and two action rows, and writes both
 * copies back on Save or Confirm. A value row's click steps its copy within raw bounds and then
 * redraws every value through Done. Confirm always saves and, on the motor test or EEPROM row,
 * also runs that row. KeyHook lets three ARC presses on the caption row raise the factory access
 * level.
 */
#include "screens/factory/frmfact_arc.h"

#include <cstdio>
#include <cstdlib>

#include "core/appglobal.h"
#include "core/apptext.h"
#include "gui/guikeypad.h"
#include "screens/factory/factsequence.h"
#include "screens/factory/frmfact_ringpage.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "store/appparameter.h"
#include "store/dataobtain.h"
#include "store/paratables.h"

namespace {

// Pause after the success label, before the reboot command runs.
constexpr unsigned kRebootDelayMs = 3000;
constexpr uint16_t kBoxHeight = 36;
constexpr int kSmAutoSlot = 1;   // the automatic mode: the second mode slot

struct Bounds {
    uint32_t low, high;
};
// Bounds are raw stored values: pressure is in tenths (100..1200 shows as 10.0..120.0),
// temperature carries kOffset (8000..18000 shows as -20.00..80.00), and the result carries kOffset
// (9500..13500 shows as -500..3500).
constexpr Bounds kPress{100, 1200};
constexpr Bounds kTemp{8000, 18000};
constexpr Bounds kResult{9500, 13500};
constexpr Bounds kCompensation{1, 255};
constexpr Bounds kOverlap{1, 50};
// Subtracted from the temperature and the result only for display; the edits work on the raw
// stored values.
constexpr int32_t kOffset = 10000;

// Row numbers start at 1, matching the rows' focus indices; focus 0 is the caption row, as
// KeyHook's focus check assumes.
enum Row : uint8_t { ROW_PRESS = 1, ROW_TEMP, ROW_RESULT, ROW_COMP, ROW_OVERLAP, ROW_SPLICE_TEST, ROW_FORMAT };

// Working copies taken by TakeCopies on open and freed by FreeCopies; every edit goes to these
// copies until Save.
TABLEFACTORYSYS* _pFactTab = nullptr;
APPSPLICE* s_pSmAutoMode = nullptr;
// Progress of the page's own purview sequence.
uint8_t _bFuncKey = 0;

int mnuArcCaliPress_Click();
int mnuArcCaliTemp_Click();
int mnuArcCaliResult_Click();
int mnuArcCompensationResult_Click();
int mnuSmAutoOverLap_Click();
int mnuSpliceTest_Click();
int mnuFormatE2prom_Click();
int btnConfirm_Click();
void Save();
bool KeyHook(uint8_t code, uint8_t focus, int& result);

// Erasing the EEPROM runs on Confirm alone, never on Left or Right; the splice test
// opens on Confirm alone too.
constexpr RingRow kRows[] = {
    {"1.  Arc calibration pressure", mnuArcCaliPress_Click, RingBox::Picture, true},
    {"2.  Arc calibration temperature", mnuArcCaliTemp_Click, RingBox::Picture, true},
    {"3.  Arc calibration result", mnuArcCaliResult_Click, RingBox::Picture, true},
    {"4.  Arc compensation result", mnuArcCompensationResult_Click, RingBox::Picture, true},
    {"5.  SM_AUTO OverLap", mnuSmAutoOverLap_Click, RingBox::Picture, true},
    {"6.  Motor Test", mnuSpliceTest_Click, RingBox::Plain, false},
    {"7.  Format eeprom", mnuFormatE2prom_Click, RingBox::Plain, false},
};

// The mode number held in the automatic mode slot; both the read and the write use it, so they
// address the same mode.
uint8_t ModeNumber() { return idOfSpliceMode(kSmAutoSlot); }

bool TakeCopies()
{
    // False if either copy is null or the mode read returns nonzero; the table copy is filled
    // through GetTable_FactSys and the mode copy by ReadMode_Splice.
    _pFactTab = static_cast<TABLEFACTORYSYS*>(TakeTableCopy(sizeof(TABLEFACTORYSYS), GetTable_FactSys));
    s_pSmAutoMode = static_cast<APPSPLICE*>(TakeTableCopy(sizeof(APPSPLICE), nullptr));
    if (_pFactTab == nullptr || s_pSmAutoMode == nullptr) {
        return false;
    }
    return ReadMode_Splice(ModeNumber(), s_pSmAutoMode) == 0;
}

void FreeCopies()
{
    FreeTableCopy(_pFactTab);
    FreeTableCopy(s_pSmAutoMode);
}

void MakeValues();

constexpr RingPolicy kPolicy = [] {
    RingPolicy p = RingTablePolicy(9, "Factory Menu / Arc Calibration Info", btnConfirm_Click, TakeCopies,
                                   FreeCopies, MakeValues);
    p.bTouchCountFirst = true;
    p.wBoxHeight = kBoxHeight;
    p.release = RingRelease::Always;
    p.Save = Save;
    p.KeyHook = KeyHook;
    return p;
}();

RingPage page(&frmFactArc, kPolicy, kRows);

void ShowDecimal(uint8_t row, int32_t value, int decimals)
{
    // Any value of decimals other than 1 uses a scale of 100. The sign is printed on its own and
    // both parts take abs, so -2050 with 2 decimals shows as -20.50 and -5 shows as -0.05; %0*d
    // pads the fraction to the given number of digits.
    const int32_t scale = decimals == 1 ? 10 : 100;
    char text[24];
    std::snprintf(text, sizeof text, "%s%d.%0*d", value < 0 ? "-" : "", std::abs(value / scale), decimals,
                  std::abs(value % scale));
    RingSetValue(page, row, text);
}

// Recomputes every row's text from the copies; the two action rows get empty values.
void MakeValues()
{
    ShowDecimal(ROW_PRESS, _pFactTab->lArcCaliPress, 1);
    ShowDecimal(ROW_TEMP, _pFactTab->lArcCaliTemp - kOffset, 2);
    RingSetNumber(page, ROW_RESULT, _pFactTab->lArcCaliResult - kOffset);
    RingSetNumber(page, ROW_COMP, _pFactTab->bArcCompensationResult);
    RingSetNumber(page, ROW_OVERLAP, s_pSmAutoMode->bKerfOverlap);
    RingSetValue(page, ROW_SPLICE_TEST, "");
    RingSetValue(page, ROW_FORMAT, "");
}

int32_t EditWord(int32_t value, Bounds b, RingRule rule)
{
    // The signed word is stepped as unsigned within the raw bounds, with the step the rule gives
    // and the direction the page gives; all three word bounds are positive.
    return static_cast<int32_t>(
        RingClampStep<uint32_t>(static_cast<uint32_t>(value), b.low, b.high, RingStep(page, rule), RingIncrease(page)));
}

uint8_t EditByte(uint8_t value, Bounds b, RingRule rule)
{
    return RingClampStep<uint8_t>(value, static_cast<uint8_t>(b.low), static_cast<uint8_t>(b.high),
                                  static_cast<uint8_t>(RingStep(page, rule)), RingIncrease(page));
}

// Every edit redraws all values, not only the changed row.
int Done()
{
    MakeValues();
    RingPutValues(page);
    return 0;
}

int mnuArcCaliPress_Click()
{
    _pFactTab->lArcCaliPress = EditWord(_pFactTab->lArcCaliPress, kPress, RingRule::Hundred);
    return Done();
}
int mnuArcCaliTemp_Click()
{
    _pFactTab->lArcCaliTemp = EditWord(_pFactTab->lArcCaliTemp, kTemp, RingRule::Hundred);
    return Done();
}
int mnuArcCaliResult_Click()
{
    _pFactTab->lArcCaliResult = EditWord(_pFactTab->lArcCaliResult, kResult, RingRule::Hundred);
    return Done();
}
int mnuArcCompensationResult_Click()
{
    _pFactTab->bArcCompensationResult = EditByte(_pFactTab->bArcCompensationResult, kCompensation, RingRule::Ten);
    return Done();
}
int mnuSmAutoOverLap_Click()
{
    s_pSmAutoMode->bKerfOverlap = EditByte(s_pSmAutoMode->bKerfOverlap, kOverlap, RingRule::Fixed);
    return Done();
}

int mnuSpliceTest_Click()
{
    std::puts("mnuSpliceTest_Click()\r");
    // Opens the splice test window from this page.
    return RingOpen(page, frmFactSpliceTest);
}

void ShowLabel(const char* text)
{
    RingSetLabel(page, ROW_FORMAT, text);
    // Pushed to both frames so the label shows before the blocking format call that follows it.
    RingPushBoth(page, kRingBandY, kRingBandRows);
}

// Erases every EEPROM page but the machine's own and restarts; only on a new press.
int mnuFormatE2prom_Click()
{
    // Anything but a fresh press returns 0 at once and erases nothing.
    if (!RingFreshPress(page)) {
        return 0;
    }
    ShowLabel("7.  Please wait . . .");
    const bool ok = FormatE2prom() == 0;
    if (ok) {
        // After a successful format the current language parameter is read back and applied.
        SyncLanguageChange(static_cast<LanguageId>(GetParVal_CurrentLanguage()));
    }
    ShowLabel(ok ? "7.  Done! start reboot the system" : "7.  Format eeprom failed\n");
    if (ok) {
        ScreenSleep(kRebootDelayMs);
        // The reboot runs only after success; a failure leaves the page open with the failure
        // label.
        vsystem("reboot");
    }
    return 0;
}

void Save()
{
    // Each save is reported on its own, and the mode write runs whatever the table save returned.
    ReportTableSave(*page.ppMe, SetTable_FactSys(_pFactTab));
    ReportTableSave(*page.ppMe, WriteMode_Splice(ModeNumber(), s_pSmAutoMode));
}

int btnConfirm_Click()
{
    Save();
    // Save runs for any focus; only rows 6 and 7 then run their action, so Confirm on a value row
    // only saves.
    return RingFocus(page) >= ROW_SPLICE_TEST ? RingRunFocused(page) : 0;
}

// The page's own sequence on the caption row at level 0: ARC presses.
bool KeyHook(uint8_t code, uint8_t focus, int& result)
{
    // Any other key restarts this page's own progress and is left to the page.
    if (code != KEY_ARC) {
        _bFuncKey = 0;
        return false;
    }
    // An ARC is always consumed here: the page's _bFuncKeyMode1 is cleared and the result is set
    // to 0.
    page._bFuncKeyMode1 = 0;
    result = 0;
    // Off the caption row, or with the level already raised, ARC is swallowed and the count starts
    // over.
    if (focus != 0 || FactoryPurviewLevel(RingWindow(page)) != 0) {
        _bFuncKey = 0;
        return true;
    }
    // The third ARC in a row raises the level and repaints the page.
    if (StepHiddenSequence(kFactoryArcPurviewSequence, _bFuncKey, code)) {
        RaiseFactoryPurview(RingWindow(page));
        RingPaint(page);
    }
    return true;
}

}  // namespace

int frmFactArc_Initialize() { return RingInitialize(page); }
int frmFactArc_Release() { return RingReleasePage(page); }
int frmFactArc_Paint() { return RingPaint(page); }
int frmFactArc_Process() { return RingProcess(page); }

namespace {
// The registrar binds the four handlers to frmFactArc.
const ScreenRegistrar registrar(&frmFactArc, frmFactArc_Initialize, frmFactArc_Release, frmFactArc_Paint,
                                frmFactArc_Process);
}  // namespace
