// A splice whose mode asks for manual alignment, driven as an operator on the
// board: the motor keys move the selected motor while the overlay is up, SET goes
// on with the splice; RESET or an opened lid end it with the motors stopped.
#include "e2e_splice_run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kXAlignId = 1;
constexpr int kYAlignId = 4;
constexpr int kLeftPressId = 2;   // the screen not turned
// Slow enough that a held key can be let go within a few steps.
constexpr double kSlowMotors = 0.05;

// Fibres on the groove axis: the coarse alignment leaves them aligned, so the
// operator's round trip of a motor keeps a good joint.
const std::vector<std::string> kLeft = {"kind=SM"};
const std::vector<std::string> kRight = {"kind=SM"};

struct ManualRun : SpliceRun {
    // The active splice mode asks for manual alignment.
    ManualRun() : SpliceRun([](ParameterPart& p) { p.SpliceMode[0].bAlignType = 0; }) {}

    bool Start()
    {
        Load(kLeft, kRight);
        return SpliceRun::Start();
    }
    // SET on the keypad, as the operator ends the manual alignment.
    void Set() { board.key("SET", "tap"); }

    // Pixels of an arrow's place on the shown overlay that are not clear.
    size_t ArrowPixels(int left)
    {
        const std::vector<uint8_t> fore = board.display().shown_fore_page();
        size_t n = 0;
        for (int y = 255; y < 335; ++y) {
            for (int x = left + 5; x < left + 85; ++x) n += fore[static_cast<size_t>(y) * 800 + x] != 255 ? 1 : 0;
        }
        return n;
    }
    // Both arrows are on the screen.
    bool OverlayUp() { return ArrowPixels(0) > 0 && ArrowPixels(710) > 0; }
    bool OverlayGone() { return ArrowPixels(0) == 0 && ArrowPixels(710) == 0; }
    double Position(int id) { return board.motor(id).position; }
    // Holds a key until the motor has gone beyond the 4-step nudge of a short press
    // in the key's direction, then lets it go: the motors stop and power off.
    bool HoldUntilRun(const char* key, int id, bool up)
    {
        const double start = Position(id);
        board.key(key, "press");
        const bool ran = WaitFor([&] { return up ? Position(id) > start + 8 : Position(id) < start - 8; }, kStepLimit);
        board.key(key, "release");
        return ran && WaitFor([&] { return MotorsStopped(); }, kStepLimit);
    }
};

TEST(ManualAlignment, OperatorMovesTheSelectedMotorThenSetCompletesTheSplice)
{
    ManualRun run;
    ASSERT_TRUE(run.Start()) << run.Output();
    const uintmax_t recordsBefore = run.RecordFileSize();
    ASSERT_TRUE(run.PressSet()) << run.Output();
    ASSERT_TRUE(WaitFor([&] { return run.OverlayUp(); }, kStepLimit)) << run.Output();
    EXPECT_FALSE(run.Saw("Delay Time SpliceAimAdjust"));
    run.board.speed("motors", kSlowMotors);

    // LEFT from the first motor wraps to the Y align, once more to the X align.
    run.board.key("LEFT", "tap");
    run.board.key("LEFT", "tap");
    const double x0 = run.Position(kXAlignId);
    const double y0 = run.Position(kYAlignId);

    // Held UP runs the X align up; held DOWN brings it back.
    ASSERT_TRUE(run.HoldUntilRun("UP", kXAlignId, true)) << run.Output();
    const double raised = run.Position(kXAlignId);
    EXPECT_GT(raised, x0 + 8);
    const double start = run.Position(kXAlignId);
    run.board.key("DOWN", "press");
    ASSERT_TRUE(WaitFor([&] { return run.Position(kXAlignId) <= x0; }, kStepLimit));
    run.board.key("DOWN", "release");
    ASSERT_TRUE(WaitFor([&] { return run.MotorsStopped(); }, kStepLimit));
    EXPECT_LT(run.Position(kXAlignId), start);
    EXPECT_NEAR(run.Position(kXAlignId), x0, 6.0);
    // Only the selected motor moved, and the splice still waits for the operator.
    EXPECT_DOUBLE_EQ(run.Position(kYAlignId), y0);
    EXPECT_TRUE(run.OverlayUp());
    EXPECT_FALSE(run.Saw("Delay Time SpliceAimAdjust"));

    // On the touch screen: the select area picks the next motor (the Y align); a touch
    // on the up arrow nudges it 4 steps up, one on the down arrow 4 steps back.
    const double x1 = run.Position(kXAlignId);
    run.board.touch(400, 430, "tap");
    run.board.touch(45, 295, "press");
    ASSERT_TRUE(WaitFor([&] { return run.Position(kYAlignId) >= y0 + 4; }, kStepLimit)) << run.Output();
    run.board.touch(45, 295, "release");
    ASSERT_TRUE(WaitFor([&] { return run.MotorsStopped(); }, kStepLimit));
    EXPECT_DOUBLE_EQ(run.Position(kYAlignId), y0 + 4);
    run.board.touch(755, 295, "press");
    ASSERT_TRUE(WaitFor([&] { return run.Position(kYAlignId) <= y0; }, kStepLimit)) << run.Output();
    run.board.touch(755, 295, "release");
    ASSERT_TRUE(WaitFor([&] { return run.MotorsStopped(); }, kStepLimit));
    EXPECT_DOUBLE_EQ(run.Position(kYAlignId), y0);
    EXPECT_DOUBLE_EQ(run.Position(kXAlignId), x1);

    // SET: the overlay goes and the splice goes on to its end.
    run.board.speed("motors", 1.0);
    run.Set();
    ASSERT_TRUE(run.WaitOutput("Delay Time SpliceAimAdjust")) << run.Output();
    EXPECT_TRUE(run.OverlayGone());
    ASSERT_TRUE(run.WaitOutput("Delay Time SpliceArc")) << run.Output();
    ASSERT_TRUE(run.WaitOutput("Delay Time TotalSpliceTime")) << run.Output();
    ASSERT_TRUE(WaitFor([&] { return run.RecordFileSize() > recordsBefore; }, kStepLimit)) << run.Output();
    run.Set();
    ASSERT_TRUE(WaitFor([&] { return run.MotorsStopped(); }, kStepLimit));
    EXPECT_EQ(run.board.truth().joint, sim::JointState::Good) << sim::to_string(run.board.truth().joint);
    EXPECT_FALSE(run.Saw("[SpliceAimManual]")) << run.Output();
    EXPECT_FALSE(run.Saw("runtime error")) << run.Output();
    EXPECT_FALSE(run.Saw("AddressSanitizer")) << run.Output();
}

struct AbortCase {
    const char* name;
    void (*abort)(sim::Board&);
};

void PressReset(sim::Board& b) { b.key("RESET", "tap"); }
void OpenLid(sim::Board& b) { b.lid(true); }

class ManualAbort : public testing::TestWithParam<AbortCase> {};

TEST_P(ManualAbort, EndsTheSpliceWithMotorsStopped)
{
    ManualRun run;
    ASSERT_TRUE(run.Start()) << run.Output();
    const uintmax_t recordsBefore = run.RecordFileSize();
    ASSERT_TRUE(run.PressSet()) << run.Output();
    ASSERT_TRUE(WaitFor([&] { return run.OverlayUp(); }, kStepLimit)) << run.Output();

    // The operator is holding UP on the left press motor when the splice is stopped.
    run.board.speed("motors", kSlowMotors);
    const double press0 = run.Position(kLeftPressId);
    run.board.key("UP", "press");
    ASSERT_TRUE(WaitFor([&] { return std::abs(run.Position(kLeftPressId) - press0) > 8; }, kStepLimit))
        << run.Output();
    GetParam().abort(run.board);

    ASSERT_TRUE(run.WaitOutput("[SpliceAimManual][line=")) << run.Output();
    EXPECT_TRUE(run.Saw("[return=2]:ErrorEventProcess")) << run.Output();
    ASSERT_TRUE(WaitFor([&] { return run.MotorsStopped(); }, kStepLimit));
    ASSERT_TRUE(WaitFor([&] { return run.OverlayGone(); }, kStepLimit));
    run.board.key("UP", "release");
    EXPECT_FALSE(run.Saw("Delay Time SpliceAimAdjust")) << run.Output();
    EXPECT_EQ(run.RecordFileSize(), recordsBefore);
    EXPECT_TRUE(run.board.arcs().empty() || run.board.arcs().back().time_ms < 1000);
    EXPECT_EQ(run.board.truth().joint, sim::JointState::None);
}

INSTANTIATE_TEST_SUITE_P(Stops, ManualAbort,
                         testing::Values(AbortCase{"reset", PressReset}, AbortCase{"lid", OpenLid}),
                         [](const testing::TestParamInfo<AbortCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The splice of the maintenance and factory screens, run by a small program in the
// instance in place of the screens.

struct FactoryResult {
    int result = -1;
    int flag = -1;
    double offset = -1;
    int mode = -1;
    int templ = -1;
    int align = -1;
};

struct FactoryRun {
    Instance inst;
    sim::Board& board;
    std::string output;
    FactoryRun() : board(inst.board()) {}

    FactoryResult Splice(int mode, int arcCompensation)
    {
        board.speed("motors", 1.0);
        const std::string cmd = BuildDir() + "/bin/simlaunch --root " + inst.root() + " -- " + BuildDir() +
                                "/tests/factorysplicetool " + std::to_string(mode) + " " +
                                std::to_string(arcCompensation) + " 2>&1";
        output.clear();
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, p)) output += buf;
            ::pclose(p);
        }
        FactoryResult r;
        const size_t at = output.find("RESULT ");
        if (at != std::string::npos) {
            std::sscanf(output.c_str() + at, "RESULT %d FLAG %d OFFSET %lf MODE %d TEMPLATE %d ALIGN %d", &r.result,
                        &r.flag, &r.offset, &r.mode, &r.templ, &r.align);
        }
        return r;
    }
    bool Saw(const std::string& text) const { return output.find(text) != std::string::npos; }
};

TEST(FactorySplice, AlignOnlyStopsAfterTheAlignmentWithTheAxisOffset)
{
    FactoryRun run;
    run.board.lid(false);
    ASSERT_EQ(run.board.load_fibre(sim::Side::Left, {"kind=SM", "offsetx=6", "offsety=-4"}), "");
    ASSERT_EQ(run.board.load_fibre(sim::Side::Right, {"kind=SM", "offsetx=-3", "offsety=5"}), "");
    const FactoryResult r = run.Splice(0, 0);
    ASSERT_EQ(r.result, 0) << run.output;
    // The seventh template, aligned on the cladding.
    EXPECT_EQ(r.templ, 6);
    EXPECT_EQ(r.align, 2);
    EXPECT_GE(r.offset, 0.0);
    EXPECT_LT(r.offset, 1.0);
    // No cleaning arc outside the factory test screens, no fuse arc.
    EXPECT_TRUE(run.board.arcs().empty());
    EXPECT_EQ(run.board.truth().joint, sim::JointState::None);
    EXPECT_FALSE(run.Saw("runtime error")) << run.output;
}

TEST(FactorySplice, FullSpliceOnTheArcCompensationModeClearsItsFlag)
{
    FactoryRun run;
    run.board.lid(false);
    ASSERT_EQ(run.board.load_fibre(sim::Side::Left, {"kind=SM", "offsetx=4", "offsety=-3"}), "");
    ASSERT_EQ(run.board.load_fibre(sim::Side::Right, {"kind=SM", "offsetx=-2", "offsety=3"}), "");
    const FactoryResult r = run.Splice(1, 1);
    ASSERT_EQ(r.result, 0) << run.output << "joint: " << sim::to_string(run.board.truth().joint);
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(r.mode, 5);   // splice mode 5 rather than the factory template
    EXPECT_EQ(r.align, 2);
    EXPECT_EQ(run.board.truth().joint, sim::JointState::Good) << sim::to_string(run.board.truth().joint);
    ASSERT_GE(run.board.arcs().size(), 2u);   // the cleaning arc, then the fuse arc
    EXPECT_FALSE(run.Saw("runtime error")) << run.output;
}

struct FactoryFault {
    const char* name;
    bool fibres;
    std::vector<std::string> left;
    bool lidOpen;
    int mode;
    int expected;
    const char* printed;   // the failure's print, "" when the step returns it unprinted
};

const FactoryFault kFactoryFaults[] = {
    {"no fibre", false, {}, false, 1, 222, ""},
    {"steep cleave", true, {"kind=SM", "angle=4"}, false, 1, 242, "[SpliceFiber][line="},
    {"steep cleave align only", true, {"kind=SM", "angle=4"}, false, 0, 242, "[SpliceFiber][line="},
    {"lid open", true, {"kind=SM"}, true, 1, 2, ""},
};

class FactorySpliceFault : public testing::TestWithParam<FactoryFault> {};

TEST_P(FactorySpliceFault, ReturnsTheFirstFailingStepAndKeepsTheFlag)
{
    const FactoryFault& c = GetParam();
    FactoryRun run;
    run.board.lid(c.lidOpen);
    if (c.fibres) {
        ASSERT_EQ(run.board.load_fibre(sim::Side::Left, c.left), "");
        ASSERT_EQ(run.board.load_fibre(sim::Side::Right, {"kind=SM"}), "");
    }
    const FactoryResult r = run.Splice(c.mode, 1);
    EXPECT_EQ(r.result, c.expected) << run.output;
    EXPECT_EQ(r.flag, 1);   // only a splice through the joint check clears it
    if (*c.printed != '\0') {
        EXPECT_TRUE(run.Saw(c.printed)) << run.output;
    }
    EXPECT_NE(run.board.truth().joint, sim::JointState::Good);
    for (const sim::ArcRecord& arc : run.board.arcs()) EXPECT_LT(arc.time_ms, 1000u);
}

INSTANTIATE_TEST_SUITE_P(Faults, FactorySpliceFault, testing::ValuesIn(kFactoryFaults),
                         [](const testing::TestParamInfo<FactoryFault>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

}  // namespace
}  // namespace e2e
