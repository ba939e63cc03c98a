/*
 * Decides which stored splice-mode slots a list shows and builds the three list pages from a
 * private copy of the mode table. A defined mode is hidden only when its template is one of the
 * two 80 um templates and the machine's mark does not allow them; GetLastSplcModeIndex sets that
 * mark and finds the highest shown slot, from which SpliceListRows sizes the list. Each page sets
 * up its form, takes its copies, builds rows and tabs, and frees both copies on release.
 */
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
    // The mark is set before the null check, so it is valid even without a table.
    bMark80um = GetTable_80umMark() == k80umAllowed ? 1 : 0;
    if (modes == nullptr) {
        return -1;
    }
    // Scans down from the top slot, so the first shown slot met is the last one.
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
    // E.g. last 4 gives 5 rows, 6 with the extra row; last -1 gives 0 or 1, both clamped to at
    // least 1.
    return std::clamp(last + 1 + (extraRow ? 1 : 0), 1, kSpliceModeSlots);
}

// ---------------------------------------------------------------------------
// The pages

namespace {

constexpr ModeListFamily kSpliceFamily{&frmSplice, {&frmSplcSelect, &frmSplcEdit, &frmSplcDelete}};

constexpr ScreenTab kSpliceListTabs[] = {
    {kTextSplcSelect, ModeListTab1_Click},
    {kTextSplcEdit, ModeListTab2_Click},
    {kTextSplcDelete, ModeListTab3_Click},
};

// The delete list drops its focused row before paging while the tabs hold the keys.
ModeListPageView View(SpliceListPage& page)
{
    return {page.ppMe, page.bOwnTab, &kSpliceFamily, page.bDeleteLook, &page.list, &page.form};
}

ModeRowLook RowLook(const SpliceListPage& page, int slot)
{
    const APPSPLICE& mode = page._pSpliceMode[slot];
    // An active shown mode is marked current first, so on the delete list an active protected slot
    // shows as current, not grey; a hidden active mode falls through to grey or plain.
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
    ShowModeListPage(View(page));
    // Only pages with bLockTabs take the option copy; the others keep _pOptTab null, which below
    // means no lock.
    if (page.bLockTabs) {
        page._pOptTab = static_cast<APPTABLE_OPTION*>(TakeTableCopy(sizeof(APPTABLE_OPTION), GetTable_SpliceOption));
    }
    page._pSpliceMode =
        static_cast<APPSPLICE*>(TakeTableCopy(sizeof(APPSPLICE) * kSpliceModeSlots, GetSpliceMode));
    page._LastModeIndex = GetLastSplcModeIndex(page._pSpliceMode, page.bMark80um);
    // Without a mode copy the list has no rows.
    const int count = page._pSpliceMode != nullptr ? SpliceListRows(page._LastModeIndex, page.bExtraRow) : 0;
    std::array<ModeRow, kSpliceModeSlots> rows{};
    for (int k = 0; k < count; ++k) {
        const APPSPLICE& mode = page._pSpliceMode[k];
        auto& row = rows[static_cast<size_t>(k)];
        row.look = RowLook(page, k);
        // Rows for hidden or undefined slots get their look but no name or note.
        if (IsShownSpliceMode(mode, page.bMark80um)) {
            row.name = StoredText(mode.szModeName, sizeof mode.szModeName, kModeNameShown);
            row.note = StoredText(mode.szNote, sizeof mode.szNote, kModeNoteShown);
        }
    }
    const bool locked = page._pOptTab != nullptr && page._pOptTab->lEnableSpliceLock != 0;
    // Under the splice lock only the first tab, the selection tab, is offered.
    const std::span<const ScreenTab> tabs(kSpliceListTabs, locked ? 1 : std::size(kSpliceListTabs));
    BuildModeListPage(View(page), page.lText, tabs, page.RowClick, page._lLangType,
                      std::span<const ModeRow>(rows.data(), static_cast<size_t>(count)));
    return EndInitialize(page.form);
}

int SpliceListPaint(SpliceListPage& page) { return PaintModeListPage(View(page)); }

int SpliceListProcess(SpliceListPage& page) { return ProcessModeListPage(View(page)); }

int SpliceListRelease(SpliceListPage& page)
{
    ReleaseModeListPage(View(page));
    FreeTableCopy(page._pSpliceMode);
    FreeTableCopy(page._pOptTab);
    return EndRelease(page.form);
}
