// The factory ring pages' effects on the board, one board instance per case: the
// electrode columns that bring a splice's gap onto the arc, the LED levels that light
// the picture, the sensor page's over-limit bits and lid, the order of the motor
// page's saves, the picture offset that brings the fibre back into the view, the
// restore page's files and reboot (the page back by itself after it), the arc page's
// EEPROM format that meets a page which does not erase, and the other
// tests page's battery rows, leave-factory time and logo package. Pages the ring reaches from the workbench run in
// fusecore; the others run on their own in screentool. Pictures go to BUILD/shots.
#include "e2e_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/platreq.h"
#include "screens/factory/factsequence.h"
#include "sim/display.h"
#include "store/paratables.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kLimit = std::chrono::seconds(30);
constexpr auto kSpliceLimit = std::chrono::seconds(120);

// A board instance with fusecore or one page in screentool, driven as an operator.
struct Bench {
    Instance inst;
    sim::Board& board;
    explicit Bench(const std::function<void(ParameterPart&)>& tune = {}) : inst(tune), board(inst.board()) {}

    bool KeypadRead() const
    {
        return const_cast<sim::Board&>(board).request_log().text().find("ioctl /dev/platkey 0x8008F060") !=
               std::string::npos;
    }
    bool StartFusecore()
    {
        board.speed("motors", 1.0);
        if (!inst.StartFusecore()) return false;
        return WaitFor([&] { return KeypadRead() && Saw("BrightMonitor Over"); }, kStartLimit);
    }
    bool StartPage(const std::string& window)
    {
        if (!inst.StartProgram(BuildDir() + "/tests/screentool", {window})) return false;
        return WaitFor([&] { return Saw("WINDOW " + window) && KeypadRead(); }, kStartLimit);
    }
    std::string Output() const { return inst.FusecoreOutput(); }
    bool Saw(const std::string& text) const { return Output().find(text) != std::string::npos; }
    // After the reboot a page asked for: the board started again, and the page with it,
    // its keys all taken and the screen still.
    bool Restarted(const std::string& window)
    {
        return WaitFor(
                   [&] {
                       return board.boots() == 2 && Count(Output(), "WINDOW " + window) == 2 &&
                              board.keypad_view().queued == 0;
                   },
                   kStartLimit) &&
               !LcdStill(board).empty();
    }
    // A key tapped (pressed and let go at once, so that no auto-repeat can add a step
    // on a loaded host) and taken by the program.
    void Key(const std::string& name)
    {
        ASSERT_EQ(board.key(name, "tap"), "") << name;
        ASSERT_TRUE(WaitFor([&] { return board.keypad_view().queued == 0; }, kLimit)) << name;
    }
    void Keys(const std::string& name, int n)
    {
        for (int i = 0; i < n; ++i) Key(name);
    }
    // Keys pressed and every one of them taken by the program.
    void KeysTaken(const std::vector<std::string>& names)
    {
        for (const std::string& n : names) Key(n);
        ASSERT_TRUE(WaitFor([&] { return board.keypad_view().queued == 0; }, kLimit));
    }
    // From the caption row: rows 1 and 2 each `steps` up, then Confirm.
    void RaiseFirstTwoRows(int steps)
    {
        for (int row = 1; row <= 2; ++row) {
            KeysTaken({"DOWN"});
            Keys("RIGHT", steps);
        }
        KeysTaken({"CONFIRM"});
    }
    void Shot(const std::string& name) { EXPECT_EQ(SaveShot(board, name), "") << name; }
    std::string Root() const { return inst.root(); }
    std::string StandIns() const
    {
        std::ifstream in(inst.root() + "/sim/standins.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The wall-clock time (seconds since the epoch) of the first restart the board's
    // stand-in recorded; -1 when there is none.
    double RebootAt() const
    {
        const std::string log = StandIns();
        const std::string mark = "reboot at=";
        const size_t at = log.find(mark);
        return at == std::string::npos ? -1 : std::strtod(log.c_str() + at + mark.size(), nullptr);
    }
    size_t Count(const std::string& text, const std::string& what) const
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    std::unique_ptr<E2promImage> Image() const
    {
        auto image = std::make_unique<E2promImage>();
        std::ifstream(inst.root() + "/sim/eeprom.bin", std::ios::binary)
            .read(reinterpret_cast<char*>(image.get()), sizeof(E2promImage));
        return image;
    }
    // The parameter part in use.
    int Part() const { return Image()->Module[0].SysParBaseAddr != 0 ? 1 : 0; }
    std::unique_ptr<ParameterPart> Eeprom() const
    {
        const auto image = Image();
        return std::make_unique<ParameterPart>(image->Parameter[Part()]);
    }
    // The EEPROM page that holds a member of the parameter part in use.
    int PageOf(size_t offsetInPart) const
    {
        return static_cast<int>((offsetof(E2promImage, Parameter) + sizeof(ParameterPart) * Part() + offsetInPart) /
                                kE2promPageSize);
    }
    // True when a slot of the user table (the store moves the live one among them) holds.
    bool AnyUserSlot(const std::function<bool(const UserInfo&)>& holds) const
    {
        const auto part = Eeprom();
        return std::any_of(std::begin(part->UserInfoSlot), std::end(part->UserInfoSlot), holds);
    }
    // From the workbench: MENU, the hidden sequence to the test list, then RIGHT
    // `pages` times along the ring.
    void OpenRingPage(int pages)
    {
        std::vector<uint8_t> screen = LcdStill(board);
        Key("MENU");
        screen = LcdNewScreen(board, screen, 0.3);
        ASSERT_FALSE(screen.empty()) << "MENU opened no root menu";
        for (uint8_t key : kFactoryEntrySequence) Key(KeyName(key));
        screen = LcdNewScreen(board, screen, 0.3);
        ASSERT_FALSE(screen.empty()) << "the hidden sequence opened nothing";
        for (int i = 0; i < pages; ++i) {
            Key("RIGHT");
            screen = LcdNewScreen(board, screen, 0.004);
            ASSERT_FALSE(screen.empty()) << "RIGHT did not open page " << i + 1;
        }
    }
};

// ---------------------------------------------------------------------------
// Electrode page: the table's columns place the gap; the arc burns where the board's
// electrodes are. The table keeps a column as 640 - the picture's column (the
// splicer's pictures are mirrored on the monitor it has), so the electrodes at 330
// in the table's terms burn at picture column 310.

constexpr int kTableColumn = 320;
constexpr int kArcColumn = 330;
constexpr int kArcPictureColumn = 640 - kArcColumn;

const std::vector<std::string> kLeft = {"kind=SM", "offsetx=4", "offsety=-3"};
const std::vector<std::string> kRight = {"kind=SM", "offsetx=-2", "offsety=3"};

// Runs one splice from the workbench and returns the gap's centre per view as the
// gap setting left it, or {-1, -1}. The splice options hold the splice at pause 1
// after the gap setting, so that the faces stay where it left them while the truth is
// read (a busy machine may see the line only after the push); SET then goes on.
std::array<double, 2> SpliceGapCentre(Bench& b)
{
    constexpr const char* kGapSet = "Delay Time SplicePressAdjust";
    constexpr const char* kPaused = "Delay Time Calc&Disp CleaveAngle";
    b.board.lid(false);
    EXPECT_EQ(b.board.load_fibre(sim::Side::Left, kLeft), "");
    EXPECT_EQ(b.board.load_fibre(sim::Side::Right, kRight), "");
    const size_t starts = b.Count(b.Output(), "Splice Start");
    const size_t gapsSet = b.Count(b.Output(), kGapSet);
    const size_t pauses = b.Count(b.Output(), kPaused);
    bool started = false;
    for (int i = 0; i < 10 && !started; ++i) {
        b.Key("SET");
        started = WaitFor([&] { return b.Count(b.Output(), "Splice Start") > starts; }, std::chrono::seconds(3));
    }
    EXPECT_TRUE(started) << b.Output();
    std::array<double, 2> centre{-1, -1};
    if (!WaitFor([&] { return b.Count(b.Output(), kGapSet) > gapsSet; }, kSpliceLimit)) {
        ADD_FAILURE() << "no gap was set\n" << b.Output();
        return centre;
    }
    if (!WaitFor([&] { return b.Count(b.Output(), kPaused) > pauses; }, kSpliceLimit)) {
        ADD_FAILURE() << "no pause after the gap setting\n" << b.Output();
        return centre;
    }
    const sim::Truth t = b.board.truth();
    for (int v = 0; v < 2; ++v) centre[v] = (t.face_px[v][0] + t.face_px[v][1]) / 2;
    std::printf("gap centre %.1f %.1f, gap %.1f px\n", centre[0], centre[1], t.gap_px);
    EXPECT_GT(t.gap_px, 0.0) << "the faces were pushed before the pause";
    b.KeysTaken({"SET"});
    return centre;
}

TEST(FactoryRingOnBoard, ElectrodeColumnsBringTheGapOntoTheArc)
{
    // The gap setting puts the right face on the electrodes' column shifted by the
    // mode's gap position (50 is no shift): half the gap centres the gap on the column,
    // so that the gap's centre shows the column the table gives.
    Bench b([](ParameterPart& part) {
        part.FactorySys.lElecPosX = kTableColumn;
        part.FactorySys.lElecPosY = kTableColumn;
        for (APPSPLICE& mode : part.SpliceMode) mode.bKerfOff = static_cast<uint8_t>(50 + mode.bKerfGap / 2);
        part.SpliceOption.lEnablePauseOne = 1;
    });
    ASSERT_EQ(b.board.set_truth({"arc-column", "x", std::to_string(kArcPictureColumn)}), "");
    ASSERT_EQ(b.board.set_truth({"arc-column", "y", std::to_string(kArcPictureColumn)}), "");
    ASSERT_TRUE(b.StartFusecore()) << b.Output();
    const std::array<double, 2> before = SpliceGapCentre(b);
    for (int v = 0; v < 2; ++v) {
        EXPECT_GT(std::fabs(before[v] - kArcPictureColumn), 6.0) << "view " << v << " gap at " << before[v];
    }
    ASSERT_TRUE(WaitFor([&] { return b.Saw("Delay Time TotalSpliceTime"); }, kSpliceLimit)) << b.Output();
    // The final wait: SET ends the splice.
    b.Key("SET");
    ASSERT_TRUE(WaitFor([&] { return b.board.keypad_view().queued == 0; }, kLimit));

    b.OpenRingPage(1);
    b.RaiseFirstTwoRows(10);
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto part = b.Eeprom();
            return part->FactorySys.lElecPosX == kArcColumn && part->FactorySys.lElecPosY == kArcColumn;
        },
        kLimit))
        << "the columns were not stored";
    b.Shot("ring_1_columns");
    b.KeysTaken({"RESET"});
    LcdStill(b.board);

    const std::array<double, 2> after = SpliceGapCentre(b);
    for (int v = 0; v < 2; ++v) {
        EXPECT_NEAR(after[v], kArcPictureColumn, 2.0) << "view " << v;
    }
}

// ---------------------------------------------------------------------------
// LED page: Confirm lights the LED at the page's levels; the picture's background
// follows level x efficiency.

TEST(FactoryRingOnBoard, LedConfirmSetsTheBackgroundByLevelTimesEfficiency)
{
    Bench b([](ParameterPart& part) {
        part.FactorySys.lXLedVolt = 40;
        part.FactorySys.lYLedVolt = 40;
    });
    ASSERT_EQ(b.board.set_truth({"noise", "0"}), "");
    ASSERT_TRUE(b.StartPage("frmFactLed")) << b.Output();
    std::vector<uint8_t> frame(plat::kCamFrameBytes);
    auto background = [&] {
        b.board.grab(0, frame.data());
        return b.board.world().mean_brightness(sim::Camera::X);
    };
    auto xLevel = [&] { return static_cast<int>(b.board.led_word() & 0x7F); };
    // Row 1 two up, Confirm: the X level the LED takes is 42.
    b.KeysTaken({"DOWN", "RIGHT", "RIGHT", "CONFIRM"});
    ASSERT_TRUE(WaitFor([&] { return xLevel() == 42; }, kLimit)) << std::hex << b.board.led_word();
    const int atFull = background();
    ASSERT_GT(atFull, 20);
    const double perLevel = atFull / 42.0;
    // Half the light per level: half the background at the same level.
    ASSERT_EQ(b.board.set_truth({"led-efficiency", "x", "0.5"}), "");
    EXPECT_NEAR(background(), perLevel * 42 * 0.5, 2.0);
    // A held RIGHT raises the level; Confirm sends it and the background follows.
    ASSERT_EQ(PressKey(b.board, "RIGHT", std::chrono::milliseconds(2500)), "");
    b.KeysTaken({"CONFIRM"});
    ASSERT_TRUE(WaitFor([&] { return xLevel() > 50; }, kLimit)) << xLevel();
    const int level = xLevel();
    EXPECT_NEAR(background(), perLevel * level * 0.5, 2.0 + 0.02 * perLevel * level) << "level " << level;
    b.Shot("ring_4_led");
}

// ---------------------------------------------------------------------------
// Sensor page: a forced over-limit bit and the lid show in their rows.

// The value of a row on the LCD.
constexpr int ValueBox(int row, int i)
{
    const int box[4] = {580, 88 + 30 * (row - 1), 700, 88 + 30 * (row - 1) + 26};
    return box[i];
}
// The label of a row on the LCD.
constexpr int kLabelColumn[2] = {40, 400};

TEST(FactoryRingOnBoard, SensorPageShowsAForcedOverLimitBitAndTheLid)
{
    Bench b;
    ASSERT_TRUE(b.StartPage("frmFactSensor")) << b.Output();
    const std::vector<uint8_t> clear = LcdStill(b.board);
    b.Shot("ring_6_sensor");
    auto changed = [&](const std::vector<uint8_t>& now, int row) {
        const int box[4] = {ValueBox(row, 0), ValueBox(row, 1), ValueBox(row, 2), ValueBox(row, 3)};
        return LcdChanged(clear, now, box) > 0.01;
    };
    // Row 1 is the left press motor.
    ASSERT_EQ(b.board.fault({"over-limit", "lpress"}), "");
    std::vector<uint8_t> now;
    ASSERT_TRUE(WaitFor([&] { return changed(b.board.compose_lcd(), 1); }, kLimit)) << "row 1 stayed";
    now = LcdStill(b.board);
    for (int row = 2; row <= 7; ++row) EXPECT_FALSE(changed(now, row)) << "row " << row;
    b.Shot("ring_6_sensor_overlimit");
    // The lid's word in row 7; the bit stays while the fault does.
    b.board.lid(true);
    ASSERT_TRUE(WaitFor([&] { return changed(b.board.compose_lcd(), 7); }, kLimit)) << "row 7 stayed";
    now = LcdStill(b.board);
    EXPECT_TRUE(changed(now, 1));
    b.Shot("ring_6_sensor_lid");
    // Both back: the page is as it was.
    ASSERT_EQ(b.board.fault({"over-limit", "lpress", "off"}), "");
    b.board.lid(false);
    EXPECT_TRUE(WaitFor([&] { return !changed(b.board.compose_lcd(), 1) && !changed(b.board.compose_lcd(), 7); },
                        kLimit));
}

// ---------------------------------------------------------------------------
// Motor page: Confirm saves the distances, then the parameters.

TEST(FactoryRingOnBoard, MotorConfirmSavesTheDistancesThenTheParameters)
{
    Bench b;
    ASSERT_TRUE(b.StartPage("frmFactMotor")) << b.Output();
    const int dis = b.PageOf(offsetof(ParameterPart, MotorDis));
    const int par = b.PageOf(offsetof(ParameterPart, MotorPar));
    const int32_t clearance = b.Eeprom()->MotorPar.lLPressCl;
    b.board.eeprom()->clear_write_log();
    b.KeysTaken({"DOWN", "LEFT", "CONFIRM"});
    ASSERT_TRUE(WaitFor([&] { return b.Eeprom()->MotorPar.lLPressCl == clearance - 1; }, kLimit));
    const std::vector<int> log = b.board.eeprom()->write_log();
    const auto d = std::find(log.begin(), log.end(), dis);
    const auto p = std::find(log.begin(), log.end(), par);
    ASSERT_NE(d, log.end()) << "the distances were not written";
    ASSERT_NE(p, log.end());
    EXPECT_LT(d - log.begin(), p - log.begin());
    b.Shot("ring_5_motor");
}

// ---------------------------------------------------------------------------
// Picture offset page: the groove axis 20 rows lower; the vertical offsets raised by
// 20 put the fibre back on the view's row where it was.

// Fibres laid in with their ends 200 columns short of the arc: both are in the views.
const std::vector<std::string> kLeftInView = {"kind=SM", "load=200"};
const std::vector<std::string> kRightInView = {"kind=SM", "load=200"};

// The row of the fibre's lower edge in a view's pane on the LCD: the first row from the
// bottom of the pane (above the bottom bar), in a band of columns across the left fibre,
// darker than half the background below it.
double FibreLcdRow(sim::Board& board, const std::vector<uint8_t>& lcd, int cam)
{
    const sim::MixerLayout* layout = sim::FindMixerLayout(board.display_view().layout);
    if (layout == nullptr || layout->cam[cam].w == 0) return -1;
    const sim::PictureWindow& w = layout->cam[cam];
    auto grey = [&](int x, int y) { return lcd[(static_cast<size_t>(y) * 800 + x) * 3]; };
    const int bottom = std::min(w.y + w.h, 448) - 3;
    double sum = 0;
    int columns = 0;
    for (int x = w.x + 10; x < w.x + 40; ++x) {
        const int background = grey(x, bottom);
        for (int y = bottom; y > w.y; --y) {
            if (grey(x, y) * 2 < background) {
                sum += y - w.y;
                ++columns;
                break;
            }
        }
    }
    return columns > 0 ? sum / columns : -1;
}

TEST(FactoryRingOnBoard, PictureOffsetBringsTheFibreBackIntoTheView)
{
    Bench b;
    ASSERT_EQ(b.board.set_truth({"noise", "0"}), "");
    ASSERT_TRUE(b.StartFusecore()) << b.Output();
    b.board.lid(false);
    ASSERT_EQ(b.board.load_fibre(sim::Side::Left, kLeftInView), "");
    ASSERT_EQ(b.board.load_fibre(sim::Side::Right, kRightInView), "");
    std::vector<uint8_t> lcd = LcdStill(b.board);
    const double rowX = FibreLcdRow(b.board, lcd, 0);
    const double rowY = FibreLcdRow(b.board, lcd, 1);
    ASSERT_GT(rowX, 0);
    ASSERT_GT(rowY, 0);
    b.Shot("ring_2_offset_before");
    // The grooves 20 rows lower: the fibre leaves its place in the view.
    constexpr int kAxisRow = 240;
    ASSERT_EQ(b.board.set_truth({"axis-row", "x", std::to_string(kAxisRow + 20)}), "");
    ASSERT_EQ(b.board.set_truth({"axis-row", "y", std::to_string(kAxisRow + 20)}), "");
    lcd = LcdStill(b.board);
    EXPECT_NEAR(FibreLcdRow(b.board, lcd, 0), rowX + 20, 2);
    b.Shot("ring_2_offset_moved");

    // Rows 1 and 2 twenty up, Confirm; back on the workbench the views follow.
    constexpr int32_t kDefaultOffset = 135;   // the default user table's vertical offsets
    b.OpenRingPage(2);
    b.RaiseFirstTwoRows(20);
    ASSERT_TRUE(WaitFor([&] { return b.AnyUserSlot([&](const UserInfo& u) { return u.lXOffsetV == kDefaultOffset + 20; }); },
                        kLimit))
        << "the offsets were not stored";
    b.Shot("ring_2_offset_page");
    b.KeysTaken({"RESET"});
    lcd = LcdStill(b.board);
    EXPECT_NEAR(FibreLcdRow(b.board, lcd, 0), rowX, 2);
    EXPECT_NEAR(FibreLcdRow(b.board, lcd, 1), rowY, 2);
    b.Shot("ring_2_offset_back");
}

// ---------------------------------------------------------------------------
// Restore page: save, restore, export with and without the stick, format and reboot.

TEST(FactoryRingOnBoard, RestorePageSavesRestoresExportsAndFormats)
{
    Bench b;
    ASSERT_TRUE(b.StartPage("frmFactRestore")) << b.Output();
    const std::string usrPar = b.Root() + "/mnt/usr/usr.par";
    const std::string stickPar = b.Root() + "/sim/stick/export.par";
    // Row 1: the whole active set in the user file.
    b.KeysTaken({"DOWN", "CONFIRM"});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(usrPar) && fs::file_size(usrPar) == 27776; }, kLimit));
    // A page of the set spoiled in the EEPROM; row 2 puts the saved one back.
    const int page = b.PageOf(offsetof(ParameterPart, MotorPar));
    const auto saved = b.board.eeprom()->page(page);
    std::array<uint8_t, sim::kEepromPageBytes> spoiled{};
    spoiled.fill(0x5A);
    b.board.eeprom()->set_page(page, spoiled.data());
    b.KeysTaken({"DOWN", "CONFIRM"});
    // The restore may move the tables to the other part: the page of the part then in use.
    ASSERT_TRUE(WaitFor([&] { return b.board.eeprom()->page(b.PageOf(offsetof(ParameterPart, MotorPar))) == saved; },
                        kLimit))
        << "not restored";
    // Row 3 without the stick: nothing reaches it (the row's label says so); with
    // it, the exported part.
    ASSERT_EQ(b.board.usb(false), "");
    b.KeysTaken({"DOWN"});
    const std::vector<uint8_t> before = LcdStill(b.board);
    const int label3[4] = {kLabelColumn[0], 88 + 60, kLabelColumn[1], 88 + 60 + 26};
    b.KeysTaken({"CONFIRM"});
    ASSERT_TRUE(WaitFor([&] { return LcdChanged(before, b.board.compose_lcd(), label3) > 0.01; }, kLimit));
    LcdStill(b.board);
    EXPECT_FALSE(fs::exists(stickPar));
    b.Shot("ring_8_export_failed");
    ASSERT_EQ(b.board.usb(true), "");
    b.KeysTaken({"CONFIRM"});
    EXPECT_TRUE(WaitFor([&] { return fs::exists(stickPar) && fs::file_size(stickPar) == 29824; }, kLimit));
    // Row 4: the defaults back and one reboot, even for a held Confirm, asked for no
    // sooner than the page's 3 s after the key (the stand-in notes the time it ran).
    EXPECT_EQ(b.Count(b.StandIns(), "reboot"), 0u);
    b.KeysTaken({"DOWN"});
    const double confirmAt =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_EQ(PressKey(b.board, "CONFIRM", std::chrono::milliseconds(1500)), "");
    ASSERT_TRUE(WaitFor([&] { return b.Count(b.StandIns(), "reboot") > 0; }, kLimit)) << b.StandIns();
    const double rebootAt = b.RebootAt();
    ASSERT_GT(rebootAt, 0) << b.StandIns();
    EXPECT_GE(rebootAt - confirmAt, 3.0) << b.StandIns();
    std::printf("reboot %.2f s after Confirm\n", rebootAt - confirmAt);
    // The board starts again, and the page with it; no repeat of the held key reaches
    // the new start to format and reboot once more.
    ASSERT_TRUE(b.Restarted("frmFactRestore")) << b.Output();
    b.Shot("ring_8_restarted");
    EXPECT_EQ(b.Count(b.StandIns(), "reboot"), 1u) << b.StandIns();
}

// The arc page's Format EEPROM row with the first module info page worn: the row tells
// the failure, no restart is asked for and every table stays as it was.
TEST(FactoryRingOnBoard, FormatRowTellsAPageThatDoesNotErase)
{
    Bench b;
    ASSERT_TRUE(b.StartPage("frmFactArc")) << b.Output();
    const auto before = b.Eeprom();
    // No module info copy keeps data (one that does not is left out, and the others
    // take the format): the format cannot give up the tables in force.
    for (int n = 0; n < E2pPage::ModuleCopies; ++n)
        ASSERT_EQ(b.board.fault({"eeprom-worn", std::to_string(E2pPage::Module + n)}), "");
    for (int row = 1; row <= 7; ++row) b.KeysTaken({"DOWN"});
    const std::vector<uint8_t> atFormat = LcdStill(b.board);
    b.KeysTaken({"CONFIRM", "UP"});
    // The cursor reaches row 6 only once the row's operation has returned: a format
    // told done would have asked for the restart by then.
    const int row6[4] = {kLabelColumn[0], 88 + 150, kLabelColumn[1], 88 + 176};
    ASSERT_TRUE(WaitFor([&] { return LcdChanged(atFormat, b.board.compose_lcd(), row6) > 0.01; }, kLimit))
        << b.Output();
    LcdStill(b.board);
    b.Shot("ring_7_format_failed");
    EXPECT_EQ(b.Count(b.StandIns(), "reboot"), 0u) << b.StandIns();
    EXPECT_EQ(std::memcmp(before.get(), b.Eeprom().get(), sizeof(ParameterPart)), 0) << "a table changed";
}

// ---------------------------------------------------------------------------
// Other tests page: battery rows by the board's charge, leave-factory time from the
// clock chip, the logo package.

uint32_t Packed(int year, int month, int day, int hour, int minute)
{
    return (static_cast<uint32_t>(year) << 20) | (static_cast<uint32_t>(month) << 16) |
           (static_cast<uint32_t>(day) << 11) | (static_cast<uint32_t>(hour) << 6) | static_cast<uint32_t>(minute);
}

// Writes zips into the stick's folder: name -> entries (name, kind "bmp" or "script").
void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    const std::string script = path + ".py";
    std::ofstream py(script);
    py << "import zipfile\n"
       << "bmp=b'BM'+bytes(52)+bytes(16)\n"
       << "z=zipfile.ZipFile('" << path << "','w')\n";
    for (const auto& [name, kind] : entries) {
        py << "z.writestr('" << name << "'," << (kind == "bmp" ? "bmp" : "b'#!/bin/sh\\nreboot\\n'") << ")\n";
    }
    py << "z.close()\n";
    py.close();
    ASSERT_EQ(std::system(("python3 " + script).c_str()), 0);
    fs::remove(script);
}

TEST(FactoryRingOnBoard, OtherPageBatteryRowsLeaveFactoryTimeAndLogo)
{
    Bench b;
    ASSERT_TRUE(b.StartPage("frmFactOther")) << b.Output();
    // Row 4 at full charge, row 5 nearly empty: each stores the board's reading.
    ASSERT_EQ(b.board.power(true, 100), "");
    const auto full = static_cast<int32_t>(b.board.battery_reading());
    b.KeysTaken({"DOWN", "DOWN", "DOWN", "DOWN", "CONFIRM"});
    ASSERT_TRUE(WaitFor([&] { return b.AnyUserSlot([&](const UserInfo& u) { return u.lBatteryRef1 == full; }); }, kLimit));
    ASSERT_EQ(b.board.power(true, 10), "");
    const auto low = static_cast<int32_t>(b.board.battery_reading());
    ASSERT_GT(low, full);   // a lower reading is a fuller battery
    b.KeysTaken({"DOWN", "CONFIRM"});
    ASSERT_TRUE(WaitFor([&] { return b.AnyUserSlot([&](const UserInfo& u) { return u.lBatteryRef2 == low; }); }, kLimit));
    b.Shot("ring_11_battery");

    // Row 9: the leave-factory time as the clock chip has it.
    ASSERT_EQ(b.board.set_clock("2026-05-04", "10:20:00"), "");
    b.KeysTaken({"DOWN", "DOWN", "DOWN", "DOWN", "CONFIRM"});
    ASSERT_TRUE(WaitFor([&] { return b.Eeprom()->MachineParameter.lLeaveFactoryDate != 0; }, kLimit));
    const auto stamped = static_cast<uint32_t>(b.Eeprom()->MachineParameter.lLeaveFactoryDate);
    EXPECT_TRUE(stamped == Packed(2026, 5, 4, 10, 20) || stamped == Packed(2026, 5, 4, 10, 21)) << std::hex << stamped;

    // Row 10: packages with a parent path, an absolute name or a script change nothing.
    const std::string stick = b.Root() + "/sim/stick";
    const std::string logo = b.Root() + "/mnt/bitmap/Logo.bmp";
    fs::create_directories(stick);
    const bool hadLogo = fs::exists(logo);
    const auto logoBefore = hadLogo ? fs::file_size(logo) : 0;
    ASSERT_EQ(b.board.usb(true), "");
    const std::vector<std::vector<std::pair<std::string, std::string>>> refused = {
        {{"bitmap/Logo.bmp", "bmp"}, {"../x", "bmp"}},
        {{"/tmp/x.bmp", "bmp"}},
        {{"bitmap/Logo.bmp", "bmp"}, {"bitmap/run.sh", "script"}},
    };
    b.KeysTaken({"DOWN"});
    for (size_t i = 0; i < refused.size(); ++i) {
        SCOPED_TRACE(i);
        MakeZip(stick + "/logo.zip", refused[i]);
        const size_t refusals = b.Count(b.Output(), "logo: package refused");
        b.KeysTaken({"CONFIRM"});
        ASSERT_TRUE(WaitFor([&] { return b.Count(b.Output(), "logo: package refused") > refusals; }, kLimit))
            << b.Output();
        EXPECT_EQ(fs::exists(logo), hadLogo);
        if (hadLogo) {
            EXPECT_EQ(fs::file_size(logo), logoBefore);
        }
        EXPECT_FALSE(fs::exists(b.Root() + "/mnt/x"));
        EXPECT_FALSE(fs::exists(b.Root() + "/mnt/bitmap/run.sh"));
        EXPECT_EQ(b.Count(b.StandIns(), "reboot"), 0u);
    }
    b.Shot("ring_11_logo_refused");
    // A package of one good picture is put in place, and the system reboots.
    MakeZip(stick + "/logo.zip", {{"bitmap/Logo.bmp", "bmp"}});
    b.KeysTaken({"CONFIRM"});
    ASSERT_TRUE(WaitFor([&] { return b.Count(b.StandIns(), "reboot") > 0; }, kLimit)) << b.StandIns();
    EXPECT_EQ(fs::file_size(logo), 70u);
    ASSERT_TRUE(b.Restarted("frmFactOther")) << b.Output();
    b.Shot("ring_11_logo_restarted");
}

}  // namespace
}  // namespace e2e
