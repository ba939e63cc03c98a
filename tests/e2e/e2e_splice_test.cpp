// A whole automatic splice on the simulated board, driven as an operator: fibres
// laid in, lid closed, SET on the workbench; the splice runs gap, alignment, arc and
// the estimate, appends a record, and its estimate agrees with the joint's true loss.
// Faults end the splice with their code or the abort result, motors stopped and the
// heater let go.
#include "e2e_operator.h"

#include "core/appdevice.h"
#include "screens/factory/factsequence.h"
#include "splice/appfiber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The arc value label of the workbench: x0, y0, x1, y1.
constexpr int kArcValueBox[4] = {210, 40, 800, 72};
// Where the bottom bar shows the end-face angle sum, and its green.
constexpr int kAngleSumBox[4] = {380, 448, 421, 480};
constexpr uint8_t kGreen[3] = {20, 190, 70};
constexpr uint8_t kWhite[3] = {255, 255, 255};

// Pixels of the colour in a box of an LCD picture.
int Pixels(const std::vector<uint8_t>& lcd, const int (&box)[4], const uint8_t (&rgb)[3])
{
    int n = 0;
    for (int y = box[1]; y < box[3]; ++y) {
        for (int x = box[0]; x < box[2]; ++x) {
            const size_t at = (static_cast<size_t>(y) * 800 + static_cast<size_t>(x)) * 3;
            n += lcd[at] == rgb[0] && lcd[at + 1] == rgb[1] && lcd[at + 2] == rgb[2] ? 1 : 0;
        }
    }
    return n;
}

// Pixels of a box that have the colour in one picture and not in the other.
int PixelsChanged(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const int (&box)[4],
                  const uint8_t (&rgb)[3])
{
    int n = 0;
    for (int y = box[1]; y < box[3]; ++y) {
        for (int x = box[0]; x < box[2]; ++x) {
            const size_t at = (static_cast<size_t>(y) * 800 + static_cast<size_t>(x)) * 3;
            const bool inA = a[at] == rgb[0] && a[at + 1] == rgb[1] && a[at + 2] == rgb[2];
            const bool inB = b[at] == rgb[0] && b[at + 1] == rgb[1] && b[at + 2] == rgb[2];
            n += inA != inB ? 1 : 0;
        }
    }
    return n;
}

// The splice option page of the factory ring: row 6 switches the arc value display on
// (nothing is saved); RESET leaves for the workbench.
void DisplayArcValues(Operator& op)
{
    op.Key("MENU");
    for (uint8_t key : kFactoryEntrySequence) op.Key(KeyName(key));
    for (int i = 0; i < 7; ++i) op.Key("RIGHT");
    op.Keys({"UP", "UP", "UP", "RIGHT"});
    op.Key("RESET");
}

TEST(SpliceEndToEnd, GoodSingleModeFibresSpliceWithTrueLossEstimate)
{
    Operator run;
    // A clock that passes a minute soon after the splice reaches its final wait.
    ASSERT_EQ(run.board.set_clock("2026-03-02", "10:14:30"), "");
    // The right fibre laid 125 px deeper than the left: its face comes into view 50 ms of
    // travel after the left one, at another moment between the feed's polls, so that a
    // feed polled every 66 ms or more slowly leaves one of the presses late, whatever the
    // moment of its first poll.
    std::vector<std::string> left = kGoodLeft;
    std::vector<std::string> right = kGoodRight;
    left.push_back("load=1800");
    right.push_back("load=1925");
    run.Load(left, right);
    ASSERT_TRUE(run.Start()) << run.Output();
    // With the arc values on, the workbench shows the arc value label and the splice the
    // end-face angle sum in green.
    run.Settle();
    ASSERT_NO_FATAL_FAILURE(DisplayArcValues(run));
    const std::vector<uint8_t> labelBefore = run.Settle();
    run.Shot("splice_arc_values");
    EXPECT_GT(Pixels(labelBefore, kArcValueBox, kWhite), 50) << "no arc value label";
    const uintmax_t recordsBefore = run.RecordFileSize();
    // Where each press brings its fibre's face into view, and the stops the presses made so far.
    struct Feed {
        sim::Side side;
        int press;
        std::optional<double> in;
        size_t stopsBefore;
    } feeds[] = {{sim::Side::Left, 2, {}, 0}, {sim::Side::Right, 5, {}, 0}};
    for (Feed& f : feeds) {
        f.in = run.board.world().press_at_view(f.side);
        ASSERT_TRUE(f.in.has_value()) << "the fibre is in view before the feed";
        f.stopsBefore = run.board.motors().stops(f.press).size();
    }
    ASSERT_TRUE(run.PressSet()) << run.Output();
    // The feed stops each press within a poll of its fibre showing: no further past the place
    // where the face came into view than the board lets a press go for a feed that stops it as
    // soon as a look finds its fibre, and a pixel for the feed's own moments.
    for (const Feed& f : feeds) {
        ASSERT_TRUE(WaitFor([&] { return run.board.motors().stops(f.press).size() > f.stopsBefore; }, kStepLimit))
            << "the feed did not stop press " << f.press << "\n" << run.Output();
        const double past = run.board.motors().stops(f.press)[f.stopsBefore] - *f.in;
        std::printf("press %d stopped %.1f px past the place its fibre came into view\n", f.press, past);
        EXPECT_GE(past, 0) << "press " << f.press;
        ASSERT_LE(past, sim::kFeedMostPastPx + 1.0) << "press " << f.press;
    }
    bool angleSumShown = false;
    ASSERT_TRUE(WaitFor(
        [&] {
            angleSumShown = angleSumShown || Pixels(run.board.compose_lcd(), kAngleSumBox, kGreen) > 10;
            return angleSumShown || run.Saw("Delay Time TotalSpliceTime");
        },
        kStepLimit));
    EXPECT_TRUE(angleSumShown) << "no end-face angle sum in the bottom bar";

    // The status runs gap, alignment, arc and the estimate, in this order.
    ASSERT_TRUE(run.WaitOutput("Delay Time AutoPress")) << run.Output();
    ASSERT_TRUE(run.WaitOutput("Delay Time SplicePressAdjust")) << run.Output();
    ASSERT_TRUE(run.WaitOutput("Delay Time SpliceAimAdjust")) << run.Output();
    ASSERT_TRUE(run.WaitOutput("Delay Time SpliceArc")) << run.Output();
    ASSERT_TRUE(run.WaitOutput("Delay Time TotalSpliceTime")) << run.Output();
    const std::string out = run.Output();
    EXPECT_LT(out.find("Delay Time AutoPress"), out.find("Delay Time SpliceAimAdjust"));
    EXPECT_LT(out.find("Delay Time SpliceAimAdjust"), out.find("Delay Time SpliceArc"));

    // The final wait keeps the status line alive: the workbench's clock label moves
    // on at the next minute (it is redrawn every 15 s). SET ends the splice.
    ASSERT_TRUE(WaitFor([&] { return run.RecordFileSize() > recordsBefore; }, kStepLimit)) << run.Output();
    const auto clockLabel = [&] { return ForeBox(run.board, 562, 634, 0, 31); };
    const std::vector<uint8_t> clockBefore = clockLabel();
    const int second = run.board.rtc().now().tm_sec;
    std::printf("final wait from second %d of the minute\n", second);
    EXPECT_TRUE(WaitFor([&] { return clockLabel() != clockBefore; }, std::chrono::seconds(60 - second + 20)))
        << "the clock stood still in the final wait";
    run.Set();
    ASSERT_TRUE(WaitFor([&] { return run.MotorsStopped(); }, kStepLimit));
    // The completed splice rebuilt the arc value label with its values.
    EXPECT_TRUE(WaitFor([&] { return PixelsChanged(labelBefore, run.board.compose_lcd(), kArcValueBox, kWhite) > 10; },
                        std::chrono::seconds(30)))
        << "the arc value label was not refreshed";
    run.Shot("splice_arc_values_after");

    const sim::Truth truth = run.board.truth();
    EXPECT_EQ(truth.joint, sim::JointState::Good) << sim::to_string(truth.joint);
    // The estimate as stored against the world's true loss.
    std::ifstream in(run.inst.root() + "/mnt/usr/sprecord.bin", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 128u);
    const double estimate = static_cast<uint8_t>(bytes[bytes.size() - 128]) / 100.0;
    std::printf("estimated loss %.2f dB, true loss %.4f dB, difference %.4f dB\n", estimate, truth.loss_db,
                estimate - truth.loss_db);
    // Within 0.03 dB, as for every joint whose cause the estimate weighs: the record keeps
    // whole hundredths, and the estimate's shaping of small losses turns a tenth of a pixel
    // of the joint's offset into one of them (0.01 or 0.02 dB here against a few thousandths).
    EXPECT_NEAR(estimate, truth.loss_db, 0.03);

    // The coarse alignment re-centred the camera windows on the aligned fibres: the stored
    // vertical offsets put the shadow centres it found on window row 133.
    const std::regex centresLine(R"(wCenterX = (\d+), wCenterY = (\d+)\nfBright)");
    std::smatch centres;
    ASSERT_TRUE(std::regex_search(out, centres, centresLine)) << out;
    const int offsetX = std::stoi(centres[1].str()) - 133;
    const int offsetY = std::stoi(centres[2].str()) - 133;
    const std::unique_ptr<ParameterPart> part = run.Eeprom();
    EXPECT_TRUE(std::any_of(std::begin(part->UserInfoSlot), std::end(part->UserInfoSlot), [&](const UserInfo& u) {
        return u.lXOffsetV == offsetX && u.lYOffsetV == offsetY;
    })) << offsetX << "," << offsetY;

    // The splice waits in the first slot of the 4G link's resend ring, with the record's estimate.
    const std::string report = run.ResendFile("resend_00.json");
    EXPECT_NE(report.find("\"fiber_1\":{\"err\":0,"), std::string::npos) << report;
    const size_t loss = report.find("\"loss\":");
    ASSERT_NE(loss, std::string::npos) << report;
    EXPECT_NEAR(std::strtod(report.c_str() + loss + 7, nullptr), estimate, 0.01) << report;
    EXPECT_EQ(run.ResendFile("cycleQueueIndex.json"), "{\"front\":1,\"rear\":0,\"curUsed\":1}");
    // On a full battery behind the adapter the report carries the full level.
    EXPECT_NE(report.find("\"battery\":100,"), std::string::npos) << report;
    // A start and a good splice put nothing of fusecore's on the console.
    EXPECT_EQ(ConsoleShown(run.Output()), "");
    EXPECT_FALSE(run.Saw("runtime error")) << run.Output();
    EXPECT_FALSE(run.Saw("AddressSanitizer")) << run.Output();
}

// A fault injected when the splice reaches a step: the step's code on the error bar
// (RESET there ends the splice), or the abort result without an error bar; either way the
// motors stopped and powered off, the heater let go and no record.
struct FaultCase {
    const char* name;
    std::vector<std::string> left;          // {}: the good fibre; {"none"}: no fibre
    std::vector<std::string> right;
    const char* atOutput;                   // inject when this appears ("": before SET)
    void (*inject)(sim::Board&);
    int code;                               // the error bar's code, or SPLICE_ABORTED
    const char* unfinished = "";            // the step's end line: the fault cut the step itself short
    void (*tune)(ParameterPart&) = nullptr; // parameters of the instance
    double motors = 1.0;                    // the board's motor speed
    const char* waitShot = nullptr;         // CANCEL first: the wait after it, watched and saved
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kNone = {"none"};

void OpenLid(sim::Board& b) { b.lid(true); }
void PressReset(sim::Board& b) { b.key("RESET", "tap"); }
void Nothing(sim::Board&) {}
void RefuseLeftPress(sim::Board& b) { b.fault({"motor-refuse", "lpress"}); }
void RefuseRightPress(sim::Board& b) { b.fault({"motor-refuse", "rpress"}); }
void DarkArc(sim::Board& b) { b.fault({"arc-dark"}); }
// A fibre laid in so far that its end face shows with the press motor at home (after
// the start-up brightness check, which waits for an empty view).
void LeftInView(sim::Board& b) { b.load_fibre(sim::Side::Left, {"kind=SM", "load=250"}); }
void RightInView(sim::Board& b) { b.load_fibre(sim::Side::Right, {"kind=SM", "load=250"}); }

// Waits until the board is in the given state, then opens the lid or presses RESET.
bool PressMoving(sim::Board& b) { return b.motor(2).running || b.motor(5).running; }
bool ArcBurning(sim::Board& b) { return b.world().arc_status().burning; }
template <bool (*Ready)(sim::Board&), void (*Act)(sim::Board&)>
void When(sim::Board& b)
{
    WaitFor([&] { return Ready(b); }, kStepLimit);
    Act(b);
}

// Motors slow enough that the feed (under a second at full speed) is still running when
// the test, however late it is scheduled, has seen the presses move and acts.
constexpr double kSlowFeed = 0.1;

// A cleaning arc long enough to be caught burning however late the test looks; the
// lid or RESET cuts it short.
void LongCleaningArc(ParameterPart& p)
{
    for (APPSPLICE& m : p.SpliceTemp) m.arcClearArc.wTimeCount = 30000;
    for (APPSPLICE& m : p.SpliceMode) m.arcClearArc.wTimeCount = 30000;
}

std::vector<std::string> Good(std::vector<std::string> extra)
{
    std::vector<std::string> d = {"kind=SM"};
    d.insert(d.end(), extra.begin(), extra.end());
    return d;
}

const FaultCase kFaults[] = {
    // Feed into view.
    {"no fibre", kNone, kNone, "", Nothing, SPLICE_NO_FIBER},
    {"left fibre already in view", {}, {}, "", LeftInView, SPLICE_LEFT_PLACE},
    {"right fibre already in view", {}, {}, "", RightInView, SPLICE_RIGHT_PLACE},
    {"left press refused", {}, {}, "", RefuseLeftPress, SPLICE_PRESS_REFUSED},
    {"right press refused", {}, {}, "", RefuseRightPress, SPLICE_PRESS_REFUSED},
    {"left press refused as the fibres come", {}, {}, "Delay Time BacktrackAllMotor", When<PressMoving, RefuseLeftPress>,
     SPLICE_PRESS_REFUSED, "Delay Time AutoPress", nullptr, kSlowFeed},
    {"lid opened during the feed", {}, {}, "Delay Time BacktrackAllMotor", When<PressMoving, OpenLid>, SPLICE_ABORTED,
     "Delay Time AutoPress", nullptr, kSlowFeed},
    {"reset during the feed", {}, {}, "Delay Time BacktrackAllMotor", When<PressMoving, PressReset>, SPLICE_ABORTED,
     "Delay Time AutoPress", nullptr, kSlowFeed},
    // Cleaning arc.
    {"no arc glow", {}, {}, "", DarkArc, kArcNotDetected},
    {"lid opened during the cleaning arc", {}, {}, "Delay Time AutoPress", When<ArcBurning, OpenLid>, SPLICE_ABORTED,
     "Delay Time ClearArc", LongCleaningArc},
    {"reset during the cleaning arc", {}, {}, "Delay Time AutoPress", When<ArcBurning, PressReset>, SPLICE_ABORTED,
     "Delay Time ClearArc", LongCleaningArc},
    // Focus and gap.
    {"lid opened during the focus", {}, {}, "0 XRate=", OpenLid, SPLICE_ABORTED, "Delay Time SpliceFocusAdjust"},
    {"reset during the focus", {}, {}, "0 XRate=", PressReset, SPLICE_ABORTED, "Delay Time SpliceFocusAdjust"},
    {"left press refused at the gap set", {}, {}, "Delay Time ClearArc", RefuseLeftPress, SPLICE_PRESS_REFUSED,
     "Delay Time SplicePressAdjust"},
    {"lid opened after the gap set", {}, {}, "Delay Time SplicePressAdjust", OpenLid, SPLICE_ABORTED},
    // Angles.
    {"steep cleave", Good({"angle=4"}), {}, "", Nothing, SPLICE_CLEAVE_ANGLE, "", nullptr, 1.0, "splice_error_wait"},
    {"core angle", Good({"tiltx=1.5"}), {}, "", Nothing, SPLICE_CORE_ANGLE},
    {"reset during alignment", {}, {}, "coeff_ecctric_compen", PressReset, SPLICE_ABORTED},
    // End faces.
    {"left core recessed", Good({"recess=25"}), {}, "", Nothing, SPLICE_SHRINK_LEFT},
    {"right core recessed", {}, Good({"recess=25"}), "", Nothing, SPLICE_SHRINK_RIGHT},
    {"both cores recessed", Good({"recess=25"}), Good({"recess=25"}), "", Nothing, SPLICE_SHRINK_BOTH},
    {"left lip", Good({"lip=6"}), {}, "", Nothing, SPLICE_BULGE_LEFT},
    {"right lip", {}, Good({"lip=6"}), "", Nothing, SPLICE_BULGE_RIGHT},
    {"left core end ragged", Good({"ragged=16"}), {}, "", Nothing, SPLICE_CORE_NOT_FLAT_LEFT},
    {"right core end ragged", {}, Good({"ragged=16"}), "", Nothing, SPLICE_CORE_NOT_FLAT_RIGHT},
    {"both core ends ragged", Good({"ragged=16"}), Good({"ragged=16"}), "", Nothing, SPLICE_CORE_NOT_FLAT_BOTH},
    {"spot on the left core", Good({"spot=5", "sticks=1"}), {}, "", Nothing, SPLICE_DIRT_LEFT},
    {"spot on the right core", {}, Good({"spot=5", "sticks=1"}), "", Nothing, SPLICE_DIRT_RIGHT},
    {"dirt on both faces", Good({"dirt=6", "sticks=1"}), Good({"dirt=6", "sticks=1"}), "", Nothing, SPLICE_DIRT_BOTH},
    // Arc.
    // Armed once the alignment ends and acting on the board's own arc, not on the arc's
    // output line: a test scheduled late on a busy machine still catches the 2-4 s arc.
    {"lid opened during the fuse arc", {}, {}, "Delay Time SpliceAimAdjust", When<ArcBurning, OpenLid>, SPLICE_ABORTED},
};

// The first error code the splice put on the error bar, or 0.
int FirstErrorShown(const std::string& out)
{
    const size_t at = out.find("err:0x");
    return at == std::string::npos ? 0 : static_cast<int>(std::strtol(out.c_str() + at + 6, nullptr, 16));
}

class SpliceFault : public testing::TestWithParam<FaultCase> {};

TEST_P(SpliceFault, EndsWithItsCodeMotorsStoppedAndHeaterLetGo)
{
    const FaultCase& c = GetParam();
    SpliceRun run(c.tune);
    run.board.lid(false);
    if (c.left != kNone) {
        ASSERT_EQ(run.board.load_fibre(sim::Side::Left, c.left.empty() ? kGoodLeft : c.left), "");
    }
    if (c.right != kNone) {
        ASSERT_EQ(run.board.load_fibre(sim::Side::Right, c.right.empty() ? kGoodRight : c.right), "");
    }
    ASSERT_TRUE(run.Start()) << run.Output();
    run.board.speed("motors", c.motors);
    const uintmax_t recordsBefore = run.RecordFileSize();
    std::vector<uint8_t> setRows;
    if (c.waitShot != nullptr) {
        LcdStill(run.board);
        setRows = SetButtonUnderBattery(run.board);
    }
    if (*c.atOutput == '\0') c.inject(run.board);
    ASSERT_TRUE(run.PressSet()) << run.Output();
    // A sleeve shrinking in the heater while the splice runs, set on the board (the HEAT
    // key's own path is the main road's); the fuse arc holds it and the end lets it go.
    run.board.speed("heater", 0.02);
    run.board.heater().set_times((40U << 16) | 20U);   // heat and cool seconds
    run.board.heater().set_state(static_cast<uint32_t>(sim::HeaterRun::Heating));
    if (*c.atOutput != '\0') {
        ASSERT_TRUE(run.WaitOutput(c.atOutput)) << run.Output();
        c.inject(run.board);
    }
    if (c.code == SPLICE_ABORTED) {
        ASSERT_TRUE(run.WaitOutput("[return=2]")) << run.Output();
        EXPECT_EQ(FirstErrorShown(run.Output()), 0) << run.Output();
    } else {
        char shown[32];
        std::snprintf(shown, sizeof shown, "err:0x%X\n", static_cast<unsigned>(c.code));
        ASSERT_TRUE(run.WaitOutput(shown)) << run.Output();
        EXPECT_EQ(FirstErrorShown(run.Output()), c.code) << run.Output();
        EXPECT_NE(ConsoleShown(run.Output()).find(shown), std::string::npos) << "the console misses " << shown;
        if (c.waitShot != nullptr) {
            // CANCEL takes the error bar's wait to the splice's own: it too keeps the status
            // line's items off the splice view (the battery is due at once, then every 2 s).
            run.board.key("CANCEL", "tap");
            EXPECT_EQ(WatchSpliceViewForStatusItems(run.board, setRows, std::chrono::seconds(5)), "");
            EXPECT_EQ(SaveShot(run.board, c.waitShot), "");
        }
        run.board.key("RESET", "tap");   // the operator gives up at the error bar
    }
    ASSERT_TRUE(WaitFor(
        [&] {
            return run.MotorsStopped() && !run.board.world().arc_status().burning &&
                   run.board.heater_view().state != static_cast<uint32_t>(sim::HeaterRun::Paused);
        },
        kStepLimit))
        << "heater state " << run.board.heater_view().state << "\n" << run.Output();
    if (*c.unfinished != '\0') {
        EXPECT_FALSE(run.Saw(c.unfinished)) << run.Output();
    }
    EXPECT_FALSE(run.Saw("Delay Time TotalSpliceTime")) << run.Output();
    EXPECT_EQ(run.RecordFileSize(), recordsBefore);
    EXPECT_NE(run.board.truth().joint, sim::JointState::Good);
    // An arc that had started was cut short, not left to burn its time.
    const std::vector<sim::ArcRecord> arcs = run.board.arcs();
    if (!arcs.empty() && arcs.back().time_ms > 1000) {
        EXPECT_TRUE(arcs.back().stopped);
        EXPECT_LT(arcs.back().burned_ms, arcs.back().time_ms);
    }
    EXPECT_FALSE(run.Saw("runtime error")) << run.Output();
    EXPECT_FALSE(run.Saw("AddressSanitizer")) << run.Output();
}

INSTANTIATE_TEST_SUITE_P(Faults, SpliceFault, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

}  // namespace
}  // namespace e2e
