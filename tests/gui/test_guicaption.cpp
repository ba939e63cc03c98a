// Captions and status bars: layout of icon and text, fill, rim and drawing.
#include <gtest/gtest.h>

#include "controls_fixture.h"
#include "gui/guibrush.h"
#include "gui/guicaption.h"
#include "gui/guicursor.h"
#include "gui/guifont.h"
#include "gui/guiimage.h"
#include "gui/guistatus.h"
#include "gui/guistring.h"

namespace {

using controls::ControlsTest;
using controls::Printed;

// The line and fill colours of "_CAP_BRSH" as the fore frame stores them.
constexpr uint8_t kCapLine = 13;  // "_CAP_BRSH"
constexpr uint8_t kCapFill = 188;
constexpr uint8_t kBlackText = 35; // "_TXT_BLK", set apart from the fill

// Besides the named brush, font and cursor, SetUp creates the cursor T_RTL, which the layout cases
// compare against the named one, and a 24 by 24 icon of value 9.
class CaptionTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        brush_ = GetBrushObject("_CAP_BRSH");
        font_ = GetFontObject("_TXT_BLK");
        cursor_ = GetCursorObject("_USER_WND");
        rtl_ = CreateCursorDirect(0, 1, 1, 1, 0, 0, 0, 799, 0, 479, 0, 255, "T_RTL");
        const auto path = dir_ / "icon.bmp";
        controls::WriteBmp(path, 24, 24, 8, std::vector<uint32_t>(24 * 24, 9));
        icon_ = CreateImageDirect(1, 8, 0, 24, 24, 0, 0, 0, path.c_str());
        // A measured text record held by the caller: total width 100, 5 characters.
        measured_.bSize = 15;
        measured_.bWeight = 1;
        measured_.wTotalWidth = 100;
        measured_.wLength = 5;
        // measured_ points into codes_ and widths_, so its widths do not depend on the font: 5
        // characters of 20 each.
        measured_.pText = codes_;
        measured_.pWidthTable = widths_;
    }
    void TearDown() override
    {
        for (GuiCaption* c : captions_) DeleteCaptionDirect(c);
        for (GuiString* s : strings_) DeleteStringDirect(s);
        DeleteImageDirect(icon_);
        ControlsTest::TearDown();
    }
    GuiCaption* Caption(uint8_t rim, uint8_t align, uint16_t w, uint16_t h, GuiCursor* cursor, GuiImage* icon,
                        GuiString* str)
    {
        // Every caption is placed at x 0, y 100.
        captions_.push_back(CreateCaptionDirect(1, rim, align, w, h, 0, 100, brush_, cursor, font_, fore_, icon,
                                                str));
        return captions_.back();
    }
    GuiString* Text(const char* text)
    {
        strings_.push_back(StrAsciiTrans(text, 15, 1));
        return strings_.back();
    }

    GuiBrush* brush_ = nullptr;
    GuiFont* font_ = nullptr;
    GuiCursor* cursor_ = nullptr;
    GuiCursor* rtl_ = nullptr;
    GuiImage* icon_ = nullptr;
    // Five codes followed by a 0.
    uint16_t codes_[6] = {'A', 'B', 'C', 'D', 'E', 0};
    uint16_t widths_[5] = {20, 20, 20, 20, 20};
    GuiString measured_{};
    std::vector<GuiCaption*> captions_;
    std::vector<GuiString*> strings_;
};

TEST_F(CaptionTest, CreationRefusesSmallSizes)
{
    auto caption = [&](uint16_t w, uint16_t h) {
        return [=, this] {
            return CreateCaptionDirect(1, 0, 2, w, h, 0, 100, brush_, cursor_, font_, fore_, nullptr, nullptr);
        };
    };
    // As with buttons, sizes under 4 are refused and width is checked first. Status bars follow
    // the same rule.
    controls::ExpectCreation("CreateCaptionDirect Err1!\n", caption(3, 3), DeleteCaptionDirect);
    controls::ExpectCreation("CreateCaptionDirect Err2!\n", caption(10, 3), DeleteCaptionDirect);
    controls::ExpectCreation("", caption(4, 4), DeleteCaptionDirect);
    auto status = [&](uint16_t w, uint16_t h) {
        return [=, this] { return CreateStatusDirect(1, 0, 0, w, h, 0, 0, brush_, cursor_, font_, fore_, nullptr); };
    };
    controls::ExpectCreation("CreateStatusDirect Err1!\n", status(3, 40), DeleteStatusDirect);
    controls::ExpectCreation("CreateStatusDirect Err2!\n", status(40, 3), DeleteStatusDirect);

    // Width 4 leaves no room for content: only an empty caption is drawn.
    GuiCaption* tiny = Caption(0, 2, 4, 4, cursor_, nullptr, nullptr);
    ASSERT_NE(tiny, nullptr);
    // A 4 by 4 caption with no content draws just its fill. Once text is added, layout returns 1
    // and Put returns nullptr.
    EXPECT_EQ(tiny->Put(tiny), fore_);
    EXPECT_EQ(Fore(3, 103), kCapFill);
    tiny->pString = Text("A");
    EXPECT_EQ(_CaptionMemberAdjust(tiny), 1);
    EXPECT_EQ(tiny->Put(tiny), nullptr);
}

TEST_F(CaptionTest, LayoutOfIconAndText)
{
    struct Case {
        GuiCursor* cursor;
        uint8_t align;
        int iconX;
        int penX;
    };
    // iw 25, tw 100 + 5 x (1 + 0) = 105, tot 130 on a width of 800
    const Case cases[] = {
        {cursor_, 2, 335, 360},
        {cursor_, 0, 2, 27},
        {cursor_, 1, 668, 693},
        {rtl_, 0, 107, 107 - 1},
        {rtl_, 1, 800 - 25 - 2, 773 - 1},
        {rtl_, 2, 335 + 105, 440 - 1},
    };
    // Centred, the icon starts at (800 − 130) / 2 = 335; left-aligned at 2; right-aligned at 800 −
    // 130 − 2 = 668. Right to left, the text comes first and the icon follows, and the pen stands
    // 1 short of the text's right end.
    for (const Case& c : cases) {
        GuiCaption* cap = Caption(1, c.align, 800, 35, c.cursor, icon_, &measured_);
        ASSERT_EQ(_CaptionMemberAdjust(cap), 0);
        EXPECT_EQ(icon_->wX, c.iconX) << int(c.cursor->bDirection) << " " << int(c.align);
        EXPECT_EQ(c.cursor->wPenX, c.penX) << int(c.cursor->bDirection) << " " << int(c.align);
        EXPECT_EQ(icon_->wY, 100 + 6);  // (35 - 24) / 2 = 5, the odd row above
    }
    // Alignment 3, and then direction 2, each give 255.
    GuiCaption* bad = Caption(1, 3, 800, 35, cursor_, icon_, &measured_);
    EXPECT_EQ(_CaptionMemberAdjust(bad), 255);
    rtl_->bDirection = 2;
    EXPECT_EQ(_CaptionMemberAdjust(Caption(1, 0, 800, 35, rtl_, icon_, &measured_)), 255);
    // Content wider than width - 4 does not fit.
    EXPECT_EQ(_CaptionMemberAdjust(Caption(1, 0, 133, 35, cursor_, icon_, &measured_)), 1);
    // With width 133, 133 − 4 = 129 is one short of the 130 of content. With width 134, 134 − 4 =
    // 130 just fits.
    EXPECT_EQ(_CaptionMemberAdjust(Caption(1, 0, 134, 35, cursor_, icon_, &measured_)), 0);
}

TEST_F(CaptionTest, TextRowByHeight)
{
    // The cell top is 100 + (h − 24) / 2, with the odd row placed above: 3 for height 30 and 4 for
    // height 31.
    for (uint16_t h : {30, 31}) {
        GuiCaption* cap = Caption(0, 2, 400, h, cursor_, nullptr, &measured_);
        ASSERT_EQ(_CaptionMemberAdjust(cap), 0);
        const int cellTop = cursor_->wPenY - 24 + 1;
        EXPECT_EQ(cellTop, 100 + (h == 30 ? 3 : 4));
    }
}

TEST_F(CaptionTest, DrawsFillRimIconAndText)
{
    // This caption is 200 by 35 with rim 2, the icon and "AB".
    GuiCaption* cap = Caption(2, 0, 200, 35, cursor_, icon_, Text("AB"));
    ASSERT_EQ(cap->Put(cap), fore_);
    EXPECT_EQ(Fore(0, 100), kCapLine);     // plain rim in the line colour
    EXPECT_EQ(Fore(199, 134), kCapLine);
    EXPECT_EQ(Fore(1, 101), kCapFill);
    EXPECT_EQ(Fore(2, 106), 9);            // icon at 2, rows 106..129
    EXPECT_EQ(Fore(25, 129), 9);
    // text pen at 2 + 25 = 27, pen row 100 + 29 + 1 - 1 = 129: 'A' in columns 28..37
    EXPECT_EQ(cursor_->wPenX, 27 + 22);    // moved past both characters
    EXPECT_EQ(Fore(28, 129 - 23 + controls::kGlyphTop), kBlackText);
    EXPECT_EQ(Fore(26, 120), kCapFill);    // the gap between icon and text

    // A rim value outside 0..2 keeps only the fill.
    GuiCaption* odd = Caption(3, 0, 100, 35, cursor_, nullptr, Text("A"));
    odd->wY = 200;
    // Rim 3 returns nullptr after the fill is already laid, and the text is not drawn.
    EXPECT_EQ(odd->Put(odd), nullptr);
    EXPECT_EQ(Fore(0, 200), kCapFill);
    EXPECT_EQ(Fore(3, 229 - 23 + controls::kGlyphTop), kCapFill);
    // An invisible caption draws nothing.
    odd->wY = 300;
    // With bVisible 0 nothing is drawn, and 0, 300 stays 255.
    odd->bVisible = 0;
    EXPECT_EQ(odd->Put(odd), nullptr);
    EXPECT_EQ(Fore(0, 300), 255);
}

TEST_F(CaptionTest, StandardStatusBar)
{
    GuiString* text = Text("AB");
    // The standard bar draws through the shared cursor "_STA_CURS" on a width of 640, so column
    // 642 stays untouched.
    GuiStatus* bar = BuildStdStatus(0, text);
    ASSERT_NE(bar, nullptr);
    GuiCursor* cursor = GetCursorObject("_STA_CURS");
    ASSERT_EQ(bar->Put(bar), fore_);
    EXPECT_EQ(Fore(300, 441), 192);  // "_STA_BRSH" fill (8-bit rims are in the fill colour too)
    EXPECT_EQ(cursor->wPenX, 2 + 22);
    EXPECT_EQ(Fore(3, 471 - 23 + controls::kGlyphTop), 31);  // "_DSK_FNT"
    EXPECT_EQ(Fore(642, 460), 255);

    struct Case {
        uint8_t direction, align;
        int penX;
    };
    // tw = 20 + 2 = 22 on a width of 640, block width 1
    for (const Case& c : {Case{0, 0, 2}, Case{0, 1, 640 - 22 - 2}, Case{0, 2, 309}, Case{1, 0, 22 + 2 - 1},
                          Case{1, 1, 640 - 2 - 1}, Case{1, 2, 309 + 22 - 1}}) {
        // Direction is set on the shared cursor and alignment on the bar before each layout. The
        // centred start is (640 − 22) / 2 = 309, and right-to-left cases put the pen at the
        // content's right end less 1.
        cursor->bDirection = c.direction;
        bar->bAlign = c.align;
        ASSERT_EQ(_StatusMemberAdjust(bar), 0);
        EXPECT_EQ(cursor->wPenX, c.penX) << int(c.direction) << " " << int(c.align);
    }
    // Alignment 5 gives 255.
    bar->bAlign = 5;
    EXPECT_EQ(_StatusMemberAdjust(bar), 255);
    DeleteStatusDirect(bar);
}

}  // namespace
