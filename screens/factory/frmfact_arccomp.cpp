// The arc compensation screen (window frmFactArcCompensation), laid out like the
// workbench: each SET runs one test splice on the arc compensation splice mode; five
// that measured the fuse arc's brightness complete a run, and the run's trimmed mean
// becomes the brightness target (factory system table byte 79) from which the splice
// process's brightness compensation starts at the next start-up. The module also holds
// the press motors' self-calibration, which redraws the screen's information line
// between its steps.
#include "screens/factory/frmfact_arccomp.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/appalgorithmic.h"
#include "core/appdevice.h"
#include "core/apperror.h"
#include "core/appgraphics.h"
#include "core/appheater.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibrush.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "platform/platreq.h"
#include "screens/factory/factframe.h"
#include "screens/maintenance/maintpress.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "splice/appfiber.h"
#include "splice/appsplice.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

// The window slot of this screen; Me() reads it on every use, so the code follows whatever window
// the slot holds at the time.
GuiWindow** const me = &frmFactArcCompensation;

// Battery and clock on the status line, as on the workbench.
constexpr StatusLineMask kStatusMask = STATUS_BATTERY | STATUS_CLOCK;

// Language texts of the information line.
constexpr int32_t kTextOpening = 18;
constexpr int32_t kTextComplete = 11;
constexpr int32_t kTextFailed = 12;

// The run's judgement.
constexpr int kOutlier = 9;          // a value further than this from the mean is dropped
constexpr int kMinKept = 3;          // fewer values left reject the run
constexpr int kBrightFloor = 160;
constexpr int kBrightLift = 20;
constexpr int kResultMax = 205;
constexpr int32_t kArcValueBase = 10000;   // lArcCaliResult holds the value + 10000
constexpr int kIntensityUnit = 20;         // arc value per step of the fuse arc's intensity offset
constexpr int kIntensityNominal = 100;

// The four splice layouts of the workbench.
constexpr uint8_t kViews[] = {5, 6, 7, 8};

enum InfoFlag : uint8_t { INFO_NONE, INFO_OPENING, INFO_STORED, INFO_RETRY, INFO_REJECTED };

using Place = ScreenPlace;
constexpr Place kCancelPlace{0, 390, 90, 90};
constexpr Place kSetPlace{710, 32, 90, 90};
constexpr Place kCountPlace{710, 390, 90, 90};
constexpr Place kInfoPlace{120, 0, 605, 32};
constexpr Place kPowerPlace{725, 0, 75, 32};
constexpr Place kArcValuePlace{210, 40, 400, 32};
constexpr Place kCurrBrightPlace{210, 80, 400, 32};
constexpr uint8_t kInfoColour = 74;
constexpr uint16_t kIdCancel = 3;   // touch ids
constexpr uint16_t kIdSet = 4;

constexpr const char* kWarnIcon = "bitmap/IcnWarnNormal.bmp";
constexpr uint16_t kWarnIconSide = 60;
constexpr uint8_t kDegreeSign = 186;

uint8_t _bShowType;
uint8_t _bFlag;
uint8_t arcCompensationCount;
uint16_t _wSumBright;
uint8_t CurrBrightArray[arccompensation::kRunSplices];
TABLEFACTORYSYS* _pFactTab_arc_comp;
// Kept from one opening to the next.
int32_t _lArcValue;
int32_t _lCurrBright;
int32_t _lLangType;

GuiImage* bkgdWindow;
GuiImage* icnCancel;
GuiImage* icnCancelPush;
GuiImage* icnSet;
GuiImage* icnSetPush;
GuiImage* icnPower;
FactViewButton xy;
GuiButton* btnCancel;
GuiButton* btnSet;
GuiButton* lblInformation;
GuiButton* lblArcCompensationCount;
GuiButton* lblArcValue;
GuiButton* lblCurrBright;
GuiString* txtLblInformation;
GuiString* txtLblComplete;
GuiString* txtLblFailed;
GuiString* txtLblRetry;
GuiString* txtLblOperationFailed;
GuiString* ValLblArcCompensationCount;
GuiString* ValLblArcValue;
GuiString* ValLblCurrBright;

int (*splicer)(int) = SpliceFiber;

// The retry text is the same language text as the opening notice; all four texts are loaded in the
// screen's language.
const ScreenText kTexts[] = {
    {&txtLblInformation, kTextOpening, kStringSize15, kStringWeightNormal},
    {&txtLblComplete, kTextComplete, kStringSize15, kStringWeightNormal},
    {&txtLblFailed, kTextFailed, kStringSize15, kStringWeightNormal},
    {&txtLblRetry, kTextOpening, kStringSize15, kStringWeightNormal},
};

void txtResource_Initialize()
{
    LoadScreenTexts(kTexts, _lLangType);
    // The rejected text is "Failed! " followed by the opening text, joined here; if that text is
    // missing, only "Failed! " is shown.
    txtLblOperationFailed = StrAsciiTrans("Failed! ", kStringSize15, kStringWeightNormal);
    if (GuiString* tail = GetTextResource(kTextOpening, kStringSize15, kStringWeightNormal, _lLangType)) {
        StrObjCat(txtLblOperationFailed, tail);
        DeleteStringDirect(tail);
    }
}

void txtResource_Release()
{
    FreeScreenTexts(kTexts);
    FreeObject(txtLblOperationFailed);
}

const ScreenForm form = {me, kStatusMask, kScreenNoKeyRepeat, &_lLangType, txtResource_Initialize,
                         txtResource_Release};

GuiWindow* Me() { return *me; }
// Drawing needs the window built, its init flag set and a fore frame; the draw helpers below test
// this so that calls made while the screen is not shown draw nothing.
bool Shown() { return Me() != nullptr && Me()->bInitFlag != 0 && Me()->pForeFrame != nullptr; }

GuiButton* Label(Place at, uint8_t align, GuiBrush* brush, const char* font, GuiString* text)
{
    // Labels keep their font, and brush and font are chosen per label; the alignment is passed
    // through.
    return CreateButtonDirect(BUTTON_KEEPFONT, 0, 0, align, at.w, at.h, at.x, at.y, brush, Me()->pCursor,
                              GetFontObject(font), Me()->pForeFrame, nullptr, text, nullptr);
}

// Picture buttons with a normal and a pushed image; the pushed image is attached only when
// creation succeeded.
GuiButton* Key(Place at, GuiImage* image, GuiImage* pushed, GuiHandler click)
{
    GuiButton* b = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, at.w, at.h, at.x, at.y, Me()->pBrush, Me()->pCursor,
                                      GetFontObject("_TXT_WHT"), Me()->pForeFrame, image, nullptr, click);
    if (b != nullptr) {
        b->pPushImage = pushed;
    }
    return b;
}

GuiImage* Picture(Place at, const char* path) { return BuildStdImage(2, at.w, at.h, at.x, at.y, path); }

void Put(GuiButton* b)
{
    if (b != nullptr) {
        _ButtonDirectPut(b);
    }
}

// Mixes only the button's own rows of the fore and back frames.
void PushButtonRows(const GuiButton* b)
{
    if (b != nullptr && Shown()) {
        _FrameBufferMix(b->wY, b->wHeight, Me()->pForeFrame, Me()->pBackFrame);
    }
}

GuiString* Text(const char* format, int32_t value)
{
    char text[32];
    // The format must take exactly one int; snprintf cuts the output at 31 characters.
    std::snprintf(text, sizeof text, format, static_cast<int>(value));
    return StrAsciiTrans(text, kStringSize15, kStringWeightNormal);
}

// The information line: the strip in the status colour and the text of _bFlag.
int RefreshWindow()
{
    if (!Shown()) {
        return 0;
    }
    GuiWindow* w = Me();
    // The strip is filled over the whole info rectangle with the last column and row included,
    // 120..724 by 0..31.
    FactFill(w, kInfoPlace.x, kInfoPlace.y, kInfoPlace.x + kInfoPlace.w - 1, kInfoPlace.y + kInfoPlace.h - 1,
             kInfoColour);
    GuiString* text = nullptr;
    // INFO_NONE draws no text over the filled strip, which is how btnRun_Click blanks the line
    // before a splice.
    switch (_bFlag) {
    case INFO_OPENING: text = txtLblInformation; break;
    case INFO_STORED: text = txtLblComplete; break;
    case INFO_RETRY: text = txtLblRetry; break;
    case INFO_REJECTED: text = txtLblOperationFailed; break;
    default: break;
    }
    if (text != nullptr && lblInformation != nullptr) {
        lblInformation->pString = text;
        _ButtonDirectPut(lblInformation);
    }
    // Only the info rows of the fore frame are pushed.
    _FrameBufferMixFore(kInfoPlace.y, kInfoPlace.h, w->pForeFrame);
    return 0;
}

// The counter box: the splices the run still needs.
void refreshArcCompensationCnt()
{
    // The previous count string is freed before the new one is made; the label is repointed even
    // when the screen is hidden, so a later paint shows the current count.
    FreeObject(ValLblArcCompensationCount);
    ValLblArcCompensationCount = Text("No. %d", arcCompensationCount);
    if (lblArcCompensationCount != nullptr) {
        lblArcCompensationCount->pString = ValLblArcCompensationCount;
        if (Shown()) {
            _ButtonDirectPut(lblArcCompensationCount);
            PushButtonRows(lblArcCompensationCount);
        }
    }
}

// The value labels after a splice: its brightness and the arc value its fuse step
// burnt at.
void RefreshWindowArc()
{
    const APPSPLICE_INFO* info = GetCurrentInformation();
    _lCurrBright = info->bCurArcBright;
    // _lArcValue starts as the calibration result minus 10000 in btnRun_Click and moves 20 per
    // intensity offset step away from 100: an offset of 103 adds 60 and 98 takes away 40.
    _lArcValue = _lArcValue + kIntensityUnit * info->splCurrMode.arcFuseArc.bIntensOff -
                 kIntensityUnit * kIntensityNominal;
    FreeObjects(ValLblArcValue, ValLblCurrBright);
    ValLblArcValue = Text("Arc Value:%d", _lArcValue);
    ValLblCurrBright = Text("Currbright: %d", _lCurrBright);
    // The strings are renewed even when the labels are missing or the screen is hidden; only the
    // drawing is skipped.
    if (lblArcValue == nullptr || lblCurrBright == nullptr || !Shown()) {
        return;
    }
    lblArcValue->pString = ValLblArcValue;
    lblCurrBright->pString = ValLblCurrBright;
    _ButtonDirectPut(lblArcValue);
    _ButtonDirectPut(lblCurrBright);
    // Pushes the full screen height, not only the two label rows.
    _FrameBufferMixFore(0, plat::kLcdHeight, Me()->pForeFrame);
}

bool Interrupted() { return GetCoverStatus() != 0 || GetResetFlag() != 0; }

void StartRun()
{
    // A run needs kRunSplices accepted splices; this counter counts down to 0.
    arcCompensationCount = arccompensation::kRunSplices;
    _wSumBright = 0;
}

// The fifth accepted splice: the result stored, or the run rejected and started over.
void CompleteRun()
{
    // The flag is set to stored before the judgement; a rejected run overwrites it.
    _bFlag = INFO_STORED;
    std::printf("btnRun_Click() _bFlag = 2 %s,%d\r\n", __func__, __LINE__);
    const int result = arccompensation::ArcCompensationResult(CurrBrightArray);
    // A negative result means too few values were kept: the run starts over from a full count and
    // nothing is saved.
    if (result < 0) {
        _bFlag = INFO_REJECTED;
        StartRun();
        return;
    }
    // Only the compensation byte of the copy changes before the whole copy is written.
    _pFactTab_arc_comp->bArcCompensationResult = static_cast<uint8_t>(result);
    ReportTableSave(*me, SetTable_FactSys(_pFactTab_arc_comp));
}

int btnRun_Click()
{
    // A SET while the cover is open or the reset flag is set only clears the reset flag; no splice
    // runs and the count stays as it was.
    if (Interrupted()) {
        ClearResetFlag();
        return 0;
    }
    // A count of 0 means the previous run finished, so this SET starts a new run.
    if (arcCompensationCount == 0) {
        StartRun();
    }
    _bFlag = INFO_NONE;
    RefreshWindow();
    refreshArcCompensationCnt();
    ARC_COMPENSATION_FLAG = 1;
    TABLEFACTORYSYS sys{};
    GetTable_FactSys(&sys);
    // The base arc value is read from the stored table on every splice, not from the copy taken at
    // opening.
    _lArcValue = sys.lArcCaliResult - kArcValueBase;

    // splicer is SpliceFiber unless replaced through SetArcCompensationSplicer; it is called with
    // mode 1.
    const int r = splicer(1);
    if (r != 0) {
        std::printf("[%s][line=%d][return=%d]:%s\n", __func__, __LINE__, r, "splice fiber error!");
    }
    const APPSPLICE_INFO* info = GetCurrentInformation();
    // The interruption is checked again after the splice: an abort or an open cover counts as a
    // retry, with no error bar and no stored value.
    if (Interrupted() || r == SPLICE_ABORTED) {
        // Stopped by the operator: no banner, the run goes on.
        _bFlag = INFO_RETRY;
        ClearResetFlag();
    } else if (r != 0) {
        _bFlag = INFO_RETRY;
        PutArcCompensationErrorInfo(r, Me());
        ProcErrorInfo(1, Me());
    } else if (info->bCurArcBright == 0) {
        _bFlag = INFO_RETRY;
    } else {
        const uint8_t bright = info->bCurArcBright;
        // The index rises as the count falls: with a full count the value goes to slot 0, and with
        // one left it goes to the last slot.
        CurrBrightArray[arccompensation::kRunSplices - arcCompensationCount] = bright;
        // _wSumBright is a running total for the log and CurrentRun; the judgement recomputes the
        // sum from the array.
        _wSumBright = static_cast<uint16_t>(_wSumBright + bright);
        std::printf("the summary bright value is %d pInfo->bCurArcBright = %d\n", _wSumBright, bright);
        --arcCompensationCount;
        std::printf("arcCompensationCount:%d\n", arcCompensationCount);
        if (arcCompensationCount > 0) {
            _bFlag = INFO_RETRY;
        } else {
            CompleteRun();
        }
    }
    if (_bFlag == INFO_RETRY) {
        std::printf("btnRun_Click() _bFlag = 3 %s,%d\r\n", __func__, __LINE__);
    }
    refreshArcCompensationCnt();
    // The arc and brightness labels exist only when DisplayArcValueFlag is set and are refreshed
    // under the same test.
    if (DisplayArcValueFlag != 0) {
        RefreshWindowArc();
    }
    std::printf("btnRun_Click() END\r\n");
    return 0;
}

int btnXY_Click()
{
    _bShowType = StepFactView(xy, _bShowType, Me(), false);
    return 0;
}
// Cancel returns to the parent window; Menu goes to the root menu.
int btnCancel_Click() { return SwitchToWindow(Me(), Me()->pParentWnd); }
int btnMenu_Click() { return SwitchToWindow(Me(), frmRootmenu); }
int btnConfirm_Click() { return 0; }
int touchXY_Click() { return btnXY_Click(); }
int touchCancle_Click() { return btnCancel_Click(); }
int touchSet_Click() { return btnRun_Click(); }
[[maybe_unused]] int touchReset_Click() { return ResetToWorkbench(Me()); }
[[maybe_unused]] int touchHeat_Click()
{
    HeaterFiber();
    return 0;
}
[[maybe_unused]] int touchArc_Click() { return 0; }

// SET runs a splice just as the touch Set button does; unlisted keys return 0 and do nothing.
int winKey_Down(uint8_t code)
{
    switch (code) {
    case KEY_RESET: return ResetToWorkbench(Me());
    case KEY_CANCEL: return btnCancel_Click();
    case KEY_CONFIRM: return btnConfirm_Click();
    case KEY_MENU: return btnMenu_Click();
    case KEY_SET: return btnRun_Click();
    case KEY_HEAT: HeaterFiber(); return 0;
    case KEY_XY: return touchXY_Click();
    default: return 0;
    }
}

// A press beeps and shows the button pushed; the release shows it released (the X/Y
// button redraws itself) and then runs its click, so a test splice starts with the
// Set button up again.
int TouchButton(const GuiTouchMsg& msg)
{
    auto* button = static_cast<GuiButton*>(msg.pObject);
    if (msg.wState == kTouchDown) {
        PressFeedback(button);
        if (button->EventPush != nullptr) {
            button->EventPush(button);
            PushButtonRows(button);
        }
        return 0;
    }
    if (msg.wState == kTouchUp) {
        if (msg.wId != kFactIdView && button->Put != nullptr) {
            button->Put(button);
            PushButtonRows(button);
        }
        return button->Click != nullptr ? button->Click() : 0;
    }
    // Touch states other than down and up are logged and ignored.
    std::puts("Touch MSG Error");
    return 0;
}

void RegisterTouch()
{
    GuiTouchpad* touchpad = ScreenTouchpad();
    if (xy.btnXY != nullptr) AddTouchMap_ButtonEx(xy.btnXY, kFactIdView, touchpad);
    if (btnCancel != nullptr) AddTouchMap_ButtonEx(btnCancel, kIdCancel, touchpad);
    // Only buttons that were built are mapped, each under its own touch id.
    if (btnSet != nullptr) AddTouchMap_ButtonEx(btnSet, kIdSet, touchpad);
}

}  // namespace

int PutArcCompensationErrorInfo(int code, GuiWindow* window)
{
    // The code is logged in hex before the bar is built.
    std::printf("err:0x%0X\n", static_cast<unsigned>(code));
    // The icon and the text are built even without a window, and both are deleted again before the
    // return.
    GuiImage* icon = BuildStdImage(2, kWarnIconSide, kWarnIconSide, 0, 0, kWarnIcon);
    GuiString* text = GetTextResource(code, kStringSize15, kStringWeightNormal, GetParVal_CurrentLanguage());
    // For the cleave-angle error the mode's limit is appended followed by kDegreeSign; the limit
    // is stored in tenths, so a stored 15 prints as " (>1.5".
    if (text != nullptr && code == static_cast<int>(ERR_CLEAVE_ANGLE)) {
        char limit[32];
        std::snprintf(limit, sizeof limit, " (>%.1f%c)", GetCurrentInformation()->splCurrMode.bCleaveLimit / 10.0,
                      static_cast<char>(kDegreeSign));
        GuiString* tail = StrAsciiTrans(limit, kStringSize15, kStringWeightNormal);
        StrObjCat(text, tail);
        DeleteStringDirect(tail);
    }
    GuiButton* bar = nullptr;
    if (window != nullptr) {
        // The bar is drawn into the fore frame, then the error rows are relocated and the whole
        // screen height is mixed so the bar appears.
        const ErrorBarLayout layout = GetErrorBarLayout(false, GetTypeInfo());
        bar = CreateButtonDirect(layout.bType, 0, 0, layout.bAlign, layout.wWidth, layout.wHeight, layout.wX, layout.wY,
                                 GetBrushObject("_BRU_YELL"), window->pCursor, GetFontObject("_TXT_MEG"),
                                 window->pForeFrame, icon, text, nullptr);
        if (bar != nullptr && bar->Put != nullptr) {
            bar->Put(bar);
        }
        if (window->pForeFrame != nullptr && window->pBackFrame != nullptr) {
            _FrameBufferRelocateErr(window->pForeFrame, window->pBackFrame, 0);
            _FrameBufferMix(0, plat::kLcdHeight, window->pForeFrame, window->pBackFrame);
        }
    }
    // The sound call takes the error code cut to 16 bits and runs whether or not a window was
    // given.
    SpeakerPutSound(static_cast<uint16_t>(code));
    // Everything made here is deleted before the return; only the drawn pixels remain.
    if (bar != nullptr) DeleteButtonDirect(bar);
    if (text != nullptr) DeleteStringDirect(text);
    if (icon != nullptr) DeleteImageDirect(icon);
    return 0;
}

int frmFactArcCompensation_Initialize()
{
    BeginInitialize(form);
    // Every opening starts on the first layout, with the opening notice and a full count;
    // _lArcValue and _lCurrBright keep their earlier values.
    _bShowType = kViews[0];
    _bFlag = INFO_OPENING;
    StartRun();
    _pFactTab_arc_comp =
        static_cast<TABLEFACTORYSYS*>(TakeTableCopy(sizeof(TABLEFACTORYSYS), GetTable_FactSys));
    // Without the copy the screen refuses to open, and no images or buttons are built.
    if (_pFactTab_arc_comp == nullptr) {
        std::printf("frmFactArcCompensation: no factory table\n");
        return RefuseInitialize(form);
    }
    GuiWindow* w = Me();
    bkgdWindow = BuildStdImage(1, plat::kLcdWidth, plat::kLcdHeight, 0, 0, "bitmap/Workbench/BackWork.bmp");
    icnCancel = Picture(kCancelPlace, "bitmap/Workbench/IcnCancel.bmp");
    icnCancelPush = Picture(kCancelPlace, "bitmap/Workbench/IcnCancelPush.bmp");
    icnSet = Picture(kSetPlace, "bitmap/Workbench/IcnSet.bmp");
    icnSetPush = Picture(kSetPlace, "bitmap/Workbench/IcnSetPush.bmp");
    icnPower = Picture(kPowerPlace, "bitmap/Workbench/IcnPowerBack.bmp");
    BuildFactViewButton(xy, w, kViews, touchXY_Click);
    btnCancel = Key(kCancelPlace, icnCancel, icnCancelPush, touchCancle_Click);
    btnSet = Key(kSetPlace, icnSet, icnSetPush, touchSet_Click);
    lblInformation = Label(kInfoPlace, 2, GetBrushObject("_DSK_BRSH"), "_TXT_WHT", txtLblInformation);
    // The arc labels are built only when the flag is set, and their painting and refreshing are
    // tested under the same flag.
    if (DisplayArcValueFlag != 0) {
        ValLblArcValue = Text("Arc Value: %d", _lArcValue);
        ValLblCurrBright = Text("Currbright: %d", _lCurrBright);
        lblArcValue = Label(kArcValuePlace, 0, w->pBrush, "_TXT_WHT", ValLblArcValue);
        lblCurrBright = Label(kCurrBrightPlace, 0, w->pBrush, "_TXT_WHT", ValLblCurrBright);
    }
    // At opening the count label shows the full count.
    ValLblArcCompensationCount = Text("No. %d", arcCompensationCount);
    lblArcCompensationCount =
        Label(kCountPlace, 2, GetBrushObject("_BRU_YELL"), "_TXT_MEG", ValLblArcCompensationCount);
    RegisterTouch();
    return EndInitialize(form);
}

int frmFactArcCompensation_Paint()
{
    BeginPaint(form);
    _ImageDirectPut(bkgdWindow);
    Put(xy.btnXY);
    Put(btnCancel);
    Put(btnSet);
    Put(lblArcCompensationCount);
    if (DisplayArcValueFlag != 0) {
        Put(lblArcValue);
        Put(lblCurrBright);
    }
    if (icnPower != nullptr) {
        _ImageDirectPut(icnPower);
    }
    DisplayStatus(1, Me());
    return EndPaintWithView(form, _bShowType);
}

int frmFactArcCompensation_Process()
{
    ScreenHooks hooks{};
    hooks.KeyDown = winKey_Down;
    hooks.TouchButton = TouchButton;
    // RefreshWindow runs at each pass end, so the information line follows any _bFlag change made
    // by a click.
    hooks.PassEnd = RefreshWindow;
    return ProcessScreen(form, hooks);
}

int frmFactArcCompensation_Release()
{
    BeginRelease(form);
    // Buttons are freed before the strings and images they point to.
    FreeFactViewButton(xy);
    FreeObjects(btnCancel, btnSet, lblInformation, lblArcCompensationCount, lblArcValue, lblCurrBright);
    FreeObjects(ValLblArcCompensationCount, ValLblArcValue, ValLblCurrBright);
    FreeObjects(icnCancel, icnCancelPush, icnSet, icnSetPush, icnPower, bkgdWindow);
    // The copy goes unsaved: a stored run has saved it already.
    FreeTableCopy(_pFactTab_arc_comp);
    return EndRelease(form);
}

namespace {
const ScreenRegistrar registrar(&frmFactArcCompensation, frmFactArcCompensation_Initialize,
                                frmFactArcCompensation_Release, frmFactArcCompensation_Paint,
                                frmFactArcCompensation_Process);
}  // namespace

// ---------------------------------------------------------------------------
// The run's judgement

namespace arccompensation {

RunState CurrentRun()
{
    // A snapshot by value of the module's run state, the brightness array copied element by
    // element.
    RunState s{_bFlag, arcCompensationCount, _wSumBright, {}, _lArcValue, _lCurrBright, _bShowType};
    for (int i = 0; i < kRunSplices; ++i) s.bBright[i] = CurrBrightArray[i];
    return s;
}

int ArcCompensationResult(const uint8_t (&bright)[kRunSplices])
{
    // Worked example for a run of five with 180, 182, 181, 179, 200: the sum is 922 and the mean
    // 184; 200 lies 16 away, more than 9, so it is dropped, leaving 722 over 4 = 180, which is
    // above 160, so the lift of 20 gives 200, under the 205 cap.
    int sum = 0;
    for (uint8_t v : bright) sum += v;
    // Integer division truncates the mean, and the kept values are those within 9 of that
    // truncated mean.
    const int mean = sum / kRunSplices;
    std::printf("the avg bright value is %d\n", mean);
    int kept = kRunSplices;
    for (uint8_t v : bright) {
        if (std::abs(v - mean) > kOutlier) {
            sum -= v;
            --kept;
        }
    }
    std::printf("the summary bright value is %d\n", sum);
    if (kept < kMinKept) {
        return -1;
    }
    int result = sum / kept;
    // The floor applies before the lift, so any mean below 160 gives 180; the cap then limits the
    // result to 205.
    if (result < kBrightFloor) result = kBrightFloor;
    result += kBrightLift;
    if (result > kResultMax) result = kResultMax;
    std::printf("the final bright value is %d\n", result);
    return result;
}

// A null argument restores SpliceFiber, so splicer is never left null.
void SetArcCompensationSplicer(int (*splice)(int mode)) { splicer = splice != nullptr ? splice : SpliceFiber; }

// ---------------------------------------------------------------------------
// The press motors' self-calibration

namespace {

constexpr int kRetract = 48;
constexpr int kMoveSteps = 16;
constexpr int kBackhaulSteps = 4;
constexpr int kFinalGap = 100;
constexpr int kFinalPasses = 5;

// Adapter that lets motor moves redraw the information line between their steps.
void Refresh() { RefreshWindow(); }

int Move(int side, int direction, float start, float distance, int steps, int* moves)
{
    // Any nonzero direction becomes 1; the side's steps-per-pixel figure is read again on every
    // move.
    return ::PressSomePixelDistance(side, static_cast<uint8_t>(direction != 0 ? 1 : 0), start, distance, steps,
                                    FactoryPressStepsPerPixel(side), moves, Refresh);
}

}  // namespace

int PressSomePixelDistance(int side, int direction, float start, float distance)
{
    return Move(side, direction, start, distance, kMoveSteps, nullptr);
}

int CalBackhaulErr(int side, int direction, float start, float distance, int* steps)
{
    int moves = 0;
    const int r = Move(side, direction, start, distance, kBackhaulSteps, &moves);
    // steps is written only on success, as moves times kBackhaulSteps; 7 moves give 28.
    if (r == 0 && steps != nullptr) *steps = moves * kBackhaulSteps;
    return r;
}

// Focus and align calibration do nothing here and always report 0.
int CaliFocusMotor() { return 0; }
int CaliAlignMotor() { return 0; }

int HandleCaliPressMotorEx()
{
    FactMotorPar table{};
    GetTable_FactMotorPar(&table);
    PressSelfFigures f;
    // A measurement failure returns its code before the table is changed, so nothing is saved.
    if (int r = MeasurePressSelf(kRetract, Refresh, &f)) return r;
    table.lLPressCl = f.iClrL;
    table.lRPressCl = f.iClrR;
    // Only the two clearances and the two forward coefficients change; the rest of the table is
    // written back as it was read.
    table.lTransCoef[kSlotLPressForward] = StoredCoefficient(f.fCoefL);
    table.lTransCoef[kSlotRPressForward] = StoredCoefficient(f.fCoefR);
    ReportTableSave(*me, SetTable_FactMotorPar(&table));
    // After the save, a final gap adjustment with kFinalPasses passes and kFinalGap runs on the
    // fiber struct, and its code becomes the function's result.
    return SplicePressAdjustEx(kFinalPasses, kFinalGap, GetFiberStruct());
}

// RunPressSelfCalibration runs the handler for this screen's window.
int CaliPressMotor() { return RunPressSelfCalibration(HandleCaliPressMotorEx, me); }

}  // namespace arccompensation
