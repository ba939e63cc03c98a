// The two sub-screens of the factory ring pages: the GPS information screen (its rows
// from the module's report, out-of-range coordinates shown as invalid, the query and
// redraw cadence on an injected clock, also when the clock goes back, its keys), and
// the arc compensation screen (the run's judgement over brightness sequences, what
// counts and what does not, the value labels, the view cycle) with a test splice that
// reports what the test gives it.
#include "screens_fixture.h"

#include <deque>
#include <limits>
#include <string>
#include <utility>

#include "core/appalgorithmic.h"
#include "net/appLocationBaseServiceImpl.h"
#include "screens/factory/factsequence.h"
#include "screens/factory/frmfact_arccomp.h"
#include "screens/factory/frmfact_gps.h"
#include "splice/appfiber.h"
#include "splice/appsplice.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace screentest {
namespace {

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// ---------------------------------------------------------------------------
// GPS information

class GpsScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // Far from any time a previous test left in the screen's stamps; the screen's
        // periods run on the monotonic clock, which the test moves.
        base_ = MonotonicSeconds() + 100000 * ++visits_;
        clockMs_ = static_cast<int64_t>(base_) * 1000;
        SetMonotonicSource([] { return clockMs_; });
    }
    void TearDown() override
    {
        SetMonotonicSource(nullptr);
        getGPSParaFromJson("{}");
        ScreenTest::TearDown();
    }
    // One visit from the electrode page at `at` seconds past the base: `gaps` passes
    // without a key, then the keys. The switch code; the output in `out`.
    int Visit(time_t at, int gaps, std::initializer_list<uint8_t> keys, std::string* out = nullptr)
    {
        clockMs_ = static_cast<int64_t>(base_ + at) * 1000;
        Gaps(gaps);
        Keys(keys);
        ::testing::internal::CaptureStdout();
        const int r = Run(frmFactGpsInformation, frmFactElectrode);
        const std::string text = ::testing::internal::GetCapturedStdout();
        if (out != nullptr) *out = text;
        return r;
    }
    static std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        for (int i = 0; i < kGpsInformationRows; ++i) rows.emplace_back(GpsInformationRowText(i));
        return rows;
    }
    time_t base_ = 0;
    static inline int visits_ = 0;
    static inline int64_t clockMs_ = 0;
};

TEST_F(GpsScreenTest, RowsShowTheReportAndOutOfRangeCoordinatesAsInvalid)
{
    struct Case {
        const char* reply;
        const char* lon;
        const char* lat;
        const char* sat;
        const char* snr0;
    } const cases[] = {
        {R"({"longitude":113.5,"satellite_num":7})", "longitude        : 113.500000", "latitude          : 0.000000",
         "satellite_num  : 7", "snr0          : 0"},
        {R"({"longitude":-180,"latitude":90,"satellite_num":8,"snr0":41})", "longitude        : -180.000000",
         "latitude          : 90.000000", "satellite_num  : 8", "snr0          : 41"},
        // A garbled or hostile report: numbers no receiver gives stay short and say so.
        {R"({"longitude":1e30,"latitude":-90.5})", "longitude        : invalid", "latitude          : invalid",
         "satellite_num  : 0", "snr0          : 0"},
        {R"({"longitude":3.4e38,"latitude":180.01,"snr0":-2147483648})", "longitude        : invalid",
         "latitude          : invalid", "satellite_num  : 0", "snr0          : -2147483648"},
    };
    time_t at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        getGPSParaFromJson(c.reply);
        at += 20;
        ASSERT_EQ(Visit(at, 1, {KEY_CANCEL}), WINDOW_FORWARD);
        const std::vector<std::string> rows = Rows();
        EXPECT_EQ(rows[0], c.lon);
        EXPECT_EQ(rows[1], c.lat);
        EXPECT_EQ(rows[2], c.sat);
        EXPECT_EQ(rows[3], c.snr0);
        EXPECT_EQ(rows[7], "");
    }
    EXPECT_TRUE(GpsCoordinateValid(-90.0f, 90.0f));
    EXPECT_FALSE(GpsCoordinateValid(std::numeric_limits<float>::quiet_NaN(), 90.0f));
    EXPECT_FALSE(GpsCoordinateValid(std::numeric_limits<float>::infinity(), 180.0f));
}

TEST_F(GpsScreenTest, AsksOnEntryEveryFifteenSecondsRedrawsEveryFourAndResyncsWhenTheClockGoesBack)
{
    getGPSParaFromJson(R"({"longitude":10.25})");
    const std::string query = "ttySend is AT+GPGSV?";
    struct Step {
        time_t at;
        size_t queries;   // the one on entry and the periodic one
        bool redrawn;
    } const steps[] = {
        {0, 2, true},     // stamps far behind: asked and drawn on the first pass
        {3, 1, false},    // within 4 s: rows stay empty
        {4, 1, true},
        {15, 2, true},
        // The clock set back 10 s: one query and one redraw, counted from now on ...
        {5, 2, true},
        // ... not one on every pass.
        {6, 1, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        std::string out;
        ASSERT_EQ(Visit(s.at, 5, {KEY_CANCEL}, &out), WINDOW_FORWARD);
        EXPECT_EQ(Count(out, query), s.queries) << out;
        EXPECT_EQ(Rows()[0].empty(), !s.redrawn);
    }
    EXPECT_EQ(frmFactGpsInformation->pKeypad->wRepeatInterval, kScreenNoKeyRepeat);
}

TEST_F(GpsScreenTest, KeysLeaveToTheElectrodePageOrTheDispatcher)
{
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> keys;
        GuiWindow** target;
    } const cases[] = {
        {"cancel", {KEY_CANCEL}, &frmFactElectrode},
        {"menu", {KEY_MENU}, &frmFactory},
        {"exit sequence", {KEY_UP, KEY_ARC, KEY_SET, KEY_ARC}, &frmFactElectrode},
        // Interrupted, then Menu: the sequence alone did not leave.
        {"broken sequence", {KEY_ARC, KEY_SET, KEY_DOWN, KEY_ARC, KEY_MENU}, &frmFactory},
        {"other keys", {KEY_CONFIRM, KEY_LEFT, KEY_RIGHT, KEY_HEAT, KEY_XY, KEY_SET, KEY_MENU}, &frmFactory},
    };
    static_assert(kFactoryGpsExitSequence.size() == 3);
    time_t at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        at += 20;
        ASSERT_EQ(Visit(at, 1, c.keys), WINDOW_FORWARD);
        EXPECT_EQ(frmFactGpsInformation->pNextWnd, *c.target);
    }
}

// ---------------------------------------------------------------------------
// Arc compensation

// What the test splice reports: its result and the brightness it measured.
struct FakeSplice {
    int code;
    uint8_t bright;
};
std::deque<FakeSplice> splices;
std::vector<int32_t> flagsSeen;   // ARC_COMPENSATION_FLAG at each splice
uint8_t fuseIntensity = 100;

int RunFakeSplice(int)
{
    flagsSeen.push_back(ARC_COMPENSATION_FLAG);
    APPSPLICE_INFO* info = GetCurrentInformation();
    const FakeSplice s = splices.empty() ? FakeSplice{0, 0} : splices.front();
    if (!splices.empty()) splices.pop_front();
    info->bCurArcBright = s.bright;
    info->splCurrMode.arcFuseArc.bIntensOff = fuseIntensity;
    info->splCurrMode.bCleaveLimit = 15;
    if (s.code == 0) ARC_COMPENSATION_FLAG = 0;
    return s.code;
}

class ArcCompTest : public ScreenTest {
protected:
    static constexpr uint8_t kStored = 123;   // byte 79 before any run
    void SetUp() override
    {
        ScreenTest::SetUp();
        tables_.FactSys().bArcCompensationResult = kStored;
        tables_.FactSys().lArcCaliResult = 10150;
        arccompensation::SetArcCompensationSplicer(RunFakeSplice);
        splices.clear();
        flagsSeen.clear();
        fuseIntensity = 100;
        DisplayArcValueFlag = 0;
        Board().lid->answer = 0;
    }
    void TearDown() override
    {
        arccompensation::SetArcCompensationSplicer(nullptr);
        DisplayArcValueFlag = 0;
        ScreenTest::TearDown();
    }
    // One opening from the splice option page; the keys end with CANCEL.
    int Open(std::initializer_list<uint8_t> keys, std::string* out = nullptr)
    {
        Keys(keys);
        ::testing::internal::CaptureStdout();
        const int r = Run(frmFactArcCompensation, frmFactSplice);
        const std::string text = ::testing::internal::GetCapturedStdout();
        if (out != nullptr) *out = text;
        return r;
    }
    static void Give(std::initializer_list<FakeSplice> list) { splices.insert(splices.end(), list); }
    uint8_t Stored() { return tables_.FactSys().bArcCompensationResult; }
};

TEST_F(ArcCompTest, FiveBrightnessesStoreTheTrimmedMeanOrRejectTheRun)
{
    struct Case {
        uint8_t bright[5];
        int result;   // -1: rejected
    } const cases[] = {
        {{170, 171, 169, 172, 170}, 190},
        {{150, 151, 149, 150, 150}, 180},   // raised to 160 first
        {{200, 201, 199, 200, 200}, 205},   // at most 205
        {{160, 160, 160, 175, 175}, 186},   // 9 from the mean still counts
        {{160, 160, 160, 160, 181}, 180},   // 181 is 10 from 164: dropped
        {{100, 100, 100, 200, 200}, -1},    // every value beyond 9: rejected
        {{150, 150, 170, 170, 190}, -1},    // two kept are too few
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bright[0]) + ".." + std::to_string(c.bright[4]));
        tables_.FactSys().bArcCompensationResult = kStored;
        for (uint8_t b : c.bright) Give({{0, b}});
        ASSERT_EQ(Open({KEY_SET, KEY_SET, KEY_SET, KEY_SET, KEY_SET, KEY_CANCEL}), WINDOW_FORWARD);
        EXPECT_EQ(frmFactArcCompensation->pNextWnd, frmFactSplice);
        const arccompensation::RunState s = arccompensation::CurrentRun();
        EXPECT_EQ(arccompensation::ArcCompensationResult(c.bright), c.result);
        if (c.result < 0) {
            EXPECT_EQ(Stored(), kStored);
            EXPECT_EQ(s.bFlag, 4);
            EXPECT_EQ(s.bCount, 5);
            EXPECT_EQ(s.wSumBright, 0);
        } else {
            EXPECT_EQ(Stored(), c.result);
            EXPECT_EQ(s.bFlag, 2);
            EXPECT_EQ(s.bCount, 0);
        }
        EXPECT_EQ(flagsSeen, std::vector<int32_t>(5, 1));
        flagsSeen.clear();
    }
}

TEST_F(ArcCompTest, OnlySplicesThatMeasuredABrightnessCount)
{
    std::string out;
    // Accepted, a cleave error (acknowledged with CANCEL), no brightness, an abort,
    // accepted: two count, in order.
    Give({{0, 170}, {242, 0}, {0, 0}, {SPLICE_ABORTED, 0}, {0, 172}});
    ASSERT_EQ(Open({KEY_SET, KEY_SET, KEY_CANCEL, KEY_SET, KEY_SET, KEY_SET, KEY_CANCEL}, &out), WINDOW_FORWARD);
    const arccompensation::RunState s = arccompensation::CurrentRun();
    EXPECT_EQ(s.bCount, 3);
    EXPECT_EQ(s.wSumBright, 342);
    EXPECT_EQ(s.bBright[0], 170);
    EXPECT_EQ(s.bBright[1], 172);
    EXPECT_EQ(s.bFlag, 3);
    // The error's banner was shown once; the abort shows none.
    EXPECT_EQ(Count(out, "err:0xF2\n"), 1u) << out;
    EXPECT_EQ(Count(out, "err:0x"), 1u) << out;
    EXPECT_EQ(Stored(), kStored);
}

TEST_F(ArcCompTest, SetIsRefusedWithTheCoverOpenAndANewRunFollowsAStoredOne)
{
    Board().lid->answer = 1;
    ASSERT_EQ(Open({KEY_SET, KEY_CANCEL}), WINDOW_FORWARD);
    EXPECT_TRUE(flagsSeen.empty());
    Board().lid->answer = 0;
    // A stored run, then one more splice in the same opening: the count starts again.
    Give({{0, 170}, {0, 170}, {0, 170}, {0, 170}, {0, 170}, {0, 180}});
    ASSERT_EQ(Open({KEY_SET, KEY_SET, KEY_SET, KEY_SET, KEY_SET, KEY_SET, KEY_CANCEL}), WINDOW_FORWARD);
    const arccompensation::RunState s = arccompensation::CurrentRun();
    EXPECT_EQ(Stored(), 190);
    EXPECT_EQ(s.bCount, 4);
    EXPECT_EQ(s.wSumBright, 180);
}

TEST_F(ArcCompTest, ValueLabelsFollowTheArcCalibrationAndTheFuseIntensity)
{
    DisplayArcValueFlag = 1;
    fuseIntensity = 105;
    Give({{0, 171}});
    ASSERT_EQ(Open({KEY_SET, KEY_CANCEL}), WINDOW_FORWARD);
    arccompensation::RunState s = arccompensation::CurrentRun();
    // (10150 - 10000) + 20 x (105 - 100).
    EXPECT_EQ(s.lArcValue, 250);
    EXPECT_EQ(s.lCurrBright, 171);
    // Kept for the next opening; without the flag nothing is measured into them.
    DisplayArcValueFlag = 0;
    Give({{0, 160}});
    ASSERT_EQ(Open({KEY_SET, KEY_CANCEL}), WINDOW_FORWARD);
    s = arccompensation::CurrentRun();
    EXPECT_EQ(s.lCurrBright, 171);
}

TEST_F(ArcCompTest, XyStepsThroughTheFourSpliceViewsAndKeysLeave)
{
    struct Case {
        int presses;
        uint8_t view;
    } const cases[] = {{0, 5}, {1, 6}, {3, 8}, {4, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.presses);
        for (int i = 0; i < c.presses; ++i) Keys({KEY_XY});
        ASSERT_EQ(Open({KEY_CANCEL}), WINDOW_FORWARD);
        EXPECT_EQ(arccompensation::CurrentRun().bShowType, c.view);
    }
    ASSERT_EQ(Open({KEY_MENU}), WINDOW_FORWARD);
    EXPECT_EQ(frmFactArcCompensation->pNextWnd, frmRootmenu);
    ASSERT_EQ(Open({KEY_CONFIRM, KEY_RESET}), WINDOW_WORKBENCH);
}

}  // namespace
}  // namespace screentest
