// Reads every generated device file back through the programs' own loaders: the
// fore palette through the frame driver's start-up, the glyph files through the
// toolkit's glyph-table loader, the texts through GetTextResource, every picture
// through the toolkit's BMP loader and the default image through the store's reader.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <unistd.h>

#include "core/appdevice.h"
#include "device_files.h"
#include "gui/guiglobal.h"
#include "gui/guimatrix.h"
#include "gui/guipalette.h"
#include "langfile.h"
#include "manifest.h"
#include "sim/board.h"
#include "store/dataobtain.h"

namespace {

using namespace devfiles;

// Rows of a glyph record that hold ink.
bool HasInk(const uint8_t* record)
{
    for (int i = kGlyphHeaderBytes; i < kGlyphRecordBytes; ++i) {
        if (record[i] != 0) return true;
    }
    return false;
}

// ---- fore palette -------------------------------------------------------------------

// The frame driver's start-up reads "font/Fore.pal" relative to the working directory
// and edits the toolkit's fore palette from it.
TEST(ProgramLoaders, FrameStartupTakesTheForePalette)
{
    const fs::path sim = fs::temp_directory_path() / ("assets-board." + std::to_string(::getpid()));
    fs::create_directories(sim);
    sim::Board board;
    std::string error;
    ASSERT_TRUE(board.start(sim.string(), &error)) << error;
    ::setenv("SIMBOARD_SOCKET", board.board_socket().c_str(), 1);
    int started = -1;
    {
        WorkingDir here(TemplateMnt());
        started = InitializeDevFrame();
    }
    EXPECT_EQ(started, 0);
    ReleaseDevFrame();
    ::unsetenv("SIMBOARD_SOCKET");
    board.stop();
    fs::remove_all(sim);

    const std::string file = ReadText(TemplateMnt() / kForePaletteFile);
    ASSERT_EQ(file.size(), 4u * kForePaletteEntries);
    const GuiPalette* palette = GetPaletteObject("_FORE_PAL");
    ASSERT_NE(palette, nullptr);
    for (int i = 0; i < kForePaletteEntries; ++i) {
        const auto* e = reinterpret_cast<const uint8_t*>(file.data()) + 4 * i;
        uint8_t red = 0, green = 0, blue = 0;
        _PaletteColorAnalyze(static_cast<uint32_t>(GetPaletteColor(static_cast<uint8_t>(i), "_FORE_PAL")), palette,
                             &red, &green, &blue);
        EXPECT_EQ((std::array<int, 3>{red, green, blue}), (std::array<int, 3>{e[2], e[1], e[0]})) << "index " << i;
    }
    // The colours the toolkit's standard fonts and brushes name by index.
    EXPECT_EQ(GetPaletteColor(187, "_FORE_PAL"), 0xFFFFFF);   // white
    EXPECT_EQ(GetPaletteColor(35, "_FORE_PAL"), 0x000000);    // black
}

// ---- glyph tables ----------------------------------------------------------------------

// The environment loaded the four ASCII tables from the generated files; every
// printable character and the degree sign has an advance, and all but the space ink.
TEST(ProgramLoaders, AsciiTablesHoldEveryPrintableCharacter)
{
    for (const char* name : kAsciiTables) {
        GuiMatrix* table = GetMatrixObject(name);
        ASSERT_NE(table, nullptr) << name;
        EXPECT_EQ(table->lGlyphCount, kAsciiGlyphCount);
        ASSERT_EQ(_MatrixSetActive(table), 0);
        std::vector<uint16_t> codes;
        for (uint16_t c = 0x20; c < 0x7F; ++c) codes.push_back(c);
        for (uint16_t c = 0xA1; c < 0x100; ++c) codes.push_back(c);
        for (uint16_t code : codes) {
            const uint8_t* record = _MatrixCharExtract(code);
            ASSERT_NE(record, nullptr) << name << " " << code;
            EXPECT_GT(_MatrixCharWidth(), 0) << name << " code " << code;
            EXPECT_LE(_MatrixCharWidth(), kGlyphCell) << name << " code " << code;
            if (code != ' ' && code != 0xAD) {
                EXPECT_TRUE(HasInk(record)) << name << " code " << code;
            }
        }
        ASSERT_NE(_MatrixCharExtract(kCodeDegree), nullptr);
        EXPECT_TRUE(HasInk(_MatrixCharExtract(kCodeDegree))) << name;
    }
    _MatrixSetActive(GetMatrixObject(kAsciiTables[0]));
}

// The toolkit's own start-up finds the ASCII tables at the device's fixed paths.
int StartToolkitOnDeviceMnt()
{
    // Without a board the keypad step fails; the glyph step is the one looked at.
    ReleaseGUI();
    InitializeGUI();
    int bad = 0;
    for (const char* name : kAsciiTables) {
        const GuiMatrix* table = GetMatrixObject(name);
        if (table == nullptr || table->lGlyphCount != kAsciiGlyphCount) bad |= 2;
    }
    if (_MatrixGetActive() != GetMatrixObject(kAsciiTables[0])) bad |= 4;
    ReleaseGUI();
    return bad;
}

TEST(ProgramLoaders, ToolkitStartupFindsTheGlyphFilesUnderMnt)
{
    const int result = RunWithDeviceMnt(StartToolkitOnDeviceMnt);
    if (result < 0) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(result, 0) << "2: a table missing, 4: wrong active table";
}

// Every installed language loads all four copies through the language switch, and
// every text of its table comes back from GetTextResource with the codes the encoder
// gave and an advance width for each character in every copy.
TEST(ProgramLoaders, LanguageTextsComeBackThroughGetTextResource)
{
    const std::vector<LanguageId> installed = InstalledLanguages();
    ASSERT_FALSE(installed.empty());
    for (LanguageId language : installed) {
        const std::string file = GetLanguageFile(language);
        const std::string name = file.substr(0, file.find('.'));
        std::string error;
        const auto table = tools::parse_text_table(ReadText(AssetsDir() / "text" / (name + ".txt")), error);
        ASSERT_TRUE(table) << name << ": " << error;
        const tools::LanguageCodes codes = tools::assign_codes(*table);
        ASSERT_EQ(SyncLanguageChange(language), 0) << name;
        for (const char* copy : {"_FNT_15_NORMAL", "_FNT_15_BOLD", "_FNT_19_NORMAL", "_FNT_19_BOLD"}) {
            const GuiMatrix* matrix = GetMatrixObject(copy);
            ASSERT_NE(matrix, nullptr) << name << " " << copy;
            EXPECT_EQ(matrix->lGlyphCount, codes.extra.size()) << name << " " << copy;
        }
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(TextIndexCount(TemplateMnt() / "font" / kStyleDirs[s] / file), table->rbegin()->first + 1)
                << name << " " << kStyleDirs[s];
            for (const auto& [number, text] : *table) {
                const LoadedText got = LoadText(static_cast<int32_t>(number), kStyles[s], language);
                ASSERT_TRUE(got.found) << name << " text " << number;
                std::u16string want;
                for (char32_t cp : text) want.push_back(static_cast<char16_t>(codes.code_of(cp)));
                EXPECT_EQ(got.codes, want) << name << " text " << number << " " << kStyleDirs[s];
                for (size_t i = 0; i < got.widths.size(); ++i) {
                    EXPECT_GT(got.widths[i], 0) << name << " text " << number << " char " << i;
                }
            }
        }
    }
    ASSERT_EQ(SyncLanguageChange(kLanguageEnglish), 0);
}

// A language without a table is not installed: the switch refuses it.
TEST(ProgramLoaders, LanguagesWithoutATableAreRefused)
{
    const std::vector<LanguageId> installed = InstalledLanguages();
    for (int i = 0; i < kLanguageCount; ++i) {
        const bool has = std::find(installed.begin(), installed.end(), LangType[i]) != installed.end();
        const std::string file = LangPath[i];
        const bool table = fs::exists(AssetsDir() / "text" / (file.substr(0, file.find('.')) + ".txt"));
        EXPECT_EQ(has, table) << file;
        if (!has) {
            EXPECT_NE(SyncLanguageChange(LangType[i]), 0) << file;
        }
    }
    ASSERT_EQ(SyncLanguageChange(kLanguageEnglish), 0);
}

// The instruction texts name the key that starts the screens that show them, in every
// installed language: the maintenance jobs start on SET, the update, diagnostic,
// automatic maintenance and electrode replacement screens on OK (the CONFIRM key or
// the touch OK key) and ignore SET.
TEST(ProgramLoaders, InstructionTextsNameTheKeyThatStartsTheirScreens)
{
    struct Case {
        uint32_t text;
        const char32_t* key;     // named in the text
        const char32_t* other;   // never named in it
    };
    const Case cases[] = {
        {14, U"SET", U"OK"},    // dust check, endurance arc, brightness
        {17, U"SET", U"OK"},    // arc calibration, repair
        {18, U"SET", U"OK"},    // stabilising, motor check, auto-adjust, arc compensation
        {435, U"OK", U"SET"},   // update, diagnostic, automatic maintenance, electrode replacement
    };
    for (LanguageId language : InstalledLanguages()) {
        const std::string file = GetLanguageFile(language);
        const std::string name = file.substr(0, file.find('.'));
        std::string error;
        const auto table = tools::parse_text_table(ReadText(AssetsDir() / "text" / (name + ".txt")), error);
        ASSERT_TRUE(table) << name << ": " << error;
        for (const Case& c : cases) {
            const auto at = table->find(c.text);
            ASSERT_NE(at, table->end()) << name << " text " << c.text;
            EXPECT_NE(at->second.find(c.key), std::u32string::npos) << name << " text " << c.text;
            EXPECT_EQ(at->second.find(c.other), std::u32string::npos) << name << " text " << c.text;
        }
    }
}

// ---- pictures ----------------------------------------------------------------------------

// Every BMP of the generated tree loads with the toolkit's loader, from the programs'
// working directory, at the size and depth its manifest line gives; no picture is
// missing from the tree and none is there that the manifest does not list.
TEST(ProgramLoaders, EveryPictureLoadsAtItsSizeAndDepth)
{
    std::string error;
    const auto manifest = tools::parse_manifest(ReadText(AssetsDir() / "pictures/manifest.txt"), error);
    ASSERT_TRUE(manifest) << error;
    std::set<std::string> listed;
    WorkingDir here(TemplateMnt());
    for (const tools::PictureSpec& picture : *manifest) {
        listed.insert(picture.path);
        const LoadedPicture got = LoadPicture(picture.path, picture.width, picture.height, picture.depth);
        ASSERT_EQ(got.result, 0) << picture.path;
        EXPECT_EQ(got.width, picture.width) << picture.path;
        EXPECT_EQ(got.height, picture.height) << picture.path;
        EXPECT_FALSE(got.allClear) << picture.path << " shows nothing";
        EXPECT_TRUE(HoldsAllRows(picture.path)) << picture.path;
    }
    for (const auto& entry : fs::recursive_directory_iterator("bitmap")) {
        if (entry.is_regular_file()) {
            EXPECT_TRUE(listed.count(entry.path().generic_string())) << entry.path() << " not in the manifest";
        }
    }
}

// ---- default parameter image ------------------------------------------------------------

TEST(ProgramLoaders, DefaultImageReadsWithEveryPageCrcValid)
{
    ASSERT_EQ(ReadDefault(), 0);
    EXPECT_TRUE(DefaultParLoaded());
}

// The factory nation masks of Default.par offer exactly the installed languages: the
// Language tab lists position p when bit p of the first mask (p < 32) or bit p - 32
// of the second is set.
TEST(ProgramLoaders, FactoryNationMasksOfferExactlyTheInstalledLanguages)
{
    ASSERT_EQ(ReadDefault(), 0);
    const MachinePar& machine = DefaultPar.MachineParameter;
    const std::vector<LanguageId> installed = InstalledLanguages();
    for (int position = 0; position < kLanguageCount; ++position) {
        const uint32_t mask = static_cast<uint32_t>(position < 32 ? machine.lNationCode : machine.lNationCode2);
        const bool offered = ((mask >> (position % 32)) & 1) != 0;
        const bool has = std::find(installed.begin(), installed.end(), LangType[position]) != installed.end();
        EXPECT_EQ(offered, has) << LangPath[position];
    }
}

}  // namespace
