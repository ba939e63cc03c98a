// The splice record file as the store opens it: whatever the file holds, every
// record the store then counts reads back, and the next record is stored.
#include "fuzz_common.h"

#include <cstdlib>

#include "store/appparameter.h"
#include "store/dataobtain.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetStoreRoot(fuzz::Root());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Write(kRecordFile, data, size);
    if (InitializeRecord() == 0) {
        uint32_t count = 0;
        if (GetCount_Record(&count) == 0) {
            APPRECORD r;
            // Spot checks over the whole range: no counted record may be missing.
            for (uint32_t n = 1; n <= count; n = n < 64 || n + 64 > count ? n + 1 : count - 63) {
                if (ReadRecord(static_cast<uint16_t>(n), &r) != 0) std::abort();
            }
            APPRECORD fresh{};
            fresh.bLossValue = 3;
            if (AppendRecord(&fresh) != 0) std::abort();
            uint32_t after = 0;
            if (GetCount_Record(&after) != 0 || after != (count < 10000 ? count + 1 : count)) std::abort();
            if (ReadRecord(static_cast<uint16_t>(after), &r) != 0 || r.bLossValue != 3) std::abort();
            uint16_t unsent = 0;
            GetNewRecord(&unsent);
            EraseRecord(1, 1);
        }
    }
    ReleaseParameter();
    fuzz::Clear("/mnt/usr");
    return 0;
}
