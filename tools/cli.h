// Minimal "--name value" argument reading for the generators.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace tools {

class Args {
public:
    Args(int argc, char** argv) {
        for (int i = 1; i + 1 < argc; i += 2) values_[argv[i]] = argv[i + 1];
        ok_ = argc % 2 == 1;
    }
    // The value of a required option; prints a message and returns nullopt when missing.
    std::optional<std::string> need(const std::string& name) const {
        const auto it = values_.find(name);
        if (!ok_ || it == values_.end()) {
            std::fprintf(stderr, "missing option %s\n", name.c_str());
            return std::nullopt;
        }
        return it->second;
    }
    std::string get(const std::string& name, const std::string& fallback) const {
        const auto it = values_.find(name);
        return it == values_.end() ? fallback : it->second;
    }

private:
    std::map<std::string, std::string> values_;
    bool ok_ = false;
};

}  // namespace tools
