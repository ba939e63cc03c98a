#include "screens/splicemode/splicelist.h"

#include <algorithm>
#include <array>

#include "core/appscreens.h"
#include "screens/screenwindows.h"
#include "core/appwindow.h"
#include "gui/guimenu.h"
#include "store/appparameter.h"

bool Is80umTemplate(uint8_t templateIndex)
{
    return templateIndex == kTemplate80umA || templateIndex == kTemplate80umB;
}

bool IsHiddenSpliceMode(const APPSPLICE& mode, uint8_t bMark80um)
{
    return mode.bModeDefine != 0 && bMark80um == 0 && Is80umTemplate(mode.bTemplateIndex);
}

bool IsShownSpliceMode(const APPSPLICE& mode, uint8_t bMark80um)
{
    return mode.bModeDefine != 0 && !IsHiddenSpliceMode(mode, bMark80um);
}

int GetLastSplcModeIndex(const APPSPLICE* modes, uint8_t& bMark80um)
{
    bMark80um = GetTable_80umMark() == k80umAllowed ? 1 : 0;
    if (modes == nullptr) {
        return -1;
    }
    for (int slot = kSpliceModeSlots - 1; slot >= 0; --slot) {
        if (IsShownSpliceMode(modes[slot], bMark80um)) {
            return slot;
        }
    }
    return -1;
}

int ActiveSpliceModeSlot(const APPSPLICE* modes)
{
    if (modes == nullptr) {
        return -1;
    }
    for (int slot = 0; slot < kSpliceModeSlots; ++slot) {
        if (modes[slot].bModeActive != 0) {
            return slot;
        }
    }
    return -1;
}

int SpliceListRows(int last, bool extraRow)
{
    return std::clamp(last + 1 + (extraRow ? 1 : 0), 1, kSpliceModeSlots);
}

// ---------------------------------------------------------------------------
// The pages

namespace {

SpliceListPage* active = nullptr;

GuiWindow* Me() { return active != nullptr ? *active->ppMe : nullptr; }
TwoColumnLayout* Layout() { return active != nullptr ? &active->list.layout : nullptr; }

int OpenTab(uint8_t tab, GuiWindow* target)
{
    if (active == nullptr || active->bOwnTab == tab) {
        return 0;
    }
    return SwitchToWindow(Me(), target);
}

int touchSpliceModeSelect_Click() { return OpenTab(1, frmSplcSelect); }
int touchSpliceModeEdit_Click() { return OpenTab(2, frmSplcEdit); }
int touchSpliceModeDel_Click() { return OpenTab(3, frmSplcDelete); }
int touchCancel_Click() { return SwitchToWindow(Me(), frmSplice); }

// Paging while the tabs hold the keys; the delete list drops its focused row first.
int Arrow(bool down)
{
    TwoColumnLayout* layout = Layout();
    if (layout == nullptr) {
        return 0;
    }
    if (active->bDeleteLook && layout->_bMenuFocus == 0 && layout->pMnu != nullptr) {
        layout->pMnu->bFocusItem = 0;
    }
    return TwoColumnArrow(*layout, down);
}
int touchUp_Click() { return Arrow(false); }
int touchDown_Click() { return Arrow(true); }

constexpr ScreenTab kSpliceListTabs[] = {
    {kTextSplcSelect, touchSpliceModeSelect_Click},
    {kTextSplcEdit, touchSpliceModeEdit_Click},
    {kTextSplcDelete, touchSpliceModeDel_Click},
};

int btnCancel_Click() { return Layout() != nullptr ? TwoColumnKeyCancel(*Layout(), frmSplice) : 0; }
// On the list: the row action; the selection list then shows the new look at once.
int btnConfirm_Click()
{
    TwoColumnLayout* layout = Layout();
    if (layout == nullptr) {
        return 0;
    }
    if (layout->_bMenuFocus == 0) {
        return _MenuEventClick(layout->pMnuRoot);
    }
    const int result = _MenuEventClick(layout->pMnu);
    if (result == 0) {
        RedrawModeList(active->list);
    }
    return result;
}
int btnUp_Click() { return Layout() != nullptr ? TwoColumnKeyUp(*Layout()) : 0; }
int btnDown_Click() { return Layout() != nullptr ? TwoColumnKeyDown(*Layout()) : 0; }
int btnRight_Click() { return Layout() != nullptr ? TwoColumnKeyRight(*Layout()) : 0; }

int winKey_Down(uint8_t code)
{
    static constexpr ScreenKeyRow row{btnCancel_Click, btnConfirm_Click, nullptr,       btnUp_Click,
                                      btnDown_Click,   nullptr,          btnRight_Click};
    return CommonKeyDown(Me(), row, code);
}

int TouchMenu(const GuiTouchMsg& msg) { return active != nullptr ? ModeListTouchMenu(active->list, msg) : 0; }
int TouchButton(const GuiTouchMsg& msg) { return active != nullptr ? ModeListTouchButton(active->list, msg) : 0; }

ModeRowLook RowLook(const SpliceListPage& page, int slot)
{
    const APPSPLICE& mode = page._pSpliceMode[slot];
    if (mode.bModeActive != 0 && IsShownSpliceMode(mode, page.bMark80um)) {
        return ModeRowLook::Current;
    }
    if (page.bDeleteLook && slot < kProtectedSpliceSlots) {
        return ModeRowLook::Grey;
    }
    return ModeRowLook::Plain;
}

}  // namespace

int SpliceListInitialize(SpliceListPage& page)
{
    if (*page.ppMe == nullptr) {
        return 0;
    }
    page.form = ScreenForm{page.ppMe, STATUS_ALL, kScreenKeyRepeatMs, &page._lLangType, nullptr, nullptr};
    BeginInitialize(page.form);
    active = &page;
    if (page.bLockTabs) {
        page._pOptTab = static_cast<APPTABLE_OPTION*>(TakeTableCopy(sizeof(APPTABLE_OPTION), GetTable_SpliceOption));
    }
    page._pSpliceMode =
        static_cast<APPSPLICE*>(TakeTableCopy(sizeof(APPSPLICE) * kSpliceModeSlots, GetSpliceMode));
    page._LastModeIndex = GetLastSplcModeIndex(page._pSpliceMode, page.bMark80um);
    const int count = page._pSpliceMode != nullptr ? SpliceListRows(page._LastModeIndex, page.bExtraRow) : 0;
    std::array<ModeRow, kSpliceModeSlots> rows{};
    for (int k = 0; k < count; ++k) {
        const APPSPLICE& mode = page._pSpliceMode[k];
        auto& row = rows[static_cast<size_t>(k)];
        row.look = RowLook(page, k);
        if (IsShownSpliceMode(mode, page.bMark80um)) {
            row.name = StoredText(mode.szModeName, sizeof mode.szModeName, kModeNameShown);
            row.note = StoredText(mode.szNote, sizeof mode.szNote, kModeNoteShown);
        }
    }
    const bool locked = page._pOptTab != nullptr && page._pOptTab->lEnableSpliceLock != 0;
    const std::span<const ScreenTab> tabs(kSpliceListTabs, locked ? 1 : std::size(kSpliceListTabs));
    ModeListDesc desc{};
    desc.lCaption = page.lText;
    desc.tabs = tabs;
    desc.bOwnTab = page.bOwnTab;
    desc.CancelClick = touchCancel_Click;
    desc.RowClick = page.RowClick;
    desc.ArrowUp = touchUp_Click;
    desc.ArrowDown = touchDown_Click;
    BuildModeList(page.list, desc, page.ppMe, page._lLangType,
                  std::span<const ModeRow>(rows.data(), static_cast<size_t>(count)));
    return EndInitialize(page.form);
}

int SpliceListPaint(SpliceListPage& page)
{
    active = &page;
    return PaintTwoColumnScreen(page.form, page.list.layout);
}

int SpliceListProcess(SpliceListPage& page)
{
    active = &page;
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down,
                                       .TouchButton = TouchButton,
                                       .TouchMenu = TouchMenu,
                                       .ppCancelPush = nullptr};
    return ProcessScreen(page.form, hooks);
}

int SpliceListRelease(SpliceListPage& page)
{
    BeginRelease(page.form);
    GuiWindow* me = *page.ppMe;
    GuiWindow* next = me != nullptr ? me->pNextWnd : nullptr;
    const bool neighbour = next != nullptr && (next == frmSplice || next == frmSplcSelect || next == frmSplcEdit ||
                                               next == frmSplcDelete);
    ReleaseModeList(page.list, neighbour);
    FreeTableCopy(page._pSpliceMode);
    FreeTableCopy(page._pOptTab);
    if (active == &page) {
        active = nullptr;
    }
    return EndRelease(page.form);
}
