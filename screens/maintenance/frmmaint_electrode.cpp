/*
 * Edits two electrode wear counts held in a heap copy of the MachinePar table, and offers a third
 * row that opens the endurance arc screen. Initialize takes the copy before it builds any value
 * string, because every value is read from it. Keys and touches reach ChangeValue, which moves a
 * count by a step that grows with the hold count. Confirm on a count row, and Release, write the
 * copy back through SaveMaintainTab. The screen has two levels: the tabs, where `rows._bMenuFocus`
 * is 0, and the value rows.
 */
#include "screens/maintenance/frmmaint_electrode.h"

#include <algorithm>
#include <array>

#include "core/appdevice.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/modelist.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "screens/system/settingstabs.h"
#include "screens/workbench/recordscreens.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

// Slot of this screen's window; every handler reads it through `*me`, and null there means the
// window does not exist.
GuiWindow** const me = &frmMaintElectrode;

constexpr int32_t kTextElectrode = 183;
// Rows count from 1 like the menu items, so txtRow and txtValue are indexed with `row - 1`.
enum ElectrodeRow : uint8_t { kRowCaution = 1, kRowWarning = 2, kRowEndurance = 3 };
constexpr size_t kRowCount = 3;
// Text resource ids of the row names, in row order.
constexpr int32_t kRowText[kRowCount] = {184, 185, 449};
// Upper bound of one step, however long a key or touch is held.
constexpr uint32_t kStepMax = 1000;

int32_t _lLangType = 0;
// Comes from TakeTableCopy in Initialize and is freed in Release; while it is null, RowValue gives
// null for every row.
MachinePar* _pMaintainTab = nullptr;
TwoColumnLayout layout{};
ValueRows rows{};
// Grows while a key or a value arrow is held, and starts over on release; ElectrodeStep turns it
// into a step size.
uint8_t _bRepeatCount = 0;
uint8_t touchChanged = 0;
// Row names in the current language, loaded and freed through the form's text hooks.
GuiString* txtRow[kRowCount] = {};
// mnuCaution and mnuWarning, and the empty value of the endurance row.
std::array<GuiString*, kRowCount> txtValue{};

int mnuEnduredArc_Click();

void txtResource_Initialize()
{
    for (size_t i = 0; i < kRowCount; ++i) {
        txtRow[i] = GetTextResource(kRowText[i], kStringSize15, kStringWeightNormal, _lLangType);
    }
}
void txtResource_Release() { FreeObjectArray(txtRow); }

// Ties the window to its status items, key repeat time, language and text hooks; every Begin and
// End call below goes through it.
const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

// Caution maps to lElecWarnCount and warning maps to lElecLimitCount. The endurance row and row 0
// have no value, so they give null.
int32_t* RowValue(uint8_t row)
{
    if (_pMaintainTab == nullptr) {
        return nullptr;
    }
    if (row == kRowCaution) {
        return &_pMaintainTab->lElecWarnCount;
    }
    return row == kRowWarning ? &_pMaintainTab->lElecLimitCount : nullptr;
}

// Gives a new number string for the count, or null for the endurance row; that null is the empty
// value of its cell.
GuiString* ValueText(uint8_t row)
{
    const int32_t* value = RowValue(row);
    return value != nullptr ? TransNumberValue(*value, 0) : nullptr;
}

// When the row has no count, nothing is stepped and only the values are redrawn. This also keeps
// row 0 (no focus) from reaching `txtValue[row - 1]`. Example: at 9995 with a step of 10, an
// increase gives 10000.
int ChangeValue(uint8_t row, bool increase)
{
    if (int32_t* value = RowValue(row)) {
        *value = static_cast<int32_t>(
            StepElectrodeCount(static_cast<uint32_t>(*value), increase, ElectrodeStep(_bRepeatCount)));
        SetSettingsValue(rows, txtValue[row - 1], row, ValueText(row));
    } else {
        RedrawValues(rows);
    }
    return 0;
}

// A touched arrow first gives its row the focus, and then moves that row's count.
int TouchValUp_Click() { return ChangeValue(FocusValueRowFrom(rows, true), true); }
int TouchValDown_Click() { return ChangeValue(FocusValueRowFrom(rows, false), false); }

// Writes the whole copy back and reports the outcome of the save on this window.
void SaveMaintainTab()
{
    if (_pMaintainTab != nullptr) {
        ReportTableSave(*me, SetTable_MachinePar(_pMaintainTab));
    }
}

int mnuEnduredArc_Click() { return SwitchToWindow(*me, frmMaintEnduredArc); }
int touchCancel_Click() { return SwitchToWindow(*me, frmMaintain); }

// 0 when the menu is not built; ChangeValue treats that as a row with no value.
uint8_t FocusedRow() { return rows.pMnu != nullptr ? rows.pMnu->bFocusItem : 0; }

// Leaving the value rows comes first, so at that level Cancel takes two presses to leave the
// screen.
int btnCancel_Click()
{
    if (rows._bMenuFocus != 0) {
        LeaveValueFocus(rows);
        return 0;
    }
    return touchCancel_Click();
}

// A count row saves on Confirm and stays on the screen.
int btnConfirm_Click()
{
    if (rows._bMenuFocus == 0) {
        return TwoColumnKeyConfirm(layout);
    }
    if (FocusedRow() == kRowEndurance) {
        return mnuEnduredArc_Click();
    }
    SaveMaintainTab();
    return 0;
}

int btnUp_Click()
{
    if (rows._bMenuFocus == 0) {
        return TwoColumnKeyUp(layout);
    }
    MoveValueFocus(rows, false);
    return 0;
}

int btnDown_Click()
{
    if (rows._bMenuFocus == 0) {
        return TwoColumnKeyDown(layout);
    }
    MoveValueFocus(rows, true);
    return 0;
}

// LEFT increases and RIGHT decreases, as the arrows stand.
int btnLeft_Click() { return rows._bMenuFocus != 0 ? ChangeValue(FocusedRow(), true) : 0; }

// At tab level, Right enters the value rows instead of changing a count.
int btnRight_Click()
{
    if (rows._bMenuFocus == 0) {
        EnterValueFocus(rows);
        return 0;
    }
    return ChangeValue(FocusedRow(), false);
}

int winKey_Down(uint8_t code)
{
    // Order of the key hooks: cancel, confirm, a hook left empty, up, down, left, right.
    static constexpr ScreenKeyRow row{btnCancel_Click, btnConfirm_Click, nullptr,       btnUp_Click,
                                      btnDown_Click,   btnLeft_Click,    btnRight_Click};
    return CommonKeyDown(*me, row, code);
}

void KeyWord(uint16_t word) { _bRepeatCount = HoldCountAfterKey(_bRepeatCount, word); }

// A touched name or value: at list level the row takes the focus; on the tabs only the
// endurance row shows its band while held. Its release opens the endurance screen at
// either level; the releases of the two count rows do nothing.
int TouchRow(const GuiTouchMsg& msg, GuiMenu* touched)
{
    // `row` is the 1-based item of the touched menu.
    const uint8_t row = TouchedItem(static_cast<const GuiButton*>(msg.pObject), touched);
    const bool onTabs = rows._bMenuFocus == 0;
    if (msg.wState == kTouchDown) {
        // Repeats of a held press do nothing here.
        if (GetTouchRepeat() != 0) {
            return 0;
        }
        SpeakerPutSound(SOUND_TOUCH);
        if (!onTabs) {
            FocusValueRow(rows, row);
        } else if (row == kRowEndurance) {
            DrawListBand(layout, static_cast<uint8_t>(row - 1), true);
            PushSettingsList(*me);
        }
        return 0;
    }
    if (row != kRowEndurance) {
        return 0;
    }
    if (onTabs) {
        DrawListBand(layout, static_cast<uint8_t>(row - 1), false);
        PushSettingsList(*me);
    }
    return mnuEnduredArc_Click();
}

// Every press on the four columns, repeats included, counts towards the hold count;
// every release starts it over.
int TouchMenu(const GuiTouchMsg& msg)
{
    auto* item = static_cast<const GuiButton*>(msg.pObject);
    // The arrow columns keep their own hold logic and share `_bRepeatCount` with the keys.
    if (Match_ButtonInMenu(item, rows.pMnuValLeft) != 0 || Match_ButtonInMenu(item, rows.pMnuValRight) != 0) {
        return HeldValueRowsTouchMenu(rows, msg, _bRepeatCount, touchChanged);
    }
    for (GuiMenu* cells : {rows.pMnu, rows.pMnuVal}) {
        if (Match_ButtonInMenu(item, cells) != 0) {
            _bRepeatCount = HoldCountAfterTouch(_bRepeatCount, msg.wState);
            return TouchRow(msg, cells);
        }
    }
    return 0;
}

const ScreenTab kElectrodeTab[1] = {{kTextElectrode, nullptr}};

}  // namespace

// Comparing with `kElectrodeCountMax - step` keeps `value + step` from running past the cap. For
// example, 9500 + 1000 gives 10000 and 300 - 1000 gives 0. This relies on step not exceeding
// kElectrodeCountMax, which kStepMax ensures.
uint32_t StepElectrodeCount(uint32_t value, bool increase, uint32_t step)
{
    if (increase) {
        return value > kElectrodeCountMax - step ? kElectrodeCountMax : value + step;
    }
    return value < step ? 0 : value - step;
}

uint32_t ElectrodeStep(uint8_t holdCount)
{
    // Caps the acceleration value at 1000.
    return std::min(static_cast<uint32_t>(CalcAccelerationValue(holdCount)), kStepMax);
}

int frmMaintElectrode_Initialize()
{
    if (*me == nullptr) {
        return 0;
    }
    // The hold count is cleared so that a new visit starts at the smallest step.
    BeginInitialize(form);
    _bRepeatCount = 0;
    _pMaintainTab = static_cast<MachinePar*>(TakeTableCopy(sizeof(MachinePar), GetTable_MachinePar));
    const SettingsFrameDesc desc{kTextElectrode, kElectrodeTab, 1, 1, false, touchCancel_Click};
    // The frame is built before the copy is checked, so the refusal path has a frame to release.
    BuildSettingsFrame(layout, desc, me, nullptr, _lLangType);
    if (_pMaintainTab == nullptr) {
        ReleaseSettingsFrame(layout);
        return RefuseInitialize(form);
    }
    ValueRowDesc descs[kRowCount];
    for (size_t i = 0; i < kRowCount; ++i) {
        const auto row = static_cast<uint8_t>(i + 1);
        txtValue[i] = ValueText(row);
        // Only the endurance row gets a click, and it is the only row whose last flag is false.
        descs[i] = ValueRowDesc{txtRow[i], row == kRowEndurance ? mnuEnduredArc_Click : nullptr, nullptr, nullptr,
                                row != kRowEndurance};
    }
    // Touch areas: the Cancel corner and the four columns of the rows; the tab column
    // has none.
    if (layout.btnTouchCancel != nullptr) {
        AddTouchMap_ButtonEx(layout.btnTouchCancel, kTouchIdCancel, ScreenTouchpad());
    }
    BuildSettingsValueRows(rows, layout, me, descs, txtValue, TouchValUp_Click, TouchValDown_Click);
    RegisterValueCellsTouch(rows);
    // The endurance row has no arrows; its value cell opens the endurance screen too.
    for (GuiMenu* arrows : {rows.pMnuValLeft, rows.pMnuValRight}) {
        // Item 3 of each arrow column loses its images, so that row shows no arrows.
        if (GuiButton* item = MenuItemAt(arrows, kRowEndurance)) {
            item->pImage = nullptr;
            item->pPushImage = nullptr;
        }
    }
    if (GuiButton* cell = MenuItemAt(rows.pMnuVal, kRowEndurance)) {
        cell->Click = mnuEnduredArc_Click;
    }
    return EndInitialize(form);
}

int frmMaintElectrode_Release()
{
    // Every way out stores the counts.
    SaveMaintainTab();
    BeginRelease(form);
    ReleaseSettingsValueRows(rows);
    ReleaseSettingsFrame(layout);
    // The value strings are owned here; the endurance slot may be null.
    for (GuiString*& text : txtValue) {
        FreeObject(text);
    }
    FreeTableCopy(_pMaintainTab);
    return EndRelease(form);
}

int frmMaintElectrode_Paint()
{
    BeginPaint(form);
    PaintTwoColumn(layout);
    // The rows are painted over the frame, so the frame goes first.
    PaintValueRows(rows);
    return EndPaint(form);
}

int frmMaintElectrode_Process()
{
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down, .KeyWord = KeyWord, .TouchMenu = TouchMenu,
                                       .ppCancelPush = &layout.imgCancelPush};
    return ProcessScreen(form, hooks);
}

namespace {
// Registers the four handlers against this screen's window slot when the program starts.
const ScreenRegistrar registrar(&frmMaintElectrode, frmMaintElectrode_Initialize, frmMaintElectrode_Release,
                                frmMaintElectrode_Paint, frmMaintElectrode_Process);
}  // namespace
