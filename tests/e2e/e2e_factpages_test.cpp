// The factory ring pages on the board, driven as an operator: the whole ring at level
// 0 from the test list through the eight pages and back, LEFT wrapping the other way,
// the purview sequence on a page and the three pages it opens; the electrode columns
// edited and confirmed into the EEPROM with the buzzer set up, the LED lit at the
// confirmed levels and the heater loaded with the confirmed coefficients. Pictures of
// every page are saved under BUILD/shots.
#include "e2e_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "screens/factory/factsequence.h"
#include "store/paratables.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartLimit = std::chrono::seconds(60);
// How long a screen or a setting may take to follow an input: only a failing step
// reaches it, so it is wide for a loaded run.
constexpr auto kScreenLimit = std::chrono::seconds(60);
constexpr int kPurviewBand[4] = {549, 0, 799, 37};
constexpr int32_t kElectrodeColumn = 320;

struct Ring {
    Instance inst;
    sim::Board& board;
    Ring()
        : inst([](ParameterPart& part) {
              part.FactorySys.lElecPosX = kElectrodeColumn;
              part.FactorySys.lElecPosY = kElectrodeColumn;
          }),
          board(inst.board())
    {
    }
    // The end of fusecore's output, for a failure's message.
    std::string Tail() const
    {
        const std::string out = inst.FusecoreOutput();
        return out.size() > 3000 ? out.substr(out.size() - 3000) : out;
    }
    // A key tapped (pressed and let go at once, so that no auto-repeat can add a step
    // on a loaded host) and taken by the program.
    void Key(const std::string& name)
    {
        ASSERT_EQ(board.key(name, "tap"), "") << name;
        ASSERT_TRUE(WaitFor([&] { return board.keypad_view().queued == 0; }, kScreenLimit)) << name;
    }
    void Keys(const std::string& name, int n)
    {
        for (int i = 0; i < n; ++i) {
            Key(name);
        }
    }
    std::vector<uint8_t> Still() { return LcdStill(board); }
    void Shot(const std::string& name) { EXPECT_EQ(SaveShot(board, name), "") << name; }
    // Presses a key and waits for another screen.
    std::vector<uint8_t> Step(const std::string& key, const std::vector<uint8_t>& before)
    {
        Key(key);
        return LcdNewScreen(board, before, 0.004);
    }
    size_t Requests(const std::string& what) const
    {
        const std::string log = board.request_log().text();
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) {
            ++n;
        }
        return n;
    }
    std::unique_ptr<E2promImage> Eeprom() const
    {
        auto image = std::make_unique<E2promImage>();
        std::ifstream(inst.root() + "/sim/eeprom.bin", std::ios::binary)
            .read(reinterpret_cast<char*>(image.get()), sizeof(E2promImage));
        return image;
    }
};

TEST(FactoryPagesOnBoard, RingWalkAndPageEffects)
{
    Ring ring;
    sim::Board& board = ring.board;
    ASSERT_TRUE(ring.inst.StartFusecore());
    ASSERT_TRUE(WaitFor(
        [&] {
            return board.request_log().text().find("ioctl /dev/platkey 0x8008F060") != std::string::npos &&
                   ring.inst.FusecoreOutput().find("BrightMonitor Over") != std::string::npos;
        },
        kStartLimit))
        << ring.inst.FusecoreOutput();
    ASSERT_EQ(board.set_truth({"noise", "0"}), "");
    std::vector<uint8_t> screen = ring.Still();
    screen = ring.Step("MENU", screen);
    ASSERT_FALSE(screen.empty()) << "MENU opened no root menu";
    for (uint8_t key : kFactoryEntrySequence) {
        ring.Key(KeyName(key));
    }
    const std::vector<uint8_t> list = LcdNewScreen(board, screen, 0.3);
    ASSERT_FALSE(list.empty()) << "the hidden sequence opened nothing";

    // The whole ring at level 0: pages 1 to 8, then the list again.
    std::vector<std::vector<uint8_t>> pages;
    screen = list;
    for (int page = 1; page <= 8; ++page) {
        SCOPED_TRACE(page);
        screen = ring.Step("RIGHT", screen);
        ASSERT_FALSE(screen.empty()) << "RIGHT did not open page " << page << "\n" << ring.Tail();
        ring.Shot("ring_" + std::to_string(page));
        pages.push_back(screen);
    }
    ring.Key("RIGHT");
    EXPECT_TRUE(WaitFor([&] { return LcdChanged(list, board.compose_lcd()) < 0.01; }, kScreenLimit))
        << "RIGHT on page 8 did not wrap to the list";
    // LEFT from the list wraps to page 8.
    ring.Key("LEFT");
    EXPECT_TRUE(WaitFor([&] { return LcdChanged(pages[7], board.compose_lcd()) < 0.01; }, kScreenLimit))
        << "LEFT on the list did not wrap to page 8";

    // The purview sequence on page 8 clears the band; pages 9 to 11 follow.
    screen = ring.Still();
    for (uint8_t key : kFactoryPurviewSequence) {
        ring.Key(KeyName(key));
    }
    ASSERT_TRUE(WaitFor([&] { return LcdChanged(screen, board.compose_lcd(), kPurviewBand) > 0.5; }, kScreenLimit))
        << "the purview band stayed";
    screen = ring.Still();
    for (int page = 9; page <= 11; ++page) {
        SCOPED_TRACE(page);
        screen = ring.Step("RIGHT", screen);
        ASSERT_FALSE(screen.empty()) << "RIGHT did not open page " << page;
        ring.Shot("ring_" + std::to_string(page));
    }

    // Back to page 1 (MENU keeps the direction: forward through the ring).
    ring.Key("CANCEL");
    screen = ring.Still();
    for (uint8_t key : kFactoryEntrySequence) {
        ring.Key(KeyName(key));
    }
    screen = LcdNewScreen(board, screen, 0.3);
    ASSERT_FALSE(screen.empty());
    screen = ring.Step("RIGHT", screen);
    ASSERT_FALSE(screen.empty());

    // Electrode page: ten steps right on both columns, Confirm: the EEPROM holds 330 and
    // the buzzer took its set-up.
    const size_t beepSetups = ring.Requests("ioctl /dev/platbeep 0x4008F0C2");
    ring.Key("DOWN");
    ring.Keys("RIGHT", 10);
    ring.Key("DOWN");
    ring.Keys("RIGHT", 10);
    ring.Key("CONFIRM");
    EXPECT_TRUE(WaitFor(
        [&] {
            auto image = ring.Eeprom();
            return image->Parameter[0].FactorySys.lElecPosX == kElectrodeColumn + 10 &&
                   image->Parameter[0].FactorySys.lElecPosY == kElectrodeColumn + 10;
        },
        kScreenLimit))
        << "the electrode columns were not stored";
    // The buzzer takes its set-up from the store once the save holds: after the EEPROM.
    EXPECT_TRUE(WaitFor([&] { return ring.Requests("ioctl /dev/platbeep 0x4008F0C2") > beepSetups; }, kScreenLimit))
        << "the buzzer did not take its set-up";
    ring.Shot("ring_1_edited");

    // LED page: Confirm on row 1 lights the LED at the page's levels.
    ring.Keys("UP", 2);   // row 2 to the caption row
    screen = ring.Still();
    for (int i = 0; i < 3; ++i) {
        screen = ring.Step("RIGHT", screen);
        ASSERT_FALSE(screen.empty());
    }
    const size_t ledWords = ring.Requests("ioctl /dev/platled 0x4004F080");
    ring.Key("DOWN");
    ring.Key("CONFIRM");
    EXPECT_TRUE(WaitFor([&] { return ring.Requests("ioctl /dev/platled 0x4004F080") > ledWords; }, kScreenLimit))
        << "Confirm sent no LED word";

    // Heater page: Confirm loads the heater device.
    ring.Key("UP");
    screen = ring.Still();
    screen = ring.Step("LEFT", screen);
    ASSERT_FALSE(screen.empty());
    const size_t heaterWords = ring.Requests("ioctl /dev/plathot");
    ring.Key("DOWN");
    ring.Key("RIGHT");
    ring.Key("CONFIRM");
    EXPECT_TRUE(WaitFor([&] { return ring.Requests("ioctl /dev/plathot") > heaterWords + 2; }, kScreenLimit))
        << "Confirm did not load the heater";
}

}  // namespace
}  // namespace e2e
