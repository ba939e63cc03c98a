// The WLAN screen: Wi-Fi switched on and off, the network in use with its signal,
// the scanned networks in a list of four visible rows, and joining a network with
// its password typed on the on-screen keyboard. It starts the Wi-Fi client's
// workers, runs the status check on every pass, saves a network once its link is
// up and forgets a saved network whose link has gone.
#include "net/frmsys_wifi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/time.h>
#include <utility>
#include <vector>

#include "core/appalgorithmic.h"
#include "core/appdevice.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibrush.h"
#include "gui/guicaption.h"
#include "gui/guicursor.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "net/appwifi.h"
#include "net/netrowlist.h"
#include "platform/platreq.h"
#include "screens/heater/frminfo_text_edit.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "screens/workbench/frmworkbench.h"
#include "screens/workbench/recordscreens.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

// Me() reads the window through this pointer each time, so every helper acts on whatever window
// frmSysWifi holds at the moment of the call.
GuiWindow** const me = &frmSysWifi;

constexpr int32_t kTextWlan = 450;
constexpr int32_t kTextSelectNetwork = 451;
// Visible rows of the network list; PagingShown, DrawListBands and BuildList all rely on this
// count.
constexpr uint8_t kListRows = 4;
// Signal pictures 0 to 4 are for open networks and 5 to 9 for encrypted ones, five strength steps
// each.
constexpr uint8_t kSignalPictures = 10;
// imgRoll holds two sets of this many frames: the first set sits at kConnectStatus and the second
// at kScanStatus.
constexpr int kRollFrames = 12;
// Fill value that Blank writes into the fore frame's buffer.
constexpr uint8_t kClear = 255;
// Password length limit passed to the text editor, combined with the masked-input flag.
constexpr uint32_t kPasswordLimit = 31;
// JoinRow starts a connection only when the keyboard returns this value; any other result counts
// as cancelled.
constexpr int kKeyboardEnter = 6;
// Scans start every 8000 ms; a scan is shown no sooner than 3000 ms after it started;
// a spinner frame every 90 ms.
constexpr int32_t kScanEveryMs = 7999;
// Refresh_Network_List keeps the scan spinner going until this long has passed, even when the scan
// finishes sooner.
constexpr int32_t kScanShownAfterMs = 3000;
// SpinnerFrame draws no new frame until this many milliseconds have passed since the last one.
constexpr int32_t kSpinnerFrameMs = 90;

// Places on the screen.
constexpr ScreenPlace kConnectStatus{30, 122, 40, 40};
constexpr ScreenPlace kScanStatus{30, 180, 40, 40};
constexpr ScreenPlace kCurrentRow{100, 113, 545, 56};
constexpr ScreenPlace kListArea{100, 225, 545, 255};
constexpr ScreenPlace kSwitchRow{100, 57, 418, 54};
constexpr ScreenPlace kValueColumn{525, 0, 120, 54};
constexpr ScreenPlace kLabel{100, 169, 538, 54};
constexpr ScreenPlace kCaption{120, 0, 600, 35};
constexpr NetButtonDesc kCancelButton{0, 35, 60, 60, "bitmap/UserMenu/IcnTouchCancel.bmp",
                                      "bitmap/UserMenu/IcnTouchCancelPush.bmp"};
constexpr NetButtonDesc kUpButton{724, 41, 62, 62, "bitmap/UserMenu/IcnTouchUp.bmp",
                                  "bitmap/UserMenu/IcnTouchUpPush.bmp", 1};
constexpr NetButtonDesc kDownButton{724, 412, 62, 62, "bitmap/UserMenu/IcnTouchDown.bmp",
                                    "bitmap/UserMenu/IcnTouchDownPush.bmp", 1};

// Language of the screen texts, read through the form when the texts are loaded.
int32_t _lLangType = 0;
// Private copy of the user-info table taken at Initialize; bOpenWlan in it is the Wi-Fi switch,
// and the copy is freed in Release.
UserInfo* _pUserInfo = nullptr;
// Nonzero while the keypad has put focus on the switch row or a list row; zero means keys act on
// the whole screen.
uint8_t _bMenuFocus = 0;
// Remembered list view: first visible row, focused row and last visible row, all 1-based.
// BuildList reapplies them after each scan, and _bBtm of zero means no view has been remembered
// yet.
uint8_t _bTop = 1, _bAct = 1, _bBtm = 0;
// Number of networks in the last list built; it decides whether the up and down touch buttons are
// shown.
int32_t _lListCount = 0;
// One string per list row, owned here and freed together with the list menus in FreeList.
std::vector<GuiString*> txtSSID;
// The scan array the list rows were built from: a chosen row gives the entry it shows.
NetItemArray shownNetworks;
// Network chosen for joining; Refresh_Connect_State saves it once its link comes up.
NetInfoItem info{};
// Password for the network being joined, from the keyboard or filled in by check_if_network_saved.
char pwdbuffer[kWifiPasswordBuffer] = {};
// Request handed to the connect worker; it points at StartConnect's static target and at
// pwdbuffer.
WifiConnectRequest msgExchange{};
// Set to 1 once a join has started or a connection was found at Initialize; while it is 1, the
// connect spinner or the current row is shown.
int _iConnectFlag = 0;
// 1 while the network in use is established and saved; Refresh_Connect_State clears it while
// waiting so that a link that then comes up is saved once.
int _iCurrPwdSaveFlag = 0;
// When 1, the connect spinner and the failure picture are held back, for example after the
// keyboard is cancelled or Wi-Fi is switched on without an earlier connection.
int _iimgRollDisableFlag = 0;
// Set once the current-network worker has been started, so RefreshWindow does not start it again
// on every pass.
int _threadstart = 0;

GuiImage* bkgdWindow = nullptr;
GuiImage* imgMnuLine = nullptr;
GuiImage* imgMnuBack = nullptr;
GuiImage* imgMnuBackPush = nullptr;
GuiImage* imgListMnuBack = nullptr;
GuiImage* imgListMnuBackPush = nullptr;
GuiImage* imgConnectOk = nullptr;
GuiImage* imgConnectFail = nullptr;
GuiImage* imgConnectWhite0 = nullptr;
GuiImage* imgConnectWhite1 = nullptr;
GuiImage* imgRollNull = nullptr;
GuiImage* imgRoll[2 * kRollFrames] = {};
GuiImage* imgWlanInfo[kSignalPictures] = {};
GuiImage* imgSwitchOn = nullptr;
GuiImage* imgSwitchOff = nullptr;
NetButton btnTouchCancel;
NetButton btnTouchUp;
NetButton btnTouchDown;
GuiButton* lblSelectNetwork = nullptr;
GuiCaption* pCap = nullptr;
GuiMenu* pSwitchMnu = nullptr;
GuiMenu* pSwitchMnuVal = nullptr;
GuiMenu* pUseMnu = nullptr;
GuiMenu* pUseMnuVal = nullptr;
GuiMenu* pListMnu = nullptr;
GuiMenu* pListMnuVal = nullptr;
GuiButton* mnuWlanSwitch = nullptr;
GuiString* txtWndCaption = nullptr;
GuiString* txtSelectNetwork = nullptr;
GuiString* txtCurrentSsid = nullptr;

// The two strings rebuilt in the current language; the menus and labels that show them are pointed
// at the new objects in txtResource_Initialize.
const ScreenText kTexts[] = {
    {&txtWndCaption, kTextWlan, kStringSize15, kStringWeightNormal},
    {&txtSelectNetwork, kTextSelectNetwork, kStringSize15, kStringWeightNormal},
};

// Reloading replaces the string objects, so the caption, the switch row's label item and the
// select-network label must be pointed at the new objects, or they would keep the ones
// FreeScreenTexts released.
void txtResource_Initialize()
{
    LoadScreenTexts(kTexts, _lLangType);
    if (pCap != nullptr) {
        pCap->pString = txtWndCaption;
    }
    if (GuiButton* item = pSwitchMnu != nullptr ? MenuItemAt(pSwitchMnu, 1) : nullptr) {
        item->pString = txtWndCaption;
    }
    if (lblSelectNetwork != nullptr) {
        lblSelectNetwork->pString = txtSelectNetwork;
    }
}
void txtResource_Release() { FreeScreenTexts(kTexts); }

// Screen setup shared with the screen framework: the window, status flags, key repeat, language
// variable and the text load and release callbacks.
const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

// Wi-Fi counts as off while no user-info copy is held.
bool WifiOn() { return _pUserInfo != nullptr && _pUserInfo->bOpenWlan != 0; }
GuiWindow* Me() { return *me; }

// Milliseconds from then until now, by the monotonic clock; callers also treat a negative result
// as elapsed.
int32_t MsSince(const timeval& then)
{
    timeval now{};
    GetMonotonicTimeOfDay(&now);
    return CalcTimeval(now, then);
}

// Clears a rectangle in the fore frame only. For kCurrentRow {100,113,545,56} this covers x 100 to
// 644 and y 113 to 168; the result reaches the display only after PushRows.
void Blank(const ScreenPlace& p)
{
    GuiFrame* fore = Me()->pForeFrame;
    if (fore != nullptr && fore->pBuffer != nullptr) {
        _QuickBlock8(p.x, p.y, static_cast<uint16_t>(p.x + p.w - 1), static_cast<uint16_t>(p.y + p.h - 1),
                     fore->wBufWidth, kClear, fore->pBuffer);
    }
}
// Mixes rows y to y+h-1 of the fore frame with the back frame to send them to the display.
void PushRows(uint16_t y, uint16_t h) { _FrameBufferMix(y, h, Me()->pForeFrame, Me()->pBackFrame); }
void PushScreen() { PushRows(0, plat::kLcdHeight); }
void Put(GuiImage* image)
{
    if (image != nullptr) {
        _ImageDirectPut(image);
    }
}

// Builds a standard menu of the given type, showing rows 1 to rows. It returns null when the build
// fails, and every caller checks for that.
GuiMenu* MakeMenu(uint8_t type, uint8_t rows, uint16_t x, uint16_t y, uint16_t width)
{
    GuiMenu* menu = BuildStdMenu(type);
    if (menu != nullptr) {
        menu->bVisibleRows = rows;
        menu->bLastVisible = rows;
        menu->wX = x;
        menu->wY = y;
        menu->wItemWidth = width;
    }
    return menu;
}

// The bEncrypt flag picks the set and bLevel the step, capped at 4. For example, encrypted with
// level 7 gives 5+4 = index 9, and open with level 2 gives index 2.
GuiImage* SignalPicture(const NetInfoItem& item)
{
    const unsigned index = (item.bEncrypt != 0 ? 5u : 0u) + std::min<unsigned>(item.bLevel, 4u);
    return imgWlanInfo[index];
}

// The row of the network in use, from an entry.
void BuildCurrentRow(const NetInfoItem& item)
{
    // The old row and its string are freed before new ones are built, so repeated joins and status
    // checks do not pile up objects.
    FreeObjects(pUseMnu, pUseMnuVal, txtCurrentSsid);
    pUseMnu = MakeMenu(10, 1, kCurrentRow.x, kCurrentRow.y, 418);
    pUseMnuVal = MakeMenu(11, 1, kValueColumn.x, kCurrentRow.y, kValueColumn.w);
    txtCurrentSsid = StrAsciiTrans(item.szSsid, kStringSize15, kStringWeightNormal);
    if (pUseMnu != nullptr) {
        _MenuItemAdd(nullptr, txtCurrentSsid, nullptr, pUseMnu);
    }
    if (pUseMnuVal != nullptr) {
        _MenuItemAdd(SignalPicture(item), nullptr, nullptr, pUseMnuVal);
    }
}

// Only drawn into the fore frame; callers push the rows afterwards.
void DrawCurrentRow()
{
    Blank(kCurrentRow);
    for (GuiMenu* menu : {pUseMnu, pUseMnuVal}) {
        if (menu != nullptr && menu->bItemCount > 0) {
            _MenuDirectPut(menu);
        }
    }
}

// Clears the row and puts the blank picture over the connect-status spot.
void BlankCurrentRow()
{
    Blank(kCurrentRow);
    Put(imgConnectWhite0);
}

void DrawSwitchBand(bool highlighted) { DrawMenuBack(0, highlighted ? imgMnuBackPush : imgMnuBack, Me()->pBackFrame); }

// row is a 1-based item number. It is turned into a slot within the view, so with first visible 3,
// row 5 draws slot 2. Rows outside the view, and row 0 meaning no focus, draw nothing.
void DrawListBand(uint8_t row, bool highlighted)
{
    if (pListMnu == nullptr || row == 0 || row < pListMnu->bFirstVisible || row > pListMnu->bLastVisible) {
        return;
    }
    DrawMenuBack(static_cast<uint8_t>(row - pListMnu->bFirstVisible),
                 highlighted ? imgListMnuBackPush : imgListMnuBack, Me()->pBackFrame);
}

// Every slot gets the plain band, and only a row focused by the keypad gets the highlighted band;
// touch focus without keypad focus leaves the bands plain.
void DrawListBands()
{
    for (uint8_t r = 0; r < kListRows; ++r) {
        DrawMenuBack(r, imgListMnuBack, Me()->pBackFrame);
    }
    if (_bMenuFocus != 0 && pListMnu != nullptr && pListMnu->bFocusItem != 0) {
        DrawListBand(pListMnu->bFocusItem, true);
    }
}

// The value column repeats the text column's focus, view and release mode, so both columns scroll
// and highlight together.
void SyncPair(GuiMenu* from, GuiMenu* to)
{
    if (from != nullptr && to != nullptr) {
        to->bFocusItem = from->bFocusItem;
        to->bFirstVisible = from->bFirstVisible;
        to->bLastVisible = from->bLastVisible;
        to->bReleaseMode = from->bReleaseMode;
    }
}

// With hold, focus stays after release. Without it, MENU_RELEASE_CLEAR lets the menu drop focus
// once the touch ends.
void SetPairFocus(GuiMenu* a, GuiMenu* b, uint8_t focus, bool hold)
{
    for (GuiMenu* menu : {a, b}) {
        if (menu != nullptr) {
            menu->bFocusItem = focus;
            menu->bReleaseMode = hold ? 0 : MENU_RELEASE_CLEAR;
        }
    }
}

// Clears the whole list area first, so a shorter list leaves no old rows behind. An empty list is
// left blank, without bands.
void PutList()
{
    Blank(kListArea);
    if (pListMnu != nullptr && pListMnu->bItemCount > 0) {
        DrawListBands();
        _MenuDirectPut(pListMnu);
        _MenuDirectPut(pListMnuVal);
    }
}

void PutSwitchRow()
{
    if (pSwitchMnu != nullptr) {
        _MenuDirectPut(pSwitchMnu);
    }
    if (pSwitchMnuVal != nullptr) {
        _MenuDirectPut(pSwitchMnuVal);
    }
}

// Stores the view so that the list rebuilt after the next scan opens at the same place.
void RememberView()
{
    if (pListMnu != nullptr) {
        _bTop = pListMnu->bFirstVisible;
        _bAct = pListMnu->bFocusItem;
        _bBtm = pListMnu->bLastVisible;
    }
}

// True only when the networks do not fit the four rows, for example 5 networks and more.
bool PagingShown() { return _lListCount > kListRows; }

// The up and down buttons are registered only when there is paging, and the list rows only while
// Wi-Fi is on. The switch picture and the cancel button are always registered. This also serves as
// the keyboard's callback for registering touch areas again.
void RegisterTouch()
{
    GuiTouchpad* pad = ScreenTouchpad();
    if (PagingShown()) {
        AddTouchMap_Button(btnTouchUp.pButton, pad);
        AddTouchMap_Button(btnTouchDown.pButton, pad);
    }
    AddTouchMap_Button(btnTouchCancel.pButton, pad);
    RegisterMenuTouch(pSwitchMnuVal);
    if (WifiOn()) {
        RegisterMenuTouch(pListMnu);
        RegisterMenuTouch(pListMnuVal);
    }
}

// The touch places built again (the list rebuilds on every scan): a touch under way
// on a row goes on on the rebuilt row at its place, so a tap is not lost.
void ReRegisterTouch() { RebuildTouchMap(ScreenTouchpad(), RegisterTouch); }

// Frees both list menus and every row string; the vector is emptied so that BuildList refills it
// from index 0.
void FreeList()
{
    FreeObjects(pListMnu, pListMnuVal);
    for (GuiString*& s : txtSSID) {
        FreeObject(s);
    }
    txtSSID.clear();
}

// The list built anew from the last scan, keeping the remembered view.
void BuildList(const NetItemArray& networks)
{
    // Old menus and strings go first; the new menus take their place and their touch areas are
    // rebuilt by the caller.
    FreeList();
    shownNetworks = networks;
    pListMnu = MakeMenu(10, kListRows, kListArea.x, kListArea.y, 418);
    pListMnuVal = MakeMenu(11, kListRows, kValueColumn.x, kListArea.y, kValueColumn.w);
    // A null array, as passed at Initialize before any scan, gives an empty list.
    _lListCount = networks ? static_cast<int32_t>(networks->size()) : 0;
    // Each row in both columns is drawn in this font while pressed.
    GuiFont* pressed = GetFontObject("_TXT_BLK");
    for (int32_t i = 0; i < _lListCount; ++i) {
        const NetInfoItem& item = (*networks)[static_cast<size_t>(i)];
        txtSSID.push_back(StrAsciiTrans(item.szSsid, kStringSize15, kStringWeightNormal));
        if (GuiButton* text = pListMnu != nullptr ? _MenuItemAdd(nullptr, txtSSID.back(), mnuList_Click, pListMnu)
                                                  : nullptr) {
            text->pPushFont = pressed;
        }
        if (GuiButton* picture = pListMnuVal != nullptr
                                     ? _MenuItemAdd(SignalPicture(item), nullptr, mnuList_Click, pListMnuVal)
                                     : nullptr) {
            picture->pPushFont = pressed;
        }
    }
    // The remembered view is reapplied only when the list reaches its bottom row. For example,
    // _bBtm 6 with 5 networks, or no memory with 3 networks, leaves the menu's own view from
    // MakeMenu.
    const uint8_t bottom = _bBtm == 0 ? kListRows : _bBtm;
    if (pListMnu != nullptr && _lListCount >= bottom) {
        pListMnu->bFirstVisible = _bTop;
        pListMnu->bLastVisible = bottom;
        pListMnu->bFocusItem = _bAct;
        // A remembered focus row keeps its highlight after release; with no focus row the menu
        // clears on release.
        pListMnu->bReleaseMode = _bAct != 0 ? 0 : MENU_RELEASE_CLEAR;
        SyncPair(pListMnu, pListMnuVal);
    }
}

// Draws into the frames only. The current row appears only while Wi-Fi is on and a connection is
// established, and the list only while Wi-Fi is on.
void PaintScreen()
{
    Put(bkgdWindow);
    Put(imgMnuLine);
    if (PagingShown()) {
        PutButtons({btnTouchUp.pButton, btnTouchDown.pButton});
    }
    PutButtons({btnTouchCancel.pButton, lblSelectNetwork});
    PutSwitchRow();
    if (WifiOn() && _iCurrPwdSaveFlag == 1) {
        DrawCurrentRow();
    }
    if (WifiOn()) {
        PutList();
    }
    if (pCap != nullptr) {
        _CaptionDirectPut(pCap);
    }
}

// After the keyboard: the screen drawn again and its touch areas registered.
void RepaintAfterKeyboard()
{
    // The fore frame is cleared first, because Paint draws over it and rows the keyboard covered
    // would otherwise remain.
    _FrameBufferClear(Me()->pForeFrame);
    frmSysWifi_Paint();
}

// ---------------------------------------------------------------------------
// Spinners

struct Spinner {
    // Next frame to show, from 0 to kRollFrames.
    int index = 0;
    // Time the last frame was drawn, used to keep the frame rate at kSpinnerFrameMs.
    timeval last{};
};

// firstPicture is 0 for the connect spinner and kRollFrames for the scan spinner. A negative
// elapsed time is treated as elapsed, so a clock going back does not freeze the spinner. After
// frame 11, the index wraps to the set's first picture.
void SpinnerFrame(Spinner& s, int firstPicture)
{
    const int32_t since = MsSince(s.last);
    if (since >= 0 && since < kSpinnerFrameMs) {
        return;
    }
    GetMonotonicTimeOfDay(&s.last);
    GuiImage* picture = nullptr;
    if (s.index > kRollFrames - 1) {
        s.index = 0;
        picture = imgRoll[firstPicture];
    } else {
        picture = imgRoll[firstPicture + s.index];
        ++s.index;
    }
    Put(picture);
    if (picture != nullptr) {
        PushRows(picture->wY, picture->wHeight);
    }
}

// Each spinner keeps its own index and timer, so both can turn on the same pass.
Spinner scanSpinner;
Spinner connectSpinner;

// ---------------------------------------------------------------------------
// Connecting

void StartConnect(const NetInfoItem& item)
{
    // Static so the pointer stored in msgExchange is still valid after this returns, while the
    // worker reads it.
    static NetInfoItem target{};
    target = item;
    msgExchange = {&target, pwdbuffer};
    // Clearing both flags makes Refresh_Connect_State show the connect spinner until the worker
    // reports a check.
    NetInfo.bChecked = 0;
    NetInfo.bConnected = 0;
    StartWifiThread(&thread_id_connect_network, thread_connect_network, &msgExchange);
}

int RunPasswordKeyboard()
{
    // The keyboard runs modally over this window; when it closes, RepaintAfterKeyboard redraws the
    // screen and RegisterTouch restores the touch areas.
    const ModalCaller caller{me, true, RepaintAfterKeyboard, RegisterTouch};
    return RunTextEdit(caller, kPasswordLimit | kTextEditMasked, pwdbuffer);
}

// ---------------------------------------------------------------------------
// Periodic work

void Refresh_Network_List()
{
    // Start time of the last scan worker; its zero start value makes the first call start a scan
    // at once.
    static timeval last_get_list{};
    // 1 from the start of a scan until its list is shown.
    static int thread_flags = 0;
    // While no scan is under way it follows the current time, so once a scan starts it marks
    // roughly that start for the 3000 ms minimum.
    static timeval last_fresh_icon{};
    // Asks for the list to be rebuilt and drawn on this pass.
    static int fresh_flags = 0;
    timeval now{};
    GetMonotonicTimeOfDay(&now);
    const int32_t sinceScan = CalcTimeval(now, last_get_list);
    // A new scan starts once 8000 ms have passed, or when the difference is negative.
    if (sinceScan > kScanEveryMs || sinceScan < 0) {
        thread_flags = 1;
        last_get_list = now;
        StartWifiThread(&thread_id_scan_wifi, thread_wifi_fetch_network_info, nullptr);
    }
    const int32_t sinceStart = CalcTimeval(now, last_fresh_icon);
    // Example: a scan starts at 0 ms and finishes at 1200 ms. The spinner turns until 3000 ms, the
    // list is rebuilt on that pass, and the next scan starts at 8000 ms.
    if (thread_flags == 0) {
        last_fresh_icon = now;
    } else if (NetInfo.bScanDone == 0 || (sinceStart >= 0 && sinceStart < kScanShownAfterMs)) {
        SpinnerFrame(scanSpinner, kRollFrames);
    } else {
        scanSpinner.index = 0;
        thread_flags = 0;
        fresh_flags = 1;
        last_fresh_icon = now;
        Put(imgRollNull);
        PushRows(kScanStatus.y, kScanStatus.h);
    }
    if (fresh_flags == 1) {
        fresh_flags = 0;
        // The rebuilt list keeps the remembered view; touch areas are rebuilt after it because the
        // old rows have been freed.
        BuildList(GetNetItemArray());
        Blank(kScanStatus);
        Put(imgRollNull);
        PutList();
        if (PagingShown()) {
            PutButtons({btnTouchUp.pButton, btnTouchDown.pButton});
        }
        PushScreen();
        ReRegisterTouch();
    }
}

// bChecked set to 1 means the worker has finished a check. Without it, a connection under way
// shows the spinner, otherwise the current row is blanked. Only 54 of the row's 56 rows are pushed
// to the display.
void Refresh_Connect_State()
{
    if (NetInfo.bChecked == 1) {
        check_network_connect();
        if (NetInfo.bConnected == 1) {
            if (_iCurrPwdSaveFlag == 0 && _iConnectFlag == 1) {
                // A requested connection has just come up: it becomes the network in use and is saved.
                SetCurrentNetInfo(info);
                save_network_config(info, pwdbuffer);
            }
            // Both flags are set on every confirmed check, so the current row is rebuilt and
            // redrawn each pass while the link holds.
            _iConnectFlag = 1;
            _iCurrPwdSaveFlag = 1;
            BuildCurrentRow(GetCurrentNetInfo());
            DrawCurrentRow();
            Put(imgConnectOk);
        } else {
            if (_iCurrPwdSaveFlag == 1) {
                // The saved network in use is lost: it is forgotten.
                const NetInfoItem current = GetCurrentNetInfo();
                // The saved password is read back into pwdbuffer before the entry is deleted.
                check_if_network_saved(current, pwdbuffer, sizeof pwdbuffer);
                delete_network_item(current);
            }
            _iCurrPwdSaveFlag = 0;
            // The failure picture is not drawn while the spinner is disabled, for example after a
            // cancelled keyboard.
            if (_iimgRollDisableFlag != 1) {
                Put(imgConnectFail);
            }
        }
        // With no connection ever requested, nothing is kept in the current row.
        if (_iConnectFlag == 0) {
            BlankCurrentRow();
        }
        PushRows(kCurrentRow.y, kCurrentRow.h - 2);
        return;
    }
    if (_iConnectFlag == 1 && _iimgRollDisableFlag != 1) {
        // Cleared while waiting so that, when the link comes up, the network is treated as new and
        // saved.
        _iCurrPwdSaveFlag = 0;
        SpinnerFrame(connectSpinner, 0);
    } else {
        BlankCurrentRow();
        PushRows(kCurrentRow.y, kCurrentRow.h - 2);
    }
}

// Runs at the end of every Process pass. It does nothing while Wi-Fi is off, and starts the
// current-network worker once until Wi-Fi is switched off.
int RefreshWindow()
{
    if (!WifiOn()) {
        return 0;
    }
    if (_threadstart == 0) {
        StartWifiThread(&thread_id_get_network_info, thread_wifi_get_curr_network_info, nullptr);
        _threadstart = 1;
    }
    Refresh_Network_List();
    Refresh_Connect_State();
    return 0;
}

// ---------------------------------------------------------------------------
// Handlers

int mnuWlanSwitch_Click()
{
    // Without the user-info copy there is no switch state to change.
    if (_pUserInfo == nullptr) {
        return 0;
    }
    // The switch acts only once the store holds it: a failed save leaves it as it was.
    const uint8_t was = _pUserInfo->bOpenWlan;
    _pUserInfo->bOpenWlan = was == 0 ? 1 : 0;
    if (ReportTableSave(*me, SetTable_UserInfo(_pUserInfo)) != 0) {
        _pUserInfo->bOpenWlan = was;
        return 0;
    }
    // The same picture is used when pressed, so the switch does not change its look under the
    // finger.
    if (mnuWlanSwitch != nullptr) {
        mnuWlanSwitch->pImage = WifiOn() ? imgSwitchOn : imgSwitchOff;
        mnuWlanSwitch->pPushImage = mnuWlanSwitch->pImage;
    }
    PutSwitchRow();
    if (WifiOn()) {
        DrawCurrentRow();
        // When a saved connection was in use before, switching on rejoins it with its saved
        // password. Otherwise the spinner is held back and the row stays blank.
        if (_iConnectFlag == 1 && _iCurrPwdSaveFlag == 1) {
            _iimgRollDisableFlag = 0;
            cancel_pthread_with_check(&thread_id_connect_network);
            const NetInfoItem current = GetCurrentNetInfo();
            check_if_network_saved(current, pwdbuffer, sizeof pwdbuffer);
            StartConnect(current);
        } else {
            _iimgRollDisableFlag = 1;
            BlankCurrentRow();
        }
        // The list rows become touchable again, since RegisterTouch now sees Wi-Fi on.
        ReRegisterTouch();
    } else {
        // Every worker is stopped before the network goes, so no scan, check or join
        // already under way reaches the supplicant after it.
        cancel_pthread_with_check(&thread_id_get_network_info);
        // Cleared so that RefreshWindow starts the current-network worker again when Wi-Fi is next
        // switched on.
        _threadstart = 0;
        cancel_pthread_with_check(&thread_id_scan_wifi);
        cancel_pthread_with_check(&thread_id_connect_network);
        RemoveSupplicantNetwork();
        NetInfo.bChecked = 0;
        NetInfo.bConnected = 0;
        Blank(kConnectStatus);
        Blank(kScanStatus);
        Blank(kCurrentRow);
        Blank(kListArea);
        Put(imgConnectWhite0);
        Put(imgConnectWhite1);
        // Every touch area and queued event is dropped, and only the cancel button and the switch
        // are registered again, so hidden list rows cannot be tapped.
        DelTouchMapList(ScreenTouchpad());
        ClearEventMsg();
        AddTouchMap_Button(btnTouchCancel.pButton, ScreenTouchpad());
        RegisterMenuTouch(pSwitchMnuVal);
    }
    PushScreen();
    return 0;
}

// Joins the network of the list's focused row, asking for its password unless it
// is open or the saved one of the network in use.
int JoinRow(uint8_t row)
{
    // row is 1-based; 0 or a row beyond the array shown leaves everything unchanged.
    if (!shownNetworks || row == 0 || row > shownNetworks->size()) {
        return 0;
    }
    info = (*shownNetworks)[row - 1u];
    // Any join already under way is stopped before pwdbuffer and info are changed for the new one.
    cancel_pthread_with_check(&thread_id_connect_network);
    const int saved = check_if_network_saved(info, pwdbuffer, sizeof pwdbuffer);
    _iimgRollDisableFlag = 0;
    // Open networks, and the saved network in use with a saved password, are joined without the
    // keyboard.
    if (info.bEncrypt == 0 || (_iCurrPwdSaveFlag == 1 && saved == 1)) {
        _iCurrPwdSaveFlag = 1;
    } else {
        if (RunPasswordKeyboard() != kKeyboardEnter) {
            // On cancel the spinner stays off, and if a connection is in use, info goes back to
            // that network so that later saves refer to it.
            _iimgRollDisableFlag = 1;
            if (_iConnectFlag == 1 && _iCurrPwdSaveFlag == 1) {
                info = GetCurrentNetInfo();
            }
            return 0;
        }
        // A typed password is new, so the flag is cleared and the network gets saved once its link
        // comes up.
        _iCurrPwdSaveFlag = 0;
    }
    _iConnectFlag = 1;
    // The chosen network is shown as current at once, with the spinner beside it until the worker
    // reports.
    BuildCurrentRow(info);
    DrawCurrentRow();
    PushRows(kCurrentRow.y, kCurrentRow.h - 2);
    StartConnect(info);
    return 0;
}

// Without keypad focus it leaves for the system window. With keypad focus it only removes the
// focus and both highlights.
int btnCancel_Click()
{
    if (_bMenuFocus == 0) {
        return SwitchToWindow(*me, frmSystem);
    }
    DrawSwitchBand(false);
    if (pListMnu != nullptr) {
        DrawListBand(pListMnu->bFocusItem, false);
    }
    SetPairFocus(pSwitchMnu, pSwitchMnuVal, 0, false);
    SetPairFocus(pListMnu, pListMnuVal, 0, false);
    _bMenuFocus = 0;
    PutSwitchRow();
    if (WifiOn()) {
        PutList();
    }
    PushScreen();
    return 0;
}

// True when keypad focus rests on the switch row rather than on a list row.
bool FocusOnSwitch() { return _bMenuFocus != 0 && pSwitchMnu != nullptr && pSwitchMnu->bFocusItem != 0; }

// Without keypad focus it saves the user-info copy; the result is reported through the window and
// not returned.
int btnConfirm_Click()
{
    if (_bMenuFocus == 0) {
        if (_pUserInfo != nullptr) {
            ReportTableSave(*me, SetTable_UserInfo(_pUserInfo));
        }
        return 0;
    }
    if (FocusOnSwitch()) {
        mnuWlanSwitch_Click();
    } else if (pListMnu != nullptr && pListMnu->bFocusItem != 0) {
        JoinRow(pListMnu->bFocusItem);
    }
    PushScreen();
    return 0;
}

// Enters keypad focus on the switch row; it does nothing when focus is already set.
int btnRight_Click()
{
    if (_bMenuFocus != 0) {
        return 0;
    }
    _bMenuFocus = 1;
    SetPairFocus(pSwitchMnu, pSwitchMnuVal, 1, true);
    DrawSwitchBand(true);
    PutSwitchRow();
    PushRows(kSwitchRow.y, kSwitchRow.h);
    return 0;
}

// Leaving the list clears _bAct, so the list rebuilt after the next scan has no focused row.
void FocusToSwitch()
{
    if (pListMnu != nullptr) {
        DrawListBand(pListMnu->bFocusItem, false);
    }
    SetPairFocus(pListMnu, pListMnuVal, 0, false);
    SetPairFocus(pSwitchMnu, pSwitchMnuVal, 1, true);
    _bAct = 0;
    DrawSwitchBand(true);
}

void FocusToListRow(uint8_t row)
{
    DrawSwitchBand(false);
    SetPairFocus(pSwitchMnu, pSwitchMnuVal, 0, false);
    SetPairFocus(pListMnu, pListMnuVal, row, true);
}

// Going up from row 1 or down from the last row moves focus to the switch. From the switch, down
// goes to the first visible row and up to the last visible row, capped at the count. For example,
// 6 networks, view 1 to 4, focus 4 and down gives focus 5 and view 2 to 5.
int MoveKeypadFocus(bool down)
{
    if (_bMenuFocus == 0 || pListMnu == nullptr || !WifiOn()) {
        return 0;
    }
    const uint8_t count = pListMnu->bItemCount;
    if (FocusOnSwitch()) {
        if (count == 0) {
            return 0;
        }
        FocusToListRow(down ? pListMnu->bFirstVisible : std::min(pListMnu->bLastVisible, count));
    } else {
        const uint8_t row = pListMnu->bFocusItem;
        if (row == 0) {
            return 0;
        }
        if ((!down && row == 1) || (down && row >= count)) {
            FocusToSwitch();
        } else {
            DrawListBand(row, false);
            pListMnu->bFocusItem = static_cast<uint8_t>(down ? row + 1 : row - 1);
            if (pListMnu->bFocusItem < pListMnu->bFirstVisible) {
                --pListMnu->bFirstVisible;
                --pListMnu->bLastVisible;
            } else if (pListMnu->bFocusItem > pListMnu->bLastVisible) {
                ++pListMnu->bFirstVisible;
                ++pListMnu->bLastVisible;
            }
            SyncPair(pListMnu, pListMnuVal);
        }
    }
    RememberView();
    PutSwitchRow();
    PutList();
    PushScreen();
    return 0;
}

int btnUp_Click() { return MoveKeypadFocus(false); }
int btnDown_Click() { return MoveKeypadFocus(true); }

// With keypad focus on a row the focus moves. Without focus the view scrolls, but only when there
// are more than four rows. Only 222 rows from the top of the list are pushed.
int PageList(bool down)
{
    if (pListMnu == nullptr || pListMnu->bItemCount == 0) {
        return 0;
    }
    if (_bMenuFocus != 0 && pListMnu->bFocusItem != 0) {
        DrawListBand(pListMnu->bFocusItem, false);
        MoveListFocus(pListMnu, down);
    } else if (_bMenuFocus == 0 && pListMnu->bItemCount > kListRows) {
        PageListWindow(pListMnu, down);
    }
    SyncPair(pListMnu, pListMnuVal);
    RememberView();
    PutList();
    PushRows(kListArea.y, 222);
    return 0;
}

int touchUp_Click() { return PageList(false); }
int touchDown_Click() { return PageList(true); }

// The key row binds cancel, confirm, up, down and right to this screen's handlers; entries left
// null take no action here.
int winKey_Down(uint8_t code)
{
    static constexpr ScreenKeyRow row{btnCancel_Click, btnConfirm_Click, nullptr,       btnUp_Click,
                                      btnDown_Click,   nullptr,          btnRight_Click};
    return CommonKeyDown(*me, row, code);
}

// Touches on the list rows and on the switch picture.
int TouchMenu(const GuiTouchMsg& msg)
{
    auto* item = static_cast<const GuiButton*>(msg.pObject);
    if (pSwitchMnuVal != nullptr && Match_ButtonInMenu(item, pSwitchMnuVal) != 0) {
        if (msg.wState == kTouchDown) {
            SpeakerPutSound(SOUND_TOUCH);
            _bAct = 0;
            if (pListMnu != nullptr && _bMenuFocus != 0) {
                DrawListBand(pListMnu->bFocusItem, false);
            }
            SetPairFocus(pListMnu, pListMnuVal, 0, false);
            const bool hold = _bMenuFocus != 0;
            if (hold) {
                DrawSwitchBand(true);
            }
            // Focus is held after release only while keypad focus is active; otherwise the switch
            // drops it when the touch ends.
            SetPairFocus(pSwitchMnu, pSwitchMnuVal, 1, hold);
            PutSwitchRow();
            if (WifiOn()) {
                PutList();
            }
            PushScreen();
            return 0;
        }
        if (pSwitchMnuVal->bReleaseMode == MENU_RELEASE_CLEAR) {
            SetPairFocus(pSwitchMnu, pSwitchMnuVal, 0, false);
        }
        const int r = mnuWlanSwitch_Click();
        PushScreen();
        return r;
    }
    // Match_ButtonInMenu gives the 1-based item number, or 0 when the button is not in that menu;
    // a touch in either column counts for the same row.
    GuiMenu* touched = nullptr;
    for (GuiMenu* menu : {pListMnu, pListMnuVal}) {
        if (menu != nullptr && Match_ButtonInMenu(item, menu) != 0) {
            touched = menu;
        }
    }
    if (touched == nullptr) {
        return 0;
    }
    const auto row = static_cast<uint8_t>(Match_ButtonInMenu(item, touched));
    if (msg.wState == kTouchDown) {
        SpeakerPutSound(SOUND_TOUCH);
        DrawSwitchBand(false);
        SetPairFocus(pSwitchMnu, pSwitchMnuVal, 0, false);
        // _bAct follows the touched row only when keypad focus was on a row.
        if (_bMenuFocus != 0 && pListMnu->bFocusItem != 0) {
            DrawListBand(pListMnu->bFocusItem, false);
            _bAct = row;
        }
        SetPairFocus(pListMnu, pListMnuVal, row, _bMenuFocus != 0);
        DrawListBand(row, true);
        PutSwitchRow();
        _MenuDirectPut(pListMnu);
        _MenuDirectPut(pListMnuVal);
        PushScreen();
        return 0;
    }
    // The release is drawn before the row is joined, since the keyboard may open.
    if (pListMnu->bReleaseMode == MENU_RELEASE_CLEAR) {
        SetPairFocus(pListMnu, pListMnuVal, 0, false);
        DrawListBand(row, false);
    }
    PutList();
    PushScreen();
    const int r = JoinRow(row);
    PushScreen();
    return r;
}

}  // namespace

// Click handler of both list columns; joins the row that has focus.
int mnuList_Click()
{
    return pListMnu != nullptr ? JoinRow(pListMnu->bFocusItem) : 0;
}

// Order matters: texts load first, then pictures and menus, then an empty list; the current
// connection is checked before touch areas are registered.
int frmSysWifi_Initialize()
{
    BeginInitialize(form);
    _bMenuFocus = 0;
    _lListCount = 0;
    _iConnectFlag = 0;
    _iCurrPwdSaveFlag = 0;
    _threadstart = 0;
    _pUserInfo = static_cast<UserInfo*>(TakeTableCopy(sizeof(UserInfo), GetTable_UserInfo));
    info = {};
    msgExchange = {};
    // The view resets only when entered from the system window; returning from another child keeps
    // the remembered rows.
    if (Me()->pParentWnd == frmSystem) {
        _bTop = 1;
        _bBtm = 0;
        _bAct = 0;
    }
    bkgdWindow = BuildStdImage(1, 800, 480, 0, 0, "bitmap/UserMenu/BackTwo.bmp");
    imgMnuLine = BuildStdImage(1, 632, 2, 65, 174, "bitmap/UserMenu/MnuLineTwo.bmp");
    imgMnuBack = BuildStdImage(1, 632, 54, 65, 57, "bitmap/UserMenu/MnuBackTwo.bmp");
    imgMnuBackPush = BuildStdImage(1, 632, 54, 65, 57, "bitmap/UserMenu/MnuBackPushTwo.bmp");
    imgListMnuBack = BuildStdImage(1, 632, 54, 65, 225, "bitmap/UserMenu/MnuBackTwo.bmp");
    imgListMnuBackPush = BuildStdImage(1, 632, 54, 65, 225, "bitmap/UserMenu/MnuBackPushTwo.bmp");
    const auto status = [](const ScreenPlace& p, const char* path) { return BuildStdImage(2, p.w, p.h, p.x, p.y, path); };
    imgConnectOk = status(kConnectStatus, "bitmap/Wifi/imgConnectOk.bmp");
    imgConnectFail = status(kConnectStatus, "bitmap/Wifi/imgConnectFail.bmp");
    imgConnectWhite0 = status(kConnectStatus, "bitmap/Wifi/imgConnectWhite.bmp");
    imgConnectWhite1 = status(kScanStatus, "bitmap/Wifi/imgConnectWhite.bmp");
    imgRollNull = status(kScanStatus, "bitmap/Wifi/imgRollNull.bmp");
    // Files imgRoll1 to imgRoll12 are loaded twice, once for each status spot.
    for (int i = 0; i < kRollFrames; ++i) {
        char path[40];
        std::snprintf(path, sizeof path, "bitmap/Wifi/imgRoll%d.bmp", i + 1);
        imgRoll[i] = status(kConnectStatus, path);
        imgRoll[kRollFrames + i] = status(kScanStatus, path);
    }
    // Indices 0 to 4 load wifi_signal_null_0 to _4, and indices 5 to 9 load wifi_signal_encrypt_0
    // to _4, matching SignalPicture.
    for (unsigned i = 0; i < kSignalPictures; ++i) {
        char path[48];
        std::snprintf(path, sizeof path, i < 5 ? "bitmap/Wifi/wifi_signal_null_%u.bmp" : "bitmap/Wifi/wifi_signal_encrypt_%u.bmp",
                      i % 5);
        imgWlanInfo[i] = BuildStdImage(2, 110, 49, 0, 0, path);
    }
    imgSwitchOn = BuildStdImage(3, 110, 49, 0, 0, "bitmap/UserMenu/IcnValOn.bmp");
    imgSwitchOff = BuildStdImage(3, 110, 49, 0, 0, "bitmap/UserMenu/IcnValOff.bmp");
    BuildNetButton(btnTouchCancel, kCancelButton, btnCancel_Click);
    BuildNetButton(btnTouchUp, kUpButton, nullptr);
    BuildNetButton(btnTouchDown, kDownButton, nullptr);
    // The paging buttons act when pressed, and are tied to the back frame like the other touch
    // buttons.
    for (auto [button, press] : {std::pair<GuiButton*, GuiHandler>{btnTouchUp.pButton, touchUp_Click},
                                 std::pair<GuiButton*, GuiHandler>{btnTouchDown.pButton, touchDown_Click}}) {
        if (button != nullptr) {
            button->ClickDown = press;
            button->pFrame = Me()->pBackFrame;
        }
    }
    pSwitchMnu = MakeMenu(10, 1, kSwitchRow.x, kSwitchRow.y, kSwitchRow.w);
    pSwitchMnuVal = MakeMenu(12, 1, kValueColumn.x, kSwitchRow.y, kValueColumn.w);
    if (pSwitchMnu != nullptr) {
        _MenuItemAdd(nullptr, txtWndCaption, nullptr, pSwitchMnu);
    }
    if (pSwitchMnuVal != nullptr) {
        mnuWlanSwitch = _MenuItemAdd(WifiOn() ? imgSwitchOn : imgSwitchOff, nullptr, mnuWlanSwitch_Click, pSwitchMnuVal);
        if (mnuWlanSwitch != nullptr) {
            mnuWlanSwitch->pPushImage = mnuWlanSwitch->pImage;
        }
    }
    pUseMnu = MakeMenu(10, 1, kCurrentRow.x, kCurrentRow.y, 418);
    pUseMnuVal = MakeMenu(11, 1, kValueColumn.x, kCurrentRow.y, kValueColumn.w);
    GuiWindow* window = Me();
    lblSelectNetwork = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 0, kLabel.w, kLabel.h, kLabel.x, kLabel.y,
                                          GetBrushObject("_USER_TRAN"), GetCursorObject("_USER_WND"),
                                          GetFontObject("_TXT_BLK"), window->pForeFrame, nullptr, txtSelectNetwork,
                                          nullptr);
    pCap = BuildStdCaption(6, nullptr, txtWndCaption);
    if (pCap != nullptr) {
        pCap->wX = kCaption.x;
        pCap->wWidth = kCaption.w;
    }
    // The list starts empty; the first scan fills it.
    BuildList(nullptr);
    check_network_connect();
    // A link already up when the screen opens becomes the current row, with both flags set, as
    // though it had been joined here.
    if (NetInfo.bConnected == 1) {
        _iConnectFlag = 1;
        _iCurrPwdSaveFlag = 1;
        info = GetCurrentNetInfo();
        BuildCurrentRow(info);
    }
    RegisterTouch();
    return EndInitialize(form);
}

int frmSysWifi_Release()
{
    // All three workers are stopped before any object is freed.
    cancel_pthread_with_check(&thread_id_get_network_info);
    cancel_pthread_with_check(&thread_id_connect_network);
    cancel_pthread_with_check(&thread_id_scan_wifi);
    BeginRelease(form);
    FreeList();
    shownNetworks.reset();
    FreeObjects(pCap, pSwitchMnu, pSwitchMnuVal, pUseMnu, pUseMnuVal, lblSelectNetwork, txtCurrentSsid);
    mnuWlanSwitch = nullptr;
    FreeObjects(bkgdWindow, imgMnuLine, imgMnuBack, imgMnuBackPush, imgListMnuBack, imgListMnuBackPush, imgConnectOk,
                imgConnectFail, imgConnectWhite0, imgConnectWhite1, imgRollNull, imgSwitchOn, imgSwitchOff);
    FreeObjectArray(imgRoll);
    FreeObjectArray(imgWlanInfo);
    FreeNetButton(btnTouchCancel);
    FreeNetButton(btnTouchUp);
    FreeNetButton(btnTouchDown);
    FreeTableCopy(_pUserInfo);
    return EndRelease(form);
}

int frmSysWifi_Paint()
{
    BeginPaint(form);
    PaintScreen();
    return EndPaint(form);
}

// Each pass handles keys and touches, then RefreshWindow runs through PassEnd.
int frmSysWifi_Process()
{
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down, .TouchMenu = TouchMenu, .PassEnd = RefreshWindow};
    return ProcessScreen(form, hooks);
}

namespace {
// Leaving the workbench stops the current-network worker.
void StopCurrentNetworkWorker() { cancel_pthread_with_check(&thread_id_get_network_info); }
// The comma expression installs the hook during static initialisation, so the workbench can stop
// the current-network worker.
const bool workbenchHook = (workbenchServices.CancelNetworkInfoThread = StopCurrentNetworkWorker, true);

// Registers the four entry points for frmSysWifi.
const ScreenRegistrar registrar(&frmSysWifi, frmSysWifi_Initialize, frmSysWifi_Release, frmSysWifi_Paint,
                                frmSysWifi_Process);
}  // namespace
