/*
 * Builds and runs full-width option pages over a private copy of the splice option table.
 * BeginOptionPage takes the copy and builds the frame, BuildOptionRows fills the label, arrow and
 * value columns, RegisterOptionTouch maps the touch targets, and ReleaseOptionPage writes the copy
 * back before freeing it. Keys and touches work in two modes: browse mode, and focus mode
 * (rows._bMenuFocus non-zero), in which UP and DOWN move the focused row and LEFT and RIGHT step
 * the value through OptionValueStep. The ignore-error pages sit on top of this and reach their
 * page through the file-wide pointer `shown`, which their Initialize, Paint, Process and Release
 * each set first so that the parameterless handlers act on that page.
 */
#include "screens/splicemode/optionpage.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>

#include "core/appdevice.h"
#include "core/appscreens.h"
#include "screens/screenwindows.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guicaption.h"
#include "gui/guiglobal.h"
#include "gui/guistring.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "gui/guitouchpad.h"
#include "screens/screenform.h"
#include "store/appparameter.h"

namespace {

// Yields null both when the page has no window slot and when the slot holds no window yet.
GuiWindow* Me(const OptionPage& page) { return page.ppMe != nullptr ? *page.ppMe : nullptr; }

// Walks the item queue counting from 1, so row 1 is the first item; row 0, a row past the end or a
// null menu gives null.
GuiButton* ItemAt(GuiMenu* menu, uint8_t row)
{
    uint8_t k = 1;
    for (GuiQueueNode* node = menu != nullptr ? menu->pItemList : nullptr; node != nullptr; node = node->pNext, ++k) {
        if (k == row) {
            return static_cast<GuiButton*>(node->pObject);
        }
    }
    return nullptr;
}

// The row bar under item `item` of the labels, plain or pushed.
void Band(OptionPage& page, uint8_t item, bool pushed)
{
    GuiMenu* labels = page.rows.pMnu;
    GuiWindow* me = Me(page);
    // Item 0 means no focused row, and an item above the first visible one has no bar on screen;
    // the bar index is relative to the window, e.g. item 7 with bFirstVisible 5 draws bar 2.
    if (me == nullptr || labels == nullptr || item == 0 || item < labels->bFirstVisible) {
        return;
    }
    DrawMenuBackEx(static_cast<uint8_t>(item - labels->bFirstVisible),
                   pushed ? page.rows.layout.imgMnuBackPush : page.rows.layout.imgMnuBack, me->pBackFrame);
}

// Order is label, left arrow, value, right arrow; any entry can be null when that column was not
// built.
std::array<GuiMenu*, 4> Columns(OptionPage& page)
{
    return {page.rows.pMnu, page.rows.pMnuValLeft, page.rows.pMnuVal, page.rows.pMnuValRight};
}

// Every column but `from` takes its focused row.
void FollowColumn(OptionPage& page, const GuiMenu* from)
{
    // `from` is read unconditionally, so callers must pass a built column.
    for (GuiMenu* menu : Columns(page)) {
        if (menu != nullptr && menu != from) {
            menu->bFocusItem = from->bFocusItem;
        }
    }
}

}  // namespace

// Resets the arrow direction and the rows first; when the copy cannot be taken the frame is never
// built and false comes back.
bool BeginOptionPage(OptionPage& page, GuiString* caption, GuiHandler cancelClick)
{
    page._bLeftRight = 0;
    page.rows = ValueRows{};
    page._pOptTab = static_cast<APPTABLE_OPTION*>(TakeTableCopy(sizeof(APPTABLE_OPTION), GetTable_SpliceOption));
    if (page._pOptTab == nullptr) {
        return false;
    }
    BuildFullWidth(page.rows.layout, caption, cancelClick, 120, 600);
    return true;
}

void BuildOptionRows(OptionPage& page, std::span<const OptionRow> rows, GuiImage* arrowUp, GuiImage* arrowUpAct,
                     GuiImage* arrowDown, GuiImage* arrowDownAct)
{
    ValueRows& v = page.rows;
    v.icnUp = arrowUp;
    v.icnUpAct = arrowUpAct;
    v.icnDown = arrowDown;
    v.icnDownAct = arrowDownAct;
    std::array<ValueRowDesc, kListVisibleRows> descs{};
    // At most kListVisibleRows rows are built; entries of `rows` beyond that are dropped.
    const size_t count = std::min(rows.size(), descs.size());
    for (size_t i = 0; i < count; ++i) {
        // Only the label goes in here; the value column's handlers and pictures are set per item
        // once BuildValueRows has created the items.
        descs[i] = {rows[i].label, nullptr, nullptr, nullptr, false};
    }
    BuildValueRows(v, page.ppMe, page.geometry, std::span<const ValueRowDesc>(descs.data(), count), {}, nullptr,
                   nullptr);
    // Item i+1 of the value column gets row i's handler and picture, so the value column, not the
    // label, carries each row's action.
    for (size_t i = 0; i < count; ++i) {
        if (GuiButton* item = ItemAt(v.pMnuVal, static_cast<uint8_t>(i + 1))) {
            item->Click = rows[i].Click;
        }
        SetOptionValue(page, static_cast<uint8_t>(i + 1), rows[i].value);
    }
}

// The plain and pushed images are the same picture, so a pressed value keeps its look; an unknown
// row is ignored.
void SetOptionValue(OptionPage& page, uint8_t row, GuiImage* value)
{
    if (GuiButton* item = ItemAt(page.rows.pMnuVal, row)) {
        item->pImage = value;
        item->pPushImage = value;
    }
}

// Touch order is `first`, then Cancel (both with id 0), then the value column only when
// bValueTouch, then the left and right arrow columns; the label column is never registered.
void RegisterOptionTouch(OptionPage& page, std::span<GuiButton* const> first)
{
    GuiTouchpad* pad = ScreenTouchpad();
    for (GuiButton* button : first) {
        if (button != nullptr) {
            AddTouchMap_ButtonEx(button, 0, pad);
        }
    }
    if (page.rows.layout.btnTouchCancel != nullptr) {
        AddTouchMap_ButtonEx(page.rows.layout.btnTouchCancel, 0, pad);
    }
    if (page.bValueTouch) {
        RegisterMenuTouch(page.rows.pMnuVal);
    }
    RegisterMenuTouch(page.rows.pMnuValLeft);
    RegisterMenuTouch(page.rows.pMnuValRight);
}

void PaintOptionRows(OptionPage& page)
{
    PaintFullWidth(page.rows.layout);
    PaintValueRows(page.rows);
}

void ReleaseOptionPage(OptionPage& page)
{
    // Every way out saves the page's copy, changed or not.
    if (page._pOptTab != nullptr) {
        // Dereferences ppMe, so the window slot must be set; the save runs before the form,
        // columns and layout go, and the copy is freed last.
        ReportTableSave(*page.ppMe, SetTable_SpliceOption(page._pOptTab));
    }
    BeginRelease(page.form);
    DeleteValueRows(page.rows);
    ReleaseFullWidth(page.rows.layout);
    FreeTableCopy(page._pOptTab);
}

int SaveOptionCopyIfChanged(const APPTABLE_OPTION* copy, bool changed, int code)
{
    if (!changed || copy == nullptr) {
        return code;
    }
    std::printf("parameter changed, save..");
    std::fflush(stdout);
    return SetTable_SpliceOption(copy);
}

int OptionValueStep(OptionPage& page, bool increase)
{
    ValueRows& v = page.rows;
    // The left arrow column means increase and the right one decrease; _bLeftRight is set (1
    // increase, 0 decrease) before the click so it is in place while the row's handler runs.
    GuiMenu* arrows = increase ? v.pMnuValLeft : v.pMnuValRight;
    if (v.pMnuVal == nullptr || arrows == nullptr) {
        return 0;
    }
    page._bLeftRight = increase ? 1 : 0;
    // The value column takes the arrow's focused row, e.g. the left arrow on row 3 runs value item
    // 3's handler.
    v.pMnuVal->bFocusItem = arrows->bFocusItem;
    const int result = _MenuEventClick(v.pMnuVal);
    // Values are redrawn whatever the handler returned.
    RedrawValues(v);
    return result;
}

int OptionPageCancel(OptionPage& page, GuiWindow* cancelTarget)
{
    // In focus mode CANCEL only leaves focus mode and the page stays open; in browse mode it
    // switches to `cancelTarget`.
    if (page.rows._bMenuFocus != 0) {
        LeaveValueFocus(page.rows);
        return 0;
    }
    return SwitchToWindow(Me(page), cancelTarget);
}

int OptionPageKey(OptionPage& page, uint8_t code, GuiWindow* cancelTarget)
{
    ValueRows& v = page.rows;
    const bool focus = v._bMenuFocus != 0;
    switch (code) {
    case KEY_CANCEL:
        return OptionPageCancel(page, cancelTarget);
    case KEY_CONFIRM: {
        int result = 0;
        // The value column follows the label column's focused row before running it; whether or
        // not a row ran, the copy is then saved, so CONFIRM writes the table even without a
        // change.
        if (focus && page.bConfirmRunsRow) {
            v.pMnuVal->bFocusItem = v.pMnu->bFocusItem;
            result = _MenuEventClick(v.pMnuVal);
            RedrawValues(v);
        }
        ReportTableSave(*page.ppMe, SetTable_SpliceOption(page._pOptTab));
        return result;
    }
    case KEY_UP:
    case KEY_DOWN:
        // UP and DOWN do nothing in browse mode.
        if (focus) {
            MoveValueFocus(v, code == KEY_DOWN);
        }
        return 0;
    case KEY_LEFT:
        return focus ? OptionValueStep(page, true) : 0;
    case KEY_RIGHT:
        // RIGHT in browse mode enters focus mode instead of stepping; LEFT in browse mode is
        // ignored.
        if (focus) {
            return OptionValueStep(page, false);
        }
        EnterValueFocus(v);
        return 0;
    default:
        // Any other key goes to the common handler with an empty key row.
        return CommonKeyDown(Me(page), ScreenKeyRow{}, code);
    }
}

int OptionPageTouchMenu(OptionPage& page, const GuiTouchMsg& msg)
{
    ValueRows& v = page.rows;
    auto* item = static_cast<const GuiButton*>(msg.pObject);
    GuiMenu* touched = nullptr;
    int position = 0;
    // Checks the value column (only when bValueTouch), then the left and right arrows, stopping at
    // the first column whose item was touched; TouchedItem gives 0 for no match.
    for (GuiMenu* menu : {page.bValueTouch ? v.pMnuVal : nullptr, v.pMnuValLeft, v.pMnuValRight}) {
        if (menu != nullptr && (position = TouchedItem(item, menu)) != 0) {
            touched = menu;
            break;
        }
    }
    if (touched == nullptr) {
        return 0;
    }
    const bool focus = v._bMenuFocus != 0;
    const bool onValue = touched == v.pMnuVal;
    // Turns the touched position into a window row: position 6 with bFirstVisible 5 gives row 2.
    const auto row = static_cast<uint8_t>(position - touched->bFirstVisible + 1);
    GuiWindow* me = Me(page);
    if (msg.wState == kTouchDown) {
        // Repeats of a held touch-down are ignored, so the sound and press happen once per touch.
        if (GetTouchRepeat() != 0) {
            return 0;
        }
        SpeakerPutSound(SOUND_TOUCH);
        if (focus) {
            // The rows hold the keys: the focus moves to the touched row.
            Band(page, v.pMnu->bFocusItem, false);
            // Between clearing the old bar and drawing the pushed one at the touched position,
            // every other column is pressed on the same window row so the whole row shows pushed.
            for (GuiMenu* menu : Columns(page)) {
                if (menu != touched) {
                    menu->bTouchRow = row;
                    _MenuTouchPut(menu, MENU_TOUCH_PRESS);
                }
            }
            Band(page, static_cast<uint8_t>(position), true);
        }
        touched->bTouchRow = row;
        _MenuTouchPut(touched, MENU_TOUCH_PRESS);
        PushListFore(touched, me);
        return 0;
    }
    // Any state other than down or up is logged and dropped.
    if (msg.wState != kTouchUp) {
        std::puts("Touch MSG Error");
        return 0;
    }
    if (!focus) {
        // In browse mode the release redraws that row's bar plain.
        Band(page, static_cast<uint8_t>(position), false);
    }
    int result = 0;
    // A value release runs its row; an arrow release runs a step only on pages with bArrowsStep,
    // otherwise it only moves the row focus below.
    if (onValue) {
        result = _MenuEventClick(v.pMnuVal);
    } else if (page.bArrowsStep) {
        result = OptionValueStep(page, touched == v.pMnuValLeft);
    }
    _MenuTouchPut(touched, MENU_TOUCH_RELEASE);
    // After the release every column takes the touched column's focused row and is redrawn, so all
    // four agree on the row.
    FollowColumn(page, touched);
    for (GuiMenu* menu : Columns(page)) {
        _MenuDirectPut(menu);
    }
    PushListBoth(touched, me);
    return result;
}

// ---------------------------------------------------------------------------
// The ignore-error pages

namespace {

constexpr int32_t kTextIgnoreCaption = 94;
constexpr ValueRowsGeometry kIgnoreGeometry{60, 428, 120, 12};

// The ignore page being initialized, painted, processed or released; the parameterless handlers
// below reach their page only through it, and Release resets it to null.
IgnorePage* shown = nullptr;

uint8_t* SwitchField(APPTABLE_OPTION& table, const IgnoreSwitch& sw)
{
    return reinterpret_cast<uint8_t*>(&table) + sw.bOffset;
}

// Needs `shown` and its table copy to be set.
GuiImage* SwitchPicture(const IgnoreSwitch& sw)
{
    return IgnoreSwitchOn(*shown->page._pOptTab, sw) ? shown->imgMnuOn : shown->imgMnuOff;
}

// The row of the value column's focused item toggles: a word or byte that was 0
// becomes 1, any other value 0. The detection and bulge rows save at once.
int mnuSwitch_Click()
{
    if (shown == nullptr || shown->page._pOptTab == nullptr) {
        return 0;
    }
    OptionPage& page = shown->page;
    const uint8_t row = page.rows.pMnuVal->bFocusItem;
    // Row 0 (no focus) or a row past the switch list does nothing.
    if (row == 0 || row > shown->switches.size()) {
        return 0;
    }
    const IgnoreSwitch& sw = shown->switches[row - 1U];
    const uint32_t next = IgnoreSwitchOn(*page._pOptTab, sw) ? 0 : 1;
    uint8_t* field = SwitchField(*page._pOptTab, sw);
    // Writes `next` lowest byte first over bWidth bytes: width 4 gives 01 00 00 00 for on, width 1
    // a single 01.
    for (uint8_t i = 0; i < sw.bWidth; ++i) {
        field[i] = static_cast<uint8_t>(next >> (8 * i));
    }
    SetOptionValue(page, row, SwitchPicture(sw));
    // Switches with a saved line write the table at once and print the line with the label and
    // value columns' focused rows as its two arguments; the others are written on CONFIRM or
    // Release.
    if (sw.pSavedLine != nullptr) {
        ReportTableSave(*page.ppMe, SetTable_SpliceOption(page._pOptTab));
        std::printf(sw.pSavedLine, page.rows.pMnu->bFocusItem, page.rows.pMnuVal->bFocusItem);
        std::fflush(stdout);
    }
    return 0;
}

// Up and Down: the other page, on page 1 only while the detection switch is on.
int LeadOn()
{
    if (shown == nullptr || shown->page._pOptTab == nullptr) {
        return 0;
    }
    // On a gated page the Up and Down buttons do nothing while the copy's bCheckBeforeArcMethod is
    // 0.
    if (shown->bGated && shown->page._pOptTab->bCheckBeforeArcMethod == 0) {
        return 0;
    }
    return SwitchToWindow(*shown->ppMe, *shown->ppOtherPage);
}
int touchUp_Click() { return LeadOn(); }
int touchDown_Click() { return LeadOn(); }
// Goes through the shared cancel: in focus mode it leaves focus, in browse mode it returns to
// frmOption.
int btnCancel_Click() { return shown != nullptr ? OptionPageCancel(shown->page, frmOption) : 0; }

int winKey_Down(uint8_t code) { return shown != nullptr ? OptionPageKey(shown->page, code, frmOption) : 0; }
int TouchMenu(const GuiTouchMsg& msg) { return shown != nullptr ? OptionPageTouchMenu(shown->page, msg) : 0; }
// With no page shown the touch goes to the standard handler with a null window.
int TouchButton(const GuiTouchMsg& msg) { return StandardTouchButton(msg, shown != nullptr ? *shown->ppMe : nullptr, nullptr); }

void IgnoreTexts(IgnorePage& ignore, int32_t language)
{
    ignore.txtWndCaption = GetTextResource(kTextIgnoreCaption, kStringSize15, kStringWeightNormal, language);
    // Labels past the shorter of the switch list and the label array are not set here.
    for (size_t i = 0; i < ignore.switches.size() && i < ignore.txtLabels.size(); ++i) {
        ignore.txtLabels[i] = IgnoreSwitchLabel(ignore.switches[i], language);
    }
}

void FreeIgnoreTexts(IgnorePage& ignore)
{
    FreeObject(ignore.txtWndCaption);
    for (GuiString*& label : ignore.txtLabels) {
        FreeObject(label);
    }
}

// Hooks handed to the form; they act on the page in `shown`, in that page's language.
void txtResource_Initialize()
{
    if (shown != nullptr) {
        IgnoreTexts(*shown, shown->page._lLangType);
    }
}
void txtResource_Release()
{
    if (shown != nullptr) {
        FreeIgnoreTexts(*shown);
    }
}

// Builds the Up (y 41) or Down (y 412) page button at x 724; its two images come back through
// `plain` and `pushed`, so the caller owns and frees them; needs `shown`.
GuiButton* PageButton(GuiImage*& plain, GuiImage*& pushed, bool down, GuiHandler click)
{
    constexpr uint16_t kX = 724, kUpY = 41, kDownY = 412, kSize = 62;
    const uint16_t y = down ? kDownY : kUpY;
    GuiWindow* me = *shown->ppMe;
    plain = BuildStdImage(1, kSize, kSize, kX, y,
                          down ? "bitmap/UserMenu/IcnTouchDown.bmp" : "bitmap/UserMenu/IcnTouchUp.bmp");
    pushed = BuildStdImage(1, kSize, kSize, kX, y,
                           down ? "bitmap/UserMenu/IcnTouchDownPush.bmp" : "bitmap/UserMenu/IcnTouchUpPush.bmp");
    GuiButton* button = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kSize, kSize, kX, y, me->pBrush, me->pCursor,
                                           GetFontObject("_TXT_WHT"), me->pBackFrame, plain, nullptr, click);
    if (button != nullptr) {
        button->pPushImage = pushed;
    }
    return button;
}

}  // namespace

// Width 0 reads as off.
bool IgnoreSwitchOn(const APPTABLE_OPTION& table, const IgnoreSwitch& sw)
{
    const uint8_t* field = reinterpret_cast<const uint8_t*>(&table) + sw.bOffset;
    for (uint8_t i = 0; i < sw.bWidth; ++i) {
        if (field[i] != 0) {
            return true;
        }
    }
    return false;
}

GuiString* IgnoreSwitchLabel(const IgnoreSwitch& sw, int32_t language)
{
    // The numbered text is used when lLastLanguage is 0 or the language lies from
    // kLanguageChineseSimplified to lLastLanguage; otherwise the ASCII literal is converted.
    const bool ownText = sw.lLastLanguage == 0 || (language >= kLanguageChineseSimplified && language <= sw.lLastLanguage);
    if (ownText) {
        return GetTextResource(sw.lText, kStringSize15, kStringWeightNormal, language);
    }
    return StrAsciiTrans(sw.pLiteral, kStringSize15, kStringWeightNormal);
}

int IgnorePageInitialize(IgnorePage& ignore)
{
    if (*ignore.ppMe == nullptr) {
        return 0;
    }
    // `shown` is set before anything else so SwitchPicture and the handlers built below find this
    // page.
    shown = &ignore;
    OptionPage& page = ignore.page;
    page.ppMe = ignore.ppMe;
    page.geometry = kIgnoreGeometry;
    // Ignore pages make values touch targets, run the focused row on CONFIRM, and give arrow
    // releases no step.
    page.bValueTouch = true;
    page.bConfirmRunsRow = true;
    page.bArrowsStep = false;
    page.form = ScreenForm{ignore.ppMe, STATUS_ALL, kScreenKeyRepeatMs, &page._lLangType, txtResource_Initialize,
                           txtResource_Release};
    BeginInitialize(page.form);
    // On failure the form refuses to open and no images or rows are built; the caption is whatever
    // txtWndCaption holds after BeginInitialize.
    if (!BeginOptionPage(page, ignore.txtWndCaption, btnCancel_Click)) {
        return RefuseInitialize(page.form);
    }
    ignore.imgMnuOff = BuildStdImage(3, 110, 49, 0, 0, "bitmap/UserMenu/IcnValOff.bmp");
    ignore.imgMnuOn = BuildStdImage(3, 110, 49, 0, 0, "bitmap/UserMenu/IcnValOn.bmp");
    std::array<OptionRow, kListVisibleRows> rows{};
    const size_t count = std::min(ignore.switches.size(), rows.size());
    for (size_t i = 0; i < count; ++i) {
        // Each row starts with the picture for the switch's stored value and runs mnuSwitch_Click.
        rows[i] = {ignore.txtLabels[i], SwitchPicture(ignore.switches[i]), mnuSwitch_Click};
    }
    // Null arrow images: on these pages the arrows are bare touch areas.
    BuildOptionRows(page, std::span<const OptionRow>(rows.data(), count), nullptr, nullptr, nullptr, nullptr);
    ignore.btnTouchUp = PageButton(ignore.icnTouch[0], ignore.icnTouch[1], false, touchUp_Click);
    ignore.btnTouchDown = PageButton(ignore.icnTouch[2], ignore.icnTouch[3], true, touchDown_Click);
    // The Up and Down buttons are registered ahead of Cancel and the rows.
    GuiButton* const first[] = {ignore.btnTouchUp, ignore.btnTouchDown};
    RegisterOptionTouch(page, first);
    return EndInitialize(page.form);
}

int IgnorePagePaint(IgnorePage& ignore)
{
    shown = &ignore;
    BeginPaint(ignore.page.form);
    if (ignore.page.rows.layout.pCap != nullptr) {
        // The caption string is reassigned on every paint so the current txtWndCaption shows.
        ignore.page.rows.layout.pCap->pString = ignore.txtWndCaption;
    }
    PaintOptionRows(ignore.page);
    PutButtons({ignore.btnTouchUp, ignore.btnTouchDown});
    return EndPaint(ignore.page.form);
}

int IgnorePageProcess(IgnorePage& ignore)
{
    shown = &ignore;
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down, .TouchButton = TouchButton, .TouchMenu = TouchMenu};
    return ProcessScreen(ignore.page.form, hooks);
}

int IgnorePageRelease(IgnorePage& ignore)
{
    // `shown` must point at this page while the copy is saved and freed; it is cleared only after
    // EndRelease.
    shown = &ignore;
    ReleaseOptionPage(ignore.page);
    FreeObjects(ignore.btnTouchUp, ignore.btnTouchDown, ignore.imgMnuOn, ignore.imgMnuOff);
    // The four page-button images belong to the page, so they are freed here apart from the
    // buttons.
    for (GuiImage*& icon : ignore.icnTouch) {
        FreeObject(icon);
    }
    const int result = EndRelease(ignore.page.form);
    shown = nullptr;
    return result;
}
