// The splice-mode screens: the property table (steps, ranges, held steps, formats,
// listed rows), the three lists (rows, the 80 um gate, selection, deletion), the
// template chooser and the property editor driven as an operator would, with what
// reaches the store.
#include "screens_fixture.h"

#include <array>
#include <string>

#include "core/apptext.h"
#include "gui/guibutton.h"
#include "screens/splicemode/frmsplc_edit_prop.h"
#include "screens/splicemode/splicelist.h"
#include "store/paratables.h"

using namespace screentest;

namespace {

// Views the online splice-mode slot as an array of APPSPLICE records; the tests index it from 0 up
// to kSpliceModeSlots - 1. Templates() and Machine() view their slots the same way, and Machine()
// is used only for the 80 um mark.
APPSPLICE* Modes() { return reinterpret_cast<APPSPLICE*>(OnlineModule[kOnlineSpliceMode]); }
APPSPLICE* Templates() { return reinterpret_cast<APPSPLICE*>(OnlineModule[kOnlineSpliceTemp]); }
MachinePar& Machine() { return *reinterpret_cast<MachinePar*>(OnlineModule[kOnlineMachine]); }

// Indexes of the property table used below.
constexpr size_t kTemplateRow = 0, kNameRow = 1, kNoteRow = 2, kTargetLoss = 3, kAlign = 4, kLeftFocus = 5,
                 kLeftMfd = 7, kArcAdjust = 9, kLossLimit = 13, kCoreLimit = 14, kKerfOff = 16, kClearTime = 19,
                 kFuseValue = 22, kFuseTime = 23, kTaperWait = 26, kCoreShift = 38;

// Zero-fills the whole field first, then copies at most `size` bytes. A shorter text therefore
// ends in zeros, while a text as long as the field, or longer, is cut and left with no terminator.
// Example: size 8 with "SMF" gives 'S','M','F' and five zeros.
void SetText(char* field, size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

// Builds a defined mode that lists every row whose bit is set. The masks set every bit but 0x80 of
// byte 2, which RowBitsListRows shows lists no row. The fuse arc holds a time of 2000, which the
// editor tests step from. The note is "note " followed by the name.
APPSPLICE MakeMode(int index, const std::string& name, uint8_t templ = 1, bool active = false)
{
    APPSPLICE m{};
    m.bPropertyMask[0] = 0xFF;
    m.bPropertyMask[1] = 0xFF;
    m.bPropertyMask[2] = 0x7F;
    // The stored number is kept apart from the slot the record goes in, so a record can carry a
    // number that does not match its slot.
    m.bModeIndex = static_cast<uint8_t>(index);
    m.bModeDefine = 1;
    m.bModeActive = active ? 1 : 0;
    m.bTemplateIndex = templ;
    m.bLeftFocus = 30;
    m.arcFuseArc = {100, 0, 2000};
    SetText(m.szModeName, sizeof m.szModeName, name);
    SetText(m.szNote, sizeof m.szNote, "note " + name);
    return m;
}

// The stored bytes of a record that its page carries (its CRC aside).
std::vector<uint8_t> Bytes(const APPSPLICE& m)
{
    // Copies the record only up to dwPageCrc. Comparisons therefore ignore the CRC and anything
    // placed after it.
    const auto* p = reinterpret_cast<const uint8_t*>(&m);
    return {p, p + offsetof(APPSPLICE, dwPageCrc)};
}

// ---------------------------------------------------------------------------
// The property table

struct StepCase {
    // One step case. `prop` indexes kSpliceProperties, `stored` is the raw value written into the
    // field, `up` is the direction, `count` is how many repeats the key has been held for, and
    // `after` is the value read back.
    const char* name;
    size_t prop;
    uint16_t stored;
    bool up;
    uint8_t count;
    uint16_t after;
    const char* shown;   // after the step
};

// The cases trace each row's step rule. The step grows with `count` (0 steps by 1, 10 steps by 10)
// up to the row's cap, and a result is clamped into the range. For example, fuse time 2000 with
// count 45 steps by its cap of 100, giving 2100.
TEST(SplicePropertyTable, StepsKeepRangesAndAccelerateWithinTheirCaps)
{
    // Shown texts are offsets of the raw value. Strength shows value - 100 with a sign (101 is +1,
    // 99 is -1) and exactly 100 as STD. Kerf offset shows value - 50 in pixels. Target loss
    // divides by 10 and loss limit by 100. Align cycles through 0..2 as manual, core and clad. A
    // toggle treats any non-zero value as on, and a step turns it off.
    const StepCase cases[] = {
        {"focus below its range, down, comes to the minimum", kLeftFocus, 5, false, 0, 10, "10%"},
        {"focus below its range, up, grows by one", kLeftFocus, 5, true, 0, 6, "6%"},
        {"focus at its maximum stays", kLeftFocus, 50, true, 0, 50, "50%"},
        {"single-step rows never accelerate", kLeftFocus, 20, true, 45, 21, "21%"},
        {"fuse time above its range, up, comes to the maximum", kFuseTime, 4500, true, 20, 4000, "4000ms"},
        {"fuse time above its range, down by 100", kFuseTime, 4500, false, 20, 4400, "4400ms"},
        {"fuse time near the top, up by 100, stops at 4000", kFuseTime, 3950, true, 25, 4000, "4000ms"},
        {"fuse time below the step, down, becomes 0", kFuseTime, 30, false, 20, 0, "0ms"},
        {"a fresh press steps by one", kFuseTime, 2000, true, 0, 2001, "2001ms"},
        {"the tenth repeat steps by ten", kFuseTime, 2000, true, 10, 2010, "2010ms"},
        {"fuse time caps its step at 100", kFuseTime, 2000, true, 45, 2100, "2100ms"},
        {"taper wait caps its step at 1000", kTaperWait, 5000, false, 45, 4000, "4000ms"},
        {"cleaning time caps its step at 10", kClearTime, 200, true, 40, 210, "210ms"},
        {"core shift caps its step at 10", kCoreShift, 100, true, 49, 110, "1.10"},
        {"strength 200 up stays", kFuseValue, 200, true, 0, 200, "+100"},
        {"strength 0 down stays", kFuseValue, 0, false, 0, 0, "-100"},
        {"strength 101 down shows STD", kFuseValue, 101, false, 0, 100, "STD"},
        {"strength 100 down shows -1", kFuseValue, 100, false, 0, 99, "-1"},
        {"strength 100 up shows +1", kFuseValue, 100, true, 0, 101, "+1"},
        {"align 2 up wraps to manual", kAlign, 2, true, 0, 0, "manual"},
        {"align 0 down wraps to clad", kAlign, 0, false, 0, 2, "clad"},
        {"align 7 up becomes manual", kAlign, 7, true, 0, 0, "manual"},
        {"align 0 up is core", kAlign, 0, true, 0, 1, "core"},
        {"a toggle holding 5 turns off, up", kArcAdjust, 5, true, 0, 0, "off"},
        {"a toggle holding 5 turns off, down", kArcAdjust, 5, false, 0, 0, "off"},
        {"a toggle off turns on", kArcAdjust, 0, false, 0, 1, "on"},
        {"kerf offset 1 down shows -50pix", kKerfOff, 1, false, 0, 0, "-50pix"},
        {"kerf offset 99 up shows 50pix", kKerfOff, 99, true, 0, 100, "50pix"},
        {"target loss 4 up shows 0.5dB", kTargetLoss, 4, true, 0, 5, "0.5dB"},
        {"target loss below its range comes to 1", kTargetLoss, 0, false, 0, 1, "0.1dB"},
        {"MFD 101 down shows 10.0", kLeftMfd, 101, false, 0, 100, "10.0"},
        {"loss limit 4 up shows 0.05dB", kLossLimit, 4, true, 0, 5, "0.05dB"},
        {"core limit 14 up shows 1.5 degrees", kCoreLimit, 14, true, 0, 15, "1.5\xBA"},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        APPSPLICE m{};
        const SpliceProperty& p = kSpliceProperties[c.prop];
        // Writes the first bWidth bytes of the 16-bit case value into the row's field of an
        // otherwise zeroed record.
        std::memcpy(reinterpret_cast<uint8_t*>(&m) + p.bOffset, &c.stored, p.bWidth);
        StepSpliceProperty(m, c.prop, c.up, c.count);
        EXPECT_EQ(SplicePropertyValue(m, c.prop), c.after);
        EXPECT_EQ(SplicePropertyText(m, c.prop), c.shown);
    }
}

// Each row from kAlwaysListedRows on is stepped up at count 45, the cap in every case above. No
// byte outside [bOffset, bOffset + bWidth) may change, up to the CRC.
TEST(SplicePropertyTable, StepsTouchOnlyTheirOwnField)
{
    APPSPLICE m = MakeMode(7, "SM");
    for (size_t prop = kAlwaysListedRows; prop < kSplicePropertyCount; ++prop) {
        SCOPED_TRACE(prop);
        APPSPLICE stepped = m;
        // Each step starts from the same unchanged MakeMode record, so one row's step cannot leak
        // into the next check.
        StepSpliceProperty(stepped, prop, true, 45);
        const SpliceProperty& p = kSpliceProperties[prop];
        const auto before = Bytes(m);
        const auto after = Bytes(stepped);
        for (size_t i = 0; i < before.size(); ++i) {
            if (i < p.bOffset || i >= p.bOffset + p.bWidth) {
                EXPECT_EQ(before[i], after[i]) << "byte " << i;
            }
        }
    }
}

// Counts the rows for which SplicePropertyListed holds across all kSplicePropertyCount rows. Three
// rows always count. One bit may list several rows: 0x20 of byte 0 adds two, and the taper bit
// 0x02 of byte 2 adds six. All bits list 39 rows, which matches the editor's page test.
TEST(SplicePropertyTable, RowBitsListRows)
{
    struct Case {
        const char* name;
        std::array<uint8_t, 3> mask;
        size_t rows;
    };
    const Case cases[] = {
        {"no bits: template, name and note", {0, 0, 0}, 3},
        {"the first three bits list nothing more", {0x07, 0, 0}, 3},
        {"focus rows share one bit", {0x20, 0, 0}, 5},
        {"the taper bit lists six rows", {0, 0, 0x02}, 9},
        {"bit 0x80 of byte 2 lists no row", {0, 0, 0x80}, 3},
        {"every bit", {0xFF, 0xFF, 0xFF}, 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        APPSPLICE m{};
        std::copy(c.mask.begin(), c.mask.end(), m.bPropertyMask);
        size_t listed = 0;
        for (size_t prop = 0; prop < kSplicePropertyCount; ++prop) {
            listed += SplicePropertyListed(m, prop) ? 1 : 0;
        }
        EXPECT_EQ(listed, c.rows);
    }
}

// Every text field is filled to its end with no terminator. The texts read back must be 8, 7 and
// 15 characters long, and none of them may take in the 'X' placed in bReserved94.
TEST(SplicePropertyTable, TextsAreReadWithinTheirFields)
{
    APPSPLICE m{};
    std::memset(m.szTemplateName, 'T', sizeof m.szTemplateName);   // no terminator anywhere
    std::memset(m.szModeName, 'N', sizeof m.szModeName);
    std::memset(m.szNote, 'O', sizeof m.szNote);
    m.bReserved94 = 'X';
    EXPECT_EQ(SplicePropertyText(m, kTemplateRow), std::string(8, 'T'));
    EXPECT_EQ(SplicePropertyText(m, kNameRow), std::string(7, 'N'));
    EXPECT_EQ(SplicePropertyText(m, kNoteRow), std::string(15, 'O'));
}

// ---------------------------------------------------------------------------
// The lists

class SpliceModeTest : public ScreenTest {
protected:
    // Unlike the splice menu test, nothing is stood in here: all five real splice-mode windows
    // must already be in the window table.
    void SetUp() override
    {
        ScreenTest::SetUp();
        for (GuiWindow* w : {frmSplcSelect, frmSplcEdit, frmSplcDelete, frmSplcSelectTemp, frmSplcEditProp}) {
            ASSERT_NE(w, nullptr) << "a splice-mode window is not in the window table";
        }
    }
    // Releases any window a case left built (bInitFlag non-zero), so the next test's Initialize
    // starts from an unbuilt window.
    void TearDown() override
    {
        for (GuiWindow* w : {frmSplcSelect, frmSplcEdit, frmSplcDelete, frmSplcSelectTemp, frmSplcEditProp}) {
            if (w != nullptr && w->bInitFlag != 0) {
                w->Release();
            }
        }
        ScreenTest::TearDown();
    }
    // Queues `keys` behind any already queued, runs `w` until it ends, and throws away what it
    // printed to stdout. The lock is held until return, so the queue is reset in one piece.
    static int RunKeys(GuiWindow* w, std::initializer_list<uint8_t> keys)
    {
        Keys(keys);
        ::testing::internal::CaptureStdout();
        const int r = Run(w);
        ::testing::internal::GetCapturedStdout();
        // Keys left unread are dropped; a release ends a key the run left held, so
        // that the next run's first press counts.
        std::lock_guard<std::mutex> lock(ScriptKeys::mtx);
        ScriptKeys::codes.clear();
        ScriptKeys::codes.push_back(RawOf(KEY_MENU));
        ScriptKeys::codes.push_back(ScriptKeys::kSplit);
        return r;
    }
    // The slot numbers with bModeActive non-zero, in rising order. The selection and editor tests
    // compare this list with the one slot they expect to be active.
    static std::vector<int> ActiveSlots()
    {
        std::vector<int> slots;
        for (int s = 0; s < kSpliceModeSlots; ++s) {
            if (Modes()[s].bModeActive != 0) {
                slots.push_back(s);
            }
        }
        return slots;
    }
};

// The highest shown slot is counted; a slot whose mode comes from an 80 um template is hidden
// unless the machine mark is k80umAllowed. The select list has that index + 1 rows and the edit
// list has one more, for the free row. Example: slots 0, 1, 2 and 5 give last 5, with 6 and 7
// rows. With no mode, last is -1 and both lists still have one row.
TEST_F(SpliceModeTest, LastModeCountsShownSlotsOnly)
{
    struct Case {
        const char* name;
        std::vector<int> used;
        std::vector<int> eighty;   // slots whose mode comes from template 22
        uint8_t mark;
        int last;
        int selectRows, editRows;
    };
    const Case cases[] = {
        {"slots 0 to 9", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, 0, 9, 10, 11},
        {"slots 0, 1, 2 and 5", {0, 1, 2, 5}, {}, 0, 5, 6, 7},
        {"no mode", {}, {}, 0, -1, 1, 1},
        {"a hidden last mode is not counted", {0, 9, 10}, {10}, 0, 9, 10, 11},
        {"80 um modes allowed", {0, 9, 10}, {10}, k80umAllowed, 10, 11, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(Modes(), 0, sizeof(APPSPLICE) * kSpliceModeSlots);
        for (int s : c.used) {
            Modes()[s] = MakeMode(s, "M" + std::to_string(s));
        }
        for (int s : c.eighty) {
            Modes()[s].bTemplateIndex = kTemplate80umA;
        }
        Machine().b80umMark = c.mark;
        uint8_t mark = 0;
        // Besides the index, the call sets `mark` to 1 only when the machine's mark is
        // k80umAllowed, and to 0 otherwise.
        EXPECT_EQ(GetLastSplcModeIndex(Modes(), mark), c.last);
        EXPECT_EQ(mark, c.mark == k80umAllowed ? 1 : 0);
        EXPECT_EQ(SpliceListRows(c.last, false), c.selectRows);
        EXPECT_EQ(SpliceListRows(c.last, true), c.editRows);
    }
    // Every slot in use: the edit list has no row past slot 127.
    for (int s = 0; s < kSpliceModeSlots; ++s) {
        Modes()[s] = MakeMode(s, "F");
    }
    uint8_t mark = 0;
    // Here last is 127, so last + 2 would give one row past the slots; the edit list stops at
    // kSpliceModeSlots.
    EXPECT_EQ(SpliceListRows(GetLastSplcModeIndex(Modes(), mark), true), kSpliceModeSlots);
}

// The last index comes from the slot position, 127, not from the stored number 200. In every list,
// UP from the first row wraps to the bottom row, slot 127. CONFIRM then acts on the damaged
// record, and MENU must still end the page normally.
TEST_F(SpliceModeTest, DamagedModePageListsWithoutHarm)
{
    // A last mode whose stored number is 200 and whose name and note have no terminator.
    for (int s = 0; s < 3; ++s) {
        Modes()[s] = MakeMode(s, "M");
    }
    // MakeMode(200, "") stores 200 as the mode number. The empty name is then overwritten with 'Z'
    // bytes, and the note with 'Q' bytes, leaving no terminator in either.
    Modes()[127] = MakeMode(200, "");
    std::memset(Modes()[127].szModeName, 'Z', sizeof Modes()[127].szModeName);
    std::memset(Modes()[127].szNote, 'Q', sizeof Modes()[127].szNote);
    uint8_t mark = 0;
    EXPECT_EQ(GetLastSplcModeIndex(Modes(), mark), 127);
    for (GuiWindow* w : {frmSplcSelect, frmSplcEdit, frmSplcDelete}) {
        EXPECT_EQ(RunKeys(w, {KEY_RIGHT, KEY_UP, KEY_CONFIRM, KEY_MENU}), WINDOW_FORWARD);
    }
}

// Rows match slots one to one: free slot 3 and hidden slot 4 still take a row but cannot be
// chosen. Choosing a shown, defined mode clears the active mark everywhere, including slot 120
// beyond the list, and then sets it on the chosen slot alone.
TEST_F(SpliceModeTest, SelectionLeavesExactlyOneActiveMode)
{
    struct Case {
        const char* name;
        int downs;                 // from slot 0 with the keys on the list
        std::vector<int> active;   // before
        std::vector<int> after;
    };
    const Case cases[] = {
        {"an active mode beyond the list is cleared", 1, {120}, {1}},
        {"another mode", 5, {2}, {5}},
        {"the active mode again changes nothing", 2, {2}, {2}},
        {"a free slot changes nothing", 3, {2}, {2}},
        {"a hidden 80 um mode changes nothing", 4, {2}, {2}},
        {"two active modes become one", 6, {0, 2}, {6}},
        {"with none active the chosen one becomes active", 0, {}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(Modes(), 0, sizeof(APPSPLICE) * kSpliceModeSlots);
        for (int s : {0, 1, 2, 4, 5, 6, 9}) {
            Modes()[s] = MakeMode(s, "M" + std::to_string(s));
        }
        Modes()[4].bTemplateIndex = kTemplate80umB;
        Modes()[120] = MakeMode(120, "F80", kTemplate80umA);
        for (int s : c.active) {
            Modes()[s].bModeActive = 1;
        }
        // RIGHT moves the keys from the tabs onto the list at slot 0, and each DOWN moves one slot
        // down. These keys are queued ahead of the CONFIRM and MENU that RunKeys adds.
        Keys({KEY_RIGHT});
        for (int i = 0; i < c.downs; ++i) {
            Keys({KEY_DOWN});
        }
        EXPECT_EQ(RunKeys(frmSplcSelect, {KEY_CONFIRM, KEY_MENU}), WINDOW_FORWARD);
        EXPECT_EQ(ActiveSlots(), c.after);
    }
}

// Under the splice lock the selection page keeps only its own tab, so DOWN has nowhere to go.
// CANCEL is then needed to leave to the splice menu. Unlocked, the same DOWN reaches the Edit tab.
TEST_F(SpliceModeTest, SelectionListUnderSpliceLockHasItsTabAlone)
{
    auto& option = *reinterpret_cast<APPTABLE_OPTION*>(OnlineModule[kOnlineOption]);
    option.lEnableSpliceLock = 1;
    Modes()[0] = MakeMode(0, "A", 1, true);
    // DOWN on the lone tab does nothing, so CONFIRM runs the Select tab: the page stays.
    EXPECT_EQ(RunKeys(frmSplcSelect, {KEY_DOWN, KEY_CONFIRM, KEY_CANCEL}), WINDOW_FORWARD);
    EXPECT_EQ(frmSplcSelect->pNextWnd, frmSplice);
    option.lEnableSpliceLock = 0;
    EXPECT_EQ(RunKeys(frmSplcSelect, {KEY_DOWN, KEY_CONFIRM}), WINDOW_FORWARD);
    EXPECT_EQ(frmSplcSelect->pNextWnd, frmSplcEdit);
}

// The editor's slot is passed in the editor window's lArgument. Each case resets it to 0 first, so
// a case that never opens the editor must read back 0.
TEST_F(SpliceModeTest, EditListOpensTheEditorOnTheFocusedSlot)
{
    for (int s = 0; s < 12; ++s) {
        Modes()[s] = MakeMode(s, "M");
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> keys;
        GuiWindow** next;
        uint32_t slot;
    };
    // With modes in slots 0..11 the edit list has 13 rows. UP from slot 0 therefore wraps to row
    // 12, the free row where a new mode is made. In the last case, the first CANCEL gives the keys
    // back to the tabs and the second leaves the page.
    const Case cases[] = {
        {"slot 11 by DOWN", {KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN,
                             KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_CONFIRM},
         &frmSplcEditProp, 11},
        {"UP from slot 0 wraps to the free row after the last mode", {KEY_RIGHT, KEY_UP, KEY_CONFIRM}, &frmSplcEditProp,
         12},
        {"CONFIRM on its own tab stays; DOWN then CONFIRM opens Delete", {KEY_CONFIRM, KEY_DOWN, KEY_CONFIRM},
         &frmSplcDelete, 0},
        {"CANCEL twice leads to the splice menu", {KEY_RIGHT, KEY_CANCEL, KEY_CANCEL}, &frmSplice, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frmSplcEditProp->lArgument = 0;
        for (uint8_t k : c.keys) {
            Keys({k});
        }
        // The keys were all queued above, so nothing more is added before the run.
        EXPECT_EQ(RunKeys(frmSplcEdit, {}), WINDOW_FORWARD);
        EXPECT_EQ(frmSplcEdit->pNextWnd, *c.next);
        EXPECT_EQ(frmSplcEditProp->lArgument, c.slot);
    }
}

// Modes are placed in slots 0-7, 9 and 10. Slot 6 is active and slot 9 is a hidden 80 um mode. A
// deletion must clear bModeDefine and leave every other stored byte as it was, including the name
// and number. A refused deletion must change nothing at all.
TEST_F(SpliceModeTest, DeletionClearsOnlyTheDefineByteOfUnprotectedModes)
{
    struct Case {
        const char* name;
        int slot;
        uint8_t mark;
        std::vector<uint8_t> box;   // keys once the row is confirmed
        bool deleted;
    };
    // In the confirm box only CONFIRM deletes and CANCEL keeps; UP, DOWN, HEAT and LEFT are
    // ignored and do not close the box.
    const Case cases[] = {
        {"slot 7, confirmed", 7, 0, {KEY_CONFIRM}, true},
        {"slot 7, kept by CANCEL", 7, 0, {KEY_CANCEL}, false},
        {"slot 7, other keys do nothing in the box", 7, 0, {KEY_UP, KEY_DOWN, KEY_HEAT, KEY_LEFT, KEY_CONFIRM}, true},
        {"slot 3 is protected", 3, 0, {KEY_CONFIRM}, false},
        {"the active slot is protected", 6, 0, {KEY_CONFIRM}, false},
        {"a free slot", 8, 0, {KEY_CONFIRM}, false},
        {"a hidden 80 um mode", 9, 0, {KEY_CONFIRM}, false},
        {"an 80 um mode while they are allowed", 9, k80umAllowed, {KEY_CONFIRM}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(Modes(), 0, sizeof(APPSPLICE) * kSpliceModeSlots);
        for (int s : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10}) {
            Modes()[s] = MakeMode(s, "M" + std::to_string(s));
        }
        Modes()[6].bModeActive = 1;
        Modes()[9].bTemplateIndex = kTemplate80umA;
        Machine().b80umMark = c.mark;
        // A copy taken before the run, so the check after it covers every byte up to the CRC.
        const APPSPLICE before = Modes()[c.slot];
        Keys({KEY_RIGHT});
        for (int i = 0; i < c.slot; ++i) {
            Keys({KEY_DOWN});
        }
        Keys({KEY_CONFIRM});
        for (uint8_t k : c.box) {
            Keys({k});
        }
        EXPECT_EQ(RunKeys(frmSplcDelete, {KEY_MENU}), WINDOW_FORWARD);
        APPSPLICE expected = before;
        if (c.deleted) {
            expected.bModeDefine = 0;
        }
        EXPECT_EQ(Bytes(Modes()[c.slot]), Bytes(expected));
    }
}

// ---------------------------------------------------------------------------
// The template chooser

TEST_F(SpliceModeTest, ChooserNamesTheFocusedTemplate)
{
    // Template 10 is undefined, so the chooser lists only templates 0..9, even though template 11
    // is defined after it. CONFIRM ends with WINDOW_BACK and leaves the chosen index in lArgument.
    // The cases that leave without choosing must keep the sentinel 77 there.
    for (int t = 0; t < 12; ++t) {
        Templates()[t] = MakeMode(t, "T" + std::to_string(t), static_cast<uint8_t>(t));
    }
    Templates()[10].bModeDefine = 0;   // ends the list: template 11 is never shown
    struct Case {
        const char* name;
        std::vector<uint8_t> keys;
        int code;
        uint32_t index;
    };
    const Case cases[] = {
        {"CONFIRM at once", {KEY_CONFIRM}, WINDOW_BACK, 0},
        {"DOWN nine times", {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN,
                             KEY_CONFIRM},
         WINDOW_BACK, 9},
        {"UP from the first wraps to the tenth", {KEY_UP, KEY_CONFIRM}, WINDOW_BACK, 9},
        {"CANCEL", {KEY_CANCEL}, WINDOW_FORWARD, 77},
        {"MENU", {KEY_MENU}, WINDOW_FORWARD, 77},
        {"RESET", {KEY_RESET}, WINDOW_WORKBENCH, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frmSplcSelectTemp->lArgument = 77;
        for (uint8_t k : c.keys) {
            Keys({k});
        }
        EXPECT_EQ(RunKeys(frmSplcSelectTemp, {}), c.code);
        EXPECT_EQ(frmSplcSelectTemp->lArgument, c.index);
    }
    // An empty chooser: CONFIRM chooses nothing; MENU ends it.
    Templates()[0].bModeDefine = 0;
    frmSplcSelectTemp->lArgument = 77;
    EXPECT_EQ(RunKeys(frmSplcSelectTemp, {KEY_CONFIRM, KEY_MENU}), WINDOW_FORWARD);
    EXPECT_EQ(frmSplcSelectTemp->lArgument, 77U);
}

TEST_F(SpliceModeTest, ChooserTouchNamesTheTemplateShownInTheRow)
{
    // List rows are 56 pixels tall, starting at y 57, and the tap lands 27 below a row's top. The
    // third row's middle is therefore 57 + 2 * 56 + 27 = 196. A tap there in either the name list
    // or the note list must choose template 2.
    for (int t = 0; t < 32; ++t) {
        Templates()[t] = MakeMode(t, "T", static_cast<uint8_t>(t));
    }
    for (const uint16_t x : {200, 500}) {   // the name list and the note list
        SCOPED_TRACE(x);
        frmSplcSelectTemp->lArgument = 77;
        WND_ACTIVE = frmSplcSelectTemp;
        frmSplcSelectTemp->Initialize();
        GuiTouchMapEntry* hit = MatchTouchMapList(x, 57 + 2 * 56 + 27, ScreenTouchpad());
        ASSERT_NE(hit, nullptr);
        Touch(kTouchDown, hit->wKind, hit->wId, hit->pObject);
        Touch(kTouchUp, hit->wKind, hit->wId, hit->pObject);
        EXPECT_EQ(RunKeys(frmSplcSelectTemp, {}), WINDOW_BACK);
        EXPECT_EQ(frmSplcSelectTemp->lArgument, 2U);
    }
}

// ---------------------------------------------------------------------------
// The property editor

class SpliceEditorTest : public SpliceModeTest {
protected:
    // Template 0 differs from the modes it seeds in two ways that tests can see. Its fuse time is
    // 1500 rather than 2000, and it carries the template name "SMF". Modes 0..4 are built from it,
    // and only slot 0 is active.
    void SetUp() override
    {
        SpliceModeTest::SetUp();
        Templates()[0] = MakeMode(0, "SM", 0);
        Templates()[0].bModeActive = 1;   // a template marked active must not make a second active mode
        Templates()[0].arcFuseArc.wTimeCount = 1500;
        SetText(Templates()[0].szTemplateName, 8, "SMF");
        Templates()[1] = MakeMode(1, "DS", 1);
        for (int s = 0; s < 5; ++s) {
            Modes()[s] = MakeMode(s, "M" + std::to_string(s), 0, s == 0);
        }
    }
    // Builds the editor on `slot` (running its chooser with `chooserKeys` for a free
    // slot); false when it did not open.
    static bool Open(uint32_t slot, std::initializer_list<uint8_t> chooserKeys = {})
    {
        // The keys are queued before Initialize, so for a free slot the chooser that building runs
        // reads them. When the chooser ends without a choice, bInitFlag stays 0.
        Keys(chooserKeys);
        frmSplcEditProp->lArgument = slot;
        WND_ACTIVE = frmSplcEditProp;
        ::testing::internal::CaptureStdout();
        frmSplcEditProp->Initialize();
        ::testing::internal::GetCapturedStdout();
        if (frmSplcEditProp->bInitFlag == 0) {
            return false;
        }
        frmSplcEditProp->Paint();
        return true;
    }
    // Runs the open editor with keys and closes it.
    static int Drive(std::initializer_list<uint8_t> keys)
    {
        return RunKeys(frmSplcEditProp, keys);
    }
    // Taps the increase or decrease arrow of the visible row `position` (0-based); the
    // keys queued after it come once the tap is handled.
    static void TapArrow(int position, bool increase)
    {
        // x 360 hits a row's increase arrow and x 660 its decrease arrow. The y is the row's
        // middle, as in the lists: position 3 gives 57 + 168 + 27 = 252.
        const uint16_t x = increase ? 360 : 660;
        const auto y = static_cast<uint16_t>(57 + 56 * position + 27);
        GuiTouchMapEntry* hit = MatchTouchMapList(x, y, ScreenTouchpad());
        ASSERT_NE(hit, nullptr);
        Touch(kTouchDown, hit->wKind, hit->wId, hit->pObject);
        Touch(kTouchUp, hit->wKind, hit->wId, hit->pObject);
        // As in the splice menu test, the two touch passes must come before any key queued after
        // the tap.
        Gaps(2);
    }
    static uint16_t FuseTime(int slot) { return Modes()[slot].arcFuseArc.wTimeCount; }
};

// The new record must be exactly template 0's bytes, apart from four fields. The first three row
// bits are forced on, the number becomes the slot, and both the lock and active marks are cleared.
// So the template's active mark does not make slot 5 a second active mode.
TEST_F(SpliceEditorTest, NewModeFromTemplateIsStoredOnConfirmOnly)
{
    // Chosen and confirmed: the template's values in slot 5, numbered 5, unlocked, not active.
    ASSERT_TRUE(Open(5, {KEY_CONFIRM}));
    EXPECT_EQ(Drive({KEY_CONFIRM, KEY_CANCEL}), WINDOW_FORWARD);
    EXPECT_EQ(frmSplcEditProp->pNextWnd, frmSplcEdit);
    APPSPLICE expected = Templates()[0];
    expected.bPropertyMask[0] |= 0x07;
    expected.bModeIndex = 5;
    expected.bModeLock = 0;
    expected.bModeActive = 0;
    EXPECT_EQ(Bytes(Modes()[5]), Bytes(expected));
    EXPECT_EQ(ActiveSlots(), std::vector<int>{0});

    // Chosen and left without CONFIRM: the slot stays free.
    ASSERT_TRUE(Open(6, {KEY_DOWN, KEY_CONFIRM}));
    EXPECT_EQ(Drive({KEY_CANCEL}), WINDOW_FORWARD);
    EXPECT_EQ(Modes()[6].bModeDefine, 0);

    // Nothing chosen: the editor does not open and nothing is written.
    for (uint8_t key : {KEY_CANCEL, KEY_MENU, KEY_RESET}) {
        EXPECT_FALSE(Open(7, {key}));
        EXPECT_EQ(Modes()[7].bModeDefine, 0);
    }
}

// A slot holding a hidden 80 um mode is treated as free: opening it runs the chooser, and the
// record takes template 1's name and index. Its active mark survives, leaving slot 4 as the only
// active slot.
TEST_F(SpliceEditorTest, HiddenModeCountsAsFreeAndKeepsItsActiveMark)
{
    Modes()[0].bModeActive = 0;
    Modes()[4].bTemplateIndex = kTemplate80umA;
    Modes()[4].bModeActive = 1;
    ASSERT_TRUE(Open(4, {KEY_DOWN, KEY_CONFIRM}));   // the chooser opens: template 1
    EXPECT_EQ(Drive({KEY_CONFIRM, KEY_CANCEL}), WINDOW_FORWARD);
    EXPECT_EQ(std::string(Modes()[4].szModeName), "DS");
    EXPECT_EQ(Modes()[4].bTemplateIndex, 1);
    EXPECT_EQ(ActiveSlots(), std::vector<int>{4});
}

// A key step on the editor is kept only by CONFIRM, and leaving by CANCEL loses it. A tapped arrow
// marks the record to be written on leaving. That write also carries a pending key step, so the
// fuse time goes from the stored 2001 to 2002.
TEST_F(SpliceEditorTest, KeyStepsAreKeptByConfirmOrByATouchedArrow)
{
    // The fuse time is row 24: RIGHT focuses row 1, 23 DOWNs reach it, LEFT adds one.
    auto toFuseTime = [] {
        Keys({KEY_RIGHT});
        for (int i = 0; i < 23; ++i) {
            Keys({KEY_DOWN});
        }
        Keys({KEY_LEFT});
    };
    ASSERT_TRUE(Open(1));
    toFuseTime();
    EXPECT_EQ(Drive({KEY_CANCEL, KEY_CANCEL}), WINDOW_FORWARD);
    EXPECT_EQ(FuseTime(1), 2000) << "key steps without CONFIRM are lost";

    ASSERT_TRUE(Open(1));
    toFuseTime();
    EXPECT_EQ(Drive({KEY_CONFIRM, KEY_MENU}), WINDOW_FORWARD);
    EXPECT_EQ(FuseTime(1), 2001);
    EXPECT_EQ(frmSplcEditProp->pNextWnd, frmRootmenu);

    // A tap on the target loss arrow (row 4), then the key step: leaving writes both.
    ASSERT_TRUE(Open(1));
    // Read before the tap, so the check compares against the stored value rather than against a
    // fixed number.
    const uint8_t loss = Modes()[1].bTargetLoss;
    TapArrow(3, true);
    toFuseTime();
    EXPECT_EQ(Drive({KEY_CANCEL, KEY_CANCEL}), WINDOW_FORWARD);
    EXPECT_EQ(FuseTime(1), 2002);
    EXPECT_EQ(Modes()[1].bTargetLoss, loss + 1);
}

TEST_F(SpliceEditorTest, ArrowsStepTheirRowAndSubDialogRowsOpenOnRelease)
{
    // Fusion rows only: template, name, note, fusion strength, fusion time (row 5).
    Modes()[2].bPropertyMask[0] = 0x07;
    Modes()[2].bPropertyMask[1] = 0;
    Modes()[2].bPropertyMask[2] = 0x01;
    ASSERT_TRUE(Open(2));
    TapArrow(4, false);
    EXPECT_EQ(Drive({KEY_CANCEL}), WINDOW_FORWARD);
    EXPECT_EQ(FuseTime(2), 1999) << "a tapped arrow steps once and is written on leaving";
    // The name row's arrow runs the keyboard: typed "TEST" (keys a.. by the cursor)
    // is covered end to end; here CANCEL leaves the name as it was.
    ASSERT_TRUE(Open(2));
    TapArrow(1, true);
    Keys({KEY_CANCEL});   // the keyboard
    EXPECT_EQ(Drive({KEY_CANCEL}), WINDOW_FORWARD);
    EXPECT_EQ(std::string(Modes()[2].szModeName), "M2");
    // A row whose bit is clear does nothing: the template row with bit 0x01 cleared.
    Modes()[2].bPropertyMask[0] = 0x06;
    ASSERT_TRUE(Open(2));
    TapArrow(0, true);
    EXPECT_EQ(Drive({KEY_CANCEL, KEY_MENU}), WINDOW_FORWARD);
    EXPECT_EQ(frmSplcEditProp->pNextWnd, frmSplcEdit) << "no chooser took the CANCEL";
}

// Seven rows are shown per page. Page down goes 1-7, 8-14 ... 33-39 and then back to 1-7. Page up
// from the first page goes to 33-39, then back seven rows at a time, so five presses reach 5-11.
// The stepped row is the first shown plus three; for rows 5-11 that is property 4 + 3 = 7.
TEST_F(SpliceEditorTest, PagesAndFocusWrapOverThirtyNineRows)
{
    // Keys, then RIGHT (focus on the first row shown), three DOWNs and LEFT: the row
    // stepped is the fourth shown, which tells which rows the page showed.
    struct Case {
        const char* name;
        std::vector<uint8_t> keys;
        size_t stepped;   // 0-based property
    };
    const Case cases[] = {
        {"first page", {}, 3},
        {"page down: rows 8 to 14", {KEY_DOWN}, 10},
        {"page down five times: rows 33 to 39", {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN}, 35},
        {"page down six times: back to rows 1 to 7", {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN}, 3},
        {"page up from the first page: rows 33 to 39", {KEY_UP}, 35},
        {"page up twice: rows 26 to 32", {KEY_UP, KEY_UP}, 28},
        {"page up five times: rows 5 to 11", {KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Modes()[1] = MakeMode(1, "M1");
        const APPSPLICE before = Modes()[1];
        ASSERT_TRUE(Open(1));
        for (uint8_t k : c.keys) {
            Keys({k});
        }
        EXPECT_EQ(Drive({KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_LEFT, KEY_CONFIRM, KEY_MENU}), WINDOW_FORWARD);
        const auto was = Bytes(before);
        const auto now = Bytes(Modes()[1]);
        const SpliceProperty& p = kSpliceProperties[c.stepped];
        for (size_t i = 0; i < was.size(); ++i) {
            const bool own = i >= p.bOffset && i < static_cast<size_t>(p.bOffset + p.bWidth);
            // Only the first byte of the stepped field may change. Bytes of wider fields beyond
            // it, and every other byte, must stay as before.
            EXPECT_EQ(was[i] != now[i], own && i == p.bOffset) << "byte " << i;
        }
    }
    // Focus mode wraps: UP on row 1 reaches row 39; then DOWN reaches row 1 again and
    // three more reach row 4.
    Modes()[1] = MakeMode(1, "M1");
    ASSERT_TRUE(Open(1));
    // Focus wraps over all 39 rows. UP from row 1 reaches row 39, the core shift, which LEFT steps
    // from 0 to 1. Four DOWNs then reach row 4, the target loss, which the next LEFT takes from 0
    // to 1.
    EXPECT_EQ(Drive({KEY_RIGHT, KEY_UP, KEY_LEFT, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_LEFT, KEY_CONFIRM,
                     KEY_MENU}),
              WINDOW_FORWARD);
    EXPECT_EQ(Modes()[1].bCoreShiftCompensation, 1);
    EXPECT_EQ(Modes()[1].bTargetLoss, 1);
}

}  // namespace
