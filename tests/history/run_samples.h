#pragma once
// Update records of a run as the tests store, list and show them.

#include <string>

#include "history/run_record.h"

namespace zel::test {

// A run as begin() stores it: what is known when it starts.
inline RunRecord started(const std::string& port, const std::string& startTime)
{
    RunRecord r;
    r.startTime = startTime;
    r.port = port;
    r.adapter = {"FT5XK3QZ", "0403", "6001"};
    return r;
}

// The same run once it ended, with every field set.
inline RunRecord finished(RunRecord r)
{
    r.endTime = "2024-03-01T10:02:03.456Z";
    r.loggerClass = 26145;
    r.loggerVersion = "2.03";
    r.moduleClass = 26153;
    r.moduleVersion = "1.05";
    r.modulePlatform = 7;
    r.modulePrint = 3;
    r.imageClass = 26153;
    r.imageVersion = "1.10";
    r.imageDate = "14.03.2024 09:30:00";
    r.imageSha256 = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    r.moduleClassAfter = 26153;
    r.moduleVersionAfter = "1.10";
    r.outcome = RunOutcome::Failed;
    r.resultCode = 45;
    r.resultText = "Update was not successfull!";
    r.resultReason = "The module still runs 1.05.";
    r.repeats = 2;
    r.bytesSent = 505050;
    r.transferSeconds = 21.2;
    return r;
}

} // namespace zel::test
