// Splice modes and options on the board, driven as an operator through the board's
// keys and touch panel: a mode chosen by touch and by keys, a new mode made from the
// SM template with its fuse time lowered by a held key and its name typed, chosen and
// spliced with; the delete list's protected rows and the deletion; the option pages'
// pause, ignored cleave error and camera layout as a splice obeys them. Pictures of the
// pages are saved under BUILD/shots.
#include "e2e_splice_run.h"

#include "platform/platreq.h"
#include "store/paratables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// How long a screen or a setting may take to follow an input: only a failing step
// reaches it, so it is wide for a loaded run.
constexpr auto kScreenLimit = std::chrono::seconds(60);

// Touch points: tabs of the splice group and of the mode lists (left column), list
// rows (middle of row r, 0-based), the keyboard's keys.
constexpr int kTabX = 100;
int TabY(int tab) { return 72 + 68 * (tab - 1) + 34; }
int RowY(int row) { return 57 + 56 * row + 27; }
constexpr int kListX = 350;
struct Point {
    int x, y;
};
constexpr Point kKeyBack{696, 368}, kKeyLock{101, 368}, kKeyT{365, 228}, kKeyE{225, 228}, kKeyS{189, 298}, kKeyEnter{661, 438};

// The SM template and the slot the edit list offers for a new mode (the factory
// modes fill slots 0 to 6).
constexpr int kSmTemplate = 2;
constexpr int kNewSlot = 7;

struct Operator : SpliceRun {
    // A key held `how_long` and let go; returns once the program has read both and
    // the screen holds still.
    void Hold(const std::string& name, std::chrono::milliseconds how_long)
    {
        ASSERT_EQ(PressKey(board, name, how_long), "") << name;
        ASSERT_TRUE(WaitFor([&] { return board.keypad_view().queued == 0; }, kScreenLimit)) << name << " not read";
        Settle();
    }
    // A key pressed and let go at once: read in one go, it never repeats.
    void Key(const std::string& name)
    {
        ASSERT_EQ(board.key(name, "tap"), "");
        ASSERT_TRUE(WaitFor([&] { return board.keypad_view().queued == 0; }, kScreenLimit)) << name << " not read";
        Settle();
    }
    void Touch(int x, int y)
    {
        ASSERT_EQ(TouchPanel(board, x, y), "");
        ASSERT_TRUE(WaitFor([&] { return board.touch_panel().queued() == 0; }, kScreenLimit)) << "touch not read";
        Settle();
    }
    static double Changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { return LcdChanged(a, b); }
    // Waits until the LCD holds still for a while (the clock may tick); what it shows.
    std::vector<uint8_t> Settle() { return LcdStill(board); }
    void Shot(const std::string& name) { EXPECT_EQ(SaveShot(board, name), "") << name; }
    std::vector<int> ActiveModes()
    {
        const auto part = Eeprom();
        std::vector<int> slots;
        for (int s = 0; s < ParPage::SpliceModeCount; ++s)
            if (part->SpliceMode[s].bModeDefine != 0 && part->SpliceMode[s].bModeActive != 0) slots.push_back(s);
        return slots;
    }
    // The newest record's mode name ("" without a record).
    std::string NewestRecordMode()
    {
        std::ifstream in(inst.root() + "/mnt/usr/sprecord.bin", std::ios::binary);
        RecordFileHeader header{};
        in.read(reinterpret_cast<char*>(&header), sizeof header);
        if (!in || header.wCount == 0) return "";
        APPRECORD record{};
        in.seekg(static_cast<std::streamoff>(sizeof header + sizeof(APPRECORD) * header.wNewest));
        in.read(reinterpret_cast<char*>(&record), sizeof record);
        return std::string(record.ModeName, strnlen(record.ModeName, sizeof record.ModeName));
    }
    // From the workbench: MENU, then the root menu's first tile, the splice menu.
    void OpenSpliceMenu()
    {
        Key("MENU");
        Key("RIGHT");
        Key("CONFIRM");
    }
    // One splice from the workbench with good fibres; the fuse arc's time.
    uint32_t Splice(const std::vector<std::string>& left = kGoodLeft)
    {
        board.lid(true);   // open
        EXPECT_EQ(board.load_fibre(sim::Side::Left, left), "");
        EXPECT_EQ(board.load_fibre(sim::Side::Right, kGoodRight), "");
        board.lid(false);
        if (!PressSet()) {
            ADD_FAILURE() << "no splice started\n" << Output();
            return 0;
        }
        if (!WaitOutput("Delay Time TotalSpliceTime")) {
            ADD_FAILURE() << "the splice did not end\n" << Output();
            return 0;
        }
        const auto arcs = board.arcs();
        return arcs.empty() ? 0 : arcs.back().time_ms;
    }
};

TEST(SpliceModes, ChosenMadeEditedSplicedAndDeleted)
{
    Operator op;
    ASSERT_TRUE(op.Start()) << op.Output();
    op.Settle();

    // Select: a mode by touch (slot 3), then another by keys (slot 2).
    op.OpenSpliceMenu();
    op.Touch(kListX, RowY(0));
    op.Touch(kListX, RowY(3));
    op.Key("RIGHT");
    op.Key("DOWN");
    op.Key("DOWN");
    op.Key("CONFIRM");
    op.Shot("splice_select");
    EXPECT_EQ(op.ActiveModes(), std::vector<int>{2});

    // Edit: the first free row opens the chooser; the SM template makes the mode.
    op.Touch(kTabX, TabY(2));
    op.Key("RIGHT");
    op.Key("UP");
    op.Key("CONFIRM");
    op.Shot("splice_chooser");
    op.Key("DOWN");
    op.Key("DOWN");
    op.Key("CONFIRM");
    op.Shot("splice_editor_first");
    op.Key("UP");   // page mode: the last page
    op.Shot("splice_editor_last");
    op.Key("DOWN");
    // Fusion arc time (row 24) lowered by a held RIGHT: the steps grow while it is held.
    // Three pages down show rows 22 to 28; RIGHT focuses row 22, two DOWNs row 24.
    for (int i = 0; i < 3; ++i) op.Key("DOWN");
    op.Key("RIGHT");
    op.Key("DOWN");
    op.Key("DOWN");
    op.Hold("RIGHT", std::chrono::milliseconds(3500));
    op.Shot("splice_editor_focus");
    // The name row (row 2): back to page mode, up to the first page (rows 22 to 28
    // were shown), then LEFT on the row opens the keyboard holding "SM": Back twice,
    // Lock, T, E, S, T, Enter.
    op.Key("CANCEL");
    for (int i = 0; i < 3; ++i) op.Key("UP");
    op.Key("RIGHT");
    op.Key("DOWN");
    op.Key("LEFT");
    for (Point p : {kKeyBack, kKeyBack, kKeyLock, kKeyT, kKeyE, kKeyS, kKeyT}) op.Touch(p.x, p.y);
    op.Shot("splice_keyboard");
    op.Touch(kKeyEnter.x, kKeyEnter.y);
    op.Key("CONFIRM");

    const auto part = op.Eeprom();
    const APPSPLICE& made = part->SpliceMode[kNewSlot];
    const APPSPLICE& templ = part->SpliceTemp[kSmTemplate];
    EXPECT_EQ(std::string(made.szModeName), "TEST");
    EXPECT_EQ(made.bModeIndex, kNewSlot);
    EXPECT_EQ(made.bModeLock, 0);
    EXPECT_EQ(made.bModeActive, 0);
    EXPECT_EQ(made.bTemplateIndex, kSmTemplate);
    EXPECT_EQ(std::string(made.szNote), std::string(templ.szNote));
    const int lowered = templ.arcFuseArc.wTimeCount - made.arcFuseArc.wTimeCount;
    // About 17 steps in 3.5 s: one by one they would lower it by 17 at most.
    EXPECT_GT(lowered, 30) << "held RIGHT did not speed up";

    // Chosen on the selection list and spliced with: the arc burns the preheat and the
    // edited fuse time in one go, and the record keeps the mode's name.
    op.Key("CANCEL");
    op.Touch(kTabX, TabY(1));
    op.Key("RIGHT");
    op.Key("UP");
    op.Key("CONFIRM");
    EXPECT_EQ(op.ActiveModes(), std::vector<int>{kNewSlot});
    op.Key("RESET");
    bool burned = false;
    std::string times;
    op.Splice();
    for (const sim::ArcRecord& arc : op.board.arcs()) {
        burned = burned || arc.time_ms == static_cast<uint32_t>(made.arcPreheatArc.wTimeCount +
                                                                 made.arcFuseArc.wTimeCount);
        times += std::to_string(arc.time_ms) + " ";
    }
    EXPECT_TRUE(burned) << "no arc with a fuse time of " << made.arcFuseArc.wTimeCount << " ms: " << times;
    EXPECT_TRUE(op.Saw("time = " + std::to_string(made.arcFuseArc.wTimeCount) + "\n")) << op.Output();
    // SET ends the splice and keeps its record.
    op.Key("SET");
    EXPECT_TRUE(WaitFor([&] { return op.NewestRecordMode() == "TEST"; }, kStepLimit)) << op.NewestRecordMode();

    // Delete: slot 5 made active first; slots 0 to 4 and the active slot open no box,
    // the new mode opens it and CONFIRM frees the slot.
    op.OpenSpliceMenu();
    op.Touch(kListX, RowY(0));
    op.Key("RIGHT");
    for (int i = 0; i < 5; ++i) op.Key("DOWN");
    op.Key("CONFIRM");
    op.Touch(kTabX, TabY(3));
    op.Key("RIGHT");
    for (int slot = 0; slot <= 5; ++slot) {
        const std::vector<uint8_t> before = op.Settle();
        op.Key("CONFIRM");
        EXPECT_LT(Operator::Changed(before, op.Settle()), 0.01) << "a box over slot " << slot;
        op.Key("DOWN");
    }
    op.Key("DOWN");   // slot 7
    const APPSPLICE kept = op.Eeprom()->SpliceMode[kNewSlot];
    const std::vector<uint8_t> list = op.Settle();
    op.Key("CONFIRM");
    EXPECT_GT(Operator::Changed(list, op.Settle()), 0.01) << "no box for the new mode";
    op.Shot("splice_delete_box");
    op.Key("CONFIRM");
    APPSPLICE expected = kept;
    expected.bModeDefine = 0;
    const APPSPLICE now = op.Eeprom()->SpliceMode[kNewSlot];
    EXPECT_EQ(std::memcmp(&now, &expected, offsetof(APPSPLICE, dwPageCrc)), 0) << "more than byte 6 changed";
    EXPECT_EQ(op.ActiveModes(), std::vector<int>{5});
    EXPECT_FALSE(op.Saw("AddressSanitizer")) << op.Output();
    EXPECT_FALSE(op.Saw("runtime error")) << op.Output();
}

// The first error code the splice put on the error bar, or 0.
int FirstErrorShown(const std::string& out)
{
    const size_t at = out.find("err:0x");
    return at == std::string::npos ? 0 : static_cast<int>(std::strtol(out.c_str() + at + 6, nullptr, 16));
}

TEST(SpliceOptions, PauseIgnoredCleaveAndGapLayoutObeyedByASplice)
{
    constexpr unsigned kXAlone = 1;   // cameras the mixer shows: X only
    constexpr int kUpButtonX = 755, kUpButtonY = 72, kDownButtonY = 443;
    Operator op;
    ASSERT_TRUE(op.Start()) << op.Output();
    op.Settle();

    // The Splice Option tab; pause 1 on (row 2) with CONFIRM.
    op.OpenSpliceMenu();
    op.Touch(kTabX, TabY(2));
    op.Shot("splice_option");
    op.Key("RIGHT");
    op.Key("DOWN");
    op.Key("CONFIRM");

    // Row 5, the ignore page: the cleave error ignored (row 1). The detection switch
    // (row 7) is on in the factory settings, so the Down button opens page 2, whose
    // Up button leads back; CANCEL then leads to the option page.
    for (int i = 0; i < 3; ++i) op.Key("DOWN");
    op.Key("CONFIRM");
    op.Key("RIGHT");
    op.Key("LEFT");
    op.Shot("splice_ignore");
    op.Touch(kUpButtonX, kDownButtonY);
    op.Shot("splice_ignore2");
    op.Touch(kUpButtonX, kUpButtonY);
    op.Key("CANCEL");

    // Row 6, the image page: the gap step shows X alone (layout 3 to 1 by two LEFTs).
    op.Key("RIGHT");
    op.Key("UP");
    op.Key("CONFIRM");
    op.Key("RIGHT");
    op.Key("LEFT");
    op.Key("LEFT");
    op.Shot("splice_image");
    op.Key("CONFIRM");
    const auto part = op.Eeprom();
    EXPECT_EQ(part->SpliceOption.lEnablePauseOne, 1);
    EXPECT_EQ(part->SpliceOption.lIgnoreCleaveErr, 1);
    EXPECT_EQ(part->SpliceOption.bCheckBeforeArcMethod, 1);
    EXPECT_EQ(part->SpliceOption.lFbrImgGap, 1);

    // A splice with a steep cleave on the left: X alone while the gap is set, a wait
    // at pause 1 until SET, and no cleave error.
    op.Key("RESET");
    op.board.lid(true);
    ASSERT_EQ(op.board.load_fibre(sim::Side::Left, {"kind=SM", "angle=4"}), "");
    ASSERT_EQ(op.board.load_fibre(sim::Side::Right, kGoodRight), "");
    op.board.lid(false);
    // The workbench's status line, and the SET button's rows under the battery.
    op.Settle();
    const std::vector<uint8_t> battery = ForeBox(op.board, kBatteryBox[0], kBatteryBox[1], kBatteryBox[2], kBatteryBox[3]);
    const std::vector<uint8_t> setRows = SetButtonUnderBattery(op.board);
    ASSERT_TRUE(op.PressSet()) << op.Output();
    bool xAlone = false;
    ASSERT_TRUE(WaitFor(
        [&] {
            xAlone = xAlone || op.board.display().cameras_shown() == kXAlone;
            return op.Saw("Delay Time Calc&Disp CleaveAngle");
        },
        kStepLimit))
        << op.Output();
    EXPECT_TRUE(xAlone) << "the gap step did not show X alone";
    // The pause: alignment does not start until SET.
    EXPECT_FALSE(op.WaitOutput("Delay Time SpliceAimAdjust", std::chrono::seconds(3))) << "no pause 1";
    // The wait keeps the status line's items off the splice view, past a clock turn.
    EXPECT_EQ(WatchSpliceViewForStatusItems(op.board, setRows, std::chrono::seconds(17)), "");
    op.Shot("splice_pause1");
    ASSERT_TRUE(op.SetUntil("Delay Time SpliceAimAdjust")) << op.Output();
    ASSERT_TRUE(op.WaitOutput("Delay Time TotalSpliceTime")) << op.Output();
    // The finished splice shows the status line again: battery and clock are back.
    EXPECT_TRUE(WaitFor(
        [&] {
            return ForeBox(op.board, kBatteryBox[0], kBatteryBox[1], kBatteryBox[2], kBatteryBox[3]) == battery &&
                   ForeBox(op.board, 562, 634, 0, 31) != std::vector<uint8_t>(73 * 32, 255);
        },
        std::chrono::seconds(20)))
        << "no battery or clock after the splice";
    EXPECT_NE(FirstErrorShown(op.Output()), 242) << op.Output();
    EXPECT_FALSE(op.Saw("AddressSanitizer")) << op.Output();
    EXPECT_FALSE(op.Saw("runtime error")) << op.Output();
}

}  // namespace
}  // namespace e2e
