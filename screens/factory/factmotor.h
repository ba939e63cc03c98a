// What the two motor position screens of the factory share: the six motors in their
// column order with their labels, the top row (motor name and its live position), the
// ARC button, the guide marks of the camera views and the view step, and the jog of
// one motor (4 steps on a fresh press, else the whole free travel of that direction).
#pragma once

#include <cstdint>
#include <span>

#include "core/appheater.h"
#include "gui/guibutton.h"
#include "gui/guikeypad.h"
#include "screens/factory/factframe.h"

struct GuiCaption;
struct GuiImage;
struct GuiString;
struct GuiWindow;

inline constexpr int kFactMotors = 6;
// The views the motor screens step through.
inline constexpr uint8_t kFactMotorViews[] = {17, 18, 19, 25};
inline constexpr uint16_t kFactMotorArcValue = 500;
inline constexpr uint16_t kFactMotorArcMs = 1500;
// A key's auto-repeats are counted up to this.
inline constexpr uint8_t kFactMotorRepeatMax = 50;

// The objects of the top row and the ARC button.
struct FactMotorPanel {
    GuiString* txtCap;  // the caption "Motor Position"
    // The label string of each motor, in column order (L Press ... Y Align).
    GuiString* TxtItem[kFactMotors];
    GuiString* ValLblMotorDistance;
    GuiImage* imgLblMotorName;
    GuiImage* imgLblMotorDistance;
    GuiButton* lblMotorName;
    GuiButton* lblMotorDistance;
    GuiImage* icnARC;
    GuiImage* icnARCPush;
    GuiButton* btnARC;
};

// The six motor masks from the current motor-mask globals, in column order.
void FillFactMotorMasks(uint8_t (&Motor)[kFactMotors]);
// The label text of motor i (column order).
const char* FactMotorLabel(int i);
// The caption and label strings (txtResource of the screens) and their release.
void MakeFactMotorTexts(FactMotorPanel& panel);
void FreeFactMotorTexts(FactMotorPanel& panel);
// The labels (name of motor `select`, position 0) and the ARC button with `arcClick`.
void BuildFactMotorPanel(FactMotorPanel& panel, GuiWindow* w, uint8_t select, GuiHandler arcClick);
void FreeFactMotorPanel(FactMotorPanel& panel);
// The whole screen on the window: the panel, then the camera frame with its caption,
// views, view button and key bar, and the ARC button registered beside the view button.
void BuildFactMotorScreen(FactMotorPanel& panel, FactCameraFrame& frame, GuiWindow* w, uint8_t select,
                          GuiHandler arcClick, GuiHandler xyClick, std::span<const FactKeyProc, FACT_BTN_COUNT> procs);
void FreeFactMotorScreen(FactMotorPanel& panel, FactCameraFrame& frame);
// Paint up to the refresh of the screen's own figures: background, buttons, caption,
// the guide marks of `viewType`, and the common end with that view.
void PaintFactMotorScreen(const ScreenForm& form, const FactMotorPanel& panel, const FactCameraFrame& frame,
                          uint8_t viewType);

// The key handlers of a motor screen beyond the common row; HEAT heats on both.
struct FactMotorKeys {
    FactKeyRow row;     // CANCEL, CONFIRM, MENU, X/Y
    GuiHandler Reset;   // null: to the workbench
    GuiHandler Up;
    GuiHandler Down;
    GuiHandler Left;
    GuiHandler Right;
    GuiHandler Set;
    GuiHandler Arc;
};
int FactMotorKeyDown(GuiWindow* me, const FactMotorKeys& keys, uint8_t code);

// The caption, the motor name, and the position of `mask` read afresh and drawn; the
// caller pushes the rows.
void PutFactMotorTop(FactMotorPanel& panel, GuiCaption* caption, uint8_t mask);
// The next (or previous) motor, wrapping; the name label takes its string.
uint8_t StepFactMotor(FactMotorPanel& panel, uint8_t select, bool next);

// The guide marks of a view, drawn into the window's fore frame.
void DrawFactMotorMarks(GuiWindow* w, uint8_t viewType);
// The view step: next view, its camera layout, its marks and the view button's
// pictures, rows 32 to 371 pushed; the new view.
uint8_t StepFactMotorView(FactViewButton& view, uint8_t current, GuiWindow* w);

// True for the two press motors, whose direction byte is the reverse of the others'.
bool IsFactPressMotor(uint8_t mask);
// Stops every motor, powers `mask` on at jog speed and runs it: 4 steps when `fresh`,
// else its whole free travel in that direction. The travel word read (0 when the
// read failed).
uint32_t StartFactMotorJog(uint8_t mask, bool up, bool fresh);
// The jog rules of a key (a fresh press while idle, or the first auto-repeat) and of a
// touch (a press while idle, or any repeat of a held touch); `flag` is set when a run
// was started. True when a run was sent; `travel` (when given) the travel word read.
bool FactKeyJog(uint8_t mask, bool up, uint8_t& flag, uint8_t repeatCount, uint32_t* travel = nullptr);
bool FactTouchJog(uint8_t mask, bool up, uint8_t& flag, uint32_t* travel = nullptr);
// Counts the auto-repeats of a held key (both event bits), up to 50; a plain press or
// release starts the count over.
void CountFactKeyRepeat(uint16_t word, uint8_t& count);

// What a motor screen gives the key dispatch both motor screens share: its statics and
// the handlers of its own.
struct FactMotorDispatchDesc {
    GuiWindow** ppMe;
    FactMotorPanel* pPanel;
    FactCameraFrame* pFrame;
    uint8_t* pSelect;
    uint8_t* pShowType;
    uint8_t* pRepeatCount;
    GuiHandler Cancel;
    GuiHandler Confirm;
    GuiHandler Reset;                     // RESET; null: to the workbench
    GuiHandler KeyUp, KeyDown;            // UP and DOWN pressed or repeated
    GuiHandler KeyJogEnd;                 // UP or DOWN let go after a plain press
    GuiHandler TouchUp, TouchDown;        // the jog buttons pressed
    GuiHandler TouchUpEnd, TouchDownEnd;  // and let go
    GuiHandler Set;
    GuiHandler Arc;
};

// The keys and the key bar of a motor screen: LEFT and RIGHT (and their buttons) step
// the motor, X/Y steps the view, MENU leads to the factory menu, the release of a
// plain UP or DOWN ends a key jog, and the auto-repeats of a held key are counted.
template <const FactMotorDispatchDesc& D>
struct FactMotorDispatch {
    static int touchLeft_ClickDown()
    {
        *D.pSelect = StepFactMotor(*D.pPanel, *D.pSelect, false);
        return 0;
    }
    static int touchRight_ClickDown()
    {
        *D.pSelect = StepFactMotor(*D.pPanel, *D.pSelect, true);
        return 0;
    }
    static int btnMenu_Click() { return SwitchToFactory(*D.ppMe); }
    static int btnXY_Click()
    {
        *D.pShowType = StepFactMotorView(D.pFrame->view, *D.pShowType, *D.ppMe);
        return 0;
    }
    static int winKey_Down(uint8_t code)
    {
        static constexpr FactMotorKeys keys{
            {D.Cancel, D.Confirm, btnMenu_Click, btnXY_Click}, D.Reset, D.KeyUp, D.KeyDown, touchLeft_ClickDown,
            touchRight_ClickDown, D.Set, D.Arc};
        return FactMotorKeyDown(*D.ppMe, keys, code);
    }
    static int winKey_Up(uint8_t code)
    {
        return (code == KEY_UP || code == KEY_DOWN) && *D.pRepeatCount == 0 ? D.KeyJogEnd() : 0;
    }
    static void KeyWord(uint16_t word) { CountFactKeyRepeat(word, *D.pRepeatCount); }
    // Handlers of buttons these screens do not make: nothing reaches them.
    static int touchSet_Click() { return 0; }
    static int touchReset_Click() { return ResetToWorkbench(*D.ppMe); }
    static int touchHeat_Click()
    {
        HeaterFiber();
        return 0;
    }
    static int txtResource_Reload() { return 0; }
    static constexpr FactKeyProc kKeyBarProcs[FACT_BTN_COUNT] = {
        {D.Cancel, nullptr},           {touchLeft_ClickDown, nullptr}, {btnMenu_Click, nullptr},
        {touchRight_ClickDown, nullptr}, {D.Confirm, nullptr},         {D.TouchUpEnd, D.TouchUp},
        {D.TouchDownEnd, D.TouchDown},
    };
};
