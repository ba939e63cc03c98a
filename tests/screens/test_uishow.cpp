// The picture viewer, for which the start-up builds no window: built here as a user
// screen and run through the window loop.
#include "screens_fixture.h"

#include "gui/guiwindow.h"
#include "screens/factory/frmuishow.h"

namespace screentest {
namespace {

struct Viewer : ScreenTest {
    void SetUp() override
    {
        ScreenTest::SetUp();
        frmUiShow = BuildStdWindow(1, frmUiShow_Initialize, frmUiShow_Release, frmUiShow_Paint, frmUiShow_Process);
        ASSERT_NE(frmUiShow, nullptr);
    }
    void TearDown() override
    {
        DeleteWindowDirect(frmUiShow);
        frmUiShow = nullptr;
        ScreenTest::TearDown();
    }
    // Opens the viewer, queues the keys (ending in MENU), and reads the picture shown.
    uint8_t Shown(std::initializer_list<uint8_t> keys)
    {
        ::testing::internal::CaptureStdout();
        WND_ACTIVE = frmUiShow;
        frmUiShow->Initialize();
        frmUiShow->Paint();
        Keys(keys);
        Keys({KEY_MENU});
        EXPECT_EQ(frmUiShow->Process(), WINDOW_FORWARD);
        EXPECT_EQ(frmUiShow->pNextWnd, frmRootmenu);
        const uint8_t index = UiShowIndex();
        frmUiShow->Release();
        ::testing::internal::GetCapturedStdout();
        return index;
    }
};

TEST_F(Viewer, PagesTheTenPicturesInARingBothWays)
{
    EXPECT_EQ(Shown({}), 1);
    EXPECT_EQ(Shown({KEY_LEFT}), 10);
    EXPECT_EQ(Shown({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}), 4);
    EXPECT_EQ(Shown({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT,
                     KEY_RIGHT}),
              1);
    // Keys without an action here leave the picture.
    EXPECT_EQ(Shown({KEY_RIGHT, KEY_UP, KEY_DOWN, KEY_CONFIRM, KEY_SET, KEY_CANCEL, KEY_XY}), 2);
    // Keys do not repeat on the viewer.
    EXPECT_EQ(frmUiShow->pKeypad->wRepeatInterval, 0);
}

}  // namespace
}  // namespace screentest
