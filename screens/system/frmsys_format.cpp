/*
 * Shows a menu of two rows. Row 0 formats the default parameters, re-applies the resulting
 * language, shows a done notice, waits three seconds and reboots. Row 1 asks the location service
 * to restore the network settings, shows two timed notices and returns WINDOW_SHUTDOWN. Each
 * notice replaces its row's text and is owned in txtNotice until the next notice in that row or
 * until release.
 */
#include "screens/system/frmsys_format.h"

#include "core/appglobal.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "net/appLocationBaseService.h"
#include "screens/screenwindows.h"
#include "screens/system/settingstabs.h"
#include "store/appparameter.h"
#include "store/dataobtain.h"

namespace {

GuiWindow** const me = &frmSysFormat;

constexpr int32_t kTextFormat = 459;
constexpr int32_t kTextRestoreDefaults = 460;
constexpr int32_t kTextFormatting = 440;
constexpr int32_t kTextFormatDone = 461;
constexpr unsigned kRebootWaitMs = 3000;
constexpr unsigned kNetworkNoticeMs = 2000;

int mnuFormatDefaultPar_Click();
int mnuRestoreNetworkClick();

// The single tab of the column: the screen's own, with no procedure.
constexpr ScreenTab kFormatTab[1] = {{kTextFormat, nullptr}};

int32_t _lLangType = 0;
TwoColumnLayout layout{};
GuiString* txtRestoreDefaults = nullptr;
GuiString* txtRestoreNetwork = nullptr;
GuiString* txtNotice[2] = {};   // the notice that replaces a row's text, per row
// The buttons _MenuItemAdd returned, kept so ShowRowNotice can swap their text; they are null
// outside a visit.
GuiButton* mnuRow[2] = {};

void txtResource_Initialize()
{
    txtRestoreDefaults = GetTextResource(kTextRestoreDefaults, kStringSize15, kStringWeightNormal, _lLangType);
    txtRestoreNetwork = StrAsciiTrans("Restore Network", kStringSize15, kStringWeightNormal);
}

void txtResource_Release() { FreeObjects(txtRestoreDefaults, txtRestoreNetwork); }

const ScreenForm form{me, STATUS_BATTERY | STATUS_CLOCK, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize,
                      txtResource_Release};

// Puts a notice in place of a row's text and shows it at once; the notice shown
// before in that row is deleted.
void ShowRowNotice(int row, GuiString* notice)
{
    // The button takes the new notice before the old one is freed, so it never points at a freed
    // string. Drawing happens here because the click procedures go straight on to long calls
    // before they return.
    if (mnuRow[row] != nullptr) {
        mnuRow[row]->pString = notice;
    }
    FreeObject(txtNotice[row]);
    txtNotice[row] = notice;
    if (layout.pMnu != nullptr) {
        _MenuDirectPut(layout.pMnu);
    }
    PushSettingsList(*me);
}

int mnuFormatDefaultPar_Click()
{
    ShowRowNotice(0, GetTextResource(kTextFormatting, kStringSize15, kStringWeightNormal, _lLangType));
    // On failure the screen stays open with the failure notice and nothing is rebooted.
    if (FormatDefaultParameter() != 0) {
        ShowRowNotice(0, StrAsciiTrans("Format parameter failed\n", kStringSize15, kStringWeightNormal));
        return 0;
    }
    // The language is read again after formatting, and the done text is fetched in that language,
    // because the defaults may hold a different language.
    SyncLanguageChange(GetParVal_CurrentLanguage());
    ShowRowNotice(0, GetTextResource(kTextFormatDone, kStringSize15, kStringWeightNormal, GetParVal_CurrentLanguage()));
    ScreenSleep(kRebootWaitMs);
    // Returns 0 only if the reboot command comes back.
    vsystem("reboot");
    return 0;
}

int mnuRestoreNetworkClick()
{
    ShowRowNotice(1, StrAsciiTrans("Waiting...", kStringSize15, kStringWeightNormal));
    locationBaseServiceSendRestoreNetwork();
    ScreenSleep(kNetworkNoticeMs);
    ShowRowNotice(1, StrAsciiTrans("Remove and install battery after shut down", kStringSize15, kStringWeightNormal));
    ScreenSleep(kNetworkNoticeMs);
    // The screen's result tells the screen loop to power off after the second notice.
    return WINDOW_SHUTDOWN;
}

int touchCancel_Click() { return SwitchToWindow(*me, frmSystem); }

int winKey_Down(uint8_t code) { return TwoColumnPageKey(layout, code, frmSystem); }
int TouchMenu(const GuiTouchMsg& msg) { return TwoColumnTouchMenu(layout, msg); }

}  // namespace

int frmSysFormat_Initialize()
{
    if (*me == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    const TwoColumnDesc desc{kTextFormat, kFormatTab, 1, false, touchCancel_Click};
    BuildTwoColumn(layout, desc, me, _lLangType);
    // Row indices 0 and 1 here must match those used by the two click procedures in ShowRowNotice.
    mnuRow[0] = _MenuItemAdd(nullptr, txtRestoreDefaults, mnuFormatDefaultPar_Click, layout.pMnu);
    mnuRow[1] = _MenuItemAdd(nullptr, txtRestoreNetwork, mnuRestoreNetworkClick, layout.pMnu);
    FinishTwoColumn(layout);
    if (layout.pMnu != nullptr) {
        layout.pMnu->bReleaseMode = MENU_RELEASE_CLEAR;
    }
    return EndInitialize(form);
}

int frmSysFormat_Release()
{
    BeginRelease(form);
    ReleaseTwoColumn(layout);
    // The button pointers are dropped here, and the notices are freed only after the menu has
    // gone, so no button outlives its string.
    mnuRow[0] = mnuRow[1] = nullptr;
    FreeObjectArray(txtNotice);
    return EndRelease(form);
}

int frmSysFormat_Paint() { return PaintTwoColumnScreen(form, layout); }

int frmSysFormat_Process()
{
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down, .TouchMenu = TouchMenu,
                                       .ppCancelPush = &layout.imgCancelPush};
    return ProcessScreen(form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmSysFormat, frmSysFormat_Initialize, frmSysFormat_Release, frmSysFormat_Paint,
                                frmSysFormat_Process);
}  // namespace
