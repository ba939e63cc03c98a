// The account binding page of the data-server path: the machine's serial number,
// whether it is bound to an account, and, while the server asks for a binding,
// Accept and Refuse. The answer goes to the uploader through the binding handshake.
#include "net/frmsys_bind.h"

#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibrush.h"
#include "gui/guicursor.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "net/apptrans.h"
#include "net/nettabpage.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

GuiWindow** const me = &frmSysBind;

enum : int32_t {
    kTextCancel = 157,
    kTextSerial = 208,
    kTextBind = 499,
    kTextAccept = 500,
    kTextRefuse = 501,
    kTextBindOk = 502,
    kTextBindFailed = 503,
    kTextChecking = 504,
    kTextBound = 505,
    kTextNotBound = 506,
};
// States and choices of the binding handshake.
constexpr int32_t kBindRequest = 0;
constexpr int32_t kBindBound = 1;
constexpr int32_t kBindIdle = 2;
// Values of bind_info.iBindChoice written by the two buttons. A value of 0 means no choice has
// been made yet.
constexpr int32_t kChoiceAccept = 1;
constexpr int32_t kChoiceRefuse = 2;
constexpr uint8_t kClear = 255;

constexpr ScreenPlace kStatus{278, 60, 370, 45};
// The Accept and Refuse buttons, the blank image and lblBindInfo all share this strip. Anything
// drawn there is pushed with PushRows(kStrip).
constexpr ScreenPlace kStrip{278, 205, 370, 45};
constexpr ScreenPlace kAccept{278, 205, 150, 45};
constexpr ScreenPlace kRefuse{495, 205, 150, 45};

int32_t _lLangType = 0;
// A table copy is taken at Initialize and freed at Release. pSysTab is re-read on every pass for
// the bound flag.
MachinePar* _pMachineTab = nullptr;
MachinePar pSysTab{};
GuiTouchMapEntry* touchAccept = nullptr;
GuiTouchMapEntry* touchRefuse = nullptr;
NetTabPage page;
constexpr NetBindPanelDesc kPanel{"bitmap/UserMenu/", kAccept, kRefuse, kStrip, kStatus};
NetBindPanel panel;
GuiImage*& imgBindFresh = panel.imgBindFresh;
GuiButton*& btnAccept = panel.btnAccept;
GuiButton*& btnRefuse = panel.btnRefuse;
GuiButton*& lblbindstatus = panel.lblbindstatus;
GuiButton* lblBindInfo = nullptr;

GuiString* txtCancel = nullptr;
GuiString* txtBind = nullptr;
GuiString* txtApp = nullptr;
GuiString* txtAccept = nullptr;
GuiString* txtRefuse = nullptr;
GuiString* txtBindOk = nullptr;
GuiString* txtBindFailed = nullptr;
GuiString* txtChecking = nullptr;
GuiString* txtBound = nullptr;
GuiString* txtNotBound = nullptr;
GuiString* txtMnuSerial = nullptr;

const ScreenText kTexts[] = {
    {&txtCancel, kTextCancel, kStringSize19, kStringWeightBold},
    {&txtBind, kTextBind, kStringSize15, kStringWeightNormal},
    {&txtAccept, kTextAccept, kStringSize15, kStringWeightNormal},
    {&txtRefuse, kTextRefuse, kStringSize15, kStringWeightNormal},
    {&txtBindOk, kTextBindOk, kStringSize15, kStringWeightNormal},
    {&txtBindFailed, kTextBindFailed, kStringSize15, kStringWeightNormal},
    {&txtChecking, kTextChecking, kStringSize15, kStringWeightNormal},
    {&txtBound, kTextBound, kStringSize15, kStringWeightNormal},
    {&txtNotBound, kTextNotBound, kStringSize15, kStringWeightNormal},
    {&txtMnuSerial, kTextSerial, kStringSize15, kStringWeightNormal},
};

void txtResource_Initialize()
{
    LoadScreenTexts(kTexts, _lLangType);
    txtApp = StrAsciiTrans("APP", kStringSize15, kStringWeightNormal);
}
void txtResource_Release()
{
    FreeScreenTexts(kTexts);
    FreeObject(txtApp);
}

const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

GuiWindow* Me() { return *me; }

void PushRows(const ScreenPlace& p) { _FrameBufferMix(p.y, p.h, Me()->pForeFrame, Me()->pBackFrame); }

void ShowLabel(GuiButton* label, GuiString* text)
{
    if (label != nullptr) {
        label->pString = text;
        _ButtonDirectPut(label);
    }
}

// The buttons withdrawn: the blank strip over them and the info label.
void ShowStrip(GuiString* text)
{
    if (imgBindFresh != nullptr) {
        _ImageDirectPut(imgBindFresh);
    }
    ShowLabel(lblBindInfo, text);
    PushRows(kStrip);
}

void WithdrawButtons()
{
    if (touchAccept != nullptr && touchRefuse != nullptr) {
        DelTouchMap(touchAccept, ScreenTouchpad());
        DelTouchMap(touchRefuse, ScreenTouchpad());
        touchAccept = touchRefuse = nullptr;
        ClearEventMsg();
    }
}

void ExecBind()
{
    // Only Bound and Request are acted on. Idle and any other state return at once.
    switch (bind_info.iBindState.load()) {
    case kBindBound:
        // If the machine already records a binding, the strip is only blanked. Otherwise the
        // handshake is put back to Idle and Bind OK is shown once.
        if (pSysTab.bBindFlag == 1) {
            ShowStrip(nullptr);
        } else {
            bind_info.iBindState = kBindIdle;
            bind_info.iBindChoice = 0;
            bind_info.iBindResult = 0;
            ShowStrip(txtBindOk);
        }
        return;
    case kBindRequest:
        break;
    default:
        return;
    }
    const int32_t choice = bind_info.iBindChoice;
    // The buttons are put up only while neither touch area exists and no choice has been made.
    // They appear once per request and are not brought back after a tap.
    if (touchAccept == nullptr && touchRefuse == nullptr && choice == 0) {
        GuiFrame* fore = Me()->pForeFrame;
        if (fore != nullptr && fore->pBuffer != nullptr) {
            _QuickBlock8(kStrip.x, kStrip.y, static_cast<uint16_t>(kStrip.x + kStrip.w - 1),
                         static_cast<uint16_t>(kStrip.y + kStrip.h - 1), fore->wBufWidth, kClear, fore->pBuffer);
        }
        PutButtons({btnAccept, btnRefuse});
        touchAccept = AddTouchMap_Button(btnAccept, ScreenTouchpad());
        touchRefuse = AddTouchMap_Button(btnRefuse, ScreenTouchpad());
        PushRows(kStrip);
    }
    if (choice == kChoiceAccept) {
        WithdrawButtons();
        // An unknown result keeps the label's current text.
        GuiString* text = lblBindInfo != nullptr ? lblBindInfo->pString : nullptr;
        switch (bind_info.iBindResult.load()) {
        // Result 0 means the uploader is still checking, so Checking stays up and the handshake is
        // left as it is for the next pass.
        case 0: text = txtChecking; break;
        case 1:
            text = txtBindOk;
            bind_info.iBindState = kBindIdle;
            bind_info.iBindChoice = 0;
            bind_info.iBindResult = 0;
            break;
        case 2:
            text = txtBindFailed;
            bind_info.iBindState = kBindIdle;
            bind_info.iBindChoice = 0;
            bind_info.iBindResult = 0;
            break;
        default: break;
        }
        ShowStrip(text);
    } else if (choice == kChoiceRefuse) {
        WithdrawButtons();
        // Refuse sends the handshake straight to Idle with the choice left at Refuse (2), and the
        // strip is blanked.
        bind_info.iBindState = kBindIdle;
        bind_info.iBindChoice = kChoiceRefuse;
        bind_info.iBindResult = 0;
        ShowStrip(nullptr);
    }
}

int RefreshWindow()
{
    // The save result is read and cleared in one step, so each table save is reported only once.
    ReportTableSave(Me(), bind_info.iBindSaveResult.exchange(0));
    GetTable_MachinePar(&pSysTab);
    // The bound label follows the table flag: txtBound when bBindFlag is 1, txtNotBound otherwise.
    ShowLabel(lblbindstatus, pSysTab.bBindFlag == 1 ? txtBound : txtNotBound);
    PushRows(kStatus);
    ExecBind();
    return 0;
}

int touchCancel_Click() { return SwitchToWindow(*me, frmSystem); }
int touchBind_Click() { return 0; }
int touchAPP_Click() { return SwitchToWindow(*me, frmSysAPP); }
int touchBindAccept_Click()
{
    // A tap only records the choice. ExecBind acts on it on the next pass.
    bind_info.iBindChoice = kChoiceAccept;
    return 0;
}
int touchBindRefuse_Click()
{
    bind_info.iBindChoice = kChoiceRefuse;
    return 0;
}

int winKey_Down(uint8_t code)
{
    static constexpr ScreenKeyRow row{touchCancel_Click, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return CommonKeyDown(*me, row, code);
}

int TouchMenu(const GuiTouchMsg& msg) { return NetTabTouch(page, msg); }

}  // namespace

int frmSysBind_Initialize()
{
    BeginInitialize(form);
    // The machine table copy is sized to MachinePar and filled by GetTable_MachinePar.
    _pMachineTab = static_cast<MachinePar*>(TakeTableCopy(sizeof(MachinePar), GetTable_MachinePar));
    const NetTab tabs[] = {{txtBind, touchBind_Click}, {txtApp, touchAPP_Click}};
    // The Bind tab is this page's own (index 1), and APP is the second tab.
    BuildNetTabPage(page, me, "bitmap/UserMenu/MenuRoot%d.bmp", "bitmap/UserMenu/MenuRootPush%d.bmp", tabs, 1, txtBind,
                    txtCancel, touchCancel_Click);
    BuildNetBindPanel(panel, kPanel, Me(), txtAccept, txtRefuse, touchBindAccept_Click, touchBindRefuse_Click);
    // The info label is placed over the button strip, so ShowStrip can write the handshake
    // messages there.
    lblBindInfo = NetBindLabel(Me(), kStrip);
    RegisterNetTabPageTouch(page);
    return EndInitialize(form);
}

int frmSysBind_Release()
{
    // The touch pointers are dropped here, so on the next visit ExecBind finds both null and can
    // put the buttons up again.
    touchAccept = touchRefuse = nullptr;
    BeginRelease(form);
    ReleaseNetTabPage(page);
    ReleaseNetBindPanel(panel);
    FreeObject(lblBindInfo);
    FreeTableCopy(_pMachineTab);
    return EndRelease(form);
}

int frmSysBind_Paint() { return PaintNetBindPage(form, page, txtMnuSerial, panel); }

int frmSysBind_Process()
{
    static constexpr ScreenHooks hooks{
        .KeyDown = winKey_Down, .TouchMenu = TouchMenu, .PassEnd = RefreshWindow, .ppCancelPush = &page.imgCancelPush};
    return ProcessScreen(form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmSysBind, frmSysBind_Initialize, frmSysBind_Release, frmSysBind_Paint,
                                frmSysBind_Process);
}  // namespace
