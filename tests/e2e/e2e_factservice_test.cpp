// The factory service screens that the other-tests page opens, run on the board in
// screentool: the noise test measures the picture noise the board is set to.
#include "e2e_fixture.h"

#include "store/paratables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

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

TEST(FactoryService, CameraRegisterPageSendsAndSavesEachStep)
{
    Service s;
    ASSERT_TRUE(s.Start("frmFactOtherCamera")) << s.Output();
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
    const double expected = 2 * kSigma / std::sqrt(M_PI);
    EXPECT_NEAR(std::stod(m[2]), expected, 0.1 * expected) << out;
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

}  // namespace
}  // namespace e2e
