#include "screens/heater/heaterlist.h"

#include <algorithm>
#include <array>

#include "core/appdevice.h"
#include "core/appscreens.h"
#include "core/appwindow.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "store/appparameter.h"

int GetLastHeatModeIndex(const HeaterModeRecord* modes)
{
    if (modes == nullptr) {
        return -1;
    }
    for (int slot = kHeaterModeSlots - 1; slot >= 0; --slot) {
        if (modes[slot].bModeDefine != 0) {
            return slot;
        }
    }
    return -1;
}

int CurrentHeatModeSlot(const HeaterModeRecord* modes, int last)
{
    if (modes == nullptr) {
        return -1;
    }
    for (int slot = 0; slot <= std::min(last, kHeaterModeSlots - 1); ++slot) {
        if (modes[slot].bModeActive != 0) {
            return slot;
        }
    }
    return -1;
}

namespace {

// One word to the tube heater on a descriptor fetched for the request.
void SendHeaterWord(unsigned long request, uint32_t word)
{
    const int fd = GetDeviceFd(PLAT_DEV_HOT);
    if (fd >= 0) {
        plat::dev_ioctl(fd, request, &word);
    }
}

void SendHeatingValues(const HeaterModeRecord& mode)
{
    uint16_t middle = 0;
    uint16_t border = 0;
    CalcHeaterValue(mode.wHeatTemp, &middle, &border);
    SetHeaterDev(mode.bHeatKind, middle, border, mode.wHeatTime, mode.wCoolTime);
}

void SendPreheatValues(uint16_t temperature)
{
    uint16_t middle = 0;
    uint16_t border = 0;
    CalcHeaterValue(temperature, &middle, &border);
    SendHeaterWord(plat::PLAT_HOT_PREHEAT_MIDDLE_VALUE, middle);
    SendHeaterWord(plat::PLAT_HOT_PREHEAT_BORDER_VALUE, border);
}

}  // namespace

void ProgramHeaterFromActiveMode()
{
    HeaterModeRecord mode{};
    if (GetCurrentHeater(&mode) != 0) {
        return;   // no current mode: nothing to load
    }
    if (mode.bPreheatMark == kPreheatMark) {
        SendPreheatValues(static_cast<uint16_t>(mode.bPreheatTemp + kPreheatExtra));
        SendHeaterWord(plat::PLAT_HOT_PREHEAT_MIDDLE_ON, 1);
        SendHeaterWord(plat::PLAT_HOT_PREHEAT_BORDER_ON, 1);
        SetPreheatFlag();
    } else {
        SendHeaterWord(plat::PLAT_HOT_PREHEAT_MIDDLE_ON, 0);
        SendHeaterWord(plat::PLAT_HOT_PREHEAT_BORDER_ON, 0);
        ClearPreheatFlag();
    }
    SendHeatingValues(mode);
}

void ProgramHeaterAfterEdit(bool preheatValues)
{
    HeaterModeRecord mode{};
    if (GetCurrentHeater(&mode) != 0) {
        return;
    }
    if (preheatValues) {
        SendPreheatValues(mode.bPreheatTemp);
    }
    SendHeatingValues(mode);
}

int HeaterListRows(int last, bool extraRow)
{
    const int rows = last + 1 + (extraRow ? 1 : 0);
    return std::clamp(rows, 0, kHeaterModeSlots);
}

// ---------------------------------------------------------------------------
// The pages

namespace {

HeaterListPage* active = nullptr;

GuiWindow* Me() { return active != nullptr ? *active->ppMe : nullptr; }
TwoColumnLayout* Layout() { return active != nullptr ? &active->list.layout : nullptr; }

int OpenTab(uint8_t tab, GuiWindow* target)
{
    if (active == nullptr || active->bOwnTab == tab) {
        return 0;
    }
    return SwitchToWindow(Me(), target);
}

int touchHeatModeSelect_Click() { return OpenTab(1, frmHeatSelect); }
int touchHeatModeEdit_Click() { return OpenTab(2, frmHeatEdit); }
int touchHeatModeDel_Click() { return OpenTab(3, frmHeatDelete); }
int touchCancel_Click() { return SwitchToWindow(Me(), frmHeater); }
int touchUp_Click() { return Layout() != nullptr ? TwoColumnArrow(*Layout(), false) : 0; }
int touchDown_Click() { return Layout() != nullptr ? TwoColumnArrow(*Layout(), true) : 0; }

constexpr ScreenTab kHeaterTabs[] = {
    {kTextHeatSelect, touchHeatModeSelect_Click},
    {kTextHeatEdit, touchHeatModeEdit_Click},
    {kTextHeatDelete, touchHeatModeDel_Click},
};

int btnCancel_Click() { return Layout() != nullptr ? TwoColumnKeyCancel(*Layout(), frmHeater) : 0; }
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

}  // namespace

HeaterListPage* ActiveHeaterList() { return active; }

int HeaterListInitialize(HeaterListPage& page)
{
    if (*page.ppMe == nullptr) {
        return 0;
    }
    page.form = ScreenForm{page.ppMe, STATUS_ALL, kScreenKeyRepeatMs, &page._lLangType, nullptr, nullptr};
    BeginInitialize(page.form);
    active = &page;
    page._pHeaterMode = static_cast<HeaterModeRecord*>(
        TakeTableCopy(sizeof(HeaterModeRecord) * kHeaterModeSlots, GetHeaterMode));
    page._LastModeIndex = GetLastHeatModeIndex(page._pHeaterMode);
    const int count = page._pHeaterMode != nullptr ? HeaterListRows(page._LastModeIndex, page.bExtraRow) : 0;
    const int current = CurrentHeatModeSlot(page._pHeaterMode, page._LastModeIndex);
    std::array<ModeRow, kHeaterModeSlots> rows{};
    for (int k = 0; k < count; ++k) {
        const HeaterModeRecord& mode = page._pHeaterMode[k];
        ModeRowLook look = ModeRowLook::Plain;
        if (k == current) {
            look = ModeRowLook::Current;
        } else if (page.bGreyProtected && k < 2) {
            look = ModeRowLook::Grey;
        }
        if (mode.bModeDefine != 0) {
            rows[static_cast<size_t>(k)] = {StoredText(mode.szModeName, sizeof mode.szModeName, kModeNameShown),
                                            StoredText(mode.szNote, sizeof mode.szNote, kModeNoteShown), look};
        } else {
            rows[static_cast<size_t>(k)] = {{}, {}, look};
        }
    }
    ModeListDesc desc{};
    desc.lCaption = page.lText;
    desc.tabs = kHeaterTabs;
    desc.bOwnTab = page.bOwnTab;
    desc.CancelClick = touchCancel_Click;
    desc.RowClick = page.RowClick;
    desc.ArrowUp = touchUp_Click;
    desc.ArrowDown = touchDown_Click;
    BuildModeList(page.list, desc, page.ppMe, page._lLangType,
                  std::span<const ModeRow>(rows.data(), static_cast<size_t>(count)));
    return EndInitialize(page.form);
}

int HeaterListPaint(HeaterListPage& page)
{
    active = &page;
    return PaintTwoColumnScreen(page.form, page.list.layout);
}

int HeaterListProcess(HeaterListPage& page)
{
    active = &page;
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down, .TouchButton = TouchButton, .TouchMenu = TouchMenu};
    return ProcessScreen(page.form, hooks);
}

int HeaterListRelease(HeaterListPage& page)
{
    BeginRelease(page.form);
    GuiWindow* me = *page.ppMe;
    GuiWindow* next = me != nullptr ? me->pNextWnd : nullptr;
    const bool neighbour = next != nullptr && (next == frmHeater || next == frmHeatSelect || next == frmHeatEdit ||
                                               next == frmHeatDelete);
    ReleaseModeList(page.list, neighbour);
    FreeTableCopy(page._pHeaterMode);
    if (active == &page) {
        active = nullptr;
    }
    return EndRelease(page.form);
}
