// The factory service screens on the board: the camera register page, the noise test
// and the motor position screen opened from the other-tests page in screentool (the
// noise test measures the picture noise the board is set to; the motor screen jogs
// every motor and fires counted test arcs, none with the lid open); the serial number
// page reached through the ring at level 1 in fusecore (BCD fields and lock in the
// EEPROM, the serial at the 4G module, the backup, and with every EEPROM page worn a
// Confirm told as not saved that neither locks nor sends); and the two guide pages no key
// reaches, run in screentool for their pictures.
#include "e2e_fixture.h"

#include "core/apperror.h"
#include "screens/factory/factsequence.h"
#include "sim/i2c_eeprom.h"
#include "sim/modem.h"
#include "sim/motors.h"
#include "store/paratables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace e2e {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kLimit = std::chrono::seconds(30);

struct Service {
    Instance inst;
    sim::Board& board = inst.board();
    bool Start(const std::string& window)
    {
        if (!inst.StartProgram(BuildDir() + "/tests/screentool", {window})) return false;
        return WaitFor(
            [&] {
                return Saw("WINDOW " + window) &&
                       board.request_log().text().find("ioctl /dev/platkey 0x8008F060") != std::string::npos;
            },
            kStartLimit);
    }
    void Key(const char* name)
    {
        ASSERT_EQ(board.key(name, "tap"), "");
        ASSERT_TRUE(WaitFor([&] { return board.keypad_view().queued == 0; }, kLimit)) << name;
    }
    // Opens the other-tests page and from it the screen on `row` with CONFIRM.
    bool StartFromOther(int row, const std::string& window)
    {
        if (!Start("frmFactOther")) return false;
        LcdStill(board);
        for (int i = 0; i < row; ++i) Key("DOWN");
        Key("CONFIRM");
        return WaitFor([&] { return Saw("SWITCH " + window); }, kLimit);
    }
    std::string Output() const { return inst.FusecoreOutput(); }
    bool Saw(const std::string& text) const { return Output().find(text) != std::string::npos; }
    void Shot(const std::string& name) { EXPECT_EQ(SaveShot(board, name), "") << name; }
    // A sensor register of camera 0 (X) or 1 (Y) as the board holds it.
    uint32_t Register(int cam, uint32_t reg)
    {
        uint32_t v = 0;
        board.read_camera_register(cam, reg, &v);
        return v;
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
};

// The largest total arc count of the stored user slots (the newest: counts only grow).
int32_t StoredArcCount(const std::string& root)
{
    auto image = std::make_unique<E2promImage>();
    std::ifstream(root + "/sim/eeprom.bin", std::ios::binary)
        .read(reinterpret_cast<char*>(image.get()), sizeof(E2promImage));
    int32_t count = 0;
    for (const ParameterPart& part : image->Parameter) {
        for (const UserInfo& user : part.UserInfoSlot) count = std::max(count, user.lTotalArcCount);
    }
    return count;
}

TEST(FactoryService, CameraRegisterPageSendsAndSavesEachStep)
{
    Service s;
    ASSERT_TRUE(s.StartFromOther(1, "frmFactOtherCamera")) << s.Output();
    LcdStill(s.board);
    constexpr uint32_t kReg = 10;
    const auto table = s.Eeprom();
    const uint8_t x = reinterpret_cast<const uint8_t*>(&table->Camera[0])[2 + kReg];
    const uint8_t y = reinterpret_cast<const uint8_t*>(&table->Camera[1])[24 + kReg];
    // Register 10 of X one up: on the sensor and in the X table at once.
    for (int i = 0; i < 10; ++i) s.Key("DOWN");
    s.Key("RIGHT");
    const auto up = static_cast<uint8_t>(x + 1);
    ASSERT_TRUE(WaitFor([&] { return s.Register(0, kReg) == up; }, kLimit)) << s.Register(0, kReg);
    ASSERT_TRUE(WaitFor([&] { return reinterpret_cast<const uint8_t*>(&s.Eeprom()->Camera[0])[2 + kReg] == up; },
                        kLimit));
    LcdStill(s.board);
    s.Shot("svc_camera");
    // X/Y: the same register of Y one down, kept in the Y table.
    s.Key("XY");
    s.Key("LEFT");
    const auto down = static_cast<uint8_t>(y - 1);
    ASSERT_TRUE(WaitFor([&] { return s.Register(1, kReg) == down; }, kLimit)) << s.Register(1, kReg);
    ASSERT_TRUE(WaitFor([&] { return reinterpret_cast<const uint8_t*>(&s.Eeprom()->Camera[1])[24 + kReg] == down; },
                        kLimit));
    EXPECT_EQ(s.Register(0, kReg), up);
}

TEST(FactoryService, NoiseTestMeasuresThePictureNoiseOfTheBoard)
{
    constexpr double kSigma = 4.0;
    Service s;
    ASSERT_EQ(s.board.set_truth({"noise", "4"}), "");
    ASSERT_TRUE(s.Start("frmFactOtherNoise")) << s.Output();
    LcdStill(s.board);
    // Ten frames of the X camera: nine pair lines and the total.
    s.Key("CONFIRM");
    ASSERT_TRUE(WaitFor([&] { return s.Saw("Total FrmNum:9"); }, kLimit)) << s.Output();
    const std::string out = s.Output();
    EXPECT_NE(out.find("FrmNum:1, Max:"), std::string::npos);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(Total FrmNum:9, MaxAve:(\d+), Ave:([0-9.]+))"))) << out;
    // The mean absolute difference of two independent normal pictures: 2 sigma / sqrt(pi).
    // Within 1 %: the board draws its noise from a fixed table whose spread is 0.7 % under
    // one and rounds each pixel to a whole grey level (0.3 % over), and nine pairs of whole
    // pictures leave about 0.1 % to chance.
    const double expected = 2 * kSigma / std::sqrt(M_PI);
    EXPECT_NEAR(std::stod(m[2]), expected, 0.01 * expected) << out;
    LcdStill(s.board);
    s.Shot("svc_noise");
    // After a run the count is spent: CONFIRM, and UP to 1 and CONFIRM, do nothing;
    // DOWN gives the least count, 2: one pair and its total.
    for (const char* k : {"CONFIRM", "UP", "CONFIRM", "DOWN", "CONFIRM"}) s.Key(k);
    ASSERT_TRUE(WaitFor([&] { return s.Saw("Total FrmNum:1,"); }, kLimit)) << s.Output();
    size_t totals = 0;
    const std::string all = s.Output();
    for (size_t at = all.find("Total FrmNum"); at != std::string::npos; at = all.find("Total FrmNum", at + 1)) ++totals;
    EXPECT_EQ(totals, 2u) << all;
}

TEST(FactoryService, MotorPositionScreenJogsEachMotorAndFiresCountedArcs)
{
    Service s;
    ASSERT_TRUE(s.StartFromOther(8, "frmFactOtherMotorCorrect")) << s.Output();
    LcdStill(s.board);
    // The rows in their order: L Press, R Press, X Focus, Y Focus, X Align, Y Align.
    const int ids[] = {2, 5, 0, 3, 1, 4};
    // The motor of the last stroke value handed to the driver (the mask in its top byte).
    auto lastStroke = [&] {
        const std::string log = s.board.request_log().text();
        const std::string request = "ioctl /dev/platmot 0x4004F09C 0x";
        const size_t at = log.rfind(request);
        return at == std::string::npos ? std::string() : log.substr(at + request.size(), 2);
    };
    for (int id : ids) {
        SCOPED_TRACE(sim::kMotorNames[id]);
        const double before = s.board.motor(id).position;
        char mask[3];
        std::snprintf(mask, sizeof mask, "%02X", 1U << id);
        s.Key("UP");
        // Four steps, and at the jog's end the stroke value of this motor.
        ASSERT_TRUE(WaitFor(
            [&] {
                const sim::MotorView m = s.board.motor(id);
                return !m.running && std::abs(m.position - before) >= 4 - 1e-6 && lastStroke() == mask;
            },
            kLimit))
            << s.board.state_json();
        s.Key("RIGHT");
    }
    LcdStill(s.board);
    s.Shot("svc_motorcorrect");

    // ARC key and ARC button: each a 500 / 1500 ms arc, counted once.
    const int32_t counted = StoredArcCount(s.inst.root());
    s.Key("ARC");
    ASSERT_TRUE(WaitFor([&] { return s.board.arcs().size() == 1 && s.board.arcs()[0].burned_ms > 0; }, kLimit));
    ASSERT_TRUE(WaitFor([&] { return StoredArcCount(s.inst.root()) == counted + 1; }, kLimit));
    ASSERT_EQ(TouchPanel(s.board, 755, 77), "");
    ASSERT_TRUE(WaitFor([&] { return StoredArcCount(s.inst.root()) == counted + 2; }, kLimit));
    const std::vector<sim::ArcRecord> arcs = s.board.arcs();
    ASSERT_EQ(arcs.size(), 2u);
    for (const sim::ArcRecord& a : arcs) {
        EXPECT_EQ(a.value, 500u);
        EXPECT_EQ(a.time_ms, 1500u);
        EXPECT_FALSE(a.lid_open);
    }
    // With the lid open neither fires; the view step after them shows they were read.
    s.board.lid(true);
    const uint32_t layout = s.board.display_view().layout;
    s.Key("ARC");
    ASSERT_EQ(TouchPanel(s.board, 755, 77), "");
    s.Key("XY");
    ASSERT_TRUE(WaitFor([&] { return s.board.display_view().layout != layout; }, kLimit)) << s.board.state_json();
    EXPECT_EQ(s.board.arcs().size(), 2u);
    EXPECT_EQ(StoredArcCount(s.inst.root()), counted + 2);
}

// The serial page at level 1, reached through the ring from the test list, on a
// machine whose serial was never written (the placeholder 00000000001, which start-up
// does not back up).
TEST(FactoryService, SerialPageWritesLocksSendsAndBacksUp)
{
    Instance inst([](ParameterPart& part) {
        part.MachineParameter.wMachSerNum = 0;
        part.MachineParameter.lMachSerNum = 1;
        part.MachineParameter.wMachSerNumLock[0] = part.MachineParameter.wMachSerNumLock[1] = 0;
        part.FactorySys.bMachSerNumFlag = 0;
        part.FactorySys.lMachSerNumBackup = 0;
        part.FactorySys.wMachSerNumBackup = 0;
    });
    sim::Board& board = inst.board();
    ASSERT_TRUE(inst.StartFusecore());
    ASSERT_TRUE(WaitFor(
        [&] {
            return board.request_log().text().find("ioctl /dev/platkey 0x8008F060") != std::string::npos &&
                   inst.FusecoreOutput().find("BrightMonitor Over") != std::string::npos;
        },
        kStartLimit))
        << inst.FusecoreOutput();
    auto key = [&](uint8_t code) {
        static const char* const names[] = {"",   "RESET", "CANCEL", "CONFIRM", "MENU", "UP", "DOWN",
                                            "LEFT", "RIGHT", "SET",  "HEAT",    "ARC",  "XY"};
        ASSERT_EQ(PressKey(board, names[code]), "") << int(code);
    };
    // A key that leads to another screen.
    auto step = [&](uint8_t code, double share) {
        const std::vector<uint8_t> before = LcdStill(board);
        key(code);
        return !LcdNewScreen(board, before, share).empty();
    };
    ASSERT_TRUE(step(KEY_MENU, 0.004)) << "no root menu";
    for (size_t i = 0; i + 1 < kFactoryEntrySequence.size(); ++i) key(kFactoryEntrySequence[i]);
    ASSERT_TRUE(step(kFactoryEntrySequence.back(), 0.3)) << "no test list";
    // Page 1, its purview sequence, back to the list and one more step back: page 12.
    ASSERT_TRUE(step(KEY_RIGHT, 0.004));
    for (uint8_t k : kFactoryPurviewSequence) key(k);
    ASSERT_TRUE(step(KEY_LEFT, 0.004));
    ASSERT_TRUE(step(KEY_LEFT, 0.004));
    LcdStill(board);

    auto stored = [&] {
        auto image = std::make_unique<E2promImage>();
        std::ifstream(inst.root() + "/sim/eeprom.bin", std::ios::binary)
            .read(reinterpret_cast<char*>(image.get()), sizeof(E2promImage));
        const int part = image->Module[0].SysParBaseAddr != 0 ? 1 : 0;
        return std::make_unique<ParameterPart>(image->Parameter[part]);
    };
    auto snLines = [&] {
        std::vector<std::string> lines;
        if (sim::Modem* modem = sim::ModemOf(board)) {
            for (const auto& [at, line] : modem->received()) {
                if (line.rfind("AT+SN=", 0) == 0) lines.push_back(line.substr(0, 17));
            }
        }
        return lines;
    };
    // The link's start-up sequence sends the stored serial once, about 23 s after start;
    // the page's sends are counted after it.
    ASSERT_TRUE(WaitFor([&] { return !snLines().empty(); }, kStartLimit)) << "no serial sent at start-up";
    const size_t sentBefore = snLines().size();
    // Month 1, year 0, day 1, code 1, type 0, made-in 1 (as stored), Confirm.
    for (uint8_t k : {KEY_DOWN, KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_RIGHT, KEY_DOWN, KEY_RIGHT, KEY_DOWN, KEY_DOWN,
                      KEY_CONFIRM}) {
        key(k);
    }
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto p = stored();
            return p->MachineParameter.wMachSerNum == 0x0010 &&
                   static_cast<uint32_t>(p->MachineParameter.lMachSerNum) == 0x01001001u &&
                   p->MachineParameter.wMachSerNumLock[0] == 0xA5 && p->MachineParameter.wMachSerNumLock[1] == 0x5A;
        },
        kLimit))
        << inst.FusecoreOutput();
    ASSERT_TRUE(WaitFor([&] { return snLines().size() == sentBefore + 1; }, kLimit));
    EXPECT_EQ(snLines().back(), "AT+SN=01001001001");
    // Locked: RIGHT on made-in and Confirm change nothing and send the same serial.
    key(KEY_RIGHT);
    key(KEY_CONFIRM);
    ASSERT_TRUE(WaitFor([&] { return snLines().size() == sentBefore + 2; }, kLimit));
    EXPECT_EQ(snLines().back(), "AT+SN=01001001001");
    EXPECT_EQ(static_cast<uint32_t>(stored()->MachineParameter.lMachSerNum), 0x01001001u);
    // Row 9 backs the stored serial up into the factory table.
    for (uint8_t k : {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_SET}) key(k);
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto p = stored();
            return p->FactorySys.bMachSerNumFlag == 0xC4 && p->FactorySys.wMachSerNumBackup == 0x0010 &&
                   static_cast<uint32_t>(p->FactorySys.lMachSerNumBackup) == 0x01001001u;
        },
        kLimit))
        << int(stored()->FactorySys.bMachSerNumFlag);
    LcdStill(board);
    EXPECT_EQ(SaveShot(board, "svc_serial"), "");

    // Every EEPROM page worn: unlocked, a new month confirmed is told as not saved; the
    // page stays unlocked (RIGHT still steps the month), nothing is sent and the EEPROM
    // keeps the serial.
    for (int p = 0; p < static_cast<int>(sim::kEepromBytes / sim::kEepromPageBytes); ++p) {
        ASSERT_EQ(board.fault({"eeprom-worn", std::to_string(p)}), "");
    }
    for (uint8_t k : kFactorySerialUnlockSequence) key(k);
    for (uint8_t k : {KEY_DOWN, KEY_CONFIRM, KEY_DOWN, KEY_DOWN, KEY_RIGHT}) key(k);
    // The Confirm on the unlock row sends the stored serial as every Confirm does.
    ASSERT_TRUE(WaitFor([&] { return snLines().size() == sentBefore + 3; }, kLimit));
    const std::vector<uint8_t> edited = LcdStill(board);
    key(KEY_CONFIRM);
    char told[24];
    std::snprintf(told, sizeof told, "err:0x%X", ERR_PARAMETER_NOT_SAVED);
    ASSERT_TRUE(WaitFor([&] { return inst.FusecoreOutput().find(told) != std::string::npos; }, kLimit))
        << inst.FusecoreOutput();
    const std::vector<uint8_t> bar = LcdStill(board);
    EXPECT_EQ(SaveShot(board, "svc_serial_not_saved"), "");
    key(KEY_RIGHT);
    ASSERT_TRUE(WaitFor([&] { return LcdChanged(bar, board.compose_lcd()) > 0.0; }, kLimit));
    EXPECT_GT(LcdChanged(edited, LcdStill(board)), 0.0) << "the page locked after a failed save";
    EXPECT_EQ(snLines().size(), sentBefore + 3);
    const auto kept = stored();
    EXPECT_EQ(kept->MachineParameter.wMachSerNum, 0x0010);
    EXPECT_EQ(static_cast<uint32_t>(kept->MachineParameter.lMachSerNum), 0x01001001u);
}

// The guide's contact page and its video page, which no key reaches.
TEST(FactoryService, GuideContactAndVideoPages)
{
    struct Case {
        const char* window;
        const char* shot;
        bool video;
    };
    for (const Case& c : {Case{"frmUserFuncContact", "help_guide_contact", false},
                          Case{"frmUserFuncVideo", "help_guide_video", true}}) {
        SCOPED_TRACE(c.window);
        Service s;
        ASSERT_TRUE(s.inst.StartProgram(BuildDir() + "/tests/screentool", {c.window}));
        ASSERT_TRUE(WaitFor([&] { return s.Saw(std::string("WINDOW ") + c.window); }, kStartLimit)) << s.Output();
        if (c.video) {
            ASSERT_TRUE(WaitFor([&] { return s.board.frame_buffer().view().frames >= 5; }, kLimit))
                << s.board.state_json();
        }
        LcdStill(s.board);
        s.Shot(c.shot);
    }
}

}  // namespace
}  // namespace e2e
