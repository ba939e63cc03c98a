/*
 * Runs the motor test through the shared counter test template. DoMotorChecking prepares once,
 * then each cycle runs the press test and one SpliceFiber(0), logs the axis offset and waits 8
 * seconds. TestPress drives the left press forward and back, then the right press, over four legs.
 * RunLeg moves 30 steps at a time, measures the end face and tabulates scaled travel until a
 * position limit, a stall or the table end. Per-fibre press failures add up in fail_l_count and
 * fail_r_count, and nothing in this file resets them.
 */
#include "screens/factory/frmfact_test_all.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "gui/guibutton.h"
#include "gui/guicaption.h"
#include "gui/guiframe.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/factory/factcountertest.h"
#include "screens/factory/factframe.h"
#include "screens/factory/factpress.h"
#include "screens/screenwindows.h"
#include "splice/appfiber.h"
#include "splice/appsplice.h"
#include "screens/factory/frmfact_test_align.h"

namespace {

constexpr uint16_t kStartCount = 2;
constexpr int kStep = 30;
// Each move's travel is divided by kStep and scaled: a travel of 30 pixels gives 30 / 30 x 0.727 =
// 0.727.
constexpr float kScale = 0.727f;
// Bounds the moves of one leg: at 128 the leg stops and is marked failing.
constexpr int kTable = 128;
// A fibre that moves less than this over kStallMoves moves in a row has stopped.
constexpr float kStallPx = 1.0f;
constexpr int kStallMoves = 3;
// Four picture grabs follow every move before the end face is measured.
constexpr int kGrabs = 4;
constexpr unsigned kNoticeMs = 1000;
// Pause after each finished cycle, the last one included.
constexpr unsigned kCycleWaitMs = 8000;
constexpr int kPrepAlignPasses = 3;

// Count legs' fibre failures over the whole program run, one per failing cycle and side.
int fail_l_count = 0;
int fail_r_count = 0;

int DoMotorChecking();
void ClearForView();

constexpr FactCounterTestDesc kTest{&frmFactTestAll, "Test Motor", kStartCount, DoMotorChecking, ClearForView,
                                    true, nullptr};
using Test = FactCounterTest<kTest>;
// A reference into the template's counter, shared with the screen.
uint16_t& _wTestCount = Test::screen.wTestCount;

void ClearForView()
{
    // Clears x 90..720 and y 32..416, then remixes the foreground rows from 32.
    FactFill(Test::Me(), 90, 32, 720, 416, kFactClear);
    _FrameBufferMixFore(32, 385, Test::Me()->pForeFrame);
}

void Notice(const char* text) { Test::Notice(text, kNoticeMs); }

// One leg of a press travel.
struct Leg {
    const char* tag;
    uint8_t side;             // 1 left, 2 right
    int left, right;          // steps per move
    bool forward;             // travel measured as position - reference
    bool endAbove;            // ends above 560, else below 80
    const char* logFormat;
    const char* refused;
    const char* notice;
    const char* endLine;
};
// Legs run in this order: left forward, left back, right back, right forward. The first two feed
// the left flag and the last two the right.
constexpr Leg kLegs[4] = {
    {"L =>", 1, kStep, 0, true, true, "%03d L => %6f", "L=>Press failed!", "Left Press move out of range!",
     "L => pos>560"},
    {"L <=", 1, -kStep, 0, false, false, "%03d L <= %6f", "L<=Press failed!", "LeftPress move out of range!",
     "L <= pos<80"},
    {"R <=", 2, 0, kStep, false, false, "%03d R <= %6f", "R<=Press failed!", "Right Press move out of range!",
     "R <= pos<80"},
    {"R =>", 2, 0, -kStep, true, true, "%03d R => %6f", "R=>Press failed!", "RightPress move out of range!",
     "R => pos>560"},
};

bool PastLimit(const Leg& leg, float pos, float x, float y)
{
    // Any one of the three positions crossing the limit ends the leg, e.g. an end face at 561 on a
    // forward leg.
    if (leg.endAbove) return pos > 560.0f || x > 560.0f || y > 560.0f;
    return pos < 80.0f || x < 80.0f || y < 80.0f;
}

enum LegEnd { LEG_DONE, LEG_FAILED, LEG_CANCEL };

// One leg from `reference`; the fibre's failure flag is set when the travel is uneven,
// when the fibre stops moving or when the table of step values runs out.
LegEnd RunLeg(const Leg& leg, int cycle, float& reference, int& fibreFail)
{
    // Slot 0 is never written, since the first move only sets the new reference. Values go in from
    // index 1 up to the last move's index.
    std::array<float, kTable> table{};
    const APPFIBER_STRUCT* f = GetFiberStruct();
    const APPFIBER_INFO& xi = leg.side == 1 ? f->graX.infL : f->graX.infR;
    const APPFIBER_INFO& yi = leg.side == 1 ? f->graY.infL : f->graY.infR;
    float pos = reference;
    int stalled = 0;
    bool stopped = false;
    int i = 0;
    for (;; ++i) {
        // A refused move is reported but the leg goes on measuring.
        if (MovePressMotor(leg.left, leg.right) != 0) {
            std::puts(leg.refused);
            Notice(leg.notice);
            Test::RefreshWindow();
        }
        for (int g = 0; g < kGrabs; ++g) {
            GetGraphicsData(3);
            Test::RefreshWindow();
        }
        if (int e = MeasureFactSide(leg.side)) {
            std::printf("%s GetEndfaceEx2 Err 0x%08X\n", leg.tag, static_cast<unsigned>(e));
            return LEG_FAILED;
        }
        pos = FactSidePosition(leg.side);
        // The reference moves to each new position, so the travel is per move, not since the leg
        // began.
        const float travel = leg.forward ? pos - reference : reference - pos;
        std::printf("CurPos: %f, press length: %f\n", static_cast<double>(pos), static_cast<double>(travel));
        const float value = travel / static_cast<float>(kStep) * kScale;
        if (i > 0) {
            table[static_cast<size_t>(i)] = value;
            char line[64];
            std::snprintf(line, sizeof line, leg.logFormat, cycle, static_cast<double>(value));
            Test::Log(line);
        }
        // Any move of 1 pixel or more resets the stall count; three short moves in a row stop the
        // leg.
        stalled = std::fabs(travel) < kStallPx ? stalled + 1 : 0;
        reference = pos;
        if (PastLimit(leg, pos, xi.fEndfacePos, yi.fEndfacePos)) break;
        // Bounded: a fibre that no longer advances, or a travel longer than the table,
        // ends the leg as a failing one.
        if (stalled >= kStallMoves || i + 1 >= kTable) {
            std::printf("%s travel stopped after %d moves\n", leg.tag, i + 1);
            stopped = true;
            break;
        }
        if (GetCoverStatus() != 0) {
            std::printf("%s CoverStatus\n", leg.tag);
            return LEG_FAILED;
        }
        if (GetResetFlag() != 0) {
            std::printf("%s ResetFlag\n", leg.tag);
            return LEG_FAILED;
        }
        const uint16_t word = TakeFactKeyEvent(Test::Me());
        // Only a CANCEL down event without an up event in the same word ends the leg.
        if ((word & KEY_EVENT_DOWN) != 0 && (word & KEY_EVENT_UP) == 0 && (word & 0xFF) == KEY_CANCEL) {
            return LEG_CANCEL;
        }
    }
    std::printf("fCurPos:%f, Xendpos:%f, Yendpos:%f\n", static_cast<double>(pos), static_cast<double>(xi.fEndfacePos),
                static_cast<double>(yi.fEndfacePos));
    std::puts(stopped ? "travel stopped" : leg.endLine);
    if (i > 2) std::printf("%s flag: %d\n", leg.tag, i);
    // PressTravelUneven judges the table up to index i. A stopped leg fails regardless.
    if (stopped || PressTravelUneven(table, i)) fibreFail = 1;
    return LEG_DONE;
}

// Brings one fibre into view and measures it; false when it cannot be measured.
bool BringIn(uint8_t side, float& reference)
{
    // The value PressToVisionArea returns is only printed. Whether the fibre can be measured
    // decides the result.
    const int seen = PressToVisionArea(side);
    std::printf(side == 1 ? "PressToVisionArea(L):%d\n" : "PressToVisionArea(R):%d\n", seen);
    GetGraphicsData(3);
    Test::RefreshWindow();
    if (MeasureFactSide(side) != 0) return false;
    reference = FactSidePosition(side);
    return true;
}

// The press test of one cycle: 0 after the four legs (or CANCEL), 1 when a
// measurement failed, the lid opened or the reset flag was set.
int TestPress(int /*unused*/, int cycle, int* cycleFail)
{
    InitializeFiberStruct();
    int failL = 0, failR = 0;
    *cycleFail = 0;
    SetMotorOn(MOT_PRESS);
    SetMotorSpeed(0);
    std::puts("Start Test");
    PushOutOfVisionArea(1);
    PushOutOfVisionArea(2);
    float reference = 0;
    if (!BringIn(1, reference)) return 1;
    for (int leg = 0; leg < 4; ++leg) {
        // Before leg 1 the left press first moves back 50 steps. Leg 3 does the same on the right.
        if (leg == 1) MovePressMotor(-50, 0);
        if (leg == 2) {
            PushOutOfVisionArea(1);
            // The left fibre is pushed out before the right one is brought in. The reference then
            // restarts from the right end face.
            if (!BringIn(2, reference)) return 1;
        }
        if (leg == 3) MovePressMotor(0, -50);
        switch (RunLeg(kLegs[leg], cycle, reference, leg < 2 ? failL : failR)) {
        case LEG_FAILED:
            return 1;
        case LEG_CANCEL:
            return 0;
        case LEG_DONE:
            break;
        }
    }
    PushOutOfVisionArea(2);
    SetMotorOff(MOT_PRESS);
    std::puts("End of Test");
    fail_l_count += failL;
    fail_r_count += failR;
    *cycleFail = failL != 0 || failR != 0 ? 1 : 0;
    return 0;
}

// A press or splice failure aborts, resets all motors and skips the summary. A CANCEL inside a leg
// ends only that cycle's press part; its splice and count still follow. With a start count of 2,
// cycles 1 and 2 run and n = cycle - 1 = 2.
int DoMotorChecking()
{
    const int prep = RunFactPreparation(kPrepAlignPasses);
    if (prep != 0) {
        ShowFactFailure(prep);
        return 0;
    }
    int cycle = 1, pressFail = 0, alignFail = 0;
    bool abort = false;
    while (_wTestCount != 0 && !abort) {
        int flag = 0;
        if (const int r = TestPress(0, cycle, &flag)) {
            Notice("Press checking fail!");
            abort = true;
            std::printf("Test press fail: %d\n", r);
            break;
        }
        pressFail += flag;
        if (const int r = SpliceFiber(0)) {
            // A splice result of SPLICE_NO_FIBER is reported as a press failure, any other as an
            // align failure.
            Notice(r == SPLICE_NO_FIBER ? "Press checking fail!!" : "Align checking fail!");
            abort = true;
            std::printf(r == SPLICE_NO_FIBER ? "Test press in SpliceFiber fail: %d\n" : "Test align fail: %d\n", r);
            break;
        }
        const float offset = GetAxisOffset();
        if (AlignOffsetFails(offset)) ++alignFail;
        char line[64];
        std::snprintf(line, sizeof line, "axis offset : %6f", static_cast<double>(offset));
        Test::Log(line);
        ++cycle;
        --_wTestCount;
        Test::RefreshWindow();
        ScreenSleep(kCycleWaitMs);
    }
    if (_wTestCount == 0 && !abort) {
        const int n = cycle - 1;
        char line[80];
        std::snprintf(line, sizeof line, "Test count : %d", n);
        Test::Log(line);
        Test::Log("Test condition : press flop < 0.2, align offset < 0.4");
        std::snprintf(line, sizeof line, "Press test : success = %d, fail = %d", n - pressFail, pressFail);
        Test::Log(line);
        std::snprintf(line, sizeof line, "Align test : success = %d, fail = %d", n - alignFail, alignFail);
        Test::Log(line);
        std::snprintf(line, sizeof line, "Press fail L = %d, Press fail R = %d", fail_l_count, fail_r_count);
        Test::Log(line);
    }
    if (abort) ResetAllMotor();
    BacktrackAllMotor();
    Notice("Checking finish!");
    return 0;
}

}  // namespace

uint16_t FactTestAllCount() { return _wTestCount; }
// right chooses the right-side total, else the left one.
int FactTestAllFailures(bool right) { return right ? fail_r_count : fail_l_count; }

int frmFactTestAll_Initialize() { return Test::Initialize(); }
int frmFactTestAll_Release() { return Test::Release(); }
int frmFactTestAll_Paint() { return Test::Paint(); }
int frmFactTestAll_Process() { return Test::Process(); }

namespace {
const ScreenRegistrar registrar(&frmFactTestAll, frmFactTestAll_Initialize, frmFactTestAll_Release,
                                frmFactTestAll_Paint, frmFactTestAll_Process);
}  // namespace
