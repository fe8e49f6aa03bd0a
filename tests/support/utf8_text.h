#pragma once
// Whether a text the program made is UTF-8, checked by nlohmann's JSON writer,
// which refuses anything else: a judge other than the program's own code.

#include <string>

#include <nlohmann/json.hpp>

namespace zel::test {

inline bool isUtf8(const std::string& text)
{
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

} // namespace zel::test
