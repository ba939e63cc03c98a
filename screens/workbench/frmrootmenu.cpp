/*
 * Draws six picture tiles in two rows of three and opens the screen of the tile chosen by CONFIRM
 * or by touch. Three tiles (maintenance, heater, settings) check a lock byte from a copy of the
 * option table taken at initialize; a locked tile shows a timed notice and rebuilds this menu
 * instead of opening. Key focus is off until the first arrow key. After that, arrows move
 * _bSelect, restore the old tile's normal picture, draw the key-focus picture on the new one, and
 * mix the tile band of the fore and back frames. A held LEFT or RIGHT walks the kRing order
 * instead of the index order. Each key is also counted toward a hidden sequence that opens the
 * factory menu.
 */
#include "screens/workbench/frmrootmenu.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/appdevice.h"
#include "core/appheater.h"
#include "screens/screenwindows.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/factory/factsequence.h"
#include "screens/screenform.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

// The window slot of this screen; initialize returns 0 while it holds no window.
GuiWindow** const me = &frmRootmenu;

constexpr StatusLineMask kRootMask = 195;
constexpr int kTiles = 6;
// Tile i sits at x = 267 * (i % 3) and y = 224 * (i / 3) + 32, so tile 5 is placed at (534, 256).
constexpr uint16_t kTileWidth = 267;
constexpr uint16_t kTileHeight = 224;
constexpr uint16_t kTileTop = 32;
// Touch ids 160 to 165 stand for tiles 0 to 5; SelectTile turns an id back into a tile by
// subtracting this base.
constexpr uint16_t kTouchIdTile = 160;
// In this language the help tile's caption is the literal "Help Guide" instead of text
// kTextHelpGuide.
constexpr LanguageId kLanguageHelpLiteral = kLanguageJapanese;
constexpr int32_t kTextHelpGuide = 496;

// Focus ring of a held LEFT or RIGHT: the upper row left to right, then the lower
// row right to left.
constexpr std::array<uint8_t, kTiles> kRing = {0, 1, 2, 5, 4, 3};

// The values only pick the branch in RollFocus; UP and DOWN are handled alike.
enum RollDirection : uint8_t { ROLL_LEFT = 1, ROLL_RIGHT = 2, ROLL_UP = 3, ROLL_DOWN = 4 };

int32_t _lLangType = 0;
APPTABLE_OPTION* _pOptTab = nullptr;
// The tile index 0 to 5: upper row 0, 1, 2 and lower row 3, 4, 5, in the order of btnRoot_Click.
uint8_t _bSelect = 0;
// Set to 0 when key focus is off and to 1 once the first arrow key has been pressed; CONFIRM and
// the key look depend on it.
uint8_t _bMenuFocus = 0;
// Latched to 1 on the first repeat of a held key and cleared by any key that is not a repeat.
uint8_t _bRollingStart = 0;
// Records whether the hold began on the upper row, which fixes the ring direction for the whole
// hold, even after the focus crosses rows.
uint8_t _bRollingFromU = 0;
// The progress through the hidden factory sequence, kept by StepHiddenSequence.
uint8_t _bFuncKeyMode1 = 0;

GuiImage* bkgdWindow = nullptr;
GuiImage* imgRoot[kTiles] = {};
GuiImage* imgRootPush[kTiles] = {};
GuiImage* imgRootPushKey[kTiles] = {};
GuiButton* btnRoot[kTiles] = {};
GuiButton* btnText[kTiles] = {};
GuiString* txtRoot[kTiles] = {};

// Caption text of each tile, in tile order; the last entry is the help tile.
constexpr int32_t kTileTexts[kTiles] = {29, 166, 75, 294, 132, kTextHelpGuide};

void txtResource_Initialize()
{
    for (int i = 0; i < kTiles; ++i) {
        txtRoot[i] = (kTileTexts[i] == kTextHelpGuide && _lLangType == kLanguageHelpLiteral)
                         ? StrAsciiTrans("Help Guide", kStringSize15, kStringWeightNormal)
                         : GetTextResource(kTileTexts[i], kStringSize15, kStringWeightNormal, _lLangType);
    }
}

void txtResource_Release() { FreeObjectArray(txtRoot); }

const ScreenForm form{me, kRootMask, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

// The lock notice: a box behind two lines, shown for 2 s.
constexpr LockNoticeDesc kRootLockNotice{true, 100, 231, 700, 321, "_TXT_WHT", 130, 271, 130, 311, 231, 100, 2000};

// A locked tile shows the notice and builds the menu again.
int OpenTile(GuiWindow* target, uint8_t lockByte)
{
    // A nonzero lock byte blocks the tile; switching to frmRootmenu itself rebuilds this menu,
    // which resets its focus.
    if (lockByte != 0) {
        ShowLockNotice(*me, kRootLockNotice, _lLangType);
        return SwitchToWindow(*me, frmRootmenu);
    }
    return SwitchToWindow(*me, target);
}

// Tiles are 267 wide and three of them are one column wider than the display: a
// right-hand tile is cut at the display's edge (its picture, caption and touch area).
uint16_t TileX(int i) { return static_cast<uint16_t>(kTileWidth * (i % 3)); }
// This clips the tile to the display, for example if the display is 800 wide, tile 2 starts at 534
// and gets 266 instead of 267.
uint16_t TileWidth(int i) { return static_cast<uint16_t>(std::min<int>(kTileWidth, plat::kLcdWidth - TileX(i))); }

// Without a table copy, every tile reads as unlocked.
uint8_t Lock(uint8_t APPTABLE_OPTION::*field) { return _pOptTab != nullptr ? _pOptTab->*field : 0; }

// Splice, workbench and help pass 0, so they are never locked.
int mnuSplice_Click() { return OpenTile(frmSplice, 0); }
int mnuMaint_Click() { return OpenTile(frmMaintain, Lock(&APPTABLE_OPTION::lEnableMaintenanceLock)); }
int mnuHeat_Click() { return OpenTile(frmHeater, Lock(&APPTABLE_OPTION::lEnableHeatLock)); }
int mnuWork_Click() { return OpenTile(frmWorkbench, 0); }
int mnuSet_Click() { return OpenTile(frmSystem, Lock(&APPTABLE_OPTION::lEnableSystemLock)); }
int mnuHelp_Click() { return OpenTile(frmHelpGuid, 0); }

constexpr GuiHandler btnRoot_Click[kTiles] = {mnuSplice_Click, mnuMaint_Click, mnuHeat_Click,
                                              mnuWork_Click,   mnuSet_Click,   mnuHelp_Click};

void PushTiles()
{
    // The band from the top of the tiles to the bottom of the display, which covers both rows.
    _FrameBufferMix(kTileTop, plat::kLcdHeight - kTileTop, (*me)->pForeFrame, (*me)->pBackFrame);
}

int RollFocus(RollDirection direction)
{
    // The first arrow key only turns the key look on at the current tile (tile 0 after initialize)
    // and does not move it.
    if (_bMenuFocus == 0) {
        _bMenuFocus = 1;
    } else {
        // Restores the plain picture of the tile being left.
        _ImageDirectPut(imgRoot[_bSelect]);
        if (CheckRepeatEvent() != 0) {
            if (_bRollingStart == 0) {
                _bRollingStart = 1;
                _bRollingFromU = _bSelect <= 2 ? 1 : 0;
            }
        } else {
            _bRollingStart = 0;
            _bRollingFromU = 0;
        }
        if (direction == ROLL_UP || direction == ROLL_DOWN) {
            // UP and DOWN swap rows in the same column, for example 1 goes to 4 and 4 goes to 1.
            _bSelect = _bSelect <= 2 ? static_cast<uint8_t>(_bSelect + 3) : static_cast<uint8_t>(_bSelect - 3);
        } else if (_bRollingStart == 0) {
            if (direction == ROLL_LEFT) {
                _bSelect = _bSelect == 0 ? kTiles - 1 : static_cast<uint8_t>(_bSelect - 1);
            } else {
                _bSelect = _bSelect == kTiles - 1 ? 0 : static_cast<uint8_t>(_bSelect + 1);
            }
        } else {
            // Forward along the ring is RIGHT on the upper row and LEFT on the lower row.
            const bool forward = (direction == ROLL_RIGHT) == (_bRollingFromU != 0);
            int at = 0;
            // This loop always ends, because each tile 0 to 5 appears once in kRing.
            while (kRing[at] != _bSelect) {
                ++at;
            }
            at = forward ? (at + 1) % kTiles : (at + kTiles - 1) % kTiles;
            _bSelect = kRing[at];
        }
    }
    _ImageDirectPut(imgRootPushKey[_bSelect]);
    PushTiles();
    return 0;
}

// Counts the hidden sequence that opens the factory menu; true when it has just been
// completed. Any other key starts it over.
bool FactorySequence(uint8_t code) { return StepHiddenSequence(kFactoryEntrySequence, _bFuncKeyMode1, code); }

int winKey_Down(uint8_t code)
{
    // The sequence is checked first, but a key that does not complete it still falls through to
    // its normal action below.
    if (FactorySequence(code)) {
        return SwitchToWindow(*me, frmFactory);
    }
    switch (code) {
    case KEY_RESET:
        // The reset key leaves through ResetToWorkbench instead of a plain switch.
        return ResetToWorkbench(*me);
    case KEY_CANCEL:
        return SwitchToWindow(*me, frmWorkbench);
    case KEY_CONFIRM:
        // CONFIRM does nothing until key focus has been turned on.
        return _bMenuFocus == 1 && _bSelect < kTiles ? btnRoot_Click[_bSelect]() : 0;
    case KEY_UP:
        return RollFocus(ROLL_UP);
    case KEY_DOWN:
        return RollFocus(ROLL_DOWN);
    case KEY_LEFT:
        return RollFocus(ROLL_LEFT);
    case KEY_RIGHT:
        return RollFocus(ROLL_RIGHT);
    case KEY_HEAT:
        // The heat key runs the heater from this menu without leaving it.
        HeaterFiber();
        return 0;
    default:
        return 0;
    }
}

// Key releases are ignored.
int winKey_Up(uint8_t) { return 0; }

// A touched tile takes the selection (and the key focus look when it is shown).
void SelectTile(uint16_t wId)
{
    // Ignores ids that are not tile ids, meaning anything below 160 or from 166 up.
    if (wId < kTouchIdTile || wId >= kTouchIdTile + kTiles) {
        return;
    }
    const auto i = static_cast<uint8_t>(wId - kTouchIdTile);
    // In key-focus mode the key look moves to the touched tile; otherwise the touched tile only
    // gets its push picture.
    if (_bMenuFocus != 0) {
        _ImageDirectPut(imgRoot[_bSelect]);
        _ImageDirectPut(imgRootPushKey[i]);
    } else {
        _ImageDirectPut(imgRootPush[i]);
    }
    _bSelect = i;
    PushTiles();
}

int TouchButton(const GuiTouchMsg& msg) { return SelectTouchButton(msg, SelectTile); }

}  // namespace

int frmRootmenu_Initialize()
{
    GuiWindow* w = *me;
    if (w == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    // The lock bytes are read once per build, so a lock changed elsewhere takes effect the next
    // time this menu is built.
    _pOptTab = static_cast<APPTABLE_OPTION*>(TakeTableCopy(sizeof(APPTABLE_OPTION), GetTable_SpliceOption));
    // Each build starts with key focus off on tile 0 and with the hidden sequence restarted.
    _bFuncKeyMode1 = 0;
    _bMenuFocus = 0;
    _bSelect = 0;
    _bRollingStart = 0;
    _bRollingFromU = 0;
    bkgdWindow = BuildStdImage(1, 800, 480, 0, 0, "bitmap/RootMenu/BackRoot.bmp");
    char path[64];
    for (int i = 0; i < kTiles; ++i) {
        const uint16_t x = TileX(i);
        // The row top is 32 for the upper row and 256 for the lower row.
        const auto y = static_cast<uint16_t>(kTileHeight * (i / 3) + kTileTop);
        const uint16_t width = TileWidth(i);
        // The picture files are numbered 1 to 6, so tile i uses number i + 1.
        std::snprintf(path, sizeof path, "bitmap/RootMenu/Root%d.bmp", i + 1);
        imgRoot[i] = BuildStdImage(1, width, kTileHeight, x, y, path);
        std::snprintf(path, sizeof path, "bitmap/RootMenu/RootPush%d.bmp", i + 1);
        imgRootPush[i] = BuildStdImage(1, width, kTileHeight, x, y, path);
        std::snprintf(path, sizeof path, "bitmap/RootMenu/RootPushKey%d.bmp", i + 1);
        imgRootPushKey[i] = BuildStdImage(1, width, kTileHeight, x, y, path);
    }
    GuiFont* font = GetFontObject("_TXT_WHT");
    for (int i = 0; i < kTiles; ++i) {
        const uint16_t x = TileX(i);
        const auto y = static_cast<uint16_t>(kTileHeight * (i / 3));
        // The caption strip is 30 high and starts 215 below the row origin, which places it inside
        // the lower part of its tile.
        btnText[i] = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, TileWidth(i), 30, x, static_cast<uint16_t>(y + 215),
                                        w->pBrush, w->pCursor, font, w->pForeFrame, nullptr, txtRoot[i], nullptr);
        // This invisible button covers the whole tile and carries the tile's click handler.
        btnRoot[i] = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, TileWidth(i), kTileHeight, x,
                                        static_cast<uint16_t>(y + kTileTop), w->pBrush, w->pCursor, font,
                                        w->pForeFrame, nullptr, nullptr, btnRoot_Click[i]);
    }
    for (int i = 0; i < kTiles; ++i) {
        if (btnRoot[i] != nullptr) {
            // The touch id 160 + i is what SelectTile decodes back to tile i.
            AddTouchMap_ButtonEx(btnRoot[i], static_cast<uint16_t>(kTouchIdTile + i), ScreenTouchpad());
        }
    }
    return EndInitialize(form);
}

int frmRootmenu_Release()
{
    BeginRelease(form);
    FreeObjectArray(btnRoot);
    FreeObjectArray(btnText);
    FreeObjectArray(imgRoot);
    FreeObjectArray(imgRootPush);
    FreeObjectArray(imgRootPushKey);
    // The option copy is freed with the rest; this screen never writes it back.
    FreeTableCopy(_pOptTab);
    FreeObject(bkgdWindow);
    return EndRelease(form);
}

int frmRootmenu_Paint()
{
    BeginPaint(form);
    _ImageDirectPut(bkgdWindow);
    _SetUserMode(0);
    // Only the caption buttons are put here, over the background.
    PutButtons(btnText);
    return EndPaint(form);
}

int frmRootmenu_Process()
{
    // Key-down, key-up and button touches are hooked.
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down, .KeyUp = winKey_Up, .TouchButton = TouchButton};
    return ProcessScreen(form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmRootmenu, frmRootmenu_Initialize, frmRootmenu_Release, frmRootmenu_Paint,
                                frmRootmenu_Process);
}  // namespace
