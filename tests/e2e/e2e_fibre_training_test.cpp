// Fibre training on the board, as the factory does it: each of the four kinds the
// classifier knows is laid in and studied on the Fiber Training screen; after the fourth
// the classifier is trained and fiber.bin holds the samples, the marks and the weights;
// RIGHT classifies every stored sample as its own kind; then splices in the automatic
// mode identify each kind laid in with the trained weights.
#include "e2e_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "splice/appfiber.h"
#include "store/appparameter.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kStudyLimit = std::chrono::seconds(240);
constexpr auto kIdentifyLimit = std::chrono::seconds(120);
constexpr int kAutomaticMode = 1;   // the factory's mode made from the automatic template

// The board's kinds in the order of the screen's rows; the row's class is its index.
constexpr const char* kKinds[kFiberClasses] = {"MM", "SM", "NZ", "BI"};

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

void SelectAutomaticMode(ParameterPart& p)
{
    for (int m = 0; m < ParPage::SpliceModeCount; ++m) p.SpliceMode[m].bModeActive = m == kAutomaticMode ? 1 : 0;
}

struct Trainer {
    Instance inst{SelectAutomaticMode};
    sim::Board& board = inst.board();

    std::string Output() const { return inst.FusecoreOutput(); }
    bool WaitOutput(const std::string& what, size_t times, std::chrono::milliseconds limit)
    {
        return WaitFor([&] { return Count(Output(), what) >= times; }, limit);
    }
    void Key(const std::string& name) { ASSERT_EQ(PressKey(board, name), "") << name; }
    void Load(const char* kind)
    {
        board.lid(true);
        const std::string k = std::string("kind=") + kind;
        ASSERT_EQ(board.load_fibre(sim::Side::Left, {k}), "");
        ASSERT_EQ(board.load_fibre(sim::Side::Right, {k}), "");
        board.lid(false);
    }
    // The training file as the instance holds it (zeros when it is missing or short).
    std::unique_ptr<FiberTraining> Table() const
    {
        auto t = std::make_unique<FiberTraining>();
        std::ifstream(inst.root() + "/mnt/usr/fiber.bin", std::ios::binary)
            .read(reinterpret_cast<char*>(t.get()), sizeof(FiberTraining));
        return t;
    }
    bool Studied(int kind) const { return Table()->lStudied[kind] == FIBER_STUDIED_MARK; }
};

TEST(FibreTrainingOnBoard, FourKindsStudiedClassifyTheirSamplesAndAutomaticSplicesIdentifyThem)
{
    Trainer t;
    ASSERT_TRUE(t.inst.StartProgram(BuildDir() + "/tests/screentool", {"frmFactTestFiber"}));
    ASSERT_TRUE(t.WaitOutput("WINDOW frmFactTestFiber", 1, kStartLimit)) << t.Output();
    LcdStill(t.board);

    // Row 1 is focused after the screen's paint; each study leaves the focus where it was.
    for (int kind = 0; kind < kFiberClasses; ++kind) {
        SCOPED_TRACE(kKinds[kind]);
        t.Load(kKinds[kind]);
        if (kind > 0) t.Key("DOWN");
        t.Key("CONFIRM");
        ASSERT_TRUE(WaitFor([&] { return t.Studied(kind); }, kStudyLimit)) << t.Output();
        // The study writes the file before it homes the motors: wait for the caption.
        LcdStill(t.board);
        for (int other = kind + 1; other < kFiberClasses; ++other) EXPECT_FALSE(t.Studied(other));
        const bool last = kind == kFiberClasses - 1;
        EXPECT_EQ(Count(t.Output(), "X CameraPara"), last ? 1u : 0u) << t.Output();
    }
    EXPECT_EQ(SaveShot(t.board, "presstest_training"), "");

    // The file holds 20 + 20 samples of every kind and trained weights for both views.
    const std::unique_ptr<FiberTraining> table = t.Table();
    for (int view = 0; view < 2; ++view) {
        for (int kind = 0; kind < kFiberClasses; ++kind) {
            double energy = 0;
            for (int n = 0; n < kFiberSamples; ++n) {
                for (float c : table->fSamples[view][kind][n]) energy += static_cast<double>(c) * c;
            }
            EXPECT_GT(energy, 0.0) << "view " << view << " kind " << kind;
            double weights = 0;
            for (double w : table->dWeights[view][kind]) weights += std::fabs(w);
            EXPECT_GT(weights, 0.0) << "view " << view << " kind " << kind;
        }
    }

    // RIGHT: every stored sample of both cameras falls in its own class.
    t.Key("RIGHT");
    ASSERT_TRUE(t.WaitOutput("FiberVerify Camera=1,FiberKind=3,No.19,", 1, 120s)) << t.Output();
    const std::string verify = t.Output();
    const std::regex line("FiberVerify Camera=([01]),FiberKind=([0-3]),No.([0-9]+),Test=(-?[0-9]+)");
    int lines = 0, right = 0;
    for (auto it = std::sregex_iterator(verify.begin(), verify.end(), line); it != std::sregex_iterator(); ++it) {
        ++lines;
        if ((*it)[2].str() == (*it)[4].str()) {
            ++right;
        } else {
            ADD_FAILURE() << it->str();
        }
    }
    EXPECT_EQ(lines, 2 * kFiberClasses * kFiberSamples);
    EXPECT_EQ(right, lines);

    // MENU leaves the test screens; the splicer then starts with the trained table.
    t.Key("MENU");
    ASSERT_TRUE(t.WaitOutput("LEFT TO frmFactory", 1, kStartLimit)) << t.Output();
    ::kill(t.inst.LauncherPid(), SIGTERM);
    ASSERT_GE(t.inst.WaitFusecore(kStartLimit), 0) << t.Output();
    ASSERT_TRUE(t.inst.StartFusecore());
    ASSERT_TRUE(t.WaitOutput("BrightMonitor Over", 1, kStartLimit)) << t.Output();
    const std::regex verdict("=========iTypeLeft (-?[0-9]+) iTypeRight (-?[0-9]+)\n");
    for (int kind = 0; kind < kFiberClasses; ++kind) {
        SCOPED_TRACE(kKinds[kind]);
        t.Load(kKinds[kind]);
        const size_t before = Count(t.Output(), "=========iTypeLeft ");
        const size_t templates = Count(t.Output(), "template name:");
        // SET as a key-down word through the "/keycode" queue, until the splice starts.
        const size_t starts = Count(t.Output(), "Splice Start");
        ASSERT_TRUE(WaitFor(
            [&] {
                t.inst.RunJoined(BuildDir() + "/tests/insttool", "send /keycode 0x109");
                return WaitFor([&] { return Count(t.Output(), "Splice Start") > starts; }, 3s);
            },
            kStartLimit))
            << t.Output();
        ASSERT_TRUE(t.WaitOutput("=========iTypeLeft ", before + 1, kIdentifyLimit)) << t.Output();
        ASSERT_TRUE(t.WaitOutput("template name:", templates + 1, 120s)) << t.Output();
        const std::string out = t.Output();
        std::smatch m;
        std::string last;
        for (auto it = std::sregex_iterator(out.begin(), out.end(), verdict); it != std::sregex_iterator(); ++it) {
            last = it->str();
        }
        ASSERT_TRUE(std::regex_search(last, m, verdict)) << out;
        EXPECT_EQ(std::stoi(m[1].str()), kind) << last;
        EXPECT_EQ(std::stoi(m[2].str()), kind) << last;
        // The workbench shows the kinds found before the template is loaded.
        if (kind == kFiberClasses - 1) {
            EXPECT_EQ(SaveShot(t.board, "presstest_training_identified"), "");
        }
        // The operator stops the splice there; the motors come to rest.
        t.board.key("RESET", "tap");
        ASSERT_TRUE(WaitFor(
            [&] {
                for (int id = 0; id < 6; ++id) {
                    const sim::MotorView mv = t.board.motor(id);
                    if (mv.running || mv.powered) return false;
                }
                return true;
            },
            kIdentifyLimit));
    }
}

}  // namespace
}  // namespace e2e
