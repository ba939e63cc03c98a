// Glyph tables, their two file formats and the active table.
#include "gui/guimatrix.h"

#include <endian.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/fileio.h"

namespace {

// Registry of every created glyph table; CreateMatrix refuses a new table while it is full, and
// the delete functions and the name lookup go through it.
GuiNamedQueue matrixQueue{nullptr, 0};
// The table that _MatrixCharExtract and _MatrixCharWidth read; only _MatrixSetActive sets it, and
// DeleteMatrixDirect clears it when that table is freed.
GuiMatrix* _pCurrentMatrix = nullptr;

// Name getter handed to the queue lookup in GetMatrixObject.
const char* MatrixName(const GuiMatrix* p) { return p->pName; }

// Frees both blocks and nulls the pointers, so _MatrixSetActive afterwards sees the table as not
// loaded.
void FreeMatrixBlocks(GuiMatrix* pMatrix)
{
    GuiMemFree(pMatrix->pScratch);
    GuiMemFree(pMatrix->pGlyphTable);
    pMatrix->pScratch = nullptr;
    pMatrix->pGlyphTable = nullptr;
}

// Takes the scratch glyph and the table; prints the loader's message on failure.
bool AllocMatrixBlocks(GuiMatrix* pMatrix, uint64_t tableBytes)
{
    // The scratch block holds one glyph record, so wRecordSize must already be set by FillMatrix.
    pMatrix->pScratch = static_cast<uint8_t*>(GuiMemAlloc(pMatrix->wRecordSize));
    if (pMatrix->pScratch == nullptr) {
        std::puts("_MatrixObjectFill Err2!");
        return false;
    }
    // A table larger than INT32_MAX bytes counts as an allocation failure, because GuiMemAlloc is
    // given an int32_t size.
    pMatrix->pGlyphTable =
        tableBytes > INT32_MAX ? nullptr : static_cast<uint8_t*>(GuiMemAlloc(static_cast<int32_t>(tableBytes)));
    if (pMatrix->pGlyphTable == nullptr) {
        GuiMemFree(pMatrix->pScratch);
        pMatrix->pScratch = nullptr;
        std::puts("_MatrixObjectFill Err3!");
        return false;
    }
    return true;
}

// Prints a glyph file the loader refuses, with what is wrong with it.
int FillFailed(const GuiMatrix* pMatrix, const char* what)
{
    std::printf("_MatrixObjectFill Err4! %s: %s\n", pMatrix->pPath, what);
    return 255;
}

// Fills the table from `offset`. The whole table must be in the file: a glyph
// file cut short is refused, so that no text is drawn from a half-read table.
int LoadGlyphs(GuiMatrix* pMatrix, int fd, uint64_t offset)
{
    // A failed or zero size becomes 0, so any non-empty table is refused. Testing offset >
    // fileSize first keeps fileSize - offset from wrapping. Example: a 24 x 24 cell with 256
    // glyphs needs 76 x 256 = 19456 bytes past the offset.
    const off_t size = plat::file_size(fd);
    const uint64_t fileSize = size > 0 ? static_cast<uint64_t>(size) : 0;
    const uint64_t tableBytes = static_cast<uint64_t>(pMatrix->wRecordSize) * pMatrix->lGlyphCount;
    if (offset > fileSize || fileSize - offset < tableBytes) {
        return FillFailed(pMatrix, "glyphs cut short");
    }
    // Memory is taken only after the size check passes.
    if (!AllocMatrixBlocks(pMatrix, tableBytes)) {
        return 255;
    }
    const auto want = static_cast<std::size_t>(tableBytes);
    // On a short read both blocks are freed, so no half-filled table is kept; CreateMatrix then
    // frees the names and the struct.
    if (plat::read_all_at(fd, pMatrix->pGlyphTable, want, static_cast<off_t>(offset)) != want) {
        FreeMatrixBlocks(pMatrix);
        return FillFailed(pMatrix, "glyphs cannot be read");
    }
    return 0;
}

// The two loaders: a headerless file is read from offset 0, a headered one from its
// glyph start.
int FillMatrix(GuiMatrix* pMatrix, bool headered)
{
    if (pMatrix == nullptr) {
        std::puts("_MatrixObjectFill ERR0!");
        return 255;
    }
    // Each row is padded to whole bytes, then the 4-byte record header is added. A 24 x 24 cell
    // gives 24 x 3 + 4 = 76, and a 12-wide cell uses 2 bytes per row. With cells capped at 32, the
    // largest record is 132 bytes.
    pMatrix->wRecordSize =
        static_cast<uint16_t>(pMatrix->bCellHeight * ((pMatrix->bCellWidth + 7) / 8) + kGlyphHeaderBytes);
    // UniqueFd closes the file on every return path below.
    plat::UniqueFd file = plat::open_file(pMatrix->pPath, O_RDONLY);
    if (!file) {
        std::puts("_MatrixObjectFill Err1!");
        return 255;
    }
    uint64_t offset = 0;
    if (headered) {
        // The header is read from offset 0. Only lGlyphStart is used, converted from
        // little-endian.
        GuiGlyphFileHeader header{};
        if (plat::read_all_at(file.get(), &header, sizeof header, 0) != sizeof header) {
            return FillFailed(pMatrix, "header cut short");
        }
        offset = le32toh(header.lGlyphStart);
    }
    return LoadGlyphs(pMatrix, file.get(), offset);
}

using MatrixLoader = int (*)(GuiMatrix*);

GuiMatrix* CreateMatrix(uint8_t bCellWidth, uint8_t bCellHeight, uint32_t lGlyphCount, const char* pPath,
                        const char* pName, MatrixLoader load, const char* fun)
{
    // The lambda's return type is std::nullptr_t, which converts to the GuiMatrix* return. It
    // prints the caller's name and the error number: 0 queue full, 1 no memory, 2 and 3 cell too
    // large, 4 and 5 string copy, 6 load, 7 append.
    auto fail = [fun](int n) {
        std::printf("%s Err%d!\n", fun, n);
        return nullptr;
    };
    if (QueueIsFull(matrixQueue)) {
        return fail(0);
    }
    auto* pMatrix = static_cast<GuiMatrix*>(GuiMemAlloc(sizeof(GuiMatrix)));
    if (pMatrix == nullptr) {
        return fail(1);
    }
    *pMatrix = GuiMatrix{bCellWidth, bCellHeight, 0, lGlyphCount, nullptr, nullptr, nullptr, nullptr};
    // -1 means success; the else-if chain stops at the first failing step.
    int err = -1;
    if (bCellWidth > kMatrixMaxCell) {
        err = 2;
    } else if (bCellHeight > kMatrixMaxCell) {
        err = 3;
    } else if (pPath != nullptr && (pMatrix->pPath = _usrstrcpy(nullptr, pPath)) == nullptr) {
        err = 4;
    } else if (pName != nullptr && (pMatrix->pName = _usrstrcpy(nullptr, pName)) == nullptr) {
        err = 5;
    } else if (load(pMatrix) != 0) {
        err = 6;
    } else if (!QueueAppend(matrixQueue, pMatrix)) {
        // The cleanup below frees only the names and the struct, so the loaded blocks are freed
        // here. A failing loader has already freed its own blocks.
        FreeMatrixBlocks(pMatrix);
        err = 7;
    }
    // This works because the aggregate initialisation left pName and pPath nullptr when they were
    // not copied.
    if (err >= 0) {
        GuiMemFree(pMatrix->pName);
        GuiMemFree(pMatrix->pPath);
        GuiMemFree(pMatrix);
        return fail(err);
    }
    return pMatrix;
}

}  // namespace

GuiQueueNode* InitializeMatrixQueue() { return QueueInitialize(matrixQueue, "InitializeMatrixQueue"); }

// Each table is deleted through DeleteMatrixDirect, so the active pointer is cleared as well.
int ReleaseMatrixQueue() { return QueueRelease<GuiMatrix>(matrixQueue, DeleteMatrixDirect); }

GuiMatrix* CreateMatrixDirect(uint8_t bCellWidth, uint8_t bCellHeight, uint32_t lGlyphCount, const char* pPath,
                              const char* pName)
{
    return CreateMatrix(bCellWidth, bCellHeight, lGlyphCount, pPath, pName, _MatrixObjectFill, "CreateMatrixDirect");
}

GuiMatrix* CreateMatrixDirectEx(uint8_t bCellWidth, uint8_t bCellHeight, uint32_t lGlyphCount, const char* pPath,
                                const char* pName)
{
    return CreateMatrix(bCellWidth, bCellHeight, lGlyphCount, pPath, pName, _MatrixObjectFillEx,
                        "CreateMatrixDirectEx");
}

// The template's parameters are reloaded from its path, always with the headerless loader.
GuiMatrix* CreateMatrixIndirect(const GuiMatrix* pTemplate)
{
    if (pTemplate == nullptr) {
        return nullptr;
    }
    return CreateMatrixDirect(pTemplate->bCellWidth, pTemplate->bCellHeight, pTemplate->lGlyphCount,
                              pTemplate->pPath, pTemplate->pName);
}

int DeleteMatrixDirect(GuiMatrix* pMatrix)
{
    return QueueDelete(matrixQueue, pMatrix, 1, [](GuiMatrix* p) {
        // The active pointer is cleared before the blocks are freed, so later extraction fails
        // with ERR0 instead of reading freed memory.
        if (_pCurrentMatrix == p) {
            // Never leave a freed table active.
            _pCurrentMatrix = nullptr;
        }
        FreeMatrixBlocks(p);
        GuiMemFree(p->pName);
        GuiMemFree(p->pPath);
    });
}

int DeleteMatrixIndirect(const char* pName)
{
    GuiMatrix* pMatrix = GetMatrixObject(pName);
    // Returns 1 when no table has that name.
    return pMatrix == nullptr ? 1 : DeleteMatrixDirect(pMatrix);
}

GuiMatrix* GetMatrixObject(const char* pName)
{
    return QueueFindByName<GuiMatrix>(matrixQueue, pName, MatrixName);
}

int _MatrixObjectFill(GuiMatrix* pMatrix) { return FillMatrix(pMatrix, false); }

int _MatrixObjectFillEx(GuiMatrix* pMatrix) { return FillMatrix(pMatrix, true); }

int _MatrixSetActive(GuiMatrix* pMatrix)
{
    // Both blocks exist only after a successful load, so only a loaded table can become active.
    if (pMatrix == nullptr || pMatrix->pScratch == nullptr || pMatrix->pGlyphTable == nullptr) {
        std::puts("Matrix not init");
        return 255;
    }
    _pCurrentMatrix = pMatrix;
    return 0;
}

GuiMatrix* _MatrixGetActive() { return _pCurrentMatrix; }

uint8_t* _MatrixCharExtract(uint16_t wCode)
{
    if (_pCurrentMatrix == nullptr) {
        std::puts("_MatrixCharExtract ERR0!");
        return nullptr;
    }
    // Codes below 256 index directly, and higher codes are shifted down by 256. Example: code 300
    // uses slot 44, the same slot as code 44.
    const uint32_t index = wCode < 256 ? wCode : static_cast<uint32_t>(wCode - 256);
    if (index >= _pCurrentMatrix->lGlyphCount) {
        std::puts("_MatrixCharExtract ERR1!");
        return nullptr;
    }
    const std::size_t size = _pCurrentMatrix->wRecordSize;
    // The glyph is copied into the shared scratch block, so the returned pointer is overwritten by
    // the next extraction.
    std::memcpy(_pCurrentMatrix->pScratch, _pCurrentMatrix->pGlyphTable + index * size, size);
    return _pCurrentMatrix->pScratch;
}

int _MatrixCharWidth()
{
    if (_pCurrentMatrix == nullptr) {
        std::puts("_MatrixCharWidth ERR0!");
        return -1;
    }
    // Reads the width byte of the glyph extracted last, not of any given code, so this must follow
    // _MatrixCharExtract.
    return _pCurrentMatrix->pScratch[kGlyphWidthByte];
}
