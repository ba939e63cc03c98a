// Damaged stored data as a user meets it: each case on a fresh board root, the
// damage made before fusecore starts. For each: what the screen says (the LCD
// picture is kept under build/shots/damaged/), what was kept, and that the next
// splice is stored. Nothing that was readable before is lost. And a save cut by a
// power loss: what the screen goes on with is what the next starts find.
#include "e2e_operator.h"

#include "assets/params/defaults.h"
#include "core/apperror.h"
#include "store/crc32.h"
#include "store/dataobtain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void CutFile(const std::string& path, uintmax_t bytes) { fs::resize_file(path, fs::file_size(path) - bytes); }

// The default image the instance installs, with its page CRCs.
std::unique_ptr<ParameterPart> DefaultImage()
{
    auto part = std::make_unique<ParameterPart>();
    FillDefaultParameters(*part);
    for (int p = 0; p < kPartPages; ++p) RenewPageCrc(PageOf(*part, p));
    return part;
}

MODULEINFO GoodModuleInfo()
{
    MODULEINFO m;
    std::memset(&m, 0xFF, sizeof m);
    m.SysParBaseAddr = 0;
    m.Reservedbase = kReservedBaseAddr;
    m.Bufferbase = kBufferBaseAddr;
    m.Modulebase = kModuleBaseAddr;
    m.UserInfoIndex = 0;
    m.UserInfoErr = 0;
    m.SysParErr = 0;
    m.BufferErr = 0;
    RenewPageCrc(reinterpret_cast<uint8_t*>(&m));
    return m;
}

// The splice mode whose note marks a device's own settings (a format would lose it).
constexpr int kMarkedMode = 100;
constexpr char kOwnNote[] = "mine";

// An EEPROM in use: part 0 from the defaults with one setting of its own, and the
// module info in all four copies.
Bytes EepromInUse()
{
    auto part = DefaultImage();
    std::memcpy(part->SpliceMode[kMarkedMode].szNote, kOwnNote, sizeof kOwnNote);
    RenewPageCrc(PageOf(*part, ParPage::SpliceMode + kMarkedMode));
    Bytes image(sizeof(E2promImage), 0xFF);
    std::memcpy(image.data(), part.get(), sizeof *part);
    const MODULEINFO m = GoodModuleInfo();
    for (int n = 0; n < E2pPage::ModuleCopies; ++n)
        std::memcpy(image.data() + (E2pPage::Module + n) * kE2promPageSize, &m, sizeof m);
    return image;
}

bool OwnSettingKept(const Bytes& eeprom)
{
    const uint8_t* page = eeprom.data() + (ParPage::SpliceMode + kMarkedMode) * kE2promPageSize;
    return std::memcmp(page + offsetof(APPSPLICE, szNote), kOwnNote, sizeof kOwnNote) == 0 && PageCrcValid(page);
}

// A record file of three records (slots 0-2, oldest first).
Bytes RecordFile()
{
    Bytes file(sizeof(RecordFileHeader) + 3 * sizeof(APPRECORD), 0);
    auto* h = reinterpret_cast<RecordFileHeader*>(file.data());
    std::memcpy(h->szVersion, kRecordVersion, sizeof kRecordVersion);
    h->wCount = 3;
    h->wOldest = 0;
    h->wNewest = 2;
    h->wLink[0] = 1;
    h->wLink[1] = 2;
    for (int s = 0; s < 3; ++s) {
        h->bFlag[s] = kRecordInUse | kRecordUnsent;
        auto* r = reinterpret_cast<APPRECORD*>(file.data() + kRecordSlotBase + s * sizeof(APPRECORD));
        r->bLossValue = static_cast<uint8_t>(10 + s);
        std::snprintf(r->ModeName, sizeof r->ModeName, "R%d", s + 1);
        r->dwSpliceTime = 2026U | 12U << 12 | 11U << 16 | 9U << 21 | uint32_t(s) << 26;
    }
    return file;
}

// After a format as on a new device, the tables hold the default file's pages.
bool FormattedFromDefaults(const Bytes& eeprom, const Bytes& defaults)
{
    for (int p : {ParPage::FactMotorDis, ParPage::SpliceOption, ParPage::SpliceMode + 3, ParPage::HeaterMode + 31}) {
        const size_t at = static_cast<size_t>(p) * kE2promPageSize;
        if (defaults.size() < at + kE2promPageSize ||
            !std::equal(defaults.begin() + at, defaults.begin() + at + kE2promPageSize, eeprom.begin() + at))
            return false;
    }
    return true;
}

RecordFileHeader* HeaderOf(Bytes& file) { return reinterpret_cast<RecordFileHeader*>(file.data()); }

struct DamageCase {
    const char* name;
    // Damages the fresh root (files and the board's EEPROM) before fusecore starts.
    void (*damage)(Instance&);
    const char* said;             // a line fusecore prints about it ("" none)
    ErrorInfoCode notice;         // the error bar's text shown at start (0 none)
    int recordsKept;              // records before the next splice (-1: no record file made)
    bool ownSettingKept;          // the EEPROM's own setting is still there afterwards
    bool menuShot = false;        // also shoot the root menu (its texts come from the language file)
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

std::string Root(Instance& inst, const std::string& devicePath) { return inst.root() + devicePath; }

void PutRecords(Instance& inst, void (*spoil)(Bytes&))
{
    Bytes file = RecordFile();
    spoil(file);
    WriteBytes(Root(inst, kRecordFile), file);
}

const DamageCase kCases[] = {
    {"all-zero EEPROM",
     [](Instance& inst) { inst.board().eeprom()->set_contents(Bytes(sizeof(E2promImage), 0)); },
     "First power up, format.....", 0, -1, false},
    {"corrupt module-information pages",
     [](Instance& inst) {
         Bytes image = EepromInUse();
         const MODULEINFO good = GoodModuleInfo();
         WriteBytes(Root(inst, kModuleBinFile), Bytes(reinterpret_cast<const uint8_t*>(&good),
                                                      reinterpret_cast<const uint8_t*>(&good) + sizeof good));
         for (int n = 0; n < E2pPage::ModuleCopies; ++n)
             for (int i = 0; i < kE2promPageSize; ++i)
                 image[(E2pPage::Module + n) * kE2promPageSize + i] = static_cast<uint8_t>(i * 37 + n);
         inst.board().eeprom()->set_contents(image);
     },
     "Module info recovered from module.bin", 0, -1, true},
    // Every module copy fails its check and module.bin is gone: the run goes on
    // from the defaults, the EEPROM untouched, and the user is told that changes
    // will not be kept.
    {"module information lost without module.bin",
     [](Instance& inst) {
         Bytes image = EepromInUse();
         for (int n = 0; n < E2pPage::ModuleCopies; ++n) image[(E2pPage::Module + n) * kE2promPageSize + 124] ^= 0x5A;
         inst.board().eeprom()->set_contents(image);
     },
     "Module Data Lose or Dev Busy, Use default Par", ERR_PARAMETERS_NOT_KEPT, -1, true},
    {"record header count out of range",
     [](Instance& inst) { PutRecords(inst, [](Bytes& f) { HeaderOf(f)->wCount = 60000; }); },
     "3 records recovered", ERR_RECORDS_REPAIRED, 3, false},
    {"record random link table",
     [](Instance& inst) {
         PutRecords(inst, [](Bytes& f) {
             uint32_t x = 99;
             for (uint16_t& link : HeaderOf(f)->wLink) link = static_cast<uint16_t>((x = x * 1103515245 + 12345) >> 16);
         });
     },
     "3 records recovered", ERR_RECORDS_REPAIRED, 3, false},
    {"record file of another version",
     [](Instance& inst) { PutRecords(inst, [](Bytes& f) { HeaderOf(f)->szVersion[4] = '3'; }); },
     "0 records recovered", ERR_RECORDS_REPAIRED, 0, false},
    {"record file cut in the middle of a slot",
     [](Instance& inst) { PutRecords(inst, [](Bytes& f) { f.resize(kRecordSlotBase + sizeof(APPRECORD) + 50); }); },
     "1 records recovered", ERR_RECORDS_REPAIRED, 1, false},
    // Damaged pages taken from the defaults are told by their group; the repair stays.
    {"damaged splice mode page",
     [](Instance& inst) {
         Bytes image = EepromInUse();
         image[(ParPage::SpliceMode + 9) * kE2promPageSize + 20] ^= 0x5A;
         inst.board().eeprom()->set_contents(image);
     },
     "Splice Mode[9] demaged, Recover...from default data", ERR_SPLICE_MODES_DEFAULTED, -1, true},
    {"damaged machine table page",
     [](Instance& inst) {
         Bytes image = EepromInUse();
         image[ParPage::Machine * kE2promPageSize + 40] ^= 0x5A;
         inst.board().eeprom()->set_contents(image);
     },
     "Machine Par demaged, Recover...from default data", ERR_SETTINGS_DEFAULTED, -1, true},
    // An interrupted update whose new file cannot be put in place (a directory in its
    // way) is told at the start; the file stays pending for the next one.
    {"update file that cannot be put in place",
     [](Instance& inst) {
         const std::string target = Root(inst, "/mnt/k83chip.bin");
         fs::remove_all(target);
         fs::create_directories(target + "/in-the-way");
         WriteBytes(target + ".updnew", Bytes{'n', 'e', 'w'});
         const std::string list = "commit\n/mnt/k83chip.bin.updnew\t/mnt/k83chip.bin\n";
         WriteBytes(Root(inst, "/mnt/usr/update.pending"), Bytes(list.begin(), list.end()));
     },
     "update: failed to put /mnt/k83chip.bin in place", ERR_UPDATE_NOT_FINISHED, -1, false},
    {"truncated BMP", [](Instance& inst) { CutFile(Root(inst, "/mnt/bitmap/Workbench/IcnSet.bmp"), 100); },
     "bitmap/Workbench/IcnSet.bmp: pixel rows cut short", 0, -1, false},
    {"truncated glyph file", [](Instance& inst) { CutFile(Root(inst, "/mnt/font/15/normal/ASCII.fnt"), 1000); },
     "font/15/normal/ASCII.fnt: glyphs cut short", 0, -1, false},
    {"truncated language file", [](Instance& inst) { CutFile(Root(inst, "/mnt/font/15/normal/English.fnt"), 10); },
     "font/15/normal/English.fnt: texts cut short", 0, -1, false, true},
};

// The error bar stands across the workbench: its yellow fills the bar's row.
bool ErrorBarShown(sim::Board& board)
{
    const Bytes rgb = board.compose_lcd();
    int yellow = 0;
    const int y = 240;
    for (int x = 100; x < 700; ++x) {
        const uint8_t* p = rgb.data() + (static_cast<size_t>(y) * plat::kLcdWidth + x) * 3;
        if (p[0] == 255 && p[1] == 214 && p[2] == 0) ++yellow;
    }
    return yellow > 300;
}

std::string ShotPath(const std::string& name)
{
    std::string file;
    for (char c : name) file += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    fs::create_directories(BuildDir() + "/shots/damaged");
    return BuildDir() + "/shots/damaged/" + file + ".png";
}

std::string Err(ErrorInfoCode code)
{
    char text[24];
    std::snprintf(text, sizeof text, "err:0x%X\n", code);
    return text;
}

uint32_t RecordCount(Instance& inst)
{
    const Bytes file = ReadBytes(Root(inst, kRecordFile));
    if (file.size() < 2) return 0;
    return file[0] | file[1] << 8;
}

// Runs the first start of a damaged root up to the workbench: the screen at the
// first sign of the damage is shot, an error bar acknowledged. With `onlyNotice`
// the run stops at the shot of the bar.
void StartThroughDamage(SpliceRun& run, const DamageCase& c, bool onlyNotice = false)
{
    run.board.speed("motors", 1.0);
    ASSERT_TRUE(run.inst.StartFusecore());
    if (c.notice != 0) {
        ASSERT_TRUE(run.WaitOutput(Err(c.notice), kStartLimit)) << run.Output();
        ASSERT_TRUE(WaitFor([&] { return ErrorBarShown(run.board); }, kStartLimit));
        EXPECT_EQ(run.board.shot(ShotPath(c.name)), "");
        if (onlyNotice) return;
        // CONFIRM acknowledges the bar.
        ASSERT_TRUE(WaitFor([&] {
            run.inst.RunJoined(BuildDir() + "/tests/insttool", "send /keycode 0x103");
            return WaitFor([&] { return !ErrorBarShown(run.board); }, std::chrono::seconds(2));
        }, kStartLimit));
    }
    ASSERT_TRUE(run.WaitOutput("BrightMonitor Over", kStartLimit)) << run.Output();
    if (c.notice == 0) {
        EXPECT_EQ(run.board.shot(ShotPath(c.name)), "");
    }
}

// One splice from the workbench; true when it added a record.
void SpliceIsStored(SpliceRun& run)
{
    const uint32_t before = RecordCount(run.inst);
    run.Load(kGoodLeft, kGoodRight);
    ASSERT_TRUE(run.PressSet()) << run.Output();
    ASSERT_TRUE(WaitFor([&] { return RecordCount(run.inst) == before + 1; }, kStepLimit)) << run.Output();
    run.Set();
    ASSERT_TRUE(WaitFor([&] { return run.MotorsStopped(); }, kStepLimit));
    EXPECT_EQ(run.Output().find(Err(ERR_RECORD_NOT_STORED)), std::string::npos);
}

// MENU on the workbench; the root menu is shot once the screen has changed and
// holds still.
void ShootMenu(SpliceRun& run, const std::string& name)
{
    const Bytes workbench = run.board.compose_lcd();
    run.inst.RunJoined(BuildDir() + "/tests/insttool", "send /keycode 0x104");
    const auto differs = [](const Bytes& a, const Bytes& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
        return n > 30000;
    };
    Bytes last = workbench;
    ASSERT_TRUE(WaitFor([&] {
        Bytes now = run.board.compose_lcd();
        const bool settled = differs(now, workbench) && now == last;
        last = std::move(now);
        return settled;
    }, kStepLimit));
    EXPECT_EQ(run.board.shot(ShotPath(name + " menu")), "");
}

class DamagedStoredData : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedStoredData, SaysSoKeepsWhatReadsAndStoresTheNextSplice)
{
    const DamageCase& c = GetParam();
    SpliceRun run;
    const Bytes records = [&] {
        c.damage(run.inst);
        return ReadBytes(Root(run.inst, kRecordFile));
    }();
    StartThroughDamage(run, c);
    if (HasFatalFailure()) return;
    if (*c.said) {
        EXPECT_NE(run.Output().find(c.said), std::string::npos) << run.Output();
    }
    EXPECT_EQ(run.Output().find(Err(ERR_FACTORY_PAR_DAMAGED)), std::string::npos);

    if (c.recordsKept >= 0) {
        // The damaged file is kept as it was; the readable records are there, in order.
        EXPECT_EQ(ReadBytes(Root(run.inst, kRecordFile) + ".damaged1"), records);
        EXPECT_EQ(RecordCount(run.inst), static_cast<uint32_t>(c.recordsKept));
    }
    const Bytes eeprom = run.board.eeprom()->contents();
    if (c.ownSettingKept) {
        EXPECT_TRUE(OwnSettingKept(eeprom)) << "the device's own setting was lost";
    }
    if (run.Saw("First power up, format.....")) {
        EXPECT_TRUE(FormattedFromDefaults(eeprom, ReadBytes(Root(run.inst, kDefaultParFile))));
    }
    // Whatever happened, the module info in force names its regions.
    EXPECT_EQ(eeprom[E2pPage::Module * kE2promPageSize + 7], 0xFE);

    SpliceIsStored(run);
    if (c.menuShot) ShootMenu(run, c.name);
    EXPECT_FALSE(run.Saw("runtime error")) << run.Output();
    EXPECT_FALSE(run.Saw("AddressSanitizer")) << run.Output();
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedStoredData, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// A default file that fails its check on a blank EEPROM: the screen says the
// factory parameters are damaged and nothing is written; the next start with a
// good file formats the EEPROM as on a new device and splices are stored.
TEST(DamagedStoredDataDefaults, BadDefaultFileThenAGoodOne)
{
    SpliceRun run;
    const std::string defaults = Root(run.inst, kDefaultParFile);
    const Bytes good = ReadBytes(defaults);
    Bytes bad = good;
    bad[50 * kE2promPageSize + 3] ^= 0x10;
    WriteBytes(defaults, bad);
    const DamageCase first = {"bad Default.par on a blank EEPROM", nullptr, "Read Default file failed",
                              ERR_FACTORY_PAR_DAMAGED, -1, false};
    StartThroughDamage(run, first, true);
    if (HasFatalFailure()) return;
    for (uint8_t b : run.board.eeprom()->contents()) ASSERT_EQ(b, 0xFF) << "the EEPROM was written";
    EXPECT_FALSE(fs::exists(Root(run.inst, kModuleBinFile)));
    ::kill(run.inst.LauncherPid(), SIGTERM);
    ASSERT_GE(run.inst.WaitFusecore(std::chrono::seconds(30)), 0);

    WriteBytes(defaults, good);
    const DamageCase second = {"good Default.par after a bad one", nullptr, "", 0, -1, false};
    StartThroughDamage(run, second);
    if (HasFatalFailure()) return;
    const std::string out = run.Output();
    EXPECT_NE(out.find("First power up, format....."), std::string::npos) << out;
    EXPECT_EQ(out.find(Err(ERR_FACTORY_PAR_DAMAGED)), std::string::npos);
    const Bytes eeprom = run.board.eeprom()->contents();
    EXPECT_EQ(eeprom[E2pPage::Module * kE2promPageSize + 7], 0xFE);
    EXPECT_TRUE(FormattedFromDefaults(eeprom, good));
    SpliceIsStored(run);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A splice whose record cannot be stored (the record file cannot be opened) does
// not end as a plain success: the error bar says the record was not stored.
TEST(DamagedStoredDataRecords, SpliceWithoutItsRecordSaysSo)
{
    SpliceRun run;
    fs::create_directories(Root(run.inst, kRecordFile));   // a directory where the file belongs
    const DamageCase c = {"record file that cannot be opened", nullptr, "sprecord.bin create failed", 0, -1, false};
    StartThroughDamage(run, c);
    if (HasFatalFailure()) return;
    run.Load(kGoodLeft, kGoodRight);
    ASSERT_TRUE(run.PressSet()) << run.Output();
    ASSERT_TRUE(run.WaitOutput(Err(ERR_RECORD_NOT_STORED), kStepLimit)) << run.Output();
    ASSERT_TRUE(WaitFor([&] { return ErrorBarShown(run.board); }, kStepLimit));
    EXPECT_EQ(run.board.shot(ShotPath("splice whose record was not stored")), "");
    run.Set();
    ASSERT_TRUE(WaitFor([&] { return run.MotorsStopped(); }, kStepLimit));
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The EEPROM loses power after the journal's two pages while a changed Temperature
// unit is saved (its page torn): the journal holds the whole page, so the save counts
// as done. The System tab tells no failure and shows the new unit, and the next two
// starts find it too.
TEST(DamagedStoredDataPowerCut, TornSaveKeepsWhatTheScreenShows)
{
    Operator op;
    ASSERT_TRUE(op.Start()) << op.Output();
    op.Settle();
    const int32_t unit = op.Eeprom()->MachineParameter.lTempUnit;
    op.OpenSystem();
    constexpr int kUnitBox[4] = {500, 113, 700, 167};   // the value of row 2, Temperature unit
    const std::vector<uint8_t> stored = op.Settle();
    op.Keys({"RIGHT", "DOWN", "CONFIRM"});
    // Leaving the tab saves the machine table: the journal's pages, then the cut.
    ASSERT_EQ(op.board.fault({"eeprom-power-cut", "2", "torn"}), "");
    op.Touch(kTabX, TabY(3));
    ASSERT_TRUE(WaitFor([&] { return op.board.eeprom()->power_cut(); }, kScreenLimit));
    op.Touch(kTabX, TabY(1));
    EXPECT_FALSE(op.Saw(Err(ERR_PARAMETER_NOT_SAVED))) << "a failure told for a save the start completes";
    EXPECT_EQ(op.board.shot(ShotPath("torn save system tab")), "");
    const std::vector<uint8_t> shown = op.Settle();
    EXPECT_GT(LcdChanged(stored, shown, kUnitBox), 0.005) << "the tab shows the old unit";

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(testing::Message() << "start " << start << " after the cut");
        ::kill(op.inst.LauncherPid(), SIGTERM);
        ASSERT_GE(op.inst.WaitFusecore(std::chrono::seconds(30)), 0) << op.Output();
        op.board.eeprom()->restore_power();
        ASSERT_TRUE(op.Start()) << op.Output();
        op.Settle();
        EXPECT_NE(op.Eeprom()->MachineParameter.lTempUnit, unit) << "the start lost the new unit";
        op.OpenSystem();
        EXPECT_LT(LcdChanged(shown, op.Settle(), kUnitBox), 0.005) << "the start shows another unit";
        EXPECT_FALSE(op.Saw("AddressSanitizer")) << op.Output();
    }
}

}  // namespace
}  // namespace e2e
