/*
 * Fibre training screen. A four-item menu starts the study of one fibre kind through GetFiberPara;
 * while the screen is up, ShowStudyText is the registered study prompt and shows progress in the
 * caption. RIGHT checks the stored training table: every stored sample is classified with its
 * camera's weights and each result is printed. UP and DOWN move the menu focus with wrap-around,
 * and confirm clicks the focused item. TestInitXdata fills a training table with fixed profiles
 * plus a small wobble. A DS study has its handler and string but no menu row.
 */
#include "screens/factory/frmfact_test_fiber.h"

#include <cmath>
#include <cstdio>

#include "core/appdevice.h"
#include "gui/guibrush.h"
#include "gui/guibutton.h"
#include "gui/guicaption.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/factory/factframe.h"
#include "screens/factory/factpress.h"
#include "screens/screenwindows.h"
#include "splice/appfiber.h"
#include "splice/appsplice.h"
#include "store/appparameter.h"

namespace {

GuiWindow** const me = &frmFactTestFiber;

// The number of menu rows; focus runs from 1 to kRows.
constexpr int kRows = 4;
constexpr uint16_t kListX = 540;
constexpr uint16_t kListY = 70;
// The first screen row and the row count pushed when the list is redrawn, which is rows 50 to 397.
constexpr uint16_t kListTop = 50;
constexpr uint16_t kListRows = 348;

int32_t _lLangType = 0;
uint8_t _bShowType = 17;

GuiString* txtCap = nullptr;
// The text the caption shows during a study; the screen owns it until it is replaced.
GuiString* txtStudy = nullptr;
FactTestFrame frame{};
GuiMenu* pMnu = nullptr;
GuiString* txtMnuMM = nullptr;
GuiString* txtMnu652 = nullptr;
GuiString* txtMnuNZ = nullptr;
GuiString* txtMnu657 = nullptr;
GuiString* txtMnuDS = nullptr;

// Starts the study of the given kind; every study here passes 1 as the second argument, and the
// result is not used.
int Study(uint8_t kind)
{
    GetFiberPara(kind, 1);
    return 0;
}
int mnuMM_Click() { return Study(0); }
int mnu652_Click() { return Study(1); }
int mnuNZ_Click() { return Study(2); }
int mnu657_Click() { return Study(3); }

// Test data of TestInitXdata: coefficients 1 to 20 of one profile of each kind.
constexpr float kTestProfiles[kFiberClasses][kFiberFeatures] = {
    {-58.059f, 9.091f, -30.399f, 20.945f, 13.794f, 9.610f, -14.159f, 9.143f, -28.687f, 4.534f,
     -28.496f, -0.279f, -18.111f, -3.453f, -9.272f, -4.763f, -3.698f, -4.445f, -1.101f, -2.292f},
    {88.725f, 3.928f, 51.466f, 9.597f, 30.398f, 21.021f, -31.389f, 17.370f, -44.817f, 13.946f,
     -64.418f, -3.032f, -50.232f, -14.899f, -31.161f, -26.898f, -7.089f, -27.865f, 10.298f, -21.432f},
    {81.184f, 3.541f, 45.150f, 8.364f, 31.967f, 20.600f, -36.342f, 12.110f, -30.450f, 17.598f,
     -69.815f, -7.609f, -35.404f, -8.480f, -34.728f, -29.057f, -0.914f, -21.437f, 6.042f, -21.598f},
    {93.116f, 3.929f, 56.655f, 11.290f, 23.213f, 20.296f, -28.481f, 20.048f, -55.830f, 12.127f,
     -65.031f, -3.329f, -52.709f, -19.431f, -28.692f, -28.438f, -4.348f, -29.473f, 13.216f, -20.517f},
};
// The peak size of the wobble added to each coefficient.
constexpr float kTestWobble = 0.5f;

// One menu row: where its string is stored, its text and its click handler.
struct Row {
    GuiString** ppText;
    const char* text;
    GuiHandler Click;
};
constexpr Row kRowTable[kRows] = {
    {&txtMnuMM, "MM Study", mnuMM_Click},
    {&txtMnu652, "G652 Study", mnu652_Click},
    {&txtMnuNZ, "NZ Study", mnuNZ_Click},
    {&txtMnu657, "G657 Study", mnu657_Click},
};

void txtResource_Initialize()
{
    txtCap = StrAsciiTrans("Fiber Training", kStringSize15, kStringWeightNormal);
    for (const Row& r : kRowTable) *r.ppText = StrAsciiTrans(r.text, kStringSize15, kStringWeightNormal);
    // The DS string is created and freed but never added to the menu.
    txtMnuDS = StrAsciiTrans("DS Study", kStringSize15, kStringWeightNormal);
}
void txtResource_Release()
{
    FreeObjects(txtCap, txtMnuMM, txtMnu652, txtMnuNZ, txtMnu657, txtMnuDS, txtStudy);
}

const ScreenForm form{me, 0, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

GuiWindow* Me() { return *me; }

// The study's progress in the caption, rows 0..34 pushed.
void ShowStudyText(const char* text)
{
    GuiWindow* w = Me();
    // Does nothing until the window and the caption exist.
    if (w == nullptr || frame.pCap == nullptr) return;
    FactSetText(txtStudy, text);
    // The caption keeps pointing at txtStudy until the next Paint puts txtCap back.
    frame.pCap->pString = txtStudy;
    _CaptionDirectPut(frame.pCap);
    _FrameBufferMix(0, 35, w->pForeFrame, w->pBackFrame);
}

void PushList()
{
    _MenuDirectPut(pMnu);
    _FrameBufferMix(kListTop, kListRows, Me()->pForeFrame, Me()->pBackFrame);
}

int MoveFocus(bool down)
{
    if (pMnu == nullptr) return 0;
    const uint8_t f = pMnu->bFocusItem;
    if (down) {
        // Focus is 1-based and wraps: down from 4 goes to 1 and up from 1 goes to 4; out-of-range
        // values also wrap, to 1 going down and to 4 going up.
        pMnu->bFocusItem = f >= kRows ? 1 : static_cast<uint8_t>(f + 1);
    } else {
        pMnu->bFocusItem = f <= 1 ? kRows : static_cast<uint8_t>(f - 1);
    }
    PushList();
    return 0;
}

// Clicks the focused menu item, which runs its study.
int btnConfirm_Click() { return pMnu != nullptr ? _MenuEventClick(pMnu) : 0; }
int btnRight_Click()
{
    // The count is discarded; the per-sample lines on standard output are the result.
    VerifyFiberStudy();
    return 0;
}
int btnCancel_Click() { return SwitchToFactTest(Me()); }
int btnMenu_Click() { return SwitchToFactory(Me()); }
int touchXY_Click()
{
    _bShowType = StepFactView(frame.view, _bShowType, Me(), true);
    return 0;
}
int touchUp_ClickDown() { return MoveFocus(false); }
int touchDown_ClickDown() { return MoveFocus(true); }
int touchNothing() { return 0; }
int touchCancel_Click() { return btnCancel_Click(); }
int touchMenu_Click() { return btnMenu_Click(); }
int touchConfirm_Click() { return btnConfirm_Click(); }

int winKey_Down(uint8_t code)
{
    switch (code) {
    case KEY_UP:
        return MoveFocus(false);
    case KEY_DOWN:
        return MoveFocus(true);
    case KEY_RIGHT:
        return btnRight_Click();
    default:
        break;
    }
    static constexpr FactKeyRow row{btnCancel_Click, btnConfirm_Click, btnMenu_Click, touchXY_Click};
    return FactCommonKeyDown(Me(), row, code);
}

// Key bar handlers by slot; the two extra slots move the focus up and down on press.
constexpr FactKeyProc kKeyBarProcs[FACT_BTN_COUNT] = {
    {touchCancel_Click, nullptr},  {touchNothing, touchNothing},  {touchMenu_Click, nullptr},
    {touchNothing, touchNothing},  {touchConfirm_Click, nullptr}, {nullptr, touchUp_ClickDown},
    {nullptr, touchDown_ClickDown},
};

}  // namespace

// Reachable only by direct call, since no menu row uses it.
int mnuDS_Click() { return Study(4); }

void TestInitXdata(FiberTraining& t)
{
    // Each of the kFiberSamples samples of a kind gets that kind's profile plus a wobble of at
    // most ±0.5, the same in every view. For example, sample 0, coefficient 0 adds 0.5*sin(0.7) ≈
    // 0.322.
    for (auto& view : t.fSamples) {
        for (int kind = 0; kind < kFiberClasses; ++kind) {
            for (int n = 0; n < kFiberSamples; ++n) {
                for (int j = 0; j < kFiberFeatures; ++j) {
                    // A wobble that differs from sample to sample and coefficient to coefficient.
                    const float wobble = kTestWobble * static_cast<float>(std::sin(0.7 * (n + 1) * (j + 1)));
                    view[kind][n][j] = kTestProfiles[kind][j] + wobble;
                }
            }
        }
    }
}

int VerifyFiberTable(const FiberTraining& t)
{
    // Counts the samples that FiberJudge, using their camera's weights, assigns to their own kind;
    // the most is 2*kFiberClasses*kFiberSamples.
    int right = 0;
    for (int camera = 0; camera < 2; ++camera) {
        for (int kind = 0; kind < kFiberClasses; ++kind) {
            for (int n = 0; n < kFiberSamples; ++n) {
                const int found =
                    FiberJudge(&t.dWeights[camera][0][0], t.fSamples[camera][kind][n], kFiberFeatures, kFiberClasses);
                std::printf("FiberVerify Camera=%d,FiberKind=%d,No.%d,Test=%d\n", camera, kind, n, found);
                if (found == kind) ++right;
            }
        }
    }
    return right;
}

int VerifyFiberStudy()
{
    const auto* t = reinterpret_cast<const FiberTraining*>(GetTable_Trainning());
    // A missing table gives 0 without printing anything.
    return t != nullptr ? VerifyFiberTable(*t) : 0;
}

int frmFactTestFiber_Initialize()
{
    GuiWindow* w = Me();
    if (w == nullptr) return 0;
    BeginInitialize(form);
    _bShowType = 17;
    BuildFactTestFrame(frame, w, txtCap, touchXY_Click, kKeyBarProcs);
    pMnu = BuildStdMenu(1);
    if (pMnu != nullptr) {
        pMnu->wX = kListX;
        pMnu->wY = kListY;
        pMnu->pBrush = GetBrushObject("_SCR_BRSH");
        for (const Row& r : kRowTable) {
            // Items that fail to be added are skipped; the others get the green push font.
            if (GuiButton* item = _MenuItemAdd(nullptr, *r.ppText, r.Click, pMnu)) {
                item->pPushFont = GetFontObject("_TXT_GREEN");
            }
        }
    }
    // The prompt is cleared at the start of Release, before anything is freed.
    SetFiberStudyPrompt(ShowStudyText);
    return EndInitialize(form);
}

int frmFactTestFiber_Release()
{
    SetFiberStudyPrompt(nullptr);
    BeginRelease(form);
    FreeFactTestFrame(frame);
    FreeObjects(pMnu);
    return EndRelease(form);
}

int frmFactTestFiber_Paint()
{
    BeginPaint(form);
    // Restores the title after a study left its progress text in the caption.
    if (frame.pCap != nullptr) frame.pCap->pString = txtCap;
    PaintFactTestFrame(frame);
    if (pMnu != nullptr) {
        // Each paint resets the list to show from row 1, with focus on the first item.
        pMnu->bFirstVisible = 1;
        pMnu->bLastVisible = pMnu->bVisibleRows;
        pMnu->bFocusItem = 1;
        _MenuDirectPut(pMnu);
    }
    return EndPaintWithView(form, _bShowType);
}

int frmFactTestFiber_Process()
{
    static constexpr FactLoopDesc loop{FactLoop::ReleaseResult, winKey_Down, nullptr, nullptr, true};
    return ProcessFactoryScreen(form, loop);
}

namespace {
// Registers this screen's four entry points for frmFactTestFiber during static initialization.
const ScreenRegistrar registrar(&frmFactTestFiber, frmFactTestFiber_Initialize, frmFactTestFiber_Release,
                                frmFactTestFiber_Paint, frmFactTestFiber_Process);
}  // namespace
