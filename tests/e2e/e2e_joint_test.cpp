// The end of an automatic splice on the simulated board: what the arc made of the
// joint decides the code shown (joint check, then the loss estimate's verdict), the
// estimate follows the joint's true loss over a range of core offsets, and a good
// splice leaves its text log on the stick, its record with pictures, and a record
// from which the PDF report is built.
#include "e2e_operator.h"
#include "../splice/splice_output_fixture.h"

#include <array>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/appdevice.h"
#include "core/appheater.h"
#include "platform/platreq.h"
#include "splice/appSpliceInfoLogger.h"
#include "splice/appfiber.h"
#include "splice/apppdf.h"
#include "store/appparameter.h"
#include "store/dataobtain.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kEndTone = 3;   // the tone of the splice-done sound

std::string Name(const char* text)
{
    std::string n;
    for (const char* p = text; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

// The diagnostic line of a step that returned the code.
bool SawCode(const SpliceRun& run, const char* step, int code)
{
    const std::string out = run.Output();
    const std::string tag = "[" + std::string(step) + "][line=";
    const std::string want = "[return=" + std::to_string(code) + "]";
    for (size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1)) {
        if (out.substr(at, out.find('\n', at) - at).find(want) != std::string::npos) return true;
    }
    return false;
}

// The newest record of the record file.
std::vector<uint8_t> NewestRecord(const SpliceRun& run)
{
    std::ifstream in(run.inst.root() + "/mnt/usr/sprecord.bin", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 128) return {};
    return std::vector<uint8_t>(bytes.end() - 128, bytes.end());
}

// The heater warms a sleeve when the splice starts, so that the arc has it to pause.
bool StartHeater(SpliceRun& run)
{
    run.board.heater_fibre(true);
    for (int i = 0; i < 5; ++i) {
        run.board.key("HEAT", "tap");
        if (WaitFor([&] { return run.board.heater_view().state == HEATER_HEATING; }, std::chrono::seconds(2))) {
            return true;
        }
    }
    return false;
}

// Beeps of the splice's end sound so far.
size_t EndBeeps(SpliceRun& run)
{
    size_t n = 0;
    for (const sim::BeepRecord& b : run.board.beeps()) n += b.tone == kEndTone ? 1 : 0;
    return n;
}

// Every motor stopped by a request after the entry seq.
bool AllStoppedAfter(SpliceRun& run, uint64_t seq)
{
    for (const sim::RequestEntry& e : run.board.request_log().entries()) {
        if (e.seq > seq && e.op == 'i' && e.request == plat::PLAT_MOT_STOP && e.word == MOT_ALL) return true;
    }
    return false;
}

// Times the text has appeared in the output.
size_t Count(const SpliceRun& run, const std::string& text)
{
    const std::string out = run.Output();
    size_t n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
}

// SET, and the wait until the text has appeared n times.
bool SetUntilCount(SpliceRun& run, const std::string& text, size_t n)
{
    return run.SetOnce([&] { return Count(run, text) >= n; });
}

// The final wait after the beep: SET ends the splice with every motor stopped.
bool EndSplice(SpliceRun& run)
{
    if (!WaitFor([&] { return EndBeeps(run) > 0; }, kStepLimit)) return false;
    const std::vector<sim::RequestEntry> before = run.board.request_log().entries();
    const uint64_t seq = before.empty() ? 0 : before.back().seq;
    return run.SetOnce([&] { return AllStoppedAfter(run, seq) && run.MotorsStopped(); });
}

void Stuck(sim::Board& b) { b.fault({"motor-stuck", "lpress"}); }

// What the arc made of the joint, and what the splice reports for it.
struct JointCase {
    const char* name;
    void (*tune)(ParameterPart&);
    void (*inject)(sim::Board&);     // after the gap is set
    sim::JointState joint;
    const char* step;                // the step that reports the code
    int code;
    bool recorded;                   // the joint counts as made: the record is stored
};

// A loss limit of 0.30 dB keeps the void's, the bulge's or the neck's own loss below the
// limit (the estimate stops at 0.2 dB), so that the verdict names the defect; a bulge
// or neck small enough to pass the joint check and the bubble test is found with a
// finer check degree.
const JointCase kJoints[] = {
    {"push never comes", nullptr, Stuck, sim::JointState::Unfused, "CheckSplice", SPLICE_JOINT_FAILED, false},
    {"weak fuse arc",
     [](ParameterPart& p) {
         p.SpliceMode[0].arcFuseArc.bIntensOff = 70;
         p.SpliceMode[0].bLossLimit = 30;
     },
     nullptr, sim::JointState::Void, "HandleLossValue", SPLICE_JOINT_BUBBLE, true},
    {"hot fuse arc",
     [](ParameterPart& p) {
         p.SpliceMode[0].arcFuseArc.bIntensOff = 146;
         p.SpliceMode[0].bLossLimit = 30;
         p.SpliceOption.bCheckDegree = 3;
     },
     nullptr, sim::JointState::Thin, "HandleLossValue", SPLICE_JOINT_THIN, true},
    {"long overlap",
     [](ParameterPart& p) {
         p.SpliceMode[0].bKerfOverlap = 35;
         p.SpliceMode[0].bLossLimit = 30;
         p.SpliceOption.bCheckDegree = 3;
     },
     nullptr, sim::JointState::Fat, "HandleLossValue", SPLICE_JOINT_FAT, true},
};

class JointOutcome : public testing::TestWithParam<JointCase> {};

TEST_P(JointOutcome, GivesItsCodeAndEndsWithMotorsStoppedAndHeaterResumed)
{
    const JointCase& c = GetParam();
    SpliceRun run(c.tune ? std::function<void(ParameterPart&)>(c.tune) : std::function<void(ParameterPart&)>());
    run.Load(kGoodLeft, kGoodRight);
    ASSERT_TRUE(run.Start()) << run.Output();
    ASSERT_TRUE(StartHeater(run));
    const uintmax_t recordsBefore = run.RecordFileSize();
    ASSERT_TRUE(SetUntilCount(run, "Splice Start", 1)) << run.Output();
    if (c.inject != nullptr) {
        ASSERT_TRUE(run.WaitOutput("Delay Time SplicePressAdjust")) << run.Output();
        c.inject(run.board);
    }
    ASSERT_TRUE(run.WaitOutput("Delay Time SpliceArc")) << run.Output();
    ASSERT_TRUE(WaitFor([&] { return SawCode(run, c.step, c.code); }, kStepLimit)) << run.Output();
    if (c.code == SPLICE_JOINT_FAILED) {
        // The operator goes on past the joint check: the estimate is the limit, over it.
        ASSERT_TRUE(SetUntilCount(run, "Delay Time HandleLossValue", 1)) << run.Output();
        EXPECT_TRUE(SawCode(run, "HandleLossValue", SPLICE_LOSS_OVER)) << run.Output();
    }
    ASSERT_TRUE(EndSplice(run)) << run.Output();

    const sim::Truth truth = run.board.truth();
    EXPECT_EQ(truth.joint, c.joint) << sim::to_string(truth.joint);
    EXPECT_EQ(run.RecordFileSize() > recordsBefore, c.recorded);
    // The 4G link holds the splice once: a failed joint check as an error, a made joint as good.
    const std::string report = run.ResendFile("resend_00.json");
    EXPECT_NE(report.find(c.recorded ? "{\"err\":0," : "{\"err\":1,"), std::string::npos) << report;
    EXPECT_EQ(run.ResendFile("cycleQueueIndex.json"), "{\"front\":1,\"rear\":0,\"curUsed\":1}");
    EXPECT_EQ(run.board.heater_view().state, HEATER_RESUMED);
    EXPECT_FALSE(run.board.world().arc_status().burning);
    EXPECT_FALSE(run.Saw("runtime error")) << run.Output();
}

INSTANTIATE_TEST_SUITE_P(Joints, JointOutcome, testing::ValuesIn(kJoints),
                         [](const testing::TestParamInfo<JointCase>& info) { return Name(info.param.name); });

// ---- ARC in the final wait after a splice

std::string RecordFile(const SpliceRun& run)
{
    std::ifstream in(run.inst.root() + "/mnt/usr/sprecord.bin", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The operator lays in fresh fibres and starts splice number n of the run, and waits
// for its final wait: the splice's end sound, told from the error bar's sounds (the
// same tone) by counting the error codes shown.
void SpliceUntilFinalWait(SpliceRun& run, size_t n, void (*inject)(sim::Board&) = nullptr)
{
    const size_t beeps = EndBeeps(run);
    const size_t errors = Count(run, "err:0x");
    run.Load(kGoodLeft, kGoodRight);
    ASSERT_TRUE(SetUntilCount(run, "Splice Start", n)) << run.Output();
    if (inject != nullptr) {
        ASSERT_TRUE(WaitFor([&] { return Count(run, "Delay Time SplicePressAdjust") >= n; }, kStepLimit));
        inject(run.board);
        ASSERT_TRUE(WaitFor([&] { return SawCode(run, "CheckSplice", SPLICE_JOINT_FAILED); }, kStepLimit))
            << run.Output();
        // The operator goes on past the failed joint check.
        ASSERT_TRUE(SetUntilCount(run, "Delay Time HandleLossValue", n)) << run.Output();
    }
    ASSERT_TRUE(WaitFor([&] { return EndBeeps(run) - beeps >= Count(run, "err:0x") - errors + 1; }, kStepLimit))
        << run.Output();
}

// ARC in the final wait: one more arc fires; SET then ends the splice, after the ARC
// handler has run to its end.
void ArcThenEnd(SpliceRun& run)
{
    const size_t arcs = run.board.arcs().size();
    run.board.key("ARC", "tap");
    ASSERT_TRUE(WaitFor([&] { return run.board.arcs().size() > arcs; }, kStepLimit)) << run.Output();
    ASSERT_TRUE(EndSplice(run)) << run.Output();
}

TEST(ArcInFinalWait, RewritesOnlyTheRecordOfItsOwnSplice)
{
    // A weak fuse arc leaves a void, which the extra arc heals: its record is stored
    // with the void's estimate and rewritten with the healed joint's.
    const auto weakArc = [](ParameterPart& p) {
        p.SpliceMode[0].arcFuseArc.bIntensOff = 70;
        p.SpliceMode[0].bLossLimit = 30;
    };
    SpliceRun run(weakArc);
    ASSERT_TRUE(run.Start()) << run.Output();

    SpliceUntilFinalWait(run, 1);
    const std::string stored = RecordFile(run);
    ASSERT_GE(stored.size(), 128u);
    ASSERT_EQ(run.board.truth().joint, sim::JointState::Void);
    ArcThenEnd(run);
    EXPECT_EQ(run.board.truth().joint, sim::JointState::Good);
    const std::string rewritten = RecordFile(run);
    ASSERT_EQ(rewritten.size(), stored.size());
    const size_t loss = stored.size() - 128;   // bLossValue of the newest record
    EXPECT_LT(static_cast<uint8_t>(rewritten[loss]), static_cast<uint8_t>(stored[loss]))
        << "the healed joint's estimate is below the void's";
    EXPECT_TRUE(rewritten.substr(0, loss) == stored.substr(0, loss)) << "bytes before the loss value changed";
    EXPECT_TRUE(rewritten.substr(loss + 1) == stored.substr(loss + 1)) << "bytes after the loss value changed";

    // The next splice fails its joint check and stores nothing: ARC leaves the
    // earlier splice's record as it is.
    SpliceUntilFinalWait(run, 2, Stuck);
    ArcThenEnd(run);
    EXPECT_TRUE(RecordFile(run) == rewritten) << "the record file changed";

    // A splice with record storage off stores nothing either (the extra arc heals its
    // void, so that the joint check passes); the earlier records stand on the machine.
    SpliceRun off([&](ParameterPart& p) {
        weakArc(p);
        p.SpliceOption.lRecStorDis = 1;
    });
    {
        std::ofstream out(off.inst.root() + "/mnt/usr/sprecord.bin", std::ios::binary | std::ios::trunc);
        out << rewritten;
    }
    ASSERT_TRUE(off.Start()) << off.Output();
    SpliceUntilFinalWait(off, 1);
    ArcThenEnd(off);
    EXPECT_TRUE(RecordFile(off) == rewritten) << "the record file changed";
    EXPECT_FALSE(run.Saw("runtime error")) << run.Output();
    EXPECT_FALSE(off.Saw("runtime error")) << off.Output();
}

// The program measures an axis offset at 0.5 um a camera pixel; the board's pixel is 1 um.
constexpr double kProgramUmPerPx = 0.5;

// The core step the joint keeps, in the program's measure.
double ProgramJointStep(const sim::Truth& t)
{
    return std::hypot(t.joint_step_um[0], t.joint_step_um[1]) / sim::kUmPerPx * kProgramUmPerPx;
}

// The axis offset the last loss estimate of the output was formed with, -1 without one.
double EstimateOffset(const SpliceRun& run)
{
    const std::string out = run.Output();
    const std::string tag = "HandleLossValue ----------- fOffset ";
    const size_t at = out.rfind(tag);
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + tag.size());
}

// The splicer's loss estimate of a good joint as it is defined: the loss of a core offset
// and a core angle between Gaussian mode fields, 4.34 x ((offset / (mfd / 2))^2 + 11.45 x
// angle^2) dB with the offset in um and the angle in radians, shaped by the table below
// (lower bounds inclusive) and capped at 0.2 dB.
double DefinedEstimate(double offsetUm, double angleRad, double mfdUm, double profileTerm = 0)
{
    const double r = offsetUm / (mfdUm / 2);
    const double raw = 4.34 * (r * r + 11.45 * angleRad * angleRad) + profileTerm;
    struct Shaping {
        double from, factor;
    };
    constexpr Shaping kShaping[] = {{0.04, 0.5}, {0.02, 1.0}, {0.01, 1.5}, {0.005, 2.0}, {0.0025, 5.0}, {0.0, 10.0}};
    double shaped = raw;
    for (const Shaping& s : kShaping) {
        if (raw >= s.from) {
            shaped = raw * s.factor;
            break;
        }
    }
    return std::min(shaped, 0.2);
}

// The estimates the definition gives for a joint as the record can tell it: core offsets and
// core angles within half a unit of the record (0.1 um, 0.1 deg) of the given ones, and the
// loss itself within half its unit (0.01 dB).
struct EstimateBand {
    double low, high;
};

EstimateBand DefinedEstimateBand(double offsetUm, double angleDeg, double mfdUm, const std::array<double, 2>& stepPx)
{
    constexpr double kDegPerRad = 57.29577951308232;
    // The joint profiles' term before the shaping: in a view whose core step passes one
    // pixel, each pair of core peaks 8 px apart from the joint to the end of the scan
    // (at most 13 pairs with the joint at the electrode) adds 0.002 a pixel of the step.
    double profileMost = 0;
    for (double step : stepPx) {
        if (std::abs(step) > 1) profileMost += 13 * 0.002 * std::abs(step);
    }
    EstimateBand band{1e9, -1e9};
    for (int i = -10; i <= 10; ++i) {
        for (int j = -10; j <= 10; ++j) {
            const double o = std::max(0.0, offsetUm + 0.005 * i);
            const double a = std::max(0.0, angleDeg + 0.005 * j) / kDegPerRad;
            for (double profile : {0.0, profileMost}) {
                const double e = DefinedEstimate(o, a, mfdUm, profile);
                band.low = std::min(band.low, e);
                band.high = std::max(band.high, e);
            }
        }
    }
    band.low -= 0.005;
    band.high += 0.005;
    return band;
}

// The loss table: fibres aligned by hand as they lie, so that the eccentric cores keep an
// offset into the arc; eccentric cores the splicer aligns itself, which the arc's surface
// tension carries apart again as it draws the claddings into line; fibres whose axes meet
// at an angle; and mode fields that differ. The estimate weighs the core offset and the core
// angle; a mode-field mismatch it does not weigh.
enum class Cause { CoreOffset, CoreAngle, ModeField };

struct LossCase {
    const char* name;
    std::vector<std::string> left, right;
    bool core_aligned;   // the splicer aligns the cores; else the operator takes the fibres as they lie
    Cause cause;         // what the joint's true loss comes from
};

const LossCase kLosses[] = {
    {"core offset about 0.5 um", {"kind=SM", "eccx=0.5"}, {"kind=SM"}, false, Cause::CoreOffset},
    {"core offset about 1 um", {"kind=SM", "eccx=0.7"}, {"kind=SM", "eccx=-0.3"}, false, Cause::CoreOffset},
    {"core offset about 2 um in both views", {"kind=SM", "eccx=1.4", "eccy=1.0"}, {"kind=SM", "eccy=-0.4"}, false,
     Cause::CoreOffset},
    {"core offset about 2.5 um", {"kind=SM", "eccx=1.8", "eccy=-0.8"}, {"kind=SM", "eccx=-0.4", "eccy=0.5"}, false,
     Cause::CoreOffset},
    {"cores 3 um eccentric aligned by the splicer", {"kind=SM", "eccx=3"}, {"kind=SM"}, true, Cause::CoreOffset},
    {"axes 0.3 deg apart aligned by the splicer", {"kind=SM", "tiltx=0.3"}, {"kind=SM"}, true, Cause::CoreAngle},
    {"mode fields 9.3 and 8.6 um", {"kind=SM"}, {"kind=SM", "mfd=8.6"}, true, Cause::ModeField},
};

class LossEstimate : public testing::TestWithParam<LossCase> {};

TEST_P(LossEstimate, StandsBesideTheTrueLossOfTheJoint)
{
    const LossCase& c = GetParam();
    SpliceRun run([&](ParameterPart& p) {
        if (!c.core_aligned) p.SpliceMode[0].bAlignType = 0;
    });
    run.Load(c.left, c.right);
    ASSERT_TRUE(run.Start()) << run.Output();
    ASSERT_TRUE(SetUntilCount(run, "Splice Start", 1)) << run.Output();
    sim::Truth before{};
    if (c.core_aligned) {
        ASSERT_TRUE(run.WaitOutput("Delay Time SpliceAimAdjust")) << run.Output();
        before = run.board.truth();
    } else {
        ASSERT_TRUE(run.WaitOutput("Delay Time Calc&Disp CleaveAngle")) << run.Output();
        // The operator accepts the fibres as they lie.
        ASSERT_TRUE(SetUntilCount(run, "Delay Time SpliceAimAdjust", 1)) << run.Output();
        before = run.board.truth();
    }
    ASSERT_TRUE(run.WaitOutput("Delay Time HandleLossValue")) << run.Output();
    ASSERT_TRUE(EndSplice(run)) << run.Output();

    const sim::Truth truth = run.board.truth();
    ASSERT_EQ(truth.joint, sim::JointState::Good) << sim::to_string(truth.joint);
    const std::vector<uint8_t> record = NewestRecord(run);
    ASSERT_EQ(record.size(), 128u);
    const double estimate = record[0] / 100.0;
    const double recorded = record[offsetof(APPRECORD, bCoreOff)] / 10.0;
    const double pre = std::hypot(before.core_offset_um[0], before.core_offset_um[1]);
    const double joint = std::hypot(truth.joint_step_um[0], truth.joint_step_um[1]);
    const double seen = ProgramJointStep(truth);
    std::printf("%-46s core offset before the arc %.2f um, in the joint %.2f um (%.2f in the program's measure), "
                "record %.1f um, core angle %.2f deg; estimated loss %.2f dB, true loss %.4f dB\n",
                c.name, pre, joint, seen, recorded, truth.core_angle_deg, estimate, truth.loss_db);
    // The offset after the arc is the joint's, in the record and in the estimate.
    EXPECT_NEAR(recorded, seen, 0.15);
    EXPECT_NEAR(EstimateOffset(run), seen, 0.15);
    // The estimate is the defined one of the joint the arc left: its core step in the program's
    // measure, its core angle and the single-mode template's mode field of 9.3 um (the
    // estimate weighs no mode-field mismatch), with the step the joint profiles show. It sees the offset at half the board's scale and
    // so a quarter of the true loss, which stands beside it.
    const EstimateBand band = DefinedEstimateBand(
        seen, truth.core_angle_deg, 9.3,
        {truth.joint_step_um[0] / sim::kUmPerPx, truth.joint_step_um[1] / sim::kUmPerPx});
    std::printf("%-46s defined estimate of the joint %.3f .. %.3f dB\n", c.name, band.low, band.high);
    EXPECT_GE(estimate, band.low) << c.name;
    EXPECT_LE(estimate, band.high) << c.name;
    switch (c.cause) {
    case Cause::CoreOffset: {
        // The true loss is that of the joint's core offset (Gaussian mode fields of 9.3 um).
        const double w = 9.3 / 2;
        EXPECT_NEAR(truth.loss_db, 10 * std::log10(std::exp(1.0)) * joint * joint / (w * w), 0.01);
        if (c.core_aligned) {
            // Aligned before the arc, apart only by the eccentricity compensation (at most 0.4 px,
            // 1 um a pixel here) and the alignment's dead band; the cores end apart by most of
            // their eccentricity.
            EXPECT_LT(pre, 0.7);
            EXPECT_GT(joint, 0.6);
        } else {
            // Claddings in line: surface tension has nothing to pull, the cores keep their offset.
            EXPECT_NEAR(joint, pre, 0.2);
        }
        break;
    }
    case Cause::CoreAngle:
        EXPECT_NEAR(truth.core_angle_deg, 0.3, 0.05);
        break;
    case Cause::ModeField:
        break;
    }
    // Of fusecore's lines the console shows at most the error bar (a loss above the mode's
    // limit), no trace line of the start or the splice.
    std::istringstream console(ConsoleShown(run.Output()));
    for (std::string line; std::getline(console, line);) {
        EXPECT_EQ(line.rfind("err:0x", 0), 0U) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Offsets, LossEstimate, testing::ValuesIn(kLosses),
                         [](const testing::TestParamInfo<LossCase>& info) { return Name(info.param.name); });

// The claddings of eccentric fibres whose cores the splicer aligns meet stepped by the
// difference of the eccentricities: the record's cladding offset is that step (0.5 um a
// pixel in the program's measure, one pixel 1 um in the world's). Its core offset is the
// step the joint keeps after the arc, which draws the claddings together and the cores
// apart. A loss limit above the estimate's ceiling keeps the error bar out of the run.
TEST(SpliceRecord, CladOffsetIsTheCladdingStepOfTheAlignedFibres)
{
    struct Case {
        std::vector<std::string> left, right;
    };
    const Case cases[] = {
        {{"kind=SM"}, {"kind=SM"}},
        {{"kind=SM", "ecc=2"}, {"kind=SM"}},
        {{"kind=SM", "ecc=4"}, {"kind=SM"}},
        {{"kind=SM", "eccx=-3", "offsety=4"}, {"kind=SM", "eccy=1.5", "offsetx=-3"}},
    };
    SpliceRun run([](ParameterPart& p) { p.SpliceMode[0].bLossLimit = 30; });
    ASSERT_TRUE(run.Start()) << run.Output();
    size_t n = 0;
    for (const Case& c : cases) {
        ++n;
        run.board.remove_fibre(sim::Side::Left);
        run.board.remove_fibre(sim::Side::Right);
        run.Load(c.left, c.right);
        ASSERT_TRUE(SetUntilCount(run, "Splice Start", n)) << run.Output();
        ASSERT_TRUE(WaitFor([&] { return Count(run, "Delay Time SpliceAimAdjust") >= n; }, kStepLimit)) << run.Output();
        const sim::Truth aligned = run.board.truth();
        ASSERT_TRUE(WaitFor([&] { return Count(run, "Delay Time HandleLossValue") >= n; }, kStepLimit)) << run.Output();
        ASSERT_TRUE(EndSplice(run)) << run.Output();
        const std::vector<uint8_t> record = NewestRecord(run);
        ASSERT_EQ(record.size(), 128u);
        const double clad = record[offsetof(APPRECORD, bCladOff)] / 10.0;
        const double core = record[offsetof(APPRECORD, bCoreOff)] / 10.0;
        const double step =
            std::hypot(aligned.cladding_offset_um[0], aligned.cladding_offset_um[1]) / sim::kUmPerPx * kProgramUmPerPx;
        const double joint = ProgramJointStep(run.board.truth());
        std::printf("%s / %s: cladding step %.2f um, joint core step %.2f um, record clad %.1f, core %.1f\n",
                    c.left.back().c_str(), c.right.back().c_str(), step, joint, clad, core);
        EXPECT_NEAR(clad, step, 0.3) << c.left.back();
        // The core lines are fitted to a fraction of a program pixel (0.5 um) and the record
        // holds tenths. Cores read before the arc miss by the whole step.
        EXPECT_NEAR(core, joint, 0.15) << c.left.back();
    }
    EXPECT_FALSE(run.Saw("runtime error")) << run.Output();
}

// The text of one flow of the log: from its heading to the next heading or the end.
std::string Flow(const std::string& log, const std::string& heading)
{
    const size_t at = log.find(heading);
    if (at == std::string::npos) return {};
    std::string rest = log.substr(at + heading.size());
    for (const char* other : {"\r\n暂停一：\r\n", "\r\n暂停二：\r\n", "\r\n熔接完成：\r\n"}) {
        const size_t end = rest.find(LogTextToGbk(other));
        if (end != std::string::npos) rest.resize(end);
    }
    return rest;
}

double FieldValue(const std::string& flow, const std::string& name)
{
    const size_t at = flow.find(" " + name + " = ");
    if (at == std::string::npos) return -1;
    return std::atof(flow.c_str() + at + name.size() + 4);
}

// Keys of the on-screen keyboard: caps lock, P, 7, Enter.
constexpr int kKeyLock[2] = {100, 368};
constexpr int kKeyP[2] = {715, 228};
constexpr int kKey7[2] = {505, 158};
constexpr int kKeyEnter[2] = {661, 438};
// The place typed before the splice.
constexpr char kPlace[] = "P7p";

// The splice place typed on the keyboard of Data Storage's Edit page, as an operator
// does, then RESET back to the workbench.
void EnterSplicePlace(Operator& op)
{
    op.Key("MENU");
    op.Key("RIGHT");
    op.Key("CONFIRM");
    op.Touch(kTabX, TabY(3));
    op.Key("RIGHT");
    op.Key("DOWN");
    op.Key("CONFIRM");
    op.Key("RIGHT");
    op.Key("CONFIRM");
    for (const int* key : {kKeyLock, kKeyP, kKeyLock, kKey7, kKeyP, kKeyEnter}) op.Touch(key[0], key[1]);
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::unique_ptr<ParameterPart> part = op.Eeprom();
            return std::any_of(std::begin(part->UserInfoSlot), std::end(part->UserInfoSlot), [](const UserInfo& u) {
                return std::strncmp(u.bSplicePlace, kPlace, sizeof u.bSplicePlace) == 0;
            });
        },
        kScreenLimit))
        << "the typed place was not stored\n" << op.Output();
    op.Key("RESET");
}

TEST(SpliceOutputs, GoodSpliceLeavesItsTextLogRecordPicturesAndReport)
{
    // The service switches the splice logger on.
    Operator run([](ParameterPart& p) { p.SpliceOption.bPrintSpliceLogger = 1; });
    run.Load(kGoodLeft, kGoodRight);
    ASSERT_TRUE(run.Start()) << run.Output();
    run.Settle();
    ASSERT_NO_FATAL_FAILURE(EnterSplicePlace(run));
    ASSERT_TRUE(SetUntilCount(run, "Splice Start", 1)) << run.Output();
    // The stick goes in while the fibres are fed, before the first flow of the log.
    ASSERT_EQ(run.board.usb(true), "");
    ASSERT_TRUE(run.WaitOutput("Delay Time HandleLossValue")) << run.Output();
    ASSERT_TRUE(EndSplice(run)) << run.Output();

    // The record of the splice, with its two pictures.
    const std::vector<uint8_t> record = NewestRecord(run);
    ASSERT_EQ(record.size(), 128u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[12]), 2), "SM");
    // The place typed on the board, zero-filled to its 16 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[offsetof(APPRECORD, bSplicePlace)]),
                          sizeof(APPRECORD::bSplicePlace)),
              std::string(kPlace).append(sizeof(APPRECORD::bSplicePlace) - std::strlen(kPlace), '\0'));
    for (const char* picture : {"X_00001.bmp", "Y_00001.bmp"}) {
        std::error_code ec;
        EXPECT_EQ(fs::file_size(run.inst.root() + "/mnt/usr/record/image/" + picture, ec), 1078u + 320 * 240)
            << picture;
    }

    // The text log: one file of splice 1 on the stick, with the three flows in order.
    std::vector<fs::path> logs;
    for (const auto& entry : fs::recursive_directory_iterator(run.board.sim_dir() + "/stick")) {
        if (entry.path().filename() == "0001.txt") logs.push_back(entry.path());
    }
    ASSERT_EQ(logs.size(), 1u) << run.Output();
    std::ifstream in(logs[0], std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string one = LogTextToGbk("\r\n暂停一：\r\n");
    const std::string two = LogTextToGbk("\r\n暂停二：\r\n");
    const std::string done = LogTextToGbk("\r\n熔接完成：\r\n");
    ASSERT_NE(log.find(one), std::string::npos);
    ASSERT_LT(log.find(one), log.find(two));
    ASSERT_LT(log.find(two), log.find(done));
    const struct {
        const std::string& heading;
        int status;
    } flows[] = {{one, SPLICE_STATUS_GAP}, {two, SPLICE_STATUS_ALIGN}, {done, SPLICE_STATUS_ESTIMATE}};
    for (const auto& f : flows) {
        const std::string text = Flow(log, f.heading);
        EXPECT_EQ(FieldValue(text, "iCurrentSpliceStatus"), f.status);
        EXPECT_NE(text.find("TABLEFACTORYSYS Struct:"), std::string::npos);
    }
    // At the end the log holds the estimate the record stores.
    EXPECT_NEAR(FieldValue(Flow(log, done), "fEstimateLossValue"), record[0] / 100.0, 0.0051);

    // The PDF report of the stored record, built from the instance's record file.
    SetStoreRoot(run.inst.root());
    ASSERT_EQ(InitializeRecord(), 0);
    ASSERT_EQ(BuildSpliceRecordPDF(1), 0);
    const std::string pdf = run.inst.root() + "/mnt/usr/record/pdf/record_00001.pdf";
    const std::string info = outputtest::CommandOutput("pdfinfo '" + pdf + "' 2>&1");
    int pages = 0;
    if (const size_t at = info.find("Pages:"); at != std::string::npos) std::sscanf(info.c_str() + at, "Pages: %d", &pages);
    EXPECT_EQ(pages, 2) << info;
    const std::string text = outputtest::CommandOutput("pdftotext -layout '" + pdf + "' - 2>&1");
    char loss[32];
    std::snprintf(loss, sizeof loss, "%.2f", record[0] * 0.01);
    for (const std::string& line : {std::string("3. Loss Estimate"), std::string(loss), std::string("2. Splice Mode"),
                                     std::string("11. Splice Place"), std::string(kPlace), std::string("Xcam_image"),
                                     std::string("Ycam_image")}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    SetStoreRoot("");
}

}  // namespace
}  // namespace e2e
