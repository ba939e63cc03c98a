// Scans the program sources for what they ask of the data files -- text numbers
// (named text constants, text tables, error codes), glyph codes and picture paths --
// and checks that the generated files hold each: every text in every installed
// language, every glyph in every ASCII table, every picture loadable by the toolkit.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "device_files.h"
#include "gui/guimatrix.h"
#include "manifest.h"

namespace {

using namespace devfiles;

struct SourceFile {
    std::string name;   // relative to the source tree
    std::string text;   // with // comments removed
};

const std::vector<SourceFile>& Sources()
{
    static const std::vector<SourceFile> files = [] {
        std::vector<SourceFile> out;
        const std::regex comment(R"(//[^\n]*)");
        for (const char* dir : {"gui", "core", "screens", "splice", "store"}) {
            if (!fs::exists(SourceDir() / dir)) continue;
            for (const auto& entry : fs::recursive_directory_iterator(SourceDir() / dir)) {
                const std::string ext = entry.path().extension().string();
                if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
                out.push_back({fs::relative(entry.path(), SourceDir()).generic_string(),
                               std::regex_replace(ReadText(entry.path()), comment, "")});
            }
        }
        return out;
    }();
    return files;
}

// Every match of `pattern` in every source, with the file it came from.
template <typename F>
void ForEachMatch(const std::regex& pattern, F&& f)
{
    for (const SourceFile& file : Sources()) {
        for (std::sregex_iterator it(file.text.begin(), file.text.end(), pattern), end; it != end; ++it) {
            f(file, *it);
        }
    }
}

// Integer constants by name: "NAME = 123;" after a const/constexpr type.
const std::map<std::string, long>& IntConstants()
{
    static const std::map<std::string, long> constants = [] {
        std::map<std::string, long> out;
        ForEachMatch(std::regex(R"((?:constexpr|const)\s+[\w:]+\s+(\w+)\s*=\s*(\d+)\s*;)"),
                     [&](const SourceFile&, const std::smatch& m) { out.emplace(m[1], std::stol(m[2])); });
        return out;
    }();
    return constants;
}

std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    const auto e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::optional<long> Resolve(const std::string& element)
{
    const std::string e = Trim(element);
    if (!e.empty() && std::all_of(e.begin(), e.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        return std::stol(e);
    }
    const auto it = IntConstants().find(e);
    return it == IntConstants().end() ? std::nullopt : std::optional<long>(it->second);
}

// The text inside the braces that open at `open`.
std::string BraceBody(const std::string& text, size_t open)
{
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '{') ++depth;
        if (text[i] == '}' && --depth == 0) return text.substr(open + 1, i - open - 1);
    }
    return "";
}

// Elements separated by commas outside brackets; nested brace groups stay whole.
std::vector<std::string> SplitTopLevel(const std::string& body)
{
    std::vector<std::string> out(1);
    int depth = 0;
    for (char c : body) {
        if (c == '{' || c == '(' || c == '[') ++depth;
        if (c == '}' || c == ')' || c == ']') --depth;
        if (c == ',' && depth == 0) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    if (Trim(out.back()).empty()) out.pop_back();
    return out;
}

struct TextUse {
    long number;
    std::string where;
};

struct TextScan {
    std::vector<TextUse> uses;
    std::vector<std::string> unresolved;
    // 0 stands for "no text" (success codes, rows with a literal label).
    void Add(const std::string& element, const std::string& where)
    {
        if (const auto n = Resolve(element)) {
            if (*n != 0) uses.push_back({*n, where});
        } else {
            unresolved.push_back(where + ": " + Trim(element));
        }
    }
};

// The text numbers the sources ask for.
TextScan ScanTextNumbers()
{
    TextScan scan;
    // Named text numbers.
    ForEachMatch(std::regex(R"(constexpr\s+int32_t\s+(kText\w+)\s*=\s*(\d+)\s*;)"),
                 [&](const SourceFile& f, const std::smatch& m) { scan.Add(m[2], f.name + " " + m[1].str()); });
    // Error codes: each is the number of its error-bar text.
    ForEachMatch(std::regex(R"(constexpr\s+ErrorInfoCode\s+(\w+)\s*=\s*(\d+)\s*;)"),
                 [&](const SourceFile& f, const std::smatch& m) { scan.Add(m[2], f.name + " " + m[1].str()); });
    ForEachMatch(std::regex(R"(enum\s+SpliceErrorCode\b[^{]*\{([^}]*)\})"), [&](const SourceFile& f, const std::smatch& m) {
        const std::string body = m[1];
        const std::regex member(R"((\w+)\s*=\s*(\d+))");
        for (std::sregex_iterator it(body.begin(), body.end(), member), end; it != end; ++it) {
            scan.Add((*it)[2], f.name + " " + (*it)[1].str());
        }
    });
    // Arrays of numbers handed to GetTextResource element by element.
    std::set<std::string> arrays;
    ForEachMatch(std::regex(R"(GetTextResource\(\s*(\w+)\s*\[)"),
                 [&](const SourceFile&, const std::smatch& m) { arrays.insert(m[1]); });
    for (const std::string& name : arrays) {
        const std::regex def("int32_t(?:\\s*,[^>]*>)?\\s+" + name + R"(\s*(?:\[[^\]]*\])?\s*=\s*\{([^}]*)\})");
        ForEachMatch(def, [&](const SourceFile& f, const std::smatch& m) {
            for (const std::string& e : SplitTopLevel(m[1])) scan.Add(e, f.name + " " + name);
        });
    }
    // Tables of records whose int32_t lText / lNumber / lCaption field is a text number.
    ForEachMatch(std::regex(R"(struct\s+(\w+)\s*\{([^{}]*)\})"), [&](const SourceFile&, const std::smatch& m) {
        std::vector<std::string> fields;
        std::stringstream body(m[2].str());
        for (std::string field; std::getline(body, field, ';');) {
            if (!Trim(field).empty()) fields.push_back(Trim(field));
        }
        int textField = -1;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (std::regex_match(fields[i], std::regex(R"(int32_t\s+(lText|lNumber|lCaption))"))) {
                textField = static_cast<int>(i);
            }
        }
        if (textField < 0) return;
        const std::string type = m[1];
        const std::regex object("\\b" + type + R"(\s+(\w+)\s*(\[[^\]]*\])?\s*=?\s*\{)");
        for (const SourceFile& f : Sources()) {
            for (std::sregex_iterator it(f.text.begin(), f.text.end(), object), end; it != end; ++it) {
                const size_t open = static_cast<size_t>(it->position(0) + it->length(0) - 1);
                const std::string body = BraceBody(f.text, open);
                const std::string where = f.name + " " + (*it)[1].str();
                std::vector<std::string> records;
                if ((*it)[2].matched) {
                    for (const std::string& r : SplitTopLevel(body)) {
                        const std::string t = Trim(r);
                        if (t.size() >= 2 && t.front() == '{') records.push_back(t.substr(1, t.size() - 2));
                    }
                } else {
                    records.push_back(body);
                }
                for (const std::string& r : records) {
                    const auto elements = SplitTopLevel(r);
                    if (static_cast<int>(elements.size()) <= textField) continue;
                    // A record built from another record's text field passes that number on;
                    // the other record's table is scanned where it is filled.
                    static const std::regex forwarded(R"(\s*\w+(\.|->)(lText|lNumber|lCaption)\s*)");
                    if (std::regex_match(elements[textField], forwarded)) continue;
                    scan.Add(elements[textField], where);
                }
            }
        }
    });
    return scan;
}

TEST(SourceCoverage, EveryTextNumberIsInEveryInstalledLanguage)
{
    const TextScan scan = ScanTextNumbers();
    EXPECT_TRUE(scan.unresolved.empty()) << "text numbers the scan cannot resolve:\n"
                                         << ::testing::PrintToString(scan.unresolved);
    // The scan finds the forms the screens use; a scan that finds little is broken.
    ASSERT_GE(scan.uses.size(), 50u);
    const std::vector<LanguageId> installed = InstalledLanguages();
    ASSERT_FALSE(installed.empty());
    for (LanguageId language : installed) {
        const std::string file = GetLanguageFile(language);
        // The language's own glyph tables, so that its codes from 256 up are drawn.
        ASSERT_EQ(SyncLanguageChange(language), 0) << file;
        const uint32_t count = TextIndexCount(TemplateMnt() / "font/15/normal" / file);
        for (const TextUse& use : scan.uses) {
            // Past the index GetTextResource would read whatever follows it.
            ASSERT_LT(use.number, static_cast<long>(count)) << file << " lacks text " << use.number << " (" << use.where << ")";
            for (const Style& style : kStyles) {
                const LoadedText got = LoadText(static_cast<int32_t>(use.number), style, language);
                EXPECT_TRUE(got.found && !got.codes.empty())
                    << file << " lacks text " << use.number << " (" << use.where << ") size " << int{style.size};
            }
        }
    }
    ASSERT_EQ(SyncLanguageChange(kLanguageEnglish), 0);
}

TEST(SourceCoverage, EveryNamedGlyphCodeIsDrawnInEveryAsciiTable)
{
    std::vector<std::pair<long, std::string>> codes;
    ForEachMatch(std::regex(R"(constexpr\s+uint16_t\s+(kCode\w+)\s*=\s*(\d+)\s*;)"),
                 [&](const SourceFile& f, const std::smatch& m) { codes.emplace_back(std::stol(m[2]), f.name + " " + m[1].str()); });
    ASSERT_FALSE(codes.empty());
    for (const char* name : kAsciiTables) {
        ASSERT_EQ(_MatrixSetActive(GetMatrixObject(name)), 0) << name;
        for (const auto& [code, where] : codes) {
            ASSERT_LT(code, 256) << where << ": codes from 256 up belong to a language";
            const uint8_t* record = _MatrixCharExtract(static_cast<uint16_t>(code));
            ASSERT_NE(record, nullptr) << name << " " << where;
            EXPECT_GT(_MatrixCharWidth(), 0) << name << " " << where;
            EXPECT_TRUE(std::any_of(record + kGlyphHeaderBytes, record + kGlyphRecordBytes, [](uint8_t b) { return b != 0; }))
                << name << " draws nothing for " << where;
        }
    }
    _MatrixSetActive(GetMatrixObject(kAsciiTables[0]));
}

// ---- pictures -----------------------------------------------------------------------------

// Numbered pictures whose number is not a loop counter: the range the code can ask for.
struct KnownRange {
    const char* pattern;
    long first, last;
};
constexpr KnownRange kKnownRanges[] = {
    {"bitmap/Wifi/wifi_signal_%d.bmp", 0, 4},       // the status line draws levels up to 4
    {"bitmap/Workbench/lcdbright%u.bmp", 0, 25},    // brightness word (at most 100) in steps of 4
    {"bitmap/Index/IcnID%d.bmp", 2, 13},             // the factory ring pages' tabs: ring index + 1
};

struct PictureUse {
    std::string path;
    std::string where;
};

struct PictureScan {
    std::vector<PictureUse> uses;
    std::vector<std::string> unexpanded;
};

std::string Expand(const std::string& pattern, long n)
{
    char path[256];
    // The conversion keeps its flags and width ("%02d" gives "07").
    std::snprintf(path, sizeof path, std::regex_replace(pattern, std::regex("%([0-9]*)[du]"), "%$1ld").c_str(), n);
    return path;
}

// Picture paths in string literals, and numbered patterns expanded over the loop that
// numbers them ("for (int i = 0; i < kTiles; ++i) ... "Maint%d.bmp", i + 1").
PictureScan ScanPictures()
{
    PictureScan scan;
    ForEachMatch(std::regex(R"re("(bitmap/[^"%]*\.bmp)")re"),
                 [&](const SourceFile& f, const std::smatch& m) { scan.uses.push_back({m[1], f.name}); });
    const std::regex loop(R"(for\s*\(\s*[\w:]+\s+(\w+)\s*=\s*(\d+)\s*;\s*(\w+)\s*<\s*(\w+)\s*;)");
    const std::regex arg(R"(^(\w+)(?:\s*\+\s*(\d+))?$)");
    ForEachMatch(std::regex(R"re("(bitmap/[^"]*%[0-9]*[du][^"]*\.bmp)"\s*,\s*([^;]*?)\)\s*;)re"),
                 [&](const SourceFile& f, const std::smatch& m) {
        const std::string pattern = m[1];
        const std::string where = f.name + " \"" + pattern + "\"";
        for (const KnownRange& known : kKnownRanges) {
            if (pattern == known.pattern) {
                for (long n = known.first; n <= known.last; ++n) scan.uses.push_back({Expand(pattern, n), where});
                return;
            }
        }
        // The innermost loop opened before the call.
        const std::string before = f.text.substr(0, static_cast<size_t>(m.position(0)));
        std::smatch last;
        for (std::sregex_iterator it(before.begin(), before.end(), loop), end; it != end; ++it) last = *it;
        std::smatch a;
        const std::string expr = Trim(m[2]);
        std::string var;
        long offset = 0;
        if (std::regex_search(expr, a, std::regex(R"(static_cast<\w+>\((.*)\))")) ) {
            var = Trim(a[1]);
        } else {
            var = expr;
        }
        std::smatch parts;
        const bool simple = std::regex_match(var, parts, arg);
        if (simple && parts[2].matched) offset = std::stol(parts[2]);
        std::optional<long> limit;
        if (!last.empty()) {
            limit = Resolve(last[4]);
            // A constant of the same file wins over one of the same name elsewhere.
            const std::smatch& lm = last;
            std::smatch local;
            if (std::regex_search(f.text, local, std::regex("(?:constexpr|const)\\s+[\\w:]+\\s+" + lm[4].str() + R"(\s*=\s*(\d+)\s*;)"))) {
                limit = std::stol(local[1]);
            }
        }
        if (last.empty() || !simple || parts[1] != last[1] || last[3] != last[1] || !limit) {
            scan.unexpanded.push_back(where);
            return;
        }
        for (long i = std::stol(last[2]); i < *limit; ++i) scan.uses.push_back({Expand(pattern, i + offset), where});
    });
    return scan;
}

TEST(SourceCoverage, EveryPictureTheCodeNamesLoads)
{
    const PictureScan scan = ScanPictures();
    EXPECT_TRUE(scan.unexpanded.empty()) << "numbered pictures without a known range (add the range here):\n"
                                         << ::testing::PrintToString(scan.unexpanded);
    ASSERT_GE(scan.uses.size(), 50u);
    std::string error;
    const auto manifest = tools::parse_manifest(ReadText(AssetsDir() / "pictures/manifest.txt"), error);
    ASSERT_TRUE(manifest) << error;
    std::map<std::string, const tools::PictureSpec*> byPath;
    for (const tools::PictureSpec& picture : *manifest) byPath[picture.path] = &picture;
    std::set<std::string> seen;
    for (const PictureUse& use : scan.uses) {
        if (!seen.insert(use.path).second) continue;
        const auto it = byPath.find(use.path);
        const bool exists = fs::exists(TemplateMnt() / use.path);
        EXPECT_TRUE(exists && it != byPath.end()) << use.path << " is missing (" << use.where << ")";
        if (!exists || it == byPath.end()) continue;
        const tools::PictureSpec& picture = *it->second;
        const LoadedPicture got = LoadPicture((TemplateMnt() / use.path).string(), picture.width, picture.height, picture.depth);
        EXPECT_EQ(got.result, 0) << use.path << " does not load (" << use.where << ")";
        EXPECT_TRUE(HoldsAllRows(TemplateMnt() / use.path)) << use.path;
    }
}

}  // namespace
