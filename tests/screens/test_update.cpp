// The software update screen: its keys, the downgrade question answered by key and
// by touch, and an update started without a stick.
#include "screens_fixture.h"

#include "core/appupdate.h"
#include "screens/maintenance/frmmaint_update.h"

using namespace screentest;

namespace {

class UpdateScreenTest : public ScreenTest {
protected:
    void TearDown() override
    {
        // Release is called only while bInitFlag is nonzero, so a screen that is already released
        // or was never initialised is not released a second time.
        if (frmMaintUpdate != nullptr && frmMaintUpdate->bInitFlag != 0) {
            frmMaintUpdate->Release();
        }
        ScreenTest::TearDown();
    }
    // The screen up, as the loop shows it before its Process.
    static void ShowScreen()
    {
        // WND_ACTIVE is set before Initialize and Paint, so code that checks the active window
        // already sees this screen.
        WND_ACTIVE = frmMaintUpdate;
        frmMaintUpdate->Initialize();
        // ASSERT_EQ in a void helper returns only from the helper. The calling test still records
        // the failure, but its later steps run.
        ASSERT_EQ(frmMaintUpdate->bInitFlag, 1);
        frmMaintUpdate->Paint();
    }
};

// Each case queues its keys and runs the screen loop. RESET returns WINDOW_WORKBENCH, so no next
// window is checked for it, and the others forward to the window the case names. After every exit
// the screen state must still be 1 (ready), so none of these keys starts an update, SET included.
TEST_F(UpdateScreenTest, KeysLeaveOrStay)
{
    ASSERT_NE(frmMaintUpdate, nullptr);
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> keys;
        int result;
        GuiWindow* next;
    };
    const Case cases[] = {
        {"RESET to the workbench", {KEY_RESET}, WINDOW_WORKBENCH, nullptr},
        {"MENU to the root menu", {KEY_UP, KEY_DOWN, KEY_LEFT, KEY_MENU}, WINDOW_FORWARD, frmRootmenu},
        {"CANCEL to the System tab", {KEY_RIGHT, KEY_CANCEL}, WINDOW_FORWARD, frmSystem},
        {"SET starts nothing: the update starts on OK", {KEY_SET, KEY_MENU}, WINDOW_FORWARD, frmRootmenu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Keys(c.keys);
        EXPECT_EQ(Run(frmMaintUpdate), c.result);
        if (c.result == WINDOW_FORWARD) {
            EXPECT_EQ(frmMaintUpdate->pNextWnd, c.next);
        }
        EXPECT_EQ(UpdateScreenState(), 1) << "ready";
    }
}

// The question is asked straight through AskDowngradeOnScreen with the screen already up. Keys and
// touches are queued first, and the answer is read from the return value: 1 accepts and 0
// declines.
TEST_F(UpdateScreenTest, DowngradeQuestionByKeyAndTouch)
{
    ShowScreen();
    GuiButton button{};
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> keys;
        uint16_t touchId;   // 0: no touch
        int answer;
    };
    const Case cases[] = {
        {"other keys wait, CANCEL declines", {KEY_UP, KEY_SET, KEY_CANCEL}, 0, 0},
        {"CONFIRM accepts", {KEY_LEFT, KEY_CONFIRM}, 0, 1},
        {"the Cancel area declines", {}, 3, 0},
        {"the OK button accepts", {}, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Keys(c.keys);
        if (c.touchId != 0) {
            // Each touch case first presses and lifts button id 5, which must be ignored. Only the
            // pair with the case's own id decides the answer.
            Touch(kTouchDown, kTouchKindButton, 5, &button);   // another button does nothing
            Touch(kTouchUp, kTouchKindButton, 5, &button);
            Touch(kTouchDown, kTouchKindButton, c.touchId, &button);
            Touch(kTouchUp, kTouchKindButton, c.touchId, &button);
        }
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(AskDowngradeOnScreen("3.08"), c.answer);
        ::testing::internal::GetCapturedStdout();
    }
}

// CONFIRM with no stick fails the update at once. The state becomes 3, the refusal is
// UPDATE_NO_STICK and the reason is printed. No update is running, and neither the update log nor
// the Update directory is created under the test root. RESET then leaves.
TEST_F(UpdateScreenTest, NoStickFailsAtOnceAndNamesTheReason)
{
    Keys({KEY_CONFIRM, KEY_RESET});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Run(frmMaintUpdate), WINDOW_WORKBENCH);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(UpdateScreenState(), 3);
    EXPECT_EQ(LastUpdateRefusal(), UPDATE_NO_STICK);
    EXPECT_NE(out.find("Update refused: no USB stick"), std::string::npos) << out;
    EXPECT_EQ(getIfUpdateing(), 0);
    EXPECT_FALSE(fs::exists(dir_ / "mnt/usr/usbUpdata.log"));
    EXPECT_FALSE(fs::exists(dir_ / "mnt/Update"));
}

}  // namespace
