// What a piece of code printed on standard output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace testenv {

// Runs `body` with standard output captured and returns what it printed.
template <typename Body>
std::string Printed(Body body)
{
    ::testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace testenv
