// The factory menu on the board, driven as an operator: the root menu's hidden
// sequence opens the test list at level 0, the purview sequence raises the level,
// every test of the list opens and Cancel returns; the keypad test lights each key and
// leaves only by its sequence; the arc series fires its timed arcs with the lid closed
// and none with it open; the motor position test jogs a motor while the key is held,
// stores its home, puts the view offsets back and pushes a fibre across for the camera
// readout; the mirror and brightness wave tests show their figures, and the camera angle
// test pushes the left fibre across on its first run and the right one on the next
// visit. Each part runs in an instance of its own, so that they run side by side.
// Pictures of the LCD are saved under BUILD/shots for a look by eye.
#include "e2e_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "screens/factory/factsequence.h"
#include "sim/render.h"
#include "store/paratables.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStartLimit = std::chrono::seconds(60);
// How long a screen or a setting may take to follow an input: only a failing step
// reaches it, so it is wide for a loaded run.
constexpr auto kScreenLimit = std::chrono::seconds(60);
constexpr auto kSpliceLimit = std::chrono::seconds(240);

// Places on the factory screens.
constexpr int kCancel[2] = {56, 452};
constexpr int kPurviewBand[4] = {549, 0, 799, 37};
constexpr int kArcCountLine[4] = {90, 125, 389, 148};
constexpr int kReadoutLine[4] = {120, 390, 780, 416};
constexpr int kMotorLeftPress = 2;
constexpr int kMotorRightPress = 5;
constexpr int kMotorXFocus = 0;
constexpr int kMotorYFocus = 3;

struct FactoryRoad {
    Instance inst;
    sim::Board& board;
    FactoryRoad() : board(inst.board()) {}

    std::string Output() const { return inst.FusecoreOutput(); }
    void Key(const std::string& name) { ASSERT_EQ(PressKey(board, name), "") << name; }
    void Touch(const int (&at)[2]) { ASSERT_EQ(TouchPanel(board, at[0], at[1]), ""); }
    std::vector<uint8_t> Still() { return LcdStill(board); }
    std::vector<uint8_t> NewScreen(const std::vector<uint8_t>& before, double share)
    {
        return LcdNewScreen(board, before, share);
    }
    void Shot(const std::string& name) { EXPECT_EQ(SaveShot(board, name), "") << name; }
    // Waits until the box of the LCD differs from `before`.
    bool BoxChanges(const std::vector<uint8_t>& before, const int (&box)[4], double share = 0.01,
                    std::chrono::milliseconds limit = kScreenLimit)
    {
        return WaitFor([&] { return LcdChanged(before, board.compose_lcd(), box) > share; }, limit);
    }
    // Opens entry `row` of the test list shown as `list`.
    std::vector<uint8_t> Open(const std::vector<uint8_t>& list, int row)
    {
        for (int i = 0; i < row; ++i) {
            Key("DOWN");
        }
        Key("CONFIRM");
        return NewScreen(list, 0.1);
    }
    // Cancel on the key bar; the list as it was left.
    void BackToList(const std::vector<uint8_t>& list)
    {
        Touch(kCancel);
        EXPECT_TRUE(WaitFor([&] { return LcdChanged(list, board.compose_lcd()) < 0.01; }, kScreenLimit))
            << "Cancel did not return to the list";
    }
    // Starts fusecore and opens the test list through the root menu's hidden sequence:
    // the list as shown, or empty when it did not open.
    std::vector<uint8_t> OpenList()
    {
        if (!inst.StartFusecore()) {
            ADD_FAILURE() << "fusecore did not start";
            return {};
        }
        if (!WaitFor(
                [&] {
                    return board.request_log().text().find("ioctl /dev/platkey 0x8008F060") != std::string::npos &&
                           Output().find("BrightMonitor Over") != std::string::npos;
                },
                kStartLimit)) {
            ADD_FAILURE() << Output();
            return {};
        }
        // Pictures without noise: the camera screens hold still between changes.
        EXPECT_EQ(board.set_truth({"noise", "0"}), "");
        std::vector<uint8_t> screen = Still();
        Key("MENU");
        screen = NewScreen(screen, 0.3);
        if (screen.empty()) {
            ADD_FAILURE() << "MENU opened no root menu";
            return {};
        }
        for (uint8_t key : kFactoryEntrySequence) {
            Key(KeyName(key));
        }
        std::vector<uint8_t> list = NewScreen(screen, 0.3);
        EXPECT_FALSE(list.empty()) << "the hidden sequence opened nothing";
        return list;
    }
    std::unique_ptr<E2promImage> Eeprom() const
    {
        auto image = std::make_unique<E2promImage>();
        std::ifstream(inst.root() + "/sim/eeprom.bin", std::ios::binary)
            .read(reinterpret_cast<char*>(image.get()), sizeof(E2promImage));
        return image;
    }
};

TEST(FactoryOnBoard, ListLevelsEntriesAndKeypad)
{
    FactoryRoad road;
    sim::Board& board = road.board;
    // The root menu's hidden sequence: the test list at level 0, its band drawn.
    std::vector<uint8_t> list = road.OpenList();
    ASSERT_FALSE(list.empty());
    road.Shot("fact_list_level0");
    // MENU steps the ring through the dispatcher to the first page; LEFT on its caption
    // row steps back to the list.
    road.Key("MENU");
    EXPECT_TRUE(road.BoxChanges(list, {0, 0, 799, 479}, 0.02)) << "MENU did not step the ring";
    road.Key("LEFT");
    EXPECT_TRUE(WaitFor([&] { return LcdChanged(list, board.compose_lcd()) < 0.01; }, kScreenLimit))
        << "LEFT did not come back to the list";
    // The purview sequence on the caption row takes the band away.
    for (uint8_t key : kFactoryPurviewSequence) {
        road.Key(KeyName(key));
    }
    ASSERT_TRUE(road.BoxChanges(list, kPurviewBand, 0.5)) << "the purview band stayed";
    list = road.Still();
    road.Shot("fact_list_level1");

    // Every test of this list opens and Cancel returns.
    for (int row : {3, 4, 7, 8, 9, 10}) {
        SCOPED_TRACE(row);
        ASSERT_FALSE(road.Open(list, row).empty()) << "entry " << row << " opened nothing";
        road.BackToList(list);
    }

    // Keypad test: each key lights while held; RESET alone stays; UP, DOWN, RESET leave.
    std::vector<uint8_t> keypad = road.Open(list, 10);
    ASSERT_FALSE(keypad.empty());
    road.Shot("fact_keypad");
    struct Lit {
        const char* key;
        int box[4];
    };
    const Lit lit[] = {
        {"RESET", {680, 170, 779, 219}}, {"CANCEL", {220, 330, 319, 379}}, {"CONFIRM", {220, 250, 319, 299}},
        {"MENU", {120, 170, 219, 219}},  {"UP", {120, 90, 219, 139}},      {"DOWN", {120, 250, 219, 299}},
        {"LEFT", {20, 170, 119, 219}},   {"RIGHT", {220, 170, 319, 219}},  {"SET", {570, 250, 669, 299}},
        {"HEAT", {680, 90, 779, 139}},   {"ARC", {570, 170, 669, 219}},    {"XY", {460, 170, 559, 219}},
        {"UP+DOWN", {120, 90, 219, 139}}, {"UP+DOWN", {120, 250, 219, 299}}, {"MENU+LEFT", {20, 170, 119, 219}},
    };
    for (const Lit& l : lit) {
        SCOPED_TRACE(l.key);
        ASSERT_EQ(board.key(l.key, "press"), "");
        EXPECT_TRUE(road.BoxChanges(keypad, l.box)) << l.key << " did not light";
        if (std::string(l.key) == "UP+DOWN" && l.box[1] == 90) {
            road.Shot("fact_keypad_chord");
        }
        ASSERT_EQ(board.key(l.key, "release"), "");
        EXPECT_TRUE(WaitFor([&] { return LcdChanged(keypad, board.compose_lcd(), l.box) < 0.005; }, kScreenLimit));
    }
    road.Key("RESET");
    EXPECT_FALSE(road.BoxChanges(keypad, {0, 0, 799, 479}, 0.3, 1500ms)) << "RESET alone left the keypad test";
    road.Key("UP");
    road.Key("DOWN");
    road.Key("RESET");
    EXPECT_TRUE(WaitFor([&] { return LcdChanged(list, board.compose_lcd()) < 0.01; }, kScreenLimit))
        << "UP, DOWN, RESET did not leave";
}

TEST(FactoryOnBoard, ArcSeriesAndMotorPosition)
{
    FactoryRoad road;
    sim::Board& board = road.board;
    const std::vector<uint8_t> list = road.OpenList();
    ASSERT_FALSE(list.empty());

    // Arc series, lid closed: one arc of 4000 ms at 1500 and the count line; CANCEL
    // released in the pause leaves.
    board.lid(false);
    std::vector<uint8_t> arcScreen = road.Open(list, 8);
    ASSERT_FALSE(arcScreen.empty());
    const size_t arcsBefore = board.arcs().size();
    road.Key("SET");
    ASSERT_TRUE(WaitFor([&] { return board.arcs().size() > arcsBefore; }, kScreenLimit));
    const sim::ArcRecord arc = board.arcs().back();
    EXPECT_EQ(arc.time_ms, 4000u);
    EXPECT_EQ(arc.value, 1500u);
    EXPECT_FALSE(arc.lid_open);
    // After the arc the count line shows it; CANCEL in the pause that follows.
    ASSERT_TRUE(WaitFor([&] { return board.arcs().back().burned_ms >= 3900; }, kScreenLimit));
    road.Still();
    // "Arc Count: 0" became "Arc Count: 1": one digit of the line.
    EXPECT_GT(LcdChanged(arcScreen, board.compose_lcd(), kArcCountLine), 0.001) << "no count line";
    road.Shot("fact_arc");
    road.Key("CANCEL");
    EXPECT_TRUE(WaitFor([&] { return LcdChanged(list, board.compose_lcd()) < 0.01; }, kScreenLimit));
    EXPECT_EQ(board.arcs().size(), arcsBefore + 1) << [&] {
        std::string arcs;
        for (const sim::ArcRecord& a : board.arcs()) {
            arcs += std::to_string(a.start_s) + "s " + std::to_string(a.time_ms) + "ms " + std::to_string(a.value) +
                    " burned " + std::to_string(a.burned_ms) + (a.stopped ? " stopped" : "") + "\n";
        }
        return arcs + road.Output();
    }();
    const size_t arcsClosed = board.arcs().size();
    // Lid open: the series waits and fires nothing; CANCEL still leaves.
    board.lid(true);
    ASSERT_FALSE(road.Open(list, 8).empty());
    road.Key("SET");
    EXPECT_FALSE(WaitFor([&] { return board.arcs().size() > arcsClosed; }, 2000ms)) << "an arc with the lid open";
    road.Key("CANCEL");
    EXPECT_TRUE(WaitFor([&] { return LcdChanged(list, board.compose_lcd()) < 0.01; }, kScreenLimit));
    board.lid(false);

    // Motor position: views with their marks.
    ASSERT_EQ(board.load_fibre(sim::Side::Left, {}), "");
    ASSERT_EQ(board.load_fibre(sim::Side::Right, {}), "");
    std::vector<uint8_t> motor = road.Open(list, 4);
    ASSERT_FALSE(motor.empty());
    for (const char* view : {"fact_motor_17", "fact_motor_18", "fact_motor_19", "fact_motor_25"}) {
        road.Still();
        road.Shot(view);
        road.Key("XY");
    }
    // X Focus held UP runs past the 4-step tap until the key is let go.
    road.Key("RIGHT");
    road.Key("RIGHT");
    const double start = board.motor(kMotorXFocus).position;
    ASSERT_EQ(board.key("UP", "press"), "");
    EXPECT_TRUE(WaitFor([&] { return std::abs(board.motor(kMotorXFocus).position - start) > 40; }, kScreenLimit))
        << "the held key did not run the motor";
    ASSERT_EQ(board.key("UP", "release"), "");
    ASSERT_TRUE(WaitFor([&] { return !board.motor(kMotorXFocus).running; }, kScreenLimit)) << "the motor ran on";
    const int xFocus = static_cast<int>(std::lround(board.motor(kMotorXFocus).position));
    EXPECT_FALSE(WaitFor([&] { return board.motor(kMotorXFocus).running; }, 500ms));
    // CONFIRM stores the positions as home distances.
    road.Key("CONFIRM");
    EXPECT_TRUE(WaitFor([&] { return road.Eeprom()->Parameter[0].MotorDis.lXFocusHome == xFocus + 10000; },
                        kScreenLimit))
        << "X focus home not stored";
    const std::string yFocusLine =
        "frmfact_test_motor lYFocusHome:" + std::to_string(std::lround(board.motor(kMotorYFocus).position));
    EXPECT_TRUE(WaitFor([&] { return road.Output().find(yFocusLine) != std::string::npos; }, kScreenLimit));
    // RESET puts the view offsets back, sends them to the mixer and stays.
    road.Key("RESET");
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::string log = board.request_log().text();
            return log.find("/dev/platfrm 0x4004F038 0x0000006B") != std::string::npos &&
                   log.find("/dev/platfrm 0x4004F039 0x0000006B") != std::string::npos;
        },
        kScreenLimit))
        << "the view offsets were not sent";
    // SET: the feed test pushes the left fibre right across the view, then the readout.
    // The motors run faster for the rest of the run.
    ASSERT_EQ(board.speed("motors", 4), "");
    motor = road.Still();
    road.Key("SET");
    ASSERT_TRUE(WaitFor(
        [&] {
            const sim::Truth t = board.truth();
            return t.face_px[0][0] >= 623 && t.face_px[1][0] >= 623;
        },
        kSpliceLimit))
        << road.Output();
    EXPECT_TRUE(WaitFor([&] { return !board.motor(kMotorLeftPress).running; }, kScreenLimit));
    EXPECT_TRUE(road.BoxChanges(motor, kReadoutLine)) << "no camera readout";
    road.Still();
    road.Shot("fact_motor_readout");
    road.BackToList(list);
}

TEST(FactoryOnBoard, MirrorAndBrightnessWave)
{
    FactoryRoad road;
    sim::Board& board = road.board;
    const std::vector<uint8_t> list = road.OpenList();
    ASSERT_FALSE(list.empty());
    // The left fibre lies right across both views.
    ASSERT_EQ(board.load_fibre(sim::Side::Left, {"load=-400"}), "");

    // Mirror position over the fibre lying across both edges, in its four views. Views 19
    // and 20 each put a number where the view before has none: the picture is taken once
    // it stands there.
    std::vector<uint8_t> mirror = road.Open(list, 3);
    ASSERT_FALSE(mirror.empty());
    struct MirrorView {
        const char* shot;
        int newNumber[4];
    };
    const MirrorView views[] = {{"fact_mirror_17", {0, 0, 0, 0}},
                                {"fact_mirror_18", {0, 0, 0, 0}},
                                {"fact_mirror_19", {90, 182, 130, 200}},
                                {"fact_mirror_20", {345, 72, 385, 90}}};
    for (const MirrorView& v : views) {
        if (v.newNumber[2] != 0) {
            EXPECT_TRUE(road.BoxChanges(mirror, v.newNumber)) << v.shot;
        }
        mirror = road.Still();
        road.Shot(v.shot);
        road.Key("XY");
    }
    road.BackToList(list);

    // Brightness wave: the horizontal profile, then the vertical one with the clad.
    std::vector<uint8_t> wave = road.Open(list, 9);
    ASSERT_FALSE(wave.empty());
    road.Key("DOWN");
    EXPECT_TRUE(road.BoxChanges(wave, {90, 130, 740, 389}, 0.001)) << "no profile drawn";
    road.Key("CONFIRM");
    std::smatch m;
    std::string out;
    const std::regex clad("wTop:(\\d+), wCladT:(\\d+), wCladB:(\\d+)");
    ASSERT_TRUE(WaitFor([&] { out = road.Output(); return std::regex_search(out, m, clad); }, kScreenLimit))
        << out;
    // The cladding as the readout takes it: from rim to rim, the bright fringes the board
    // draws just outside the cladding's edges (further out the blurrier the focus). The
    // printed rows are the ends of the width, each cut to a whole row.
    sim::render::Look look;
    look.blur_px = sim::kBlurPxPerPercent * std::fabs(board.truth().focus_ratio[0] - sim::kFocusBestRatio);
    const double rimToRim = 2 * (look.radius_px + sim::render::rim_beyond_edge(look));
    EXPECT_NEAR(std::stoi(m[3]) - std::stoi(m[2]), rimToRim, 2.0);
    road.Still();
    road.Shot("fact_wave");
    // SET with the stick in writes the frames, the registers and the profiles.
    ASSERT_EQ(board.usb(true), "");
    road.Key("SET");
    const fs::path stick = road.inst.root() + "/sim/stick";
    EXPECT_TRUE(WaitFor([&] { return fs::exists(stick / "brightwaveHor.txt") && fs::exists(stick / "brightwaveVer.txt"); },
                        kScreenLimit));
    EXPECT_TRUE(WaitFor([&] { return road.Output().find("Save to USB Disk done") != std::string::npos; },
                        kScreenLimit));
    int pictures = 0;
    for (const auto& e : fs::recursive_directory_iterator(stick)) {
        pictures += e.path().extension() == ".bmp" ? 1 : 0;
    }
    EXPECT_GE(pictures, 2);
    ASSERT_EQ(board.usb(false), "");
    road.Key("SET");
    EXPECT_TRUE(WaitFor([&] { return road.Output().find("Save to USB Disk failed") != std::string::npos; },
                        kScreenLimit));
    // A stick with room for a few blocks only fills in the middle of the next picture:
    // the save fails and leaves no cut picture, the ones saved before stay whole.
    uintmax_t pictureBytes = 0;
    uintmax_t used = 0;
    for (const auto& e : fs::recursive_directory_iterator(stick)) {
        if (!e.is_regular_file()) continue;
        if (e.path().extension() == ".bmp") pictureBytes = e.file_size();
        used += (e.file_size() + 4095) / 4096 * 4096;
    }
    const auto failures = [&] {
        const std::string out = road.Output();
        size_t n = 0;
        const std::string failed = "Save to USB Disk failed";
        for (size_t at = out.find(failed); at != std::string::npos; at = out.find(failed, at + 1)) ++n;
        return n;
    };
    const size_t failedBefore = failures();
    ASSERT_EQ(board.usb_size(static_cast<long long>(used + 16 * 1024)), "");
    ASSERT_EQ(board.usb(true), "");
    road.Key("SET");
    EXPECT_TRUE(WaitFor([&] { return failures() > failedBefore; }, kScreenLimit)) << road.Output();
    for (const auto& e : fs::recursive_directory_iterator(stick)) {
        if (e.path().extension() == ".bmp") EXPECT_EQ(e.file_size(), pictureBytes) << e.path();
    }
    ASSERT_EQ(board.usb_size(-1), "");
    road.BackToList(list);
}

TEST(FactoryOnBoard, CameraAngleAlternatesTheFibreAcrossVisits)
{
    FactoryRoad road;
    sim::Board& board = road.board;
    const std::vector<uint8_t> list = road.OpenList();
    ASSERT_FALSE(list.empty());
    ASSERT_EQ(board.load_fibre(sim::Side::Left, {}), "");
    ASSERT_EQ(board.load_fibre(sim::Side::Right, {}), "");
    ASSERT_EQ(board.speed("motors", 4), "");

    // Camera angle: a test splice, its first run after power-on pushing the left fibre
    // across, then the live readout until Cancel.
    std::vector<uint8_t> round = road.Open(list, 7);
    ASSERT_FALSE(round.empty());
    road.Key("CONFIRM");
    ASSERT_TRUE(WaitFor(
        [&] {
            const sim::Truth t = board.truth();
            return t.face_px[0][0] >= 623 && t.face_px[1][0] >= 623 && !board.motor(kMotorLeftPress).running;
        },
        kSpliceLimit))
        << road.Output();
    // The readout follows the run's own measurements, which take longer on a busy host.
    EXPECT_TRUE(road.BoxChanges(round, kReadoutLine, 0.01, kSpliceLimit)) << "no camera readout";
    EXPECT_TRUE(road.BoxChanges(round, {100, 65, 300, 90})) << "no angle";
    road.Shot("fact_round");
    road.BackToList(list);

    // The next visit's run pushes the right fibre across to the left edge.
    round = road.Open(list, 7);
    ASSERT_FALSE(round.empty());
    road.Key("CONFIRM");
    ASSERT_TRUE(WaitFor(
        [&] {
            const sim::Truth t = board.truth();
            return t.face_px[0][1] <= 16 && t.face_px[1][1] <= 16 && !board.motor(kMotorRightPress).running;
        },
        kSpliceLimit))
        << road.Output();
    EXPECT_LT(board.truth().face_px[0][0], 623.0) << "the left fibre was pushed again";
    // The readout follows the run's own measurements, which take longer on a busy host.
    EXPECT_TRUE(road.BoxChanges(round, kReadoutLine, 0.01, kSpliceLimit)) << "no camera readout";
    road.Shot("fact_round_right");
    road.BackToList(list);
}

}  // namespace
}  // namespace e2e
