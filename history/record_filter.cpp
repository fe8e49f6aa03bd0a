/*
 * Writes the WHERE clause of a record query and the values bound to its parameters. filterTests
 * sets the order for both: filterCondition numbers the parameters as it walks the tests, and
 * filterValues fills its array by position. A test added or moved in the table must be matched in
 * filterValues, or a value is compared with the wrong column.
 */
#include "history/record_filter.h"

#include <algorithm>
#include <filesystem>

#include "link/resolved_port.h"

namespace zel {

std::vector<std::string> portSpellings(const std::string& portName)
{
    namespace fs = std::filesystem;
    std::vector<std::string> spellings;
    // Drops empty and repeated spellings, keeping the first, so the name as given stays in front.
    const auto add = [&spellings](const std::string& spelling) {
        if (!spelling.empty() && std::find(spellings.begin(), spellings.end(), spelling) == spellings.end())
            spellings.push_back(spelling);
    };
    add(portName);
    if (portName.empty())
        return spellings;
    // Where pathOf gives "/dev/ttyUSB0" and the working folder is "/tmp", the spellings are
    // "ttyUSB0", "/dev/ttyUSB0" and "../dev/ttyUSB0", besides the name as given.
    const fs::path path = fs::path(pathOf(portName)).lexically_normal();
    if (path.parent_path() == "/dev")
        add(path.filename().string()); // "ttyUSB0" beside "/dev/ttyUSB0"
    std::error_code noFolder; // without a working folder, the path as it stands
    const fs::path absolute = fs::absolute(path, noFolder).lexically_normal();
    add(noFolder ? path.string() : absolute.string());
    add(noFolder ? path.string() : absolute.lexically_proximate(fs::current_path(noFolder)).string());
    return spellings;
}

const std::array<FilterTest, kFilterTests>& filterTests()
{
    static constexpr std::array<FilterTest, kFilterTests> tests{
        {{"port", "=", true}, {"adapter_serial", "="}, {"bench", "="}, {"start_time", ">="}, {"start_time", "<"}}};
    return tests;
}

std::array<std::optional<std::string>, kFilterParameters> filterValues(const RecordFilter& filter)
{
    std::array<std::optional<std::string>, kFilterParameters> values;
    const auto spellings = filter.port ? portSpellings(*filter.port) : std::vector<std::string>{};
    // At most four spellings come back, as many as the port has places. Places left over stay
    // NULL, and "port = NULL" matches no record. An empty port name fills none, so it lets every
    // record through.
    std::copy(spellings.begin(), spellings.end(), values.begin());
    values[kPortSpellings] = filter.adapter;
    values[kPortSpellings + 1] = filter.bench;
    values[kPortSpellings + 2] = filter.since;
    values[kPortSpellings + 3] = filter.until;
    return values;
}

// Built by appending: GCC 12 at -O3 takes "?" + text for an overlapping copy.
std::string queryParameter(const char* mark, int number)
{
    std::string parameter = mark;
    parameter += std::to_string(number);
    return parameter;
}

std::string filterCondition(const std::function<std::string(int number, const FilterTest& test)>& parameter,
    const std::function<std::string(const FilterTest& test)>& column)
{
    // The port takes parameters 1 to 4, adapter 5, bench 6, and the two start times 7 and 8. Only
    // a test's first parameter is checked for NULL.
    std::string where;
    int number = 0;
    for (const auto& test : filterTests()) {
        const std::string value = parameter(++number, test);
        const std::string compared = column(test) + " " + test.comparison + " ";
        where += where.empty() ? " WHERE (" : " AND (";
        where += value + " IS NULL OR " + compared + value;
        for (std::size_t more = 1; test.spelledAnyway && more < kPortSpellings; ++more)
            where += " OR " + compared + parameter(++number, test);
        where += ")";
    }
    return where;
}

} // namespace zel
