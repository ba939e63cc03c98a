// The toolkit on the simulated board: a painted window reaches the LCD, and keys and
// touches reach the event sources with their event words and repeats.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "controls_fixture.h"
#include "tests/private_mount.h"
#include "gui/guibrush.h"
#include "gui/guibutton.h"
#include "gui/guicaption.h"
#include "gui/guicursor.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "gui/guiwindow.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "sim/board.h"

namespace {

namespace fs = std::filesystem;
using testenv::CanMountPrivately;
using controls::Printed;

// Fill that ScreenPaint lays over the whole back frame. An LCD pixel equal to it means no
// control's fore pixel covered that spot after the mix.
constexpr uint32_t kBackColor = 0x00402010;  // 0x00BBGGRR

// The colour the test loads into fore palette entry `index`.
uint32_t PaletteColor(unsigned index)
{
    // Red is the index, green is the index XOR 0x55 and blue is 255 minus the index. Entry 188,
    // for example, gives 0x0043E9BC. Because the red byte equals the index, each entry has its own
    // colour, so an LCD pixel tells which palette entry it came from.
    return index | ((index ^ 0x55U) << 8) | ((255U - index) << 16);
}

// SetUp sets it to 5 s. After that it changes only when a test adds to it, so repeat deadlines
// follow the test's steps and not real time.
std::atomic<int64_t> g_nowUs{0};
int64_t FakeClock() { return g_nowUs.load(); }

// What the window's Paint builds; Release deletes it.
struct Screen {
    GuiCaption* caption = nullptr;
    GuiMenu* menu = nullptr;
    GuiButton* button = nullptr;
    // Every string that Text makes goes here, and ScreenRelease deletes them all.
    std::vector<GuiString*> strings;
    // The test must set this before calling Initialize, because ScreenInitialize puts the button
    // in this window's fore frame.
    GuiWindow* window = nullptr;
} g_screen;

// Keeps the new string for ScreenRelease and returns that same pointer.
GuiString* Text(const char* text)
{
    g_screen.strings.push_back(StrAsciiTrans(text, kStringSize15, kStringWeightNormal));
    return g_screen.strings.back();
}

int OkClick() { return 6; }

int ScreenInitialize()
{
    Screen& s = g_screen;
    s.caption = BuildStdCaption(0, nullptr, Text("SETUP"));
    s.menu = BuildStdMenu(9);
    for (const char* item : {"ONE", "TWO", "SIX"}) {
        _MenuItemAdd(nullptr, Text(item), nullptr, s.menu);
    }
    // The paint test expects the complemented text in the second row (74 + 56), so this value
    // picks the second of the three items.
    s.menu->bFocusItem = 2;
    s.button = CreateButtonDirect(3, 1, 0, 2, 120, 50, 600, 400, GetBrushObject("_DSK_BRSH"),
                                  GetCursorObject("_USER_WND"), GetFontObject("_TXT_WHT"), s.window->pForeFrame,
                                  nullptr, Text("OK"), OkClick);
    s.window->bInitFlag = 1;
    return 0;
}

// Draws with the paint flag at 0, so the controls only write into the frames. It then sets the
// flag, mixes and relocates, which makes exactly one hand-over to the display.
int ScreenPaint()
{
    GuiWindow* w = g_screen.window;
    // As MenuBackgroundPushesOnlyWhilePainted shows, drawing with the flag at 0 pushes nothing to
    // the display.
    SetWindowPaintFlag(0);
    _FrameBufferClear(w->pForeFrame);
    // A short-lived brush for the 800 x 480 fill, deleted as soon as the fill is done.
    GuiBrush* back = CreateBrushDirect(1, 1, kBackColor, kBackColor, "T_BACK");
    DrawBlockFill(MakeGuiPoint(0, 0), MakeGuiPoint(799, 479), back, w->pBackFrame);
    DeleteBrushDirect(back);
    g_screen.caption->Put(g_screen.caption);
    g_screen.menu->Put(g_screen.menu);
    g_screen.button->Put(g_screen.button);
    SetWindowPaintFlag(1);
    // Mix must come before relocate, so the LCD shows the fore frame over kBackColor and not the
    // fore frame alone.
    _FrameBufferMix(0, plat::kLcdHeight, w->pForeFrame, w->pBackFrame);
    _FrameBufferRelocate(w->pForeFrame, w->pBackFrame);
    w->bPaintFlag = 1;
    return 0;
}

// Undoes everything ScreenInitialize built and clears both flags, so the window counts as unbuilt
// again.
int ScreenRelease()
{
    Screen& s = g_screen;
    DeleteCaptionDirect(s.caption);
    DeleteMenuDirect(s.menu);
    DeleteButtonDirect(s.button);
    for (GuiString* str : s.strings) DeleteStringDirect(str);
    s.strings.clear();
    s.window->bInitFlag = 0;
    s.window->bPaintFlag = 0;
    return 0;
}

int ScreenProcess() { return 3; }

class BoardGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() /
                ("guiboard." + std::to_string(::getpid()) + "." +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        std::string error;
        // The board must be serving, and its socket exported, before InitializeGUI runs.
        ASSERT_TRUE(board_.start(root_.string(), &error)) << error;
        ::setenv("SIMBOARD_SOCKET", board_.board_socket().c_str(), 1);

        int result = -1;
        Printed([&] { result = InitializeGUI(); });
        // The device's glyph files are not installed here: only that step fails.
        EXPECT_EQ(result, 1);
        // The 24 x 24, 256-glyph tables are built by hand from the solid-block file. The text
        // checks then depend only on kGlyphTop..kGlyphBottom and the 10-pixel width.
        const fs::path glyphs = root_ / "ASCII.fnt";
        controls::WriteGlyphFile(glyphs);
        for (const char* name : {"_ASCII_15_NORMAL", "_ASCII_15_BOLD", "_ASCII_19_NORMAL", "_ASCII_19_BOLD"}) {
            ASSERT_NE(CreateMatrixDirect(kGlyphCell, kGlyphCell, kAsciiGlyphCount, glyphs.c_str(), name), nullptr);
        }
        _MatrixSetActive(GetMatrixObject("_ASCII_15_NORMAL"));

        // What the device layer does at its start: the frame driver's descriptor into both
        // frames and the fore palette into the driver.
        fore_ = GetFrameObject("_FORE_FRM");
        back_ = GetFrameObject("_BACK_FRM");
        // The frame driver is opened once, and both frames share that descriptor.
        const int fd = GuiDevOpen(plat::kDevFrm, kGuiDevFlags);
        ASSERT_GE(fd, 0);
        fore_->iDevFd = fd;
        back_->iDevFd = fd;
        for (uint32_t i = 0; i < 256; ++i) {
            // The index goes in the top byte and the colour in the low 24 bits. For i = 188 the
            // word is 0xBC43E9BC.
            uint32_t word = (i << 24) | PaletteColor(i);
            plat::dev_ioctl(fd, plat::PLAT_FRM_PALETTE_ENTRY, &word);
        }
        g_nowUs = 5'000'000;
        GuiSetClockSource(FakeClock);
    }

    void TearDown() override
    {
        // The GUI is released while the board is still up, and the real clock comes back before
        // the next test.
        Printed([] { ReleaseGUI(); });
        GuiSetClockSource(nullptr);
        board_.stop();
        ::unsetenv("SIMBOARD_SOCKET");
        fs::remove_all(root_);
    }

    // LCD pixel as 0x00BBGGRR.
    static uint32_t Lcd(const std::vector<uint8_t>& rgb, int x, int y)
    {
        // Three bytes per pixel, rows of kLcdWidth. The first byte becomes the lowest, red, byte.
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * plat::kLcdWidth + x) * 3];
        return p[0] | (p[1] << 8) | (p[2] << 16);
    }

    // The next touch message, waiting for the reader thread (the clock stays where it is).
    GuiTouchMsg NextTouch(GuiTouchpad* pad)
    {
        // Polls in real time, yielding between tries. On timeout it returns a kTouchNone message,
        // which fails the caller's state check instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        GuiTouchMsg msg{};
        do {
            GetTouchpadEvent(pad, &msg);
            if (msg.wState != kTouchNone) return msg;
            std::this_thread::yield();
        } while (std::chrono::steady_clock::now() < deadline);
        return msg;
    }

    sim::Board board_;
    fs::path root_;
    GuiFrame* fore_ = nullptr;
    GuiFrame* back_ = nullptr;
};

TEST_F(BoardGuiTest, PaintedWindowAppearsOnTheLcd)
{
    // The window calls the four Screen functions. Initialize and Paint here run ScreenInitialize
    // and ScreenPaint.
    GuiWindow* w = BuildStdWindow(WINDOW_STYLE_USER, ScreenInitialize, ScreenRelease, ScreenPaint, ScreenProcess);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->pKeypad, nullptr);
    g_screen.window = w;
    w->Initialize();
    w->Paint();
    ASSERT_EQ(w->bPaintFlag, 1);

    const auto lcd = board_.compose_lcd();
    const sim::DisplayView view = board_.display_view();
    // After the relocate in ScreenPaint, the display shows the current page as both fore and back.
    EXPECT_EQ(view.fore_page, GetFramePage());
    EXPECT_EQ(view.back_page, GetFramePage());
    // The caption: 800 x 35 at the top in "_CAP_BRSH" (fill 188).
    EXPECT_EQ(Lcd(lcd, 5, 3), PaletteColor(188));
    EXPECT_EQ(Lcd(lcd, 794, 33), PaletteColor(188));
    EXPECT_EQ(Lcd(lcd, 5, 36), kBackColor);
    // The menu: transparent rows at (226, 57) with black text, the focused row complemented.
    // Row 1 pen at 228, pen row 95: the first glyph covers columns 229..238, rows 74..93.
    EXPECT_EQ(Lcd(lcd, 229, 74), PaletteColor(35));
    EXPECT_EQ(Lcd(lcd, 238, 93), PaletteColor(35));
    EXPECT_EQ(Lcd(lcd, 239, 80), kBackColor);
    // The focused row is drawn in the complemented index, and ~35 as a byte is 220.
    EXPECT_EQ(Lcd(lcd, 229, 74 + 56), PaletteColor(static_cast<uint8_t>(~35)));
    EXPECT_EQ(Lcd(lcd, 229, 74 + 112), PaletteColor(35));
    EXPECT_EQ(Lcd(lcd, 229, 74 + 168), kBackColor);  // no fourth item
    // The button: 120 x 50 at (600, 400) in "_DSK_BRSH" (fill 74) with "OK" in "_TXT_WHT" (187).
    EXPECT_EQ(Lcd(lcd, 605, 405), PaletteColor(74));
    // The button spans columns 600..719 and rows 400..449. Point (655, 425) falls on the "OK"
    // text, and column 599 lies just left of the button.
    EXPECT_EQ(Lcd(lcd, 655, 425), PaletteColor(187));
    EXPECT_EQ(Lcd(lcd, 599, 425), kBackColor);
    EXPECT_EQ(Lcd(lcd, 100, 300), kBackColor);

    w->Release();
    // Release runs ScreenRelease first, so no control is still alive when the window is deleted.
    EXPECT_EQ(DeleteWindowDirect(w), 0);
}

TEST_F(BoardGuiTest, MenuBackgroundPushesOnlyWhilePainted)
{
    const fs::path path = root_ / "row.bmp";
    // A 40 x 54 24-bit block of pure red (0x0000FF in 0x00BBGGRR).
    controls::WriteBmp(path, 40, 54, 24, std::vector<uint32_t>(40 * 54, 0x0000FF));
    GuiImage* row = BuildStdImage(1, 40, 54, 230, 57, path.c_str());
    ASSERT_NE(row, nullptr);
    const uint64_t pushes = board_.display_view().pushes;
    SetWindowPaintFlag(0);
    EXPECT_EQ(DrawMenuBack(3, row, back_), 1);
    EXPECT_EQ(board_.display_view().pushes, pushes);
    // Drawing the menu back does not move the image: its own y stays 57.
    EXPECT_EQ(row->wY, 57);
    SetWindowPaintFlag(1);
    EXPECT_EQ(DrawMenuBack(3, row, back_), 1);
    EXPECT_EQ(board_.display_view().pushes, pushes + 1);
    _FrameBufferRelocate(fore_, back_);
    // Row 3 lands 3 × 56 = 168 rows below the image's y, at 225, and shows the block's red.
    EXPECT_EQ(Lcd(board_.compose_lcd(), 230, 57 + 3 * 56), 0x0000FFu);
    DeleteImageDirect(row);
}

TEST_F(BoardGuiTest, KeyTapAndRepeats)
{
    GuiKeypad* keypad = GetKeypadObject(plat::kDevKey);
    ASSERT_NE(keypad, nullptr);
    EXPECT_EQ(GetKeypadEvent(keypad), 0);

    ASSERT_EQ(board_.key("UP", "press"), "");
    // The first read after a press gives the press word. After a release the same low byte comes
    // with 0x2.., and on a repeat with 0x3...
    EXPECT_EQ(GetKeypadEvent(keypad), 0x105);
    EXPECT_EQ(CheckRepeatEvent(), 0);
    struct Step {
        int advanceMs;
        int event;
        int repeat;
    };
    // Traced from the press: nothing at 199 ms, a repeat at 200, nothing on a second read at the
    // same time, another at 400, nothing at 550, and one at 600. So repeats come 200 ms after the
    // previous one was handed out, and CheckRepeatEvent is 1 only right after one.
    for (const Step& s : {Step{199, 0, 0}, Step{1, 0x305, 1}, Step{0, 0, 0}, Step{200, 0x305, 1}, Step{150, 0, 0},
                          Step{50, 0x305, 1}}) {
        g_nowUs += s.advanceMs * 1000;
        EXPECT_EQ(GetKeypadEvent(keypad), s.event) << s.advanceMs;
        EXPECT_EQ(CheckRepeatEvent(), s.repeat);
    }
    ASSERT_EQ(board_.key("UP", "release"), "");
    EXPECT_EQ(GetKeypadEvent(keypad), 0x205);

    // SET does not repeat.
    ASSERT_EQ(board_.key("SET", "press"), "");
    EXPECT_EQ(GetKeypadEvent(keypad), 0x109);
    // 450 ms is more than two repeat periods, yet SET gives no 0x309.
    g_nowUs += 450'000;
    EXPECT_EQ(GetKeypadEvent(keypad), 0);
    ASSERT_EQ(board_.key("SET", "release"), "");
    EXPECT_EQ(GetKeypadEvent(keypad), 0x209);
    EXPECT_EQ(GetKeypadEvent(keypad), 0);
}

TEST_F(BoardGuiTest, TouchTapAndRepeats)
{
    GuiTouchpad* pad = GetTouchpadObject(kTouchpadPath);
    ASSERT_NE(pad, nullptr);
    ASSERT_GE(pad->iDevFd, 0);
    // The same 120 x 50 button at (600, 400), drawn into the fore frame, so (660, 425) hits it and
    // (10, 470) misses every entry.
    GuiButton* button = CreateButtonDirect(3, 1, 0, 2, 120, 50, 600, 400, GetBrushObject("_DSK_BRSH"),
                                           GetCursorObject("_USER_WND"), GetFontObject("_TXT_WHT"), fore_, nullptr,
                                           nullptr, OkClick);
    ASSERT_NE(AddTouchMap_Button(button, pad), nullptr);
    pthread_t reader;
    // The reader thread is detached and keeps running. DelTouchMapList and ClearEventMsg at the
    // end leave it nothing to post.
    ASSERT_EQ(pthread_create(&reader, nullptr, thread_routine_touch, pad), 0);
    pthread_detach(reader);

    // A tap outside every entry posts nothing: the first message is that of the next tap.
    ASSERT_EQ(board_.touch(10, 470, "tap"), "");
    ASSERT_EQ(board_.touch(660, 425, "tap"), "");
    GuiTouchMsg msg = NextTouch(pad);
    EXPECT_EQ(msg.wState, kTouchDown);
    EXPECT_EQ(msg.wKind, kTouchKindButton);
    EXPECT_EQ(msg.pObject, button);
    EXPECT_EQ(GetTouchRepeat(), 0);
    msg = NextTouch(pad);
    EXPECT_EQ(msg.wState, kTouchUp);
    EXPECT_EQ(msg.pObject, button);

    // Held: the down message again every 200 ms after it was handed out.
    ASSERT_EQ(board_.touch(660, 425, "press"), "");
    msg = NextTouch(pad);
    ASSERT_EQ(msg.wState, kTouchDown);
    // 199 ms after the down was handed out nothing comes, at 200 ms the down comes again, and 200
    // ms after that it comes once more.
    for (auto [advanceMs, state] : {std::pair{199, kTouchNone}, std::pair{1, kTouchDown}, std::pair{200, kTouchDown}}) {
        g_nowUs += advanceMs * 1000;
        GuiTouchMsg repeat{};
        GetTouchpadEvent(pad, &repeat);
        EXPECT_EQ(repeat.wState, state) << advanceMs;
        if (state == kTouchDown) {
            EXPECT_EQ(repeat.pObject, button);
            EXPECT_EQ(GetTouchRepeat(), 1);
        }
    }
    ASSERT_EQ(board_.touch(660, 425, "release"), "");
    // Repeated downs may still be queued before the release, so they are skipped until the up
    // arrives.
    do {
        msg = NextTouch(pad);
    } while (msg.wState == kTouchDown);
    EXPECT_EQ(msg.wState, kTouchUp);
    EXPECT_EQ(GetTouchRepeat(), 0);

    // The touch map entry is removed before the button it points to is deleted.
    DelTouchMapList(pad);
    ClearEventMsg();
    DeleteButtonDirect(button);
}

// With the device's glyph files in place under /mnt/font and the board's keypad and touch
// panel there, every start-up step succeeds and the size-15 ASCII table is the active one.
TEST(BoardGuiStartup, WholeStartWithTheDeviceFiles)
{
    if (!CanMountPrivately()) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    // Each of the four size/weight folders gets the solid-block file as ASCII.fnt, so the device
    // start-up finds every table.
    const fs::path root = fs::temp_directory_path() / ("guistart." + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const char* dir : {"15/normal", "15/bold", "19/normal", "19/bold"}) {
        controls::WriteGlyphFile(root / "mnt/font" / dir / "ASCII.fnt");
    }
    sim::Board board;
    std::string error;
    ASSERT_TRUE(board.start(root.string(), &error)) << error;
    ::setenv("SIMBOARD_SOCKET", board.board_socket().c_str(), 1);

    // The child sees the test's directory as /mnt; the board goes on serving it from here.
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string mnt = (root / "mnt").string();
    // The child makes / recursively private before the bind mount, so mounting the test's folder
    // on /mnt stays inside its own namespace. It exits with 2 when that set-up fails, with 1 when
    // a check fails, and with 0 only when start-up and release both return 0 and every table is
    // present.
    EXPECT_EXIT(
        {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(mnt.c_str(), "/mnt", nullptr, MS_BIND, nullptr) != 0) {
                ::_exit(2);
            }
            const int started = InitializeGUI();
            const bool active = _MatrixGetActive() != nullptr &&
                                _MatrixGetActive() == GetMatrixObject("_ASCII_15_NORMAL");
            const bool tables = GetMatrixObject("_ASCII_19_BOLD") != nullptr &&
                                GetKeypadObject(plat::kDevKey) != nullptr;
            const int released = ReleaseGUI();
            ::_exit(started == 0 && active && tables && released == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ::unsetenv("SIMBOARD_SOCKET");
    // The board is stopped only after the child has exited, since the child was served through it.
    board.stop();
    fs::remove_all(root);
}

}  // namespace
