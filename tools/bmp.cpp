/*
 * Builds uncompressed BMP images in memory. headers assembles the file and information headers
 * from the size, bit depth and colour-table length, and each encoder appends its colour table, if
 * any, then the pixel rows, bottom row first, each padded with zeros to the stride.
 */
#include "bmp.h"

namespace tools {
namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint16_t kBmpType = 0x4D42;  // "BM"

// Row length in bytes rounded up to a multiple of 4. For example, width 5 at 24 bits is 120 bits,
// and (120 + 31) / 32 = 4 words, or 16 bytes, so each row carries 1 padding byte.
std::uint32_t stride_of(int width, int bits) {
    return static_cast<std::uint32_t>(((width * bits + 31) / 32) * 4);
}

Bytes headers(int width, int height, int bits, std::uint32_t table_size) {
    const std::uint32_t image_size = stride_of(width, bits) * static_cast<std::uint32_t>(height);
    // Pixel data begins after both headers and any colour table, so at byte 54 for 24-bit images.
    const std::uint32_t offset = kFileHeaderSize + kInfoHeaderSize + table_size;
    Bytes out;
    put_u16(out, kBmpType);
    put_u32(out, offset + image_size);
    put_u16(out, 0);
    put_u16(out, 0);
    put_u32(out, offset);
    put_u32(out, kInfoHeaderSize);
    put_u32(out, static_cast<std::uint32_t>(width));
    put_u32(out, static_cast<std::uint32_t>(height));  // positive: bottom row first
    put_u16(out, 1);                                   // planes
    put_u16(out, static_cast<std::uint16_t>(bits));
    put_u32(out, 0);  // no compression
    put_u32(out, image_size);
    put_u32(out, 2835);  // 72 dpi
    put_u32(out, 2835);
    put_u32(out, bits == 8 ? 256 : 0);
    put_u32(out, 0);
    return out;
}

}  // namespace

Bytes encode_bmp8(int width, int height, const std::vector<std::uint8_t>& indices,
                  const std::array<Rgb, kPaletteSize>& colour_table) {
    Bytes out = headers(width, height, 8, 4 * kPaletteSize);
    for (const Rgb& c : colour_table) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    const std::uint32_t stride = stride_of(width, 8);
    for (int y = height - 1; y >= 0; --y) {
        const auto row = indices.begin() + static_cast<long>(y) * width;
        out.insert(out.end(), row, row + width);
        // Zero padding brings each row up to the stride that image_size in the header counts on.
        out.insert(out.end(), stride - static_cast<std::uint32_t>(width), 0);
    }
    return out;
}

Bytes encode_bmp24(int width, int height, const std::vector<std::uint8_t>& rgb) {
    Bytes out = headers(width, height, 24, 0);
    const std::uint32_t stride = stride_of(width, 24);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t p = 3 * (static_cast<std::size_t>(y) * width + x);
            out.push_back(rgb[p + 2]);
            out.push_back(rgb[p + 1]);
            out.push_back(rgb[p]);
        }
        // Same padding rule: three bytes per pixel, then zeros up to the stride.
        out.insert(out.end(), stride - 3 * static_cast<std::uint32_t>(width), 0);
    }
    return out;
}

}  // namespace tools
