#pragma once
// The folders of the bench's own files (the history, the bench's key): made
// where they are missing with mode 0700, so that no other user can put a file
// of their own in their place.

#include <filesystem>
#include <optional>
#include <string>

namespace zel {

// Makes every missing folder of `folder` with mode 0700; the reason in words
// ("folder /home/x/.local: Permission denied") when one cannot be made.
std::optional<std::string> makePrivateFolders(const std::filesystem::path& folder);

} // namespace zel
