// A new history is built under a temporary name beside its place
// (history/history_file.h). While a descriptor of that temporary file is
// open, another run of the same program may start a child process (the DFU
// tool): every such descriptor must be closed on exec, or the child inherits
// it. This program sees each descriptor as it is closed: its own close()
// stands before the C library's, for the history's code and for SQLite's.

#include "history/history_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace {

std::atomic<int> temporaryDescriptors{0};
std::atomic<int> inheritable{0};

// A descriptor of a history being built: its file's name holds ".new-".
bool isTemporaryHistory(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target);
    return length > 0
        && std::string_view(target, static_cast<std::size_t>(length)).find(".new-") != std::string_view::npos;
}

} // namespace

extern "C" int close(int fd)
{
    if (isTemporaryHistory(fd)) {
        ++temporaryDescriptors;
        if ((::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0)
            ++inheritable;
    }
    return static_cast<int>(::syscall(SYS_close, fd));
}

namespace zel {
namespace {

namespace fs = std::filesystem;

TEST(HistoryFile, NoDescriptorOfAHistoryBeingBuiltIsInherited)
{
    const fs::path folder = fs::temp_directory_path() / ("zel-history-cloexec-" + std::to_string(::getpid()));
    const fs::path path = folder / "history.db";
    {
        const OpenedHistory opened = openHistory(path, std::chrono::milliseconds(1000), HistoryAccess::Write);
        ASSERT_TRUE(std::holds_alternative<std::optional<Connection>>(opened));
        EXPECT_TRUE(std::get<std::optional<Connection>>(opened).has_value());
    }
    EXPECT_TRUE(fs::is_regular_file(path));
    fs::remove_all(folder);
    EXPECT_GT(temporaryDescriptors, 0) << "no descriptor of the temporary file was seen";
    EXPECT_EQ(inheritable, 0);
}

} // namespace
} // namespace zel
