#include "screens/workbench/frmmenulock.h"

#include <cstddef>

#include "core/appdevice.h"
#include "screens/screenwindows.h"
#include "core/apptext.h"
#include "gui/guibutton.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/screenform.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

GuiWindow** const me = &frmMenuLock;

constexpr int kSwitches = 5;
constexpr int32_t kTextCaption = 531;

int32_t _lLangType = 0;
APPTABLE_OPTION* _pOptTab = nullptr;
TwoColumnLayout layout{};
GuiImage* imgMnuOff = nullptr;
GuiImage* imgMnuOn = nullptr;
GuiImage* imgMnuClearLine = nullptr;
GuiString* txtHeatMode = nullptr;
GuiString* txtLock[kSwitches] = {};
GuiButton* mnuLock[kSwitches] = {};

// The five switches in row order: their name and their byte of the option table.
struct LockSwitch {
    int32_t lText;
    uint8_t APPTABLE_OPTION::*pField;
};
constexpr LockSwitch kSwitchTable[kSwitches] = {
    {532, &APPTABLE_OPTION::lEnableSystemLock}, {533, &APPTABLE_OPTION::lEnableMaintenanceLock},
    {534, &APPTABLE_OPTION::lEnableSpliceLock}, {535, &APPTABLE_OPTION::lEnableHeatLock},
    {536, &APPTABLE_OPTION::lEnableRecordLock},
};

void txtResource_Initialize()
{
    txtHeatMode = GetTextResource(kTextHeatMode, kStringSize15, kStringWeightNormal, _lLangType);
    for (int i = 0; i < kSwitches; ++i) {
        txtLock[i] = GetTextResource(kSwitchTable[i].lText, kStringSize15, kStringWeightNormal, _lLangType);
    }
}

void txtResource_Release()
{
    FreeObject(txtHeatMode);
    FreeObjectArray(txtLock);
}

const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

GuiImage* SwitchIcon(int i) { return _pOptTab->*kSwitchTable[i].pField != 0 ? imgMnuOn : imgMnuOff; }

void ShowSwitch(int i)
{
    if (mnuLock[i] != nullptr) {
        mnuLock[i]->pImage = SwitchIcon(i);
        mnuLock[i]->pPushImage = mnuLock[i]->pImage;
    }
}

int ToggleSwitch(int i)
{
    if (_pOptTab != nullptr) {
        uint8_t& byte = _pOptTab->*kSwitchTable[i].pField;
        byte = byte == 0 ? 1 : 0;
        ShowSwitch(i);
    }
    return 0;
}

int mnuSystemLock_Click() { return ToggleSwitch(0); }
int mnuMaintenanceLock_Click() { return ToggleSwitch(1); }
int mnuSpliceLock_Click() { return ToggleSwitch(2); }
int mnuHeatLock_Click() { return ToggleSwitch(3); }
int mnuRecordLock_Click() { return ToggleSwitch(4); }
constexpr GuiHandler kSwitchClick[kSwitches] = {mnuSystemLock_Click, mnuMaintenanceLock_Click, mnuSpliceLock_Click,
                                                mnuHeatLock_Click, mnuRecordLock_Click};

int touchCancel_Click() { return SwitchToWindow(*me, frmRootmenu); }

int btnCancel_Click() { return TwoColumnKeyCancel(layout, frmRootmenu); }
int btnUp_Click() { return TwoColumnKeyUp(layout); }
int btnDown_Click() { return TwoColumnKeyDown(layout); }
int btnRight_Click() { return TwoColumnKeyRight(layout); }

int btnConfirm_Click()
{
    if (layout._bMenuFocus == 0) {
        return TwoColumnKeyConfirm(layout);
    }
    _MenuEventClick(layout.pMnuVal);
    _MenuDirectPut(layout.pMnuVal);
    PushListBoth(layout.pMnu, *me);
    SetTable_SpliceOption(_pOptTab);
    return 0;
}

int winKey_Down(uint8_t code)
{
    static constexpr ScreenKeyRow row{btnCancel_Click, btnConfirm_Click, nullptr,       btnUp_Click,
                                      btnDown_Click,   nullptr,          btnRight_Click};
    return CommonKeyDown(*me, row, code);
}

// Touches on the names and values move together; only a value toggles. The last row
// shows its band also while the tabs hold the keys.
int TouchMenu(const GuiTouchMsg& msg) { return TwoColumnValueTouch(layout, msg, kSwitches); }

}  // namespace

int frmMenuLock_Initialize()
{
    if (*me == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    _pOptTab = static_cast<APPTABLE_OPTION*>(TakeTableCopy(sizeof(APPTABLE_OPTION), GetTable_SpliceOption));
    const TwoColumnDesc desc{kTextCaption, kSpliceGroupTabs, kTabMenuLock, true, touchCancel_Click};
    BuildTwoColumn(layout, desc, me, _lLangType);
    imgMnuClearLine = BuildStdImage(1, 507, 2, 210, 110, "bitmap/UserMenu/MnuClearLine.bmp");
    imgMnuOff = BuildStdImage(3, 110, 49, 0, 0, "bitmap/UserMenu/IcnValOff.bmp");
    imgMnuOn = BuildStdImage(3, 110, 49, 0, 0, "bitmap/UserMenu/IcnValOn.bmp");
    for (int i = 0; i < kSwitches; ++i) {
        _MenuItemAdd(nullptr, txtLock[i], nullptr, layout.pMnu);
    }
    for (int i = 0; i < kSwitches; ++i) {
        mnuLock[i] = _pOptTab != nullptr ? _MenuItemAdd(SwitchIcon(i), nullptr, kSwitchClick[i], layout.pMnuVal)
                                         : nullptr;
        ShowSwitch(i);
    }
    FinishTwoColumn(layout);
    if (_pOptTab == nullptr) {
        FreeObjects(imgMnuOff, imgMnuOn, imgMnuClearLine);
        ReleaseTwoColumn(layout);
        return RefuseInitialize(form);
    }
    return EndInitialize(form);
}

int frmMenuLock_Release()
{
    // Every way out saves the switches, changed or not.
    if (_pOptTab != nullptr) {
        SetTable_SpliceOption(_pOptTab);
    }
    BeginRelease(form);
    ReleaseTwoColumn(layout);
    for (GuiButton*& item : mnuLock) {
        item = nullptr;   // deleted with the value column
    }
    FreeObjects(imgMnuOff, imgMnuOn, imgMnuClearLine);
    FreeTableCopy(_pOptTab);
    return EndRelease(form);
}

int frmMenuLock_Paint()
{
    return PaintTwoColumnScreen(form, layout);
}

int frmMenuLock_Process()
{
    static constexpr ScreenHooks hooks{
        .KeyDown = winKey_Down, .TouchMenu = TouchMenu, .ppCancelPush = &layout.imgCancelPush};
    return ProcessScreen(form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmMenuLock, frmMenuLock_Initialize, frmMenuLock_Release, frmMenuLock_Paint,
                                frmMenuLock_Process);
}  // namespace
