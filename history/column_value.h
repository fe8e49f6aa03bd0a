#pragma once
// One value of an update record's column: none (the record does not have
// it), a whole number, a real number or text. The history file keeps it as
// NULL, INTEGER, REAL or TEXT; each front end shows it its own way.

#include <cstdint>
#include <string>
#include <variant>

namespace zel {

using ColumnValue = std::variant<std::monostate, std::int64_t, double, std::string>;

// What a column holds when it holds anything: its SQL type.
enum class ValueKind { Integer, Real, Text };

} // namespace zel
