/*
 * Shared building blocks of the factory test screens: the background, the seven-key bar, the
 * camera view button, captions, the camera frame that combines them, key and touch dispatch for
 * the screen loop, the fixed-length result log, window switches and small drawing helpers. Build
 * functions create images and buttons and register their touch ids with the screen touchpad, Put
 * functions draw them into the window and Free functions release them, buttons before the images
 * they show. ProcessFactoryScreen keeps its loop description and window in file-level state so the
 * touch hook, which receives only the message, can reach them; that state holds only while one
 * loop runs.
 */
#include "screens/factory/factframe.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "core/appwindow.h"
#include "gui/guibrush.h"
#include "gui/guicaption.h"
#include "gui/guicursor.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/factory/frmfactory.h"
#include "screens/screenwindows.h"

// ---------------------------------------------------------------------------
// Backgrounds

GuiImage* BuildFactBackground(const char* path) { return BuildStdImage(1, 800, 480, 0, 0, path); }

// ---------------------------------------------------------------------------
// The key bar

const FactKeyPlace kFactKeyBar[FACT_BTN_COUNT] = {
    {0, 113, kFactIdCancel, "bitmap/Factory/icnFactCancle.bmp", "bitmap/Factory/icnFactCanclePush.bmp"},
    {113, 113, kFactIdLeft, "bitmap/Factory/icnFactLeft.bmp", "bitmap/Factory/icnFactLeftPush.bmp"},
    {339, 122, kFactIdMenu, "bitmap/Factory/icnFactMenu.bmp", "bitmap/Factory/icnFactMenuPush.bmp"},
    {574, 113, kFactIdRight, "bitmap/Factory/icnFactRight.bmp", "bitmap/Factory/icnFactRightPush.bmp"},
    {687, 113, kFactIdConfirm, "bitmap/Factory/icnFactConfirm.bmp", "bitmap/Factory/icnFactConfirmPush.bmp"},
    {226, 113, kFactIdUp, "bitmap/Factory/icnFactUp.bmp", "bitmap/Factory/icnFactUpPush.bmp"},
    {461, 113, kFactIdDown, "bitmap/Factory/icnFactDown.bmp", "bitmap/Factory/icnFactDownPush.bmp"},
};

// Does nothing and returns 0, for any place a GuiHandler is required but no action is wanted.
int FactNothing() { return 0; }

// Slot i of the bar pairs places[i] with procs[i]. All images are built first, then the buttons; a
// button that fails to build stays null and is skipped by registration and the later drawing
// steps, while the others still build.
void BuildFactoryKeyBar(FactoryKeyBar& bar, GuiWindow* w, std::span<const FactKeyProc, FACT_BTN_COUNT> procs,
                        std::span<const FactKeyPlace, FACT_BTN_COUNT> places)
{
    for (int i = 0; i < FACT_BTN_COUNT; ++i) {
        const FactKeyPlace& at = places[i];
        // Every key is kFactKeyBarHeight tall at row kFactKeyBarY; only its x and width come from
        // the table, so seven widths laid side by side cover columns 0 to 799.
        bar.icn[i] = BuildStdImage(2, at.w, kFactKeyBarHeight, at.x, kFactKeyBarY, at.picture);
        bar.icnPush[i] = BuildStdImage(2, at.w, kFactKeyBarHeight, at.x, kFactKeyBarY, at.pushed);
    }
    for (int i = 0; i < FACT_BTN_COUNT; ++i) {
        const FactKeyPlace& at = places[i];
        bar.btn[i] = CreateButtonDirectEx(BUTTON_PICTURE, 0, 0, 2, at.w, kFactKeyBarHeight, at.x, kFactKeyBarY,
                                          w->pBrush, w->pCursor, GetFontObject("_TXT_WHT"), w->pForeFrame,
                                          bar.icn[i], nullptr, procs[i].Click, procs[i].ClickDown);
        if (bar.btn[i] != nullptr) {
            // The pushed picture is attached after creation because the create call takes only the
            // normal picture.
            bar.btn[i]->pPushImage = bar.icnPush[i];
        }
    }
}

// Touch ids come from kFactKeyBar by index, so slot i gets the same id whatever places the bar was
// built with.
void RegisterFactoryKeyBar(const FactoryKeyBar& bar)
{
    for (int i = 0; i < FACT_BTN_COUNT; ++i) {
        if (bar.btn[i] != nullptr) {
            AddTouchMap_ButtonEx(bar.btn[i], kFactKeyBar[i].id, ScreenTouchpad());
        }
    }
}

void PutFactoryKeyBar(const FactoryKeyBar& bar) { PutButtons(std::span<GuiButton* const>(bar.btn)); }

// Buttons are freed before the images they point at.
void FreeFactoryKeyBar(FactoryKeyBar& bar)
{
    FreeObjectArray(bar.btn);
    FreeObjectArray(bar.icn);
    FreeObjectArray(bar.icnPush);
}

// ---------------------------------------------------------------------------
// The camera view button

namespace {

// The view button sits at x 0, y 32, 90 by 90 pixels.
constexpr ScreenPlace kViewButton{0, 32, 90, 90};

// Position of viewType in the list, or 0 when it is absent, so an unknown view shows the first
// picture.
int ViewIndex(std::span<const uint8_t> views, uint8_t viewType)
{
    const auto at = std::find(views.begin(), views.end(), viewType);
    return at == views.end() ? 0 : static_cast<int>(at - views.begin());
}

}  // namespace

void BuildFactViewButton(FactViewButton& view, GuiWindow* w, std::span<const uint8_t> views, GuiHandler click)
{
    // Keeps at most four views; picture files are numbered by list position, so the third view
    // uses IcnMode3.bmp and IcnMode3Push.bmp.
    view.views = views.first(std::min<size_t>(views.size(), 4));
    char path[64];
    for (size_t i = 0; i < view.views.size(); ++i) {
        std::snprintf(path, sizeof path, "bitmap/Workbench/IcnMode%zu.bmp", i + 1);
        view.icnXY[i] = CreateImageDirect(1, 8, 0, kViewButton.w, kViewButton.h, kViewButton.x, kViewButton.y, 0,
                                          path);
        std::snprintf(path, sizeof path, "bitmap/Workbench/IcnMode%zuPush.bmp", i + 1);
        view.icnXYPush[i] = CreateImageDirect(1, 8, 0, kViewButton.w, kViewButton.h, kViewButton.x, kViewButton.y,
                                              0, path);
    }
    // The button starts on the first view's pictures, whatever view the screen shows at first.
    view.btnXY = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kViewButton.w, kViewButton.h, kViewButton.x,
                                    kViewButton.y, w->pBrush, w->pCursor, GetFontObject("_TXT_WHT"), w->pForeFrame,
                                    view.icnXY[0], nullptr, click);
    if (view.btnXY != nullptr) {
        view.btnXY->pPushImage = view.icnXYPush[0];
    }
}

void FreeFactViewButton(FactViewButton& view)
{
    FreeObject(view.btnXY);
    FreeObjectArray(view.icnXY);
    FreeObjectArray(view.icnXYPush);
}

// Cycles through the list: with views {a, b, c}, a gives b and c gives a; a view not in the list
// gives the first, and an empty list leaves the current view.
uint8_t NextFactView(std::span<const uint8_t> views, uint8_t current)
{
    if (views.empty()) {
        return current;
    }
    const auto at = std::find(views.begin(), views.end(), current);
    if (at == views.end() || at + 1 == views.end()) {
        return views.front();
    }
    return *(at + 1);
}

void ShowFactViewPicture(FactViewButton& view, uint8_t viewType)
{
    if (view.btnXY != nullptr) {
        const int i = ViewIndex(view.views, viewType);
        view.btnXY->pImage = view.icnXY[i];
        view.btnXY->pPushImage = view.icnXYPush[i];
    }
}

// Switches the graphics to the next view, swaps the button's pictures and redraws it, pushing only
// the button's rows to the screen. The caller must keep the returned view and pass it on the next
// step.
uint8_t StepFactView(FactViewButton& view, uint8_t current, GuiWindow* me, bool foreOnly)
{
    const uint8_t next = NextFactView(view.views, current);
    SetGraphicsShow(next, me);
    ShowFactViewPicture(view, next);
    if (view.btnXY != nullptr && me != nullptr) {
        _ButtonDirectPut(view.btnXY);
        if (foreOnly) {
            _FrameBufferMixFore(view.btnXY->wY, view.btnXY->wHeight, me->pForeFrame);
        } else {
            _FrameBufferMix(view.btnXY->wY, view.btnXY->wHeight, me->pForeFrame, me->pBackFrame);
        }
    }
    return next;
}

// ---------------------------------------------------------------------------
// Captions

GuiCaption* BuildFactListCaption(GuiString* text)
{
    // The list caption is moved down to row 38 and takes the screen brush and desktop cursor in
    // place of its defaults.
    GuiCaption* caption = BuildStdCaption(0, nullptr, text);
    if (caption != nullptr) {
        caption->wY = 38;
        caption->pBrush = GetBrushObject("_SCR_BRSH");
        caption->pCursor = GetCursorObject("_DSK_CURS");
    }
    return caption;
}

GuiCaption* BuildFactUserCaption(GuiString* text) { return BuildStdCaption(4, nullptr, text); }

// ---------------------------------------------------------------------------
// The frame of a test screen with a camera view

void BuildFactCameraFrame(FactCameraFrame& frame, GuiWindow* w, GuiString* caption, std::span<const uint8_t> views,
                          GuiHandler xyClick, std::span<const FactKeyProc, FACT_BTN_COUNT> procs,
                          std::initializer_list<FactTouchEntry> between)
{
    // Touch ids are registered in this order: the view button, then the extra entries, then the
    // key bar; entries with a null button are skipped.
    frame.bkgdWindow = BuildFactBackground(kFactBackWork);
    frame.pCap = BuildFactUserCaption(caption);
    BuildFactViewButton(frame.view, w, views, xyClick);
    BuildFactoryKeyBar(frame.keyBar, w, procs);
    if (frame.view.btnXY != nullptr) {
        AddTouchMap_ButtonEx(frame.view.btnXY, kFactIdView, ScreenTouchpad());
    }
    for (const FactTouchEntry& e : between) {
        if (e.btn != nullptr) {
            AddTouchMap_ButtonEx(e.btn, e.id, ScreenTouchpad());
        }
    }
    RegisterFactoryKeyBar(frame.keyBar);
}

void PutFactCameraFrame(const FactCameraFrame& frame, std::initializer_list<GuiButton*> besideView)
{
    // The background goes first so the buttons draw over it, and the caption last so it lies on
    // top.
    _ImageDirectPut(frame.bkgdWindow);
    PutButtons({frame.view.btnXY});
    PutButtons(besideView);
    PutFactoryKeyBar(frame.keyBar);
    if (frame.pCap != nullptr) {
        _CaptionDirectPut(frame.pCap);
    }
}

void FreeFactCameraFrame(FactCameraFrame& frame)
{
    FreeFactoryKeyBar(frame.keyBar);
    FreeFactViewButton(frame.view);
    FreeObjects(frame.bkgdWindow, frame.pCap);
}

// ---------------------------------------------------------------------------
// Keys and the Process loop

int FactCommonKeyDown(GuiWindow* me, const FactKeyRow& row, uint8_t code)
{
    // A null handler in the row makes its key do nothing and return 0; RESET always leads to the
    // workbench, whatever the row holds.
    auto run = [](GuiHandler handler) { return handler != nullptr ? handler() : 0; };
    switch (code) {
    case KEY_RESET:
        return ResetToWorkbench(me);
    case KEY_CANCEL:
        return run(row.Cancel);
    case KEY_CONFIRM:
        return run(row.Confirm);
    case KEY_MENU:
        return run(row.Menu);
    case KEY_XY:
        return run(row.XY);
    default:
        return 0;
    }
}

namespace {

// The click-down result of the test list's press, returned when the finger lifts.
int pressResult = 0;
// Set only while ProcessFactoryScreen runs; LoopTouchButton dereferences activeLoop, so it must be
// called only from inside that loop.
const FactLoopDesc* activeLoop = nullptr;
GuiWindow* activeWindow = nullptr;

// Shows only the button's row band; foreOnly mixes the fore frame alone, otherwise fore and back
// are mixed.
void PushButtonRows(const GuiButton* button, GuiWindow* me, bool foreOnly)
{
    if (me == nullptr) {
        return;
    }
    if (foreOnly) {
        _FrameBufferMixFore(button->wY, button->wHeight, me->pForeFrame);
    } else {
        _FrameBufferMix(button->wY, button->wHeight, me->pForeFrame, me->pBackFrame);
    }
}

int LoopTouchButton(const GuiTouchMsg& msg) { return FactTouchButton(msg, activeWindow, *activeLoop); }

}  // namespace

// TouchWord sees every state first. On touch down, ClickDown runs, and in PressResult mode its
// result is saved; the pushed picture is drawn. On touch up in PressResult mode, Click runs, the
// button is redrawn and the saved down result is returned. In the other mode the button is
// redrawn, except the view button, and Click's result is returned.
int FactTouchButton(const GuiTouchMsg& msg, GuiWindow* me, const FactLoopDesc& desc)
{
    auto* button = static_cast<GuiButton*>(msg.pObject);
    if (desc.TouchWord != nullptr) {
        desc.TouchWord(msg.wState);
    }
    if (msg.wState == kTouchDown) {
        const int result = button->ClickDown != nullptr ? button->ClickDown() : 0;
        if (desc.loop == FactLoop::PressResult) {
            pressResult = result;
        }
        if (button->EventPush != nullptr) {
            button->EventPush(button);
            PushButtonRows(button, me, desc.bPushForeOnly);
        }
        return 0;
    }
    if (msg.wState == kTouchUp) {
        if (desc.loop == FactLoop::PressResult) {
            if (button->Click != nullptr) {
                button->Click();
            }
            if (button->Put != nullptr) {
                button->Put(button);
                PushButtonRows(button, me, desc.bPushForeOnly);
            }
            // Returns the saved result and clears it, so an up without a preceding down returns 0.
            return std::exchange(pressResult, 0);
        }
        // The camera view button redraws itself with the new view's pictures.
        if (msg.wId != kFactIdView && button->Put != nullptr) {
            button->Put(button);
            PushButtonRows(button, me, desc.bPushForeOnly);
        }
        return button->Click != nullptr ? button->Click() : 0;
    }
    // Any state other than down or up is logged to the console and ignored.
    std::puts("Touch MSG Error");
    return 0;
}

uint16_t TakeFactKeyEvent(GuiWindow* me)
{
    // The keypad is asked first; only when it has no event is the message queue read.
    uint16_t word = me != nullptr && me->pKeypad != nullptr ? GetKeypadEvent(me->pKeypad) : KEY_EVENT_NONE;
    return word != KEY_EVENT_NONE ? word : GetComEvent(GetMessageQueueFd());
}

GuiTouchMsg TakeFactTouch()
{
    // With no touchpad the message stays zeroed.
    GuiTouchMsg msg{};
    if (GuiTouchpad* touchpad = ScreenTouchpad()) {
        GetTouchpadEvent(touchpad, &msg);
    }
    return msg;
}

int ProcessFactoryScreen(const ScreenForm& form, const FactLoopDesc& desc)
{
    // The file state is set before the loop and cleared after it; pressResult starts at 0 so a
    // result left by an earlier loop cannot be returned.
    activeLoop = &desc;
    activeWindow = ScreenWindow(form);
    pressResult = 0;
    ScreenHooks hooks{};
    hooks.KeyDown = desc.KeyDown;
    hooks.KeyUp = desc.KeyUp;
    hooks.KeyWord = desc.KeyWord;
    hooks.TouchButton = LoopTouchButton;
    hooks.PassEnd = desc.RefreshWindow;
    hooks.TakeKeyWord = desc.TakeKeyWord;
    hooks.bSilentKeys = true;
    hooks.bIdleWithoutWindow = true;
    const int result = ProcessScreen(form, hooks);
    activeLoop = nullptr;
    activeWindow = nullptr;
    return result;
}

// ---------------------------------------------------------------------------
// The result log

namespace {

// The log band spans x 90 to 720 and y 50 to 398; PrintToScreen clears down to row 398 and pushes
// 348 rows from row 50.
constexpr ScreenPlace kLogBand{90, 50, 631, 349};
constexpr uint16_t kLogFirstPen = 80;
// Line i is drawn at pen row 80 + 20 × i: the first at 80, the tenth at 260.
constexpr uint16_t kLogPitch = 20;

}  // namespace

// Frees every line and starts counting from zero again.
void ClearFactLog(FactLog& log)
{
    FreeObjectArray(log.ValMnuPut);
    log._iLineCnt = 0;
}

void PrintToScreen(FactLog& log, GuiWindow* me, const char* text)
{
    PrintToScreenBand(log, me, text, static_cast<uint16_t>(kLogBand.y + kLogBand.h - 1),
                      static_cast<uint16_t>(kLogBand.h - 1));
}

void PrintToScreenBand(FactLog& log, GuiWindow* me, const char* text, uint16_t clearY1, uint16_t pushRows)
{
    // The line is built and stored even when there is no window, so the log keeps filling while it
    // is not shown.
    GuiString* line = StrAsciiTrans(text, kStringSize15, kStringWeightNormal);
    // Once full, the oldest line is freed, the rest move up one and the new line takes the last
    // slot; the count keeps rising past the limit, and drawing bounds by both.
    if (log._iLineCnt >= kFactLogLines) {
        FreeObject(log.ValMnuPut[0]);
        std::move(log.ValMnuPut + 1, log.ValMnuPut + kFactLogLines, log.ValMnuPut);
        log.ValMnuPut[kFactLogLines - 1] = line;
    } else {
        FreeObject(log.ValMnuPut[log._iLineCnt]);
        log.ValMnuPut[log._iLineCnt] = line;
    }
    ++log._iLineCnt;
    if (me == nullptr) {
        return;
    }
    // Clears the band in the fore frame from row 50 down to clearY1, clipped to the frame by
    // FactFill.
    FactFill(me, kLogBand.x, kLogBand.y, kLogBand.x + kLogBand.w - 1, clearY1, kFactClear);
    const int type = GetTypeInfo();
    // When GetTypeInfo gives 4 or 8, the split line is drawn again after the clear.
    if (type == 4 || type == 8) {
        ShowSplitLine(1, 0, me);
    }
    for (int i = 0; i < kFactLogLines && i < log._iLineCnt; ++i) {
        FactText(me, log.ValMnuPut[i], "_TXT_WHT", kLogBand.x, static_cast<uint16_t>(kLogFirstPen + kLogPitch * i));
    }
    // Pushes pushRows rows from the band's top to the screen, mixing fore and back frames.
    _FrameBufferMix(kLogBand.y, pushRows, me->pForeFrame, me->pBackFrame);
}

// ---------------------------------------------------------------------------
// Switches and the factory ring

int SwitchToFactTest(GuiWindow* me) { return SwitchToWindow(me, frmFactTest); }
int SwitchToFactory(GuiWindow* me) { return SwitchToWindow(me, frmFactory); }

int FactoryRingStep(GuiWindow* me, uint8_t direction)
{
    // Any nonzero direction is stored as 1.
    FactKeyLR = direction != 0 ? 1 : 0;
    return SwitchToFactory(me);
}

void EnterFactoryRingPage(GuiWindow* me)
{
    // Copies the factory window's argument only when this window was opened from the factory
    // window.
    if (me != nullptr && frmFactory != nullptr && me->pParentWnd == frmFactory) {
        me->lArgument = frmFactory->lArgument;
    }
}

void RaiseFactoryPurview(GuiWindow* me)
{
    if (me == nullptr) {
        return;
    }
    // Sets level 1 on this window and hands the same argument to the factory window when it
    // exists.
    me->lArgument = 1;
    if (frmFactory != nullptr) {
        frmFactory->lArgument = me->lArgument;
    }
}

uint8_t FactoryPurviewLevel(const GuiWindow* me)
{
    // Only the low byte counts: an argument of 0x100 gives level 0, 0x101 gives 1.
    return me != nullptr && (me->lArgument & 0xFF) != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Drawing helpers

void FactFill(GuiWindow* me, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t colour)
{
    // Without a window, frame or buffer nothing is drawn.
    if (me == nullptr || me->pForeFrame == nullptr || me->pForeFrame->pBuffer == nullptr) {
        return;
    }
    const GuiFrame* f = me->pForeFrame;
    // The far corner is clipped to the frame: x1 999 on an 800-wide frame becomes 799; a band that
    // starts past the clipped corner draws nothing.
    x1 = std::min<uint16_t>(x1, static_cast<uint16_t>(f->wWidth - 1));
    y1 = std::min<uint16_t>(y1, static_cast<uint16_t>(f->wHeight - 1));
    if (x0 > x1 || y0 > y1) {
        return;
    }
    _QuickBlock8(x0, y0, x1, y1, f->wBufWidth, colour, f->pBuffer);
}

void FactText(GuiWindow* me, const GuiString* text, const char* font, uint16_t x, uint16_t y)
{
    if (me == nullptr || text == nullptr || me->pCursor == nullptr) {
        return;
    }
    // The pen position stays in the window's cursor after the string is drawn.
    me->pCursor->wPenX = x;
    me->pCursor->wPenY = y;
    _StringDirectPut(text, me->pCursor, GetFontObject(font), me->pForeFrame);
}

void FactSetText(GuiString*& text, const char* ascii)
{
    // The field owns its string: the old one is freed before the new one takes its place.
    FreeObject(text);
    text = StrAsciiTrans(ascii, kStringSize15, kStringWeightNormal);
}
