// The main road of the splicer on the board, driven as an operator with the keys:
// power on to the workbench, two fibres laid in and the lid closed, SET runs the
// splice to its loss estimate, HEAT runs the heater, MENU opens the root menu, and
// the record the splice kept is listed, viewed, exported to the stick and erased.
// Pictures of the LCD are saved under BUILD/shots for a look by eye.
#include "e2e_fixture.h"

#include "platform/platreq.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kStepLimit = std::chrono::seconds(180);
// How long a screen or a setting may take to follow an input: only a failing step
// reaches it, so it is wide for a loaded run.
constexpr auto kScreenLimit = std::chrono::seconds(60);
// The Data Storage tab of the splice-group pages.
constexpr int kDataStorageTabX = 100;
constexpr int kDataStorageTabY = 242;
// Where the viewer draws the record's picture: x0, y0, x1, y1.
constexpr int kViewerPicture[4] = {70, 70, 710, 430};
// The Export row's value cell on the data storage page.
constexpr int kExportCell[4] = {500, 225, 700, 280};

struct MainRoad {
    Instance inst;
    sim::Board& board;
    MainRoad() : board(inst.board()) {}

    std::string Output() const { return inst.FusecoreOutput(); }
    bool Saw(const std::string& text) const { return Output().find(text) != std::string::npos; }
    bool WaitOutput(const std::string& text, std::chrono::seconds limit = kStepLimit)
    {
        return WaitFor([&] { return Saw(text); }, limit);
    }

    // A key pressed and let go, as a finger does it.
    void Key(const std::string& name) { ASSERT_EQ(PressKey(board, name), "") << name; }

    // A key pressed and let go so quickly that fusecore reads both in one go.
    void Tap(const std::string& name) { ASSERT_EQ(board.key(name, "tap"), ""); }

    static double Changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const int* box = nullptr)
    {
        return LcdChanged(a, b, box);
    }
    std::vector<uint8_t> NewScreen(const std::vector<uint8_t>& before, double share)
    {
        return LcdNewScreen(board, before, share);
    }
    void Settle(std::vector<uint8_t>& shown) { shown = LcdStill(board, std::move(shown)); }
    void Touch(int x, int y) { ASSERT_EQ(TouchPanel(board, x, y), ""); }
    // Distinct grey levels (red channel) in a block of an LCD picture.
    static size_t GreyLevels(const std::vector<uint8_t>& rgb, const int (&box)[4])
    {
        std::set<uint8_t> seen;
        for (int y = box[1]; y < box[3]; ++y)
            for (int x = box[0]; x < box[2]; ++x) seen.insert(rgb[(static_cast<size_t>(y) * plat::kLcdWidth + x) * 3]);
        return seen.size();
    }
    static size_t Pictures(const std::string& dir)
    {
        size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.path().extension() == ".bmp") ++n;
        return n;
    }
    void Shot(const std::string& name) { EXPECT_EQ(SaveShot(board, name), "") << name; }
    // The record count in the record file's header (0 without a file).
    uint16_t RecordCount() const
    {
        RecordFileHeader header{};
        std::ifstream(inst.root() + "/mnt/usr/sprecord.bin", std::ios::binary)
            .read(reinterpret_cast<char*>(&header), sizeof header);
        return header.wCount;
    }
    bool MotorsStopped()
    {
        for (int id = 0; id < 6; ++id)
            if (board.motor(id).running) return false;
        return true;
    }
};

// Power on, a splice from SET to its estimate, HEAT, MENU to the root menu.
void RunToRootMenu(MainRoad& road)
{
    sim::Board& board = road.board;
    // Motors at their real speed, so the feed stops the fibres in time on a loaded host.
    board.speed("motors", 1.0);

    // Power on: the workbench, once the window loop reads the keys.
    ASSERT_TRUE(road.inst.StartFusecore());
    ASSERT_TRUE(WaitFor(
        [&] {
            return board.request_log().text().find("ioctl /dev/platkey 0x8008F060") != std::string::npos &&
                   road.Saw("BrightMonitor Over");
        },
        kStartLimit))
        << road.Output();
    std::vector<uint8_t> workbench = board.compose_lcd();
    road.Settle(workbench);
    road.Shot("workbench");

    // Two good single-mode fibres, the lid closed, SET.
    board.lid(true);
    ASSERT_EQ(board.load_fibre(sim::Side::Left, {"kind=SM"}), "");
    ASSERT_EQ(board.load_fibre(sim::Side::Right, {"kind=SM"}), "");
    board.lid(false);
    const uint16_t recordsBefore = road.RecordCount();
    // With automatic start the closed lid alone starts it.
    bool started = road.WaitOutput("Splice Start", std::chrono::seconds(2));
    for (int i = 0; i < 10 && !started; ++i) {
        road.Key("SET");
        started = road.WaitOutput("Splice Start", std::chrono::seconds(3));
    }
    ASSERT_TRUE(started) << "SET on the workbench started no splice\n" << road.Output();

    // The splice runs to its estimate and keeps a record; the result stays on screen
    // until SET ends the splice.
    ASSERT_TRUE(road.WaitOutput("Delay Time TotalSpliceTime")) << road.Output();
    EXPECT_TRUE(road.Saw("Display Loss")) << "no loss estimate shown";
    ASSERT_TRUE(WaitFor([&] { return road.RecordCount() == recordsBefore + 1; }, kStepLimit)) << road.Output();
    std::vector<uint8_t> result = board.compose_lcd();
    road.Settle(result);
    road.Shot("splice_result");
    EXPECT_EQ(board.truth().joint, sim::JointState::Good) << sim::to_string(board.truth().joint);
    road.Key("SET");
    ASSERT_TRUE(WaitFor([&] { return road.MotorsStopped(); }, kStepLimit));

    // HEAT with the fibre in the heater: the heater runs.
    board.heater_fibre(true);
    road.Key("HEAT");
    EXPECT_TRUE(WaitFor([&] { return board.heater_view().state != 0; }, kScreenLimit))
        << "HEAT did not start the heater\n" << road.Output();

    // MENU, tapped: the root menu.
    const std::vector<uint8_t> beforeMenu = board.compose_lcd();
    road.Tap("MENU");
    const std::vector<uint8_t> root = road.NewScreen(beforeMenu, 0.3);
    ASSERT_FALSE(root.empty()) << "MENU did not open the root menu";
    road.Shot("rootmenu");

    // Nothing was drawn or hit-tested outside the display.
    EXPECT_EQ(road.Output().find("out of range"), std::string::npos) << road.Output();

}

// The record the splice kept: listed, viewed, exported to the stick and erased.
void CheckRecordScreens(MainRoad& road)
{
    sim::Board& board = road.board;
    // The root menu's first tile opens the splice menu; its Data Storage tab (the
    // third tab on the left) opens the data storage page.
    road.Key("RIGHT");
    std::vector<uint8_t> focused = board.compose_lcd();
    road.Settle(focused);
    road.Key("CONFIRM");
    const std::vector<uint8_t> group = road.NewScreen(focused, 0.3);
    ASSERT_FALSE(group.empty()) << "the root menu's Splice Mode tile opened no page";
    road.Shot("splicemenu");
    road.Touch(kDataStorageTabX, kDataStorageTabY);
    std::vector<uint8_t> storage = road.NewScreen(group, 0.05);
    ASSERT_FALSE(storage.empty()) << "the Data Storage tab opened nothing";
    road.Shot("storage");

    // The viewer (first row) shows the newest record with its two pictures.
    road.Key("RIGHT");
    road.Settle(storage);
    road.Key("CONFIRM");
    std::vector<uint8_t> viewer = road.NewScreen(storage, 0.3);
    ASSERT_FALSE(viewer.empty()) << "the viewer did not open";
    road.Shot("viewer");
    EXPECT_GE(MainRoad::GreyLevels(viewer, kViewerPicture), 16u) << "no fibre picture in the viewer";
    road.Key("CANCEL");
    storage = road.NewScreen(viewer, 0.3);
    ASSERT_FALSE(storage.empty()) << "CANCEL did not leave the viewer";

    // Export (fourth row) to the stick: the text file and the record's pictures.
    ASSERT_EQ(board.usb(true), "");
    const std::string exported = road.inst.root() + "/sim/stick/Record";
    road.Key("RIGHT");
    for (int i = 0; i < 3; ++i) road.Key("DOWN");
    road.Key("CONFIRM");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(exported + "/Record.txt"); }, kScreenLimit))
        << "nothing exported\n" << road.Output();
    EXPECT_TRUE(WaitFor([&] { return road.Pictures(exported) >= 2; }, kScreenLimit)) << "the pictures were not exported";
    // The text file holds the one record, numbered 1, with its loss estimate.
    std::ifstream textFile(exported + "/Record.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(textFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\r\n1.\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\r\n2.\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Loss Estimate:"), std::string::npos) << text;
    std::vector<uint8_t> done = board.compose_lcd();
    road.Settle(done);
    road.Shot("storage_exported");
    EXPECT_FALSE(road.Saw("Failed to c")) << road.Output();

    // A stick too small for the pictures, then a write-protected one: the export names
    // what it could not write, and the Export cell no longer shows the success text.
    struct SmallStick {
        const char* name;
        long long bytes;
        const char* printed;
        bool textWritten;
    };
    uintmax_t pictureBytes = 0;
    for (const auto& e : fs::directory_iterator(road.inst.root() + "/mnt/usr/record/image")) {
        pictureBytes = fs::file_size(e.path());
    }
    const SmallStick sticks[] = {
        {"full after 64 KiB", 64 * 1024, "Failed to copy /mnt/usr/record/image/", true},
        {"write-protected", 0, "Failed to create /media/Record", false},
    };
    for (const SmallStick& c : sticks) {
        SCOPED_TRACE(c.name);
        fs::remove_all(exported);
        ASSERT_EQ(board.usb_size(c.bytes), "");
        road.Key("CONFIRM");
        ASSERT_TRUE(WaitFor([&] { return road.Saw(c.printed); }, kScreenLimit)) << road.Output();
        // The cell shows the result once the export has unmounted the stick.
        WaitFor([&] { return MainRoad::Changed(done, board.compose_lcd(), kExportCell) > 0.01; }, kScreenLimit);
        std::vector<uint8_t> failed = board.compose_lcd();
        road.Settle(failed);
        EXPECT_GT(MainRoad::Changed(done, failed, kExportCell), 0.01) << "the Export cell still shows the success";
        EXPECT_EQ(fs::exists(exported + "/Record.txt"), c.textWritten);
        EXPECT_LT(road.Pictures(exported), 2u);
        // A picture that did not fit leaves nothing behind: what the stick holds is whole.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(exported, ec)) {
            if (e.path().extension() == ".bmp") EXPECT_EQ(fs::file_size(e.path()), pictureBytes) << e.path();
        }
    }
    road.Shot("storage_export_failed");
    ASSERT_EQ(board.usb_size(-1), "");

    // Erase (third row): the clear page's Execute row erases the whole range.
    road.Key("UP");
    road.Key("CONFIRM");
    std::vector<uint8_t> clear = road.NewScreen(done, 0.05);
    ASSERT_FALSE(clear.empty()) << "the erase page did not open";
    road.Key("RIGHT");
    road.Key("DOWN");
    road.Key("DOWN");
    road.Key("CONFIRM");
    EXPECT_TRUE(WaitFor([&] { return road.RecordCount() == 0; }, kScreenLimit))
        << "the record was not erased\n" << road.Output();
    EXPECT_FALSE(road.Saw("runtime error")) << road.Output();
    EXPECT_FALSE(road.Saw("AddressSanitizer")) << road.Output();
}

TEST(MainRoad, PowerOnSpliceHeatAndRootMenu)
{
    MainRoad road;
    RunToRootMenu(road);
}

// The data storage page is reached through the splice menu that the root menu's
// Splice Mode tile opens.
TEST(MainRoad, RecordListedViewedExportedAndErased)
{
    MainRoad road;
    RunToRootMenu(road);
    if (::testing::Test::HasFatalFailure()) return;
    CheckRecordScreens(road);
}

}  // namespace
}  // namespace e2e