// The factory press, align and splice tests on the board, each in an instance of its
// own so that they run side by side, each screen opened by the screen tool: the motor and
// align tests pass their summaries with good fibres and a stuck press ends its leg as a failure; the
// factory splice test measures the commanded 33-pixel push against the board's true
// press scale and play, writes it to the stick, and the press self-calibration mends the
// next series; the endurance test counts its cycles, dark arcs and camera reloads and
// stops on the CANCEL release with the motors home; the motor calibration prints its
// figures and leaves the focus motors home; the press motor test draws its graph.
#include "e2e_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "store/paratables.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kRunLimit = std::chrono::seconds(420);

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Every value of a "%f" printed after `label`, in order.
std::vector<double> Values(const std::string& text, const std::string& label)
{
    std::vector<double> v;
    const std::regex re(label + "(-?[0-9]+\\.[0-9]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
        v.push_back(std::stod((*it)[1].str()));
    }
    return v;
}

double Mean(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}

struct Bench {
    Instance inst;
    sim::Board& board;
    explicit Bench(const std::function<void(ParameterPart&)>& tune = {}) : inst(tune), board(inst.board()) {}

    std::string Output() const { return inst.FusecoreOutput(); }
    void Key(const std::string& name) { ASSERT_EQ(PressKey(board, name), "") << name; }
    bool Wait(const std::function<bool()>& done, std::chrono::milliseconds limit = kRunLimit)
    {
        return WaitFor(done, limit);
    }
    bool WaitOutput(const std::string& what, size_t times = 1, std::chrono::milliseconds limit = kRunLimit)
    {
        return WaitFor([&] { return Count(Output(), what) >= times; }, limit);
    }
    void Fibres()
    {
        ASSERT_EQ(board.load_fibre(sim::Side::Left, {"kind=SM"}), "");
        ASSERT_EQ(board.load_fibre(sim::Side::Right, {"kind=SM"}), "");
        board.lid(false);
    }
    // A screen of this build that no page of it opens yet, run by the screen tool.
    void OpenWindow(const std::string& window)
    {
        ASSERT_TRUE(inst.StartProgram(BuildDir() + "/tests/screentool", {window}));
        ASSERT_TRUE(WaitOutput("WINDOW " + window, 1, kStartLimit)) << Output();
        LcdStill(board);
    }
    std::string State() { return board.state_json(); }
    // A motor's position in the board's state, or a value no motor has.
    double Position(const std::string& motor)
    {
        std::smatch m;
        const std::string s = State();
        if (!std::regex_search(s, m, std::regex("\"name\":\"" + motor + "\",\"position\":(-?[0-9.]+)"))) return 1e9;
        return std::stod(m[1].str());
    }
    bool Idle() { return State().find("\"running\":true") == std::string::npos; }
};

// The motor test's run has ended in this output: with its summary, or with an abort line
// ("Test press fail", "Test align fail", "Test press in SpliceFiber fail").
bool RunEnded(const std::string& output)
{
    return output.find("Press fail L = ") != std::string::npos || output.find("Test align fail") != std::string::npos ||
           output.find("Test press fail") != std::string::npos ||
           output.find("Test press in SpliceFiber fail") != std::string::npos;
}

TEST(FactoryPressOnBoard, MotorTestPassesAndAStuckPressEndsItsLegAsAFailure)
{
    Bench b;
    b.Fibres();
    b.OpenWindow("frmFactTestAll");
    b.Key("DOWN");   // one cycle
    b.Key("CONFIRM");
    // The run's end: its summary, or an abort after which no summary comes.
    ASSERT_TRUE(b.Wait([&] { return RunEnded(b.Output()); })) << b.Output();
    const std::string out = b.Output();
    ASSERT_NE(out.find("Press fail L = "), std::string::npos) << "the run ended without its summary:\n" << out;
    EXPECT_NE(out.find("Test count : 1"), std::string::npos);
    EXPECT_NE(out.find("Press test : success = 1, fail = 0"), std::string::npos) << out;
    EXPECT_NE(out.find("Align test : success = 1, fail = 0"), std::string::npos) << out;
    EXPECT_EQ(Count(out, "End of Test"), 1u);
    LcdStill(b.board);
    EXPECT_EQ(SaveShot(b.board, "presstest_motor"), "");

    // The left press sticks once its fibre is in view: its legs stop and count a failure.
    b.Key("UP");
    b.Key("CONFIRM");
    ASSERT_TRUE(b.WaitOutput("PressToVisionArea(L):", Count(out, "PressToVisionArea(L):") + 1)) << b.Output();
    ASSERT_EQ(b.board.fault({"motor-stuck", "lpress"}), "");
    ASSERT_TRUE(b.WaitOutput("travel stopped")) << b.Output();
    // The run ends by itself: a summary with the failure, or an abort line; never a hang.
    ASSERT_TRUE(b.Wait([&] { return RunEnded(b.Output().substr(out.size())); })) << b.Output();
    const std::string after = b.Output();
    if (Count(after, "Press fail L = ") >= 2) {
        EXPECT_NE(after.find("Press fail L = 1"), std::string::npos) << after;
    }
    b.board.fault({"clear"});
    LcdStill(b.board);
    EXPECT_EQ(SaveShot(b.board, "presstest_motor_stuck"), "");
}

TEST(FactoryPressOnBoard, AlignTestPassesItsSummary)
{
    Bench b;
    b.Fibres();
    b.OpenWindow("frmFactTestAlign");
    for (int i = 0; i < 8; ++i) b.Key("DOWN");   // two splices
    b.Key("CONFIRM");
    ASSERT_TRUE(b.WaitOutput("Align test : success = ")) << b.Output();
    EXPECT_NE(b.Output().find("Test count : 2"), std::string::npos) << b.Output();
    EXPECT_NE(b.Output().find("Align test : success = 2, fail = 0"), std::string::npos) << b.Output();
    LcdStill(b.board);
    EXPECT_EQ(SaveShot(b.board, "presstest_align"), "");
}

// The board's left press truly 1.25 steps a pixel with 8 steps of play.
void PressTruth(sim::Board& board)
{
    ASSERT_EQ(board.set_truth({"press-scale", "lpress", "forward", "1.25"}), "");
    ASSERT_EQ(board.set_truth({"press-scale", "lpress", "backward", "1.25"}), "");
    ASSERT_EQ(board.set_truth({"backlash", "lpress", "8"}), "");
}

// A series of test splices on the splice test screen: SET at each one's pause after the
// first gap set; CANCEL after the last ends the series (in the wait between splices, or
// at the next pause). The distances measured, from the press data file's lines.
std::vector<double> Series(Bench& b, int splices)
{
    const size_t pauses = Count(b.Output(), "Delay Time SplicePressAdjust");
    const size_t done = Count(b.Output(), "synPressData done!");
    b.Key("SET");
    for (int i = 1; i <= splices; ++i) {
        if (!b.WaitOutput("Delay Time SplicePressAdjust", pauses + static_cast<size_t>(i))) return {};
        b.Key("SET");
        if (!b.WaitOutput("synPressData done!", done + static_cast<size_t>(i))) return {};
    }
    b.Key("CANCEL");
    LcdStill(b.board);
    std::vector<double> d = Values(b.Output(), "wlen = [0-9]+, data = ");
    if (d.size() > static_cast<size_t>(splices)) d.erase(d.begin(), d.end() - splices);
    return d;
}

void Serial(ParameterPart& part)
{
    part.MachineParameter.wMachSerNum = 0x123;
    part.MachineParameter.lMachSerNum = 0x45678901;
}

TEST(FactoryPressOnBoard, SpliceTestMeasuresThePushAndTheSelfCalibrationMendsIt)
{
    // The table's left coefficient 1.00 and clearance 5.
    Bench b([](ParameterPart& part) {
        part.MotorPar.lTransCoef[5] = 100;
        part.MotorPar.lLPressCl = 5;
        Serial(part);
    });
    PressTruth(b.board);
    ASSERT_EQ(b.board.usb(true), "");
    b.Fibres();
    b.OpenWindow("frmFactSpliceTest");
    const std::vector<double> first = Series(b, 2);
    ASSERT_EQ(first.size(), 2u) << b.Output();
    EXPECT_NEAR(Mean(first), 26.4, 1.0) << b.Output();
    EXPECT_EQ(SaveShot(b.board, "presstest_splice"), "");
    const fs::path file = fs::path(b.inst.root()) / "sim/stick/12345678901/33_pressData.txt";
    std::ifstream lines(file);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) ++n;
    EXPECT_EQ(n, 2) << file;
    for (const char* name : {"LeftEndfaceAngle.txt", "RightEndfaceAngle.txt", "EndfaceAngleSum.txt",
                             "CoreAngleSum.txt", "AxisCoreOffset.txt"}) {
        EXPECT_TRUE(fs::exists(file.parent_path() / name)) << name;
    }

    // The self-calibration, by a program of its own in the instance.
    const std::string cali = b.inst.RunJoined(BuildDir() + "/tests/presscalitool", "");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(cali, m, std::regex("RESULT (-?[0-9]+) LONG0 (-?[0-9]+) LONG1 (-?[0-9]+) "
                                                      "LONG7 (-?[0-9]+) LONG9 (-?[0-9]+)")))
        << cali;
    EXPECT_EQ(m[1].str(), "0") << cali;
    const int coefficient = std::stoi(m[4].str());
    const int clearance = std::stoi(m[2].str());
    std::printf("short series %.3f px; calibrated LONG7 %d LONG0 %d\n", Mean(first), coefficient, clearance);
    EXPECT_NEAR(coefficient, 125, 3);
    EXPECT_EQ(clearance, 8);   // the true backlash, each sample and the mean rounded

    // The next series, on a splicer that starts with the calibrated table.
    Bench next([&](ParameterPart& part) {
        part.MotorPar.lTransCoef[5] = coefficient;
        part.MotorPar.lLPressCl = clearance;
        Serial(part);
    });
    PressTruth(next.board);
    ASSERT_EQ(next.board.usb(true), "");
    next.Fibres();
    next.OpenWindow("frmFactSpliceTest");
    const std::vector<double> second = Series(next, 2);
    ASSERT_EQ(second.size(), 2u) << next.Output();
    // The push runs whole steps: 41 at 1.25 steps a pixel is 32.8 px, the nearest to 33
    // (40 would be 32.0, 42 33.6); the measurement adds about a tenth of a pixel.
    std::printf("calibrated series %.3f px\n", Mean(second));
    EXPECT_NE(next.Output().find("left motor compensation run 33.000000 pixs, 41 steps"), std::string::npos);
    EXPECT_NEAR(Mean(second), 33.0, 0.5) << next.Output();
    EXPECT_EQ(SaveShot(next.board, "presstest_splice_calibrated"), "");
}

TEST(FactoryPressOnBoard, EnduranceCountsDarkArcsAndReloadsAndStopsOnTheCancelRelease)
{
    Bench b;
    b.Fibres();
    ASSERT_EQ(b.board.speed("motors", 4.0), "");
    ASSERT_EQ(b.board.fault({"arc-dark"}), "");
    ASSERT_EQ(b.board.fault({"camera-registers", "x"}), "");
    b.OpenWindow("frmFactOtherEndurance");
    ASSERT_TRUE(b.Wait([&] { return b.Idle(); }, 60s));
    const double home = b.Position("lpress");
    const size_t arcs = b.board.arcs().size();
    b.Key("CONFIRM");
    ASSERT_TRUE(b.WaitOutput("Total : 2.")) << b.Output();
    const std::string out = b.Output();
    EXPECT_NE(out.find("NoArc : 1 X/YRst : 1 0"), std::string::npos) << out;
    EXPECT_NE(out.find("NoArc : 2 X/YRst : 2 0"), std::string::npos) << out;
    EXPECT_GE(b.board.arcs().size(), arcs + 2);
    EXPECT_EQ(b.board.arcs().back().time_ms, 2000u);
    EXPECT_FALSE(b.board.arcs().back().lid_open);
    EXPECT_EQ(SaveShot(b.board, "presstest_endurance"), "");
    b.Key("CANCEL");   // the release stops the run; the motors go home
    ASSERT_TRUE(b.WaitOutput("Stop", 1, 60s)) << b.Output();
    EXPECT_EQ(SaveShot(b.board, "presstest_endurance_stop"), "");
    ASSERT_TRUE(b.Wait([&] { return b.Idle() && std::fabs(b.Position("lpress") - home) < 0.5; }, 60s)) << b.State();
    const size_t after = b.board.arcs().size();
    EXPECT_FALSE(b.Wait([&] { return b.board.arcs().size() > after; }, 8s)) << "arcs after the stop";
}

TEST(FactoryPressOnBoard, MotorCalibrationPrintsItsFiguresAndTheFocusTestEndsAtHome)
{
    Bench b;
    b.Fibres();
    // Opened by the screen tool: list keys held under load may step two rows.
    b.OpenWindow("frmFactTestCali");
    ASSERT_TRUE(b.Wait([&] { return b.Idle(); }, 60s));
    // The test ends at the factory homes of the table, wherever the screen found the motors.
    E2promImage image{};
    std::ifstream(b.inst.root() + "/sim/eeprom.bin", std::ios::binary)
        .read(reinterpret_cast<char*>(&image), sizeof(image));
    const double homeX = image.Parameter[0].MotorDis.lXFocusHome - 10000;
    const double homeY = image.Parameter[0].MotorDis.lYFocusHome - 10000;
    b.Key("RIGHT");   // Focus Motor
    b.Key("CONFIRM");
    ASSERT_TRUE(b.WaitOutput("Start Test Y Focus")) << b.Output();
    ASSERT_TRUE(b.Wait([&] { return Count(b.Output(), "\nY0,") >= 6 && b.Idle(); })) << b.Output();
    const std::string out = b.Output();
    size_t x = 0, y = 0;
    for (int run = 0; run < 4; ++run) {
        x += Count(out, "\nx" + std::to_string(run) + ",");
        y += Count(out, "\nY" + std::to_string(run) + ",");
    }
    EXPECT_EQ(x, 24u);
    EXPECT_EQ(y, 24u);
    // Both focus motors back at their factory home.
    ASSERT_TRUE(b.Wait([&] {
        return b.Idle() && std::fabs(b.Position("xfocus") - homeX) < 0.5 && std::fabs(b.Position("yfocus") - homeY) < 0.5;
    }, 60s)) << b.State();
}

TEST(FactoryPressOnBoard, PressMotorTestDrawsItsGraphAndJudgesTheSpread)
{
    Bench b;
    b.Fibres();
    b.OpenWindow("frmFactTestPress");
    const std::vector<uint8_t> before = LcdStill(b.board);
    b.Key("CONFIRM");
    // The graph of the first left travel, before the right travel clears it.
    ASSERT_TRUE(b.WaitOutput("X1 ", 6)) << b.Output();
    const int graph[4] = {90, 150, 720, 415};
    EXPECT_GT(LcdChanged(before, b.board.compose_lcd(), graph), 0.0005) << "no graph";
    EXPECT_EQ(SaveShot(b.board, "presstest_graph"), "");
    ASSERT_TRUE(b.WaitOutput("Press test : ")) << b.Output();
    const std::string out = b.Output();
    EXPECT_EQ(Count(out, "L-press :max "), 2u);
    EXPECT_EQ(Count(out, "R-press:max "), 2u);
    EXPECT_NE(out.find("Press test : success! "), std::string::npos) << out;
}

}  // namespace
}  // namespace e2e
