/*
 * Runs the manual motor drive screen. The chosen motor's name sits in a bottom bar, and keypad
 * words or touch buttons move that motor up and down through HandMotorRun. Other keys and buttons
 * step through the motors, cycle the camera layout, fire a test arc or start the heater.
 * Initialize builds the images and buttons and maps each button to a touch id, Paint draws them,
 * and Process runs MotorDriver until it returns the next window. Two loop bytes, running and
 * repeat, decide whether a press gives a nudge or a continuous run, and StopAll clears both
 * whenever the motors halt.
 */
#include "screens/maintenance/frmmaint_motordriver.h"

#include <cstdio>
#include <ctime>

#include "core/appalgorithmic.h"
#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "core/appheater.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guicursor.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/maintenance/maintframe.h"
#include "screens/screenwindows.h"
#include "splice/appsplice.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

// Holds the address of the screen's window pointer, so every Me() call reads its current value,
// null included.
GuiWindow** const me = &frmMaintMotorDriver;

constexpr int32_t kTextMotorDrive = 176;
// A key word equal to this halts all motors and makes the loop wait for a release or a touch.
constexpr uint16_t kEventStopAll = 0x400;
// Caps the repeat counter so a long hold cannot wrap the uint8_t back to 0 or 1, either of which
// would restart the motor.
constexpr uint8_t kRepeatMax = 50;
constexpr int kMotorCount = 6;

// Touch ids of the arrow buttons and of the motor name button, given to AddTouchMap_ButtonEx and
// compared with msg.wId in the loop.
constexpr uint16_t kTouchIdUp = 8;
constexpr uint16_t kTouchIdDown = 9;
constexpr uint16_t kTouchMotor = 12;

struct Place {
    uint16_t x, y, w, h;
};
constexpr Place kTitle{120, 0, 605, 32};
constexpr Place kPowerBack{725, 0, 75, 32};
// The bar spans columns 300 to 500 and rows 453 to 479, so its middle is column 400, where
// MotorInfoRefresh centres each name.
constexpr Place kMotorName{300, 453, 200, 27};
constexpr uint16_t kMotorNameRight = 500;
constexpr uint16_t kMotorNameBottom = 479;
constexpr uint16_t kMotorNamePenY = 475;

// The seven buttons of the layout.
struct DriverKey {
    Place at;
    const char* image;
    const char* push;
    uint16_t id;
};
constexpr DriverKey kKeys[] = {
    {{0, 250, 90, 90}, "bitmap/Workbench/IcnUp.bmp", "bitmap/Workbench/IcnUpPush.bmp", kTouchIdUp},
    {{0, 390, 90, 90}, "bitmap/Workbench/IcnCancel.bmp", "bitmap/Workbench/IcnCancelPush.bmp", kMaintTouchCancel},
    {{710, 250, 90, 90}, "bitmap/Workbench/IcnDown.bmp", "bitmap/Workbench/IcnDownPush.bmp", kTouchIdDown},
    {{710, 32, 90, 90}, "bitmap/Workbench/IcnReset.bmp", "bitmap/Workbench/IcnResetPush.bmp", kMaintTouchReset},
    {{710, 390, 90, 90}, "bitmap/Workbench/IcnHeat.bmp", "bitmap/Workbench/IcnHeatPush.bmp", kMaintTouchHeat},
};
// Sizes the image and button arrays from kKeys, so an entry added there gets its button, both
// pictures and its touch mapping.
constexpr int kKeyCount = sizeof kKeys / sizeof kKeys[0];
// The layout button's place, shared by all four mode pictures that SetViewPictures chooses
// between.
constexpr Place kViewKey{0, 32, 90, 90};

// The language index that form points at and GetTextResource reads.
int32_t _lLangType = 0;
// The layout last read from GetTypeInfo; it is reset to stacked on each Initialize and handed to
// EndPaintWithView.
uint8_t _bShowType = kMaintViewStacked;
GuiString* txtLblInformation = nullptr;
GuiImage* bkgdWindow = nullptr;
GuiImage* icnPower = nullptr;
GuiImage* icnXY[4] = {};
GuiImage* icnXYPush[4] = {};
GuiImage* icnKey[kKeyCount] = {};
GuiImage* icnKeyPush[kKeyCount] = {};
GuiButton* btnKey[kKeyCount] = {};
GuiButton* btnXY = nullptr;
GuiButton* btnMotor = nullptr;
GuiButton* lblInformation = nullptr;
GuiString* txtMotor[kMotorCount] = {};

void txtResource_Initialize()
{
    // Reloads the title for the current language. If the label already exists it is pointed at the
    // new string; otherwise it takes the string when Initialize creates it.
    txtLblInformation = GetTextResource(kTextMotorDrive, kStringSize15, kStringWeightNormal, _lLangType);
    if (lblInformation != nullptr) {
        lblInformation->pString = txtLblInformation;
    }
}
void txtResource_Release() { FreeObject(txtLblInformation); }

// Ties the window, the battery and clock areas, the key repeat time and the language to the two
// text callbacks.
const ScreenForm form{me, STATUS_BATTERY | STATUS_CLOCK, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize,
                      txtResource_Release};

GuiWindow* Me() { return *me; }

// Mixes the button's rows from the fore frame into the back frame so its new picture shows at
// once. Nothing happens without a button or a window.
void PushButton(GuiButton* button)
{
    GuiWindow* w = Me();
    if (button != nullptr && w != nullptr) {
        _FrameBufferMix(button->wY, button->wHeight, w->pForeFrame, w->pBackFrame);
    }
}

void SetViewPictures()
{
    // A layout from kMaintViewX to kMaintViewSide maps to its picture index counted from 0. Any
    // other layout shows the third picture.
    const int i = _bShowType >= kMaintViewX && _bShowType <= kMaintViewSide ? _bShowType - kMaintViewX : 2;
    if (btnXY != nullptr) {
        btnXY->pImage = icnXY[i];
        btnXY->pPushImage = icnXYPush[i];
    }
}

void StopAll(uint8_t* running, uint8_t* repeat)
{
    HandMotorStop();
    *running = 0;
    *repeat = 0;
}

// The count picks the action. At 0 a short move starts (last HandMotorRun argument true). At 1 the
// motor restarts as a run even while one is going. At any higher count the call is ignored while
// running, so a held key does not restart the motor on each repeat.
int MotorMove(uint8_t* running, uint8_t repeatCount, uint8_t mask, bool up)
{
    if (*running != 0 && repeatCount != 1) {
        return 0;
    }
    HandMotorRun(mask, up, repeatCount == 0);
    *running = 1;
    return 0;
}

uint16_t TakeKeyWord(GuiWindow* w)
{
    // Keypad words come first; the message queue is read only when the keypad has none, so each
    // pass takes at most one word.
    uint16_t word = w->pKeypad != nullptr ? GetKeypadEvent(w->pKeypad) : KEY_EVENT_NONE;
    return word != KEY_EVENT_NONE ? word : GetComEvent(GetMessageQueueFd());
}

GuiTouchMsg TakeTouch()
{
    // Zeroed so that, without a touchpad, pObject stays null and the loop sees no touch.
    GuiTouchMsg msg{};
    if (GuiTouchpad* touchpad = ScreenTouchpad()) {
        GetTouchpadEvent(touchpad, &msg);
    }
    return msg;
}

// Advances the layout, then re-reads it so the button picture matches the shown layout. It then
// redraws the selected motor's name.
void ViewKey(uint8_t index)
{
    MotorXY();
    _bShowType = static_cast<uint8_t>(GetTypeInfo());
    SetViewPictures();
    if (btnXY != nullptr) {
        _ButtonDirectPut(btnXY);
        PushButton(btnXY);
    }
    MotorInfoRefresh(txtMotor[index]);
}

}  // namespace

// Wraps at both ends: index 5 forward gives 0, and index 0 backward gives 5.
uint8_t NextDriverMotor(uint8_t index, bool forward)
{
    if (forward) {
        return index >= kMotorCount - 1 ? 0 : static_cast<uint8_t>(index + 1);
    }
    return index == 0 ? kMotorCount - 1 : static_cast<uint8_t>(index - 1);
}

int MotorUp(uint8_t* running, uint8_t repeatCount, uint8_t mask) { return MotorMove(running, repeatCount, mask, true); }
int MotorDown(uint8_t* running, uint8_t repeatCount, uint8_t mask)
{
    return MotorMove(running, repeatCount, mask, false);
}

// Any type past stacked wraps to kMaintViewX; otherwise the next type is shown.
int MotorXY()
{
    const int type = GetTypeInfo();
    SetGraphicsShow(type > kMaintViewStacked ? kMaintViewX : type + 1, Me());
    return 0;
}

// Clears the bar to kMaintBarColour and redraws the name button. It then starts the text at column
// 400 minus half its width (a 120 px name starts at 340) and mixes rows 453 to 479 to the screen.
// Nothing is drawn without a fore buffer.
int MotorInfoRefresh(GuiString* name)
{
    GuiWindow* w = Me();
    if (w == nullptr || w->pForeFrame == nullptr || w->pForeFrame->pBuffer == nullptr) {
        return 0;
    }
    GuiFrame* fore = w->pForeFrame;
    _QuickBlock8(kMotorName.x, kMotorName.y, kMotorNameRight, kMotorNameBottom, fore->wBufWidth, kMaintBarColour,
                 fore->pBuffer);
    if (btnMotor != nullptr) {
        _ButtonDirectPut(btnMotor);
    }
    if (name != nullptr && w->pCursor != nullptr) {
        w->pCursor->wPenX = static_cast<uint16_t>(400 - name->wTotalWidth / 2);
        w->pCursor->wPenY = kMotorNamePenY;
        _StringDirectPut(name, w->pCursor, GetFontObject("_TXT_ACT"), fore);
    }
    _FrameBufferMixFore(kMotorName.y, kMotorNameBottom - kMotorName.y + 1, fore);
    return 0;
}

// Turns the current mode's fuse arc intensity into a high voltage value, sets it with the arc
// time, then waits for the arc to end and counts it.
int btnArc_Click()
{
    APPSPLICE mode{};
    GetCurrentSplice(&mode);
    uint16_t value = 0;
    CalcHighvoltValue(mode.arcFuseArc.bIntensOff, &value);
    SetHighvoltDev(value, mode.arcFuseArc.wTimeCount);
    WaitArcOverAndSaveCount(1, 1, 0);
    return 0;
}

int MotorDriver()
{
    GuiWindow* w = Me();
    // Frees names from an earlier visit before rebuilding them, and the first motor is selected on
    // every entry.
    for (GuiString*& name : txtMotor) {
        FreeObject(name);
    }
    for (int i = 0; i < kMotorCount; ++i) {
        txtMotor[i] = StrAsciiTrans(kDriverMotors[i].name, kStringSize15, kStringWeightNormal);
    }
    uint8_t index = 0;
    MotorInfoRefresh(txtMotor[index]);
    if (w->pKeypad != nullptr) {
        w->pKeypad->wRepeatInterval = kScreenKeyRepeatMs;
    }
    uint8_t running = 0;
    uint8_t repeat = 0;
    for (;;) {
        // Any nonzero idle result leaves for the workbench.
        if (WindowIdleProcess(STATUS_BATTERY | STATUS_CLOCK, w) != 0) {
            return WINDOW_WORKBENCH;
        }
        uint16_t word = TakeKeyWord(w);
        GuiTouchMsg msg = TakeTouch();
        // A key or touch restarts the shutdown timer, and a nonzero answer means the event only
        // woke the screen, so it is dropped. With no input, the shutdown condition is checked
        // instead.
        if (word != KEY_EVENT_NONE || msg.pObject != nullptr) {
            if (ResetShutCondition() != 0) {
                continue;
            }
        } else if (CheckShutCondition() != 0) {
            return WINDOW_SHUTDOWN;
        }
        if (word == kEventStopAll) {
            // Everything stops; nothing else is taken until a key is let go or a touch comes.
            StopAll(&running, &repeat);
            do {
                word = TakeKeyWord(w);
                msg = TakeTouch();
            } while (!((word & KEY_EVENT_UP) != 0 && (word & KEY_EVENT_DOWN) == 0) && msg.pObject == nullptr);
        }
        // A word with both bits set is an auto-repeat and raises repeat up to kRepeatMax, while a
        // plain press or release resets it to 0. Holding UP gives 0 on the press (a nudge), 1 on
        // the first repeat (a run), then 2, 3 and so on, which MotorMove ignores.
        const bool down = (word & KEY_EVENT_DOWN) != 0;
        const bool up = (word & KEY_EVENT_UP) != 0;
        if (down && up) {
            repeat = repeat < kRepeatMax ? static_cast<uint8_t>(repeat + 1) : repeat;
        } else if (down || up) {
            repeat = 0;
        }
        // The low byte holds the key code tested below.
        const auto code = static_cast<uint8_t>(word & 0xFF);
        if (down) {
            SpeakerPutSound(code);
            switch (code) {
            case KEY_RESET:
                return WINDOW_WORKBENCH;
            case KEY_CANCEL:
                return SwitchToWindow(w, frmMaintain);
            case KEY_CONFIRM:
                return 0;
            case KEY_MENU:
                return SwitchToWindow(w, frmRootmenu);
            case KEY_UP:
                MotorUp(&running, repeat, kDriverMotors[index].mask);
                break;
            case KEY_DOWN:
                MotorDown(&running, repeat, kDriverMotors[index].mask);
                break;
            case KEY_LEFT:
            case KEY_RIGHT:
                // RIGHT steps forward and LEFT back through kDriverMotors.
                index = NextDriverMotor(index, code == KEY_RIGHT);
                MotorInfoRefresh(txtMotor[index]);
                break;
            case KEY_HEAT:
                HeaterFiber();
                break;
            case KEY_ARC:
                btnArc_Click();
                break;
            case KEY_XY:
                ViewKey(index);
                break;
            default:
                break;   // SET does nothing here
            }
        } else if (up && (code == KEY_UP || code == KEY_DOWN) && repeat == 0) {
            StopAll(&running, &repeat);
        }
        // Only touches on buttons go on; other kinds are skipped.
        if (msg.pObject == nullptr || msg.wKind != kTouchKindButton) {
            continue;
        }
        if (ResetShutCondition() != 0) {
            continue;
        }
        auto* button = static_cast<GuiButton*>(msg.pObject);
        if (msg.wState == kTouchDown) {
            SpeakerPutSound(msg.wId == kMaintTouchHeat ? uint16_t{KEY_HEAT} : uint16_t{SOUND_TOUCH});
            // The name button gets no pushed picture, because its touch only changes the selection
            // on release.
            if (msg.wId != kTouchMotor) {
                _ButtonEventPush(button);
                PushButton(button);
            }
            // A touch has no key repeat, so repeat is raised first: the first touch-down gives 1,
            // and MotorMove starts a run that lasts until the touch-up.
            if (msg.wId == kTouchIdUp || msg.wId == kTouchIdDown) {
                repeat = repeat < kRepeatMax ? static_cast<uint8_t>(repeat + 1) : repeat;
                MotorMove(&running, repeat, kDriverMotors[index].mask, msg.wId == kTouchIdUp);
            }
        } else if (msg.wState == kTouchUp) {
            // The layout button is skipped here because ViewKey redraws it with its new picture.
            if (msg.wId != kMaintTouchXY) {
                _ButtonDirectPut(button);
                PushButton(button);
            }
            switch (msg.wId) {
            case kMaintTouchXY:
                ViewKey(index);
                break;
            case kMaintTouchCancel:
                return SwitchToWindow(w, frmMaintain);
            case kMaintTouchReset:
                return WINDOW_WORKBENCH;
            case kMaintTouchHeat:
                HeaterFiber();
                break;
            case kTouchIdUp:
            case kTouchIdDown:
                StopAll(&running, &repeat);
                break;
            case kTouchMotor:
                // A tap on the name only steps forward, wrapping after the sixth motor.
                index = NextDriverMotor(index, true);
                MotorInfoRefresh(txtMotor[index]);
                break;
            default:
                break;
            }
        }
    }
}

int frmMaintMotorDriver_Initialize()
{
    GuiWindow* w = Me();
    if (w == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    // Resets the layout on each entry, before the layout button's picture is chosen.
    _bShowType = kMaintViewStacked;
    bkgdWindow = BuildStdImage(1, plat::kLcdWidth, plat::kLcdHeight, 0, 0, "bitmap/Workbench/BackWork.bmp");
    icnPower = BuildStdImage(2, kPowerBack.w, kPowerBack.h, kPowerBack.x, kPowerBack.y,
                             "bitmap/Workbench/IcnPowerBack.bmp");
    char path[64];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(path, sizeof path, "bitmap/Workbench/IcnMode%d.bmp", i + 1);
        icnXY[i] = BuildStdImage(2, kViewKey.w, kViewKey.h, kViewKey.x, kViewKey.y, path);
        std::snprintf(path, sizeof path, "bitmap/Workbench/IcnMode%dPush.bmp", i + 1);
        icnXYPush[i] = BuildStdImage(2, kViewKey.w, kViewKey.h, kViewKey.x, kViewKey.y, path);
    }
    GuiFont* white = GetFontObject("_TXT_WHT");
    // Creates a picture button at the place using the window's brush, cursor and fore frame and
    // the white font. A failed creation returns null, and null buttons are skipped when touch ids
    // are mapped.
    auto key = [&](Place at, GuiImage* image, GuiImage* push) {
        GuiButton* b = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, at.w, at.h, at.x, at.y, w->pBrush, w->pCursor,
                                          white, w->pForeFrame, image, nullptr, nullptr);
        if (b != nullptr) {
            b->pPushImage = push;
        }
        return b;
    };
    // Created without pictures; SetViewPictures fills them from _bShowType.
    btnXY = key(kViewKey, nullptr, nullptr);
    SetViewPictures();
    for (int i = 0; i < kKeyCount; ++i) {
        icnKey[i] = BuildStdImage(2, kKeys[i].at.w, kKeys[i].at.h, kKeys[i].at.x, kKeys[i].at.y, kKeys[i].image);
        icnKeyPush[i] = BuildStdImage(2, kKeys[i].at.w, kKeys[i].at.h, kKeys[i].at.x, kKeys[i].at.y, kKeys[i].push);
        btnKey[i] = key(kKeys[i].at, icnKey[i], icnKeyPush[i]);
    }
    btnMotor = CreateButtonDirect(BUTTON_KEEPFONT, 0, 0, 2, kMotorName.w, kMotorName.h, kMotorName.x, kMotorName.y,
                                  GetBrushObject("_DSK_BRSH"), w->pCursor, white, w->pForeFrame, nullptr, nullptr,
                                  nullptr);
    lblInformation = CreateButtonDirect(BUTTON_KEEPFONT, 0, 0, 2, kTitle.w, kTitle.h, kTitle.x, kTitle.y,
                                        GetBrushObject("_DSK_BRSH"), w->pCursor, white, w->pForeFrame, nullptr,
                                        txtLblInformation, nullptr);
    // Maps each created button to its touch id, the ids MotorDriver compares with msg.wId.
    GuiTouchpad* touchpad = ScreenTouchpad();
    if (btnXY != nullptr) {
        AddTouchMap_ButtonEx(btnXY, kMaintTouchXY, touchpad);
    }
    for (int i = 0; i < kKeyCount; ++i) {
        if (btnKey[i] != nullptr) {
            AddTouchMap_ButtonEx(btnKey[i], kKeys[i].id, touchpad);
        }
    }
    if (btnMotor != nullptr) {
        AddTouchMap_ButtonEx(btnMotor, kTouchMotor, touchpad);
    }
    return EndInitialize(form);
}

int frmMaintMotorDriver_Release()
{
    BeginRelease(form);
    // Frees the buttons, the images and the motor names that MotorDriver built.
    FreeObjects(btnXY, btnMotor, lblInformation, bkgdWindow, icnPower);
    FreeObjectArray(btnKey);
    FreeObjectArray(icnKey);
    FreeObjectArray(icnKeyPush);
    FreeObjectArray(icnXY);
    FreeObjectArray(icnXYPush);
    FreeObjectArray(txtMotor);
    return EndRelease(form);
}

int frmMaintMotorDriver_Paint()
{
    GuiWindow* w = Me();
    // Draws the background first and the title last, over the buttons and status. EndPaintWithView
    // then applies the current layout.
    BeginPaint(form);
    _ImageDirectPut(bkgdWindow);
    PutButtons({btnXY, btnMotor});
    PutButtons(btnKey);
    _ImageDirectPut(icnPower);
    ShowPowerStatus(STATUS_BATTERY, w);
    ShowCurTime(STATUS_CLOCK, GetSystemTime(), w);
    if (lblInformation != nullptr) {
        _ButtonDirectPut(lblInformation);
    }
    DisplayStatus(1, w);
    return EndPaintWithView(form, _bShowType);
}

int frmMaintMotorDriver_Process() { return MotorDriver(); }

namespace {
// Registers the four callbacks during static initialisation, before any switch to this window.
const ScreenRegistrar registrar(&frmMaintMotorDriver, frmMaintMotorDriver_Initialize, frmMaintMotorDriver_Release,
                                frmMaintMotorDriver_Paint, frmMaintMotorDriver_Process);
}  // namespace
