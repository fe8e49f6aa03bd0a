/*
 * Turns a settings text into two flags and checks the purpose of a run against them.
 * readUpdateRules loads the file and passes its text to parseUpdateRules, which goes through it
 * line by line and reports what it does not know through the warn callback. missingForUpdate then
 * takes the finished rules and returns the text for the first one that is not met. No state is
 * kept between calls, so changed settings count once they are read again.
 */
#include "station/update_rules.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zel {
namespace {

// The result is a view into text and must not outlive it. For "  a \r" first and last are both 2,
// so one character is kept.
std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool given(const std::optional<std::string>& value)
{
    return value && !trimmed(*value).empty();
}

// "require   operator" is "require operator": the words count, not the blanks.
std::string words(std::string_view line)
{
    // Extraction splits at any white space, so the '\r' of a CRLF line drops out here too.
    std::istringstream in{std::string(line)};
    std::string word;
    std::string joined;
    while (in >> word) {
        if (!joined.empty())
            joined += ' ';
        joined += word;
    }
    return joined;
}

} // namespace

UpdateRules parseUpdateRules(std::string_view text, const std::string& source, const RulesWarn& warn)
{
    UpdateRules rules;
    std::size_t number = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // Without a final newline end is npos, and end + 1 would wrap to 0 and read the same line
        // forever; the empty view ends the loop instead.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before blank lines and comments are skipped, so a warning gives the line's place
        // in the file.
        ++number;
        const std::string setting = words(line);
        // The test for empty comes first because front() needs a character. A '#' opens a comment
        // only at the start of a line: "require reason # why" is warned about.
        if (setting.empty() || setting.front() == '#')
            continue;
        if (setting == "require operator")
            rules.operatorRequired = true;
        else if (setting == "require reason")
            rules.reasonRequired = true;
        else if (warn) {
            std::string warning = source;
            warning += ", line ";
            warning += std::to_string(number);
            warning += ": \"";
            warning += trimmed(line);
            warning += "\" is no setting of this program and is ignored";
            warn(warning);
        }
    }
    return rules;
}

UpdateRules readUpdateRules(const std::filesystem::path& path, const RulesWarn& warn)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return {};
    std::ifstream in(path);
    std::ostringstream text;
    if (in)
        text << in.rdbuf();
    if (!in && !in.eof()) {
        if (warn) {
            std::string warning = path.string();
            warning += ": the update settings cannot be read (";
            warning += std::strerror(errno);
            warning += "); nothing is required";
            warn(warning);
        }
        return {};
    }
    return parseUpdateRules(text.str(), path.string(), warn);
}

// With both missing, only the operator is named; the reason is asked for at the next attempt.
std::optional<std::string> missingForUpdate(const UpdateRules& rules, const RunPurpose& purpose, PurposeInput input)
{
    const bool window = input == PurposeInput::Window;
    if (rules.operatorRequired && !given(purpose.operatorName))
        return window ? "No update starts without the operator's name: enter it (Operator) and start again."
                      : "no update starts without the operator's name: pass --operator NAME";
    if (rules.reasonRequired && !given(purpose.reason))
        return window ? "No update starts without a reason for it: enter it (Reason) and start again."
                      : "no update starts without a reason for it: pass --reason TEXT";
    return std::nullopt;
}

} // namespace zel
