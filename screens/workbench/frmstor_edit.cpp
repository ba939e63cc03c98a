// The splice place entry: one row showing the splice place of the user table; the
// row opens the on-screen keyboard, and each keyboard run saves the text at once.
#include "screens/workbench/frmstor_edit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/appalgorithmic.h"
#include "core/appdevice.h"
#include "screens/screenwindows.h"
#include "core/apptext.h"
#include "gui/guicaption.h"
#include "gui/guifont.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/heater/frminfo_text_edit.h"
#include "screens/screenform.h"
#include "screens/workbench/recordscreens.h"
#include "store/appparameter.h"

namespace {

GuiWindow** const me = &frmStorEdit;

constexpr uint8_t kNumberColour = 35;
constexpr uint8_t kNumberColourActive = 18;

int32_t _lLangType;
// A private copy of the user table from TakeTableCopy, freed in frmStorEdit_Release. When it is
// null, the text starts empty and no keyboard run saves anything.
UserInfo* _pUserInfo;
char curSplicePlace[sizeof(UserInfo::bSplicePlace)];
// 0 while the keys are not on the row, 1 once btnRight_Click has put the key focus on it. The
// cancel key and RefreshWindow set it back to 0.
uint8_t _bMenuFocus;

GuiString* txtWndCaption;
GuiString* txtMnuSplicePlace;
// Rebuilt from curSplicePlace on every BuildRow, so the old one must be freed before each rebuild,
// as RefreshWindow does.
GuiString* ValMnuSplicePlace;

FullWidthLayout layout;
GuiImage* imgRefresh;
GuiImage* icnMnu;
GuiImage* icnMnuAct;
GuiMenu* pMnuVal;
// pMnu holds the row's icon and name, and pMnuVal holds its value. Every key and touch handler
// moves both together, so they always show the same row.
GuiMenu* pMnu;

// Text 463 is also the Edit row's name on the Data Storage page, so the caption matches the entry
// that opened this screen.
const ScreenText kTexts[] = {
    {&txtWndCaption, 463, kStringSize15, kStringWeightNormal},
    {&txtMnuSplicePlace, 464, kStringSize15, kStringWeightNormal},
};

// Points the caption and the row's name at the newly loaded strings. The null checks cover a call
// made before the layout or the menu exists.
void txtResource_Initialize()
{
    LoadScreenTexts(kTexts, _lLangType);
    if (layout.pCap != nullptr) {
        layout.pCap->pString = txtWndCaption;
    }
    if (GuiButton* item = MenuItemAt(pMnu, 1)) {
        item->pString = txtMnuSplicePlace;
    }
}
void txtResource_Release() { FreeScreenTexts(kTexts); }

const ScreenForm form = {me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize,
                         txtResource_Release};

// Declared ahead because BuildRow and the key handlers use it before its body.
int mnuSplicePlace_Click();

// The working text from the table copy: at most 15 characters, always terminated
// inside the buffer, whatever the stored field holds.
void LoadSplicePlace()
{
    // Zeroing first leaves the working text terminated even when the stored field has no zero in
    // its first 15 bytes.
    std::memset(curSplicePlace, 0, sizeof curSplicePlace);
    if (_pUserInfo != nullptr) {
        std::memcpy(curSplicePlace, _pUserInfo->bSplicePlace, kSplicePlaceLimit);
    }
}

void BuildRow()
{
    ValMnuSplicePlace = StrAsciiTrans(curSplicePlace, kStringSize15, kStringWeightNormal);
    // The value column starts at x 440, right where the name column ends (70 + 370 = 440). Both
    // cells run mnuSplicePlace_Click, so a press on either one opens the keyboard.
    pMnuVal = BuildStdMenu(11);
    if (pMnuVal != nullptr) {
        pMnuVal->bItemAlign = 0;
        pMnuVal->wX = 440;
        pMnuVal->wItemWidth = 250;
        if (GuiButton* item = _MenuItemAdd(nullptr, ValMnuSplicePlace, mnuSplicePlace_Click, pMnuVal)) {
            item->pPushFont = GetFontObject("_TXT_ACT");
        }
    }
    pMnu = BuildStdMenu(10);
    if (pMnu != nullptr) {
        pMnu->wX = 70;
        pMnu->wItemWidth = 370;
        if (GuiButton* item = _MenuItemAdd(icnMnu, txtMnuSplicePlace, mnuSplicePlace_Click, pMnu)) {
            item->pPushImage = icnMnuAct;
            item->pPushFont = GetFontObject("_TXT_ACT");
        }
    }
}

// The menus are new objects after every rebuild, so the touch map must be registered again after
// each BuildRow.
void RegisterTouch()
{
    GuiTouchpad* pad = ScreenTouchpad();
    AddTouchMap_Button(layout.btnTouchCancel, pad);
    AddTouchMap_Menu(pMnu, pad);
    AddTouchMap_Menu(pMnuVal, pad);
}

void PushListBothFrames() { PushListBoth(pMnu, *me); }

// Redraw after the keyboard: the row built again from the new text.
void RefreshWindow()
{
    std::printf("refreshwindow\n");
    GuiWindow* window = *me;
    // Sets the key repeat back to this screen's interval after the keyboard screen has run.
    if (window->pKeypad != nullptr) {
        window->pKeypad->wRepeatInterval = kScreenKeyRepeatMs;
    }
    _FrameBufferClear(window->pForeFrame);
    FreeObjects(pMnu, pMnuVal, ValMnuSplicePlace);
    _bMenuFocus = 0;
    _CaptionDirectPut(layout.pCap);
    BuildRow();
    _ImageDirectPut(layout.bkgdWindow);
    _ButtonDirectPut(layout.btnTouchCancel);
    _MenuDirectPut(pMnuVal);
    _MenuDirectPut(pMnu);
    ShowPowerStatus(3, window);
    ShowCurTime(192, GetSystemTime(), window);
    _FrameBufferMix(0, 480, window->pForeFrame, window->pBackFrame);
}

// The keyboard edits the text; the field is saved after every run. The live table
// is read again first, so that only the splice place changes in it.
int mnuSplicePlace_Click()
{
    // RunTextEdit edits curSplicePlace in place, at most kSplicePlaceLimit characters. The row is
    // saved after every run, even when the text is unchanged.
    const ModalCaller caller{me, true, nullptr, nullptr};
    RunTextEdit(caller, kSplicePlaceLimit, curSplicePlace);
    curSplicePlace[kSplicePlaceLimit] = 0;
    if (_pUserInfo != nullptr) {
        // The live table is read into the copy first, so the save writes back every other field as
        // it is now and changes only the splice place.
        GetTable_UserInfo(_pUserInfo);
        std::memcpy(_pUserInfo->bSplicePlace, curSplicePlace, kSplicePlaceLimit);
        ReportTableSave(*me, SetTable_UserInfo(_pUserInfo));
    }
    RefreshWindow();
    RegisterTouch();
    return 0;
}

int touchCancel_Click() { return SwitchToWindow(*me, frmStorage); }

void DrawBand(bool highlighted)
{
    DrawMenuBack(0, highlighted ? layout.imgMnuBackPush : layout.imgMnuBack, (*me)->pBackFrame);
}

void RedrawRow()
{
    _MenuDirectPut(pMnu);
    _MenuDirectPut(pMnuVal);
    PushListFore(pMnu, *me);
}

// With the row focused, the first press only drops the focus and redraws the plain band. A press
// with no focus leaves for the Data Storage page.
int btnCancel_Click()
{
    if (_bMenuFocus == 0) {
        return SwitchToWindow(*me, frmStorage);
    }
    DrawBand(false);
    _bMenuFocus = 0;
    pMnu->bFocusItem = 0;
    pMnuVal->bFocusItem = 0;
    RedrawRow();
    return 0;
}

// Confirm acts only while the keys are on the row.
int btnConfirm_Click()
{
    if (_bMenuFocus != 0) {
        mnuSplicePlace_Click();
    }
    return 0;
}

// Puts the key focus on each menu's first visible item and draws the band highlighted. Nothing
// happens if the focus is already there or a menu is missing.
int btnRight_Click()
{
    if (_bMenuFocus == 0 && pMnu != nullptr && pMnuVal != nullptr) {
        _bMenuFocus = 1;
        pMnu->bFocusItem = pMnu->bFirstVisible;
        pMnuVal->bFocusItem = pMnuVal->bFirstVisible;
        _MenuDirectPut(pMnu);
        _MenuDirectPut(pMnuVal);
        DrawBand(true);
        PushListFore(pMnu, *me);
    }
    return 0;
}

int ScrollRow(bool down)
{
    for (GuiMenu* menu : {pMnu, pMnuVal}) {
        if (down) {
            _MenuEventNext(menu);
        } else {
            _MenuEventPrevious(menu);
        }
    }
    PushListBothFrames();
    return 0;
}

int btnUp_Click() { return ScrollRow(false); }
int btnDown_Click() { return ScrollRow(true); }

const ScreenKeyRow kKeys = {btnCancel_Click, btnConfirm_Click, nullptr, btnUp_Click, btnDown_Click, nullptr,
                            btnRight_Click};

int winKey_Down(uint8_t code) { return CommonKeyDown(*me, kKeys, code); }

// A button in neither menu gives row 0, and the touch is ignored. Otherwise both menus get the
// same touch row, so the name and value cells press and release together.
int TouchMenu(const GuiTouchMsg& msg)
{
    auto* item = static_cast<const GuiButton*>(msg.pObject);
    GuiMenu* touched = Match_ButtonInMenu(item, pMnu) != 0 ? pMnu : pMnuVal;
    GuiMenu* other = touched == pMnu ? pMnuVal : pMnu;
    const auto row = static_cast<uint8_t>(Match_ButtonInMenu(item, touched));
    if (row == 0) {
        return 0;
    }
    touched->bTouchRow = row;
    other->bTouchRow = row;
    if (msg.wState == kTouchDown) {
        // Repeat events from a held touch are ignored, so only the first contact plays the sound
        // and draws the press.
        if (GetTouchRepeat() != 0) {
            return 0;
        }
        SpeakerPutSound(SOUND_TOUCH);
        if (_bMenuFocus != 0) {
            DrawBand(false);
        }
        _MenuTouchPut(pMnu, MENU_TOUCH_PRESS);
        _MenuTouchPut(pMnuVal, MENU_TOUCH_PRESS);
        DrawBand(true);
        PushListBothFrames();
        return 0;
    }
    if (msg.wState == kTouchUp) {
        if (_bMenuFocus == 0) {
            DrawBand(false);
        }
        _MenuTouchPut(pMnu, MENU_TOUCH_RELEASE);
        _MenuTouchPut(pMnuVal, MENU_TOUCH_RELEASE);
        PushListBothFrames();
        // The release has already cleared the row's focus: the row's handler runs directly.
        return mnuSplicePlace_Click();
    }
    std::printf("Touch MSG Error\n");
    return 0;
}

}  // namespace

int frmStorEdit_Initialize()
{
    BeginInitialize(form);
    // The table copy must exist before LoadSplicePlace. The icons must be built before BuildRow
    // adds the row, and RegisterTouch must run after it.
    _pUserInfo = static_cast<UserInfo*>(TakeTableCopy(sizeof(UserInfo), GetTable_UserInfo));
    LoadSplicePlace();
    _bMenuFocus = 0;
    BuildFullWidth(layout, txtWndCaption, touchCancel_Click, 215, 375);
    imgRefresh = BuildStdImage(1, 640, 360, 70, 70, "bitmap/UserMenu/recordRefresh.bmp");
    icnMnu = BuildStdImage(4, 44, 20, 0, 0, "bitmap/Index/IcnID1.bmp");
    icnMnuAct = BuildStdImage(4, 44, 20, 0, 0, "bitmap/Index/IcnID1.bmp");
    _ImageColorReplace(0, 0, kNumberColour, kNumberColourActive, icnMnuAct);
    BuildRow();
    RegisterTouch();
    return EndInitialize(form);
}

int frmStorEdit_Paint()
{
    BeginPaint(form);
    _ImageDirectPut(layout.bkgdWindow);
    _ImageDirectPut(imgRefresh);
    _ButtonDirectPut(layout.btnTouchCancel);
    _CaptionDirectPut(layout.pCap);
    _MenuDirectPut(pMnu);
    _MenuDirectPut(pMnuVal);
    return EndPaint(form);
}

int frmStorEdit_Process()
{
    ScreenHooks hooks{};
    hooks.KeyDown = winKey_Down;
    hooks.TouchMenu = TouchMenu;
    return ProcessScreen(form, hooks);
}

// Frees everything BuildRow and frmStorEdit_Initialize created, and frees the table copy last.
int frmStorEdit_Release()
{
    BeginRelease(form);
    FreeObjects(pMnu, pMnuVal, ValMnuSplicePlace, icnMnu, icnMnuAct, imgRefresh);
    ReleaseFullWidth(layout);
    FreeTableCopy(_pUserInfo);
    return EndRelease(form);
}

namespace {
const ScreenRegistrar registrar(&frmStorEdit, frmStorEdit_Initialize, frmStorEdit_Release, frmStorEdit_Paint,
                                frmStorEdit_Process);
}  // namespace
