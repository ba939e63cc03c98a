// Keypad: raw codes from the board's keypad driver turned into key event words.
#include "toolkit_fixture.h"

#include <vector>

using toolkit::FakeBoard;
using toolkit::FakeClock;
using toolkit::Printed;

namespace {

constexpr uint16_t Press(uint16_t key) { return static_cast<uint16_t>(kRawPressed | key); }
constexpr uint16_t Release(uint16_t key) { return key; }
constexpr uint16_t PairPress(uint16_t a, uint16_t b)
{
    return static_cast<uint16_t>(kRawPair | kRawPressed | a | (b << kRawKey2Shift));
}

class KeypadTest : public toolkit::ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        FakeClock::SetMs(1000);
        GuiSetClockSource(FakeClock::Read);
        ASSERT_EQ(InitializeKeypadResource(), 0);
        keypad_ = GetKeypadObject(kKeypadPath);
        ASSERT_NE(keypad_, nullptr);
        ASSERT_NE(board_.keypad, nullptr);
    }
    void TearDown() override
    {
        EXPECT_EQ(ReleaseKeypadResource(), 0);
        ToolkitTest::TearDown();
    }
    void Send(std::initializer_list<uint16_t> codes)
    {
        std::lock_guard<std::mutex> lock(board_.keypad->mtx);
        board_.keypad->codes.insert(board_.keypad->codes.end(), codes);
    }
    uint16_t Poll() { return GetKeypadEvent(keypad_); }

    FakeBoard board_;
    GuiKeypad* keypad_ = nullptr;
};

TEST_F(KeypadTest, StandardMap)
{
    EXPECT_EQ(keypad_->bMapCount, 20);
    EXPECT_EQ(keypad_->wRepeatInterval, kKeypadRepeatMs);
    EXPECT_EQ(GetKeypadMap(20, keypad_), nullptr);
    ASSERT_NE(GetKeypadMap(KEY_UP, keypad_), nullptr);
    EXPECT_EQ(GetKeypadMap(KEY_UP, keypad_)->bRawKey1, 1);
    EXPECT_EQ(Poll(), KEY_EVENT_NONE);
}

TEST_F(KeypadTest, PressAndReleaseWords)
{
    // Each step sends one batch of raw codes (read together by one poll) and polls
    // until the keypad is quiet again: the words in the order they come.
    struct Case {
        std::initializer_list<uint16_t> codes;
        std::vector<uint16_t> events;
    };
    const Case script[] = {
        {{Press(37)}, {0x109}},                      // SET
        {{Release(37)}, {0x209}},
        {{PairPress(28, 37)}, {0x100}},              // RESET + SET
        {{Release(28)}, {0x200}},
        {{Press(50)}, {0x1FF}},                      // no entry
        {{Release(50)}, {0x2FF}},
        {{Release(17)}, {KEY_EVENT_IGNORED}},        // release with nothing held
        {{Press(17), Release(17)}, {0x102, 0x202}},  // a tap read in one batch: down, then up
        {{Press(37), Release(37), Press(16), Release(16)}, {0x109, 0x209, 0x104, 0x204}},
        {{Press(9)}, {0x103}},
        {{Press(9)}, {KEY_EVENT_IGNORED}},           // held: no release among the codes
        {{Release(9), Press(17)}, {0x203, 0x102}},   // the release, then the new press
        {{Release(17)}, {0x202}},
        {{Release(9), PairPress(2, 16), Release(2)}, {0x10E, 0x20E}},  // stray release first
    };
    for (const Case& c : script) {
        Send(c.codes);
        std::vector<uint16_t> got;
        for (uint16_t word = Poll(); word != KEY_EVENT_NONE; word = Poll()) {
            got.push_back(word);
            ASSERT_LT(got.size(), 8U);
        }
        EXPECT_EQ(got, c.events) << "batch starting " << *c.codes.begin();
    }
}

TEST_F(KeypadTest, TapOfAnArrowKeyDoesNotRepeatAndHeldArrowRepeatsAfterItsDown)
{
    // A tap read while the clock is already far past its press: down and up, no repeat.
    Send({Press(10), Release(10)});
    EXPECT_EQ(Poll(), 0x106);
    FakeClock::AdvanceMs(450);
    EXPECT_EQ(Poll(), 0x206);
    EXPECT_EQ(Poll(), 0);
    // Held 300 ms: the down and exactly one repeat (at 200 ms), then the up.
    Send({Press(10)});
    EXPECT_EQ(Poll(), 0x106);
    int repeats = 0;
    for (int ms = 10; ms <= 300; ms += 10) {
        FakeClock::AdvanceMs(10);
        if (Poll() == 0x306) {
            ++repeats;
        }
    }
    EXPECT_EQ(repeats, 1);
    Send({Release(10)});
    EXPECT_EQ(Poll(), 0x206);
}

TEST_F(KeypadTest, ArrowKeysRepeatFromTheDownTime)
{
    Send({Press(1)});
    EXPECT_EQ(Poll(), 0x105);
    EXPECT_EQ(CheckRepeatEvent(), 0);
    struct Step {
        int advanceMs;
        uint16_t event;
        uint8_t repeat;
    };
    const Step steps[] = {{199, 0, 0}, {1, 0x305, 1}, {0, 0, 0}, {150, 0, 0}, {50, 0x305, 1}, {50, 0, 0}};
    for (const Step& s : steps) {
        FakeClock::AdvanceMs(s.advanceMs);
        EXPECT_EQ(Poll(), s.event);
        EXPECT_EQ(CheckRepeatEvent(), s.repeat);
    }
    // A late poll catches up one repeat per poll.
    FakeClock::AdvanceMs(450);
    EXPECT_EQ(Poll(), 0x305);
    EXPECT_EQ(Poll(), 0x305);
    EXPECT_EQ(Poll(), 0);
    Send({Release(1)});
    EXPECT_EQ(Poll(), 0x205);
    FakeClock::AdvanceMs(1000);
    EXPECT_EQ(Poll(), 0);

    // SET does not repeat.
    Send({Press(37)});
    EXPECT_EQ(Poll(), 0x109);
    FakeClock::AdvanceMs(600);
    EXPECT_EQ(Poll(), 0);
}

TEST_F(KeypadTest, RepeatAcrossTheClockWrap)
{
    FakeClock::SetMs(31950);  // key clock 31,950 (seconds mod 32)
    Send({Press(10)});
    EXPECT_EQ(Poll(), 0x106);
    FakeClock::SetMs(32149);
    EXPECT_EQ(Poll(), 0);
    FakeClock::SetMs(32150);
    EXPECT_EQ(Poll(), 0x306);
    EXPECT_EQ(keypad_->wPressTime, 150);
}

TEST_F(KeypadTest, TurnedMonitorRewritesTheArrows)
{
    const uint8_t front[4][2] = {{KEY_UP, 10}, {KEY_DOWN, 1}, {KEY_LEFT, 2}, {KEY_RIGHT, 18}};
    for (const auto& f : front) {
        GuiKeypadMapEntry* e = GetKeypadMap(f[0], keypad_);
        ASSERT_NE(e, nullptr);
        e->bRawKey1 = f[1];
        e->bRawKey2 = 0;
    }
    Send({Press(10)});
    EXPECT_EQ(Poll(), 0x105);
    Send({Release(10), Press(1)});
    EXPECT_EQ(Poll(), 0x205);
    EXPECT_EQ(Poll(), 0x106);
}

TEST_F(KeypadTest, MapEditing)
{
    EXPECT_EQ(Printed([&] { EXPECT_EQ(_KeypadMapAdd(13, 1, 0, 18, 16, keypad_), nullptr); }), "_KeypadMapAdd Err0!\n");
    GuiKeypadMapEntry* extra = _KeypadMapAdd(21, kKeyMapSingle, 0, 50, 0, keypad_);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(keypad_->bMapCount, 21);
    Send({Press(50)});
    EXPECT_EQ(Poll(), 0x115);
    EXPECT_EQ(_KeypadMapDel(extra, keypad_), 0);
    EXPECT_EQ(_KeypadMapDel(extra, keypad_), 1);
    EXPECT_EQ(keypad_->bMapCount, 20);
    // A keypad with an empty map never reads the driver.
    GuiKeypad* bare = CreateKeypadDirect(0, kKeypadBufferBytes, kKeypadPath);
    ASSERT_NE(bare, nullptr);
    Send({Press(1)});
    EXPECT_EQ(GetKeypadEvent(bare), 0);
    EXPECT_EQ(board_.keypad->codes.size(), 1U);
    EXPECT_EQ(DeleteKeypadDirect(bare), 0);
    EXPECT_EQ(DeleteKeypadDirect(bare), 1);
    EXPECT_EQ(DeleteKeypadIndirect("/dev/none"), 1);
}

TEST_F(KeypadTest, MissingDeviceIsRefused)
{
    const uint32_t live = toolkit::LiveBlocks();
    std::string out = Printed([] { EXPECT_EQ(CreateKeypadDirect(200, 36, "/nonexistent/key"), nullptr); });
    EXPECT_NE(out.find("CreateKeypadDirect Err4!"), std::string::npos);
    EXPECT_EQ(toolkit::LiveBlocks(), live);
}

}  // namespace
