// Feeds arbitrary bytes to the header text reader. Reading must either succeed
// or throw EHeaderText; any other exception or a crash is a bug.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "catalogue/header_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
    zel::TBl3FileHeader header;
    try {
        zel::readHeaderText(text, header);
    } catch (const zel::EHeaderText&) {
    }
    return 0;
}
