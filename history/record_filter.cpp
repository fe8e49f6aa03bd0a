#include "history/record_filter.h"

#include <filesystem>

#include "link/serial_port.h"

namespace zel {

std::string recordedPort(const std::string& portName)
{
    if (portName.empty())
        return {};
    std::error_code noFolder; // without a working folder, the path as it stands
    const auto absolute = std::filesystem::absolute(portDevicePath(portName), noFolder);
    return (noFolder ? std::filesystem::path(portDevicePath(portName)) : absolute).lexically_normal().string();
}

const std::array<FilterTest, kFilterTests>& filterTests()
{
    static constexpr std::array<FilterTest, kFilterTests> tests{
        {{"port", "=", true}, {"adapter_serial", "="}, {"bench", "="}, {"start_time", ">="}}};
    return tests;
}

std::array<std::optional<std::string>, kFilterParameters> filterValues(const RecordFilter& filter)
{
    const auto recorded = filter.port ? std::optional<std::string>(recordedPort(*filter.port)) : std::nullopt;
    return {filter.port, recorded, filter.adapter, filter.bench, filter.since};
}

std::string filterCondition(const std::function<std::string(int number, const FilterTest& test)>& parameter,
    const std::function<std::string(const FilterTest& test)>& column)
{
    std::string where;
    int number = 0;
    for (const auto& test : filterTests()) {
        const std::string value = parameter(++number, test);
        const std::string compared = column(test) + " " + test.comparison + " ";
        where += where.empty() ? " WHERE (" : " AND (";
        where += value + " IS NULL OR " + compared + value;
        if (test.twoForms)
            where += " OR " + compared + parameter(++number, test);
        where += ")";
    }
    return where;
}

} // namespace zel
