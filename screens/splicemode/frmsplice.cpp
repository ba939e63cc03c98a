/*
 * Shows the splice-mode menu page: Select, Edit and Delete rows on the two-column layout with the
 * splice group tabs. Initialize takes a copy of the splice option table, which holds the splice
 * lock. Select always opens its list. Edit and Delete check the lock, and when it is set they show
 * a notice and rebuild this page instead. Cancel and the layout's key handling lead back to the
 * root menu, and Release frees the layout, rows, image and option copy.
 */
#include "screens/splicemode/frmsplice.h"

#include <cstddef>
#include <iterator>

#include "screens/screenwindows.h"
#include "core/apptext.h"
#include "gui/guibutton.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "screens/screenform.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

GuiWindow** const me = &frmSplice;

constexpr int32_t kTextCaption = 29;

int32_t _lLangType = 0;
// Copy of the splice option table. If the copy fails it stays null and the lock counts as off.
APPTABLE_OPTION* _pOptTab = nullptr;
TwoColumnLayout layout{};
GuiImage* imgMnuClearLine = nullptr;
GuiString* txtHeatMode = nullptr;
GuiString* txtMnuSelect = nullptr;
GuiString* txtMnuEdit = nullptr;
GuiString* txtMnuDelete = nullptr;
// The three rows in list order; their texts follow a reload of the texts.
GuiButton* mnuRow[3] = {};

// The header text followed by the three row labels, all reloaded on each language change.
constexpr ScreenText kTexts[] = {
    {&txtHeatMode, kTextHeatMode, kStringSize15, kStringWeightNormal},
    {&txtMnuSelect, 30, kStringSize15, kStringWeightNormal},
    {&txtMnuEdit, 31, kStringSize15, kStringWeightNormal},
    {&txtMnuDelete, 73, kStringSize15, kStringWeightNormal},
};

int mnuSelect_Click();
int mnuEdit_Click();
int mnuDelete_Click();
// Row order on screen, each row paired with its label string and click handler.
constexpr ListRow kRows[] = {
    {&txtMnuSelect, mnuSelect_Click}, {&txtMnuEdit, mnuEdit_Click}, {&txtMnuDelete, mnuDelete_Click}};

void txtResource_Initialize()
{
    LoadScreenTexts(kTexts, _lLangType);
    // After a reload the rows are pointed at the new strings, so their labels follow the language.
    RelinkListRows(kRows, mnuRow);
}
void txtResource_Release() { FreeScreenTexts(kTexts); }

const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

// Edit and Delete under the splice lock: two lines under the list for 1 s, then
// the page is built again, which wipes them and gives the keys back to the tabs.
constexpr LockNoticeDesc kSpliceLockNotice = PageLockNotice(271);

// The lock is on only when the option copy exists and lEnableSpliceLock is nonzero.
bool SpliceLocked() { return _pOptTab != nullptr && _pOptTab->lEnableSpliceLock != 0; }

// Opens a splice-mode list unless the splice lock keeps it shut.
int OpenLockedList(GuiWindow* target)
{
    if (SpliceLocked()) {
        ShowLockNotice(*me, kSpliceLockNotice, _lLangType);
        // Switching to this same page rebuilds it, which clears the notice lines and gives the
        // keys back.
        return SwitchToWindow(*me, frmSplice);
    }
    return SwitchToWindow(*me, target);
}

// Choosing the active mode is open even under the lock.
int mnuSelect_Click() { return SwitchToWindow(*me, frmSplcSelect); }
int mnuEdit_Click() { return OpenLockedList(frmSplcEdit); }
int mnuDelete_Click() { return OpenLockedList(frmSplcDelete); }

int touchCancel_Click() { return SwitchToWindow(*me, frmRootmenu); }

// Layout key handling, with frmRootmenu as the page to return to.
int winKey_Down(uint8_t code) { return TwoColumnPageKey(layout, code, frmRootmenu); }

int TouchMenu(const GuiTouchMsg& msg) { return TwoColumnTouchMenu(layout, msg); }

}  // namespace

int frmSplice_Initialize()
{
    if (*me == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    // The option copy is taken before the rows exist, so the lock is known by the first click.
    _pOptTab = static_cast<APPTABLE_OPTION*>(TakeTableCopy(sizeof(APPTABLE_OPTION), GetTable_SpliceOption));
    const TwoColumnDesc desc{kTextCaption, kSpliceGroupTabs, kTabSpliceMode, false, touchCancel_Click};
    BuildTwoColumn(layout, desc, me, _lLangType);
    AddListRows(layout, kRows, mnuRow);
    imgMnuClearLine = BuildStdImage(1, 507, 2, 210, 110, "bitmap/UserMenu/MnuClearLine.bmp");
    FinishTwoColumn(layout);
    return EndInitialize(form);
}

int frmSplice_Release()
{
    BeginRelease(form);
    ReleaseTwoColumn(layout);
    ForgetListRows(mnuRow);
    FreeObject(imgMnuClearLine);
    FreeTableCopy(_pOptTab);
    return EndRelease(form);
}

int frmSplice_Paint()
{
    return PaintTwoColumnScreen(form, layout);
}

int frmSplice_Process()
{
    static constexpr ScreenHooks hooks{
        .KeyDown = winKey_Down, .TouchMenu = TouchMenu, .ppCancelPush = &layout.imgCancelPush};
    return ProcessScreen(form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmSplice, frmSplice_Initialize, frmSplice_Release, frmSplice_Paint,
                                frmSplice_Process);
}  // namespace
