// The installed languages on the board, chosen as the operator does on the Language
// tab (RIGHT, DOWN to the language's row, CONFIRM): each is stored in the machine table
// and shows the workbench, the root menu and both pages of the System tab in that
// language, drawn with the language's own glyph files; English again at the end.
// Pictures go to BUILD/shots/lang_<name>_{workbench,rootmenu,system,system2}.png for a
// look by eye. The same
// board's stored service code is not the factory one: the Format and Menu Lock gates
// refuse 4153 and open with the stored code.
#include "e2e_operator.h"

#include "core/apptext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace e2e {
namespace {

// Share of the LCD that the texts of two languages change at least.
constexpr double kOtherTexts = 0.002;
// Share of the LCD a new screen changes at least; what a key's focus changes at most.
constexpr double kNewScreen = 0.3;
constexpr double kFocusOnly = 0.05;

// The installed languages in the order of the Language tab's rows (the factory
// nation masks offer exactly these).
struct InstalledLanguage {
    const char* name;
    LanguageId id;
    int row;
};
constexpr InstalledLanguage kEnglish{"English", kLanguageEnglish, 2};
constexpr InstalledLanguage kWalk[] = {
    {"ChinaSim", kLanguageChineseSimplified, 1},
    {"Russian", kLanguageRussian, 3},
    {"German", kLanguageGerman, 4},
    {"Spanish", kLanguageSpanish, 5},
    kEnglish,
};
constexpr int kRows = 5;
constexpr int32_t kServiceCode = 0x7788;

// The System tab's down arrow; the workbench's "Splice" and "Heat" labels, the names
// column of the System tab, and on its second page the names of its last four rows
// (calendar sync, GPS, network, network setting) (x0, y0 to x1, y1, the ends left out).
constexpr int kListDownX = 755, kListDownY = 443;
constexpr int kWorkbenchLabelsBox[4] = {150, 0, 460, 32};
constexpr int kSystemNamesBox[4] = {226, 57, 500, 448};
constexpr int kSystemNames2Box[4] = {226, 225, 500, 447};

struct Screens {
    std::vector<uint8_t> workbench;
    std::vector<uint8_t> rootmenu;
    std::vector<uint8_t> system;
    std::vector<uint8_t> system2;
};

// From the System tab: its second page, the root menu, the workbench and the System tab
// again, each saved as a picture of the language.
Screens ShowIn(Operator& op, const std::string& name)
{
    Screens out;
    out.system = op.Settle();
    op.Shot("lang_" + name + "_system");
    op.Touch(kListDownX, kListDownY);
    out.system2 = op.Settle();
    EXPECT_GT(LcdChanged(out.system, out.system2, kSystemNamesBox), kOtherTexts) << name << ": the list did not scroll";
    op.Shot("lang_" + name + "_system2");
    op.Key("MENU");
    out.rootmenu = op.Settle();
    EXPECT_GT(LcdChanged(out.system2, out.rootmenu), kNewScreen) << name << ": MENU did not open the root menu";
    op.Shot("lang_" + name + "_rootmenu");
    op.Key("CANCEL");
    out.workbench = op.Settle();
    op.Shot("lang_" + name + "_workbench");
    op.Key("MENU");
    op.Touch(kSettingsTileX, kSettingsTileY);
    EXPECT_LT(LcdChanged(out.system, op.Settle()), kOtherTexts) << name << ": not the same System tab again";
    return out;
}

// The keypad, once it replaced the screen `before`, keeps a wrong code (only a key's
// focus changes) and opens with the stored service code.
void GateRefusesTheFactoryCodeAndOpens(Operator& op, const std::vector<uint8_t>& before, const std::string& what)
{
    SCOPED_TRACE(what);
    const std::vector<uint8_t> keypad = LcdNewScreen(op.board, before, kNewScreen);
    ASSERT_FALSE(keypad.empty()) << "no keypad";
    op.TapDigits("4153");
    EXPECT_LT(LcdChanged(keypad, op.Settle()), kFocusOnly) << "4153 opened the gate";
    op.TapDigits("7788");
    EXPECT_GT(LcdChanged(keypad, op.Settle()), kNewScreen) << "the stored service code did not open the gate";
}

TEST(Languages, EachInstalledLanguageChosenOnTheLanguageTabThenGatesTakeTheStoredServiceCode)
{
    Operator op([](ParameterPart& p) { p.FactorySys.lServiceCode = kServiceCode; });
    ASSERT_TRUE(op.Start()) << op.Output();
    op.Settle();
    op.OpenSystem();
    std::map<std::string, Screens> shown;
    shown[kEnglish.name] = ShowIn(op, kEnglish.name);

    for (const InstalledLanguage& language : kWalk) {
        SCOPED_TRACE(language.name);
        op.Touch(kTabX, TabY(2));
        // RIGHT focuses the first row; DOWN steps to the language's row (UP, wrapping
        // past the first row, when that is the shorter way).
        op.Key("RIGHT");
        const int down = language.row - 1, up = kRows - down;
        for (int i = 0; i < std::min(down, up); ++i) op.Key(down <= up ? "DOWN" : "UP");
        op.Key("CONFIRM");
        ASSERT_TRUE(WaitFor([&] { return op.Eeprom()->MachineParameter.lLanguage == language.id; }, kScreenLimit))
            << "lLanguage " << op.Eeprom()->MachineParameter.lLanguage;
        op.Settle();
        op.Shot(std::string("lang_") + language.name + "_languagetab");
        // The tab column and the other screens now speak the language.
        op.Touch(kTabX, TabY(1));
        if (language.id != kLanguageEnglish) {
            shown[language.name] = ShowIn(op, language.name);
        }
    }
    // Every language file loaded: none was missing or refused.
    EXPECT_EQ(op.Output().find("language file"), std::string::npos) << op.Output();
    // The same screens in two languages differ in their texts.
    for (const auto& [a, sa] : shown)
        for (const auto& [b, sb] : shown) {
            if (a >= b) continue;
            EXPECT_GT(LcdChanged(sa.rootmenu, sb.rootmenu), kOtherTexts) << a << " and " << b << ": same root menu";
            EXPECT_GT(LcdChanged(sa.system, sb.system), kOtherTexts) << a << " and " << b << ": same System tab";
            EXPECT_GT(LcdChanged(sa.system2, sb.system2, kSystemNames2Box), kOtherTexts)
                << a << " and " << b << ": same names on the System tab's second page";
            EXPECT_GT(LcdChanged(sa.workbench, sb.workbench, kWorkbenchLabelsBox), kOtherTexts)
                << a << " and " << b << ": same workbench labels";
        }
    // Back in English the System tab is the one shown at the start.
    EXPECT_LT(LcdChanged(shown[kEnglish.name].system, op.Settle(), kTabColumnBox), kOtherTexts);

    // The Format row's gate, then the splice group's Menu Lock tab and its gate.
    const std::vector<uint8_t> system = op.Settle();
    op.Keys({"RIGHT", "UP", "UP", "CONFIRM"});
    GateRefusesTheFactoryCodeAndOpens(op, system, "Format gate");
    op.Key("MENU");
    op.Touch(kSpliceTileX, kSpliceTileY);
    const std::vector<uint8_t> splice = op.Settle();
    op.Touch(kTabX, TabY(4));
    op.Shot("menulock_keypad");
    GateRefusesTheFactoryCodeAndOpens(op, splice, "Menu Lock gate");
    op.Shot("menulock_page");
}

}  // namespace
}  // namespace e2e
