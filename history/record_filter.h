#pragma once
// Which update records a listing shows: those of one port, one USB adapter
// (a logger, by its adapter's serial number), one bench, started at or
// after a time, or started before a time; a filter that is not given lets
// every record through. The
// local history and the records server test the same columns, each value
// a query parameter. A port is named as everywhere (link/resolved_port.h):
// a record of the port under any of its names passes (portSpellings).

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zel {

// The spellings of one port that records may hold: records keep a port as
// the technician named it, and one port has several names ("ttyUSB0" and
// "/dev/ttyUSB0"; "bench/good1", "./bench/good1" and its absolute path in the
// folder the program runs in). Links stay links: a by-id name is the
// adapter's, wherever its tty is. At most kPortSpellings, the name as given
// first; none for an empty name.
inline constexpr std::size_t kPortSpellings = 4;
std::vector<std::string> portSpellings(const std::string& portName);

struct RecordFilter {
    std::optional<std::string> port = {}; // as the technician names it
    std::optional<std::string> adapter = {}; // the adapter's serial number
    std::optional<std::string> bench = {};
    std::optional<std::string> since = {}; // UTC as records write it: "2026-12-01T00:00:00.000Z"
    std::optional<std::string> until = {}; // the same; a record started then is not let through
};

// One test of a filter: the record's column and how it meets the value.
struct FilterTest {
    const char* column;
    const char* comparison; // "=", ">=" or "<"
    // The value has several spellings and a record may hold any of them (a
    // port, portSpellings).
    bool spelledAnyway = false;
};

inline constexpr std::size_t kFilterTests = 5;
inline constexpr std::size_t kFilterParameters = kFilterTests - 1 + kPortSpellings;

// The filter's tests, in the order of their query parameters.
const std::array<FilterTest, kFilterTests>& filterTests();

// The filter's query parameters in the same order, kPortSpellings for the
// port (none where it has fewer); none where a filter is not given.
std::array<std::optional<std::string>, kFilterParameters> filterValues(const RecordFilter& filter);

// A query's parameter `number` as SQL writes it after `mark`: "?3", "$3".
std::string queryParameter(const char* mark, int number);

// The filter's SQL: " WHERE (?1 IS NULL OR port = ?1 OR port = ?2 ...) AND ...",
// each query parameter written by `parameter` from its number (from 1) and
// its test, each test's column by `column`.
std::string filterCondition(const std::function<std::string(int number, const FilterTest& test)>& parameter,
    const std::function<std::string(const FilterTest& test)>& column);

} // namespace zel
