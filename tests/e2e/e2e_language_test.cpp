// The installed languages on the board: fusecore started with `lLanguage` set to each
// in turn shows the workbench and the root menu in that language, drawn with the
// language's own glyph files. Pictures of both screens are saved as
// BUILD/shots/lang_<name>_workbench.png and lang_<name>_rootmenu.png for a look by eye.
#include "e2e_fixture.h"

#include "core/apptext.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace e2e {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(60);
// Share of the LCD that the texts of two languages change at least.
constexpr double kOtherTexts = 0.002;

struct InstalledLanguage {
    const char* name;
    LanguageId id;
};
constexpr InstalledLanguage kLanguages[] = {
    {"English", kLanguageEnglish}, {"ChinaSim", kLanguageChineseSimplified}, {"Russian", kLanguageRussian},
    {"German", kLanguageGerman},   {"Spanish", kLanguageSpanish},
};

struct Screens {
    std::vector<uint8_t> workbench;
    std::vector<uint8_t> rootmenu;
};

// Starts fusecore on a new board whose machine table holds `language`, and takes the
// workbench and, after MENU, the root menu.
Screens ShowIn(const InstalledLanguage& language)
{
    Screens out;
    Instance inst([&](ParameterPart& p) { p.MachineParameter.lLanguage = language.id; });
    sim::Board& board = inst.board();
    EXPECT_TRUE(inst.StartFusecore());
    const bool started = WaitFor(
        [&] {
            return board.request_log().text().find("ioctl /dev/platkey 0x8008F060") != std::string::npos &&
                   inst.FusecoreOutput().find("BrightMonitor Over") != std::string::npos;
        },
        kStartLimit);
    EXPECT_TRUE(started) << language.name << "\n" << inst.FusecoreOutput();
    if (!started) return out;
    out.workbench = LcdStill(board);
    EXPECT_EQ(SaveShot(board, std::string("lang_") + language.name + "_workbench"), "");

    EXPECT_EQ(board.key("MENU", "tap"), "");
    out.rootmenu = LcdNewScreen(board, out.workbench, 0.3);
    EXPECT_FALSE(out.rootmenu.empty()) << language.name << ": MENU did not open the root menu";
    EXPECT_EQ(SaveShot(board, std::string("lang_") + language.name + "_rootmenu"), "");
    // Every language file loaded: none was missing or refused.
    EXPECT_EQ(inst.FusecoreOutput().find("language file"), std::string::npos)
        << language.name << "\n" << inst.FusecoreOutput();
    return out;
}

TEST(Languages, WorkbenchAndRootMenuInEachInstalledLanguage)
{
    std::map<std::string, Screens> shown;
    for (const InstalledLanguage& language : kLanguages) {
        shown[language.name] = ShowIn(language);
        ASSERT_FALSE(shown[language.name].rootmenu.empty()) << language.name;
    }
    // The same screens in two languages differ in their texts.
    for (const InstalledLanguage& a : kLanguages)
        for (const InstalledLanguage& b : kLanguages) {
            if (std::string(a.name) >= b.name) continue;
            EXPECT_GT(LcdChanged(shown[a.name].rootmenu, shown[b.name].rootmenu), kOtherTexts)
                << a.name << " and " << b.name << " show the same root menu";
        }
}

}  // namespace
}  // namespace e2e
