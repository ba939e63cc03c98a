#include "screens/workbench/frmworkbench.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/time.h>

#include "core/appalgorithmic.h"
#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "core/appheater.h"
#include "core/appscreens.h"
#include "core/appservices.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guidraw.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "screens/screenform.h"
#include "store/appparameter.h"
#include "store/paratables.h"

WorkbenchServices workbenchServices{};

uint8_t RecordLossValue(float loss)
{
    if (!(loss > 0.0f)) {
        return 0;   // negative estimates and NaN
    }
    const float hundredths = loss * 100.0f + 0.5f;
    if (hundredths >= static_cast<float>(kRecordNoLoss)) {
        return kRecordNoLoss - 1;
    }
    return static_cast<uint8_t>(hundredths);
}

GuiString* ModeNameLabel(const char (&name)[8])
{
    char text[9] = ":";
    std::memcpy(text + 1, name, strnlen(name, 7));
    return StrAsciiTrans(text, kStringSize15, kStringWeightNormal);
}

namespace {

GuiWindow** const me = &frmWorkbench;

// Status line mask of the workbench: battery and clock, no environment readings.
constexpr StatusLineMask kWorkbenchMask = 195;
// Layouts of the camera view.
constexpr uint8_t kLayoutX = 5;
constexpr uint8_t kLayoutBoth = 7;
constexpr uint8_t kLayoutSide = 8;
constexpr uint8_t kLayoutZoomX = 10;
constexpr uint8_t kLayoutZoomY = 11;
// Touch ids.
constexpr uint16_t kIdXY = 1;
constexpr uint16_t kIdSet = 4;
constexpr uint16_t kIdHeat = 6;
constexpr uint16_t kIdCamX = 16;
constexpr uint16_t kIdCamY = 17;
// Key event word of the start by closing the wind cover (SET in its repeat form).
constexpr uint16_t kAutoStartWord = KEY_EVENT_REPEAT | KEY_SET;
constexpr unsigned kAutoStartDelayMs = 300;
constexpr int kDoubleTapMs = 550;
constexpr int kIconRefreshSeconds = 5;
constexpr uint32_t kLcdBrightRead = 0x8004F075;
constexpr int32_t kTextSplice = 28;
constexpr int32_t kTextHeat = 74;

const std::array<const char*, 3> path_imgGps = {
    "bitmap/Workbench/imgGpsInvalid.bmp", "bitmap/Workbench/imgGpsValid.bmp",
    "bitmap/Workbench/imgGpsValidBaseStation.bmp"};
const std::array<const char*, 5> pathImg4GCSQ = {
    "bitmap/Workbench/img4GSignal0.bmp", "bitmap/Workbench/img4GSignal1.bmp", "bitmap/Workbench/img4GSignal2.bmp",
    "bitmap/Workbench/img4GSignal3.bmp", "bitmap/Workbench/img4GSignal4.bmp"};
const std::array<const char*, 2> pathImg4GValid = {"bitmap/Workbench/img4GInvalid.bmp",
                                                   "bitmap/Workbench/img4GValid.bmp"};

int32_t _lLangType = 0;
uint8_t _bShowType = kLayoutBoth;
uint8_t _bLastCover = 0;
uint8_t _bAutoFlag = 0;
uint8_t _bLightWindow = 0;
time_t time_signal = 0;
APPTABLE_OPTION* _pOptPar = nullptr;
MachinePar* _pMachineTab = nullptr;
UserInfo* _pUserInfo = nullptr;

GuiString* txtSpliceMode = nullptr;
GuiString* txtHeatMode = nullptr;
GuiString* ValLblSplice = nullptr;
GuiString* ValLblHeater = nullptr;

GuiImage* bkgdWindow = nullptr;
GuiImage* icnXY[4] = {};
GuiImage* icnXYPush[4] = {};
GuiImage* icnCancel = nullptr;
GuiImage* icnCancelPush = nullptr;
GuiImage* icnSet = nullptr;
GuiImage* icnSetPush = nullptr;
GuiImage* icnHeat = nullptr;
GuiImage* icnHeatPush = nullptr;
GuiImage* icnPower = nullptr;
GuiImage* img4GValid = nullptr;
GuiImage* img4GCSQ = nullptr;
GuiImage* imgGps = nullptr;

GuiButton* btnXY = nullptr;
GuiButton* btnCancel = nullptr;
GuiButton* btnSet = nullptr;
GuiButton* btnArc = nullptr;   // the Heat corner
GuiButton* lblStrSplice = nullptr;
GuiButton* lblSplice = nullptr;
GuiButton* lblStrHeater = nullptr;
GuiButton* lblHeater = nullptr;

GuiButton* touchCamX = nullptr;
GuiButton* touchCamY = nullptr;
GuiTouchMapEntry* touchMapX = nullptr;
GuiTouchMapEntry* touchMapY = nullptr;

bool Built() { return *me != nullptr && (*me)->bInitFlag != 0 && btnXY != nullptr; }
GuiFrame* Fore() { return *me != nullptr ? (*me)->pForeFrame : nullptr; }
GuiFrame* Back() { return *me != nullptr ? (*me)->pBackFrame : nullptr; }
bool ZoomOn() { return _pMachineTab != nullptr && _pMachineTab->bOpenZoomMode != 0; }
bool TouchOn() { return _pMachineTab != nullptr && _pMachineTab->bOpenTouch != 0; }

void txtResource_Initialize()
{
    if (_lLangType >= 1 && _lLangType <= 3) {
        txtSpliceMode = GetTextResource(kTextSplice, kStringSize15, kStringWeightNormal, _lLangType);
        txtHeatMode = GetTextResource(kTextHeat, kStringSize15, kStringWeightNormal, _lLangType);
    } else {
        txtSpliceMode = StrAsciiTrans("Splice", kStringSize15, kStringWeightNormal);
        txtHeatMode = StrAsciiTrans("Heat", kStringSize15, kStringWeightNormal);
    }
}

void txtResource_Release() { FreeObjects(txtSpliceMode, txtHeatMode); }

const ScreenForm form{me, kWorkbenchMask, kScreenNoKeyRepeat, &_lLangType, txtResource_Initialize,
                      txtResource_Release};

GuiString* CurrentSpliceLabel()
{
    APPSPLICE mode{};
    return GetCurrentSplice(&mode) == 0 ? ModeNameLabel(mode.szModeName) : StrAsciiTrans(":", 15, 1);
}

GuiString* CurrentHeaterLabel()
{
    HeaterModeRecord mode{};
    return GetCurrentHeater(&mode) == 0 ? ModeNameLabel(mode.szModeName) : StrAsciiTrans(":", 15, 1);
}

GuiImage* Picture8(uint16_t w, uint16_t h, uint16_t x, uint16_t y, const char* path)
{
    return BuildStdImage(2, w, h, x, y, path);
}

GuiButton* CornerButton(uint16_t x, uint16_t y, GuiImage* image, GuiImage* push, GuiHandler click)
{
    GuiWindow* w = *me;
    GuiButton* b = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, 90, 90, x, y, w->pBrush, w->pCursor,
                                      GetFontObject("_TXT_WHT"), w->pForeFrame, image, nullptr, click);
    if (b != nullptr) {
        b->pPushImage = push;
    }
    return b;
}

GuiButton* Label(uint16_t w, uint16_t x, uint8_t align, GuiString* text)
{
    return CreateButtonDirect(BUTTON_KEEPFONT, 0, 0, align, w, 32, x, 0, GetBrushObject("_DSK_BRSH"), (*me)->pCursor,
                              GetFontObject("_TXT_WHT"), (*me)->pForeFrame, nullptr, text, nullptr);
}

void SetXYPicture(int layout)
{
    if (btnXY == nullptr) {
        return;
    }
    const int i = std::clamp(layout - kLayoutX, 0, 3);
    btnXY->pImage = icnXY[i];
    btnXY->pPushImage = icnXYPush[i];
}

void PutAndPush(GuiButton* button)
{
    if (button != nullptr) {
        _ButtonDirectPut(button);
        _FrameBufferMixFore(button->wY, button->wHeight, Fore());
    }
}

void RegisterCornerTouch()
{
    GuiTouchpad* touchpad = ScreenTouchpad();
    AddTouchMap_ButtonEx(btnXY, kIdXY, touchpad);
    AddTouchMap_ButtonEx(btnCancel, kTouchIdCancel, touchpad);
    AddTouchMap_ButtonEx(btnSet, kIdSet, touchpad);
    AddTouchMap_ButtonEx(btnArc, kIdHeat, touchpad);
}

// Rebuilds one status icon from its path and draws it.
void RebuildIcon(GuiImage*& icon, uint16_t x, const char* path)
{
    FreeObject(icon);
    icon = Picture8(32, 32, x, 0, path);
    _ImageDirectPut(icon);
}

int LinkValue(int (*getter)(), int highest)
{
    return getter != nullptr ? std::clamp(getter(), 0, highest) : 0;
}

void updateGPSLogo()
{
    const WorkbenchServices& s = workbenchServices;
    RebuildIcon(imgGps, 693, path_imgGps[LinkValue(s.GetGPSIsVisable, 2)]);
    const char* csq = LinkValue(s.GetSimCardIsVisable, 1) == 0 ? "bitmap/Workbench/imgNoSimCard.bmp"
                                                               : pathImg4GCSQ[LinkValue(s.GetSignalLevelOfCSQ, 4)];
    RebuildIcon(img4GCSQ, 665, csq);
    const int online = _pMachineTab != nullptr && _pMachineTab->bOpen4G != 0 ? LinkValue(s.GetSignalOf4G, 1) : 0;
    RebuildIcon(img4GValid, 635, pathImg4GValid[online]);
    _FrameBufferMixFore(0, 32, Fore());
}

void RefreshWindow()
{
    if (CheckTimeSlot(&time_signal, kIconRefreshSeconds) != 0) {
        updateGPSLogo();
    }
}

int btnMenu_Click() { return SwitchToWindow(*me, frmRootmenu); }

// ---- the zoom

struct DoubleTap {
    uint8_t bCnt = 0;
    timeval timeFirst{};
    timeval timeLast{};

    bool Tap()
    {
        timeval now{};
        gettimeofday(&now, nullptr);
        if (bCnt == 0) {
            timeFirst = now;
            bCnt = 1;
            return false;
        }
        bCnt = 0;
        timeLast = now;
        const long long gap = (static_cast<long long>(timeLast.tv_sec) - timeFirst.tv_sec) * 1000 +
                              (static_cast<long long>(timeLast.tv_usec) - timeFirst.tv_usec) / 1000;
        if (gap > kDoubleTapMs) {
            bCnt = 1;
            timeFirst = now;
            return false;
        }
        return true;
    }
};

DoubleTap tapX, tapY, tapRestore;

void RemoveZoomAreas()
{
    GuiTouchpad* touchpad = ScreenTouchpad();
    if (touchMapX != nullptr) {
        DelTouchMap(touchMapX, touchpad);
    }
    if (touchMapY != nullptr) {
        DelTouchMap(touchMapY, touchpad);
    }
    touchMapX = touchMapY = nullptr;
    FreeObjects(touchCamX, touchCamY);
}

GuiButton* Area(uint16_t w, uint16_t h, uint16_t x, uint16_t y, GuiHandler click)
{
    return CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, w, h, x, y, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, click);
}

void Zoom(uint8_t zoomLayout, int xyPicture)
{
    if (btnXY != nullptr) {
        btnXY->pImage = icnXY[xyPicture];
        PutAndPush(btnXY);
    }
    _bShowType = static_cast<uint8_t>(GetTypeInfo());
    SetGraphicsShow(zoomLayout, *me);
    SetTypeInfo(_bShowType);
    RestroeScaleMode(1, zoomLayout);
}

int touchCamX_Click()
{
    if (tapX.Tap()) {
        Zoom(kLayoutZoomX, 0);
    }
    return 0;
}

int touchCamY_Click()
{
    if (tapY.Tap()) {
        Zoom(kLayoutZoomY, 1);
    }
    return 0;
}

int touchRestoreCam_Click()
{
    if (tapRestore.Tap()) {
        SetXYPicture(GetTypeInfo());
        PutAndPush(btnXY);
        SetGraphicsShow(_bShowType, *me);
        InitializeScaleMode(1);
    }
    return 0;
}

// ---- the brightness pop-up

void ShowBirghtnessVal()
{
    uint32_t value = 0;
    const int fd = GetDeviceFd(PLAT_DEV_LCD);
    if (fd >= 0) {
        plat::dev_ioctl(fd, kLcdBrightRead, &value);
    }
    const auto level = static_cast<uint8_t>((value & 0xFFFF) / 4);
    char path[64];
    std::snprintf(path, sizeof path, "bitmap/Workbench/lcdbright%u.bmp", static_cast<unsigned>(level));
    GuiImage* imgLcdBright = Picture8(390, 60, 205, 212, path);
    _ImageDirectPut(imgLcdBright);
    FreeObject(imgLcdBright);
    _FrameBufferMix(212, 60, Fore(), Back());
}

int LightValDown()
{
    LcdBrightSub();
    ShowBirghtnessVal();
    return 0;
}

int LightValUp()
{
    LcdBrightAdd();
    ShowBirghtnessVal();
    return 0;
}

void SetKeyRepeat(uint16_t ms)
{
    if (*me != nullptr && (*me)->pKeypad != nullptr) {
        (*me)->pKeypad->wRepeatInterval = ms;
    }
}

void CloseLightWindow()
{
    if (GuiFrame* fore = Fore(); fore != nullptr && fore->pBuffer != nullptr && fore->bDepth == 8) {
        _QuickBlock8(0, 122, 799, 389, fore->wBufWidth, 255, fore->pBuffer);
    }
    PutButtons({btnXY, btnCancel, btnSet, btnArc});
    _FrameBufferMixFore(122, 268, Fore());
    SetGraphicsShow(_bShowType, *me);
    _bLightWindow = 0;
    DelTouchMapList(ScreenTouchpad());
    ClearEventMsg();
    touchMapX = touchMapY = nullptr;
    if (TouchOn()) {
        RegisterCornerTouch();
    }
    if (ZoomOn()) {
        InitializeScaleMode(1);
    }
    SetKeyRepeat(kScreenNoKeyRepeat);
}

int btnCancel_Click()
{
    if (_bLightWindow != 0) {
        CloseLightWindow();
        return 0;
    }
    return btnMenu_Click();
}

int btnRun_Click();

// ---- keys

int btnUp_Click()
{
    MachinePar machine{};
    if (GetTable_MachinePar(&machine) != 0) {
        return 0;
    }
    if (machine.lMonitorPosition != 0) {
        LcdTurnFront();
    } else {
        LcdTurnRear();
    }
    return 0;
}

int frmWorkbench_btnConfirm_Click() { return LightWindowProcess(); }

int winKey_Down(uint8_t code)
{
    switch (code) {
    case KEY_RESET:
        return ResetToWorkbench(*me);
    case KEY_CANCEL:
        return btnCancel_Click();
    case KEY_CONFIRM:
    case KEY_LEFT:
    case KEY_RIGHT:
        return frmWorkbench_btnConfirm_Click();
    case KEY_MENU:
        return btnMenu_Click();
    case KEY_UP:
    case KEY_DOWN:
        return btnUp_Click();
    case KEY_SET:
        return btnRun_Click();
    case KEY_HEAT:
        return frmWorkbench_btnHeat_Click();
    case KEY_ARC:
        return frmWorkbench_btnArc_Click();
    case KEY_XY:
        return frmWorkbench_btnXY_Click();
    default:
        return 0;
    }
}

int winKey_Up(uint8_t) { return 0; }

int touchXY_Click() { return frmWorkbench_btnXY_Click(); }
int touchCancle_Click() { return btnMenu_Click(); }
int touchSet_Click() { return btnRun_Click(); }
int touchHeat_Click() { return frmWorkbench_btnHeat_Click(); }

// The auto-start word waits here between the cover watch and the key handling.
uint16_t pendingWord = KEY_EVENT_NONE;

int WatchCover()
{
    const auto cover = static_cast<uint8_t>(GetCoverStatus());
    if (cover == 0 && _bLastCover != 0) {
        _bLastCover = 0;
        if (_pOptPar != nullptr && _pOptPar->lEnableAutoStart != 0) {
            pendingWord = kAutoStartWord;
            _bAutoFlag = 1;
            ResetShutCondition();
        }
    } else {
        _bLastCover = cover;
    }
    return 0;
}

int TouchButton(const GuiTouchMsg& msg)
{
    auto* button = static_cast<GuiButton*>(msg.pObject);
    if (msg.wState == kTouchDown) {
        if (GetTouchRepeat() == 0) {
            SpeakerPutSound(msg.wId == kIdHeat ? uint16_t{KEY_HEAT} : uint16_t{SOUND_TOUCH});
        }
        if (button->EventPush != nullptr) {
            button->EventPush(button);
        }
        _FrameBufferMix(button->wY, button->wHeight, Fore(), Back());
        return 0;
    }
    if (msg.wState == kTouchUp) {
        if (button != btnXY && button->Put != nullptr) {
            button->Put(button);
            _FrameBufferMix(button->wY, button->wHeight, Fore(), Back());
        }
        return button->Click != nullptr ? button->Click() : 0;
    }
    std::puts("Touch MSG Error");
    return 0;
}

int PassEnd()
{
    RefreshWindow();
    return 0;
}

// The cover watch runs in passes without a key word; the start it detects is
// handled like a SET press in the same pass.
int NoKeyPass()
{
    WatchCover();
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Callbacks

int frmWorkbench_Initialize()
{
    GuiWindow* w = *me;
    if (w == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    _bLightWindow = 0;
    _pOptPar = static_cast<APPTABLE_OPTION*>(TakeTableCopy(sizeof(APPTABLE_OPTION), GetTable_SpliceOption));
    _pMachineTab = static_cast<MachinePar*>(TakeTableCopy(sizeof(MachinePar), GetTable_MachinePar));
    _pUserInfo = static_cast<UserInfo*>(TakeTableCopy(sizeof(UserInfo), GetTable_UserInfo));
    _bLastCover = 0;
    _bAutoFlag = 0;
    pendingWord = KEY_EVENT_NONE;
    _bShowType = kLayoutBoth;
    if (!TouchOn()) {
        touch_thread_unlock();
    }
    bkgdWindow = BuildStdImage(1, 800, 480, 0, 0, "bitmap/Workbench/BackWork.bmp");
    ValLblSplice = CurrentSpliceLabel();
    ValLblHeater = CurrentHeaterLabel();
    char path[64];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(path, sizeof path, "bitmap/Workbench/IcnMode%d.bmp", i + 1);
        icnXY[i] = Picture8(90, 90, 0, 32, path);
        std::snprintf(path, sizeof path, "bitmap/Workbench/IcnMode%dPush.bmp", i + 1);
        icnXYPush[i] = Picture8(90, 90, 0, 32, path);
    }
    icnCancel = Picture8(90, 90, 0, 390, "bitmap/Workbench/IcnCancel.bmp");
    icnCancelPush = Picture8(90, 90, 0, 390, "bitmap/Workbench/IcnCancelPush.bmp");
    icnSet = Picture8(90, 90, 710, 32, "bitmap/Workbench/IcnSet.bmp");
    icnSetPush = Picture8(90, 90, 710, 32, "bitmap/Workbench/IcnSetPush.bmp");
    icnHeat = Picture8(90, 90, 710, 390, "bitmap/Workbench/IcnHeat.bmp");
    icnHeatPush = Picture8(90, 90, 710, 390, "bitmap/Workbench/IcnHeatPush.bmp");
    icnPower = Picture8(75, 32, 725, 0, "bitmap/Workbench/IcnPowerBack.bmp");
    img4GValid = Picture8(32, 32, 635, 0, pathImg4GValid[0]);
    img4GCSQ = Picture8(32, 32, 665, 0, pathImg4GCSQ[0]);
    imgGps = Picture8(32, 32, 693, 0, path_imgGps[0]);

    btnXY = CornerButton(0, 32, nullptr, nullptr, touchXY_Click);
    SetXYPicture(_bShowType);
    btnCancel = CornerButton(0, 390, icnCancel, icnCancelPush, touchCancle_Click);
    btnSet = CornerButton(710, 32, icnSet, icnSetPush, touchSet_Click);
    btnArc = CornerButton(710, 390, icnHeat, icnHeatPush, touchHeat_Click);
    if (TouchOn()) {
        RegisterCornerTouch();
    }
    lblStrSplice = Label(100, 150, 1, txtSpliceMode);
    lblSplice = Label(160, 250, 0, ValLblSplice);
    lblStrHeater = Label(90, 370, 1, txtHeatMode);
    lblHeater = Label(160, 460, 0, ValLblHeater);
    return EndInitialize(form);
}

int frmWorkbench_Release()
{
    if (workbenchServices.CancelNetworkInfoThread != nullptr) {
        workbenchServices.CancelNetworkInfoThread();
    }
    BeginRelease(form);
    touchMapX = touchMapY = nullptr;
    FreeObjects(touchCamY, touchCamX);
    FreeObjects(lblHeater, lblStrHeater, lblSplice, lblStrSplice, btnArc, btnSet, btnCancel, btnXY);
    FreeObjectArray(icnXY);
    FreeObjectArray(icnXYPush);
    FreeObjects(bkgdWindow, icnCancel, icnCancelPush, icnSet, icnSetPush, icnHeat, icnHeatPush, icnPower, img4GValid,
                img4GCSQ, imgGps, ValLblSplice, ValLblHeater);
    if (!TouchOn()) {
        touch_thread_lock();
    }
    FreeTableCopy(_pOptPar);
    FreeTableCopy(_pMachineTab);
    FreeTableCopy(_pUserInfo);
    return EndRelease(form);
}

int frmWorkbench_Paint()
{
    GuiWindow* w = *me;
    BeginPaint(form);
    _ImageDirectPut(bkgdWindow);
    _SetUserMode(0);
    ShowHideCap(1, 0, w);
    PutButtons({btnXY, btnCancel, btnSet, btnArc});
    if (coreServices.DisplaySpliceStatus != nullptr) {
        coreServices.DisplaySpliceStatus(w);
    }
    SetWindowPaintFlag(1);
    _FrameBufferMix(0, plat::kLcdHeight, w->pForeFrame, w->pBackFrame);
    _FrameBufferRelocate(w->pForeFrame, w->pBackFrame);
    SetGraphicsShow(_bShowType, w);
    if (ZoomOn()) {
        InitializeScaleMode(1);
    }
    w->bPaintFlag = 1;
    return 0;
}

int frmWorkbench_Process()
{
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down,
                                       .KeyUp = winKey_Up,
                                       .NoKeyPass = NoKeyPass,
                                       .TouchButton = TouchButton,
                                       .PassEnd = PassEnd};
    for (;;) {
        int r = ProcessScreenPass(form, hooks);
        if (r == 0 && pendingWord != KEY_EVENT_NONE) {
            // The cover has just been closed: a SET press in its repeat form.
            pendingWord = KEY_EVENT_NONE;
            SpeakerPutSound(KEY_SET);
            r = static_cast<uint16_t>(winKey_Down(KEY_SET));
            if (r == 0) {
                r = winKey_Up(KEY_SET);
            }
        }
        if (r != 0) {
            return r;
        }
    }
}

// ---------------------------------------------------------------------------
// Handlers the splice sequence calls back

namespace {

int btnRun_Click()
{
    // Without the splice sequence nothing starts and the screen stays as it is.
    if (GetCoverStatus() != 0 || workbenchServices.FiberAutoSplice == nullptr) {
        return 0;
    }
    if (_bAutoFlag != 0) {
        _bAutoFlag = 0;
        ScreenSleep(kAutoStartDelayMs);
    }
    GuiWindow* w = *me;
    ShowHideCap(0, 1, w);
    ShowHideKey(0, 1, WND_ACTIVE);
    ShowSplitLine(0, 1, w);
    const int r = workbenchServices.FiberAutoSplice();
    if (r == 0) {
        return 0;
    }
    if (workbenchServices.SpliceOverProcess != nullptr) {
        workbenchServices.SpliceOverProcess();
    }
    return r;
}

// The splice statuses from which a finished splice's result waits on screen.
constexpr int kStatusFinished = 5;

}  // namespace

int frmWorkbench_btnXY_Click()
{
    const int t = GetTypeInfo();
    _bShowType = static_cast<unsigned>(t) > kLayoutBoth ? kLayoutX : static_cast<uint8_t>(t + 1);
    if (!Built()) {
        return 0;   // the workbench is not up: its objects are gone
    }
    SetGraphicsShow(_bShowType, *me);
    SetXYPicture(_bShowType);
    PutAndPush(btnXY);
    if (ZoomOn()) {
        InitializeScaleMode(1);
    }
    return 0;
}

int frmWorkbench_btnArc_Click()
{
    const int status = CoreSpliceStatus();
    APPARC arc{};
    bool haveArc = false;
    if (status != 0 && workbenchServices.GetSpliceInfoFuseArc != nullptr) {
        haveArc = workbenchServices.GetSpliceInfoFuseArc(&arc) == 0;
    }
    if (!haveArc) {
        APPSPLICE mode{};
        if (GetCurrentSplice(&mode) == 0) {
            arc = mode.arcFuseArc;
            haveArc = true;
        }
    }
    uint16_t value = 0;
    // A strength the converter refuses fires no arc.
    if (haveArc && CalcHighvoltValue(arc.bIntensOff, &value) == 0) {
        SetHighvoltDev(value, arc.wTimeCount);
        WaitArcOverAndSaveCount(1, 1, 0);
    }
    if (status <= kStatusFinished || workbenchServices.RemeasureAfterArc == nullptr) {
        return 0;
    }
    float loss = 0.0f;
    APPRECORD* record = nullptr;
    const int outcome = workbenchServices.RemeasureAfterArc(&loss, &record);
    if (outcome == kRemeasureSkip || record == nullptr) {
        return 0;
    }
    if (outcome != kRemeasureStore) {
        return outcome;
    }
    record->bLossValue = RecordLossValue(loss);
    uint32_t count = 0;
    GetCount_Record(&count);
    if (WriteRecord(static_cast<uint16_t>(count), record) != 0) {
        return 0;
    }
    MachinePar machine{};
    if (GetTable_MachinePar(&machine) == 0 && machine.bOpenAutoSave != 0 &&
        workbenchServices.BuildSpliceImage != nullptr) {
        workbenchServices.BuildSpliceImage();
    }
    return 0;
}

int frmWorkbench_btnHeat_Click()
{
    HeaterFiber();
    return 0;
}

int ShowHideCap(uint8_t show, uint8_t flush, GuiWindow* window)
{
    if (window == nullptr) {
        return 0;
    }
    if (show != 0) {
        if (!Built()) {
            return 0;
        }
        ShowLogo(kWorkbenchMask, *me);
        PutButtons({lblStrSplice, lblSplice, lblStrHeater, lblHeater});
        _ImageDirectPut(icnPower);
        ShowPowerStatus(STATUS_BATTERY, window);
        ShowCurTime(kWorkbenchMask, std::time(nullptr), *me);
        updateGPSLogo();
    } else if (GuiFrame* fore = window->pForeFrame; fore != nullptr && fore->pBuffer != nullptr && fore->bDepth == 8) {
        _QuickBlock8(0, 0, 799, 31, fore->wBufWidth, 255, fore->pBuffer);
    }
    if (flush != 0) {
        _FrameBufferMixFore(0, 32, window->pForeFrame);
    }
    return 0;
}

int ShowHideKey(uint8_t show, uint8_t flush, GuiWindow* window, int)
{
    if (window == nullptr || window != *me || !Built()) {
        return 0;
    }
    SetXYPicture(GetTypeInfo());
    const int status = CoreSpliceStatus();
    const uint16_t upperY = status >= 1 && status <= kStatusFinished ? 0 : 32;
    btnXY->wY = upperY;
    if (btnSet != nullptr) {
        btnSet->wY = upperY;
    }
    GuiFrame* fore = window->pForeFrame;
    for (GuiButton* b : {btnXY, btnCancel, btnSet, btnArc}) {
        if (b == nullptr) {
            continue;
        }
        if (show == 1) {
            _ButtonDirectPut(b);
        } else if (fore != nullptr && fore->pBuffer != nullptr && fore->bDepth == 8) {
            _QuickBlock8(b->wX, b->wY, static_cast<uint16_t>(b->wX + b->wWidth - 1),
                         static_cast<uint16_t>(b->wY + b->wHeight - 1), fore->wBufWidth, 255, fore->pBuffer);
        }
    }
    if (flush != 0) {
        _FrameBufferMixFore(0, plat::kLcdHeight, fore);
    }
    return 0;
}

int InitializeScaleMode(uint8_t on)
{
    if (!Built()) {
        return 0;
    }
    RemoveZoomAreas();
    if (on == 0) {
        return 0;
    }
    GuiTouchpad* touchpad = ScreenTouchpad();
    switch (GetTypeInfo()) {
    case kLayoutX:
        touchCamX = Area(620, 356, 90, 62, touchCamX_Click);
        break;
    case kLayoutX + 1:
        touchCamY = Area(620, 356, 90, 62, touchCamY_Click);
        break;
    case kLayoutBoth:
        touchCamX = Area(620, 143, 90, 62, touchCamX_Click);
        touchCamY = Area(620, 143, 90, 274, touchCamY_Click);
        break;
    case kLayoutSide:
        touchCamX = Area(308, 356, 90, 62, touchCamX_Click);
        touchCamY = Area(308, 356, 402, 62, touchCamY_Click);
        break;
    default:
        break;
    }
    if (touchCamX != nullptr) {
        touchMapX = AddTouchMap_ButtonEx(touchCamX, kIdCamX, touchpad);
    }
    if (touchCamY != nullptr) {
        touchMapY = AddTouchMap_ButtonEx(touchCamY, kIdCamY, touchpad);
    }
    return 0;
}

void RestroeScaleMode(uint8_t on, uint8_t layout)
{
    if (!Built()) {
        return;
    }
    RemoveZoomAreas();
    if (on == 0) {
        return;
    }
    GuiTouchpad* touchpad = ScreenTouchpad();
    if (layout == kLayoutZoomX) {
        touchCamX = Area(620, 356, 90, 62, touchRestoreCam_Click);
        touchMapX = AddTouchMap_ButtonEx(touchCamX, kIdCamX, touchpad);
    } else if (layout == kLayoutZoomY) {
        touchCamY = Area(620, 356, 90, 62, touchRestoreCam_Click);
        touchMapY = AddTouchMap_ButtonEx(touchCamY, kIdCamY, touchpad);
    }
}

int LightWindowProcess()
{
    GuiWindow* w = *me;
    if (!Built()) {
        return 0;
    }
    SetKeyRepeat(kScreenKeyRepeatMs);
    DelTouchMapList(ScreenTouchpad());
    ClearEventMsg();
    touchMapX = touchMapY = nullptr;
    _bLightWindow = 1;

    GuiImage* panel = Picture8(800, 268, 0, 122, "bitmap/Workbench/Lcdset.bmp");
    GuiImage* downImage = Picture8(80, 80, 125, 212, "bitmap/Workbench/BrightDown.bmp");
    GuiImage* downPush = Picture8(80, 80, 125, 212, "bitmap/Workbench/BrightDownPush.bmp");
    GuiImage* upImage = Picture8(80, 80, 595, 212, "bitmap/Workbench/BrightUp.bmp");
    GuiImage* upPush = Picture8(80, 80, 595, 212, "bitmap/Workbench/BrightUpPush.bmp");
    auto makeButton = [&](uint16_t x, GuiImage* image, GuiImage* push, GuiHandler down) {
        GuiButton* b = CreateButtonDirectEx(BUTTON_PICTURE, 0, 0, 2, 80, 80, x, 212, w->pBrush, w->pCursor,
                                            GetFontObject("_TXT_WHT"), w->pForeFrame, image, nullptr, nullptr, down);
        if (b != nullptr) {
            b->pPushImage = push;
        }
        return b;
    };
    GuiButton* btnDown = makeButton(125, downImage, downPush, LightValDown);
    GuiButton* btnUp = makeButton(595, upImage, upPush, LightValUp);
    if (TouchOn()) {
        AddTouchMap_Button(btnDown, ScreenTouchpad());
        AddTouchMap_Button(btnUp, ScreenTouchpad());
    }
    _ImageDirectPut(panel);
    PutButtons({btnUp, btnDown});
    ShowBirghtnessVal();
    _FrameBufferMixFore(122, 268, w->pForeFrame);

    int result = 0;
    bool done = false;
    while (!done) {
        uint16_t word = w->pKeypad != nullptr ? GetKeypadEvent(w->pKeypad) : KEY_EVENT_NONE;
        if (word == KEY_EVENT_NONE) {
            word = GetComEvent(GetMessageQueueFd());
        }
        if ((word & KEY_EVENT_DOWN) != 0) {
            const auto code = static_cast<uint8_t>(word & 0xFF);
            SpeakerPutSound(code);
            done = true;
            switch (code) {
            case KEY_RESET:
                w->bPaintFlag = 0;
                result = WINDOW_WORKBENCH;
                break;
            case KEY_CANCEL:
            case KEY_CONFIRM:
            case KEY_ARC:
                btnCancel_Click();
                break;
            case KEY_MENU:
                result = btnMenu_Click();
                break;
            case KEY_SET:
                btnCancel_Click();
                result = btnRun_Click();
                break;
            case KEY_XY:
                btnCancel_Click();
                result = frmWorkbench_btnXY_Click();
                break;
            case KEY_LEFT:
                LightValDown();
                done = false;
                break;
            case KEY_RIGHT:
                LightValUp();
                done = false;
                break;
            default:
                done = false;
                break;
            }
            if (done) {
                break;
            }
        }
        GuiTouchMsg msg{};
        GetTouchpadEvent(ScreenTouchpad(), &msg);
        if (msg.pObject == nullptr || ResetShutCondition() != 0 || msg.wKind != kTouchKindButton) {
            continue;
        }
        auto* button = static_cast<GuiButton*>(msg.pObject);
        if (msg.wState == kTouchDown) {
            PressFeedback(button);
            button->EventPush(button);
            _FrameBufferMix(button->wY, button->wHeight, w->pForeFrame, w->pBackFrame);
        } else if (msg.wState == kTouchUp) {
            button->Put(button);
            _FrameBufferMix(button->wY, button->wHeight, w->pForeFrame, w->pBackFrame);
        } else {
            std::puts("Touch MSG Error");
        }
    }
    FreeObjects(btnDown, btnUp, panel, downImage, downPush, upImage, upPush);
    return result;
}

namespace {
const ScreenRegistrar registrar(&frmWorkbench, frmWorkbench_Initialize, frmWorkbench_Release, frmWorkbench_Paint,
                                frmWorkbench_Process);
}  // namespace
