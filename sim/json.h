// A small JSON writer for the board's state read-out.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace sim {

// Builds the text in out_. first_ holds one entry per open object or array, true until its first
// element is written, and comma uses it to decide when a separator is needed.
class Json {
public:
    Json& begin_object() { return open('{'); }
    Json& end_object() { return close('}'); }
    Json& begin_array() { return open('['); }
    Json& end_array() { return close(']'); }

    Json& key(std::string_view k)
    {
        comma();
        quote(k);
        out_ += ':';
        // after_key_ makes the next value skip the comma step, because the key already placed the
        // separator.
        after_key_ = true;
        return *this;
    }

    Json& value(bool b) { return raw(b ? "true" : "false"); }
    Json& value(const char* s) { return value(std::string_view(s ? s : "")); }
    Json& value(const std::string& s) { return value(std::string_view(s)); }
    Json& value(std::string_view s)
    {
        comma();
        quote(s);
        return *this;
    }
    template <typename T>
        requires std::is_arithmetic_v<T>
    Json& value(T v)
    {
        if constexpr (std::is_floating_point_v<T>) {
            // NaN and infinities have no JSON form, so they are written as null.
            if (!std::isfinite(v)) return raw("null");
            char buf[32];
            // %.6g keeps six significant digits, so 3.14159265 becomes 3.14159.
            std::snprintf(buf, sizeof(buf), "%.6g", static_cast<double>(v));
            return raw(buf);
        } else {
            return raw(std::to_string(v));
        }
    }
    template <typename T>
    Json& field(std::string_view k, const T& v)
    {
        key(k);
        return value(v);
    }

    const std::string& str() const { return out_; }

private:
    Json& open(char c)
    {
        comma();
        out_ += c;
        first_.push_back(true);
        return *this;
    }
    Json& close(char c)
    {
        // close skips comma, so a closing bracket never gets a separator; the parent's next
        // element adds one.
        out_ += c;
        if (!first_.empty()) first_.pop_back();
        return *this;
    }
    Json& raw(std::string_view s)
    {
        comma();
        out_ += s;
        return *this;
    }
    void comma()
    {
        if (after_key_) {
            after_key_ = false;
            return;
        }
        if (first_.empty()) return;
        if (!first_.back()) out_ += ',';
        first_.back() = false;
    }
    void quote(std::string_view s)
    {
        out_ += '"';
        for (char c : s) {
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += c;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof(buf), "\\u%04x", c);
                out_ += buf;
            } else {
                out_ += c;
            }
        }
        out_ += '"';
    }

    std::string out_;
    std::vector<bool> first_;
    bool after_key_ = false;
};

}  // namespace sim
