/*
 * Words a record for people from the fields it has; a missing field leads to the next choice or an
 * empty text.
 */
#include "history/record_texts.h"

#include <algorithm>
#include <cctype>

namespace zel {

std::string moduleAfterText(const RunRecord& record)
{
    if (record.moduleVersionAfter)
        return *record.moduleVersionAfter;
    // bytesSent starts at 0 when the image is named, so a run that failed before any byte was
    // counted is not called incomplete.
    if (record.outcome == RunOutcome::Failed && record.bytesSent.value_or(0) > 0)
        return record.imageVersion.value_or("?") + kIncompleteMark;
    // RunRecorder sets transferSeconds when an image is chosen for sending; success without it
    // means nothing was programmed.
    if (record.outcome == RunOutcome::Succeeded && !record.transferSeconds && record.moduleVersion)
        return *record.moduleVersion + kKeptMark;
    return {};
}

std::string recordName(const RunRecord& record)
{
    constexpr std::size_t kShortName = 8;
    const std::string& uuid = record.uuid;
    if (uuid.empty())
        return record.id ? std::to_string(*record.id) : std::string();
    // isxdigit is only defined for unsigned char values, hence the lambda's parameter type.
    const bool hex = uuid.size() >= kShortName
        && std::all_of(uuid.begin(), uuid.begin() + kShortName, [](unsigned char c) { return std::isxdigit(c); });
    return hex ? uuid.substr(0, kShortName) : uuid;
}

std::string reasonAndResult(const std::string& reason, const std::string& resultText)
{
    if (reason.empty())
        return resultText;
    if (resultText.empty())
        return reason;
    std::string text = reason;
    text.append(" \u2014 ").append(resultText);
    return text;
}

} // namespace zel
