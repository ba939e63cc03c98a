#include "screens/factory/frmfactory.h"

#include "core/appwindow.h"
#include "gui/guiframe.h"
#include "gui/guikeypad.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "store/appparameter.h"

uint8_t FactKeyLR = 1;

GuiWindow** const WndItem[kFactoryRingPages] = {
    &frmFactTest,     &frmFactElectrode, &frmFactGraphics, &frmFactHeater, &frmFactLed,
    &frmFactMotor,    &frmFactSensor,    &frmFactSplice,   &frmFactRestore, &frmFactArc,
    &frmFactCount,    &frmFactOther,     &frmFactSerial,
};

namespace {

GuiWindow** const me = &frmFactory;

int32_t _lLangType = 0;
uint8_t _bSelect = 0;
uint8_t _bPurviewFlag = 0;
// The index before the last step: a step to a page that is not built goes back to it.
uint8_t _bSelectBefore = 0;

// The dispatcher has no texts of its own; its text set stays empty.
const ScreenForm form{me, 0, kScreenKeyRepeatMs, &_lLangType, nullptr, nullptr};

// The module's handlers that no key, button or caller reaches: the dispatcher never
// shows itself and never reads a key.
[[maybe_unused]] int winKey_Down(uint8_t) { return 0; }
[[maybe_unused]] int winKey_Up(uint8_t) { return 0; }
[[maybe_unused]] int btnCancel_Click() { return 0; }
[[maybe_unused]] int btnMenu_Click() { return 0; }
[[maybe_unused]] int btnConfirm_Click() { return 0; }
[[maybe_unused]] int txtResource_Reload() { return 0; }

}  // namespace

uint8_t FactoryRingIndex() { return _bSelect; }
uint8_t FactoryPurviewFlag() { return _bPurviewFlag; }

int frmFactory_Initialize()
{
    GuiWindow* w = *me;
    if (w == nullptr) {
        return 0;
    }
    if (w->pKeypad != nullptr) {
        w->pKeypad->wRepeatInterval = kScreenKeyRepeatMs;
    }
    SetWindowPaintFlag(0);
    _lLangType = GetParVal_CurrentLanguage();
    _SetUserMode(1);
    _bSelectBefore = _bSelect;
    if (w->pParentWnd != nullptr && w->pParentWnd == frmRootmenu) {
        w->lArgument = 0;
        _bPurviewFlag = 0;
        _bSelect = 0;
    } else {
        _bPurviewFlag = static_cast<uint8_t>(w->lArgument & 0xFF) != 0 ? 1 : 0;
        const uint8_t last = ItemCount[_bPurviewFlag];
        if (FactKeyLR != 0) {
            _bSelect = _bSelect >= last ? 0 : static_cast<uint8_t>(_bSelect + 1);
        } else {
            _bSelect = _bSelect == 0 || _bSelect > last ? last : static_cast<uint8_t>(_bSelect - 1);
        }
    }
    w->bInitFlag = 1;
    return 0;
}

int frmFactory_Release()
{
    if (GuiWindow* w = *me) {
        w->bPaintFlag = 0;
        w->bInitFlag = 0;
    }
    return 0;
}

int frmFactory_Paint()
{
    if (GuiWindow* w = *me) {
        w->bPaintFlag = 1;
    }
    return 0;
}

int frmFactory_Process()
{
    GuiWindow* w = *me;
    if (w == nullptr) {
        return WINDOW_BACK;
    }
    GuiWindow* target = *WndItem[_bSelect];
    if (target == nullptr) {
        // A page not built here refuses to open: back to the window that asked, the
        // ring index where it was.
        _bSelect = _bSelectBefore;
        w->bPaintFlag = 0;
        return WINDOW_BACK;
    }
    w->lArgument = _bPurviewFlag;
    return SwitchToWindow(w, target);
}

namespace {
const ScreenRegistrar registrar(&frmFactory, frmFactory_Initialize, frmFactory_Release, frmFactory_Paint,
                                frmFactory_Process);
}  // namespace
