// The record export to a USB stick: the text of a record, and whole exports run in
// a private mount namespace with the test's directories as /mnt and /dev, so that
// the stick and the RAM file system over /tmp are mounted for real.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <algorithm>
#include <sstream>

#include "screens/workbench/frmstorage.h"
#include "storage_fixture.h"
#include "tests/private_mount.h"

namespace screentest {
namespace {

// Reads the whole file in binary mode, so the \r\n pairs the export writes reach the comparisons
// unchanged.
std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Packs a splice time with the year in the low 12 bits and the month, day, hour and minute from
// bits 12, 16, 21 and 26. For example, ClockWord(2024, 5, 17, 9, 5) is 2024 + 5·4096 + 17·65536 +
// 9·2^21 + 5·2^26 = 355555304, which the text shows as "2024-05-17 09:05".
uint32_t ClockWord(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute)
{
    return year | (month << 12) | (day << 16) | (hour << 21) | (minute << 26);
}

APPRECORD SampleRecord()
{
    // Zero-initialised, so the text fields copied below without a terminator end in zero bytes,
    // and every field not set here is zero.
    APPRECORD r{};
    r.bLossValue = 5;
    r.bCoreAngle = 3;
    r.bLeftAngle = 12;
    r.bRightAngle = 7;
    r.bCladOff = 2;
    r.bCoreOff = 1;
    r.bLossLimit = 20;
    r.bCleaveLimit = 30;
    r.bKerfOff = 0;
    r.bKerfGap = 15;
    r.bKerfOverlap = 10;
    std::memcpy(r.ModeName, "AUTO", 4);
    r.arcPreheat = {90, 1, 200};
    r.arcFuse = {100, 1, 2000};
    r.arcSecond = {110, 1, 300};
    r.dwSpliceTime = ClockWord(2024, 5, 17, 9, 5);
    std::memcpy(r.bSplicePlace, "SITE A", 6);
    r.bLeftFiberKind = 1;
    r.bRightFiberKind = 4;
    r.bKindValid = 1;
    std::memcpy(r.szLongitude, "114.05", 6);
    std::memcpy(r.szLatitude, "22.54", 5);
    return r;
}

TEST(RecordText, ValueLinesOfOneRecord)
{
    // The second argument only numbers the record, giving the "7." line.
    const std::string text = FormatRecordText(SampleRecord(), 7);
    // Each record is a blank line, its number and 23 tab-led value lines, which makes 25 CRLFs per
    // record. Loss values are hundredths (5 gives 0.05, limit 20 gives 0.20), angles and offsets
    // are tenths (3 gives 0.3, cleave limit 30 gives 3.0), and a gap position of 0 shows as -50.
    const std::string expected =
        "\r\n7.\r\n"
        "\tSplice Time:            2024-05-17 09:05\r\n"
        "\tSplice Template:        AUTO\r\n"
        "\tLoss Estimate:          0.05\r\n"
        "\tCore Angle:             0.3\r\n"
        "\tLeft Cleave Angle:      1.2\r\n"
        "\tRight Cleave Angle:     0.7\r\n"
        "\tClad Axis Offset:       0.2\r\n"
        "\tCore Axis Offset:       0.1\r\n"
        "\tLoss Limit:             0.20\r\n"
        "\tCleave Angle Limit:     3.0\r\n"
        "\tGap Position:           -50\r\n"
        "\tGap:                    15\r\n"
        "\tOverlap:                10\r\n"
        "\tPreheat Arc Value:      90\r\n"
        "\tPreheat Arc Time:       200\r\n"
        "\tFuse Arc Value:         100\r\n"
        "\tFuse Arc Time:          2000\r\n"
        "\tSecond Arc Value:       110\r\n"
        "\tSecond Arc Time:        300\r\n"
        "\tSplice Place:           SITE A\r\n"
        "\tLongitude:              114.05\r\n"
        "\tLatitude:               22.54\r\n"
        "\tFiber Type:             G652--G657\r\n";
    EXPECT_EQ(text, expected);
}

// Markers and fields that fill their whole width.
TEST(RecordText, MarkersAndFullFields)
{
    // Each case changes one field of the sample and only checks that its line appears somewhere in
    // the text.
    struct Case {
        const char* name;
        void (*change)(APPRECORD&);
        const char* line;
    };
    // 127 is the no-estimate marker. An invalid kind pair leaves the type empty. A kind code of 5
    // shows N/A. A gap position of 100 shows 50. Fields that fill all 8 or 16 bytes with no zero
    // byte are still printed whole.
    const Case cases[] = {
        {"no loss estimate", [](APPRECORD& r) { r.bLossValue = 127; }, "\tLoss Estimate:          X.XX\r\n"},
        {"kinds not valid", [](APPRECORD& r) { r.bKindValid = 0; }, "\tFiber Type:             \r\n"},
        {"dispersion shifted", [](APPRECORD& r) { r.bLeftFiberKind = 2; r.bRightFiberKind = 0; },
         "\tFiber Type:             G652--MM\r\n"},
        {"unknown kind", [](APPRECORD& r) { r.bRightFiberKind = 5; }, "\tFiber Type:             G652--N/A\r\n"},
        {"gap position 100", [](APPRECORD& r) { r.bKerfOff = 100; }, "\tGap Position:           50\r\n"},
        {"full mode name", [](APPRECORD& r) { std::memcpy(r.ModeName, "ABCDEFGH", 8); },
         "\tSplice Template:        ABCDEFGH\r\n"},
        {"full splice place", [](APPRECORD& r) { std::memset(r.bSplicePlace, 'P', 16); },
         "\tSplice Place:           PPPPPPPPPPPPPPPP\r\n"},
        {"full latitude", [](APPRECORD& r) { std::memset(r.szLatitude, '9', 16); },
         "\tLatitude:               9999999999999999\r\n"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh sample, so changes never add up.
        APPRECORD r = SampleRecord();
        c.change(r);
        const std::string text = FormatRecordText(r, 1);
        EXPECT_NE(text.find(c.line), std::string::npos) << c.name << "\n" << text;
    }
}

// What an export run inside the namespace reported.
struct StickRun {
    // Filled in by the parent from the result file that the forked child writes; progress holds
    // the reported percentages, joined by commas.
    bool ok = false;
    bool tmpRestored = false;   // /tmp shows its old content again, without Record.txt
    bool mediaFree = false;     // nothing is left mounted on /media
    std::string progress;
};

// A global because the export takes a plain function pointer. It is filled in the child after the
// fork, so only the result file carries it back to the parent.
std::string progressSeen;
void SeeProgress(int percent) { progressSeen += (progressSeen.empty() ? "" : ",") + std::to_string(percent); }

class ExportTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        // GTEST_SKIP in SetUp also skips the test body.
        if (!testenv::CanMountPrivately()) {
            GTEST_SKIP() << "no private mount namespace here";
        }
        fs::create_directories(Stick());
    }
    fs::path Stick() const { return dir_ / "dev/sim/stick"; }
    fs::path Exported(const std::string& name) const { return Stick() / "Record" / name; }
    // After the bind mount in Export, this file appears to the export as /dev/sim/usb_in.
    void InsertStick() const { std::ofstream(dir_ / "dev/sim/usb_in") << "1"; }

    // The export as the device runs it: the test's mnt as /mnt, its dev as /dev.
    StickRun Export() const
    {
        // The only channel from the child back to the test, since the child's memory is lost when
        // it exits.
        const fs::path result = dir_ / "result.txt";
        const std::string mnt = (dir_ / "mnt").string();
        const std::string dev = (dir_ / "dev").string();
        // Flushed before the fork, so the child does not start with a copy of text still waiting
        // in the buffer.
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            // The new namespace is made recursively private first, so the binds of the test's mnt
            // and dev over /mnt and /dev do not reach the host. Any failure exits with 3, which
            // the status check below reports.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(mnt.c_str(), "/mnt", nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(dev.c_str(), "/dev", nullptr, MS_BIND, nullptr) != 0) {
                ::_exit(3);
            }
            SetStoreRoot("");
            // A file in the real /tmp, named by pid: it can only be seen if the RAM file system
            // over /tmp has been unmounted again.
            const std::string marker = "/tmp/storage-export." + std::to_string(::getpid());
            std::ofstream(marker) << "kept";
            progressSeen.clear();
            const bool ok = ExportRecordsToStick(SeeProgress);
            const bool tmpRestored = fs::exists(marker) && !fs::exists(kExportTextFile);
            // An empty /media shows the stick was unmounted.
            const bool mediaFree = fs::is_empty("/media");
            fs::remove(marker);
            // The bools are written as 0 or 1. The closing '.' keeps an empty progress readable as
            // a token.
            std::ofstream(result) << ok << ' ' << tmpRestored << ' ' << mediaFree << ' ' << progressSeen << '.';
            ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        // The child exits with 0 only after writing the result file.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        StickRun run;
        std::ifstream in(result);
        in >> run.ok >> run.tmpRestored >> run.mediaFree >> run.progress;
        run.progress.pop_back();   // the closing full stop
        return run;
    }
};

TEST_F(ExportTest, NoRecordsGiveTheHeaderAndTheLog)
{
    InsertStick();
    // The child sees this log as /mnt/usr/usbUpdata.log, and it is copied to the stick unchanged.
    std::ofstream(dir_ / "mnt/usr/usbUpdata.log") << "update 1\r\nupdate 2\r\n";
    const StickRun run = Export();
    EXPECT_TRUE(run.ok);
    EXPECT_TRUE(run.tmpRestored);
    EXPECT_TRUE(run.mediaFree);
    EXPECT_EQ(run.progress, "");
    // The count is zero-padded to five digits, and no record follows it.
    EXPECT_EQ(Read(Exported("Record.txt")), "Total Count: 00000\r\n");
    EXPECT_EQ(Read(Exported("usbUpdata.log")), "update 1\r\nupdate 2\r\n");
}

// Records numbered from the oldest remaining one; pictures renamed by that number.
TEST_F(ExportTest, RecordsAndPicturesByRecordNumber)
{
    InsertStick();
    for (uint8_t tag = 1; tag <= 5; ++tag) {
        // Tags 3 and 5 get pictures.
        Append(Tagged(tag), tag == 3 || tag == 5);
    }
    Quiet([] { ASSERT_EQ(EraseRecord(1, 2), 0); });   // records 1-3 now sit in slots 2-4
    fs::create_directories(Stick() / "Record");
    // Checked below to be gone, so the stick's Record directory is emptied before writing.
    std::ofstream(Exported("old.txt")) << "from an earlier export";

    const StickRun run = Export();
    EXPECT_TRUE(run.ok);
    EXPECT_TRUE(run.tmpRestored);
    EXPECT_TRUE(run.mediaFree);
    EXPECT_EQ(run.progress, "10,20,30,53,76,100");
    EXPECT_FALSE(fs::exists(Exported("old.txt")));
    EXPECT_FALSE(fs::exists(Exported("usbUpdata.log")));   // this machine was never updated
    // Tag 3, in slot 2, is now record 1, so its pictures are named _00001. Tag 4 has none, and tag
    // 5 (slot 4) becomes _00003.
    EXPECT_EQ(Read(Exported("X_00001.bmp")), "X-picture-of-slot-2");
    EXPECT_EQ(Read(Exported("Y_00001.bmp")), "Y-picture-of-slot-2");
    EXPECT_FALSE(fs::exists(Exported("X_00002.bmp")));
    EXPECT_EQ(Read(Exported("X_00003.bmp")), "X-picture-of-slot-4");

    const std::string text = Read(Exported("Record.txt"));
    EXPECT_EQ(text.rfind("Total Count: 00003\r\n\r\n1.\r\n\tSplice Time:", 0), 0u) << text;
    EXPECT_NE(text.find("\r\n3.\r\n\tSplice Time:"), std::string::npos);
    EXPECT_NE(text.find("\tSplice Template:        M5\r\n"), std::string::npos);
    // One header line plus 25 per record, as traced in ValueLinesOfOneRecord.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 3 * 25);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 1 + 3 * 25);
}

TEST_F(ExportTest, FailuresAreReportedAndUnmount)
{
    struct Case {
        const char* name;
        bool stick;
        bool pictureLost;
        bool written;
    };
    const Case cases[] = {
        {"no stick", false, false, false},
        {"a picture cannot be copied", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds the stick directory and removes the insertion file, so nothing
        // carries over from the last case.
        fs::remove_all(Stick());
        fs::remove(dir_ / "dev/sim/usb_in");
        fs::create_directories(Stick());
        if (c.stick) {
            InsertStick();
        }
        Quiet([] { InitializeRecord(); });
        // The records kept from the first case are reused, so only one record with pictures and
        // one without are ever added.
        if (Count() == 0) {
            Append(Tagged(1), true);
            Append(Tagged(2), false);
        }
        // Slot 1's X picture is removed and is rewritten unless the case needs it missing.
        fs::remove(ImageFile('X', 1));
        if (!c.pictureLost) {
            std::ofstream(ImageFile('X', 1)) << "X";
        }
        const StickRun run = Export();
        EXPECT_FALSE(run.ok);
        EXPECT_TRUE(run.tmpRestored);
        EXPECT_TRUE(run.mediaFree);
        // Without a stick nothing is written. A missing picture still leaves Record.txt on the
        // stick, yet the export reports failure, and /tmp and /media are restored in both cases.
        EXPECT_EQ(fs::exists(Exported("Record.txt")), c.written);
    }
}

// The walk of the record file agrees with the store's numbering.
TEST_F(StorageTest, RecordSlotsInOneWalk)
{
    for (uint8_t tag = 1; tag <= 6; ++tag) {
        Append(Tagged(tag));
    }
    Quiet([] { ASSERT_EQ(EraseRecord(2, 3), 0); });   // tags 1, 5, 6 remain
    // Landing in a freed slot, the slot order no longer follows the record order, which is what
    // the walk must agree with.
    Append(Tagged(7));                                  // into the lowest free slot
    std::vector<uint16_t> slots;
    ASSERT_TRUE(WalkRecordSlots(Count(), slots));
    ASSERT_EQ(slots.size(), 4u);
    for (uint16_t n = 1; n <= 4; ++n) {
        EXPECT_EQ(slots[n - 1], TransRecordIndex(n)) << n;
    }
    // Asking for more records than exist makes the walk fail.
    EXPECT_FALSE(WalkRecordSlots(Count() + 1, slots));
}

}  // namespace
}  // namespace screentest
