/*
 * The press motor test is driven by the FactCounterTest template through DoMotorCheck. After a
 * preparation it runs kCycles cycles, and each cycle pushes the left fibre across the view and
 * then the right. At every step it measures the core height just behind the endface and draws a
 * line of the height graph. A travel whose heights spread by more than one row, or that stalls or
 * never ends, counts as a failure of that side. SplicePrecisionPressTest steps both press motors
 * towards the electrode centre and corrects each pass from the measured endfaces.
 */
#include "screens/factory/frmfact_test_press.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "gui/guicaption.h"
#include "gui/guidraw.h"
#include "gui/guiframe.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "screens/factory/factcountertest.h"
#include "screens/factory/factframe.h"
#include "screens/factory/factpress.h"
#include "screens/screenwindows.h"
#include "splice/appfiber.h"
#include "splice/appsplice.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

// kStep is the motor steps per move, and kTravelMoves is the most moves one travel may take.
constexpr uint16_t kCycles = 2;
constexpr int kStep = 30;
constexpr int kTravelMoves = 128;
// A move that shifts the endface by less than kStallPx counts as stalled; kStallMoves stalled
// moves in a row end the travel.
constexpr float kStallPx = 1.0f;
constexpr int kStallMoves = 3;
constexpr uint8_t kGraphColour = 18;
constexpr unsigned kNoticeMs = 1000;
constexpr unsigned kSettleMs = 80;
constexpr int kPrepAlignPasses = 30;
// The largest value of a 12-bit step field.
constexpr int kFieldMax = 4095;

// Failure counts per side over one whole check; DoMotorCheck resets them and FactTestPressFailures
// reads them.
int fail_l_count = 0;
int fail_r_count = 0;

// Declared early because kTest names it as the test procedure.
int DoMotorCheck();

// The log over the graph: only its first rows are cleared.
constexpr FactCounterTestDesc kTest{&frmFactTestPress, "Test Press Motor", kCycles, DoMotorCheck, nullptr,
                                    false, &frmFactElectrode, 130, 300};
using Test = FactCounterTest<kTest>;
// The cycles still to run; DoMotorCheck counts it down from kCycles.
uint16_t& _wTestCount = Test::screen.wTestCount;

void clearShowInfo()
{
    FactFill(Test::Me(), 90, 50, 720, 416, kFactClear);
    _FrameBufferMixFore(50, 398, Test::Me()->pForeFrame);
}

// Puts the four profile positions back: left X and Y (0 and 4) at column 64, right X and Y (3 and
// 7) at column 576.
void StandardProfiles()
{
    SetBrightWavePosition(0, 64);
    SetBrightWavePosition(4, 64);
    SetBrightWavePosition(3, 576);
    SetBrightWavePosition(7, 576);
}

// The core height of one fibre at a column (side 1 left, 2 right).
uint16_t CoreHeight(uint8_t side, uint16_t column)
{
    const bool left = side == 1;
    const uint32_t px = left ? 0 : 3, py = left ? 4 : 7;
    SetBrightWavePosition(px, column);
    SetBrightWavePosition(py, column);
    uint8_t* table = GetTable_BrightWave();
    if (table == nullptr) return 0;
    GetBrightWave(px, table + BrightWaveOffset(static_cast<int>(px)));
    GetBrightWave(py, table + BrightWaveOffset(static_cast<int>(py)));
    GetShadowBrightEx2(side);
    const APPFIBER_STRUCT* f = GetFiberStruct();
    const APPFIBER_INFO& xi = left ? f->graX.infL : f->graX.infR;
    const APPFIBER_INFO& yi = left ? f->graY.infL : f->graY.infR;
    float centre[2] = {0, 0};
    const uint8_t* profiles[2] = {table + BrightWaveOffset(static_cast<int>(px)),
                                  table + BrightWaveOffset(static_cast<int>(py))};
    const float shadows[2] = {xi.fShadowBright, yi.fShadowBright};
    for (int v = 0; v < 2; ++v) {
        const auto t = static_cast<uint8_t>(std::clamp(shadows[v], 0.0f, 255.0f));
        int up = 0, down = 0, e1 = 0, e2 = 0;
        CalCladFPGA(profiles[v], t, &up, &down);
        CalCoreEdge(profiles[v], t, (up + down) / 2, &e1, &e2);
        centre[v] = static_cast<float>(e1 + e2) * 0.5f;
    }
    const auto height = static_cast<uint16_t>(std::clamp((centre[0] + centre[1]) * 0.5f + 0.5f, 0.0f, 65535.0f));
    std::printf("  wPreCoreCenter %d\n", height);
    return height;
}

// For example, position 300.7 with offset -30 gives column 270; results below 0 become 0.
uint16_t SampleColumn(float position, int offset)
{
    return static_cast<uint16_t>(std::clamp(position + static_cast<float>(offset), 0.0f, 65535.0f));
}

// Shows the text for one second, then redraws the screen.
void Notice(const char* text)
{
    Test::Notice(text, kNoticeMs);
    Test::RefreshWindow();
}

// One fibre travel (side 0 left): 0 when it ended or CANCEL ended it, 1 when a
// measurement failed, the lid opened or the reset flag was set.
int TestPressMotor(int, int, int*, int sideFlag, int)
{
    const bool left = sideFlag == 0;
    const uint8_t side = left ? 1 : 2;
    clearShowInfo();
    InitializeFiberStruct();
    SetMotorOn(MOT_PRESS);
    SetMotorSpeed(0);
    std::puts("Start Test");
    PushOutOfVisionArea(1);
    PushOutOfVisionArea(2);
    std::printf(left ? "PressToVisionArea(L):%d\n" : "PressToVisionArea(R):%d\n", PressToVisionArea(side));
    MovePressMotor(left ? 10 : 0, left ? 0 : 10);
    ScreenSleep(100);
    uint16_t highest = 0, lowest = 800, lastColumn = 0, lastHeight = 0;
    // The graph pen starts at (100, 200) for the left fibre and (700, 200) for the right.
    int penX = left ? 100 : 700, penY = 200;
    bool first = true, stopped = false;
    float pos = 0, lastPos = 0;
    int stalled = 0;
    const APPFIBER_STRUCT* f = GetFiberStruct();
    for (int move = 0;; ++move) {
        if (MovePressMotor(left ? kStep : 0, left ? 0 : kStep) != 0) {
            std::puts(left ? "L=>Press failed!" : "R=>Press failed!");
            Notice(left ? "Left Press move out of range!" : "Right Press move out of range!");
        }
        ScreenSleep(kSettleMs);
        GetGraphicsData(3);
        if (const int e = MeasureFactSide(side)) {
            std::printf(left ? "L => GetEndfaceEx2 Err 0x%08X\n" : "R => GetEndfaceEx2 Err 0x%08X\n",
                        static_cast<unsigned>(e));
            return 1;
        }
        pos = FactSidePosition(side);
        const uint16_t column = SampleColumn(pos, left ? -30 : 40);
        if (!left) std::printf("CurPos: %.4f, tmpPos: %d\n", static_cast<double>(pos), column);
        const uint16_t height = CoreHeight(side, column);
        highest = std::max(highest, height);
        lowest = std::min(lowest, height);
        std::printf("wMax %d  wMin %d\n", highest, lowest);
        // The first sample only sets the last values; lines are drawn from the second sample on.
        if (!first) {
            const PressGraphStep s = NextPressGraphPoint(penX, penY, column, lastColumn, height, lastHeight);
            std::printf("X1 %d ,X2 %d ,Y1 %d,Y2 %d\n", penX, s.x2, penY, s.y2);
            GuiFrame* fore = Test::Me()->pForeFrame;
            if (s.draw && fore != nullptr && fore->pBuffer != nullptr) {
                _QuickBias8(static_cast<uint16_t>(penX), static_cast<uint16_t>(penY), static_cast<uint16_t>(s.x2),
                            static_cast<uint16_t>(s.y2), 800, kGraphColour, fore->pBuffer);
                _FrameBufferMixFore(150, 300, fore);
                penX = s.x2;
                penY = s.y2;
            }
            // Counts consecutive short moves; any move of 1 px or more resets the count. For
            // example, moves of 0.4, 0.6 and 0.2 px end the travel at the third.
            stalled = std::fabs(pos - lastPos) < kStallPx ? stalled + 1 : 0;
        }
        lastColumn = column;
        lastHeight = height;
        lastPos = pos;
        first = false;
        const APPFIBER_INFO& xi = left ? f->graX.infL : f->graX.infR;
        const APPFIBER_INFO& yi = left ? f->graY.infL : f->graY.infR;
        // The travel ends once the position or either view's endface passes column 560 (left) or
        // drops below 80 (right).
        if (left ? (pos > 560 || xi.fEndfacePos > 560 || yi.fEndfacePos > 560)
                 : (pos < 80 || xi.fEndfacePos < 80 || yi.fEndfacePos < 80)) {
            break;
        }
        // Bounded: a fibre that no longer advances, or a travel without end, fails.
        if (stalled >= kStallMoves || move + 1 >= kTravelMoves) {
            std::puts(left ? "L => travel stopped" : "R <= travel stopped");
            stopped = true;
            break;
        }
        if (GetCoverStatus() != 0) {
            std::puts(left ? "L => CoverStatus" : "R => CoverStatus");
            return 1;
        }
        if (GetResetFlag() != 0) {
            std::puts(left ? "L => ResetFlag" : "R => ResetFlag");
            return 1;
        }
        const uint16_t word = TakeFactKeyEvent(Test::Me());
        // Only a fresh CANCEL press (down set, up clear) ends the travel. It returns 0 before the
        // log and the failure count.
        if ((word & KEY_EVENT_DOWN) != 0 && (word & KEY_EVENT_UP) == 0 && (word & 0xFF) == KEY_CANCEL) return 0;
    }
    std::printf("fCurPos:%f, Xendpos:%f, Yendpos:%f\n", static_cast<double>(pos),
                static_cast<double>(left ? f->graX.infL.fEndfacePos : f->graX.infR.fEndfacePos),
                static_cast<double>(left ? f->graY.infL.fEndfacePos : f->graY.infR.fEndfacePos));
    std::puts(left ? "L => pos>560" : "R <= pos<80");
    char line[64];
    std::snprintf(line, sizeof line, left ? "L-press :max %d  min %d " : "R-press:max %d  min %d ", highest, lowest);
    Test::Log(line);
    // One failure per side per travel at most.
    if (stopped || PressHeightFails(highest, lowest)) ++(left ? fail_l_count : fail_r_count);
    SetMotorOff(MOT_PRESS);
    std::puts("End of Test");
    return 0;
}

// If preparation fails, the failure is shown and the check stops. A left travel that returns 0,
// whether finished or cancelled, is followed by a backtrack, a two-second wait and the right
// travel. A result of 1 clears the screen, restores the profiles and shows the failure unless
// FactAborted says it was aborted.
int DoMotorCheck()
{
    fail_l_count = fail_r_count = 0;
    Test::screen.log._iLineCnt = 0;
    _wTestCount = kCycles;
    clearShowInfo();
    Test::RefreshWindow();
    const int prep = RunFactPreparation(kPrepAlignPasses);
    if (prep != 0) {
        ShowFactFailure(prep);
        return 0;
    }
    while (_wTestCount != 0) {
        int r = TestPressMotor(0, 0, nullptr, 0, kStep);
        if (r == 0) {
            BacktrackPressMotor();
            ScreenSleep(2000);
            r = TestPressMotor(0, 0, nullptr, 1, kStep);
        }
        if (r != 0) {
            clearShowInfo();
            StandardProfiles();
            if (!FactAborted(r)) ShowFactFailure(r);
            return 0;
        }
        --_wTestCount;
        Test::RefreshWindow();
        BacktrackPressMotor();
        StandardProfiles();
        FactFill(Test::Me(), 90, 100, 720, 416, kFactClear);
        _FrameBufferMixFore(50, 398, Test::Me()->pForeFrame);
    }
    // The summary counts the left and right failures together.
    Test::Log("Test condition : L press max <= 1, R press max <= 1");
    char line[64];
    if (fail_l_count != 0 || fail_r_count != 0) {
        std::snprintf(line, sizeof line, "Press test :  fail = %d ", fail_l_count + fail_r_count);
        Test::Log(line);
    } else {
        Test::Log("Press test : success! ");
    }
    Test::Notice("Checking finish!", 0);
    BacktrackAllMotor();
    StandardProfiles();
    return 0;
}

// ---- the precision stepping routine


int FrameMeasure(int line)
{
    ScreenSleep(kSettleMs);
    GetGraphicsData(3);
    int c = GetShadowBrightEx(3);
    if (c == 0) c = GetEndfaceEx(3);
    if (c != 0) std::printf("[%s][line=%d][return=%d]:%s\n", "SplicePrecisionPressTest", line, c, "");
    return c;
}

// Measures the core height at 30 columns before the left position and 40 after the right, as
// TestPressMotor does.
void getCurPosCladCenter(float left, float right, APPFIBER_STRUCT*)
{
    const uint16_t l = SampleColumn(left, -30);
    std::printf("tmpPos: %d \n", l);
    CoreHeight(1, l);
    const uint16_t r = SampleColumn(right, 40);
    std::printf(" tmpPos: %d\n", r);
    CoreHeight(2, r);
}

// One side's distance, direction, reversal count and clearance for a pass.
struct SideStep {
    int dis;
    int dir;
};
// A distance within ±3 becomes 0. A negative distance becomes its magnitude with direction 0, and
// counts a reversal from the second pass on. Once reversals exceed 1, the side gets 0 for good.
// The result is scaled by factor/100: for example, raw -20 with backward factor 90 gives 18
// backward, and raw 10 with forward 120.5 gives 12.
SideStep StepSide(int raw, int pass, int& reversals, float factorForward, int32_t factorBackward)
{
    SideStep s{raw, 1};
    if (s.dis >= -3 && s.dis <= 3) s.dis = 0;
    if (s.dis < 0) {
        s.dis = -s.dis;
        s.dir = 0;
        if (pass != 0) ++reversals;
    }
    if (reversals > 1) s.dis = 0;
    const double factor = s.dir == 1 ? factorForward : static_cast<double>(factorBackward);
    s.dis = static_cast<int>(s.dis * factor / 100.0);
    return s;
}

}  // namespace

// x moves by the column change, and y by ten times the height change, clamped to rows 150..415.
// For example, pen (100, 200) with column 300 to 330 and height 241 to 242 gives (130, 210). The
// line is drawn only when both ends lie on the 800×480 screen.
PressGraphStep NextPressGraphPoint(int penX, int penY, int column, int lastColumn, int height, int lastHeight)
{
    PressGraphStep s{};
    s.x2 = penX + (column - lastColumn);
    s.y2 = std::clamp(penY + 10 * (height - lastHeight), 150, 415);
    s.draw = penX >= 0 && s.x2 >= 0 && penX <= 799 && s.x2 <= 799 && penY >= 0 && s.y2 >= 0 && penY <= 479 &&
             s.y2 <= 479;
    return s;
}

// The values are promoted to int, so for example 242 − 240 = 2 fails while 241 − 240 passes.
bool PressHeightFails(uint16_t highest, uint16_t lowest) { return highest - lowest > 1; }
int FactTestPressFailures(bool right) { return right ? fail_r_count : fail_l_count; }

// An open lid or the touch-reset check returns SPLICE_ABORTED. Any measurement code is returned as
// it is.
int SplicePrecisionPressTest(uint8_t passes, uint8_t keep, uint8_t k, uint8_t g, APPFIBER_STRUCT* f)
{
    if (GetCoverStatus() != 0) return SPLICE_ABORTED;
    TABLEFACTORYSYS sys{};
    FactMotorPar par{};
    GetTable_FactSys(&sys);
    GetTable_FactMotorPar(&par);
    if (FactTouchResetCheck()) return SPLICE_ABORTED;
    // The target between the electrodes, moved by k − 50. For example, electrodes at 380 and 420
    // with k = 50 give 400; the left endface aims at centre − g.
    const int centre = (GetElectrodeLocationInLcdPosition(1) + GetElectrodeLocationInLcdPosition(2)) / 2 + k - 50;
    SetMotorOn(MOT_PRESS);
    GetAllBrightWave();
    GetShadowBrightFPGA();
    if (int c = FrameMeasure(1687)) return c;
    float leftPos = FactSidePosition(1), rightPos = FactSidePosition(2);
    getCurPosCladCenter(leftPos, rightPos, f);
    GetMotorStatus(MOT_PRESS);
    const int startL = f->iLPressCurrDis, startR = f->iRPressCurrDis;
    std::printf("precision fPrevPosL=%.2f fPrevPosR=%.2f\n", static_cast<double>(leftPos), static_cast<double>(rightPos));
    // The pixel distance is truncated to int16, then scaled by the stored percentage. For example,
    // −60.7 px with word 95 gives −57 steps.
    auto first = [](float d, int32_t word) {
        return static_cast<int>(static_cast<int16_t>(static_cast<int>(d)) * (word * 0.01));
    };
    MovePressMotor(first(static_cast<float>(centre - g) - leftPos - 20, par.lTransCoef[5]),
                   first(rightPos - static_cast<float>(centre) - 20, par.lTransCoef[11]));
    if (int c = FrameMeasure(1711)) return c;
    const float newL = FactSidePosition(1), newR = FactSidePosition(2);
    GetMotorStatus(MOT_PRESS);
    // Motor steps per pixel ×100, measured over the first move; the right side's step difference
    // is taken the other way round. It is 0 when the side did not move.
    const float coefL = newL != leftPos ? static_cast<float>(f->iLPressCurrDis - startL) / (newL - leftPos) * 100 : 0;
    const float coefR = newR != rightPos ? static_cast<float>(startR - f->iRPressCurrDis) / (newR - rightPos) * 100 : 0;
    std::printf("precision fCoefForwardL=%.2f fCoefForwardR=%.2f\n", static_cast<double>(coefL),
                static_cast<double>(coefR));
    leftPos = newL;
    rightPos = newR;
    int lastDirL = 1, lastDirR = 1, revL = 0, revR = 0;
    // A measured coefficient more than 5 from the stored one is replaced by the smaller of the
    // two. For example, measured 1000 with stored 95 gives 95, and measured 97 gives 97.
    auto forward = [](float measured, int32_t reference, const char* name) {
        const int diff = static_cast<int>(measured - static_cast<float>(reference));
        const float factor = diff < -5 || diff > 5 ? std::min(measured, static_cast<float>(reference)) : measured;
        std::printf(name, static_cast<double>(factor));
        return factor;
    };
    for (int p = 0; p < passes; ++p) {
        if (FactTouchResetCheck()) return SPLICE_ABORTED;
        StoreAngleSerial(f);
        const auto l = static_cast<int16_t>(leftPos);
        const auto r = static_cast<int16_t>(rightPos);
        std::printf("endface:\n\txl=%f, yl=%f, l=%d\n\txr=%f, yr=%f, r=%d\n",
                    static_cast<double>(f->graX.infL.fEndfacePos), static_cast<double>(f->graY.infL.fEndfacePos), l,
                    static_cast<double>(f->graX.infR.fEndfacePos), static_cast<double>(f->graY.infR.fEndfacePos), r);
        getCurPosCladCenter(leftPos, rightPos, f);
        const SideStep sl = StepSide(centre - g - l, p, revL, forward(coefL, par.lTransCoef[5], "l_calc_dis:%f \n"),
                                     par.lTransCoef[4]);
        const SideStep sr = StepSide(r - centre, p, revR, forward(coefR, par.lTransCoef[11], "r_calc_dis:%f \n"),
                                     par.lTransCoef[10]);
        // A change of direction adds a clearance: for the left side from the low byte of a motor
        // parameter, for the right side from a system backlash value.
        const int clL = sl.dir != lastDirL ? (lastDirL == 1 ? par.lLPressCl : par.lRPressCl) & 0xFF : 0;
        const int clR = sr.dir != lastDirR
                            ? static_cast<int>((lastDirR == 1 ? sys.lRPressBacklash1 : sys.lRPressBacklash2) & 0xFF)
                            : 0;
        GetMotorStatus(MOT_PRESS);
        std::printf("No.%d,l_dir=%d,l_dis=%d,l_mot_dis= %d r_dir=%d,r_dis=%d l_mot_dis= %d bReturnDiffL=%d,"
                    "bReturnDiffR=%d \n",
                    p, sl.dir, sl.dis, f->iLPressCurrDis, sr.dir, sr.dis, f->iRPressCurrDis, clL, clR);
        // Both sides in place ends the passes early.
        if (sl.dis == 0 && sr.dis == 0) break;
        // Distance and clearance together never leave the 12-bit step fields.
        uint32_t word = MotorPairMoveWord(MOT_LPRESS_ID, sl.dir != 0,
                                          static_cast<uint32_t>(std::clamp(sl.dis + clL, 0, kFieldMax)),
                                          MOT_RPRESS_ID, sr.dir != 0,
                                          static_cast<uint32_t>(std::clamp(sr.dis + clR, 0, kFieldMax)));
        if (plat::dev_ioctl(GetDeviceFd(PLAT_DEV_MOT), plat::PLAT_MOT_RUN_PAIR, &word) != 0) {
            std::printf("[%s][line=%d][return=%d]:%s\n", "SplicePrecisionPressTest", 1875, 265, "");
            return SPLICE_PRESS_REFUSED;
        }
        lastDirL = sl.dir;
        lastDirR = sr.dir;
        WaitMotorStop(MOT_ALL);
        if (int c = FrameMeasure(1895)) return c;
        leftPos = FactSidePosition(1);
        rightPos = FactSidePosition(2);
    }
    // Reached only when the passes end without a return, so every return inside the loop leaves
    // the press motor on.
    if (keep == 0) SetMotorOff(MOT_PRESS);
    APPTABLE_OPTION option{};
    GetTable_SpliceOption(&option);
    // The final gap check runs only with four or more passes and bubble errors not ignored; either
    // endface more than 16 px off its target gives SPLICE_GAP_NOT_SET.
    if (passes < 4 || option.lIgnoreBubbleErr != 0) return 0;
    ScreenSleep(kSettleMs);
    GetGraphicsData(3);
    if (int c = GetEndfaceEx(3)) {
        std::printf("[%s][line=%d][return=%d]:%s\n", "SplicePrecisionPressTest", 1921, c, "");
        return c;
    }
    const auto l = static_cast<int16_t>(FactSidePosition(1));
    const auto r = static_cast<int16_t>(FactSidePosition(2));
    return std::abs(centre - g - l) > 16 || std::abs(r - centre) > 16 ? static_cast<int>(SPLICE_GAP_NOT_SET) : 0;
}

// The four screen procedures all come from the counter-test template.
int frmFactTestPress_Initialize() { return Test::Initialize(); }
int frmFactTestPress_Release() { return Test::Release(); }
int frmFactTestPress_Paint() { return Test::Paint(); }
int frmFactTestPress_Process() { return Test::Process(); }

namespace {
const ScreenRegistrar registrar(&frmFactTestPress, frmFactTestPress_Initialize, frmFactTestPress_Release,
                                frmFactTestPress_Paint, frmFactTestPress_Process);
}  // namespace
