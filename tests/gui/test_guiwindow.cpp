// Window objects: construction, templates and the standard windows of both styles.
#include <gtest/gtest.h>

#include "controls_fixture.h"
#include "gui/guibrush.h"
#include "gui/guicursor.h"
#include "gui/guifont.h"
#include "gui/guikeypad.h"
#include "gui/guiwindow.h"

namespace {

using controls::ControlsTest;
using controls::Printed;

// Each callback returns its own value, so a test can tell which one a window slot holds: Process()
// returning 14 shows that Proc was stored.
int Init() { return 11; }
int Rel() { return 12; }
int Paint() { return 13; }
int Proc() { return 14; }

using WindowTest = ControlsTest;

TEST_F(WindowTest, CreationChecksTheSize)
{
    struct Case {
        uint16_t w, h;
        const char* printed;
    };
    // A width of 3 gives Err1 whatever the height. A height of 3 with a width of 800 gives Err2. A
    // 4 x 4 window is created without printing anything.
    for (const Case& c : {Case{4, 4, ""}, Case{3, 3, "CreateWindowDirect Err1!\n"},
                          Case{3, 480, "CreateWindowDirect Err1!\n"}, Case{800, 3, "CreateWindowDirect Err2!\n"}}) {
        controls::ExpectCreation(
            c.printed,
            [&] {
                return CreateWindowDirect(1, 0, c.w, c.h, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, Init, Rel, Paint, Proc);
            },
            DeleteWindowDirect);
    }
}

TEST_F(WindowTest, NewWindowAndTemplate)
{
    // A user-style window starts at 800 x 480 with type 1, with both flags, both words and both
    // links cleared.
    GuiWindow* w = BuildStdWindow(WINDOW_STYLE_USER, Init, Rel, Paint, Proc);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->bInitFlag, 0);
    EXPECT_EQ(w->bPaintFlag, 0);
    EXPECT_EQ(w->bType, 1);
    EXPECT_EQ(w->lArgument, 0u);
    EXPECT_EQ(w->lEntryCode, 0u);
    EXPECT_EQ(w->pNextWnd, nullptr);
    EXPECT_EQ(w->pParentWnd, nullptr);
    EXPECT_EQ(w->wWidth, 800);
    EXPECT_EQ(w->wHeight, 480);
    EXPECT_EQ(w->Process(), 14);

    // The template's state words and links are not taken.
    w->bInitFlag = 1;
    w->lArgument = 7;
    w->lEntryCode = 4;
    w->pNextWnd = w;
    w->pParentWnd = w;
    GuiWindow* copy = CreateWindowIndirect(w);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->bInitFlag, 0);
    EXPECT_EQ(copy->lArgument, 0u);
    EXPECT_EQ(copy->lEntryCode, 0u);
    EXPECT_EQ(copy->pNextWnd, nullptr);
    EXPECT_EQ(copy->pParentWnd, nullptr);
    // Brush, frame and callbacks are carried over as the same pointers, so the copy shares the
    // template's objects.
    EXPECT_EQ(copy->pBrush, w->pBrush);
    EXPECT_EQ(copy->pFrame, w->pFrame);
    EXPECT_EQ(copy->Initialize, Init);
    EXPECT_EQ(copy->Paint, Paint);
    DeleteWindowDirect(copy);
    DeleteWindowDirect(w);
}

TEST_F(WindowTest, StandardStyles)
{
    struct Case {
        uint8_t style;
        const char* brush;
        const char* cursor;
        const char* font;
        const char* frame;
    };
    // Each row pairs a style with the registry names its brush, cursor, font and frame must come
    // from.
    for (const Case& c : {Case{WINDOW_STYLE_USER, "_USER_WHT", "_USER_WND", "_TXT_WHT", "_BACK_FRM"},
                          Case{WINDOW_STYLE_FACTORY, "_DSK_BRSH", "_DSK_CURS", "_DSK_FNT", "_FORE_FRM"}}) {
        GuiWindow* w = BuildStdWindow(c.style, Init, Rel, Paint, Proc);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->pBrush, GetBrushObject(c.brush));
        EXPECT_EQ(w->pCursor, GetCursorObject(c.cursor));
        EXPECT_EQ(w->pFont, GetFontObject(c.font));
        EXPECT_EQ(w->pFrame, GetFrameObject(c.frame));
        EXPECT_NE(w->pBrush, nullptr);
        // Whichever frame name a style uses, both styles point at the fixture's same back and fore
        // frames.
        EXPECT_EQ(w->pBackFrame, back_);
        EXPECT_EQ(w->pForeFrame, fore_);
        EXPECT_EQ(w->pKeypad, GetKeypadObject("/dev/platkey"));
        DeleteWindowDirect(w);
    }
    const uint32_t before = controls::LiveBlocks();
    // Style 2 is neither of the two styles in the table. The build returns nullptr, and the
    // unchanged live block count shows that nothing is left allocated.
    EXPECT_EQ(BuildStdWindow(2, Init, Rel, Paint, Proc), nullptr);
    EXPECT_EQ(controls::LiveBlocks(), before);
    // Deleting a null window is accepted and returns 0.
    EXPECT_EQ(DeleteWindowDirect(nullptr), 0);
}

}  // namespace
