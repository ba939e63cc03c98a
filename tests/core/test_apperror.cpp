// The error bar: what ends a wait, the bar's placement and its built-in texts.
#include <gtest/gtest.h>

#include <cstring>

#include "core/apperror.h"
#include "core/apptext.h"
#include "gui/guibutton.h"
#include "gui/guikeypad.h"

namespace {

TEST(ErrorBar, KeysDuringTheWait)
{
    struct Case {
        uint16_t event;
        ErrorWaitAction onWorkbench;
        ErrorWaitAction elsewhere;
    };
    // Reset and cancel end the wait whether key-down or key-repeat, on the workbench or elsewhere.
    // Confirm and set only accept on the workbench and otherwise let the wait go on. Key-up
    // events, other keys and no event never end the wait.
    const Case cases[] = {
        {KEY_EVENT_DOWN | KEY_RESET, ERROR_WAIT_END, ERROR_WAIT_END},
        {KEY_EVENT_DOWN | KEY_CANCEL, ERROR_WAIT_END, ERROR_WAIT_END},
        {KEY_EVENT_DOWN | KEY_CONFIRM, ERROR_WAIT_ACCEPT, ERROR_WAIT_GO_ON},
        {KEY_EVENT_DOWN | KEY_SET, ERROR_WAIT_ACCEPT, ERROR_WAIT_GO_ON},
        {KEY_EVENT_REPEAT | KEY_CANCEL, ERROR_WAIT_END, ERROR_WAIT_END},
        {KEY_EVENT_REPEAT | KEY_UP, ERROR_WAIT_GO_ON, ERROR_WAIT_GO_ON},
        {KEY_EVENT_DOWN | KEY_HEAT, ERROR_WAIT_GO_ON, ERROR_WAIT_GO_ON},
        {KEY_EVENT_UP | KEY_RESET, ERROR_WAIT_GO_ON, ERROR_WAIT_GO_ON},
        {KEY_EVENT_UP | KEY_CONFIRM, ERROR_WAIT_GO_ON, ERROR_WAIT_GO_ON},
        {KEY_EVENT_NONE, ERROR_WAIT_GO_ON, ERROR_WAIT_GO_ON},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorWaitKeyAction(c.event, true), c.onWorkbench) << std::hex << c.event;
        EXPECT_EQ(ErrorWaitKeyAction(c.event, false), c.elsewhere) << std::hex << c.event;
    }
}

TEST(ErrorBar, TouchButtonsDuringTheWait)
{
    struct Case {
        uint16_t id;
        ErrorWaitAction onWorkbench;
        ErrorWaitAction elsewhere;
    };
    // Unlike the reset key, the reset touch button yields ERROR_WAIT_RESET rather than ending the
    // wait. Ids 1 and 6 are ignored.
    const Case cases[] = {
        {kTouchIdCancel, ERROR_WAIT_END, ERROR_WAIT_END},
        {kTouchIdReset, ERROR_WAIT_RESET, ERROR_WAIT_RESET},
        {kTouchIdSet, ERROR_WAIT_ACCEPT, ERROR_WAIT_GO_ON},
        {kTouchIdConfirm, ERROR_WAIT_ACCEPT, ERROR_WAIT_GO_ON},
        {1, ERROR_WAIT_GO_ON, ERROR_WAIT_GO_ON},
        {6, ERROR_WAIT_GO_ON, ERROR_WAIT_GO_ON},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorWaitTouchAction(c.id, true), c.onWorkbench) << c.id;
        EXPECT_EQ(ErrorWaitTouchAction(c.id, false), c.elsewhere) << c.id;
    }
}

TEST(ErrorBar, PlacementByModeAndView)
{
    struct Case {
        bool factory;
        int view;
        uint8_t type, align;
        uint16_t width, x, y;
    };
    // In factory mode the bar is a no-back button 800 wide at y 420, whatever the view. Otherwise
    // it keeps its font with alignment 2 at y 210. It is 800 wide at x 0 for view 8, and 680 wide
    // at x 60 for views 4 and 0, leaving 60 on each side of 800.
    const Case cases[] = {
        {true, 0, BUTTON_NOBACK, 0, 800, 0, 420},   {true, 8, BUTTON_NOBACK, 0, 800, 0, 420},
        {false, 8, BUTTON_KEEPFONT, 2, 800, 0, 210}, {false, 4, BUTTON_KEEPFONT, 2, 680, 60, 210},
        {false, 0, BUTTON_KEEPFONT, 2, 680, 60, 210},
    };
    for (const Case& c : cases) {
        ErrorBarLayout layout = GetErrorBarLayout(c.factory, c.view);
        EXPECT_EQ(layout.bType, c.type) << c.factory << c.view;
        EXPECT_EQ(layout.bAlign, c.align) << c.factory << c.view;
        EXPECT_EQ(layout.wWidth, c.width) << c.factory << c.view;
        // The height is 60 in every case.
        EXPECT_EQ(layout.wHeight, 60) << c.factory << c.view;
        EXPECT_EQ(layout.wX, c.x) << c.factory << c.view;
        EXPECT_EQ(layout.wY, c.y) << c.factory << c.view;
    }
}

TEST(ErrorBar, BuiltinTexts)
{
    struct Case {
        ErrorInfoCode code;
        int32_t language;
        const char* text;   // nullptr: the language file's text
    };
    // Some codes have a built-in text only for certain languages: 523 gets one in Japanese but not
    // in English. 768 has the same text in both. A null result means the caller falls back to the
    // language file's text.
    const Case cases[] = {
        {523, kLanguageJapanese, "Right Endface bulge"},
        {523, kLanguageEnglish, nullptr},
        {530, kLanguageJapanese, "Both Fiber Core Shapes Wrong"},
        {768, kLanguageEnglish, "PLEASE CLOSE WINDSCREEN AND SET!"},
        {768, kLanguageJapanese, "PLEASE CLOSE WINDSCREEN AND SET!"},
        {773, 1, "Calculation Failed"},
        {772, kLanguageEnglish, nullptr},
        {ERR_RESET_ALL_MOTOR, kLanguageJapanese, nullptr},
    };
    for (const Case& c : cases) {
        const char* text = GetBuiltinErrorText(c.code, c.language);
        if (c.text == nullptr) {
            EXPECT_EQ(text, nullptr) << c.code;
        } else {
            EXPECT_STREQ(text, c.text) << c.code;
        }
    }
}

}  // namespace
