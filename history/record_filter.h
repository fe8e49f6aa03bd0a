#pragma once
// Which update records a listing shows: those of one port, one USB adapter
// (a logger, by its adapter's serial number), one bench, or started at or
// after a time; a filter that is not given lets every record through. The
// local history and the records server test the same columns, each value
// a query parameter. A port is named as everywhere (link/serial_port.h) and
// compared as records keep it (recordedPort).

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace zel {

// A port as records keep it: the absolute path of the device its name opens
// ("ttyUSB0" and "/dev/ttyUSB0" are "/dev/ttyUSB0"; "bench/good1" is the
// path in the folder the program runs in), so that however a technician
// names a port, its runs and a listing of them meet. Links stay links: a
// by-id name is the adapter's, wherever its tty is. Empty stays empty.
std::string recordedPort(const std::string& portName);

struct RecordFilter {
    std::optional<std::string> port = {}; // as the technician names it
    std::optional<std::string> adapter = {}; // the adapter's serial number
    std::optional<std::string> bench = {};
    std::optional<std::string> since = {}; // UTC as records write it: "2026-12-01T00:00:00.000Z"
};

// One test of a filter: the record's column and how it meets the value.
struct FilterTest {
    const char* column;
    const char* comparison; // "=" or ">="
    // The value comes in two forms and a record may hold either: a port as
    // the technician named it, as records of older programs keep it, and as
    // records keep it now (recordedPort).
    bool twoForms = false;
};

inline constexpr std::size_t kFilterTests = 4;
inline constexpr std::size_t kFilterParameters = kFilterTests + 1; // the port's two forms

// The filter's tests, in the order of their query parameters.
const std::array<FilterTest, kFilterTests>& filterTests();

// The filter's query parameters in the same order, two for a test of two
// forms; none where a filter is not given.
std::array<std::optional<std::string>, kFilterParameters> filterValues(const RecordFilter& filter);

// The filter's SQL: " WHERE (?1 IS NULL OR port = ?1 OR port = ?2) AND ...",
// each query parameter written by `parameter` from its number (from 1) and
// its test, each test's column by `column`.
std::string filterCondition(const std::function<std::string(int number, const FilterTest& test)>& parameter,
    const std::function<std::string(const FilterTest& test)>& column);

} // namespace zel
