/*
 * Reads the heater mode table into a copy owned by the page, finds the highest defined slot and
 * the active one, and builds the select, edit or delete list from them. The same file also pushes
 * the current mode to the tube heater device. HeaterListInitialize must run before Paint, Process
 * or Release, because it fills the form, the table copy and the module-wide `active` pointer that
 * ActiveHeaterList returns. Paint and Process point `active` back at their page on each call.
 * Release frees the copy and clears `active` only if it still names that page.
 */
#include "screens/heater/heaterlist.h"

#include <algorithm>
#include <array>

#include "core/appdevice.h"
#include "core/appscreens.h"
#include "screens/screenwindows.h"
#include "core/appwindow.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "store/appparameter.h"

// Scanning from the top slot down makes the first hit the highest defined slot; with only slots 0
// and 4 defined the result is 4, even though slots 1 to 3 are empty.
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
    // The bound is clamped to the last table slot, so a `last` past the table cannot read beyond
    // it. A `last` of -1 (empty table) runs the loop zero times and gives -1.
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
    // On a negative descriptor the word is skipped without any report, so callers get the same
    // outcome whether or not it was sent.
    const int fd = GetDeviceFd(PLAT_DEV_HOT);
    if (fd >= 0) {
        plat::dev_ioctl(fd, request, &word);
    }
}

// One stored temperature is turned into separate middle and border values, which go to the device
// in a single call with the tube kind and both times.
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
    // Only a mode carrying kPreheatMark turns the two preheat switches on; any other mode turns
    // both off and clears the flag. The temperature sent here is bPreheatTemp plus kPreheatExtra,
    // while ProgramHeaterAfterEdit sends bPreheatTemp as stored.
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
    // The heating values and times are sent last, after the preheat switches and flag are settled.
    SendHeatingValues(mode);
}

void ProgramHeaterAfterEdit(bool preheatValues)
{
    HeaterModeRecord mode{};
    if (GetCurrentHeater(&mode) != 0) {
        return;
    }
    // The preheat switches and the preheat flag are not touched here; only the values are sent
    // again.
    if (preheatValues) {
        SendPreheatValues(mode.bPreheatTemp);
    }
    SendHeatingValues(mode);
}

int HeaterListRows(int last, bool extraRow)
{
    // Example: last 4 with the extra row gives 6 rows. An empty table (last -1) gives 0 rows, or 1
    // row with the extra row. The clamp stops the extra row from passing kHeaterModeSlots when the
    // top slot is in use.
    const int rows = last + 1 + (extraRow ? 1 : 0);
    return std::clamp(rows, 0, kHeaterModeSlots);
}

// ---------------------------------------------------------------------------
// The pages

namespace {

// Set by Initialize, Paint and Process, and cleared by Release only for the same page, so it names
// the page that was touched most recently.
HeaterListPage* active = nullptr;

constexpr ModeListFamily kHeaterFamily{&frmHeater, {&frmHeatSelect, &frmHeatEdit, &frmHeatDelete}};

// The tabs of the three pages: each opens its page, and on its own page does nothing.
int touchHeatModeSelect_Click() { return ModeListTab1_Click(); }
int touchHeatModeEdit_Click() { return ModeListTab2_Click(); }
int touchHeatModeDel_Click() { return ModeListTab3_Click(); }

constexpr ScreenTab kHeaterTabs[] = {
    {kTextHeatSelect, touchHeatModeSelect_Click},
    {kTextHeatEdit, touchHeatModeEdit_Click},
    {kTextHeatDelete, touchHeatModeDel_Click},
};

ModeListPageView View(HeaterListPage& page)
{
    // The view holds the page's list and form by pointer, so the page must outlive every call that
    // is given this view.
    return {page.ppMe, page.bOwnTab, &kHeaterFamily, false, &page.list, &page.form};
}

}  // namespace

HeaterListPage* ActiveHeaterList() { return active; }

int HeaterListInitialize(HeaterListPage& page)
{
    // When the window does not exist, the result is 0 and the form, `active` and the table copy
    // are all left as they were.
    if (*page.ppMe == nullptr) {
        return 0;
    }
    page.form = ScreenForm{page.ppMe, STATUS_ALL, kScreenKeyRepeatMs, &page._lLangType, nullptr, nullptr};
    BeginInitialize(page.form);
    active = &page;
    ShowModeListPage(View(page));
    // The copy belongs to the page and is freed in HeaterListRelease. If the copy is null, the
    // list is built with zero rows and the current slot is -1.
    page._pHeaterMode = static_cast<HeaterModeRecord*>(
        TakeTableCopy(sizeof(HeaterModeRecord) * kHeaterModeSlots, GetHeaterMode));
    page._LastModeIndex = GetLastHeatModeIndex(page._pHeaterMode);
    const int count = page._pHeaterMode != nullptr ? HeaterListRows(page._LastModeIndex, page.bExtraRow) : 0;
    const int current = CurrentHeatModeSlot(page._pHeaterMode, page._LastModeIndex);
    std::array<ModeRow, kHeaterModeSlots> rows{};
    for (int k = 0; k < count; ++k) {
        const HeaterModeRecord& mode = page._pHeaterMode[k];
        ModeRowLook look = ModeRowLook::Plain;
        // The current look takes precedence over grey, so on the delete page a current slot 0 or 1
        // still shows as current.
        if (k == current) {
            look = ModeRowLook::Current;
        } else if (page.bGreyProtected && k < 2) {
            look = ModeRowLook::Grey;
        }
        // Undefined slots inside the range, such as gaps or the extra row, get empty name and note
        // texts but keep their look, so they are still listed.
        if (mode.bModeDefine != 0) {
            rows[static_cast<size_t>(k)] = {StoredText(mode.szModeName, sizeof mode.szModeName, kModeNameShown),
                                            StoredText(mode.szNote, sizeof mode.szNote, kModeNoteShown), look};
        } else {
            rows[static_cast<size_t>(k)] = {{}, {}, look};
        }
    }
    // Only the first `count` rows of the array are passed, for example 6 when last is 4 and the
    // extra row is on.
    BuildModeListPage(View(page), page.lText, kHeaterTabs, page.RowClick, page._lLangType,
                      std::span<const ModeRow>(rows.data(), static_cast<size_t>(count)));
    return EndInitialize(page.form);
}

int HeaterListPaint(HeaterListPage& page)
{
    active = &page;
    return PaintModeListPage(View(page));
}

int HeaterListProcess(HeaterListPage& page)
{
    active = &page;
    return ProcessModeListPage(View(page));
}

int HeaterListRelease(HeaterListPage& page)
{
    ReleaseModeListPage(View(page));
    FreeTableCopy(page._pHeaterMode);
    // Another page may have become active after this one, and checking for a match keeps that
    // page's pointer intact.
    if (active == &page) {
        active = nullptr;
    }
    return EndRelease(page.form);
}
