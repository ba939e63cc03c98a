// The Network Setting screen: the APN, operator, user name and password with which
// the 4G module reaches the mobile network, each edited on the on-screen keyboard,
// and the APN and operator the module reports in use. Confirm saves the four to the
// settings file, sends them to the module and shows its verdict.
#include "net/frmSystem4GSetting.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/appalgorithmic.h"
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

int32_t _lLangType = 0;
time_t _timLastCom = 0;
int sendQueryAPNCnt = 0;

GuiString* txtWndCaption = nullptr;
NetEditForm edit;
NetRowList& list = edit.list;
NetResultLine& result = edit.result;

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

int btnCancel_Click();
int touchConfirm_Click();

constexpr NetEditFormDesc kFormDesc{
    {0, 35, 60, 60, "bitmap/UserMenu/IcnTouchCancel.bmp", "bitmap/UserMenu/IcnTouchCancelPush.bmp"},
    {0, 420, 60, 60, "bitmap/UserMenu/IcnTouchConfirm.bmp", "bitmap/UserMenu/IcnTouchConfirmPush.bmp"},
    {80, 435, 120, 30},
    kStringWeightNormal,
    CopyUsedValues};

int EditField(char* field, size_t size, bool secret) { return EditNetFormField(edit, field, size, secret); }

int mnuAPNClick() { return EditField(_para4GSetting.apn, sizeof _para4GSetting.apn, false); }
int mnuOperatorClick() { return EditField(_para4GSetting.op, sizeof _para4GSetting.op, false); }
int mnuUserNameClick() { return EditField(_para4GSetting.userName, sizeof _para4GSetting.userName, false); }
int mnuPasswordClick() { return EditField(_para4GSetting.password, sizeof _para4GSetting.password, true); }

int btnCancel_Click() { return NetEditFormCancel(edit, frmSystem); }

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

int winKey_Down(uint8_t code) { return NetEditFormKey(edit, code, btnCancel_Click, btnConfirm_Click); }

int TouchMenu(const GuiTouchMsg& msg) { return NetRowTouch(list, msg); }

// Seconds from b to a.
int32_t calcTimevalEX(time_t a, time_t b) { return static_cast<int32_t>(a - b); }

// The live refresh of the rows in use, every 4 s or more; every sixth one asks the
// module again.
int LiveRefresh()
{
    const time_t now = MonotonicSeconds();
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
    BuildNetEditForm(edit, kFormDesc, me, kRows, txtWndCaption, btnCancel_Click, touchConfirm_Click);
    return EndInitialize(form);
}

int frmSystem4GSetting_Release()
{
    BeginRelease(form);
    ReleaseNetEditForm(edit);
    return EndRelease(form);
}

int frmSystem4GSetting_Paint() { return PaintNetEditFormScreen(form, edit, txtWndCaption); }

int frmSystem4GSetting_Process()
{
    _timLastCom = MonotonicSeconds();
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down, .TouchMenu = TouchMenu, .PassEnd = LiveRefresh};
    return ProcessScreen(form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmSystem4GSetting, frmSystem4GSetting_Initialize, frmSystem4GSetting_Release,
                                frmSystem4GSetting_Paint, frmSystem4GSetting_Process);
}  // namespace
