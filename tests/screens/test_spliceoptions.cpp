// The splice option pages: where their keys and rows lead, when the switches reach
// the option table, the toggle rule, the gate of the second ignore page, the labels
// that depend on the language, and the camera layout steps of the image page.
#include "screens_fixture.h"

#include <string>

#include "core/apptext.h"
#include "gui/guibutton.h"
#include "gui/guimatrix.h"
#include "gui/guistring.h"
#include "screens/splicemode/frmopt_ignore.h"
#include "screens/splicemode/frmopt_image.h"
#include "screens/splicemode/frmoption.h"
#include "screens/splicemode/optionpage.h"
#include "store/appparameter.h"
#include "store/paratables.h"

using namespace screentest;

namespace {

APPTABLE_OPTION& Option() { return *reinterpret_cast<APPTABLE_OPTION*>(OnlineModule[kOnlineOption]); }

class SpliceOptionTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        for (GuiWindow* w : {frmOption, frmOptIgnore, frmOptIgnore1, frmOptImage}) {
            ASSERT_NE(w, nullptr) << "an option page is not in the window table";
        }
        // The password screen is built elsewhere: a window of its own stands in, which
        // the window table's clean-up deletes.
        if (frmSysPassword == nullptr) {
            frmSysPassword = BuildStdWindow(WINDOW_STYLE_USER, StandIn, StandIn, StandIn, StandIn);
        }
    }
    static int StandIn() { return 0; }
    void TearDown() override
    {
        for (GuiWindow* w : {frmOption, frmOptIgnore, frmOptIgnore1, frmOptImage}) {
            if (w->bInitFlag != 0) {
                w->Release();
            }
        }
        ScreenTest::TearDown();
    }
    // Builds the page, runs its loop on `keys` (after a tap at (x, y) when given), and
    // looks at the option table before the page is released; returns the code.
    // `atEnd` runs on the open page after its loop ended.
    int Drive(GuiWindow* w, const std::vector<uint8_t>& keys, APPTABLE_OPTION* beforeRelease = nullptr,
              int x = -1, int y = -1, const std::function<void()>& atEnd = {})
    {
        WND_ACTIVE = w;
        w->pNextWnd = nullptr;
        ::testing::internal::CaptureStdout();
        w->Initialize();
        w->Paint();
        if (x >= 0) {
            GuiTouchMapEntry* hit = MatchTouchMapList(static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                                      ScreenTouchpad());
            EXPECT_NE(hit, nullptr) << x << "," << y;
            if (hit != nullptr) {
                Touch(kTouchDown, hit->wKind, hit->wId, hit->pObject);
                Touch(kTouchUp, hit->wKind, hit->wId, hit->pObject);
                Gaps(2);
            }
        }
        for (uint8_t k : keys) {
            Keys({k});
        }
        const int r = w->Process();
        if (atEnd) {
            atEnd();
        }
        if (beforeRelease != nullptr) {
            *beforeRelease = Option();
        }
        w->Release();
        printed_ = ::testing::internal::GetCapturedStdout();
        std::lock_guard<std::mutex> lock(ScriptKeys::mtx);
        ScriptKeys::codes.clear();
        ScriptKeys::codes.push_back(RawOf(KEY_MENU));   // ends a key the run left held
        ScriptKeys::codes.push_back(ScriptKeys::kSplit);
        return r;
    }
    std::string printed_;
};

// ---------------------------------------------------------------------------
// The option page

TEST_F(SpliceOptionTest, OptionPageKeysAndRowsLeadWhereTheySay)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> keys;
        GuiWindow** next;
    };
    const Case cases[] = {
        {"CANCEL on the tabs opens the root menu", {KEY_CANCEL}, &frmRootmenu},
        {"CANCEL on the rows only gives the keys back", {KEY_RIGHT, KEY_CANCEL, KEY_CANCEL}, &frmRootmenu},
        {"its own tab stays", {KEY_CONFIRM, KEY_DOWN, KEY_CONFIRM}, &frmStorage},
        {"UP on tab 2 then tab 1", {KEY_UP, KEY_CONFIRM}, &frmSplice},
        {"tab 4 is the menu-lock gate", {KEY_DOWN, KEY_DOWN, KEY_CONFIRM}, &frmSysPassword},
        {"row 5 opens the ignore page", {KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_CONFIRM}, &frmOptIgnore},
        {"UP on row 1 wraps to row 6, the image page", {KEY_RIGHT, KEY_UP, KEY_CONFIRM}, &frmOptImage},
        {"LEFT and SET do nothing", {KEY_LEFT, KEY_SET, KEY_MENU}, &frmRootmenu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frmSysPassword->lArgument = 0;
        EXPECT_EQ(Drive(frmOption, c.keys),
                  WINDOW_FORWARD);
        EXPECT_EQ(frmOption->pNextWnd, *c.next);
        EXPECT_EQ(frmSysPassword->lArgument, c.next == &frmSysPassword ? kPasswordModeMenuLock : 0U);
    }
}

TEST_F(SpliceOptionTest, OptionSwitchesReachTheTableByConfirmAtOnceAndByTouchOnLeaving)
{
    // CONFIRM on row 2 (pause 1) saves at once; a stored 7 reads as on and toggles to 0.
    Option().lEnablePauseOne = 7;
    APPTABLE_OPTION seen{};
    EXPECT_EQ(Drive(frmOption, {KEY_RIGHT, KEY_DOWN, KEY_CONFIRM, KEY_MENU}, &seen), WINDOW_FORWARD);
    EXPECT_EQ(seen.lEnablePauseOne, 0);
    EXPECT_EQ(Drive(frmOption, {KEY_RIGHT, KEY_DOWN, KEY_CONFIRM, KEY_MENU}, &seen), WINDOW_FORWARD);
    EXPECT_EQ(seen.lEnablePauseOne, 1);

    // A tap on row 1's value toggles the page's copy only; leaving writes it.
    Option().lEnableAutoStart = 0;
    EXPECT_EQ(Drive(frmOption, {KEY_MENU}, &seen, 555, 57 + 27), WINDOW_FORWARD);
    EXPECT_EQ(seen.lEnableAutoStart, 0);
    EXPECT_EQ(Option().lEnableAutoStart, 1);

    // A tap on a label of rows 1 to 4 changes nothing; on row 6 it opens its page.
    EXPECT_EQ(Drive(frmOption, {KEY_MENU}, nullptr, 300, 57 + 27), WINDOW_FORWARD);
    EXPECT_EQ(Option().lEnableAutoStart, 1);
    EXPECT_EQ(Drive(frmOption, {}, nullptr, 300, 57 + 5 * 56 + 27), WINDOW_FORWARD);
    EXPECT_EQ(frmOption->pNextWnd, frmOptImage);
}

TEST_F(SpliceOptionTest, OptionPageWritesItsCopyOnEveryWayOut)
{
    // A change made elsewhere while the page is open is overwritten by the page's copy.
    Option().lEnablePauseTwo = 0;
    WND_ACTIVE = frmOption;
    ::testing::internal::CaptureStdout();
    frmOption->Initialize();
    Option().lEnablePauseTwo = 1;
    frmOption->Release();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Option().lEnablePauseTwo, 0);
}

TEST_F(SpliceOptionTest, SaveParChangedSavesOnlyWhenOneOfThePagesOwnWordsChanged)
{
    struct Case {
        const char* name;
        GuiWindow* page;
        std::vector<uint8_t> keys;
        int x, y;               // a tap before the keys (-1: none)
        int (*other)();         // another unbound operation run first
        int (*save)(int);
        bool saved;
    };
    const Case cases[] = {
        {"option page unchanged", frmOption, {KEY_MENU}, -1, -1, nullptr, frmoption::SaveParChanged, false},
        {"auto start tapped", frmOption, {KEY_MENU}, 555, 57 + 27, nullptr, frmoption::SaveParChanged, true},
        {"realign toggled by a tap", frmOption, {KEY_MENU}, 555, 57 + 3 * 56 + 27, nullptr, frmoption::SaveParChanged,
         true},
        {"only the check-fibre byte changed", frmOption, {KEY_MENU}, -1, -1, frmoption::mnuCheckFiber_Click,
         frmoption::SaveParChanged, false},
        {"image page unchanged", frmOptImage, {KEY_MENU}, -1, -1, frmoptimage::touchOptionImage_Click,
         frmoptimage::SaveParChanged, false},
        {"gap layout stepped", frmOptImage, {KEY_RIGHT, KEY_RIGHT, KEY_MENU}, -1, -1, nullptr,
         frmoptimage::SaveParChanged, true},
        {"estimate layout stepped", frmOptImage, {KEY_RIGHT, KEY_UP, KEY_LEFT, KEY_MENU}, -1, -1, nullptr,
         frmoptimage::SaveParChanged, true},
    };
    // What a save gives on this board (its EEPROM is not there): the code a save returns.
    const int saveResult = SetTable_SpliceOption(&Option());
    ASSERT_NE(saveResult, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Option() = APPTABLE_OPTION{};
        Option().lFbrImgGap = Option().lFbrImgEst = 2;
        // A word neither page edits, changed in the live table while the page is open:
        // a save puts the page's copy back over it.
        Option().lRecStorDis = 1;
        int result = -1;
        int32_t seen = 0;
        EXPECT_EQ(Drive(c.page, c.keys, nullptr, c.x, c.y,
                        [&] {
                            if (c.other != nullptr) {
                                EXPECT_EQ(c.other(), 0);
                            }
                            Option().lRecStorDis = 2;
                            result = c.save(9);
                            seen = Option().lRecStorDis;
                        }),
                  WINDOW_FORWARD);
        EXPECT_EQ(result, c.saved ? saveResult : 9);
        EXPECT_EQ(seen, c.saved ? 1 : 2);
        EXPECT_EQ(printed_.find("parameter changed, save..") != std::string::npos, c.saved) << printed_;
        EXPECT_EQ(Option().lRecStorDis, 1) << "the page's release writes its copy in any case";
    }
}

TEST_F(SpliceOptionTest, CheckFibreToggleReachesTheTableWithTheCopy)
{
    const struct {
        uint8_t stored, after;
    } cases[] = {{0, 1}, {1, 0}, {3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.stored));
        Option().bCheckFiber = c.stored;
        APPTABLE_OPTION seen{};
        Drive(frmOption, {KEY_MENU}, &seen, -1, -1, [] { EXPECT_EQ(frmoption::mnuCheckFiber_Click(), 0); });
        EXPECT_EQ(seen.bCheckFiber, c.stored) << "only the page's copy changes";
        EXPECT_EQ(Option().bCheckFiber, c.after);
    }
}

// ---------------------------------------------------------------------------
// The ignore pages

TEST_F(SpliceOptionTest, CheckDegreeStepsTheWayOfTheLastValueKeyWithinHalfToOneAndAHalfDegrees)
{
    struct Case {
        const char* name;
        uint8_t stored;
        std::vector<uint8_t> keys;
        uint8_t after;
        const char* text;
    };
    const Case cases[] = {
        {"down at entry", 10, {KEY_MENU}, 9, "0.9"},
        {"held at the lower end", 5, {KEY_MENU}, 5, "0.5"},
        {"below the range comes to the lower end", 2, {KEY_MENU}, 5, "0.5"},
        {"up after LEFT", 10, {KEY_RIGHT, KEY_LEFT, KEY_MENU}, 11, "1.1"},
        {"held at the upper end", 15, {KEY_RIGHT, KEY_LEFT, KEY_MENU}, 15, "1.5"},
        {"above the range comes to the upper end", 40, {KEY_RIGHT, KEY_LEFT, KEY_MENU}, 15, "1.5"},
        {"down again after RIGHT", 10, {KEY_RIGHT, KEY_LEFT, KEY_RIGHT, KEY_MENU}, 9, "0.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Option().bCheckDegree = c.stored;
        std::string text;
        EXPECT_EQ(Drive(frmOptIgnore, c.keys, nullptr, -1, -1,
                        [&] {
                            EXPECT_EQ(coretest::TextOf(valMnuCheckDegree),
                                      std::to_string(c.stored / 10) + "." + std::to_string(c.stored % 10));
                            EXPECT_EQ(mnuCheckDegree_Click(), 0);
                            text = coretest::TextOf(valMnuCheckDegree);
                        }),
                  WINDOW_FORWARD);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(Option().bCheckDegree, c.after) << "the page's copy is written back when it is left";
        EXPECT_EQ(valMnuCheckDegree, nullptr) << "freed with the page";
    }
}

TEST_F(SpliceOptionTest, IgnoreRowsToggleInTheCopyAndTheDetectionRowSavesAtOnce)
{
    struct Case {
        const char* name;
        int32_t stored;
        int32_t after;
    };
    const Case cases[] = {{"off turns on", 0, 1}, {"on turns off", 1, 0}, {"7 reads on and turns off", 7, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Option().lIgnoreCleaveErr = c.stored;
        APPTABLE_OPTION seen{};
        // LEFT on the first row toggles it; the table gets it when the page is left.
        EXPECT_EQ(Drive(frmOptIgnore, {KEY_RIGHT, KEY_LEFT, KEY_MENU}, &seen), WINDOW_FORWARD);
        EXPECT_EQ(seen.lIgnoreCleaveErr, c.stored);
        EXPECT_EQ(Option().lIgnoreCleaveErr, c.after);
    }
    // The bubble row is the third on the screen, the loss row the fourth.
    Option().lIgnoreBubbleErr = 0;
    Option().lIgnoreLossErr = 0;
    EXPECT_EQ(Drive(frmOptIgnore, {KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_RIGHT, KEY_MENU}), WINDOW_FORWARD);
    EXPECT_EQ(Option().lIgnoreBubbleErr, 1);
    EXPECT_EQ(Option().lIgnoreLossErr, 0);

    // The detection row (row 7, a byte) saves the whole copy at once: the cleave
    // toggle made before it is in the table before the page is left.
    Option().bCheckBeforeArcMethod = 2;
    Option().lIgnoreCleaveErr = 0;
    APPTABLE_OPTION seen{};
    EXPECT_EQ(Drive(frmOptIgnore, {KEY_RIGHT, KEY_LEFT, KEY_UP, KEY_RIGHT, KEY_MENU}, &seen), WINDOW_FORWARD);
    EXPECT_EQ(seen.bCheckBeforeArcMethod, 0);
    EXPECT_EQ(seen.lIgnoreCleaveErr, 1);
    EXPECT_NE(printed_.find("_pOptTab->bCheckBeforeArcMethod saved! 7  7\n"), std::string::npos) << printed_;
}

TEST_F(SpliceOptionTest, SecondIgnorePageOpensOnlyWhileDetectionIsOn)
{
    const int kUpX = 755, kUpY = 72, kDownY = 443;
    Option().bCheckBeforeArcMethod = 0;
    EXPECT_EQ(Drive(frmOptIgnore, {KEY_MENU}, nullptr, kUpX, kUpY), WINDOW_FORWARD);
    EXPECT_EQ(frmOptIgnore->pNextWnd, frmRootmenu) << "the Up button stays shut";

    // The detection switch tapped on (row 7's value) is saved at once; then Down
    // opens page 2.
    Option().bCheckBeforeArcMethod = 0;
    APPTABLE_OPTION seen{};
    EXPECT_EQ(Drive(frmOptIgnore, {KEY_MENU}, &seen, 585, 57 + 6 * 56 + 27), WINDOW_FORWARD);
    EXPECT_EQ(seen.bCheckBeforeArcMethod, 1);
    EXPECT_EQ(Drive(frmOptIgnore, {}, nullptr, kUpX, kDownY), WINDOW_FORWARD);
    EXPECT_EQ(frmOptIgnore->pNextWnd, frmOptIgnore1);

    // Page 2: Up and Down lead back to page 1, CANCEL to the option page; its row saves.
    EXPECT_EQ(Drive(frmOptIgnore1, {}, nullptr, kUpX, kUpY), WINDOW_FORWARD);
    EXPECT_EQ(frmOptIgnore1->pNextWnd, frmOptIgnore);
    EXPECT_EQ(Drive(frmOptIgnore1, {KEY_RIGHT, KEY_CANCEL, KEY_CANCEL}), WINDOW_FORWARD);
    EXPECT_EQ(frmOptIgnore1->pNextWnd, frmOption);
    Option().lIgnoreBulgeErr = 2;
    EXPECT_EQ(Drive(frmOptIgnore1, {KEY_RIGHT, KEY_DOWN, KEY_RIGHT, KEY_MENU}, &seen), WINDOW_FORWARD);
    EXPECT_EQ(seen.lIgnoreBulgeErr, 0);
    EXPECT_NE(printed_.find("_pOptTab->lIgnoreBulgeErr saved!"), std::string::npos);
}

TEST_F(SpliceOptionTest, IgnoreLabelsFollowTheLanguage)
{
    const IgnoreSwitch bubble{113, kLanguageKorean, "Cleave Shape", 32, 4, nullptr};
    const IgnoreSwitch detection{548, kLanguageChineseSimplified, "High sensitivity of fiber detection ", 100, 1,
                                 nullptr};
    struct Case {
        int32_t language;
        const char* file;
        std::string bubble, detection;
    };
    const Case cases[] = {
        {kLanguageEnglish, "English.fnt", "Cleave Shape", "High sensitivity of fiber detection "},
        {kLanguageChineseSimplified, "ChinaSim.fnt", "##", "##"},
        {2, "ChinaTra.fnt", "##", "High sensitivity of fiber detection "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        WriteLanguageFile(dir_, c.file);
        ASSERT_EQ(SyncLanguageChange(c.language), 0);
        GuiString* b = IgnoreSwitchLabel(bubble, c.language);
        GuiString* d = IgnoreSwitchLabel(detection, c.language);
        EXPECT_EQ(coretest::TextOf(b), c.bubble);
        EXPECT_EQ(coretest::TextOf(d), c.detection);
        DeleteStringDirect(b);
        DeleteStringDirect(d);
    }
}

// ---------------------------------------------------------------------------
// The image page

TEST_F(SpliceOptionTest, ImageLayoutsStepWithWrap)
{
    struct Case {
        int32_t stored;
        uint8_t key;
        int32_t after;
    };
    const Case cases[] = {{4, KEY_RIGHT, 1}, {1, KEY_LEFT, 4}, {0, KEY_LEFT, 4}, {0, KEY_RIGHT, 1},
                          {7, KEY_RIGHT, 1}, {7, KEY_LEFT, 6}, {2, KEY_RIGHT, 3}, {-1, KEY_RIGHT, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + (c.key == KEY_LEFT ? " LEFT" : " RIGHT"));
        Option().lFbrImgAlign = c.stored;
        APPTABLE_OPTION seen{};
        // Row 3 is the alignment stage; CONFIRM saves without leaving.
        EXPECT_EQ(Drive(frmOptImage, {KEY_RIGHT, KEY_DOWN, KEY_DOWN, c.key, KEY_CONFIRM, KEY_MENU}, &seen),
                  WINDOW_FORWARD);
        EXPECT_EQ(seen.lFbrImgAlign, c.after);
    }
    // An arrow tapped steps once on its release, and leaving saves it; CANCEL leads
    // back to the option page.
    Option().lFbrImgGap = 1;
    EXPECT_EQ(Drive(frmOptImage, {KEY_CANCEL}, nullptr, 575, 57 + 27), WINDOW_FORWARD);
    EXPECT_EQ(Option().lFbrImgGap, 2);
    EXPECT_EQ(frmOptImage->pNextWnd, frmOption);
    // CANCEL with the rows focused only gives the focus up.
    EXPECT_EQ(Drive(frmOptImage, {KEY_RIGHT, KEY_CANCEL, KEY_MENU}), WINDOW_FORWARD);
    EXPECT_EQ(frmOptImage->pNextWnd, frmRootmenu);
}

}  // namespace
