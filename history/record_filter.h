#pragma once
// Which update records a listing shows: those of one port, one USB adapter
// (a logger, by its adapter's serial number), one bench, or started at or
// after a time; a filter that is not given lets every record through. The
// local history and the records server test the same columns, each value
// a query parameter.

#include <array>
#include <optional>
#include <string>

namespace zel {

struct RecordFilter {
    std::optional<std::string> port = {};
    std::optional<std::string> adapter = {}; // the adapter's serial number
    std::optional<std::string> bench = {};
    std::optional<std::string> since = {}; // UTC as records write it: "2026-12-01T00:00:00.000Z"
};

// One test of a filter: the record's column and how it meets the value.
struct FilterTest {
    const char* column;
    const char* comparison; // "=" or ">="
};

inline constexpr std::size_t kFilterTests = 4;

// The filter's tests, in the order of their query parameters.
const std::array<FilterTest, kFilterTests>& filterTests();

// The filter's values in the same order; none where a filter is not given.
std::array<std::optional<std::string>, kFilterTests> filterValues(const RecordFilter& filter);

} // namespace zel
