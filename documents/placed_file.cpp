/*
 * Writes bytes to a hidden file in the target's directory and then gives it the target's name, so
 * that the name never stands for a half-written file. Failures are thrown as PlacingError, whose
 * flag is true only where the target exists already.
 */
#include "documents/placed_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zel::documents {
namespace {

namespace fs = std::filesystem;

PlacingError unwritten(const fs::path& target, int error)
{
    return PlacingError(target.string() + " cannot be written: " + std::strerror(error), false);
}

// Writes `bytes` to a new file beside `target`; its path.
fs::path writtenBeside(const fs::path& target, const std::string& bytes)
{
    std::string hidden = ".";
    // For december.pdf this makes ".december.pdf.XXXXXX"; mkstemp replaces the X's in place.
    // Staying in the same directory matters, as rename and link do not cross file systems.
    hidden.append(target.filename().string()).append(".XXXXXX");
    std::string name = (target.parent_path() / hidden).string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw unwritten(target, errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            // A write of nothing sets no errno, so EIO stands in.
            const int error = wrote < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(name.c_str());
            throw unwritten(target, error);
        }
        done += static_cast<std::size_t>(wrote);
    }
    // A file of its own mode, as any the user makes: mkstemp's is private.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0 || ::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(name.c_str());
        throw unwritten(target, error);
    }
    return name;
}

} // namespace

void placeFile(const fs::path& target, const std::string& bytes, Placing how)
{
    const fs::path written = writtenBeside(target, bytes);
    const bool replace = how == Placing::Replace;
    // rename replaces an existing target in one step; link fails with EEXIST instead.
    const int placed = replace ? ::rename(written.c_str(), target.c_str()) : ::link(written.c_str(), target.c_str());
    const int error = errno;
    // After a link the file has two names, so the hidden one goes on success too.
    if (!replace || placed != 0)
        ::unlink(written.c_str());
    if (placed == 0)
        return;
    if (error == EEXIST)
        throw PlacingError(target.string() + " exists already", true);
    throw unwritten(target, error);
}

} // namespace zel::documents
