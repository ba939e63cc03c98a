// The frame every factory screen is built on: the background, the caption, the
// seven-button key bar along the bottom edge, the camera view button, the Process loop
// without status line and key beep (press-result on the test list, release-result on
// the tests), the common keys, the ten-line result log and the ring contract of the
// factory pages. A screen module keeps its own window global, objects and handlers
// and calls these steps.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "gui/guibutton.h"
#include "gui/guitouchpad.h"
#include "screens/screenform.h"

struct GuiCaption;
struct GuiImage;
struct GuiString;
struct GuiWindow;


// ---------------------------------------------------------------------------
// Backgrounds

inline constexpr const char* kFactBackList = "bitmap/Factory/BackFact.bmp";
inline constexpr const char* kFactBackWork = "bitmap/Factory/BackFactWork.bmp";
GuiImage* BuildFactBackground(const char* path);

// ---------------------------------------------------------------------------
// The key bar

// The buttons in the order they are created, drawn, registered and deleted.
enum FactKeyButton : uint8_t {
    FACT_BTN_CANCEL,
    FACT_BTN_LEFT,
    FACT_BTN_MENU,
    FACT_BTN_RIGHT,
    FACT_BTN_CONFIRM,
    FACT_BTN_UP,
    FACT_BTN_DOWN,
    FACT_BTN_COUNT
};

// Touch ids of the key bar and of the buttons the screens add.
inline constexpr uint16_t kFactIdView = 1;
inline constexpr uint16_t kFactIdArc = 2;
inline constexpr uint16_t kFactIdCancel = 3;
inline constexpr uint16_t kFactIdSet = 4;
inline constexpr uint16_t kFactIdConfirm = 7;
inline constexpr uint16_t kFactIdUp = 8;
inline constexpr uint16_t kFactIdDown = 9;
inline constexpr uint16_t kFactIdLeft = 10;
inline constexpr uint16_t kFactIdRight = 11;
inline constexpr uint16_t kFactIdMenu = 13;

inline constexpr uint16_t kFactKeyBarY = 424;
inline constexpr uint16_t kFactKeyBarHeight = 56;

// Where each key-bar button stands and what it shows.
struct FactKeyPlace {
    uint16_t x, w, id;
    const char* picture;
    const char* pushed;
};
extern const FactKeyPlace kFactKeyBar[FACT_BTN_COUNT];

// The procedures a screen gives each button (either may be null).
struct FactKeyProc {
    GuiHandler Click;
    GuiHandler ClickDown;
};

// A procedure that does nothing: the buttons of a key bar that only show their pushed look.
int FactNothing();
// The key bar of a test whose arrows only show their pushed look: Cancel, Menu and
// Confirm act when the finger lifts.
constexpr std::array<FactKeyProc, FACT_BTN_COUNT> FactPlainKeyBar(GuiHandler cancel, GuiHandler menu,
                                                                  GuiHandler confirm)
{
    return {{{cancel, nullptr},
             {FactNothing, FactNothing},
             {menu, nullptr},
             {FactNothing, FactNothing},
             {confirm, nullptr},
             {nullptr, FactNothing},
             {nullptr, FactNothing}}};
}

// The key bar of a press, align or endurance test: Cancel, Menu and Confirm act when the
// finger lifts, Left and Right do nothing, Up and Down act when pressed.
constexpr std::array<FactKeyProc, FACT_BTN_COUNT> FactTestKeyBar(GuiHandler cancel, GuiHandler menu,
                                                                 GuiHandler confirm, GuiHandler up = FactNothing,
                                                                 GuiHandler down = FactNothing)
{
    return {{{cancel, nullptr},
             {FactNothing, nullptr},
             {menu, nullptr},
             {FactNothing, nullptr},
             {confirm, nullptr},
             {nullptr, up},
             {nullptr, down}}};
}

struct FactoryKeyBar {
    GuiImage* icn[FACT_BTN_COUNT];
    GuiImage* icnPush[FACT_BTN_COUNT];
    GuiButton* btn[FACT_BTN_COUNT];
};

// Builds the fourteen pictures and seven buttons on the window's fore frame, with the
// pictures of `places` (the ring pages' set unless told).
void BuildFactoryKeyBar(FactoryKeyBar& bar, GuiWindow* w, std::span<const FactKeyProc, FACT_BTN_COUNT> procs,
                        std::span<const FactKeyPlace, FACT_BTN_COUNT> places = kFactKeyBar);
void RegisterFactoryKeyBar(const FactoryKeyBar& bar);
void PutFactoryKeyBar(const FactoryKeyBar& bar);
void FreeFactoryKeyBar(FactoryKeyBar& bar);

// ---------------------------------------------------------------------------
// The camera view button

// The camera views a screen steps through (GraphicsShowType).
inline constexpr uint8_t kFactViews[] = {17, 18, 19, 20};

struct FactViewButton {
    GuiImage* icnXY[4];
    GuiImage* icnXYPush[4];
    GuiButton* btnXY;
    std::span<const uint8_t> views;
};
// 90 x 90 at (0, 32), the pictures IcnMode1.. of each view; click `click`.
void BuildFactViewButton(FactViewButton& view, GuiWindow* w, std::span<const uint8_t> views, GuiHandler click);
void FreeFactViewButton(FactViewButton& view);
// The view after `current` (the first one for a view not in the list).
uint8_t NextFactView(std::span<const uint8_t> views, uint8_t current);
// The button takes the picture pair of `viewType`.
void ShowFactViewPicture(FactViewButton& view, uint8_t viewType);
// The whole view step: next view, camera layout switched, the button with the new
// view's pictures drawn and its rows pushed (of the fore frame alone or of both).
uint8_t StepFactView(FactViewButton& view, uint8_t current, GuiWindow* me, bool foreOnly);

// ---------------------------------------------------------------------------
// Captions

// The test list's desk caption (800 x 35 moved to y 38) and the tests' user caption.
GuiCaption* BuildFactListCaption(GuiString* text);
GuiCaption* BuildFactUserCaption(GuiString* text);

// ---------------------------------------------------------------------------
// The frame of a test screen with a camera view

// The work background, the user caption, the camera view button and the key bar.
struct FactCameraFrame {
    GuiImage* bkgdWindow;
    GuiCaption* pCap;
    FactViewButton view;
    FactoryKeyBar keyBar;
};
// A button a screen registers in the touch map between the view button and the key bar.
struct FactTouchEntry {
    GuiButton* btn;
    uint16_t id;
};
// Builds the frame on the window with the caption text and registers the view button,
// the screen's `between` buttons (those built) and the key bar in the touch map.
void BuildFactCameraFrame(FactCameraFrame& frame, GuiWindow* w, GuiString* caption, std::span<const uint8_t> views,
                          GuiHandler xyClick, std::span<const FactKeyProc, FACT_BTN_COUNT> procs,
                          std::initializer_list<FactTouchEntry> between = {});
// Draws the background, the view button, the screen's `besideView` buttons, the key bar
// and the caption.
void PutFactCameraFrame(const FactCameraFrame& frame, std::initializer_list<GuiButton*> besideView = {});
void FreeFactCameraFrame(FactCameraFrame& frame);

// ---------------------------------------------------------------------------
// Keys and the Process loop

// The handlers of the keys every test screen shares (null: the key does nothing).
struct FactKeyRow {
    GuiHandler Cancel;   // 2
    GuiHandler Confirm;  // 3
    GuiHandler Menu;     // 4
    GuiHandler XY;       // 12
};
// RESET to the workbench, CANCEL, CONFIRM, MENU, X/Y; every other key 0.
int FactCommonKeyDown(GuiWindow* me, const FactKeyRow& row, uint8_t code);

enum class FactLoop : uint8_t {
    PressResult,    // the test list: the click-down's result, returned on the release
    ReleaseResult,  // the tests: the click's result
};

struct FactLoopDesc {
    FactLoop loop;
    int (*KeyDown)(uint8_t code);
    int (*KeyUp)(uint8_t code);           // null: 0
    int (*RefreshWindow)();               // end of every pass; null: none
    bool bPushForeOnly = false;           // a redrawn button pushes the fore frame alone
    bool (*TakeKeyWord)(uint16_t word) = nullptr;
    void (*KeyWord)(uint16_t word) = nullptr;
    void (*TouchWord)(uint16_t state) = nullptr;  // sees every touch message on a button
};
int ProcessFactoryScreen(const ScreenForm& form, const FactLoopDesc& desc);
// One key event word for the screens' own waits: the keypad, else the "/keycode" queue.
uint16_t TakeFactKeyEvent(GuiWindow* me);
// One touch message for the screens' own waits (pObject null: none).
GuiTouchMsg TakeFactTouch();
// One touched button handled by the rules of `desc` (also used by loops of the screens' own).
int FactTouchButton(const GuiTouchMsg& msg, GuiWindow* me, const FactLoopDesc& desc);

// ---------------------------------------------------------------------------
// The result log

inline constexpr int kFactLogLines = 10;
struct FactLog {
    GuiString* ValMnuPut[kFactLogLines];
    int _iLineCnt;
};
// Empties the log (Initialize and Release).
void ClearFactLog(FactLog& log);
// Adds one line (the oldest scrolls away after ten), clears the log band and draws and
// pushes the lines.
void PrintToScreen(FactLog& log, GuiWindow* me, const char* text);
// The same clearing the band only down to row `clearY1` and pushing `pushRows` rows from
// its top (a log drawn over a graph).
void PrintToScreenBand(FactLog& log, GuiWindow* me, const char* text, uint16_t clearY1, uint16_t pushRows);

// ---------------------------------------------------------------------------
// Switches and the factory ring

// Cancel and Menu targets.
int SwitchToFactTest(GuiWindow* me);
int SwitchToFactory(GuiWindow* me);
// A ring page steps the ring: FactKeyLR := direction (0 previous, 1 next), then to the
// dispatcher.
int FactoryRingStep(GuiWindow* me, uint8_t direction);
// Ring contract on entry: the level comes from the dispatcher when it opened the page.
void EnterFactoryRingPage(GuiWindow* me);
// Ring contract of the purview sequence: level 1 for the page and the dispatcher.
void RaiseFactoryPurview(GuiWindow* me);
uint8_t FactoryPurviewLevel(const GuiWindow* me);

// ---------------------------------------------------------------------------
// Drawing helpers

// Fills x0..x1, y0..y1 (inclusive) of the window's fore frame with a palette index.
void FactFill(GuiWindow* me, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t colour);
// Draws a string in a named font with the window's text cursor, pen at (x, y).
void FactText(GuiWindow* me, const GuiString* text, const char* font, uint16_t x, uint16_t y);
// Replaces a string static by a new ASCII string of size 15, normal weight.
void FactSetText(GuiString*& text, const char* ascii);

inline constexpr uint8_t kFactClear = 255;
