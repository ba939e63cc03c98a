// The splice record file and the fibre training file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <ctime>
#include <string>
#include <vector>

#include "store/appparameter.h"
#include "store/dataobtain.h"
#include "store/sysrtc.h"
#include "tests/store/store_board.h"

namespace {

using storetest::Quiet;

// Builds a record that can be recognised again: the tag's raw int bytes go into the start of
// szLongitude, where TagOf reads them back, so any int, negative ones too, survives; the loss
// value and mode name get only a bounded form of the tag, and the clock word lets the loss and
// repair tests place the record in time.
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
    // A count that cannot be read gives the single value -2, which matches no expected list.
    uint32_t count = 0;
    if (GetCount_Record(&count) != 0) return {-2};
    std::vector<int> tags;
    // Record numbers run from 1 up to the count, oldest first, whatever slot each record sits in.
    for (uint32_t n = 1; n <= count; ++n) {
        APPRECORD r;
        tags.push_back(ReadRecord(static_cast<uint16_t>(n), &r) == 0 ? TagOf(r) : -1);
    }
    return tags;
}

// Inclusive at both ends: Range(1, 3) is {1, 2, 3}; a from greater than to gives an empty list.
std::vector<int> Range(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

class StoreRecordFile : public ::testing::Test {
protected:
    // InitializeRecord's printout is captured and dropped, so only its return value is judged.
    void SetUp() override
    {
        testing::internal::CaptureStdout();
        const int ret = InitializeRecord();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(ret, 0);
    }
    void TearDown() override { Quiet([] { ReleaseParameter(); }); }

    // Failures are summed over the whole run and checked once, so filling all 10000 slots reports
    // at most one failure line.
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
    // Reads the header from the file bytes on disk rather than from the store's memory, so tests
    // see what was actually written.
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
    // A new file is nothing but its header, carrying version R1.02, and holds no records.
    EXPECT_EQ(board.ReadFile(kRecordFile).size(), sizeof(RecordFileHeader));
    EXPECT_STREQ(Header().szVersion, "R1.02");
    uint32_t count = 99;
    ASSERT_EQ(GetCount_Record(&count), 0);
    EXPECT_EQ(count, 0u);
    APPRECORD r;
    EXPECT_EQ(ReadRecord(1, &r), -1);
    Append(7, 7);
    // The first record takes slot 0; record numbers 0 and 2 and a null output are refused.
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
    // A saver that reports success makes AppendRecordImage set image tag 2 on the slot of the
    // newest record, here record 1, which is also the oldest.
    SetSpliceImageSaver([](uint16_t) { return 0; });
    EXPECT_EQ(AppendRecordImage(), 0);
    SetSpliceImageSaver(nullptr);
    const auto oldestSlot = static_cast<uint16_t>(TransRecordIndex(1));
    EXPECT_EQ(GetSpliceImgSaveTag(oldestSlot), 2);
    // Records 2 to kRecordMax fill the file: the count reads 10000, and one more append keeps it
    // at 10000 by dropping record 1.
    Append(2, kRecordMax);
    uint32_t count = 0;
    GetCount_Record(&count);
    EXPECT_EQ(count, 10000u);
    Append(kRecordMax + 1, kRecordMax + 1);
    GetCount_Record(&count);
    EXPECT_EQ(count, 10000u);
    APPRECORD r;
    ASSERT_EQ(ReadRecord(1, &r), 0);
    // Record 1 is now tag 2, the former second record, and record 10000 is the newcomer.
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
        // Each case starts from an empty file with records 1-10 in slots 0-9, erases, then checks
        // both the running store and a reopened one.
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
    // Records 3-5 sat in slots 2-4, which is why the new record 8 maps to slot 2 below.
    ASSERT_EQ(EraseRecord(3, 3), 0);
    Append(11, 11);
    EXPECT_EQ(Tags(), (std::vector<int>{1, 2, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(TransRecordIndex(8), 2);
}

TEST_F(StoreRecordFile, EraseRefusesBadRangesAndEmptiesOnAll)
{
    Append(1, 10);
    // Ranges that reach past record 10, start at 0, have length 0 or start after the last record
    // are refused and leave all ten records.
    EXPECT_EQ(EraseRecord(2, 10), -1);
    EXPECT_EQ(EraseRecord(0, 1), -1);
    EXPECT_EQ(EraseRecord(1, 0), -1);
    EXPECT_EQ(EraseRecord(11, 1), -1);
    EXPECT_EQ(Tags(), Range(1, 10));
    // Erasing everything zeroes count, oldest and newest in the header and clears every per-slot
    // flag byte.
    EXPECT_EQ(EraseRecord(1, 10), 0);
    const RecordFileHeader h = Header();
    EXPECT_EQ(h.wCount + h.wOldest + h.wNewest, 0);
    for (uint8_t f : h.bFlag) ASSERT_EQ(f, 0);
}

TEST_F(StoreRecordFile, UnsentMarksAndNextUnsent)
{
    Append(1, 3);
    uint16_t n = 0;
    // GetNewRecord gives the oldest record not yet marked: 1, then 2 after marking 1; once all
    // three are marked it returns 1 and sets n to 0.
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
    // Record 3 is overwritten in place, so the order stays 1, 2, then the new tag; record 4 does
    // not exist and is refused.
    EXPECT_EQ(WriteRecord(3, &r), 0);
    EXPECT_EQ(WriteRecord(4, &r), -1);
    EXPECT_EQ(Tags(), (std::vector<int>{1, 2, 33}));
}

TEST_F(StoreRecordFile, ImagesBitOnlyAfterBothImagesWereSaved)
{
    Append(1, 2);
    const uint16_t slot = static_cast<uint16_t>(TransRecordIndex(2));
    // A saver that fails still lets AppendRecordImage return 0, but the slot's image tag stays 0.
    SetSpliceImageSaver([](uint16_t) { return -1; });
    EXPECT_EQ(AppendRecordImage(), 0);
    EXPECT_EQ(GetSpliceImgSaveTag(slot), 0);
    // Static so the capture-free lambda can record which slot the saver was called with.
    static uint16_t savedSlot = 0xFFFF;
    SetSpliceImageSaver([](uint16_t s) {
        savedSlot = s;
        return 0;
    });
    EXPECT_EQ(AppendRecordImage(), 0);
    EXPECT_EQ(savedSlot, slot);
    // Success gives tag 2 and sets kRecordImagesSaved in the header flag byte of that slot.
    EXPECT_EQ(GetSpliceImgSaveTag(slot), 2);
    EXPECT_EQ(Header().bFlag[slot] & kRecordImagesSaved, kRecordImagesSaved);
    SetSpliceImageSaver(nullptr);
}

// A damaged record file is kept aside as it was and replaced by a new file
// holding every record that still reads whole, oldest first, each in its own
// slot (its images keep their names); the next append is stored after them.
TEST_F(StoreRecordFile, DamagedFilesKeepEveryReadableRecord)
{
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* name;
        void (*spoil)(Bytes&);
        std::vector<int> kept;   // tags after the repair, oldest first
    };
    // Records 1-5 and 6, one minute apart; record 2 was erased, so record 6
    // lies in slot 1, before the others: slots 0, 2, 3, 4, 1 in age order.
    const std::vector<int> all = {1, 3, 4, 5, 6};
    // Each case spoils one saved copy of the file. Header values out of range or a broken link
    // chain still leave all five records readable; a file cut 50 bytes into slot 3 loses slots 3
    // and 4, which hold tags 4 and 5, so 1, 3 and 6 remain; an unknown version keeps nothing.
    const Case cases[] = {
        {"count out of range", [](Bytes& b) { reinterpret_cast<RecordFileHeader*>(b.data())->wCount = 60000; }, all},
        {"oldest out of range", [](Bytes& b) { reinterpret_cast<RecordFileHeader*>(b.data())->wOldest = 10000; },
         all},
        {"newest off the chain", [](Bytes& b) { reinterpret_cast<RecordFileHeader*>(b.data())->wNewest = 9000; },
         all},
        {"link to a cycle",
         [](Bytes& b) {
             auto* h = reinterpret_cast<RecordFileHeader*>(b.data());
             // The record after the oldest links back to the oldest, so the chain becomes a loop
             // of two.
             h->wLink[h->wLink[h->wOldest]] = h->wOldest;
         },
         all},
        {"random link table",
         [](Bytes& b) {
             auto* h = reinterpret_cast<RecordFileHeader*>(b.data());
             uint32_t x = 12345;
             // A linear congruential sequence from a fixed seed overwrites every link with the
             // same pseudo-random values on each run.
             for (uint16_t& link : h->wLink) link = static_cast<uint16_t>((x = x * 1103515245 + 12345) >> 16);
         },
         all},
        {"file cut in the middle of slot 3",
         [](Bytes& b) { b.resize(static_cast<size_t>(kRecordSlotBase + 3 * 128 + 50)); }, {1, 3, 6}},
        {"bad version", [](Bytes& b) { reinterpret_cast<RecordFileHeader*>(b.data())->szVersion[4] = '3'; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Quiet([] {
            uint32_t n = 0;
            GetCount_Record(&n);
            if (n) EraseRecord(1, static_cast<uint16_t>(n));
        });
        // Earlier cases' damaged copies are removed, so the copy this case makes is the first,
        // named .damaged1.
        for (const auto& f : std::filesystem::directory_iterator(board.Path("/mnt/usr")))
            if (f.path().filename().string().find("damaged") != std::string::npos) std::filesystem::remove(f.path());
        int failed = 0;
        Quiet([&] {
            for (int i = 1; i <= 5; ++i) {
                // Clock words differ only in the field at bit 26, one step per record, giving the
                // one-minute spacing described above.
                const APPRECORD r = MakeRecord(i, 2026U | 12U << 12 | 12U << 16 | 10U << 21 | uint32_t(i) << 26);
                failed += AppendRecord(&r) != 0;
            }
            failed += EraseRecord(2, 1) != 0;
            const APPRECORD r = MakeRecord(6, 2026U | 12U << 12 | 12U << 16 | 10U << 21 | 6U << 26);
            failed += AppendRecord(&r) != 0;
        });
        ASSERT_EQ(failed, 0);
        ASSERT_EQ(Tags(), all);
        std::map<int, int> slotOf;
        // Remembers each tag's slot before the damage, so the check below can prove every kept
        // record stays in its own slot.
        for (uint16_t n = 1; n <= all.size(); ++n) slotOf[all[n - 1]] = TransRecordIndex(n);
        Bytes damaged = board.ReadFile(kRecordFile);
        c.spoil(damaged);
        board.WriteFile(kRecordFile, damaged.data(), damaged.size());
        // No repair notice is pending before the damaged file is opened; after opening there is
        // exactly one, taken once.
        EXPECT_EQ(TakeRecordRepairNotice(), 0);

        EXPECT_EQ(Quiet([] { return InitializeRecord(); }), 0);
        EXPECT_EQ(TakeRecordRepairNotice(), 1);
        EXPECT_EQ(TakeRecordRepairNotice(), 0) << "told once";
        EXPECT_EQ(board.ReadFile(std::string(kRecordFile) + ".damaged1"), damaged) << "the damaged file is kept as it was";
        EXPECT_EQ(Tags(), c.kept);
        for (uint16_t n = 1; n <= c.kept.size(); ++n) EXPECT_EQ(TransRecordIndex(n), slotOf[c.kept[n - 1]]) << n;
        APPRECORD r;
        // Nothing reads past the recovered records.
        EXPECT_EQ(ReadRecord(static_cast<uint16_t>(c.kept.size() + 1), &r), -1);
        // The next splice is stored after the recovered records, and all of it
        // is found again after a restart.
        Append(70, 70);
        std::vector<int> after = c.kept;
        after.push_back(70);
        EXPECT_EQ(Tags(), after);
        Quiet([] { InitializeRecord(); });
        EXPECT_EQ(TakeRecordRepairNotice(), 0);
        EXPECT_EQ(Tags(), after);
    }
}

// Power cut after each write of an append or an erase: on reopening the file
// holds the old or the new records, on an intact chain.
TEST_F(StoreRecordFile, PowerCutDuringAppendAndErase)
{
    // Each operation runs on a fresh list of records and names the list it must leave when it
    // completes.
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
            // The budget lets that many file writes through and stops the rest; -1 lifts the limit
            // again before the file is reopened.
            SetRecordWriteBudget(budget);
            Quiet(op.run);
            SetRecordWriteBudget(-1);
            // What the running store shows before reopening, compared with the reopened file to
            // tell when the operation ran to its end.
            const std::vector<int> complete = Tags();
            Quiet([] { InitializeRecord(); });
            const std::vector<int> got = Tags();
            const std::vector<int> before = Range(1, op.records);
            EXPECT_TRUE(got == before || got == op.after(op.records)) << "records: " << testing::PrintToString(got);
            ++points;
            // The loop ends once a budget let the whole operation through and the reopened file
            // agrees with the running store, with a margin past 12 writes; 40 is a hard stop.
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
    // The file is full, so any append must first drop the oldest record to make room.
    Append(1, kRecordMax);
    for (long budget = 0; budget <= 8; ++budget) {
        SCOPED_TRACE(testing::Message() << "cut after write " << budget);
        SetRecordWriteBudget(budget);
        Quiet([] { AppendRecord(&(const APPRECORD&)MakeRecord(-5)); });
        SetRecordWriteBudget(-1);
        Quiet([] { InitializeRecord(); });
        const std::vector<int> got = Tags();
        // At most one record may go missing, and none may be left unreadable.
        ASSERT_GE(got.size(), 9999u);
        for (int v : got) ASSERT_NE(v, -1);
        // Either nothing happened, the oldest was dropped, or the new one is in.
        EXPECT_TRUE(got.back() == -5 || got.back() == kRecordMax) << got.back();
        // Once the new record is in, the file must be full again.
        if (got.back() == -5) {
            EXPECT_EQ(got.size(), 10000u);
            break;
        }
    }
}

class StoreRecordLoss : public StoreRecordFile {
protected:
    // The clock is set to the 17th of May 2024 and frozen, so which records count as today cannot
    // change during the test.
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
    // Packs a clock word that varies only in its field at bit 16; with the clock frozen on the
    // 17th, Day(17) is today and Day(16) is not.
    static uint32_t Day(int day) { return 2024U | 5U << 12 | static_cast<uint32_t>(day) << 16 | 9U << 21; }
    static void AppendLoss(int loss, uint32_t when)
    {
        APPRECORD r = MakeRecord(loss, when);
        // Set from the full loss because MakeRecord keeps only the tag modulo 100, which would
        // store 127 as 27.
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
    // Only today's 20, 127 and 30 count: (20 + 127 + 30) / 3 = 59, returned as 0.59.
    EXPECT_NEAR(GetCurrAveLoss(), 0.59f, 1e-5);
    // Today's three records are still in the file, yet the average drops to 0.
    AppendLoss(10, Day(16));   // the newest is from yesterday
    EXPECT_EQ(GetCurrAveLoss(), 0.0f);
}

TEST(StoreFiberTraining, FirstStartCreatesZeroedFile)
{
    storetest::StoreBoard board;
    testing::internal::CaptureStdout();
    EXPECT_EQ(SetTable_Trainning(), 1);   // not open yet
    // The first open creates a file of kFiberTrainingBytes zero bytes.
    ASSERT_EQ(InitializeFiberTrainning(), 0);
    testing::internal::GetCapturedStdout();
    const auto file = board.ReadFile(kFiberFile);
    ASSERT_EQ(file.size(), static_cast<size_t>(kFiberTrainingBytes));
    for (uint8_t b : file) ASSERT_EQ(b, 0);
    uint8_t* table = GetTable_Trainning();
    ASSERT_NE(table, nullptr);
    // A study mark is written into the table in memory at offset 15424, saved, and must read back
    // after the table is released and reopened.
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
