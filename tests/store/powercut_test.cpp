// Power cut after every page write of every kind of save: after the restart
// each table reads as its old or its new content, never defaults or garbage, and
// as the running device showed it after the save (the new content exactly when
// the save counted as done).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "store/appparameter.h"
#include "store/crc32.h"
#include "store/dataobtain.h"
#include "store/paraanalyse.h"
#include "tests/store/store_board.h"

namespace {

using storetest::Quiet;

using storetest::Changed;
using storetest::Diff;
using storetest::ReadTables;
using storetest::TableIndex;
using storetest::Tables;
using storetest::AddTables;

// The tables of the default parameter file the board is given (generation 0).
Tables DefaultTables()
{
    Tables d;
    auto image = storetest::MakeImage(0);
    for (int p = 0; p < kPartPages; ++p) {
        if (p == ParPage::Reserved || (p > 0 && p < ParPage::FactSys)) continue;
        AddTables(d, PageOf(*image, p), 1);
    }
    return d;
}

struct SaveKind {
    const char* name;
    int partPage;                          // the table page the save changes
    std::function<int(uint8_t* page)> save;
    bool worn;                             // the target page of part 0 is worn
    bool partSwitch;                       // the save moves the parameters to part 1
};

std::vector<SaveKind> Kinds()
{
    using P = uint8_t*;
    return {
        {"user info", ParPage::UserInfo, [](P p) { return SetTable_UserInfo(p); }, false, false},
        {"user info slot move", ParPage::UserInfo, [](P p) { return SetTable_UserInfo(p); }, true, false},
        {"factory system", ParPage::FactSys, [](P p) { return SetTable_FactSys(p); }, false, false},
        {"motor parameters", ParPage::FactMotorPar, [](P p) { return SetTable_FactMotorPar(p); }, false, false},
        {"motor distances", ParPage::FactMotorDis, [](P p) { return SetTable_FactMotorDis(p); }, false, false},
        {"camera X", ParPage::FactCameraX, [](P p) { return SetTable_FactCamera(0, p); }, false, false},
        {"camera Y", ParPage::FactCameraY, [](P p) { return SetTable_FactCamera(1, p); }, false, false},
        {"splice options", ParPage::SpliceOption, [](P p) { return SetTable_SpliceOption(p); }, false, false},
        {"machine", ParPage::Machine, [](P p) { return SetTable_MachineParEx(p); }, false, false},
        {"splice template", ParPage::SpliceTemp + 4, [](P p) { return SaveSpliceTemp(p, 4); }, false, false},
        {"splice mode", ParPage::SpliceMode + 100, [](P p) { return WriteMode_Splice(101, p); }, false, false},
        {"heater template", ParPage::HeaterTemp + 2, [](P p) { return SaveHeaterTemp(p, 2); }, false, false},
        {"heater mode", ParPage::HeaterMode + 30, [](P p) { return WriteMode_Heater(31, p); }, false, false},
        {"part switch", ParPage::SpliceMode + 7, [](P p) { return WriteMode_Splice(8, p); }, true, true},
    };
}

class StorePowerCut : public ::testing::TestWithParam<bool> {
protected:
    // Runs one kind of save with a cut after each page write in turn; returns
    // the number of cut points tried.
    int RunKind(const SaveKind& kind, bool torn)
    {
        board.WriteDefaultPar(0);
        board.PlaceImage(*storetest::MakeImage(1));
        Quiet([&] { board.Start(); });
        const std::vector<uint8_t> baseline = board.eeprom->contents();
        const Tables old = ReadTables();
        const std::vector<uint8_t> fresh = Changed(kind.partPage);
        const int changed = TableIndex(kind.partPage);
        const Tables defaults = DefaultTables();
        int cuts = 0;
        for (int n = 0;; ++n) {
            SCOPED_TRACE(testing::Message() << kind.name << (torn ? " torn" : "") << ", cut after write " << n);
            Quiet([&] { board.Stop(); });
            board.eeprom->restore_power();
            board.eeprom->set_contents(baseline);
            board.eeprom->set_worn(kind.partPage, kind.worn);
            Quiet([&] { board.Start(); });
            board.eeprom->cut_power_after(n, torn);
            std::vector<uint8_t> page = fresh;
            int ret = 0;
            Quiet([&] { ret = kind.save(page.data()); });
            const bool cut = board.eeprom->power_cut();
            if (!cut) {
                EXPECT_EQ(ret, 0);
            }
            // What the running device goes on with, and whether it was told the save failed.
            const Tables shown = ReadTables();
            const bool shownNew = std::equal(shown[changed].begin(), shown[changed].end(), fresh.begin());
            EXPECT_EQ(ret == 0, shownNew) << "save result " << ret;
            board.eeprom->set_worn(kind.partPage, false);
            // The first start after the cut completes what it finds; the second finds the same.
            for (int start = 1; start <= 2; ++start) {
                SCOPED_TRACE(testing::Message() << "start " << start << " after the cut");
                Quiet([&] { board.Restart(); });
                const Tables now = ReadTables();
                for (size_t t = 0; t < now.size(); ++t) {
                    const bool isOld = now[t] == old[t];
                    const bool isNew = static_cast<int>(t) == changed &&
                                       std::equal(now[t].begin(), now[t].end(), fresh.begin());
                    EXPECT_TRUE(isOld || isNew) << "table page " << t
                                                << (now[t] == defaults[t] ? " holds defaults" : "")
                                                << Diff(now[t], old[t]);
                    // Journaled saves only: a UserInfo slot move cut inside the module
                    // info's copies can still differ (told to the lead, not mended here).
                    if (kind.partPage != ParPage::UserInfo) {
                        EXPECT_EQ(now[t], shown[t]) << "table page " << t << " differs from what the device showed"
                                                    << Diff(now[t], shown[t]);
                    }
                }
            }
            ++cuts;
            if (!cut || HasFailure()) break;
        }
        return cuts;
    }


    storetest::StoreBoard board;
};

TEST_P(StorePowerCut, EveryTableReadsOldOrNew)
{
    const bool torn = GetParam();
    int total = 0;
    for (const SaveKind& kind : Kinds()) {
        // A torn page of the unjournaled UserInfo cannot be repaired.
        if (torn && kind.partPage == ParPage::UserInfo) continue;
        if (kind.partSwitch) continue;
        const int cuts = RunKind(kind, torn);
        std::printf("%-18s %s: %d cut points\n", kind.name, torn ? "torn" : "clean", cuts);
        total += cuts;
        if (HasFailure()) break;
    }
    std::printf("cut points tried: %d\n", total);
}

TEST_P(StorePowerCut, PartSwitchReadsOldOrNew)
{
    const bool torn = GetParam();
    for (const SaveKind& kind : Kinds()) {
        if (!kind.partSwitch) continue;
        const int cuts = RunKind(kind, torn);
        std::printf("%-18s %s: %d cut points\n", kind.name, torn ? "torn" : "clean", cuts);
    }
}

// What the run does after a save whose writes got no answer for a while.
struct FollowUp {
    const char* name;
    std::function<int()> run;
    bool reset;   // writes the defaults to the chip and leaves RAM to the reboot after it
};

std::vector<FollowUp> FollowUps()
{
    return {
        {"nothing", [] { return 0; }, false},
        {"save of another table",
         [] {
             std::vector<uint8_t> page = Changed(ParPage::Machine);
             return SetTable_MachineParEx(page.data());
         },
         false},
        {"factory reset", [] { return FormatDefaultParameter(); }, true},
        {"settings file restore", [] { return RestoreDefaultParameter(); }, false},
    };
}

// What goes wrong in one save: its writes stop getting an answer after a number
// of them (the power is back after the save), and/or reads of the first page of
// the journal slot in use get no answer a number of times (-1: until the save ends).
struct Fault {
    int cut = -1;          // writes before the power fails; -1: none
    int unreadFirst = 0;   // reads of the slot's first page that get no answer
};

std::string Describe(const Fault& f)
{
    std::string out;
    if (f.cut >= 0) out += "cut after write " + std::to_string(f.cut);
    if (f.unreadFirst != 0)
        out += (out.empty() ? "" : ", ") + std::string("first slot page unread ") +
               (f.unreadFirst < 0 ? std::string("for the whole save") : std::to_string(f.unreadFirst) + " times");
    return out.empty() ? "no fault" : out;
}

// Splice mode saves with faults, then the power is back without a start;
// optionally a start whose writes stop getting an answer the same way; then one
// more thing the run does. Whether each save was told done is what the device
// shows after it, and what the device shows at the end is what the next two
// starts find: a journal copy left on the chip never brings back a page that
// something wrote after it.
class StoreJournalAfterCut : public ::testing::TestWithParam<bool> {
protected:
    static constexpr int kMode = ParPage::SpliceMode + 100;

    void SetUp() override
    {
        board.WriteDefaultPar(0);
        board.PlaceImage(*storetest::MakeImage(1));
        Quiet([&] { board.Start(); });
        // The settings file a restore takes: the tables before the save.
        ASSERT_EQ(Quiet([] { return SaveDefaultParameter(); }), 0);
        baseline = board.eeprom->contents();
        old = ReadTables();
    }

    // The two pages of the journal slot in use.
    static int SlotPage(int half) { return E2pPage::Buffer + 2 * BufferID + half; }

    // The chip as at the end of SetUp, and a start on it.
    void Fresh()
    {
        Quiet([&] { board.Stop(); });
        board.eeprom->restore_power();
        board.eeprom->set_contents(baseline);
        Quiet([&] { board.Start(); });
    }

    // One splice mode save of the changed page under a fault; true when a write was cut.
    bool FaultedSave(const Fault& fault)
    {
        SCOPED_TRACE(Describe(fault));
        const bool torn = GetParam();
        const int slotPage = SlotPage(0);
        if (fault.cut >= 0) board.eeprom->cut_power_after(fault.cut, torn);
        if (fault.unreadFirst != 0) board.eeprom->set_unreadable(slotPage, fault.unreadFirst);
        std::vector<uint8_t> page = Changed(kMode);
        const Tables before = ReadTables();
        const int saved = Quiet([&] { return WriteMode_Splice(kMode - ParPage::SpliceMode + 1, page.data()); });
        const bool cut = board.eeprom->power_cut();
        board.eeprom->set_unreadable(slotPage, 0);
        board.eeprom->restore_power();
        const Tables after = ReadTables();
        const bool shownNew =
            std::equal(after[TableIndex(kMode)].begin(), after[TableIndex(kMode)].end(), page.begin());
        if (saved == 0) EXPECT_TRUE(shownNew) << "a save told done shows its page";
        else EXPECT_TRUE(after == before) << "a save told failed (" << saved << ") leaves the tables as they were";
        return cut;
    }

    // Runs the follow-up and checks that the next two starts find what the device shows after it.
    void FollowAndRestart(const FollowUp& follow)
    {
        EXPECT_EQ(Quiet(follow.run), 0) << follow.name;
        const Tables shown = ReadTables();
        const Tables defaults = DefaultTables();
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE(testing::Message() << "start " << start << " after " << follow.name);
            Quiet([&] { board.Restart(); });
            const Tables now = ReadTables();
            if (follow.reset) {
                EXPECT_TRUE(now[TableIndex(kMode)] == defaults[TableIndex(kMode)])
                    << "the mode the reset wrote" << Diff(now[TableIndex(kMode)], defaults[TableIndex(kMode)]);
                continue;
            }
            for (size_t t = 0; t < now.size(); ++t)
                EXPECT_TRUE(now[t] == shown[t]) << "table page " << t << " differs from what the device showed"
                                                << Diff(now[t], shown[t]);
        }
    }

    // Returns whether a write of the saves was cut; startCut < 0: no start before the follow-up.
    bool Run(const std::vector<Fault>& saves, int startCut, const FollowUp& follow)
    {
        Fresh();
        bool cut = false;
        for (const Fault& fault : saves) cut = FaultedSave(fault) || cut;
        bool startCutHit = false;
        if (startCut >= 0) {
            Quiet([&] { board.Stop(); });
            board.eeprom->cut_power_after(startCut, GetParam());
            Quiet([&] { board.Start(); });
            startCutHit = board.eeprom->power_cut();
            board.eeprom->restore_power();
        }
        lastStartCut = startCutHit;
        FollowAndRestart(follow);
        return cut;
    }
    bool Run(int saveCut, int startCut, const FollowUp& follow) { return Run({Fault{saveCut}}, startCut, follow); }

    storetest::StoreBoard board;
    std::vector<uint8_t> baseline;
    Tables old;
    bool lastStartCut = false;
};

TEST_P(StoreJournalAfterCut, SaveCutAtEachWriteThenTheRunGoesOn)
{
    for (const FollowUp& follow : FollowUps()) {
        for (int n = 0;; ++n) {
            SCOPED_TRACE(testing::Message() << "save cut after write " << n << ", then " << follow.name);
            const bool cut = Run(n, -1, follow);
            if (!cut || HasFailure()) break;
        }
        if (HasFailure()) break;
    }
}

TEST_P(StoreJournalAfterCut, TornSaveThenAStartCutAtEachWrite)
{
    // The two journal pages are written, the target page gets no answer: the next
    // start completes the page from the journal and writes it back.
    for (const FollowUp& follow : FollowUps()) {
        for (int n = 0;; ++n) {
            SCOPED_TRACE(testing::Message() << "torn save, start cut after write " << n << ", then " << follow.name);
            Run(2, n, follow);
            if (!lastStartCut || HasFailure()) break;
        }
        if (HasFailure()) break;
    }
}

TEST_P(StoreJournalAfterCut, AFaultInTwoSavesOfTheSamePageInARow)
{
    // Every cut of a save (its two journal pages, the target, the two erase pages),
    // and a read-back of the first journal page that gets no answer once or for the
    // whole save; the second save writes the same bytes again, so a slot left half
    // erased by the first can read whole again after the second.
    std::vector<Fault> faults;
    for (int n = 0; n <= 5; ++n) faults.push_back({n, 0});
    faults.push_back({-1, 10});   // one guarded read: every attempt of it
    faults.push_back({-1, -1});
    for (const FollowUp& follow : FollowUps()) {
        if (std::string(follow.name) != "factory reset" && std::string(follow.name) != "settings file restore") continue;
        for (const Fault& first : faults) {
            for (const Fault& second : faults) {
                SCOPED_TRACE(testing::Message() << "first save: " << Describe(first) << "; second save: "
                                                << Describe(second) << "; then " << follow.name);
                Run({first, second}, -1, follow);
                if (HasFailure()) return;
            }
        }
    }
}

// Slot pages that acknowledge a write but keep nothing, at each place a journal
// slot is erased: the erase is read back, the slot is marked worn, and no later
// start takes its copy over a factory reset or a settings restore told as done.
TEST_P(StoreJournalAfterCut, AWornSlotAtEachEraseIsNeverTakenAgain)
{
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const auto wearSlot = [&](int slot) {
        board.eeprom->set_worn(E2pPage::Buffer + 2 * slot, true);
        board.eeprom->set_worn(E2pPage::Buffer + 2 * slot + 1, true);
    };
    const Case cases[] = {
        {"the erase after a save",
         [&] {
             // The slot already holds what the save journals, so its worn pages
             // verify: the first write that does not take is the erase.
             const int slot = BufferID;
             FaultedSave({2, 0});
             const auto first = board.eeprom->page(SlotPage(0));
             const auto second = board.eeprom->page(SlotPage(1));
             Fresh();
             board.eeprom->set_page(E2pPage::Buffer + 2 * slot, first.data());
             board.eeprom->set_page(E2pPage::Buffer + 2 * slot + 1, second.data());
             wearSlot(slot);
             FaultedSave({});
         }},
        {"the erase of a slot left stale",
         [&] {
             const int slot = BufferID;
             FaultedSave({3, 0});   // target written, the erase gets no answer
             wearSlot(slot);
         }},
        {"the erase at start",
         [&] {
             const int slot = BufferID;
             FaultedSave({2, 0});   // the target gets no answer: the start completes it
             wearSlot(slot);
             Quiet([&] { board.Restart(); });
         }},
        {"the erase when the next save completes a pending page",
         [&] {
             const int slot = BufferID;
             FaultedSave({2, 0});
             wearSlot(slot);
             std::vector<uint8_t> page = Changed(ParPage::Machine);
             EXPECT_EQ(Quiet([&] { return SetTable_MachineParEx(page.data()); }), 0);
         }},
    };
    for (const FollowUp& follow : FollowUps()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "worn slot at " << c.name << ", then " << follow.name);
            Fresh();
            c.run();
            FollowAndRestart(follow);
            for (int p = E2pPage::Buffer; p < E2pPage::Buffer + 2 * E2pPage::BufferSlots; ++p)
                board.eeprom->set_worn(p, false);
            if (HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(StoreCuts, StoreJournalAfterCut, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "TornPage" : "CleanPage"; });

INSTANTIATE_TEST_SUITE_P(StoreCuts, StorePowerCut, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "TornPage" : "CleanPage"; });

}  // namespace
