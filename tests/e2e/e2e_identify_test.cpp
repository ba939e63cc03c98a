// The identification step of a splice in the automatic type, driven as an operator:
// the factory's automatic mode is the active one, fibres are laid in and SET starts
// the splice. Two different kinds stop it with their code on the error bar; the
// operator gives up (motors stopped) or goes on with the single-mode template.
#include "e2e_splice_run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace e2e {
namespace {

constexpr int kAutomaticMode = 1;   // the factory's mode made from the automatic template

// The active splice mode becomes the automatic one, as the operator's mode choice leaves it.
void SelectAutomaticMode(ParameterPart& p)
{
    for (int m = 0; m < ParPage::SpliceModeCount; ++m) {
        p.SpliceMode[m].bModeActive = m == kAutomaticMode ? 1 : 0;
    }
}

struct IdentifyCase {
    const char* name;
    const char* left;
    const char* right;
    const char* stopsAt;     // output when the identification has decided
    const char* key;         // the operator's answer there: "SET" goes on, "RESET" gives up
    const char* thenSeen;    // output that must follow the answer ("" for none)
    bool goesOn;             // the splice continues past the identification
};

const IdentifyCase kCases[] = {
    {"different kinds, operator gives up", "kind=SM", "kind=MM", "err:0x10F", "RESET", "", false},
    {"different kinds, operator goes on", "kind=MM", "kind=SM", "err:0x10F", "SET",
     "Auto mode, ignore error, use SM-mode default", true},
    {"same kind loads its template", "kind=SM", "kind=SM", "template name:SM bTemplateIndex 2", "", "", true},
};

class IdentifySplice : public testing::TestWithParam<IdentifyCase> {};

TEST_P(IdentifySplice, KindsDecideTheSplice)
{
    const IdentifyCase& c = GetParam();
    SpliceRun run(SelectAutomaticMode);

    run.Load({c.left}, {c.right});
    ASSERT_TRUE(run.Start()) << run.Output();
    ASSERT_TRUE(run.PressSet()) << run.Output();

    ASSERT_TRUE(run.WaitOutput(c.stopsAt)) << run.Output();
    const bool mismatch = std::string(c.stopsAt) == "err:0x10F";
    EXPECT_EQ(run.Saw("Left and Right fiber mismatch;"), mismatch) << run.Output();
    if (std::string(c.key) == "SET") {
        run.Set();
    } else if (std::string(c.key) == "RESET") {
        run.board.key("RESET", "tap");
    }
    if (*c.thenSeen != '\0') {
        EXPECT_TRUE(run.WaitOutput(c.thenSeen)) << run.Output();
    }
    if (c.goesOn) {
        // The splice goes on to the focus with the loaded template; the operator stops it there.
        ASSERT_TRUE(run.WaitOutput("Delay Time AutoIdentify")) << run.Output();
        ASSERT_TRUE(run.WaitOutput("Delay Time SpliceFocusAdjust")) << run.Output();
        run.board.key("RESET", "tap");
    }
    ASSERT_TRUE(WaitFor([&] { return run.MotorsStopped(); }, kStepLimit));
    EXPECT_EQ(run.Saw("Delay Time AutoIdentify"), c.goesOn) << run.Output();
    EXPECT_FALSE(run.Saw("Delay Time TotalSpliceTime")) << run.Output();
    EXPECT_FALSE(run.Saw("runtime error")) << run.Output();
    EXPECT_FALSE(run.Saw("AddressSanitizer")) << run.Output();
}

INSTANTIATE_TEST_SUITE_P(Identify, IdentifySplice, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<IdentifyCase>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p) {
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return n;
                         });

}  // namespace
}  // namespace e2e
