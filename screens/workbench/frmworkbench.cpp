/*
 * Runs the splice workbench screen: it builds the corner buttons, the status-line mode labels and
 * link icons, and the optional arc diagnostic labels, then loops over ProcessScreenPass until a
 * handler returns non-zero. Key, touch and per-pass hooks drive the handlers, and a closed wind
 * cover is queued in pendingWord and replayed after the pass as a SET press. The splice sequence
 * calls back ShowHideCap, ShowHideKey, InitializeScaleMode and the XY, Arc and Heat handlers,
 * which the registrar installs during static initialisation. State lives in file-scope globals:
 * table copies are taken in Initialize and freed in Release, and Built() guards handlers that can
 * run while the screen is down. Double taps on the camera areas zoom one picture, and the
 * brightness pop-up runs its own modal loop.
 */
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
#include "core/appservices.h"
#include "core/appheater.h"
#include "screens/screenwindows.h"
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
#include "splice/appsplice.h"
#include "store/appparameter.h"
#include "store/paratables.h"

// btnRun_Click runs the splice only when FiberAutoSplice is set, and calls SpliceOverProcess only
// when it is non-null.
WorkbenchSplice workbenchSplice{FiberAutoSplice, SpliceOverProcess};
// Release calls CancelNetworkInfoThread only when it is set.
WorkbenchServices workbenchServices{};

// Converts a loss to hundredths, rounding half up, so every stored value lies in 0 to
// kRecordNoLoss - 1 and kRecordNoLoss itself is never produced. Example: 0.126 gives 12.6 + 0.5 =
// 13.1, which stores as 13.
uint8_t RecordLossValue(float loss)
{
    // NaN fails every comparison, so this one test also sends zero, negatives and NaN to 0.
    if (!(loss > 0.0f)) {
        return 0;   // negative estimates and NaN
    }
    const float hundredths = loss * 100.0f + 0.5f;
    // The cap is tested in float before the cast, because converting an out-of-range float to
    // uint8_t is undefined.
    if (hundredths >= static_cast<float>(kRecordNoLoss)) {
        return kRecordNoLoss - 1;
    }
    return static_cast<uint8_t>(hundredths);
}

// Each text is cut by snprintf to its buffer and stays terminated. Example: arc 120, current
// bright 35 and stored bright 30 give "Arc:120 bright:35 old 30".
ArcValueTexts FormatArcValueTexts(const APPFIBER_STRUCT& fibre, const APPSPLICE_INFO& info)
{
    ArcValueTexts texts{};
    std::snprintf(texts.szArc, sizeof texts.szArc, "Arc:%d bright:%d old %d", static_cast<int>(fibre.lFuseArcValue),
                  static_cast<int>(info.bCurArcBright), static_cast<int>(fibre.bArcBright));
    std::snprintf(texts.szBright, sizeof texts.szBright, "up: %d down:%d", static_cast<int>(fibre.bArcBrightUp),
                  static_cast<int>(fibre.bArcBrightDown));
    return texts;
}

// The mode name may fill all 8 bytes without a terminator, so strnlen caps the copy at 7
// characters. The zero-filled rest of text ends the string, so "AUTO" becomes ":AUTO".
GuiString* ModeNameLabel(const char (&name)[8])
{
    char text[9] = ":";
    std::memcpy(text + 1, name, strnlen(name, 7));
    return StrAsciiTrans(text, kStringSize15, kStringWeightNormal);
}

namespace {

// Points at the global window pointer, so each *me reads the current window, or null.
GuiWindow** const me = &frmWorkbench;

// Status line mask of the workbench: battery and clock, no environment readings.
constexpr StatusLineMask kWorkbenchMask = STATUS_WORKBENCH;
// Layouts of the camera view.
constexpr uint8_t kLayoutX = 5;
// The XY picture index is layout - kLayoutX: 5 gives 0, 6 gives 1, 7 gives 2 and 8 gives 3.
constexpr uint8_t kLayoutBoth = 7;
constexpr uint8_t kLayoutSide = 8;
// The zoom layouts are reached only by a double tap on a camera area, and they have no entry in
// kZoomAreas.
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
// btnRun_Click waits this long before splicing when the start came from the cover.
constexpr unsigned kAutoStartDelayMs = 300;
// A second tap counts as a double tap only when it comes within this many milliseconds of the
// first.
constexpr int kDoubleTapMs = 550;
// updateGPSLogo rebuilds the link icons from PassEnd at most once per slot of this many seconds.
constexpr int kIconRefreshSeconds = 5;
// The request word passed to dev_ioctl to read the LCD brightness; ShowBirghtnessVal uses the low
// 16 bits of the result.
constexpr uint32_t kLcdBrightRead = 0x8004F075;
// Text resource ids of the status-line titles for the splice mode and the heater mode.
constexpr int32_t kTextSplice = 28;
constexpr int32_t kTextHeat = 74;
// The arc labels are refreshed this long after a splice ends.
constexpr unsigned kArcLabelDelayMs = 100;
// Divides fCoreAngleSum to turn degrees into radians before HandleLossValue.
constexpr double kDegreesPerRadian = 57.29577951308232;

// These arrays are indexed only through LinkValue, which clamps each index into range: GPS 0 to 2,
// signal 0 to 4, 4G 0 to 1.
const std::array<const char*, 3> path_imgGps = {
    "bitmap/Workbench/imgGpsInvalid.bmp", "bitmap/Workbench/imgGpsValid.bmp",
    "bitmap/Workbench/imgGpsValidBaseStation.bmp"};
const std::array<const char*, 5> pathImg4GCSQ = {
    "bitmap/Workbench/img4GSignal0.bmp", "bitmap/Workbench/img4GSignal1.bmp", "bitmap/Workbench/img4GSignal2.bmp",
    "bitmap/Workbench/img4GSignal3.bmp", "bitmap/Workbench/img4GSignal4.bmp"};
const std::array<const char*, 2> pathImg4GValid = {"bitmap/Workbench/img4GInvalid.bmp",
                                                   "bitmap/Workbench/img4GValid.bmp"};

// ---- where things stand

using Place = ScreenPlace;
// The corner buttons and their pictures.
constexpr Place kCornerXY{0, 32, 90, 90};
constexpr Place kCornerCancel{0, 390, 90, 90};
constexpr Place kCornerSet{710, 32, 90, 90};
constexpr Place kCornerHeat{710, 390, 90, 90};
// The status line: its rows, the power item's back and the three link icons.
constexpr uint16_t kStatusRows = 32;
constexpr Place kPowerBack{725, 0, 75, 32};
constexpr Place kIcon4GValid{635, 0, 32, 32};
constexpr Place kIcon4GCSQ{665, 0, 32, 32};
constexpr Place kIconGps{693, 0, 32, 32};
// The diagnostic arc labels: 600 wide would run past the display's right edge, where the
// toolkit draws nothing of them at all, so they end at the edge.
constexpr Place kArcValueLabel{210, 40, plat::kLcdWidth - 210, 32};
constexpr Place kCurrBrightLabel{210, 80, plat::kLcdWidth - 210, 32};
// The brightness pop-up: its panel, its two buttons and the level picture between them.
constexpr Place kLightPanel{0, 122, 800, 268};
constexpr Place kLightDown{125, 212, 80, 80};
constexpr Place kLightUp{595, 212, 80, 80};
constexpr Place kLightLevel{205, 212, 390, 60};

// The touch areas of the camera pictures for each layout (a zero width: none).
struct ZoomAreas {
    uint8_t layout;
    Place x;
    Place y;
};
constexpr ZoomAreas kZoomAreas[] = {
    {kLayoutX, {90, 62, 620, 356}, {}},
    {kLayoutX + 1, {}, {90, 62, 620, 356}},
    {kLayoutBoth, {90, 62, 620, 143}, {90, 274, 620, 143}},
    {kLayoutSide, {90, 62, 308, 356}, {402, 62, 308, 356}},
};
// The area that takes a zoomed view back.
constexpr Place kZoomedArea{90, 62, 620, 356};

int32_t _lLangType = 0;
// The layout that XY selects and that a zoom returns to.
uint8_t _bShowType = kLayoutBoth;
// The cover status of the last pass; WatchCover acts on its change from non-zero to zero.
uint8_t _bLastCover = 0;
// Set when the cover queued a start; btnRun_Click clears it and waits kAutoStartDelayMs.
uint8_t _bAutoFlag = 0;
// 1 while the brightness pop-up is open; btnCancel_Click then closes the pop-up rather than going
// to the menu.
uint8_t _bLightWindow = 0;
// The time base for CheckTimeSlot in RefreshWindow.
time_t time_signal = 0;
// Private copies of the tables, taken in Initialize and released in Release; ZoomOn and TouchOn
// read the machine copy.
APPTABLE_OPTION* _pOptPar = nullptr;
MachinePar* _pMachineTab = nullptr;
UserInfo* _pUserInfo = nullptr;

// The title strings come from text resources and the value strings from the current mode names;
// the status labels point at them, and Release frees them.
GuiString* txtSpliceMode = nullptr;
GuiString* txtHeatMode = nullptr;
GuiString* ValLblSplice = nullptr;
GuiString* ValLblHeater = nullptr;

GuiImage* bkgdWindow = nullptr;
// The four XY corner pictures, one for each of layouts 5 to 8; SetXYPicture selects among them.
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

GuiString* ValLblArcValue = nullptr;
GuiString* ValLblCurrBright = nullptr;
GuiButton* lblArcValue = nullptr;
GuiButton* lblCurrBright = nullptr;
int _lArcValue = 0;
int _lCurrBright = 0;

GuiButton* touchCamX = nullptr;
GuiButton* touchCamY = nullptr;
// The zoom areas' touch entries, kept so that RemoveZoomAreas can delete them one by one. They are
// set to null wherever DelTouchMapList has already dropped every entry.
GuiTouchMapEntry* touchMapX = nullptr;
GuiTouchMapEntry* touchMapY = nullptr;

// The fixed pictures: where each is made from and where it stands.
struct PictureEntry {
    GuiImage** ppImage;
    const char* path;
    Place at;
};
const PictureEntry kPictures[] = {
    {&icnCancel, "bitmap/Workbench/IcnCancel.bmp", kCornerCancel},
    {&icnCancelPush, "bitmap/Workbench/IcnCancelPush.bmp", kCornerCancel},
    {&icnSet, "bitmap/Workbench/IcnSet.bmp", kCornerSet},
    {&icnSetPush, "bitmap/Workbench/IcnSetPush.bmp", kCornerSet},
    {&icnHeat, "bitmap/Workbench/IcnHeat.bmp", kCornerHeat},
    {&icnHeatPush, "bitmap/Workbench/IcnHeatPush.bmp", kCornerHeat},
    {&icnPower, "bitmap/Workbench/IcnPowerBack.bmp", kPowerBack},
    {&img4GValid, pathImg4GValid[0], kIcon4GValid},
    {&img4GCSQ, pathImg4GCSQ[0], kIcon4GCSQ},
    {&imgGps, path_imgGps[0], kIconGps},
};

// The status line's labels: place, alignment (0 left, 1 right) and text.
struct LabelEntry {
    GuiButton** ppLabel;
    Place at;
    uint8_t align;
    GuiString** ppText;
};
const LabelEntry kModeLabels[] = {
    {&lblStrSplice, {150, 0, 100, 32}, 1, &txtSpliceMode},
    {&lblSplice, {250, 0, 160, 32}, 0, &ValLblSplice},
    {&lblStrHeater, {370, 0, 90, 32}, 1, &txtHeatMode},
    {&lblHeater, {460, 0, 160, 32}, 0, &ValLblHeater},
};

// Handlers that the splice sequence can call while the screen is not up check this first: the
// window must exist and be initialised, and btnXY must be built.
bool Built() { return *me != nullptr && (*me)->bInitFlag != 0 && btnXY != nullptr; }
GuiFrame* Fore() { return *me != nullptr ? (*me)->pForeFrame : nullptr; }
GuiFrame* Back() { return *me != nullptr ? (*me)->pBackFrame : nullptr; }
// Both are false while no machine-table copy has been taken.
bool ZoomOn() { return _pMachineTab != nullptr && _pMachineTab->bOpenZoomMode != 0; }
bool TouchOn() { return _pMachineTab != nullptr && _pMachineTab->bOpenTouch != 0; }

void txtResource_Initialize()
{
    // Loaded in the language held in _lLangType, which form also gives to the shared screen code.
    txtSpliceMode = GetTextResource(kTextSplice, kStringSize15, kStringWeightNormal, _lLangType);
    txtHeatMode = GetTextResource(kTextHeat, kStringSize15, kStringWeightNormal, _lLangType);
}

void txtResource_Release() { FreeObjects(txtSpliceMode, txtHeatMode); }

// Bundles the window, status mask, key-repeat setting, language variable and text load and free
// functions for the Begin and End helpers and ProcessScreenPass.
const ScreenForm form{me, kWorkbenchMask, kScreenNoKeyRepeat, &_lLangType, txtResource_Initialize,
                      txtResource_Release};

// Falls back to a bare ":" when no current splice mode can be read; CurrentHeaterLabel does the
// same for the heater.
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

// Every workbench picture except the full-screen background is built here, with the place giving
// its size and position.
GuiImage* Picture8(Place at, const char* path) { return BuildStdImage(2, at.w, at.h, at.x, at.y, path); }

// Builds a picture button in the fore frame and sets its push picture afterwards; btnXY is made
// without pictures and gets them from SetXYPicture.
GuiButton* CornerButton(Place at, GuiImage* image, GuiImage* push, GuiHandler click)
{
    GuiWindow* w = *me;
    GuiButton* b = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, at.w, at.h, at.x, at.y, w->pBrush, w->pCursor,
                                      GetFontObject("_TXT_WHT"), w->pForeFrame, image, nullptr, click);
    if (b != nullptr) {
        b->pPushImage = push;
    }
    return b;
}

// A text-only keep-font button; the brush is chosen per label.
GuiButton* Label(Place at, uint8_t align, GuiBrush* brush, GuiString* text)
{
    return CreateButtonDirect(BUTTON_KEEPFONT, 0, 0, align, at.w, at.h, at.x, at.y, brush, (*me)->pCursor,
                              GetFontObject("_TXT_WHT"), (*me)->pForeFrame, nullptr, text, nullptr);
}

// Allocates two new strings on each call, so the caller must free the old ones first, as
// RefreshWindowArc does. It also caches the raw values.
void FormatArcValues()
{
    const APPSPLICE_INFO* info = GetCurrentInformation();
    _lArcValue = GetFiberStruct()->lFuseArcValue;
    _lCurrBright = info->bCurArcBright;
    const ArcValueTexts texts = FormatArcValueTexts(*GetFiberStruct(), *info);
    ValLblArcValue = StrAsciiTrans(texts.szArc, kStringSize15, kStringWeightNormal);
    ValLblCurrBright = StrAsciiTrans(texts.szBright, kStringSize15, kStringWeightNormal);
}

// The diagnostic arc labels redrawn with the values of the splice just ended.
void RefreshWindowArc()
{
    // The labels exist only when DisplayArcValueFlag was set at Initialize.
    if (!Built() || lblArcValue == nullptr || lblCurrBright == nullptr) {
        return;
    }
    FreeObjects(ValLblArcValue, ValLblCurrBright);
    FormatArcValues();
    lblArcValue->pString = ValLblArcValue;
    lblCurrBright->pString = ValLblCurrBright;
    PutButtons({lblArcValue, lblCurrBright});
    _FrameBufferMixFore(0, plat::kLcdHeight, Fore());
}

void SetXYPicture(int layout)
{
    if (btnXY == nullptr) {
        return;
    }
    // Layouts outside 5 to 8 are clamped: zoom layout 10 gives index 5, clamped to 3, and anything
    // below 5 gives 0.
    const int i = std::clamp(layout - kLayoutX, 0, 3);
    btnXY->pImage = icnXY[i];
    btnXY->pPushImage = icnXYPush[i];
}

void PutAndPush(GuiButton* button)
{
    // Draws the button and sends only its rows to the display.
    if (button != nullptr) {
        _ButtonDirectPut(button);
        _FrameBufferMixFore(button->wY, button->wHeight, Fore());
    }
}

// The corners' touch entries are needed on entry and again after the pop-up closes, because
// DelTouchMapList removes every entry.
void RegisterCornerTouch()
{
    GuiTouchpad* touchpad = ScreenTouchpad();
    AddTouchMap_ButtonEx(btnXY, kIdXY, touchpad);
    AddTouchMap_ButtonEx(btnCancel, kTouchIdCancel, touchpad);
    AddTouchMap_ButtonEx(btnSet, kIdSet, touchpad);
    AddTouchMap_ButtonEx(btnArc, kIdHeat, touchpad);
}

// Rebuilds one status icon from its path and draws it.
void RebuildIcon(GuiImage*& icon, Place at, const char* path)
{
    // The old picture is freed before the new one replaces it, so the icon pointer never leaks a
    // picture.
    FreeObject(icon);
    icon = Picture8(at, path);
    _ImageDirectPut(icon);
}

int LinkValue(int (*getter)(), int highest)
{
    // A missing getter gives 0; otherwise the result is clamped. Example: a signal level of 7 with
    // highest 4 gives 4.
    return getter != nullptr ? std::clamp(getter(), 0, highest) : 0;
}

void updateGPSLogo()
{
    // The 4G/GPS link's state, as the service installed below the screens reports it.
    static const LocationBaseService kNoLink{};
    const LocationBaseService* link =
        coreServices.LocationBaseServiceHandler != nullptr ? coreServices.LocationBaseServiceHandler() : nullptr;
    // Without a service, kNoLink's null getters make each icon use index 0.
    const LocationBaseService& s = link != nullptr ? *link : kNoLink;
    RebuildIcon(imgGps, kIconGps, path_imgGps[LinkValue(s.GetGPSIsVisable, 2)]);
    // A SIM value of 0 shows the no-SIM picture in place of the signal level.
    const char* csq = LinkValue(s.GetSimCardIsVisable, 1) == 0 ? "bitmap/Workbench/imgNoSimCard.bmp"
                                                               : pathImg4GCSQ[LinkValue(s.GetSignalLevelOfCSQ, 4)];
    RebuildIcon(img4GCSQ, kIcon4GCSQ, csq);
    // The 4G online icon can show online only when the machine table enables 4G.
    const int online = _pMachineTab != nullptr && _pMachineTab->bOpen4G != 0 ? LinkValue(s.GetSignalOf4G, 1) : 0;
    RebuildIcon(img4GValid, kIcon4GValid, pathImg4GValid[online]);
    // Only the 32 status rows are sent to the display.
    _FrameBufferMixFore(0, kStatusRows, Fore());
}

void RefreshWindow()
{
    if (CheckTimeSlot(&time_signal, kIconRefreshSeconds) != 0) {
        updateGPSLogo();
    }
}

// The switch result leaves Process and ends the screen.
int btnMenu_Click() { return SwitchToWindow(*me, frmRootmenu); }

// ---- the zoom

struct DoubleTap {
    uint8_t bCnt = 0;
    timeval timeFirst{};
    timeval timeLast{};

    bool Tap()
    {
        timeval now{};
        GetMonotonicTimeOfDay(&now);
        if (bCnt == 0) {
            timeFirst = now;
            bCnt = 1;
            return false;
        }
        bCnt = 0;
        timeLast = now;
        // The microsecond difference can be negative. Example: 5.900000 s then 6.100000 s gives
        // 1000 - 800 = 200 ms.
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

// Each area has its own counter, so a tap on X never pairs with a tap on Y.
DoubleTap tapX, tapY, tapRestore;

// The touch entries are deleted before their buttons are freed, and the pointers are set to null
// so a repeated call deletes nothing twice.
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

GuiButton* Area(Place at, GuiHandler click)
{
    // A zero-width place gives no area, so a single-picture layout gets one target.
    if (at.w == 0) {
        return nullptr;
    }
    return CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, at.w, at.h, at.x, at.y, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, click);
}

// The X zoom shows XY picture 0 and the Y zoom picture 1. The layout in use before the zoom is
// stored in _bShowType and written back with SetTypeInfo, and a single restore area replaces the
// camera areas.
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

// The XY picture is chosen from the type info, the stored layout _bShowType is shown again, and
// the camera areas are rebuilt for that layout.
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
    GuiImage* imgLcdBright = Picture8(kLightLevel, path);
    _ImageDirectPut(imgLcdBright);
    FreeObject(imgLcdBright);
    _FrameBufferMix(kLightLevel.y, kLightLevel.h, Fore(), Back());
}

// Both step handlers change the brightness through StepLcdBrightness and then redraw the level
// picture.
int LightValDown()
{
    StepLcdBrightness(*me, false);
    ShowBirghtnessVal();
    return 0;
}

int LightValUp()
{
    StepLcdBrightness(*me, true);
    ShowBirghtnessVal();
    return 0;
}

// The pop-up sets kScreenKeyRepeatMs, and CloseLightWindow restores the form's kScreenNoKeyRepeat.
void SetKeyRepeat(uint16_t ms)
{
    if (*me != nullptr && (*me)->pKeypad != nullptr) {
        (*me)->pKeypad->wRepeatInterval = ms;
    }
}

void CloseLightWindow()
{
    // The panel is blanked with 255 only on an 8-bit fore frame that has a buffer.
    if (GuiFrame* fore = Fore(); fore != nullptr && fore->pBuffer != nullptr && fore->bDepth == 8) {
        _QuickBlock8(kLightPanel.x, kLightPanel.y, kLightPanel.x + kLightPanel.w - 1,
                     kLightPanel.y + kLightPanel.h - 1, fore->wBufWidth, 255, fore->pBuffer);
    }
    PutButtons({btnXY, btnCancel, btnSet, btnArc});
    _FrameBufferMixFore(kLightPanel.y, kLightPanel.h, Fore());
    SetGraphicsShow(_bShowType, *me);
    _bLightWindow = 0;
    // This drops every touch entry, the pop-up buttons' entries included, along with pending
    // events. The zoom pointers are therefore set to null so that RemoveZoomAreas does not delete
    // dropped entries, and the corners and zoom areas are registered again.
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
    // Reads the machine table afresh; when the read fails, nothing changes.
    MachinePar machine{};
    if (GetTable_MachinePar(&machine) != 0) {
        return 0;
    }
    TurnLcd(*me, machine.lMonitorPosition != 0);
    return 0;
}

// Opens the brightness pop-up and returns what its modal loop returns.
int frmWorkbench_btnConfirm_Click() { return LightWindowProcess(); }

int winKey_Down(uint8_t code)
{
    // Unlisted codes return 0, so the pass loop goes on.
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
// The Cancel corner goes straight to the root menu; while the pop-up is open its entry has been
// dropped.
int touchCancle_Click() { return btnMenu_Click(); }
int touchSet_Click() { return btnRun_Click(); }
int touchHeat_Click() { return frmWorkbench_btnHeat_Click(); }

// The auto-start word waits here between the cover watch and the key handling.
uint16_t pendingWord = KEY_EVENT_NONE;

// Acts only on the change from a non-zero status to 0. The drop clears _bLastCover even when
// auto-start is off, so another start needs the status to leave 0 and come back.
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

// A press plays a sound unless the touch is repeating, using the heat key sound for the Heat
// corner, then draws the push picture. A release redraws the normal picture, except for btnXY,
// which its click handler redraws, and returns the click result, which can leave Process.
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
    // Runs once per pass, after the events have been handled.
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
    // A missing window ends here, before BeginInitialize.
    GuiWindow* w = *me;
    if (w == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    _bLightWindow = 0;
    // Each copy is owned until Release frees it.
    _pOptPar = static_cast<APPTABLE_OPTION*>(TakeTableCopy(sizeof(APPTABLE_OPTION), GetTable_SpliceOption));
    _pMachineTab = static_cast<MachinePar*>(TakeTableCopy(sizeof(MachinePar), GetTable_MachinePar));
    _pUserInfo = static_cast<UserInfo*>(TakeTableCopy(sizeof(UserInfo), GetTable_UserInfo));
    _bLastCover = 0;
    _bAutoFlag = 0;
    pendingWord = KEY_EVENT_NONE;
    _bShowType = kLayoutBoth;
    // Paired with touch_thread_lock in Release, under the same test on the same table copy.
    if (!TouchOn()) {
        touch_thread_unlock();
    }
    bkgdWindow = BuildStdImage(1, plat::kLcdWidth, plat::kLcdHeight, 0, 0, "bitmap/Workbench/BackWork.bmp");
    ValLblSplice = CurrentSpliceLabel();
    ValLblHeater = CurrentHeaterLabel();
    // The day's splice count is 0 when no user-info copy exists.
    lSpliceCount = _pUserInfo != nullptr ? _pUserInfo->lDaySpliceCount : 0;
    char path[64];
    // Builds IcnMode1 to IcnMode4 and their push pictures for layouts 5 to 8.
    for (int i = 0; i < 4; ++i) {
        std::snprintf(path, sizeof path, "bitmap/Workbench/IcnMode%d.bmp", i + 1);
        icnXY[i] = Picture8(kCornerXY, path);
        std::snprintf(path, sizeof path, "bitmap/Workbench/IcnMode%dPush.bmp", i + 1);
        icnXYPush[i] = Picture8(kCornerXY, path);
    }
    for (const PictureEntry& p : kPictures) {
        *p.ppImage = Picture8(p.at, p.path);
    }

    btnXY = CornerButton(kCornerXY, nullptr, nullptr, touchXY_Click);
    SetXYPicture(_bShowType);
    btnCancel = CornerButton(kCornerCancel, icnCancel, icnCancelPush, touchCancle_Click);
    btnSet = CornerButton(kCornerSet, icnSet, icnSetPush, touchSet_Click);
    btnArc = CornerButton(kCornerHeat, icnHeat, icnHeatPush, touchHeat_Click);
    if (TouchOn()) {
        RegisterCornerTouch();
    }
    // Built only when the flag is set now; Release frees them either way.
    if (DisplayArcValueFlag != 0) {
        FormatArcValues();
        lblArcValue = Label(kArcValueLabel, 0, w->pBrush, ValLblArcValue);
        lblCurrBright = Label(kCurrBrightLabel, 0, w->pBrush, ValLblCurrBright);
    }
    for (const LabelEntry& l : kModeLabels) {
        *l.ppLabel = Label(l.at, l.align, GetBrushObject("_DSK_BRSH"), *l.ppText);
    }
    return EndInitialize(form);
}

int frmWorkbench_Release()
{
    // The network thread is cancelled before any object goes.
    if (workbenchServices.CancelNetworkInfoThread != nullptr) {
        workbenchServices.CancelNetworkInfoThread();
    }
    // Objects are freed after BeginRelease, and labels go before the strings and pictures they
    // point at.
    BeginRelease(form);
    touchMapX = touchMapY = nullptr;
    FreeObjects(touchCamY, touchCamX);
    // Built only while the switch was on at entry; freed whatever it is now.
    FreeObjects(lblArcValue, lblCurrBright, ValLblArcValue, ValLblCurrBright);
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

// Draws the background, status line, corners, arc labels and splice status, mixes the whole screen
// to the display, then shows the camera layout and its zoom areas.
int frmWorkbench_Paint()
{
    GuiWindow* w = *me;
    BeginPaint(form);
    _ImageDirectPut(bkgdWindow);
    _SetUserMode(0);
    ShowHideCap(1, 0, w);
    PutButtons({btnXY, btnCancel, btnSet, btnArc});
    if (DisplayArcValueFlag != 0) {
        PutButtons({lblArcValue, lblCurrBright});
    }
    DisplaySpliceStatus(GetCurrentInformation(), w);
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
    // A queued cover start is played after the pass as a SET down and then a SET up, with the key
    // sound first. Any non-zero result ends the screen.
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

// Nothing starts unless the cover status is 0 and the splice sequence exists.
int btnRun_Click()
{
    // Without the splice sequence nothing starts and the screen stays as it is.
    if (GetCoverStatus() != 0 || workbenchSplice.FiberAutoSplice == nullptr) {
        return 0;
    }
    if (_bAutoFlag != 0) {
        _bAutoFlag = 0;
        ScreenSleep(kAutoStartDelayMs);
    }
    GuiWindow* w = *me;
    // The status line, the corner keys and the split line are taken down before the splice draws
    // over the screen.
    ShowHideCap(0, 1, w);
    ShowHideKey(0, 1, WND_ACTIVE);
    ShowSplitLine(0, 1, w);
    const int r = workbenchSplice.FiberAutoSplice();
    if (DisplayArcValueFlag != 0) {
        ScreenSleep(kArcLabelDelayMs);
        // Result 3 refreshes the arc labels with the values just reached, after the 100 ms wait
        // that runs whenever the labels are shown.
        if (r == 3) {
            RefreshWindowArc();
        }
    }
    // Result 0 keeps the workbench; any other result runs SpliceOverProcess and is returned to
    // leave Process.
    if (r == 0) {
        return 0;
    }
    if (workbenchSplice.SpliceOverProcess != nullptr) {
        workbenchSplice.SpliceOverProcess();
    }
    return r;
}


}  // namespace

int frmWorkbench_btnXY_Click()
{
    const int t = GetTypeInfo();
    // Cycles 5, 6, 7, 8 and back to 5. Anything above 7 goes to 5, so zoom layout 10 gives 5, and
    // the unsigned cast also sends negative values to 5. _bShowType changes even when the screen
    // is not built.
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
    // Fires an extra arc. While a splice runs or its result waits, the arc comes from the splice's
    // own mode; when idle, it comes from the stored current mode.
    APPSPLICE_INFO* info = GetCurrentInformation();
    // During a splice and while its result waits, the fuse arc of the mode it runs on.
    APPARC arc{};
    bool haveArc = false;
    if (info->iCurrentSpliceStatus != SPLICE_STATUS_READY) {
        arc = info->splCurrMode.arcFuseArc;
        haveArc = true;
    } else if (APPSPLICE mode{}; GetCurrentSplice(&mode) == 0) {
        arc = mode.arcFuseArc;
        haveArc = true;
    }
    uint16_t value = 0;
    // A strength the converter refuses fires no arc.
    if (haveArc && CalcHighvoltValue(arc.bIntensOff, &value) == 0) {
        SetHighvoltDev(value, arc.wTimeCount);
        WaitArcOverAndSaveCount(1, 1, 0);
    }
    // The joint is re-measured only after a splice has passed the arc stage.
    if (info->iCurrentSpliceStatus <= SPLICE_STATUS_ARC) {
        return 0;   // no finished splice on screen
    }
    if (CheckSplice() != 0) {
        return 0;   // the joint fails its check again: nothing is re-measured or written
    }
    // The core lines measured afresh on the joint as the extra arc left it.
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    ReadCoreLines();
    const float offset = CalcAxisOffset(fibre);
    CalFiberAngle();
    const float mfd = GetFiberMFD();
    // The core angle sum goes in as radians; a non-zero error result from ErrorEventProcess leaves
    // the handler.
    const int error = HandleLossValue(offset, static_cast<float>(fibre->fCoreAngleSum / kDegreesPerRadian), mfd);
    if (error != 0) {
        if (const int r = ErrorEventProcess(error, 0)) {
            return r;
        }
    }
    // Only the record this splice stored is rewritten: without one (joint check failed
    // at the splice, record storage off, or the write failed) the newest record is an
    // earlier splice's.
    if (info->iSpliceRecordFlag == 0) {
        return 0;
    }
    // The newest record, number count, is rewritten with the new loss, and its picture is rebuilt
    // only when auto-save is on.
    info->recCurrRecord.bLossValue = RecordLossValue(info->fEstimateLossValue);
    uint32_t count = 0;
    GetCount_Record(&count);
    if (WriteRecord(static_cast<uint16_t>(count), &info->recCurrRecord) != 0) {
        return 0;
    }
    MachinePar machine{};
    if (GetTable_MachinePar(&machine) == 0 && machine.bOpenAutoSave != 0) {
        BuildSpliceImage();
    }
    return 0;
}

int frmWorkbench_btnHeat_Click()
{
    HeaterFiber();
    return 0;
}

// The status-line flag follows show before the Built check. show draws the mode labels, power,
// clock and link icons; hiding blanks the 32 rows of an 8-bit fore frame with 255.
int ShowHideCap(uint8_t show, uint8_t flush, GuiWindow* window)
{
    if (window == nullptr) {
        return 0;
    }
    // The status items of the idle work follow: none is drawn over the splice view.
    SetStatusLineShown(show != 0);
    if (show != 0) {
        if (!Built()) {
            return 0;
        }
        ShowLogo(kWorkbenchMask, *me);
        PutButtons({lblStrSplice, lblSplice, lblStrHeater, lblHeater});
        _ImageDirectPut(icnPower);
        ShowPowerStatus(STATUS_BATTERY, window);
        ShowCurTime(kWorkbenchMask, GetSystemTime(), *me);
        updateGPSLogo();
    } else if (GuiFrame* fore = window->pForeFrame; fore != nullptr && fore->pBuffer != nullptr && fore->bDepth == 8) {
        _QuickBlock8(0, 0, plat::kLcdWidth - 1, kStatusRows - 1, fore->wBufWidth, 255, fore->pBuffer);
    }
    if (flush != 0) {
        _FrameBufferMixFore(0, kStatusRows, window->pForeFrame);
    }
    return 0;
}

// Acts only on the built workbench window. During the gap to arc statuses, XY and Set move up to
// row 0, and otherwise they stand at row 32. Only show == 1 draws; any other value blanks each
// button's rectangle.
int ShowHideKey(uint8_t show, uint8_t flush, GuiWindow* window, int)
{
    if (window == nullptr || window != *me || !Built()) {
        return 0;
    }
    SetXYPicture(GetTypeInfo());
    const int status = GetCurrentInformation()->iCurrentSpliceStatus;
    const uint16_t upperY = status >= SPLICE_STATUS_GAP && status <= SPLICE_STATUS_ARC ? 0 : kCornerXY.y;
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

// Always removes the old areas first. When on is 0 that is all; otherwise the areas come from the
// table row for the current layout, so zoom layouts get none.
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
    const int layout = GetTypeInfo();
    for (const ZoomAreas& z : kZoomAreas) {
        if (z.layout == layout) {
            touchCamX = Area(z.x, touchCamX_Click);
            touchCamY = Area(z.y, touchCamY_Click);
        }
    }
    if (touchCamX != nullptr) {
        touchMapX = AddTouchMap_ButtonEx(touchCamX, kIdCamX, touchpad);
    }
    if (touchCamY != nullptr) {
        touchMapY = AddTouchMap_ButtonEx(touchCamY, kIdCamY, touchpad);
    }
    return 0;
}

// Replaces the camera areas with a single restore area covering the zoomed picture; a layout other
// than 10 or 11 leaves none.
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
        touchCamX = Area(kZoomedArea, touchRestoreCam_Click);
        touchMapX = AddTouchMap_ButtonEx(touchCamX, kIdCamX, touchpad);
    } else if (layout == kLayoutZoomY) {
        touchCamY = Area(kZoomedArea, touchRestoreCam_Click);
        touchMapY = AddTouchMap_ButtonEx(touchCamY, kIdCamY, touchpad);
    }
}

// The brightness pop-up's modal loop. It switches on key repeat, drops every touch entry, builds
// the panel and two step buttons, and polls the keypad and then the message queue. Left and right
// step the brightness and keep the loop going, as do unlisted keys. Reset returns WINDOW_WORKBENCH
// with the paint flag cleared, and the other keys close the pop-up and act as on the workbench.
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

    GuiImage* panel = Picture8(kLightPanel, "bitmap/Workbench/Lcdset.bmp");
    GuiImage* downImage = Picture8(kLightDown, "bitmap/Workbench/BrightDown.bmp");
    GuiImage* downPush = Picture8(kLightDown, "bitmap/Workbench/BrightDownPush.bmp");
    GuiImage* upImage = Picture8(kLightUp, "bitmap/Workbench/BrightUp.bmp");
    GuiImage* upPush = Picture8(kLightUp, "bitmap/Workbench/BrightUpPush.bmp");
    auto makeButton = [&](Place at, GuiImage* image, GuiImage* push, GuiHandler down) {
        // The step handler is given to CreateButtonDirectEx as its down handler.
        GuiButton* b = CreateButtonDirectEx(BUTTON_PICTURE, 0, 0, 2, at.w, at.h, at.x, at.y, w->pBrush, w->pCursor,
                                            GetFontObject("_TXT_WHT"), w->pForeFrame, image, nullptr, nullptr, down);
        if (b != nullptr) {
            b->pPushImage = push;
        }
        return b;
    };
    GuiButton* btnDown = makeButton(kLightDown, downImage, downPush, LightValDown);
    GuiButton* btnUp = makeButton(kLightUp, upImage, upPush, LightValUp);
    if (TouchOn()) {
        AddTouchMap_Button(btnDown, ScreenTouchpad());
        AddTouchMap_Button(btnUp, ScreenTouchpad());
    }
    _ImageDirectPut(panel);
    PutButtons({btnUp, btnDown});
    ShowBirghtnessVal();
    _FrameBufferMixFore(kLightPanel.y, kLightPanel.h, w->pForeFrame);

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
        // The loop skips a message that has no object or is not a button, and also skips one
        // whenever ResetShutCondition reports non-zero.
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
    // The pop-up's buttons and pictures live only as long as the loop.
    FreeObjects(btnDown, btnUp, panel, downImage, downPush, upImage, upPush);
    return result;
}

namespace {

// Adapts ShowHideKey to the three-argument hook, leaving its fourth argument at its default.
int SpliceShowHideKey(uint8_t show, uint8_t flush, GuiWindow* window) { return ShowHideKey(show, flush, window); }

// The workbench's window, and the handlers the splice sequence calls on it.
struct WorkbenchRegistrar {
    // The static registrar below runs this during static initialisation, so the window and the
    // splice hooks are in place before any screen runs.
    WorkbenchRegistrar()
    {
        RegisterStdWindow(&frmWorkbench, frmWorkbench_Initialize, frmWorkbench_Release, frmWorkbench_Paint,
                          frmWorkbench_Process);
        SetSpliceScreenHooks({.ShowHideCap = ShowHideCap,
                              .ShowHideKey = SpliceShowHideKey,
                              .InitializeScaleMode = InitializeScaleMode,
                              .KeyXY = frmWorkbench_btnXY_Click,
                              .KeyArc = frmWorkbench_btnArc_Click,
                              .KeyHeat = frmWorkbench_btnHeat_Click});
    }
};
const WorkbenchRegistrar registrar;

}  // namespace
