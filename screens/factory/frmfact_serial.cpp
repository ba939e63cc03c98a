#include "screens/factory/frmfact_serial.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/appalgorithmic.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guifont.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "net/appLocationBaseService.h"
#include "screens/factory/factsequence.h"
#include "screens/factory/frmfact_ringpage.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

constexpr uint8_t kLockByte0 = 0xA5;
constexpr uint8_t kLockByte1 = 0x5A;
constexpr uint8_t kBackupWritten = 0xC4;
constexpr uint32_t kLowDigitsTop = 99999999;
constexpr int32_t kLowDigitsStepTop = 10000;

// Rows 8 and 9 are wider: labels 450, values 230 from x 490 on the long boxes.
constexpr uint16_t kLongLabelWidth = 450;
constexpr ScreenPlace kLongValue{490, 0, 230, 30};
constexpr const char* kLongBox = "bitmap/Factory/FactValLong.bmp";
constexpr const char* kLongBoxActive = "bitmap/Factory/FactValLongActive.bmp";

constexpr const char* kUnlockText = "10.  Machine serial number edit unlock";
constexpr const char* kUnlockDoneText = "10.  Done...";

enum Row : uint8_t {
    ROW_MONTH = 1,
    ROW_YEAR,
    ROW_DAY,
    ROW_CODE,
    ROW_TYPE,
    ROW_MADE_IN,
    ROW_MAINBOARD,
    ROW_SERIAL,
    ROW_BACKUP,
    ROW_UNLOCK,
};
constexpr uint8_t kOpeningRows = ROW_BACKUP;

MachinePar* _pParTab = nullptr;
TABLEFACTORYSYS* _pFactSysTab = nullptr;
MachSerial machSerial{};
uint8_t _bSerialLockFlag = 0;
uint8_t _bSerialBackupFlag = 0;
GuiImage* imgMnuValLong = nullptr;
GuiImage* imgMnuValLongActive = nullptr;

int mnuMonth_Click();
int mnuYear_Click();
int mnuDay_Click();
int mnuCode_Click();
int mnuType_Click();
int mnuMadeIn_Click();
int mnuMachSerNumUnlock_Click();
int btnConfirm_Click();
bool KeyHook(uint8_t code, uint8_t focus, int& result);
bool TakeCopies();
void FreeCopies();
void MakeValues();

constexpr RingRow kRows[] = {
    {"1.  Month", mnuMonth_Click, RingBox::Picture, true},
    {"2.  Year", mnuYear_Click, RingBox::Picture, true},
    {"3.  Day", mnuDay_Click, RingBox::Picture, true},
    {"4.  Coding", mnuCode_Click, RingBox::Picture, true},
    {"5.  Machine Type", mnuType_Click, RingBox::Picture, true},
    {"6.  Made In", mnuMadeIn_Click, RingBox::Picture, true},
    {"7.  Mainboard serial number", nullptr, RingBox::Picture, false},
    {"8.  Machine serial number", nullptr, RingBox::Picture, false},
    {"9.  Serial number backup", nullptr, RingBox::Picture, false},
    // Shown only after the hidden unlock sequence.
    {kUnlockText, mnuMachSerNumUnlock_Click, RingBox::Bare, true},
};

constexpr RingPolicy kPolicy = [] {
    RingPolicy p = RingDefaultPolicy(12, "Factory Menu / Set Serial Number");
    p.release = RingRelease::Never;
    p.Confirm = btnConfirm_Click;
    p.KeyHook = KeyHook;
    p.TakeCopies = TakeCopies;
    p.FreeCopies = FreeCopies;
    p.MakeValues = MakeValues;
    return p;
}();

RingPage page(&frmFactSerial, kPolicy, std::span<const RingRow>(kRows).first(kOpeningRows));

// ---------------------------------------------------------------------------
// Values

struct PartRule {
    uint16_t low, high;
    uint8_t digits;
};
constexpr PartRule kParts[] = {{1, 12, 2}, {0, 9, 1}, {1, 31, 2}, {1, 999, 3}, {0, 99, 2}, {1, 3, 1}};

uint16_t PartValue(uint8_t row)
{
    switch (row) {
    case ROW_MONTH: return machSerial.month;
    case ROW_YEAR: return machSerial.year;
    case ROW_DAY: return machSerial.day;
    case ROW_CODE: return machSerial.code;
    case ROW_TYPE: return machSerial.type;
    default: return machSerial.madeIn;
    }
}

void SetPart(uint8_t row, uint16_t v)
{
    switch (row) {
    case ROW_MONTH: machSerial.month = static_cast<uint8_t>(v); break;
    case ROW_YEAR: machSerial.year = static_cast<uint8_t>(v); break;
    case ROW_DAY: machSerial.day = static_cast<uint8_t>(v); break;
    case ROW_CODE: machSerial.code = v; break;
    case ROW_TYPE: machSerial.type = static_cast<uint8_t>(v); break;
    default: machSerial.madeIn = static_cast<uint8_t>(v); break;
    }
}

void ShowPart(uint8_t row)
{
    char text[24];
    const int digits = std::min<int>(kParts[row - 1].digits, 3);
    std::snprintf(text, sizeof text, "%0*u", digits, static_cast<unsigned>(PartValue(row)));
    RingSetValue(page, row, text);
}

// "%03d%08d" of a pair of BCD fields.
void ShowSerial(uint8_t row, uint32_t highBcd, uint32_t lowBcd)
{
    char text[24];
    std::snprintf(text, sizeof text, "%03u%08u", BcdToInt(highBcd), BcdToInt(lowBcd));
    RingSetValue(page, row, text);
}

void ShowStoredSerial()
{
    ShowSerial(ROW_SERIAL, _pParTab->wMachSerNum, static_cast<uint32_t>(_pParTab->lMachSerNum));
}

void ShowBackup()
{
    ShowSerial(ROW_BACKUP, _pFactSysTab->wMachSerNumBackup, static_cast<uint32_t>(_pFactSysTab->lMachSerNumBackup));
}

bool TakeCopies()
{
    _pParTab = static_cast<MachinePar*>(TakeTableCopy(sizeof(MachinePar), GetTable_MachinePar));
    _pFactSysTab = static_cast<TABLEFACTORYSYS*>(TakeTableCopy(sizeof(TABLEFACTORYSYS), GetTable_FactSys));
    return _pParTab != nullptr && _pFactSysTab != nullptr;
}

void FreeCopies()
{
    FreeTableCopy(_pParTab);
    FreeTableCopy(_pFactSysTab);
}

void MakeValues()
{
    _bSerialLockFlag =
        _pParTab->wMachSerNumLock[0] == kLockByte0 && _pParTab->wMachSerNumLock[1] == kLockByte1 ? 1 : 0;
    _bSerialBackupFlag = _pFactSysTab->bMachSerNumFlag == kBackupWritten ? 1 : 0;
    GetMachineSerial(&machSerial, _pParTab);
    for (uint8_t row = ROW_MONTH; row <= ROW_MADE_IN; ++row) {
        ShowPart(row);
    }
    ShowStoredSerial();
    ShowBackup();
    // The mainboard text ends at byte 88 at the latest; a later Confirm stores that end.
    _pParTab->bMainboardSerNum[sizeof _pParTab->bMainboardSerNum - 1] = 0;
    RingSetValue(page, ROW_MAINBOARD, _pParTab->bMainboardSerNum);
}

void PushBand() { RingPushBoth(page, kRingBandY, kRingBandRows); }

// ---------------------------------------------------------------------------
// Row procedures

// One step of a part within its bounds (a part read out of bounds comes back by the
// bound it crosses); nothing while the page is locked.
int StepPart(uint8_t row)
{
    if (_bSerialLockFlag != 0) {
        return 0;
    }
    const PartRule& rule = kParts[row - 1];
    SetPart(row, RingClampStep<uint16_t>(PartValue(row), rule.low, rule.high, 1, RingIncrease(page)));
    ShowPart(row);
    RingPutValues(page);
    return 0;
}

int mnuMonth_Click() { return StepPart(ROW_MONTH); }
int mnuYear_Click() { return StepPart(ROW_YEAR); }
int mnuDay_Click() { return StepPart(ROW_DAY); }
int mnuCode_Click() { return StepPart(ROW_CODE); }
int mnuType_Click() { return StepPart(ROW_TYPE); }
int mnuMadeIn_Click() { return StepPart(ROW_MADE_IN); }

// Lifts the edit lock for the rest of the visit; "Done..." stays on the screen until
// the label column is drawn again.
int mnuMachSerNumUnlock_Click()
{
    RingSetLabel(page, ROW_UNLOCK, kUnlockDoneText);
    PushBand();
    _bSerialLockFlag = 0;
    RingKeepLabel(page, ROW_UNLOCK, kUnlockText);
    return 0;
}

// SET on row 9: the stored serial of the machine copy (never the unconfirmed parts)
// into the factory table, once per machine: a backup present when the page opened
// is left alone.
int mnuBackUp_Click()
{
    if (_bSerialBackupFlag != 0) {
        return 0;
    }
    _pFactSysTab->lMachSerNumBackup = _pParTab->lMachSerNum;
    _pFactSysTab->wMachSerNumBackup = _pParTab->wMachSerNum;
    _pFactSysTab->bMachSerNumFlag = kBackupWritten;
    if (ReportTableSave(*page.ppMe, SetTable_FactSys(_pFactSysTab)) != 0) {
        GetTable_FactSys(_pFactSysTab);   // the row shows the backup the store holds
    }
    ShowBackup();
    PushBand();
    return 0;
}

// The low eight digits stepped directly; no row runs it.
[[maybe_unused]] int mnuMachSerNum_Click()
{
    if (_bSerialLockFlag != 0) {
        return 0;
    }
    const auto step = static_cast<uint32_t>(std::min(CalcAccelerationValue(page._bRepeatCount), kLowDigitsStepTop));
    uint32_t low = BcdToInt(static_cast<uint32_t>(_pParTab->lMachSerNum));
    if (RingIncrease(page)) {
        low = low + step > kLowDigitsTop ? kLowDigitsTop : low + step;
    } else {
        low = low < step ? 0 : low - step;
    }
    _pParTab->lMachSerNum = static_cast<int32_t>(IntToBcd(low));
    char text[16];
    std::snprintf(text, sizeof text, "%08u", low);
    RingSetValue(page, ROW_SERIAL, text);
    RingPutValues(page);
    return 0;
}

void SendSerialToModule()
{
    if (LocationBaseServiceTable* service = LocationBaseServiceHandler();
        service != nullptr && service->SendMachnieSN != nullptr) {
        service->SendMachnieSN();
    }
}

// Confirm on rows 1 to 8 writes the serial while unlocked and locks the page; on rows
// 9 and 10 the row's own procedure runs. Every Confirm sends the stored serial.
int btnConfirm_Click()
{
    const uint8_t focus = RingFocus(page);
    if (focus > ROW_SERIAL) {
        RingRunFocused(page);
    } else if (_bSerialLockFlag == 0) {
        _pParTab->wMachSerNumLock[0] = kLockByte0;
        _pParTab->wMachSerNumLock[1] = kLockByte1;
        _pParTab->wMachSerNum = static_cast<uint16_t>(IntToBcd(machSerial.month * 10U + machSerial.year));
        _pParTab->lMachSerNum = static_cast<int32_t>(IntToBcd(machSerial.day * 1000000U + machSerial.code * 1000U +
                                                              machSerial.type * 10U + machSerial.madeIn));
        if (ReportTableSave(*page.ppMe, SetTable_MachinePar(_pParTab)) != 0) {
            // Not stored: the page stays unlocked, shows the stored serial and sends nothing.
            GetTable_MachinePar(_pParTab);
            _pParTab->bMainboardSerNum[sizeof _pParTab->bMainboardSerNum - 1] = 0;
            ShowStoredSerial();
            RingPutValues(page);
            PushBand();
            return 0;
        }
        _bSerialLockFlag = 1;
        ShowStoredSerial();
        RingPutValues(page);
    }
    SendSerialToModule();
    PushBand();
    return 0;
}

// The unlock row joins the lists for the rest of the visit.
void AppendUnlockRow()
{
    if (page.rows.size() > kOpeningRows) {
        return;
    }
    page.rows = kRows;
    const size_t i = ROW_UNLOCK - 1U;
    page.mnuVal[i] = page.pMnuVal != nullptr ? _MenuItemAdd(nullptr, nullptr, nullptr, page.pMnuVal) : nullptr;
    page.mnuLabel[i] = page.pMnu != nullptr ? _MenuItemAdd(nullptr, nullptr, mnuMachSerNumUnlock_Click, page.pMnu)
                                            : nullptr;
    if (page.mnuLabel[i] != nullptr) {
        page.mnuLabel[i]->pPushFont = GetFontObject("_TXT_ACT");
    }
    RingSetValue(page, ROW_UNLOCK, "");
    RingSetLabel(page, ROW_UNLOCK, kUnlockText);
    PushBand();
}

// Keys before the frame's table: the hidden unlock sequence (its keys do nothing else
// here, the completing one included), RESET+SET and SET on the backup row.
bool KeyHook(uint8_t code, uint8_t focus, int& result)
{
    result = 0;
    const bool inSequence = std::find(kFactorySerialUnlockSequence.begin(), kFactorySerialUnlockSequence.end(),
                                      code) != kFactorySerialUnlockSequence.end();
    if (StepHiddenSequence(kFactorySerialUnlockSequence, page._bFuncKeyMode1, code)) {
        AppendUnlockRow();
        return true;
    }
    if (inSequence) {
        return true;
    }
    if (code == KEY_RESET_SET) {
        result = WINDOW_SHUTDOWN;
        return true;
    }
    if (code == KEY_SET) {
        if (focus == ROW_BACKUP) {
            mnuBackUp_Click();
        }
        return true;
    }
    return false;
}

// A wide box, its ink turned into the value boxes' colour as the frame does for its own.
GuiImage* LongBox(const char* path)
{
    GuiImage* box = BuildStdImage(2, kLongValue.w, kLongValue.h, kLongValue.x, kRingFirstRowY, path);
    if (box != nullptr) {
        _ImageColorReplace(0, 0, kRingValueBoxInk, kRingValueBoxShown, box);
    }
    return box;
}

// Rows 8 and 9 on their wide boxes; every value row focused in "_TXT_ACT".
void WidenSerialRows()
{
    imgMnuValLong = LongBox(kLongBox);
    imgMnuValLongActive = LongBox(kLongBoxActive);
    for (uint8_t row = ROW_MONTH; row <= ROW_BACKUP; ++row) {
        if (GuiButton* value = page.mnuVal[row - 1U]) {
            value->pPushFont = GetFontObject("_TXT_ACT");
        }
    }
    for (uint8_t row : {ROW_SERIAL, ROW_BACKUP}) {
        if (GuiButton* label = page.mnuLabel[row - 1U]) {
            label->wWidth = kLongLabelWidth;
        }
        if (GuiButton* value = page.mnuVal[row - 1U]) {
            value->wX = kLongValue.x;
            value->wWidth = kLongValue.w;
            value->pBackImage = imgMnuValLong;
            value->pPushBackImage = imgMnuValLongActive;
        }
    }
}

}  // namespace

void GetMachineSerial(MachSerial* parts, const MachinePar* table)
{
    if (parts == nullptr || table == nullptr) {
        return;
    }
    const uint32_t w = BcdToInt(table->wMachSerNum);
    const uint32_t l = BcdToInt(static_cast<uint32_t>(table->lMachSerNum));
    parts->month = static_cast<uint8_t>(w / 10);
    parts->year = static_cast<uint8_t>(w % 10);
    parts->day = static_cast<uint8_t>(l / 1000000);
    parts->code = static_cast<uint16_t>(l / 1000 - parts->day * 1000U);
    parts->type = static_cast<uint8_t>((l % 1000) / 10);
    parts->madeIn = static_cast<uint8_t>(l % 10);
}

uint8_t FactSerialLocked() { return _bSerialLockFlag; }
MachSerial FactSerialParts() { return machSerial; }

int frmFactSerial_Initialize()
{
    // Every visit opens with rows 1 to 9.
    page.rows = std::span<const RingRow>(kRows).first(kOpeningRows);
    const int r = RingInitialize(page);
    if (GuiWindow* me = RingWindow(page); me != nullptr && me->bInitFlag != 0) {
        WidenSerialRows();
    }
    return r;
}

int frmFactSerial_Release()
{
    const int r = RingReleasePage(page);
    FreeObject(imgMnuValLong);
    FreeObject(imgMnuValLongActive);
    return r;
}

int frmFactSerial_Paint() { return RingPaint(page); }
int frmFactSerial_Process() { return RingProcess(page); }

namespace {
const ScreenRegistrar registrar(&frmFactSerial, frmFactSerial_Initialize, frmFactSerial_Release, frmFactSerial_Paint,
                                frmFactSerial_Process);
}  // namespace
