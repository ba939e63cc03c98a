/*
 * Defines one factory ring page on top of RingPage, with eight rows. The first four run store
 * operations; the last three show maintenance entries from a copy of the machine table taken when
 * the page opens. Confirm runs the focused row's procedure through RingRunFocused, and each
 * operation writes its wait text into the row's label, runs, and then puts up the done or failed
 * text. A successful format resyncs the language, waits three seconds and reboots. The 80 um mark
 * operation rewrites splice modes and the mark, then redraws the value column.
 */
#include "screens/factory/frmfact_restore.h"

#include <cstdio>
#include <vector>

#include "core/appglobal.h"
#include "core/apptext.h"
#include "screens/factory/factsequence.h"
#include "screens/factory/frmfact_ringpage.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "screens/splicemode/splicelist.h"
#include "store/appparameter.h"
#include "store/dataobtain.h"
#include "store/paratables.h"

namespace {

constexpr unsigned kRebootDelayMs = 3000;
// Written as the 80 um mark to turn it off; k80umAllowed turns it on.
constexpr uint8_t k80umNotAllowed = 0xFF;

// Row numbers are 1-based to match the ring focus, where 0 is the caption row.
enum Row : uint8_t {
    ROW_SAVE = 1,
    ROW_RESTORE,
    ROW_EXPORT,
    ROW_FORMAT,
    ROW_RESERVED,
    ROW_LAST_DATE,
    ROW_FIRST_DATE,
    ROW_COUNT
};

MachinePar* _pMaintainTab = nullptr;

int mnuSaveDefaultSetting_Click();
int mnuRestoreDefaultSetting_Click();
int mnuExportDefaultSetting_Click();
int mnuFormatDefaultPar_Click();
int btnConfirm_Click();

// Only rows 1-4 have procedures, so Confirm on rows 5-8 does nothing.
constexpr RingRow kRows[] = {
    {"1.  Save default setting", mnuSaveDefaultSetting_Click, RingBox::Plain, false},
    {"2.  Restore default setting", mnuRestoreDefaultSetting_Click, RingBox::Plain, false},
    {"3.  Export default setting", mnuExportDefaultSetting_Click, RingBox::Plain, false},
    {"4.  Format default parameter", mnuFormatDefaultPar_Click, RingBox::Plain, false},
    {"5.  Reserved", nullptr, RingBox::Plain, false},
    {"6.  Last maintenance date", nullptr, RingBox::Plain, false},
    {"7.  First maintenance date", nullptr, RingBox::Plain, false},
    {"8.  Total maintenance count", nullptr, RingBox::Plain, false},
};

// What a row operation shows while it runs, and after.
struct Operation {
    int (*Run)();
    const char* wait;
    const char* done;
    const char* failed;
};
constexpr Operation kSave{SaveDefaultParameter, "1.  Please wait . . .", "1.  Save Done", "1.  Save Failed"};
constexpr Operation kRestore{RestoreDefaultParameter, "2.  Please wait . . .", "2.  Done! Please reboot the system",
                             "2.  Failed! please check..."};
constexpr Operation kExport{ExportDefaultParameter, "3.  Please wait . . .", "3.  Done", "3.  Failed"};
constexpr Operation kFormat{FormatDefaultParameter, "4.  Please wait . . .", "4.  Done! start reboot the system",
                            "4.  Format parameter failed\n"};

bool TakeCopies()
{
    // Called by RingInitialize before the values are made; a null copy keeps the page from
    // opening.
    _pMaintainTab = static_cast<MachinePar*>(TakeTableCopy(sizeof(MachinePar), GetTable_MachinePar));
    return _pMaintainTab != nullptr;
}

void FreeCopies() { FreeTableCopy(_pMaintainTab); }

void MakeValues();

constexpr RingPolicy kPolicy = [] {
    RingPolicy p =
        RingTablePolicy(8, "Factory Menu / Restore & Save", btnConfirm_Click, TakeCopies, FreeCopies, MakeValues);
    // Hold counting and interval shortening are off for both keys and touch.
    p.bKeyCount = p.bKeyInterval = p.bTouchCount = p.bTouchInterval = false;
    // A purview sequence, if the policy has one, is not limited by the purview level.
    p.bPurviewChecksLevel = false;
    return p;
}();

RingPage page(&frmFactRestore, kPolicy, kRows);

// A packed time word (year << 20 | month << 16 | day << 11 | hour << 6 | minute) as
// "YYYY-MM-DD hh:mm".
void ShowDate(uint8_t row, int32_t packed)
{
    // Field widths: year 12 bits, month 4, day and hour 5 each, minute 6.
    const auto w = static_cast<uint32_t>(packed);
    char text[24];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", (w >> 20) & 0xFFFU, (w >> 16) & 0xFU,
                  (w >> 11) & 0x1FU, (w >> 6) & 0x1FU, w & 0x3FU);
    RingSetValue(page, row, text);
}

// Runs from RingInitialize after TakeCopies has succeeded, so _pMaintainTab is set; rows 1-5 get
// an empty value.
void MakeValues()
{
    for (uint8_t row = ROW_SAVE; row <= ROW_RESERVED; ++row) {
        RingSetValue(page, row, "");
    }
    ShowDate(ROW_LAST_DATE, _pMaintainTab->lMaintainDateLast);
    ShowDate(ROW_FIRST_DATE, _pMaintainTab->lMaintainDateFirst);
    RingSetNumber(page, ROW_COUNT, _pMaintainTab->lMaintainCount);
}

void ShowLabel(uint8_t row, const char* text)
{
    RingSetLabel(page, row, text);
    // Each label change is pushed to the screen at once, so the wait text shows before the
    // operation runs.
    RingPushBoth(page, kRingBandY, kRingBandRows);
}

// Runs a store operation with its texts in the row's label; true on success.
bool RunOperation(uint8_t row, const Operation& op, void (*onSuccess)() = nullptr)
{
    ShowLabel(row, op.wait);
    const bool ok = op.Run() == 0;
    // onSuccess runs before the done text is shown.
    if (ok && onSuccess != nullptr) {
        onSuccess();
    }
    ShowLabel(row, ok ? op.done : op.failed);
    return ok;
}

int mnuSaveDefaultSetting_Click()
{
    RunOperation(ROW_SAVE, kSave);
    return 0;
}

// Replacing the live set, and putting the defaults back with a restart, run only on a
// new press of Confirm: a held key or touch never repeats them.
int mnuRestoreDefaultSetting_Click()
{
    if (RingFreshPress(page)) {
        RunOperation(ROW_RESTORE, kRestore);
    }
    return 0;
}

int mnuExportDefaultSetting_Click()
{
    RunOperation(ROW_EXPORT, kExport);
    return 0;
}

void ResyncLanguage() { SyncLanguageChange(static_cast<LanguageId>(GetParVal_CurrentLanguage())); }

int mnuFormatDefaultPar_Click()
{
    if (!RingFreshPress(page)) {
        return 0;
    }
    // A reboot follows only a successful format; a failure leaves the failed text on the row.
    if (RunOperation(ROW_FORMAT, kFormat, ResyncLanguage)) {
        ScreenSleep(kRebootDelayMs);
        vsystem("reboot");
    }
    return 0;
}

int btnConfirm_Click() { return RingRunFocused(page); }

}  // namespace

const char* mnu80umModeSet = "";

int mnu80umModeSet_Click()
{
    // Reads every splice mode slot, and nothing changes if that fails. With the mark allowed, each
    // active mode on an 80 um template is switched off, slot 0 is made active, and both are
    // written; then the mark is set to 0xFF. Otherwise the mark is set to allowed. The value text
    // changes only when the mark save returns 0.
    std::vector<APPSPLICE> modes(kSpliceModeSlots);
    if (GetSpliceMode(modes.data()) != 0) {
        return 0;
    }
    if (GetTable_80umMark() == k80umAllowed) {
        uint8_t mark = 0;
        const int last = GetLastSplcModeIndex(modes.data(), mark);
        // The walk ends one slot past the last in use (slot 0 alone when none is).
        for (int slot = 0; slot < kSpliceModeSlots; ++slot) {
            APPSPLICE& mode = modes[static_cast<size_t>(slot)];
            if (Is80umTemplate(mode.bTemplateIndex) && mode.bModeActive == 1) {
                mode.bModeActive = 0;
                modes[0].bModeActive = 1;
                // Modes are written by 1-based number: slot 3 goes to mode 4 and slot 0 to mode 1.
                ReportTableSave(*page.ppMe, WriteMode_Splice(static_cast<uint8_t>(slot + 1), &mode));
                ReportTableSave(*page.ppMe, WriteMode_Splice(1, &modes[0]));
            }
            if (slot > last) {
                break;
            }
        }
        if (ReportTableSave(*page.ppMe, SetTable_80umMark(k80umNotAllowed)) == 0) {
            mnu80umModeSet = "OFF";
        }
    } else if (ReportTableSave(*page.ppMe, SetTable_80umMark(k80umAllowed)) == 0) {
        mnu80umModeSet = "ON";
    }
    // The value column is redrawn and the band pushed whatever the outcome.
    RingPutValues(page);
    RingPushBoth(page, kRingBandY, kRingBandRows);
    return 0;
}

int frmFactRestore_Initialize() { return RingInitialize(page); }
int frmFactRestore_Release() { return RingReleasePage(page); }
int frmFactRestore_Paint() { return RingPaint(page); }
int frmFactRestore_Process() { return RingProcess(page); }

namespace {
const ScreenRegistrar registrar(&frmFactRestore, frmFactRestore_Initialize, frmFactRestore_Release,
                                frmFactRestore_Paint, frmFactRestore_Process);
}  // namespace
