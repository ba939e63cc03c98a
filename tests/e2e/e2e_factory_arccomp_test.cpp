// The two sub-screens of the factory ring pages on the board, reached as an operator
// does: the arc compensation screen from the splice option page runs test splices on
// fibres laid in afresh each time and stores in byte 79 the target its run computes
// from the brightness the board's arc gives (two electrode wear levels give the two
// targets the board's glow predicts; a dark arc does not count), and the GPS
// information screen from the electrode page shows what the module reports, a number
// no receiver gives as invalid, after the GPS row has switched the module's receiver.
#include "e2e_operator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "screens/factory/factsequence.h"
#include "sim/modem.h"
#include "sim/world.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto kSpliceLimit = std::chrono::seconds(240);

const char* KeyName(uint8_t key)
{
    static const char* const names[] = {"",     "RESET", "CANCEL", "CONFIRM", "MENU", "UP",
                                        "DOWN", "LEFT",  "RIGHT",  "SET",     "HEAT", "ARC", "XY"};
    return key < std::size(names) ? names[key] : "";
}

struct Factory : Operator {
    using Operator::Operator;

    // From the workbench through the root menu's hidden sequence to ring page `page`.
    void OpenRingPage(int page)
    {
        Key("MENU");
        for (uint8_t key : kFactoryEntrySequence) Key(KeyName(key));
        for (int i = 0; i < page; ++i) Key("RIGHT");
    }
    size_t Count(const std::string& text) const
    {
        const std::string out = Output();
        size_t n = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
        return n;
    }
    std::vector<int> Numbers(const std::string& pattern) const
    {
        const std::string out = Output();
        std::vector<int> v;
        const std::regex re(pattern);
        for (std::sregex_iterator it(out.begin(), out.end(), re), end; it != end; ++it) v.push_back(std::stoi((*it)[1]));
        return v;
    }
    // One test splice on fibres laid in afresh; an error banner is acknowledged with
    // CANCEL. False when the splice did not end in time.
    bool TestSplice()
    {
        board.remove_fibre(sim::Side::Left);
        board.remove_fibre(sim::Side::Right);
        Load(kGoodLeft, kGoodRight);
        const size_t ends = Count("btnRun_Click() END");
        const size_t errors = Count("err:0x");
        if (board.key("SET", "tap") != "") return false;
        if (!WaitFor([&] { return Count("btnRun_Click() END") > ends || Count("err:0x") > errors; }, kSpliceLimit)) {
            return false;
        }
        if (Count("err:0x") > errors) {
            Settle();
            if (board.key("CANCEL", "tap") != "") return false;
        }
        return WaitFor([&] { return Count("btnRun_Click() END") > ends; }, kScreenLimit);
    }
    std::vector<int> Accepted() const { return Numbers(R"(pInfo->bCurArcBright = (\d+))"); }
};

// The drive value of the test splice's fuse arc: the arc calibration's standard value,
// set so that the glow lands inside the band where the target follows the brightness.
constexpr int kFuseDrive = 1750;

// The brightness the board's glow gives a fuse arc of this effective value, as the
// board is built: 103 in the cladding bands at 1000, about 10 more per 100.
double ModelBrightness(double effective) { return 103.0 + 0.1 * (effective - 1000.0); }

// The board's effective discharge of a drive value of 1000 now (strength, wear, climate).
double EffectiveAt1000(sim::Board& board)
{
    std::smatch m;
    const std::string state = board.state_json();
    if (!std::regex_search(state, m, std::regex(R"("effective_value_1000":\s*([0-9.eE+-]+))"))) return 0;
    return std::stod(m[1].str());
}

// Electrodes `arcs` old: five test splices, fibres laid in afresh for each, store the
// target the run computes from the brightness the board gave, and the board's glow
// predicts it.
void WearRun(int arcs, bool darkArc, const std::string& shot)
{
    Factory f([](ParameterPart& p) { p.FactorySys.lArcCaliResult = 10000 + kFuseDrive; });
    ASSERT_TRUE(f.Start()) << f.Output();
    ASSERT_EQ(f.board.set_truth({"electrodes", std::to_string(arcs)}), "");
    const double effective = EffectiveAt1000(f.board) * kFuseDrive / 1000.0;
    const double model = ModelBrightness(effective);
    ASSERT_GT(model, 160.0);
    ASSERT_LT(model, 185.0);
    const uint8_t before = f.Eeprom()->FactorySys.bArcCompensationResult;
    f.OpenRingPage(7);
    const std::vector<uint8_t> page = f.Settle();
    f.Key("UP");
    f.Key("CONFIRM");
    ASSERT_FALSE(LcdNewScreen(f.board, page, 0.3).empty()) << "row 8 opened no screen";
    if (!shot.empty()) f.Shot(shot);

    // A dark arc first: the splice ends with an error (acknowledged) or without a
    // brightness, and does not count.
    if (darkArc) {
        ASSERT_EQ(f.board.fault({"arc-dark"}), "");
        ASSERT_TRUE(f.TestSplice()) << f.Output();
        ASSERT_EQ(f.board.fault({"arc-dark", "off"}), "");
        EXPECT_TRUE(f.Accepted().empty()) << f.Output();
        EXPECT_TRUE(f.Numbers(R"(arcCompensationCount:(\d+))").empty()) << f.Output();
    }
    for (int i = 0; i < 8 && f.Accepted().size() < 5; ++i) {
        ASSERT_TRUE(f.TestSplice()) << f.Output();
    }
    const std::vector<int> bright = f.Accepted();
    ASSERT_EQ(bright.size(), 5u) << f.Output();
    EXPECT_EQ(f.Numbers(R"(arcCompensationCount:(\d+))"), (std::vector<int>{4, 3, 2, 1, 0}));
    ASSERT_TRUE(WaitFor([&] { return f.Eeprom()->FactorySys.bArcCompensationResult != before; }, kScreenLimit))
        << "no target stored: " << f.Output();
    const int stored = f.Eeprom()->FactorySys.bArcCompensationResult;
    EXPECT_EQ(f.Numbers(R"(the final bright value is (\d+))"), std::vector<int>{stored});
    // The board's glow predicts the target within the picture's noise and the band's
    // averaging.
    const int predicted = std::min(std::max(static_cast<int>(model), 160) + 20, 205);
    EXPECT_NEAR(stored, predicted, 4) << "model brightness " << model;
    std::printf("electrodes %d: brightness %d %d %d %d %d, target %d, predicted %d\n", arcs, bright[0], bright[1],
                bright[2], bright[3], bright[4], stored, predicted);
    f.Settle();
    if (!shot.empty()) f.Shot(shot + "_done");
}

// New electrodes: glow about 178, target about 198; a dark arc before does not count.
TEST(ArcCompensationOnBoard, NewElectrodesAndADarkArc) { WearRun(0, true, "ring_arccomp"); }

// Electrodes 3000 arcs old, the discharge 9 % weaker: glow about 162, target about 182.
TEST(ArcCompensationOnBoard, WornElectrodes) { WearRun(3000, false, ""); }

// ---------------------------------------------------------------------------
// GPS information

constexpr int kLongitudeRow[4] = {50, 50, 449, 99};
constexpr int kLatitudeRow[4] = {50, 100, 449, 149};
// A query every 15 s and a redraw every 4 s: a new report is on the screen within this.
constexpr auto kReportLimit = std::chrono::seconds(40);

TEST(GpsInformationOnBoard, RowToggleSwitchesTheModuleAndTheScreenShowsItsReport)
{
    Factory f([](ParameterPart& p) {
        p.MachineParameter.bOpen4G = 1;
        p.MachineParameter.bOpenGPS = 0;
    });
    auto position = [&](const char* lon, const char* lat) {
        ASSERT_EQ(sim::ModemControl(f.board, {"position", lon, lat}).error, "");
    };
    auto received = [&](const std::string& line) {
        size_t n = 0;
        if (sim::Modem* modem = sim::ModemOf(f.board)) {
            for (const auto& [ms, text] : modem->received()) n += text == line ? 1 : 0;
        }
        return n;
    };
    auto got = [&](const std::string& line) { return received(line) > 0; };
    position("113.5", "22.25");
    ASSERT_TRUE(f.Start()) << f.Output();
    f.OpenRingPage(1);
    const std::vector<uint8_t> electrode = f.Settle();
    // Row 6 switches the receiver on: the module is told at once.
    for (int i = 0; i < 6; ++i) f.Key("DOWN");
    f.Key("RIGHT");
    EXPECT_TRUE(WaitFor([&] { return got("AT+GPSENABLE=ON"); }, kScreenLimit)) << "no GPS switch in the module's log";
    // Row 7 opens the GPS information screen, which asks the module at once and again
    // 15 s later; by then every redraw shows the report.
    f.Key("DOWN");
    const std::vector<uint8_t> page = f.Settle();
    f.Key("CONFIRM");
    ASSERT_FALSE(LcdNewScreen(f.board, page, 0.3).empty()) << "row 7 opened no screen";
    ASSERT_TRUE(WaitFor([&] { return received("AT+GPGSV?") >= 3; }, kReportLimit)) << "no periodic query";
    const std::vector<uint8_t> report = f.Settle();
    f.Shot("ring_gps");

    // A row box changes from `from` within a query and a redraw; the screen then.
    auto changes = [&](const int* box, const std::vector<uint8_t>& from) {
        std::vector<uint8_t> now;
        const bool changed = WaitFor(
            [&] {
                now = f.board.compose_lcd();
                return LcdChanged(from, now, box) > 0;
            },
            kReportLimit);
        return changed ? LcdStill(f.board, now) : std::vector<uint8_t>{};
    };
    // A longitude no receiver reports shows as invalid: two different such numbers
    // give the same row, another than a real longitude's.
    position("1e30", "33.5");
    const std::vector<uint8_t> huge = changes(kLatitudeRow, report);
    ASSERT_FALSE(huge.empty()) << "the second report never reached the screen";
    EXPECT_GT(LcdChanged(report, huge, kLongitudeRow), 0.0);
    position("-500", "44.75");
    const std::vector<uint8_t> beyond = changes(kLatitudeRow, huge);
    ASSERT_FALSE(beyond.empty()) << "the third report never reached the screen";
    EXPECT_EQ(LcdChanged(huge, beyond, kLongitudeRow), 0.0);
    f.Shot("ring_gps_invalid");

    // Cancel returns to the electrode page.
    f.Key("CANCEL");
    EXPECT_LT(LcdChanged(electrode, f.Settle()), 0.02);
}

}  // namespace
}  // namespace e2e
