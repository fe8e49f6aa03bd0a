#pragma once
// An update history on a disk that is full (tests/support/small_disk.h): it
// holds one record, and the next one cannot be written.

#include <filesystem>

#include <gtest/gtest.h>

#include "history/update_history.h"
#include "tests/history/run_samples.h"
#include "tests/support/small_disk.h"

namespace zel::test {

// The history's path on `disk`, once it holds one record and the disk is full.
inline std::filesystem::path fullHistory(const SmallDisk& disk)
{
    const std::filesystem::path path = disk.where() / "history.db";
    const auto stored = UpdateHistory(path).complete(finished(started("/dev/ttyUSB0", "2026-12-16T08:00:00.000Z")));
    EXPECT_TRUE(stored) << stored.error().warning;
    disk.fill();
    return path;
}

} // namespace zel::test
