/*
 * Runs the camera angle screen. CONFIRM calls RunFactFeedTest; once a fibre is across, it stops
 * the press motor, centres the end faces and enters Readout. Every 80 ms Readout measures into
 * texts, redraws the readout areas and polls one key event and one touch message. The view code
 * _bShowType is set to 17 on each Initialize and stepped by the view button or KEY_XY, and it
 * chooses which angle figures RefreshWindow places. A readout ends with a screen switch code or
 * with kRunAgain, which sends btnConfirm_Click round its loop for another feed test.
 */
#include "screens/factory/frmfact_test_round.h"

#include <cstdio>

#include "core/appdevice.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guicaption.h"
#include "gui/guiframe.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/factory/factcamera.h"
#include "screens/factory/factframe.h"
#include "screens/screenwindows.h"
#include "splice/appfiber.h"

namespace {

GuiWindow** const me = &frmFactTestRound;

// Areas the readout clears, and where its texts stand per view.
struct Area {
    uint16_t x0, y0, x1, y1;
};
// Each area is cleared to kFactClear before the texts are redrawn, so figures from the previous
// pass never stay behind; corners run from x0,y0 to x1,y1.
constexpr Area kReadoutAreas[] = {{100, 65, 300, 265}, {500, 65, 700, 90}, {120, 390, 780, 416}};
constexpr uint16_t kAmplifyX = 120;
constexpr uint16_t kAmplifyY = 416;
struct ViewPlaces {
    uint8_t view;
    bool x, y;
    uint16_t xX, xY, yX, yY;
};
// Only the row whose view equals _bShowType is used; x and y say whether ValAngleX and ValAngleY
// are drawn, and where. For example, view 19 puts X at 100,90 and Y at 100,265, while view 17
// draws only X.
constexpr ViewPlaces kAnglePlaces[] = {
    {17, true, false, 100, 90, 0, 0},
    {18, false, true, 0, 0, 100, 90},
    {19, true, true, 100, 90, 100, 265},
    {20, true, true, 100, 90, 500, 90},
};
// Rows 32..416 are mixed to the screen after each pass, which spans every area and text position
// above.
constexpr uint16_t kReadoutTop = 32;
constexpr uint16_t kReadoutRows = 385;
// Pause before each readout pass; it sets the pace of measuring and redrawing.
constexpr unsigned kReadoutWaitMs = 80;
// The readout's answer when CONFIRM asks for a new run.
constexpr int kRunAgain = -1;

int32_t _lLangType = 0;
uint8_t _bShowType = 17;
// The fibre the next run pushes; lives for the whole program run.
uint8_t bSide = 0;

GuiString* txtCap = nullptr;
FactCameraTexts texts{};
FactCameraFrame frame{};

void txtResource_Initialize() { txtCap = StrAsciiTrans("Camera Angle", kStringSize15, kStringWeightNormal); }
void txtResource_Release() { FreeObject(txtCap); }

const ScreenForm form{me, 0, kScreenNoKeyRepeat, &_lLangType, txtResource_Initialize, txtResource_Release};

// Clears the three readout areas, writes the amplify figure and the current view's angle figures
// into the fore frame, then mixes them to the screen. A view code absent from kAnglePlaces gets
// only the amplify figure.
int RefreshWindow()
{
    GuiWindow* w = *me;
    for (const Area& a : kReadoutAreas) {
        FactFill(w, a.x0, a.y0, a.x1, a.y1, kFactClear);
    }
    FactText(w, texts.ValAmplify, "_TXT_BLUE", kAmplifyX, kAmplifyY);
    for (const ViewPlaces& p : kAnglePlaces) {
        if (p.view != _bShowType) {
            continue;
        }
        if (p.x) {
            FactText(w, texts.ValAngleX, "_TXT_BLUE", p.xX, p.xY);
        }
        if (p.y) {
            FactText(w, texts.ValAngleY, "_TXT_BLUE", p.yX, p.yY);
        }
    }
    _FrameBufferMixFore(kReadoutTop, kReadoutRows, w->pForeFrame);
    return 0;
}

int btnCancel_Click() { return SwitchToFactTest(*me); }
int btnMenu_Click() { return SwitchToFactory(*me); }
int btnXY_Click()
{
    // StepFactView returns the next view code; it is stored so that RefreshWindow and Paint follow
    // it.
    _bShowType = StepFactView(frame.view, _bShowType, *me, true);
    return 0;
}
int touchXY_Click() { return btnXY_Click(); }

// One touch message of the readout: Cancel leaves, Confirm starts a new run, the
// camera view button steps the view; every other button, Menu included, only shows
// its pushed look.
int ReadoutTouch()
{
    const GuiTouchMsg msg = TakeFactTouch();
    // Messages are dropped if they have no object, are not from a button, carry id 0, or arrive
    // while ResetShutCondition reports non-zero; returning 0 keeps the readout running.
    if (msg.pObject == nullptr || ResetShutCondition() != 0 || msg.wKind != kTouchKindButton || msg.wId == 0) {
        return 0;
    }
    auto* button = static_cast<GuiButton*>(msg.pObject);
    GuiWindow* w = *me;
    if (msg.wState == kTouchDown) {
        _ButtonEventPush(button);
        _FrameBufferMixFore(button->wY, button->wHeight, w->pForeFrame);
        return 0;
    }
    if (msg.wState != kTouchUp) {
        std::puts("Touch MSG Error");
        return 0;
    }
    // Every button except the view button is put back to its released look before its action runs.
    if (msg.wId != kFactIdView) {
        _ButtonDirectPut(button);
        _FrameBufferMixFore(button->wY, button->wHeight, w->pForeFrame);
    }
    switch (msg.wId) {
    case kFactIdView:
        return btnXY_Click();
    case kFactIdCancel:
        return btnCancel_Click();
    case kFactIdConfirm:
        return kRunAgain;
    default:
        return 0;
    }
}

// The endless readout after a run: a switch code, or kRunAgain.
int Readout()
{
    for (;;) {
        ScreenSleep(kReadoutWaitMs);
        MeasureFactCamera(texts);
        RefreshWindow();
        const uint16_t word = TakeFactKeyEvent(*me);
        if ((word & KEY_EVENT_DOWN) != 0) {
            switch (word & 0xFF) {
            case KEY_RESET:
                return ResetToWorkbench(*me);
            case KEY_CANCEL:
                return btnCancel_Click();
            case KEY_MENU:
                return btnMenu_Click();
            case KEY_CONFIRM:
                return kRunAgain;
            case KEY_XY:
                btnXY_Click();
                break;
            default:
                break;
            }
        }
        // Any non-zero touch result, kRunAgain included, ends the readout; a touch that changes
        // nothing returns 0 and the loop goes on.
        if (int r = ReadoutTouch()) {
            return r;
        }
    }
}

// The test: feed one fibre across, then the readout until the operator leaves. CONFIRM
// during the readout runs the test again with the other fibre (a loop, so that runs
// never pile up).
int btnConfirm_Click()
{
    for (;;) {
        // FACT_FEED_RESET leaves for the workbench and FACT_FEED_ENDED returns 0 to stay on this
        // screen; only FACT_FEED_ACROSS goes on to the readout.
        switch (RunFactFeedTest(bSide, *me)) {
        case FACT_FEED_RESET:
            return WINDOW_WORKBENCH;
        case FACT_FEED_ENDED:
            return 0;
        case FACT_FEED_ACROSS:
            break;
        }
        // The press motor is switched off and the end faces centred before the first measurement
        // of the readout.
        SetMotorOff(MOT_PRESS);
        CentreFactEndfaces(*GetFiberStruct());
        const int r = Readout();
        if (r != kRunAgain) {
            return r;
        }
    }
}

int touchCancel_Click() { return btnCancel_Click(); }
int touchMenu_Click() { return btnMenu_Click(); }
int touchConfirm_Click() { return btnConfirm_Click(); }
[[maybe_unused]] int touchSet_Click() { return 0; }
[[maybe_unused]] int touchReset_Click() { return ResetToWorkbench(*me); }
[[maybe_unused]] int touchHeat_Click() { return 0; }

int winKey_Down(uint8_t code)
{
    // Key row for the shared handler; its CONFIRM entry starts a feed test through
    // btnConfirm_Click.
    static constexpr FactKeyRow row{btnCancel_Click, btnConfirm_Click, btnMenu_Click, touchXY_Click};
    return FactCommonKeyDown(*me, row, code);
}

constexpr auto kKeyBarProcs = FactPlainKeyBar(touchCancel_Click, touchMenu_Click, touchConfirm_Click);

}  // namespace

uint8_t FactRoundSide() { return bSide; }

int frmFactTestRound_Initialize()
{
    GuiWindow* w = *me;
    // Without a window object nothing is built and 0 is returned.
    if (w == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    _bShowType = 17;
    // The texts are initialised before the frame is built; Release frees the frame first, then the
    // texts.
    InitFactCameraTexts(texts);
    BuildFactCameraFrame(frame, w, txtCap, kFactViews, touchXY_Click, kKeyBarProcs);
    return EndInitialize(form);
}

int frmFactTestRound_Release()
{
    BeginRelease(form);
    FreeFactCameraFrame(frame);
    FreeFactCameraTexts(texts);
    return EndRelease(form);
}

int frmFactTestRound_Paint()
{
    BeginPaint(form);
    PutFactCameraFrame(frame);
    // The current view code is passed on so the picture shown matches _bShowType.
    return EndPaintWithView(form, _bShowType);
}

int frmFactTestRound_Process()
{
    static constexpr FactLoopDesc loop{FactLoop::ReleaseResult, winKey_Down, nullptr, RefreshWindow, true};
    return ProcessFactoryScreen(form, loop);
}

namespace {
// Registers the four procedures of frmFactTestRound during static initialisation.
const ScreenRegistrar registrar(&frmFactTestRound, frmFactTestRound_Initialize, frmFactTestRound_Release,
                                frmFactTestRound_Paint, frmFactTestRound_Process);
}  // namespace
