// The operator on a running fusecore: keys and touches that wait until the program has
// read them and the LCD holds still, the way to the System tab, the settings tabs and
// the password keypad typed with the arrow keys.
#pragma once

#include "e2e_splice_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

// How long a screen or a setting may take to follow an input: only a failing step
// reaches it, so it is wide for a loaded run.
inline constexpr auto kScreenLimit = std::chrono::seconds(60);

// Share of the drawn pixels (cameras left out) that differs when another screen replaces
// the one shown; a highlight, a pressed tile or a status item changes far less.
inline constexpr double kOtherScreenShare = 0.5;

// Touch points: the root menu's Splice and Settings tiles; the settings tabs (left column).
inline constexpr int kSpliceTileX = 133, kSpliceTileY = 144;
inline constexpr int kSettingsTileX = 400, kSettingsTileY = 368;
inline constexpr int kTabX = 100;
inline int TabY(int tab) { return 72 + 68 * (tab - 1) + 34; }
// The tab column and the list area of the settings screens (x0, y0, x1, y1).
inline constexpr int kTabColumnBox[4] = {0, 72, 200, 480};
inline constexpr int kListBox[4] = {210, 57, 800, 450};

struct Operator : SpliceRun {
    using SpliceRun::SpliceRun;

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
    // An input that brings up another screen, then the wait until the program has drawn
    // it, however long that takes: only then does the next input reach that screen (the
    // old one reads a key given before it acted on the input that leaves it).
    void ToScreen(const std::function<void()>& input)
    {
        const std::vector<uint8_t> before = board.compose_lcd(false);
        input();
        ASSERT_TRUE(WaitFor([&] { return LcdChanged(before, board.compose_lcd(false)) >= kOtherScreenShare; },
                            kScreenLimit))
            << "no other screen came up";
        Settle();
    }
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
    // The same with a finger on the keypad's keys: the digits, then Enter. Each tap is
    // followed until the digit field shows it (a '*' more, or emptied by Enter), so that
    // the next press never meets a release the program has not yet taken.
    void TapDigits(const std::string& digits)
    {
        static constexpr int kDigitField[4] = {365, 98, 581, 141};
        auto tap = [&](int key) {
            const std::vector<uint8_t> before = board.compose_lcd();
            ASSERT_EQ(TouchPanel(board, 360 + 75 * (key % 3) + 37, 156 + 75 * (key / 3) + 37), "");
            ASSERT_TRUE(WaitFor([&] { return LcdChanged(before, board.compose_lcd(), kDigitField) > 0; },
                                kScreenLimit))
                << "key " << key << " not taken";
            Settle();
        };
        for (char d : digits) tap(d == '0' ? 10 : d - '1');
        tap(11);
    }
    // From the workbench to the System tab.
    void OpenSystem()
    {
        ToScreen([&] { Key("MENU"); });
        ToScreen([&] { Touch(kSettingsTileX, kSettingsTileY); });
    }
};

}  // namespace e2e
