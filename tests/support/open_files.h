#pragma once
// Counts this process's open file descriptors, to show that a job leaves none behind.

#include <filesystem>

namespace zel::test {

inline int openDescriptorCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace zel::test
