// The arrows of the code point down: screens -> splice/core -> store/gui -> platform.
// Read from the source tree, so that a change that turns an arrow round fails here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cctype>
#include <sstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The source tree root is the FUSE_SOURCE_DIR environment variable when it is set, and otherwise
// the FUSE_SOURCE_DIR_FALLBACK macro fixed at build time.
fs::path SourceDir()
{
    const char* dir = std::getenv("FUSE_SOURCE_DIR");
    return dir != nullptr ? fs::path(dir) : fs::path(FUSE_SOURCE_DIR_FALLBACK);
}

std::string Read(const fs::path& path)
{
    // A file that fails to open yields an empty string rather than an error.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every C++ source and header under a directory of the tree.
std::vector<fs::path> Sources(const std::string& dir)
{
    std::vector<fs::path> files;
    // This iterator constructor throws if the directory is missing, so a renamed layer fails the
    // test instead of being skipped.
    for (const auto& entry : fs::recursive_directory_iterator(SourceDir() / dir)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(entry.path());
    }
    return files;
}

// The window globals the screens declare ("extern GuiWindow* name;").
std::set<std::string> WindowGlobals()
{
    std::istringstream header(Read(SourceDir() / "screens/screenwindows.h"));
    const std::string prefix = "extern GuiWindow* ";
    std::set<std::string> names;
    for (std::string line; std::getline(header, line);) {
        // The prefix test runs first, so back() is never reached on an empty line. Only lines
        // starting exactly with the prefix count, so "extern GuiWindow* frmWorkbench;" gives
        // "frmWorkbench", while an indented line or one with a trailing comment is skipped.
        if (line.rfind(prefix, 0) == 0 && line.back() == ';') {
            names.insert(line.substr(prefix.size(), line.size() - prefix.size() - 1));
        }
    }
    return names;
}

// The file of an #include line, "" for any other line.
std::string IncludedFile(const std::string& line)
{
    // Blanks are allowed before '#' and between '#' and "include", as the test's second assertion
    // checks.
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') return "";
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) return "";
    const size_t open = line.find_first_of("\"<", at + 7);
    if (open == std::string::npos) return "";
    // Either closing mark ends the name, whichever opening mark was found.
    const size_t close = line.find_first_of("\">", open + 1);
    return close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
}

// The identifiers of a text.
std::set<std::string> Identifiers(const std::string& text)
{
    std::set<std::string> words;
    std::string word;
    // The appended space flushes a word that ends the text. Words inside comments and string
    // literals count too.
    for (const char c : text + ' ') {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            word += c;
        } else if (!word.empty()) {
            words.insert(word);
            word.clear();
        }
    }
    return words;
}

TEST(CodeDirection, NoLowerLayerIncludesAScreen)
{
    ASSERT_EQ(IncludedFile("#include \"screens/screenform.h\""), "screens/screenform.h");
    ASSERT_EQ(IncludedFile("  #  include <screens/x.h>"), "screens/x.h");
    for (const char* dir : {"splice", "core", "store", "gui", "platform"}) {
        const std::vector<fs::path> files = Sources(dir);
        // An empty layer would pass vacuously, so it stops the test instead.
        ASSERT_FALSE(files.empty()) << dir;
        for (const fs::path& file : files) {
            std::istringstream text(Read(file));
            for (std::string line; std::getline(text, line);) {
                // This checks that the included file does not start with "screens/". Non-include
                // lines give "", which never matches.
                EXPECT_NE(IncludedFile(line).rfind("screens/", 0), 0u) << file << ": " << line;
            }
        }
    }
}

TEST(CodeDirection, CoreNamesNoWindowGlobal)
{
    const std::set<std::string> windows = WindowGlobals();
    // If the header moved or changed its format, the set would be empty and the loop below would
    // pass vacuously.
    ASSERT_TRUE(windows.count("frmWorkbench")) << "the window globals were not found";
    for (const fs::path& file : Sources("core")) {
        // Whole identifiers are compared, so a longer name that merely contains a window name is
        // not reported.
        for (const std::string& word : Identifiers(Read(file))) {
            EXPECT_FALSE(windows.count(word)) << file << " names " << word;
        }
    }
}

}  // namespace
