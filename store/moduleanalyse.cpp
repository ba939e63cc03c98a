#include "store/moduleanalyse.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>

#include "store/crc32.h"
#include "store/dataobtain.h"
#include "store/syseeprom.h"

namespace {

uint8_t* ImagePage(int page) { return reinterpret_cast<uint8_t*>(&E2promData) + page * kE2promPageSize; }

uint8_t* Bytes(MODULEINFO* info) { return reinterpret_cast<uint8_t*>(info); }

int WriteRange(int first, int last)
{
    for (int p = first; p <= last; ++p) {
        if (p == E2pPage::Region) continue;
        if (E2prom_rewrite_page(static_cast<uint16_t>(p), ImagePage(p)) < 0) return -1;
    }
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
        const uint32_t crc = PageCrc(Bytes(copy));
        if (crc == copy->Datacrc) {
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
    const auto fail = [] {
        std::printf("Module Data Lose or Dev Busy, Use default Par\n");
        return -1;
    };
    const std::string path = StorePath(kModuleBinFile);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::printf("Module.bin open failed\n");
        return fail();
    }
    MODULEINFO* first = &E2promData.Module[0];
    const ssize_t got = ::read(fd, first, sizeof *first);
    ::close(fd);
    if (got != static_cast<ssize_t>(sizeof *first)) {
        std::printf("Read Module.bin failed\n");
        return fail();
    }
    const uint32_t crc = PageCrc(Bytes(first));
    if (crc != first->Datacrc) {
        std::printf("module.bin crc err--Check: %x, Read:%x\n", crc, first->Datacrc);
        return fail();
    }
    for (int n = 0; n < E2pPage::ModuleCopies; ++n) {
        if (RecoverModuleInfo(n, 0) == -1) return fail();
    }
    for (int n = 1; n < E2pPage::ModuleCopies; ++n) E2promData.Module[n] = *first;
    return 0;
}

int ModuleCheck(MODULEINFO** where)
{
    if (CheckModuleInfo(where) == 0) return 0;
    if (!FirstPowerUp()) {
        if (RecoverModuleInfoFromMBack() != 0) return -1;
        *where = &E2promData.Module[0];
        return 0;
    }
    std::printf("First power up, format.....\n");
    MODULEINFO info;
    SetDefaultModuleInfo(&info);
    *where = &E2promData.Module[0];
    return ParameterFormat(&info, &DefaultPar) == 0 ? 0 : -1;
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
    const int first = part * kPartPages;
    if (WriteRange(first, first + kPartPages - 1) != 0) return -1;
    if (ModuleSave(&E2promData.Module[0]) != 0) return -1;
    for (int n = 1; n < E2pPage::ModuleCopies; ++n) E2promData.Module[n] = E2promData.Module[0];
    if (part == 1 && WriteRange(0, kPartPages - 1) != 0) return -1;
    if (WriteRange(2 * kPartPages, E2pPage::Module - 1) != 0) return -1;
    std::printf("format done\n");
    return 0;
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

    MODULEINFO* inForce = pValidModuleInfo;
    const int ret = ParameterFormat(info.get(), image.get());
    *inForce = *info;
    pValidModuleInfo = inForce;
    UseE2promPar(OnlineModule);
    return ret;
}
