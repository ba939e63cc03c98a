// Scroll bar: track, thumb placement and the wrapping steps.
#include <gtest/gtest.h>

#include "controls_fixture.h"
#include "gui/guibrush.h"
#include "gui/guiscroll.h"

namespace {

using controls::ControlsTest;
using controls::Printed;

constexpr uint8_t kTrack = 13;  // "_SCR_BRSH" fill
constexpr uint8_t kThumb = 74;  // "_SCR_BRSH" line

// Deletes bar_ at teardown; the test that builds a second bar deletes its first one itself.
class ScrollTest : public ControlsTest {
protected:
    void TearDown() override
    {
        DeleteScrollDirect(bar_);
        ControlsTest::TearDown();
    }
    GuiScroll* bar_ = nullptr;
};

// Width 7 gives Err1 and height 7 gives Err2, while 8 by 8 is accepted silently with the standard
// draw and step procedures.
TEST_F(ScrollTest, CreationRefusesSmallSizes)
{
    auto scroll = [&](uint16_t w, uint16_t h) {
        return [=, this] { return CreateScrollDirect(1, 1, w, h, 0, 0, 10, 0, 40, nullptr, fore_); };
    };
    controls::ExpectCreation("CreateScrollDirect Err1!\n", scroll(7, 400), DeleteScrollDirect);
    controls::ExpectCreation("CreateScrollDirect Err2!\n", scroll(16, 7), DeleteScrollDirect);
    controls::ExpectCreation("", scroll(8, 8), [](GuiScroll* s) {
        EXPECT_EQ(s->Put, _ScrollDirectPut);
        EXPECT_EQ(s->Dec, _ScrollEventDec);
        DeleteScrollDirect(s);
    });
}

TEST_F(ScrollTest, StandardBarThumb)
{
    bar_ = BuildStdScroll(0, 10, 5, 40);
    ASSERT_NE(bar_, nullptr);
    EXPECT_EQ(bar_->Put(bar_), 0);
    // 40 + 0.5 x 356 + 2 = 220: rows 220..259, columns 626..637
    EXPECT_TRUE(ForeAll(626, 220, 637, 259, kThumb));
    EXPECT_EQ(Fore(630, 219), kTrack);
    EXPECT_EQ(Fore(630, 260), kTrack);
    EXPECT_EQ(Fore(625, 230), kTrack);  // the hollow rim (8-bit: the fill colour)
    EXPECT_EQ(Fore(624, 40), kTrack);   // the hollow rim lies over the track outline
    EXPECT_EQ(Fore(623, 230), 255);

    // Position 0 and the maximum keep two rows of track beyond the thumb.
    bar_->wPosition = 0;
    bar_->Put(bar_);
    EXPECT_EQ(Fore(630, 42), kThumb);
    EXPECT_EQ(Fore(630, 41), kTrack);
    bar_->wPosition = 10;
    bar_->Put(bar_);
    EXPECT_EQ(Fore(630, 437), kThumb);
    EXPECT_EQ(Fore(630, 438), kTrack);
}

// Dec below 0 wraps to 10, erasing the old thumb before drawing it at the bottom, and Inc past 10
// wraps back to 0.
TEST_F(ScrollTest, StepsWrapAround)
{
    bar_ = BuildStdScroll(0, 10, 0, 40);
    bar_->Put(bar_);
    EXPECT_EQ(bar_->Dec(bar_), 0);
    EXPECT_EQ(bar_->wPosition, 10);
    EXPECT_EQ(Fore(630, 42), kTrack);   // the old thumb is erased
    EXPECT_EQ(Fore(630, 437), kThumb);
    EXPECT_EQ(bar_->Inc(bar_), 0);
    EXPECT_EQ(bar_->wPosition, 0);
    bar_->Inc(bar_);
    EXPECT_EQ(bar_->wPosition, 1);
    bar_->Dec(bar_);
    EXPECT_EQ(bar_->wPosition, 0);
}

TEST_F(ScrollTest, NoThumbOrInvisible)
{
    // With maximum 0 the whole track is drawn with no thumb, steps leave the position at 0, and
    // there is no block to erase.
    bar_ = BuildStdScroll(0, 0, 0, 40);
    bar_->Put(bar_);
    EXPECT_TRUE(ForeAll(626, 42, 637, 437, kTrack));
    bar_->Dec(bar_);
    EXPECT_EQ(bar_->wPosition, 0);
    bar_->Inc(bar_);
    EXPECT_EQ(bar_->wPosition, 0);
    EXPECT_EQ(_ScrollBlockErase(bar_), nullptr);

    DeleteScrollDirect(bar_);
    bar_ = BuildStdScroll(0, 10, 5, 40);
    // A hidden bar draws nothing and keeps position 5 through both steps, even after its x is
    // moved.
    bar_->bVisible = 0;
    bar_->wX = 100;
    const auto before = ForeCopy();
    bar_->Put(bar_);
    bar_->Dec(bar_);
    bar_->Inc(bar_);
    EXPECT_EQ(bar_->wPosition, 5);
    EXPECT_EQ(ForeCopy(), before);
}

}  // namespace
