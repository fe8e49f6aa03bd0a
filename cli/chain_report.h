#pragma once
// zel-update-cli --history --verify: the bench's chain of sealed records
// checked against the bench's key (history/chain_verdict.h), its lines on
// standard output; a broken chain adds one line on standard error with how
// many records are not as they were sealed.

#include <cstdio>

#include "station/session.h"

namespace zel::cli {

// 0 when the chain is whole, else 1.
int verifyHistory(Session& session, std::FILE* out, std::FILE* errors);

} // namespace zel::cli
