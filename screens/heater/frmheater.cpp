/*
 * Shows the heater menu as a two-column page with one tab and three rows, each row switching this
 * window to the select, edit or delete screen. Initialize builds the shared layout, Paint draws
 * it, and Process reads it for keys, menu touches and the pushed cancel picture. Cancel and the
 * page's key handling both lead back to the root menu.
 */
#include "screens/heater/frmheater.h"

#include <iterator>

#include "core/appscreens.h"
#include "screens/screenwindows.h"
#include "core/apptext.h"
#include "gui/guibutton.h"
#include "gui/guifont.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "screens/heater/heaterlist.h"
#include "screens/screenform.h"

namespace {

GuiWindow** const me = &frmHeater;

int32_t _lLangType = 0;
TwoColumnLayout layout{};
GuiString* txtMnuSelect = nullptr;
GuiString* txtMnuEdit = nullptr;
GuiString* txtMnuDelete = nullptr;
GuiButton* mnuRow[3] = {};

constexpr ScreenText kTexts[] = {
    {&txtMnuSelect, kTextHeatSelect, kStringSize15, kStringWeightNormal},
    {&txtMnuEdit, kTextHeatEdit, kStringSize15, kStringWeightNormal},
    {&txtMnuDelete, kTextHeatDelete, kStringSize15, kStringWeightNormal},
};

int mnuSelect_Click() { return SwitchToWindow(*me, frmHeatSelect); }
int mnuEdit_Click() { return SwitchToWindow(*me, frmHeatEdit); }
int mnuDelete_Click() { return SwitchToWindow(*me, frmHeatDelete); }
constexpr ListRow kRows[] = {
    {&txtMnuSelect, mnuSelect_Click}, {&txtMnuEdit, mnuEdit_Click}, {&txtMnuDelete, mnuDelete_Click}};

// Loads the three row texts in the current language, then relinks the rows so the buttons in
// mnuRow use the strings just loaded.
void txtResource_Initialize()
{
    LoadScreenTexts(kTexts, _lLangType);
    RelinkListRows(kRows, mnuRow);
}
void txtResource_Release() { FreeScreenTexts(kTexts); }

const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

// The only tab is this page itself, so touching it does nothing.
int touchHeatMode_Click() { return 0; }
constexpr ScreenTab kTabs[] = {{kTextHeatMode, touchHeatMode_Click}};

int touchCancel_Click() { return SwitchToWindow(*me, frmRootmenu); }

int winKey_Down(uint8_t code) { return TwoColumnPageKey(layout, code, frmRootmenu); }

int TouchMenu(const GuiTouchMsg& msg) { return TwoColumnTouchMenu(layout, msg); }

}  // namespace

int frmHeater_Initialize()
{
    // Without a created window there is nothing to build, and 0 is returned before the form is
    // started.
    if (*me == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    const TwoColumnDesc desc{kTextHeatMode, kTabs, 1, false, touchCancel_Click};
    BuildTwoColumn(layout, desc, me, _lLangType);
    AddListRows(layout, kRows, mnuRow);
    FinishTwoColumn(layout);
    return EndInitialize(form);
}

int frmHeater_Release()
{
    // Undoes Initialize: the layout is released first, then the row buttons are forgotten, before
    // the form ends.
    BeginRelease(form);
    ReleaseTwoColumn(layout);
    ForgetListRows(mnuRow);
    return EndRelease(form);
}

int frmHeater_Paint() { return PaintTwoColumnScreen(form, layout); }

int frmHeater_Process()
{
    static constexpr ScreenHooks hooks{
        .KeyDown = winKey_Down, .TouchMenu = TouchMenu, .ppCancelPush = &layout.imgCancelPush};
    return ProcessScreen(form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmHeater, frmHeater_Initialize, frmHeater_Release, frmHeater_Paint,
                                frmHeater_Process);
}  // namespace
