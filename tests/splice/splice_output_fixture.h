// Shared set-up of the splice output tests (record, text log, PDF report): the
// parameter tables in RAM where the store's accessors read them, and a record
// file in a directory of its own that stands for the device's root.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "store/appparameter.h"
#include "store/dataobtain.h"
#include "store/paratables.h"

namespace outputtest {

namespace fs = std::filesystem;

// Zeroed RAM tables installed as the table root for the object's lifetime.
class RamTables {
public:
    RamTables()
    {
        const size_t sizes[kOnlineEntries] = {128, 256, 640, 128, 128, 4096, 16384, 2048, 4096};
        for (int i = 0; i < kOnlineEntries; ++i) {
            tables_[i].assign(sizes[i], 0);
            OnlineModule[i] = tables_[i].data();
        }
        _pOnlineModule = OnlineModule;
    }
    ~RamTables()
    {
        _pOnlineModule = nullptr;
        for (auto& entry : OnlineModule) entry = nullptr;
    }
    RamTables(const RamTables&) = delete;
    RamTables& operator=(const RamTables&) = delete;

    template <typename T>
    T& At(OnlineEntry entry)
    {
        return *reinterpret_cast<T*>(OnlineModule[entry]);
    }
    UserInfo& User() { return At<UserInfo>(kOnlineUserInfo); }
    TABLEFACTORYSYS& Factory() { return At<TABLEFACTORYSYS>(kOnlineFactory); }
    APPTABLE_OPTION& Option() { return At<APPTABLE_OPTION>(kOnlineOption); }
    MachinePar& Machine() { return At<MachinePar>(kOnlineMachine); }

private:
    std::vector<uint8_t> tables_[kOnlineEntries];
};

// A fresh device root with an empty record file; removed afterwards.
class RecordRoot {
public:
    explicit RecordRoot(const std::string& tag)
        : root_(fs::temp_directory_path() / ("spliceout." + std::to_string(::getpid()) + "." + tag))
    {
        fs::remove_all(root_);
        fs::create_directories(root_ / "mnt/usr/record/image");
        SetStoreRoot(root_.string());
        InitializeRecord();
    }
    ~RecordRoot()
    {
        SetRecordWriteBudget(-1);
        SetStoreRoot("");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    RecordRoot(const RecordRoot&) = delete;
    RecordRoot& operator=(const RecordRoot&) = delete;

    const fs::path& root() const { return root_; }
    // The host path of a device path.
    fs::path Path(const std::string& device) const { return root_ / device.substr(1); }

private:
    fs::path root_;
};

inline uint32_t RecordCount()
{
    uint32_t count = 0;
    GetCount_Record(&count);
    return count;
}

// The output of a command.
inline std::string CommandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
    return out;
}

}  // namespace outputtest
