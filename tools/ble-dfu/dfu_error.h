#pragma once
// The one failure of the DFU tool: a package that can't be read, a port that
// can't be opened, a target that rejects or doesn't answer a request. The text
// says what went wrong in the device's terms; the tool prints it as
// "Error: <text>" and ends with a non-zero status.

#include <stdexcept>
#include <string>

namespace zel::dfu {

class DfuError : public std::runtime_error {
public:
    explicit DfuError(const std::string& what)
        : std::runtime_error(what)
    {
    }
};

} // namespace zel::dfu
