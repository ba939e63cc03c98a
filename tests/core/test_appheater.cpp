// The heater: the HEAT key and the heater thread's passes against a fake heater unit.
#include <gtest/gtest.h>

#include "core/appdevice.h"
#include "core/appheater.h"
#include "core_fixture.h"
#include "platform/platreq.h"

namespace coretest {
namespace {

using plat::PLAT_BEEP_TONE;
using plat::PLAT_HOT_RUN_STATE;

// Each test gets tables holding one active heater mode, open heater and speaker devices, a reset
// heater thread, and empty logs on both fake units, so it sees only the requests it causes.
class HeaterTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        tables_ = std::make_unique<TestTables>();
        // Mode 0 is what the HEAT key loads: kind 2, 150 degrees, 40 heating and 20 cooling.
        HeaterModeRecord& mode = tables_->Heater(0);
        mode.bModeActive = 1;
        mode.bHeatKind = 2;
        mode.wHeatTemp = 150;
        mode.wHeatTime = 40;
        mode.wCoolTime = 20;
        // Middle and border calibration words are set alike, so both values sent for one
        // temperature are equal; the load test expects 1500 for each.
        tables_->FactSys().lHeatMiddleLow = 1000;
        tables_->FactSys().lHeatMiddleHigh = 2000;
        tables_->FactSys().lHeatBorderLow = 1000;
        tables_->FactSys().lHeatBorderHigh = 2000;
        ::testing::internal::CaptureStdout();
        // Both initialisers print, and their output is captured and dropped to keep the test log
        // quiet.
        InitializeDevHeater();
        InitializeDevSpeaker();
        ::testing::internal::GetCapturedStdout();
        // Both devices must have opened, or every request below would go nowhere.
        ASSERT_NE(GetDeviceFd(PLAT_DEV_HOT), -1);
        ASSERT_NE(GetDeviceFd(PLAT_DEV_SPK), -1);
        heater_ = CoreBoard::Get().heater;
        beep_ = CoreBoard::Get().beep;
        // The thread keeps state between turns; resetting it stops one test's beeps and starts
        // from leaking into the next.
        HeaterThreadReset();
        // Set takes state, done flag and fibre presence, in that order; the following Take drops
        // the set-up and start-up requests from the log.
        heater_->Set(0, 0, 0);
        heater_->Take();
        beep_->Take();
    }
    void TearDown() override
    {
        ReleaseDevSpeaker();
        ReleaseDevHeater();
        tables_.reset();
        CoreTest::TearDown();
    }
    // The run-state words written since the last call.
    std::vector<int32_t> StatesWritten()
    {
        std::vector<int32_t> states;
        // Take empties the log as it returns it, so each call sees only the requests made since
        // the previous one.
        for (const Sent& s : heater_->Take()) {
            if (s.request == PLAT_HOT_RUN_STATE) {
                states.push_back(s.value);
            }
        }
        return states;
    }
    std::vector<int32_t> Tones()
    {
        std::vector<int32_t> tones;
        for (const Sent& s : beep_->Take()) {
            if (s.request == PLAT_BEEP_TONE) {
                tones.push_back(s.value);
            }
        }
        return tones;
    }

    std::unique_ptr<TestTables> tables_;
    // Both pointers borrow units owned by CoreBoard; the fixture never deletes them.
    FakeHeater* heater_ = nullptr;
    RecordingUnit* beep_ = nullptr;
};

// HeaterFiber, the HEAT key, starts a stopped heater and stops a heating one, returning 0; while
// paused or resumed it writes nothing and returns 1.
TEST_F(HeaterTest, HeatKeyByState)
{
    struct Case {
        int32_t state;
        int32_t done;
        int result;
        std::vector<int32_t> written;
    };
    const Case cases[] = {
        {HEATER_STOPPED, 0, 0, {HEATER_HEATING}},
        {HEATER_HEATING, 0, 0, {HEATER_STOPPED}},
        {HEATER_PAUSED, 0, 1, {}},
        {HEATER_RESUMED, 0, 1, {}},
        // A finished cycle is cleared and a new one started.
        {HEATER_HEATING, 1, 0, {HEATER_STOPPED, HEATER_HEATING}},
    };
    for (const Case& c : cases) {
        heater_->Set(c.state, c.done, 0);
        // Set writes to the fake's log too, so the log is drained before the key is pressed.
        heater_->Take();
        EXPECT_EQ(HeaterFiber(), c.result) << c.state << "/" << c.done;
        EXPECT_EQ(StatesWritten(), c.written) << c.state << "/" << c.done;
    }
}

TEST_F(HeaterTest, HeatKeyLoadsTheCurrentMode)
{
    ASSERT_EQ(HeaterFiber(), 0);
    // Other requests may come before the mode is loaded, so only the last five are compared.
    std::vector<Sent> sent = heater_->Take();
    // Kind, the two values for 150 degrees (1500 with these calibration words), the
    // times, then the start.
    const std::vector<Sent> tail = {{plat::PLAT_HOT_MODE, 2},
                                    {plat::PLAT_HOT_MIDDLE_VALUE, 1500},
                                    {plat::PLAT_HOT_BORDER_VALUE, 1500},
                                    {plat::PLAT_HOT_TIMES, (40 << 16) | 20},
                                    {PLAT_HOT_RUN_STATE, HEATER_HEATING}};
    ASSERT_GE(sent.size(), tail.size());
    EXPECT_EQ(std::vector<Sent>(sent.end() - static_cast<long>(tail.size()), sent.end()), tail);

    tables_->Heater(0).bModeActive = 0;
    heater_->Set(HEATER_STOPPED, 0, 0);
    // Once mode 0 is inactive no mode applies and the key returns 1.
    EXPECT_EQ(HeaterFiber(), 1);   // no current mode
}

// A pause is written only over HEATING and a resume only over PAUSED; every other pairing writes
// nothing.
TEST_F(HeaterTest, PauseAroundAnArc)
{
    struct Case {
        int32_t state;
        int pause;
        std::vector<int32_t> written;
    };
    const Case cases[] = {
        {HEATER_HEATING, 1, {HEATER_PAUSED}}, {HEATER_PAUSED, 0, {HEATER_RESUMED}},
        {HEATER_STOPPED, 1, {}},              {HEATER_PAUSED, 1, {}},
        {HEATER_HEATING, 0, {}},              {HEATER_RESUMED, 0, {}},
    };
    for (const Case& c : cases) {
        heater_->Set(c.state, 0, 0);
        heater_->Take();
        HeaterPause(c.pause);
        EXPECT_EQ(StatesWritten(), c.written) << c.state << "/" << c.pause;
    }
}

// The passes run in order against one thread, whose memory of the last state decides the beeps: a
// heater found heating beeps once, and a finished cycle is stopped with a second beep.
TEST_F(HeaterTest, ThreadPassesFollowTheHeater)
{
    // With auto heat off, the fibre seen in the first pass starts nothing.
    tables_->Machine().lOpenAutoHeat = 0;
    struct Pass {
        int32_t state, done, fiber;
        std::vector<int32_t> written;
        std::vector<int32_t> tones;
    };
    const std::vector<Pass> passes = {
        {HEATER_STOPPED, 0, 1, {}, {}},                    // auto heat off: the sensor is ignored
        {HEATER_HEATING, 0, 0, {}, {2}},                   // started elsewhere: one start beep
        {HEATER_HEATING, 0, 0, {}, {}},                    // still heating: no second beep
        {HEATER_RESUMED, 0, 0, {}, {}},
        {HEATER_RESUMED, 1, 0, {HEATER_STOPPED}, {2}},     // cycle done: stopped, done beep
        {HEATER_STOPPED, 0, 0, {}, {}},
    };
    for (size_t i = 0; i < passes.size(); ++i) {
        const Pass& p = passes[i];
        heater_->Set(p.state, p.done, p.fiber);
        heater_->Take();
        HeaterThreadTurn();
        EXPECT_EQ(StatesWritten(), p.written) << "pass " << i;
        EXPECT_EQ(Tones(), p.tones) << "pass " << i;
    }
}

// Only the fibre flag changes between passes; the heater state each turn sees follows the
// run-state words the turns write.
TEST_F(HeaterTest, AutoHeatStartsOncePerFibre)
{
    tables_->Machine().lOpenAutoHeat = 1;
    struct Pass {
        int32_t fiber;
        std::vector<int32_t> written;
    };
    const std::vector<Pass> passes = {
        {1, {HEATER_HEATING}},   // fibre laid in: a cycle starts
        {1, {}},                 // still there: nothing more
        {0, {HEATER_STOPPED}},   // taken out in the middle of the cycle: stopped
        {0, {}},
        {1, {HEATER_HEATING}},   // laid in again: a new cycle
    };
    for (size_t i = 0; i < passes.size(); ++i) {
        {
            // The fibre flag is a shared field of the fake, so it is changed under the fake's own
            // mutex.
            std::lock_guard<std::mutex> lock(heater_->mtx);
            heater_->fiberIn = passes[i].fiber;
        }
        heater_->Take();
        HeaterThreadTurn();
        EXPECT_EQ(StatesWritten(), passes[i].written) << "pass " << i;
    }
}

// While the heater thread is locked, a turn sends nothing at all, even with a finished cycle and
// fibre present; the first turn after unlocking acts on them.
TEST_F(HeaterTest, LockedThreadIgnoresTheHeater)
{
    tables_->Machine().lOpenAutoHeat = 1;
    thread_heat_lock();
    heater_->Set(HEATER_HEATING, 1, 1);
    heater_->Take();
    HeaterThreadTurn();
    // The whole log is checked, not only run-state words, so no request of any kind got through.
    EXPECT_TRUE(heater_->Take().empty());
    EXPECT_TRUE(Tones().empty());
    thread_heat_unlock();
    HeaterThreadTurn();
    EXPECT_FALSE(StatesWritten().empty());
}

}  // namespace
}  // namespace coretest
