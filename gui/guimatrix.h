// Glyph tables: bitmap fonts of fixed-size cells read from glyph files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gui/guibase.h"

struct GuiMatrix {
    uint8_t bCellWidth;     // at most 32
    uint8_t bCellHeight;    // at most 32
    uint16_t wRecordSize;   // cell height x ((cell width + 7) / 8) + 4
    uint32_t lGlyphCount;
    uint8_t* pScratch;      // the glyph extracted last
    uint8_t* pGlyphTable;   // glyph count x record size bytes
    char* pPath;
    char* pName;
};

// Glyph record: bytes 0, 1, 3 unused, byte 2 the advance width, rows from byte 4.
inline constexpr int kGlyphWidthByte = 2;
inline constexpr int kGlyphHeaderBytes = 4;
inline constexpr uint8_t kMatrixMaxCell = 32;
inline constexpr int kGlyphCell = 24;
inline constexpr int kGlyphRecordBytes = 76;   // 24 x 24 cell
inline constexpr uint32_t kAsciiGlyphCount = 256;

#pragma pack(push, 1)
// Header of a language glyph file (all words little-endian).
struct GuiGlyphFileHeader {
    char acMagic[4];       // ".FNT"
    char acVersion[4];     // "V100"
    uint32_t lGlyphEnd;
    uint32_t lTextBase;
    uint32_t lGlyphStart;
};
#pragma pack(pop)
static_assert(sizeof(GuiGlyphFileHeader) == 20);
static_assert(offsetof(GuiGlyphFileHeader, lGlyphEnd) == 8);
static_assert(offsetof(GuiGlyphFileHeader, lTextBase) == 12);
static_assert(offsetof(GuiGlyphFileHeader, lGlyphStart) == 16);

GuiQueueNode* InitializeMatrixQueue();
int ReleaseMatrixQueue();
GuiMatrix* CreateMatrixDirect(uint8_t bCellWidth, uint8_t bCellHeight, uint32_t lGlyphCount, const char* pPath,
                              const char* pName);
GuiMatrix* CreateMatrixDirectEx(uint8_t bCellWidth, uint8_t bCellHeight, uint32_t lGlyphCount, const char* pPath,
                                const char* pName);
GuiMatrix* CreateMatrixIndirect(const GuiMatrix* pTemplate);
int DeleteMatrixDirect(GuiMatrix* pMatrix);
int DeleteMatrixIndirect(const char* pName);
GuiMatrix* GetMatrixObject(const char* pName);
int _MatrixObjectFill(GuiMatrix* pMatrix);
int _MatrixObjectFillEx(GuiMatrix* pMatrix);
int _MatrixSetActive(GuiMatrix* pMatrix);
GuiMatrix* _MatrixGetActive();
uint8_t* _MatrixCharExtract(uint16_t wCode);
int _MatrixCharWidth();
