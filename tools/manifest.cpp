/*
 * Reads the picture manifest into a list of PictureSpec. Each line that is not blank or a comment
 * is split by words_of. The first four words give path, size, depth and kind, and the rest become
 * name/value parameters. A line with an n range is copied once per number, with replace_all
 * putting the number into the path and values, and paths must stay unique across all expanded
 * lines.
 */
#include "manifest.h"

#include <cctype>
#include <set>

namespace tools {
namespace {

// Splits a line into words; a double-quoted word may hold blanks.
std::optional<std::vector<std::string>> words_of(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        std::string word;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
            // A quote may start anywhere in a word, and its content joins the word without the
            // quotes: label="Fibre type" yields the single word label=Fibre type.
            if (line[i] == '"') {
                const auto close = line.find('"', i + 1);
                // An opening quote with no closing one fails the whole line.
                if (close == std::string::npos) return std::nullopt;
                word += line.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                word += line[i++];
            }
        }
        out.push_back(word);
    }
    return out;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not replaced again.
    for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
    return s;
}

}  // namespace

std::optional<std::vector<PictureSpec>> parse_manifest(const std::string& source, std::string& error) {
    std::vector<PictureSpec> out;
    std::set<std::string> paths;
    std::size_t start = 0;
    int line_no = 0;
    // Using <= lets a last line without a newline be read; after a final newline, the extra empty
    // line is skipped as blank.
    while (start <= source.size()) {
        auto end = source.find('\n', start);
        if (end == std::string::npos) end = source.size();
        const std::string line = source.substr(start, end - start);
        start = end + 1;
        ++line_no;
        const auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(line_no) + ": " + why;
            return std::nullopt;
        };
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        const auto words = words_of(line);
        if (!words) return fail("unterminated quote");
        if (words->size() < 4) return fail("expected path, size, depth and kind");
        PictureSpec picture;
        // The line number is kept so that later drawing errors can point at the line.
        picture.line = line_no;
        picture.path = (*words)[0];
        // Width must be 1..800 and height 1..480.
        if (std::sscanf((*words)[1].c_str(), "%dx%d", &picture.width, &picture.height) != 2 || picture.width <= 0 ||
            picture.height <= 0 || picture.width > 800 || picture.height > 480)
            return fail("bad size '" + (*words)[1] + "'");
        // atoi gives 0 for a word that is not a number, which the depth check then refuses.
        picture.depth = std::atoi((*words)[2].c_str());
        if (picture.depth != 8 && picture.depth != 24) return fail("depth must be 8 or 24");
        picture.kind = (*words)[3];
        // last_n starting below first_n marks a line with no n range.
        int first_n = 0, last_n = -1;
        for (std::size_t i = 4; i < words->size(); ++i) {
            const std::string& w = (*words)[i];
            const auto eq = w.find('=');
            const std::string name = eq == std::string::npos ? w : w.substr(0, eq);
            const std::string value = eq == std::string::npos ? "" : w.substr(eq + 1);
            if (name == "n") {
                if (std::sscanf(value.c_str(), "%d..%d", &first_n, &last_n) != 2 || last_n < first_n)
                    return fail("bad range '" + value + "'");
                continue;
            }
            // A word without '=' is a flag stored with an empty value and found by has; a repeated
            // name keeps its last value.
            picture.params[name] = value;
        }
        const bool series = last_n >= first_n;
        if (series != (picture.path.find("{n}") != std::string::npos))
            return fail("a series needs both n=<first>..<last> and {n} in the path");
        // A plain line runs once with n = 0 and no replacement. bat{n}.bmp with n=0..2 gives
        // bat0.bmp, bat1.bmp and bat2.bmp, each with a full copy of the line's parameters.
        for (int n = series ? first_n : 0; n <= (series ? last_n : 0); ++n) {
            PictureSpec one = picture;
            if (series) {
                const std::string v = std::to_string(n);
                one.path = replace_all(one.path, "{n}", v);
                for (auto& [k, value] : one.params) value = replace_all(value, "{n}", v);
            }
            // The check runs after expansion, so a member of a series can also clash with a path
            // written on another line.
            if (!paths.insert(one.path).second) return fail("path given twice: " + one.path);
            out.push_back(std::move(one));
        }
    }
    return out;
}

}  // namespace tools
