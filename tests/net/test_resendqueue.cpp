// The resend ring of the 4G/GPS link: its index operations and file, the splice
// text, the append of a finished splice and the ring's survival of a power cycle.
// Each test runs on a directory of its own in place of /mnt/usr.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>

#include "core/appalgorithmic.h"
#include "../splice/splice_output_fixture.h"
#include "net/appLocationBaseService.h"
#include "net/appLocationBaseServiceImpl.h"
#include "splice/appfiber.h"
#include "splice/appsplice.h"

namespace {

namespace fs = std::filesystem;
using outputtest::RamTables;

// Binary mode keeps the bytes as written, so the exact text can be compared; a file that does not
// exist reads as an empty string.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& path, const std::string& text)
{
    // Truncation replaces any longer earlier content, so what is read back is exactly this text.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The exact compact text the tests expect in the index file, with no spaces: IndexText(1, 97, 4)
// gives {"front":1,"rear":97,"curUsed":4}.
std::string IndexText(int front, int rear, int curUsed)
{
    return "{\"front\":" + std::to_string(front) + ",\"rear\":" + std::to_string(rear) +
           ",\"curUsed\":" + std::to_string(curUsed) + "}";
}

bool SameIndex(const CycleQueueIndex& a, const CycleQueueIndex& b)
{
    return a.front == b.front && a.rear == b.rear && a.curUsed == b.curUsed;
}

// Every test starts from an empty directory and a fresh record, and PowerOn points the service at
// that directory, so no test sees another's ring.
class ResendQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears anything left by an earlier run that had the same process id and test name.
        fs::remove_all(base_);
        fs::create_directories(base_);
        FreshRecord();
    }
    // A good splice with a small loss and small angles, in mode "SM-SM".
    void FreshRecord()
    {
        info_ = APPSPLICE_INFO{};
        std::strcpy(info_.splCurrMode.szModeName, "SM-SM");
        info_.splCurrMode.bSpliceType = 1;
        info_.iSpliceSuccessFlag = 1;
        info_.fEstimateLossValue = 0.02F;
        info_.fLeftCleaveAngle = 0.4F;
        info_.fRightCleaveAngle = 1.3F;
    }
    void TearDown() override
    {
        // Resets both splice hooks to null so none outlives a test that connected the splice
        // sequence to the link.
        SetSplicePositionSource(nullptr);
        SetSpliceReportSink(nullptr);
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    // The program's start-up on this test's directories.
    void PowerOn() { ASSERT_EQ(InitializeResendQueue(Ring().string(), Old().string()), 0); }
    // Ring() is the directory that PowerOn passes as the ring, and Old() is the directory it
    // passes as the older queue.
    fs::path Ring() const { return base_ / "resend100"; }
    fs::path Old() const { return base_ / "resend"; }
    fs::path Slot(int n) const
    {
        char name[32];
        // Slot numbers are zero-padded to two digits: slot 5 is resend_05.json.
        std::snprintf(name, sizeof name, "resend_%02d.json", n);
        return Ring() / name;
    }
    std::string IndexFile() const { return ReadText(Ring() / kQueueIndexName); }
    // A reference to the service's own in-memory index, so a test can set front, rear and curUsed
    // directly and then watch what each operation does to them.
    CycleQueueIndex& Index() { return LocationBaseServiceImplHandler()->queueIndex; }
    std::string Text(const APPSPLICE_INFO* info)
    {
        char buffer[kSpliceParaBufferSize] = {};
        initJsonStringOfSplicePara(buffer, info);
        // strnlen is bounded by the buffer, so the copy stops at the buffer's end even if the text
        // fills it without a terminator.
        return std::string(buffer, ::strnlen(buffer, sizeof buffer));
    }

    // The process id and test name make each test's directory distinct.
    fs::path base_ = fs::temp_directory_path() /
                     ("resendqueue." + std::to_string(::getpid()) + "." +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    RamTables tables_;
    APPSPLICE_INFO info_{};
};

// ---------------------------------------------------------------------------
// Ring operations

TEST_F(ResendQueueTest, RingWrapsAtHundredAndHandsOutTheOldestSlotFirst)
{
    PowerOn();
    // front is the next slot to be written and rear is the oldest splice, so {98, 97, 1} holds one
    // splice, in slot 97.
    Index() = {98, 97, 1};
    EXPECT_EQ(_enqueueFromRear(&Index()), 98);
    EXPECT_EQ(_enqueueFromRear(&Index()), 99);
    // After slot 99 the write position wraps to 0, leaving front at 1 and curUsed at 1 + 3 = 4.
    EXPECT_EQ(_enqueueFromRear(&Index()), 0);
    EXPECT_TRUE(SameIndex(Index(), {1, 97, 4}));
    // Each enqueue also rewrites the index file with the new values.
    EXPECT_EQ(IndexFile(), IndexText(1, 97, 4));

    int slot = -1;
    // The peek reports the slot at rear, the oldest one, which here is 97.
    ASSERT_EQ(_getIndexFromFrontWithoutDequeue(&Index(), &slot), 0);
    EXPECT_EQ(slot, 97);
    EXPECT_TRUE(SameIndex(Index(), {1, 97, 4})) << "a peek removes nothing";
    for (int want : {97, 98, 99, 0}) {
        ASSERT_EQ(_dequeueFromFront(&Index(), &slot), 0);
        EXPECT_EQ(slot, want);
    }
    // Four dequeues move rear from 97 through 98, 99 and 0 to 1, which makes it equal to front
    // with nothing in use.
    EXPECT_TRUE(SameIndex(Index(), {1, 1, 0}));
    // Once the ring is empty, a peek fails with -1.
    EXPECT_EQ(_getIndexFromFrontWithoutDequeue(&Index(), &slot), -1);
}

TEST_F(ResendQueueTest, FullRingOverwritesItsOldestSplice)
{
    PowerOn();
    // With all 100 slots in use, the enqueue hands out slot 5, which is the oldest one. Both ends
    // then advance to 6 and curUsed stays at 100.
    Index() = {5, 5, 100};
    EXPECT_EQ(_enqueueFromRear(&Index()), 5);
    EXPECT_TRUE(SameIndex(Index(), {6, 6, 100}));
    EXPECT_EQ(IndexFile(), IndexText(6, 6, 100));
    int slot = -1;
    ASSERT_EQ(_getIndexFromFrontWithoutDequeue(&Index(), &slot), 0);
    EXPECT_EQ(slot, 6) << "the splice of slot 5 is gone";
}

TEST_F(ResendQueueTest, DequeueOnEmptyRingFailsAndStillRewritesTheIndexFile)
{
    PowerOn();
    // front equal to rear with curUsed 0 is an empty ring.
    Index() = {7, 7, 0};
    WriteText(Ring() / kQueueIndexName, "stale");
    int slot = 42;
    EXPECT_EQ(_dequeueFromFront(&Index(), &slot), -1);
    // A failed dequeue leaves the caller's slot variable untouched.
    EXPECT_EQ(slot, 42);
    // Even though the dequeue fails, the index file is rewritten, and the stale text is replaced
    // by the current index.
    EXPECT_EQ(IndexFile(), IndexText(7, 7, 0));
}

TEST_F(ResendQueueTest, IndexFileThatCannotBeWrittenLeavesTheIndexInMemory)
{
    PowerOn();
    // A directory occupies the index file's path, so the file cannot be opened for writing.
    fs::create_directory(Ring() / kQueueIndexName);   // no file can be opened there
    EXPECT_EQ(_storeIndexToJson(&Index()), -1);
    // The write to the file fails, yet the enqueue still hands out slot 0 and advances the index
    // in memory to {1, 0, 1}.
    EXPECT_EQ(_enqueueFromRear(&Index()), 0);
    EXPECT_TRUE(SameIndex(Index(), {1, 0, 1}));
}

// What start-up makes of the index file it finds.
struct RestoreCase {
    const char* name;
    const char* file;          // nullptr: no index file
    CycleQueueIndex index;
    const char* printed;       // part of the output
};

// A restore is sound only when all three keys are present, front and rear lie in 0..99, curUsed
// lies in 0..100, and front equals (rear + curUsed) mod 100. For example, 1 + 2 = 3 passes, 1 + 2
// against 4 fails, and (5 + 100) mod 100 = 5 passes. Every other case resets the index to zeros.
// "read size  = 32" matches the 32 bytes of the sound index's text.
const RestoreCase kRestores[] = {
    {"sound index", "{\"front\":3,\"rear\":1,\"curUsed\":2}", {3, 1, 2}, "read size  = 32"},
    {"full ring", "{\"front\":5,\"rear\":5,\"curUsed\":100}", {5, 5, 100}, "read size"},
    {"no index file", nullptr, {0, 0, 0}, ""},
    {"curUsed missing", "{\"front\":3,\"rear\":1}", {0, 0, 0}, "read size"},
    {"not JSON", "front=3", {0, 0, 0}, "Error before: ["},
    {"front beyond the ring", "{\"front\":150,\"rear\":50,\"curUsed\":100}", {0, 0, 0}, "damaged"},
    {"negative rear", "{\"front\":0,\"rear\":-1,\"curUsed\":1}", {0, 0, 0}, "damaged"},
    {"more slots used than there are", "{\"front\":1,\"rear\":0,\"curUsed\":101}", {0, 0, 0}, "damaged"},
    {"front not rear plus used", "{\"front\":4,\"rear\":1,\"curUsed\":2}", {0, 0, 0}, "damaged"},
};

TEST_F(ResendQueueTest, StartUpRestoresOnlyACompleteIndexWithinTheRing)
{
    for (const RestoreCase& c : kRestores) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Ring());
        fs::create_directories(Ring());
        if (c.file != nullptr) WriteText(Ring() / kQueueIndexName, c.file);
        // The nonzero values show that start-up overwrites the index even in the cases it rejects.
        Index() = {9, 9, 9};
        ::testing::internal::CaptureStdout();
        PowerOn();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(SameIndex(Index(), c.index)) << Index().front << " " << Index().rear << " " << Index().curUsed;
        // The printed fragment for each case is looked for in the output captured during start-up.
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        // A ring never written yet is no error.
        if (c.file == nullptr) EXPECT_EQ(out.find("ERR"), std::string::npos) << out;
        // The next splice goes to a slot of the ring.
        EXPECT_EQ(locationBaseServiceAppendSplicePara(&info_), 0);
        EXPECT_TRUE(fs::exists(Slot(c.index.front)));
    }
}

// ---------------------------------------------------------------------------
// Splice text

TEST_F(ResendQueueTest, SpliceTextCarriesTheSpliceInItsKeyOrder)
{
    PowerOn();
    // The arc counts and the position set here are expected in the text as cur_arc_cnt,
    // total_arc_cnt, GPS, longitude and latitude.
    tables_.User().lElecArcCount = 12;
    tables_.User().lTotalArcCount = 3456;
    tables_.Machine().lElecWarnCount = 500;
    Module4G& module = LocationBaseServiceImplHandler()->module4G;
    module.gps = 1;
    module.longitude = 121.47F;
    module.latitude = 31.23F;

    // The device clock two years and three hours on: the text carries its time.
    SetSystemTime(std::time(nullptr) + 730 * 86400 + 3 * 3600);
    // Reading the clock before and after both texts lets the test accept either minute in case the
    // minute rolls over between the two readings.
    const std::time_t before = GetSystemTime();
    const std::string first = Text(&info_);
    const std::string second = Text(&info_);
    const std::time_t after = GetSystemTime();
    SetSystemTime(std::time(nullptr));
    // The expected time is the device clock formatted with gmtime_r to minute precision, as
    // YYYY-MM-DD HH:MM.
    auto expected = [&](int serial, std::time_t at) {
        std::tm local{};
        gmtime_r(&at, &local);
        char time[32];
        std::snprintf(time, sizeof time, "%d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min);
        // The floats are printed with six decimals, so 121.47F shows as 121.470001, the nearest
        // float to 121.47.
        return "{\"module\":\"korvel\",\"serial_num\":" + std::to_string(serial) + ",\"splice_time\":\"" + time +
               "\",\"splice_mode\":\"SM-SM\",\"ele_expire\":0,\"battery\":0,\"GPS\":1,\"longitude\":121.470001,"
               "\"latitude\":31.230000,\"cur_arc_cnt\":12,\"total_arc_cnt\":3456,"
               "\"fiber_1\":{\"err\":0,\"loss\":0.020000,\"left_angle\":0.400000,\"right_angle\":1.300000}}";
    };
    // Each text takes the next serial number: the first is 0 and the second is 1.
    EXPECT_TRUE(first == expected(0, before) || first == expected(0, after)) << first;
    EXPECT_TRUE(second == expected(1, before) || second == expected(1, after)) << second;
}

// One field of the text for a record and tables.
struct TextCase {
    const char* name;
    std::function<void(APPSPLICE_INFO&, RamTables&)> tune;
    const char* field;   // as it must appear in the text
};

// Loss is rounded to 0.01 and angles to 0.1. The expectations match adding half a step and then
// cutting toward zero: 0.025 gives 0.03, 0.25 gives 0.3, and -0.34 + 0.05 = -0.29 gives -0.2.
// Splice type 2 reports 1.27 whatever the estimate is, and a NaN angle becomes 0.
const TextCase kTexts[] = {
    {"loss rounded to 0.01 dB", [](APPSPLICE_INFO& i, RamTables&) { i.fEstimateLossValue = 0.025F; },
     "\"loss\":0.030000"},
    {"splice type 2 has no estimate", [](APPSPLICE_INFO& i, RamTables&) {
         i.splCurrMode.bSpliceType = 2;
         i.fEstimateLossValue = 0.5F;
     },
     "\"loss\":1.270000"},
    {"whole loss as an integer", [](APPSPLICE_INFO& i, RamTables&) { i.fEstimateLossValue = 1.0F; }, "\"loss\":1,"},
    {"negative angle truncated toward zero", [](APPSPLICE_INFO& i, RamTables&) { i.fLeftCleaveAngle = -0.34F; },
     "\"left_angle\":-0.200000"},
    {"angle rounded to 0.1 degree", [](APPSPLICE_INFO& i, RamTables&) { i.fRightCleaveAngle = 0.25F; },
     "\"right_angle\":0.300000}"},
    {"angle that is no number", [](APPSPLICE_INFO& i, RamTables&) { i.fRightCleaveAngle = NAN; },
     "\"right_angle\":0}"},
    {"failed joint check", [](APPSPLICE_INFO& i, RamTables&) { i.iSpliceSuccessFlag = 0; }, "{\"err\":1,"},
    {"negative success flag", [](APPSPLICE_INFO& i, RamTables&) { i.iSpliceSuccessFlag = -1; }, "{\"err\":1,"},
    {"success flag above 1", [](APPSPLICE_INFO& i, RamTables&) { i.iSpliceSuccessFlag = 2; }, "{\"err\":0,"},
    {"electrode at its warning count", [](APPSPLICE_INFO&, RamTables& t) {
         // ele_expire becomes 1 only when the electrode's arc count exceeds the warning count: 500
         // against 500 gives 0, and 501 gives 1.
         t.User().lElecArcCount = 500;
         t.Machine().lElecWarnCount = 500;
     },
     "\"ele_expire\":0,"},
    {"electrode one arc above", [](APPSPLICE_INFO&, RamTables& t) {
         t.User().lElecArcCount = 501;
         t.Machine().lElecWarnCount = 500;
     },
     "\"ele_expire\":1,"},
    {"arc counts compared unsigned", [](APPSPLICE_INFO&, RamTables& t) {
         // As a signed value this count is negative, but compared unsigned it is 2147483648, which
         // is above 500.
         t.User().lElecArcCount = static_cast<int32_t>(0x80000000U);
         t.Machine().lElecWarnCount = 500;
     },
     "\"ele_expire\":1,"},
    {"arc count beyond the int range", [](APPSPLICE_INFO&, RamTables& t) {
         t.User().lElecArcCount = static_cast<int32_t>(0x80000000U);
     },
     "\"cur_arc_cnt\":2147483648,"},
    {"mode name filling its field", [](APPSPLICE_INFO& i, RamTables&) {
         // The name takes eight characters with no terminator, and szNote follows it. The text
         // must stop after ABCDEFGH and never take in the X.
         std::memcpy(i.splCurrMode.szModeName, "ABCDEFGH", 8);
         i.splCurrMode.szNote[0] = 'X';
     },
     "\"splice_mode\":\"ABCDEFGH\","},
    {"mode name with a quote", [](APPSPLICE_INFO& i, RamTables&) { std::strcpy(i.splCurrMode.szModeName, "A\"B"); },
     "\"splice_mode\":\"A\\\"B\","},
};

TEST_F(ResendQueueTest, SpliceTextFields)
{
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(c.name);
        PowerOn();
        FreshRecord();
        // The record and both tables are reset before each case, so a case's tune is the only
        // change from the defaults.
        tables_.User() = UserInfo{};
        tables_.Machine() = MachinePar{};
        c.tune(info_, tables_);
        const std::string text = Text(&info_);
        EXPECT_NE(text.find(c.field), std::string::npos) << text;
        // Besides containing the expected field, every text must parse as JSON, which covers
        // escapes such as the quote in the mode name.
        cJSON* parsed = cJSON_Parse(text.c_str());
        EXPECT_NE(parsed, nullptr) << text;
        cJSON_Delete(parsed);
    }
}

TEST_F(ResendQueueTest, SpliceTextNeedsBufferAndRecord)
{
    PowerOn();
    char buffer[kSpliceParaBufferSize] = {};
    // With a null record, nothing is written and the buffer stays empty.
    initJsonStringOfSplicePara(buffer, nullptr);
    EXPECT_EQ(buffer[0], '\0');
    initJsonStringOfSplicePara(nullptr, &info_);
    // The call with a null buffer must not use up a serial number, so the next text still carries
    // 0.
    EXPECT_NE(Text(&info_).find("\"serial_num\":0,"), std::string::npos) << "no serial number was taken";
}

// ---------------------------------------------------------------------------
// Append and power cycle

TEST_F(ResendQueueTest, AppendWritesTheSlotFileWholeAndTheIndex)
{
    PowerOn();
    // Six hundred bytes of old content in slot 0, longer than the splice text, to show that the
    // write truncates the file.
    WriteText(Slot(0), std::string(600, 'x'));   // an older, longer file in the slot
    info_.iSpliceSuccessFlag = 0;
    EXPECT_EQ(locationBaseServiceAppendSplicePara(&info_), 0);
    const std::string slot0 = ReadText(Slot(0));
    EXPECT_EQ(slot0.front(), '{');
    // The file ends at the closing brace, so neither the buffer's terminator nor any tail of the
    // older file is written.
    EXPECT_EQ(slot0.back(), '}') << "no terminator, no line end, nothing of the older file";
    EXPECT_NE(slot0.find("\"serial_num\":0,"), std::string::npos);
    EXPECT_NE(slot0.find("{\"err\":1,"), std::string::npos);
    // After one append, front is 1, rear is 0 and curUsed is 1.
    EXPECT_EQ(IndexFile(), IndexText(1, 0, 1));

    info_.iSpliceSuccessFlag = 1;
    EXPECT_EQ(locationBaseServiceAppendSplicePara(&info_), 0);
    EXPECT_NE(ReadText(Slot(1)).find("\"serial_num\":1,"), std::string::npos);
    EXPECT_NE(ReadText(Slot(1)).find("{\"err\":0,"), std::string::npos);
    EXPECT_EQ(IndexFile(), IndexText(2, 0, 2));
    // Writing slot 1 leaves the already written slot 0 unchanged.
    EXPECT_EQ(ReadText(Slot(0)), slot0);
}

TEST_F(ResendQueueTest, SlotThatCannotBeWrittenIsNotCounted)
{
    PowerOn();
    // A directory at the slot's path makes the slot file impossible to write.
    fs::create_directory(Slot(0));   // no file can be written there
    EXPECT_EQ(locationBaseServiceAppendSplicePara(&info_), -1);
    EXPECT_TRUE(SameIndex(Index(), {0, 0, 0}));
    // The index is advanced only after the slot file has been written, so a failed write leaves
    // neither the memory index nor an index file behind.
    EXPECT_FALSE(fs::exists(Ring() / kQueueIndexName)) << "the index never counts a slot that holds no splice";
    // A null record is refused before any slot is taken.
    EXPECT_EQ(locationBaseServiceAppendSplicePara(nullptr), -1);
    EXPECT_TRUE(SameIndex(Index(), {0, 0, 0})) << "no slot for a missing record";
    fs::remove(Slot(0));
    // Once the path is free, the same slot 0 is used.
    EXPECT_EQ(locationBaseServiceAppendSplicePara(&info_), 0);
    EXPECT_TRUE(fs::is_regular_file(Slot(0)));
    EXPECT_EQ(IndexFile(), IndexText(1, 0, 1));
}

TEST_F(ResendQueueTest, RingContinuesAfterAPowerCycle)
{
    ::testing::internal::CaptureStdout();
    PowerOn();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The logged mkdir result for the ring directory, followed by CR LF.
    EXPECT_NE(out.find("mkdir(" + Ring().string() + "); ret = 0\r\n"), std::string::npos) << out;
    struct stat st{};
    ASSERT_EQ(::stat(Ring().c_str(), &st), 0);
    // umask can only be read by setting it, so it is set to 0 and restored straight away.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The ring directory is created with kResendDirMode, less the bits the process umask removes.
    EXPECT_EQ(st.st_mode & 0777, kResendDirMode & ~mask);

    for (int i = 0; i < 3; ++i) ASSERT_EQ(locationBaseServiceAppendSplicePara(&info_), 0);
    const std::string slot2 = ReadText(Slot(2));
    // The older version's queue holds files and a directory.
    fs::create_directories(Old() / "sub");
    WriteText(Old() / "resend_00.json", "old");
    WriteText(Old() / "sub" / "x", "old");

    // The second start-up stands for a power cycle: it restores {3, 0, 3} from the index file
    // written by the appends.
    PowerOn();
    EXPECT_TRUE(SameIndex(Index(), {3, 0, 3}));
    EXPECT_TRUE(fs::is_directory(Old()));
    // Start-up empties the older queue directory, including its subdirectory, but keeps the
    // directory itself.
    EXPECT_TRUE(fs::is_empty(Old()));
    EXPECT_EQ(ReadText(Slot(2)), slot2);
    ASSERT_EQ(locationBaseServiceAppendSplicePara(&info_), 0);
    // The ring continues at slot 3, but serial numbers are held only in memory and begin again at
    // 0.
    EXPECT_NE(ReadText(Slot(3)).find("\"serial_num\":0,"), std::string::npos) << "numbers restart at power-on";
    EXPECT_EQ(IndexFile(), IndexText(4, 0, 4));
}

// ---------------------------------------------------------------------------
// The splice sequence's view of the link

TEST_F(ResendQueueTest, SpliceRecordTakesTheLinksLastKnownPosition)
{
    // RecordRoot gives this test its own record storage, named after the test.
    outputtest::RecordRoot root(::testing::UnitTest::GetInstance()->current_test_info()->name());
    PowerOn();
    // This connects the splice sequence to the link, and TearDown disconnects it again.
    ConnectSpliceToLocationService();
    Module4G& module = LocationBaseServiceImplHandler()->module4G;
    module.longitude = 121.47F;
    module.latitude = -31.25F;
    EXPECT_FLOAT_EQ(locationBaseServiceGetLongitude(), 121.47F);
    EXPECT_FLOAT_EQ(locationBaseServiceGetLatitude(), -31.25F);
    ASSERT_EQ(BuildSpliceRecord(&info_), 0);
    APPRECORD record{};
    // The record at RecordCount() is taken to be the one that BuildSpliceRecord has just written.
    ASSERT_EQ(ReadRecord(static_cast<uint16_t>(outputtest::RecordCount()), &record), 0);
    // The coordinates are kept as text with six decimals. strnlen bounded by 16 allows for a field
    // that is completely filled.
    EXPECT_EQ(std::string(record.szLongitude, ::strnlen(record.szLongitude, 16)), "121.470001");
    EXPECT_EQ(std::string(record.szLatitude, ::strnlen(record.szLatitude, 16)), "-31.250000");
}

}  // namespace
