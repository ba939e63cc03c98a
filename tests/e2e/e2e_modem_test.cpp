// fusecore and the board's 4G/GPS module: the start-up sequence and the signal
// cycle as the module receives them, the status icons following the module's
// reports, a splice reaching the module and leaving the ring on its ACK, and the
// position kept over a power cycle; Calendar Sync taking the module's network time two
// years off and back while the idle power-off keeps its period, with the status line,
// the splice record and its PDF report on the one device clock. Pictures go to
// BUILD/shots.
#include "e2e_operator.h"

#include "sim/modem.h"
#include "splice/apppdf.h"
#include "store/appparameter.h"
#include "store/dataobtain.h"
#include "store/paratables.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <thread>

namespace e2e {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::pair<int64_t, std::string>>;

Lines Received(sim::Board& board)
{
    sim::Modem* modem = sim::ModemOf(board);
    return modem != nullptr ? modem->received() : Lines{};
}

// The commands the module received, battery reports and uploads left out.
std::vector<std::string> Commands(const Lines& lines)
{
    std::vector<std::string> out;
    for (const auto& [ms, line] : lines) {
        if (line.rfind("AT+SYSTEM=", 0) != 0) out.push_back(line);
    }
    return out;
}

size_t CountOf(const Lines& lines, const std::string& text)
{
    size_t n = 0;
    for (const auto& entry : lines) n += entry.second == text ? 1 : 0;
    return n;
}

std::string Dump(const Lines& lines)
{
    std::string out;
    for (const auto& [ms, line] : lines) out += std::to_string(ms) + " " + line + "\n";
    return out;
}

// The status icons' strip of the LCD (the 4G, signal and GPS pictures).
std::vector<uint8_t> IconStrip(sim::Board& board)
{
    const std::vector<uint8_t> lcd = board.compose_lcd();
    std::vector<uint8_t> strip;
    const size_t row = lcd.size() / 480;
    for (size_t y = 0; y < 32; ++y) {
        strip.insert(strip.end(), lcd.begin() + static_cast<long>(y * row + 635 * row / 800),
                     lcd.begin() + static_cast<long>(y * row + 725 * row / 800));
    }
    return strip;
}

// Pixels of the battery bar (fore colour 2) from its left end on the item's middle
// row: 5 a level, 0 for a picture (adapter, low battery).
int BatteryBar(sim::Board& board)
{
    const std::vector<uint8_t> row = ForeBox(board, 730, 780, 17, 17);
    int n = 0;
    while (n < static_cast<int>(row.size()) && row[static_cast<size_t>(n)] == 2) ++n;
    return n;
}

// The battery item's picture box (the item's rim is cleared with the bar, not with a picture).
std::vector<uint8_t> BatteryPicture(sim::Board& board) { return ForeBox(board, 731, 779, 10, 25); }

bool Reported(sim::Board& board, int level)
{
    return CountOf(Received(board), "AT+SYSTEM={\"splice_battery\":" + std::to_string(level) + "}") > 0;
}

void Shot(sim::Board& board, const std::string& name)
{
    const std::string dir = BuildDir() + "/shots";
    fs::create_directories(dir);
    EXPECT_EQ(board.shot(dir + "/" + name + ".png"), "") << name;
}

void Modem(sim::Board& board, const std::vector<std::string>& args)
{
    const sim::ControlReply r = sim::ModemControl(board, args);
    ASSERT_EQ(r.error, "");
}

TEST(ModemEndToEnd, StartUpSignalIconsUploadAndPositionOverAPowerCycle)
{
    SpliceRun run([](ParameterPart& p) {
        p.MachineParameter.bOpen4G = 1;
        p.MachineParameter.bOpenGPS = 1;
        p.MachineParameter.bOpenCalendarSync = 0;
    });
    sim::Board& board = run.board;
    ASSERT_NE(sim::ModemOf(board), nullptr);
    Modem(board, {"signal", "1", "20", "1", "1"});
    Modem(board, {"position", "121.47", "31.23"});
    run.Load(kGoodLeft, kGoodRight);
    ASSERT_TRUE(run.Start()) << run.Output();

    // The start-up sequence, 20 s after Init, in its order.
    ASSERT_TRUE(WaitFor([&] { return CountOf(Received(board), "AT+APNQUERY?") > 0; }, std::chrono::seconds(120)))
        << Dump(Received(board)) << run.Output();
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const std::string& c : Commands(Received(board)))
                if (c.rfind("AT+SYSTEM_INFO=", 0) == 0) return true;
            return false;
        },
        std::chrono::seconds(30)));
    const std::vector<std::string> expected = {
        "AT+ARMPOWER=ON", "AT+MCU_VERSION?", "AT+IMEI?",   "AT+MACHINE=korvel@3.09", "AT+SN=", "AT+GPSENABLE=ON",
        "AT+MCU_VERSION?", "AT+MODULE=ON",  "AT+SIGNAL?", "AT+SIGNAL?",             "AT+SIGNAL?", "AT+APNQUERY?",
        "AT+SYSTEM_INFO={\"cmd_type\":\"update\",\"cmd_name\":\"system info\""};
    const std::vector<std::string> got = Commands(Received(board));
    ASSERT_GE(got.size(), expected.size()) << Dump(Received(board));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got[i].rfind(expected[i], 0), 0U) << i << ": " << got[i] << "\n" << Dump(Received(board));
    }

    // A full battery behind the adapter reports its level: the adapter picture shows.
    ASSERT_TRUE(WaitFor([&] { return Reported(board, 10); }, std::chrono::seconds(30))) << Dump(Received(board));
    EXPECT_FALSE(Reported(board, 0)) << Dump(Received(board));
    const std::vector<uint8_t> adapter = BatteryPicture(board);
    EXPECT_EQ(BatteryBar(board), 0);

    // A splice goes out as "AT+SYSTEM=" with its slot's text; the module's ACK empties the ring.
    ASSERT_TRUE(run.PressSet()) << run.Output();
    ASSERT_TRUE(WaitFor([&] { return !run.ResendFile("resend_00.json").empty(); }, kStepLimit)) << run.Output();
    const std::string splice = run.ResendFile("resend_00.json");
    EXPECT_NE(splice.find("\"battery\":100,"), std::string::npos) << splice;
    ASSERT_TRUE(WaitFor([&] { return CountOf(Received(board), "AT+SYSTEM=" + splice) > 0; },
                        std::chrono::seconds(60)))
        << Dump(Received(board));
    ASSERT_TRUE(WaitFor([&] { return run.ResendFile("cycleQueueIndex.json") == "{\"front\":1,\"rear\":1,\"curUsed\":0}"; },
                        std::chrono::seconds(20)))
        << run.ResendFile("cycleQueueIndex.json");
    run.Set();   // the final wait ends
    ASSERT_TRUE(WaitFor([&] { return run.MotorsStopped(); }, kStepLimit));

    // The adapter pulled: the battery bar follows the charge as it runs down (5 pixels a
    // level; a step of more than 2 levels would be taken for a glitch), the module hears
    // each level, and an empty battery shows the low-battery picture.
    ASSERT_EQ(board.power(true, 80), "");
    ASSERT_TRUE(WaitFor([&] { return BatteryBar(board) == 41; }, std::chrono::seconds(10))) << BatteryBar(board);
    ASSERT_TRUE(WaitFor([&] { return Reported(board, 8); }, std::chrono::seconds(30))) << Dump(Received(board));
    for (const auto& [percent, bar] : {std::pair{60, 31}, {40, 21}, {20, 11}}) {
        ASSERT_EQ(board.power(true, percent), "");
        ASSERT_TRUE(WaitFor([&] { return BatteryBar(board) == bar; }, std::chrono::seconds(10)))
            << percent << " %: " << BatteryBar(board);
    }
    ASSERT_EQ(board.power(true, 5), "");
    ASSERT_TRUE(WaitFor([&] { return BatteryBar(board) == 0; }, std::chrono::seconds(10))) << BatteryBar(board);
    EXPECT_NE(BatteryPicture(board), adapter);
    ASSERT_TRUE(WaitFor([&] { return Reported(board, 0); }, std::chrono::seconds(30))) << Dump(Received(board));
    Shot(board, "modem_battery_low");
    // The adapter back in: its picture again.
    ASSERT_EQ(board.power(false, 5), "");
    ASSERT_TRUE(WaitFor([&] { return BatteryPicture(board) == adapter; }, std::chrono::seconds(10)));

    // After the sequence the signal query runs every 20 s.
    const size_t queries = CountOf(Received(board), "AT+SIGNAL?");
    ASSERT_TRUE(WaitFor([&] { return CountOf(Received(board), "AT+SIGNAL?") >= queries + 2; },
                        std::chrono::seconds(60)));
    for (const auto& [ms, line] : Received(board)) {
        if (line == "AT+SIGNAL?") std::printf("signal query at %lld ms\n", static_cast<long long>(ms));
    }

    // The module's next report changes the workbench's SIM, signal, 4G and GPS icons.
    Shot(board, "modem_icons_before");
    const std::vector<uint8_t> before = IconStrip(board);
    Modem(board, {"signal", "1", "5", "2", "0"});
    ASSERT_TRUE(WaitFor([&] { return IconStrip(board) != before; }, std::chrono::seconds(60)));
    Shot(board, "modem_icons_after");
    Modem(board, {"signal", "0", "5", "0", "0"});
    const std::vector<uint8_t> withSim = IconStrip(board);
    ASSERT_TRUE(WaitFor([&] { return IconStrip(board) != withSim; }, std::chrono::seconds(60)));
    Shot(board, "modem_icons_no_sim");

    // Power key: the position is stored before the module is told to power off.
    board.key("POWER", "press");
    ASSERT_TRUE(WaitFor([&] { return CountOf(Received(board), "AT+ARMPOWER=OFF") > 0; }, std::chrono::seconds(30)));
    std::ifstream gps(run.inst.root() + "/mnt/gpsStore.json");
    const std::string stored((std::istreambuf_iterator<char>(gps)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, "{\"longitude\":121.470001,\"latitude\":31.230000}");
    board.key("POWER", "release");
    if (run.inst.WaitFusecore(std::chrono::seconds(10)) < 0) {
        ::kill(run.inst.LauncherPid(), SIGTERM);
        run.inst.WaitFusecore(std::chrono::seconds(30));
    }

    // The next start takes the position from the file before the module reports one.
    Modem(board, {"fault", "mute", "SIGNAL"});
    Modem(board, {"position", "0", "0"});
    ASSERT_TRUE(run.inst.StartFusecore());
    ASSERT_TRUE(run.WaitOutput("_getGpsFromFile  longitude = 121.470001", std::chrono::seconds(90))) << run.Output();
    EXPECT_TRUE(run.Saw("_getGpsFromFile  latitude  = 31.230000"));
    EXPECT_FALSE(run.Saw("runtime error")) << run.Output();
    EXPECT_FALSE(run.Saw("AddressSanitizer")) << run.Output();
}

// The host's UTC time (the board's clock chip counts the same) as fields.
std::tm HostFields(time_t t)
{
    std::tm f{};
    gmtime_r(&t, &f);
    return f;
}

std::string Format(const char* pattern, const std::tm& t)
{
    char text[32];
    std::strftime(text, sizeof text, pattern, &t);
    return text;
}

std::string CommandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    ::pclose(pipe);
    return out;
}

// The minute of a calendar time taken as UTC, in seconds since 1970.
time_t MinuteOf(std::tm t)
{
    t.tm_sec = 0;
    return timegm(&t);
}

// The workbench's clock label, and the root menu's Workbench tile.
constexpr int kWorkbenchClockBox[4] = {562, 0, 635, 32};
constexpr int kWorkbenchTileX = 133, kWorkbenchTileY = 368;

TEST(ModemEndToEnd, CalendarSyncTwoYearsOffAndBackKeepsTheIdlePeriodAndOneClock)
{
    Operator op([](ParameterPart& p) {
        p.MachineParameter.bOpen4G = 1;
        p.MachineParameter.bOpenGPS = 0;
        p.MachineParameter.bOpenCalendarSync = 1;
        p.MachineParameter.lMonitorOffTime = 0;
        p.MachineParameter.lSplicerOffTime = 2;   // minutes without input
    });
    sim::Board& board = op.board;
    ASSERT_NE(sim::ModemOf(board), nullptr);
    // The module's network time two years and three hours ahead of the host's. Its date
    // keeps a few days from a leap day, which two years back would not have.
    time_t aheadAt = ::time(nullptr) + 730 * 86400 + 3 * 3600;
    if (const std::tm t = HostFields(aheadAt); t.tm_mon == 1 && t.tm_mday >= 27) aheadAt += 4 * 86400;
    const std::tm ahead = HostFields(aheadAt);
    Modem(board, {"time", Format("%F", ahead), Format("%H:%M", ahead)});
    op.Load(kGoodLeft, kGoodRight);
    ASSERT_TRUE(op.Start()) << op.Output();

    // The start-up sequence takes it on the workbench; the jump is no idle time: the
    // splicer stays on.
    ASSERT_TRUE(WaitFor([&] { return board.rtc().now().tm_year == ahead.tm_year; }, std::chrono::seconds(150)))
        << Dump(Received(board));
    ASSERT_LT(op.inst.WaitFusecore(std::chrono::seconds(5)), 0) << "powered off after the clock jumped";
    ASSERT_EQ(Format("%F", board.rtc().now()), Format("%F", ahead));

    // The workbench's clock label as drawn for one minute of the device clock: drawn
    // anew on the way to the root menu and back, between two reads of the chip in that
    // minute (the device clock trails the chip only by the moment it takes to set it
    // after the chip). A splice made then is recorded, and reported in its PDF, in that
    // minute or one the chip showed by the time the record was written.
    std::vector<uint8_t> label;
    std::tm shown{};
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::tm before = board.rtc().now();
            if (before.tm_sec < 5 || before.tm_sec > 30) return false;
            op.ToScreen([&] { op.Key("MENU"); });
            op.ToScreen([&] { op.Touch(kWorkbenchTileX, kWorkbenchTileY); });
            label = op.Settle();
            shown = board.rtc().now();
            return MinuteOf(shown) == MinuteOf(before);
        },
        std::chrono::seconds(300)));
    const uintmax_t recordsBefore = op.RecordFileSize();
    ASSERT_TRUE(op.PressSet()) << op.Output();
    ASSERT_TRUE(WaitFor([&] { return op.RecordFileSize() > recordsBefore; }, kStepLimit)) << op.Output();
    const std::tm recorded = board.rtc().now();
    op.Set();
    ASSERT_TRUE(WaitFor([&] { return op.MotorsStopped(); }, kStepLimit));
    APPRECORD record{};
    {
        std::ifstream in(op.inst.root() + "/mnt/usr/sprecord.bin", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GE(bytes.size(), sizeof record);
        std::memcpy(&record, bytes.data() + bytes.size() - sizeof record, sizeof record);
    }
    const uint32_t w = record.dwSpliceTime;
    std::tm stored{};
    stored.tm_year = static_cast<int>(w & 0xFFF) - 1900;
    stored.tm_mon = static_cast<int>((w >> 12) & 0xF) - 1;
    stored.tm_mday = static_cast<int>((w >> 16) & 0x1F);
    stored.tm_hour = static_cast<int>((w >> 21) & 0x1F);
    stored.tm_min = static_cast<int>((w >> 26) & 0x3F);
    EXPECT_TRUE(MinuteOf(stored) >= MinuteOf(shown) && MinuteOf(stored) <= MinuteOf(recorded))
        << "recorded " << Format("%F %H:%M", stored) << ", the chip showed " << Format("%F %H:%M", shown) << " to "
        << Format("%F %H:%M", recorded);
    SetStoreRoot(op.inst.root());
    ASSERT_EQ(InitializeRecord(), 0);
    ASSERT_EQ(BuildSpliceRecordPDF(1), 0);
    const std::string pdf =
        CommandOutput("pdftotext -layout '" + op.inst.root() + "/mnt/usr/record/pdf/record_00001.pdf' - 2>&1");
    EXPECT_NE(pdf.find(Format("%F %H:%M", stored)), std::string::npos) << pdf;
    SetStoreRoot("");

    // Calendar Sync (row 11 of the System tab: from the tabs up past Update, Format,
    // Network Setting, Network and GPS) off and on again, with the network time two
    // years back at the minute the label showed.
    std::tm back = shown;
    back.tm_year -= 2;
    Modem(board, {"time", Format("%F", back), Format("%H:%M", back)});
    // The device clock has left that minute: a label of another time would differ.
    ASSERT_TRUE(WaitFor([&] { return MinuteOf(board.rtc().now()) != MinuteOf(shown); }, std::chrono::seconds(60)));
    // Back on the workbench within the synced minute, the label shows it, not the host's
    // time. A run so slow that the minute turned on the way syncs again: the label then
    // tells nothing.
    std::chrono::steady_clock::time_point lastInput;
    bool compared = false;
    for (int tries = 0; tries < 3 && !compared; ++tries) {
        op.OpenSystem();
        op.Keys({"RIGHT", "UP", "UP", "UP", "UP", "UP", "UP"});
        op.Keys({"CONFIRM", "CONFIRM"});   // off, on: the module is asked
        ASSERT_TRUE(WaitFor([&] { return MinuteOf(board.rtc().now()) == MinuteOf(back); }, kScreenLimit))
            << Dump(Received(board));
        op.Key("CANCEL");   // the tabs
        op.ToScreen([&] { op.Key("CANCEL"); });   // the root menu
        // The touch on the tile is the last input: the program takes it after this
        // moment, however long the workbench then takes to settle.
        lastInput = std::chrono::steady_clock::now();
        op.ToScreen([&] { op.Touch(kWorkbenchTileX, kWorkbenchTileY); });
        const std::vector<uint8_t> drawn = op.Settle();
        if (MinuteOf(board.rtc().now()) != MinuteOf(back)) continue;
        EXPECT_LT(LcdChanged(label, drawn, kWorkbenchClockBox), 0.001) << "the label is not the synced minute";
        compared = true;
    }
    ASSERT_TRUE(compared) << "the synced minute always turned before the workbench was drawn";
    op.Shot("modem_calendar_synced_back");

    // No input from here: the splicer stays on for the two minutes it was given from
    // the last input, then powers off by itself.
    const auto untilNearlyTwoMinutes = std::chrono::duration_cast<std::chrono::milliseconds>(
        lastInput + std::chrono::seconds(110) - std::chrono::steady_clock::now());
    EXPECT_LT(op.inst.WaitFusecore(untilNearlyTwoMinutes), 0) << "powered off before its idle period";
    EXPECT_TRUE(board.wait_for_end(std::chrono::seconds(60))) << op.Output();
    EXPECT_GE(op.inst.WaitFusecore(std::chrono::seconds(30)), 0);
    EXPECT_FALSE(op.Saw("runtime error")) << op.Output();
    EXPECT_FALSE(op.Saw("AddressSanitizer")) << op.Output();
}

}  // namespace
}  // namespace e2e
