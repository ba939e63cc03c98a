/*
 * The factory test list screen: a menu of ten entries, each opening one factory test window, with
 * the CANCEL, CONFIRM, MENU and arrow keys and the touch key bar ending in the same click
 * handlers. Focus 0 is the caption row. On that row LEFT and RIGHT step around the factory ring,
 * and a hidden key sequence raises the purview level. Elsewhere UP and DOWN move the focus round
 * the cycle 0..10. Initialize builds the menu from the entry table, caption and key bar, and
 * Release frees them. Paint redraws everything and puts the focus back on the caption row. Process
 * runs the factory key loop with winKey_Down.
 */
#include "screens/factory/frmfact_test.h"

#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guicaption.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "screens/factory/factframe.h"
#include "screens/factory/factsequence.h"
#include "screens/screenwindows.h"

namespace {

// Points at the global window slot, so *me always reads whichever window that slot holds now; a
// null slot makes Initialize build nothing.
GuiWindow** const me = &frmFactTest;

// Layout of the screen beyond the frame.
constexpr ScreenPlace kPurviewMark{549, 0, 251, 38};
// Fill colour of the purview mark at purview level 0; at any other level the same rectangle is
// filled with kFactClear instead.
constexpr uint8_t kPurviewColour = 31;
constexpr uint8_t kTabColour = 13;
// The page tab: rows 5 to 8 widen by one column each side, then a block.
struct TabRow {
    uint16_t y, x0, x1;
};
constexpr TabRow kTabRows[] = {{5, 10, 55}, {6, 9, 56}, {7, 8, 57}, {8, 7, 58}};
constexpr ScreenPlace kTabBlock{6, 9, 54, 31};
constexpr ScreenPlace kTabNumber{10, 13, 44, 20};
// PushList remixes only this band of rows after a focus move, not the whole screen.
constexpr uint16_t kListTop = 85;
constexpr uint16_t kListRows = 300;   // rows 85 to 384

// Handed to the form by address, so the form reads and writes it rather than a copy.
int32_t _lLangType = 0;
// Progress of the hidden purview sequence; kept from one visit to the next.
uint8_t _bFuncKeyMode1 = 0;

GuiImage* bkgdWindow = nullptr;
GuiString* txtCap = nullptr;
GuiCaption* pCap = nullptr;
GuiMenu* pMnu = nullptr;
// Built and registered in Initialize and freed in Release; Paint draws it each time.
FactoryKeyBar keyBar{};

// Also the largest focus value: focus runs from 0 (caption row) to 10 (last entry).
constexpr int kEntries = 10;
GuiString* txtMnuAll = nullptr;
GuiString* txtMnuAlign = nullptr;
GuiString* txtMnuMirror = nullptr;
GuiString* txtMnuMotor = nullptr;
GuiString* txtMnuCali = nullptr;
GuiString* txtMnuFiber = nullptr;
GuiString* txtMnuRound = nullptr;
GuiString* txtMnuArc = nullptr;
GuiString* txtMnuWave = nullptr;
GuiString* txtMnuKeypad = nullptr;

int Open(GuiWindow* test) { return SwitchToWindow(*me, test); }
int mnuAll_Click() { return Open(frmFactTestAll); }
int mnuAlign_Click() { return Open(frmFactTestAlign); }
int mnuMirror_Click() { return Open(frmFactTestMirror); }
int mnuMotor_Click() { return Open(frmFactTestMotor); }
int mnuCali_Click() { return Open(frmFactTestCali); }
int mnuFiber_Click() { return Open(frmFactTestFiber); }
int mnuRound_Click() { return Open(frmFactTestRound); }
int mnuArc_Click() { return Open(frmFactTestArc); }
int mnuWave_Click() { return Open(frmFactTestWave); }
int mnuKeypad_Click() { return Open(frmFactTestKeypad); }

// Each entry ties a string slot to its label and click handler. Initialize, release and the menu
// build all walk this one table, so menu order is table order.
struct Entry {
    GuiString** ppText;
    const char* text;
    GuiHandler Click;
};
constexpr Entry kEntryTable[kEntries] = {
    {&txtMnuAll, "1.  Test Motor", mnuAll_Click},
    {&txtMnuAlign, "2.  Test Align", mnuAlign_Click},
    {&txtMnuMirror, "3.  Mirror Position", mnuMirror_Click},
    {&txtMnuMotor, "4.  Motor Position", mnuMotor_Click},
    {&txtMnuCali, "5.  Motor Calibration", mnuCali_Click},
    {&txtMnuFiber, "6.  Fiber Training", mnuFiber_Click},
    {&txtMnuRound, "7.  Camera Angle", mnuRound_Click},
    {&txtMnuArc, "8.  Electrode Arc", mnuArc_Click},
    {&txtMnuWave, "9.  Brightness Wave", mnuWave_Click},
    {&txtMnuKeypad, "10.  Keypad Response", mnuKeypad_Click},
};

// Each string pointer is stored through ppText, which is where frmFactTest_Initialize later reads
// it as the menu item text.
void txtResource_Initialize()
{
    txtCap = StrAsciiTrans("Factory Menu / Test Function", kStringSize15, kStringWeightNormal);
    for (const Entry& e : kEntryTable) {
        *e.ppText = StrAsciiTrans(e.text, kStringSize15, kStringWeightNormal);
    }
}

void txtResource_Release()
{
    FreeObject(txtCap);
    for (const Entry& e : kEntryTable) {
        FreeObject(*e.ppText);
    }
}

const ScreenForm form{me, 0, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

// Returns 0 when no menu was built, so every handler then treats the screen as if the caption row
// had focus.
uint8_t Focus() { return pMnu != nullptr ? pMnu->bFocusItem : 0; }

// Redraws the menu after a focus change and mixes only the list rows between the two frame
// buffers.
void PushList()
{
    _MenuDirectPut(pMnu);
    _FrameBufferMix(kListTop, kListRows, (*me)->pForeFrame, (*me)->pBackFrame);
}

int btnCancel_Click() { return SwitchToWindow(*me, frmRootmenu); }
int btnMenu_Click() { return SwitchToFactory(*me); }
[[maybe_unused]] int mnuCap_Click() { return SwitchToFactory(*me); }
// CONFIRM acts only on a real entry; on the caption row (focus 0) it does nothing and returns 0.
int btnConfirm_Click() { return Focus() != 0 ? _MenuEventClick(pMnu) : 0; }

// Wraps round: from the caption row (0) UP goes to entry 10, and from entry 1 it goes back to the
// caption row.
int btnUp_Click()
{
    if (pMnu != nullptr) {
        const uint8_t focus = Focus();
        pMnu->bFocusItem = focus == 0 ? kEntries : static_cast<uint8_t>(focus - 1);
        PushList();
    }
    return 0;
}

// Wraps the other way: from entry 10 DOWN lands on the caption row (0), and from 0 it goes to
// entry 1.
int btnDown_Click()
{
    if (pMnu != nullptr) {
        const uint8_t focus = Focus();
        pMnu->bFocusItem = focus >= kEntries ? 0 : static_cast<uint8_t>(focus + 1);
        PushList();
    }
    return 0;
}

// LEFT and RIGHT change page only while the caption row has focus, passing 0 or 1 to
// FactoryRingStep; on an entry they do nothing.
int btnLeft_Click() { return Focus() == 0 ? FactoryRingStep(*me, 0) : 0; }
int btnRight_Click() { return Focus() == 0 ? FactoryRingStep(*me, 1) : 0; }

// Camera-view, set, reset and heat procedures of the module: no button carries them.
[[maybe_unused]] int touchXY_Click() { return 0; }
[[maybe_unused]] int touchSet_Click() { return 0; }
[[maybe_unused]] int touchReset_Click() { return 0; }
[[maybe_unused]] int touchHeat_Click() { return 0; }

// The mark covers x 549..799 and y 0..37: 549 + 251 - 1 and 0 + 38 - 1.
void DrawPurviewMark()
{
    const uint8_t colour = FactoryPurviewLevel(*me) == 0 ? kPurviewColour : kFactClear;
    FactFill(*me, kPurviewMark.x, kPurviewMark.y, kPurviewMark.x + kPurviewMark.w - 1,
             kPurviewMark.y + kPurviewMark.h - 1, colour);
}

void DrawPageTab()
{
    for (const TabRow& r : kTabRows) {
        FactFill(*me, r.x0, r.y, r.x1, r.y, kTabColour);
    }
    FactFill(*me, kTabBlock.x, kTabBlock.y, kTabBlock.x + kTabBlock.w - 1, kTabBlock.y + kTabBlock.h - 1, kTabColour);
    // The number image is built, drawn and freed within the one paint, so nothing is kept between
    // paints.
    GuiImage* number =
        BuildStdImage(4, kTabNumber.w, kTabNumber.h, kTabNumber.x, kTabNumber.y, "bitmap/Index/IcnID1.bmp");
    if (number != nullptr) {
        _ImageDirectPut(number);
        FreeObject(number);
    }
}

// Counts the purview sequence on the caption row at level 0; true when it completed.
bool PurviewSequence(uint8_t code)
{
    // Any key pressed above level 0 or away from the caption row resets the progress to 0, so the
    // whole sequence must be keyed on the caption row.
    if (FactoryPurviewLevel(*me) != 0 || Focus() != 0) {
        _bFuncKeyMode1 = 0;
        return false;
    }
    return StepHiddenSequence(kFactoryPurviewSequence, _bFuncKeyMode1, code);
}

int winKey_Down(uint8_t code)
{
    // The sequence is checked before the switch. The key that completes it raises the purview and
    // does nothing else. Keys earlier in the sequence still go on to do their usual action.
    if (PurviewSequence(code)) {
        RaiseFactoryPurview(*me);
        // Repainting is what clears the purview mark, since DrawPurviewMark only fills it while
        // the level is 0.
        frmFactTest_Paint();
        return 0;
    }
    switch (code) {
    case KEY_RESET:
        return ResetToWorkbench(*me);
    case KEY_CANCEL:
        return btnCancel_Click();
    case KEY_CONFIRM:
        return btnConfirm_Click();
    case KEY_MENU:
        return btnMenu_Click();
    case KEY_UP:
        return btnUp_Click();
    case KEY_DOWN:
        return btnDown_Click();
    case KEY_LEFT:
        return btnLeft_Click();
    case KEY_RIGHT:
        return btnRight_Click();
    default:
        return 0;
    }
}

int winKey_Up(uint8_t) { return 0; }

int touchCancel_ClickDown() { return btnCancel_Click(); }
int touchLeft_ClickDown() { return btnLeft_Click(); }
int touchMenu_ClickDown() { return btnMenu_Click(); }
int touchRight_ClickDown() { return btnRight_Click(); }
int touchConfirm_ClickDown() { return btnConfirm_Click(); }
int touchUp_ClickDown() { return btnUp_Click(); }
int touchDown_ClickDown() { return btnDown_Click(); }

// Entries are positional: each touch handler must sit at the index of its key bar button.
constexpr FactKeyProc kKeyBarProcs[FACT_BTN_COUNT] = {
    {nullptr, touchCancel_ClickDown},  {nullptr, touchLeft_ClickDown},    {nullptr, touchMenu_ClickDown},
    {nullptr, touchRight_ClickDown},   {nullptr, touchConfirm_ClickDown}, {nullptr, touchUp_ClickDown},
    {nullptr, touchDown_ClickDown},
};

}  // namespace

uint8_t FactTestFocus() { return Focus(); }

// The menu items are added in table order, each with the _TXT_ACT push font. Items whose add fails
// are skipped, and the menu keeps the rest.
int frmFactTest_Initialize()
{
    GuiWindow* w = *me;
    if (w == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    EnterFactoryRingPage(w);
    bkgdWindow = BuildFactBackground(kFactBackList);
    pMnu = BuildStdMenu(0);
    if (pMnu != nullptr) {
        for (const Entry& e : kEntryTable) {
            if (GuiButton* item = _MenuItemAdd(nullptr, *e.ppText, e.Click, pMnu)) {
                item->pPushFont = GetFontObject("_TXT_ACT");
            }
        }
    }
    pCap = BuildFactListCaption(txtCap);
    BuildFactoryKeyBar(keyBar, w, kKeyBarProcs);
    RegisterFactoryKeyBar(keyBar);
    return EndInitialize(form);
}

int frmFactTest_Release()
{
    BeginRelease(form);
    FreeFactoryKeyBar(keyBar);
    FreeObject(bkgdWindow);
    FreeObject(pMnu);
    FreeObject(pCap);
    return EndRelease(form);
}

int frmFactTest_Paint()
{
    // The ScreenForm passed to BeginPaint and EndPaint also carries the text resource pair and the
    // language value.
    BeginPaint(form);
    DrawPurviewMark();
    DrawPageTab();
    _ImageDirectPut(bkgdWindow);
    PutFactoryKeyBar(keyBar);
    if (pCap != nullptr) {
        _CaptionDirectPut(pCap);
    }
    if (pMnu != nullptr) {
        // Every paint resets the menu to its first row and the caption focus, so a return to this
        // screen never keeps the old focus.
        pMnu->bFirstVisible = 1;
        pMnu->bLastVisible = pMnu->bVisibleRows;
        pMnu->bFocusItem = 0;
        _MenuDirectPut(pMnu);
    }
    return EndPaint(form);
}

int frmFactTest_Process()
{
    static constexpr FactLoopDesc loop{FactLoop::PressResult, winKey_Down, winKey_Up, nullptr};
    return ProcessFactoryScreen(form, loop);
}

namespace {
// Registers the four entry points for the frmFactTest slot during static initialisation.
const ScreenRegistrar registrar(&frmFactTest, frmFactTest_Initialize, frmFactTest_Release, frmFactTest_Paint,
                                frmFactTest_Process);
}  // namespace
