// What the three splice-mode list pages (selection, edit list, deletion) share: the
// page built from the stored modes on the numbered mode list, the 80 um gate that
// hides the modes of the 80 um templates, the three tabs, keys and touches.
#pragma once

#include <cstdint>

#include "screens/modelist.h"
#include "store/paratables.h"

inline constexpr int kSpliceModeSlots = ParPage::SpliceModeCount;
inline constexpr int kSpliceTemplateSlots = ParPage::SpliceTempCount;

// Texts of the splice-mode group: captions and tabs.
inline constexpr int32_t kTextSplcSelect = 30;
inline constexpr int32_t kTextSplcEdit = 31;
inline constexpr int32_t kTextSplcDelete = 73;

// The machine table's mark that allows the modes for 80 um fibre, and their templates.
inline constexpr uint8_t k80umAllowed = 0xA5;
inline constexpr uint8_t kTemplate80umA = 22;
inline constexpr uint8_t kTemplate80umB = 24;

bool Is80umTemplate(uint8_t templateIndex);
// A mode in use made from an 80 um template while such modes are not allowed.
bool IsHiddenSpliceMode(const APPSPLICE& mode, uint8_t bMark80um);
// A slot that lists its texts: in use and not hidden.
bool IsShownSpliceMode(const APPSPLICE& mode, uint8_t bMark80um);

// The highest slot that counts as in use, from slot 127 down; -1 when none does.
// `bMark80um` becomes 1 when the 80 um modes are allowed. The slot's own index is
// taken, never its stored mode number, so a damaged number cannot stretch a list
// past its 128 rows.
int GetLastSplcModeIndex(const APPSPLICE* modes, uint8_t& bMark80um);
// The first slot of all 128 whose mode is marked active; -1 when none is.
int ActiveSpliceModeSlot(const APPSPLICE* modes);
// The rows a list shows for a table whose last slot in use is `last`: at least the
// row of slot 0, the edit list one more, never more than 128.
int SpliceListRows(int last, bool extraRow);

// One list page: what differs between the three, and its state.
struct SpliceListPage {
    GuiWindow** ppMe;
    uint8_t bOwnTab;            // 1 select, 2 edit, 3 delete
    int32_t lText;              // caption and own tab
    GuiHandler RowClick;        // the page's row action
    bool bExtraRow;             // the edit list lists the slot after the last one in use
    bool bDeleteLook;           // the delete list greys slots 0 to 4
    bool bLockTabs;             // the selection list shows its tab alone under the splice lock
    int32_t _lLangType = 0;
    APPSPLICE* _pSpliceMode = nullptr;
    APPTABLE_OPTION* _pOptTab = nullptr;
    int _LastModeIndex = -1;
    uint8_t bMark80um = 0;
    ModeList list{};
    ScreenForm form{};
};

// Slots 0 to 4 are never deleted; the delete list greys them.
inline constexpr int kProtectedSpliceSlots = 5;

int SpliceListInitialize(SpliceListPage& page);
int SpliceListPaint(SpliceListPage& page);
int SpliceListProcess(SpliceListPage& page);
int SpliceListRelease(SpliceListPage& page);
