// Every store operation under a fault at each EEPROM access in turn. A table of
// cases is generated: short sequences of one or two operations, from a new device
// or from one that has lived (its tables moved to part 1 over a worn page, a worn
// page in the part in force, a worn module info copy, a save left in the journal),
// a fault (no answer, a torn write, a page worn from then on, the chip silent until
// the restart as when the power fails, the chip refusing writes but answering reads)
// at each access of an operation, two to four faults in a row, or one fault in each
// of two operations, and the change file of an in-place change that cannot be written,
// rewritten or removed; then two starts with the chip answering (worn pages stay worn,
// the file system fails as before).
// The power cut stops the program too: what the store writes to its files after it
// never lands. The oracle:
// - an operation told done: both starts find what it wrote;
// - told failed: both starts find every table as before it, both the same; what it
//   would have written is let pass only where the chip fell silent or stopped taking
//   writes while the store could not yet tell the outcome: a save before it erases
//   its journal slot, a whole-image operation inside its module info switch or while
//   its change file records a change written in place; a user
//   info save, which has no journal, may leave its page as any fault left it (old,
//   new, or rebuilt by the start from a torn write), and what an earlier failure may
//   have left goes on with the operations told done after it;
// - without a fault, every operation the chip can still keep is told done;
// - no table page holds bytes that no operation wrote there;
// - a journal slot is retired only when a page of it is worn;
// - after a start, the tables in force are what that start read from the chip, its
//   part in force or its journal (or the defaults, when it could not use the chip).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "store/appparameter.h"
#include "store/buffanalyse.h"
#include "store/crc32.h"
#include "store/dataobtain.h"
#include "store/paraanalyse.h"
#include "platform/fileio.h"
#include "tests/store/store_board.h"

namespace {

using storetest::Changed;
using storetest::Diff;
using storetest::Quiet;
using storetest::ReadTables;
using storetest::TableIndex;
using storetest::Tables;
using Fault = sim::I2cEeprom::Fault;
using Access = sim::I2cEeprom::Access;

enum class Op { SaveMode, SaveMachine, SaveSame, SaveUser, Reset, Restore, Format, Start };

constexpr int kMode = 101;   // the splice mode the saves change
constexpr int kModePage = ParPage::SpliceMode + kMode - 1;

const char* Name(Op op)
{
    switch (op) {
    case Op::SaveMode: return "save mode";
    case Op::SaveMachine: return "save machine";
    case Op::SaveSame: return "save mode again";
    case Op::SaveUser: return "save user info";
    case Op::Reset: return "factory reset";
    case Op::Restore: return "settings restore";
    case Op::Format: return "format eeprom";
    case Op::Start: return "start";
    }
    return "?";
}

const char* Name(Fault f)
{
    switch (f) {
    case Fault::NoAnswer: return "no answer";
    case Fault::Torn: return "torn";
    case Fault::Worn: return "worn";
    case Fault::Silent: return "silent";
    case Fault::ReadOnly: return "writes refused";
    }
    return "?";
}

// The device reboots after these; nothing else runs before the restart.
bool Reboots(Op op) { return op == Op::Reset || op == Op::Format; }

// Machine table and user info as the store starts them (dust check and WLAN off,
// language in range), so that a start changes nothing it read.
void Settle(ParameterPart& part)
{
    part.MachineParameter.bDustFullView = 0;
    RenewPageCrc(PageOf(part, ParPage::Machine));
    for (int s = 0; s < kUserInfoSlots; ++s) {
        PageOf(part, s)[offsetof(UserInfo, bOpenWlan)] = 0;
        RenewPageCrc(PageOf(part, s));
    }
}

std::vector<uint8_t> Content(const std::vector<uint8_t>& page) { return {page.begin(), page.begin() + kPageDataBytes}; }

// The tables of the chip's part in force, as the store in RAM names it.
Tables ChipTables(storetest::StoreBoard& board)
{
    Tables t;
    const auto add = [&](int partPage) {
        const auto page = board.eeprom->page(ActivePage(partPage));
        t.emplace_back(page.begin(), page.begin() + kPageDataBytes);
    };
    add(ParPage::UserInfo + (pValidModuleInfo->UserInfoIndex & (kUserInfoSlots - 1)));
    for (int p = ParPage::FactSys; p < kPartPages; ++p) add(p);
    return t;
}

// Where the chip starts, each state made by the store's own operations on the chip:
// - InUse: generation 1 in part 0;
// - Pending: a save of the splice mode left in journal slot 1 by the run before
//   (the chip fell silent at its target write, and the save was told done);
// - Moved: the splice mode's page of part 0 wore and its save moved the tables to
//   part 1, the worn page left behind;
// - WornInForce: Moved, and the splice mode's page of part 1 has worn since;
// - WornCopy: InUse with module info copy 1 worn;
// - WornCopyMet: WornCopy after a factory reset without a fault, which met the copy;
// - UserWorn: InUse with the live user info slot worn, so that a user info save moves
//   on to the next slot.
enum class Baseline { InUse, Pending, Moved, WornInForce, WornCopy, WornCopyMet, UserWorn };

const char* Name(Baseline b)
{
    switch (b) {
    case Baseline::InUse: return "";
    case Baseline::Pending: return "[pending slot] ";
    case Baseline::Moved: return "[moved to part 1] ";
    case Baseline::WornInForce: return "[moved, page worn in part 1] ";
    case Baseline::WornCopy: return "[module info copy 1 worn] ";
    case Baseline::WornCopyMet: return "[module info copy 1 worn, met by a reset] ";
    case Baseline::UserWorn: return "[live user info slot worn] ";
    }
    return "?";
}

struct PlannedFault {
    int op;           // index in the sequence
    uint64_t access;  // of that operation
    Fault kind;
};

// The change file of a whole-table change written in place, made to fail after a
// number of operations on it that land.
struct FileFault {
    plat::FileOp op;
    int passes;
};

struct Case {
    Baseline base;
    std::vector<Op> ops;
    std::vector<PlannedFault> faults;
    bool mayRefuse = false;   // see Family
    std::optional<FileFault> file;
};

bool IsSave(Op op) { return op == Op::SaveMode || op == Op::SaveMachine || op == Op::SaveSame; }

// True when operation `op` (number `i` of the case) met a planned silence, or the chip
// stopped taking writes, at a point where the store cannot tell what the next start
// will find, so that either outcome may follow a failure: for a journaled save, up to
// the first write that erases its journal slot (the first journal write after the
// save's own target write, which is the first table write after a journal write) and
// that write itself, since whether it landed decides whether the slot still reads
// whole; for a whole-image operation, an access to the module info, the switch
// between the old tables and the new.
bool SilentUndecided(Op op, const Case& c, int i, const std::vector<Access>& log)
{
    std::optional<uint64_t> at;
    for (const PlannedFault& f : c.faults)
        if (f.op == i && (f.kind == Fault::Silent || f.kind == Fault::ReadOnly) && f.access < log.size())
            at = f.access;
    if (!at) return false;
    if (!IsSave(op)) return log[*at].page >= E2pPage::Module;
    const auto journal = [](int page) { return page >= E2pPage::Buffer && page < E2pPage::Module; };
    bool filled = false;
    bool written = false;
    for (uint64_t j = 0; j <= *at; ++j) {
        if (!log[j].write) continue;
        if (journal(log[j].page)) {
            if (written) return j == *at;
            filled = true;
        } else if (log[j].page < E2pPage::Reserved && filled) {
            written = true;
        }
    }
    return true;
}

// True when a planned fault of operation `i` met its access: a torn one only at a
// write of a user info slot, when `tornUser`.
bool FaultMet(const Case& c, int i, const std::vector<Access>& log, bool tornUser = false)
{
    for (const PlannedFault& f : c.faults) {
        if (f.op != i || f.access >= log.size()) continue;
        if (!tornUser) return true;
        const int partPage = log[f.access].page % kPartPages;
        if (f.kind == Fault::Torn && log[f.access].write && log[f.access].page < 2 * kPartPages &&
            partPage < ParPage::UserInfo + kUserInfoSlots)
            return true;
    }
    return false;
}

// A user info page that a start rebuilt, having found it damaged: its first nine words
// are the ones a start puts there, the rest as the torn write left it.
bool Rebuilt(const std::vector<uint8_t>& page)
{
    std::vector<uint8_t> rebuilt(kE2promPageSize, 0);
    UserInfoRecover(rebuilt.data());
    constexpr size_t kRebuiltBytes = 9 * sizeof(int32_t);
    return std::equal(page.begin(), page.begin() + kRebuiltBytes, rebuilt.begin());
}

std::string Describe(const Case& c)
{
    std::string out = Name(c.base);
    if (c.file) {
        out += c.file->op == plat::FileOp::Remove ? "[change file not removed] "
               : c.file->passes == 0                ? "[change file not written] "
                                                    : "[change file not rewritten] ";
    }
    for (size_t i = 0; i < c.ops.size(); ++i) {
        out += (i ? ", then " : "") + std::string(Name(c.ops[i]));
        for (const PlannedFault& f : c.faults)
            if (f.op == static_cast<int>(i))
                out += " (" + std::string(Name(f.kind)) + " at access " + std::to_string(f.access) + ")";
    }
    return out;
}

// How a family of cases places its faults.
enum class Shape {
    Single,     // one fault at each access of the first operation, each kind that applies
    Rotating,   // the same, one kind per access, the kinds in turn (whole-image operations)
    InARow,     // at each access of the first operation and the one after it
    OnePerOp,   // one in the first operation at each access, one in the second at each
    Burst,      // two, three and four accesses in a row without an answer, from each access
                // near the first operation's module info writes
    Once,       // the sequence without an EEPROM fault
};

struct Family {
    Baseline base;
    std::vector<Op> ops;
    Shape shape;
    // A rotating family faults every stride-th access between its edges.
    uint64_t stride = 3;
    // The chip cannot keep what the first operation changes: it may be refused
    // without a fault.
    bool mayRefuse = false;
    // The kinds of fault placed, where not every kind that applies.
    std::vector<Fault> kinds = {};
    std::optional<FileFault> file = std::nullopt;
};

// One ctest case of the table: a name and its families.
struct Chunk {
    const char* name;
    std::vector<Family> families;
};

void PrintTo(const Chunk& c, std::ostream* os) { *os << c.name; }

class StoreFaults : public ::testing::TestWithParam<Chunk> {
protected:
    void SetUp() override
    {
        // A power cut stops the program: its file writes after the cut are put back.
        board.eeprom->on_power_lost([this] {
            if (!filesAtCut) filesAtCut = Files();
        });
        auto defaults = storetest::MakeImage(0);
        Settle(*defaults);
        board.WriteFile(kDefaultParFile, defaults.get(), sizeof *defaults);
        auto image = storetest::MakeImage(1);
        Settle(*image);
        board.PlaceImage(*image);
        Quiet([&] { board.Start(); });
        // The settings file a restore takes: the tables as saved, with every table page
        // changed, so that a restore that lands part way shows.
        ASSERT_EQ(Quiet([] { return SaveDefaultParameter(); }), 0);
        auto file = board.ReadFile(kUsrParFile);
        ASSERT_EQ(file.size(), sizeof(ParameterSet));
        for (int s = 0; s < kSetPages; ++s) {
            const int partPage = s == 0 ? ParPage::UserInfo : s + ParPage::FactSys - 2;
            if (s == 1) continue;   // the reserved page, which a restore passes over
            auto page = Changed(partPage, 2);
            RenewPageCrc(page.data());
            std::memcpy(file.data() + s * kE2promPageSize, page.data(), kE2promPageSize);
        }
        board.WriteFile(kUsrParFile, file.data(), file.size());
        Quiet([&] { board.Stop(); });
        Keep(Baseline::InUse, {});

        // A machine table save moves the journal to slot 1, where a save of the splice
        // mode is left pending: its target write, found in a save without a fault,
        // meets the chip gone silent, as when the power fails.
        const auto machine = Changed(ParPage::Machine, 1);
        const auto pending = Changed(kModePage, 1);
        const auto saveLeft = [&](std::optional<uint64_t> fault) {
            Fresh(Baseline::InUse);
            EXPECT_EQ(Quiet([&] { return SetTable_MachineParEx(machine.data()); }), 0);
            board.eeprom->clear_planned();
            if (fault) board.eeprom->plan_fault(*fault, Fault::Silent);
            EXPECT_EQ(Quiet([&] { return WriteMode_Splice(kMode, pending.data()); }), 0);
            return board.eeprom->access_log();
        };
        const auto log = saveLeft(std::nullopt);
        uint64_t target = 0;
        while (target < log.size() && !(log[target].write && log[target].page == kModePage)) ++target;
        saveLeft(target);
        Quiet([&] { board.Stop(); });
        AfterCut();
        ASSERT_NE(board.eeprom->page(E2pPage::Buffer + 2)[0], 0xFF) << "the pending save is in slot 1";
        Keep(Baseline::Pending, {});
        ASSERT_TRUE(states[Baseline::Pending].tables[TableIndex(kModePage)] == Content(pending))
            << "a start completes the pending save";

        // The splice mode's page of part 0 wears, and its next save moves the tables.
        Fresh(Baseline::InUse);
        board.eeprom->set_worn(kModePage, true);
        const auto moving = Changed(kModePage, 3);
        ASSERT_EQ(Quiet([&] { return WriteMode_Splice(kMode, moving.data()); }), 0);
        ASSERT_EQ(ActivePart(), 1) << "the save moved the tables to part 1";
        Quiet([&] { board.Stop(); });
        Keep(Baseline::Moved, {kModePage});
        ASSERT_TRUE(states[Baseline::Moved].tables[TableIndex(kModePage)] == Content(moving));

        // The store meets these worn pages first in the cases.
        Fresh(Baseline::Moved, false);
        Keep(Baseline::WornInForce, {kModePage, kModePage + kPartPages});
        Fresh(Baseline::InUse, false);
        Keep(Baseline::WornCopy, {E2pPage::Module + 1});
        Fresh(Baseline::InUse, false);
        Keep(Baseline::UserWorn, {ParPage::UserInfo + (states[Baseline::InUse].module().UserInfoIndex & (kUserInfoSlots - 1))});
        // And here in a factory reset, done or refused as the store goes on with a worn
        // copy.
        Fresh(Baseline::WornCopy);
        Quiet([] { return FormatDefaultParameter(); });
        Quiet([&] { board.Stop(); });
        Keep(Baseline::WornCopyMet, {E2pPage::Module + 1});
    }

    void TearDown() override
    {
        plat::clear_file_faults();
        std::printf("%s: %d cases, %d failed\n", GetParam().name, cases, failed);
        EXPECT_EQ(failed, 0) << "cases failed";
    }

    // The store's files under the board's root, by their path there.
    using FileSet = std::map<std::string, std::vector<uint8_t>>;
    FileSet Files() const
    {
        namespace fs = std::filesystem;
        FileSet set;
        const fs::path root = board.Path("");
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            if (!e.is_regular_file()) continue;
            std::ifstream f(e.path(), std::ios::binary);
            set[fs::relative(e.path(), root).string()] = {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        }
        return set;
    }

    // The store's files become the set: the others removed, the changed ones rewritten.
    void PutFiles(const FileSet& set)
    {
        namespace fs = std::filesystem;
        const fs::path root = board.Path("");
        const FileSet now = Files();
        for (const auto& [path, bytes] : now)
            if (!set.count(path)) fs::remove(root / path);
        for (const auto& [path, bytes] : set) {
            const auto it = now.find(path);
            if (it != now.end() && it->second == bytes) continue;
            std::ofstream f(root / path, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }

    // After a sequence: the files as the power cut left them, if one came.
    void AfterCut()
    {
        if (filesAtCut) PutFiles(*filesAtCut);
        filesAtCut.reset();
    }

    void ClearWorn()
    {
        for (int p = 0; p < kE2promPages; ++p) board.eeprom->set_worn(p, false);
    }

    // The chip as it is now, with these pages worn, becomes the baseline; its tables
    // are what a start on it reads.
    void Keep(Baseline base, std::vector<int> worn)
    {
        board.eeprom->clear_planned();
        states[base] = {board.eeprom->contents(), Files(), std::move(worn), {}};
        states[base].tables = StartTables(base);
    }

    // The chip as the baseline holds it, and (unless the sequence begins with a
    // start) a start on it.
    void Fresh(Baseline base, bool start = true)
    {
        Quiet([&] { board.Stop(); });
        board.eeprom->restore_power();
        ClearWorn();
        board.eeprom->set_contents(states[base].image);
        plat::clear_file_faults();
        PutFiles(states[base].files);
        filesAtCut.reset();
        for (int p : states[base].worn) board.eeprom->set_worn(p, true);
        board.eeprom->clear_planned();
        if (start) Quiet([&] { board.Start(); });
    }

    Tables StartTables(Baseline base)
    {
        Fresh(base);
        return ReadTables();
    }

    // What an operation told done leaves, from the tables `before`: the saves are
    // known; the whole-image operations are run without a fault on a chip that holds
    // `before` and read back by a start.
    Tables Expected(Op op, const Tables& before)
    {
        Tables after = before;
        switch (op) {
        case Op::SaveMode: after[TableIndex(kModePage)] = Content(Changed(kModePage)); return after;
        case Op::SaveMachine: after[TableIndex(ParPage::Machine)] = Content(Changed(ParPage::Machine)); return after;
        case Op::SaveUser: after[0] = Content(Changed(ParPage::UserInfo)); return after;
        case Op::SaveSame:
        case Op::Start: return after;
        default: break;
        }
        const auto key = std::make_pair(static_cast<int>(op), before);
        const auto it = reference.find(key);
        if (it != reference.end()) return it->second;
        auto part = std::make_unique<ParameterPart>();
        for (int p = 0; p < kPartPages; ++p) {
            // spare slots and reserved pages as the chip in use holds them
            std::memcpy(PageOf(*part, p), states[Baseline::InUse].image.data() + p * kE2promPageSize, kE2promPageSize);
        }
        const auto put = [&](int partPage, const std::vector<uint8_t>& bytes) {
            std::memcpy(PageOf(*part, partPage), bytes.data(), kPageDataBytes);
            RenewPageCrc(PageOf(*part, partPage));
        };
        put(ParPage::UserInfo, before[0]);
        for (int p = ParPage::FactSys; p < kPartPages; ++p) put(p, before[TableIndex(p)]);
        Quiet([&] { board.Stop(); });
        board.eeprom->restore_power();
        ClearWorn();
        board.eeprom->set_contents(states[Baseline::InUse].image);
        plat::clear_file_faults();
        PutFiles(states[Baseline::InUse].files);
        board.PlaceImage(*part);
        Quiet([&] { board.Start(); });
        EXPECT_EQ(Quiet([&] { return RunOp(op); }), 0) << Name(op) << " without a fault";
        Quiet([&] { board.Restart(); });
        after = ReadTables();
        reference.emplace(key, after);
        return after;
    }

    int RunOp(Op op)
    {
        switch (op) {
        case Op::SaveMode: {
            auto page = Changed(kModePage);
            return WriteMode_Splice(kMode, page.data());
        }
        case Op::SaveMachine: {
            auto page = Changed(ParPage::Machine);
            return SetTable_MachineParEx(page.data());
        }
        case Op::SaveUser: {
            auto page = Changed(ParPage::UserInfo);
            return SetTable_UserInfo(page.data());
        }
        case Op::SaveSame: {
            uint8_t page[kE2promPageSize];
            if (ReadMode_Splice(kMode, page) != 0) return -1;
            return WriteMode_Splice(kMode, page);
        }
        case Op::Reset: return FormatDefaultParameter();
        case Op::Restore: return RestoreDefaultParameter();
        case Op::Format: return FormatE2prom();
        case Op::Start:
            board.Stop();
            board.Start();
            return 0;
        }
        return -1;
    }

    // Checks after a start: the tables in force are what it read.
    void ShowsWhatItRead(const char* when, std::string& problems)
    {
        const Tables shown = ReadTables();
        if (!EepromInForce()) {
            auto defaults = storetest::MakeImage(0);
            Settle(*defaults);
            Tables d;
            storetest::AddTables(d, PageOf(*defaults, 0), 1);
            storetest::AddTables(d, PageOf(*defaults, ParPage::FactSys), kPartPages - ParPage::FactSys);
            if (shown != d) problems += std::string("; ") + when + ": runs on the defaults, but shows other tables";
            return;
        }
        const Tables chip = ChipTables(board);
        for (size_t t = 0; t < shown.size(); ++t)
            if (shown[t] != chip[t] && !InJournal(t == 0 ? ParPage::UserInfo : ParPage::FactSys + int(t) - 1, shown[t])) {
                problems += std::string("; ") + when + ": table page " + std::to_string(t) + " shown differs from the chip";
                return;
            }
    }

    // True when a whole journal slot on the chip, not retired, holds these bytes for
    // the page of the part in force: the start read the page from the journal.
    bool InJournal(int partPage, const std::vector<uint8_t>& bytes)
    {
        for (int n = 0; n < E2pPage::BufferSlots; ++n) {
            if ((pValidModuleInfo->BufferErr >> n) & 1U) continue;
            BufferSlot slot;
            auto* raw = reinterpret_cast<uint8_t*>(&slot);
            for (int half = 0; half < 2; ++half) {
                const auto page = board.eeprom->page(E2pPage::Buffer + 2 * n + half);
                std::memcpy(raw + half * kE2promPageSize, page.data(), kE2promPageSize);
            }
            if (CheckBuffer(&slot) && slot.wTarget == ActivePage(partPage) &&
                std::memcmp(slot.bPage, bytes.data(), kPageDataBytes) == 0)
                return true;
        }
        return false;
    }

    struct Outcome {
        std::vector<std::vector<Access>> logs;   // each operation's accesses
    };

    // Runs one case and checks it against the oracle.
    Outcome Run(const Case& c)
    {
        ++cases;
        std::string problems;
        const bool bootFirst = c.ops.front() == Op::Start;
        Fresh(c.base, !bootFirst);
        const Tables atStart = bootFirst ? states[c.base].tables : ReadTables();
        if (c.file) plat::set_file_fault(board.Path(kTablesChangeFile), c.file->op, c.file->passes);
        Outcome out;
        // What each operation was told and showed; what it should have left is worked
        // out after the case, as that runs the whole-image operations on the board.
        struct Told {
            Op op;
            int ret;
            bool undecided;    // the chip fell silent before the store could tell the outcome
            bool torn;         // a user info save whose write was torn
            bool checkShown;   // the device goes on with what it shows after it, on the chip
            Tables shownBefore, shownAfter;
        };
        std::vector<Told> told;
        for (size_t i = 0; i < c.ops.size(); ++i) {
            const Op op = c.ops[i];
            board.eeprom->clear_planned();
            for (const PlannedFault& f : c.faults)
                if (f.op == static_cast<int>(i)) board.eeprom->plan_fault(f.access, f.kind);
            const bool inForce = EepromInForce();
            const Tables shownBefore = op == Op::Start ? Tables{} : ReadTables();
            const bool cutBefore = filesAtCut.has_value();
            const int ret = Quiet([&] { return RunOp(op); });
            // The power was cut while the change file recorded a change written in place:
            // the next start finishes what it names, whatever the program went on to tell.
            const bool cutInChange = !cutBefore && filesAtCut && filesAtCut->count(std::string(kTablesChangeFile).substr(1));
            out.logs.push_back(board.eeprom->access_log());
            const std::vector<Access>& log = out.logs.back();
            if (op == Op::Start) {
                ShowsWhatItRead("the start of the sequence", problems);
                continue;
            }
            // A user info save, unjournaled, cannot tell what a write whose read-back got
            // no answer left.
            const bool user = op == Op::SaveUser;
            const bool undecided = user ? FaultMet(c, static_cast<int>(i), log)
                                        : cutInChange || SilentUndecided(op, c, static_cast<int>(i), log);
            const bool torn = user && FaultMet(c, static_cast<int>(i), log, true);
            // A run that gave up the chip goes on with what RAM holds, as when it started
            // without one.
            const bool checkShown = !Reboots(op) && inForce && EepromInForce();
            told.push_back({op, ret, undecided, torn, checkShown, shownBefore, ReadTables()});
        }
        Quiet([&] { board.Stop(); });
        AfterCut();
        board.eeprom->restore_power();
        board.eeprom->clear_planned();
        std::vector<Tables> found;
        for (int start = 1; start <= 2; ++start) {
            Quiet([&] { board.Start(); });
            if (!EepromInForce()) {
                Report(c, "; a start after the sequence gave up the chip");
                return out;
            }
            ShowsWhatItRead("a start after the sequence", problems);
            for (int n = 0; n < E2pPage::BufferSlots; ++n)
                if (((pValidModuleInfo->BufferErr >> n) & 1U) && !board.eeprom->worn(E2pPage::Buffer + 2 * n) &&
                    !board.eeprom->worn(E2pPage::Buffer + 2 * n + 1))
                    problems += "; journal slot " + std::to_string(n) + ", which is not worn, is retired";
            found.push_back(ReadTables());
            Quiet([&] { board.Stop(); });
        }
        Tables belief = atStart;
        std::vector<Tables> seen{belief};   // every state an operation may have left
        std::vector<Tables> alternatives;   // what a failed operation without an answer may leave
        bool rebuilt = false;   // the user info page may be one a start rebuilt
        for (const Told& t : told) {
            rebuilt = rebuilt || (t.ret != 0 && t.torn);
            const Tables done = Expected(t.op, belief);
            seen.push_back(done);
            if (t.checkShown && t.shownAfter != (t.ret == 0 ? Expected(t.op, t.shownBefore) : t.shownBefore))
                problems += std::string("; ") + Name(t.op) + " told " + (t.ret == 0 ? "done" : "failed") +
                            ", but the device shows other tables";
            if (t.ret != 0 && c.faults.empty() && !c.file && !c.mayRefuse)
                problems += std::string("; ") + Name(t.op) + " told failed without a fault";
            if (t.ret == 0) {
                // What an earlier failure may have left goes on with this operation.
                belief = done;
                for (Tables& alt : alternatives) {
                    alt = Expected(t.op, alt);
                    seen.push_back(alt);
                }
            } else if (t.undecided) {
                alternatives.push_back(done);
            }
        }
        if (found[0] != found[1]) problems += "; the second start finds other tables than the first";
        const Tables& now = found[0];
        const auto same = [&](const Tables& a, const Tables& b) {
            if (a == b) return true;
            if (!rebuilt || !Rebuilt(a[0])) return false;
            return std::equal(a.begin() + 1, a.end(), b.begin() + 1);
        };
        bool allowed = same(now, belief);
        for (const Tables& alt : alternatives) allowed = allowed || same(now, alt);
        if (!allowed) {
            std::string diff;
            for (size_t t = 0; t < now.size() && diff.size() < 400; ++t)
                if (now[t] != belief[t]) diff += " table page " + std::to_string(t) + Diff(now[t], belief[t]).substr(0, 60);
            problems += "; the tables are not what the operations were told:" + diff;
        }
        for (size_t t = 0; t < now.size(); ++t) {
            bool written = t == 0 && rebuilt && Rebuilt(now[0]);
            for (const Tables& s : seen) written = written || now[t] == s[t];
            if (!written) problems += "; table page " + std::to_string(t) + " holds bytes no operation wrote there";
        }
        if (!problems.empty()) Report(c, problems);
        return out;
    }

    // A failing case: the first few are told in full, the rest counted.
    void Report(const Case& c, const std::string& problems)
    {
        ++failed;
        if (failed <= kShown) ADD_FAILURE() << Describe(c) << problems;
        else if (failed <= kListed) std::printf("FAILED: %s\n", Describe(c).c_str());
    }

    static std::vector<Fault> Kinds(const Access& a)
    {
        if (a.write) return {Fault::NoAnswer, Fault::Torn, Fault::Worn, Fault::Silent};
        return {Fault::NoAnswer, Fault::Silent};
    }

    // The accesses of operation `op` of a case run with the faults given.
    std::vector<Access> Accesses(const Case& c, int op)
    {
        Case dry = c;
        dry.ops.resize(op + 1);
        return Run(dry).logs.at(op);
    }

    // Where an access lies on the chip: part 0, part 1, the pages between, the
    // journal, the module info.
    static int Region(int page)
    {
        if (page < kPartPages) return 0;
        if (page < 2 * kPartPages) return 1;
        if (page < E2pPage::Buffer) return 2;
        return page < E2pPage::Module ? 3 : 4;
    }

    // The accesses of a whole-image operation near its edges: its start and its end,
    // where it goes from one part to the other (a write that falls back in place) and
    // where it goes into or out of the module info (the switch).
    static std::vector<bool> NearEdges(const std::vector<Access>& log)
    {
        std::vector<bool> near(log.size(), false);
        const auto mark = [&](uint64_t at) {
            for (uint64_t k = at >= kEdge ? at - kEdge : 0; k < at + kEdge && k < log.size(); ++k) near[k] = true;
        };
        mark(0);
        mark(log.size());
        for (uint64_t k = 1; k < log.size(); ++k) {
            const int from = Region(log[k - 1].page);
            const int to = Region(log[k].page);
            if (from != to && (from == 4 || to == 4 || (from < 2 && to < 2))) mark(k);
        }
        return near;
    }

    // The accesses from two before the first module info access to two after the
    // last one of that run: the switch of a whole-image operation.
    static std::vector<uint64_t> AroundSwitch(const std::vector<Access>& log)
    {
        uint64_t first = 0;
        while (first < log.size() && Region(log[first].page) != 4) ++first;
        if (first == log.size()) return {};
        uint64_t last = first;
        while (last + 1 < log.size() && Region(log[last + 1].page) == 4) ++last;
        std::vector<uint64_t> around;
        for (uint64_t k = first >= 2 ? first - 2 : 0; k <= last + 2 && k < log.size(); ++k) around.push_back(k);
        return around;
    }

    void RunFamily(const Family& f)
    {
        const Case c{f.base, f.ops, {}, f.mayRefuse, f.file};
        const auto with = [&](std::vector<PlannedFault> faults) {
            Case x = c;
            x.faults = std::move(faults);
            return x;
        };
        if (f.shape == Shape::Once) {
            Run(c);
            return;
        }
        const std::vector<Access> first = Accesses(c, 0);
        if (f.shape == Shape::Burst) {
            for (uint64_t k : AroundSwitch(first))
                for (uint64_t run = 2; run <= 4; ++run) {
                    Case burst = c;
                    for (uint64_t n = 0; n < run; ++n) burst.faults.push_back({0, k + n, Fault::NoAnswer});
                    Run(burst);
                }
            return;
        }
        const std::vector<bool> near = NearEdges(first);
        uint64_t turn[2] = {0, 0};   // faulted reads and writes of a rotating family
        for (uint64_t k = 0; k < first.size(); ++k) {
            std::vector<Fault> kinds = f.kinds.empty() ? Kinds(first[k]) : f.kinds;
            // Writes refused from a read on are refused from the next write on.
            if (!first[k].write) std::erase(kinds, Fault::ReadOnly);
            if (kinds.empty()) continue;
            if (f.shape == Shape::Rotating) {
                // The pages of a whole-image operation are written and read alike one
                // after the other: every access near its edges takes a fault, and every
                // stride-th one between them.
                if (!near[k] && k % f.stride != 0) continue;
                const Fault only = kinds[turn[first[k].write]++ % kinds.size()];
                kinds = {only};
            }
            for (Fault kind : kinds) {
                switch (f.shape) {
                case Shape::Single:
                case Shape::Rotating: Run(with({{0, k, kind}})); break;
                case Shape::InARow:
                    if (kind == Fault::Silent) break;
                    for (Fault second : {Fault::NoAnswer, Fault::Torn, Fault::Worn, Fault::Silent})
                        Run(with({{0, k, kind}, {0, k + 1, second}}));
                    break;
                case Shape::OnePerOp: {
                    if (kind == Fault::Silent) break;
                    const Case withFirst = with({{0, k, kind}});
                    const std::vector<Access> next = Accesses(withFirst, 1);
                    for (uint64_t j = 0; j < next.size(); ++j)
                        for (Fault second : {Fault::NoAnswer, Fault::Silent})
                            Run(with({{0, k, kind}, {1, j, second}}));
                    break;
                }
                case Shape::Burst:
                case Shape::Once: break;
                }
            }
        }
    }

    storetest::StoreBoard board;
    struct State {
        std::vector<uint8_t> image;
        FileSet files;
        std::vector<int> worn;
        Tables tables;   // as a start on it reads them
        MODULEINFO module() const
        {
            MODULEINFO info;
            std::memcpy(&info, image.data() + E2pPage::Module * kE2promPageSize, sizeof info);
            return info;
        }
    };
    std::optional<FileSet> filesAtCut;   // the files when the power was cut
    std::map<Baseline, State> states;
    std::map<std::pair<int, Tables>, Tables> reference;
    static constexpr uint64_t kEdge = 16;
    int cases = 0;
    int failed = 0;
    static constexpr int kShown = 8;
    static constexpr int kListed = 200;
};

TEST_P(StoreFaults, EveryOperationIsAllOrNothing)
{
    for (const Family& f : GetParam().families) RunFamily(f);
}

using B = Baseline;
using S = Shape;
constexpr Op M = Op::SaveMode;
constexpr Op C = Op::SaveMachine;
constexpr Op Same = Op::SaveSame;
constexpr Op U = Op::SaveUser;
const std::vector<Fault> kWritesRefused{Fault::ReadOnly};

// The table, in ctest cases that run in parallel. The short saves take every kind
// of fault at every access, followed by each other operation (the sequences that end
// in a whole-image operation are cases of their own); two faults in a row, and one
// fault in each of two saves, are tried on the saves whose journal slots meet. The
// whole-image operations (reset, restore, format, a start) take one kind per access
// in turn, on every access near their edges (start, end, a change of part, the
// module info switch) and every third between (every ninth where they run twice as
// long: the format, followed by a start that formats the chip anew, and a reset or
// restore of a moved device, which writes part 0 and then falls back in place), and
// are followed by one operation at most; runs of accesses without an answer are
// tried around their switch. The devices that have lived take the saves and the
// whole-image operations that meet what wore. The user info saves take every kind at
// every access, on a device in use, on a moved one and on one whose live slot wore
// (so that the save moves on to the next slot). A chip that stops taking writes but
// answers reads (a kind of its own, placed at each write, since reads go on alike)
// meets the saves and the whole-image operations of each kind of device.
INSTANTIATE_TEST_SUITE_P(
    Enumerated, StoreFaults,
    ::testing::Values(
        Chunk{"ModeSave", {{B::InUse, {M}, S::Single}, {B::InUse, {M, C}, S::Single}, {B::InUse, {M, Same}, S::Single}}},
        Chunk{"ModeSaveThenWhole",
              {{B::InUse, {M, Op::Reset}, S::Single},
               {B::InUse, {M, Op::Restore}, S::Single},
               {B::InUse, {M, Op::Format}, S::Single}}},
        Chunk{"MachineSave", {{B::InUse, {C}, S::Single}, {B::InUse, {C, M}, S::Single}}},
        Chunk{"MachineSaveThenWhole", {{B::InUse, {C, Op::Reset}, S::Single}, {B::InUse, {C, Op::Restore}, S::Single}}},
        Chunk{"SameSave", {{B::InUse, {Same}, S::Single}, {B::InUse, {Same, M}, S::Single}}},
        Chunk{"SameSaveThenReset", {{B::InUse, {Same, Op::Reset}, S::Single}}},
        Chunk{"InARow", {{B::InUse, {M}, S::InARow}, {B::InUse, {Same}, S::InARow}}},
        Chunk{"InARowThenReset", {{B::InUse, {C, Op::Reset}, S::InARow}}},
        Chunk{"TwoSaves", {{B::InUse, {M, C}, S::OnePerOp}}},
        Chunk{"SaveTwice", {{B::InUse, {M, Same}, S::OnePerOp}}},
        Chunk{"Reset", {{B::InUse, {Op::Reset}, S::Rotating}}},
        Chunk{"Restore", {{B::InUse, {Op::Restore}, S::Rotating}}},
        Chunk{"Format", {{B::InUse, {Op::Format}, S::Rotating, 9}}},
        Chunk{"StartThenSave", {{B::Pending, {Op::Start, M}, S::Rotating}}},
        Chunk{"StartThenReset", {{B::Pending, {Op::Start, Op::Reset}, S::Rotating}}},
        Chunk{"SwitchBursts",
              {{B::InUse, {Op::Reset}, S::Burst},
               {B::InUse, {Op::Restore, M}, S::Burst},
               {B::InUse, {Op::Format}, S::Burst},
               {B::Moved, {Op::Reset}, S::Burst},
               {B::Moved, {Op::Restore}, S::Burst}}},
        Chunk{"WornCopySwitchBursts",
              {{B::WornCopy, {Op::Reset}, S::Burst},
               {B::WornCopy, {Op::Restore, M}, S::Burst},
               {B::WornCopy, {Op::Format}, S::Burst},
               {B::WornCopyMet, {Op::Restore, M}, S::Burst}}},
        Chunk{"MovedReset", {{B::Moved, {Op::Reset}, S::Rotating, 9}}},
        Chunk{"MovedRestore", {{B::Moved, {Op::Restore}, S::Rotating, 9}}},
        Chunk{"MovedSave",
              {{B::Moved, {M}, S::Single},
               {B::Moved, {C, M}, S::Single},
               {B::Moved, {M, Op::Reset}, S::Single},
               {B::Moved, {C, Op::Restore}, S::Single}}},
        Chunk{"WornInForceSave",
              {{B::WornInForce, {M}, S::Single, 3, true},
               {B::WornInForce, {M, C}, S::Single, 3, true},
               {B::WornInForce, {C, M}, S::Single},
               {B::WornInForce, {M, Op::Restore}, S::Single, 3, true}}},
        Chunk{"WornCopyReset", {{B::WornCopy, {Op::Reset}, S::Rotating}}},
        Chunk{"WornCopyRestore", {{B::WornCopy, {Op::Restore}, S::Rotating}}},
        Chunk{"WornCopySave", {{B::WornCopy, {M}, S::Single}, {B::WornCopy, {M, Op::Restore}, S::Single}}},
        Chunk{"UserSave", {{B::InUse, {U, M}, S::Single}, {B::Moved, {U, U}, S::Single}, {B::InUse, {U}, S::InARow}}},
        Chunk{"UserWornSave", {{B::UserWorn, {U, U}, S::Single}, {B::UserWorn, {U, Op::Reset}, S::Single}}},
        Chunk{"WritesRefusedSave",
              {{B::InUse, {M, C}, S::Single, 3, false, kWritesRefused},
               {B::Pending, {Op::Start, M}, S::Single, 3, false, kWritesRefused},
               {B::Moved, {M, C}, S::Single, 3, false, kWritesRefused},
               {B::WornInForce, {M, C}, S::Single, 3, true, kWritesRefused},
               {B::WornInForce, {C, M}, S::Single, 3, false, kWritesRefused},
               {B::UserWorn, {U, U}, S::Single, 3, false, kWritesRefused}}},
        Chunk{"WritesRefusedWhole",
              {{B::InUse, {Op::Reset}, S::Rotating, 9, false, kWritesRefused},
               {B::Moved, {Op::Restore}, S::Rotating, 9, false, kWritesRefused},
               {B::WornCopy, {Op::Reset}, S::Rotating, 9, false, kWritesRefused}}},
        Chunk{"ChangeFileFaults",
              {{B::Moved, {Op::Reset, M}, S::Once, 3, false, {}, FileFault{plat::FileOp::Replace, 0}},
               {B::Moved, {Op::Restore, M}, S::Once, 3, false, {}, FileFault{plat::FileOp::Remove, 0}},
               {B::Moved, {Op::Reset}, S::Rotating, 27, false, {}, FileFault{plat::FileOp::Replace, 1}},
               {B::Moved, {Op::Restore}, S::Rotating, 27, false, {}, FileFault{plat::FileOp::Remove, 0}}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
