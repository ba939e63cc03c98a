// The picture manifest: one line per picture (or per numbered series of pictures):
//   <path> <width>x<height> <depth> <kind> [name=value | name="quoted value" | flag] ...
// A parameter "n=<first>..<last>" repeats the line for each n, replacing "{n}" in the
// path and in every value. '#' starts a comment line.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tools {

struct PictureSpec {
    std::string path;
    int width = 0;
    int height = 0;
    int depth = 0;
    std::string kind;
    std::map<std::string, std::string> params;
    int line = 0;

    std::string get(const std::string& name, const std::string& fallback = "") const {
        const auto it = params.find(name);
        return it == params.end() ? fallback : it->second;
    }
    bool has(const std::string& name) const { return params.count(name) != 0; }
};

std::optional<std::vector<PictureSpec>> parse_manifest(const std::string& source, std::string& error);

}  // namespace tools
