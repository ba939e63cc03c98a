/*
 * Edits four power rows on a private copy of the machine table and stores the copy when the tab is
 * released. The two time rows step with StepPowerTime between 0 and their limit. The brightness
 * row steps the LCD itself through StepLcdBrightness, then reads the level back. The fourth row is
 * an on/off switch that only touch arrows flip. Rows are numbered 1 to 4, and txtValue[row - 1]
 * holds each row's shown value.
 */
#include "screens/system/frmsys_power.h"

#include <array>
#include <cstdio>

#include "core/appdevice.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "screens/modelist.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "screens/system/settingstabs.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

GuiWindow** const me = &frmSysPower;


// 1-based, matching ValueRows numbering and the txtValue[row - 1] indexing.
enum PowerRow : uint8_t { kRowMonitorOff = 1, kRowSplicerOff = 2, kRowLcdBright = 3, kRowNetworkPowerSave = 4 };
constexpr size_t kRowCount = 4;

// Monitor off steps by 30 s: 0, 30, … 600. Splicer off steps by 2 min up to 120.
constexpr uint32_t kMonitorOffStep = 30, kMonitorOffLimit = 600;   // seconds, 0 never
constexpr uint32_t kSplicerOffStep = 2, kSplicerOffLimit = 120;    // minutes, 0 never

int32_t _lLangType = 0;
MachinePar* _pSysTab = nullptr;
// Read only for the brightness shown when the tab opens.
TABLEFACTORYSYS* _pFactSysPar = nullptr;
TwoColumnLayout layout{};
ValueRows rows{};
GuiString* txtRow[kRowCount] = {};
// The four value texts: ValMnuMonitor, ValMnuSplicer, ValMnuLcdBright, ValMnuNetworkPowerSave.
std::array<GuiString*, kRowCount> txtValue{};
// The shown brightness, updated only by ReadLcdBright after a step.
uint16_t wLcdBright = 0;

void txtResource_Initialize()
{
    txtRow[0] = GetTextResource(144, kStringSize15, kStringWeightNormal, _lLangType);
    txtRow[1] = GetTextResource(145, kStringSize15, kStringWeightNormal, _lLangType);
    txtRow[2] = GetTextResource(448, kStringSize15, kStringWeightNormal, _lLangType);
    // This row's name is a fixed ASCII string, not a text resource, so it does not change with the
    // language.
    txtRow[3] = StrAsciiTrans("Network Power Save", kStringSize15, kStringWeightNormal);
}

void txtResource_Release() { FreeObjectArray(txtRow); }

const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

// Builds a new string on each call; row 4 and any unknown row fall to the on/off text.
GuiString* ValueText(uint8_t row)
{
    char text[24] = {};
    switch (row) {
    case kRowMonitorOff:
        std::snprintf(text, sizeof text, "%usec", static_cast<unsigned>(_pSysTab->lMonitorOffTime));
        break;
    case kRowSplicerOff:
        std::snprintf(text, sizeof text, "%umin", static_cast<unsigned>(_pSysTab->lSplicerOffTime));
        break;
    case kRowLcdBright:
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(wLcdBright));
        break;
    default:
        std::snprintf(text, sizeof text, "%s", _pSysTab->bOpenNetPowerSave != 0 ? "on" : "off");
        break;
    }
    return StrAsciiTrans(text, kStringSize15, kStringWeightNormal);
}

void ShowValue(uint8_t row) { SetSettingsValue(rows, txtValue[row - 1], row, ValueText(row)); }

// The brightness the LCD reports (low 16 bits); the shown value stays when it cannot be read.
void ReadLcdBright()
{
    uint32_t level = 0;
    // A zero result means the read succeeded.
    if (plat::dev_ioctl(GetDeviceFd(PLAT_DEV_LCD), plat::PLAT_LCD_READ_BRIGHTNESS, &level) == 0) {
        wLcdBright = static_cast<uint16_t>(level & 0xFFFF);
    }
}

// Stepping beyond a limit holds there. Monitor off at 600 increased stays 600, and 20 decreased
// becomes 0. Brightness is stepped on the device and then read back, so the row shows the device's
// level. Other rows change nothing.
int ChangeValue(uint8_t row, bool increase)
{
    if (_pSysTab == nullptr) {
        return 0;
    }
    switch (row) {
    case kRowMonitorOff:
        _pSysTab->lMonitorOffTime = static_cast<int32_t>(StepPowerTime(
            static_cast<uint32_t>(_pSysTab->lMonitorOffTime), increase, kMonitorOffStep, kMonitorOffLimit));
        break;
    case kRowSplicerOff:
        _pSysTab->lSplicerOffTime = static_cast<int32_t>(StepPowerTime(
            static_cast<uint32_t>(_pSysTab->lSplicerOffTime), increase, kSplicerOffStep, kSplicerOffLimit));
        break;
    case kRowLcdBright:
        StepLcdBrightness(*me, increase);
        ReadLcdBright();
        break;
    default:
        return 0;
    }
    ShowValue(row);
    return 0;
}

int TouchValUp_Click() { return ChangeValue(FocusValueRowFrom(rows, true), true); }
int TouchValDown_Click() { return ChangeValue(FocusValueRowFrom(rows, false), false); }

int ToggleNetworkPowerSave()
{
    if (_pSysTab != nullptr) {
        // Any nonzero value counts as on and becomes 0.
        _pSysTab->bOpenNetPowerSave = _pSysTab->bOpenNetPowerSave == 0 ? 1 : 0;
        ShowValue(kRowNetworkPowerSave);
    }
    return 0;
}
int TouchValUp_ClickNetWowk() { return ToggleNetworkPowerSave(); }
int TouchValDown_ClickNetWork() { return ToggleNetworkPowerSave(); }

// The arrows act on the press and on every repeat of a held touch; the last row's
// arrows toggle Network Power Save.
int IncreaseArrow()
{
    // Both arrows flip the switch, so direction does not matter on row 4.
    return FocusValueRowFrom(rows, true) == kRowNetworkPowerSave ? TouchValUp_ClickNetWowk() : TouchValUp_Click();
}
int DecreaseArrow()
{
    return FocusValueRowFrom(rows, false) == kRowNetworkPowerSave ? TouchValDown_ClickNetWork()
                                                                 : TouchValDown_Click();
}

void SaveSysTab()
{
    if (_pSysTab != nullptr) {
        // ReportTableSave shows the save's outcome on this window.
        ReportTableSave(*me, SetTable_MachinePar(_pSysTab));
    }
}

// Leaving goes straight to the root menu; Release stores the copy on the way out.
int touchCancel_Click() { return SwitchToWindow(*me, frmRootmenu); }

// The keys step rows 1 to 3 only: Network Power Save is set by touch alone.
int KeyStep(uint8_t row, bool increase) { return row == kRowNetworkPowerSave ? 0 : ChangeValue(row, increase); }

int winKey_Down(uint8_t code)
{
    static constexpr SettingsValueKeys keys{SaveSysTab, KeyStep};
    return SettingsValueRowsKey(rows, layout, code, keys);
}

int TouchMenu(const GuiTouchMsg& msg) { return SettingsValueRowsTouch(rows, layout, msg); }

}  // namespace

// An increase beyond limit - step lands on the limit. With step 30 and limit 600, 590 becomes 600,
// and a stored 700 also becomes 600. A decrease below the step lands on 0, and 700 decreased
// becomes 670.
uint32_t StepPowerTime(uint32_t value, bool increase, uint32_t step, uint32_t limit)
{
    if (increase) {
        return value > limit - step ? limit : value + step;
    }
    return value < step ? 0 : value - step;
}

int frmSysPower_Initialize()
{
    if (*me == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    _pSysTab = static_cast<MachinePar*>(TakeTableCopy(sizeof(MachinePar), GetTable_MachinePar));
    _pFactSysPar = static_cast<TABLEFACTORYSYS*>(TakeTableCopy(sizeof(TABLEFACTORYSYS), GetTable_FactSys));
    const SettingsFrameDesc desc{kTextPowerSave, kSettingsTabs, kTabPowerSave, kTabPowerSave, false,
                                 touchCancel_Click};
    // The frame is built before the copies are checked, so a refused start releases it like a
    // normal one.
    BuildSettingsFrame(layout, desc, me, _pSysTab, _lLangType);
    if (_pSysTab == nullptr || _pFactSysPar == nullptr) {
        ReleaseSettingsFrame(layout);
        FreeTableCopy(_pSysTab);
        FreeTableCopy(_pFactSysPar);
        return RefuseInitialize(form);
    }
    // The starting brightness comes from the factory table's low 16 bits, not from the LCD.
    wLcdBright = static_cast<uint16_t>(_pFactSysPar->lLcdBrightVal & 0xFFFF);
    ValueRowDesc descs[kRowCount];
    for (size_t i = 0; i < kRowCount; ++i) {
        // The value strings exist before BuildSettingsValueRows receives them.
        txtValue[i] = ValueText(static_cast<uint8_t>(i + 1));
        descs[i] = ValueRowDesc{txtRow[i], nullptr, nullptr, nullptr, true};
    }
    FinishTwoColumn(layout);
    BuildSettingsValueRows(rows, layout, me, descs, txtValue, IncreaseArrow, DecreaseArrow);
    return EndInitialize(form);
}

int frmSysPower_Release()
{
    // Every way out stores the times and the switch.
    SaveSysTab();
    BeginRelease(form);
    ReleaseSettingsValueTab(layout, rows, txtValue);
    FreeTableCopy(_pSysTab);
    FreeTableCopy(_pFactSysPar);
    return EndRelease(form);
}

int frmSysPower_Paint() { return PaintSettingsValueTab(form, layout, rows); }

int frmSysPower_Process()
{
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down, .TouchMenu = TouchMenu,
                                       .ppCancelPush = &layout.imgCancelPush};
    return ProcessScreen(form, hooks);
}

namespace {
// Registers the four procedures for the frmSysPower window at static start-up.
const ScreenRegistrar registrar(&frmSysPower, frmSysPower_Initialize, frmSysPower_Release, frmSysPower_Paint,
                                frmSysPower_Process);
}  // namespace
