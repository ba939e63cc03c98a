// The record screens: the viewer's paging and values, the erase page's range, the
// splice place entry and the Data Storage page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "gui/guimenu.h"
#include "platform/platio.h"
#include "screens/workbench/frmstor_clear.h"
#include "screens/workbench/frmstor_display.h"
#include "screens/workbench/frmstor_edit.h"
#include "screens/workbench/frmstorage.h"
#include "screens/workbench/recordscreens.h"
#include "storage_fixture.h"

#include "screens/heater/frminfo_text_edit.h"

namespace screentest {
namespace {

using coretest::TextOf;

// The high byte marks a first press or an auto-repeat, and the key code is ORed into the low byte.
constexpr uint16_t kWordDown = 0x100;
constexpr uint16_t kWordRepeat = 0x300;

// ---------------------------------------------------------------- viewer

// Holding LEFT from record 250: the press, then auto-repeats.
TEST(RecordPaging, HeldKeyStepsFasterAndStopsAtTheEnds)
{
    // The first ten results step by 1 (249 to 240), the next eleven by 10 (230 to 140), then by
    // 100. 40 - 100 stops at 1, and only the next step, starting at that end, wraps to 250.
    uint16_t index = 250;
    uint8_t count = 0;
    std::vector<int> shown;
    auto step = [&](uint16_t word) {
        count = HoldCountAfterKey(count, word);
        index = PageRecordIndex(index, 250, HeldStep(count), true);
        shown.push_back(index);
    };
    step(kWordDown | KEY_LEFT);
    for (int i = 0; i < 22; ++i) {
        step(kWordRepeat | KEY_LEFT);
    }
    const std::vector<int> expected = {249, 248, 247, 246, 245, 244, 243, 242, 241, 240, 230, 220,
                                       210, 200, 190, 180, 170, 160, 150, 140, 40,  1,   250};
    EXPECT_EQ(shown, expected);
}

TEST(RecordPaging, EndsWrapOnlyFromTheEnd)
{
    struct Case {
        uint16_t index;
        uint32_t total;
        int32_t step;
        bool older;
        uint16_t expected;
    };
    // older lowers the index. A step past an end stops on that end ({3,5,10,true} gives 1), and
    // only a step that starts on an end wraps to the other one ({1,5,1,true} gives 5,
    // {9,9,100,false} gives 1). With a total of 1 it stays at 1.
    const Case cases[] = {
        {1, 1, 1, true, 1},     {1, 1, 1, false, 1},     {1, 5, 1, true, 5},   {5, 5, 1, false, 1},
        {3, 5, 10, false, 5},   {3, 5, 10, true, 1},     {4, 9, 3, false, 7},  {9, 9, 100, false, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PageRecordIndex(c.index, c.total, c.step, c.older), c.expected)
            << c.index << "/" << c.total << " step " << c.step << (c.older ? " older" : " newer");
    }
}

TEST_F(ScreenTest, RecordValuesOfTheViewerRows)
{
    struct Case {
        int row;
        void (*set)(APPRECORD&);
        const char* shown;
    };
    // Rows count from 1 in the order of the record text. Row 11 shows the gap position minus 50
    // (50 gives 0), row 13 shows values above a byte, and an invalid kind pair shows a single
    // space, where the export text leaves the line empty.
    const Case cases[] = {
        {1, [](APPRECORD& r) { r.dwSpliceTime = 2024 | (5u << 12) | (17u << 16) | (9u << 21) | (5u << 26); },
         "2024-05-17 09:05"},
        {2, [](APPRECORD& r) { std::memcpy(r.ModeName, "SM-STAND", 8); }, "SM-STAND"},
        {3, [](APPRECORD& r) { r.bLossValue = 127; }, "X.XX"},
        {3, [](APPRECORD& r) { r.bLossValue = 0; }, "0.00"},
        {3, [](APPRECORD& r) { r.bLossValue = 7; }, "0.07"},
        {4, [](APPRECORD& r) { r.bCoreAngle = 12; }, "1.2"},
        {11, [](APPRECORD& r) { r.bKerfOff = 0; }, "-50"},
        {11, [](APPRECORD& r) { r.bKerfOff = 50; }, "0"},
        {11, [](APPRECORD& r) { r.bKerfOff = 100; }, "50"},
        {13, [](APPRECORD& r) { r.bKerfOverlap = 300; }, "300"},
        {17, [](APPRECORD& r) { r.arcFuse.wTimeCount = 2000; }, "2000"},
        {20, [](APPRECORD& r) { std::memset(r.bSplicePlace, 'Q', 16); }, "QQQQQQQQQQQQQQQQ"},
        {21, [](APPRECORD& r) { std::memcpy(r.szLongitude, "114.05", 6); }, "114.05"},
        {23, [](APPRECORD& r) { r.bKindValid = 1; r.bLeftFiberKind = 2; r.bRightFiberKind = 4; }, "G652--G657"},
        {23, [](APPRECORD& r) { r.bKindValid = 0; r.bLeftFiberKind = 1; }, " "},
    };
    for (const Case& c : cases) {
        // Each case starts from a zeroed record, and its string is freed before the next.
        APPRECORD r{};
        c.set(r);
        GuiString* value = MakeRecordValue(r, c.row);
        EXPECT_EQ(TextOf(value), c.shown) << "row " << c.row;
        DeleteStringDirect(value);
    }
}

class ViewerTest : public StorageTest {
protected:
    // Builds the viewer, runs the keys (the last one leaves) and reports the touch
    // areas it had when it left: 5, or 6 with the X/Y area of a record with pictures.
    int AreasAfter(std::initializer_list<uint8_t> keys, int* result = nullptr)
    {
        // Parent and next window are set each call, so each run starts the viewer afresh on the
        // newest record.
        GuiWindow* w = frmStorDisplay;
        WND_ACTIVE = w;
        w->pParentWnd = frmStorage;
        w->pNextWnd = nullptr;
        int areas = -1;
        Keys(keys);
        Quiet([&] {
            w->Initialize();
            // A refused viewer skips Paint and Process, leaving areas at -1.
            if (w->bInitFlag == 0) {
                return;
            }
            w->Paint();
            const int r = w->Process();
            if (result != nullptr) {
                *result = r;
            }
            // Read before Release, while the viewer's map is still in place.
            areas = ScreenTouchpad()->bMapCount;
            w->Release();
        });
        DropKeys();
        return areas;
    }
};

// Records 1 and 3 have pictures, record 2 has none; the newest is shown first.
TEST_F(ViewerTest, PagingFollowsThePicturesOfEachRecord)
{
    Append(Tagged(1), true);
    Append(Tagged(2), false);
    Append(Tagged(3), true);
    struct Case {
        std::initializer_list<uint8_t> keys;
        int areas;
    };
    // From the newest record, RIGHT wraps to the oldest. The last case wraps from record 1 back to
    // 3 with the fourth LEFT.
    const Case cases[] = {
        {{KEY_RESET}, 6},                              // record 3
        {{KEY_LEFT, KEY_RESET}, 5},                    // record 2
        {{KEY_LEFT, KEY_LEFT, KEY_RESET}, 6},          // record 1
        {{KEY_RIGHT, KEY_RESET}, 6},                   // newest to oldest
        {{KEY_LEFT, KEY_XY, KEY_XY, KEY_RESET}, 5},    // X/Y does nothing without pictures
        {{KEY_XY, KEY_DOWN, KEY_UP, KEY_RESET}, 6},
        {{KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_RESET}, 5},   // 2, 1, 3, 2
    };
    for (const Case& c : cases) {
        int result = 0;
        EXPECT_EQ(AreasAfter(c.keys, &result), c.areas) << "keys " << c.keys.size();
        EXPECT_EQ(result, WINDOW_WORKBENCH);
    }
    int result = 0;
    // CANCEL leaves forward to the Data Storage page, not to the workbench.
    AreasAfter({KEY_CANCEL}, &result);
    EXPECT_EQ(result, WINDOW_FORWARD);
    EXPECT_EQ(frmStorDisplay->pNextWnd, frmStorage);
}

TEST_F(ViewerTest, RefusedWithoutRecords)
{
    EXPECT_EQ(AreasAfter({KEY_RESET}), -1);
    EXPECT_EQ(frmStorDisplay->bInitFlag, 0);
    // The erase page also refuses to run without records and goes back.
    EXPECT_EQ(Run(frmStorClear, frmStorage), WINDOW_BACK);
}

// ---------------------------------------------------------------- erase page

TEST(RecordRange, ArrowsStopAtTheLimits)
{
    // Each bound stops at its limit instead of passing it. For example, 9990 raised by 100 against
    // 10000 gives 10000, and Start can rise no higher than an End of 5.
    EXPECT_EQ(RaiseStartIndex(5, 5, 1), 5);
    EXPECT_EQ(LowerEndIndex(5, 5, 1), 5);
    EXPECT_EQ(LowerStartIndex(1, 1), 1);
    EXPECT_EQ(RaiseEndIndex(37, 37, 1), 37);
    EXPECT_EQ(LowerStartIndex(50, 100), 1);
    EXPECT_EQ(LowerEndIndex(3, 60, 100), 3);
    EXPECT_EQ(RaiseEndIndex(9990, 10000, 100), 10000);

    // A finger held on the raise arrow of Start, 500 records, End 500.
    uint16_t start = 1;
    uint8_t count = 0;
    std::vector<int> shown;
    for (int press = 0; press < 25; ++press) {
        count = HoldCountAfterPress(count);
        start = RaiseStartIndex(start, 500, HeldStep(count));
        shown.push_back(start);
    }
    // Nine single steps reach 10, ten steps of 10 reach 110, and steps of 100 follow. 410 + 100
    // stops at End 500 and stays there.
    const std::vector<int> expected = {2,   3,   4,   5,   6,   7,   8,   9,   10,  20,  30,  40, 50,
                                       60,  70,  80,  90,  100, 110, 210, 310, 410, 500, 500, 500};
    EXPECT_EQ(shown, expected);
}

TEST(RecordRange, ServiceSequenceNeedsEveryKeyInTurn)
{
    ServiceKeySequence keys;
    const uint8_t sequence[] = {KEY_ARC, KEY_ARC, KEY_XY, KEY_XY, KEY_ARC, KEY_SET};
    // Every key but the last returns false.
    for (size_t i = 0; i + 1 < std::size(sequence); ++i) {
        EXPECT_FALSE(keys.Feed(sequence[i]));
    }
    EXPECT_TRUE(keys.Feed(KEY_SET));
    // An UP in the middle breaks the sequence, so this closing SET does not complete it.
    for (uint8_t key : {KEY_ARC, KEY_ARC, KEY_XY, KEY_UP, KEY_XY, KEY_ARC, KEY_SET}) {
        EXPECT_FALSE(keys.Feed(key));
    }
    // The extra leading ARC still ends in a match, since the last two ARCs can begin the sequence
    // again.
    for (uint8_t key : {KEY_ARC, KEY_ARC, KEY_ARC, KEY_XY, KEY_XY, KEY_ARC}) {
        EXPECT_FALSE(keys.Feed(key));
    }
    EXPECT_TRUE(keys.Feed(KEY_SET));
}

TEST_F(StorageTest, EraseRangeChosenWithTheKeys)
{
    struct Case {
        const char* name;
        int records;
        std::initializer_list<uint8_t> keys;
        int result;
        std::vector<int> left;
    };
    // The first RIGHT enters the rows. Start begins at 1 and End at the record count, and UP from
    // Start wraps to Execute. In the third case Start stops at End 3, and End, lowered twice,
    // stops at Start 3, so only record 3 goes.
    const Case cases[] = {
        // Start 1 -> 3 (LEFT raises), End 10 -> 5 (RIGHT lowers), Execute.
        {"start 3 end 5", 10,
         {KEY_RIGHT, KEY_LEFT, KEY_LEFT, KEY_DOWN, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_DOWN,
          KEY_CONFIRM},
         WINDOW_FORWARD, {1, 2, 6, 7, 8, 9, 10}},
        {"whole range at once", 4, {KEY_RIGHT, KEY_UP, KEY_CONFIRM}, WINDOW_FORWARD, {}},
        {"start stops at end, end at start", 3,
         {KEY_RIGHT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_DOWN, KEY_RIGHT, KEY_RIGHT, KEY_DOWN, KEY_CONFIRM},
         WINDOW_FORWARD, {1, 2}},
        {"one record", 1,
         {KEY_RIGHT, KEY_LEFT, KEY_RIGHT, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_DOWN, KEY_CONFIRM}, WINDOW_FORWARD, {}},
        {"keys off the rows do nothing", 3,
         {KEY_LEFT, KEY_UP, KEY_DOWN, KEY_CONFIRM, KEY_RIGHT, KEY_CANCEL, KEY_CONFIRM, KEY_CANCEL}, WINDOW_FORWARD,
         {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All records are erased before each case, so tags always start at 1.
        Quiet([] {
            if (Count() > 0) {
                EraseRecord(1, static_cast<uint16_t>(Count()));
            }
        });
        for (int tag = 1; tag <= c.records; ++tag) {
            Append(Tagged(static_cast<uint8_t>(tag)));
        }
        Keys(c.keys);
        int result = 0;
        Quiet([&] { result = Run(frmStorClear, frmStorage); });
        DropKeys();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(frmStorClear->pNextWnd, frmStorage);
        EXPECT_EQ(Tags(), c.left);
    }
}

// Touch areas of the erase page: the raise column's rows (Start, End, Execute),
// the lower column's rows, then the labels. An Execute cell erases on release.
TEST_F(StorageTest, EraseByTouch)
{
    for (int tag = 1; tag <= 4; ++tag) {
        Append(Tagged(static_cast<uint8_t>(tag)));
    }
    // Each TouchRow opens the page afresh, so Start is 1 and End is the count again.
    TouchRow(frmStorClear, 7);   // the Start label: nothing
    TouchRow(frmStorClear, 8);   // the End label: nothing
    EXPECT_EQ(Tags(), (std::vector<int>{1, 2, 3, 4}));
    // Raise Start to 2 by touch, then Execute with the keys: records 2 to 4 go.
    TouchRow(frmStorClear, 1, {KEY_RIGHT, KEY_UP, KEY_CONFIRM});
    EXPECT_EQ(frmStorClear->pNextWnd, frmStorage);
    EXPECT_EQ(Tags(), std::vector<int>{1});
    Append(Tagged(5));
    // With tags 1 and 5 there are two records, so End starts at 2.
    TouchRow(frmStorClear, 5, {KEY_RIGHT, KEY_UP, KEY_CONFIRM});   // End 2 -> 1: only record 1 goes
    EXPECT_EQ(Tags(), std::vector<int>{5});
    Append(Tagged(6));
    TouchRow(frmStorClear, 6);   // the lower column's Execute cell
    EXPECT_EQ(frmStorClear->pNextWnd, frmStorage);
    EXPECT_EQ(Count(), 0u);
    Append(Tagged(7));
    // Unlike the Start and End labels, the Execute label erases too, so record 7 goes.
    TouchRow(frmStorClear, 9);   // the Execute label
    EXPECT_EQ(Count(), 0u);
}

// ---------------------------------------------------------------- splice place

// The on-screen keyboard as its Part describes it to its openers.
struct FakeKeyboard {
    // Static because the window's callbacks are plain function pointers.
    static inline GuiWindow window{};
    static inline std::string typed;
    static inline std::string seen;
    static inline int runs = 0;
    static inline UserInfo* liveUser = nullptr;
    static int Initialize()
    {
        ++runs;
        const TextEditRequest* request = pTextEditRequest;
        // Reads at most lLimit + 1 bytes, stopping at the first zero, so a full field with no
        // terminator is not overrun. Without a request it records "?".
        seen = request != nullptr ? std::string(request->pText, strnlen(request->pText, request->lLimit + 1)) : "?";
        window.bInitFlag = 1;
        return 0;
    }
    static int Release()
    {
        window.bInitFlag = 0;
        return 0;
    }
    static int Paint() { return 0; }
    // Enter: exactly limit bytes, the text then zero bytes. Meanwhile the idle work
    // changes a counter of the user table.
    static int Process()
    {
        // Only the low byte of lLimit is used. The typed text is cut to that many bytes and padded
        // with zeros, so exactly limit bytes are written.
        const size_t limit = pTextEditRequest->lLimit & 0xFF;
        std::string text = typed.substr(0, limit);
        text.resize(limit, '\0');
        std::memcpy(pTextEditRequest->pText, text.data(), limit);
        // Changes the live user table while the keyboard runs, so a test can see whether the page
        // later writes back an older copy.
        liveUser->lDaySpliceCount = 77;
        return WINDOW_BACK;
    }
};

class SplicePlaceTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        FakeKeyboard::window = GuiWindow{};
        FakeKeyboard::window.Initialize = FakeKeyboard::Initialize;
        FakeKeyboard::window.Release = FakeKeyboard::Release;
        FakeKeyboard::window.Paint = FakeKeyboard::Paint;
        FakeKeyboard::window.Process = FakeKeyboard::Process;
        FakeKeyboard::runs = 0;
        FakeKeyboard::liveUser = &tables_.User();
        // The splice place page opens this fake through frmInfoTextEdit; TearDown clears it again.
        frmInfoTextEdit = &FakeKeyboard::window;
    }
    void TearDown() override
    {
        frmInfoTextEdit = nullptr;
        StorageTest::TearDown();
    }
    // All 16 bytes, zeros included, so bytes past the text are compared too.
    std::string Field() { return std::string(tables_.User().bSplicePlace, 16); }
    int RunPage(std::initializer_list<uint8_t> keys)
    {
        Keys(keys);
        int result = 0;
        Quiet([&] { result = Run(frmStorEdit, frmStorage); });
        DropKeys();
        return result;
    }
};

TEST_F(SplicePlaceTest, TextSavedWithinFifteenCharacters)
{
    struct Case {
        const char* stored;   // 16 bytes of the field
        const char* typed;
        const char* seen;     // the text the keyboard started with
        std::string field;    // the 16 bytes afterwards
    };
    // The keyboard gets a 15-byte limit, so it sees at most 15 characters and writes at most 15
    // bytes. Byte 16 ('P', 'Z') is kept. A zero first byte makes the keyboard start with an empty
    // text.
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOP", "NEWSITE-123456789", "ABCDEFGHIJKLMNO", "NEWSITE-1234567P"},
        {"SITE A\0\0\0\0\0\0\0\0\0\0", "", "SITE A", std::string(16, '\0')},
        {"\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0Z", "ABC", "", std::string("ABC") + std::string(12, '\0') + "Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::memcpy(tables_.User().bSplicePlace, c.stored, 16);
        tables_.User().lDaySpliceCount = 5;
        FakeKeyboard::typed = c.typed;
        // RIGHT enters the row, CONFIRM opens the keyboard, and RESET leaves for the workbench.
        EXPECT_EQ(RunPage({KEY_RIGHT, KEY_CONFIRM, KEY_RESET}), WINDOW_WORKBENCH);
        EXPECT_EQ(FakeKeyboard::seen, c.seen);
        EXPECT_EQ(Field(), c.field);
        EXPECT_EQ(tables_.User().lDaySpliceCount, 77);   // not rolled back by the page's copy
    }
}

TEST_F(SplicePlaceTest, KeyboardOnlyFromTheRow)
{
    std::memcpy(tables_.User().bSplicePlace, "KEEP\0\0\0\0\0\0\0\0\0\0\0\0", 16);
    // Before RIGHT no key opens the keyboard, and CANCEL leaves for the Data Storage page.
    EXPECT_EQ(RunPage({KEY_CONFIRM, KEY_UP, KEY_DOWN, KEY_LEFT, KEY_SET, KEY_XY, KEY_CANCEL}), WINDOW_FORWARD);
    EXPECT_EQ(frmStorEdit->pNextWnd, frmStorage);
    EXPECT_EQ(FakeKeyboard::runs, 0);
    // RIGHT then CANCEL steps back off the row, so CONFIRM opens nothing, and MENU leaves for the
    // root menu.
    EXPECT_EQ(RunPage({KEY_RIGHT, KEY_CANCEL, KEY_CONFIRM, KEY_MENU}), WINDOW_FORWARD);
    EXPECT_EQ(frmStorEdit->pNextWnd, frmRootmenu);
    EXPECT_EQ(FakeKeyboard::runs, 0);
    // Without the keyboard window the row changes nothing.
    frmInfoTextEdit = nullptr;
    EXPECT_EQ(RunPage({KEY_RIGHT, KEY_CONFIRM, KEY_RESET}), WINDOW_WORKBENCH);
    EXPECT_EQ(Field(), std::string("KEEP") + std::string(12, '\0'));
}

// ---------------------------------------------------------------- Data Storage page

class DataStorageTest : public StorageTest {
protected:
    int RunPage(std::initializer_list<uint8_t> keys)
    {
        Keys(keys);
        int result = 0;
        // Run with frmSplice as the parent.
        Quiet([&] { result = Run(frmStorage, frmSplice); });
        DropKeys();
        return result;
    }
    static int32_t StorageSwitch()
    {
        // Starts at -1, so a call that writes nothing shows as -1.
        int32_t value = -1;
        GetTable_DataStorage(&value);
        return value;
    }
    static void SetOption(void (*change)(APPTABLE_OPTION&))
    {
        // Read, changed and written back, so the other options keep their stored values.
        APPTABLE_OPTION option{};
        GetTable_SpliceOption(&option);
        change(option);
        Quiet([&] { SetTable_SpliceOption(&option); });
    }
};

TEST_F(DataStorageTest, RowsLeadToTheRecordScreens)
{
    struct Case {
        const char* name;
        int records;
        std::initializer_list<uint8_t> keys;
        int result;
        GuiWindow** next;
    };
    // After RIGHT the rows are display, edit, clear, export and the storage switch, which UP
    // reaches by wrapping. Records are only ever added, so the cases without records must come
    // first. Without records, confirming display or clear opens nothing, and RESET then leaves for
    // the workbench.
    const Case cases[] = {
        {"display without records", 0, {KEY_RIGHT, KEY_CONFIRM, KEY_DOWN, KEY_DOWN, KEY_CONFIRM, KEY_RESET},
         WINDOW_WORKBENCH, nullptr},
        {"edit without records", 0, {KEY_RIGHT, KEY_DOWN, KEY_CONFIRM}, WINDOW_FORWARD, &frmStorEdit},
        {"display", 2, {KEY_RIGHT, KEY_CONFIRM}, WINDOW_FORWARD, &frmStorDisplay},
        {"clear", 2, {KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_CONFIRM}, WINDOW_FORWARD, &frmStorClear},
        {"cancel twice", 0, {KEY_RIGHT, KEY_CANCEL, KEY_CANCEL}, WINDOW_FORWARD, &frmRootmenu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (static_cast<int>(Count()) < c.records) {
            Append(Tagged(1));
        }
        // Cleared each case, so a page that opens nothing leaves it null.
        frmStorage->pNextWnd = nullptr;
        EXPECT_EQ(RunPage(c.keys), c.result);
        EXPECT_EQ(frmStorage->pNextWnd, c.next != nullptr ? *c.next : nullptr);
    }
}

TEST_F(DataStorageTest, ClearUnderTheRecordLockShowsTheNotice)
{
    SetOption([](APPTABLE_OPTION& o) { o.lEnableRecordLock = 1; });
    EXPECT_EQ(RunPage({KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_CONFIRM}), WINDOW_FORWARD);
    // Under the lock the page shows its notice, waits 1000, and stays on itself.
    EXPECT_EQ(frmStorage->pNextWnd, frmStorage);
    EXPECT_EQ(testSleeps, std::vector<unsigned>{1000});
}

TEST_F(DataStorageTest, StorageSwitchToggles)
{
    struct Case {
        int32_t stored;
        std::initializer_list<uint8_t> keys;
        int32_t after;
    };
    // Any nonzero value counts as on, so 7 turns to 0. Two CONFIRMs toggle twice. Leaving by
    // CANCEL still saves the toggled value.
    const Case cases[] = {
        {0, {KEY_RIGHT, KEY_UP, KEY_CONFIRM, KEY_RESET}, 1},
        {7, {KEY_RIGHT, KEY_UP, KEY_CONFIRM, KEY_RESET}, 0},
        {0, {KEY_RIGHT, KEY_UP, KEY_CONFIRM, KEY_CONFIRM, KEY_RESET}, 0},
        {1, {KEY_RIGHT, KEY_UP, KEY_CONFIRM, KEY_DOWN, KEY_CANCEL, KEY_CANCEL}, 0},
    };
    for (const Case& c : cases) {
        Quiet([&] { SetTable_DataStorage(&c.stored); });
        RunPage(c.keys);
        EXPECT_EQ(StorageSwitch(), c.after) << "stored " << c.stored << ", " << c.keys.size() << " keys";
    }
}

// A touch toggles the switch; the page saves it when it is left.
TEST_F(DataStorageTest, StorageSwitchByTouch)
{
    const int32_t off = 0;
    Quiet([&] { SetTable_DataStorage(&off); });
    // Four tabs, then five name cells, then five value cells: 14 is the switch's value cell and 9
    // is its name cell, and both toggle it.
    TouchRow(frmStorage, 4 + 5 + 5);   // tabs, names, values: the switch's value cell
    EXPECT_EQ(StorageSwitch(), 1);
    TouchRow(frmStorage, 4 + 5);   // its name cell
    EXPECT_EQ(StorageSwitch(), 0);
    // The touch turns it on and the keys' CONFIRM turns it off again, before RESET saves it.
    TouchRow(frmStorage, 4 + 5, {KEY_RIGHT, KEY_UP, KEY_CONFIRM, KEY_RESET});   // touch, then keys
    EXPECT_EQ(StorageSwitch(), 0);
}

// Without a stick the Export cell ends showing "Failed".
TEST_F(DataStorageTest, ExportWithoutStickFails)
{
    if (fs::exists(plat::kStickPresent)) {
        GTEST_SKIP() << "a board stick is present here";
    }
    GuiWindow* w = frmStorage;
    WND_ACTIVE = w;
    std::string shown;
    Quiet([&] {
        w->Initialize();
        w->Paint();
        // Three DOWNs from the display row reach Export.
        Keys({KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_CONFIRM, KEY_RESET});
        w->Process();
        // The Export cell is the value column's fourth row in the touch map.
        int row = 0;
        for (GuiQueueNode* node = ScreenTouchpad()->pMap; node != nullptr; node = node->pNext) {
            auto* entry = static_cast<GuiTouchMapEntry*>(node->pObject);
            // Menu-row entries centred right of x 500 are the value column. The fourth of them is
            // Export, and its text is read before Release frees the page.
            if (entry != nullptr && entry->wKind == kTouchKindMenuRow && entry->wCenterX > 500 && ++row == 4) {
                shown = TextOf(static_cast<GuiButton*>(entry->pObject)->pString);
            }
        }
        w->Release();
    });
    EXPECT_EQ(shown, "Failed");
}

}  // namespace
}  // namespace screentest
