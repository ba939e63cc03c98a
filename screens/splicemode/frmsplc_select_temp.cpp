#include "screens/splicemode/frmsplc_select_temp.h"

#include <array>

#include "core/appscreens.h"
#include "screens/screenwindows.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guicaption.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/modelist.h"
#include "screens/splicemode/splicelist.h"
#include "store/appparameter.h"

namespace {

GuiWindow** const me = &frmSplcSelectTemp;

constexpr int32_t kTextCaption = 71;

int32_t _lLangType;
APPSPLICE* _pSpliceTemp;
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

// The focused template is chosen (its index in lArgument, result 6). An empty list
// chooses nothing: there is no template to make a mode from.
int ChooseFocused()
{
    const int index = ChooserFocusedIndex(chooser);
    if (index < 0 || index >= _bTempCount) {
        return 0;
    }
    (*me)->lArgument = static_cast<uint32_t>(index);
    return WINDOW_BACK;
}

int touchSelect_Click() { return ChooseFocused(); }
int btnConfirm_Click() { return ChooseFocused(); }
int btnCancel_Click() { return SwitchToWindow(*me, frmSplcEdit); }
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

int frmSplcSelectTemp_Initialize()
{
    if (*me == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    _pSpliceTemp = static_cast<APPSPLICE*>(TakeTableCopy(sizeof(APPSPLICE) * kSpliceTemplateSlots, GetSpliceTemp));
    // Templates in index order up to the first free one; the 80 um templates are
    // listed whatever the machine's mark says.
    std::array<ChooserRow, kSpliceTemplateSlots> rows{};
    _bTempCount = 0;
    for (int i = 0; _pSpliceTemp != nullptr && i < kSpliceTemplateSlots && _pSpliceTemp[i].bModeDefine != 0; ++i) {
        const APPSPLICE& t = _pSpliceTemp[i];
        rows[_bTempCount++] = {StoredText(t.szModeName, sizeof t.szModeName, kModeNameShown),
                               StoredText(t.szNote, sizeof t.szNote, kModeNoteShown)};
    }
    BuildChooser(chooser, me, txtWndCaption, btnCancel_Click, touchSelect_Click,
                 std::span<const ChooserRow>(rows.data(), _bTempCount));
    return EndInitialize(form);
}

int frmSplcSelectTemp_Paint()
{
    BeginPaint(form);
    PaintChooser(chooser);
    return EndPaint(form);
}

int frmSplcSelectTemp_Process()
{
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down, .TouchButton = TouchButton, .TouchMenu = TouchMenu};
    return ProcessScreen(form, hooks);
}

int frmSplcSelectTemp_Release()
{
    BeginRelease(form);
    ReleaseChooser(chooser);
    FreeTableCopy(_pSpliceTemp);
    return EndRelease(form);
}

namespace {
const ScreenRegistrar registrar(&frmSplcSelectTemp, frmSplcSelectTemp_Initialize, frmSplcSelectTemp_Release,
                                frmSplcSelectTemp_Paint, frmSplcSelectTemp_Process);
}  // namespace
