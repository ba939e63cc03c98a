/*
 * Runs the step windows of kStepTable (brightness, dust, motor and arc) in order when OK is
 * touched, and lists each outcome beside its step name in a two-column layout. touchOk_Click
 * drives the run: it opens each step window with MAINT_STEP, marks the row passed or failed from
 * the returned code, and lets a cancelled step wait for OK to be run again. After each step,
 * RefreshWindow repaints the page the step window drew over, and RedrawLists restores the two
 * menus with the cells set by ShowCells. The cells array is shared with DiagnosticCell, and
 * _bFlag, set to 1 when a run starts, gates RefreshWindow.
 */
#include "screens/maintenance/frmmaint_diagnostic.h"

#include <ctime>

#include "core/appalgorithmic.h"
#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guicaption.h"
#include "gui/guicursor.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/maintenance/maintframe.h"
#include "screens/maintenance/maintrun.h"
#include "screens/screenwindows.h"
#include "screens/workbench/recordscreens.h"

namespace {

GuiWindow** const me = &frmMaintDiagnostic;

constexpr int32_t kTextDiagnostic = 172;
constexpr int32_t kTextInformation = 435;
constexpr int kSteps = 4;
// Touch id of OK while idle. While a step waits to be repeated, OK is registered as
// kTouchIdOkRepeat, which is the id RepeatWait is given.
constexpr uint16_t kTouchIdOk = 0;
constexpr uint16_t kTouchIdOkRepeat = 7;
// Pause after the list is reset, before the first step window opens.
constexpr unsigned kStartPauseMs = 500;

// The steps in their rows: name text and step window.
struct DiagnosticStep {
    int32_t lText;
    GuiWindow** ppStep;
};
// Sets both the run order and the row order. Row i is addressed as menu item i + 1 in ShowCells
// and SetFocus.
constexpr DiagnosticStep kStepTable[kSteps] = {
    {173, &frmMaintBrightness}, {141, &frmMaintDust}, {175, &frmMaintMotor}, {24, &frmMaintArc}};

struct Place {
    uint16_t x, y, w, h;
};
constexpr Place kOkButton{220, 90, 75, 42};
constexpr Place kInformation{220, 60, 363, 30};
constexpr uint16_t kListY = 130;
constexpr uint16_t kBandY = 131;
constexpr uint16_t kValueX = 500;
constexpr uint16_t kValueWidth = 200;
constexpr uint16_t kListRows = 222;
constexpr uint16_t kRefreshTop = 50;
constexpr uint16_t kRefreshRows = 300;
// Three separators for the gaps between the four rows, placed 56 rows apart.
constexpr uint16_t kSeparatorY[3] = {185, 241, 297};

enum class Cell : uint8_t { Empty, Passed, Failed };

int32_t _lLangType = 0;
// Set to 1 when a run starts and cleared after the last step; RefreshWindow does nothing unless it
// is 1.
uint8_t _bFlag = 0;
TwoColumnLayout layout{};
GuiString* txtRow[kSteps] = {};
GuiString* txtInformation = nullptr;
GuiString* txtPassed = nullptr;
GuiString* txtFailed = nullptr;
GuiImage* icnOk = nullptr;
GuiImage* icnOkPush = nullptr;
GuiButton* btnTouchOk = nullptr;
// Emptied on initialize and at the start of every run; a step that returns another code leaves its
// cell unchanged.
Cell cells[kSteps] = {};

int touchOk_Click();
int touchCancel_Click();

// The row names and the information text follow the language; Passed and Failed are made from
// fixed ASCII.
void txtResource_Initialize()
{
    for (int i = 0; i < kSteps; ++i) {
        txtRow[i] = GetTextResource(kStepTable[i].lText, kStringSize15, kStringWeightNormal, _lLangType);
    }
    txtInformation = GetTextResource(kTextInformation, kStringSize15, kStringWeightNormal, _lLangType);
    txtPassed = StrAsciiTrans("Passed", kStringSize15, kStringWeightNormal);
    txtFailed = StrAsciiTrans("Failed", kStringSize15, kStringWeightNormal);
}

void txtResource_Release()
{
    FreeObjectArray(txtRow);
    FreeObjects(txtInformation, txtPassed, txtFailed);
}

const ScreenForm form{me, STATUS_ALL, kScreenNoKeyRepeat, &_lLangType, txtResource_Initialize, txtResource_Release};

GuiWindow* Me() { return *me; }

// An empty cell gets a null string, so nothing is drawn in it.
void ShowCells()
{
    for (int i = 0; i < kSteps; ++i) {
        if (GuiButton* cell = MenuItemAt(layout.pMnuVal, i + 1)) {
            cell->pString = cells[i] == Cell::Passed ? txtPassed : cells[i] == Cell::Failed ? txtFailed : nullptr;
        }
    }
}

// Sets the same focus on both menus so that the name and value items of a row highlight together.
void SetFocus(uint8_t row)
{
    for (GuiMenu* m : {layout.pMnu, layout.pMnuVal}) {
        if (m != nullptr) {
            m->bFocusItem = row;
        }
    }
}

// Draws both menus into the fore frame and mixes only rows top to top + rows into the back frame.
void RedrawLists(uint16_t top, uint16_t rows)
{
    GuiWindow* w = Me();
    ShowCells();
    _MenuDirectPut(layout.pMnu);
    _MenuDirectPut(layout.pMnuVal);
    _FrameBufferMix(top, rows, w->pForeFrame, w->pBackFrame);
}

// The pen is placed 4 rows above the bottom of the information box, at y 60 + 30 - 4 = 86, and
// only that band of the fore frame is mixed.
void DrawInformation()
{
    GuiWindow* w = Me();
    if (txtInformation == nullptr || w->pCursor == nullptr || w->pForeFrame == nullptr) {
        return;
    }
    w->pCursor->wPenX = kInformation.x;
    w->pCursor->wPenY = static_cast<uint16_t>(kInformation.y + kInformation.h - 4);
    _StringDirectPut(txtInformation, w->pCursor, GetFontObject("_TXT_BLUE"), w->pForeFrame);
    _FrameBufferMixFore(kInformation.y, kInformation.h, w->pForeFrame);
}

// One image is moved to each separator row in turn and drawn there.
void DrawSeparators(GuiImage* line)
{
    if (line == nullptr) {
        return;
    }
    for (uint16_t y : kSeparatorY) {
        line->wY = y;
        _ImageDirectPut(line);
    }
}

void RegisterTouch(uint16_t okId)
{
    GuiTouchpad* touchpad = ScreenTouchpad();
    if (layout.btnTouchCancel != nullptr) {
        AddTouchMap_ButtonEx(layout.btnTouchCancel, kTouchIdCancel, touchpad);
    }
    if (btnTouchOk != nullptr) {
        AddTouchMap_ButtonEx(btnTouchOk, okId, touchpad);
    }
}

// Drops all touch maps and pending events, so touches queued before a step runs are discarded.
void RemoveTouch()
{
    DelTouchMapList(ScreenTouchpad());
    ClearEventMsg();
}

// The page drawn again after a step: everything but the lists and the information.
void RefreshWindow()
{
    GuiWindow* w = Me();
    // Does nothing outside a run or before the fore frame exists.
    if (_bFlag != 1 || w == nullptr || w->pForeFrame == nullptr) {
        return;
    }
    _FrameBufferClear(w->pForeFrame);
    _ImageDirectPut(layout.bkgdWindow);
    if (layout.btnCancel != nullptr) {
        _ButtonDirectPut(layout.btnCancel);
    }
    _ImageDirectPut(layout.imgCancel);
    PutButtons({btnTouchOk});
    _MenuDirectPut(layout.pMnuRoot);
    if (layout.imgMenuRootPush[0] != nullptr) {
        _ImageDirectPut(layout.imgMenuRootPush[0]);
    }
    // The separator is loaded again from the bitmap root, in the place of the old one.
    GuiImage* line = BuildStdImage(1, 507, 2, 210, kSeparatorY[0], "bitmap/MnuLine.bmp");
    // The old image is freed only after the new one has loaded, so a failed load keeps the
    // previous separator.
    if (line != nullptr) {
        FreeObject(layout.imgMnuLine);
        layout.imgMnuLine = line;
    }
    DrawSeparators(layout.imgMnuLine);
    if (layout.pCap != nullptr) {
        _CaptionDirectPut(layout.pCap);
    }
    ShowPowerStatus(STATUS_BATTERY, w);
    ShowCurTime(STATUS_CLOCK, GetSystemTime(), w);
    // Mixes the whole screen, relocates the fore frame onto the back frame, and shows the result.
    _FrameBufferMix(0, plat::kLcdHeight, w->pForeFrame, w->pBackFrame);
    _FrameBufferRelocate(w->pForeFrame, w->pBackFrame);
    SetGraphicsShow(0, w);
}

// Also used as the cancel action of RepeatWait, so cancelling a repeat wait leaves to the
// maintenance menu as well.
int btnCancel_Click() { return SwitchToWindow(Me(), frmMaintain); }
int touchCancel_Click() { return btnCancel_Click(); }

int winKey_Down(uint8_t code)
{
    // CommonKeyDown dispatches keys only to btnCancel_Click and touchOk_Click; the other slots are
    // empty.
    static constexpr ScreenKeyRow row{btnCancel_Click, touchOk_Click, nullptr, nullptr, nullptr, nullptr, nullptr};
    return CommonKeyDown(Me(), row, code);
}

// The wait of a step that asks for a repeat: -1 on CONFIRM or OK, else the switch code
// that leaves the screen.
int RepeatWait() { return RunRepeatWait({Me(), winKey_Down, btnCancel_Click, kTouchIdOkRepeat}); }

// Runs every step in order. A step returning MAINT_CANCELLED is offered again: the band stays on
// its row, OK is registered under the repeat id, and RepeatWait either leaves the screen or lets
// the loop run the same step again. Shutdown and workbench results end the run at once and are
// returned to the caller.
int touchOk_Click()
{
    GuiWindow* w = Me();
    _bFlag = 1;
    DrawListBand(layout, 0, true);
    for (GuiMenu* m : {layout.pMnu, layout.pMnuVal}) {
        // Makes all four rows visible in both menus, counting from 1.
        m->bFirstVisible = 1;
        m->bLastVisible = kSteps;
    }
    SetFocus(1);
    for (Cell& c : cells) {
        c = Cell::Empty;
    }
    RedrawLists(kListY, kListRows);
    MaintSleep(kStartPauseMs);
    // Touch maps stay removed while step windows run; they are registered again only for a repeat
    // wait or after the last step.
    RemoveTouch();
    for (int row = 0; row < kSteps; ++row) {
        bool repeat = false;
        do {
            _FramePageChange();
            const MaintStepResult step = RunMaintStep(*kStepTable[row].ppStep, MAINT_STEP, w);
            // Any code other than passed, failed or cancelled leaves the cell as it was, and the
            // run moves on.
            repeat = step.lCode == MAINT_CANCELLED;
            if (step.lCode == MAINT_PASSED) {
                cells[row] = Cell::Passed;
            } else if (step.lCode == MAINT_FAILED) {
                cells[row] = Cell::Failed;
            }
            if (step.iProcess == WINDOW_SHUTDOWN || step.iProcess == WINDOW_WORKBENCH) {
                return step.iProcess;
            }
            RefreshWindow();
            if (repeat) {
                DrawListBand(layout, static_cast<uint8_t>(row), true);
                DrawInformation();
                RegisterTouch(kTouchIdOkRepeat);
                RedrawLists(kRefreshTop, kRefreshRows);
                if (const int r = RepeatWait(); r != -1) {
                    return r;
                }
                RemoveTouch();
            } else if (row == kSteps - 1) {
                DrawListBand(layout, static_cast<uint8_t>(row), false);
                SetFocus(0);
                DrawInformation();
                RegisterTouch(kTouchIdOk);
            } else {
                DrawListBand(layout, static_cast<uint8_t>(row + 1), true);
                DrawListBand(layout, static_cast<uint8_t>(row), false);
                // Row + 2 is the item of the next row, counting from 1.
                SetFocus(static_cast<uint8_t>(row + 2));
            }
            RedrawLists(kRefreshTop, kRefreshRows);
        } while (repeat);
    }
    _bFlag = 0;
    return 0;
}

int TouchButton(const GuiTouchMsg& msg) { return StandardTouchButton(msg, Me(), layout.imgCancelPush); }

const ScreenTab kDiagnosticTab[1] = {{kTextDiagnostic, nullptr}};

}  // namespace

// Rows outside 1 to kSteps give an empty string, the same as a row that has not been run.
const char* DiagnosticCell(int row)
{
    if (row < 1 || row > kSteps) {
        return "";
    }
    return cells[row - 1] == Cell::Passed ? "Passed" : cells[row - 1] == Cell::Failed ? "Failed" : "";
}

int frmMaintDiagnostic_Initialize()
{
    GuiWindow* w = *me;
    if (w == nullptr) {
        return 0;
    }
    // The common steps, but the paint flag of the toolkit is left as it was found.
    const uint8_t paintFlag = GetWindowPaintFlag();
    BeginInitialize(form);
    SetWindowPaintFlag(paintFlag);
    _bFlag = 0;
    for (Cell& c : cells) {
        c = Cell::Empty;
    }
    const TwoColumnDesc desc{kTextDiagnostic, kDiagnosticTab, 1, true, touchCancel_Click, 11};
    BuildTwoColumn(layout, desc, me, _lLangType);
    // The rows start lower than on the settings pages, under the OK button.
    for (GuiImage* band : {layout.imgMnuBack, layout.imgMnuBackPush}) {
        if (band != nullptr) {
            band->wY = kBandY;
        }
    }
    if (layout.pMnu != nullptr && layout.pMnuVal != nullptr) {
        layout.pMnu->wY = kListY;
        layout.pMnuVal->wX = kValueX;
        layout.pMnuVal->wY = kListY;
        // The value column starts at x 500 with 200-wide items, and alignment 0 is set for this
        // column only.
        layout.pMnuVal->wItemWidth = kValueWidth;
        layout.pMnuVal->bItemAlign = 0;
        for (int i = 0; i < kSteps; ++i) {
            // Each row gets a name item and an empty value item, which ShowCells fills.
            if (GuiButton* name = _MenuItemAdd(nullptr, txtRow[i], nullptr, layout.pMnu)) {
                name->pPushFont = GetFontObject("_TXT_ACT");
            }
            if (GuiButton* cell = _MenuItemAdd(nullptr, nullptr, nullptr, layout.pMnuVal)) {
                cell->pPushFont = GetFontObject("_TXT_ACT");
            }
        }
        for (GuiMenu* m : {layout.pMnu, layout.pMnuVal}) {
            m->bVisibleRows = kSteps;
            m->bLastVisible = kSteps;
            m->bReleaseMode = 0;
            m->bFocusItem = 0;
        }
    }
    icnOk = BuildStdImage(2, kOkButton.w, kOkButton.h, kOkButton.x, kOkButton.y, "bitmap/Miscellaneous/IcnTouchOk.bmp");
    icnOkPush = BuildStdImage(2, kOkButton.w, kOkButton.h, kOkButton.x, kOkButton.y,
                              "bitmap/Miscellaneous/IcnTouchOkPush.bmp");
    btnTouchOk = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kOkButton.w, kOkButton.h, kOkButton.x, kOkButton.y,
                                    w->pBrush, w->pCursor, GetFontObject("_TXT_WHT"), w->pForeFrame, icnOk, nullptr,
                                    touchOk_Click);
    if (btnTouchOk != nullptr) {
        btnTouchOk->pPushImage = icnOkPush;
    }
    // OK is registered under the idle id as soon as it is made.
    RegisterTouch(kTouchIdOk);
    return EndInitialize(form);
}

int frmMaintDiagnostic_Release()
{
    BeginRelease(form);
    FreeObjects(btnTouchOk, icnOk, icnOkPush);
    ReleaseTwoColumn(layout);
    return EndRelease(form);
}

// Draws the full page, lists and information included, unlike RefreshWindow, and marks the window
// as painted.
int frmMaintDiagnostic_Paint()
{
    GuiWindow* w = *me;
    BeginPaint(form);
    PaintTwoColumn(layout);
    DrawSeparators(layout.imgMnuLine);
    PutButtons({btnTouchOk});
    ShowCells();
    _MenuDirectPut(layout.pMnu);
    _MenuDirectPut(layout.pMnuVal);
    DrawInformation();
    ShowPowerStatus(STATUS_BATTERY, w);
    ShowCurTime(STATUS_CLOCK, GetSystemTime(), w);
    _FrameBufferMix(0, plat::kLcdHeight, w->pForeFrame, w->pBackFrame);
    _FrameBufferRelocate(w->pForeFrame, w->pBackFrame);
    SetGraphicsShow(0, w);
    w->bPaintFlag = 1;
    return 0;
}

int frmMaintDiagnostic_Process()
{
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down, .TouchButton = TouchButton};
    return ProcessScreen(form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmMaintDiagnostic, frmMaintDiagnostic_Initialize, frmMaintDiagnostic_Release,
                                frmMaintDiagnostic_Paint, frmMaintDiagnostic_Process);
}  // namespace
