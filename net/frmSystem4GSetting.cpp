// The Network Setting screen: the APN, operator, user name and password with which
// the 4G module reaches the mobile network, each edited on the on-screen keyboard,
// and the APN and operator the module reports in use. Confirm saves the four to the
// settings file, sends them to the module and shows its verdict.
#include "net/frmSystem4GSetting.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/appwindow.h"
#include "gui/guicaption.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "net/appLocationBaseService.h"
#include "net/netrowlist.h"
#include "platform/platreq.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"

Para4GSetting _para4GSetting{};

namespace {

GuiWindow** const me = &frmSystem4GSetting;

// Seconds between two live refreshes of the rows in use (more than this), and the
// refreshes after which the module is asked again (more than this).
constexpr int32_t kLiveRefreshSeconds = 3;
constexpr int kRefreshesPerQuery = 5;

constexpr NetButtonDesc kCancelButton{0, 35, 60, 60, "bitmap/UserMenu/IcnTouchCancel.bmp",
                                      "bitmap/UserMenu/IcnTouchCancelPush.bmp"};
constexpr NetButtonDesc kConfirmButton{0, 420, 60, 60, "bitmap/UserMenu/IcnTouchConfirm.bmp",
                                       "bitmap/UserMenu/IcnTouchConfirmPush.bmp"};
constexpr ScreenPlace kResultLine{80, 435, 120, 30};
constexpr ScreenPlace kCaption{120, 0, 600, 35};

int32_t _lLangType = 0;
time_t _timLastCom = 0;
int sendQueryAPNCnt = 0;

GuiImage* bkgdWindow = nullptr;
GuiCaption* pCap = nullptr;
GuiString* txtWndCaption = nullptr;
NetButton btnTouchCancle;
NetButton btnTouchConfirm;
NetResultLine result;
NetRowList list;

int mnuAPNClick();
int mnuOperatorClick();
int mnuUserNameClick();
int mnuPasswordClick();

const NetRow kRows[] = {
    {"APN", _para4GSetting.apn, mnuAPNClick, false},
    {"Operator", _para4GSetting.op, mnuOperatorClick, false},
    {"UserName", _para4GSetting.userName, mnuUserNameClick, false},
    {"Password", _para4GSetting.password, mnuPasswordClick, true},
    {"APN State", _para4GSetting.usedAPN, nullptr, false},
    {"Used Operator", _para4GSetting.usedOperator, nullptr, false},
};

void txtResource_Initialize() { txtWndCaption = StrAsciiTrans("Network Setting", kStringSize15, kStringWeightNormal); }
void txtResource_Release() { FreeObject(txtWndCaption); }

const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

void CopyUsedValues()
{
    locationBaseServiceGetUsedAPN(_para4GSetting.usedAPN);
    locationBaseServiceGetUsedOperator(_para4GSetting.usedOperator);
    _para4GSetting.usedAPN[sizeof _para4GSetting.usedAPN - 1] = '\0';
    _para4GSetting.usedOperator[sizeof _para4GSetting.usedOperator - 1] = '\0';
}

void RegisterTouch()
{
    GuiTouchpad* pad = ScreenTouchpad();
    AddTouchMap_Button(btnTouchCancle.pButton, pad);
    AddTouchMap_Button(btnTouchConfirm.pButton, pad);
    RegisterNetRowTouch(list);
}

void PaintFrame()
{
    _ImageDirectPut(bkgdWindow);
    PutButtons({btnTouchCancle.pButton, btnTouchConfirm.pButton});
    if (pCap != nullptr) {
        _CaptionDirectPut(pCap);
    }
    PaintNetRowList(list);
}

// After the keyboard: the columns built again from the fields. The Password row's
// arrows go on acting on release, so that the finger's release never lands on the
// keyboard that a press would have opened.
void RefreshWindow()
{
    GuiWindow* window = *me;
    _FrameBufferClear(window->pForeFrame);
    FreeNetRowColumns(list);
    CopyUsedValues();
    if (window->pKeypad != nullptr) {
        window->pKeypad->wRepeatInterval = kScreenKeyRepeatMs;
    }
    BuildNetRowColumns(list);
    PaintFrame();
    ShowPowerStatus(STATUS_BATTERY, window);
    ShowCurTime(STATUS_CLOCK, std::time(nullptr), window);
    _FrameBufferMix(0, plat::kLcdHeight, window->pForeFrame, window->pBackFrame);
}

// The rows in use, from the link's latest copies.
void RefreshWindowEx()
{
    CopyUsedValues();
    std::printf("RefreshWindowEx.usedAPN =  %s\r\n", _para4GSetting.usedAPN);
    std::printf("RefreshWindowEx.usedOperator =  %s\r\n", _para4GSetting.usedOperator);
    RefreshNetRowValues(list);
    PaintNetRowList(list);
    _FrameBufferMix(0, plat::kLcdHeight, (*me)->pForeFrame, (*me)->pBackFrame);
}

int EditField(char* field, size_t size, bool secret)
{
    if (RunNetRowKeyboard(list, field, size, secret) == WINDOW_WORKBENCH) {
        return WINDOW_WORKBENCH;
    }
    RefreshWindow();
    RegisterTouch();
    return 0;
}

int mnuAPNClick() { return EditField(_para4GSetting.apn, sizeof _para4GSetting.apn, false); }
int mnuOperatorClick() { return EditField(_para4GSetting.op, sizeof _para4GSetting.op, false); }
int mnuUserNameClick() { return EditField(_para4GSetting.userName, sizeof _para4GSetting.userName, false); }
int mnuPasswordClick() { return EditField(_para4GSetting.password, sizeof _para4GSetting.password, true); }

int btnCancel_Click()
{
    if (NetRowKeyCancel(list)) {
        return 0;
    }
    return SwitchToWindow(*me, frmSystem);
}

// The four settings saved and sent; the module's verdict shown. A save or send
// that fails is a failure at once.
int btnConfirm_Click()
{
    ShowNetResult(result, *me, "Saving...");
    const int saved = locationBaseServiceSave4GSettingParaToJson(_para4GSetting.apn, _para4GSetting.op,
                                                                 _para4GSetting.userName, _para4GSetting.password);
    const int sent = saved == 0 ? locationBaseServiceSend4GSettingPara() : -1;
    const char* verdict = "Failed";
    if (saved == 0 && sent == 0 && locationBaseServiceWaitCmdRet() == 0) {
        std::printf("btnConfirm_Click Succeed \r\n");
        verdict = "Succeed";
    }
    ShowNetResult(result, *me, verdict);
    return 0;
}

int touchConfirm_Click() { return btnConfirm_Click(); }
int btnUp_Click() { return NetRowKeyUp(list); }
int btnDown_Click() { return NetRowKeyDown(list); }
int btnLeft_Click() { return NetRowKeyLeft(list); }
int btnRight_Click() { return NetRowKeyRight(list); }

int winKey_Down(uint8_t code)
{
    if (code == KEY_HEAT) {
        return 0;   // the heater is not run from this screen
    }
    static constexpr ScreenKeyRow row{btnCancel_Click, btnConfirm_Click, nullptr,       btnUp_Click,
                                      btnDown_Click,   btnLeft_Click,    btnRight_Click};
    return CommonKeyDown(*me, row, code);
}

int TouchMenu(const GuiTouchMsg& msg) { return NetRowTouch(list, msg); }

// Seconds from b to a.
int32_t calcTimevalEX(time_t a, time_t b) { return static_cast<int32_t>(a - b); }

// The live refresh of the rows in use, every 4 s or more; every sixth one asks the
// module again.
int LiveRefresh()
{
    const time_t now = std::time(nullptr);
    const int32_t d = calcTimevalEX(now, _timLastCom);
    if (d < 0) {
        std::printf("11 iSolt = %d \r\n", d);
    }
    if (d > kLiveRefreshSeconds) {
        ++sendQueryAPNCnt;
        _timLastCom = now;
        std::printf("22 iSolt = %d \r\n", d);
        RefreshWindowEx();
    }
    if (sendQueryAPNCnt > kRefreshesPerQuery) {
        locationBaseServiceSendQueryAPN();
        sendQueryAPNCnt = 0;
    }
    return 0;
}

}  // namespace

int frmSystem4GSetting_Initialize()
{
    BeginInitialize(form);
    locationBaseServiceSendQueryAPN();
    bkgdWindow = BuildStdImage(1, 800, 480, 0, 0, "bitmap/UserMenu/BackTwo.bmp");
    locationBaseServiceGet4GSettingParaFromJson(_para4GSetting.apn, _para4GSetting.op, _para4GSetting.userName,
                                                _para4GSetting.password);
    CopyUsedValues();
    std::printf("_para4GSetting.apn %s\r\n", _para4GSetting.apn);
    std::printf("_para4GSetting.operator %s\r\n", _para4GSetting.op);
    std::printf("_para4GSetting.userName %s\r\n", _para4GSetting.userName);
    // The password is a secret: only whether one is set is printed.
    std::printf("_para4GSetting.password %s\r\n", _para4GSetting.password[0] != '\0' ? "(set)" : "(empty)");
    std::printf("_para4GSetting.usedAPN %s\r\n", _para4GSetting.usedAPN);
    std::printf("_para4GSetting.usedOperator %s\r\n", _para4GSetting.usedOperator);
    BuildNetButton(btnTouchCancle, kCancelButton, btnCancel_Click);
    BuildNetButton(btnTouchConfirm, kConfirmButton, touchConfirm_Click);
    BuildNetRowList(list, me, kRows);
    pCap = BuildStdCaption(6, nullptr, txtWndCaption);
    if (pCap != nullptr) {
        pCap->wX = kCaption.x;
        pCap->wWidth = kCaption.w;
    }
    BuildNetResultLine(result, kResultLine.x, kResultLine.y, kResultLine.w, kResultLine.h, kStringSize15,
                       kStringWeightNormal, "_USER_WHT");
    RegisterTouch();
    return EndInitialize(form);
}

int frmSystem4GSetting_Release()
{
    BeginRelease(form);
    FreeObjects(pCap, bkgdWindow);
    ReleaseNetRowList(list);
    FreeNetButton(btnTouchCancle);
    FreeNetButton(btnTouchConfirm);
    FreeNetResultLine(result);
    return EndRelease(form);
}

int frmSystem4GSetting_Paint()
{
    BeginPaint(form);
    if (pCap != nullptr) {
        pCap->pString = txtWndCaption;
    }
    PaintFrame();
    ShowEnvironmentParameter(STATUS_ENVIRONMENT, *me);
    return EndPaint(form);
}

int frmSystem4GSetting_Process()
{
    _timLastCom = std::time(nullptr);
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down, .TouchMenu = TouchMenu, .PassEnd = LiveRefresh};
    return ProcessScreen(form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmSystem4GSetting, frmSystem4GSetting_Initialize, frmSystem4GSetting_Release,
                                frmSystem4GSetting_Paint, frmSystem4GSetting_Process);
}  // namespace
