/*
 * Runs the factory press-motor test. Each pass of a series splices a fibre pair up to the arc and
 * pushes the left press motor by g_lPressMotorCompPixs, turned into steps through a factory motor
 * coefficient. It then measures how far the left end face moved and adds that distance to
 * g_leftPressCompInfo. btnRun_Click drives the series and FiberSpliceTest runs one pass; after
 * each pass the count, the range table and the deviation are redrawn and the screen waits for a
 * key. Confirm writes every kept value to a USB stick, and double-tap areas zoom a camera image.
 */
#include "screens/factory/frmfact_splicetest.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "core/appalgorithmic.h"
#include "core/appdevice.h"
#include "core/apperror.h"
#include "core/appgraphics.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guibrush.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "platform/platio.h"
#include "screens/factory/factframe.h"
#include "screens/factory/factpress.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "screens/workbench/frmworkbench.h"
#include "splice/appfiber.h"
#include "splice/appsplice.h"
#include "store/appparameter.h"
#include "store/paratables.h"
#include "store/sysrtc.h"

// Pixels the left press motor is pushed in each pass. FactPushSteps scales it to steps, and
// PressFile puts it in the file name.
const float g_lPressMotorCompPixs = 33.0f;
// Filled across every series while the program runs: the range counts and sums, the raw distances
// up to kPressValueMax, and the last standard deviation.
PressCompInfo g_leftPressCompInfo{};

namespace {

// Points at the window pointer itself, so Me() follows the window as it is built and freed.
GuiWindow** const me = &frmFactSpliceTest;

// Where the screen's objects stand.
constexpr ScreenPlace kBtnXY{0, 32, 90, 90};
constexpr ScreenPlace kBtnCancel{0, 390, 90, 90};
constexpr ScreenPlace kBtnSet{710, 32, 90, 90};
constexpr ScreenPlace kBtnArc{710, 390, 90, 90};
constexpr ScreenPlace kCapBar{0, 0, 729, 32};
constexpr ScreenPlace kPower{725, 0, 75, 32};
// The XY and Set buttons move to this y while a splice step runs (status 1 to 5); the caption row
// is hidden during that time.
constexpr uint16_t kKeyYRunning = 0;
// Touch ids used for the window's buttons. FactTestKeyEventProcess tests kIdSet, kIdReset and
// kIdCancel directly, before any click procedure runs.
constexpr uint16_t kIdXY = 1, kIdArc = 2, kIdCancel = 3, kIdSet = 4, kIdReset = 5;
constexpr uint16_t kIdCamX = 16, kIdCamY = 17;
// Views given to SetGraphicsShow when one camera fills the zoomed area.
constexpr uint8_t kLayoutZoomX = 10, kLayoutZoomY = 11;
// Largest time between the two taps of a double tap, in microseconds (about 0.55 s).
constexpr long kDoubleTapUs = 550999;
// Number of 1 ms idle passes FactTestKeyEventProcess waits while the splice status is 0 before it
// returns 0.
constexpr int kWaitPasses = 3100;
// Key word of a SET pressed and released. Only its low byte is sent to the speaker.
constexpr uint16_t kSetBothWord = KEY_EVENT_DOWN | KEY_EVENT_UP | KEY_SET;
constexpr unsigned kAutoStartWaitMs = 300;
constexpr unsigned kFrameWaitMs = 80;
constexpr unsigned kPushPowerWaitMs = 200;
// Upper bound of any single step count given to a motor.
constexpr int kStepsFieldMax = 4095;
// Gap in pixels for the first positioning, made before the cleave angles are measured.
constexpr int kGapFirst = 55;
constexpr int kGapPasses = 16;
// Largest distance in pixels from the target gap that a long adjust still accepts.
constexpr int kGapLimitPx = 16;
constexpr int kRightBackSteps = -70;
// Status set when a pass completes. Because it is above 5, the keys stay drawn and the key wait
// stops watching the lid.
constexpr int kStatusDone = 6;
constexpr uint8_t kDegreeSign = 186;

// Touch areas over the X and Y camera images for one layout. A width of 0 means the layout has no
// area for that camera.
struct ZoomAreas {
    uint8_t layout;
    ScreenPlace x, y;
};
// Layouts 5 and 6 show a single camera over the whole area, layout 7 stacks X above Y, and layout
// 8 puts them side by side.
constexpr ZoomAreas kZoomAreas[] = {
    {5, {90, 62, 620, 356}, {0, 0, 0, 0}},
    {6, {0, 0, 0, 0}, {90, 62, 620, 356}},
    {7, {90, 62, 620, 143}, {90, 274, 620, 143}},
    {8, {90, 62, 308, 356}, {402, 62, 308, 356}},
};
constexpr ScreenPlace kZoomedArea{90, 62, 620, 356};

int32_t _lLangType = 0;
// Current layout, from 5 to 8. The screen opens on 7, and icnXY is indexed by this value minus 5.
uint8_t _bShowType = 7;
// Lid state NoKeyPass saw last: 1 for open.
uint8_t _bLastCover = 0;
// Set when closing the lid starts a series; btnRun_Click clears it and first waits
// kAutoStartWaitMs.
uint8_t _bAutoFlag = 0;
// Table copies taken in Initialize and freed in Release. ZoomOn reads bOpenZoomMode from the
// machine copy.
APPTABLE_OPTION* _pOptPar = nullptr;
MachinePar* _pMachineTab = nullptr;

GuiImage* bkgdWindow = nullptr;
// One picture for each layout from 5 to 8, in normal and pressed looks.
GuiImage* icnXY[4]{};
GuiImage* icnXYPush[4]{};
GuiImage* icnCancel = nullptr;
GuiImage* icnCancelPush = nullptr;
GuiImage* icnSet = nullptr;
GuiImage* icnSetPush = nullptr;
GuiImage* icnArc = nullptr;
GuiImage* icnArcPush = nullptr;
GuiImage* icnPower = nullptr;
GuiString* txtCap = nullptr;
GuiButton* btnCap = nullptr;
GuiButton* btnXY = nullptr;
GuiButton* btnCancel = nullptr;
GuiButton* btnSet = nullptr;
GuiButton* btnArc = nullptr;
// Zoom touch buttons and their map entries. Each stays nullptr when the current layout has no area
// for that camera.
GuiButton* touchCamX = nullptr;
GuiButton* touchCamY = nullptr;
GuiTouchMapEntry* touchMapX = nullptr;
GuiTouchMapEntry* touchMapY = nullptr;

void txtResource_Initialize() { txtCap = StrAsciiTrans("Motor Test", kStringSize15, kStringWeightNormal); }
void txtResource_Release() { FreeObject(txtCap); }

const ScreenForm form{me, 3, kScreenNoKeyRepeat, &_lLangType, txtResource_Initialize, txtResource_Release};

GuiWindow* Me() { return *me; }
// True only once Initialize has set the window's bInitFlag.
bool Built() { return Me() != nullptr && Me()->bInitFlag != 0; }
bool ZoomOn() { return _pMachineTab != nullptr && _pMachineTab->bOpenZoomMode != 0; }
APPSPLICE_INFO* Info() { return GetCurrentInformation(); }

void PushFore(const GuiButton* b)
{
    // Pushes only the button's own rows of the fore frame to the screen.
    if (b != nullptr && Me() != nullptr) _FrameBufferMixFore(b->wY, b->wHeight, Me()->pForeFrame);
}
void PutAndPush(GuiButton* b)
{
    if (b == nullptr) return;
    _ButtonDirectPut(b);
    PushFore(b);
}

void SetXYPicture(int layout)
{
    // A layout outside 5..8 leaves the pictures as they are; layout 7, for example, takes index 2.
    if (btnXY == nullptr || layout < 5 || layout > 8) return;
    btnXY->pImage = icnXY[layout - 5];
    btnXY->pPushImage = icnXYPush[layout - 5];
}

// ---- the zoom areas

struct DoubleTap {
    uint8_t bCnt = 0;
    timeval timeFirst{};
    // Returns true on the second tap when it comes within kDoubleTapUs of the first, then starts
    // counting again. A late second tap counts as a new first tap: taps at 0 s and 0.8 s both give
    // false, and a third tap at 1.0 s gives true.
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
        const long long us = (static_cast<long long>(now.tv_sec) - timeFirst.tv_sec) * 1000000LL +
                             (static_cast<long long>(now.tv_usec) - timeFirst.tv_usec);
        if (us > kDoubleTapUs) {
            bCnt = 1;
            timeFirst = now;
            return false;
        }
        return true;
    }
};
// One detector per area, so taps on different areas never pair up.
DoubleTap tapX, tapY, tapRestore;

void RemoveZoomAreas()
{
    // Removes the map entries before freeing the buttons they point at, Y before X.
    GuiTouchpad* touchpad = ScreenTouchpad();
    if (touchMapY != nullptr) DelTouchMap(touchMapY, touchpad);
    if (touchMapX != nullptr) DelTouchMap(touchMapX, touchpad);
    ClearEventMsg();
    touchMapX = touchMapY = nullptr;
    FreeObjects(touchCamY, touchCamX);
}

GuiButton* Area(ScreenPlace at, GuiHandler click)
{
    // A place of zero width gives no button, which leaves that camera without a touch area.
    if (at.w == 0) return nullptr;
    return CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, at.w, at.h, at.x, at.y, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, click);
}

void FactTestRestroeScaleMode(uint8_t on, uint8_t view);

int touchCamX_Click();
int touchCamY_Click();

void FactTestInitializeScaleMode(uint8_t on)
{
    // Does nothing before the window is built. Otherwise it always removes the old areas first and
    // stops there when on is 0. A layout missing from kZoomAreas ends with no areas.
    if (!Built()) return;
    RemoveZoomAreas();
    if (on == 0) return;
    const int layout = GetTypeInfo();
    for (const ZoomAreas& z : kZoomAreas) {
        if (z.layout == layout) {
            touchCamX = Area(z.x, touchCamX_Click);
            touchCamY = Area(z.y, touchCamY_Click);
        }
    }
    if (touchCamX != nullptr) touchMapX = AddTouchMap_ButtonEx(touchCamX, kIdCamX, ScreenTouchpad());
    if (touchCamY != nullptr) touchMapY = AddTouchMap_ButtonEx(touchCamY, kIdCamY, ScreenTouchpad());
}

int touchRestoreCam_Click()
{
    // A double tap on the zoomed view goes back to the layout held in _bShowType, with its button
    // picture, and rebuilds the per-camera areas.
    if (tapRestore.Tap()) {
        SetXYPicture(GetTypeInfo());
        PutAndPush(btnXY);
        SetGraphicsShow(_bShowType, Me());
        FactTestInitializeScaleMode(1);
    }
    return 0;
}

void FactTestRestroeScaleMode(uint8_t on, uint8_t view)
{
    // While one camera is zoomed, a single area over the whole zoomed place waits for the
    // restoring double tap. Any view other than kLayoutZoomX or kLayoutZoomY leaves no areas.
    if (!Built()) return;
    RemoveZoomAreas();
    if (on == 0) return;
    if (view == kLayoutZoomX) {
        touchCamX = Area(kZoomedArea, touchRestoreCam_Click);
        touchMapX = AddTouchMap_ButtonEx(touchCamX, kIdCamX, ScreenTouchpad());
    } else if (view == kLayoutZoomY) {
        touchCamY = Area(kZoomedArea, touchRestoreCam_Click);
        touchMapY = AddTouchMap_ButtonEx(touchCamY, kIdCamY, ScreenTouchpad());
    }
}

void Zoom(uint8_t view, int picture)
{
    // picture is 0 for the X zoom and 1 for the Y zoom.
    if (btnXY != nullptr) {
        btnXY->pImage = icnXY[picture];
        PutAndPush(btnXY);
    }
    // The layout is read before the view changes and written back with SetTypeInfo afterwards.
    // This is the layout touchRestoreCam_Click reads with GetTypeInfo and returns to.
    _bShowType = static_cast<uint8_t>(GetTypeInfo());
    SetGraphicsShow(view, Me());
    SetTypeInfo(_bShowType);
    FactTestRestroeScaleMode(1, view);
}

int touchCamX_Click()
{
    if (tapX.Tap()) Zoom(kLayoutZoomX, 0);
    return 0;
}
int touchCamY_Click()
{
    if (tapY.Tap()) Zoom(kLayoutZoomY, 1);
    return 0;
}

// ---- caption, corner buttons and value rows

void FactTestShowHideCap(uint8_t show, uint8_t flush, GuiWindow* w)
{
    // Shows the caption bar and power icon, or clears rows 0 to 31. With flush set, those 32 rows
    // are pushed.
    if (w == nullptr) return;
    if (show != 0) {
        if (btnCap != nullptr) _ButtonDirectPut(btnCap);
        _ImageDirectPut(icnPower);
        ShowPowerStatus(3, w);
    } else {
        FactFill(w, 0, 0, 799, 31, kFactClear);
    }
    if (flush != 0) _FrameBufferMixFore(0, 32, w->pForeFrame);
}

void FactTestShowHideKey(uint8_t show, uint8_t flush, GuiWindow* w)
{
    // Acts only on this screen once it is built. While the status is 1 to 5, XY and Set sit at y
    // 0; otherwise they sit at y 32. Hiding fills each button's box with kFactClear, and flush
    // pushes the whole 480-row frame.
    if (w == nullptr || w != Me() || !Built()) return;
    SetXYPicture(GetTypeInfo());
    const int status = Info()->iCurrentSpliceStatus;
    const uint16_t y = status >= 1 && status <= 5 ? kKeyYRunning : kBtnXY.y;
    if (btnXY != nullptr) btnXY->wY = y;
    if (btnSet != nullptr) btnSet->wY = y;
    for (GuiButton* b : {btnXY, btnCancel, btnSet, btnArc}) {
        if (b == nullptr) continue;
        if (show != 0) {
            _ButtonDirectPut(b);
        } else {
            FactFill(w, b->wX, b->wY, static_cast<uint16_t>(b->wX + b->wWidth - 1),
                     static_cast<uint16_t>(b->wY + b->wHeight - 1), kFactClear);
        }
    }
    if (flush != 0) _FrameBufferMixFore(0, 480, w->pForeFrame);
}

int FactClearDisplayInformation(GuiWindow* w)
{
    if (w == nullptr) return 0;
    if (w == Me()) {
        // The three bands under the images are cleared only on this screen; any other window given
        // is still pushed.
        FactFill(w, 90, 390, 709, 421, kFactClear);
        FactFill(w, 200, 422, 599, 447, kFactClear);
        FactFill(w, 90, 448, 709, 479, kFactClear);
    }
    _FrameBufferMixFore(390, 90, w->pForeFrame);
    return 0;
}

// A value of the second row (rows 388..419, pen row 415): cleared, drawn, pushed.
void SecondRowText(GuiWindow* w, uint16_t x0, uint16_t x1, const char* font, const char* text, bool degree,
                   int penX, bool rightAligned)
{
    // Clears x0..x1 on rows 388 to 419 and draws at pen row 415. When right-aligned, the text ends
    // at penX: penX 604 with a 60 px string starts at 544. A string wider than penX starts at 0.
    if (w == nullptr) return;
    FactFill(w, x0, 388, x1, 419, kFactClear);
    GuiString* s = StrAsciiTrans(text, kStringSize15, kStringWeightNormal);
    if (s == nullptr) return;
    if (degree) {
        const char sign[2] = {static_cast<char>(kDegreeSign), 0};
        if (GuiString* d = StrAsciiTrans(sign, kStringSize15, kStringWeightNormal)) {
            StrObjCat(s, d);
            DeleteStringDirect(d);
        }
    }
    const int x = rightAligned ? penX - static_cast<int>(s->wTotalWidth) : penX;
    FactText(w, s, font, static_cast<uint16_t>(std::max(x, 0)), 415);
    DeleteStringDirect(s);
    _FrameBufferMixFore(388, 32, w->pForeFrame);
}

int FactDisplayCleaveAngle(APPSPLICE_INFO* info, GuiWindow* w)
{
    // Only this screen and the workbench get the cleave angles. The other Fact displays draw on
    // whatever window they are given.
    if (w != frmWorkbench && w != Me()) return 0;
    char text[32];
    std::snprintf(text, sizeof text, "L:%.1f", static_cast<double>(info->fLeftCleaveAngle));
    // The left angle starts at x 195; the right angle ends at x 604.
    SecondRowText(w, 195, 294, "_TXT_GREEN", text, true, 195, false);
    std::snprintf(text, sizeof text, "R:%.1f", static_cast<double>(info->fRightCleaveAngle));
    SecondRowText(w, 505, 604, "_TXT_GREEN", text, true, 604, true);
    return 0;
}
int FactDisplayCoreAngle(APPSPLICE_INFO* info, GuiWindow* w)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(info->fCoreAngleSum));
    SecondRowText(w, 295, 394, "_TXT_MEG", text, true, 295, false);
    return 0;
}
int FactDisplayAxisOffset(APPSPLICE_INFO* info, GuiWindow* w)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1fum", static_cast<double>(info->fAxisCoreOffset));
    SecondRowText(w, 425, 525, "_TXT_MEG", text, false, 525, true);
    return 0;
}
int FactDisplayEndfaceAngleSum(APPFIBER_STRUCT* fibre, GuiWindow* w)
{
    char text[32];
    std::snprintf(text, sizeof text, "S:%.1f", static_cast<double>(fibre->fEndfaceAngleSum));
    SecondRowText(w, 380, 420, "_TXT_GREEN", text, true, 383, false);
    return 0;
}

// ---- handlers

int btnCancel_Click() { return SwitchToWindow(Me(), frmFactArc); }
// Touch and key paths share procedures: Cancel returns to frmFactArc, Set starts a series and the
// menu key opens the root menu.
int touchCancle_Click() { return btnCancel_Click(); }
int btnMenu_Click() { return SwitchToWindow(Me(), frmRootmenu); }
int touchSet_Click() { return btnRun_Click(); }
int frmFactSpliceTest_btnConfirm_Click()
{
    // Rewrites the whole press-data file on the stick with every kept value.
    saveAllPressDataToUsb();
    return 0;
}
int frmFactSpliceTest_btnXY_Click()
{
    // Steps through layouts 5, 6, 7, 8 and back to 5; any value above 7 returns to 5. The zoom
    // areas are rebuilt for the new layout when zoom mode is on.
    const int n = GetTypeInfo();
    _bShowType = static_cast<uint8_t>(n > 7 ? 5 : n + 1);
    SetGraphicsShow(_bShowType, Me());
    SetXYPicture(_bShowType);
    PutAndPush(btnXY);
    if (ZoomOn()) FactTestInitializeScaleMode(1);
    return 0;
}
int touchXY_Click() { return frmFactSpliceTest_btnXY_Click(); }
int touchArc_Click() { return 0; }
[[maybe_unused]] int frmFactSpliceTest_btnHeat_Click() { return 0; }
[[maybe_unused]] int touchReset_Click() { return ResetToWorkbench(Me()); }

int winKey_Down(uint8_t code)
{
    // SET runs a whole series inside this call and returns its end code.
    switch (code) {
    case KEY_RESET:
        return ResetToWorkbench(Me());
    case KEY_CANCEL:
        return btnCancel_Click();
    case KEY_CONFIRM:
        return frmFactSpliceTest_btnConfirm_Click();
    case KEY_MENU:
        return btnMenu_Click();
    case KEY_SET:
        return btnRun_Click();
    case KEY_XY:
        return frmFactSpliceTest_btnXY_Click();
    default:
        return 0;
    }
}

// Without a key: closing the lid with auto start on starts a series as SET does.
int NoKeyPass()
{
    // Acts only when the lid goes from open to closed. _bLastCover is 1 while the lid is open and
    // is cleared on closing, so a lid that stays closed, including one closed when the screen
    // opens, starts nothing.
    uint32_t cover = 0;
    CheckCoverStatus(&cover);
    if (cover == 0 && _bLastCover != 0) {
        _bLastCover = 0;
        if (_pOptPar != nullptr && _pOptPar->lEnableAutoStart != 0) {
            // Makes btnRun_Click wait kAutoStartWaitMs before the first pass.
            _bAutoFlag = 1;
            ResetShutCondition();
            SpeakerPutSound(kSetBothWord & 0xFF);
            return winKey_Down(KEY_SET);
        }
        return 0;
    }
    _bLastCover = cover != 0 ? 1 : 0;
    return 0;
}

// A touched button: pressed look on the press, released look (not for the layout
// button) and the click procedure on the release.
int TouchButton(const GuiTouchMsg& msg)
{
    auto* b = static_cast<GuiButton*>(msg.pObject);
    if (msg.wState == kTouchDown) {
        SpeakerPutSound(SOUND_TOUCH);
        _ButtonEventPush(b);
        // Mixes the fore frame over the back frame for the button's rows, so the pressed look
        // shows at once.
        _FrameBufferMix(b->wY, b->wHeight, Me()->pForeFrame, Me()->pBackFrame);
        return 0;
    }
    // A state that is neither press nor release is logged and ignored.
    if (msg.wState != kTouchUp) {
        std::puts("Touch MSG Error");
        return 0;
    }
    // The XY button is not redrawn on release, because its click puts the picture of the new
    // layout itself.
    if (b != btnXY) {
        _ButtonDirectPut(b);
        _FrameBufferMix(b->wY, b->wHeight, Me()->pForeFrame, Me()->pBackFrame);
    }
    return b->Click != nullptr ? b->Click() : 0;
}

GuiButton* Corner(ScreenPlace at, GuiImage* image, GuiImage* pushed, GuiHandler click)
{
    // Uses the window's brush, cursor and fore frame. Initialize calls it only after checking that
    // Me() is not null.
    GuiWindow* w = Me();
    GuiButton* b = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, at.w, at.h, at.x, at.y, w->pBrush, w->pCursor,
                                      GetFontObject("_TXT_WHT"), w->pForeFrame, image, nullptr, click);
    if (b != nullptr) b->pPushImage = pushed;
    return b;
}

GuiImage* Picture(ScreenPlace at, const char* path)
{
    return CreateImageDirect(1, 8, 0, at.w, at.h, at.x, at.y, 0, path);
}

// ---- the USB stick

// The stick mounted on "/media" for one save, unmounted on every way out.
class StickMount {
public:
    // Mounts the vfat stick with synchronous writes, so each line reaches the stick before it is
    // unmounted. The destructor unmounts only what this object mounted, so every early return in
    // the save functions leaves nothing mounted.
    StickMount()
        : mounted_(plat::sys_mount(plat::kStickDevice, "/media", "vfat", MS_SYNCHRONOUS, nullptr) == 0)
    {
        if (!mounted_) std::printf("savePressDataToUsb() mount USB ERR\r\n");
    }
    ~StickMount()
    {
        if (mounted_) plat::sys_umount("/media", 0);
    }
    StickMount(const StickMount&) = delete;
    StickMount& operator=(const StickMount&) = delete;
    bool ok() const { return mounted_; }

private:
    bool mounted_;
};

// The folder on the mounted stick, made when missing; empty when it cannot be made.
std::string MakeFolder()
{
    // Reads the stored machine table, not this screen's copy, and names the folder after its
    // serial. An existing folder is reused.
    MachinePar machine{};
    GetTable_MachinePar(&machine);
    std::string folder = PressDataFolder(machine);
    if (access(folder.c_str(), F_OK) != 0 && mkdir(folder.c_str(), 0777) != 0) {
        std::perror("mkdir err");
        std::printf("Failed to mkdir %s \r\n", folder.c_str());
        return {};
    }
    return folder;
}

std::string PressFile(const std::string& folder)
{
    char name[64];
    // With 33.0 pixels, %.0f gives "/33_pressData.txt".
    std::snprintf(name, sizeof name, "/%.0f_pressData.txt", static_cast<double>(g_lPressMotorCompPixs));
    return folder + name;
}

// Writes the whole line; the bytes written.
ssize_t WriteLine(int fd, float value, char (&text)[64])
{
    // A failed snprintf (negative n) writes nothing. Callers compare the result with strlen(text)
    // to find short or failed writes.
    const int n = std::snprintf(text, sizeof text, "%f\r\n", static_cast<double>(value));
    return write(fd, text, static_cast<size_t>(std::max(n, 0)));
}

// ---- the test sequence

uint32_t LeftPressCoefficient()
{
    FactMotorPar par{};
    GetTable_FactMotorPar(&par);
    // Element 2*2+1 of lTransCoef, read again from the store on each call. Its users divide it by
    // 100.
    return static_cast<uint32_t>(par.lTransCoef[2 * 2 + 1]);
}

bool Aborted()
{
    uint32_t cover = 0;
    CheckCoverStatus(&cover);
    // True when the lid is open or the reset flag is set.
    return cover != 0 || GetResetFlag() != 0;
}


// The end faces measured in frames: 80 ms, both grabbed, shadow level, end faces.
int MeasureEndfaces()
{
    // Returns the first nonzero code. End faces are measured only when the shadow level succeeds.
    ScreenSleep(kFrameWaitMs);
    GetGraphicsData(3);
    int r = GetShadowBrightEx(3);
    if (r == 0) {
        ScreenSleep(kFrameWaitMs);
        r = GetEndfaceEx(3);
    }
    return r;
}

void SetStatus(int status, int32_t layoutWord, bool drawText)
{
    APPSPLICE_INFO* info = Info();
    // The splice status is set before the status text is drawn. The stored layout option plus 4
    // goes to SetGraphicsShow, and the zoom areas follow the new layout.
    info->iCurrentSpliceStatus = status;
    if (drawText) DisplaySpliceStatus(info, WND_ACTIVE);
    SetGraphicsShow(layoutWord + 4, WND_ACTIVE);
    if (ZoomOn()) FactTestInitializeScaleMode(1);
}

// Left end face position, averaged over the X and Y images.
float LeftMean(const APPFIBER_STRUCT* f) { return (f->graX.infL.fEndfacePos + f->graY.infL.fEndfacePos) * 0.5f; }

// The error step: 0 goes on (the error passed over), else the code that ends the splice.
int ErrorStep(int code)
{
    // A nonzero code is shown through FactTestErrorEventProcess(code, 1). That returns 0 when the
    // error is passed over, either by SET or at once when no error flag is raised, and the
    // sequence then goes on. An abort skips the dialog.
    if (code == 0) return 0;
    if (code == SPLICE_ABORTED) return SPLICE_ABORTED;
    return FactTestErrorEventProcess(code, 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Statistics

int PressRangeRow(float d)
{
    // d below 29 gives row 0 and each bound after that closes one row, so 34 <= d < 35 gives row 7
    // and d above 35 gives row 8. Exactly 35 (or NaN) gives -1, and synPressData then counts it
    // only in the total row.
    static constexpr float kBounds[] = {29.0f, 30.0f, 31.0f, 32.0f, 32.5f, 33.0f, 34.0f, 35.0f};
    for (int i = 0; i < 8; ++i) {
        if (d < kBounds[i]) return i;
    }
    return d > 35.0f ? 8 : -1;
}

int synPressData(float d)
{
    PressCompInfo& p = g_leftPressCompInfo;
    // Every distance counts in the total row. Only the first kPressValueMax are kept as raw values
    // for the deviation, and lValueCount also ends the series in btnRun_Click.
    if (const int row = PressRangeRow(d); row >= 0) {
        p.rangeStat[row].lCount += 1;
        p.rangeStat[row].fSum += d;
    }
    p.rangeStat[kPressTotalRow].lCount += 1;
    p.rangeStat[kPressTotalRow].fSum += d;
    if (p.lValueCount >= 0 && p.lValueCount < kPressValueMax) {
        p.fPressValue[p.lValueCount] = d;
        p.lValueCount += 1;
    }
    std::puts("synPressData done!");
    return 0;
}

PressDeviation CalcPressDeviation(const PressCompInfo& info)
{
    PressDeviation dev{0.0f, 0.0f, 0};
    // A negative or oversized count is clamped. With no values, the result is all zeros.
    const int n = std::clamp(info.lValueCount, 0, kPressValueMax);
    if (n == 0) return dev;
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += info.fPressValue[i];
    const float mean = sum / static_cast<float>(n);
    float s = 0.0f;
    for (int i = 0; i < n; ++i) s += (info.fPressValue[i] - mean) * (info.fPressValue[i] - mean);
    // Population deviation (divides by n). For 30, 32 and 34: mean 32, squares sum 8, 8/3 = 2.67,
    // std 1.63. Values outside the mean plus or minus 3 std (here 27.1 to 36.9) are counted as
    // bad, so none are.
    dev.fStd = s > 0.0f ? std::sqrt(s / static_cast<float>(n)) : 0.0f;
    dev.fSquare = dev.fStd * dev.fStd;
    const float lower = dev.fStd * -3.0f + mean;
    const float upper = dev.fStd * 3.0f + mean;
    for (int i = 0; i < n; ++i) {
        if (info.fPressValue[i] < lower || info.fPressValue[i] > upper) ++dev.iBad;
    }
    return dev;
}

void showCurrentCount()
{
    // Draws on WND_ACTIVE, so Paint sets it to this window first. Shows "NO.n (last distance)",
    // with 0 when no value is kept.
    GuiWindow* w = WND_ACTIVE;
    if (w == nullptr) return;
    const PressCompInfo& p = g_leftPressCompInfo;
    const float last = p.lValueCount > 0 ? p.fPressValue[p.lValueCount - 1] : 0.0f;
    char text[64];
    std::snprintf(text, sizeof text, "NO.%ld (%f)", static_cast<long>(p.lValueCount), static_cast<double>(last));
    FactFill(w, 180, 422, 709, 447, kFactClear);
    GuiString* s = StrAsciiTrans(text, kStringSize15, kStringWeightNormal);
    FactText(w, s, "_TXT_WHT", 340, 447);
    DeleteStringDirect(s);
    _FrameBufferMixFore(422, 58, w->pForeFrame);
    std::puts("showCurrentCount done!");
}

void showMotorPressData()
{
    static constexpr const char* kLabels[kPressRangeRows] = {"<29",     "29~30", "30~31", "31~32", "32~32.5",
                                                             "32.5~33", "33~34", "34~35", ">35",   "Total"};
    GuiWindow* w = WND_ACTIVE;
    if (w == nullptr) return;
    // One row per range, 26 px apart from y 92, with Total last. A row with no count shows 0
    // instead of an average, so there is no division by zero.
    FactFill(w, 230, 40, 700, 326, kFactClear);
    auto put = [w](const char* text, uint16_t x, uint16_t y) {
        GuiString* s = StrAsciiTrans(text, kStringSize15, kStringWeightNormal);
        FactText(w, s, "_TXT_WHT", x, y);
        DeleteStringDirect(s);
    };
    put("range", 230, 66);
    put("count", 405, 66);
    put("average", 500, 66);
    for (int i = 0; i < kPressRangeRows; ++i) {
        const PressRangeStat& r = g_leftPressCompInfo.rangeStat[i];
        const auto y = static_cast<uint16_t>(92 + 26 * i);
        char text[48];
        put(kLabels[i], 230, y);
        std::snprintf(text, sizeof text, "%d", static_cast<int>(r.lCount));
        put(text, 405, y);
        if (r.lCount != 0) {
            std::snprintf(text, sizeof text, "%f", static_cast<double>(r.fSum / static_cast<float>(r.lCount)));
        } else {
            std::snprintf(text, sizeof text, "%d", 0);
        }
        put(text, 500, y);
    }
    _FrameBufferMixFore(40, 286, w->pForeFrame);
    std::puts("showMotorPressData done!");
}

int showCalculateStdDeviation()
{
    const PressDeviation dev = CalcPressDeviation(g_leftPressCompInfo);
    // The deviation is stored even when there is no window to draw on.
    g_leftPressCompInfo.fStdDeviation = dev.fStd;
    GuiWindow* w = WND_ACTIVE;
    if (w != nullptr) {
        char text[96];
        std::snprintf(text, sizeof text, "STD:%f     SQU:%f  BAD:%d", static_cast<double>(dev.fStd),
                      static_cast<double>(dev.fSquare), dev.iBad);
        FactFill(w, 230, 326, 700, 352, kFactClear);
        GuiString* s = StrAsciiTrans(text, kStringSize15, kStringWeightNormal);
        FactText(w, s, "_TXT_WHT", 230, 352);
        DeleteStringDirect(s);
        _FrameBufferMixFore(326, 26, w->pForeFrame);
    }
    std::puts("calculateStdDeviation done !");
    return 0;
}

// ---------------------------------------------------------------------------
// Files

std::string PressDataFolder(const MachinePar& machine)
{
    char folder[32];
    // The modulos keep the parts at 3 and 8 digits. Serial parts 5 and 42 give
    // "/media/00500000042".
    std::snprintf(folder, sizeof folder, "/media/%03u%08u", static_cast<unsigned>(BcdToInt(machine.wMachSerNum)) % 1000,
                  static_cast<unsigned>(BcdToInt(static_cast<uint32_t>(machine.lMachSerNum))) % 100000000);
    return folder;
}

int savePressDataToUsb()
{
    // Appends only the newest distance, one line per pass. The file grows across series until
    // Confirm rewrites it.
    StickMount stick;
    if (!stick.ok()) return -1;
    const std::string folder = MakeFolder();
    if (folder.empty()) return -1;
    const std::string path = PressFile(folder);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_APPEND, 0777);
    if (fd < 0) {
        std::printf("Failed to open %s\n", path.c_str());
        return -1;
    }
    const PressCompInfo& p = g_leftPressCompInfo;
    char text[64];
    const ssize_t n = WriteLine(fd, p.lValueCount > 0 ? p.fPressValue[p.lValueCount - 1] : 0.0f, text);
    const bool failed = n != static_cast<ssize_t>(std::strlen(text));
    if (failed) std::printf("write failed ! wlen = %d, data = %s\n", static_cast<int>(n), text);
    std::printf("wlen = %d, data = %s\n", static_cast<int>(n), text);
    std::puts("savePressDataToUsb done!");
    close(fd);
    // A short write is reported as a failure: the line is not on the stick.
    return failed ? -1 : 0;
}

int saveAllPressDataToUsb()
{
    StickMount stick;
    if (!stick.ok()) return -1;
    const std::string folder = MakeFolder();
    if (folder.empty()) return -1;
    const std::string path = PressFile(folder);
    // Replaces the file with every kept value. A short write sets the result to -1, but later
    // lines are still written.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0777);
    if (fd < 0) {
        std::printf("Failed to open %s\n", path.c_str());
        return -1;
    }
    int result = 0;
    const PressCompInfo& p = g_leftPressCompInfo;
    for (int i = 0; i < std::clamp(p.lValueCount, 0, kPressValueMax); ++i) {
        char text[64];
        if (WriteLine(fd, p.fPressValue[i], text) != static_cast<ssize_t>(std::strlen(text))) result = -1;
    }
    std::puts("click down, savePressDataToUsb done!");
    close(fd);
    return result;
}

int saveFiberDataToUsb(APPSPLICE_INFO* info, APPFIBER_STRUCT* fibre)
{
    // Appends one line to each of five files and stops at the first failed open or write; files
    // already written stay.
    StickMount stick;
    if (!stick.ok()) return -1;
    const std::string folder = MakeFolder();
    if (folder.empty()) return -1;
    const struct {
        const char* name;
        float value;
    } files[] = {
        {"LeftEndfaceAngle.txt", info->fLeftCleaveAngle}, {"RightEndfaceAngle.txt", info->fRightCleaveAngle},
        {"EndfaceAngleSum.txt", fibre->fEndfaceAngleSum}, {"CoreAngleSum.txt", info->fCoreAngleSum},
        {"AxisCoreOffset.txt", info->fAxisCoreOffset},
    };
    for (const auto& f : files) {
        const std::string path = folder + "/" + f.name;
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_APPEND, 0777);
        if (fd < 0) {
            std::printf("Failed to open %s\n", path.c_str());
            return -1;
        }
        char text[64];
        const bool ok = WriteLine(fd, f.value, text) == static_cast<ssize_t>(std::strlen(text));
        close(fd);
        if (!ok) {
            std::printf("write failed ! %s\n", path.c_str());
            return -1;
        }
    }
    std::puts("savePressDataToUsb done!");
    return 0;
}

// ---------------------------------------------------------------------------
// The sequence

int FactPushSteps(uint32_t coefficient)
{
    // Coefficient in hundredths: 150 gives 1.5 × 33 = 49.5, truncated to 49 steps. The result is
    // clamped to 0..4095.
    const float k = static_cast<float>(coefficient) / 100.0f;
    const auto steps = static_cast<int64_t>(k * g_lPressMotorCompPixs);
    return static_cast<int>(std::clamp<int64_t>(steps, 0, kStepsFieldMax));
}

LeftGapStep FactLeftGapStep(int target, int l, int pass, int& reversals, uint32_t coefficient)
{
    // The difference is taken as int16. When target 300, l 280 and coefficient 200, d is 20 and
    // the step is 40 steps forward (bDir 1). A negative d moves backward, and each backward pass
    // after the first counts as a reversal.
    auto d = static_cast<int16_t>(target - l);
    LeftGapStep step{0, 1};
    if (d < 0) {
        d = static_cast<int16_t>(-d);
        step.bDir = 0;
        if (pass > 0) ++reversals;
    }
    const auto steps = static_cast<int64_t>(d * (static_cast<float>(coefficient) / 100.0f));
    // A step under 3 steps, or any step once two backward passes have been counted, becomes 0,
    // which ends the adjust loop.
    step.iSteps = steps < 3 || reversals > 1 ? 0 : static_cast<int>(std::min<int64_t>(steps, kStepsFieldMax));
    return step;
}

int FactTestSpliceArc_press(APPFIBER_STRUCT* /*fibre*/)
{
    // Refuses with SPLICE_ABORTED before moving if the lid is open or reset is set. It waits for
    // all motors, then sets speed 0 and turns press power off.
    if (Aborted()) return SPLICE_ABORTED;
    const int steps = FactPushSteps(LeftPressCoefficient());
    std::printf("left motor compensation run %f pixs, %d steps\n", static_cast<double>(g_lPressMotorCompPixs), steps);
    SetMotorOn(MOT_PRESS);
    ScreenSleep(kPushPowerWaitMs);
    SetMotorSpeed(Info()->splCurrMode.bFuseSpeed);
    MoveAnyoneMotor(MOT_LPRESS, steps);
    while (WaitMotorStop(MOT_ALL) != 0) {
    }
    SetMotorSpeed(0);
    SetMotorOff(MOT_PRESS);
    return 0;
}

int FactTestLeftPressGapAndOverLap(uint8_t bKerfGap, uint8_t bKerfOverlap, uint32_t coefficient)
{
    // Both inputs are unsigned, so the sum is 0 to 510, and 0 to 2 counts as no move. Gap 10 plus
    // overlap 5 with coefficient 200 gives 30 steps.
    auto sum = static_cast<int16_t>(bKerfGap + bKerfOverlap);
    if (sum >= -2 && sum <= 2) sum = 0;
    const auto l_dis = static_cast<int>(static_cast<float>(sum) * (static_cast<float>(coefficient) / 100.0f));
    std::printf("bKerfGap + bKerfOverlap : l_dis=%d\n", l_dis);
    if (l_dis == 0) return 0;
    SetMotorOn(MOT_PRESS);
    GetAllBrightWave();
    GetShadowBrightFPGA();
    if (const int r = MoveAnyoneMotor(MOT_LPRESS, l_dis); r != 0) {
        std::printf("MoveAnyoneMotor(MOT_LPRESS, l_dis) return %d !\n", r);
        // The press motors are not left powered after a refused move.
        SetMotorOff(MOT_PRESS);
        return r;
    }
    WaitMotorStop(MOT_ALL);
    SetMotorOff(MOT_PRESS);
    return 0;
}

int FactTestSplicePressAdjust(int passes, int keep, uint8_t kerfOffset, uint8_t gap, APPFIBER_STRUCT* f)
{
    if (GetCoverStatus() != 0) return SPLICE_ABORTED;
    if (FactTouchResetCheck()) return SPLICE_ABORTED;
    // Target gap edge: the middle of the two electrodes on the screen, moved by kerfOffset - 50.
    // The loop aims the left end face at this value minus gap.
    const int centre = (GetElectrodeLocationInLcdPosition(1) + GetElectrodeLocationInLcdPosition(2)) / 2 +
                       kerfOffset - 50;
    const uint32_t coefficient = LeftPressCoefficient();
    const bool quick = IsQuickTemplate(Info()->splCurrMode.bTemplateIndex);
    SetMotorOn(MOT_PRESS);
    GetAllBrightWave();
    GetShadowBrightFPGA();
    int reversals = 0;
    // Each pass measures the end faces, then moves the left press toward the target. It stops
    // early once FactLeftGapStep gives no step.
    for (int p = 0; p < passes; ++p) {
        if (FactTouchResetCheck()) return SPLICE_ABORTED;
        ScreenSleep(kFrameWaitMs);
        if (quick) {
            GetAllBrightWave();
            GetShadowBrightFPGA();
            if (int r = GetEndfacePosFpga()) {
                SpliceOverProcess();
                return r;
            }
        } else {
            GetGraphicsData(3);
            int r = GetShadowBrightEx(3);
            if (r == 0) r = GetEndfaceEx(3);
            if (r != 0) {
                std::printf("[%s][line=%d][return=%d]:%s\n", "FactTestSplicePressAdjust", 1659, r,
                            "GetEndfaceEx error!");
                return r;
            }
        }
        StoreAngleSerial(f);
        const int l = static_cast<int>((f->graX.infL.fEndfacePos + f->graY.infL.fEndfacePos) / 2);
        const int rr = static_cast<int>((f->graX.infR.fEndfacePos + f->graY.infR.fEndfacePos) / 2);
        std::printf("endface:\n\txl=%f, yl=%f, l=%d\n\txr=%f, yr=%f, r=%d\n",
                    static_cast<double>(f->graX.infL.fEndfacePos), static_cast<double>(f->graY.infL.fEndfacePos), l,
                    static_cast<double>(f->graX.infR.fEndfacePos), static_cast<double>(f->graY.infR.fEndfacePos),
                    rr);
        const LeftGapStep left = FactLeftGapStep(centre - gap, l, p, reversals, coefficient);
        std::printf("No.%d,l_dir=%d,l_dis=%d,r_dir=%d,r_dis=%d\n", p, left.bDir, left.iSteps, 1, 0);
        if (left.iSteps == 0) break;
        // Only the left press gets steps; the right press is given 0 steps forward.
        uint32_t word = MotorPairMoveWord(MOT_LPRESS_ID, left.bDir != 0, static_cast<uint32_t>(left.iSteps),
                                          MOT_RPRESS_ID, true, 0);
        if (plat::dev_ioctl(GetDeviceFd(PLAT_DEV_MOT), plat::PLAT_MOT_RUN_PAIR, &word) != 0) {
            std::printf("[%s][line=%d][return=%d]:%s\n", "FactTestSplicePressAdjust", 1724, SPLICE_PRESS_REFUSED,
                        "MOT_IOCTL_SPCRUN error!");
            return SPLICE_PRESS_REFUSED;
        }
        WaitMotorStop(MOT_ALL);
    }
    // keep not 0 leaves the press motors powered for the caller.
    if (keep == 0) SetMotorOff(MOT_PRESS);
    // Only adjusts of more than 3 passes check the final gap, and not when the option says to
    // ignore bubble errors.
    if (passes <= 3) return 0;
    APPTABLE_OPTION option{};
    GetTable_SpliceOption(&option);
    if (option.lIgnoreBubbleErr != 0) return 0;
    ScreenSleep(kFrameWaitMs);
    GetGraphicsData(3);
    if (int r = GetEndfaceEx(3)) {
        std::printf("[%s][line=%d][return=%d]:%s\n", "FactTestSplicePressAdjust", 1757, r, "GetEndfaceEx error!");
        return r;
    }
    const int l = static_cast<int>((f->graX.infL.fEndfacePos + f->graY.infL.fEndfacePos) / 2);
    // Target 300 and a measured 320 differ by 20, which is above 16, so the gap counts as not set.
    return std::abs(centre - gap - l) > kGapLimitPx ? static_cast<int>(SPLICE_GAP_NOT_SET) : 0;
}

// Returns 0 for SET, for a set-up touch or on idle timeout; 3 for Cancel; SPLICE_ABORTED for
// reset, lid or idle-process failure; or the nonzero result of a touched button's click.
int FactTestKeyEventProcess()
{
    GuiWindow* w = WND_ACTIVE;
    int idle = 0;
    for (;;) {
        const int status = Info()->iCurrentSpliceStatus;
        // The idle count advances only while the status is 0, so after kStatusDone the wait ends
        // only on a key or a touch.
        if (status == 0) {
            ScreenSleep(1);
            if (++idle >= kWaitPasses) return 0;
        }
        if (GetResetFlag() != 0) return SPLICE_ABORTED;
        // The lid is watched only while a splice step runs (status up to 5).
        if (GetCoverStatus() != 0 && status <= 5) return SPLICE_ABORTED;
        ResetShutCondition();
        if (WindowIdleProcess(0, w) != 0) return SPLICE_ABORTED;
        const uint16_t word = TakeFactKeyEvent(w);
        if ((word & KEY_EVENT_DOWN) != 0) {
            const auto code = static_cast<uint8_t>(word & 0xFF);
            SpeakerPutSound(code);
            switch (code) {
            case KEY_RESET:
                return SPLICE_ABORTED;
            case KEY_CANCEL:
                return 3;
            case KEY_CONFIRM:
                frmFactSpliceTest_btnConfirm_Click();
                break;
            case KEY_SET:
                return 0;
            case KEY_XY:
                frmFactSpliceTest_btnXY_Click();
                break;
            default:
                break;
            }
        }
        const GuiTouchMsg msg = TakeFactTouch();
        if (msg.pObject == nullptr || msg.wKind != kTouchKindButton) continue;
        auto* b = static_cast<GuiButton*>(msg.pObject);
        // A press runs the button's ClickDown. A release redraws it (XY excepted) before its id or
        // click is handled.
        if (msg.wState == kTouchDown) {
            SpeakerPutSound(SOUND_TOUCH);
            if (b->ClickDown != nullptr) b->ClickDown();
        } else if (msg.wState == kTouchUp) {
            if (msg.wId != kIdXY && w != nullptr) {
                _ButtonDirectPut(b);
                _FrameBufferMixFore(b->wY, b->wHeight, w->pForeFrame);
            }
            if (msg.wId == kIdSet) return 0;
            if (msg.wId == kIdReset) return SPLICE_ABORTED;
            if (msg.wId == kIdCancel) return 3;
            if (b->Click != nullptr) {
                if (int r = b->Click()) return r;
            }
        } else {
            std::puts("Touch MSG Error");
        }
    }
}

int FactTestErrorEventProcess(int code, uint8_t wait)
{
    // An abort, reset or open lid returns SPLICE_ABORTED without showing anything.
    if (code == SPLICE_ABORTED || GetResetFlag() != 0 || GetCoverStatus() != 0) {
        std::printf("[%s][line=%d][return=%d]:%s\n", "FactTestErrorEventProcess", 1412, 0, "reset flag!");
        return SPLICE_ABORTED;
    }
    GuiWindow* w = WND_ACTIVE;
    FactTestShowHideKey(1, 1, w);
    if (code != 0) {
        PutErrorInfo(static_cast<ErrorInfoCode>(code), w);
        ProcErrorInfo(wait, w);
    }
    // With code 0 this is a plain pause. With an error, it waits only when the error flag is
    // raised. A nonzero key result clears the error and ends the splice.
    if ((code == 0 || GetErrorFlag() != 0) && wait != 0) {
        if (int r = FactTestKeyEventProcess()) {
            ClearErrorInfo(w);
            SpliceOverProcess();
            return r;
        }
    }
    if (code != 0) {
        ClearErrorInfo(w);
        // The keys are hidden again while a splice step goes on (status up to 5).
        if (Info()->iCurrentSpliceStatus <= 5) FactTestShowHideKey(0, 1, w);
    }
    return 0;
}

int FiberSpliceTest()
{
    // One pass: reset and press, aim, identify, focus, first gap, angles, alignment, and two
    // compensation pushes with their measurements, then a second gap positioning. Finally the end
    // faces are measured before and after the measured push, and the distance is stored.
    timeval mark{};
    GetMonotonicTimeOfDay(&mark);
    DisplayDelayTime(&mark, "Splice Start");
    APPFIBER_STRUCT* f = GetFiberStruct();
    InitializeSpliceInformation();
    InitializeFiberStruct();
    ResetBrightWavePos();
    ClearResetFlag();
    GuiWindow* w = WND_ACTIVE;
    FactClearDisplayInformation(w);
    ResetAlignMotor(2000);
    BacktrackAllMotor();
    SetMotorSpeed(0);
    APPSPLICE_INFO* info = Info();
    APPTABLE_OPTION opt{};
    GetTable_SpliceOption(&opt);
    SetStatus(1, opt.lFbrImgGap, true);
    const bool quick = IsQuickTemplate(info->splCurrMode.bTemplateIndex);
    DisplayDelayTime(&mark, "BacktrackAllMotor");
    int r = 0;
    // Every checked step goes through ErrorStep, so a passed-over error continues the pass and any
    // other error returns its code.
    if ((r = ErrorStep(AutoPress())) != 0) return r;
    DisplayDelayTime(&mark, "AutoPress");
    if (opt.lOthPauseRealign != 0) {
        if ((r = ErrorStep(ClearArc(1))) != 0) return r;
        DisplayDelayTime(&mark, "ClearArc");
    }
    int aim = AutoAim(f, 0, 0, 1);
    // The aim is tried once more after the align motors are reset.
    if (aim == SPLICE_CLAD_EDGE_OUT) {
        ResetAlignMotor(2000);
        aim = AutoAim(f, 0, 0, 1);
    }
    if ((r = ErrorStep(aim)) != 0) return r;
    DisplayDelayTime(&mark, "AutoAim");
    if (!quick) {
        const int id = AutoIdentify(0, nullptr, nullptr);
        if ((r = ErrorStep(id)) != 0) return r;
        // In auto type, a failed identification falls back to splice template 2, keeping the
        // current mode index.
        if (id != 0 && info->splCurrMode.bSpliceType == 0) {
            std::puts("Auto mode, ignore error, use MM-mode default");
            const uint8_t index = info->splCurrMode.bModeIndex;
            APPSPLICE mode{};
            if (ReadTemp_Splice(2, &mode) == 0) {
                mode.bModeIndex = index;
                info->splCurrMode = mode;
            }
        }
        DisplayDelayTime(&mark, "AutoIdentify");
    }
    if ((r = ErrorStep(SpliceFocusAdjust(quick ? 5 : 20, info->splCurrMode.bLeftFocus, f))) != 0) return r;
    DisplayDelayTime(&mark, "SpliceFocusAdjust");
    // First positioning at kGapFirst pixels.
    if ((r = SplicePressAdjust(kGapPasses, 0, info->splCurrMode.bKerfOff, kGapFirst, f)) != 0) {
        std::puts("2nd failed in FactTestSplicePressAdjust()");
        return r;
    }
    DisplayDelayTime(&mark, "SplicePressAdjust");
    // A pause that waits for a key after the first gap.
    if ((r = FactTestErrorEventProcess(0, 1)) != 0) return r;
    CalcFiberAngle(f);
    if (opt.lDispCleaveAngle != 0) {
        DisplayCleaveAngle(info, w);
        DisplayEndfaceAngleSum(f, w);
    }
    if ((r = ErrorStep(CheckCleaveAngle(info))) != 0) return r;
    DisplayDelayTime(&mark, "Calc&Disp CleaveAngle");
    if (opt.lEnablePauseOne != 0) {
        SetStatus(2, opt.lFbrImgOne, true);
        if ((r = FactTestErrorEventProcess(0, 1)) != 0) return r;
    }
    SetStatus(3, opt.lFbrImgAlign, true);
    // The core angle sum is divided by 180/π to get radians; the offset is used only for splice
    // type 2.
    const float target =
        info->splCurrMode.bSpliceType == 2 ? GetTargetOffset(f->fCoreAngleSum / 57.29577951308232f, GetFiberMFD()) : 0;
    if (info->splCurrMode.bAlignType != 0) {
        if ((r = ErrorStep(SpliceAimAdjust(quick ? 15 : 50, target, 0, f))) != 0) return r;
    } else {
        if (opt.lEnablePauseOne == 0) ScreenSleep(1200);
        if ((r = SpliceAimManual()) != 0) {
            std::printf("[%s][line=%d][return=%d]:%s\n", "FiberSpliceTest", 2354, r, "SpliceAimManual error!");
            return r;
        }
        GetAllBrightWave();
        int clad = GetCladFPGA();
        // -1 from the cladding read is reported as no fibre.
        if (clad == -1) clad = SPLICE_NO_FIBER;
        if ((r = ErrorStep(clad)) != 0) return r;
        ReadCoreLines();
        FactTestShowHideKey(0, 1, w);
        if (info->splCurrMode.bSpliceType == 0) DisplayFiberType(info, w);
        if (opt.lDispCleaveAngle != 0) DisplayCleaveAngle(info, w);
    }
    DisplayDelayTime(&mark, "SpliceAimAdjust");
    StoreCladWidth(f);
    CalcAxisOffset(f);
    if (!quick && info->splCurrMode.bSpliceType < 2) {
        if (opt.lDispAxisOffset != 0) {
            DisplayCoreAngle(info, w);
            DisplayAxisOffset(info, w);
            DisplayEndfaceAngleSum(f, w);
        }
        if ((r = ErrorStep(CheckCoreAngle(info))) != 0) return r;
    }
    // The angles are saved both before and after this first compensation push, which is then shown
    // on this screen.
    saveFiberDataToUsb(info, f);
    FactTestSpliceArc_press(f);
    CalcFiberAngle(f);
    CalcAxisOffset(f);
    FactDisplayCleaveAngle(info, w);
    FactDisplayCoreAngle(info, w);
    FactDisplayAxisOffset(info, w);
    FactDisplayEndfaceAngleSum(f, w);
    saveFiberDataToUsb(info, f);
    SetMotorOn(MOT_PRESS);
    SetMotorSpeed(0);
    // Moves a press motor by kRightBackSteps with press power on only for the move.
    MovePressMotor(0, kRightBackSteps);
    SetMotorOff(MOT_PRESS);
    // Second positioning, at the mode's kerf gap.
    if ((r = FactTestSplicePressAdjust(kGapPasses, 0, info->splCurrMode.bKerfOff, info->splCurrMode.bKerfGap, f)) !=
        0) {
        std::puts("failed in FactTestSplicePressAdjust()");
        return r;
    }
    if (opt.lEnablePauseTwo != 0) {
        SetStatus(4, opt.lFbrImgTwo, true);
        if ((r = FactTestErrorEventProcess(0, 1)) != 0) return r;
        if (opt.lOthPauseRealign != 0) {
            if ((r = ErrorStep(SpliceAimAdjust(4, target, 0, f))) != 0) return r;
        }
    }
    if (!quick && (r = ErrorStep(MeasureEndfaces())) != 0) return r;
    AnalyzCoreEndFace();
    SetStatus(5, opt.lFbrImgArc, false);
    if (!quick && (r = ErrorStep(MeasureEndfaces())) != 0) return r;
    // The distance is the left mean after the push minus the left mean before it.
    const float before = LeftMean(f);
    if ((r = ErrorStep(FactTestSpliceArc_press(f))) != 0) return r;
    if (!quick && (r = ErrorStep(MeasureEndfaces())) != 0) return r;
    const float distance = LeftMean(f) - before;
    synPressData(distance);
    savePressDataToUsb();
    // Marks the pass done, which keeps the keys drawn and stops the lid check in the key wait.
    info->iCurrentSpliceStatus = kStatusDone;
    FactTestShowHideCap(1, 1, w);
    FactTestShowHideKey(1, 1, w);
    SpeakerPutSound(SOUND_SPLICE_DONE);
    SpliceOverProcess();
    return 0;
}

int btnRun_Click()
{
    // An open lid starts nothing.
    if (GetCoverStatus() != 0) return 0;
    if (_bAutoFlag != 0) {
        _bAutoFlag = 0;
        ScreenSleep(kAutoStartWaitMs);
    }
    PressCompInfo& p = g_leftPressCompInfo;
    // A full series sets the count back to 0, so the next SET starts a new one.
    if (p.lValueCount > kPressValueMax - 1) p.lValueCount = 0;
    GuiWindow* w = WND_ACTIVE;
    int end = 0;
    // Runs passes until kPressValueMax values are kept or a pass or the wait ends with a nonzero
    // code.
    while (p.lValueCount <= kPressValueMax - 1 && end == 0) {
        FactTestShowHideCap(0, 1, w);
        FactTestShowHideKey(0, 1, w);
        DisplayStatus(0, w);
        ShowSplitLine(0, 1, w);
        end = FiberSpliceTest();
        showCurrentCount();
        showMotorPressData();
        showCalculateStdDeviation();
        // Waits after every good pass: SET goes on to the next pass, Cancel returns 3 and reset
        // aborts.
        if (end == 0) end = FactTestErrorEventProcess(0, 1);
    }
    if (end != 0) SpliceOverProcess();
    return end;
}

// ---------------------------------------------------------------------------
// Window callbacks

int frmFactSpliceTest_Initialize()
{
    GuiWindow* w = Me();
    if (w == nullptr) return 0;
    BeginInitialize(form);
    // Copies used by ZoomOn, by the touch choice and by auto start; Release frees them.
    _pOptPar = static_cast<APPTABLE_OPTION*>(TakeTableCopy(128, GetTable_SpliceOption));
    _pMachineTab = static_cast<MachinePar*>(TakeTableCopy(128, GetTable_MachinePar));
    _bLastCover = 0;
    _bAutoFlag = 0;
    _bShowType = 7;
    const bool touchButtons = _pMachineTab != nullptr && _pMachineTab->bOpenTouch != 0;
    // The touch thread is unlocked here when the touch buttons are off, and Release locks it under
    // the same test, so the calls pair up.
    if (!touchButtons) touch_thread_unlock();
    bkgdWindow = BuildStdImage(1, 800, 480, 0, 0, "bitmap/Workbench/BackWork.bmp");
    for (int i = 0; i < 4; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "bitmap/Workbench/IcnMode%d.bmp", i + 1);
        icnXY[i] = Picture(kBtnXY, path);
        std::snprintf(path, sizeof path, "bitmap/Workbench/IcnMode%dPush.bmp", i + 1);
        icnXYPush[i] = Picture(kBtnXY, path);
    }
    icnCancel = Picture(kBtnCancel, "bitmap/Workbench/IcnCancel.bmp");
    icnCancelPush = Picture(kBtnCancel, "bitmap/Workbench/IcnCancelPush.bmp");
    icnSet = Picture(kBtnSet, "bitmap/Workbench/IcnSet.bmp");
    icnSetPush = Picture(kBtnSet, "bitmap/Workbench/IcnSetPush.bmp");
    icnArc = Picture(kBtnArc, "bitmap/Workbench/IcnArc.bmp");
    icnArcPush = Picture(kBtnArc, "bitmap/Workbench/IcnArcPush.bmp");
    icnPower = BuildStdImage(2, kPower.w, kPower.h, kPower.x, kPower.y, "bitmap/Workbench/IcnPowerBack.bmp");
    // _bShowType is 7 here, so the XY button opens on index 2.
    btnXY = Corner(kBtnXY, icnXY[_bShowType - 5], icnXYPush[_bShowType - 5], touchXY_Click);
    btnCancel = Corner(kBtnCancel, icnCancel, icnCancelPush, touchCancle_Click);
    btnSet = Corner(kBtnSet, icnSet, icnSetPush, touchSet_Click);
    btnArc = Corner(kBtnArc, icnArc, icnArcPush, touchArc_Click);
    btnCap = CreateButtonDirect(BUTTON_KEEPFONT, 0, 0, 2, kCapBar.w, kCapBar.h, kCapBar.x, kCapBar.y,
                                GetBrushObject("_DSK_BRSH"), w->pCursor, GetFontObject("_TXT_WHT"), w->pForeFrame,
                                nullptr, txtCap, nullptr);
    // The corner buttons take touches only when the machine table enables touch. Otherwise only
    // keys reach them.
    if (touchButtons) {
        const std::pair<GuiButton*, uint16_t> ids[] = {
            {btnXY, kIdXY}, {btnCancel, kIdCancel}, {btnSet, kIdSet}, {btnArc, kIdArc}};
        for (const auto& [b, id] : ids) {
            if (b != nullptr) AddTouchMap_ButtonEx(b, id, ScreenTouchpad());
        }
    }
    return EndInitialize(form);
}

int frmFactSpliceTest_Release()
{
    if (workbenchServices.CancelNetworkInfoThread != nullptr) workbenchServices.CancelNetworkInfoThread();
    BeginRelease(form);
    // The zoom map pointers are only cleared here; their buttons are freed with the others.
    touchMapX = touchMapY = nullptr;
    FreeObjects(touchCamY, touchCamX, btnArc, btnSet, btnCancel, btnXY, btnCap);
    FreeObjectArray(icnXY);
    FreeObjectArray(icnXYPush);
    FreeObjects(icnCancel, icnCancelPush, icnSet, icnSetPush, icnArc, icnArcPush, icnPower, bkgdWindow);
    if (_pMachineTab == nullptr || _pMachineTab->bOpenTouch == 0) touch_thread_lock();
    FreeTableCopy(_pMachineTab);
    FreeTableCopy(_pOptPar);
    return EndRelease(form);
}

int frmFactSpliceTest_Paint()
{
    BeginPaint(form);
    GuiWindow* w = Me();
    _ImageDirectPut(bkgdWindow);
    _SetUserMode(0);
    _ImageDirectPut(icnPower);
    PutButtons({btnXY, btnCancel, btnSet, btnArc, btnCap});
    DisplayStatus(1, w);
    EndPaintWithView(form, _bShowType);
    // The statistics draw on WND_ACTIVE, so it points at this window for the redraw and is then
    // put back.
    GuiWindow* active = WND_ACTIVE;
    WND_ACTIVE = w;
    showCurrentCount();
    showMotorPressData();
    showCalculateStdDeviation();
    WND_ACTIVE = active;
    if (ZoomOn()) FactTestInitializeScaleMode(1);
    return 0;
}

int frmFactSpliceTest_Process()
{
    // The form's process loop calls winKey_Down for keys, NoKeyPass when no key came, and
    // TouchButton for touched buttons.
    static constexpr ScreenHooks hooks{
        .KeyDown = winKey_Down, .NoKeyPass = NoKeyPass, .TouchButton = TouchButton};
    return ProcessScreen(form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmFactSpliceTest, frmFactSpliceTest_Initialize, frmFactSpliceTest_Release,
                                frmFactSpliceTest_Paint, frmFactSpliceTest_Process);
}  // namespace
