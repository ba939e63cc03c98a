/*
 * Each refresh grabs both camera views and measures the four fibre images: the left and right
 * edges in X and in Y. For each image it finds the thickness of the dark band above and below the
 * fibre in a vertical brightness profile. The number strings are rebuilt on every refresh, and
 * only those placed for the current view are printed. Low contrast, a failed profile read or a
 * missing edge gives -1, which is shown as "XXX". The last result stays in bands for
 * FactMirrorBands. XY steps through the views with StepFactView.
 */
#include "screens/factory/frmfact_test_mirror.h"

#include "core/appgraphics.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guicaption.h"
#include "gui/guiframe.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/factory/factframe.h"
#include "screens/screenwindows.h"
#include "splice/appfiber.h"

namespace {

GuiWindow** const me = &frmFactTestMirror;

constexpr uint8_t kContrastMin = 32;   // block contrast an edge needs to be measured
// Width in columns of the band whose brightness spread decides whether an image is measured.
constexpr uint16_t kContrastWidth = 8;
// Width in columns of the band averaged into the vertical profile.
constexpr uint16_t kProfileWidth = 40;
// The profile walks stay within rows 8 to 472.
constexpr uint16_t kTopRow = 8;
constexpr uint16_t kBottomRow = 472;
constexpr uint8_t kDigits = 3;

int32_t _lLangType = 0;
// The view code. Only codes 17 to 20 have number places, so any other view prints no numbers.
uint8_t _bShowType = 17;

GuiString* txtCap = nullptr;
FactCameraFrame frame{};

GuiString* ValLeftUpX = nullptr;
GuiString* ValLeftDownX = nullptr;
GuiString* ValRightUpX = nullptr;
GuiString* ValRightDownX = nullptr;
GuiString* ValLeftUpY = nullptr;
GuiString* ValLeftDownY = nullptr;
GuiString* ValRightUpY = nullptr;
GuiString* ValRightDownY = nullptr;

// The four fibre images in measuring order: camera, contrast band, profile band, its
// two numbers and the threshold it is measured against.
struct MirrorImage {
    uint8_t camera;
    uint16_t contrastColumn;
    uint16_t profileColumn;
    GuiString** ppUp;
    GuiString** ppDown;
    float (*Threshold)(const APPFIBER_STRUCT&);
};
// Left images take their contrast band at column 80 and their profile at column 10. Right images
// use columns 560 and 590. Each image uses the shadow brightness of its own side and view as its
// threshold.
const MirrorImage kImages[4] = {
    {kViewX, 80, 10, &ValLeftUpX, &ValLeftDownX, [](const APPFIBER_STRUCT& f) { return f.graX.infL.fShadowBright; }},
    {kViewX, 560, 590, &ValRightUpX, &ValRightDownX,
     [](const APPFIBER_STRUCT& f) { return f.graX.infR.fShadowBright; }},
    {kViewY, 80, 10, &ValLeftUpY, &ValLeftDownY, [](const APPFIBER_STRUCT& f) { return f.graY.infL.fShadowBright; }},
    {kViewY, 560, 590, &ValRightUpY, &ValRightDownY,
     [](const APPFIBER_STRUCT& f) { return f.graY.infR.fShadowBright; }},
};
std::array<MirrorBands, 4> bands{};

// Where the numbers of each view stand (pen x, bottom row); images in measuring order,
// a view that does not show an image leaves it out.
struct NumberPlace {
    bool shown;
    uint16_t upX, upY, downX, downY;
};
struct ViewNumbers {
    uint8_t view;
    NumberPlace image[4];
};
// View 19 puts X and Y in one column at different rows (X at rows 90 and 200, Y at 265 and 378).
// View 20 puts all four in separate columns (90, 345, 412, 660).
constexpr ViewNumbers kViewNumbers[] = {
    {17, {{true, 90, 90, 90, 378}, {true, 660, 90, 660, 378}, {false, 0, 0, 0, 0}, {false, 0, 0, 0, 0}}},
    {18, {{false, 0, 0, 0, 0}, {false, 0, 0, 0, 0}, {true, 90, 90, 90, 378}, {true, 660, 90, 660, 378}}},
    {19, {{true, 90, 90, 90, 200}, {true, 660, 90, 660, 200}, {true, 90, 265, 90, 378}, {true, 660, 265, 660, 378}}},
    {20, {{true, 90, 90, 90, 378}, {true, 345, 90, 345, 378}, {true, 412, 90, 412, 378}, {true, 660, 90, 660, 378}}},
};

void txtResource_Initialize() { txtCap = StrAsciiTrans("Mirror Position", kStringSize15, kStringWeightNormal); }
void txtResource_Release() { FreeObject(txtCap); }

const ScreenForm form{me, 0, kScreenNoKeyRepeat, &_lLangType, txtResource_Initialize, txtResource_Release};

// Each measurement creates new strings, so the old ones are freed first.
void FreeNumbers()
{
    for (const MirrorImage& image : kImages) {
        FreeObjects(*image.ppUp, *image.ppDown);
    }
}

// Creates the strings without freeing any, so the caller frees the old ones first. A negative up
// value turns both numbers into "XXX".
void SetNumbers(const MirrorImage& image, MirrorBands& b, int up, int down)
{
    b = {up, down};
    if (up < 0) {
        *image.ppUp = StrAsciiTrans("XXX", kStringSize15, kStringWeightNormal);
        *image.ppDown = StrAsciiTrans("XXX", kStringSize15, kStringWeightNormal);
    } else {
        *image.ppUp = TransNumberValue(up, kDigits);
        *image.ppDown = TransNumberValue(down, kDigits);
    }
}

// The first row of the first dark run met walking from `from` towards `to`; 0 when none.
uint16_t DarkRun(const float* profile, float threshold, uint16_t from, uint16_t to)
{
    uint16_t row = 0;
    GetLessBrightBorder(profile, threshold, from, to, &row);
    return row;
}

// Up and down band of one image, or {-1, -1} without a measurement.
MirrorBands MeasureImage(const MirrorImage& image, bool contrast, float threshold)
{
    float* profile = nullptr;
    if (!contrast || GetVertBrightArray(image.camera, image.profileColumn, kProfileWidth, 1, &profile) != 0) {
        return {-1, -1};
    }
    const uint16_t u1 = DarkRun(profile, threshold, kTopRow, kBottomRow);
    const uint16_t d1 = DarkRun(profile, threshold, kBottomRow, kTopRow);
    if (u1 == 0 || d1 == 0) {
        return {-1, -1};
    }
    const auto mid = static_cast<uint16_t>((u1 + d1) / 2);
    const uint16_t u2 = DarkRun(profile, threshold, mid, kTopRow);
    const uint16_t d2 = DarkRun(profile, threshold, mid, kBottomRow);
    if (u2 == 0 || d2 == 0) {
        return {-1, -1};
    }
    return {u2 - u1, d1 - d2};
}

int GetMirrorPostion()
{
    FreeNumbers();
    const std::array<MirrorBands, 4> measured = MeasureMirrorBands();
    for (int i = 0; i < 4; ++i) {
        SetNumbers(kImages[i], bands[i], measured[i].up, measured[i].down);
    }
    return 0;
}

// Grab, measure, clear both number areas, print the strings for the current view, then mix rows 50
// to 397 into the back frame.
int RefreshWindow()
{
    GuiWindow* w = *me;
    GetGraphicsData(kViewX | kViewY);
    GetMirrorPostion();
    FactFill(w, 90, 50, 398, 398, kFactClear);
    FactFill(w, 402, 50, 720, 398, kFactClear);
    for (const ViewNumbers& v : kViewNumbers) {
        if (v.view != _bShowType) {
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            const NumberPlace& at = v.image[i];
            if (at.shown) {
                FactText(w, *kImages[i].ppUp, "_TXT_MEG", at.upX, at.upY);
                FactText(w, *kImages[i].ppDown, "_TXT_MEG", at.downX, at.downY);
            }
        }
    }
    _FrameBufferMix(50, 348, w->pForeFrame, w->pBackFrame);
    return 0;
}

int btnCancel_Click() { return SwitchToFactTest(*me); }
int btnMenu_Click() { return SwitchToFactory(*me); }
int btnConfirm_Click() { return 0; }
// Paint picks up the new view through EndPaintWithView.
int touchXY_Click()
{
    _bShowType = StepFactView(frame.view, _bShowType, *me, false);
    return 0;
}
int touchCancel_Click() { return btnCancel_Click(); }
int touchMenu_Click() { return btnMenu_Click(); }
int touchConfirm_Click() { return btnConfirm_Click(); }
[[maybe_unused]] int touchReset_Click() { return ResetToWorkbench(*me); }
[[maybe_unused]] int touchHeat_Click() { return 0; }

int winKey_Down(uint8_t code)
{
    static constexpr FactKeyRow row{btnCancel_Click, btnConfirm_Click, btnMenu_Click, touchXY_Click};
    return FactCommonKeyDown(*me, row, code);
}

constexpr auto kKeyBarProcs = FactPlainKeyBar(touchCancel_Click, touchMenu_Click, touchConfirm_Click);

}  // namespace

// Returns a copy of the last measurement.
std::array<MirrorBands, 4> FactMirrorBands() { return bands; }

// The contrast of all four images is decided first. Shadow brightness is then computed once for
// both views, and only after that are the profiles measured against each side's threshold. The
// spread must be above 32; a spread of exactly 32 gives no measurement.
std::array<MirrorBands, 4> MeasureMirrorBands()
{
    bool contrast[4] = {};
    for (int i = 0; i < 4; ++i) {
        uint8_t range = 0;
        contrast[i] = GetVertBrightErr(kImages[i].camera, kImages[i].contrastColumn, kContrastWidth, 8, &range) == 0 &&
                      range > kContrastMin;
    }
    GetShadowBrightEx(kViewX | kViewY);
    const APPFIBER_STRUCT& fibre = *GetFiberStruct();
    std::array<MirrorBands, 4> measured{};
    for (int i = 0; i < 4; ++i) {
        measured[i] = MeasureImage(kImages[i], contrast[i], kImages[i].Threshold(fibre));
    }
    return measured;
}

// Starts on view 17 with every number showing "XXX" until the first refresh.
int frmFactTestMirror_Initialize()
{
    GuiWindow* w = *me;
    if (w == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    _bShowType = 17;
    for (int i = 0; i < 4; ++i) {
        SetNumbers(kImages[i], bands[i], -1, -1);
    }
    BuildFactCameraFrame(frame, w, txtCap, kFactViews, touchXY_Click, kKeyBarProcs);
    return EndInitialize(form);
}

int frmFactTestMirror_Release()
{
    BeginRelease(form);
    FreeFactCameraFrame(frame);
    FreeNumbers();
    return EndRelease(form);
}

int frmFactTestMirror_Paint()
{
    BeginPaint(form);
    PutFactCameraFrame(frame);
    return EndPaintWithView(form, _bShowType);
}

// RefreshWindow runs as the loop's refresh, so the numbers follow the live image; there is no
// key-up procedure.
int frmFactTestMirror_Process()
{
    static constexpr FactLoopDesc loop{FactLoop::ReleaseResult, winKey_Down, nullptr, RefreshWindow};
    return ProcessFactoryScreen(form, loop);
}

namespace {
const ScreenRegistrar registrar(&frmFactTestMirror, frmFactTestMirror_Initialize, frmFactTestMirror_Release,
                                frmFactTestMirror_Paint, frmFactTestMirror_Process);
}  // namespace
