// BMP pictures as the toolkit loads them, in both depths.
#include "fuzz_common.h"

#include "gui/guibase.h"
#include "gui/guiimage.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitializeRootList();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::PathOf("/bitmap/fuzz.bmp");
    fuzz::Write("/bitmap/fuzz.bmp", data, size);
    for (uint8_t depth : {uint8_t(8), uint8_t(24)}) {
        GuiImage* image = CreateImageDirect(1, depth, 0, 800, 480, 0, 0, 0, path.c_str());
        if (image == nullptr) continue;
        if (_ImageEventLoad(image) == 0 && image->pPixels != nullptr) {
            // Every pixel the load claims is there must be readable.
            volatile uint8_t sum = 0;
            const size_t n = static_cast<size_t>(image->wWidth) * image->wHeight * (depth / 8);
            for (size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + image->pPixels[i]);
        }
        DeleteImageDirect(image);
    }
    return 0;
}
