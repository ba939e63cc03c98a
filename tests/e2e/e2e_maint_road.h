// A splice run that opens the maintenance screens from the menus as an operator does,
// with the truths of the board and the program's output lines at hand.
#pragma once

#include "e2e_splice_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace e2e {

// Centres of the root menu's maintenance tile and of the maintenance menu's tiles.
inline constexpr int kMaintenanceTile[2] = {400, 144};
inline int MaintTileX(int i) { return i < 6 ? 200 : 600; }
inline int MaintTileY(int i) { return 80 * (i % 6) + 40; }
enum MaintTile {
    kAutoMaint = 1,
    kAutoAdjust = 2,
    kReplace = 3,
    kStabilize = 4,
    kDiagnostic = 5,
    kBrightness = 6,
    kDust = 7,
    kMotor = 8,
    kArc = 9,
    kMotorDrive = 10,
    kElectrode = 11
};

// Dust on the Y camera's glass: specks (column, row) of radius 3 and depth 0.8, which the
// dust check finds; the last near the right edge of the default view's window, low in it.
inline constexpr int kYDustSpecks[6][2] = {{120, 180}, {200, 200}, {300, 220}, {400, 250}, {480, 280}, {550, 320}};

struct MaintRoad : SpliceRun {
    explicit MaintRoad(const std::function<void(ParameterPart&)>& tune = {}) : SpliceRun(tune) {}

    std::vector<uint8_t> Still() { return LcdStill(board); }
    void Key(const std::string& name) { ASSERT_EQ(PressKey(board, name), "") << name; }
    // MENU, the maintenance tile, then the job's tile.
    void Open(int tile)
    {
        std::vector<uint8_t> screen = Still();
        Key("MENU");
        screen = LcdNewScreen(board, screen, 0.3);
        ASSERT_FALSE(screen.empty()) << "MENU opened no root menu";
        ASSERT_EQ(TouchPanel(board, kMaintenanceTile[0], kMaintenanceTile[1]), "");
        screen = LcdNewScreen(board, screen, 0.3);
        ASSERT_FALSE(screen.empty()) << "no maintenance menu";
        ASSERT_EQ(TouchPanel(board, MaintTileX(tile), MaintTileY(tile)), "");
        screen = LcdNewScreen(board, screen, 0.2);
        ASSERT_FALSE(screen.empty()) << "tile " << tile << " opened nothing";
    }
    void Shot(const std::string& name) { EXPECT_EQ(SaveShot(board, name), "") << name; }
    void Truth(const std::vector<std::string>& args) { ASSERT_EQ(board.set_truth(args), "") << args[0]; }
    // The specks of kYDustSpecks put on the Y camera (before Start).
    void DustOnY()
    {
        for (const auto& s : kYDustSpecks) {
            Truth({"speck", "y", std::to_string(s[0]), std::to_string(s[1]), "3", "0.8"});
        }
    }
    // Occurrences of `text` in the output.
    int Count(const std::string& text) const
    {
        const std::string out = Output();
        int n = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
        return n;
    }
    // The numbers of the last output line matching `pattern` (groups), empty when none.
    std::vector<int> Numbers(const std::string& pattern) const
    {
        const std::string out = Output();
        const std::regex re(pattern);
        std::vector<int> found;
        for (auto it = std::sregex_iterator(out.begin(), out.end(), re); it != std::sregex_iterator(); ++it) {
            found.clear();
            for (size_t g = 1; g < it->size(); ++g) found.push_back(std::stoi((*it)[g].str()));
        }
        return found;
    }
    // Arcs fired so far on the board.
    uint32_t Arcs() { return board.world().arc_status().arcs_fired; }
};

}  // namespace e2e
