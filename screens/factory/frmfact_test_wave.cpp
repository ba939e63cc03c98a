/*
 * Shows brightness profiles of the current camera picture. A cursor column, moved left and right
 * with a step that grows while keys are held, chooses where the vertical profile is taken. DOWN
 * draws the horizontal profile across the screen. CONFIRM draws the vertical profile at the
 * cursor, searches a peak and its two valleys inside the left fibre's clad, and prints the clad
 * width and peak height. SET saves frames, sensor registers and profiles. FactWaveGeometry turns
 * the copied user offsets into picture offsets for both drawings; the cursor survives between
 * visits, while the repeat count, view and last result reset on each Initialize.
 */
#include "screens/factory/frmfact_test_wave.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/appgraphics.h"
#include "core/appdevice.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guicaption.h"
#include "gui/guidraw.h"
#include "gui/guiframe.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/factory/factframe.h"
#include "screens/screenwindows.h"
#include "splice/appfiber.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

GuiWindow** const me = &frmFactTestWave;

// The two view codes btnXY_Click toggles between.
constexpr uint8_t kViews[] = {17, 18};
constexpr uint16_t kCursorLeft = 91;
constexpr uint16_t kCursorRight = 739;
constexpr uint16_t kCursorStart = 240;
// Cap on the cursor step, however long a key is held.
constexpr int kMaxStep = 10;
constexpr uint8_t kRepeatCountMax = 20;
constexpr uint16_t kCurveTop = 32;
constexpr uint16_t kCurveBottom = 423;
constexpr uint8_t kCursorColour = 74;
constexpr uint8_t kCurveColour = 18;
constexpr uint8_t kTickColour = 2;
constexpr uint16_t kHorizontalBase = 130;     // row of a black sample on the horizontal profile
constexpr uint16_t kVerticalBase = 100;       // column of a black sample on the vertical profile
constexpr int kCameraColumns = 640;
constexpr int kCameraRows = 480;
constexpr uint16_t kLastProfileColumn = 628;  // the 4 averaged columns end at 631
constexpr int kOffsetRange = 96;              // horizontal view offsets run 0..96
// Added to the vertical user offset in FactWaveGeometry.
constexpr uint16_t kVerticalLift = 26;
constexpr unsigned kSavedNoticeMs = 3000;
// Height of each tick marking the peak and valleys.
constexpr int kTickRows = 7;

// Kept for the whole run: a later visit finds the cursor where it was left.
uint16_t _wCursPos = kCursorStart;

int32_t _lLangType = 0;
uint8_t _bRepeatCount = 0;
uint8_t _bShowType = 17;
UserInfo* _pUserInfo = nullptr;
MachinePar* _pMachinePar = nullptr;

GuiString* txtCap = nullptr;
GuiString* txtInfo = nullptr;
GuiString* ValCursPos = nullptr;
FactCameraFrame frame{};
std::string lastResult;

void txtResource_Initialize()
{
    txtCap = StrAsciiTrans("Brightness Wave", kStringSize15, kStringWeightNormal);
    txtInfo = StrAsciiTrans("Pictures have been saved", kStringSize15, kStringWeightNormal);
}

void txtResource_Release() { FreeObjects(txtCap, txtInfo); }

const ScreenForm form{me, 0, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

GuiWindow* Me() { return *me; }
// Uses the low nibble of the view code: 1 selects camera X and anything else Y, so 17 gives X and
// 18 gives Y.
uint8_t Camera() { return static_cast<uint8_t>(_bShowType & 0x0F) == 1 ? kViewX : kViewY; }

// A float of the picture turned into an unsigned value, clamped to 0..limit.
uint16_t ClampToUnsigned(float value, int limit)
{
    // The negated test also sends NaN to 0; larger values are cut to limit before the cast, so
    // 300.7 with limit 255 gives 255 and 12.9 gives 12.
    if (!(value > 0.0f)) {
        return 0;
    }
    return static_cast<uint16_t>(std::min<float>(value, static_cast<float>(limit)));
}

void Line(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t colour)
{
    const GuiFrame* f = Me()->pForeFrame;
    // A line is skipped entirely, not clipped, if there is no frame or buffer or if either end
    // lies outside the frame.
    if (f == nullptr || f->pBuffer == nullptr || std::max(x0, x1) >= f->wWidth || std::max(y0, y1) >= f->wHeight) {
        return;
    }
    _QuickBias8(x0, y0, x1, y1, f->wBufWidth, colour, f->pBuffer);
}

void PushRows(uint16_t first, uint16_t last)
{
    // Both ends are included, so rows 130..389 mix 260 rows.
    _FrameBufferMix(first, static_cast<uint16_t>(last - first + 1), Me()->pForeFrame, Me()->pBackFrame);
}

void ClearArea(uint16_t right)
{
    // Wipes the profile band, then the curve columns from x 90 to right: 720 on a view change, 740
    // otherwise.
    FactFill(Me(), 59, 130, 740, 390, kFactClear);
    FactFill(Me(), 90, kCurveTop, right, kCurveBottom, kFactClear);
}

void DrawCursorMark()
{
    // The previous number string is freed before its replacement is made, so only one is held at a
    // time.
    FreeObject(ValCursPos);
    ValCursPos = TransNumberValue(_wCursPos, 0);
    FactText(Me(), ValCursPos, "_TXT_MEG", 680, 90);
    FactFill(Me(), _wCursPos, kCurveTop, _wCursPos, kCurveBottom, kCursorColour);
}

int MoveCursor(bool right)
{
    // The step grows with the repeat count; an unchanged position means the cursor sits at its
    // limit, and nothing is redrawn.
    const uint16_t moved = MoveWaveCursor(_wCursPos, WaveCursorStep(_bRepeatCount), right);
    if (moved == _wCursPos) {
        return 0;
    }
    _wCursPos = moved;
    ClearArea(740);
    DrawCursorMark();
    PushRows(kCurveTop, kCurveBottom);
    return 0;
}

int btnLeft_Click() { return MoveCursor(false); }
int btnRight_Click() { return MoveCursor(true); }

// Clears the curves and the cursor line without drawing the mark again.
int btnUp_Click()
{
    ClearArea(740);
    PushRows(kCurveTop, kCurveBottom);
    return 0;
}

int btnXY_Click()
{
    // Flips between 17 and 18; any other value becomes 17.
    _bShowType = _bShowType == 17 ? 18 : 17;
    SetGraphicsShow(_bShowType, Me());
    ClearArea(720);
    DrawCursorMark();
    ShowFactViewPicture(frame.view, _bShowType);
    if (frame.view.btnXY != nullptr) {
        _ButtonDirectPut(frame.view.btnXY);
    }
    PushRows(kCurveTop, kCurveBottom);
    return 0;
}
int touchXY_Click() { return btnXY_Click(); }

void PrintCladSearch(uint8_t camera)
{
    InitializeFiberStruct();
    // Resets the fibre structure, then prints the shadow brightness and clad search results for
    // this camera.
    std::printf("GetShadowBrightEx:%d\n", GetShadowBrightEx(camera));
    std::printf("GetCladEx:%d\n", GetCladEx(camera, 0));
}

const APPFIBER_INFO& LeftFibre()
{
    const APPFIBER_STRUCT& f = *GetFiberStruct();
    // Information on the left fibre taken from the chosen camera's picture data.
    return Camera() == kViewX ? f.graX.infL : f.graY.infL;
}

int btnDown_Click()
{
    const uint8_t camera = Camera();
    GetGraphicsData(camera);
    PrintCladSearch(camera);
    uint8_t* table = GetTable_BrightWave();
    if (table == nullptr) {
        return 0;
    }
    // Each camera has its own sample block in the table; 640 samples are read from it below.
    uint8_t* samples = table + (camera == kViewX ? 3840 : 4480);
    GetBrightWave(camera == kViewX ? 8 : 9, samples);
    const WaveGeometry g = FactWaveGeometry();
    const uint16_t wCenter = ClampToUnsigned(LeftFibre().fCladCenter, 0xFFFF);
    std::printf("wOffH=%d,wOffV=%d,wCenter=%d\n", g.wOffH, g.wOffV, wCenter);
    // The minimum, the maximum and their midpoint over the 640 samples, printed for the log.
    const auto [lo, hi] = std::minmax_element(samples, samples + kCameraColumns);
    std::printf("bMin=%d,bMax=%d,Avg=%d\n", *lo, *hi, (*hi + *lo) / 2);
    // Screen columns 60..739 read picture columns at four per five: with wOffH 0, column 65 reads
    // sample 4. A sample's value plus 130 gives its row, and the loop stops once the next sample
    // lies beyond column 639.
    for (int j = 60; j <= kCursorRight; ++j) {
        const int a = g.wOffH + 4 * (j - 60) / 5;
        const int b = g.wOffH + 4 * (j - 59) / 5;
        if (b >= kCameraColumns) {
            break;
        }
        Line(static_cast<uint16_t>(j - 1), static_cast<uint16_t>(samples[a] + kHorizontalBase),
             static_cast<uint16_t>(j), static_cast<uint16_t>(samples[b] + kHorizontalBase), kCurveColour);
    }
    PushRows(130, 389);
    return 0;
}

// A row of the vertical profile, kept inside the picture.
float Sample(const float* p, int row) { return p[std::clamp(row, 0, kCameraRows - 1)]; }

// The search of a peak inside the clad and of the valley on each side of it; rows
// stay inside the clad and the picture.
void SearchPeak(const float* p, uint16_t cladT, uint16_t cladB, uint16_t& top, uint16_t& u, uint16_t& v)
{
    auto at = [&](int row) { return Sample(p, row); };
    // On a rising slope the peak is followed downward in the picture until the next row is lower.
    // On a falling slope it is followed upward until the row above is lower. Otherwise top stays
    // where it is.
    if (at(top - 1) < at(top) && at(top) < at(top + 1)) {
        do {
            ++top;
        } while (top < cladB && !(at(top) > at(top + 1)));
    } else if (at(top - 1) > at(top) && at(top) > at(top + 1)) {
        do {
            --top;
        } while (top > cladT && !(at(top) > at(top - 1)));
    }
    // u steps up from the peak until the row above it is higher (a valley) or cladT is reached,
    // and v steps down likewise to cladB. Each takes at least one step, and Sample keeps every
    // read inside the picture.
    u = top;
    do {
        --u;
    } while (u > cladT && !(at(u) < at(u - 1)));
    v = top;
    do {
        ++v;
    } while (v < cladB && !(at(v) < at(v + 1)));
}

void Tick(const float* p, uint16_t row, uint16_t wOffV)
{
    // The tick's column is the sample's brightness plus 100; its row is 1.8 times the picture row,
    // less wOffV and 75.
    const uint16_t x = static_cast<uint16_t>(ClampToUnsigned(Sample(p, row), 255) + kVerticalBase);
    const auto r = static_cast<uint16_t>(ClampToUnsigned(static_cast<float>(row * 1.8), 0xFFFF));
    const auto y0 = static_cast<uint16_t>(r - wOffV - 75);
    // Ticks whose last row would pass 479 are skipped, including those whose start wrapped below
    // zero.
    if (y0 + kTickRows - 1 <= kCameraRows - 1) {
        FactFill(Me(), x, y0, x, static_cast<uint16_t>(y0 + kTickRows - 1), kTickColour);
    }
}

int btnConfirm_Click()
{
    const uint8_t camera = Camera();
    GetGraphicsData(camera);
    const WaveGeometry g = FactWaveGeometry();
    // Picture column under the cursor, clamped to 628.
    const uint16_t col = FactWaveColumn(g, _wCursPos);
    float* p = nullptr;
    if (GetVertBrightArray(camera, col, 4, 1, &p) == 0 && p != nullptr) {
        // Screen rows 32..416 each draw one segment, and row i reads picture row wOffV + 71i/128.
        // The 385 rows therefore cover about 213 picture rows; for example, i 128 reads row wOffV
        // + 71. Brightness 0..255 maps to columns 100..355.
        for (int i = 0; i <= 384; ++i) {
            const int k = (71 * i) / 128;
            Line(static_cast<uint16_t>(ClampToUnsigned(Sample(p, g.wOffV + k - 1), 255) + kVerticalBase),
                 static_cast<uint16_t>(kCurveTop + i),
                 static_cast<uint16_t>(ClampToUnsigned(Sample(p, g.wOffV + k), 255) + kVerticalBase),
                 static_cast<uint16_t>(kCurveTop + 1 + i), kCurveColour);
        }
    }
    PrintCladSearch(camera);
    const APPFIBER_INFO& fibre = LeftFibre();
    // The clad centre and edges are clamped to 0..478; any of them at 0, or a width that is not
    // positive, gives "fiber error".
    uint16_t top = ClampToUnsigned(fibre.fCladCenter, kCameraRows - 2);
    const uint16_t cladT = ClampToUnsigned(fibre.fCladCenter - fibre.fCladWidth / 2, kCameraRows - 2);
    const uint16_t cladB = ClampToUnsigned(fibre.fCladCenter + fibre.fCladWidth / 2, kCameraRows - 2);
    char text[64];
    bool found = false;
    if (top != 0 && cladT != 0 && cladB != 0 && fibre.fCladWidth > 0 &&
        GetVertBrightArray(camera, col, 4, 1, &p) == 0 && p != nullptr) {
        std::printf("wTop:%d, wCladT:%d, wCladB:%d\n", top, cladT, cladB);
        uint16_t u = top;
        uint16_t v = top;
        SearchPeak(p, cladT, cladB, top, u, v);
        for (uint16_t r : {top, u, v}) {
            Tick(p, r, g.wOffV);
        }
        // Peak height is the mean of the peak's rise over the upper and lower valleys: a peak of
        // 200 with valleys 150 and 170 gives (50 + 30) / 2 = 40.
        const float peak = ((Sample(p, top) - Sample(p, u)) + Sample(p, top) - Sample(p, v)) / 2;
        std::snprintf(text, sizeof text, "Clad=%.2f, Peak=%.2f", fibre.fCladWidth, peak);
        found = true;
    } else {
        std::snprintf(text, sizeof text, "fiber error");
    }
    lastResult = text;
    GuiString* line = StrAsciiTrans(text, kStringSize15, kStringWeightNormal);
    if (line != nullptr) {
        // Clears the result line to just past the text's width, leaving a wider margin when
        // figures were printed.
        FactFill(Me(), 90, 390, static_cast<uint16_t>(line->wTotalWidth + (found ? 112 : 100)), 416, kFactClear);
        FactText(WND_ACTIVE != nullptr ? WND_ACTIVE : Me(), line, "_TXT_BLUE", 90, 416);
        FreeObject(line);
    }
    PushRows(kCurveTop, 416);
    return 0;
}

// Saves both frames, the sensor registers and the profiles on the stick. A save that
// failed says so instead of claiming the pictures were saved.
int btnRun_Click()
{
    // All three saves are attempted even when an earlier one fails; any failure switches the
    // notice.
    const bool saved = GetGraphicsSave(kViewX | kViewY, 1) == 0;
    const bool regs = GetCmosRegSave() == 0;
    const bool waves = GetBrightWaveSave() == 0;
    const bool ok = saved && regs && waves;
    GuiString* failed = ok ? nullptr : StrAsciiTrans("Saving to USB Disk failed", kStringSize15, kStringWeightNormal);
    lastResult = ok ? "Pictures have been saved" : "Saving to USB Disk failed";
    FactText(Me(), ok ? txtInfo : failed, "_TXT_MEG", 530, 424);
    PushRows(398, 422);
    // The notice holds the screen for three seconds, then its area is cleared.
    ScreenSleep(kSavedNoticeMs);
    FactFill(Me(), 500, 398, 785, 423, kFactClear);
    PushRows(398, 422);
    // Only the failure string is made here; txtInfo belongs to the text resources.
    FreeObject(failed);
    std::printf(ok ? "Save to USB Disk done\n" : "Save to USB Disk failed\n");
    return 0;
}

int btnCancel_Click() { return SwitchToFactTest(Me()); }
int btnMenu_Click() { return SwitchToFactory(Me()); }
int touchCancel_Click() { return btnCancel_Click(); }
int touchMenu_Click() { return btnMenu_Click(); }
int touchConfirm_Click() { return btnConfirm_Click(); }
int touchLeft_ClickDown() { return btnLeft_Click(); }
int touchRight_ClickDown() { return btnRight_Click(); }
int touchUp_ClickDown() { return btnUp_Click(); }
int touchDown_ClickDown() { return btnDown_Click(); }
[[maybe_unused]] int touchReset_Click() { return ResetToWorkbench(Me()); }
[[maybe_unused]] int touchHeat_Click() { return 0; }

int winKey_Down(uint8_t code)
{
    static constexpr FactKeyRow row{btnCancel_Click, btnConfirm_Click, btnMenu_Click, touchXY_Click};
    // Arrow keys and SET act on this screen; every other key goes to the shared handler with the
    // common row.
    switch (code) {
    case KEY_UP:
        return btnUp_Click();
    case KEY_DOWN:
        return btnDown_Click();
    case KEY_LEFT:
        return btnLeft_Click();
    case KEY_RIGHT:
        return btnRight_Click();
    case KEY_SET:
        return btnRun_Click();
    default:
        return FactCommonKeyDown(Me(), row, code);
    }
}

// Held keys and held buttons speed the cursor up.
void CountRepeats(bool repeat, bool release)
{
    if (repeat) {
        if (_bRepeatCount < kRepeatCountMax) {
            ++_bRepeatCount;
        }
    } else if (release) {
        _bRepeatCount = 0;
    }
}

void KeyWord(uint16_t word)
{
    // A word with both bits set counts as a repeat; a word with only one of them, a first press or
    // a release, sets the count back to 0.
    const bool down = (word & KEY_EVENT_DOWN) != 0;
    const bool up = (word & KEY_EVENT_UP) != 0;
    CountRepeats(down && up, down != up);
}

// Every touch-down message counts one repeat, and touch-up resets the count.
void TouchWord(uint16_t state) { CountRepeats(state == kTouchDown, state == kTouchUp); }

// No periodic redraw; this screen draws only in answer to keys and touches.
int RefreshWindow() { return 0; }

// Pairs of click and press-down procedures: the arrow buttons act on press-down and the others on
// click.
constexpr FactKeyProc kKeyBarProcs[FACT_BTN_COUNT] = {
    {touchCancel_Click, nullptr},  {nullptr, touchLeft_ClickDown},  {touchMenu_Click, nullptr},
    {nullptr, touchRight_ClickDown}, {touchConfirm_Click, nullptr}, {nullptr, touchUp_ClickDown},
    {nullptr, touchDown_ClickDown},
};

}  // namespace

// CalcAccelerationValue of the repeat count, capped at 10.
int WaveCursorStep(uint8_t repeatCount) { return std::min<int>(CalcAccelerationValue(repeatCount), kMaxStep); }

// Moving right from 735 with step 10 would pass 739, so the cursor moves by 1 to 736; at 739 or
// beyond it stays put. Left mirrors this at 91: from 95 with step 10 it goes to 94, and at 91 or
// below it stays.
uint16_t MoveWaveCursor(uint16_t position, int step, bool right)
{
    if (right) {
        if (position >= kCursorRight) {
            return position;
        }
        return static_cast<uint16_t>(position + step > kCursorRight ? position + 1 : position + step);
    }
    if (position <= kCursorLeft) {
        return position;
    }
    return static_cast<uint16_t>(position - step <= kCursorLeft - 1 ? position - 1 : position - step);
}

WaveGeometry FactWaveGeometry()
{
    WaveGeometry g{};
    // Without the copied tables both offsets are 0.
    if (_pUserInfo == nullptr || _pMachinePar == nullptr) {
        return g;
    }
    const bool x = Camera() == kViewX;
    const auto h = static_cast<uint16_t>(x ? _pUserInfo->lXOffsetH : _pUserInfo->lYOffsetH);
    const auto v = static_cast<uint16_t>(x ? _pUserInfo->lXOffsetV : _pUserInfo->lYOffsetV);
    // When lMonitorPosition is 0, the horizontal offset is mirrored within 0..96, so 30 becomes
    // 66.
    g.wOffH = _pMachinePar->lMonitorPosition != 0 ? h : static_cast<uint16_t>(kOffsetRange - h);
    g.wOffV = static_cast<uint16_t>(v + kVerticalLift);
    return g;
}

uint16_t FactWaveColumn(const WaveGeometry& g, uint16_t cursor)
{
    // Maps four picture columns per five screen columns: cursor 240 with wOffH 0 gives 4 * 180 / 5
    // = 144. Anything above 627 becomes 628, so the four averaged columns stay in the picture.
    const auto col = static_cast<uint16_t>(g.wOffH + 4 * (cursor - 60) / 5);
    return col > kLastProfileColumn - 1 ? kLastProfileColumn : col;
}

uint16_t FactWaveCursor() { return _wCursPos; }
// Stores the column without a range check or a redraw.
void SetFactWaveCursor(uint16_t column) { _wCursPos = column; }
uint8_t FactWaveRepeatCount() { return _bRepeatCount; }
const std::string& FactWaveLastResult() { return lastResult; }

int frmFactTestWave_Initialize()
{
    GuiWindow* w = *me;
    if (w == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    _bRepeatCount = 0;
    _bShowType = 17;
    lastResult.clear();
    // Working copies of the user and machine tables, freed in Release; FactWaveGeometry returns
    // zeros while they are absent.
    _pUserInfo = static_cast<UserInfo*>(TakeTableCopy(sizeof(UserInfo), GetTable_UserInfo));
    _pMachinePar = static_cast<MachinePar*>(TakeTableCopy(sizeof(MachinePar), GetTable_MachinePar));
    BuildFactCameraFrame(frame, w, txtCap, kViews, touchXY_Click, kKeyBarProcs);
    return EndInitialize(form);
}

int frmFactTestWave_Release()
{
    BeginRelease(form);
    FreeFactCameraFrame(frame);
    FreeObject(ValCursPos);
    FreeTableCopy(_pUserInfo);
    FreeTableCopy(_pMachinePar);
    return EndRelease(form);
}

int frmFactTestWave_Paint()
{
    BeginPaint(form);
    PutFactCameraFrame(frame);
    // Paint draws the cursor mark again at its kept position.
    DrawCursorMark();
    return EndPaintWithView(form, _bShowType);
}

int frmFactTestWave_Process()
{
    static constexpr FactLoopDesc loop{FactLoop::ReleaseResult, winKey_Down, nullptr, RefreshWindow, false, nullptr,
                                       KeyWord, TouchWord};
    return ProcessFactoryScreen(form, loop);
}

namespace {
// Registers the four procedures of frmFactTestWave during static initialisation.
const ScreenRegistrar registrar(&frmFactTestWave, frmFactTestWave_Initialize, frmFactTestWave_Release,
                                frmFactTestWave_Paint, frmFactTestWave_Process);
}  // namespace
