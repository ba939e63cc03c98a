// The window table as the core uses it: the screens hand over their table at start-up
// (one row per screen with its window global, style, view kind and callbacks); the core
// builds the windows from it and finds a window by what it shows, never by its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "gui/guiwindow.h"

// What a window shows, as far as the core and the splice process need to know: bits of
// its lViewKind, given by its screen's row of the window table.
enum WindowViewKind : uint32_t {
    VIEW_PLAIN = 0,
    VIEW_HOME = 1u << 0,                 // the home screen the window loop comes back to
    VIEW_CAMERA = 1u << 1,               // the live camera view under the status line
    VIEW_CAMERA_FULL = 1u << 2,          // camera view down to the status bar (split line to row 447)
    VIEW_CAMERA_BARE = 1u << 3,          // camera view without a split line
    VIEW_SPLICE_STATUS = 1u << 4,        // the splice status is redrawn after a layout change
    VIEW_MENU_CLOCK = 1u << 5,           // the clock in the middle of the status line
    VIEW_SUB_PAGE = 1u << 6,             // full-width page: the clock at the left
    VIEW_FACTORY_TEST = 1u << 7,         // the error bar first clears the factory icon row
    VIEW_SPLICE_FIELDS = 1u << 8,        // splice fields on a transparent status bar
    VIEW_CLEAN_BEFORE_ALIGN = 1u << 9,   // the factory splice cleans with an arc before aligning
    VIEW_KEEP_ALIGN_RESULT = 1u << 10,   // the align-only factory splice leaves its results shown
    VIEW_POWER_ON_LOGIN = 1u << 11,      // start-up: the password when the lock is on
    VIEW_POWER_ON_DUST = 1u << 12,       // start-up: the dust check
    VIEW_POWER_ON_BURN_IN = 1u << 13,    // start-up after an electrode change: the burn-in
    VIEW_POWER_ON_STABILIZE = 1u << 14,  // start-up after an electrode change: the stabilising
    VIEW_POWER_ON_ARC = 1u << 15,        // start-up: the arc calibration
};

// One screen: its window global, its style, its view kind and its four callbacks
// (null until the screen's module is built).
struct StdWindowEntry {
    GuiWindow** ppWindow;
    uint8_t bStyle;
    uint32_t lViewKind;
    GuiWindowProc Initialize = nullptr;
    GuiWindowProc Release = nullptr;
    GuiWindowProc Paint = nullptr;
    GuiWindowProc Process = nullptr;
};

// The screens' table, handed over at start-up (empty until then).
void SetStdWindowTable(std::span<StdWindowEntry> table);
std::span<StdWindowEntry> GetStdWindowTable();

// Builds the window of every screen whose callbacks are present; returns how many were built.
int BuildAllWindows();
// Deletes every window built by BuildAllWindows and clears its global.
void DeleteAllWindows();

// The first built window whose view kind has every bit of `view`; null when none.
GuiWindow* FindViewWindow(uint32_t view);
// True when the window's view kind has a bit of `view` (a null window has none).
bool WindowHasView(const GuiWindow* window, uint32_t view);
