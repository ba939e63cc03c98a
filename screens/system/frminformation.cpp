/*
 * Shows the machine information page: a label column and a right-aligned value column with the
 * serial number, software, FPGA and MCU versions, the IMEI when 4G is on, two arc counts and two
 * dates, inside the shared settings frame with its tabs. Initialize takes copies of the machine
 * and user tables, checks the MCU version, builds the rows and registers the touch targets; Paint
 * draws the frame and, when the MCU version is wrong, overlays a two-line warning; Release frees
 * all of it and clears the check. While the warning stands the page buttons do nothing.
 */
#include "screens/system/frminformation.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/appdevice.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guicursor.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "net/appLocationBaseService.h"
#include "screens/modelist.h"
#include "screens/screenwindows.h"
#include "screens/system/settingstabs.h"
#include "store/appMachineType.h"
#include "store/appparameter.h"
#include "store/paratables.h"
#include "store/sysrtc.h"

namespace {

GuiWindow** const me = &frmInformation;

constexpr size_t kMaxRows = 9;
constexpr uint16_t kValueX = 500, kValueWidth = 200;
constexpr uint8_t kAlignRight = 1;
constexpr size_t kModuleTextBuffer = 64;
constexpr size_t kMcuVersionChars = 4;
constexpr size_t kImeiChars = 15;
constexpr size_t kDateChars = 10;   // "YYYY-MM-DD" of a clock value

// The MCU version the module must report (or none received yet).
constexpr const char* kExpectedMcuVersion = "0.65";

// The MCU warning: two bold lines on black boxes, then the rows under them pushed.
struct WarningLine {
    uint16_t wPenY, wBoxY0, wBoxY1;
    const char* text;
};
constexpr uint16_t kWarningPenX = 70, kWarningBoxX0 = 50, kWarningBoxX1 = 700;
constexpr WarningLine kWarning[2] = {
    {320, 281, 331, "                   MCU Version Is Error! "},
    {360, 331, 381, "Please Remove Battery Once Then Update Software Again!"},
};
// The 110 rows from 281 down cover both warning boxes (281 to 381) and are pushed from the fore
// frame after drawing.
constexpr uint16_t kWarningPushFirst = 281, kWarningPushRows = 110;
constexpr uint8_t kWarningBoxColour = 0;

int32_t _lLangType = 0;
MachinePar* _pMachineTab = nullptr;
MachinePar* _pSysTab = nullptr;
UserInfo* _pUserInfoTab = nullptr;
// 1 when the module reported the expected MCU version or none at all; gates the warning and the
// page buttons.
int mcuVersionIsOK = 0;
TwoColumnLayout layout{};
std::array<GuiString*, kMaxRows> txtLabel{};
std::array<GuiString*, kMaxRows> txtValue{};
GuiImage* icnTouchUp = nullptr;
GuiImage* icnTouchUpPush = nullptr;
GuiImage* icnTouchDown = nullptr;
GuiImage* icnTouchDownPush = nullptr;

void txtResource_Initialize() {}
void txtResource_Release() {}

const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

GuiString* Ascii(const std::string& text) { return StrAsciiTrans(text.c_str(), kStringSize15, kStringWeightNormal); }

// The date part of a machine-table date word.
GuiString* DateValue(int32_t word)
{
    // Keeps the first 10 characters of the clock text, fewer if it is shorter; a null clock gives
    // an empty value.
    GuiString* clock = TransClockValue(static_cast<uint32_t>(word));
    std::string date;
    if (clock != nullptr && clock->pText != nullptr) {
        for (size_t i = 0; i < kDateChars && i < clock->wLength; ++i) {
            date.push_back(static_cast<char>(clock->pText[i]));
        }
    }
    DeleteStringDirect(clock);
    return Ascii(date);
}

// The getter fills a zeroed 64-byte buffer; the text is cut at its first NUL or at `chars`, e.g.
// chars 4 keeps four characters of a longer reply.
std::string ModuleText(int (*getter)(char*), size_t chars)
{
    char buffer[kModuleTextBuffer] = {};
    getter(buffer);
    return std::string(buffer, strnlen(buffer, chars));
}

// Label and value of every row in order; the IMEI row only with the 4G switch on.
void BuildRows(size_t& count)
{
    // Needs both table copies; kMaxRows (9) holds the eight fixed rows plus the IMEI row.
    const MachinePar& m = *_pMachineTab;
    const UserInfo& u = *_pUserInfoTab;
    count = 0;
    auto add = [&count](GuiString* label, GuiString* value) {
        txtLabel[count] = label;
        txtValue[count] = value;
        ++count;
    };
    auto text = [](int32_t number) {
        return GetTextResource(number, kStringSize15, kStringWeightNormal, _lLangType);
    };
    char serial[32];
    // Three digits of the short serial field then eight of the long one, both zero-padded after
    // BcdToInt, e.g. 12 and 345 give 01200000345.
    std::snprintf(serial, sizeof serial, "%03u%08u", BcdToInt(m.wMachSerNum), BcdToInt(static_cast<uint32_t>(m.lMachSerNum)));
    add(text(208), Ascii(serial));
    add(text(211), Ascii(getAppVersion()));
    add(Ascii("FPGA"), TransDecimalValue(GetVerFPGA(), 2));
    add(Ascii("MCU"), Ascii(ModuleText(locationBaseServiceGetMcuVersion, kMcuVersionChars)));
    if (m.bOpen4G != 0) {
        add(Ascii("IMEI"), Ascii(ModuleText(locationBaseServiceGetIMEI, kImeiChars)));
    }
    add(text(212), TransNumberValue(u.lTotalArcCount, 0));
    add(text(213), TransNumberValue(u.lElecArcCount, 0));
    add(text(187), DateValue(m.lMaintainDateLast));
    add(text(23), DateValue(m.lLeaveFactoryDate));
}

void DrawMcuWarning()
{
    GuiWindow* w = *me;
    // Draws nothing without a window or fore frame; the black boxes are filled only on an 8-bit
    // buffer, while the text is drawn either way.
    if (w == nullptr || w->pForeFrame == nullptr) {
        return;
    }
    GuiFrame* fore = w->pForeFrame;
    for (const WarningLine& line : kWarning) {
        if (w->pCursor != nullptr) {
            w->pCursor->wPenX = kWarningPenX;
            w->pCursor->wPenY = line.wPenY;
        }
        if (fore->pBuffer != nullptr && fore->bDepth == 8) {
            _QuickBlock8(kWarningBoxX0, line.wBoxY0, kWarningBoxX1, line.wBoxY1, fore->wBufWidth, kWarningBoxColour,
                         fore->pBuffer);
        }
        GuiString* text = StrAsciiTrans(line.text, kStringSize15, kStringWeightBold);
        if (text != nullptr && w->pCursor != nullptr) {
            _StringDirectPut(text, w->pCursor, GetFontObject("_TXT_WHT"), fore);
        }
        DeleteStringDirect(text);
    }
    _FrameBufferMixFore(kWarningPushFirst, kWarningPushRows, fore);
}

// The page buttons: inert while the MCU warning stands.
int PageRows(bool down)
{
    if (mcuVersionIsOK == 0 || layout.pMnu == nullptr) {
        return 0;
    }
    // Paging happens only when the rows exceed the visible rows; focus is then cleared and the
    // value column follows the label column, and the list is pushed in either case.
    if (layout.pMnu->bItemCount > layout.pMnu->bVisibleRows) {
        PageListWindow(layout.pMnu, down);
        layout.pMnu->bFocusItem = 0;
        SyncValueColumn(layout);
        _MenuDirectPut(layout.pMnu);
        _MenuDirectPut(layout.pMnuVal);
    }
    PushSettingsList(*me);
    return 0;
}
int touchUp_Click() { return PageRows(false); }
int touchDown_Click() { return PageRows(true); }

int touchCancel_Click() { return SwitchToWindow(*me, frmRootmenu); }
int btnCancel_Click() { return SwitchToWindow(*me, frmRootmenu); }
int btnConfirm_Click() { return _MenuEventClick(layout.pMnuRoot); }
int btnUp_Click() { return TwoColumnKeyUp(layout); }
int btnDown_Click() { return TwoColumnKeyDown(layout); }

int winKey_Down(uint8_t code)
{
    // btnCancel_Click fills two key slots; the last two are left unset.
    static constexpr ScreenKeyRow row{btnCancel_Click, btnConfirm_Click, btnCancel_Click, btnUp_Click,
                                      btnDown_Click,   nullptr,          nullptr};
    return CommonKeyDown(*me, row, code);
}

int TouchButton(const GuiTouchMsg& msg)
{
    auto* button = static_cast<GuiButton*>(msg.pObject);
    // The page buttons get the held-arrow handling; every other button the standard one with the
    // Cancel push image.
    if (button != nullptr && (button == layout.btnTouchUp || button == layout.btnTouchDown)) {
        return HeldArrowTouch(button, msg, *me);
    }
    return StandardTouchButton(msg, *me, layout.imgCancelPush);
}

int TouchMenu(const GuiTouchMsg& msg) { return TwoColumnTouchMenu(layout, msg); }

void FreeRows()
{
    for (size_t i = 0; i < kMaxRows; ++i) {
        FreeObject(txtLabel[i]);
        FreeObject(txtValue[i]);
    }
}

}  // namespace

int frmInformation_Initialize()
{
    if (*me == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    _pMachineTab = static_cast<MachinePar*>(TakeTableCopy(sizeof(MachinePar), GetTable_MachinePar));
    _pSysTab = static_cast<MachinePar*>(TakeTableCopy(sizeof(MachinePar), GetTable_MachinePar));
    _pUserInfoTab = static_cast<UserInfo*>(TakeTableCopy(sizeof(UserInfo), GetTable_UserInfo));
    const std::string mcu = ModuleText(locationBaseServiceGetMcuVersion, kMcuVersionChars);
    // An empty reply counts as OK, so a module that has not reported yet shows no warning.
    mcuVersionIsOK = mcu.empty() || mcu == kExpectedMcuVersion ? 1 : 0;
    const SettingsFrameDesc desc{kTextInformation, kSettingsTabs, kTabInformation, kTabInformation, true,
                                 touchCancel_Click, 11};
    BuildSettingsFrame(layout, desc, me, _pSysTab, _lLangType);
    // Any missing copy or value column undoes the frame and every copy and refuses the page, so
    // BuildRows never sees a null table.
    if (_pMachineTab == nullptr || _pSysTab == nullptr || _pUserInfoTab == nullptr || layout.pMnuVal == nullptr) {
        ReleaseSettingsFrame(layout);
        FreeTableCopy(_pMachineTab);
        FreeTableCopy(_pSysTab);
        FreeTableCopy(_pUserInfoTab);
        return RefuseInitialize(form);
    }
    // The value column moves to x 500, 200 wide and right-aligned.
    layout.pMnuVal->wX = kValueX;
    layout.pMnuVal->wItemWidth = kValueWidth;
    layout.pMnuVal->bItemAlign = kAlignRight;
    size_t count = 0;
    BuildRows(count);
    for (size_t i = 0; i < count; ++i) {
        _MenuItemAdd(nullptr, txtLabel[i], nullptr, layout.pMnu);
        _MenuItemAdd(nullptr, txtValue[i], nullptr, layout.pMnuVal);
    }
    // The page buttons exist only when the rows do not all fit.
    if (layout.pMnu->bItemCount > layout.pMnu->bVisibleRows) {
        layout.btnTouchUp = MakeTouchArrow(*me, icnTouchUp, icnTouchUpPush, false, touchUp_Click);
        layout.btnTouchDown = MakeTouchArrow(*me, icnTouchDown, icnTouchDownPush, true, touchDown_Click);
    }
    // Only the Cancel corner, the page buttons and the tabs answer touches.
    layout.bMenuCount = std::min(layout.pMnu->bItemCount, layout.pMnu->bVisibleRows);
    GuiTouchpad* pad = ScreenTouchpad();
    if (layout.btnTouchCancel != nullptr) {
        AddTouchMap_ButtonEx(layout.btnTouchCancel, kTouchIdCancel, pad);
    }
    for (GuiButton* arrow : {layout.btnTouchUp, layout.btnTouchDown}) {
        if (arrow != nullptr) {
            AddTouchMap_ButtonEx(arrow, 0, pad);
        }
    }
    RegisterMenuTouch(layout.pMnuRoot);
    return EndInitialize(form);
}

int frmInformation_Release()
{
    BeginRelease(form);
    ReleaseSettingsFrame(layout);
    FreeObjects(icnTouchUp, icnTouchUpPush, icnTouchDown, icnTouchDownPush);
    FreeRows();
    FreeTableCopy(_pMachineTab);
    FreeTableCopy(_pSysTab);
    FreeTableCopy(_pUserInfoTab);
    // Reset here; Initialize sets it again from a fresh check.
    mcuVersionIsOK = 0;
    return EndRelease(form);
}

int frmInformation_Paint()
{
    BeginPaint(form);
    PaintTwoColumn(layout);
    // The warning is drawn over the rows after the normal paint.
    if (mcuVersionIsOK == 0) {
        DrawMcuWarning();
    }
    return EndPaint(form);
}

int frmInformation_Process()
{
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down,
                                       .TouchButton = TouchButton,
                                       .TouchMenu = TouchMenu,
                                       .ppCancelPush = &layout.imgCancelPush};
    return ProcessScreen(form, hooks);
}

namespace {
// Registers the four screen functions for frmInformation during static initialization.
const ScreenRegistrar registrar(&frmInformation, frmInformation_Initialize, frmInformation_Release,
                                frmInformation_Paint, frmInformation_Process);
}  // namespace
