#pragma once
// The command line of zel-update-cli.

#include <string>
#include <vector>

namespace zel::cli {

struct CliOptions {
    bool portGiven = false;
    std::string port; // may be empty: the run then fails as a port that is not ready
    bool yes = false; // the technician has confirmed on the command line
    bool readInfoOnly = false; // identify logger and module, choose the image, program nothing
    bool noClassCheck = false; // choose an image even if its device class differs from the module's
    std::string headerFile; // a firmware header text: its header is the only candidate
    bool listPorts = false;
    bool catalogue = false;
    bool help = false;
};

// Parses the arguments after the program name. Throws std::invalid_argument
// with a message for the technician on anything it does not understand.
CliOptions parseOptions(const std::vector<std::string>& args);

extern const char* const kUsage;

} // namespace zel::cli
