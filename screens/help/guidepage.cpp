/*
 * Holds what the user guide's screens share: the touch-button handler, the click targets and
 * tables of the left menus, and the page form that every chapter page fills from a GuidePageDesc.
 * A page form shows one of up to kGuidePageRows page pictures with a counter and a caption, arrows
 * that turn pages with wrap, a Cancel corner, and a six-row left menu. Its highlight moves with
 * the Up and Down keys, and Confirm or a touch release opens the entry. Each callback stores its
 * descriptor in current for the helpers, and Initialize fills the GuidePage that Paint, Process
 * and Release use.
 */
#include "screens/help/guidepage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/appdevice.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guicaption.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/screenwindows.h"

// ---------------------------------------------------------------------------
// Touch buttons

int GuideTouchButton(const GuiTouchMsg& msg, GuiWindow* me, GuiImage* cancelPush)
{
    auto* button = static_cast<GuiButton*>(msg.pObject);
    // The Cancel-picture path applies only when a push picture is passed: the hub passes its
    // layout's picture, while the page form passes null, so its Cancel corner redraws like any
    // other button.
    const bool cancelPicture = msg.wId == kTouchIdCancel && cancelPush != nullptr;
    // A press only plays feedback and draws the pushed look; the click itself runs on release.
    if (msg.wState == kTouchDown) {
        PressFeedback(button);
        if (cancelPicture) {
            _ImageDirectPut(cancelPush);
            _FrameBufferMixBack(cancelPush->wY, cancelPush->wHeight, me->pBackFrame);
        } else {
            _ButtonEventPush(button);
            _FrameBufferMix(button->wY, button->wHeight, me->pForeFrame, me->pBackFrame);
        }
        return 0;
    }
    if (msg.wState == kTouchUp) {
        // A button without a Click handler releases with result 0.
        const int result = button->Click != nullptr ? button->Click() : 0;
        // After a Cancel-picture release nothing is redrawn; other buttons go back to their plain
        // look, and their rows are mixed into the back frame.
        if (!cancelPicture) {
            _ButtonDirectPut(button);
            _FrameBufferMix(button->wY, button->wHeight, me->pForeFrame, me->pBackFrame);
        }
        return result;
    }
    // Any other touch state is logged and ignored, with result 0.
    std::puts("Touch MSG Error");
    return 0;
}

// ---------------------------------------------------------------------------
// Left menus

int GuideEntryClick(GuiWindow* target)
{
    // A null target, or the window that is already active, does nothing, so a screen's own entry
    // never reopens it.
    if (target == nullptr || target == WND_ACTIVE) {
        return 0;
    }
    return SwitchToWindow(WND_ACTIVE, target);
}

// Has external linkage, unlike the handlers below; unlike mnuVideo_Click, it does not check for
// the video file first.
int touchFuncVideo_Click() { return GuideEntryClick(frmUserFuncVideo); }

namespace {

constexpr GuiHandler touchFunction_Click = GuideEntry<&frmUserFunction>;
constexpr GuiHandler touchPowerSupply_Click = GuideEntry<&frmUserPowerSupply>;
constexpr GuiHandler touchSpliceProcess_Click = GuideEntry<&frmUserSpliceProcess>;
constexpr GuiHandler touchMaintainMenu_Click = GuideEntry<&frmUserMaintainMenu>;
constexpr GuiHandler touchSetupMenu_Click = GuideEntry<&frmUserSetupMenu>;
constexpr GuiHandler touchDailyMaintain_Click = GuideEntry<&frmUserDailyMaintain>;
constexpr GuiHandler touchSpliceTools_Click = GuideEntry<&frmUserSpliceTools>;
constexpr GuiHandler touchSplicePretreatment_Click = GuideEntry<&frmUserSplicePretreatment>;
constexpr GuiHandler touchSpliceHowto_Click = GuideEntry<&frmUserSpliceHowto>;
constexpr GuiHandler touchSpliceCheck_Click = GuideEntry<&frmUserSpliceCheck>;
constexpr GuiHandler touchSpliceExec_Click = GuideEntry<&frmUserSpliceExec>;
constexpr GuiHandler touchSpliceProtect_Click = GuideEntry<&frmUserSpliceProtect>;
constexpr GuiHandler touchFuncOverview_Click = GuideEntry<&frmUserFuncOverview>;
constexpr GuiHandler touchFuncMode_Click = GuideEntry<&frmUserFuncMode>;
constexpr GuiHandler touchFuncConnector_Click = GuideEntry<&frmUserFuncConnector>;
constexpr GuiHandler touchFuncCommunication_Click = GuideEntry<&frmUserFuncCommunication>;
constexpr GuiHandler touchFuncContact_Click = GuideEntry<&frmUserFuncContact>;

}  // namespace

// Texts are text-resource ids, and each table's order is its menu's row order, so a 1-based
// bOwnChapter or bOwnEntry indexes it: the Splice process hub's 3 picks row index 2, text 319.
const GuideMenuEntry kGuideChapterMenu[6] = {
    {299, touchFunction_Click},      {318, touchPowerSupply_Click}, {319, touchSpliceProcess_Click},
    {166, touchMaintainMenu_Click}, {321, touchSetupMenu_Click},   {322, touchDailyMaintain_Click}};
const GuideMenuEntry kGuideSpliceMenu[6] = {
    {333, touchSpliceTools_Click}, {340, touchSplicePretreatment_Click}, {346, touchSpliceHowto_Click},
    {347, touchSpliceCheck_Click}, {348, touchSpliceExec_Click},         {349, touchSpliceProtect_Click}};
// Five rows; the contact page uses kGuideFunctionContactMenu instead, which puts the contact row
// fifth, ahead of the video row.
const GuideMenuEntry kGuideFunctionMenu[5] = {{300, touchFuncOverview_Click},
                                              {302, touchFuncMode_Click},
                                              {301, touchFuncConnector_Click},
                                              {313, touchFuncCommunication_Click},
                                              {317, touchFuncVideo_Click}};
const GuideMenuEntry kGuideFunctionContactMenu[6] = {
    {300, touchFuncOverview_Click},      {302, touchFuncMode_Click},   {301, touchFuncConnector_Click},
    {313, touchFuncCommunication_Click}, {316, touchFuncContact_Click}, {317, touchFuncVideo_Click}};

// ---------------------------------------------------------------------------
// Page forms

namespace {

using Place = ScreenPlace;
// The places tile the page: the left arrow ends at x 267, where the counter starts; the counter
// ends at 643, where the right arrow starts; and the picture spans y 102 to 412, between the
// arrows' row and the caption.
constexpr Place kPagePicture{200, 102, 510, 310};
constexpr Place kCancelCorner{0, 0, 200, 72};
constexpr Place kCancelLabel{48, 0, 152, 72};
constexpr Place kLeftArrow{200, 35, 67, 67};
constexpr Place kRightArrow{643, 35, 67, 67};
constexpr Place kCounter{267, 35, 376, 67};
constexpr Place kCaption{200, 412, 510, 68};
// Six 68-pixel rows from y 72, so kMenuRows = 6 × 68 = 408, and the last row ends at y 480, the
// height of the background picture.
constexpr uint16_t kRowTop = 72;
constexpr uint16_t kRowHeight = 68;
constexpr uint16_t kRowWidth = 200;
constexpr uint16_t kMenuRows = 408;   // six rows of the left menu
// The palette index written over the counter and caption boxes before they are redrawn on a page
// turn.
constexpr uint32_t kForeClearIndex = 255;
constexpr int32_t kTextCancel = 157;

// The member being run: its callbacks run one at a time in the main thread.
const GuidePageDesc* current = nullptr;
// The page that was last initialized and not yet released, read by ShownGuidePage; null otherwise.
GuidePage* shown = nullptr;

GuidePage& P() { return *current->pPage; }
GuiWindow* Me() { return *current->ppMe; }
// The page count is the caption count, capped at kGuidePageRows; paths must hold at least that
// many entries, since pictures are loaded by page index.
size_t Pages() { return std::min<size_t>(current->captions.size(), kGuidePageRows); }

void txtResource_Initialize()
{
    GuidePage& p = P();
    const int32_t language = p._lLangType;
    // bOwnEntry is 1-based: the connector page's 3 takes kGuideFunctionMenu[2], text 301, as its
    // window caption.
    p.txtWndCaption = GetTextResource(current->menu[current->bOwnEntry - 1].lText, kStringSize15,
                                      kStringWeightNormal, language);
    p.txtCancel = GetTextResource(kTextCancel, kStringSize19, kStringWeightBold, language);
    // Only the first six menu entries get texts, matching the six row pictures.
    for (size_t i = 0; i < current->menu.size() && i < 6; ++i) {
        p.txtMenu[i] = GetTextResource(current->menu[i].lText, kStringSize15, kStringWeightNormal, language);
    }
    for (size_t i = 0; i < Pages(); ++i) {
        p.txtUserInfo[i] = GetTextResource(current->captions[i], kStringSize15, kStringWeightNormal, language);
    }
}

void txtResource_Release()
{
    GuidePage& p = P();
    FreeObjectArray(p.txtUserInfo);
    FreeObjectArray(p.txtMenu);
    FreeObjects(p.txtCancel, p.txtWndCaption);
}

ScreenForm Form() { return {current->ppMe, STATUS_ALL, kScreenKeyRepeatMs, &P()._lLangType, txtResource_Initialize,
                            txtResource_Release}; }

GuiImage* MakePagePicture(size_t page)
{
    return BuildStdImage(1, kPagePicture.w, kPagePicture.h, kPagePicture.x, kPagePicture.y, current->paths[page]);
}

GuiImage* ShownPicture()
{
    GuidePage& p = P();
    // With bOneAtATime set, only slot 0 holds a picture, reloaded on each turn; otherwise every
    // page is loaded at start and the page index picks one.
    return current->bOneAtATime ? p.bkgdUserInfo[0] : p.bkgdUserInfo[p._bUserInfoNum];
}

void SetCounter()
{
    GuidePage& p = P();
    // The buffer is blanked first, then snprintf writes the text with its terminator: index 2 of
    // 17 pages gives "3/17".
    std::memset(p.buf, ' ', sizeof p.buf);
    std::snprintf(p.buf, sizeof p.buf, "%d/%d", p._bUserInfoNum + 1, static_cast<int>(Pages()));
    // The old counter string is freed before the new one is made, and the label is repointed at
    // the new one so it never keeps the freed one.
    FreeObject(p.txtNumber);
    p.txtNumber = StrAsciiTrans(p.buf, kStringSize15, kStringWeightNormal);
    if (p.lblNumber != nullptr) {
        p.lblNumber->pString = p.txtNumber;
    }
}

void DrawLabels()
{
    GuidePage& p = P();
    if (p.lblInfo != nullptr) {
        p.lblInfo->pString = p.txtUserInfo[p._bUserInfoNum];
    }
    PutButtons({p.lblNumber, p.lblInfo});
}

// bFocusItem is 1-based, so this gives a row index from 0 to 5, or 0 when there is no menu; a
// focus of 0 would give -1.
int FocusedRow() { return P().pMnuRoot != nullptr ? P().pMnuRoot->bFocusItem - 1 : 0; }

void DrawRow(int row, bool highlighted)
{
    GuidePage& p = P();
    // Rows out of range, such as the -1 from a focus of 0, are ignored.
    if (row < 0 || row >= 6) {
        return;
    }
    // Only the row's picture is redrawn, into the back frame; a row whose picture failed to load
    // is skipped.
    if (GuiImage* picture = highlighted ? p.imgMenuRootPush[row] : p.imgMenuRoot[row]) {
        DrawRootMenuBack(picture, Me()->pBackFrame);
    }
}

// Page turns with wrap; the counter and the caption follow.
int TurnPage(bool next)
{
    GuidePage& p = P();
    const auto n = static_cast<uint8_t>(Pages());
    // Wrap with 4 pages: forward from index 3 goes to 0, and back from 0 goes to 3.
    p._bUserInfoNum = next ? static_cast<uint8_t>(p._bUserInfoNum + 1 >= n ? 0 : p._bUserInfoNum + 1)
                           : static_cast<uint8_t>(p._bUserInfoNum == 0 ? n - 1 : p._bUserInfoNum - 1);
    if (current->bOneAtATime) {
        // Only one page picture is held in this mode, so the old one is freed before the next is
        // loaded.
        FreeObject(p.bkgdUserInfo[0]);
        p.bkgdUserInfo[0] = MakePagePicture(p._bUserInfoNum);
    }
    if (GuiImage* picture = ShownPicture()) {
        _ImageDirectPut(picture);
    }
    // The counter and caption boxes are filled with kForeClearIndex in the fore frame, so no
    // pixels of the old text stay under the new.
    uint8_t* fore = Me()->pForeFrame->pBuffer;
    _QuickBlock8(kCounter.x, kCounter.y, kCounter.x + kCounter.w - 1, kCounter.y + kCounter.h - 1, plat::kLcdWidth,
                 kForeClearIndex, fore);
    _QuickBlock8(kCaption.x, kCaption.y, kCaption.x + kCaption.w - 1, kCaption.y + kCaption.h - 1, plat::kLcdWidth,
                 kForeClearIndex, fore);
    SetCounter();
    DrawLabels();
    // The full screen height is mixed and the frames are relocated so the whole turn appears in
    // one step.
    _FrameBufferMix(0, plat::kLcdHeight, Me()->pForeFrame, Me()->pBackFrame);
    _FrameBufferRelocate(Me()->pForeFrame, Me()->pBackFrame);
    return 0;
}
int touchLeft_Click() { return TurnPage(false); }
int touchRight_Click() { return TurnPage(true); }
// Leaves for the descriptor's ppCancel window: frmSystem for the chapter pages, or
// frmUserSpliceProcess for the splice pages.
int btnCancel_Click() { return SwitchToWindow(Me(), *current->ppCancel); }

// The highlight of the left menu moves with wrap; no entry runs.
int MoveHighlight(bool down)
{
    GuiMenu* menu = P().pMnuRoot;
    // A menu of zero or one item has nowhere to move.
    if (menu == nullptr || menu->bItemCount <= 1) {
        return 0;
    }
    // The old row is drawn plain before the focus changes, and the new row is highlighted after.
    DrawRow(FocusedRow(), false);
    if (down) {
        // 1-based wrap: with six items, Down from 6 goes to 1 and Up from 1 goes to 6.
        menu->bFocusItem = menu->bFocusItem >= menu->bItemCount ? 1 : menu->bFocusItem + 1;
    } else {
        menu->bFocusItem = menu->bFocusItem <= 1 ? menu->bItemCount : menu->bFocusItem - 1;
    }
    DrawRow(FocusedRow(), true);
    return 0;
}
int btnUp_Click() { return MoveHighlight(false); }
int btnDown_Click() { return MoveHighlight(true); }
// Confirm runs the highlighted entry through the menu, which may switch to another window.
int btnConfirm_Click() { return P().pMnuRoot != nullptr ? _MenuEventClick(P().pMnuRoot) : 0; }

int winKey_Down(uint8_t code)
{
    // One handler per slot in ScreenKeyRow's order; the null slot has no handler.
    static constexpr ScreenKeyRow row = {btnCancel_Click, btnConfirm_Click, nullptr,         btnUp_Click,
                                         btnDown_Click,   touchLeft_Click,  touchRight_Click};
    return CommonKeyDown(Me(), row, code);
}

int TouchButton(const GuiTouchMsg& msg) { return GuideTouchButton(msg, Me(), nullptr); }

// A press on a row moves the highlight there; the release runs the entry.
int TouchMenu(const GuiTouchMsg& msg)
{
    GuiMenu* menu = P().pMnuRoot;
    const int item = Match_ButtonInMenu(static_cast<const GuiButton*>(msg.pObject), menu);
    // Item 0 means the touched object is no item of this menu, so the touch is dropped.
    if (item == 0) {
        return 0;
    }
    if (msg.wState == kTouchDown) {
        // A press that comes while GetTouchRepeat is non-zero is skipped, so the sound and the
        // redraw are not repeated.
        if (GetTouchRepeat() != 0) {
            return 0;
        }
        SpeakerPutSound(SOUND_TOUCH);
        // bTouchRow counts from the first visible item: item 3 with item 1 first visible gives row
        // 3 - 1 + 1 = 3.
        menu->bTouchRow = static_cast<uint8_t>(item - menu->bFirstVisible + 1);
        // The old focus row is drawn plain, the menu marks the touched row, and then the new focus
        // row is highlighted; only the menu band from kRowTop is mixed.
        DrawRow(FocusedRow(), false);
        _MenuTouchPut(menu, MENU_TOUCH_PRESS);
        DrawRow(FocusedRow(), true);
        _FrameBufferMix(kRowTop, kMenuRows, Me()->pForeFrame, Me()->pBackFrame);
        return 0;
    }
    // Any state other than a press runs the entry through _MenuEventClick, after which the menu
    // band is mixed again.
    const int result = _MenuEventClick(menu);
    _FrameBufferMix(kRowTop, kMenuRows, Me()->pForeFrame, Me()->pBackFrame);
    return result;
}

void Enter(const GuidePageDesc& desc)
{
    current = &desc;
}

}  // namespace

bool ShownGuidePage(GuidePageView& view)
{
    // Nothing is reported before the first Initialize, or after the page shown last has been
    // released.
    if (shown == nullptr || current == nullptr) {
        return false;
    }
    view.bPage = shown->_bUserInfoNum;
    view.bPages = static_cast<uint8_t>(Pages());
    view.bFocus = shown->pMnuRoot != nullptr ? shown->pMnuRoot->bFocusItem : 0;
    view.lCaption = current->captions[shown->_bUserInfoNum];
    // Copies the counter text that SetCounter built last, cut to the size of view.counter.
    std::snprintf(view.counter, sizeof view.counter, "%s", shown->buf);
    return true;
}

int GuidePageInitialize(const GuidePageDesc& desc)
{
    Enter(desc);
    GuidePage& p = P();
    // Each entry starts from a value-initialized GuidePage, so index, focus and pointers from a
    // previous visit are dropped; the reset comes before BeginInitialize, so the texts used below
    // belong to this page.
    p = GuidePage{};
    const ScreenForm form = Form();
    BeginInitialize(form);
    GuiWindow* w = Me();
    p.bkgdWindow = BuildStdImage(1, 800, 480, 0, 0, "bitmap/UserMenu/BackOne.bmp");
    // With bOneAtATime set, as in the 17-page maintain chapter, only page 0 is loaded here;
    // otherwise all Pages() pictures are.
    const size_t held = desc.bOneAtATime ? 1 : Pages();
    for (size_t i = 0; i < held; ++i) {
        p.bkgdUserInfo[i] = MakePagePicture(i);
    }
    p.icnTouchCancle = BuildStdImage(1, kCancelCorner.w, kCancelCorner.h, 0, 0, "bitmap/UserMenu/MenuCancel.bmp");
    p.icnTouchCancleAct =
        BuildStdImage(1, kCancelCorner.w, kCancelCorner.h, 0, 0, "bitmap/UserMenu/MenuCancelPush.bmp");
    p.icnTouchLeft = BuildStdImage(1, kLeftArrow.w, kLeftArrow.h, kLeftArrow.x, kLeftArrow.y, "bitmap/user/UserLeft.bmp");
    p.icnTouchLeftAct =
        BuildStdImage(1, kLeftArrow.w, kLeftArrow.h, kLeftArrow.x, kLeftArrow.y, "bitmap/user/UserLeftPush.bmp");
    p.icnTouchRight =
        BuildStdImage(1, kRightArrow.w, kRightArrow.h, kRightArrow.x, kRightArrow.y, "bitmap/user/UserRight.bmp");
    p.icnTouchRightAct =
        BuildStdImage(1, kRightArrow.w, kRightArrow.h, kRightArrow.x, kRightArrow.y, "bitmap/user/UserRightPush.bmp");
    // The Cancel text label sits inside the corner from x 48 and has no handler; only the corner
    // button under it goes into the touch map.
    p.btnCancel = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kCancelLabel.w, kCancelLabel.h, kCancelLabel.x,
                                     kCancelLabel.y, w->pBrush, w->pCursor, GetFontObject("_TXT_WHT"), w->pForeFrame,
                                     nullptr, p.txtCancel, nullptr);
    // Arrow and Cancel-corner buttons draw into the back frame and keep a pushed picture; a button
    // that fails to build comes back null and is skipped when added to the touch map.
    auto touchButton = [&](const Place& at, GuiImage* picture, GuiImage* pushed, GuiHandler click) {
        GuiButton* b = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, at.w, at.h, at.x, at.y, w->pBrush, w->pCursor,
                                          GetFontObject("_TXT_WHT"), w->pBackFrame, picture, nullptr, click);
        if (b != nullptr) {
            b->pPushImage = pushed;
        }
        return b;
    };
    p.btnTouchCancle = touchButton(kCancelCorner, p.icnTouchCancle, p.icnTouchCancleAct, btnCancel_Click);
    p.btnTouchLeft = touchButton(kLeftArrow, p.icnTouchLeft, p.icnTouchLeftAct, touchLeft_Click);
    p.btnTouchRight = touchButton(kRightArrow, p.icnTouchRight, p.icnTouchRightAct, touchRight_Click);
    char path[64];
    // Row i's pictures sit at y = 72 + 68 × i, so row 2 is at 208; the file names count from 1.
    for (int i = 0; i < 6; ++i) {
        const auto y = static_cast<uint16_t>(kRowTop + kRowHeight * i);
        std::snprintf(path, sizeof path, "bitmap/UserMenu/MenuRoot%d.bmp", i + 1);
        p.imgMenuRoot[i] = BuildStdImage(1, kRowWidth, kRowHeight, 0, y, path);
        std::snprintf(path, sizeof path, "bitmap/UserMenu/MenuRootPush%d.bmp", i + 1);
        p.imgMenuRootPush[i] = BuildStdImage(1, kRowWidth, kRowHeight, 0, y, path);
    }
    p.pMnuRoot = BuildStdMenu(13);
    // The menu takes at most six entries, whatever the descriptor holds.
    for (size_t i = 0; i < desc.menu.size() && i < 6 && p.pMnuRoot != nullptr; ++i) {
        _MenuItemAdd(nullptr, p.txtMenu[i], desc.menu[i].Click, p.pMnuRoot);
    }
    if (p.pMnuRoot != nullptr) {
        // The highlight starts on the page's own entry, the same 1-based index that picked the
        // window caption.
        p.pMnuRoot->bFocusItem = desc.bOwnEntry;
    }
    p._bUserInfoNum = 0;
    p.lblNumber = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kCounter.w, kCounter.h, kCounter.x, kCounter.y,
                                     w->pBrush, w->pCursor, GetFontObject("_TXT_BLK"), w->pForeFrame, nullptr,
                                     nullptr, nullptr);
    // Runs after lblNumber exists, so the label gets the first counter string, "1/n".
    SetCounter();
    p.lblInfo = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 0, kCaption.w, kCaption.h, kCaption.x, kCaption.y,
                                   w->pBrush, w->pCursor, GetFontObject("_TXT_BLK"), w->pForeFrame, nullptr,
                                   p.txtUserInfo[0], nullptr);
    p.pCap = BuildStdCaption(5, nullptr, p.txtWndCaption);
    GuiTouchpad* touchpad = ScreenTouchpad();
    auto add = [&](GuiButton* b, uint16_t id) {
        if (b != nullptr) {
            AddTouchMap_ButtonEx(b, id, touchpad);
        }
    };
    // Touch-map order decides which button gets a touch first; the splice-run page sets
    // bArrowsFirst, which registers the arrows ahead of the Cancel corner.
    if (desc.bArrowsFirst) {
        add(p.btnTouchLeft, 0);
        add(p.btnTouchRight, 0);
        add(p.btnTouchCancle, kTouchIdCancel);
    } else {
        add(p.btnTouchCancle, kTouchIdCancel);
        add(p.btnTouchLeft, 0);
        add(p.btnTouchRight, 0);
    }
    RegisterMenuTouch(p.pMnuRoot);
    // shown is set only once every object of the page has been built.
    shown = &p;
    return EndInitialize(form);
}

int GuidePagePaint(const GuidePageDesc& desc)
{
    Enter(desc);
    GuidePage& p = P();
    const ScreenForm form = Form();
    BeginPaint(form);
    _ImageDirectPut(p.bkgdWindow);
    // The page picture goes over the background, then the buttons are put in the same order as
    // they were registered for touch.
    if (GuiImage* picture = ShownPicture()) {
        _ImageDirectPut(picture);
    }
    PutButtons({p.btnCancel});
    if (desc.bArrowsFirst) {
        PutButtons({p.btnTouchLeft, p.btnTouchRight, p.btnTouchCancle});
    } else {
        PutButtons({p.btnTouchCancle, p.btnTouchLeft, p.btnTouchRight});
    }
    if (p.pCap != nullptr) {
        _CaptionDirectPut(p.pCap);
    }
    if (p.pMnuRoot != nullptr) {
        _MenuDirectPut(p.pMnuRoot);
    }
    // The focused row is highlighted after the menu itself has been drawn.
    DrawRow(FocusedRow(), true);
    DrawLabels();
    return EndPaint(form);
}

int GuidePageProcess(const GuidePageDesc& desc)
{
    Enter(desc);
    ScreenHooks hooks;
    hooks.KeyDown = winKey_Down;
    hooks.TouchButton = TouchButton;
    hooks.TouchMenu = TouchMenu;
    return ProcessScreen(Form(), hooks);
}

int GuidePageRelease(const GuidePageDesc& desc)
{
    Enter(desc);
    GuidePage& p = P();
    const ScreenForm form = Form();
    BeginRelease(form);
    // Labels and the menu go first, then the row pictures from last to first, then the buttons
    // before the pictures they show, and then the page pictures and the background.
    FreeObjects(p.pCap, p.lblNumber, p.lblInfo, p.txtNumber, p.pMnuRoot);
    for (int i = 5; i >= 0; --i) {
        FreeObjects(p.imgMenuRootPush[i], p.imgMenuRoot[i]);
    }
    FreeObjects(p.btnTouchCancle, p.btnTouchLeft, p.btnTouchRight, p.btnCancel, p.icnTouchCancle,
                p.icnTouchCancleAct, p.icnTouchLeft, p.icnTouchLeftAct, p.icnTouchRight, p.icnTouchRightAct);
    FreeObjectArray(p.bkgdUserInfo);
    FreeObject(p.bkgdWindow);
    // shown is cleared only while it still points at this page.
    if (shown == &p) {
        shown = nullptr;
    }
    return EndRelease(form);
}
