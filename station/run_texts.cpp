#include "station/run_texts.h"

#include <cstdio>

namespace zel {

const char* phaseText(RunPhase phase)
{
    switch (phase) {
    case RunPhase::Identifying:
        return "identifying";
    case RunPhase::Transferring:
        return "transferring";
    case RunPhase::Restarting:
        return "module restarting";
    case RunPhase::Verifying:
        return "verifying";
    case RunPhase::Succeeded:
        return "done";
    case RunPhase::Failed:
        return "failed";
    }
    return "";
}

std::string rateText(const TransferRate& rate)
{
    char text[64];
    std::snprintf(
        text, sizeof text, "%.0f B/s  %d:%02d left", rate.bytesPerSecond, rate.secondsLeft / 60, rate.secondsLeft % 60);
    return text;
}

std::string loggerText(const RunRecord& record)
{
    if (!record.loggerClass)
        return {};
    return std::to_string(*record.loggerClass) + " V" + record.loggerVersion.value_or("-");
}

} // namespace zel
