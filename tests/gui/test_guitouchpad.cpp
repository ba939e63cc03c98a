// Touchpad: the reader thread on the board's touch panel, the touch map, the message
// ring and held-touch repeats.
#include "toolkit_fixture.h"

#include <pthread.h>

#include <thread>

#include "gui/guimenu.h"

using toolkit::FakeBoard;
using toolkit::FakeClock;
using toolkit::Printed;

namespace {

plat::TouchRecord Event(uint16_t type, uint16_t code, int32_t value) { return {0, 0, type, code, value}; }

void QueueDown(toolkit::FakeTouch* t, int x, int y)
{
    t->Queue({Event(1, 330, 1), Event(3, 0, x), Event(3, 1, y), Event(0, 0, 0)});
}
void QueueUp(toolkit::FakeTouch* t) { t->Queue({Event(1, 330, 0), Event(3, 0, 0), Event(3, 1, 0), Event(0, 0, 0)}); }

GuiTouchMsg Take(GuiTouchpad* pad)
{
    GuiTouchMsg msg{};
    GetTouchpadEvent(pad, &msg);
    return msg;
}

// Ring and map operations without a reader thread.
class TouchMapTest : public toolkit::ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        FakeClock::SetMs(5000);
        GuiSetClockSource(FakeClock::Read);
        ASSERT_EQ(InitializeTouchPadResource(), 0);
        pad_ = GetTouchpadObject(kTouchpadPath);
        ASSERT_NE(pad_, nullptr);
        ClearEventMsg();
        touch_thread_unlock();
    }
    void TearDown() override
    {
        EXPECT_EQ(ReleaseTouchpadResource(), 0);
        ToolkitTest::TearDown();
    }
    static void Post(uint16_t state, void* object, uint16_t id = 0)
    {
        const GuiTouchMsg msg{state, kTouchKindButton, id, object};
        WriteEventMsg(&msg);
    }

    FakeBoard board_;
    GuiTouchpad* pad_ = nullptr;
    int a_ = 0;
    int b_ = 0;
    int c_ = 0;
};

TEST_F(TouchMapTest, HitTestAndEntryLimits)
{
    GuiTouchMapEntry* first = AddTouchMap(100, 100, 40, 20, kTouchKindButton, &a_, pad_);
    GuiTouchMapEntry* second = AddTouchMap(110, 100, 40, 20, kTouchKindButton, &b_, pad_);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    struct Case {
        uint16_t x;
        uint16_t y;
        GuiTouchMapEntry* hit;
    };
    for (const Case& c : {Case{80, 90, first}, Case{120, 110, first}, Case{121, 100, second},
                          Case{130, 100, second}, Case{131, 100, nullptr}, Case{100, 111, nullptr}}) {
        EXPECT_EQ(MatchTouchMapList(c.x, c.y, pad_), c.hit) << c.x << "," << c.y;
    }
    // Near the left edge the rectangle starts at column 0.
    GuiTouchMapEntry edge{5, 5, 20, 20, 1, 0, &a_};
    EXPECT_EQ(MatchCoordinateMap(0, 0, &edge), 1);

    EXPECT_EQ(Printed([&] { EXPECT_EQ(AddTouchMap(790, 240, 40, 20, 1, &a_, pad_), nullptr); }), "AddTouchMap Err0!\n");
    EXPECT_NE(AddTouchMap(790, 240, 20, 20, 1, &a_, pad_), nullptr);
    Printed([&] { EXPECT_EQ(AddTouchMap(10, 10, 2, 2, 1, nullptr, pad_), nullptr); });
    EXPECT_EQ(pad_->bMapCount, 3);
    EXPECT_EQ(DelTouchMap(second, pad_), 0);
    EXPECT_EQ(DelTouchMap(second, pad_), 1);
    EXPECT_EQ(DelTouchMapList(pad_), 0);
    EXPECT_EQ(pad_->bMapCount, 0);
    EXPECT_EQ(pad_->pMap, nullptr);
}

TEST_F(TouchMapTest, ButtonAndMenuEntries)
{
    GuiButton button{};
    button.wX = 100;
    button.wY = 200;
    button.wWidth = 80;
    button.wHeight = 40;
    GuiTouchMapEntry* e = AddTouchMap_ButtonEx(&button, kTouchResetId, pad_);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->wCenterX, 140);
    EXPECT_EQ(e->wCenterY, 220);
    EXPECT_EQ(e->wId, kTouchResetId);
    EXPECT_EQ(e->pObject, &button);
    EXPECT_EQ(Printed([&] { EXPECT_EQ(AddTouchMap_Button(nullptr, pad_), nullptr); }), "AddTouchMap_Button Err0!\n");
    DelTouchMapList(pad_);

    int items[10] = {};
    GuiMenu menu{};
    menu.bVisibleRows = 5;
    menu.wItemWidth = 200;
    menu.wItemHeight = 30;
    menu.bSpacing = 2;
    menu.wX = 10;
    menu.wY = 50;
    for (int& item : items) {
        ASSERT_TRUE(NodeChainAppend(menu.pItemList, &item));
    }
    struct Case {
        uint8_t count;
        uint8_t entries;
    };
    for (const Case& c : {Case{3, 3}, Case{10, 5}}) {
        menu.bItemCount = c.count;
        AddTouchMap_Menu(&menu, pad_);
        EXPECT_EQ(pad_->bMapCount, c.entries);
        // Row i names the i-th item from the list's start.
        EXPECT_EQ(MatchTouchMapList(15, 50 + 32 * 2 + 5, pad_)->pObject, &items[2]);
        DelTouchMapList(pad_);
    }
    AddTouchMap_MenuEx(&menu, 100, 10, 0, pad_);
    EXPECT_EQ(MatchTouchMapList(15, 50 + 10 * 4 + 1, pad_)->pObject, &items[4]);
    EXPECT_EQ(menu.wItemHeight, 30);
    DelTouchMapList(pad_);
    while (menu.pItemList != nullptr) {
        NodeChainUnlink(menu.pItemList, menu.pItemList);
    }
}

TEST_F(TouchMapTest, RingKeepsAnUnreadReleaseFirst)
{
    // Full with a release at the read position: a new down takes the other slot.
    Post(kTouchUp, &a_);
    Post(kTouchDown, &b_);
    EXPECT_EQ(Printed([&] { Post(kTouchDown, &c_); }), "Buff full\n");
    GuiTouchMsg m{};
    ReadEventMsg(&m);
    EXPECT_EQ(m.pObject, &a_);
    ReadEventMsg(&m);
    EXPECT_EQ(m.pObject, &c_);
    m = GuiTouchMsg{};
    ReadEventMsg(&m);
    EXPECT_EQ(m.pObject, nullptr);

    // Full again: a new release is dropped and the old release stays first.
    Post(kTouchUp, &a_);
    Post(kTouchDown, &b_);
    Printed([&] { Post(kTouchUp, &c_); });
    ReadEventMsg(&m);
    EXPECT_EQ(m.pObject, &a_);
    m = GuiTouchMsg{};
    ReadEventMsg(&m);
    EXPECT_EQ(m.pObject, nullptr);

    // Full with a down at the read position: both are dropped.
    Post(kTouchDown, &a_);
    Post(kTouchUp, &b_);
    Printed([&] { Post(kTouchDown, &c_); });
    ReadEventMsg(&m);
    EXPECT_EQ(m.pObject, &c_);
}

TEST_F(TouchMapTest, ClearMsgKeepsOnlyAReleaseAtTheHead)
{
    struct Case {
        uint16_t head;
        bool kept;
    };
    for (const Case& c : {Case{kTouchUp, true}, Case{kTouchDown, false}}) {
        ClearEventMsg();
        Post(c.head, &a_);
        Post(kTouchDown, &b_);
        ClearMsg();
        GuiTouchMsg m{};
        ReadEventMsg(&m);
        EXPECT_EQ(m.pObject, c.kept ? &a_ : nullptr);
        m = GuiTouchMsg{};
        ReadEventMsg(&m);
        EXPECT_EQ(m.pObject, nullptr);
    }
}

TEST_F(TouchMapTest, HeldTouchRepeatsUntilItsRelease)
{
    Post(kTouchDown, &a_, 7);
    GuiTouchMsg m = Take(pad_);
    EXPECT_EQ(m.wState, kTouchDown);
    EXPECT_EQ(GetTouchRepeat(), 0);
    struct Step {
        int advanceMs;
        bool repeat;
    };
    for (const Step& s : {Step{199, false}, Step{1, true}, Step{150, false}, Step{50, true}, Step{50, false}}) {
        FakeClock::AdvanceMs(s.advanceMs);
        m = Take(pad_);
        EXPECT_EQ(m.pObject != nullptr, s.repeat);
        if (s.repeat) {
            EXPECT_EQ(m.wState, kTouchDown);
            EXPECT_EQ(m.wId, 7);
            EXPECT_EQ(GetTouchRepeat(), 1);
        }
    }
    Post(kTouchUp, &a_);
    EXPECT_EQ(Take(pad_).wState, kTouchUp);
    EXPECT_EQ(GetTouchRepeat(), 0);
    FakeClock::AdvanceMs(1000);
    EXPECT_EQ(Take(pad_).pObject, nullptr);

    Post(kTouchDown, &a_, kTouchResetId);
    EXPECT_EQ(GetTouchResetFlag(), 1);
    Post(kTouchDown, &a_, 1);
    EXPECT_EQ(GetTouchResetFlag(), 0);
}

// Clearing the map also clears the ring, so no message names an object whose entry is gone.
TEST_F(TouchMapTest, ClearingTheMapDropsItsMessages)
{
    AddTouchMap(100, 100, 40, 40, kTouchKindButton, &a_, pad_);
    GuiTouchMapEntry* other = AddTouchMap(300, 100, 40, 40, kTouchKindButton, &b_, pad_);
    Post(kTouchDown, &a_);
    EXPECT_EQ(DelTouchMapList(pad_), 0);
    EXPECT_EQ(Take(pad_).pObject, nullptr);

    AddTouchMap(100, 100, 40, 40, kTouchKindButton, &a_, pad_);
    other = AddTouchMap(300, 100, 40, 40, kTouchKindButton, &b_, pad_);
    Post(kTouchDown, &b_);
    EXPECT_EQ(DelTouchMap(other, pad_), 0);
    EXPECT_EQ(Take(pad_).pObject, nullptr);

    // A touch held on an entry's object when the entry goes (its release dropped with
    // the ring, or not come yet) repeats no more: the object may be freed next.
    other = AddTouchMap(300, 100, 40, 40, kTouchKindButton, &b_, pad_);
    Post(kTouchDown, &b_);
    EXPECT_EQ(Take(pad_).pObject, &b_);
    EXPECT_EQ(DelTouchMap(other, pad_), 0);
    FakeClock::AdvanceMs(1000);
    EXPECT_EQ(Take(pad_).pObject, nullptr);
}

// A screen builds its touch places again while a finger is down: the messages not
// yet read and the held touch go on with the new entry at their entry's place.
int newA = 0;
int newB = 0;
void RegisterNewPlaces()
{
    GuiTouchpad* pad = GetTouchpadObject(kTouchpadPath);
    AddTouchMap(100, 100, 40, 40, kTouchKindMenuRow, &newA, pad);
    AddTouchMap(300, 100, 40, 40, kTouchKindButton, &newB, pad);   // another kind at b_'s place
}

TEST_F(TouchMapTest, RebuiltMapKeepsATouchUnderWayAtItsPlace)
{
    struct Case {
        const char* name;
        bool downTaken;            // the down was read before the rebuild (the touch is held)
        std::vector<GuiTouchMsg> expect;
    };
    const Case cases[] = {
        {"down and up unread", false,
         {{kTouchDown, kTouchKindMenuRow, 0, &newA}, {kTouchUp, kTouchKindMenuRow, 0, &newA}}},
        {"down read, up unread", true, {{kTouchUp, kTouchKindMenuRow, 0, &newA}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(DelTouchMapList(pad_), 0);
        AddTouchMap(100, 100, 40, 40, kTouchKindMenuRow, &a_, pad_);
        const GuiTouchMsg down{kTouchDown, kTouchKindMenuRow, 0, &a_};
        const GuiTouchMsg up{kTouchUp, kTouchKindMenuRow, 0, &a_};
        WriteEventMsg(&down);
        if (c.downTaken) {
            EXPECT_EQ(Take(pad_).pObject, &a_);
        }
        WriteEventMsg(&up);
        ASSERT_EQ(RebuildTouchMap(pad_, RegisterNewPlaces), 0);
        for (const GuiTouchMsg& e : c.expect) {
            const GuiTouchMsg m = Take(pad_);
            EXPECT_EQ(m.wState, e.wState);
            EXPECT_EQ(m.wKind, e.wKind);
            EXPECT_EQ(m.pObject, e.pObject);
        }
        EXPECT_EQ(Take(pad_).pObject, nullptr);
        // Only the new places are left.
        EXPECT_EQ(MatchTouchMapList(100, 100, pad_)->pObject, &newA);
        EXPECT_EQ(pad_->bMapCount, 2);
    }

    // A held touch repeats on the new entry.
    ASSERT_EQ(DelTouchMapList(pad_), 0);
    AddTouchMap(100, 100, 40, 40, kTouchKindMenuRow, &a_, pad_);
    const GuiTouchMsg rowDown{kTouchDown, kTouchKindMenuRow, 0, &a_};
    WriteEventMsg(&rowDown);
    EXPECT_EQ(Take(pad_).pObject, &a_);
    ASSERT_EQ(RebuildTouchMap(pad_, RegisterNewPlaces), 0);
    FakeClock::AdvanceMs(kTouchRepeatMs);
    GuiTouchMsg m = Take(pad_);
    EXPECT_EQ(m.wState, kTouchDown);
    EXPECT_EQ(m.pObject, &newA);

    // A touch whose place has no new entry of its kind is dropped, held or unread.
    ASSERT_EQ(DelTouchMapList(pad_), 0);
    AddTouchMap(300, 100, 40, 40, kTouchKindMenuRow, &b_, pad_);
    AddTouchMap(500, 100, 40, 40, kTouchKindButton, &c_, pad_);
    const GuiTouchMsg onB{kTouchDown, kTouchKindMenuRow, 0, &b_};
    WriteEventMsg(&onB);
    EXPECT_EQ(Take(pad_).pObject, &b_);
    Post(kTouchUp, &c_);
    ASSERT_EQ(RebuildTouchMap(pad_, RegisterNewPlaces), 0);
    EXPECT_EQ(Take(pad_).pObject, nullptr);
    FakeClock::AdvanceMs(1000);
    EXPECT_EQ(Take(pad_).pObject, nullptr);
    EXPECT_EQ(RebuildTouchMap(pad_, nullptr), 1);
    EXPECT_EQ(RebuildTouchMap(nullptr, RegisterNewPlaces), 1);
}

// The reader thread on the board's touch panel.
class TouchReaderTest : public TouchMapTest {
protected:
    void SetUp() override
    {
        TouchMapTest::SetUp();
        ASSERT_EQ(pthread_create(&thread_, nullptr, thread_routine_touch, pad_), 0);
        started_ = true;
        ASSERT_TRUE(Touch()->WaitDrained());
    }
    void TearDown() override
    {
        // The resource release stops the reader.
        EXPECT_EQ(ReleaseTouchpadResource(), 0);
        if (started_) {
            void* result = nullptr;
            EXPECT_EQ(pthread_join(thread_, &result), 0);
            EXPECT_EQ(result, PTHREAD_CANCELED);
        }
        ASSERT_EQ(InitializeTouchPadResource(), 0);  // the base teardown releases it again
        TouchMapTest::TearDown();
    }
    toolkit::FakeTouch* Touch() { return board_.touch; }

    pthread_t thread_{};
    bool started_ = false;
};

TEST_F(TouchReaderTest, TapOnAButtonPostsDownThenUp)
{
    AddTouchMap(400, 240, 100, 50, kTouchKindButton, &a_, pad_);
    QueueDown(Touch(), 420, 250);
    QueueUp(Touch());
    ASSERT_TRUE(Touch()->WaitDrained());
    GuiTouchMsg m = Take(pad_);
    EXPECT_EQ(m.wState, kTouchDown);
    EXPECT_EQ(m.wKind, kTouchKindButton);
    EXPECT_EQ(m.pObject, &a_);
    m = Take(pad_);
    EXPECT_EQ(m.wState, kTouchUp);
    EXPECT_EQ(m.pObject, &a_);
}

TEST_F(TouchReaderTest, TouchOutsideTheMapPostsNothing)
{
    AddTouchMap(400, 240, 100, 50, kTouchKindButton, &a_, pad_);
    QueueDown(Touch(), 10, 10);
    QueueUp(Touch());
    // A stray event before a packet is overwritten by the packet's key event.
    Touch()->Queue({Event(3, 0, 5)});
    QueueDown(Touch(), 400, 240);
    ASSERT_TRUE(Touch()->WaitDrained());
    GuiTouchMsg m = Take(pad_);
    EXPECT_EQ(m.wState, kTouchDown);
    EXPECT_EQ(Take(pad_).pObject, nullptr);
}

TEST_F(TouchReaderTest, GateAndStalePackets)
{
    AddTouchMap(400, 240, 100, 50, kTouchKindButton, &a_, pad_);
    touch_thread_lock();
    QueueDown(Touch(), 400, 240);
    ASSERT_TRUE(Touch()->WaitDrained());
    EXPECT_EQ(Take(pad_).pObject, nullptr);
    touch_thread_unlock();

    std::string out = Printed([&] {
        Touch()->Queue({Event(1, 330, 1)});
        ASSERT_TRUE(Touch()->WaitDrained());
        FakeClock::AdvanceMs(801);
        Touch()->Queue({Event(3, 0, 400), Event(3, 1, 240), Event(0, 0, 0)});
        ASSERT_TRUE(Touch()->WaitDrained());
    });
    EXPECT_NE(out.find("Err, start clear the read data"), std::string::npos);
    EXPECT_EQ(Take(pad_).pObject, nullptr);

    QueueDown(Touch(), 400, 240);
    ASSERT_TRUE(Touch()->WaitDrained());
    EXPECT_EQ(Take(pad_).pObject, &a_);
}

// Screens rebuild their maps while the reader keeps hit-testing: every hit must see a
// whole entry (the sanitizer build reports any freed one).
TEST_F(TouchReaderTest, MapChangesWhileTheReaderRuns)
{
    for (int i = 0; i < 6; ++i) {
        QueueDown(Touch(), 400, 240);
        QueueUp(Touch());
    }
    std::vector<std::unique_ptr<int>> objects;
    bool drained = false;
    while (!drained) {
        objects.push_back(std::make_unique<int>(0));
        AddTouchMap(400, 240, 100, 50, kTouchKindButton, objects.back().get(), pad_);
        Take(pad_);
        DelTouchMapList(pad_);
        std::lock_guard<std::mutex> lock(Touch()->mtx);
        drained = Touch()->records.empty() && Touch()->waiting;
    }
    EXPECT_EQ(Take(pad_).pObject, nullptr);
}

TEST(TouchReaderStart, NoDeviceEndsTheThread)
{
    GuiTouchpad none{};
    none.iDevFd = -1;
    std::string out = Printed([&] { EXPECT_EQ(thread_routine_touch(&none), nullptr); });
    EXPECT_EQ(out, "wrong parameter in GetTouchpadEvent\n");
}

}  // namespace
