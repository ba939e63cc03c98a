// What the three heater mode list pages (selection, edit list, deletion) share: the
// page built from the stored modes on the numbered mode list, its keys and touches,
// the three tabs, and the heater programmed from the current mode.
#pragma once

#include <cstdint>

#include "screens/modelist.h"
#include "store/paratables.h"

inline constexpr int kHeaterModeSlots = ParPage::HeaterModeCount;
inline constexpr int kHeaterTemplateSlots = ParPage::HeaterTempCount;

// Texts of the heater group.
inline constexpr int32_t kTextHeatSelect = 76;
inline constexpr int32_t kTextHeatEdit = 77;
inline constexpr int32_t kTextHeatDelete = 86;

// The highest slot in use (byte 6 set), scanning from slot 31 down; -1 when none is.
// The slot's own index is taken, never its stored mode number, so a damaged number
// cannot stretch the list past its 32 rows.
int GetLastHeatModeIndex(const HeaterModeRecord* modes);
// The first slot from 0 to `last` whose byte 7 marks it current; -1 when none is.
int CurrentHeatModeSlot(const HeaterModeRecord* modes, int last);

// Loads the tube heater with the current mode: preheat switches (and values when the
// mode has a preheat stage), then tube kind, heating values and times. Nothing is
// sent when no stored mode is current.
void ProgramHeaterFromActiveMode();
// The reduced form after an edit: the heating values and times of the current mode,
// and with `preheatValues` its preheat values (from byte 49 itself).
void ProgramHeaterAfterEdit(bool preheatValues);

// One heater list page: what differs between the three, and its state.
struct HeaterListPage {
    GuiWindow** ppMe;
    uint8_t bOwnTab;            // 1 select, 2 edit, 3 delete
    int32_t lText;              // caption and own tab
    GuiHandler RowClick;        // the page's row action
    bool bExtraRow;             // the edit page lists the slot after the last one in use
    bool bGreyProtected;        // the delete page greys slots 0 and 1
    int32_t _lLangType = 0;
    HeaterModeRecord* _pHeaterMode = nullptr;
    int _LastModeIndex = -1;
    ModeList list{};
    ScreenForm form{};
};

// The rows a page lists for a table whose last used slot is `last`.
int HeaterListRows(int last, bool extraRow);

int HeaterListInitialize(HeaterListPage& page);
int HeaterListPaint(HeaterListPage& page);
int HeaterListProcess(HeaterListPage& page);
int HeaterListRelease(HeaterListPage& page);
// The page shown now (null while none is).
HeaterListPage* ActiveHeaterList();
