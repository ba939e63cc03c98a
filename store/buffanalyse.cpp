#include "store/buffanalyse.h"

#include <cstdio>
#include <cstring>

#include "store/crc32.h"
#include "store/dataobtain.h"
#include "store/moduleanalyse.h"
#include "store/syseeprom.h"

namespace {

constexpr size_t kSlotCrcBytes = offsetof(BufferSlot, dwCrc);

bool SlotWorn(int slot, uint16_t bufferErr) { return (bufferErr >> slot) & 1U; }

uint16_t WornSlots() { return pValidModuleInfo ? pValidModuleInfo->BufferErr : 0; }

uint16_t SlotPage(int slot, int half) { return static_cast<uint16_t>(E2pPage::Buffer + 2 * slot + half); }

// What the current slot (BufferArea, BufferID) may still hold on the chip besides
// nothing: a page whose target was not written (pending: the slot completes it),
// or a copy of a page already written whose erase got no answer (stale: it must be
// erased before anything else writes that page, or the next start would put the
// older copy back over it).
enum class Slot { Free, Pending, Stale };
Slot State = Slot::Free;

// What the current slot reads back as: nothing a start would take, the copy in
// BufferArea, another whole copy, or unknown (a read got no answer).
enum class SlotRead { Nothing, ThisCopy, Other, Unread };

SlotRead ReadSlot()
{
    BufferSlot slot{};
    auto* bytes = reinterpret_cast<uint8_t*>(&slot);
    if (E2prom_reread_page(SlotPage(BufferID, 0), bytes) < 0 ||
        E2prom_reread_page(SlotPage(BufferID, 1), bytes + kE2promPageSize) < 0)
        return SlotRead::Unread;
    if (!CheckBuffer(&slot)) return SlotRead::Nothing;
    return std::memcmp(&slot, BufferArea, sizeof slot) == 0 ? SlotRead::ThisCopy : SlotRead::Other;
}

// Marks the current slot worn in the module info, so that no start takes it
// again. When that cannot be saved, the module info in force stays as the chip
// holds it, and the slot stays current.
int RetireSlot()
{
    if (!pValidModuleInfo) return -1;
    const uint16_t before = pValidModuleInfo->BufferErr;
    if (ModuleBuffNext(BufferID) == 0) return 0;
    pValidModuleInfo->BufferErr = before;
    return -1;
}

// Erases the current slot and reads it back. A slot whose pages answered and that
// does not read back erased is marked worn in the module info, so that no start
// takes it again; a slot that gave no answer is not (it may be healthy). 0 when
// no start will take the slot, -1 when it may.
int EraseSlot()
{
    int erased[2];
    for (int half = 0; half < 2; ++half) erased[half] = ErasePages(SlotPage(BufferID, half), SlotPage(BufferID, half));
    // One half read back erased: the slot no longer reads whole, whatever the other
    // half holds (each half carries the check of the other).
    if (erased[0] == 0 || erased[1] == 0) return 0;
    const SlotRead now = ReadSlot();
    if (now == SlotRead::Nothing) return 0;
    if (now == SlotRead::Unread || erased[0] == -1 || erased[1] == -1) return -1;
    std::printf("Journal slot %d does not erase, marked worn\n", BufferID);
    return RetireSlot();
}

void LeaveStale()
{
    State = Slot::Stale;
    std::printf("Eeprom no response, journal slot %d left to erase\n", BufferID);
}

}  // namespace

void BufferFill(BufferSlot* slot, const uint8_t* page, uint16_t target)
{
    std::memset(slot, 0, sizeof *slot);
    std::memcpy(slot->bPage, page, kE2promPageSize);
    slot->wMark = kBufferMark;
    slot->wTarget = target;
    slot->dwPageCheck = PageCrc(slot->bPage);
    slot->dwCrc = crc32c(slot, kSlotCrcBytes);
}

int CheckBuffer(const BufferSlot* slot)
{
    if (!slot || slot->wMark != kBufferMark || slot->dwPageCheck != PageCrc(slot->bPage)) return 0;
    return crc32c(slot, kSlotCrcBytes) == slot->dwCrc ? 1 : 0;
}

int BufferCheck(uint16_t bufferErr, BufferSlot** where)
{
    for (int n = 0; n < E2pPage::BufferSlots; ++n) {
        if (SlotWorn(n, bufferErr) || !CheckBuffer(&E2promData.Buffer[n])) continue;
        *where = &E2promData.Buffer[n];
        BufferID = static_cast<uint8_t>(n);
        std::printf("Data vaild in Buffer, Pagenum:%d\n", E2promData.Buffer[n].wTarget);
        return 1;
    }
    return 0;
}

int BufferValid(const uint8_t* page, uint16_t target)
{
    StoreLock lock(StoreMutex());
    if (BufferRetireStale() != 0) return -1;
    if (SlotWorn(BufferID, WornSlots()) && BufferIDNext() != 0) return -1;

    BufferFill(reinterpret_cast<BufferSlot*>(BufferArea), page, target);

    for (;;) {
        const int first = E2prom_write_check(SlotPage(BufferID, 0), BufferArea);
        const int second = E2prom_write_check(SlotPage(BufferID, 1), BufferArea + kE2promPageSize);
        if (first == 0 && second == 0) break;
        if (first == -1 || second == -1) {
            // A write or its read-back got no answer: the save goes on only when the
            // slot reads back as this copy, which the next start would complete.
            const SlotRead now = ReadSlot();
            if (now == SlotRead::ThisCopy) break;
            // Otherwise the save has failed, and the slot, which may hold this copy or
            // part of it, is erased and read back before anything else is written.
            if (now != SlotRead::Nothing && EraseSlot() != 0) LeaveStale();
            else State = Slot::Free;
            return -1;
        }
        // A page did not keep the data: the slot is marked worn for good, in RAM at
        // least when the module info cannot be saved (this run skips it). When that
        // save fails and the slot still reads whole, it stays current, stale.
        const uint16_t worn = WornSlots();
        if (ModuleBuffNext(BufferID) != 0) {
            const SlotRead now = ReadSlot();
            if (now == SlotRead::ThisCopy) break;
            if (now != SlotRead::Nothing) {
                if (pValidModuleInfo) pValidModuleInfo->BufferErr = worn;
                LeaveStale();
                return -1;
            }
        }
        if (BufferIDNext() != 0) return -1;
    }
    State = Slot::Free;   // the slot now holds this save's copy
    return 0;
}

int BufferInvalid()
{
    StoreLock lock(StoreMutex());
    if (EraseSlot() != 0) return -1;
    State = Slot::Free;
    BufferIDNext();
    return 0;
}

int BufferIDNext()
{
    StoreLock lock(StoreMutex());
    const uint16_t worn = WornSlots();
    for (int step = 0; step < E2pPage::BufferSlots; ++step) {
        BufferID = static_cast<uint8_t>((BufferID + 1) % E2pPage::BufferSlots);
        if (!SlotWorn(BufferID, worn)) return 0;
    }
    std::printf("All Buffer demaged\n");
    return -1;
}

void BufferKeepPending()
{
    StoreLock lock(StoreMutex());
    State = Slot::Pending;
}

void BufferKeepPending(const BufferSlot& slot)
{
    StoreLock lock(StoreMutex());
    std::memcpy(BufferArea, &slot, sizeof BufferArea);
    State = Slot::Pending;
}

void BufferEraseWritten()
{
    StoreLock lock(StoreMutex());
    if (BufferInvalid() != 0) LeaveStale();
}

int BufferRetireStale()
{
    StoreLock lock(StoreMutex());
    if (State != Slot::Stale) return 0;
    BufferEraseWritten();
    return State == Slot::Stale ? -1 : 0;
}

int BufferCompletePending()
{
    StoreLock lock(StoreMutex());
    if (State != Slot::Pending) return 0;
    const auto* slot = reinterpret_cast<const BufferSlot*>(BufferArea);
    int ret = E2prom_write_check(slot->wTarget, slot->bPage);
    if (ret == -1) {
        std::printf("Eeprom no response, journaled page %d still pending\n", slot->wTarget);
        return -1;
    }
    // A page that does not keep its data moves the parameters, whose RAM image holds
    // the pending page, to the other part; where they cannot move, the page is given up.
    if (ret == -2) ret = ModuleParPartMove();
    if (ret == -1) return -1;
    if (ret == -2) {
        BufferGiveUpPage();
        return 0;
    }
    State = Slot::Free;
    BufferEraseWritten();
    return 0;
}

void BufferGiveUpPage()
{
    StoreLock lock(StoreMutex());
    const uint16_t target = reinterpret_cast<const BufferSlot*>(BufferArea)->wTarget;
    std::printf("Parameter page %d does not keep data any more: its last change is lost\n", target);
    State = Slot::Free;
    BufferEraseWritten();
    // RAM takes the page as the chip holds it, or as the next start repairs it.
    if (!pValidModuleInfo || target / kPartPages != ActivePart()) return;
    uint8_t* ram = PartPage(ActivePart(), target % kPartPages);
    if (E2prom_reread_page(target, ram) < 0 || !PageCrcValid(ram))
        std::memcpy(ram, PageOf(DefaultPar, target % kPartPages), kE2promPageSize);
}

int BufferReadBack()
{
    StoreLock lock(StoreMutex());
    switch (ReadSlot()) {
    case SlotRead::ThisCopy: return 0;
    case SlotRead::Unread: return -1;
    default: return 1;
    }
}

int BufferSettle()
{
    StoreLock lock(StoreMutex());
    return BufferCompletePending() == 0 && BufferRetireStale() == 0 ? 0 : -1;
}

bool BufferPendingHolds(const uint8_t* page, uint16_t target)
{
    StoreLock lock(StoreMutex());
    const auto* slot = reinterpret_cast<const BufferSlot*>(BufferArea);
    return State == Slot::Pending && slot->wTarget == target && std::memcmp(slot->bPage, page, kE2promPageSize) == 0;
}

void BufferForgetPending()
{
    StoreLock lock(StoreMutex());
    State = Slot::Free;
}
