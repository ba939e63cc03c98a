// The identification step of a splice in the automatic type, driven as an operator:
// the factory's automatic mode is the active one, fibres are laid in and SET starts
// the splice. Two different kinds stop it with their code on the error bar; the
// operator gives up (motors stopped) or goes on with the single-mode template.
#include "e2e_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace e2e {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kStepLimit = std::chrono::seconds(90);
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
    Instance inst(SelectAutomaticMode);
    sim::Board& board = inst.board();
    auto saw = [&](const std::string& text) { return inst.FusecoreOutput().find(text) != std::string::npos; };
    auto waitOutput = [&](const std::string& text) { return WaitFor([&] { return saw(text); }, kStepLimit); };
    auto set = [&] { inst.RunJoined(BuildDir() + "/tests/insttool", "send /keycode 0x109"); };

    board.lid(false);
    ASSERT_EQ(board.load_fibre(sim::Side::Left, {c.left}), "");
    ASSERT_EQ(board.load_fibre(sim::Side::Right, {c.right}), "");
    board.speed("motors", 4.0);
    ASSERT_TRUE(inst.StartFusecore());
    ASSERT_TRUE(WaitFor(
        [&] {
            return board.request_log().text().find("ioctl /dev/platkey 0x8008F060") != std::string::npos &&
                   saw("BrightMonitor Over");
        },
        kStartLimit))
        << inst.FusecoreOutput();
    // SET on the workbench until the splice starts (the workbench may still be drawing).
    for (int i = 0; i < 10 && !saw("Splice Start"); ++i) {
        set();
        WaitFor([&] { return saw("Splice Start"); }, std::chrono::seconds(3));
    }
    ASSERT_TRUE(saw("Splice Start")) << inst.FusecoreOutput();

    ASSERT_TRUE(waitOutput(c.stopsAt)) << inst.FusecoreOutput();
    const bool mismatch = std::string(c.stopsAt) == "err:0x10F";
    EXPECT_EQ(saw("Left and Right fiber mismatch;"), mismatch) << inst.FusecoreOutput();
    if (std::string(c.key) == "SET") {
        set();
    } else if (std::string(c.key) == "RESET") {
        board.key("RESET", "tap");
    }
    if (*c.thenSeen != '\0') {
        EXPECT_TRUE(waitOutput(c.thenSeen)) << inst.FusecoreOutput();
    }
    if (c.goesOn) {
        // The splice goes on to the focus with the loaded template; the operator stops it there.
        ASSERT_TRUE(waitOutput("Delay Time AutoIdentify")) << inst.FusecoreOutput();
        ASSERT_TRUE(waitOutput("Delay Time SpliceFocusAdjust")) << inst.FusecoreOutput();
        board.key("RESET", "tap");
    }
    ASSERT_TRUE(WaitFor(
        [&] {
            for (int id = 0; id < 6; ++id) {
                const sim::MotorView m = board.motor(id);
                if (m.running || m.powered) return false;
            }
            return true;
        },
        kStepLimit));
    EXPECT_EQ(saw("Delay Time AutoIdentify"), c.goesOn) << inst.FusecoreOutput();
    EXPECT_FALSE(saw("Delay Time TotalSpliceTime")) << inst.FusecoreOutput();
    EXPECT_FALSE(saw("runtime error")) << inst.FusecoreOutput();
    EXPECT_FALSE(saw("AddressSanitizer")) << inst.FusecoreOutput();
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
