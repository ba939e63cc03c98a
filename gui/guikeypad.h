// Keypad: raw codes of the keypad driver turned into key event words through a key map.
#pragma once

#include <cstdint>

#include "gui/guibase.h"
#include "platform/platreq.h"

// Key codes of the standard key map.
enum GuiKeyCode : uint8_t {
    KEY_RESET_SET = 0,
    KEY_RESET = 1,
    KEY_CANCEL = 2,
    KEY_CONFIRM = 3,
    KEY_MENU = 4,
    KEY_UP = 5,
    KEY_DOWN = 6,
    KEY_LEFT = 7,
    KEY_RIGHT = 8,
    KEY_SET = 9,
    KEY_HEAT = 10,
    KEY_ARC = 11,
    KEY_XY = 12,
    KEY_MENU_LEFT = 13,
    KEY_MENU_RIGHT = 14,
    KEY_LEFT_RIGHT = 15,
    KEY_UP_DOWN = 16,
    KEY_CANCEL_CONFIRM = 17,
    KEY_CANCEL_MENU = 18,
    KEY_CONFIRM_MENU = 19,
    KEY_UNKNOWN = 255,
};

// Key event words (GuiKeyEvent): kind in the high byte, key code in the low byte.
inline constexpr uint16_t KEY_EVENT_NONE = 0;
inline constexpr uint16_t KEY_EVENT_DOWN = 0x100;
inline constexpr uint16_t KEY_EVENT_UP = 0x200;
inline constexpr uint16_t KEY_EVENT_REPEAT = 0x300;
inline constexpr uint16_t KEY_EVENT_IGNORED = 0x400;

// Raw code bits of the keypad driver.
inline constexpr uint16_t kRawKeyMask = 0x3F;
inline constexpr int kRawKey2Shift = 6;
inline constexpr uint16_t kRawPressed = 0x1000;
inline constexpr uint16_t kRawPair = 0x2000;

// Map entry kinds.
inline constexpr uint8_t kKeyMapSingle = 0;
inline constexpr uint8_t kKeyMapCombination = 1;

struct GuiKeypadMapEntry {
    uint8_t bKeyCode;
    uint8_t bKind;      // 0 single key, 1 two-key combination
    uint8_t bRepeat;    // 1: auto-repeats while held
    uint8_t bRawKey1;
    uint8_t bRawKey2;   // 0 for a single key; above raw key 1 in a combination
};

// Raw codes a keypad keeps between polls: a batch can carry more than one event
// (a press and its release read together), handed out one per poll, oldest first.
inline constexpr uint8_t kKeypadPendingCodes = 16;

struct GuiKeypad {
    uint8_t bMapCount;
    uint16_t wPressTime;       // key clock of the last key-down, advanced at each repeat
    uint16_t wLastRaw;         // raw code last taken as a press or release
    uint8_t bLastKey;          // key code of the last key-down
    uint8_t bLastKind;         // 1 after a key-down, 2 after a key-up
    uint16_t wRepeatInterval;  // ms; 0 = no auto-repeat
    uint16_t wBufSize;
    uint8_t* pReadBuf;         // u16 unused, u16 count, then the raw codes
    int32_t iDevFd;
    char* pDevPath;
    GuiQueueNode* pMap;
    uint8_t bPendCount;        // raw codes read but not yet taken
    uint16_t wPending[kKeypadPendingCodes];
};

// The standard keypad.
inline constexpr const char* kKeypadPath = plat::kDevKey;
inline constexpr uint16_t kKeypadRepeatMs = 200;
inline constexpr uint16_t kKeypadBufferBytes = plat::kKeyBufferBytes;

GuiQueueNode* InitializeKeypadQueue();
int ReleaseKeypadQueue();
GuiKeypad* CreateKeypadDirect(uint16_t wRepeatInterval, uint16_t wBufSize, const char* pDevPath);
GuiKeypad* CreateKeypadIndirect(const GuiKeypad* pTemplate);
int DeleteKeypadDirect(GuiKeypad* pKeypad);
int DeleteKeypadIndirect(const char* pDevPath);
GuiKeypad* GetKeypadObject(const char* pDevPath);
uint16_t GetKeypadEvent(GuiKeypad* pKeypad);
void SetRepeatEvent(uint8_t bFlag);
uint8_t CheckRepeatEvent();
GuiKeypadMapEntry* _KeypadMapAdd(uint8_t bKeyCode, uint8_t bKind, uint8_t bRepeat, uint8_t bRawKey1,
                                 uint8_t bRawKey2, GuiKeypad* pKeypad);
int _KeypadMapDel(GuiKeypadMapEntry* pEntry, GuiKeypad* pKeypad);
uint8_t _KeypadMapBuild(uint16_t wRawCode, const GuiKeypad* pKeypad);
GuiKeypadMapEntry* GetKeypadMap(uint8_t bKeyCode, const GuiKeypad* pKeypad);
int InitializeKeypadResource();
int ReleaseKeypadResource();
