// The fore-layer palette: 256 colours addressed by index, built from a readable
// table of named entries and completed by a fixed rule, and the nearest-colour
// search that maps drawn pictures onto it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "binio.h"

namespace tools {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr int kPaletteSize = 256;
inline constexpr std::uint8_t kClearIndex = 255;  // fore-layer pixels of this index show the back layer
inline constexpr std::size_t kPalFileSize = 1024;  // 256 x {blue, green, red, unused}

struct Palette {
    std::array<Rgb, kPaletteSize> colours{};
    std::map<std::string, std::uint8_t> names;  // named entries of the source table
    std::vector<std::uint8_t> markers;          // entries screens recolour; kept out of quantising

    std::optional<std::uint8_t> index_of(const std::string& name) const;
};

// Parses the palette source. Lines: "index name red green blue [marker]"; '#' starts a
// comment. Every named entry keeps its colour; an unnamed entry whose mirror index
// (255 - i) is named gets the complement of that colour, so that inverted pictures and
// complemented text colours look like a negative; the remaining mirror pairs take a
// 6x6x6 colour cube and then grey steps. Fills `error` and returns nullopt on bad input.
std::optional<Palette> parse_palette(const std::string& source, std::string& error);

Bytes encode_pal_file(const Palette& palette);
std::optional<std::array<Rgb, kPaletteSize>> decode_pal_file(const Bytes& data);

// Maps colours to the nearest palette entry, never to the clear index or a marker.
class Quantiser {
public:
    explicit Quantiser(const Palette& palette);
    std::uint8_t nearest(Rgb colour);

private:
    std::vector<std::pair<std::uint8_t, Rgb>> candidates_;
    std::unordered_map<std::uint32_t, std::uint8_t> cache_;
};

}  // namespace tools
