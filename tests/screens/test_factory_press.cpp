// The judgements and figures of the factory press, align, splice, training and endurance
// tests, as tables: the press statistics' range rows and deviation, the push and the
// left gap set's steps within the pair move's fields, the evenness and offset verdicts,
// the press graph's points, the align margin, the calibration's plausibility, the
// endurance moves, arc value and arc verdict, and the classifier's training.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "gui/guibase.h"
#include "screens/factory/factpress.h"
#include "screens/factory/frmfact_other_endurance.h"
#include "screens/factory/frmfact_arccomp.h"
#include "screens/factory/frmfact_splicetest.h"
#include "screens/factory/frmfact_test_align.h"
#include "screens/factory/frmfact_test_cali.h"
#include "screens/factory/frmfact_test_fiber.h"
#include "screens/factory/frmfact_test_press.h"
#include "splice/appfiber.h"
#include "splice/appsplice.h"
#include "store/appparameter.h"
#include "store/dataobtain.h"
#include "store/paratables.h"

namespace {

TEST(PressStatistics, EachDistanceFallsInOneRangeRowAndTheTotal)
{
    const struct {
        float d;
        int row;
    } cases[] = {{28.99f, 0}, {-1.0f, 0},  {29.0f, 1},   {30.5f, 2},  {31.0f, 3},
                 {32.0f, 4},  {32.5f, 5},  {33.0f, 6},   {34.999f, 7}, {35.01f, 8},
                 {35.0f, -1}, {std::numeric_limits<float>::quiet_NaN(), -1}};
    for (const auto& c : cases) EXPECT_EQ(PressRangeRow(c.d), c.row) << c.d;

    // The global accumulator is reset first because synPressData adds into g_leftPressCompInfo, so
    // counts left by another test would shift every expected figure below.
    g_leftPressCompInfo = PressCompInfo{};
    for (const auto& c : cases) synPressData(c.d);
    const PressCompInfo& p = g_leftPressCompInfo;
    // Every call is counted, including the two distances that belong to no range row (35.0 and
    // NaN), so both the value count and the total row reach 12.
    EXPECT_EQ(p.lValueCount, 12);
    EXPECT_EQ(p.rangeStat[kPressTotalRow].lCount, 12);
    EXPECT_EQ(p.rangeStat[0].lCount, 2);
    // Row 0 holds 28.99 and -1.0, so its sum is 28.99 - 1.0 = 27.99.
    EXPECT_FLOAT_EQ(p.rangeStat[0].fSum, 27.99f);
    EXPECT_EQ(p.rangeStat[8].lCount, 1);
    // The values are stored in call order, so index 9 holds the tenth distance, 35.01.
    EXPECT_FLOAT_EQ(p.fPressValue[11 - 2], 35.01f);
}

TEST(PressStatistics, DeviationCountsValuesBeyondThreeDeviations)
{
    PressCompInfo p{};
    // An empty record gives zero spread and no outliers.
    EXPECT_EQ(CalcPressDeviation(p).fStd, 0.0f);
    EXPECT_EQ(CalcPressDeviation(p).iBad, 0);
    p.fPressValue[0] = 32.0f;
    p.fPressValue[1] = 34.0f;
    p.lValueCount = 2;
    PressDeviation d = CalcPressDeviation(p);
    // The mean of 32 and 34 is 33 and each value lies 1 from it; dividing by the count gives a
    // variance of 1 and a deviation of 1.
    EXPECT_FLOAT_EQ(d.fStd, 1.0f);
    EXPECT_FLOAT_EQ(d.fSquare, 1.0f);
    EXPECT_EQ(d.iBad, 0);
    // Twenty values at 33 and one at 40: the outlier lies beyond three deviations.
    for (int i = 0; i < 20; ++i) p.fPressValue[i] = 33.0f;
    p.fPressValue[20] = 40.0f;
    p.lValueCount = 21;
    d = CalcPressDeviation(p);
    // Mean 33.33, variance (20 × 0.111 + 44.44) / 21 ≈ 2.22, deviation ≈ 1.49. Three deviations ≈
    // 4.47, which 40 exceeds by 6.67 and no 33 does.
    EXPECT_EQ(d.iBad, 1);
}

TEST(PressStatistics, FolderIsTheMachineSerialNumber)
{
    MachinePar m{};
    m.wMachSerNum = 0x123;
    m.lMachSerNum = 0x45678901;
    // The short serial is written as three hex digits and the long one as eight, both zero-padded.
    // 0 and 0x7 therefore give "000" and "00000007".
    EXPECT_EQ(PressDataFolder(m), "/media/12345678901");
    m.wMachSerNum = 0;
    m.lMachSerNum = 0x7;
    EXPECT_EQ(PressDataFolder(m), "/media/00000000007");
}

TEST(SpliceTestSteps, PushAndGapStepsStayInsideThePairMoveFields)
{
    EXPECT_EQ(FactPushSteps(250), 82);
    EXPECT_EQ(FactPushSteps(100), 33);
    EXPECT_EQ(FactPushSteps(125), 41);
    // An input far too large is held at 4095, the largest count the move field takes.
    EXPECT_EQ(FactPushSteps(0xFFFFFFFFu), 4095);

    // Target 200; the left end face on each pass, the steps and direction expected.
    const struct {
        int l;
        int steps;
        int dir;
    } passes[] = {{150, 50, 1}, {205, 5, 0}, {195, 5, 1}, {205, 0, 0}};
    // The gap step counts its reversals in this variable across passes, so it must start at zero
    // and stay shared by all four calls.
    int reversals = 0;
    for (int p = 0; p < 4; ++p) {
        // From 150 the face is 50 short and moves forward. At 205 and 195 it is 5 off on alternate
        // sides. The fourth pass, 5 over again, is expected to move nothing while the reversal
        // count ends at 2.
        const LeftGapStep s = FactLeftGapStep(200, passes[p].l, p, reversals, 100);
        EXPECT_EQ(s.iSteps, passes[p].steps) << p;
        EXPECT_EQ(s.bDir, passes[p].dir) << p;
    }
    EXPECT_EQ(reversals, 2);
    // The count is reset so the two single-pass checks start with no reversals recorded.
    reversals = 0;
    EXPECT_EQ(FactLeftGapStep(200, 198, 0, reversals, 100).iSteps, 0) << "below 3 steps";
    // A face 30200 steps from the target is held at the 4095 field limit.
    EXPECT_EQ(FactLeftGapStep(200, -30000, 0, reversals, 5000).iSteps, 4095) << "clamped to the field";
}

TEST(PressAndAlignVerdicts, EvennessAndOffsetJudgements)
{
    const struct {
        std::vector<float> values;   // entry 0 unused
        int last;
        bool uneven;
    } cases[] = {
        {{0, 1.0f, 1.1f, 1.35f}, 3, true},
        {{0, 1.0f, 1.1f, 1.2f}, 3, false},
        {{0, 5.0f, 5.0f, 5.0f, 5.0f}, 4, false},   // a steady offset passes
        {{0, 1.0f, 2.0f}, 2, false},               // two moves are not judged
        {{0, 1.0f, 1.0f, 1.2f}, 3, true},          // 0.2 in single precision lies above 0.2
    };
    // A row is uneven when a step between neighbouring values grows beyond 0.2. With 1.0, 1.1,
    // 1.35 the second step is 0.25, while 1.0, 1.1, 1.2 keeps both steps near 0.1.
    for (const auto& c : cases) EXPECT_EQ(PressTravelUneven(c.values, c.last), c.uneven);
    EXPECT_TRUE(AlignOffsetFails(0.4f));   // the float nearest 0.4 lies above it
    EXPECT_FALSE(AlignOffsetFails(0.39f));
    // These rows keep the count within 1 to 100: true steps it up by one and false steps it down
    // by one. 99 and 0 step up to 100 and 1; 100 and 1 stay where they are.
    EXPECT_EQ(StepFactTestCount(100, true), 100);
    EXPECT_EQ(StepFactTestCount(99, true), 100);
    EXPECT_EQ(StepFactTestCount(1, false), 1);
    EXPECT_EQ(StepFactTestCount(2, false), 1);
    EXPECT_EQ(StepFactTestCount(0, false), 1);
    EXPECT_EQ(StepFactTestCount(0, true), 1);
}

TEST(PressAndAlignVerdicts, NeighbourDifferencesOfTheAlignStepTest)
{
    struct Case {
        const char* name;
        std::function<float(int)> value;
        float avr, max, min, var;
    };
    // Every expected figure is taken over the 49 absolute differences of neighbouring values.
    // Direction is lost, so a falling ramp gives the same figures as a rising one, and the
    // variance divides by 49.
    const Case cases[] = {
        {"an even ramp", [](int i) { return 0.5f * static_cast<float>(i); }, 0.5f, 0.5f, 0.5f, 0.0f},
        {"a falling ramp counts as rising", [](int i) { return -0.25f * static_cast<float>(i); }, 0.25f, 0.25f,
         0.25f, 0.0f},
        // One spike: two differences of 3 among 47 of none.
        {"a spike", [](int i) { return i == 10 ? 3.0f : 0.0f; }, 6.0f / 49, 3.0f, 0.0f,
         static_cast<float>((2 * (3.0 - 6.0 / 49) * (3.0 - 6.0 / 49) + 47 * (6.0 / 49) * (6.0 / 49)) / 49)},
        // The first difference (4) is the largest; 38 of 1 follow, then 10 of none.
        {"the first difference largest",
         [](int i) { return i == 0 ? 5.0f : i < 40 ? static_cast<float>(i % 2) : 1.0f; }, 42.0f / 49, 4.0f, 0.0f,
         static_cast<float>(((4 - 42.0 / 49) * (4 - 42.0 / 49) + 38 * (1 - 42.0 / 49) * (1 - 42.0 / 49) +
                             10 * (42.0 / 49) * (42.0 / 49)) /
                            49)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float data[kAlignStepValues];
        for (int i = 0; i < kAlignStepValues; ++i) data[i] = c.value(i);
        float avr = -1, max = -1, min = -1, var = -1;
        ::testing::internal::CaptureStdout();
        CalDiff(&avr, &max, &min, &var, data);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NEAR(avr, c.avr, 1e-6);
        EXPECT_FLOAT_EQ(max, c.max);
        EXPECT_FLOAT_EQ(min, c.min);
        EXPECT_NEAR(var, c.var, 1e-5);
        char last[128];
        // The expected last line is built with the same format and values, so it matches the
        // printed text exactly.
        std::snprintf(last, sizeof last, "Diff: %6f between Data[48]:%6f and Data[49]:%6f\n",
                      static_cast<double>(std::fabs(data[49] - data[48])), static_cast<double>(data[48]),
                      static_cast<double>(data[49]));
        EXPECT_NE(out.find(last), std::string::npos) << out;
        // Fifty values form 49 pairs, hence one line fewer than kAlignStepValues.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), kAlignStepValues - 1) << "one line a pair";
    }
}

TEST(PressMotorTest, GraphPointsAndHeightSpread)
{
    const struct {
        int penX, penY, column, lastColumn, height, lastHeight;
        int x2, y2;
        bool draw;
    } cases[] = {
        {100, 200, 130, 100, 201, 200, 130, 210, true},
        {100, 200, 130, 100, 195, 200, 130, 150, true},    // 148 drawn at 150
        {100, 400, 130, 100, 202, 200, 130, 415, true},    // 420 drawn at 415
        {790, 200, 830, 790, 200, 200, 830, 200, false},   // off the right edge
        {20, 200, -10, 20, 200, 200, -10, 200, false},     // off the left edge
    };
    for (const auto& c : cases) {
        const PressGraphStep s = NextPressGraphPoint(c.penX, c.penY, c.column, c.lastColumn, c.height, c.lastHeight);
        EXPECT_EQ(s.x2, c.x2);
        EXPECT_EQ(s.y2, c.y2);
        EXPECT_EQ(s.draw, c.draw);
    }
    // A height 1 above the last passes and 2 above fails.
    EXPECT_FALSE(PressHeightFails(201, 200));
    EXPECT_TRUE(PressHeightFails(202, 200));
}

TEST(CalibrationFigures, MarginAndPlausibility)
{
    // Only these two points of the margin are fixed; no formula between them is checked.
    EXPECT_EQ(AimMargin(150.0f), 50);
    EXPECT_EQ(AimMargin(300.0f), 80);
    using arccompensation::CaliPressFiguresPlausible;
    // The rows accept a first figure from 0.02 to 50 and a count from 0 to 100, both ends
    // included. 0.001, 51, a negative value and infinity are refused.
    EXPECT_TRUE(CaliPressFiguresPlausible(1.25f, 8));
    EXPECT_TRUE(CaliPressFiguresPlausible(0.02f, 0));
    EXPECT_TRUE(CaliPressFiguresPlausible(50.0f, 100));
    EXPECT_FALSE(CaliPressFiguresPlausible(0.001f, 8));
    EXPECT_FALSE(CaliPressFiguresPlausible(51.0f, 8));
    EXPECT_FALSE(CaliPressFiguresPlausible(-1.0f, 8));
    EXPECT_FALSE(CaliPressFiguresPlausible(1.0f, 101));
    EXPECT_FALSE(CaliPressFiguresPlausible(1.0f, -1));
    EXPECT_FALSE(CaliPressFiguresPlausible(std::numeric_limits<float>::infinity(), 8));
}

TEST(PressCalibration, ClearanceRoundsEachSampleAndTheMean)
{
    using arccompensation::MeanClearance;
    const struct {
        std::vector<float> lostSteps;
        int clearance;
    } cases[] = {
        {{7.6f, 7.9f, 8.2f}, 8},   // truncated, 7 + 7 + 8 gave 7
        {{7.4f, 7.3f}, 7},
        {{8.0f, 9.0f}, 9},         // a mean of 8.5 rounds up
        {{8.0f, 8.0f, 9.0f}, 8},   // 8.33
        {{0.4f}, 0},
        {{}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MeanClearance(c.lostSteps), c.clearance) << c.lostSteps.size() << " samples";
    }
}

TEST(EnduranceTest, ArcValueArcVerdictAndMoves)
{
    // The four rows fit the input less 10000, never below 100: 10101 gives 101 and 12000 gives
    // 2000.
    EXPECT_EQ(EnduranceArcValue(0), 100);
    EXPECT_EQ(EnduranceArcValue(10100), 100);
    EXPECT_EQ(EnduranceArcValue(10101), 101);
    EXPECT_EQ(EnduranceArcValue(12000), 2000);
    EXPECT_TRUE(EnduranceArcSeen(151, 0, 100, 100));
    EXPECT_FALSE(EnduranceArcSeen(150, 150, 100, 100));
    EXPECT_TRUE(EnduranceArcSeen(0, 1, 100, 0));

    const struct {
        int steps;
        uint16_t first, rest;
    } splits[] = {{6600, 3000, 3600}, {2000, 0, 2000}, {3000, 0, 3000}, {9000, 3000, 4095}, {-5, 0, 0}};
    for (const auto& s : splits) {
        const FocusParts p = SplitFocusMove(s.steps);
        EXPECT_EQ(p.wFirst, s.first) << s.steps;
        EXPECT_EQ(p.wRest, s.rest) << s.steps;
    }
    // Press rub to the maximum (8000) from 100; to the minimum (0) from 3000 at most 2500.
    EXPECT_EQ(PressRubMove(1, 100, 8000, 0).wSteps, 2500);
    EXPECT_EQ(PressRubMove(1, 100, 8000, 0).bDir, 1);
    EXPECT_EQ(PressRubMove(0, 1000, 8000, 0).wSteps, 1000);
    // A motor already beyond its target moves nothing (never a wrapped count).
    EXPECT_EQ(PressRubMove(1, 9000, 8000, 0).wSteps, 0);
    // Each of these first two rows expects 500 steps, and a start of 2500 beyond the 2000 limit
    // gives 0.
    EXPECT_EQ(FocusAlignRubMove(1, -1500, 2000, -2000, 1000).wSteps, 500);
    EXPECT_EQ(FocusAlignRubMove(0, 1500, 2000, -2000, 1000).wSteps, 500);
    EXPECT_EQ(FocusAlignRubMove(0, 2500, 2000, -2000, 1000).wSteps, 0);
    EXPECT_EQ(PressStartMove(-20).bDir, 1);
    EXPECT_EQ(PressStartMove(-20).wSteps, 20);
    EXPECT_EQ(PressStartMove(30000).wSteps, 4095);
    // Both align rows fit a start position 1000 below zero: 1000 steps from 0, and 200 back from
    // -1200.
    EXPECT_EQ(AlignStartMove(0).wSteps, 1000);
    EXPECT_EQ(AlignStartMove(-1200).bDir, 0);
    EXPECT_EQ(AlignStartMove(-1200).wSteps, 200);
    // The focus move covers the gap between the two positions, 1500 - (-400) = 1900.
    EXPECT_EQ(FocusStartMove(1500, -400).wSteps, 1900);
    EXPECT_EQ(FocusStartMove(1500, -400).bDir, 1);
}

// A training table of four classes that one feature each tells apart.
std::unique_ptr<FiberTraining> SeparableTable()
{
    auto t = std::make_unique<FiberTraining>();
    // Zeroing the whole table leaves weights, means and studied marks empty, so only the samples
    // written below matter.
    std::memset(t.get(), 0, sizeof *t);
    for (int view = 0; view < 2; ++view) {
        for (int k = 0; k < kFiberClasses; ++k) {
            for (int n = 0; n < kFiberSamples; ++n) {
                for (int j = 0; j < kFiberFeatures; ++j) {
                    // A multiplicative hash of the indexes gives a fixed, repeatable wobble in
                    // [-0.25, 0.25). This keeps samples from being identical while each class's
                    // own feature stays near 10 and the rest near 0.
                    const uint32_t h = static_cast<uint32_t>(view * 8191 + k * 1031 + n * 97 + j * 13) * 2654435761u;
                    const float wobble = (static_cast<float>((h >> 16) % 1000) / 1000.0f - 0.5f) * 0.5f;
                    t->fSamples[view][k][n][j] = (j == k ? 10.0f : 0.0f) + wobble;
                }
            }
        }
    }
    return t;
}

// The solver takes its matrices from the toolkit's memory.
class FiberTrainingTest : public ::testing::Test {
protected:
    // The solver's matrices come from this memory list, so each test opens it first and releases
    // it after.
    void SetUp() override { InitializeMemoryList(); }
    void TearDown() override { ReleaseMemoryList(); }
};

TEST_F(FiberTrainingTest, TrainedWeightsClassifyEveryStoredSampleAsItsKind)
{
    auto t = SeparableTable();
    ASSERT_EQ(TrainFiberClassifier(*t), 0);
    // The result counts correctly classified samples; every sample of both views must come back as
    // its own class.
    EXPECT_EQ(VerifyFiberTable(*t), 2 * kFiberClasses * kFiberSamples);
    // The class means of the training.
    EXPECT_NEAR(t->dMeans[0][2][2], 10.0, 0.1);
}

TEST_F(FiberTrainingTest, ASingularSolveKeepsTheOldWeights)
{
    auto t = std::make_unique<FiberTraining>();
    std::memset(t.get(), 0, sizeof *t);   // all samples zero: the normal matrix is singular
    for (int view = 0; view < 2; ++view) {
        for (int m = 0; m < kFiberClasses; ++m) {
            // Each weight gets a distinct value, 0.5 + l, so the checks below can tell untouched
            // weights from rewritten ones.
            for (int l = 0; l <= kFiberFeatures; ++l) t->dWeights[view][m][l] = 0.5 + l;
        }
    }
    EXPECT_EQ(TrainFiberClassifier(*t), kFiberStudyNotTrained);
    EXPECT_EQ(t->dWeights[1][3][7], 7.5);
    EXPECT_EQ(t->dWeights[0][0][0], 0.5);
    // A kind outside the table is refused before anything is touched.
    EXPECT_EQ(GetFiberPara(4, 0), -1);
}

TEST_F(FiberTrainingTest, TheBuiltInTestDataFillsBothViewsAndTrainsFourSeparateClasses)
{
    auto t = std::make_unique<FiberTraining>();
    std::memset(t.get(), 0, sizeof *t);
    TestInitXdata(*t);
    for (int view = 0; view < 2; ++view) {
        for (int k = 0; k < kFiberClasses; ++k) {
            for (int n = 0; n < kFiberSamples; ++n) {
                // No sample feature may be left at its zeroed start, in either view.
                for (int j = 0; j < kFiberFeatures; ++j) EXPECT_NE(t->fSamples[view][k][n][j], 0.0f);
            }
        }
    }
    // The data's first values, each within its wobble.
    const float first[] = {-58.059f, 9.091f, -30.399f, 20.945f};
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(t->fSamples[0][0][0][j], first[j], 0.5f);
    // Filling the data marks no class as studied.
    for (uint32_t mark : t->lStudied) EXPECT_EQ(mark, 0u);
    ASSERT_EQ(TrainFiberClassifier(*t), 0);
    EXPECT_EQ(VerifyFiberTable(*t), 2 * kFiberClasses * kFiberSamples);
}

TEST_F(FiberTrainingTest, TheDsStudyThatNoKeyReachesLeavesTheTableAndItsFileAsTheyWere)
{
    namespace fs = std::filesystem;
    // The process id keeps runs that share the temp directory apart.
    const fs::path root = fs::temp_directory_path() / ("ds-study-" + std::to_string(::getpid()));
    fs::create_directories(root / "mnt/usr");
    // Storage paths are resolved under this root, so the table file is written inside the temp
    // tree.
    SetStoreRoot(root.string());
    ASSERT_EQ(InitializeFiberTrainning(), 0);
    auto* t = reinterpret_cast<FiberTraining*>(GetTable_Trainning());
    ASSERT_NE(t, nullptr);
    TestInitXdata(*t);
    // Saving before the snapshot means both the memory table and the stored file start from the
    // same bytes.
    ASSERT_EQ(SetTable_Trainning(), 0);
    std::vector<uint8_t> before(kFiberTrainingBytes);
    std::memcpy(before.data(), t, before.size());

    EXPECT_EQ(mnuDS_Click(), 0);   // the screen stays

    // Both the table in memory and the file must be byte for byte as they were before the click.
    EXPECT_EQ(std::memcmp(before.data(), t, before.size()), 0);
    std::ifstream file(root / "mnt/usr/fiber.bin", std::ios::binary);
    const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, before);
    // The root is cleared before the tree is removed, so later tests do not write into a deleted
    // directory.
    SetStoreRoot("");
    fs::remove_all(root);
}

}  // namespace
