// Images and the BMP loader.
#include "gui/guiimage.h"

#include <endian.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/fileio.h"

namespace {

// Prints a failed load: the loader's message, then the file and what is wrong with it.
int LoadFailed(int code, const GuiImage* pImage, const char* what)
{
    // Always returns 255, which the loader passes back as its failure code; pPath is never null
    // here because CreateImageDirect refuses to build an image without one.
    std::printf("_LoadImageResource Err%d! %s: %s\n", code, pImage->pPath, what);
    return 255;
}

// Pictures load lazily: pixels already present are used as they are, otherwise the image's own
// Load hook must return 0 before drawing or editing goes ahead.
bool EnsureLoaded(GuiImage* pImage)
{
    return pImage->pPixels != nullptr || (pImage->Load != nullptr && pImage->Load(pImage) == 0);
}

// Any depth other than 8 counts as 3 bytes per pixel.
int BytesPerPixel(const GuiImage* pImage) { return pImage->bDepth == 8 ? 1 : 3; }

}  // namespace

// Builds an image with no pixels and its Put, Load and Unload hooks set to this file's functions,
// so the BMP is read only on first use; the caller owns the result and frees it with
// DeleteImageDirect.
GuiImage* CreateImageDirect(uint8_t bMode, uint8_t bDepth, uint8_t bKeyFlag, uint16_t wWidth, uint16_t wHeight,
                            uint16_t wX, uint16_t wY, uint32_t lKeyColor, const char* pPath)
{
    auto* pImage = static_cast<GuiImage*>(GuiMemAlloc(sizeof(GuiImage)));
    if (pImage == nullptr) {
        std::puts("CreateImageDirect Err0!");
        return nullptr;
    }
    *pImage = GuiImage{bMode,   bDepth,  bKeyFlag,       wWidth,          wHeight,
                       wX,      wY,      lKeyColor,      nullptr,         _usrstrcpy(nullptr, pPath),
                       _ImageDirectPut, _ImageEventLoad, _ImageEventUnload};
    // The path copy is checked so that every image that is returned carries a path for the loader
    // and its messages.
    if (pImage->pPath == nullptr) {
        GuiMemFree(pImage);
        std::puts("CreateImageDirect Err1!");
        return nullptr;
    }
    return pImage;
}

// Only the settings are copied, never the pixels, so the copy loads its own; a template that has
// already been loaded passes on its width and height as clamped by the loader or changed by
// resizing.
GuiImage* CreateImageIndirect(const GuiImage* pTemplate)
{
    if (pTemplate == nullptr) {
        return nullptr;
    }
    return CreateImageDirect(pTemplate->bMode, pTemplate->bDepth, pTemplate->bKeyFlag, pTemplate->wWidth,
                             pTemplate->wHeight, pTemplate->wX, pTemplate->wY, pTemplate->lKeyColor, pTemplate->pPath);
}

// Frees the pixels, the path and the struct directly without calling the Unload hook; a null image
// is accepted and the result is always 0.
int DeleteImageDirect(GuiImage* pImage)
{
    if (pImage != nullptr) {
        GuiMemFree(pImage->pPixels);
        GuiMemFree(pImage->pPath);
        GuiMemFree(pImage);
    }
    return 0;
}

// Opens the BMP, checks its headers and size, then reads at most wWidth by wHeight pixels from the
// picture's top-left corner into a newly allocated buffer, with rows top first and colours as red,
// green, blue.
int _ImageEventLoad(GuiImage* pImage)
{
    plat::UniqueFd file = plat::open_file(pImage->pPath, O_RDONLY);
    if (!file) {
        return LoadFailed(0, pImage, "cannot be opened");
    }
    GuiBmpFileHeader fileHeader{};
    GuiBmpInfoHeader info{};
    if (plat::read_all_at(file.get(), &fileHeader, sizeof fileHeader, 0) != sizeof fileHeader ||
        plat::read_all_at(file.get(), &info, sizeof info, sizeof fileHeader) != sizeof info) {
        return LoadFailed(1, pImage, "headers cut short");
    }
    // BMP fields are little-endian, so they are converted before use on any host.
    const int32_t fileWidth = static_cast<int32_t>(le32toh(static_cast<uint32_t>(info.iWidth)));
    const int32_t fileHeight = static_cast<int32_t>(le32toh(static_cast<uint32_t>(info.iHeight)));
    const uint16_t bitCount = le16toh(info.wBitCount);
    if (le16toh(fileHeader.wType) != kBmpType || le32toh(info.lCompression) != 0) {
        return LoadFailed(2, pImage, "not an uncompressed BMP");
    }
    // The image's declared depth must match the file exactly: an 8-bit image needs an 8-bit BMP
    // and a 24-bit image a 24-bit BMP.
    if (bitCount != pImage->bDepth) {
        return LoadFailed(2, pImage, "bit count differs from the picture's depth");
    }
    // Sizes out of range (including top-down pictures with a negative height) are refused.
    if (fileWidth <= 0 || fileHeight <= 0 || fileWidth > kBmpMaxSide || fileHeight > kBmpMaxSide) {
        return LoadFailed(2, pImage, "width or height out of range");
    }
    // Every pixel row must be in the file: no picture is drawn from a half-read file.
    const uint32_t stride = ((static_cast<uint32_t>(fileWidth) * bitCount + 31) / 32) * 4;
    // Each row is padded to a multiple of 4 bytes: width 10 at 24 bits gives (240 + 31) / 32 * 4 =
    // 32 bytes, which is 30 bytes of pixels and 2 of padding.
    const uint32_t pixelOffset = le32toh(fileHeader.lPixelOffset);
    const off_t size = plat::file_size(file.get());
    // The sum is taken in 64 bits so that a large pixel offset cannot wrap past the real file
    // size.
    if (size < 0 || static_cast<uint64_t>(size) < pixelOffset + static_cast<uint64_t>(fileHeight) * stride) {
        return LoadFailed(5, pImage, "pixel rows cut short");
    }
    // The stored width and height act as upper bounds: a 100 by 100 image with a 60 by 200 file
    // becomes 60 by 100.
    pImage->wHeight = static_cast<uint16_t>(std::min<int32_t>(pImage->wHeight, fileHeight));
    pImage->wWidth = static_cast<uint16_t>(std::min<int32_t>(pImage->wWidth, fileWidth));
    // Any earlier pixels are freed first so that a second load does not leak them.
    GuiMemFree(pImage->pPixels);
    const int bpp = BytesPerPixel(pImage);
    const uint32_t rowBytes = static_cast<uint32_t>(pImage->wWidth) * bpp;
    pImage->pPixels = static_cast<uint8_t*>(GuiMemAlloc(static_cast<int32_t>(rowBytes * pImage->wHeight)));
    if (pImage->pPixels == nullptr) {
        return LoadFailed(3, pImage, "no memory for the pixels");
    }
    // The rows drawn are the picture's top wHeight rows: the file's last ones (stored bottom up),
    // read in one go.
    const uint32_t skipped = static_cast<uint32_t>(fileHeight) - pImage->wHeight;
    const std::size_t blockBytes = static_cast<std::size_t>(stride) * pImage->wHeight;
    auto* pBlock = static_cast<uint8_t*>(GuiMemAlloc(static_cast<int32_t>(blockBytes)));
    if (pBlock == nullptr) {
        // pPixels is reset to null so that the next use retries the load through EnsureLoaded.
        GuiMemFree(pImage->pPixels);
        pImage->pPixels = nullptr;
        return LoadFailed(4, pImage, "no memory for the rows");
    }
    const uint64_t at = pixelOffset + static_cast<uint64_t>(skipped) * stride;
    if (plat::read_all_at(file.get(), pBlock, blockBytes, static_cast<off_t>(at)) != blockBytes) {
        GuiMemFree(pBlock);
        GuiMemFree(pImage->pPixels);
        pImage->pPixels = nullptr;
        return LoadFailed(5, pImage, "a pixel row cannot be read");
    }
    for (uint32_t i = 0; i < pImage->wHeight; ++i) {
        // The block holds the kept rows bottom first, so block row wHeight - 1 - i is picture row
        // i.
        const uint8_t* pRow = pBlock + static_cast<std::size_t>(pImage->wHeight - 1 - i) * stride;
        uint8_t* pDest = pImage->pPixels + i * rowBytes;
        if (bpp == 1) {
            std::memcpy(pDest, pRow, rowBytes);
        } else {
            for (uint32_t x = 0; x < pImage->wWidth; ++x) {
                // BMP stores blue, green, red; the bytes are swapped into red, green, blue order.
                pDest[3 * x] = pRow[3 * x + 2];
                pDest[3 * x + 1] = pRow[3 * x + 1];
                pDest[3 * x + 2] = pRow[3 * x];
            }
        }
    }
    GuiMemFree(pBlock);
    return 0;
}

// Leaves pPixels null, so the next draw or edit reads the file again.
int _ImageEventUnload(GuiImage* pImage)
{
    GuiMemFree(pImage->pPixels);
    pImage->pPixels = nullptr;
    return 0;
}

GuiFrame* _ImageDirectPut(GuiImage* pImage)
{
    // A hidden image returns before loading, so it never reads its file.
    if (pImage == nullptr || pImage->bMode == kImageHidden || !EnsureLoaded(pImage)) {
        return nullptr;
    }
    const bool fore = pImage->bDepth == 8;
    // The depth picks the target: an 8-bit image goes to the fore frame, which must itself be
    // 8-bit, and a 24-bit image goes to the back frame, which must be 24-bit; the frame drawn into
    // is returned, and null means nothing was drawn.
    GuiFrame* pFrame = GetFrameObject(fore ? kForeFrameName : kBackFrameName);
    if (pFrame == nullptr || pFrame->bDepth != (fore ? 8 : 24)) {
        return nullptr;
    }
    GuiFramePoint origin{pImage->wX, pImage->wY};
    if (_FrameCoordinateTrans(&origin, pFrame) != 0) {
        return nullptr;
    }
    // A picture reaching past the frame's edge is clipped.
    const int bpp = BytesPerPixel(pImage);
    // For example, with a buffer 320 wide, an origin at x 300 and an image 50 wide, only 20
    // columns are copied.
    const int cols = std::min<int>(pImage->wWidth, pFrame->wBufWidth - origin.wX);
    const int rows = std::min<int>(pImage->wHeight, pFrame->wBufHeight - origin.wY);
    const std::size_t pitch = static_cast<std::size_t>(pFrame->wBufWidth) * bpp;
    const std::size_t srcPitch = static_cast<std::size_t>(pImage->wWidth) * bpp;
    uint8_t* pDestRow = pFrame->pBuffer + origin.wY * pitch + static_cast<std::size_t>(origin.wX) * bpp;
    const uint8_t* pSrcRow = pImage->pPixels;
    const bool keyed = pImage->bKeyFlag != 0;
    const bool inverted = pImage->bMode == kImageInverted;
    // The key's low byte is compared with the first stored byte (red), so 0x00FF00 matches the
    // pure green pixel (0, 255, 0).
    const uint8_t key[3] = {static_cast<uint8_t>(pImage->lKeyColor), static_cast<uint8_t>(pImage->lKeyColor >> 8),
                            static_cast<uint8_t>(pImage->lKeyColor >> 16)};
    for (int r = 0; r < rows; ++r, pDestRow += pitch, pSrcRow += srcPitch) {
        if (!keyed && !inverted) {
            std::memcpy(pDestRow, pSrcRow, static_cast<std::size_t>(cols) * bpp);
            continue;
        }
        for (int c = 0; c < cols; ++c) {
            const uint8_t* s = pSrcRow + c * bpp;
            uint8_t* d = pDestRow + c * bpp;
            // At 8 bits the index is compared with the whole lKeyColor, so a key above 255 never
            // matches.
            if (keyed && (bpp == 1 ? s[0] == pImage->lKeyColor
                                   : (s[0] == key[0] && s[1] == key[1] && s[2] == key[2]))) {
                continue;
            }
            for (int k = 0; k < bpp; ++k) {
                d[k] = inverted ? static_cast<uint8_t>(255 - s[k]) : s[k];
            }
        }
    }
    return pFrame;
}

// Draws an 8-bit image onto a 24-bit frame as grey: index 200 becomes (200, 200, 200), or (55, 55,
// 55) when inverted.
GuiFrame* _ForeImageDirectPutBack(GuiImage* pImage, GuiFrame* pFrame)
{
    if (pImage == nullptr || pFrame == nullptr || pImage->bMode == kImageHidden || pImage->bDepth != 8 ||
        pFrame->bDepth != 24 || !EnsureLoaded(pImage)) {
        return nullptr;
    }
    GuiFramePoint origin{pImage->wX, pImage->wY};
    if (_FrameCoordinateTrans(&origin, pFrame) != 0) {
        return nullptr;
    }
    const int cols = std::min<int>(pImage->wWidth, pFrame->wBufWidth - origin.wX);
    const int rows = std::min<int>(pImage->wHeight, pFrame->wBufHeight - origin.wY);
    const std::size_t pitch = static_cast<std::size_t>(pFrame->wBufWidth) * 3;
    uint8_t* pDestRow = pFrame->pBuffer + origin.wY * pitch + static_cast<std::size_t>(origin.wX) * 3;
    const uint8_t* pSrcRow = pImage->pPixels;
    // Source rows are wWidth bytes apart because each pixel is one byte.
    for (int r = 0; r < rows; ++r, pDestRow += pitch, pSrcRow += pImage->wWidth) {
        for (int c = 0; c < cols; ++c) {
            const uint8_t v = pSrcRow[c];
            // The key matches the index itself.
            if (pImage->bKeyFlag != 0 && v == pImage->lKeyColor) {
                continue;
            }
            const uint8_t g = pImage->bMode == kImageInverted ? static_cast<uint8_t>(255 - v) : v;
            std::memset(pDestRow + 3 * c, g, 3);
        }
    }
    return pFrame;
}

// Replaces every pixel whose value lies in lColor plus or minus bTolerance (bOutside 0), or
// outside that range (bOutside non-zero), with lNewColor written low byte first; it returns 1 on a
// null image, a failed load or an unsupported depth.
int _ImageColorReplace(uint8_t bOutside, uint8_t bTolerance, uint32_t lColor, uint32_t lNewColor, GuiImage* pImage)
{
    if (pImage == nullptr || !EnsureLoaded(pImage) || (pImage->bDepth != 8 && pImage->bDepth != 24)) {
        return 1;
    }
    const bool eight = pImage->bDepth == 8;
    const uint32_t maxValue = eight ? 0xFF : 0xFFFFFF;
    const uint32_t v = lColor & maxValue;
    // The range is clamped at both ends: lColor 5 with tolerance 10 gives 0 to 15 for an 8-bit
    // image.
    const uint32_t low = bTolerance < v ? v - bTolerance : 0;
    const uint32_t high = std::min(v + bTolerance, maxValue);
    const std::size_t count = static_cast<std::size_t>(pImage->wWidth) * pImage->wHeight;
    const int bpp = BytesPerPixel(pImage);
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t* p = pImage->pPixels + i * bpp;
        // A 24-bit value packs red as the low byte, as the key colour does; the tolerance
        // therefore applies to that packed number, so small tolerances mostly widen the red
        // channel.
        const uint32_t value = eight ? p[0] : p[0] + 256U * p[1] + 65536U * p[2];
        const bool inside = value >= low && value <= high;
        if (inside == (bOutside == 0)) {
            for (int k = 0; k < bpp; ++k) {
                p[k] = static_cast<uint8_t>(lNewColor >> (8 * k));
            }
        }
    }
    return 0;
}

namespace {

// Old positions (0-based) emitted in order by the rescale rule for one axis.
std::vector<uint16_t> RescaleAxis(uint16_t oldSize, uint8_t d, uint8_t n)
{
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < oldSize; ++i) {
        const uint32_t m = (i + 1) % d;
        if (d > n) {
            if (m < n) {
                out.push_back(static_cast<uint16_t>(i));
            }
        } else {
            // With d 3 and n 2 over 6 positions, m runs 1, 2, 0, 1, 2, 0 and keeps 0, 2, 3, 5;
            // with d 2 and n 3 over 4 positions, each position whose m is 0 repeats twice, giving
            // 0, 1, 1, 2, 3, 3.
            const int repeat = m == 0 ? n - d + 1 : 1;
            out.insert(out.end(), static_cast<std::size_t>(repeat), static_cast<uint16_t>(i));
        }
    }
    return out;
}

}  // namespace

// Rescales an 8-bit image by n/d on each axis, picking a whole source pixel for every target
// pixel, and then replaces the pixels and size; the new size is truncated, so width 5 with d 3 and
// n 2 gives 3.
int _ImageSizeChange(uint8_t bDx, uint8_t bDy, uint8_t bNx, uint8_t bNy, GuiImage* pImage)
{
    if (pImage == nullptr || !EnsureLoaded(pImage) || pImage->bDepth != 8 || bDx == 0 || bDy == 0 || bNx == 0 ||
        bNy == 0) {
        return 1;
    }
    const uint32_t newWidth = static_cast<uint32_t>(pImage->wWidth) * bNx / bDx;
    const uint32_t newHeight = static_cast<uint32_t>(pImage->wHeight) * bNy / bDy;
    // The new size must fit the 16-bit width and height fields.
    if (newWidth > 0xFFFF || newHeight > 0xFFFF) {
        return 1;
    }
    auto* pNew = static_cast<uint8_t*>(GuiMemAlloc(static_cast<int32_t>(newWidth * newHeight)));
    if (pNew == nullptr) {
        return 1;
    }
    // Sizes that are not multiples of the divisors give fewer emitted rows or columns
    // than the new size; the rest is cleared.
    std::memset(pNew, 0, newWidth * newHeight);
    // For example, width 3 with d 2 and n 4 gives a new width of 6 but only five emitted columns
    // (0, 1, 1, 1, 2), so the sixth column stays 0.
    const std::vector<uint16_t> rows = RescaleAxis(pImage->wHeight, bDy, bNy);
    const std::vector<uint16_t> cols = RescaleAxis(pImage->wWidth, bDx, bNx);
    const std::size_t rowCount = std::min<std::size_t>(rows.size(), newHeight);
    const std::size_t colCount = std::min<std::size_t>(cols.size(), newWidth);
    for (std::size_t r = 0; r < rowCount; ++r) {
        const uint8_t* pSrc = pImage->pPixels + static_cast<std::size_t>(rows[r]) * pImage->wWidth;
        uint8_t* pDest = pNew + r * newWidth;
        for (std::size_t c = 0; c < colCount; ++c) {
            pDest[c] = pSrc[cols[c]];
        }
    }
    GuiMemFree(pImage->pPixels);
    pImage->pPixels = pNew;
    pImage->wWidth = static_cast<uint16_t>(newWidth);
    pImage->wHeight = static_cast<uint16_t>(newHeight);
    return 0;
}
