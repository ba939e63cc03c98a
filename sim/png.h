// PNG files of the LCD picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Writes an R,G,B picture; "" when written, else the reason.
std::string WritePngRgb(const std::string& path, const uint8_t* rgb, int width, int height);
// Reads a PNG as R,G,B; "" when read, else the reason.
std::string ReadPngRgb(const std::string& path, std::vector<uint8_t>& rgb, int& width, int& height);

}  // namespace sim
