// The heater mode screens: the list rows and the last used slot, what selecting a
// mode writes and sends to the tube heater, the edit list's rows, the editor's value
// steps, clamps, tube toggle, preheat row, save rules and heater loading, the
// template chooser's answers, and the protected rows and the confirm box of the
// delete page. A damaged page is shown within bounds.
#include "screens_fixture.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/appdevice.h"
#include "gui/guikeypad.h"
#include "gui/guitouchpad.h"
#include "screens/heater/frmheat_edit_prop.h"
#include "screens/heater/heaterlist.h"
#include "screens/workbench/recordscreens.h"
#include "store/paratables.h"

using namespace screentest;

namespace {

using Requests = std::vector<std::pair<unsigned long, int32_t>>;

constexpr uint16_t kWordDown = 0x100;
constexpr uint16_t kWordRepeat = 0x300;

// ---------------------------------------------------------------- pure rules

TEST(HeaterRows, ListsEndAtTheHighestUsedSlot)
{
    const struct {
        const char* name;
        std::vector<int> used;
        int last;
        int selectRows, editRows;
    } cases[] = {
        {"slots 0, 1 and 4", {0, 1, 4}, 4, 5, 6},
        {"no slot in use", {}, -1, 0, 1},
        {"up to slot 30", {0, 30}, 30, 31, 32},
        {"slot 31 in use", {0, 31}, 31, 32, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<HeaterModeRecord, kHeaterModeSlots> modes{};
        for (int slot : c.used) {
            modes[slot].bModeDefine = 1;
            modes[slot].bModeIndex = 200;   // a damaged mode number is never used
        }
        EXPECT_EQ(GetLastHeatModeIndex(modes.data()), c.last);
        EXPECT_EQ(HeaterListRows(c.last, false), c.selectRows);
        EXPECT_EQ(HeaterListRows(c.last, true), c.editRows);
    }
}

// Holding a key on a value row: the press and nine repeats step by 1, then by 10,
// and the value stops at its limit.
TEST(HeaterValues, HeldStepsAccelerateAndStopAtTheLimits)
{
    int value = 130;
    uint8_t count = 0;
    std::vector<int> seen;
    auto hold = [&](uint16_t word) {
        count = HoldCountAfterKey(count, word);
        value = StepHeaterValue(value, count, true, 130, 230);
        seen.push_back(value);
    };
    hold(kWordDown | KEY_LEFT);
    for (int i = 0; i < 18; ++i) {
        hold(kWordRepeat | KEY_LEFT);
    }
    const std::vector<int> expected = {131, 132, 133, 134, 135, 136, 137, 138, 139, 140,
                                       150, 160, 170, 180, 190, 200, 210, 220, 230};
    EXPECT_EQ(seen, expected);

    // A held touch counts its press as the first step of the hold.
    count = 0;
    std::vector<int> steps;
    for (int i = 0; i < 10; ++i) {
        count = HoldCountAfterPress(count);
        steps.push_back(StepHeaterValue(0, count, true, 0, 900));
    }
    EXPECT_EQ(steps, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 10}));
}

TEST(HeaterValues, ClampsAtTheEndsOfEachRange)
{
    const struct {
        int value;
        uint8_t count;   // 0: step 1, 10: step 10
        bool increase;
        int min, max, expected;
    } cases[] = {
        {225, 10, true, 130, 230, 230},   {230, 0, true, 130, 230, 230},  {135, 10, false, 130, 230, 130},
        {5, 10, false, 0, 160, 0},        {9, 0, false, 8, 900, 8},      {8, 10, false, 8, 900, 8},
        {895, 10, true, 8, 900, 900},     {250, 0, true, 130, 230, 230}, {250, 10, false, 130, 230, 240},
        {250, 0, false, 130, 230, 249},   {159, 0, true, 0, 160, 160},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StepHeaterValue(c.value, c.count, c.increase, c.min, c.max), c.expected)
            << c.value << (c.increase ? " up" : " down") << " count " << int{c.count};
    }
}

// ---------------------------------------------------------------- screens

HeaterModeRecord* Templates() { return reinterpret_cast<HeaterModeRecord*>(OnlineModule[kOnlineHeaterTemp]); }

void Fill(HeaterModeRecord& m, int slot, const char* name, uint8_t kind, uint16_t temp, bool preheat,
          uint8_t preheatTemp)
{
    m = HeaterModeRecord{};
    m.bRowMask = 0x07;
    m.bModeIndex = static_cast<uint8_t>(slot);
    m.bModeDefine = 1;
    m.bHeatKind = kind;
    m.wHeatTemp = temp;
    m.wHeatTime = 30;
    m.wCoolTime = 15;
    std::strncpy(m.szModeName, name, sizeof m.szModeName - 1);
    std::strncpy(m.szTemplateName, name, sizeof m.szTemplateName - 1);
    std::strncpy(m.szNote, "note", sizeof m.szNote - 1);
    m.bPreheatMark = preheat ? kPreheatMark : 0;
    m.bPreheatTemp = preheatTemp;
}

class HeaterTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        for (int slot = 0; slot < kHeaterModeSlots; ++slot) {
            Mode(slot) = HeaterModeRecord{};
        }
        Fill(Mode(0), 0, "60mm", 3, 190, false, 0);
        Fill(Mode(1), 1, "40mm-P", 2, 180, true, 60);
        Fill(Mode(2), 2, "MICRO", 2, 170, false, 0);
        Mode(0).bModeActive = 1;
        for (int t = 0; t < kHeaterTemplateSlots; ++t) {
            Templates()[t] = HeaterModeRecord{};
        }
        Fill(Templates()[0], 0, "T60", 3, 190, false, 0);
        Fill(Templates()[1], 1, "T40", 2, 180, false, 0);
        Fill(Templates()[2], 2, "TPRE", 3, 185, true, 90);
        for (int t = 0; t < 3; ++t) {
            Templates()[t].bRowMask = 0;
        }
        ::testing::internal::CaptureStdout();
        InitializeDevHeater();
        ::testing::internal::GetCapturedStdout();
        Board().hot->TakeRequests();
    }
    void TearDown() override
    {
        ::testing::internal::CaptureStdout();
        for (GuiWindow* w : {frmHeater, frmHeatSelect, frmHeatEdit, frmHeatDelete, frmHeatEditProp,
                             frmHeatSelectTemp, frmInfoTextEdit}) {
            if (w != nullptr && w->bInitFlag != 0) {
                w->Release();
            }
        }
        ReleaseDevHeater();
        ::testing::internal::GetCapturedStdout();
        ScreenTest::TearDown();
    }
    HeaterModeRecord& Mode(int slot) { return tables_.Heater(slot); }
    static void KeySeq(const std::vector<uint8_t>& keys)
    {
        for (uint8_t k : keys) {
            Keys({k});
        }
    }
    static int RunPage(GuiWindow* w, const std::vector<uint8_t>& keys, GuiWindow* parent = nullptr)
    {
        KeySeq(keys);
        ::testing::internal::CaptureStdout();
        const int result = Run(w, parent);
        ::testing::internal::GetCapturedStdout();
        DropKeys();
        return result;
    }
    // Drops the presses a page did not take before it left; the release of the key
    // that made it leave stays, so the keypad does not see that key held.
    static void DropKeys()
    {
        std::lock_guard<std::mutex> lock(ScriptKeys::mtx);
        auto& codes = ScriptKeys::codes;
        codes.erase(std::find_if(codes.begin(), codes.end(),
                                 [](uint16_t c) {
                                     return c != ScriptKeys::kGap && c != ScriptKeys::kSplit && (c & kRawPressed) != 0;
                                 }),
                    codes.end());
    }
    // What CalcHeaterValue gives for a temperature.
    static std::pair<int32_t, int32_t> Values(uint16_t temperature)
    {
        uint16_t middle = 0, border = 0;
        CalcHeaterValue(temperature, &middle, &border);
        return {middle, border};
    }
    // The requests that load the heating values and times of a mode.
    static Requests Heating(const HeaterModeRecord& m)
    {
        const auto [middle, border] = Values(m.wHeatTemp);
        return {{plat::PLAT_HOT_MODE, m.bHeatKind},
                {plat::PLAT_HOT_MIDDLE_VALUE, middle},
                {plat::PLAT_HOT_BORDER_VALUE, border},
                {plat::PLAT_HOT_TIMES, static_cast<int32_t>(m.wHeatTime) << 16 | m.wCoolTime}};
    }
    static Requests Join(Requests a, const Requests& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

// ---------------------------------------------------------------- heater menu

TEST_F(HeaterTest, MenuRowsOpenTheListPages)
{
    const struct {
        const char* name;
        std::vector<uint8_t> keys;
        GuiWindow** next;
    } cases[] = {
        {"CONFIRM on the tab does nothing", {KEY_UP, KEY_DOWN, KEY_CONFIRM, KEY_MENU}, &frmRootmenu},
        {"RIGHT then CONFIRM opens Select", {KEY_RIGHT, KEY_CONFIRM}, &frmHeatSelect},
        {"DOWN opens Edit", {KEY_RIGHT, KEY_DOWN, KEY_CONFIRM}, &frmHeatEdit},
        {"UP wraps to Delete", {KEY_RIGHT, KEY_UP, KEY_CONFIRM}, &frmHeatDelete},
        {"three DOWNs wrap to Select", {KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_CONFIRM}, &frmHeatSelect},
        {"CANCEL on the rows gives the keys back", {KEY_RIGHT, KEY_CANCEL, KEY_CANCEL}, &frmRootmenu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunPage(frmHeater, c.keys, frmRootmenu), WINDOW_FORWARD);
        EXPECT_EQ(frmHeater->pNextWnd, *c.next);
    }
}

TEST_F(HeaterTest, ListPageTabsOpenTheirPagesAndTheOwnTabStays)
{
    GuiWindow* const pages[] = {frmHeatSelect, frmHeatEdit, frmHeatDelete};
    for (int own = 0; own < 3; ++own) {
        for (int tab = 0; tab < 3; ++tab) {
            SCOPED_TRACE(std::to_string(own + 1) + " -> tab " + std::to_string(tab + 1));
            // The own tab holds the focus at entry; DOWN steps to the next one.
            std::vector<uint8_t> keys((tab - own + 3) % 3, KEY_DOWN);
            keys.push_back(KEY_CONFIRM);
            keys.push_back(KEY_MENU);
            EXPECT_EQ(RunPage(pages[own], keys, frmHeater), WINDOW_FORWARD);
            EXPECT_EQ(pages[own]->pNextWnd, tab == own ? frmRootmenu : pages[tab]);
        }
    }
}

// ---------------------------------------------------------------- selection

TEST_F(HeaterTest, SelectionWritesTheCurrentMarkAndLoadsTheHeater)
{
    const auto [pre1, pre2] = Values(60 + kPreheatExtra);
    struct Case {
        const char* name;
        std::vector<uint8_t> keys;
        int current;   // -1: none before
        int expectedCurrent;
        bool preheat;
        bool sent;
    };
    const Case cases[] = {
        {"a mode with a preheat stage", {KEY_RIGHT, KEY_DOWN, KEY_CONFIRM}, 0, 1, true, true},
        {"a mode without one", {KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_CONFIRM}, 0, 2, false, true},
        {"the current mode again", {KEY_RIGHT, KEY_CONFIRM}, 0, 0, false, false},
        {"no mode current before", {KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_CONFIRM}, -1, 2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int s = 0; s < 3; ++s) {
            Mode(s).bModeActive = s == c.current ? 1 : 0;
        }
        std::vector<uint8_t> keys = c.keys;
        keys.push_back(KEY_MENU);
        EXPECT_EQ(RunPage(frmHeatSelect, keys), WINDOW_FORWARD);
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(Mode(s).bModeActive, s == c.expectedCurrent ? 1 : 0) << "slot " << s;
        }
        Requests expected;
        if (c.sent && c.preheat) {
            expected = {{plat::PLAT_HOT_PREHEAT_MIDDLE_VALUE, pre1},
                        {plat::PLAT_HOT_PREHEAT_BORDER_VALUE, pre2},
                        {plat::PLAT_HOT_PREHEAT_MIDDLE_ON, 1},
                        {plat::PLAT_HOT_PREHEAT_BORDER_ON, 1}};
        } else if (c.sent) {
            expected = {{plat::PLAT_HOT_PREHEAT_MIDDLE_ON, 0}, {plat::PLAT_HOT_PREHEAT_BORDER_ON, 0}};
        }
        if (c.sent) {
            expected = Join(expected, Heating(Mode(c.expectedCurrent)));
            EXPECT_EQ(GetPreheatStatus(), c.preheat ? 1 : 0);
        }
        EXPECT_EQ(Board().hot->TakeRequests(), expected);
    }
}

// A free slot between used ones is listed empty and cannot be chosen.
TEST_F(HeaterTest, SelectionIgnoresAFreeRow)
{
    Fill(Mode(4), 4, "LAST", 3, 200, false, 0);
    EXPECT_EQ(RunPage(frmHeatSelect, {KEY_RIGHT, KEY_UP, KEY_UP, KEY_CONFIRM, KEY_MENU}), WINDOW_FORWARD);
    EXPECT_EQ(Mode(3).bModeActive, 0);
    EXPECT_EQ(Mode(0).bModeActive, 1);
    EXPECT_TRUE(Board().hot->TakeRequests().empty());
}

// ---------------------------------------------------------------- edit list

TEST_F(HeaterTest, EditListOpensTheEditorOnTheRowsSlot)
{
    const struct {
        const char* name;
        int last;            // highest used slot, -1 for none
        std::vector<uint8_t> keys;
        uint32_t slot;
    } cases[] = {
        {"the row after the last mode", 2, {KEY_RIGHT, KEY_UP, KEY_CONFIRM}, 3},
        {"no mode in use: one row", -1, {KEY_RIGHT, KEY_UP, KEY_CONFIRM}, 0},
        {"modes up to slot 30: slot 31 is the last row", 30, {KEY_RIGHT, KEY_UP, KEY_CONFIRM}, 31},
        {"modes up to slot 31: no row after them", 31, {KEY_RIGHT, KEY_UP, KEY_CONFIRM}, 31},
        {"a used row", 2, {KEY_RIGHT, KEY_DOWN, KEY_CONFIRM}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int s = 0; s < kHeaterModeSlots; ++s) {
            Mode(s).bModeDefine = s <= c.last && (s < 3 || s == c.last) ? 1 : 0;
        }
        frmHeatEditProp->lArgument = 99;
        EXPECT_EQ(RunPage(frmHeatEdit, c.keys), WINDOW_FORWARD);
        EXPECT_EQ(frmHeatEdit->pNextWnd, frmHeatEditProp);
        EXPECT_EQ(frmHeatEditProp->lArgument, c.slot);
    }
}

// A damaged page: a name without terminator, a mode number and tube kind out of
// range, a temperature above its range; the pages list it and the editor steps it
// back into range.
TEST_F(HeaterTest, DamagedModeIsShownWithinBoundsAndStepsBackIntoRange)
{
    HeaterModeRecord& m = Mode(2);
    std::memset(m.szModeName, 'X', sizeof m.szModeName);
    std::memset(m.szNote, 'Y', sizeof m.szNote);
    m.bModeIndex = 200;
    m.bHeatKind = 7;
    m.wHeatTemp = 250;
    for (GuiWindow* page : {frmHeatSelect, frmHeatEdit, frmHeatDelete}) {
        EXPECT_EQ(RunPage(page, {KEY_RIGHT, KEY_UP, KEY_MENU}), WINDOW_FORWARD);
    }
    frmHeatEditProp->lArgument = 2;
    // Row 4 (tube): LEFT toggles 7 to long (3); row 5: LEFT from 250 stops at 230.
    EXPECT_EQ(RunPage(frmHeatEditProp,
                      {KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_LEFT, KEY_DOWN, KEY_LEFT, KEY_CONFIRM, KEY_MENU}),
              WINDOW_FORWARD);
    EXPECT_EQ(m.bHeatKind, 3);
    EXPECT_EQ(m.wHeatTemp, 230);
}

// ---------------------------------------------------------------- editor

TEST_F(HeaterTest, EditorKeysChangeTheFocusedRowAndConfirmWrites)
{
    const struct {
        const char* name;
        int slot;
        std::vector<uint8_t> keys;
        uint8_t kind;
        uint16_t temp, time;
        uint8_t preheat;
    } cases[] = {
        {"tube long to short", 0, {KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_RIGHT}, 2, 190, 30, 0},
        {"tube short to long", 2, {KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_LEFT}, 3, 170, 30, 0},
        {"temperature up and down", 0, {KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_LEFT, KEY_LEFT,
                                        KEY_RIGHT}, 3, 191, 30, 0},
        {"UP wraps to the time row without a preheat stage", 0, {KEY_RIGHT, KEY_UP, KEY_RIGHT}, 3, 190, 29, 0},
        {"UP wraps to the preheat row with one", 1, {KEY_RIGHT, KEY_UP, KEY_LEFT}, 2, 180, 30, 61},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HeaterModeRecord before = Mode(c.slot);
        frmHeatEditProp->lArgument = static_cast<uint32_t>(c.slot);
        std::vector<uint8_t> keys = c.keys;
        // CONFIRM writes and keeps the editor open; CANCEL twice leaves it.
        keys.insert(keys.end(), {KEY_CONFIRM, KEY_CANCEL, KEY_CANCEL});
        EXPECT_EQ(RunPage(frmHeatEditProp, keys, frmHeatEdit), WINDOW_FORWARD);
        EXPECT_EQ(frmHeatEditProp->pNextWnd, frmHeatEdit);
        const HeaterModeRecord& after = Mode(c.slot);
        EXPECT_EQ(after.bHeatKind, c.kind);
        EXPECT_EQ(after.wHeatTemp, c.temp);
        EXPECT_EQ(after.wHeatTime, c.time);
        EXPECT_EQ(after.bPreheatTemp, c.preheat ? c.preheat : before.bPreheatTemp);
        Mode(c.slot) = before;
    }
}

// Changes made with keys only live in the editor's copy until CONFIRM.
TEST_F(HeaterTest, EditorLeftWithoutConfirmKeepsTheStoredMode)
{
    frmHeatEditProp->lArgument = 0;
    EXPECT_EQ(RunPage(frmHeatEditProp, {KEY_RIGHT, KEY_UP, KEY_RIGHT, KEY_CANCEL, KEY_CANCEL}), WINDOW_FORWARD);
    EXPECT_EQ(Mode(0).wHeatTime, 30);
    EXPECT_TRUE(Board().hot->TakeRequests().empty());
}

// CONFIRM loads the heater from the current mode, not the edited one; a changed
// preheat adds the current mode's own preheat values; with no current mode nothing
// is sent.
TEST_F(HeaterTest, EditorConfirmLoadsTheHeaterFromTheCurrentMode)
{
    Fill(Mode(3), 3, "CUR", 2, 200, true, 70);
    Mode(0).bModeActive = 0;
    Mode(3).bModeActive = 1;
    const auto [pre1, pre2] = Values(70);
    frmHeatEditProp->lArgument = 1;   // the preheat row is the last row
    EXPECT_EQ(RunPage(frmHeatEditProp, {KEY_RIGHT, KEY_UP, KEY_LEFT, KEY_CONFIRM, KEY_MENU}), WINDOW_FORWARD);
    EXPECT_EQ(Mode(1).bPreheatTemp, 61);
    EXPECT_EQ(Board().hot->TakeRequests(),
              Join({{plat::PLAT_HOT_PREHEAT_MIDDLE_VALUE, pre1}, {plat::PLAT_HOT_PREHEAT_BORDER_VALUE, pre2}},
                   Heating(Mode(3))));

    Mode(3).bModeActive = 0;
    EXPECT_EQ(RunPage(frmHeatEditProp, {KEY_RIGHT, KEY_UP, KEY_LEFT, KEY_CONFIRM, KEY_MENU}), WINDOW_FORWARD);
    EXPECT_EQ(Mode(1).bPreheatTemp, 62);
    EXPECT_TRUE(Board().hot->TakeRequests().empty());
}

// A free slot: the chooser first. Cancelled, the editor does not open; chosen and
// left by keys, nothing is stored; chosen and an arrow touched, the new mode is
// stored with its slot as number, unlocked, its rows editable and not current,
// even from a template marked current.
TEST_F(HeaterTest, NewModeIsStoredOnlyAfterAnArrowTouch)
{
    Templates()[2].bModeActive = 1;
    const HeaterModeRecord free = Mode(5);
    frmHeatEditProp->lArgument = 5;
    EXPECT_EQ(RunPage(frmHeatEditProp, {KEY_CANCEL}, frmHeatEdit), WINDOW_BACK);
    EXPECT_EQ(frmHeatEditProp->bInitFlag, 0);
    EXPECT_EQ(std::memcmp(&Mode(5), &free, sizeof free), 0);

    EXPECT_EQ(RunPage(frmHeatEditProp, {KEY_DOWN, KEY_DOWN, KEY_CONFIRM, KEY_CANCEL}, frmHeatEdit), WINDOW_FORWARD);
    EXPECT_EQ(Mode(5).bModeDefine, 0);

    KeySeq({KEY_DOWN, KEY_DOWN, KEY_CONFIRM});
    WND_ACTIVE = frmHeatEditProp;
    ::testing::internal::CaptureStdout();
    frmHeatEditProp->Initialize();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(frmHeatEditProp->bInitFlag, 1);
    // The increase arrow of the heating temperature (row 5).
    GuiTouchMapEntry* arrow = MatchTouchMapList(376, 57 + 56 * 4 + 27, ScreenTouchpad());
    ASSERT_NE(arrow, nullptr);
    Touch(kTouchDown, arrow->wKind, arrow->wId, arrow->pObject);
    Touch(kTouchUp, arrow->wKind, arrow->wId, arrow->pObject);
    Gaps(2);
    EXPECT_EQ(RunPage(frmHeatEditProp, {KEY_CANCEL}, frmHeatEdit), WINDOW_FORWARD);
    const HeaterModeRecord& made = Mode(5);
    EXPECT_NE(made.bModeDefine, 0);
    EXPECT_EQ(made.bModeIndex, 5);
    EXPECT_EQ(made.bModeLock, 0);
    EXPECT_EQ(made.bRowMask & 0x07, 0x07);
    EXPECT_EQ(made.bModeActive, 0);
    EXPECT_EQ(made.wHeatTemp, 186);
    EXPECT_EQ(made.bPreheatMark, kPreheatMark);
    EXPECT_STREQ(made.szModeName, "TPRE");
    int current = 0;
    for (int s = 0; s < kHeaterModeSlots; ++s) {
        current += Mode(s).bModeActive;
    }
    EXPECT_EQ(current, 1);
}

// ---------------------------------------------------------------- chooser

TEST_F(HeaterTest, ChooserNamesTheFocusedOrTouchedTemplate)
{
    for (int t = 3; t < 10; ++t) {
        Fill(Templates()[t], t, "T", 3, 190, false, 0);
    }
    Fill(Templates()[11], 11, "LATE", 3, 190, false, 0);   // after the first free one: not listed
    const struct {
        const char* name;
        std::vector<uint8_t> keys;
        int result;
        uint32_t index;
    } cases[] = {
        {"CONFIRM at once takes template 0", {KEY_CONFIRM}, WINDOW_BACK, 0},
        {"UP wraps to the last listed template", {KEY_UP, KEY_CONFIRM}, WINDOW_BACK, 9},
        {"DOWN twice", {KEY_DOWN, KEY_DOWN, KEY_CONFIRM}, WINDOW_BACK, 2},
        {"CANCEL leaves the answer alone", {KEY_DOWN, KEY_CANCEL}, WINDOW_FORWARD, 77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frmHeatSelectTemp->lArgument = 77;
        EXPECT_EQ(RunPage(frmHeatSelectTemp, c.keys), c.result);
        EXPECT_EQ(frmHeatSelectTemp->lArgument, c.index);
    }
    // A touch on the third row takes template 2 on its release.
    frmHeatSelectTemp->lArgument = 77;
    WND_ACTIVE = frmHeatSelectTemp;
    ::testing::internal::CaptureStdout();
    frmHeatSelectTemp->Initialize();
    ::testing::internal::GetCapturedStdout();
    GuiTouchMapEntry* row = MatchTouchMapList(200, 57 + 56 * 2 + 27, ScreenTouchpad());
    ASSERT_NE(row, nullptr);
    Touch(kTouchDown, row->wKind, row->wId, row->pObject);
    Touch(kTouchUp, row->wKind, row->wId, row->pObject);
    EXPECT_EQ(RunPage(frmHeatSelectTemp, {}), WINDOW_BACK);
    EXPECT_EQ(frmHeatSelectTemp->lArgument, 2u);
}

TEST_F(HeaterTest, ChooserWithoutTemplatesAcceptsNothing)
{
    for (int t = 0; t < kHeaterTemplateSlots; ++t) {
        Templates()[t].bModeDefine = 0;
    }
    frmHeatSelectTemp->lArgument = 77;
    EXPECT_EQ(RunPage(frmHeatSelectTemp, {KEY_CONFIRM, KEY_UP, KEY_CONFIRM, KEY_CANCEL}), WINDOW_FORWARD);
    EXPECT_EQ(frmHeatSelectTemp->lArgument, 77u);
}

// ---------------------------------------------------------------- deletion

TEST_F(HeaterTest, DeleteFreesOnlyUnprotectedRowsAfterTheBox)
{
    for (int s = 3; s <= 6; ++s) {
        Fill(Mode(s), s, "M", 3, 190, false, 0);
    }
    Mode(0).bModeActive = 0;
    Mode(5).bModeActive = 1;
    Mode(3).bModeDefine = 0;   // a free row inside the list
    const struct {
        const char* name;
        int downs;
        uint8_t answer;   // the key that ends the box, if one opens
        bool deleted;
    } cases[] = {
        {"slot 0 is protected", 0, KEY_CONFIRM, false},
        {"slot 1 is protected", 1, KEY_CONFIRM, false},
        {"the current mode is protected", 5, KEY_CONFIRM, false},
        {"a free row opens no box", 3, KEY_CONFIRM, false},
        {"CANCEL in the box keeps the mode", 4, KEY_CANCEL, false},
        {"CONFIRM in the box deletes it", 4, KEY_CONFIRM, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int slot = c.downs;
        const HeaterModeRecord before = Mode(slot);
        std::vector<uint8_t> keys{KEY_RIGHT};
        keys.insert(keys.end(), static_cast<size_t>(c.downs), KEY_DOWN);
        // Without a box the answer key runs on the list (CONFIRM: the row action
        // again, CANCEL: the keys back to the tabs); MENU then leaves the page.
        keys.insert(keys.end(), {KEY_CONFIRM, c.answer, KEY_MENU});
        EXPECT_EQ(RunPage(frmHeatDelete, keys), WINDOW_FORWARD);
        EXPECT_EQ(frmHeatDelete->pNextWnd, frmRootmenu);
        HeaterModeRecord expected = before;
        if (c.deleted) {
            expected.bModeDefine = 0;
        }
        EXPECT_EQ(std::memcmp(&Mode(slot), &expected, offsetof(HeaterModeRecord, dwPageCrc)), 0);
    }
}

// Only a list longer than a screenful has the two arrows; with the tabs holding the
// keys an arrow pages (nine rows: the last seven are shown), and RIGHT then focuses
// the first row shown.
TEST_F(HeaterTest, ArrowsPageLongListsOnly)
{
    auto arrowAt = [](int y) {
        GuiTouchMapEntry* hit = MatchTouchMapList(755, static_cast<uint16_t>(y), ScreenTouchpad());
        return hit != nullptr && hit->wId == 0 ? hit : nullptr;
    };
    WND_ACTIVE = frmHeatSelect;
    ::testing::internal::CaptureStdout();
    frmHeatSelect->Initialize();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(arrowAt(72), nullptr);
    EXPECT_EQ(arrowAt(443), nullptr);
    frmHeatSelect->Release();

    for (int s = 3; s < 9; ++s) {
        Fill(Mode(s), s, "M", 3, 190, false, 0);
    }
    ::testing::internal::CaptureStdout();
    frmHeatSelect->Initialize();
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(arrowAt(72), nullptr);
    GuiTouchMapEntry* down = arrowAt(443);
    ASSERT_NE(down, nullptr);
    Touch(kTouchDown, down->wKind, down->wId, down->pObject);
    Touch(kTouchUp, down->wKind, down->wId, down->pObject);
    Gaps(2);
    EXPECT_EQ(RunPage(frmHeatSelect, {KEY_RIGHT, KEY_CONFIRM, KEY_MENU}), WINDOW_FORWARD);
    EXPECT_EQ(Mode(2).bModeActive, 1);
    EXPECT_EQ(Mode(0).bModeActive, 0);
}

}  // namespace
