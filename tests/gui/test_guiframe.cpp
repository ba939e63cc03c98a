// Frames: construction, coordinates, page state and the push and show requests.
#include "toolkit_fixture.h"

#include "gui/guiframe.h"
#include "platform/platio.h"

using toolkit::FakeBoard;
using toolkit::FakeDisplay;
using toolkit::Printed;

namespace {

class FrameTest : public toolkit::ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        MakeStandardFrames();
        // The frame page is shared state that an earlier test can leave at 1, so it is changed
        // until it reads 0 before each test.
        while (GetFramePage() != 0) {
            _FramePageChange();
        }
        _SetUserMode(0);
    }
    void TearDown() override
    {
        // fd_ stays -1 unless AttachDisplay ran, so only a descriptor this test opened is closed.
        if (fd_ >= 0) {
            plat::dev_close(fd_);
        }
        ToolkitTest::TearDown();
    }
    // Stores the display driver's descriptor into both frames, as the device layer does.
    void AttachDisplay()
    {
        fd_ = plat::dev_open(plat::kDevFrm, 2);
        ASSERT_GE(fd_, 0);
        fore_->iDevFd = fd_;
        back_->iDevFd = fd_;
    }
    // Copies the recorded requests while holding the display mutex, so the caller works on a
    // snapshot.
    std::vector<FakeDisplay::Request> Requests() const
    {
        std::lock_guard<std::mutex> lock(board_.display->mtx);
        return board_.display->requests;
    }

    FakeBoard board_;
    int fd_ = -1;
};

TEST_F(FrameTest, StandardFrameGeometry)
{
    // 800 by 480 pixels: 384000 bytes at one byte per pixel for fore, and 1152000 at three bytes
    // per pixel for back.
    EXPECT_EQ(fore_->lBufSize, 384000U);
    EXPECT_EQ(back_->lBufSize, 1152000U);
    EXPECT_EQ(fore_->iDevFd, -1);
    EXPECT_EQ(GetFrameObject("_BACK_FRM"), back_);
    EXPECT_EQ(GetFrameObject("nobody"), nullptr);
    // Clearing fills the whole buffer with 0xFF; the first and last bytes are checked.
    _FrameBufferClear(fore_);
    EXPECT_EQ(fore_->pBuffer[0], 0xFF);
    EXPECT_EQ(fore_->pBuffer[383999], 0xFF);
    EXPECT_EQ(_FrameBufferCopy(back_, fore_), 1);
}

TEST_F(FrameTest, ConstructionFailures)
{
    // Type 0 with no name is refused with Err3.
    EXPECT_EQ(Printed([] { EXPECT_EQ(CreateFrameDirect(0, 8, 4, 4, 4, 4, nullptr, nullptr, nullptr), nullptr); }),
              "CreateFrameDirect Err3!\n");
    // A mapped-buffer type is refused, and a refused frame leaves its device closed.
    const uint32_t devices = pDeviceList->lCount;
    EXPECT_EQ(Printed([] { EXPECT_EQ(CreateFrameDirect(1, 8, 4, 4, 4, 4, "/dev/null", "m", nullptr), nullptr); }),
              "CreateFrameDirect Err4!\n");
    EXPECT_EQ(pDeviceList->lCount, devices);
    // The two standard frames are already queued, so this loop fills the frame queue up to
    // kQueueLimit and the next creation fails with Err0.
    for (int i = 2; i < kQueueLimit; ++i) {
        ASSERT_NE(CreateFrameDirect(0, 8, 1, 1, 1, 1, nullptr, "small", nullptr), nullptr);
    }
    EXPECT_EQ(Printed([] { EXPECT_EQ(CreateFrameDirect(0, 8, 1, 1, 1, 1, nullptr, "x", nullptr), nullptr); }),
              "CreateFrameDirect Err0!\n");
    EXPECT_EQ(DeleteFrameIndirect("nobody"), 1);
}

TEST_F(FrameTest, CoordinateTranslation)
{
    struct Case {
        uint16_t x;
        uint16_t y;
        int result;
    };
    // The valid range is 0..799 by 0..479; an out-of-range point returns 1, and on this
    // zero-offset frame the point is left unchanged either way.
    for (const Case& c : {Case{799, 479, 0}, Case{800, 0, 1}, Case{0, 480, 1}, Case{0, 0, 0}}) {
        GuiFramePoint p{c.x, c.y};
        Printed([&] { EXPECT_EQ(_FrameCoordinateTrans(&p, fore_), c.result); });
        EXPECT_EQ(p.wX, c.x);
        EXPECT_EQ(p.wY, c.y);
    }
    std::string out = Printed([&] {
        GuiFramePoint p{800, 5};
        _FrameCoordinateTrans(&p, fore_);
    });
    EXPECT_EQ(out, "x = 800, xoff = 0,  y= 5, yoff = 0\nFrameCoordinateTrans out of range\n");

    // On this frame the translation moves the point: (9, 9) becomes (11, 10).
    GuiFrame* offset = CreateFrameDirect(0, 8, 10, 10, 12, 11, nullptr, "off", nullptr);
    GuiFramePoint p{9, 9};
    EXPECT_EQ(_FrameCoordinateTrans(&p, offset), 0);
    EXPECT_EQ(p.wX, 11);
    EXPECT_EQ(p.wY, 10);
}

TEST_F(FrameTest, PushAndShowNeedOneDescriptor)
{
    // Before AttachDisplay both descriptors are -1, and every push or show returns 1.
    EXPECT_EQ(_FrameBufferMix(0, 480, fore_, back_), 1);
    EXPECT_EQ(_FrameBufferMixFore(0, 480, fore_), 1);
    EXPECT_EQ(_FrameBufferRelocate(fore_, back_), 1);
    AttachDisplay();
    // With two different descriptors the requests are also refused, and nothing reaches the
    // display.
    back_->iDevFd = fd_ + 100;
    EXPECT_EQ(_FrameBufferMix(0, 480, fore_, back_), 1);
    EXPECT_EQ(_FrameBufferRelocate(fore_, back_), 1);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(FrameTest, PushRequestsCarryPageAndRows)
{
    AttachDisplay();
    // Marks column 0 of row 5 in fore, so the single-row push below must carry this byte first.
    fore_->pBuffer[5 * 800] = 42;
    _FramePageChange();
    ASSERT_EQ(_FrameBufferMix(0, 480, fore_, back_), 0);
    ASSERT_EQ(_FrameBufferMixFore(5, 1, fore_), 0);
    // Rows 420..479 with flag 1 go to the factory error page; flag 0 below goes to the user error
    // page.
    ASSERT_EQ(_FrameBufferMixBackErr(420, 60, back_, 1), 0);
    ASSERT_EQ(_FrameBufferMixBackErr(0, 1, back_, 0), 0);
    const auto r = Requests();
    ASSERT_EQ(r.size(), 5U);
    EXPECT_EQ(r[0].number, plat::PLAT_FRM_PUSH_FORE);
    EXPECT_EQ(r[1].number, plat::PLAT_FRM_PUSH_BACK);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r[i].page, 1U);
        EXPECT_EQ(r[i].first, 0U);
        EXPECT_EQ(r[i].last, 479U);
    }
    EXPECT_EQ(r[2].first, 5U);
    EXPECT_EQ(r[2].last, 5U);
    ASSERT_EQ(r[2].rows.size(), 800U);
    EXPECT_EQ(r[2].rows[0], 42);
    EXPECT_EQ(r[3].page, kFramePageErrFactory);
    EXPECT_EQ(r[3].last, 479U);
    EXPECT_EQ(r[4].page, kFramePageErrUser);
}

TEST_F(FrameTest, ShowPagesAndErrorPages)
{
    AttachDisplay();
    struct Case {
        uint8_t userMode;
        uint32_t errFlag;
        uint32_t backPage;
    };
    _FramePageChange();  // page 1
    // Fore is always shown on the current page 1; back goes to page 1 with no error, to 2 for an
    // error in user mode 0, to 3 for an error in user mode 1, and 0x100 is treated as no error.
    for (const Case& c : {Case{0, 0, 1}, Case{0, 1, 2}, Case{1, 1, 3}, Case{1, 0x100, 1}}) {
        board_.display->requests.clear();
        _SetUserMode(c.userMode);
        ASSERT_EQ(_FrameBufferRelocateErr(fore_, back_, c.errFlag), 0);
        const auto r = Requests();
        ASSERT_EQ(r.size(), 2U);
        EXPECT_EQ(r[0].number, plat::PLAT_FRM_SHOW_FORE);
        EXPECT_EQ(r[0].page, 1U);
        EXPECT_EQ(r[1].number, plat::PLAT_FRM_SHOW_BACK);
        EXPECT_EQ(r[1].page, c.backPage);
    }
    // The page alternates between 0 and 1: from 1 one change gives 0, and two more changes give 0
    // again.
    _FramePageChange();
    EXPECT_EQ(GetFramePage(), 0);
    _FramePageChange();
    _FramePageChange();
    EXPECT_EQ(GetFramePage(), 0);
    SetWindowPaintFlag(0);
    EXPECT_EQ(GetWindowPaintFlag(), 0);
    // User mode still holds 1 from the last case; setting the paint flag leaves it unchanged.
    SetWindowPaintFlag(1);
    EXPECT_EQ(GetUserMode(), 1);
}

}  // namespace
