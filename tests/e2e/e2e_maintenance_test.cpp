// The maintenance calibrations on the board, each against a truth set on a fresh board:
// the screen opened from the maintenance menu and run as an operator does, the stored
// field compared with the truth, and the next splice or picture judged by it.
#include "e2e_splice_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "platform/platreq.h"

namespace e2e {
namespace {

// Centres of the root menu's maintenance tile and of the maintenance menu's tiles.
constexpr int kMaintenanceTile[2] = {400, 144};
int MaintTileX(int i) { return i < 6 ? 200 : 600; }
int MaintTileY(int i) { return 80 * (i % 6) + 40; }
enum MaintTile { kAutoMaint = 1, kAutoAdjust = 2, kReplace = 3, kStabilize = 4, kBrightness = 6, kDust = 7, kMotor = 8 };

// Default view offsets of the user table and the monitor side (rear).
constexpr int kDefaultH = 32;
constexpr int kDefaultV = 135;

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
    void Truth(const std::vector<std::string>& args) { ASSERT_EQ(board.set_truth(args), "") << args[0]; }
};

// Share of the red dust-map marks (fore colour 0) in a box of the LCD.
bool MarkedNear(const std::vector<uint8_t>& lcd, int x, int y, int r)
{
    for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
            const size_t at = (static_cast<size_t>(y + dy) * 800 + static_cast<size_t>(x + dx)) * 3;
            if (at + 2 < lcd.size() && lcd[at] == 220 && lcd[at + 1] == 30 && lcd[at + 2] == 30) return true;
        }
    }
    return false;
}

TEST(MaintenanceOnBoard, DustOnTheYCameraIsFoundAndMapped)
{
    MaintRoad road;
    const int specks[5][2] = {{120, 180}, {200, 200}, {300, 220}, {400, 250}, {480, 280}};
    for (const auto& s : specks) road.Truth({"speck", "y", std::to_string(s[0]), std::to_string(s[1]), "3", "0.8"});
    ASSERT_TRUE(road.Start()) << road.Output();
    road.Open(kDust);
    ASSERT_TRUE(road.WaitOutput("err:0xFD", std::chrono::seconds(60))) << road.Output();
    road.Still();
    road.Shot("maint_dust_bar");
    // The bar acknowledged, then the wait after it ended: the map over the Y picture.
    road.Key("CANCEL");
    road.Still();
    road.Key("CANCEL");
    const std::vector<uint8_t> lcd = road.Still();
    road.Shot("maint_dust_map");
    // Entry mode 7 shows Y below X: camera (column, row) at screen (column - H + 90,
    // row - (V + 21) + 274) with the monitor at the rear.
    for (const auto& s : specks) {
        EXPECT_TRUE(MarkedNear(lcd, s[0] - kDefaultH + 90, s[1] - (kDefaultV + 21) + 274, 4))
            << s[0] << "," << s[1];
    }
    EXPECT_FALSE(MarkedNear(lcd, 560, 350, 20));   // clean glass, no mark
}

}  // namespace
}  // namespace e2e
