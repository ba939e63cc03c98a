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
#include "screens/screenwindows.h"
#include "splice/appfiber.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

GuiWindow** const me = &frmFactTestMotor;

constexpr int kMotors = 6;
constexpr uint8_t kViews[] = {17, 18, 19, 25};
constexpr uint32_t kFreshJog = 0x40004;       // 4 steps either way
constexpr uint8_t kJogSpeed = 15;
constexpr uint8_t kRepeatCountMax = 50;
constexpr int32_t kHomeOffset = 10000;        // stored positions are offset by this
constexpr int kAlignHomeReach = 1000;
constexpr int32_t kViewOffsetV = 107;
constexpr int32_t kViewOffsetH = 48;
constexpr uint16_t kArcValue = 500;
constexpr uint16_t kArcMs = 1500;
constexpr unsigned kReadoutWaitMs = 50;
constexpr unsigned kFeedReadoutWaitMs = 80;
constexpr uint8_t kMarkColour = 2;

constexpr ScreenPlace kMotorName{5, 0, 251, 32};
constexpr ScreenPlace kMotorDistancePicture{375, 0, 167, 32};
constexpr ScreenPlace kMotorDistance{630, 0, 167, 32};
constexpr ScreenPlace kArcButton{710, 32, 90, 90};
constexpr uint8_t kRecolourFrom = 217;
constexpr uint8_t kRecolourTo = 192;

int32_t _lLangType = 0;
uint8_t Motor[kMotors] = {4, 32, 1, 8, 2, 16};
uint8_t _bSelect = 0;
uint8_t _bFlag = 0;
uint8_t _bRepeatCount = 0;
uint8_t _bShowType = 17;
// The fibre the next feed test pushes; lives for the whole program run.
uint8_t bSide = 0;

GuiString* txtCap = nullptr;
GuiString* ValLblMotorDistance = nullptr;
FactCameraTexts texts{};
GuiString* txtLblPressL = nullptr;
GuiString* txtLblPressR = nullptr;
GuiString* txtLblFocusX = nullptr;
GuiString* txtLblFocusY = nullptr;
GuiString* txtLblAlignX = nullptr;
GuiString* txtLblAlignY = nullptr;
GuiString** const TxtItem[kMotors] = {&txtLblPressL, &txtLblPressR, &txtLblFocusX,
                                      &txtLblFocusY, &txtLblAlignX, &txtLblAlignY};
constexpr const char* kMotorLabels[kMotors] = {"L Press", "R Press", "X Focus", "Y Focus", "X Align", "Y Align"};

GuiImage* imgLblMotorName = nullptr;
GuiImage* imgLblMotorDistance = nullptr;
GuiButton* lblMotorName = nullptr;
GuiButton* lblMotorDistance = nullptr;
GuiImage* icnARC = nullptr;
GuiImage* icnARCPush = nullptr;
GuiButton* btnARC = nullptr;
FactCameraFrame frame{};

// The alignment marks: each line drawn as its segments (ranges inclusive).
struct MarkLine {
    bool row;          // a row (columns from..to) or a column (rows from..to)
    uint16_t at;
    uint16_t from, to;
};
constexpr MarkLine kMarksSingle[] = {
    {true, 174, 250, 349}, {true, 174, 450, 549}, {true, 255, 250, 349}, {true, 255, 450, 549},
    {false, 379, 80, 179}, {false, 379, 250, 349}, {false, 420, 80, 179}, {false, 420, 250, 349},
};
constexpr MarkLine kMarksStacked[] = {
    {true, 95, 250, 349},  {true, 95, 450, 549},  {true, 135, 250, 349}, {true, 135, 450, 549},
    {true, 295, 250, 349}, {true, 295, 450, 549}, {true, 335, 250, 349}, {true, 335, 450, 549},
    {false, 379, 59, 98},  {false, 379, 129, 168}, {false, 379, 262, 301}, {false, 379, 332, 371},
    {false, 420, 59, 98},  {false, 420, 129, 168}, {false, 420, 262, 301}, {false, 420, 332, 371},
};
constexpr MarkLine kMarksSideBySide[] = {
    {true, 210, 60, 170},   {true, 210, 234, 344},  {true, 210, 445, 555},  {true, 210, 644, 754},
    {true, 257, 60, 170},   {true, 257, 234, 344},  {true, 257, 445, 555},  {true, 257, 644, 754},
    {false, 182, 116, 215}, {false, 182, 252, 351}, {false, 222, 116, 215}, {false, 222, 252, 351},
    {false, 579, 116, 215}, {false, 579, 252, 351}, {false, 619, 116, 215}, {false, 619, 252, 351},
};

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

void txtResource_Initialize()
{
    txtCap = StrAsciiTrans("Motor Position", kStringSize15, kStringWeightNormal);
    for (int i = 0; i < kMotors; ++i) {
        *TxtItem[i] = StrAsciiTrans(kMotorLabels[i], kStringSize15, kStringWeightNormal);
    }
}

void txtResource_Release()
{
    FreeObject(txtCap);
    for (GuiString** text : TxtItem) {
        FreeObject(*text);
    }
}

const ScreenForm form{me, 0, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

GuiWindow* Me() { return *me; }

void DrawMarks(uint8_t viewType)
{
    std::span<const MarkLine> lines;
    if (viewType == 17 || viewType == 18) {
        lines = kMarksSingle;
    } else if (viewType == 19) {
        lines = kMarksStacked;
    } else if (viewType == 25) {
        lines = kMarksSideBySide;
    }
    for (const MarkLine& l : lines) {
        if (l.row) {
            FactFill(Me(), l.from, l.at, l.to, l.at, kMarkColour);
        } else {
            FactFill(Me(), l.at, l.from, l.at, l.to, kMarkColour);
        }
    }
}

int RefreshWindow()
{
    GuiWindow* w = Me();
    if (frame.pCap != nullptr) {
        _CaptionDirectPut(frame.pCap);
    }
    if (lblMotorName != nullptr) {
        _ButtonDirectPut(lblMotorName);
    }
    int position = 0;
    FactMotorPosition(Motor[_bSelect], position);
    FreeObject(ValLblMotorDistance);
    ValLblMotorDistance = TransNumberValue(position, 0);
    if (lblMotorDistance != nullptr) {
        lblMotorDistance->pString = ValLblMotorDistance;
        _ButtonDirectPut(lblMotorDistance);
    }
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

bool IsPress(uint8_t mask) { return mask == MOT_LPRESS.load() || mask == MOT_RPRESS.load(); }

// Starts a jog of the selected motor: 4 steps on a fresh press, else the whole free
// travel in that direction.
void Jog(bool up, bool fresh)
{
    const uint8_t m = Motor[_bSelect];
    FactMotorSend(plat::PLAT_MOT_STOP, MOT_ALL);
    SetMotorOn(m);
    SetMotorSpeed(kJogSpeed);
    uint32_t room = m;
    if (!FactMotorRead(plat::PLAT_MOT_POSITION, room)) {
        room = 0;
    }
    if (fresh) {
        room = kFreshJog;
    }
    const uint32_t steps = up ? room >> 16 : room & 0xFFFF;
    const uint32_t direction = up == IsPress(m) ? 0xFF : 0x00;
    FactMotorSend(plat::PLAT_MOT_RUN, (static_cast<uint32_t>(m) << 24) | (direction << 16) | steps);
    _bFlag = 1;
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

// Keys: only while no jog runs, or at the first auto-repeat of a held key.
int KeyJog(bool up)
{
    if (_bFlag == 0 || _bRepeatCount == 1) {
        Jog(up, _bRepeatCount == 0);
    }
    return 0;
}

// Touch: only while no jog runs, or for every repeated press of a held button.
int TouchJog(bool up)
{
    const bool repeat = GetTouchRepeat() != 0;
    if (_bFlag == 0 || repeat) {
        Jog(up, !repeat);
    }
    return 0;
}

int btnUp_Click() { return KeyJog(true); }
int btnDown_Click() { return KeyJog(false); }
int touchUp_ClickDown() { return TouchJog(true); }
int touchDown_ClickDown() { return TouchJog(false); }
int touchUp_Click() { return GetTouchRepeat() != 0 ? 0 : StopJog(); }
int touchDown_Click() { return GetTouchRepeat() != 0 ? 0 : StopJog(); }

int SelectMotor(bool next)
{
    if (next) {
        _bSelect = _bSelect > kMotors - 2 ? 0 : static_cast<uint8_t>(_bSelect + 1);
    } else {
        _bSelect = _bSelect == 0 ? kMotors - 1 : static_cast<uint8_t>(_bSelect - 1);
    }
    if (lblMotorName != nullptr) {
        lblMotorName->pString = *TxtItem[_bSelect];
    }
    return 0;
}
int touchLeft_ClickDown() { return SelectMotor(false); }
int touchRight_ClickDown() { return SelectMotor(true); }

int btnCancel_Click() { return SwitchToFactTest(Me()); }
int btnMenu_Click() { return SwitchToFactory(Me()); }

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
            std::printf("frmfact_test_motor: position of %s not read, home distances not saved\n", kMotorLabels[i]);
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
    SetTable_FactMotorDis(&dis);
    return 0;
}

// The camera window offsets back to their defaults, saved and sent to the mixer.
int ResetViewOffsets()
{
    UserInfo info{};
    GetTable_UserInfo(&info);
    info.lXOffsetV = kViewOffsetV;
    info.lYOffsetV = kViewOffsetV;
    info.lXOffsetH = kViewOffsetH;
    info.lYOffsetH = kViewOffsetH;
    SetTable_UserInfo(&info);
    if (const int fd = GetDeviceFd(PLAT_DEV_FRM); fd >= 0) {
        uint32_t word = static_cast<uint32_t>(info.lXOffsetV);
        plat::dev_ioctl(fd, plat::PLAT_FRM_X_OFFSET, &word);
        word = static_cast<uint32_t>(info.lYOffsetV);
        plat::dev_ioctl(fd, plat::PLAT_FRM_Y_OFFSET, &word);
    }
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
    SetHighvoltDev(kArcValue, kArcMs);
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
    SetHighvoltDev(kArcValue, kArcMs);
    WaitArcOverAndSaveCount(1, 0, 0);
    return 0;
}
int touchArc_Click() { return btnArc_Click(); }

int btnXY_Click()
{
    GuiWindow* w = Me();
    _bShowType = NextFactView(frame.view.views, _bShowType);
    FactFill(w, 90, 32, 709, 173, kFactClear);
    FactFill(w, 0, 174, 799, 371, kFactClear);
    SetGraphicsShow(_bShowType, w);
    DrawMarks(_bShowType);
    ShowFactViewPicture(frame.view, _bShowType);
    if (frame.view.btnXY != nullptr) {
        _ButtonDirectPut(frame.view.btnXY);
    }
    _FrameBufferMix(32, 340, w->pForeFrame, w->pBackFrame);
    return 0;
}
int touchXY_Click() { return btnXY_Click(); }
int touchCancel_Click() { return btnCancel_Click(); }
int touchMenu_Click() { return btnMenu_Click(); }
int touchConfirm_Click() { return btnConfirm_Click(); }
[[maybe_unused]] int touchSet_Click() { return 0; }
[[maybe_unused]] int touchReset_Click() { return ResetToWorkbench(Me()); }
[[maybe_unused]] int touchHeat_Click()
{
    HeaterFiber();
    return 0;
}
[[maybe_unused]] int txtResource_Reload() { return 0; }

int winKey_Down(uint8_t code)
{
    switch (code) {
    case KEY_RESET:
        return ResetViewOffsets();
    case KEY_CANCEL:
        return btnCancel_Click();
    case KEY_CONFIRM:
        return btnConfirm_Click();
    case KEY_MENU:
        return btnMenu_Click();
    case KEY_UP:
        return btnUp_Click();
    case KEY_DOWN:
        return btnDown_Click();
    case KEY_LEFT:
        return SelectMotor(false);
    case KEY_RIGHT:
        return SelectMotor(true);
    case KEY_SET:
        return btnRun_Click();
    case KEY_HEAT:
        HeaterFiber();
        return 0;
    case KEY_ARC:
        return ArcKey();
    case KEY_XY:
        return btnXY_Click();
    default:
        return 0;
    }
}

int winKey_Up(uint8_t code)
{
    if ((code == KEY_UP || code == KEY_DOWN) && _bRepeatCount == 0) {
        return StopJog();
    }
    return 0;
}

// Counts the auto-repeats of a held key before the handlers see the event.
void KeyWord(uint16_t word)
{
    const bool down = (word & KEY_EVENT_DOWN) != 0;
    const bool up = (word & KEY_EVENT_UP) != 0;
    if (down && up) {
        if (_bRepeatCount < kRepeatCountMax) {
            ++_bRepeatCount;
        }
    } else if (down || up) {
        _bRepeatCount = 0;
    }
}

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

constexpr FactKeyProc kKeyBarProcs[FACT_BTN_COUNT] = {
    {touchCancel_Click, nullptr},    {touchLeft_ClickDown, nullptr}, {touchMenu_Click, nullptr},
    {touchRight_ClickDown, nullptr}, {touchConfirm_Click, nullptr},  {touchUp_Click, touchUp_ClickDown},
    {touchDown_Click, touchDown_ClickDown},
};

GuiImage* RecolouredLabel(ScreenPlace at, const char* path)
{
    GuiImage* image = BuildStdImage(4, at.w, at.h, at.x, at.y, path);
    if (image != nullptr) {
        _ImageColorReplace(0, 0, kRecolourFrom, kRecolourTo, image);
    }
    return image;
}

GuiButton* Label(ScreenPlace at, const char* font, GuiImage* back, GuiString* text)
{
    GuiWindow* w = Me();
    GuiButton* label = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, at.w, at.h, at.x, at.y, w->pBrush, w->pCursor,
                                          GetFontObject(font), w->pForeFrame, nullptr, text, nullptr);
    if (label != nullptr) {
        label->pBackImage = back;
    }
    return label;
}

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
    const uint8_t masks[kMotors] = {MOT_LPRESS.load(), MOT_RPRESS.load(), MOT_XFOCUS,
                                    MOT_YFOCUS,        MOT_XALIGN,        MOT_YALIGN};
    std::copy(std::begin(masks), std::end(masks), Motor);
    _bSelect = 0;
    _bFlag = 0;
    _bRepeatCount = 0;
    _bShowType = 17;
    ValLblMotorDistance = TransNumberValue(0, 0);
    InitFactCameraTexts(texts);
    imgLblMotorName = RecolouredLabel(kMotorName, "bitmap/Factory/IcnMotorLR.bmp");
    imgLblMotorDistance = RecolouredLabel(kMotorDistancePicture, "bitmap/Factory/IcnMotorUD.bmp");
    lblMotorName = Label(kMotorName, "_TXT_BLUE", imgLblMotorName, *TxtItem[_bSelect]);
    lblMotorDistance = Label(kMotorDistance, "_TXT_MEG", imgLblMotorDistance, ValLblMotorDistance);
    icnARC = BuildStdImage(2, kArcButton.w, kArcButton.h, kArcButton.x, kArcButton.y, "bitmap/Workbench/IcnArc.bmp");
    icnARCPush =
        BuildStdImage(2, kArcButton.w, kArcButton.h, kArcButton.x, kArcButton.y, "bitmap/Workbench/IcnArcPush.bmp");
    btnARC = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kArcButton.w, kArcButton.h, kArcButton.x, kArcButton.y,
                                w->pBrush, w->pCursor, GetFontObject("_TXT_WHT"), w->pForeFrame, icnARC, nullptr,
                                touchArc_Click);
    if (btnARC != nullptr) {
        btnARC->pPushImage = icnARCPush;
    }
    BuildFactCameraFrame(frame, w, txtCap, kViews, touchXY_Click, kKeyBarProcs, {{btnARC, kFactIdArc}});
    EndInitialize(form);
    KeyIgnoreOn();
    return 0;
}

int frmFactTestMotor_Release()
{
    KeyIgnoreOff();
    BeginRelease(form);
    FreeFactCameraFrame(frame);
    FreeFactCameraTexts(texts);
    FreeObjects(lblMotorName, lblMotorDistance, btnARC, icnARC, icnARCPush, imgLblMotorName, imgLblMotorDistance,
                ValLblMotorDistance);
    return EndRelease(form);
}

int frmFactTestMotor_Paint()
{
    BeginPaint(form);
    _ImageDirectPut(frame.bkgdWindow);
    GuiButton* const* bar = frame.keyBar.btn;
    PutButtons({frame.view.btnXY, bar[FACT_BTN_CANCEL], bar[FACT_BTN_LEFT], bar[FACT_BTN_MENU], bar[FACT_BTN_RIGHT],
                bar[FACT_BTN_CONFIRM], btnARC, bar[FACT_BTN_UP], bar[FACT_BTN_DOWN]});
    if (frame.pCap != nullptr) {
        _CaptionDirectPut(frame.pCap);
    }
    DrawMarks(_bShowType);
    EndPaintWithView(form, _bShowType);
    RefreshCameraInfo();
    RefreshWindow();
    return 0;
}

int frmFactTestMotor_Process()
{
    static constexpr FactLoopDesc loop{FactLoop::ReleaseResult, winKey_Down, winKey_Up, RefreshWindow, false,
                                       TakeKeyWord, KeyWord};
    return ProcessFactoryScreen(form, loop);
}

namespace {
const ScreenRegistrar registrar(&frmFactTestMotor, frmFactTestMotor_Initialize, frmFactTestMotor_Release,
                                frmFactTestMotor_Paint, frmFactTestMotor_Process);
}  // namespace
