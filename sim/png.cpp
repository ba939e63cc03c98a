/*
 * Writes and reads 8-bit R,G,B PNG files through libpng, returning an empty string on success and
 * a reason otherwise. Writing uses the low-level write structures with setjmp recovery; reading
 * uses the simplified png_image interface, which converts the file to R,G,B.
 */
#include "sim/png.h"

#include <cstdio>
#include <memory>
#include <png.h>

namespace sim {
namespace {

// Closes the file when the handle leaves scope, so every return path in WritePngRgb releases it.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

std::string WritePngRgb(const std::string& path, const uint8_t* rgb, int width, int height)
{
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) return "cannot create " + path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return "out of memory";
    }
    // libpng jumps back here on any write error; the structures are freed here and the file by its
    // handle.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "cannot write " + path;
    }
    png_init_io(png, f.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The flush reports buffered write errors, since the closer ignores fclose's result.
    return std::fflush(f.get()) == 0 ? "" : "cannot write " + path;
}

std::string ReadPngRgb(const std::string& path, std::vector<uint8_t>& rgb, int& width, int& height)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return "cannot read " + path;
    // Asking for RGB makes libpng convert grey, palette or alpha input to three bytes per pixel,
    // which PNG_IMAGE_SIZE then sizes.
    img.format = PNG_FORMAT_RGB;
    rgb.assign(PNG_IMAGE_SIZE(img), 0);
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&img);
        return "cannot decode " + path;
    }
    width = static_cast<int>(img.width);
    height = static_cast<int>(img.height);
    return "";
}

}  // namespace sim
