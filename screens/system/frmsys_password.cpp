/*
 * A four-digit keypad screen whose behaviour is chosen by the window's argument (Mode). Key and
 * touch handlers append digit characters to Password, up to kMaxDigits. Each pass ends in PassEnd,
 * which redraws the prompt and one star per digit from that shared state. Enter packs the digits
 * with PackPasswordDigits and either opens a gate screen or, in the change mode, steps from old to
 * new password and stores it. _bMenuFocus decides whether the keys drive the tab column (0) or the
 * keypad (1). _bWinLockFlag, set only in the power-on mode, blocks every way out except a correct
 * entry.
 */
#include "screens/system/frmsys_password.h"

#include <array>
#include <cstdio>

#include "core/appdevice.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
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
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "screens/system/settingstabs.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

// Mode and every handler reach the window through this slot; it may still be null, which Mode and
// RefreshWindow check.
GuiWindow** const me = &frmSysPassword;

constexpr int kKeyCount = 12;
constexpr int kKeyColumns = 3;
constexpr int kKeyRows = 4;
constexpr uint16_t kKeySize = 75;
// Touch ids 160 to 171 map to kKeys indices 0 to 11 by subtracting this base.
constexpr uint16_t kTouchIdFirstKey = 160;
// Password holds one more slot than this, so a zero always follows the last digit for
// RefreshWindow's loop.
constexpr uint8_t kMaxDigits = 4;

// Text resource numbers, loaded into txtPrompt in this order.
constexpr int32_t kTextEnter = 154;
constexpr int32_t kTextOldPassword = 155;
constexpr int32_t kTextNewPassword = 156;

// Steps of the keypad (_bFlag); the steps of the one-step modes are their mode.
constexpr uint8_t kStepOld = 2;
constexpr uint8_t kStepNew = 3;

// The prompt label and the digit field (fore frame).
constexpr ScreenPlace kPrompt{268, 60, 412, 30};
// Star i is drawn at x = 382 + 56·i, so four digits sit at 382, 438, 494 and 550.
constexpr uint16_t kDigitX = 382, kDigitPitch = 56, kDigitY = 131;
constexpr uint16_t kFieldX0 = 365, kFieldY0 = 98, kFieldX1 = 580, kFieldY1 = 140;
// Rows 60 to 149 cover the prompt (60 to 89) and the digit field (98 to 140); rows 155 to 459
// cover the key rows at y 156 to 455.
constexpr uint16_t kRefreshFirst = 60, kRefreshRows = 90;
constexpr uint16_t kKeypadFirst = 155, kKeypadRows = 305;
// The palette index the 8-bit fills clear the prompt and field with.
constexpr uint8_t kClearIndex = 255;

// Declared ahead so kKeys can name them.
int touchNum0_Click();
int touchNum1_Click();
int touchNum2_Click();
int touchNum3_Click();
int touchNum4_Click();
int touchNum5_Click();
int touchNum6_Click();
int touchNum7_Click();
int touchNum8_Click();
int touchNum9_Click();
int touchBack_Click();
int touchEnter_Click();

// The keys in reading order: three columns, four rows.
struct KeyDesc {
    // Top-left corner of the key's 75×75 picture.
    uint16_t x, y;
    const char* Bitmap;
    // Drawn for the focused or pressed key, and used as the button's push image.
    const char* BitmapSelect;
    GuiHandler keyClick;
};
// Index = row·3 + column, the same numbering MoveKeyFocus and the touch ids use; 9 is backspace,
// 10 is zero and 11 is Enter.
constexpr KeyDesc kKeys[kKeyCount] = {
    {360, 156, "bitmap/Password/Pwd1.bmp", "bitmap/Password/SelPwd1.bmp", touchNum1_Click},
    {435, 156, "bitmap/Password/Pwd2.bmp", "bitmap/Password/SelPwd2.bmp", touchNum2_Click},
    {510, 156, "bitmap/Password/Pwd3.bmp", "bitmap/Password/SelPwd3.bmp", touchNum3_Click},
    {360, 231, "bitmap/Password/Pwd4.bmp", "bitmap/Password/SelPwd4.bmp", touchNum4_Click},
    {435, 231, "bitmap/Password/Pwd5.bmp", "bitmap/Password/SelPwd5.bmp", touchNum5_Click},
    {510, 231, "bitmap/Password/Pwd6.bmp", "bitmap/Password/SelPwd6.bmp", touchNum6_Click},
    {360, 306, "bitmap/Password/Pwd7.bmp", "bitmap/Password/SelPwd7.bmp", touchNum7_Click},
    {435, 306, "bitmap/Password/Pwd8.bmp", "bitmap/Password/SelPwd8.bmp", touchNum8_Click},
    {510, 306, "bitmap/Password/Pwd9.bmp", "bitmap/Password/SelPwd9.bmp", touchNum9_Click},
    {360, 381, "bitmap/Password/PwdBs.bmp", "bitmap/Password/SelPwdBs.bmp", touchBack_Click},
    {435, 381, "bitmap/Password/Pwd0.bmp", "bitmap/Password/SelPwd0.bmp", touchNum0_Click},
    {510, 381, "bitmap/Password/PwdEnter.bmp", "bitmap/Password/SelPwdEnter.bmp", touchEnter_Click},
};

int32_t _lLangType = 0;
MachinePar* _pSysTab = nullptr;
TwoColumnLayout layout{};
GuiImage* bkgdPassword = nullptr;
GuiImage* icnNumber[kKeyCount] = {};
GuiImage* icnNumberAct[kKeyCount] = {};
GuiButton* btnTouchNumber[kKeyCount] = {};
GuiString* txtPrompt[3] = {};   // texts 154, 155, 156
GuiString* strPassword = nullptr;

// Holds the Mode's low byte from Initialize; only kStepOld and kStepNew change the prompt and the
// change-mode flow.
uint8_t _bFlag = 0;
// 1 only in the power-on mode.
uint8_t _bWinLockFlag = 0;
uint8_t _bMenuFocus = 0;
// Focused key index, 0 to 11.
uint8_t _bSelect = 0;
// Digits entered, 0 to kMaxDigits.
uint8_t _bLength = 0;
std::array<uint16_t, kMaxDigits + 1> Password{};

void txtResource_Initialize()
{
    txtPrompt[0] = GetTextResource(kTextEnter, kStringSize15, kStringWeightNormal, _lLangType);
    txtPrompt[1] = GetTextResource(kTextOldPassword, kStringSize15, kStringWeightNormal, _lLangType);
    txtPrompt[2] = GetTextResource(kTextNewPassword, kStringSize15, kStringWeightNormal, _lLangType);
    // Each entered digit is drawn as this one character: the code never shows.
    strPassword = StrAsciiTrans("*", kStringSize19, kStringWeightBold);
}

void txtResource_Release()
{
    FreeObjectArray(txtPrompt);
    FreeObject(strPassword);
}

// The form hands the current language to txtResource_Initialize through _lLangType.
const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

// 0 when no window exists; Enter ignores mode 0.
uint32_t Mode() { return *me != nullptr ? (*me)->lArgument : 0; }

// ---------------------------------------------------------------------------
// Digits

void ClearDigits()
{
    // Zeroing every slot, not just the count, is what empties the drawn field.
    Password.fill(0);
    _bLength = 0;
}

// A fifth digit is dropped without notice. Digits are stored as character codes, never 0, so
// RefreshWindow can stop at the first zero.
int AddDigit(char digit)
{
    if (_bLength < kMaxDigits) {
        Password[_bLength++] = static_cast<uint16_t>(digit);
    }
    return 0;
}

int touchNum0_Click() { return AddDigit('0'); }
int touchNum1_Click() { return AddDigit('1'); }
int touchNum2_Click() { return AddDigit('2'); }
int touchNum3_Click() { return AddDigit('3'); }
int touchNum4_Click() { return AddDigit('4'); }
int touchNum5_Click() { return AddDigit('5'); }
int touchNum6_Click() { return AddDigit('6'); }
int touchNum7_Click() { return AddDigit('7'); }
int touchNum8_Click() { return AddDigit('8'); }
int touchNum9_Click() { return AddDigit('9'); }

// Nothing happens on an empty entry.
int touchBack_Click()
{
    if (_bLength > 0) {
        Password[--_bLength] = 0;
    }
    return 0;
}

// The stored password or, when GetParVal_ServiceCode does not give -1, the service code.
bool OpensGate(int32_t entered, const MachinePar& machine)
{
    const int serviceCode = GetParVal_ServiceCode();
    return entered == machine.lPassword || (serviceCode != -1 && entered == serviceCode);
}

// The mode is cleared after the switch so the keypad does not keep it for a later opening.
int Leave(GuiWindow* target)
{
    const int r = SwitchToWindow(*me, target);
    (*me)->lArgument = 0;
    return r;
}

// An empty entry is ignored. The digits are cleared before the check, so a wrong entry simply
// leaves an empty field to try again.
int touchEnter_Click()
{
    if (_bLength == 0) {
        return 0;
    }
    // Keys 1, 2, 3, 4 give 0x1234; four digits give at most 0x9999, which fits in int32_t.
    const auto entered = static_cast<int32_t>(PackPasswordDigits(Password.data(), _bLength));
    ClearDigits();
    MachinePar machine{};
    // A machine table that cannot be read accepts nothing.
    if (GetTable_MachinePar(&machine) != 0) {
        return 0;
    }
    switch (Mode()) {
    case kPasswordModePowerOn:
        return OpensGate(entered, machine) ? Leave(frmSystem) : 0;
    case kPasswordModeFormat:
        return OpensGate(entered, machine) ? Leave(frmSysFormat) : 0;
    case kPasswordModeMenuLock:
        return OpensGate(entered, machine) ? Leave(frmMenuLock) : 0;
    case kPasswordModeChange:
        if (_bFlag == kStepOld) {
            // Only the stored password opens the change, never the service code.
            if (entered == machine.lPassword) {
                _bFlag = kStepNew;
            }
            return 0;
        }
        // The tab loses its pressed look as the keypad hands over to the System tab.
        DrawFocusedTab(layout, false);
        // The new password is saved and the screen goes to the System tab whether or not the save
        // succeeds; ReportTableSave reports the outcome.
        machine.lPassword = entered;
        ReportTableSave(*me, SetTable_MachinePar(&machine));
        return Leave(frmSystem);
    // Mode 0 and unknown modes accept nothing.
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Drawing

void DrawKey(int index, bool focused)
{
    // Draws one key picture; it reaches the screen only when PushKeypad copies the keypad rows
    // from the back frame.
    if (index < 0 || index >= kKeyCount) {
        return;
    }
    if (GuiImage* picture = focused ? icnNumberAct[index] : icnNumber[index]) {
        _ImageDirectPut(picture);
    }
}

void PushKeypad()
{
    if (*me != nullptr && (*me)->pBackFrame != nullptr) {
        _FrameBufferMixBack(kKeypadFirst, kKeypadRows, (*me)->pBackFrame);
    }
}

// The prompt of the step and one "*" for each digit entered.
void RefreshWindow()
{
    GuiWindow* w = *me;
    if (w == nullptr || w->pForeFrame == nullptr) {
        return;
    }
    GuiFrame* fore = w->pForeFrame;
    // The fills run only on an 8-bit buffer; the prompt and stars are drawn either way.
    const bool drawable = fore->pBuffer != nullptr && fore->bDepth == 8;
    if (drawable) {
        _QuickBlock8(kPrompt.x, kPrompt.y, static_cast<uint16_t>(kPrompt.x + kPrompt.w - 1),
                     static_cast<uint16_t>(kPrompt.y + kPrompt.h - 1), fore->wBufWidth, kClearIndex, fore->pBuffer);
    }
    // kStepOld shows text 155, kStepNew shows 156, and any other step shows 154.
    GuiString* prompt = _bFlag == kStepOld ? txtPrompt[1] : _bFlag == kStepNew ? txtPrompt[2] : txtPrompt[0];
    if (prompt != nullptr && w->pCursor != nullptr) {
        w->pCursor->wPenX = kPrompt.x;
        // Baseline 6 rows above the label's bottom: 60 + 30 - 6 = 84.
        w->pCursor->wPenY = static_cast<uint16_t>(kPrompt.y + kPrompt.h - 6);
        _StringDirectPut(prompt, w->pCursor, GetFontObject("_DSK_FNT"), fore);
    }
    if (drawable) {
        _QuickBlock8(kFieldX0, kFieldY0, kFieldX1, kFieldY1, fore->wBufWidth, kClearIndex, fore->pBuffer);
    }
    // Two digits entered draw stars at x 382 and 438, then stop at the zero in Password[2].
    for (int i = 0; i < kMaxDigits && Password[i] != 0; ++i) {
        if (strPassword != nullptr && w->pCursor != nullptr) {
            w->pCursor->wPenX = static_cast<uint16_t>(kDigitX + kDigitPitch * i);
            w->pCursor->wPenY = kDigitY;
            _StringDirectPut(strPassword, w->pCursor, GetFontObject("_TXT_BLUE"), fore);
        }
    }
    // Copies rows 60 to 149 of the fore frame to the screen.
    _FrameBufferMixFore(kRefreshFirst, kRefreshRows, fore);
}

// ---------------------------------------------------------------------------
// Keys

void MoveKeyFocus(int rowStep, int columnStep)
{
    // Both axes wrap. From key 1 (row 0, column 1), Up gives row (0 - 1 + 4) % 4 = 3, so key 10
    // (the zero). Right from column 2 returns to column 0 of the same row.
    const int row = _bSelect / kKeyColumns;
    const int column = _bSelect % kKeyColumns;
    DrawKey(_bSelect, false);
    const int newRow = (row + rowStep + kKeyRows) % kKeyRows;
    const int newColumn = (column + columnStep + kKeyColumns) % kKeyColumns;
    _bSelect = static_cast<uint8_t>(newRow * kKeyColumns + newColumn);
    DrawKey(_bSelect, true);
    PushKeypad();
}

// Locked, the Cancel corner does nothing. The Format gate returns to the System tab; every other
// mode goes to the root menu.
int touchCancel_Click()
{
    if (_bWinLockFlag != 0) {
        return 0;
    }
    return SwitchToWindow(*me, Mode() == kPasswordModeFormat ? frmSystem : frmRootmenu);
}

// While the keypad has focus, Cancel only hands focus back to the tab column and resets the
// selection to key 0.
int btnCancel_Click()
{
    if (_bMenuFocus != 0) {
        DrawKey(_bSelect, false);
        _bMenuFocus = 0;
        _bSelect = 0;
        PushKeypad();
        return 0;
    }
    return _bWinLockFlag != 0 ? 0 : SwitchToWindow(*me, frmSystem);
}

// With keypad focus, Confirm presses the focused key, Enter included.
int btnConfirm_Click()
{
    if (_bMenuFocus != 0) {
        return kKeys[_bSelect].keyClick();
    }
    return _bWinLockFlag != 0 ? 0 : TwoColumnKeyConfirm(layout);
}

int btnMenu_Click() { return _bWinLockFlag != 0 ? 0 : SwitchToWindow(*me, frmRootmenu); }

int btnUp_Click()
{
    if (_bMenuFocus == 0) {
        return TwoColumnKeyUp(layout);
    }
    MoveKeyFocus(-1, 0);
    return 0;
}

int btnDown_Click()
{
    if (_bMenuFocus == 0) {
        return TwoColumnKeyDown(layout);
    }
    MoveKeyFocus(1, 0);
    return 0;
}

// Left has no effect while the tab column has the keys.
int btnLeft_Click()
{
    if (_bMenuFocus != 0) {
        MoveKeyFocus(0, -1);
    }
    return 0;
}

// The first Right moves focus into the keypad at key 0 (digit 1).
int btnRight_Click()
{
    if (_bMenuFocus == 0) {
        _bMenuFocus = 1;
        _bSelect = 0;
        DrawKey(_bSelect, true);
        PushKeypad();
        return 0;
    }
    MoveKeyFocus(0, 1);
    return 0;
}

int winKey_Down(uint8_t code)
{
    // While locked, the reset key is swallowed.
    if (code == KEY_RESET && _bWinLockFlag != 0) {
        return 0;
    }
    static constexpr ScreenKeyRow row{btnCancel_Click, btnConfirm_Click, btnMenu_Click, btnUp_Click,
                                      btnDown_Click,   btnLeft_Click,    btnRight_Click};
    return CommonKeyDown(*me, row, code);
}

// ---------------------------------------------------------------------------
// Touches

int TouchButton(const GuiTouchMsg& msg)
{
    // A keypad touch: the press highlights the key and makes it the selection, and the release
    // runs its handler.
    if (msg.wId >= kTouchIdFirstKey && msg.wId < kTouchIdFirstKey + kKeyCount) {
        const int index = msg.wId - kTouchIdFirstKey;
        if (msg.wState == kTouchDown) {
            // Repeats of a held touch are ignored, so a held key enters one digit.
            if (GetTouchRepeat() != 0) {
                return 0;
            }
            SpeakerPutSound(SOUND_TOUCH);
            if (_bMenuFocus != 0) {
                DrawKey(_bSelect, false);
            }
            _bSelect = static_cast<uint8_t>(index);
            DrawKey(_bSelect, true);
            PushKeypad();
            return 0;
        }
        if (msg.wState == kTouchUp) {
            const int r = kKeys[index].keyClick();
            // With the tab column in charge, the highlight lasts only while touched; with keypad
            // focus it stays on the touched key.
            if (_bMenuFocus == 0) {
                DrawKey(index, false);
                PushKeypad();
            }
            return r;
        }
        // Any state other than down or up is only logged.
        std::puts("Touch MSG Error");
        return 0;
    }
    if (msg.wId == kTouchIdCancel && _bWinLockFlag != 0) {
        // Locked: the Cancel corner neither shows its press nor leaves.
        if (msg.wState == kTouchDown && GetTouchRepeat() == 0) {
            SpeakerPutSound(SOUND_TOUCH);
        }
        return 0;
    }
    return StandardTouchButton(msg, *me, layout.imgCancelPush);
}

int TouchMenu(const GuiTouchMsg& msg) { return TwoColumnTouchMenu(layout, msg); }

int PassEnd()
{
    RefreshWindow();
    return 0;
}

// Buttons go first, before the pictures they show.
void FreeKeys()
{
    FreeObjectArray(btnTouchNumber);
    FreeObjectArray(icnNumber);
    FreeObjectArray(icnNumberAct);
    FreeObject(bkgdPassword);
}

}  // namespace

// Each character minus '0' fills one nibble, then the value shifts left; the final shift is
// undone. For '0','1','2': 0x0, then 0x01, then 0x012 = 0x12, so the leading zero drops. A count
// of 0 gives 0; characters outside '0' to '9' keep only their low nibble.
uint32_t PackPasswordDigits(const uint16_t* digits, uint8_t count)
{
    uint32_t packed = 0;
    for (uint8_t i = 0; i < count; ++i) {
        packed |= static_cast<uint32_t>(digits[i] - '0') & 0xF;
        packed <<= 4;
    }
    return packed >> 4;
}

int frmSysPassword_Initialize()
{
    GuiWindow* w = *me;
    if (w == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    _pSysTab = static_cast<MachinePar*>(TakeTableCopy(sizeof(MachinePar), GetTable_MachinePar));
    const uint32_t mode = Mode();
    _bFlag = static_cast<uint8_t>(mode & 0xFF);
    // Only the power-on check locks the screen.
    _bWinLockFlag = mode == kPasswordModePowerOn ? 1 : 0;
    _bSelect = 0;
    _bMenuFocus = 0;
    ClearDigits();
    // The change mode shows the whole tab column; the gates only their own tab.
    const bool change = mode == kPasswordModeChange;
    // The gates pass a one-entry span holding only the Password tab and 1 as its position; the
    // change mode passes the full list with Password as its position.
    const SettingsFrameDesc desc{kTextPassword,
                                 change ? std::span<const ScreenTab>(kSettingsTabs)
                                        : std::span<const ScreenTab>(&kSettingsTabs[kTabPassword - 1], 1),
                                 kTabPassword,
                                 change ? kTabPassword : uint8_t{1},
                                 false,
                                 touchCancel_Click};
    BuildSettingsFrame(layout, desc, me, _pSysTab, _lLangType);
    // A full 800×480 backdrop, swapped in by Paint.
    bkgdPassword = BuildStdImage(1, 800, 480, 0, 0, "bitmap/Password/BackPass.bmp");
    for (int i = 0; i < kKeyCount; ++i) {
        icnNumber[i] = BuildStdImage(1, kKeySize, kKeySize, kKeys[i].x, kKeys[i].y, kKeys[i].Bitmap);
        icnNumberAct[i] = BuildStdImage(1, kKeySize, kKeySize, kKeys[i].x, kKeys[i].y, kKeys[i].BitmapSelect);
        // Each button shows the plain picture and pushes with the selected one, so the same
        // pictures serve keys and touches.
        btnTouchNumber[i] = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kKeySize, kKeySize, kKeys[i].x, kKeys[i].y,
                                               w->pBrush, w->pCursor, GetFontObject("_TXT_WHT"), w->pBackFrame,
                                               icnNumber[i], nullptr, kKeys[i].keyClick);
        if (btnTouchNumber[i] != nullptr) {
            btnTouchNumber[i]->pPushImage = icnNumberAct[i];
        }
    }
    FinishTwoColumn(layout);
    GuiTouchpad* pad = ScreenTouchpad();
    // Ids are registered only for buttons that were created, so a missing button gets no touch
    // area.
    for (int i = 0; i < kKeyCount; ++i) {
        if (btnTouchNumber[i] != nullptr) {
            AddTouchMap_ButtonEx(btnTouchNumber[i], static_cast<uint16_t>(kTouchIdFirstKey + i), pad);
        }
    }
    return EndInitialize(form);
}

// The digits are cleared so no entry carries over to the next opening.
int frmSysPassword_Release()
{
    BeginRelease(form);
    ReleaseSettingsFrame(layout);
    FreeKeys();
    FreeTableCopy(_pSysTab);
    ClearDigits();
    return EndRelease(form);
}

int frmSysPassword_Paint()
{
    BeginPaint(form);
    // The keypad's own backdrop replaces the list page's.
    std::swap(layout.bkgdWindow, bkgdPassword);
    PaintTwoColumn(layout);
    std::swap(layout.bkgdWindow, bkgdPassword);
    // Every key is drawn unfocused after a full paint.
    for (int i = 0; i < kKeyCount; ++i) {
        DrawKey(i, false);
    }
    return EndPaint(form);
}

int frmSysPassword_Process()
{
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down,
                                       .TouchButton = TouchButton,
                                       .TouchMenu = TouchMenu,
                                       .PassEnd = PassEnd,
                                       .ppCancelPush = &layout.imgCancelPush};
    // Loops pass by pass; a nonzero result ends the screen.
    for (;;) {
        const int r = ProcessScreenPass(form, hooks);
        // While locked, a workbench request has its reset flag cleared and is discarded.
        if (r == WINDOW_WORKBENCH && _bWinLockFlag != 0) {
            // The power-on check cannot be left by the reset request.
            ClearResetFlag();
            continue;
        }
        if (r != 0) {
            return r;
        }
    }
}

namespace {
// Registers the four procedures for the frmSysPassword window at static start-up.
const ScreenRegistrar registrar(&frmSysPassword, frmSysPassword_Initialize, frmSysPassword_Release,
                                frmSysPassword_Paint, frmSysPassword_Process);
}  // namespace
