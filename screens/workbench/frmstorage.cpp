// The Data Storage page and the record export to a USB stick.
#include "screens/workbench/frmstorage.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/appdevice.h"
#include "core/appfile.h"
#include "core/appglobal.h"
#include "core/appgraphics.h"
#include "screens/screenwindows.h"
#include "core/apptext.h"
#include "gui/guibrush.h"
#include "gui/guicaption.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "platform/platio.h"
#include "screens/screenform.h"
#include "screens/workbench/frmstor_display.h"
#include "screens/workbench/recordscreens.h"
#include "store/appparameter.h"
#include "store/dataobtain.h"

// ---------------------------------------------------------------------------
// Record export

namespace {

constexpr const char* kRamfsTarget = "/tmp";
// The stick is outside input: nothing on it is ever run or used as a device.
constexpr unsigned long kStickMountFlags = MS_SYNCHRONOUS | MS_NOSUID | MS_NODEV | MS_NOEXEC;
// The ramfs mount at kRamfsTarget uses the same restrictions as the stick.
constexpr unsigned long kRamfsMountFlags = MS_SYNCHRONOUS | MS_NOSUID | MS_NODEV | MS_NOEXEC;
// The two shares add up to 100. With 4 records, the text phase shows 7, 15, 22 and 30 per cent (i
// * 30 / 4), and the picture phase shows 47, 65, 82 and 100 (i * 70 / 4 + 30).
constexpr int kTextShare = 30;     // per cent of the progress taken by the text file
constexpr int kPictureShare = 70;  // and by the pictures

// A mount held for the export; unmounted on every way out. Release reports whether
// the unmount worked.
class ExportMount {
public:
    ExportMount(const char* source, const char* target, const char* type, unsigned long flags) : target_(target)
    {
        mounted_ = plat::sys_mount(source, target, type, flags, nullptr) == 0;
    }
    ~ExportMount() { Release(); }
    ExportMount(const ExportMount&) = delete;
    ExportMount& operator=(const ExportMount&) = delete;
    bool mounted() const { return mounted_; }
    bool Release()
    {
        if (!mounted_) {
            return true;
        }
        mounted_ = false;
        return plat::sys_umount(target_, 0) == 0;
    }

private:
    const char* target_;
    bool mounted_ = false;
};

// Progress shown only when the shown per cent changes.
class ProgressShown {
public:
    explicit ProgressShown(ExportProgress show) : show_(show) {}
    void Show(int percent)
    {
        if (percent != last_) {
            last_ = percent;
            if (show_ != nullptr) {
                show_(percent);
            }
        }
    }

private:
    ExportProgress show_;
    int last_ = 0;
};

// The slot's record lies at kRecordSlotBase + slot * sizeof(APPRECORD); for slot 3 that is the
// base plus three record sizes. A short read fails.
bool ReadRecordAt(int fd, uint16_t slot, APPRECORD& record)
{
    const off_t offset = kRecordSlotBase + static_cast<off_t>(sizeof(APPRECORD)) * slot;
    return ::pread(fd, &record, sizeof record, offset) == static_cast<ssize_t>(sizeof record);
}

// Each line is a tab, the label padded to 24 columns, the value and a CR LF. The 32-byte head
// holds the 26 bytes this needs.
std::string Line(const char* label, const std::string& value)
{
    char head[32];
    std::snprintf(head, sizeof head, "\t%-24s", label);
    return head + value + "\r\n";
}

// Scales a stored byte for display. For example, a loss byte of 5 with divisor 100 and 2 decimals
// gives "0.05", and a core angle byte of 12 with divisor 10 gives "1.2".
std::string Fraction(uint8_t value, float divisor, int decimals)
{
    char text[16];
    std::snprintf(text, sizeof text, "%1.*f", decimals, static_cast<double>(static_cast<float>(value) / divisor));
    return text;
}

std::string Whole(long value) { return std::to_string(value); }

// For example, directory d, view 'X' and number 7 give "d/X_00007.bmp".
std::string ImagePath(const char* dir, char view, unsigned number)
{
    char path[64];
    std::snprintf(path, sizeof path, "%s/%c_%05u.bmp", dir, view, number);
    return path;
}

}  // namespace

// Follows the file's chain from header.wOldest through wLink for count steps, oldest record first.
// It fails when the file can't be opened or read, the header count differs from count, count
// exceeds kRecordMax, or any slot is out of range. slots is empty after every failure, and a count
// of 0 succeeds with no slots.
bool WalkRecordSlots(uint32_t count, std::vector<uint16_t>& slots)
{
    slots.clear();
    if (count == 0) {
        return true;
    }
    UniqueFd fd(::open(StorePath(kRecordFile).c_str(), O_RDONLY | O_CLOEXEC));
    RecordFileHeader header;
    if (!fd.valid() || ::pread(fd.get(), &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        header.wCount != count || count > static_cast<uint32_t>(kRecordMax)) {
        return false;
    }
    slots.reserve(count);
    uint16_t slot = header.wOldest;
    for (uint32_t n = 1; n <= count; ++n) {
        if (slot >= kRecordMax) {
            slots.clear();
            return false;
        }
        slots.push_back(slot);
        slot = header.wLink[slot];
    }
    // The file's chain must be the store's: same oldest and newest record.
    const bool agrees = slots.front() == TransRecordIndex(1) &&
                        slots.back() == TransRecordIndex(static_cast<uint16_t>(count));
    if (!agrees) {
        slots.clear();
    }
    return agrees;
}

// n is the record's 1-based place in the export, printed as "n." above its lines.
std::string FormatRecordText(const APPRECORD& r, unsigned n)
{
    std::string text = "\r\n" + std::to_string(n) + ".\r\n";
    const RecordClock c = RecordClockOf(r.dwSpliceTime);
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d", c.wYear, c.bMonth, c.bDay, c.bHour, c.bMinute);
    text += Line("Splice Time:", date);
    text += Line("Splice Template:", RecordFieldText(r.ModeName));
    text += Line("Loss Estimate:", r.bLossValue == kRecordNoLoss ? "X.XX" : Fraction(r.bLossValue, 100.0F, 2));
    text += Line("Core Angle:", Fraction(r.bCoreAngle, 10.0F, 1));
    text += Line("Left Cleave Angle:", Fraction(r.bLeftAngle, 10.0F, 1));
    text += Line("Right Cleave Angle:", Fraction(r.bRightAngle, 10.0F, 1));
    text += Line("Clad Axis Offset:", Fraction(r.bCladOff, 10.0F, 1));
    text += Line("Core Axis Offset:", Fraction(r.bCoreOff, 10.0F, 1));
    text += Line("Loss Limit:", Fraction(r.bLossLimit, 100.0F, 2));
    text += Line("Cleave Angle Limit:", Fraction(r.bCleaveLimit, 10.0F, 1));
    // The gap position is stored with an offset of 50, so a byte of 48 prints -2.
    text += Line("Gap Position:", Whole(static_cast<long>(r.bKerfOff) - 50));
    text += Line("Gap:", Whole(r.bKerfGap));
    text += Line("Overlap:", Whole(r.bKerfOverlap));
    text += Line("Preheat Arc Value:", Whole(r.arcPreheat.bIntensOff));
    text += Line("Preheat Arc Time:", Whole(r.arcPreheat.wTimeCount));
    text += Line("Fuse Arc Value:", Whole(r.arcFuse.bIntensOff));
    text += Line("Fuse Arc Time:", Whole(r.arcFuse.wTimeCount));
    text += Line("Second Arc Value:", Whole(r.arcSecond.bIntensOff));
    text += Line("Second Arc Time:", Whole(r.arcSecond.wTimeCount));
    text += Line("Splice Place:", RecordFieldText(r.bSplicePlace));
    text += Line("Longitude:", RecordFieldText(r.szLongitude));
    text += Line("Latitude:", RecordFieldText(r.szLatitude));
    // Stays empty, printing a blank Fiber Type, unless the record marks its fibre kinds as valid.
    char type[kFiberTypeTextSize] = {};
    if (r.bKindValid != 0) {
        getFiberTypeString(r.bLeftFiberKind, r.bRightFiberKind, type, sizeof type);
    }
    text += Line("Fiber Type:", type);
    return text;
}

// Returns 1 when the header and every record were written, and 0 otherwise. The loop stops at the
// first record that can't be read or written. The record file is opened only when there are slots.
// The header is like "Total Count: 00042\r\n".
int SaveSpliceRecord(const std::vector<uint16_t>& slots, ExportProgress show)
{
    UniqueFd out(::open(kExportTextFile, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode));
    if (!out.valid()) {
        std::printf("Failed to open %s\n", kExportTextFile);
        return 0;
    }
    UniqueFd records;
    if (!slots.empty()) {
        records.reset(::open(StorePath(kRecordFile).c_str(), O_RDONLY | O_CLOEXEC));
    }
    const size_t n = slots.size();
    char header[32];
    const int headerLength = std::snprintf(header, sizeof header, "Total Count: %05u\r\n", static_cast<unsigned>(n));
    bool ok = WriteAll(out.get(), header, static_cast<size_t>(headerLength));
    ProgressShown progress(show);
    for (size_t i = 1; i <= n && ok; ++i) {
        APPRECORD record;
        ok = records.valid() && ReadRecordAt(records.get(), slots[i - 1], record);
        if (ok) {
            const std::string text = FormatRecordText(record, static_cast<unsigned>(i));
            ok = WriteAll(out.get(), text.data(), text.size());
        }
        // The loop only runs when n is at least 1, so the division is never by zero.
        progress.Show(static_cast<int>(i * kTextShare / n));
    }
    return ok ? 1 : 0;
}

namespace {

// One file of the export onto the stick; a copy that fails (a full or write-protected
// stick) is named on the console and fails the export.
bool ExportCopy(const char* from, const std::string& to)
{
    // CopyFile reports success as 1.
    if (CopyFile(from, to.c_str()) == 1) {
        return true;
    }
    std::printf("Failed to copy %s to %s\n", from, to.c_str());
    return false;
}

}  // namespace

// The chain is checked before anything is mounted, so a disagreeing store never touches the stick.
// Then the text file is saved, the stick's export folder is made afresh, and Record.txt, the
// update log and the pictures are copied. Each copy is skipped once ok is false.
bool ExportRecordsToStick(ExportProgress show)
{
    uint32_t count = 0;
    GetCount_Record(&count);
    std::vector<uint16_t> slots;
    if (!WalkRecordSlots(count, slots)) {
        std::printf("record file disagrees with the store\n");
        return false;
    }
    ExportMount stick(plat::kStickDevice, kStickMountPoint, "vfat", kStickMountFlags);
    if (!stick.mounted()) {
        return false;
    }
    ExportMount ramfs("ramfs", kRamfsTarget, "ramfs", kRamfsMountFlags);
    if (!ramfs.mounted()) {
        return false;
    }
    bool ok = SaveSpliceRecord(slots, show) == 1;
    // An export folder left on the stick by an earlier export is removed, so the folder holds only
    // this export's files.
    if (::access(kExportDir, F_OK) == 0) {
        rm_dir(kExportDir);
    }
    if (::mkdir(kExportDir, kDirMode) != 0) {
        std::printf("Failed to create %s\n", kExportDir);
        ok = false;
    }
    const std::string exportText = std::string(kExportDir) + "/Record.txt";
    ok = ok && ExportCopy(kExportTextFile, exportText);
    // A machine that was never updated has no update log.
    if (ok && ::access(kUpdateLogFile, F_OK) == 0) {
        const std::string log = std::string(kExportDir) + "/usbUpdata.log";
        ok = ExportCopy(kUpdateLogFile, log);
    }
    ProgressShown progress(show);
    const size_t n = slots.size();
    for (size_t i = 1; i <= n && ok; ++i) {
        const uint16_t slot = slots[i - 1];
        if (GetSpliceImgSaveTag(slot) != 0) {
            for (char view : {'X', 'Y'}) {
                // Source pictures are numbered by slot + 1, while copies are numbered by the
                // record's place in the export. For example, slot 0 exported third becomes
                // X_00003.bmp and Y_00003.bmp.
                const std::string from = ImagePath(kRecordImageDir, view, slot + 1U);
                const std::string to = ImagePath(kExportDir, view, static_cast<unsigned>(i));
                ok = ok && ExportCopy(from.c_str(), to);
            }
        }
        progress.Show(static_cast<int>(i * kPictureShare / n + kTextShare));
    }
    // Release is written before ok, so both unmounts run even after a failure. Ramfs is unmounted
    // before the stick.
    ok = ramfs.Release() && ok;
    ok = stick.Release() && ok;
    return ok;
}

// ---------------------------------------------------------------------------
// The page

namespace {

GuiWindow** const me = &frmStorage;

// The page has five rows: Display, Edit, Clear, Export and the storage switch.
constexpr int kRowExport = 4;
constexpr int kRowStorageSwitch = 5;
// Rows 1 to 4 draw the pressed band on any touch. The switch row draws it only while the keys are
// on the list.
constexpr int kRowsWithBand = 4;   // a press on the switch row draws no band while the keys are on the tabs

int32_t _lLangType;
// The storage switch from the data-storage table. 0 shows imgMnuOn and anything else shows
// imgMnuOff. It is saved after each confirm key and on release.
int32_t _lRecDis;
// Read once at initialisation. Display and Clear do nothing while it is 0.
uint32_t _lRecTotlCnt;
APPTABLE_OPTION* _pOptTab;

GuiString* txtMnuDisplay;
GuiString* txtMnuEdit;
GuiString* txtMnuClear;
GuiString* txtMnuExport;
GuiString* txtMnuCancel;
GuiString* txtHeatMode;
GuiString* txtFail;
GuiString* txtSucceed;
// The last progress string, owned here. It is freed when the next one replaces it and at the end
// of the export.
GuiString* _txtExportProgress;

TwoColumnLayout layout;
GuiImage* imgMnuOff;
GuiImage* imgMnuOn;
GuiButton* mnuExport;
GuiButton* mnuCancel;

const ScreenText kTexts[] = {
    {&txtMnuDisplay, 117, kStringSize15, kStringWeightNormal},
    {&txtMnuEdit, 463, kStringSize15, kStringWeightNormal},
    {&txtMnuClear, 124, kStringSize15, kStringWeightNormal},
    {&txtMnuExport, 129, kStringSize15, kStringWeightNormal},
    {&txtMnuCancel, 128, kStringSize15, kStringWeightNormal},
    {&txtHeatMode, kTextHeatMode, kStringSize15, kStringWeightNormal},
};

// Failed and Succeeded are not taken from the language texts. The Export cell loses its text, so
// it shows no earlier result.
void txtResource_Initialize()
{
    LoadScreenTexts(kTexts, _lLangType);
    txtFail = StrAsciiTrans("Failed", kStringSize15, kStringWeightNormal);
    txtSucceed = StrAsciiTrans("Succeeded", kStringSize15, kStringWeightNormal);
    GuiString* rows[] = {txtMnuDisplay, txtMnuEdit, txtMnuClear, txtMnuExport, txtMnuCancel};
    for (int row = 1; row <= kRowStorageSwitch && layout.pMnu != nullptr; ++row) {
        if (GuiButton* item = MenuItemAt(layout.pMnu, row)) {
            item->pString = rows[row - 1];
        }
    }
    if (mnuExport != nullptr) {
        mnuExport->pString = nullptr;
    }
}

void txtResource_Release()
{
    FreeScreenTexts(kTexts);
    FreeObjects(txtFail, txtSucceed, _txtExportProgress);
}

const ScreenForm form = {me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize,
                         txtResource_Release};

GuiWindow* Me() { return *me; }

// The same image is used for the plain and pushed states, so a press does not change the switch's
// look.
void ShowStorageSwitch()
{
    if (mnuCancel != nullptr) {
        GuiImage* image = _lRecDis != 0 ? imgMnuOff : imgMnuOn;
        mnuCancel->pImage = image;
        mnuCancel->pPushImage = image;
    }
}

// The Export cell's text: the progress, then the result.
void ShowExportProgress(int percent)
{
    char text[8];
    std::snprintf(text, sizeof text, "%d%%", percent);
    GuiString* shown = StrAsciiTrans(text, kStringSize15, kStringWeightNormal);
    if (mnuExport != nullptr) {
        mnuExport->pString = shown;
    }
    FreeObject(_txtExportProgress);
    _txtExportProgress = shown;
    _MenuDirectPut(layout.pMnuVal);
    const uint16_t pitch = kListRowPitch;
    _FrameBufferMixFore(static_cast<uint16_t>(kFullWidthListY + (kRowExport - 1) * pitch), pitch,
                        Me()->pForeFrame);
}

int mnuDisplay_Click() { return _lRecTotlCnt == 0 ? 0 : SwitchToWindow(Me(), frmStorDisplay); }

int mnuEdit_Click() { return SwitchToWindow(Me(), frmStorEdit); }

// With the record lock on, notice 401 is shown and the page opens again. Otherwise the clear
// screen opens only when there are records.
int mnuClear_Click()
{
    if (_pOptTab != nullptr && _pOptTab->lEnableRecordLock != 0) {
        constexpr LockNoticeDesc notice = PageLockNotice(401);
        ShowLockNotice(Me(), notice, _lLangType);
        return SwitchToWindow(Me(), frmStorage);
    }
    return _lRecTotlCnt == 0 ? 0 : SwitchToWindow(Me(), frmStorClear);
}

// Only flips the switch and its image. The table is written by btnConfirm_Click and
// frmStorage_Release.
int mnuCancel_Click()
{
    _lRecDis = _lRecDis == 0 ? 1 : 0;
    ShowStorageSwitch();
    return 0;
}

int touchCancel_Click() { return SwitchToWindow(Me(), frmRootmenu); }

int btnCancel_Click() { return TwoColumnKeyCancel(layout, frmRootmenu); }
int btnUp_Click() { return TwoColumnKeyUp(layout); }
int btnDown_Click() { return TwoColumnKeyDown(layout); }
int btnRight_Click() { return TwoColumnKeyRight(layout); }

// With the keys on the list, the focused row is clicked and its band redrawn pressed, at the focus
// item's place below the first visible item. Then the switch table is saved, whichever row it was.
int btnConfirm_Click()
{
    if (layout._bMenuFocus == 0) {
        return TwoColumnKeyConfirm(layout);
    }
    const int result = _MenuEventClick(layout.pMnu);
    GuiMenu* list = layout.pMnu;
    if (list != nullptr && list->bFocusItem >= list->bFirstVisible) {
        DrawMenuBack(static_cast<uint8_t>(list->bFocusItem - list->bFirstVisible), layout.imgMnuBackPush,
                     Me()->pBackFrame);
    }
    _MenuDirectPut(layout.pMnuVal);
    PushListBoth(layout.pMnu, Me());
    ReportTableSave(*me, SetTable_DataStorage(&_lRecDis));
    return result;
}

const ScreenKeyRow kKeys = {btnCancel_Click, btnConfirm_Click, nullptr, btnUp_Click,
                            btnDown_Click,   nullptr,          btnRight_Click};

int winKey_Down(uint8_t code) { return CommonKeyDown(Me(), kKeys, code); }

// A touch on either list column moves both; tabs as on every splice-group page.
int TouchMenu(const GuiTouchMsg& msg)
{
    auto* item = static_cast<const GuiButton*>(msg.pObject);
    GuiMenu* names = layout.pMnu;
    GuiMenu* values = layout.pMnuVal;
    GuiMenu* touched = Match_ButtonInMenu(item, names) != 0    ? names
                       : Match_ButtonInMenu(item, values) != 0 ? values
                                                               : nullptr;
    if (touched == nullptr || names == nullptr || values == nullptr) {
        return TwoColumnTouchMenu(layout, msg);
    }
    const int position = TouchedItem(item, touched);
    const auto row = static_cast<uint8_t>(Match_ButtonInMenu(item, touched));
    const bool keysOnList = layout._bMenuFocus != 0;
    if (msg.wState == kTouchDown) {
        if (GetTouchRepeat() != 0) {
            return 0;
        }
        SpeakerPutSound(SOUND_TOUCH);
        if (keysOnList && names->bFocusItem >= names->bFirstVisible) {
            DrawMenuBackEx(static_cast<uint8_t>(names->bFocusItem - names->bFirstVisible), layout.imgMnuBack,
                           Me()->pBackFrame);
        }
        if (position <= kRowsWithBand || keysOnList) {
            DrawMenuBack(static_cast<uint8_t>(row - 1), layout.imgMnuBackPush, Me()->pBackFrame);
        }
        names->bTouchRow = row;
        values->bTouchRow = row;
        _MenuTouchPut(names, MENU_TOUCH_PRESS);
        _MenuTouchPut(values, MENU_TOUCH_PRESS);
        PushListBoth(names, Me());
        return 0;
    }
    if (msg.wState == kTouchUp) {
        // On release, the row's handler runs before the release is drawn. When the keys are not on
        // the list, the band is cleared and the release mode clears the menus' focus.
        const int result = _MenuEventClick(touched);
        uint8_t releaseMode = 0;
        if (!keysOnList) {
            DrawMenuBackEx(static_cast<uint8_t>(row - 1), layout.imgMnuBack, Me()->pBackFrame);
            releaseMode = MENU_RELEASE_CLEAR;
        }
        names->bReleaseMode = releaseMode;
        values->bReleaseMode = releaseMode;
        _MenuTouchPut(names, MENU_TOUCH_RELEASE);
        _MenuTouchPut(values, MENU_TOUCH_RELEASE);
        PushListBoth(touched, Me());
        return result;
    }
    std::printf("Touch MSG Error\n");
    return 0;
}

// Each row adds a name item and a value item that run the same handler. Only the switch row's
// value has an image. The Export and switch cells are kept for later text and image changes.
void BuildRows()
{
    const GuiHandler handlers[] = {mnuDisplay_Click, mnuEdit_Click, mnuClear_Click, mnuExport_Click,
                                   mnuCancel_Click};
    GuiString* texts[] = {txtMnuDisplay, txtMnuEdit, txtMnuClear, txtMnuExport, txtMnuCancel};
    for (int row = 1; row <= kRowStorageSwitch; ++row) {
        _MenuItemAdd(nullptr, texts[row - 1], handlers[row - 1], layout.pMnu);
        GuiImage* image = row == kRowStorageSwitch ? (_lRecDis != 0 ? imgMnuOff : imgMnuOn) : nullptr;
        GuiButton* value = _MenuItemAdd(image, nullptr, handlers[row - 1], layout.pMnuVal);
        if (row == kRowExport) {
            mnuExport = value;
        } else if (row == kRowStorageSwitch) {
            mnuCancel = value;
        }
    }
    FinishTwoColumn(layout);
    layout.pMnu->bReleaseMode = 0;
    layout.pMnuVal->bReleaseMode = 0;
    if (mnuExport != nullptr) {
        // The Export cell draws into the fore frame with the _USER_TRAN brush, so
        // ShowExportProgress can mix just that row.
        mnuExport->pPushFont = GetFontObject("_TXT_BLK");
        mnuExport->pFrame = Me()->pForeFrame;
        mnuExport->pBrush = GetBrushObject("_USER_TRAN");
    }
    ShowStorageSwitch();
}

}  // namespace

// The whole export runs inside this click, with progress shown through ShowExportProgress.
// Afterwards the cell shows Succeeded or Failed, and the progress string it no longer uses is
// freed.
int mnuExport_Click()
{
    const bool ok = ExportRecordsToStick(ShowExportProgress);
    if (mnuExport != nullptr) {
        mnuExport->pString = ok ? txtSucceed : txtFail;
    }
    FreeObject(_txtExportProgress);
    return 0;
}

int frmStorage_Initialize()
{
    BeginInitialize(form);
    _pOptTab = static_cast<APPTABLE_OPTION*>(TakeTableCopy(sizeof(APPTABLE_OPTION), GetTable_SpliceOption));
    // The switch starts at 0 and the count at 0 before their table reads. The switch images are
    // built before the rows, which use them.
    _lRecDis = 0;
    GetTable_DataStorage(&_lRecDis);
    _lRecTotlCnt = 0;
    GetCount_Record(&_lRecTotlCnt);
    mnuExport = mnuCancel = nullptr;
    imgMnuOff = BuildStdImage(3, 110, 49, 0, 0, "bitmap/UserMenu/IcnValOff.bmp");
    imgMnuOn = BuildStdImage(3, 110, 49, 0, 0, "bitmap/UserMenu/IcnValOn.bmp");
    const TwoColumnDesc desc{116, kSpliceGroupTabs, kTabDataStorage, true, touchCancel_Click};
    if (BuildTwoColumn(layout, desc, me, _lLangType)) {
        BuildRows();
    }
    return EndInitialize(form);
}

int frmStorage_Paint()
{
    return PaintTwoColumnScreen(form, layout);
}

int frmStorage_Process()
{
    ScreenHooks hooks{};
    hooks.KeyDown = winKey_Down;
    hooks.TouchMenu = TouchMenu;
    hooks.ppCancelPush = &layout.imgCancelPush;
    return ProcessScreen(form, hooks);
}

// The switch is saved before the release starts. The cell pointers are cleared so text reloads
// during the release leave the freed cells alone.
int frmStorage_Release()
{
    ReportTableSave(*me, SetTable_DataStorage(&_lRecDis));
    BeginRelease(form);
    mnuExport = mnuCancel = nullptr;
    ReleaseTwoColumn(layout);
    FreeObjects(imgMnuOff, imgMnuOn);
    FreeTableCopy(_pOptTab);
    return EndRelease(form);
}

namespace {
const ScreenRegistrar registrar(&frmStorage, frmStorage_Initialize, frmStorage_Release, frmStorage_Paint,
                                frmStorage_Process);
}  // namespace
