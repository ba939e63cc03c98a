/*
 * Builds, paints and runs the frame shared by the maintenance job screens: the corner keys and
 * their pictures, the information line, and the Process loop that reads keys and touches and turns
 * them into view changes, Cancel, Run, Reset or Heat. The MaintFrame holds the state these steps
 * share, mainly the display mode in _bShowType and the line state in _bFlag; the MaintFrameDesc
 * supplies the window and the screen's own callbacks. A screen initializes, paints, processes and
 * releases in that order. RunMaintStep drives that same order for a window run as a sequence step,
 * then reads the verdict the step left in lArgument.
 */
#include "screens/maintenance/maintframe.h"

#include <cstdio>
#include <ctime>

#include "core/appalgorithmic.h"
#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "core/appheater.h"
#include "core/apptext.h"
#include "gui/guibase.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/screenwindows.h"
#include "splice/appsplice.h"
#include "store/appparameter.h"

namespace {

using Place = ScreenPlace;

// Layout of the frame.
constexpr Place kCornerXY{0, 32, 90, 90};
constexpr Place kCornerCancel{0, 390, 90, 90};
constexpr Place kCornerSet{710, 32, 90, 90};
constexpr Place kCornerReset{710, 390, 90, 90};
constexpr Place kPowerBack{725, 0, 75, 32};
constexpr Place kInfoLine{120, 0, 605, 32};
// The information line runs from column 120 to 724 (120 + 605 - 1), stopping one column short of
// the power backdrop at 725.
constexpr uint16_t kInfoLineRight = 724;

// The keys' pictures: the Reset or the Heat pair at 710, 390.
struct CornerPictures {
    const char* image;
    const char* push;
};
constexpr CornerPictures kResetPictures{"bitmap/Workbench/IcnReset.bmp", "bitmap/Workbench/IcnResetPush.bmp"};
constexpr CornerPictures kHeatPictures{"bitmap/Workbench/IcnHeat.bmp", "bitmap/Workbench/IcnHeatPush.bmp"};

GuiImage* Picture8(Place at, const char* path) { return BuildStdImage(2, at.w, at.h, at.x, at.y, path); }

// Both pictures may be null, as for the view key, which gets its pair later from SetXYPicture; the
// pushed picture is set only when the button was created.
GuiButton* CornerButton(GuiWindow* w, Place at, GuiImage* image, GuiImage* push, GuiHandler click)
{
    GuiButton* b = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, at.w, at.h, at.x, at.y, w->pBrush, w->pCursor,
                                      GetFontObject("_TXT_WHT"), w->pForeFrame, image, nullptr, click);
    if (b != nullptr) {
        b->pPushImage = push;
    }
    return b;
}

void SetXYPicture(MaintFrame& frame)
{
    // Modes 5..8 map to picture slots 0..3, so mode 7 (stacked) takes slot 2; any other mode also
    // falls back to slot 2.
    const int i = frame._bShowType >= kMaintViewX && frame._bShowType <= kMaintViewSide ? frame._bShowType - kMaintViewX
                                                                                          : 2;
    if (frame.btnXY != nullptr) {
        frame.btnXY->pImage = frame.icnXY[i];
        frame.btnXY->pPushImage = frame.icnXYPush[i];
    }
}

// Opener returns to the parent window when there is one; in every other case the screen leaves to
// frmMaintain.
GuiWindow* LeaveTarget(const MaintFrameDesc& desc, MaintCancelTarget target)
{
    GuiWindow* me = MaintWindow(desc);
    if (target == MaintCancelTarget::Opener && me != nullptr && me->pParentWnd != nullptr) {
        return me->pParentWnd;
    }
    return frmMaintain;
}

}  // namespace

GuiWindow* MaintWindow(const MaintFrameDesc& desc) { return desc.ppMe != nullptr ? *desc.ppMe : nullptr; }

// True only while lArgument is still MAINT_STEP; once a Cancel under the step rule sets it to 4,
// this returns false.
bool IsMaintStep(const MaintFrameDesc& desc)
{
    GuiWindow* me = MaintWindow(desc);
    return me != nullptr && me->lArgument == MAINT_STEP;
}

void MaintSleep(unsigned milliseconds) { ScreenSleep(milliseconds); }

void LoadMaintTexts(MaintFrame& frame, const MaintFrameDesc& desc)
{
    // The frame's three texts come in _lLangType first; the screen's own texts follow, and
    // FreeMaintTexts releases them in the reverse order.
    frame.txtLblInformation = GetTextResource(desc.lTextInfo, kStringSize15, kStringWeightNormal, frame._lLangType);
    frame.txtLblComplete = GetTextResource(kTextMaintComplete, kStringSize15, kStringWeightNormal, frame._lLangType);
    frame.txtLblFailed = GetTextResource(kTextMaintFailed, kStringSize15, kStringWeightNormal, frame._lLangType);
    if (desc.TextInitialize != nullptr) {
        desc.TextInitialize();
    }
}

void FreeMaintTexts(MaintFrame& frame, const MaintFrameDesc& desc)
{
    if (desc.TextRelease != nullptr) {
        desc.TextRelease();
    }
    FreeObjects(frame.txtLblInformation, frame.txtLblComplete, frame.txtLblFailed);
}

void InitializeMaintFrame(MaintFrame& frame, const MaintFrameDesc& desc, const ScreenForm& form)
{
    GuiWindow* w = MaintWindow(desc);
    BeginInitialize(form);
    // Every initialize resets the view to stacked and the line to the information text, whatever a
    // previous opening left.
    frame._bShowType = kMaintViewStacked;
    frame._bFlag = MAINT_INFO_TEXT;
    frame.bkgdWindow = BuildStdImage(1, plat::kLcdWidth, plat::kLcdHeight, 0, 0, "bitmap/Workbench/BackWork.bmp");
    char path[64];
    // IcnMode1..4 and their pushed pairs belong to modes 5..8, the same order SetXYPicture
    // indexes.
    for (int i = 0; i < 4; ++i) {
        std::snprintf(path, sizeof path, "bitmap/Workbench/IcnMode%d.bmp", i + 1);
        frame.icnXY[i] = Picture8(kCornerXY, path);
        std::snprintf(path, sizeof path, "bitmap/Workbench/IcnMode%dPush.bmp", i + 1);
        frame.icnXYPush[i] = Picture8(kCornerXY, path);
    }
    frame.icnCancel = Picture8(kCornerCancel, "bitmap/Workbench/IcnCancel.bmp");
    frame.icnCancelPush = Picture8(kCornerCancel, "bitmap/Workbench/IcnCancelPush.bmp");
    frame.icnSet = Picture8(kCornerSet, "bitmap/Workbench/IcnSet.bmp");
    frame.icnSetPush = Picture8(kCornerSet, "bitmap/Workbench/IcnSetPush.bmp");
    const CornerPictures& corner = desc.bHeatKey ? kHeatPictures : kResetPictures;
    frame.icnCorner = Picture8(kCornerReset, corner.image);
    frame.icnCornerPush = Picture8(kCornerReset, corner.push);
    frame.icnPower = BuildStdImage(2, kPowerBack.w, kPowerBack.h, kPowerBack.x, kPowerBack.y,
                                   "bitmap/Workbench/IcnPowerBack.bmp");
    // With no window, the pictures are still built but no key or touch entry is made;
    // ReleaseMaintFrame frees whatever exists.
    if (w == nullptr) {
        return;
    }
    frame.btnXY = CornerButton(w, kCornerXY, nullptr, nullptr, nullptr);
    SetXYPicture(frame);
    frame.btnCancel = CornerButton(w, kCornerCancel, frame.icnCancel, frame.icnCancelPush, nullptr);
    // Only Set gets a click handler here; the other keys act through their touch ids in
    // MaintTouch.
    frame.btnSet = CornerButton(w, kCornerSet, frame.icnSet, frame.icnSetPush, desc.Run);
    frame.btnCorner = CornerButton(w, kCornerReset, frame.icnCorner, frame.icnCornerPush, nullptr);
    frame.lblInformation =
        CreateButtonDirect(BUTTON_KEEPFONT, 0, 0, 2, kInfoLine.w, kInfoLine.h, kInfoLine.x, kInfoLine.y,
                           GetBrushObject("_DSK_BRSH"), w->pCursor, GetFontObject("_TXT_WHT"), w->pForeFrame, nullptr,
                           frame.txtLblInformation, nullptr);
    GuiTouchpad* touchpad = ScreenTouchpad();
    // The fourth key's touch id follows bHeatKey, so a touch on that key can be told apart as Heat
    // or Reset.
    const struct {
        GuiButton* button;
        uint16_t id;
    } touches[] = {{frame.btnXY, kMaintTouchXY},
                   {frame.btnCancel, kMaintTouchCancel},
                   {frame.btnSet, kMaintTouchSet},
                   {frame.btnCorner, desc.bHeatKey ? kMaintTouchHeat : kMaintTouchReset}};
    for (const auto& t : touches) {
        if (t.button != nullptr) {
            AddTouchMap_ButtonEx(t.button, t.id, touchpad);
        }
    }
}

int ReleaseMaintFrame(MaintFrame& frame, const ScreenForm& form)
{
    BeginRelease(form);
    // Buttons are freed before the pictures they point to.
    FreeObjects(frame.lblInformation, frame.btnCorner, frame.btnSet, frame.btnCancel, frame.btnXY);
    FreeObjectArray(frame.icnXY);
    FreeObjectArray(frame.icnXYPush);
    FreeObjects(frame.icnCancel, frame.icnCancelPush, frame.icnSet, frame.icnSetPush, frame.icnCorner,
                frame.icnCornerPush, frame.icnPower, frame.bkgdWindow);
    return EndRelease(form);
}

void PutMaintKeys(MaintFrame& frame) { PutButtons({frame.btnXY, frame.btnCancel, frame.btnSet, frame.btnCorner}); }

int PaintMaintFrame(MaintFrame& frame, const MaintFrameDesc& desc, const ScreenForm& form, void (*own)())
{
    GuiWindow* w = MaintWindow(desc);
    // With no window nothing is painted and bPaintFlag stays 0, so RunMaintStep will not call
    // Process.
    if (w == nullptr) {
        return 0;
    }
    BeginPaint(form);
    _ImageDirectPut(frame.bkgdWindow);
    PutMaintKeys(frame);
    _ImageDirectPut(frame.icnPower);
    ShowPowerStatus(STATUS_BATTERY, w);
    ShowCurTime(STATUS_CLOCK, GetSystemTime(), w);
    if (own != nullptr) {
        own();
    }
    DisplayStatus(1, w);
    SetWindowPaintFlag(1);
    // Only after the screen's own drawing and the status bar is the fore frame mixed into the back
    // frame over the full LCD height.
    _FrameBufferMix(0, plat::kLcdHeight, w->pForeFrame, w->pBackFrame);
    _FrameBufferRelocate(w->pForeFrame, w->pBackFrame);
    SetGraphicsShow(frame._bShowType, w);
    w->bPaintFlag = 1;
    return 0;
}

void DrawMaintInfoLine(MaintFrame& frame, const MaintFrameDesc& desc, bool push)
{
    GuiWindow* w = MaintWindow(desc);
    if (w == nullptr || w->pForeFrame == nullptr || w->pForeFrame->pBuffer == nullptr) {
        return;
    }
    GuiFrame* fore = w->pForeFrame;
    // The bar is refilled across rows 0..31 before the label is drawn, so a shorter text leaves no
    // trace of a longer one.
    _QuickBlock8(kInfoLine.x, 0, kInfoLineRight, kInfoLine.h - 1, fore->wBufWidth, kMaintBarColour, fore->pBuffer);
    GuiString* texts[] = {frame.txtLblRunning, frame.txtLblInformation, frame.txtLblComplete, frame.txtLblFailed};
    // texts[] follows the order of MaintInfoState: 0 running, 1 information, 2 complete, 3 failed.
    // A state above 3, or a screen without that text, leaves only the bar.
    if (frame._bFlag <= MAINT_INFO_FAILED && texts[frame._bFlag] != nullptr && frame.lblInformation != nullptr) {
        frame.lblInformation->pString = texts[frame._bFlag];
        _ButtonDirectPut(frame.lblInformation);
    }
    if (push) {
        // Only the top 32 rows are pushed, not the whole screen.
        _FrameBufferMixFore(0, kInfoLine.h, fore);
    }
}

void SetMaintInfo(MaintFrame& frame, const MaintFrameDesc& desc, uint8_t state)
{
    frame._bFlag = state;
    // A screen's own Refresh is expected to redraw the line itself; without one, only the line is
    // redrawn and pushed.
    if (desc.Refresh != nullptr) {
        desc.Refresh();
    } else {
        DrawMaintInfoLine(frame, desc, true);
    }
}

uint8_t NextMaintView(uint8_t mode, bool dustViews)
{
    if (dustViews) {
        // The dust views toggle: 5 goes to 6, and 6 or any higher mode goes back to 5.
        return mode > kMaintViewX ? kMaintViewX : static_cast<uint8_t>(mode + 1);
    }
    // Otherwise the key cycles 5, 6, 7, 8 and then 5 again; a mode below 5 just steps up by one.
    return mode > kMaintViewStacked ? kMaintViewX : static_cast<uint8_t>(mode + 1);
}

int MaintViewKey(MaintFrame& frame, const MaintFrameDesc& desc)
{
    GuiWindow* w = MaintWindow(desc);
    frame._bShowType = NextMaintView(frame._bShowType, desc.bDustViews);
    SetGraphicsShow(frame._bShowType, w);
    SetXYPicture(frame);
    if (frame.btnXY != nullptr && w != nullptr) {
        _ButtonDirectPut(frame.btnXY);
        // Only the band of rows the view key occupies is pushed.
        _FrameBufferMix(frame.btnXY->wY, frame.btnXY->wHeight, w->pForeFrame, w->pBackFrame);
    }
    return 0;
}

int MaintCancel(MaintFrame&, const MaintFrameDesc& desc, bool byKey)
{
    GuiWindow* me = MaintWindow(desc);
    // The step is marked cancelled before the switch so that the sequencer reads 4 from lArgument
    // once Process has returned.
    if (desc.bStepRule && me != nullptr && me->lArgument == MAINT_STEP) {
        me->lArgument = MAINT_CANCELLED;
    }
    return SwitchToWindow(me, LeaveTarget(desc, byKey ? desc.cancelKey : desc.cancelTouch));
}

int MaintReset(const MaintFrameDesc& desc) { return ResetToWorkbench(MaintWindow(desc)); }

int touchReset_Click(const MaintFrameDesc& desc) { return MaintReset(desc); }

int MaintKeyDown(MaintFrame& frame, const MaintFrameDesc& desc, uint8_t code)
{
    // A non-zero return ends the Process loop; Heat, the view key and unknown codes return 0 and
    // the loop goes on.
    switch (code) {
    case KEY_RESET:
        return MaintReset(desc);
    case KEY_CANCEL:
        return MaintCancel(frame, desc, true);
    case KEY_MENU:
        return SwitchToWindow(MaintWindow(desc), frmRootmenu);
    case KEY_SET:
        return desc.Run != nullptr ? desc.Run() : 0;
    case KEY_HEAT:
        HeaterFiber();
        return 0;
    case KEY_XY:
        return MaintViewKey(frame, desc);
    default:
        return 0;   // CONFIRM and the rest do nothing
    }
}

namespace {

// A touched corner key: press beeps (Heat its own sound) and shows the pushed look;
// release shows the released look (the view key redraws itself) and runs the key.
int MaintTouch(MaintFrame& frame, const MaintFrameDesc& desc, const GuiTouchMsg& msg, bool* touchDown)
{
    GuiWindow* w = MaintWindow(desc);
    auto* button = static_cast<GuiButton*>(msg.pObject);
    // touchDown is kept for the loop so that, with bIgnoreKeysWhileTouched, keys stay unread while
    // a finger rests on a key.
    if (msg.wState == kTouchDown) {
        *touchDown = true;
        SpeakerPutSound(msg.wId == kMaintTouchHeat ? uint16_t{KEY_HEAT} : uint16_t{SOUND_TOUCH});
        _ButtonEventPush(button);
        _FrameBufferMix(button->wY, button->wHeight, w->pForeFrame, w->pBackFrame);
        return 0;
    }
    if (msg.wState == kTouchUp) {
        *touchDown = false;
        // The view key is left out here because MaintViewKey redraws it with the picture of the
        // new mode.
        if (msg.wId != kMaintTouchXY) {
            _ButtonDirectPut(button);
            _FrameBufferMix(button->wY, button->wHeight, w->pForeFrame, w->pBackFrame);
        }
        switch (msg.wId) {
        case kMaintTouchXY:
            return MaintViewKey(frame, desc);
        case kMaintTouchCancel:
            return MaintCancel(frame, desc, false);
        case kMaintTouchSet:
            return desc.Run != nullptr ? desc.Run() : 0;
        case kMaintTouchReset:
            return touchReset_Click(desc);
        case kMaintTouchHeat:
            HeaterFiber();
            return 0;
        default:
            return 0;
        }
    }
    // Any other touch state is only logged.
    std::puts("Touch MSG Error");
    return 0;
}

}  // namespace

int ProcessMaintFrame(MaintFrame& frame, const MaintFrameDesc& desc, const ScreenForm& form,
                      const MaintProcessHooks& hooks)
{
    GuiWindow* w = MaintWindow(desc);
    bool first = true;
    bool touchDown = false;
    for (;;) {
        // A non-zero idle result goes to the hook, or otherwise ends the screen with
        // WINDOW_WORKBENCH; a hook that answers 0 keeps the loop running.
        if (int idle = WindowIdleProcess(desc.bIdleMask, w)) {
            const int r = hooks.IdleResult != nullptr ? hooks.IdleResult(idle) : WINDOW_WORKBENCH;
            if (r != 0) {
                return r;
            }
        }
        // The flag is cleared before Run, so Run starts on the first pass only, even when it
        // returns 0 and the loop continues.
        if (first && hooks.pAutoStart != nullptr && *hooks.pAutoStart != 0) {
            *hooks.pAutoStart = 0;
            if (int r = desc.Run != nullptr ? static_cast<uint16_t>(desc.Run()) : 0) {
                return r;
            }
        }
        uint16_t word = KEY_EVENT_NONE;
        if (first && hooks.wFirstKey != 0) {
            word = hooks.wFirstKey;
        } else if (!(hooks.bIgnoreKeysWhileTouched && touchDown)) {
            word = w != nullptr && w->pKeypad != nullptr ? GetKeypadEvent(w->pKeypad) : KEY_EVENT_NONE;
            // The keypad is asked first, and the message queue only when the keypad has nothing.
            if (word == KEY_EVENT_NONE) {
                word = GetComEvent(GetMessageQueueFd());
            }
        }
        const bool fed = first && hooks.wFirstKey != 0;
        first = false;
        if (word != KEY_EVENT_NONE) {
            // When ResetShutCondition answers non-zero, the event is dropped and the pass
            // restarts, skipping touch and refresh.
            if (ResetShutCondition() != 0) {
                continue;
            }
            if ((word & KEY_EVENT_DOWN) != 0) {
                const auto code = static_cast<uint8_t>(word & 0xFF);
                if (!fed) {
                    SpeakerPutSound(code);
                }
                // Results are kept in 16 bits, so -1 would become 65535 and still end the loop.
                const int r = static_cast<uint16_t>(hooks.KeyDown != nullptr ? hooks.KeyDown(code)
                                                                              : MaintKeyDown(frame, desc, code));
                if (r != 0) {
                    return r;
                }
            }
        } else if (CheckShutCondition() != 0) {
            return WINDOW_SHUTDOWN;
        }
        GuiTouchMsg msg{};
        if (GuiTouchpad* touchpad = ScreenTouchpad()) {
            GetTouchpadEvent(touchpad, &msg);
        }
        if (msg.pObject != nullptr && msg.wKind == kTouchKindButton) {
            // As with keys, a touch is handled only when ResetShutCondition answers 0.
            if (ResetShutCondition() == 0) {
                if (int r = static_cast<uint16_t>(MaintTouch(frame, desc, msg, &touchDown))) {
                    return r;
                }
            }
        }
        if (desc.Refresh != nullptr) {
            desc.Refresh();
        } else {
            DrawMaintInfoLine(frame, desc, true);
        }
    }
}

// ---------------------------------------------------------------------------
// Step protocol

MaintStepResult RunMaintStep(GuiWindow* step, uint32_t code, GuiWindow* owner)
{
    // This is returned untouched when the step is missing or has no Initialize, so lCode is the
    // code that was passed in.
    MaintStepResult result{WINDOW_BACK, code};
    if (step == nullptr || step->Initialize == nullptr) {
        return result;
    }
    WND_ACTIVE = step;
    step->lArgument = code;
    // Each stage runs only when the stage before it set its flag: Paint needs bInitFlag, Process
    // needs both flags, and Release follows any successful Initialize. A failed Initialize
    // therefore skips everything, yet lArgument is still read.
    if (step->bInitFlag == 0) {
        step->Initialize();
    }
    if (step->bInitFlag != 0 && step->bPaintFlag == 0) {
        step->Paint();
    }
    if (step->bInitFlag != 0 && step->bPaintFlag != 0) {
        result.iProcess = step->Process();
    }
    if (step->bInitFlag != 0) {
        step->Release();
    }
    // The verdict is read before lArgument is reset to MAINT_NORMAL, so that a later opening by
    // the operator starts as a normal one.
    result.lCode = step->lArgument;
    step->lArgument = MAINT_NORMAL;
    // Control goes back to the owner as the active window only after the step has released.
    WND_ACTIVE = owner;
    return result;
}
