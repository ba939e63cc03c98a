// Buttons: layout (alignment, direction, two-line split), released and pushed looks.
#include <gtest/gtest.h>

#include "controls_fixture.h"
#include "gui/guibrush.h"
#include "gui/guibutton.h"
#include "gui/guicursor.h"
#include "gui/guifont.h"
#include "gui/guiimage.h"
#include "gui/guistring.h"

namespace {

using controls::ControlsTest;
using controls::Printed;

// These are colours as the fore frame stores them: the line colour of "_DSK_BRSH", its fill
// colour, and the text colour of "_TXT_BLK".
constexpr uint8_t kDskLine = 13;  // "_DSK_BRSH"
constexpr uint8_t kDskFill = 74;
constexpr uint8_t kBlackText = 35; // "_TXT_BLK"

// The fixture gets the named brush, font and cursor after the base setup and records every button,
// string and image it makes. TearDown deletes the buttons before the strings and images they were
// built from.
class ButtonTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        brush_ = GetBrushObject("_DSK_BRSH");
        font_ = GetFontObject("_TXT_BLK");
        cursor_ = GetCursorObject("_USER_WND");
        ASSERT_NE(brush_, nullptr);
        ASSERT_NE(font_, nullptr);
        ASSERT_NE(cursor_, nullptr);
    }
    void TearDown() override
    {
        for (GuiButton* b : buttons_) DeleteButtonDirect(b);
        for (GuiString* s : strings_) DeleteStringDirect(s);
        for (GuiImage* i : images_) DeleteImageDirect(i);
        ControlsTest::TearDown();
    }
    GuiString* Text(const char* text)
    {
        // Size 15 and weight 1 are the values the caption fixture also puts on its measured text
        // record.
        strings_.push_back(StrAsciiTrans(text, 15, 1));
        return strings_.back();
    }
    // The button is placed at 100, 100. Alignment 0 is left, 1 is right and 2 is centre, as the
    // placement cases show. A null cursor falls back to the fixture's cursor.
    GuiButton* Button(uint8_t type, uint16_t w, uint16_t h, GuiString* str, GuiImage* img = nullptr,
                      uint8_t align = 2, GuiCursor* cursor = nullptr)
    {
        buttons_.push_back(CreateButtonDirect(type, 0, 0, align, w, h, 100, 100, brush_,
                                              cursor != nullptr ? cursor : cursor_, font_, fore_, img, str, nullptr));
        return buttons_.back();
    }
    // Writes a w by h BMP filled with one value into the test directory and loads it at 0, 0, in
    // mode 1 unless another mode is given.
    GuiImage* Image(const char* name, int w, int h, int bits, uint32_t value, uint8_t mode = 1)
    {
        const auto path = dir_ / name;
        controls::WriteBmp(path, w, h, bits, std::vector<uint32_t>(static_cast<size_t>(w) * h, value));
        images_.push_back(CreateImageDirect(mode, static_cast<uint8_t>(bits), 0, static_cast<uint16_t>(w),
                                            static_cast<uint16_t>(h), 0, 0, 0, path.c_str()));
        return images_.back();
    }
    // Narrows each of the first wLength 16-bit codes to a char, so any terminator is left out.
    static std::string LineText(const GuiString& line)
    {
        std::string s;
        for (int i = 0; i < line.wLength; ++i) s += static_cast<char>(line.pText[i]);
        return s;
    }

    GuiBrush* brush_ = nullptr;
    GuiFont* font_ = nullptr;
    GuiCursor* cursor_ = nullptr;
    std::vector<GuiButton*> buttons_;
    std::vector<GuiString*> strings_;
    std::vector<GuiImage*> images_;
};

TEST_F(ButtonTest, CreationRefusesSmallSizes)
{
    struct Case {
        uint16_t w, h;
        const char* printed;
    };
    // Widths and heights below 4 are refused, and width is checked first. Both 3 by 3 and 3 by 100
    // print Err1; only 100 by 3 prints Err2.
    for (const Case& c : {Case{4, 4, ""}, Case{3, 3, "CreateButtonDirect Err1!\n"},
                          Case{3, 100, "CreateButtonDirect Err1!\n"}, Case{100, 3, "CreateButtonDirect Err2!\n"}}) {
        controls::ExpectCreation(
            c.printed,
            [&] {
                return CreateButtonDirectEx(3, 0, 0, 2, c.w, c.h, 0, 0, brush_, cursor_, font_, fore_, nullptr,
                                            nullptr, nullptr, nullptr);
            },
            [](GuiButton* b) {
                // An accepted button starts with one line and the default put and push handlers.
                EXPECT_EQ(b->wLineCount, 1);
                EXPECT_EQ(b->Put, _ButtonDirectPut);
                EXPECT_EQ(b->EventPush, _ButtonEventPush);
                DeleteButtonDirect(b);
            });
    }
}

// Released look: fill, then text centred; pushed look: line colour fill, complemented text colour.
TEST_F(ButtonTest, ReleasedAndPushedLooks)
{
    GuiButton* b = Button(3, 200, 40, Text("AB"));
    b->bType = 1;  // a plain type: the pushed text is complemented
    // Put returns the frame it drew on.
    ASSERT_EQ(b->Put(b), fore_);
    // content 22 wide: starts at 100 + ceil(178 / 2) = 189; pen row 131, so cell rows 108..131.
    EXPECT_EQ(cursor_->wPenY, 131);
    EXPECT_TRUE(ForeAll(190, 110, 199, 129, kBlackText));  // 'A' cell from pen + space before
    EXPECT_EQ(Fore(200, 120), kDskFill);                    // gap between the two glyphs
    EXPECT_TRUE(ForeAll(201, 110, 210, 129, kBlackText));  // 'B'
    // The fill covers exactly columns 100..299 and rows 100..139 of the 200 by 40 button. The next
    // pixel keeps the cleared value 255.
    EXPECT_EQ(Fore(100, 100), kDskFill);
    EXPECT_EQ(Fore(299, 139), kDskFill);
    EXPECT_EQ(Fore(300, 140), 255);

    // The pushed look fills with the line colour. For type 1 it also draws the text in the bitwise
    // complement of its colour, then restores the font colour.
    ASSERT_EQ(b->EventPush(b), fore_);
    EXPECT_EQ(Fore(100, 100), kDskLine);
    EXPECT_EQ(Fore(195, 120), static_cast<uint8_t>(~kBlackText));
    EXPECT_EQ(font_->lForeColor, kBlackText);  // restored after the drawing

    // Type 3 keeps the normal text colour when pushed. EventRevert brings back the released fill.
    b->bType = 3;
    b->EventPush(b);
    EXPECT_EQ(Fore(195, 120), kBlackText);
    ASSERT_EQ(b->EventRevert(b), fore_);
    EXPECT_EQ(Fore(100, 100), kDskFill);
}

// A null brush or type 0 makes both handlers return nullptr, and the fore frame stays byte for
// byte as it was.
TEST_F(ButtonTest, NullBrushOrTypeZeroIsNeverDrawn)
{
    GuiButton* b = Button(3, 50, 30, Text("A"));
    const auto before = ForeCopy();
    b->pBrush = nullptr;
    EXPECT_EQ(b->Put(b), nullptr);
    EXPECT_EQ(b->EventPush(b), nullptr);
    b->pBrush = brush_;
    b->bType = 0;
    EXPECT_EQ(b->Put(b), nullptr);
    EXPECT_EQ(ForeCopy(), before);
}

TEST_F(ButtonTest, TwoLineSplit)
{
    // Each character advances 11 (width 10 + space before 1), a space 7.
    struct Case {
        const char* text;
        uint16_t w, h;
        int result;
        const char* line1;
        const char* line2;
    };
    // "ABCDEFGHIJKL" is 12 × 11 = 132 wide and splits into halves of 66. At width 60 even a half
    // no longer fits. At height 47 there are fewer than the 48 rows two 24-row lines need.
    const Case cases[] = {
        {"ABCDEFGHIJKL", 100, 60, 0, "ABCDEF", "GHIJKL"},     // no space: the middle
        {"ABCDE FGHIJK", 100, 60, 0, "ABCDE ", "FGHIJK"},     // one space ends line 1
        {"AB CD EF GH", 80, 60, 0, "AB CD ", "EF GH"},        // three spaces: after the second
        {"ABCDEFGHIJKL", 60, 60, 1, nullptr, nullptr},         // a half is still too wide
        {"ABCDEFGHIJKL", 100, 47, 1, nullptr, nullptr},        // less than two lines high
        {"ABCDEFGHI", 100, 30, 0, nullptr, nullptr},           // fits on one line
    };
    for (const Case& c : cases) {
        GuiButton* b = Button(3, c.w, c.h, Text(c.text));
        const auto before = ForeCopy();
        // 0 means the button was laid out and 1 means it does not fit. A button that failed draws
        // nothing.
        EXPECT_EQ(_ButtonMemberAdjust(b), c.result) << c.text << " " << c.w << "x" << c.h;
        if (c.result != 0) {
            EXPECT_EQ(b->Put(b), nullptr);
            EXPECT_EQ(ForeCopy(), before);
            continue;
        }
        if (c.line1 == nullptr) {
            EXPECT_EQ(b->wLineCount, 1);
            continue;
        }
        ASSERT_EQ(b->wLineCount, 2);
        ASSERT_NE(b->pTwoLine, nullptr);
        EXPECT_EQ(LineText(b->pTwoLine[0]), c.line1);
        EXPECT_EQ(LineText(b->pTwoLine[1]), c.line2);
        EXPECT_EQ(b->pTwoLine[0].pText[b->pTwoLine[0].wLength], 0);
        EXPECT_EQ(b->pTwoLine[0].wTotalWidth + b->pTwoLine[1].wTotalWidth, b->pString->wTotalWidth);
        // The 48 rows of two lines are centred in the height. For height 60: 100 + 6 + 24 + 2 =
        // 132.
        EXPECT_EQ(cursor_->wPenY, 100 + (c.h - 48) / 2 + 24 + 2);  // pen row of line 1
    }
}

TEST_F(ButtonTest, TwoLinesAreDrawnOneAdvanceApart)
{
    GuiButton* b = Button(3, 100, 60, Text("ABCDEFGHIJKL"));
    ASSERT_EQ(b->Put(b), fore_);
    // line 1 pen row 100 + 6 + 26 = 132, line 2 one advance (24) lower; both lines 66 wide,
    // centred: start 100 + 17 = 117, first cell from 118.
    EXPECT_EQ(cursor_->wPenY, 132);
    // A cell's top row is its pen row less 23, and the glyph starts kGlyphTop rows below that. The
    // row just below the pen row is fill.
    EXPECT_EQ(Fore(118, 132 - 23 + controls::kGlyphTop), kBlackText);
    EXPECT_EQ(Fore(118, 156 - 23 + controls::kGlyphTop), kBlackText);
    EXPECT_EQ(Fore(118, 132 + 1), kDskFill);
}

// After the first Put, 50 rounds of Put and EventPush leave the live block count unchanged.
TEST_F(ButtonTest, RedrawingKeepsOnePair)
{
    GuiButton* b = Button(3, 100, 60, Text("ABCDEFGHIJKL"));
    b->Put(b);
    const uint32_t blocks = controls::LiveBlocks();
    for (int i = 0; i < 50; ++i) {
        b->Put(b);
        b->EventPush(b);
    }
    EXPECT_EQ(controls::LiveBlocks(), blocks);
    DeleteButtonDirect(b);
    // Clearing the list keeps TearDown from deleting this button a second time.
    buttons_.clear();
    EXPECT_EQ(controls::LiveBlocks(), blocks - 6);  // the button, the pair, two texts and two width tables
}

// With T_RTL the cases place the pen at the right end of the content, less the block width 1. With
// the named cursor the pen sits at the left end.
TEST_F(ButtonTest, HorizontalPlacement)
{
    GuiCursor* rtl = CreateCursorDirect(0, 1, 1, 1, 0, 0, 0, 799, 0, 479, 0, 255, "T_RTL");
    ASSERT_NE(rtl, nullptr);
    struct Case {
        GuiCursor* cursor;
        uint8_t align;
        uint16_t width;
        int penOffset;  // pen x minus button x
    };
    // content "A": 11 wide
    const Case cases[] = {
        {cursor_, 2, 16, 3},         // 5 narrower: ceil(5 / 2)
        {rtl, 2, 16, 2 + 11 - 1},    // floor(5 / 2) + W - Wi, less the block width
        {cursor_, 0, 40, 2},
        {cursor_, 1, 40, 40 - 11 - 2},
        {rtl, 0, 40, 11 + 2 - 1},
        {rtl, 1, 40, 40 - 2 - 1},
    };
    for (const Case& c : cases) {
        GuiButton* b = Button(3, c.width, 30, Text("A"), nullptr, c.align, c.cursor);
        ASSERT_EQ(_ButtonMemberAdjust(b), 0);
        EXPECT_EQ(c.cursor->wPenX, 100 + c.penOffset) << int(c.align) << " " << c.width;
    }
    // Alignment 3 and direction 2 are both outside the handled values, and each gives 255.
    GuiButton* b = Button(3, 40, 30, Text("A"), nullptr, 3);
    EXPECT_EQ(_ButtonMemberAdjust(b), 255);
    rtl->bDirection = 2;
    b = Button(3, 40, 30, Text("A"), nullptr, 0, rtl);
    EXPECT_EQ(_ButtonMemberAdjust(b), 255);
}

// This uses a 20 by 10 icon, left-aligned on a 60 by 31 button.
TEST_F(ButtonTest, ImagePlacementAndTooWideImage)
{
    GuiImage* icon = Image("icon.bmp", 20, 10, 8, 7);
    GuiButton* b = Button(3, 60, 31, Text("A"), icon, 0);
    ASSERT_EQ(_ButtonMemberAdjust(b), 0);
    EXPECT_EQ(icon->wX, 102);                     // left alignment: 2 from the edge
    EXPECT_EQ(icon->wY, 100 + 10 + 1);            // (31 - 10) / 2, the odd row above
    EXPECT_EQ(cursor_->wPenX, 102 + 21);          // text after the picture and its 1-pixel gap
    ASSERT_EQ(b->Put(b), fore_);
    EXPECT_EQ(Fore(102, 111), 7);
    EXPECT_EQ(Fore(121, 120), 7);
    // Column 122 follows the picture's last column 121, so it shows the fill.
    EXPECT_EQ(Fore(122, 120), 74);                // the gap

    // A 70-wide picture on a 60-wide button gives 1, with or without text.
    GuiImage* wide = Image("wide.bmp", 70, 10, 8, 7);
    for (GuiString* str : {static_cast<GuiString*>(nullptr), Text("A")}) {
        GuiButton* w = Button(3, 60, 31, str, wide);
        EXPECT_EQ(_ButtonMemberAdjust(w), 1);
    }
}

// This is a type-2 button with a mode-2 icon of value 10. When pushed it shows the raw 10 and
// afterwards bMode is back at 2. When released it shows 245, which is 255 − 10.
TEST_F(ButtonTest, PushedTypeTwoSwapsImageMode)
{
    GuiImage* icon = Image("icon.bmp", 8, 8, 8, 10, 2);
    GuiButton* b = Button(2, 40, 30, nullptr, icon);
    b->EventPush(b);
    EXPECT_EQ(Fore(icon->wX, icon->wY), 10);   // shown in mode 1
    EXPECT_EQ(icon->bMode, 2);
    b->Put(b);
    EXPECT_EQ(Fore(icon->wX, icon->wY), 245);  // released: its own inverted mode
}

// Type 5 leaves 100, 100 at 255 both released and pushed. The pen is at 100 + ceil((60 − 11) / 2)
// = 125.
TEST_F(ButtonTest, TypeFiveWithoutBackgroundDrawsOnlyItsContent)
{
    GuiButton* b = Button(5, 60, 30, Text("A"));
    ASSERT_EQ(b->Put(b), fore_);
    EXPECT_EQ(Fore(100, 100), 255);
    EXPECT_EQ(Fore(126, 115), kBlackText);  // centred: pen 125, cell from 126
    b->EventPush(b);
    EXPECT_EQ(Fore(100, 100), 255);
}

// Type 4 copies only the 20 by 10 part of the 40 by 30 back picture onto the back frame. The
// picture keeps its full size, so a later direct put at 300, 300 reaches 339, 329.
TEST_F(ButtonTest, BackgroundPictureIsCutToTheButton)
{
    GuiImage* back = Image("back.bmp", 40, 30, 24, 0x123456);
    GuiButton* b = Button(4, 20, 10, nullptr);
    b->pBackImage = back;
    ASSERT_EQ(b->Put(b), fore_);
    EXPECT_EQ(Back(100, 100), 0x123456u);
    EXPECT_EQ(Back(119, 109), 0x123456u);
    EXPECT_EQ(Back(120, 100), 0xFFFFFFu);  // outside the button the back frame is untouched
    EXPECT_EQ(Back(100, 110), 0xFFFFFFu);
    EXPECT_EQ(back->wWidth, 40);
    EXPECT_EQ(back->wHeight, 30);
    // A direct put of the picture afterwards shows it whole again.
    back->wX = 300;
    back->wY = 300;
    _ImageDirectPut(back);
    EXPECT_EQ(Back(339, 329), 0x123456u);
}

}  // namespace
