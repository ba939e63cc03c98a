// Keypad objects, key maps and key events.
#include "gui/guikeypad.h"

#include <cstdio>
#include <cstring>

#include "platform/platio.h"
#include "platform/platreq.h"

namespace {

// Holds every keypad created, each found by its device path.
GuiNamedQueue keypadQueue{nullptr, 0};
// Set to 1 only when GetKeypadEvent returns a repeat event and cleared at the start of each call;
// SetRepeatEvent can overwrite it in between.
uint8_t _bEventRepeat = 0;

const char* KeypadPath(const GuiKeypad* p) { return p->pDevPath; }

// One row of the standard map; raw2 is used only by combinations, and a non-zero repeat lets a
// held key repeat.
struct StandardKey {
    uint8_t code;
    uint8_t kind;
    uint8_t raw1;
    uint8_t raw2;
    uint8_t repeat;
};

// The standard key map, in map order (raw key numbers are the driver's).
constexpr StandardKey kStandardKeyMap[] = {
    {KEY_RESET_SET, kKeyMapCombination, 28, 37, 0},
    {KEY_RESET, kKeyMapSingle, 28, 0, 0},
    {KEY_CANCEL, kKeyMapSingle, 17, 0, 0},
    {KEY_CONFIRM, kKeyMapSingle, 9, 0, 0},
    {KEY_MENU, kKeyMapSingle, 16, 0, 0},
    {KEY_UP, kKeyMapSingle, 1, 0, 1},
    {KEY_DOWN, kKeyMapSingle, 10, 0, 1},
    {KEY_LEFT, kKeyMapSingle, 18, 0, 1},
    {KEY_RIGHT, kKeyMapSingle, 2, 0, 1},
    {KEY_SET, kKeyMapSingle, 37, 0, 0},
    {KEY_HEAT, kKeyMapSingle, 44, 0, 0},
    {KEY_ARC, kKeyMapSingle, 36, 0, 0},
    {KEY_XY, kKeyMapSingle, 29, 0, 0},
    {KEY_MENU_LEFT, kKeyMapCombination, 16, 18, 0},
    {KEY_MENU_RIGHT, kKeyMapCombination, 2, 16, 0},
    {KEY_LEFT_RIGHT, kKeyMapCombination, 2, 18, 0},
    {KEY_UP_DOWN, kKeyMapCombination, 1, 10, 0},
    {KEY_CANCEL_CONFIRM, kKeyMapCombination, 9, 17, 0},
    {KEY_CANCEL_MENU, kKeyMapCombination, 16, 17, 0},
    {KEY_CONFIRM_MENU, kKeyMapCombination, 9, 16, 0},
};

// Reads little-endian whatever the host order.
uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Used only for a keypad that is not yet in the queue.
void FreeKeypad(GuiKeypad* pKeypad)
{
    GuiMemFree(pKeypad->pDevPath);
    GuiMemFree(pKeypad->pReadBuf);
    GuiMemFree(pKeypad);
}

}  // namespace

GuiQueueNode* InitializeKeypadQueue() { return QueueInitialize(keypadQueue, "InitializeKeypadQueue"); }

int ReleaseKeypadQueue() { return QueueRelease<GuiKeypad>(keypadQueue, DeleteKeypadDirect); }

// Each step undoes the earlier ones when it fails: room in the queue, the struct, the zeroed read
// buffer, the path copy, opening the device, and finally appending to the queue.
GuiKeypad* CreateKeypadDirect(uint16_t wRepeatInterval, uint16_t wBufSize, const char* pDevPath)
{
    if (QueueIsFull(keypadQueue)) {
        std::puts("CreateKeypadDirect Err0!");
        return nullptr;
    }
    auto* pKeypad = static_cast<GuiKeypad*>(GuiMemAlloc(sizeof(GuiKeypad)));
    if (pKeypad == nullptr) {
        std::puts("CreateKeypadDirect Err1!");
        return nullptr;
    }
    *pKeypad = GuiKeypad{0, 0, 0, 0, 0, wRepeatInterval, wBufSize, nullptr, -1, nullptr, nullptr, 0, {}};
    pKeypad->pReadBuf = static_cast<uint8_t*>(GuiMemAlloc(wBufSize));
    if (pKeypad->pReadBuf == nullptr) {
        FreeKeypad(pKeypad);
        std::puts("CreateKeypadDirect Err2!");
        return nullptr;
    }
    std::memset(pKeypad->pReadBuf, 0, wBufSize);
    pKeypad->pDevPath = _usrstrcpy(nullptr, pDevPath);
    if (pKeypad->pDevPath == nullptr) {
        FreeKeypad(pKeypad);
        std::puts("CreateKeypadDirect Err3!");
        return nullptr;
    }
    pKeypad->iDevFd = GuiDevOpen(pKeypad->pDevPath, kGuiDevFlags);
    if (pKeypad->iDevFd == -1) {
        FreeKeypad(pKeypad);
        std::puts("CreateKeypadDirect Err4!");
        return nullptr;
    }
    if (!QueueAppend(keypadQueue, pKeypad)) {
        GuiDevClose(pKeypad->iDevFd);
        FreeKeypad(pKeypad);
        std::puts("CreateKeypadDirect Err4!");
        return nullptr;
    }
    return pKeypad;
}

GuiKeypad* CreateKeypadIndirect(const GuiKeypad* pTemplate)
{
    if (pTemplate == nullptr) {
        return nullptr;
    }
    return CreateKeypadDirect(pTemplate->wRepeatInterval, pTemplate->wBufSize, pTemplate->pDevPath);
}

int DeleteKeypadDirect(GuiKeypad* pKeypad)
{
    return QueueDelete(keypadQueue, pKeypad, 1, [](GuiKeypad* p) {
        // Each call unlinks the head entry, so the loop ends once the map is empty.
        while (p->pMap != nullptr) {
            _KeypadMapDel(static_cast<GuiKeypadMapEntry*>(p->pMap->pObject), p);
        }
        GuiDevClose(p->iDevFd);
        GuiMemFree(p->pDevPath);
        GuiMemFree(p->pReadBuf);
    });
}

int DeleteKeypadIndirect(const char* pDevPath)
{
    GuiKeypad* pKeypad = GetKeypadObject(pDevPath);
    return pKeypad == nullptr ? 1 : DeleteKeypadDirect(pKeypad);
}

GuiKeypad* GetKeypadObject(const char* pDevPath)
{
    return QueueFindByName<GuiKeypad>(keypadQueue, pDevPath, KeypadPath);
}

namespace {

// Appends the codes of one driver read to the keypad's pending codes; codes that
// find no room are dropped (the newest go first).
void KeepReadCodes(GuiKeypad* pKeypad)
{
    // The driver reply holds a code count in bytes 2 and 3 and 2-byte codes from byte 4: a 20-byte
    // buffer fits 8 codes, so a count of 10 is cut to 8, and a buffer under 4 bytes yields none.
    unsigned count = pKeypad->wBufSize >= 4 ? ReadLe16(pKeypad->pReadBuf + 2) : 0;
    const unsigned fit = pKeypad->wBufSize >= 4 ? (pKeypad->wBufSize - 4u) / 2u : 0;
    if (count > fit) {
        count = fit;
    }
    const uint8_t* codes = pKeypad->pReadBuf + 4;
    for (unsigned i = 0; i < count && pKeypad->bPendCount < kKeypadPendingCodes; ++i) {
        pKeypad->wPending[pKeypad->bPendCount++] = ReadLe16(codes + 2 * i);
    }
}

// Takes the oldest pending code that makes an event: a release while a key is held,
// a press while none is. The codes up to it are used up; the rest wait for the next
// poll, so a press and its release read together give the down and then the up.
uint16_t TakePendingEvent(GuiKeypad* pKeypad, uint16_t now)
{
    // Whether a key is down comes from the last code taken, not from the map.
    const bool held = (pKeypad->wLastRaw & kRawPressed) != 0;
    const uint8_t count = pKeypad->bPendCount;
    uint8_t used = count;
    uint16_t event = KEY_EVENT_IGNORED;
    for (uint8_t i = 0; i < count; ++i) {
        const uint16_t code = pKeypad->wPending[i];
        const bool pressed = (code & kRawPressed) != 0;
        // A press while a key is down, or a release while none is, makes no event and is used up
        // with the codes before the chosen one; if no code makes an event, all are used up and
        // KEY_EVENT_IGNORED is returned.
        if (held && !pressed) {
            pKeypad->wLastRaw = code;
            pKeypad->bLastKind = 2;
            // A release reports the key mapped at its press, not a mapping of the release code.
            event = static_cast<uint16_t>(KEY_EVENT_UP + pKeypad->bLastKey);
        } else if (!held && pressed) {
            if (pKeypad->wRepeatInterval != 0) {
                pKeypad->wPressTime = now;
            }
            pKeypad->wLastRaw = code;
            pKeypad->bLastKey = _KeypadMapBuild(code, pKeypad);
            pKeypad->bLastKind = 1;
            event = static_cast<uint16_t>(KEY_EVENT_DOWN + pKeypad->bLastKey);
        } else {
            continue;
        }
        used = static_cast<uint8_t>(i + 1);
        break;
    }
    std::memmove(pKeypad->wPending, pKeypad->wPending + used, (count - used) * sizeof(uint16_t));
    pKeypad->bPendCount = static_cast<uint8_t>(count - used);
    return event;
}

}  // namespace

// Polls the driver once per call; pending codes take priority, and only when none remain can a
// held key produce a repeat.
uint16_t GetKeypadEvent(GuiKeypad* pKeypad)
{
    _bEventRepeat = 0;
    if (pKeypad == nullptr || pKeypad->pMap == nullptr) {
        return KEY_EVENT_NONE;
    }
    // A driver with nothing new leaves the count at 0.
    std::memset(pKeypad->pReadBuf, 0, pKeypad->wBufSize);
    plat::DeviceBlockArg arg{pKeypad->pReadBuf, pKeypad->wBufSize};
    plat::dev_ioctl(pKeypad->iDevFd, plat::PLAT_KEY_READ, &arg);
    const uint16_t now = pKeypad->wRepeatInterval != 0 ? GuiKeyClock() : 0;
    KeepReadCodes(pKeypad);
    if (pKeypad->bPendCount > 0) {
        return TakePendingEvent(pKeypad, now);
    }

    const bool held = (pKeypad->wLastRaw & kRawPressed) != 0;
    if (!held || pKeypad->wRepeatInterval == 0) {
        return KEY_EVENT_NONE;
    }
    const GuiKeypadMapEntry* pEntry = GetKeypadMap(pKeypad->bLastKey, pKeypad);
    if (pEntry == nullptr || pEntry->bRepeat == 0) {
        return KEY_EVENT_NONE;
    }
    if (GuiKeyClockElapsed(now, pKeypad->wPressTime) < pKeypad->wRepeatInterval) {
        return KEY_EVENT_NONE;
    }
    // The press time moves on by one interval rather than to now, keeping a steady rate: with
    // interval 100 and a press at 1000, a poll at 1130 repeats and sets 1100, so the next repeat
    // comes at 1200.
    pKeypad->wPressTime = GuiKeyClockAdvance(pKeypad->wPressTime, pKeypad->wRepeatInterval);
    _bEventRepeat = 1;
    return static_cast<uint16_t>(KEY_EVENT_REPEAT + pKeypad->bLastKey);
}

void SetRepeatEvent(uint8_t bFlag) { _bEventRepeat = bFlag; }

uint8_t CheckRepeatEvent() { return _bEventRepeat; }

GuiKeypadMapEntry* _KeypadMapAdd(uint8_t bKeyCode, uint8_t bKind, uint8_t bRepeat, uint8_t bRawKey1,
                                 uint8_t bRawKey2, GuiKeypad* pKeypad)
{
    // A combination needs raw key 1 strictly below raw key 2, so each pair is stored in one order
    // only.
    if (pKeypad == nullptr || (bKind != kKeyMapSingle && bRawKey1 >= bRawKey2)) {
        std::puts("_KeypadMapAdd Err0!");
        return nullptr;
    }
    auto* pEntry = static_cast<GuiKeypadMapEntry*>(GuiMemAlloc(sizeof(GuiKeypadMapEntry)));
    if (pEntry == nullptr) {
        std::puts("_KeypadMapAdd Err2!");
        return nullptr;
    }
    *pEntry = GuiKeypadMapEntry{bKeyCode, bKind, bRepeat, bRawKey1, bRawKey2};
    // Entries go at the end and duplicates are allowed; map order decides which entry
    // _KeypadMapBuild finds first.
    if (!NodeChainAppend(pKeypad->pMap, pEntry)) {
        GuiMemFree(pEntry);
        std::puts("_KeypadMapAdd Err1!");
        return nullptr;
    }
    pKeypad->bMapCount++;
    return pEntry;
}

// Frees the entry and unlinks its node; it returns 1 for a null keypad or an entry not in this
// keypad's map.
int _KeypadMapDel(GuiKeypadMapEntry* pEntry, GuiKeypad* pKeypad)
{
    if (pKeypad == nullptr) {
        return 1;
    }
    GuiQueueNode* pNode = NodeChainFind(pKeypad->pMap, pEntry);
    if (pNode == nullptr || pEntry == nullptr) {
        return 1;
    }
    GuiMemFree(pEntry);
    pKeypad->bMapCount--;
    NodeChainUnlink(pKeypad->pMap, pNode);
    return 0;
}

// A single entry matches a press of key 1 without the pair flag; a combination entry matches the
// pair flag and both keys whether pressed or not; the first match wins, otherwise KEY_UNKNOWN.
uint8_t _KeypadMapBuild(uint16_t wRawCode, const GuiKeypad* pKeypad)
{
    const uint8_t key1 = wRawCode & kRawKeyMask;
    const uint8_t key2 = (wRawCode >> kRawKey2Shift) & kRawKeyMask;
    const bool pressed = (wRawCode & kRawPressed) != 0;
    const bool pair = (wRawCode & kRawPair) != 0;
    for (GuiQueueNode* p = pKeypad->pMap; p != nullptr; p = p->pNext) {
        const auto* e = static_cast<const GuiKeypadMapEntry*>(p->pObject);
        if (e->bRawKey1 != key1) {
            continue;
        }
        if (e->bKind == kKeyMapSingle ? (pressed && !pair) : (pair && e->bRawKey2 == key2)) {
            return e->bKeyCode;
        }
    }
    return KEY_UNKNOWN;
}

GuiKeypadMapEntry* GetKeypadMap(uint8_t bKeyCode, const GuiKeypad* pKeypad)
{
    if (pKeypad == nullptr) {
        return nullptr;
    }
    for (GuiQueueNode* p = pKeypad->pMap; p != nullptr; p = p->pNext) {
        auto* e = static_cast<GuiKeypadMapEntry*>(p->pObject);
        if (e->bKeyCode == bKeyCode) {
            return e;
        }
    }
    return nullptr;
}

int InitializeKeypadResource()
{
    if (InitializeKeypadQueue() == nullptr) {
        return 255;
    }
    // Returns 255 if the queue cannot be set up and 1 if the keypad cannot be created.
    if (CreateKeypadDirect(kKeypadRepeatMs, kKeypadBufferBytes, kKeypadPath) == nullptr) {
        return 1;
    }
    int result = 0;
    for (const StandardKey& k : kStandardKeyMap) {
        if (_KeypadMapAdd(k.code, k.kind, k.repeat, k.raw1, k.raw2, GetKeypadObject(kKeypadPath)) == nullptr) {
            // A failed entry marks the result but the remaining entries are still added.
            result = 1;
        }
    }
    return result;
}

// Deletes every keypad in the queue, closing each one's device.
int ReleaseKeypadResource() { return ReleaseKeypadQueue(); }
