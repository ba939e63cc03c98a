/*
 * Motor calibration screen. LEFT and RIGHT pick the press, focus or align test. Confirm first
 * clears the view of both fibres and runs the automatic press, arc clean, aim, focus and aim
 * steps, then runs the chosen test, which prints its figures as lines on standard output. The
 * press test drives each fibre both ways in 30-step moves and prints the end face's travel per
 * step. The focus test sweeps each focus motor in 100-step moves around its stored home and prints
 * focus degree and rate. The align test steps each align motor, prints the change of core offset
 * and backs off when the margin shrinks or the position leaves ±700. Each test loop checks the lid
 * and the reset flag through Stopped.
 */
#include "screens/factory/frmfact_test_cali.h"

#include <cmath>
#include <cstdio>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "gui/guibutton.h"
#include "gui/guicaption.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/factory/factframe.h"
#include "screens/factory/factpress.h"
#include "screens/screenwindows.h"
#include "splice/appfiber.h"
#include "splice/appmath.h"
#include "splice/appsplice.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

GuiWindow** const me = &frmFactTestCali;

constexpr int kItems = 3;
constexpr ScreenPlace kName{5, 0, 251, 32};
// A palette index in the motor-name background image that Initialize replaces with kRecolourTo.
constexpr uint8_t kRecolourFrom = 217;
constexpr uint8_t kRecolourTo = 192;
constexpr int kPressStep = 30;
// Each printed press value is the travel in pixels divided by kPressStep, times kPressScale; for
// example, a travel of 30 px gives 30/30*0.645 = 0.645.
constexpr float kPressScale = 0.645f;
// Both cameras are grabbed this many times after each press move before the side is measured.
constexpr int kGrabs = 4;
// A travel ends when the fibre has not moved for this many moves, or after kTravelMoves.
constexpr float kStallPx = 1.0f;
constexpr int kStallMoves = 3;
constexpr int kTravelMoves = 128;
// The focus sweep starts kFocusSpan below home and covers 2*kFocusSpan in kFocusStep moves, so a
// run is six moves; the printed focus degree is divided by kFocusDivisor.
constexpr int kFocusSpan = 300;
constexpr int kFocusStep = 100;
constexpr float kFocusDivisor = 15.0f;
// Align moves are kAimStep steps, each axis needs kAimRuns turns, and a position beyond ±kAimReach
// forces a back-off.
constexpr int kAimStep = 30;
constexpr int kAimRuns = 4;
constexpr int kAimReach = 700;
// Back steps of one align run before it gives up looking for the margin.
constexpr int kAimBackMax = 64;
constexpr unsigned kSettleMs = 80;

int32_t _lLangType = 0;
uint8_t _bSelect = 0;   // kept across visits
uint8_t _bShowType = 17;

GuiString* txtCap = nullptr;
FactTestFrame frame{};
GuiString* txtLblPress = nullptr;
GuiString* txtLblFocus = nullptr;
GuiString* txtLblAlign = nullptr;
// Pointers to the label strings, indexed like kLabels and Motor, so they can be created and
// swapped by selection index.
GuiString** const TxtItem[kItems] = {&txtLblPress, &txtLblFocus, &txtLblAlign};
constexpr const char* kLabels[kItems] = {"Press Motor", "Focus Motor", "Align Motor"};
// The motor group of each list item; btnConfirm_Click switches on the selected one.
const uint8_t Motor[kItems] = {MOT_PRESS, MOT_FOCUS, MOT_ALIGN};
GuiImage* imgLblMotorName = nullptr;
GuiButton* lblMotorName = nullptr;

void txtResource_Initialize()
{
    txtCap = StrAsciiTrans("Motor Calibration", kStringSize15, kStringWeightNormal);
    for (int i = 0; i < kItems; ++i) *TxtItem[i] = StrAsciiTrans(kLabels[i], kStringSize15, kStringWeightNormal);
}
void txtResource_Release() { FreeObjects(txtCap, txtLblPress, txtLblFocus, txtLblAlign); }

const ScreenForm form{me, 0, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

GuiWindow* Me() { return *me; }
// An open lid or a set reset flag ends any running test.
bool Stopped() { return GetCoverStatus() != 0 || GetResetFlag() != 0; }

void GrabBoth() { GetGraphicsData(3); }

// ---- press

struct Travel {
    int index;
    uint8_t side;
    int left, right;
    bool forward;
    bool above;
};
// For the right fibre the convention flips: its positive steps are measured as backward travel
// ending below 80, and its negative steps as forward travel ending above 560.
constexpr Travel kTravels[4] = {
    {1, 1, kPressStep, 0, true, true},
    {2, 1, -kPressStep, 0, false, false},
    {3, 2, 0, kPressStep, false, false},
    {4, 2, 0, -kPressStep, true, true},
};

// One travel; false when the lid or the reset flag ends the whole test.
bool RunTravel(const Travel& t, float& reference)
{
    // Counts consecutive moves with less than kStallPx of travel.
    int stalled = 0;
    for (int move = 0; move < kTravelMoves; ++move) {
        if (Stopped()) return false;
        MovePressMotor(t.left, t.right);
        for (int g = 0; g < kGrabs; ++g) GrabBoth();
        // A failed measurement ends only this travel, not the test.
        if (MeasureFactSide(t.side) != 0) return true;
        const float pos = FactSidePosition(t.side);
        // The travel since the previous measurement, positive in the travel's own direction. For
        // example, a forward travel from reference 300 to pos 319.35 gives 19.35 px, printed as
        // 19.35/30*0.645 = 0.416.
        const float travel = t.forward ? pos - reference : reference - pos;
        const float value = travel / static_cast<float>(kPressStep) * kPressScale;
        std::printf("%d,%f\n", t.index, static_cast<double>(value));
        // Any move of 1 px or more resets the counter, so only consecutive small moves end the
        // travel.
        stalled = std::fabs(travel) < kStallPx ? stalled + 1 : 0;
        // Each move is measured against the position left by the previous one.
        reference = pos;
        if (t.above ? pos > 560.0f : pos < 80.0f) return true;
        if (stalled >= kStallMoves) {
            std::printf("%d,travel stopped\n", t.index);
            return true;
        }
        // A stop seen here still returns true; the first check of the next RunTravel then ends the
        // test.
        if (Stopped()) return true;
    }
    return true;
}

void TestPressMotor()
{
    // The order is: push both fibres out of view, bring the left one in, measure it, run its two
    // travels, then swap to the right fibre and repeat. A failed first measurement skips the rest
    // but still reaches the motor switch-off.
    InitializeFiberStruct();
    SetMotorOn(MOT_PRESS);
    SetMotorSpeed(0);
    std::puts("Start Test");
    if (Stopped()) return;
    PushOutOfVisionArea(1);
    PushOutOfVisionArea(2);
    PressToVisionArea(1);
    GrabBoth();
    float reference = 0;
    bool measured = MeasureFactSide(1) == 0;
    if (measured) {
        reference = FactSidePosition(1);
        if (!RunTravel(kTravels[0], reference)) return;
        // A 50-step move between the left fibre's two travels is not measured; the reference is
        // kept, so the first value of the next travel includes it.
        MovePressMotor(-50, 0);
        if (!RunTravel(kTravels[1], reference)) return;
        PushOutOfVisionArea(1);
        PressToVisionArea(2);
        GrabBoth();
        measured = MeasureFactSide(2) == 0;
    }
    if (measured) {
        reference = FactSidePosition(2);
        if (!RunTravel(kTravels[2], reference)) return;
        MovePressMotor(0, -50);
        if (!RunTravel(kTravels[3], reference)) return;
        PushOutOfVisionArea(2);
    }
    SetMotorOff(MOT_ALL);
    std::puts("End of Test");
}

// ---- focus

int MoveFocusToSomePos(int v, int target)
{
    // Refreshes the motor status before the current focus distance is read from the fibre struct.
    GetMotorStatus(MOT_FOCUS);
    const APPFIBER_STRUCT* f = GetFiberStruct();
    const int q = v == 0 ? f->iXFocusCurrDis : f->iYFocusCurrDis;
    // The run word holds the motor mask in the top byte, the direction bit shifted by the motor id
    // in the next byte, and the steps in the low 16 bits. For example, current 9800 and target
    // 9700 give direction 1 and 100 steps.
    const uint32_t flag = q < target ? 0 : 1;
    // A step count above 65535 keeps only its low 16 bits.
    const uint32_t steps = static_cast<uint32_t>(std::abs(target - q)) & 0xFFFF;
    const uint8_t mask = v == 0 ? MOT_XFOCUS : MOT_YFOCUS;
    const uint8_t id = v == 0 ? MOT_XFOCUS_ID : MOT_YFOCUS_ID;
    return SendMotorRun((static_cast<uint32_t>(mask) << 24) | ((flag << id) << 16) | steps);
}

// Four runs of six 100-step moves around the home of one focus motor; false when the
// lid or the reset flag ended the test.
bool FocusRuns(int v)
{
    const uint8_t mask = v == 0 ? MOT_XFOCUS : MOT_YFOCUS;
    const uint8_t id = v == 0 ? MOT_XFOCUS_ID : MOT_YFOCUS_ID;
    uint32_t flag = 0;
    // The move to the start stands before the first step (a run request for a moving
    // motor would depend on the driver).
    WaitMotorStop(MOT_ALL);
    // Runs are printed from 3 down to 0. Each makes six 100-step moves and then flips the
    // direction bit, so the motor goes from home-300 to home+300 and back, twice.
    for (int run = 3; run >= 0; --run) {
        for (int moved = 0; moved < 2 * kFocusSpan; moved += kFocusStep) {
            if (Stopped()) return false;
            SendMotorRun((static_cast<uint32_t>(mask) << 24) | ((flag << id) << 16) | kFocusStep);
            WaitMotorStop(MOT_ALL);
            GrabBoth();
            GetShadowBrightEx(3);
            GetEndfaceEx(3);
            GetFocusFast(3);
            SetMotorStatus(MOT_FOCUS);
            const APPFIBER_STRUCT* f = GetFiberStruct();
            // X prints the focus figures of graX's left record, Y those of graY's right record.
            if (v == 0) {
                std::printf("x%d,%d,%f,%f\n", run, f->iXFocusPrevDis,
                            static_cast<double>(f->graX.infL.fFocusDegree / kFocusDivisor),
                            static_cast<double>(f->graX.infL.fFocusRate));
            } else {
                std::printf("Y%d,%d,%f,%f\n", run, f->iYFocusPrevDis,
                            static_cast<double>(f->graY.infR.fFocusDegree / kFocusDivisor),
                            static_cast<double>(f->graY.infR.fFocusRate));
            }
        }
        flag ^= 1;
    }
    return true;
}

int TestFocusMotor()
{
    SetMotorOn(MOT_FOCUS);
    SetMotorSpeed(0);
    FactMotorDis dis{};
    GetTable_FactMotorDis(&dis);
    const int hX = dis.lXFocusHome - 10000;
    const int hY = dis.lYFocusHome - 10000;
    InitializeFiberStruct();
    // A non-zero press-adjust result is returned, with the motors off, before any focus move.
    if (const int r = SplicePressAdjust(3, 0, 90, 80, GetFiberStruct())) {
        SetMotorOff(MOT_ALL);
        return r;
    }
    std::puts("Start Test X Focus");
    MoveFocusToSomePos(0, hX - kFocusSpan);
    if (!FocusRuns(0)) return 0;
    // Back to home, waiting for the stop so that the Y sweep does not start while X still moves.
    MoveFocusToSomePos(0, hX);
    WaitMotorStop(MOT_ALL);
    std::puts("Start Test Y Focus");
    MoveFocusToSomePos(1, hY - kFocusSpan);
    if (!FocusRuns(1)) return 0;
    MoveFocusToSomePos(1, hY);
    WaitMotorStop(MOT_ALL);
    BacktrackAllMotor();
    SetMotorOff(MOT_ALL);
    return 0;
}

// ---- align

void AimMeasure(bool grab)
{
    // Measures shadow, cladding and end face, sets the FPGA rectangle, waits kSettleMs, grabs if
    // asked, and then reads the FPGA fit.
    GetShadowBrightEx(3);
    GetCladEx(3, 0);
    GetEndfaceEx(3);
    SetFpgaRect();
    ScreenSleep(kSettleMs);
    if (grab) GrabBoth();
    GetFpgaKB();
}

void TestAimMotorOffset(int v, float* offset, int* margin)
{
    // Fits the line near the end face in one view, takes the core row of the other fibre record in
    // that view as the offset, and derives its margin.
    APPFIBER_STRUCT* f = GetFiberStruct();
    if (v == 0) {
        CalKBNearbyEndFace(GetGraphicsEntry(1), 0, &f->graX.infL, 1);
        *offset = f->graX.infR.fCoreB;
    } else {
        CalKBNearbyEndFace(GetGraphicsEntry(2), 1, &f->graY.infR, 2);
        *offset = f->graY.infL.fCoreB;
    }
    *margin = AimMargin(*offset);
}

int AlignPosition(int v)
{
    // Refreshes the motor status, then reads the given axis's current align distance.
    GetMotorStatus(MOT_ALIGN);
    const APPFIBER_STRUCT* f = GetFiberStruct();
    return v == 0 ? f->iXAlignCurrDis : f->iYAlignCurrDis;
}

// One half of the align test; false when the lid or the reset flag ended it.
bool AimHalf(int v)
{
    float r = 0, n = 0;
    int g = 0;
    // Y takes a fresh measurement with a grab first; X reuses the one TestAimMotor took just
    // before.
    if (v == 1) AimMeasure(true);
    TestAimMotorOffset(v, &r, &g);
    for (int runs = kAimRuns; runs > 0;) {
        if (Stopped()) return false;
        int p = AlignPosition(v);
        MoveAlignMotor(v == 0 ? kAimStep : 0, v == 0 ? 0 : kAimStep);
        ScreenSleep(kSettleMs);
        GrabBoth();
        AimMeasure(v == 0);
        TestAimMotorOffset(v, &n, &g);
        // The offset change caused by this step; r then becomes the base for the next step.
        const float d = n - r;
        r = n;
        if (v == 0) {
            std::printf("X%d:%f,%d\n", runs, static_cast<double>(d), p);
        } else {
            GetMotorStatus(MOT_YALIGN);
            std::printf("Y%d:%f,%d,%d\n", runs, static_cast<double>(d), p, g);
        }
        int back = 0;
        // For example, g=12 at p=300 starts a back-off that ends at the first measurement with g
        // above 24.
        while (g <= 15 || p < -kAimReach || p > kAimReach) {
            if (Stopped()) return false;
            // Bounded: a fibre that never shows its margin again ends the test.
            if (++back > kAimBackMax) {
                std::printf(v == 0 ? "x turn not found\n" : "y turn not found\n");
                return true;
            }
            MoveAlignMotor(v == 0 ? -kAimStep : 0, v == 0 ? 0 : -kAimStep);
            ScreenSleep(kSettleMs);
            GrabBoth();
            AimMeasure(v == 0);
            // Back-off measurements replace the base r, so the next forward step is measured from
            // here.
            TestAimMotorOffset(v, &r, &g);
            if (v == 0) {
                std::printf("X1:%f\n", static_cast<double>(r));
            } else {
                std::printf("Y0:%f,%d\n", static_cast<double>(r), g);
            }
            // The margin must exceed 24 to end the back-off; a margin of 16 to 24 keeps stepping
            // back.
            if (g > 24 && p >= -(kAimReach - 1) && p <= kAimReach - 1) {
                --runs;
                if (v == 0) {
                    std::printf("x turn =%d\n", runs);
                } else {
                    std::printf("y turn ,");
                }
                break;
            }
            // With g cleared the while test always holds again, so the loop ends only by a turn, a
            // stop or passing kAimBackMax.
            g = 0;
            p = AlignPosition(v);
        }
    }
    return true;
}

void TestAimMotor()
{
    // Resets the splice and fibre data, waits for the motors and runs a press adjust before the X
    // and Y halves. The motors are backtracked and turned off only when neither half was stopped.
    InitializeSpliceInformation();
    InitializeFiberStruct();
    WaitMotorStop(MOT_ALL);
    SplicePressAdjustEx(5, 50, GetFiberStruct());
    GrabBoth();
    SetMotorOn(MOT_ALIGN);
    AimMeasure(true);
    if (!AimHalf(0)) return;
    if (!AimHalf(1)) return;
    BacktrackAllMotor();
    SetMotorOff(MOT_ALL);
}

// ---- screen

int btnConfirm_Click()
{
    InitializeSpliceInformation();
    InitializeFiberStruct();
    APPFIBER_STRUCT* f = GetFiberStruct();
    PushOutOfVisionArea(1);
    PushOutOfVisionArea(2);
    // The steps run in this order and stop at the first non-zero result; any failure returns 0
    // without running a test.
    if (AutoPressToVisionArea() != 0 || ClearArc(0) != 0 || AutoAim(f, 0, 0, 0) != 0 ||
        SpliceFocusAdjust(4, 26, f) != 0 || SpliceAimAdjust(3, 0, 0, f) != 0) {
        return 0;
    }
    // Anything other than press or focus runs the align test.
    switch (Motor[_bSelect]) {
    case MOT_PRESS:
        TestPressMotor();
        break;
    case MOT_FOCUS:
        TestFocusMotor();
        break;
    default:
        TestAimMotor();
        break;
    }
    return 0;
}

int Select(bool next)
{
    // Wraps both ways among the three items: right from 2 gives 0, and left from 0 gives 2.
    _bSelect = next ? static_cast<uint8_t>(_bSelect >= kItems - 1 ? 0 : _bSelect + 1)
                    : static_cast<uint8_t>(_bSelect == 0 ? kItems - 1 : _bSelect - 1);
    if (frame.pCap != nullptr) _CaptionDirectPut(frame.pCap);
    if (lblMotorName != nullptr) {
        lblMotorName->pString = *TxtItem[_bSelect];
        _ButtonDirectPut(lblMotorName);
    }
    // Only rows 0 to 34, the caption and the label, are pushed to the screen.
    _FrameBufferMix(0, 35, Me()->pForeFrame, Me()->pBackFrame);
    return 0;
}

int btnCancel_Click() { return SwitchToFactTest(Me()); }
int btnMenu_Click() { return SwitchToFactory(Me()); }
int touchXY_Click()
{
    _bShowType = StepFactView(frame.view, _bShowType, Me(), false);
    return 0;
}
int touchLeft_ClickDown() { return Select(false); }
int touchRight_ClickDown() { return Select(true); }
int touchNothing() { return 0; }
int touchCancel_Click() { return btnCancel_Click(); }
int touchMenu_Click() { return btnMenu_Click(); }
int touchConfirm_Click() { return btnConfirm_Click(); }

int winKey_Down(uint8_t code)
{
    if (code == KEY_LEFT || code == KEY_RIGHT) return Select(code == KEY_RIGHT);
    static constexpr FactKeyRow row{btnCancel_Click, btnConfirm_Click, btnMenu_Click, touchXY_Click};
    return FactCommonKeyDown(Me(), row, code);
}

constexpr FactKeyProc kKeyBarProcs[FACT_BTN_COUNT] = {
    {touchCancel_Click, nullptr},   {touchLeft_ClickDown, nullptr},  {touchMenu_Click, nullptr},
    {touchRight_ClickDown, nullptr}, {touchConfirm_Click, nullptr}, {nullptr, touchNothing},
    {nullptr, touchNothing},
};

}  // namespace

// The selected item index, 0 to kItems-1.
uint8_t FactCaliSelect() { return _bSelect; }

int AimMargin(float b)
{
    // For example, b=150 gives low 50 and high 480-250 = 230, so the margin is 50; b=50 gives -50.
    const float low = b - 100.0f;
    const float high = 480.0f - (b + 100.0f);
    return static_cast<int>(low < high ? low : high);
}

int frmFactTestCali_Initialize()
{
    GuiWindow* w = Me();
    if (w == nullptr) return 0;
    BeginInitialize(form);
    _bShowType = 17;
    BuildFactTestFrame(frame, w, txtCap, touchXY_Click, kKeyBarProcs);
    imgLblMotorName = BuildStdImage(4, kName.w, kName.h, kName.x, kName.y, "bitmap/Factory/IcnMotorLR.bmp");
    // The recolouring is skipped when the image failed to load.
    if (imgLblMotorName != nullptr) _ImageColorReplace(0, 0, kRecolourFrom, kRecolourTo, imgLblMotorName);
    lblMotorName = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kName.w, kName.h, kName.x, kName.y, w->pBrush,
                                      w->pCursor, GetFontObject("_TXT_BLUE"), w->pForeFrame, nullptr,
                                      *TxtItem[_bSelect], nullptr);
    if (lblMotorName != nullptr) lblMotorName->pBackImage = imgLblMotorName;
    return EndInitialize(form);
}

int frmFactTestCali_Release()
{
    BeginRelease(form);
    FreeFactTestFrame(frame);
    FreeObjects(lblMotorName, imgLblMotorName);
    return EndRelease(form);
}

int frmFactTestCali_Paint()
{
    BeginPaint(form);
    PaintFactTestFrame(frame);
    if (lblMotorName != nullptr) {
        lblMotorName->pString = *TxtItem[_bSelect];
        _ButtonDirectPut(lblMotorName);
    }
    return EndPaintWithView(form, _bShowType);
}

int frmFactTestCali_Process()
{
    static constexpr FactLoopDesc loop{FactLoop::ReleaseResult, winKey_Down, nullptr, nullptr, false};
    return ProcessFactoryScreen(form, loop);
}

namespace {
// Registers this screen's four entry points for frmFactTestCali during static initialization.
const ScreenRegistrar registrar(&frmFactTestCali, frmFactTestCali_Initialize, frmFactTestCali_Release,
                                frmFactTestCali_Paint, frmFactTestCali_Process);
}  // namespace
