#pragma once
// What the bench's settings require before an update starts: the operator's
// name, the reason for the update, or both, so that every record names who
// ran it and why. The settings are lines of a file the bench's administrator
// keeps (kUpdateRulesPath):
//
//   # a comment
//   require operator
//   require reason
//
// Blank lines and comments say nothing; any other line is one warning that
// names it, and is ignored. Without the file nothing is required.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "history/run_account.h"

namespace zel {

inline constexpr const char* kUpdateRulesPath = "/etc/zel-update/update.conf";

struct UpdateRules {
    bool operatorRequired = false;
    bool reasonRequired = false;

    bool operator==(const UpdateRules&) const = default;
};

using RulesWarn = std::function<void(const std::string& warning)>;

// The rules of the settings' text; `source` names it in the warnings.
UpdateRules parseUpdateRules(std::string_view text, const std::string& source, const RulesWarn& warn);
// The rules of the file at `path`; none required where there is no file. A
// file that is there but cannot be read is one warning.
UpdateRules readUpdateRules(const std::filesystem::path& path, const RulesWarn& warn);

// Where the technician gives what the rules require.
enum class PurposeInput {
    Window, // the Operator and Reason fields
    CommandLine, // --operator NAME, --reason TEXT
};

// Why no update starts with `purpose` under `rules`, in words that say where
// to give what is missing; none: an update may start. A name or reason of
// blanks alone is none.
std::optional<std::string> missingForUpdate(
    const UpdateRules& rules, const RunPurpose& purpose, PurposeInput input = PurposeInput::Window);

} // namespace zel
