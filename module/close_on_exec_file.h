#pragma once
// A file this program writes for a child it starts (the DFU tool and the
// image package it reads), opened close-on-exec. Several jobs of one program
// start their tools at the same time; a descriptor without the flag would go
// to every tool started while it is open and stay there: a tool file that
// another process holds open for writing cannot be run ("Text file busy"),
// and one job's files would be handed to another job's tool. (A tool being
// started holds the copy only until it runs its program;
// module/console_runner.h: toolStartLock keeps that moment apart.)

#include <sys/types.h>

#include <cstddef>
#include <filesystem>

namespace zel {

class CloseOnExecFile {
public:
    // Creates or empties `path` for writing, with the permissions `mode` for
    // a file it creates; error() tells whether that worked.
    CloseOnExecFile(const std::filesystem::path& path, mode_t mode);
    ~CloseOnExecFile();
    CloseOnExecFile(const CloseOnExecFile&) = delete;
    CloseOnExecFile& operator=(const CloseOnExecFile&) = delete;

    // All `count` bytes, or false with error() set.
    bool write(const void* data, std::size_t count);
    // False with error() set when the file was not written whole.
    bool close();
    // The errno of the first call that failed; 0 while none did.
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

} // namespace zel
