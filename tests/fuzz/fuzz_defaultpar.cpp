// The default parameter file: taken whole or not at all.
#include "fuzz_common.h"

#include <cstdlib>

#include "store/crc32.h"
#include "store/dataobtain.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetStoreRoot(fuzz::Root());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Write(kDefaultParFile, data, size);
    ResetParameterState();
    const int ret = ReadDefault();
    if (ret == 0) {
        // Taken: exactly the file, every page whole.
        if (!DefaultParLoaded() || size != sizeof(ParameterPart)) std::abort();
        for (int p = 0; p < kPartPages; ++p)
            if (!PageCrcValid(PageOf(DefaultPar, p))) std::abort();
    } else if (DefaultParLoaded()) {
        std::abort();
    }
    return 0;
}
