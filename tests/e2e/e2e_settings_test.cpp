// The settings screens on the board, driven as an operator: from the root menu to the
// System tab, the buzzer off and on, the display turned, the touch panel off (touches
// do nothing) and on again by keys, switches that are stored on leaving read back, a
// touch on the second page of the list toggling the switch shown under the finger;
// Power Save's brightness; the calendar set to a leap day (the board's clock and the
// status line hold it) and refused a day that does not exist; the password changed;
// the power-on password across a restart of fusecore; the monitor switched off after
// 30 s without input; the Format screen opened with the password and the defaults
// restored (the board's stand-in records the reboot); the service code opening the
// gate; with every EEPROM page worn, a changed Temperature unit told as not saved and
// read back as stored, also after the restart; Network Setting by keys. Pictures of
// the tabs, the keypads and the Format screen go to BUILD/shots. Restoring the
// defaults reboots the board, and the splicer comes back by itself to the workbench
// with the defaults in force.
#include "e2e_operator.h"

#include "core/apperror.h"
#include "sim/i2c_eeprom.h"
#include "store/paratables.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace e2e {
namespace {

// The value column's picture of list row r (1-based).
std::array<int, 4> ValueBox(int r) { return {500, 57 + 56 * (r - 1), 700, 57 + 56 * (r - 1) + 54}; }
// Pages of the board's EEPROM.
constexpr int kEepromPages = static_cast<int>(sim::kEepromBytes / sim::kEepromPageBytes);
std::string Hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", v);
    return text;
}
// The status line's clock label on the settings screens.
constexpr int kClockBox[4] = {605, 0, 725, 32};
// A few pixels may differ where a picture is mixed at another moment.
constexpr double kSame = 0.005;

TEST(Settings, SwitchesPowerSaveCalendarPasswordRestartMonitorOffAndFormat)
{
    // The monitor goes off after a minute without input, so that one step brings it to 30 s.
    Operator op([](ParameterPart& p) { p.MachineParameter.lMonitorOffTime = 60; });
    ASSERT_TRUE(op.Start()) << op.Output();
    op.Settle();
    const std::unique_ptr<ParameterPart> factory = op.Eeprom();

    // System tab: the buzzer off, then key taps give no beep; on again.
    op.OpenSystem();
    op.Shot("system_tab");
    const std::vector<uint8_t> systemTab = op.Settle();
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

    // Dust Check (row 6) is stored only when the tab is left; its new picture.
    op.Keys({"DOWN", "CONFIRM"});
    const auto dustBox = ValueBox(6);
    EXPECT_GT(LcdChanged(systemTab, op.Settle(), dustBox.data()), 0.1) << "the row shows no new value";
    // Power-on password (row 8) on.
    op.Keys({"DOWN", "DOWN", "CONFIRM"});

    // Touch (row 10) off: a touch on the Power Save tab does nothing; the keys turn it on.
    op.Keys({"DOWN", "DOWN", "CONFIRM"});
    const std::vector<uint8_t> touchOff = op.Settle();
    op.Touch(kTabX, TabY(3));
    EXPECT_LT(LcdChanged(touchOff, op.Settle(), kListBox), kSame) << "a touch acted while the panel was off";
    op.Key("CONFIRM");

    // Leaving the tab stores the switches; back on the tab they read back.
    op.Touch(kTabX, TabY(3));
    op.Shot("system_power");
    {
        const std::unique_ptr<ParameterPart> stored = op.Eeprom();
        const MachinePar& m = stored->MachineParameter;
        const MachinePar& was = factory->MachineParameter;
        EXPECT_EQ(m.lOpenBuzzer, was.lOpenBuzzer);
        EXPECT_EQ(m.lMonitorPosition, was.lMonitorPosition);
        EXPECT_EQ(m.lOpenDustCheck, was.lOpenDustCheck == 0 ? 1 : 0);
        EXPECT_EQ(m.lOpenPasswordLock, 1);
        EXPECT_EQ(m.bOpenTouch, 1);
    }
    op.Touch(kTabX, TabY(1));
    EXPECT_GT(LcdChanged(systemTab, op.Settle(), dustBox.data()), 0.1) << "Dust Check does not read back";
    // A finger on its value turns it back (a dust check at start-up is not wanted here).
    op.Touch((dustBox[0] + dustBox[2]) / 2, (dustBox[1] + dustBox[3]) / 2);
    EXPECT_LT(LcdChanged(systemTab, op.Settle(), dustBox.data()), kSame);
    // The down arrow turns the page to rows 8-14; a finger on the value of the page's
    // second row toggles Zoom (row 9), not Unit (row 2 of the first page).
    const MachinePar beforePage = op.Eeprom()->MachineParameter;
    op.Touch(755, 443);
    op.Settle();
    const auto zoomBox = ValueBox(2);
    op.Touch((zoomBox[0] + zoomBox[2]) / 2, (zoomBox[1] + zoomBox[3]) / 2);
    op.Settle();
    op.Touch(kTabX, TabY(3));
    {
        MachinePar want = beforePage;
        want.lOpenDustCheck = factory->MachineParameter.lOpenDustCheck;
        want.bOpenZoomMode = beforePage.bOpenZoomMode != 0 ? 0 : 1;
        const MachinePar got = op.Eeprom()->MachineParameter;
        EXPECT_EQ(got.bOpenZoomMode, want.bOpenZoomMode);
        EXPECT_EQ(got.lTempUnit, beforePage.lTempUnit);
        // Every field before the page's checksum, which follows the content.
        EXPECT_EQ(std::memcmp(&got, &want, offsetof(MachinePar, dwPageCrc)), 0) << "a switch other than Zoom changed";
    }

    // Power Save: a finger on the brightness row's down arrow lowers it a step and
    // leaves both arrows plain, the up arrow as it was before the touch.
    const auto upArrow = [&] { return ForeBox(op.board, 501, 537, 169, 222); };
    const std::vector<uint8_t> upBefore = upArrow();
    const uint32_t brightBefore = op.board.display_view().brightness;
    op.Touch(691, 196);
    op.Settle();
    EXPECT_LT(op.board.display_view().brightness, brightBefore);
    EXPECT_EQ(upArrow(), upBefore) << "the up arrow is drawn pushed after a touch on the down arrow";
    op.Shot("system_power_arrows");
    // Brightness up by four of the LCD's steps, shown on the row.
    const uint32_t bright = op.board.display_view().brightness;
    op.Keys({"RIGHT", "DOWN", "DOWN", "LEFT"});
    EXPECT_GT(op.board.display_view().brightness, bright);
    EXPECT_EQ(op.Eeprom()->FactorySys.lLcdBrightVal, static_cast<int32_t>(op.board.display_view().brightness));

    // Calendar: 2024-02-28 23:59 raised to the 29th is saved and shown on the status
    // line; in 2023 it is not.
    op.board.rtc().set_frozen(true);
    ASSERT_EQ(op.board.set_clock("2024-02-28", "23:59:00"), "");
    op.Touch(kTabX, TabY(4));
    op.Keys({"RIGHT", "DOWN", "DOWN", "LEFT"});
    const std::vector<uint8_t> beforeSet = op.Settle();
    op.Key("CONFIRM");
    // The status line shows the new time on a later pass of the window loop than the one
    // that saved the date: on a busy machine after the page itself has settled.
    EXPECT_TRUE(WaitFor([&] { return LcdChanged(beforeSet, op.board.compose_lcd(), kClockBox) > 0.01; },
                        kScreenLimit))
        << "the status line kept its time";
    op.Settle();
    op.Shot("system_calendar");   // "Date saved", 23:59 on the status line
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

    // The service code opens the Format gate.
    op.Touch(kTabX, TabY(1));
    op.Keys({"RIGHT", "UP", "UP", "CONFIRM"});
    op.TapDigits("4153");
    op.Shot("system_format");
    op.Keys({"CANCEL"});

    // Every EEPROM page worn: the Temperature unit (row 2) changed and the tab left
    // is told as not saved; the tab opened again shows the stored unit, and so does
    // the start below.
    op.Touch(kTabX, TabY(1));
    const std::vector<uint8_t> unitStored = op.Settle();
    const int32_t unit = op.Eeprom()->MachineParameter.lTempUnit;
    for (int page = 0; page < kEepromPages; ++page) {
        ASSERT_EQ(op.board.fault({"eeprom-worn", std::to_string(page)}), "");
    }
    const auto unitBox = ValueBox(2);
    op.Keys({"RIGHT", "DOWN", "CONFIRM"});
    EXPECT_GT(LcdChanged(unitStored, op.Settle(), unitBox.data()), 0.1) << "the unit row shows no new value";
    op.Touch(kTabX, TabY(3));
    EXPECT_TRUE(op.WaitOutput("err:0x" + Hex(ERR_PARAMETER_NOT_SAVED), kScreenLimit)) << "no failure told";
    op.Shot("system_not_saved");
    // The next tab comes once the bar across the list has gone.
    const auto barGone = [&](const std::vector<uint8_t>& before) {
        constexpr int kBarBox[4] = {60, 210, 740, 270};
        std::vector<uint8_t> withBar;
        ASSERT_TRUE(WaitFor(
            [&] {
                withBar = op.board.compose_lcd();
                return LcdChanged(before, withBar, kBarBox) > 0.5;
            },
            kScreenLimit));
        ASSERT_TRUE(
            WaitFor([&] { return LcdChanged(withBar, op.board.compose_lcd(), kBarBox) > 0.5; }, kScreenLimit));
        op.Settle();
    };
    barGone(unitStored);
    EXPECT_EQ(op.Eeprom()->MachineParameter.lTempUnit, unit);
    // Leaving Power Save saves the table again, which fails the same way.
    const std::vector<uint8_t> powerTab = op.Settle();
    op.Touch(kTabX, TabY(1));
    barGone(powerTab);
    op.Shot("system_unit_read_back");
    EXPECT_LT(LcdChanged(unitStored, op.Settle(), unitBox.data()), kSame) << "the unsaved unit is shown";
    op.Keys({"CANCEL"});

    // fusecore ended and started again with the board's clock at the leap day's 23:59
    // (its status line shows it): the keypad at start-up keeps a wrong code and lets
    // the start go on to the workbench with the password.
    ASSERT_EQ(op.board.set_clock("2024-02-29", "23:59:00"), "");
    ::kill(op.inst.LauncherPid(), SIGTERM);
    ASSERT_GE(op.inst.WaitFusecore(std::chrono::seconds(30)), 0) << op.Output();
    // The EEPROM keeps its pages again from here on.
    for (int page = 0; page < kEepromPages; ++page) {
        ASSERT_EQ(op.board.fault({"eeprom-worn", std::to_string(page), "off"}), "");
    }
    ASSERT_TRUE(op.inst.StartFusecore());
    ASSERT_TRUE(op.WaitOutput("ExecMaskAfterPowerOn lOpenPasswordLock", kStartLimit)) << op.Output();
    const std::vector<uint8_t> powerOn = op.Settle();
    op.Shot("system_poweron_keypad");
    // Keys here: the start-up may still be setting up the touch panel's reader.
    op.Type("1111");
    EXPECT_LT(LcdChanged(powerOn, op.Settle(), kTabColumnBox), kSame) << "a wrong code left the keypad";
    op.Type("1234", false);
    EXPECT_GT(LcdChanged(powerOn, op.Settle()), 0.3) << "the password did not open";
    op.Shot("system_poweron_passed");
    op.OpenSystem();
    EXPECT_LT(LcdChanged(systemTab, op.Settle(), kTabColumnBox), kSame) << "not the System tab";
    EXPECT_EQ(op.Eeprom()->MachineParameter.lTempUnit, unit);
    EXPECT_LT(LcdChanged(unitStored, op.Settle(), unitBox.data()), kSame) << "the unit changed over the restart";

    // Power Save: the monitor off after 30 s; without input the LCD goes off, and a
    // key only wakes it.
    op.Touch(kTabX, TabY(3));
    op.Keys({"RIGHT", "RIGHT", "CONFIRM"});
    EXPECT_EQ(op.Eeprom()->MachineParameter.lMonitorOffTime, 30);
    ASSERT_TRUE(WaitFor([&] { return op.board.display_view().lcd_power == 0; }, std::chrono::seconds(90)));
    ASSERT_EQ(op.board.key("UP", "tap"), "");
    ASSERT_TRUE(WaitFor([&] { return op.board.display_view().lcd_power != 0; }, kScreenLimit));
    op.Settle();

    // Network Setting (row 14) by keys, and CANCEL back to the System tab.
    op.Touch(kTabX, TabY(1));
    const std::vector<uint8_t> system = op.Settle();
    EXPECT_FALSE(op.Saw("_para4GSetting.apn"));
    op.Keys({"RIGHT", "UP", "UP", "UP", "CONFIRM"});
    EXPECT_TRUE(op.WaitOutput("_para4GSetting.apn", kScreenLimit)) << "Network Setting did not open";
    EXPECT_GT(LcdChanged(system, op.Settle()), 0.3);
    op.Shot("system_network_setting");
    op.Key("CANCEL");
    EXPECT_LT(LcdChanged(system, op.Settle(), kTabColumnBox), kSame) << "CANCEL did not lead back";

    // Format row -> "1234" -> restore the defaults: the tables are the defaults again
    // and the board's stand-in recorded the reboot.
    op.Keys({"RIGHT", "UP", "UP", "CONFIRM"});
    op.TapDigits("1234");
    op.Keys({"RIGHT", "CONFIRM"});
    EXPECT_TRUE(WaitFor([&] { return op.StandIns().find("reboot") != std::string::npos; }, kStepLimit))
        << op.StandIns();
    EXPECT_EQ(op.Eeprom()->MachineParameter.lPassword, 0);
}

// Times `what` stands in `text`.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Format > Restore default parameters after the power-on password was turned on: the
// reboot it asks for tells fusecore to end, which it does by its own termination path
// while the board still has its power; the board starts again, and so does fusecore,
// which comes by itself to the workbench, with no password asked, as the defaults have
// it; the console is told of each step as it happens.
TEST(Settings, RestoringTheDefaultsRebootsToTheWorkbenchWithThem)
{
    constexpr const char* kLogin = "ExecMaskAfterPowerOn lOpenPasswordLock";
    constexpr const char* kStarted = "BrightMonitor Over";
    Operator op;
    ASSERT_TRUE(op.Start()) << op.Output();
    const std::vector<uint8_t> workbench = op.board.compose_lcd(false);
    ASSERT_EQ(op.Eeprom()->MachineParameter.lOpenPasswordLock, 0);

    // Power-on password (row 8) on, stored as the tab is left.
    op.OpenSystem();
    op.Keys({"RIGHT", "DOWN", "DOWN", "DOWN", "DOWN", "DOWN", "DOWN", "DOWN", "CONFIRM"});
    op.Touch(kTabX, TabY(3));
    ASSERT_EQ(op.Eeprom()->MachineParameter.lOpenPasswordLock, 1);
    // Format (the service code opens it) > Restore default parameters.
    op.Touch(kTabX, TabY(1));
    op.Keys({"RIGHT", "UP", "UP", "CONFIRM"});
    op.TapDigits("4153");
    op.Key("RIGHT");
    ASSERT_EQ(op.board.key("CONFIRM", "tap"), "");

    ASSERT_TRUE(WaitFor([&] { return op.board.boots() == 2; }, kStepLimit)) << op.StandIns() << op.Output();
    EXPECT_EQ(Count(op.StandIns(), "reboot"), 1u) << op.StandIns();
    EXPECT_TRUE(WaitFor(
        [&] { return ConsoleShown(op.Output()).find("simlaunch: fusecore asked for a reboot") != std::string::npos; },
        kStepLimit))
        << op.Output();
    ASSERT_TRUE(WaitFor([&] { return Count(op.Output(), kStarted) == 2; }, kStepLimit)) << op.Output();
    const std::string out = op.Output();
    const size_t asked = out.find("simlaunch: fusecore asked for a reboot");
    const size_t told = out.find("fusecore: told to end");
    const size_t again = out.find("simlaunch: the board has started again, and fusecore with it");
    EXPECT_LT(asked, told) << out;
    EXPECT_LT(told, again) << out;
    EXPECT_LT(again, out.rfind(kStarted)) << out;
    EXPECT_EQ(Count(op.Output(), kLogin), 0u) << "the password was asked after the restart";
    op.Settle();
    op.Shot("system_format_restarted");
    EXPECT_LT(LcdChanged(workbench, op.board.compose_lcd(false)), 0.01) << "not the workbench";
    EXPECT_EQ(op.Eeprom()->MachineParameter.lOpenPasswordLock, 0);
}

}  // namespace
}  // namespace e2e
