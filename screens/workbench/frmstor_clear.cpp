// The record erase page: Start and End with a raise and a lower arrow each, and
// Execute, which erases the records Start to End without a question.
#include "screens/workbench/frmstor_clear.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/appdevice.h"
#include "core/appglobal.h"
#include "screens/screenwindows.h"
#include "core/apptext.h"
#include "gui/guibrush.h"
#include "gui/guicaption.h"
#include "gui/guifont.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/screenform.h"
#include "screens/workbench/recordscreens.h"
#include "store/appparameter.h"

// Adds the step in int32 so that a uint16 value cannot wrap, and caps the result at End: with
// Start 5, End 8 and step 10 the sum 15 becomes 8, so Start never passes End.
uint16_t RaiseStartIndex(uint16_t wStart, uint16_t wEnd, int32_t lStep)
{
    const int32_t value = wStart + lStep;
    return value > wEnd ? wEnd : static_cast<uint16_t>(value);
}

// Stops at 1 when the step would reach 0 or below: Start 3 with step 5 gives 1, Start 6 with step
// 5 gives 1, and Start 7 with step 5 gives 2.
uint16_t LowerStartIndex(uint16_t wStart, int32_t lStep)
{
    return wStart < lStep + 1 ? 1 : static_cast<uint16_t>(wStart - lStep);
}

// The sum is formed in int64 and capped at the total, so End 98 with total 100 and step 10 gives
// 100.
uint16_t RaiseEndIndex(uint16_t wEnd, uint32_t lTotal, int32_t lStep)
{
    const int64_t value = static_cast<int64_t>(wEnd) + lStep;
    return value > static_cast<int64_t>(lTotal) ? static_cast<uint16_t>(lTotal) : static_cast<uint16_t>(value);
}

// Stops at Start when the step would pass it, so Start 10, End 12 and step 5 gives 10; this keeps
// End - Start + 1 at least 1.
uint16_t LowerEndIndex(uint16_t wStart, uint16_t wEnd, int32_t lStep)
{
    return wEnd < wStart + lStep ? wStart : static_cast<uint16_t>(wEnd - lStep);
}

namespace {

// ARC, ARC, X/Y, X/Y, ARC, SET: keys that have no action on the page, so that the
// sequence cannot come about by its normal use.
constexpr std::array<uint8_t, ServiceKeySequence::kLength> kServiceKeys = {KEY_ARC, KEY_ARC, KEY_XY,
                                                                           KEY_XY,  KEY_ARC, KEY_SET};

}  // namespace

// Keeps a sliding window of the last six codes and compares the whole window with kServiceKeys, so
// the sequence counts only when its six keys arrive back to back.
bool ServiceKeySequence::Feed(uint8_t code)
{
    // Drops the oldest code by shifting the rest one place toward the front.
    std::copy(recent_.begin() + 1, recent_.end(), recent_.begin());
    recent_.back() = code;
    if (recent_ != kServiceKeys) {
        return false;
    }
    // Clearing the window after a match means the next key cannot complete the sequence again on
    // top of the old one.
    recent_.fill(0);
    return true;
}

namespace {

// The window slot of this page.
GuiWindow** const me = &frmStorClear;

// Row numbers as held in bFocusItem, counted from 1; 0 means that no row has key focus.
constexpr uint8_t kRowStart = 1;
constexpr uint8_t kRowEnd = 2;
constexpr uint8_t kRowExecute = 3;
// The size of each arrow's touch cell (37 wide, rows 54 high and 2 apart), passed to
// AddTouchMap_MenuEx.
constexpr uint8_t kArrowWidth = 37;
constexpr uint8_t kRowHeight = 54;
constexpr uint8_t kRowSpacing = 2;

int32_t _lLangType;
// The record count, capped at kRecordMax at initialize; End never goes above it.
uint32_t _lRecTotlCnt;
// The range as record numbers from 1, kept as 1 <= Start <= End <= total by the four step helpers.
uint16_t _wStartIndex;
uint16_t _wEndIndex;
// Set to 0 in touch mode and to 1 while the rows have key focus.
uint8_t _bMenuFocus;
// The hold counter that HeldStep turns into a step size; it is reset when a touch is released.
uint8_t _bRepeatCount;
// The number of row separators to draw: the smaller of visible rows and items.
uint8_t bMenuCount;
ServiceKeySequence _serviceKeys;

GuiString* txtWndCaption;
GuiString* txtMnuStart;
GuiString* txtMnuEnd;
GuiString* txtMnuExecute;
// The shown Start and End numbers; they are owned here and replaced by ShowValue.
GuiString* ValMnuStart;
GuiString* ValMnuEnd;

FullWidthLayout layout;
GuiImage* icnMnuValUp;
GuiImage* icnMnuValDown;
GuiImage* icnMnuValUpAct;
GuiImage* icnMnuValDownAct;
// Four parallel lists (labels, raise arrows, values and lower arrows) whose row n belongs
// together; all four keep the same focus row.
GuiMenu* pMnu;
GuiMenu* pMnuValLeft;
GuiMenu* pMnuVal;
GuiMenu* pMnuValRight;
GuiButton* mnuStart;
GuiButton* mnuEnd;

const ScreenText kTexts[] = {
    {&txtWndCaption, 124, kStringSize15, kStringWeightNormal},
    {&txtMnuStart, 125, kStringSize15, kStringWeightNormal},
    {&txtMnuEnd, 126, kStringSize15, kStringWeightNormal},
    {&txtMnuExecute, 127, kStringSize15, kStringWeightNormal},
};

void txtResource_Initialize() { LoadScreenTexts(kTexts, _lLangType); }
void txtResource_Release() { FreeScreenTexts(kTexts); }

const ScreenForm form = {me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize,
                         txtResource_Release};

// The order used by every loop that treats the four lists alike.
std::array<GuiMenu*, 4> Lists() { return {pMnu, pMnuValLeft, pMnuVal, pMnuValRight}; }

void PushRows() { _FrameBufferMixFore(kFullWidthListY, ListAreaHeight(pMnu), (*me)->pForeFrame); }

// The row is counted from 1 and is drawn at band row - 1 in the back frame; row 0 (no focus) draws
// nothing.
void DrawBand(uint8_t row, bool highlighted)
{
    if (row >= 1) {
        DrawMenuBack(static_cast<uint8_t>(row - 1), highlighted ? layout.imgMnuBackPush : layout.imgMnuBack,
                     (*me)->pBackFrame);
    }
}

void RedrawLists()
{
    for (GuiMenu* list : Lists()) {
        _MenuDirectPut(list);
    }
}

uint8_t FocusedRow() { return pMnu != nullptr ? pMnu->bFocusItem : 0; }

// Shows a new Start or End value in its cell.
int ShowValue(GuiString*& value, GuiButton* item, uint16_t number)
{
    FreeObject(value);
    value = TransNumberValue(number, 5);
    if (item != nullptr) {
        item->pString = value;
    }
    _MenuDirectPut(pMnuVal);
    _FrameBufferMix(kFullWidthListY, ListAreaHeight(pMnuVal), (*me)->pForeFrame, (*me)->pBackFrame);
    return 0;
}

int touchStartUp_Click()
{
    // The step size comes from how long the arrow has been held.
    _wStartIndex = RaiseStartIndex(_wStartIndex, _wEndIndex, HeldStep(_bRepeatCount));
    return ShowValue(ValMnuStart, mnuStart, _wStartIndex);
}

int touchStartDown_Click()
{
    _wStartIndex = LowerStartIndex(_wStartIndex, HeldStep(_bRepeatCount));
    return ShowValue(ValMnuStart, mnuStart, _wStartIndex);
}

int touchEndUp_Click()
{
    _wEndIndex = RaiseEndIndex(_wEndIndex, _lRecTotlCnt, HeldStep(_bRepeatCount));
    return ShowValue(ValMnuEnd, mnuEnd, _wEndIndex);
}

int touchEndDown_Click()
{
    // End is lowered against Start, so it cannot drop below Start.
    _wEndIndex = LowerEndIndex(_wStartIndex, _wEndIndex, HeldStep(_bRepeatCount));
    return ShowValue(ValMnuEnd, mnuEnd, _wEndIndex);
}

int mnuExecute_Click()
{
    // The count is End - Start + 1, so Start 3 and End 7 erase five records starting at record 3.
    EraseRecord(_wStartIndex, static_cast<uint16_t>(_wEndIndex - _wStartIndex + 1));
    return SwitchToWindow(*me, frmStorage);
}

int touchCancel_Click() { return SwitchToWindow(*me, frmStorage); }

int btnRight_Click()
{
    // The first RIGHT only enters key focus: each list leaves release mode, focuses its first
    // visible row, and the band is drawn.
    if (_bMenuFocus == 0) {
        _bMenuFocus = 1;
        for (GuiMenu* list : Lists()) {
            list->bReleaseMode = 0;
            list->bFocusItem = list->bFirstVisible;
        }
        RedrawLists();
        DrawBand(FocusedRow(), true);
        PushRows();
        return 0;
    }
    // Later RIGHT presses click the lower arrow of the Start or End row, because pMnuValRight
    // holds the down arrows; on Execute, RIGHT does nothing.
    if (FocusedRow() == kRowStart || FocusedRow() == kRowEnd) {
        _MenuEventClickDown(pMnuValRight);
    }
    return 0;
}

int btnLeft_Click()
{
    // LEFT clicks the raise arrow of the focused row; it never turns key focus on.
    if (_bMenuFocus != 0 && (FocusedRow() == kRowStart || FocusedRow() == kRowEnd)) {
        _MenuEventClickDown(pMnuValLeft);
    }
    return 0;
}

int MoveRowFocus(bool down)
{
    if (_bMenuFocus == 0) {
        return 0;
    }
    DrawBand(FocusedRow(), false);
    // Only the label list is moved; the other three copy its focus row so that the row stays
    // aligned across the lists.
    MoveListFocus(pMnu, down);
    for (GuiMenu* list : {pMnuValLeft, pMnuVal, pMnuValRight}) {
        list->bFocusItem = pMnu->bFocusItem;
    }
    RedrawLists();
    DrawBand(FocusedRow(), true);
    PushRows();
    return 0;
}

int btnUp_Click() { return MoveRowFocus(false); }
int btnDown_Click() { return MoveRowFocus(true); }

int btnConfirm_Click()
{
    // CONFIRM acts only on the Execute row; Start and End change only through the arrows.
    return _bMenuFocus != 0 && FocusedRow() == kRowExecute ? _MenuEventClick(pMnu) : 0;
}

int btnCancel_Click()
{
    // The first CANCEL leaves key focus and clears the band and focus of all four lists; a second
    // CANCEL leaves the page.
    if (_bMenuFocus == 0) {
        return SwitchToWindow(*me, frmStorage);
    }
    _bMenuFocus = 0;
    DrawBand(FocusedRow(), false);
    for (GuiMenu* list : Lists()) {
        list->bFocusItem = 0;
        list->bReleaseMode = MENU_RELEASE_CLEAR;
    }
    RedrawLists();
    PushRows();
    return 0;
}

// The handlers are given by position, in the order cancel, confirm, an unused slot, up, down, left
// and right.
const ScreenKeyRow kKeys = {btnCancel_Click, btnConfirm_Click, nullptr,       btnUp_Click,
                            btnDown_Click,   btnLeft_Click,    btnRight_Click};

// Empties the old resend directory and restarts the splicer.
int RunServiceSequence()
{
    // Removes everything under /mnt/usr/resend, prints a notice and asks the system to reboot.
    msystem("rm /mnt/usr/resend/* -r");
    std::printf("clear resend and reboot\r");
    std::fflush(stdout);
    vsystem("reboot");
    return SwitchToWindow(*me, frmRootmenu);
}

int winKey_Down(uint8_t code)
{
    // Every key is fed to the sequence first; keys that do not complete it still reach the common
    // key table.
    if (_serviceKeys.Feed(code)) {
        return RunServiceSequence();
    }
    return CommonKeyDown(*me, kKeys, code);
}

// Counts repeat words of a held key toward the next step size.
void CountHeldKey(uint16_t word) { _bRepeatCount = HoldCountAfterKey(_bRepeatCount, word); }

int TouchButton(const GuiTouchMsg& msg)
{
    // Updates the hold counter for button touches such as the cancel button.
    _bRepeatCount = HoldCountAfterTouch(_bRepeatCount, msg.wState);
    return StandardTouchButton(msg, *me, nullptr);
}

// A touched row: a label of pMnu or an arrow cell; the value cells have no area.
int TouchMenu(const GuiTouchMsg& msg)
{
    auto* item = static_cast<const GuiButton*>(msg.pObject);
    GuiMenu* touched = nullptr;
    uint8_t row = 0;
    // Records each list's touched row (0 when the item is not in that list); the first list that
    // contains the item is the one handled.
    for (GuiMenu* list : Lists()) {
        list->bTouchRow = static_cast<uint8_t>(Match_ButtonInMenu(item, list));
        if (list->bTouchRow != 0 && touched == nullptr) {
            touched = list;
            row = list->bTouchRow;
        }
    }
    if (touched == nullptr) {
        return 0;
    }
    const bool arrow = touched == pMnuValLeft || touched == pMnuValRight;
    // The sound, the row-wide press look and the band are drawn only on the first press, not on
    // its repeats.
    if (msg.wState == kTouchDown) {
        _bRepeatCount = HoldCountAfterPress(_bRepeatCount);
        const bool held = GetTouchRepeat() != 0;
        if (!held) {
            SpeakerPutSound(SOUND_TOUCH);
            if (_bMenuFocus != 0) {
                DrawBand(FocusedRow(), false);
                for (GuiMenu* list : Lists()) {
                    if (list != touched) {
                        // In key-focus mode the other three lists show the same row pressed, so
                        // that the whole row looks pressed.
                        list->bTouchRow = row;
                        _MenuTouchPut(list, MENU_TOUCH_PRESS);
                    }
                }
            }
            _MenuTouchPut(touched, MENU_TOUCH_PRESS);
            if (_bMenuFocus != 0 || row == kRowExecute) {
                // The touched row is visible row "row", so the band index is bFirstVisible + row -
                // 1; with the list at its top this is the row itself.
                DrawBand(static_cast<uint8_t>(touched->bFirstVisible + row - 1), true);
            }
        }
        // Arrows click down on every press, including repeats, which keeps a held arrow stepping.
        if (arrow) {
            _MenuEventClickDown(touched);
        }
        // A held label has nothing new to show, so nothing is pushed for it.
        if (arrow || !held) {
            PushRows();
        }
        return 0;
    }
    if (msg.wState == kTouchUp) {
        // Releasing ends the hold, so the next press starts again with the smallest step.
        _bRepeatCount = 0;
        // For the Execute row this runs mnuExecute_Click, in any of its four cells.
        const int result = _MenuEventClick(touched);
        _MenuTouchPut(touched, MENU_TOUCH_RELEASE);
        // Outside key focus, the only band drawn on press was the Execute band, and it is erased
        // here.
        if (_bMenuFocus == 0 && row == kRowExecute) {
            DrawBand(kRowExecute, false);
        }
        PushRows();
        return result;
    }
    std::printf("Touch MSG Error\n");
    return 0;
}

GuiMenu* BuildList(uint8_t type, uint16_t x, uint16_t width)
{
    // A missing list is passed through as null, and BuildObjects stops before adding items.
    GuiMenu* list = BuildStdMenu(type);
    if (list != nullptr) {
        list->wX = x;
        list->wItemWidth = width;
    }
    return list;
}

void SetPushImage(GuiButton* item, GuiImage* image)
{
    if (item != nullptr) {
        item->pPushImage = image;
    }
}

void BuildObjects()
{
    BuildFullWidth(layout, txtWndCaption, touchCancel_Click, 120, 600);
    icnMnuValUp = BuildStdImage(4, 37, 37, 0, 0, "bitmap/UserMenu/IcnMenuUp.bmp");
    icnMnuValDown = BuildStdImage(4, 37, 37, 0, 0, "bitmap/UserMenu/IcnMenuDown.bmp");
    icnMnuValUpAct = BuildStdImage(4, 37, 37, 0, 0, "bitmap/UserMenu/IcnMenuUpAct.bmp");
    icnMnuValDownAct = BuildStdImage(4, 37, 37, 0, 0, "bitmap/UserMenu/IcnMenuDownAct.bmp");
    pMnu = BuildList(10, 70, 340);
    pMnuValLeft = BuildList(11, 410, kArrowWidth);
    pMnuVal = BuildList(11, 447, 113);
    pMnuValRight = BuildList(11, 560, kArrowWidth);
    if (pMnu == nullptr || pMnuValLeft == nullptr || pMnuVal == nullptr || pMnuValRight == nullptr) {
        return;
    }
    _MenuItemAdd(nullptr, txtMnuStart, nullptr, pMnu);
    _MenuItemAdd(nullptr, txtMnuEnd, nullptr, pMnu);
    // The Execute label gets a separate push font.
    if (GuiButton* execute = _MenuItemAdd(nullptr, txtMnuExecute, mnuExecute_Click, pMnu)) {
        execute->pPushFont = GetFontObject("_TXT_ACT");
    }
    SetPushImage(_MenuItemAddEx(icnMnuValUp, nullptr, nullptr, touchStartUp_Click, pMnuValLeft), icnMnuValUpAct);
    SetPushImage(_MenuItemAddEx(icnMnuValUp, nullptr, nullptr, touchEndUp_Click, pMnuValLeft), icnMnuValUpAct);
    // Each list has an Execute cell whose click erases, so a touch anywhere on that row runs
    // Execute.
    _MenuItemAdd(nullptr, nullptr, mnuExecute_Click, pMnuValLeft);
    // Kept so that ShowValue can point these items at new strings.
    mnuStart = _MenuItemAdd(nullptr, ValMnuStart, nullptr, pMnuVal);
    mnuEnd = _MenuItemAdd(nullptr, ValMnuEnd, nullptr, pMnuVal);
    _MenuItemAdd(nullptr, nullptr, mnuExecute_Click, pMnuVal);
    SetPushImage(_MenuItemAddEx(icnMnuValDown, nullptr, nullptr, touchStartDown_Click, pMnuValRight),
                 icnMnuValDownAct);
    SetPushImage(_MenuItemAddEx(icnMnuValDown, nullptr, nullptr, touchEndDown_Click, pMnuValRight),
                 icnMnuValDownAct);
    _MenuItemAdd(nullptr, nullptr, mnuExecute_Click, pMnuValRight);
    // With three rows this normally comes to 3, unless fewer rows are visible.
    bMenuCount = std::min(pMnu->bVisibleRows, pMnu->bItemCount);
}

void RegisterTouch()
{
    GuiTouchpad* pad = ScreenTouchpad();
    AddTouchMap_Button(layout.btnTouchCancel, pad);
    // Only the arrow lists get cells of explicit size; the value list gets no touch area.
    AddTouchMap_MenuEx(pMnuValLeft, kArrowWidth, kRowHeight, kRowSpacing, pad);
    AddTouchMap_MenuEx(pMnuValRight, kArrowWidth, kRowHeight, kRowSpacing, pad);
    AddTouchMap_Menu(pMnu, pad);
}

}  // namespace

int frmStorClear_Initialize()
{
    GetCount_Record(&_lRecTotlCnt);
    if (_lRecTotlCnt == 0) {
        return 0;   // nothing to erase: the loop goes back to the Data Storage page
    }
    // The capped total is also the starting End and the ceiling for RaiseEndIndex.
    _lRecTotlCnt = std::min<uint32_t>(_lRecTotlCnt, kRecordMax);
    BeginInitialize(form);
    _bMenuFocus = 0;
    _bRepeatCount = 0;
    // The hidden sequence starts over on each visit.
    _serviceKeys.Reset();
    // The page starts with the whole store selected, from 1 to total.
    _wStartIndex = 1;
    _wEndIndex = static_cast<uint16_t>(_lRecTotlCnt);
    // These strings are made before BuildObjects, because the value items are created pointing at
    // them.
    ValMnuStart = TransNumberValue(_wStartIndex, 5);
    ValMnuEnd = TransNumberValue(_wEndIndex, 5);
    BuildObjects();
    RegisterTouch();
    return EndInitialize(form);
}

int frmStorClear_Paint()
{
    BeginPaint(form);
    _ImageDirectPut(layout.bkgdWindow);
    DrawRowSeparators(layout.imgMnuLine, bMenuCount);
    _ButtonDirectPut(layout.btnTouchCancel);
    _CaptionDirectPut(layout.pCap);
    RedrawLists();
    return EndPaint(form);
}

int frmStorClear_Process()
{
    ScreenHooks hooks{};
    hooks.KeyDown = winKey_Down;
    hooks.KeyWord = CountHeldKey;
    hooks.TouchButton = TouchButton;
    hooks.TouchMenu = TouchMenu;
    return ProcessScreen(form, hooks);
}

int frmStorClear_Release()
{
    BeginRelease(form);
    FreeObjects(pMnu, pMnuValLeft, pMnuVal, pMnuValRight);
    // The items were owned by the freed lists, so the pointers are cleared rather than freed.
    mnuStart = mnuEnd = nullptr;
    ReleaseFullWidth(layout);
    // The value strings are freed only after the lists that showed them.
    FreeObjects(ValMnuEnd, ValMnuStart, icnMnuValUp, icnMnuValDown, icnMnuValUpAct, icnMnuValDownAct);
    return EndRelease(form);
}

namespace {
const ScreenRegistrar registrar(&frmStorClear, frmStorClear_Initialize, frmStorClear_Release, frmStorClear_Paint,
                                frmStorClear_Process);
}  // namespace
