// The heater modes and the keyboard on the board, driven as an operator: the root
// menu's Heat tile, a mode selected by touch (the heater takes its settings and
// HEAT runs a cycle), a new mode made from a template in the first free row, its
// temperature held down to its limit and its name typed on the keyboard by touch and
// by arrows, stored on CONFIRM; then protected rows and the confirm box of the delete
// page; last the splice place of Data Storage typed on the same keyboard. Pictures
// of the LCD are saved under BUILD/shots for a look by eye.
#include "e2e_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr auto kStartLimit = std::chrono::seconds(60);
// How long a screen or a setting may take to follow an input: only a failing step
// reaches it, so it is wide for a loaded run.
constexpr auto kScreenLimit = std::chrono::seconds(60);

// Screen places the operator touches.
constexpr int kHeatTile[2] = {660, 140};
constexpr int kListX = 400;
int RowY(int row) { return 57 + 56 * (row - 1) + 27; }
int TabY(int tab) { return 72 + 68 * (tab - 1) + 34; }
constexpr int kTabX = 100;
// The tab column below the first tab (x0, y0, x1, y1).
constexpr int kLowerTabs[4] = {0, 140, 200, 276};
// Keyboard keys.
constexpr int kKeyLock[2] = {100, 368};
constexpr int kKeyShift[2] = {136, 438};
constexpr int kKeyBack[2] = {696, 368};
constexpr int kKeyEnter[2] = {661, 438};
constexpr int kKeyH[2] = {469, 298};
constexpr int kKeyT[2] = {365, 228};
constexpr int kKey0[2] = {715, 158};
constexpr int kKey1[2] = {85, 158};
constexpr int kKey7[2] = {505, 158};
constexpr int kKeyP[2] = {715, 228};
// The Data Storage tab of the splice-group pages.
constexpr int kDataStorageTab[2] = {100, 242};
// The delete box.
constexpr int kBox[4] = {333, 241, 610, 362};

struct HeaterRoad {
    Instance inst;
    sim::Board& board;
    HeaterRoad() : board(inst.board()) {}

    std::string Output() const { return inst.FusecoreOutput(); }
    void Key(const std::string& name, std::chrono::milliseconds hold = kKeyHold)
    {
        ASSERT_EQ(PressKey(board, name, hold), "") << name;
    }
    void Touch(const int (&at)[2]) { ASSERT_EQ(TouchPanel(board, at[0], at[1]), ""); }
    // A touch on a key of the keyboard, the next one only once the screen shows it.
    void Type(const int (&at)[2])
    {
        Touch(at);
        Still();
    }
    static double Changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const int* box = nullptr)
    {
        return LcdChanged(a, b, box);
    }
    std::vector<uint8_t> Still() { return LcdStill(board); }
    std::vector<uint8_t> NewScreen(const std::vector<uint8_t>& before, double share, const int* box = nullptr)
    {
        return LcdNewScreen(board, before, share, box);
    }
    void Shot(const std::string& name) { EXPECT_EQ(SaveShot(board, name), "") << name; }
    // The stored heater modes of the parameter part that holds a mode named `name`.
    std::unique_ptr<ParameterPart> PartWith(const char* name)
    {
        auto image = std::make_unique<E2promImage>();
        std::ifstream(inst.root() + "/sim/eeprom.bin", std::ios::binary)
            .read(reinterpret_cast<char*>(image.get()), sizeof(E2promImage));
        for (const ParameterPart& part : image->Parameter)
            for (const HeaterModeRecord& m : part.HeaterMode)
                if (std::strncmp(m.szModeName, name, sizeof m.szModeName) == 0)
                    return std::make_unique<ParameterPart>(part);
        return nullptr;
    }
};

TEST(HeaterOnBoard, SelectMakeNameAndDeleteAHeaterMode)
{
    HeaterRoad road;
    sim::Board& board = road.board;
    ASSERT_TRUE(road.inst.StartFusecore());
    ASSERT_TRUE(WaitFor(
        [&] {
            return board.request_log().text().find("ioctl /dev/platkey 0x8008F060") != std::string::npos &&
                   road.Output().find("BrightMonitor Over") != std::string::npos;
        },
        kStartLimit))
        << road.Output();
    std::vector<uint8_t> screen = road.Still();

    // MENU, the Heat tile: the heater menu.
    road.Key("MENU");
    screen = road.NewScreen(screen, 0.3);
    ASSERT_FALSE(screen.empty()) << "MENU opened no root menu";
    road.Touch(kHeatTile);
    screen = road.NewScreen(screen, 0.3);
    ASSERT_FALSE(screen.empty()) << "the Heat tile opened nothing";
    road.Shot("heater_menu");

    // Select, then the second mode (slot 1: 40 mm, short tube, 180 degC, 25 s / 15 s).
    // The Select screen keeps the list's rows and the first tab's box: what tells it from
    // the menu is the Edit and Delete tabs below that box.
    road.Touch({kListX, RowY(1)});
    screen = road.NewScreen(screen, 0.003, kLowerTabs);
    ASSERT_FALSE(screen.empty()) << "Select opened nothing\n" << road.Output();
    road.Touch({kListX, RowY(2)});
    // The heater takes the mode field by field: the wait is for the whole mode.
    WaitFor(
        [&] {
            const sim::HeaterView v = board.heater_view();
            return v.kind == 2 && v.heat_s == 25u && v.cool_s == 15u && !v.preheat_middle;
        },
        kScreenLimit);
    const sim::HeaterView selected = board.heater_view();
    ASSERT_EQ(selected.kind, 2u) << road.Output();
    EXPECT_EQ(selected.heat_s, 25u);
    EXPECT_EQ(selected.cool_s, 15u);
    EXPECT_FALSE(selected.preheat_middle);
    screen = road.Still();
    road.Shot("heater_select");

    // HEAT runs one cycle of that mode.
    board.speed("heater", 20.0);
    board.heater_fibre(true);
    const uint32_t cycles = board.heater_view().cycles;
    road.Key("HEAT");
    EXPECT_TRUE(WaitFor([&] { return board.heater_view().cycles > cycles; }, kScreenLimit)) << road.Output();
    EXPECT_EQ(board.heater_view().heat_s, 25u);

    // Edit tab, the first free row (slot 3): the template chooser.
    screen = road.Still();
    road.Touch({kTabX, TabY(2)});
    screen = road.NewScreen(screen, 0.01);
    ASSERT_FALSE(screen.empty()) << "the Edit tab opened nothing";
    road.Touch({kListX, RowY(4)});
    screen = road.NewScreen(screen, 0.2);
    ASSERT_FALSE(screen.empty()) << "the free row opened no template chooser";
    road.Shot("heater_chooser");

    // Template 4 ("60mm-P", with a preheat stage): the editor with seven rows.
    for (int i = 0; i < 3; ++i) road.Key("DOWN");
    road.Key("CONFIRM");
    screen = road.NewScreen(screen, 0.05);
    ASSERT_FALSE(screen.empty()) << "no editor after the template";
    road.Shot("heater_editor");

    // Hold LEFT on the heating temperature: steps of 1, then of 10, up to 230.
    road.Key("RIGHT");
    for (int i = 0; i < 4; ++i) road.Key("DOWN");
    road.Key("LEFT", std::chrono::milliseconds(4000));

    // The name row opens the keyboard with the template's name.
    for (int i = 0; i < 3; ++i) road.Key("UP");
    screen = road.Still();
    road.Key("LEFT");
    screen = road.NewScreen(screen, 0.3);
    ASSERT_FALSE(screen.empty()) << "the name row opened no keyboard";
    for (int i = 0; i < 8; ++i) road.Type(kKeyBack);
    road.Type(kKeyLock);
    road.Type(kKeyH);
    road.Type(kKeyT);
    road.Type(kKeyLock);
    road.Type(kKeyShift);
    // The cursor stands on Shift: up to "1", right to "9", which types "-" under Shift.
    for (int i = 0; i < 4; ++i) road.Key("UP");
    for (int i = 0; i < 8; ++i) road.Key("RIGHT");
    road.Key("CONFIRM");
    road.Still();
    road.Shot("keyboard");
    road.Type(kKeyShift);
    road.Type(kKey0);
    road.Type(kKey1);
    screen = road.Still();
    road.Touch(kKeyEnter);
    screen = road.NewScreen(screen, 0.3);
    ASSERT_FALSE(screen.empty()) << "Enter did not close the keyboard";

    // CONFIRM stores the mode; CANCEL back to the list (the keyboard ended the
    // editor's row focus).
    road.Key("CONFIRM");
    road.Key("CANCEL");
    screen = road.NewScreen(screen, 0.05);
    ASSERT_FALSE(screen.empty()) << "CANCEL did not leave the editor";
    std::unique_ptr<ParameterPart> part;
    ASSERT_TRUE(WaitFor([&] { return (part = road.PartWith("HT-01")) != nullptr; }, kScreenLimit)) << road.Output();
    const HeaterModeRecord made = part->HeaterMode[3];
    EXPECT_EQ(made.bModeIndex, 3);
    EXPECT_NE(made.bModeDefine, 0);
    EXPECT_EQ(made.wHeatTemp, 230);
    EXPECT_EQ(made.bPreheatMark, 0xA5);
    int current = 0;
    for (const HeaterModeRecord& m : part->HeaterMode) current += m.bModeActive != 0 ? 1 : 0;
    EXPECT_EQ(current, 1);
    EXPECT_NE(part->HeaterMode[1].bModeActive, 0);

    // Delete tab: slot 0 is protected and opens no box; the new mode's row opens it,
    // CONFIRM frees the slot and changes nothing else of it.
    road.Touch({kTabX, TabY(3)});
    screen = road.NewScreen(screen, 0.01);
    ASSERT_FALSE(screen.empty()) << "the Delete tab opened nothing";
    road.Touch({kListX, RowY(1)});
    std::vector<uint8_t> after = road.Still();
    EXPECT_LT(HeaterRoad::Changed(screen, after, kBox), 0.02) << "a box opened on a protected row";
    road.Touch({kListX, RowY(4)});
    WaitFor([&] { return HeaterRoad::Changed(after, road.board.compose_lcd(), kBox) > 0.3; }, kScreenLimit);
    road.Still();
    road.Shot("heater_delete_box");
    road.Key("CONFIRM");
    ASSERT_TRUE(WaitFor(
        [&] {
            part = road.PartWith("HT-01");
            return part != nullptr && part->HeaterMode[3].bModeDefine == 0;
        },
        kScreenLimit))
        << road.Output();
    HeaterModeRecord freed = part->HeaterMode[3];
    freed.bModeDefine = made.bModeDefine;
    EXPECT_EQ(std::memcmp(&freed, &made, offsetof(HeaterModeRecord, dwPageCrc)), 0);

    // Data Storage, Edit: the splice place typed on the keyboard is saved.
    screen = road.Still();
    road.Key("MENU");
    screen = road.NewScreen(screen, 0.3);
    ASSERT_FALSE(screen.empty()) << "MENU opened no root menu";
    road.Key("RIGHT");
    screen = road.Still();
    road.Key("CONFIRM");
    screen = road.NewScreen(screen, 0.3);
    ASSERT_FALSE(screen.empty()) << "the Splice Mode tile opened nothing";
    road.Touch(kDataStorageTab);
    screen = road.NewScreen(screen, 0.05);
    ASSERT_FALSE(screen.empty()) << "the Data Storage tab opened nothing";
    road.Key("RIGHT");
    road.Key("DOWN");
    road.Key("CONFIRM");
    screen = road.NewScreen(screen, 0.3);
    ASSERT_FALSE(screen.empty()) << "Edit opened no splice place page";
    road.Key("RIGHT");
    road.Key("CONFIRM");
    screen = road.NewScreen(screen, 0.3);
    ASSERT_FALSE(screen.empty()) << "the splice place row opened no keyboard";
    for (int i = 0; i < 16; ++i) road.Type(kKeyBack);
    road.Type(kKeyLock);
    road.Type(kKeyP);
    road.Type(kKeyLock);
    road.Type(kKey7);
    road.Touch(kKeyEnter);
    ASSERT_TRUE(WaitFor(
        [&] {
            auto image = std::make_unique<E2promImage>();
            std::ifstream(road.inst.root() + "/sim/eeprom.bin", std::ios::binary)
                .read(reinterpret_cast<char*>(image.get()), sizeof(E2promImage));
            for (const ParameterPart& p : image->Parameter)
                for (const UserInfo& user : p.UserInfoSlot)
                    if (std::strncmp(user.bSplicePlace, "P7", sizeof user.bSplicePlace) == 0) return true;
            return false;
        },
        kScreenLimit))
        << road.Output();
}

}  // namespace
}  // namespace e2e
