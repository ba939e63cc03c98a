#include "screens/factory/frmfact_other_motorcorrect.h"

#include <cstdio>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "core/appheater.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guicaption.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "platform/platreq.h"
#include "screens/factory/factcamera.h"
#include "screens/factory/factframe.h"
#include "screens/factory/factmotor.h"
#include "screens/screenwindows.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

GuiWindow** const me = &frmFactOtherMotorCorrect;

// The distances of the factory table are stored plus this.
constexpr int32_t kDistanceOffset = 10000;
constexpr uint16_t kTopRows = 32;

int32_t _lLangType = 0;
uint8_t Motor[kFactMotors] = {4, 32, 1, 8, 2, 16};
uint8_t _bSelect = 0;
uint8_t _bShowType = 17;
uint8_t _bFlag = 0;
uint8_t MOT_MOTION = 0;   // direction of the last jog: 1 up, 0 down
uint8_t _bRepeatCount = 0;
FactMotorDis* _pFactTab = nullptr;

FactMotorPanel panel{};
FactCameraFrame frame{};

void txtResource_Initialize() { MakeFactMotorTexts(panel); }
void txtResource_Release() { FreeFactMotorTexts(panel); }

const ScreenForm form{me, 0, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

GuiWindow* Me() { return *me; }

int RefreshWindow()
{
    GuiWindow* w = Me();
    PutFactMotorTop(panel, frame.pCap, Motor[_bSelect]);
    _FrameBufferMix(0, kTopRows, w->pForeFrame, w->pBackFrame);
    return 0;
}

// The jog requests: UP also reports on standard output.
int Jog(bool up, bool touch)
{
    if (up) {
        std::printf("\ntest:1\n");
    }
    uint32_t travel = 0;
    const bool ran = touch ? FactTouchJog(Motor[_bSelect], up, _bFlag, &travel)
                           : FactKeyJog(Motor[_bSelect], up, _bFlag, _bRepeatCount, &travel);
    if (!ran) {
        return 0;
    }
    MOT_MOTION = up ? 1 : 0;
    if (up) {
        std::printf("moto_dis:%d\n", static_cast<int>(travel));
        std::printf("\ntest:2\n");
    }
    return 0;
}

int btnUp_Click() { return Jog(true, false); }
int btnDown_Click() { return Jog(false, false); }
int touchUp_ClickDown() { return Jog(true, true); }
int touchDown_ClickDown() { return Jog(false, true); }

void StopAllMotors()
{
    FactMotorSend(plat::PLAT_MOT_STOP, MOT_ALL);
    SetMotorOff(MOT_ALL);
}

// The end of a touch jog: the motors stop first, then the stroke value goes out.
int TouchJogEnd()
{
    if (GetTouchRepeat() != 0) {
        return 0;
    }
    StopAllMotors();
    ResetMotorLocation(MOT_MOTION);
    _bFlag = 0;
    RefreshWindow();
    return 0;
}
int touchUp_Click() { return TouchJogEnd(); }
int touchDown_Click() { return TouchJogEnd(); }

int btnCancel_Click() { return SwitchToWindow(Me(), frmFactOther); }

// Homing of every motor, inside the handler.
int btnConfirm_Click()
{
    ResetAllMotor();
    BacktrackAllMotor();
    return 0;
}

int btnRun_Click() { return 0; }

// No test arc while the lid is open. The ARC key returns while the arc burns; the ARC
// button waits for its end (at most 499 polls), then ends it and counts it.
int ArcKey()
{
    if (GetCoverStatus() != 0) {
        return 0;
    }
    SetHighvoltDev(kFactMotorArcValue, kFactMotorArcMs);
    SetArcCountAdd();
    CameraStatusMonitor();
    return 0;
}

int touchArc_Click()
{
    if (GetCoverStatus() != 0) {
        return 0;
    }
    SetHighvoltDev(kFactMotorArcValue, kFactMotorArcMs);
    WaitArcOverAndSaveCount(1, 0, 0);
    CameraStatusMonitor();
    return 0;
}

// The end of a key jog (a release, never an auto-repeat): the stroke value goes out
// first, then the motors stop.
int KeyJogEnd()
{
    ResetMotorLocation(MOT_MOTION);
    StopAllMotors();
    _bFlag = 0;
    RefreshWindow();
    return 0;
}

constexpr FactMotorDispatchDesc kDispatch{&frmFactOtherMotorCorrect, &panel, &frame, &_bSelect, &_bShowType,
    &_bRepeatCount, btnCancel_Click, btnConfirm_Click, nullptr, btnUp_Click, btnDown_Click, KeyJogEnd,
    touchUp_ClickDown, touchDown_ClickDown, touchUp_Click, touchDown_Click, btnRun_Click, ArcKey};
using Keys = FactMotorDispatch<kDispatch>;

}  // namespace

int ResetMotorLocation(uint8_t direction)
{
    if (_pFactTab == nullptr) {
        return 0;
    }
    const int32_t* limits = direction != 0 ? _pFactTab->lMinPos : _pFactTab->lMaxPos;
    return SetMotorStroke(Motor[_bSelect], static_cast<uint32_t>(limits[_bSelect] - kDistanceOffset));
}

uint8_t FactMotorCorrectSelect() { return _bSelect; }
uint8_t FactMotorCorrectView() { return _bShowType; }
uint8_t FactMotorCorrectJogFlag() { return _bFlag; }

int frmFactOtherMotorCorrect_Initialize()
{
    GuiWindow* w = *me;
    if (w == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    _pFactTab = static_cast<FactMotorDis*>(TakeTableCopy(sizeof(FactMotorDis), GetTable_FactMotorDis));
    if (_pFactTab == nullptr) {
        // Every jog end reads the table: without it the screen does not open.
        std::printf("frmFactOtherMotorCorrect: the motor distance table could not be copied\n");
        return RefuseInitialize(form);
    }
    _bRepeatCount = 0;
    _bShowType = 17;
    _bSelect = 0;
    _bFlag = 0;
    MOT_MOTION = 0;
    FillFactMotorMasks(Motor);
    BuildFactMotorScreen(panel, frame, w, _bSelect, touchArc_Click, Keys::btnXY_Click, Keys::kKeyBarProcs);
    EndInitialize(form);
    KeyIgnoreOn();
    return 0;
}

int frmFactOtherMotorCorrect_Release()
{
    KeyIgnoreOff();
    BeginRelease(form);
    FreeFactMotorScreen(panel, frame);
    FreeTableCopy(_pFactTab);
    return EndRelease(form);
}

int frmFactOtherMotorCorrect_Paint()
{
    PaintFactMotorScreen(form, panel, frame, _bShowType);
    RefreshWindow();
    return 0;
}

int frmFactOtherMotorCorrect_Process()
{
    static constexpr FactLoopDesc loop{FactLoop::ReleaseResult, Keys::winKey_Down, Keys::winKey_Up, RefreshWindow,
                                       false,         nullptr,           Keys::KeyWord};
    return ProcessFactoryScreen(form, loop);
}

namespace {
const ScreenRegistrar registrar(&frmFactOtherMotorCorrect, frmFactOtherMotorCorrect_Initialize,
                                frmFactOtherMotorCorrect_Release, frmFactOtherMotorCorrect_Paint,
                                frmFactOtherMotorCorrect_Process);
}  // namespace
