// fusecore on the simulated board, as the board sees it: the start-up order of
// the devices, the status line on the LCD, a key from another process through
// "/keycode", and the automatic LCD-off and power-off with an intact EEPROM.
#include "e2e_fixture.h"

#include "platform/platreq.h"
#include "store/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

namespace e2e {
namespace {

using Entries = std::vector<sim::RequestEntry>;

size_t FirstIndex(const Entries& log, char op, const std::string& path, size_t from = 0)
{
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].op == op && log[i].path == path) return i;
    return SIZE_MAX;
}

// The requests sent on one device, in order, starting at `from`.
Entries RequestsOn(const Entries& log, const std::string& path, size_t from = 0)
{
    Entries out;
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].op == 'i' && log[i].path == path) out.push_back(log[i]);
    return out;
}

// Distinct palette indices other than the clear one in a block of the fore page.
std::set<uint8_t> ForeIndices(const std::vector<uint8_t>& fore, int x0, int x1, int y0, int y1)
{
    std::set<uint8_t> seen;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t v = fore[static_cast<size_t>(y) * plat::kLcdWidth + x];
            if (v != 255) seen.insert(v);
        }
    return seen;
}

// The shortest times the settings offer.
constexpr int32_t kLcdOffSeconds = 30;
constexpr int32_t kPowerOffMinutes = 2;

TEST(FusecoreBoot, StartsInOrderShowsStatusTakesQueuedKeysAndPowersOffAlone)
{
    Instance inst([](ParameterPart& p) {
        p.MachineParameter.lMonitorOffTime = kLcdOffSeconds;
        p.MachineParameter.lSplicerOffTime = kPowerOffMinutes;
    });
    sim::Board& board = inst.board();
    ASSERT_TRUE(inst.StartFusecore());

    // The window loop runs once the keypad is being read.
    ASSERT_TRUE(WaitFor(
        [&] { return board.request_log().text().find("ioctl /dev/platkey 0x8008F060") != std::string::npos; },
        std::chrono::seconds(60)))
        << inst.FusecoreOutput();
    // A new device's start finds the message queues mounted and no upload ring yet:
    // neither is a complaint.
    for (const char* complaint : {"/dev/mqueue", "_restoreIndexFromJson"})
        EXPECT_EQ(inst.FusecoreOutput().find(complaint), std::string::npos) << complaint;

    // Start-up order: boot picture, toolkit, parameter image, then the board's units.
    Entries log = board.request_log().entries();
    const std::vector<std::string> order = {"/dev/tavrel",  "/dev/platkey", "/dev/i2c-1",  "/dev/platbeep",
                                            "/dev/platpga", "/dev/platcam", "/dev/platfrm", "/dev/platenv",
                                            "/dev/plathot", "/dev/plathvt", "/dev/platlcd", "/dev/platled",
                                            "/dev/platmot", "/dev/i2c-0",   "/dev/plat",    "/dev/platpwr"};
    size_t previous = 0;
    for (const auto& path : order) {
        const size_t at = FirstIndex(log, 'o', path);
        ASSERT_NE(at, SIZE_MAX) << path << " never opened\n" << board.request_log().text();
        EXPECT_GE(at, previous) << path << " opened out of order";
        previous = at;
    }

    // Frame driver: mixer layout 8, then the 256 palette entries in index order.
    const Entries frm = RequestsOn(log, "/dev/platfrm");
    ASSERT_GE(frm.size(), 257u);
    EXPECT_EQ(frm[0].request, plat::PLAT_FRM_MIXER_LAYOUT);
    EXPECT_EQ(frm[0].word, 8u);
    for (uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(frm[1 + i].request, plat::PLAT_FRM_PALETTE_ENTRY) << i;
        EXPECT_EQ(frm[1 + i].word >> 24, i);
    }

    // Motors: clearance, maximum and minimum of each motor with its mask, in the
    // order left press, right press, X focus, Y focus, X align, Y align (rear monitor).
    const Entries mot = RequestsOn(log, "/dev/platmot");
    ASSERT_GE(mot.size(), 18u);
    const uint32_t masks[6] = {4, 32, 1, 8, 2, 16};
    const unsigned long limits[3] = {plat::PLAT_MOT_CLEARANCE, plat::PLAT_MOT_MAXIMUM, plat::PLAT_MOT_MINIMUM};
    for (int m = 0; m < 6; ++m)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(mot[m * 3 + k].request, limits[k]) << m << "/" << k;
            EXPECT_EQ(mot[m * 3 + k].word >> 24, masks[m]) << m << "/" << k;
        }

    // LCD: brightness from the factory table, then the panel on.
    const Entries lcd = RequestsOn(log, "/dev/platlcd");
    auto bright = std::find_if(lcd.begin(), lcd.end(), [](auto& e) { return e.request == plat::PLAT_LCD_BRIGHTNESS; });
    ASSERT_NE(bright, lcd.end());
    EXPECT_EQ(bright->word, 60u);
    auto on = std::find_if(bright, lcd.end(), [](auto& e) { return e.request == plat::PLAT_LCD_POWER; });
    ASSERT_NE(on, lcd.end());
    EXPECT_EQ(on->word, 4u);

    // The status line: the clock label (brush and text) on the fore page.
    EXPECT_TRUE(WaitFor([&] { return ForeIndices(board.display().shown_fore_page(), 608, 632, 2, 28).size() >= 2; },
                        std::chrono::seconds(20)))
        << "no clock label in the status line";

    // Without input the LCD goes off; a key sent by another process through the
    // key-code queue wakes it (that event is only a wake-up and is dropped).
    ASSERT_TRUE(WaitFor([&] { return board.display_view().lcd_power == 0; }, std::chrono::seconds(90)));
    const std::string sent = inst.RunJoined(BuildDir() + "/tests/insttool", "send /keycode 0x105");
    EXPECT_TRUE(sent.empty()) << sent;
    EXPECT_TRUE(WaitFor([&] { return board.display_view().lcd_power != 0; }, std::chrono::seconds(10)))
        << "the queued key did not reach fusecore";
    EXPECT_EQ(inst.RunJoined(BuildDir() + "/tests/insttool", "count /keycode"), "0\n");

    // Two minutes without input: fusecore powers off by itself.
    ASSERT_TRUE(board.wait_for_end(std::chrono::seconds(200))) << inst.FusecoreOutput();
    EXPECT_GE(inst.WaitFusecore(std::chrono::seconds(30)), 0) << "fusecore did not end after the power-off";

    // Release: the store is closed before the power-off request; then power, misc,
    // clock, motors, LED (off first), LCD (off first), high voltage, heater,
    // environment, frame driver, camera, FPGA, speaker.
    log = board.request_log().entries();
    size_t off = SIZE_MAX;
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].op == 'i' && log[i].request == plat::PLAT_PWR_OFF) off = i;
    ASSERT_NE(off, SIZE_MAX);
    size_t store_close = SIZE_MAX;
    for (size_t i = 0; i < off; ++i)
        if (log[i].op == 'c' && log[i].path == "/dev/i2c-1") store_close = i;
    EXPECT_NE(store_close, SIZE_MAX) << "the EEPROM was still open at the power-off request";
    const std::vector<std::string> release = {"/dev/platpwr", "/dev/plat",    "/dev/i2c-0",   "/dev/platmot",
                                              "/dev/platled", "/dev/platlcd", "/dev/plathvt", "/dev/plathot",
                                              "/dev/platenv", "/dev/platfrm", "/dev/platcam", "/dev/platpga",
                                              "/dev/platbeep"};
    previous = off;
    for (const auto& path : release) {
        const size_t at = FirstIndex(log, 'c', path, off);
        ASSERT_NE(at, SIZE_MAX) << path << " not closed after the power-off";
        EXPECT_GT(at, previous) << path << " closed out of order";
        previous = at;
    }
    const Entries led = RequestsOn(log, "/dev/platled", off);
    ASSERT_FALSE(led.empty());
    EXPECT_EQ(led.back().request, plat::PLAT_LED_SET);
    EXPECT_EQ(led.back().word, 0u);
    const Entries lcdOff = RequestsOn(log, "/dev/platlcd", off);
    ASSERT_FALSE(lcdOff.empty());
    EXPECT_EQ(lcdOff.back().request, plat::PLAT_LCD_POWER);
    EXPECT_EQ(lcdOff.back().word, 0u);

    // The EEPROM holds a whole parameter part with the settings this run used.
    auto image = std::make_unique<E2promImage>();
    std::ifstream(inst.root() + "/sim/eeprom.bin", std::ios::binary)
        .read(reinterpret_cast<char*>(image.get()), sizeof(E2promImage));
    bool intact = false;
    for (const ParameterPart& part : image->Parameter) {
        const auto* pages = reinterpret_cast<const uint8_t*>(&part);
        bool all = true;
        for (int p = ParPage::FactSys; p < kPartPages; ++p) all = all && PageCrcValid(pages + p * kE2promPageSize);
        intact = intact || (all && part.MachineParameter.lSplicerOffTime == kPowerOffMinutes);
    }
    EXPECT_TRUE(intact);
}

}  // namespace
}  // namespace e2e
