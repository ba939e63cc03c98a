// Images: BMP pictures loaded on first use and drawn into the fore or back frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gui/guiframe.h"

// Image modes.
inline constexpr uint8_t kImageHidden = 0;
inline constexpr uint8_t kImageNormal = 1;
inline constexpr uint8_t kImageInverted = 2;

struct GuiImage {
    uint8_t bMode;       // 0 hidden, 2 inverted, other normal
    uint8_t bDepth;      // 8 (fore-palette indices) or 24 (colours)
    uint8_t bKeyFlag;    // non-zero: pixels equal to the key are not drawn
    uint16_t wWidth;
    uint16_t wHeight;
    uint16_t wX;
    uint16_t wY;
    uint32_t lKeyColor;
    uint8_t* pPixels;    // rows top first; 24-bit pixels as red, green, blue
    char* pPath;
    GuiFrame* (*Put)(GuiImage* pImage);
    int (*Load)(GuiImage* pImage);
    int (*Unload)(GuiImage* pImage);
};

#pragma pack(push, 1)
// BMP file header and information header as stored (little-endian).
struct GuiBmpFileHeader {
    uint16_t wType;        // "BM"
    uint32_t lFileSize;
    uint16_t wReserved1;
    uint16_t wReserved2;
    uint32_t lPixelOffset;
};
struct GuiBmpInfoHeader {
    uint32_t lHeaderSize;
    int32_t iWidth;
    int32_t iHeight;       // positive: rows bottom first
    uint16_t wPlanes;
    uint16_t wBitCount;
    uint32_t lCompression;
    uint32_t lImageSize;
    int32_t iXPerMeter;
    int32_t iYPerMeter;
    uint32_t lColorsUsed;
    uint32_t lColorsImportant;
};
#pragma pack(pop)
static_assert(sizeof(GuiBmpFileHeader) == 14);
static_assert(offsetof(GuiBmpFileHeader, lPixelOffset) == 10);
static_assert(sizeof(GuiBmpInfoHeader) == 40);
static_assert(offsetof(GuiBmpInfoHeader, iWidth) == 4);
static_assert(offsetof(GuiBmpInfoHeader, wBitCount) == 14);
static_assert(offsetof(GuiBmpInfoHeader, lCompression) == 16);

inline constexpr uint16_t kBmpType = 0x4D42;
// Largest picture side the loader accepts.
inline constexpr int32_t kBmpMaxSide = 4096;

GuiImage* CreateImageDirect(uint8_t bMode, uint8_t bDepth, uint8_t bKeyFlag, uint16_t wWidth, uint16_t wHeight,
                            uint16_t wX, uint16_t wY, uint32_t lKeyColor, const char* pPath);
GuiImage* CreateImageIndirect(const GuiImage* pTemplate);
int DeleteImageDirect(GuiImage* pImage);
GuiFrame* _ImageDirectPut(GuiImage* pImage);
GuiFrame* _ForeImageDirectPutBack(GuiImage* pImage, GuiFrame* pFrame);
int _ImageEventLoad(GuiImage* pImage);
int _ImageEventUnload(GuiImage* pImage);
int _ImageColorReplace(uint8_t bOutside, uint8_t bTolerance, uint32_t lColor, uint32_t lNewColor,
                       GuiImage* pImage);
int _ImageSizeChange(uint8_t bDx, uint8_t bDy, uint8_t bNx, uint8_t bNy, GuiImage* pImage);
