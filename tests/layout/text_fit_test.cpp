// Every installed language's texts against the boxes the screens draw them in: each
// text is laid out by the toolkit itself, with the device's glyph files, in the box
// the standard menus, the maintenance tiles and the error bar give it, and must be
// drawn (a text that fits neither one line nor two is not drawn at all) and keep a
// clearance from what shares its box: the symbol at the left end of a maintenance
// tile, the value column to the right of a row's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../assets/device_files.h"
#include "core/apperror.h"
#include "core/apptext.h"
#include "gui/guibrush.h"
#include "gui/guibutton.h"
#include "gui/guicontrol.h"
#include "gui/guicursor.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "screens/heater/heaterlist.h"
#include "screens/screenform.h"
#include "screens/splicemode/splicelist.h"
#include "screens/system/settingstabs.h"

namespace {

using namespace devfiles;

// The standard menus of the list screens (gui/guiglobal.cpp).
constexpr uint8_t kMenuOneColumn = 9;   // a list of one column
constexpr uint8_t kMenuNames = 10;      // the names beside a value column
constexpr uint8_t kMenuValues = 12;     // the value column (switches, units, arrows)
constexpr uint8_t kMenuTabs = 13;       // the tab column on the left

// Where a text is drawn.
enum class Box {
    ListRow,     // a row of a one-column list
    NameCell,    // a row's name, left of the value column
    Tab,         // a tab of the left column
    MaintTile,   // a tile of the Maintenance menu, right of its symbol
    ErrorBar,    // the error bar beside its warning icon, on the narrowest screens
};

// One screen's texts in one kind of box; `where` names the table they come from.
struct Case {
    const char* where;
    Box box;
    uint8_t size;
    std::vector<int32_t> texts;
};

// The tiles of the Maintenance menu (the tile table of frmmaintain.cpp): the n-th
// text is drawn over bitmap/Maintenance/Maint<n>.bmp in the window's white font.
std::string TilePicture(size_t index) { return "bitmap/Maintenance/Maint" + std::to_string(index + 1) + ".bmp"; }
constexpr const char* kTileFont = "_TXT_WHT";
constexpr const char* kTileCursor = "_USER_WND";
// The error bar's warning icon (core/apperror.cpp) and its font.
constexpr const char* kWarnIcon = "bitmap/Miscellaneous/IcnWarnNormal.bmp";
constexpr uint16_t kWarnIconSide = 60;
// Room kept between a text and a picture or column beside it, so that the two read apart.
constexpr int kClearance = 8;

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"Maintenance menu tiles (frmmaintain.cpp)", Box::MaintTile, kStringSize19,
         {157, 292, 197, 167, 171, 172, 173, 141, 175, 24, 176, 183}},
        {"Menu Lock switches (frmmenulock.cpp)", Box::NameCell, kStringSize15, {532, 533, 534, 535, 536}},
        {"System tab rows (frmsystem.cpp)", Box::NameCell, kStringSize15,
         {133, 134, 135, 462, 137, 141, 24, 142, 434, 436, 560, 561, 562, 563, 459, 189}},
        {"Splice option rows (frmoption.cpp)", Box::NameCell, kStringSize15, {88, 89, 90, 114, 94, 104}},
        {"Splice mode rows (frmsplice.cpp)", Box::ListRow, kStringSize15,
         {kTextSplcSelect, kTextSplcEdit, kTextSplcDelete}},
        {"Heat mode rows (frmheater.cpp)", Box::ListRow, kStringSize15,
         {kTextHeatSelect, kTextHeatEdit, kTextHeatDelete}},
        {"Splice group tabs", Box::Tab, kStringSize15,
         {kSpliceGroupTabs[0].lText, kSpliceGroupTabs[1].lText, kSpliceGroupTabs[2].lText, kSpliceGroupTabs[3].lText}},
        {"Settings tabs", Box::Tab, kStringSize15,
         {kTextSystem, kTextLanguage, kTextPowerSave, kTextCalendar, kTextPassword, kTextInformation}},
        {"Splice and heat mode list tabs", Box::Tab, kStringSize15,
         {kTextSplcSelect, kTextSplcEdit, kTextSplcDelete, kTextHeatSelect, kTextHeatEdit, kTextHeatDelete,
          kTextHeatMode}},
    };
    return cases;
}

// The error texts: the numbers of the English table's error section (the error code
// is the text number), less the cleave angle's, which the bar draws with its limit.
std::vector<int32_t> ErrorTexts()
{
    std::istringstream in(ReadText(AssetsDir() / "text" / "English.txt"));
    const std::regex entry(R"(^(\d+)\s+")");
    std::vector<int32_t> out;
    bool inErrors = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# ----", 0) == 0) {
            inErrors = line.find("errors") != std::string::npos;
            continue;
        }
        std::smatch m;
        if (inErrors && std::regex_search(line, m, entry)) {
            const auto code = static_cast<int32_t>(std::stol(m[1]));
            if (code != static_cast<int32_t>(ERR_CLEAVE_ANGLE)) out.push_back(code);
        }
    }
    return out;
}

// Width of a laid-out line as the toolkit draws it: advances plus the font's spaces.
int LineWidth(const GuiString* line, const GuiFont* font)
{
    GuiContentSize size{};
    return _ControlMeasure(nullptr, line, font, size) ? size.wTextWidth : 0;
}

// Where a button's text lands after the toolkit's layout: x from `left` to `right`
// (exclusive), on one or two lines; `drawn` false when the layout refuses the text.
struct Placed {
    bool drawn = false;
    int left = 0;
    int right = 0;
    int lines = 0;
};

Placed Place(GuiButton* button)
{
    Placed p;
    if (button == nullptr || _ButtonMemberAdjust(button) != 0) return p;
    p.drawn = true;
    p.lines = button->wLineCount;
    p.left = button->pCursor->wPenX;
    int width = LineWidth(button->pString, button->pFont);
    if (p.lines == 2 && button->pTwoLine != nullptr) {
        width = std::max(LineWidth(&button->pTwoLine[0], button->pFont), LineWidth(&button->pTwoLine[1], button->pFont));
    }
    p.right = p.left + width;
    return p;
}

// The free run of a tile picture for its label: the plain columns around the middle,
// between the symbol at the left end and the rim at the right end (a column is plain
// when it equals the middle column; the bar's shading runs top to bottom only).
struct Span {
    int left;
    int right;
};

Span PlainColumns(const std::string& path, uint16_t width, uint16_t height)
{
    GuiImage* image = BuildStdImage(1, width, height, 0, 0, path.c_str());
    Span span{0, 0};
    if (image == nullptr || image->Load(image) != 0) {
        DeleteImageDirect(image);
        return span;
    }
    auto column = [&](int x) {
        std::vector<uint8_t> out;
        for (int y = 0; y < height; ++y) {
            const uint8_t* px = image->pPixels + (static_cast<size_t>(y) * width + x) * 3;
            out.insert(out.end(), px, px + 3);
        }
        return out;
    };
    const std::vector<uint8_t> middle = column(width / 2);
    int left = width / 2;
    while (left > 0 && column(left - 1) == middle) --left;
    int right = width / 2 + 1;
    while (right < width && column(right) == middle) ++right;
    DeleteImageDirect(image);
    return {left, right};
}

// A text laid out in a box of `box` (the `index`-th tile for the Maintenance menu),
// made the way its screen makes it, and the run of x the text must stay in.
struct Laid {
    Placed placed;
    Span allowed;
};

Laid LayOut(Box box, GuiString* text, size_t index)
{
    Laid out{};
    switch (box) {
    case Box::ListRow:
    case Box::NameCell:
    case Box::Tab: {
        const uint8_t type = box == Box::ListRow ? kMenuOneColumn : box == Box::NameCell ? kMenuNames : kMenuTabs;
        GuiMenu* menu = BuildStdMenu(type);
        GuiMenu* values = BuildStdMenu(kMenuValues);
        if (menu == nullptr || values == nullptr) break;
        out.allowed = {menu->wX, menu->wX + menu->wItemWidth};
        if (box == Box::NameCell) out.allowed.right = std::min<int>(out.allowed.right, values->wX - kClearance);
        out.placed = Place(_MenuItemAdd(nullptr, text, nullptr, menu));
        DeleteMenuDirect(menu);
        DeleteMenuDirect(values);
        break;
    }
    case Box::MaintTile: {
        const std::string picture = TilePicture(index);
        const LoadedPicture tile = LoadPicture(picture, 400, 80, 24);
        const auto w = static_cast<uint16_t>(tile.width), h = static_cast<uint16_t>(tile.height);
        out.allowed = PlainColumns(picture, w, h);
        out.allowed.left += kClearance;
        GuiButton* b = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, w, h, 0, 0, GetBrushObject("_USER_WHT"),
                                          GetCursorObject(kTileCursor), GetFontObject(kTileFont),
                                          GetFrameObject("_FORE_FRM"), nullptr, text, nullptr);
        out.placed = Place(b);
        DeleteButtonDirect(b);
        break;
    }
    case Box::ErrorBar: {
        const ErrorBarLayout bar = GetErrorBarLayout(false, 0);
        GuiImage* icon = BuildStdImage(2, kWarnIconSide, kWarnIconSide, 0, 0, kWarnIcon);
        GuiButton* b = CreateButtonDirect(bar.bType, 0, 0, bar.bAlign, bar.wWidth, bar.wHeight, bar.wX, bar.wY,
                                          GetBrushObject("_BRU_YELL"), GetCursorObject(kTileCursor),
                                          GetFontObject("_TXT_MEG"), GetFrameObject("_FORE_FRM"), icon, text, nullptr);
        out.placed = Place(b);
        // The text starts right of the icon and ends inside the bar.
        out.allowed = {icon != nullptr ? icon->wX + icon->wWidth : bar.wX, bar.wX + bar.wWidth};
        DeleteButtonDirect(b);
        DeleteImageDirect(icon);
        break;
    }
    }
    return out;
}

const char* LanguageName(LanguageId language)
{
    static std::string name;
    name = GetLanguageFile(language);
    name = name.substr(0, name.find('.'));
    return name.c_str();
}

TEST(TextFit, TheTileSymbolAndTheValueColumnLeaveRoomForTheTexts)
{
    WorkingDir here(TemplateMnt());
    // What the boxes are measured against: the tile's symbol ends well left of the
    // middle, the rim near the right end, and the value column starts right of the names.
    for (size_t i = 0; i < Cases()[0].texts.size(); ++i) {
        const std::string picture = TilePicture(i);
        const LoadedPicture tile = LoadPicture(picture, 400, 80, 24);
        ASSERT_EQ(tile.result, 0) << picture;
        const Span plain = PlainColumns(picture, static_cast<uint16_t>(tile.width), static_cast<uint16_t>(tile.height));
        EXPECT_GT(plain.left, 40) << picture;
        EXPECT_LT(plain.left, tile.width / 4) << picture;
        EXPECT_GT(plain.right, tile.width * 9 / 10) << picture;
    }
    GuiMenu* names = BuildStdMenu(kMenuNames);
    GuiMenu* values = BuildStdMenu(kMenuValues);
    ASSERT_NE(names, nullptr);
    ASSERT_NE(values, nullptr);
    EXPECT_GT(values->wX, names->wX);
    DeleteMenuDirect(names);
    DeleteMenuDirect(values);
    ASSERT_FALSE(ErrorTexts().empty());
}

// Each text of each screen, in every installed language, drawn inside its box.
TEST(TextFit, EveryListedTextFitsItsBoxInEveryInstalledLanguage)
{
    std::vector<Case> cases = Cases();
    cases.push_back({"Error bar", Box::ErrorBar, kStringSize15, ErrorTexts()});
    const std::vector<LanguageId> installed = InstalledLanguages();
    ASSERT_FALSE(installed.empty());
    WorkingDir here(TemplateMnt());
    for (LanguageId language : installed) {
        ASSERT_EQ(SyncLanguageChange(language), 0) << LanguageName(language);
        for (const Case& c : cases) {
            for (size_t i = 0; i < c.texts.size(); ++i) {
                const int32_t number = c.texts[i];
                SCOPED_TRACE(std::string(LanguageName(language)) + ", " + c.where + ", text " + std::to_string(number));
                GuiString* text = nullptr;
                const char* builtin = c.box == Box::ErrorBar ? GetBuiltinErrorText(number, language) : nullptr;
                text = builtin != nullptr ? StrAsciiTrans(builtin, c.size, kStringWeightNormal)
                                          : GetTextResource(number, c.size, kStringWeightNormal, language);
                ASSERT_NE(text, nullptr);
                const Laid laid = LayOut(c.box, text, i);
                EXPECT_TRUE(laid.placed.drawn) << "too wide for two lines: not drawn";
                if (laid.placed.drawn) {
                    EXPECT_GE(laid.placed.left, laid.allowed.left) << "starts inside what is left of it";
                    EXPECT_LE(laid.placed.right, laid.allowed.right) << "runs into what is right of it";
                }
                DeleteStringDirect(text);
            }
        }
    }
    ASSERT_EQ(SyncLanguageChange(kLanguageEnglish), 0);
}

}  // namespace
