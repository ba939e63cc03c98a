#include "screens/factory/frmfact_test_motor.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "core/appheater.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guicaption.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "screens/factory/factcamera.h"
#include "screens/factory/factframe.h"
#include "screens/factory/factmotor.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "splice/appfiber.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

GuiWindow** const me = &frmFactTestMotor;

constexpr int kMotors = kFactMotors;
constexpr int32_t kHomeOffset = 10000;        // stored positions are offset by this
constexpr int kAlignHomeReach = 1000;
constexpr int32_t kViewOffsetV = 107;
constexpr int32_t kViewOffsetH = 48;
constexpr unsigned kReadoutWaitMs = 50;
constexpr unsigned kFeedReadoutWaitMs = 80;

int32_t _lLangType = 0;
uint8_t Motor[kMotors] = {4, 32, 1, 8, 2, 16};
uint8_t _bSelect = 0;
uint8_t _bFlag = 0;
uint8_t _bRepeatCount = 0;
uint8_t _bShowType = 17;
// The fibre the next feed test pushes; lives for the whole program run.
uint8_t bSide = 0;

FactCameraTexts texts{};
FactMotorPanel panel{};
FactCameraFrame frame{};

// Where the readout's angles stand per view, and what each view clears first.
struct AnglePlace {
    uint8_t view;
    bool x, y;
    uint16_t yX, yY;                 // pen of the Y angle
    bool clear;
    uint16_t cx0, cy0, cx1, cy1;     // cleared before drawing
};
constexpr AnglePlace kAnglePlaces[] = {
    {17, true, false, 0, 0, false, 0, 0, 0, 0},
    {18, false, true, 100, 75, false, 0, 0, 0, 0},
    {19, true, true, 100, 265, true, 100, 240, 300, 270},
    {25, true, true, 500, 75, true, 500, 50, 700, 80},
};

void txtResource_Initialize() { MakeFactMotorTexts(panel); }
void txtResource_Release() { FreeFactMotorTexts(panel); }

const ScreenForm form{me, 0, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

GuiWindow* Me() { return *me; }

int RefreshWindow()
{
    GuiWindow* w = Me();
    PutFactMotorTop(panel, frame.pCap, Motor[_bSelect]);
    FactFill(w, 100, 50, 300, 80, kFactClear);
    FactFill(w, 120, 390, 780, 416, kFactClear);
    FactText(w, texts.ValAmplify, "_TXT_BLUE", 124, 416);
    for (const AnglePlace& p : kAnglePlaces) {
        if (p.view != _bShowType) {
            continue;
        }
        if (p.clear) {
            FactFill(w, p.cx0, p.cy0, p.cx1, p.cy1, kFactClear);
        }
        if (p.x) {
            FactText(w, texts.ValAngleX, "_TXT_BLUE", 100, 75);
        }
        if (p.y) {
            FactText(w, texts.ValAngleY, "_TXT_BLUE", p.yX, p.yY);
        }
    }
    _FrameBufferMixFore(32, 385, w->pForeFrame);
    _FrameBufferMix(0, 32, w->pForeFrame, w->pBackFrame);
    return 0;
}

// The camera figures measured afresh on a cleared fibre record.
void RefreshCameraInfo()
{
    InitializeFiberStruct();
    CentreFactEndfaces(*GetFiberStruct());
    ScreenSleep(kReadoutWaitMs);
    MeasureFactCamera(texts);
}

int StopJog()
{
    FactMotorSend(plat::PLAT_MOT_STOP, MOT_ALL);
    SetMotorOff(MOT_ALL);
    _bFlag = 0;
    RefreshWindow();
    RefreshCameraInfo();
    return 0;
}

// Keys: only while no jog runs, or at the first auto-repeat of a held key; touch:
// only while no jog runs, or for every repeated press of a held button.
int KeyJog(bool up)
{
    FactKeyJog(Motor[_bSelect], up, _bFlag, _bRepeatCount);
    return 0;
}

int TouchJog(bool up)
{
    FactTouchJog(Motor[_bSelect], up, _bFlag);
    return 0;
}

int btnUp_Click() { return KeyJog(true); }
int btnDown_Click() { return KeyJog(false); }
int touchUp_ClickDown() { return TouchJog(true); }
int touchDown_ClickDown() { return TouchJog(false); }
int touchUp_Click() { return GetTouchRepeat() != 0 ? 0 : StopJog(); }
int touchDown_Click() { return GetTouchRepeat() != 0 ? 0 : StopJog(); }

int btnCancel_Click() { return SwitchToFactTest(Me()); }

// The present positions of the focus and align motors become their home distances
// (the press homes are put back to the reference). A position that cannot be read
// saves nothing.
int btnConfirm_Click()
{
    FactMotorDis dis{};
    GetTable_FactMotorDis(&dis);
    int32_t* home[kMotors] = {&dis.lLPressHome, &dis.lRPressHome, &dis.lXFocusHome,
                              &dis.lYFocusHome, &dis.lXAlignHome, &dis.lYAlignHome};
    for (int i = 0; i < kMotors; ++i) {
        int p = 0;
        if (!FactMotorPosition(Motor[i], p)) {
            std::printf("frmfact_test_motor: position of %s not read, home distances not saved\n", FactMotorLabel(i));
            return 0;
        }
        if (i < 2) {
            *home[i] = kHomeOffset;
        } else if (i < 4) {
            *home[i] = p + kHomeOffset;
        } else {
            *home[i] = p >= -kAlignHomeReach && p <= kAlignHomeReach ? p + kHomeOffset : kHomeOffset;
        }
        if (i == 3) {
            std::printf("---------------------------------\n");
            std::printf("frmfact_test_motor lYFocusHome:%d\n", p);
            std::printf("---------------------------------\n");
        }
    }
    ReportTableSave(*me, SetTable_FactMotorDis(&dis));
    return 0;
}

void SendViewOffsets(const UserInfo& stored)
{
    if (const int fd = GetDeviceFd(PLAT_DEV_FRM); fd >= 0) {
        uint32_t word = static_cast<uint32_t>(stored.lXOffsetV);
        plat::dev_ioctl(fd, plat::PLAT_FRM_X_OFFSET, &word);
        word = static_cast<uint32_t>(stored.lYOffsetV);
        plat::dev_ioctl(fd, plat::PLAT_FRM_Y_OFFSET, &word);
    }
}

// The camera window offsets back to their defaults, saved; the mixer takes them as
// the store then holds them.
int ResetViewOffsets()
{
    UserInfo info{};
    GetTable_UserInfo(&info);
    info.lXOffsetV = kViewOffsetV;
    info.lYOffsetV = kViewOffsetV;
    info.lXOffsetH = kViewOffsetH;
    info.lYOffsetH = kViewOffsetH;
    ReportTableSave(*me, SetTable_UserInfo(&info));
    ApplyStoredSetting(GetTable_UserInfo, SendViewOffsets);
    SetGraphicsShow(_bShowType, Me());
    RefreshWindow();
    ClearResetFlag();
    return 0;
}

// The feed test, then the camera figures of the pushed fibre. Every end leaves the
// screen open.
int btnRun_Click()
{
    if (RunFactFeedTest(bSide, Me()) != FACT_FEED_ACROSS) {
        return 0;
    }
    SetMotorOff(MOT_PRESS);
    CentreFactEndfaces(*GetFiberStruct());
    ScreenSleep(kFeedReadoutWaitMs);
    MeasureFactCamera(texts);
    RefreshWindow();
    return 0;
}

// No arc with the lid open. The ARC key counts its arc at once and then watches it
// to its end, so that opening the lid stops it.
int ArcKey()
{
    if (GetCoverStatus() != 0) {
        return 0;
    }
    SetHighvoltDev(kFactMotorArcValue, kFactMotorArcMs);
    SetArcCountAdd();
    CameraStatusMonitor();
    WaitArcOverAndSaveCount(0, 0, 0);
    return 0;
}

int btnArc_Click()
{
    if (GetCoverStatus() != 0) {
        return 0;
    }
    SetHighvoltDev(kFactMotorArcValue, kFactMotorArcMs);
    WaitArcOverAndSaveCount(1, 0, 0);
    return 0;
}
int touchArc_Click() { return btnArc_Click(); }

// The keypad's word for a raw code it does not know stops every motor; the screen then
// waits for a key release or a touch, which it drops.
bool TakeKeyWord(uint16_t word)
{
    if (word != KEY_EVENT_IGNORED) {
        return false;
    }
    FactMotorSend(plat::PLAT_MOT_STOP, MOT_ALL);
    SetMotorOff(MOT_ALL);
    _bFlag = 0;
    _bRepeatCount = 0;
    for (;;) {
        const uint16_t next = TakeFactKeyEvent(Me());
        if ((next & KEY_EVENT_UP) != 0 && (next & KEY_EVENT_DOWN) == 0) {
            return true;
        }
        if (TakeFactTouch().pObject != nullptr) {
            return true;
        }
        ScreenSleep(1);
    }
}

constexpr FactMotorDispatchDesc kDispatch{&frmFactTestMotor, &panel, &frame, &_bSelect, &_bShowType, &_bRepeatCount,
    btnCancel_Click, btnConfirm_Click, ResetViewOffsets, btnUp_Click, btnDown_Click, StopJog, touchUp_ClickDown,
    touchDown_ClickDown, touchUp_Click, touchDown_Click, btnRun_Click, ArcKey};
using Keys = FactMotorDispatch<kDispatch>;

}  // namespace

uint8_t FactMotorSelect() { return _bSelect; }
uint8_t FactMotorJogFlag() { return _bFlag; }
uint8_t FactMotorSide() { return bSide; }
uint8_t FactMotorView() { return _bShowType; }

int frmFactTestMotor_Initialize()
{
    GuiWindow* w = *me;
    if (w == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    FillFactMotorMasks(Motor);
    _bSelect = 0;
    _bFlag = 0;
    _bRepeatCount = 0;
    _bShowType = 17;
    InitFactCameraTexts(texts);
    BuildFactMotorScreen(panel, frame, w, _bSelect, touchArc_Click, Keys::btnXY_Click, Keys::kKeyBarProcs);
    EndInitialize(form);
    KeyIgnoreOn();
    return 0;
}

int frmFactTestMotor_Release()
{
    KeyIgnoreOff();
    BeginRelease(form);
    FreeFactMotorScreen(panel, frame);
    FreeFactCameraTexts(texts);
    return EndRelease(form);
}

int frmFactTestMotor_Paint()
{
    PaintFactMotorScreen(form, panel, frame, _bShowType);
    RefreshCameraInfo();
    RefreshWindow();
    return 0;
}

int frmFactTestMotor_Process()
{
    static constexpr FactLoopDesc loop{FactLoop::ReleaseResult, Keys::winKey_Down, Keys::winKey_Up, RefreshWindow,
                                       false,         TakeKeyWord,       Keys::KeyWord};
    return ProcessFactoryScreen(form, loop);
}

namespace {
const ScreenRegistrar registrar(&frmFactTestMotor, frmFactTestMotor_Initialize, frmFactTestMotor_Release,
                                frmFactTestMotor_Paint, frmFactTestMotor_Process);
}  // namespace
