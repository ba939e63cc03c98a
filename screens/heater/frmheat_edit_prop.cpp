/*
 * Edits one heater mode slot. Initialize takes copies of the mode and template tables and picks
 * the slot from the window argument; a free slot is first filled from a template chosen in a modal
 * window, and without a choice the editor refuses to open. The page shows six value rows, or seven
 * when the mode carries the preheat mark, and each value handler changes the copy and rebuilds
 * only that row's string. The template, name and note rows open modal sub-windows, after which the
 * whole page is rebuilt from the copy. CONFIRM writes the slot and reprograms the heater; Release
 * writes it too when _bKeyFlag is set, then frees the strings and the copies.
 */
#include "screens/heater/frmheat_edit_prop.h"

#include <array>
#include <cstring>
#include <ctime>
#include <string>

#include "core/appdevice.h"
#include "core/appscreens.h"
#include "screens/screenwindows.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guicaption.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/heater/frminfo_text_edit.h"
#include "screens/heater/heaterlist.h"
#include "screens/modelist.h"
#include "screens/screenform.h"
#include "screens/workbench/recordscreens.h"
#include "store/appparameter.h"

namespace {

GuiWindow** const me = &frmHeatEditProp;

constexpr int32_t kTextCaption = 77;
// Bits of byte 0: which of the first three rows may be changed.
constexpr uint8_t kRowTemplate = 0x01;
constexpr uint8_t kRowName = 0x02;
constexpr uint8_t kRowNote = 0x04;
// Heat kind values; a stored value that is neither shows as "long", and the first toggle makes it
// kTubeLong.
constexpr uint8_t kTubeShort = 2;
constexpr uint8_t kTubeLong = 3;
// Limits of the values (degC, s).
constexpr int kHeatTempMin = 130, kHeatTempMax = 230;
constexpr int kHeatTimeMin = 8, kHeatTimeMax = 900;
constexpr int kCoolTimeMax = 180;
constexpr int kPreheatTempMax = 160;
// Character limits handed to the text keyboard for the name and note rows.
constexpr uint32_t kNameLimit = 7;
constexpr uint32_t kNoteLimit = 15;

constexpr ValueRowsGeometry kGeometry{70, 288, 240};

int32_t _lLangType;
// Copies of the whole mode table and template table, taken in Initialize and freed in Release or
// on a refused open.
HeaterModeRecord* _pHeaterMode;
HeaterModeRecord* _pHeaterTemp;
// Index into the mode copy, 0-based; the store numbers its slots from 1.
int _slot;
// Hold count of the pressed key or touch, which sets the step size in Stepped.
uint8_t _bRepeatCount;
// Step direction: nonzero raises the value, zero lowers it.
uint8_t _bLeftRight;
uint8_t _bKeyFlag;
// Set once the preheat temperature has been changed, so CONFIRM asks for the preheat values to be
// loaded as well.
uint8_t _bPreHeatTempFlag;

ValueRows rows;
GuiString* txtWndCaption;
// Row labels in row order, matching the value strings.
GuiString* txtLabels[7];
// Value strings: template, name, note, tube, temperature, heating time, preheat.
std::array<GuiString*, 7> values;

// The caption and seven labels, loaded in the current language from their text numbers.
const ScreenText kTexts[] = {
    {&txtWndCaption, kTextCaption, kStringSize15, kStringWeightNormal},
    {&txtLabels[0], 32, kStringSize15, kStringWeightNormal},
    {&txtLabels[1], 33, kStringSize15, kStringWeightNormal},
    {&txtLabels[2], 34, kStringSize15, kStringWeightNormal},
    {&txtLabels[3], 81, kStringSize15, kStringWeightNormal},
    {&txtLabels[4], 82, kStringSize15, kStringWeightNormal},
    {&txtLabels[5], 83, kStringSize15, kStringWeightNormal},
    {&txtLabels[6], 298, kStringSize15, kStringWeightNormal},
};

void txtResource_Initialize()
{
    LoadScreenTexts(kTexts, _lLangType);
    // The caption string is attached only when the layout's caption item exists.
    if (rows.layout.pCap != nullptr) {
        rows.layout.pCap->pString = txtWndCaption;
    }
}
void txtResource_Release() { FreeScreenTexts(kTexts); }

const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

// Valid only between a successful Initialize and Release, while the copy and _slot are set.
HeaterModeRecord& Mode() { return _pHeaterMode[_slot]; }
bool HasPreheat() { return Mode().bPreheatMark == kPreheatMark; }

// A number and its unit: "190" then degC as the codes 0xBA 'C', or " sec".
GuiString* NumberString(int value, bool temperature)
{
    const std::string digits = std::to_string(value);
    // The array starts zeroed, so the codes after the last one written end the string; at most 11
    // digits plus 3 unit codes leave room in 16.
    std::array<uint16_t, 16> codes{};
    size_t n = 0;
    for (char c : digits) {
        // E.g. a temperature of 190 gives the codes '1', '9', '0', 0xBA, 'C'; a time of 30 gives
        // "30sec".
        codes[n++] = static_cast<uint8_t>(c);
    }
    if (temperature) {
        codes[n++] = 0xBA;
        codes[n++] = 'C';
    } else {
        for (char c : std::string_view("sec")) {
            codes[n++] = static_cast<uint8_t>(c);
        }
    }
    return CreateStringDirect(codes.data(), kStringSize15, kStringWeightNormal);
}

GuiString* TextString(std::string_view text)
{
    // The text is copied into a std::string so c_str gives a terminated string even when the view
    // taken from a stored field has none.
    const std::string bounded(text);
    return StrAsciiTrans(bounded.c_str(), kStringSize15, kStringWeightNormal);
}

GuiString* MakeValue(size_t row)
{
    const HeaterModeRecord& m = Mode();
    switch (row) {
    // The template name may fill its field up to one byte short of its size.
    case 0: return TextString(StoredText(m.szTemplateName, sizeof m.szTemplateName, sizeof m.szTemplateName - 1));
    case 1: return TextString(StoredText(m.szModeName, sizeof m.szModeName, kNameLimit));
    case 2: return TextString(StoredText(m.szNote, sizeof m.szNote, kNoteLimit));
    case 3: return TextString(m.bHeatKind == kTubeShort ? "short" : "long");
    case 4: return NumberString(m.wHeatTemp, true);
    case 5: return NumberString(m.wHeatTime, false);
    default: return NumberString(m.bPreheatTemp, true);
    }
}

// A changed value: its string built anew and put into its value item.
void RebuildValue(size_t row)
{
    FreeObject(values[row]);
    values[row] = MakeValue(row);
    // Value items are counted from 1, so row r's string goes into item r+1; without a value menu
    // nothing is updated.
    int item = 1;
    for (GuiQueueNode* node = rows.pMnuVal != nullptr ? rows.pMnuVal->pItemList : nullptr; node != nullptr;
         node = node->pNext, ++item) {
        if (item == static_cast<int>(row) + 1) {
            static_cast<GuiButton*>(node->pObject)->pString = values[row];
        }
    }
}

// The step comes from the hold count and is capped at 10 in StepHeaterValue.
int Stepped(int value, int min, int max) { return StepHeaterValue(value, _bRepeatCount, _bLeftRight != 0, min, max); }

int mnuHeaterTemp_Click()
{
    Mode().wHeatTemp = static_cast<uint16_t>(Stepped(Mode().wHeatTemp, kHeatTempMin, kHeatTempMax));
    RebuildValue(4);
    return 0;
}

int mnuHeaterTime_Click()
{
    Mode().wHeatTime = static_cast<uint16_t>(Stepped(Mode().wHeatTime, kHeatTimeMin, kHeatTimeMax));
    RebuildValue(5);
    return 0;
}

int mnuPreheatTemp_Click()
{
    Mode().bPreheatTemp = static_cast<uint8_t>(Stepped(Mode().bPreheatTemp, 0, kPreheatTempMax));
    _bPreHeatTempFlag = 1;
    RebuildValue(6);
    return 0;
}

// The cooling time has no row; kept with the other value handlers.
[[maybe_unused]] int mnuCoolingTime_Click()
{
    Mode().wCoolTime = static_cast<uint16_t>(Stepped(Mode().wCoolTime, 0, kCoolTimeMax));
    return 0;
}

int mnuHeaterContrl_Click()
{
    // Short becomes long and anything else becomes short.
    Mode().bHeatKind = Mode().bHeatKind == kTubeLong ? kTubeShort : kTubeLong;
    RebuildValue(3);
    return 0;
}

void BuildRows();
void RegisterTouch() { RegisterValueRowsTouch(rows); }

void FreeValues()
{
    for (GuiString*& value : values) {
        FreeObject(value);
    }
}

// Everything built again from the copy after a sub-window, and the whole screen drawn.
void RefreshWindow()
{
    // The lambda frees the old value strings and builds the rows again from the copy, so changes
    // made in the sub-window show.
    RedrawPropertyPage(rows, *me, [] {
        FreeValues();
        BuildRows();
    });
}

// A sub-window's way out that leaves the editor as well: the reset key and the
// automatic power-off.
int PassOn(int result) { return result == WINDOW_WORKBENCH || result == WINDOW_SHUTDOWN ? result : 0; }

// A template copied over the mode; its number, and whether it is current, stay the
// slot's own.
void ApplyTemplate(int index, bool keepIdentity)
{
    HeaterModeRecord& m = Mode();
    // The slot's own number and current flag are saved before the template overwrites the whole
    // record.
    const uint8_t index4 = m.bModeIndex;
    const uint8_t active = m.bModeActive;
    m = _pHeaterTemp[index];
    // A mode made from a template has its template, name and note rows unlocked and is not locked.
    m.bRowMask |= kRowTemplate | kRowName | kRowNote;
    m.bModeLock = 0;
    // For a new mode the number is set to the 0-based slot; e.g. slot 4 gets number 4 while the
    // store writes it as slot 5.
    m.bModeIndex = keepIdentity ? index4 : static_cast<uint8_t>(_slot);
    // A new mode is never current: the store keeps exactly one current mode.
    m.bModeActive = keepIdentity ? active : 0;
}

// The chooser's answer as a template index, or -1 when it names none in use.
int ChosenTemplate(int result)
{
    // Only templates whose define byte is nonzero count as a choice.
    return ChosenTemplateIndex(result, frmHeatSelectTemp, kHeaterTemplateSlots,
                               [](int32_t index) { return _pHeaterTemp[index].bModeDefine != 0; });
}

int mnuHeatTemplate_Click()
{
    // With the row's bit clear the row is locked and the click does nothing.
    if ((Mode().bRowMask & kRowTemplate) == 0) {
        return 0;
    }
    const ModalCaller caller{me, true, nullptr, nullptr};
    const int result = RunModalSubWindow(caller, frmHeatSelectTemp);
    if (const int index = ChosenTemplate(result); index >= 0) {
        ApplyTemplate(index, true);
    }
    // The page is rebuilt and its touch map registered again whatever the answer, since the
    // sub-window took over the screen.
    RefreshWindow();
    RegisterTouch();
    return PassOn(result);
}

int EditText(uint8_t rowBit, uint32_t limit, char* field)
{
    if ((Mode().bRowMask & rowBit) == 0) {
        return 0;
    }
    const ModalCaller caller{me, true, nullptr, nullptr};
    const int result = RunTextEdit(caller, limit, field);
    RefreshWindow();
    RegisterTouch();
    return PassOn(result);
}

// The keyboard writes limit characters and a terminator, inside the 8- and 16-byte fields.
int mnuModeName_Click() { return EditText(kRowName, kNameLimit, Mode().szModeName); }
int mnuModeNote_Click() { return EditText(kRowNote, kNoteLimit, Mode().szNote); }

int TouchValUp_Click() { return StepPropertyRow(rows, _bLeftRight, true); }
int TouchValDown_Click() { return StepPropertyRow(rows, _bLeftRight, false); }

void BuildRows()
{
    // The first three rows open sub-windows for every action; the tube row toggles on a click and
    // steps with the touch arrows; the numeric rows have no touch handlers of their own.
    const ValueRowDesc descs[] = {
        {txtLabels[0], mnuHeatTemplate_Click, mnuHeatTemplate_Click, mnuHeatTemplate_Click, false},
        {txtLabels[1], mnuModeName_Click, mnuModeName_Click, mnuModeName_Click, false},
        {txtLabels[2], mnuModeNote_Click, mnuModeNote_Click, mnuModeNote_Click, false},
        {txtLabels[3], mnuHeaterContrl_Click, TouchValUp_Click, TouchValDown_Click, false},
        {txtLabels[4], mnuHeaterTemp_Click, nullptr, nullptr, true},
        {txtLabels[5], mnuHeaterTime_Click, nullptr, nullptr, true},
        {txtLabels[6], mnuPreheatTemp_Click, nullptr, nullptr, true},
    };
    // The preheat row is built only when the mode has the preheat mark.
    const size_t count = HasPreheat() ? 7 : 6;
    for (size_t i = 0; i < count; ++i) {
        values[i] = MakeValue(i);
    }
    BuildValueRows(rows, me, kGeometry, std::span<const ValueRowDesc>(descs, count),
                   std::span<GuiString* const>(values.data(), count), TouchValUp_Click, TouchValDown_Click);
}

// Writes the mode and loads the heater from the current mode.
void SaveMode(bool preheatValues)
{
    // The heater is programmed even when the write fails; ReportTableSave reports the failure.
    ReportTableSave(*me, WriteMode_Heater(static_cast<uint8_t>(_slot + 1), &Mode()));
    ProgramHeaterAfterEdit(preheatValues);
}

int btnCancel_Click() { return PropertyPageCancel(rows, *me, frmHeatEdit); }
int btnConfirm_Click()
{
    SaveMode(_bPreHeatTempFlag != 0);
    return 0;
}
int btnUp_Click()
{
    // Focus moves only while the value menu holds it.
    if (rows._bMenuFocus != 0) {
        MoveValueFocus(rows, false);
    }
    return 0;
}
int btnDown_Click()
{
    if (rows._bMenuFocus != 0) {
        MoveValueFocus(rows, true);
    }
    return 0;
}
int btnLeft_Click() { return PropertyPageLeft(rows, TouchValUp_Click); }
int btnRight_Click() { return PropertyPageRight(rows, TouchValDown_Click); }

int winKey_Down(uint8_t code)
{
    static constexpr ScreenKeyRow row{btnCancel_Click, btnConfirm_Click, nullptr,       btnUp_Click,
                                      btnDown_Click,   btnLeft_Click,    btnRight_Click};
    return CommonKeyDown(*me, row, code);
}

void KeyWord(uint16_t word) { _bRepeatCount = HoldCountAfterKey(_bRepeatCount, word); }

int TouchMenu(const GuiTouchMsg& msg) { return HeldValueRowsTouchMenu(rows, msg, _bRepeatCount, _bKeyFlag); }

int TouchButton(const GuiTouchMsg& msg)
{
    // The hold count follows the touch state before the button is handled.
    _bRepeatCount = HoldCountAfterTouch(_bRepeatCount, msg.wState);
    return StandardTouchButton(msg, *me, nullptr);
}

void FreeCopies()
{
    FreeTableCopy(_pHeaterMode);
    FreeTableCopy(_pHeaterTemp);
}

}  // namespace

// Clamps instead of overstepping: e.g. a step of 10 from 225 toward a maximum of 230 gives 230,
// and from 135 toward a minimum of 130 gives 130.
int StepHeaterValue(int value, uint8_t holdCount, bool increase, int min, int max)
{
    constexpr int32_t kStepMax = 10;
    const int s = std::min(CalcAccelerationValue(holdCount), kStepMax);
    if (increase) {
        return value > max - s ? max : value + s;
    }
    return value < min + s ? min : value - s;
}

int frmHeatEditProp_Initialize()
{
    GuiWindow* w = *me;
    if (w == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    _bRepeatCount = 0;
    _bLeftRight = 0;
    _bKeyFlag = 0;
    _bPreHeatTempFlag = 0;
    rows = ValueRows{};
    _pHeaterTemp = static_cast<HeaterModeRecord*>(
        TakeTableCopy(sizeof(HeaterModeRecord) * kHeaterTemplateSlots, GetHeaterTemp));
    _pHeaterMode = static_cast<HeaterModeRecord*>(
        TakeTableCopy(sizeof(HeaterModeRecord) * kHeaterModeSlots, GetHeaterMode));
    // The edit list passes the focused row's slot as the window argument.
    _slot = static_cast<int32_t>(w->lArgument);
    // Missing copies or a slot outside the table refuse the open, with both copies freed first.
    if (_pHeaterMode == nullptr || _pHeaterTemp == nullptr || _slot < 0 || _slot >= kHeaterModeSlots) {
        FreeCopies();
        return RefuseInitialize(form);
    }
    if (Mode().bModeDefine == 0) {
        // A free slot is first made from a template; without one the editor does
        // not open and the loop returns to the list.
        const ModalCaller caller{me, false, nullptr, nullptr};
        const int index = ChosenTemplate(RunModalSubWindow(caller, frmHeatSelectTemp));
        // The template chooser ran during Initialize, so the active window is set back to this
        // one.
        WND_ACTIVE = w;
        if (index < 0) {
            FreeCopies();
            return RefuseInitialize(form);
        }
        ApplyTemplate(index, false);
    }
    // The page frame comes first; the rows are built into it, then their touch areas registered.
    BuildPropertyPage(rows, w, txtWndCaption, btnCancel_Click);
    BuildRows();
    RegisterTouch();
    return EndInitialize(form);
}

int frmHeatEditProp_Paint() { return PaintPropertyPage(form, rows); }

int frmHeatEditProp_Process()
{
    static constexpr ScreenHooks hooks{
        .KeyDown = winKey_Down, .KeyWord = KeyWord, .TouchButton = TouchButton, .TouchMenu = TouchMenu};
    return ProcessScreen(form, hooks);
}

int frmHeatEditProp_Release()
{
    // A pending change is written before Release frees the copy that Mode() reads.
    if (_bKeyFlag != 0 && _pHeaterMode != nullptr) {
        SaveMode(false);
    }
    BeginRelease(form);
    ReleasePropertyPage(rows);
    FreeValues();
    FreeCopies();
    return EndRelease(form);
}

namespace {
const ScreenRegistrar registrar(&frmHeatEditProp, frmHeatEditProp_Initialize, frmHeatEditProp_Release,
                                frmHeatEditProp_Paint, frmHeatEditProp_Process);
}  // namespace
