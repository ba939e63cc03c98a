// The factory noise test (window frmFactOtherNoise): a run grabs a series of frames of
// the X or Y camera and reports, for each pair of frames, the largest and the mean
// absolute grey difference over the whole picture, then the run's totals; besides, one
// sensor register written and read back, and both cameras' configuration sent again.
#include "screens/factory/frmfact_other_noise.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guicaption.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "screens/factory/factframe.h"
#include "screens/screenwindows.h"

namespace {

// Every drawing call reaches the window through *me, the one registered for frmFactOtherNoise.
GuiWindow** const me = &frmFactOtherNoise;

// One frame's size in bytes, one byte per pixel; each frame copy and the divisor of every mean use
// it.
constexpr size_t kPixels = static_cast<size_t>(plat::kCamWidth) * plat::kCamHeight;
// CountUp and CountDown keep the frame count in 2..100; a run needs at least 2 frames, one pair.
constexpr uint16_t kCountMin = 2;
constexpr uint16_t kCountMax = 100;
// A fresh visit starts with 10 frames, which gives 9 pairs.
constexpr uint16_t kCountStart = 10;
// View codes passed to BuildFactCameraFrame as the view list, X first.
constexpr uint8_t kViewX = 17;
constexpr uint8_t kViewY = 18;
constexpr uint8_t kViews[] = {kViewX, kViewY};
constexpr unsigned kReadBackWaitMs = 1000;
constexpr unsigned kResetWaitMs = 100;
// The count label's picture has ink 217 replaced by 192 once, when the screen is built.
constexpr uint8_t kLabelInk = 217;
constexpr uint8_t kLabelInkShown = 192;

// The result list: 13 lines, the oldest ending on row 80, 25 rows apart.
constexpr int kLines = 13;
constexpr ScreenPlace kListBand{100, 40, 661, 361};   // x 100-760, y 40-400
constexpr uint16_t kListFirstPen = 80;
constexpr uint16_t kListPitch = 25;
constexpr ScreenPlace kCountLabel{630, 0, 167, 32};
// RefreshWindow pushes only rows 0-39, where the caption and the count label sit.
constexpr uint16_t kTopRows = 40;

// Holds the view code (kViewX or kViewY); it picks the camera for the run and for the register
// write.
uint8_t _bShowType;
// The frame count set with Up and Down; a run counts it down and leaves it at 0 when it finishes,
// so the label shows the frames still to come.
uint16_t _wTestCount;
// Lines added since Initialize; it keeps growing past 13, and from 13 on each new line scrolls the
// list.
int _iLineCnt;
int32_t _lLangType;
// The list's strings, oldest first; each slot owns its string, which is freed when replaced or at
// Release.
GuiString* ValMnuPut[kLines];
// The register write: address, value and the step direction of LEFT and RIGHT; kept
// from one visit to the next.
uint8_t bAddr;
uint8_t bVal;
// 0 steps up and any other value steps down; KEY_ARC flips it.
uint8_t bFlag;

// The run's frames: the previous frame (then the differences), the frame just grabbed
// and the per-pixel sums of the differences.
std::array<uint8_t, kPixels> CmosDataTemp0;
std::array<uint8_t, kPixels> CmosDataTemp1;
// The sums build up across all pairs of a run; the final mean divides their total by pairs times
// pixels.
std::array<uint32_t, kPixels> CmosDataAve;

GuiString* txtCap;
GuiImage* imgLblTestCount;
GuiString* ValLblTestCount;
GuiButton* lblTestCount;
// Holds the caption, the view stepped by the XY key, and the touch buttons set up from the procs
// table.
FactCameraFrame frame;

void txtResource_Initialize() { txtCap = StrAsciiTrans("Noise Test", kStringSize15, kStringWeightNormal); }
void txtResource_Release() { FreeObject(txtCap); }

const ScreenForm form = {me, 0, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

GuiWindow* Me() { return *me; }
// Any view code other than kViewX selects the Y camera.
uint8_t Camera() { return _bShowType == kViewX ? kCameraX : kCameraY; }

// Serves as the loop's refresh and runs after each pair of a run; the count's string is rebuilt
// from _wTestCount each time, and the old one is freed first.
int RefreshWindow()
{
    if (frame.pCap != nullptr) {
        _CaptionDirectPut(frame.pCap);
    }
    FreeObject(ValLblTestCount);
    ValLblTestCount = TransNumberValue(_wTestCount, 0);
    if (lblTestCount != nullptr) {
        lblTestCount->pString = ValLblTestCount;
        _ButtonDirectPut(lblTestCount);
    }
    return _FrameBufferMix(0, kTopRows, Me()->pForeFrame, Me()->pBackFrame);
}

}  // namespace

int PrintToScreen(const char* text)
{
    GuiString* line = StrAsciiTrans(text, kStringSize15, kStringWeightNormal);
    if (_iLineCnt >= kLines) {
        FreeObject(ValMnuPut[0]);
        std::move(ValMnuPut + 1, ValMnuPut + kLines, ValMnuPut);
        ValMnuPut[kLines - 1] = line;
    } else {
        FreeObject(ValMnuPut[_iLineCnt]);
        ValMnuPut[_iLineCnt] = line;
    }
    ++_iLineCnt;
    GuiWindow* w = Me();
    // The band is cleared first, so a shorter line leaves no trace of the one it replaces.
    FactFill(w, kListBand.x, kListBand.y, kListBand.x + kListBand.w - 1, kListBand.y + kListBand.h - 1, kFactClear);
    for (int i = 0; i < kLines && i < _iLineCnt; ++i) {
        FactText(w, ValMnuPut[i], "_INF_FNT", kListBand.x, static_cast<uint16_t>(kListFirstPen + kListPitch * i));
    }
    // Pushes 392 rows from row 32, which covers the band at rows 40-400.
    _FrameBufferMix(32, 392, w->pForeFrame, w->pBackFrame);
    return 0;
}

// Grabs a first frame, then _wTestCount - 1 more, comparing each with the one before it. Each pair
// prints and lists its largest difference and its mean, the pair's sum over the pixel count; at
// the end come the mean of the per-pair maxima and the mean over every pixel of every pair. A
// failed grab ends the run with 0, no totals, and the count left where it stopped.
int CameraNosieTest(uint8_t camera)
{
    // Only the two camera codes are accepted, with at least 2 frames; a count already run down to
    // 0 or 1 also ends here.
    if ((camera != kCameraX && camera != kCameraY) || _wTestCount <= 1) {
        return 0;
    }
    // total keeps the starting count while _wTestCount falls; it fits a byte because the count is
    // at most 100.
    const auto total = static_cast<uint8_t>(_wTestCount);
    auto grab = [&]() -> const uint8_t* {
        // A frame is taken only when GetGraphicsData returns 0, and the pointer from
        // GetGraphicsEntry is copied right after.
        const uint8_t* frame = GetGraphicsData(camera) == 0 ? GetGraphicsEntry(static_cast<int8_t>(camera)) : nullptr;
        if (frame == nullptr) {
            std::printf("%s failed\n", "CameraNosieTest");
        }
        return frame;
    };
    const uint8_t* frame = grab();
    if (frame == nullptr) {
        return 0;
    }
    // Both buffers and the sums start at zero, so one run's sums never carry into the next.
    CmosDataTemp1.fill(0);
    CmosDataAve.fill(0);
    std::memcpy(CmosDataTemp0.data(), frame, kPixels);
    int summax = 0;
    char line[128];
    // With total 10 the body runs 9 times while _wTestCount goes 9..1, so n runs 1..9.
    while (--_wTestCount != 0) {
        frame = grab();
        if (frame == nullptr) {
            return 0;
        }
        std::memcpy(CmosDataTemp1.data(), frame, kPixels);
        // The previous frame and the new one go in together with the sums in CmosDataAve; bMax and
        // fSum give this pair's figures.
        const FrameDiff diff = DiffCameraFrames(CmosDataTemp0.data(), CmosDataTemp1.data(), CmosDataAve.data());
        const uint8_t max = diff.bMax;
        const float ave = diff.fSum / static_cast<float>(kPixels);
        const int n = total - _wTestCount;
        std::printf("FrmNum:%d, Max:%d, Ave: %f\n", n, max, static_cast<double>(ave));
        // The line is cleared and held to 128 bytes before it is formatted for the list.
        std::memset(line, 0, sizeof line);
        std::snprintf(line, sizeof line, "FrmNum:%d, Max:%d, Ave: %6f", n, max, static_cast<double>(ave));
        PrintToScreen(line);
        // Refilling Temp0 from Temp1 puts a plain frame back there before the next pair is
        // compared.
        std::memcpy(CmosDataTemp0.data(), CmosDataTemp1.data(), kPixels);
        summax += max;
        // The count label is redrawn after every pair, so it shows the frames still to grab.
        RefreshWindow();
    }
    float sum = 0;
    for (uint32_t v : CmosDataAve) {
        sum += static_cast<float>(v);
    }
    // Example: 9 pairs divide the summed CmosDataAve by 9 times the pixel count, which gives the
    // mean difference per pixel per pair.
    const float ave = sum / static_cast<float>((total - 1) * static_cast<int>(kPixels));
    // Integer mean of the per-pair maxima: a summax of 40 over 9 pairs gives 4.
    const unsigned maxave = static_cast<unsigned>(summax) / static_cast<unsigned>(total - 1);
    std::printf("Total FrmNum:%d, MaxAve:%u, Ave:%f\n", total - 1, maxave, static_cast<double>(ave));
    std::memset(line, 0, sizeof line);
    std::snprintf(line, sizeof line, "Total FrmNum:%d, MaxAve:%u, Ave:%f", total - 1, maxave, static_cast<double>(ave));
    PrintToScreen(line);
    return 0;
}

namespace {

int btnCancel_Click() { return SwitchToWindow(Me(), frmFactOther); }
int btnMenu_Click() { return SwitchToFactory(Me()); }
int btnConfirm_Click() { return CameraNosieTest(Camera()); }
// Steps the frame's view and keeps the code StepFactView returns, so Camera() follows the view on
// screen.
int btnXY_Click()
{
    _bShowType = StepFactView(frame.view, _bShowType, Me(), true);
    return 0;
}
int touchXY_Click()
{
    btnXY_Click();
    return 0;
}
int CountUp()
{
    // Saturating step: 99 becomes 100 and 100 stays 100; a count left at 0 by a run becomes 1.
    _wTestCount = _wTestCount > kCountMax - 1 ? kCountMax : static_cast<uint16_t>(_wTestCount + 1);
    return 0;
}
int CountDown()
{
    // Saturating step: anything at or below 3, including 0 after a run, becomes 2.
    _wTestCount = _wTestCount <= kCountMin + 1 ? kCountMin : static_cast<uint16_t>(_wTestCount - 1);
    return 0;
}
// Byte arithmetic wraps: with bFlag 0, 0xFF steps to 0x00; otherwise 0x00 steps to 0xFF.
uint8_t Step(uint8_t v) { return static_cast<uint8_t>(bFlag == 0 ? v + 1 : v - 1); }

// The register write and its read-back; a refused read prints no value.
int btnRun_Click()
{
    const uint8_t camera = Camera();
    WriteCameraReg(camera, bAddr, bVal);
    ScreenSleep(kReadBackWaitMs);
    uint8_t value = 0;
    if (ReadCameraReg(camera, bAddr, &value) == 0) {
        std::printf("setval:%02x, readval:%02x\n", bVal, value);
    } else {
        std::printf("setval:%02x, readval failed\n", bVal);
    }
    return 0;
}

// Both cameras get their start-up configuration again.
int CameraReset()
{
    // Each camera's block is built and sent with that camera's own request; a camera whose block
    // fails to build, or a missing device descriptor, is skipped without a message, and the reset
    // is still printed.
    plat::CameraConfigBlock block{};
    const int fd = GetDeviceFd(PLAT_DEV_CAM);
    for (const auto& [camera, request] : {std::pair{kCameraX, plat::PLAT_CAM_X_CONFIG},
                                          std::pair{kCameraY, plat::PLAT_CAM_Y_CONFIG}}) {
        if (BuildCameraConfig(camera, &block) == 0 && fd >= 0) {
            plat::DeviceBlockArg arg{&block, sizeof block};
            plat::dev_ioctl(fd, request, &arg);
        }
    }
    ScreenSleep(kResetWaitMs);
    std::printf("camera reset\n");
    // The key's result is the workbench window code rather than 0.
    return WINDOW_WORKBENCH;
}

int winKey_Down(uint8_t code)
{
    switch (code) {
    case KEY_RESET: return CameraReset();
    case KEY_CANCEL: return btnCancel_Click();
    case KEY_CONFIRM: return btnConfirm_Click();
    case KEY_MENU: return btnMenu_Click();
    case KEY_UP: return CountUp();
    case KEY_DOWN: return CountDown();
    // Left and Right step the register address and value by one in the direction bFlag sets;
    // KEY_ARC flips that direction, and KEY_SET writes the value.
    case KEY_LEFT:
        bAddr = Step(bAddr);
        std::printf("set register addr:%02x\n", bAddr);
        return 0;
    case KEY_RIGHT:
        bVal = Step(bVal);
        std::printf("set register val:%02x\n", bVal);
        return 0;
    case KEY_SET: return btnRun_Click();
    case KEY_ARC:
        bFlag = bFlag == 0 ? 1 : 0;
        return 0;
    case KEY_XY: return btnXY_Click();
    default: return 0;
    }
}

int touchCancel_Click() { return btnCancel_Click(); }
int touchMenu_Click() { return btnMenu_Click(); }
int touchConfirm_Click() { return btnConfirm_Click(); }
// The touch Left and Right areas show their pushed look and change nothing.
int touchLeft_ClickDown() { return 0; }
int touchRight_ClickDown() { return 0; }

}  // namespace

// Sets up a fresh visit with the X view, 10 frames and an empty list; the register address, value
// and direction keep their earlier values.
int frmFactOtherNoise_Initialize()
{
    BeginInitialize(form);
    _bShowType = kViewX;
    _wTestCount = kCountStart;
    _iLineCnt = 0;
    std::fill(std::begin(ValMnuPut), std::end(ValMnuPut), nullptr);
    GuiWindow* w = Me();
    imgLblTestCount = BuildStdImage(4, kCountLabel.w, kCountLabel.h, kCountLabel.x, kCountLabel.y,
                                    "bitmap/Factory/IcnMotorUD.bmp");
    if (imgLblTestCount != nullptr) {
        _ImageColorReplace(0, 0, kLabelInk, kLabelInkShown, imgLblTestCount);
    }
    lblTestCount = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kCountLabel.w, kCountLabel.h, kCountLabel.x,
                                      kCountLabel.y, w->pBrush, w->pCursor, GetFontObject("_TXT_MEG"), w->pForeFrame,
                                      nullptr, nullptr, nullptr);
    if (lblTestCount != nullptr) {
        lblTestCount->pBackImage = imgLblTestCount;
    }
    static constexpr FactKeyProc procs[FACT_BTN_COUNT] = {
        {touchCancel_Click, nullptr},    {touchLeft_ClickDown, nullptr}, {touchMenu_Click, nullptr},
        {touchRight_ClickDown, nullptr}, {touchConfirm_Click, nullptr},  {nullptr, CountUp},
        {nullptr, CountDown}};
    // The frame gets the caption text txtCap, the two views and the XY touch procedure.
    BuildFactCameraFrame(frame, w, txtCap, kViews, touchXY_Click, procs);
    return EndInitialize(form);
}

int frmFactOtherNoise_Paint()
{
    PutFactCameraFrame(frame);
    return EndPaintWithView(form, _bShowType);
}

int frmFactOtherNoise_Process()
{
    // Key codes go to winKey_Down, and RefreshWindow redraws the caption and the count.
    static constexpr FactLoopDesc loop{FactLoop::ReleaseResult, winKey_Down, nullptr, RefreshWindow};
    return ProcessFactoryScreen(form, loop);
}

// Frees the frame, the count label with its picture and string, and every list string.
int frmFactOtherNoise_Release()
{
    BeginRelease(form);
    FreeFactCameraFrame(frame);
    FreeObjects(lblTestCount, imgLblTestCount, ValLblTestCount);
    FreeObjectArray(ValMnuPut);
    return EndRelease(form);
}

namespace {
const ScreenRegistrar registrar(&frmFactOtherNoise, frmFactOtherNoise_Initialize, frmFactOtherNoise_Release,
                                frmFactOtherNoise_Paint, frmFactOtherNoise_Process);
}  // namespace
