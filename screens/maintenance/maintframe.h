// The frame of the maintenance job screens: the live camera picture under four 90 x 90
// corner keys (view, Cancel, Set, and Reset or Heat), the information line at the top,
// battery and clock, the bottom bar; one key table, one way of leaving; and the step
// protocol by which a sequencer runs a job screen modally and reads its verdict.
// A job screen keeps one MaintFrame (its frame statics) and one MaintFrameDesc (what
// sets it apart) and calls these steps from its four callbacks.
#pragma once

#include <cstdint>

#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "screens/screenform.h"

struct GuiImage;
struct GuiString;
struct GuiTouchMsg;

// The code in a job window's lArgument.
enum MaintStepCode : uint32_t {
    MAINT_NORMAL = 0,     // opened by the operator
    MAINT_STEP = 1,       // a step of a maintenance sequence
    MAINT_FAILED = 2,     // verdict: failed
    MAINT_PASSED = 3,     // verdict: passed
    MAINT_CANCELLED = 4,  // verdict: cancelled or interrupted, a repeat is offered
    MAINT_POWER_ON = 90,  // the power-on run after an electrode replacement
};

// States of the information line (_bFlag).
enum MaintInfoState : uint8_t {
    MAINT_INFO_RUNNING = 0,   // empty while a job runs
    MAINT_INFO_TEXT = 1,
    MAINT_INFO_COMPLETE = 2,
    MAINT_INFO_FAILED = 3,
};

// Display modes of the job screens (view types of the mixer).
inline constexpr uint8_t kMaintViewX = 5;
inline constexpr uint8_t kMaintViewY = 6;
inline constexpr uint8_t kMaintViewStacked = 7;
inline constexpr uint8_t kMaintViewSide = 8;

// Texts of the information line shared by the job screens.
inline constexpr int32_t kTextMaintComplete = 11;
inline constexpr int32_t kTextMaintFailed = 12;
inline constexpr int32_t kTextMaintPressSet = 14;
inline constexpr int32_t kTextMaintRepairInfo = 17;
inline constexpr int32_t kTextMaintLoadFibres = 18;

// Touch ids of the corner keys.
inline constexpr uint16_t kMaintTouchXY = 1;
inline constexpr uint16_t kMaintTouchCancel = 3;
inline constexpr uint16_t kMaintTouchSet = 4;
inline constexpr uint16_t kMaintTouchReset = 5;
inline constexpr uint16_t kMaintTouchHeat = 6;

// Colour of the information line and the bottom bar.
inline constexpr uint8_t kMaintBarColour = 74;
inline constexpr uint8_t kMaintClearColour = 255;

// Where a Cancel leads.
enum class MaintCancelTarget : uint8_t { Opener, Maintain };

// What sets one job screen apart from the frame.
struct MaintFrameDesc {
    GuiWindow** ppMe;
    StatusLineMask bIdleMask;          // 195, or 192 on the dust screens
    int32_t lTextInfo;                 // text of _bFlag 1
    bool bHeatKey;                     // Heat at 710, 390; otherwise Reset
    bool bDustViews;                   // the view key toggles 5 and 6 only
    MaintCancelTarget cancelKey;       // where the CANCEL key leads
    MaintCancelTarget cancelTouch;     // where the touch Cancel leads
    bool bStepRule;                    // a Cancel turns lArgument 1 into 4
    GuiHandler Run;                    // btnRun_Click
    void (*Refresh)();                 // RefreshWindow; null: the information line alone
    void (*TextInitialize)();          // the screen's own texts, beside the frame's
    void (*TextRelease)();
};

// The frame's statics of one screen.
struct MaintFrame {
    uint8_t _bShowType = kMaintViewStacked;
    uint8_t _bFlag = MAINT_INFO_TEXT;
    int32_t _lLangType = 0;
    GuiString* txtLblInformation = nullptr;
    GuiString* txtLblComplete = nullptr;
    GuiString* txtLblFailed = nullptr;
    GuiString* txtLblRunning = nullptr;  // shown in state 0 where a screen has one
    GuiButton* lblInformation = nullptr;
    GuiImage* bkgdWindow = nullptr;
    GuiImage* icnXY[4] = {};
    GuiImage* icnXYPush[4] = {};
    GuiImage* icnCancel = nullptr;
    GuiImage* icnCancelPush = nullptr;
    GuiImage* icnSet = nullptr;
    GuiImage* icnSetPush = nullptr;
    GuiImage* icnCorner = nullptr;       // Reset or Heat
    GuiImage* icnCornerPush = nullptr;
    GuiImage* icnPower = nullptr;
    GuiButton* btnXY = nullptr;
    GuiButton* btnCancel = nullptr;
    GuiButton* btnSet = nullptr;
    GuiButton* btnCorner = nullptr;      // btnReset or btnHeat
};

// The frame's texts in the screen's language (txtResource_Initialize / _Release).
void LoadMaintTexts(MaintFrame& frame, const MaintFrameDesc& desc);
void FreeMaintTexts(MaintFrame& frame, const MaintFrameDesc& desc);

// Initialize up to the job's own objects: repeat off, paint flag off, texts, display
// mode 7, information text, fore frame cleared, pictures, keys, information line and
// touch map. The job then adds its own and calls EndInitialize with MaintForm.
void InitializeMaintFrame(MaintFrame& frame, const MaintFrameDesc& desc, const ScreenForm& form);
// Release of the frame's objects and texts, page change and both flags cleared.
int ReleaseMaintFrame(MaintFrame& frame, const ScreenForm& form);
// Paint: background, keys, battery backdrop, battery and clock; then `own` (may be
// null); the bottom bar; both frames pushed; the view of _bShowType; painted.
int PaintMaintFrame(MaintFrame& frame, const MaintFrameDesc& desc, const ScreenForm& form, void (*own)());

// How a screen's Process departs from the frame's.
struct MaintProcessHooks {
    uint8_t* pAutoStart = nullptr;         // runs Run once on the first pass when set
    uint16_t wFirstKey = 0;                // a key word fed on the first pass (0: none)
    int (*KeyDown)(uint8_t code) = nullptr;    // null: MaintKeyDown
    int (*IdleResult)(int idle) = nullptr;     // the answer to a non-zero idle result (null: 2)
    bool bIgnoreKeysWhileTouched = false;  // no keys while a touch is held
};
// The Process loop of a job screen.
int ProcessMaintFrame(MaintFrame& frame, const MaintFrameDesc& desc, const ScreenForm& form,
                      const MaintProcessHooks& hooks);

// The key table of the job screens.
int MaintKeyDown(MaintFrame& frame, const MaintFrameDesc& desc, uint8_t code);
// The next display mode, the view and the view key's pictures.
int MaintViewKey(MaintFrame& frame, const MaintFrameDesc& desc);
// Leaving by the CANCEL key (byKey) or the touch Cancel, with the step rule.
int MaintCancel(MaintFrame& frame, const MaintFrameDesc& desc, bool byKey);
// RESET: painted flag cleared, 2.
int MaintReset(const MaintFrameDesc& desc);
// The touch Reset key: the same as RESET.
int touchReset_Click(const MaintFrameDesc& desc);
// The information line: colour 74 and the text of _bFlag; pushed when `push`.
void DrawMaintInfoLine(MaintFrame& frame, const MaintFrameDesc& desc, bool push);
// Puts the four corner keys again.
void PutMaintKeys(MaintFrame& frame);
// The state of the line, redrawn by the screen's RefreshWindow.
void SetMaintInfo(MaintFrame& frame, const MaintFrameDesc& desc, uint8_t state);
// The next view mode of the view key from the present one.
uint8_t NextMaintView(uint8_t mode, bool dustViews);
// The job screen's window.
GuiWindow* MaintWindow(const MaintFrameDesc& desc);
// The step's verdict written when the window runs as a step (lArgument 1).
bool IsMaintStep(const MaintFrameDesc& desc);

// Waits of the jobs go through the screens' sleeper, so tests never wait.
void MaintSleep(unsigned milliseconds);

// ---------------------------------------------------------------------------
// Step protocol, the sequencer's side

struct MaintStepResult {
    int iProcess;        // Process result; 6 when Process was not called
    uint32_t lCode;      // lArgument as the step left it
};
// Runs `step` modally with `code` in its lArgument while `owner` waits: the step is the
// active window for its callbacks, which run as far as its flags allow; its lArgument
// is read, set to 0, and `owner` becomes the active window again.
MaintStepResult RunMaintStep(GuiWindow* step, uint32_t code, GuiWindow* owner);
