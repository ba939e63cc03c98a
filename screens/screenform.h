// The shape every screen shares: the common steps of the four window callbacks, the
// event loop of Process with its hooks, the common key rows, the switch to another
// screen, modal sub-windows, touch maps, text tables, the two-column menu layout
// with its tab column (and the splice-group tabs), the full-width layout and the
// lock notices. A screen module keeps only its own objects, texts and handlers and
// calls these steps in the order its callbacks need them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "core/apperror.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guistring.h"
#include "gui/guiwindow.h"

struct GuiCaption;
struct GuiFrame;
struct GuiImage;
struct GuiMenu;
struct GuiString;
struct GuiTouchMsg;
struct GuiTouchpad;

// ---------------------------------------------------------------------------
// Window registration

// Puts a screen's four callbacks into the start-up window table, so that its window
// global is built with every other window. false when the global is not in the table.
bool RegisterStdWindow(GuiWindow** ppWindow, GuiWindowProc Initialize, GuiWindowProc Release, GuiWindowProc Paint,
                       GuiWindowProc Process);

// A file-scope object of a screen module that registers the screen at program start.
struct ScreenRegistrar {
    ScreenRegistrar(GuiWindow** ppWindow, GuiWindowProc Initialize, GuiWindowProc Release, GuiWindowProc Paint,
                    GuiWindowProc Process)
    {
        RegisterStdWindow(ppWindow, Initialize, Release, Paint, Process);
    }
};

// ---------------------------------------------------------------------------
// Switching and the common key rows

// Key repeat intervals a screen sets in Initialize (ms; 0 = no auto-repeat).
inline constexpr uint16_t kScreenKeyRepeatMs = 200;
inline constexpr uint16_t kScreenNoKeyRepeat = 0;

// Makes `target` the next window: lEntryCode 4, pNextWnd, bPaintFlag 0; returns 4.
// A target that is not built (null) leaves pNextWnd null, so the loop stays on
// `me` and builds it again, as for a screen that refuses to open.
int SwitchToWindow(GuiWindow* me, GuiWindow* target);
// The same, writing the target's lArgument first (when the target exists).
int SwitchToWindowArg(GuiWindow* me, GuiWindow* target, uint32_t lArgument);
// RESET on the common key row: bPaintFlag 0, returns 2.
int ResetToWorkbench(GuiWindow* me);

// Handlers of the common key rows (null: the key does nothing on this screen).
struct ScreenKeyRow {
    GuiHandler Cancel;   // 2
    GuiHandler Confirm;  // 3
    GuiHandler Menu;     // 4; null: switch to the root menu
    GuiHandler Up;       // 5
    GuiHandler Down;     // 6
    GuiHandler Left;     // 7
    GuiHandler Right;    // 8
};
// The common winKey_Down: RESET to the workbench, CANCEL, CONFIRM, MENU, arrows, HEAT
// starts or stops the heater; every other key gives 0.
int CommonKeyDown(GuiWindow* me, const ScreenKeyRow& row, uint8_t code);

// ---------------------------------------------------------------------------
// Texts

// ---------------------------------------------------------------------------
// Layout tables

// Where an object of a screen stands: left, top, width and height in pixels.
struct ScreenPlace {
    uint16_t x, y, w, h;
};

// One text static of a screen: made by GetTextResource for the screen's language.
struct ScreenText {
    GuiString** ppText;
    int32_t lNumber;
    uint8_t bSize;    // 15 or 19
    uint8_t bWeight;  // 1 normal, 2 bold
};
// Builds every text of the table for a language (txtResource_Initialize).
void LoadScreenTexts(std::span<const ScreenText> texts, int32_t language);
// Deletes every text of the table and clears its static (txtResource_Release).
void FreeScreenTexts(std::span<const ScreenText> texts);

// ---------------------------------------------------------------------------
// The four callbacks

// What the skeleton needs to know of a screen.
struct ScreenForm {
    GuiWindow** ppMe;                  // address of the screen's window global
    StatusLineMask bStatusMask;        // idle work and Paint's status line (255 on most screens)
    uint16_t wKeyRepeat;               // Initialize's keypad repeat interval
    int32_t* pLangType;                // the screen's _lLangType
    void (*TextInitialize)();          // txtResource_Initialize
    void (*TextRelease)();             // txtResource_Release
};

GuiWindow* ScreenWindow(const ScreenForm& form);

// Initialize steps 1-4: keypad repeat, paint flag off, language and texts, fore
// frame cleared. The screen then takes its table copies, resets its statics and
// builds its objects and touch areas, and ends with EndInitialize.
void BeginInitialize(const ScreenForm& form);
// Initialize step 8: bInitFlag := 1; returns 0.
int EndInitialize(const ScreenForm& form);
// A refused entry: texts freed, bInitFlag left 0; returns 0.
int RefuseInitialize(const ScreenForm& form);

// Paint step 1: texts rebuilt when the language changed since they were made.
void BeginPaint(const ScreenForm& form);
// Paint steps 3-8: battery and clock (as the status mask has them), paint flag on,
// both frames pushed and shown, view type 0, bPaintFlag := 1; returns 0.
int EndPaint(const ScreenForm& form);
// The same with a view type of the screen's own instead of 0.
int EndPaintWithView(const ScreenForm& form, int viewType);

// Release step 2: touch map and queued touch messages dropped.
void BeginRelease(const ScreenForm& form);
// Release steps 4-6: texts freed, display page changed, both flags cleared; returns 0.
int EndRelease(const ScreenForm& form);

// Table copies (Initialize step 4, Release step 3): a toolkit block of `size` bytes
// filled by the getter; null when the block cannot be taken.
void* TakeTableCopy(size_t size, int (*getter)(void*));
// Null-safe deletes that also clear the static.
void FreeObject(GuiImage*& pImage);
void FreeObject(GuiButton*& pButton);
void FreeObject(GuiMenu*& pMenu);
void FreeObject(GuiCaption*& pCaption);
void FreeObject(GuiString*& pString);
void FreeTableCopy(void*& pTable);
template <typename T>
void FreeTableCopy(T*& pTable)
{
    void* p = pTable;
    FreeTableCopy(p);
    pTable = nullptr;
}
template <typename... T>
void FreeObjects(T*&... objects)
{
    (FreeObject(objects), ...);
}
template <typename T, size_t N>
void FreeObjectArray(T* (&objects)[N])
{
    for (T*& object : objects) {
        FreeObject(object);
    }
}

// ---------------------------------------------------------------------------
// Process

// The screen's own steps inside the common event loop. Every hook may be null.
struct ScreenHooks {
    int (*KeyDown)(uint8_t code) = nullptr;        // winKey_Down
    int (*KeyUp)(uint8_t code) = nullptr;          // winKey_Up (null: 0)
    // Sees every key word taken, before the sound and the handlers (hold counts).
    void (*KeyWord)(uint16_t word) = nullptr;
    // Runs in a pass that took no key word, before the power-off check; a non-zero
    // result is returned (the workbench's wind-cover watch).
    int (*NoKeyPass)() = nullptr;
    // Replaces the standard handling of a touched button (kind 1).
    int (*TouchButton)(const GuiTouchMsg& msg) = nullptr;
    // Handles a touched menu row (kind 2); null: ignored.
    int (*TouchMenu)(const GuiTouchMsg& msg) = nullptr;
    // Runs at the end of every pass that returned nothing (timed refreshes).
    int (*PassEnd)() = nullptr;
    // Drawn while the Cancel corner (touch id 3) is held; null: nothing drawn.
    GuiImage** ppCancelPush = nullptr;
    // Takes a key word before the wake-up check and the handlers; true ends the pass
    // there (the word and the rest of the pass are dropped).
    bool (*TakeKeyWord)(uint16_t word) = nullptr;
    // The factory screens: no key beep, and idle work without the window (no status line).
    bool bSilentKeys = false;
    bool bIdleWithoutWindow = false;
};

// One pass of the event loop: idle work, one key word (keypad, else the "/keycode"
// queue), then one touch message. A switch code, or 0 to run another pass.
int ProcessScreenPass(const ScreenForm& form, const ScreenHooks& hooks);
// The event loop of Process: passes until one returns a switch code.
int ProcessScreen(const ScreenForm& form, const ScreenHooks& hooks);

// The first answer to a pressed button: the touch beep (unless the press is held)
// and its click-down procedure.
void PressFeedback(GuiButton* button);

// The standard handling of a touched button (kind 1): press beeps (unless held),
// runs the click-down procedure and draws the pressed look; release runs the click
// procedure and draws the button released. The click's result, or 0.
int StandardTouchButton(const GuiTouchMsg& msg, GuiWindow* me, GuiImage* pCancelPush);

// Touch handling of the tile pages: a held press is ignored entirely; a press beeps,
// runs the click-down procedure and hands the touch id to `Select`; a release runs
// the click procedure. The click's result, or 0.
int SelectTouchButton(const GuiTouchMsg& msg, void (*Select)(uint16_t wId));

// Draws every button of the list that exists.
void PutButtons(std::initializer_list<GuiButton*> buttons);
void PutButtons(std::span<GuiButton* const> buttons);

// Touch id of every screen's Cancel corner: kTouchIdCancel (core/apperror.h).
// The standard touchpad of every screen.
GuiTouchpad* ScreenTouchpad();

// ---------------------------------------------------------------------------
// Modal sub-windows

// What the caller of a modal sub-window redraws and registers again afterwards.
struct ModalCaller {
    GuiWindow** ppMe;
    bool bScreenUp;                  // false while the caller runs it from its own Initialize
    void (*RefreshWindow)();         // may be null
    void (*RegisterTouch)();         // the touch areas in the order of Initialize; may be null
};
// Runs `sub` modally: its stale Release first, the caller's touch map and page put
// aside, WND_ACTIVE on the sub-window for its Initialize, Paint, Process and Release,
// then the caller shown, refreshed and its touch areas registered again. The
// sub-window's Process result (6 = accepted); 0 when the sub-window is not built or
// refuses to open.
int RunModalSubWindow(const ModalCaller& caller, GuiWindow* sub);

// ---------------------------------------------------------------------------
// Delays of handlers (notices). Tests replace the sleeper so they never wait.

using ScreenSleeper = void (*)(unsigned milliseconds);
void SetScreenSleeper(ScreenSleeper sleeper);  // null: the real sleep
void ScreenSleep(unsigned milliseconds);

// ---------------------------------------------------------------------------
// Lists

// Row pitch of the standard lists (54 + spacing 2).
inline constexpr uint16_t kListRowPitch = 56;
inline constexpr uint8_t kListVisibleRows = 7;

// Moves a list's focused item by one row with wrap: stepping past the visible rows
// scrolls one row; wrapping to the last (first) row shows the last (first) page.
void MoveListFocus(GuiMenu* pMenu, bool down);
// Pages a list's window by a screenful with wrap: past the last page to the first,
// before the first to the last; a short last step shows the last full page.
void PageListWindow(GuiMenu* pMenu, bool down);
// First and count of the rows a list covers on screen.
uint16_t ListAreaHeight(const GuiMenu* pMenu);
// Pushes the list's fore rows, or the same rows of both frames.
void PushListFore(const GuiMenu* pMenu, GuiWindow* me);
void PushListBoth(const GuiMenu* pMenu, GuiWindow* me);
// Registers every visible row of a menu on the standard touchpad.
void RegisterMenuTouch(GuiMenu* pMenu);

// ---------------------------------------------------------------------------
// The two-column menu layout

// One tab of the left column.
struct ScreenTab {
    int32_t lText;
    GuiHandler Click;
};

// What a two-column screen asks of the layout.
struct TwoColumnDesc {
    int32_t lCaption;                  // caption text number
    std::span<const ScreenTab> tabs;   // the tab column, top first
    uint8_t bOwnTab;                   // 1-based tab of this screen
    bool bValueColumn;                 // names (type 10) and values (type 12) instead of one list (type 9)
    GuiHandler CancelClick;            // the Cancel corner's click procedure
    uint8_t bValueMenuType = 12;       // standard menu of the value column (11: fore layer)
};

// The standard objects of the layout; the screen adds its rows to pMnu (and pMnuVal).
struct TwoColumnLayout {
    GuiImage* bkgdWindow;
    GuiImage* imgCancel;
    GuiImage* imgCancelPush;
    GuiButton* btnCancel;
    GuiButton* btnTouchCancel;
    GuiImage* imgMenuRoot[6];
    GuiImage* imgMenuRootPush[6];
    GuiMenu* pMnuRoot;
    GuiImage* imgMnuBack;
    GuiImage* imgMnuBackPush;
    GuiImage* imgMnuLine;
    GuiMenu* pMnu;
    GuiMenu* pMnuVal;
    GuiCaption* pCap;
    GuiString* txtWndCaption;
    GuiString* txtCancel;
    // The paging arrows of a long list (touch id 0), made by the screen when it has
    // more rows than fit; the layout registers and draws them.
    GuiButton* btnTouchUp;
    GuiButton* btnTouchDown;
    GuiString* txtTabs[6];
    uint8_t bOwnTab;
    uint8_t _bMenuFocus;               // 0 keys on the tabs, 1 keys on the list
    uint8_t bMenuCount;                // rows on screen
    GuiWindow** ppMe;
};

// Builds the layout's objects (texts in the screen's language); false when an
// object could not be made (what was made stays for ReleaseTwoColumn).
bool BuildTwoColumn(TwoColumnLayout& layout, const TwoColumnDesc& desc, GuiWindow** ppMe, int32_t language);
// After the rows are added: bMenuCount fixed, touch areas registered (Cancel corner,
// tabs, rows of the list, rows of the value column).
void FinishTwoColumn(TwoColumnLayout& layout);
void RegisterTwoColumnTouch(TwoColumnLayout& layout);
// Paint step 2 of the layout.
void PaintTwoColumn(TwoColumnLayout& layout);
// The whole Paint of a screen that draws nothing beyond the layout.
int PaintTwoColumnScreen(const ScreenForm& form, TwoColumnLayout& layout);
// Deletes the layout's objects and texts.
void ReleaseTwoColumn(TwoColumnLayout& layout);
// The band under a list row position (0 = top visible row), normal or highlighted.
void DrawListBand(TwoColumnLayout& layout, uint8_t position, bool highlighted);
// The focused tab of the column drawn with its plain or its pressed picture and pushed.
void DrawFocusedTab(TwoColumnLayout& layout, bool pushed);

// Keys on the layout. `cancelTarget` is where CANCEL on the tabs leads (the root
// menu on most screens). Return a switch code or 0.
int TwoColumnKeyUp(TwoColumnLayout& layout);
int TwoColumnKeyDown(TwoColumnLayout& layout);
int TwoColumnKeyRight(TwoColumnLayout& layout);
int TwoColumnKeyCancel(TwoColumnLayout& layout, GuiWindow* cancelTarget);
int TwoColumnKeyConfirm(TwoColumnLayout& layout);
// The whole key handling of a tab page whose rows only run their procedures: the
// common row (RESET, MENU, HEAT), then CANCEL (to `cancelTarget` from the tabs),
// CONFIRM, UP, DOWN and RIGHT on the layout; LEFT does nothing.
int TwoColumnPageKey(TwoColumnLayout& layout, uint8_t code, GuiWindow* cancelTarget);
// The same for a page with names and values (switch pages): CONFIRM on the rows runs
// the focused row's value cell, redraws both columns and then calls `valueRan` (the
// page stores its table).
int TwoColumnValuePageKey(TwoColumnLayout& layout, uint8_t code, GuiWindow* cancelTarget, void (*valueRan)());
// Rows of a page's list that each run a click (open another page); the texts are the
// screen's strings, so the rows show a reload of the texts (RelinkListRows).
struct ListRow {
    GuiString** ppText;
    GuiHandler Click;
};
void AddListRows(TwoColumnLayout& layout, std::span<const ListRow> rows, std::span<GuiButton*> made);
void RelinkListRows(std::span<const ListRow> rows, std::span<GuiButton* const> made);
// The rows are deleted with the list: forgets them.
void ForgetListRows(std::span<GuiButton*> made);
// The on and off pictures of switch cells in a value column.
struct SwitchPictures {
    GuiImage* off = nullptr;
    GuiImage* on = nullptr;
};
void LoadSwitchPictures(SwitchPictures& pictures);
void FreeSwitchPictures(SwitchPictures& pictures);
// A switch cell shows `on` (both faces); a missing cell is passed over.
void ShowSwitchCell(GuiButton* cell, const SwitchPictures& pictures, bool on);
// An arrow of a long list: the focused row moves while the keys are on the list,
// otherwise the list pages by a screenful with wrap.
int TwoColumnArrow(TwoColumnLayout& layout, bool down);
// The list item shown under a touched row, 0 when the button is not the menu's: the
// touch map names the window's rows by the list's first items, so the match gives
// the row and the item is first visible + row - 1.
uint8_t TouchedItem(const GuiButton* touched, const GuiMenu* menu);
// A touched row of the tabs or the list (kind 2).
int TwoColumnTouchMenu(TwoColumnLayout& layout, const GuiTouchMsg& msg);
// A touched row of a page with names and values (switch pages): both columns take
// the row; the release runs the touched column's procedure. While the tabs hold the
// keys only rows from `bBandRowOnTabs` on (0: none) show the band under the press.
int TwoColumnValueTouch(TwoColumnLayout& layout, const GuiTouchMsg& msg, uint8_t bBandRowOnTabs);
// The value column follows the list's window and focus.
void SyncValueColumn(TwoColumnLayout& layout);

// The splice-group tab column (splice menu, option page, Data Storage, menu lock).
inline constexpr uint8_t kTabSpliceMode = 1;
inline constexpr uint8_t kTabSpliceOption = 2;
inline constexpr uint8_t kTabDataStorage = 3;
inline constexpr uint8_t kTabMenuLock = 4;
// PasswordMode that leads to the menu-lock screen.
inline constexpr uint32_t kPasswordModeMenuLock = 7;
extern const ScreenTab kSpliceGroupTabs[4];
// Text loaded into txtHeatMode on the splice-group screens (no tab of its own).
inline constexpr int32_t kTextHeatMode = 75;

// ---------------------------------------------------------------------------
// The full-width layout

struct FullWidthLayout {
    GuiImage* bkgdWindow;
    GuiImage* icnTouchCancel;
    GuiImage* icnTouchCancelPush;
    GuiButton* btnTouchCancel;
    GuiImage* imgMnuBack;
    GuiImage* imgMnuBackPush;
    GuiImage* imgMnuLine;
    GuiCaption* pCap;
};
// Builds the background, the Cancel button (60 x 60 at (0, 35), touch id 0, click
// `cancelClick`), the row bands and separator, and a caption of type 6 at x, width.
bool BuildFullWidth(FullWidthLayout& layout, GuiString* caption, GuiHandler cancelClick, uint16_t captionX,
                    uint16_t captionWidth);
void PaintFullWidth(FullWidthLayout& layout);
void ReleaseFullWidth(FullWidthLayout& layout);

// ---------------------------------------------------------------------------
// Lock notices ("menu is locked", texts 537 and 538)

struct LockNoticeDesc {
    bool bBox = false;         // a filled box (colour 246) behind the lines
    uint16_t wBoxX0 = 0, wBoxY0 = 0, wBoxX1 = 0, wBoxY1 = 0;
    const char* pFont;         // font of the two lines
    uint16_t wX1, wY1, wX2, wY2; // pen of each line
    uint16_t wPushY, wPushRows;  // fore rows pushed
    unsigned uWaitMs;
    uint8_t bWeight = kStringWeightBold;  // weight of the two lines
};
inline constexpr int32_t kTextLocked1 = 537;
inline constexpr int32_t kTextLocked2 = 538;
inline constexpr uint8_t kLockBoxColour = 246;
// The notice of the splice-group pages: two lines in "_TXT_BLUE" and normal weight
// at x 230, 30 rows apart, the first ending on row `firstLineY`, shown for 1 s.
constexpr LockNoticeDesc PageLockNotice(uint16_t firstLineY)
{
    LockNoticeDesc notice{};
    notice.pFont = "_TXT_BLUE";
    notice.wX1 = notice.wX2 = 230;
    notice.wY1 = firstLineY;
    notice.wY2 = static_cast<uint16_t>(firstLineY + 30);
    notice.wPushY = static_cast<uint16_t>(firstLineY - 30);
    notice.wPushRows = 60;
    notice.uWaitMs = 1000;
    notice.bWeight = kStringWeightNormal;
    return notice;
}
// Draws the notice in the window's fore frame, pushes it and waits.
void ShowLockNotice(GuiWindow* me, const LockNoticeDesc& desc, int32_t language);

// ---------------------------------------------------------------------------
// Table saves

// True when a table save with this result did not store the change: it failed with
// an EEPROM in force, and the store has kept the stored values. Without an EEPROM in
// force (the device runs on its RAM tables, the only copy) the change is kept there.
bool TableSaveFailed(int result);
// A save that did not store the change is told on the error bar for the notice time
// (factory layout on the factory screens), so the screen never passes it off as
// done. Non-zero exactly when TableSaveFailed.
int ReportTableSave(GuiWindow* me, int result);

// One table of a change that spans tables: how the store's copy is read, the setter
// and the new content (a table of one page).
struct TableSave {
    int (*get)(void* dst);
    int (*set)(const void* src);
    const void* next;
};
// Saves the tables of one change in order. When one is not saved, those saved before
// it are saved back as the store held them, so the store keeps all the new tables
// or all the old ones, and the failure is told once (ReportTableSave); a table that
// cannot be saved back is told instead (ERR_PARAMETERS_PART_SAVED). When a table
// cannot be read first, nothing is saved and that is told. 0 when all were saved,
// else the failed read's or save's result.
int ReportTablesSave(GuiWindow* me, std::initializer_list<TableSave> tables);
// SetTable_MachinePar for a TableSave: saves a copy of the table.
int SaveMachineTable(const void* src);

// ---------------------------------------------------------------------------
// Settings the board takes

// Puts a setting on the board as the store holds it: `apply` is handed the table
// read from the store. Called after the setting's save, so that the board takes the
// change when the save held and keeps the stored value when it failed. False, and
// nothing sent, when the table cannot be read.
template <typename Table>
bool ApplyStoredSetting(int (*get)(void*), void (*apply)(const Table&))
{
    Table table{};
    if (get(&table) != 0) return false;
    apply(table);
    return true;
}

// Tells the failure of a save that a device function made as it applied a setting
// (kSettingNotSaved: the device is back on what the store holds) as ReportTableSave
// does; other results, such as a closed unit, are not told. The result when told, else 0.
int ReportDeviceSave(GuiWindow* me, int result);

// The LCD settings that the device layer stores as it applies them: a brightness
// step (4 levels) and the monitor side. When the store has not kept the change, the
// failure is told and the LCD stays on what the store holds. StepLcdBrightness: true
// unless the step was not kept (a closed LCD changes nothing); TurnLcd: true when
// turned and kept.
bool StepLcdBrightness(GuiWindow* me, bool up);
bool TurnLcd(GuiWindow* me, bool front);

// Makes record `chosen` of a list of `count` mode records the active one and
// saves it. The chosen record is saved active first and the others that were
// active are then saved cleared, so the store is never left without an active
// mode; when a clear is not saved the chosen record is taken back. Failures are
// told; the records end as the store holds them. True when the chosen record is
// the only active one.
template <typename Record>
bool SaveActiveMode(GuiWindow* me, Record* records, int count, int chosen, int (*write)(uint8_t n, const void* src))
{
    const auto save = [&](int slot, uint8_t active) {
        const uint8_t was = records[slot].bModeActive;
        records[slot].bModeActive = active;
        if (ReportTableSave(me, write(static_cast<uint8_t>(slot + 1), &records[slot])) == 0) return true;
        records[slot].bModeActive = was;
        return false;
    };
    if (!save(chosen, 1)) return false;
    for (int slot = 0; slot < count; ++slot) {
        if (slot != chosen && records[slot].bModeActive != 0 && !save(slot, 0)) {
            save(chosen, 0);
            return false;
        }
    }
    return true;
}
