#include "tests/support/small_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zel::test {

SmallDisk::SmallDisk(std::filesystem::path where, const char* options)
    : where_(std::move(where))
{
    std::filesystem::create_directories(where_);
    // Private from "/" down: the mount does not travel back to the machine's namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", where_.c_str(), "tmpfs", 0, options) != 0)
        whyNot_ = std::string("no tmpfs of the test's own (root and mount are needed): ") + std::strerror(errno);
}

SmallDisk::~SmallDisk()
{
    if (!whyNot_)
        ::umount2(where_.c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::remove_all(where_, ignored);
}

void SmallDisk::fill() const
{
    const int fd = ::open((where_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::vector<char> block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) { }
    // What is left is less than a block: a byte at a time.
    while (::write(fd, "x", 1) > 0) { }
    ::close(fd);
}

} // namespace zel::test
