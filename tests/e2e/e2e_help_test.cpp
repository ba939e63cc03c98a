// The help video guide on the board, driven as an operator: from the root menu to
// Help Guide, a topic played in the real player (its frames on the LCD through the
// frame buffer), paused, resumed, ended by itself, played again and stopped by DOWN.
// A missing video, a missing player and a missing frame buffer each leave the guide
// stopped. Pictures go to BUILD/shots (help_*.png).
#include "e2e_splice_run.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr auto kLimit = std::chrono::seconds(20);
// The root menu's Help Guide tile.
constexpr int kHelpTileX = 667, kHelpTileY = 368;
// The preview rectangle the frame buffer's copy fills.
constexpr int kVideoBox[4] = {200, 90, 699, 389};
constexpr uint32_t kStartLayout = 8;
// The clips show ten frames a second.
constexpr auto kClipFramePeriod = std::chrono::milliseconds(100);
// Frames counted to measure the period the player keeps, and periods a pause holds the count.
constexpr uint64_t kRateFrames = 5;
constexpr int kHeldPeriods = 8;

struct Guide : SpliceRun {
    void Key(const std::string& name)
    {
        ASSERT_EQ(board.key(name, "tap"), "");
        ASSERT_TRUE(WaitFor([&] { return board.keypad_view().queued == 0; }, kLimit)) << name << " not read";
    }
    void Shot(const std::string& name) { EXPECT_EQ(SaveShot(board, name), "") << name; }
    sim::FbView Fb() { return board.frame_buffer().view(); }
    // From the workbench to the help guide.
    void OpenHelp()
    {
        LcdStill(board);
        Key("MENU");
        const std::vector<uint8_t> root = LcdStill(board);
        ASSERT_EQ(TouchPanel(board, kHelpTileX, kHelpTileY), "");
        ASSERT_FALSE(LcdNewScreen(board, root, 0.3).empty()) << "the help guide did not open";
    }
    // Player processes started in this instance (their working directory is its /mnt).
    int Players()
    {
        struct stat mnt{};
        if (::stat((inst.root() + "/mnt").c_str(), &mnt) != 0) return -1;
        int count = 0;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream in(entry.path() / "cmdline");
            std::string cmd;
            std::getline(in, cmd, '\0');
            struct stat cwd{};
            if (cmd == "./mplayer" && ::stat((entry.path() / "cwd").c_str(), &cwd) == 0 && cwd.st_ino == mnt.st_ino &&
                cwd.st_dev == mnt.st_dev) {
                ++count;
            }
        }
        return count;
    }
    bool Stopped()
    {
        return !Fb().copy && !Fb().open && board.display_view().layout == kStartLayout && Players() == 0;
    }
};

TEST(HelpGuide, PlaysPausesResumesEndsAndStops)
{
    Guide g;
    ASSERT_TRUE(g.Start()) << g.Output();
    g.OpenHelp();

    // Topic 2, Cleaning: CONFIRM plays; the logo goes to the frame buffer, then the
    // player's frames reach the preview rectangle.
    g.Key("DOWN");
    const std::vector<uint8_t> stopped = LcdStill(g.board);
    g.Shot("help_stopped");
    g.Key("CONFIRM");
    ASSERT_TRUE(WaitFor([&] { return g.Fb().frames >= 5; }, kLimit)) << g.board.state_json();
    EXPECT_EQ(g.Fb().written, 288000u);
    EXPECT_EQ(g.Players(), 1);
    EXPECT_NE(g.Output().find("start  kernel thread play a role as DMA"), std::string::npos);
    const std::vector<uint8_t> playing = g.board.compose_lcd();
    EXPECT_GT(LcdChanged(stopped, playing, kVideoBox), 0.5);
    g.Shot("help_playing");

    // CONFIRM pauses: the frames stop; CONFIRM again resumes them. The pause is told
    // from a stall by the frame period the player keeps on this machine now: the count
    // has to hold over kHeldPeriods of it, in which a playing clip shows that many frames.
    const auto rateFrom = g.Fb().frames;
    const auto rateStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return g.Fb().frames >= rateFrom + kRateFrames; }, kLimit)) << "the clip stalled";
    const auto period = std::max<std::chrono::steady_clock::duration>(
        (std::chrono::steady_clock::now() - rateStart) / kRateFrames, kClipFramePeriod);
    g.Key("CONFIRM");
    uint64_t held = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            const uint64_t before = g.Fb().frames;
            std::this_thread::sleep_for(period * kHeldPeriods);
            held = g.Fb().frames;
            return held == before;
        },
        kLimit))
        << "the frames did not stop";
    EXPECT_TRUE(g.Fb().copy);
    EXPECT_EQ(g.Players(), 1) << "the player ended instead of pausing";
    g.Key("CONFIRM");
    ASSERT_TRUE(WaitFor([&] { return g.Fb().frames > held + 3; }, kLimit)) << "the video did not resume";

    // The clip ends by itself: the guide finds its player gone and shows the stopped state.
    ASSERT_TRUE(WaitFor([&] { return g.Stopped(); }, kLimit)) << g.board.state_json();
    EXPECT_LT(LcdChanged(stopped, LcdStill(g.board), kVideoBox), 0.01) << "the preview did not come back";

    // Played again, DOWN stops it: no player left, the mixer back at its start-up layout.
    g.Key("CONFIRM");
    ASSERT_TRUE(WaitFor([&] { return g.Fb().copy && g.Fb().frames > 0 && g.Players() == 1; }, kLimit));
    g.Key("DOWN");
    ASSERT_TRUE(WaitFor([&] { return g.Stopped(); }, kLimit)) << g.board.state_json();
    EXPECT_EQ(g.Fb().copies, 2u);
}

// Each case in an instance of its own, all three at once.
TEST(HelpGuide, MissingVideoPlayerOrFrameBufferLeavesItStopped)
{
    struct Case {
        const char* name;
        std::function<void(Guide&)> spoil;
        const char* output;  // what the program reports
    };
    const Case cases[] = {
        {"no_video", [](Guide& g) { fs::remove(g.inst.root() + "/mnt/video/video0.avi"); },
         "./video/video0.avi not found"},
        {"no_player", [](Guide& g) { fs::remove(g.inst.root() + "/mnt/mplayer"); }, "./mplayer not found"},
        {"no_fb0", [](Guide& g) { ASSERT_EQ(g.board.fault({"fb0-absent"}), ""); }, "event open"},
    };
    std::vector<std::unique_ptr<Guide>> guides;
    for (const Case& c : cases) {
        guides.push_back(std::make_unique<Guide>());
        c.spoil(*guides.back());
        ASSERT_TRUE(guides.back()->inst.StartFusecore());
    }
    for (size_t i = 0; i < guides.size(); ++i) {
        Guide& g = *guides[i];
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(WaitFor([&] { return g.KeypadRead() && g.Saw("BrightMonitor Over"); }, kStartLimit))
            << g.Output();
        g.OpenHelp();
        const std::vector<uint8_t> before = LcdStill(g.board);
        g.Key("CONFIRM");
        ASSERT_TRUE(WaitFor([&] { return g.Saw(cases[i].output); }, kLimit)) << g.Output();
        const std::vector<uint8_t> after = LcdStill(g.board);
        EXPECT_EQ(g.Fb().copies, 0u);
        EXPECT_EQ(g.Players(), 0);
        // The first two say so over the preview; without the frame buffer the screen stays as it was.
        if (i < 2) {
            EXPECT_GT(LcdChanged(before, after, kVideoBox), 0.001) << "no notice";
            g.Shot(std::string("help_") + cases[i].name);
        }
        // A second CONFIRM tries again: still stopped.
        g.Key("CONFIRM");
        LcdStill(g.board);
        EXPECT_EQ(g.Fb().copies, 0u);
    }
}

// The user guide, which no key reaches, run from its power-supply page in screentool
// and toured through its left menus and hubs: one picture of every window on the way.
TEST(HelpGuide, GuideTourShowsEveryMemberItsMenusReach)
{
    Instance inst;
    sim::Board& board = inst.board();
    ASSERT_TRUE(inst.StartProgram(BuildDir() + "/tests/screentool", {"frmUserPowerSupply"}));
    auto output = [&] { return inst.FusecoreOutput(); };
    ASSERT_TRUE(WaitFor([&] { return output().find("WINDOW frmUserPowerSupply") != std::string::npos; }, kStartLimit));
    size_t switches = 0;
    auto key = [&](const char* name) {
        ASSERT_EQ(board.key(name, "tap"), "");
        ASSERT_TRUE(WaitFor([&] { return board.keypad_view().queued == 0; }, kLimit)) << name;
    };
    // Keys, then the switch they lead to and a picture of the window shown.
    auto go = [&](std::initializer_list<const char*> keys, const std::string& window, const std::string& shot) {
        for (const char* k : keys) key(k);
        const std::string line = "SWITCH " + window + "\n";
        ASSERT_TRUE(WaitFor(
            [&] {
                const std::string out = output();
                size_t n = 0;
                for (size_t at = out.find("SWITCH "); at != std::string::npos; at = out.find("SWITCH ", at + 1)) ++n;
                return n > switches && out.rfind(line) != std::string::npos;
            },
            kLimit))
            << output();
        ++switches;
        LcdStill(board);
        EXPECT_EQ(SaveShot(board, "help_guide_" + shot), "");
    };
    LcdStill(board);
    EXPECT_EQ(SaveShot(board, "help_guide_power"), "");
    go({"DOWN", "DOWN", "CONFIRM"}, "frmUserMaintainMenu", "maintain");
    go({"RIGHT", "DOWN", "CONFIRM"}, "frmUserSetupMenu", "setup");
    go({"DOWN", "CONFIRM"}, "frmUserDailyMaintain", "daily");
    go({"UP", "UP", "UP", "CONFIRM"}, "frmUserSpliceProcess", "splice_hub");
    go({"RIGHT", "CONFIRM"}, "frmUserSpliceTools", "tools");
    go({"DOWN", "CONFIRM"}, "frmUserSplicePretreatment", "pretreatment");
    go({"DOWN", "CONFIRM"}, "frmUserSpliceHowto", "howto");
    go({"DOWN", "CONFIRM"}, "frmUserSpliceCheck", "check");
    go({"DOWN", "CONFIRM"}, "frmUserSpliceExec", "exec");
    go({"DOWN", "CONFIRM"}, "frmUserSpliceProtect", "protect");
    go({"CANCEL"}, "frmUserSpliceProcess", "splice_hub_again");
    go({"UP", "UP", "CONFIRM"}, "frmUserFunction", "function_hub");
    go({"RIGHT", "CONFIRM"}, "frmUserFuncOverview", "overview");
    go({"DOWN", "CONFIRM"}, "frmUserFuncMode", "mode");
    go({"DOWN", "CONFIRM"}, "frmUserFuncConnector", "connector");
    go({"DOWN", "CONFIRM"}, "frmUserFuncCommunication", "communication");
    go({"MENU"}, "frmRootmenu", "left");
}

}  // namespace
}  // namespace e2e
