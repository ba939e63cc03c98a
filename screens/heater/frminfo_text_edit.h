// The on-screen keyboard: a modal window of 41 keys on which a short text of letters,
// digits, ten punctuation characters and spaces is typed, by touch or with the arrow
// keys and CONFIRM. It edits a private copy and writes the caller's buffer only on
// Enter. The edit itself (typing, Back, Lock, Shift, the cursor, Enter) is a plain
// model that the window draws.
#pragma once

#include <cstdint>

struct ModalCaller;

// The request of a modal run: the limit's low byte is the largest number of
// characters (at most 32 are kept); the text is read on entry up to its terminator
// and, on Enter, receives exactly `limit` bytes followed by a terminator at index
// `limit`, so the caller holds limit + 1 bytes.
struct TextEditRequest {
    uint32_t lLimit;
    char* pText;
};
// Set in a limit's upper bytes: the text box shows one '*' per character (secrets).
inline constexpr uint32_t kTextEditMasked = 0x100;

// The request of the keyboard run in progress. An address does not fit in a
// window's 32-bit lArgument on every build, so the opener leaves it here and
// writes 0 into the keyboard's lArgument.
extern TextEditRequest* pTextEditRequest;

int frmInfoTextEdit_Initialize();
int frmInfoTextEdit_Release();
int frmInfoTextEdit_Paint();
int frmInfoTextEdit_Process();

// Runs the keyboard modally on `text` for a screen that is up; the keyboard's
// Process result (6 after Enter, which alone writes the text).
int RunTextEdit(const ModalCaller& caller, uint32_t limit, char* text);

// ---------------------------------------------------------------------------
// The edit model

inline constexpr uint8_t kTextEditCapacity = 32;
inline constexpr uint8_t kKeyCount = 41;
// Keys with their own action; every other key types a character.
inline constexpr uint8_t kKeyLock = 29;
inline constexpr uint8_t kKeyBack = 37;
inline constexpr uint8_t kKeyShift = 38;
inline constexpr uint8_t kKeySpace = 39;
inline constexpr uint8_t kKeyEnter = 40;
// Touch id of key 0; key i has kTouchIdKey + i.
inline constexpr uint16_t kTouchIdKey = 160;

struct TextEditModel {
    uint16_t Text[kTextEditCapacity + 1];   // codes; the entry after the text is always 0
    uint8_t _bLength;
    uint8_t _bLimit;
    uint8_t _bLockFlag;
    uint8_t _bShiftFlag;
    uint8_t _bSelect;
    bool bMasked;
};

// What a key press changed, so that the window draws only that.
enum class TextEditChange : uint8_t { None, Text, Keys, Enter };

// A fresh edit of the request's text: cut to the limit, Lock and Shift off, cursor on key 0.
void BeginTextEdit(TextEditModel& model, const TextEditRequest* request);
// The character key `index` types in the current state; 0 for keys with an action.
char KeyCharacter(const TextEditModel& model, uint8_t index);
// Presses key `index` (0..40).
TextEditChange PressTextKey(TextEditModel& model, uint8_t index);
// Enter: the text into the caller's buffer (nothing with limit 0).
void WriteTextBack(const TextEditModel& model, const TextEditRequest* request);
// The cursor after an arrow key (KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT).
uint8_t MoveTextCursor(uint8_t select, uint8_t key);
