// Glyph files: the headerless ASCII tables and the glyph area of a language file.
#include "fuzz_common.h"

#include "gui/guibase.h"
#include "gui/guimatrix.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitializeRootList();
    InitializeMatrixQueue();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::PathOf("/font/fuzz.fnt");
    fuzz::Write("/font/fuzz.fnt", data, size);
    GuiMatrix* plain = CreateMatrixDirect(24, 24, 256, path.c_str(), "_FUZZ_PLAIN");
    // The glyph count of a headered file comes from its header, as the language switch takes it.
    uint32_t count = 0;
    if (size >= 20) {
        uint32_t end, start;
        __builtin_memcpy(&end, data + 8, 4);
        __builtin_memcpy(&start, data + 16, 4);
        count = end >= start ? (end - start) / kGlyphRecordBytes : 0;
    }
    GuiMatrix* headered = CreateMatrixDirectEx(24, 24, count, path.c_str(), "_FUZZ_LANG");
    for (GuiMatrix* table : {plain, headered}) {
        if (table == nullptr) continue;
        _MatrixSetActive(table);
        for (uint16_t code : {uint16_t(0), uint16_t(65), uint16_t(255), uint16_t(256), uint16_t(300)}) {
            _MatrixCharExtract(code);
            _MatrixCharWidth();
        }
        DeleteMatrixDirect(table);
    }
    return 0;
}
