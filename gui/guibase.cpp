// Base layer of the toolkit: last error, lists, registries, heap and descriptors.
#include "gui/guibase.h"

#include <pthread.h>
#include <sys/time.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/platio.h"

// The counter starts at 0 and the code at GUI_ERR_NONE, so ProcError does nothing until the first
// SetError with another code.
GuiLastError LastError = {0, GUI_ERR_NONE, "No Error", nullptr};

// Registry of registries: each entry holds a list and the procedure ReleaseRootList calls to
// release it, and the entries are released from the tail back.
GuiList* pRootList = nullptr;
// Every block handed out by GuiMemAlloc is recorded here until GuiMemFree, so ReleaseMemoryList
// can free whatever is still held.
GuiList* pMemoryList = nullptr;
// Each item's data is a GuiMemAlloc'd int32_t holding an open descriptor from GuiDevOpen.
GuiList* pDeviceList = nullptr;

namespace {

// Guards the memory registry across threads. It is locked only in GuiMemAlloc and GuiMemFree, and
// RegMemBlock never calls back into them, so this non-recursive mutex is never taken twice by one
// thread.
pthread_mutex_t memory_mtx = PTHREAD_MUTEX_INITIALIZER;

// Root entry: the registered list and the procedure that releases it.
struct GuiRootEntry {
    // The registered list; QuitRootList finds the entry by this pointer.
    GuiList* pList;
    // May be null, in which case ReleaseRootList falls back to DeleteList on pList.
    GuiListRelease release;
};

// Records "FUN:<fun>, ID:<id>, ERR:<cond>" with the given code; returns the code.
int Fail(int32_t code, const char* fun, int id, const char* cond)
{
    // Twice the last-error size so the formatted line is rarely cut here; SetError still truncates
    // it to cText.
    char text[kLastErrorTextSize * 2];
    std::snprintf(text, sizeof text, "FUN:%s, ID:%d, ERR:%s", fun, id, cond);
    // No handler is attached, so a later ProcError only prints this error.
    SetError(code, text, nullptr);
    return code;
}

// Unlinks an item from a list without freeing it.
void UnlinkItem(GuiList* pList, GuiListItem* pItem)
{
    // A head item has no predecessor, so the list head moves to the next item instead; the tail is
    // handled the same way below. The item's own links are left as they were.
    if (pItem->pPrev != nullptr) {
        pItem->pPrev->pNext = pItem->pNext;
    } else {
        pList->pHead = pItem->pNext;
    }
    if (pItem->pNext != nullptr) {
        pItem->pNext->pPrev = pItem->pPrev;
    } else {
        pList->pTail = pItem->pPrev;
    }
    pList->lCount--;
}

void LinkAtTail(GuiList* pList, GuiListItem* pItem)
{
    // Appends only; no check for an item already on a list, so duplicates of the same key and data
    // may coexist.
    pItem->pPrev = pList->pTail;
    pItem->pNext = nullptr;
    if (pList->pTail != nullptr) {
        pList->pTail->pNext = pItem;
    } else {
        pList->pHead = pItem;
    }
    pList->pTail = pItem;
    pList->lCount++;
}

// Matches on both key and data pointer and returns the first match from the head, so with
// duplicates the oldest one is found.
GuiListItem* FindItem(GuiList* pList, uint32_t lKey, const void* pData)
{
    for (GuiListItem* p = pList->pHead; p != nullptr; p = p->pNext) {
        if (p->lKey == lKey && p->pData == pData) {
            return p;
        }
    }
    return nullptr;
}

// Compares the stored descriptor value rather than the data pointer; pDeviceList must be non-null,
// which both callers check before this.
GuiListItem* FindDevItem(int iHandle)
{
    for (GuiListItem* p = pDeviceList->pHead; p != nullptr; p = p->pNext) {
        if (p->lKey == kListKeyDevice && *static_cast<int32_t*>(p->pData) == iHandle) {
            return p;
        }
    }
    return nullptr;
}

// Registries are made with calloc, not GuiMemAlloc: the memory registry cannot record itself, and
// at this point it may not exist yet. Release* frees them with std::free to match. Count is 0 and
// head and tail are null.
GuiList* CallocList(uint32_t limit)
{
    auto* pList = static_cast<GuiList*>(std::calloc(1, sizeof(GuiList)));
    if (pList != nullptr) {
        pList->lLimit = limit;
    }
    return pList;
}

// Key and touch timing measures elapsed time only: a clock no calendar change moves.
int64_t SystemClockMicros()
{
    // CLOCK_MONOTONIC is unaffected by setting the calendar time, so intervals stay right across a
    // clock change.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Replaceable through GuiSetClockSource; every key timing reads through it.
GuiClockSource clockSource = SystemClockMicros;

}  // namespace

// ---------------------------------------------------------------- last error

void SetError(int32_t code, const char* text, GuiErrorProc proc)
{
    // Wraps to 1 rather than overflowing, so 0 is never reused once counting has begun.
    LastError.iCounter = (LastError.iCounter == INT_MAX) ? 1 : LastError.iCounter + 1;
    LastError.iCode = code;
    if (text == nullptr) {
        // A null text clears the message to all zero bytes.
        std::memset(LastError.cText, 0, sizeof LastError.cText);
    } else {
        std::size_t len = std::strlen(text);
        // Text longer than the buffer is cut to cText size minus one and terminated.
        if (len + 1 > sizeof LastError.cText) {
            std::memcpy(LastError.cText, text, sizeof LastError.cText);
            LastError.cText[sizeof LastError.cText - 1] = '\0';
        } else {
            std::memcpy(LastError.cText, text, len + 1);
        }
    }
    LastError.proc = proc;
    std::printf("%d, %s\n", LastError.iCounter, LastError.cText);
}

int32_t GetError() { return LastError.iCode; }

int ProcError()
{
    // Returns 0 with no action when no error is pending.
    if (LastError.iCode == GUI_ERR_NONE) {
        return 0;
    }
    // Without a handler the error is printed again but kept; it is not cleared.
    if (LastError.proc == nullptr) {
        std::printf("%d, %s\n", LastError.iCounter, LastError.cText);
        return 0;
    }
    // A failing handler replaces the error with GUI_ERR_PROC and no handler, so a further
    // ProcError only prints it.
    if (LastError.proc() != 0) {
        Fail(GUI_ERR_PROC, "ProcError", 0, "LastError.proc()");
        return 1;
    }
    SetError(GUI_ERR_NONE, "No Error", nullptr);
    return 0;
}

// ---------------------------------------------------------------- lists

GuiList* CreateList(int32_t lLimit)
{
    // A limit below 1 is refused; InsertListItem compares lCount against this limit.
    if (lLimit < 1) {
        Fail(GUI_ERR_ARG, "CreateList", 0, "lLimit<1");
        return nullptr;
    }
    // Taken from the tracked heap, so it must be freed with GuiMemFree, as DeleteList does.
    auto* pList = static_cast<GuiList*>(GuiMemAlloc(sizeof(GuiList)));
    if (pList == nullptr) {
        Fail(GUI_ERR_CALL, "CreateList", 1, "GuiMemAlloc()");
        return nullptr;
    }
    *pList = GuiList{0, static_cast<uint32_t>(lLimit), nullptr, nullptr};
    return pList;
}

int DeleteList(GuiList* pList)
{
    if (pList == nullptr) {
        return 0;
    }
    // Only the items are freed; the data they point to stays with the caller. On a failure the
    // list is left partly emptied.
    while (pList->pHead != nullptr) {
        GuiListItem* pItem = pList->pHead;
        UnlinkItem(pList, pItem);
        if (GuiMemFree(pItem) != 0) {
            return Fail(GUI_ERR_CALL, "DeleteList", 0, "GuiMemFree()");
        }
    }
    if (GuiMemFree(pList) != 0) {
        return Fail(GUI_ERR_CALL, "DeleteList", 1, "GuiMemFree()");
    }
    return 0;
}

int InsertListItem(uint32_t lKey, void* pData, GuiList* pList)
{
    if (pList == nullptr) {
        return Fail(GUI_ERR_ARG, "InsertListItem", 0, "pList==NULL");
    }
    // Full when lCount reaches lLimit; a list of limit 3 takes its 4th insert as an error.
    if (pList->lCount >= pList->lLimit) {
        return Fail(GUI_ERR_ARG, "InsertListItem", 1, "pList->lCount");
    }
    auto* pItem = static_cast<GuiListItem*>(GuiMemAlloc(sizeof(GuiListItem)));
    if (pItem == nullptr) {
        return Fail(GUI_ERR_CALL, "InsertListItem", 2, "GuiMemAlloc()");
    }
    pItem->lKey = lKey;
    pItem->pData = pData;
    LinkAtTail(pList, pItem);
    return 0;
}

int RemoveListItem(uint32_t lKey, void* pData, GuiList* pList)
{
    if (pList == nullptr) {
        return Fail(GUI_ERR_ARG, "RemoveListItem", 0, "pList==NULL");
    }
    if (pList->lCount == 0) {
        return Fail(GUI_ERR_ARG, "RemoveListItem", 1, "pList->lCount==0");
    }
    // Removes only the first item matching both key and data.
    GuiListItem* pItem = FindItem(pList, lKey, pData);
    if (pItem == nullptr) {
        return Fail(GUI_ERR_NOT_FOUND, "RemoveListItem", 2, "pItem==NULL");
    }
    UnlinkItem(pList, pItem);
    if (GuiMemFree(pItem) != 0) {
        return Fail(GUI_ERR_CALL, "RemoveListItem", 3, "GuiMemFree()");
    }
    return 0;
}

// ---------------------------------------------------------------- registries

int InitializeMemoryList()
{
    // A second initialization is refused rather than leaking the existing registry.
    if (pMemoryList != nullptr) {
        return Fail(GUI_ERR_INITED, "InitializeMemoryList", 0, "pMemoryList!=NULL");
    }
    pMemoryList = CallocList(kMemoryListLimit);
    if (pMemoryList == nullptr) {
        return Fail(GUI_ERR_ALLOC, "InitializeMemoryList", 1, "calloc()");
    }
    return 0;
}

int ReleaseMemoryList()
{
    if (pMemoryList == nullptr) {
        return 0;
    }
    // Each GuiMemFree unlinks the head through DelMemBlock, so the loop moves forward; a failure
    // stops it with blocks still listed.
    while (pMemoryList->pHead != nullptr) {
        if (GuiMemFree(pMemoryList->pHead->pData) != 0) {
            return Fail(GUI_ERR_CALL, "ReleaseMemoryList", 0, "GuiMemFree()");
        }
    }
    std::free(pMemoryList);
    pMemoryList = nullptr;
    return 0;
}

int InitializeDeviceList()
{
    if (pDeviceList != nullptr) {
        return Fail(GUI_ERR_INITED, "InitializeDeviceList", 0, "pDeviceList!=NULL");
    }
    pDeviceList = CallocList(kDeviceListLimit);
    if (pDeviceList == nullptr) {
        return Fail(GUI_ERR_ALLOC, "InitializeDeviceList", 1, "calloc()");
    }
    return 0;
}

int ReleaseDeviceList()
{
    if (pDeviceList == nullptr) {
        return 0;
    }
    // GuiDevClose unregisters the head through DelDevHandle, which frees its item and value with
    // GuiMemFree, so the memory registry must still be alive here.
    while (pDeviceList->pHead != nullptr) {
        if (GuiDevClose(*static_cast<int32_t*>(pDeviceList->pHead->pData)) != 0) {
            return Fail(GUI_ERR_CALL, "ReleaseDeviceList", 0, "GuiDevClose()");
        }
    }
    std::free(pDeviceList);
    pDeviceList = nullptr;
    return 0;
}

int RegMemBlock(void* pMem)
{
    if (pMem == nullptr) {
        return Fail(GUI_ERR_ARG, "RegMemBlock", 0, "pMem==NULL");
    }
    if (pMemoryList == nullptr) {
        return Fail(GUI_ERR_NO_REGISTRY, "RegMemBlock", 1, "pMemoryList==NULL");
    }
    // Reaching kMemoryListLimit makes every further GuiMemAlloc fail.
    if (pMemoryList->lCount >= pMemoryList->lLimit) {
        return Fail(GUI_ERR_FULL, "RegMemBlock", 2, "pMemoryList->lCount");
    }
    // Plain malloc, so that registering never recurses into GuiMemAlloc.
    auto* pItem = static_cast<GuiListItem*>(std::malloc(sizeof(GuiListItem)));
    if (pItem == nullptr) {
        return Fail(GUI_ERR_ALLOC, "RegMemBlock", 3, "malloc()");
    }
    // The item is freed with std::free in DelMemBlock, the counterpart of this malloc.
    pItem->lKey = kListKeyMemory;
    pItem->pData = pMem;
    LinkAtTail(pMemoryList, pItem);
    return 0;
}

int DelMemBlock(void* pMem)
{
    if (pMem == nullptr) {
        return Fail(GUI_ERR_ARG, "DelMemBlock", 0, "pMem==NULL");
    }
    if (pMemoryList == nullptr) {
        return Fail(GUI_ERR_NO_REGISTRY, "DelMemBlock", 1, "pMemoryList==NULL");
    }
    if (pMemoryList->lCount == 0) {
        return Fail(GUI_ERR_EMPTY, "DelMemBlock", 2, "pMemoryList->lCount==0");
    }
    GuiListItem* pItem = FindItem(pMemoryList, kListKeyMemory, pMem);
    if (pItem == nullptr) {
        return Fail(GUI_ERR_NOT_FOUND, "DelMemBlock", 3, "pItem==NULL");
    }
    UnlinkItem(pMemoryList, pItem);
    std::free(pItem);
    return 0;
}

int RegDevHandle(int iHandle)
{
    if (iHandle < 0) {
        return Fail(GUI_ERR_ARG, "RegDevHandle", 0, "iHandle<0");
    }
    if (pDeviceList == nullptr) {
        return Fail(GUI_ERR_NO_REGISTRY, "RegDevHandle", 1, "pDeviceList==NULL");
    }
    if (pDeviceList->lCount >= pDeviceList->lLimit) {
        return Fail(GUI_ERR_FULL, "RegDevHandle", 2, "pDeviceList->lCount");
    }
    // Both the item and the descriptor copy come from the tracked heap. If the second allocation
    // fails the first is returned, so nothing is left half-registered.
    auto* pItem = static_cast<GuiListItem*>(GuiMemAlloc(sizeof(GuiListItem)));
    if (pItem == nullptr) {
        return Fail(GUI_ERR_CALL, "RegDevHandle", 4, "GuiMemAlloc()");
    }
    auto* pValue = static_cast<int32_t*>(GuiMemAlloc(sizeof(int32_t)));
    if (pValue == nullptr) {
        GuiMemFree(pItem);
        return Fail(GUI_ERR_CALL, "RegDevHandle", 3, "GuiMemAlloc()");
    }
    *pValue = iHandle;
    pItem->lKey = kListKeyDevice;
    pItem->pData = pValue;
    LinkAtTail(pDeviceList, pItem);
    return 0;
}

int DelDevHandle(int iHandle)
{
    if (iHandle < 0) {
        return Fail(GUI_ERR_ARG, "DelDevHandle", 0, "iHandle<0");
    }
    if (pDeviceList == nullptr) {
        return Fail(GUI_ERR_NO_REGISTRY, "DelDevHandle", 1, "pDeviceList==NULL");
    }
    if (pDeviceList->lCount == 0) {
        return Fail(GUI_ERR_EMPTY, "DelDevHandle", 2, "pDeviceList->lCount==0");
    }
    // Looks up by descriptor value; a handle registered twice is removed one entry at a time.
    GuiListItem* pItem = FindDevItem(iHandle);
    if (pItem == nullptr) {
        return Fail(GUI_ERR_NOT_FOUND, "DelDevHandle", 3, "pItem==NULL");
    }
    // Unlinked before freeing, so a failing free leaves the handle off the list anyway.
    UnlinkItem(pDeviceList, pItem);
    if (GuiMemFree(pItem->pData) != 0) {
        return Fail(GUI_ERR_CALL, "DelDevHandle", 4, "GuiMemFree()");
    }
    if (GuiMemFree(pItem) != 0) {
        return Fail(GUI_ERR_CALL, "DelDevHandle", 5, "GuiMemFree()");
    }
    return 0;
}

// ---------------------------------------------------------------- root list

int JoinRootList(GuiList* pList, GuiListRelease release)
{
    if (pList == nullptr) {
        return Fail(GUI_ERR_ARG, "JoinRootList", 0, "pList==NULL");
    }
    if (pRootList == nullptr) {
        return Fail(GUI_ERR_NO_REGISTRY, "JoinRootList", 1, "pRootList==NULL");
    }
    if (pRootList->lCount >= pRootList->lLimit) {
        return Fail(GUI_ERR_FULL, "JoinRootList", 2, "pRootList->lCount");
    }
    // Entry holds the list pointer and the release procedure; its tracked block is freed by
    // QuitRootList.
    auto* pEntry = static_cast<GuiRootEntry*>(GuiMemAlloc(16));
    if (pEntry == nullptr) {
        return Fail(GUI_ERR_CALL, "JoinRootList", 3, "GuiMemAlloc()");
    }
    pEntry->pList = pList;
    pEntry->release = release;
    // Root entries share the plain list code, capped by the root list's own limit.
    if (InsertListItem(kListKeyRoot, pEntry, pRootList) != 0) {
        GuiMemFree(pEntry);
        return Fail(GUI_ERR_CALL, "JoinRootList", 4, "InsertListItem()");
    }
    return 0;
}

int QuitRootList(GuiList* pList)
{
    if (pList == nullptr) {
        return Fail(GUI_ERR_ARG, "QuitRootList", 0, "pList==NULL");
    }
    if (pRootList == nullptr) {
        return Fail(GUI_ERR_NO_REGISTRY, "QuitRootList", 1, "pRootList==NULL");
    }
    if (pRootList->lCount == 0) {
        return Fail(GUI_ERR_EMPTY, "QuitRootList", 2, "pRootList->lCount==0");
    }
    GuiListItem* pItem = nullptr;
    for (GuiListItem* p = pRootList->pHead; p != nullptr; p = p->pNext) {
        if (p->lKey == kListKeyRoot && static_cast<GuiRootEntry*>(p->pData)->pList == pList) {
            pItem = p;
            break;
        }
    }
    if (pItem == nullptr) {
        return Fail(GUI_ERR_NOT_FOUND, "QuitRootList", 3, "pItem==NULL");
    }
    void* pEntry = pItem->pData;
    // Only the pointer value is used after this, as the key for RemoveListItem to find and free
    // the list item.
    if (GuiMemFree(pEntry) != 0) {
        return Fail(GUI_ERR_CALL, "QuitRootList", 4, "GuiMemFree()");
    }
    if (RemoveListItem(kListKeyRoot, pEntry, pRootList) != 0) {
        return Fail(GUI_ERR_CALL, "QuitRootList", 5, "RemoveListItem()");
    }
    return 0;
}

// Order matters: the memory list joins first and the device list second. ReleaseRootList works
// from the tail, so devices are closed while GuiMemFree can still reach the memory registry.
int InitializeRootList()
{
    if (pRootList != nullptr) {
        return Fail(GUI_ERR_INITED, "InitializeRootList", 0, "pRootList!=NULL");
    }
    pRootList = CallocList(kRootListLimit);
    if (pRootList == nullptr) {
        return Fail(GUI_ERR_ALLOC, "InitializeRootList", 1, "calloc()");
    }
    if (InitializeMemoryList() != 0) {
        return Fail(GUI_ERR_CALL, "InitializeRootList", 2, "InitializeMemoryList()");
    }
    if (JoinRootList(pMemoryList, ReleaseMemoryList) != 0) {
        return Fail(GUI_ERR_CALL, "InitializeRootList", 3, "JoinRootList()");
    }
    if (InitializeDeviceList() != 0) {
        return Fail(GUI_ERR_CALL, "InitializeRootList", 4, "InitializeDeviceList()");
    }
    if (JoinRootList(pDeviceList, ReleaseDeviceList) != 0) {
        return Fail(GUI_ERR_CALL, "InitializeRootList", 5, "JoinRootList()");
    }
    return 0;
}

int ReleaseRootList()
{
    if (pRootList == nullptr) {
        return 0;
    }
    // Quitting the tail entry before calling its release means the entry and its item are freed
    // while the memory registry still exists, even when that release is ReleaseMemoryList itself.
    while (pRootList->lCount > 0) {
        auto* pEntry = static_cast<GuiRootEntry*>(pRootList->pTail->pData);
        GuiList* pList = pEntry->pList;
        GuiListRelease release = pEntry->release;
        if (QuitRootList(pList) != 0) {
            return Fail(GUI_ERR_CALL, "ReleaseRootList", 0, "QuitRootList()");
        }
        if (release != nullptr) {
            if (release() != 0) {
                return Fail(GUI_ERR_CALL, "ReleaseRootList", 1, "pInfo->release()");
            }
        } else if (DeleteList(pList) != 0) {
            return Fail(GUI_ERR_CALL, "ReleaseRootList", 2, "DeleteList()");
        }
    }
    std::free(pRootList);
    pRootList = nullptr;
    return 0;
}

// ---------------------------------------------------------------- heap and descriptors

void* GuiMemAlloc(int32_t lSize)
{
    pthread_mutex_lock(&memory_mtx);
    void* pMem = nullptr;
    // Size 0 is let through to malloc, whose null result is then reported as an allocation
    // failure.
    if (lSize < 0) {
        Fail(GUI_ERR_ARG, "GuiMemAlloc", 0, "lSize<1");
    } else if ((pMem = std::malloc(static_cast<std::size_t>(lSize))) == nullptr) {
        Fail(GUI_ERR_ALLOC, "GuiMemAlloc", 1, "malloc()");
    } else if (RegMemBlock(pMem) != 0) {
        std::free(pMem);
        pMem = nullptr;
        Fail(GUI_ERR_CALL, "GuiMemAlloc", 2, "RegMemBlock()");
    }
    pthread_mutex_unlock(&memory_mtx);
    return pMem;
}

int GuiMemFree(void* pMem)
{
    pthread_mutex_lock(&memory_mtx);
    int result = 0;
    // Null is accepted and ignored, returning 0.
    if (pMem != nullptr) {
        // A pointer not from GuiMemAlloc is not found here and is not freed; the call returns the
        // error code.
        if (DelMemBlock(pMem) != 0) {
            result = Fail(GUI_ERR_CALL, "GuiMemFree", 0, "DelMemBlock()");
        } else {
            std::free(pMem);
        }
    }
    pthread_mutex_unlock(&memory_mtx);
    return result;
}

int GuiDevOpen(const char* pName, int iFlags)
{
    if (pName == nullptr) {
        Fail(GUI_ERR_ARG, "GuiDevOpen", 0, "pName==NULL");
        return -1;
    }
    int fd = plat::dev_open(pName, iFlags);
    if (fd == -1) {
        Fail(GUI_ERR_OPEN, "GuiDevOpen", 1, "open()");
        return -1;
    }
    // A descriptor that cannot be registered is closed again and -1 returned, so every descriptor
    // returned is tracked.
    if (RegDevHandle(fd) != 0) {
        plat::dev_close(fd);
        Fail(GUI_ERR_CALL, "GuiDevOpen", 2, "close()");
        return -1;
    }
    return fd;
}

int GuiDevClose(int iHandle)
{
    // Unregistered before closing, so ReleaseDeviceList's loop moves on even if the close itself
    // then fails; failures return 255.
    if (DelDevHandle(iHandle) != 0) {
        Fail(GUI_ERR_CALL, "GuiDevClose", 1, "DelDevHandle()");
        return 255;
    }
    if (plat::dev_close(iHandle) == -1) {
        Fail(GUI_ERR_CALL, "GuiDevClose", 0, "close()");
        return 255;
    }
    return 0;
}

// ---------------------------------------------------------------- strings

int GuiStrCpy(char** pDes, char** pSrc)
{
    if (pDes == nullptr) {
        return Fail(GUI_ERR_ARG, "GuiStrCpy", 0, "pDes==NULL");
    }
    if (pSrc == nullptr) {
        return Fail(GUI_ERR_ARG, "GuiStrCpy", 1, "pSrc==NULL");
    }
    // A null source makes the destination null as well, without freeing whatever it held.
    if (*pSrc == nullptr) {
        *pDes = nullptr;
        return 0;
    }
    std::size_t len = std::strlen(*pSrc);
    // Only a null destination is allocated, at strlen + 1. A non-null one is written as is, so it
    // must already hold the whole source and its terminator.
    if (*pDes == nullptr) {
        *pDes = static_cast<char*>(GuiMemAlloc(static_cast<int32_t>(len + 1)));
        if (*pDes == nullptr) {
            return Fail(GUI_ERR_CALL, "GuiStrCpy", 2, "GuiMemAlloc()");
        }
    }
    std::memcpy(*pDes, *pSrc, len + 1);
    return 0;
}

char* _usrstrcpy(char* pDes, const char* pSrc)
{
    // Same rule as GuiStrCpy with plain pointers: null source gives null, and a null destination
    // gets a tracked copy the caller frees with GuiMemFree.
    if (pSrc == nullptr) {
        return nullptr;
    }
    std::size_t len = std::strlen(pSrc);
    if (pDes == nullptr) {
        pDes = static_cast<char*>(GuiMemAlloc(static_cast<int32_t>(len + 1)));
        if (pDes == nullptr) {
            return nullptr;
        }
    }
    std::memcpy(pDes, pSrc, len + 1);
    return pDes;
}

// ---------------------------------------------------------------- clock

void GuiSetClockSource(GuiClockSource source) { clockSource = source ? source : SystemClockMicros; }

// Microseconds from the current source; absolute values only matter as differences.
int64_t GuiClockMicros() { return clockSource(); }

uint16_t GuiKeyClock()
{
    int64_t us = GuiClockMicros();
    int64_t sec = us / 1000000;
    int64_t usec = us % 1000000;
    // Milliseconds within a 32-second cycle, 0..31999. At 65.250 s: 65 % 32 = 1, so 1000 + 250 =
    // 1250.
    return static_cast<uint16_t>((sec % 32) * 1000 + usec / 1000);
}

int GuiKeyClockElapsed(uint16_t now, uint16_t from)
{
    int elapsed = static_cast<int>(now) - static_cast<int>(from);
    // One wrap is undone by adding 32000: now 100, from 31900 gives -31800 + 32000 = 200 ms. Gaps
    // of 32 s or more cannot be told apart.
    return elapsed < 0 ? elapsed + 32000 : elapsed;
}

uint16_t GuiKeyClockAdvance(uint16_t time, uint16_t interval)
{
    int next = static_cast<int>(time) + interval;
    // Wraps into the same cycle: 31950 + 100 = 32050 becomes 50.
    return static_cast<uint16_t>(next > 31999 ? next - 32000 : next);
}

// ---------------------------------------------------------------- named-object queue

GuiQueueNode* QueueInitialize(GuiNamedQueue& queue, const char* initName)
{
    // The queue always keeps one node; when empty it holds a null object, and bCount counts
    // objects, not nodes.
    auto* pNode = static_cast<GuiQueueNode*>(GuiMemAlloc(sizeof(GuiQueueNode)));
    if (pNode == nullptr) {
        std::printf("%s Err0!\n", initName);
        return nullptr;
    }
    *pNode = GuiQueueNode{nullptr, nullptr, nullptr};
    queue.pFirst = pNode;
    queue.bCount = 0;
    return pNode;
}

// The cap is kQueueLimit objects, checked before every append.
bool QueueIsFull(const GuiNamedQueue& queue) { return queue.bCount >= kQueueLimit; }

bool QueueAppend(GuiNamedQueue& queue, void* pObject)
{
    if (queue.pFirst == nullptr || QueueIsFull(queue)) {
        return false;
    }
    // The first object fills the placeholder node instead of allocating a new one.
    if (queue.bCount == 0) {
        queue.pFirst->pObject = pObject;
        queue.bCount = 1;
        return true;
    }
    auto* pNode = static_cast<GuiQueueNode*>(GuiMemAlloc(sizeof(GuiQueueNode)));
    if (pNode == nullptr) {
        return false;
    }
    GuiQueueNode* pLast = queue.pFirst;
    // Walks to the last node, so an append costs time in proportion to the queue length.
    while (pLast->pNext != nullptr) {
        pLast = pLast->pNext;
    }
    *pNode = GuiQueueNode{pObject, pLast, nullptr};
    pLast->pNext = pNode;
    queue.bCount++;
    return true;
}

GuiQueueNode* QueueFindNode(const GuiNamedQueue& queue, const void* pObject)
{
    // A null object is never searched for, which keeps the empty placeholder from being found.
    if (pObject == nullptr) {
        return nullptr;
    }
    GuiQueueNode* pNode = queue.pFirst;
    // At most bCount nodes are visited, so a placeholder holding null is not reached.
    for (unsigned i = 0; i < queue.bCount && pNode != nullptr; ++i, pNode = pNode->pNext) {
        if (pNode->pObject == pObject) {
            return pNode;
        }
    }
    return nullptr;
}

void QueueUnlink(GuiNamedQueue& queue, GuiQueueNode* pNode)
{
    queue.bCount--;
    // Removing the last object keeps its node as the placeholder instead of freeing it, so pFirst
    // is never left null after QueueInitialize.
    if (queue.bCount == 0) {
        // The node stays as the empty first node.
        pNode->pObject = nullptr;
        queue.pFirst = pNode;
        pNode->pPrev = nullptr;
        pNode->pNext = nullptr;
        return;
    }
    if (pNode->pPrev != nullptr) {
        pNode->pPrev->pNext = pNode->pNext;
    } else {
        queue.pFirst = pNode->pNext;
    }
    if (pNode->pNext != nullptr) {
        pNode->pNext->pPrev = pNode->pPrev;
    }
    // Only nodes beyond the placeholder role are returned to the tracked heap.
    GuiMemFree(pNode);
}

// ---------------------------------------------------------------- node chains

bool NodeChainAppend(GuiQueueNode*& pFirst, void* pEntry)
{
    // Unlike the queue, a chain has no placeholder: an empty chain is a null pFirst.
    auto* pNode = static_cast<GuiQueueNode*>(GuiMemAlloc(sizeof(GuiQueueNode)));
    if (pNode == nullptr) {
        return false;
    }
    *pNode = GuiQueueNode{pEntry, nullptr, nullptr};
    if (pFirst == nullptr) {
        pFirst = pNode;
        return true;
    }
    GuiQueueNode* pLast = pFirst;
    while (pLast->pNext != nullptr) {
        pLast = pLast->pNext;
    }
    pNode->pPrev = pLast;
    pLast->pNext = pNode;
    return true;
}

GuiQueueNode* NodeChainFind(GuiQueueNode* pFirst, const void* pEntry)
{
    // Returns the first node holding the entry; null is found only if a null entry was appended.
    for (GuiQueueNode* p = pFirst; p != nullptr; p = p->pNext) {
        if (p->pObject == pEntry) {
            return p;
        }
    }
    return nullptr;
}

void NodeChainUnlink(GuiQueueNode*& pFirst, GuiQueueNode* pNode)
{
    if (pNode->pPrev != nullptr) {
        pNode->pPrev->pNext = pNode->pNext;
    } else {
        // Removing the first node moves pFirst on, and removing the only node leaves it null.
        pFirst = pNode->pNext;
    }
    if (pNode->pNext != nullptr) {
        pNode->pNext->pPrev = pNode->pPrev;
    }
    GuiMemFree(pNode);
}
