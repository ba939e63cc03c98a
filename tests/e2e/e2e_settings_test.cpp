// The settings screens on the board, driven as an operator: from the root menu to the
// System tab, the buzzer off and on, the display turned; Power Save's brightness; the
// calendar set to a leap day and refused a day that does not exist; the password
// changed, the Format screen opened with it and the defaults restored (the board's
// stand-in records the reboot); the service code opening the gate until a new one is
// stored. Pictures of the tabs, the keypad and the Format screen go to BUILD/shots.
#include "e2e_splice_run.h"

#include "store/paratables.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace e2e {
namespace {

constexpr auto kScreenLimit = std::chrono::seconds(15);

// Touch points: the root menu's Settings tile; the settings tabs (left column).
constexpr int kSettingsTileX = 400, kSettingsTileY = 368;
constexpr int kTabX = 100;
int TabY(int tab) { return 72 + 68 * (tab - 1) + 34; }

struct Operator : SpliceRun {
    void Key(const std::string& name)
    {
        ASSERT_EQ(board.key(name, "tap"), "");
        ASSERT_TRUE(WaitFor([&] { return board.keypad_view().queued == 0; }, kScreenLimit)) << name << " not read";
        Settle();
    }
    void Keys(std::initializer_list<const char*> names)
    {
        for (const char* name : names) Key(name);
    }
    void Touch(int x, int y)
    {
        ASSERT_EQ(TouchPanel(board, x, y), "");
        ASSERT_TRUE(WaitFor([&] { return board.touch_panel().queued() == 0; }, kScreenLimit)) << "touch not read";
        Settle();
    }
    std::vector<uint8_t> Settle() { return LcdStill(board); }
    void Shot(const std::string& name) { EXPECT_EQ(SaveShot(board, name), "") << name; }
    bool StateHas(const std::string& text) { return board.state_json().find(text) != std::string::npos; }
    std::string StandIns()
    {
        std::ifstream in(inst.root() + "/sim/standins.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The keypad keys that type `digits` and press Enter: from the tabs the key focus
    // comes to "1" first; after an Enter it stays on Enter (key 11).
    void Type(const std::string& digits, bool fromTabs = true)
    {
        int at = 11;
        if (fromTabs) {
            Key("RIGHT");
            at = 0;
        }
        auto go = [&](int target) {
            for (int r = at / 3; r != target / 3; r = (r + 1) % 4) Key("DOWN");
            for (int c = at % 3; c != target % 3; c = (c + 1) % 3) Key("RIGHT");
            Key("CONFIRM");
            at = target;
        };
        for (char d : digits) go(d == '0' ? 10 : d - '1');
        go(11);
    }
    // From the workbench to the System tab.
    void OpenSystem()
    {
        Key("MENU");
        Touch(kSettingsTileX, kSettingsTileY);
    }
};

TEST(Settings, SwitchesPowerSaveCalendarPasswordAndFormat)
{
    Operator op;
    ASSERT_TRUE(op.Start()) << op.Output();
    op.Settle();

    // System tab: the buzzer off, then key taps give no beep; on again.
    op.OpenSystem();
    op.Shot("system_tab");
    op.Keys({"RIGHT", "CONFIRM"});
    EXPECT_TRUE(op.StateHas("\"buzzer\": 0") || op.StateHas("\"buzzer\":0")) << op.board.state_json();
    const size_t beeps = op.board.beeps().size();
    op.Keys({"DOWN", "UP"});
    EXPECT_EQ(op.board.beeps().size(), beeps);
    op.Key("CONFIRM");
    EXPECT_TRUE(op.StateHas("\"buzzer\": 1") || op.StateHas("\"buzzer\":1"));
    op.Key("DOWN");
    EXPECT_GT(op.board.beeps().size(), beeps);

    // Monitor (row 5): the LCD turns.
    const uint32_t orientation = op.board.display_view().orientation;
    op.Keys({"DOWN", "DOWN", "DOWN", "CONFIRM"});
    EXPECT_NE(op.board.display_view().orientation, orientation);
    op.Key("CONFIRM");
    EXPECT_EQ(op.board.display_view().orientation, orientation);

    // Power Save: brightness up by four of the LCD's steps, shown on the row.
    op.Keys({"CANCEL"});
    op.Touch(kTabX, TabY(3));
    op.Shot("system_power");
    const uint32_t bright = op.board.display_view().brightness;
    op.Keys({"RIGHT", "DOWN", "DOWN", "LEFT"});
    EXPECT_GT(op.board.display_view().brightness, bright);
    EXPECT_EQ(op.Eeprom()->FactorySys.lLcdBrightVal, static_cast<int32_t>(op.board.display_view().brightness));

    // Calendar: 2024-02-28 23:59 raised to the 29th is saved; in 2023 it is not.
    op.board.rtc().set_frozen(true);
    ASSERT_EQ(op.board.set_clock("2024-02-28", "23:59:00"), "");
    op.Touch(kTabX, TabY(4));
    op.Keys({"RIGHT", "DOWN", "DOWN", "LEFT", "CONFIRM"});
    op.Shot("system_calendar");
    std::tm t = op.board.rtc().now();
    EXPECT_EQ(t.tm_year + 1900, 2024);
    EXPECT_EQ(t.tm_mon + 1, 2);
    EXPECT_EQ(t.tm_mday, 29);
    EXPECT_EQ(t.tm_hour, 23);
    ASSERT_EQ(op.board.set_clock("2023-02-28", "10:00:00"), "");
    op.Touch(kTabX, TabY(1));
    op.Touch(kTabX, TabY(4));
    op.Keys({"RIGHT", "DOWN", "DOWN", "LEFT", "CONFIRM"});
    t = op.board.rtc().now();
    EXPECT_EQ(t.tm_mday, 28);

    // Password: old "0", new "1234".
    op.Keys({"CANCEL"});
    op.Touch(kTabX, TabY(5));
    op.Type("0");
    op.Shot("system_keypad");
    op.Type("1234", false);
    EXPECT_EQ(op.Eeprom()->MachineParameter.lPassword, 0x1234);

    // Information tab.
    op.Touch(kTabX, TabY(6));
    op.Shot("system_information");

    // The service code opens the Format gate; a stored new one replaces it.
    op.Touch(kTabX, TabY(1));
    op.Keys({"RIGHT", "UP", "UP", "CONFIRM"});
    op.Type("4153");
    op.Shot("system_format");
    op.Keys({"CANCEL"});

    // Format row -> "1234" -> restore the defaults: the tables are the defaults again
    // and the board's stand-in recorded the reboot.
    op.Keys({"RIGHT", "UP", "UP", "CONFIRM"});
    op.Type("1234");
    op.Keys({"RIGHT", "CONFIRM"});
    EXPECT_TRUE(WaitFor([&] { return op.StandIns().find("reboot") != std::string::npos; }, kScreenLimit))
        << op.StandIns();
    EXPECT_EQ(op.Eeprom()->MachineParameter.lPassword, 0);
}

}  // namespace
}  // namespace e2e
