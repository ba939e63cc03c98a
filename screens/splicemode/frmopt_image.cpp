/*
 * Lets the user choose one of four camera layouts for each of the six splice stages. Initialize
 * takes a copy of the option table through BeginOptionPage and keeps a snapshot of it in
 * _startOpt. It then loads the four layout pictures and the arrow icons and builds one row per
 * stage, showing the picture for that stage's word. A click on a row steps that word through 1 to
 * 4 and shows the new picture. SaveParChanged compares the six words with the snapshot.
 */
#include "screens/splicemode/frmopt_image.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>

#include "core/appscreens.h"
#include "screens/screenwindows.h"
#include "core/apptext.h"
#include "gui/guicaption.h"
#include "gui/guiimage.h"
#include "gui/guiglobal.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "screens/splicemode/optionpage.h"

namespace {

GuiWindow** const me = &frmOptImage;

constexpr int32_t kTextCaption = 104;
constexpr int kRows = 6;
// Camera layouts 1 to 4: X alone, Y alone, X over Y, side by side.
constexpr uint32_t kLayouts = 4;

// The six stages of a splice in row order: label and layout word.
struct ImageStage {
    int32_t lText;
    // A member pointer, so that one click handler and one save check can serve every row through
    // kStages.
    int32_t APPTABLE_OPTION::*pField;
};
constexpr int32_t kTextGap = 105;
constexpr int32_t kTextPauseOne = 89;
constexpr int32_t kTextAlign = 107;
constexpr int32_t kTextPauseTwo = 90;
constexpr int32_t kTextArc = 109;
constexpr int32_t kTextEstimate = 110;
constexpr ImageStage kStages[kRows] = {
    {kTextGap, &APPTABLE_OPTION::lFbrImgGap},         {kTextPauseOne, &APPTABLE_OPTION::lFbrImgOne},
    {kTextAlign, &APPTABLE_OPTION::lFbrImgAlign},     {kTextPauseTwo, &APPTABLE_OPTION::lFbrImgTwo},
    {kTextArc, &APPTABLE_OPTION::lFbrImgArc},         {kTextEstimate, &APPTABLE_OPTION::lFbrImgEst},
};

OptionPage page{me, {70, 340, 113, 11}, false, false, true};
// The table as the page found it: its six layout words are the start values.
APPTABLE_OPTION _startOpt{};
GuiString* txtWndCaption = nullptr;
GuiString* txtLabels[kRows] = {};
// Slot v-1 holds the picture for layout v.
GuiImage* imgLayout[kLayouts] = {};
GuiImage* icnArrow[4] = {};

const ScreenText kTexts[] = {
    {&txtWndCaption, kTextCaption, kStringSize15, kStringWeightNormal},
    {&txtLabels[0], kTextGap, kStringSize15, kStringWeightNormal},
    {&txtLabels[1], kTextPauseOne, kStringSize15, kStringWeightNormal},
    {&txtLabels[2], kTextAlign, kStringSize15, kStringWeightNormal},
    {&txtLabels[3], kTextPauseTwo, kStringSize15, kStringWeightNormal},
    {&txtLabels[4], kTextArc, kStringSize15, kStringWeightNormal},
    {&txtLabels[5], kTextEstimate, kStringSize15, kStringWeightNormal},
};

void txtResource_Initialize()
{
    LoadScreenTexts(kTexts, page._lLangType);
    if (page.rows.layout.pCap != nullptr) {
        // Hands the freshly loaded caption text to the page's caption; this is skipped when the
        // layout has no caption.
        page.rows.layout.pCap->pString = txtWndCaption;
    }
}
void txtResource_Release() { FreeScreenTexts(kTexts); }

// The picture of a stored layout; a value outside 1 to 4 shows none.
GuiImage* LayoutPicture(int32_t value)
{
    // Read unsigned, so negatives fail the range test: -1 gives no picture, 3 gives imgLayout[2].
    const auto v = static_cast<uint32_t>(value);
    return v >= 1 && v <= kLayouts ? imgLayout[v - 1] : nullptr;
}

// The focused row's layout: the previous one (LEFT, left arrow) or the next one
// (RIGHT, right arrow), with wrap between 1 and 4; compared unsigned, so any stored
// value comes back into the range.
int mnuLayout_Click()
{
    const uint8_t row = page.rows.pMnuVal->bFocusItem;
    // Focus rows count from 1, so row 0 means no row is focused and row r edits kStages[r-1].
    if (page._pOptTab == nullptr || row == 0 || row > kRows) {
        return 0;
    }
    int32_t& word = page._pOptTab->*kStages[row - 1].pField;
    const auto v = static_cast<uint32_t>(word);
    uint32_t next = 0;
    // LEFT from 1 or 0 gives 4; RIGHT from 4 gives 1, and from 2 gives 3.
    if (page._bLeftRight != 0) {
        next = v <= 1 ? kLayouts : v - 1;
    } else {
        next = v >= kLayouts ? 1 : v + 1;
    }
    word = static_cast<int32_t>(next);
    // Puts the new word's picture into the focused row's value cell.
    SetOptionValue(page, row, LayoutPicture(word));
    return 0;
}

// Cancel and the page's keys lead back to the option menu.
int btnCancel_Click() { return OptionPageCancel(page, frmOption); }
int winKey_Down(uint8_t code) { return OptionPageKey(page, code, frmOption); }
int TouchMenu(const GuiTouchMsg& msg) { return OptionPageTouchMenu(page, msg); }
int TouchButton(const GuiTouchMsg& msg) { return StandardTouchButton(msg, *me, nullptr); }

}  // namespace

int frmOptImage_Initialize()
{
    if (*me == nullptr) {
        return 0;
    }
    // The form is rebuilt on each entry and points at the page's language word, which the text
    // loaders read.
    page.form = ScreenForm{me, STATUS_ALL, kScreenKeyRepeatMs, &page._lLangType, txtResource_Initialize,
                           txtResource_Release};
    BeginInitialize(page.form);
    if (!BeginOptionPage(page, txtWndCaption, btnCancel_Click)) {
        return RefuseInitialize(page.form);
    }
    // The snapshot that SaveParChanged compares against; it is taken only once a copy exists.
    _startOpt = *page._pOptTab;
    char path[48];
    for (uint32_t i = 0; i < kLayouts; ++i) {
        // The file names MnuImg1 to MnuImg4 line up with layouts 1 to 4.
        std::snprintf(path, sizeof path, "bitmap/UserMenu/MnuImg%u.bmp", i + 1);
        imgLayout[i] = BuildStdImage(2, 90, 45, 0, 0, path);
    }
    // The icons are passed in the order up, up active, down, down active.
    icnArrow[0] = BuildStdImage(4, 37, 37, 0, 0, "bitmap/UserMenu/IcnMenuUp.bmp");
    icnArrow[1] = BuildStdImage(4, 37, 37, 0, 0, "bitmap/UserMenu/IcnMenuUpAct.bmp");
    icnArrow[2] = BuildStdImage(4, 37, 37, 0, 0, "bitmap/UserMenu/IcnMenuDown.bmp");
    icnArrow[3] = BuildStdImage(4, 37, 37, 0, 0, "bitmap/UserMenu/IcnMenuDownAct.bmp");
    std::array<OptionRow, kRows> rows{};
    for (int i = 0; i < kRows; ++i) {
        // Each row gets its label, the picture of its stored layout and the shared click handler.
        rows[static_cast<size_t>(i)] = {txtLabels[i], LayoutPicture(page._pOptTab->*kStages[i].pField),
                                        mnuLayout_Click};
    }
    BuildOptionRows(page, rows, icnArrow[0], icnArrow[1], icnArrow[2], icnArrow[3]);
    RegisterOptionTouch(page, {});
    return EndInitialize(page.form);
}

int frmOptImage_Paint()
{
    BeginPaint(page.form);
    PaintOptionRows(page);
    return EndPaint(page.form);
}

int frmOptImage_Process()
{
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down, .TouchButton = TouchButton, .TouchMenu = TouchMenu};
    return ProcessScreen(page.form, hooks);
}

int frmOptImage_Release()
{
    // The rows show the layout pictures and arrows, so the pictures are freed only after the page
    // has been released.
    ReleaseOptionPage(page);
    FreeObjectArray(imgLayout);
    FreeObjectArray(icnArrow);
    return EndRelease(page.form);
}

int frmoptimage::SaveParChanged(int code)
{
    if (page._pOptTab == nullptr) {
        return code;
    }
    // Any one of the six layout words that differs from its start value counts as a change.
    const bool changed = std::any_of(std::begin(kStages), std::end(kStages), [](const ImageStage& stage) {
        return page._pOptTab->*stage.pField != _startOpt.*stage.pField;
    });
    return SaveOptionCopyIfChanged(page._pOptTab, changed, code);
}

// There is nothing to do here, so it always returns 0.
int frmoptimage::touchOptionImage_Click() { return 0; }

namespace {
const ScreenRegistrar registrar(&frmOptImage, frmOptImage_Initialize, frmOptImage_Release, frmOptImage_Paint,
                                frmOptImage_Process);
}  // namespace
