#pragma once
// zel-update-cli --fleet: what the records server knows of the whole fleet.
// For each logger, by its USB adapter's serial number (without one, by its
// bench and port): its latest module version, its latest run's result with
// the reason of a failure, and the bench it ran on. For each image (class,
// version, SHA-256 of its stored bytes): its runs, its successes and its
// failures by code, with the reasons their records give. As two tables of
// text, their columns as wide as their widest cell, or one JSON object per
// line with --json, named as the records' columns are.
// A server without records says so on standard error.

#include <cstdio>
#include <string>

#include "station/session.h"

namespace zel::cli {

void printFleet(const Fleet& fleet, bool json, std::FILE* out);

// The fleet as the records server at `url` knows it, asked through `session`
// once what waited there has gone out. Returns 0, or 1 when the server cannot
// be read (why goes to `errors`).
int showFleet(Session& session, const std::string& url, bool json, std::FILE* out, std::FILE* errors);

} // namespace zel::cli
