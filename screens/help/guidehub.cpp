/*
 * Builds, paints, runs and frees the two-column hub screen from a GuideHubDesc: the chapter menu
 * on the left, with the hub's own chapter as focus and caption, and beside it a list of up to six
 * sub-chapter rows, each with a numbered icon and a recoloured copy for its pushed look. Each of
 * the four entry points first stores its descriptor in current. The text, form and key helpers
 * read current, so they work only inside those calls. One layout and one set of icon arrays serve
 * whichever hub is showing.
 */
#include "screens/help/guidehub.h"

#include <cstdio>

#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/screenwindows.h"
#include "store/appparameter.h"

namespace {

// At most six list rows get a text, icons and a menu item; rows beyond six in a descriptor are
// ignored.
constexpr size_t kRows = 6;
// The focused icon of a list row: the number's ink recoloured.
constexpr uint32_t kIconInk = 35;
constexpr uint32_t kIconInkFocused = 18;

const GuideHubDesc* current = nullptr;
int32_t _lLangType;
TwoColumnLayout layout;
GuiImage* icnMnu[kRows];
GuiImage* icnMnuAct[kRows];
GuiString* txtRows[kRows];

void txtResource_Initialize()
{
    for (size_t i = 0; i < current->rows.size() && i < kRows; ++i) {
        txtRows[i] = GetTextResource(current->rows[i].lText, kStringSize15, kStringWeightNormal, _lLangType);
    }
}
void txtResource_Release() { FreeObjectArray(txtRows); }

ScreenForm Form()
{
    return {current->ppMe, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};
}

int btnCancel_Click() { return TwoColumnKeyCancel(layout, frmSystem); }

int winKey_Down(uint8_t code) { return TwoColumnPageKey(layout, code, frmSystem); }
int TouchButton(const GuiTouchMsg& msg) { return GuideTouchButton(msg, *current->ppMe, layout.imgCancelPush); }
int TouchMenu(const GuiTouchMsg& msg) { return TwoColumnTouchMenu(layout, msg); }

}  // namespace

bool ShownGuideHub(GuideHubView& view)
{
    // Before any hub has been initialized, or when a menu failed to build, there is nothing to
    // report.
    if (current == nullptr || layout.pMnuRoot == nullptr || layout.pMnu == nullptr) {
        return false;
    }
    view = {layout._bMenuFocus, layout.pMnuRoot->bFocusItem, layout.pMnu->bFocusItem};
    return true;
}

int GuideHubInitialize(const GuideHubDesc& desc)
{
    current = &desc;
    const ScreenForm form = Form();
    BeginInitialize(form);
    // bOwnChapter is 1-based: the Function hub's 1 picks kGuideChapterMenu[0], whose text 299
    // becomes the caption.
    const GuideMenuEntry& own = kGuideChapterMenu[desc.bOwnChapter - 1];
    const TwoColumnDesc column = {own.lText, kGuideChapterMenu, desc.bOwnChapter, false, btnCancel_Click};
    BuildTwoColumn(layout, column, desc.ppMe, _lLangType);
    char path[48];
    for (size_t i = 0; i < desc.rows.size() && i < kRows; ++i) {
        std::snprintf(path, sizeof path, "bitmap/Index/IcnID%zu.bmp", i + 1);
        icnMnu[i] = BuildStdImage(4, 44, 20, 0, 0, path);
        // The same file is loaded twice so the pushed copy can be recoloured without changing the
        // plain icon.
        icnMnuAct[i] = BuildStdImage(4, 44, 20, 0, 0, path);
        if (icnMnuAct[i] != nullptr) {
            _ImageColorReplace(0, 0, kIconInk, kIconInkFocused, icnMnuAct[i]);
        }
        // A row whose item could not be added gets no pushed picture, but both of its icons are
        // still freed on release.
        if (GuiButton* row = _MenuItemAdd(icnMnu[i], txtRows[i], desc.rows[i].Click, layout.pMnu)) {
            row->pPushImage = icnMnuAct[i];
        }
    }
    FinishTwoColumn(layout);
    return EndInitialize(form);
}

int GuideHubPaint(const GuideHubDesc& desc)
{
    current = &desc;
    return PaintTwoColumnScreen(Form(), layout);
}

int GuideHubProcess(const GuideHubDesc& desc)
{
    current = &desc;
    ScreenHooks hooks;
    hooks.KeyDown = winKey_Down;
    hooks.TouchButton = TouchButton;
    hooks.TouchMenu = TouchMenu;
    return ProcessScreen(Form(), hooks);
}

int GuideHubRelease(const GuideHubDesc& desc)
{
    current = &desc;
    const ScreenForm form = Form();
    BeginRelease(form);
    ReleaseTwoColumn(layout);
    FreeObjectArray(icnMnu);
    FreeObjectArray(icnMnuAct);
    return EndRelease(form);
}
