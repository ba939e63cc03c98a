#include "screens/splicemode/frmoption.h"

#include <algorithm>
#include <cstddef>

#include "core/appscreens.h"
#include "screens/screenwindows.h"
#include "core/apptext.h"
#include "gui/guibutton.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "screens/screenform.h"
#include "screens/splicemode/optionpage.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

GuiWindow** const me = &frmOption;

constexpr int32_t kTextCaption = 87;
constexpr int kSwitches = 4;
constexpr int kRows = 6;
// The last row shows its band under a press also while the tabs hold the keys.
constexpr uint8_t kBandRowOnTabs = 6;

int32_t _lLangType = 0;
APPTABLE_OPTION* _pOptTab = nullptr;
// The table as the page found it: its four option words are the start values.
APPTABLE_OPTION _startOpt{};
TwoColumnLayout layout{};
SwitchPictures pictures;
GuiString* txtHeatMode = nullptr;
GuiString* txtCheckFiber = nullptr;
GuiString* txtRow[kRows] = {};
GuiButton* mnuValue[kSwitches] = {};

// The four switches in row order: their label and their word of the option table.
struct OptionSwitch {
    int32_t lText;
    int32_t APPTABLE_OPTION::*pField;
};
constexpr int32_t kTextAutoStart = 88;
constexpr int32_t kTextPauseOne = 89;
constexpr int32_t kTextPauseTwo = 90;
constexpr int32_t kTextRealign = 114;
constexpr OptionSwitch kSwitchTable[kSwitches] = {
    {kTextAutoStart, &APPTABLE_OPTION::lEnableAutoStart},
    {kTextPauseOne, &APPTABLE_OPTION::lEnablePauseOne},
    {kTextPauseTwo, &APPTABLE_OPTION::lEnablePauseTwo},
    {kTextRealign, &APPTABLE_OPTION::lOthPauseRealign},
};
constexpr int32_t kTextIgnore = 94;
constexpr int32_t kTextImage = 104;
constexpr int32_t kTextCheckFiber = 347;

constexpr ScreenText kTexts[] = {
    {&txtHeatMode, kTextHeatMode, kStringSize15, kStringWeightNormal},
    {&txtCheckFiber, kTextCheckFiber, kStringSize15, kStringWeightNormal},
    {&txtRow[0], kTextAutoStart, kStringSize15, kStringWeightNormal},
    {&txtRow[1], kTextPauseOne, kStringSize15, kStringWeightNormal},
    {&txtRow[2], kTextPauseTwo, kStringSize15, kStringWeightNormal},
    {&txtRow[3], kTextRealign, kStringSize15, kStringWeightNormal},
    {&txtRow[4], kTextIgnore, kStringSize15, kStringWeightNormal},
    {&txtRow[5], kTextImage, kStringSize15, kStringWeightNormal},
};

void txtResource_Initialize() { LoadScreenTexts(kTexts, _lLangType); }
void txtResource_Release() { FreeScreenTexts(kTexts); }

const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

bool SwitchOn(int i) { return _pOptTab->*kSwitchTable[i].pField != 0; }

void ShowSwitch(int i) { ShowSwitchCell(mnuValue[i], pictures, SwitchOn(i)); }

// A stored word other than 0 shows on; toggling writes 0 or 1 into the whole word.
int ToggleSwitch(int i)
{
    int32_t& word = _pOptTab->*kSwitchTable[i].pField;
    word = word == 0 ? 1 : 0;
    ShowSwitch(i);
    return 0;
}

int mnuAuto_Click() { return ToggleSwitch(0); }
int mnuPause1_Click() { return ToggleSwitch(1); }
int mnuPause2_Click() { return ToggleSwitch(2); }
int mnuRealign_Click() { return ToggleSwitch(3); }
constexpr GuiHandler kSwitchClick[kSwitches] = {mnuAuto_Click, mnuPause1_Click, mnuPause2_Click, mnuRealign_Click};

int mnuIgnore_Click() { return SwitchToWindow(*me, frmOptIgnore); }
int mnuImage_Click() { return SwitchToWindow(*me, frmOptImage); }

int touchCancel_Click() { return SwitchToWindow(*me, frmRootmenu); }

void SaveOptions() { ReportTableSave(*me, SetTable_SpliceOption(_pOptTab)); }

// On the rows CONFIRM runs the value cell (a toggle or a sub-page) and saves the
// table at once.
int winKey_Down(uint8_t code) { return TwoColumnValuePageKey(layout, code, frmRootmenu, SaveOptions); }

int TouchMenu(const GuiTouchMsg& msg) { return TwoColumnValueTouch(layout, msg, kBandRowOnTabs); }

}  // namespace

int frmOption_Initialize()
{
    if (*me == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    _pOptTab = static_cast<APPTABLE_OPTION*>(TakeTableCopy(sizeof(APPTABLE_OPTION), GetTable_SpliceOption));
    if (_pOptTab == nullptr) {
        return RefuseInitialize(form);
    }
    _startOpt = *_pOptTab;
    const TwoColumnDesc desc{kTextCaption, kSpliceGroupTabs, kTabSpliceOption, true, touchCancel_Click};
    BuildTwoColumn(layout, desc, me, _lLangType);
    LoadSwitchPictures(pictures);
    // Labels: the switches' labels do nothing; the two links open their pages.
    for (int i = 0; i < kSwitches; ++i) {
        _MenuItemAdd(nullptr, txtRow[i], nullptr, layout.pMnu);
    }
    GuiFont* linkFont = GetFontObject("_TXT_ACT");
    constexpr GuiHandler kLinkClick[] = {mnuIgnore_Click, mnuImage_Click};
    for (int i = 0; i < 2; ++i) {
        if (GuiButton* item = _MenuItemAdd(nullptr, txtRow[kSwitches + i], kLinkClick[i], layout.pMnu)) {
            item->pPushFont = linkFont;
        }
    }
    for (int i = 0; i < kSwitches; ++i) {
        GuiImage* face = SwitchOn(i) ? pictures.on : pictures.off;
        mnuValue[i] = _MenuItemAdd(face, nullptr, kSwitchClick[i], layout.pMnuVal);
        ShowSwitch(i);
    }
    _MenuItemAdd(nullptr, nullptr, mnuIgnore_Click, layout.pMnuVal);
    _MenuItemAdd(nullptr, nullptr, mnuImage_Click, layout.pMnuVal);
    FinishTwoColumn(layout);
    return EndInitialize(form);
}

// Every way out saves the table, changed or not: a touched switch is kept here.
int frmOption_Release()
{
    if (_pOptTab != nullptr) {
        ReportTableSave(*me, SetTable_SpliceOption(_pOptTab));
    }
    BeginRelease(form);
    ReleaseTwoColumn(layout);
    ForgetListRows(mnuValue);   // deleted with the value column
    FreeSwitchPictures(pictures);
    FreeTableCopy(_pOptTab);
    return EndRelease(form);
}

int frmOption_Paint() { return PaintTwoColumnScreen(form, layout); }

int frmOption_Process()
{
    static constexpr ScreenHooks hooks{
        .KeyDown = winKey_Down, .TouchMenu = TouchMenu, .ppCancelPush = &layout.imgCancelPush};
    return ProcessScreen(form, hooks);
}

int frmoption::SaveParChanged(int code)
{
    if (_pOptTab == nullptr) {
        return code;
    }
    const bool changed = std::any_of(std::begin(kSwitchTable), std::end(kSwitchTable), [](const OptionSwitch& sw) {
        return _pOptTab->*sw.pField != _startOpt.*sw.pField;
    });
    return SaveOptionCopyIfChanged(_pOptTab, changed, code);
}

// The page has no check-fibre row, so only the copy changes.
int frmoption::mnuCheckFiber_Click()
{
    if (_pOptTab != nullptr) {
        _pOptTab->bCheckFiber = _pOptTab->bCheckFiber == 0 ? 1 : 0;
    }
    return 0;
}

namespace {
const ScreenRegistrar registrar(&frmOption, frmOption_Initialize, frmOption_Release, frmOption_Paint,
                                frmOption_Process);
}  // namespace
