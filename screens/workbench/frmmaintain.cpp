/*
 * Shows twelve maintenance tiles in two columns of six and opens the window of the selected tile,
 * or the root menu for the first tile. Each tile has a normal and a pushed picture plus two
 * buttons on the same spot: one drawing the label, one carrying the click handler and touch id.
 * The arrow keys and touches move _bSelect, repainting the old tile normal and the new one pushed;
 * CONFIRM runs the selected tile's handler. The selection survives leaving and returning, except
 * when the window is entered from the root menu.
 */
#include "screens/workbench/frmmaintain.h"

#include "core/appdevice.h"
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
#include "screens/screenform.h"

namespace {

GuiWindow** const me = &frmMaintain;

// The tables below all hold one entry per tile, indexed 0 to 11.
constexpr int kTiles = 12;
constexpr int kColumnTiles = 6;
constexpr uint16_t kTileWidth = 400;
constexpr uint16_t kTileHeight = 80;
// Tile i gets touch id 160 + i, so ids 160 to 171 map back to tiles 0 to 11.
constexpr uint16_t kTouchIdTile = 160;

// The selected tile; kept across visits.
uint8_t _bSelect = 0;
int32_t _lLangType = 0;

GuiImage* bkgdWindow = nullptr;
GuiImage* imgMaint[kTiles] = {};
GuiImage* imgMaintPush[kTiles] = {};
GuiButton* btnText[kTiles] = {};
GuiButton* btnMaint[kTiles] = {};
GuiString* txtMaint[kTiles] = {};

// One tile: its label and the window it opens (the root menu for the back tile).
struct MaintTile {
    int32_t lText;
    GuiWindow** ppTarget;
};
constexpr MaintTile kTileTable[kTiles] = {
    {157, &frmRootmenu},         {292, &frmAutoMaintenance}, {197, &frmMaintAutoAdjust},
    {167, &frmMaintReplace},     {171, &frmMaintStabilize},  {172, &frmMaintDiagnostic},
    {173, &frmMaintBrightness},  {141, &frmMaintDust},       {175, &frmMaintMotor},
    {24, &frmMaintArc},          {176, &frmMaintMotorDriver}, {183, &frmMaintElectrode},
};

// Tiles 0 to 5 form the left column at x 0, tiles 6 to 11 the right column at x 400.
uint16_t TileX(int i) { return i < kColumnTiles ? 0 : kTileWidth; }
// The row is i mod 6: tile 8 sits at y 80 × 2 = 160.
uint16_t TileY(int i) { return static_cast<uint16_t>(kTileHeight * (i % kColumnTiles)); }

void txtResource_Initialize()
{
    for (int i = 0; i < kTiles; ++i) {
        txtMaint[i] = GetTextResource(kTileTable[i].lText, kStringSize19, kStringWeightNormal, _lLangType);
    }
}

void txtResource_Release() { FreeObjectArray(txtMaint); }

// Label texts are built and freed through the form with the current language, so they follow a
// language change.
const ScreenForm form{me, 0, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

int OpenTile(int i) { return SwitchToWindow(*me, *kTileTable[i].ppTarget); }

template <int I>
int TileClick()
{
    return OpenTile(I);
}

constexpr GuiHandler btnMaint_Click[kTiles] = {
    TileClick<0>, TileClick<1>, TileClick<2>, TileClick<3>, TileClick<4>,  TileClick<5>,
    TileClick<6>, TileClick<7>, TileClick<8>, TileClick<9>, TileClick<10>, TileClick<11>,
};

void PutTile(GuiImage* picture)
{
    if (picture != nullptr) {
        _ImageDirectPut(picture);
        // Only the picture's own rows are mixed from the back frame, not the whole screen.
        _FrameBufferMixBack(picture->wY, picture->wHeight, (*me)->pBackFrame);
    }
}

void MoveSelection(uint8_t next, bool pushOld)
{
    // With pushOld the old tile's rows are pushed on their own; without it the old normal picture
    // is only drawn, and the new tile's push covers the same rows.
    if (pushOld) {
        PutTile(imgMaint[_bSelect]);
    } else if (imgMaint[_bSelect] != nullptr) {
        _ImageDirectPut(imgMaint[_bSelect]);
    }
    _bSelect = next;
    PutTile(imgMaintPush[_bSelect]);
}

int btnUp_Click()
{
    // Wraps from tile 0 to tile 11.
    MoveSelection(_bSelect == 0 ? kTiles - 1 : static_cast<uint8_t>(_bSelect - 1), true);
    return 0;
}

int btnDown_Click()
{
    // Wraps from tile 11 to tile 0.
    MoveSelection(_bSelect == kTiles - 1 ? 0 : static_cast<uint8_t>(_bSelect + 1), true);
    return 0;
}

// Both keys move to the tile beside in the same row; the rows pushed are the same.
int btnLeft_Click()
{
    // Tile 2 goes to 8 and tile 8 to 2, so a row keeps its band and pushing the new tile also
    // refreshes the old one.
    MoveSelection(_bSelect < kColumnTiles ? static_cast<uint8_t>(_bSelect + kColumnTiles)
                                          : static_cast<uint8_t>(_bSelect - kColumnTiles),
                  false);
    return 0;
}

// An out-of-range selection falls back to the first tile, which opens the root menu.
int btnConfirm_Click() { return btnMaint_Click[_bSelect < kTiles ? _bSelect : 0](); }
int btnCancel_Click() { return SwitchToWindow(*me, frmRootmenu); }

int winKey_Down(uint8_t code)
{
    static constexpr ScreenKeyRow row{btnCancel_Click, btnConfirm_Click, nullptr,      btnUp_Click,
                                      btnDown_Click,   btnLeft_Click,    btnLeft_Click};
    return CommonKeyDown(*me, row, code);
}

void SelectTile(uint16_t wId)
{
    // Ids outside the tile range are ignored.
    if (wId >= kTouchIdTile && wId < kTouchIdTile + kTiles) {
        MoveSelection(static_cast<uint8_t>(wId - kTouchIdTile), true);
    }
}

int TouchButton(const GuiTouchMsg& msg) { return SelectTouchButton(msg, SelectTile); }

}  // namespace

int frmMaintain_Initialize()
{
    GuiWindow* w = *me;
    if (w == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    // Entering from the root menu starts on the first tile; an out-of-range value is also reset.
    if (w->pParentWnd == frmRootmenu || _bSelect >= kTiles) {
        _bSelect = 0;
    }
    bkgdWindow = BuildStdImage(1, 800, 480, 0, 0, "bitmap/Maintenance/MaintBack.bmp");
    char path[64];
    for (int i = 0; i < kTiles; ++i) {
        // Picture files are numbered from 1: tile 0 loads Maint1.bmp and MaintPush1.bmp.
        std::snprintf(path, sizeof path, "bitmap/Maintenance/Maint%d.bmp", i + 1);
        imgMaint[i] = BuildStdImage(1, kTileWidth, kTileHeight, TileX(i), TileY(i), path);
        std::snprintf(path, sizeof path, "bitmap/Maintenance/MaintPush%d.bmp", i + 1);
        imgMaintPush[i] = BuildStdImage(1, kTileWidth, kTileHeight, TileX(i), TileY(i), path);
    }
    GuiFont* font = GetFontObject("_TXT_WHT");
    for (int i = 0; i < kTiles; ++i) {
        // The label button has no handler and is never added to the touch map; it is only drawn in
        // Paint.
        btnText[i] = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kTileWidth, kTileHeight, TileX(i), TileY(i),
                                        w->pBrush, w->pCursor, font, w->pForeFrame, nullptr, txtMaint[i], nullptr);
        // The handler button has no text and is the one registered for touches below.
        btnMaint[i] = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kTileWidth, kTileHeight, TileX(i), TileY(i),
                                         w->pBrush, w->pCursor, font, w->pForeFrame, nullptr, nullptr,
                                         btnMaint_Click[i]);
    }
    for (int i = 0; i < kTiles; ++i) {
        // A button whose creation returned null gets no touch id.
        if (btnMaint[i] != nullptr) {
            AddTouchMap_ButtonEx(btnMaint[i], static_cast<uint16_t>(kTouchIdTile + i), ScreenTouchpad());
        }
    }
    return EndInitialize(form);
}

int frmMaintain_Release()
{
    BeginRelease(form);
    FreeObjectArray(btnMaint);
    FreeObjectArray(btnText);
    FreeObjectArray(imgMaint);
    FreeObjectArray(imgMaintPush);
    FreeObject(bkgdWindow);
    return EndRelease(form);
}

int frmMaintain_Paint()
{
    BeginPaint(form);
    _ImageDirectPut(bkgdWindow);
    // The selected tile is drawn pushed over the background, then all labels are drawn on top.
    _ImageDirectPut(imgMaintPush[_bSelect]);
    PutButtons(btnText);
    return EndPaint(form);
}

int frmMaintain_Process()
{
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down, .TouchButton = TouchButton};
    return ProcessScreen(form, hooks);
}

namespace {
// Hooks the four entry points up to frmMaintain at static initialisation.
const ScreenRegistrar registrar(&frmMaintain, frmMaintain_Initialize, frmMaintain_Release, frmMaintain_Paint,
                                frmMaintain_Process);
}  // namespace
