/*
 * Pairs each column test with its value by position alone, so both functions must keep the order
 * port, adapter, bench, start time.
 */
#include "history/record_filter.h"

namespace zel {

const std::array<FilterTest, kFilterTests>& filterTests()
{
    static constexpr std::array<FilterTest, kFilterTests> tests{
        {{"port", "="}, {"adapter_serial", "="}, {"bench", "="}, {"start_time", ">="}}};
    return tests;
}

std::array<std::optional<std::string>, kFilterTests> filterValues(const RecordFilter& filter)
{
    return {filter.port, filter.adapter, filter.bench, filter.since};
}

} // namespace zel
