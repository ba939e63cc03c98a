#include "screens/system/frmsystem.h"

#include <cstddef>
#include <cstring>

#include "core/appdevice.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "net/appLocationBaseService.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "screens/modelist.h"
#include "screens/screenwindows.h"
#include "screens/system/settingstabs.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

GuiWindow** const me = &frmSystem;

// Rows whose touch band shows while the tabs hold the keys: from row 9 on.
constexpr uint8_t kBandRowOnTabs = 9;

enum class Look : uint8_t { OnOff, Unit, Monitor, None };

// One row of the list: the text number of its name, the switch field (offset and
// width in the machine table), the value picture kind and the procedures of the
// value and name columns. A row whose click puts the switch on a device at once
// names how the device is told a table's switch: at the click the tab's, after a
// failed save the stored one.
struct SystemRow {
    int32_t lText;
    size_t offset;
    uint8_t width;
    Look look;
    GuiHandler ValueClick;
    GuiHandler NameClick;
    bool bAction;   // drawn in "_TXT_ACT"
    void (*Send)(const MachinePar& machine);
};

int mnuBuzzer_Click();
int mnuUnit_Click();
int mnuAutoHeat_Click();
int mnuAutoSave_Click();
int mnuMonitor_Click();
int mnuDustCheck_Click();
int mnuArcCalibration_Click();
int mnuPassword_Click();
int mnuZoomMode_Click();
int mnuTouch_Click();
int mnuCalendarSyncSwitch_Click();
int mnuGPSSwitch_Click();
int mnu4GSwitch_Click();
int mnu4GSettingClick();
int mnuFormat_CLick();
int mnuUpdate_Click();
void SendPasswordLock(const MachinePar& machine);
void SendTouch(const MachinePar& machine);
void SendGps(const MachinePar& machine);
void SendNetwork(const MachinePar& machine);

#define FIELD(name) offsetof(MachinePar, name), static_cast<uint8_t>(sizeof(MachinePar::name))
// The buzzer takes its switch after the save and the monitor side stores itself: neither
// is told at the click.
constexpr SystemRow kRows[] = {
    {133, FIELD(lOpenBuzzer), Look::OnOff, mnuBuzzer_Click, nullptr, false, nullptr},
    {134, FIELD(lTempUnit), Look::Unit, mnuUnit_Click, nullptr, false, nullptr},
    {135, FIELD(lOpenAutoHeat), Look::OnOff, mnuAutoHeat_Click, nullptr, false, nullptr},
    {462, FIELD(bOpenAutoSave), Look::OnOff, mnuAutoSave_Click, nullptr, false, nullptr},
    {137, FIELD(lMonitorPosition), Look::Monitor, mnuMonitor_Click, nullptr, false, nullptr},
    {141, FIELD(lOpenDustCheck), Look::OnOff, mnuDustCheck_Click, nullptr, false, nullptr},
    {24, FIELD(lOpenArcCalibration), Look::OnOff, mnuArcCalibration_Click, nullptr, false, nullptr},
    {142, FIELD(lOpenPasswordLock), Look::OnOff, mnuPassword_Click, nullptr, false, SendPasswordLock},
    {434, FIELD(bOpenZoomMode), Look::OnOff, mnuZoomMode_Click, nullptr, false, nullptr},
    {436, FIELD(bOpenTouch), Look::OnOff, mnuTouch_Click, nullptr, false, SendTouch},
    {560, FIELD(bOpenCalendarSync), Look::OnOff, mnuCalendarSyncSwitch_Click, nullptr, false, nullptr},
    {561, FIELD(bOpenGPS), Look::OnOff, mnuGPSSwitch_Click, nullptr, false, SendGps},
    {562, FIELD(bOpen4G), Look::OnOff, mnu4GSwitch_Click, nullptr, false, SendNetwork},
    {563, 0, 0, Look::None, mnu4GSettingClick, mnu4GSettingClick, false, nullptr},
    {459, 0, 0, Look::None, mnuFormat_CLick, mnuFormat_CLick, true, nullptr},
    {189, 0, 0, Look::None, mnuUpdate_Click, mnuUpdate_Click, true, nullptr},
};
#undef FIELD
constexpr size_t kRowCount = std::size(kRows);

int32_t _lLangType = 0;
MachinePar* _pSysTab = nullptr;
TwoColumnLayout layout{};
GuiString* txtRow[kRowCount] = {};
GuiButton* mnuValue[kRowCount] = {};
GuiImage* imgValOn = nullptr;
GuiImage* imgValOff = nullptr;
GuiImage* imgUnitC = nullptr;
GuiImage* imgUnitF = nullptr;
GuiImage* imgPositionFront = nullptr;
GuiImage* imgPositionRear = nullptr;
GuiImage* icnTouchUp = nullptr;
GuiImage* icnTouchUpPush = nullptr;
GuiImage* icnTouchDown = nullptr;
GuiImage* icnTouchDownPush = nullptr;

void txtResource_Initialize()
{
    for (size_t i = 0; i < kRowCount; ++i) {
        txtRow[i] = GetTextResource(kRows[i].lText, kStringSize15, kStringWeightNormal, _lLangType);
    }
}

void txtResource_Release() { FreeObjectArray(txtRow); }

const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

// ---------------------------------------------------------------------------
// Switch fields in their own width

uint32_t FieldValue(const MachinePar& table, size_t row)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&table) + kRows[row].offset;
    switch (kRows[row].width) {
    case 1: return bytes[0];
    case 2: { uint16_t v; std::memcpy(&v, bytes, 2); return v; }
    default: { uint32_t v; std::memcpy(&v, bytes, 4); return v; }
    }
}

void SetFieldValue(size_t row, uint32_t value)
{
    auto* bytes = reinterpret_cast<uint8_t*>(_pSysTab) + kRows[row].offset;
    switch (kRows[row].width) {
    case 1: bytes[0] = static_cast<uint8_t>(value); break;
    case 2: { const auto v = static_cast<uint16_t>(value); std::memcpy(bytes, &v, 2); break; }
    default: std::memcpy(bytes, &value, 4); break;
    }
}

GuiImage* ValuePicture(size_t row)
{
    const bool set = FieldValue(*_pSysTab, row) != 0;
    switch (kRows[row].look) {
    case Look::OnOff: return set ? imgValOn : imgValOff;
    case Look::Unit: return set ? imgUnitF : imgUnitC;
    // The rear orientation (1) shows the Front picture and the front (0) the Rear one.
    case Look::Monitor: return set ? imgPositionFront : imgPositionRear;
    case Look::None: break;
    }
    return nullptr;
}

void ShowValue(size_t row)
{
    if (GuiButton* item = mnuValue[row]; item != nullptr) {
        item->pImage = ValuePicture(row);
        item->pPushImage = item->pImage;
    }
}

// Any non-zero value counts as on and becomes 0; 0 becomes 1. The new value.
uint32_t ToggleRow(size_t row)
{
    if (_pSysTab == nullptr) {
        return 0;
    }
    const uint32_t value = FieldValue(*_pSysTab, row) == 0 ? 1 : 0;
    SetFieldValue(row, value);
    ShowValue(row);
    return value;
}

void RedrawValueColumn();

// A save that fails is told, and the rows go back to what the store holds; a device
// that took a row's switch at the click is told the stored one when the two differ.
bool SaveSysTab()
{
    if (_pSysTab == nullptr || ReportTableSave(*me, SetTable_MachinePar(_pSysTab)) == 0) {
        return true;
    }
    const MachinePar shown = *_pSysTab;
    if (GetTable_MachinePar(_pSysTab) == 0) {
        for (size_t row = 0; row < kRowCount; ++row) {
            if (kRows[row].Send != nullptr && FieldValue(shown, row) != FieldValue(*_pSysTab, row)) {
                kRows[row].Send(*_pSysTab);
            }
        }
    }
    for (size_t row = 0; row < kRowCount; ++row) {
        ShowValue(row);
    }
    RedrawValueColumn();
    return false;
}

void RedrawValueColumn()
{
    if (layout.pMnuVal != nullptr) {
        _MenuDirectPut(layout.pMnuVal);
    }
    PushSettingsList(*me);
}

enum RowIndex : size_t {
    kRowBuzzer, kRowUnit, kRowAutoHeat, kRowAutoSave, kRowMonitor, kRowDustCheck, kRowArcCalibration,
    kRowPassword, kRowZoom, kRowTouch, kRowCalendarSync, kRowGps, kRowNetwork,
};

// The device of the row takes the row's switch as the tab holds it.
void SendRow(size_t row)
{
    if (_pSysTab != nullptr) {
        kRows[row].Send(*_pSysTab);
    }
}

void SendBuzzer(const MachinePar& machine)
{
    int32_t value = machine.lOpenBuzzer != 0 ? 1 : 0;
    plat::dev_ioctl(GetDeviceFd(PLAT_DEV_MSC), plat::PLAT_MISC_BUZZER, &value);
}

// The misc unit takes the switch as the store holds it after the save.
int mnuBuzzer_Click()
{
    ToggleRow(kRowBuzzer);
    SaveSysTab();
    ApplyStoredSetting(GetTable_MachinePar, SendBuzzer);
    return 0;
}

int mnuUnit_Click()
{
    const uint32_t unit = ToggleRow(kRowUnit);
    ShowEnvironmentParameterEx(STATUS_ENVIRONMENT, *me, static_cast<uint8_t>(unit));
    return 0;
}

int mnuAutoHeat_Click()
{
    ToggleRow(kRowAutoHeat);
    SaveSysTab();
    return 0;
}

int mnuAutoSave_Click()
{
    ToggleRow(kRowAutoSave);
    SaveSysTab();
    return 0;
}

// The orientation functions turn picture, keys and press motors and store it
// themselves; a side the store has not kept turns back, and the row shows it.
int mnuMonitor_Click()
{
    MachinePar stored{};
    if (!TurnLcd(*me, ToggleRow(kRowMonitor) == 0) && GetTable_MachinePar(&stored) == 0) {
        SetFieldValue(kRowMonitor, static_cast<uint32_t>(stored.lMonitorPosition));
        ShowValue(kRowMonitor);
        RedrawValueColumn();
    }
    return 0;
}

int mnuDustCheck_Click()
{
    ToggleRow(kRowDustCheck);
    return 0;
}

int mnuArcCalibration_Click()
{
    ToggleRow(kRowArcCalibration);
    SaveSysTab();
    return 0;
}

// The link keeps the power-on password switch: every later save of the machine table
// takes it from there.
void SendPasswordLock(const MachinePar& machine) { locationBaseServiceSetPasswordLock(machine.lOpenPasswordLock); }

int mnuPassword_Click()
{
    ToggleRow(kRowPassword);
    SendRow(kRowPassword);
    return 0;
}

int mnuZoomMode_Click()
{
    ToggleRow(kRowZoom);
    return 0;
}

// With the panel off the touch reader posts nothing, and touches not yet taken are dropped.
void SendTouch(const MachinePar& machine)
{
    if (machine.bOpenTouch != 0) {
        touch_thread_unlock();
    } else {
        touch_thread_lock();
        ClearEventMsg();
    }
}

int mnuTouch_Click()
{
    ToggleRow(kRowTouch);
    RedrawValueColumn();
    SendRow(kRowTouch);
    return 0;
}

int mnuCalendarSyncSwitch_Click()
{
    const uint32_t on = ToggleRow(kRowCalendarSync);
    RedrawValueColumn();
    SaveSysTab();
    if (on == 1) {
        locationBaseServiceSendQueryCalendar();
    }
    return 0;
}

void SendGps(const MachinePar& machine) { locationBaseServiceSendGpsOnOff(machine.bOpenGPS != 0 ? 1 : 0); }

// The link keeps the 4G switch and the module takes it.
void SendNetwork(const MachinePar& machine)
{
    const int on = machine.bOpen4G != 0 ? 1 : 0;
    locationBaseServiceSetOnOff(on);
    locationBaseServiceSendOnOff(on);
}

// The module takes the switch at once; a failed save sets it back to what the store holds.
int mnuGPSSwitch_Click()
{
    ToggleRow(kRowGps);
    RedrawValueColumn();
    SendRow(kRowGps);
    SaveSysTab();
    return 0;
}

int mnu4GSwitch_Click()
{
    ToggleRow(kRowNetwork);
    RedrawValueColumn();
    SendRow(kRowNetwork);
    SaveSysTab();
    return 0;
}

int mnu4GSettingClick() { return SwitchToWindow(*me, frmSystem4GSetting); }
int mnuFormat_CLick() { return SwitchToWindowArg(*me, frmSysPassword, kPasswordModeFormat); }
int mnuUpdate_Click() { return SwitchToWindow(*me, frmMaintUpdate); }

// Handlers kept for screens that no row offers.
[[maybe_unused]] int mnuWifi_Click() { return SwitchToWindow(*me, frmSysWifi); }
[[maybe_unused]] int mnuBind_Click() { return SwitchToWindow(*me, frmSysBind); }
[[maybe_unused]] int mnu4GBind_Click() { return SwitchToWindow(*me, frmSys4GBind); }
[[maybe_unused]] int mnuArcCompensation_Click() { return SwitchToWindow(*me, frmFactArcCompensation); }

int touchCancel_Click() { return SwitchToWindow(*me, frmRootmenu); }

// The scroll buttons: a step of the focus while the keys are on the list; otherwise a
// page, after which the page's first row is the focused row of both columns.
int ScrollList(bool down)
{
    const int r = TwoColumnArrow(layout, down);
    if (layout._bMenuFocus == 0 && layout.pMnu != nullptr) {
        layout.pMnu->bFocusItem = layout.pMnu->bFirstVisible;
        SyncValueColumn(layout);
        _MenuDirectPut(layout.pMnu);
        _MenuDirectPut(layout.pMnuVal);
        PushSettingsList(*me);
    }
    return r;
}
int touchUp_Click() { return ScrollList(false); }
int touchDown_Click() { return ScrollList(true); }

int btnCancel_Click() { return TwoColumnKeyCancel(layout, frmRootmenu); }
int btnUp_Click() { return TwoColumnKeyUp(layout); }
int btnDown_Click() { return TwoColumnKeyDown(layout); }
int btnRight_Click() { return TwoColumnKeyRight(layout); }

int btnConfirm_Click()
{
    if (layout._bMenuFocus == 0) {
        return TwoColumnKeyConfirm(layout);
    }
    const int r = _MenuEventClick(layout.pMnuVal);
    if (layout.pMnuVal != nullptr) {
        _MenuDirectPut(layout.pMnuVal);
    }
    PushSettingsList(*me);
    return r;
}

int winKey_Down(uint8_t code)
{
    static constexpr ScreenKeyRow row{btnCancel_Click, btnConfirm_Click, nullptr,       btnUp_Click,
                                      btnDown_Click,   nullptr,          btnRight_Click};
    return CommonKeyDown(*me, row, code);
}

int TouchMenu(const GuiTouchMsg& msg) { return TwoColumnValueTouch(layout, msg, kBandRowOnTabs); }

int TouchButton(const GuiTouchMsg& msg)
{
    auto* button = static_cast<GuiButton*>(msg.pObject);
    if (button != nullptr && (button == layout.btnTouchUp || button == layout.btnTouchDown)) {
        return HeldArrowTouch(button, msg, *me);
    }
    return StandardTouchButton(msg, *me, layout.imgCancelPush);
}

void FreePictures()
{
    FreeObjects(imgValOn, imgValOff, imgUnitC, imgUnitF, imgPositionFront, imgPositionRear, icnTouchUp,
                icnTouchUpPush, icnTouchDown, icnTouchDownPush);
}

}  // namespace

int frmSystem_Initialize()
{
    if (*me == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    // The stored power-on password switch follows the link's.
    // A page that already agrees is not written again.
    if (auto* copy = static_cast<MachinePar*>(TakeTableCopy(sizeof(MachinePar), GetTable_MachinePar))) {
        const int32_t lock = locationBaseServiceGetPasswordLock();
        if (copy->lOpenPasswordLock != lock) {
            copy->lOpenPasswordLock = lock;
            ReportTableSave(*me, SetTable_MachinePar(copy));
        }
        FreeTableCopy(copy);
    }
    _pSysTab = static_cast<MachinePar*>(TakeTableCopy(sizeof(MachinePar), GetTable_MachinePar));
    const SettingsFrameDesc desc{kTextSystem, kSettingsTabs, kTabSystem, kTabSystem, true, touchCancel_Click};
    BuildSettingsFrame(layout, desc, me, _pSysTab, _lLangType);
    imgValOn = BuildStdImage(3, 110, 49, 0, 0, "bitmap/UserMenu/IcnValOn.bmp");
    imgValOff = BuildStdImage(3, 110, 49, 0, 0, "bitmap/UserMenu/IcnValOff.bmp");
    imgUnitC = BuildStdImage(3, 110, 49, 0, 0, "bitmap/UserMenu/IcnUnitC.bmp");
    imgUnitF = BuildStdImage(3, 110, 49, 0, 0, "bitmap/UserMenu/IcnUnitF.bmp");
    imgPositionFront = BuildStdImage(3, 110, 49, 0, 0, "bitmap/UserMenu/IcnPositionFront.bmp");
    imgPositionRear = BuildStdImage(3, 110, 49, 0, 0, "bitmap/UserMenu/IcnPositionRear.bmp");
    if (_pSysTab == nullptr) {
        FreePictures();
        ReleaseSettingsFrame(layout);
        return RefuseInitialize(form);
    }
    for (size_t i = 0; i < kRowCount; ++i) {
        GuiButton* name = _MenuItemAdd(nullptr, txtRow[i], kRows[i].NameClick, layout.pMnu);
        if (name != nullptr && kRows[i].bAction) {
            name->pFont = GetFontObject("_TXT_ACT");
        }
        mnuValue[i] = _MenuItemAdd(kRows[i].look != Look::None ? ValuePicture(i) : nullptr, nullptr,
                                   kRows[i].ValueClick, layout.pMnuVal);
        ShowValue(i);
    }
    if (layout.pMnu != nullptr && layout.pMnu->bItemCount > layout.pMnu->bVisibleRows) {
        layout.btnTouchUp = MakeTouchArrow(*me, icnTouchUp, icnTouchUpPush, false, touchUp_Click);
        layout.btnTouchDown = MakeTouchArrow(*me, icnTouchDown, icnTouchDownPush, true, touchDown_Click);
    }
    FinishTwoColumn(layout);
    return EndInitialize(form);
}

int frmSystem_Release()
{
    // Every way out stores the rows that save only here.
    SaveSysTab();
    BeginRelease(form);
    ReleaseSettingsFrame(layout);
    for (GuiButton*& item : mnuValue) {
        item = nullptr;   // deleted with the value column
    }
    FreePictures();
    FreeTableCopy(_pSysTab);
    const int r = EndRelease(form);
    if (*me != nullptr) {
        (*me)->lArgument = 0;
    }
    return r;
}

int frmSystem_Paint() { return PaintTwoColumnScreen(form, layout); }

int frmSystem_Process()
{
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down,
                                       .TouchButton = TouchButton,
                                       .TouchMenu = TouchMenu,
                                       .ppCancelPush = &layout.imgCancelPush};
    return ProcessScreen(form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmSystem, frmSystem_Initialize, frmSystem_Release, frmSystem_Paint,
                                frmSystem_Process);
}  // namespace
