/*
 * Keeps one record of the settings window on screen, set by BuildSettingsFrame and cleared by
 * ReleaseSettingsFrame, so the six tab handlers in kSettingsTabs can switch away from whichever
 * window built the frame and ignore that window's own tab. The Calendar tab reads that window's
 * machine-table copy and, while Calendar Sync is on, shows a one-second notice and rebuilds the
 * same window instead of opening the calendar. The value-row helpers serve tabs of labels with
 * arrows: they build and free the arrow icons, swap value texts, route keys and touches between
 * the rows and the tab column, and paint and release the tab in order.
 */
#include "screens/system/settingstabs.h"

#include "core/appwindow.h"
#include "gui/guicursor.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "gui/guiwindow.h"
#include "screens/screenwindows.h"
#include "store/paratables.h"

namespace {

// The settings window being shown: the tab handlers switch from it.
struct SettingsFrame {
    // Null while no settings frame is built; every handler then returns 0 without switching.
    TwoColumnLayout* layout = nullptr;
    // Read only for its Calendar Sync switch; null means the Calendar tab never locks.
    const MachinePar* sysTab = nullptr;
    uint8_t bOwnTab = 0;
};
SettingsFrame shown;

constexpr uint16_t kListTop = 57;
// 7 × 56 − 2 = 390 rows, so the list area pushed runs from y 57 to y 446.
constexpr uint16_t kListRows = 7 * 56 - 2;

// The Calendar lock notice: a box in colour 246 and one bold line.
constexpr uint16_t kLockBoxX0 = 100, kLockBoxY0 = 231, kLockBoxX1 = 700, kLockBoxY1 = 281;
constexpr uint16_t kLockPenX = 130, kLockPenY = 271;
// Rows 231 to 290 are pushed, which covers the whole box (231 to 281) and the text pen line at
// 271.
constexpr uint16_t kLockPushFirst = 231, kLockPushRows = 60;
constexpr unsigned kLockWaitMs = 1000;
constexpr const char* kCalendarLockText = "Calendar locked (System Setting >> Calendar Sync)";

GuiWindow* ShownWindow()
{
    // Reads through ppMe at call time, so the window pointer is the one current now, not the one
    // seen at build time.
    return shown.layout != nullptr && shown.layout->ppMe != nullptr ? *shown.layout->ppMe : nullptr;
}

int SettingsTab(uint8_t tab, GuiWindow* target, const uint32_t* argument = nullptr)
{
    GuiWindow* me = ShownWindow();
    // The window's own tab is a no-op, so touching the marked tab does not rebuild the window.
    if (me == nullptr || shown.bOwnTab == tab) {
        return 0;
    }
    // Only the Password tab passes an argument, which opens the keypad in its change-password
    // mode.
    return argument != nullptr ? SwitchToWindowArg(me, target, *argument) : SwitchToWindow(me, target);
}

int touchSystem_Click() { return SettingsTab(kTabSystem, frmSystem); }
int touchLanguage_Click() { return SettingsTab(kTabLanguage, frmSysLanguage); }
int touchPowerSave_Click() { return SettingsTab(kTabPowerSave, frmSysPower); }
int touchPassword_Click() { return SettingsTab(kTabPassword, frmSysPassword, &kPasswordModeChange); }
int touchInformation_Click() { return SettingsTab(kTabInformation, frmInformation); }

// While Calendar Sync is on the calendar does not open: the notice, then the window
// itself is built again (its Release saves what it saves).
int touchCalendar_Click()
{
    GuiWindow* me = ShownWindow();
    if (me == nullptr || shown.bOwnTab == kTabCalendar) {
        return 0;
    }
    // With no machine-table copy recorded the lock is skipped and the calendar opens.
    if (shown.sysTab != nullptr && shown.sysTab->bOpenCalendarSync != 0) {
        ShowCalendarLockNotice(me);
        return SwitchToWindow(me, me);
    }
    return SwitchToWindow(me, frmSysCalendar);
}

}  // namespace

// Entry i holds tab number i + 1, so the 1-based kTab values index this array after subtracting
// one.
const ScreenTab kSettingsTabs[6] = {
    {kTextSystem, touchSystem_Click},       {kTextLanguage, touchLanguage_Click},
    {kTextPowerSave, touchPowerSave_Click}, {kTextCalendar, touchCalendar_Click},
    {kTextPassword, touchPassword_Click},   {kTextInformation, touchInformation_Click},
};

bool BuildSettingsFrame(TwoColumnLayout& layout, const SettingsFrameDesc& desc, GuiWindow** ppMe,
                        const MachinePar* sysTab, int32_t language)
{
    const TwoColumnDesc column{desc.lCaption, desc.tabs,       desc.bFocusTab,
                               desc.bValueColumn, desc.CancelClick, desc.bValueMenuType};
    const bool built = BuildTwoColumn(layout, column, ppMe, language);
    // Recorded after the build, so the handlers act on this window's ppMe and own tab; the build
    // result is passed back unchanged.
    shown = SettingsFrame{&layout, sysTab, desc.bOwnTab};
    return built;
}

void ReleaseSettingsFrame(TwoColumnLayout& layout)
{
    // Cleared only when this layout is the one recorded, so releasing an older window after a
    // newer one has built its frame keeps the newer record.
    if (shown.layout == &layout) {
        shown = SettingsFrame{};
    }
    ReleaseTwoColumn(layout);
}

void ShowCalendarLockNotice(GuiWindow* me)
{
    if (me == nullptr || me->pForeFrame == nullptr) {
        return;
    }
    GuiFrame* fore = me->pForeFrame;
    // The box is filled only in an 8-bit fore buffer; the text is still drawn without it.
    if (fore->pBuffer != nullptr && fore->bDepth == 8) {
        _QuickBlock8(kLockBoxX0, kLockBoxY0, kLockBoxX1, kLockBoxY1, fore->wBufWidth, kLockBoxColour, fore->pBuffer);
    }
    GuiString* text = StrAsciiTrans(kCalendarLockText, kStringSize15, kStringWeightBold);
    if (text != nullptr && me->pCursor != nullptr) {
        me->pCursor->wPenX = kLockPenX;
        me->pCursor->wPenY = kLockPenY;
        _StringDirectPut(text, me->pCursor, GetFontObject("_TXT_WHT"), fore);
    }
    DeleteStringDirect(text);
    // The fore frame is pushed to the screen before the wait so the notice is visible during it.
    _FrameBufferMixFore(kLockPushFirst, kLockPushRows, fore);
    // Blocks for the whole second; the caller switches windows only after it returns.
    ScreenSleep(kLockWaitMs);
}

void PushSettingsList(GuiWindow* me)
{
    if (me != nullptr && me->pForeFrame != nullptr && me->pBackFrame != nullptr) {
        _FrameBufferMix(kListTop, kListRows, me->pForeFrame, me->pBackFrame);
    }
}

namespace {
constexpr ValueRowsGeometry kValueRowsGeometry{226, 275, 135};
}  // namespace

void BuildSettingsValueRows(ValueRows& rows, const TwoColumnLayout& layout, GuiWindow** ppMe,
                            std::span<const ValueRowDesc> descs, std::span<GuiString* const> values,
                            GuiHandler increase, GuiHandler decrease)
{
    // Reset first so any field not set below starts empty.
    rows = ValueRows{};
    // The menu background and line images come from the frame's layout; only the four arrow icons
    // below are built here.
    rows.layout.imgMnuBack = layout.imgMnuBack;
    rows.layout.imgMnuBackPush = layout.imgMnuBackPush;
    rows.layout.imgMnuLine = layout.imgMnuLine;
    rows.icnUp = BuildStdImage(4, 37, 37, 0, 0, "bitmap/UserMenu/IcnMenuUp.bmp");
    rows.icnUpAct = BuildStdImage(4, 37, 37, 0, 0, "bitmap/UserMenu/IcnMenuUpAct.bmp");
    rows.icnDown = BuildStdImage(4, 37, 37, 0, 0, "bitmap/UserMenu/IcnMenuDown.bmp");
    rows.icnDownAct = BuildStdImage(4, 37, 37, 0, 0, "bitmap/UserMenu/IcnMenuDownAct.bmp");
    // Touch ids are registered right after the rows exist, so the arrows answer touches from the
    // first Process call.
    BuildValueRows(rows, ppMe, kValueRowsGeometry, descs, values, increase, decrease);
    RegisterValueRowsTouch(rows);
}

void ReleaseSettingsValueRows(ValueRows& rows)
{
    DeleteValueRows(rows);
    // Frees the four arrow icons built in BuildSettingsValueRows, then resets every field.
    FreeObjects(rows.icnUp, rows.icnUpAct, rows.icnDown, rows.icnDownAct);
    rows = ValueRows{};
}

void SetSettingsValue(ValueRows& rows, GuiString*& shown, uint8_t row, GuiString* text)
{
    GuiQueueNode* node = rows.pMnuVal != nullptr ? rows.pMnuVal->pItemList : nullptr;
    // Walks row − 1 links from the first item: row 3 takes two steps, and row 0 or 1 stays on the
    // first item.
    for (uint8_t i = 1; node != nullptr && i < row; ++i) {
        node = node->pNext;
    }
    if (node != nullptr) {
        static_cast<GuiButton*>(node->pObject)->pString = text;
    }
    // The old text is freed only after the button has been pointed at the new one.
    FreeObject(shown);
    shown = text;
    RedrawValues(rows);
}

int SettingsValueRowsKey(ValueRows& rows, TwoColumnLayout& layout, uint8_t code, const SettingsValueKeys& keys)
{
    const bool onRows = rows._bMenuFocus != 0;
    // Row is 0 whenever the focus is on the tab column, which makes LEFT do nothing there.
    const uint8_t row = onRows && rows.pMnu != nullptr ? rows.pMnu->bFocusItem : 0;
    switch (code) {
    case KEY_CANCEL:
        if (onRows) {
            LeaveValueFocus(rows);
            return 0;
        }
        return SwitchToWindow(layout.ppMe != nullptr ? *layout.ppMe : nullptr, frmRootmenu);
    case KEY_CONFIRM:
        // Save runs on every CONFIRM, whether the focus is on the rows or on the tabs.
        keys.Save();
        return onRows ? 0 : TwoColumnKeyConfirm(layout);
    case KEY_UP:
    case KEY_DOWN:
        if (!onRows) {
            return code == KEY_UP ? TwoColumnKeyUp(layout) : TwoColumnKeyDown(layout);
        }
        MoveValueFocus(rows, code == KEY_DOWN);
        return 0;
    case KEY_LEFT:
        return row != 0 ? keys.Step(row, true) : 0;
    case KEY_RIGHT:
        if (!onRows) {
            EnterValueFocus(rows);
            return 0;
        }
        return row != 0 ? keys.Step(row, false) : 0;
    default:
        // Other codes go to the shared handler with an empty key row.
        return CommonKeyDown(layout.ppMe != nullptr ? *layout.ppMe : nullptr, ScreenKeyRow{}, code);
    }
}

int SettingsValueRowsTouch(ValueRows& rows, TwoColumnLayout& layout, const GuiTouchMsg& msg)
{
    auto* item = static_cast<const GuiButton*>(msg.pObject);
    // Only buttons in the two arrow menus go to the value rows; any other touched object is
    // treated as a tab.
    if (Match_ButtonInMenu(item, rows.pMnuValLeft) != 0 || Match_ButtonInMenu(item, rows.pMnuValRight) != 0) {
        return ValueRowsTouchMenu(rows, msg);
    }
    return TwoColumnTouchMenu(layout, msg);
}

int PaintSettingsValueTab(const ScreenForm& form, TwoColumnLayout& layout, ValueRows& rows)
{
    BeginPaint(form);
    PaintTwoColumn(layout);
    PaintValueRows(rows);
    return EndPaint(form);
}

void ReleaseSettingsValueTab(TwoColumnLayout& layout, ValueRows& rows, std::span<GuiString*> values)
{
    // Rows and frame go first; the value texts they display are freed last.
    ReleaseSettingsValueRows(rows);
    ReleaseSettingsFrame(layout);
    for (GuiString*& text : values) {
        FreeObject(text);
    }
}
