// The operator's motor keys of the manual alignment, run against the in-process
// board's motors.
#include "appfiber_fixture.h"

#include "platform/platio.h"
#include "splice/appsplice.h"

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace fibertest {
namespace {

// Sends one motor ioctl with the word both as argument and as result: the driver's reply
// overwrites it, so position queries read back through the same word.
uint32_t MotorWord(unsigned long request, uint32_t word)
{
    plat::dev_ioctl(GetDeviceFd(PLAT_DEV_MOT), request, &word);
    return word;
}

// Polls the condition every 5 ms and gives up with false after 60 seconds, so a stuck motor fails
// the test instead of hanging it.
bool WaitUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

constexpr int kTravel = 4000;

class ManualKeys : public FiberTest {
protected:
    // Motors are sped up and the lid closed so keys act at once; each motor's view is saved before
    // its limits change, for TearDown to put back.
    void SetUp() override
    {
        FiberTest::SetUp();
        Board().speed("motors", 20);
        Board().lid(false);
        // Travel of +-4000 steps around the reference for every motor.
        for (int id = 0; id < 6; ++id) {
            const uint32_t mask = uint32_t{1} << id;
            saved_[id] = Board().motor(id);
            // Limit words carry the motor's bit in the top byte and a 16-bit value below; the
            // minimum -4000 goes in as its two's complement, 0xF060.
            MotorWord(plat::PLAT_MOT_MAXIMUM, (mask << 24) | kTravel);
            MotorWord(plat::PLAT_MOT_MINIMUM, (mask << 24) | (static_cast<uint32_t>(-kTravel) & 0xFFFF));
        }
    }
    // Manual mode is cleared first, then every motor stops, before the saved limits return, so no
    // run outlives the test.
    void TearDown() override
    {
        ManualFlag = 0;
        MotorWord(plat::PLAT_MOT_STOP, MOT_ALL);
        Board().lid(false);
        for (int id = 0; id < 6; ++id) {
            const uint32_t mask = uint32_t{1} << id;
            MotorWord(plat::PLAT_MOT_MAXIMUM, (mask << 24) | (static_cast<uint32_t>(saved_[id].maximum) & 0xFFFF));
            MotorWord(plat::PLAT_MOT_MINIMUM, (mask << 24) | (static_cast<uint32_t>(saved_[id].minimum) & 0xFFFF));
        }
    }
    sim::MotorView saved_[6];
    // The run words sent since the log was cleared, and whether all motors were
    // stopped before the first of them.
    static std::vector<uint32_t> RunWords(bool* stoppedFirst)
    {
        std::vector<uint32_t> runs;
        *stoppedFirst = false;
        for (const sim::RequestEntry& e : Board().request_log().entries()) {
            if (e.op != 'i') continue;
            if (e.request == plat::PLAT_MOT_STOP && e.word == MOT_ALL && runs.empty()) *stoppedFirst = true;
            if (e.request == plat::PLAT_MOT_RUN) runs.push_back(e.word);
        }
        return runs;
    }
    static bool AllAtRest()
    {
        for (int id = 0; id < 6; ++id) {
            if (Board().motor(id).running) return false;
        }
        return true;
    }
};

// Gives the index of a single-bit mask, or -1 for zero or any mask with several bits.
int MotorId(uint8_t mask)
{
    for (int id = 0; id < 6; ++id) {
        if (mask == (1u << id)) return id;
    }
    return -1;
}

TEST_F(ManualKeys, UpAndDownRunTheSelectedMotor)
{
    enum Mover { PRESS, FOCUS, ALIGN };
    struct Case {
        const char* name;
        Mover motor;
        bool up;
        uint8_t repeat;
        // The byte is not a fixed up/down sign: a press's forward is 0xFF while a focus motor's up
        // is 0, so each motor kind has its own sense.
        uint8_t direction;   // direction byte of the run
        bool wholeRoom;      // false: a 4-step nudge
    };
    const Case cases[] = {
        {"short UP on a press motor goes forward 4 steps", PRESS, true, 0, 0xFF, false},
        {"short DOWN on a press motor goes back 4 steps", PRESS, false, 0, 0, false},
        {"short UP on a focus motor goes 4 steps up", FOCUS, true, 0, 0, false},
        {"short DOWN on an align motor goes 4 steps down", ALIGN, false, 0, 0xFF, false},
        {"held UP on an align motor runs to the upper limit", ALIGN, true, 1, 0, true},
        {"held DOWN on a focus motor runs to the lower limit", FOCUS, false, 1, 0xFF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t mask = c.motor == PRESS ? MOT_LPRESS.load() : c.motor == FOCUS ? MOT_YFOCUS : MOT_XALIGN;
        const int id = MotorId(mask);
        ASSERT_GE(id, 0);
        ASSERT_TRUE(WaitUntil(AllAtRest));
        // The high half holds the room up to the maximum and the low half the room down to the
        // minimum; a held key runs that whole room.
        const uint32_t room = MotorWord(plat::PLAT_MOT_POSITION, mask);
        const uint32_t steps = !c.wholeRoom ? 4 : c.up ? room >> 16 : room & 0xFFFF;
        const double before = Board().motor(id).position;
        ManualFlag = 1;
        // Cleared right before the key, so RunWords sees only the orders this key sends.
        Board().request_log().clear();
        EXPECT_EQ(c.up ? ManualAimUp(c.repeat, mask) : ManualAimDown(c.repeat, mask), 0);

        bool stoppedFirst = false;
        const std::vector<uint32_t> runs = RunWords(&stoppedFirst);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_TRUE(stoppedFirst);
        // For a short UP on a press the expected word is (mask << 24) | (0xFF << 16) | 4.
        EXPECT_EQ(runs[0], (uint32_t{mask} << 24) | (uint32_t{c.direction} << 16) | (steps & 0xFFFF));
        EXPECT_TRUE(Board().motor(id).powered);
        if (!c.wholeRoom) {
            // The nudge ends by itself, 4 steps towards the key's side.
            ASSERT_TRUE(WaitUntil(AllAtRest));
            EXPECT_NEAR(Board().motor(id).position - before, c.up ? 4.0 : -4.0, 0.01);
        } else {
            // A held run goes to a limit up to 4000 steps away, so only its first move and
            // direction are checked; the stop below leaves the next case at rest.
            ASSERT_TRUE(WaitUntil([&] { return Board().motor(id).position != before; }));
            EXPECT_EQ(Board().motor(id).position > before, c.up);
        }
        MotorWord(plat::PLAT_MOT_STOP, MOT_ALL);
    }
}

// With manual mode off, or from the second repeat of a held key on, the keys send no run, stop or
// power order.
TEST_F(ManualKeys, NothingMovesOutsideManualModeOrOnLaterRepeats)
{
    struct Case {
        const char* name;
        uint8_t flag;
        uint8_t repeat;
    };
    for (const Case& c : {Case{"manual mode off", 0, 0}, Case{"manual mode off, held", 0, 1},
                          Case{"second repeat of a held key", 1, 2}, Case{"tenth repeat", 1, 10}}) {
        SCOPED_TRACE(c.name);
        ManualFlag = c.flag;
        Board().request_log().clear();
        EXPECT_EQ(ManualAimUp(c.repeat, MOT_XALIGN), 0);
        EXPECT_EQ(ManualAimDown(c.repeat, MOT_XFOCUS), 0);
        std::vector<unsigned long> motorOrders;
        for (const sim::RequestEntry& e : Board().request_log().entries()) {
            if (e.op == 'i' && (e.request == plat::PLAT_MOT_RUN || e.request == plat::PLAT_MOT_STOP ||
                                e.request == plat::PLAT_MOT_POWER)) {
                motorOrders.push_back(e.request);
            }
        }
        EXPECT_EQ(motorOrders, std::vector<unsigned long>{});
    }
}

TEST_F(ManualKeys, AbortedManualAlignmentLeavesMotorsStoppedAndManualModeOff)
{
    // A motor still running from a held key when the lid opens.
    Board().speed("motors", 0.1);
    MotorWord(plat::PLAT_MOT_POWER, MOT_XALIGN);
    ManualFlag = 1;
    ManualAimUp(1, MOT_XALIGN);
    // Cleared again here, so the flag checked below must still be 0 after the abort.
    ManualFlag = 0;
    ASSERT_TRUE(Board().motor(MOT_XALIGN_ID).running);
    Board().lid(true);

    EXPECT_EQ(SpliceAimManual(), SPLICE_ABORTED);
    EXPECT_EQ(ManualFlag, 0);
    // Every manual motor label entry must be left null after the abort.
    for (GuiString* name : txtManualMot) EXPECT_EQ(name, nullptr);
    for (int id = 0; id < 6; ++id) {
        EXPECT_FALSE(Board().motor(id).running) << "motor " << id;
        EXPECT_FALSE(Board().motor(id).powered) << "motor " << id;
    }
}

}  // namespace
}  // namespace fibertest
