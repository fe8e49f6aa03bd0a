/*
 * Lets googletest print a RunRecord in a failed comparison as one line of name=value pairs;
 * PrintTo is found by argument-dependent lookup, so it has to stay in the record's own namespace.
 */
#pragma once
// Readable run records in test failure messages.

#include <optional>
#include <ostream>

#include "history/run_record.h"

namespace zel {

namespace record_print {

template <typename T> void field(std::ostream& os, const char* name, const std::optional<T>& value)
{
    os << " " << name << "=";
    // Tests for presence, not for the value: a result code of 0 prints as "code=0" and an empty
    // text as "text=", both distinct from null.
    if (value)
        os << *value;
    else
        os << "null";
}

inline void field(std::ostream& os, const char* name, const std::optional<std::uint16_t>& value)
{
    // As optional<unsigned> the value matches the template exactly, so this call goes there and
    // not back into this overload; 26153 prints as 26153, an empty one as null.
    field(os, name, value ? std::optional<unsigned>(*value) : std::nullopt);
}

} // namespace record_print

inline void PrintTo(const RunRecord& r, std::ostream* os)
{
    using record_print::field;
    field(*os, "id", r.id);
    *os << " start=" << r.startTime;
    // Null here and in the code below marks a record whose run has not ended yet.
    field(*os, "end", r.endTime);
    *os << " port=" << r.port << " adapter=" << r.adapter.serial << "/" << r.adapter.vendorId << ":"
        << r.adapter.productId;
    field(*os, "loggerClass", r.loggerClass);
    field(*os, "loggerVersion", r.loggerVersion);
    field(*os, "moduleClass", r.moduleClass);
    field(*os, "moduleVersion", r.moduleVersion);
    field(*os, "platform", r.modulePlatform);
    field(*os, "print", r.modulePrint);
    field(*os, "imageClass", r.imageClass);
    field(*os, "imageVersion", r.imageVersion);
    field(*os, "imageDate", r.imageDate);
    field(*os, "sha256", r.imageSha256);
    field(*os, "classAfter", r.moduleClassAfter);
    field(*os, "versionAfter", r.moduleVersionAfter);
    *os << " outcome=" << static_cast<int>(r.outcome);
    field(*os, "code", r.resultCode);
    field(*os, "text", r.resultText);
    field(*os, "reason", r.resultReason);
    *os << " repeats=" << r.repeats;
    field(*os, "bytes", r.bytesSent);
    field(*os, "seconds", r.transferSeconds);
}

} // namespace zel
