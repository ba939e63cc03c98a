// What the help and user-guide screens share: their touch-button handling, the left
// menus that switch between guide windows, and the page form that shows a chapter
// as a run of picture pages (one design, filled by a table per member).
#pragma once

#include <cstdint>
#include <span>

#include "screens/screenform.h"

struct GuiCaption;
struct GuiImage;
struct GuiMenu;
struct GuiTouchMsg;

// ---------------------------------------------------------------------------
// Touch buttons of the guide screens

// A press beeps (not on a repeat), runs the click-down procedure and shows the
// button pushed; the release runs the click procedure and shows it released; the
// button's rows of both layers are pushed. The Cancel corner (touch id 3) shows
// `cancelPush` instead when it is given. The click's result, or 0.
int GuideTouchButton(const GuiTouchMsg& msg, GuiWindow* me, GuiImage* cancelPush);

// ---------------------------------------------------------------------------
// Left-menu entries: switch to the entry's window, or nothing on that window itself

int GuideEntryClick(GuiWindow* target);
template <GuiWindow** Target>
int GuideEntry()
{
    return GuideEntryClick(*Target);
}

// One entry of a left menu: its text and its click procedure.
using GuideMenuEntry = ScreenTab;

// The guide chapter menu (Function, Power supply, Splice process, Maintain menu,
// Setup menu, Daily maintain) and the two sub-chapter menus of the page forms.
extern const GuideMenuEntry kGuideChapterMenu[6];
extern const GuideMenuEntry kGuideSpliceMenu[6];
extern const GuideMenuEntry kGuideFunctionMenu[5];
extern const GuideMenuEntry kGuideFunctionContactMenu[6];

// The guide video entry: switches to the guide video screen.
int touchFuncVideo_Click();

// ---------------------------------------------------------------------------
// Page forms

inline constexpr int kGuidePageRows = 17;   // most pages of a member
inline constexpr size_t kGuidePathBytes = 64;

// A member's own objects and state, created at Initialize and deleted at Release.
struct GuidePage {
    uint8_t _bUserInfoNum;
    int32_t _lLangType;
    GuiImage* bkgdWindow;
    GuiImage* bkgdUserInfo[kGuidePageRows];
    GuiImage* imgMenuRoot[6];
    GuiImage* imgMenuRootPush[6];
    GuiImage* icnTouchCancle;
    GuiImage* icnTouchCancleAct;
    GuiImage* icnTouchLeft;
    GuiImage* icnTouchLeftAct;
    GuiImage* icnTouchRight;
    GuiImage* icnTouchRightAct;
    GuiString* txtWndCaption;
    GuiString* txtCancel;
    GuiString* txtMenu[6];
    GuiString* txtUserInfo[kGuidePageRows];
    GuiString* txtNumber;
    char buf[16];
    GuiButton* btnCancel;
    GuiButton* btnTouchCancle;
    GuiButton* btnTouchLeft;
    GuiButton* btnTouchRight;
    GuiButton* lblNumber;
    GuiButton* lblInfo;
    GuiMenu* pMnuRoot;
    GuiCaption* pCap;
};

struct GuidePageDesc {
    GuiWindow** ppMe;
    GuidePage* pPage;
    // Page pictures: `paths`, one a page, in page order.
    std::span<const char* const> paths;
    bool bOneAtATime;                        // only the shown page's picture is held
    std::span<const int32_t> captions;       // caption text of each page
    std::span<const GuideMenuEntry> menu;    // the left menu
    uint8_t bOwnEntry;                       // 1-based entry of this member (also its caption)
    GuiWindow** ppCancel;                    // where Cancel leads
    bool bArrowsFirst;                       // touch order: arrows before the Cancel corner
};

// What a page form shows, for the tests and the member's own needs.
struct GuidePageView {
    uint8_t bPage;        // _bUserInfoNum, 0 to N - 1
    uint8_t bPages;
    uint8_t bFocus;       // focused left-menu entry
    int32_t lCaption;     // text number of the shown page's caption
    char counter[16];     // "%d/%d"
};
// The page form being shown (the last one initialised), or false.
bool ShownGuidePage(GuidePageView& view);

// The four callbacks of a member, filled from its description.
int GuidePageInitialize(const GuidePageDesc& desc);
int GuidePageRelease(const GuidePageDesc& desc);
int GuidePagePaint(const GuidePageDesc& desc);
int GuidePageProcess(const GuidePageDesc& desc);

// Declares a member's four callbacks over its description `desc`.
#define GUIDE_PAGE_CALLBACKS(Window, desc)                                                                 \
    int Window##_Initialize() { return GuidePageInitialize(desc); }                                        \
    int Window##_Release() { return GuidePageRelease(desc); }                                              \
    int Window##_Paint() { return GuidePagePaint(desc); }                                                  \
    int Window##_Process() { return GuidePageProcess(desc); }                                              \
    const ScreenRegistrar Window##_registrar(&Window, Window##_Initialize, Window##_Release, Window##_Paint, \
                                             Window##_Process)
