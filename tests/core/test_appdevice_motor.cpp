// Motor layer against the in-process board: exact request words, move splitting,
// waits, homing results and the reset key around homing.
#include "device_fixture.h"

namespace {

using namespace devtest;
using namespace plat;

class MotorTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_EQ(InitializeDevMotor(), 0);   // rear monitor in the tables
        board_.ClearLog();
    }

    // The keypad requests that disarm and re-arm the reset key, in order.
    std::vector<unsigned long> ResetKeyRequests()
    {
        std::vector<unsigned long> out;
        for (unsigned long r : board_.Requests(kDevKey)) {
            if (r == PLAT_KEY_RESET_DISARM || r == PLAT_KEY_RESET_ARM) out.push_back(r);
        }
        return out;
    }
};

struct PairCase {
    const char* name;
    int (*move)(int, int);
    int a;
    int b;
    std::vector<uint32_t> words;
};

TEST_F(MotorTest, PairMovesAreSplitIntoDriverSizedPieces)
{
    const PairCase cases[] = {
        // X align id 1 (A, direction 0), Y align id 4 (B, direction 1): 3500-step pieces.
        {"align", MoveAlignMotor, 8000, -3000, {0x9BB82DAC, 0x90002DAC, 0x900023E8}},
        // Left press id 2, right press id 5 (rear): 4095-step pieces, direction bits 0.
        {"press", MovePressMotor, -5000, 0, {0xA0004FFF, 0xA0004389}},
        // X focus id 0, Y focus id 3: 4000-step pieces; a count of 0 still has direction bit 1.
        {"focus", MoveFocusMotor, 6600, 0, {0x70000FA0, 0x70000A28}},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        board_.ClearLog();
        EXPECT_EQ(c.move(c.a, c.b), 0);
        EXPECT_EQ(board_.Words(PLAT_MOT_RUN_PAIR), c.words);
    }
}

TEST_F(MotorTest, PressMovesFollowTheFrontChannels)
{
    Tables().MachineParameter.lMonitorPosition = 0;
    ReleaseDevMotor();
    ASSERT_EQ(InitializeDevMotor(), 0);
    board_.ClearLog();
    EXPECT_EQ(MovePressMotor(-5000, 0), 0);
    EXPECT_EQ(board_.Words(PLAT_MOT_RUN_PAIR), (std::vector<uint32_t>{0x4000AFFF, 0x4000A389}));
    EXPECT_EQ(MOT_LPRESS.load(), 32);
    EXPECT_EQ(MOT_ALIGN_FLG.load(), 1);
}

TEST_F(MotorTest, RefusedMovesSendNothing)
{
    EXPECT_EQ(MoveAlignMotor(8001, 0), -1);
    EXPECT_EQ(MoveFocusMotor(0, -6601), -1);
    EXPECT_EQ(MoveAnyoneMotor(3, 100), -1);
    EXPECT_EQ(MoveAnyoneMotor(1, 8001), -1);
    EXPECT_EQ(MoveAnyoneMotor(1, 0), 0);
    EXPECT_EQ(MoveAlignMotor(0, 0), 0);
    EXPECT_EQ(board_.Count(PLAT_MOT_RUN) + board_.Count(PLAT_MOT_RUN_PAIR), 0u);
}

TEST_F(MotorTest, SingleRunWords)
{
    struct Case {
        uint8_t mask;
        int steps;
        uint32_t word;
    } const cases[] = {
        {MOT_XFOCUS, -100, 0x013F0064},   // focus runs forward for counts <= 0
        {MOT_XFOCUS, 100, 0x01000064},
        {MOT_XALIGN, 100, 0x02000064},    // rear: align forward for counts <= 0
        {MOT_XALIGN, -100, 0x023F0064},
        {4, 100, 0x043F0064},             // press forward for counts > 0
    };
    for (const Case& c : cases) {
        board_.ClearLog();
        EXPECT_EQ(MoveAnyoneMotor(c.mask, c.steps), 0);
        EXPECT_EQ(board_.Words(PLAT_MOT_RUN), std::vector<uint32_t>{c.word}) << int(c.mask) << " " << c.steps;
    }
}

TEST_F(MotorTest, ResetFlagStopsEveryRelativeMove)
{
    board_.resetFlag = 1;
    EXPECT_EQ(MoveAnyoneMotor(MOT_XFOCUS, 10), 0);
    EXPECT_EQ(MoveAlignMotor(100, 100), 0);
    EXPECT_EQ(MoveFocusMotor(100, 100), 0);
    EXPECT_EQ(MovePressMotor(100, 100), 0);
    EXPECT_EQ(board_.Count(PLAT_MOT_RUN) + board_.Count(PLAT_MOT_RUN_PAIR), 0u);
}

TEST_F(MotorTest, WaitMotorStopPollsUntilTheMaskIsIdle)
{
    board_.statusScript = {MOT_XFOCUS, MOT_XFOCUS | MOT_YALIGN, MOT_YALIGN};
    EXPECT_EQ(WaitMotorStop(MOT_XFOCUS), 0);
    EXPECT_EQ(board_.Count(PLAT_MOT_STATUS), 3u);   // the third poll shows X focus idle
    ReleaseDevMotor();
    EXPECT_EQ(WaitMotorStop(MOT_ALL), -1);
}

TEST_F(MotorTest, PowerAndSpeedWords)
{
    EXPECT_EQ(SetMotorOn(0xFF), 0);
    EXPECT_EQ(SetMotorOff(MOT_ALIGN), 0);
    EXPECT_EQ(board_.Words(PLAT_MOT_POWER), (std::vector<uint32_t>{63, 0x80 | 18}));
    EXPECT_EQ(SetMotorSpeed(40), 0);
    EXPECT_EQ(board_.Words(PLAT_MOT_SPEED), std::vector<uint32_t>{15});
}

TEST_F(MotorTest, FocusHomingDistanceFollowsTheOverLimitBit)
{
    board_.statusDefault = 1U << (8 + MOT_XFOCUS_ID);   // X focus over its limit
    EXPECT_EQ(ResetAllMotor(), 0);
    const auto homes = board_.Words(PLAT_MOT_HOME);
    ASSERT_GE(homes.size(), 4u);
    EXPECT_EQ(homes[0], (1500U << 16) | MOT_XFOCUS);
    EXPECT_EQ(homes[1], (6000U << 16) | MOT_YFOCUS);
    EXPECT_EQ(homes[2], (8000U << 16) | 36U);
    EXPECT_EQ(homes[3], (2000U << 16) | MOT_XALIGN);
    EXPECT_EQ(getMotorResetFlag(), 1);
}

TEST_F(MotorTest, HomingFailuresReturnTheirCodeAndReArmTheResetKey)
{
    struct Case {
        uint32_t failingMask;
        int result;
    } const cases[] = {{MOT_XFOCUS, 2}, {MOT_YFOCUS, 8}, {36, 1}};
    for (const Case& c : cases) {
        board_.ClearLog();
        board_.homeResult = {{c.failingMask, -1}};
        EXPECT_EQ(ResetAllMotor(), c.result);
        EXPECT_EQ(getMotorResetFlag(), 0);
        EXPECT_EQ(ResetKeyRequests(), (std::vector<unsigned long>{PLAT_KEY_RESET_DISARM, PLAT_KEY_RESET_ARM}));
    }
}

TEST_F(MotorTest, AlignHomingFallsBackAwayFromTheSwitch)
{
    board_.homeResult = {{MOT_XALIGN, -1}, {MOT_YALIGN, -1}};
    board_.homeData = {{MOT_XALIGN, 0x100}, {MOT_YALIGN, 0x100}};   // reset direction 1 for both
    EXPECT_EQ(ResetAlignMotor(2000), 1);
    // X moves by -2000 (direction 1 -> negative), Y by +2000 (direction 1 -> positive).
    EXPECT_EQ(board_.Words(PLAT_MOT_RUN_PAIR),
              (std::vector<uint32_t>{MotorPairMoveWord(MOT_XALIGN_ID, true, 2000, MOT_YALIGN_ID, true, 0),
                                     MotorPairMoveWord(MOT_XALIGN_ID, true, 0, MOT_YALIGN_ID, false, 2000)}));
    EXPECT_EQ(ResetKeyRequests(), (std::vector<unsigned long>{PLAT_KEY_RESET_DISARM, PLAT_KEY_RESET_ARM}));
}

TEST_F(MotorTest, CheckFocusMotorReArmsTheResetKeyOutOfLimits)
{
    board_.homeData = {{MOT_XFOCUS, static_cast<uint32_t>(6000) << 16}};   // above the 5000 maximum
    EXPECT_EQ(CheckFocusMotor(), -1);
    EXPECT_EQ(ResetKeyRequests(), (std::vector<unsigned long>{PLAT_KEY_RESET_DISARM, PLAT_KEY_RESET_ARM}));
    board_.homeData.clear();
    EXPECT_EQ(CheckFocusMotor(), 0);
}

TEST_F(MotorTest, BacktrackAllRunsEveryPairWhenThePressFails)
{
    Tables().MotorDis.lLPressHome = 10000 + 6000;   // home beyond the press maximum
    board_.homeData = {{MOT_XFOCUS, 100U << 16}, {MOT_XALIGN, static_cast<uint32_t>(static_cast<uint16_t>(-50)) << 16}};
    EXPECT_EQ(BacktrackAllMotor(), -1);
    // Focus returns X by -100, align returns X by +50.
    EXPECT_EQ(board_.Words(PLAT_MOT_RUN_PAIR),
              (std::vector<uint32_t>{MotorPairMoveWord(MOT_XFOCUS_ID, true, 100, MOT_YFOCUS_ID, true, 0),
                                     MotorPairMoveWord(MOT_XALIGN_ID, false, 50, MOT_YALIGN_ID, true, 0)}));
    EXPECT_EQ(ResetKeyRequests().size(), 6u);
    EXPECT_EQ(ResetKeyRequests().back(), PLAT_KEY_RESET_ARM);
}

TEST_F(MotorTest, RelocationWithinLimitsOnly)
{
    EXPECT_EQ(RelocateAlignMotor(5001, 0), -1);
    EXPECT_EQ(RelocateAlignMotor(0, -5001), -1);
    EXPECT_EQ(board_.Count(PLAT_MOT_HOME_DATA), 0u);
    EXPECT_EQ(RelocateAlignMotor(0, 0), 0);   // already there: no move, no power words
    EXPECT_EQ(board_.Count(PLAT_MOT_POWER), 0u);
    EXPECT_EQ(RelocateAlignMotor(300, 0), 0);
    EXPECT_EQ(board_.Words(PLAT_MOT_POWER), (std::vector<uint32_t>{MOT_ALIGN, 0x80 | MOT_ALIGN}));
    EXPECT_EQ(board_.Words(PLAT_MOT_SPEED), std::vector<uint32_t>{0});
}

TEST_F(MotorTest, LidOpeningReturnsTheMotorsOnce)
{
    uint32_t state = 0;
    EXPECT_EQ(CheckCoverStatus(&state), -1);   // lid register closed
    ASSERT_EQ(InitializeDevMisc(), 0);
    board_.lid = 1;
    board_.statusDefault = MOT_XALIGN;   // a motor runs: try again later
    EXPECT_EQ(CheckCoverStatus(&state), 0);
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(board_.Count(PLAT_MOT_HOME_DATA), 0u);
    board_.statusDefault = 0;
    Tables().MotorDis.lXAlignHome = 10000 + 40;
    EXPECT_EQ(CheckCoverStatus(&state), 0);
    EXPECT_EQ(board_.Count(PLAT_MOT_RUN_PAIR), 1u);
    EXPECT_EQ(CheckCoverStatus(&state), 0);   // still open: nothing more
    EXPECT_EQ(board_.Count(PLAT_MOT_RUN_PAIR), 1u);
    board_.lid = 0;
    EXPECT_EQ(CheckCoverStatus(&state), 0);
    board_.lid = 1;
    EXPECT_EQ(CheckCoverStatus(&state), 0);   // a new opening returns them again
    EXPECT_EQ(board_.Count(PLAT_MOT_RUN_PAIR), 2u);
}

TEST_F(MotorTest, StrokeWord)
{
    EXPECT_EQ(SetMotorStroke(MOT_YFOCUS, 0x12345), 0);
    EXPECT_EQ(board_.Words(PLAT_MOT_STROKE), std::vector<uint32_t>{0x08002345});
}

}  // namespace
