/*
 * Runs every factory ring page from a RingPage and its RingPolicy. Each RingPage adds itself to a
 * fixed list when it is constructed, and FindRingPage searches that list by window. RingInitialize
 * builds the texts and takes the policy's table copies, refusing to open without them; it then
 * lets MakeValues fill the value strings and builds a label menu and a value menu with one item
 * per row, plus the caption and the key bar. RingProcess points `active` at the page so the
 * key-bar touch procedures reach it, then loops Pass, which handles one key event, one touch
 * message and the policy's refresh, until one of them returns non-zero. Focus 0 is the caption
 * row, and row n is rows[n-1].
 */
#include "screens/factory/frmfact_ringpage.h"

#include <cstdio>
#include <cstring>
#include <chrono>
#include <thread>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "core/appwindow.h"
#include "gui/guicaption.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "screens/factory/factsequence.h"
#include "screens/factory/frmfactory.h"
#include "screens/screenwindows.h"

namespace {

// Layout of the frame beyond the key bar.
constexpr ScreenPlace kPurviewBand{549, 0, 251, 38};
// The purview band is filled with colour 31 at purview level 0 and cleared otherwise.
constexpr uint8_t kPurviewColour = 31;
constexpr uint8_t kTabColour = 13;
constexpr uint16_t kTabPitch = 61;
struct TabRow {
    uint16_t y, x0, x1;   // columns relative to 61n
};
// Four one-pixel rows, each a pixel wider, form the tab's stepped top: for index 2 (x 122), row 5
// spans 132-177 and row 8 spans 129-180.
constexpr TabRow kTabRows[] = {{5, 10, 55}, {6, 9, 56}, {7, 8, 57}, {8, 7, 58}};
constexpr ScreenPlace kTabBlock{6, 9, 54, 31};
constexpr ScreenPlace kTabNumber{10, 13, 44, 20};
constexpr ScreenPlace kValueBox{350, 40, 180, 30};
constexpr uint8_t kValueBoxInk = kRingValueBoxInk;
constexpr uint8_t kValueBoxRecolour = kRingValueBoxShown;
constexpr const char* kValueBoxPicture = "bitmap/Factory/FactVal.bmp";
constexpr const char* kValueBoxActivePicture = "bitmap/Factory/FactValActive.bmp";
// The repeat interval is restored to 200 ms when a key or touch is released; Shorten cuts 30 ms
// for each held repeat.
constexpr uint16_t kRepeatStartMs = 200;
constexpr uint16_t kRepeatShortenMs = 30;
// CountHold stops at 200, the highest count RingStepOf tells apart.
constexpr uint8_t kRepeatCountTop = 200;

// Pages past the 16th are not listed, so FindRingPage does not find them.
constexpr int kMaxPages = 16;
RingPage* pages[kMaxPages] = {};
int pageCount = 0;
// The page whose Process runs: the key-bar procedures act on it.
RingPage* active = nullptr;

// Null when the page has no window pointer.
GuiWindow* Me(const RingPage& page) { return page.ppMe != nullptr ? *page.ppMe : nullptr; }

// Each call builds the form from the page's window and language field, with a 200 ms key repeat
// and no text callbacks.
ScreenForm FormOf(RingPage& page)
{
    return ScreenForm{page.ppMe, 0, kRepeatStartMs, &page._lLangType, nullptr, nullptr};
}

uint8_t RowCount(const RingPage& page) { return static_cast<uint8_t>(page.rows.size()); }

// A non-zero bWrap limits the cursor ring to rows 0..bWrap; otherwise the ring spans every row.
uint8_t WrapCount(const RingPage& page) { return page.bWrap != 0 ? page.bWrap : RowCount(page); }

// ---------------------------------------------------------------------------
// Texts

void MakeTexts(RingPage& page)
{
    page.txtCap = StrAsciiTrans(page.policy->title, kStringSize15, kStringWeightNormal);
    for (uint8_t i = 0; i < RowCount(page); ++i) {
        std::snprintf(page.labelText[i].data(), page.labelText[i].size(), "%s", page.rows[i].label);
        page.txtMnu[i] = StrAsciiTrans(page.labelText[i].data(), kStringSize15, kStringWeightNormal);
    }
}

void FreeTexts(RingPage& page)
{
    FreeObject(page.txtCap);
    for (GuiString*& text : page.txtMnu) {
        FreeObject(text);
    }
    for (GuiString*& text : page.ValMnu) {
        FreeObject(text);
    }
}

// ---------------------------------------------------------------------------
// Drawing

void DrawPurviewBand(RingPage& page)
{
    GuiWindow* me = Me(page);
    const uint8_t colour = FactoryPurviewLevel(me) == 0 ? kPurviewColour : kFactClear;
    FactFill(me, kPurviewBand.x, kPurviewBand.y, kPurviewBand.x + kPurviewBand.w - 1,
             kPurviewBand.y + kPurviewBand.h - 1, colour);
}

void DrawIndexTab(RingPage& page)
{
    GuiWindow* me = Me(page);
    // The tab's x origin is 61 times the page index.
    const auto x = static_cast<uint16_t>(kTabPitch * page.policy->bIndex);
    for (const TabRow& r : kTabRows) {
        FactFill(me, x + r.x0, r.y, x + r.x1, r.y, kTabColour);
    }
    FactFill(me, x + kTabBlock.x, kTabBlock.y, x + kTabBlock.x + kTabBlock.w - 1, kTabBlock.y + kTabBlock.h - 1,
             kTabColour);
    char path[48];
    // Tab icons are numbered from 1: index 0 shows IcnID1.bmp.
    std::snprintf(path, sizeof path, "bitmap/Index/IcnID%d.bmp", page.policy->bIndex + 1);
    GuiImage* number = BuildStdImage(4, kTabNumber.w, kTabNumber.h, x + kTabNumber.x, kTabNumber.y, path);
    if (number != nullptr) {
        _ImageDirectPut(number);
        // The icon picture is built, drawn and freed on each paint.
        FreeObject(number);
    }
}

GuiImage* BuildValueBox(const RingPage& page, const char* path)
{
    // The box height comes from the policy, and recolouring is a per-page choice.
    GuiImage* box = BuildStdImage(2, kValueBox.w, page.policy->wBoxHeight, kValueBox.x, kValueBox.y, path);
    if (box != nullptr && page.policy->bRecolour) {
        _ImageColorReplace(0, 0, kValueBoxInk, kValueBoxRecolour, box);
    }
    return box;
}

void PutColumns(RingPage& page)
{
    if (page.pMnu != nullptr) {
        _MenuDirectPut(page.pMnu);
    }
    if (page.pMnuVal != nullptr) {
        _MenuDirectPut(page.pMnuVal);
    }
}

// ---------------------------------------------------------------------------
// Cursor, ring step and edits

void SetFocus(RingPage& page, uint8_t row)
{
    if (page.pMnu != nullptr) {
        page.pMnu->bFocusItem = row;
    }
    if (page.pMnuVal != nullptr) {
        page.pMnuVal->bFocusItem = row;
    }
    // Both menus share the focus, and the policy's move band is pushed so the cursor change shows.
    RingPushBoth(page, page.policy->wMoveBandY, page.policy->wMoveBandRows);
}

// Example with 8 rows and no wrap limit: Down on row 8 goes to 0, the caption, and Up on 0 goes to
// 8.
int MoveCursor(RingPage& page, bool down)
{
    const uint8_t focus = RingFocus(page);
    const uint8_t last = WrapCount(page);
    uint8_t next = 0;
    if (down) {
        next = focus >= last ? 0 : static_cast<uint8_t>(focus + 1);
    } else {
        next = focus == 0 ? last : static_cast<uint8_t>(focus - 1);
    }
    SetFocus(page, next);
    return 0;
}

int btnCancel_Click(RingPage& page) { return SwitchToWindow(Me(page), frmRootmenu); }
int btnMenu_Click(RingPage& page) { return SwitchToFactory(Me(page)); }
int mnuCap_Click(RingPage& page) { return SwitchToFactory(Me(page)); }

// Left or Right: on the caption row the ring step, on an item row the row's edit.
int LeftRight(RingPage& page, uint8_t direction)
{
    const uint8_t focus = RingFocus(page);
    if (focus == 0) {
        // FactKeyLR keeps the direction for the switch to the factory screen that follows.
        FactKeyLR = direction;
        return mnuCap_Click(page);
    }
    // _bValueAdd gives the row's procedure its direction: 1 for Right, 0 for Left.
    page._bValueAdd = direction;
    const RingRow& row = page.rows[focus - 1];
    // Rows without bLeftRight ignore Left and Right, though the edit band is still pushed.
    if (row.bLeftRight && row.Click != nullptr) {
        row.Click();
    }
    if (GuiWindow* me = Me(page)) {
        _FrameBufferMixFore(page.policy->wEditBandY, page.policy->wEditBandRows, me->pForeFrame);
    }
    return 0;
}

int Confirm(RingPage& page)
{
    // On the caption row this does nothing; KeyDown sends that case to the purview sequence
    // instead.
    return RingFocus(page) != 0 && page.policy->Confirm != nullptr ? page.policy->Confirm() : 0;
}

// Counts a key of the purview sequence on the caption row; true when it completed.
bool PurviewStep(RingPage& page, uint8_t code)
{
    const RingPolicy& pol = *page.policy;
    // The sequence's progress is cleared when there is no sequence, when the focus is off the
    // caption, or when the level is raised on a page that checks it.
    if (pol.purview.empty() || RingFocus(page) != 0 ||
        (pol.bPurviewChecksLevel && FactoryPurviewLevel(Me(page)) != 0)) {
        page._bFuncKeyMode1 = 0;
        return false;
    }
    return StepHiddenSequence(pol.purview, page._bFuncKeyMode1, code);
}

int KeyDown(RingPage& page, uint8_t code)
{
    const uint8_t focus = RingFocus(page);
    // A policy KeyHook sees every key first; when it returns true its result is used and the
    // switch below is skipped.
    if (page.policy->KeyHook != nullptr) {
        int result = 0;
        if (page.policy->KeyHook(code, focus, result)) {
            return result;
        }
    }
    switch (code) {
    case KEY_RESET:
        page._bFuncKeyMode1 = 0;
        if (GuiWindow* me = Me(page)) {
            me->bPaintFlag = 0;
        }
        return WINDOW_WORKBENCH;
    case KEY_CANCEL:
        page._bFuncKeyMode1 = 0;
        return btnCancel_Click(page);
    case KEY_MENU:
        page._bFuncKeyMode1 = 0;
        return btnMenu_Click(page);
    case KEY_UP:
    case KEY_DOWN:
        page._bFuncKeyMode1 = 0;
        return MoveCursor(page, code == KEY_DOWN);
    case KEY_LEFT:
    case KEY_RIGHT:
        page._bFuncKeyMode1 = 0;
        return LeftRight(page, code == KEY_RIGHT ? 1 : 0);
    // Confirm on an item row runs the policy's Confirm; on the caption it falls through and counts
    // as a purview key, like Set.
    case KEY_CONFIRM:
        if (focus != 0) {
            return Confirm(page);
        }
        [[fallthrough]];
    case KEY_SET:
        if (PurviewStep(page, code)) {
            // A completed sequence raises the purview level and repaints the whole page, which
            // also puts the focus back on the caption.
            RaiseFactoryPurview(Me(page));
            RingPaint(page);
        }
        return 0;
    case KEY_ARC:
    case KEY_CANCEL_MENU:
    case KEY_CONFIRM_MENU:
        page._bFuncKeyMode1 = 0;
        return 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// The key bar

int touchCancel_Click() { return active != nullptr ? btnCancel_Click(*active) : 0; }
int touchMenu_Click() { return active != nullptr ? btnMenu_Click(*active) : 0; }
int touchUp_ClickDown() { return active != nullptr ? MoveCursor(*active, false) : 0; }
int touchDown_ClickDown() { return active != nullptr ? MoveCursor(*active, true) : 0; }
int touchLeft_ClickDown() { return active != nullptr ? LeftRight(*active, 0) : 0; }
int touchRight_ClickDown() { return active != nullptr ? LeftRight(*active, 1) : 0; }
int touchConfirm_Click() { return active != nullptr ? Confirm(*active) : 0; }

// Every button acts through its press procedure.
constexpr FactKeyProc kKeyBarProcs[FACT_BTN_COUNT] = {
    {nullptr, touchCancel_Click},   {nullptr, touchLeft_ClickDown},  {nullptr, touchMenu_Click},
    {nullptr, touchRight_ClickDown}, {nullptr, touchConfirm_Click}, {nullptr, touchUp_ClickDown},
    {nullptr, touchDown_ClickDown},
};

// ---------------------------------------------------------------------------
// Repeat bookkeeping

void CountHold(RingPage& page)
{
    if (page._bRepeatCount < kRepeatCountTop) {
        ++page._bRepeatCount;
    }
}

// Cuts 30 ms while the interval is above the floor, so it can end up to 30 ms below it: with a
// floor of 100, 200 goes 170, 140, 110, 80 and stops.
void Shorten(uint16_t& interval, uint16_t floor)
{
    if (interval > floor) {
        interval = static_cast<uint16_t>(interval > kRepeatShortenMs ? interval - kRepeatShortenMs : 0);
    }
}

// A word with every bit of KEY_EVENT_REPEAT counts as a held repeat and advances the count and the
// interval; a word with only some of those bits restarts both. Each part acts only when the policy
// enables it.
void KeyBookkeeping(RingPage& page, uint16_t word)
{
    const RingPolicy& pol = *page.policy;
    GuiWindow* me = Me(page);
    GuiKeypad* keypad = me != nullptr ? me->pKeypad : nullptr;
    if ((word & KEY_EVENT_REPEAT) == KEY_EVENT_REPEAT) {
        if (pol.bKeyCount) {
            CountHold(page);
        }
        if (pol.bKeyInterval && keypad != nullptr) {
            Shorten(keypad->wRepeatInterval, pol.wFloorMs);
        }
    } else if ((word & KEY_EVENT_REPEAT) != 0) {
        if (pol.bKeyCount) {
            page._bRepeatCount = 0;
        }
        if (pol.bKeyInterval && keypad != nullptr) {
            keypad->wRepeatInterval = kRepeatStartMs;
        }
    }
}

// Touch presses count and shorten the same way as key repeats; the release restores both.
void TouchPressBookkeeping(RingPage& page)
{
    const RingPolicy& pol = *page.policy;
    if (pol.bTouchCount) {
        CountHold(page);
    }
    if (pol.bTouchInterval) {
        if (GuiTouchpad* touchpad = ScreenTouchpad()) {
            Shorten(touchpad->wRepeatInterval, pol.wFloorMs);
        }
    }
}

void TouchReleaseBookkeeping(RingPage& page)
{
    const RingPolicy& pol = *page.policy;
    if (pol.bTouchCount) {
        page._bRepeatCount = 0;
    }
    if (pol.bTouchInterval) {
        if (GuiTouchpad* touchpad = ScreenTouchpad()) {
            touchpad->wRepeatInterval = kRepeatStartMs;
        }
    }
}

void PushButton(GuiWindow* me, const GuiButton* button)
{
    if (me != nullptr) {
        _FrameBufferMix(button->wY, button->wHeight, me->pForeFrame, me->pBackFrame);
    }
}

// One touch message on a button; a switch code at the release of a press whose
// procedure asked for one.
int TouchButton(RingPage& page, const GuiTouchMsg& msg)
{
    auto* button = static_cast<GuiButton*>(msg.pObject);
    GuiWindow* me = Me(page);
    if (msg.wState == kTouchDown) {
        // Only a press that follows a release is fresh; a press that arrives while one is held is
        // not.
        page.bFreshPress = !page.bTouchHeld;
        page.bTouchHeld = true;
        if (page.policy->bTouchCountFirst) {
            TouchPressBookkeeping(page);
        }
        // The press procedure's result waits in iPressResult and is returned at the release, so a
        // window switch asked for at the press happens when the touch lifts.
        page.iPressResult = button->ClickDown != nullptr ? button->ClickDown() : 0;
        if (button->EventPush != nullptr) {
            button->EventPush(button);
            PushButton(me, button);
        }
        if (!page.policy->bTouchCountFirst) {
            TouchPressBookkeeping(page);
        }
        return 0;
    }
    if (msg.wState == kTouchUp) {
        page.bTouchHeld = false;
        page.bFreshPress = false;
        // bReleaseProcFirst decides whether the release procedure runs before or after the button
        // is redrawn.
        if (page.policy->bReleaseProcFirst && button->Click != nullptr) {
            button->Click();
        }
        if (button->Put != nullptr) {
            button->Put(button);
            PushButton(me, button);
        }
        if (!page.policy->bReleaseProcFirst && button->Click != nullptr) {
            button->Click();
        }
        TouchReleaseBookkeeping(page);
        const int r = page.iPressResult;
        page.iPressResult = 0;
        return r;
    }
    std::puts("Touch MSG Error");
    return 0;
}

int Pass(RingPage& page)
{
    const RingPolicy& pol = *page.policy;
    GuiWindow* me = Me(page);
    // Pages with idle work leave for the workbench when WindowIdleProcess returns non-zero.
    if (pol.bIdleWork) {
        if (WindowIdleProcess(0, nullptr) != 0) {
            return WINDOW_WORKBENCH;
        }
    }
    const uint16_t word = TakeFactKeyEvent(me);
    // A key resets the shutdown condition, and the pass ends unhandled if that reset returns
    // non-zero; with no key, a met shutdown condition ends the page with WINDOW_SHUTDOWN.
    if (word != KEY_EVENT_NONE) {
        if (ResetShutCondition() != 0) {
            return 0;
        }
    } else if (CheckShutCondition() != 0) {
        return WINDOW_SHUTDOWN;
    }
    if (word != KEY_EVENT_NONE) {
        KeyBookkeeping(page, word);
        // The key code is the word's low byte, and only down events reach KeyDown.
        const auto code = static_cast<uint8_t>(word & 0xFF);
        if ((word & KEY_EVENT_DOWN) != 0) {
            // A key handled between a touch press and its release replaces its result.
            page.iPressResult = 0;
            // Only a plain down, not a repeat, is fresh, and the flag is cleared right after
            // KeyDown, so procedures see it only during that call.
            page.bFreshPress = (word & KEY_EVENT_REPEAT) == KEY_EVENT_DOWN;
            // Results are taken as 16-bit values, so only their low 16 bits decide whether the
            // loop ends.
            const int r = static_cast<uint16_t>(KeyDown(page, code));
            page.bFreshPress = false;
            if (r != 0) {
                return r;
            }
        }
    }
    const GuiTouchMsg msg = TakeFactTouch();
    // Only button touches are handled, and only when the shutdown reset returns 0.
    if (msg.pObject != nullptr && ResetShutCondition() == 0 && msg.wKind == kTouchKindButton) {
        const int r = static_cast<uint16_t>(TouchButton(page, msg));
        page.bFreshPress = false;
        if (r != 0) {
            return r;
        }
    }
    // A non-zero refresh result also ends the loop.
    if (pol.Refresh != nullptr) {
        if (int r = static_cast<uint16_t>(pol.Refresh())) {
            return r;
        }
    }
    if (!pol.bIdleWork && word == KEY_EVENT_NONE && msg.pObject == nullptr) {
        // The pages without idle work have no pacing of their own: a pass that found
        // nothing waits a millisecond, so that polling the keypad does not keep this
        // program and the board's driver busy for nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------

uint32_t RingStepOf(RingRule rule, uint8_t count)
{
    // Step size by hold count: Thousand gives 1 below 50, 10 below 100, 100 below 200, and 1000
    // only at 200, where CountHold stops.
    switch (rule) {
    case RingRule::Fixed:
        return 1;
    case RingRule::Ten:
        return count < 100 ? 1 : 10;
    case RingRule::Hundred:
        return count < 100 ? 1 : count < 200 ? 10 : 100;
    case RingRule::Thousand:
        return count < 50 ? 1 : count < 100 ? 10 : count < 200 ? 100 : 1000;
    }
    return 1;
}

// Rows past kRingMaxRows are dropped; the page registers itself while the list has room.
RingPage::RingPage(GuiWindow** me, const RingPolicy& pol, std::span<const RingRow> table)
    : ppMe(me), policy(&pol), rows(table.first(std::min<size_t>(table.size(), kRingMaxRows)))
{
    if (pageCount < kMaxPages) {
        pages[pageCount++] = this;
    }
}

GuiWindow* RingWindow(const RingPage& page) { return Me(page); }

// A null window matches no page.
const RingPage* FindRingPage(const GuiWindow* window)
{
    for (int i = 0; i < pageCount; ++i) {
        if (window != nullptr && Me(*pages[i]) == window) {
            return pages[i];
        }
    }
    return nullptr;
}

// Returns 0, the caption row, while the label menu is not built.
uint8_t RingFocus(const RingPage& page) { return page.pMnu != nullptr ? page.pMnu->bFocusItem : 0; }

// Rows are 1-based, and 0 or a row past the table is ignored. The text is copied, truncated to the
// buffer, into a new string that replaces the old one and is hooked to the value item if that
// exists; nothing is drawn.
void RingSetValue(RingPage& page, uint8_t row, const char* text)
{
    if (row == 0 || row > RowCount(page)) {
        return;
    }
    const size_t i = row - 1U;
    std::snprintf(page.valText[i].data(), page.valText[i].size(), "%s", text);
    FreeObject(page.ValMnu[i]);
    page.ValMnu[i] = StrAsciiTrans(page.valText[i].data(), kStringSize15, kStringWeightNormal);
    if (page.mnuVal[i] != nullptr) {
        page.mnuVal[i]->pString = page.ValMnu[i];
    }
}

void RingSetNumber(RingPage& page, uint8_t row, int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    RingSetValue(page, row, text);
}

// Does for the label column what RingSetValue does for values, also without drawing; RingSetLabel
// adds a redraw of the label menu.
void RingKeepLabel(RingPage& page, uint8_t row, const char* text)
{
    if (row == 0 || row > RowCount(page)) {
        return;
    }
    const size_t i = row - 1U;
    std::snprintf(page.labelText[i].data(), page.labelText[i].size(), "%s", text);
    FreeObject(page.txtMnu[i]);
    page.txtMnu[i] = StrAsciiTrans(page.labelText[i].data(), kStringSize15, kStringWeightNormal);
    if (page.mnuLabel[i] != nullptr) {
        page.mnuLabel[i]->pString = page.txtMnu[i];
    }
}

void RingSetLabel(RingPage& page, uint8_t row, const char* text)
{
    if (row == 0 || row > RowCount(page)) {
        return;
    }
    RingKeepLabel(page, row, text);
    if (page.pMnu != nullptr) {
        _MenuDirectPut(page.pMnu);
    }
}

// A row out of range gives an empty string.
const char* RingValueText(const RingPage& page, uint8_t row)
{
    return row == 0 || row > page.rows.size() ? "" : page.valText[row - 1U].data();
}

const char* RingLabelText(const RingPage& page, uint8_t row)
{
    return row == 0 || row > page.rows.size() ? "" : page.labelText[row - 1U].data();
}

void RingPutValues(RingPage& page)
{
    if (page.pMnuVal != nullptr) {
        _MenuDirectPut(page.pMnuVal);
    }
}

// Both menus are put first, and then the given band of rows is mixed to the screen.
void RingPushBoth(RingPage& page, uint16_t first, uint16_t count)
{
    PutColumns(page);
    if (GuiWindow* me = Me(page)) {
        _FrameBufferMix(first, count, me->pForeFrame, me->pBackFrame);
    }
}

// Stores next into the field through an int32 cast and shows it in the row; returns 0 as the
// caller's key result.
int RingShowEdit(RingPage& page, uint8_t row, int32_t& field, uint32_t next)
{
    field = static_cast<int32_t>(next);
    RingSetNumber(page, row, field);
    RingPutValues(page);
    return 0;
}

int RingRunFocused(RingPage& page)
{
    const uint8_t focus = RingFocus(page);
    // Caption focus, a row out of range or a row without a procedure does nothing.
    if (focus == 0 || focus > RowCount(page) || page.rows[focus - 1].Click == nullptr) {
        return 0;
    }
    return page.rows[focus - 1].Click();
}

int RingOpen(RingPage& page, GuiWindow* target) { return SwitchToWindow(Me(page), target); }

// ---------------------------------------------------------------------------
// The window callbacks

int RingInitialize(RingPage& page)
{
    // Nothing is built when the page has no window.
    GuiWindow* me = Me(page);
    if (me == nullptr) {
        return 0;
    }
    const ScreenForm form = FormOf(page);
    BeginInitialize(form);
    MakeTexts(page);
    page._bRepeatCount = 0;
    page._bValueAdd = 0;
    page.bWrap = page.policy->bWrap;
    page.iPressResult = 0;
    page.bFreshPress = false;
    page.bTouchHeld = false;
    if (page.policy->TakeCopies != nullptr && !page.policy->TakeCopies()) {
        // Without its table copies the page has nothing to show or save: it does not
        // open, and the loop goes back to the window that asked.
        std::printf("%s: no memory for the table copies\n", page.policy->title);
        if (page.policy->FreeCopies != nullptr) {
            page.policy->FreeCopies();
        }
        FreeTexts(page);
        return RefuseInitialize(form);
    }
    EnterFactoryRingPage(me);
    page.bkgdWindow = BuildFactBackground(kFactBackList);
    // MakeValues runs before the value items exist; it only fills ValMnu, and the items are then
    // built on those strings.
    if (page.policy->MakeValues != nullptr) {
        page.policy->MakeValues();
    }
    page.imgMnuVal = BuildValueBox(page, kValueBoxPicture);
    page.imgMnuValActive = BuildValueBox(page, kValueBoxActivePicture);
    page.pMnuVal = BuildStdMenu(1);
    page.pMnu = BuildStdMenu(0);
    for (uint8_t i = 0; i < RowCount(page); ++i) {
        const RingRow& row = page.rows[i];
        if (page.pMnuVal != nullptr) {
            // Value items get no procedure; only label items carry the row's Click.
            if (GuiButton* item = _MenuItemAdd(nullptr, page.ValMnu[i], nullptr, page.pMnuVal)) {
                if (row.box == RingBox::Picture) {
                    item->pBackImage = page.imgMnuVal;
                    item->pPushBackImage = page.imgMnuValActive;
                    item->pPushFont = GetFontObject("_ACTV_FNT");
                } else if (row.box == RingBox::Plain) {
                    item->pPushFont = GetFontObject("_TXT_ACT");
                }
                page.mnuVal[i] = item;
            }
        }
        if (page.pMnu != nullptr) {
            if (GuiButton* item = _MenuItemAdd(nullptr, page.txtMnu[i], row.Click, page.pMnu)) {
                if (row.bLabelActiveFont) {
                    item->pPushFont = GetFontObject("_TXT_ACT");
                }
                page.mnuLabel[i] = item;
            }
        }
    }
    page.pCap = BuildFactListCaption(page.txtCap);
    BuildFactoryKeyBar(page.keyBar, me, kKeyBarProcs);
    RegisterFactoryKeyBar(page.keyBar);
    return EndInitialize(form);
}

int RingPaint(RingPage& page)
{
    GuiWindow* me = Me(page);
    if (me == nullptr) {
        return 0;
    }
    const ScreenForm form = FormOf(page);
    DrawPurviewBand(page);
    DrawIndexTab(page);
    _ImageDirectPut(page.bkgdWindow);
    PutFactoryKeyBar(page.keyBar);
    if (page.pCap != nullptr) {
        _CaptionDirectPut(page.pCap);
    }
    for (uint8_t i = 0; i < RowCount(page); ++i) {
        // Value strings may have been replaced since the items were built, so each item is pointed
        // at the current string before drawing.
        if (page.mnuVal[i] != nullptr) {
            page.mnuVal[i]->pString = page.ValMnu[i];
        }
    }
    for (GuiMenu* menu : {page.pMnuVal, page.pMnu}) {
        if (menu != nullptr) {
            // Each paint scrolls both menus to the top and puts the focus on the caption.
            menu->bFirstVisible = 1;
            menu->bLastVisible = menu->bVisibleRows;
            menu->bFocusItem = 0;
            _MenuDirectPut(menu);
        }
    }
    return EndPaint(form);
}

int RingProcess(RingPage& page)
{
    // active is set only while the loop runs.
    active = &page;
    int r = 0;
    while ((r = Pass(page)) == 0) {
    }
    active = nullptr;
    return r;
}

int RingReleasePage(RingPage& page)
{
    const ScreenForm form = FormOf(page);
    const RingPolicy& pol = *page.policy;
    const uint8_t focus = RingFocus(page);
    page.bFocusAtRelease = focus;
    // Example: CaptionOrFirstRows with bReleaseRows 3 saves when the focus is 0 to 3, and not from
    // 4 on.
    const bool save = pol.release == RingRelease::Always ||
                      (pol.release == RingRelease::CaptionOrFirstRows && focus <= pol.bReleaseRows);
    // Save runs before anything is freed, while the table copies are still held.
    if (save && pol.Save != nullptr) {
        pol.Save();
    }
    BeginRelease(form);
    FreeFactoryKeyBar(page.keyBar);
    FreeObject(page.pCap);
    FreeObject(page.pMnu);
    FreeObject(page.pMnuVal);
    FreeObject(page.imgMnuVal);
    FreeObject(page.imgMnuValActive);
    FreeObject(page.bkgdWindow);
    // Item pointers are cleared because their menus are freed; a later RingSetValue then only
    // replaces the string.
    page.mnuVal.fill(nullptr);
    page.mnuLabel.fill(nullptr);
    if (pol.FreeCopies != nullptr) {
        pol.FreeCopies();
    }
    FreeTexts(page);
    return EndRelease(form);
}

// ---------------------------------------------------------------------------
// Device words

int RingDeviceWrite(int id, unsigned long request, uint32_t word)
{
    return plat::dev_ioctl(GetDeviceFd(id), request, &word);
}

int RingDeviceRead(int id, unsigned long request, uint32_t& word)
{
    // The caller's word goes in as the request value and is overwritten only when the call returns
    // 0.
    uint32_t value = word;
    const int r = plat::dev_ioctl(GetDeviceFd(id), request, &value);
    if (r == 0) {
        word = value;
    }
    return r;
}

int RingDeviceBlock(int id, unsigned long request, void* data, uint32_t length)
{
    // The data pointer and its length travel together as a single argument.
    plat::DeviceBlockArg block{data, length};
    return plat::dev_ioctl(GetDeviceFd(id), request, &block);
}
