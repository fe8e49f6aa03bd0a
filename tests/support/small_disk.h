#pragma once
// A small disk of a test's own, to fill up without filling the machine's: a
// tmpfs mounted in a mount namespace of the calling thread's own, so no
// other program sees it (threads the caller starts afterwards do). Mounting
// needs root (the tests run as root in CI); where it is not allowed, whyNot()
// says so, for a test to skip with.

#include <filesystem>
#include <optional>
#include <string>

namespace zel::test {

class SmallDisk {
public:
    // Mounts a tmpfs with mount's `options` (its size, the files it may hold)
    // at `where`, which is made.
    explicit SmallDisk(std::filesystem::path where, const char* options = "size=512k");
    // Unmounts it and removes `where`.
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Why there is no disk; none once it is mounted.
    const std::optional<std::string>& whyNot() const { return whyNot_; }
    const std::filesystem::path& where() const { return where_; }

    // Writes a file until the disk is full.
    void fill() const;

private:
    std::filesystem::path where_;
    std::optional<std::string> whyNot_;
};

} // namespace zel::test
