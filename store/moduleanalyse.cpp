#include "store/moduleanalyse.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <new>
#include <unistd.h>

#include "platform/fileio.h"

#include "store/buffanalyse.h"
#include "store/crc32.h"
#include "store/dataobtain.h"
#include "store/syseeprom.h"

namespace {

uint8_t* ImagePage(int page) { return reinterpret_cast<uint8_t*>(&E2promData) + page * kE2promPageSize; }

uint8_t* Bytes(MODULEINFO* info) { return reinterpret_cast<uint8_t*>(info); }
const uint8_t* Bytes(const MODULEINFO* info) { return reinterpret_cast<const uint8_t*>(info); }

// A copy is in force only when its CRC holds and it names the regions every
// module info names: an all-zero page has a good CRC but is no module info.
bool ModuleInfoValid(const MODULEINFO* info, uint32_t* crc)
{
    *crc = PageCrc(Bytes(info));
    return *crc == info->Datacrc && info->Reservedbase == kReservedBaseAddr && info->Bufferbase == kBufferBaseAddr &&
           info->Modulebase == kModuleBaseAddr;
}

// True when every page of EEPROM part `part` reads as erased (all 0x00 or all
// 0xFF): no table of a formatted part is ever like that. A page that cannot be
// read counts as not erased, so nothing is formatted over it.
bool EepromPartErased(int part)
{
    uint8_t page[kE2promPageSize];
    for (int p = 0; p < kPartPages; ++p) {
        if (E2prom_reread_page(static_cast<uint16_t>(part * kPartPages + p), page) < 0) return false;
        if (!PageErased(page)) return false;
    }
    return true;
}

// Writes a parameter part from the RAM image. Every page that holds a table is
// read back and a page that does not keep its data fails the write; the spare
// UserInfo slots hold nothing yet and are written as they are (a slot that wears
// is passed over when it is first used).
// -2 when a page answered and did not keep its data, -1 when one gave no answer.
int WritePart(int part)
{
    const int first = part * kPartPages;
    for (int p = 0; p < kPartPages; ++p) {
        const auto page = static_cast<uint16_t>(first + p);
        const bool spare = p > ParPage::UserInfo && p < kUserInfoSlots;
        if (!spare) {
            if (const int kept = E2prom_write_check(page, ImagePage(page)); kept != 0) return kept;
        } else if (E2prom_rewrite_page(page, ImagePage(page)) < 0) {
            return -1;
        }
    }
    return 0;
}

// module.bin, when it holds a module info; 0 or -1 with the reason printed.
int ReadModuleBin(MODULEINFO* out)
{
    plat::UniqueFd fd = plat::open_file(StorePath(kModuleBinFile).c_str(), O_RDONLY);
    if (!fd) {
        std::printf("Module.bin open failed\n");
        return -1;
    }
    if (plat::read_all_at(fd.get(), out, sizeof *out, 0) != sizeof *out) {
        std::printf("Read Module.bin failed\n");
        return -1;
    }
    uint32_t crc = 0;
    if (!ModuleInfoValid(out, &crc)) {
        std::printf("module.bin crc err--Check: %x, Read:%x\n", crc, out->Datacrc);
        return -1;
    }
    return 0;
}

bool CopyKept(const MODULEINFO& info, int n) { return (info.ModuleKept >> n) & 1U; }

// Rounds of reading the copies again when a read got no answer.
constexpr int kReadRounds = 3;

// The module info the next start puts in force, read from the chip as a start reads
// it: the copy in force, else module.bin. 1 when one is had, 0 when none is (the start
// gives up the chip), -1 when a copy could not be read (neither can the start).
int StoredModuleInfo(MODULEINFO* out)
{
    MODULEINFO copies[E2pPage::ModuleCopies];
    for (int round = 0; round < kReadRounds; ++round) {
        // Every copy is read in each round: a read of another page between two reads
        // of the same one lets the chip answer afresh.
        bool read = true;
        for (int n = 0; n < E2pPage::ModuleCopies; ++n)
            if (E2prom_reread_page(static_cast<uint16_t>(E2pPage::Module + n), Bytes(&copies[n])) < 0) read = false;
        if (!read) continue;
        const int n = ModuleCopyInForce(copies);
        if (n >= 0) {
            *out = copies[n];
            return 1;
        }
        return ReadModuleBin(out) == 0 ? 1 : 0;
    }
    return -1;
}

int PartOf(const MODULEINFO& info) { return info.SysParBaseAddr != 0 ? 1 : 0; }

// After a module info save that failed part way, the module info in force becomes the
// one a start would take from the chip now, so that the run and the next start work
// on the same part. 1 when it names `part`, 0 when another. -1 when no start could
// take one: nothing more is written to the chip in this run (no module info in force).
int FollowStoredModuleInfo(int part)
{
    MODULEINFO stored;
    if (StoredModuleInfo(&stored) != 1) {
        std::printf("Module info not read back, EEPROM left until the next start\n");
        pValidModuleInfo = nullptr;
        return -1;
    }
    *pValidModuleInfo = stored;
    return PartOf(stored) == part ? 1 : 0;
}

}  // namespace

int ModuleCopyInForce(const MODULEINFO* copies)
{
    uint8_t kept = 0xFF;
    uint32_t crc = 0;
    for (int n = 0; n < E2pPage::ModuleCopies; ++n)
        if (ModuleInfoValid(&copies[n], &crc)) kept &= copies[n].ModuleKept;
    for (int n = 0; n < E2pPage::ModuleCopies; ++n)
        if (((kept >> n) & 1U) && ModuleInfoValid(&copies[n], &crc)) return n;
    return -1;
}

int ModulePartCommit(int part)
{
    MODULEINFO* inForce = pValidModuleInfo;
    const MODULEINFO before = *inForce;
    inForce->SysParBaseAddr = part != 0 ? kPart1BaseAddr : 0;
    inForce->UserInfoIndex = 0;
    inForce->UserInfoErr = 0;
    if (ModuleSave(inForce) == 0) return 0;
    // A copy written before the failure may already be the one the next start takes:
    // the copies are put back as they were (less the copies found worn), so that the
    // next start takes the old part.
    const uint8_t kept = inForce->ModuleKept;
    *inForce = before;
    inForce->ModuleKept = kept;
    if (ModuleSave(inForce) == 0) return -1;
    // Neither could be saved: what the chip holds decides.
    return FollowStoredModuleInfo(part) == 1 ? 0 : -1;
}

namespace {

// Erases the journal and reads it back. A slot that answers and does not read
// erased is worn: its bit is set in *worn, so that no start takes what it holds.
// -1 when a slot did not answer (a start may still find a copy in it).
int EraseJournal(uint16_t* worn)
{
    int ret = 0;
    for (int slot = 0; slot < E2pPage::BufferSlots; ++slot) {
        const int first = E2pPage::Buffer + 2 * slot;
        if (ErasePages(first, first + 1) == 0) continue;
        bool unread = false;
        bool erased = true;
        for (int half = 0; half < 2; ++half) {
            uint8_t back[kE2promPageSize];
            if (E2prom_reread_page(static_cast<uint16_t>(first + half), back) < 0) unread = true;
            else erased = erased && std::all_of(std::begin(back), std::end(back), [](uint8_t b) { return b == 0xFF; });
        }
        if (unread) {
            std::printf("Journal slot %d not read back after the format\n", slot);
            ret = -1;
        } else if (!erased) {
            std::printf("Journal slot %d does not erase, marked worn\n", slot);
            *worn = static_cast<uint16_t>(*worn | (1U << slot));
        }
    }
    return ret;
}

// Results of the full format besides 0 and the part write's -1 (no answer) and -2
// (a page of it did not keep its data), both with the old part still in force.
constexpr int kFormatUnsure = -3;       // the module info save failed: the chip decides
constexpr int kFormatUnfinished = -4;   // the part is in force; an erase after it failed

// The full format, into the part the module info names: every page of that part
// is written and read back, then the module info makes it the part in force, then
// the rest is erased and read back (the worn journal slots it finds are marked).
// A power cut at any page leaves either the old part in force, untouched, or the
// new one complete.
int FormatImage(const MODULEINFO* info, const ParameterPart* image)
{
    if (!info || !image) return -1;
    StoreLock lock(StoreMutex());
    TablesChangeDiscard();   // a change of the tables left for the next start is void now
    const MODULEINFO m = *info;   // info and image may point into the RAM image filled below
    const int part = PartOf(m);
    auto copy = std::make_unique<ParameterPart>(*image);
    std::memset(&E2promData, 0xFF, sizeof E2promData);
    E2promData.Parameter[part] = *copy;
    for (MODULEINFO& copy : E2promData.Module) copy = m;

    if (const int written = WritePart(part); written != 0) return written;
    if (ModuleSave(&E2promData.Module[0]) != 0) return kFormatUnsure;
    for (int n = 1; n < E2pPage::ModuleCopies; ++n) E2promData.Module[n] = E2promData.Module[0];
    // Part 0 is erased after a move to part 1 (a format into part 0 finds part 1
    // erased, or holding nothing in force). A page of it or of the unused pages that
    // keeps data is no fault of the format: a part is written and read back before
    // it is ever used.
    int ret = 0;
    if (part == 1 && ErasePages(0, kPartPages - 1) == -1) ret = kFormatUnfinished;
    if (ErasePages(E2pPage::Unused, E2pPage::Buffer - 1) == -1) ret = kFormatUnfinished;
    uint16_t worn = E2promData.Module[0].BufferErr;
    if (EraseJournal(&worn) != 0) ret = kFormatUnfinished;
    if (worn != E2promData.Module[0].BufferErr) {
        E2promData.Module[0].BufferErr = worn;
        if (ModuleSave(&E2promData.Module[0]) != 0) ret = kFormatUnfinished;
        for (int n = 1; n < E2pPage::ModuleCopies; ++n) E2promData.Module[n] = E2promData.Module[0];
    }
    BufferForgetPending();   // the journal is erased; the image holds every page
    if (ret == 0) std::printf("format done\n");
    return ret;
}

}  // namespace

void ModulePrint(const MODULEINFO* info)
{
    std::printf("Sysbase:%x, Revbase:%x, Buffbase:%x, ModuleBase:%x, DataCrc:%x\n", info->SysParBaseAddr,
                info->Reservedbase, info->Bufferbase, info->Modulebase, info->Datacrc);
}

int CheckModuleInfo(MODULEINFO** where)
{
    const int inForce = ModuleCopyInForce(E2promData.Module);
    for (int n = 0; n < (inForce < 0 ? E2pPage::ModuleCopies : inForce); ++n) {
        MODULEINFO* copy = &E2promData.Module[n];
        uint32_t crc = 0;
        if (ModuleInfoValid(copy, &crc)) {
            std::printf("Module[%d] does not keep data, left out\n", n);
            continue;
        }
        ModulePrint(copy);
        std::printf("Module[%d]  Crc Err, check:%x, read:%x\n", n, crc, copy->Datacrc);
    }
    if (inForce < 0) return -1;
    *where = &E2promData.Module[inForce];
    return 0;
}

int FirstPowerUp()
{
    for (const MODULEINFO& copy : E2promData.Module)
        if (copy.Modulebase == kModuleBaseAddr) return 0;
    return 1;
}

void SetDefaultModuleInfo(MODULEINFO* info)
{
    std::memset(info, 0xFF, sizeof *info);
    info->SysParBaseAddr = 0;
    info->Reservedbase = kReservedBaseAddr;
    info->Bufferbase = kBufferBaseAddr;
    info->Modulebase = kModuleBaseAddr;
    info->UserInfoIndex = 0;
    info->UserInfoErr = 0;
    info->SysParErr = 0;
    info->BufferErr = 0;
    RenewPageCrc(Bytes(info));
    std::printf("Set default ModuleInfo with DataCrc:%x\n", info->Datacrc);
}

int RecoverModuleInfo(int copy, int source)
{
    return E2prom_write_check(static_cast<uint16_t>(E2pPage::Module + copy), Bytes(&E2promData.Module[source]));
}

int RecoverModuleInfoFromMBack()
{
    MODULEINFO saved;
    if (ReadModuleBin(&saved) != 0) return -1;
    // A file that names an erased part belongs to an EEPROM that has since been
    // erased (or replaced): the EEPROM is new, not damaged.
    if (EepromPartErased(saved.SysParBaseAddr != 0 ? 1 : 0)) {
        std::printf("module.bin names an erased parameter part\n");
        return -1;
    }
    E2promData.Module[0] = saved;
    for (int n = 0; n < E2pPage::ModuleCopies; ++n) {
        if (CopyKept(saved, n) && RecoverModuleInfo(n, 0) == -1) return -1;
    }
    for (int n = 1; n < E2pPage::ModuleCopies; ++n) E2promData.Module[n] = saved;
    std::printf("Module info recovered from module.bin\n");
    return 0;
}

bool EepromErased() { return EepromPartErased(0) && EepromPartErased(1); }

int FormatAsNew(MODULEINFO** where)
{
    // A default image that failed its check is never formatted into the EEPROM:
    // the EEPROM stays as it is, and the next start with a good file formats it.
    if (!DefaultParLoaded()) {
        std::printf("Default parameters damaged, EEPROM not formatted\n");
        return -1;
    }
    std::printf("First power up, format.....\n");
    MODULEINFO info;
    SetDefaultModuleInfo(&info);
    // With a module info in force (its part found erased) the format goes into that
    // part, which read erased, and the journal slots it knows as worn stay marked.
    uint32_t crc = 0;
    if (*where && ModuleInfoValid(*where, &crc)) {
        info.SysParBaseAddr = (*where)->SysParBaseAddr;
        info.SysParErr = (*where)->SysParErr;
        info.BufferErr = (*where)->BufferErr;
        info.ModuleKept = (*where)->ModuleKept;
    }
    *where = &E2promData.Module[0];
    return ParameterFormat(&info, &DefaultPar) == 0 ? 0 : -1;
}

int ModuleCheck(MODULEINFO** where)
{
    if (CheckModuleInfo(where) == 0) return 0;
    // A new EEPROM: no copy names the module region and both parts are erased
    // (all 0xFF, or all zero, whose page CRCs would otherwise hold).
    if (FirstPowerUp() && EepromErased()) return FormatAsNew(where);
    // Otherwise the copies are damaged: module.bin restores them, whatever the
    // copies look like, so that no format runs over parameters that still read.
    // Without it the EEPROM is left untouched for a service to recover.
    if (RecoverModuleInfoFromMBack() == 0) {
        *where = &E2promData.Module[0];
        return 0;
    }
    std::printf("Module Data Lose or Dev Busy, Use default Par\n");
    return -1;
}

int ModuleSave(MODULEINFO* info)
{
    StoreLock lock(StoreMutex());
    // A copy that answers and does not keep the data is left out for good: marked in
    // the module info, whose copies are written again with the mark, so that no start
    // takes what the worn copy still holds. The save holds while a copy keeps it.
    for (bool again = true; again;) {
        again = false;
        RenewPageCrc(Bytes(info));
        for (int n = 0; n < E2pPage::ModuleCopies && !again; ++n) {
            if (!CopyKept(*info, n)) continue;
            const int ret = E2prom_write_check(static_cast<uint16_t>(E2pPage::Module + n), Bytes(info));
            if (ret == 0) continue;
            std::printf("Module[%d] write failed, Err:%d\n", n, ret);
            if (ret == -1) return -1;
            std::printf("Module[%d] does not keep data, left out\n", n);
            info->ModuleKept = static_cast<uint8_t>(info->ModuleKept & ~(1U << n));
            again = true;
        }
    }
    if ((info->ModuleKept & ((1U << E2pPage::ModuleCopies) - 1)) == 0) {
        std::printf("No module info copy keeps data\n");
        return -1;
    }
    const int ret = WriteFileDurable(kModuleBinFile, info, sizeof *info);
    if (ret == -1) std::printf("Module.bin open failed\n");
    if (ret == -2) std::printf("Module.bin write failed\n");
    return ret == 0 ? 0 : -1;
}

int ParameterFormat(const MODULEINFO* info, const ParameterPart* image)
{
    return FormatImage(info, image) == 0 ? 0 : -1;
}

int ModuleBuffNext(int slot)
{
    StoreLock lock(StoreMutex());
    if (!pValidModuleInfo) return -1;
    if (slot < E2pPage::BufferSlots) pValidModuleInfo->BufferErr |= static_cast<uint16_t>(1U << slot);
    return ModuleSave(pValidModuleInfo);
}

int ModuleUserInfoNext()
{
    StoreLock lock(StoreMutex());
    if (!pValidModuleInfo) return -1;
    const int part = PartOf(*pValidModuleInfo);
    const auto next = static_cast<uint8_t>(pValidModuleInfo->UserInfoIndex + 1);
    pValidModuleInfo->UserInfoErr |= static_cast<uint16_t>(1U << (pValidModuleInfo->UserInfoIndex & 15U));
    pValidModuleInfo->UserInfoIndex = next;
    if (ModuleSave(pValidModuleInfo) == 0) return 0;
    // A copy written before the failure may already be the one the next start takes:
    // the slot the chip names is the live one, and the move is done when it is the next.
    return FollowStoredModuleInfo(part) == 1 && pValidModuleInfo->UserInfoIndex == next ? 0 : -1;
}

int ModuleParPartChange() { return ModuleParPartMove() == 0 ? 0 : -1; }

int ModuleParPartMove()
{
    StoreLock lock(StoreMutex());
    if (!pValidModuleInfo) return -1;
    // The move is made once for a page that wears; a move of every table by a
    // reset or restore leaves it to be made.
    if (pValidModuleInfo->SysParErr != 0) {
        std::printf("E-Last Parameter part\n");
        return -2;
    }
    const int from = ActivePart();
    auto image = std::unique_ptr<ParameterPart>(new (std::nothrow) ParameterPart);
    auto info = std::unique_ptr<MODULEINFO>(new (std::nothrow) MODULEINFO);
    if (!image || !info) {
        std::printf("E-malloc failed\n");
        return -1;
    }
    *info = *pValidModuleInfo;
    info->SysParBaseAddr = from == 0 ? kPart1BaseAddr : 0;
    info->UserInfoIndex = 0;
    info->UserInfoErr = 0;
    info->SysParErr = 1;
    RenewPageCrc(Bytes(info.get()));

    // Slot 0 takes the live UserInfo; the other slots are written in full before
    // they become live.
    ParameterPart& src = E2promData.Parameter[from];
    *image = src;
    const uint8_t* live = OnlineModule[kOnlineUserInfo] ? OnlineModule[kOnlineUserInfo]
                                                         : PageOf(src, pValidModuleInfo->UserInfoIndex & 15U);
    std::memcpy(PageOf(*image, ParPage::UserInfo), live, kE2promPageSize);
    for (int s = 1; s < kUserInfoSlots; ++s) std::memset(PageOf(*image, s), 0xFF, kE2promPageSize);

    auto before = std::unique_ptr<E2promImage>(new (std::nothrow) E2promImage);
    if (!before) {
        std::printf("E-malloc failed\n");
        return -1;
    }
    *before = E2promData;
    MODULEINFO* inForce = pValidModuleInfo;
    // The RAM image follows the part the EEPROM holds after the move. The new part
    // is complete and verified before any module copy names it, so when the copy
    // that the next start takes names it, the move has taken effect even if a later
    // step failed; otherwise the old part is still in force and the move failed.
    const int formatted = FormatImage(info.get(), image.get());
    MODULEINFO stored{};
    int moved = formatted == 0 || formatted == kFormatUnfinished ? 1 : 0;
    if (formatted == kFormatUnsure) moved = StoredModuleInfo(&stored) == 1 ? (PartOf(stored) != from ? 1 : 0) : -1;
    if (moved != 1) {
        E2promData = *before;
        if (moved == -1) {
            // Which part the next start takes is not known: nothing more is written.
            std::printf("E-Parameter part move not read back, EEPROM left until the next start\n");
            pValidModuleInfo = nullptr;
            return -1;
        }
        std::printf("E-Parameter part move failed\n");
        return formatted == -2 ? -2 : -1;
    }
    // With the worn journal slots and module copies the format found.
    *inForce = formatted == kFormatUnsure ? stored : E2promData.Module[0];
    pValidModuleInfo = inForce;
    UseE2promPar(OnlineModule);
    return 0;
}

int ModuleParPartReplace(const ParameterPart& image)
{
    StoreLock lock(StoreMutex());
    if (!pValidModuleInfo) return -1;
    const int part = 1 - ActivePart();
    // The part not in force holds no table anything reads: it takes the image in
    // RAM and on the chip, and becomes the part in force only once all of it is there.
    ParameterPart& ram = E2promData.Parameter[part];
    ram = image;
    for (int s = 1; s < kUserInfoSlots; ++s) std::memset(PageOf(ram, s), 0xFF, kE2promPageSize);
    const int written = WritePart(part);
    if (written != 0 || ModulePartCommit(part) != 0) {
        std::printf("E-Parameter part %d not written, parameters kept\n", part);
        return written == -2 ? -2 : -1;
    }
    UseE2promPar(OnlineModule);
    return 0;
}

int ErasePages(int first, int last)
{
    uint8_t erased[kE2promPageSize];
    std::memset(erased, 0xFF, sizeof erased);
    int ret = 0;
    for (int p = first; p <= last; ++p) {
        // The driver never writes page 466, and no format writes the region marker.
        if (p == E2pPage::Reserved || p == E2pPage::Region) continue;
        const int kept = E2prom_write_check(static_cast<uint16_t>(p), erased);
        if (kept == -1) ret = -1;
        else if (kept != 0 && ret == 0) ret = -2;
    }
    return ret;
}
