/*
 * Shared scaffolding for the screens: the standard window table, window switching and common key
 * handling, text loading, and Begin/End steps that each screen's Initialize, Paint and Release
 * wrap around its own work. ProcessScreenPass polls idle state, then keypad and message queue,
 * then the touchpad, and hands each event to the screen's ScreenHooks; ProcessScreen repeats it
 * until a hook returns a nonzero result. The list helpers do 1-based focus and paging arithmetic
 * on GuiMenu windows, and the two-column and full-width layouts build, paint, key and touch the
 * tabbed and list pages. Table saves read back what the store holds first, so a failed multi-table
 * save can be undone.
 */
#include "screens/screenform.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>
#include <cstdio>
#include <ctime>
#include <unistd.h>

#include "core/appalgorithmic.h"
#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "core/appheater.h"
#include "screens/screenwindows.h"
#include "core/apptext.h"
#include "gui/guibase.h"
#include "gui/guibrush.h"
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
#include "store/appparameter.h"
#include "store/dataobtain.h"

// ---------------------------------------------------------------------------
// Window registration

bool RegisterStdWindow(GuiWindow** ppWindow, GuiWindowProc Initialize, GuiWindowProc Release, GuiWindowProc Paint,
                       GuiWindowProc Process)
{
    // Finds the slot whose window pointer matches and replaces all four callbacks; a pointer not
    // in StdWindowTable changes nothing and gives false.
    for (StdWindowEntry& entry : StdWindowTable) {
        if (entry.ppWindow == ppWindow) {
            entry.Initialize = Initialize;
            entry.Release = Release;
            entry.Paint = Paint;
            entry.Process = Process;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Switching and the common key rows

int SwitchToWindow(GuiWindow* me, GuiWindow* target)
{
    // Without a window there is nothing to mark, and 0 tells the process loop that no switch
    // happened.
    if (me == nullptr) {
        return 0;
    }
    // The window is marked to forward to the target and counted as unpainted. WINDOW_FORWARD is
    // nonzero, so ProcessScreen returns it and the screen ends.
    me->lEntryCode = WINDOW_FORWARD;
    me->pNextWnd = target;
    me->bPaintFlag = 0;
    return WINDOW_FORWARD;
}

int SwitchToWindowArg(GuiWindow* me, GuiWindow* target, uint32_t lArgument)
{
    // The argument is written before the switch is requested, so the target reads it in its
    // Initialize; a null target gets no argument but the switch still happens.
    if (target != nullptr) {
        target->lArgument = lArgument;
    }
    return SwitchToWindow(me, target);
}

// Only the paint flag is cleared here; the caller acts on the WINDOW_WORKBENCH result.
int ResetToWorkbench(GuiWindow* me)
{
    if (me != nullptr) {
        me->bPaintFlag = 0;
    }
    return WINDOW_WORKBENCH;
}

int CommonKeyDown(GuiWindow* me, const ScreenKeyRow& row, uint8_t code)
{
    // A key whose handler is missing in the row gives 0, which keeps the screen running.
    auto run = [](GuiHandler handler) { return handler != nullptr ? handler() : 0; };
    switch (code) {
    case KEY_RESET:
        // RESET always goes to the workbench, whatever the row holds.
        return ResetToWorkbench(me);
    case KEY_CANCEL:
        return run(row.Cancel);
    case KEY_CONFIRM:
        return run(row.Confirm);
    case KEY_MENU:
        // MENU falls back to the root menu when the row has no Menu handler of its own.
        return row.Menu != nullptr ? row.Menu() : SwitchToWindow(me, frmRootmenu);
    case KEY_UP:
        return run(row.Up);
    case KEY_DOWN:
        return run(row.Down);
    case KEY_LEFT:
        return run(row.Left);
    case KEY_RIGHT:
        return run(row.Right);
    case KEY_HEAT:
        // HEAT starts the heater and returns 0, so the screen stays up whatever page it is.
        HeaterFiber();
        return 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Texts

void LoadScreenTexts(std::span<const ScreenText> texts, int32_t language)
{
    // Each entry's pointer receives a fresh text object for its number, size, weight and language;
    // FreeScreenTexts frees the same pointers.
    for (const ScreenText& text : texts) {
        *text.ppText = GetTextResource(text.lNumber, text.bSize, text.bWeight, language);
    }
}

void FreeScreenTexts(std::span<const ScreenText> texts)
{
    for (const ScreenText& text : texts) {
        FreeObject(*text.ppText);
    }
}

// ---------------------------------------------------------------------------
// The four callbacks

GuiWindow* ScreenWindow(const ScreenForm& form) { return form.ppMe != nullptr ? *form.ppMe : nullptr; }

namespace {

// TextInitialize and TextRelease are optional; a form without them loads and frees nothing.
void LoadTexts(const ScreenForm& form)
{
    if (form.TextInitialize != nullptr) {
        form.TextInitialize();
    }
}

void FreeTexts(const ScreenForm& form)
{
    if (form.TextRelease != nullptr) {
        form.TextRelease();
    }
}

}  // namespace

// The order matters: the language is recorded before the texts load, so the first BeginPaint sees
// no change and does not load them a second time.
void BeginInitialize(const ScreenForm& form)
{
    GuiWindow* me = ScreenWindow(form);
    if (me != nullptr && me->pKeypad != nullptr) {
        // The form's repeat interval is set on the keypad before any key is read.
        me->pKeypad->wRepeatInterval = form.wKeyRepeat;
    }
    // Paint is off until EndPaintWithView turns it on again after the first full picture.
    SetWindowPaintFlag(0);
    if (form.pLangType != nullptr) {
        *form.pLangType = GetParVal_CurrentLanguage();
    }
    LoadTexts(form);
    if (me != nullptr && me->pForeFrame != nullptr) {
        // The fore frame starts empty, so nothing from the previous screen mixes into the new one.
        _FrameBufferClear(me->pForeFrame);
    }
}

int EndInitialize(const ScreenForm& form)
{
    if (GuiWindow* me = ScreenWindow(form)) {
        // RunModalSubWindow checks bInitFlag to decide whether to Paint and Process a window, so
        // this must run only once the build has succeeded.
        me->bInitFlag = 1;
    }
    return 0;
}

int RefuseInitialize(const ScreenForm& form)
{
    // A refused build frees its texts and leaves bInitFlag at 0, so a modal caller skips Paint,
    // Process and Release for this window.
    FreeTexts(form);
    if (GuiWindow* me = ScreenWindow(form)) {
        me->bInitFlag = 0;
    }
    return 0;
}

void BeginPaint(const ScreenForm& form)
{
    // The language is checked on every paint. If the stored value is 0 and the setting is now 1,
    // the texts are freed and loaded once; later paints find them equal.
    const int32_t language = GetParVal_CurrentLanguage();
    if (form.pLangType != nullptr && language != *form.pLangType) {
        *form.pLangType = language;
        FreeTexts(form);
        LoadTexts(form);
    }
}

int EndPaintWithView(const ScreenForm& form, int viewType)
{
    // Battery and clock are drawn first, so they are part of the frame that is mixed and shown.
    GuiWindow* me = ScreenWindow(form);
    if (me == nullptr) {
        return 0;
    }
    if ((form.bStatusMask & STATUS_BATTERY) != 0) {
        ShowPowerStatus(STATUS_BATTERY, me);
    }
    if ((form.bStatusMask & STATUS_CLOCK) != 0) {
        ShowCurTime(STATUS_CLOCK, GetSystemTime(), me);
    }
    SetWindowPaintFlag(1);
    // The fore layer is mixed onto the back layer over the whole LCD height and then relocated
    // before the picture is shown with the given view type.
    _FrameBufferMix(0, plat::kLcdHeight, me->pForeFrame, me->pBackFrame);
    _FrameBufferRelocate(me->pForeFrame, me->pBackFrame);
    SetGraphicsShow(viewType, me);
    // bPaintFlag set to 1 marks the window as painted; SwitchToWindow and EndRelease set it back
    // to 0.
    me->bPaintFlag = 1;
    return 0;
}

int EndPaint(const ScreenForm& form) { return EndPaintWithView(form, 0); }

void BeginRelease(const ScreenForm&)
{
    // The touch map and any queued events are dropped before the screen frees its own objects.
    DelTouchMapList(ScreenTouchpad());
    ClearEventMsg();
}

int EndRelease(const ScreenForm& form)
{
    // The flags are cleared last, so the next Initialize starts from an unbuilt, unpainted window.
    FreeTexts(form);
    _FramePageChange();
    if (GuiWindow* me = ScreenWindow(form)) {
        me->bPaintFlag = 0;
        me->bInitFlag = 0;
    }
    return 0;
}

void* TakeTableCopy(size_t size, int (*getter)(void*))
{
    // The size is narrowed to int32_t for the allocator. When allocation fails the result is null
    // and the getter is not run; the getter's own result is ignored. Free the copy with
    // FreeTableCopy.
    void* copy = GuiMemAlloc(static_cast<int32_t>(size));
    if (copy != nullptr && getter != nullptr) {
        getter(copy);
    }
    return copy;
}

void FreeObject(GuiImage*& pImage)
{
    // Each FreeObject overload deletes through the GUI and nulls the caller's pointer, so the
    // member no longer holds the deleted object.
    DeleteImageDirect(pImage);
    pImage = nullptr;
}
void FreeObject(GuiButton*& pButton)
{
    DeleteButtonDirect(pButton);
    pButton = nullptr;
}
void FreeObject(GuiMenu*& pMenu)
{
    DeleteMenuDirect(pMenu);
    pMenu = nullptr;
}
void FreeObject(GuiCaption*& pCaption)
{
    DeleteCaptionDirect(pCaption);
    pCaption = nullptr;
}
void FreeObject(GuiString*& pString)
{
    DeleteStringDirect(pString);
    pString = nullptr;
}
void FreeTableCopy(void*& pTable)
{
    // A null table skips the free; the pointer is nulled in either case.
    if (pTable != nullptr) {
        GuiMemFree(pTable);
    }
    pTable = nullptr;
}

// ---------------------------------------------------------------------------
// Process

GuiTouchpad* ScreenTouchpad() { return GetTouchpadObject(kTouchpadPath); }

void PressFeedback(GuiButton* button)
{
    // The touch sound plays only on the first press, not on repeats of a held touch, while the
    // click-down below runs on both.
    if (GetTouchRepeat() == 0) {
        SpeakerPutSound(SOUND_TOUCH);
    }
    if (button->ClickDown != nullptr) {
        button->ClickDown();
    }
}

int StandardTouchButton(const GuiTouchMsg& msg, GuiWindow* me, GuiImage* pCancelPush)
{
    // Only button touches reach here, so pObject is taken as a GuiButton.
    auto* button = static_cast<GuiButton*>(msg.pObject);
    if (msg.wState == kTouchDown) {
        PressFeedback(button);
        // The Cancel corner draws its pushed picture on the back layer; other buttons draw their
        // own pushed look on the fore layer.
        if (msg.wId == kTouchIdCancel) {
            if (pCancelPush != nullptr && me != nullptr) {
                _ImageDirectPut(pCancelPush);
                _FrameBufferMixBack(pCancelPush->wY, pCancelPush->wHeight, me->pBackFrame);
            }
        } else if (button->EventPush != nullptr) {
            button->EventPush(button);
            if (me != nullptr) {
                _FrameBufferMixFore(button->wY, button->wHeight, me->pForeFrame);
            }
        }
        return 0;
    }
    if (msg.wState == kTouchUp) {
        // The click runs before the plain look is drawn again. The Cancel corner is not redrawn,
        // and its click result, such as a switch, is returned to the pass.
        const int result = button->Click != nullptr ? button->Click() : 0;
        if (msg.wId != kTouchIdCancel && button->Put != nullptr) {
            button->Put(button);
            if (me != nullptr) {
                _FrameBufferMixFore(button->wY, button->wHeight, me->pForeFrame);
            }
        }
        return result;
    }
    // Any state other than down or up is logged and ignored.
    std::puts("Touch MSG Error");
    return 0;
}

int SelectTouchButton(const GuiTouchMsg& msg, void (*Select)(uint16_t wId))
{
    auto* button = static_cast<GuiButton*>(msg.pObject);
    if (msg.wState == kTouchDown) {
        // Repeats of a held touch are dropped entirely here, so click-down and Select run once per
        // press, unlike PressFeedback.
        if (GetTouchRepeat() != 0) {
            return 0;
        }
        SpeakerPutSound(SOUND_TOUCH);
        if (button->ClickDown != nullptr) {
            button->ClickDown();
        }
        if (Select != nullptr) {
            Select(msg.wId);
        }
        return 0;
    }
    if (msg.wState == kTouchUp) {
        return button->Click != nullptr ? button->Click() : 0;
    }
    std::puts("Touch MSG Error");
    return 0;
}

void PutButtons(std::span<GuiButton* const> buttons)
{
    // Null entries are skipped, so absent paging arrows can be passed as they are.
    for (GuiButton* button : buttons) {
        if (button != nullptr) {
            _ButtonDirectPut(button);
        }
    }
}

void PutButtons(std::initializer_list<GuiButton*> buttons) { PutButtons(std::span<GuiButton* const>(buttons)); }

int ProcessScreenPass(const ScreenForm& form, const ScreenHooks& hooks)
{
    GuiWindow* me = ScreenWindow(form);
    // Idle processing runs first on every pass; a nonzero answer ends the screen toward the
    // workbench. bIdleWithoutWindow hands it no window.
    if (WindowIdleProcess(form.bStatusMask, hooks.bIdleWithoutWindow ? nullptr : me) != 0) {
        return WINDOW_WORKBENCH;
    }
    // The keypad is read first; the message queue is read only when the keypad has no event.
    uint16_t word = me != nullptr && me->pKeypad != nullptr ? GetKeypadEvent(me->pKeypad) : KEY_EVENT_NONE;
    if (word == KEY_EVENT_NONE) {
        word = GetComEvent(GetMessageQueueFd());
    }
    // TakeKeyWord can swallow a key word completely; the pass then ends with 0 and no other hook
    // sees it.
    if (word != KEY_EVENT_NONE && hooks.TakeKeyWord != nullptr && hooks.TakeKeyWord(word)) {
        return 0;
    }
    if (word != KEY_EVENT_NONE) {
        // Any key resets the shut-down condition; if that reset reports nonzero, the key is
        // consumed and the pass ends.
        if (ResetShutCondition() != 0) {
            return 0;
        }
    } else {
        // With no key, NoKeyPass can end the screen first, and only then is the shut-down
        // condition checked.
        if (hooks.NoKeyPass != nullptr) {
            if (int r = hooks.NoKeyPass()) {
                return r;
            }
        }
        if (CheckShutCondition() != 0) {
            return WINDOW_SHUTDOWN;
        }
    }
    if (word != KEY_EVENT_NONE && hooks.KeyWord != nullptr) {
        hooks.KeyWord(word);
    }
    // The low byte is the key code; KEY_EVENT_DOWN and KEY_EVENT_UP are flag bits of the same
    // word.
    const auto code = static_cast<uint8_t>(word & 0xFF);
    if ((word & KEY_EVENT_DOWN) != 0) {
        if (!hooks.bSilentKeys) {
            // The key code itself is passed as the sound to play unless the hooks silence keys.
            SpeakerPutSound(code);
        }
        if (hooks.KeyDown != nullptr) {
            // Hook results are cut to 16 bits before the nonzero test. For example, -1 becomes
            // 65535 and still ends the pass, while 0x10000 becomes 0 and does not.
            if (int r = static_cast<uint16_t>(hooks.KeyDown(code))) {
                return r;
            }
        }
    }
    if ((word & KEY_EVENT_UP) != 0 && hooks.KeyUp != nullptr) {
        if (int r = static_cast<uint16_t>(hooks.KeyUp(code))) {
            return r;
        }
    }
    // The message starts zeroed, so a null pObject means no touch when there is no touchpad or no
    // touch event.
    GuiTouchMsg msg{};
    if (GuiTouchpad* touchpad = ScreenTouchpad()) {
        GetTouchpadEvent(touchpad, &msg);
    }
    if (msg.pObject != nullptr) {
        if (ResetShutCondition() != 0) {
            return 0;
        }
        int r = 0;
        if (msg.wKind == kTouchKindButton) {
            // Buttons go to the screen's TouchButton or, without one, to StandardTouchButton with
            // the Cancel pushed picture from ppCancelPush.
            r = hooks.TouchButton != nullptr
                    ? hooks.TouchButton(msg)
                    : StandardTouchButton(msg, me, hooks.ppCancelPush != nullptr ? *hooks.ppCancelPush : nullptr);
        } else if (msg.wKind == kTouchKindMenuRow && hooks.TouchMenu != nullptr) {
            // Menu rows need a TouchMenu hook; only down and up states are passed on.
            if (msg.wState == kTouchDown || msg.wState == kTouchUp) {
                r = hooks.TouchMenu(msg);
            } else {
                std::puts("Touch MSG Error");
            }
        }
        if ((r = static_cast<uint16_t>(r)) != 0) {
            return r;
        }
    }
    // PassEnd runs only when nothing earlier in the pass ended it.
    return hooks.PassEnd != nullptr ? static_cast<uint16_t>(hooks.PassEnd()) : 0;
}

int ProcessScreen(const ScreenForm& form, const ScreenHooks& hooks)
{
    // Passes repeat until one returns nonzero; that value is the screen's Process result.
    for (;;) {
        if (int r = ProcessScreenPass(form, hooks)) {
            return r;
        }
    }
}

// ---------------------------------------------------------------------------
// Modal sub-windows

int RunModalSubWindow(const ModalCaller& caller, GuiWindow* sub)
{
    GuiWindow* me = caller.ppMe != nullptr ? *caller.ppMe : nullptr;
    // A window without Initialize cannot run and gives 0.
    if (sub == nullptr || sub->Initialize == nullptr) {
        return 0;
    }
    // A sub-window still built from an earlier run is released before it is initialised again.
    if (sub->bInitFlag != 0) {
        sub->Release();
    }
    // With the caller's screen up, its touches and events are removed and the page changed, so the
    // sub-window starts on a clear touch map.
    if (caller.bScreenUp) {
        DelTouchMapList(ScreenTouchpad());
        ClearEventMsg();
        _FramePageChange();
    }
    // WND_ACTIVE points at the sub-window while it runs and is set back to the caller afterwards,
    // even when Initialize refused.
    WND_ACTIVE = sub;
    sub->Initialize();
    int result = 0;
    // Paint, Process and Release run only when Initialize set bInitFlag; a refusal gives result 0.
    if (sub->bInitFlag != 0) {
        sub->Paint();
        result = sub->Process();
        sub->Release();
    }
    WND_ACTIVE = me;
    if (caller.bScreenUp) {
        if (me != nullptr) {
            // Afterwards the caller's frames are relocated, its window refreshed and its touch map
            // registered again, in that order.
            _FrameBufferRelocate(me->pForeFrame, me->pBackFrame);
        }
        if (caller.RefreshWindow != nullptr) {
            caller.RefreshWindow();
        }
        if (caller.RegisterTouch != nullptr) {
            caller.RegisterTouch();
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// Delays

namespace {

// Milliseconds are turned into microseconds for usleep.
void RealSleep(unsigned milliseconds) { ::usleep(static_cast<useconds_t>(milliseconds) * 1000u); }
ScreenSleeper screenSleeper = RealSleep;

}  // namespace

// A null sleeper restores the real one, so ScreenSleep always has a function to call.
void SetScreenSleeper(ScreenSleeper sleeper) { screenSleeper = sleeper != nullptr ? sleeper : RealSleep; }
void ScreenSleep(unsigned milliseconds) { screenSleeper(milliseconds); }

// ---------------------------------------------------------------------------
// Lists

void MoveListFocus(GuiMenu* pMenu, bool down)
{
    // Items are 1-based; 0 in bFocusItem means nothing is focused, and the move then starts from
    // the first visible item.
    if (pMenu == nullptr || pMenu->bItemCount == 0) {
        return;
    }
    const uint8_t count = pMenu->bItemCount;
    const uint8_t rows = pMenu->bVisibleRows;
    uint8_t focus = pMenu->bFocusItem == 0 ? pMenu->bFirstVisible : pMenu->bFocusItem;
    if (down) {
        // Moving down past the last item wraps to item 1, with the window back at the top.
        if (focus >= count) {
            focus = 1;
            pMenu->bFirstVisible = 1;
        } else {
            ++focus;
            // One step down past the window's end scrolls it by one row. With rows 1 to 4 shown
            // and focus 4, focus 5 shows rows 2 to 5.
            if (focus > pMenu->bLastVisible) {
                ++pMenu->bFirstVisible;
            }
        }
    } else {
        // Moving up from item 1 wraps to the last item and shows the final screenful. With 10
        // items and 4 rows, focus becomes 10 and the window shows 7 to 10.
        if (focus <= 1) {
            focus = count;
            pMenu->bFirstVisible = count > rows ? static_cast<uint8_t>(count - rows + 1) : 1;
        } else {
            --focus;
            if (focus < pMenu->bFirstVisible) {
                pMenu->bFirstVisible = focus;
            }
        }
    }
    pMenu->bLastVisible = static_cast<uint8_t>(pMenu->bFirstVisible + rows - 1);
    pMenu->bFocusItem = focus;
    // The scroll target follows the focus.
    pMenu->bScrollTarget = focus;
}

void PageListWindow(GuiMenu* pMenu, bool down)
{
    if (pMenu == nullptr || pMenu->bItemCount == 0) {
        return;
    }
    const uint8_t count = pMenu->bItemCount;
    const uint8_t rows = pMenu->bVisibleRows;
    // The first item of the final screenful. With 10 items and 4 rows, lastPage is 7.
    const uint8_t lastPage = count > rows ? static_cast<uint8_t>(count - rows + 1) : 1;
    uint8_t first = pMenu->bFirstVisible;
    const auto last = static_cast<uint8_t>(first + rows - 1);
    if (down) {
        // Paging down with 10 items and 4 rows goes 1 to 5, then to 7, because 8+4 is not below
        // 10, and then wraps to 1 once item 10 is shown.
        if (last + rows < count) {
            first = static_cast<uint8_t>(first + rows);
        } else if (last >= count) {
            first = 1;
        } else {
            first = lastPage;
        }
    } else {
        // Paging up from 7 goes to 3, from 3 to 1, and from 1 wraps to 7. The focus is not changed
        // here.
        if (first > rows) {
            first = static_cast<uint8_t>(first - rows);
        } else if (first == 1) {
            first = lastPage;
        } else {
            first = 1;
        }
    }
    pMenu->bFirstVisible = first;
    pMenu->bLastVisible = static_cast<uint8_t>(first + rows - 1);
}

uint16_t ListAreaHeight(const GuiMenu* pMenu)
{
    if (pMenu == nullptr || pMenu->bVisibleRows == 0) {
        return 0;
    }
    // Rows times pitch less one spacing. For example, 4 rows of height 54 with spacing 2 give
    // 4*56-2 = 222 pixel rows.
    return static_cast<uint16_t>(pMenu->bVisibleRows * (pMenu->wItemHeight + pMenu->bSpacing) - pMenu->bSpacing);
}

void PushListFore(const GuiMenu* pMenu, GuiWindow* me)
{
    if (pMenu != nullptr && me != nullptr) {
        // Only the fore layer of the list area is pushed; PushListBoth below also mixes in the
        // back layer, where the row bands are drawn.
        _FrameBufferMixFore(pMenu->wY, ListAreaHeight(pMenu), me->pForeFrame);
    }
}

void PushListBoth(const GuiMenu* pMenu, GuiWindow* me)
{
    if (pMenu != nullptr && me != nullptr) {
        _FrameBufferMix(pMenu->wY, ListAreaHeight(pMenu), me->pForeFrame, me->pBackFrame);
    }
}

void RegisterMenuTouch(GuiMenu* pMenu)
{
    if (pMenu != nullptr) {
        // A null menu registers nothing, so absent columns can be passed directly.
        AddTouchMap_Menu(pMenu, ScreenTouchpad());
    }
}

// ---------------------------------------------------------------------------
// The two-column menu layout

namespace {

// Menu types handed to BuildStdMenu for the tab column and for the one- and two-column lists.
constexpr uint8_t kMenuTabs = 13;
constexpr uint8_t kMenuOneColumn = 9;
constexpr uint8_t kMenuNames = 10;
constexpr int32_t kTextCancel = 157;

GuiWindow* LayoutWindow(const TwoColumnLayout& layout) { return layout.ppMe != nullptr ? *layout.ppMe : nullptr; }

// The splice-group screen being shown: the shared tab handlers act on its window.
TwoColumnLayout* spliceGroupLayout = nullptr;

int SpliceGroupTab(uint8_t tab, GuiWindow* target, uint32_t* argument)
{
    TwoColumnLayout* layout = spliceGroupLayout;
    // A click on the page's own tab, or with no layout built, does nothing.
    if (layout == nullptr || layout->bOwnTab == tab) {
        return 0;
    }
    if (argument != nullptr) {
        return SwitchToWindowArg(LayoutWindow(*layout), target, *argument);
    }
    return SwitchToWindow(LayoutWindow(*layout), target);
}

int touchSpliceMode_Click() { return SpliceGroupTab(kTabSpliceMode, frmSplice, nullptr); }
int touchSpliceOption_Click() { return SpliceGroupTab(kTabSpliceOption, frmOption, nullptr); }
int touchDataStorage_Click() { return SpliceGroupTab(kTabDataStorage, frmStorage, nullptr); }
int touchMenuLock_Click()
{
    // The menu-lock tab opens the password screen with the menu-lock mode as its argument.
    uint32_t mode = kPasswordModeMenuLock;
    return SpliceGroupTab(kTabMenuLock, frmSysPassword, &mode);
}

GuiImage* TabPicture(TwoColumnLayout& layout, bool pushed)
{
    const uint8_t focus = layout.pMnuRoot != nullptr ? layout.pMnuRoot->bFocusItem : 0;
    // Only tabs 1 to 6 have pictures, so focus 0 or above 6 draws nothing.
    if (focus == 0 || focus > 6) {
        return nullptr;
    }
    return pushed ? layout.imgMenuRootPush[focus - 1] : layout.imgMenuRoot[focus - 1];
}

// Row position on screen (0 = top visible row) of a list item.
uint8_t RowPosition(const GuiMenu* pMenu, uint8_t item)
{
    // Items above the window, and focus 0, clamp to position 0.
    return item >= pMenu->bFirstVisible ? static_cast<uint8_t>(item - pMenu->bFirstVisible) : 0;
}

void RedrawList(TwoColumnLayout& layout)
{
    _MenuDirectPut(layout.pMnu);
    if (layout.pMnuVal != nullptr) {
        _MenuDirectPut(layout.pMnuVal);
    }
}

}  // namespace

const ScreenTab kSpliceGroupTabs[4] = {
    {29, touchSpliceMode_Click},
    {87, touchSpliceOption_Click},
    {116, touchDataStorage_Click},
    {531, touchMenuLock_Click},
};

bool BuildTwoColumn(TwoColumnLayout& layout, const TwoColumnDesc& desc, GuiWindow** ppMe, int32_t language)
{
    // The layout is reset first, so pointers left from an earlier build are never freed twice.
    layout = TwoColumnLayout{};
    layout.ppMe = ppMe;
    layout.bOwnTab = desc.bOwnTab;
    GuiWindow* me = ppMe != nullptr ? *ppMe : nullptr;
    layout.txtWndCaption = GetTextResource(desc.lCaption, kStringSize15, kStringWeightNormal, language);
    layout.txtCancel = GetTextResource(kTextCancel, kStringSize19, kStringWeightBold, language);

    layout.bkgdWindow = BuildStdImage(1, 800, 480, 0, 0, "bitmap/UserMenu/BackOne.bmp");
    layout.imgCancel = BuildStdImage(1, 200, 72, 0, 0, "bitmap/UserMenu/MenuCancel.bmp");
    layout.imgCancelPush = BuildStdImage(1, 200, 72, 0, 0, "bitmap/UserMenu/MenuCancelPush.bmp");
    layout.btnCancel = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, 152, 72, 48, 0, me ? me->pBrush : nullptr,
                                          me ? me->pCursor : nullptr, GetFontObject("_TXT_WHT"),
                                          me ? me->pForeFrame : nullptr, nullptr, layout.txtCancel, nullptr);
    layout.btnTouchCancel = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, 200, 72, 0, 0, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, desc.CancelClick);
    char path[64];
    // Six tab pictures in plain and pushed form, stacked 68 rows apart below the 72-row Cancel
    // corner; tab 3 sits at y 208.
    for (int i = 0; i < 6; ++i) {
        std::snprintf(path, sizeof path, "bitmap/UserMenu/MenuRoot%d.bmp", i + 1);
        layout.imgMenuRoot[i] = BuildStdImage(1, 200, 68, 0, static_cast<uint16_t>(72 + 68 * i), path);
        std::snprintf(path, sizeof path, "bitmap/UserMenu/MenuRootPush%d.bmp", i + 1);
        layout.imgMenuRootPush[i] = BuildStdImage(1, 200, 68, 0, static_cast<uint16_t>(72 + 68 * i), path);
    }
    layout.pMnuRoot = BuildStdMenu(kMenuTabs);
    // Tabs beyond six are dropped, since only six tab pictures exist.
    const size_t tabs = std::min<size_t>(desc.tabs.size(), 6);
    for (size_t i = 0; i < tabs; ++i) {
        layout.txtTabs[i] = GetTextResource(desc.tabs[i].lText, kStringSize15, kStringWeightNormal, language);
        _MenuItemAdd(nullptr, layout.txtTabs[i], desc.tabs[i].Click, layout.pMnuRoot);
    }
    if (layout.pMnuRoot != nullptr) {
        // The page's own tab starts focused, so the keys begin on the tabs.
        layout.pMnuRoot->bFocusItem = desc.bOwnTab;
    }
    layout.imgMnuBack = BuildStdImage(1, 507, 54, 210, 56, "bitmap/UserMenu/MnuBack.bmp");
    layout.imgMnuBackPush = BuildStdImage(1, 507, 54, 210, 56, "bitmap/UserMenu/MnuBackPush.bmp");
    layout.imgMnuLine = BuildStdImage(1, 507, 2, 210, 110, "bitmap/UserMenu/MnuLine.bmp");
    layout.pMnu = BuildStdMenu(desc.bValueColumn ? kMenuNames : kMenuOneColumn);
    if (desc.bValueColumn) {
        layout.pMnuVal = BuildStdMenu(desc.bValueMenuType);
    }
    layout.pCap = BuildStdCaption(5, nullptr, layout.txtWndCaption);
    // The layout becomes the splice group's current one even when the build below reports failure.
    spliceGroupLayout = &layout;
    // Success needs the background, the tab and name menus, the value menu when one was asked for,
    // and the Cancel touch button.
    return layout.bkgdWindow != nullptr && layout.pMnuRoot != nullptr && layout.pMnu != nullptr &&
           (!desc.bValueColumn || layout.pMnuVal != nullptr) && layout.btnTouchCancel != nullptr;
}

void RegisterTwoColumnTouch(TwoColumnLayout& layout)
{
    GuiTouchpad* touchpad = ScreenTouchpad();
    if (layout.btnTouchCancel != nullptr) {
        // The Cancel corner gets its own touch id, which StandardTouchButton treats apart; the
        // paging arrows share id 0.
        AddTouchMap_ButtonEx(layout.btnTouchCancel, kTouchIdCancel, touchpad);
    }
    for (GuiButton* arrow : {layout.btnTouchUp, layout.btnTouchDown}) {
        if (arrow != nullptr) {
            AddTouchMap_ButtonEx(arrow, 0, touchpad);
        }
    }
    RegisterMenuTouch(layout.pMnuRoot);
    RegisterMenuTouch(layout.pMnu);
    RegisterMenuTouch(layout.pMnuVal);
}

void FinishTwoColumn(TwoColumnLayout& layout)
{
    // Keys start on the tabs with no row focused, and bMenuCount is the number of rows shown,
    // which PaintTwoColumn uses for the separator lines. Call this after the rows are added.
    layout._bMenuFocus = 0;
    layout.bMenuCount = layout.pMnu != nullptr ? std::min(layout.pMnu->bItemCount, layout.pMnu->bVisibleRows) : 0;
    for (GuiMenu* menu : {layout.pMnu, layout.pMnuVal}) {
        if (menu == nullptr) {
            continue;
        }
        menu->bFocusItem = 0;
        for (GuiQueueNode* node = menu->pItemList; node != nullptr; node = node->pNext) {
            // Every item of both columns gets the same push font.
            static_cast<GuiButton*>(node->pObject)->pPushFont = GetFontObject("_TXT_ACT");
        }
    }
    RegisterTwoColumnTouch(layout);
}

int PaintTwoColumnScreen(const ScreenForm& form, TwoColumnLayout& layout)
{
    BeginPaint(form);
    PaintTwoColumn(layout);
    return EndPaint(form);
}

void PaintTwoColumn(TwoColumnLayout& layout)
{
    GuiWindow* me = LayoutWindow(layout);
    _ImageDirectPut(layout.bkgdWindow);
    if (layout.btnCancel != nullptr) {
        _ButtonDirectPut(layout.btnCancel);
    }
    _ImageDirectPut(layout.imgCancel);
    _MenuDirectPut(layout.pMnuRoot);
    DrawFocusedTab(layout, true);
    // The separators go down from the line picture's place, which is put back after
    // them, so that every redraw draws them at the same rows.
    if (layout.imgMnuLine != nullptr && layout.bMenuCount > 1) {
        const uint16_t first = layout.imgMnuLine->wY;
        for (int i = 0; i < layout.bMenuCount - 1; ++i) {
            if (i > 0) {
                layout.imgMnuLine->wY = static_cast<uint16_t>(layout.imgMnuLine->wY + kListRowPitch);
            }
            _ImageDirectPut(layout.imgMnuLine);
        }
        layout.imgMnuLine->wY = first;
    }
    RedrawList(layout);
    PutButtons({layout.btnTouchUp, layout.btnTouchDown});
    if (layout.pCap != nullptr) {
        _CaptionDirectPut(layout.pCap);
    }
    (void)me;
}

void ReleaseTwoColumn(TwoColumnLayout& layout)
{
    // The splice-group pointer is dropped only if it still points at this layout.
    if (spliceGroupLayout == &layout) {
        spliceGroupLayout = nullptr;
    }
    FreeObjects(layout.pCap, layout.pMnuVal, layout.pMnu, layout.imgMnuLine, layout.imgMnuBackPush,
                layout.imgMnuBack, layout.pMnuRoot);
    FreeObjectArray(layout.imgMenuRoot);
    FreeObjectArray(layout.imgMenuRootPush);
    FreeObjects(layout.btnTouchDown, layout.btnTouchUp, layout.btnTouchCancel, layout.btnCancel, layout.imgCancelPush,
                layout.imgCancel, layout.bkgdWindow);
    FreeObjectArray(layout.txtTabs);
    FreeObjects(layout.txtCancel, layout.txtWndCaption);
}

void DrawListBand(TwoColumnLayout& layout, uint8_t position, bool highlighted)
{
    GuiWindow* me = LayoutWindow(layout);
    GuiImage* band = highlighted ? layout.imgMnuBackPush : layout.imgMnuBack;
    if (band != nullptr && me != nullptr) {
        // The band goes to the back layer, so a push that mixes both layers is needed before it
        // shows.
        DrawMenuBackEx(position, band, me->pBackFrame);
    }
}

void DrawFocusedTab(TwoColumnLayout& layout, bool pushed)
{
    GuiWindow* me = LayoutWindow(layout);
    if (GuiImage* picture = TabPicture(layout, pushed); picture != nullptr && me != nullptr) {
        DrawRootMenuBack(picture, me->pBackFrame);
    }
}

void SyncValueColumn(TwoColumnLayout& layout)
{
    if (layout.pMnu == nullptr || layout.pMnuVal == nullptr) {
        return;
    }
    // The value column copies focus, window and release mode from the names, so both columns
    // scroll and highlight together.
    layout.pMnuVal->bFocusItem = layout.pMnu->bFocusItem;
    layout.pMnuVal->bFirstVisible = layout.pMnu->bFirstVisible;
    layout.pMnuVal->bLastVisible = layout.pMnu->bLastVisible;
    layout.pMnuVal->bReleaseMode = layout.pMnu->bReleaseMode;
}

namespace {

int MoveTab(TwoColumnLayout& layout, bool down)
{
    GuiMenu* tabs = layout.pMnuRoot;
    if (tabs == nullptr || tabs->bItemCount <= 1) {
        return 0;
    }
    DrawFocusedTab(layout, false);
    if (down) {
        // Tab focus wraps; with 4 tabs, down from 4 gives 1 and up from 1 gives 4. The old tab is
        // drawn plain before the move and the new one pushed after.
        tabs->bFocusItem = tabs->bFocusItem >= tabs->bItemCount ? 1 : static_cast<uint8_t>(tabs->bFocusItem + 1);
    } else {
        tabs->bFocusItem = tabs->bFocusItem <= 1 ? tabs->bItemCount : static_cast<uint8_t>(tabs->bFocusItem - 1);
    }
    DrawFocusedTab(layout, true);
    return 0;
}

int MoveRow(TwoColumnLayout& layout, bool down)
{
    GuiMenu* list = layout.pMnu;
    if (list == nullptr || list->bItemCount == 0) {
        return 0;
    }
    // The old row's band is cleared before the focus moves, because its screen position changes
    // when the window scrolls.
    DrawListBand(layout, RowPosition(list, list->bFocusItem), false);
    MoveListFocus(list, down);
    SyncValueColumn(layout);
    DrawListBand(layout, RowPosition(list, list->bFocusItem), true);
    RedrawList(layout);
    PushListBoth(list, LayoutWindow(layout));
    return 0;
}

// Pages the list by a screenful with wrap, as the arrows do while the tabs hold the keys.
int PageRows(TwoColumnLayout& layout, bool down)
{
    GuiMenu* list = layout.pMnu;
    if (list == nullptr || list->bItemCount == 0) {
        return 0;
    }
    // Paging moves only the window, not the focus.
    PageListWindow(list, down);
    SyncValueColumn(layout);
    RedrawList(layout);
    PushListBoth(list, LayoutWindow(layout));
    return 0;
}

}  // namespace

int TwoColumnPageKey(TwoColumnLayout& layout, uint8_t code, GuiWindow* cancelTarget)
{
    switch (code) {
    case KEY_CANCEL:
        return TwoColumnKeyCancel(layout, cancelTarget);
    case KEY_CONFIRM:
        return TwoColumnKeyConfirm(layout);
    case KEY_UP:
        return TwoColumnKeyUp(layout);
    case KEY_DOWN:
        return TwoColumnKeyDown(layout);
    case KEY_RIGHT:
        return TwoColumnKeyRight(layout);
    default:
        // Any other key, LEFT included, goes through the common keys with an empty row, so only
        // RESET, MENU and HEAT act.
        return CommonKeyDown(LayoutWindow(layout), ScreenKeyRow{}, code);
    }
}

int TwoColumnValuePageKey(TwoColumnLayout& layout, uint8_t code, GuiWindow* cancelTarget, void (*valueRan)())
{
    // Only CONFIRM with a row focused differs from TwoColumnPageKey: it runs the value column's
    // item for the focused row instead of the name's.
    if (code != KEY_CONFIRM || layout._bMenuFocus == 0) {
        return TwoColumnPageKey(layout, code, cancelTarget);
    }
    layout.pMnuVal->bFocusItem = layout.pMnu->bFocusItem;
    const int result = _MenuEventClick(layout.pMnuVal);
    _MenuDirectPut(layout.pMnuVal);
    PushListBoth(layout.pMnu, LayoutWindow(layout));
    // valueRan runs after the value column has been redrawn and pushed.
    if (valueRan != nullptr) {
        valueRan();
    }
    return result;
}

void AddListRows(TwoColumnLayout& layout, std::span<const ListRow> rows, std::span<GuiButton*> made)
{
    // The count is the shorter of the two spans. made keeps each row's button so RelinkListRows
    // can point it at a text loaded again later.
    for (size_t i = 0; i < rows.size() && i < made.size(); ++i) {
        made[i] = _MenuItemAdd(nullptr, *rows[i].ppText, rows[i].Click, layout.pMnu);
    }
}

void RelinkListRows(std::span<const ListRow> rows, std::span<GuiButton* const> made)
{
    for (size_t i = 0; i < rows.size() && i < made.size(); ++i) {
        if (made[i] != nullptr) {
            // After the texts are loaded again, for example on a language change, each row is
            // pointed at the current string object.
            made[i]->pString = *rows[i].ppText;
        }
    }
}

void ForgetListRows(std::span<GuiButton*> made)
{
    // Only the record is cleared; the buttons are not deleted here.
    for (GuiButton*& row : made) {
        row = nullptr;
    }
}

void LoadSwitchPictures(SwitchPictures& pictures)
{
    pictures.off = BuildStdImage(3, 110, 49, 0, 0, "bitmap/UserMenu/IcnValOff.bmp");
    pictures.on = BuildStdImage(3, 110, 49, 0, 0, "bitmap/UserMenu/IcnValOn.bmp");
}

void FreeSwitchPictures(SwitchPictures& pictures) { FreeObjects(pictures.off, pictures.on); }

void ShowSwitchCell(GuiButton* cell, const SwitchPictures& pictures, bool on)
{
    if (cell != nullptr) {
        cell->pImage = on ? pictures.on : pictures.off;
        // Plain and pushed pictures are the same, so a press does not change the look of a switch
        // cell.
        cell->pPushImage = cell->pImage;
    }
}

int TwoColumnArrow(TwoColumnLayout& layout, bool down)
{
    // With a row focused the arrows step the focus by one row; with the keys on the tabs they page
    // by a screenful.
    return layout._bMenuFocus != 0 ? MoveRow(layout, down) : PageRows(layout, down);
}

int TwoColumnKeyUp(TwoColumnLayout& layout)
{
    return layout._bMenuFocus == 0 ? MoveTab(layout, false) : MoveRow(layout, false);
}

int TwoColumnKeyDown(TwoColumnLayout& layout)
{
    return layout._bMenuFocus == 0 ? MoveTab(layout, true) : MoveRow(layout, true);
}

int TwoColumnKeyRight(TwoColumnLayout& layout)
{
    GuiMenu* list = layout.pMnu;
    // RIGHT works only from the tabs and only when the list has rows.
    if (layout._bMenuFocus != 0 || list == nullptr || list->bItemCount == 0) {
        return 0;
    }
    layout._bMenuFocus = 1;
    list->bReleaseMode = 0;
    // The focus starts at the first visible row, which is screen position 0 for the band.
    list->bFocusItem = list->bFirstVisible;
    SyncValueColumn(layout);
    DrawListBand(layout, 0, true);
    RedrawList(layout);
    PushListBoth(list, LayoutWindow(layout));
    return 0;
}

int TwoColumnKeyCancel(TwoColumnLayout& layout, GuiWindow* cancelTarget)
{
    GuiMenu* list = layout.pMnu;
    if (layout._bMenuFocus == 0 || list == nullptr) {
        // With the keys already on the tabs, or with no list, CANCEL leaves for cancelTarget.
        return SwitchToWindow(LayoutWindow(layout), cancelTarget);
    }
    DrawListBand(layout, RowPosition(list, list->bFocusItem), false);
    layout._bMenuFocus = 0;
    list->bFocusItem = 0;
    // Leaving row focus clears the list focus and sets MENU_RELEASE_CLEAR, with the value column
    // following through the sync.
    list->bReleaseMode = MENU_RELEASE_CLEAR;
    SyncValueColumn(layout);
    RedrawList(layout);
    PushListBoth(list, LayoutWindow(layout));
    return 0;
}

int TwoColumnKeyConfirm(TwoColumnLayout& layout)
{
    if (layout._bMenuFocus == 0) {
        // CONFIRM clicks the focused tab while the keys are on the tabs, and the focused row
        // otherwise.
        return _MenuEventClick(layout.pMnuRoot);
    }
    return _MenuEventClick(layout.pMnu);
}

uint8_t TouchedItem(const GuiButton* touched, const GuiMenu* menu)
{
    const int row = Match_ButtonInMenu(touched, menu);
    // Match gives the 1-based visible row or 0. With the window starting at item 5, row 2 is item
    // 6.
    return row != 0 ? static_cast<uint8_t>(menu->bFirstVisible + row - 1) : 0;
}

int TwoColumnTouchMenu(TwoColumnLayout& layout, const GuiTouchMsg& msg)
{
    auto* item = static_cast<const GuiButton*>(msg.pObject);
    GuiMenu* list = layout.pMnu;
    GuiMenu* tabs = layout.pMnuRoot;
    GuiWindow* me = LayoutWindow(layout);
    const int inList = TouchedItem(item, list);
    const int inTabs = TouchedItem(item, tabs);
    if (msg.wState == kTouchDown) {
        // Repeats of a held touch are ignored; a row or tab acts once per press.
        if (GetTouchRepeat() != 0) {
            return 0;
        }
        SpeakerPutSound(SOUND_TOUCH);
        if (list != nullptr) {
            // Both menus record which visible row was touched; a menu not touched gets 0.
            list->bTouchRow = static_cast<uint8_t>(Match_ButtonInMenu(item, list));
        }
        if (tabs != nullptr) {
            tabs->bTouchRow = static_cast<uint8_t>(Match_ButtonInMenu(item, tabs));
        }
        if (inList != 0) {
            if (layout._bMenuFocus != 0) {
                // The old band is cleared only while a row holds the keys; with the keys on the
                // tabs no band is shown.
                DrawListBand(layout, RowPosition(list, list->bFocusItem), false);
            }
            _MenuTouchPut(list, MENU_TOUCH_PRESS);
            DrawListBand(layout, RowPosition(list, list->bFocusItem), true);
            PushListBoth(list, me);
        } else if (inTabs != 0) {
            DrawFocusedTab(layout, false);
            _MenuTouchPut(tabs, MENU_TOUCH_PRESS);
            DrawFocusedTab(layout, true);
        }
        return 0;
    }
    if (inList != 0) {
        // On release the click runs before the release look, and the focus is set to the touched
        // item.
        const int r = _MenuEventClick(list);
        _MenuTouchPut(list, MENU_TOUCH_RELEASE);
        list->bFocusItem = static_cast<uint8_t>(inList);
        if (layout._bMenuFocus == 0) {
            // With the keys on the tabs the band shown by the press is taken off again, so a touch
            // leaves no highlighted row.
            DrawListBand(layout, RowPosition(list, list->bFocusItem), false);
        }
        PushListBoth(list, me);
        return r;
    }
    if (inTabs != 0) {
        return _MenuEventClick(tabs);
    }
    return 0;
}

int TwoColumnValueTouch(TwoColumnLayout& layout, const GuiTouchMsg& msg, uint8_t bBandRowOnTabs)
{
    auto* item = static_cast<const GuiButton*>(msg.pObject);
    GuiMenu* names = layout.pMnu;
    GuiMenu* values = layout.pMnuVal;
    const int inNames = TouchedItem(item, names);
    const int inValues = TouchedItem(item, values);
    if (inNames == 0 && inValues == 0) {
        // A touch in neither column is one on the tabs and is handled as on a plain list page.
        return TwoColumnTouchMenu(layout, msg);   // the tabs
    }
    GuiWindow* me = LayoutWindow(layout);
    const int touched = inNames != 0 ? inNames : inValues;
    const bool keysOnRows = layout._bMenuFocus != 0;
    if (msg.wState == kTouchDown) {
        if (GetTouchRepeat() != 0) {
            return 0;
        }
        SpeakerPutSound(SOUND_TOUCH);
        if (keysOnRows && names->bFocusItem != 0) {
            DrawListBand(layout, RowPosition(names, names->bFocusItem), false);
        }
        // While the keys are on the tabs, a pressed row shows a band only from item bBandRowOnTabs
        // down. With 3, touching item 2 shows none and item 3 does; 0 shows none.
        if (keysOnRows || (bBandRowOnTabs != 0 && touched >= bBandRowOnTabs)) {
            DrawListBand(layout, RowPosition(names, static_cast<uint8_t>(touched)), true);
        }
        // The same visible row is set pressed in both columns, so a touch on either column presses
        // the whole row.
        names->bTouchRow = values->bTouchRow = static_cast<uint8_t>(touched - names->bFirstVisible + 1);
        _MenuTouchPut(names, MENU_TOUCH_PRESS);
        _MenuTouchPut(values, MENU_TOUCH_PRESS);
        PushListBoth(inNames != 0 ? names : values, me);
        return 0;
    }
    if (!keysOnRows) {
        DrawListBand(layout, RowPosition(names, static_cast<uint8_t>(touched)), false);
    }
    // The value column's focus is set before the click, so a value handler sees the touched row.
    values->bFocusItem = static_cast<uint8_t>(touched);
    const int r = inNames != 0 ? _MenuEventClick(names) : _MenuEventClick(values);
    if (inValues != 0) {
        // A value touch restores the release mode: none while a row holds the keys, clear
        // otherwise.
        names->bReleaseMode = keysOnRows ? 0 : MENU_RELEASE_CLEAR;
    }
    _MenuTouchPut(names, MENU_TOUCH_RELEASE);
    _MenuTouchPut(values, MENU_TOUCH_RELEASE);
    names->bFocusItem = static_cast<uint8_t>(touched);
    if (inValues != 0) {
        values->bFocusItem = static_cast<uint8_t>(touched);
    }
    PushListBoth(inNames != 0 ? names : values, me);
    return r;
}

// ---------------------------------------------------------------------------
// The full-width layout

bool BuildFullWidth(FullWidthLayout& layout, GuiString* caption, GuiHandler cancelClick, uint16_t captionX,
                    uint16_t captionWidth)
{
    layout = FullWidthLayout{};
    // The buttons take their brush, cursor and frame from WND_ACTIVE rather than a passed window.
    GuiWindow* me = WND_ACTIVE;
    layout.bkgdWindow = BuildStdImage(1, 800, 480, 0, 0, "bitmap/UserMenu/BackTwo.bmp");
    layout.icnTouchCancel = BuildStdImage(2, 60, 60, 0, 35, "bitmap/UserMenu/IcnTouchCancel.bmp");
    layout.icnTouchCancelPush = BuildStdImage(2, 60, 60, 0, 35, "bitmap/UserMenu/IcnTouchCancelPush.bmp");
    layout.btnTouchCancel =
        CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, 60, 60, 0, 35, me ? me->pBrush : nullptr, me ? me->pCursor : nullptr,
                           GetFontObject("_TXT_WHT"), me ? me->pForeFrame : nullptr, layout.icnTouchCancel, nullptr,
                           cancelClick);
    if (layout.btnTouchCancel != nullptr) {
        layout.btnTouchCancel->pPushImage = layout.icnTouchCancelPush;
    }
    layout.imgMnuBack = BuildStdImage(1, 632, 54, 50, 57, "bitmap/UserMenu/MnuBackTwo.bmp");
    layout.imgMnuBackPush = BuildStdImage(1, 632, 54, 50, 57, "bitmap/UserMenu/MnuBackPushTwo.bmp");
    layout.imgMnuLine = BuildStdImage(1, 632, 2, 50, 111, "bitmap/UserMenu/MnuLineTwo.bmp");
    layout.pCap = BuildStdCaption(6, nullptr, caption);
    if (layout.pCap != nullptr) {
        // The caption is moved to the given position and width after it is built.
        layout.pCap->wX = captionX;
        layout.pCap->wWidth = captionWidth;
    }
    // Only the background and the Cancel button decide success; missing band or line pictures do
    // not.
    return layout.bkgdWindow != nullptr && layout.btnTouchCancel != nullptr;
}

void PaintFullWidth(FullWidthLayout& layout)
{
    _ImageDirectPut(layout.bkgdWindow);
    if (layout.btnTouchCancel != nullptr) {
        _ButtonDirectPut(layout.btnTouchCancel);
    }
    if (layout.pCap != nullptr) {
        _CaptionDirectPut(layout.pCap);
    }
}

void ReleaseFullWidth(FullWidthLayout& layout)
{
    FreeObjects(layout.pCap, layout.imgMnuLine, layout.imgMnuBackPush, layout.imgMnuBack, layout.btnTouchCancel,
                layout.icnTouchCancelPush, layout.icnTouchCancel, layout.bkgdWindow);
}

// ---------------------------------------------------------------------------
// Lock notices

void ShowLockNotice(GuiWindow* me, const LockNoticeDesc& desc, int32_t language)
{
    if (me == nullptr || me->pForeFrame == nullptr) {
        return;
    }
    GuiFrame* fore = me->pForeFrame;
    // The grey box is drawn only when requested and only on an 8-bit fore frame with a buffer.
    if (desc.bBox && fore->pBuffer != nullptr && fore->bDepth == 8) {
        _QuickBlock8(desc.wBoxX0, desc.wBoxY0, desc.wBoxX1, desc.wBoxY1, fore->wBufWidth, kLockBoxColour,
                     fore->pBuffer);
    }
    GuiFont* font = GetFontObject(desc.pFont);
    const struct {
        int32_t number;
        uint16_t x, y;
    } lines[] = {{kTextLocked1, desc.wX1, desc.wY1}, {kTextLocked2, desc.wX2, desc.wY2}};
    // Both lines are loaded in the current language, drawn at their own pen positions and deleted
    // at once.
    for (const auto& line : lines) {
        GuiString* text = GetTextResource(line.number, kStringSize15, desc.bWeight, language);
        if (text != nullptr && me->pCursor != nullptr) {
            me->pCursor->wPenX = line.x;
            me->pCursor->wPenY = line.y;
            _StringDirectPut(text, me->pCursor, font, fore);
        }
        DeleteStringDirect(text);
    }
    _FrameBufferMixFore(desc.wPushY, desc.wPushRows, fore);
    // The notice stays for uWaitMs through ScreenSleep, which tests can replace.
    ScreenSleep(desc.uWaitMs);
}

// ---------------------------------------------------------------------------
// Table saves

bool TableSaveFailed(int result) { return result != 0 && EepromInForce(); }

namespace {
// Tells a failure of a save on the error bar for the notice time (factory layout on
// the factory screens).
void TellSaveFailure(GuiWindow* me, ErrorInfoCode code)
{
    // Factory user mode uses the factory error-bar layout.
    const uint8_t factory = GetUserMode() == 1 ? 1 : 0;
    PutErrorInfo(code, me);
    ProcErrorInfoEx(0, me, factory);
    ClearErrorInfoEx(me, factory);
}
}  // namespace

int ReportTableSave(GuiWindow* me, int result)
{
    // Results that do not count as failures give 0, so the caller sees only reported failures.
    if (!TableSaveFailed(result)) {
        return 0;
    }
    TellSaveFailure(me, ERR_PARAMETER_NOT_SAVED);
    return result;
}

int ReportTablesSave(GuiWindow* me, std::initializer_list<TableSave> tables)
{
    // The store's copies are what a failed change is taken back to: without all of
    // them nothing is saved.
    std::vector<std::array<uint8_t, kE2promPageSize>> stored(tables.size());
    size_t n = 0;
    for (const TableSave& t : tables) {
        // Each table's stored copy is read first, into its own page-sized buffer; if any read
        // fails, nothing is written.
        if (const int read = t.get(stored[n++].data()); read != 0) {
            TellSaveFailure(me, ERR_PARAMETER_NOT_SAVED);
            return read;
        }
    }
    n = 0;
    for (const TableSave& t : tables) {
        // Tables are written in order. When one fails, the earlier ones are written back from
        // their stored copies in reverse order; with three tables and the third failing, the
        // second and then the first are restored.
        const int result = t.set(t.next);
        if (TableSaveFailed(result)) {
            bool takenBack = true;
            while (n-- > 0) {
                if (TableSaveFailed(tables.begin()[n].set(stored[n].data()))) takenBack = false;
            }
            // If every write-back worked, the notice says nothing was saved; otherwise it says the
            // tables were partly saved.
            TellSaveFailure(me, takenBack ? ERR_PARAMETER_NOT_SAVED : ERR_PARAMETERS_PART_SAVED);
            return result;
        }
        ++n;
    }
    return 0;
}

int SaveMachineTable(const void* src)
{
    MachinePar machine{};
    // The record is copied into a local MachinePar of its exact size before the store call; src
    // must hold at least that many bytes.
    std::memcpy(&machine, src, sizeof machine);
    return SetTable_MachinePar(&machine);
}

int ReportDeviceSave(GuiWindow* me, int result)
{
    // Only kSettingNotSaved can be reported; any other result gives 0 here.
    return result == kSettingNotSaved ? ReportTableSave(me, result) : 0;
}

bool StepLcdBrightness(GuiWindow* me, bool up)
{
    // False only when a brightness change was not saved while the store is in force; other nonzero
    // results still give true.
    return ReportDeviceSave(me, up ? LcdBrightAdd() : LcdBrightSub()) == 0;
}

bool TurnLcd(GuiWindow* me, bool front)
{
    // The result is whether the turn itself worked; the save report only shows a notice.
    const int result = front ? LcdTurnFront() : LcdTurnRear();
    ReportDeviceSave(me, result);
    return result == 0;
}
