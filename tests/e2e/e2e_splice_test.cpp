// A whole automatic splice on the simulated board, driven as an operator: fibres
// laid in, lid closed, SET on the workbench; the splice runs gap, alignment, arc and
// the estimate, appends a record, and its estimate agrees with the joint's true loss.
// Faults end the splice with their code or the abort result, motors stopped.
#include "e2e_splice_run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;

TEST(SpliceEndToEnd, GoodSingleModeFibresSpliceWithTrueLossEstimate)
{
    SpliceRun run;
    run.Load(kGoodLeft, kGoodRight);
    ASSERT_TRUE(run.Start()) << run.Output();
    const uintmax_t recordsBefore = run.RecordFileSize();
    ASSERT_TRUE(run.PressSet()) << run.Output();

    // The status runs gap, alignment, arc and the estimate, in this order.
    ASSERT_TRUE(run.WaitOutput("Delay Time AutoPress")) << run.Output();
    ASSERT_TRUE(run.WaitOutput("Delay Time SplicePressAdjust")) << run.Output();
    ASSERT_TRUE(run.WaitOutput("Delay Time SpliceAimAdjust")) << run.Output();
    ASSERT_TRUE(run.WaitOutput("Delay Time SpliceArc")) << run.Output();
    ASSERT_TRUE(run.WaitOutput("Delay Time TotalSpliceTime")) << run.Output();
    const std::string out = run.Output();
    EXPECT_LT(out.find("Delay Time AutoPress"), out.find("Delay Time SpliceAimAdjust"));
    EXPECT_LT(out.find("Delay Time SpliceAimAdjust"), out.find("Delay Time SpliceArc"));

    // The final wait: SET ends the splice.
    ASSERT_TRUE(WaitFor([&] { return run.RecordFileSize() > recordsBefore; }, kStepLimit)) << run.Output();
    run.Set();
    ASSERT_TRUE(WaitFor([&] { return run.MotorsStopped(); }, kStepLimit));

    const sim::Truth truth = run.board.truth();
    EXPECT_EQ(truth.joint, sim::JointState::Good) << sim::to_string(truth.joint);
    // The estimate as stored (0.01 dB) against the world's true loss.
    std::ifstream in(run.inst.root() + "/mnt/usr/sprecord.bin", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 128u);
    const double estimate = static_cast<uint8_t>(bytes[bytes.size() - 128]) / 100.0;
    std::printf("estimated loss %.2f dB, true loss %.4f dB, difference %.4f dB\n", estimate, truth.loss_db,
                estimate - truth.loss_db);
    EXPECT_NEAR(estimate, truth.loss_db, 0.02);
    EXPECT_FALSE(run.Saw("runtime error")) << run.Output();
    EXPECT_FALSE(run.Saw("AddressSanitizer")) << run.Output();
}

// A fault injected when the splice reaches a step: the step's code on the error bar,
// or the abort result, and the motors left stopped without a record.
struct FaultCase {
    const char* name;
    bool loadFibres;
    std::vector<std::string> left;                   // the left fibre when not the good one
    const char* atOutput;                            // inject when this appears ("" at once)
    void (*inject)(sim::Board&);
    const char* expect;                              // output line of the result
    bool operatorResets;                             // the code waits on the error bar: RESET ends it
};

void OpenLid(sim::Board& b) { b.lid(true); }
void PressReset(sim::Board& b) { b.key("RESET", "tap"); }
void Nothing(sim::Board&) {}

const FaultCase kFaults[] = {
    {"no fibre", false, {}, "", Nothing, "[AutoPress][line=", true},
    {"steep cleave", true, {"kind=SM", "angle=4"}, "", Nothing, "fLeftEndfaceAngle=", true},
    {"core angle", true, {"kind=SM", "tiltx=1.5"}, "", Nothing, "fCoreAngleSum=", true},
    {"lid opened after the gap set", true, {}, "Delay Time SplicePressAdjust", OpenLid, "[return=2]", false},
    {"reset during alignment", true, {}, "coeff_ecctric_compen", PressReset, "[return=2]", false},
    {"lid opened during the fuse arc", true, {}, "fuse arc value=", OpenLid, "[return=2]", false},
};

class SpliceFault : public testing::TestWithParam<FaultCase> {};

TEST_P(SpliceFault, EndsWithItsCodeAndMotorsStopped)
{
    const FaultCase& c = GetParam();
    SpliceRun run;
    if (c.loadFibres) {
        run.Load(c.left.empty() ? kGoodLeft : c.left, kGoodRight);
    } else {
        run.board.lid(false);
    }
    ASSERT_TRUE(run.Start()) << run.Output();
    const uintmax_t recordsBefore = run.RecordFileSize();
    if (*c.atOutput == '\0') c.inject(run.board);
    ASSERT_TRUE(run.PressSet()) << run.Output();
    if (*c.atOutput != '\0') {
        ASSERT_TRUE(run.WaitOutput(c.atOutput)) << run.Output();
        c.inject(run.board);
    }
    ASSERT_TRUE(run.WaitOutput(c.expect)) << run.Output();
    if (std::string(c.name) == "no fibre") {
        EXPECT_TRUE(run.Saw("[return=222]")) << run.Output();
    }
    if (c.operatorResets) {
        run.board.key("RESET", "tap");   // the operator gives up at the error bar
    }
    ASSERT_TRUE(WaitFor([&] { return run.MotorsStopped() && !run.board.world().arc_status().burning; }, kStepLimit));
    EXPECT_FALSE(run.Saw("Delay Time TotalSpliceTime")) << run.Output();
    EXPECT_EQ(run.RecordFileSize(), recordsBefore);
    EXPECT_NE(run.board.truth().joint, sim::JointState::Good);
    // A fuse arc that had started was cut short, not left to burn its time.
    const std::vector<sim::ArcRecord> arcs = run.board.arcs();
    if (!arcs.empty() && arcs.back().time_ms > 1000) {
        EXPECT_TRUE(arcs.back().stopped);
        EXPECT_LT(arcs.back().burned_ms, arcs.back().time_ms);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SpliceFault, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

}  // namespace
}  // namespace e2e
