/*
 * Makes the text of a record that gets sealed and reads its link in the chain; chainEntryOf joins
 * the two under a name. The content follows the column table: a column added there with written
 * true and chain false gives every record one more key, null values included, and so changes its
 * content.
 */
#include "history/record_content.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "history/record_columns.h"

namespace zel {
namespace {

nlohmann::json canonicalValue(const ColumnValue& value)
{
    return std::visit(
        [](const auto& held) -> nlohmann::json {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::monostate>) {
                return nullptr;
            } else if constexpr (std::is_same_v<Held, double>) {
                // Six decimals whatever the value: 1.5 becomes the text "1.500000", quoted in the
                // JSON.
                char text[64];
                std::snprintf(text, sizeof text, "%.6f", held);
                return std::string(text);
            } else {
                return held;
            }
        },
        value);
}

} // namespace

std::string canonicalContent(const RunRecord& record)
{
    nlohmann::json object = nlohmann::json::object();
    for (const RecordColumn& column : recordColumns()) {
        if (column.written && !column.chain)
            object[column.name] = canonicalValue(column.stored(record));
    }
    // The object sorts its keys, so the columns' order does not matter. Bytes that are not UTF-8
    // become replacement characters instead of making dump throw.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<ChainLink> linkOf(const RecordSeal& seal)
{
    if (!seal.position || !seal.previousSeal || !seal.seal || !seal.signedAt || !seal.benchKey || !seal.signature)
        return std::nullopt;
    return ChainLink{*seal.position, *seal.previousSeal, *seal.seal, *seal.signedAt, *seal.benchKey, *seal.signature};
}

ChainEntry chainEntryOf(const RunRecord& record)
{
    std::string name = record.uuid.empty() ? "id " + std::to_string(record.id.value_or(0)) : record.uuid;
    return {std::move(name), canonicalContent(record), linkOf(record.seal)};
}

} // namespace zel
