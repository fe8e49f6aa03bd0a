#pragma once
// Everything one module update needs, as one value: the front end fills it
// in and hands it to the run (module/update_run.h); the job reads nothing
// else. Two requests for two ports are two independent jobs.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "catalogue/embedded_image.h"
#include "catalogue/firmware_header.h"
#include "link/clock.h"
#include "link/resolved_port.h"
#include "module/private_temp_dir.h"
#include "module/resources.h"

namespace zel {

struct UpdateRequest {
    // The logger's serial port: named by the front end, resolved by the
    // station where the run starts (link/resolved_port.h); the job opens its
    // device and names it as given.
    ResolvedPort port;
    bool readInfoOnly = false; // stop after the image was chosen, program nothing
    bool checkClass = true; // the image's device class must equal the module's update class
    // A module that already runs the chosen image's class and version is not
    // programmed: the run succeeds with the module as it is.
    bool skipCurrent = false;
    // An earlier run on this port broke off while the logger passed the line
    // through to the module: a logger that does not answer probably still does.
    bool lineLeftWithModule = false;
    // The images the job may choose from: those compiled in unless a test
    // hands in others.
    std::span<const EmbeddedImage> images = embeddedImages();
    // A header read from a firmware header text: when given it is the only
    // candidate (the store's file slot), and the embedded images are not
    // looked at.
    std::optional<TBl3FileHeader> fileHeader;
    // The files the job may write out to run them (the DFU tool): those
    // compiled in unless a test hands in others.
    std::span<const Resource> resources = builtInResources();
    // Where the private folder of a DFU tool run is made.
    std::filesystem::path tempFolder = PrivateTempDir::systemTempPath();
    // Where the kernel shows which USB adapter a port belongs to (read when
    // the port is resolved, and by the worker after the module's restart):
    // "/sys" except in tests, which pass a fixture tree.
    std::filesystem::path sysfsRoot = "/sys";
    Clock* clock = &systemClock();
};

} // namespace zel
