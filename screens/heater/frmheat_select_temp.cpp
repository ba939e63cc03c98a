#include "screens/heater/frmheat_select_temp.h"

#include <array>

#include "core/appscreens.h"
#include "screens/screenwindows.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guicaption.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/heater/heaterlist.h"
#include "screens/modelist.h"
#include "store/appparameter.h"

namespace {

GuiWindow** const me = &frmHeatSelectTemp;

constexpr int32_t kTextCaption = 85;

int32_t _lLangType;
HeaterModeRecord* _pHeaterTemp;
uint8_t _bTempCount;
GuiString* txtWndCaption;
ChooserList chooser;

const ScreenText kTexts[] = {{&txtWndCaption, kTextCaption, kStringSize15, kStringWeightNormal}};

void txtResource_Initialize()
{
    LoadScreenTexts(kTexts, _lLangType);
    if (chooser.layout.pCap != nullptr) {
        chooser.layout.pCap->pString = txtWndCaption;
    }
}
void txtResource_Release() { FreeScreenTexts(kTexts); }

const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

// Accepts the focused template. An empty list accepts nothing: there is no template
// to make a mode from.
int Accept()
{
    const int index = ChooserFocusedIndex(chooser);
    if (index < 0 || index >= _bTempCount) {
        return 0;
    }
    (*me)->lArgument = static_cast<uint32_t>(index);
    return WINDOW_BACK;
}

int touchSelect_Click() { return Accept(); }
int btnCancel_Click() { return SwitchToWindow(*me, frmHeatEdit); }
int btnConfirm_Click() { return Accept(); }
int touchUp_Click() { return ChooserMove(chooser, false); }
int touchDown_Click() { return ChooserMove(chooser, true); }

int winKey_Down(uint8_t code)
{
    static constexpr ScreenKeyRow row{btnCancel_Click, btnConfirm_Click, nullptr, touchUp_Click,
                                      touchDown_Click, nullptr,          nullptr};
    return CommonKeyDown(*me, row, code);
}

int TouchMenu(const GuiTouchMsg& msg) { return ChooserTouchMenu(chooser, msg); }
int TouchButton(const GuiTouchMsg& msg) { return StandardTouchButton(msg, *me, nullptr); }

}  // namespace

int frmHeatSelectTemp_Initialize()
{
    if (*me == nullptr) {
        return 0;
    }
    _bTempCount = 0;
    BeginInitialize(form);
    _pHeaterTemp = static_cast<HeaterModeRecord*>(
        TakeTableCopy(sizeof(HeaterModeRecord) * kHeaterTemplateSlots, GetHeaterTemp));
    std::array<ChooserRow, kHeaterTemplateSlots> rows{};
    while (_pHeaterTemp != nullptr && _bTempCount < kHeaterTemplateSlots &&
           _pHeaterTemp[_bTempCount].bModeDefine != 0) {
        const HeaterModeRecord& t = _pHeaterTemp[_bTempCount];
        rows[_bTempCount] = {StoredText(t.szModeName, sizeof t.szModeName, kModeNameShown),
                             StoredText(t.szNote, sizeof t.szNote, kModeNoteShown)};
        ++_bTempCount;
    }
    BuildChooser(chooser, me, txtWndCaption, btnCancel_Click, touchSelect_Click,
                 std::span<const ChooserRow>(rows.data(), _bTempCount));
    return EndInitialize(form);
}

int frmHeatSelectTemp_Paint()
{
    BeginPaint(form);
    PaintChooser(chooser);
    return EndPaint(form);
}

int frmHeatSelectTemp_Process()
{
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down, .TouchButton = TouchButton, .TouchMenu = TouchMenu};
    return ProcessScreen(form, hooks);
}

int frmHeatSelectTemp_Release()
{
    BeginRelease(form);
    ReleaseChooser(chooser);
    FreeTableCopy(_pHeaterTemp);
    return EndRelease(form);
}

namespace {
const ScreenRegistrar registrar(&frmHeatSelectTemp, frmHeatSelectTemp_Initialize, frmHeatSelectTemp_Release,
                                frmHeatSelectTemp_Paint, frmHeatSelectTemp_Process);
}  // namespace
