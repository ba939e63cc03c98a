// The joint defect classifier: the grid size from the core width, the cells and their
// row scatter on the frames, the byte profile helpers, the judgement of the grids and
// the whole classifier on painted joints.
#include "appfiber_fixture.h"

#include "splice/appsplice.h"

#include <cmath>
#include <vector>

namespace fibertest {
namespace {

class JointDefects : public FiberTest {
protected:
    void SetUp() override
    {
        FiberTest::SetUp();
        InitializeSpliceInformation();
        savedSpliceLine_ = splice_line_flag;
        splice_line_flag = 0;
        Options().bBothViewsDefect = 0;
        Info().splCurrMode.bTemplateIndex = 3;
        Info().splCurrMode.bModeIndex = 0;
        sm_mm_flag = 0;
    }
    // The classifier's splice-line query leaves the flag set; other tests rely on it clear.
    void TearDown() override { splice_line_flag = savedSpliceLine_; }
    static APPSPLICE_INFO& Info() { return *GetCurrentInformation(); }
    static void Fill(int camera, int value) { std::memset(Frame(camera), value, kFrameW * kFrameH); }
    static void Block(int camera, int row, int col, int rows, int cols, int value)
    {
        for (int r = row; r < row + rows; ++r) std::memset(Frame(camera) + r * kFrameW + col, value, cols);
    }

private:
    int32_t savedSpliceLine_ = 0;
};

TEST(JointGrid, RowsFollowTheCoreWidth)
{
    const struct {
        float width;
        int rows;
    } cases[] = {
        {30, 8},    // 10, even: 8
        {24, 6},    // 8, even: 6
        {45, 10},   // 15, odd: 12, above 9: 10
        {17, 6},    // 5, odd: 2, at most 5: 6
        {78, 20},   // 26: 24: 22, more than the grid holds
        {120, 20},
    };
    for (const auto& c : cases) EXPECT_EQ(JointGridRows(c.width), c.rows) << c.width;
}

TEST(JointGrid, ByteParabolaFit)
{
    const struct {
        std::vector<uint8_t> samples;
        int half;
        float a, b, c;
    } cases[] = {
        {{10, 20, 10}, 1, 20, 0, -10},
        {{1, 4, 9, 16, 25}, 2, 9, 6, 1},
        {{77}, 0, 77, 0, 0},
    };
    for (const auto& c : cases) {
        float a = 0, b = 0, k = 0;
        FitConicEX(c.samples.data(), c.half, &a, &b, &k);
        EXPECT_NEAR(a, c.a, 1e-4) << c.half;
        EXPECT_NEAR(b, c.b, 1e-4) << c.half;
        EXPECT_NEAR(k, c.c, 1e-4) << c.half;
    }
}

TEST_F(JointDefects, ByteProfileCladEdges)
{
    std::vector<uint8_t> profile(kFrameH, 130);
    for (int r = 180; r <= 300; ++r) profile[r] = 25;
    float up = 0, low = 0;
    ASSERT_EQ(CalCladPeakEX(profile.data(), 0, 69, &up, &low), 0);
    EXPECT_FLOAT_EQ(up, 179);
    EXPECT_FLOAT_EQ(low, 301);
    // The correction divides by the fitted value at the edge: 179 + 52.5 / 260.
    ASSERT_EQ(CalCladPeakEX(profile.data(), 1, 69, &up, &low), 0);
    EXPECT_NEAR(up, 179.2019, 1e-3);
    EXPECT_NEAR(low, 300.7981, 1e-3);

    const struct {
        const char* name;
        int first, last;
        int code;
    } faults[] = {
        {"no shadow", 0, -1, SPLICE_CLAD_EDGE_OUT},
        {"shadow from row 16", 16, 100, SPLICE_CLAD_EDGE_OUT},
        {"shadow to row 465", 300, 465, SPLICE_CLAD_EDGE_OUT},
        {"shadow from row 17 to 464", 17, 463, 0},
    };
    for (const auto& f : faults) {
        std::fill(profile.begin(), profile.end(), 130);
        for (int r = f.first; r <= f.last; ++r) profile[r] = 25;
        Fibre().lFiberErrorFlag = 0;
        EXPECT_EQ(CalCladPeakEX(profile.data(), 1, 69, &up, &low), f.code) << f.name;
        EXPECT_EQ(Fibre().lFiberErrorFlag, f.code) << f.name;
    }
}

TEST_F(JointDefects, ByteColumnMeansAndRefusals)
{
    // Columns 100..102 hold 100, 100 and 102: the mean 100.67 is cut to 100.
    Fill(1, 100);
    Block(1, 0, 102, kFrameH, 1, 102);
    uint8_t* array = nullptr;
    ASSERT_EQ(GetVertBrightArrayEX(1, 100, 3, 1, &array), 0);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array[8], 100);
    EXPECT_EQ(array[471], 100);
    // Blocks of 8 rows: a bright band of 4 rows in the block from row 16 lifts only it.
    Block(1, 16, 100, 4, 3, 200);
    ASSERT_EQ(GetVertBrightArrayEX(1, 100, 3, 8, &array), 0);
    EXPECT_EQ(array[8], 100);
    EXPECT_EQ(array[16], 150);

    const struct {
        uint8_t camera;
        uint16_t column, width, step;
        bool pointer;
    } refused[] = {
        {3, 100, 3, 1, true}, {1, 7, 3, 1, true},   {1, 633, 1, 1, true}, {1, 100, 0, 1, true},
        {1, 600, 33, 1, true}, {1, 100, 3, 0, true}, {1, 100, 3, 465, true}, {1, 100, 3, 1, false},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(GetVertBrightArrayEX(c.camera, c.column, c.width, c.step, c.pointer ? &array : nullptr), -1)
            << int(c.camera) << " " << c.column << " " << c.width << " " << c.step;
    }
}

TEST_F(JointDefects, CellsAndRowScatter)
{
    Fill(1, 200);
    // Row 0 of the grid at (100, 300): cells alternating 100 and 120 (seven of 100).
    for (int k = 0; k < kJointGridCols; ++k) Block(1, 100, 300 + 3 * k, 3, 3, k % 2 == 0 ? 100 : 120);
    int cells[2 * kJointGridCols] = {};
    int scatter[2] = {};
    ASSERT_EQ(GetAreaFiberBright(1, 2, kJointGridCols, cells, 300, 100, scatter, 200), 0);
    EXPECT_EQ(cells[0], 100);
    EXPECT_EQ(cells[1], 120);
    EXPECT_EQ(cells[kJointGridCols], 200);
    // mean 1420 / 13 = 109; squares 7 x 81 + 6 x 121 = 1293; 1293 / 12 = 107; sqrt 10.3.
    EXPECT_EQ(scatter[0], 10);
    EXPECT_EQ(scatter[1], 0);

    // A black cell ends the reading at once; a cell below a fifth of the reference too.
    const struct {
        int value, ref, result;
    } dark[] = {{14, 50, SPLICE_JOINT_FAILED}, {15, 50, 0}, {39, 200, SPLICE_JOINT_FAILED}, {40, 200, 0}};
    for (const auto& d : dark) {
        Fill(1, 200);
        Block(1, 100, 303, 3, 3, d.value);
        std::fill(std::begin(cells), std::end(cells), -1);
        EXPECT_EQ(GetAreaFiberBright(1, 2, kJointGridCols, cells, 300, 100, scatter, d.ref), d.result) << d.value;
        EXPECT_EQ(cells[1], d.value);
        if (d.result != 0) {
            EXPECT_EQ(cells[2], -1) << "cells after the black one stay unread";
        }
    }

    // Grids that do not lie in the picture, and a camera that does not exist.
    EXPECT_EQ(GetAreaFiberBright(3, 2, kJointGridCols, cells, 300, 100, scatter, 200), -1);
    EXPECT_EQ(GetAreaFiberBright(1, 2, kJointGridCols, cells, 602, 100, scatter, 200), -1);
    EXPECT_EQ(GetAreaFiberBrightStd(1, 2, 1, cells, 100, 475), -1);
    EXPECT_EQ(GetAreaFiberBrightStd(2, 2, 1, cells, -1, 100), -1);
    ASSERT_EQ(GetAreaFiberBrightStd(2, 2, 1, cells, 637, 474), 0);
}

// Grids of one uniform core brightness; marks set cells of one or both views dark.
struct GridCase {
    const char* name;
    int rows;
    bool bothViews;
    std::vector<std::array<int, 4>> cells;       // {view mask 1 X / 2 Y / 3 both, row, column, value}
    std::vector<std::array<int, 2>> scatterRows; // {view mask, row}: row scatter above 4
    int result;
    int success;
};

JointGrids MakeGrids(const GridCase& c)
{
    JointGrids g;
    g.rows = c.rows;
    g.ref = 200;
    g.bothViews = c.bothViews;
    for (int r = 0; r < kJointGridRowsMax; ++r) {
        for (int k = 0; k < kJointGridCols; ++k) g.x[r][k] = g.y[r][k] = 200;
    }
    for (const auto& d : c.cells) {
        if (d[0] & 1) g.x[d[1]][d[2]] = d[3];
        if (d[0] & 2) g.y[d[1]][d[2]] = d[3];
    }
    for (const auto& s : c.scatterRows) {
        if (s[0] & 1) g.scatterX[s[1]] = 5;
        if (s[0] & 2) g.scatterY[s[1]] = 5;
    }
    return g;
}

TEST_F(JointDefects, GridJudgement)
{
    const GridCase cases[] = {
        {"clean joint", 8, false, {}, {}, SPLICE_OK, 1},
        {"cells at half the reference are not dark", 8, false, {{3, 2, 2, 100}, {3, 3, 2, 100}}, {}, SPLICE_OK, 1},
        {"one cell dark in X only", 8, false, {{1, 3, 4, 99}}, {}, SPLICE_SMALL_BUBBLE, 1},
        {"one cell dark in X only, both views required", 8, true, {{1, 3, 4, 99}}, {}, SPLICE_OK, 1},
        {"one cell dark in both views", 8, false, {{3, 3, 4, 99}}, {}, SPLICE_OK, 1},
        {"two cells above each other", 8, false, {{3, 3, 4, 99}, {3, 4, 4, 99}}, {}, SPLICE_JOINT_FAILED, 0},
        {"two cells side by side", 8, true, {{3, 3, 4, 99}, {3, 3, 5, 99}}, {}, SPLICE_JOINT_FAILED, 0},
        {"two cells diagonally, upper left", 8, false, {{3, 3, 4, 99}, {3, 4, 5, 99}}, {}, SPLICE_JOINT_FAILED, 0},
        {"two cells diagonally, upper right", 8, false, {{3, 3, 5, 99}, {3, 4, 4, 99}}, {}, SPLICE_OK, 1},
        {"three dark rows in three columns of X: the column sums reach 9", 8, false,
         {{1, 1, 2, 99}, {1, 2, 2, 99}, {1, 3, 2, 99}, {1, 1, 3, 99}, {1, 2, 3, 99}, {1, 3, 3, 99}, {1, 1, 4, 99}, {1, 2, 4, 99}, {1, 3, 4, 99}},
         {}, SPLICE_JOINT_FAILED, 0},
        {"three dark rows in columns 2, 4 and 5 of X: the clean column restarts the sum", 8, false,
         {{1, 1, 2, 99}, {1, 2, 2, 99}, {1, 3, 2, 99}, {1, 1, 4, 99}, {1, 2, 4, 99}, {1, 3, 4, 99}, {1, 1, 5, 99}, {1, 2, 5, 99}, {1, 3, 5, 99}},
         {}, SPLICE_SMALL_BUBBLE, 1},
        {"scatter in 8 rows of both views", 10, false, {},
         {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6}, {3, 7}, {3, 8}}, SPLICE_LINE_VISIBLE, 1},
        {"scatter in 3 rows of both views", 8, false, {}, {{3, 2}, {3, 3}, {3, 4}}, SPLICE_JOINT_FAILED, 0},
        {"scatter in 3 rows of X only", 8, false, {}, {{1, 2}, {1, 3}, {1, 4}}, SPLICE_SMALL_BUBBLE, 1},
        {"scatter in 3 rows of X only, both views required", 8, true, {}, {{1, 2}, {1, 3}, {1, 4}}, SPLICE_OK, 1},
        {"scatter in 3 rows, not consecutive", 8, false, {}, {{3, 1}, {3, 2}, {3, 4}}, SPLICE_OK, 1},
    };
    for (const GridCase& c : cases) {
        JointGrids g = MakeGrids(c);
        splice_line_flag = 0;
        Info().iSpliceSuccessFlag = 1 - c.success;
        if (c.result == SPLICE_LINE_VISIBLE) Info().iSpliceSuccessFlag = 1;
        EXPECT_EQ(JudgeJointGrids(g), c.result) << c.name;
        EXPECT_EQ(Info().iSpliceSuccessFlag, c.success) << c.name;
        if (c.result == SPLICE_LINE_VISIBLE) {
            EXPECT_EQ(splice_line_flag, 1) << c.name;
        }
    }
    // The splice-line templates report the splice line whatever the grids show.
    Info().splCurrMode.bTemplateIndex = 13;
    EXPECT_EQ(JudgeJointGrids(MakeGrids(cases[0])), SPLICE_LINE_VISIBLE);
}

// A fused fibre: the left geometry up to column 320, the right one from there on.
FrameSketch FusedFibre()
{
    FrameSketch f;
    f.left.endface = 320;
    f.right.endface = 321;
    return f;
}

TEST_F(JointDefects, ClassifierOnPaintedJoints)
{
    struct Case {
        const char* name;
        int camerasMarked;   // 1 X, 2 Y, 3 both
        int value;           // grey of the mark
        int rows;            // rows of the 5-column mark on the core band just past the joint
        bool bothViews;
        int result;
    };
    const Case cases[] = {
        {"clean joint", 0, 0, 0, false, SPLICE_OK},
        {"black hole in the core", 3, 5, 5, false, SPLICE_JOINT_FAILED},
        {"dark speck in X only", 1, 60, 5, false, SPLICE_SMALL_BUBBLE},
        {"dark speck in Y only, both views required", 2, 60, 5, true, SPLICE_OK},
        {"dark spot two cells high in both views", 3, 60, 8, false, SPLICE_JOINT_FAILED},
    };
    for (const Case& c : cases) {
        PaintBoth(FusedFibre());
        for (int cam = 1; cam <= 2; ++cam) {
            if (c.camerasMarked & cam) Block(cam, 237, 331, c.rows, 5, c.value);
        }
        for (APPFIBER_GRAPH* g : {&Fibre().graX, &Fibre().graY}) g->infR.fEndfacePos = 320.4f;
        Options().bBothViewsDefect = c.bothViews ? 1 : 0;
        splice_line_flag = 0;
        EXPECT_EQ(ClassifyJointOnFrames(), c.result) << c.name;
        EXPECT_EQ(Info().iSpliceSuccessFlag, c.result == SPLICE_JOINT_FAILED ? 0 : 1) << c.name;
    }
    // A joint so close to the picture's edge that the grid leaves it is not judged.
    PaintBoth(FusedFibre());
    for (APPFIBER_GRAPH* g : {&Fibre().graX, &Fibre().graY}) g->infR.fEndfacePos = 610;
    EXPECT_EQ(ClassifyJointOnFrames(), -1);
}

}  // namespace
}  // namespace fibertest
