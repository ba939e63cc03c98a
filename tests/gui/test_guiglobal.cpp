// Toolkit start-up and release, the standard resources and the standard factories.
#include <gtest/gtest.h>

#include "controls_fixture.h"
#include "gui/guibrush.h"
#include "gui/guicaption.h"
#include "gui/guicursor.h"
#include "gui/guifont.h"
#include "gui/guiimage.h"
#include "gui/guimenu.h"
#include "gui/guipalette.h"
#include "gui/guiscroll.h"
#include "gui/guistatus.h"
#include "gui/guitouchpad.h"

namespace {

using controls::ControlsTest;
using controls::Printed;

// Brush names that start-up creates; each is checked for being enabled with pen width 1.
constexpr const char* kBrushNames[] = {"_CAP_BRSH",  "_DSK_BRSH", "_SCR_BRSH", "_STA_BRSH", "_USER_TRAN",
                                       "_USER_WHT", "_FACT_MNU", "_BRU_YELL", "_MNU_BACK"};
// Font names that start-up creates, all with the same draw mode, cell width, spacing and back
// colour.
constexpr const char* kFontNames[] = {"_CAP_FNT",   "_DSK_FNT",  "_INF_FNT",   "_FACT_FNT",   "_INFO_ERROR",
                                      "_TXT_WHT",   "_TXT_ACT",  "_TXT_BLK",   "_TXT_BLUE",   "_TXT_DGRAY",
                                      "_TXT_GREEN", "_TXT_MEG",  "_TXT_LGRAY", "_TXT_YELLOW", "_TXT_SRC_BLUE"};
// Cursor names that start-up creates; each cursor's pen starts at its top-left corner.
constexpr const char* kCursorNames[] = {"_CAP_CURS", "_DSK_CURS", "_STA_CURS", "_USER_DSK",
                                        "_USER_STA", "_USER_WND", "_CAP_F11",  "_CAP_MENU_ONE"};

// Start-up and release without the shared fixture: each test starts the toolkit itself.
class StartupTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Releases whatever the test built, with the printed output captured so it does not reach
        // the log.
        Printed([] { ReleaseGUI(); });
    }
};

// Without the device's glyph files the glyph step fails; every later step still runs.
TEST_F(StartupTest, BuildsEveryResourceThatCanBeBuilt)
{
    int result = -1;
    Printed([&] { result = InitializeGUI(); });
    // Only bit 0 is set: the glyph step reports failure, and no other step sets a bit.
    EXPECT_EQ(result & ~1, 0);
    EXPECT_EQ(result, 1);
    for (const char* name : {"_BACK_PAL", "_FORE_PAL"}) {
        ASSERT_NE(GetPaletteObject(name), nullptr) << name;
        // Entry 255 of both palettes is the same grey, 0x7D7D7D.
        EXPECT_EQ(GetPaletteColor(255, name), 0x7D7D7D) << name;
    }
    GuiFrame* back = GetFrameObject("_BACK_FRM");
    GuiFrame* fore = GetFrameObject("_FORE_FRM");
    ASSERT_NE(back, nullptr);
    ASSERT_NE(fore, nullptr);
    // Back is 24-bit and fore is 8-bit, and each is linked to its own palette.
    EXPECT_EQ(back->bDepth, 24);
    EXPECT_EQ(fore->bDepth, 8);
    EXPECT_EQ(back->pPalette, GetPaletteObject("_BACK_PAL"));
    EXPECT_EQ(fore->pPalette, GetPaletteObject("_FORE_PAL"));
    for (const GuiFrame* f : {back, fore}) {
        // Sampling every 997th byte shows both buffers start cleared to 0xFF.
        for (uint32_t i = 0; i < f->lBufSize; i += 997) ASSERT_EQ(f->pBuffer[i], 0xFF);
    }
    for (const char* name : kBrushNames) {
        const GuiBrush* b = GetBrushObject(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->bEnabled, 1);
        EXPECT_EQ(b->bPenWidth, 1);
    }
    // The menu background brush fills with 0xF6F6F6, the same value image type 3 uses as its key.
    EXPECT_EQ(GetBrushObject("_MNU_BACK")->lFillColor, 0xF6F6F6u);
    for (const char* name : kFontNames) {
        const GuiFont* f = GetFontObject(name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->bDrawMode, 1);
        EXPECT_EQ(f->bCellWidth, 24);
        EXPECT_EQ(f->bSpaceBefore, 1);
        EXPECT_EQ(f->lBackColor, 255u);
    }
    for (const char* name : kCursorNames) {
        const GuiCursor* c = GetCursorObject(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->wPenX, c->wLeft);
        EXPECT_EQ(c->wPenY, c->wTop);
    }
    // A touchpad is registered under "/dev/event0".
    EXPECT_NE(GetTouchpadObject("/dev/event0"), nullptr);
    // These fonts and the _PHY_FRM frame are not part of the standard set; the glyph matrix is
    // absent because the glyph step failed.
    for (const char* name : {"_ACTV_FNT", "_USER_BTN"}) EXPECT_EQ(GetFontObject(name), nullptr);
    EXPECT_EQ(GetFrameObject("_PHY_FRM"), nullptr);
    EXPECT_EQ(GetMatrixObject("_ASCII_15_NORMAL"), nullptr);
}

TEST_F(StartupTest, RootListAlreadyThereCreatesNothing)
{
    // A root list made before InitializeGUI makes start-up return 1 without creating any palette,
    // frame or brush.
    ASSERT_EQ(InitializeRootList(), 0);
    int result = -1;
    Printed([&] { result = InitializeGUI(); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(GetPaletteObject("_BACK_PAL"), nullptr);
    EXPECT_EQ(GetFrameObject("_BACK_FRM"), nullptr);
    EXPECT_EQ(GetBrushObject("_DSK_BRSH"), nullptr);
}

TEST_F(StartupTest, ReleaseGivesBackEverything)
{
    Printed([] { InitializeGUI(); });
    int result = -1;
    Printed([&] { result = ReleaseGUI(); });
    EXPECT_EQ(result, 0);
    // After release the memory list is gone, so GuiMemAlloc has nowhere to record a block and
    // returns null.
    EXPECT_EQ(pMemoryList, nullptr);
    EXPECT_EQ(GetBrushObject("_DSK_BRSH"), nullptr);
    EXPECT_EQ(GetFrameObject("_FORE_FRM"), nullptr);
    void* block = nullptr;
    Printed([&] { block = GuiMemAlloc(16); });
    EXPECT_EQ(block, nullptr);
    // A second release finds no queue left.
    Printed([&] { result = ReleaseGUI(); });
    // The second release returns 255 instead of 0.
    EXPECT_EQ(result, 255);
}

using FactoryTest = ControlsTest;

TEST_F(FactoryTest, UnknownTypesBuildNothing)
{
    // Counting live blocks before and after shows that a refused type allocates nothing.
    const uint32_t before = controls::LiveBlocks();
    EXPECT_EQ(BuildStdMenu(2), nullptr);
    EXPECT_EQ(BuildStdCaption(1, nullptr, nullptr), nullptr);
    EXPECT_EQ(BuildStdImage(5, 10, 10, 0, 0, "x.bmp"), nullptr);
    EXPECT_EQ(BuildStdScroll(1, 10, 0, 40), nullptr);
    EXPECT_EQ(BuildStdStatus(1, nullptr), nullptr);
    EXPECT_EQ(BuildStdButton(0, 0, 0, 0), nullptr);
    EXPECT_EQ(controls::LiveBlocks(), before);
}

TEST_F(FactoryTest, StandardMenus)
{
    struct Case {
        uint8_t type, itemType, align, spacing, rows;
        uint16_t w, h, x, y;
        const char* brush;
        const char* font;
        const char* frame;
        uint8_t releaseMode;
    };
    // Columns: type, item type, align, spacing, visible rows, item width and height, x, y, brush,
    // font, frame and release mode; types 0 and 13 keep release mode 0.
    const Case cases[] = {
        {0, 4, 0, 0, 11, 500, 30, 40, 85, "_FACT_MNU", "_FACT_FNT", "_FORE_FRM", 0},
        {1, 4, 2, 0, 11, 180, 30, 540, 85, "_FACT_MNU", "_FACT_FNT", "_FORE_FRM", MENU_RELEASE_CLEAR},
        {9, 4, 0, 2, 7, 475, 54, 226, 57, "_USER_TRAN", "_TXT_BLK", "_FORE_FRM", MENU_RELEASE_CLEAR},
        {10, 4, 0, 2, 7, 275, 54, 226, 57, "_USER_TRAN", "_TXT_BLK", "_FORE_FRM", MENU_RELEASE_CLEAR},
        {11, 4, 2, 2, 7, 200, 54, 500, 57, "_USER_TRAN", "_TXT_BLK", "_FORE_FRM", MENU_RELEASE_CLEAR},
        {12, 4, 2, 2, 7, 200, 54, 500, 57, "_MNU_BACK", "_TXT_BLK", "_BACK_FRM", MENU_RELEASE_CLEAR},
        {13, 3, 2, 0, 6, 200, 68, 0, 72, "_USER_TRAN", "_TXT_WHT", "_FORE_FRM", 0},
    };
    for (const Case& c : cases) {
        GuiMenu* m = BuildStdMenu(c.type);
        ASSERT_NE(m, nullptr) << int(c.type);
        EXPECT_EQ(m->bItemType, c.itemType);
        EXPECT_EQ(m->bFocusRim, 0);
        EXPECT_EQ(m->bItemAlign, c.align);
        EXPECT_EQ(m->bSpacing, c.spacing);
        EXPECT_EQ(m->bVisibleRows, c.rows);
        EXPECT_EQ(m->wItemWidth, c.w);
        EXPECT_EQ(m->wItemHeight, c.h);
        EXPECT_EQ(m->wX, c.x);
        EXPECT_EQ(m->wY, c.y);
        EXPECT_EQ(m->pBrush, GetBrushObject(c.brush));
        EXPECT_EQ(m->pFont, GetFontObject(c.font));
        EXPECT_EQ(m->pFrame, GetFrameObject(c.frame));
        // Types 0 and 1 use the desktop cursor, and every other type uses _USER_WND.
        EXPECT_EQ(m->pCursor, GetCursorObject(c.type <= 1 ? "_DSK_CURS" : "_USER_WND"));
        EXPECT_EQ(m->bReleaseMode, c.releaseMode) << int(c.type);
        DeleteMenuDirect(m);
    }
}

TEST_F(FactoryTest, StandardCaptionsImagesAndBars)
{
    struct Case {
        uint8_t type, rim;
        uint16_t w, h, x;
        const char* brush;
        const char* cursor;
    };
    // Every caption is visible, centred (align 2), at y 0, with _CAP_FNT on the fore frame; only
    // types 0 and 4 have a rim.
    for (const Case& c : {Case{0, 1, 800, 35, 0, "_CAP_BRSH", "_CAP_CURS"},
                          Case{4, 1, 460, 32, 170, "_USER_WHT", "_CAP_F11"},
                          Case{5, 0, 405, 35, 200, "_USER_WHT", "_CAP_MENU_ONE"},
                          Case{6, 0, 600, 35, 120, "_USER_WHT", "_CAP_F11"}}) {
        GuiCaption* cap = BuildStdCaption(c.type, nullptr, nullptr);
        ASSERT_NE(cap, nullptr);
        EXPECT_EQ(cap->bVisible, 1);
        EXPECT_EQ(cap->bRim, c.rim);
        EXPECT_EQ(cap->bAlign, 2);
        EXPECT_EQ(cap->wWidth, c.w);
        EXPECT_EQ(cap->wHeight, c.h);
        EXPECT_EQ(cap->wX, c.x);
        EXPECT_EQ(cap->wY, 0);
        EXPECT_EQ(cap->pBrush, GetBrushObject(c.brush));
        EXPECT_EQ(cap->pCursor, GetCursorObject(c.cursor));
        EXPECT_EQ(cap->pFont, GetFontObject("_CAP_FNT"));
        EXPECT_EQ(cap->pFrame, fore_);
        DeleteCaptionDirect(cap);
    }

    struct ImageCase {
        uint32_t type;
        uint8_t depth, keyFlag;
        uint32_t key;
    };
    // Types 0 and 1 give unkeyed 24-bit images, 2 an unkeyed 8-bit one, 3 a 24-bit one keyed on
    // 0xF6F6F6 and 4 an 8-bit one keyed on 255; 0x104 is cast to 4 and behaves the same.
    for (const ImageCase& c : {ImageCase{0, 24, 0, 0}, ImageCase{1, 24, 0, 0}, ImageCase{2, 8, 0, 0},
                               ImageCase{3, 24, 1, 0xF6F6F6}, ImageCase{4, 8, 1, 255},
                               ImageCase{0x104, 8, 1, 255}}) {
        GuiImage* img = BuildStdImage(static_cast<uint8_t>(c.type), 10, 20, 3, 4, "bitmap/x.bmp");
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->bMode, 1);
        EXPECT_EQ(img->bDepth, c.depth);
        EXPECT_EQ(img->bKeyFlag, c.keyFlag);
        if (c.keyFlag != 0) {
            EXPECT_EQ(img->lKeyColor, c.key);
        }
        EXPECT_EQ(img->wWidth, 10);
        EXPECT_EQ(img->wY, 4);
        DeleteImageDirect(img);
    }

    // The third argument becomes the position; the bar is 16 wide and 400 high with the scroll
    // brush.
    GuiScroll* bar = BuildStdScroll(0, 10, 3, 40);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->wWidth, 16);
    EXPECT_EQ(bar->wHeight, 400);
    EXPECT_EQ(bar->wPosition, 3);
    EXPECT_EQ(bar->pBrush, GetBrushObject("_SCR_BRSH"));
    DeleteScrollDirect(bar);
    GuiStatus* status = BuildStdStatus(0, nullptr);
    ASSERT_NE(status, nullptr);
    // The standard status line sits at y 440 and uses the desktop font.
    EXPECT_EQ(status->wY, 440);
    EXPECT_EQ(status->pFont, GetFontObject("_DSK_FNT"));
    DeleteStatusDirect(status);
}

TEST_F(FactoryTest, BoldTypeTakesTheLowByte)
{
    // Any nonzero low byte is stored as 1 and the high bits are ignored: 0x100 gives 0, while
    // 0x101 and 0x80 give 1.
    for (auto [flag, stored] : {std::pair{0x100u, 0}, std::pair{1u, 1}, std::pair{0x101u, 1}, std::pair{0u, 0},
                                std::pair{0x80u, 1}}) {
        SetBoldType(flag);
        EXPECT_EQ(BoldTypeFlag, stored) << flag;
    }
}

TEST_F(FactoryTest, MenuBackgroundsRestoreThePicture)
{
    const auto path = dir_ / "row.bmp";
    controls::WriteBmp(path, 20, 10, 24, std::vector<uint32_t>(200, 0x0000FF));
    GuiImage* row = BuildStdImage(1, 20, 10, 30, 57, path.c_str());
    ASSERT_NE(row, nullptr);
    // A null frame or a null image makes each call return 0 without drawing.
    EXPECT_EQ(DrawMenuBack(3, row, nullptr), 0);
    EXPECT_EQ(DrawMenuBack(3, nullptr, back_), 0);
    SetWindowPaintFlag(0);
    // With the paint flag 0, row 3 is drawn 3 * 56 = 168 rows below y 57, at y 225; the white row
    // above it stays untouched, and wY is restored to 57 afterwards.
    EXPECT_EQ(DrawMenuBack(3, row, back_), 1);
    EXPECT_EQ(row->wY, 57);
    EXPECT_EQ(Back(30, 57 + 3 * 56), 0x0000FFu);
    EXPECT_EQ(Back(30, 57 + 3 * 56 - 1), 0xFFFFFFu);
    EXPECT_EQ(DrawMenuBackEx(1, row, back_), 1);
    // Row 1 of the extended form starts at 57 + 56 = 113; the picture's last column 49 = 30 + 19
    // and last row 122 = 113 + 9 are blue.
    EXPECT_EQ(Back(49, 57 + 56 + 9), 0x0000FFu);
    EXPECT_EQ(DrawRootMenuBack(row, back_), 1);
    // The root menu background is drawn at the image's own position.
    EXPECT_EQ(Back(30, 57), 0x0000FFu);
    SetWindowPaintFlag(1);

    // The root scroll clears its column of the fore layer from row 120 down, then puts the picture.
    const auto icon = dir_ / "thumb.bmp";
    controls::WriteBmp(icon, 8, 6, 8, std::vector<uint32_t>(48, 3));
    GuiImage* thumb = BuildStdImage(2, 8, 6, 700, 130, icon.c_str());
    // Markers on the last row: column 703 lies inside the thumb's columns 700..707, and column 708
    // lies outside them.
    fore_->pBuffer[479 * 800 + 703] = 9;
    fore_->pBuffer[479 * 800 + 708] = 9;
    EXPECT_EQ(DrawRootScroll(2, thumb, fore_), 1);
    EXPECT_EQ(thumb->wY, 130);
    // For index 2 the picture lands 158 rows below wY, and wY is still 130 after the call.
    EXPECT_EQ(Fore(700, 130 + 158), 3);
    // The cleared column reads 255 down to row 479, while the marker just right of the picture
    // keeps 9.
    EXPECT_EQ(Fore(703, 479), 255);
    EXPECT_EQ(Fore(708, 479), 9);
    DeleteImageDirect(thumb);
    DeleteImageDirect(row);
}

}  // namespace
