// Language files: the switch that checks and loads the four copies, and the
// numbered texts read from them.
#include "fuzz_common.h"

#include "core/apptext.h"
#include "gui/guibase.h"
#include "gui/guimatrix.h"
#include "gui/guistring.h"
#include "store/dataobtain.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitializeRootList();
    InitializeMatrixQueue();
    SetStoreRoot(fuzz::Root());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const char* copy : {"15/normal", "15/bold", "19/normal", "19/bold"})
        fuzz::Write(std::string("/mnt/font/") + copy + "/English.fnt", data, size);
    SyncLanguageChange(kLanguageEnglish);
    for (int32_t number : {0, 1, 2, 19, 242, 901, 100000}) {
        for (uint8_t size15 : {uint8_t(15), uint8_t(19)}) {
            if (GuiString* text = GetTextResource(number, size15, 1, kLanguageEnglish)) DeleteStringDirect(text);
        }
    }
    return 0;
}
