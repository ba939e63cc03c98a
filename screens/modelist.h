// What the mode screens of the splicer share beyond the skeleton, for heater and
// splice modes alike; the two families differ only in the data they hand in:
// - the numbered mode list of a tab page (index pictures, name and note columns,
//   the current-row look, paging arrows for long lists, row touches on either
//   column, the lines wiped when leaving for a neighbour page);
// - the delete confirm box with its own event loop;
// - the template chooser, a full-width list that names the chosen template;
// - value rows with an arrow column on each side (labels, increase arrows, values,
//   decrease arrows) and their keypad focus mode.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "screens/screenform.h"

// ---------------------------------------------------------------------------
// Numbered mode lists

inline constexpr size_t kModeListMaxRows = 128;

// How a row is drawn: an ordinary row, the current mode, or a protected row (grey).
enum class ModeRowLook : uint8_t { Plain, Current, Grey };

// What a row shows; a free slot has empty texts and keeps its number picture.
struct ModeRow {
    std::string_view name;   // at most 7 characters are shown
    std::string_view note;   // at most 15
    ModeRowLook look;
};

inline constexpr size_t kModeNameShown = 7;
inline constexpr size_t kModeNoteShown = 15;

// The text of a stored field: up to `shown` characters, ending at the first zero.
std::string_view StoredText(const char* field, size_t size, size_t shown);

struct ModeListDesc {
    int32_t lCaption;                  // caption and own tab text
    std::span<const ScreenTab> tabs;
    uint8_t bOwnTab;
    GuiHandler CancelClick;            // the Cancel corner
    GuiHandler RowClick;               // the page's row action, on every item of both columns
    GuiHandler ArrowUp;                // click-down procedures of the paging arrows
    GuiHandler ArrowDown;
};

struct ModeList {
    TwoColumnLayout layout;
    std::array<GuiImage*, kModeListMaxRows> icnMnu;
    std::array<GuiImage*, kModeListMaxRows> icnMnuAct;
    std::array<GuiString*, kModeListMaxRows> ValMnuMode;
    std::array<GuiString*, kModeListMaxRows> ValMnuNote;
    std::array<GuiButton*, kModeListMaxRows> mnuMode;
    std::array<GuiButton*, kModeListMaxRows> mnuNote;
    std::array<ModeRowLook, kModeListMaxRows> looks;
    GuiImage* imgMnuClearLine;
    GuiImage* icnTouchUp;
    GuiImage* icnTouchUpPush;
    GuiImage* icnTouchDown;
    GuiImage* icnTouchDownPush;
    size_t rows;
};

// Builds the page's layout with one row per entry (at most 128) and its touch map
// (Cancel corner, arrows when the rows do not fit, tabs, name column, note column).
bool BuildModeList(ModeList& list, const ModeListDesc& desc, GuiWindow** ppMe, int32_t language,
                   std::span<const ModeRow> rows);
// Deletes the list's objects. When the page leaves for a neighbour page, the
// separator lines and a keyed row bar are wiped first.
void ReleaseModeList(ModeList& list, bool toNeighbour);
// Redraws a row in another look (pictures recoloured, fonts changed).
void SetModeRowLook(ModeList& list, size_t row, ModeRowLook look);
// Replaces a row's texts.
void SetModeRowText(ModeList& list, size_t row, std::string_view name, std::string_view note);
// Both columns redrawn and the list rows of the fore layer pushed.
void RedrawModeList(ModeList& list);
// The slot (0-based) of the name column's focused row; -1 when none is focused.
int FocusedModeRow(const ModeList& list);

// Touch handling of a mode list page: tabs, rows of either column, arrows (which
// repeat while held) and the Cancel corner.
int ModeListTouchMenu(ModeList& list, const GuiTouchMsg& msg);
int ModeListTouchButton(ModeList& list, const GuiTouchMsg& msg);
// A paging arrow (touch id 0) of a list page, 62 x 62 at the right edge (up at y 41,
// down at y 412) in the back layer; its click-down acts on the press and on every
// repeat of a held touch. The two pictures are the caller's.
GuiButton* MakeTouchArrow(GuiWindow* me, GuiImage*& plain, GuiImage*& pushed, bool down, GuiHandler clickDown);
// A paging arrow in the back layer touched: the press (and every repeat) beeps once,
// runs its click-down and shows it pushed; the release shows it plain.
int HeldArrowTouch(GuiButton* button, const GuiTouchMsg& msg, GuiWindow* me);

// ---------------------------------------------------------------------------
// Mode list pages: a family of three list pages (selection, edit list, deletion)
// under one parent screen. The family builds the rows; the tabs, keys, touches,
// paint, process and release are the same for every family.
struct ModeListFamily {
    GuiWindow** ppParent;                   // where Cancel goes back to
    std::array<GuiWindow**, 3> ppPages;     // the pages of tabs 1 to 3
};

// One page of a family as the shared code sees it.
struct ModeListPageView {
    GuiWindow** ppMe;
    uint8_t bOwnTab;                        // 1 select, 2 edit, 3 delete
    const ModeListFamily* family;
    bool bDropFocusOnArrow;                 // paging while the tabs hold the keys drops the focused row
    ModeList* list;
    ScreenForm* form;
};

// The page shown now: what the shared clicks and handlers below act on. Set while
// the page initialises, paints and processes.
void ShowModeListPage(const ModeListPageView& page);
// The tab clicks (tab 1 to 3 of the shown page's family), the Cancel corner and the
// paging arrows, for a family's tab table and ModeListDesc.
int ModeListTab1_Click();
int ModeListTab2_Click();
int ModeListTab3_Click();
int ModeListCancel_Click();
int ModeListArrowUp_Click();
int ModeListArrowDown_Click();
// Builds the page's list (BuildModeList) with the shared Cancel corner and arrows.
bool BuildModeListPage(const ModeListPageView& page, int32_t caption, std::span<const ScreenTab> tabs,
                       GuiHandler rowClick, int32_t language, std::span<const ModeRow> rows);
int PaintModeListPage(const ModeListPageView& page);
int ProcessModeListPage(const ModeListPageView& page);
// Starts the release: the list goes (its lines wiped when the next window is of the
// family) and the page is no longer shown. The family frees its data and ends the
// release (EndRelease).
void ReleaseModeListPage(const ModeListPageView& page);

// ---------------------------------------------------------------------------
// The delete confirm box

enum class ConfirmAnswer : uint8_t { Keep, Confirm, Reset };

// Shows the box with `text` over the page and runs its loop: CONFIRM or the right
// face confirms, CANCEL or the left face keeps; the reset key leaves the box on the
// screen and answers Reset. After Keep or Confirm the box is wiped and the page's
// touch map registered again by `restoreTouch`.
ConfirmAnswer RunConfirmBox(GuiWindow* me, int32_t text, int32_t language, void (*restoreTouch)());

// ---------------------------------------------------------------------------
// The template chooser

struct ChooserRow {
    std::string_view name;
    std::string_view note;
};

struct ChooserList {
    FullWidthLayout layout;
    GuiMenu* pMnu;
    GuiMenu* pMnuVal;
    std::array<GuiString*, kModeListMaxRows> ValName;
    std::array<GuiString*, kModeListMaxRows> ValNote;
    uint8_t bMenuCount;
    GuiWindow** ppMe;
};

// Builds the chooser's page over the listed templates; item 1 starts focused.
bool BuildChooser(ChooserList& chooser, GuiWindow** ppMe, GuiString* caption, GuiHandler cancelClick,
                  GuiHandler selectClick, std::span<const ChooserRow> rows);
void PaintChooser(ChooserList& chooser);
void ReleaseChooser(ChooserList& chooser);
// UP and DOWN: the focus moves with wrap.
int ChooserMove(ChooserList& chooser, bool down);
// The template of the focused row (0-based); -1 when the list is empty.
int ChooserFocusedIndex(const ChooserList& chooser);
// A touched row: the press focuses it, the release runs its click procedure.
int ChooserTouchMenu(ChooserList& chooser, const GuiTouchMsg& msg);

// A template chooser screen: the heater and splice families differ only in this.
struct TemplateChooserDesc {
    GuiWindow** ppMe;          // the screen's window global
    int32_t lCaption;          // caption text
    GuiWindow** ppCancelTo;    // the window Cancel goes back to
    size_t recordSize;         // one template record
    size_t slots;              // template slots in the table
    int (*GetTemplates)(void* dst);
    // The listed texts of a stored record; false for a free slot, where the list ends.
    bool (*TemplateRow)(const void* record, ChooserRow& row);
};

struct TemplateChooserState {
    int32_t lLangType;
    void* pTemp;               // the screen's copy of the template table
    uint8_t _bTempCount;       // templates listed: index 0 up to the first free slot
    GuiString* txtWndCaption;
    ChooserList chooser;
};

// The steps every template chooser runs; TemplateChooser below binds them to one
// descriptor as the screen's callbacks.
void LoadTemplateChooserTexts(const TemplateChooserDesc& desc, TemplateChooserState& state);
void FreeTemplateChooserTexts(TemplateChooserState& state);
// Takes the table copy and builds the list over the stored templates, in index order
// up to the first free slot.
void BuildTemplateChooser(const TemplateChooserDesc& desc, TemplateChooserState& state, GuiHandler cancelClick,
                          GuiHandler selectClick);
void ReleaseTemplateChooser(TemplateChooserState& state);
// The focused template is chosen: its index in the window's lArgument, result 6. An
// empty list chooses nothing (0): there is no template to make a mode from.
int ChooseFocusedTemplate(const TemplateChooserDesc& desc, TemplateChooserState& state);

template <const TemplateChooserDesc& D>
struct TemplateChooser {
    static inline TemplateChooserState s{};

    static void TextInitialize() { LoadTemplateChooserTexts(D, s); }
    static void TextRelease() { FreeTemplateChooserTexts(s); }
    static inline const ScreenForm form{D.ppMe, STATUS_ALL, kScreenKeyRepeatMs, &s.lLangType, TextInitialize,
                                        TextRelease};

    static int Choose() { return ChooseFocusedTemplate(D, s); }
    static int Cancel() { return SwitchToWindow(*D.ppMe, *D.ppCancelTo); }
    static int Up() { return ChooserMove(s.chooser, false); }
    static int Down() { return ChooserMove(s.chooser, true); }
    static int KeyDown(uint8_t code)
    {
        static constexpr ScreenKeyRow row{Cancel, Choose, nullptr, Up, Down, nullptr, nullptr};
        return CommonKeyDown(*D.ppMe, row, code);
    }
    static int TouchMenu(const GuiTouchMsg& msg) { return ChooserTouchMenu(s.chooser, msg); }
    static int TouchButton(const GuiTouchMsg& msg) { return StandardTouchButton(msg, *D.ppMe, nullptr); }

    static int Initialize()
    {
        if (*D.ppMe == nullptr) {
            return 0;
        }
        s._bTempCount = 0;
        BeginInitialize(form);
        BuildTemplateChooser(D, s, Cancel, Choose);
        return EndInitialize(form);
    }
    static int Paint()
    {
        BeginPaint(form);
        PaintChooser(s.chooser);
        return EndPaint(form);
    }
    static int Process()
    {
        static constexpr ScreenHooks hooks{.KeyDown = KeyDown, .TouchButton = TouchButton, .TouchMenu = TouchMenu};
        return ProcessScreen(form, hooks);
    }
    static int Release()
    {
        BeginRelease(form);
        ReleaseTemplateChooser(s);
        return EndRelease(form);
    }
};

// ---------------------------------------------------------------------------
// Value rows with an arrow column on each side

struct ValueRowDesc {
    GuiString* label;
    GuiHandler Handler;        // the row's value handler (reads the direction); the label's click
    GuiHandler UpClick;        // click procedures of the two arrows (rows that act on release)
    GuiHandler DownClick;
    bool bHeld;                // the arrows step on press and on every repeat of a held touch
    GuiImage* icon = nullptr;  // the row number picture beside the label
};

struct ValueRows {
    FullWidthLayout layout;
    GuiImage* icnUp;
    GuiImage* icnUpAct;
    GuiImage* icnDown;
    GuiImage* icnDownAct;
    GuiMenu* pMnu;             // labels
    GuiMenu* pMnuValLeft;      // increase arrows
    GuiMenu* pMnuVal;          // values
    GuiMenu* pMnuValRight;     // decrease arrows
    uint8_t bMenuCount;
    uint8_t _bMenuFocus;
    GuiWindow** ppMe;
    // Paging buttons of a screen with more rows than fit (made by BuildValuePageButtons;
    // they outlive a rebuild of the columns).
    GuiButton* btnTouchUp;
    GuiButton* btnTouchDown;
    GuiImage* icnTouchUp;
    GuiImage* icnTouchUpPush;
    GuiImage* icnTouchDown;
    GuiImage* icnTouchDownPush;
};

// Positions of the columns: labels at x, the value column `valueWidth` wide.
struct ValueRowsGeometry {
    uint16_t wLabelX, wLabelWidth, wValueWidth;
    uint8_t bValueMenuType = 11;   // 12: the values are pictures of the back layer
};

// Builds the four columns (the arrow pictures icnUp.. are the screen's). `values`
// holds one value string per row; `increase` and `decrease` are the click-down
// procedures of held rows' arrows.
void BuildValueRows(ValueRows& rows, GuiWindow** ppMe, const ValueRowsGeometry& geometry,
                    std::span<const ValueRowDesc> descs, std::span<GuiString* const> values, GuiHandler increase,
                    GuiHandler decrease);
void DeleteValueRows(ValueRows& rows);
// The paging buttons (click-down `up` and `down`, acting on press and on every repeat).
void BuildValuePageButtons(ValueRows& rows, GuiHandler up, GuiHandler down);
void DeleteValuePageButtons(ValueRows& rows);
// Whether the rows do not fit on one page: the paging buttons are drawn and touchable.
bool ValueRowsPaged(const ValueRows& rows);
// Page mode: the four columns show the next or previous screenful, with wrap.
void PageValueRows(ValueRows& rows, bool down);
void PaintValueRows(ValueRows& rows);
// Cancel button, the paging buttons while the rows do not fit, both arrow columns.
void RegisterValueRowsTouch(ValueRows& rows);
// The label and value columns as touch areas too, for rows whose names and values
// answer a touch.
void RegisterValueCellsTouch(ValueRows& rows);
// Keypad focus mode: RIGHT enters it, UP and DOWN move it, CANCEL leaves it.
void EnterValueFocus(ValueRows& rows);
void MoveValueFocus(ValueRows& rows, bool down);
void LeaveValueFocus(ValueRows& rows);
// In focus mode, a touched row (1-based item) takes the focus of the four columns: the
// old row's band normal, the new row's highlighted, the columns redrawn and pushed.
void FocusValueRow(ValueRows& rows, uint8_t row);
// The labels take the focused row of an arrow column; the row (1-based) or 0.
uint8_t FocusValueRowFrom(ValueRows& rows, bool increase);
// The value column redrawn and the rows pushed after a value change.
void RedrawValues(ValueRows& rows);
// A touch on an arrow column: the press focuses the touched row and runs a held
// row's step (again on every repeat); the release runs the arrow's click. The
// click's result.
int ValueRowsTouchMenu(ValueRows& rows, const GuiTouchMsg& msg);
// The same for a property editor: the touch counts towards the editor's hold count
// as a held key does, and a release sets its changed flag.
int HeldValueRowsTouchMenu(ValueRows& rows, const GuiTouchMsg& msg, uint8_t& holdCount, uint8_t& changed);

// ---------------------------------------------------------------------------
// Property editors: one mode record as value rows on a full-width page (heater and
// splice modes). The screen keeps its record, its value strings and its rows.

// The page's frame: fore frame cleared, the full-width layout with `caption` and
// the Cancel corner's `cancelClick`, and the pictures of the two arrow columns.
void BuildPropertyPage(ValueRows& rows, GuiWindow* me, GuiString* caption, GuiHandler cancelClick);
// The rows deleted, then the arrow pictures and the layout.
void ReleasePropertyPage(ValueRows& rows);
// The whole Paint of the page.
int PaintPropertyPage(const ScreenForm& form, ValueRows& rows);
// After a sub-window: key repeat back, the fore frame cleared, the rows deleted and
// built again by `rebuild` (value strings and columns), the whole screen drawn with
// battery and clock and pushed.
void RedrawPropertyPage(ValueRows& rows, GuiWindow* me, void (*rebuild)());
// One step of the focused value row in `increase`'s direction (kept in `leftRight`
// for the row's handler): the row's click, then the values redrawn. Its result.
int StepPropertyRow(ValueRows& rows, uint8_t& leftRight, bool increase);
// The keys of the rows' focus mode: CANCEL leaves it (else goes to `cancelTo`), LEFT
// increases the focused row, RIGHT decreases it (else enters the focus mode).
int PropertyPageCancel(ValueRows& rows, GuiWindow* me, GuiWindow* cancelTo);
int PropertyPageLeft(ValueRows& rows, GuiHandler increase);
int PropertyPageRight(ValueRows& rows, GuiHandler decrease);
// The template chooser's answer (Process result `result`, index in `chooser`'s
// lArgument) as a template index; -1 when it was not accepted or names a slot outside
// the table's `slots` or not `inUse`.
int ChosenTemplateIndex(int result, const GuiWindow* chooser, int32_t slots, bool (*inUse)(int32_t index));
