// Strings of 16-bit codes: construction, measuring, drawing and joining.
#include "gui/guistring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gui/guidraw.h"
#include "gui/guimatrix.h"

// One flag is shared by every string. FinishString sets it only around its own fill, but any other
// _StringObjectFill that ran while it was set would also skip allocating a new width table.
uint32_t MEMORY_ALLOCATION = 0;

namespace {

// The largest length the 16-bit wLength can hold; longer inputs are cut to this many characters.
constexpr std::size_t kMaxStringLength = 0xFFFF;

// Makes the glyph table of a code active and extracts the code's glyph.
const uint8_t* ExtractGlyph(uint16_t wCode, uint8_t bSize, uint8_t bWeight)
{
    // Order matters: _MatrixCharExtract, and later _MatrixCharWidth, read whichever table was made
    // active last, so a width must be read before another code is extracted.
    _MatrixSetActive(GetMatrixObject(GetStringMatrixName(wCode, bSize, bWeight)));
    return _MatrixCharExtract(wCode);
}

// Two bytes per character, for example 20 bytes for 10 characters; the text gets one more code for
// its terminator, so 22 bytes. At the 0xFFFF cap these are 131070 and 131072, well within int32_t.
int32_t WidthTableBytes(std::size_t length) { return static_cast<int32_t>(length * sizeof(uint16_t)); }
int32_t TextBytes(std::size_t length) { return static_cast<int32_t>((length + 1) * sizeof(uint16_t)); }

// Second half of both constructors: text block, copy, measure. Frees everything on failure.
GuiString* FinishString(GuiString* pString, const char* fun, int errText, int errFill,
                        void (*copy)(uint16_t*, const void*, std::size_t), const void* pSource)
{
    // Makes _StringObjectFill measure into the width table the caller allocated instead of
    // replacing it.
    MEMORY_ALLOCATION = 1;
    pString->pText = static_cast<uint16_t*>(GuiMemAlloc(TextBytes(pString->wLength)));
    // -1 means success; otherwise err holds the number to report, printed as, for example,
    // CreateStringDirect Err2!.
    int err = -1;
    if (pString->pText == nullptr) {
        err = errText;
    } else {
        copy(pString->pText, pSource, pString->wLength);
        if (_StringObjectFill(pString) != 0) {
            err = errFill;
        }
    }
    // Cleared on both paths, before anything is freed or returned.
    MEMORY_ALLOCATION = 0;
    if (err >= 0) {
        GuiMemFree(pString->pText);
        GuiMemFree(pString->pWidthTable);
        GuiMemFree(pString);
        std::printf("%s Err%d!\n", fun, err);
        return nullptr;
    }
    return pString;
}

// The source must hold at least length codes; a terminator is written after them.
void CopyCodes(uint16_t* pDest, const void* pSource, std::size_t length)
{
    std::memcpy(pDest, pSource, length * sizeof(uint16_t));
    pDest[length] = 0;
}

// Each byte widens to a code from 0 to 255, so every byte, including those above 127, is looked up
// in the ASCII tables.
void CopyBytes(uint16_t* pDest, const void* pSource, std::size_t length)
{
    const auto* bytes = static_cast<const unsigned char*>(pSource);
    for (std::size_t i = 0; i < length; ++i) {
        pDest[i] = bytes[i];
    }
    pDest[length] = 0;
}

// Draws one character into a frame of depth D (see _StringCharacter8 and siblings).
template <int D>
GuiFrame* StringCharacter(uint16_t wCode, uint8_t bSize, uint8_t bWeight, GuiCursor* pCursor, const GuiFont* pFont,
                          GuiFrame* pFrame)
{
    // Draw mode none, or a missing cursor, font or frame, draws nothing and returns null, which
    // ends the loop in _StringDirectPut.
    if (pCursor == nullptr || pFont == nullptr || pFrame == nullptr || pFont->bDrawMode == kFontDrawNone) {
        return nullptr;
    }
    const uint8_t* pGlyph = ExtractGlyph(wCode, bSize, bWeight);
    if (pGlyph == nullptr) {
        return nullptr;
    }
    const GuiMatrix* pMatrix = _MatrixGetActive();
    const int w = pGlyph[kGlyphWidthByte];
    // The cursor is erased before it moves. If the adjustment fails, it is redrawn where it was
    // and the character is dropped.
    _CursorDirectErase(pCursor, pFrame);
    if (_CursorLocationAdjust(pCursor, pFont) != 0) {
        _CursorDirectPut(pCursor, pFrame);
        return nullptr;
    }
    int x;
    // Left to right starts after the leading space. Right to left places the cell against the
    // trailing space at the block's right end: pen 100, block 12, space after 1 and cell 8 give x
    // = 103.
    if (pCursor->bDirection == kCursorLeftToRight) {
        x = pCursor->wPenX + pFont->bSpaceBefore;
    } else if (pCursor->bDirection == kCursorRightToLeft) {
        x = pCursor->wPenX + pCursor->bBlockWidth - pFont->bSpaceAfter - pFont->bCellWidth;
    } else {
        return nullptr;
    }
    // The pen Y is the cell's bottom row: pen 30 with cell height 16 gives rows 15 to 30.
    GuiFramePoint origin{static_cast<uint16_t>(x), static_cast<uint16_t>(pCursor->wPenY - pFont->bCellHeight + 1)};
    if (_FrameCoordinateTrans(&origin, pFrame) != 0) {
        return nullptr;
    }
    // The glyph rows are read with the table's layout and never beyond its cell, and the
    // cell is clipped to the buffer.
    const int rowBytes = (pMatrix->bCellWidth + 7) / 8;
    const int rows = std::min({static_cast<int>(pFont->bCellHeight), static_cast<int>(pMatrix->bCellHeight),
                               pFrame->wBufHeight - origin.wY});
    // If the origin lies past the buffer's bottom or right edge, the remainder goes negative and
    // the loops draw nothing.
    const int cols = std::min({w, static_cast<int>(pFont->bCellWidth), static_cast<int>(pMatrix->bCellWidth),
                               pFrame->wBufWidth - origin.wX});
    const bool opaque = pFont->bDrawMode == kFontDrawOpaque;
    // Bytes per buffer row: the frame width times the bytes per pixel of depth D.
    const std::size_t pitch = static_cast<std::size_t>(pFrame->wBufWidth) * GuiPixelStore<D>::kBytes;
    uint8_t* pRow = pFrame->pBuffer + origin.wY * pitch + static_cast<std::size_t>(origin.wX) * GuiPixelStore<D>::kBytes;
    const uint8_t* pBits = pGlyph + kGlyphHeaderBytes;
    // Glyph rows are byte-padded, so pBits steps by rowBytes; a 12-pixel cell is read 2 bytes per
    // row.
    for (int r = 0; r < rows; ++r, pRow += pitch, pBits += rowBytes) {
        uint8_t* p = pRow;
        for (int j = 0; j < cols; ++j, p += GuiPixelStore<D>::kBytes) {
            // Bits are read most significant first: column 10 is in byte 1, under mask 0x20.
            if ((pBits[j >> 3] & (0x80 >> (j & 7))) != 0) {
                GuiPixelStore<D>::Put(p, pFont->lForeColor);
            } else if (opaque) {
                GuiPixelStore<D>::Put(p, pFont->lBackColor);
            }
        }
    }
    // The cursor is redrawn only if it advanced. The frame is returned either way, so a failed
    // advance does not stop the string.
    if (_CursorLocationInc(pCursor, pFont) == 0) {
        _CursorDirectPut(pCursor, pFrame);
    }
    return pFrame;
}

}  // namespace

const char* GetStringMatrixName(uint16_t wCode, uint8_t bSize, uint8_t bWeight)
{
    static const char* const kNames[2][2][2] = {
        {{"_ASCII_15_NORMAL", "_ASCII_15_BOLD"}, {"_ASCII_19_NORMAL", "_ASCII_19_BOLD"}},
        {{"_FNT_15_NORMAL", "_FNT_15_BOLD"}, {"_FNT_19_NORMAL", "_FNT_19_BOLD"}}};
    // Code 256 and up selects the FNT tables, any size other than 15 selects the size-19 ones, and
    // any weight other than normal selects bold. Code 0x41 at size 19 and weight 1 gives
    // _ASCII_19_NORMAL.
    return kNames[wCode >= 256][bSize != kStringSize15][bWeight != kStringWeightNormal];
}

GuiString* CreateStringDirect(const uint16_t* pText, uint8_t bSize, uint8_t bWeight)
{
    auto* pString = static_cast<GuiString*>(GuiMemAlloc(sizeof(GuiString)));
    if (pString == nullptr) {
        std::puts("CreateStringDirect Err0!");
        return nullptr;
    }
    *pString = GuiString{bSize, bWeight, 0, nullptr, 0, nullptr};
    // A null text yields an empty string with null tables, returned without measuring.
    if (pText == nullptr) {
        return pString;
    }
    std::size_t length = 0;
    // An empty text still goes on and asks for a zero-byte width table.
    while (length < kMaxStringLength && pText[length] != 0) {
        ++length;
    }
    pString->wLength = static_cast<uint16_t>(length);
    // Allocated here so that FinishString's fill writes widths into it rather than allocating its
    // own.
    pString->pWidthTable = static_cast<uint16_t*>(GuiMemAlloc(WidthTableBytes(length)));
    if (pString->pWidthTable == nullptr) {
        GuiMemFree(pString);
        std::puts("CreateStringDirect Err1!");
        return nullptr;
    }
    return FinishString(pString, "CreateStringDirect", 1, 2, CopyCodes, pText);
}

GuiString* CreateStringIndirect(const GuiString* pTemplate)
{
    if (pTemplate == nullptr) {
        return nullptr;
    }
    // Only the text is copied; size and weight go back to 15 and normal. A template with null text
    // gives an empty string.
    return CreateStringDirect(pTemplate->pText, kStringSize15, kStringWeightNormal);
}

int DeleteStringDirect(GuiString* pString)
{
    if (pString != nullptr) {
        GuiMemFree(pString->pText);
        GuiMemFree(pString->pWidthTable);
        GuiMemFree(pString);
    }
    return 0;
}

int _StringObjectFill(GuiString* pString)
{
    if (pString == nullptr) {
        std::puts("_StringObjectFill ERR0!");
        return -1;
    }
    pString->wTotalWidth = 0;
    // A fresh table is allocated before the old one is freed, so a failed allocation leaves the
    // old table in place.
    if (MEMORY_ALLOCATION == 0) {
        uint16_t* pTable = static_cast<uint16_t*>(GuiMemAlloc(WidthTableBytes(pString->wLength)));
        if (pTable == nullptr) {
            std::puts("CreateStringDirect Err1!");
            return -1;
        }
        GuiMemFree(pString->pWidthTable);
        pString->pWidthTable = pTable;
    }
    // On a failure, the table and the total are left partly filled, from the last character back
    // to the one that failed.
    for (int i = pString->wLength - 1; i >= 0; --i) {
        if (ExtractGlyph(pString->pText[i], pString->bSize, pString->bWeight) == nullptr) {
            std::puts("_StringObjectFill ERR1!");
            return -1;
        }
        // Reads the width of the glyph just extracted, from the table ExtractGlyph made active.
        const int width = _MatrixCharWidth();
        if (width < 0) {
            std::puts("_StringObjectFill ERR2!");
            return -1;
        }
        pString->pWidthTable[i] = static_cast<uint16_t>(width);
        // The total wraps modulo 65536 if the widths add up past 0xFFFF.
        pString->wTotalWidth = static_cast<uint16_t>(pString->wTotalWidth + width);
    }
    return 0;
}

GuiFrame* _StringDirectPut(const GuiString* pString, GuiCursor* pCursor, const GuiFont* pFont, GuiFrame* pFrame)
{
    if (pString == nullptr || pFrame == nullptr) {
        return pFrame;
    }
    GuiFrame* (*drawCharacter)(uint16_t, uint8_t, uint8_t, GuiCursor*, const GuiFont*, GuiFrame*) = nullptr;
    // Only depths 8, 16, 24 and 32 are drawn; any other depth returns the frame untouched.
    switch (pFrame->bDepth) {
    case 8:
        drawCharacter = _StringCharacter8;
        break;
    case 16:
        drawCharacter = _StringCharacter16;
        break;
    case 24:
        drawCharacter = _StringCharacter24;
        break;
    case 32:
        drawCharacter = _StringCharacter32;
        break;
    default:
        return pFrame;
    }
    for (uint16_t i = 0; i < pString->wLength; ++i) {
        // Drawing stops at the first character that fails, for instance when the cursor can't be
        // adjusted.
        if (drawCharacter(pString->pText[i], pString->bSize, pString->bWeight, pCursor, pFont, pFrame) == nullptr) {
            break;
        }
    }
    return pFrame;
}

GuiFrame* _StringCharacter8(uint16_t wCode, uint8_t bSize, uint8_t bWeight, GuiCursor* pCursor,
                            const GuiFont* pFont, GuiFrame* pFrame)
{
    return StringCharacter<8>(wCode, bSize, bWeight, pCursor, pFont, pFrame);
}

GuiFrame* _StringCharacter16(uint16_t wCode, uint8_t bSize, uint8_t bWeight, GuiCursor* pCursor,
                             const GuiFont* pFont, GuiFrame* pFrame)
{
    return StringCharacter<16>(wCode, bSize, bWeight, pCursor, pFont, pFrame);
}

GuiFrame* _StringCharacter24(uint16_t wCode, uint8_t bSize, uint8_t bWeight, GuiCursor* pCursor,
                             const GuiFont* pFont, GuiFrame* pFrame)
{
    return StringCharacter<24>(wCode, bSize, bWeight, pCursor, pFont, pFrame);
}

GuiFrame* _StringCharacter32(uint16_t wCode, uint8_t bSize, uint8_t bWeight, GuiCursor* pCursor,
                             const GuiFont* pFont, GuiFrame* pFrame)
{
    return StringCharacter<32>(wCode, bSize, bWeight, pCursor, pFont, pFrame);
}

GuiString* StrAsciiTrans(const char* pBytes, uint8_t bSize, uint8_t bWeight)
{
    auto* pString = static_cast<GuiString*>(GuiMemAlloc(sizeof(GuiString)));
    if (pString == nullptr) {
        std::puts("StrAsciiTrans Err0!");
        return nullptr;
    }
    // A null source counts as length 0. Unlike CreateStringDirect, it still goes through
    // FinishString and gets a text block holding only the terminator.
    const std::size_t length = pBytes == nullptr ? 0 : strnlen(pBytes, kMaxStringLength);
    *pString = GuiString{bSize, bWeight, 0, nullptr, static_cast<uint16_t>(length), nullptr};
    pString->pWidthTable = static_cast<uint16_t*>(GuiMemAlloc(WidthTableBytes(length)));
    if (pString->pWidthTable == nullptr) {
        GuiMemFree(pString);
        std::puts("StrAsciiTrans Err1!");
        return nullptr;
    }
    return FinishString(pString, "StrAsciiTrans", 2, 3, CopyBytes, pBytes);
}

int StrObjCmp(const GuiString* pFirst, const GuiString* pSecond)
{
    // A null string and an empty one count as the same empty case.
    const bool firstEmpty = pFirst == nullptr || pFirst->wLength == 0;
    const bool secondEmpty = pSecond == nullptr || pSecond->wLength == 0;
    if (firstEmpty && secondEmpty) {
        return 0;
    }
    if (firstEmpty) {
        // Only the first string empty gives 255, and only the second empty gives 1.
        return 255;
    }
    if (secondEmpty) {
        return 1;
    }
    // Relies on both texts ending with a 0 code. Returns the difference of the first unequal codes
    // (65 against 67 gives -2), or 0 at the shared terminator.
    for (std::size_t i = 0;; ++i) {
        const int a = pFirst->pText[i];
        const int b = pSecond->pText[i];
        if (a != b) {
            return a - b;
        }
        if (a == 0) {
            return 0;
        }
    }
}

GuiString* StrObjCpy(GuiString* pDest, const GuiString* pSrc)
{
    if (pDest == nullptr || pSrc == nullptr) {
        std::puts("StrObjCpy Err0!");
        return nullptr;
    }
    // Both new blocks are allocated before pDest is touched, so any failure leaves it unchanged.
    auto* pWidths = static_cast<uint16_t*>(GuiMemAlloc(WidthTableBytes(pSrc->wLength)));
    if (pWidths == nullptr) {
        std::puts("StrObjCpy Err1!");
        return nullptr;
    }
    auto* pText = static_cast<uint16_t*>(GuiMemAlloc(TextBytes(pSrc->wLength)));
    if (pText == nullptr) {
        GuiMemFree(pWidths);
        std::puts("StrObjCpy Err2!");
        return nullptr;
    }
    // Skipped for an empty source, whose tables may be null.
    if (pSrc->wLength > 0) {
        std::memcpy(pWidths, pSrc->pWidthTable, pSrc->wLength * sizeof(uint16_t));
        std::memcpy(pText, pSrc->pText, pSrc->wLength * sizeof(uint16_t));
    }
    pText[pSrc->wLength] = 0;
    // The copies are taken before pDest's old blocks are freed, so pDest equal to pSrc ends with
    // fresh copies of its own contents.
    GuiMemFree(pDest->pText);
    GuiMemFree(pDest->pWidthTable);
    pDest->pText = pText;
    pDest->pWidthTable = pWidths;
    pDest->wLength = pSrc->wLength;
    pDest->wTotalWidth = pSrc->wTotalWidth;
    pDest->bSize = pSrc->bSize;
    pDest->bWeight = pSrc->bWeight;
    return pDest;
}

GuiString* StrObjCat(GuiString* pDest, const GuiString* pSrc)
{
    if (pDest == nullptr || pSrc == nullptr) {
        std::puts("StrObjCat Err0!");
        return nullptr;
    }
    // An empty source leaves pDest as it is.
    if (pSrc->wLength == 0) {
        return pDest;
    }
    const std::size_t length = static_cast<std::size_t>(pDest->wLength) + pSrc->wLength;
    // 65000 + 600 = 65600 exceeds 0xFFFF, so such a call fails and leaves pDest unchanged.
    if (length > kMaxStringLength) {
        // The length field could not hold the joined text.
        std::puts("StrObjCat Err3!");
        return nullptr;
    }
    auto* pWidths = static_cast<uint16_t*>(GuiMemAlloc(WidthTableBytes(length)));
    if (pWidths == nullptr) {
        std::puts("StrObjCat Err1!");
        return nullptr;
    }
    auto* pText = static_cast<uint16_t*>(GuiMemAlloc(TextBytes(length)));
    if (pText == nullptr) {
        GuiMemFree(pWidths);
        std::puts("StrObjCat Err2!");
        return nullptr;
    }
    const std::size_t dl = pDest->wLength;
    // The destination may be empty with null tables, so its copy is skipped.
    if (dl > 0) {
        std::memcpy(pText, pDest->pText, dl * sizeof(uint16_t));
        std::memcpy(pWidths, pDest->pWidthTable, dl * sizeof(uint16_t));
    }
    std::memcpy(pText + dl, pSrc->pText, pSrc->wLength * sizeof(uint16_t));
    pText[length] = 0;
    // Widths are joined rather than remeasured, and pDest keeps its own size and weight even if
    // pSrc used others.
    std::memcpy(pWidths + dl, pSrc->pWidthTable, pSrc->wLength * sizeof(uint16_t));
    GuiMemFree(pDest->pText);
    GuiMemFree(pDest->pWidthTable);
    pDest->pText = pText;
    pDest->pWidthTable = pWidths;
    pDest->wLength = static_cast<uint16_t>(length);
    // The summed width wraps modulo 65536.
    pDest->wTotalWidth = static_cast<uint16_t>(pDest->wTotalWidth + pSrc->wTotalWidth);
    return pDest;
}
