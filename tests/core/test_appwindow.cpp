// The window loop's switch codes, run on fake screens, and the small pure helpers
// of the idle work and the power-off timer.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/apperror.h"
#include "core/appscreens.h"
#include "core/appwindow.h"
#include "core_fixture.h"
#include "gui/guifont.h"
#include "store/dataobtain.h"
#include "store/sysrtc.h"

namespace coretest {
namespace {

// Fake screens: each callback logs "<screen>.<step>" of the active window; Process
// returns the next code of that screen's script.
struct FakeScreens {
    static inline std::map<GuiWindow*, std::string> names;
    static inline std::map<GuiWindow*, std::deque<int>> scripts;
    static inline std::map<GuiWindow*, bool> refuses;
    static inline std::vector<std::string> log;

    static void Log(const char* step) { log.push_back(names[WND_ACTIVE] + "." + step); }
    static int Initialize()
    {
        Log("init");
        WND_ACTIVE->bInitFlag = refuses[WND_ACTIVE] ? 0 : 1;
        return 0;
    }
    static int Paint()
    {
        Log("paint");
        WND_ACTIVE->bPaintFlag = 1;
        return 0;
    }
    static int Process()
    {
        auto& script = scripts[WND_ACTIVE];
        int code = WINDOW_SHUTDOWN;
        if (!script.empty()) {
            code = script.front();
            script.pop_front();
        }
        log.push_back(names[WND_ACTIVE] + ".process" + std::to_string(code));
        return code;
    }
    static int Release()
    {
        Log("release");
        WND_ACTIVE->bInitFlag = 0;
        WND_ACTIVE->bPaintFlag = 0;
        return 0;
    }
};

class WindowLoopTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        FakeScreens::names.clear();
        FakeScreens::scripts.clear();
        FakeScreens::refuses.clear();
        FakeScreens::log.clear();
        entries_.clear();
        // The home screen is found by its view kind in the window table.
        home_ = Make("W");
        home_->lViewKind = VIEW_HOME;
        table_[0] = StdWindowEntry{&home_, 0, VIEW_HOME, nullptr, nullptr, nullptr, nullptr};
        saved_ = GetStdWindowTable();
        SetStdWindowTable(table_);
    }
    void TearDown() override
    {
        SetStdWindowTable(saved_);
        ClearErrorFlag();
        CoreTest::TearDown();
    }
    GuiWindow* Make(const char* name)
    {
        windows_.emplace_back();
        GuiWindow* w = &windows_.back();
        *w = GuiWindow{};
        w->Initialize = FakeScreens::Initialize;
        w->Paint = FakeScreens::Paint;
        w->Process = FakeScreens::Process;
        w->Release = FakeScreens::Release;
        FakeScreens::names[w] = name;
        return w;
    }
    static void OnWorkbench(uint8_t* firstPass, uint8_t*)
    {
        entries_.push_back(*firstPass);
    }
    std::vector<std::string> Run()
    {
        uint8_t firstPass = 1;
        uint8_t workCondition = 0;
        RunWindowLoop(true, &firstPass, &workCondition, OnWorkbench);
        return FakeScreens::log;
    }

    std::deque<GuiWindow> windows_;
    GuiWindow* home_ = nullptr;
    StdWindowEntry table_[1] = {};
    std::span<StdWindowEntry> saved_;
    static inline std::vector<int> entries_;
};

using Log = std::vector<std::string>;

TEST_F(WindowLoopTest, StayCodesRunTheSameWindowAgain)
{
    // 0, 3, 8, -1 and a forward without a target all keep the workbench.
    FakeScreens::scripts[home_] = {0, 3, 8, -1, 4, 5};
    Log log = Run();
    Log expected = {"W.init", "W.paint"};
    for (int code : {0, 3, 8, -1, 4, 5}) {
        expected.push_back("W.process" + std::to_string(code));
        expected.insert(expected.end(), {"W.release", "W.init", "W.paint"});
    }
    expected.insert(expected.end(), {"W.process1", "W.release"});
    EXPECT_EQ(log, expected);
    EXPECT_EQ(entries_, std::vector<int>({1}));
}

TEST_F(WindowLoopTest, ForwardAndBack)
{
    GuiWindow* a = Make("A");
    GuiWindow* b = Make("B");
    home_->pNextWnd = a;
    a->pNextWnd = b;
    FakeScreens::scripts[home_] = {4};
    FakeScreens::scripts[a] = {5, 1};
    FakeScreens::scripts[b] = {6};
    Log log = Run();
    EXPECT_EQ(log, (Log{"W.init", "W.paint", "W.process4", "W.release", "A.init", "A.paint", "A.process5",
                        "A.release", "B.init", "B.paint", "B.process6", "B.release", "A.init", "A.paint",
                        "A.process1", "A.release"}));
    EXPECT_EQ(a->pParentWnd, home_);
    EXPECT_EQ(b->pParentWnd, a);
    EXPECT_EQ(b->lEntryCode, 5U);
    EXPECT_EQ(a->lEntryCode, 6U);
}

TEST_F(WindowLoopTest, BackWithoutParentAndRefusedWindowEnterTheWorkbenchAfresh)
{
    GuiWindow* refusing = Make("R");
    FakeScreens::refuses[refusing] = true;
    home_->pNextWnd = refusing;
    FakeScreens::scripts[home_] = {6, 4, 1};
    Log log = Run();
    // Code 6 from the workbench: the outer loop builds it again; the refusing window is
    // only initialised and counts as code 6 back to its parent, the workbench.
    EXPECT_EQ(log, (Log{"W.init", "W.paint", "W.process6", "W.release", "W.init", "W.paint", "W.process4", "W.release", "R.init", "W.init", "W.paint", "W.process1", "W.release"}));
    EXPECT_EQ(entries_, std::vector<int>({1, 0}));
    EXPECT_EQ(home_->lEntryCode, 6U);
}

TEST_F(WindowLoopTest, BackToWorkbenchClearsTheErrorBarOnlyForCode2)
{
    GuiWindow* a = Make("A");
    home_->pNextWnd = a;
    FakeScreens::scripts[home_] = {4, 4, 1};
    FakeScreens::scripts[a] = {6, 2};
    // Code 6 to the parent leaves the flag; code 2 removes the bar.
    SetErrorFlag();
    WindowLoopState state;
    WND_ACTIVE = home_;
    WindowLoopTurn(state);   // W -> A
    WindowLoopTurn(state);   // A code 6 -> W
    EXPECT_EQ(GetErrorFlag(), 1);
    EXPECT_FALSE(state.bBackToWorkbench);
    WindowLoopTurn(state);   // W -> A
    WindowLoopTurn(state);   // A code 2
    EXPECT_EQ(GetErrorFlag(), 0);
    EXPECT_TRUE(state.bBackToWorkbench);
    EXPECT_TRUE(state.bRunning);
}

TEST_F(WindowLoopTest, LanguageCodeReloadsTheSameWindow)
{
    GuiWindow* language = Make("L");
    home_->pNextWnd = language;
    FakeScreens::scripts[home_] = {4};
    FakeScreens::scripts[language] = {7, 1};
    // The language screen leaves the id in its pNextWnd word: 7 (Thai), whose files
    // are missing here: the language loaded before (English) is loaded again, with the
    // spacing of the standard fonts it wants.
    language->pNextWnd = reinterpret_cast<GuiWindow*>(static_cast<intptr_t>(7));
    GuiFont* font = GetFontObject("_TXT_WHT");
    ASSERT_NE(font, nullptr);
    font->bSpaceBefore = 1;
    Log log = Run();
    EXPECT_EQ(log, (Log{"W.init", "W.paint", "W.process4", "W.release", "L.init", "L.paint", "L.process7",
                        "L.release", "L.init", "L.paint", "L.process1", "L.release"}));
    EXPECT_EQ(language->pParentWnd, language);
    EXPECT_EQ(font->bSpaceBefore, 1);
}

// ---------------------------------------------------------------- machine-table save

// The machine-table save every screen uses gives the store's result: tables that
// have no EEPROM behind them are not saved (the RAM tables, the only copy, keep it).
TEST(MachineTableSave, FailedSaveIsPassedOn)
{
    TestTables tables;
    ASSERT_EQ(pValidModuleInfo, nullptr);
    tables.Machine().lTempUnit = 0;
    MachinePar edited = tables.Machine();
    edited.lTempUnit = 1;
    EXPECT_NE(SetTable_MachinePar(&edited), 0);
    EXPECT_EQ(tables.Machine().lTempUnit, 1);
    EXPECT_EQ(SetTable_MachinePar(nullptr), 1);
}

// ---------------------------------------------------------------- pure helpers

TEST(IdleHelpers, AccelerationOfHeldKeys)
{
    const std::pair<int32_t, int32_t> cases[] = {{-3, 1}, {9, 1}, {10, 10}, {19, 10}, {29, 100},
                                                 {30, 1000}, {39, 1000}, {40, 10000}, {400, 10000}};
    for (auto [count, step] : cases) {
        EXPECT_EQ(CalcAccelerationValue(count), step) << count;
    }
}

TEST(IdleHelpers, BatteryReferencesAndLevels)
{
    const uint32_t defaults[10] = {460, 445, 430, 415, 400, 385, 370, 355, 340, 325};
    SetBatteryRefVol(2000, 2000);
    EXPECT_TRUE(std::equal(defaults, defaults + 10, GetBatteryRefVol()));
    SetBatteryRefVol(500, 400);   // full above low: unchanged
    EXPECT_TRUE(std::equal(defaults, defaults + 10, GetBatteryRefVol()));
    const std::pair<uint32_t, uint8_t> levels[] = {{460, 0}, {500, 0}, {459, 1}, {445, 1}, {400, 4}, {324, 10}};
    for (auto [reading, level] : levels) {
        EXPECT_EQ(BatteryLevelOf(reading), level) << reading;
    }
}

TEST(IdleHelpers, ShownBatteryLevel)
{
    struct Step {
        uint8_t level;
        int32_t heater;
        bool preheat;
        uint8_t shown;
    };
    const std::vector<std::vector<Step>> runs = {
        {{8, 0, false, 8}, {4, 0, false, 8}, {6, 0, false, 6}},   // jumps of more than 2 are ignored
        {{7, 1, false, 8}, {5, 1, false, 8}, {7, 0, false, 7}},   // first call while heating: +1, frozen
        {{9, 1, false, 9}},
        {{10, 1, false, 10}},
    };
    for (const auto& run : runs) {
        ResetBatteryDisplay();
        for (const Step& s : run) {
            EXPECT_EQ(SmoothBatteryLevel(s.level, s.heater, s.preheat), s.shown) << int(s.level);
        }
    }
    // With preheat on, every 20th call shows the level.
    ResetBatteryDisplay();
    EXPECT_EQ(SmoothBatteryLevel(5, 0, true), 5);
    for (int i = 1; i < 20; ++i) {
        EXPECT_EQ(SmoothBatteryLevel(6, 0, true), 5) << i;
    }
    EXPECT_EQ(SmoothBatteryLevel(6, 0, true), 6);
    ResetBatteryDisplay();
}

TEST(IdleHelpers, DayStampAndClockSeconds)
{
    RtcTime may31{};
    may31.wYear = 0x2024;
    may31.bMonth = 0x05;
    may31.bDay = 0x31;
    RtcTime may30 = may31;
    may30.bDay = 0x30;
    EXPECT_EQ(DayStampOf(may31), (0x2024U << 11) | (0x05U << 6) | 0x31U);
    EXPECT_NE(DayStampOf(may31), DayStampOf(may30));

    RtcTime bad = may31;
    bad.wYear = 0x1999;
    EXPECT_EQ(ConversionTimeFormat(&bad), -1);
    bad = may31;
    bad.bMonth = 0x13;
    EXPECT_EQ(ConversionTimeFormat(&bad), -1);
    RtcTime a = may30;
    RtcTime b = may30;
    b.bHour = 0x01;
    b.bMinute = 0x02;
    b.bSecond = 0x03;
    EXPECT_EQ(ConversionTimeFormat(&b) - ConversionTimeFormat(&a), 3723);
    EXPECT_EQ(ConversionTimeFormat(&may31) - ConversionTimeFormat(&may30), 86400);
}

}  // namespace
}  // namespace coretest
