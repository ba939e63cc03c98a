// The machine's own values: each is set through the control commands of `boardctl`, then
// read back the way a calibration would read it, through the device seam (grabbed frames,
// brightness registers, motor moves, status words), and checked against the value set.
#include "board_fixture.h"
#include "tests/sim/world_fixture.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>

#include "sim/control.h"

using namespace simtest;
using namespace plat;
using sim::kFrameHeight;
using sim::kFrameWidth;

namespace {

// Each table row sets machine values through control commands, then reads them back only through
// device calls (frame grabs, register reads, motor moves and status words) and checks the reading
// against the row's expectation within its tolerance. The test body first records the glow of a
// standard arc with the LED off at exposure 9 as `reference_glow`. It then restores the LED word
// and both exposures to 100, runs the row's commands in order and calls the row's measure.
// Glow-share rows divide by that reference, so it must be taken before any command runs. Two
// further tests check that out-of-range control values are refused without changing the world, and
// that an arc struck with the lid open is recorded. The one-bit motor masks fill the top byte of
// the run and clearance words and select bits of the status word.
constexpr uint32_t kXFocus = 1, kXAlign = 2, kLPress = 4;
constexpr uint32_t kArcWord = (1500U << 16) | 0x8000U | 1000U;  // 1.5 s at drive value 1000

class TruthTable;

// One case of the table, compared with EXPECT_NEAR; a tolerance of 0 demands the exact value.
struct TruthRow {
    const char* name;
    std::vector<std::vector<std::string>> set;   // control commands, in order
    std::function<double(TruthTable&)> measure;  // what the seam shows afterwards
    double expect;
    double tolerance;
};

class TruthTable : public BoardTest, public testing::WithParamInterface<TruthRow> {
public:
    void SetUp() override
    {
        BoardTest::SetUp();
        // Every row starts with the motors at speed factor 20, before any command or move.
        board_.motors().set_speed_factor(20);
    }

    // Only the error text is kept; an empty string means the command was accepted, which every row
    // asserts.
    std::string Run(const std::vector<std::string>& words) { return sim::RunControl(board_, words).error; }

    std::vector<uint8_t> Grab(int cam)
    {
        Dev dev(kDevCam);
        std::vector<uint8_t> f(kCamFrameBytes);
        DeviceBlockArg a{f.data(), static_cast<uint32_t>(f.size())};
        // Camera 0 selects X and anything else Y; a failed grab is only an EXPECT, so the buffer
        // is returned anyway.
        EXPECT_EQ(dev.ioctl(cam == 0 ? PLAT_CAM_X_GRAB : PLAT_CAM_Y_GRAB, &a), 0);
        return f;
    }
    void SetExposure(int cam, int value)
    {
        Dev dev(kDevCam);
        for (const uint8_t reg : {uint8_t{3}, uint8_t{4}}) {
            // The exposure goes out as two writes: register 3 takes the high byte and register 4
            // the low byte, so 100 writes 0 then 100. The camera-registers row later reads
            // register 4 back as 100.
            uint8_t block[3] = {kCameraBusAddress, reg, static_cast<uint8_t>(reg == 3 ? value >> 8 : value & 0xFF)};
            DeviceBlockArg a{block, 3};
            EXPECT_EQ(dev.ioctl(cam == 0 ? PLAT_CAM_X_CONFIG : PLAT_CAM_Y_CONFIG, &a), 0);
        }
    }
    void Led(uint32_t word) { Dev(kDevLed).word(PLAT_LED_SET, word); }
    void Move(uint32_t mask, bool dir, uint32_t steps)
    {
        Dev mot(kDevMot);
        // Word layout: mask in bits 24 and up, 0xFF in bits 16–23 when `dir` is true, steps below.
        // A forward 100-step left press move is 0x04FF0064; more than 0xFFFF steps would spill
        // into the direction byte.
        mot.word(PLAT_MOT_RUN, (mask << 24) | ((dir ? 0xFFU : 0U) << 16) | steps);
        // Waits until every status bit in `mask` clears. The ASSERT only leaves Move, so the
        // calling measure goes on after a timeout.
        ASSERT_TRUE(WaitFor([&] { return (mot.word(PLAT_MOT_STATUS) & mask) == 0; }));
    }
    void Arc(uint32_t word) { Dev(kDevHvt).word(PLAT_HVT_START, word); }
    void EndArc()
    {
        Dev hvt(kDevHvt);
        hvt.ioctl(PLAT_HVT_END);
    }
    // Mean grey of a grabbed frame.
    double Mean(const std::vector<uint8_t>& f)
    {
        double s = 0;
        for (uint8_t v : f) s += v;
        return s / static_cast<double>(f.size());
    }
    // Glow centre as the arc calibration takes it: the brightness-weighted mean of the columns
    // whose mean stands above 0.45 x (max + min) of the column means.
    double GlowColumn(const std::vector<uint8_t>& f)
    {
        std::vector<double> col(kFrameWidth);
        for (int c = 0; c < kFrameWidth; ++c) {
            for (int r = 0; r < kFrameHeight; ++r) col[c] += f[r * kFrameWidth + c];
            col[c] /= kFrameHeight;
        }
        // With column means ranging from 20 to 200, the limit is 0.45 × 220 = 99; only brighter
        // columns enter the weighted centre.
        const double lim = 0.45 * (*std::max_element(col.begin(), col.end()) + *std::min_element(col.begin(), col.end()));
        double w = 0, m = 0;
        for (int c = 0; c < kFrameWidth; ++c) {
            if (col[c] > lim) {
                w += col[c];
                m += col[c] * c;
            }
        }
        return m / w;
    }
    // The left fibre's end face: where the shadow row 40 px above its axis turns bright.
    double LeftFace(const std::vector<uint8_t>& f, double axis = 240)
    {
        // With the default axis 240, the shadow is read on row 200.
        const int row = static_cast<int>(axis) - 40;
        const uint8_t* p = f.data() + row * kFrameWidth;
        // The frame's last pixel on that row is taken as the bright level, so the face must lie to
        // its left.
        const double half = 0.5 * p[kFrameWidth - 1];
        for (int c = 1; c < kFrameWidth; ++c) {
            // Linear interpolation between the last dark and first bright pixel: p[c-1]=40,
            // p[c]=140, half=100 gives c-1+0.6. When nothing crosses half, the result is -1.
            if (p[c] > half) return c - 1 + (half - p[c - 1]) / (p[c] - p[c - 1]);
        }
        return -1;
    }
    // The fibre's axis row at a column: its core peak, to a sub-pixel.
    double AxisRow(const std::vector<uint8_t>& f, int col) { return worldtest::MeasureCut(worldtest::Column(f, col)).core_row; }
    // Mean of a 16 x 16 block.
    double Block(const std::vector<uint8_t>& f, int col, int row)
    {
        double s = 0;
        for (int r = row; r < row + 16; ++r)
            for (int c = col; c < col + 16; ++c) s += f[r * kFrameWidth + c];
        // 256 is 16 × 16; the block must lie wholly inside the frame, since rows and columns are
        // not checked.
        return s / 256;
    }
    // Left face travel of a press move (px).
    double FaceTravel(bool forward, uint32_t steps)
    {
        const double before = LeftFace(Grab(0));
        Move(kLPress, forward, steps);
        // Positive when the face moves to higher columns, negative for a move back.
        return LeftFace(Grab(0)) - before;
    }
    // The left fibre loaded 200 px behind the arc's axis (face near column 120), noise-free.
    void LoadLeft() { ASSERT_EQ(Run({"fibre", "load", "left", "load=200"}), ""); }
    // The X glow's brightness, against a reference taken at the start of the row.
    double GlowShare()
    {
        // LED off and exposure 9 are the same conditions as the reference in the test body, so the
        // ratio compares like glows.
        Led(0);
        SetExposure(0, 9);
        auto glow = [&] {
            Arc(kArcWord);
            const double m = Mean(Grab(0));
            EndArc();
            return m;
        };
        return glow() / reference_glow;
    }
    double reference_glow = 1;
};

TEST_P(TruthTable, TheMeasurementReadsTheValueSet)
{
    const TruthRow& row = GetParam();
    // The glow of a standard arc before anything is set: the reference of the strength rows.
    Led(0);
    // The reference is taken before the row's commands, so changes to strength, air or electrodes
    // show up only in the row's own glow.
    SetExposure(0, 9);
    Arc(kArcWord);
    reference_glow = Mean(Grab(0));
    EndArc();
    // The LED word and exposure 100 on both cameras are the picture every measure starts from; the
    // arc helpers switch the LED off themselves.
    Led(0x807F7F);
    SetExposure(0, 100);
    SetExposure(1, 100);
    // Commands run in row order; a refused one stops the row, and its first word names it.
    for (const auto& words : row.set) ASSERT_EQ(Run(words), "") << words[0];
    // The measure gets the fixture itself, so it can use the grab, move and analysis helpers.
    const double got = row.measure(*this);
    std::printf("%-44s expected %9.3f  measured %9.3f\n", row.name, row.expect, got);
    EXPECT_NEAR(got, row.expect, row.tolerance);
}

const TruthRow kRows[] = {
    {"arc column (register 0xB2 written 320)",
     {{"truth", "arc-column", "x", "280"}},
     [](TruthTable& t) {
         Dev misc(kDevMisc);
         // The register is written 320 while the truth says 280; the row expects the glow at 280,
         // so the truth, not the register, places the glow.
         PlatRegisterPair pair{PLAT_REG_XELEC_COLUMN, 320};
         DeviceBlockArg a{&pair, sizeof pair};
         misc.ioctl(PLAT_MISC_WRITE_REG, &a);
         t.Led(0);
         t.Arc(kArcWord);
         const double c = t.GlowColumn(t.Grab(0));
         t.EndArc();
         return c;
     },
     280, 1.0},
    {"arc strength 0.7 (glow share)", {{"truth", "arc-strength", "0.7"}}, [](TruthTable& t) { return t.GlowShare(); },
     0.7, 0.03},
    // The air takes 619.0 drive values from the discharge at 90 kPa, 199.4 at 5 degC.
    {"air at 90 kPa (glow share)", {{"env", "25", "90", "40"}}, [](TruthTable& t) { return t.GlowShare(); },
     (1000 - 619.0) / 1000, 0.03},
    {"air at 5 degC (glow share)", {{"env", "5", "101.3", "40"}}, [](TruthTable& t) { return t.GlowShare(); },
     (1000 - 199.4) / 1000, 0.03},
    {"electrodes after 5000 arcs (glow share)", {{"truth", "electrodes", "5000"}},
     [](TruthTable& t) { return t.GlowShare(); }, 0.85, 0.03},
    {"LED efficiency 0.6 (mean grey register)",
     {{"truth", "led-efficiency", "x", "0.6"}},
     [](TruthTable&) { return (Dev(kDevMisc).word(PLAT_MISC_READ_REG, PLAT_REG_XCAM_BRIGHT) >> 8) / 100.0; },
     0.6, 0.011},
    {"vignetting 0.3 (block (128,88) / centre)",
     {{"truth", "vignetting", "y", "0.3"}},
     [](TruthTable& t) {
         const auto f = t.Grab(1);
         // Block (120,80) is centred at (128,88), 192 and 152 px off the centre block's (320,240).
         // The expected ratio is 1 − 0.3 × 59968 / 160000 ≈ 0.888.
         return t.Block(f, 120, 80) / t.Block(f, 312, 232);
     },
     1 - 0.3 * (192.0 * 192 + 152.0 * 152) / (320.0 * 320 + 240.0 * 240), 0.01},
    {"picture noise 3 (spread of a bare block)",
     {{"truth", "noise", "3"}},
     [](TruthTable& t) {
         const auto f = t.Grab(0);
         const double m = t.Block(f, 300, 200);
         double s = 0;
         for (int r = 200; r < 216; ++r)
             for (int c = 300; c < 316; ++c) s += (f[r * kFrameWidth + c] - m) * (f[r * kFrameWidth + c] - m);
         // Dividing by 255 (n − 1 over 256 pixels) gives the sample standard deviation of the bare
         // block.
         return std::sqrt(s / 255);
     },
     3, 0.4},
    {"dust speck at (400,100) (grey there / background)",
     {{"truth", "speck", "y", "400", "100", "4", "0.9"}},
     [](TruthTable& t) {
         const auto f = t.Grab(1);
         // The grey at (400,100) is divided by the grey 100 columns left on the same row, which
         // serves as background.
         return f[100 * kFrameWidth + 400] / static_cast<double>(f[100 * kFrameWidth + 300]);
     },
     0.1, 0.05},
    {"axis row 260 (the fibre's axis row)",
     {{"truth", "axis-row", "y", "260"}, {"fibre", "load", "left", "load=200"}},
     [](TruthTable& t) { return t.AxisRow(t.Grab(1), 40); },
     260, 0.6},
    {"rotation 0.5 deg (angle of the fibres)",
     {{"truth", "rotation", "x", "0.5"}, {"fibre", "load", "left", "load=100"}, {"fibre", "load", "right", "load=100"}},
     [](TruthTable& t) {
         const auto f = t.Grab(0);
         // The axis rows at columns 30 and 610 lie 580 px apart; a rise of 5.06 px gives
         // atan(0.00873) ≈ 0.5 deg.
         return std::atan((t.AxisRow(f, 610) - t.AxisRow(f, 30)) / 580) * 180 / std::numbers::pi;
     },
     0.5, 0.06},
    {"image offset of the grooves 12 px (left face shift, glow still)",
     {{"fibre", "load", "left", "load=200"}},
     [](TruthTable& t) {
         const double before = t.LeftFace(t.Grab(1));
         // The offset is set after the first grab, so the difference is the face shift it causes.
         // The glow check that follows requires the arc to stay at the default electrode column.
         EXPECT_EQ(t.Run({"truth", "image-offset", "12"}), "");
         t.Led(0);
         t.Arc(kArcWord);
         EXPECT_NEAR(t.GlowColumn(t.Grab(1)), sim::kDefaultElectrodeColumn, 1.0);
         t.EndArc();
         t.Led(0x807F7F);
         return t.LeftFace(t.Grab(1)) - before;
     },
     12, 0.3},
    {"mirror tilt 2 deg (stripe off the cladding centre)",
     {{"truth", "mirror-tilt", "x", "2"}, {"fibre", "load", "left", "load=200"}},
     [](TruthTable& t) {
         const worldtest::Cut c = worldtest::MeasureCut(worldtest::Column(t.Grab(0), 40));
         // The midpoint of the bright stripe minus the midpoint of the shadow edges: how far the
         // stripe sits off the cladding centre.
         return (c.stripe_up + c.stripe_down) / 2.0 - c.centre();
     },
     4.4, 1.0},
    {"focus best 1700 (sharpest edge over a focus scan)",
     {{"truth", "focus-best", "x", "1700"}, {"fibre", "load", "left", "load=200"}},
     [](TruthTable& t) {
         t.Move(kXFocus, false, 1400);  // up to 1400 (a clear direction bit raises a focus motor)
         double best = 0, at = 0;
         // The scan covers 1400 to 2000 in 25-step moves, 25 positions in all. `pos` only counts
         // them and is never read from the board.
         for (int pos = 1400; pos <= 2000; pos += 25) {
             const auto col = worldtest::Column(t.Grab(0), 40);
             int steep = 0;
             // The steepest step between adjacent rows 150–200 of column 40; strict `>` below
             // keeps the first of equal maxima.
             for (int r = 150; r < 200; ++r) steep = std::max(steep, std::abs(col[r + 1] - col[r]));
             if (steep > best) {
                 best = steep;
                 at = pos;
             }
             t.Move(kXFocus, false, 25);
         }
         return at;
     },
     1700, 30},
    {"press forward 1.25 steps/px (face travel of 100 steps)",
     {{"truth", "press-scale", "lpress", "forward", "1.25"}, {"fibre", "load", "left", "load=200"}},
     [](TruthTable& t) { return t.FaceTravel(true, 100); },
     80, 0.3},
    {"press backward 0.8 steps/px (face travel of 100 steps back)",
     {{"truth", "press-scale", "lpress", "backward", "0.8"},
      {"truth", "backlash", "lpress", "0"},
      {"fibre", "load", "left", "load=100"}},
     [](TruthTable& t) {
         t.Move(kLPress, true, 200);
         // The 200 steps forward set up the reversal. With backlash 0, the 100 steps back at 0.8
         // steps/px should move the face 125 px, hence −125.
         return t.FaceTravel(false, 100);
     },
     -125, 0.3},
    {"press backlash 8 (steps lost on a reversal)",
     {{"truth", "backlash", "lpress", "8"}, {"fibre", "load", "left", "load=200"}},
     [](TruthTable& t) {
         t.Move(kLPress, true, 100);
         // If 8 of the 50 reverse steps are lost, the face moves about −42 px, and 50 plus that
         // reads 8.
         return 50 + t.FaceTravel(false, 50);
     },
     8, 0.3},
    {"press backlash 8 taken up by a clearance of 8",
     {{"truth", "backlash", "lpress", "8"}, {"fibre", "load", "left", "load=200"}},
     [](TruthTable& t) {
         // The clearance word puts the mask in the top byte and the step count below. The expected
         // 0 means a clearance of 8 cancels the loss.
         Dev(kDevMot).word(PLAT_MOT_CLEARANCE, (kLPress << 24) | 8);
         t.Move(kLPress, true, 100);
         return 50 + t.FaceTravel(false, 50);
     },
     0, 0.3},
    {"align 12.5 steps/px (fibre shift of 100 steps)",
     {{"truth", "align-scale", "xalign", "12.5"}, {"fibre", "load", "left", "load=200"}},
     [](TruthTable& t) {
         const double before = t.AxisRow(t.Grab(0), 40);
         t.Move(kXAlign, false, 100);
         // 100 steps at 12.5 steps/px shift the axis row by 8 px.
         return t.AxisRow(t.Grab(0), 40) - before;
     },
     8, 0.6},
    {"forced over-limit of the Y align motor (status bit)",
     {{"fault", "over-limit", "yalign"}},
     [](TruthTable&) { return static_cast<double>((Dev(kDevMot).word(PLAT_MOT_STATUS) >> (8 + 4)) & 1U); }, 1, 0},
    {"camera registers lost by an arc (Y exposure low byte)",
     {{"fault", "camera-registers", "y"}},
     [](TruthTable& t) {
         t.Arc(kArcWord);
         t.EndArc();
         Dev cam(kDevCam);
         // Register 4 held the exposure low byte of 100 set in the test body; only the Y camera is
         // expected to lose it.
         EXPECT_EQ(cam.word(PLAT_CAM_X_READ_REG, 4), 100U) << "the X camera keeps its set-up";
         return static_cast<double>(cam.word(PLAT_CAM_Y_READ_REG, 4));
     },
     0, 0},
};

INSTANTIATE_TEST_SUITE_P(Values, TruthTable, testing::ValuesIn(kRows), [](const testing::TestParamInfo<TruthRow>& info) {
    std::string n;
    // Keeps the name up to its first '(' and turns each other non-alphanumeric character into '_'.
    // "arc column (register…" becomes "arc_column_" and then, trimmed and indexed, "arc_column_0".
    for (const char* p = info.param.name; *p && *p != '('; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    while (!n.empty() && n.back() == '_') n.pop_back();
    return n + "_" + std::to_string(info.index);
});

// Values no world holds are refused with a reason, and change nothing.
TEST_F(BoardTest, ControlRefusesValuesTheWorldCannotHold)
{
    const std::vector<std::vector<std::string>> refused = {
        {"fibre", "load", "left", "angle=90"},  {"fibre", "load", "left", "clad=1e308"},
        {"fibre", "load", "left", "dirt=1e308"}, {"fibre", "load", "right", "offset=-1e300"},
        {"env", "1000", "-5", "200"},           {"env", "25", "0", "40"},
        {"env", "25", "101", "120"},            {"truth", "arc-column", "x", "900"},
        {"truth", "arc-strength", "nan"},       {"truth", "backlash", "lpress", "-1"},
        {"truth", "press-scale", "xfocus", "forward", "2"}, {"truth", "led-efficiency", "z", "1"},
        {"truth", "vignetting", "x", "1.5"},    {"truth", "electrodes", "2.5"},
    };
    // Snapshot to show that the refused commands, taken together, left the true values untouched.
    const sim::TrueValues before = board_.world().true_values();
    for (const auto& words : refused) {
        const sim::ControlReply r = sim::RunControl(board_, words);
        // The first and last words identify which refusal failed.
        EXPECT_NE(r.error, "") << words[0] << " " << words.back();
    }
    EXPECT_FALSE(board_.world().fibre_loaded(sim::Side::Left));
    EXPECT_FALSE(board_.world().fibre_loaded(sim::Side::Right));
    // The pressure reading keeps its starting value of 1013 after the refused env commands.
    EXPECT_EQ(board_.env_view().pressure, 1013);
    EXPECT_EQ(board_.world().true_values(), before);
    // The refused backlash of −1 leaves board motor 2's backlash at 5.
    EXPECT_EQ(board_.motor(2).truth.backlash, 5);
}

// An arc struck with the wind cover open is recorded as such in the state read-out.
TEST_F(BoardTest, StateRecordsAnArcStruckWithTheLidOpen)
{
    // The lid is open only around the first arc. Arcs are recorded in the order struck, so index 0
    // is the open-lid one.
    board_.lid(true);
    Dev(kDevHvt).word(PLAT_HVT_START, kArcWord);
    board_.lid(false);
    Dev(kDevHvt).word(PLAT_HVT_START, kArcWord);
    const auto arcs = board_.arcs();
    ASSERT_EQ(arcs.size(), 2u);
    EXPECT_TRUE(arcs[0].lid_open);
    EXPECT_FALSE(arcs[1].lid_open);
    EXPECT_NE(board_.state_json().find("\"lid_open\":true"), std::string::npos);
}

}  // namespace
