// The frame the settings windows share: the Cancel corner, the caption, the column of
// six tabs (System, Language, Power Save, Calendar, Password, Information) with the
// window's own tab marked, and the list area on the right. Each settings window builds
// it with its own tab; the tab handlers act on the settings window being shown.
#pragma once

#include <cstdint>
#include <span>

#include "screens/modelist.h"
#include "screens/screenform.h"

struct GuiWindow;
struct MachinePar;

// Tabs of the settings column, 1-based as the column numbers them.
inline constexpr uint8_t kTabSystem = 1;
inline constexpr uint8_t kTabLanguage = 2;
inline constexpr uint8_t kTabPowerSave = 3;
inline constexpr uint8_t kTabCalendar = 4;
inline constexpr uint8_t kTabPassword = 5;
inline constexpr uint8_t kTabInformation = 6;

// Window parameter of the password keypad (kPasswordModeMenuLock is the fourth).
inline constexpr uint32_t kPasswordModePowerOn = 1;
inline constexpr uint32_t kPasswordModeChange = 2;
inline constexpr uint32_t kPasswordModeFormat = 4;

// Texts of the tab column.
inline constexpr int32_t kTextSystem = 132;
inline constexpr int32_t kTextLanguage = 136;
inline constexpr int32_t kTextPowerSave = 143;
inline constexpr int32_t kTextCalendar = 147;
inline constexpr int32_t kTextPassword = 153;
inline constexpr int32_t kTextInformation = 207;

// The six tabs in column order.
extern const ScreenTab kSettingsTabs[6];

// What a settings window asks of the frame.
struct SettingsFrameDesc {
    int32_t lCaption;
    std::span<const ScreenTab> tabs;   // kSettingsTabs, or a single tab
    uint8_t bOwnTab;                   // the window's own tab (kTab...), whose handler does nothing
    uint8_t bFocusTab;                 // the column row marked on entry (1-based)
    bool bValueColumn;                 // names and values instead of one list
    GuiHandler CancelClick;
    uint8_t bValueMenuType = 12;
};

// Builds the frame of a settings window; `sysTab` is the window's machine-table copy,
// whose Calendar Sync switch the Calendar tab reads (may be null: no lock).
bool BuildSettingsFrame(TwoColumnLayout& layout, const SettingsFrameDesc& desc, GuiWindow** ppMe,
                        const MachinePar* sysTab, int32_t language);
// Deletes the frame's objects; the tab handlers then act on no window.
void ReleaseSettingsFrame(TwoColumnLayout& layout);

// The Calendar tab's notice while Calendar Sync is on: a box with one line in the
// window's fore frame, shown for 1 s.
void ShowCalendarLockNotice(GuiWindow* me);

// Pushes the settings list area (from y 57, seven rows of 56 less the last spacing).
void PushSettingsList(GuiWindow* me);

// The value rows of the Power Save and Calendar tabs: labels from x 226, increase
// arrows, values 135 wide and decrease arrows, on the frame's row bands; the arrows
// step on the press and on every repeat of a held touch.
void BuildSettingsValueRows(ValueRows& rows, const TwoColumnLayout& layout, GuiWindow** ppMe,
                            std::span<const ValueRowDesc> descs, std::span<GuiString* const> values,
                            GuiHandler increase, GuiHandler decrease);
void ReleaseSettingsValueRows(ValueRows& rows);
// Puts a new value text into row `row` (1-based) and redraws the values; the text
// shown before is deleted.
void SetSettingsValue(ValueRows& rows, GuiString*& shown, uint8_t row, GuiString* text);

// The keys of the Power Save and Calendar tabs: with the focus on the tabs the arrows
// move over the tabs and RIGHT takes the value rows; on the rows UP and DOWN move,
// LEFT raises and RIGHT lowers the focused row through `Step`. CONFIRM runs `Save`
// first and, on the tabs, opens the focused tab; CANCEL leaves the rows or goes to
// the root menu.
struct SettingsValueKeys {
    void (*Save)();
    int (*Step)(uint8_t row, bool raise);
};
int SettingsValueRowsKey(ValueRows& rows, TwoColumnLayout& layout, uint8_t code, const SettingsValueKeys& keys);
// A touched row of those tabs: the value arrows, else the tabs.
int SettingsValueRowsTouch(ValueRows& rows, TwoColumnLayout& layout, const GuiTouchMsg& msg);
// Paint of those tabs: the frame and the value rows.
int PaintSettingsValueTab(const ScreenForm& form, TwoColumnLayout& layout, ValueRows& rows);
// Release of their rows, frame and value texts.
void ReleaseSettingsValueTab(TwoColumnLayout& layout, ValueRows& rows, std::span<GuiString*> values);
