// The splice record file and the fibre training file.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "store/appparameter.h"
#include "store/dataobtain.h"
#include "store/sysrtc.h"
#include "tests/store/store_board.h"

namespace {

using storetest::Quiet;

APPRECORD MakeRecord(int tag, uint32_t clockWord = 0)
{
    APPRECORD r{};
    r.bLossValue = static_cast<uint8_t>(tag % 100);
    std::snprintf(r.ModeName, sizeof r.ModeName, "M%d", tag % 100000);
    std::memcpy(r.szLongitude, &tag, sizeof tag);
    r.dwSpliceTime = clockWord;
    return r;
}

int TagOf(const APPRECORD& r)
{
    int tag;
    std::memcpy(&tag, r.szLongitude, sizeof tag);
    return tag;
}

// Tags of all records, oldest first; -1 where a record cannot be read.
std::vector<int> Tags()
{
    uint32_t count = 0;
    if (GetCount_Record(&count) != 0) return {-2};
    std::vector<int> tags;
    for (uint32_t n = 1; n <= count; ++n) {
        APPRECORD r;
        tags.push_back(ReadRecord(static_cast<uint16_t>(n), &r) == 0 ? TagOf(r) : -1);
    }
    return tags;
}

std::vector<int> Range(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

class StoreRecordFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::internal::CaptureStdout();
        const int ret = InitializeRecord();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(ret, 0);
    }
    void TearDown() override { Quiet([] { ReleaseParameter(); }); }

    static void Append(int from, int to)
    {
        int failed = 0;
        Quiet([&] {
            for (int i = from; i <= to; ++i) {
                const APPRECORD r = MakeRecord(i);
                failed += AppendRecord(&r) != 0;
            }
        });
        EXPECT_EQ(failed, 0);
    }
    RecordFileHeader Header() const
    {
        RecordFileHeader h;
        const auto bytes = board.ReadFile(kRecordFile);
        std::memcpy(&h, bytes.data(), sizeof h);
        return h;
    }
    void PutHeader(const RecordFileHeader& h) const
    {
        auto bytes = board.ReadFile(kRecordFile);
        std::memcpy(bytes.data(), &h, sizeof h);
        board.WriteFile(kRecordFile, bytes.data(), bytes.size());
    }
    storetest::StoreBoard board;
};

TEST_F(StoreRecordFile, FreshFileFirstAppendUsesSlotZero)
{
    EXPECT_EQ(board.ReadFile(kRecordFile).size(), sizeof(RecordFileHeader));
    EXPECT_STREQ(Header().szVersion, "R1.02");
    uint32_t count = 99;
    ASSERT_EQ(GetCount_Record(&count), 0);
    EXPECT_EQ(count, 0u);
    APPRECORD r;
    EXPECT_EQ(ReadRecord(1, &r), -1);
    Append(7, 7);
    EXPECT_EQ(TransRecordIndex(1), 0);
    ASSERT_EQ(ReadRecord(1, &r), 0);
    EXPECT_EQ(TagOf(r), 7);
    EXPECT_EQ(ReadRecord(0, &r), -1);
    EXPECT_EQ(ReadRecord(2, &r), -1);
    EXPECT_EQ(ReadRecord(1, nullptr), -1);
    // Reopening finds the same record.
    Quiet([] { InitializeRecord(); });
    EXPECT_EQ(Tags(), std::vector<int>{7});
}

TEST_F(StoreRecordFile, FullFileReplacesTheOldest)
{
    Append(1, 1);
    SetSpliceImageSaver([](uint16_t) { return 0; });
    EXPECT_EQ(AppendRecordImage(), 0);
    SetSpliceImageSaver(nullptr);
    const auto oldestSlot = static_cast<uint16_t>(TransRecordIndex(1));
    EXPECT_EQ(GetSpliceImgSaveTag(oldestSlot), 2);
    Append(2, kRecordMax);
    uint32_t count = 0;
    GetCount_Record(&count);
    EXPECT_EQ(count, 10000u);
    Append(kRecordMax + 1, kRecordMax + 1);
    GetCount_Record(&count);
    EXPECT_EQ(count, 10000u);
    APPRECORD r;
    ASSERT_EQ(ReadRecord(1, &r), 0);
    EXPECT_EQ(TagOf(r), 2);
    ASSERT_EQ(ReadRecord(10000, &r), 0);
    EXPECT_EQ(TagOf(r), kRecordMax + 1);
    // The oldest record's slot was reused, without its images bit.
    EXPECT_EQ(TransRecordIndex(10000), oldestSlot);
    EXPECT_EQ(GetSpliceImgSaveTag(oldestSlot), 0);
    EXPECT_EQ(+Header().wCount, 10000);
}

TEST_F(StoreRecordFile, EraseRangesRenumber)
{
    struct Case {
        uint16_t first, count;
        std::vector<int> left;
    };
    const Case cases[] = {
        {3, 3, {1, 2, 6, 7, 8, 9, 10}},
        {9, 2, Range(1, 8)},
        {1, 2, Range(3, 10)},
        {1, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "erase " << c.first << "+" << c.count);
        Quiet([] { EraseRecord(1, static_cast<uint16_t>(Tags().size())); });
        Append(1, 10);
        EXPECT_EQ(EraseRecord(c.first, c.count), 0);
        EXPECT_EQ(Tags(), c.left);
        Quiet([] { InitializeRecord(); });
        EXPECT_EQ(Tags(), c.left);
    }
    // After erasing 3-5 the next append lands in the lowest free slot but is record 8.
    Quiet([] { EraseRecord(1, static_cast<uint16_t>(Tags().size())); });
    Append(1, 10);
    ASSERT_EQ(EraseRecord(3, 3), 0);
    Append(11, 11);
    EXPECT_EQ(Tags(), (std::vector<int>{1, 2, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(TransRecordIndex(8), 2);
}

TEST_F(StoreRecordFile, EraseRefusesBadRangesAndEmptiesOnAll)
{
    Append(1, 10);
    EXPECT_EQ(EraseRecord(2, 10), -1);
    EXPECT_EQ(EraseRecord(0, 1), -1);
    EXPECT_EQ(EraseRecord(1, 0), -1);
    EXPECT_EQ(EraseRecord(11, 1), -1);
    EXPECT_EQ(Tags(), Range(1, 10));
    EXPECT_EQ(EraseRecord(1, 10), 0);
    const RecordFileHeader h = Header();
    EXPECT_EQ(h.wCount + h.wOldest + h.wNewest, 0);
    for (uint8_t f : h.bFlag) ASSERT_EQ(f, 0);
}

TEST_F(StoreRecordFile, UnsentMarksAndNextUnsent)
{
    Append(1, 3);
    uint16_t n = 0;
    ASSERT_EQ(GetNewRecord(&n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(MarkRecord(1), 0);
    ASSERT_EQ(GetNewRecord(&n), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(MarkRecord(2), 0);
    EXPECT_EQ(MarkRecord(3), 0);
    EXPECT_EQ(GetNewRecord(&n), 1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(MarkRecord(4), -1);
    EXPECT_EQ(GetNewRecord(nullptr), 1);
}

TEST_F(StoreRecordFile, WriteRecordRewritesInPlace)
{
    Append(1, 3);
    const APPRECORD r = MakeRecord(33);
    EXPECT_EQ(WriteRecord(3, &r), 0);
    EXPECT_EQ(WriteRecord(4, &r), -1);
    EXPECT_EQ(Tags(), (std::vector<int>{1, 2, 33}));
}

TEST_F(StoreRecordFile, ImagesBitOnlyAfterBothImagesWereSaved)
{
    Append(1, 2);
    const uint16_t slot = static_cast<uint16_t>(TransRecordIndex(2));
    SetSpliceImageSaver([](uint16_t) { return -1; });
    EXPECT_EQ(AppendRecordImage(), 0);
    EXPECT_EQ(GetSpliceImgSaveTag(slot), 0);
    static uint16_t savedSlot = 0xFFFF;
    SetSpliceImageSaver([](uint16_t s) {
        savedSlot = s;
        return 0;
    });
    EXPECT_EQ(AppendRecordImage(), 0);
    EXPECT_EQ(savedSlot, slot);
    EXPECT_EQ(GetSpliceImgSaveTag(slot), 2);
    EXPECT_EQ(Header().bFlag[slot] & kRecordImagesSaved, kRecordImagesSaved);
    SetSpliceImageSaver(nullptr);
}

// Headers that do not describe a chain are reported damaged and never followed
// out of range; the next append clears them.
TEST_F(StoreRecordFile, DamagedHeaders)
{
    struct Case {
        const char* name;
        void (*spoil)(RecordFileHeader&);
        bool versionCleared;
    };
    const Case cases[] = {
        {"bad version", [](RecordFileHeader& h) { h.szVersion[4] = '3'; }, true},
        {"count above 10000", [](RecordFileHeader& h) { h.wCount = 10001; }, false},
        {"count 65535", [](RecordFileHeader& h) { h.wCount = 0xFFFF; }, false},
        {"oldest out of range", [](RecordFileHeader& h) { h.wOldest = 10000; }, false},
        {"newest out of range", [](RecordFileHeader& h) { h.wNewest = 0xFFFF; }, false},
        {"link out of range", [](RecordFileHeader& h) { h.wLink[h.wOldest] = 40000; }, false},
        {"link to a cycle", [](RecordFileHeader& h) { h.wLink[h.wLink[h.wOldest]] = h.wOldest; }, false},
        {"chain longer than count", [](RecordFileHeader& h) { h.wCount = 3; }, false},
        {"newest not on the chain", [](RecordFileHeader& h) { h.wNewest = 9000; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Quiet([] { EraseRecord(1, static_cast<uint16_t>(Tags().size())); });
        Append(1, 5);
        RecordFileHeader h = Header();
        c.spoil(h);
        PutHeader(h);
        testing::internal::CaptureStdout();
        EXPECT_EQ(InitializeRecord(), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        APPRECORD r;
        uint16_t n;
        uint32_t count = 0;
        if (c.versionCleared) {
            EXPECT_NE(out.find("record version changed"), std::string::npos);
            EXPECT_EQ(GetCount_Record(&count), 0);
            EXPECT_EQ(count, 0u);
        } else {
            EXPECT_NE(out.find("record header damaged"), std::string::npos);
            EXPECT_EQ(GetCount_Record(&count), 1);
            for (uint16_t k : {uint16_t(1), uint16_t(4), uint16_t(5), uint16_t(10000), uint16_t(0xFFFF)}) {
                EXPECT_EQ(ReadRecord(k, &r), -1);
                EXPECT_EQ(WriteRecord(k, &r), -1);
                EXPECT_EQ(MarkRecord(k), -1);
                EXPECT_EQ(TransRecordIndex(k), 0);
            }
            EXPECT_EQ(EraseRecord(1, 1), -1);
            EXPECT_EQ(GetNewRecord(&n), 1);
            EXPECT_EQ(GetCurrAveLoss(), 0.0f);
            // The append clears the damaged header and drops its record.
            testing::internal::CaptureStdout();
            EXPECT_EQ(AppendRecord(&(const APPRECORD&)MakeRecord(50)), -1);
            testing::internal::GetCapturedStdout();
        }
        Append(60, 61);
        EXPECT_EQ(Tags(), (std::vector<int>{60, 61}));
    }
}

// Power cut after each write of an append or an erase: on reopening the file
// holds the old or the new records, on an intact chain.
TEST_F(StoreRecordFile, PowerCutDuringAppendAndErase)
{
    struct Op {
        const char* name;
        int records;      // records before the operation
        void (*run)();
        std::vector<int> (*after)(int records);
    };
    const Op ops[] = {
        {"append", 6, [] { AppendRecord(&(const APPRECORD&)MakeRecord(100)); },
         [](int n) { auto v = Range(1, n); v.push_back(100); return v; }},
        {"erase middle", 8, [] { EraseRecord(3, 2); }, [](int) { return std::vector<int>{1, 2, 5, 6, 7, 8}; }},
        {"erase oldest", 8, [] { EraseRecord(1, 3); }, [](int) { return Range(4, 8); }},
        {"erase newest", 8, [] { EraseRecord(7, 2); }, [](int) { return Range(1, 6); }},
        {"erase all", 8, [] { EraseRecord(1, 8); }, [](int) { return std::vector<int>{}; }},
    };
    int points = 0;
    for (const Op& op : ops) {
        for (long budget = 0;; ++budget) {
            SCOPED_TRACE(testing::Message() << op.name << ", cut after write " << budget);
            Quiet([] { EraseRecord(1, static_cast<uint16_t>(Tags().size())); });
            Append(1, op.records);
            SetRecordWriteBudget(budget);
            Quiet(op.run);
            SetRecordWriteBudget(-1);
            const std::vector<int> complete = Tags();
            Quiet([] { InitializeRecord(); });
            const std::vector<int> got = Tags();
            const std::vector<int> before = Range(1, op.records);
            EXPECT_TRUE(got == before || got == op.after(op.records)) << "records: " << testing::PrintToString(got);
            ++points;
            if (got == op.after(op.records) && got == complete && budget > 12) break;
            if (budget > 40 || HasFailure()) break;
        }
    }
    // A new record after any of these still lands and reads back.
    Append(200, 200);
    EXPECT_EQ(Tags().back(), 200);
    EXPECT_GT(points, 0);
}

TEST_F(StoreRecordFile, FullFileAppendCutKeepsOldOrNew)
{
    Append(1, kRecordMax);
    for (long budget = 0; budget <= 8; ++budget) {
        SCOPED_TRACE(testing::Message() << "cut after write " << budget);
        SetRecordWriteBudget(budget);
        Quiet([] { AppendRecord(&(const APPRECORD&)MakeRecord(-5)); });
        SetRecordWriteBudget(-1);
        Quiet([] { InitializeRecord(); });
        const std::vector<int> got = Tags();
        ASSERT_GE(got.size(), 9999u);
        for (int v : got) ASSERT_NE(v, -1);
        // Either nothing happened, the oldest was dropped, or the new one is in.
        EXPECT_TRUE(got.back() == -5 || got.back() == kRecordMax) << got.back();
        if (got.back() == -5) {
            EXPECT_EQ(got.size(), 10000u);
            break;
        }
    }
}

class StoreRecordLoss : public StoreRecordFile {
protected:
    void SetUp() override
    {
        StoreRecordFile::SetUp();
        ASSERT_GE(Rtc_open(), 0);
        board.rtc->set_time(storetest::CalendarTime(2024, 5, 17, 10));
        board.rtc->set_frozen(true);
    }
    void TearDown() override
    {
        Rtc_close();
        StoreRecordFile::TearDown();
    }
    static uint32_t Day(int day) { return 2024U | 5U << 12 | static_cast<uint32_t>(day) << 16 | 9U << 21; }
    static void AppendLoss(int loss, uint32_t when)
    {
        APPRECORD r = MakeRecord(loss, when);
        r.bLossValue = static_cast<uint8_t>(loss);
        int ret = 0;
        Quiet([&] { ret = AppendRecord(&r); });
        EXPECT_EQ(ret, 0);
    }
};

TEST_F(StoreRecordLoss, AverageOfTodaysRecords)
{
    EXPECT_EQ(GetCurrAveLoss(), 0.0f);
    AppendLoss(90, Day(16));
    AppendLoss(20, Day(17));
    AppendLoss(127, Day(17));
    AppendLoss(30, Day(17));
    EXPECT_NEAR(GetCurrAveLoss(), 0.59f, 1e-5);
    AppendLoss(10, Day(16));   // the newest is from yesterday
    EXPECT_EQ(GetCurrAveLoss(), 0.0f);
}

TEST(StoreFiberTraining, FirstStartCreatesZeroedFile)
{
    storetest::StoreBoard board;
    testing::internal::CaptureStdout();
    EXPECT_EQ(SetTable_Trainning(), 1);   // not open yet
    ASSERT_EQ(InitializeFiberTrainning(), 0);
    testing::internal::GetCapturedStdout();
    const auto file = board.ReadFile(kFiberFile);
    ASSERT_EQ(file.size(), static_cast<size_t>(kFiberTrainingBytes));
    for (uint8_t b : file) ASSERT_EQ(b, 0);
    uint8_t* table = GetTable_Trainning();
    ASSERT_NE(table, nullptr);
    std::memcpy(table + 15424, &kFiberStudyMark, sizeof kFiberStudyMark);
    EXPECT_EQ(SetTable_Trainning(), 0);
    ReleaseParameter();
    ASSERT_EQ(InitializeFiberTrainning(), 0);
    uint32_t mark;
    std::memcpy(&mark, GetTable_Trainning() + 15424, sizeof mark);
    EXPECT_EQ(mark, kFiberStudyMark);
    ReleaseParameter();
}

}  // namespace
