/*
 * Turns a text table of named colours into a full 256-entry palette, reads and writes that palette
 * as a 1024-byte file, and maps any colour to its closest usable entry. parse_palette fills named
 * entries first, then gives each unnamed entry the complement of its mirror (255 - i), then fills
 * the remaining mirror pairs from filler_colours, so every pair i / 255-i ends up complementary
 * unless both were named. Quantiser copies the usable entries once and caches each answer, so
 * build it after the palette is final.
 */
#include "palette.h"

#include <algorithm>
#include <limits>
#include <sstream>

namespace tools {
namespace {

// Inverts each channel: {10, 200, 255} becomes {245, 55, 0}, and applying it twice gives the
// colour back.
Rgb complement(Rgb c) {
    return {static_cast<std::uint8_t>(255 - c.r), static_cast<std::uint8_t>(255 - c.g),
            static_cast<std::uint8_t>(255 - c.b)};
}

// Colours for the free mirror pairs: the first half of a 6-level cube (its other half
// are the complements), then grey steps that the cube lacks.
std::vector<Rgb> filler_colours() {
    std::vector<Rgb> out;
    constexpr int kLevels = 6;
    // k runs 0..107, so r = k/36 is only 0..2 (0, 51, 102); the complements supply r = 153, 204,
    // 255, together covering all 216 cube colours. Example k = 107: r=2, g=5, b=5 gives {102, 255,
    // 255}.
    for (int k = 0; k < kLevels * kLevels * kLevels / 2; ++k) {
        const int r = k / (kLevels * kLevels), g = (k / kLevels) % kLevels, b = k % kLevels;
        out.push_back({static_cast<std::uint8_t>(r * 51), static_cast<std::uint8_t>(g * 51),
                       static_cast<std::uint8_t>(b * 51)});
    }
    // Steps of 17 that are not multiples of 51, so neither these nor their complements (238 down
    // to 136) are cube colours; 113 fillers in all.
    for (int grey : {17, 34, 68, 85, 119}) {
        const auto v = static_cast<std::uint8_t>(grey);
        out.push_back({v, v, v});
    }
    return out;
}

}  // namespace

// An unknown name gives nullopt rather than an index.
std::optional<std::uint8_t> Palette::index_of(const std::string& name) const {
    const auto it = names.find(name);
    if (it == names.end()) return std::nullopt;
    return it->second;
}

std::optional<Palette> parse_palette(const std::string& source, std::string& error) {
    Palette pal;
    // Marks which indices already hold a colour; the mirror and fill passes rely on it.
    std::array<bool, kPaletteSize> set{};
    std::istringstream lines(source);
    std::string line;
    int line_no = 0;
    while (std::getline(lines, line)) {
        ++line_no;
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        int index = 0, r = 0, g = 0, b = 0;
        std::string name, flag;
        // Any line whose first token is not an integer is skipped silently, not only blank ones.
        if (!(fields >> index)) continue;  // blank or comment line
        if (!(fields >> name >> r >> g >> b) || index < 0 || index >= kPaletteSize || r < 0 ||
            r > 255 || g < 0 || g > 255 || b < 0 || b > 255) {
            error = "line " + std::to_string(line_no) + ": expected 'index name red green blue'";
            return std::nullopt;
        }
        // The duplicate check comes before the flag is read, so a repeated line is rejected even
        // if only one copy carries "marker".
        if (set[index] || pal.names.count(name)) {
            error = "line " + std::to_string(line_no) + ": index or name given twice";
            return std::nullopt;
        }
        if (fields >> flag) {
            if (flag != "marker") {
                error = "line " + std::to_string(line_no) + ": unknown flag '" + flag + "'";
                return std::nullopt;
            }
            pal.markers.push_back(static_cast<std::uint8_t>(index));
        }
        set[index] = true;
        pal.colours[index] = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                              static_cast<std::uint8_t>(b)};
        pal.names[name] = static_cast<std::uint8_t>(index);
    }
    // Checked only after every line has been read, so the clear entry may appear anywhere in the
    // table.
    if (!set[kClearIndex]) {
        error = "the clear index 255 must be named";
        return std::nullopt;
    }
    // Mirrors of named entries.
    for (int i = 0; i < kPaletteSize; ++i) {
        // Only one side of a pair needs to be named; marking the mirror as set stops the loop from
        // later mirroring it back.
        if (set[i] && !set[255 - i]) {
            pal.colours[255 - i] = complement(pal.colours[i]);
            set[255 - i] = true;
        }
    }
    // Free pairs in index order.
    const auto fill = filler_colours();
    std::size_t next = 0;
    // After the mirror pass, an unset i in the lower half always has an unset 255-i too. Pairs
    // beyond the 113 fillers get grey 128 and its complement 127.
    for (int i = 0; i < kPaletteSize / 2; ++i) {
        if (set[i]) continue;
        const Rgb c = next < fill.size() ? fill[next++] : Rgb{128, 128, 128};
        pal.colours[i] = c;
        pal.colours[255 - i] = complement(c);
        set[i] = set[255 - i] = true;
    }
    return pal;
}

// Each entry becomes four bytes in blue, green, red, zero order, so 256 entries give exactly
// kPalFileSize bytes.
Bytes encode_pal_file(const Palette& palette) {
    Bytes out;
    out.reserve(kPalFileSize);
    for (const Rgb& c : palette.colours) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    return out;
}

// Only the colours come back; names and markers are not stored in the file. Any other size gives
// nullopt.
std::optional<std::array<Rgb, kPaletteSize>> decode_pal_file(const Bytes& data) {
    if (data.size() != kPalFileSize) return std::nullopt;
    std::array<Rgb, kPaletteSize> out{};
    for (int i = 0; i < kPaletteSize; ++i) out[i] = {data[4 * i + 2], data[4 * i + 1], data[4 * i]};
    return out;
}

// The clear index and the markers are left out of the candidates, so nearest can never return
// them.
Quantiser::Quantiser(const Palette& palette) {
    for (int i = 0; i < kPaletteSize; ++i) {
        const auto idx = static_cast<std::uint8_t>(i);
        if (idx == kClearIndex) continue;
        if (std::find(palette.markers.begin(), palette.markers.end(), idx) != palette.markers.end()) continue;
        candidates_.emplace_back(idx, palette.colours[i]);
    }
}

// The 24-bit key packs r, g, b; each distinct colour costs one cache entry for the Quantiser's
// lifetime. Example: {100,100,100} is 300 from {110,100,100} but only 200 from {100,100,110}. The
// strict < keeps the lowest index on ties; with no candidates the answer is 0.
std::uint8_t Quantiser::nearest(Rgb c) {
    const std::uint32_t key = (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
    if (const auto it = cache_.find(key); it != cache_.end()) return it->second;
    // Perceptual weighting: the eye is most sensitive to green, least to blue.
    long best = std::numeric_limits<long>::max();
    std::uint8_t best_index = 0;
    for (const auto& [idx, p] : candidates_) {
        const long dr = long{c.r} - p.r, dg = long{c.g} - p.g, db = long{c.b} - p.b;
        const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (d < best) {
            best = d;
            best_index = idx;
        }
    }
    cache_.emplace(key, best_index);
    return best_index;
}

}  // namespace tools
