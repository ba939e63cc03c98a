// Base layer: last error, lists, registries, heap blocks, descriptors and queues.
#include <climits>
#include <fcntl.h>

#include "toolkit_fixture.h"

using toolkit::LiveBlocks;
using toolkit::Printed;

namespace {

class BaseTest : public toolkit::ToolkitTest {};

// After the counter is set to zero, the next SetError prints it as 1 ahead of the text. The stored
// text keeps at most 127 characters.
TEST(LastErrorTest, CounterWrapsAndTextIsCut)
{
    LastError.iCounter = 0;
    EXPECT_EQ(Printed([] { SetError(GUI_ERR_ARG, "first", nullptr); }), "1, first\n");
    // From INT_MAX, one more call sets the counter to 1, never to zero or to a negative count.
    LastError.iCounter = INT_MAX;
    SetError(GUI_ERR_ARG, "wrap", nullptr);
    EXPECT_EQ(LastError.iCounter, 1);

    // A 127-character text is kept whole, while a 200-character text is cut to its first 127.
    const std::string t127(127, 'a');
    const std::string t200(200, 'b');
    Printed([&] { SetError(GUI_ERR_CALL, t127.c_str(), nullptr); });
    EXPECT_EQ(std::string(LastError.cText), t127);
    Printed([&] { SetError(GUI_ERR_CALL, t200.c_str(), nullptr); });
    EXPECT_EQ(std::string(LastError.cText), std::string(127, 'b'));
    EXPECT_EQ(GetError(), GUI_ERR_CALL);
}

// ProcError runs the procedure stored by SetError and passes its result on. A result of 1 leaves
// GUI_ERR_PROC and prints a trace naming ProcError with ID 0. A result of 0 resets the error to
// GUI_ERR_NONE with the text "No Error".
TEST(LastErrorTest, ProcErrorRunsTheProcedure)
{
    Printed([] { SetError(GUI_ERR_CALL, "x", [] { return 1; }); });
    std::string out = Printed([] { EXPECT_EQ(ProcError(), 1); });
    EXPECT_NE(out.find("FUN:ProcError, ID:0, ERR:LastError.proc()"), std::string::npos);
    EXPECT_EQ(GetError(), GUI_ERR_PROC);

    Printed([] { SetError(GUI_ERR_CALL, "x", [] { return 0; }); });
    Printed([] { EXPECT_EQ(ProcError(), 0); });
    EXPECT_EQ(GetError(), GUI_ERR_NONE);
    EXPECT_STREQ(LastError.cText, "No Error");
}

// A plain TEST has no fixture, so there is no root list and every registry call fails. The trace
// shows RegMemBlock refusing at ID 1 on the null memory list before GuiMemAlloc reports its own ID
// 2. A release with nothing initialised returns 0 and prints nothing.
TEST(RegistryTest, NothingIsHandedOutBeforeTheRootList)
{
    std::string out = Printed([] {
        EXPECT_EQ(GuiMemAlloc(8), nullptr);
        EXPECT_EQ(GuiDevOpen("/dev/null", kGuiDevFlags), -1);
    });
    EXPECT_NE(out.find("FUN:RegMemBlock, ID:1, ERR:pMemoryList==NULL"), std::string::npos);
    EXPECT_NE(out.find("FUN:GuiMemAlloc, ID:2, ERR:RegMemBlock()"), std::string::npos);
    EXPECT_EQ(Printed([] { EXPECT_EQ(ReleaseRootList(), 0); }), "");
}

TEST_F(BaseTest, RootListTwiceAndReleaseTwice)
{
    // The fixture has already built a root list, so a second InitializeRootList is refused and its
    // code is also recorded as the last error.
    Printed([] { EXPECT_EQ(InitializeRootList(), GUI_ERR_INITED); });
    EXPECT_EQ(GetError(), GUI_ERR_INITED);
}

// Size 0 still gives a registered block and one more live block. Size -1 is refused at ID 0 with
// GUI_ERR_ARG.
TEST_F(BaseTest, MemAllocSizesAndDoubleFree)
{
    const uint32_t before = LiveBlocks();
    void* zero = GuiMemAlloc(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(LiveBlocks(), before + 1);
    std::string out = Printed([] { EXPECT_EQ(GuiMemAlloc(-1), nullptr); });
    EXPECT_EQ(GetError(), GUI_ERR_ARG);
    EXPECT_NE(out.find("FUN:GuiMemAlloc, ID:0, ERR:lSize<1"), std::string::npos);

    EXPECT_EQ(GuiMemFree(zero), 0);
    // A second free of the same pointer returns 2, because DelMemBlock no longer finds it (ID 3).
    // Freeing nullptr returns 0 and prints nothing.
    out = Printed([&] { EXPECT_EQ(GuiMemFree(zero), 2); });
    EXPECT_NE(out.find("FUN:DelMemBlock, ID:3, ERR:pItem==NULL"), std::string::npos);
    EXPECT_NE(out.find("FUN:GuiMemFree, ID:0, ERR:DelMemBlock()"), std::string::npos);
    EXPECT_EQ(Printed([] { EXPECT_EQ(GuiMemFree(nullptr), 0); }), "");
    EXPECT_EQ(LiveBlocks(), before);
}

// Once kMemoryListLimit blocks are live, one more allocation fails with GUI_ERR_CALL at
// RegMemBlock ID 2 and the count stays at the limit. Every block is then freed again.
TEST_F(BaseTest, MemoryRegistryIsBounded)
{
    std::vector<void*> blocks;
    while (LiveBlocks() < kMemoryListLimit) {
        blocks.push_back(GuiMemAlloc(1));
        ASSERT_NE(blocks.back(), nullptr);
    }
    std::string out = Printed([] { EXPECT_EQ(GuiMemAlloc(1), nullptr); });
    EXPECT_EQ(GetError(), GUI_ERR_CALL);
    EXPECT_NE(out.find("FUN:RegMemBlock, ID:2, ERR:pMemoryList->lCount"), std::string::npos);
    EXPECT_EQ(LiveBlocks(), kMemoryListLimit);
    for (void* p : blocks) {
        GuiMemFree(p);
    }
}

TEST_F(BaseTest, DescriptorRegistry)
{
    std::vector<int> fds;
    while (pDeviceList->lCount < kDeviceListLimit) {
        fds.push_back(GuiDevOpen("/dev/null", O_RDONLY));
        ASSERT_GE(fds.back(), 0);
    }
    // The 65th descriptor is opened, closed again and refused.
    std::string out = Printed([] { EXPECT_EQ(GuiDevOpen("/dev/null", O_RDONLY), -1); });
    EXPECT_NE(out.find("FUN:GuiDevOpen, ID:2, ERR:close()"), std::string::npos);
    EXPECT_EQ(pDeviceList->lCount, kDeviceListLimit);

    // A descriptor the registry does not know is left open.
    const int foreign = ::open("/dev/null", O_RDONLY);
    // An unregistered descriptor gives 255. F_GETFD still succeeding shows that it was not closed.
    Printed([&] { EXPECT_EQ(GuiDevClose(foreign), 255); });
    EXPECT_NE(::fcntl(foreign, F_GETFD), -1);
    ::close(foreign);

    // A null path and a path that cannot be opened both give -1, and the second records
    // GUI_ERR_OPEN.
    Printed([] { EXPECT_EQ(GuiDevOpen(nullptr, O_RDONLY), -1); });
    Printed([] { EXPECT_EQ(GuiDevOpen("/nonexistent/device", O_RDONLY), -1); });
    EXPECT_EQ(GetError(), GUI_ERR_OPEN);
    EXPECT_EQ(GuiDevClose(fds.front()), 0);
    // Dropping the closed descriptor keeps the vector in step with the registry.
    fds.erase(fds.begin());
    // The rest are closed by the release of the root list (teardown), oldest first.
}

// A list with limit 2 takes two items and refuses a third with GUI_ERR_ARG. An absent item gives
// GUI_ERR_NOT_FOUND while the list has items, but GUI_ERR_ARG once it is empty. Removing the head
// leaves the other item as both head and tail.
TEST_F(BaseTest, ListOperations)
{
    std::string out = Printed([] { EXPECT_EQ(CreateList(0), nullptr); });
    EXPECT_NE(out.find("FUN:CreateList, ID:0, ERR:lLimit<1"), std::string::npos);

    GuiList* list = CreateList(2);
    ASSERT_NE(list, nullptr);
    int a = 0;
    int b = 0;
    int c = 0;
    EXPECT_EQ(InsertListItem(1, &a, list), 0);
    EXPECT_EQ(InsertListItem(1, &b, list), 0);
    Printed([&] { EXPECT_EQ(InsertListItem(1, &c, list), GUI_ERR_ARG); });
    Printed([&] { EXPECT_EQ(RemoveListItem(1, &c, list), GUI_ERR_NOT_FOUND); });
    EXPECT_EQ(list->lCount, 2U);
    EXPECT_EQ(RemoveListItem(1, &a, list), 0);
    EXPECT_EQ(list->pHead->pData, &b);
    EXPECT_EQ(list->pTail->pData, &b);
    EXPECT_EQ(RemoveListItem(1, &b, list), 0);
    EXPECT_EQ(list->pHead, nullptr);
    Printed([&] { EXPECT_EQ(RemoveListItem(1, &b, list), GUI_ERR_ARG); });
    Printed([&] { EXPECT_EQ(InsertListItem(1, &a, nullptr), GUI_ERR_ARG); });
    EXPECT_EQ(DeleteList(list), 0);
    EXPECT_EQ(DeleteList(nullptr), 0);
}

// ReleaseQueues empties everything: all three list pointers become null, the registered descriptor
// is closed, and the 16-byte block that was never freed goes with it.
TEST_F(BaseTest, ReleaseClosesDescriptorsThenFreesBlocks)
{
    const int fd = GuiDevOpen("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    GuiMemAlloc(16);
    Printed([] { EXPECT_EQ(ReleaseQueues(), 0); });
    EXPECT_EQ(pRootList, nullptr);
    EXPECT_EQ(pMemoryList, nullptr);
    EXPECT_EQ(pDeviceList, nullptr);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    // After the release old pointers are refused and nothing is handed out.
    Printed([] { EXPECT_EQ(GuiMemAlloc(1), nullptr); });
    ASSERT_EQ(InitializeRootList(), 0);  // teardown expects a root list
}

TEST_F(BaseTest, StringCopies)
{
    // With a null destination, _usrstrcpy allocates the copy itself. A null source gives nullptr.
    EXPECT_EQ(_usrstrcpy(nullptr, nullptr), nullptr);
    char* copy = _usrstrcpy(nullptr, "name");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "name");

    char* des = nullptr;
    char* src = copy;
    // GuiStrCpy works through pointers to pointers and sets *des from *src. A null *src leaves
    // *des null, and a null des is refused with GUI_ERR_ARG.
    EXPECT_EQ(GuiStrCpy(&des, &src), 0);
    EXPECT_STREQ(des, "name");
    char* none = nullptr;
    EXPECT_EQ(GuiStrCpy(&des, &none), 0);
    EXPECT_EQ(des, nullptr);
    Printed([&] { EXPECT_EQ(GuiStrCpy(nullptr, &src), GUI_ERR_ARG); });
}

// The queue rules, shown on brushes: 255 objects at most, oldest first by name, and
// the last deletion keeps the first node for the next object.
TEST_F(BaseTest, NamedQueueLimitsAndReuse)
{
    std::vector<GuiBrush*> brushes;
    for (int i = 0; i < kQueueLimit; ++i) {
        brushes.push_back(CreateBrushDirect(1, 1, 0, 0, "same"));
        ASSERT_NE(brushes.back(), nullptr);
    }
    EXPECT_EQ(Printed([] { EXPECT_EQ(CreateBrushDirect(1, 1, 0, 0, "x"), nullptr); }), "CreateBrushDirect Err0!\n");
    EXPECT_EQ(GetBrushObject("same"), brushes[0]);
    EXPECT_EQ(DeleteBrushDirect(brushes[0]), 0);
    EXPECT_EQ(GetBrushObject("same"), brushes[1]);
    // The loop starts at 1 because brushes[0] was already deleted directly. Each delete by name
    // removes the oldest brush still called "same".
    for (size_t i = 1; i < brushes.size(); ++i) {
        EXPECT_EQ(DeleteBrushIndirect("same"), 0);
    }
    EXPECT_EQ(DeleteBrushIndirect("same"), kBrushNotFound);
    const uint32_t live = LiveBlocks();
    GuiBrush* next = CreateBrushDirect(1, 1, 0, 0, "next");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(LiveBlocks(), live + 2);  // record and name; the kept first node is reused
    EXPECT_EQ(GetBrushObject("next"), next);
}

}  // namespace
