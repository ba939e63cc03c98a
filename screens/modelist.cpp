/*
 * Builds, paints, drives and tears down list screens on top of shared two-column and full-width
 * layouts: numbered mode lists with a name and a note column, the page glue that sends keys and
 * touches to the page being shown, a modal delete-confirm box, a template chooser, and value rows
 * with an arrow column on each side. Each list is a set of parallel GUI menus. After a move, the
 * others copy focus, first-visible and last-visible from the name or label menu, so all columns
 * scroll and highlight together. A page is built, painted, then processed. ShowModeListPage
 * records the page view in file-scope state that the key and touch handlers read, and
 * ReleaseModeListPage clears it. Strings and pictures made here are freed by the matching release
 * or delete function, while menu items go with their menus.
 */
#include "screens/modelist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "core/appalgorithmic.h"
#include "core/appdevice.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guicaption.h"
#include "gui/guicursor.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "gui/guiwindow.h"
#include "platform/platreq.h"
#include "screens/workbench/recordscreens.h"

// Views a fixed-size char field as text, stopping at the first NUL or at the smaller of size and
// shown, so the scan stays inside the field. For example, size 32 and shown 20 on a field with no
// NUL gives a 20-character view. A null field gives an empty view.
std::string_view StoredText(const char* field, size_t size, size_t shown)
{
    if (field == nullptr) {
        return {};
    }
    return {field, strnlen(field, std::min(size, shown))};
}

namespace {

// Copies the view into a std::string first, because a string_view need not end in NUL and
// StrAsciiTrans takes a C string. The result is a size-15, normal-weight GUI string, which callers
// here later pass to FreeObject.
GuiString* MakeText(std::string_view text)
{
    const std::string bounded(text);
    return StrAsciiTrans(bounded.c_str(), kStringSize15, kStringWeightNormal);
}

// Returns null when ppMe is null, and otherwise whatever window it currently holds, which may
// itself be null.
GuiWindow* Window(GuiWindow** ppMe) { return ppMe != nullptr ? *ppMe : nullptr; }

// Palette entries of the index pictures: the number's ink in each look, plain and pushed.
constexpr uint8_t kIndexInk = 35;
// For one row look: the palette index of the number ink in the plain and the pushed index picture,
// and the font names for the row texts in plain and pushed state.
struct LookColours {
    uint8_t plain, pushed;
    const char* font;
    const char* pushFont;
};
// Current and Grey use the same ink and font pushed or not, so pressing such a row changes nothing
// visible. Plain falls through to the default, whose pushed ink 4 and blue push font differ from
// the plain ones. A value outside the switch also gets the Plain colours.
constexpr LookColours LookOf(ModeRowLook look)
{
    switch (look) {
    case ModeRowLook::Current: return {18, 18, "_TXT_ACT", "_TXT_ACT"};
    case ModeRowLook::Grey: return {142, 142, "_TXT_LGRAY", "_TXT_LGRAY"};
    case ModeRowLook::Plain: break;
    }
    return {kIndexInk, 4, "_TXT_BLK", "_TXT_BLUE"};
}

// The list's geometry (tab page).
constexpr uint16_t kNoteX = 500;
// Both scroll arrows share one x and one square size; only their y differs (41 for up, 412 for
// down).
constexpr uint16_t kArrowX = 724;
constexpr uint16_t kArrowUpY = 41;
constexpr uint16_t kArrowDownY = 412;
constexpr uint16_t kArrowSize = 62;
// Position of the clear-line image that ReleaseModeList paints over the row bands.
constexpr uint16_t kLineX = 210;
constexpr uint16_t kLineY = 110;

}  // namespace

// Builds one scroll-arrow picture button at the right edge. Its plain and pushed images are handed
// back through the reference arguments so the caller can free them later. The button draws into
// the window's back frame and calls clickDown. With a null window it is made without brush, cursor
// or frame. If the button cannot be made, both images are still returned through the references.
GuiButton* MakeTouchArrow(GuiWindow* me, GuiImage*& plain, GuiImage*& pushed, bool down, GuiHandler clickDown)
{
    const uint16_t y = down ? kArrowDownY : kArrowUpY;
    plain = BuildStdImage(1, kArrowSize, kArrowSize, kArrowX, y,
                          down ? "bitmap/UserMenu/IcnTouchDown.bmp" : "bitmap/UserMenu/IcnTouchUp.bmp");
    pushed = BuildStdImage(1, kArrowSize, kArrowSize, kArrowX, y,
                           down ? "bitmap/UserMenu/IcnTouchDownPush.bmp" : "bitmap/UserMenu/IcnTouchUpPush.bmp");
    GuiButton* button = CreateButtonDirectEx(BUTTON_PICTURE, 0, 0, 2, kArrowSize, kArrowSize, kArrowX, y,
                                             me ? me->pBrush : nullptr, me ? me->pCursor : nullptr,
                                             GetFontObject("_TXT_WHT"), me ? me->pBackFrame : nullptr, plain, nullptr,
                                             nullptr, clickDown);
    if (button != nullptr) {
        // The pushed picture is attached only when the button exists; otherwise it is just
        // returned to the caller.
        button->pPushImage = pushed;
    }
    return button;
}

namespace {

// Sets the plain and pushed fonts on both the name item and the note item of a row, skipping items
// that were not created.
void ApplyLookFonts(ModeList& list, size_t row, const LookColours& colours)
{
    for (GuiButton* item : {list.mnuMode[row], list.mnuNote[row]}) {
        if (item == nullptr) {
            continue;
        }
        item->pFont = GetFontObject(colours.font);
        item->pPushFont = GetFontObject(colours.pushFont);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Numbered mode lists

bool BuildModeList(ModeList& list, const ModeListDesc& desc, GuiWindow** ppMe, int32_t language,
                   std::span<const ModeRow> rows)
{
    // Resetting the whole list first leaves every pointer null, so a build that stops part way can
    // still be passed to ReleaseModeList.
    list = ModeList{};
    // Forwarded field by field: the caption is the page's own text number.
    TwoColumnDesc two{};
    two.lCaption = desc.lCaption;
    two.tabs = desc.tabs;
    two.bOwnTab = desc.bOwnTab;
    // The note column is built as the layout's value column and is then moved and left-aligned
    // below.
    two.bValueColumn = true;
    two.CancelClick = desc.CancelClick;
    two.bValueMenuType = 11;
    // A failed layout build is only reported through the return value; the rest of the build still
    // runs.
    bool ok = BuildTwoColumn(list.layout, two, ppMe, language);
    TwoColumnLayout& layout = list.layout;
    // Notes are left-aligned and start at x 500, to the right of the names.
    if (layout.pMnuVal != nullptr) {
        layout.pMnuVal->bItemAlign = 0;
        layout.pMnuVal->wX = kNoteX;
    }
    // Rows beyond kModeListMaxRows are dropped, which keeps every per-row array index in range.
    list.rows = std::min(rows.size(), kModeListMaxRows);
    char path[64];
    for (size_t k = 0; k < list.rows; ++k) {
        // Index pictures are numbered from 1: row k uses IcnID{k+1}.bmp, so the third row (k = 2)
        // loads IcnID3.bmp.
        std::snprintf(path, sizeof path, "bitmap/Index/IcnID%zu.bmp", k + 1);
        list.icnMnu[k] = BuildStdImage(4, 44, 20, 0, 0, path);
        // A second copy of the same picture serves as the pushed image, so its ink can be
        // recoloured apart from the plain one.
        list.icnMnuAct[k] = BuildStdImage(4, 44, 20, 0, 0, path);
        // Names and notes are cut to their shown lengths before becoming GUI strings;
        // SetModeRowText cuts them the same way.
        list.ValMnuMode[k] = MakeText(rows[k].name.substr(0, kModeNameShown));
        list.ValMnuNote[k] = MakeText(rows[k].note.substr(0, kModeNoteShown));
        // Both items of a row get RowClick, so touching either the name or the note fires the same
        // row action.
        list.mnuMode[k] = _MenuItemAdd(list.icnMnu[k], list.ValMnuMode[k], desc.RowClick, layout.pMnu);
        list.mnuNote[k] = _MenuItemAdd(nullptr, list.ValMnuNote[k], desc.RowClick, layout.pMnuVal);
        if (list.mnuMode[k] != nullptr) {
            list.mnuMode[k]->pPushImage = list.icnMnuAct[k];
        }
    }
    list.imgMnuClearLine = BuildStdImage(1, 507, 2, kLineX, kLineY, "bitmap/UserMenu/MnuClearLine.bmp");
    // Arrows are made only when there are more rows than fit on the page. Otherwise their fields
    // stay null from the reset.
    if (list.rows > kListVisibleRows) {
        GuiWindow* me = Window(ppMe);
        layout.btnTouchUp = MakeTouchArrow(me, list.icnTouchUp, list.icnTouchUpPush, false, desc.ArrowUp);
        layout.btnTouchDown = MakeTouchArrow(me, list.icnTouchDown, list.icnTouchDownPush, true, desc.ArrowDown);
    }
    FinishTwoColumn(layout);
    for (size_t k = 0; k < list.rows; ++k) {
        // Each row is first put in the Plain look, because SetModeRowLook recolours from the
        // current look to the new one and needs a known starting palette.
        list.looks[k] = ModeRowLook::Plain;
        // The pushed copy was loaded with the same ink as the plain one, so its number ink is
        // swapped from 35 to the Plain pushed ink, 4.
        _ImageColorReplace(0, 0, kIndexInk, LookOf(ModeRowLook::Plain).pushed, list.icnMnuAct[k]);
        ApplyLookFonts(list, k, LookOf(ModeRowLook::Plain));
        SetModeRowLook(list, k, rows[k].look);
    }
    return ok;
}

// Recolours a row by swapping palette indices from its recorded look to the new one, so looks[row]
// must match what the pictures actually hold. For example, Plain to Grey replaces index 35 with
// 142 in the plain picture and 4 with 142 in the pushed one. Inks that already match are left
// alone. Rows past the built count are ignored. Nothing is redrawn here.
void SetModeRowLook(ModeList& list, size_t row, ModeRowLook look)
{
    if (row >= list.rows) {
        return;
    }
    const LookColours from = LookOf(list.looks[row]);
    const LookColours to = LookOf(look);
    if (from.plain != to.plain) {
        _ImageColorReplace(0, 0, from.plain, to.plain, list.icnMnu[row]);
    }
    if (from.pushed != to.pushed) {
        _ImageColorReplace(0, 0, from.pushed, to.pushed, list.icnMnuAct[row]);
    }
    ApplyLookFonts(list, row, to);
    list.looks[row] = look;
}

// Replaces a row's texts in place. The old strings are freed and the new ones are handed to the
// existing items, so the change shows only after a redraw such as RedrawModeList. Out-of-range
// rows are ignored.
void SetModeRowText(ModeList& list, size_t row, std::string_view name, std::string_view note)
{
    if (row >= list.rows) {
        return;
    }
    FreeObject(list.ValMnuMode[row]);
    FreeObject(list.ValMnuNote[row]);
    list.ValMnuMode[row] = MakeText(name.substr(0, kModeNameShown));
    list.ValMnuNote[row] = MakeText(note.substr(0, kModeNoteShown));
    if (list.mnuMode[row] != nullptr) {
        list.mnuMode[row]->pString = list.ValMnuMode[row];
    }
    if (list.mnuNote[row] != nullptr) {
        list.mnuNote[row]->pString = list.ValMnuNote[row];
    }
}

// Draws both columns into their frame, then pushes the list area to the screen through the window
// held by the layout.
void RedrawModeList(ModeList& list)
{
    _MenuDirectPut(list.layout.pMnu);
    _MenuDirectPut(list.layout.pMnuVal);
    PushListFore(list.layout.pMnu, Window(list.layout.ppMe));
}

// Menu focus is 1-based, with 0 meaning none, so this gives a 0-based row: focus item 3 gives row
// 2. It returns -1 when nothing is focused or there is no name menu.
int FocusedModeRow(const ModeList& list)
{
    const GuiMenu* names = list.layout.pMnu;
    return names != nullptr ? names->bFocusItem - 1 : -1;
}

// When the next window is a neighbouring page, the row bands are first painted over with the clear
// line and the focused band is drawn unhighlighted, leaving the shared back frame plain for that
// page. The layout is released before the per-row strings and pictures because the menu items that
// point at them belong to its columns.
void ReleaseModeList(ModeList& list, bool toNeighbour)
{
    TwoColumnLayout& layout = list.layout;
    GuiWindow* me = Window(layout.ppMe);
    if (toNeighbour && me != nullptr) {
        if (list.imgMnuClearLine != nullptr) {
            // bMenuCount visible rows have bMenuCount - 1 separators. With 6 visible rows, the
            // clear line goes to band positions 0 to 4.
            for (int i = 0; i + 1 < layout.bMenuCount; ++i) {
                DrawMenuBackEx(static_cast<uint8_t>(i), list.imgMnuClearLine, me->pBackFrame);
            }
        }
        // The focused band is redrawn only when the keys are on the list and the focus is at or
        // below the first visible item, which keeps the band index from going negative.
        if (layout._bMenuFocus != 0 && layout.pMnu != nullptr && layout.pMnu->bFocusItem >= layout.pMnu->bFirstVisible) {
            DrawListBand(layout, static_cast<uint8_t>(layout.pMnu->bFocusItem - layout.pMnu->bFirstVisible), false);
        }
    }
    ReleaseTwoColumn(layout);
    for (size_t k = 0; k < list.rows; ++k) {
        FreeObjects(list.icnMnu[k], list.icnMnuAct[k], list.ValMnuMode[k], list.ValMnuNote[k]);
        list.mnuMode[k] = nullptr;   // deleted with their columns
        list.mnuNote[k] = nullptr;
    }
    FreeObjects(list.imgMnuClearLine, list.icnTouchUp, list.icnTouchUpPush, list.icnTouchDown,
                list.icnTouchDownPush);
    // With zero rows, later SetModeRowLook and SetModeRowText calls do nothing.
    list.rows = 0;
}

// On a press, removes the keyboard band, marks the touched row pressed in both columns and
// highlights its band. On a release, runs the name menu's click and moves the focus to the touched
// row. A touch on neither column, or a list missing a column, goes to the two-column handler,
// which covers the tabs.
int ModeListTouchMenu(ModeList& list, const GuiTouchMsg& msg)
{
    TwoColumnLayout& layout = list.layout;
    auto* item = static_cast<const GuiButton*>(msg.pObject);
    GuiMenu* names = layout.pMnu;
    GuiMenu* notes = layout.pMnuVal;
    GuiMenu* touched = Match_ButtonInMenu(item, names) != 0   ? names
                       : Match_ButtonInMenu(item, notes) != 0 ? notes
                                                              : nullptr;
    if (touched == nullptr || names == nullptr || notes == nullptr) {
        return TwoColumnTouchMenu(layout, msg);   // the tabs
    }
    GuiWindow* me = Window(layout.ppMe);
    // Match_ButtonInMenu gives the 1-based visible position, so the band index is row - 1 and the
    // item is bFirstVisible + row - 1. With first visible 4 and a touch on position 2, the focus
    // becomes item 5.
    const int position = Match_ButtonInMenu(item, touched);
    const auto row = static_cast<uint8_t>(position);   // the map holds row r as item r
    const bool keysOnList = layout._bMenuFocus != 0;
    if (msg.wState == kTouchDown) {
        // Repeats of a held touch are ignored, so the sound and the press drawing happen once per
        // touch.
        if (GetTouchRepeat() != 0) {
            return 0;
        }
        SpeakerPutSound(SOUND_TOUCH);
        if (keysOnList && names->bFocusItem >= names->bFirstVisible) {
            DrawListBand(layout, static_cast<uint8_t>(names->bFocusItem - names->bFirstVisible), false);
        }
        // Both columns get the same touch row so the name and the note are drawn pressed together.
        names->bTouchRow = row;
        notes->bTouchRow = row;
        _MenuTouchPut(names, MENU_TOUCH_PRESS);
        _MenuTouchPut(notes, MENU_TOUCH_PRESS);
        DrawListBand(layout, static_cast<uint8_t>(row - 1), true);
        PushListBoth(names, me);
        return 0;
    }
    if (msg.wState == kTouchUp) {
        const int result = _MenuEventClick(names);
        _MenuTouchPut(names, MENU_TOUCH_RELEASE);
        _MenuTouchPut(notes, MENU_TOUCH_RELEASE);
        // The focus follows the touched row, so key moves continue from where the finger was.
        names->bFocusItem = static_cast<uint8_t>(names->bFirstVisible + row - 1);
        // Without keys on the list, the band highlighted on the press is cleared again. With keys
        // on the list it stays as the focus band.
        if (!keysOnList) {
            DrawListBand(layout, static_cast<uint8_t>(row - 1), false);
        }
        PushListBoth(names, me);
        return result;
    }
    std::puts("Touch MSG Error");
    return 0;
}

// Only the two scroll arrows get held-touch handling. Every other button, tabs and cancel
// included, goes through the standard handler with the cancel button's pushed image.
int ModeListTouchButton(ModeList& list, const GuiTouchMsg& msg)
{
    TwoColumnLayout& layout = list.layout;
    auto* button = static_cast<GuiButton*>(msg.pObject);
    GuiWindow* me = Window(layout.ppMe);
    const bool arrow = button != nullptr && (button == layout.btnTouchUp || button == layout.btnTouchDown);
    if (!arrow) {
        return StandardTouchButton(msg, me, layout.imgCancelPush);
    }
    return HeldArrowTouch(button, msg, me);
}

// Draws the button pushed and fires its push event on each down message, and draws it plain again
// on release. In both cases the button's horizontal strip is remixed from the back frame when
// there is a window. Any other state is logged and ignored. The result is 0 on every path.
int HeldArrowTouch(GuiButton* button, const GuiTouchMsg& msg, GuiWindow* me)
{
    // The arrows act on the press and on every repeat of a held touch.
    if (msg.wState == kTouchDown) {
        PressFeedback(button);
        _ButtonEventPush(button);
        if (me != nullptr) {
            _FrameBufferMixBack(button->wY, button->wHeight, me->pBackFrame);
        }
        return 0;
    }
    if (msg.wState == kTouchUp) {
        _ButtonDirectPut(button);
        if (me != nullptr) {
            _FrameBufferMixBack(button->wY, button->wHeight, me->pBackFrame);
        }
        return 0;
    }
    std::puts("Touch MSG Error");
    return 0;
}

// ---------------------------------------------------------------------------
// Mode list pages

namespace {

// The page whose keys and touches are being handled. The handlers below take no page argument, so
// they reach the page through this copy. When it is empty, each of them returns 0 without acting.
std::optional<ModeListPageView> shownPage;

GuiWindow* ShownWindow() { return shownPage ? *shownPage->ppMe : nullptr; }
TwoColumnLayout* ShownLayout() { return shownPage ? &shownPage->list->layout : nullptr; }

// Tabs are 1-based, so tab 2 opens ppPages[1]. Tapping the page's own tab does nothing.
int OpenFamilyTab(uint8_t tab)
{
    if (!shownPage || shownPage->bOwnTab == tab) {
        return 0;
    }
    return SwitchToWindow(ShownWindow(), *shownPage->family->ppPages[tab - 1U]);
}

// If the page asks for it and the keys are not on the list, the focus is dropped to 0 before
// scrolling, so the arrow leaves no row focused.
int ListArrow(bool down)
{
    TwoColumnLayout* layout = ShownLayout();
    if (layout == nullptr) {
        return 0;
    }
    if (shownPage->bDropFocusOnArrow && layout->_bMenuFocus == 0 && layout->pMnu != nullptr) {
        layout->pMnu->bFocusItem = 0;
    }
    return TwoColumnArrow(*layout, down);
}

// Cancel goes through the two-column key handler, which also gets the parent window to go back to.
int btnCancel_Click()
{
    return shownPage ? TwoColumnKeyCancel(*ShownLayout(), *shownPage->family->ppParent) : 0;
}
// On the list: the row action; the page then shows the new look at once.
int btnConfirm_Click()
{
    TwoColumnLayout* layout = ShownLayout();
    if (layout == nullptr) {
        return 0;
    }
    // With keys on the tabs (focus flag 0), confirm clicks the tab menu. On the list it clicks the
    // focused row, and only a zero result triggers the redraw.
    if (layout->_bMenuFocus == 0) {
        return _MenuEventClick(layout->pMnuRoot);
    }
    const int result = _MenuEventClick(layout->pMnu);
    if (result == 0 && shownPage) {
        RedrawModeList(*shownPage->list);
    }
    return result;
}
// Each of these key handlers does nothing while no page is shown.
int btnUp_Click() { return ShownLayout() != nullptr ? TwoColumnKeyUp(*ShownLayout()) : 0; }
int btnDown_Click() { return ShownLayout() != nullptr ? TwoColumnKeyDown(*ShownLayout()) : 0; }
int btnRight_Click() { return ShownLayout() != nullptr ? TwoColumnKeyRight(*ShownLayout()) : 0; }

int ListKeyDown(uint8_t code)
{
    // The key table is positional; its null slots give those keys no action on a list page.
    static constexpr ScreenKeyRow row{btnCancel_Click, btnConfirm_Click, nullptr,       btnUp_Click,
                                      btnDown_Click,   nullptr,          btnRight_Click};
    return CommonKeyDown(ShownWindow(), row, code);
}

int ListTouchMenu(const GuiTouchMsg& msg) { return shownPage ? ModeListTouchMenu(*shownPage->list, msg) : 0; }
int ListTouchButton(const GuiTouchMsg& msg) { return shownPage ? ModeListTouchButton(*shownPage->list, msg) : 0; }

}  // namespace

// Copies the view, whose pointers must stay valid while the page is shown.
void ShowModeListPage(const ModeListPageView& page) { shownPage = page; }

// Fixed handlers for tab numbers 1 to 3 of a page family; the page's own tab is a no-op.
int ModeListTab1_Click() { return OpenFamilyTab(1); }
int ModeListTab2_Click() { return OpenFamilyTab(2); }
int ModeListTab3_Click() { return OpenFamilyTab(3); }
int ModeListCancel_Click() { return shownPage ? SwitchToWindow(ShownWindow(), *shownPage->family->ppParent) : 0; }
int ModeListArrowUp_Click() { return ListArrow(false); }
int ModeListArrowDown_Click() { return ListArrow(true); }

// Fills a list description from the page view, with this file's shared cancel and arrow handlers
// and the caller's row handler, then builds the list into page.list.
bool BuildModeListPage(const ModeListPageView& page, int32_t caption, std::span<const ScreenTab> tabs,
                       GuiHandler rowClick, int32_t language, std::span<const ModeRow> rows)
{
    ModeListDesc desc{};
    desc.lCaption = caption;
    desc.tabs = tabs;
    desc.bOwnTab = page.bOwnTab;
    desc.CancelClick = ModeListCancel_Click;
    desc.RowClick = rowClick;
    desc.ArrowUp = ModeListArrowUp_Click;
    desc.ArrowDown = ModeListArrowDown_Click;
    return BuildModeList(*page.list, desc, page.ppMe, language, rows);
}

int PaintModeListPage(const ModeListPageView& page)
{
    // The page is recorded as shown before painting, so the file's handlers refer to it from here
    // on.
    ShowModeListPage(page);
    return PaintTwoColumnScreen(*page.form, page.list->layout);
}

int ProcessModeListPage(const ModeListPageView& page)
{
    ShowModeListPage(page);
    // The hooks are fixed functions that all read shownPage, which is set again here in case
    // another page was shown after this one was painted.
    static constexpr ScreenHooks hooks{
        .KeyDown = ListKeyDown, .TouchButton = ListTouchButton, .TouchMenu = ListTouchMenu};
    return ProcessScreen(*page.form, hooks);
}

// Checks whether the window being switched to is the family's parent or one of its pages, and only
// then has the list band area cleaned for that neighbour. shownPage is cleared only if it still
// refers to this page, so releasing an old page after a new one was shown keeps the new one.
void ReleaseModeListPage(const ModeListPageView& page)
{
    BeginRelease(*page.form);
    GuiWindow* me = *page.ppMe;
    GuiWindow* next = me != nullptr ? me->pNextWnd : nullptr;
    bool neighbour = next != nullptr && next == *page.family->ppParent;
    for (GuiWindow** p : page.family->ppPages) {
        neighbour = neighbour || (next != nullptr && next == *p);
    }
    ReleaseModeList(*page.list, neighbour);
    if (shownPage && shownPage->ppMe == page.ppMe) {
        shownPage.reset();
    }
}

// ---------------------------------------------------------------------------
// The delete confirm box

namespace {

constexpr uint16_t kBoxX = 333;
constexpr uint16_t kBoxY = 241;
constexpr uint16_t kBoxWidth = 277;
constexpr uint16_t kBoxHeight = 121;
constexpr uint16_t kBoxTextX = 350;
constexpr uint16_t kBoxTextY = 310;
constexpr uint16_t kFaceWidth = 80;
constexpr uint16_t kFaceHeight = 30;
constexpr uint16_t kFaceY = 325;
constexpr uint16_t kConfirmFaceX = 520;
constexpr uint16_t kKeepFaceX = 430;
// Touch ids of the two face buttons; the loop tells which answer was touched by these ids.
constexpr uint16_t kTouchIdConfirmFace = 14;
constexpr uint16_t kTouchIdKeepFace = 15;
// The fore area wiped when the box closes.
constexpr uint16_t kWipeX0 = 277, kWipeY0 = 121, kWipeX1 = 610, kWipeY1 = 362;
// Palette index written over the wipe area of an 8-bit fore frame when the box closes.
constexpr uint8_t kClearIndex = 255;

}  // namespace

// Shows a modal question box and runs its own event loop until one of three things happens.
// Confirm or Cancel is pressed, a face area is released, or idle processing reports non-zero,
// which answers Reset. While the box is up, the screen's touch map holds only the two faces. On a
// Confirm or Keep answer, restoreTouch is called so the caller can register its own areas again.
// With no window it answers Keep without showing anything.
ConfirmAnswer RunConfirmBox(GuiWindow* me, int32_t text, int32_t language, void (*restoreTouch)())
{
    if (me == nullptr) {
        return ConfirmAnswer::Keep;
    }
    GuiTouchpad* pad = ScreenTouchpad();
    DelTouchMapList(pad);
    ClearEventMsg();
    // The box picture is drawn straight into its frame and deleted at once; only its pixels
    // remain.
    if (GuiImage* box = BuildStdImage(2, kBoxWidth, kBoxHeight, kBoxX, kBoxY, "bitmap/Miscellaneous/icnCheckBox.bmp")) {
        _ImageDirectPut(box);
        DeleteImageDirect(box);
    }
    if (GuiString* question = GetTextResource(text, kStringSize15, kStringWeightNormal, language)) {
        if (me->pCursor != nullptr) {
            me->pCursor->wPenX = kBoxTextX;
            me->pCursor->wPenY = kBoxTextY;
            _StringDirectPut(question, me->pCursor, GetFontObject("_DSK_FNT"), me->pForeFrame);
        }
        DeleteStringDirect(question);
    }
    // Mixes the full screen height so the box and question are visible before the loop starts.
    _FrameBufferMix(0, plat::kLcdHeight, me->pForeFrame, me->pBackFrame);
    // The faces are hidden buttons that only give touch areas over the pictured choices: confirm
    // is the right one at x 520, keep the left at x 430.
    GuiButton* faces[2] = {
        CreateButtonDirect(BUTTON_HIDDEN, 0, 0, 2, kFaceWidth, kFaceHeight, kConfirmFaceX, kFaceY, me->pBrush,
                           me->pCursor, GetFontObject("_TXT_WHT"), me->pForeFrame, nullptr, nullptr, nullptr),
        CreateButtonDirect(BUTTON_HIDDEN, 0, 0, 2, kFaceWidth, kFaceHeight, kKeepFaceX, kFaceY, me->pBrush,
                           me->pCursor, GetFontObject("_TXT_WHT"), me->pForeFrame, nullptr, nullptr, nullptr)};
    if (faces[0] != nullptr) {
        AddTouchMap_ButtonEx(faces[0], kTouchIdConfirmFace, pad);
    }
    if (faces[1] != nullptr) {
        AddTouchMap_ButtonEx(faces[1], kTouchIdKeepFace, pad);
    }
    // Shared exit for Confirm and Keep. It clears the face touch areas, lets the caller restore
    // its own, wipes the box area when the fore frame is 8-bit, and frees the faces. Frames of
    // other depths are not wiped.
    auto close = [&](ConfirmAnswer answer) {
        DelTouchMapList(pad);
        if (restoreTouch != nullptr) {
            restoreTouch();
        }
        GuiFrame* fore = me->pForeFrame;
        if (fore != nullptr && fore->pBuffer != nullptr && fore->bDepth == 8) {
            _QuickBlock8(kWipeX0, kWipeY0, kWipeX1, kWipeY1, fore->wBufWidth, kClearIndex, fore->pBuffer);
        }
        FreeObjects(faces[0], faces[1]);
        return answer;
    };
    for (;;) {
        // On the Reset path only the faces are freed; the touch map, restoreTouch and the fore
        // frame are left as they are.
        if (WindowIdleProcess(STATUS_ALL, me) != 0) {
            FreeObjects(faces[0], faces[1]);
            return ConfirmAnswer::Reset;
        }
        // Keypad events come first; the message queue is read only when the keypad has none.
        uint16_t word = me->pKeypad != nullptr ? GetKeypadEvent(me->pKeypad) : KEY_EVENT_NONE;
        if (word == KEY_EVENT_NONE) {
            word = GetComEvent(GetMessageQueueFd());
        }
        const auto code = static_cast<uint8_t>(word & 0xFF);
        // Only a plain key-down of Cancel or Confirm answers. Key-ups and other keys fall through
        // to the touch check. The key code itself is then passed to SpeakerPutSound.
        if ((word & KEY_EVENT_DOWN) != 0 && (word & KEY_EVENT_UP) == 0 && (code == KEY_CANCEL || code == KEY_CONFIRM)) {
            const ConfirmAnswer answer = close(code == KEY_CONFIRM ? ConfirmAnswer::Confirm : ConfirmAnswer::Keep);
            SpeakerPutSound(code);
            return answer;
        }
        GuiTouchMsg msg{};
        GetTouchpadEvent(pad, &msg);
        if (msg.pObject == nullptr || msg.wKind != kTouchKindButton) {
            continue;
        }
        if (ResetShutCondition() != 0) {
            continue;   // the touch only woke the display
        }
        // A press only sounds, once per touch; the answer comes on the release over a face.
        if (msg.wState == kTouchDown) {
            if (GetTouchRepeat() == 0) {
                SpeakerPutSound(SOUND_TOUCH);
            }
        } else if (msg.wState == kTouchUp) {
            const uint16_t id = msg.wId;
            if (id == kTouchIdConfirmFace || id == kTouchIdKeepFace) {
                return close(id == kTouchIdConfirmFace ? ConfirmAnswer::Confirm : ConfirmAnswer::Keep);
            }
        } else {
            std::puts("Touch MSG Error");
        }
    }
}

// ---------------------------------------------------------------------------
// The template chooser

namespace {

constexpr uint16_t kChooserNameX = 100;
constexpr uint16_t kChooserNoteX = 400;
constexpr uint16_t kChooserNoteWidth = 300;
constexpr uint16_t kChooserBandX = 65;
constexpr uint16_t kFullCaptionX = 120;
constexpr uint16_t kFullCaptionWidth = 600;

// Turns the 1-based focus item into a band index counted from the first visible item, falling back
// to 0 when the focus is above the visible range. Focus 7 with first visible 5 gives band 2.
uint8_t ChooserRowPosition(const GuiMenu* menu)
{
    return menu->bFocusItem >= menu->bFirstVisible ? static_cast<uint8_t>(menu->bFocusItem - menu->bFirstVisible) : 0;
}

// No band is drawn when nothing is focused (focus 0).
void ChooserBand(ChooserList& chooser, bool highlighted)
{
    GuiWindow* me = Window(chooser.ppMe);
    GuiMenu* names = chooser.pMnu;
    GuiImage* band = highlighted ? chooser.layout.imgMnuBackPush : chooser.layout.imgMnuBack;
    if (me != nullptr && names != nullptr && names->bFocusItem != 0) {
        DrawMenuBackEx(ChooserRowPosition(names), band, me->pBackFrame);
    }
}

// The note column has no focus of its own: after each move it copies focus and visible range from
// the names. Both menus must exist.
void ChooserSync(ChooserList& chooser)
{
    chooser.pMnuVal->bFocusItem = chooser.pMnu->bFocusItem;
    chooser.pMnuVal->bFirstVisible = chooser.pMnu->bFirstVisible;
    chooser.pMnuVal->bLastVisible = chooser.pMnu->bLastVisible;
}

// Draws both columns, then the highlighted band, then pushes the list to the screen.
void ChooserRedraw(ChooserList& chooser)
{
    _MenuDirectPut(chooser.pMnu);
    _MenuDirectPut(chooser.pMnuVal);
    ChooserBand(chooser, true);
    PushListBoth(chooser.pMnu, Window(chooser.ppMe));
}

}  // namespace

// Builds a full-width page with a name column at x 100 and a left-aligned 300-pixel note column at
// x 400. Each row, up to kModeListMaxRows, adds one item to each column with the same select
// handler and the _TXT_ACT push font. Returns false if either menu cannot be made, and otherwise
// the result of the layout build.
bool BuildChooser(ChooserList& chooser, GuiWindow** ppMe, GuiString* caption, GuiHandler cancelClick,
                  GuiHandler selectClick, std::span<const ChooserRow> rows)
{
    chooser = ChooserList{};
    chooser.ppMe = ppMe;
    bool ok = BuildFullWidth(chooser.layout, caption, cancelClick, kFullCaptionX, kFullCaptionWidth);
    // The band, pushed band and separator images are moved to x 65 to sit under the chooser's
    // columns.
    for (GuiImage* band : {chooser.layout.imgMnuBack, chooser.layout.imgMnuBackPush, chooser.layout.imgMnuLine}) {
        if (band != nullptr) {
            band->wX = kChooserBandX;
        }
    }
    chooser.pMnu = BuildStdMenu(10);
    chooser.pMnuVal = BuildStdMenu(11);
    if (chooser.pMnu == nullptr || chooser.pMnuVal == nullptr) {
        return false;
    }
    chooser.pMnu->wX = kChooserNameX;
    chooser.pMnuVal->wX = kChooserNoteX;
    chooser.pMnuVal->wItemWidth = kChooserNoteWidth;
    chooser.pMnuVal->bItemAlign = 0;
    const size_t count = std::min(rows.size(), kModeListMaxRows);
    GuiFont* pushed = GetFontObject("_TXT_ACT");
    for (size_t i = 0; i < count; ++i) {
        chooser.ValName[i] = MakeText(rows[i].name.substr(0, kModeNameShown));
        chooser.ValNote[i] = MakeText(rows[i].note.substr(0, kModeNoteShown));
        for (auto [menu, text] : {std::pair{chooser.pMnu, chooser.ValName[i]}, {chooser.pMnuVal, chooser.ValNote[i]}}) {
            if (GuiButton* item = _MenuItemAdd(nullptr, text, selectClick, menu)) {
                item->pPushFont = pushed;
            }
        }
    }
    for (GuiMenu* menu : {chooser.pMnu, chooser.pMnuVal}) {
        // Focus 1 selects the first row. An empty list gets 0, which ChooserBand treats as no
        // band.
        menu->bFocusItem = menu->bItemCount != 0 ? 1 : 0;
        menu->bReleaseMode = 0;
    }
    // Separators and bands cover only rows that exist and are visible; for example, 3 items in a
    // 6-row menu give 3.
    chooser.bMenuCount = std::min<uint8_t>(chooser.pMnu->bItemCount, chooser.pMnu->bVisibleRows);
    GuiTouchpad* pad = ScreenTouchpad();
    // Cancel is registered with touch id 0, ahead of the two menus' touch areas.
    if (chooser.layout.btnTouchCancel != nullptr) {
        AddTouchMap_ButtonEx(chooser.layout.btnTouchCancel, 0, pad);
    }
    RegisterMenuTouch(chooser.pMnu);
    RegisterMenuTouch(chooser.pMnuVal);
    return ok;
}

// Draws back to front: background, separators, cancel button, caption, then both columns and the
// focus band.
void PaintChooser(ChooserList& chooser)
{
    _ImageDirectPut(chooser.layout.bkgdWindow);
    if (GuiImage* line = chooser.layout.imgMnuLine) {
        const uint16_t y = line->wY;
        // The single separator image is moved down by kListRowPitch for each draw, and its y is
        // restored afterwards so the next paint starts from the same place.
        for (int i = 0; i + 1 < chooser.bMenuCount; ++i) {
            _ImageDirectPut(line);
            line->wY = static_cast<uint16_t>(line->wY + kListRowPitch);
        }
        line->wY = y;
    }
    if (chooser.layout.btnTouchCancel != nullptr) {
        _ButtonDirectPut(chooser.layout.btnTouchCancel);
    }
    if (chooser.layout.pCap != nullptr) {
        _CaptionDirectPut(chooser.layout.pCap);
    }
    _MenuDirectPut(chooser.pMnu);
    _MenuDirectPut(chooser.pMnuVal);
    ChooserBand(chooser, true);
}

void ReleaseChooser(ChooserList& chooser)
{
    // Every name and note slot is passed on, not only the filled ones; slots past the row count
    // are still null from BuildChooser's reset.
    FreeObjects(chooser.pMnu, chooser.pMnuVal);
    for (size_t i = 0; i < kModeListMaxRows; ++i) {
        FreeObjects(chooser.ValName[i], chooser.ValNote[i]);
    }
    ReleaseFullWidth(chooser.layout);
}

// Unhighlights the old band, moves the name focus, copies it to the notes and redraws with the new
// band. An empty or missing list does nothing. Returns 0.
int ChooserMove(ChooserList& chooser, bool down)
{
    if (chooser.pMnu == nullptr || chooser.pMnu->bItemCount == 0) {
        return 0;
    }
    ChooserBand(chooser, false);
    MoveListFocus(chooser.pMnu, down);
    ChooserSync(chooser);
    ChooserRedraw(chooser);
    return 0;
}

// 0-based index of the focused row, or -1 for an empty or missing list.
int ChooserFocusedIndex(const ChooserList& chooser)
{
    if (chooser.pMnu == nullptr || chooser.pMnu->bItemCount == 0) {
        return -1;
    }
    return chooser.pMnu->bFocusItem - 1;
}

// BuildTemplateChooser hands txtWndCaption to the layout, so this runs before it. When the chooser
// already exists, its caption item is pointed at the freshly loaded string.
void LoadTemplateChooserTexts(const TemplateChooserDesc& desc, TemplateChooserState& state)
{
    state.txtWndCaption = GetTextResource(desc.lCaption, kStringSize15, kStringWeightNormal, state.lLangType);
    if (state.chooser.layout.pCap != nullptr) {
        state.chooser.layout.pCap->pString = state.txtWndCaption;
    }
}

void FreeTemplateChooserTexts(TemplateChooserState& state) { FreeObject(state.txtWndCaption); }

void BuildTemplateChooser(const TemplateChooserDesc& desc, TemplateChooserState& state, GuiHandler cancelClick,
                          GuiHandler selectClick)
{
    // Works on a copy of the whole template table, recordSize bytes per slot, which
    // ReleaseTemplateChooser frees.
    state.pTemp = TakeTableCopy(desc.recordSize * desc.slots, desc.GetTemplates);
    std::array<ChooserRow, kModeListMaxRows> rows{};
    state._bTempCount = 0;
    const auto* table = static_cast<const uint8_t*>(state.pTemp);
    // Slots are read in order, and the first one the callback rejects ends the list. With 5 slots
    // and slot 2 rejected, only slots 0 and 1 are listed. Each listed row's index therefore equals
    // its slot number.
    for (size_t i = 0; table != nullptr && i < desc.slots && i < rows.size(); ++i) {
        if (!desc.TemplateRow(table + i * desc.recordSize, rows[state._bTempCount])) {
            break;
        }
        ++state._bTempCount;
    }
    BuildChooser(state.chooser, desc.ppMe, state.txtWndCaption, cancelClick, selectClick,
                 std::span<const ChooserRow>(rows.data(), state._bTempCount));
}

void ReleaseTemplateChooser(TemplateChooserState& state)
{
    ReleaseChooser(state.chooser);
    FreeTableCopy(state.pTemp);
}

// Leaves the chooser with WINDOW_BACK and the chosen slot in the window argument. A focus outside
// the listed templates returns 0, and the chooser stays open.
int ChooseFocusedTemplate(const TemplateChooserDesc& desc, TemplateChooserState& state)
{
    const int index = ChooserFocusedIndex(state.chooser);
    if (index < 0 || index >= state._bTempCount) {
        return 0;
    }
    (*desc.ppMe)->lArgument = static_cast<uint32_t>(index);
    return WINDOW_BACK;
}

// A press marks the touched row pressed in both columns and redraws. Only the first message of a
// touch sounds and clears the old band. A release runs the touched column's click. Touches on
// neither column return 0.
int ChooserTouchMenu(ChooserList& chooser, const GuiTouchMsg& msg)
{
    auto* item = static_cast<const GuiButton*>(msg.pObject);
    GuiMenu* touched = Match_ButtonInMenu(item, chooser.pMnu) != 0      ? chooser.pMnu
                       : Match_ButtonInMenu(item, chooser.pMnuVal) != 0 ? chooser.pMnuVal
                                                                        : nullptr;
    if (touched == nullptr) {
        return 0;
    }
    const int position = Match_ButtonInMenu(item, touched);
    const auto row = static_cast<uint8_t>(position);   // the map holds row r as item r
    if (msg.wState == kTouchDown) {
        if (GetTouchRepeat() == 0) {
            SpeakerPutSound(SOUND_TOUCH);
            ChooserBand(chooser, false);
        }
        chooser.pMnu->bTouchRow = row;
        chooser.pMnuVal->bTouchRow = row;
        _MenuTouchPut(chooser.pMnu, MENU_TOUCH_PRESS);
        _MenuTouchPut(chooser.pMnuVal, MENU_TOUCH_PRESS);
        ChooserRedraw(chooser);
        return 0;
    }
    if (msg.wState == kTouchUp) {
        const int result = _MenuEventClick(touched);
        PushListBoth(chooser.pMnu, Window(chooser.ppMe));
        return result;
    }
    std::puts("Touch MSG Error");
    return 0;
}

// ---------------------------------------------------------------------------
// Value rows with an arrow column on each side

namespace {

// The arrow columns are 37 pixels wide, matching the 37x37 arrow icons loaded by
// BuildPropertyPage. The arrow touch cells are 54 pixels high with a spacing of 2.
constexpr uint16_t kArrowColumnWidth = 37;
constexpr uint16_t kValueRowHeight = 54;
constexpr uint8_t kValueRowSpacing = 2;

// All four columns, left to right: labels, up arrows, values, down arrows.
std::array<GuiMenu*, 4> Columns(ValueRows& rows)
{
    return {rows.pMnu, rows.pMnuValLeft, rows.pMnuVal, rows.pMnuValRight};
}

// Nothing is drawn when there is no focus or the focus is above the visible range.
void ValueBand(ValueRows& rows, bool highlighted)
{
    GuiWindow* me = Window(rows.ppMe);
    GuiMenu* labels = rows.pMnu;
    if (me == nullptr || labels == nullptr || labels->bFocusItem == 0 || labels->bFocusItem < labels->bFirstVisible) {
        return;
    }
    DrawMenuBackEx(static_cast<uint8_t>(labels->bFocusItem - labels->bFirstVisible),
                   highlighted ? rows.layout.imgMnuBackPush : rows.layout.imgMnuBack, me->pBackFrame);
}

// The label menu leads: the three other columns copy its focus and visible range so their rows
// line up.
void FollowLabels(ValueRows& rows)
{
    for (GuiMenu* menu : {rows.pMnuValLeft, rows.pMnuVal, rows.pMnuValRight}) {
        if (menu != nullptr) {
            menu->bFocusItem = rows.pMnu->bFocusItem;
            menu->bFirstVisible = rows.pMnu->bFirstVisible;
            menu->bLastVisible = rows.pMnu->bLastVisible;
        }
    }
}

void PutColumns(ValueRows& rows)
{
    for (GuiMenu* menu : Columns(rows)) {
        if (menu != nullptr) {
            _MenuDirectPut(menu);
        }
    }
}

}  // namespace

// Lays the four columns side by side from the label x: label, a 37-pixel up-arrow column, the
// value, and a 37-pixel down-arrow column. With label x 100, label width 300 and value width 200,
// the values start at 437 and the right arrows at 637. If any menu cannot be made, the function
// returns before laying out or adding items.
void BuildValueRows(ValueRows& rows, GuiWindow** ppMe, const ValueRowsGeometry& geometry,
                    std::span<const ValueRowDesc> descs, std::span<GuiString* const> values, GuiHandler increase,
                    GuiHandler decrease)
{
    rows.ppMe = ppMe;
    rows._bMenuFocus = 0;
    rows.pMnu = BuildStdMenu(10);
    rows.pMnuValLeft = BuildStdMenu(11);
    rows.pMnuVal = BuildStdMenu(geometry.bValueMenuType);
    rows.pMnuValRight = BuildStdMenu(11);
    if (rows.pMnu == nullptr || rows.pMnuValLeft == nullptr || rows.pMnuVal == nullptr || rows.pMnuValRight == nullptr) {
        return;
    }
    const auto valueX = static_cast<uint16_t>(geometry.wLabelX + geometry.wLabelWidth + kArrowColumnWidth);
    rows.pMnu->wX = geometry.wLabelX;
    rows.pMnu->wItemWidth = geometry.wLabelWidth;
    rows.pMnu->bItemAlign = 0;
    rows.pMnuValLeft->wX = static_cast<uint16_t>(geometry.wLabelX + geometry.wLabelWidth);
    rows.pMnuValLeft->wItemWidth = kArrowColumnWidth;
    rows.pMnuVal->wX = valueX;
    rows.pMnuVal->wItemWidth = geometry.wValueWidth;
    rows.pMnuValRight->wX = static_cast<uint16_t>(valueX + geometry.wValueWidth);
    rows.pMnuValRight->wItemWidth = kArrowColumnWidth;
    for (size_t i = 0; i < descs.size(); ++i) {
        const ValueRowDesc& d = descs[i];
        _MenuItemAdd(d.icon, d.label, d.Handler, rows.pMnu);
        // Values past the end of the supplied list get no string, and value items have no click
        // handler of their own.
        _MenuItemAdd(nullptr, i < values.size() ? values[i] : nullptr, nullptr, rows.pMnuVal);
        GuiButton* up = nullptr;
        GuiButton* down = nullptr;
        // Held rows get the shared increase and decrease handlers through the Ex add, and other
        // rows their own up and down clicks. Up icons go in the left column and down icons in the
        // right.
        if (d.bHeld) {
            up = _MenuItemAddEx(rows.icnUp, nullptr, nullptr, increase, rows.pMnuValLeft);
            down = _MenuItemAddEx(rows.icnDown, nullptr, nullptr, decrease, rows.pMnuValRight);
        } else {
            up = _MenuItemAdd(rows.icnUp, nullptr, d.UpClick, rows.pMnuValLeft);
            down = _MenuItemAdd(rows.icnDown, nullptr, d.DownClick, rows.pMnuValRight);
        }
        if (up != nullptr) {
            up->pPushImage = rows.icnUpAct;
        }
        if (down != nullptr) {
            down->pPushImage = rows.icnDownAct;
        }
    }
    // Rows start with no focus and with the clear release mode; EnterValueFocus changes both.
    for (GuiMenu* menu : Columns(rows)) {
        menu->bFocusItem = 0;
        menu->bReleaseMode = MENU_RELEASE_CLEAR;
    }
    rows.bMenuCount = std::min(rows.pMnu->bItemCount, rows.pMnu->bVisibleRows);
}

// Frees the four menus together with their items. The arrow icons are kept, so the rows can be
// rebuilt, as RedrawPropertyPage does.
void DeleteValueRows(ValueRows& rows)
{
    FreeObjects(rows.pMnu, rows.pMnuValLeft, rows.pMnuVal, rows.pMnuValRight);
    rows.bMenuCount = 0;
}

// The page arrows are made even when the rows fit. PaintValueRows and RegisterValueRowsTouch show
// and register them only when the rows are paged.
void BuildValuePageButtons(ValueRows& rows, GuiHandler up, GuiHandler down)
{
    GuiWindow* me = Window(rows.ppMe);
    rows.btnTouchUp = MakeTouchArrow(me, rows.icnTouchUp, rows.icnTouchUpPush, false, up);
    rows.btnTouchDown = MakeTouchArrow(me, rows.icnTouchDown, rows.icnTouchDownPush, true, down);
}

void DeleteValuePageButtons(ValueRows& rows)
{
    FreeObjects(rows.btnTouchUp, rows.btnTouchDown, rows.icnTouchUp, rows.icnTouchUpPush, rows.icnTouchDown,
                rows.icnTouchDownPush);
}

// Paged means the label menu holds more items than it shows.
bool ValueRowsPaged(const ValueRows& rows)
{
    return rows.pMnu != nullptr && rows.pMnu->bItemCount > rows.pMnu->bVisibleRows;
}

// Scrolls the label menu by a page, makes the other columns follow, redraws them and pushes the
// list. Rows that are not paged are left alone.
void PageValueRows(ValueRows& rows, bool down)
{
    if (!ValueRowsPaged(rows)) {
        return;
    }
    PageListWindow(rows.pMnu, down);
    FollowLabels(rows);
    PutColumns(rows);
    PushListFore(rows.pMnu, Window(rows.ppMe));
}

void PaintValueRows(ValueRows& rows)
{
    if (GuiImage* line = rows.layout.imgMnuLine) {
        const uint16_t y = line->wY;
        // Same separator walk as PaintChooser: the image moves down one row pitch per draw and its
        // y is restored afterwards.
        for (int i = 0; i + 1 < rows.bMenuCount; ++i) {
            _ImageDirectPut(line);
            line->wY = static_cast<uint16_t>(line->wY + kListRowPitch);
        }
        line->wY = y;
    }
    if (ValueRowsPaged(rows)) {
        PutButtons({rows.btnTouchUp, rows.btnTouchDown});
    }
    PutColumns(rows);
}

// Registers cancel, the page arrows when paged, and both arrow columns with 37x54 touch cells.
// Labels and values are added only by RegisterValueCellsTouch, whose cells use each menu's own
// item width.
void RegisterValueRowsTouch(ValueRows& rows)
{
    GuiTouchpad* pad = ScreenTouchpad();
    if (rows.layout.btnTouchCancel != nullptr) {
        AddTouchMap_Button(rows.layout.btnTouchCancel, pad);
    }
    if (ValueRowsPaged(rows)) {
        for (GuiButton* button : {rows.btnTouchUp, rows.btnTouchDown}) {
            if (button != nullptr) {
                AddTouchMap_ButtonEx(button, 0, pad);
            }
        }
    }
    for (GuiMenu* menu : {rows.pMnuValLeft, rows.pMnuValRight}) {
        if (menu != nullptr) {
            AddTouchMap_MenuEx(menu, kArrowColumnWidth, kValueRowHeight, kValueRowSpacing, pad);
        }
    }
}

void RegisterValueCellsTouch(ValueRows& rows)
{
    for (GuiMenu* menu : {rows.pMnu, rows.pMnuVal}) {
        if (menu != nullptr) {
            AddTouchMap_MenuEx(menu, menu->wItemWidth, kValueRowHeight, kValueRowSpacing, ScreenTouchpad());
        }
    }
}

// Moves the keys onto the rows, focusing the top visible item in every column and switching
// release mode to 0. An empty or missing label menu leaves things unchanged.
void EnterValueFocus(ValueRows& rows)
{
    if (rows.pMnu == nullptr || rows.pMnu->bItemCount == 0) {
        return;
    }
    rows._bMenuFocus = 1;
    for (GuiMenu* menu : Columns(rows)) {
        menu->bReleaseMode = 0;
        menu->bFocusItem = menu->bFirstVisible;
    }
    PutColumns(rows);
    ValueBand(rows, true);
    PushListBoth(rows.pMnu, Window(rows.ppMe));
}

void MoveValueFocus(ValueRows& rows, bool down)
{
    if (rows.pMnu == nullptr || rows.pMnu->bItemCount == 0) {
        return;
    }
    ValueBand(rows, false);
    MoveListFocus(rows.pMnu, down);
    FollowLabels(rows);
    PutColumns(rows);
    ValueBand(rows, true);
    PushListBoth(rows.pMnu, Window(rows.ppMe));
}

// row is a 1-based item number; 0, or a number past the item count, is ignored.
void FocusValueRow(ValueRows& rows, uint8_t row)
{
    if (rows.pMnu == nullptr || row == 0 || row > rows.pMnu->bItemCount) {
        return;
    }
    ValueBand(rows, false);
    for (GuiMenu* menu : Columns(rows)) {
        if (menu != nullptr) {
            menu->bFocusItem = row;
        }
    }
    PutColumns(rows);
    ValueBand(rows, true);
    PushListBoth(rows.pMnu, Window(rows.ppMe));
}

// Hands the keys back: clears the band and the focus in every column and restores the clear
// release mode.
void LeaveValueFocus(ValueRows& rows)
{
    rows._bMenuFocus = 0;
    ValueBand(rows, false);
    for (GuiMenu* menu : Columns(rows)) {
        if (menu != nullptr) {
            menu->bFocusItem = 0;
            menu->bReleaseMode = MENU_RELEASE_CLEAR;
        }
    }
    PutColumns(rows);
    PushListBoth(rows.pMnu, Window(rows.ppMe));
}

// Copies the touched arrow column's focus into the labels, with increase meaning the left column.
// The result is the 1-based row the next label click acts on, or 0 when a column is missing.
uint8_t FocusValueRowFrom(ValueRows& rows, bool increase)
{
    GuiMenu* arrows = increase ? rows.pMnuValLeft : rows.pMnuValRight;
    if (rows.pMnu == nullptr || arrows == nullptr) {
        return 0;
    }
    rows.pMnu->bFocusItem = arrows->bFocusItem;
    return rows.pMnu->bFocusItem;
}

void RedrawValues(ValueRows& rows)
{
    if (rows.pMnuVal != nullptr) {
        _MenuDirectPut(rows.pMnuVal);
    }
    PushListBoth(rows.pMnu, Window(rows.ppMe));
}

// Only the two arrow columns react here; touches on labels or values return 0.
int ValueRowsTouchMenu(ValueRows& rows, const GuiTouchMsg& msg)
{
    auto* item = static_cast<const GuiButton*>(msg.pObject);
    GuiMenu* touched = Match_ButtonInMenu(item, rows.pMnuValLeft) != 0    ? rows.pMnuValLeft
                       : Match_ButtonInMenu(item, rows.pMnuValRight) != 0 ? rows.pMnuValRight
                                                                          : nullptr;
    if (touched == nullptr) {
        return 0;
    }
    // The opposite arrow column of the same row, which is pressed as well when the keys are on the
    // rows.
    GuiMenu* other = touched == rows.pMnuValLeft ? rows.pMnuValRight : rows.pMnuValLeft;
    GuiWindow* me = Window(rows.ppMe);
    const int position = Match_ButtonInMenu(item, touched);
    const auto row = static_cast<uint8_t>(position);   // the map holds row r as item r
    if (msg.wState == kTouchDown) {
        if (GetTouchRepeat() == 0) {
            SpeakerPutSound(SOUND_TOUCH);
            // With the keys on the rows both arrows of the row take the focus (the
            // focus stays after the release); otherwise only the touched arrow is
            // pushed, as only it is released again.
            if (rows._bMenuFocus != 0) {
                ValueBand(rows, false);
                other->bTouchRow = row;
                _MenuTouchPut(other, MENU_TOUCH_PRESS);
            }
            touched->bTouchRow = row;
            _MenuTouchPut(touched, MENU_TOUCH_PRESS);
            if (rows._bMenuFocus != 0) {
                rows.pMnu->bFocusItem = touched->bFocusItem;
                ValueBand(rows, true);
            }
        }
        // Every down message, repeats included, fires the column's down click, while the sound and
        // highlight happen once per touch.
        _MenuEventClickDown(touched);
        PushListBoth(touched, me);
        return 0;
    }
    if (msg.wState == kTouchUp) {
        // A sub-window row rebuilds the columns in its click: the column is looked up
        // again afterwards.
        const bool left = touched == rows.pMnuValLeft;
        const int result = _MenuEventClick(touched);
        touched = left ? rows.pMnuValLeft : rows.pMnuValRight;
        if (touched == nullptr || rows.pMnu == nullptr) {
            return result;
        }
        _MenuTouchPut(touched, MENU_TOUCH_RELEASE);
        // Same mapping as in the mode list: first visible 3 and touch position 2 focus label item
        // 4.
        rows.pMnu->bFocusItem = static_cast<uint8_t>(touched->bFirstVisible + row - 1);
        PushListFore(touched, me);
        return result;
    }
    std::puts("Touch MSG Error");
    return 0;
}

// Updates the hold counter from the touch state before handling the touch, and sets changed once
// the touch is released.
int HeldValueRowsTouchMenu(ValueRows& rows, const GuiTouchMsg& msg, uint8_t& holdCount, uint8_t& changed)
{
    holdCount = HoldCountAfterTouch(holdCount, msg.wState);
    const int result = ValueRowsTouchMenu(rows, msg);
    if (msg.wState == kTouchUp) {
        changed = 1;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Property editors

void BuildPropertyPage(ValueRows& rows, GuiWindow* me, GuiString* caption, GuiHandler cancelClick)
{
    // Clears the fore frame, builds the full-width frame with its caption at x 120 and width 600,
    // and loads the arrow icons. BuildValueRows reads icnUp and the other icons, so it must run
    // after this.
    _FrameBufferClear(me->pForeFrame);
    BuildFullWidth(rows.layout, caption, cancelClick, 120, 600);
    rows.icnUp = BuildStdImage(4, 37, 37, 0, 0, "bitmap/UserMenu/IcnMenuUp.bmp");
    rows.icnUpAct = BuildStdImage(4, 37, 37, 0, 0, "bitmap/UserMenu/IcnMenuUpAct.bmp");
    rows.icnDown = BuildStdImage(4, 37, 37, 0, 0, "bitmap/UserMenu/IcnMenuDown.bmp");
    rows.icnDownAct = BuildStdImage(4, 37, 37, 0, 0, "bitmap/UserMenu/IcnMenuDownAct.bmp");
}

void ReleasePropertyPage(ValueRows& rows)
{
    // Rows go first because their items point at the arrow icons freed next.
    DeleteValueRows(rows);
    FreeObjects(rows.icnUp, rows.icnUpAct, rows.icnDown, rows.icnDownAct);
    ReleaseFullWidth(rows.layout);
}

int PaintPropertyPage(const ScreenForm& form, ValueRows& rows)
{
    // Paints in order: frame and caption, then separators, page arrows and columns, between
    // BeginPaint and EndPaint.
    BeginPaint(form);
    PaintFullWidth(rows.layout);
    PaintValueRows(rows);
    return EndPaint(form);
}

// Rebuilds the rows from scratch through the caller's rebuild function, then repaints the page,
// battery and clock before mixing the whole fore frame in. The key repeat interval is set first.
// me must not be null.
void RedrawPropertyPage(ValueRows& rows, GuiWindow* me, void (*rebuild)())
{
    if (me->pKeypad != nullptr) {
        me->pKeypad->wRepeatInterval = kScreenKeyRepeatMs;
    }
    _FrameBufferClear(me->pForeFrame);
    DeleteValueRows(rows);
    rebuild();
    PaintFullWidth(rows.layout);
    PaintValueRows(rows);
    ShowPowerStatus(STATUS_BATTERY, me);
    ShowCurTime(STATUS_CLOCK, GetSystemTime(), me);
    _FrameBufferMix(0, plat::kLcdHeight, me->pForeFrame, me->pBackFrame);
}

// Stores the direction in leftRight (1 for increase, 0 for decrease), points the label focus at
// the touched arrow's row and clicks that label item. The value column is then redrawn.
int StepPropertyRow(ValueRows& rows, uint8_t& leftRight, bool increase)
{
    leftRight = increase ? 1 : 0;
    FocusValueRowFrom(rows, increase);
    const int result = _MenuEventClick(rows.pMnu);
    RedrawValues(rows);
    return result;
}

// With keys on the rows, the first cancel only leaves the rows; a second cancel leaves the page.
int PropertyPageCancel(ValueRows& rows, GuiWindow* me, GuiWindow* cancelTo)
{
    if (rows._bMenuFocus != 0) {
        LeaveValueFocus(rows);
        return 0;
    }
    return SwitchToWindow(me, cancelTo);
}

// With keys on the rows, the left key increases; otherwise it does nothing.
int PropertyPageLeft(ValueRows& rows, GuiHandler increase) { return rows._bMenuFocus != 0 ? increase() : 0; }

// The right key decreases on the rows, and otherwise moves the keys onto them.
int PropertyPageRight(ValueRows& rows, GuiHandler decrease)
{
    if (rows._bMenuFocus != 0) {
        return decrease();
    }
    EnterValueFocus(rows);
    return 0;
}

// Turns the chooser's exit into a slot index. Only a WINDOW_BACK exit whose argument lies in 0 to
// slots - 1 and passes inUse counts; anything else gives -1. For example, argument 3 with 8 slots
// returns 3 when slot 3 is in use.
int ChosenTemplateIndex(int result, const GuiWindow* chooser, int32_t slots, bool (*inUse)(int32_t index))
{
    if (result != WINDOW_BACK || chooser == nullptr) {
        return -1;
    }
    const auto index = static_cast<int32_t>(chooser->lArgument);
    if (index < 0 || index >= slots || !inUse(index)) {
        return -1;
    }
    return index;
}
