#pragma once
// The command line of zel-update-cli.

#include <optional>
#include <string>
#include <vector>

namespace zel::cli {

struct CliOptions {
    // One run per port, all at once. A port may be empty: its run then fails
    // as a port that is not ready.
    std::vector<std::string> ports;
    bool yes = false; // the technician has confirmed on the command line
    bool readInfoOnly = false; // identify logger and module, choose the image, program nothing
    bool noClassCheck = false; // choose an image even if its device class differs from the module's
    bool skipCurrent = false; // leave a module that already runs the chosen image as it is
    std::string headerFile; // a firmware header text: its header is the only candidate
    bool station = false; // every logger port present now and plugged in later, until Ctrl+C
    bool history = false; // list the update records instead of updating
    bool csv = false; // with --history: CSV instead of text
    bool waiting = false; // with --history: the records on the outbox, waiting and parked, instead
    bool resendParked = false; // the parked records back on the outbox, and sent
    std::string historyDb; // the history file; empty: the default place
    // --records-url: the records server (an empty one: none); not given:
    // ZEL_RECORDS_URL or /etc/zel-update/records.conf.
    std::optional<std::string> recordsUrl;
    std::string benchName; // the bench's name in its records; empty: the host name
    // Who runs the updates (a name, or a badge number) and why (a work
    // order number or a short text), into every record; none: not given.
    std::optional<std::string> operatorName;
    std::optional<std::string> reason;
    bool verify = false; // with --history or --fleet: check the chains of sealed records instead of listing them
    // --certificate ID: the certificate of the record whose UUID is ID or
    // begins with it, into --output FILE (default certificate-<id>.pdf);
    // --verify-certificate FILE: check one.
    std::optional<std::string> certificate;
    std::optional<std::string> output;
    std::optional<std::string> verifyCertificate;
    bool fleet = false; // each logger's latest state and each image's runs, from the records server
    // --history's filters: by adapter serial number, by bench, from a start
    // time on and before one (UTC, as records write it)
    std::optional<std::string> adapter;
    std::optional<std::string> bench;
    std::optional<std::string> since;
    std::optional<std::string> until;
    // with --history --since --until: the period's report, a PDF, into this file (replaced)
    std::optional<std::string> report;
    bool json = false; // one JSON object per event on standard output
    int maxRepeats = -1; // give up after this many automatic repeats (exit status 30); -1: never
    bool listPorts = false;
    bool catalogue = false;
    bool help = false; // --help: the usage text, nothing else
    bool version = false; // --version: the program's version, nothing else
};

// "2026-12-01" or "2026-12-01T08:30" (or with seconds, and a Z) in UTC, as
// records write a time: "2026-12-01T08:30:00.000Z". Throws
// std::invalid_argument for anything else.
std::string sinceTime(const std::string& date);

// The same for the end of a period, which the runs started before: a bare
// date names the end of its day ("2026-12-31": "2027-01-01T00:00:00.000Z"),
// a time itself. Throws std::invalid_argument for anything else.
std::string untilTime(const std::string& date);

// Parses the arguments after the program name. Throws std::invalid_argument
// with a message for the technician on anything it does not understand;
// --help and --version stand alone.
CliOptions parseOptions(const std::vector<std::string>& args);

extern const char* const kUsage;

} // namespace zel::cli
