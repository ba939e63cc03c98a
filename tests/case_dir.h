// The scratch directory of the running test case: under the system's temporary
// directory, named by `prefix`, the process and the case.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace testenv {

inline std::filesystem::path CaseDir(const std::string& prefix)
{
    // A parameterised case's name holds a '/', which would leave a parent directory
    // behind when the case's own is removed.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return std::filesystem::temp_directory_path() / (prefix + "." + std::to_string(::getpid()) + "." + name);
}

}  // namespace testenv
