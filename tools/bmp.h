// Uncompressed BMP files as the device reads them: 14-byte file header, 40-byte
// information header, bottom-up rows padded to 4 bytes. 8-bit pixels are fore-palette
// indices (a colour table is written too, for desktop viewers); 24-bit pixels are
// stored blue, green, red.
#pragma once

#include <cstdint>
#include <vector>

#include "binio.h"
#include "palette.h"

namespace tools {

// Pixels top row first: one index per pixel (8-bit) or r, g, b per pixel (24-bit).
Bytes encode_bmp8(int width, int height, const std::vector<std::uint8_t>& indices,
                  const std::array<Rgb, kPaletteSize>& colour_table);
Bytes encode_bmp24(int width, int height, const std::vector<std::uint8_t>& rgb);

}  // namespace tools
