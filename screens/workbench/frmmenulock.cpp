/*
 * Shows five lock switches, each tied by a member pointer to one byte of a private copy of the
 * splice option table that is taken at initialize. The names go in the label column of a
 * two-column layout and the switch pictures go in the value column. A click flips the byte and
 * redraws only that switch. The copy is written back through SetTable_SpliceOption when CONFIRM is
 * pressed (through SaveOptions) and again on every release, and then it is freed. If no copy can
 * be taken, initialize frees what it built and refuses the screen.
 */
#include "screens/workbench/frmmenulock.h"

#include <cstddef>

#include "core/appdevice.h"
#include "screens/screenwindows.h"
#include "core/apptext.h"
#include "gui/guibutton.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/screenform.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

// The window slot of this screen; initialize does nothing and returns 0 while the slot holds no
// window.
GuiWindow** const me = &frmMenuLock;

constexpr int kSwitches = 5;
constexpr int32_t kTextCaption = 531;

int32_t _lLangType = 0;
// The editable copy of the option table, or null when TakeTableCopy failed; every switch access
// checks it first.
APPTABLE_OPTION* _pOptTab = nullptr;
TwoColumnLayout layout{};
SwitchPictures pictures;
GuiImage* imgMnuClearLine = nullptr;
GuiString* txtHeatMode = nullptr;
// Row labels, one per switch, in the order of kSwitchTable.
GuiString* txtLock[kSwitches] = {};
// Value-column items, one per switch; they stay null when there is no table copy, because no value
// item is then created.
GuiButton* mnuLock[kSwitches] = {};

// The five switches in row order: their name and their byte of the option table.
struct LockSwitch {
    int32_t lText;
    // The switch byte; the screen reads any nonzero value as on and writes only 0 or 1.
    uint8_t APPTABLE_OPTION::*pField;
};
// The index into this table is the row number shared by txtLock, mnuLock and kSwitchClick, so the
// three must keep the same order.
constexpr LockSwitch kSwitchTable[kSwitches] = {
    {532, &APPTABLE_OPTION::lEnableSystemLock}, {533, &APPTABLE_OPTION::lEnableMaintenanceLock},
    {534, &APPTABLE_OPTION::lEnableSpliceLock}, {535, &APPTABLE_OPTION::lEnableHeatLock},
    {536, &APPTABLE_OPTION::lEnableRecordLock},
};

// Passed to form as its text loader; it builds the heat-mode string and the five row names in the
// current language.
void txtResource_Initialize()
{
    txtHeatMode = GetTextResource(kTextHeatMode, kStringSize15, kStringWeightNormal, _lLangType);
    for (int i = 0; i < kSwitches; ++i) {
        txtLock[i] = GetTextResource(kSwitchTable[i].lText, kStringSize15, kStringWeightNormal, _lLangType);
    }
}

void txtResource_Release()
{
    FreeObject(txtHeatMode);
    FreeObjectArray(txtLock);
}

const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

// Requires _pOptTab to be non-null; ShowSwitch, ToggleSwitch and initialize check this before
// calling.
bool SwitchOn(int i) { return _pOptTab->*kSwitchTable[i].pField != 0; }

void ShowSwitch(int i)
{
    if (_pOptTab != nullptr) {
        // Picks the on or off picture from the current byte.
        ShowSwitchCell(mnuLock[i], pictures, SwitchOn(i));
    }
}

// Flips one byte of the copy and redraws its cell, for example 2 becomes 0 and 0 becomes 1;
// nothing is stored here, because storing happens on CONFIRM or on release.
int ToggleSwitch(int i)
{
    if (_pOptTab != nullptr) {
        uint8_t& byte = _pOptTab->*kSwitchTable[i].pField;
        byte = byte == 0 ? 1 : 0;
        ShowSwitch(i);
    }
    return 0;
}

int mnuSystemLock_Click() { return ToggleSwitch(0); }
int mnuMaintenanceLock_Click() { return ToggleSwitch(1); }
int mnuSpliceLock_Click() { return ToggleSwitch(2); }
int mnuHeatLock_Click() { return ToggleSwitch(3); }
int mnuRecordLock_Click() { return ToggleSwitch(4); }
// The position in this array is the switch index used by ToggleSwitch, so it must match
// kSwitchTable.
constexpr GuiHandler kSwitchClick[kSwitches] = {mnuSystemLock_Click, mnuMaintenanceLock_Click, mnuSpliceLock_Click,
                                                mnuHeatLock_Click, mnuRecordLock_Click};

// Leaves for the root menu; the switches are still stored by frmMenuLock_Release on the way out.
int touchCancel_Click() { return SwitchToWindow(*me, frmRootmenu); }

// Stores the whole copy and reports the result of the store on this window.
void SaveOptions() { ReportTableSave(*me, SetTable_SpliceOption(_pOptTab)); }

// On the rows CONFIRM toggles the switch and saves the table at once.
int winKey_Down(uint8_t code) { return TwoColumnValuePageKey(layout, code, frmRootmenu, SaveOptions); }

// Touches on the names and values move together; only a value toggles. The last row
// shows its band also while the tabs hold the keys.
int TouchMenu(const GuiTouchMsg& msg) { return TwoColumnValueTouch(layout, msg, kSwitches); }

}  // namespace

int frmMenuLock_Initialize()
{
    if (*me == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    // All edits go to this copy until one of the two save points writes it back.
    _pOptTab = static_cast<APPTABLE_OPTION*>(TakeTableCopy(sizeof(APPTABLE_OPTION), GetTable_SpliceOption));
    const TwoColumnDesc desc{kTextCaption, kSpliceGroupTabs, kTabMenuLock, true, touchCancel_Click};
    BuildTwoColumn(layout, desc, me, _lLangType);
    imgMnuClearLine = BuildStdImage(1, 507, 2, 210, 110, "bitmap/UserMenu/MnuClearLine.bmp");
    LoadSwitchPictures(pictures);
    // Every name row is added even without a table, so the label column always has five rows.
    for (int i = 0; i < kSwitches; ++i) {
        _MenuItemAdd(nullptr, txtLock[i], nullptr, layout.pMnu);
    }
    for (int i = 0; i < kSwitches; ++i) {
        // The initial picture follows the stored byte; with no table it is never used, because the
        // item is not created.
        GuiImage* face = _pOptTab != nullptr && SwitchOn(i) ? pictures.on : pictures.off;
        mnuLock[i] = _pOptTab != nullptr ? _MenuItemAdd(face, nullptr, kSwitchClick[i], layout.pMnuVal) : nullptr;
        ShowSwitch(i);
    }
    FinishTwoColumn(layout);
    // Without a table copy, the pictures, the line image and the layout built above are released
    // before the screen is refused.
    if (_pOptTab == nullptr) {
        FreeSwitchPictures(pictures);
        FreeObject(imgMnuClearLine);
        ReleaseTwoColumn(layout);
        return RefuseInitialize(form);
    }
    return EndInitialize(form);
}

int frmMenuLock_Release()
{
    // Every way out saves the switches, changed or not.
    if (_pOptTab != nullptr) {
        ReportTableSave(*me, SetTable_SpliceOption(_pOptTab));
    }
    // The save comes before BeginRelease, while the copy is still held.
    BeginRelease(form);
    ReleaseTwoColumn(layout);
    ForgetListRows(mnuLock);   // deleted with the value column
    FreeSwitchPictures(pictures);
    FreeObject(imgMnuClearLine);
    // The copy is freed only after it has been written back above.
    FreeTableCopy(_pOptTab);
    return EndRelease(form);
}

int frmMenuLock_Paint()
{
    return PaintTwoColumnScreen(form, layout);
}

int frmMenuLock_Process()
{
    // Only key-down, menu touches and the cancel push image are hooked; other events get
    // ProcessScreen's handling.
    static constexpr ScreenHooks hooks{
        .KeyDown = winKey_Down, .TouchMenu = TouchMenu, .ppCancelPush = &layout.imgCancelPush};
    return ProcessScreen(form, hooks);
}

namespace {
// Binds the four entry points to the frmMenuLock window slot.
const ScreenRegistrar registrar(&frmMenuLock, frmMenuLock_Initialize, frmMenuLock_Release, frmMenuLock_Paint,
                                frmMenuLock_Process);
}  // namespace
