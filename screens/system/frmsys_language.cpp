/*
 * Builds the language list from 36 fixed positions. Each position has a row procedure, an offered
 * flag and an icon file. A position is shown only if it is offered and its bit is set in one of
 * the two nation masks. The current language's row uses a recoloured copy of its icon, and the
 * list opens on that row's page. Choosing a different row stores the language in the machine table
 * and returns WINDOW_LANGUAGE, with the language number carried in pNextWnd.
 */
#include "screens/system/frmsys_language.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/modelist.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "screens/system/settingstabs.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

GuiWindow** const me = &frmSysLanguage;

// One position per LangType entry and per icon file IcnLanguage1 to IcnLanguage36.
constexpr int kPositions = 36;
constexpr uint16_t kIconWidth = 399, kIconHeight = 34;
// The active copy of an icon: palette entry 35 drawn in entry 18.
constexpr uint32_t kIconInk = 35, kIconInkActive = 18;

int mnuChinaSim_Click();
int mnuChinaTra_Click();
int mnuEnglish_Click();
int mnuKorean_Click();
int mnuJapanese_Click();
int mnuRussian_Click();
int mnuGerman_Click();
int mnuFrance_Click();
int mnuThai_Click();
int mnuVietnam_Click();
int mnuArabia_Click();
int mnuSpanish_Click();
int mnuTurkish_Click();
int mnuItaly_Click();
int mnuPortugal_Click();
int mnuHindi_Click();
int mnuSwidish_Click();
int mnuPolish_Click();
int mnuUyghur_Click();
int mnuBengali_Click();
int mnuDanish_Click();
int mnuCzech_Click();
int mnuUkrainian_Click();
int mnuGreek_Click();
int mnuTagalog_Click();
int mnuLatin_Click();
int mnuIrish_Click();
int mnuPersian_Click();
int mnuHungarian_Click();
int mnuDutch_Click();
int mnuRomana_Click();
int mnuSuomi_Click();
int mnuSerbian_Click();
int mnuCroatia_Click();
int mnuNorwegian_Click();
int mnuHebrew_Click();

// The list's positions in order: the row procedure and whether a mask may offer it
// (position p is bit p of the first mask, or bit p - 32 of the second).
struct LanguagePosition {
    GuiHandler Click;
    bool bOffered;
};
// Position p must match LangType[p] and IcnLanguage{p + 1}.bmp. Entries marked false are never
// listed, whatever the masks say.
constexpr LanguagePosition mnuLang_Click[kPositions] = {
    {mnuChinaSim_Click, true},  {mnuChinaTra_Click, true},  {mnuEnglish_Click, true},   {mnuKorean_Click, true},
    {mnuJapanese_Click, true},  {mnuRussian_Click, true},   {mnuGerman_Click, true},    {mnuFrance_Click, true},
    {mnuThai_Click, true},      {mnuVietnam_Click, true},   {mnuArabia_Click, true},    {mnuSpanish_Click, true},
    {mnuTurkish_Click, true},   {mnuItaly_Click, true},     {mnuPortugal_Click, true},  {mnuHindi_Click, true},
    {mnuSwidish_Click, true},   {mnuPolish_Click, true},    {mnuUyghur_Click, false},   {mnuBengali_Click, false},
    {mnuDanish_Click, false},   {mnuCzech_Click, true},     {mnuUkrainian_Click, false}, {mnuGreek_Click, false},
    {mnuTagalog_Click, false},  {mnuLatin_Click, false},    {mnuIrish_Click, false},    {mnuPersian_Click, true},
    {mnuHungarian_Click, true}, {mnuDutch_Click, true},     {mnuRomana_Click, true},    {mnuSuomi_Click, true},
    {mnuSerbian_Click, true},   {mnuCroatia_Click, false},  {mnuNorwegian_Click, true}, {mnuHebrew_Click, true},
};

// Maps a list position to its language number; p must be 0 to 35.
int Position(int p) { return ChooseLanguage(LangType[static_cast<size_t>(p)]); }
int mnuChinaSim_Click() { return Position(0); }
int mnuChinaTra_Click() { return Position(1); }
int mnuEnglish_Click() { return Position(2); }
int mnuKorean_Click() { return Position(3); }
int mnuJapanese_Click() { return Position(4); }
int mnuRussian_Click() { return Position(5); }
int mnuGerman_Click() { return Position(6); }
int mnuFrance_Click() { return Position(7); }
int mnuThai_Click() { return Position(8); }
int mnuVietnam_Click() { return Position(9); }
int mnuArabia_Click() { return Position(10); }
int mnuSpanish_Click() { return Position(11); }
int mnuTurkish_Click() { return Position(12); }
int mnuItaly_Click() { return Position(13); }
int mnuPortugal_Click() { return Position(14); }
int mnuHindi_Click() { return Position(15); }
int mnuSwidish_Click() { return Position(16); }
int mnuPolish_Click() { return Position(17); }
int mnuUyghur_Click() { return Position(18); }
int mnuBengali_Click() { return Position(19); }
int mnuDanish_Click() { return Position(20); }
int mnuCzech_Click() { return Position(21); }
int mnuUkrainian_Click() { return Position(22); }
int mnuGreek_Click() { return Position(23); }
int mnuTagalog_Click() { return Position(24); }
int mnuLatin_Click() { return Position(25); }
int mnuIrish_Click() { return Position(26); }
int mnuPersian_Click() { return Position(27); }
int mnuHungarian_Click() { return Position(28); }
int mnuDutch_Click() { return Position(29); }
int mnuRomana_Click() { return Position(30); }
int mnuSuomi_Click() { return Position(31); }
int mnuSerbian_Click() { return Position(32); }
int mnuCroatia_Click() { return Position(33); }
int mnuNorwegian_Click() { return Position(34); }
int mnuHebrew_Click() { return Position(35); }

int32_t _lLangType = 0;
MachinePar* _pSysTab = nullptr;
TwoColumnLayout layout{};
GuiImage* icnMnu[kPositions] = {};
GuiImage* icnMnuAct[kPositions] = {};
GuiImage* icnTouchUp = nullptr;
GuiImage* icnTouchUpPush = nullptr;
GuiImage* icnTouchDown = nullptr;
GuiImage* icnTouchDownPush = nullptr;
// The first and last visible rows and the focused row, all counted from 1. They are set per visit
// in Initialize and applied by Paint.
uint8_t _bWtop = 0, _bWbtm = 0, _bWact = 0;

void txtResource_Initialize() {}
void txtResource_Release() {}

const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

int touchCancel_Click() { return SwitchToWindow(*me, frmRootmenu); }
int touchUp_Click() { return TwoColumnArrow(layout, false); }
int touchDown_Click() { return TwoColumnArrow(layout, true); }

int winKey_Down(uint8_t code) { return TwoColumnPageKey(layout, code, frmRootmenu); }
int TouchMenu(const GuiTouchMsg& msg) { return TwoColumnTouchMenu(layout, msg); }

int TouchButton(const GuiTouchMsg& msg)
{
    auto* button = static_cast<GuiButton*>(msg.pObject);
    // Only the two scroll arrows get the held-arrow handling; every other button goes through the
    // standard handler with the cancel image.
    if (button != nullptr && (button == layout.btnTouchUp || button == layout.btnTouchDown)) {
        return HeldArrowTouch(button, msg, *me);
    }
    return StandardTouchButton(msg, *me, layout.imgCancelPush);
}

void FreePictures()
{
    FreeObjectArray(icnMnu);
    FreeObjectArray(icnMnuAct);
    FreeObjects(icnTouchUp, icnTouchUpPush, icnTouchDown, icnTouchDownPush);
}

}  // namespace

// Positions come out in table order, never more than 36. For example, mask1 0x5 and mask2 0x8 give
// {0, 2, 35} and a count of 3, while a set bit 18 adds nothing because position 18 is not offered.
int OfferedLanguagePositions(uint32_t mask1, uint32_t mask2, uint8_t (&positions)[36])
{
    int count = 0;
    for (int p = 0; p < kPositions; ++p) {
        const bool bit = p < 32 ? ((mask1 >> p) & 1U) != 0 : ((mask2 >> (p - 32)) & 1U) != 0;
        if (mnuLang_Click[p].bOffered && bit) {
            positions[count++] = static_cast<uint8_t>(p);
        }
    }
    return count;
}

int ChooseLanguage(int32_t language)
{
    GuiWindow* w = *me;
    MachinePar machine{};
    // Returns 0 with nothing stored when there is no window, the language is already current, or
    // the table cannot be read.
    if (w == nullptr || language == _lLangType || GetTable_MachinePar(&machine) != 0) {
        return 0;
    }
    machine.lLanguage = language;
    if (ReportTableSave(*me, SetTable_MachinePar(&machine)) != 0) {
        return 0;   // not stored: the language stays
    }
    w->lEntryCode = WINDOW_LANGUAGE;
    // pNextWnd carries the language number as an integer, not a window.
    w->pNextWnd = reinterpret_cast<GuiWindow*>(static_cast<intptr_t>(language));
    w->bPaintFlag = 0;
    return WINDOW_LANGUAGE;
}

int frmSysLanguage_Initialize()
{
    if (*me == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    _pSysTab = static_cast<MachinePar*>(TakeTableCopy(sizeof(MachinePar), GetTable_MachinePar));
    const SettingsFrameDesc desc{kTextLanguage, kSettingsTabs, kTabLanguage, kTabLanguage, false, touchCancel_Click};
    BuildSettingsFrame(layout, desc, me, _pSysTab, _lLangType);
    // 64 bytes is enough for the longest path, the one ending in IcnLanguage36.bmp.
    char path[64];
    for (int p = 0; p < kPositions; ++p) {
        std::snprintf(path, sizeof path, "bitmap/Language/IcnLanguage%d.bmp", p + 1);
        icnMnu[p] = BuildStdImage(4, kIconWidth, kIconHeight, 0, 0, path);
        // Both copies are loaded from the same file; only the second is recoloured, so it can mark
        // the current language.
        icnMnuAct[p] = BuildStdImage(4, kIconWidth, kIconHeight, 0, 0, path);
        if (icnMnuAct[p] != nullptr) {
            _ImageColorReplace(0, 0, kIconInk, kIconInkActive, icnMnuAct[p]);
        }
    }
    uint8_t positions[kPositions] = {};
    const int count = OfferedLanguagePositions(static_cast<uint32_t>(GetNationCode()),
                                               static_cast<uint32_t>(GetNationCode2()), positions);
    uint8_t current = 0;
    // Menu rows count from 1, so current holds row + 1. It stays 0 when the current language is
    // not offered.
    for (int row = 0; row < count; ++row) {
        const int p = positions[row];
        const bool isCurrent = LangType[static_cast<size_t>(p)] == _lLangType;
        if (isCurrent) {
            current = static_cast<uint8_t>(row + 1);
        }
        _MenuItemAdd(isCurrent ? icnMnuAct[p] : icnMnu[p], nullptr, mnuLang_Click[p].Click, layout.pMnu);
    }
    // The arrows are made only when the list is longer than one page.
    if (count > kListVisibleRows) {
        layout.btnTouchUp = MakeTouchArrow(*me, icnTouchUp, icnTouchUpPush, false, touchUp_Click);
        layout.btnTouchDown = MakeTouchArrow(*me, icnTouchDown, icnTouchDownPush, true, touchDown_Click);
    }
    FinishTwoColumn(layout);
    // The list opens on the page of the current language, its row focused.
    _bWact = current;
    // With V = kListVisibleRows and current = V + 3, the top row is 4 and the current row is the
    // page's last. With current at 0, the top row is 1 and nothing is focused.
    _bWtop = current > kListVisibleRows ? static_cast<uint8_t>(current - (kListVisibleRows - 1)) : 1;
    // With no offered positions this is 0, which Paint then replaces with the item count.
    _bWbtm = static_cast<uint8_t>(std::min<int>(_bWtop + kListVisibleRows - 1, count));
    return EndInitialize(form);
}

int frmSysLanguage_Release()
{
    BeginRelease(form);
    // The menu is released before FreePictures, since its rows point at those icons.
    ReleaseSettingsFrame(layout);
    FreePictures();
    FreeTableCopy(_pSysTab);
    return EndRelease(form);
}

int frmSysLanguage_Paint()
{
    if (GuiMenu* list = layout.pMnu) {
        list->bFirstVisible = _bWtop;
        list->bLastVisible = _bWbtm != 0 ? _bWbtm : list->bItemCount;
        list->bFocusItem = _bWact;
    }
    return PaintTwoColumnScreen(form, layout);
}

int frmSysLanguage_Process()
{
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down,
                                       .TouchButton = TouchButton,
                                       .TouchMenu = TouchMenu,
                                       .ppCancelPush = &layout.imgCancelPush};
    return ProcessScreen(form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmSysLanguage, frmSysLanguage_Initialize, frmSysLanguage_Release,
                                frmSysLanguage_Paint, frmSysLanguage_Process);
}  // namespace
