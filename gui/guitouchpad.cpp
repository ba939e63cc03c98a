// Touchpad objects, the touch reader thread, the touch map and the message ring.
//
// One lock (touchMapMutex) covers every change of a touch map, every hit test of the
// reader together with the message it posts, and the clearing of the ring when a map
// is cleared: a message can never name an entry's object after the map let go of it.
// SemEventMsg guards the ring alone and is taken inside touchMapMutex, never around it.
#include "gui/guitouchpad.h"

#include <pthread.h>
#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#include "gui/guibutton.h"
#include "gui/guimenu.h"
#include "platform/nocancel.h"
#include "platform/platio.h"
#include "platform/platreq.h"

namespace {

// Two-slot ring shared by every touchpad and its reader. bRead and bWrite are slot indices 0 or 1,
// bPending counts unread messages from 0 to 2, and bFull is set once a write brings bWrite back
// onto bRead, so both slots then hold unread messages.
struct GuiTouchRing {
    GuiTouchMsg slot[2];
    uint8_t bFull;
    uint8_t bRead;
    uint8_t bWrite;
    uint8_t bPending;
};

GuiNamedQueue touchpadQueue{nullptr, 0};
GuiTouchRing MsgBuff{};
// Binary semaphore, initialised to 1, used as the ring's mutex through RingLock.
sem_t SemEventMsg;
std::once_flag semOnce;
std::mutex touchMapMutex;
// 1 lets the reader post touches; at 0 it keeps reading packets but turns each into no message.
std::atomic<uint8_t> _touch_thread_flag{1};
// 1 while the message last handed out by GetTouchpadEvent was a synthesized repeat, 0 after a real
// one.
std::atomic<uint8_t> _bTouchRepeat{0};

// The running reader thread, so that the resource release can stop it.
std::mutex readerMutex;
// Records at most one reader at a time: whichever registered last.
std::condition_variable readerDone;
bool readerRunning = false;
pthread_t readerHandle;
const GuiTouchpad* readerTouchpad = nullptr;

// A packet is a key event, two axis events and a sync event, in that order.
constexpr int kPacketEvents = 4;
// All four events must arrive within this many milliseconds of the first, or the packet starts
// over.
constexpr int64_t kPacketWindowMs = 800;
// 50 ms, used both after a failed read and after each handled packet.
constexpr long kReaderPauseNs = 50L * 1000 * 1000;
constexpr uint16_t kTouchEventKey = 1;
constexpr uint16_t kTouchEventSync = 0;
constexpr uint16_t kTouchAxisX = 0;
constexpr uint16_t kTouchAxisY = 1;

const char* TouchpadPath(const GuiTouchpad* p) { return p->pDevPath; }

// call_once makes every caller share one initialisation; a failing sem_init is only printed and is
// not retried.
void InitializeSemaphore()
{
    std::call_once(semOnce, [] {
        if (sem_init(&SemEventMsg, 0, 1) != 0) {
            std::perror("Semaphore initialization failed");
        }
    });
}

// Holds SemEventMsg for one ring operation.
class RingLock {
public:
    RingLock()
    {
        InitializeSemaphore();
        // sem_wait can return early, for example when a signal interrupts it, so it is retried
        // until the semaphore is really held.
        while (sem_wait(&SemEventMsg) != 0) {
        }
    }
    ~RingLock() { sem_post(&SemEventMsg); }
    RingLock(const RingLock&) = delete;
    RingLock& operator=(const RingLock&) = delete;
};

using plat::NoCancel;

// Zeroes the whole ring: both indices go to slot 0, nothing is pending and it is not full. The
// caller holds RingLock.
void ClearRingLocked() { MsgBuff = GuiTouchRing{}; }

// Maps 0 to 1 and any other value to 0.
uint8_t OtherSlot(uint8_t slot) { return slot == 0 ? 1 : 0; }

// Keeps an unread release at the head as the only message, else empties the ring.
void KeepHeadReleaseLocked()
{
    // Only the head is looked at. With a release at the head and a down behind it, the down is
    // dropped, and bWrite is set past the head so that the next write lands in the other slot.
    if (MsgBuff.bPending > 0 && MsgBuff.slot[MsgBuff.bRead].wState == kTouchUp) {
        MsgBuff.bPending = 1;
        MsgBuff.bFull = 0;
        MsgBuff.bWrite = OtherSlot(MsgBuff.bRead);
    } else {
        ClearRingLocked();
    }
}

// Returns the first entry in map order whose box holds the point; the caller holds touchMapMutex.
GuiTouchMapEntry* MatchLocked(uint16_t wX, uint16_t wY, const GuiTouchpad* pTouchpad)
{
    for (GuiQueueNode* p = pTouchpad->pMap; p != nullptr; p = p->pNext) {
        auto* pEntry = static_cast<GuiTouchMapEntry*>(p->pObject);
        if (MatchCoordinateMap(wX, wY, pEntry) != 0) {
            return pEntry;
        }
    }
    return nullptr;
}

// Drops unread messages that name an object (its entry left the map).
void DropMessagesOfLocked(const void* pObject)
{
    // Taken inside touchMapMutex, which the caller holds, as the lock order requires.
    RingLock ring;
    bool found = false;
    // Walks the unread messages from bRead, alternating slots, for bPending steps.
    for (uint8_t i = 0, slot = MsgBuff.bRead; i < MsgBuff.bPending; ++i, slot = OtherSlot(slot)) {
        found = found || MsgBuff.slot[slot].pObject == pObject;
    }
    // One match empties the whole ring, messages for other objects included.
    if (found) {
        ClearRingLocked();
    }
}

// Returns 1 and frees nothing when the entry is not in this map; otherwise frees it, lowers
// bMapCount and unlinks its node. The caller holds touchMapMutex.
int DeleteEntryLocked(GuiTouchMapEntry* pEntry, GuiTouchpad* pTouchpad)
{
    GuiQueueNode* pNode = NodeChainFind(pTouchpad->pMap, pEntry);
    if (pNode == nullptr) {
        return 1;
    }
    GuiMemFree(pEntry);
    pTouchpad->bMapCount--;
    NodeChainUnlink(pTouchpad->pMap, pNode);
    return 0;
}

// Marks the reader as running for its lifetime (also when it is cancelled).
class ReaderRegistration {
public:
    explicit ReaderRegistration(const GuiTouchpad* pTouchpad)
    {
        std::lock_guard<std::mutex> lock(readerMutex);
        readerRunning = true;
        readerHandle = pthread_self();
        readerTouchpad = pTouchpad;
    }
    ~ReaderRegistration()
    {
        std::lock_guard<std::mutex> lock(readerMutex);
        readerRunning = false;
        readerTouchpad = nullptr;
        // Wakes StopReader, which waits for readerRunning to turn false.
        readerDone.notify_all();
    }
    ReaderRegistration(const ReaderRegistration&) = delete;
    ReaderRegistration& operator=(const ReaderRegistration&) = delete;
};

// Cancels the reader (when it reads this touchpad, or any when null) and waits until it ended.
void StopReader(const GuiTouchpad* pTouchpad)
{
    // Returns at once when no reader runs or it reads a different touchpad. The wait releases
    // readerMutex, so the reader's destructor can take it and clear the flag.
    std::unique_lock<std::mutex> lock(readerMutex);
    if (!readerRunning || (pTouchpad != nullptr && pTouchpad != readerTouchpad)) {
        return;
    }
    // The reader wraps its locked sections in NoCancel guards, and StopReader does not return
    // until the reader's registration has ended.
    pthread_cancel(readerHandle);
    readerDone.wait(lock, [] { return !readerRunning; });
}

// Reads one complete packet of four events; false when the device fails for good.
bool ReadPacket(int fd, plat::TouchRecord (&packet)[kPacketEvents])
{
    int count = 0;
    int64_t startUs = 0;
    while (count < kPacketEvents) {
        plat::TouchRecord& event = packet[count];
        ssize_t got = plat::dev_read(fd, &event, sizeof event);
        // EBADF ends the reader; any other error waits 50 ms and reads into the same packet slot
        // again.
        if (got < 0) {
            std::perror("event read");
            if (errno == EBADF) {
                return false;
            }
            // Do not spin on a failing device.
            timespec pause{0, kReaderPauseNs};
            nanosleep(&pause, nullptr);
            continue;
        }
        // A short read is only reported; the record still goes on to be counted.
        if (got < static_cast<ssize_t>(sizeof event)) {
            std::perror("event read");
        }
        const int64_t nowUs = GuiClockMicros();
        if (count == 0) {
            startUs = nowUs;
        } else if ((nowUs - startUs) / 1000 > kPacketWindowMs) {
            std::puts("Err, start clear the read data");
            count = 0;
            continue;
        }
        // Until a key-type event arrives, every read lands in packet[0] and is overwritten.
        if (count > 0 || event.wType == kTouchEventKey) {
            ++count;
        }
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- objects

GuiQueueNode* InitializeTouchpadQueue() { return QueueInitialize(touchpadQueue, "InitializeTouchpadQueue"); }

// DeleteTouchpadDirect is the deleter handed over for each queued touchpad.
int ReleaseTouchpadQueue() { return QueueRelease<GuiTouchpad>(touchpadQueue, DeleteTouchpadDirect); }

GuiTouchpad* CreateTouchpadDirect(uint16_t wRepeatInterval, const char* pDevPath)
{
    if (QueueIsFull(touchpadQueue)) {
        std::puts("CreateTouchpadDirect Err0!");
        return nullptr;
    }
    auto* pTouchpad = static_cast<GuiTouchpad*>(GuiMemAlloc(sizeof(GuiTouchpad)));
    if (pTouchpad == nullptr) {
        std::puts("CreateTouchpadDirect Err1!");
        return nullptr;
    }
    *pTouchpad = GuiTouchpad{0, 0, wRepeatInterval, 0, -1, nullptr, nullptr, 0, 0, nullptr};
    // The touchpad owns this copy; GuiMemFree releases it on every failure path below and in
    // DeleteTouchpadDirect.
    pTouchpad->pDevPath = _usrstrcpy(nullptr, pDevPath);
    if (pTouchpad->pDevPath == nullptr) {
        GuiMemFree(pTouchpad);
        std::puts("CreateTouchpadDirect Err3!");
        return nullptr;
    }
    // A missing device is not refused: the touchpad then simply never reports.
    pTouchpad->iDevFd = GuiDevOpen(pTouchpad->pDevPath, kGuiDevFlags);
    // Creating a touchpad starts no reader thread.
    if (!QueueAppend(touchpadQueue, pTouchpad)) {
        if (pTouchpad->iDevFd != -1) {
            GuiDevClose(pTouchpad->iDevFd);
        }
        GuiMemFree(pTouchpad->pDevPath);
        GuiMemFree(pTouchpad);
        std::puts("CreateTouchpadDirect Err4!");
        return nullptr;
    }
    return pTouchpad;
}

GuiTouchpad* CreateTouchpadIndirect(const GuiTouchpad* pTemplate)
{
    if (pTemplate == nullptr) {
        return nullptr;
    }
    // Only the interval and path are taken from the template; the new touchpad opens the device
    // again and starts with an empty map.
    return CreateTouchpadDirect(pTemplate->wRepeatInterval, pTemplate->pDevPath);
}

int DeleteTouchpadDirect(GuiTouchpad* pTouchpad)
{
    // Teardown order: the reader is stopped first so it can no longer hit-test or post. Entries
    // are then freed and the shared ring cleared under touchMapMutex, which drops other touchpads'
    // messages too. Only then are the descriptor closed and the path freed.
    return QueueDelete(touchpadQueue, pTouchpad, 1, [](GuiTouchpad* p) {
        // The reader must not outlive the touchpad it reads.
        StopReader(p);
        {
            std::lock_guard<std::mutex> lock(touchMapMutex);
            // Always deletes the head entry, because each deletion unlinks it.
            while (p->pMap != nullptr) {
                DeleteEntryLocked(static_cast<GuiTouchMapEntry*>(p->pMap->pObject), p);
            }
            RingLock ring;
            ClearRingLocked();
        }
        if (p->iDevFd != -1) {
            GuiDevClose(p->iDevFd);
        }
        GuiMemFree(p->pDevPath);
    });
}

int DeleteTouchpadIndirect(const char* pDevPath)
{
    GuiTouchpad* pTouchpad = GetTouchpadObject(pDevPath);
    // 1 when no touchpad has this path.
    return pTouchpad == nullptr ? 1 : DeleteTouchpadDirect(pTouchpad);
}

GuiTouchpad* GetTouchpadObject(const char* pDevPath)
{
    return QueueFindByName<GuiTouchpad>(touchpadQueue, pDevPath, TouchpadPath);
}

// 255 when the queue cannot be set up, 1 when the standard touchpad cannot be created, else 0. An
// unopened device still counts as success.
int InitializeTouchPadResource()
{
    // The ring's semaphore exists before any reader thread can start.
    InitializeSemaphore();
    if (InitializeTouchpadQueue() == nullptr) {
        return 255;
    }
    return CreateTouchpadDirect(kTouchRepeatMs, kTouchpadPath) == nullptr ? 1 : 0;
}

int ReleaseTouchpadResource()
{
    // Stops the reader whichever touchpad it reads, before the queue's touchpads are deleted.
    StopReader(nullptr);
    return ReleaseTouchpadQueue();
}

// ---------------------------------------------------------------- touch map

GuiTouchMapEntry* _AddTouchMap(uint16_t wCenterX, uint16_t wCenterY, uint16_t wWidth, uint16_t wHeight,
                               uint16_t wKind, uint16_t wId, void* pObject, GuiTouchpad* pTouchpad)
{
    // Only the right and bottom edges are checked against the screen, in int arithmetic. A left or
    // top edge below 0 is clamped later by MatchCoordinateMap.
    if (wCenterX + wWidth / 2 > plat::kLcdWidth || wCenterY + wHeight / 2 > plat::kLcdHeight || pObject == nullptr ||
        pTouchpad == nullptr) {
        std::puts("AddTouchMap Err0!");
        return nullptr;
    }
    auto* pEntry = static_cast<GuiTouchMapEntry*>(GuiMemAlloc(sizeof(GuiTouchMapEntry)));
    if (pEntry == nullptr) {
        std::puts("AddTouchMap Err2!");
        return nullptr;
    }
    *pEntry = GuiTouchMapEntry{wCenterX, wCenterY, wWidth, wHeight, wKind, wId, pObject};
    // The entry is filled in before the lock is taken, so a hit test never sees a half-built
    // entry.
    std::lock_guard<std::mutex> lock(touchMapMutex);
    if (!NodeChainAppend(pTouchpad->pMap, pEntry)) {
        GuiMemFree(pEntry);
        std::puts("AddTouchMap Err1!");
        return nullptr;
    }
    pTouchpad->bMapCount++;
    return pEntry;
}

GuiTouchMapEntry* AddTouchMap(uint16_t wCenterX, uint16_t wCenterY, uint16_t wWidth, uint16_t wHeight,
                              uint16_t wKind, void* pObject, GuiTouchpad* pTouchpad)
{
    return _AddTouchMap(wCenterX, wCenterY, wWidth, wHeight, wKind, 0, pObject, pTouchpad);
}

GuiTouchMapEntry* AddTouchMap_ButtonEx(GuiButton* pButton, uint16_t wId, GuiTouchpad* pTouchpad)
{
    if (pButton == nullptr || pTouchpad == nullptr) {
        std::puts("AddTouchMap_Button Err0!");
        return nullptr;
    }
    // The button's top-left corner is turned into a centre. Example: wX 100 and wWidth 51 give
    // centre 125 and half-width 25, so the box spans 100 to 150.
    return _AddTouchMap(static_cast<uint16_t>(pButton->wX + pButton->wWidth / 2),
                        static_cast<uint16_t>(pButton->wY + pButton->wHeight / 2), pButton->wWidth,
                        pButton->wHeight, kTouchKindButton, wId, pButton, pTouchpad);
}

GuiTouchMapEntry* AddTouchMap_Button(GuiButton* pButton, GuiTouchpad* pTouchpad)
{
    return AddTouchMap_ButtonEx(pButton, 0, pTouchpad);
}

void AddTouchMap_Menu(GuiMenu* pMenu, GuiTouchpad* pTouchpad)
{
    if (pMenu == nullptr || pTouchpad == nullptr) {
        std::puts("AddTouchMap_Menu Err0!");
        return;
    }
    // Only rows that are both visible and present are registered.
    const int rows = pMenu->bVisibleRows < pMenu->bItemCount ? pMenu->bVisibleRows : pMenu->bItemCount;
    GuiQueueNode* pNode = pMenu->pItemList;
    for (int i = 0; i < rows && pNode != nullptr; ++i, pNode = pNode->pNext) {
        const auto cx = static_cast<uint16_t>(pMenu->wX + pMenu->wItemWidth / 2);
        // Row i centre: wY + h/2 + (h + spacing)*i. Example: wY 40, h 30, spacing 4 and i 2 give
        // 40 + 15 + 68 = 123.
        const auto cy = static_cast<uint16_t>(pMenu->wY + pMenu->wItemHeight / 2 +
                                              (pMenu->wItemHeight + pMenu->bSpacing) * i);
        // The row's object is the item node's pObject, with id 0. An entry that fails to add is
        // skipped without notice.
        _AddTouchMap(cx, cy, pMenu->wItemWidth, pMenu->wItemHeight, kTouchKindMenuRow, 0, pNode->pObject, pTouchpad);
    }
}

void AddTouchMap_MenuEx(GuiMenu* pMenu, uint16_t wItemWidth, uint16_t wItemHeight, uint8_t bSpacing,
                        GuiTouchpad* pTouchpad)
{
    // A null menu goes through so that AddTouchMap_Menu reports the error.
    if (pMenu == nullptr) {
        AddTouchMap_Menu(pMenu, pTouchpad);
        return;
    }
    const uint16_t width = pMenu->wItemWidth;
    const uint16_t height = pMenu->wItemHeight;
    const uint8_t spacing = pMenu->bSpacing;
    // The menu's geometry is swapped in only for this call and restored afterwards. No lock covers
    // the swap.
    pMenu->wItemWidth = wItemWidth;
    pMenu->wItemHeight = wItemHeight;
    pMenu->bSpacing = bSpacing;
    AddTouchMap_Menu(pMenu, pTouchpad);
    pMenu->wItemWidth = width;
    pMenu->wItemHeight = height;
    pMenu->bSpacing = spacing;
}

int DelTouchMap(GuiTouchMapEntry* pEntry, GuiTouchpad* pTouchpad)
{
    if (pEntry == nullptr || pTouchpad == nullptr) {
        return 1;
    }
    std::lock_guard<std::mutex> lock(touchMapMutex);
    // The entry is looked at only once it is known to be in the map.
    if (NodeChainFind(pTouchpad->pMap, pEntry) == nullptr) {
        return 1;
    }
    // Saved before the entry is freed, for the checks that follow.
    void* pObject = pEntry->pObject;
    DeleteEntryLocked(pEntry, pTouchpad);
    bool stillMapped = false;
    // The same object may be registered by more than one entry, for example a button added twice.
    for (GuiQueueNode* p = pTouchpad->pMap; p != nullptr; p = p->pNext) {
        stillMapped = stillMapped || static_cast<GuiTouchMapEntry*>(p->pObject)->pObject == pObject;
    }
    if (!stillMapped) {
        // Messages and the held touch are dropped only once no entry maps the object any more.
        DropMessagesOfLocked(pObject);
        // A touch still held on the object repeats no more: its control may be freed next.
        if (pTouchpad->pLastObject == pObject) {
            pTouchpad->wLastState = kTouchNone;
            pTouchpad->pLastObject = nullptr;
        }
    }
    return 0;
}

int DelTouchMapList(GuiTouchpad* pTouchpad)
{
    if (pTouchpad == nullptr) {
        return 1;
    }
    std::lock_guard<std::mutex> lock(touchMapMutex);
    GuiQueueNode* pNode = pTouchpad->pMap;
    while (pNode != nullptr) {
        // Saved first, because deleting the entry unlinks this node.
        GuiQueueNode* pNext = pNode->pNext;
        if (DeleteEntryLocked(static_cast<GuiTouchMapEntry*>(pNode->pObject), pTouchpad) != 0) {
            break;
        }
        pNode = pNext;
    }
    // Stops repeats; pLastObject itself is left as it was.
    pTouchpad->wLastState = kTouchNone;
    // Messages posted for the entries just freed must not reach the screen.
    {
        RingLock ring;
        ClearRingLocked();
    }
    // Whatever a failed deletion left behind is counted again; the result is 1 if anything
    // remains.
    int left = 0;
    for (GuiQueueNode* p = pTouchpad->pMap; p != nullptr; p = p->pNext) {
        ++left;
    }
    pTouchpad->bMapCount = static_cast<uint8_t>(left);
    return left == 0 ? 0 : 1;
}

int RebuildTouchMap(GuiTouchpad* pTouchpad, void (*registerAll)())
{
    if (pTouchpad == nullptr || registerAll == nullptr) {
        return 1;
    }
    // The old entries stay in the map, ahead of the new ones, until the messages
    // are moved: the reader's hits meanwhile name old objects and are moved too.
    std::vector<GuiTouchMapEntry*> old;
    {
        std::lock_guard<std::mutex> lock(touchMapMutex);
        for (GuiQueueNode* p = pTouchpad->pMap; p != nullptr; p = p->pNext) {
            old.push_back(static_cast<GuiTouchMapEntry*>(p->pObject));
        }
    }
    // Runs without touchMapMutex, because each _AddTouchMap takes that non-recursive mutex itself.
    registerAll();
    std::lock_guard<std::mutex> lock(touchMapMutex);
    const auto isOld = [&](const GuiTouchMapEntry* e) { return std::find(old.begin(), old.end(), e) != old.end(); };
    // Points a message at the new entry that covers its old entry's centre; false when none does.
    const auto move = [&](GuiTouchMsg& msg) {
        // The old entry is found by object, kind and id; the first match is used.
        const auto from = std::find_if(old.begin(), old.end(), [&](const GuiTouchMapEntry* e) {
            return e->pObject == msg.pObject && e->wKind == msg.wKind && e->wId == msg.wId;
        });
        if (from == old.end()) {
            return false;
        }
        for (GuiQueueNode* p = pTouchpad->pMap; p != nullptr; p = p->pNext) {
            const auto* to = static_cast<const GuiTouchMapEntry*>(p->pObject);
            // The target must be a new entry of the same kind whose box holds the old entry's
            // centre; the first such entry in map order wins.
            if (!isOld(to) && to->wKind == msg.wKind && MatchCoordinateMap((*from)->wCenterX, (*from)->wCenterY, to)) {
                // Only id and object change; the state and kind stay.
                msg.wId = to->wId;
                msg.pObject = to->pObject;
                return true;
            }
        }
        return false;
    };
    {
        RingLock ring;
        GuiTouchMsg kept[2]{};
        uint8_t count = 0;
        for (uint8_t i = 0, slot = MsgBuff.bRead; i < MsgBuff.bPending; ++i, slot = OtherSlot(slot)) {
            GuiTouchMsg msg = MsgBuff.slot[slot];
            if (move(msg)) {
                kept[count++] = msg;
            }
        }
        // Surviving messages are packed from slot 0 with bRead 0. With two pending of which only
        // the first moves: slot 0 holds it, bPending is 1, bWrite 1 and bFull 0. With both kept,
        // bWrite 0 and bFull 1 match the full state that WriteEventMsg tests.
        ClearRingLocked();
        for (uint8_t i = 0; i < count; ++i) {
            MsgBuff.slot[i] = kept[i];
        }
        MsgBuff.bPending = count;
        MsgBuff.bWrite = count % 2;
        MsgBuff.bFull = count == 2 ? 1 : 0;
    }
    // The held touch is moved the same way; with no target, its repeats stop.
    GuiTouchMsg held{pTouchpad->wLastState, pTouchpad->wLastKind, pTouchpad->wLastId, pTouchpad->pLastObject};
    if (held.pObject != nullptr && move(held)) {
        pTouchpad->wLastId = held.wId;
        pTouchpad->pLastObject = held.pObject;
    } else {
        pTouchpad->wLastState = kTouchNone;
        pTouchpad->pLastObject = nullptr;
    }
    // Old entries are freed last, once no message or held touch names their objects. touchMapMutex
    // is still held, so the reader cannot post in between.
    for (GuiTouchMapEntry* e : old) {
        DeleteEntryLocked(e, pTouchpad);
    }
    return 0;
}

GuiTouchMapEntry* MatchTouchMapList(uint16_t wX, uint16_t wY, GuiTouchpad* pTouchpad)
{
    if (pTouchpad == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(touchMapMutex);
    return MatchLocked(wX, wY, pTouchpad);
}

// Edges are inclusive, and the left and top edges are clamped at 0. Example: centre 10 and width
// 30 give half-width 15, so the box spans 0 to 25.
int MatchCoordinateMap(uint16_t wX, uint16_t wY, const GuiTouchMapEntry* pEntry)
{
    if (pEntry == nullptr) {
        return 0;
    }
    const int w2 = pEntry->wWidth / 2;
    const int h2 = pEntry->wHeight / 2;
    const int left = pEntry->wCenterX < w2 ? 0 : pEntry->wCenterX - w2;
    const int top = pEntry->wCenterY < h2 ? 0 : pEntry->wCenterY - h2;
    return wX >= left && wX <= pEntry->wCenterX + w2 && wY >= top && wY <= pEntry->wCenterY + h2 ? 1 : 0;
}

// ---------------------------------------------------------------- reader and ring

void* thread_routine_touch(void* pArg)
{
    auto* pTouchpad = static_cast<GuiTouchpad*>(pArg);
    // Registers before the parameter check, so StopReader is woken even on the early return.
    ReaderRegistration registration(pTouchpad);
    InitializeSemaphore();
    // Descriptor 0 is refused as well as -1.
    if (pTouchpad == nullptr || pTouchpad->iDevFd == 0 || pTouchpad->iDevFd == -1) {
        std::puts("wrong parameter in GetTouchpadEvent");
        return nullptr;
    }
    {
        // Messages left in the shared ring before this reader started are discarded.
        NoCancel guard;
        RingLock ring;
        ClearRingLocked();
    }
    // Persist across packets: a release is tested at the last pressed point.
    uint16_t lastX = 0;
    uint16_t lastY = 0;
    bool haveDown = false;
    for (;;) {
        plat::TouchRecord packet[kPacketEvents]{};
        if (!ReadPacket(pTouchpad->iDevFd, packet)) {
            return nullptr;
        }
        uint16_t state = kTouchNone;
        // Packets without a key event first and a sync event last are ignored, and so is every
        // packet while the flag is 0; haveDown is not updated then.
        if (_touch_thread_flag.load() != 0 && packet[0].wType == kTouchEventKey &&
            packet[3].wType == kTouchEventSync) {
            // A non-zero key value is a press. Its two axis events may come in either order, and a
            // code that is neither axis keeps the old coordinate.
            if (packet[0].lValue != 0) {
                for (int i = 1; i <= 2; ++i) {
                    if (packet[i].wCode == kTouchAxisX) {
                        lastX = static_cast<uint16_t>(packet[i].lValue);
                    } else if (packet[i].wCode == kTouchAxisY) {
                        lastY = static_cast<uint16_t>(packet[i].lValue);
                    }
                }
                haveDown = true;
                state = kTouchDown;
            } else if (haveDown) {
                // A release before any touch has no point to test.
                state = kTouchUp;
            }
        }
        // The hit test and the post happen under one touchMapMutex hold, so the posted object
        // still has its entry. A miss posts nothing.
        if (state != kTouchNone) {
            NoCancel guard;
            std::lock_guard<std::mutex> lock(touchMapMutex);
            const GuiTouchMapEntry* pEntry = MatchLocked(lastX, lastY, pTouchpad);
            if (pEntry != nullptr) {
                const GuiTouchMsg msg{state, pEntry->wKind, pEntry->wId, pEntry->pObject};
                WriteEventMsg(&msg);
            }
        }
        timespec pause{0, kReaderPauseNs};
        nanosleep(&pause, nullptr);
    }
}

void WriteEventMsg(const GuiTouchMsg* pMsg)
{
    RingLock ring;
    // Both slots are unread. An unread release at the head is kept alone; otherwise the ring is
    // emptied and bWrite stays on bRead. A new release is then dropped, while a new down is
    // written.
    if (MsgBuff.bFull != 0 && MsgBuff.bRead == MsgBuff.bWrite) {
        std::puts("Buff full");
        if (MsgBuff.slot[MsgBuff.bRead].wState == kTouchUp) {
            MsgBuff.bFull = 0;
            MsgBuff.bWrite = OtherSlot(MsgBuff.bRead);
            MsgBuff.bPending = 1;
        } else {
            MsgBuff.bFull = 0;
            MsgBuff.bPending = 0;
        }
        if (pMsg->wState == kTouchUp) {
            return;
        }
    }
    // Write, then advance: catching up with bRead marks the ring full, and bPending never exceeds
    // 2.
    MsgBuff.slot[MsgBuff.bWrite] = *pMsg;
    MsgBuff.bWrite = OtherSlot(MsgBuff.bWrite);
    if (MsgBuff.bWrite == MsgBuff.bRead) {
        MsgBuff.bFull = 1;
    }
    if (MsgBuff.bPending < 2) {
        MsgBuff.bPending++;
    }
}

void ReadEventMsg(GuiTouchMsg* pMsg)
{
    RingLock ring;
    // An empty ring leaves *pMsg untouched.
    if (MsgBuff.bPending > 0) {
        *pMsg = MsgBuff.slot[MsgBuff.bRead];
        MsgBuff.bRead = OtherSlot(MsgBuff.bRead);
        MsgBuff.bPending--;
    }
    // After any read at most one slot is unread, so the ring cannot be full.
    MsgBuff.bFull = 0;
}

void GetTouchpadEvent(GuiTouchpad* pTouchpad, GuiTouchMsg* pMsg)
{
    if (pMsg == nullptr) {
        return;
    }
    // Preset, so an empty ring yields no message.
    pMsg->wState = kTouchNone;
    pMsg->pObject = nullptr;
    if (pTouchpad == nullptr) {
        return;
    }
    // The ring is shared by all touchpads; pTouchpad supplies only the repeat state and takes in
    // the message read.
    const uint16_t now = GuiKeyClock();
    ReadEventMsg(pMsg);
    if (pMsg->wState != kTouchNone) {
        _bTouchRepeat = 0;
        pTouchpad->wMsgTime = now;
        pTouchpad->wLastState = pMsg->wState;
        pTouchpad->wLastKind = pMsg->wKind;
        pTouchpad->wLastId = pMsg->wId;
        pTouchpad->pLastObject = pMsg->pObject;
        return;
    }
    // Repeats run only while the last real message was a down and the interval is non-zero; a
    // release ends them.
    if (pTouchpad->wLastState != kTouchDown || pTouchpad->wRepeatInterval == 0) {
        return;
    }
    if (GuiKeyClockElapsed(now, pTouchpad->wMsgTime) < pTouchpad->wRepeatInterval) {
        return;
    }
    // Advanced by the interval, not set to now, to keep the cadence. Example: interval 200,
    // wMsgTime 1000 and now 1250 give a repeat and wMsgTime 1200; the next one comes at 1400 or
    // later.
    pTouchpad->wMsgTime = GuiKeyClockAdvance(pTouchpad->wMsgTime, pTouchpad->wRepeatInterval);
    *pMsg = GuiTouchMsg{pTouchpad->wLastState, pTouchpad->wLastKind, pTouchpad->wLastId, pTouchpad->pLastObject};
    _bTouchRepeat = 1;
}

uint8_t GetTouchRepeat() { return _bTouchRepeat.load(); }

void ClearEventMsg()
{
    RingLock ring;
    ClearRingLocked();
}

// An unread release is kept so that GetTouchpadEvent still receives it; otherwise wLastState would
// stay down and repeats would go on.
void ClearMsg()
{
    RingLock ring;
    KeepHeadReleaseLocked();
}

int GetTouchResetFlag()
{
    GuiTouchMsg msg{};
    GetTouchpadEvent(GetTouchpadObject(kTouchpadPath), &msg);
    // Any state counts, a repeat included, as long as the message names an object with id
    // kTouchResetId.
    const int reset = (msg.pObject != nullptr && msg.wId == kTouchResetId) ? 1 : 0;
    ClearMsg();
    return reset;
}

// The ring is not cleared; messages already posted can still be read.
void touch_thread_lock() { _touch_thread_flag = 0; }

void touch_thread_unlock() { _touch_thread_flag = 1; }

uint8_t GetTouchThreadFlag() { return _touch_thread_flag.load(); }
