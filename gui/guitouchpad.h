// Touchpad: the touch panel's reader thread, the touch map of the screen on show and
// the two-slot message ring between the reader and the main thread.
#pragma once

#include <cstdint>

#include "gui/guibase.h"
#include "platform/platreq.h"

struct GuiButton;
struct GuiMenu;

// Touch map entry kinds.
inline constexpr uint16_t kTouchKindButton = 1;
inline constexpr uint16_t kTouchKindMenuRow = 2;

// Message states.
inline constexpr uint16_t kTouchNone = 0;
inline constexpr uint16_t kTouchDown = 1;
inline constexpr uint16_t kTouchUp = 2;

// Id under which the splice screens register their Reset button.
inline constexpr uint16_t kTouchResetId = 5;

struct GuiTouchMapEntry {
    uint16_t wCenterX;
    uint16_t wCenterY;
    uint16_t wWidth;
    uint16_t wHeight;
    uint16_t wKind;      // 1 button, 2 menu row
    uint16_t wId;
    void* pObject;       // the button, or the menu's item at that row
};

struct GuiTouchMsg {
    uint16_t wState;     // 0 none, 1 down, 2 up
    uint16_t wKind;
    uint16_t wId;
    void* pObject;       // NULL: no message
};

struct GuiTouchpad {
    uint8_t bMapCount;
    uint16_t wMsgTime;         // key clock when the last message was handed out
    uint16_t wRepeatInterval;  // ms; 0 = no repeats
    uint16_t wLastState;
    int32_t iDevFd;            // -1 when the device could not be opened
    char* pDevPath;
    GuiQueueNode* pMap;
    uint16_t wLastKind;
    uint16_t wLastId;
    void* pLastObject;
};

// The standard touchpad.
inline constexpr const char* kTouchpadPath = plat::kDevTouch;
inline constexpr uint16_t kTouchRepeatMs = 200;

GuiQueueNode* InitializeTouchpadQueue();
int ReleaseTouchpadQueue();
GuiTouchpad* CreateTouchpadDirect(uint16_t wRepeatInterval, const char* pDevPath);
GuiTouchpad* CreateTouchpadIndirect(const GuiTouchpad* pTemplate);
int DeleteTouchpadDirect(GuiTouchpad* pTouchpad);
int DeleteTouchpadIndirect(const char* pDevPath);
GuiTouchpad* GetTouchpadObject(const char* pDevPath);
int InitializeTouchPadResource();
int ReleaseTouchpadResource();

GuiTouchMapEntry* _AddTouchMap(uint16_t wCenterX, uint16_t wCenterY, uint16_t wWidth, uint16_t wHeight,
                               uint16_t wKind, uint16_t wId, void* pObject, GuiTouchpad* pTouchpad);
GuiTouchMapEntry* AddTouchMap(uint16_t wCenterX, uint16_t wCenterY, uint16_t wWidth, uint16_t wHeight,
                              uint16_t wKind, void* pObject, GuiTouchpad* pTouchpad);
GuiTouchMapEntry* AddTouchMap_Button(GuiButton* pButton, GuiTouchpad* pTouchpad);
GuiTouchMapEntry* AddTouchMap_ButtonEx(GuiButton* pButton, uint16_t wId, GuiTouchpad* pTouchpad);
void AddTouchMap_Menu(GuiMenu* pMenu, GuiTouchpad* pTouchpad);
void AddTouchMap_MenuEx(GuiMenu* pMenu, uint16_t wItemWidth, uint16_t wItemHeight, uint8_t bSpacing,
                        GuiTouchpad* pTouchpad);
int DelTouchMap(GuiTouchMapEntry* pEntry, GuiTouchpad* pTouchpad);
int DelTouchMapList(GuiTouchpad* pTouchpad);
// Replaces the map by the entries `registerAll` adds, for a screen that builds its
// touch places again while a finger may be down. The messages not yet read and the
// touch held go to the new entry of the same kind at their old entry's place, and
// are dropped where none is. 0, or 1 without a touchpad or a register function.
int RebuildTouchMap(GuiTouchpad* pTouchpad, void (*registerAll)());
GuiTouchMapEntry* MatchTouchMapList(uint16_t wX, uint16_t wY, GuiTouchpad* pTouchpad);
int MatchCoordinateMap(uint16_t wX, uint16_t wY, const GuiTouchMapEntry* pEntry);

// Body of the touch reader thread (pthread start routine; the argument is the touchpad).
void* thread_routine_touch(void* pTouchpad);
void WriteEventMsg(const GuiTouchMsg* pMsg);
void ReadEventMsg(GuiTouchMsg* pMsg);
void GetTouchpadEvent(GuiTouchpad* pTouchpad, GuiTouchMsg* pMsg);
uint8_t GetTouchRepeat();
void ClearEventMsg();
void ClearMsg();
int GetTouchResetFlag();
void touch_thread_lock();
void touch_thread_unlock();
// 1 while the reader posts the panel's touches, 0 while it is locked.
uint8_t GetTouchThreadFlag();
