/*
 * Runs the align test through the shared counter test template. AlignMotorChecking prepares the
 * fibres once, then splices with SpliceFiber(0) while the counter is non-zero. It logs each axis
 * offset and counts the ones AlignOffsetFails rejects. AlignMotor moves one align axis in 20-step
 * moves, stores each core offset in a 50-slot table, and CalDiff reduces each direction's table
 * into the global figures. _wTestCount aliases the template's own counter, so the loop's
 * decrements are what the screen shows.
 */
#include "screens/factory/frmfact_test_align.h"

#include <cmath>
#include <algorithm>
#include <cstdio>

#include "core/appdevice.h"
#include "core/appgraphics.h"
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

namespace {

constexpr uint16_t kStartCount = 10;
constexpr double kOffsetLimit = 0.4;
constexpr unsigned kNoticeMs = 1000;
constexpr int kPrepAlignPasses = 3;

int AlignMotorChecking();
void PrintClear();

constexpr FactCounterTestDesc kTest{&frmFactTestAlign, "Test Align", kStartCount, AlignMotorChecking, PrintClear,
                                    true, nullptr};
using Test = FactCounterTest<kTest>;
// A reference, not a copy: the loop here and the template screen share one counter.
uint16_t& _wTestCount = Test::screen.wTestCount;

// Empties the _log area on the screen (the lines stay and come back with the next one).
void PrintClear()
{
    GuiWindow* w = Test::Me();
    FactFill(w, 90, 50, 720, 398, kFactClear);
    const int type = GetTypeInfo();
    // For type values 4 and 8 the split line is drawn again after the fill.
    if (type == 4 || type == 8) ShowSplitLine(1, 0, w);
    _FrameBufferMixFore(32, 385, w->pForeFrame);
}

// A failed preparation is shown and still returns 0. A failed splice ends the loop with the
// counter above zero, which skips the summary. For example, with a start of 10 and the 4th splice
// failing, n is 3, the counter is 7 and nothing is summed up.
int AlignMotorChecking()
{
    const int prep = RunFactPreparation(kPrepAlignPasses);
    if (prep != 0) {
        ShowFactFailure(prep);
        return 0;
    }
    int n = 0, f = 0;
    while (_wTestCount != 0) {
        if (SpliceFiber(0) != 0) {
            Test::Notice("Align test fail!", kNoticeMs);
            break;
        }
        const float offset = GetAxisOffset();
        if (AlignOffsetFails(offset)) ++f;
        char line[64];
        std::snprintf(line, sizeof line, "axis offset : %6f", static_cast<double>(offset));
        Test::Log(line);
        ++n;
        --_wTestCount;
        Test::RefreshWindow();
    }
    if (_wTestCount == 0) {
        char line[64];
        std::snprintf(line, sizeof line, "Test count : %d", n);
        Test::Log(line);
        Test::Log("Test condition : align offset < 0.4");
        // Successes are derived as n - f. Each counted splice is either over the limit (in f) or
        // not.
        std::snprintf(line, sizeof line, "Align test : success = %d, fail = %d", n - f, f);
        Test::Log(line);
    }
    // Runs whether the loop finished or broke off, so the motors always go back after the test.
    BacktrackAllMotor();
    return 0;
}

// The 50 offsets of one direction of the step test and their neighbour differences.
struct DiffFigures {
    float fAvr = 0, fMax = 0, fMin = 0, fVar = 0;
};

void PrintStars() { std::puts("/***************************************************/"); }

}  // namespace

float fXUpDiffAvr, fXUpDiffMax, fXUpDiffMin, fXUpVar;
float fXDownDiffAvr, fXDownDiffMax, fXDownDiffMin, fXDownVar;
float fYUpDiffAvr, fYUpDiffMax, fYUpDiffMin, fYUpVar;
float fYDownDiffAvr, fYDownDiffMax, fYDownDiffMin, fYDownVar;

// Takes the 49 absolute neighbour differences and sums them in double. The mean and the variance
// both divide by 49, a population variance. Largest and smallest are seeded from the first
// difference. For data rising by 0.5 each step, every difference is 0.5: mean, largest and
// smallest are 0.5 and the variance is 0.
void CalDiff(float* pAvr, float* pMax, float* pMin, float* pVar, const float (&data)[kAlignStepValues])
{
    constexpr int kPairs = kAlignStepValues - 1;
    float diff[kPairs];
    double sum = 0;
    for (int i = 0; i < kPairs; ++i) {
        diff[i] = std::fabs(data[i + 1] - data[i]);
        sum += diff[i];
    }
    float largest = diff[0], smallest = diff[0];
    for (int i = 0; i < kPairs; ++i) {
        largest = std::max(largest, diff[i]);
        smallest = std::min(smallest, diff[i]);
        std::printf("Diff: %6f between Data[%d]:%6f and Data[%d]:%6f\n", static_cast<double>(diff[i]), i,
                    static_cast<double>(data[i]), i + 1, static_cast<double>(data[i + 1]));
    }
    const auto mean = static_cast<float>(sum / kPairs);
    double square = 0;
    for (float d : diff) {
        square += (static_cast<double>(d) - mean) * (static_cast<double>(d) - mean);
    }
    *pAvr = mean;
    *pMax = largest;
    *pMin = smallest;
    *pVar = static_cast<float>(square / kPairs);
}

// s starts at 24, so pass 0 makes 25 moves (s 24..0) that are logged but not stored. Each pass end
// resets s to 49 and flips d. Pass 1 (d 0, -20 steps) fills the table and goes into the up figures
// at p == 2. Pass 2 (d 1, +20 steps) overwrites it and goes into the down figures at p == 3. That
// is 125 moves in all.
int AlignMotor(int axis)
{
    constexpr int kStep = 20;
    const bool xAxis = axis != 0;
    const int prep = RunFactPreparation(kPrepAlignPasses, false);
    if (prep != 0) {
        // The screen is cleared before the failure is shown, except when FactAborted reports the
        // preparation as aborted.
        if (!FactAborted(prep)) PrintClear();
        ShowFactFailure(prep);
        return 0;
    }
    SpliceFiber(0);
    float table[kAlignStepValues] = {};
    DiffFigures up, down;
    int s = 24, d = 1, p = 0;
    while (p < 3) {
        SetMotorOn(MOT_ALIGN);
        SetMotorSpeed(0);
        const int steps = d == 1 ? kStep : -kStep;
        MoveAlignMotor(xAxis ? steps : 0, xAxis ? 0 : steps);
        GetAllBrightWave();
        GetShadowBrightFPGA();
        GetCladFPGA();
        GetEndfacePosFpga();
        SetMidBrightPos();
        ReadCoreLines();
        float coreX = 0, coreY = 0;
        CalCoreOffSet(&coreX, &coreY);
        // RESET is checked after every move and measurement. It backtracks the motors and returns
        // 1 at once, so no figures are copied out.
        if ((TakeFactKeyEvent(Test::Me()) & 0xFF) == KEY_RESET) {
            BacktrackAllMotor();
            return 1;
        }
        // Half the core offset of the tested axis, in the um unit the printout gives.
        const float offset = (xAxis ? coreX : coreY) * 0.5f;
        std::printf(xAxis ? "X Align test, Dir: %d, Count: %d, Offset:%f(um)\n"
                          : "Y Align test, Dir: %d, Count: %d, Offset:%f(um)\n",
                    d, s, static_cast<double>(offset));
        // Pass 0 values reach the log but never the table.
        if (p >= 1) table[s] = offset;
        char line[64];
        std::snprintf(line, sizeof line, "axis offset : %6f", static_cast<double>(offset));
        Test::Log(line);
        if (s == 0) {
            s = kAlignStepValues - 1;
            ++p;
            if (p == 2 || p == 3) {
                DiffFigures& out = p == 2 ? up : down;
                PrintStars();
                CalDiff(&out.fAvr, &out.fMax, &out.fMin, &out.fVar, table);
                PrintStars();
            }
            d = d == 1 ? 0 : 1;
        } else {
            --s;
        }
        Test::RefreshWindow();
        SetMotorOff(MOT_ALIGN);
    }
    // Only the tested axis' globals are overwritten; the other axis keeps its earlier figures.
    if (xAxis) {
        fXUpDiffAvr = up.fAvr, fXUpDiffMax = up.fMax, fXUpDiffMin = up.fMin, fXUpVar = up.fVar;
        fXDownDiffAvr = down.fAvr, fXDownDiffMax = down.fMax, fXDownDiffMin = down.fMin, fXDownVar = down.fVar;
    } else {
        fYUpDiffAvr = up.fAvr, fYUpDiffMax = up.fMax, fYUpDiffMin = up.fMin, fYUpVar = up.fVar;
        fYDownDiffAvr = down.fAvr, fYDownDiffMax = down.fMax, fYDownDiffMin = down.fMin, fYDownVar = down.fVar;
    }
    BacktrackAllMotor();
    return 0;
}

// The float offset is widened to double before comparing against 0.4. A float of 0.4f widens to
// about 0.40000001 and so fails, while smaller values pass.
bool AlignOffsetFails(float offset) { return static_cast<double>(offset) > kOffsetLimit; }
uint16_t FactTestAlignCount() { return _wTestCount; }

int frmFactTestAlign_Initialize() { return Test::Initialize(); }
int frmFactTestAlign_Release() { return Test::Release(); }
int frmFactTestAlign_Paint() { return Test::Paint(); }
// All four screen entry points are the template's, parameterised by kTest.
int frmFactTestAlign_Process() { return Test::Process(); }

namespace {
const ScreenRegistrar registrar(&frmFactTestAlign, frmFactTestAlign_Initialize, frmFactTestAlign_Release,
                                frmFactTestAlign_Paint, frmFactTestAlign_Process);
}  // namespace
