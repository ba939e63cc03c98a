// The splice record built at the end of a good splice, and its pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "core/appalgorithmic.h"
#include "splice/appfiber.h"
#include "splice/appsplice.h"
#include "splice_output_fixture.h"

namespace {

using namespace outputtest;

int g_saverCalls = 0;
int g_saverResult = 0;
// Counts each picture save, and returns g_saverResult so a test can make the save fail.
int CountingSaver(uint16_t)
{
    ++g_saverCalls;
    return g_saverResult;
}

float g_longitude = 0;
float g_latitude = 0;
// Reports the preset coordinates as a known position (returns 0).
int FixedPosition(float* longitude, float* latitude)
{
    *longitude = g_longitude;
    *latitude = g_latitude;
    return 0;
}

// Each test gets its own table store and record directory. The mode is filled with distinct values
// so every copied field can be recognised in the stored record.
class SpliceRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        info_ = APPSPLICE_INFO{};
        APPSPLICE& mode = info_.splCurrMode;
        std::strcpy(mode.szModeName, "SM-SM");
        mode.bSpliceType = 1;
        mode.bLossLimit = 30;
        mode.bCleaveLimit = 25;
        mode.bKerfOff = 50;
        mode.bKerfGap = 15;
        mode.bKerfOverlap = 12;
        // The record checks show the triple's members as bIntensOff, bTimeUnit and wTimeCount.
        mode.arcPreheatArc = {10, 0, 180};
        mode.arcFuseArc = {20, 0, 2500};
        mode.arcSecondArc = {30, 1, 3};
        mode.arcClearArc = {99, 0, 99};
        g_saverCalls = 0;
        g_saverResult = 0;
        SetSpliceImageSaver(CountingSaver);
        // With no position source, records carry empty position texts unless a test installs one.
        SetSplicePositionSource(nullptr);
    }
    void TearDown() override
    {
        // Clears both hooks so no later test sees this fixture's saver or source.
        SetSpliceImageSaver(nullptr);
        SetSplicePositionSource(nullptr);
    }
    APPRECORD Stored(uint16_t n)
    {
        // Returns a zeroed record, with a test failure recorded, when ReadRecord does not return
        // 0.
        APPRECORD r{};
        EXPECT_EQ(ReadRecord(n, &r), 0);
        return r;
    }

    RamTables tables_;
    RecordRoot root_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    APPSPLICE_INFO info_{};
};

TEST_F(SpliceRecordTest, ValuesAreScaledRoundedAndCopiedFromTheMode)
{
    std::memcpy(tables_.User().bSplicePlace, "PLACE-0123456789", 16);   // fills the field, no terminator
    info_.fEstimateLossValue = 0.125F;
    info_.fCoreAngleSum = 0.36F;
    info_.fLeftCleaveAngle = 0.04F;
    info_.fRightCleaveAngle = 1.25F;
    info_.fAxisCladOffset = 1.5F;
    info_.fAxisCoreOffset = 0.26F;
    info_.recCurrRecord.bLeftFiberKind = FIBER_KIND_G652;
    info_.recCurrRecord.bKindValid = 1;

    // The device clock set two years and three hours back (calendar or network time):
    // the record takes its time, not the host's.
    SetSystemTime(std::time(nullptr) - 730 * 86400 - 3 * 3600);
    // Reading the device clock before and after the build brackets the record's time, in case the
    // minute rolls over during the build.
    const std::time_t before = GetSystemTime();
    ASSERT_EQ(BuildSpliceRecord(&info_), 0);
    const std::time_t after = GetSystemTime();
    // Puts the device clock back to host time for the following tests.
    SetSystemTime(std::time(nullptr));
    EXPECT_EQ(info_.iSpliceRecordFlag, 1);
    ASSERT_EQ(RecordCount(), 1U);

    const APPRECORD r = Stored(1);
    EXPECT_EQ(r.bLossValue, 13);   // 0.125 x 100 + 0.5
    // Angles and offsets are stored times 10, rounded: 0.36 to 4, 0.04 to 0, 1.25 to 13, 1.5 to 15
    // (15.5 truncated) and 0.26 to 3.
    EXPECT_EQ(r.bCoreAngle, 4);
    EXPECT_EQ(r.bLeftAngle, 0);
    EXPECT_EQ(r.bRightAngle, 13);
    EXPECT_EQ(r.bCladOff, 15);
    EXPECT_EQ(r.bCoreOff, 3);
    EXPECT_EQ(r.bLossLimit, 30);
    EXPECT_EQ(r.bCleaveLimit, 25);
    EXPECT_EQ(r.bKerfOff, 50);
    EXPECT_EQ(r.bKerfGap, 15);
    EXPECT_EQ(r.bKerfOverlap, 12);
    EXPECT_EQ(r.arcPreheat.wTimeCount, 180);
    EXPECT_EQ(r.arcFuse.bIntensOff, 20);
    EXPECT_EQ(r.arcFuse.wTimeCount, 2500);
    EXPECT_EQ(r.arcSecond.bTimeUnit, 1);
    EXPECT_EQ(std::string(r.ModeName, 7), std::string("SM-SM\0\0", 7));
    EXPECT_EQ(std::string(r.bSplicePlace, 16), "PLACE-0123456789");
    EXPECT_EQ(r.bLeftFiberKind, FIBER_KIND_G652) << "kinds written by the identification stay";
    EXPECT_EQ(r.bKindValid, 1);

    // Date word: year bits 0-11, month 12-15, day 16-20, hour 21-25, minute 26-31.
    auto word = [](std::time_t t) {
        std::tm l{};
        gmtime_r(&t, &l);
        return static_cast<uint32_t>(l.tm_year + 1900) | static_cast<uint32_t>(l.tm_mon + 1) << 12 |
               static_cast<uint32_t>(l.tm_mday) << 16 | static_cast<uint32_t>(l.tm_hour) << 21 |
               static_cast<uint32_t>(l.tm_min) << 26;
    };
    EXPECT_TRUE(r.dwSpliceTime == word(before) || r.dwSpliceTime == word(after)) << std::hex << r.dwSpliceTime;
}

TEST_F(SpliceRecordTest, LossByteFollowsTheSpliceTypeAndNeverWraps)
{
    struct Case {
        uint8_t type;
        float loss;
        uint8_t stored;
    };
    const Case cases[] = {
        {0, 0.02F, 2},    {1, 0.125F, 13}, {2, 0.125F, 127},   // attenuation: not estimated
        {3, 0.05F, 127},                                        // polarisation-maintaining
        {1, -0.3F, 0},    {1, NAN, 0},     {1, 3.0F, 255},      // 300 would wrap to 44
    };
    for (const Case& c : cases) {
        info_.splCurrMode.bSpliceType = c.type;
        info_.fEstimateLossValue = c.loss;
        ASSERT_EQ(BuildSpliceRecord(&info_), 0);
        // The record count is the number of the record just built.
        EXPECT_EQ(Stored(static_cast<uint16_t>(RecordCount())).bLossValue, c.stored)
            << "type " << int(c.type) << " loss " << c.loss;
    }
}

TEST_F(SpliceRecordTest, ModeNameKeepsSevenCharactersAndLeavesTheEighthByte)
{
    struct Case {
        const char* name;
        std::string stored;
    };
    // A nine-character name keeps its first seven characters. A short name is padded with NULs to
    // seven bytes.
    const Case cases[] = {{"ABCDEFGHI", "ABCDEFG"}, {"ABC", std::string("ABC\0\0\0\0", 7)}};
    for (const Case& c : cases) {
        std::memset(info_.splCurrMode.szModeName, 0, sizeof info_.splCurrMode.szModeName);
        // Copies at most 8 bytes, so a long name fills the field with no terminator.
        std::memcpy(info_.splCurrMode.szModeName, c.name, std::min<size_t>(std::strlen(c.name), 8));
        // Filling the target with 'z' shows whether the build writes the eighth byte.
        std::memset(info_.recCurrRecord.ModeName, 'z', sizeof info_.recCurrRecord.ModeName);
        ASSERT_EQ(BuildSpliceRecord(&info_), 0);
        const APPRECORD r = Stored(static_cast<uint16_t>(RecordCount()));
        EXPECT_EQ(std::string(r.ModeName, 7), c.stored);
        EXPECT_EQ(r.ModeName[7], 'z') << "record byte 19 keeps what it held";
    }
}

TEST_F(SpliceRecordTest, PositionTextsStayInsideTheirFields)
{
    struct Case {
        float longitude, latitude;
        const char* lonText;
        const char* latText;
    };
    const Case cases[] = {
        {113.5F, 22.25F, "113.500000", "22.250000"},
        {-179.75F, -89.5F, "-179.750000", "-89.500000"},
        {1e9F, 12345678.0F, "", ""},   // "%f" of these would run past the 16-byte fields
        {NAN, INFINITY, "", ""},
    };
    SetSplicePositionSource(FixedPosition);
    for (const Case& c : cases) {
        g_longitude = c.longitude;
        g_latitude = c.latitude;
        // A fill of 0x5A after the position fields shows whether a text was written past its 16
        // bytes.
        std::memset(info_.recCurrRecord.bReserved89, 0x5A, sizeof info_.recCurrRecord.bReserved89);
        // Kept to prove byte for byte that building the record leaves the mode unchanged.
        const APPSPLICE before = info_.splCurrMode;
        ASSERT_EQ(BuildSpliceRecord(&info_), 0);
        const APPRECORD r = Stored(static_cast<uint16_t>(RecordCount()));
        // strnlen is bounded by 16 because a full field has no terminator.
        EXPECT_EQ(std::string(r.szLongitude, ::strnlen(r.szLongitude, 16)), c.lonText);
        EXPECT_EQ(std::string(r.szLatitude, ::strnlen(r.szLatitude, 16)), c.latText);
        EXPECT_EQ(r.bReserved89[0], 0x5A);
        EXPECT_EQ(std::memcmp(&before, &info_.splCurrMode, sizeof before), 0) << "the mode after the record is untouched";
    }
    SetSplicePositionSource(nullptr);
    ASSERT_EQ(BuildSpliceRecord(&info_), 0);
    EXPECT_EQ(Stored(static_cast<uint16_t>(RecordCount())).szLongitude[0], '\0') << "no position known";
}

TEST_F(SpliceRecordTest, StorageSwitchedOffStoresNothing)
{
    // A non-zero lRecStorDis turns record storage off, so neither the record nor the pictures are
    // stored.
    tables_.Option().lRecStorDis = 1;
    EXPECT_EQ(BuildSpliceRecord(&info_), 0);
    EXPECT_EQ(BuildSpliceImage(), 0);
    EXPECT_EQ(RecordCount(), 0U);
    EXPECT_EQ(info_.iSpliceRecordFlag, 0);
    EXPECT_EQ(g_saverCalls, 0);
}

TEST_F(SpliceRecordTest, FailedRecordWriteIsReportedAndLeavesTheFlag)
{
    // The record file cannot be opened: a directory stands in its place.
    const fs::path file = root_.Path("/mnt/usr/sprecord.bin");
    fs::remove(file);
    // A directory in place of the record file makes opening it fail.
    fs::create_directory(file);
    ::testing::internal::CaptureStdout();
    InitializeRecord();
    const int result = BuildSpliceRecord(&info_);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, -1) << out;
    EXPECT_EQ(info_.iSpliceRecordFlag, 0);
}

TEST_F(SpliceRecordTest, PicturesOfTheNewestRecord)
{
    ASSERT_EQ(BuildSpliceRecord(&info_), 0);
    // The slot of the newest record, whose picture tag is checked below.
    const uint16_t slot = static_cast<uint16_t>(TransRecordIndex(1));

    g_saverResult = -1;   // the pictures could not be written
    ::testing::internal::CaptureStdout();
    // A failed save returns -1 and leaves the slot's picture tag at 0.
    EXPECT_EQ(BuildSpliceImage(), -1);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(GetSpliceImgSaveTag(slot), 0);

    g_saverResult = 0;
    // A successful save returns 1 and sets the tag. Two saver calls in all means each build calls
    // the saver once: one failed attempt and one successful one.
    EXPECT_EQ(BuildSpliceImage(), 1);
    EXPECT_NE(GetSpliceImgSaveTag(slot), 0);
    EXPECT_EQ(g_saverCalls, 2);
}

}  // namespace
