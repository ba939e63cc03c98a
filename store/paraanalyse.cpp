#include "store/paraanalyse.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "store/appparameter.h"
#include "store/buffanalyse.h"
#include "store/crc32.h"
#include "store/dataobtain.h"
#include "store/moduleanalyse.h"
#include "store/syseeprom.h"

namespace {

constexpr uint8_t kSerialBackupDone = 0xC4;
constexpr const char* kNoResponse = "Eeprom no response, userinfo save failed\n";

// One group of table pages with its repair messages.
struct TableGroup {
    int firstPage;
    int count;
    const char* message;      // takes the page's number within the group when count > 1
    const char* bufferText;
    const char* defaultText;
    int notice;               // the ParameterRepairGroup told when a page comes from the defaults
};

constexpr TableGroup kTableGroups[] = {
    {ParPage::FactSys, 1, "Factory System Par demaged, Recover...", "from buffer data", "from Default data",
     kRepairedFactoryTables},
    {ParPage::FactMotorPar, 1, "Factory Motor Par demaged, Recover...", "from Buffer data", "from Default data",
     kRepairedFactoryTables},
    {ParPage::FactMotorDis, 1, "Factory Motor Distance demaged, Recover...", "from buffer data",
     "from Default data", kRepairedFactoryTables},
    {ParPage::FactCameraX, 2, "Camera par[%d] demaged, Recover...", "from buffer data", "from default data.",
     kRepairedFactoryTables},
    {ParPage::SpliceOption, 1, "Splice Option par demaged, Recover...", "from buffer data", "from default data",
     kRepairedSettings},
    {ParPage::Machine, 1, "Machine Par demaged, Recover...", "from buffer data", "from default data",
     kRepairedSettings},
    {ParPage::SpliceTemp, ParPage::SpliceTempCount, "Splice Temp[%d] demaged, Recover...", "from buffer data",
     "from default data", kRepairedSpliceModes},
    {ParPage::SpliceMode, ParPage::SpliceModeCount, "Splice Mode[%d] demaged, Recover...", "from buffer data",
     "from default data", kRepairedSpliceModes},
    {ParPage::HeaterTemp, ParPage::HeaterTempCount, "Heater Temp[%d] demaged, Recover...", "from buffer data",
     "from default data", kRepairedHeaterModes},
    {ParPage::HeaterMode, ParPage::HeaterModeCount, "Heater Mode[%d] demaged, Recover...", "from buffer data",
     "from default data", kRepairedHeaterModes},
};

// Groups repaired from the defaults and not yet told to the operator.
int RepairedFromDefaults = 0;

int PageDamaged(int part, int partPage)
{
    if (part < 0 || part > 1) return 1;
    return PageCrcValid(PartPage(part, partPage)) ? 0 : 1;
}

// Repairs one damaged page in RAM; 1 when it came from the journal slot.
int RepairPage(int part, const TableGroup& group, int index)
{
    const int partPage = group.firstPage + index;
    if (group.count > 1) std::printf(group.message, index);
    else std::printf("%s", group.message);
    uint8_t* page = PartPage(part, partPage);
    const uint16_t absolute = static_cast<uint16_t>(partPage + part * kPartPages);
    // The journal's copy is taken only when it is a whole page itself.
    if (pValidBufferData && pValidBufferData->wTarget == absolute && PageCrcValid(pValidBufferData->bPage)) {
        std::printf("%s\n", group.bufferText);
        std::memcpy(page, pValidBufferData->bPage, kE2promPageSize);
        return 1;
    }
    std::printf("%s\n", group.defaultText);
    std::memcpy(page, PageOf(DefaultPar, partPage), kE2promPageSize);
    RepairedFromDefaults |= group.notice;
    // Written back, so that the next start finds the page whole and the repair is
    // told once; when the write fails, the next start repairs it again.
    if (DefaultParLoaded() && E2prom_write_check(absolute, page) != 0) std::printf("Repaired page %d not written back\n", absolute);
    return 0;
}

// Brings a page given by a caller into the RAM image, so that RAM and EEPROM
// agree after the save whoever passed the page.
uint8_t* IntoImage(uint8_t* page, int partPage)
{
    uint8_t* ram = PartPage(ActivePart(), partPage);
    if (page != ram) std::memcpy(ram, page, kE2promPageSize);
    return ram;
}

using AfterWrite = void (*)(const uint8_t* page);

int JournaledSave(uint8_t* page, int partPage, AfterWrite after = nullptr)
{
    StoreLock lock(StoreMutex());
    if (!pValidModuleInfo || !page) return -1;
    RenewPageCrc(page);
    if (TablesChangeSettle() != 0) return -1;
    // A page still pending in the journal is written first: its slot is reused here.
    // While it cannot be, only the very page the journal holds for this target counts
    // as saved (the next start completes it).
    if (BufferCompletePending() != 0) {
        if (!BufferPendingHolds(page, ActivePage(partPage))) return -1;
        IntoImage(page, partPage);
        return 0;
    }
    // The image page goes back to what it held when the save fails, so that RAM
    // keeps what the EEPROM holds.
    std::array<uint8_t, kE2promPageSize> before{};
    std::memcpy(before.data(), PartPage(ActivePart(), partPage), kE2promPageSize);
    uint8_t* ram = IntoImage(page, partPage);
    const auto failed = [&] {
        std::memcpy(ram, before.data(), kE2promPageSize);
        return -1;
    };
    const uint16_t target = ActivePage(partPage);
    if (BufferValid(ram, target) != 0) return failed();
    int ret = E2prom_write_check(target, ram);
    // No answer: once the chip answers again (the slot read back), the target page is
    // tried once more, so that a page that does not keep its data is known here. When
    // nothing answers, the next start completes the page from the slot, moving the
    // tables where the page does not keep it; once they have moved for good, a page
    // that does not keep it is given up, so the save fails (whether the chip answers
    // nothing or still answers reads but takes no write), and the slot is erased
    // before anything else is written.
    if (ret == -1) {
        const int back = BufferReadBack();
        if (back == 0) ret = E2prom_write_check(target, ram);
        if (ret == -1 && pValidModuleInfo->SysParErr != 0) {
            std::printf("%s", kNoResponse);
            BufferEraseWritten();
            return failed();
        }
    }
    if (ret == -1) {
        // The journal holds the whole page: the next start completes the save from
        // it, so the change counts as saved and RAM keeps it.
        std::printf("Eeprom no response, page %d kept in the journal\n", target);
        BufferKeepPending();
        return 0;
    }
    if (after) after(ram);
    // A page that does not keep its data moves the parameters to the other part.
    if (ret == -2) ret = ModuleParPartMove();
    if (ret == 0) {
        BufferEraseWritten();
        return 0;
    }
    if (ret == -1) {
        // The move got no answer: the journal's copy stays, and a later save of the
        // run or the next start makes the move and completes the page from it.
        BufferKeepPending();
        return 0;
    }
    // The chip cannot keep the page: the save fails, said once, and its copy is given
    // up (a slot that cannot be erased is erased before any other write; a start gives
    // up the copy as well, since its target does not keep it).
    std::printf("Parameter page %d does not keep data any more: the change is not saved\n", target);
    BufferEraseWritten();
    return failed();
}

void PrintYFocusHome(const uint8_t* page)
{
    const auto* dis = reinterpret_cast<const FactMotorDis*>(page);
    std::printf("---------------------------------\n");
    std::printf("save ee Yfocushome: %d\n", dis->lYFocusHome - 10000);
    std::printf("---------------------------------\n");
}

int DefWrite(int partPage, const uint8_t* page)
{
    StoreLock lock(StoreMutex());
    if (!page || TablesChangeSettle() != 0 || BufferRetireStale() != 0) return -1;
    return E2prom_write_check(ActivePage(partPage), page);
}

}  // namespace

// ---------------------------------------------------------------------------
// Start-up checks

void UserInfoRecover(uint8_t* page)
{
    const int32_t rebuilt[9] = {0, 0, 135, 135, 32, 32, 0, 0, 0};
    std::memcpy(page, rebuilt, sizeof rebuilt);
    RenewPageCrc(page);
}

int UserInfoCheck(int part, int slot)
{
    uint8_t* page = PartPage(part, ParPage::UserInfo + (slot & (kUserInfoSlots - 1)));
    if (PageCrcValid(page)) return 0;
    std::printf("UserInfo demaged, Recover with Default\n");
    UserInfoRecover(page);
    return 1;
}

int FactSysParCheck(int part) { return PageDamaged(part, ParPage::FactSys); }
int FactMotParCheck(int part) { return PageDamaged(part, ParPage::FactMotorPar); }
int FactMotDisCheck(int part) { return PageDamaged(part, ParPage::FactMotorDis); }
int SpliceOptionCheck(int part) { return PageDamaged(part, ParPage::SpliceOption); }
int MachineParCheck(int part) { return PageDamaged(part, ParPage::Machine); }

int FactCameraCheck(int part, int camera)
{
    if (camera != 0 && camera != 1) return 1;
    return PageDamaged(part, ParPage::FactCameraX + camera);
}

int SpliceModeCheck(int part, int number)
{
    if (number < 0 || number >= ParPage::SpliceTempCount + ParPage::SpliceModeCount) return 1;
    return PageDamaged(part, ParPage::SpliceTemp + number);
}

int HeaterModeCheck(int part, int number)
{
    if (number < 0 || number >= ParPage::HeaterTempCount + ParPage::HeaterModeCount) return 1;
    return PageDamaged(part, ParPage::HeaterTemp + number);
}

int OtherParCheck(int part)
{
    int fromBuffer = 0;
    for (const TableGroup& group : kTableGroups) {
        for (int i = 0; i < group.count; ++i) {
            if (PageDamaged(part, group.firstPage + i)) fromBuffer += RepairPage(part, group, i);
        }
    }
    return fromBuffer;
}

int JournalCompletesPage(int part)
{
    if (!pValidBufferData || !PageCrcValid(pValidBufferData->bPage)) return 0;
    const int partPage = pValidBufferData->wTarget - part * kPartPages;
    if (partPage < ParPage::FactSys || partPage >= kPartPages) return 0;
    uint8_t* page = PartPage(part, partPage);
    if (!PageCrcValid(page) || std::memcmp(page, pValidBufferData->bPage, kE2promPageSize) == 0) return 0;
    std::printf("Page %d left by an unfinished save, completed from buffer data\n", pValidBufferData->wTarget);
    std::memcpy(page, pValidBufferData->bPage, kE2promPageSize);
    return 1;
}

int TakeParameterRepairNotice()
{
    StoreLock lock(StoreMutex());
    return std::exchange(RepairedFromDefaults, 0);
}

int ParameterCheck(int part, int userInfoSlot)
{
    UserInfoCheck(part, userInfoSlot);
    const int fromBuffer = OtherParCheck(part);
    return fromBuffer + JournalCompletesPage(part);
}

int FormatSpecifiedParameter()
{
    StoreLock lock(StoreMutex());
    if (!pValidModuleInfo) return -1;
    const int part = ActivePart();
    auto* sys = reinterpret_cast<TABLEFACTORYSYS*>(PartPage(part, ParPage::FactSys));
    const auto* machine = reinterpret_cast<const MachinePar*>(PartPage(part, ParPage::Machine));
    if (sys->bMachSerNumFlag == kSerialBackupDone) return 0;
    if (machine->wMachSerNum == 0 && machine->lMachSerNum == 1) return 0;
    sys->lMachSerNumBackup = machine->lMachSerNum;
    sys->wMachSerNumBackup = machine->wMachSerNum;
    sys->bMachSerNumFlag = kSerialBackupDone;
    SaveFactSysPar(reinterpret_cast<uint8_t*>(sys));
    return 0;
}

// ---------------------------------------------------------------------------
// Saves

int SaveUserInfo(uint8_t* page)
{
    StoreLock lock(StoreMutex());
    if (!pValidModuleInfo || !page) return -1;
    RenewPageCrc(page);
    if (TablesChangeSettle() != 0) return -1;
    // The live RAM table stays where it is; only the EEPROM slot moves on. The RAM
    // image of a slot written takes the page, so that it holds what the chip holds
    // (a whole-image change takes the user table from the slot in force).
    int slot = pValidModuleInfo->UserInfoIndex & (kUserInfoSlots - 1);
    const auto written = [&](int ret) {
        uint8_t* ram = PartPage(ActivePart(), ParPage::UserInfo + slot);
        if (ret == 0 && ram != page) std::memcpy(ram, page, kE2promPageSize);
        return ret;
    };
    int ret = written(E2prom_write_check(ActivePage(ParPage::UserInfo + slot), page));
    while (ret == -2) {
        std::printf("Current UserInfo demaged, write to the next\n");
        if (slot == kUserInfoSlots - 1) {
            if (OnlineModule[kOnlineUserInfo] && OnlineModule[kOnlineUserInfo] != page)
                std::memcpy(OnlineModule[kOnlineUserInfo], page, kE2promPageSize);
            return ModuleParPartChange() == 0 ? 0 : -1;
        }
        // The next slot is written and verified before the module info moves
        // to it, so a power cut leaves the former slot in force.
        ++slot;
        ret = written(E2prom_write_check(ActivePage(ParPage::UserInfo + slot), page));
        if (ret != -1 && ModuleUserInfoNext() != 0) return -1;
    }
    if (ret == -1) {
        std::printf("%s", kNoResponse);
        return -1;
    }
    return 0;
}

int SaveFactSysPar(uint8_t* page) { return JournaledSave(page, ParPage::FactSys); }
int SaveFactMotorPar(uint8_t* page) { return JournaledSave(page, ParPage::FactMotorPar); }
int SaveFactMotorDis(uint8_t* page) { return JournaledSave(page, ParPage::FactMotorDis, PrintYFocusHome); }
int SaveFactCamera(uint8_t* page, int camera)
{
    return JournaledSave(page, camera == 0 ? ParPage::FactCameraX : ParPage::FactCameraY);
}
int SaveSpliceOption(uint8_t* page) { return JournaledSave(page, ParPage::SpliceOption); }
int SaveMachine(uint8_t* page) { return JournaledSave(page, ParPage::Machine); }
int SaveSpliceTemp(uint8_t* page, int number) { return JournaledSave(page, ParPage::SpliceTemp + number); }
int SaveSpliceMode(uint8_t* page, int number) { return JournaledSave(page, ParPage::SpliceMode + number); }
int SaveHeaterTemp(uint8_t* page, int number) { return JournaledSave(page, ParPage::HeaterTemp + number); }
int SaveHeaterMode(uint8_t* page, int number) { return JournaledSave(page, ParPage::HeaterMode + number); }

// ---------------------------------------------------------------------------
// Default page writers

int _SaveDefUserInfo(const uint8_t* page)
{
    StoreLock lock(StoreMutex());
    if (!pValidModuleInfo) return -1;
    return DefWrite(ParPage::UserInfo + (pValidModuleInfo->UserInfoIndex & (kUserInfoSlots - 1)), page);
}
int _SaveDefFactSysPar(const uint8_t* page) { return DefWrite(ParPage::FactSys, page); }
int _SaveDefFactMotorPar(const uint8_t* page) { return DefWrite(ParPage::FactMotorPar, page); }
int _SaveDefFactMotorDis(const uint8_t* page) { return DefWrite(ParPage::FactMotorDis, page); }
int _SaveDefFactCamera(const uint8_t* page, int camera)
{
    return DefWrite(camera == 0 ? ParPage::FactCameraX : ParPage::FactCameraY, page);
}
int _SaveDefSpliceOption(const uint8_t* page) { return DefWrite(ParPage::SpliceOption, page); }
int _SaveDefMachine(const uint8_t* page) { return DefWrite(ParPage::Machine, page); }
int _SaveDefSpliceTemp(const uint8_t* page, int number) { return DefWrite(ParPage::SpliceTemp + number, page); }
int _SaveDefSpliceMode(const uint8_t* page, int number) { return DefWrite(ParPage::SpliceMode + number, page); }
int _SaveDefHeaterTemp(const uint8_t* page, int number) { return DefWrite(ParPage::HeaterTemp + number, page); }
int _SaveDefHeaterMode(const uint8_t* page, int number) { return DefWrite(ParPage::HeaterMode + number, page); }
