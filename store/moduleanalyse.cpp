#include "store/moduleanalyse.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

// A copy is in force only when its CRC holds and it names the regions every
// module info names: an all-zero page has a good CRC but is no module info.
bool ModuleInfoValid(MODULEINFO* info, uint32_t* crc)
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

int WriteRange(int first, int last)
{
    for (int p = first; p <= last; ++p) {
        if (p == E2pPage::Region) continue;
        if (E2prom_rewrite_page(static_cast<uint16_t>(p), ImagePage(p)) < 0) return -1;
    }
    return 0;
}

// Writes a parameter part from the RAM image. With `verify` every page that
// holds a table is read back and a page that does not keep its data fails the
// write; the spare UserInfo slots hold nothing yet and are written as they are
// (a slot that wears is passed over when it is first used).
int WritePart(int part, bool verify)
{
    const int first = part * kPartPages;
    for (int p = 0; p < kPartPages; ++p) {
        const auto page = static_cast<uint16_t>(first + p);
        const bool spare = p > ParPage::UserInfo && p < kUserInfoSlots;
        if (verify && !spare) {
            if (E2prom_write_check(page, ImagePage(page)) != 0) return -1;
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

// The module info the next start puts in force, as the EEPROM and module.bin
// hold it now: the first good copy, else the file. False when none is had.
bool StoredModuleInfo(MODULEINFO* out)
{
    for (int n = 0; n < E2pPage::ModuleCopies; ++n) {
        uint32_t crc = 0;
        if (E2prom_reread_page(static_cast<uint16_t>(E2pPage::Module + n), Bytes(out)) >= 0 &&
            ModuleInfoValid(out, &crc))
            return true;
    }
    return ReadModuleBin(out) == 0;
}

// The full format; with `verifyNew` the part that receives the image is
// verified page by page (the part switch, whose image holds the live tables).
int FormatImage(const MODULEINFO* info, const ParameterPart* image, bool verifyNew)
{
    if (!info || !image) return -1;
    StoreLock lock(StoreMutex());
    const MODULEINFO m = *info;   // info and image may point into the RAM image filled below
    const int part = m.SysParBaseAddr != 0 ? 1 : 0;
    auto copy = std::make_unique<ParameterPart>(*image);
    std::memset(&E2promData, 0xFF, sizeof E2promData);
    E2promData.Parameter[part] = *copy;
    for (MODULEINFO& copy : E2promData.Module) copy = m;

    // The new part is written first and made active by the module info before
    // anything else is erased: a power cut at any page leaves either the old
    // part in force, untouched, or the new one complete.
    if (WritePart(part, verifyNew) != 0) return -1;
    if (ModuleSave(&E2promData.Module[0]) != 0) return -1;
    for (int n = 1; n < E2pPage::ModuleCopies; ++n) E2promData.Module[n] = E2promData.Module[0];
    if (part == 1 && WriteRange(0, kPartPages - 1) != 0) return -1;
    if (WriteRange(2 * kPartPages, E2pPage::Module - 1) != 0) return -1;
    BufferForgetPending();   // the journal is erased; the image holds every page
    std::printf("format done\n");
    return 0;
}

}  // namespace

void ModulePrint(const MODULEINFO* info)
{
    std::printf("Sysbase:%x, Revbase:%x, Buffbase:%x, ModuleBase:%x, DataCrc:%x\n", info->SysParBaseAddr,
                info->Reservedbase, info->Bufferbase, info->Modulebase, info->Datacrc);
}

int CheckModuleInfo(MODULEINFO** where)
{
    for (int n = 0; n < E2pPage::ModuleCopies; ++n) {
        MODULEINFO* copy = &E2promData.Module[n];
        uint32_t crc = 0;
        if (ModuleInfoValid(copy, &crc)) {
            *where = copy;
            return 0;
        }
        ModulePrint(copy);
        std::printf("Module[%d]  Crc Err, check:%x, read:%x\n", n, crc, copy->Datacrc);
    }
    return -1;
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
        if (RecoverModuleInfo(n, 0) == -1) return -1;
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
    RenewPageCrc(Bytes(info));
    for (int n = 0; n < E2pPage::ModuleCopies; ++n) {
        const int ret = E2prom_write_check(static_cast<uint16_t>(E2pPage::Module + n), Bytes(info));
        if (ret != 0) {
            std::printf("Module[%d] write failed, Err:%d\n", n, ret);
            return -1;
        }
    }
    const int ret = WriteFileDurable(kModuleBinFile, info, sizeof *info);
    if (ret == -1) std::printf("Module.bin open failed\n");
    if (ret == -2) std::printf("Module.bin write failed\n");
    return ret == 0 ? 0 : -1;
}

int ParameterFormat(const MODULEINFO* info, const ParameterPart* image)
{
    return FormatImage(info, image, false);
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
    pValidModuleInfo->UserInfoErr |= static_cast<uint16_t>(1U << (pValidModuleInfo->UserInfoIndex & 15U));
    pValidModuleInfo->UserInfoIndex = static_cast<uint8_t>(pValidModuleInfo->UserInfoIndex + 1);
    return ModuleSave(pValidModuleInfo);
}

int ModuleParPartChange()
{
    StoreLock lock(StoreMutex());
    if (!pValidModuleInfo) return -1;
    if (pValidModuleInfo->SysParBaseAddr != 0) {
        std::printf("E-Last Parameter part\n");
        return -1;
    }
    auto image = std::unique_ptr<ParameterPart>(new (std::nothrow) ParameterPart);
    auto info = std::unique_ptr<MODULEINFO>(new (std::nothrow) MODULEINFO);
    if (!image || !info) {
        std::printf("E-malloc failed\n");
        return -1;
    }
    *info = *pValidModuleInfo;
    info->SysParBaseAddr = kPart1BaseAddr;
    info->UserInfoIndex = 0;
    info->UserInfoErr = 0;
    info->SysParErr = 1;
    RenewPageCrc(Bytes(info.get()));

    // Slot 0 takes the live UserInfo; the other slots are written in full before
    // they become live.
    ParameterPart& src = E2promData.Parameter[0];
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
    // The RAM image follows the part the EEPROM holds after the move. Part 1 is
    // complete and verified before any module copy names it, so when a copy that
    // the next start takes names part 1, the move has taken effect even if a
    // later step failed; otherwise part 0 is still in force and the move failed.
    MODULEINFO stored;
    const bool moved = FormatImage(info.get(), image.get(), true) == 0 ||
                       (StoredModuleInfo(&stored) && stored.SysParBaseAddr != 0);
    if (!moved) {
        E2promData = *before;
        std::printf("E-Parameter part move failed\n");
        return -1;
    }
    *inForce = *info;
    pValidModuleInfo = inForce;
    UseE2promPar(OnlineModule);
    return 0;
}
