// The factory service screens that the other-tests page opens, run on the board in
// screentool: the noise test measures the picture noise the board is set to.
#include "e2e_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>

namespace e2e {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kLimit = std::chrono::seconds(30);

struct Service {
    Instance inst;
    sim::Board& board = inst.board();
    bool Start(const std::string& window)
    {
        if (!inst.StartProgram(BuildDir() + "/tests/screentool", {window})) return false;
        return WaitFor(
            [&] {
                return Saw("WINDOW " + window) &&
                       board.request_log().text().find("ioctl /dev/platkey 0x8008F060") != std::string::npos;
            },
            kStartLimit);
    }
    void Key(const char* name)
    {
        ASSERT_EQ(board.key(name, "tap"), "");
        ASSERT_TRUE(WaitFor([&] { return board.keypad_view().queued == 0; }, kLimit)) << name;
    }
    std::string Output() const { return inst.FusecoreOutput(); }
    bool Saw(const std::string& text) const { return Output().find(text) != std::string::npos; }
    void Shot(const std::string& name) { EXPECT_EQ(SaveShot(board, name), "") << name; }
};

TEST(FactoryService, NoiseTestMeasuresThePictureNoiseOfTheBoard)
{
    constexpr double kSigma = 4.0;
    Service s;
    ASSERT_EQ(s.board.set_truth({"noise", "4"}), "");
    ASSERT_TRUE(s.Start("frmFactOtherNoise")) << s.Output();
    LcdStill(s.board);
    // Ten frames of the X camera: nine pair lines and the total.
    s.Key("CONFIRM");
    ASSERT_TRUE(WaitFor([&] { return s.Saw("Total FrmNum:9"); }, kLimit)) << s.Output();
    const std::string out = s.Output();
    EXPECT_NE(out.find("FrmNum:1, Max:"), std::string::npos);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(Total FrmNum:9, MaxAve:(\d+), Ave:([0-9.]+))"))) << out;
    // The mean absolute difference of two independent normal pictures: 2 sigma / sqrt(pi).
    const double expected = 2 * kSigma / std::sqrt(M_PI);
    EXPECT_NEAR(std::stod(m[2]), expected, 0.1 * expected) << out;
    LcdStill(s.board);
    s.Shot("svc_noise");
    // After a run the count is spent: CONFIRM, and UP to 1 and CONFIRM, do nothing;
    // DOWN gives the least count, 2: one pair and its total.
    for (const char* k : {"CONFIRM", "UP", "CONFIRM", "DOWN", "CONFIRM"}) s.Key(k);
    ASSERT_TRUE(WaitFor([&] { return s.Saw("Total FrmNum:1,"); }, kLimit)) << s.Output();
    size_t totals = 0;
    const std::string all = s.Output();
    for (size_t at = all.find("Total FrmNum"); at != std::string::npos; at = all.find("Total FrmNum", at + 1)) ++totals;
    EXPECT_EQ(totals, 2u) << all;
}

}  // namespace
}  // namespace e2e
