// One automatic splice on a board instance, driven as an operator: fibres laid in,
// the lid closed, SET on the workbench and at the waits; read back through the
// program's output, the record file and the board.
#pragma once

#include "e2e_fixture.h"
#include "sim/launch/consolefilter.h"
#include "sim/modem.h"
#include "store/paratables.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

inline constexpr auto kStartLimit = std::chrono::seconds(60);
// A limit only a failing step reaches: wide, as a loaded run is slow.
inline constexpr auto kStepLimit = std::chrono::seconds(180);

// Good single-mode fibres, laid off the groove axis and with eccentric cores, so that
// alignment has work to do.
inline const std::vector<std::string> kGoodLeft = {"kind=SM", "offsetx=6", "offsety=-4", "eccx=0.4", "anglex=0.4"};
inline const std::vector<std::string> kGoodRight = {"kind=SM", "offsetx=-3", "offsety=5", "eccy=-0.3", "angley=0.5"};

// The lines of fusecore's output that the console of ./run shows.
inline std::string ConsoleShown(const std::string& output)
{
    std::string shown;
    for (const std::string& line : sim::ConsoleLines(output))
        if (sim::ShownOnConsole(line)) shown += line + "\n";
    return shown;
}

// The fore page's bytes of a box of the LCD (x0..x1, y0..y1 inclusive).
inline std::vector<uint8_t> ForeBox(sim::Board& board, int x0, int x1, int y0, int y1)
{
    const std::vector<uint8_t> fore = board.display().shown_fore_page();
    std::vector<uint8_t> box;
    for (int y = y0; y <= y1; ++y) {
        const auto row = fore.begin() + static_cast<long>(y) * plat::kLcdWidth;
        box.insert(box.end(), row + x0, row + x1 + 1);
    }
    return box;
}

// The status line's items over the splice view. While a splice holds the status line
// hidden, the top 32 rows between the two upper corner buttons (x 90..709, less the
// split line at 399..401) stay transparent: no logo, clock or link icon; and the battery's
// box (x 730..780, y 9..26) shows the SET button's own rows, as the button stands at
// y 0. `setRows` is the battery box's span over the button's rows as the workbench
// shows the button at y 32 (ForeBox(board, 730, 780, 41, 58) there).
inline constexpr int kBatteryBox[4] = {730, 780, 9, 26};
inline std::vector<uint8_t> SetButtonUnderBattery(sim::Board& board) { return ForeBox(board, 730, 780, 41, 58); }
// What of the status line the splice view shows now ("" when nothing).
inline std::string StatusItemOnSpliceView(sim::Board& board, const std::vector<uint8_t>& setRows)
{
    for (const auto& [x0, x1] : {std::pair{90, 398}, std::pair{402, 709}}) {
        const std::vector<uint8_t> band = ForeBox(board, x0, x1, 0, 31);
        for (size_t i = 0; i < band.size(); ++i) {
            if (band[i] != 255) {
                const int w = x1 - x0 + 1;
                return "a status item at x " + std::to_string(x0 + static_cast<int>(i) % w) + ", y " +
                       std::to_string(static_cast<int>(i) / w);
            }
        }
    }
    if (ForeBox(board, kBatteryBox[0], kBatteryBox[1], kBatteryBox[2], kBatteryBox[3]) != setRows) {
        return "the battery over the SET button";
    }
    return "";
}
// Watches the splice view for `span` (the clock and logo are redrawn every 15 s, the
// battery every 2 s); the first status item seen, or "".
inline std::string WatchSpliceViewForStatusItems(sim::Board& board, const std::vector<uint8_t>& setRows,
                                                 std::chrono::seconds span)
{
    std::string seen;
    WaitFor([&] { return !(seen = StatusItemOnSpliceView(board, setRows)).empty(); }, span,
            std::chrono::milliseconds(100));
    return seen;
}

struct SpliceRun {
    Instance inst;
    sim::Board& board;
    explicit SpliceRun(const std::function<void(ParameterPart&)>& tune = {}) : inst(tune), board(inst.board())
    {
        // The module reports 4G offline: finished splices stay in the resend ring,
        // where the tests read them.
        sim::ModemControl(board, {"signal", "1", "20", "1", "0"});
    }

    bool Start()
    {
        // Motors at their real speed: the feed stops each fibre when the program sees it,
        // and on a loaded host a faster board would carry the fibres into each other
        // before the program's next look.
        board.speed("motors", 1.0);
        if (!inst.StartFusecore()) return false;
        return WaitFor([&] { return KeypadRead() && Saw("BrightMonitor Over"); }, kStartLimit);
    }
    // SET as a key-down word through the "/keycode" queue.
    // What the sending tool said, when it said anything.
    std::string Set() { return inst.RunJoined(BuildDir() + "/tests/insttool", "send /keycode 0x109"); }
    // Keys sent through the "/keycode" queue that the program has not read yet (none while
    // there is no queue; -1 when the tool said something else).
    long QueuedKeys()
    {
        const std::string said = inst.RunJoined(BuildDir() + "/tests/insttool", "count /keycode");
        if (said == "none\n") return 0;
        return said.empty() || !std::isdigit(static_cast<unsigned char>(said[0])) ? -1 : std::atol(said.c_str());
    }
    // One SET, sent once the program has read every key before it, then the wait for `done`.
    // A key is read whenever the program comes to its next wait, however long the work
    // before it takes on a loaded host: a SET sent again because `done` was slow would wait
    // in the queue for the wait after that one (the end of the splice, or the workbench,
    // which starts a splice on the fibres still in the grooves).
    bool SetOnce(const std::function<bool()>& done)
    {
        if (!WaitFor([&] { return QueuedKeys() == 0; }, kStepLimit, std::chrono::milliseconds(200))) return false;
        const std::string said = Set();
        if (!said.empty()) std::printf("SET: %s\n", said.c_str());
        return WaitFor(done, kStepLimit);
    }
    // SET, and the wait until `text` appears in the output.
    bool SetUntil(const std::string& text) { return SetOnce([&] { return Saw(text); }); }
    // SET on the workbench until the splice starts (the workbench may still be drawing).
    bool PressSet() { return SetUntil("Splice Start"); }
    bool KeypadRead()
    {
        return board.request_log().text().find("ioctl /dev/platkey 0x8008F060") != std::string::npos;
    }
    // The parameter part in use in the EEPROM file.
    std::unique_ptr<ParameterPart> Eeprom()
    {
        auto image = std::make_unique<E2promImage>();
        std::ifstream(inst.root() + "/sim/eeprom.bin", std::ios::binary)
            .read(reinterpret_cast<char*>(image.get()), sizeof(E2promImage));
        const int part = image->Module[0].SysParBaseAddr != 0 ? 1 : 0;
        return std::make_unique<ParameterPart>(image->Parameter[part]);
    }
    std::string Output() const { return inst.FusecoreOutput(); }
    bool Saw(const std::string& text) const { return Output().find(text) != std::string::npos; }
    bool WaitOutput(const std::string& text, std::chrono::seconds limit = kStepLimit)
    {
        return WaitFor([&] { return Saw(text); }, limit);
    }
    void Load(const std::vector<std::string>& left, const std::vector<std::string>& right)
    {
        board.lid(false);
        ASSERT_EQ(board.load_fibre(sim::Side::Left, left), "");
        ASSERT_EQ(board.load_fibre(sim::Side::Right, right), "");
    }
    // Bytes of the record file (header and records).
    uintmax_t RecordFileSize() const
    {
        std::error_code ec;
        const uintmax_t n = std::filesystem::file_size(inst.root() + "/mnt/usr/sprecord.bin", ec);
        return ec ? 0 : n;
    }
    // A file of the 4G link's resend ring ("" when missing).
    std::string ResendFile(const std::string& name) const
    {
        std::ifstream in(inst.root() + "/mnt/usr/resend100/" + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Every motor at rest and powered off.
    bool MotorsStopped()
    {
        for (int id = 0; id < 6; ++id) {
            const sim::MotorView m = board.motor(id);
            if (m.running || m.powered) return false;
        }
        return true;
    }
};

}  // namespace e2e
