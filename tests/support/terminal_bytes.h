#pragma once
// What a program's output would do to the terminal it is written to: a
// control character (an escape sequence, a carriage return, a bell, a line
// break inside a line) acts on it, and bytes of no UTF-8 sequence show as
// garbage. Text that reaches a terminal holds neither: the judge here is the
// raw bytes, and nlohmann's JSON writer for UTF-8.

#include <cstdio>
#include <string>

#include "tests/support/utf8_text.h"

namespace zel::test {

// Each byte of `output` below 0x20 or 0x7F but the newlines that end its
// lines, as "\xNN at N", and whether it is no UTF-8; empty when there is
// nothing to say.
inline std::string terminalTrouble(const std::string& output)
{
    std::string trouble;
    for (std::size_t at = 0; at < output.size(); ++at) {
        const auto byte = static_cast<unsigned char>(output[at]);
        if ((byte >= 0x20 && byte != 0x7F) || byte == '\n')
            continue;
        char named[32];
        std::snprintf(named, sizeof named, "\\x%02X at %zu; ", byte, at);
        trouble += named;
    }
    if (!isUtf8(output))
        trouble += "not UTF-8";
    return trouble;
}

} // namespace zel::test
