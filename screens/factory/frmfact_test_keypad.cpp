/*
 * The keypad response test draws twelve key buttons from the parallel tables below. While a key,
 * or both keys of a two-key chord, is held, its buttons are drawn pushed, and they are drawn
 * normal again on release. After each key event the key rows of the fore frame are mixed into the
 * back frame. RESET+SET shuts the window down, and the sequence UP, DOWN, RESET returns to the
 * factory test list. Initialize ends with KeyIgnoreOn and Release with KeyIgnoreOff, so the two
 * calls always come in pairs.
 */
#include "screens/factory/frmfact_test_keypad.h"

#include <array>

#include "core/appdevice.h"
#include "core/appheater.h"
#include "core/appwindow.h"
#include "gui/guibrush.h"
#include "gui/guibutton.h"
#include "gui/guicaption.h"
#include "gui/guicursor.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "screens/factory/factframe.h"
#include "screens/screenwindows.h"

namespace {

// Read through on every use, because the slot may hold no window; Initialize then builds nothing.
GuiWindow** const me = &frmFactTestKeypad;

constexpr int kKeys = 12;
constexpr uint16_t kKeyWidth = 100;
constexpr uint16_t kKeyHeight = 50;
// The band that PushKeyRows mixes. The lowest buttons start at row 330 and are 50 rows high,
// ending at 379, so rows 90 to 384 cover every button.
constexpr uint16_t kKeyRowsTop = 90;
constexpr uint16_t kKeyRowsCount = 295;  // rows 90 to 384

int32_t _lLangType = 0;
// Progress of the exit sequence UP, DOWN, RESET.
uint8_t _bFuncKeyMode1 = 0;

GuiImage* bkgdWindow = nullptr;
GuiString* txtCap = nullptr;
GuiCaption* pCap = nullptr;
FactoryKeyBar keyBar{};

GuiString* txtKeyReset = nullptr;
GuiString* txtKeyCancel = nullptr;
GuiString* txtKeyConfirm = nullptr;
GuiString* txtKeyMenu = nullptr;
GuiString* txtKeyUp = nullptr;
GuiString* txtKeyDown = nullptr;
GuiString* txtKeyLeft = nullptr;
GuiString* txtKeyRight = nullptr;
GuiString* txtKeyRun = nullptr;
GuiString* txtKeyHeat = nullptr;
GuiString* txtKeyArc = nullptr;
GuiString* txtKeyXY = nullptr;

GuiButton* keyReset = nullptr;
GuiButton* keyCancel = nullptr;
GuiButton* keyConfirm = nullptr;
GuiButton* keyMenu = nullptr;
GuiButton* keyUp = nullptr;
GuiButton* keyDown = nullptr;
GuiButton* keyLeft = nullptr;
GuiButton* keyRight = nullptr;
GuiButton* keyRun = nullptr;
GuiButton* keyHeat = nullptr;
GuiButton* keyArc = nullptr;
GuiButton* keyXY = nullptr;

// Entry i belongs to key code i + 1: where the key stands, its label, its button.
struct KeyPoint {
    uint16_t x, y;
};
constexpr KeyPoint KeyPos[kKeys] = {{680, 170}, {220, 330}, {220, 250}, {120, 170}, {120, 90},  {120, 250},
                                    {20, 170},  {220, 170}, {570, 250}, {680, 90},  {570, 170}, {460, 170}};
GuiString** const TxtItem[kKeys] = {&txtKeyReset, &txtKeyCancel, &txtKeyConfirm, &txtKeyMenu,
                                    &txtKeyUp,    &txtKeyDown,   &txtKeyLeft,    &txtKeyRight,
                                    &txtKeyRun,   &txtKeyHeat,   &txtKeyArc,     &txtKeyXY};
GuiButton** const KeyItem[kKeys] = {&keyReset, &keyCancel, &keyConfirm, &keyMenu, &keyUp,  &keyDown,
                                    &keyLeft,  &keyRight,  &keyRun,     &keyHeat, &keyArc, &keyXY};
// KeyPos, TxtItem, KeyItem and these labels share one order, so an entry added to one table must
// go at the same index in all four.
constexpr const char* kKeyLabels[kKeys] = {"RESET", "CANCEL", "CONFIRM", "MENU", "UP",  "DOWN",
                                           "LEFT",  "RIGHT",  "SET",     "HEAT", "ARC", "X/Y"};

// The keys a two-key combination lights (RESET+SET and codes 13 to 19).
struct Chord {
    uint8_t code, a, b;
};
// KeysOf searches this table in order; a code found neither here nor in the single-key range
// lights nothing.
constexpr Chord kChords[] = {
    {KEY_RESET_SET, KEY_RESET, KEY_SET},        {KEY_MENU_LEFT, KEY_MENU, KEY_LEFT},
    {KEY_MENU_RIGHT, KEY_MENU, KEY_RIGHT},      {KEY_LEFT_RIGHT, KEY_LEFT, KEY_RIGHT},
    {KEY_UP_DOWN, KEY_UP, KEY_DOWN},            {KEY_CANCEL_CONFIRM, KEY_CANCEL, KEY_CONFIRM},
    {KEY_CANCEL_MENU, KEY_CANCEL, KEY_MENU},    {KEY_CONFIRM_MENU, KEY_CONFIRM, KEY_MENU},
};

// Called through form; txtResource_Release frees the same thirteen strings.
void txtResource_Initialize()
{
    txtCap = StrAsciiTrans("Keypad Response", kStringSize15, kStringWeightNormal);
    for (int i = 0; i < kKeys; ++i) {
        *TxtItem[i] = StrAsciiTrans(kKeyLabels[i], kStringSize15, kStringWeightNormal);
    }
}

void txtResource_Release()
{
    FreeObject(txtCap);
    for (GuiString** text : TxtItem) {
        FreeObject(*text);
    }
}

// Handed to every Begin/End helper: the window slot, no key repeat, the language variable and the
// two text procedures.
const ScreenForm form{me, 0, kScreenNoKeyRepeat, &_lLangType, txtResource_Initialize, txtResource_Release};

// The keys a code stands for: one key, the two of a chord, or none.
std::array<uint8_t, 2> KeysOf(uint8_t code)
{
    if (code >= KEY_RESET && code <= KEY_XY) {
        return {code, 0};
    }
    for (const Chord& c : kChords) {
        if (c.code == code) {
            return {c.a, c.b};
        }
    }
    return {0, 0};
}

// Draws into the fore frame only; the caller shows the change with PushKeyRows. A button that
// failed to be created stays null and is skipped.
void DrawKeys(uint8_t code, bool pushed)
{
    for (uint8_t key : KeysOf(code)) {
        if (key == 0) {
            continue;
        }
        GuiButton* button = *KeyItem[key - 1];
        if (button != nullptr) {
            pushed ? _ButtonEventPush(button) : _ButtonDirectPut(button);
        }
    }
}

void PushKeyRows() { _FrameBufferMix(kKeyRowsTop, kKeyRowsCount, (*me)->pForeFrame, (*me)->pBackFrame); }

int btnCancel_Click() { return SwitchToFactTest(*me); }
int btnMenu_Click() { return SwitchToFactory(*me); }
int touchCancel_Click() { return btnCancel_Click(); }
int touchMenu_Click() { return btnMenu_Click(); }
int touchConfirm_Click() { return 0; }
int touchNothing_ClickDown() { return 0; }
// Camera-view and set procedures that do nothing; reset and heat procedures that no
// button carries.
[[maybe_unused]] int touchXY_Click() { return 0; }
[[maybe_unused]] int touchSet_Click() { return 0; }
[[maybe_unused]] int touchReset_Click() { return ResetToWorkbench(*me); }
[[maybe_unused]] int touchHeat_Click()
{
    HeaterFiber();
    return 0;
}

// The exit sequence: UP, DOWN, RESET in this order; MENU between them keeps the count.
int winKey_Down(uint8_t code)
{
    DrawKeys(code, true);
    if (code == KEY_RESET_SET) {
        _bFuncKeyMode1 = 0;
        return WINDOW_SHUTDOWN;
    }
    switch (code) {
    case KEY_RESET:
        if (_bFuncKeyMode1 == 2) {
            _bFuncKeyMode1 = 0;
            return SwitchToFactTest(*me);
        }
        _bFuncKeyMode1 = 0;
        break;
    case KEY_MENU:
        break;
    case KEY_UP:
        _bFuncKeyMode1 = 1;
        break;
    case KEY_DOWN:
        _bFuncKeyMode1 = _bFuncKeyMode1 == 1 ? 2 : 0;
        break;
    default:
        _bFuncKeyMode1 = 0;
        break;
    }
    PushKeyRows();
    return 0;
}

// RESET+SET also ends the screen when it is released, not only when it is pressed.
int winKey_Up(uint8_t code)
{
    DrawKeys(code, false);
    if (code == KEY_RESET_SET) {
        return WINDOW_SHUTDOWN;
    }
    PushKeyRows();
    return 0;
}

// Seven key-bar entries as {click, click-down} pairs: entries 0, 2 and 4 carry CANCEL, MENU and
// CONFIRM clicks, and the rest carry only a down procedure that does nothing.
constexpr FactKeyProc kKeyBarProcs[FACT_BTN_COUNT] = {
    {touchCancel_Click, nullptr}, {nullptr, touchNothing_ClickDown},  {touchMenu_Click, nullptr},
    {nullptr, touchNothing_ClickDown}, {touchConfirm_Click, nullptr}, {nullptr, touchNothing_ClickDown},
    {nullptr, touchNothing_ClickDown},
};

}  // namespace

uint8_t FactKeypadExitProgress() { return _bFuncKeyMode1; }

// The exit count starts again at 0 on every entry. Each button is given the "_TXT_ACT" font for
// its pushed state, and a button that could not be created is stored as null.
int frmFactTestKeypad_Initialize()
{
    GuiWindow* w = *me;
    if (w == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    _bFuncKeyMode1 = 0;
    bkgdWindow = BuildFactBackground(kFactBackWork);
    GuiBrush* brush = GetBrushObject("_USER_TRAN");
    GuiCursor* cursor = GetCursorObject("_USER_WND");
    GuiFont* font = GetFontObject("_TXT_LGRAY");
    for (int i = 0; i < kKeys; ++i) {
        GuiButton* key = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kKeyWidth, kKeyHeight, KeyPos[i].x, KeyPos[i].y,
                                            brush, cursor, font, w->pForeFrame, nullptr, *TxtItem[i], nullptr);
        if (key != nullptr) {
            key->pPushFont = GetFontObject("_TXT_ACT");
        }
        *KeyItem[i] = key;
    }
    pCap = BuildFactUserCaption(txtCap);
    BuildFactoryKeyBar(keyBar, w, kKeyBarProcs);
    RegisterFactoryKeyBar(keyBar);
    EndInitialize(form);
    KeyIgnoreOn();
    return 0;
}

// Frees the key bar, the background, the caption and each of the twelve buttons.
int frmFactTestKeypad_Release()
{
    BeginRelease(form);
    FreeFactoryKeyBar(keyBar);
    FreeObject(bkgdWindow);
    FreeObject(pCap);
    for (GuiButton** key : KeyItem) {
        FreeObject(*key);
    }
    EndRelease(form);
    KeyIgnoreOff();
    return 0;
}

// Painting order: background, key bar, caption, then the buttons on top.
int frmFactTestKeypad_Paint()
{
    BeginPaint(form);
    _ImageDirectPut(bkgdWindow);
    PutFactoryKeyBar(keyBar);
    if (pCap != nullptr) {
        _CaptionDirectPut(pCap);
    }
    for (GuiButton** key : KeyItem) {
        if (*key != nullptr) {
            _ButtonDirectPut(*key);
        }
    }
    return EndPaint(form);
}

int frmFactTestKeypad_Process()
{
    // A key-down and a key-up procedure with no periodic refresh, so the screen changes only on
    // key events.
    static constexpr FactLoopDesc loop{FactLoop::ReleaseResult, winKey_Down, winKey_Up, nullptr};
    return ProcessFactoryScreen(form, loop);
}

namespace {
// Registers the four procedures for this window while static objects are being constructed.
const ScreenRegistrar registrar(&frmFactTestKeypad, frmFactTestKeypad_Initialize, frmFactTestKeypad_Release,
                                frmFactTestKeypad_Paint, frmFactTestKeypad_Process);
}  // namespace
