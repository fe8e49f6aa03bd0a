// Feeds arbitrary text to the reader of a DFU package's manifest.json
// (tools/ble-dfu/package_manifest.h). Reading must either give the
// application's two file names or throw DfuError; any other exception or a
// crash is a bug. Names it gives are never empty and hold no NUL, and the
// manifest written for them reads back as the same names.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/ble-dfu/dfu_error.h"
#include "tools/ble-dfu/package_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zel::dfu::ApplicationFiles files;
    try {
        files = zel::dfu::parseManifest(text);
    } catch (const zel::dfu::DfuError&) {
        return 0;
    }
    for (const std::string* name : {&files.binFile, &files.datFile}) {
        if (name->empty() || name->find('\0') != std::string::npos)
            __builtin_trap();
    }
    const zel::dfu::ApplicationFiles again = zel::dfu::parseManifest(zel::dfu::manifestJson(files));
    if (again.binFile != files.binFile || again.datFile != files.datFile)
        __builtin_trap();
    return 0;
}
