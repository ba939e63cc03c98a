// Operations that change every table at once: the EEPROM format of the factory
// menu, the factory reset and the restore of the settings file, under a page that
// does not keep its data and under a power cut at each write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/fileio.h"
#include "store/appparameter.h"
#include "store/crc32.h"
#include "store/dataobtain.h"
#include "store/paratables.h"
#include "tests/store/store_board.h"

namespace {

using storetest::Quiet;

// The content bytes of every table the device uses: the live UserInfo and pages
// 18 on of the part in force, as RAM holds them.
std::vector<uint8_t> Shown()
{
    std::vector<uint8_t> t(OnlineModule[kOnlineUserInfo], OnlineModule[kOnlineUserInfo] + kPageDataBytes);
    for (int p = 0; p < kPartPages - ParPage::FactSys; ++p) {
        const uint8_t* page = OnlineModule[kOnlineFactory] + p * kE2promPageSize;
        t.insert(t.end(), page, page + kPageDataBytes);
    }
    return t;
}

// Where two table sets first differ, for the failure message.
std::string FirstDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i]) continue;
        const size_t table = i / kPageDataBytes;
        return " (table page " + std::to_string(table == 0 ? 0 : table + ParPage::FactSys - 1) + ", byte " +
               std::to_string(i % kPageDataBytes) + ")";
    }
    return "";
}

MachinePar LiveMachine()
{
    MachinePar m;
    GetTable_MachinePar(&m);
    return m;
}

class StoreWholeTables : public ::testing::Test {
protected:
    // The program starts again on a chip that holds `image`.
    void StartOn(const std::vector<uint8_t>& image)
    {
        Quiet([&] { board.Stop(); });
        board.eeprom->set_contents(image);
        Quiet([&] { board.Start(); });
    }

    // Runs `op` on a start from `image` with the power cut after write `n` (every other
    // cut tears its page). False when the operation ended before the cut: it must be told
    // done. Otherwise *ret is what it told, and one told failed shows the tables `old`.
    template <class Op>
    bool RunCutAfter(int n, const std::vector<uint8_t>& image, const std::vector<uint8_t>& old, Op op, int* ret)
    {
        Quiet([&] { board.Stop(); });
        board.eeprom->restore_power();
        StartOn(image);
        board.eeprom->cut_power_after(n, n % 2 == 1);
        *ret = Quiet(op);
        if (!board.eeprom->power_cut()) {
            EXPECT_EQ(*ret, 0);
            return false;
        }
        if (*ret != 0) {
            EXPECT_TRUE(Shown() == old) << "the device shows other tables";
        }
        return true;
    }

    void SetUp() override
    {
        // The machine's tables, the default file and a settings file all differ.
        board.WriteDefaultPar(0);
        board.PlaceImage(*storetest::MakeImage(2));
        ASSERT_EQ(Quiet([&] { return board.Start(); }), 0);
        ASSERT_EQ(Quiet([] { return SaveDefaultParameter(); }), 0);
        board.Stop();
        board.PlaceImage(*storetest::MakeImage(1));
        ASSERT_EQ(Quiet([&] { return board.Start(); }), 0);
        before = Shown();
    }

    // Two starts with the chip answering; each must find `expected`.
    void ExpectTwoStartsFind(const std::vector<uint8_t>& expected, const char* what)
    {
        for (int start = 1; start <= 2; ++start) {
            Quiet([&] { board.Restart(); });
            ASSERT_TRUE(EepromInForce()) << "start " << start << ": settings memory unusable";
            const std::vector<uint8_t> now = Shown();
            EXPECT_TRUE(now == expected) << "start " << start << " does not find " << what << FirstDiff(now, expected);
        }
    }

    storetest::StoreBoard board;
    std::vector<uint8_t> before;   // the tables after SetUp's start
};

struct WholeOperation {
    const char* name;
    int (*run)();
};

constexpr WholeOperation kWholeOperations[] = {
    {"factory reset", FormatDefaultParameter},
    {"factory reset after an update", FormatDefaultParameterEX},
    {"settings restore", RestoreDefaultParameter},
};

// A page that keeps its data where the format erases: the format is done, and the next
// start formats the EEPROM as new (the part in force, where the other one does not keep
// data).
TEST_F(StoreWholeTables, FormatTellsAPageThatKeepsItsData)
{
    // What the starts after the format find.
    enum class After { Before, Formatted };
    struct Case {
        const char* name;
        int worn;   // absolute page
        int told;
        After after;
    };
    const Case cases[] = {
        // A page that keeps data in the part not in force: the part in force is formatted.
        {"machine page of the part not in force", E2pPage::Part1 + ParPage::Machine, 0, After::Formatted},
        // The unused pages hold nothing: one that keeps data is no fault.
        {"an unused page", E2pPage::Unused + 2, 0, After::Formatted},
        // Past the step that gives up the tables in force, the format has taken effect:
        // the next start formats the part the module info names and reads it back.
        {"splice mode of the part in force", ParPage::SpliceMode + 9, 0, After::Formatted},
        // A module info copy that does not keep data is left out: the others decide,
        // and the old module info the worn copy still holds is never taken.
        {"module info copy 0", E2pPage::Module, 0, After::Formatted},
        {"module info copy 3", E2pPage::Module + 3, 0, After::Formatted},
    };
    const std::vector<uint8_t> baseline = board.eeprom->contents();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartOn(baseline);
        // A worn page keeps what it holds: an erased one would read erased still.
        const auto held = board.eeprom->page(c.worn);
        if (std::all_of(held.begin(), held.end(), [](uint8_t b) { return b == 0xFF; })) {
            const std::vector<uint8_t> stale = storetest::PatternPage(ParPage::Machine, 7);
            board.eeprom->set_page(c.worn, stale.data());
        }
        board.eeprom->set_worn(c.worn, true);
        EXPECT_EQ(Quiet([] { return FormatE2prom(); }), c.told);
        if (c.after == After::Before) {
            ExpectTwoStartsFind(before, "the tables before the format");
        } else if (c.after == After::Formatted) {
            // The next start formats the EEPROM as new, and the one after finds what it
            // formatted.
            Quiet([&] { board.Restart(); });
            ASSERT_TRUE(EepromInForce()) << "settings memory unusable";
            EXPECT_FALSE(Shown() == before) << "the format kept the tables";
            ExpectTwoStartsFind(Shown(), "what the first start formatted");
        }
        board.eeprom->set_worn(c.worn, false);
    }
}

// A journal slot retired as worn, whose copy still reads whole, stays retired
// through a format: the tables the format gives are what both starts after it find.
TEST_F(StoreWholeTables, AWornJournalSlotStaysRetiredThroughAFormat)
{
    struct Case {
        const char* name;
        std::function<int()> format;   // the start after it formats the EEPROM as new
    };
    const Case cases[] = {
        {"Format EEPROM", [] { return Quiet([] { return FormatE2prom(); }); }},
        {"the part in force found erased",
         [&] {
             Quiet([&] { board.Stop(); });
             const std::vector<uint8_t> erased(kE2promPageSize, 0xFF);
             for (int p = 0; p < kPartPages; ++p) board.eeprom->set_page(p, erased.data());
             return 0;
         }},
    };
    const std::vector<uint8_t> baseline = board.eeprom->contents();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartOn(baseline);
        // A machine table save whose target gets no answer stays in its journal slot;
        // the slot wears, so the start that completes the save retires it whole.
        const int slot = BufferID;
        MachinePar m = LiveMachine();
        m.lPassword = 0x5151;
        board.eeprom->cut_power_after(2);
        EXPECT_EQ(Quiet([&] { return SetTable_MachineParEx(&m); }), 0);
        for (int half = 0; half < 2; ++half) board.eeprom->set_worn(E2pPage::Buffer + 2 * slot + half, true);
        Quiet([&] { board.Restart(); });
        ASSERT_EQ(LiveMachine().lPassword, 0x5151);
        ASSERT_TRUE(pValidModuleInfo->BufferErr & (1U << slot)) << "the slot was not retired";

        ASSERT_EQ(c.format(), 0);
        Quiet([&] { board.Restart(); });
        ASSERT_TRUE(EepromInForce());
        EXPECT_NE(LiveMachine().lPassword, 0x5151) << "the format kept the machine table";
        EXPECT_TRUE(pValidModuleInfo->BufferErr & (1U << slot)) << "the format forgot the worn slot";
        ExpectTwoStartsFind(Shown(), "what the format gave");
        for (int half = 0; half < 2; ++half) board.eeprom->set_worn(E2pPage::Buffer + 2 * slot + half, false);
    }
}

// A page that does not keep its data in a reset or restore: told failed, every
// table stays as before, in RAM and after two starts; where only one part has the
// worn page, the operation is done in the other part or, that failing, in place.
TEST_F(StoreWholeTables, AResetOrRestoreIsWholeOrNothingWithAWornPage)
{
    struct Case {
        const char* name;
        std::vector<int> worn;   // absolute pages
        bool done;
    };
    const Case cases[] = {
        {"machine page worn in both parts", {ParPage::Machine, E2pPage::Part1 + ParPage::Machine}, false},
        {"last heater mode worn in both parts",
         {kPartPages - 1, E2pPage::Part1 + kPartPages - 1},
         false},
        {"machine page worn in the part in force", {ParPage::Machine}, true},
        // A module info copy that does not keep data is left out; the others make the
        // part switch, and no start takes the old module info the worn copy still holds.
        {"module info copy 0 worn", {E2pPage::Module}, true},
        {"module info copy 1 worn", {E2pPage::Module + 1}, true},
        // A part worn out leaves no second copy: the tables are written in place.
        {"machine page worn in the part not in force", {E2pPage::Part1 + ParPage::Machine}, true},
    };
    const std::vector<uint8_t> baseline = board.eeprom->contents();
    for (const WholeOperation& op : kWholeOperations) {
        // The tables the operation gives, from a run without a fault.
        StartOn(baseline);
        ASSERT_EQ(Quiet(op.run), 0) << op.name;
        Quiet([&] { board.Restart(); });
        const std::vector<uint8_t> after = Shown();
        ASSERT_FALSE(after == before) << op.name << " changes nothing";
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << op.name << ", " << c.name);
            StartOn(baseline);
            for (int p : c.worn) board.eeprom->set_worn(p, true);
            const int ret = Quiet(op.run);
            EXPECT_EQ(ret == 0, c.done) << "result " << ret;
            if (ret != 0) {
                EXPECT_TRUE(Shown() == before) << "the device shows other tables";
            }
            ExpectTwoStartsFind(c.done ? after : before, c.done ? "the new tables" : "the tables before");
            for (int p : c.worn) board.eeprom->set_worn(p, false);
        }
        // After the tables moved, a page that wears in the part now in force still
        // moves them once more.
        SCOPED_TRACE(testing::Message() << op.name << ", then a page wears");
        StartOn(baseline);
        ASSERT_EQ(Quiet(op.run), 0);
        const int worn = ActivePage(ParPage::SpliceMode + 5);
        board.eeprom->set_worn(worn, true);
        APPSPLICE mode;
        ASSERT_EQ(ReadMode_Splice(6, &mode), 0);
        mode.bTargetLoss = static_cast<uint8_t>(mode.bTargetLoss + 1);
        EXPECT_EQ(Quiet([&] { return WriteMode_Splice(6, &mode); }), 0);
        for (int start = 1; start <= 2; ++start) {
            Quiet([&] { board.Restart(); });
            APPSPLICE back;
            ASSERT_EQ(ReadMode_Splice(6, &back), 0);
            EXPECT_EQ(+back.bTargetLoss, +mode.bTargetLoss) << "start " << start;
        }
        board.eeprom->set_worn(worn, false);
    }
}

// The power fails after each write of a factory reset in turn: both starts after it
// find the old tables or the new ones whole, the new ones exactly when the reset
// was told done.
TEST_F(StoreWholeTables, AResetCutAtEachWriteLeavesOldOrNewTables)
{
    const std::vector<uint8_t> baseline = board.eeprom->contents();
    ASSERT_EQ(Quiet([] { return FormatDefaultParameter(); }), 0);
    Quiet([&] { board.Restart(); });
    const std::vector<uint8_t> after = Shown();
    int cuts = 0;
    for (int n = 0;; ++n, ++cuts) {
        SCOPED_TRACE(testing::Message() << "cut after write " << n);
        int ret = 0;
        if (!RunCutAfter(n, baseline, before, [] { return FormatDefaultParameter(); }, &ret)) break;
        ExpectTwoStartsFind(ret == 0 ? after : before, ret == 0 ? "the new tables" : "the old tables");
        if (HasFailure()) break;
    }
    std::printf("cut points tried: %d\n", cuts);
}

// A reset or restore on a device whose tables have moved to part 1 after a page of
// part 0 wore: the tables are written over the part in force. The power fails after
// a write in turn (every eleventh, and the start after each cut is cut too, after a few
// writes of its own): both starts after it find the old tables or the new ones whole,
// the new ones exactly when the operation was told done.
TEST_F(StoreWholeTables, AResetOnMovedTablesCutAtEachWriteLeavesOldOrNew)
{
    constexpr int kStride = 11;
    Quiet([&] { board.Stop(); });
    board.PlaceImage(*storetest::MakeImage(1), 1);
    board.eeprom->set_worn(ParPage::SpliceMode + 20, true);   // of part 0
    const std::vector<uint8_t> baseline = board.eeprom->contents();
    for (const WholeOperation& op : {kWholeOperations[0], kWholeOperations[2]}) {
        board.eeprom->restore_power();   // the cut armed for the last write tried is not met
        StartOn(baseline);
        const std::vector<uint8_t> old = Shown();
        ASSERT_EQ(Quiet(op.run), 0) << op.name;
        Quiet([&] { board.Restart(); });
        ASSERT_EQ(ActivePart(), 1) << op.name;
        const std::vector<uint8_t> after = Shown();
        ASSERT_FALSE(after == old) << op.name << " changes nothing";
        for (int n = 0;; n += kStride) {
            SCOPED_TRACE(testing::Message() << op.name << ", cut after write " << n);
            int ret = 0;
            if (!RunCutAfter(n, baseline, old, op.run, &ret)) break;
            // A start that finishes what the cut left is cut in turn.
            Quiet([&] { board.Stop(); });
            board.eeprom->restore_power();
            board.eeprom->cut_power_after(n % 40);
            Quiet([&] { board.Start(); });
            ExpectTwoStartsFind(ret == 0 ? after : old, ret == 0 ? "the new tables" : "the old tables");
            if (HasFailure()) break;
        }
    }
}

// A reset or restore whose module info switch gets no answer at three accesses in a
// row, from each access of the switch on: the device goes on with the part the next
// start takes, and a save told done after it is what both starts find.
TEST_F(StoreWholeTables, TheRunTakesThePartTheNextStartTakes)
{
    const std::vector<uint8_t> baseline = board.eeprom->contents();
    for (const WholeOperation& op : {kWholeOperations[0], kWholeOperations[2]}) {
        StartOn(baseline);
        board.eeprom->clear_planned();
        ASSERT_EQ(Quiet(op.run), 0) << op.name;
        const std::vector<sim::I2cEeprom::Access> dry = board.eeprom->access_log();
        Quiet([&] { board.Restart(); });
        const std::vector<uint8_t> after = Shown();
        uint64_t first = 0;
        while (first < dry.size() && dry[first].page != E2pPage::Module) ++first;
        ASSERT_LT(first, dry.size()) << op.name << " writes no module info";
        for (uint64_t k = first; k < first + 2 * E2pPage::ModuleCopies; ++k) {
            SCOPED_TRACE(testing::Message() << op.name << ", no answer from access " << k);
            StartOn(baseline);
            board.eeprom->clear_planned();
            for (uint64_t a = k; a < k + 3; ++a) board.eeprom->plan_fault(a, sim::I2cEeprom::Fault::NoAnswer);
            const int ret = Quiet(op.run);
            board.eeprom->clear_planned();
            if (ret != 0) {
                EXPECT_TRUE(Shown() == before) << "told failed, but the device shows other tables";
            }
            HeaterModeRecord heater;
            ASSERT_EQ(ReadMode_Heater(3, &heater), 0);
            heater.wHeatTime = static_cast<uint16_t>(heater.wHeatTime + 1);
            EXPECT_EQ(Quiet([&] { return WriteMode_Heater(3, &heater); }), 0);
            // The tables the operation was told to leave, with the heater mode saved.
            std::vector<uint8_t> expected = ret == 0 ? after : before;
            std::memcpy(expected.data() + (ParPage::HeaterMode + 2 - ParPage::FactSys + 1) * kPageDataBytes, &heater,
                        kPageDataBytes);
            ExpectTwoStartsFind(expected, "what the device was told");
        }
    }
}

// A device whose tables moved to part 1 after a page of part 0 wore, by a save over
// that page; with `giveUp`, a page of part 1 wears too and a save over it is given up.
// The chip then holds what the store left.
void WearAndMove(storetest::StoreBoard& board, bool giveUp)
{
    const auto saveOn = [&](int absolutePage, uint8_t mode, int told) {
        board.eeprom->set_worn(absolutePage, true);
        APPSPLICE m;
        ASSERT_EQ(ReadMode_Splice(mode, &m), 0);
        m.bTargetLoss = static_cast<uint8_t>(m.bTargetLoss + 3);
        ASSERT_EQ(Quiet([&] { return WriteMode_Splice(mode, &m); }), told);
    };
    saveOn(ParPage::SpliceMode + 5, 6, 0);
    ASSERT_EQ(ActivePart(), 1);
    if (giveUp) saveOn(E2pPage::Part1 + ParPage::SpliceMode + 9, 10, -1);
}

// Format EEPROM on a device whose part 0 does not keep data, and on one that has
// given up a page of part 1 as well: done; the next start formats the part in force
// (the defaults, the worn pages as they hold), the tables stay in part 1 for good, and
// both starts find what the format gave.
TEST_F(StoreWholeTables, FormatOnAMovedDeviceFormatsThePartInForce)
{
    // What a format gives: the tables of a new device.
    Quiet([&] { board.Stop(); });
    const std::vector<uint8_t> baseline = board.eeprom->contents();
    board.eeprom->erase();
    Quiet([&] { board.Start(); });
    const std::vector<uint8_t> formatted = Shown();
    for (const bool giveUp : {false, true}) {
        SCOPED_TRACE(giveUp ? "a page of part 1 given up" : "moved");
        board.eeprom->clear_faults();
        StartOn(baseline);
        WearAndMove(board, giveUp);
        if (HasFatalFailure()) return;
        const std::vector<uint8_t> moved = Shown();
        for (int attempt = 1; attempt <= 2; ++attempt) {
            EXPECT_EQ(Quiet([] { return FormatE2prom(); }), 0) << "format " << attempt;
            Quiet([&] { board.Restart(); });
            ASSERT_TRUE(EepromInForce()) << "settings memory unusable";
            EXPECT_EQ(ActivePart(), 1);
            EXPECT_NE(pValidModuleInfo->SysParErr, 0) << "the format forgot that part 0 does not keep data";
            std::vector<uint8_t> expected = formatted;
            if (giveUp) {
                // The given-up page keeps what it holds.
                const size_t at = (ParPage::SpliceMode + 9 - ParPage::FactSys + 1) * kPageDataBytes;
                std::copy_n(moved.begin() + static_cast<long>(at), kPageDataBytes, expected.begin() + static_cast<long>(at));
            }
            const std::vector<uint8_t> now = Shown();
            EXPECT_TRUE(now == expected) << "the format did not give the defaults" << FirstDiff(now, expected);
            ExpectTwoStartsFind(now, "what the format gave");
        }
    }
}

// Every module info copy worn: saves need no module info write, and neither does a
// reset or restore written over the part in force. Each is done, and both starts find it.
TEST_F(StoreWholeTables, AResetOrRestoreWithEveryModuleCopyWornIsWrittenInPlace)
{
    const std::vector<uint8_t> baseline = board.eeprom->contents();
    for (const WholeOperation& op : kWholeOperations) {
        SCOPED_TRACE(op.name);
        board.eeprom->clear_faults();
        StartOn(baseline);
        ASSERT_EQ(Quiet(op.run), 0);
        const std::vector<uint8_t> shownAfter = Shown();   // as the run shows them
        Quiet([&] { board.Restart(); });
        const std::vector<uint8_t> after = Shown();
        StartOn(baseline);
        for (int n = 0; n < E2pPage::ModuleCopies; ++n) board.eeprom->set_worn(E2pPage::Module + n, true);
        EXPECT_EQ(Quiet(op.run), 0);
        EXPECT_TRUE(Shown() == shownAfter) << "the device does not show the new tables" << FirstDiff(Shown(), shownAfter);
        ExpectTwoStartsFind(after, "the new tables");
    }
}

// The file system fails at the change file of a reset written over the part in force
// (tables moved to part 1), the chip giving no answer at one page write of it: a reset
// told failed leaves the old tables, one told done the new ones, in RAM and at both
// starts, whatever the file system does; a save told done after it is found by both
// starts; and every start goes on with the tables.
TEST_F(StoreWholeTables, AChangeFileThatCannotBeWrittenKeepsRamChipAndStartsAgreed)
{
    Quiet([&] { board.Stop(); });
    board.PlaceImage(*storetest::MakeImage(1));
    Quiet([&] { board.Start(); });
    WearAndMove(board, false);
    if (HasFatalFailure()) return;
    Quiet([&] { board.Restart(); });
    const std::vector<uint8_t> baseline = board.eeprom->contents();
    const std::vector<uint8_t> old = Shown();
    // The reset's accesses without a fault, and the tables it gives.
    board.eeprom->clear_planned();
    ASSERT_EQ(Quiet([] { return FormatDefaultParameter(); }), 0);
    const std::vector<sim::I2cEeprom::Access> dry = board.eeprom->access_log();
    const std::vector<uint8_t> shownAfter = Shown();   // as the run shows them
    Quiet([&] { board.Restart(); });
    const std::vector<uint8_t> after = Shown();
    ASSERT_FALSE(after == old);
    // The in-place writes: those to part 1, in force.
    std::vector<uint64_t> inPlace;
    for (uint64_t a = 0; a < dry.size(); ++a)
        if (dry[a].write && dry[a].page >= E2pPage::Part1 && dry[a].page < 2 * kPartPages) inPlace.push_back(a);
    ASSERT_GT(inPlace.size(), 20U);

    const std::string file = board.Path(kTablesChangeFile);
    struct Case {
        const char* name;
        int replaces;   // writes of the change file that land (-1: every one)
        int removes;    // removals that land
        int noAnswerAt; // index in the in-place writes of the one that gets no answer (-1: none)
    };
    const Case cases[] = {
        {"not written", 0, -1, -1},
        {"not rewritten, then no answer", 1, -1, 10},
        {"not rewritten nor removed, then no answer", 1, 0, 10},
        {"not removed", -1, 0, -1},
        {"not removed, then no answer", -1, 0, 10},
        {"neither rewritten nor removed", 1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::clear_file_faults();
        board.eeprom->restore_power();
        StartOn(baseline);
        if (c.replaces >= 0) plat::set_file_fault(file, plat::FileOp::Replace, c.replaces);
        if (c.removes >= 0) plat::set_file_fault(file, plat::FileOp::Remove, c.removes);
        board.eeprom->clear_planned();
        if (c.noAnswerAt >= 0) board.eeprom->plan_fault(inPlace[static_cast<size_t>(c.noAnswerAt)], sim::I2cEeprom::Fault::NoAnswer);
        const int ret = Quiet([] { return FormatDefaultParameter(); });
        board.eeprom->clear_planned();
        EXPECT_TRUE(Shown() == (ret == 0 ? shownAfter : old))
            << "told " << ret << ", but the device shows other tables" << FirstDiff(Shown(), ret == 0 ? shownAfter : old);
        std::vector<uint8_t> expected = ret == 0 ? after : old;
        // A save after it, told as the starts find it.
        HeaterModeRecord heater;
        ASSERT_EQ(ReadMode_Heater(3, &heater), 0);
        heater.wHeatTime = static_cast<uint16_t>(heater.wHeatTime + 1);
        if (Quiet([&] { return WriteMode_Heater(3, &heater); }) == 0) {
            std::memcpy(expected.data() + (ParPage::HeaterMode + 2 - ParPage::FactSys + 1) * kPageDataBytes, &heater,
                        kPageDataBytes);
        }
        // The file system fails at the starts as well, and then no more. A start that
        // cannot remove the file saves nothing, its switching off of the WLAN included.
        for (int start = 1; start <= 3; ++start) {
            if (start == 3) plat::clear_file_faults();
            Quiet([&] { board.Restart(); });
            ASSERT_TRUE(EepromInForce()) << "start " << start << ": settings memory unusable";
            std::vector<uint8_t> now = Shown();
            std::vector<uint8_t> want = expected;
            if (start < 3) now[offsetof(UserInfo, bOpenWlan)] = want[offsetof(UserInfo, bOpenWlan)] = 0;
            EXPECT_TRUE(now == want) << "start " << start << " after told " << ret << FirstDiff(now, want);
        }
        EXPECT_FALSE(board.Exists(kTablesChangeFile)) << "the change file stays";
    }
    plat::clear_file_faults();
}

}  // namespace
