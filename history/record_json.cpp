/*
 * Turns a record's listed columns into one JSON object, in two steps: listedFields picks names and
 * shown values, recordsJsonObject writes them. The second step takes any list of fields.
 */
#include "history/record_json.h"

#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "history/record_columns.h"

namespace zel {
namespace {

// A value as JSON keeps it: null where the record has none.
nlohmann::json jsonValue(const ColumnValue& value)
{
    return std::visit(
        [](const auto& held) -> nlohmann::json {
            if constexpr (std::is_same_v<std::decay_t<decltype(held)>, std::monostate>)
                return nullptr;
            else
                return held;
        },
        value);
}

} // namespace

RecordFields listedFields(const RunRecord& record)
{
    RecordFields listed;
    for (const auto& column : recordColumns()) {
        if (column.listed)
            listed.emplace_back(column.name, column.shown(record));
    }
    return listed;
}

std::string recordsJsonObject(const RecordFields& fields)
{
    nlohmann::json object{{"schema", kRecordsJsonSchema}};
    // A field named "schema" would replace the version. The object sorts its keys, so the fields'
    // order is not kept.
    for (const auto& [name, value] : fields)
        object[name] = jsonValue(value);
    // Line breaks inside a text are escaped, so the object stays on one line.
    return object.dump();
}

std::string recordJson(const RunRecord& record)
{
    return recordsJsonObject(listedFields(record));
}

} // namespace zel
