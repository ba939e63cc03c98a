/*
 * Shared steps for the maintenance jobs: text drawn into the bottom bar of the foreground frame, a
 * coarse alignment that may re-home the align motors once, the present positions saved as homes, a
 * tally of finished jobs, and two event loops. RunErrorWait polls keys, the message queue and the
 * touchpad until cancel, reset or an interrupt, then clears the error, optionally restores the
 * view and homes the motors. RunRepeatWait runs the idle work and polls keys and two buttons,
 * returning -1 to repeat or a window code to leave. Both loops read the keypad first and fall back
 * to the message queue only when no key event is pending.
 */
#include "screens/maintenance/maintrun.h"

#include <cstdio>

#include "core/appdevice.h"
#include "core/apperror.h"
#include "core/appgraphics.h"
#include "core/appheater.h"
#include "core/apptext.h"
#include "gui/guibutton.h"
#include "gui/guicursor.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/screenform.h"
#include "splice/appsplice.h"
#include "store/appparameter.h"

namespace {

// Bottom bar rectangle: columns 90..709 and rows 448..479 (448 + 32 - 1), with the text placed at
// row 475.
constexpr uint16_t kBarLeft = 90;
constexpr uint16_t kBarRight = 709;
constexpr uint16_t kBarTop = 448;
constexpr uint16_t kBarRows = 32;
constexpr uint16_t kBarTextY = 475;
// Homes are stored with this added; the print in StoreMotorHomes subtracts it again.
constexpr int32_t kStoredOffset = 10000;
// Steps given to ResetAlignMotor for the one re-home in AimWithRehome.
constexpr int kAlignRehomeSteps = 2000;
// A pass of the error wait sleeps this long, so that it does not spin.
constexpr unsigned kErrorWaitPassMs = 10;

bool Interrupted() { return GetResetFlag() != 0 || GetCoverStatus() != 0; }

void AlignSnapshot(int* x, int* y)
{
    // Refreshes the align motor status so that the fibre record holds the current X and Y align
    // distances.
    GetMotorStatus(MOT_ALIGN);
    const APPFIBER_STRUCT* f = GetFiberStruct();
    *x = f->iXAlignCurrDis;
    *y = f->iYAlignCurrDis;
}

}  // namespace

void ShowBottomBarText(GuiWindow* window, int32_t text, int32_t language)
{
    // Nothing is drawn without a window, a foreground frame and its buffer.
    if (window == nullptr || window->pForeFrame == nullptr || window->pForeFrame->pBuffer == nullptr) {
        return;
    }
    GuiFrame* fore = window->pForeFrame;
    // The bar is filled with its colour before the text is drawn, so shorter text leaves nothing
    // of the previous text behind.
    _QuickBlock8(kBarLeft, kBarTop, kBarRight, kBarTop + kBarRows - 1, fore->wBufWidth, kMaintBarColour,
                 fore->pBuffer);
    if (GuiString* s = GetTextResource(text, kStringSize15, kStringWeightNormal, language)) {
        if (window->pCursor != nullptr) {
            // Centred on column 400: a string 120 px wide starts at 340.
            window->pCursor->wPenX = static_cast<uint16_t>(400 - s->wTotalWidth / 2);
            window->pCursor->wPenY = kBarTextY;
            _StringDirectPut(s, window->pCursor, GetFontObject("_TXT_WHT"), fore);
        }
        // The string is deleted after drawing, and also when there is no cursor to draw with.
        DeleteStringDirect(s);
    }
    // Only the bar's 32 rows are pushed to the screen.
    _FrameBufferMixFore(kBarTop, kBarRows, fore);
}

int AimWithRehome(APPFIBER_STRUCT* fibre, int r, uint8_t* retried)
{
    int xa = 0;
    int ya = 0;
    // Align positions before any re-home, so that a failed re-home can move back by the
    // difference.
    AlignSnapshot(&xa, &ya);
    std::printf("-----------iTempX %d ,iTempY %d \n", xa, ya);
    if (r == 0) {
        r = AutoAim(fibre, 0, 0, 0);
        // Re-homes only on a clad-edge-out result and only while retried is 0; a successful
        // re-home sets it, so later calls in the same visit skip it.
        if (r == SPLICE_CLAD_EDGE_OUT && *retried == 0) {
            if (ResetAlignMotor(kAlignRehomeSteps) != 0) {
                r = kErrAlignHome;
                int xb = 0;
                int yb = 0;
                AlignSnapshot(&xb, &yb);
                std::printf("-----------iTempX %d ,iTempY %d \n", xa, ya);
                std::printf("----------- %d , %d \n", xb, yb);
                SetMotorOn(MOT_ALIGN);
                // Moves back by start minus present position: start (300, 120) and present (50,
                // 40) give a move of (250, 80); r stays kErrAlignHome.
                MoveAlignMotor(xa - xb, ya - yb);
            } else {
                *retried = 1;
                r = AutoAim(fibre, 0, 0, 0);
            }
        }
    }
    // A -1 from AutoAim or in the caller's r becomes kErrInternal; every other code passes
    // through.
    return r == -1 ? kErrInternal : r;
}

void StoreMotorHomes(FactMotorDis* copy, const char* who)
{
    if (copy == nullptr) {
        return;
    }
    // Each of the four homes is the present position plus kStoredOffset, and then the whole table
    // copy is saved.
    copy->lXFocusHome = ReadMotorPosition(MOT_XFOCUS) + kStoredOffset;
    copy->lYFocusHome = ReadMotorPosition(MOT_YFOCUS) + kStoredOffset;
    copy->lXAlignHome = ReadMotorPosition(MOT_XALIGN) + kStoredOffset;
    copy->lYAlignHome = ReadMotorPosition(MOT_YALIGN) + kStoredOffset;
    std::puts("---------------------------------");
    std::printf("%s lYFocusHome1:%d\n", who, copy->lYFocusHome - kStoredOffset);
    std::puts("---------------------------------");
    ReportTableSave(WND_ACTIVE, SetTable_FactMotorDis(copy));
}

int RunErrorWait(MaintFrame& frame, const MaintFrameDesc& desc, ErrorWaitStyle style)
{
    GuiWindow* w = MaintWindow(desc);
    // Common exit: clearFlag decides whether the reset flag is cleared and setView whether the
    // view is restored; Stabilize leaves the status line and _bFlag untouched.
    auto finish = [&](bool clearFlag, bool setView) {
        if (clearFlag) {
            ClearResetFlag();
        }
        ClearErrorInfo(w);
        if (style != ErrorWaitStyle::Stabilize) {
            DisplayStatus(1, w);
        }
        if (setView) {
            SetGraphicsShow(frame._bShowType, w);
        }
        BacktrackAllMotor();
        if (style != ErrorWaitStyle::Stabilize) {
            frame._bFlag = MAINT_INFO_TEXT;
        }
        return 0;
    };
    for (;;) {
        if (Interrupted()) {
            // An interrupt found at the top of a pass clears the reset flag and restores the view
            // for every style.
            return finish(true, true);
        }
        uint16_t word = w != nullptr && w->pKeypad != nullptr ? GetKeypadEvent(w->pKeypad) : KEY_EVENT_NONE;
        if (word == KEY_EVENT_NONE) {
            word = GetComEvent(GetMessageQueueFd());
        }
        if ((word & KEY_EVENT_DOWN) != 0) {
            const auto code = static_cast<uint8_t>(word & 0xFF);
            SpeakerPutSound(code);
            if (code == KEY_RESET || code == KEY_CANCEL) {
                // For Stabilize only RESET clears the reset flag, and only Stabilize restores the
                // view; the other styles clear the flag on either key.
                return finish(style != ErrorWaitStyle::Stabilize || code == KEY_RESET, style == ErrorWaitStyle::Stabilize);
            }
            if (code == KEY_XY) {
                MaintViewKey(frame, desc);
            } else if (code == KEY_HEAT && style != ErrorWaitStyle::Stabilize) {
                HeaterFiber();
            }
        }
        GuiTouchMsg msg{};
        if (GuiTouchpad* touchpad = ScreenTouchpad()) {
            GetTouchpadEvent(touchpad, &msg);
        }
        if (msg.pObject != nullptr && msg.wKind == kTouchKindButton) {
            auto* button = static_cast<GuiButton*>(msg.pObject);
            if (msg.wState == kTouchDown) {
                if (GetTouchRepeat() == 0) {
                    SpeakerPutSound(SOUND_TOUCH);
                }
                _ButtonEventPush(button);
                _FrameBufferMix(button->wY, button->wHeight, w->pForeFrame, w->pBackFrame);
            } else if (msg.wState == kTouchUp) {
                // The XY touch button is not redrawn on release; MaintViewKey handles it instead.
                if (msg.wId != kMaintTouchXY) {
                    _ButtonDirectPut(button);
                    _FrameBufferMix(button->wY, button->wHeight, w->pForeFrame, w->pBackFrame);
                }
                if (msg.wId == kMaintTouchXY) {
                    MaintViewKey(frame, desc);
                } else if (msg.wId == kMaintTouchCancel || msg.wId == kMaintTouchReset) {
                    // A touch on Cancel or Reset never clears the reset flag.
                    return finish(false, style == ErrorWaitStyle::Stabilize);
                } else if (msg.wId == kMaintTouchHeat) {
                    HeaterFiber();
                }
            } else {
                std::puts("Touch MSG Error");
            }
        }
        if (Interrupted()) {
            // The second interrupt test comes after key and touch handling, so a reset during them
            // ends the wait before the sleep.
            return finish(true, style == ErrorWaitStyle::Stabilize);
        }
        MaintSleep(kErrorWaitPassMs);
    }
}

void MarkMaintainDone(uint8_t bits)
{
    // Bits only accumulate; the stamp is saved when all six bits are set, and again on every later
    // call while they stay set.
    MaintainFlag |= bits;
    if (MaintainFlag == kMaintainAllDone) {
        ReportTableSave(WND_ACTIVE, SaveMaintainInfo());
    }
}

int RunRepeatWait(const RepeatWaitDesc& desc)
{
    GuiWindow* w = desc.window;
    for (;;) {
        // Idle work that asks to leave ends the page at the workbench.
        if (WindowIdleProcess(STATUS_ALL, w) != 0) {
            return WINDOW_WORKBENCH;
        }
        uint16_t word = w->pKeypad != nullptr ? GetKeypadEvent(w->pKeypad) : KEY_EVENT_NONE;
        if (word == KEY_EVENT_NONE) {
            word = GetComEvent(GetMessageQueueFd());
        }
        if (word != KEY_EVENT_NONE) {
            // Keys are ignored while a shut condition is pending; only down events whose repeat
            // field is not KEY_EVENT_UP are served.
            if (ResetShutCondition() == 0 && (word & KEY_EVENT_DOWN) != 0 &&
                (word & KEY_EVENT_REPEAT) != KEY_EVENT_UP) {
                const auto code = static_cast<uint8_t>(word & 0xFF);
                SpeakerPutSound(code);
                if (code == KEY_CONFIRM) {
                    return -1;
                }
                // keyDown returns 0 to stay on the page; any nonzero value ends it with that code.
                if (int r = desc.keyDown(code)) {
                    return r;
                }
            }
        } else if (CheckShutCondition() != 0) {
            return WINDOW_SHUTDOWN;
        }
        GuiTouchMsg msg{};
        GetTouchpadEvent(ScreenTouchpad(), &msg);
        // Only button touches are handled; anything else starts the next pass.
        if (msg.pObject == nullptr || msg.wKind != kTouchKindButton) {
            continue;
        }
        auto* button = static_cast<GuiButton*>(msg.pObject);
        if (msg.wState == kTouchDown) {
            if (GetTouchRepeat() == 0) {
                SpeakerPutSound(SOUND_TOUCH);
            }
            // The Cancel area is not drawn pressed; it acts on release through desc.cancel.
            if (msg.wId != kTouchIdCancel) {
                _ButtonEventPush(button);
                _FrameBufferMixFore(button->wY, button->wHeight, w->pForeFrame);
            }
        } else if (msg.wState == kTouchUp) {
            if (msg.wId == kTouchIdCancel) {
                return desc.cancel();
            }
            // OK is redrawn as released before -1 asks for the repeat; releases of other buttons
            // are ignored.
            if (msg.wId == desc.okId) {
                _ButtonDirectPut(button);
                _FrameBufferMixFore(button->wY, button->wHeight, w->pForeFrame);
                return -1;
            }
        }
    }
}
