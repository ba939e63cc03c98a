// The on-screen keyboard: the edit model (typing, Shift and Lock, Back, limits, cut
// of over-long and unterminated texts, what Enter writes, the cursor over all 41
// keys) and the window run by keys and touches, whose ways out other than Enter
// leave the caller's text alone.
#include "screens_fixture.h"

#include <array>
#include <string>

#include "gui/guikeypad.h"
#include "screens/heater/frminfo_text_edit.h"

using namespace screentest;

namespace {

constexpr char kUntouched = '#';

// Key indices of some characters, as the rows lay them out.
constexpr uint8_t kKey1 = 0, kKey2 = 1, kKey0 = 9, kKeyQ = 10, kKeyA = 20, kKeyL = 28, kKeyZ = 30, kKeyM = 36;

// A caller's buffer: the initial text, then kUntouched up to its end.
std::array<char, 48> Buffer(const std::string& text, bool terminated = true)
{
    std::array<char, 48> buffer{};
    buffer.fill(kUntouched);
    std::copy(text.begin(), text.end(), buffer.begin());
    if (terminated) {
        buffer[text.size()] = 0;
    }
    return buffer;
}

struct EditCase {
    const char* name;
    std::string initial;
    bool terminated;
    uint32_t limit;
    std::vector<uint8_t> keys;   // pressed in order; Enter is appended
    std::string written;         // the first `limit` bytes Enter leaves (zeros spelt out)
};

TEST(KeyboardModel, EnterWritesTheEditedTextAndATerminatorAtTheLimit)
{
    using namespace std::string_literals;
    const EditCase cases[] = {
        {"empty text", "", true, 7, {}, "\0\0\0\0\0\0\0"s},
        {"typing at the limit does nothing", "abcdefg", true, 7, {kKeyZ}, "abcdefg"},
        {"Shift gives the special row, Lock leaves it", "", true, 7, {kKeyShift, kKey1, kKeyLock, kKey2}, "!@\0\0\0\0\0"s},
        {"Lock gives capitals, Shift leaves the letters", "", true, 7, {kKeyLock, kKeyQ, kKeyShift, kKeyA},
         "QA\0\0\0\0\0"s},
        {"toggles go off again", "", true, 7, {kKeyShift, kKeyShift, kKey1, kKeyLock, kKeyLock, kKeyQ},
         "1q\0\0\0\0\0"s},
        {"Back on the start text", "ab", true, 7, {kKeyBack}, "a\0\0\0\0\0\0"s},
        {"Back on an empty text", "", true, 7, {kKeyBack, kKeyM}, "m\0\0\0\0\0\0"s},
        {"Space types in every state", "", true, 7, {kKeyShift, kKeyLock, kKeySpace, kKeyL}, " L\0\0\0\0\0"s},
        {"an over-long text is cut to the limit", "abcdefghijklmnopqrstuvwxyz0123456789", true, 15, {kKeyZ},
         "abcdefghijklmno"},
        {"an unterminated text is read up to the limit", "ZZZZZZZZZZZZ", false, 7, {kKeyBack}, "ZZZZZZ\0"s},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto buffer = Buffer(c.initial, c.terminated);
        const TextEditRequest request{c.limit, buffer.data()};
        TextEditModel model{};
        BeginTextEdit(model, &request);
        for (uint8_t key : c.keys) {
            PressTextKey(model, key);
        }
        EXPECT_EQ(PressTextKey(model, kKeyEnter), TextEditChange::Enter);
        WriteTextBack(model, &request);
        EXPECT_EQ(std::string(buffer.data(), c.limit), c.written);
        EXPECT_EQ(buffer[c.limit], 0) << "terminator at the limit";
        const size_t tail = std::max<size_t>(c.initial.size() + 1, c.limit + 1);
        for (size_t i = tail; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], kUntouched) << "byte " << i << " written";
        }
    }
}

TEST(KeyboardModel, ShiftTypesTheSpecialRowAndStaysOn)
{
    TextEditModel model{};
    char text[16] = "";
    const TextEditRequest request{15, text};
    BeginTextEdit(model, &request);
    PressTextKey(model, kKeyShift);
    for (uint8_t key = kKey1; key <= kKey0; ++key) {
        PressTextKey(model, key);
    }
    WriteTextBack(model, &request);
    EXPECT_STREQ(text, "!@#$%.&:-_");
}

// The limit's low byte counts, at most 32 characters are kept, and a limit of 0
// types and writes nothing.
TEST(KeyboardModel, LimitsBoundTheTextAndTheWrite)
{
    const struct {
        uint32_t limit;
        size_t kept;
    } cases[] = {{0, 0}, {7, 7}, {15, 15}, {32, 32}, {200, 32}, {0x10F, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        auto buffer = Buffer("");
        const TextEditRequest request{c.limit, buffer.data()};
        TextEditModel model{};
        BeginTextEdit(model, &request);
        for (int i = 0; i < 40; ++i) {
            PressTextKey(model, kKeyA);
        }
        EXPECT_EQ(model._bLength, c.kept);
        WriteTextBack(model, &request);
        if (c.kept == 0) {
            EXPECT_EQ(buffer[0], 0);
            EXPECT_EQ(buffer[1], kUntouched) << "nothing written with limit 0";
        } else {
            EXPECT_EQ(std::string(buffer.data()), std::string(c.kept, 'a'));
        }
        EXPECT_EQ(buffer[c.kept + 1], kUntouched);
    }
}

TEST(KeyboardModel, TheMaskedFlagSitsAboveTheLimitByte)
{
    char secret[16] = "pw";
    const TextEditRequest request{kTextEditMasked | 15, secret};
    TextEditModel model{};
    BeginTextEdit(model, &request);
    EXPECT_TRUE(model.bMasked);
    EXPECT_EQ(model._bLimit, 15);
    EXPECT_EQ(model._bLength, 2);
}

// The cursor over the key rows: UP and DOWN by the rows' table, LEFT and RIGHT by
// index with wrap.
TEST(KeyboardModel, CursorMovesOverAllKeys)
{
    for (uint8_t i = 0; i < kKeyCount; ++i) {
        SCOPED_TRACE(static_cast<int>(i));
        uint8_t up = i;
        if (i >= 10 && i <= 28) up = static_cast<uint8_t>(i - 10);
        else if (i == 29) up = 20;
        else if (i >= 30 && i <= 36) up = static_cast<uint8_t>(i - 9);
        else if (i == 37) up = 28;
        else if (i == 38) up = 29;
        else if (i == 39) up = 33;
        else if (i == 40) up = 37;
        uint8_t down = i;
        if (i <= 18) down = static_cast<uint8_t>(i + 10);
        else if (i == 19) down = 28;
        else if (i == 20) down = 29;
        else if (i >= 21 && i <= 27) down = static_cast<uint8_t>(i + 9);
        else if (i == 28) down = 37;
        else if (i == 29) down = 38;
        else if (i >= 30 && i <= 36) down = 39;
        else if (i == 37) down = 40;
        EXPECT_EQ(MoveTextCursor(i, KEY_UP), up);
        EXPECT_EQ(MoveTextCursor(i, KEY_DOWN), down);
        EXPECT_EQ(MoveTextCursor(i, KEY_LEFT), i == 0 ? 40 : i - 1);
        EXPECT_EQ(MoveTextCursor(i, KEY_RIGHT), i == 40 ? 0 : i + 1);
    }
}

// ---------------------------------------------------------------- the window

class KeyboardTest : public ScreenTest {
protected:
    void TearDown() override
    {
        pTextEditRequest = nullptr;
        ScreenTest::TearDown();
    }
    // Runs the keyboard on `text` with `keys` queued; its Process result.
    int RunKeyboard(char* text, uint32_t limit, std::initializer_list<uint8_t> keys)
    {
        request_ = TextEditRequest{limit, text};
        pTextEditRequest = &request_;
        Keys(keys);
        return Run(frmInfoTextEdit, frmHeatEditProp);
    }
    TextEditRequest request_{};
};

TEST_F(KeyboardTest, ArrowsAndConfirmTypeAndEnterWrites)
{
    char text[8] = "ab";
    // CONFIRM at once presses "1" (the cursor starts on it though no key is shown
    // selected); RIGHT to "2"; DOWN to "w"; UP back to "2", LEFT to "1" and LEFT
    // wraps to Enter.
    const int result = RunKeyboard(text, 7,
                                   {KEY_CONFIRM, KEY_RIGHT, KEY_CONFIRM, KEY_DOWN, KEY_CONFIRM, KEY_UP, KEY_LEFT,
                                    KEY_LEFT, KEY_CONFIRM});
    EXPECT_EQ(result, WINDOW_BACK);
    EXPECT_EQ(std::string(text, 8), std::string("ab12w\0\0\0", 8));
}

TEST_F(KeyboardTest, WaysOutOtherThanEnterLeaveTheTextAlone)
{
    const struct {
        const char* name;
        uint8_t key;
        int result;
        GuiWindow** next;
    } cases[] = {
        {"CANCEL goes back to the opener", KEY_CANCEL, WINDOW_FORWARD, &frmHeatEditProp},
        {"MENU asks for the root menu", KEY_MENU, WINDOW_FORWARD, &frmRootmenu},
        {"RESET asks for the workbench", KEY_RESET, WINDOW_WORKBENCH, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char text[8] = "ab";
        EXPECT_EQ(RunKeyboard(text, 7, {KEY_CONFIRM, KEY_CONFIRM, KEY_RIGHT, KEY_CONFIRM, c.key}), c.result);
        EXPECT_STREQ(text, "ab");
        if (c.next != nullptr) {
            EXPECT_EQ(frmInfoTextEdit->pNextWnd, *c.next);
        }
    }
}

// Every key answers touches under its own id (160 + index) over its whole face, the
// Cancel button under 3; a touched key acts on the release and leaves the cursor on it.
TEST_F(KeyboardTest, TouchedKeysTypeOnTheirRelease)
{
    char text[16] = "";
    request_ = TextEditRequest{15, text};
    pTextEditRequest = &request_;
    WND_ACTIVE = frmInfoTextEdit;
    frmInfoTextEdit->Initialize();
    auto at = [](int x, int y) {
        return MatchTouchMapList(static_cast<uint16_t>(x), static_cast<uint16_t>(y), ScreenTouchpad());
    };
    const struct {
        int x, y;
        uint16_t id;
    } faces[] = {{52, 125, 160},  {122, 191, 161}, {85, 228, 170},  {748, 260, 179}, {86, 265, 180},
                 {712, 330, 188}, {50, 335, 189},  {152, 400, 189}, {746, 400, 197}, {50, 470, 198},
                 {400, 438, 199}, {745, 472, 200}, {30, 65, kTouchIdCancel}};
    for (const auto& f : faces) {
        GuiTouchMapEntry* hit = at(f.x, f.y);
        ASSERT_NE(hit, nullptr) << f.x << "," << f.y;
        EXPECT_EQ(hit->wId, f.id) << f.x << "," << f.y;
    }
    GuiTouchMapEntry* q = at(85, 228);
    Touch(kTouchDown, q->wKind, q->wId, q->pObject);
    Touch(kTouchUp, q->wKind, q->wId, q->pObject);
    Gaps(2);
    // The cursor now stands on "q": CONFIRM types it again, UP and LEFT reach Enter.
    Keys({KEY_CONFIRM, KEY_UP, KEY_LEFT, KEY_CONFIRM});
    EXPECT_EQ(Run(frmInfoTextEdit, frmHeatEditProp), WINDOW_BACK);
    EXPECT_STREQ(text, "qq");
}

}  // namespace
