#include "module/close_on_exec_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zel {

CloseOnExecFile::CloseOnExecFile(const std::filesystem::path& path, mode_t mode)
    : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode))
    , error_(fd_ < 0 ? errno : 0)
{
}

CloseOnExecFile::~CloseOnExecFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool CloseOnExecFile::write(const void* data, std::size_t count)
{
    const auto* bytes = static_cast<const char*>(data);
    while (error_ == 0 && count > 0) {
        const ssize_t n = ::write(fd_, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            break;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return error_ == 0;
}

bool CloseOnExecFile::close()
{
    if (fd_ >= 0 && ::close(fd_) != 0 && error_ == 0)
        error_ = errno;
    fd_ = -1;
    return error_ == 0;
}

} // namespace zel
