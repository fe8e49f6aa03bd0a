#pragma once
// manifest.json of a DFU package, as Nordic's package tools write it:
//
//   {"manifest": {"application": {"bin_file": "app.bin", "dat_file": "app.dat", ...}, ...}}
//
// Only the application's two file names matter to this tool; every other
// member (the package version, init packet values, other images) is read past.
// The reader takes any well-formed JSON and refuses anything else.

#include <string>
#include <string_view>

namespace zel::dfu {

struct ApplicationFiles {
    std::string binFile; // the firmware
    std::string datFile; // the init packet
};

// Throws DfuError when the text is not JSON or names no application with both files.
ApplicationFiles parseManifest(std::string_view json);

// The manifest of a package that holds one application.
std::string manifestJson(const ApplicationFiles& files);

} // namespace zel::dfu
