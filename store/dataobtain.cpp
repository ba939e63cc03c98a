#include "store/dataobtain.h"
#include "store/filetrailer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/platio.h"

#include "store/appparameter.h"
#include "store/buffanalyse.h"
#include "store/crc32.h"
#include "store/moduleanalyse.h"
#include "store/paraanalyse.h"
#include "store/syseeprom.h"

E2promImage E2promData;
ParameterPart DefaultPar;
uint8_t* OnlineModule[kOnlineEntries];
uint8_t** _pOnlineModule = nullptr;
MODULEINFO* pValidModuleInfo = nullptr;
BufferSlot* pValidBufferData = nullptr;
uint8_t BufferArea[sizeof(BufferSlot)];
uint8_t BufferID = 0;

namespace {

std::string StoreRoot;
bool DefaultParValid = false;
// A change of every table of this run left to finish: the chip stopped answering.
std::unique_ptr<TablesChange> PendingChange;
// The file of a change the part has finished could not be removed: a start would write
// its image again, over any later save, so no table is written until it is removed.
bool ChangeFileLeft = false;
// RAM shows the new tables of the change left to finish: its file names them.
bool PendingShowsNew = false;

// Group start pages of the table root, in entry order.
constexpr int kRootPages[kOnlineEntries] = {ParPage::UserInfo,   ParPage::Reserved,   ParPage::FactSys,
                                             ParPage::SpliceOption, ParPage::Machine, ParPage::SpliceTemp,
                                             ParPage::SpliceMode, ParPage::HeaterTemp, ParPage::HeaterMode};

void PointRoot(uint8_t** root, ParameterPart& image, int userInfoSlot)
{
    for (int e = 0; e < kOnlineEntries; ++e) root[e] = PageOf(image, kRootPages[e]);
    root[kOnlineUserInfo] = PageOf(image, ParPage::UserInfo + userInfoSlot);
}

}  // namespace

std::string StorePath(const char* devicePath) { return StoreRoot + devicePath; }

void SetStoreRoot(const std::string& root) { StoreRoot = root; }

int WriteFileDurable(const char* devicePath, const void* data, size_t length)
{
    return WriteFileWhole(StorePath(devicePath), data, length, 0644);
}

int WriteFileWhole(const std::string& path, const void* data, size_t length, mode_t mode)
{
    return plat::replace_file(path, data, length, mode);
}

std::recursive_mutex& StoreMutex()
{
    static std::recursive_mutex m;
    return m;
}

int ActivePart() { return pValidModuleInfo && pValidModuleInfo->SysParBaseAddr != 0 ? 1 : 0; }

bool EepromInForce() { return pValidModuleInfo != nullptr; }

uint16_t ActivePage(int partPage) { return static_cast<uint16_t>(partPage + ActivePart() * kPartPages); }

uint8_t* PageOf(ParameterPart& image, int partPage)
{
    return reinterpret_cast<uint8_t*>(&image) + static_cast<size_t>(partPage) * kE2promPageSize;
}

uint8_t* PartPage(int part, int partPage) { return PageOf(E2promData.Parameter[part], partPage); }

void UseE2promPar(uint8_t** root)
{
    const int slot = pValidModuleInfo ? std::min<int>(pValidModuleInfo->UserInfoIndex, kUserInfoSlots - 1) : 0;
    PointRoot(root, E2promData.Parameter[ActivePart()], slot);
    std::printf("Use parameter from EEPROM\n");
}

void UseDefaultPar(uint8_t** root)
{
    PointRoot(root, DefaultPar, 0);
    std::printf("Use default parameter...\n");
}

bool DefaultParLoaded() { return DefaultParValid; }

int ReadDefault()
{
    // The whole file is checked before any of it is taken: a short, long or
    // damaged default image, or one that is all erased (whose zero pages would
    // pass their CRC), must never be formatted into the EEPROM.
    // The image in force stays valid until a complete new one replaces it: a failed
    // re-read after a software update keeps the old defaults usable.
    plat::UniqueFd fd = plat::open_file(StorePath(kDefaultParFile).c_str(), O_RDONLY);
    if (!fd) {
        std::printf("Default file open failed\n");
        return 1;
    }
    auto image = std::make_unique<ParameterPart>();
    const size_t got = plat::read_all_at(fd.get(), image.get(), sizeof(ParameterPart), 0);
    // The file is the image alone, or the image followed by its version trailer.
    const off_t size = plat::file_size(fd.get());
    FileVersionTrailer trailer{};
    const bool exact = size == static_cast<off_t>(sizeof(ParameterPart));
    const bool trailed = size == static_cast<off_t>(sizeof(ParameterPart) + sizeof trailer) &&
                         ReadFileTrailer(fd.get(), size, &trailer);
    bool ok = got == sizeof(ParameterPart) && (exact || trailed);
    bool erased = true;
    for (int p = 0; ok && p < kPartPages; ++p) {
        ok = PageCrcValid(PageOf(*image, p));
        erased = erased && PageErased(PageOf(*image, p));
    }
    if (!ok || erased) {
        std::printf("Read Default file failed\n");
        return 1;
    }
    std::memcpy(&DefaultPar, image.get(), sizeof DefaultPar);
    DefaultParValid = true;
    return 0;
}

namespace {

bool ActivePartErased()
{
    for (int p = 0; p < kPartPages; ++p)
        if (!PageErased(PartPage(ActivePart(), p))) return false;
    return true;
}

}  // namespace

int ReadE2prom()
{
    for (int p = E2pPage::Buffer; p < kE2promPages; ++p) {
        if (E2prom_reread_page(static_cast<uint16_t>(p), reinterpret_cast<uint8_t*>(&E2promData) + p * 128) < 0)
            return 1;
    }
    if (ModuleCheck(&pValidModuleInfo) != 0) return 1;
    const int part = ActivePart();
    for (int p = 0; p < kPartPages; ++p) {
        if (E2prom_reread_page(ActivePage(p), PartPage(part, p)) < 0) return 1;
    }
    return 0;
}

int GetParameter(uint8_t** root)
{
    StoreLock lock(StoreMutex());
    if (ReadDefault() != 0) std::printf("ERROR:failed to read default parameter file\n");
    if (E2prom_open() < 0) {
        std::printf("E2prom open failed\n");
        UseDefaultPar(root);
        return -1;
    }
    if (ReadE2prom() != 0) {
        // A page that gave no answer: the run goes on with the defaults, and with no
        // module info in force nothing is written to the chip, whose journal and
        // tables it has not read whole (a save could be put back by an older copy in
        // the journal at the next start, or write pages it never read).
        pValidModuleInfo = nullptr;
        UseDefaultPar(root);
        return -1;
    }
    if (TablesChangeComplete() != 0) {
        // The chip holds a change of every table part way and gave no answer: like a
        // start that could not read it, the run writes nothing to it.
        std::printf("Eeprom no response, parameter change not finished\n");
        pValidModuleInfo = nullptr;
        UseDefaultPar(root);
        return -1;
    }
    if (ActivePartErased()) {
        // Every page of the part in force is erased (an EEPROM of zero bytes
        // passes every page CRC): the device is recovered as a new one.
        std::printf("Parameter part erased\n");
        if (FormatAsNew(&pValidModuleInfo) != 0 || ReadE2prom() != 0) {
            pValidModuleInfo = nullptr;
            UseDefaultPar(root);
            return -1;
        }
    }
    BufferCheck(pValidModuleInfo->BufferErr, &pValidBufferData);
    const int fromBuffer = ParameterCheck(ActivePart(), pValidModuleInfo->UserInfoIndex);

    if (pValidBufferData) {
        // A page repaired from the journal is completed as a pending save is: written
        // back and verified before the slot that holds it is erased. When that gets no
        // answer, RAM holds the page newer than the chip: the slot stays pending, so
        // that a later save of the run writes the page before it reuses the slot, and
        // the next start repairs the page again. A page the chip cannot keep is given up.
        if (fromBuffer > 0) {
            BufferKeepPending(*pValidBufferData);
            BufferCompletePending();
        } else {
            BufferEraseWritten();
        }
        pValidBufferData = nullptr;
    }
    if (!pValidModuleInfo) {
        // A part move at the repair could not read back which part is in force.
        UseDefaultPar(root);
        return -1;
    }
    FormatSpecifiedParameter();
    UseE2promPar(root);
    return 0;
}

int PutParameter()
{
    StoreLock lock(StoreMutex());
    return E2prom_close();
}

void ResetParameterState()
{
    StoreLock lock(StoreMutex());
    std::memset(&E2promData, 0, sizeof E2promData);
    std::memset(&DefaultPar, 0, sizeof DefaultPar);
    std::fill(std::begin(OnlineModule), std::end(OnlineModule), nullptr);
    _pOnlineModule = nullptr;
    pValidModuleInfo = nullptr;
    pValidBufferData = nullptr;
    std::memset(BufferArea, 0, sizeof BufferArea);
    BufferID = 0;
    BufferForgetPending();
    PendingChange.reset();   // a new start finds an unfinished change in its file
    ChangeFileLeft = false;
    PendingShowsNew = false;
    TakeParameterRepairNotice();   // what an earlier start repaired is not this start's to tell
    DefaultParValid = false;
}

// ---------------------------------------------------------------------------
// Whole parameter images

namespace {

// Bytes [from, to] of a part page that a restore keeps from the machine.
struct KeptBytes {
    int page;
    int from;
    int to;
};

constexpr KeptBytes kRestoreKept[] = {
    {ParPage::UserInfo, 0, 3},  {ParPage::UserInfo, 24, 27}, {ParPage::UserInfo, 32, 35},
    {ParPage::FactSys, 52, 67}, {ParPage::Machine, 8, 11},   {ParPage::Machine, 52, 71},
    {ParPage::Machine, 80, 90}, {ParPage::Machine, 92, 95},  {ParPage::Machine, 100, 102},
    {ParPage::Machine, 105, 112},
};

constexpr KeptBytes kFactoryKept[] = {
    {ParPage::UserInfo, 0, 3},       {ParPage::UserInfo, 24, 27},    {ParPage::UserInfo, 32, 47},
    {ParPage::FactSys, 52, 67},      {ParPage::FactSys, 72, 79},     {ParPage::SpliceOption, 20, 43},
    {ParPage::SpliceOption, 94, 100}, {ParPage::Machine, 8, 11},     {ParPage::Machine, 52, 71},
    {ParPage::Machine, 80, 90},      {ParPage::Machine, 92, 102},    {ParPage::Machine, 105, 105},
    {ParPage::Machine, 114, 114},
};

constexpr KeptBytes kUpdateKept[] = {
    {ParPage::UserInfo, 0, 27},       {ParPage::UserInfo, 32, 47},     {ParPage::FactSys, 8, 15},
    {ParPage::FactSys, 48, 67},       {ParPage::FactSys, 72, 79},      {ParPage::FactMotorPar, 0, 7},
    {ParPage::FactMotorPar, 24, 39},  {ParPage::FactMotorDis, 0, 23},  {ParPage::SpliceOption, 20, 43},
    {ParPage::SpliceOption, 94, 100}, {ParPage::Machine, 8, 11},       {ParPage::Machine, 52, 71},
    {ParPage::Machine, 80, 90},       {ParPage::Machine, 92, 102},     {ParPage::Machine, 104, 105},
    {ParPage::Machine, 114, 114},
};

constexpr int kBuzzerFrom = offsetof(MachinePar, bBeepDuty);
constexpr int kBuzzerMarkFrom = offsetof(MachinePar, bBuzzerMark);
constexpr int kBuzzerTo = kBuzzerMarkFrom + 3;
constexpr uint8_t kBuzzerMark[4] = {0x78, 0x5F, 0x4C, 0x3B};

bool BuzzerSetupValid(const MachinePar& m)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&m);
    return m.bBeepDuty != 0xFF && !(b[107] == 0xFF && b[108] == 0xFF) &&
           std::memcmp(m.bBuzzerMark, kBuzzerMark, sizeof kBuzzerMark) == 0;
}

// The live UserInfo slot of the active part stands for set/part page 0.
uint8_t* MachinePage(int partPage)
{
    if (partPage == ParPage::UserInfo)
        return PartPage(ActivePart(), ParPage::UserInfo + (pValidModuleInfo->UserInfoIndex & (kUserInfoSlots - 1)));
    return PartPage(ActivePart(), partPage);
}

void CopyKept(uint8_t* to, const uint8_t* from, int first, int last)
{
    std::memcpy(to + first, from + first, static_cast<size_t>(last - first + 1));
}

// Part page of each page of a parameter set.
int SetToPartPage(int setPage) { return setPage == 0 ? ParPage::UserInfo : setPage == 1 ? ParPage::Reserved : setPage + 16; }

// ---- A change of every table over the part in force ----
// The file records both images before the first page is written; the pages are then
// written and read back, and the file is removed once the part holds one image whole.
// A start that finds the file writes its image again (TablesChangeComplete).

constexpr uint8_t kChangeNew = 0;
constexpr uint8_t kChangeOld = 1;

int RecordChange(TablesChange& c)
{
    c.dwCrc = crc32c(&c, offsetof(TablesChange, dwCrc));
    return WriteFileDurable(kTablesChangeFile, &c, sizeof c) == 0 ? 0 : -1;
}

int RemoveChange() { return plat::remove_file(StorePath(kTablesChangeFile)); }

// The part pages a change writes, in order (the live UserInfo slot, then every
// table page), each with its page in the images.
std::vector<std::pair<int, int>> ChangePages(const TablesChange& c)
{
    std::vector<std::pair<int, int>> pages{{c.bUserInfoSlot, ParPage::UserInfo}};
    for (int p = ParPage::FactSys; p < kPartPages; ++p) pages.emplace_back(p, p);
    return pages;
}

// Writes one image of the change over its part, each page read back. 0, or the
// first failure: -1 no answer, -2 a page did not keep its data. A change that keeps
// worn pages (a format) writes on past such a page, which keeps what it holds.
int WriteChangeImage(TablesChange& c)
{
    ParameterPart& image = c.Image[c.bTarget];
    for (const auto& [partPage, imagePage] : ChangePages(c)) {
        const uint8_t* page = PageOf(image, imagePage);
        const int kept = E2prom_write_check(static_cast<uint16_t>(c.bPart * kPartPages + partPage), page);
        if (kept == -2 && c.bKeepWorn) {
            std::printf("Parameter page %d does not keep data, left as it is\n", partPage);
            continue;
        }
        if (kept != 0) {
            std::printf("Parameter page %d not written in place, Err:%d\n", partPage, kept);
            return kept;
        }
    }
    return 0;
}

// RAM takes one image of the change.
void ShowChangeImage(TablesChange& c, int which)
{
    for (const auto& [partPage, imagePage] : ChangePages(c))
        std::memcpy(PartPage(c.bPart, partPage), PageOf(c.Image[which], imagePage), kE2promPageSize);
}

// Removes the file of a change the part has finished. Where it cannot be removed, it
// is said once and left: a start writes its image again (the part holds it already),
// and until it is removed this run writes no table (TablesChangeSettle).
void EndChange()
{
    if (RemoveChange() == 0) return;
    std::printf("Parameter change file not removed, parameters not saved until it is\n");
    ChangeFileLeft = true;
}

// Writes the change's target image; where a page does not keep it, the other image.
// The image now whole (kChangeNew, kChangeOld); -1 when the chip gave no answer (the
// file names the image to finish, or one the chip cannot keep whole, which a start
// turns from as this run did); -2 when the chip keeps neither image whole: said once,
// and RAM takes the pages as the chip holds them. The file is removed unless the chip
// gave no answer (EndChange).
int RunChange(TablesChange& c)
{
    bool notKept[2] = {false, false};
    for (;;) {
        const int written = WriteChangeImage(c);
        if (written == 0) {
            EndChange();
            return c.bTarget;
        }
        if (written == -1) return -1;
        notKept[c.bTarget] = true;
        if (notKept[1 - c.bTarget]) break;
        c.bTarget = static_cast<uint8_t>(1 - c.bTarget);
        // A file that still names the image not kept leads a start the same way.
        if (RecordChange(c) != 0) std::printf("Parameter change file not rewritten\n");
    }
    std::printf("EEPROM keeps neither the old nor the new parameter tables whole: tables left as it holds them\n");
    for (const auto& [partPage, imagePage] : ChangePages(c))
        E2prom_reread_page(static_cast<uint16_t>(c.bPart * kPartPages + partPage), PartPage(c.bPart, partPage));
    EndChange();
    return -2;
}

// The tables in force as one part image, the live UserInfo in page 0: what a
// change of every table starts from.
std::unique_ptr<ParameterPart> LiveImage()
{
    auto image = std::make_unique<ParameterPart>(E2promData.Parameter[ActivePart()]);
    std::memcpy(PageOf(*image, ParPage::UserInfo), MachinePage(ParPage::UserInfo), kE2promPageSize);
    return image;
}

// A change of the part in force to `image`, with the old tables as the chip holds
// them (a start adjusts a few values in RAM only); null, said, when the chip gave no answer.
std::unique_ptr<TablesChange> NewChange(const ParameterPart& image)
{
    auto change = std::make_unique<TablesChange>();
    change->dwMark = kTablesChangeMark;
    change->bPart = static_cast<uint8_t>(ActivePart());
    change->bUserInfoSlot = static_cast<uint8_t>(pValidModuleInfo->UserInfoIndex & (kUserInfoSlots - 1));
    change->bTarget = kChangeNew;
    change->bKeepWorn = 0;
    change->Image[kChangeNew] = image;
    const int part = change->bPart;
    change->Image[kChangeOld] = E2promData.Parameter[part];
    for (const auto& [partPage, imagePage] : ChangePages(*change)) {
        if (E2prom_reread_page(static_cast<uint16_t>(part * kPartPages + partPage),
                               PageOf(change->Image[kChangeOld], imagePage)) < 0) {
            std::printf("Eeprom no response, parameters kept\n");
            return nullptr;
        }
    }
    return change;
}

// Writes the tables of `image` over the part in force as a recorded change (above).
// 0 with the new tables whole, or left for the next write or start to finish where the
// chip stopped answering and the file could not be turned to the old ones; -1 with the
// old ones, or, where the chip keeps neither, with what it holds (said once), or with
// the old ones left for the next write or start to put back.
int WriteTablesInPlace(const ParameterPart& image)
{
    std::unique_ptr<TablesChange> change = NewChange(image);
    if (!change) return -1;
    if (RecordChange(*change) != 0) {
        std::printf("Parameter change not recorded, parameters kept\n");
        return -1;
    }
    const int part = change->bPart;
    auto shown = std::make_unique<ParameterPart>(E2promData.Parameter[part]);
    int ret = RunChange(*change);
    // No answer part way: the old tables are put back instead, once the file names
    // them. A file that cannot be rewritten still names the new tables, which a start
    // finishes: the change goes on to them.
    if (ret == -1 && change->bTarget == kChangeNew) {
        change->bTarget = kChangeOld;
        if (RecordChange(*change) == 0) {
            ret = RunChange(*change);
        } else {
            std::printf("Parameter change file not rewritten, the new parameters stay to finish\n");
            change->bTarget = kChangeNew;
        }
    }
    const bool toNew = ret == kChangeNew || (ret == -1 && change->bTarget == kChangeNew);
    // RAM shows what the chip holds or will hold once the change is finished.
    if (toNew) ShowChangeImage(*change, kChangeNew);
    else if (ret != -2) E2promData.Parameter[part] = *shown;
    if (ret == -1) {
        std::printf("Eeprom no response, parameter change left to finish\n");
        PendingChange = std::move(change);
        PendingShowsNew = toNew;
    }
    return toNew ? 0 : -1;
}

// Every table at once: into the part not in force and committed there, or in place
// where that part does not keep data, or where the module info could not name it
// (a copy gave no answer, or none keeps data) and still names the part in force.
int ReplaceTables(const ParameterPart& image)
{
    const int part = ActivePart();
    const int ret = ModuleParPartReplace(image);
    if (ret == -2 || (ret == -1 && EepromInForce() && ActivePart() == part)) return WriteTablesInPlace(image);
    return ret;
}

int MergeAndWriteDefaults(const KeptBytes* kept, size_t keptCount, bool update)
{
    StoreLock lock(StoreMutex());
    if (!pValidModuleInfo || !DefaultParLoaded()) return -1;
    // A journaled page still pending, or a journal copy left after its save, would
    // be put back over these pages at the next start; so would a change left unfinished.
    if (TablesChangeSettle() != 0 || BufferSettle() != 0) return -1;
    // The defaults with the machine's own values; the default image itself stays
    // as read, for the repairs at start.
    auto merged = std::make_unique<ParameterPart>(DefaultPar);
    for (size_t i = 0; i < keptCount; ++i)
        CopyKept(PageOf(*merged, kept[i].page), MachinePage(kept[i].page), kept[i].from, kept[i].to);
    const auto& own = *reinterpret_cast<const MachinePar*>(MachinePage(ParPage::Machine));
    uint8_t* defMachine = PageOf(*merged, ParPage::Machine);
    if (BuzzerSetupValid(own)) CopyKept(defMachine, MachinePage(ParPage::Machine), kBuzzerFrom, kBuzzerMarkFrom - 1);
    CopyKept(defMachine, MachinePage(ParPage::Machine), kBuzzerMarkFrom, kBuzzerTo);

    const int renewed[] = {ParPage::UserInfo, ParPage::FactSys, ParPage::FactMotorPar, ParPage::FactMotorDis,
                           ParPage::SpliceOption, ParPage::Machine};
    for (int p : renewed) {
        if (!update && (p == ParPage::FactMotorPar || p == ParPage::FactMotorDis)) continue;
        RenewPageCrc(PageOf(*merged, p));
    }
    if (update) {
        std::printf("---------------------------------\n");
        std::printf("FormatDefault lYFocusHome:%d\n", merged->MotorDis.lYFocusHome - 10000);
        std::printf("---------------------------------\n");
    }
    std::printf("DefaultPar.MachineParameter.bFocMotAlterFlag = %X\n\n", merged->MachineParameter.bFocMotAlterFlag);
    std::printf("E2promData.Parameter[pValidModuleInfo->SysParBaseAddr?1:0].MachineParameter.bFocMotAlterFlag = "
                "%X\n\n",
                E2promData.Parameter[ActivePart()].MachineParameter.bFocMotAlterFlag);
    // Every table at once: the live UserInfo and pages 18 on from the merged
    // defaults, the reserved pages as they are.
    auto image = LiveImage();
    std::memcpy(PageOf(*image, ParPage::UserInfo), PageOf(*merged, ParPage::UserInfo), kE2promPageSize);
    std::memcpy(PageOf(*image, ParPage::FactSys), PageOf(*merged, ParPage::FactSys),
                static_cast<size_t>(kPartPages - ParPage::FactSys) * kE2promPageSize);
    return ReplaceTables(*image);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out, size_t expected)
{
    plat::UniqueFd fd = plat::open_file(path.c_str(), O_RDONLY);
    if (!fd) return false;
    out->assign(expected + 1, 0);
    const size_t got = plat::read_all_at(fd.get(), out->data(), out->size(), 0);
    out->resize(got);
    return got == expected;
}

}  // namespace

int TablesChangeSettle()
{
    StoreLock lock(StoreMutex());
    if (PendingChange) {
        const int ret = RunChange(*PendingChange);
        if (ret == -1) return -1;
        // RAM changes only where it does not show the image the part took (or where the
        // part kept neither whole, RunChange): a save that settles the change has its
        // page changed in RAM already.
        if (ret >= 0 && (ret == kChangeNew) != PendingShowsNew) ShowChangeImage(*PendingChange, ret);
        PendingChange.reset();
        PendingShowsNew = false;
    }
    if (ChangeFileLeft) {
        if (RemoveChange() != 0) return -1;
        ChangeFileLeft = false;
    }
    return 0;
}

void TablesChangeDiscard()
{
    StoreLock lock(StoreMutex());
    PendingChange.reset();
    PendingShowsNew = false;
    ChangeFileLeft = false;
    if (RemoveChange() != 0) std::printf("Parameter change file not removed\n");
}

int TablesChangeComplete()
{
    StoreLock lock(StoreMutex());
    auto change = std::make_unique<TablesChange>();
    {
        plat::UniqueFd fd = plat::open_file(StorePath(kTablesChangeFile).c_str(), O_RDONLY);
        if (!fd) return 0;
        const bool whole = plat::file_size(fd.get()) == static_cast<off_t>(sizeof *change) &&
                           plat::read_all_at(fd.get(), change.get(), sizeof *change, 0) == sizeof *change &&
                           change->dwMark == kTablesChangeMark && change->bTarget <= kChangeOld &&
                           change->dwCrc == crc32c(change.get(), offsetof(TablesChange, dwCrc));
        // A change of another part or UserInfo slot than those in force was made
        // before the module info changed (a format): it is void.
        // A void file that cannot be removed is said and left: no start acts on it.
        if (!whole || change->bPart != ActivePart() ||
            change->bUserInfoSlot != (pValidModuleInfo->UserInfoIndex & (kUserInfoSlots - 1))) {
            std::printf("Parameter change file void, %s\n", RemoveChange() == 0 ? "removed" : "not removed");
            return 0;
        }
    }
    std::printf("Parameter change left unfinished, %s\n", change->bTarget == kChangeNew ? "completed" : "put back");
    const int ret = RunChange(*change);
    if (ret == -1) return -1;
    if (ret != -2) ShowChangeImage(*change, ret);
    return 0;
}

int ReReadDefault()
{
    StoreLock lock(StoreMutex());
    return ReadDefault();
}

int SaveDefaultParameter()
{
    StoreLock lock(StoreMutex());
    if (!pValidModuleInfo) return -1;
    auto set = std::make_unique<ParameterSet>();
    for (int s = 0; s < kSetPages; ++s) {
        uint8_t* page = MachinePage(SetToPartPage(s));
        RenewPageCrc(page);
        std::memcpy(set->Page[s], page, kE2promPageSize);
    }
    return WriteFileDurable(kUsrParFile, set.get(), sizeof *set) == 0 ? 0 : -1;
}

int RestoreDefaultParameter()
{
    StoreLock lock(StoreMutex());
    if (!pValidModuleInfo) return -1;
    // The whole file is checked before anything reaches the EEPROM: its size
    // and the CRC of every page.
    std::vector<uint8_t> file;
    if (!ReadWholeFile(StorePath(kUsrParFile), &file, sizeof(ParameterSet))) return -1;
    for (int s = 0; s < kSetPages; ++s)
        if (!PageCrcValid(file.data() + s * kE2promPageSize)) return -1;
    if (TablesChangeSettle() != 0 || BufferSettle() != 0) return -1;

    auto image = LiveImage();
    for (int s = 0; s < kSetPages; ++s) {
        const int partPage = SetToPartPage(s);
        if (partPage == ParPage::Reserved) continue;
        uint8_t* page = PageOf(*image, partPage);
        std::memcpy(page, file.data() + s * kE2promPageSize, kE2promPageSize);
        bool renew = false;
        for (const KeptBytes& k : kRestoreKept) {
            if (k.page != partPage) continue;
            CopyKept(page, MachinePage(partPage), k.from, k.to);
            renew = true;
        }
        if (renew) RenewPageCrc(page);
    }
    return ReplaceTables(*image);
}

int ExportDefaultParameter()
{
    StoreLock lock(StoreMutex());
    if (!pValidModuleInfo) return -1;
    const std::string mountPoint = StorePath(kStickMountPoint);
    if (plat::sys_mount(plat::kStickDevice, mountPoint.c_str(), "vfat", MS_SYNCHRONOUS, nullptr) != 0) return -1;
    const ParameterPart& part = E2promData.Parameter[ActivePart()];
    // The copy to the stick is made here rather than by a shell.
    int ret = WriteFileDurable(kExportParFile, &part, sizeof part) == 0 ? 0 : -1;
    if (ret == 0) ret = WriteFileDurable(kStickExportFile, &part, sizeof part) == 0 ? 0 : -1;
    if (plat::sys_umount(mountPoint.c_str(), 0) != 0) ret = -1;
    return ret;
}

int FormatDefaultParameter() { return MergeAndWriteDefaults(kFactoryKept, std::size(kFactoryKept), false); }

int FormatDefaultParameterEX() { return MergeAndWriteDefaults(kUpdateKept, std::size(kUpdateKept), true); }

namespace {

// The format where the part not in force cannot take it (it does not keep data, or
// the module info could not name it): the part in force takes the default tables in
// place, as a change, so that a power cut leaves the tables in force or the defaults
// (each start finishes the change). The worn pages, journal slots and module info
// copies the module info knows stay marked, and a page that does not keep the
// defaults keeps what it holds. Without a good default file the part is erased
// instead, and the next start formats it as new once it has one. -1, with the tables
// kept, when the chip gave no answer, the change could not be recorded, or a save
// left in the journal could not be finished first (a start would put it back).
int FormatInPlace()
{
    if (TablesChangeSettle() != 0 || BufferSettle() != 0) return -1;
    auto image = std::make_unique<ParameterPart>();
    if (DefaultParLoaded()) *image = DefaultPar;
    else std::memset(image.get(), 0xFF, sizeof *image);
    std::unique_ptr<TablesChange> change = NewChange(*image);
    if (!change) return -1;
    change->bKeepWorn = 1;
    if (RecordChange(*change) != 0) {
        std::printf("Parameter change not recorded, parameters kept\n");
        return -1;
    }
    // From here the change is the format: the next start finishes it. RAM keeps the
    // tables, and nothing more reaches the EEPROM until the restart.
    const int part = change->bPart;
    pValidModuleInfo = nullptr;
    BufferForgetPending();
    if (RunChange(*change) == -1) std::printf("Eeprom no response, the next start finishes the format\n");
    // The UserInfo slots not in use and the reserved pages, and the rest, as far as it goes.
    for (int p = 0; p < ParPage::FactSys; ++p) {
        if (p == change->bUserInfoSlot) continue;
        ErasePages(part * kPartPages + p, part * kPartPages + p);
    }
    ErasePages(2 * kPartPages, E2pPage::Module - 1);
    std::printf("Done...\n");
    return 0;
}

}  // namespace

int FormatE2prom()
{
    StoreLock lock(StoreMutex());
    if (E2prom_open() < 0) return -1;
    constexpr int kParts = 2 * kPartPages;
    if (pValidModuleInfo) {
        // The part not in force is erased and read back first (the unused pages, which
        // hold nothing, as far as they go), and then the module info names the erased
        // part: from that one step on the next start formats the EEPROM as new, and
        // until it the tables in force are untouched. Where that part does not keep
        // data, or the module info cannot name it, the part in force is formatted.
        const int inForce = ActivePart();
        const int other = 1 - inForce;
        int ret = ErasePages(other * kPartPages, other * kPartPages + kPartPages - 1);
        if (ErasePages(kParts, E2pPage::Buffer - 1) == -1) ret = -1;
        bool inPlace = ret == -2;
        if (ret == 0) {
            ret = ModulePartCommit(other);
            inPlace = ret != 0 && EepromInForce() && ActivePart() == inForce;
        }
        if (inPlace && FormatInPlace() == 0) return 0;
        if (inPlace || ret != 0) {
            std::printf("EEPROM not erased, parameters kept\n");
            return -1;
        }
        // Nothing more reaches the EEPROM until the restart. What is left to erase is
        // erased as far as it goes: a page of it that keeps data changes nothing, since
        // the next start formats the part the module info names and reads it back.
        pValidModuleInfo = nullptr;
        BufferForgetPending();
        TablesChangeDiscard();
        const int parts = ErasePages(inForce * kPartPages, inForce * kPartPages + kPartPages - 1);
        int rest = ErasePages(E2pPage::Buffer, E2pPage::Module - 1);
        if (parts == 0 && rest != -1) rest = ErasePages(E2pPage::Module, E2pPage::Module + E2pPage::ModuleCopies - 1);
        if (parts != 0 || rest != 0) std::printf("EEPROM page not erased, the next start formats the parameters\n");
        std::printf("Done...\n");
        return 0;
    }
    int ret = ErasePages(0, kParts - 1);
    if (const int unused = ErasePages(kParts, E2pPage::Buffer - 1); unused != 0) ret = unused;
    // A worn journal slot keeps data: the format at the next start marks it again.
    if (ErasePages(E2pPage::Buffer, E2pPage::Module - 1) == -1) ret = -1;
    // The module info goes last, and only after both parts read erased: while a
    // copy names an erased part, the next start formats the EEPROM as new.
    if (ret == 0) ret = ErasePages(E2pPage::Module, E2pPage::Module + E2pPage::ModuleCopies - 1);
    BufferForgetPending();   // the journal is erased with the rest
    TablesChangeDiscard();
    if (ret != 0) {
        std::printf("EEPROM page not erased\n");
        return -1;
    }
    std::printf("Done...\n");
    return 0;
}

void showmodule()
{
    StoreLock lock(StoreMutex());
    if (!pValidModuleInfo) return;
    const MODULEINFO& m = *pValidModuleInfo;
    std::printf("MODULEINFO:\n");
    std::printf("      parebase:0x%x, Reservedbase:0x%x, Bufferbase:0x%x, Modulebase:0x%x\n", m.SysParBaseAddr,
                m.Reservedbase, m.Bufferbase, m.Modulebase);
    std::printf("      UserInfoIndex:%d, UserInfoErr:0x%x\n", m.UserInfoIndex, m.UserInfoErr);
    std::printf("      SysParErr:%d, BufferErr:%d\n", m.SysParErr, m.BufferErr);
    std::printf("      Datacrc:0x%x\n", m.Datacrc);
}

int getIfOnlyInChina()
{
    uint8_t page[kE2promPageSize] = {};
    E2prom_reread_page(E2pPage::Region, page);
    std::printf("temp[0] = 0x%x \r\n", page[0]);
    std::printf("temp[1] = 0x%x \r\n", page[1]);
    if (page[0] == 0x5A && page[1] == 0xA5) {
        std::printf("getIfOnlyInChina is In China\r\n");
        return 1;
    }
    return 0;
}

int setOnlyInChina()
{
    std::printf("setOnlyInChina !!! \r\n");
    uint8_t page[kE2promPageSize] = {0x5A, 0xA5};
    return E2prom_rewrite_page(E2pPage::Region, page);
}
