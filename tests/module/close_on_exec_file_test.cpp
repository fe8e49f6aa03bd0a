// The files written for the DFU tool: no child started while one is open
// holds it, so that a tool another job starts meanwhile can neither keep this
// job's tool from running ("Text file busy") nor read its files.

#include "module/close_on_exec_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern char** environ;

namespace zel {
namespace {

namespace fs = std::filesystem;

class FileForATool : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(folder); }

    const fs::path folder = fs::temp_directory_path() / ("zel-tool-file-" + std::to_string(::getpid()));
    const fs::path file = folder / "zel_ble_dfu.exe";
};

// Whether process `pid` has `file` open, as its descriptor links show.
bool holds(pid_t pid, const fs::path& file)
{
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code linkError;
        if (fs::read_symlink(fd.path(), linkError) == fs::canonical(file) && !linkError)
            return true;
    }
    return false;
}

TEST_F(FileForATool, AChildStartedWhileItIsWrittenDoesNotHoldIt)
{
    CloseOnExecFile out(file, S_IRWXU);
    ASSERT_EQ(out.error(), 0);
    ASSERT_TRUE(out.write("#!/bin/sh\n", 10));
    pid_t child = -1;
    char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("5"), nullptr};
    ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    // Its program runs once its name shows: the descriptors it kept are in place.
    for (int wait = 0; wait < 500; ++wait) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "sleep")
            break;
        usleep(1000);
    }
    EXPECT_TRUE(holds(::getpid(), file)) << "the check looks where it should";
    EXPECT_FALSE(holds(child, file));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(out.close());
    std::ifstream written(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "#!/bin/sh\n");
}

TEST_F(FileForATool, AFileThatCannotBeWrittenSaysWhy)
{
    CloseOnExecFile out(folder / "missing" / "zel_data.zip", S_IRUSR | S_IWUSR);
    EXPECT_EQ(out.error(), ENOENT);
    EXPECT_FALSE(out.write("x", 1));
    EXPECT_FALSE(out.close());
    EXPECT_EQ(out.error(), ENOENT);
}

} // namespace
} // namespace zel
