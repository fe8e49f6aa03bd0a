#pragma once
// manifest.json of a DFU package, as Nordic's package tools write it:
//
//   {"manifest": {"application": {"bin_file": "app.bin", "dat_file": "app.dat", ...}, ...}}
//
// Only the application's two file names matter to this tool; every other
// member (the package version, init packet values, other images) is read past.
// The reader (nlohmann's JSON parser) takes any well-formed JSON nested at
// most 32 levels deep and refuses anything else.

#include <string>
#include <string_view>

namespace zel::dfu {

struct ApplicationFiles {
    std::string binFile; // the firmware
    std::string datFile; // the init packet
};

// Throws DfuError when the text is not JSON or names no application with both
// files; the message says which, and for broken JSON where the text went wrong.
ApplicationFiles parseManifest(std::string_view json);

// The manifest of a package that holds one application.
std::string manifestJson(const ApplicationFiles& files);

} // namespace zel::dfu
