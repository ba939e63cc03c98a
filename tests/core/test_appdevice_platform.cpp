// Platform start-up and release against the in-process board, the clock start-up
// and the "/keycode" queue.
#include "device_fixture.h"

#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sys/vfs.h>
#include <mqueue.h>
#include <sched.h>
#include <sstream>
#include <sys/stat.h>

#include "core/appalgorithmic.h"
#include "core/appwindow.h"
#include "gui/guipalette.h"
#include "store/appparameter.h"

namespace {

using namespace devtest;
using namespace plat;

// Each test gets a private queue name space, so "/keycode" is its own.
void PrivateQueues() { ASSERT_EQ(::unshare(CLONE_NEWIPC), 0) << "needs CAP_SYS_ADMIN for a private IPC namespace"; }

class PlatformTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        PrivateQueues();
        // The queue start-up mounts the queue file system with a shell command;
        // stand-ins on PATH record it instead of acting on this machine.
        fs::create_directories(dir_ / "bin");
        for (const char* tool : {"mkdir", "mount"}) {
            std::ofstream script(dir_ / "bin" / tool);
            // Each script appends one line of the form "tool args" to shell.log, which keeps mkdir
            // and mount in call order.
            script << "#!/bin/sh\necho \"" << tool << " $*\" >> " << (dir_ / "shell.log").string() << "\n";
            script.close();
            fs::permissions(dir_ / "bin" / tool, fs::perms::owner_all);
        }
        // The old PATH is kept for TearDown; an unset PATH is restored as empty.
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", ((dir_ / "bin").string() + ":" + oldPath_).c_str(), 1);
    }
    void TearDown() override
    {
        ::setenv("PATH", oldPath_.c_str(), 1);
        DeviceTest::TearDown();
    }

    // Position of the first request sent to a path, or -1.
    long FirstIndex(const std::string& path)
    {
        // The board log is read under the board's mutex, as every other access to it here is.
        std::lock_guard lock(board_.mtx);
        for (size_t i = 0; i < board_.log.size(); ++i) {
            if (board_.log[i].path == path) return static_cast<long>(i);
        }
        return -1;
    }

    std::string oldPath_;
};

TEST_F(PlatformTest, StartUpOpensAndSetsEveryUnitInOrder)
{
    ASSERT_EQ(InitializePlatform(), 0);
    EXPECT_EQ(board_.opened, (std::vector<std::string>{kDevBeep, kDevPga, kDevCam, kDevFrm, kDevEnv, kDevHot, kDevHvt,
                                                        kDevLcd, kDevLed, kDevMot, kDevI2cRtc, kDevMisc, kDevPwr}));
    // Only the first request to each path is compared, so these units must start talking to the
    // board in this order.
    const std::vector<std::string> order = {kDevBeep, kDevCam, kDevFrm, kDevLcd, kDevLed, kDevMot, kDevI2cRtc, kDevMisc};
    for (size_t i = 1; i < order.size(); ++i) {
        EXPECT_LT(FirstIndex(order[i - 1]), FirstIndex(order[i])) << order[i - 1] << " before " << order[i];
    }
    // The frame driver: mixer layout 8, then the 256 palette entries in index order.
    const auto frm = board_.Sent(kDevFrm);
    // One mixer request plus 256 palette entries gives at least 257 frame requests.
    ASSERT_GE(frm.size(), 257u);
    EXPECT_EQ(frm[0].req, PLAT_FRM_MIXER_LAYOUT);
    EXPECT_EQ(frm[0].word, 8u);
    for (uint32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(frm[1 + i].req, PLAT_FRM_PALETTE_ENTRY);
        // Each palette word holds the index in its top byte and the 24-bit colour from "_FORE_PAL"
        // below it.
        EXPECT_EQ(frm[1 + i].word >> 24, i);
        EXPECT_EQ(frm[1 + i].word & 0xFFFFFF, static_cast<uint32_t>(GetPaletteColor(static_cast<uint8_t>(i), "_FORE_PAL")));
    }
    EXPECT_EQ(frm[1 + 1].word, 0x0101FE00u);   // entry 1: red 0, green 254, blue 1
    // Six motors with a clearance, a maximum and a minimum word each make 18, as MotorLimitWords
    // checks per kind.
    EXPECT_EQ(board_.Count(PLAT_MOT_CLEARANCE) + board_.Count(PLAT_MOT_MAXIMUM) + board_.Count(PLAT_MOT_MINIMUM), 18u);
    EXPECT_EQ(board_.Words(PLAT_LED_SET), std::vector<uint32_t>{0x804321});
    EXPECT_EQ(board_.Words(PLAT_LCD_POWER), std::vector<uint32_t>{4});
    const auto misc = board_.Sent(kDevMisc);
    // The misc unit sends exactly two requests. The second carries a register/value block, read
    // back here as a PlatRegisterPair.
    ASSERT_EQ(misc.size(), 2u);
    PlatRegisterPair pair{};
    std::memcpy(&pair, misc[1].block.data(), sizeof pair);
    EXPECT_EQ(pair.lRegister, PLAT_REG_YELEC_COLUMN);
    EXPECT_EQ(pair.lValue, 340u);
    EXPECT_EQ(board_.Count(PLAT_CAM_BRIGHT_WAVE), 8u);
    EXPECT_NE(GetMessageQueueFd(), static_cast<mqd_t>(-1));
    std::ifstream shell(dir_ / "shell.log");
    std::stringstream text;
    text << shell.rdbuf();
    // The queue file system is mounted unless this machine has it mounted already.
    struct statfs queues {};
    // Whether mkdir and mount are expected depends on this statfs check of /dev/mqueue.
    const bool mounted = ::statfs("/dev/mqueue", &queues) == 0 && queues.f_type == 0x19800202;
    // Either nothing ran, or mkdir ran once followed by mount once.
    EXPECT_EQ(text.str(), mounted ? "" : "mkdir /dev/mqueue\nmount -t mqueue none /dev/mqueue\n");
    for (int id : {PLAT_DEV_COM, PLAT_DEV_RTC, PLAT_DEV_DOG}) {
        EXPECT_EQ(GetDeviceFd(id), -1) << id;
    }
    // Id 256 gives the same descriptor as PLAT_DEV_MSC, and id 15 gives none.
    EXPECT_EQ(GetDeviceFd(256), GetDeviceFd(PLAT_DEV_MSC));
    EXPECT_NE(GetDeviceFd(PLAT_DEV_MSC), -1);
    EXPECT_EQ(GetDeviceFd(15), -1);

    // The log is cleared so the release order can be read from index 0.
    board_.ClearLog();
    ASSERT_EQ(ReleasePlatform(), 0);
    std::lock_guard lock(board_.mtx);
    ASSERT_GE(board_.log.size(), 3u);
    EXPECT_EQ(board_.log[0].req, PLAT_PWR_OFF);   // the board is told first
    EXPECT_EQ(board_.log[1].req, PLAT_LED_SET);
    EXPECT_EQ(board_.log[1].word, 0u);
    EXPECT_EQ(board_.log[2].req, PLAT_LCD_POWER);
    EXPECT_EQ(board_.log[2].word, 0u);
    // After release, every device id reports -1.
    for (int id = 0; id < PLAT_DEV_COUNT; ++id) {
        EXPECT_EQ(GetDeviceFd(id), -1) << id;
    }
}

TEST_F(PlatformTest, SecondStartOfAUnitIsRefused)
{
    ASSERT_EQ(InitializeDevLed(), 0);
    // A unit that is already open refuses a second start. A missing device node fails the start
    // and leaves no descriptor.
    EXPECT_EQ(InitializeDevLed(), -1);
    board_.missing.insert(kDevHvt);
    EXPECT_EQ(InitializeDevHighvolt(), -1);
    EXPECT_EQ(GetDeviceFd(PLAT_DEV_HVT), -1);
}

TEST_F(PlatformTest, BuzzerSettingsAreRepairedOnlyWhenInvalid)
{
    // markValid sets byte 3 of the buzzer mark; saved says whether an EEPROM page write is
    // expected; sentPeriod and sentDuty must reach the driver.
    struct Case {
        uint16_t period;
        uint8_t duty;
        bool markValid;
        bool saved;
        uint16_t sentPeriod;
        uint8_t sentDuty;
    } const cases[] = {
        {0xFFFF, 35, true, true, 3000, 35},
        {2000, 0xFF, true, true, 3000, 35},
        {2000, 50, false, true, 3000, 35},
        {2000, 50, true, false, 2000, 50},
    };
    // A period of 0xFFFF, a duty of 0xFF or a cleared mark makes start-up replace both values with
    // 3000 and 35 and save them. Valid values with the mark set are sent unchanged and nothing is
    // written.
    for (const Case& c : cases) {
        // Releasing first lets each case start the speaker afresh, since a second start is
        // refused.
        ReleaseDevSpeaker();
        board_.ClearLog();
        MachinePar& m = Tables().MachineParameter;
        m.wBeepPeriod = c.period;
        m.bBeepDuty = c.duty;
        m.bBuzzerMark[3] = c.markValid ? 0x3B : 0x00;
        ASSERT_EQ(InitializeDevSpeaker(), 0);
        EXPECT_EQ(board_.eepromPageWrites > 0, c.saved) << c.period << " " << int(c.duty);
        EXPECT_EQ(m.bBuzzerMark[3], 0x3B);
        const auto sent = board_.Sent(kDevBeep);
        ASSERT_EQ(sent.size(), 1u);
        // The driver receives a single 12-byte block, read back as a BeepSetupBlock.
        ASSERT_EQ(sent[0].block.size(), 12u);
        BeepSetupBlock block{};
        std::memcpy(&block, sent[0].block.data(), sizeof block);
        EXPECT_EQ(block.wPeriod, c.sentPeriod);
        EXPECT_EQ(block.wDuty, c.sentDuty);
    }
}

TEST_F(PlatformTest, LcdBrightnessIsClampedSentAndSaved)
{
    struct Case {
        int32_t stored;
        uint32_t sent;
    } const cases[] = {{5, 8}, {200, 80}, {40, 40}};
    for (const Case& c : cases) {
        ReleaseDevLcd();
        board_.ClearLog();
        Tables().FactorySys.lLcdBrightVal = c.stored;
        ASSERT_EQ(InitializeDevLcd(), 0);
        EXPECT_EQ(board_.Words(PLAT_LCD_BRIGHTNESS), std::vector<uint32_t>{c.sent});
        EXPECT_EQ(Tables().FactorySys.lLcdBrightVal, static_cast<int32_t>(c.sent));
        EXPECT_GT(board_.eepromPageWrites, 0);
    }
}

TEST_F(PlatformTest, FrameDriverWithoutPaletteFileIsClosedAgain)
{
    // Without the palette file, start-up fails after the mixer request, closes the frame device
    // and leaves both frame objects without a descriptor.
    fs::remove(dir_ / "font" / "Fore.pal");
    EXPECT_EQ(InitializeDevFrame(), -1);
    EXPECT_EQ(GetDeviceFd(PLAT_DEV_FRM), -1);
    EXPECT_EQ(board_.Requests(kDevFrm), std::vector<unsigned long>{PLAT_FRM_MIXER_LAYOUT});
    EXPECT_EQ(GetFrameObject("_FORE_FRM")->iDevFd, -1);
    EXPECT_EQ(GetFrameObject("_BACK_FRM")->iDevFd, -1);
}

TEST_F(PlatformTest, MotorLimitWords)
{
    Tables().MotorDis.lMaxPos[2] = 0x2AF83A98;   // X focus: low half 15000, high half 11000
    Tables().MotorPar.lXFocusCl = 0x55;
    struct Case {
        uint8_t alter;
        uint32_t xFocusMax;
    } const cases[] = {{0, 0x01001388}, {'Z', 0x010003E8}};
    for (const Case& c : cases) {
        // Releasing first makes InitializeDevMotor read the tables again for each case.
        ReleaseDevMotor();
        board_.ClearLog();
        Tables().MachineParameter.bFocMotAlterFlag = c.alter;
        ASSERT_EQ(InitializeDevMotor(), 0);
        const auto max = board_.Words(PLAT_MOT_MAXIMUM);
        ASSERT_EQ(max.size(), 6u);
        EXPECT_EQ(max[2], c.xFocusMax);
        EXPECT_EQ(max[0], (4U << 24) | 5000U);   // left press (rear): mask 4
        const auto clearance = board_.Words(PLAT_MOT_CLEARANCE);
        ASSERT_EQ(clearance.size(), 6u);
        EXPECT_EQ(clearance[0] & 0xFFFFFF, 0u);
        EXPECT_EQ(clearance[2], 0x01000055u);
        const auto min = board_.Words(PLAT_MOT_MINIMUM);
        // A negative minimum is sent as its low 16 bits, -5000 as 0xEC78, with mask 16 above it.
        EXPECT_EQ(min[5], (16U << 24) | static_cast<uint16_t>(-5000));
    }
}

TEST_F(PlatformTest, HeaterWithoutCurrentModeSendsNothing)
{
    ASSERT_EQ(InitializeDevHeater(), 0);
    EXPECT_TRUE(board_.Sent(kDevHot).empty());
}

// ---------------------------------------------------------------- clock

struct ClockCase {
    const char* name;
    uint8_t regs[7];          // second .. year as the chip holds them
    // Whether start-up must rewrite the chip registers to the reset date.
    bool repaired;
    // Expected program-clock seconds; 1514764800 is 2018-01-01 00:00 UTC.
    int64_t seconds;
};

TEST_F(PlatformTest, ClockStartUpSetsTheProgramClockOnly)
{
    // Index 0 is seconds, 1 minutes, 2 hours, 3 day, 5 month and 6 year, all in BCD; the valid
    // case is 2024-06-15 12:30:00.
    const ClockCase cases[] = {
        {"valid", {0x00, 0x30, 0x12, 0x15, 0x03, 0x06, 0x24}, false, 1718454600},
        {"year 2017", {0x10, 0x30, 0x12, 0x15, 0x03, 0x06, 0x17}, true, 1514764800},
        {"month 13", {0x10, 0x30, 0x12, 0x15, 0x03, 0x13, 0x24}, true, 1514764800},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseDevTime();
        std::memcpy(board_.rtc, c.regs, sizeof board_.rtc);
        const time_t hostBefore = ::time(nullptr);
        ASSERT_EQ(InitializeDevTime(), 0);
        // Two seconds of slack cover the time start-up takes, while the host clock must stay where
        // it was.
        EXPECT_LE(std::llabs(static_cast<long long>(GetSystemTime()) - c.seconds), 2);
        EXPECT_LE(std::llabs(static_cast<long long>(::time(nullptr) - hostBefore)), 2);
        if (c.repaired) {
            // A repaired chip holds 2018-01-01 00:00:00 in BCD.
            EXPECT_EQ(board_.rtc[6], 0x18);
            EXPECT_EQ(board_.rtc[5], 0x01);
            EXPECT_EQ(board_.rtc[3], 0x01);
            EXPECT_EQ(board_.rtc[0], 0x00);
        }
    }
    ReleaseDevTime();
    SetSystemTime(::time(nullptr));
}

// ---------------------------------------------------------------- idle power-off and day count

int64_t idleClockMs = 0;
// Hand-set millisecond source for the idle waits.
int64_t IdleClock() { return idleClockMs; }

// The LCD-off and power-off waits count time without input on the monotonic clock:
// the device clock set two years on or back (a calendar or network-time change)
// neither switches anything off nor holds it back.
TEST_F(PlatformTest, IdleWaitsCountElapsedTimeNotDeviceClockJumps)
{
    constexpr time_t kTwoYears = 2 * 365 * 86400;
    ASSERT_EQ(InitializeDevPower(), 0);
    idleClockMs = 50'000'000;
    SetMonotonicSource(IdleClock);
    // The LCD goes off after 30 s without input and the power after 1 minute.
    Tables().MachineParameter.lMonitorOffTime = 30;   // seconds
    Tables().MachineParameter.lSplicerOffTime = 1;    // minutes
    IdleProcessOn();
    ResetShutCondition();
    const auto asleep = [&] {
        const std::vector<uint32_t> words = board_.Words(PLAT_PWR_SLEEP);
        return !words.empty() && words.back() == 1;
    };
    for (const time_t jump : {kTwoYears, -kTwoYears, kTwoYears}) {
        SCOPED_TRACE(jump);
        SetSystemTime(::time(nullptr) + jump);
        EXPECT_EQ(CheckShutCondition(), 0);
        EXPECT_FALSE(asleep());
    }
    // 29 s is one short of the 30 s LCD wait; one more second sends sleep word 1.
    idleClockMs += 29'000;
    EXPECT_EQ(CheckShutCondition(), 0);
    EXPECT_FALSE(asleep());
    idleClockMs += 1'000;
    EXPECT_EQ(CheckShutCondition(), 0);
    EXPECT_TRUE(asleep());
    // Power-off comes 60 s after the last input, so 30 s after the LCD went off the check reports
    // 1.
    idleClockMs += 29'000;
    EXPECT_EQ(CheckShutCondition(), 0);
    idleClockMs += 1'000;
    EXPECT_EQ(CheckShutCondition(), 1);
    // A key starts the wait afresh.
    ResetShutCondition();
    EXPECT_EQ(CheckShutCondition(), 0);

    // Idle handling, the fake source and the program clock are all reset so later tests run on
    // real time.
    IdleProcessOff();
    SetMonotonicSource(nullptr);
    SetSystemTime(::time(nullptr));
}

// A new day renews the user table's day stamp and clears its count; a save that
// fails is tried once for that day, not on every idle pass; the next day tries again.
TEST_F(PlatformTest, DayCountSaveIsTriedOncePerDay)
{
    ASSERT_GE(Rtc_open(), 0);
    UserInfo user{};
    ASSERT_EQ(GetTable_UserInfo(&user), 0);
    user.lDateStamp = 0;
    user.lDaySpliceCount = 7;
    ASSERT_EQ(SetTable_UserInfo(&user), 0);
    const uint8_t jan10[7] = {0x00, 0x30, 0x12, 0x10, 0x05, 0x01, 0x25};   // 2025-01-10 12:30
    std::memcpy(board_.rtc, jan10, sizeof board_.rtc);
    board_.eepromRefusesWrites = true;
    board_.ClearLog();
    // With EEPROM writes refused, the first call of the new day tries the save and returns -1.
    EXPECT_EQ(UpdateDailyCounter(), -1);
    const int tries = board_.eepromWriteTries;
    EXPECT_GT(tries, 0);
    for (int pass = 0; pass < 5; ++pass) UpdateDailyCounter();
    EXPECT_EQ(board_.eepromWriteTries, tries) << "the failing save was repeated";

    board_.eepromRefusesWrites = false;
    board_.rtc[3] = 0x11;   // the 11th
    // On the 11th the save succeeds and the call returns 1.
    EXPECT_EQ(UpdateDailyCounter(), 1);
    ASSERT_EQ(GetTable_UserInfo(&user), 0);
    // The stamp packs the BCD year from bit 11 up, the month in bits 6 to 10 and the day in bits 0
    // to 5.
    EXPECT_EQ(static_cast<uint32_t>(user.lDateStamp), (0x2025U << 11) | (0x01U << 6) | 0x11U);
    EXPECT_EQ(user.lDaySpliceCount, 0);
    board_.ClearLog();
    // A second call on the same day finds the stamp current and tries no write.
    EXPECT_EQ(UpdateDailyCounter(), 0);
    EXPECT_EQ(board_.eepromWriteTries, 0);
    Rtc_close();
}

// ---------------------------------------------------------------- key-code queue

class KeyQueueTest : public ::testing::Test {
protected:
    // Each test creates "/keycode" in its own namespace through MessageQueueCreate and opens a
    // separate write end as the sender.
    void SetUp() override
    {
        PrivateQueues();
        mq_ = MessageQueueCreate(0);
        ASSERT_NE(mq_, static_cast<mqd_t>(-1));
        sender_ = mq_open(kKeyQueueName, O_WRONLY);
        ASSERT_NE(sender_, static_cast<mqd_t>(-1));
    }
    // Both ends are closed, the queue is removed and the repeat flag is cleared so nothing carries
    // into the next test.
    void TearDown() override
    {
        mq_close(sender_);
        CloseMessageQueue(mq_);
        RemoveMessageQueue();
        SetRepeatEvent(0);
    }
    void Send(std::vector<uint8_t> bytes)
    {
        // Messages go at priority 0 with exactly the given bytes, so wrong lengths reach
        // GetComEvent as written.
        ASSERT_EQ(mq_send(sender_, reinterpret_cast<const char*>(bytes.data()), bytes.size(), 0), 0);
    }
    mqd_t mq_ = static_cast<mqd_t>(-1);
    mqd_t sender_ = static_cast<mqd_t>(-1);
};

TEST_F(KeyQueueTest, KeyWordsArriveAndSetTheRepeatFlag)
{
    // The first byte becomes the low byte of the word and the second the high, so {0x05, 0x03}
    // gives 0x0305. Kind 3 sets the repeat flag and kind 1 clears it.
    Send({0x05, 0x03});
    EXPECT_EQ(GetComEvent(mq_), 0x0305);
    EXPECT_EQ(CheckRepeatEvent(), 1);
    Send({0x05, 0x01});
    EXPECT_EQ(GetComEvent(mq_), 0x0105);
    EXPECT_EQ(CheckRepeatEvent(), 0);
    SetRepeatEvent(1);
    EXPECT_EQ(GetComEvent(mq_), 0);   // empty: at once, flag kept
    EXPECT_EQ(CheckRepeatEvent(), 1);
    // An invalid descriptor also yields 0.
    EXPECT_EQ(GetComEvent(static_cast<mqd_t>(-1)), 0);
}

TEST_F(KeyQueueTest, MessagesThatAreNotOneKeyWordAreDropped)
{
    const std::vector<std::vector<uint8_t>> bad = {
        {0x05},              // too short
        {0x05, 0x01, 0x00},  // too long
        {0x05, 0x04},        // no such event kind
        {0x05, 0x00},        // no event kind
        {20, 0x01},          // no such key
        {0xFF, 0x02},
    };
    // Every bad message must yield 0 and leave this flag at 1.
    SetRepeatEvent(1);
    for (const auto& message : bad) {
        Send(message);
        EXPECT_EQ(GetComEvent(mq_), 0) << message.size() << " " << int(message.back());
        EXPECT_EQ(CheckRepeatEvent(), 1);
    }
    // Key 19 with kind 2 is accepted as 0x0213, so 19 is in range and 20 is not.
    Send({19, 0x02});
    EXPECT_EQ(GetComEvent(mq_), 0x0213);
}

TEST_F(KeyQueueTest, QueueIsNotWritableByOthers)
{
    struct stat st{};
    ASSERT_EQ(fstat(mq_, &st), 0);
    // The queue is created with mode 0644.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // A queue left world-writable by an earlier run is tightened when opened.
    CloseMessageQueue(mq_);
    RemoveMessageQueue();
    // A umask of 0 makes the loose queue really 0666; the old mask is restored at once.
    const mode_t old = ::umask(0);
    const mqd_t loose = mq_open(kKeyQueueName, O_RDWR | O_CREAT, 0666, nullptr);
    ::umask(old);
    ASSERT_NE(loose, static_cast<mqd_t>(-1));
    mq_close(loose);
    // Opening the queue again through MessageQueueCreate must bring its mode back to 0644.
    mq_ = MessageQueueCreate(0);
    ASSERT_EQ(fstat(mq_, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
