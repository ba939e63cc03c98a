// Base layer of the toolkit: last error, fixed-capacity lists, the registries of
// heap blocks and descriptors, string copies and the named-object queue.
#pragma once

#include <cstdint>
#include <cstring>

// Codes recorded in LastError and returned by the base layer.
enum GuiErrorCode : int32_t {
    GUI_ERR_NONE = 0,
    GUI_ERR_PROC = 1,        // the error procedure failed
    GUI_ERR_CALL = 2,        // a called function failed
    GUI_ERR_ALLOC = 3,       // malloc or calloc failed
    GUI_ERR_OPEN = 4,        // open failed
    GUI_ERR_INITED = 5,      // already initialised
    GUI_ERR_ARG = 6,         // bad argument (also full list on insert, empty list on remove)
    GUI_ERR_EMPTY = 7,       // list empty
    GUI_ERR_FULL = 8,        // list full
    GUI_ERR_NOT_FOUND = 9,   // item not found
    GUI_ERR_NO_REGISTRY = 10 // registry not initialised
};

using GuiErrorProc = int (*)();

inline constexpr int kLastErrorTextSize = 128;

struct GuiLastError {
    int32_t iCounter;
    int32_t iCode;
    char cText[kLastErrorTextSize];
    GuiErrorProc proc;
};
extern GuiLastError LastError;

void SetError(int32_t code, const char* text, GuiErrorProc proc);
int32_t GetError();
int ProcError();

// Doubly linked list with a fixed capacity.
struct GuiListItem {
    uint32_t lKey;
    void* pData;
    GuiListItem* pPrev;
    GuiListItem* pNext;
};
struct GuiList {
    uint32_t lCount;
    uint32_t lLimit;
    GuiListItem* pHead;
    GuiListItem* pTail;
};

// Item keys of the three registries.
inline constexpr uint32_t kListKeyMemory = 0x1010;
inline constexpr uint32_t kListKeyDevice = 0x4110;
inline constexpr uint32_t kListKeyRoot = 0x8011;

inline constexpr uint32_t kRootListLimit = 256;
inline constexpr uint32_t kMemoryListLimit = 65536;
inline constexpr uint32_t kDeviceListLimit = 64;

using GuiListRelease = int (*)();

GuiList* CreateList(int32_t lLimit);
int DeleteList(GuiList* pList);
int InsertListItem(uint32_t lKey, void* pData, GuiList* pList);
int RemoveListItem(uint32_t lKey, void* pData, GuiList* pList);

extern GuiList* pRootList;
extern GuiList* pMemoryList;
extern GuiList* pDeviceList;

int InitializeRootList();
int ReleaseRootList();
int JoinRootList(GuiList* pList, GuiListRelease release);
int QuitRootList(GuiList* pList);

int InitializeMemoryList();
int ReleaseMemoryList();
int InitializeDeviceList();
int ReleaseDeviceList();
int RegMemBlock(void* pMem);
int DelMemBlock(void* pMem);
int RegDevHandle(int iHandle);
int DelDevHandle(int iHandle);

void* GuiMemAlloc(int32_t lSize);
int GuiMemFree(void* pMem);
int GuiDevOpen(const char* pName, int iFlags);
int GuiDevClose(int iHandle);

// Flags the toolkit passes to GuiDevOpen (read-write).
inline constexpr int kGuiDevFlags = 2;

int GuiStrCpy(char** pDes, char** pSrc);
char* _usrstrcpy(char* pDes, const char* pSrc);

// Clock seam of the toolkit: microseconds of the time of day. Tests may replace it
// to drive key and touch repeats without waiting.
using GuiClockSource = int64_t (*)();
void GuiSetClockSource(GuiClockSource source);  // nullptr restores the system clock
int64_t GuiClockMicros();
// Key clock: milliseconds modulo 32000 ((seconds mod 32) x 1000 + ms).
uint16_t GuiKeyClock();
// Milliseconds elapsed on the key clock from `from` to `now`.
int GuiKeyClockElapsed(uint16_t now, uint16_t from);
// A key-clock time advanced by `interval` milliseconds.
uint16_t GuiKeyClockAdvance(uint16_t time, uint16_t interval);

// Node of a named-object queue; also chains menu items, key maps and touch maps.
struct GuiQueueNode {
    void* pObject;
    GuiQueueNode* pPrev;
    GuiQueueNode* pNext;
};

// At most 255 objects of one kind (the count is a byte).
inline constexpr uint8_t kQueueLimit = 255;

// One named-object queue: the first node and the byte count beside it.
struct GuiNamedQueue {
    GuiQueueNode* pFirst;
    uint8_t bCount;
};

// Creates the first node; prints "<initName> Err0!" on failure.
GuiQueueNode* QueueInitialize(GuiNamedQueue& queue, const char* initName);
// Appends an object; false when the queue is full or no node can be had.
bool QueueAppend(GuiNamedQueue& queue, void* pObject);
bool QueueIsFull(const GuiNamedQueue& queue);
// The node that holds this object, or nullptr.
GuiQueueNode* QueueFindNode(const GuiNamedQueue& queue, const void* pObject);
// Unlinks a node found by QueueFindNode (the last one stays as the empty first node).
void QueueUnlink(GuiNamedQueue& queue, GuiQueueNode* pNode);

// The first object (oldest first) whose name, read by `nameOf`, equals `name`.
template <typename T, typename NameOf>
T* QueueFindByName(const GuiNamedQueue& queue, const char* name, NameOf nameOf)
{
    if (queue.pFirst == nullptr || name == nullptr) {
        return nullptr;
    }
    GuiQueueNode* pNode = queue.pFirst;
    for (unsigned i = 0; i < queue.bCount && pNode != nullptr; ++i, pNode = pNode->pNext) {
        auto* pObject = static_cast<T*>(pNode->pObject);
        const char* objName = nameOf(pObject);
        if (objName != nullptr && std::strcmp(objName, name) == 0) {
            return pObject;
        }
    }
    return nullptr;
}

// Deletes a queued object: `release` gives back what the object owns, then the record
// and its node go. `notFound` when the object is not in the queue.
template <typename T, typename Release>
int QueueDelete(GuiNamedQueue& queue, T* pObject, int notFound, Release release)
{
    GuiQueueNode* pNode = QueueFindNode(queue, pObject);
    if (pNode == nullptr) {
        return notFound;
    }
    release(pObject);
    GuiMemFree(pObject);
    QueueUnlink(queue, pNode);
    return 0;
}

// Deletes the first node's object until the queue is empty, then frees the first node.
// 255 when the queue was never initialised.
template <typename T, typename Delete>
int QueueRelease(GuiNamedQueue& queue, Delete deleteObject)
{
    if (queue.pFirst == nullptr) {
        return 255;
    }
    while (queue.bCount > 0) {
        if (deleteObject(static_cast<T*>(queue.pFirst->pObject)) != 0) {
            break;
        }
    }
    GuiMemFree(queue.pFirst);
    queue.pFirst = nullptr;
    queue.bCount = 0;
    return 0;
}

// Chain of GuiQueueNode nodes holding owned entries (key maps, touch maps).
// Appends an entry after the last node; false when no node can be had.
bool NodeChainAppend(GuiQueueNode*& pFirst, void* pEntry);
// The node that holds this entry, or nullptr.
GuiQueueNode* NodeChainFind(GuiQueueNode* pFirst, const void* pEntry);
// Unlinks and frees a node of the chain.
void NodeChainUnlink(GuiQueueNode*& pFirst, GuiQueueNode* pNode);
