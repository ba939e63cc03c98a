/*
 * Implements a modal on-screen keyboard in two layers: a model that types into a private buffer of
 * up to 32 codes, and a window of 41 picture buttons that draws it. RunTextEdit parks the caller's
 * request in pTextEditRequest for the length of the modal run, and Initialize copies the text into
 * the model. Each key click runs PressTextKey and redraws only what the returned change names.
 * Enter writes the buffer back and returns WINDOW_BACK. The arrow keys move a highlighted cursor
 * over the keys, and CONFIRM clicks the key under it.
 */
#include "screens/heater/frminfo_text_edit.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cstdio>
#include <cstring>

#include "core/appdevice.h"
#include "core/appscreens.h"
#include "screens/screenwindows.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guicaption.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "gui/guiwindow.h"
#include "screens/screenform.h"

// Null outside RunTextEdit; a keyboard opened any other way begins empty with limit 0, so Enter
// then writes nothing.
TextEditRequest* pTextEditRequest = nullptr;

// ---------------------------------------------------------------------------
// The edit model

namespace {

// Width, height, x, y of every key, in key order.
struct KeyRect {
    int16_t w, h, x, y;
};
// Five rows, 70 pixels apart. The rows are: ten digits; q..p; a..l indented by 34; Lock and Back,
// 105 wide, around z..m; and Shift, a 350-wide Space and Enter.
constexpr KeyRect keyArea[kKeyCount] = {
    {70, 70, 50, 123},  {70, 70, 120, 123}, {70, 70, 190, 123}, {70, 70, 260, 123}, {70, 70, 330, 123},
    {70, 70, 400, 123}, {70, 70, 470, 123}, {70, 70, 540, 123}, {70, 70, 610, 123}, {70, 70, 680, 123},
    {70, 70, 50, 193},  {70, 70, 120, 193}, {70, 70, 190, 193}, {70, 70, 260, 193}, {70, 70, 330, 193},
    {70, 70, 400, 193}, {70, 70, 470, 193}, {70, 70, 540, 193}, {70, 70, 610, 193}, {70, 70, 680, 193},
    {70, 70, 84, 263},  {70, 70, 154, 263}, {70, 70, 224, 263}, {70, 70, 294, 263}, {70, 70, 364, 263},
    {70, 70, 434, 263}, {70, 70, 504, 263}, {70, 70, 574, 263}, {70, 70, 644, 263}, {105, 70, 49, 333},
    {70, 70, 154, 333}, {70, 70, 224, 333}, {70, 70, 294, 333}, {70, 70, 364, 333}, {70, 70, 434, 333},
    {70, 70, 504, 333}, {70, 70, 574, 333}, {105, 70, 644, 333}, {175, 70, 49, 403}, {350, 70, 224, 403},
    {175, 70, 574, 403},
};

constexpr char keyNumValue[] = "1234567890";
// Shift swaps digit key i for keySpecValue[i]: key 0 types '1' plain and '!' shifted.
constexpr char keySpecValue[] = "!@#$%.&:-_";
// The letter of each key from index 10 on ('\0' for keys with an action).
constexpr char keyLetter[kKeyCount - 10 + 1] = "qwertyuiopasdfghjkl\0zxcvbnm";

// Above the last key index, 40, so it can mark "no move" in both cursor tables.
constexpr uint8_t kStays = 0xFF;
// Cursor targets of UP and DOWN (kStays: the cursor stays).
constexpr uint8_t keyUp[kKeyCount] = {
    kStays, kStays, kStays, kStays, kStays, kStays, kStays, kStays, kStays, kStays,  // digits
    0,      1,      2,      3,      4,      5,      6,      7,      8,      9,       // q..p
    10,     11,     12,     13,     14,     15,     16,     17,     18,              // a..l
    20,     21,     22,     23,     24,     25,     26,     27,     28,              // Lock, z..m, Back
    29,     33,     37,                                                              // Shift, Space, Enter
};
// p (19) drops onto l (28) because the a..l row is one key shorter. z through m all drop onto
// Space (39), and Lock and Back drop onto Shift and Enter.
constexpr uint8_t keyDown[kKeyCount] = {
    10,     11,     12,     13,     14,     15,     16,     17,     18,     19,      // digits
    20,     21,     22,     23,     24,     25,     26,     27,     28,     28,      // q..p
    29,     30,     31,     32,     33,     34,     35,     36,     37,              // a..l
    38,     39,     39,     39,     39,     39,     39,     39,     40,              // Lock, z..m, Back
    kStays, kStays, kStays,                                                          // Shift, Space, Enter
};

// These keys change state or end the edit instead of typing; Space is not among them because it
// types ' '.
bool IsActionKey(uint8_t index)
{
    return index == kKeyLock || index == kKeyBack || index == kKeyShift || index == kKeyEnter;
}

}  // namespace

void BeginTextEdit(TextEditModel& model, const TextEditRequest* request)
{
    // Zeroing the whole model keeps every Text entry past the copied text at 0, which
    // WriteTextBack and BuildTextString rely on.
    model = TextEditModel{};
    if (request == nullptr) {
        return;
    }
    // The limit is capped at the edit buffer and the caller's text cut to it, so that
    // an over-long or unterminated text is never read or kept past the limit.
    model._bLimit = static_cast<uint8_t>(std::min<uint32_t>(request->lLimit & 0xFF, kTextEditCapacity));
    // Example: lLimit 0x114 gives a limit of 0x14 (20) with masking on; 0x40 has no mask bit and
    // is capped from 64 to 32.
    model.bMasked = (request->lLimit & kTextEditMasked) != 0;
    if (request->pText != nullptr) {
        model._bLength = static_cast<uint8_t>(strnlen(request->pText, model._bLimit));
        for (uint8_t i = 0; i < model._bLength; ++i) {
            model.Text[i] = static_cast<uint8_t>(request->pText[i]);
        }
    }
}

// Digits follow Shift only and letters follow Lock only, so Shift never makes a capital and Lock
// never makes punctuation. Space types ' ' in every state.
char KeyCharacter(const TextEditModel& model, uint8_t index)
{
    if (index < 10) {
        return model._bShiftFlag != 0 ? keySpecValue[index] : keyNumValue[index];
    }
    if (index == kKeySpace) {
        return ' ';
    }
    if (index >= kKeyCount || IsActionKey(index)) {
        return 0;
    }
    const char letter = keyLetter[index - 10];
    // Example: key 10 gives 'q', or 'Q' with Lock on, by moving the letter's distance from 'a'
    // onto 'A'.
    return model._bLockFlag != 0 ? static_cast<char>(letter - 'a' + 'A') : letter;
}

TextEditChange PressTextKey(TextEditModel& model, uint8_t index)
{
    switch (index) {
    // Lock and Shift are toggles that stay on until pressed again; only the key pictures change,
    // so Keys is returned.
    case kKeyLock:
        model._bLockFlag = model._bLockFlag != 0 ? 0 : 1;
        return TextEditChange::Keys;
    case kKeyShift:
        model._bShiftFlag = model._bShiftFlag != 0 ? 0 : 1;
        return TextEditChange::Keys;
    case kKeyEnter:
        return TextEditChange::Enter;
    case kKeyBack:
        if (model._bLength == 0) {
            return TextEditChange::None;
        }
        --model._bLength;
        // The freed entry is zeroed so that the text stays terminated and WriteTextBack's trailing
        // bytes stay 0.
        model.Text[model._bLength] = 0;
        return TextEditChange::Text;
    default:
        break;
    }
    const char c = KeyCharacter(model, index);
    // A full text ignores further characters: with limit 20 and 20 typed, the 21st press returns
    // None. An index past 40 also ends here, because KeyCharacter gives it 0.
    if (c == 0 || model._bLength >= model._bLimit) {
        return TextEditChange::None;
    }
    model.Text[model._bLength++] = static_cast<uint8_t>(c);
    return TextEditChange::Text;
}

void WriteTextBack(const TextEditModel& model, const TextEditRequest* request)
{
    // WriteTextBack copies all `_bLimit` entries, not only the typed ones. Entries past the text
    // are 0, so a 3-character text under limit 20 writes 3 characters, then 17 zero bytes, then
    // the terminator at index 20.
    if (request == nullptr || request->pText == nullptr || model._bLimit == 0) {
        return;
    }
    for (uint8_t i = 0; i < model._bLimit; ++i) {
        request->pText[i] = static_cast<char>(model.Text[i] & 0xFF);
    }
    request->pText[model._bLimit] = 0;
}

uint8_t MoveTextCursor(uint8_t select, uint8_t key)
{
    // An out-of-range cursor resets to key 0.
    if (select >= kKeyCount) {
        return 0;
    }
    // LEFT and RIGHT walk the key order and wrap from 0 to 40 and from 40 to 0. UP and DOWN use
    // the tables: UP from z (30) reaches s (21), and UP from Space (39) reaches v (33).
    switch (key) {
    case KEY_LEFT:
        return select == 0 ? static_cast<uint8_t>(kKeyCount - 1) : static_cast<uint8_t>(select - 1);
    case KEY_RIGHT:
        return select == kKeyCount - 1 ? 0 : static_cast<uint8_t>(select + 1);
    case KEY_UP:
        return keyUp[select] == kStays ? select : keyUp[select];
    case KEY_DOWN:
        return keyDown[select] == kStays ? select : keyDown[select];
    default:
        return select;
    }
}

// ---------------------------------------------------------------------------
// The window

namespace {

GuiWindow** const me = &frmInfoTextEdit;

constexpr int32_t kTextCaption = 159;
// The idle work of the keyboard: battery and clock only.
constexpr StatusLineMask kKeyboardStatus = 195;
// Rows pushed after the text changed.
constexpr uint16_t kTextRowsFirst = 70;
constexpr uint16_t kTextRows = 410;

struct TextBox {
    uint16_t w, h, x, y;
};
// The typed text is shown here, on the fore frame like the Cancel button.
constexpr TextBox kTextBox = {325, 51, 235, 63};

int32_t _lLangType;
// The single edit in progress; Initialize reloads it from pTextEditRequest each time the window
// opens.
TextEditModel model;
GuiString* txtWndCaption;
GuiString* strText;
GuiImage* bkgdWindow;
GuiImage* icnTouchCancel;
GuiImage* icnTouchCancelPush;
GuiButton* btnTouchCancle;
GuiButton* boxText;
GuiCaption* pCap;
// btnKey[i] carries btnKeyClick[i] and touch id kTouchIdKey + i, so a key's index, handler and id
// stay in step.
GuiButton* btnKey[kKeyCount];
// Per key: plain, other state (Shift or Lock), selected plain, selected other state.
GuiImage* icnKey[kKeyCount];
GuiImage* icnKeyOther[kKeyCount];
GuiImage* icnKeySel[kKeyCount];
GuiImage* icnKeyOtherSel[kKeyCount];

const ScreenText kTexts[] = {{&txtWndCaption, kTextCaption, kStringSize15, kStringWeightNormal}};

void txtResource_Initialize()
{
    LoadScreenTexts(kTexts, _lLangType);
    // pCap is null until BuildStdCaption has run, so the link is made only once the caption
    // exists.
    if (pCap != nullptr) {
        pCap->pString = txtWndCaption;
    }
}
void txtResource_Release() { FreeScreenTexts(kTexts); }

const ScreenForm form{me, kKeyboardStatus, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize,
                      txtResource_Release};

// The picture name of a key: its digit or letter, or the name of its action.
const char* KeyName(uint8_t index, char (&letter)[2])
{
    // Digits and letters are written into the caller's two-char buffer, so the returned pointer
    // must not outlive `letter`.
    switch (index) {
    case kKeyLock: return "lock";
    case kKeyBack: return "back";
    case kKeyShift: return "shift";
    case kKeySpace: return "space";
    case kKeyEnter: return "enter";
    default: break;
    }
    letter[0] = index < 10 ? keyNumValue[index] : keyLetter[index - 10];
    letter[1] = 0;
    return letter;
}

void LoadKeyPictures(uint8_t index)
{
    // Each key gets four pictures, loaded at its rectangle. Digits get Speckey pictures for Shift
    // and letters get key_u pictures for Lock. Action keys and Space reuse their plain names, so
    // they look the same in either state. Example: key 10 loads key_q, key_uq, selkey_q and
    // selkey_uq.
    const KeyRect& r = keyArea[index];
    char letter[2];
    const char* name = KeyName(index, letter);
    const bool digit = index < 10;
    const bool special = IsActionKey(index) || index == kKeySpace;
    char plain[64], other[64], sel[64], otherSel[64];
    std::snprintf(plain, sizeof plain, "bitmap/Keyboard/key_%s.bmp", name);
    std::snprintf(sel, sizeof sel, "bitmap/Keyboard/selkey_%s.bmp", name);
    if (digit) {
        std::snprintf(other, sizeof other, "bitmap/Keyboard/Speckey_%s.bmp", name);
        std::snprintf(otherSel, sizeof otherSel, "bitmap/Keyboard/selSpeckey_%s.bmp", name);
    } else if (special) {
        std::snprintf(other, sizeof other, "%s", plain);
        std::snprintf(otherSel, sizeof otherSel, "%s", sel);
    } else {
        std::snprintf(other, sizeof other, "bitmap/Keyboard/key_u%s.bmp", name);
        std::snprintf(otherSel, sizeof otherSel, "bitmap/Keyboard/selkey_u%s.bmp", name);
    }
    const auto w = static_cast<uint16_t>(r.w), h = static_cast<uint16_t>(r.h);
    const auto x = static_cast<uint16_t>(r.x), y = static_cast<uint16_t>(r.y);
    icnKey[index] = BuildStdImage(1, w, h, x, y, plain);
    icnKeyOther[index] = BuildStdImage(1, w, h, x, y, other);
    icnKeySel[index] = BuildStdImage(1, w, h, x, y, sel);
    icnKeyOtherSel[index] = BuildStdImage(1, w, h, x, y, otherSel);
}

// The key pictures of the current Lock and Shift states.
void ApplyKeyStates()
{
    // Only the buttons' picture pointers change and nothing is drawn, so callers draw the keys
    // afterwards.
    for (uint8_t i = 0; i < kKeyCount; ++i) {
        if (btnKey[i] == nullptr) {
            continue;
        }
        const bool other = i < 10 ? model._bShiftFlag != 0 : model._bLockFlag != 0;
        btnKey[i]->pImage = other ? icnKeyOther[i] : icnKey[i];
        btnKey[i]->pPushImage = other ? icnKeyOtherSel[i] : icnKeySel[i];
    }
}

void DrawKey(uint8_t index, bool pushed)
{
    // Draws one key highlighted or plain. The keys were built on the back frame, so the key's rows
    // are mixed from it afterwards. An index past 40 or a missing button draws nothing.
    GuiButton* key = index < kKeyCount ? btnKey[index] : nullptr;
    if (key == nullptr) {
        return;
    }
    if (pushed) {
        _ButtonEventPush(key);
    } else {
        _ButtonDirectPut(key);
    }
    _FrameBufferMixBack(key->wY, key->wHeight, (*me)->pBackFrame);
}

void DrawAllKeys()
{
    // Draws every key in its resting look without mixing; the caller mixes the frame afterwards.
    for (uint8_t i = 0; i < kKeyCount; ++i) {
        if (btnKey[i] != nullptr) {
            _ButtonDirectPut(btnKey[i]);
        }
    }
}

// The text box string from the model (one '*' per character when masked).
void BuildTextString()
{
    // The previous string is freed before a new one is made. codes is zeroed and one entry longer
    // than the capacity, so the string is always terminated.
    FreeObject(strText);
    uint16_t codes[kTextEditCapacity + 1] = {};
    for (uint8_t i = 0; i < model._bLength; ++i) {
        codes[i] = model.bMasked ? uint16_t{'*'} : model.Text[i];
    }
    strText = CreateStringDirect(codes, kStringSize15, kStringWeightNormal);
    if (boxText != nullptr) {
        boxText->pString = strText;
    }
}

void DrawText()
{
    BuildTextString();
    if (boxText != nullptr) {
        _ButtonDirectPut(boxText);
    }
    _FrameBufferMix(kTextRowsFirst, kTextRows, (*me)->pForeFrame, (*me)->pBackFrame);
}

// Runs key `index` as its click procedure does; 6 after Enter.
int RunKey(uint8_t index)
{
    // Redraws only what PressTextKey reports. Text redraws the text box. Keys redraws every key
    // and mixes the full screen height, since any key's picture may have changed. None redraws
    // nothing.
    switch (PressTextKey(model, index)) {
    case TextEditChange::Text:
        DrawText();
        return 0;
    case TextEditChange::Keys:
        ApplyKeyStates();
        DrawAllKeys();
        _FrameBufferMixBack(0, plat::kLcdHeight, (*me)->pBackFrame);
        return 0;
    case TextEditChange::Enter:
        WriteTextBack(model, pTextEditRequest);
        return WINDOW_BACK;
    case TextEditChange::None:
        return 0;
    }
    return 0;
}

// One click procedure per key, as the key buttons carry them.
template <uint8_t I>
int KeyClick()
{
    // GuiHandler is called with no arguments, so each key needs its own instantiation to know its
    // index.
    return RunKey(I);
}
// The keys' click procedures by name.
constexpr GuiHandler Num1_Click = KeyClick<0>;
constexpr GuiHandler Num2_Click = KeyClick<1>;
constexpr GuiHandler Num3_Click = KeyClick<2>;
constexpr GuiHandler Num4_Click = KeyClick<3>;
constexpr GuiHandler Num5_Click = KeyClick<4>;
constexpr GuiHandler Num6_Click = KeyClick<5>;
constexpr GuiHandler Num7_Click = KeyClick<6>;
constexpr GuiHandler Num8_Click = KeyClick<7>;
constexpr GuiHandler Num9_Click = KeyClick<8>;
constexpr GuiHandler Num0_Click = KeyClick<9>;
constexpr GuiHandler NumQ_Click = KeyClick<10>;
constexpr GuiHandler NumW_Click = KeyClick<11>;
constexpr GuiHandler NumE_Click = KeyClick<12>;
constexpr GuiHandler NumR_Click = KeyClick<13>;
constexpr GuiHandler NumT_Click = KeyClick<14>;
constexpr GuiHandler NumY_Click = KeyClick<15>;
constexpr GuiHandler NumU_Click = KeyClick<16>;
constexpr GuiHandler NumI_Click = KeyClick<17>;
constexpr GuiHandler NumO_Click = KeyClick<18>;
constexpr GuiHandler NumP_Click = KeyClick<19>;
constexpr GuiHandler NumA_Click = KeyClick<20>;
constexpr GuiHandler NumS_Click = KeyClick<21>;
constexpr GuiHandler NumD_Click = KeyClick<22>;
constexpr GuiHandler NumF_Click = KeyClick<23>;
constexpr GuiHandler NumG_Click = KeyClick<24>;
constexpr GuiHandler NumH_Click = KeyClick<25>;
constexpr GuiHandler NumJ_Click = KeyClick<26>;
constexpr GuiHandler NumK_Click = KeyClick<27>;
constexpr GuiHandler NumL_Click = KeyClick<28>;
constexpr GuiHandler NumLock_Click = KeyClick<kKeyLock>;
constexpr GuiHandler NumZ_Click = KeyClick<30>;
constexpr GuiHandler NumX_Click = KeyClick<31>;
constexpr GuiHandler NumC_Click = KeyClick<32>;
constexpr GuiHandler NumV_Click = KeyClick<33>;
constexpr GuiHandler NumB_Click = KeyClick<34>;
constexpr GuiHandler NumN_Click = KeyClick<35>;
constexpr GuiHandler NumM_Click = KeyClick<36>;
constexpr GuiHandler NumBack_Click = KeyClick<kKeyBack>;
constexpr GuiHandler NumShift_Click = KeyClick<kKeyShift>;
constexpr GuiHandler NumSpace_Click = KeyClick<kKeySpace>;
constexpr GuiHandler NumEnter_Click = KeyClick<kKeyEnter>;

// The click procedures in key order, as the key buttons carry them.
constexpr std::array<GuiHandler, kKeyCount> btnKeyClick = {
    Num1_Click, Num2_Click, Num3_Click, Num4_Click, Num5_Click, Num6_Click, Num7_Click, Num8_Click, Num9_Click,
    Num0_Click, NumQ_Click, NumW_Click, NumE_Click, NumR_Click, NumT_Click, NumY_Click, NumU_Click, NumI_Click,
    NumO_Click, NumP_Click, NumA_Click, NumS_Click, NumD_Click, NumF_Click, NumG_Click, NumH_Click, NumJ_Click,
    NumK_Click, NumL_Click, NumLock_Click, NumZ_Click, NumX_Click, NumC_Click, NumV_Click, NumB_Click, NumN_Click,
    NumM_Click, NumBack_Click, NumShift_Click, NumSpace_Click, NumEnter_Click,
};

int btnCancel_Click() { return SwitchToWindow(*me, (*me)->pParentWnd); }
// CONFIRM clicks the key under the cursor, so the arrow keys and CONFIRM together reach every key,
// Enter included.
int btnConfirm_Click() { return btnKeyClick[model._bSelect](); }

int MoveCursor(uint8_t key)
{
    // The old key is redrawn plain before the cursor moves; otherwise two keys would show the
    // highlight.
    DrawKey(model._bSelect, false);
    model._bSelect = MoveTextCursor(model._bSelect, key);
    DrawKey(model._bSelect, true);
    return 0;
}
int btnUp_Click() { return MoveCursor(KEY_UP); }
int btnDown_Click() { return MoveCursor(KEY_DOWN); }
int btnLeft_Click() { return MoveCursor(KEY_LEFT); }
int btnRight_Click() { return MoveCursor(KEY_RIGHT); }

int winKey_Down(uint8_t code)
{
    static constexpr ScreenKeyRow row{btnCancel_Click, btnConfirm_Click, nullptr,       btnUp_Click,
                                      btnDown_Click,   btnLeft_Click,    btnRight_Click};
    return CommonKeyDown(*me, row, code);
}

int TouchButton(const GuiTouchMsg& msg)
{
    const bool onKey = msg.wId >= kTouchIdKey && msg.wId < kTouchIdKey + kKeyCount;
    if (msg.wId != kTouchIdCancel && !onKey) {
        return 0;
    }
    auto* button = static_cast<GuiButton*>(msg.pObject);
    if (msg.wState == kTouchDown) {
        // Repeats of a held touch are ignored, so holding a key neither beeps again nor moves the
        // cursor; typing happens on release.
        if (GetTouchRepeat() != 0) {
            return 0;
        }
        SpeakerPutSound(SOUND_TOUCH);
        if (onKey) {
            DrawKey(model._bSelect, false);
            // Touching a key also moves the cursor onto it, so a later CONFIRM presses that key
            // again.
            model._bSelect = static_cast<uint8_t>(msg.wId - kTouchIdKey);
            DrawKey(model._bSelect, true);
        } else {
            _ButtonEventPush(button);
            _FrameBufferMixFore(button->wY, button->wHeight, (*me)->pForeFrame);
        }
        return 0;
    }
    if (msg.wState == kTouchUp) {
        // Release runs the button's own handler: a key's KeyClick, or btnCancel_Click switching to
        // the parent window. A key is then drawn plain while the cursor stays on it.
        const int result = button->Click != nullptr ? button->Click() : 0;
        if (onKey) {
            DrawKey(model._bSelect, false);
        } else {
            _ButtonDirectPut(button);
            _FrameBufferMixFore(button->wY, button->wHeight, (*me)->pForeFrame);
        }
        return result;
    }
    std::puts("Touch MSG Error");
    return 0;
}

void RegisterTouch()
{
    // TouchButton maps these ids back: key i gets kTouchIdKey + i, so key 40 has id 200.
    GuiTouchpad* pad = ScreenTouchpad();
    if (btnTouchCancle != nullptr) {
        AddTouchMap_ButtonEx(btnTouchCancle, kTouchIdCancel, pad);
    }
    for (uint8_t i = 0; i < kKeyCount; ++i) {
        if (btnKey[i] != nullptr) {
            AddTouchMap_ButtonEx(btnKey[i], static_cast<uint16_t>(kTouchIdKey + i), pad);
        }
    }
}

}  // namespace

int frmInfoTextEdit_Initialize()
{
    GuiWindow* w = *me;
    if (w == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    // The model is loaded before the text string is built below, so the box opens with the
    // caller's text cut to the limit.
    BeginTextEdit(model, pTextEditRequest);
    bkgdWindow = BuildStdImage(1, 800, 480, 0, 0, "bitmap/Keyboard/BackText.bmp");
    icnTouchCancel = BuildStdImage(2, 60, 60, 0, 35, "bitmap/UserMenu/IcnTouchCancel.bmp");
    icnTouchCancelPush = BuildStdImage(2, 60, 60, 0, 35, "bitmap/UserMenu/IcnTouchCancelPush.bmp");
    btnTouchCancle = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, 60, 60, 0, 35, w->pBrush, w->pCursor,
                                        GetFontObject("_TXT_WHT"), w->pForeFrame, icnTouchCancel, nullptr,
                                        btnCancel_Click);
    if (btnTouchCancle != nullptr) {
        btnTouchCancle->pPushImage = icnTouchCancelPush;
    }
    GuiFont* keyFont = GetFontObject("_TXT_WHT");
    for (uint8_t i = 0; i < kKeyCount; ++i) {
        // Pictures are loaded before the button because the button starts with icnKey[i].
        LoadKeyPictures(i);
        const KeyRect& r = keyArea[i];
        btnKey[i] = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, static_cast<uint16_t>(r.w),
                                       static_cast<uint16_t>(r.h), static_cast<uint16_t>(r.x),
                                       static_cast<uint16_t>(r.y), w->pBrush, w->pCursor, keyFont, w->pBackFrame,
                                       icnKey[i], nullptr, btnKeyClick[i]);
    }
    // Sets each key's push picture, which the button was created without. With both flags off, the
    // plain pictures stay.
    ApplyKeyStates();
    boxText = CreateButtonDirect(BUTTON_KEEPFONT, 0, 0, 2, kTextBox.w, kTextBox.h, kTextBox.x, kTextBox.y, w->pBrush,
                                 w->pCursor, GetFontObject("_TXT_ACT"), w->pForeFrame, nullptr, nullptr, nullptr);
    // Built after boxText exists, so the string is linked to the box.
    BuildTextString();
    pCap = BuildStdCaption(6, nullptr, txtWndCaption);
    RegisterTouch();
    return EndInitialize(form);
}

int frmInfoTextEdit_Paint()
{
    // Draws in layer order: background, Cancel, all keys, caption, then the text box.
    BeginPaint(form);
    _ImageDirectPut(bkgdWindow);
    if (btnTouchCancle != nullptr) {
        _ButtonDirectPut(btnTouchCancle);
    }
    DrawAllKeys();
    if (pCap != nullptr) {
        _CaptionDirectPut(pCap);
    }
    if (boxText != nullptr) {
        _ButtonDirectPut(boxText);
    }
    return EndPaint(form);
}

int frmInfoTextEdit_Process()
{
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down, .TouchButton = TouchButton};
    return ProcessScreen(form, hooks);
}

int frmInfoTextEdit_Release()
{
    BeginRelease(form);
    FreeObjects(pCap, boxText, strText);
    FreeObjectArray(btnKey);
    FreeObjectArray(icnKey);
    FreeObjectArray(icnKeyOther);
    FreeObjectArray(icnKeySel);
    FreeObjectArray(icnKeyOtherSel);
    FreeObjects(btnTouchCancle, icnTouchCancelPush, icnTouchCancel, bkgdWindow);
    return EndRelease(form);
}

int RunTextEdit(const ModalCaller& caller, uint32_t limit, char* text)
{
    // The request lives on this function's stack, so pTextEditRequest is valid only while
    // RunModalSubWindow runs and is cleared afterwards. Enter writes the capped limit plus one
    // byte, for example 21 bytes for limit 20.
    TextEditRequest request{limit, text};
    pTextEditRequest = &request;
    if (frmInfoTextEdit != nullptr) {
        frmInfoTextEdit->lArgument = 0;
    }
    const int result = RunModalSubWindow(caller, frmInfoTextEdit);
    pTextEditRequest = nullptr;
    return result;
}

namespace {
const ScreenRegistrar registrar(&frmInfoTextEdit, frmInfoTextEdit_Initialize, frmInfoTextEdit_Release,
                                frmInfoTextEdit_Paint, frmInfoTextEdit_Process);
}  // namespace
